// Edge record queries and the parameter frame of a face: sides, range, vertex parameters,
// boxes of edge pieces, real corners, and the knot-grid cell under a point.
#include "fixtures/ConsoleCapture.h"
#include "fixtures/LegacyMeshes.h"
#include "legacy/Corvex.h"
#include "legacy/ParamPointSet.h"

#include <gtest/gtest.h>

namespace {

using cxtest::legacyEdgeBetween;

// The record under test has vertices 3 and 4 in its vertex slots and faces 7 and 8 in its face
// slots. Each query is tried with an id that is in a slot and, for the face and vertex lookups,
// with one that is not.
TEST(LegacyEdge, SlotQueries)
{
    cx::Edge edge{{3, 4}, {7, 8}, 0};
    {
        cxtest::ConsoleCapture console;
        EXPECT_EQ(edge.otherFace(7), 8u);
        EXPECT_EQ(edge.otherFace(8), 7u);
        EXPECT_EQ(console.text(), "");
        // Face 9 is in neither slot: the call does not throw but prints one line and falls back to
        // the first slot's face, 7. The two lookups before it must print nothing.
        EXPECT_EQ(edge.otherFace(9), 7u);
        EXPECT_EQ(console.text(), "Wanted 9 the faces I DO have are 7 and 8\n");
    }
    // Face 5 is in neither slot either, yet the second slot takes the new value 6. replaceVertex
    // below differs: with an absent vertex it leaves both slots alone.
    edge.replaceFace(5, 6);
    EXPECT_EQ(edge.mFace[1], 6u);
    edge.replaceVertex(5, 6);
    EXPECT_EQ(edge.mVertex[0], 3u);
    EXPECT_EQ(edge.mVertex[1], 4u);
    // Both ends are shared here, and the answer is 3, the first vertex of the edge that is asked,
    // not 4, the first of the argument.
    EXPECT_EQ(edge.sharedVertex(cx::Edge{{4, 3}, {}, 0}), 3u);
    EXPECT_EQ(edge.sharedVertex(cx::Edge{{1, 2}, {}, 0}), cx::NO_VERTEX);
    EXPECT_TRUE(edge.joins(4, 3));
    EXPECT_TRUE(cx::Edge{}.isUnused());
    // One virtual end is enough to make the whole edge virtual; the other end here is the ordinary
    // vertex 2.
    EXPECT_TRUE((cx::Edge{{cx::FIRST_VIRTUAL_VERTEX, 2}, {}, 0}).isVirtual());
}

TEST(LegacyEdge, BorderBesideAVirtualFace)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(2, 1);
    // Edge 1-4 is the one that the two faces of the 2 x 1 grid share, so it is no border until one
    // of them changes its state.
    const uint32_t middle = legacyEdgeBetween(grid, 1, 4);
    EXPECT_FALSE(grid.edge(middle).isBorder(grid));
    EXPECT_TRUE(grid.edge(legacyEdgeBetween(grid, 0, 1)).isBorder(grid));
    // The virtual flag alone turns the shared edge into a border; both face slots of the edge stay
    // filled, which is why virtualFace can still name face 1.
    grid.face(1).setVirtual(true);
    EXPECT_TRUE(grid.edge(middle).isBorder(grid));
    EXPECT_EQ(grid.edge(middle).virtualFace(grid), 1u);
    EXPECT_FALSE(grid.edge(middle).hasExtractedFace(grid));
    EXPECT_TRUE(grid.isEdgeConsistentlyOriented(middle));
    // Neighbours are consistent when they run their shared edge in opposite directions. Reversing
    // one of them makes both run it the same way.
    grid.face(1).reverse();
    EXPECT_FALSE(grid.isEdgeConsistentlyOriented(middle));
}

