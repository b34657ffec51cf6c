// Star-region cells: quadrants grown face piece by face piece from the grip, cells filled and
// fitted to their pieces, and the merged grid checked against the grip support walk.
#include "patches/StarRegion.h"

#include "bfun/ExBFun.h"
#include "bfun/GripKnots.h"
#include "bfun/GripNet.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/EndConditions.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Enums.h"
#include "navigation/GripSupport.h"
#include "patches/ParamGrid.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace cx4;

namespace {

using V = std::vector<double>;
using FaceSet = std::set<int32_t>;

std::vector<double> knots(const ParamGrid& g, int32_t dir)
{
    std::vector<double> out;
    const uint32_t n = dir == 1 ? g.mCountS : g.mCountT;
    for (uint32_t k = 0; k < n; ++k)
        out.push_back(g.knot(dir, k));
    return out;
}

// Faces of the filled cells; unfilled cells are counted apart.
FaceSet cellFaces(const ParamGrid& g, int32_t* unfilled = nullptr)
{
    FaceSet out;
    for (uint32_t j = 0; j + 1 < g.mCountT; ++j) {
        for (uint32_t i = 0; i + 1 < g.mCountS; ++i) {
            const int32_t f = g.node(i, j).mFace;
            if (f != -1)
                out.insert(f);
            else if (unfilled != nullptr)
                ++*unfilled;
        }
    }
    return out;
}

FaceSet supportFaces(CorvexSurface& surface, uint32_t grip)
{
    GripSupport support;
    computeGripSupport(surface, grip, support);
    FaceSet out;
    for (const auto& [face, cells] : support.mFaceCells)
        if (!cells.empty())
            out.insert(static_cast<int32_t>(face));
    return out;
}

// 6 x 6 unit quads; with the T-junction, faces (2, 3) and (3, 3) become one face whose
// bottom and top sides carry the T-junction vertices (3, 3) and (3, 4).
cxtest::TestMesh buildGrid(TopologyManip& manip, bool tJunction)
{
    cxtest::MeshLayout layout = cxtest::gridLayout(6, 6);
    if (tJunction) {
        auto v = [](int32_t i, int32_t j) { return j * 7 + i; };
        layout.faces[3 * 6 + 2] =
            cxtest::MeshFace({v(2, 3), v(3, 3), v(4, 3), v(4, 4), v(3, 4), v(2, 4)}, {0, 1, 0, 0, 1, 0});
        layout.faces.erase(layout.faces.begin() + 3 * 6 + 3);
    }
    return cxtest::buildMesh(manip, layout);
}

int32_t gridVert(const cxtest::TestMesh& mesh, int32_t i, int32_t j)
{
    return mesh.vert(j * 7 + i);
}

} // namespace

TEST(StarRegionGrowth, InteriorGripsCoverExactlyTheSupportWalksFaces)
{
    for (const bool tJunction : {false, true}) {
        CorvexSurface surface;
        TopologyManip manip{surface};
        const cxtest::TestMesh mesh = buildGrid(manip, tJunction);
        cxtest::addVertexGrips(surface);
        for (int32_t j = 2; j <= 4; ++j) {
            for (int32_t i = 2; i <= 4; ++i) {
                const uint32_t grip = static_cast<uint32_t>(gridVert(mesh, i, j));
                const StarRegion region(surface, grip);
                int32_t unfilled = 0;
                const std::string where = (tJunction ? "T-junction grid, grip (" : "regular grid, grip (") +
                                          std::to_string(i) + ", " + std::to_string(j) + ")";
                EXPECT_EQ(cellFaces(region.mGrid, &unfilled), supportFaces(surface, grip)) << where;
                EXPECT_EQ(unfilled, 0) << where;
                EXPECT_EQ(region.mStarFaces.size(), 0u) << where;
                EXPECT_TRUE(region.mPieces.empty()) << where;
            }
        }
    }
}

