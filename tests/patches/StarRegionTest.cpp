// Star-region construction: spokes walked from the grip over the mesh, their frames, and the
// region's knot lines.
#include "patches/StarRegion.h"

#include "patches/ParamGrid.h"

#include "bfun/ExBFun.h"
#include "cx4/KnotVector"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "navigation/IFacePos.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace cx4;

namespace {

using V = std::vector<double>;

struct RegionEnd {
    Point<2, double, 1> lo;
    Point<2, double, 1> hi;
};

Point<2, double, 1> inElement(const IsoSegment& seg, double value)
{
    if (seg.mKind == IsoSegment::kConstantS)
        return {seg.mValue, value, 1.0};
    if (seg.mKind == IsoSegment::kConstantT)
        return {value, seg.mValue, 1.0};
    return {value, 0.0, 1.0};
}

std::vector<RegionEnd> regionEnds(const StarRegion& region)
{
    std::vector<RegionEnd> out;
    for (auto at = region.begin(); at != region.end(); ++at) {
        const IsoSegment iso = region.getIsoSeg(at.index());
        const IndexFrame frame = region.getFrame(at.index());
        out.push_back({frame.relativePoint(inElement(iso, iso.mLo)), frame.relativePoint(inElement(iso, iso.mHi))});
    }
    return out;
}

// Restarts the region's spokes from its grip with another support box.
void respoke(StarRegion& region, const CorvexSurface& surface, int32_t vert, const ParamBox& box)
{
    region.clear();
    const VertHandle v(vert, &surface);
    region.startAtLink(v.orientLink(), {0.0, 0.0, 1.0}, v.direction(), box);
}

class RegionOnGrid : public ::testing::Test {
protected:
    RegionOnGrid() { cxtest::addVertexGrips(surface); }

    CorvexSurface surface;
    TopologyManip manip{surface};
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 6, 6);
};

} // namespace

TEST_F(RegionOnGrid, InteriorGripUnfoldsItsSupportOntoTheAxes)
{
    const StarRegion region(surface, static_cast<uint32_t>(grid.gridVert(3, 3)));
    EXPECT_EQ(region.mKnotsS, (V{-2, -1, 0, 1, 2}));
    EXPECT_EQ(region.mKnotsT, (V{-2, -1, 0, 1, 2}));
    EXPECT_EQ(region.mSupport.sMin, -2.0);
    EXPECT_EQ(region.mSupport.tMax, 2.0);
    EXPECT_TRUE(region.mPieces.empty());
    double length = 0.0;
    for (const RegionEnd& e : regionEnds(region)) {
        EXPECT_TRUE(e.lo.x == 0.0 || e.lo.y == 0.0) << "on a spoke";
        EXPECT_TRUE(e.lo.x == e.hi.x || e.lo.y == e.hi.y);
        length += std::fabs(e.hi.x - e.lo.x) + std::fabs(e.hi.y - e.lo.y);
    }
    EXPECT_EQ(length, 8.0);
}

TEST_F(RegionOnGrid, SpokeEndingMidStepIsCutToItsLength)
{
    StarRegion region(surface, static_cast<uint32_t>(grid.gridVert(3, 3)));
    respoke(region, surface, grid.gridVert(3, 3), ParamBox(3, -1.5, 1.5, -0.25, 0.75));
    EXPECT_EQ(region.mKnotsS, (V{-1.5, -1, 0, 1, 1.5}));
    EXPECT_EQ(region.mKnotsT, (V{-0.25, 0, 0.75}));
    bool sawDecreasing = false;
    for (auto at = region.begin(); at != region.end(); ++at) {
        const IsoSegment iso = region.getIsoSeg(at.index());
        sawDecreasing = sawDecreasing || iso.mHi < iso.mLo;
        const double l = std::fabs(iso.mHi - iso.mLo);
        EXPECT_TRUE(l == 1.0 || l == 0.5 || l == 0.25 || l == 0.75) << l;
    }
    EXPECT_TRUE(sawDecreasing) << "a spoke running against its edges keeps decreasing values";
}

TEST_F(RegionOnGrid, ExtentWithinToleranceWalksNoSpoke)
{
    surface.setTolerance(1e-6);
    StarRegion region(surface, static_cast<uint32_t>(grid.gridVert(3, 3)));
    respoke(region, surface, grid.gridVert(3, 3), ParamBox(3, -1e-7, 1.0, 0.0, 0.0));
    EXPECT_EQ(region.mKnotsS, (V{0, 1}));
    EXPECT_EQ(region.mKnotsT, (V{0}));
}

