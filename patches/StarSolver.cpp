/*
 * Solves for the Bezier coefficients of one grip's pieces round a star vertex and writes them back
 * to the surface. The constructor builds the key behind the sector order and the variable
 * numbering. solve then reads the current piece grids into mSectors, tries the cache, and on a
 * miss fills mConstraints with equality rows and mLsq with rows that hold the old shape and smooth
 * it. The assembly methods read mSectors and append to the two builders, so they must follow a
 * successful prepareSectors and then resetSystems. Variable 0 is the vertex, shared by all
 * sectors.
 */
#include "patches/StarSolver.h"

#include "bfun/ElemRef.h"
#include "navigation/VertCompass.h"
#include "patches/BFunPatch.h"
#include "patches/LeastSquaresService.h"
#include "patches/PatchHandle.h"
#include "patches/StarCorner.h"
#include "patches/StarPieceGrid.h"
#include "patches/StarSolutionCache.h"
#include "surface/CorvexSurface.h"

#include <cmath>
#include <iterator>
#include <numbers>

namespace cx4 {

namespace {

// Both 16-bit halves hold order 4, that is degree 3, which agrees with the 16 values read from a
// patch as a 4 x 4 net.
constexpr int32_t kBicubicOrders = 0x40004;

} // namespace

StarSolver::StarSolver(CorvexSurface& surface, uint32_t grip, int32_t vert)
    : mSurface(&surface), mGrip(grip), mVert(vert)
{
    mKey.build(surface, static_cast<int32_t>(grip), vert);
    mSectorCount = static_cast<uint32_t>(mKey.mSpokes.size());
    // Of a sector's 100 coefficients, 81 lie off the two spokes. The nine on a spoke beyond the
    // vertex are shared by two sectors, so they count once: 81 + 9 = 90 per sector, plus the
    // vertex. Five sectors give 451 variables.
    mVariableCount = 90 * mSectorCount + 1;
}

int32_t StarSolver::var(int32_t s, int32_t d, int32_t e) const
{
    // The numbering reads only d = i + 3 column and e = j + 3 row.
    return sampleGridIndex(mKey, s, 0, 0, d, e);
}

double StarSolver::current(int32_t s, int32_t column, int32_t row, int32_t a, int32_t b) const
{
    return mSectors[static_cast<size_t>(s)].values[column][row][a + 4 * b];
}

bool StarSolver::cacheable() const { return mKey.isUsable(); }

bool StarSolver::solve(const std::vector<int32_t>& ringFaces, const std::vector<int32_t>& regionFaces)
{
    (void)regionFaces;
    // Emptied before anything can return, so a cache hit or an early failure does not report the
    // row counts of a previous solve.
    mConstraints.clear();
    mLsq.clear();
    // The pieces are built and prepared on a cache hit as on a miss, and the cache answers
    // only for the very numbers the system reads, so a grip's pieces never depend on which
    // configurations were solved before.
    BFunPatch builder(*mSurface);
    buildElemPatches(builder, static_cast<int32_t>(mGrip), ringFaces);
    if (!prepareSectors())
        return false;
    // Must be taken before the solution is written: the later prepareSectors call replaces
    // mSectors with the solved numbers.
    const std::vector<double> inputs = systemInputs();
    StarSolutionCache& cache = StarSolutionCache::instance();
    if (cacheable()) {
        if (const std::vector<double>* found = cache.lookup(mKey, mSurface->tolerance(), &inputs)) {
            writeStarSamples(*mSurface, mGrip, mVert, mKey, *found);
            return true;
        }
    }

    resetSystems();
    addFixedValues();
    addInnerContinuity();
    addSpokeConditions();
    addShapeRows();
    addFairnessRows();

    std::vector<double> x;
    // A solution of the wrong length, or one holding a NaN or an infinity, counts as a failure, so
    // it reaches neither the pieces nor the cache.
    bool solved = solveLeastSquaresService(mConstraints.mMatrix, mConstraints.mRhs, mLsq.mMatrix, mLsq.mRhs, x) &&
                  x.size() == mVariableCount;
    for (size_t i = 0; solved && i < x.size(); ++i)
        solved = std::isfinite(x[i]);
    mConstraints.release();
    mLsq.release();
    // A failed solve caches nothing and leaves the pieces as they stand.
    if (!solved)
        return false;
    writeStarSamples(*mSurface, mGrip, mVert, mKey, x);
    // An unfinished or degenerate key's solution is not cached. The pieces as written answer
    // too: solving again over them finds what they hold.
    if (cacheable()) {
        // prepareSectors reloads mSectors from the pieces just written, so the entry accepts the
        // numbers from before and from after the solve. If that reload fails, the entry is stored
        // with the first set alone and the solve still succeeds.
        std::vector<std::vector<double>> accepted{inputs};
        if (prepareSectors())
            accepted.push_back(systemInputs());
        cache.store(mKey, x, accepted);
    }
    return true;
}

std::vector<double> StarSolver::systemInputs() const
{
    std::vector<double> inputs;
    // Two times 4 knots and 9 cells of 16 values make 152 numbers per sector. The cache is handed
    // this flat list, so the order here must be the same for lookup and store.
    inputs.reserve(mSectors.size() * (8 + 9 * 16));
    for (const Sector& sector : mSectors) {
        inputs.insert(inputs.end(), std::begin(sector.sKnots), std::end(sector.sKnots));
        inputs.insert(inputs.end(), std::begin(sector.tKnots), std::end(sector.tKnots));
        for (const auto& column : sector.values)
            for (const auto& cell : column)
                inputs.insert(inputs.end(), std::begin(cell), std::end(cell));
    }
    return inputs;
}

bool StarSolver::solve(const sorted_vector<uint32_t>& ringFaces, const sorted_vector<uint32_t>& regionFaces)
{
    return solve(std::vector<int32_t>(ringFaces.begin(), ringFaces.end()),
                 std::vector<int32_t>(regionFaces.begin(), regionFaces.end()));
}

bool StarSolver::prepareSectors()
{
    const int32_t n = static_cast<int32_t>(mSectorCount);
    // Reset before the first check, so after a failure the sectors not completed read kNoElem
    // instead of a previous run's Elem.
    mSectorElems.assign(mSectorCount, kNoElem);
    mSectors.assign(mSectorCount, Sector{});
    if (n < 3)
        return false;
    VertCompass compass(mSurface, mVert);
    if (compass.getLinkCount() != n)
        return false;
    const double tol = mSurface->tolerance();
    // The compass advances in step with i, so sector i lies i links past the start spoke. The
    // assembly relies on this: sectors i and i + 1 are neighbours, and the last one meets sector
    // 0.
    for (int32_t i = 0; i < n; ++i, ++compass) {
        const int32_t face = compass.getFaceIndex(mKey.mStartSpoke);
        if (face < 0)
            return false;
        const ElementIndex elem = findStarPieceElem(*mSurface, mGrip, static_cast<uint32_t>(face)).elem();
        if (elem == kNoElem)
            return false;
        prepareStarPieceGrid(*mSurface, elem, mVert);
        const PatchGridHandle grid = ElemRef(elem, mSurface).patchGrid();
        if (!grid.isValid() || grid.getSCount() != 3 || grid.getTCount() != 3)
            return false;
        Sector& sector = mSectors[static_cast<size_t>(i)];
        for (int32_t k = 0; k < 4; ++k) {
            sector.sKnots[k] = grid.knot(k);
            sector.tKnots[k] = grid.rowKnot(k);
        }
        // Every cell must have width: the spoke and continuity rows divide by the first ones.
        for (int32_t k = 0; k < 3; ++k)
            if (!(sector.sKnots[k + 1] - sector.sKnots[k] > tol) || !(sector.tKnots[k + 1] - sector.tKnots[k] > tol))
                return false;
        for (int32_t column = 0; column < 3; ++column)
            for (int32_t row = 0; row < 3; ++row) {
                const PatchHandle patch = grid.patchAt(column, row);
                if (patch.index() == -1 || patch.packedOrders() != kBicubicOrders || patch.valueCount() != 1)
                    return false;
                patch.controlData().read(sector.values[column][row], 16);
            }
        mSectorElems[static_cast<size_t>(i)] = elem;
    }
    return true;
}

void StarSolver::resetSystems()
{
    mConstraints.clear();
    mLsq.clear();
    // Starting capacities, not limits. A sector adds 238 constraint triplets and 676 least-squares
    // triplets, so five sectors need 1191 and 3380, counting the vertex row.
    mConstraints.mMatrix.reserve(10000);
    mLsq.mMatrix.reserve(20000);
    mLsq.mRhs.reserve(10000);
}

void StarSolver::addFixedValues()
{
    // Pins the three outer coefficient layers, d = 7 to 9 and e = 7 to 9, which determine the
    // value and the first two cross derivatives on the outer edges. That is 30 + 18 = 48 rows per
    // sector, and one row for the vertex, written for sector 0 alone because all sectors share it.
    TripletBuilder& c = mConstraints;
    for (int32_t s = 0; s < static_cast<int32_t>(mSectorCount); ++s) {
        if (s == 0)
            c.addOne(0, current(0, 0, 0, 0, 0));
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t b = 0; b < 3; ++b)
                for (int32_t a = 1; a <= 3; ++a)
                    c.addOne(var(s, 6 + a, 3 * i + b), current(s, 2, i, a, b));
        for (int32_t a = 1; a <= 3; ++a)
            c.addOne(var(s, 6 + a, 9), current(s, 2, 2, a, 3));
        // Covers d = 1 to 6. Column d = 0 is left out because it lies on the next spoke, which the
        // next sector pins as its own row 0, and d = 7 to 9 are pinned above.
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t a = i == 0 ? 1 : 0; a <= (i == 2 ? 0 : 2); ++a)
                for (int32_t b = 1; b <= 3; ++b)
                    c.addOne(var(s, 3 * i + a, 6 + b), current(s, i, 2, a, b));
    }
}