TEST(StarRegionGrowth, UnitGridCellsAreWholeFacesTurnedByTheirQuadrant)
{
    CorvexSurface surface;
    TopologyManip manip{surface};
    const cxtest::TestMesh mesh = buildGrid(manip, false);
    cxtest::addVertexGrips(surface);
    const StarRegion region(surface, static_cast<uint32_t>(gridVert(mesh, 3, 3)));
    const ParamGrid& g = region.mGrid;
    ASSERT_EQ(knots(g, 1), (V{-2, -1, 0, 1, 2}));
    ASSERT_EQ(knots(g, 2), (V{-2, -1, 0, 1, 2}));
    EXPECT_EQ(g.mOriginS, 2u);
    EXPECT_EQ(g.mOriginT, 2u);
    // Every face lies in the plane as it lies in the mesh (corner code 0); the turn the fill
    // recorded is its quadrant's mirror: same orientation 0, mirrored in s 1, half turn 2,
    // mirrored in t 3.
    for (uint32_t j = 0; j < 4; ++j) {
        for (uint32_t i = 0; i < 4; ++i) {
            const GridCellRef cell(i, j, const_cast<ParamGrid*>(&g));
            const GridNode& n = cell.node();
            const int32_t quadrant = i >= 2 ? (j >= 2 ? 0 : 3) : (j >= 2 ? 1 : 2);
            EXPECT_EQ(n.mFace, mesh.face(static_cast<int32_t>(j + 1) * 6 + static_cast<int32_t>(i) + 1)) << i << j;
            EXPECT_EQ(cell.quarterTurns(), 0) << i << j;
            EXPECT_EQ(n.mFaceLo, (std::array<double, 2>{0.0, 0.0})) << i << j;
            EXPECT_EQ(n.mFaceHi, (std::array<double, 2>{1.0, 1.0})) << i << j;
            EXPECT_EQ(n.mTurn, quadrant) << i << j;
            EXPECT_TRUE(n.mAligned) << i << j;
            EXPECT_EQ(g.getNodePos(i + 1, j + 1), (std::pair<double, double>{i - 1.0, j - 1.0})) << i << j;
        }
    }
}

// A quadrant that starts at a face with a corner on the mesh border grows like any other, up
// to the border: border grips and their neighbours cover the support walk's faces.
TEST(StarRegionGrowth, QuadrantsAtTheBorderGrowToTheSupportWalksFaces)
{
    for (const bool endConditions : {false, true}) {
        CorvexSurface surface;
        TopologyManip manip{surface};
        const cxtest::TestMesh mesh = buildGrid(manip, false);
        manip.commitStep();
        cxtest::addVertexGrips(surface);
        if (endConditions)
            cxtest::addBoundaryEndConditions(manip);
        for (int32_t j = 0; j <= 6; ++j) {
            for (int32_t i = 0; i <= 6; ++i) {
                if (i >= 2 && i <= 4 && j >= 2 && j <= 4)
                    continue;
                const uint32_t grip = static_cast<uint32_t>(gridVert(mesh, i, j));
                const StarRegion region(surface, grip);
                int32_t unfilled = 0;
                const std::string where = std::string(endConditions ? "end condition 0" : "no end condition") +
                                          ", grip (" + std::to_string(i) + ", " + std::to_string(j) + ")";
                EXPECT_EQ(cellFaces(region.mGrid, &unfilled), supportFaces(surface, grip)) << where;
                EXPECT_EQ(unfilled, 0) << where;
                EXPECT_EQ(region.mStarFaces.size(), 0u) << where;
            }
        }
        auto face = [&](int32_t i, int32_t j) { return mesh.face(j * 6 + i); };
        EXPECT_FALSE(faceTouchesIrregularVertex({face(0, 0), &surface}));
        EXPECT_FALSE(faceTouchesIrregularVertex({face(0, 3), &surface}));
    }
}

TEST(StarRegionGrowth, StarAndBoundaryFixturesBuildEveryGrip)
{
    CorvexSurface surface;
    cxtest::TestMesh star;
    {
        TopologyManip manip{surface};
        star = cxtest::buildStarPatch(manip, 5, 3);
        cxtest::buildStarPatch(manip, 3, 2);
        cxtest::buildTJunctionGrid(manip);
        cxtest::buildLShape(manip);
        cxtest::buildPentagon(manip);
        manip.commitStep();
    }
    cxtest::addVertexGrips(surface);
    const cxtest::DebugCapture reports;
    for (auto it = surface.verts().begin(); !it.atEnd(); ++it) {
        const StarRegion region(surface, it.index());
        const ParamGrid& g = region.mGrid;
        ASSERT_EQ(g.mNodes.size(), static_cast<std::size_t>(g.mCountS) * g.mCountT);
        for (const GridNode& n : g.mNodes)
            EXPECT_TRUE(std::isfinite(n.mS) && std::isfinite(n.mT)) << it.index();
        EXPECT_TRUE(region.mPieces.empty());
    }
    EXPECT_EQ(reports.count(), 0u) << (reports.count() > 0 ? reports.texts().front() : std::string());
    // A grip beside the star vertex does not grow the quadrants that start at it.
    const StarRegion beside(surface, static_cast<uint32_t>(star.vert(1)));
    EXPECT_TRUE(beside.mStarFaces.contains(static_cast<uint32_t>(star.face(0))));
}

