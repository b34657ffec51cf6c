#include "navigation/MeshWalker.h"

#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using cx4::IsoSegment;
using cx4::LEFT_HANDED;
using cx4::MeshWalker;
using cx4::NO_HANDED;

constexpr double kTol = 1e-9;

struct Surface {
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};

    const cx4::LinkData& link(int32_t l) const { return surface.links()[static_cast<uint32_t>(l)]; }
    cx4::LinkHandle linkHandle(int32_t l) const { return {l, &surface}; }
};

TEST(MeshWalkerStepping, EveryStepOnAUnitGridIsOneAndStraightOn)
{
    Surface s;
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(s.manip, 3, 3);
    const int32_t compassOf[4] = {0, 3, 2, 1};
    const int32_t di[4] = {0, 1, 0, -1};
    const int32_t dj[4] = {1, 0, -1, 0};
    for (int32_t j = 0; j <= 3; ++j) {
        for (int32_t i = 0; i <= 3; ++i) {
            for (int32_t d = cx4::NORTH; d <= cx4::WEST; ++d) {
                const int32_t ti = i + di[d];
                const int32_t tj = j + dj[d];
                if (ti < 0 || ti > 3 || tj < 0 || tj > 3)
                    continue;
                SCOPED_TRACE(testing::Message() << "(" << i << ", " << j << ") direction " << d);
                MeshWalker w(cx4::VertHandle(grid.gridVert(i, j), &s.surface), d);
                w.step();
                ASSERT_TRUE(w.isValid());
                EXPECT_DOUBLE_EQ(w.getStepLength(), 1.0);
                EXPECT_EQ(w.getVert().index(), grid.gridVert(ti, tj));
                EXPECT_EQ(w.getCompassIndex(0), compassOf[d]);
                // Only where the way goes on into the mesh is there a heading to follow.
                const bool inside = ti + di[d] >= 0 && ti + di[d] <= 3 && tj + dj[d] >= 0 &&
                                    tj + dj[d] <= 3;
                if (inside) {
                    EXPECT_TRUE(w.hasForwardOrientation());
                }
            }
        }
    }
}

TEST(MeshWalkerStepping, FromAPointOfAnEdgeTheStepIsTheRestOfTheEdge)
{
    Surface s;
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(s.manip, 2, 2);
    const int32_t l = grid.link(grid.gridFace(0, 0), 0); // (0, 0) to (1, 0)
    MeshWalker w = MeshWalker(s.linkHandle(l), 0.25).turned(1);
    ASSERT_TRUE(w.isHeadingAlongLink());
    w.step();
    EXPECT_DOUBLE_EQ(w.getStepLength(), 0.75);
    EXPECT_EQ(w.getVert().index(), grid.gridVert(1, 0));
    // The edge's own link starts at (0, 0): the step covered 0.25 .. 1 of it.
    EXPECT_EQ(w.getStepParam(), (IsoSegment{0.25, 1.0, 0.0, IsoSegment::kOnEdge, &s.surface, s.link(l).Edge}));

    MeshWalker back = w.turned(2);
    back.step();
    EXPECT_EQ(back.getVert().index(), grid.gridVert(0, 0));
    EXPECT_EQ(back.getStepParam(), (IsoSegment{1.0, 0.0, 0.0, IsoSegment::kOnEdge, &s.surface, s.link(l).Edge}));
}