void StarSolver::addInnerContinuity()
{
    TripletBuilder& c = mConstraints;
    // One row per coefficient line of every patch row (column) crossing the knot line, so a
    // line shared by two patches is met twice.
    const auto join = [&c](int32_t before, int32_t at, int32_t after, double h0, double h1) {
        // Equal slopes on both sides, (at - before) / h0 = (after - at) / h1, multiplied out by h0
        // h1. With h0 = 1 and h1 = 2 the middle coefficient becomes (2 before + after) / 3.
        c.add(before, h1);
        c.add(after, h0);
        c.add(at, -(h0 + h1));
        c.endRow();
    };
    for (int32_t s = 0; s < static_cast<int32_t>(mSectorCount); ++s) {
        const Sector& sector = mSectors[static_cast<size_t>(s)];
        // The knot lines lie at coefficient 3 (g = 0) and 6 (g = 1), where neighbouring cells
        // share a coefficient. The row ties that one to its neighbours on either side.
        for (int32_t g = 0; g < 2; ++g) {
            const double h0 = sector.sKnots[g + 1] - sector.sKnots[g];
            const double h1 = sector.sKnots[g + 2] - sector.sKnots[g + 1];
            for (int32_t m = 0; m < 3; ++m)
                for (int32_t b = 0; b < 4; ++b) {
                    const int32_t e = 3 * m + b;
                    join(var(s, 3 * g + 2, e), var(s, 3 * g + 3, e), var(s, 3 * g + 4, e), h0, h1);
                }
        }
        for (int32_t g = 0; g < 2; ++g) {
            const double h0 = sector.tKnots[g + 1] - sector.tKnots[g];
            const double h1 = sector.tKnots[g + 2] - sector.tKnots[g + 1];
            for (int32_t j = 0; j < 3; ++j)
                for (int32_t a = 0; a < 4; ++a) {
                    const int32_t d = 3 * j + a;
                    join(var(s, d, 3 * g + 2), var(s, d, 3 * g + 3), var(s, d, 3 * g + 4), h0, h1);
                }
        }
    }
}

