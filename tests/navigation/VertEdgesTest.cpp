/*
 * Checks which edges a vertex's edge walker lists, in what order, and how its position advances,
 * wraps and restarts. The table-driven test builds each mesh into a fresh surface and compares the
 * expected far ends with a step-by-step walk, using the bulk listing to rule out duplicates. The
 * order test derives its expectation from the star of the same vertex, and the iteration test
 * shows that a restart swaps edges rather than rotating them.
 */
#include "navigation/VertEdges.h"

#include "fixtures/GridMesh.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "navigation/VertStar.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

using namespace cx4;
using cxtest::TestMesh;

namespace {

// Takes the walker by const reference and lists in its current order, so a listing made after
// restartAtCurrent shows the reordering.
std::vector<int32_t> edgesOf(const VertEdges& edges)
{
    std::vector<int32_t> out;
    edges.appendEdges(out);
    return out;
}

} // namespace

// Each case names the edges the vertex must have, by their far ends.
TEST(VertEdges, ListsEveryEdgeAtTheVertexOnce)
{
    struct Case {
        const char* name;
        // Builds the mesh; returns the vertex and fills the far ends of its edges.
        std::function<int32_t(TopologyManip&, std::set<int32_t>&)> build;
    };
    const Case cases[] = {
        {"regular interior",
         [](TopologyManip& m, std::set<int32_t>& ends) {
             const TestMesh g = cxtest::buildRegularGrid(m, 2, 2);
             ends = {g.gridVert(0, 1), g.gridVert(2, 1), g.gridVert(1, 0), g.gridVert(1, 2)};
             return g.gridVert(1, 1);
         }},
        {"T-junction",
         [](TopologyManip& m, std::set<int32_t>& ends) {
             // Vertex 4 lies inside the lower side of face 2, so it has edges to the left, right
             // and below but none going up into that face.
             const TestMesh g = cxtest::buildTJunctionGrid(m);
             ends = {g.vert(1), g.vert(3), g.vert(5)};
             return g.vert(4);
         }},
        {"boundary corner with faceless links",
         [](TopologyManip& m, std::set<int32_t>& ends) {
             const TestMesh g = cxtest::buildRegularGrid(m, 2, 2);
             ends = {g.gridVert(1, 0), g.gridVert(0, 1)};
             return g.gridVert(0, 0);
         }},
        // The grid without faceless links: each boundary edge's ring holds one link.
        {"boundary corner walked face by face",
         [](TopologyManip& m, std::set<int32_t>& ends) {
             const cxtest::GridMesh g = cxtest::buildGrid(m, 2, 2);
             const auto& s = dynamic_cast<const CorvexSurface&>(*m.geometry());
             // Keeps the OrientLink and drops only its direction: the vertex no longer has a
             // usable compass, but the walk still has a link to start from.
             m.setVertOrient(g.vert(0, 0), s.verts()[g.vert(0, 0)].OrientLink, INVALID_DIRECTION);
             ends = {g.vert(1, 0), g.vert(0, 1)};
             return g.vert(0, 0);
         }},
        {"valence 5",
         [](TopologyManip& m, std::set<int32_t>& ends) {
             const TestMesh g = cxtest::buildStar(m, 5);
             for (int32_t k = 1; k <= 5; ++k)
                 ends.insert(g.vert(k));
             return g.vert(0);
         }},
        {"poke point",
         [](TopologyManip& m, std::set<int32_t>& ends) {
             const TestMesh g = cxtest::buildRegularGrid(m, 2, 2);
             const int32_t v = g.gridVert(1, 1);
             // The orientation is cleared before the poke entry is set. The entry names the corner
             // link of each of the four faces at the centre, so the far ends must equal those of
             // the regular interior case.
             m.setVertOrient(v, -1, INVALID_DIRECTION);
             m.setPokePoint(v, {g.link(0, 2), g.link(1, 3), g.link(2, 1), g.link(3, 0)});
             ends = {g.gridVert(0, 1), g.gridVert(2, 1), g.gridVert(1, 0), g.gridVert(1, 2)};
             return v;
         }},
    };
    for (const Case& c : cases) {
        CorvexSurface surface;
        TopologyManip manip(surface);
        std::set<int32_t> ends;
        const int32_t vert = c.build(manip, ends);
        VertEdges edges(&surface, vert);
        const std::vector<int32_t> listed = edgesOf(edges);
        // The far ends are gathered in a set, where a repeated edge would disappear, so duplicates
        // have to be caught here on the raw list.
        EXPECT_EQ(std::set<int32_t>(listed.begin(), listed.end()).size(), listed.size()) << c.name;
        std::set<int32_t> farEnds;
        for (int32_t k = 0; k < edges.size(); ++k, ++edges) {
            EXPECT_TRUE(edges.getEdge().hasVert(vert)) << c.name;
            farEnds.insert(edges.getOtherVert().index());
        }
        EXPECT_EQ(farEnds, ends) << c.name;
    }
}

