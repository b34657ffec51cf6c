// The cap pass's preparation: control-point addressing of a cap face grid, the union-find and
// edge queries, the walk round a star, the cap knot lines and numbering, and the default
// bicubic patch against the uniform B-spline and the star rules.
#include "fixtures/LegacyMeshes.h"

#include "extraction/CapBuilder.h"
#include "extraction/CapCache.h"
#include "extraction/PatchAssembler.h"
#include "extraction/SupportExtractor.h"
#include "fixtures/ConsoleCapture.h"
#include "fixtures/CubicBasis.h"
#include "foundation/Exception.h"
#include "legacy/AroundFaceIterator.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Corvex.h"
#include "legacy/KnotGrid.h"
#include "legacy/OldTextReport.h"
#include "patches/LeastSquaresService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <numeric>
#include <set>
#include <sstream>
#include <string>

namespace {

using cxtest::LegacyStarShape;
using cxtest::legacyStarVertex;

TEST(CapFaceGrid, AddressesPointsFromEverySideOfACellAndOfTheGrid)
{
    cx::CapFaceGrid grid;
    grid.reset(1, 1);
    ASSERT_EQ(grid.mIds.size(), 16u);
    EXPECT_EQ(std::vector<int32_t>(grid.mCellCorner, grid.mCellCorner + 4), (std::vector<int32_t>{0, 3, 15, 12}));
    EXPECT_EQ(std::vector<int32_t>(grid.mSideStep, grid.mSideStep + 4), (std::vector<int32_t>{1, 4, -1, -4}));
    std::iota(grid.mIds.begin(), grid.mIds.end(), 0);
    const int32_t walks[4][4] = {{0, 1, 2, 3}, {3, 7, 11, 15}, {15, 14, 13, 12}, {12, 8, 4, 0}};
    for (int32_t side = 0; side < 4; ++side) {
        for (int32_t a = 0; a < 4; ++a)
            EXPECT_EQ(grid.idAt(0, a, 0, side), walks[side][a]) << "side " << side;
    }
    EXPECT_EQ(grid.idAt(0, 0, 1, 0), 4);

    grid.reset(2, 1);
    ASSERT_EQ(grid.mIds.size(), 28u);
    std::iota(grid.mIds.begin(), grid.mIds.end(), 0);
    EXPECT_EQ(grid.idAt(1, 0, 0, 0), 3);
    EXPECT_EQ(grid.idAt(1, 3, 3, 0), 27);
    for (int32_t p = 0; p < 2; ++p)
        EXPECT_EQ(grid.idAtFromSide(p, 0, 1, 2, 0), grid.idAt(uint32_t(p), 1, 2, 0));
    EXPECT_EQ(grid.idAtFromSide(0, 0, 0, 0, 2), 27); // the far corner cell from side 2
    EXPECT_EQ(grid.idAtFromSide(0, 0, 0, 0, 1), 6);  // cell 1 seen from side 1
}

TEST(PatchAssembler, UnitesUnderTheSmallerRootAndFlattensInOnePass)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(3, 3);
    cx::PatchAssembler assembler(grid, {});
    assembler.unite(5, 2);
    assembler.unite(9, 5);
    assembler.unite(2, 2);
    assembler.unite(cx::FIRST_VIRTUAL_VERTEX, 2); // a virtual vertex has no slot
    EXPECT_EQ(assembler.mVertexRoot[5], 2u);
    EXPECT_EQ(assembler.mVertexRoot[9], 2u);
    EXPECT_GE(assembler.mVertexRoot[2], cx::FIRST_VIRTUAL_VERTEX);
    // Edge 1-5 holds 5, which is in 2's set; edge 0-1 holds neither end of it.
    EXPECT_EQ(assembler.endInSet(cxtest::legacyEdgeBetween(grid, 1, 5), 9), 5u);
    EXPECT_EQ(assembler.endInSet(cxtest::legacyEdgeBetween(grid, 0, 1), 9), cx::NO_VERTEX);

    std::vector<uint32_t> roots{0xffffffffu, 0, 1, 0xffffffffu};
    cx::flattenRoots(roots);
    EXPECT_EQ(roots, (std::vector<uint32_t>{0, 0, 0, 3}));
}

TEST(PatchAssembler, TheFaceAcrossAPartnerIsACapFaceOrOneOfPositiveSize)
{
    // Faces 0, 1, 2 in a row; face 1 has no width once its lower and upper edges have length 0.
    cx::Corvex strip = cxtest::buildLegacyGrid(3, 1);
    for (const auto& [a, b] : {std::pair{1u, 2u}, std::pair{5u, 6u}})
        cxtest::setLegacyInterval(strip, cxtest::legacyEdgeBetween(strip, a, b), 0.0);
    const uint32_t left = cxtest::legacyEdgeBetween(strip, 0, 4);
    const uint32_t shared = cxtest::legacyEdgeBetween(strip, 1, 5);
    cx::PatchAssembler assembler(strip, {});
    EXPECT_EQ(assembler.faceAcrossPartner(0, left), cx::NO_FACE); // no partner
    assembler.setPartner(left, shared);
    EXPECT_EQ(assembler.faceAcrossPartner(0, left), cx::NO_FACE); // face 1 degenerate
    assembler.mCapFaceBits[1] = true;
    EXPECT_EQ(assembler.faceAcrossPartner(0, left), 1u);
    uint32_t partner = 0, capFace = 0, across = 0;
    assembler.partnerFaces(left, partner, capFace, across);
    EXPECT_EQ(capFace, cx::NO_FACE); // face 0 is no cap face: the edge's other side, none
    EXPECT_EQ(across, 0u);
    assembler.mCapFaceBits[0] = true;
    assembler.partnerFaces(left, partner, capFace, across);
    EXPECT_EQ(partner, shared);
    EXPECT_EQ(capFace, 0u);
    EXPECT_EQ(across, 1u); // face 0 of the partner is the cap face: its face 1 answers
}

TEST(PatchAssembler, AStarRegionListsItsSectorFacesInRingOrder)
{
    const LegacyStarShape shape{5, 4, 0, {}};
    cx::Corvex mesh = cxtest::buildLegacyStar(shape);
    cx::PatchAssembler assembler(mesh, {0});
    std::vector<uint32_t> faces;
    EXPECT_TRUE(assembler.collectStarRegion(0, faces));
    EXPECT_EQ(faces, (std::vector<uint32_t>{0, 16, 32, 48, 64}));
    EXPECT_EQ(assembler.mCapFaces, faces);
    EXPECT_EQ(assembler.valenceMark(0), 5);
    EXPECT_TRUE(std::all_of(assembler.mZeroRuns.begin(), assembler.mZeroRuns.end(), [](uint32_t r) { return r == 0; }));
    for (uint32_t k = 0; k < 5; ++k) { // the spoke between two sector faces is its own partner
        const uint32_t spoke = cxtest::legacyEdgeBetween(mesh, 0, legacyStarVertex(shape, k, 1, 0));
        EXPECT_EQ(assembler.partner(spoke), spoke);
    }

    // A virtual sector face (a star at the border) is no cap face and leaves the region open.
    cx::Corvex open = cxtest::buildLegacyStar(shape);
    open.face(32).setVirtual(true);
    cx::PatchAssembler openAssembler(open, {0});
    std::vector<uint32_t> openFaces;
    EXPECT_FALSE(openAssembler.collectStarRegion(0, openFaces));
    EXPECT_EQ(openFaces, (std::vector<uint32_t>{0, 16, 48, 64}));
    EXPECT_FALSE(openAssembler.isCapFace(32));

    // Every face of the cube is a sector face of four stars: listed once as a cap face.
    cx::Corvex cube = cxtest::buildLegacyCube();
    cx::PatchAssembler cubeAssembler(cube, {0, 1, 2, 3, 4, 5, 6, 7});
    for (uint32_t v = 0; v < 8; ++v) {
        std::vector<uint32_t> sectors;
        EXPECT_TRUE(cubeAssembler.collectStarRegion(v, sectors));
        EXPECT_EQ(sectors.size(), 3u);
    }
    EXPECT_EQ(std::set<uint32_t>(cubeAssembler.mCapFaces.begin(), cubeAssembler.mCapFaces.end()).size(), 6u);
    EXPECT_EQ(cubeAssembler.mCapFaces.size(), 6u);
}

TEST(PatchAssembler, AZeroLengthSpokeStepUnitesTheStarWithTheCornerBeyondIt)
{
    const LegacyStarShape shape{5, 4, 0, {}};
    cx::Corvex mesh = cxtest::buildLegacyStar(shape);
    const uint32_t beyond = legacyStarVertex(shape, 0, 1, 0);
    const uint32_t spoke = cxtest::legacyEdgeBetween(mesh, 0, beyond);
    cxtest::setLegacyInterval(mesh, spoke, 0.0);
    cx::PatchAssembler assembler(mesh, {0});
    std::vector<uint32_t> faces;
    EXPECT_TRUE(assembler.collectStarRegion(0, faces));
    EXPECT_EQ(faces.size(), 5u);
    cx::flattenRoots(assembler.mVertexRoot);
    EXPECT_EQ(assembler.mVertexRoot[beyond], assembler.mVertexRoot[0]);
    EXPECT_EQ(assembler.valenceMark(beyond), 5);
    // Sectors 0 and 4 begin beyond the zero step: their faces next to it are identified with
    // the spokes 1 and 4 they stand against, which record the one zero run between.
    EXPECT_EQ(faces, (std::vector<uint32_t>{1, 16, 32, 48, 68}));
    const auto edge = [&](uint32_t k, uint32_t u, uint32_t v, uint32_t k2, uint32_t u2, uint32_t v2) {
        return cxtest::legacyEdgeBetween(mesh, legacyStarVertex(shape, k, u, v), legacyStarVertex(shape, k2, u2, v2));
    };
    const std::pair<uint32_t, uint32_t> pairs[] = {{edge(0, 1, 0, 0, 1, 1), edge(1, 0, 0, 1, 1, 0)},
                                                   {edge(4, 0, 1, 4, 1, 1), edge(4, 0, 0, 4, 1, 0)}};
    std::set<uint32_t> counted;
    for (const auto& [a, b] : pairs) {
        EXPECT_EQ(assembler.partner(a), b);
        EXPECT_EQ(assembler.partner(b), a);
        counted.insert({a, b});
    }
    for (uint32_t e = 0; e < mesh.edgeCount(); ++e)
        EXPECT_EQ(assembler.zeroRuns(e), counted.count(e)) << "edge " << e;
}

// Three zero-length steps in a line are four knot lines at one place, where the surface parts:
// the sectors beside such a spoke have no face (as at the border), none beyond is a cap face,
// and the star is not united with the corner beyond.
TEST(PatchAssembler, ThreeZeroLengthSpokeStepsLeaveTheSectorsBesideThemWithoutAFace)
{
    const LegacyStarShape shape{5, 4, 0, {}};
    for (const uint32_t steps : {2u, 3u}) {
        SCOPED_TRACE(std::to_string(steps) + " zero steps");
        cx::Corvex mesh = cxtest::buildLegacyStar(shape);
        for (uint32_t u = 0; u < steps; ++u) {
            const uint32_t a = u == 0 ? 0 : legacyStarVertex(shape, 0, u, 0);
            cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, a, legacyStarVertex(shape, 0, u + 1, 0)), 0.0);
        }
        const uint32_t beyond = legacyStarVertex(shape, 0, steps, 0);
        cx::PatchAssembler assembler(mesh, {0});
        std::vector<uint32_t> faces;
        EXPECT_EQ(assembler.collectStarRegion(0, faces), steps < 3);
        cx::flattenRoots(assembler.mVertexRoot);
        EXPECT_EQ(assembler.mVertexRoot[beyond] == assembler.mVertexRoot[0], steps < 3);
        EXPECT_EQ(faces.size(), steps < 3 ? 5u : 3u);
        EXPECT_EQ(std::count(faces.begin(), faces.end(), 16u) + std::count(faces.begin(), faces.end(), 32u) +
                      std::count(faces.begin(), faces.end(), 48u),
                  3);
    }
}

// A star of valence 5 whose sector faces have the star at (0, 0) of their frames, collected,
// with knot lines in and numbered.
struct NumberedStar {
    LegacyStarShape shape;
    cx::Corvex mesh;
    cx::PatchAssembler assembler;
    std::vector<uint32_t> faces;

    explicit NumberedStar(uint32_t valence = 5)
        : shape{valence, 4, 0, std::vector<uint32_t>(valence, 3)}
        , mesh(cxtest::buildLegacyStar(shape))
        , assembler(mesh, {0})
    {
        assembler.collectStarRegion(0, faces);
        cx::flattenRoots(assembler.mVertexRoot);
        assembler.insertCapKnotLines();
    }
    // The points of side u of the face's grid, corners included, in the side's direction.
    std::vector<int32_t> side(uint32_t face, uint32_t u) const
    {
        const cx::CapFaceGrid& grid = assembler.gridOf(face);
        const int32_t m = grid.pointsPerRow(), n = 3 * grid.mCellsT + 1;
        const int32_t corner[4] = {0, m - 1, m * n - 1, (n - 1) * m};
        const int32_t count = u % 2 == 0 ? m : n;
        std::vector<int32_t> ids;
        for (int32_t k = 0; k < count; ++k)
            ids.push_back(grid.mIds[size_t(corner[u] + k * grid.mSideStep[u])]);
        return ids;
    }
};

TEST(PatchAssembler, CapFacesAreCutAtTheirMiddlesAndAQuarterFromTheStar)
{
    NumberedStar star;
    for (const uint32_t f : star.faces) {
        const cx::FaceMap& map = star.assembler.faceMapOf(f);
        for (const cx::KnotSet* knots : {&map.mSKnotLines, &map.mTKnotLines}) {
            ASSERT_EQ(knots->size(), 4u) << "face " << f;
            EXPECT_EQ(std::vector<double>({(*knots)[0], (*knots)[1], (*knots)[2], (*knots)[3]}),
                      (std::vector<double>{0, 0.25, 0.5, 1}));
        }
    }
    // The faces beyond the sector faces are no cap faces: the quarter lines stop before them.
    EXPECT_EQ(star.assembler.mFaceMaps.count(1), 0u);
}

