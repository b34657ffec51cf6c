/*
 * Drives a GripWalker over small quad grids and a five-spoked star, checking after each step where
 * it stands, which grip it holds and how much interval it covered. A walk starts from a grip
 * index, a base compass direction, a start type and a bias; step() then either moves inside a
 * compound grip's block, covering 0, or crosses an edge to the next vertex, covering that edge's
 * interval. The fixtures give every vertex its plain grip first, and single tests then swap in
 * compound grips or change intervals before building the walker. Compass indices count
 * counterclockwise, modulo the vertex's valence.
 */
#include "navigation/GripWalker.h"

#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using cx4::GripPos;
using cx4::GripWalker;

constexpr int32_t kNorth = 0; // compass indices of grid vertices, oriented by their EAST link
constexpr int32_t kWest = 1;
constexpr int32_t kSouth = 2;
constexpr int32_t kEast = 3;

// A grid whose grip v is the primary grip of vertex v.
class GripWalkerGrid : public ::testing::Test {
protected:
    // Runs after the members below are built, so the grid already has its vertices when grips are
    // given out. The pointer is kept because giveCompound needs the same grip object later.
    void SetUp() override { grips = &griptest::giveVertGrips(surface); }
    int32_t vert(int32_t i, int32_t j) const { return grid.gridVert(i, j); }
    int32_t heading(const GripWalker& w) const { return w.getWalker().getCompassIndex(0); }

    // Declaration order matters here: manip is built on surface, and grid is built through manip.
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 3, 3);
    cx4::ExGrip* grips = nullptr;
};

TEST_F(GripWalkerGrid, EachStepReachesTheNextPrimaryGripOverItsEdgeInterval)
{
    // Fixture vertices 4..7 are (0, 1) .. (3, 1).
    const double intervals[3] = {0.5, 2.0, 1.5};
    // Three different lengths, set before the walk, so that a step reporting the wrong edge's
    // interval cannot pass unnoticed.
    for (int32_t k = 0; k < 3; ++k)
        manip.setInterval(grid.edge(4 + k, 5 + k), intervals[k]);
    GripWalker w(&surface, vert(0, 1), kEast, GripWalker::kAlong, 0);
    ASSERT_TRUE(w.isValid());
    for (int32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "step " << k);
        w.step();
        ASSERT_TRUE(w.isValid());
        EXPECT_DOUBLE_EQ(w.getLastStep(), intervals[k]);
        // A default GripPos is the place of a plain vertex grip, the centre with no offset into a
        // block.
        EXPECT_EQ(w.getPos(), GripPos{});
        EXPECT_TRUE(w.hasGrip());
        EXPECT_EQ(w.currentGrip().index(), vert(k + 1, 1));
    }
    // The boundary has no way on and no end condition: nothing measured, the walk ends.
    EXPECT_EQ(w.nextDirection(), -1);
    w.step();
    EXPECT_FALSE(w.isValid());
    // With no end condition the last step reads -1, which tells this ending apart from one that
    // measured 0 or more.
    EXPECT_DOUBLE_EQ(w.getLastStep(), -1.0);
    EXPECT_EQ(w.currentGrip().index(), -1);
    EXPECT_FALSE(w.turned().isValid());
}

TEST_F(GripWalkerGrid, StartTypesFaceAroundTheBaseDirection)
{
    // The heading is the base turned by the type: kAlong adds 0, kNext 1, kOpposite 2 and
    // kPrevious 3, modulo 4. For example, kEast with kPrevious gives (3 + 3) mod 4 = 2, SOUTH.
    // When that way lies off the mesh, the walker keeps the heading but holds the opposite link,
    // so forward is false.
    struct Case {
        int32_t i, j;
        int32_t base;
        int32_t type;
        int32_t bias;
        int32_t heading;
        bool forward;
    };
    const Case cases[] = {
        {1, 1, kNorth, GripWalker::kAlong, 1, kNorth, true},
        {1, 1, kNorth, GripWalker::kOpposite, 2, kSouth, true},
        {1, 1, kNorth, GripWalker::kNext, 2, kWest, true},
        {1, 1, kNorth, GripWalker::kPrevious, 1, kEast, true},
        // (1, 0): the faceless WEST link covers WEST and SOUTH; SOUTH is off the mesh.
        {1, 0, kNorth, GripWalker::kNext, 2, kWest, true},     // along the boundary edge
        {1, 0, kWest, GripWalker::kNext, 2, kSouth, false},    // NORTH reversed instead
        {1, 0, kEast, GripWalker::kPrevious, 1, kSouth, false}, // NORTH reversed instead
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.i << ", " << c.j << ") base " << c.base
                                        << " type " << c.type);
        const GripWalker w(&surface, vert(c.i, c.j), c.base, c.type, c.bias);
        ASSERT_TRUE(w.isValid());
        EXPECT_EQ(heading(w), c.heading);
        EXPECT_EQ(w.getWalker().hasForwardOrientation(), c.forward);
        EXPECT_EQ(w.getSide(), 0);
        EXPECT_EQ(w.currentGrip().index(), vert(c.i, c.j));
    }
}

