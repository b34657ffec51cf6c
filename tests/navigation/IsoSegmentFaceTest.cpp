/*
 * Checks how segments of constant S or T, and ranges along edges, are re-expressed in the frame of
 * a face's next side, and where two of them meet. The pentagon tests turn segments and points from
 * side to side and intersect segments of adjacent sides through the face walker. The grid tests
 * put the same questions to isoSegmentsMeet and touchesVertex on edges and four-sided faces. A
 * segment refers to its face or edge by surface pointer and index, so the surface has to outlive
 * it.
 */
#include "navigation/IsoSegmentFace.h"

#include "fixtures/TestMeshes.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <ostream>

namespace cx4 {

// Has to be in namespace cx4, where GoogleTest finds it by argument-dependent lookup. The surface
// is mentioned only when it is null.
void PrintTo(const IsoSegment& s, std::ostream* os)
{
    *os << "{" << s.mLo << ", " << s.mHi << ", at " << s.mValue << ", kind " << s.mKind << ", element "
        << s.mElement << (s.mSurface ? "" : ", no surface") << "}";
}

} // namespace cx4

namespace {

using cx4::IsoSegment;
using cx4::IsoSegmentFace;
using Point2 = cx4::Point<2, double, 1>;

constexpr double kTol = 1e-9;

// The ends are compared in order, so a segment with the right extent but running the other way
// fails.
void expectSegmentNear(const IsoSegment& actual, const IsoSegment& expected)
{
    EXPECT_EQ(actual.mKind, expected.mKind);
    EXPECT_EQ(actual.mElement, expected.mElement);
    EXPECT_EQ(actual.mSurface, expected.mSurface);
    EXPECT_NEAR(actual.mLo, expected.mLo, kTol);
    EXPECT_NEAR(actual.mHi, expected.mHi, kTol);
    EXPECT_NEAR(actual.mValue, expected.mValue, kTol);
}

// Side k of the pentagon covers boundary coordinates k to k + 1, with depth measured inwards.
// Turning from side k to the next takes coordinate s and depth d to coordinate k + 1 + d and depth
// k + 1 - s.
class IsoSegmentPentagon : public ::testing::Test {
protected:
    // The value comes before the ends here, while the aggregate it fills starts with the ends.
    IsoSegment faceSegment(int32_t kind, double at, double lo, double hi) const
    {
        return {lo, hi, at, kind, &surface, pentagon.face(0)};
    }
    IsoSegmentFace face() const { return {&surface, pentagon.face(0)}; }

