#include "navigation/GripSupport.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using cx4::GripSupport;
using cx4::ParamBox;

ParamBox box(double s0, double s1, double t0, double t1)
{
    return ParamBox(cx4::ST_PARAMETER, s0, s1, t0, t1);
}

const ParamBox kCubic = box(-2.0, 2.0, -2.0, 2.0);

// Face, and the grip's place in the face's index space, for every cell.
std::set<std::tuple<int32_t, double, double, int32_t>> cellsOf(const GripSupport& support)
{
    std::set<std::tuple<int32_t, double, double, int32_t>> out;
    for (const auto& [face, cells] : support.mFaceCells)
        for (const cx4::SupportCell& cell : cells)
            out.insert({static_cast<int32_t>(face), cell.mFrame.x(), cell.mFrame.y(), cell.mFrame.turns()});
    return out;
}

bool allOpen(const GripSupport& support)
{
    for (const int32_t blocker : support.mBlockers)
        if (blocker != -1)
            return false;
    return true;
}

// A 6 x 6 grid of unit quads; every vertex is oriented EAST by the link leaving it along +s.
class GripSupportGrid : public ::testing::Test {
protected:
    cx4::LinkHandle orientLink(int32_t i, int32_t j) const
    {
        const int32_t v = grid.gridVert(i, j);
        return {surface.verts()[static_cast<uint32_t>(v)].OrientLink, &surface};
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 6, 6);
};

TEST_F(GripSupportGrid, CubicGripCoversItsSixteenFacesOnceEach)
{
    cxtest::DebugCapture reports;
    const GripSupport support(&surface, orientLink(3, 3), 0.0, 0.0, cx4::EAST, kCubic);
    std::set<std::tuple<int32_t, double, double, int32_t>> expected;
    for (int32_t a = 1; a <= 4; ++a)
        for (int32_t b = 1; b <= 4; ++b)
            expected.insert({grid.gridFace(a, b), 3.0 - a, 3.0 - b, 0});
    EXPECT_EQ(cellsOf(support), expected);
    EXPECT_EQ(support.mFaceCells.size(), 16u);
    EXPECT_TRUE(allOpen(support));
    EXPECT_TRUE(support.mSupportBox.equals(kCubic, 0.0));
    EXPECT_EQ(reports.count(), 0u);
}

// The same grip seen from each of its four links, each with the direction it leaves in: one
// support, whatever the start.
TEST_F(GripSupportGrid, AnyStartLinkGivesTheSamePlacements)
{
    const GripSupport reference(&surface, orientLink(3, 3), 0.0, 0.0, cx4::EAST, kCubic);
    const int32_t v = grid.gridVert(3, 3);
    // Face (3, 3)'s link from (3, 4) into v; across its edge, face (2, 3)'s link leaves v NORTH.
    const int32_t intoV = grid.link(grid.gridFace(3, 3), 3);
    const int32_t leavingNorth = surface.links()[static_cast<uint32_t>(intoV)].Opp;
    ASSERT_EQ(surface.links()[static_cast<uint32_t>(leavingNorth)].Vert, v);
    const GripSupport fromNorth(&surface, {leavingNorth, &surface}, 0.0, 0.0, cx4::NORTH, kCubic);
    EXPECT_EQ(cellsOf(fromNorth), cellsOf(reference));
}

TEST_F(GripSupportGrid, NearTheBorderTheSupportEndsWithoutBlocker)
{
    const GripSupport support(&surface, orientLink(1, 3), 0.0, 0.0, cx4::EAST, kCubic);
    std::set<int32_t> faces;
    for (const auto& [face, cells] : support.mFaceCells) {
        EXPECT_EQ(cells.size(), 1u);
        faces.insert(static_cast<int32_t>(face));
    }
    std::set<int32_t> expected;
    for (int32_t a = 0; a <= 2; ++a)
        for (int32_t b = 1; b <= 4; ++b)
            expected.insert(grid.gridFace(a, b));
    EXPECT_EQ(faces, expected);
    EXPECT_TRUE(allOpen(support));
    EXPECT_TRUE(support.mSupportBox.equals(kCubic, 0.0));
}

