/*
 * Checks which vertices collectStarVerts puts into the caller's set, with and without its last
 * argument. Each test builds several meshes on one surface, so comparing whole sets also shows
 * that the other meshes' vertices stay out.
 */
#include "navigation/MeshCollectors.h"

#include "fixtures/TestMeshes.h"
#include "navigation/ToIntSet.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(CollectStarVerts, VerticesWhoseCompassIsNotFour)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    cxtest::buildRegularGrid(manip, 2, 2);
    cxtest::buildTJunctionGrid(manip);
    // Vertex 0 is the one each star contributes, having three slots here and five in the next.
    const cxtest::TestMesh three = cxtest::buildStar(manip, 3);
    const cxtest::TestMesh five = cxtest::buildStar(manip, 5);

    std::set<int32_t> stars;
    cx4::collectStarVerts(surface, stars, false);
    // Grid and T-junction vertices have four slots, boundary ones included; so do the stars'
    // outer vertices.
    EXPECT_EQ(stars, (std::set<int32_t>{three.vert(0), five.vert(0)}));
}

TEST(CollectStarVerts, WithNGonVertsAlsoEveryVertexOfFacesWithoutFourCorners)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    cxtest::buildLShape(manip); // four corners, one of them reflex
    const cxtest::TestMesh pentagon = cxtest::buildPentagon(manip);

    std::set<int32_t> stars;
    cx4::collectStarVerts(surface, stars, false);
    EXPECT_TRUE(stars.empty());

    // The pentagon's vertices have four slots, as the empty set above shows, so they get in only
    // through their face's corner count.
    const std::set<int32_t> withNGons =
        cx4::toIntSet([&](std::set<int32_t>& out) { cx4::collectStarVerts(surface, out, true); });
    EXPECT_EQ(withNGons, std::set<int32_t>(pentagon.verts.begin(), pentagon.verts.end()));
}

} // namespace
