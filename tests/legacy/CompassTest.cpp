// The compass of a regular vertex of the older mesh: edges and faces in compass order, T-junction
// slots, turning, and stepping to a neighbour and back.
#include "fixtures/LegacyMeshes.h"
#include "legacy/Compass.h"
#include "legacy/Corvex.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Faces = std::vector<uint32_t>;

Faces facesOf(const cx::Compass& compass)
{
    uint32_t out[4] = {cx::NO_FACE, cx::NO_FACE, cx::NO_FACE, cx::NO_FACE};
    compass.faces(out);
    return Faces(out, out + 4);
}

Faces edgesOf(const cx::Compass& compass)
{
    return {compass.edge(0), compass.edge(1), compass.edge(2), compass.edge(3)};
}

TEST(LegacyCompass, RegularVertex)
{
    const cx::Corvex grid = cxtest::buildLegacyGrid(3, 3);
    const cx::Compass compass(5, grid);
    ASSERT_TRUE(compass.isValid());
    const Faces faces = facesOf(compass);
    EXPECT_EQ(std::set<uint32_t>(faces.begin(), faces.end()).size(), 4u);
    uint32_t expected[4];
    ASSERT_TRUE(grid.defaultCompassFaces(5, expected));
    EXPECT_EQ(faces, Faces(expected, expected + 4));
    for (uint32_t i = 0; i < 4; ++i) {
        // In f[i]'s own order e[i] enters the vertex and e[i + 1] leaves it.
        const cx::Face& face = grid.face(faces[i]);
        const uint32_t leaving = face.vertexPosition(5, grid);
        EXPECT_EQ(face.edgeAt(leaving), compass.edge(i + 1));
        EXPECT_EQ(face.edgeAt(face.previousPosition(leaving)), compass.edge(i));
    }
    cx::Compass rebuilt(5, grid);
    uint32_t input[4] = {faces[0], faces[1], faces[2], faces[3]};
    rebuilt.setFromFaces(input);
    EXPECT_EQ(edgesOf(rebuilt), edgesOf(compass));
    EXPECT_EQ(compass.indexOf(cx::NO_EDGE), 4u);
}

TEST(LegacyCompass, TJunctionFillsTwoFaceSlots)
{
    const std::vector<cxtest::LegacyPoint> points = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                                     {2, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}};
    const cx::Corvex mesh = cxtest::buildLegacyMesh(points, {{0, 1, 4, 3, 2}, {2, 3, 6, 5}, {3, 4, 7, 6}},
                                                    {{false, false, true, false, false}, {}, {}});
    const cx::Compass compass(3, mesh);
    ASSERT_TRUE(compass.isValid());
    EXPECT_EQ(facesOf(compass), (Faces{0, 1, 2, 0}));
    EXPECT_EQ(compass.edge(0), cx::NO_EDGE);
    EXPECT_EQ(compass.indexOf(cx::NO_EDGE), 0u);
}

TEST(LegacyCompass, RotateTo)
{
    const cx::Corvex grid = cxtest::buildLegacyGrid(3, 3);
    cx::Compass compass(5, grid);
    const Faces before = edgesOf(compass);
    ASSERT_TRUE(compass.rotateTo(before[2], 0));
    EXPECT_EQ(edgesOf(compass), (Faces{before[2], before[3], before[0], before[1]}));
    EXPECT_TRUE(compass.rotateTo(before[2], 0));
    EXPECT_FALSE(compass.rotateTo(9999, 1));
    EXPECT_EQ(edgesOf(compass), (Faces{before[2], before[3], before[0], before[1]}));
}

TEST(LegacyCompass, StepThereAndBack)
{
    // Vertex 12 is the middle of a 4 x 4 grid; its neighbours are interior too (border
    // vertices of valence 3 are stars).
    cx::Corvex grid = cxtest::buildLegacyGrid(4, 4);
    cx::Compass compass(12, grid);
    const Faces before = edgesOf(compass);
    cxtest::setLegacyInterval(grid, compass.edge(1), 2.5);
    compass.step(1);
    ASSERT_TRUE(compass.isValid());
    EXPECT_EQ(compass.s, 2.5);
    EXPECT_EQ(compass.edge(3), before[1]);
    // The rebuilt slots agree with a compass built there afresh, up to a turn.
    cx::Compass there(compass.vertex(), grid);
    ASSERT_TRUE(there.rotateTo(compass.edge(3), 3));
    EXPECT_EQ(edgesOf(there), edgesOf(compass));
    compass.step(3);
    EXPECT_EQ(compass.vertex(), 12u);
    EXPECT_EQ(compass.s, 0.0);
    EXPECT_EQ(edgesOf(compass), before);

    // Onto a star (vertex 13 given a fifth edge): not valid.
    grid.vertex(13).mValence = 5;
    cx::Compass towardsStar(12, grid);
    const uint32_t d = towardsStar.indexOf(cxtest::legacyEdgeBetween(grid, 12, 13));
    ASSERT_LT(d, 4u);
    towardsStar.step(d);
    EXPECT_FALSE(towardsStar.isValid());
    EXPECT_FALSE(cx::Compass(13, grid).isValid());
    EXPECT_FALSE(cx::Compass(cx::FIRST_VIRTUAL_VERTEX, grid).isValid());
}

} // namespace
