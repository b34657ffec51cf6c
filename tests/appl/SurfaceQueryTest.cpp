#include "appl/SurfaceQuery.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/SurfaceWithGrips.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <vector>

using cx4::SurfaceQuery;
using Vec = cx4::Point<3, double, 1>;

namespace {

Vec vec(double x, double y, double z) { return {x, y, z, 0}; }
Vec pt(double x, double y, double z, double w = 1) { return {x, y, z, w}; }

Vec unit(const Vec& v)
{
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / n, v.y / n, v.z / n, 0};
}

testing::AssertionResult near(const Vec& actual, const Vec& expected, double tol = 1e-12)
{
    if (std::abs(actual.x - expected.x) <= tol && std::abs(actual.y - expected.y) <= tol &&
        std::abs(actual.z - expected.z) <= tol && std::abs(actual.w - expected.w) <= tol)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", "
                                       << actual.w << ") expected (" << expected.x << ", " << expected.y
                                       << ", " << expected.z << ", " << expected.w << ")";
}

void expectBox(const cx4::ParamBox& box, double x0, double x1, double y0, double y1, double z0, double z1)
{
    EXPECT_EQ(box.mAxes, 7);
    EXPECT_EQ(box.sMin, x0);
    EXPECT_EQ(box.sMax, x1);
    EXPECT_EQ(box.tMin, y0);
    EXPECT_EQ(box.tMax, y1);
    EXPECT_EQ(box.uMin, z0);
    EXPECT_EQ(box.uMax, z1);
}

void expectEmptyBox(const cx4::ParamBox& box)
{
    expectBox(box, DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX);
}

// A shared test mesh whose vertex v carries grip v (no odd-grip map), placed by the test.
struct QuerySurface {
    explicit QuerySurface(const std::function<cxtest::TestMesh(cx4::TopologyManip&)>& build)
        : mesh(build(manip)), grips(&griptest::addGrips(surface))
    {
    }

    // Fixture vertex v at p.
    void place(int32_t v, const Vec& p)
    {
        const uint32_t index = static_cast<uint32_t>(mesh.vert(v));
        if (grips->grips().isLive(index))
            grips->grips()[index] = p;
        else
            grips->grips().createAt(index, p);
    }
    void placeGrid(const std::function<Vec(int32_t, int32_t)>& at)
    {
        for (int32_t j = 0; j <= mesh.rows; ++j)
            for (int32_t i = 0; i <= mesh.columns; ++i)
                place(mesh.gridVertNumber(i, j), at(i, j));
    }
    int32_t gridEdge(int32_t i0, int32_t j0, int32_t i1, int32_t j1) const
    {
        return mesh.edge(mesh.gridVertNumber(i0, j0), mesh.gridVertNumber(i1, j1));
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh mesh;
    cx4::ExGrip* grips;
};

std::function<cxtest::TestMesh(cx4::TopologyManip&)> grid(int32_t columns, int32_t rows)
{
    return [=](cx4::TopologyManip& manip) { return cxtest::buildRegularGrid(manip, columns, rows); };
}

} // namespace

TEST(SurfaceQueryBoundingBox, CoversTheLiveControlPointsMadeAffine)
{
    cx4::CorvexSurface bare;
    expectEmptyBox(SurfaceQuery(bare).boundingBox());

    cxtest::SurfaceWithGrips weighted({pt(2, 4, 6, 2), pt(5, -1, 7, 0), pt(-3, 0, 1), pt(100, 100, 100)});
    weighted.grips->grips().erase(3);
    expectBox(SurfaceQuery(weighted.surface).boundingBox(), -3, 5, -1, 2, 1, 7);

    cxtest::SurfaceWithGrips gone({pt(1, 2, 3)});
    gone.grips->grips().erase(0);
    expectEmptyBox(SurfaceQuery(gone.surface).boundingBox());
}

// A 3 x 3 grid whose interior vertex (1, 1) carries a four-spoke compound grip of spoke length
// 2 (entries 6 S + (I - 1) + 2 J of sector S at (I, J); compass 3 EAST in face (1, 1)).
class SurfaceQueryCompound : public ::testing::Test {
protected:
    void SetUp() override
    {
        grips = &griptest::giveVertGrips(surface);
        first = griptest::giveCompound(*grips, centre, {2, 2, 2, 2}, {5});
    }
    int32_t entry(int32_t sector, int32_t i, int32_t j) const { return first + 6 * sector + (i - 1) + 2 * j; }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh mesh = cxtest::buildRegularGrid(manip, 3, 3);
    cx4::ExGrip* grips = nullptr;
    int32_t centre = mesh.gridVert(1, 1);
    int32_t first = -1;
};

