/*
 * Checks how IFacePos lays the links of one face out in s and t and reads positions, boxes and
 * lengths from that layout. Quads become rectangles, an n-gon becomes a line of unit steps along
 * s, and a face with two irregularities gets no layout at all. Most faces come from a list of link
 * intervals, so the expected numbers can be worked out from the test itself. Queries move a cursor
 * that later side offsets count from, so the order of calls matters in several tests.
 */
#include "navigation/IFacePos.h"

#include "fixtures/SingleFace.h"
#include "foundation/Enums.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using cx4::IFacePos;
using cx4::ParamBox;
using Pos = cx4::Point<2, double, 1>;

// There is one interval and one offset per link. An offset of 1 makes a link continue the side
// before it, so five links with {0, 0, 1, 0, 0} form four sides; 2 marks a reflex corner.
cxtest::TestMesh buildFace(cx4::TopologyManip& manip, const std::vector<double>& intervals,
                           std::vector<int32_t> offsets = {}, uint32_t flags = 0)
{
    return cxtest::buildSingleFace(manip, intervals, std::move(offsets), flags);
}

// Leaves the cursor on the last link, since getPosAt moves it. A getSideLength call straight
// afterwards counts its offset from that link's side.
std::vector<Pos> linkStarts(IFacePos& it)
{
    std::vector<Pos> starts;
    for (int32_t k = 0; k < it.getLinkCount(); ++k)
        starts.push_back(it.getPosAt(k));
    return starts;
}

void expectBox(const ParamBox& box, double sMin, double sMax, double tMin, double tMax)
{
    EXPECT_EQ(box.mAxes, cx4::ST_PARAMETER);
    EXPECT_DOUBLE_EQ(box.sMin, sMin);
    EXPECT_DOUBLE_EQ(box.sMax, sMax);
    EXPECT_DOUBLE_EQ(box.tMin, tMin);
    EXPECT_DOUBLE_EQ(box.tMax, tMax);
}

class IFacePosTest : public ::testing::Test {
protected:
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
};

TEST_F(IFacePosTest, UniformQuadWithIntervalsOneTwoOneTwo)
{
    const cxtest::TestMesh mesh = buildFace(manip, {1, 2, 1, 2});
    IFacePos it(&surface, mesh.face(0));
    EXPECT_FALSE(it.isUnmapped());
    EXPECT_FALSE(it.hasCachedSideLengths());
    EXPECT_EQ(linkStarts(it), (std::vector<Pos>{{0, 0, 1}, {1, 0, 1}, {1, 2, 1}, {0, 2, 1}}));
    expectBox(it.getParamBox(), 0, 1, 0, 2);
    EXPECT_DOUBLE_EQ(it.getSideLength(0), 1.0);
    EXPECT_DOUBLE_EQ(it.getSideLength(1), 2.0);
    EXPECT_DOUBLE_EQ(it.getSideLength(-1), 2.0);
    EXPECT_EQ(it.getPosAt(4), (Pos{0, 0, 1})); // closes up

    // Built from side 1 the origin moves to that side's first corner.
    IFacePos turned(&surface, mesh.face(0), 1);
    // The walk now begins with the link of interval 2, so its next corner is at s = 2 and the box
    // is 2 by 1 instead of 1 by 2.
    EXPECT_EQ(turned.getPosAt(1), (Pos{2, 0, 1}));
    expectBox(turned.getParamBox(), 0, 2, 0, 1);
}

TEST_F(IFacePosTest, NonUniformQuadIsStretchedToItsSideZeroAndThree)
{
    // Side sums 2, 3 (two links of 1.5), 4, 1.
    const cxtest::TestMesh mesh = buildFace(manip, {2, 1.5, 1.5, 4, 1}, {0, 0, 1, 0, 0},
                                            cx4::kFaceNunurbs);
    IFacePos it(&surface, mesh.face(0));
    EXPECT_FALSE(it.isUnmapped());
    ASSERT_TRUE(it.hasCachedSideLengths());
    EXPECT_EQ((std::vector<double>{it.sideLength(0), it.sideLength(1), it.sideLength(2),
                                   it.sideLength(3)}),
              (std::vector<double>{2, 3, 4, 1}));
    // The width is side 0 and the height side 3, so side 1 is scaled by 1/3 and side 2 by 2/4. The
    // first 1.5 of side 1 therefore ends at t = 1.5 / 3 = 0.5.
    expectBox(it.getParamBox(), 0, 2, 0, 1);
    const std::vector<Pos> starts = linkStarts(it);
    EXPECT_EQ(starts[0], (Pos{0, 0, 1}));
    EXPECT_EQ(starts[1], (Pos{2, 0, 1}));
    EXPECT_DOUBLE_EQ(starts[2].y, 0.5); // the side-1 link of interval 1.5
    EXPECT_DOUBLE_EQ(starts[3].y, 1.0);
    EXPECT_DOUBLE_EQ(starts[4].x, 0.0);
    // Offsets count from the cursor's side as it stands: the last link read is on side 3.
    EXPECT_DOUBLE_EQ(it.getSideLength(2), 3.0);
    // This read puts the cursor back on side 0, so the same offset 2 now names side 2 with length
    // 4 and no longer side 1 with length 3.
    EXPECT_EQ(it.getSide(0), 0);
    EXPECT_DOUBLE_EQ(it.getSideLength(2), 4.0);

    it += 1;
    // The distance is in interval units: 0.75 along a side scaled by 1/3 rises 0.25 in t.
    const Pos along = it.getPointAlongLink(0.75);
    EXPECT_DOUBLE_EQ(along.x, 2.0);
    EXPECT_DOUBLE_EQ(along.y, 0.25);
    EXPECT_DOUBLE_EQ(along.w, 1.0);
}

