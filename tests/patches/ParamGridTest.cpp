// The star region's parameter grid: knot-line insertion with its cuts, cell corners and their
// quarter turns, side boxes, and the merge of mirrored quadrant grids.
#include "patches/ParamGrid.h"

#include <gtest/gtest.h>

#include <vector>

using namespace cx4;

namespace {

// Direction 1 is S and anything else reads T. The counts are numbers of knot lines, so a grid has
// one cell fewer than that in each direction.
std::vector<double> knots(const ParamGrid& g, int32_t dir)
{
    std::vector<double> out;
    const uint32_t n = dir == 1 ? g.mCountS : g.mCountT;
    for (uint32_t i = 0; i < n; ++i) {
        out.push_back(g.knot(dir, i));
    }
    return out;
}

// A 2 x 2-node grid from (0, 0) to (2, 2), its one cell on face 7 covering [0, 1] x [0, 1].
ParamGrid oneCell(bool aligned)
{
    // A new grid already holds one node at the origin, so one insertion in each direction gives
    // the 2 x 2 nodes.
    ParamGrid g(nullptr);
    g.insertKnot(1, 2.0, 1e-9);
    g.insertKnot(2, 2.0, 1e-9);
    // Insertion places just the new line's node on the origin row or column, so all four corners
    // are written here; otherwise the far corner would keep a copied position.
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 2; ++c) {
            g.setNodePos(c, r, {2.0 * c, 2.0 * r});
        }
    }
    // A cell's face data sits on its lower left node. The cell is 2 wide and its face rectangle 1
    // wide, so a knot at 0.5 must cut the face at 0.25.
    GridNode& n = g.node(0, 0);
    n.mFace = 7;
    n.mFaceLo = {0.0, 0.0};
    n.mFaceHi = {1.0, 1.0};
    n.mAligned = aligned;
    return g;
}

} // namespace

// The origin index follows knot 0 as lines are added below it. In S the knots go {0}, {0, 1}, {-2,
// 0, 1}, {-2, -1, 0, 1}, and the origin index goes 0, 0, 1, 2.
TEST(ParamGrid, InsertKnotKeepsOrderAndOrigin)
{
    ParamGrid g(nullptr);
    EXPECT_EQ(g.insertKnot(1, 1.0, 0.01), 1u);
    EXPECT_EQ(g.mOriginS, 0u);
    // Within tol of a knot: that line, nothing changes.
    EXPECT_EQ(g.insertKnot(1, 1.005, 0.01), 1u);
    // Exactly tol away from knot 0 still counts as that knot, so the comparison includes its
    // bound.
    EXPECT_EQ(g.insertKnot(1, -0.01, 0.01), 0u);
    EXPECT_EQ(g.mCountS, 2u);
    EXPECT_EQ(g.mOriginS, 0u);
    // A line at or below the origin index moves the origin up.
    EXPECT_EQ(g.insertKnot(1, -2.0, 0.01), 0u);
    EXPECT_EQ(g.mOriginS, 1u);
    EXPECT_EQ(g.insertKnot(2, -1.0, 0.01), 0u);
    EXPECT_EQ(g.mOriginT, 1u);
    EXPECT_EQ(g.insertKnot(1, -1.0, 0.01), 1u);
    EXPECT_EQ(g.mOriginS, 2u);
    EXPECT_EQ(knots(g, 1), (std::vector<double>{-2.0, -1.0, 0.0, 1.0}));
    EXPECT_EQ(knots(g, 2), (std::vector<double>{-1.0, 0.0}));
    // Four S lines times two T lines: the node table grows with both directions.
    EXPECT_EQ(g.mNodes.size(), 8u);
}

