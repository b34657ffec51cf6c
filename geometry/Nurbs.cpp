/*
 * Stores NURBS curves and surfaces as knots, orders and periodic flags for each direction, plus
 * one flat array of control points. The point counts are not stored but follow from the knots, so
 * a knot insertion must add a row of points in the same operation to keep the two consistent.
 * Points of direction 0 lie next to each other in the array. The checked accessors report a bad
 * direction and then answer a neutral value.
 */
#include "cx4/Nurbs4"

#include "foundation/Assert.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace cx4 {

namespace {

using HPoint = Point<3, double, 1>;

// Function names as the reports give them.
template <int N, class P>
const char* nurbsClassName();
template <>
const char* nurbsClassName<1, HPoint>()
{
    return "cx4::Nurbs<1,class cx4::Point<3,double,1> >";
}
template <>
const char* nurbsClassName<2, HPoint>()
{
    return "cx4::Nurbs<2,class cx4::Point<3,double,1> >";
}

// getKnots returns a reference, so its answer for a bad direction needs an object that outlives
// the call.
const KnotVectorBase<1> kNoKnots;

} // namespace

// Puts the class name in front of the function name and passes the failure on to assertFailed.
template <int N, class P>
void Nurbs<N, P>::report(const char* message, int32_t line, const char* function,
                         const char* expression)
{
    const std::string name = std::string(nurbsClassName<N, P>()) + "::" + function;
    assertFailed(message, "include/cx4/Nurbs4", line, name.c_str(), expression);
}

template <int N, class P>
bool Nurbs<N, P>::checkDimension(int32_t dimension, const char* message, int32_t line,
                                 const char* function) const
{
    // Compared as unsigned so that a negative direction is refused too.
    if (static_cast<uint32_t>(dimension) < static_cast<uint32_t>(Dimension))
        return true;
    report(message, line, function, "dimension < Dimension");
    return false;
}

template <int N, class P>
int32_t Nurbs<N, P>::getOrder(int32_t dimension) const
{
    if (!checkDimension(dimension, "Invalid dimension", __LINE__, "getOrder"))
        return 0;
    return mOrder[dimension];
}

template <int N, class P>
const KnotVectorBase<1>& Nurbs<N, P>::getKnots(int32_t dimension) const
{
    if (!checkDimension(dimension, "Invalid dimension", __LINE__, "getKnots"))
        return kNoKnots;
    return mKnots[dimension];
}

template <int N, class P>
bool Nurbs<N, P>::isPeriodic(int32_t dimension) const
{
    if (!checkDimension(dimension, "Illegal dimension", __LINE__, "isPeriodic"))
        return false;
    return mPeriodic[dimension];
}

// The knot list omits the outermost knot at each end: order 4 with knots 0, 0, 0, 1, 1, 1 has 6 -
// 4 + 2 = 4 points. A periodic list repeats its first knot one period later as its last, so it has
// one point fewer than knots. Inconsistent data can give a negative count.
template <int N, class P>
int32_t Nurbs<N, P>::getPointCount(int32_t dimension) const
{
    if (!checkDimension(dimension, "Illegal dimension", __LINE__, "getPointCount"))
        return 0;
    const int32_t k = static_cast<int32_t>(mKnots[dimension].size());
    if (mPeriodic[dimension])
        return k - 1;
    return k - mOrder[dimension] + 2;
}

// Needs at least one span in each direction and exactly as many points as the knots call for. The
// product is kept in 64 bits so that two large counts do not overflow it.
template <int N, class P>
bool Nurbs<N, P>::isValid() const
{
    int64_t total = 1;
    for (int d = 0; d < N; ++d) {
        if (mOrder[d] < 1 || mKnots[d].empty())
            return false;
        const int32_t count = getPointCount(d);
        const int32_t spans =
            mPeriodic[d] ? static_cast<int32_t>(mKnots[d].size()) - 1 : count - mOrder[d] + 1;
        if (spans < 1)
            return false;
        total *= count;
    }
    return total == static_cast<int64_t>(mControlPoints.size());
}

// Leaves an object that isValid refuses, since the orders become 0; the periodic flags keep their
// values.
template <int N, class P>
void Nurbs<N, P>::clear()
{
    mControlPoints.clear();
    for (int d = 0; d < N; ++d) {
        mKnots[d].clear();
        mOrder[d] = 0;
    }
}

// Sizes the point array from the knots and fills it with default points. Data that fails isValid
// leaves the object cleared.
template <int N, class P>
void Nurbs<N, P>::setData(const std::vector<double>& knots0, const std::vector<double>& knots1,
                          int32_t order0, int32_t order1, bool periodic0, bool periodic1)
    requires(N == 2)
{
    const std::vector<double>* knots[] = {&knots0, &knots1};
    const int32_t orders[] = {order0, order1};
    const bool periodic[] = {periodic0, periodic1};
    std::size_t total = 1;
    // getPointCount reads the members, so the knots, order and flag of a direction must be set
    // before its count is taken.
    for (int d = 0; d < N; ++d) {
        mKnots[d].mVec = *knots[d];
        mOrder[d] = orders[d];
        mPeriodic[d] = periodic[d];
        total *= static_cast<std::size_t>(std::max(0, getPointCount(d)));
    }
    mControlPoints.assign(total, P{});
    if (!isValid())
        clear();
}