TEST_F(RegionOnGrid, FirstSpokeOffTheMeshLeavesLaterSpokesWithout)
{
    const ParamBox box(3, -1.0, 1.0, -1.0, 1.0);
    StarRegion top(surface, static_cast<uint32_t>(grid.gridVert(3, 6)));
    respoke(top, surface, grid.gridVert(3, 6), box);
    EXPECT_EQ(top.begin(), top.end()) << "NORTH runs off first: no spokes at all";
    StarRegion right(surface, static_cast<uint32_t>(grid.gridVert(6, 3)));
    respoke(right, surface, grid.gridVert(6, 3), box);
    EXPECT_EQ(right.mKnotsS, (V{0})) << "only NORTH, before EAST ran off";
    EXPECT_EQ(right.mKnotsT, (V{0, 1}));
}

TEST_F(RegionOnGrid, KnotsWithinToleranceKeepTheFirstValue)
{
    surface.setTolerance(1e-3);
    StarRegion region(surface, static_cast<uint32_t>(grid.gridVert(3, 3)));
    region.clear();
    const int32_t face = grid.gridFace(3, 3);
    region.addSeg({0.5, 0.25, 0.2, IsoSegment::kConstantS, &surface, face}, IndexFrame(0.0, 0.0, 0));
    region.addSeg({0.6, 0.2, 0.5004, IsoSegment::kConstantT, &surface, face}, IndexFrame(0.0, 0.0, 0));
    region.collectKnots();
    EXPECT_EQ(region.mKnotsS, (V{0.2, 0.6}));
    EXPECT_EQ(region.mKnotsT, (V{0.25, 0.5}));
}

TEST(StarRegionTables, CompassCodesAndFrameInverse)
{
    EXPECT_EQ(sideToCompass(0), 1);
    EXPECT_EQ(sideToCompass(1), 0);
    EXPECT_EQ(sideToCompass(2), 3);
    EXPECT_EQ(sideToCompass(3), 2);
    EXPECT_EQ(compassStep(3), (Point<2, double, 1>{-1.0, 0.0, 0.0}));
    EXPECT_EQ(compassStep(4), (Point<2, double, 1>{0.0, 0.0, 0.0}));
    // (u, v) = R(rot)(S, T) + (x, y), R(1)(S, T) = (T, -S): the inverse per turn.
    const Point<2, double, 1> uv{5.0, 7.0, 1.0};
    struct Case {
        int32_t rot;
        double s, t;
    };
    for (const Case c : {Case{1, 2.0 - 7.0, 5.0 - 1.0}, Case{2, 1.0 - 5.0, 2.0 - 7.0}, Case{3, 7.0 - 2.0, 1.0 - 5.0},
                         Case{0, 5.0 - 1.0, 7.0 - 2.0}, Case{-1, 5.0 - 1.0, 7.0 - 2.0}}) {
        const Point<2, double, 1> st = IndexFrame(1.0, 2.0, c.rot).relativePoint(uv);
        EXPECT_EQ(st.x, c.s) << c.rot;
        EXPECT_EQ(st.y, c.t) << c.rot;
    }
}

TEST(StarRegionFixtures, TJunctionGripSpokesStopAtTheirSupport)
{
    CorvexSurface surface;
    TopologyManip manip{surface};
    const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(manip);
    cxtest::addVertexGrips(surface);
    const StarRegion region(surface, static_cast<uint32_t>(mesh.vert(4)));
    KnotVector knots;
    getGripKnots(surface, static_cast<uint32_t>(mesh.vert(4)), knots);
    const ParamBox support = knots.getSupport();
    EXPECT_EQ(region.mSupport.sMax, support.sMax);
    for (const RegionEnd& e : regionEnds(region)) {
        for (const auto& p : {e.lo, e.hi}) {
            EXPECT_TRUE(p.x == 0.0 || p.y == 0.0);
            EXPECT_LE(p.x, support.sMax);
            EXPECT_GE(p.x, support.sMin);
            EXPECT_LE(p.y, support.tMax);
            EXPECT_GE(p.y, support.tMin);
        }
    }
}

