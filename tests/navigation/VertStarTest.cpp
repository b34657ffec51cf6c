/*
 * Checks the list of links round a vertex and the fans gathered from such links. The VertStar
 * tests cover the ways a vertex finds its links: by compass, by walking its edges when it has no
 * direction, or from a poke entry. They also cover iteration, reordering, the collectors and bad
 * input. The LinkFans tests use star listings as the reference for fans on regular meshes, then
 * turn to a pinched vertex and an edge shared by three faces.
 */
#include "navigation/VertStar.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "navigation/LinkFans.h"
#include "navigation/ToIntSet.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceServices.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using cx4::VertStar;

// Lists in the star's current order, so the result changes after rotateToFace.
std::vector<int32_t> linksOf(const VertStar& star)
{
    std::vector<int32_t> links;
    star.appendLinks(links);
    return links;
}

// Drops the order, for comparisons where two walks need only agree on which links they find.
std::set<int32_t> asSet(const std::vector<int32_t>& v) { return {v.begin(), v.end()}; }

// Two quads that meet only at vertex 0 (a bow-tie), which has no regular orientation.
cxtest::TestMesh buildBowTie(cx4::TopologyManip& manip)
{
    cxtest::MeshLayout layout;
    layout.vertCount = 7;
    layout.positions = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 0}, {-1, -1}, {0, -1}};
    // The faces share vertex 0 but no edge: one fills the upper right quadrant, the other the
    // lower left.
    layout.faces = {{{0, 1, 2, 3}}, {{0, 4, 5, 6}}};
    layout.unorientedVerts = {0};
    return cxtest::buildMesh(manip, layout);
}

TEST(VertStar, RegularAndTJunctionVerticesListTheCompass)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    // Both meshes go into the same surface, so the second one's elements are looked up through its
    // own TestMesh rather than by plain numbers.
    const cxtest::TestMesh tjunction = cxtest::buildTJunctionGrid(manip);

    VertStar star(&surface, grid.gridVert(1, 1));
    EXPECT_EQ(star.size(), 4);
    EXPECT_EQ(star.getValence(), 4);
    // The links run counterclockwise, starting with the face at the upper right of the centre.
    EXPECT_EQ(linksOf(star), (std::vector<int32_t>{grid.link(grid.gridFace(1, 1), 0),
                                                   grid.link(grid.gridFace(0, 1), 1),
                                                   grid.link(grid.gridFace(0, 0), 2),
                                                   grid.link(grid.gridFace(1, 0), 3)}));

    VertStar t(&surface, tjunction.vert(4));
    // Three links are listed but the valence is 4, because the link of face 2 carries an offset of
    // 1 for the edge absent at the T.
    EXPECT_EQ(t.size(), 3);
    EXPECT_EQ(t.getValence(), 4);
    EXPECT_EQ(t.getLinkIndex(), tjunction.link(2, 1));
    EXPECT_EQ(t.getValenceOffset(), 1);

    VertStar corner(&surface, grid.gridVert(0, 0));
    EXPECT_EQ(corner.size(), 2);
    EXPECT_EQ(corner.getValence(), 4);
}

TEST(VertStar, VertexWithoutOrientationIsWalkedOverItsEdges)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    const int32_t centre = grid.gridVert(1, 1);
    // Taken before the direction is cleared, since the compass order can't be read from this
    // vertex afterwards.
    const std::vector<int32_t> compassOrder = linksOf(VertStar(&surface, centre));
    manip.setVertOrient(centre, compassOrder[1], cx4::INVALID_DIRECTION);

    VertStar star(&surface, centre);
    // Compared as sets: the edge walk has to find the same links but may list them in another
    // order.
    EXPECT_EQ(asSet(linksOf(star)), asSet(compassOrder));
    EXPECT_EQ(star.getValence(), 4);
    EXPECT_EQ(linksOf(star).front(), compassOrder[1]); // the OrientLink's edge comes first

    // The surface model lists star vertices through the installed walk.
    std::vector<int32_t> listed;
    cx4::collectVertStarLinks(surface, centre, listed);
    EXPECT_EQ(listed, linksOf(star));
}