TEST_F(GripWalkerGrid, OutOfTheMeshTheEndConditionIsTheLastStep)
{
    // Vertices 0, 1 and 2 are the start of the bottom row, so these are the two border edges that
    // meet at (1, 0), where the walk leaves the mesh.
    manip.setEndCondition(grid.edge(0, 1), 0.5);
    manip.setEndCondition(grid.edge(1, 2), 0.5);
    // WEST with kNext heads SOUTH, off the mesh, so there is no next direction from the very
    // start. The single step measures the end condition, 0.5, and then the walk is over.
    GripWalker w(&surface, vert(1, 0), kWest, GripWalker::kNext, 2);
    EXPECT_EQ(w.nextDirection(), -1);
    w.step();
    EXPECT_DOUBLE_EQ(w.getLastStep(), 0.5);
    EXPECT_FALSE(w.isValid());
}

TEST_F(GripWalkerGrid, OffMeshTestSeparatesTheOutsideFromTheBoundaryEdge)
{
    EXPECT_TRUE(cx4::isCompassOffMesh(&surface, vert(1, 0), kSouth));
    // Compass indices wrap by the valence: 2 + 4 = 6 is SOUTH again at a vertex of valence 4.
    EXPECT_TRUE(cx4::isCompassOffMesh(&surface, vert(1, 0), kSouth + 4));
    EXPECT_FALSE(cx4::isCompassOffMesh(&surface, vert(1, 0), kWest));
    EXPECT_FALSE(cx4::isCompassOffMesh(&surface, vert(1, 0), kNorth));
    EXPECT_FALSE(cx4::isCompassOffMesh(&surface, vert(1, 1), kSouth));
}

TEST_F(GripWalkerGrid, TurnedStartsOneCompassStepLeft)
{
    GripWalker w(&surface, vert(1, 1), kNorth, GripWalker::kAlong, 0);
    const GripWalker left = w.turned();
    ASSERT_TRUE(left.isValid());
    EXPECT_EQ(heading(left), kWest);
    EXPECT_EQ(left.currentGrip().index(), vert(1, 1));
    // Each turn adds one to the compass index: WEST is 1, and two more turns give 3, EAST.
    EXPECT_EQ(heading(left.turned().turned()), kEast);
}

// Two neighbouring interior vertices A = (1, 1) and B = (2, 1) with compound grips.
TEST_F(GripWalkerGrid, BetweenCompoundGripsOfEqualSpanTheLaneIsKept)
{
    // Spoke lengths 1: sector s holds (s, 1, 0) and (s, 1, 1), entries 2 s and 2 s + 1.
    const int32_t firstA = griptest::giveCompound(*grips, vert(1, 1), {1, 1, 1, 1});
    // Both blocks reach one step to either side of the EAST heading, so a lane beside A has a
    // matching lane beside B.
    const int32_t firstB = griptest::giveCompound(*grips, vert(2, 1), {1, 1, 1, 1});
    // North-east of A, heading EAST.
    GripWalker w(&surface, firstA + 2 * kEast + 1, kEast, GripWalker::kAlong, 0);
    // Entry 2 * 3 + 1 = 7 of A's block is (3, 1, 1), in the sector between EAST and NORTH. It
    // already lies on A's eastern rim, so the first step leaves the block.
    ASSERT_TRUE(w.isValid());
    EXPECT_EQ(w.getPos(), (GripPos{kEast, 1, 1}));
    EXPECT_EQ(w.getSide(), 1);

    w.step(); // out of A's block, over to B, keeping the northern lane
    EXPECT_DOUBLE_EQ(w.getLastStep(), 1.0);
    EXPECT_TRUE(w.hasGrip());
    EXPECT_EQ(w.getWalker().getVert().index(), vert(2, 1));
    EXPECT_EQ(w.getPos(), (GripPos{0, 1, 1})); // north-west of B
    EXPECT_EQ(w.currentGrip().index(), firstB + 1);

    // Crossing B along its northern lane goes from the north-west corner to the end of the NORTH
    // spoke, entry 0, then to the north-east corner, entry 7. The vertex stays B throughout, so
    // these steps cover 0.
    const std::vector<GripPos> inside = {{0, 1, 0}, {kEast, 1, 1}};
    const std::vector<int32_t> gripsInside = {firstB, firstB + 2 * kEast + 1};
    for (std::size_t k = 0; k < inside.size(); ++k) {
        w.step();
        EXPECT_EQ(w.getLastStep(), 0.0);
        EXPECT_EQ(w.getPos(), inside[k]);
        EXPECT_EQ(w.currentGrip().index(), gripsInside[k]);
        EXPECT_EQ(w.getWalker().getVert().index(), vert(2, 1));
    }
    w.step();
    EXPECT_DOUBLE_EQ(w.getLastStep(), 1.0);
    EXPECT_EQ(w.getWalker().getVert().index(), vert(3, 1));
}