TEST(StarRegionFixtures, EveryGripOfIrregularMeshesBuilds)
{
    CorvexSurface surface;
    {
        TopologyManip manip{surface};
        cxtest::buildStarPatch(manip, 5, 2);
        cxtest::buildStar(manip, 3);
        cxtest::buildLShape(manip);
        cxtest::buildPentagon(manip);
        cxtest::buildTJunctionGrid(manip);
        cxtest::buildRegularGrid(manip, 2, 2);
        manip.commitStep();
    }
    cxtest::addVertexGrips(surface);
    int32_t built = 0;
    for (auto it = surface.verts().begin(); !it.atEnd(); ++it) {
        const StarRegion region(surface, it.index());
        for (const RegionEnd& e : regionEnds(region))
            EXPECT_TRUE(std::isfinite(e.lo.x) && std::isfinite(e.hi.y));
        ++built;
    }
    EXPECT_GT(built, 30);
}

namespace {

// A grid of its own on face (2, 2) of the fixture: columns at S = 0, 0.5, 1 covering s in
// [0, 0.5] and [0.5, 1] of the face, one row covering t in [0, 1].
class GroupingOnGrid : public RegionOnGrid {
protected:
    GroupingOnGrid() : region(surface, static_cast<uint32_t>(grid.gridVert(3, 3)))
    {
        surface.setTolerance(1e-3);
        region.mGrid = ParamGrid(&region);
        ParamGrid& g = region.mGrid;
        g.insertKnot(1, 0.5, 0.0);
        g.insertKnot(1, 1.0, 0.0);
        g.insertKnot(2, 1.0, 0.0);
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t r = 0; r < 2; ++r)
                g.setNodePos(c, r, {0.5 * c, 1.0 * r});
        for (uint32_t c = 0; c < 2; ++c) {
            GridNode& n = g.node(c, 0);
            n.mFace = face;
            n.mFaceLo = {0.5 * c, 0.0};
            n.mFaceHi = {0.5 * (c + 1), 1.0};
            n.mAligned = true;
            n.mTurn = 0;
        }
        region.mKnotsS = {};
    }

    int32_t edge(int32_t i0, int32_t j0, int32_t i1, int32_t j1) const
    {
        return grid.edge(grid.gridVertNumber(i0, j0), grid.gridVertNumber(i1, j1));
    }

    const int32_t face = grid.gridFace(2, 2);
    StarRegion region;
};

} // namespace

TEST_F(GroupingOnGrid, CellSideOnEdgeOnlyAlongTheEdge)
{
    const EdgeHandle top(edge(3, 3, 2, 3), &surface);
    const EdgeHandle right(edge(3, 2, 3, 3), &surface);
    const FaceSide along{{face, &surface}, ParamBox(3, 0.5, 1.5, 1.0, 1.0)};
    const IsoSegment onTop = cellSideOnEdge(along, top, 1e-3);
    EXPECT_EQ(onTop.mElement, top.index());
    EXPECT_EQ(onTop.mKind, IsoSegment::kOnEdge);
    EXPECT_EQ(std::fabs(onTop.mHi - onTop.mLo), 0.5) << "clipped to the edge";
    EXPECT_TRUE(onTop.mLo == 0.0 || onTop.mHi == 1.0);
    EXPECT_EQ(cellSideOnEdge(along, right, 1e-3).mElement, -1) << "across the edge";
    const FaceSide off{{face, &surface}, ParamBox(3, 0.0, 1.0, 0.9, 0.9)};
    EXPECT_EQ(cellSideOnEdge(off, top, 1e-3).mElement, -1);
    EXPECT_EQ(cellSideOnEdge(along, EdgeHandle(edge(0, 0, 1, 0), &surface), 1e-3).mElement, -1)
        << "an edge not on the face";
}

TEST_F(GroupingOnGrid, RegionKnotBetweenColumnsKeepsThemApart)
{
    struct Case {
        V knots;
        bool joined;
    };
    const Case cases[] = {
        {{}, true},
        {{0.0005, 1.0}, true},  // within x of f
        {{0.25, 1.0}, false},   // strictly between
        {{0.9995, 1.0}, true},  // within x below g
    };
    for (const Case& c : cases) {
        region.mKnotsS = c.knots;
        ParamGrid& g = region.mGrid;
        EXPECT_EQ(g.canJoinColumnsUp(0, 0), c.joined) << ::testing::PrintToString(c.knots);
        g.groupCells();
        EXPECT_EQ(g.node(0, 0).mGroup, 0);
        EXPECT_EQ(g.node(1, 0).mGroup, c.joined ? 0 : 1);
    }
}

