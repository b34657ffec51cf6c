// Face knot frames and the control values of a grip's bicubic patches on faces: spans and
// corner order of frames, sharp sides along compound-grip spokes, and the whole-face patch of
// a tensor grid checked against the tensor-product cubic B-spline.
#include "patches/BFunPatch.h"

#include "bfun/FnBFun.h"
#include "fixtures/TensorGrid.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "geometry/BezierBasis.h"
#include "geometry/ParamBox.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "patches/ElemPlacement.h"
#include "patches/FnPatch.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace cx4;

namespace {

using cxtest::TensorGrid;

struct SpanCase {
    const char* field;
    double FaceKnotFrame::*member;
};

const SpanCase kSpans[] = {
    {"SBefore", &FaceKnotFrame::mSBefore}, {"SOwn", &FaceKnotFrame::mSOwn},   {"SAfter", &FaceKnotFrame::mSAfter},
    {"TBefore", &FaceKnotFrame::mTBefore}, {"TOwn", &FaceKnotFrame::mTOwn},   {"TAfter", &FaceKnotFrame::mTAfter},
};

} // namespace

TEST(BFunPatch, FramesReadTheSpansRoundAFaceAndStopAtTheBorder)
{
    TensorGrid grid({1.5, 0.5, 2.0, 1.0}, {1.0, 2.0, 0.5, 1.25});
    const int32_t g = grid.grip(2, 2);
    grid.layElems(g, 0, 4, 0, 4);
    BFunPatch patch(grid.surface);
    patch.setGrip(g);

    struct Case {
        int32_t i, j;
        double spans[6];
    };
    const Case cases[] = {
        {1, 2, {1.5, 0.5, 2.0, 2.0, 0.5, 1.25}},
        {0, 0, {0.0, 1.5, 0.5, 0.0, 1.0, 2.0}}, // border corner: nothing behind it
        {3, 3, {2.0, 1.0, 0.0, 0.5, 1.25, 0.0}},
    };
    for (const Case& c : cases) {
        const FaceKnotFrame& frame = patch.getFaceFrame(grid.face(c.i, c.j));
        SCOPED_TRACE(testing::Message() << "face (" << c.i << ", " << c.j << ")");
        EXPECT_TRUE(frame.mValid);
        for (int32_t k = 0; k < 6; ++k)
            EXPECT_EQ(frame.*kSpans[k].member, c.spans[k]) << kSpans[k].field;
        const int32_t corners[4][2] = {{c.i, c.j}, {c.i + 1, c.j}, {c.i + 1, c.j + 1}, {c.i, c.j + 1}};
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(frame.mCornerVerts[k], grid.vert(corners[k][0], corners[k][1])) << k;
            EXPECT_EQ(grid.surface.links()[frame.mCornerLinks[k]].Vert, frame.mCornerVerts[k]) << k;
            EXPECT_EQ(grid.surface.links()[frame.mCornerLinks[k]].Face, grid.face(c.i, c.j)) << k;
        }
    }
    EXPECT_FALSE(patch.getFaceFrame(-1).mValid);
}

TEST(BFunPatch, AFaceWithoutAnElemOfTheGripHasAnInvalidFrameAndNoValues)
{
    TensorGrid grid({1, 1, 1}, {1, 1, 1});
    const int32_t g = grid.grip(1, 1);
    grid.layElems(g, 0, 1, 0, 1);
    grid.layElems(grid.grip(2, 2), 1, 2, 1, 2); // another grip's piece
    BFunPatch patch(grid.surface);
    patch.setGrip(g);
    const FaceKnotFrame& frame = patch.getFaceFrame(grid.face(1, 1));
    EXPECT_FALSE(frame.mValid);
    EXPECT_EQ(frame.mSOwn, 1.0) << "the spans are read all the same";
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(cornerWeight(frame, 0, k), 0.0);
        EXPECT_EQ(patch.getLinkValues(frame.mCornerLinks[k]), (BFunPatch::LinkValues{0.0, 0.0}));
    }
}