// A non-uniform face at the star, its side from spoke vertex 1 to the inner vertex twice the
// side across: the grip at vertex 1 grows the quadrant that starts there, whose cells follow the
// face's side lengths (the inner vertex two units up), where the star steps would read the face
// as a unit box; the quadrant starting at the plain face across the spoke stays the star's.
TEST(StarRegionGrowth, AQuadrantStartingAtANonUniformFaceBesideAStarGrows)
{
    CorvexSurface surface;
    cxtest::TestMesh star;
    {
        TopologyManip manip{surface};
        star = cxtest::buildStarPatch(manip, 5, 3);
        const int32_t f = star.face(0);
        manip.setFaceFlags(f, surface.faces()[static_cast<uint32_t>(f)].Flags | kFaceNunurbs);
        manip.setInterval(star.edge(1, 1 + 5 * 3), 2.0); // to the inner vertex (1, 1) of sector 0
        manip.commitStep();
    }
    cxtest::addVertexGrips(surface);
    const StarRegion region(surface, static_cast<uint32_t>(star.vert(1)));
    EXPECT_FALSE(region.mStarFaces.contains(static_cast<uint32_t>(star.face(0))));
    EXPECT_TRUE(region.mStarFaces.contains(static_cast<uint32_t>(star.face(4 * 3 * 3))));
    // The farthest corner of the face's cells (a cell's node is its corner at the grip).
    const ParamGrid& g = region.mGrid;
    double reach = 0.0;
    for (uint32_t c = 0; c + 1 < g.mCountS; ++c)
        for (uint32_t r = 0; r + 1 < g.mCountT; ++r)
            if (g.node(c, r).mFace == star.face(0))
                for (const GridNode* n : {&g.node(c + 1, r), &g.node(c, r + 1), &g.node(c + 1, r + 1)})
                    reach = std::max({reach, std::fabs(n->mS), std::fabs(n->mT)});
    EXPECT_NEAR(reach, 2.0, 1e-12);
}

namespace {

// A quadrant grid of grip (3, 3) whose origin cell holds the lower-left quarter of face
// (3, 3): columns and rows at 0 and 0.5. The next piece to the right is of the same face.
struct FillOnGrid {
    FillOnGrid() : region(surface, static_cast<uint32_t>(gridVert(mesh, 3, 3))), q(&region)
    {
        q.insertKnot(1, 0.5, 0.0);
        q.insertKnot(2, 0.5, 0.0);
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t r = 0; r < 2; ++r)
                q.setNodePos(c, r, {0.5 * c, 0.5 * r});
        GridNode& n = q.node(0, 0);
        n.mFace = face;
        n.mFaceLo = {0.0, 0.0};
        n.mFaceHi = {0.5, 0.5};
        n.mTurn = 0;
        n.mAligned = true;
    }

    FillOnGrid(const FillOnGrid&) = delete;

    CorvexSurface surface;
    TopologyManip manip{surface};
    cxtest::TestMesh mesh = [this] {
        cxtest::TestMesh m = buildGrid(manip, false);
        cxtest::addVertexGrips(surface);
        return m;
    }();
    int32_t face = mesh.face(3 * 6 + 3);
    StarRegion region;
    ParamGrid q;
};

} // namespace