TEST(VertStar, PokePointListsItsLinksInAscendingOrder)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 1, 1);
    const int32_t poke = manip.createVert();
    const int32_t l0 = grid.link(0, 0), l2 = grid.link(0, 2), l3 = grid.link(0, 3);
    // The entry holds three links; this offset of 1 brings the valence to 3 + 1 = 4.
    manip.setValenceOffset(l2, 1);
    // Passed out of order on purpose, to show that the star lists the links ascending whatever
    // order the entry was given in.
    manip.setPokePoint(poke, {l3, l0, l2});

    VertStar star(&surface, poke);
    EXPECT_EQ(linksOf(star), (std::vector<int32_t>{l0, l2, l3}));
    EXPECT_EQ(star.getValence(), 4);

    // Without an entry a poke point has no links.
    VertStar bare(&surface, manip.createVert());
    EXPECT_EQ(bare.size(), 0);
    EXPECT_EQ(bare.getValence(), 0);
    EXPECT_EQ(bare.getLinkIndex(), -1);
    // With no links, a single step already marks the star done, so loops that run until isDone
    // end.
    ++bare;
    EXPECT_TRUE(bare.isDone());
}

TEST(VertStar, IterationAndReorderingSwapWithTheFirstLink)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    VertStar star(&surface, grid.gridVert(1, 1));
    const std::vector<int32_t> before = linksOf(star);

    for (int k = 0; k < 3; ++k)
        ++star;
    EXPECT_FALSE(star.isDone());
    EXPECT_EQ(star.getPos(), 3);
    ++star;
    EXPECT_TRUE(star.isDone());
    EXPECT_EQ(star.getPos(), 0);

    // No link of the star lies in this face, so neither the order nor the done flag left by the
    // previous loop may change.
    star.rotateToFace(grid.gridFace(1, 1) + 100);
    EXPECT_EQ(linksOf(star), before);
    EXPECT_TRUE(star.isDone()); // untouched

    star.rotateToFace(grid.gridFace(0, 0)); // the face of the third link
    // The third link trades places with the first and the others stay put; the position returns to
    // 0 and the done flag is cleared.
    EXPECT_EQ(linksOf(star), (std::vector<int32_t>{before[2], before[1], before[0], before[3]}));
    EXPECT_EQ(star.getPos(), 0);
    EXPECT_FALSE(star.isDone());
    EXPECT_EQ(star.getFaceIndex(), grid.gridFace(0, 0));
}

TEST(VertStar, CollectorsOfABoundaryVertex)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    const VertStar star(&surface, grid.gridVert(1, 0));
    auto vertNumber = [&](int32_t i, int32_t j) { return grid.gridVertNumber(i, j); };

    std::set<int32_t> faces;
    star.collectFaces(faces);
    // The faceless link of the boundary vertex contributes -1 to the set, beside the two real
    // faces.
    EXPECT_EQ(faces, (std::set<int32_t>{-1, grid.gridFace(0, 0), grid.gridFace(1, 0)}));
    EXPECT_TRUE(star.containsFace(-1));
    EXPECT_FALSE(star.containsFace(grid.gridFace(0, 1)));

    std::set<int32_t> edges;
    star.collectEdges(edges);
    EXPECT_EQ(edges, (std::set<int32_t>{grid.edge(vertNumber(0, 0), vertNumber(1, 0)),
                                        grid.edge(vertNumber(1, 0), vertNumber(2, 0)),
                                        grid.edge(vertNumber(1, 0), vertNumber(1, 1))}));
    const std::set<int32_t> links =
        cx4::toIntSet([&](std::set<int32_t>& out) { star.collectLinks(out); });
    EXPECT_EQ(links, asSet(linksOf(star)));
    EXPECT_EQ(cx4::toIntSet([&](std::set<int32_t>& out) { star.collectFaces(out); }), faces);
    EXPECT_TRUE(links.count(grid.boundaryLink(vertNumber(1, 0))));
}

TEST(VertStar, BadVertexGivesAnEmptyStarAfterAReport)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 1, 1);
    // Link 77 lies far beyond the links of a one-quad mesh, so the vertex points at nothing the
    // walk can start from.
    manip.setVertOrient(grid.vert(0), 77, cx4::INVALID_DIRECTION);
    // Created after the set-up, so the count covers just the two stars below, one report for each.
    cxtest::DebugCapture capture;
    EXPECT_EQ(VertStar(&surface, grid.vert(0)).size(), 0);
    EXPECT_EQ(VertStar(&surface, 55).size(), 0);
    EXPECT_EQ(capture.count(), 2u);
}

