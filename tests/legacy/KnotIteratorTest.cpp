// The older mesh's knot iterator: distances and crossed intervals along a knot line, T-junction
// starts into a face, stars, borders and coincident vertices.
#include "fixtures/ConsoleCapture.h"
#include "fixtures/LegacyMeshes.h"
#include "foundation/Exception.h"
#include "legacy/Compass.h"
#include "legacy/KnotIterator.h"

#include <gtest/gtest.h>

namespace {

using cxtest::legacyEdgeBetween;

TEST(LegacyKnotIterator, AlongGridEdgesOneIntervalPerStep)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(4, 4);
    const cx::Compass compass(12, grid);
    // The line towards vertex 13, then the right border's vertex 14 (valence 3: a star).
    const uint32_t d = compass.indexOf(legacyEdgeBetween(grid, 12, 13));
    ASSERT_LT(d, 4u);
    const uint32_t twoThirds = grid.internKnotInterval(2.0);
    grid.edge(legacyEdgeBetween(grid, 12, 13)).mInterval = twoThirds;
    for (const uint32_t other : {9u, 19u})
        cxtest::setLegacyInterval(grid, legacyEdgeBetween(grid, 14, other), 3.0);
    cx::KnotIterator it(grid, compass, static_cast<int32_t>(d));
    ASSERT_TRUE(it.valid());
    EXPECT_TRUE(it.onEdge());
    uint32_t edge = cx::NO_EDGE;
    double parameter = -1;
    ASSERT_TRUE(it.edgeParameter(edge, parameter));
    EXPECT_EQ(edge, legacyEdgeBetween(grid, 12, 13));
    EXPECT_EQ(parameter, 0.0);

    it.advance();
    EXPECT_EQ(it.vertex(), 13u);
    EXPECT_EQ(it.total(), 2.0);
    EXPECT_EQ(it.knotIndex(), twoThirds);
    EXPECT_TRUE(it.atVertex());
    EXPECT_TRUE(it.onEdge());
    EXPECT_EQ(it.currentEdge(), legacyEdgeBetween(grid, 13, 14));

    it.advance();
    EXPECT_EQ(it.vertex(), 14u);
    EXPECT_EQ(it.status(), cx::KnotIterator::AT_STAR);
    EXPECT_EQ(it.total(), 3.0);
    // At the star: the mean of the intervals two places either side of the arrival edge.
    it.advance();
    EXPECT_TRUE(it.done());
    EXPECT_EQ(it.total(), 6.0);
    EXPECT_EQ(it.knotIndex(), cx::KnotIterator::NO_KNOT);
}

TEST(LegacyKnotIterator, FromATJunctionAcrossItsFace)
{
    const std::vector<cxtest::LegacyPoint> points = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                                     {2, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}};
    cx::Corvex mesh = cxtest::buildLegacyMesh(points, {{0, 1, 4, 3, 2}, {2, 3, 6, 5}, {3, 4, 7, 6}},
                                              {{false, false, true, false, false}, {}, {}});
    cxtest::setLegacyInterval(mesh, legacyEdgeBetween(mesh, 0, 1), 2.0);
    // Compass faces of 3: {0, 1, 2, 0}; direction 0 puts the big face on both sides ahead.
    cx::KnotIterator it(mesh, 3, cx::NO_EDGE, 0.0, 0);
    ASSERT_TRUE(it.valid());
    EXPECT_TRUE(it.inFace());
    EXPECT_EQ(it.face(), 0u);
    it.advance();
    // Across the face: the side next to the entry side (its left, 1 long), out below the
    // T-junction in the middle of the bottom edge, where no face lies beyond.
    EXPECT_EQ(it.total(), 1.0);
    EXPECT_EQ(it.status(), cx::KnotIterator::NO_FACE_AHEAD);
    uint32_t edge = cx::NO_EDGE;
    double parameter = -1;
    ASSERT_TRUE(it.edgeParameter(edge, parameter));
    EXPECT_EQ(edge, legacyEdgeBetween(mesh, 0, 1));
    EXPECT_DOUBLE_EQ(parameter, 1.0);
    it.advance();
    EXPECT_TRUE(it.done());
    EXPECT_EQ(it.total(), 2.0);
}

TEST(LegacyKnotIterator, StartsThatCannotBeTaken)
{
    const cx::Corvex grid = cxtest::buildLegacyGrid(2, 2);
    {
        cxtest::ConsoleCapture console;
        try {
            cx::KnotIterator it(grid, 4, 0, 0.0, 0);
            ADD_FAILURE();
        } catch (const cxex& e) {
            EXPECT_EQ(e.getCode(), 10);
            EXPECT_EQ(console.text(), e.getMessage() + "\n");
        }
    }
    const cx::KnotIterator star(cxtest::buildLegacyCube(), 0, cx::NO_EDGE, 0.0, 0);
    EXPECT_EQ(star.status(), cx::KnotIterator::FAILED_START);
    EXPECT_TRUE(star.done());
    EXPECT_FALSE(star.valid());
    const cx::KnotIterator virtualStart(grid, cx::FIRST_VIRTUAL_VERTEX, cx::NO_EDGE, 0.0, 0);
    EXPECT_TRUE(virtualStart.done());
}

TEST(LegacyKnotIterator, CoincidentVerticesThroughZeroEdges)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(4, 4);
    cxtest::setLegacyInterval(grid, legacyEdgeBetween(grid, 11, 12), 0.0);
    cxtest::setLegacyInterval(grid, legacyEdgeBetween(grid, 12, 13), 0.0);
    const cx::KnotIterator it(grid, 11, cx::NO_EDGE, 0.0, 0);
    EXPECT_TRUE(it.isCoincidentVertex(11));
    EXPECT_TRUE(it.isCoincidentVertex(12));
    EXPECT_TRUE(it.isCoincidentVertex(13));
    EXPECT_FALSE(it.isCoincidentVertex(7));
    EXPECT_FALSE(it.isCoincidentVertex(cx::FIRST_VIRTUAL_VERTEX));
}

} // namespace

namespace {

TEST(LegacyKnotIterator, ALineRoundAClosedMeshEnds)
{
    // A 4 x 4 torus: every vertex regular, every knot line a closed loop.
    std::vector<cxtest::LegacyPoint> points;
    std::vector<std::vector<uint32_t>> faces;
    for (uint32_t j = 0; j < 4; ++j) {
        for (uint32_t i = 0; i < 4; ++i) {
            points.push_back({double(i), double(j), 0.0});
            faces.push_back({j * 4 + i, j * 4 + (i + 1) % 4, ((j + 1) % 4) * 4 + (i + 1) % 4, ((j + 1) % 4) * 4 + i});
        }
    }
    const cx::Corvex torus = cxtest::buildLegacyMesh(points, faces);
    cx::KnotIterator it(torus, 5, cx::NO_EDGE, 0.0, 1);
    ASSERT_TRUE(it.valid());
    uint32_t steps = 0;
    for (; !it.done(); it.advance())
        ++steps;
    // One unit a step until the bound; the advance past it ends the line without moving.
    const uint32_t bound = torus.edgeCount() + torus.faceCount();
    EXPECT_EQ(steps, bound + 1);
    EXPECT_EQ(it.total(), double(bound));
}

} // namespace