TEST(ParamGrid, NewEndLineSetsOnlyItsOriginNode)
{
    ParamGrid g = oneCell(true);
    // Moves the far corner off its knot value of 2, so that a copied position (5) can be told from
    // one computed from the knots (2 or 3).
    g.node(1, 1).mS = 5.0;
    EXPECT_EQ(g.insertKnot(1, 3.0, 1e-9), 2u);
    EXPECT_EQ(g.node(2, 0).mS, 3.0) << "origin row";
    EXPECT_EQ(g.node(2, 0).mT, 0.0);
    EXPECT_EQ(g.node(2, 1).mS, 5.0) << "copied from the last line";
    EXPECT_EQ(g.insertKnot(2, -1.0, 1e-9), 0u);
    EXPECT_EQ(g.mOriginT, 1u);
    EXPECT_EQ(g.node(0, 0).mT, -1.0) << "first line: origin column node (0, a)";
    EXPECT_EQ(g.node(0, 0).mS, 0.0);
    EXPECT_EQ(g.node(1, 0).mS, DBL_MAX) << "other nodes stay new";
    // The new first row pushes the old cell up to row 1, and the node now at (0, 0) starts without
    // a face.
    EXPECT_EQ(g.node(0, 0).mFace, -1);
}

// Knot 0.5 is a quarter of the cell's [0, 2], so the face rectangle [0, 1] is cut at 0.25. An
// aligned cell is cut on the axis of the same name; an unaligned one has its axes swapped, so an S
// line cuts its t range.
TEST(ParamGrid, InnerLineCutsFaceRectangleOnItsAxis)
{
    struct Case {
        int32_t dir;
        bool aligned;
        int cut; // 0 s, 1 t
    };
    for (const Case c : {Case{1, true, 0}, Case{1, false, 1}, Case{2, true, 1}, Case{2, false, 0}}) {
        ParamGrid g = oneCell(c.aligned);
        EXPECT_EQ(g.insertKnot(c.dir, 0.5, 1e-9), 1u);
        const GridNode& near = g.node(0, 0);
        // The new line splits the cell in two: the near half stays on the old node, and the far
        // half goes to the node after it in the insertion direction.
        const GridNode& far = c.dir == 1 ? g.node(1, 0) : g.node(0, 1);
        EXPECT_EQ(near.mFaceHi[c.cut], 0.25) << c.dir << c.aligned;
        EXPECT_EQ(far.mFaceLo[c.cut], 0.25);
        EXPECT_EQ(far.mFaceHi[c.cut], 1.0);
        EXPECT_EQ(near.mFaceHi[1 - c.cut], 1.0) << "the other axis is not cut";
        EXPECT_EQ(far.mFace, 7);
        const GridNode& top = c.dir == 1 ? g.node(1, 1) : g.node(1, 1);
        EXPECT_EQ(c.dir == 1 ? top.mS : g.node(1, 1).mT, 0.5) << "far row interpolated";
    }
}

// With no face the rectangle means nothing, so both halves keep the full [0, 1] box, while the new
// far node is still interpolated to the midpoint (1, 2).
TEST(ParamGrid, CutWithoutFaceMovesOnlyPositions)
{
    ParamGrid g = oneCell(true);
    g.node(0, 0).mFace = -1;
    g.insertKnot(1, 1.0, 1e-9);
    EXPECT_EQ(g.node(0, 0).mFaceHi, (std::array<double, 2>{1.0, 1.0}));
    EXPECT_EQ(g.node(1, 0).mFaceLo, (std::array<double, 2>{0.0, 0.0}));
    EXPECT_EQ(g.node(1, 1).mS, 1.0);
    EXPECT_EQ(g.node(1, 1).mT, 2.0);
}