TEST(PatchAssembler, SharedEdgesAndCornersOfCapFacesGetOneNumbering)
{
    NumberedStar star;
    star.assembler.numberCapControlPoints();
    std::set<int32_t> all;
    for (const uint32_t f : star.faces) {
        const cx::CapFaceGrid& grid = star.assembler.gridOf(f);
        ASSERT_EQ(grid.mIds.size(), 100u);
        all.insert(grid.mIds.begin(), grid.mIds.end());
        EXPECT_EQ(grid.mIds[0], star.assembler.gridOf(star.faces[0]).mIds[0]); // the star's corner
    }
    EXPECT_EQ(*all.begin(), 0);
    EXPECT_EQ(*all.rbegin(), int32_t(all.size()) - 1); // no gaps
    // Sector k's side along spoke k + 1 is sector k + 1's side along it, run the other way.
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t face = star.faces[k], next = star.faces[(k + 1) % 5];
        const uint32_t shared = cxtest::legacyEdgeBetween(star.mesh, 0, legacyStarVertex(star.shape, k, 0, 1));
        std::vector<int32_t> here = star.side(face, star.mesh.face(face).edgeSide(shared));
        std::vector<int32_t> there = star.side(next, star.mesh.face(next).edgeSide(shared));
        std::reverse(there.begin(), there.end());
        EXPECT_EQ(here, there) << "spoke " << k + 1;
    }
}

TEST(PatchAssembler, ACommonEdgeCutDifferentlyByItsTwoFacesIsRefused)
{
    NumberedStar star;
    cx::FaceMap& second = star.assembler.mFaceMaps.at(star.faces[1]);
    // Face 16 (sector 1) shares spoke 1 with face 0 along its s side.
    const uint32_t shared = cxtest::legacyEdgeBetween(star.mesh, 0, legacyStarVertex(star.shape, 1, 1, 0));
    const uint8_t side = star.mesh.face(star.faces[1]).edgeSide(shared);
    ASSERT_TRUE(second.insertKnot(side % 2 == 0 ? 0 : 1, 0.75));
    try {
        star.assembler.numberCapControlPoints();
        FAIL() << "no refusal";
    } catch (const cxex& e) {
        EXPECT_NE(e.getFullMessage().find("Cap faces 0 and 16"), std::string::npos) << e.getFullMessage();
    }
}

// Two sides of one face paired as one edge and cut into different numbers of cells: the
// refusal names the face once, with both its edges (it named the face twice as two faces).
TEST(PatchAssembler, AFaceWhoseTwoSidesArePairedAsOneEdgeIsNamedWithBothSides)
{
    NumberedStar star;
    const uint32_t face = star.faces[0];
    ASSERT_TRUE(star.assembler.mFaceMaps.at(face).insertKnot(0, 0.75)); // sides 0 and 2 get a fourth cell
    const cx::Face& record = star.mesh.face(face);
    uint32_t sides[2] = {cx::NO_EDGE, cx::NO_EDGE};
    for (uint32_t k = 0; k < record.edgeCount(); ++k) {
        const uint32_t e = record.edgeAt(k);
        if (record.edgeSide(e) < 2)
            sides[record.edgeSide(e)] = e;
    }
    ASSERT_NE(sides[0], cx::NO_EDGE);
    ASSERT_NE(sides[1], cx::NO_EDGE);
    star.assembler.setPartner(sides[0], sides[1]);
    try {
        star.assembler.numberCapControlPoints();
        FAIL() << "no refusal";
    } catch (const cxex& e) {
        const std::string message = e.getFullMessage();
        const std::string f = std::to_string(face), a = std::to_string(sides[0]), b = std::to_string(sides[1]);
        EXPECT_EQ(message.find("Cap faces " + f + " and " + f), std::string::npos) << message;
        EXPECT_TRUE(message.find("Cap face " + f + " splits its edges " + a + " and " + b) != std::string::npos ||
                    message.find("Cap face " + f + " splits its edges " + b + " and " + a) != std::string::npos)
            << message;
    }
}

// The uniform cubic B-spline's Bezier points of one span from its four control points.
constexpr double kUniform[4][4] = {
    {1.0 / 6, 2.0 / 3, 1.0 / 6, 0}, {0, 2.0 / 3, 1.0 / 3, 0}, {0, 1.0 / 3, 2.0 / 3, 0}, {0, 1.0 / 6, 2.0 / 3, 1.0 / 6}};

TEST(PatchAssembler, TheDefaultPatchOfAUniformFaceIsTheUniformBicubicOne)
{
    const uint32_t n = 5;
    cx::Corvex torus = cxtest::buildLegacyTorus(n);
    cx::PatchAssembler assembler(torus, {});
    const uint32_t i = 2, j = 2, f = j * n + i;
    // Face (i, j)'s frame starts at (i + 1, j): s runs along +y, t along -x.
    const cx::Combination corner = assembler.facePoint(f, j * n + i + 1);
    EXPECT_NEAR(corner.weightOf(j * n + i + 1), 4.0 / 9, 1e-15);
    EXPECT_NEAR(corner.weightOf((j + 1) * n + i + 1), 2.0 / 9, 1e-15);
    EXPECT_NEAR(corner.weightOf((j + 1) * n + i), 1.0 / 9, 1e-15);
    EXPECT_NEAR(corner.weightOf(j * n + i), 2.0 / 9, 1e-15);

    assembler.mFaceMaps.try_emplace(f, f, torus);
    assembler.assembleFacePatch(f);
    const cx::KnotGrid& grid = *torus.face(f).knotGridHandle();
    const cx::BezierFace* cell = grid.patch(0);
    ASSERT_NE(cell, nullptr);
    uint32_t terms = 0;
    uint32_t last = 0;
    for (const cx::CellTerm& term : *cell) {
        EXPECT_TRUE(terms == 0 || term.vertex > last) << "ascending, once each";
        last = term.vertex;
        ++terms;
    }
    EXPECT_EQ(terms, 16u);
    for (uint32_t a = 0; a < 4; ++a) {     // along s: y = j - 1 + a
        for (uint32_t b = 0; b < 4; ++b) { // along t: x = i + 2 - b
            const uint32_t vertex = ((j + n - 1 + a) % n) * n + (i + 2 - b) % n;
            cx::BezierGrid4::Grid weights{};
            cell->coefficientsOf(vertex, weights);
            for (uint32_t is = 0; is < 4; ++is) {
                for (uint32_t jt = 0; jt < 4; ++jt)
                    EXPECT_NEAR(weights[4 * jt + is], kUniform[is][a] * kUniform[jt][b], 1e-14)
                        << "vertex " << vertex << " point " << 4 * jt + is;
            }
        }
    }
}

TEST(PatchAssembler, PointsAtAStarUseTheUniformWeightsAndTheMeanOfTheFacePoints)
{
    const LegacyStarShape shape{5, 4, 0, {}};
    cx::Corvex mesh = cxtest::buildLegacyStar(shape);
    cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, 0, legacyStarVertex(shape, 0, 1, 0)), 3.0);
    cx::PatchAssembler assembler(mesh, {0});
    const cx::Combination face = assembler.facePoint(0, 0);
    EXPECT_EQ(face.weightOf(0), 0.4444444444444444);
    EXPECT_EQ(face.weightOf(legacyStarVertex(shape, 0, 1, 0)), 0.2222222222222222);
    EXPECT_EQ(face.weightOf(legacyStarVertex(shape, 0, 1, 1)), 0.1111111111111111);
    EXPECT_EQ(face.weightOf(legacyStarVertex(shape, 0, 0, 1)), 0.2222222222222222);

    const cx::Combination corner = assembler.cornerPoint(0);
    EXPECT_NEAR(corner.weightOf(0), 4.0 / 9, 1e-15);
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(corner.weightOf(legacyStarVertex(shape, k, 1, 0)), 4.0 / 45, 1e-15);
        EXPECT_NEAR(corner.weightOf(legacyStarVertex(shape, k, 1, 1)), 1.0 / 45, 1e-15);
    }
    const cx::Combination edge = assembler.edgePoint(cxtest::legacyEdgeBetween(mesh, 0, legacyStarVertex(shape, 1, 1, 0)), 0);
    EXPECT_NEAR(edge.weightOf(legacyStarVertex(shape, 1, 1, 0)), 2.0 / 9, 1e-15);
    EXPECT_NEAR(edge.weightOf(legacyStarVertex(shape, 1, 1, 1)), 1.0 / 18, 1e-15);
}

} // namespace