TEST(BFunPatch, AFaceWithATJunctionKeepsItsFourCorners)
{
    CorvexSurface surface;
    const cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(surface, cxtest::buildTJunctionGrid);
    FnBFun(&surface).createElem(ElemOrigin{0.0, 0.0, 0}, static_cast<uint32_t>(mesh.vert(4)),
                                static_cast<uint32_t>(mesh.face(2)));
    BFunPatch patch(surface);
    patch.setGrip(mesh.vert(4));
    const FaceKnotFrame& frame = patch.getFaceFrame(mesh.face(2));
    EXPECT_TRUE(frame.mValid);
    const int32_t corners[4] = {mesh.vert(3), mesh.vert(5), mesh.vert(7), mesh.vert(6)};
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(frame.mCornerVerts[k], corners[k]) << k;
    EXPECT_EQ(frame.cornerOf(mesh.vert(4)), -1) << "the T-junction is no corner";
    EXPECT_EQ(frame.mSBefore, 0.0);
    EXPECT_EQ(frame.mTOwn, 1.0);
}

TEST(BFunPatch, UnitSpansGiveTheUniformBicubicValues)
{
    TensorGrid grid({1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1});
    const int32_t g = grid.grip(3, 3);
    grid.layElems(g, 1, 5, 1, 5);
    BFunPatch patch(grid.surface);
    patch.setGrip(g);
    const FaceKnotFrame& frame = patch.getFaceFrame(grid.face(3, 3)); // the grip at corner 0
    const double inner0[4] = {4.0 / 9, 2.0 / 9, 1.0 / 9, 2.0 / 9};
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ(cornerWeight(frame, 0, k), inner0[k]) << k;
    EXPECT_DOUBLE_EQ(patch.getFaceWeight(frame, 0), 4.0 / 9);
    EXPECT_DOUBLE_EQ(patch.getEdgeValue(frame, 0, false), 4.0 / 9);
    EXPECT_DOUBLE_EQ(patch.getEdgeValue(frame, 3, true), 4.0 / 9);
    EXPECT_DOUBLE_EQ(patch.getCornerValue(frame, 0), 4.0 / 9);
    // Inner corners and control corners outside 0-3 weigh nothing.
    EXPECT_EQ(cornerWeight(frame, -1, 0), 0.0);
    EXPECT_EQ(cornerWeight(frame, 0, -1), 0.0);
    EXPECT_EQ(cornerWeight(frame, 4, 0), 0.0);
}

// A non-uniform face whose side 1 is twice side 3, between unit spans: each corner's control
// point takes its B-spline share along its own row and column, so the two corners on side 1
// read that side's knots (1, 2, 1) and the others the unit ones, as the region of such a pair
// round a vertex of four faces weighs them (1/12 for corner 1 next to corner 3). Lines that
// agree leave the tensor shares, and lines that all differ still share one out.
TEST(BFunPatch, AFaceWithUnevenSidesWeighsEachCornerByItsOwnLines)
{
    FaceKnotFrame frame;
    frame.mValid = true;
    frame.mSBefore = frame.mSOwn = frame.mSAfter = 1.0;
    frame.mTBefore = frame.mTOwn = frame.mTAfter = 1.0;
    frame.mS2Before = frame.mS2Own = frame.mS2After = 1.0;
    frame.mT1Before = 1.0, frame.mT1Own = 2.0, frame.mT1After = 1.0;
    frame.mPerLine = true;
    struct Case {
        int32_t inner;
        double shares[4];
    };
    const Case cases[] = {
        {0, {4.0 / 9, 1.0 / 4, 1.0 / 12, 2.0 / 9}},
        {1, {2.0 / 9, 1.0 / 2, 1.0 / 6, 1.0 / 9}},
        {2, {1.0 / 9, 1.0 / 6, 1.0 / 2, 2.0 / 9}},
        {3, {2.0 / 9, 1.0 / 12, 1.0 / 4, 4.0 / 9}},
    };
    for (const Case& c : cases)
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_NEAR(cornerWeight(frame, c.inner, k), c.shares[k], 1e-15) << "inner " << c.inner << ", corner " << k;

    FaceKnotFrame even = frame;
    even.mT1Own = 1.0;
    FaceKnotFrame tensor = even;
    tensor.mPerLine = false;
    FaceKnotFrame skew = frame;
    skew.mS2Before = 0.5, skew.mS2Own = 3.0, skew.mS2After = 1.5, skew.mT1Before = 0.25;
    for (int32_t i = 0; i < 4; ++i) {
        double sum = 0.0;
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_DOUBLE_EQ(cornerWeight(even, i, k), cornerWeight(tensor, i, k)) << i << ", " << k;
            sum += cornerWeight(skew, i, k);
        }
        EXPECT_NEAR(sum, 1.0, 1e-14) << i;
    }
}