void StarSolver::addSpokeConditions()
{
    TripletBuilder& c = mConstraints;
    const int32_t n = static_cast<int32_t>(mSectorCount);
    const double cs = std::cos(2.0 * std::numbers::pi / n);
    for (int32_t s = 0; s < n; ++s) {
        // Sector r lies across the spoke that is row 0 of sector s.
        const int32_t r = (s + n - 1) % n;
        const Sector& sr = mSectors[static_cast<size_t>(r)];
        const Sector& ss = mSectors[static_cast<size_t>(s)];
        const double hR = sr.sKnots[1] - sr.sKnots[0];
        const double hS = ss.sKnots[1] - ss.sKnots[0];
        const double hT = ss.tKnots[1] - ss.tKnots[0];
        const double C = 1.0 / hT;
        const double D = 1.0 / hR;
        const double E = -2.0 * cs / hS;
        const double F = 3.0 * C;
        const double G = 3.0 * D;
        // B is a third of E: the cos factor falls linearly to 1/3 of its start over the first
        // spoke cell. In the rows below the coefficients sum to zero, so adding a constant to all
        // variables changes no condition; keep that when editing a term.
        const double B = -2.0 * cs / (3.0 * hS);
        const auto xs = [&](int32_t d, int32_t e) { return var(s, d, e); };
        const auto xr = [&](int32_t d, int32_t e) { return var(r, d, e); };
        const int32_t xc = 0;

        // The first coefficients of three consecutive spokes and the vertex.
        c.add(xs(0, 1), C);
        c.add(xr(1, 0), D);
        c.add(xs(1, 0), E);
        c.add(xc, -(C + D + E));
        c.endRow();
        // Across the shared spoke, the cos terms fading over its first two cells.
        c.add(xs(1, 1), F);
        c.add(xr(1, 1), G);
        c.add(xs(2, 0), 2.0 * E);
        c.add(xc, -B);
        c.add(xs(1, 0), B - 2.0 * E - G - F);
        c.endRow();
        c.add(xs(2, 1), F);
        c.add(xr(1, 2), G);
        c.add(xs(3, 0), E);
        c.add(xs(1, 0), -2.0 * B);
        c.add(xs(2, 0), 2.0 * B - G - E - F);
        c.endRow();
        c.add(xs(3, 1), C);
        c.add(xr(1, 3), D);
        c.add(xs(2, 0), -B);
        c.add(xs(3, 0), B - D - C);
        c.endRow();
        // In the second cell the factor goes on from 1/3 as (1 - u)^2 / 3, which meets the first
        // cell's slope of -2/3 and ends flat at zero. Its one remaining term here is B times the
        // step from point 5 to point 6.
        c.add(xs(4, 1), F);
        c.add(xr(1, 4), G);
        c.add(xs(4, 0), -(3.0 * D + F));
        c.add(xs(5, 0), -B);
        c.add(xs(6, 0), B);
        c.endRow();
        // The cos factor has run out, so these rows ask for plain C1 across the spoke. For k = 7
        // to 9 they touch pinned values alone, so the current pieces must already meet them.
        for (int32_t k = 5; k <= 9; ++k) {
            c.add(xs(k, 1), C);
            c.add(xr(1, k), D);
            c.add(xs(k, 0), -(C + D));
            c.endRow();
        }
        // On the spoke itself: quadratic over its second cell, and a matching second
        // difference on both sides of its point 3.
        c.add(xs(3, 0), 1.0);
        c.add(xs(4, 0), -3.0);
        c.add(xs(5, 0), 3.0);
        c.add(xs(6, 0), -1.0);
        c.endRow();
        // Equates x1 - 2 x2 + x3 with x3 - 2 x4 + x5; x3 cancels, which is why it has no term.
        c.add(xs(1, 0), 1.0);
        c.add(xs(2, 0), -2.0);
        c.add(xs(4, 0), 2.0);
        c.add(xs(5, 0), -1.0);
        c.endRow();
    }
}

