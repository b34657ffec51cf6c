// The star solver: the rows it assembles per sector, the cache answering a configuration met
// again, failures that leave the pieces and the cache alone, and solved pieces that meet G1
// across every spoke of stars of valence 3, 5 and 6.
#include "bfun/ElemRef.h"
#include "bfun/FnBFun.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Exception.h"
#include "navigation/VertCompass.h"
#include "patches/FnPatch.h"
#include "patches/GripElems.h"
#include "patches/LeastSquaresService.h"
#include "patches/PatchHandle.h"
#include "patches/StarCorner.h"
#include "patches/StarPieceGrid.h"
#include "patches/StarSolutionCache.h"
#include "patches/StarSolver.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

using namespace cx4;

namespace {

const std::vector<int32_t> kNoFaces;

// x^2 as a cubic over [x0, x0 + h]: its four Bezier coefficients.
double squareCoefficient(double x0, double h, int32_t k)
{
    const double linear[4] = {0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0};
    const double square[4] = {0.0, 0.0, 1.0 / 3.0, 1.0};
    return x0 * x0 + 2.0 * x0 * h * linear[k] + h * h * square[k];
}

// The smooth function the outer coefficients come from: flat at the vertex, and symmetric in
// the two parameters, so every sector agrees with its neighbours across the spokes.
double outerCoefficient(double u0, double hu, int32_t a, double v0, double hv, int32_t b)
{
    const double gu = squareCoefficient(u0, hu, a);
    const double gv = squareCoefficient(v0, hv, b);
    return 1.0 + gu + gv + 3.0 * gu * gv;
}

// One sector's piece as read back: grid knots and the nine cells' values.
struct Piece {
    double s[4] = {};
    double t[4] = {};
    double values[3][3][16] = {};

    Piece(CorvexSurface& surface, ElementIndex elem)
    {
        const PatchGridHandle grid = ElemRef(elem, &surface).patchGrid();
        for (int32_t k = 0; k < 4; ++k) {
            s[k] = grid.knot(k);
            t[k] = grid.rowKnot(k);
        }
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t r = 0; r < 3; ++r)
                grid.patchAt(c, r).controlData().read(values[c][r], 16);
    }

    static int32_t span(const double* knots, double x) { return x < knots[1] ? 0 : (x < knots[2] ? 1 : 2); }
    static void basis(double x, double* b, double* db)
    {
        const double y = 1.0 - x;
        b[0] = y * y * y;
        b[1] = 3.0 * x * y * y;
        b[2] = 3.0 * x * x * y;
        b[3] = x * x * x;
        db[0] = -3.0 * y * y;
        db[1] = 3.0 * y * y - 6.0 * x * y;
        db[2] = 6.0 * x * y - 3.0 * x * x;
        db[3] = 3.0 * x * x;
    }
    // Value and both partial derivatives at (u, v) of the piece's own frame.
    void evaluate(double u, double v, double& f, double& fu, double& fv) const
    {
        const int32_t c = span(s, u);
        const int32_t r = span(t, v);
        const double wu = s[c + 1] - s[c];
        const double wv = t[r + 1] - t[r];
        double bu[4], dbu[4], bv[4], dbv[4];
        basis((u - s[c]) / wu, bu, dbu);
        basis((v - t[r]) / wv, bv, dbv);
        f = fu = fv = 0.0;
        for (int32_t a = 0; a < 4; ++a)
            for (int32_t b = 0; b < 4; ++b) {
                const double x = values[c][r][a + 4 * b];
                f += x * bu[a] * bv[b];
                fu += x * dbu[a] * bv[b] / wu;
                fv += x * bu[a] * dbv[b] / wv;
            }
    }
};

// Across every spoke (row 0 of a sector, column 0 of the one before): one value, and cross
// derivatives summing to lambda times the derivative along the spoke, lambda fading from
// 2 cos(2 pi / n) at the vertex to 0 at the spoke's middle (the first two cells, uniform).
void expectG1(const std::vector<Piece>& pieces, const std::string& what)
{
    const int32_t n = static_cast<int32_t>(pieces.size());
    const double cs = std::cos(2.0 * std::numbers::pi / n);
    for (int32_t s = 0; s < n; ++s) {
        const Piece& p = pieces[static_cast<size_t>(s)];
        const Piece& q = pieces[static_cast<size_t>((s + n - 1) % n)];
        const double h = p.s[1] - p.s[0];
        for (int32_t k = 0; k <= 40; ++k) {
            const double x = k / 40.0 * p.s[3];
            double lambda = 0.0;
            if (x <= h)
                lambda = 2.0 * cs * (1.0 - 2.0 * x / (3.0 * h));
            else if (x <= 2.0 * h)
                lambda = 2.0 * cs / 3.0 * std::pow(1.0 - (x - h) / h, 2);
            double f, fu, fv, g, gu, gv;
            p.evaluate(x, 0.0, f, fu, fv);
            q.evaluate(0.0, x, g, gu, gv);
            EXPECT_NEAR(f, g, 1e-9) << what << " sector " << s << " at " << x;
            EXPECT_NEAR(fv + gu, lambda * fu, 1e-7) << what << " sector " << s << " at " << x;
        }
    }
}