TEST_F(GripSupportGrid, AFacelessStartLinkStartsAcrossItsEdge)
{
    // The faceless link along the bottom border from vertex (3, 0) runs WEST; the walk starts
    // on the face above from vertex (2, 0), one interval WEST of (3, 0), heading EAST.
    const int32_t border = grid.boundaryLink(grid.gridVertNumber(3, 0));
    ASSERT_EQ(surface.links()[static_cast<uint32_t>(border)].Face, -1);
    const GripSupport viaBorder(&surface, {border, &surface}, 0.0, 0.0, cx4::WEST, kCubic);
    const GripSupport direct(&surface, orientLink(3, 0), 0.0, 0.0, cx4::EAST, kCubic);
    EXPECT_EQ(cellsOf(viaBorder), cellsOf(direct));
    EXPECT_EQ(viaBorder.mFaceCells.size(), 8u);
}

TEST_F(GripSupportGrid, RepeatedOffsetsMakeOneCellAndDistinctOnesTwo)
{
    GripSupport support(&surface, orientLink(3, 3), 0.0, 0.0, cx4::EAST, kCubic);
    const uint32_t face = static_cast<uint32_t>(grid.gridFace(3, 3));
    const ParamBox faceBox = box(0.0, 1.0, 0.0, 1.0);
    support.addCell(kCubic, faceBox, face, cx4::IndexFrame(0.0, 0.0, 0));
    EXPECT_EQ(support.mFaceCells[face].size(), 1u) << "the same offset again";
    support.addCell(kCubic, faceBox, face, cx4::IndexFrame(0.0 + 1e-6, 0.0, 2));
    EXPECT_EQ(support.mFaceCells[face].size(), 1u) << "within the tolerance, turns not compared";
    support.addCell(kCubic, faceBox, face, cx4::IndexFrame(-1.0, 0.0, 0));
    EXPECT_EQ(support.mFaceCells[face].size(), 2u);
    support.addCell(kCubic, box(2.0, 3.0, 0.0, 1.0), face, cx4::IndexFrame(-5.0, 0.0, 0));
    EXPECT_EQ(support.mFaceCells[face].size(), 2u) << "touching the box is no overlap";
}

// The cell map reads as a map of face to cells: faces ascending whatever order they came in,
// a face's cells in the order placed (the walk's queue holds their indices within the face).
TEST(SupportCellMap, KeepsFacesInOrderAndCellsAsPlaced)
{
    cx4::SupportCellMap map;
    const auto cell = [](double x) { return cx4::SupportCell{cx4::IndexFrame(x, 0.0, 0), x, true, {}}; };
    struct Add {
        uint32_t face;
        double x;
        uint32_t index; // among the face's cells
    };
    const Add adds[] = {{7, 1.0, 0}, {2, 2.0, 0}, {7, 3.0, 1}, {9, 4.0, 0}, {2, 5.0, 1}, {0, 6.0, 0}, {7, 7.0, 2}};
    for (const Add& a : adds)
        EXPECT_EQ(map.add(a.face, cell(a.x)), a.index) << "face " << a.face << " x " << a.x;

    const std::map<uint32_t, std::vector<double>> expected = {{0, {6.0}}, {2, {2.0, 5.0}}, {7, {1.0, 3.0, 7.0}}, {9, {4.0}}};
    const auto read = [](const cx4::SupportCellMap& m) {
        std::map<uint32_t, std::vector<double>> out;
        std::vector<uint32_t> order;
        for (const auto& [face, cells] : m) {
            order.push_back(face);
            for (const cx4::SupportCell& c : cells)
                out[face].push_back(c.mFrame.x());
        }
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()) &&
                    std::adjacent_find(order.begin(), order.end()) == order.end());
        return out;
    };
    EXPECT_EQ(read(map), expected);
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map.cellCount(), 7u);
    for (const uint32_t absent : {1u, 3u, 8u, 10u}) {
        EXPECT_FALSE(map.contains(absent)) << absent;
        EXPECT_TRUE(map[absent].empty()) << absent;
    }
    // A face's cells read through a held iterator's -> stay readable for the whole loop.
    const auto seven = map.find(7);
    ASSERT_TRUE(seven != map.end());
    std::vector<double> sevenCells;
    for (const cx4::SupportCell& c : seven->second)
        sevenCells.push_back(c.mFrame.x());
    EXPECT_EQ(sevenCells, expected.at(7));
    map.cellsOf(2)[1].mLeadsOn = false;
    EXPECT_FALSE(map[2][1].mLeadsOn);

    // Dropping every cell of face 9 and one of face 7 drops face 9 and keeps the rest in order.
    map.eraseIf([](uint32_t face, const cx4::SupportCell& c) { return face == 9 || c.mFrame.x() == 3.0; });
    const std::map<uint32_t, std::vector<double>> left = {{0, {6.0}}, {2, {2.0, 5.0}}, {7, {1.0, 7.0}}};
    EXPECT_EQ(read(map), left);
    EXPECT_FALSE(map.contains(9));
    EXPECT_EQ(map.size(), 3u);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(map.begin() == map.end());
}

