/*
 * Handles knot intervals stored relative to an anchor, and sorted lists of knot values. One array
 * holds the S intervals followed by the T intervals, and mSCount marks the boundary, so whatever
 * reorders the array must update that count with it. With an odd number of intervals the anchor
 * lies in the middle of the central one, with an even number on the central knot. Absolute knot
 * positions are built from the anchor outwards, then shifted or mirrored into the frame of a
 * directed parameter.
 */
#include "cx4/KnotVector"

#include "foundation/Enums.h"

#include <ostream>

namespace cx4 {

// Expects ascending values and inserts in every case, so the flag is always true. A value within
// the tolerance of x is repeated exactly in place of x, which keeps multiple knots bitwise equal.
// Inserting 1.05 into {0, 1, 2} with tolerance 0.1 gives {0, 1, 1, 2} and position 1.
std::pair<std::size_t, bool> insertSorted(std::vector<double>& values, double x, double tolerance)
{
    auto near = [&](double v) { return v == x || (x - tolerance <= v && v <= x + tolerance); };
    if (!values.empty() && values.back() <= x + tolerance) {
        const double last = values.back();
        values.push_back(near(last) ? last : x);
        return {values.size() - 1, true};
    }
    const auto at = std::lower_bound(values.begin(), values.end(), x - tolerance);
    if (at != values.end() && near(*at))
        x = *at;
    const std::size_t position = static_cast<std::size_t>(at - values.begin());
    values.insert(at, x);
    return {position, true};
}

// Same search as insertSorted, but a value within the tolerance counts as present: the list stays
// unchanged and the answer is that value's position with false. Inserting 1.05 into {0, 1, 2} with
// tolerance 0.1 answers {1, false}.
std::pair<std::size_t, bool> insertSortedUnique(std::vector<double>& values, double x, double tolerance)
{
    auto near = [&](double v) { return v == x || (x - tolerance <= v && v <= x + tolerance); };
    if (!values.empty() && values.back() <= x + tolerance) {
        if (values.back() == x || values.back() >= x - tolerance)
            return {values.size() - 1, false};
        values.push_back(x);
        return {values.size() - 1, true};
    }
    const auto at = std::lower_bound(values.begin(), values.end(), x - tolerance);
    const std::size_t position = static_cast<std::size_t>(at - values.begin());
    if (at != values.end() && near(*at))
        return {position, false};
    values.insert(at, x);
    return {position, true};
}

KnotVector::KnotVector(std::initializer_list<double> sIntervals,
                       std::initializer_list<double> tIntervals)
    : mSCount(static_cast<int32_t>(sIntervals.size()))
{
    for (double d : sIntervals)
        mIntervals.push_back(d);
    for (double d : tIntervals)
        mIntervals.push_back(d);
}

// Rounding up counts the central interval of an odd list for both sides: 3 intervals give 2 a
// side, 2 give 1.
int32_t KnotVector::getSideCount(int32_t direction) const
{
    if (direction == NORTH || direction == SOUTH)
        return (getTCount() + 1) / 2;
    return (mSCount + 1) / 2;
}

int32_t KnotVector::countZeroIntervals(int32_t direction) const
{
    if (direction < NORTH || direction > WEST)
        return 0;
    const int32_t c = (direction == NORTH || direction == SOUTH) ? getTCount() : mSCount;
    const int32_t limit = (c + 1) / 2;
    int32_t count = 0;
    while (count < limit && getInterval(direction, count) == 0.0)
        ++count;
    return count;
}

// Rotates only when both axes have equally many intervals; otherwise the knots stay as they are.
void KnotVector::turn(int32_t q)
{
    if (mSCount == getTCount())
        rotate(q);
}

// Negative q is brought into 0..3 first, so -1 acts as 3. With S {1, 2} and T {3, 4, 5}, q = 1
// gives S {3, 4, 5} and T {2, 1}, and q = 3 gives S {5, 4, 3} and T {1, 2}.
void KnotVector::rotate(int32_t q)
{
    q = ((q % 4) + 4) % 4;
    if (q == 0)
        return;
    const int32_t s = mSCount;
    const int32_t t = getTCount();
    // The lists trade places within one array, so the sources must be read from a copy.
    const mini_vector<double, 8> old = mIntervals;
    const double* oldS = old.data();
    const double* oldT = old.data() + s;
    double* out = mIntervals.data();
    // One quarter turn: EAST reads what NORTH read, NORTH what WEST read, and so on round.
    switch (q) {
    case 1:
        std::copy(oldT, oldT + t, out);
        std::reverse_copy(oldS, oldS + s, out + t);
        mSCount = t;
        break;
    case 2:
        std::reverse_copy(oldS, oldS + s, out);
        std::reverse_copy(oldT, oldT + t, out + s);
        break;
    default:
        std::reverse_copy(oldT, oldT + t, out);
        std::copy(oldS, oldS + s, out + t);
        mSCount = t;
        break;
    }
}

namespace {

double positivePart(double v)
{
    return v > 0 ? v : 0.0;
}

double lengthOrOne(double v)
{
    return v < 0 ? 1.0 : v;
}

// (min, max) of one interval list around its anchor.
std::pair<double, double> supportOf(const double* d, int32_t n)
{
    if (n == 0)
        return {0.0, 0.0};
    // Odd count: half the central interval lies on each side of the anchor. {1, 2, 3} gives (-2,
    // 4), while the even list {1, 2} gives (-1, 2).
    if (n % 2 == 1) {
        const int32_t c = (n - 1) / 2;
        double below = 0.0;
        for (int32_t j = c - 1; j >= 0; --j)
            below += positivePart(d[j]);
        double above = 0.0;
        for (int32_t j = c + 1; j < n; ++j)
            above += positivePart(d[j]);
        return {-d[c] / 2 - below, d[c] / 2 + above};
    }
    double below = 0.0;
    for (int32_t j = 0; j < n / 2; ++j)
        below += positivePart(d[j]);
    double above = 0.0;
    for (int32_t j = n / 2; j < n; ++j)
        above += positivePart(d[j]);
    return {-below, above};
}

} // namespace

ParamBox KnotVector::getSupport() const
{
    const auto [sMin, sMax] = supportOf(mIntervals.data(), mSCount);
    const auto [tMin, tMax] = supportOf(mIntervals.data() + mSCount, getTCount());
    return ParamBox(ST_PARAMETER, sMin, sMax, tMin, tMax);
}

// Appends n + 1 ascending positions relative to the anchor, or a single 0 for an empty axis; what
// out already holds is kept. Intervals {1, 2, 3} give h = 1 and the knots -2, -1, 1, 4. A negative
// interval beside the centre counts as length 1 here, whereas getSupport counts it as 0.
void KnotVector::getKnotPositions(int32_t axis, mini_vector<double, 5>& out) const
{
    const double* p = axis == 1 ? mIntervals.data() : mIntervals.data() + mSCount;
    const int32_t n = axis == 1 ? mSCount : getTCount();
    if (n <= 0) {
        out.push_back(0.0);
        return;
    }
    const int32_t c = (n - 1) / 2;
    const double h = n % 2 == 1 ? p[c] / 2 : 0.0;

    // Left part: running differences from the centre outwards, then put in increasing order.
    const int32_t firstLeft = static_cast<int32_t>(out.size());
    double running = h;
    for (int32_t j = c; j >= 0; --j) {
        running -= lengthOrOne(p[j]);
        out.push_back(running);
    }
    std::reverse(out.data() + firstLeft, out.data() + out.size());

    running = h;
    out.push_back(running);
    for (int32_t i = c + 1; i < n; ++i) {
        running += lengthOrOne(p[i]);
        out.push_back(running);
    }
}

bool KnotVector::equals(const KnotVector& other, double tolerance) const
{
    if (mSCount != other.mSCount || size() != other.size())
        return false;
    for (int32_t i = 0; i < size(); ++i) {
        const double d = mIntervals.data()[i] - other.mIntervals.data()[i];
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

// Orders by S count, then total count, then the intervals lexicographically. The comparison is
// exact, so two vectors that equals accepts within a tolerance can still be ordered here.
bool KnotVector::operator<(const KnotVector& other) const
{
    if (mSCount != other.mSCount)
        return static_cast<uint32_t>(mSCount) < static_cast<uint32_t>(other.mSCount);
    if (size() != other.size())
        return static_cast<uint32_t>(size()) < static_cast<uint32_t>(other.size());
    for (int32_t i = 0; i < size(); ++i) {
        const double a = mIntervals.data()[i];
        const double b = other.mIntervals.data()[i];
        if (a < b)
            return true;
        if (a > b)
            return false;
    }
    return false;
}

std::ostream& operator<<(std::ostream& os, const KnotVector& knots)
{
    os << "KnotVector( S: ";
    for (int32_t i = 0; i < knots.mSCount; ++i)
        os << knots.mIntervals.data()[i] << " ";
    os << "T: ";
    for (int32_t i = knots.mSCount; i < knots.size(); ++i)
        os << knots.mIntervals.data()[i] << " ";
    return os << ")";
}

// Replaces the contents of out, leaving it empty for an invalid direction. The result is the
// anchor coordinate, s or t, plus or minus the relative knot positions; an EAST or WEST direction
// takes them from the other axis.
void DirectedParam::collectKnots(const KnotVector& knots, int32_t axis, mini_vector<double, 5>& out) const
{
    out.clear();
    if (direction < NORTH || direction > WEST)
        return;
    // The anchor in the function's frame, and the frame's direction seen from the function.
    double e = 0.0;
    double f = 0.0;
    switch (direction) {
    case EAST: e = t, f = -s; break;
    case WEST: e = -t, f = s; break;
    case SOUTH: e = s, f = t; break;
    default: e = -s, f = -t; break;
    }
    static constexpr int32_t kFrameDirection[4] = {NORTH, WEST, SOUTH, EAST};
    const int32_t d = kFrameDirection[direction];
    const bool swapped = d == EAST || d == WEST;
    const bool firstAxis = axis == 1;
    knots.getKnotPositions((firstAxis != swapped) ? 1 : 2, out);

    double* v = out.data();
    const int32_t n = static_cast<int32_t>(out.size());
    auto shift = [&](double by) {
        for (int32_t i = 0; i < n; ++i)
            v[i] += by;
    };
    // Negating reverses the order, so the list is reversed first to stay ascending. Direction
    // SOUTH with s = 5 turns -2, -1, 1, 4 into 1, 4, 6, 7.
    auto mirror = [&](double about) {
        std::reverse(v, v + n);
        for (int32_t i = 0; i < n; ++i)
            v[i] = about - v[i];
    };
    switch (d) {
    case NORTH: firstAxis ? shift(-e) : shift(-f); break;
    case EAST: firstAxis ? mirror(f) : shift(-e); break;
    case SOUTH: firstAxis ? mirror(e) : mirror(f); break;
    default: firstAxis ? shift(-f) : mirror(e); break; // WEST
    }
}

Point<2, double, 1> directionVector(int32_t direction, double x)
{
    switch (direction) {
    case NORTH: return {0.0, x, 0.0};
    case EAST: return {x, 0.0, 0.0};
    case SOUTH: return {0.0, -x, 0.0};
    case WEST: return {-x, 0.0, 0.0};
    default: return Point<2, double, 1>::kZero;
    }
}

// Brings a into the half-open range [b, c) by whole periods; an empty range answers b. For the
// range 0 to 4, 9.5 becomes 1.5 and -0.5 becomes 3.5.
double wrapPeriodic(double a, double b, double c)
{
    const double p = c - b;
    if (p == 0)
        return b;
    // Whole periods counted in double: a 32-bit count overflows for far-away values.
    const double k = std::trunc((a - b) / p);
    a = a - k * p;
    if (a < b)
        a = a + p;
    // Must follow the addition above: for the range 0 to 4, a = -1e-20 plus 4 rounds to exactly 4,
    // which has to wrap to 0.
    if (a >= c)
        a = a - p;
    return a;
}

} // namespace cx4