namespace {

// The weight of the vertex at grid point (gi, gj) of the face's knot grid (3 steps a cell).
double gridWeight(const cx::KnotGrid& grid, uint32_t vertex, uint32_t gi, uint32_t gj)
{
    const uint32_t columns = uint32_t(grid.mSKnots.size() - 1), rows = uint32_t(grid.mTKnots.size() - 1);
    const uint32_t cx0 = std::min(gi / 3, columns - 1), cy0 = std::min(gj / 3, rows - 1);
    cx::BezierGrid4::Grid weights{};
    grid.patch(cy0 * columns + cx0)->coefficientsOf(vertex, weights);
    return weights[4 * (gj - 3 * cy0) + (gi - 3 * cx0)];
}

// Counts the least-squares solves the cap builders ask for, and fails each.
int gSolveCalls = 0;
bool countingSolve(const std::vector<cx::SparseEntry>&, const std::vector<cx::SparseEntry>&,
                   const std::vector<cx::SparseEntry>&, const std::vector<cx::SparseEntry>&, int32_t,
                   std::vector<std::vector<double>>&, bool)
{
    ++gSolveCalls;
    return false;
}

TEST(CapPass, WithoutStarsNothingIsPrintedOrChanged)
{
    cx::CapCache::resetForTesting();
    cx::Corvex torus = cxtest::buildLegacyTorus(4);
    const auto gridOf = [&](uint32_t f) {
        const cx::safe_ptr<cx::KnotGrid>& handle = torus.face(f).knotGridHandle();
        return handle.isNull() ? nullptr : &*handle;
    };
    std::vector<const cx::KnotGrid*> before;
    for (uint32_t f = 0; f < torus.faceCount(); ++f)
        before.push_back(gridOf(f));
    cxtest::ConsoleCapture capture;
    cx::PatchAssembler assembler(torus, {});
    assembler.buildCaps();
    EXPECT_EQ(capture.text(), "");
    EXPECT_TRUE(assembler.mCollectedCapFaces.empty());
    EXPECT_TRUE(cx::CapCache::entries().empty());
    for (uint32_t f = 0; f < torus.faceCount(); ++f)
        EXPECT_EQ(gridOf(f), before[f]) << "face " << f;
}

TEST(CapPass, AMissFitsFiniteCapsThatAreC1AtTheirKnotCrossings)
{
    cx::CapCache::resetForTesting();
    const LegacyStarShape shape{3, 3, 0, {}};
    cx::Corvex mesh = cxtest::buildLegacyStar(shape);
    cxtest::ConsoleCapture capture;
    cx::PatchAssembler assembler(mesh, {0});
    assembler.buildCaps();
    EXPECT_EQ(capture.text(), "CAP CACHE: Miss (3)\n");
    EXPECT_EQ(cx::CapCache::entries().size(), 1u);
    ASSERT_EQ(assembler.mCollectedCapFaces, (std::vector<uint32_t>{0, 9, 18}));
    for (const uint32_t f : assembler.mCollectedCapFaces) {
        EXPECT_FALSE(mesh.face(f).isBorder());
        const cx::KnotGrid& grid = *mesh.face(f).knotGridHandle();
        ASSERT_EQ(grid.mCellCount, 9);
        std::set<uint32_t> vertices;
        grid.collectVertices(vertices);
        for (int32_t c = 0; c < grid.mCellCount; ++c) {
            for (const cx::CellTerm& term : *grid.patch(uint32_t(c))) {
                for (size_t k = 0; k < 16; ++k)
                    ASSERT_TRUE(std::isfinite(term.grid[k]));
            }
        }
        // C1 of every vertex's weights at each crossing of inner knot lines.
        const cx::KnotSet& s = grid.mSKnots;
        const cx::KnotSet& t = grid.mTKnots;
        for (uint32_t y = 0; y + 2 < t.size(); ++y) {
            for (uint32_t x = 0; x + 2 < s.size(); ++x) {
                const double ri = (s[x + 1] - s[x]) / (s[x + 2] - s[x]);
                const double rj = (t[y + 1] - t[y]) / (t[y + 2] - t[y]);
                const uint32_t gi = 3 * x + 3, gj = 3 * y + 3;
                for (const uint32_t v : vertices) {
                    const auto w = [&](int i, int j) { return gridWeight(grid, v, gi + i, gj + j); };
                    for (int j = -1; j <= 1; ++j)
                        EXPECT_NEAR((ri - 1) * w(-1, j) + w(0, j) - ri * w(1, j), 0.0, 1e-9) << f << " " << v;
                    for (const int i : {-1, 1})
                        EXPECT_NEAR((rj - 1) * w(i, -1) + w(i, 0) - rj * w(i, 1), 0.0, 1e-9) << f << " " << v;
                }
            }
        }
    }

    // The same star in another mesh, its ring started elsewhere and every interval doubled:
    // served from the cache, no fit, its grids scaled to its faces.
    const LegacyStarShape turned{3, 3, 1, {}};
    cx::Corvex other = cxtest::buildLegacyStar(turned);
    for (uint32_t e = 0; e < other.edgeCount(); ++e)
        cxtest::setLegacyInterval(other, e, 2.0);
    capture.clear();
    cx::PatchAssembler second(other, {0});
    gSolveCalls = 0;
    const cx4::LeastSquaresSolveManyFn previous = cx4::installLeastSquaresSolveMany(&countingSolve);
    second.buildCaps();
    cx4::installLeastSquaresSolveMany(previous);
    EXPECT_EQ(gSolveCalls, 0); // no builder runs on a hit
    EXPECT_EQ(capture.text(), "CAP CACHE: Hit! (3)\n");
    EXPECT_EQ(cx::CapCache::entries().size(), 1u);
    for (uint32_t k = 0; k < 3; ++k) {
        const cx::KnotGrid& here = *mesh.face(9 * k).knotGridHandle();
        const cx::KnotGrid& there = *other.face(9 * ((k + 2) % 3)).knotGridHandle();
        ASSERT_EQ(there.mCellCount, 9);
        EXPECT_EQ(there.mSKnots[there.mSKnots.size() - 1], 2.0);
        std::set<uint32_t> a, b;
        here.collectVertices(a);
        there.collectVertices(b);
        EXPECT_EQ(a, b) << "sector " << k; // both meshes number their vertices alike
    }
    // The hit gives the caps a fresh fit of that star gives.
    cx::CapCache::resetForTesting();
    cx::Corvex fresh = cxtest::buildLegacyStar(turned);
    for (uint32_t e = 0; e < fresh.edgeCount(); ++e)
        cxtest::setLegacyInterval(fresh, e, 2.0);
    cx::PatchAssembler(fresh, {0}).buildCaps();
    for (uint32_t f = 0; f < fresh.faceCount(); f += 9) {
        const cx::KnotGrid& a = *other.face(f).knotGridHandle();
        const cx::KnotGrid& b = *fresh.face(f).knotGridHandle();
        ASSERT_EQ(a.mCellCount, b.mCellCount);
        for (uint32_t n = 0; n < uint32_t(a.mCellCount); ++n) {
            EXPECT_EQ(a.patch(n)->count, b.patch(n)->count);
            for (const cx::CellTerm& term : *b.patch(n)) {
                cx::BezierGrid4::Grid weights{};
                a.patch(n)->coefficientsOf(term.vertex, weights);
                for (size_t q = 0; q < 16; ++q)
                    EXPECT_NEAR(weights[q], term.grid[q], 1e-9) << "face " << f << " cell " << n << " vertex " << term.vertex;
            }
        }
    }
}

// Spoke j of the star and every edge beside it along its strip take the given length, so its
// faces stay knot rectangles.
void setSpokeStrip(cx::Corvex& mesh, const LegacyStarShape& shape, uint32_t j, double length)
{
    const uint32_t before = (j + shape.valence - 1) % shape.valence;
    for (uint32_t v = 0; v <= shape.size; ++v) {
        cxtest::setLegacyInterval(
            mesh, cxtest::legacyEdgeBetween(mesh, legacyStarVertex(shape, j, 0, v), legacyStarVertex(shape, j, 1, v)),
            length);
        cxtest::setLegacyInterval(mesh,
                                  cxtest::legacyEdgeBetween(mesh, legacyStarVertex(shape, before, v, 0),
                                                            legacyStarVertex(shape, before, v, 1)),
                                  length);
    }
}

TEST(CapPass, AHitEqualsTheFreshFitOfTheStarItServes)
{
    // Valence 5 with one spoke's strip twice as long, extracted with it at spoke 0 (a miss,
    // stored); then served to a star with it at spoke 2 (its ring read from another start),
    // every interval 1.5 times as long, and also listed from another sector with its face
    // cycles started elsewhere. The hit equals what a fresh fit gives that star.
    struct Case {
        uint32_t firstSector;
        std::vector<uint32_t> turns;
    };
    for (const Case& c : {Case{0, {}}, Case{2, {1, 2, 3, 0, 1}}}) {
        SCOPED_TRACE("sectors from " + std::to_string(c.firstSector));
        const LegacyStarShape stored{5, 4, 0, {}};
        const LegacyStarShape served{5, 4, c.firstSector, c.turns};
        const auto extract = [](cx::Corvex& mesh) {
            ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
            cx::SupportExtractor(mesh).runAll();
        };
        const auto setServed = [&](cx::Corvex& mesh) {
            for (uint32_t e = 0; e < mesh.edgeCount(); ++e)
                cxtest::setLegacyInterval(mesh, e, 1.5);
            setSpokeStrip(mesh, served, 2, 3.0);
        };
        cx::CapCache::resetForTesting();
        cx::Corvex first = cxtest::buildLegacyStar(stored);
        setSpokeStrip(first, stored, 0, 2.0);
        cx::Corvex hit = cxtest::buildLegacyStar(served);
        setServed(hit);
        cx::Corvex fresh = cxtest::buildLegacyStar(served);
        setServed(fresh);
        cxtest::ConsoleCapture capture;
        extract(first);
        extract(hit);
        const size_t miss = capture.text().find("CAP CACHE: Miss (5)");
        EXPECT_NE(miss, std::string::npos);
        EXPECT_NE(capture.text().find("CAP CACHE: Hit! (5)", miss), std::string::npos);
        cx::CapCache::resetForTesting();
        extract(fresh);
        for (uint32_t f = 0; f < 5 * 16; f += 16) { // the sector faces at the star
            const cx::KnotGrid& a = *hit.face(f).knotGridHandle();
            const cx::KnotGrid& b = *fresh.face(f).knotGridHandle();
            ASSERT_EQ(a.mCellCount, 9) << "face " << f;
            ASSERT_EQ(b.mCellCount, 9) << "face " << f;
            for (uint32_t n = 0; n < 9; ++n) {
                EXPECT_EQ(a.cell(n).s0, b.cell(n).s0);
                EXPECT_EQ(a.cell(n).t1, b.cell(n).t1);
                EXPECT_EQ(a.patch(n)->count, b.patch(n)->count);
                for (const cx::CellTerm& term : *b.patch(n)) {
                    cx::BezierGrid4::Grid weights{};
                    a.patch(n)->coefficientsOf(term.vertex, weights);
                    for (size_t q = 0; q < 16; ++q)
                        EXPECT_NEAR(weights[q], term.grid[q], 1e-9)
                            << "face " << f << " cell " << n << " vertex " << term.vertex;
                }
            }
        }
    }
}

TEST(CapPass, WithTheCapSwitchOffTheLastStagePrintsItsLabelAndBuildsNothing)
{
    for (const bool caps : {false, true}) {
        cx::CapCache::resetForTesting();
        cx::Corvex mesh = cxtest::buildLegacyStar({3, 4, 0, {}});
        ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
        mesh.mBuildCaps = caps;
        cxtest::ConsoleCapture capture;
        cx::SupportExtractor(mesh).runAll();
        EXPECT_NE(capture.text().find("Extract caps: "), std::string::npos) << caps;
        EXPECT_EQ(capture.text().find("CAP CACHE: Miss (3)") != std::string::npos, caps) << capture.text();
        EXPECT_EQ(cx::CapCache::entries().size(), caps ? 1u : 0u);
    }
}

TEST(CapPass, AStarThatCannotBeCachedIsFittedInTheJointStep)
{
    cx::CapCache::resetForTesting();
    cx::Corvex mesh = cxtest::buildLegacyStar({3, 2, 0, {}});
    mesh.face(0).setBorder(true);
    cxtest::ConsoleCapture capture;
    cx::PatchAssembler assembler(mesh, {0});
    assembler.buildCaps();
    EXPECT_EQ(capture.text(), "CAP CACHE: Can't Cache! (3)\n");
    EXPECT_TRUE(cx::CapCache::entries().empty());
    EXPECT_TRUE(mesh.face(0).isBorder()); // the pass keeps a border face's flag
    for (const uint32_t f : {0u, 4u, 8u}) {
        const cx::KnotGrid& grid = *mesh.face(f).knotGridHandle();
        EXPECT_GT(grid.mCellCount, 0);
        for (int32_t c = 0; c < grid.mCellCount; ++c) {
            for (const cx::CellTerm& term : *grid.patch(uint32_t(c))) {
                for (const double w : term.grid)
                    ASSERT_TRUE(std::isfinite(w));
            }
        }
    }
}

} // namespace

namespace {

bool rowsSumToZero(const std::vector<cx::SparseEntry>& entries)
{
    std::map<int32_t, double> sums;
    for (const cx::SparseEntry& e : entries)
        sums[e.row] += e.value;
    for (const auto& [row, sum] : sums) {
        if (std::abs(sum) > 1e-12)
            return false;
    }
    return true;
}

// The star's spokes: the edges between its sector faces.
std::vector<uint32_t> spokes(const NumberedStar& star)
{
    std::vector<uint32_t> edges;
    for (uint32_t k = 0; k < star.shape.valence; ++k)
        edges.push_back(cxtest::legacyEdgeBetween(star.mesh, 0, legacyStarVertex(star.shape, k, 1, 0)));
    return edges;
}

cx::CapBuilder builderOn(NumberedStar& star, uint32_t vertex)
{
    cx::CapBuilder builder(star.mesh, vertex, star.assembler);
    for (const uint32_t f : star.faces)
        EXPECT_TRUE(builder.addFace(f));
    EXPECT_FALSE(builder.addFace(star.faces[0]));
    builder.collectColumns();
    return builder;
}

TEST(CapBuilder, KnotCrossingRowsComeInFivesAndSumToZero)
{
    NumberedStar star;
    star.assembler.numberCapControlPoints();
    cx::CapBuilder builder = builderOn(star, 0);
    builder.addFaceKnotConditions(); // 3 x 3 cells: four inner crossings per face
    EXPECT_EQ(builder.mConstraintRows, 5 * 4 * 5);
    // Each spoke: three intervals, the one at the star left to the star rows: one knot.
    builder.addEdgeKnotConditions(spokes(star));
    EXPECT_EQ(builder.mConstraintRows, 100 + 5 * 5);
    EXPECT_EQ(builder.mConstraints.size(), size_t(3 * builder.mConstraintRows));
    EXPECT_TRUE(builder.mConstraintRhs.empty());
    EXPECT_TRUE(rowsSumToZero(builder.mConstraints));
    // Two or more zero steps beside an edge keep only the rows along it.
    for (const uint32_t e : spokes(star))
        star.assembler.mZeroRuns[e] = 2;
    const int32_t before = builder.mConstraintRows;
    builder.addEdgeKnotConditions(spokes(star));
    EXPECT_EQ(builder.mConstraintRows - before, 5 * 3);
}

TEST(CapBuilder, EachStarEndOfASpokeAddsThirteenRowsWithTheValencesTangentWeight)
{
    for (const auto& [valence, omega] : {std::pair{3u, 1.0}, std::pair{5u, -0.6180339887498949}, std::pair{6u, -1.0}}) {
        NumberedStar star(valence);
        star.assembler.numberCapControlPoints();
        cx::CapBuilder builder = builderOn(star, 0);
        builder.addStarConditions({spokes(star)[0]});
        ASSERT_EQ(builder.mConstraintRows, 13) << valence;
        EXPECT_TRUE(rowsSumToZero(builder.mConstraints));
        EXPECT_TRUE(builder.mConstraintRhs.empty());
        // Row 1: c' L(0) - (c' + w + a') E(0) + w E(1) + a' R(0), equal corner cells.
        EXPECT_NEAR(builder.mConstraints[2].value, omega, 1e-12) << valence;
        EXPECT_NEAR(builder.mConstraints[0].value, 1.0, 1e-15);
        EXPECT_NEAR(builder.mConstraints[3].value, 1.0, 1e-15);
    }
}

// The id of the grid point at the face's corner vertex z, read from z's place in the face's
// parameter range.
uint32_t cornerId(const cx::Corvex& mesh, const cx::PatchAssembler& assembler, uint32_t face, uint32_t z)
{
    const cx::CapFaceGrid& grid = assembler.gridOf(face);
    const cx::Face::Parameter p = mesh.face(face).vertexParameter(z, mesh);
    const cx::ParamBox range = mesh.face(face).parameterRange(mesh);
    const int32_t m = grid.pointsPerRow(), n = 3 * grid.mCellsT + 1;
    const int32_t column = p.u == range.s0 ? 0 : m - 1, row = p.v == range.t0 ? 0 : n - 1;
    EXPECT_TRUE(p.u == range.s0 || p.u == range.s1) << face << " " << z;
    EXPECT_TRUE(p.v == range.t0 || p.v == range.t1) << face << " " << z;
    return uint32_t(grid.mIds[size_t(row * m + column)]);
}

TEST(CapBuilder, AnEdgeBetweenTwoStarsAddsTwentySixRowsItsVertexZeroFirst)
{
    // Every corner of the cube is a star of valence 3, so each edge has two star ends.
    cx::Corvex cube = cxtest::buildLegacyCube();
    cx::PatchAssembler assembler(cube, {0, 1, 2, 3, 4, 5, 6, 7});
    for (uint32_t v = 0; v < 8; ++v) {
        std::vector<uint32_t> sectors;
        ASSERT_TRUE(assembler.collectStarRegion(v, sectors));
    }
    cx::flattenRoots(assembler.mVertexRoot);
    assembler.insertCapKnotLines();
    assembler.numberCapControlPoints();
    cx::CapBuilder builder(cube, 0, assembler);
    for (uint32_t f = 0; f < 6; ++f)
        builder.addFace(f);
    builder.collectColumns();
    const uint32_t l = cube.face(0).edgeAt(0);
    builder.addStarConditions({l});
    ASSERT_EQ(builder.mConstraintRows, 26);
    EXPECT_TRUE(rowsSumToZero(builder.mConstraints));
    EXPECT_TRUE(builder.mConstraintRhs.empty());
    // Row 1 of each end: c' L(0), then the star's own point E(0) with -(c' + omega + a'), which
    // is -3 at valence 3 and equal corner cells. 50 terms per end.
    const cx::Edge& edge = cube.edge(l);
    for (uint32_t end = 0; end < 2; ++end) {
        const cx::SparseEntry& star = builder.mConstraints[50 * end + 1];
        EXPECT_EQ(star.row, int32_t(13 * end));
        EXPECT_EQ(star.column, builder.column(cornerId(cube, assembler, edge.face(0), edge.vertex(end)))) << end;
        EXPECT_NEAR(star.value, -3.0, 1e-12);
    }
}

TEST(CapBuilder, FixedValuesAreSetOverPinnedOnesAndOnlyThoseNotZeroWriteARightHandSide)
{
    NumberedStar star;
    star.assembler.numberCapControlPoints();
    const uint32_t f = star.faces[0];
    const cx::Face& face = star.mesh.face(f);
    uint32_t outer = cx::NO_EDGE; // an edge of the sector face away from the star
    for (uint32_t p = 0; p < face.edgeCount() && outer == cx::NO_EDGE; ++p) {
        const cx::Edge& edge = star.mesh.edge(face.edgeAt(p));
        if (edge.vertex(0) != 0 && edge.vertex(1) != 0)
            outer = face.edgeAt(p);
    }
    ASSERT_NE(outer, cx::NO_EDGE);
    const std::vector<int32_t> edgeRow = star.side(f, face.edgeSide(outer));
    const uint32_t corner = legacyStarVertex(star.shape, 0, 1, 1);
    // Along a border edge both rows are set from the vertex's cubic along them, over what the
    // points held: zeros for a vertex on neither line, not for the edge's own corner.
    struct Case {
        uint32_t vertex;
        bool onTheLines;
    };
    for (const Case& c : {Case{legacyStarVertex(star.shape, 2, 3, 3), false}, Case{corner, true}}) {
        cx::CapBuilder builder = builderOn(star, c.vertex);
        cx::CapBuilder::FixedValues fixed;
        for (const int32_t id : star.assembler.gridOf(f).mIds)
            fixed[uint32_t(id)] = 0.7;
        builder.fixBorderEdge(f, outer, fixed);
        size_t changed = 0, nonzero = 0;
        for (const auto& [id, value] : fixed) {
            changed += value != 0.7 ? 1 : 0;
            nonzero += value != 0.7 && value != 0.0 ? 1 : 0;
        }
        EXPECT_EQ(changed, 2 * edgeRow.size()) << c.vertex; // both ends regular: two rows
        EXPECT_EQ(nonzero > 0, c.onTheLines) << c.vertex;
        for (const int32_t id : edgeRow) {
            if (!c.onTheLines)
                EXPECT_EQ(fixed.at(uint32_t(id)), 0.0) << c.vertex;
        }
    }
    // A pin writes 0 where nothing is and never replaces a value.
    cx::CapBuilder builder = builderOn(star, 0);
    cx::CapBuilder::FixedValues pins;
    builder.pinFarCorner(f, corner, pins);
    ASSERT_EQ(pins.size(), 4u);
    EXPECT_EQ(pins.count(cornerId(star.mesh, star.assembler, f, corner)), 1u);
    for (auto& [id, value] : pins) {
        EXPECT_EQ(value, 0.0);
        value = 0.7;
    }
    builder.pinFarCorner(f, corner, pins);
    for (const auto& [id, value] : pins)
        EXPECT_EQ(value, 0.7);

    // Each fixed value is a row of its own; only a value other than 0 writes a right-hand side.
    cx::CapBuilder probe = builderOn(star, corner);
    cx::CapBuilder::FixedValues values;
    probe.collectFixedValues(values);
    size_t nonzero = 0;
    for (const auto& [id, value] : values)
        nonzero += value != 0.0 ? 1 : 0;
    ASSERT_GT(nonzero, 0u);
    ASSERT_LT(nonzero, values.size());
    cx::CapBuilder system = builderOn(star, corner);
    system.assembleSystem();
    EXPECT_EQ(system.mConstraintRhs.size(), nonzero);
    EXPECT_GE(system.mConstraintRows, int32_t(values.size()));

    // Knot lengths of 0 along the edge's lines make the corner's cubic on its own line 0 / 0:
    // such a value is never fixed, those points stay free; the other line's, without the
    // corner, are 0 all along.
    for (uint32_t e = 0; e < star.mesh.edgeCount(); ++e)
        cxtest::setLegacyInterval(star.mesh, e, 0.0);
    cx::CapBuilder::FixedValues undefined;
    builderOn(star, corner).fixBorderEdge(f, outer, undefined);
    EXPECT_EQ(undefined.size(), edgeRow.size());
    for (const auto& [id, value] : undefined)
        EXPECT_EQ(value, 0.0) << id;
}

TEST(CapBuilder, AStarEndWhoseCornerCellHasNoSizeAddsNoRows)
{
    // Spoke 0 lies between sector 0's face and the last sector's. A face map without knot
    // lines measures its corner cell as 0: the tangent weights would be 0 / 0.
    for (const bool empty : {false, true}) {
        NumberedStar star;
        star.assembler.numberCapControlPoints();
        if (empty) {
            cx::FaceMap& map = star.assembler.mFaceMaps.at(star.faces[0]);
            map.mSKnotLines = cx::KnotSet();
            map.mTKnotLines = cx::KnotSet();
        }
        cx::CapBuilder builder = builderOn(star, 0);
        builder.addStarConditions({spokes(star)[0]});
        EXPECT_EQ(builder.mConstraintRows, empty ? 0 : 13);
        for (const cx::SparseEntry& e : builder.mConstraints)
            EXPECT_TRUE(std::isfinite(e.value));
    }
}

TEST(CapBuilder, AWindowOfOneWholeCellTakesTheNeighboursWeightsAlongItsSide)
{
    // Face (2, 2) of a torus cut at the middle of s, with its default patch: the window along
    // its side 0 that is exactly its second cell reads that cell's weights on the side (run
    // against s) and continues them C1 one cell length across.
    const uint32_t n = 5, g = 2 * n + 2, y = 2 * n + 3;
    cx::Corvex torus = cxtest::buildLegacyTorus(n);
    cx::PatchAssembler assembler(torus, {});
    assembler.mFaceMaps.try_emplace(g, g, torus);
    ASSERT_TRUE(assembler.mFaceMaps.at(g).insertKnot(0, 0.5));
    assembler.assembleFacePatch(g);
    const cx::KnotGrid& grid = *torus.face(g).knotGridHandle();
    ASSERT_EQ(grid.mCellCount, 2);
    uint32_t side0 = cx::NO_EDGE;
    for (uint32_t p = 0; p < torus.face(g).edgeCount(); ++p) {
        if (torus.face(g).edgeSide(torus.face(g).edgeAt(p)) == 0)
            side0 = torus.face(g).edgeAt(p);
    }
    ASSERT_NE(side0, cx::NO_EDGE);
    cx::BezierGrid4::Grid w{};
    grid.patch(1)->coefficientsOf(y, w);
    ASSERT_GT(std::abs(w[3]) + std::abs(w[0]), 0.1);
    const cx::CapBuilder builder(torus, y, assembler);
    const cx::CapBuilder::EdgeValues values = builder.neighbourEdgeValues(g, side0, 0.0, 0.5, 1.0);
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(values[size_t(j)][1], w[size_t(3 - j)], 1e-15) << j;
        EXPECT_NEAR(values[size_t(j)][0], 2 * w[size_t(3 - j)] - w[size_t(7 - j)], 1e-15) << j;
    }
}