TEST(GripSupportStartFace, NotFourSidedGivesAnEmptySupport)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh pentagon = cxtest::buildPentagon(manip);
    cxtest::MeshLayout triangle;
    triangle.vertCount = 3;
    triangle.positions = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}};
    triangle.faces = {{{0, 1, 2}}};
    const cxtest::TestMesh three = cxtest::buildMesh(manip, triangle);
    for (const cxtest::TestMesh* mesh : {&pentagon, &three}) {
        GripSupport support;
        support.mBlockers[2] = 5;
        cx4::collectGripSupport(support, {mesh->link(0, 0), &surface}, 0.0, 0.0, cx4::EAST, kCubic);
        EXPECT_TRUE(support.mFaceCells.empty());
        EXPECT_TRUE(support.mSupportBox.equals(box(0.0, 0.0, 0.0, 0.0), 0.0));
    }
}

// Valence-5 star with two rings of quads per sector: a grip one step out along spoke 0 has
// the star vertex one interval away on an axis, which closes the two quadrants beside it.
TEST(GripSupportStar, AnExtraordinaryVertexClosesItsQuadrantsAndClipsTheBox)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh star = cxtest::buildStarPatch(manip, 5, 3);
    // Vertex (1, 0) of sector 0 lies one step along spoke 0.
    const int32_t v = star.vert(1);
    const int32_t start = surface.verts()[static_cast<uint32_t>(v)].OrientLink;
    const int32_t direction = surface.verts()[static_cast<uint32_t>(v)].OrientDirection;
    const GripSupport support(&surface, {start, &surface}, 0.0, 0.0, direction, kCubic);
    int32_t closed = 0;
    for (const int32_t blocker : support.mBlockers) {
        if (blocker != -1) {
            EXPECT_EQ(blocker, star.vert(0));
            ++closed;
        }
    }
    EXPECT_EQ(closed, 2);
    // Clipped on one side, towards the star vertex one interval away.
    const ParamBox& clipped = support.mSupportBox;
    EXPECT_NEAR(clipped.sMax - clipped.sMin + clipped.tMax - clipped.tMin, 7.0, 1e-12);
    // Every cell left reaches into an open quadrant.
    for (const auto& [face, cells] : support.mFaceCells)
        EXPECT_FALSE(cells.empty()) << "face " << face;
    EXPECT_FALSE(support.mFaceCells.empty());
}