TEST(StarRegionFill, PieceAndCellAreCutToTheSameHeight)
{
    struct Case {
        double height; // of the piece right of the origin cell, which is 0.5 high
        std::size_t pieces;
        V rows;
        double cellTop;   // the filled cell's top in the face
        double leftCutAt; // where the origin cell's rectangle now ends in t
    };
    const Case cases[] = {
        {1.0, 2, {0, 0.5}, 0.5, 0.5},        // split at its middle, the half at the corner used
        {0.5, 1, {0, 0.5}, 0.5, 0.5},        // as high: nothing cut
        {0.25, 1, {0, 0.25, 0.5}, 0.25, 0.25}, // half as high: a T line at the cell's middle
    };
    for (const Case& c : cases) {
        FillOnGrid fresh;
        fresh.region.mPieces = {{{fresh.face, &fresh.surface}, ParamBox(3, 0.5, 1.0, 0.0, c.height)}};
        const double tol = fresh.region.tolerance();
        const IsoSegment sS = fresh.region.findSpokeS(1, 1, {0.5, 0.0, 1.0}, tol);
        ASSERT_NE(sS.mElement, -1);
        uint32_t i = 0;
        ASSERT_TRUE(fresh.region.fillCell(GridCellRef(1, 0, &fresh.q), i, {}, sS, fresh.q)) << c.height;
        EXPECT_EQ(fresh.region.mPieces.size(), c.pieces) << c.height;
        EXPECT_EQ(i, 0u) << "the part at the corner keeps its index";
        EXPECT_EQ(knots(fresh.q, 2), c.rows) << c.height;
        EXPECT_EQ(knots(fresh.q, 1), (V{0, 0.5, 1})) << "the S spoke ends the first row's cell";
        const GridNode& n = fresh.q.node(1, 0);
        EXPECT_EQ(n.mFace, fresh.face);
        EXPECT_EQ(n.mTurn, 0);
        EXPECT_TRUE(n.mAligned);
        EXPECT_EQ(n.mFaceLo, (std::array<double, 2>{0.5, 0.0}));
        EXPECT_EQ(n.mFaceHi, (std::array<double, 2>{1.0, c.cellTop})) << c.height;
        EXPECT_EQ(fresh.q.node(0, 0).mFaceHi[1], c.leftCutAt) << c.height;
        EXPECT_EQ(fresh.q.getNodePos(2, 1).first, 1.0);
        EXPECT_EQ(fresh.q.getNodePos(2, 1).second, c.cellTop);
        if (c.pieces == 2)
            EXPECT_EQ(fresh.region.mPieces[1].mBox.tMin, 0.5) << "the far half stays pending";
    }
}

TEST(StarRegionFill, NoSpokeSegmentFillsNothing)
{
    FillOnGrid f;
    StarRegion& region = f.region;
    ParamGrid& q = f.q;
    // A piece of a face that no spoke touches, in the first row: no segment gives the
    // cell its right end, so nothing is filled and no line appears.
    const FacePiece far{{f.mesh.face(5 * 6 + 5), &f.surface}, ParamBox(3, 0.0, 1.0, 0.0, 0.5)};
    region.mPieces = {far};
    uint32_t i = 0;
    EXPECT_FALSE(region.fillCell(GridCellRef(1, 0, &q), i, {}, {}, q));
    EXPECT_EQ(q.node(1, 0).mFace, -1);
    ASSERT_EQ(region.mPieces.size(), 1u) << "the piece is neither split nor used";
    EXPECT_EQ(region.mPieces[0].mBox.sMax, 1.0);
    EXPECT_EQ(knots(q, 2), (V{0, 0.5}));
    EXPECT_EQ(knots(q, 1), (V{0, 0.5}));
    ParamGrid origin(&region);
    EXPECT_FALSE(region.fillCell(GridCellRef(0, 0, &origin), i, {}, {}, origin));
    EXPECT_EQ(origin.mCountS, 1u);
    EXPECT_EQ(origin.node(0, 0).mFace, -1);
}