TEST(CapBuilder, ReferenceRowsMatchFirstDifferencesTwentyFourPerCell)
{
    NumberedStar star;
    star.assembler.numberCapControlPoints();
    cx::CapBuilder builder = builderOn(star, 0);
    builder.addReferenceTerms(1.0);
    EXPECT_EQ(builder.mObjectiveRows, 0); // no grids yet: nothing to keep
    for (const uint32_t f : star.faces)
        star.assembler.assembleFacePatch(f);
    builder.addReferenceTerms(0.0);
    EXPECT_EQ(builder.mObjectiveRows, 0);
    builder.addReferenceTerms(2.0);
    EXPECT_EQ(builder.mObjectiveRows, 5 * 9 * 24);
    EXPECT_EQ(builder.mObjectiveRhs.size(), size_t(builder.mObjectiveRows)); // zeros written too
    EXPECT_TRUE(rowsSumToZero(builder.mObjective));
    EXPECT_EQ(builder.mObjective[0].value, 2.0);
    EXPECT_EQ(builder.mObjective[1].value, -2.0);
}

// A solver that fails, or answers zeros of the right length.
bool failingSolve(const std::vector<cx::SparseEntry>&, const std::vector<cx::SparseEntry>&,
                  const std::vector<cx::SparseEntry>&, const std::vector<cx::SparseEntry>&, int32_t,
                  std::vector<std::vector<double>>&, bool)
{
    return false;
}

bool zeroSolve(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>&,
               const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>&, int32_t count,
               std::vector<std::vector<double>>& xs, bool)
{
    int32_t columns = 0;
    for (const auto* triplets : {&C, &A}) {
        for (const cx::SparseEntry& e : *triplets)
            columns = std::max(columns, e.column + 1);
    }
    xs.assign(size_t(count), std::vector<double>(size_t(columns), 0.0));
    return true;
}

// A solver that answers one value fewer than there are columns.
bool shortSolve(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b, int32_t count,
                std::vector<std::vector<double>>& xs, bool keep)
{
    zeroSolve(C, d, A, b, count, xs, keep);
    for (std::vector<double>& x : xs)
        x.pop_back();
    return true;
}

TEST(CapBuilder, AFailedSolveAppendsNothingAndAFullCellIsRefused)
{
    NumberedStar star;
    star.assembler.numberCapControlPoints();
    for (const uint32_t f : star.faces)
        star.assembler.mFaceMaps.at(f).allocateCells(1);
    const cx4::LeastSquaresSolveManyFn previous = cx4::installLeastSquaresSolveMany(&failingSolve);
    for (const cx4::LeastSquaresSolveManyFn solve : {&failingSolve, &shortSolve}) {
        cx4::installLeastSquaresSolveMany(solve);
        cxtest::ConsoleCapture capture;
        cx::CapBuilder builder = builderOn(star, 0);
        builder.build();
        EXPECT_EQ(capture.text(), "Cap of vertex 0 not built: its least-squares solve failed\n");
        EXPECT_EQ(star.assembler.faceMapOf(star.faces[0]).cellAt(0).count, 0);
        EXPECT_TRUE(builder.mColumns.empty());
    }
    cx4::installLeastSquaresSolveMany(&zeroSolve);
    cx::CapBuilder first = builderOn(star, 0);
    first.build();
    EXPECT_EQ(star.assembler.faceMapOf(star.faces[0]).cellAt(0).count, 1);
    cx::CapBuilder second = builderOn(star, 1);
    try {
        second.build();
        ADD_FAILURE() << "no refusal";
    } catch (const cxex& e) {
        EXPECT_NE(e.getFullMessage().find("Face 0 has no room left in its cells for the cap of vertex 1"),
                  std::string::npos)
            << e.getFullMessage();
    }
    // With room for two, a second cap of one vertex goes in beside its first.
    for (const uint32_t f : star.faces) {
        cx::FaceMap& map = star.assembler.mFaceMaps.at(f);
        map.mCells = cx::safe_ptr<cx::FaceMap::Cells>();
        map.allocateCells(2);
    }
    for (int k = 0; k < 2; ++k)
        builderOn(star, 0).build();
    EXPECT_EQ(star.assembler.faceMapOf(star.faces[0]).cellAt(0).count, 2);
    cx4::installLeastSquaresSolveMany(previous);
}

} // namespace

namespace {

// Every cell of a face's grid is finite and its terms sum to one at each of its 16 points.
void expectCellsSumToOne(const cx::KnotGrid& grid, const std::string& what)
{
    for (uint32_t n = 0; n < uint32_t(grid.mCellCount); ++n) {
        double sums[16] = {};
        for (const cx::CellTerm& term : *grid.patch(n)) {
            for (size_t q = 0; q < 16; ++q) {
                ASSERT_TRUE(std::isfinite(term.grid[q])) << what << " cell " << n;
                sums[q] += term.grid[q];
            }
        }
        for (const double sum : sums)
            ASSERT_NEAR(sum, 1.0, 1e-12) << what << " cell " << n;
    }
}

// Every vertex's weight at (s, t) of face f's own parameters, from its knot grid's cell.
std::map<uint32_t, double> weightsOn(const cx::Corvex& mesh, uint32_t f, double s, double t)
{
    const cx::KnotGrid& grid = *mesh.face(f).knotGridHandle();
    const uint32_t n = grid.cellAt(s, t);
    const cx::ParamBox box = grid.cell(n);
    std::vector<cx::VertexWeight> weights;
    grid.patch(n)->weightsAt((s - box.s0) / (box.s1 - box.s0), (t - box.t0) / (box.t1 - box.t0), weights);
    std::map<uint32_t, double> out;
    for (const cx::VertexWeight& w : weights)
        out[w.vertex] += w.weight;
    return out;
}

// Each vertex's first Bezier difference out of the star along face f's edge to `end`, over the
// cell's length that way.
std::map<uint32_t, double> tangentAtStar(const cx::Corvex& mesh, uint32_t f, uint32_t end)
{
    const cx::Face::Parameter p0 = mesh.face(f).vertexParameter(0, mesh);
    const cx::Face::Parameter p1 = mesh.face(f).vertexParameter(end, mesh);
    const cx::ParamBox range = mesh.face(f).parameterRange(mesh);
    const cx::KnotGrid& grid = *mesh.face(f).knotGridHandle();
    const double inS = (range.s0 + range.s1) / 2 - p0.u, inT = (range.t0 + range.t1) / 2 - p0.v;
    const cx::ParamBox box = grid.cell(grid.cellAt(p0.u + 0.01 * inS, p0.v + 0.01 * inT));
    const int i0 = p0.u == box.s0 ? 0 : 3, j0 = p0.v == box.t0 ? 0 : 3;
    const bool alongS = p1.u != p0.u;
    const int i1 = alongS ? (i0 == 0 ? 1 : 2) : i0, j1 = alongS ? j0 : (j0 == 0 ? 1 : 2);
    const double h = alongS ? box.s1 - box.s0 : box.t1 - box.t0;
    std::map<uint32_t, double> out;
    for (const cx::CellTerm& term : *grid.patch(grid.cellAt(p0.u + 0.01 * inS, p0.v + 0.01 * inT)))
        out[term.vertex] = (term.grid[size_t(4 * j1 + i1)] - term.grid[size_t(4 * j0 + i0)]) / h;
    return out;
}

// Type 1 over a star with a border ring, caps built; prints nothing of its own. With widths,
// the edges from ring u to ring u + 1 of every sector (and those parallel to them) take
// widths[u].
cx::Corvex extractedStar(const LegacyStarShape& shape, const std::vector<double>& widths = {})
{
    cx::Corvex mesh = cxtest::buildLegacyStar(shape);
    for (uint32_t k = 0; k < shape.valence && !widths.empty(); ++k) {
        for (uint32_t u = 0; u < shape.size; ++u) {
            for (uint32_t v = 0; v <= shape.size; ++v) {
                for (const auto& [a, b] : {std::pair{legacyStarVertex(shape, k, u, v), legacyStarVertex(shape, k, u + 1, v)},
                                           std::pair{legacyStarVertex(shape, k, v, u), legacyStarVertex(shape, k, v, u + 1)}})
                    cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, a, b), widths[u]);
            }
        }
    }
    EXPECT_TRUE(mesh.buildVirtualBorder(1.0));
    cxtest::ConsoleCapture quiet;
    cx::SupportExtractor(mesh).runAll();
    return mesh;
}