// A star of the given valence, two rings deep, grip = vertex; the star vertex's grip has an
// Elem with a piece grid on every face round the star (but `missing`): coefficients with
// d or e at least 7 from the smooth function, the inner ones disturbed.
struct StarWithPieces {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    int32_t star = -1;
    uint32_t grip = 0;
    std::vector<ElementIndex> elems;

    explicit StarWithPieces(int32_t valence, int32_t missing = -1)
    {
        {
            TopologyManip manip(surface);
            mesh = cxtest::buildStarPatch(manip, valence, 2);
            manip.commitStep();
        }
        cxtest::addVertexGrips(surface);
        star = mesh.vert(0);
        grip = static_cast<uint32_t>(star);
        FnBFun fn(&surface);
        FnPatch patches(&surface);
        VertCompass compass(&surface, star);
        for (int32_t n = 0; n < compass.getLinkCount(); ++n, ++compass) {
            if (n == missing) {
                elems.push_back(kNoElem);
                continue;
            }
            const uint32_t face = static_cast<uint32_t>(compass.getFaceIndex(0));
            const ElementIndex elem = fn.createElem(ElemOrigin{}, grip, face).elem();
            prepareStarPieceGrid(surface, elem, star);
            elems.push_back(elem);
            const PatchGridHandle grid = ElemRef(elem, &surface).patchGrid();
            for (int32_t c = 0; c < 3; ++c)
                for (int32_t r = 0; r < 3; ++r) {
                    const double u0 = grid.knot(c), hu = grid.knot(c + 1) - u0;
                    const double v0 = grid.rowKnot(r), hv = grid.rowKnot(r + 1) - v0;
                    for (int32_t a = 0; a < 4; ++a)
                        for (int32_t b = 0; b < 4; ++b) {
                            const int32_t d = 3 * c + a;
                            const int32_t e = 3 * r + b;
                            double x = outerCoefficient(u0, hu, a, v0, hv, b);
                            if (d < 7 && e < 7 && d + e > 0)
                                x += 0.3 * std::sin(17.0 * n + 5.0 * d + 3.0 * e);
                            patches.setPatchValue(grid.patchAt(c, r).index(), a + 4 * b, x);
                        }
                }
        }
    }

    std::vector<Piece> pieces()
    {
        std::vector<Piece> out;
        for (const ElementIndex e : elems)
            out.emplace_back(surface, e);
        return out;
    }
};

class StarSolverTest : public ::testing::Test {
protected:
    void SetUp() override { StarSolutionCache::instance().reset(); }
    void TearDown() override { StarSolutionCache::instance().reset(); }
    StarSolutionCache& cache() { return StarSolutionCache::instance(); }
};

// Restores the installed solver when a test has replaced it.
struct SolverSwap {
    LeastSquaresSolveFn previous;
    explicit SolverSwap(LeastSquaresSolveFn solve) : previous(installLeastSquaresSolve(solve)) {}
    ~SolverSwap() { installLeastSquaresSolve(previous); }
};

} // namespace