TEST(LinkFans, BowTieVertexHasTwoFans)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh mesh = buildBowTie(manip);
    const int32_t pinch = mesh.vert(0);
    // Each fan is one face link and one faceless link leaving the pinch vertex.
    const std::set<int32_t> fanA{mesh.link(0, 0), mesh.boundaryLinks.at(0).at(0)};
    const std::set<int32_t> fanB{mesh.link(1, 0), mesh.boundaryLinks.at(0).at(1)};

    const VertStar star(&surface, pinch);
    std::set<int32_t> all = fanA;
    all.insert(fanB.begin(), fanB.end());
    EXPECT_EQ(asSet(linksOf(star)), all);

    std::set<int32_t> out;
    bool manifold = false;
    cx4::collectLinkFan(surface, mesh.link(0, 0), out, &manifold);
    EXPECT_EQ(out, fanA);
    EXPECT_TRUE(manifold); // a half-disc with two boundary edges

    // From the faceless link the walk finds its fan through the edges round the vertex.
    out.clear();
    cx4::collectLinkFan(surface, mesh.boundaryLinks.at(0).at(1), out);
    EXPECT_EQ(out, fanB);

    bool multiFan = false;
    // The stray 999 must be gone afterwards: collectLinkFans replaces the contents of the set
    // rather than adding to them.
    out = {999};
    cx4::collectLinkFans(surface, pinch, all, out, &manifold, &multiFan);
    EXPECT_EQ(out, all);
    EXPECT_TRUE(multiFan);
    // Two fans do not make the vertex non-manifold by this flag; multiFan alone tells that the
    // links fall apart into separate fans.
    EXPECT_TRUE(manifold);

    // Given only the first fan's links, the result stays within that fan, although the vertex has
    // another.
    cx4::collectLinkFans(surface, pinch, fanA, out, &manifold, &multiFan);
    EXPECT_EQ(out, fanA);
    EXPECT_FALSE(multiFan);
}

TEST(LinkFans, ManifoldTests)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    bool manifold = false;
    std::set<int32_t> out;
    // An interior vertex, one on the side and a corner: for each, the fan from the OrientLink must
    // cover the whole star.
    for (const auto& [i, j] : {std::pair{1, 1}, std::pair{1, 0}, std::pair{0, 0}}) {
        out.clear();
        const int32_t vert = grid.gridVert(i, j);
        cx4::collectLinkFan(surface, surface.verts()[vert].OrientLink, out, &manifold);
        EXPECT_TRUE(manifold) << i << ", " << j;
        EXPECT_EQ(out, asSet(linksOf(VertStar(&surface, vert))));
    }

    // Three quads along the edge 0-1.
    cxtest::MeshLayout layout;
    layout.vertCount = 8;
    // Faces 0 and 2 run along the shared edge from 0 to 1, face 1 from 1 to 0. The links leaving
    // vertex 0 are therefore corner 0 of faces 0 and 2 but corner 1 of face 1.
    layout.faces = {{{0, 1, 2, 3}}, {{1, 0, 4, 5}}, {{0, 1, 6, 7}}};
    layout.unorientedVerts = {0, 1};
    const cxtest::TestMesh fin = cxtest::buildMesh(manip, layout);
    out.clear();
    cx4::collectLinkFan(surface, fin.link(0, 0), out, &manifold);
    EXPECT_FALSE(manifold);
    EXPECT_TRUE(out.count(fin.link(2, 0)));
    EXPECT_TRUE(out.count(fin.link(1, 1)));

    // Links that are dead or leave another vertex are passed over.
    bool multiFan = true;
    // manifold is false from the check above and multiFan starts true, so the results below show
    // that both are written even when no link is usable.
    cx4::collectLinkFans(surface, grid.gridVert(1, 1), {-1, 12345, fin.link(0, 0)}, out,
                         &manifold, &multiFan);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(manifold);
    EXPECT_FALSE(multiFan);
}

} // namespace