TEST(GripSupportBlockers, AVertexAtTheGripClosesAllFourQuadrants)
{
    cx4::CorvexSurface surface;
    GripSupport support;
    support.mSurface = &surface;
    support.mSupportBox = kCubic;
    support.addBlocker(0.0, 0.0, 7, kCubic);
    for (const int32_t blocker : support.mBlockers)
        EXPECT_EQ(blocker, 7);
    EXPECT_TRUE(support.mSupportBox.equals(box(0.0, 0.0, 0.0, 0.0), 0.0));
    EXPECT_FALSE(support.touchesOpenQuadrant(kCubic));

    GripSupport axis;
    axis.mSurface = &surface;
    axis.mSupportBox = kCubic;
    axis.addBlocker(1.0, 0.0, 3, kCubic); // on the EAST axis: quadrants 0 and 1
    EXPECT_EQ(axis.mBlockers[0], 3);
    EXPECT_EQ(axis.mBlockers[1], 3);
    EXPECT_EQ(axis.mBlockers[2], -1);
    EXPECT_EQ(axis.mBlockers[3], -1);
    EXPECT_DOUBLE_EQ(axis.mSupportBox.sMax, 1.0);
    axis.addBlocker(-3.0, 1.0, 4, kCubic); // outside the box: clips nothing, closes nothing
    EXPECT_EQ(axis.mBlockers[3], -1);
    EXPECT_DOUBLE_EQ(axis.mSupportBox.sMin, -2.0);
}

TEST(GripSupportWalk, NeitherSideOfTheStartEdgeWithAFaceIsAnEmptySupport)
{
    cx4::CorvexSurface surface;
    GripSupport support;
    cxtest::DebugCapture reports;
    cx4::collectGripSupport(support, {-1, &surface}, 0.0, 0.0, cx4::EAST, kCubic);
    EXPECT_TRUE(support.mFaceCells.empty());
    EXPECT_TRUE(support.mSupportBox.equals(box(0.0, 0.0, 0.0, 0.0), 0.0));
}

// On a 3 x 3 torus a cubic support is wider than the torus: faces come back at new offsets,
// each offset once. A huge box is bounded by the face count, with a report.
TEST(GripSupportTorus, FacesComeBackAtNewOffsetsAndHugeBoxesStop)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh torus = cxtest::buildTorus(manip, 3, 3);
    const int32_t v = torus.gridVert(0, 0);
    const cx4::LinkHandle start(surface.verts()[static_cast<uint32_t>(v)].OrientLink, &surface);
    const GripSupport support(&surface, start, 0.0, 0.0, cx4::EAST, kCubic);
    std::size_t cells = 0;
    for (const auto& [face, list] : support.mFaceCells)
        cells += list.size();
    EXPECT_EQ(cells, 16u);
    EXPECT_EQ(support.mFaceCells.size(), 9u);

    cxtest::DebugCapture reports;
    const GripSupport huge(&surface, start, 0.0, 0.0, cx4::EAST, box(-1e9, 1e9, -1e9, 1e9));
    EXPECT_GT(reports.count(), 0u);
    std::size_t hugeCells = 0;
    for (const auto& [face, list] : huge.mFaceCells)
        hugeCells += list.size();
    EXPECT_LE(hugeCells, 16u * surface.faces().size() + 64u + 16u);
}