TEST_F(SurfaceQueryCompound, GripsOfVerticesEdgesAndFaces)
{
    const SurfaceQuery query(surface);
    std::set<int32_t> compound{centre};
    for (int32_t e = 0; e < 24; ++e)
        if (e != 5)
            compound.insert(first + e);

    std::set<int32_t> got;
    EXPECT_EQ(query.collectVertGrips(mesh.gridVert(0, 0), got), 1);
    EXPECT_EQ(got, std::set<int32_t>{mesh.gridVert(0, 0)});
    got.clear();
    EXPECT_EQ(query.collectVertGrips(centre, got), 25) << "the empty slot still counts";
    EXPECT_EQ(got, compound);

    got.clear();
    query.collectEdgeGrips(mesh.edge(mesh.gridVertNumber(0, 1), mesh.gridVertNumber(1, 1)), got);
    std::set<int32_t> expected = compound;
    expected.insert(mesh.gridVert(0, 1));
    EXPECT_EQ(got, expected);

    got = {999};
    query.collectFaceGrips(mesh.gridFace(0, 0), got);
    expected = compound;
    expected.insert({999, mesh.gridVert(0, 0), mesh.gridVert(1, 0), mesh.gridVert(0, 1)});
    EXPECT_EQ(got, expected) << "added to what the set held";

    cx4::CorvexSurface bare;
    cx4::TopologyManip bareManip(bare);
    const cxtest::TestMesh plain = cxtest::buildRegularGrid(bareManip, 1, 1);
    got.clear();
    EXPECT_EQ(SurfaceQuery(bare).collectVertGrips(plain.gridVert(0, 0), got), 1);
    EXPECT_TRUE(got.empty()) << "no grip extension, no grips";
}

TEST_F(SurfaceQueryCompound, FaceBoxTakesTheCompoundGripsOfTheFacesSectorOnly)
{
    // Everything far away except the primary grip and the grips in face (1, 1)'s sector:
    // spoke 0 (sector 0, J = 0) and sector 3's block.
    for (int32_t e = 0; e < 24; ++e)
        if (e != 5)
            grips->grips()[static_cast<uint32_t>(first + e)] = pt(0, 0, -1000);
    const std::vector<int32_t> inSector = {entry(0, 1, 0), entry(0, 2, 0), entry(3, 1, 0), entry(3, 1, 1),
                                           entry(3, 1, 2), entry(3, 2, 0), entry(3, 2, 1), entry(3, 2, 2)};
    for (std::size_t k = 0; k < inSector.size(); ++k)
        grips->grips()[static_cast<uint32_t>(inSector[k])] = pt(1.5, 1.5, static_cast<double>(k) - 3);
    grips->grips()[static_cast<uint32_t>(centre)] = pt(1, 1, 10);
    for (const auto& [i, j] : {std::pair{2, 1}, {2, 2}, {1, 2}})
        grips->grips()[static_cast<uint32_t>(mesh.gridVert(i, j))] = pt(2 * i, 2 * j, 0, 2);

    cxtest::DebugCapture capture;
    expectBox(SurfaceQuery(surface).getFaceBox(mesh.gridFace(1, 1)), 1, 2, 1, 2, -3, 10);
    // Face (0, 0) meets the compound grip in sector 1.
    const cx4::ParamBox other = SurfaceQuery(surface).getFaceBox(mesh.gridFace(0, 0));
    EXPECT_EQ(other.uMin, -1000);
    EXPECT_EQ(capture.count(), 0u);
}

TEST(SurfaceQueryEdgeEnds, DisplayPositionsOfTheEdgeLinksVertexThenOfItsNext)
{
    QuerySurface s(grid(1, 1));
    s.placeGrid([](int32_t i, int32_t j) { return pt(2 * i, 2 * j, 2, 2); });
    // The top edge's first link is face (0, 0)'s, from (1, 1) to (0, 1).
    const int32_t top = s.gridEdge(0, 1, 1, 1);
    const SurfaceQuery query(s.surface);
    const SurfaceQuery::PointPair ends = query.getEdgeEnds(top);
    EXPECT_EQ(ends[0], pt(2, 2, 2, 2)) << "homogeneous, as the grips hold them";
    EXPECT_EQ(ends[1], pt(0, 2, 2, 2));
    Vec start;
    Vec end;
    query.getEdgeEnds(top, start, end);
    EXPECT_EQ(start, ends[0]);
    EXPECT_EQ(end, ends[1]);
}