TEST(StarRegionNet, NetOverTheRegionsGridMatchesTheGripsKnots)
{
    // Unit quads, then the column of faces right of x = 4 twice as wide: the grid places its
    // nodes where the grip's knots put them, so the net equals the one built from the knots
    // alone (no plane).
    for (const double wide : {1.0, 2.0}) {
        CorvexSurface surface;
        TopologyManip manip{surface};
        cxtest::MeshLayout layout = cxtest::gridLayout(6, 6);
        for (int32_t j = 0; j <= 6; ++j)
            layout.intervals[{j * 7 + 4, j * 7 + 5}] = wide;
        const cxtest::TestMesh mesh = cxtest::buildMesh(manip, layout);
        cxtest::addVertexGrips(surface);
        const uint32_t grip = static_cast<uint32_t>(gridVert(mesh, 3, 3));
        const StarRegion region(surface, grip);
        EXPECT_EQ(knots(region.mGrid, 1), (V{-2, -1, 0, 1, 1 + wide}));

        GripNetBuilder builder;
        builder.mSurface = &surface;
        double net[49];
        computeGripNet(builder, grip, region, net);
        double plain[49];
        computeGripNet(builder, grip, GripNetPlane{}, plain);
        for (int32_t k = 0; k < 49; ++k)
            EXPECT_NEAR(net[k], plain[k], 1e-14) << k;
        if (wide == 1.0) {
            EXPECT_NEAR(net[3 * 7 + 3], 4.0 / 9, 1e-14);
            EXPECT_NEAR(net[0], 1.0 / 36, 1e-14);
        } else {
            EXPECT_GT(std::fabs(net[3 * 7 + 5] - net[3 * 7 + 1]), 1e-3) << "the wide column shows";
        }
    }
}

TEST(StarRegionFill, FarNodeOfANonUniformFaceLiesAtItsSideLengths)
{
    // Faces (3, 3) and (3, 4) non-uniform, the edge between them twice as long as the others:
    // the cell of (3, 3) has its far node 2 along S (its top side) and 1 along T (its right
    // side), not at the corner of its unit parameter box.
    CorvexSurface surface;
    TopologyManip manip{surface};
    cxtest::MeshLayout layout = cxtest::gridLayout(6, 6);
    layout.faces[3 * 6 + 3].flags = kFaceNunurbs;
    layout.faces[4 * 6 + 3].flags = kFaceNunurbs;
    layout.intervals[{4 * 7 + 3, 4 * 7 + 4}] = 2.0;
    const cxtest::TestMesh mesh = cxtest::buildMesh(manip, layout);
    cxtest::addVertexGrips(surface);
    const Point<2, double, 1> corner{1.0, 1.0, 1.0};
    EXPECT_EQ(scaleToSideLengths({mesh.face(3 * 6 + 3), &surface}, corner), (Point<2, double, 1>{2.0, 1.0, 1.0}));
    EXPECT_EQ(scaleToSideLengths({mesh.face(3 * 6 + 2), &surface}, corner), corner) << "uniform: unchanged";
    const StarRegion region(surface, static_cast<uint32_t>(gridVert(mesh, 3, 3)));
    const ParamGrid& g = region.mGrid;
    ASSERT_EQ(g.node(g.mOriginS, g.mOriginT).mFace, mesh.face(3 * 6 + 3));
    EXPECT_EQ(g.getNodePos(g.mOriginS + 1, g.mOriginT + 1), (std::pair<double, double>{2.0, 1.0}));
}

TEST(StarRegionGrowth, SpokesFoundFromAPointAreCutThereAndBoundTheStartFace)
{
    CorvexSurface surface;
    TopologyManip manip{surface};
    const cxtest::TestMesh mesh = buildGrid(manip, false);
    cxtest::addVertexGrips(surface);
    const StarRegion region(surface, static_cast<uint32_t>(gridVert(mesh, 3, 3)));
    const double tol = region.tolerance();
    auto face = [&](int32_t i, int32_t j) { return mesh.face(j * 6 + i); };
    struct Case {
        int32_t sx, sy;
        int32_t startFace;
    };
    for (const Case c : {Case{1, 1, face(3, 3)}, Case{-1, 1, face(2, 3)}, Case{-1, -1, face(2, 2)},
                         Case{1, -1, face(3, 2)}}) {
        const IsoSegment s = region.findSpokeS(c.sx, c.sy, {0.0, 0.0, 1.0}, tol);
        const IsoSegment t = region.findSpokeT(c.sx, c.sy, {0.0, 0.0, 1.0}, tol);
        ASSERT_TRUE(s.isOnEdge() && t.isOnEdge()) << c.sx << c.sy;
        EXPECT_EQ(quadrantStartFace(s, t).index(), c.startFace) << c.sx << c.sy;
        // From the middle of the first step: the same segment cut there, running as it ran.
        const IsoSegment cut = region.findSpokeS(c.sx, c.sy, {0.5, 0.0, 1.0}, tol);
        EXPECT_EQ(cut.mElement, s.mElement);
        EXPECT_EQ(cut.mHi, s.mHi) << c.sx << c.sy;
        EXPECT_EQ(cut.mLo, (s.mLo + s.mHi) / 2) << c.sx << c.sy;
        EXPECT_EQ(region.findSpokeT(c.sx, c.sy, {0.0, 2.0, 1.0}, tol).mElement, -1) << "past the spoke's end";
        EXPECT_EQ(region.findSpokeT(c.sx, c.sy, {0.5, 0.5, 1.0}, tol).mElement, -1) << "off the axis";
    }
    const IsoSegment east = region.findSpokeS(1, 1, {0.0, 0.0, 1.0}, tol);
    const IsoSegment far{0.0, 1.0, 0.0, IsoSegment::kOnEdge, &surface, mesh.edge(0, 1)};
    EXPECT_EQ(quadrantStartFace(east, far).index(), -1) << "edges without a common face";
    EXPECT_EQ(quadrantStartFace(east, {}).index(), -1);
}