TEST_F(IFacePosTest, PentagonIsARegularNGonAlongItsBoundary)
{
    const cxtest::TestMesh mesh = cxtest::buildPentagon(manip);
    IFacePos it(&surface, mesh.face(0));
    EXPECT_FALSE(it.isUnmapped());
    EXPECT_DOUBLE_EQ(it.sideLength(0), 1.0);
    // An n-gon keeps a length in slot 0 only; slot 1 reads -1.
    EXPECT_EQ(it.sideLength(1), -1.0);
    EXPECT_EQ(it.overflowLength(), 0.0);
    std::vector<double> xs;
    for (const Pos& p : linkStarts(it))
        xs.push_back(p.x);
    EXPECT_EQ(xs, (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(it.getPosAt(-1), (Pos{4, 0, 1})); // stepping back from the origin link
    expectBox(it.getParamBox(), 0, 5, 0, 1);
    it += 4;
    // The closing link ends at 5 and does not return to 0, so its box stays in order.
    expectBox(it.getSegmentBox(), 4, 5, 0, 0);
    EXPECT_DOUBLE_EQ(it.getSideLength(), 1.0);

    struct Case {
        double x;
        int32_t side;
    };
    // A coordinate just short of a corner belongs to the next side, so 2 - 1e-6 gives side 2,
    // while one past the end is held to the last side, so 7 gives 4.
    for (const Case& k : {Case{0, 0}, Case{1.8, 1}, Case{2 - 1e-6, 2}, Case{4.9, 4}, Case{7, 4},
                          Case{-3, -2}}) {
        EXPECT_EQ(it.getSideAtCoordinate(k.x), k.side) << k.x;
    }
}

TEST_F(IFacePosTest, LShapedFaceBoxHoldsEveryCorner)
{
    const cxtest::TestMesh mesh = cxtest::buildLShape(manip);
    IFacePos it(&surface, mesh.face(0));
    EXPECT_FALSE(it.isUnmapped());
    EXPECT_EQ(linkStarts(it), (std::vector<Pos>{{0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {1, 1, 1},
                                                {1, 2, 1}, {0, 2, 1}}));
    it += 2;
    // The box covers the whole face, notch included, wherever the iteration stands.
    expectBox(it.getParamBox(), 0, 2, 0, 2);
    // Both runs of a side count.
    EXPECT_DOUBLE_EQ(it.getSideLength(0), 2.0); // side 2: links 2 and 4
    EXPECT_DOUBLE_EQ(it.getSideLength(1), 2.0); // side 3
}

TEST_F(IFacePosTest, FacesWithTwoIrregularitiesAreUnmapped)
{
    const cxtest::TestMesh lshape =
        buildFace(manip, {2, 1, 1, 1, 1, 2}, {0, 0, 0, 2, 0, 0}, cx4::kFaceNunurbs);
    // The second irregularity here is the side count: six ordinary corners less one for the reflex
    // corner make five sides. The face above combines its reflex corner with the non-uniform flag.
    const cxtest::TestMesh reflexHexagon = buildFace(manip, {1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 2, 0, 0, 0});
    for (const int32_t face : {lshape.face(0), reflexHexagon.face(0)}) {
        IFacePos it(&surface, face);
        // An unmapped face answers with zero points and with boxes that have no axes set, so a
        // caller can tell them from real ranges.
        EXPECT_TRUE(it.isUnmapped());
        EXPECT_EQ(it.getPosAt(2), Pos::kZero);
        EXPECT_EQ(it.getParamBox().mAxes, 0);
        EXPECT_EQ(it.getSegmentBox().mAxes, 0);
        EXPECT_EQ(it.getPointAlongLink(0.5), Pos::kZero);
    }
}

// The flag scales the sides of quads only: a flagged pentagon reads as the same one unflagged.
TEST_F(IFacePosTest, AFlaggedNGonReadsAsTheSameNGonUnflagged)
{
    const cxtest::TestMesh flagged = buildFace(manip, {1, 1, 1, 1, 1}, {}, cx4::kFaceNunurbs);
    const cxtest::TestMesh plain = buildFace(manip, {1, 1, 1, 1, 1});
    IFacePos it(&surface, flagged.face(0));
    IFacePos other(&surface, plain.face(0));
    EXPECT_FALSE(it.isScaled());
    EXPECT_FALSE(it.isUnmapped());
    EXPECT_FALSE(it.hasCachedSideLengths());
    EXPECT_EQ(linkStarts(it), linkStarts(other));
    // Without this the comparison above would also pass if both faces were unmapped and gave
    // zeros; the axes check below does the same for the boxes.
    EXPECT_NE(linkStarts(it)[2], Pos::kZero);
    for (const auto& [a, b] : {std::pair{it.getParamBox(), other.getParamBox()},
                               std::pair{it.getSegmentBox(), other.getSegmentBox()}}) {
        EXPECT_NE(a.mAxes, 0);
        expectBox(a, b.sMin, b.sMax, b.tMin, b.tMax);
    }
    EXPECT_EQ(it.getPointAlongLink(0.5), other.getPointAlongLink(0.5));
    EXPECT_DOUBLE_EQ(it.sideLength(0), 1.0);
    EXPECT_EQ(it.overflowLength(), 0.0);
    EXPECT_EQ(it.getSideAtCoordinate(1.5), 1);
    EXPECT_DOUBLE_EQ(it.getSideLength(0), 1.0);
}

TEST_F(IFacePosTest, EdgePointsAreMeasuredFromTheNamedEnd)
{
    const cxtest::TestMesh mesh = buildFace(manip, {1, 2, 1, 2});
    IFacePos it(&surface, mesh.face(0));
    it += 1; // from (1, 0) up to (1, 2)
    EXPECT_EQ(it.getEdgePointPos(mesh.vert(1), 0.25), (Pos{1, 0.25, 1}));
    // The link has interval 2, so 0.25 from its far end is t = 2 - 0.25.
    EXPECT_EQ(it.getEdgePointPos(mesh.vert(2), 0.25), (Pos{1, 1.75, 1}));
    it += 1; // from (1, 2) back to (0, 2)
    EXPECT_EQ(it.getPointAlongLink(0.25), (Pos{0.75, 2, 1}));

    // A link of interval 0 on a non-uniform face has only its start.
    const cxtest::TestMesh flat = buildFace(manip, {1, 0, 1, 1, 1}, {0, 0, 1, 0, 0},
                                            cx4::kFaceNunurbs);
    IFacePos nonUniform(&surface, flat.face(0));
    nonUniform += 1;
    // Side 1 still sums to 0 + 1, so the face keeps its layout and only this link has no extent to
    // move along.
    EXPECT_EQ(nonUniform.getPointAlongLink(0.5), (Pos{1, 0, 1}));
}

TEST_F(IFacePosTest, TJunctionSideLengthSumsItsLinks)
{
    const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(manip);
    IFacePos it(&surface, mesh.face(2));
    EXPECT_DOUBLE_EQ(it.getSideLength(0), 2.0);
    EXPECT_DOUBLE_EQ(it.getSideLength(1), 1.0);
    EXPECT_DOUBLE_EQ(it.getSideLength(2), 2.0); // from side 1 after the last read
    expectBox(it.getParamBox(), 0, 2, 0, 1);
    EXPECT_EQ(it.getPosAt(2), (Pos{2, 0, 1}));
    it += 1;
    ParamBox unsorted = it.getSegmentBox(false);
    EXPECT_EQ(unsorted.sMin, 1.0);
    EXPECT_EQ(unsorted.sMax, 2.0);
    // Position 1 plus 2 is link 3, which runs from (2, 1) to (0, 1). With sorting off the box
    // keeps that direction, so sMin is greater than sMax.
    it += 2;
    unsorted = it.getSegmentBox(false); // the top edge runs backwards
    EXPECT_EQ(unsorted.sMin, 2.0);
    EXPECT_EQ(unsorted.sMax, 0.0);
}

} // namespace