TEST_F(GripWalkerGrid, BetweenCompoundGripsOfDifferentSpanTheGripIsLost)
{
    const int32_t firstA = griptest::giveCompound(*grips, vert(1, 1), {1, 1, 1, 1});
    // B's NORTH spoke is 2 long, so across the heading B spans 2 + 1 = 3 against A's 1 + 1 = 2,
    // and A's lane has no counterpart there.
    griptest::giveCompound(*grips, vert(2, 1), {2, 1, 1, 1});
    GripWalker w(&surface, firstA + 2 * kEast + 1, kEast, GripWalker::kAlong, 0);
    w.step();
    // Losing the grip does not spoil the measurement: the edge's interval is still reported, while
    // currentGrip() gives -1.
    EXPECT_DOUBLE_EQ(w.getLastStep(), 1.0);
    EXPECT_FALSE(w.hasGrip());
    EXPECT_EQ(w.getPos(), (GripPos{kWest, 1, 0})); // the far end of B's WEST spoke
    EXPECT_EQ(w.currentGrip().index(), -1);
}

TEST(GripWalkerUnoriented, AVertexWithoutOrientationEndsTheWalkOneStepLater)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    cxtest::MeshLayout layout;
    layout.vertCount = 8;
    for (int32_t j = 0; j < 2; ++j)
        for (int32_t i = 0; i < 4; ++i)
            layout.positions.push_back({i, j});
    for (int32_t i = 0; i < 3; ++i)
        layout.faces.push_back({{i, i + 1, i + 5, i + 4}});
    // Vertex 2 is the third of the bottom row, so the walk from vertex 0 meets it on its second
    // step.
    layout.unorientedVerts = {2};
    const cxtest::TestMesh mesh = cxtest::buildMesh(manip, layout);
    griptest::giveVertGrips(surface);

    GripWalker w(&surface, mesh.vert(0), kEast, GripWalker::kAlong, 0);
    w.step();
    EXPECT_DOUBLE_EQ(w.getLastStep(), 1.0);
    w.step();
    // Arriving still counts: the walker is valid and the edge measured, but there is no grip. Only
    // the following step ends the walk, with 0 as its length rather than the -1 of a border
    // without an end condition.
    ASSERT_TRUE(w.isValid());
    EXPECT_DOUBLE_EQ(w.getLastStep(), 1.0);
    EXPECT_EQ(w.getWalker().getVert().index(), mesh.vert(2));
    EXPECT_FALSE(w.hasGrip());
    w.step();
    EXPECT_FALSE(w.isValid());
    EXPECT_EQ(w.getLastStep(), 0.0);
}