// A cell of no face joins only another such cell: a group that ran from a face into a blank
// cell would be built over cells of no face, or skipped whole when the blank cell comes first.
TEST_F(GroupingOnGrid, OtherFacesSplitAndEmptyCellsJoinOnlyEmptyOnes)
{
    struct Case {
        int32_t left;
        int32_t right;
        bool joined;
    };
    const int32_t other = grid.gridFace(3, 2);
    const Case cases[] = {
        {face, face, true},
        {face, other, false},
        {face, -1, false},
        {-1, face, false},
        {-1, -1, true},
    };
    for (const Case& c : cases) {
        ParamGrid& g = region.mGrid;
        g.node(0, 0).mFace = c.left;
        g.node(1, 0).mFace = c.right;
        const std::string what = std::to_string(c.left) + " beside " + std::to_string(c.right);
        EXPECT_EQ(g.canJoinColumnsUp(0, 0), c.joined) << what;
        EXPECT_EQ(g.canJoinColumnsDown(0, 0), c.joined) << what;
        g.groupCells();
        EXPECT_EQ(g.node(1, 0).mGroup, c.joined ? 0 : 1) << what;
    }
}

TEST_F(GroupingOnGrid, OneCellGridKeepsItsOwnGroup)
{
    ParamGrid g(&region);
    g.insertKnot(1, 1.0, 0.0);
    g.insertKnot(2, 1.0, 0.0);
    g.node(0, 0).mFace = face;
    g.groupCells();
    EXPECT_EQ(g.node(0, 0).mGroup, 0);
    EXPECT_FALSE(g.canJoinColumnsUp(0, 0)) << "no second column";
    ParamGrid single(&region);
    single.groupCells();
    EXPECT_EQ(single.node(0, 0).mGroup, -1);
}

TEST_F(GroupingOnGrid, FacePiecesCutAtCornersAndFaceSegments)
{
    region.clear();
    region.addFacePieces({face, &surface});
    ASSERT_EQ(region.mPieces.size(), 1u);
    const ParamBox& whole = region.mPieces[0].mBox;
    EXPECT_EQ((std::array<double, 4>{whole.sMin, whole.sMax, whole.tMin, whole.tMax}),
              (std::array<double, 4>{0, 1, 0, 1}));
    EXPECT_EQ(whole.mAxes, 3);

    region.mPieces.clear();
    region.addSeg({0.0, 1.0, 0.25, IsoSegment::kConstantS, &surface, face}, IndexFrame(0.0, 0.0, 0));
    region.addSeg({0.0, 1.0, 1.0, IsoSegment::kConstantT, &surface, face}, IndexFrame(0.0, 0.0, 0));
    region.addFacePieces({face, &surface});
    ASSERT_EQ(region.mPieces.size(), 2u) << "the segment on the border cuts nothing";
    EXPECT_EQ(region.mPieces[0].mBox.sMax, 0.25);
    EXPECT_EQ(region.mPieces[1].mBox.sMin, 0.25);

    const uint32_t high = region.splitPiece(1, 2, 0.5);
    EXPECT_EQ(high, 2u);
    EXPECT_EQ(region.mPieces[1].mBox.tMax, 0.5);
    EXPECT_EQ(region.mPieces[2].mBox.tMin, 0.5);
    EXPECT_EQ(region.mPieces[2].mBox.sMin, 0.25);
    EXPECT_THROW(region.splitPiece(9, 1, 0.5), cxex);
}