// Face (2, 2) of a 6 x 6 grid has a top side of 0.5 under a bottom side of 1 (so has face
// (2, 3) above it): its corners are off its box by 0.5. Cubic grips that reach it from a
// rectangular face place it, but walk no further from it: every other face keeps one
// placement, the one the grid gives it, and no grip beside it loses a quadrant.
TEST(GripSupportUnequalSides, AFaceWithoutARectangleIsPlacedButNotWalkedFrom)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::MeshLayout layout = cxtest::gridLayout(6, 6);
    layout.intervals[{3 * 7 + 2, 3 * 7 + 3}] = 0.5;
    cxtest::TestMesh grid = cxtest::buildMesh(manip, layout);
    grid.columns = 6;
    grid.rows = 6;
    const std::set<int32_t> uneven = {grid.gridFace(2, 2), grid.gridFace(2, 3)};
    int32_t reached = 0;
    for (int32_t i = 1; i <= 5; ++i)
        for (int32_t j = 1; j <= 5; ++j) {
            SCOPED_TRACE(testing::Message() << "grip (" << i << ", " << j << ")");
            const int32_t v = grid.gridVert(i, j);
            const cx4::LinkHandle start(surface.verts()[static_cast<uint32_t>(v)].OrientLink, &surface);
            if (uneven.count(surface.links()[static_cast<uint32_t>(start.index())].Face))
                continue; // a start face keeps its walk
            const GripSupport support(&surface, start, 0.0, 0.0, cx4::EAST, kCubic);
            EXPECT_TRUE(allOpen(support));
            for (int32_t a = 0; a < 6; ++a)
                for (int32_t b = 0; b < 6; ++b) {
                    const auto cells = support.mFaceCells.find(static_cast<uint32_t>(grid.gridFace(a, b)));
                    // Faces beside the uneven pair lie in the grip's 4 x 4 box.
                    const bool inBox = std::abs(a + 0.5 - i) < 2.0 && std::abs(b + 0.5 - j) < 2.0;
                    if (!inBox) {
                        EXPECT_TRUE(cells == support.mFaceCells.end()) << "face (" << a << ", " << b << ")";
                        continue;
                    }
                    ASSERT_TRUE(cells != support.mFaceCells.end()) << "face (" << a << ", " << b << ")";
                    if (uneven.count(grid.gridFace(a, b))) {
                        ++reached; // placed from each side it is entered by
                        continue;
                    }
                    ASSERT_EQ(cells->second.size(), 1u) << "face (" << a << ", " << b << ")";
                    EXPECT_EQ(cells->second[0].mFrame.x(), i - a) << "face (" << a << ", " << b << ")";
                    EXPECT_EQ(cells->second[0].mFrame.y(), j - b) << "face (" << a << ", " << b << ")";
                }
        }
    EXPECT_GT(reached, 0);
}

// Two flagged faces at a valence-5 star (faces 0 and 1 of sector 0) share a side of 2 against
// sides across of 1: each is a rectangle in its own scaled space, but their shared side is 1
// long in one and 2 in the other, so a walk round either end of it comes back off by 1. The
// star then appeared at the grips of spoke 1 and closed all four quadrants. Now no grip sees
// the star close more than the two quadrants beside an axis, each face has at most one
// placement to walk on from, and the grip two along spoke 1 (the star on the border of its
// box) keeps both flagged faces with every quadrant open.
TEST(GripSupportUnequalSides, UnevenFlaggedFacesAtAStarKeepOnePlacementEach)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh star = cxtest::buildStarPatch(manip, 5, 4);
    for (const int32_t f : {0, 1}) {
        const int32_t face = star.face(f);
        manip.setFaceFlags(face, surface.faces()[static_cast<uint32_t>(face)].Flags | cx4::kFaceNunurbs);
    }
    manip.setInterval(star.edge(1, 21), 2.0); // spoke 0's first vertex to the vertex inside
    for (std::size_t n = 1; n < star.verts.size(); ++n) {
        const int32_t v = star.vert(static_cast<int32_t>(n));
        SCOPED_TRACE(testing::Message() << "grip at vertex " << n);
        const cx4::VertData& data = surface.verts()[static_cast<uint32_t>(v)];
        const GripSupport support(&surface, {data.OrientLink, &surface}, 0.0, 0.0, data.OrientDirection,
                                  box(-2.0, 2.0, -2.0, 3.0));
        int32_t closed = 0;
        for (const int32_t blocker : support.mBlockers)
            closed += blocker != -1 ? 1 : 0;
        EXPECT_LE(closed, 2);
        for (const auto& [face, cells] : support.mFaceCells) {
            int32_t leading = 0;
            for (const cx4::SupportCell& cell : cells)
                leading += cell.mLeadsOn ? 1 : 0;
            EXPECT_LE(leading, 1) << "face " << face;
        }
    }
    const cx4::VertData& second = surface.verts()[static_cast<uint32_t>(star.vert(6))];
    const GripSupport support(&surface, {second.OrientLink, &surface}, 0.0, 0.0, second.OrientDirection, kCubic);
    EXPECT_TRUE(allOpen(support));
    EXPECT_TRUE(support.mFaceCells.contains(static_cast<uint32_t>(star.face(0))));
    EXPECT_TRUE(support.mFaceCells.contains(static_cast<uint32_t>(star.face(1))));
}