// Each vertex's weight on face f's edge e at fraction x from e's first vertex.
std::map<uint32_t, double> pointOnEdge(const cx::Corvex& mesh, uint32_t f, uint32_t e, double x)
{
    const auto a0 = mesh.face(f).vertexParameter(mesh.edge(e).vertex(0), mesh);
    const auto a1 = mesh.face(f).vertexParameter(mesh.edge(e).vertex(1), mesh);
    return weightsOn(mesh, f, a0.u + x * (a1.u - a0.u), a0.v + x * (a1.v - a0.v));
}

// Each vertex's derivative into face f across its edge e at fraction x from e's first vertex,
// over f's own parameters (second-order one-sided differences).
std::map<uint32_t, double> derivativeInto(const cx::Corvex& mesh, uint32_t f, uint32_t e, double x)
{
    const cx::Edge& edge = mesh.edge(e);
    const auto a0 = mesh.face(f).vertexParameter(edge.vertex(0), mesh);
    const auto a1 = mesh.face(f).vertexParameter(edge.vertex(1), mesh);
    const cx::ParamBox range = mesh.face(f).parameterRange(mesh);
    const double s = a0.u + x * (a1.u - a0.u), t = a0.v + x * (a1.v - a0.v);
    const bool alongS = a0.v == a1.v;
    const double into = alongS ? ((range.t0 + range.t1) / 2 > t ? 1 : -1) : ((range.s0 + range.s1) / 2 > s ? 1 : -1);
    constexpr double h = 1e-4;
    const auto at = [&](double step) {
        return alongS ? weightsOn(mesh, f, s, t + into * step) : weightsOn(mesh, f, s + into * step, t);
    };
    std::map<uint32_t, double> out;
    for (const auto& [step, factor] : {std::pair{0.0, -3.0}, std::pair{h, 4.0}, std::pair{2 * h, -1.0}}) {
        for (const auto& [v, w] : at(step))
            out[v] += factor * w / (2 * h);
    }
    return out;
}

TEST(CapPass, EndToEndTheCapsSumToOneAndEachVertexMeetsItselfAcrossEverySide)
{
    constexpr uint32_t rings = 4;
    struct Case {
        uint32_t valence;
        std::vector<double> widths;
    };
    for (const Case& c : {Case{3, {}}, Case{5, {}}, Case{6, {}}, Case{5, {1.0, 1.5, 0.75, 1.25}}}) {
        const uint32_t valence = c.valence;
        cx::CapCache::resetForTesting();
        const cx::Corvex mesh = extractedStar({valence, rings}, c.widths);
        ASSERT_EQ(cx::CapCache::entries().size(), 1u) << valence; // fitted, not coupled
        for (uint32_t k = 0; k < valence; ++k) {
            const uint32_t f = k * rings * rings;
            const cx::KnotGrid& grid = *mesh.face(f).knotGridHandle();
            ASSERT_EQ(grid.mCellCount, 9);
            ASSERT_NO_FATAL_FAILURE(expectCellsSumToOne(grid, "valence " + std::to_string(valence) + " face " + std::to_string(f)));
            // G1 at the star: the spokes' tangents either side of spoke k sum to 2 cos(2 pi / n)
            // times its own, for every vertex, so on any control points.
            const LegacyStarShape shape{valence, rings};
            const auto tangent = [&](uint32_t j) {
                return tangentAtStar(mesh, (j % valence) * rings * rings, legacyStarVertex(shape, j, 1, 0));
            };
            std::map<uint32_t, double> row = tangent(k + valence - 1);
            for (const auto& [v, w] : tangent(k + 1))
                row[v] += w;
            for (const auto& [v, w] : tangent(k))
                row[v] -= 2 * std::cos(2 * M_PI / valence) * w;
            for (const auto& [v, w] : row)
                EXPECT_NEAR(w, 0.0, 1e-9) << "valence " << valence << " spoke " << k << " vertex " << v;
            // Each vertex's weight agrees across every side: spokes to the next cap, outer
            // edges to the extracted faces.
            for (uint32_t p = 0; p < 4; ++p) {
                const cx::Edge& edge = mesh.edge(mesh.face(f).edgeAt(p));
                const uint32_t g = edge.otherFace(f);
                const auto a0 = mesh.face(f).vertexParameter(edge.vertex(0), mesh);
                const auto a1 = mesh.face(f).vertexParameter(edge.vertex(1), mesh);
                const auto b0 = mesh.face(g).vertexParameter(edge.vertex(0), mesh);
                const auto b1 = mesh.face(g).vertexParameter(edge.vertex(1), mesh);
                for (const double x : {0.1, 0.5, 0.8}) {
                    std::map<uint32_t, double> here = weightsOn(mesh, f, a0.u + x * (a1.u - a0.u), a0.v + x * (a1.v - a0.v));
                    for (const auto& [v, w] : weightsOn(mesh, g, b0.u + x * (b1.u - b0.u), b0.v + x * (b1.v - b0.v)))
                        here[v] -= w;
                    for (const auto& [v, w] : here)
                        EXPECT_NEAR(w, 0.0, 1e-9) << "face " << f << " side " << p << " vertex " << v;
                }
                // C1 across: along the whole of an outer edge (the face beyond is extracted,
                // no zero steps), and at the spoke's middle knot (the knot a quarter from the
                // star is the star rows' own: G1 there).
                const bool spoke = edge.vertex(0) == 0 || edge.vertex(1) == 0;
                const std::vector<double> xs = spoke ? std::vector<double>{0.5} : std::vector<double>{0.1, 0.5, 0.8};
                for (const double x : xs) {
                    std::map<uint32_t, double> across = derivativeInto(mesh, f, mesh.face(f).edgeAt(p), x);
                    for (const auto& [v, w] : derivativeInto(mesh, g, mesh.face(f).edgeAt(p), x))
                        across[v] += w;
                    for (const auto& [v, w] : across)
                        EXPECT_NEAR(w, 0.0, 1e-6) << "C1: face " << f << " side " << p << " at " << x << " vertex " << v;
                }
            }
        }
    }

}

// Every cap of the extracted mesh (a face of at least 9 cells) is finite and sums to one on
// every cell; across each edge to an extracted face of positive size each vertex's weight
// and derivative agree. Counts the caps and those edges.
void expectCapsSumToOneAndMeetTheirNeighbours(const cx::Corvex& mesh, uint32_t& capFaces, uint32_t& reachEdges)
{
    capFaces = reachEdges = 0;
    for (uint32_t f = 0; f < mesh.faceCount(); ++f) {
        const cx::safe_ptr<cx::KnotGrid>& handle = mesh.face(f).knotGridHandle();
        if (handle.isNull() || handle->mCellCount < 9)
            continue; // the caps are cut at their middles and a quarter from their stars
        ++capFaces;
        ASSERT_NO_FATAL_FAILURE(expectCellsSumToOne(*handle, "face " + std::to_string(f)));
        for (uint32_t p = 0; p < 4; ++p) {
            const uint32_t e = mesh.face(f).edgeAt(p);
            const uint32_t g = mesh.edge(e).otherFace(f);
            const cx::safe_ptr<cx::KnotGrid>& beyond = mesh.face(g).knotGridHandle();
            const cx::ParamBox range = mesh.face(g).parameterRange(mesh);
            if (mesh.face(g).isVirtual() || beyond.isNull() || beyond->mCellCount >= 9 || range.s1 - range.s0 < 1e-10 ||
                range.t1 - range.t0 < 1e-10)
                continue;
            ++reachEdges;
            for (const double x : {0.1, 0.5, 0.8}) {
                std::map<uint32_t, double> across = derivativeInto(mesh, f, e, x), gap = pointOnEdge(mesh, f, e, x);
                for (const auto& [v, w] : derivativeInto(mesh, g, e, x))
                    across[v] += w;
                for (const auto& [v, w] : pointOnEdge(mesh, g, e, x))
                    gap[v] -= w;
                for (const auto& [v, w] : gap)
                    EXPECT_NEAR(w, 0.0, 1e-9) << "C0: face " << f << " edge " << e << " at " << x << " vertex " << v;
                for (const auto& [v, w] : across)
                    EXPECT_NEAR(w, 0.0, 1e-6) << "C1: face " << f << " edge " << e << " at " << x << " vertex " << v;
            }
        }
    }
}

// A spoke may carry another interval than its neighbours when the strip of faces along it
// carries it too (every face a knot rectangle): type 1 lays it without refusal, and every face,
// caps included, sums to one and meets its neighbours.
TEST(CapPass, ASpokeOfAnotherLengthAlongItsWholeStripSumsToOne)
{
    for (const uint32_t valence : {3u, 5u, 6u}) {
        for (const double length : {0.5, 3.0}) {
            SCOPED_TRACE("valence " + std::to_string(valence) + ", spoke 0's strip " + std::to_string(length));
            const LegacyStarShape shape{valence, 4};
            cx::CapCache::resetForTesting();
            cx::Corvex mesh = cxtest::buildLegacyStar(shape);
            for (uint32_t v = 0; v <= shape.size; ++v) {
                cxtest::setLegacyInterval(
                    mesh, cxtest::legacyEdgeBetween(mesh, legacyStarVertex(shape, 0, 0, v), legacyStarVertex(shape, 0, 1, v)),
                    length);
                cxtest::setLegacyInterval(mesh,
                                          cxtest::legacyEdgeBetween(mesh, legacyStarVertex(shape, valence - 1, v, 0),
                                                                    legacyStarVertex(shape, valence - 1, v, 1)),
                                          length);
            }
            ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
            {
                cxtest::ConsoleCapture quiet;
                ASSERT_NO_THROW(cx::SupportExtractor(mesh).runAll());
            }
            for (uint32_t f = 0; f < mesh.faceCount(); ++f) {
                if (mesh.isFaceValid(f) && !mesh.face(f).isVirtual())
                    ASSERT_NO_FATAL_FAILURE(expectCellsSumToOne(*mesh.face(f).knotGridHandle(), "face " + std::to_string(f)));
            }
            for (uint32_t e = 0; e < mesh.edgeCount(); ++e) {
                const cx::Edge& edge = mesh.edge(e);
                if (mesh.isEdgeValid(e) && !edge.isVirtual() && mesh.isFaceValid(edge.face(0)) &&
                    mesh.isFaceValid(edge.face(1)) && !mesh.face(edge.face(0)).isVirtual() &&
                    !mesh.face(edge.face(1)).isVirtual())
                    EXPECT_LE(cxtest::legacyEdgeGap(mesh, e, {0.0, 0.3, 0.5, 0.8, 1.0}), 1e-9) << "edge " << e;
            }
        }
    }
}

TEST(CapPass, TheJointFitOfStarsOnEachOthersSpokesSumsToOne)
{
    // A turned edge: four stars on each other's spokes, none cached, all fitted together.
    cx::CapCache::resetForTesting();
    cx::Corvex mesh;
    cx::OldTextReport report;
    std::istringstream text(cxtest::legacyTurnedGridText(6, {{2, 2}}));
    ASSERT_TRUE(mesh.readText(text, report));
    cxtest::ConsoleCapture capture;
    cx::SupportExtractor(mesh).runAll();
    size_t cannot = 0;
    for (size_t at = capture.text().find("Can't Cache!"); at != std::string::npos; at = capture.text().find("Can't Cache!", at + 1))
        ++cannot;
    EXPECT_EQ(cannot, 4u);
    EXPECT_TRUE(cx::CapCache::entries().empty());
    uint32_t capFaces = 0, reachEdges = 0;
    expectCapsSumToOneAndMeetTheirNeighbours(mesh, capFaces, reachEdges);
    EXPECT_EQ(capFaces, 10u); // the one-rings of the four stars
    EXPECT_GT(reachEdges, 0u);
}

// A trace line naming a turned grid case: its size, turns, widths and heights.
std::string turnedGridName(uint32_t n, const std::vector<std::array<uint32_t, 2>>& turns,
                           const std::vector<double>& widths, const std::vector<double>& heights)
{
    std::string name = std::to_string(n) + " x " + std::to_string(n) + " turned at";
    for (const auto& [i, j] : turns)
        name += " {" + std::to_string(i) + ", " + std::to_string(j) + "}";
    for (const double w : widths)
        name += " w" + std::to_string(w);
    for (const double h : heights)
        name += " h" + std::to_string(h);
    return name;
}

// Extracts an n x n old-text grid with the given turns under type 1 and expects every face,
// caps included, to sum to one and to meet each real neighbour without a gap; returns how many
// faces were fitted as caps.
uint32_t extractTurnedGridSummingToOne(uint32_t n, std::vector<std::array<uint32_t, 2>> turns,
                                       const std::vector<double>& widths = {}, const std::vector<double>& heights = {})
{
    cx::CapCache::resetForTesting();
    cx::Corvex mesh;
    cx::OldTextReport report;
    std::istringstream text(cxtest::legacyTurnedGridText(n, turns, widths, heights));
    EXPECT_TRUE(mesh.readText(text, report));
    std::vector<double> stored(mesh.edgeCount());
    for (uint32_t e = 0; e < mesh.edgeCount(); ++e)
        stored[e] = mesh.edgeInterval(e);
    const size_t intervals = mesh.mKnotIntervals.size();
    cxtest::ConsoleCapture quiet;
    cx::SupportExtractor(mesh).runAll();
    // The intervals stay as read, the virtual ring's included.
    EXPECT_EQ(mesh.mKnotIntervals.size(), intervals);
    for (uint32_t e = 0; e < mesh.edgeCount(); ++e)
        EXPECT_EQ(mesh.edgeInterval(e), stored[e]) << "edge " << e;
    uint32_t capFaces = 0;
    for (uint32_t f = 0; f < n * n; ++f) {
        const cx::safe_ptr<cx::KnotGrid>& handle = mesh.face(f).knotGridHandle();
        EXPECT_FALSE(handle.isNull()) << f;
        if (handle.isNull())
            continue;
        capFaces += handle->mCellCount >= 9 ? 1 : 0;
        expectCellsSumToOne(*handle, "face " + std::to_string(f));
    }
    for (uint32_t e = 0; e < mesh.edgeCount(); ++e) {
        const cx::Edge& edge = mesh.edge(e);
        if (!mesh.isEdgeValid(e) || !mesh.isFaceValid(edge.face(0)) || !mesh.isFaceValid(edge.face(1)) ||
            mesh.face(edge.face(0)).isVirtual() || mesh.face(edge.face(1)).isVirtual() ||
            mesh.face(edge.face(0)).knotGridHandle().isNull() || mesh.face(edge.face(1)).knotGridHandle().isNull())
            continue;
        // A face of zero width has no cells to meet.
        if (mesh.face(edge.face(0)).knotGridHandle()->mCellCount == 0 ||
            mesh.face(edge.face(1)).knotGridHandle()->mCellCount == 0)
            continue;
        EXPECT_LE(cxtest::legacyEdgeGap(mesh, e, {0.0, 0.3, 0.5, 0.8, 1.0}), 1e-9)
            << "edge " << e << " between faces " << edge.face(0) << " and " << edge.face(1);
    }
    return capFaces;
}