TEST_F(GroupingOnGrid, PiecesTouchWithinOneFaceAndAlongSharedEdges)
{
    const double tol = 1e-3;
    const FaceHandle here{face, &surface};
    const FaceHandle east{grid.gridFace(3, 2), &surface};
    const FacePiece low{here, ParamBox(3, 0.0, 0.5, 0.0, 0.5)};
    EXPECT_TRUE(low.touches({here, ParamBox(3, 0.5 + tol / 2, 1.0, 0.5, 1.0)}, tol)) << "a corner within tol";
    EXPECT_FALSE(low.touches({here, ParamBox(3, 0.6, 1.0, 0.6, 1.0)}, tol));
    const FacePiece rightHalf{here, ParamBox(3, 0.5, 1.0, 0.0, 0.5)};
    EXPECT_TRUE(rightHalf.touches({east, ParamBox(3, 0.0, 0.5, 0.25, 1.0)}, tol));
    EXPECT_FALSE(rightHalf.touches({east, ParamBox(3, 0.0, 0.5, 0.5, 1.0)}, tol)) << "meet at one point";
    EXPECT_FALSE(low.touches({east, ParamBox(3, 0.0, 0.5, 0.0, 0.5)}, tol)) << "not at the edge";
    EXPECT_FALSE(low.touches({{-1, &surface}, ParamBox(3, 0.0, 0.5, 0.0, 0.5)}, tol));

    // A filled cell is a piece of its face; an edge segment tests its edge's whole side.
    GridCellRef cell(1, 0, &region.mGrid);
    EXPECT_TRUE(cell.touchesPiece({east, ParamBox(3, 0.0, 0.5, 0.9, 1.0)}, tol));
    const IsoSegment eastEdge{0.0, 0.1, 0.0, IsoSegment::kOnEdge, &surface, edge(3, 2, 3, 3)};
    EXPECT_TRUE(segmentTouchesPiece(eastEdge, {here, ParamBox(3, 0.5, 1.0, 0.8, 1.0)}, tol));
    const IsoSegment farEdge{0.0, 1.0, 0.0, IsoSegment::kOnEdge, &surface, edge(0, 0, 1, 0)};
    EXPECT_FALSE(segmentTouchesPiece(farEdge, {here, ParamBox(3, 0.0, 1.0, 0.0, 1.0)}, tol));
    const IsoSegment inFace{0.0, 1.0, 0.5, IsoSegment::kConstantS, &surface, face};
    EXPECT_TRUE(segmentTouchesPiece(inFace, {here, ParamBox(3, 0.5, 1.0, 0.0, 1.0)}, tol));
    EXPECT_FALSE(segmentTouchesPiece(inFace, {east, ParamBox(3, 0.0, 1.0, 0.0, 1.0)}, tol));
}

// A non-uniform face reads its box from the sides at its first corner: with its left side 2
// long and its right side 1, it reads the right side, shared with the face to its east, as 2.
// A side of the east face that meets that edge only at its end point still lies inside that
// range, yet has no length along the edge: it neither touches nor borders the face. (It did,
// and a region cell beside an uneven face took its neighbour turned the wrong way round, so
// the cell beyond went unfilled: the grips there depended on their vertex's orientation.)
TEST(StarRegionPieces, ASideMeetingAnUnevenFacesEdgeAtItsEndDoesNotBorderIt)
{
    CorvexSurface surface;
    cxtest::MeshLayout layout = cxtest::gridLayout(3, 3);
    const auto vert = [](int32_t i, int32_t j) { return j * 4 + i; };
    layout.faces[4].flags |= kFaceNunurbs; // face (1, 1)
    layout.intervals[{vert(1, 1), vert(1, 2)}] = 2.0;
    cxtest::TestMesh mesh;
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildMesh(manip, layout);
        manip.commitStep();
    }
    const double tol = 1e-9;
    const FaceHandle uneven{mesh.face(4), &surface};
    const FaceHandle east{mesh.face(5), &surface};
    const EdgeHandle shared(mesh.edge(vert(2, 1), vert(2, 2)), &surface);
    const FacePiece whole{uneven, IFacePos(uneven).getParamBox()};
    ASSERT_NEAR(whole.mBox.tMax - whole.mBox.tMin, 2.0, tol) << "the box reads the long side";

    struct Row {
        const char* what;
        ParamBox side; // of the east face, in its own index space
        bool meets;
    };
    const Row rows[] = {
        {"its side along the edge", ParamBox(3, 0.0, 0.0, 0.0, 1.0), true},
        {"a lower part of that side", ParamBox(3, 0.0, 0.0, 0.0, 0.5), true},
        {"its bottom, meeting the edge's start", ParamBox(3, 0.0, 1.0, 0.0, 0.0), false},
        {"its top, meeting the edge's end", ParamBox(3, 0.0, 1.0, 1.0, 1.0), false},
        {"a line across it through the edge's middle", ParamBox(3, 0.0, 1.0, 0.5, 0.5), false},
    };
    for (const Row& r : rows) {
        const FacePiece side{east, r.side};
        EXPECT_EQ(side.overlapsAlongEdge(whole, shared, tol), r.meets) << r.what;
        EXPECT_EQ(side.touches(whole, tol), r.meets) << r.what;
        EXPECT_EQ(side.borders(whole, tol), r.meets) << r.what;
        EXPECT_EQ(whole.borders(side, tol), r.meets) << r.what;
    }
}