// Vertex 0 of a valence-5 star; spoke vertex 1 + k lies on the spoke of compass index
// (3 + k) mod 5 (the OrientLink towards vertex 1 is EAST, compass 3).
class GripWalkerStar : public ::testing::Test {
protected:
    void SetUp() override
    {
        grips = &griptest::giveVertGrips(surface);
        // Spoke k gets length 1 + 0.25 k, from 1 to 2, so the length of a step alone tells which
        // spoke was walked.
        for (int32_t k = 0; k < 5; ++k)
            manip.setInterval(star.edge(0, 1 + k), 1.0 + 0.25 * k);
    }
    int32_t spokeCompass(int32_t k) const { return (3 + k) % 5; }
    // The compass index, at spoke vertex 1, of the spoke towards the centre.
    int32_t inwards() const
    {
        // Looked up by edge, since a spoke vertex has its own orientation and the centre's
        // numbering does not carry over to it.
        cx4::VertCompass around(&surface, star.vert(1));
        return around.seekEdge(star.edge(0, 1)).getCompass();
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh star = cxtest::buildStar(manip, 5);
    cx4::ExGrip* grips = nullptr;
};

TEST_F(GripWalkerStar, StepsAlongASpokeCoverItsInterval)
{
    // Confirms the spoke numbering the star tests rest on: k = 2 is compass (3 + 2) mod 5 = 0,
    // towards vertex 3, whose spoke is 1.5 long.
    ASSERT_EQ(cx4::VertCompass(&surface, star.vert(0)).seekEdge(star.edge(0, 3)).getCompass(),
              spokeCompass(2));
    GripWalker w(&surface, star.vert(0), spokeCompass(2), GripWalker::kAlong, 0);
    w.step();
    EXPECT_DOUBLE_EQ(w.getLastStep(), 1.5);
    EXPECT_EQ(w.currentGrip().index(), star.vert(3));
}

TEST_F(GripWalkerStar, ThroughTheStarBiasPicksTheWayOn)
{
    // With five spokes none lies straight opposite the one arrived by, so the bias has to choose
    // between the two nearest to it; bias 0 chooses neither.
    struct Case {
        int32_t bias;
        int32_t spoke; // the spoke vertex 1 + k walked out to; -1: no way on
    };
    // Arriving from vertex 1 the back direction is compass 3; bias 1 goes on at 3 - 2 = 1
    // (vertex 4), bias 2 at 3 + 2 = 0 (vertex 3).
    const Case cases[] = {{0, -1}, {1, 4}, {2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bias " << c.bias);
        GripWalker w(&surface, star.vert(1), inwards(), GripWalker::kAlong, c.bias);
        w.step();
        ASSERT_TRUE(w.isValid());
        EXPECT_DOUBLE_EQ(w.getLastStep(), 1.0);
        EXPECT_EQ(w.currentGrip().index(), star.vert(0));
        EXPECT_EQ(w.getPos(), GripPos{});
        EXPECT_EQ(w.valenceHere(), 5);
        if (c.spoke == -1) {
            // The walker is still valid at the centre and holds its grip; it merely has no
            // direction to continue in.
            EXPECT_FALSE(w.getWalker().hasForwardOrientation());
            EXPECT_EQ(w.nextDirection(), -1);
            continue;
        }
        EXPECT_EQ(w.nextDirection(), spokeCompass(c.spoke - 1));
        w.step();
        // Vertex 4 is spoke k = 3, length 1.75; vertex 3 is k = 2, length 1.5.
        EXPECT_DOUBLE_EQ(w.getLastStep(), 1.0 + 0.25 * (c.spoke - 1));
        EXPECT_EQ(w.currentGrip().index(), star.vert(c.spoke));
    }
}

TEST_F(GripWalkerStar, InsideACompoundGripStepsCoverNothing)
{
    const int32_t first = griptest::giveCompound(*grips, star.vert(0), {1, 1, 1, 1, 1});
    const int32_t spoke = spokeCompass(0);
    // The vertex index still names the primary grip, so the walk starts at the centre of the block
    // and needs one step to reach the spoke's end, entry 2 * 3 = 6.
    GripWalker w(&surface, star.vert(0), spoke, GripWalker::kAlong, 0);
    w.step();
    ASSERT_TRUE(w.isValid());
    EXPECT_EQ(w.getLastStep(), 0.0);
    EXPECT_EQ(w.getPos(), (GripPos{spoke, 1, 0}));
    EXPECT_EQ(w.currentGrip().index(), first + 2 * spoke);
    EXPECT_EQ(w.getWalker().getVert().index(), star.vert(0));

    w.step(); // leaves the block: the mesh walker moves
    EXPECT_DOUBLE_EQ(w.getLastStep(), 1.0);
    EXPECT_EQ(w.getWalker().getVert().index(), star.vert(1));
    EXPECT_FALSE(w.hasGrip()); // spans differ: a compound block against a plain vertex
    EXPECT_EQ(w.getPos(), GripPos{});
}

} // namespace