// The unit square with intervals 1, 2, 3, 4 on its edges 0..3 (all corners).
cx::Corvex squareOfIntervals()
{
    cx::Corvex mesh = cxtest::buildLegacyGrid(1, 1);
    // All four values differ, also on opposite sides, so an expected number tells which edge a
    // query has read.
    for (uint32_t p = 0; p < 4; ++p)
        cxtest::setLegacyInterval(mesh, mesh.face(0).edgeAt(p), p + 1.0);
    return mesh;
}

TEST(LegacyFaceParameters, SidesRangeAndPositions)
{
    const cx::Corvex mesh = squareOfIntervals();
    const cx::Face& face = mesh.face(0);
    std::vector<int> sides;
    for (uint32_t p = 0; p < 4; ++p)
        sides.push_back(face.edgeSide(face.edgeAt(p)));
    // Position 0 lies on side 3 and position 1 opens side 0, because the parameter origin is the
    // vertex after position 0, not the one before it.
    EXPECT_EQ(sides, (std::vector<int>{3, 0, 1, 2}));
    EXPECT_EQ(face.edgeSide(999), cx::Face::NO_SIDE);
    // The s extent is the 2 of position 1 (side 0) and the t extent the 1 of position 0 (side 3).
    // The 3 and 4 on the opposite sides do not enter.
    EXPECT_EQ(face.parameterRange(mesh), cx::ParamBox(0, 2, 0, 1));
    EXPECT_EQ(face.positionParameter(1, mesh), (cx::Face::Parameter{0, 0}));
    EXPECT_EQ(face.positionParameter(2, mesh), (cx::Face::Parameter{2, 0}));
    // A position's parameter is summed along the walk from the origin: 2 along s at position 1,
    // then 3 along t at position 2. With unequal opposite sides it can leave the range, here t = 3
    // against a range that ends at 1.
    EXPECT_EQ(face.positionParameter(3, mesh), (cx::Face::Parameter{2, 3}));
    EXPECT_EQ(face.lengthToCorner(2, mesh), 3.0);
    EXPECT_FALSE(face.isDegenerate(mesh));
    // With no virtual edge on the face the answer is false, while firstRealCorner still gives the
    // origin vertex.
    EXPECT_FALSE(face.hasRealCorner(mesh));
    EXPECT_EQ(face.firstRealCorner(mesh), face.vertexAfter(0, mesh));
}

// A 2 x 1 face whose side 0 has a T-junction after its first unit edge.
cx::Corvex tJunctionSide()
{
    // A T-junction bit belongs to the vertex at the end of its edge: the second bit goes with edge
    // 0-1 and so marks vertex 1. Starting the list at vertex 4 puts edge 4-0 at position 0 and the
    // parameter origin at vertex 0.
    return cxtest::buildLegacyMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {{4, 0, 1, 2, 3}},
                                   {{false, true, false, false, false}});
}

