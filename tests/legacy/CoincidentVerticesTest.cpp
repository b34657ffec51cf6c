// Groups of vertices of the older mesh at one parameter position.
#include "fixtures/LegacyMeshes.h"
#include "legacy/Corvex.h"

#include <gtest/gtest.h>

namespace {

using Set = std::set<uint32_t>;

TEST(LegacyCoincidentVertices, ZeroEdgesJoinTheirEnds)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(4, 4);
    Set out{99};
    grid.collectCoincidentVertices(12, out);
    EXPECT_EQ(out, Set{12});

    cxtest::setLegacyInterval(grid, cxtest::legacyEdgeBetween(grid, 11, 12), 0.0);
    grid.collectCoincidentVertices(11, out);
    EXPECT_EQ(out, (Set{11, 12}));
    cxtest::setLegacyInterval(grid, cxtest::legacyEdgeBetween(grid, 12, 13), 5e-11);
    for (const uint32_t v : {11u, 12u, 13u}) {
        grid.collectCoincidentVertices(v, out);
        EXPECT_EQ(out, (Set{11, 12, 13})) << v;
    }
}

TEST(LegacyCoincidentVertices, AWalkFromATJunctionAddsOnlyVerticesItStandsOn)
{
    // The T-junction 3 on the big face's top side. Its walk into the face covers a whole
    // side, or lands inside the bottom edge when that side is 0 long: no vertex either way.
    const std::vector<cxtest::LegacyPoint> points = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                                     {2, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}};
    cx::Corvex mesh = cxtest::buildLegacyMesh(points, {{0, 1, 4, 3, 2}, {2, 3, 6, 5}, {3, 4, 7, 6}},
                                              {{false, false, true, false, false}, {}, {}});
    cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, 0, 1), 2.0);
    Set out;
    mesh.collectCoincidentVertices(3, out);
    EXPECT_EQ(out, Set{3});
    cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, 1, 4), 0.0);
    cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, 2, 0), 0.0);
    mesh.collectCoincidentVertices(4, out);
    EXPECT_EQ(out, (Set{1, 4}));
}

} // namespace