void StarSolver::addShapeRows()
{
    TripletBuilder& l = mLsq;
    for (int32_t s = 0; s < static_cast<int32_t>(mSectorCount); ++s)
        for (int32_t K = 0; K < 3; ++K)
            for (int32_t L = 0; L < 3; ++L) {
                const int32_t cK = K == 2 ? 2 : 3;
                const int32_t rL = L == 2 ? 3 : 4;
                const auto p = [&](int32_t a, int32_t b) { return current(s, K, L, a, b); };
                // Steps along d. The last column stops before the step from 8 to 9 and the last
                // row leaves out e = 9, since both hold pinned values.
                for (int32_t a = 0; a < cK; ++a)
                    for (int32_t b = 0; b < rL; ++b) {
                        // Targets are differences of the current net, not its values, so a piece
                        // may shift while keeping its shape. For K = 1, L = 0, a = 2, b = 1 the
                        // row asks x(6,1) - x(5,1) to stay p(3,1) - p(2,1).
                        l.add(var(s, 3 * K + a + 1, 3 * L + b), 1.0);
                        l.add(var(s, 3 * K + a, 3 * L + b), -1.0);
                        l.endRow(p(a + 1, b) - p(a, b));
                    }
                for (int32_t a = 0; a < rL; ++a)
                    for (int32_t b = 0; b < cK; ++b) {
                        l.add(var(s, 3 * K + a, 3 * L + b + 1), 1.0);
                        l.add(var(s, 3 * K + a, 3 * L + b), -1.0);
                        l.endRow(p(a, b + 1) - p(a, b));
                    }
            }
}

void StarSolver::addFairnessRows()
{
    TripletBuilder& l = mLsq;
    for (int32_t s = 0; s < static_cast<int32_t>(mSectorCount); ++s)
        for (int32_t F = 0; F < 3; ++F)
            for (int32_t L = 0; L < 3; ++L) {
                // Second differences with target zero, pulling the net towards straight, evenly
                // spaced lines at the same unit weight as the shape rows. The centre is 1 or 2
                // within a cell, so no row straddles a knot line, where cell widths may differ.
                for (int32_t a = 0; a < 3; ++a)
                    for (int32_t b = 1; b <= 2; ++b) {
                        const int32_t d = 3 * F + a;
                        const int32_t e = 3 * L + b;
                        l.add(var(s, d, e - 1), 1.0);
                        l.add(var(s, d, e), -2.0);
                        l.add(var(s, d, e + 1), 1.0);
                        l.endRow();
                    }
                for (int32_t b = 0; b < 3; ++b)
                    for (int32_t a = 1; a <= 2; ++a) {
                        const int32_t d = 3 * F + a;
                        const int32_t e = 3 * L + b;
                        l.add(var(s, d - 1, e), 1.0);
                        l.add(var(s, d, e), -2.0);
                        l.add(var(s, d + 1, e), 1.0);
                        l.endRow();
                    }
            }
}

} // namespace cx4