TEST(MeshWalkerStepping, AcrossAUniformQuadToTheOppositeSide)
{
    Surface s;
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(s.manip, 3, 3);
    const int32_t face = grid.gridFace(1, 1);
    MeshWalker w(s.linkHandle(grid.link(face, 0)), 0.5);
    w.step();
    ASSERT_TRUE(w.isValid());
    EXPECT_DOUBLE_EQ(w.getStepLength(), 1.0);
    EXPECT_TRUE(w.isOnEdge());
    EXPECT_EQ(w.getEdge().index(), s.link(grid.link(face, 2)).Edge);
    EXPECT_DOUBLE_EQ(w.getLinkDistance(), 0.5);
    EXPECT_EQ(w.getFaceAhead().index(), grid.gridFace(1, 2));
    EXPECT_EQ(w.getStepParam(), (IsoSegment{0.0, 1.0, 0.5, IsoSegment::kConstantS, &s.surface, face}));

    // Sideways across the next face, from its left side.
    MeshWalker across(s.linkHandle(grid.link(grid.gridFace(1, 2), 3)), 0.25);
    across.step();
    EXPECT_DOUBLE_EQ(across.getStepLength(), 1.0);
    EXPECT_EQ(across.getEdge().index(), s.link(grid.link(grid.gridFace(1, 2), 1)).Edge);
    EXPECT_DOUBLE_EQ(across.getEdgeParam(), 0.75);
}

// Intervals that no binary sum hits exactly: a crossing of a plain quad still lands where the
// plain formula puts it, the entry's distance from the far link's end, to the bit.
TEST(MeshWalkerStepping, AcrossQuadsOfUnevenIntervalsToTheBit)
{
    Surface s;
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(s.manip, 3, 3);
    const double columns[3] = {0.1, 1.0 / 3.0, 0.7};
    const double rows[3] = {0.3, 1.0 / 7.0, 2.9};
    for (int32_t j = 0; j < 3; ++j) {
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t f = grid.gridFace(i, j);
            for (int32_t side = 0; side < 4; ++side)
                s.manip.setInterval(s.link(grid.link(f, side)).Edge, side % 2 == 0 ? columns[i] : rows[j]);
        }
    }
    s.manip.commitStep();

    for (const auto [i, j] : {std::pair{1, 1}, std::pair{0, 2}, std::pair{2, 0}}) {
        const int32_t f = grid.gridFace(i, j);
        const double along[4] = {columns[i], rows[j], columns[i], rows[j]};
        for (int32_t side = 0; side < 4; ++side) {
            for (const double share : {0.2, 0.5, 0.9}) {
                SCOPED_TRACE(testing::Message() << "face (" << i << ", " << j << ") side " << side << " at " << share);
                const double k = along[side];
                const double t = share * k;
                MeshWalker w(s.linkHandle(grid.link(f, side)), t);
                w.step();
                ASSERT_TRUE(w.isValid());
                EXPECT_EQ(w.getStepLength(), along[(side + 1) % 4]);
                const int32_t far = grid.link(f, (side + 2) % 4);
                ASSERT_EQ(w.getEdge().index(), s.link(far).Edge);
                // The far link runs the other way: the entry lies k - t from its start.
                const double fromStart = k - t;
                if (w.getCurrentLink().index() == far)
                    EXPECT_EQ(w.getLinkDistance(), fromStart);
                else
                    EXPECT_EQ(w.getLinkDistance(), k - fromStart);
            }
        }
    }
}

TEST(MeshWalkerStepping, ATJunctionInTheWayIsLandedOn)
{
    Surface s;
    const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(s.manip);
    // Down from the middle of the top side (interval 2) of the wide face 2 to vertex 4.
    MeshWalker w(s.linkHandle(mesh.link(2, 3)), 1.0);
    w.step();
    ASSERT_TRUE(w.isValid());
    EXPECT_DOUBLE_EQ(w.getStepLength(), 1.0);
    EXPECT_EQ(w.getVert().index(), mesh.vert(4));
    EXPECT_EQ(w.getCurrentLink().index(), mesh.link(1, 3)); // straight on, SOUTH
    EXPECT_TRUE(w.isHeadingAlongLink());
    w.step();
    EXPECT_EQ(w.getVert().index(), mesh.vert(1));
}