// 3 x 3 grid of 2 x 1 cells, flat: every vertex oriented EAST, compass 0 NORTH, 1 WEST, 2 SOUTH,
// 3 EAST. Directions off the boundary reverse what lies behind.
TEST(SurfaceQueryVertDirection, FlatGridGivesTheNeighbourOrTheReverseBehind)
{
    QuerySurface s(grid(3, 3));
    s.placeGrid([](int32_t i, int32_t j) { return pt(2 * i, j, 0); });
    const struct {
        int32_t i, j, compass;
        Vec expected;
    } cases[] = {
        {1, 1, 0, vec(0, 1, 0)},  {1, 1, 1, vec(-2, 0, 0)}, {1, 1, 2, vec(0, -1, 0)},
        {1, 1, 3, vec(2, 0, 0)},  {1, 1, 4, vec(0, 1, 0)},  {1, 1, -1, vec(2, 0, 0)},
        {1, 0, 2, vec(0, -1, 0)}, // straight border: the interior edge behind, reversed
        {1, 0, 1, vec(-2, 0, 0)}, // along the border
        {0, 0, 1, vec(-2, 0, 0)}, {0, 0, 2, vec(0, -1, 0)}, // corner
        {3, 3, 0, vec(0, 1, 0)},  {3, 3, 3, vec(2, 0, 0)},  {3, 3, 1, vec(-2, 0, 0)},
    };
    cxtest::DebugCapture capture;
    const SurfaceQuery query(s.surface);
    for (const auto& c : cases)
        EXPECT_TRUE(near(query.getVertDirection(s.mesh.gridVert(c.i, c.j), c.compass), c.expected))
            << "(" << c.i << ", " << c.j << ") compass " << c.compass;
    EXPECT_EQ(capture.count(), 0u);
}

// Vertex 4 of the T-junction grid lies inside the bottom side of face 2 [3 4 5 7 6]: NORTH points
// into that face, toward the nearest point of its opposite side 7-6.
TEST(SurfaceQueryVertDirection, IntoAFaceTowardTheNearestPointOfTheOppositeSide)
{
    QuerySurface s([](cx4::TopologyManip& m) { return cxtest::buildTJunctionGrid(m); });
    const std::vector<Vec> at = {pt(0, 0, 0), pt(1, 0, 0), pt(2, 0, 0), pt(0, 1, 0),
                                 pt(1, 1, 0), pt(2, 1, 0), pt(0, 2, 0), pt(2, 2, 2)};
    for (int32_t v = 0; v < 8; ++v)
        s.place(v, at[v]);
    const SurfaceQuery query(s.surface);
    // Side 6-7 runs from (0, 2, 0) to (2, 2, 2); the nearest point to (1, 1, 0) is (0.5, 2, 0.5).
    EXPECT_TRUE(near(query.getVertDirection(s.mesh.vert(4), 0), vec(-0.5, 1, 0.5)));

    // Moved past the side's end: the end point itself.
    s.place(4, pt(-1, 1, -1));
    EXPECT_TRUE(near(query.getVertDirection(s.mesh.vert(4), 0), vec(1, 1, 1)));

    // The L-shape's reflex vertex 3 faces into the face twice; its opposite side is 5-0.
    QuerySurface l([](cx4::TopologyManip& m) { return cxtest::buildLShape(m); });
    const std::vector<Vec> lAt = {pt(0, 0, 0), pt(2, 0, 0), pt(2, 1, 0), pt(1, 1, 0), pt(1, 2, 0), pt(0, 2, 0)};
    for (int32_t v = 0; v < 6; ++v)
        l.place(v, lAt[v]);
    const SurfaceQuery lQuery(l.surface);
    EXPECT_TRUE(near(lQuery.getVertDirection(l.mesh.vert(3), 1), vec(-1, 0, 0)));
    EXPECT_TRUE(near(lQuery.getVertDirection(l.mesh.vert(3), 2), vec(-1, 0, 0)));
}

