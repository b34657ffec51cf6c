/*
 * Checks the quarter-turn frames that carry points and boxes from one face's s and t to another's.
 * A frame turns a point clockwise by its number of quarter turns and then adds its origin; a turn
 * count of -1 marks an invalid frame. The first tests cover this arithmetic alone: inverse,
 * composition, relative points and boxes. The mesh tests then derive frames from the links of
 * neighbouring faces and from edges, placing an IFacePos on the link to cross. The last test
 * covers the small range helpers for boxes.
 */
#include "navigation/IndexFrame.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "geometry/ParamBox.h"
#include "navigation/BoxRanges.h"
#include "navigation/IFacePos.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

using cx4::IndexFrame;
using Pos = cx4::Point<2, double, 1>;

Pos apply(const IndexFrame& f, Pos p)
{
    Pos out;
    f.transformPoint(p, out);
    return out;
}

TEST(IndexFrame, InvertAndCompose)
{
    IndexFrame f(2.0, 3.0, 1);
    IndexFrame inverse = f;
    inverse.invert();
    // The inverse turns by 4 - 1 = 3 and has the origin -R(3)(2, 3). R(3) sends (s, t) to (-t, s),
    // which gives -(-3, 2) = (3, -2).
    EXPECT_EQ(inverse, IndexFrame(3.0, -2.0, 3));
    // Composing on a copy keeps f and inverse as they are for the product in the other order.
    EXPECT_EQ(IndexFrame(f).compose(inverse), IndexFrame(0.0, 0.0, 0));
    EXPECT_EQ(IndexFrame(inverse).compose(f), IndexFrame(0.0, 0.0, 0));

    // Composition applies the argument first, for every pair of turns.
    const Pos q{0.25, -1.5, 1.0};
    for (int32_t a = 0; a < 4; ++a) {
        for (int32_t b = 0; b < 4; ++b) {
            const IndexFrame outer(1.0, 2.0, a);
            const IndexFrame inner(-3.0, 0.5, b);
            const Pos composed = apply(IndexFrame(outer).compose(inner), q);
            // Exact comparison works because quarter turns just swap and negate coordinates, and
            // these values and their sums are exact in binary.
            EXPECT_EQ(composed, apply(outer, apply(inner, q))) << a << " " << b;
            Pos back;
            outer.inverseTransformPoint(apply(outer, q), back);
            EXPECT_EQ(back, q);
        }
    }
}

TEST(IndexFrame, FromTwoTurnsSendsThePointToTheOrigin)
{
    // The turns are the first argument minus the second, modulo 4: 3 - 1 = 2, and below 1 - 3 = -2
    // gives 2 and 0 - 1 = -1 gives 3. The origin is -R(2)(1, 2) = (1, 2), which cancels the turned
    // point.
    const IndexFrame f(3, 1, Pos{1.0, 2.0, 1.0});
    EXPECT_EQ(f, IndexFrame(1.0, 2.0, 2));
    EXPECT_EQ(apply(f, {1.0, 2.0, 1.0}), (Pos{0.0, 0.0, 1.0}));
    EXPECT_EQ(IndexFrame(1, 3, 1.0, 2.0).turns(), 2);
    EXPECT_EQ(IndexFrame(0, 1, 0.0, 0.0).turns(), 3);
    // R(1) turns clockwise: (s, t) -> (t, -s).
    EXPECT_EQ(apply(IndexFrame(0.0, 0.0, 1), {1.0, 2.0, 1.0}), (Pos{2.0, -1.0, 1.0}));
}