// Accepts any index: a periodic direction continues by whole periods, others repeat their end
// knots. A bad direction or an empty list answers 0 without a report.
template <int N, class P>
double Nurbs<N, P>::getKnot(int32_t dimension, int32_t i) const
{
    if (static_cast<uint32_t>(dimension) >= static_cast<uint32_t>(Dimension))
        return 0.0;
    const std::vector<double>& k = mKnots[dimension].mVec;
    const int32_t count = static_cast<int32_t>(k.size());
    if (count == 0)
        return 0.0;
    if (mPeriodic[dimension]) {
        const int32_t m = count - 1;
        if (m == 0)
            return k[0];
        const double period = k[m] - k[0];
        int32_t q = 0;
        if (i >= m)
            q = i / m;
        else if (i < 0)
            q = i / m - 1;
        // Knots {0, 1, 3} have m = 2 and period 3: i = 5 gives q = 2, r = 1 and the knot 7, and i
        // = -1 gives q = -1, r = 1 and the knot -2. For a negative multiple of m, r equals m,
        // which is still a stored knot.
        const int32_t r = i - q * m;
        return k[r] + q * period;
    }
    // Shifts the caller's index past the leading end knots; for order 4, index 0 is the stored
    // knot 1.
    const int32_t j = i + (mOrder[dimension] - 2) / 2;
    if (j < 0)
        return k[0];
    if (j < count)
        return k[j];
    return k[count - 1];
}

// Inserts a knot and opens a row of default points at the matching place; the neighbouring points
// are moved but not recomputed. Every refusal comes before the first change, so a false answer
// leaves the data as it was.
template <int N, class P>
bool Nurbs<N, P>::insertKnotRows(int32_t dimension, int32_t i, double x, bool reportFailure)
{
    if (static_cast<uint32_t>(dimension) >= static_cast<uint32_t>(Dimension))
        return false;
    std::vector<double>& knots = mKnots[dimension].mVec;
    const int64_t k = static_cast<int64_t>(knots.size());
    if (k == 0) {
        if (reportFailure)
            report("Can't insert into a curve that has no existing knots.", __LINE__,
                   "insertKnotRaw", "mKnots[dimension].size() != 0");
        return false;
    }
    const int64_t stored =
        mPeriodic[dimension] ? ((i % k) + k) % k : int64_t{i} + (mOrder[dimension] - 2) / 2;
    // x must lie between its stored neighbours, equality included. Order 4 with knots 0, 0, 0, 1,
    // 1, 1 and i = 2 gives stored = 3, which accepts any x from 0 to 1.
    const bool legal = stored >= 0 && stored <= k && (stored == k || x <= knots[stored]) &&
                       (stored == 0 || x >= knots[stored - 1]);
    if (!legal) {
        if (reportFailure)
            report("Knot index specifies an illegal position in knot insertion", __LINE__,
                   "insertKnotRaw", "[always fail]");
        return false;
    }

    // The grid as the knots described it before the insertion.
    int64_t oldCount[N];
    int64_t oldTotal = 1;
    for (int d = 0; d < N; ++d) {
        oldCount[d] = std::max(0, getPointCount(d));
        oldTotal *= oldCount[d];
    }
    // Has to follow the counting above, because getPointCount would already include the new knot.
    insertSorted(knots, x, 0.0);

    int64_t newCount[N];
    int64_t newTotal = 1;
    for (int d = 0; d < N; ++d) {
        newCount[d] = oldCount[d] + (d == dimension ? 1 : 0);
        newTotal *= newCount[d];
    }
    const int64_t row = std::clamp<int64_t>(i, 0, oldCount[dimension]);
    // Points beyond what the old array holds read as zero, so that inconsistent data never
    // reads outside it.
    const int64_t held = std::min<int64_t>(oldTotal, static_cast<int64_t>(mControlPoints.size()));
    mControlPoints.resize(static_cast<std::size_t>(std::max(newTotal, oldTotal)));
    std::fill(mControlPoints.begin() + held, mControlPoints.begin() + oldTotal, P{});
    // The grid as blocks of rows: `inner` points make one row of the direction, `count` rows one
    // block. Blocks move back to front, so every source is read before it is overwritten.
    int64_t inner = 1;
    for (int d = 0; d < dimension; ++d)
        inner *= oldCount[d];
    const int64_t count = oldCount[dimension];
    int64_t outer = 1;
    for (int d = dimension + 1; d < N; ++d)
        outer *= oldCount[d];
    P* data = mControlPoints.data();
    for (int64_t b = outer - 1; b >= 0; --b) {
        P* from = data + b * count * inner;
        P* to = data + b * (count + 1) * inner;
        // The rows behind the gap move first. In a 4 x 3 grid with a row inserted at 2 in
        // direction 0, the last block moves points 10-11 to 13-14, then 8-9 to 10-11; the other
        // order would overwrite 10-11 before they were read.
        std::copy_backward(from + row * inner, from + count * inner, to + (count + 1) * inner);
        std::copy_backward(from, from + row * inner, to + row * inner);
        std::fill(to + row * inner, to + (row + 1) * inner, P{});
    }
    mControlPoints.resize(static_cast<std::size_t>(newTotal));
    return true;
}

// Drops the result, so a refused insertion shows only through the report.
template <int N, class P>
void Nurbs<N, P>::insertKnotRaw(int32_t dimension, int32_t i, double x)
{
    insertKnotRows(dimension, i, x, true);
}

// The member templates are defined in this source file, so each further combination needs an
// instantiation here and its own nurbsClassName.
template class Nurbs<1, HPoint>;
template class Nurbs<2, HPoint>;

} // namespace cx4