TEST(SurfaceQueryVertDirection, OffTheBorderOppositeAFaceIsTheReverseIntoThatFace)
{
    // One face [0 1 2 3 4] whose link from vertex 1 spans two slots: vertex 1 sits on the
    // bottom border with the face north of it and nothing south.
    QuerySurface s([](cx4::TopologyManip& m) {
        cxtest::MeshLayout layout;
        layout.vertCount = 5;
        layout.positions = {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}};
        layout.faces = {{{0, 1, 2, 3, 4}, {0, 1, 0, 0, 0}}};
        return cxtest::buildMesh(m, layout);
    });
    const std::vector<Vec> at = {pt(0, 0, 0), pt(1, 0, 0), pt(2, 0, 0), pt(2, 2, 0), pt(0, 2, 0)};
    for (int32_t v = 0; v < 5; ++v)
        s.place(v, at[v]);
    const SurfaceQuery query(s.surface);
    EXPECT_TRUE(near(query.getVertDirection(s.mesh.vert(1), 0), vec(0, 2, 0)));
    EXPECT_TRUE(near(query.getVertDirection(s.mesh.vert(1), 2), vec(0, -2, 0)));
}

TEST(SurfaceQueryVertDirection, NoHeadingGivesTheZeroVector)
{
    // Eight links with seven corners: vertex 7's link continues side 6, which has no opposite.
    QuerySurface big([](cx4::TopologyManip& m) {
        cxtest::MeshLayout layout;
        layout.vertCount = 8;
        layout.positions = {{0, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {0, 3}, {-1, 2}, {-1, 1}};
        layout.faces = {{{0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 1}}};
        return cxtest::buildMesh(m, layout);
    });
    for (int32_t v = 0; v < 8; ++v)
        big.place(v, pt(v, v * v, 0));
    cxtest::DebugCapture capture;
    const SurfaceQuery bigQuery(big.surface);
    EXPECT_EQ(bigQuery.getVertDirection(big.mesh.vert(7), 1), Vec{}) << "into the face at corner 6";
    EXPECT_NE(bigQuery.getVertDirection(big.mesh.vert(7), 0), Vec{});

    // A vertex without a regular orientation.
    QuerySurface star([](cx4::TopologyManip& m) {
        cxtest::MeshLayout layout = cxtest::gridLayout(2, 2);
        layout.unorientedVerts = {4};
        return cxtest::buildMesh(m, layout);
    });
    for (int32_t v = 0; v < 9; ++v)
        star.place(v, pt(v % 3, v / 3, 0));
    SurfaceQuery starQuery(star.surface);
    for (int32_t c = 0; c < 4; ++c)
        EXPECT_EQ(starQuery.getVertDirection(star.mesh.vert(4), c), Vec{}) << c;
    EXPECT_EQ(starQuery.getVertDirections(star.mesh.vert(4)), SurfaceQuery::PointPair{});
    EXPECT_EQ(capture.count(), 0u) << "no heading is an answer, not a fault";
}

TEST(SurfaceQueryVertDirections, CachedUntilTheSurfaceChanges)
{
    QuerySurface s(grid(2, 2));
    s.placeGrid([](int32_t i, int32_t j) { return pt(i, j, 0); });
    const int32_t v = s.mesh.gridVert(1, 1);
    const int32_t north = s.mesh.gridVert(1, 2);
    SurfaceQuery query(s.surface);
    EXPECT_EQ(query.getVertDirections(v), (SurfaceQuery::PointPair{vec(0, 1, 0), vec(-1, 0, 0)}));

    // A write that bypasses every transaction is not seen: the answer comes from the cache.
    s.grips->grips()[static_cast<uint32_t>(north)] = pt(1, 3, 0);
    EXPECT_EQ(query.getFirstVertDirection(v), vec(0, 1, 0));
    EXPECT_EQ(query.getVertDirection(v, 0), vec(0, 2, 0)) << "the single direction is not cached";

    // An edit moves the version; the cache goes.
    const int32_t before = s.surface.version();
    int32_t moved = 0;
    {
        cx4::TopologyManip edit(s.surface);
        cx4::FnGrip(s.surface).moveGrip(edit, north, pt(1, 4, 0));
        moved = s.surface.version();
        ASSERT_NE(moved, before);
        EXPECT_EQ(query.getFirstVertDirection(v), vec(0, 3, 0));
        edit.replay(false);
    }
    // Undone, and before the next question another edit brings that version back with other
    // geometry.
    cx4::TopologyManip other(s.surface);
    cx4::FnGrip(s.surface).moveGrip(other, north, pt(1, 5, 0));
    ASSERT_EQ(s.surface.version(), moved);
    EXPECT_EQ(query.getFirstVertDirection(v), vec(0, 4, 0));
}

TEST(SurfaceQueryEdgeDirection, BorderEdgesRunFromEndToStartOthersTakeTheStartVertex)
{
    QuerySurface s(grid(2, 2));
    s.placeGrid([](int32_t i, int32_t j) { return pt(3 * i, 2 * j, i * j); });
    SurfaceQuery query(s.surface);
    // Bottom border edge from (0, 0) to (1, 0): start minus end.
    EXPECT_TRUE(near(query.getEdgeDirection(s.gridEdge(0, 0, 1, 0)), vec(-1, 0, 0)));
    // Interior edge (1, 0)-(1, 1): the first direction of its start vertex (1, 0), toward (1, 1).
    EXPECT_TRUE(near(query.getEdgeDirection(s.gridEdge(1, 0, 1, 1)), unit(vec(0, 2, 1))));
    // An interior edge along x, first met by face (1, 0) from (2, 1): still the NORTH
    // direction of its start vertex.
    EXPECT_TRUE(near(query.getEdgeDirection(s.gridEdge(1, 1, 2, 1)), unit(vec(0, 2, 2))));

    // A border edge shorter than 1e-5 takes its start vertex's first direction.
    s.place(s.mesh.gridVertNumber(1, 0), pt(0, 0, 9e-6));
    SurfaceQuery shortEdge(s.surface);
    EXPECT_TRUE(near(shortEdge.getEdgeDirection(s.gridEdge(0, 0, 1, 0)), vec(0, 1, 0)));
    s.place(s.mesh.gridVertNumber(1, 0), pt(0, 0, 2e-5));
    SurfaceQuery longer(s.surface);
    EXPECT_TRUE(near(longer.getEdgeDirection(s.gridEdge(0, 0, 1, 0)), vec(0, 0, -1)));
}

TEST(SurfaceQueryFaceDirection, NorthAlongTheFaceFromItsCorners)
{
    QuerySurface s(grid(2, 2));
    s.placeGrid([](int32_t i, int32_t j) { return pt(2 * i, j, 0); });
    SurfaceQuery query(s.surface);
    EXPECT_EQ(query.getFaceDirection(s.mesh.gridFace(1, 1)), vec(0, 1, 0));

    // A pentagon's corners are oriented NORTH by their face link: the first corner's edge.
    QuerySurface pentagon([](cx4::TopologyManip& m) { return cxtest::buildPentagon(m); });
    for (int32_t v = 0; v < 5; ++v)
        pentagon.place(v, pt(std::cos(1.3 * v), std::sin(1.3 * v), 0.1 * v));
    SurfaceQuery pentagonQuery(pentagon.surface);
    EXPECT_TRUE(near(pentagonQuery.getFaceDirection(pentagon.mesh.face(0)),
                     pt(std::cos(1.3), std::sin(1.3), 0.1) - pt(1, 0, 0)));

    // A valence-5 star face: the irregular centre points along its first edge but the spoke
    // vertex after it has the face north of it and answers with its own first direction.
    QuerySurface star([](cx4::TopologyManip& m) { return cxtest::buildStar(m, 5); });
    const double a = std::numbers::pi / 5;
    star.place(0, pt(0, 0, 0));
    for (int32_t k = 0; k < 5; ++k) {
        star.place(1 + k, pt(std::cos(2 * a * k), std::sin(2 * a * k), 0));
        star.place(6 + k, pt(1.5 * std::cos(2 * a * k + a), 1.5 * std::sin(2 * a * k + a), 0));
    }
    SurfaceQuery starQuery(star.surface);
    EXPECT_TRUE(near(starQuery.getFaceDirection(star.mesh.face(0)),
                     pt(1.5 * std::cos(a), 1.5 * std::sin(a), 0) - pt(1, 0, 0)));
}

TEST(SurfaceQueryFaceDirection, FaceSouthOfEveryCornerTakesTheFirstReversedSouthDirection)
{
    // One quad whose corners are oriented by their face link named WEST: the face lies at
    // compass 1 round every corner, so no corner's first direction is taken.
    QuerySurface s([](cx4::TopologyManip& m) {
        cxtest::MeshLayout layout;
        layout.vertCount = 4;
        layout.positions = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        layout.faces = {{{0, 1, 2, 3}}};
        for (int32_t v = 0; v < 4; ++v)
            layout.orients[v] = {0, v, cx4::WEST};
        return cxtest::buildMesh(m, layout);
    });
    // Vertex 3 sits on vertex 0, so corner 0 has no southward direction and corner 1 answers.
    const std::vector<Vec> at = {pt(0, 0, 0), pt(1, 0, 0), pt(1, 1, 0), pt(0, 0, 0)};
    for (int32_t v = 0; v < 4; ++v)
        s.place(v, at[v]);
    SurfaceQuery query(s.surface);
    // Compass 2 of a corner is its faceless link, toward the corner before it.
    ASSERT_EQ(query.getVertDirection(s.mesh.vert(1), 2), vec(-1, 0, 0));
    EXPECT_EQ(query.getFaceDirection(s.mesh.face(0)), vec(1, 0, 0));
}

TEST(SurfaceQueryNormals, FlatGridWithAWeightedGrip)
{
    QuerySurface s(grid(2, 2));
    s.placeGrid([](int32_t i, int32_t j) { return pt(2 * i, j, 5); });
    s.place(s.mesh.gridVertNumber(1, 1), pt(4, 2, 10, 2)); // (2, 1, 5) with weight 2
    cxtest::DebugCapture capture;
    const SurfaceQuery query(s.surface);
    const int32_t face = s.mesh.gridFace(0, 0);
    EXPECT_EQ(query.getCornerNormal(s.mesh.link(0, 0)), vec(0, 0, 2));
    EXPECT_EQ(query.getFaceNormal(face), vec(0, 0, 8));
    EXPECT_EQ(query.getUnitFaceNormal(face), vec(0, 0, 1));
    for (const auto& [i, j] : {std::pair{0, 0}, {1, 1}, {2, 1}})
        EXPECT_EQ(query.getVertNormal(s.mesh.gridVert(i, j)), vec(0, 0, 1)) << i << " " << j;
    EXPECT_EQ(query.getEdgeNormal(s.gridEdge(1, 1, 2, 1)), vec(0, 0, 1));
    EXPECT_EQ(query.getEdgeNormal(s.gridEdge(0, 0, 1, 0)), vec(0, 0, 1));
    EXPECT_EQ(capture.count(), 0u);
}

// A ridge along x = 1 between a steep face (x 0..1, z 0..1) and a shallow one (x 1..3, z 1..0):
// each face counts once, whatever its size.
TEST(SurfaceQueryNormals, BentGridAveragesUnitFaceNormals)
{
    QuerySurface s(grid(2, 1));
    const double xs[3] = {0, 1, 3};
    const double zs[3] = {0, 1, 0};
    s.placeGrid([&](int32_t i, int32_t j) { return pt(xs[i], j, zs[i]); });
    const SurfaceQuery query(s.surface);
    const int32_t steep = s.mesh.gridFace(0, 0);
    const int32_t shallow = s.mesh.gridFace(1, 0);
    EXPECT_TRUE(near(query.getFaceNormal(steep), vec(-4, 0, 4)));
    EXPECT_TRUE(near(query.getFaceNormal(shallow), vec(4, 0, 8)));
    const Vec ridge = unit(unit(vec(-1, 0, 1)) + unit(vec(1, 0, 2)));
    EXPECT_TRUE(near(query.getVertNormal(s.mesh.gridVert(1, 0)), ridge));
    EXPECT_TRUE(near(query.getEdgeNormal(s.gridEdge(1, 0, 1, 1)), ridge));
    EXPECT_TRUE(near(query.getVertNormal(s.mesh.gridVert(0, 1)), unit(vec(-1, 0, 1))));
    EXPECT_TRUE(near(query.getEdgeNormal(s.gridEdge(2, 0, 2, 1)), unit(vec(1, 0, 2))));
}

TEST(SurfaceQueryNormals, AFaceCollapsedToAPointAddsNothingToAVertexNormal)
{
    QuerySurface s(grid(3, 3));
    s.placeGrid([](int32_t i, int32_t j) {
        const bool collapsed = (i == 1 || i == 2) && (j == 1 || j == 2);
        return collapsed ? pt(1.5, 1.5, 0) : pt(i, j, 0);
    });
    const SurfaceQuery query(s.surface);
    EXPECT_EQ(query.getFaceNormal(s.mesh.gridFace(1, 1)), vec(0, 0, 0));
    EXPECT_TRUE(near(query.getVertNormal(s.mesh.gridVert(1, 1)), vec(0, 0, 1)));
    EXPECT_TRUE(near(query.getEdgeNormal(s.gridEdge(1, 1, 2, 1)), vec(0, 0, 1)));
}

// Face (0, 0) of a 1 x 2 grid is collapsed onto its bottom edge (its left and right sides have
// no length); that edge takes the normal of face (0, 1), beyond the collapsed face's top side.
TEST(SurfaceQueryNormals, EdgeOfAQuadWithCollapsedSidesTakesTheFaceBeyond)
{
    QuerySurface s(grid(1, 2));
    s.placeGrid([](int32_t i, int32_t j) { return j == 2 ? pt(i, 1, 1) : pt(i, 0, 0); });
    const SurfaceQuery query(s.surface);
    EXPECT_EQ(query.getFaceNormal(s.mesh.gridFace(0, 0)), vec(0, 0, 0));
    EXPECT_TRUE(near(query.getEdgeNormal(s.gridEdge(0, 0, 1, 0)), unit(vec(0, -1, 1))));

    // Within the surface tolerance is collapsed too; beyond it the face speaks for itself.
    s.place(s.mesh.gridVertNumber(0, 1), pt(0, 0, 5e-6));
    EXPECT_TRUE(near(query.getEdgeNormal(s.gridEdge(0, 0, 1, 0)), unit(vec(0, -1, 1)), 1e-5));
    s.place(s.mesh.gridVertNumber(0, 1), pt(0, 0, 1));
    s.place(s.mesh.gridVertNumber(1, 1), pt(1, 0, 1));
    EXPECT_TRUE(near(query.getEdgeNormal(s.gridEdge(0, 0, 1, 0)), vec(0, -1, 0)));
}

TEST(SurfaceQueryDeadElements, GiveTheEmptyAnswerWithAReport)
{
    QuerySurface s(grid(2, 2));
    s.placeGrid([](int32_t i, int32_t j) { return pt(i, j, 0); });
    const int32_t deadFace = s.mesh.gridFace(1, 1);
    {
        cx4::TopologyManip edit(s.surface);
        edit.deleteFace(deadFace);
        edit.commitStep();
    }
    const int32_t vertCount = static_cast<int32_t>(s.surface.verts().size());
    const int32_t edgeCount = static_cast<int32_t>(s.surface.edges().size());
    SurfaceQuery query(s.surface);
    const std::function<bool()> checks[] = {
        [&] { std::set<int32_t> g; return query.collectVertGrips(vertCount, g) == 0 && g.empty(); },
        [&] { std::set<int32_t> g; query.collectEdgeGrips(edgeCount + 3, g); return g.empty(); },
        [&] { std::set<int32_t> g; query.collectFaceGrips(deadFace, g); return g.empty(); },
        [&] { return query.getEdgeEnds(-1) == SurfaceQuery::PointPair{}; },
        [&] { return query.getFaceBox(deadFace).sMin == DBL_MAX && query.getFaceBox(-1).mAxes == 7; },
        [&] { return query.getVertDirection(-1, 0) == Vec{}; },
        [&] { return query.getVertDirections(vertCount) == SurfaceQuery::PointPair{}; },
        [&] { return query.getEdgeDirection(edgeCount) == Vec{}; },
        [&] { return query.getFaceDirection(deadFace) == Vec{}; },
        [&] { return query.getCornerNormal(-5) == Vec{}; },
        [&] { return query.getFaceNormal(deadFace) == Vec{}; },
        [&] { return query.getVertNormal(vertCount) == Vec{}; },
        [&] { return query.getEdgeNormal(-1) == Vec{}; },
    };
    for (std::size_t k = 0; k < std::size(checks); ++k) {
        cxtest::DebugCapture capture;
        EXPECT_TRUE(checks[k]()) << "check " << k;
        ASSERT_GE(capture.count(), 1u) << "check " << k;
        EXPECT_NE(capture.texts()[0].find("cx4::SurfaceQuery::"), std::string::npos) << capture.texts()[0];
    }
}