TEST(BFunPatch, WholeFacePatchesOfATensorGridAreTheBSplineBezierNets)
{
    // Every interval differs, so a span read from the wrong side of a face shows.
    TensorGrid grid({0.75, 1.5, 0.5, 2.0, 1.0, 3.0, 1.25}, {1.0, 2.0, 0.5, 1.25, 1.75, 0.25, 1.5});
    for (const auto& [gi, gj] : {std::pair{3, 3}, std::pair{4, 2}}) {
        const int32_t g = grid.grip(gi, gj);
        grid.layElems(g, gi - 2, gi + 2, gj - 2, gj + 2);
        BFunPatch patch(grid.surface);
        patch.setGrip(g);
        const double sKnots[5] = {grid.x(gi - 2), grid.x(gi - 1), grid.x(gi), grid.x(gi + 1), grid.x(gi + 2)};
        const double tKnots[5] = {grid.y(gj - 2), grid.y(gj - 1), grid.y(gj), grid.y(gj + 1), grid.y(gj + 2)};
        for (int32_t j = gj - 2; j < gj + 2; ++j) {
            for (int32_t i = gi - 2; i < gi + 2; ++i) {
                SCOPED_TRACE(testing::Message() << "grip (" << gi << ", " << gj << ") face (" << i << ", " << j << ")");
                double expected[16] = {};
                const ParamBox box(3, grid.x(i), grid.x(i + 1), grid.y(j), grid.y(j + 1));
                accumulateBezierCoefficients(grid.surface.tolerance(), sKnots, 5, tKnots, 5, box, 1.0, expected, 4, 4);
                double values[16] = {};
                patch.wholeFacePatch(patch.getFaceFrame(grid.face(i, j)), values);
                // The same function added into an explicit patch over the box.
                FnPatch patches(&grid.surface);
                const int32_t added = patches.createPatch(0x40004, 1).index();
                for (int32_t k = 0; k < 16; ++k)
                    patches.setPatchValue(added, k, 0.0);
                ASSERT_TRUE(addBFunToPatch(grid.surface, sKnots, 5, tKnots, 5, box, 1.0, added));
                const PatchValues explicitValues = patches.getPatchData(added);
                for (int32_t k = 0; k < 16; ++k) {
                    EXPECT_NEAR(values[k], expected[k], 1e-12) << "value (" << k % 4 << ", " << k / 4 << ")";
                    EXPECT_NEAR(values[k], explicitValues.get(k), 1e-12) << "value (" << k % 4 << ", " << k / 4 << ")";
                }
                patches.deletePatch(added);
            }
        }
    }
}

namespace {

// Vertex (3, 2) of a 6 x 6 unit grid with a compound grip of span 3 along every edge; vertex
// (2, 2) west of it optionally with span 2 along their shared edge.
struct SharpGrid : TensorGrid {
    ExGrip* grips = nullptr;

    SharpGrid() : TensorGrid({1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1})
    {
        grips = dynamic_cast<ExGrip*>(surface.findExtension(0));
        griptest::giveCompound(*grips, vert(3, 2), {1, 1, 1, 1});
    }

