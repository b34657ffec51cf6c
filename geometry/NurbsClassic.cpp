// The classic non-periodic form of NURBS, as outside modellers take it: periodic directions
// are turned to a seam and cut open.
#include "cx4/Nurbs4"

#include <algorithm>
#include <cstddef>

namespace cx4 {

namespace {

using HPoint = Point<3, double, 1>;

// The grid shape of a Nurbs: point counts per direction and the flat stride of each.
template <int N>
struct GridShape {
    int64_t count[N];
    int64_t stride[N];
    int64_t total;

    template <class Surface>
    explicit GridShape(const Surface& s)
    {
        // Direction 0 runs fastest: a 4 by 3 grid gets strides 1 and 4 and a total of 12. One
        // empty direction makes the total 0, so loops up to it do nothing.
        total = 1;
        for (int d = 0; d < N; ++d) {
            count[d] = std::max(0, s.getPointCount(d));
            stride[d] = total;
            total *= count[d];
        }
    }

    // Needs flat below total. That also means no count or stride is zero, so neither division can
    // fail.
    int64_t indexIn(int64_t flat, int d) const { return (flat / stride[d]) % count[d]; }
};

} // namespace

template <int N, class P>
void Nurbs<N, P>::rotate(int32_t dimension, int32_t i)
{
    if (static_cast<uint32_t>(dimension) >= static_cast<uint32_t>(Dimension))
        return;
    if (!mPeriodic[dimension])
        report("Rotation only makes sense on periodics", __LINE__, "rotate",
               "isPeriodic( dimension )");
    const GridShape<N> grid(*this);
    const int64_t n = grid.count[dimension];
    if (n == 0)
        return;
    // Brings any turn, negative ones included, into [0, n): with n = 5, i = -1 gives 4. Point j
    // then takes the place of old point j + s, wrapped.
    const int64_t s = ((i % n) + n) % n;
    if (s == 0)
        return;

    if (grid.total == static_cast<int64_t>(mControlPoints.size())) {
        const int64_t stride = grid.stride[dimension];
        std::vector<P> line(static_cast<std::size_t>(n));
        for (int64_t first = 0; first < grid.total; ++first) {
            // Only the first point of each line along the direction starts a turn, so each line is
            // turned once. The copy in line is needed because the writes overlap the points still
            // to be read.
            if (grid.indexIn(first, dimension) != 0)
                continue;
            for (int64_t j = 0; j < n; ++j)
                line[static_cast<std::size_t>(j)] =
                    mControlPoints[static_cast<std::size_t>(first + ((j + s) % n) * stride)];
            for (int64_t j = 0; j < n; ++j)
                mControlPoints[static_cast<std::size_t>(first + j * stride)] =
                    line[static_cast<std::size_t>(j)];
        }
    }

    // The intervals turn with the points; the first knot value and the period stay. Only as
    // many intervals as the knots hold take part (a non-periodic direction may have fewer).
    std::vector<double> knots = mKnots[dimension].mVec;
    const int64_t intervals = std::min<int64_t>(n, static_cast<int64_t>(knots.size()) - 1);
    // Also covers an empty knot vector, so knots[0] exists below.
    if (intervals <= 0)
        return;
    std::vector<double> d(static_cast<std::size_t>(intervals));
    for (int64_t k = 0; k < intervals; ++k)
        d[static_cast<std::size_t>(k)] =
            knots[static_cast<std::size_t>(k + 1)] - knots[static_cast<std::size_t>(k)];
    // Knots 0, 1, 3, 6 have intervals 1, 2, 3; a turn by 1 makes them 2, 3, 1 and the knots 0, 2,
    // 5, 6. The remainder keeps the iterator in range when there are fewer intervals than points.
    std::rotate(d.begin(), d.begin() + s % intervals, d.end());
    double at = knots[0];
    for (int64_t k = 0; k < intervals; ++k) {
        at += d[static_cast<std::size_t>(k)];
        knots[static_cast<std::size_t>(k + 1)] = at;
    }
    mKnots[dimension].clear();
    mKnots[dimension].insertKnots(knots.begin(), knots.end(), 0.0);
}

template <int N, class P>
void Nurbs<N, P>::slicePeriodic(int32_t dimension)
{
    if (static_cast<uint32_t>(dimension) >= static_cast<uint32_t>(Dimension) ||
        !mPeriodic[dimension] || !isValid())
        return;
    const int32_t p = mOrder[dimension];
    const int32_t n = getPointCount(dimension);

    // Every extended knot that a basis function of the period touches.
    std::vector<double> all;
    // Read before the knots are cleared and the flag drops, as both define the periodic extension.
    // Order 4 with 5 points runs from -2 to 7, ten knots.
    for (int32_t i = 2 - p; i <= p + n - 2; ++i)
        all.push_back(getKnot(dimension, i));
    const int32_t len = static_cast<int32_t>(all.size());

    mKnots[dimension].clear();
    // The middle n + p - 2 knots are what an open direction with n points stores. The p - 1 left
    // over go in one by one below, each bringing a row of points: in the example 7 knots stay,
    // then 1 goes in front and 2 behind.
    mKnots[dimension].insertKnots(all.begin() + (p - 1) / 2, all.begin() + (len - p / 2), 0.0);
    mPeriodic[dimension] = false;

    // New first rows repeat the periodic predecessors, new last rows the successors.
    for (int32_t k = (p - 1) / 2 - 1; k >= 0; --k) {
        // This extended index is stored position 0 in an open direction. Going outward from the
        // middle, each knot is no greater than those already there, so the order holds.
        insertKnotRaw(dimension, -(p - 2) / 2, all[static_cast<std::size_t>(k)]);
        // Taken anew after each insertion, which changes the count and the strides of later
        // directions. The offset keeps the old n, the period in rows: new row 0 stands for point
        // -1, and old point n - 1 has just moved to row n.
        const GridShape<N> grid(*this);
        const int64_t offset = int64_t{n} * grid.stride[dimension];
        for (int64_t flat = 0; flat < grid.total; ++flat)
            if (grid.indexIn(flat, dimension) == 0 && flat + offset < grid.total)
                mControlPoints[static_cast<std::size_t>(flat)] =
                    mControlPoints[static_cast<std::size_t>(flat + offset)];
    }
    for (int32_t k = len - p / 2; k < len; ++k) {
        // The size before the insertion is the stored position just past the end, where the new
        // knot belongs.
        const int32_t stored = static_cast<int32_t>(mKnots[dimension].size());
        insertKnotRaw(dimension, stored - (p - 2) / 2, all[static_cast<std::size_t>(k)]);
        const GridShape<N> grid(*this);
        const int64_t offset = int64_t{n} * grid.stride[dimension];
        // The new last row copies the one n rows before it. When n is small that source may itself
        // be an added row, so each copy must finish before the next insertion.
        const int64_t last = grid.count[dimension] - 1;
        for (int64_t flat = 0; flat < grid.total; ++flat)
            if (grid.indexIn(flat, dimension) == last && flat - offset >= 0)
                mControlPoints[static_cast<std::size_t>(flat)] =
                    mControlPoints[static_cast<std::size_t>(flat - offset)];
    }
    if (!isValid())
        report("If it was valid before, it should be valid now", __LINE__, "slicePeriodic",
               "isValid()");
}

template <int N, class P>
void Nurbs<N, P>::prepareForClassic()
{
    for (int32_t i = 0; i < N; ++i) {
        if (!mPeriodic[i])
            continue;
        // The seam stays at the stored first knot: any seam gives the same surface, and this
        // one keeps the parameterisation the caller knows.
        const int32_t seam = 0;
        if (seam > 0)
            rotate(i, seam);
        // Directions are cut in turn, the second on the grid the first has widened. With both of
        // order 4, 5 by 6 points become 8 by 9.
        slicePeriodic(i);
        // Reached with the flag still set when slicePeriodic turned back on invalid data.
        if (mPeriodic[i])
            report("Should be nonperiodic", __LINE__, "prepareForClassic", "!isPeriodic(i)");
    }
}

template <int N, class P>
void Nurbs<N, P>::getClassicData(std::vector<P>& points, std::vector<double>& knots0,
                                 std::vector<double>& knots1, int32_t& count0,
                                 int32_t& count1) const
    requires(N == 2)
{
    // Invalid data leave all the outputs as the caller passed them.
    if (!isValid())
        return;
    const Nurbs* source = this;
    Nurbs open;
    if (mPeriodic[0] || mPeriodic[1]) {
        // The cutting works on a copy, so this surface stays periodic; an open one is read
        // directly.
        open = *this;
        open.prepareForClassic();
        source = &open;
    }
    points = source->mControlPoints;
    // These are the stored knots, points + order - 2 of them, without the extra repeat at each end
    // that refineKnots adds for its own work.
    knots0 = source->mKnots[0].mVec;
    knots1 = source->mKnots[1].mVec;
    count0 = source->getPointCount(0);
    count1 = source->getPointCount(1);
}

// The member bodies are in a source file, so other sources can link only to the forms instantiated
// here.
template void Nurbs<1, HPoint>::rotate(int32_t, int32_t);
template void Nurbs<1, HPoint>::slicePeriodic(int32_t);
template void Nurbs<1, HPoint>::prepareForClassic();
template void Nurbs<2, HPoint>::rotate(int32_t, int32_t);
template void Nurbs<2, HPoint>::slicePeriodic(int32_t);
template void Nurbs<2, HPoint>::prepareForClassic();
template void Nurbs<2, HPoint>::getClassicData(std::vector<HPoint>&, std::vector<double>&,
                                               std::vector<double>&, int32_t&, int32_t&) const;

} // namespace cx4