TEST(IndexFrame, InvalidFrameStaysInvalidAndTransformsAreReported)
{
    IndexFrame bad = IndexFrame::invalid();
    EXPECT_FALSE(bad.isValid());
    // Invalidity carries through invert and through compose on either side, so a chain of frames
    // needs one check at its end.
    EXPECT_FALSE(IndexFrame(bad).invert().isValid());
    EXPECT_FALSE(IndexFrame(1.0, 1.0, 1).compose(bad).isValid());
    EXPECT_FALSE(bad.compose(IndexFrame(1.0, 1.0, 1)).isValid());

    cxtest::DebugCapture capture;
    // The point is still moved, as if by 0 turns, (2, 3) + (1, 1), but the call is reported.
    EXPECT_EQ(apply(IndexFrame(1.0, 1.0, -1), {2.0, 3.0, 1.0}), (Pos{3.0, 4.0, 1.0}));
    EXPECT_EQ(capture.count(), 1u);
}

TEST(IndexFrame, RelativePointSeesThePointFromTheFrame)
{
    // Frame origin (1, 2); the point (1.5, 2.25) by quarter turns, the invalid frame read as 0.
    struct Case {
        int32_t turns;
        Pos expected;
    };
    const Case cases[] = {{0, {0.5, 0.25, 1.0}},
                          {1, {-0.25, 0.5, 1.0}},
                          {2, {-0.5, -0.25, 1.0}},
                          {3, {0.25, -0.5, 1.0}},
                          {-1, {0.5, 0.25, 1.0}}};
    cxtest::DebugCapture capture;
    for (const Case& c : cases) {
        const IndexFrame f(1.0, 2.0, c.turns);
        EXPECT_EQ(f.relativePoint({1.5, 2.25, 1.0}), c.expected) << "turns " << c.turns;
        // A homogeneous point is made affine for the mapping and keeps its weight.
        const Pos h = f.relativePoint({3.0, 4.5, 2.0});
        // (3, 4.5) with weight 2 is the point (1.5, 2.25) again, so the result is the expected one
        // times 2: for 0 turns (1, 0.5) with weight 2.
        EXPECT_EQ(h, (Pos{2 * c.expected.x, 2 * c.expected.y, 2.0})) << "turns " << c.turns;
        if (f.isValid()) {
            Pos inverse;
            f.inverseTransformPoint({1.5, 2.25, 1.0}, inverse);
            EXPECT_EQ(inverse, c.expected);
        }
    }
    // A weight of 0 is a direction: it is not divided.
    EXPECT_EQ(IndexFrame(0.0, 0.0, 1).relativePoint({1.0, 0.0, 0.0}), (Pos{0.0, 1.0, 0.0}));
    EXPECT_EQ(capture.count(), 0u) << "the invalid frame is read silently";
}

TEST(IndexFrame, BoxTransformsLeaveOrSetTheAxes)
{
    const IndexFrame f(10.0, 0.0, 1);
    cx4::ParamBox out(cx4::U_PARAMETER, 5.0, 6.0);
    // One turn gives s' = 10 + t and t' = -s, so s 0 to 1 and t 0 to 2 become 10 to 12 and -1 to
    // 0. The box keeps its old axes and u range.
    f.transformSegment(0.0, 1.0, 0.0, 2.0, out);
    EXPECT_EQ(out.mAxes, cx4::U_PARAMETER);
    EXPECT_EQ((std::vector<double>{out.sMin, out.sMax, out.tMin, out.tMax, out.uMin}),
              (std::vector<double>{10.0, 12.0, -1.0, 0.0, 5.0}));

    // The inverse gives s = -t' and t = s' - 10. The t range is passed reversed so that 0 and -1
    // come out as 0 and 1 in order without sorting.
    const cx4::ParamBox in(cx4::ST_PARAMETER, 10.0, 12.0, 0.0, -1.0);
    f.inverseTransformBox(in, out, false);
    EXPECT_EQ(out.mAxes, cx4::ST_PARAMETER);
    EXPECT_EQ((std::vector<double>{out.sMin, out.sMax, out.tMin, out.tMax, out.uMin}),
              (std::vector<double>{0.0, 1.0, 0.0, 2.0, 5.0}));
    // Unsorted, this input would give s from 1 to 0 and t from 2 to 0; the last argument puts both
    // in order.
    f.inverseTransformBox(cx4::ParamBox(cx4::ST_PARAMETER, 12.0, 10.0, -1.0, 0.0), out, true);
    EXPECT_EQ((std::vector<double>{out.sMin, out.sMax, out.tMin, out.tMax}),
              (std::vector<double>{0.0, 1.0, 0.0, 2.0}));
}