// Two flagged faces whose shared side is 2 long: the lower one (bottom 1) reads it at half
// its length, the upper one (bottom 2) at its length. Halves of the two faces meet along the
// edge only where their knot ranges along it overlap: each face's box is scaled by its own
// reading of the side. (Compared in box units, the lower face's far half read as the upper
// face's near half, a region cell took the wrong half of the face, and the grips of a cut
// through the upper face missed by 0.12.)
// A grip at a T-junction on the long-against-short side of a non-uniform face: its EAST spoke
// crosses the face's inside, whose box runs at the bottom side's scale while the line across
// is as long as the side lengths put it at that height (the walk measures it so, and the grip's
// knots read it). The region's knot lines are the grip's own knots, and its cells run along the
// spoke as far as the support: read in box units, the spoke's part in the face ended short of
// the next part, and the region stopped there.
TEST(StarRegionFixtures, ASpokeAcrossANonUniformFaceRunsAsFarAsTheGripsKnots)
{
    const double tol = 1e-9;
    for (const double bottom : {0.5, 2.0, 3.0}) {
        const std::string what = "bottom side " + std::to_string(bottom);
        // 5 x 3 grid; face (2, 0) flagged with its bottom side `bottom` long, its west side
        // split at its middle by vertex 24.
        CorvexSurface surface;
        cxtest::MeshLayout layout = cxtest::gridLayout(5, 3);
        const auto vert = [](int32_t i, int32_t j) { return j * 6 + i; };
        const int32_t middle = layout.vertCount++;
        layout.positions.push_back({2.0, 0.5});
        layout.faces[1] = cxtest::MeshFace({vert(1, 0), vert(2, 0), middle, vert(2, 1), vert(1, 1)}, {0, 0, 1, 0, 0});
        layout.faces[2] = cxtest::MeshFace({vert(2, 0), vert(3, 0), vert(3, 1), vert(2, 1), middle}, {0, 0, 0, 0, 1},
                                           kFaceNunurbs);
        layout.intervals[{vert(2, 0), middle}] = 0.5;
        layout.intervals[{middle, vert(2, 1)}] = 0.5;
        layout.intervals[{vert(2, 0), vert(3, 0)}] = bottom;
        cxtest::TestMesh mesh;
        {
            TopologyManip manip(surface);
            mesh = cxtest::buildMesh(manip, layout);
            manip.commitStep();
        }
        cxtest::addVertexGrips(surface);
        const auto grip = static_cast<uint32_t>(mesh.vert(middle));
        KnotVector knots;
        getGripKnots(surface, grip, knots);
        mini_vector<double, 5> own;
        knots.getKnotPositions(1, own);
        // Halfway up, the face is as wide as the mean of its bottom and top.
        const double across = 0.5 * (bottom + 1.0);
        ASSERT_EQ(own.size(), 5u) << what;
        ASSERT_NEAR(own[3], across, tol) << what << ": the grip's knots read the line across the face";

        const StarRegion region(surface, grip);
        EXPECT_EQ(region.mKnotsS.size(), own.size()) << what;
        for (std::size_t k = 0; k < own.size() && k < region.mKnotsS.size(); ++k)
            EXPECT_NEAR(region.mKnotsS[k], own[k], tol) << what << ", knot " << k;
        const ParamGrid& grid = region.mGrid;
        ASSERT_GT(grid.mCountS, 1u) << what;
        EXPECT_NEAR(grid.knot(1, grid.mCountS - 1), own[4], tol) << what << ": the cells reach the support's end";
        // The spoke's row: every node on its column, the face's far side at the grip's knot.
        uint32_t row = grid.mCountT;
        for (uint32_t r = 0; r < grid.mCountT; ++r)
            if (std::abs(grid.knot(2, r)) <= tol)
                row = r;
        ASSERT_LT(row, grid.mCountT) << what;
        bool farSide = false;
        for (uint32_t c = 0; c < grid.mCountS; ++c) {
            const GridNode& n = grid.node(c, row);
            EXPECT_NEAR(n.mS, grid.knot(1, c), tol) << what << ", column " << c;
            farSide = farSide || std::abs(n.mS - across) <= tol;
        }
        EXPECT_TRUE(farSide) << what << ": no node where the spoke leaves the face";
    }
}