    // Declaration order matters: manip binds to surface, and the pentagon is built through manip.
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh pentagon = cxtest::buildPentagon(manip);
};

TEST_F(IsoSegmentPentagon, SegmentsTurnIntoTheNextSidesFrame)
{
    IsoSegmentFace f = face();
    IsoSegment s = faceSegment(IsoSegment::kConstantT, 0.3, 1.6, 1.9);
    EXPECT_EQ(f.getSideOfSegment(s), 1);
    f.rotateSegmentToNextSide(s);
    // The old depth 0.3 gives the coordinate 2 + 0.3, and the old ends give the depths 2 - 1.6 =
    // 0.4 and 2 - 1.9 = 0.1. Coordinate and depth trade places, so constant T becomes constant S.
    expectSegmentNear(s, faceSegment(IsoSegment::kConstantS, 2.3, 0.4, 0.1));
    EXPECT_EQ(f.getSideOfSegment(s), 2);

    // Back round to a constant-T segment of side 3.
    f.rotateSegmentToNextSide(s);
    expectSegmentNear(s, faceSegment(IsoSegment::kConstantT, 0.7, 3.4, 3.1));

    // A depth of 0.7 is refused on the way in, although the turn above produced 0.7 as a result.
    // The refusal empties the caller's segment as well as the returned one.
    IsoSegment deep = faceSegment(IsoSegment::kConstantT, 0.7, 1.6, 1.9);
    EXPECT_TRUE(f.rotateSegmentToNextSide(deep).isEmpty());
    EXPECT_TRUE(deep.isEmpty());

    // Carried over several sides; the side must be one of the face's.
    expectSegmentNear(f.carrySegmentToSide(faceSegment(IsoSegment::kConstantT, 0.3, 1.6, 1.9), 3),
                      faceSegment(IsoSegment::kConstantT, 0.7, 3.4, 3.1));
    // The sides are 0 to 4; 5 gives an empty segment instead of wrapping round to side 0.
    EXPECT_TRUE(f.carrySegmentToSide(faceSegment(IsoSegment::kConstantT, 0.3, 1.6, 1.9), 5).isEmpty());
}

TEST_F(IsoSegmentPentagon, PointsTurnIntoTheNextSidesFrameUnlessTooDeep)
{
    IsoSegmentFace f = face();
    Point2 p{1.8, 0.2, 1.0};
    // The point is 2 - 1.8 = 0.2 short of the corner, which becomes its new depth; its old depth
    // gives 2 + 0.2. The argument is updated along with the result.
    const Point2 turned = f.rotatePointToNextSide(p);
    EXPECT_NEAR(turned.x, 2.2, kTol);
    EXPECT_NEAR(turned.y, 0.2, kTol);
    EXPECT_EQ(p, turned);

    Point2 deep{1.8, 0.7, 1.0};
    // Unlike a refused segment, a refused point keeps its value, so only the returned kZero tells
    // the caller.
    EXPECT_EQ(f.rotatePointToNextSide(deep), Point2::kZero);
    EXPECT_EQ(deep, (Point2{1.8, 0.7, 1.0}));
}

TEST_F(IsoSegmentPentagon, AnEdgeSegmentBecomesAFaceSegmentAlongTheBoundary)
{
    IsoSegmentFace f = face();
    const int32_t edge = surface.links()[static_cast<uint32_t>(pentagon.link(0, 2))].Edge;
    IsoSegment s{0.2, 0.4, 0.0, IsoSegment::kOnEdge, &surface, edge};
    EXPECT_EQ(f.getSideOfSegment(s), 2);
    f.rotateSegmentToNextSide(s);
    // On side 2 the range lies at 2.2 to 2.4 with depth 0. Turned, that depth gives the coordinate
    // 3.0 and the ends give the depths 3 - 2.2 = 0.8 and 3 - 2.4 = 0.6.
    expectSegmentNear(s, faceSegment(IsoSegment::kConstantS, 3.0, 0.8, 0.6));
}

TEST_F(IsoSegmentPentagon, SegmentsOfNeighbouringSidesMeet)
{
    IsoSegmentFace f = face();
    // From the boundary at 1.8 to the centre, and a stroke into side 2 at 2.3: they cross
    // 0.3 deep along the first and 0.2 deep along the second.
    const IsoSegment a = faceSegment(IsoSegment::kConstantS, 1.8, 0.0, 0.5);
    const IsoSegment b = faceSegment(IsoSegment::kConstantS, 2.3, 0.0, 0.4);
    double atA = -1.0;
    double atB = -1.0;
    // Seen from side 2, a runs at depth 2 - 1.8 = 0.2 from coordinate 2.0 to 2.5, and so crosses
    // b's 2.3.
    ASSERT_TRUE(f.segmentsMeet(a, b, &atA, &atB));
    EXPECT_NEAR(atA, 0.3, kTol);
    EXPECT_NEAR(atB, 0.2, kTol);
    ASSERT_TRUE(f.segmentsMeet(b, a, &atB, &atA));
    EXPECT_NEAR(atA, 0.3, kTol);
    EXPECT_NEAR(atB, 0.2, kTol);

    // Ends at depth 0.1, short of a's 0.2.
    const IsoSegment shallow = faceSegment(IsoSegment::kConstantS, 2.3, 0.0, 0.1);
    EXPECT_FALSE(f.segmentsMeet(a, shallow, nullptr, nullptr));
}

TEST(IsoSegmentEdgeRange, EdgeSegmentsAreCarriedFromTheEdgesOwnStart)
{
    // Two pentagons on the edge 0-1; the second runs along it from vertex 1.
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    cxtest::MeshLayout layout;
    layout.vertCount = 8;
    layout.faces = {{{0, 1, 2, 3, 4}}, {{1, 0, 5, 6, 7}}};
    const cxtest::TestMesh mesh = cxtest::buildMesh(manip, layout);
    const int32_t edge = mesh.edge(0, 1);
    ASSERT_EQ(surface.links()[static_cast<uint32_t>(surface.edges()[static_cast<uint32_t>(edge)].Link)].Vert,
              mesh.vert(0));
    IsoSegmentFace second(&surface, mesh.face(1));
    IsoSegment s{0.2, 0.4, 0.0, IsoSegment::kOnEdge, &surface, edge};
    second.rotateSegmentToNextSide(s);
    // Side 0 of this face runs from vertex 1 to vertex 0, so the edge range lies at 0.8 to 0.6
    // along it. Turned into side 1, these become the depths 0.2 and 0.4.
    expectSegmentNear(s, {0.2, 0.4, 1.0, IsoSegment::kConstantS, &surface, mesh.face(1)});
}

class IsoSegmentGrid : public ::testing::Test {
protected:
    int32_t edgeOf(int32_t link) const { return surface.links()[static_cast<uint32_t>(link)].Edge; }
    IsoSegment onFace(int32_t kind, double at, double lo, double hi) const
    {
        return {lo, hi, at, kind, &surface, grid.gridFace(1, 1)};
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 3, 3);
};

TEST_F(IsoSegmentGrid, TouchesVertexAtTheEndsOfItsEdge)
{
    const int32_t link = grid.link(grid.gridFace(0, 0), 0); // (0, 0) to (1, 0), the edge's Link
    const IsoSegment nearEnd{0.95, 1.0, 0.0, IsoSegment::kOnEdge, &surface, edgeOf(link)};
    const IsoSegment middle{0.1, 0.2, 0.0, IsoSegment::kOnEdge, &surface, edgeOf(link)};
    const IsoSegment fromStart{0.0, 0.2, 0.0, IsoSegment::kOnEdge, &surface, edgeOf(link)};
    EXPECT_TRUE(nearEnd.touchesVertex(grid.gridVert(1, 0)));
    EXPECT_FALSE(nearEnd.touchesVertex(grid.gridVert(0, 0)));
    EXPECT_FALSE(middle.touchesVertex(grid.gridVert(1, 0)));
    EXPECT_FALSE(middle.touchesVertex(grid.gridVert(0, 0)));
    EXPECT_TRUE(fromStart.touchesVertex(grid.gridVert(0, 0)));
    EXPECT_FALSE(fromStart.touchesVertex(grid.gridVert(2, 2)));
    // This segment starts at the face's corner on vertex (1, 1), yet a face segment reports no
    // touch.
    EXPECT_FALSE(onFace(IsoSegment::kConstantS, 0.0, 0.0, 1.0).touchesVertex(grid.gridVert(1, 1)));
}

TEST_F(IsoSegmentGrid, EdgeSegmentsMeetAtASharedEndBothReach)
{
    surface.setTolerance(1e-4);
    // Two edges whose Links leave the same vertex.
    const int32_t v = grid.gridVert(1, 1);
    std::vector<int32_t> fromV;
    for (uint32_t e = 0; e < surface.edges().size(); ++e) {
        const int32_t first = surface.edges()[e].Link;
        // Edge parameters count from the start of the edge's Link, so these are the edges on which
        // 0 lies at v.
        if (surface.edges().isLive(e) && surface.links()[static_cast<uint32_t>(first)].Vert == v)
            fromV.push_back(static_cast<int32_t>(e));
    }
    ASSERT_GE(fromV.size(), 2u);
    const IsoSegment a{0.0, 0.3, 0.0, IsoSegment::kOnEdge, &surface, fromV[0]};
    const IsoSegment b{0.00001, 0.5, 0.0, IsoSegment::kOnEdge, &surface, fromV[1]};
    double atA = -1.0;
    double atB = -1.0;
    ASSERT_TRUE(cx4::isoSegmentsMeet(a, b, &atA, &atB));
    EXPECT_EQ(atA, 0.0);
    // The position is b's own end, not snapped to the vertex at 0; the gap of 0.00001 is within
    // the tolerance set above.
    EXPECT_EQ(atB, 0.00001);

    const IsoSegment away{0.1, 0.5, 0.0, IsoSegment::kOnEdge, &surface, fromV[1]};
    atA = -1.0;
    EXPECT_FALSE(cx4::isoSegmentsMeet(a, away, &atA, nullptr));
    EXPECT_EQ(atA, -1.0); // untouched on failure
    // Neither a segment overlapping itself on one edge nor an empty segment counts as a meeting.
    EXPECT_FALSE(cx4::isoSegmentsMeet(a, a, nullptr, nullptr));
    EXPECT_FALSE(cx4::isoSegmentsMeet(a, IsoSegment{}, nullptr, nullptr));
}

TEST_F(IsoSegmentGrid, EdgeAndFaceSegmentsMeetWhereTheyCross)
{
    // The bottom side of face (1, 1); its edge's Link runs the other way, in face (1, 0),
    // from (2, 1): the face's s = 0.3 is 0.7 along the edge.
    const int32_t bottom = edgeOf(grid.link(grid.gridFace(1, 1), 0));
    const IsoSegment edge{0.0, 1.0, 0.0, IsoSegment::kOnEdge, &surface, bottom};
    double atEdge = -1.0;
    double atFace = -1.0;
    ASSERT_TRUE(cx4::isoSegmentsMeet(edge, onFace(IsoSegment::kConstantS, 0.3, 0.0, 0.5), &atEdge, &atFace));
    EXPECT_NEAR(atEdge, 0.7, kTol);
    EXPECT_EQ(atFace, 0.0);
    ASSERT_TRUE(cx4::isoSegmentsMeet(onFace(IsoSegment::kConstantS, 0.3, 0.0, 0.5), edge, &atFace, &atEdge));
    EXPECT_NEAR(atEdge, 0.7, kTol);

    // Parallel to the edge, or off its range: no meeting.
    EXPECT_FALSE(cx4::isoSegmentsMeet(edge, onFace(IsoSegment::kConstantT, 0.0, 0.0, 1.0), nullptr, nullptr));
    EXPECT_FALSE(cx4::isoSegmentsMeet(edge, onFace(IsoSegment::kConstantS, 0.3, 0.2, 0.5), nullptr, nullptr));
    // Covers the edge only up to 0.5, while the crossing is at 0.7.
    const IsoSegment part{0.0, 0.5, 0.0, IsoSegment::kOnEdge, &surface, bottom};
    EXPECT_FALSE(cx4::isoSegmentsMeet(part, onFace(IsoSegment::kConstantS, 0.3, 0.0, 0.5), nullptr, nullptr));
}

TEST_F(IsoSegmentGrid, FaceSegmentsOfOneFaceMeetWhereTheyCross)
{
    const IsoSegment a = onFace(IsoSegment::kConstantS, 0.3, 0.2, 0.8);
    double atA = -1.0;
    double atB = -1.0;
    // Each position is the other segment's constant value. The second segment runs from 0.9 down
    // to 0.1, so the ends need not ascend.
    ASSERT_TRUE(cx4::isoSegmentsMeet(a, onFace(IsoSegment::kConstantT, 0.5, 0.9, 0.1), &atA, &atB));
    EXPECT_EQ(atA, 0.5);
    EXPECT_EQ(atB, 0.3);
    // Within the tolerance past a's end: clamped onto it.
    ASSERT_TRUE(cx4::isoSegmentsMeet(a, onFace(IsoSegment::kConstantT, 0.8 + 5e-6, 0.9, 0.1), &atA, &atB));
    EXPECT_EQ(atA, 0.8);

    EXPECT_FALSE(cx4::isoSegmentsMeet(a, onFace(IsoSegment::kConstantT, 0.9, 0.9, 0.1), nullptr, nullptr));
    EXPECT_FALSE(cx4::isoSegmentsMeet(a, onFace(IsoSegment::kConstantS, 0.5, 0.2, 0.8), nullptr, nullptr));
    IsoSegment otherFace = onFace(IsoSegment::kConstantT, 0.5, 0.9, 0.1);
    otherFace.mElement = grid.gridFace(0, 0);
    EXPECT_FALSE(cx4::isoSegmentsMeet(a, otherFace, nullptr, nullptr));
    // On a four-sided face the face walker asks the same question.
    EXPECT_TRUE(IsoSegmentFace(&surface, grid.gridFace(1, 1))
                    .segmentsMeet(a, onFace(IsoSegment::kConstantT, 0.5, 0.9, 0.1), nullptr, nullptr));
}

} // namespace