class FramesOnMesh : public ::testing::Test {
protected:
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
};

TEST_F(FramesOnMesh, NeighbourAcrossASharedSideIsATranslation)
{
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 1);
    cx4::IFacePos left(&surface, grid.face(0));
    left += 1;
    // The frame takes the neighbour's coordinates to those of the walker's face: the right face's
    // (0, 0) is (1, 0) on the left one. Seen from the right face the shift is -1.
    EXPECT_EQ(cx4::getNeighborFrameAtIteration(left), IndexFrame(1.0, 0.0, 0));

    cx4::IFacePos right(&surface, grid.face(1));
    right += 3;
    EXPECT_EQ(cx4::getNeighborFrameAtIteration(right), IndexFrame(-1.0, 0.0, 0));

    cx4::IFacePos outer(&surface, grid.face(0));
    EXPECT_EQ(cx4::getNeighborFrameAtIteration(outer).turns(), -1); // boundary link
}

TEST_F(FramesOnMesh, NeighbourWithATurnedOriginMapsItsCornersInPlace)
{
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    const int32_t face = grid.gridFace(0, 0);
    for (int32_t originCorner = 0; originCorner < 4; ++originCorner) {
        SCOPED_TRACE(originCorner);
        const int32_t right = grid.gridFace(1, 0);
        // Another origin link turns the right face's own coordinates by quarter turns. The frame
        // has to undo that, so each corner keeps its place on the grid.
        manip.setFaceOrigin(right, grid.link(right, originCorner));
        cx4::IFacePos it(&surface, face);
        it += 1;
        const IndexFrame frame = cx4::getNeighborFrameAtIteration(it);

        // Corner k of the right face sits at grid position (1 + {0,1,1,0}[k], {0,0,1,1}[k]).
        const double dx[4] = {0, 1, 1, 0};
        const double dy[4] = {0, 0, 1, 1};
        cx4::IFacePos neighbour(&surface, right);
        for (int32_t k = 0; k < 4; ++k) {
            // Position k counts from the moved origin: with originCorner 1, position 3 is corner
            // 0, expected at (1, 0).
            const int32_t corner = (originCorner + k) % 4;
            EXPECT_EQ(apply(frame, neighbour.getPosAt(k)), (Pos{1 + dx[corner], dy[corner], 1.0}))
                << "corner " << corner;
        }
    }
}

TEST_F(FramesOnMesh, NeighbourFrameFindsTheSharedEdge)
{
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    cx4::IFacePos it(&surface, grid.gridFace(0, 0));
    it += 2;
    // With -1 the face across the walker's current link is taken and written back here. A face
    // index asks for the link shared with that face instead.
    int32_t face = -1;
    EXPECT_EQ(cx4::getNeighborFrame(it, face), IndexFrame(0.0, 1.0, 0));
    EXPECT_EQ(face, grid.gridFace(0, 1));

    face = grid.gridFace(1, 0);
    EXPECT_EQ(cx4::getNeighborFrame(it, face), IndexFrame(1.0, 0.0, 0));
    EXPECT_EQ(it.getAbsolutePos(), 1); // left on the link used
    EXPECT_EQ(face, grid.gridFace(1, 0));

    // Touching only at a corner: the frame across the iteration start's link.
    face = grid.gridFace(1, 1);
    // The search above restarted the iteration on link 1, so the fallback is again the frame
    // across the right side.
    EXPECT_EQ(cx4::getNeighborFrame(it, face), IndexFrame(1.0, 0.0, 0));
    EXPECT_EQ(it.getIterPos(), 0);
    EXPECT_EQ(it.getAbsolutePos(), 1);
}