TEST(StarRegionPieces, HalvesOfTwoFacesThatReadTheirSharedSideAtDifferentScales)
{
    CorvexSurface surface;
    cxtest::MeshLayout layout = cxtest::gridLayout(3, 3);
    const auto vert = [](int32_t i, int32_t j) { return j * 4 + i; };
    layout.faces[1].flags |= kFaceNunurbs; // face (1, 0)
    layout.faces[4].flags |= kFaceNunurbs; // face (1, 1)
    layout.intervals[{vert(1, 1), vert(2, 1)}] = 2.0;
    cxtest::TestMesh mesh;
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildMesh(manip, layout);
        manip.commitStep();
    }
    const double tol = 1e-9;
    const FaceHandle lower{mesh.face(1), &surface};
    const FaceHandle upper{mesh.face(4), &surface};
    const EdgeHandle shared(mesh.edge(vert(1, 1), vert(2, 1)), &surface);
    const ParamBox lowerBox = IFacePos(lower).getParamBox();
    const ParamBox upperBox = IFacePos(upper).getParamBox();
    ASSERT_NEAR(lowerBox.sMax - lowerBox.sMin, 1.0, tol) << "the lower face reads its bottom";
    ASSERT_NEAR(upperBox.sMax - upperBox.sMin, 2.0, tol) << "the upper face reads the shared side";
    const auto lowerHalf = [&](int32_t k) {
        const double w = 0.5 * (lowerBox.sMax - lowerBox.sMin);
        return FacePiece{lower, ParamBox(3, lowerBox.sMin + k * w, lowerBox.sMin + (k + 1) * w, lowerBox.tMin, lowerBox.tMax)};
    };
    const auto upperHalf = [&](int32_t k) {
        const double w = 0.5 * (upperBox.sMax - upperBox.sMin);
        return FacePiece{upper, ParamBox(3, upperBox.sMin + k * w, upperBox.sMin + (k + 1) * w, upperBox.tMin, upperBox.tMax)};
    };

    struct Row {
        int32_t lowerHalf, upperHalf; // 0 west, 1 east
        bool meets;
    };
    const Row rows[] = {{0, 0, true}, {1, 1, true}, {0, 1, false}, {1, 0, false}};
    for (const Row& r : rows) {
        const std::string what =
            "lower half " + std::to_string(r.lowerHalf) + " against upper half " + std::to_string(r.upperHalf);
        const FacePiece a = lowerHalf(r.lowerHalf);
        const FacePiece b = upperHalf(r.upperHalf);
        EXPECT_EQ(a.overlapsAlongEdge(b, shared, tol), r.meets) << what;
        EXPECT_EQ(b.overlapsAlongEdge(a, shared, tol), r.meets) << what;
        EXPECT_EQ(a.borders(b, tol), r.meets) << what;
        EXPECT_EQ(b.borders(a, tol), r.meets) << what;
        const IsoSegment boundary = sharedBoundary(a, b, tol);
        if (r.meets) {
            // Along the edge in its knot parameter: the half of the side's 2 that both cover.
            ASSERT_EQ(boundary.mKind, IsoSegment::kOnEdge) << what;
            EXPECT_NEAR(std::abs(boundary.mHi - boundary.mLo), 1.0, tol) << what;
        } else {
            EXPECT_EQ(boundary.mElement, -1) << what;
        }
    }
}