    // Gives (i, j) the compound grip among the turns of {1, 1, 0, 0} whose spoke along the
    // edge to (3, 2) has the span wanted.
    void giveSpan(int32_t i, int32_t j, int32_t span)
    {
        const int32_t e = edge(i, j, 3, 2);
        const std::vector<int32_t> turns[4] = {{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}};
        for (const auto& lengths : turns) {
            grips->oddGripMap()->setCompoundGrip(vert(i, j), CompoundGrip{});
            griptest::giveCompound(*grips, vert(i, j), lengths);
            surface.touch();
            if (FnGrip(surface).getEdgeSpokeMin(e, false) == span)
                return;
        }
        FAIL() << "no turn gives span " << span;
    }
};

} // namespace

TEST(BFunPatch, SidesAlongSpokesOfSpanTwoOrMoreAtBothEndsAreSharp)
{
    struct Case {
        int32_t westSpan; // 0: no compound grip at (2, 2)
        bool sharp;
    };
    for (const Case c : {Case{0, false}, Case{2, true}}) {
        SharpGrid grid;
        if (c.westSpan != 0)
            grid.giveSpan(2, 2, c.westSpan);
        const int32_t g = grid.grip(2, 2);
        grid.layElems(g, 1, 4, 1, 4);
        BFunPatch patch(grid.surface);
        patch.setGrip(g);
        const int32_t shared = grid.edge(2, 2, 3, 2);
        EXPECT_EQ(patch.spokeValue(shared), c.sharp ? 2 : 1);
        EXPECT_EQ(patch.spokeValue(grid.edge(3, 2, 3, 3)), 1) << "spans 3 and 1";

        // Face (2, 2) has the shared edge as side 0, face (2, 1) as side 2.
        const FaceKnotFrame above = patch.sharpenFrame(patch.getFaceFrame(grid.face(2, 2)));
        const FaceKnotFrame below = patch.sharpenFrame(patch.getFaceFrame(grid.face(2, 1)));
        EXPECT_EQ(above.mTBefore, c.sharp ? 0.0 : 1.0) << c.westSpan;
        EXPECT_EQ(below.mTAfter, c.sharp ? 0.0 : 1.0) << c.westSpan;
        EXPECT_EQ(above.mSAfter, 1.0) << "side 1 runs along an edge of spans 3 and 1";
        EXPECT_EQ(above.mTOwn, 1.0);
        EXPECT_EQ(below.mTBefore, 1.0);
    }
}

TEST(BFunPatch, ACornerBetweenTwoFullySharpEdgesInterpolatesThePrimaryGrip)
{
    SharpGrid grid;
    FnGrip fn(grid.surface);
    griptest::giveCompound(*grid.grips, grid.vert(2, 2), {1, 1, 1, 1});
    griptest::giveCompound(*grid.grips, grid.vert(3, 3), {1, 1, 1, 1});
    grid.surface.touch();
    BFunPatch patch(grid.surface);
    ASSERT_EQ(patch.spokeValue(grid.edge(2, 2, 3, 2)), 3);
    ASSERT_EQ(patch.spokeValue(grid.edge(3, 2, 3, 3)), 3);
    const int32_t corner = grid.vert(3, 2);
    for (const int32_t g : {grid.grip(3, 2), grid.grip(2, 2)}) {
        grid.layElems(g, 2, 3, 2, 3); // the one face inside both sharp edges
        patch.setGrip(g);
        EXPECT_EQ(patch.getVertexValue(corner), g == grid.grip(3, 2) ? 1.0 : 0.0) << g;
    }
    // Another grip of the same vertex is not its primary grip.
    const int32_t compoundGrip = fn.getSectorCornerGrip(corner, 0);
    ASSERT_NE(compoundGrip, -1);
    grid.layElems(compoundGrip, 2, 3, 2, 3);
    patch.setGrip(compoundGrip);
    EXPECT_EQ(patch.getVertexValue(corner), 0.0);
}