TEST(LegacyFaceParameters, BoxesOfEdgePieces)
{
    cx::Corvex mesh = tJunctionSide();
    const cx::Face& face = mesh.face(0);
    EXPECT_EQ(face.parameterRange(mesh).s1, 2.0);
    const uint32_t second = legacyEdgeBetween(mesh, 1, 2);
    cx::ParamBox box;
    // No side has the number 9, so the check for side 0 shows that the call has written it.
    uint8_t side = 9;
    // The piece is given as edge, start and length. The second edge begins at s = 1, so start 0.25
    // and length 0.5 give 1.25 to 1.75.
    ASSERT_TRUE(face.edgeIntervalBox({second, 0.25, 0.5}, mesh, box, side));
    EXPECT_EQ(side, 0);
    EXPECT_EQ(box, cx::ParamBox::ordered(1.25, 1.75, 0, 0, cx::ParamBox::S_INTERVAL));
    // The same piece measured from the other end once the edge record runs the other way.
    std::swap(mesh.edge(second).mVertex[0], mesh.edge(second).mVertex[1]);
    // Now the start counts back from s = 2: 2 - 0.1 = 1.9, and 0.5 further on is 1.4. The box
    // still lists the lower value first.
    ASSERT_TRUE(face.edgeIntervalBox({second, 0.1, 0.5}, mesh, box, side));
    EXPECT_EQ(box, cx::ParamBox::ordered(1.4, 1.9, 0, 0, cx::ParamBox::S_INTERVAL));

    // Side 2 runs -u from (2, 1); side 3 -v at s = 0.
    const uint32_t top = legacyEdgeBetween(mesh, 3, 4);
    // The top edge gets 2 to match the two unit edges of the bottom side; otherwise the walk along
    // side 2 would not end at s = 0.
    cxtest::setLegacyInterval(mesh, top, 2.0);
    ASSERT_TRUE(face.edgeBox(face.positionOf(top), mesh, box, side));
    EXPECT_EQ(side, 2);
    EXPECT_EQ(box, cx::ParamBox::ordered(0, 2, 1, 1, cx::ParamBox::S_INTERVAL));
    ASSERT_TRUE(face.edgeBox(0, mesh, box, side));
    EXPECT_EQ(side, 3);
    EXPECT_EQ(box, cx::ParamBox::ordered(0, 0, 0, 1, cx::ParamBox::T_INTERVAL));
    // Without an edge the call returns false and leaves the side at the 3 of the call before.
    EXPECT_FALSE(face.edgeIntervalBox({cx::NO_EDGE, 0, 1}, mesh, box, side));
    EXPECT_EQ(side, 3);

    std::vector<uint32_t> corners;
    face.cornerVertices(corners, mesh);
    // The list starts at the vertex after position 0 and leaves out vertex 1, which is a
    // T-junction and no corner.
    EXPECT_EQ(corners, (std::vector<uint32_t>{0, 2, 3, 4}));
}

TEST(LegacyFaceParameters, DegenerateAndRealCorners)
{
    cx::Corvex mesh = squareOfIntervals();
    // The interval need not be exactly zero: 5e-11 on side 0 already counts as no width.
    cxtest::setLegacyInterval(mesh, mesh.face(0).edgeAt(1), 5e-11);
    EXPECT_TRUE(mesh.face(0).isDegenerate(mesh));
    // A virtual end on one edge: the corners between two real edges remain.
    mesh.edge(mesh.face(0).edgeAt(2)).mVertex[0] = cx::FIRST_VIRTUAL_VERTEX;
    // The virtual edge at position 2 spoils the corners at both of its ends. Positions 3 and 0,
    // and positions 0 and 1, still meet between real edges.
    EXPECT_TRUE(mesh.face(0).hasRealCorner(mesh));
}

TEST(LegacyKnotGrid, CellsAndTheirBoxes)
{
    const cx::KnotGrid grid({0, 1, 2}, {0, 1});
    EXPECT_EQ(grid.mCellCount, 2);
    EXPECT_EQ(grid.mColumns, 2);
    EXPECT_EQ(grid.cell(1), cx::ParamBox(1, 2, 0, 1));
    // A value on the inner knot 1 belongs to the cell after it, and 1 - 1e-11 counts as on the
    // knot. Values at or past the last knot go to the last cell, values before the first knot to
    // cell 0.
    const std::pair<double, uint32_t> cases[] = {{1.5, 1}, {1.0, 1}, {2.0, 1}, {5.0, 1}, {-3.0, 0}, {1.0 - 1e-11, 1}, {0.5, 0}};
    for (const auto& [s, cell] : cases)
        EXPECT_EQ(grid.cellAt(s, 0.5), cell) << s;
    // A grid without knots answers any index with the zero box, here index 3, and does not fail.
    EXPECT_EQ(cx::KnotGrid().cell(3), cx::ParamBox(0, 0, 0, 0));

    cx::Face face({1, 2, 3}, {false, false, false});
    cx::ParamBox box;
    EXPECT_EQ(face.cellMapAt(0.5, 0.5, box), nullptr);
    // The patch list runs parallel to the cells, one entry per cell. Only cell 1 gets a term, so
    // finding vertex 7 below proves that the right entry was picked.
    auto patches = std::make_shared<cx::KnotGrid::Patches>(2);
    (*patches)[1].reserveTerms(1);
    (*patches)[1].appendTerm(7, {});
    face.setKnotGrid(cx::safe_ptr<cx::KnotGrid>(std::make_shared<cx::KnotGrid>(
        std::vector<double>{0, 1, 2}, std::vector<double>{0, 1}, cx::safe_ptr<cx::KnotGrid::Patches>(patches))));
    // s = 1.5 lies in the second column, so the call returns patch 1 and fills the box with that
    // cell's bounds.
    const cx::BezierFace* patch = face.cellMapAt(1.5, 0.5, box);
    ASSERT_NE(patch, nullptr);
    ASSERT_EQ(patch->count, 1);
    EXPECT_EQ(patch->begin()->vertex, 7u);
    EXPECT_EQ(box, cx::ParamBox(1, 2, 0, 1));
}

} // namespace