TEST_F(GroupingOnGrid, FacesBeyondTheCellsRightAndTopSides)
{
    ParamGrid& g = region.mGrid;
    GridNode& n = g.node(1, 0);
    n.mTurn = 0;
    auto faces = [&] {
        std::set<int32_t> out;
        for (const FaceHandle& f : region.facesBeyondCell(GridCellRef(1, 0, &g)))
            out.insert(f.index());
        return out;
    };
    // Cell (1, 0) covers s in [0.5, 1], t in [0, 1]: its right side is the face's east side,
    // whose ends touch the south and north sides too (the test is inclusive).
    EXPECT_EQ(faces(), (std::set<int32_t>{grid.gridFace(2, 1), grid.gridFace(3, 2), grid.gridFace(2, 3)}));
    GridCellRef(1, 0, &g).setFaceBox(0.5, 1.0, 0.0, 0.5);
    EXPECT_EQ(faces(), (std::set<int32_t>{grid.gridFace(2, 1), grid.gridFace(3, 2)}));
    GridCellRef(1, 0, &g).setFaceBox(0.0, 0.5, 0.5, 0.9);
    n.mTurn = 3;
    const std::set<int32_t> three = faces();
    n.mTurn = GridNode::kTurnNotSet; // read as 3
    EXPECT_EQ(faces(), three);
    EXPECT_EQ(three, (std::set<int32_t>{grid.gridFace(1, 2)}));
}

TEST_F(RegionOnGrid, FaceAcrossAnEdgeSpokeLiesInTheQuadrant)
{
    const StarRegion region(surface, static_cast<uint32_t>(grid.gridVert(3, 3)));
    const int32_t eastEdge = grid.edge(grid.gridVertNumber(3, 3), grid.gridVertNumber(4, 3));
    IsoSegment spoke;
    for (auto at = region.begin(); at != region.end(); ++at) {
        const IsoSegment s = region.getIsoSeg(at.index());
        if (s.mKind == IsoSegment::kOnEdge && s.mElement == eastEdge)
            spoke = s;
    }
    ASSERT_EQ(spoke.mElement, eastEdge);
    EXPECT_TRUE(region.findSegmentFrame(spoke).isValid());
    EXPECT_EQ(region.faceAcrossEdgeSegment(spoke, 1, 1).index(), grid.gridFace(3, 3));
    EXPECT_EQ(region.faceAcrossEdgeSegment(spoke, 1, -1).index(), grid.gridFace(3, 2));
    IsoSegment unknown = spoke;
    unknown.mHi += 0.125;
    EXPECT_FALSE(region.findSegmentFrame(unknown).isValid());
    EXPECT_EQ(region.faceAcrossEdgeSegment(unknown, 1, 1).index(), -1);
}

TEST_F(RegionOnGrid, GripWithoutVertexGivesAnEmptyRegionOrAClearError)
{
    try {
        const StarRegion region(surface, 99999u);
        EXPECT_EQ(region.begin(), region.end());
        EXPECT_TRUE(region.mKnotsS.empty());
    } catch (const cxex&) {
        SUCCEED();
    }
}

TEST(StarRegionFixtures, StepInsideAFaceWithoutFourCornersKeepsItsStartUnshifted)
{
    // Faces (2, 2) and (3, 2) of a 6 x 6 grid become one face with five corners, (3, 2) on
    // its bottom side a corner and (3, 3) on its top side a T-junction: the SOUTH spoke of the
    // grip at (3, 4) runs down the edge to (3, 3) and then inside that face.
    CorvexSurface surface;
    TopologyManip manip{surface};
    cxtest::MeshLayout layout = cxtest::gridLayout(6, 6);
    auto v = [](int32_t i, int32_t j) { return j * 7 + i; };
    layout.faces[2 * 6 + 2] =
        cxtest::MeshFace({v(2, 2), v(3, 2), v(4, 2), v(4, 3), v(3, 3), v(2, 3)}, {0, 0, 0, 0, 1, 0});
    layout.faces.erase(layout.faces.begin() + 2 * 6 + 3);
    const cxtest::TestMesh mesh = cxtest::buildMesh(manip, layout);
    cxtest::addVertexGrips(surface);
    const int32_t merged = mesh.face(2 * 6 + 2);
    const StarRegion region(surface, static_cast<uint32_t>(mesh.vert(v(3, 4))));
    int32_t inside = 0;
    for (auto at = region.begin(); at != region.end(); ++at) {
        const IsoSegment iso = region.getIsoSeg(at.index());
        if (iso.mKind == IsoSegment::kOnEdge || iso.mElement != merged)
            continue;
        ++inside;
        const Point<2, double, 1> p = inElement(iso, iso.mLo);
        EXPECT_EQ(region.getFrame(at.index()), IndexFrame(p.x, p.y, 2)) << "SOUTH: (4 - 2) mod 4 turns";
    }
    EXPECT_GT(inside, 0);
}