// A turned grid with its row and column lengths, and the cap faces its type 1 extraction fits.
struct TurnedGridCase {
    uint32_t n;
    std::vector<std::array<uint32_t, 2>> turns;
    uint32_t caps;
    std::vector<double> widths, heights;
};

void expectTurnedGridsSumToOne(std::initializer_list<TurnedGridCase> cases)
{
    for (const TurnedGridCase& c : cases) {
        SCOPED_TRACE(turnedGridName(c.n, c.turns, c.widths, c.heights));
        EXPECT_EQ(extractTurnedGridSummingToOne(c.n, c.turns, c.widths, c.heights), c.caps);
    }
}

// Stars one face from the border, on each other's spokes: the faces between their one-rings
// and the border take the virtual ring's functions through the pieces near a star too, so
// every face, caps included, sums to one (a vertex whose near-star pieces lacked the ring's
// share missed by 0.27 at the border).
TEST(CapPass, StarsOneFaceFromTheBorderSumToOneOnEveryFace)
{
    EXPECT_EQ(extractTurnedGridSummingToOne(5, {{1, 1}}), 10u);
}

// A turn beside the border leaves border vertex (4, 2) with three real faces, all caps, and a
// face of the virtual ring in its fourth quadrant, whose far corner is the ring vertex of both
// (4, 1) and (4, 3). The ring continues the surface there: no concave corner of the caps
// (points pinned to 0 pulled every cap of the group to a sum of 0 at that vertex), and (4, 1)'s
// own function reaches corner face 15 across the ring face while the shared ring vertex's is
// laid there once (the corner face missed by 1/36 and the caps fixed across from it by 0.042).
TEST(CapPass, ARingFaceInABorderVertexsFourthQuadrantIsNoConcaveCorner)
{
    EXPECT_EQ(extractTurnedGridSummingToOne(4, {{2, 1}}), 8u);
}

// A turn in the border row whose face holds the mesh's corner (the bottom row's right corner,
// the top row's left one): the vertex beside the corner on the side border is a concave corner
// of the ring, and the next one along reaches the corner face across the ring face between
// them, through its pieces near the star. Its piece centred at the corner lies diagonally across
// that ring face, where the corner's neighbour on one axis is a ring vertex: it was left out
// (1/64), and the corner face missed by 1/144 in its corner cell. The far corner of the ring
// face at the turn is the ring vertex of both its border neighbours, whose reflections differ:
// each laid its own, and the corner face met the face beside it with a gap of 0.028.
TEST(CapPass, TurnsInTheBorderRowNextToACornerSumToOneOnEveryFace)
{
    struct Case {
        uint32_t n;
        std::array<uint32_t, 2> turn;
        uint32_t caps;
    };
    for (const Case& c : {Case{4, {2, 0}, 3}, Case{5, {3, 0}, 3}, Case{4, {0, 3}, 3}}) {
        SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.n) + " turned at {" + std::to_string(c.turn[0]) + ", " +
                     std::to_string(c.turn[1]) + "}");
        EXPECT_EQ(extractTurnedGridSummingToOne(c.n, {c.turn}), c.caps);
    }
}

// Unequal intervals beside a concave corner of the virtual ring: the ring face filling the corner
// lies across from the real border edges there, but the reader gives its out-edges the ring's
// width, so it was no knot rectangle (and the ring faces along the border beyond it no longer
// met it). Faces and caps near the star missed by 0.047 (the row above the corner 2 high, and
// its half-turned mirror) and 0.285 (a wider column in the bottom row, and its mirror); a ring
// arm of several faces down to the mesh's corner is read the same way. Where that makes the
// ring wider than 1, the pieces near a star go on past it by one unit, as the knot vectors do
// (they went on by the ring's width: 0.011 with the upper row 2 high). A ring vertex shared by
// two border vertices (a border vertex with four real edges) lies on a ring line that goes on
// straight past it beside the next row: an edge ending there reaches on by that row's height,
// not by one unit (a turn one row in from the bottom with the bottom row 2 high, and one at the
// left border with the row above it 2 high: the border vertex's share of its edge to the ring was
// too small in its pieces near a star, and the faces beside the shared ring vertex missed by 1/72).
// Its two border vertices lay that ring vertex as one point, the mean of their reflections (the
// face both reach met its neighbour with a gap of 0.028 or 0.014 in the first four rows).
TEST(CapPass, RingFacesAtConcaveCornersAreKnotRectangles)
{
    struct Case {
        uint32_t n;
        std::array<uint32_t, 2> turn;
        std::vector<double> widths, heights;
        uint32_t caps;
    };
    const Case cases[] = {
        {4, {2, 0}, {1, 1, 1, 1}, {1, 2, 1, 1}, 3},     {4, {0, 3}, {1, 1, 1, 1}, {1, 1, 2, 1}, 3},
        {4, {2, 0}, {1, 2, 1, 1}, {1, 1, 1, 1}, 3},     {4, {0, 3}, {1, 1, 2, 1}, {1, 1, 1, 1}, 3},
        {5, {3, 1}, {1, 1, 1, 1, 1}, {1, 1, 2, 1, 1}, 8}, {5, {3, 2}, {1, 1, 1, 1, 1}, {1, 1, 1, 2, 1}, 8},
        {4, {2, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}, 8},     {5, {0, 2}, {1, 1, 1, 1, 1}, {1, 1, 1, 2, 1}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.n) + " turned at {" + std::to_string(c.turn[0]) +
                     ", " + std::to_string(c.turn[1]) + "}");
        EXPECT_EQ(extractTurnedGridSummingToOne(c.n, {c.turn}, c.widths, c.heights), c.caps);
    }
}

// Pairs of turns at the border, every interval 1. Two turns stacked diagonally with the lower
// one in a border row leave a border vertex with three real faces and no star next to it: the
// ring vertex its two border neighbours share was laid by both on the face diagonal to the ring
// face across it, which both reach without the ring (that face summed to 1 + 1/36); elsewhere
// each laid it as its own reflection, and the two differ (that face met its neighbours across
// the corner's edges with a gap of 0.014, also with a row 2 high). Two turns in the column
// beside a side border make border stars (two border vertices with three real faces side by
// side get a ring edge each): the pieces centred on the ring faces at such a star were left
// out, and no one laid the star's own ring vertex (the faces two away from the star along the
// border missed by 1/12, the caps between by 0.125).
TEST(CapPass, PairsOfTurnsAtTheBorderSumToOneOnEveryFace)
{
    struct Case {
        uint32_t n;
        std::vector<std::array<uint32_t, 2>> turns;
        uint32_t caps;
        std::vector<double> heights = {}; // row heights, all 1 when empty
        std::vector<double> widths = {};  // column widths, all 1 when empty
    };
    // Then a 2-high row above the upper of two border stars (or the row above that), whose ring
    // faces' pieces read the knot line past a ring vertex by one unit outwards and by the ring
    // edge along the border (they read nothing, 0.011 and 0.016 over the faces beyond). The last
    // rows have a row or column of zero length at the border, or between two turns: the caps'
    // walks step over its faces and find no face beyond, and the edge to such a face was fixed
    // as a border edge to the cubic of the one row beside it, though the functions of the rows
    // on both sides of the strip reach that line (caps missed by 0.5 and 0.21).
    const Case cases[] = {
        {5, {{1, 0}, {2, 1}}, 6},
        {5, {{2, 0}, {3, 1}}, 3},
        {5, {{1, 3}, {2, 4}}, 6},
        {4, {{0, 2}, {1, 3}}, 3},
        {5, {{0, 3}, {1, 4}}, 3},
        {4, {{1, 0}, {2, 1}}, 3},
        {5, {{1, 0}, {2, 1}}, 6, {1, 1, 1, 2, 1}},
        // Turns at both ends of a side border: the shared ring vertex of one, laid as both its
        // border vertices' mean, reaches the border face beside the other's caps with points
        // from beyond their corners, which the caps left out (0.014, a gap of 0.08).
        {5, {{0, 0}, {0, 4}}, 9},
        {5, {{3, 0}, {3, 4}}, 9},
        {5, {{3, 0}, {3, 1}}, 8},
        {5, {{3, 0}, {3, 2}}, 10},
        {5, {{0, 2}, {0, 3}}, 11},
        {4, {{2, 0}, {2, 1}}, 8},
        {4, {{2, 0}, {2, 1}}, 8, {1, 1, 2, 1}},
        {5, {{3, 0}, {3, 2}}, 10, {1, 1, 1, 2, 1}},
        {5, {{0, 2}, {0, 3}}, 11, {1, 2, 1, 1, 1}},
        {5, {{0, 3}, {0, 4}}, 8, {1, 1, 2, 1, 1}},
        {4, {{2, 0}, {2, 1}}, 8, {1, 1, 1, 2}},
        {5, {{3, 0}, {3, 2}}, 10, {1, 1, 1, 1, 2}},
        {5, {{0, 2}, {0, 3}}, 11, {2, 1, 1, 1, 1}},
        {5, {{0, 3}, {0, 4}}, 8, {1, 2, 1, 1, 1}},
        {4, {{0, 0}, {0, 1}}, 9, {1, 1, 1, 1}, {1, 1, 1, 0}},
        {4, {{0, 1}, {2, 1}}, 8, {0, 1, 1, 1}},
        {5, {{3, 1}, {0, 3}}, 13, {1, 1, 1, 1, 0}},
        {5, {{0, 2}, {0, 4}}, 8, {1, 1, 1, 0, 1}},
        // Two turns in the column beside a side border, four rows apart, whose corner ring faces
        // pass different intervals along the ring between them: the runs met in a ring quad that
        // was no rectangle, and the flood laid the face beside it one unit off (0.047, caps
        // 0.065). The run that reflects the border now takes the whole stretch; three rows
        // apart, the one ring quad between the corners keeps both intervals, and two corners
        // beside a convex one (two turns side by side in the top row) keep theirs.
        {6, {{4, 0}, {4, 4}}, 11, {2, 1, 1, 1, 2, 1}, {1, 1, 1, 1, 2, 2}},
        {6, {{4, 0}, {4, 4}}, 11, {2, 1, 1, 1, 2, 3}, {1, 1, 1, 1, 2, 2}},
        {6, {{0, 1}, {0, 5}}, 11, {1, 2, 1, 1, 1, 2}, {2, 2, 1, 1, 1, 1}},
        {6, {{4, 0}, {4, 3}}, 11, {1, 0.5, 3, 1, 0.5, 1}, {2, 3, 1, 3, 1, 1}},
        {6, {{0, 2}, {0, 5}}, 11, {3, 0.5, 3, 0.5, 0.5, 3}, {3, 3, 0.5, 1, 2, 0.5}},
        {5, {{0, 4}, {2, 4}}, 7, {0.5, 1, 2, 0.5, 1}, {1, 1, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(turnedGridName(c.n, c.turns, c.widths, c.heights));
        const std::vector<double> widths =
            c.widths.empty() ? std::vector<double>(c.heights.empty() ? 0 : c.n, 1.0) : c.widths;
        EXPECT_EQ(extractTurnedGridSummingToOne(c.n, c.turns, widths, c.heights), c.caps);
    }
}

// Three or more zero-length rows (or columns) side by side put a vertex between them whose
// knots on one side are all 0: its box's rim runs through the vertex, so the far edge of a face
// of zero height beside it lay on the rim and the flood never crossed into the row beyond,
// which the vertex's function covers (those rows missed by 1, with or without turns). Four knot
// lines meeting part the surface: a star beside the strip takes no cap face beyond it (the caps
// joined both sides at the strip's end as one point, 1 or 2 away from the faces there, and two
// stars on either side of the strip split one face's edge into different numbers of cells; the
// last row's caps, beside three zero rows between two turns, also once missed their sum by 0.11).
TEST(ZeroLengthRows, ThreeOrMoreSideBySideSumToOneOnEveryFace)
{
    expectTurnedGridsSumToOne({
        {5, {}, 0, {1, 1, 1, 1, 1}, {1, 0, 0, 0, 1}},
        {5, {}, 0, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 1}},
        {5, {}, 0, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 1}},
        {6, {}, 0, {1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 1}},
        {5, {{0, 4}}, 1, {1, 1, 1, 1, 1}, {1, 0, 0, 0, 1}},
        {5, {{3, 0}}, 1, {1, 1, 1, 1, 1}, {1, 0, 0, 0, 1}},
        {5, {{0, 3}, {2, 4}}, 8, {2, 2, 2, 2, 1}, {0, 0, 0, 2, 2}},
        {6, {{0, 5}}, 1, {1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 1}},
        {6, {{0, 0}, {0, 5}}, 4, {1, 1, 0, 1, 0, 3}, {1, 0, 0, 0, 0, 1}},
        {6, {{2, 1}, {3, 5}}, 7, {0.5, 2, 2, 2, 2, 2}, {0, 2, 0, 0, 0, 2}},
    });
}