TEST(BFunPatch, TheFrameAcrossASharpEdgeIsThisFaceShiftedWithTheFarSpanKeptOnlyForHalfSharpEdges)
{
    // Face (2, 2) of a grid with row heights 1, 1.5, 0.5, 2: its side 0 runs from (2, 2) to
    // (3, 2), where a compound grip of span 3 all round sits.
    struct Case {
        const char* name;
        std::vector<int32_t> westSpokes; // compound grip at (2, 2); empty: none
        int32_t spoke;                   // spoke value of the shared edge
        double tSpans[3];                // before, own, after of the frame across
        int32_t vertCorner;
    };
    const Case cases[] = {
        {"ordinary edge: the face below", {}, 1, {1.0, 1.5, 0.5}, 3},
        {"half sharp: far span kept", {1, 1, 0, 0}, 2, {1.5, 0.0, 0.5}, 3},
        {"fully sharp: far span dropped", {1, 1, 1, 1}, 3, {0.0, 0.0, 0.5}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TensorGrid grid({1, 1, 1, 1, 1, 1}, {1.0, 1.5, 0.5, 2.0, 1.0, 1.0});
        ExGrip& grips = *dynamic_cast<ExGrip*>(grid.surface.findExtension(0));
        griptest::giveCompound(grips, grid.vert(3, 2), {1, 1, 1, 1});
        if (!c.westSpokes.empty()) {
            // The turn of the spoke lengths that gives the span wanted along the shared edge.
            std::vector<int32_t> lengths = c.westSpokes;
            for (int32_t turn = 0; turn < 4; ++turn) {
                grips.oddGripMap()->setCompoundGrip(grid.vert(2, 2), CompoundGrip{});
                griptest::giveCompound(grips, grid.vert(2, 2), lengths);
                grid.surface.touch();
                if (FnGrip(grid.surface).getEdgeSpokeMin(grid.edge(2, 2, 3, 2), false) == c.spoke)
                    break;
                std::rotate(lengths.begin(), lengths.begin() + 1, lengths.end());
            }
        }
        grid.surface.touch();
        const int32_t g = grid.grip(2, 3);
        grid.layElems(g, 2, 3, 1, 3);
        BFunPatch patch(grid.surface);
        patch.setGrip(g);
        ASSERT_EQ(patch.spokeValue(grid.edge(2, 2, 3, 2)), c.spoke);
        const FaceKnotFrame frame = patch.getFaceFrame(grid.face(2, 2));
        FaceKnotFrame across;
        int32_t gripCorner = -9;
        int32_t vertCorner = -9;
        patch.edgeNeighbourFrame(frame.mCornerLinks[0], frame, gripCorner, vertCorner, across);
        EXPECT_TRUE(across.mValid);
        EXPECT_EQ(across.mTBefore, c.tSpans[0]);
        EXPECT_EQ(across.mTOwn, c.tSpans[1]);
        EXPECT_EQ(across.mTAfter, c.tSpans[2]);
        EXPECT_EQ(across.mSOwn, 1.0);
        EXPECT_EQ(vertCorner, c.vertCorner);
        // The grip's vertex (2, 3) is corner 3 of this face, no corner of the face below.
        EXPECT_EQ(gripCorner, -1);
    }
}

TEST(BFunPatch, ACornerValueWhoseWeightsSumToNothingTheToleranceCanSeeIsZero)
{
    // Only face (3, 3) carries the grip, at its corner 0; the corner value there is its face
    // weight as long as the weight of that corner is above the tolerance.
    struct Case {
        double before; // the spans behind corner 0, in S and in T
        bool zero;
    };
    for (const Case c : {Case{0.5, false}, Case{1e-4, true}}) {
        TensorGrid grid({1, 1, c.before, 1, 1, 1}, {1, 1, c.before, 1, 1, 1});
        const int32_t g = grid.grip(3, 3);
        grid.layElems(g, 3, 4, 3, 4);
        BFunPatch patch(grid.surface);
        patch.setGrip(g);
        const FaceKnotFrame& frame = patch.getFaceFrame(grid.face(3, 3));
        const double faceWeight = patch.getFaceWeight(frame, 0);
        ASSERT_GT(faceWeight, 0.1);
        EXPECT_DOUBLE_EQ(patch.getCornerValue(frame, 0), c.zero ? 0.0 : faceWeight) << c.before;
    }
}