TEST(ParamGrid, QuarterTurnsReadFromCorners)
{
    // The two points are where the cell's lower left and upper right corners fall on the face, so
    // lo may exceed hi. For code 1 the lower left corner is at (1, 0) and the upper right at (0,
    // 1).
    struct Case {
        std::array<double, 2> lo, hi;
        int32_t code;
    };
    for (const Case c : {Case{{0, 0}, {1, 1}, 0}, Case{{1, 0}, {0, 1}, 1}, Case{{1, 1}, {0, 0}, 2},
                         Case{{0, 1}, {1, 0}, 3}}) {
        EXPECT_EQ(cellQuarterTurns(c.lo, c.hi), c.code);
        ParamGrid g = oneCell(true);
        GridCellRef cell(0, 0, &g);
        // The extra 4 is a full turn and must reduce to the same code.
        cell.setQuarterTurns(c.code + 4);
        EXPECT_EQ(g.node(0, 0).mFaceLo, c.lo);
        EXPECT_EQ(cell.quarterTurns(), c.code);
        // A new rectangle keeps the code.
        cell.setFaceBox(2.0, 3.0, 4.0, 6.0);
        // For code 2 the stored corners run from high to low, yet the box read back has sMin 2 and
        // tMax 6 as for code 0.
        EXPECT_EQ(cell.quarterTurns(), c.code);
        const ParamBox box = cell.getFaceBox(true);
        EXPECT_EQ(box.sMin, 2.0);
        EXPECT_EQ(box.tMax, 6.0);
    }
}

TEST(ParamGrid, SideBoxesFollowTheCellTurns)
{
    // Sides as (sMin, sMax, tMin, tMax) of the rectangle [0, 1] x [2, 3].
    using Side = std::array<double, 4>;
    struct Case {
        int32_t code;
        Side top, bottom, right, left;
    };
    // For code 1 the cell's corners are at (1, 2) and (0, 3) on the face. Its top holds the second
    // corner and lies on s = 0, its right side lies on t = 3, and bottom and left are opposite
    // these.
    const Case cases[] = {
        {0, {0, 1, 3, 3}, {0, 1, 2, 2}, {1, 1, 2, 3}, {0, 0, 2, 3}},
        {1, {0, 0, 2, 3}, {1, 1, 2, 3}, {0, 1, 3, 3}, {0, 1, 2, 2}},
        {2, {0, 1, 2, 2}, {0, 1, 3, 3}, {0, 0, 2, 3}, {1, 1, 2, 3}},
        {3, {1, 1, 2, 3}, {0, 0, 2, 3}, {0, 1, 2, 2}, {0, 1, 3, 3}},
    };
    auto asSide = [](const ParamBox& b) { return Side{b.sMin, b.sMax, b.tMin, b.tMax}; };
    for (const Case& c : cases) {
        ParamGrid g(nullptr);
        GridCellRef cell(0, 0, &g);
        cell.setFaceBox(0, 1, 2, 3);
        cell.setQuarterTurns(c.code);
        EXPECT_EQ(asSide(cell.topSide()), c.top) << c.code;
        EXPECT_EQ(asSide(cell.bottomSide()), c.bottom) << c.code;
        EXPECT_EQ(asSide(cell.rightSide()), c.right) << c.code;
        EXPECT_EQ(asSide(cell.leftSide()), c.left) << c.code;
        EXPECT_EQ(cell.topSide().mAxes, 3);
    }
}

// The result is the number of knots lying more than tol below the value. With S knots 0, 1, 2 the
// value 1.005 has one below it, 1.5 has two, and 9 has three, which is one past the last line's
// index. With the counts at zero the search gives 0.
TEST(ParamGrid, FindColumnAndRowCountKnotsWithinTolAsNotBelow)
{
    ParamGrid g(nullptr);
    g.insertKnot(1, 1.0, 0.0);
    g.insertKnot(1, 2.0, 0.0);
    EXPECT_EQ(g.findColumnS(1.0 + 0.005, 0.01), 1u);
    EXPECT_EQ(g.findColumnS(1.5, 0.01), 2u);
    EXPECT_EQ(g.findColumnS(9.0, 0.01), 3u);
    EXPECT_EQ(g.findRowT(0.0, 0.0), 0u);
    EXPECT_EQ(g.findRowT(1.0, 0.0), 1u);
    g.mCountS = 0;
    g.mCountT = 0;
    EXPECT_EQ(g.findColumnS(0.0, 0.0), 0u);
    EXPECT_EQ(g.findRowT(0.0, 0.0), 0u);
}