// An uneven flagged pair in a 6 x 6 grid (faces (2, 2) and (2, 3), their shared side 2 against
// sides across of 1): each face's box reads its rows at its first corner, so a route out of one
// places the faces beyond off by the rows' difference. Those placements are marked as past an
// uneven face, and only those: a face that a route round the pair places where the grid puts
// it is not, whichever route came first.
TEST(GripSupportUnequalSides, PlacementsOnlyRoutesOutOfAnUnevenFaceReachAreMarked)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::MeshLayout layout = cxtest::gridLayout(6, 6);
    for (const std::size_t cell : {2 * 6 + 2, 3 * 6 + 2})
        layout.faces[cell].flags |= cx4::kFaceNunurbs;
    layout.intervals[{3 * 7 + 2, 3 * 7 + 3}] = 2.0;
    cxtest::TestMesh grid = cxtest::buildMesh(manip, layout);
    grid.columns = 6;
    grid.rows = 6;
    const std::set<int32_t> pair = {grid.gridFace(2, 2), grid.gridFace(2, 3)};
    int32_t marked = 0;
    for (const auto& [i, j] : {std::pair{1, 3}, std::pair{1, 2}, std::pair{0, 3}, std::pair{1, 4}}) {
        SCOPED_TRACE(testing::Message() << "grip (" << i << ", " << j << ")");
        const cx4::VertData& data = surface.verts()[static_cast<uint32_t>(grid.gridVert(i, j))];
        const GripSupport support(&surface, {data.OrientLink, &surface}, 0.0, 0.0, data.OrientDirection,
                                  box(-1.0, 4.0, -2.0, 2.0));
        for (int32_t a = 0; a < 6; ++a)
            for (int32_t b = 0; b < 6; ++b) {
                const int32_t face = grid.gridFace(a, b);
                if (pair.contains(face))
                    continue;
                for (const cx4::SupportCell& cell : support.mFaceCells[static_cast<uint32_t>(face)]) {
                    const bool onTheGrid = cell.mFrame.x() == i - a && cell.mFrame.y() == j - b;
                    EXPECT_EQ(cell.mPastUneven, !onTheGrid) << "face (" << a << ", " << b << ") at "
                                                            << cell.mFrame.x() << ", " << cell.mFrame.y();
                    marked += cell.mPastUneven ? 1 : 0;
                }
            }
    }
    EXPECT_GT(marked, 0);
}

} // namespace

namespace {

// Everything a walk hands on: cells with their lead-on marks, blockers and the support box.
std::string describe(const GripSupport& support)
{
    std::ostringstream out;
    out.precision(17);
    for (const auto& [face, cells] : support.mFaceCells)
        for (const cx4::SupportCell& cell : cells)
            out << face << ':' << cell.mFrame.x() << ',' << cell.mFrame.y() << ',' << cell.mFrame.turns()
                << ',' << cell.mLeadsOn << ',' << cell.mPastUneven << ' ';
    for (const int32_t blocker : support.mBlockers)
        out << 'b' << blocker << ' ';
    const ParamBox& b = support.mSupportBox;
    out << '[' << b.sMin << ' ' << b.sMax << ' ' << b.tMin << ' ' << b.tMax << ']';
    return out.str();
}

// The walk from every oriented vertex, a cubic box round it.
std::vector<std::string> walkFromEveryVertex(const cx4::CorvexSurface& surface)
{
    std::vector<std::string> out;
    for (uint32_t v = 0; v < surface.verts().size(); ++v) {
        const cx4::VertData& vert = surface.verts()[v];
        if (vert.OrientLink < 0)
            continue;
        const GripSupport support(&surface, {vert.OrientLink, &surface}, 0.0, 0.0, vert.OrientDirection, kCubic);
        out.push_back(describe(support));
    }
    return out;
}

} // namespace