namespace {

TEST(LegacyKnotGrid, SamplesAndSides)
{
    const cx::KnotGrid grid({0, 1, 2}, {0, 1});
    cx::ParamPointSet points;
    // With no interval listed for refinement the samples are the knot crossings alone: 3 in s
    // times 2 in t.
    grid.collectSamples(4, {}, {}, points, 0);
    EXPECT_EQ(points.mPoints.size(), 6u);
    points.mPoints.clear();
    // Listing s interval 0 cuts it in thirds, which adds two s values: 5 times 2 makes 10 samples.
    grid.collectSamples(4, {0}, {}, points, 1);
    ASSERT_EQ(points.mPoints.size(), 10u);
    std::vector<double> s;
    // The samples run along s first, so the first five share one t and show the s values in order.
    for (size_t k = 0; k < 5; ++k)
        s.push_back(points.mPoints[k].second.s);
    EXPECT_EQ(s, (std::vector<double>{0, 1.0 / 3, 2.0 / 3, 1, 2}));
    EXPECT_EQ(points.mPoints[9].second, (cx::FaceParameter{2, 1, 4, 0}));
    // The second member of a sample holds its place on face 4; the first has no face yet.
    EXPECT_EQ(points.mPoints[9].first.face, cx::NO_FACE);

    std::vector<uint32_t> cells;
    std::vector<double> knots;
    grid.cellsAlongSide(cells, knots, 0, 0, 2);
    EXPECT_EQ(cells, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(knots, (std::vector<double>{0, 1, 2}));
    // Side 1 is the s = 2 side, so its one cell is the last column's, cell 1.
    grid.cellsAlongSide(cells, knots, 1, 0, 1);
    EXPECT_EQ(cells, std::vector<uint32_t>{1});
    // A range of no length clears both lists, which still held the result of the call before. A
    // range given backwards, below, yields no cells either.
    grid.cellsAlongSide(cells, knots, 0, 1, 1);
    EXPECT_TRUE(cells.empty() && knots.empty());
    grid.cellsAlongSide(cells, knots, 0, 2, 0);
    EXPECT_TRUE(cells.empty());

    auto patches = std::make_shared<cx::KnotGrid::Patches>(2);
    // Vertex 5 appears in both patches and must come out once.
    const uint32_t named[2][2] = {{3, 5}, {5, 8}};
    for (int c = 0; c < 2; ++c) {
        (*patches)[c].reserveTerms(2);
        for (const uint32_t v : named[c])
            (*patches)[c].appendTerm(v, {});
    }
    const cx::KnotGrid withPatches({0, 1, 2}, {0, 1}, cx::safe_ptr<cx::KnotGrid::Patches>(patches));
    std::set<uint32_t> vertices;
    withPatches.collectVertices(vertices);
    EXPECT_EQ(vertices, (std::set<uint32_t>{3, 5, 8}));
}

} // namespace