// Sides 0 to 3 are tMax, sMax, tMin and sMin. The negative box shows the difference: the max sides
// come back signed as -3 and -1, the min sides as 4 and 2, and an unknown side gives 0.
TEST(ParamGrid, SideDistanceTakesMagnitudeOnlyOnTheMinSides)
{
    const ParamBox box(3, -2.0, -1.0, -4.0, -3.0);
    EXPECT_EQ(sideDistance(box, 0), -3.0);
    EXPECT_EQ(sideDistance(box, 1), -1.0);
    EXPECT_EQ(sideDistance(box, 2), 4.0);
    EXPECT_EQ(sideDistance(box, 3), 2.0);
    EXPECT_EQ(sideDistance(box, 7), 0.0);
}

TEST(ParamGrid, MergeMirrorsQuadrantsIntoOneGrid)
{
    // Each quadrant one cell [0, 1] x [0, 2] (mirrored), its own face, turn 0 in its frame.
    std::array<ParamGrid, 4> quads{ParamGrid(nullptr), ParamGrid(nullptr), ParamGrid(nullptr), ParamGrid(nullptr)};
    // The quadrants go anticlockwise from upper right. Each grid keeps positive coordinates of its
    // own, and these signs carry the mirroring that the merge applies.
    const int32_t signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int q = 0; q < 4; ++q) {
        ParamGrid& g = quads[q];
        g.mSignS = signs[q][0];
        g.mSignT = signs[q][1];
        g.insertKnot(1, 1.0, 1e-9);
        g.insertKnot(2, 2.0, 1e-9);
        // Inserting the T line sets the origin column's node alone, so the corner across from the
        // origin is placed by hand.
        g.setNodePos(1, 1, {1.0, 2.0});
        GridNode& n = g.node(0, 0);
        n.mFace = 10 + q;
        n.mFaceLo = {0.0, 0.0};
        n.mFaceHi = {1.0, 1.0};
        n.mTurn = 0;
        n.mAligned = true;
    }
    ParamGrid merged(nullptr);
    ParamGrid single(nullptr); // contributes nothing
    ParamGrid::mergeQuadrantGrids({&quads[0], &quads[1], &quads[2], &quads[3]}, merged, 1e-9);
    EXPECT_EQ(knots(merged, 1), (std::vector<double>{-1.0, 0.0, 1.0}));
    EXPECT_EQ(knots(merged, 2), (std::vector<double>{-2.0, 0.0, 2.0}));
    EXPECT_EQ(merged.mOriginS, 1u);
    EXPECT_EQ(merged.mOriginT, 1u);
    // A mirrored cell hangs on its lower left node in the merged grid: quadrant 1 covers s from -1
    // to 0 and t from 0 to 2, so its face 11 is found at column 0, row 1.
    EXPECT_EQ(merged.node(1, 1).mFace, 10);
    EXPECT_EQ(merged.node(0, 1).mFace, 11);
    EXPECT_EQ(merged.node(0, 0).mFace, 12);
    EXPECT_EQ(merged.node(1, 0).mFace, 13);
    // Quadrant codes 0..3 turn the copied corners: turn 0 read from quadrant v gives (0 - v) mod 4.
    EXPECT_EQ(GridCellRef(1, 1, &merged).quarterTurns(), 0);
    EXPECT_EQ(GridCellRef(0, 1, &merged).quarterTurns(), 3);
    EXPECT_EQ(GridCellRef(0, 0, &merged).quarterTurns(), 2);
    EXPECT_EQ(GridCellRef(1, 0, &merged).quarterTurns(), 1);
    EXPECT_EQ(merged.getNodePos(0, 0), (std::pair<double, double>{-1.0, -2.0}));
    EXPECT_EQ(merged.getNodePos(2, 2), (std::pair<double, double>{1.0, 2.0}));

    // Null entries and a grid of one node are passed over, and the target keeps what it holds: the
    // three S lines of the first merge are still there.
    ParamGrid::mergeQuadrantGrids({&single, nullptr, nullptr, nullptr}, merged, 1e-9);
    EXPECT_EQ(merged.mCountS, 3u);
}