TEST(MeshWalkerStepping, NonUniformQuadInterpolatesTheSidesBesideTheEntry)
{
    Surface s;
    cxtest::MeshLayout layout;
    layout.vertCount = 4;
    layout.positions = {{0, 0}, {2, 0}, {2, 3}, {0, 3}};
    layout.faces = {{{0, 1, 2, 3}, {}, cx4::kFaceNunurbs}};
    layout.intervals = {{{0, 1}, 2.0}, {{1, 2}, 3.0}, {{2, 3}, 2.0}, {{3, 0}, 1.0}};
    const cxtest::TestMesh quad = cxtest::buildMesh(s.manip, layout);
    // Left side 1, right side 3: halfway along the bottom the crossing is 2 long.
    MeshWalker w(s.linkHandle(quad.link(0, 0)), 1.0);
    w.step();
    EXPECT_DOUBLE_EQ(w.getStepLength(), 2.0);
    EXPECT_EQ(w.getEdge().index(), quad.edge(2, 3));
    EXPECT_DOUBLE_EQ(w.getLinkDistance(), 1.0);
    EXPECT_FALSE(w.hasForwardOrientation()); // the top side is the boundary
    // In the face's rectangular domain [0, 2] x [0, 1] the step ran up the middle.
    EXPECT_EQ(w.getStepParam(), (IsoSegment{0.0, 1.0, 1.0, IsoSegment::kConstantS, &s.surface, quad.face(0)}));

    MeshWalker nearLeft(s.linkHandle(quad.link(0, 0)), 0.5);
    nearLeft.step();
    EXPECT_DOUBLE_EQ(nearLeft.getStepLength(), 0.75 * 1.0 + 0.25 * 3.0);
}

// A face of four different side lengths, crossed from each side off its middle: the step's
// parameter range runs the face's whole domain [0, 2] x [0, 1] from side to side, whichever
// side it lands on (the crossing's length weighs the two sides beside it by where it runs).
TEST(MeshWalkerStepping, NonUniformQuadCrossingsSpanItsDomainFromEverySide)
{
    Surface s;
    cxtest::MeshLayout layout;
    layout.vertCount = 4;
    layout.positions = {{0, 0}, {2, 0}, {2, 3}, {0, 1}};
    layout.faces = {{{0, 1, 2, 3}, {}, cx4::kFaceNunurbs}};
    layout.intervals = {{{0, 1}, 2.0}, {{1, 2}, 3.0}, {{2, 3}, 4.0}, {{3, 0}, 1.0}};
    const cxtest::TestMesh quad = cxtest::buildMesh(s.manip, layout);
    struct Case {
        int32_t side;     // entered through this side's link
        double distance;  // from the link's start
        IsoSegment param; // the step in the face's domain, its ends in either order
    };
    const int32_t face = quad.face(0);
    const Case cases[] = {
        {0, 0.5, {0.0, 1.0, 0.5, IsoSegment::kConstantS, &s.surface, face}},
        {0, 1.5, {0.0, 1.0, 1.5, IsoSegment::kConstantS, &s.surface, face}},
        {1, 1.0, {0.0, 2.0, 1.0 / 3.0, IsoSegment::kConstantT, &s.surface, face}},
        {1, 2.5, {0.0, 2.0, 2.5 / 3.0, IsoSegment::kConstantT, &s.surface, face}},
        {2, 1.0, {0.0, 1.0, 1.5, IsoSegment::kConstantS, &s.surface, face}},
        {2, 3.0, {0.0, 1.0, 0.5, IsoSegment::kConstantS, &s.surface, face}},
        {3, 0.25, {0.0, 2.0, 0.75, IsoSegment::kConstantT, &s.surface, face}},
        {3, 0.75, {0.0, 2.0, 0.25, IsoSegment::kConstantT, &s.surface, face}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " at " << c.distance);
        MeshWalker w(s.linkHandle(quad.link(0, c.side)), c.distance);
        w.step();
        ASSERT_TRUE(w.isValid());
        const IsoSegment got = w.getStepParam();
        EXPECT_EQ(got.mKind, c.param.mKind);
        EXPECT_EQ(got.mElement, face);
        EXPECT_NEAR(std::min(got.mLo, got.mHi), c.param.mLo, kTol);
        EXPECT_NEAR(std::max(got.mLo, got.mHi), c.param.mHi, kTol);
        EXPECT_NEAR(got.mValue, c.param.mValue, kTol);
    }
}