TEST_F(FramesOnMesh, FramesAtLinks)
{
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 1, 1);
    const int32_t face = grid.face(0);
    // At link 2 (side 2, starting at (1, 1)): turns {1, 0, 3, 2}[(k + 2) mod 4].
    EXPECT_EQ(cx4::getFaceFrameAtLink(&surface, face, grid.link(face, 2), 0),
              IndexFrame(1.0, 1.0, 3));
    EXPECT_EQ(cx4::getFaceFrameAtLink(&surface, face, grid.link(face, 2), 3),
              IndexFrame(1.0, 1.0, 0));
    // This variant takes the link before the face. Both are integer indices, so swapping them
    // would still compile.
    EXPECT_EQ(cx4::getFaceFrameAtLinkInverse(&surface, grid.link(face, 2), face, 3),
              IndexFrame(-1.0, -1.0, 0));
}

TEST_F(FramesOnMesh, EdgeFrameRunsFromTheEdgesReferenceVertex)
{
    const cxtest::TestMesh column = cxtest::buildRegularGrid(manip, 1, 2);
    const int32_t bottom = column.gridFace(0, 0);
    const int32_t top = column.gridFace(0, 1);
    const int32_t bottomEdge = column.edge(column.gridVertNumber(0, 0), column.gridVertNumber(1, 0));
    const int32_t middle = column.edge(column.gridVertNumber(0, 1), column.gridVertNumber(1, 1));
    const int32_t right = column.edge(column.gridVertNumber(1, 0), column.gridVertNumber(1, 1));

    EXPECT_EQ(cx4::getEdgeFrameOnFace(&surface, bottom, bottomEdge), IndexFrame(0.0, 0.0, 0));
    // The frame starts at the edge's first vertex and its s axis runs along the edge: R(3) sends
    // (1, 0) to (0, 1), which leads from (1, 0) up to (1, 1).
    EXPECT_EQ(cx4::getEdgeFrameOnFace(&surface, bottom, right), IndexFrame(1.0, 0.0, 3));
    // The middle edge's Link is the bottom face's, from (1, 1): the top face sees it from
    // its other end.
    EXPECT_EQ(cx4::getEdgeFrameOnFace(&surface, top, middle), IndexFrame(1.0, 0.0, 2));
    // On the bottom face the same edge starts at (1, 1), and two turns point it towards (0, 1).
    EXPECT_EQ(cx4::getEdgeFrameOnFace(&surface, bottom, middle), IndexFrame(1.0, 1.0, 2));
}

TEST(BoxRanges, SmallTestsOnSAndT)
{
    const cx4::ParamBox a(cx4::ST_PARAMETER, 0.0, 2.0, 0.0, 1.0);
    const cx4::ParamBox b(cx4::ST_PARAMETER, 1.0, 3.0, 0.5, 4.0);
    EXPECT_TRUE(cx4::hasRanges(a));
    EXPECT_FALSE(cx4::hasRanges(cx4::ParamBox()));
    // The larger minimum and the smaller maximum on each axis: s from 1 to 2, t from 0.5 to 1.
    EXPECT_EQ(cx4::intersectST(a, b), (cx4::ParamRect{1.0, 2.0, 0.5, 1.0}));
    EXPECT_TRUE(cx4::overlapsST(a, b, 0.1));
    EXPECT_FALSE(cx4::overlapsST(a, b, 0.5)); // the T overlap is only 0.5
    // The tolerance widens the range at both ends, so t up to 1.1 and s down to -0.1 are still
    // inside.
    EXPECT_TRUE(cx4::tRangeContains(a, 1.05, 0.1));
    EXPECT_FALSE(cx4::tRangeContains(a, 1.2, 0.1));
    EXPECT_TRUE(cx4::sRangeContains(a, -0.05, 0.1));
    EXPECT_FALSE(cx4::sRangeContains(a, 2.2, 0.1));
}

} // namespace