// Walks that share a memo give what each gives alone, on meshes with stars, T-junctions, a
// pentagon, faces met again round a torus and unequal intervals; a change of the mesh while the memo is alive (intervals of
// a column of edges) is seen by the walks after it; a memo too small for the steps of a walk
// gives them too.
TEST(GripSupportMemo, SharedReadsGiveTheWalksOfAFreshMesh)
{
    struct Case {
        const char* name;
        std::function<cxtest::TestMesh(cx4::TopologyManip&)> build;
    };
    const Case cases[] = {
        {"grid with stars", [](cx4::TopologyManip& m) { return cxtest::buildGridWithStars(m, 20); }},
        {"star patch", [](cx4::TopologyManip& m) { return cxtest::buildStarPatch(m, 5, 4); }},
        {"pentagon and T-junctions", [](cx4::TopologyManip& m) { return cxtest::buildTJunctionPentagonGrid(m, 8); }},
        {"torus", [](cx4::TopologyManip& m) { return cxtest::buildTorus(m, 4, 3); }},
        {"grid of thirds and sevenths",
         [](cx4::TopologyManip& m) {
             // A column 0.3 wide and a row 0.7 high: sums of steps round in the last place.
             cxtest::MeshLayout layout = cxtest::gridLayout(6, 6);
             for (int32_t j = 0; j <= 6; ++j)
                 layout.intervals[{j * 7 + 2, j * 7 + 3}] = 0.3;
             for (int32_t i = 0; i <= 6; ++i)
                 layout.intervals[{3 * 7 + i, 4 * 7 + i}] = 0.7;
             return cxtest::buildMesh(m, layout);
         }},
        {"uneven grid",
         [](cx4::TopologyManip& m) {
             cxtest::MeshLayout layout = cxtest::gridLayout(6, 6);
             layout.intervals[{3 * 7 + 2, 3 * 7 + 3}] = 0.5;
             return cxtest::buildMesh(m, layout);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip{surface};
        c.build(manip);
        const std::vector<std::string> alone = walkFromEveryVertex(surface);
        ASSERT_FALSE(alone.empty());

        std::vector<std::string> shared, sharedAgain, afterEdit;
        {
            const cx4::GripSupportMemo memo(&surface);
            shared = walkFromEveryVertex(surface);
            sharedAgain = walkFromEveryVertex(surface);
            // Every third edge 0.1 long: boxes, frames and rectangles change.
            for (uint32_t e = 0; e < surface.edges().size(); e += 3)
                manip.setInterval(static_cast<int32_t>(e), 0.1);
            afterEdit = walkFromEveryVertex(surface);
        }
        EXPECT_EQ(shared, alone);
        EXPECT_EQ(sharedAgain, alone);
        const std::vector<std::string> editedAlone = walkFromEveryVertex(surface);
        EXPECT_NE(editedAlone, alone);
        EXPECT_EQ(afterEdit, editedAlone);
        {
            // Room for a few faces' steps: they are dropped and kept again within every walk.
            const cx4::GripSupportMemo memo(&surface, 12);
            EXPECT_EQ(walkFromEveryVertex(surface), editedAlone);
            EXPECT_EQ(walkFromEveryVertex(surface), editedAlone);
        }
    }
}