TEST(StarRegionGrowth, EmptyGridsAndPendingFacesAnswerPlainly)
{
    CorvexSurface surface;
    TopologyManip manip{surface};
    const cxtest::TestMesh mesh = buildGrid(manip, false);
    cxtest::addVertexGrips(surface);
    StarRegion region(surface, static_cast<uint32_t>(gridVert(mesh, 3, 3)));
    ParamGrid blank(&region);
    blank.initEmpty();
    EXPECT_EQ(blank.mNodes.size(), 0u);
    EXPECT_EQ(blank.owner(), nullptr);
    EXPECT_EQ(blank.tolerance(), 0.0);
    EXPECT_EQ(blank.findColumnS(1.0, 0.0), 0u);
    EXPECT_EQ(blank.findRowT(-1.0, 0.0), 0u);

    const FaceHandle here{mesh.face(0), &surface};
    EXPECT_FALSE(region.containsFacePiece(here));
    region.mPieces = {{{mesh.face(0), nullptr}, ParamBox(3, 0, 1, 0, 1)}, {{mesh.face(1), &surface}, ParamBox(3)}};
    EXPECT_FALSE(region.containsFacePiece(here)) << "same index, no surface";
    region.mPieces.push_back({here, ParamBox(3, 0, 1, 0, 1)});
    EXPECT_TRUE(region.containsFacePiece(here));

    const GridCellRef origin(region.mGrid.mOriginS, region.mGrid.mOriginT, &region.mGrid);
    EXPECT_EQ(origin.getFace().index(), mesh.face(3 * 6 + 3));
    EXPECT_EQ(origin.getFace().surface(), &surface);
}

TEST(StarRegionGrowth, TurnedGripTurnsEveryCellAlike)
{
    // The grip at (3, 3) takes the grid's +x as its NORTH: its EAST runs along the grid's -y,
    // so every face lies in the plane with u = -t and v = +s (quarter turns 3), not aligned.
    CorvexSurface surface;
    TopologyManip manip{surface};
    cxtest::MeshLayout layout = cxtest::gridLayout(6, 6);
    layout.orients[3 * 7 + 3] = {3 * 6 + 3, 0, cx4::NORTH};
    const cxtest::TestMesh mesh = cxtest::buildMesh(manip, layout);
    cxtest::addVertexGrips(surface);
    const uint32_t grip = static_cast<uint32_t>(gridVert(mesh, 3, 3));
    const StarRegion region(surface, grip);
    const ParamGrid& g = region.mGrid;
    EXPECT_EQ(cellFaces(g), supportFaces(surface, grip));
    ASSERT_EQ(knots(g, 1), (V{-2, -1, 0, 1, 2}));
    ASSERT_EQ(knots(g, 2), (V{-2, -1, 0, 1, 2}));
    for (uint32_t j = 0; j < 4; ++j) {
        for (uint32_t i = 0; i < 4; ++i) {
            const GridCellRef cell(i, j, const_cast<ParamGrid*>(&g));
            // Region (S, T) = (-(y - 3), x - 3): the cell at column i, row j covers face
            // x = 3 + (j - 2), y = 3 - (i - 2) - 1.
            EXPECT_EQ(cell.node().mFace, mesh.face((4 - static_cast<int32_t>(i)) * 6 + 1 + static_cast<int32_t>(j)))
                << i << j;
            EXPECT_EQ(cell.quarterTurns(), 3) << i << j;
            EXPECT_FALSE(cell.node().mAligned) << i << j;
        }
    }
}