// A star joined by a zero-length edge to a star of another valence, or to a second valence-5
// star, walks the other's ring as its own: it set two faces side by side that do not meet and
// paired their edges, so a cap face's side and two corners far apart became one (the star rows
// of (1, 1) landed on a regular corner beside a plain face fixed along that side, and the caps
// met the face only in the least-squares sense, 4e-6 off; two valence-5 stars split one face's
// two sides into different numbers of cells and were refused).
TEST(ZeroLengthRows, StarsJoinedByAZeroLengthEdgeMeetTheirNeighbours)
{
    expectTurnedGridsSumToOne({
        {4, {{1, 1}, {2, 3}}, 10, {1, 1, 1, 1}, {1, 1, 0, 1}},
        {5, {{1, 1}, {2, 3}}, 14, {1, 2, 2, 2, 0.5}, {0.5, 2, 0, 2, 1}},
        {5, {{1, 2}, {2, 4}}, 10, {1, 1, 1, 1, 1}, {1, 1, 1, 0, 1}},
        {6, {{3, 2}, {4, 5}}, 10, {0, 2, 1, 1, 1, 1}, {2, 2, 1, 0, 0, 1}},
        {5, {{0, 0}, {3, 1}}, 10, {1, 1, 0, 1, 1}, {1, 1, 1, 1, 1}},
    });
}


// The weights' largest difference a - scale b over every vertex.
double largestDifference(const std::map<uint32_t, double>& a, const std::map<uint32_t, double>& b, double scale = 1.0)
{
    std::map<uint32_t, double> d = a;
    for (const auto& [v, w] : b)
        d[v] -= scale * w;
    double worst = 0;
    for (const auto& [v, w] : d)
        worst = std::max(worst, std::abs(w));
    return worst;
}

// The dimension of the span of weight vectors, entries below tolerance counted as 0.
size_t spanDimension(const std::vector<std::map<uint32_t, double>>& vectors, double tolerance)
{
    std::vector<std::map<uint32_t, double>> basis;
    for (std::map<uint32_t, double> r : vectors) {
        for (const std::map<uint32_t, double>& b : basis) {
            double dot = 0, norm = 0;
            for (const auto& [v, w] : b) {
                norm += w * w;
                if (const auto it = r.find(v); it != r.end())
                    dot += w * it->second;
            }
            for (const auto& [v, w] : b)
                r[v] -= dot / norm * w;
        }
        if (largestDifference(r, {}) > tolerance)
            basis.push_back(r);
    }
    return basis.size();
}

// The points where two stars joined by a zero-length edge meet: the pair of vertices.
std::vector<std::array<uint32_t, 2>> joinedStarPairs(const cx::Corvex& mesh)
{
    std::vector<std::array<uint32_t, 2>> out;
    for (uint32_t e = 0; e < mesh.edgeCount(); ++e) {
        const cx::Edge& edge = mesh.edge(e);
        if (mesh.isEdgeValid(e) && !edge.isVirtual() && std::abs(mesh.edgeInterval(e)) <= 1e-10 &&
            mesh.isStarVertex(edge.vertex(0)) && mesh.isStarVertex(edge.vertex(1)))
            out.push_back({edge.vertex(0), edge.vertex(1)});
    }
    return out;
}

// Each vertex's first Bezier difference out of corner p0 of face f along s (alongS) or t, over
// the corner cell's length that way.
std::map<uint32_t, double> tangentOutOfCorner(const cx::Corvex& mesh, uint32_t f, cx::Face::Parameter p0, bool alongS)
{
    const cx::ParamBox range = mesh.face(f).parameterRange(mesh);
    const cx::KnotGrid& grid = *mesh.face(f).knotGridHandle();
    const double inS = (range.s0 + range.s1) / 2 - p0.u, inT = (range.t0 + range.t1) / 2 - p0.v;
    const uint32_t cell = grid.cellAt(p0.u + 0.01 * inS, p0.v + 0.01 * inT);
    const cx::ParamBox box = grid.cell(cell);
    const int i0 = std::abs(p0.u - box.s0) < 1e-12 ? 0 : 3, j0 = std::abs(p0.v - box.t0) < 1e-12 ? 0 : 3;
    const int i1 = alongS ? (i0 == 0 ? 1 : 2) : i0, j1 = alongS ? j0 : (j0 == 0 ? 1 : 2);
    const double h = alongS ? box.s1 - box.s0 : box.t1 - box.t0;
    std::map<uint32_t, double> out;
    for (const cx::CellTerm& term : *grid.patch(cell))
        out[term.vertex] = (term.grid[size_t(4 * j1 + i1)] - term.grid[size_t(4 * j0 + i0)]) / h;
    return out;
}

// Two stars joined by a zero-length edge (across one zero-length row or column) are one
// extraordinary point of the surface, whose ring is the faces of positive size with a corner
// there: n1 + n2 - 4 of them. Each star's tangent rows at its own valence, on spokes of one
// ring, admitted only zero tangents: every spoke tangent there vanished (the point had no
// tangent plane). With the ring's valence the spoke tangents span a plane and meet the G1 row
// of that valence, (L - E)/a + (R - E)/c = 2 cos(2 pi / n) (E1 - E)/b, on each spoke; where
// the ring has four faces that is C1 through the point, and where it has two (two valence-3
// stars) the two spokes run straight on through it, their tangents opposite.
TEST(ZeroLengthRows, StarsJoinedByAZeroLengthEdgeAreG1AtTheirCommonPoint)
{
    struct Case {
        uint32_t n;
        std::vector<std::array<uint32_t, 2>> turns;
        std::vector<double> widths, heights;
        size_t ring; // faces round each joined pair's point
    };
    const Case cases[] = {
        {4, {{1, 1}, {2, 3}}, {1, 1, 1, 1}, {1, 1, 0, 1}, 4},
        {5, {{1, 1}, {2, 3}}, {1, 2, 2, 2, 0.5}, {0.5, 2, 0, 2, 1}, 4},
        {5, {{1, 2}, {2, 4}}, {1, 1, 1, 1, 1}, {1, 1, 1, 0, 1}, 4},
        {5, {{0, 0}, {3, 1}}, {1, 1, 0, 1, 1}, {1, 1, 1, 1, 1}, 6},
        {4, {{0, 0}, {0, 2}}, {1, 1, 1, 1}, {1, 0, 1, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(turnedGridName(c.n, c.turns, c.widths, c.heights));
        cx::CapCache::resetForTesting();
        cx::Corvex mesh;
        cx::OldTextReport report;
        std::istringstream text(cxtest::legacyTurnedGridText(c.n, c.turns, c.widths, c.heights));
        ASSERT_TRUE(mesh.readText(text, report));
        {
            cxtest::ConsoleCapture quiet;
            cx::SupportExtractor(mesh).runAll();
        }
        const std::vector<std::array<uint32_t, 2>> pairs = joinedStarPairs(mesh);
        ASSERT_FALSE(pairs.empty());
        for (const std::array<uint32_t, 2>& pair : pairs) {
            SCOPED_TRACE("stars " + std::to_string(pair[0]) + " and " + std::to_string(pair[1]));
            // Each ring face's two sides out of the point, face by face.
            struct Side {
                uint32_t face;
                std::map<uint32_t, double> tangent;
            };
            std::vector<Side> sides;
            std::vector<std::map<uint32_t, double>> tangents;
            for (uint32_t f = 0; f < mesh.faceCount(); ++f) {
                if (!mesh.isFaceValid(f) || mesh.face(f).isVirtual() || mesh.face(f).isDegenerate(mesh))
                    continue;
                for (cx::AroundFaceIterator it(f, mesh); !it.done(); it.advance()) {
                    if (it.vertex() != pair[0] && it.vertex() != pair[1])
                        continue;
                    const cx::Face::Parameter p = mesh.face(f).vertexParameter(it.vertex(), mesh);
                    for (const bool alongS : {true, false}) {
                        sides.push_back({f, tangentOutOfCorner(mesh, f, p, alongS)});
                        tangents.push_back(sides.back().tangent);
                    }
                    break;
                }
            }
            ASSERT_EQ(sides.size(), 2 * c.ring);
            EXPECT_EQ(spanDimension(tangents, 1e-9), std::min<size_t>(c.ring - 1, 2));
            const double twoCos = 2 * std::cos(2 * M_PI / double(c.ring));
            for (size_t a = 0; a < sides.size(); ++a) {
                // The spoke's other face: the one side of another face with the same tangent.
                size_t b = sides.size(), found = 0;
                for (size_t k = 0; k < sides.size(); ++k) {
                    if (sides[k].face != sides[a].face && largestDifference(sides[k].tangent, sides[a].tangent) < 1e-9) {
                        b = k;
                        ++found;
                    }
                }
                if (found != 1) {
                    ADD_FAILURE() << found << " sides share the tangent of face " << sides[a].face << " side " << a % 2;
                    continue;
                }
                std::map<uint32_t, double> neighbours = sides[a ^ 1u].tangent;
                for (const auto& [v, w] : sides[b ^ 1u].tangent)
                    neighbours[v] += w;
                EXPECT_LT(largestDifference(neighbours, sides[a].tangent, twoCos), 1e-9)
                    << "G1 on the spoke between faces " << sides[a].face << " and " << sides[b].face;
            }
        }
    }
}

// A turn whose two columns and row have no length puts its four stars and two regular vertices
// at one point, joined by three zero-length edges, round which four faces of positive size are
// left: a regular point. Across the two spokes that cross one zero-length row the star rows
// hold; those took each star's own valence (3 or 5) on a ring of four and the spokes' cross
// tangents missed being opposite by 0.19 to 0.35. With the point's ring they are C1 there, the
// row (L - E)/a + (R - E)/c = 2 cos(2 pi / 4) (E1 - E)/b: L = -R. The spokes across both empty
// columns cross two zero-length steps and are joined with C0 only, so they are not checked.
// The walk round a star there crosses the collapsed turn to the face diagonally opposite, or
// back to its own face, and paired the spokes' far corners a whole interval apart as one
// control point: the four arms' ends took one value (gaps of 1.9 to 3.8 beside the caps).
TEST(ZeroLengthRows, StarsOfACollapsedTurnAreC1AcrossTheirZeroLengthRow)
{
    struct Case {
        uint32_t n, i, j; // the turn at cell (i, j)
        uint32_t caps;
    };
    const Case cases[] = {{4, 1, 1, 4}, {4, 1, 2, 4}, {5, 2, 2, 4}, {5, 1, 3, 4}, {6, 2, 4, 4},
                          {6, 3, 1, 4}, {4, 0, 2, 2}, {5, 3, 1, 2}, {6, 1, 5, 2}};
    for (const Case& c : cases) {
        std::vector<double> widths(c.n, 1.0), heights(c.n, 1.0);
        widths[c.i] = widths[c.i + 1] = heights[c.j] = 0.0;
        SCOPED_TRACE(turnedGridName(c.n, {{c.i, c.j}}, widths, heights));
        EXPECT_EQ(extractTurnedGridSummingToOne(c.n, {{c.i, c.j}}, widths, heights), c.caps);
        // A turn at the border has no spoke pair across its row on one side or the other.
        if (c.i == 0 || c.i + 2 >= c.n || c.j == 0 || c.j + 1 >= c.n)
            continue;
        cx::CapCache::resetForTesting();
        cx::Corvex mesh;
        cx::OldTextReport report;
        std::istringstream text(cxtest::legacyTurnedGridText(c.n, {{c.i, c.j}}, widths, heights));
        ASSERT_TRUE(mesh.readText(text, report));
        {
            cxtest::ConsoleCapture quiet;
            cx::SupportExtractor(mesh).runAll();
        }
        // Faces are numbered row by row, vertices (n + 1) to a row; the point is vertex (i, j).
        const uint32_t point = c.j * (c.n + 1) + c.i;
        for (const uint32_t column : {c.i - 1, c.i + 2}) {
            const uint32_t below = (c.j - 1) * c.n + column, above = (c.j + 1) * c.n + column;
            SCOPED_TRACE("faces " + std::to_string(below) + " and " + std::to_string(above));
            std::map<uint32_t, double> tangents[2][2]; // face, along s or t
            for (const uint32_t k : {0u, 1u}) {
                const uint32_t f = k == 0 ? below : above;
                cx::Face::Parameter p{};
                bool found = false;
                for (cx::AroundFaceIterator it(f, mesh); !it.done(); it.advance()) {
                    std::set<uint32_t> there;
                    mesh.collectCoincidentVertices(point, there);
                    if (there.count(it.vertex()) != 0) {
                        p = mesh.face(f).vertexParameter(it.vertex(), mesh);
                        found = true;
                        break;
                    }
                }
                ASSERT_TRUE(found) << "face " << f << " has no corner at the point";
                tangents[k][0] = tangentOutOfCorner(mesh, f, p, true);
                tangents[k][1] = tangentOutOfCorner(mesh, f, p, false);
            }
            // The spoke along the zero-length row is one tangent, not zero; across it the
            // column runs straight on.
            EXPECT_LT(largestDifference(tangents[0][0], tangents[1][0]), 1e-9);
            EXPECT_GT(largestDifference(tangents[0][0], {}), 0.01);
            std::map<uint32_t, double> across = tangents[0][1];
            for (const auto& [v, w] : tangents[1][1])
                across[v] += w;
            EXPECT_LT(largestDifference(across, tangents[0][0], 2 * std::cos(2 * M_PI / 4)), 1e-9);
        }
    }
}

// Beside a star of valence 3 whose side edge is 2 high, a regular vertex's function on a face
// outside the caps is the product of its knot vectors' B-splines. Its face piece at the star's
// face is measured round the face's corners, and the knot line from the vertex through the star
// goes on, as its own knots read it, by the next interval along the line, not by the star's
// crossing edge (the piece weighed 4/13 for 1/4, the function 16/13 of its value).
TEST(CapPass, AVertexBesideAValence3StarKeepsItsKnotProductPastTheCaps)
{
    struct Case {
        uint32_t n;
        std::vector<std::array<uint32_t, 2>> turns;
        std::vector<double> heights;
        uint32_t face, vertex; // face's lower-left corner at (faceX, faceY)
        double faceX, faceY;
        std::vector<double> knotsX, knotsY;
    };
    const Case cases[] = {
        {4, {{2, 0}, {2, 1}}, {1, 1, 2, 1}, 15, 12, 3, 4, {0, 1, 2, 3, 4}, {0, 1, 2, 4, 5}},
        {5, {{3, 0}, {3, 1}}, {1, 1, 2, 1, 1}, 19, 15, 4, 4, {1, 2, 3, 4, 5}, {0, 1, 2, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.n) + ", face " + std::to_string(c.face));
        cx::CapCache::resetForTesting();
        cx::Corvex mesh;
        cx::OldTextReport report;
        std::istringstream text(cxtest::legacyTurnedGridText(c.n, c.turns, std::vector<double>(c.n, 1.0), c.heights));
        ASSERT_TRUE(mesh.readText(text, report));
        {
            cxtest::ConsoleCapture quiet;
            cx::SupportExtractor(mesh).runAll();
        }
        ASSERT_FALSE(mesh.face(c.face).knotGridHandle().isNull());
        ASSERT_LT(mesh.face(c.face).knotGridHandle()->mCellCount, 9); // no cap
        const cx::ParamBox box = mesh.face(c.face).parameterRange(mesh);
        for (const double x : {0.125, 0.5, 0.875})
            for (const double y : {0.125, 0.5, 0.875}) {
                const double s = box.s0 + x * (box.s1 - box.s0), t = box.t0 + y * (box.t1 - box.t0);
                const double expected = cxtest::cubicBasis(c.knotsX, c.faceX + s - box.s0) *
                                        cxtest::cubicBasis(c.knotsY, c.faceY + t - box.t0);
                EXPECT_NEAR(weightsOn(mesh, c.face, s, t)[c.vertex], expected, 1e-12) << "at " << x << ", " << y;
            }
    }
}

// The cube with each side cut into 2 x 2 quads: its eight corners are stars of valence 3,
// every face lies in a corner's one-ring, and each side's middle vertex is regular; top is
// the middle of the side facing +z.
cx::Corvex buildQuarteredCube(uint32_t& top)
{
    std::vector<cxtest::LegacyPoint> points;
    std::map<std::array<int, 3>, uint32_t> index;
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                if (x == 1 && y == 1 && z == 1)
                    continue;
                index[{x, y, z}] = uint32_t(points.size());
                points.push_back({double(x), double(y), double(z)});
            }
    std::vector<std::vector<uint32_t>> faces;
    for (int a = 0; a < 3; ++a)
        for (const int side : {0, 2})
            for (int u = 0; u < 2; ++u)
                for (int v = 0; v < 2; ++v) {
                    // Counter-clockwise in the next two axes faces +a; the side at 0 turns the other way.
                    std::vector<uint32_t> cycle;
                    for (const auto& [du, dv] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}, std::pair{0, 1}}) {
                        std::array<int, 3> p{};
                        p[size_t(a)] = side;
                        p[size_t((a + 1) % 3)] = u + du;
                        p[size_t((a + 2) % 3)] = v + dv;
                        cycle.push_back(index.at(p));
                    }
                    if (side == 0)
                        std::reverse(cycle.begin(), cycle.end());
                    faces.push_back(cycle);
                }
    top = index.at({1, 1, 2});
    return cxtest::buildLegacyMesh(points, faces);
}