TEST_F(StarSolverTest, RowsPerSector)
{
    for (const int32_t n : {3, 5, 6}) {
        StarWithPieces star(n);
        StarSolver solver(star.surface, star.grip, star.star);
        ASSERT_EQ(solver.sectorCount(), static_cast<uint32_t>(n));
        EXPECT_EQ(solver.variableCount(), static_cast<uint32_t>(90 * n + 1));
        ASSERT_TRUE(solver.prepareSectors()) << "valence " << n;
        ASSERT_EQ(solver.sectorElems(), star.elems);

        solver.resetSystems();
        const TripletBuilder& c = solver.constraints();
        const TripletBuilder& l = solver.leastSquares();
        solver.addFixedValues();
        EXPECT_EQ(c.mRow, 48 * n + 1) << "valence " << n;
        EXPECT_EQ(c.mRhs.size(), static_cast<size_t>(48 * n + 1));
        solver.addInnerContinuity();
        EXPECT_EQ(c.mRow, 96 * n + 1) << "valence " << n;
        solver.addSpokeConditions();
        EXPECT_EQ(c.mRow, 108 * n + 1) << "valence " << n;
        solver.addShapeRows();
        EXPECT_EQ(l.mRow, 176 * n) << "valence " << n;
        solver.addFairnessRows();
        EXPECT_EQ(l.mRow, 284 * n) << "valence " << n;
        EXPECT_EQ(c.mRow, 108 * n + 1);
        for (const Triplet& t : c.mMatrix) {
            EXPECT_GE(t.column, 0);
            EXPECT_LE(t.column, 90 * n);
        }
    }
}

TEST_F(StarSolverTest, SolvedPiecesMeetG1AcrossEverySpoke)
{
    for (const int32_t n : {3, 5, 6}) {
        StarWithPieces star(n);
        StarSolver solver(star.surface, star.grip, star.star);
        ASSERT_TRUE(solver.key().isUsable());
        ASSERT_EQ(solver.key().mStartSpoke, 0);
        ASSERT_TRUE(solver.solve(kNoFaces, kNoFaces)) << "valence " << n;
        EXPECT_EQ(cache().size(), 1u);

        // The outer coefficients and the vertex keep their values.
        const std::vector<Piece> pieces = star.pieces();
        for (int32_t s = 0; s < n; ++s) {
            const Piece& p = pieces[static_cast<size_t>(s)];
            for (int32_t c = 0; c < 3; ++c)
                for (int32_t r = 0; r < 3; ++r)
                    for (int32_t a = 0; a < 4; ++a)
                        for (int32_t b = 0; b < 4; ++b) {
                            const int32_t d = 3 * c + a, e = 3 * r + b;
                            if (d < 7 && e < 7 && d + e > 0)
                                continue;
                            EXPECT_NEAR(p.values[c][r][a + 4 * b],
                                        outerCoefficient(p.s[c], p.s[c + 1] - p.s[c], a, p.t[r],
                                                         p.t[r + 1] - p.t[r], b),
                                        1e-9)
                                << "valence " << n << " sector " << s << " coefficient " << d << "," << e;
                        }
        }
        expectG1(pieces, "valence " + std::to_string(n));

        // The same configuration again: answered by the cache, nothing assembled.
        StarSolver again(star.surface, star.grip, star.star);
        ASSERT_TRUE(again.solve(kNoFaces, kNoFaces));
        EXPECT_EQ(again.constraints().mRow, 0);
        EXPECT_EQ(again.leastSquares().mRow, 0);
        EXPECT_EQ(cache().size(), 1u);
        cache().reset();
    }
}

// Two stars of one configuration whose pieces differ (a knot the key does not see changed
// them): the second is solved from its own pieces, not given the first one's solution, and
// either order of solving gives each star the same pieces.
TEST_F(StarSolverTest, EqualKeysOverDifferentPiecesAreSolvedApart)
{
    const auto solveBoth = [this](bool plainFirst) {
        StarWithPieces plain(5);
        StarWithPieces lifted(5);
        // One outer coefficient of sector 0 raised: the key stays, the system changes.
        FnPatch(&lifted.surface)
            .setPatchValue(ElemRef(lifted.elems[0], &lifted.surface).patchGrid().patchAt(2, 2).index(), 15, 0.75);
        StarWithPieces* order[2] = {&plain, &lifted};
        if (!plainFirst)
            std::swap(order[0], order[1]);
        StarSolver first(order[0]->surface, order[0]->grip, order[0]->star);
        StarSolver second(order[1]->surface, order[1]->grip, order[1]->star);
        EXPECT_TRUE(StarKey::equals(first.key(), second.key()));
        EXPECT_TRUE(first.solve(kNoFaces, kNoFaces));
        EXPECT_TRUE(second.solve(kNoFaces, kNoFaces));
        EXPECT_GT(second.constraints().mRow, 0);
        EXPECT_EQ(cache().size(), 2u);
        cache().reset();
        return std::make_pair(plain.pieces(), lifted.pieces());
    };
    const auto one = solveBoth(true);
    const auto other = solveBoth(false);
    for (size_t s = 0; s < 5; ++s)
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t r = 0; r < 3; ++r)
                for (int32_t k = 0; k < 16; ++k) {
                    EXPECT_EQ(one.first[s].values[c][r][k], other.first[s].values[c][r][k]) << s << c << r << k;
                    EXPECT_EQ(one.second[s].values[c][r][k], other.second[s].values[c][r][k]) << s << c << r << k;
                }
    EXPECT_NE(one.first[0].values[2][2][15], one.second[0].values[2][2][15]);
}