class MeshWalkerTriangle : public ::testing::Test {
protected:
    MeshWalkerTriangle()
    {
        cxtest::MeshLayout layout;
        layout.vertCount = 3;
        layout.positions = {{0, 0}, {2, 0}, {1, 1.7}};
        layout.faces = {{{0, 1, 2}}};
        layout.intervals = {{{0, 1}, 2.0}, {{1, 2}, 2.0}, {{2, 0}, 2.0}};
        tri = cxtest::buildMesh(s.manip, layout);
    }
    Surface s;
    cxtest::TestMesh tri;
};

TEST_F(MeshWalkerTriangle, CrossingsLandTwoSidesOnOrStopAtTheCentre)
{
    struct Case {
        double entry;
        bool leftHanded;
        int32_t side;       // side link landed on
        double fromItsEnd;  // distance from that link's end vertex
    };
    const Case cases[] = {
        {0.5, false, 1, 0.5}, // first half: two sides back
        {1.5, false, 2, 1.5}, // second half: two sides ahead
        {1.0, true, 1, 1.0},  // the middle, left-handed: as the first half
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.entry);
        MeshWalker w(s.linkHandle(tri.link(0, 0)), c.entry);
        if (c.leftHanded)
            w.resetHandedness();
        w.step();
        ASSERT_TRUE(w.isValid());
        EXPECT_DOUBLE_EQ(w.getStepLength(), 2.0);
        const int32_t landed = tri.link(0, c.side);
        EXPECT_EQ(w.getEdge().index(), s.link(landed).Edge);
        EXPECT_NEAR(w.getDistanceFrom(s.link(s.link(landed).Next).Vert), c.fromItsEnd, kTol);
        EXPECT_EQ(w.getFaceAhead().index(), -1); // out of the face, off the mesh
    }

    // In the frame of side 2 (boundary coordinate 4 .. 6) the first crossing runs the whole
    // side at depth 0.5, from the corner it entered beside.
    MeshWalker first(s.linkHandle(tri.link(0, 0)), 0.5);
    first.step();
    EXPECT_EQ(first.getStepParam(), (IsoSegment{6.0, 4.0, 0.5, IsoSegment::kConstantT, &s.surface, tri.face(0)}));

    // At the middle without a hand the walk ends at the centre, half a side in.
    MeshWalker w(s.linkHandle(tri.link(0, 0)), 1.0);
    w.step();
    EXPECT_TRUE(w.isInvalid());
    EXPECT_DOUBLE_EQ(w.getStepLength(), 1.0);
    EXPECT_EQ(w.getStepParam(), (IsoSegment{0.0, 1.0, 1.0, IsoSegment::kConstantS, &s.surface, tri.face(0)}));
}

TEST_F(MeshWalkerTriangle, PlacingInsideAFaceWithoutFourSides)
{
    const cx4::FaceHandle face(tri.face(0), &s.surface);
    // Depth 0.25 under the middle of side 1 (boundary coordinate 3), heading for that side.
    MeshWalker w(face, 3.0, 0.25, 0, NO_HANDED);
    ASSERT_TRUE(w.isValid());
    EXPECT_DOUBLE_EQ(w.getStepLength(), 0.25);
    EXPECT_EQ(w.getEdge().index(), s.link(tri.link(0, 1)).Edge);
    EXPECT_DOUBLE_EQ(w.getDistanceFrom(s.link(tri.link(0, 1)).Vert), 1.0);
    // A point on the boundary is where it is.
    EXPECT_DOUBLE_EQ(MeshWalker(face, 3.0, 0.0, 0, NO_HANDED).getStepLength(), 0.0);
}