TEST(CapBuilder, AnEdgeOfDIntervalsTiesItsInnerKnotsLessOnePerStarEnd)
{
    // On the quartered cube every face is a cap face of three intervals a side. An edge from a
    // side's middle to an edge's middle has no star end: both inner knots, five rows each. One
    // from an edge's middle to a corner leaves the knot a quarter from the corner to the star
    // rows; on the plain cube an edge between two corners (four intervals) keeps one knot.
    uint32_t top = 0;
    cx::Corvex quartered = buildQuarteredCube(top);
    cx::Corvex cube = cxtest::buildLegacyCube();
    const auto rowsOf = [](cx::Corvex& mesh, uint32_t edge) {
        std::vector<uint32_t> stars;
        for (uint32_t v = 0; v < mesh.vertexCount(); ++v) {
            if (mesh.isStarVertex(v))
                stars.push_back(v);
        }
        cx::PatchAssembler assembler(mesh, stars);
        for (const uint32_t v : stars) {
            std::vector<uint32_t> sectors;
            EXPECT_TRUE(assembler.collectStarRegion(v, sectors));
        }
        cx::flattenRoots(assembler.mVertexRoot);
        assembler.insertCapKnotLines();
        assembler.numberCapControlPoints();
        cx::CapBuilder builder(mesh, mesh.edge(edge).vertex(0), assembler);
        for (uint32_t f = 0; f < mesh.faceCount(); ++f)
            builder.addFace(f);
        builder.collectColumns();
        builder.addEdgeKnotConditions({edge});
        EXPECT_TRUE(rowsSumToZero(builder.mConstraints));
        return builder.mConstraintRows;
    };
    ASSERT_FALSE(quartered.isStarVertex(top));
    const uint32_t plain = cx::AroundVertexIterator(top, quartered).edgeAt(0);
    const uint32_t edgeMiddle = quartered.edge(plain).otherVertex(top);
    const cx::AroundVertexIterator ring(edgeMiddle, quartered);
    uint32_t toCorner = cx::NO_EDGE;
    for (uint32_t k = 0; k < ring.valence(); ++k) {
        if (quartered.isStarVertex(quartered.edge(ring.edgeAt(int32_t(k))).otherVertex(edgeMiddle)))
            toCorner = ring.edgeAt(int32_t(k));
    }
    ASSERT_NE(toCorner, cx::NO_EDGE);
    EXPECT_EQ(rowsOf(quartered, plain), 2 * 5);
    EXPECT_EQ(rowsOf(quartered, toCorner), 1 * 5);
    EXPECT_EQ(rowsOf(cube, cube.face(0).edgeAt(0)), 1 * 5);
}

TEST(CapPass, AtARegularVertexWhoseFacesAreAllCapsTheCapsMeetC1)
{
    cx::CapCache::resetForTesting();
    uint32_t v = 0;
    cx::Corvex mesh = buildQuarteredCube(v);
    cxtest::ConsoleCapture capture;
    cx::SupportExtractor(mesh).runAll();
    uint32_t capFaces = 0, reachEdges = 0;
    expectCapsSumToOneAndMeetTheirNeighbours(mesh, capFaces, reachEdges);
    EXPECT_EQ(capFaces, 24u);
    ASSERT_FALSE(mesh.isStarVertex(v));
    const cx::AroundVertexIterator ring(v, mesh);
    ASSERT_TRUE(ring.valid());
    ASSERT_EQ(ring.valence(), 4u);
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t e = ring.edgeAt(int32_t(k));
        const uint32_t f = mesh.edge(e).face(0), g = mesh.edge(e).face(1);
        for (const uint32_t face : {f, g})
            ASSERT_GE(mesh.face(face).knotGridHandle()->mCellCount, 9) << "face " << face << " is no cap";
        // C0 and C1 across, per vertex, at the vertex and at the edge's two inner knots (a
        // quarter and a half from the side's edge, where each face's star lies).
        const bool fromV = mesh.edge(e).vertex(0) == v;
        for (const double x : {fromV ? 0.0 : 1.0, fromV ? 0.75 : 0.25, 0.5}) {
            std::map<uint32_t, double> across = derivativeInto(mesh, f, e, x), gap = pointOnEdge(mesh, f, e, x);
            for (const auto& [y, w] : derivativeInto(mesh, g, e, x))
                across[y] += w;
            for (const auto& [y, w] : pointOnEdge(mesh, g, e, x))
                gap[y] -= w;
            for (const auto& [y, w] : gap)
                EXPECT_NEAR(w, 0.0, 1e-9) << "C0: edge " << e << " at " << x << " vertex " << y;
            for (const auto& [y, w] : across)
                EXPECT_NEAR(w, 0.0, 1e-6) << "C1: edge " << e << " at " << x << " vertex " << y;
        }
    }
}

TEST(CapPass, CapsBeyondAZeroLengthSpokeStepSumToOne)
{
    // A strip of zero width along spoke 0: the sectors beside it begin beyond it.
    const LegacyStarShape shape{5, 4, 0, {}};
    cx::Corvex mesh = cxtest::buildLegacyStar(shape);
    for (uint32_t v = 0; v <= shape.size; ++v) {
        for (const auto& [a, b] : {std::pair{legacyStarVertex(shape, 0, 0, v), legacyStarVertex(shape, 0, 1, v)},
                                   std::pair{legacyStarVertex(shape, 4, v, 0), legacyStarVertex(shape, 4, v, 1)}})
            cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, a, b), 0.0);
    }
    ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
    cx::CapCache::resetForTesting();
    cxtest::ConsoleCapture capture;
    cx::SupportExtractor(mesh).runAll();
    EXPECT_NE(capture.text().find("CAP CACHE: Miss (5)"), std::string::npos);
    uint32_t capFaces = 0, reachEdges = 0;
    expectCapsSumToOneAndMeetTheirNeighbours(mesh, capFaces, reachEdges);
    EXPECT_EQ(capFaces, 5u);
    EXPECT_GT(reachEdges, 0u);
    for (const uint32_t f : {1u, 16u, 32u, 48u, 68u})
        EXPECT_EQ(mesh.face(f).knotGridHandle()->mCellCount, 9) << f;
}

// A star of valence 3 with three k x k sectors, and a star of valence 5 diagonally across its
// sector 0's face at the star: sector 0 is cut along its line from (1, 1) to (1, k), and a
// (k - 1) x (k - 1) square is set into the cut with its corner at (1, 1). Every other inner
// vertex is regular; every interval is 1.
cx::Corvex buildDiagonalStarPair(uint32_t k)
{
    std::map<std::array<uint32_t, 4>, uint32_t> index;
    std::vector<cxtest::LegacyPoint> points;
    // Sector s's vertex (u, v); copy 0 or 1 picks the side of the cut (left, right) on it.
    const auto sector = [&](uint32_t s, uint32_t u, uint32_t v, uint32_t copy) {
        std::array<uint32_t, 4> key{s, u, v, 0};
        if (u == 0 && v == 0)
            key = {9, 0, 0, 0};
        else if (u == 0)
            key = {(s + 1) % 3, v, 0, 0}; // sector s's u = 0 line is sector s + 1's v = 0 line
        else if (s == 0 && u == 1 && v >= 2)
            key[3] = copy;
        const auto [at, fresh] = index.try_emplace(key, uint32_t(points.size()));
        if (fresh)
            points.push_back({10.0 * key[0] + key[1] + 0.1 * key[3], double(key[2]), 0.0});
        return at->second;
    };
    // The square's point (a, b): its sides are the cut's right (a) and left (b) copies.
    const auto square = [&](uint32_t a, uint32_t b) {
        if (b == 0)
            return sector(0, 1, 1 + a, 1);
        if (a == 0)
            return sector(0, 1, 1 + b, 0);
        const auto [at, fresh] = index.try_emplace({3, a, b, 0}, uint32_t(points.size()));
        if (fresh)
            points.push_back({1.0 + 0.5 * a, 1.0 + 0.5 * b, 1.0});
        return at->second;
    };
    std::vector<std::vector<uint32_t>> faces;
    for (uint32_t s = 0; s < 3; ++s) {
        for (uint32_t v = 0; v < k; ++v) {
            for (uint32_t u = 0; u < k; ++u) {
                const uint32_t copy = u == 0 ? 0 : 1;
                faces.push_back({sector(s, u, v, copy), sector(s, u + 1, v, copy), sector(s, u + 1, v + 1, copy),
                                 sector(s, u, v + 1, copy)});
            }
        }
    }
    for (uint32_t b = 0; b + 1 < k; ++b) {
        for (uint32_t a = 0; a + 1 < k; ++a)
            faces.push_back({square(a, b), square(a + 1, b), square(a + 1, b + 1), square(a, b + 1)});
    }
    return cxtest::buildLegacyMesh(points, faces);
}

// Two stars diagonally across one face (valence 3 and 5): each one's region walk runs through
// the other, so neither is cached (nor could a face of both be fitted twice, once per miss);
// they are fitted together, and their caps sum to one and meet the faces round them.
TEST(CapPass, TwoStarsDiagonallyAcrossOneFaceAreFittedTogether)
{
    cx::CapCache::resetForTesting();
    cx::Corvex mesh = buildDiagonalStarPair(6);
    ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
    std::vector<uint32_t> stars;
    for (uint32_t v = 0; v < mesh.vertexCount(); ++v) {
        if (mesh.isVertexValid(v) && mesh.isStarVertex(v))
            stars.push_back(v);
    }
    ASSERT_EQ(stars.size(), 2u);
    cxtest::ConsoleCapture capture;
    cx::SupportExtractor(mesh).runAll();
    EXPECT_NE(capture.text().find("CAP CACHE: Can't Cache! (3)"), std::string::npos) << capture.text();
    EXPECT_NE(capture.text().find("CAP CACHE: Can't Cache! (5)"), std::string::npos) << capture.text();
    EXPECT_TRUE(cx::CapCache::entries().empty());
    uint32_t capFaces = 0, reachEdges = 0;
    expectCapsSumToOneAndMeetTheirNeighbours(mesh, capFaces, reachEdges);
    EXPECT_EQ(capFaces, 3u + 5u - 1u);
    EXPECT_GT(reachEdges, 0u);
}

// A star one face from the border: its caps touch the virtual ring, whose vertices stand for
// the border's points reflected; the caps still sum to one.
TEST(CapPass, CapsTouchingTheVirtualRingSumToOne)
{
    for (const uint32_t valence : {3u, 5u}) {
        cx::CapCache::resetForTesting();
        cx::Corvex mesh = cxtest::buildLegacyStar({.valence = valence, .size = 1});
        const uint32_t real = mesh.faceCount();
        ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
        cxtest::ConsoleCapture quiet;
        cx::SupportExtractor(mesh).runAll();
        for (uint32_t f = 0; f < real; ++f) {
            const cx::safe_ptr<cx::KnotGrid>& handle = mesh.face(f).knotGridHandle();
            ASSERT_FALSE(handle.isNull()) << "valence " << valence << " face " << f;
            ASSERT_EQ(handle->mCellCount, 9) << "valence " << valence << " face " << f;
            expectCellsSumToOne(*handle, "valence " + std::to_string(valence) + " face " + std::to_string(f));
        }
    }
}

} // namespace