TEST_F(StarSolverTest, FailuresCacheNothingAndKeepThePieces)
{
    {
        // A failing solve: no entry, no piece written.
        StarWithPieces star(5);
        const std::vector<Piece> before = star.pieces();
        SolverSwap failing([](const std::vector<cx::SparseEntry>&, const std::vector<cx::SparseEntry>&,
                              const std::vector<cx::SparseEntry>&, const std::vector<cx::SparseEntry>&,
                              std::vector<double>&) { return false; });
        StarSolver solver(star.surface, star.grip, star.star);
        EXPECT_FALSE(solver.solve(kNoFaces, kNoFaces));
        EXPECT_EQ(cache().size(), 0u);
        const std::vector<Piece> after = star.pieces();
        for (size_t s = 0; s < before.size(); ++s)
            for (int32_t c = 0; c < 3; ++c)
                for (int32_t r = 0; r < 3; ++r)
                    for (int32_t k = 0; k < 16; ++k)
                        EXPECT_EQ(after[s].values[c][r][k], before[s].values[c][r][k]);
    }
    {
        // A solver answering with non-finite values fails the same way.
        StarWithPieces star(5);
        SolverSwap broken([](const std::vector<cx::SparseEntry>&, const std::vector<cx::SparseEntry>&,
                             const std::vector<cx::SparseEntry>&, const std::vector<cx::SparseEntry>&,
                             std::vector<double>& x) {
            x.assign(451, NAN);
            return true;
        });
        StarSolver solver(star.surface, star.grip, star.star);
        EXPECT_FALSE(solver.solve(kNoFaces, kNoFaces));
        EXPECT_EQ(cache().size(), 0u);
    }
    {
        // A sector without the grip's Elem: nothing to solve.
        StarWithPieces star(5, 2);
        StarSolver solver(star.surface, star.grip, star.star);
        EXPECT_FALSE(solver.solve(kNoFaces, kNoFaces));
        EXPECT_EQ(cache().size(), 0u);
        EXPECT_EQ(solver.constraints().mRow, 0);
    }
    {
        // Without the fitting subsystem's solver: a clear error.
        StarWithPieces star(3);
        SolverSwap none(nullptr);
        StarSolver solver(star.surface, star.grip, star.star);
        EXPECT_THROW(solver.solve(kNoFaces, kNoFaces), cxex);
        EXPECT_EQ(cache().size(), 0u);
    }
}

TEST_F(StarSolverTest, GripsRoundAStarFromTheirOwnElems)
{
    // The star's own grip, a grip on a spoke and one across a face, with the Elems and face
    // lists the element construction gives them.
    for (const int32_t n : {3, 5, 6}) {
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        {
            TopologyManip manip(surface);
            mesh = cxtest::buildStarPatch(manip, n, 3);
            manip.commitStep();
        }
        cxtest::addVertexGrips(surface);
        const int32_t star = mesh.vert(0);
        const int32_t grips[3] = {star, mesh.vert(1), mesh.vert(1 + n * 3)};
        for (int32_t mode = 0; mode < 3; ++mode) {
            const int32_t grip = grips[mode];
            sorted_vector<uint32_t> ring, region, support;
            buildGripElems(surface, static_cast<uint32_t>(grip), ring, region, support);
            StarSolver solver(surface, static_cast<uint32_t>(grip), star);
            ASSERT_EQ(solver.key().mMode, mode);
            ASSERT_TRUE(solver.solve(ring, region))
                << "valence " << n << " mode " << mode;
            EXPECT_GT(solver.constraints().mRow, 0);

            std::vector<Piece> pieces;
            double size = 0.0;
            for (const uint32_t e : solver.sectorElems()) {
                pieces.emplace_back(surface, e);
                for (const double x : pieces.back().values[0][0])
                    size += std::fabs(x);
            }
            EXPECT_GT(size, 1e-3) << "valence " << n << " mode " << mode << ": the function reaches the star";
            expectG1(pieces, "valence " + std::to_string(n) + " mode " + std::to_string(mode));
        }
    }
}