// Each edge sits where the lowest link of its ring comes up in the star's sequence of links
// considered: every star link, then the link before it round its face.
TEST(VertEdges, FollowsTheStarOrderAndStartsFromAStar)
{
    CorvexSurface surface;
    TopologyManip manip(surface);
    const TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    const VertStar star(&surface, grid.gridVert(1, 1));
    std::vector<int32_t> considered;
    // Star link i lands at place 2i and the link before it in its face at 2i + 1. That previous
    // link runs into the vertex, so its edge belongs to the vertex too.
    for (int32_t i = 0; i < star.size(); ++i) {
        considered.push_back(star.linkAt(i));
        considered.push_back(LinkHandle(star.linkAt(i), &surface).prev().index());
    }
    std::map<size_t, int32_t> edgeByPlace;
    for (const int32_t edge : {grid.edge(4, 1), grid.edge(4, 3), grid.edge(4, 5), grid.edge(4, 7)}) {
        const EdgeHandle e(edge, &surface);
        // An interior edge has two links, and both can turn up in the sequence; the lower index
        // alone decides the edge's place.
        const int32_t lowest = std::min(e.link(0).index(), e.link(1).index());
        const auto place = std::find(considered.begin(), considered.end(), lowest);
        ASSERT_NE(place, considered.end());
        edgeByPlace[static_cast<size_t>(place - considered.begin())] = edge;
    }
    // The map iterates by ascending place, which turns the places found into the expected edge
    // order.
    std::vector<int32_t> expected;
    for (const auto& [place, edge] : edgeByPlace)
        expected.push_back(edge);
    const VertEdges fromStar(star);
    EXPECT_EQ(edgesOf(fromStar), expected);
    EXPECT_EQ(fromStar.getVert(), VertHandle(grid.gridVert(1, 1), &surface));
    EXPECT_EQ(edgesOf(VertEdges(VertHandle(grid.gridVert(1, 1), &surface))), expected);
}

TEST(VertEdges, IterationWrapsAndRestartsAtTheCurrentEdge)
{
    CorvexSurface surface;
    TopologyManip manip(surface);
    const TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    VertEdges edges(&surface, grid.gridVert(1, 1));
    const std::vector<int32_t> order = edgesOf(edges);
    ASSERT_EQ(order.size(), 4u);
    ++edges;
    ++edges;
    EXPECT_EQ(edges.getEdgeIndex(), order[2]);
    // The walker stands at position 2, so edges 2 and 0 trade places and 1 and 3 stay: the order
    // becomes 2, 1, 0, 3, not the rotation 2, 3, 0, 1.
    edges.restartAtCurrent();
    EXPECT_EQ(edges.getPos(), 0);
    EXPECT_EQ(edgesOf(edges), (std::vector<int32_t>{order[2], order[1], order[0], order[3]}));
    // Three steps from position 0 reach the last of four edges; only the fourth step returns to 0
    // and sets the wrapped flag.
    for (int32_t k = 0; k < 3; ++k)
        ++edges;
    EXPECT_FALSE(edges.isWrapped());
    ++edges;
    EXPECT_TRUE(edges.isWrapped());
    EXPECT_EQ(edges.getPos(), 0);
    edges.restartAtCurrent();
    EXPECT_FALSE(edges.isWrapped());

    // Nothing at an unlinked vertex: the position has no edge to swap.
    VertEdges none(&surface, manip.createVert());
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(none.getEdgeIndex(), -1);
    // A step on an empty walker reports the wrap at once, so a loop that runs until isWrapped also
    // ends here.
    ++none;
    EXPECT_TRUE(none.isWrapped());
    none.restartAtCurrent();
    EXPECT_FALSE(none.isWrapped());
    EXPECT_EQ(none.getPos(), 0);
}