TEST(MeshWalkerStepping, BoundaryEndConditionsGiveTheLastStep)
{
    struct Case {
        const char* name;
        double west; // end condition of (0,0)-(1,0), or none when negative
        double east; // of (1,0)-(2,0)
        double expected;
    };
    const Case cases[] = {
        {"smaller of the two", 0.5, 0.3, 0.3},
        {"either way round", 0.3, 0.5, 0.3},
        {"neighbour without one", -1.0, 0.3, -1.0},
        {"none on the edge", 0.5, -1.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s;
        const cxtest::TestMesh grid = cxtest::buildRegularGrid(s.manip, 2, 2);
        if (c.west >= 0)
            s.manip.setEndCondition(grid.edge(0, 1), c.west);
        if (c.east >= 0)
            s.manip.setEndCondition(grid.edge(1, 2), c.east);
        // Down the middle column to the bottom boundary, where no heading goes on.
        MeshWalker w(cx4::VertHandle(grid.gridVert(1, 1), &s.surface), cx4::SOUTH);
        w.step();
        ASSERT_TRUE(w.isValid());
        EXPECT_FALSE(w.hasForwardOrientation());
        w.step();
        EXPECT_TRUE(w.isInvalid());
        EXPECT_DOUBLE_EQ(w.getStepLength(), c.expected);
        // Nothing more happens to an invalid walker.
        w.advance();
        EXPECT_DOUBLE_EQ(w.getStepLength(), c.expected);
    }
}

TEST(MeshWalkerStepping, PlacingInAQuadFromAPointInside)
{
    Surface s;
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(s.manip, 3, 3);
    const cx4::FaceHandle face(grid.gridFace(1, 1), &s.surface);
    const int32_t top = grid.link(face.index(), 2);

    MeshWalker up(face, 0.5, 0.25, cx4::TOP, NO_HANDED);
    ASSERT_TRUE(up.isValid());
    EXPECT_DOUBLE_EQ(up.getStepLength(), 0.75);
    EXPECT_EQ(up.getEdge().index(), s.link(top).Edge);
    EXPECT_EQ(up.getFaceAhead().index(), grid.gridFace(1, 2));

    MeshWalker onSide(face, 0.5, 0.0, cx4::BOTTOM, NO_HANDED);
    EXPECT_DOUBLE_EQ(onSide.getStepLength(), 0.0);
    EXPECT_EQ(onSide.getFaceAhead().index(), grid.gridFace(1, 0));

    // A point on a side is on the boundary already.
    EXPECT_DOUBLE_EQ(MeshWalker(face, 1.0, 0.5, cx4::TOP, NO_HANDED).getStepLength(), 0.0);

    MeshWalker toVertex(face, 0.0, 0.0, cx4::LEFT, NO_HANDED);
    EXPECT_EQ(toVertex.getVert().index(), grid.gridVert(1, 1));
    EXPECT_EQ(toVertex.getCompassIndex(0), 1); // WEST
    EXPECT_DOUBLE_EQ(toVertex.getStepLength(), 0.0);

    EXPECT_TRUE(MeshWalker(face, 5.0, 0.5, cx4::TOP, NO_HANDED).isInvalid());
    EXPECT_TRUE(MeshWalker(face, 0.5, 0.5, 7, NO_HANDED).isInvalid());
}

TEST(MeshWalkerStepping, PlacingStraightAtATJunctionStandsOnIt)
{
    Surface s;
    const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(s.manip);
    // Face 2 spans [0, 2] x [0, 1]; vertex 4 lies inside its bottom side at s = 1.
    MeshWalker w(cx4::FaceHandle(mesh.face(2), &s.surface), 1.0, 0.5, cx4::BOTTOM, NO_HANDED);
    ASSERT_TRUE(w.isValid());
    EXPECT_DOUBLE_EQ(w.getStepLength(), 0.5);
    EXPECT_EQ(w.getVert().index(), mesh.vert(4));
    EXPECT_EQ(w.getCurrentLink().index(), mesh.link(1, 3)); // heading on, SOUTH
}

} // namespace
