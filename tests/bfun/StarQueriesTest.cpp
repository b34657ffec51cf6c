/*
 * Checks the star queries on one surface holding a valence-5 star patch and a regular grid, so
 * that each kind of answer has a counterpart. The queries work through an extension of the surface
 * that the first lookup creates, and its star cache keeps a queue of changed vertices. The last
 * test edits a grid vertex and shows that a query settles that queue before it answers.
 */
#include "bfun/StarQueries.h"

#include "StarCacheHarness.h"

#include "bfun/ExBFun.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace cx4;

// A valence-5 star with three rings of quads per sector beside a regular grid.
class StarQueries : public ::testing::Test {
protected:
    StarQueries()
    {
        cxtest::addVertexGrips(surface);
    }

    uint32_t u(int32_t i) const { return static_cast<uint32_t>(i); }

    CorvexSurface surface;
    // Declaration order matters here: the manipulator binds to the surface, and both meshes are
    // built through it before the constructor body adds the grips.
    TopologyManip manip{surface};
    cxtest::TestMesh star = cxtest::buildStarPatch(manip, 5, 3);
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 4, 4);
};

TEST_F(StarQueries, TheFirstLookupCreatesTheExtensionAndAnswersFresh)
{
    ASSERT_EQ(surface.findExtension(ExBFun::kTypeId), nullptr);
    EXPECT_TRUE(isStarFace(surface, u(star.face(0))));
    ASSERT_NE(surface.findExtension(ExBFun::kTypeId), nullptr);
    EXPECT_FALSE(isStarFace(surface, u(grid.face(0))));
    EXPECT_FALSE(isStarFace(surface, 0xFFFFFFFFu)) << "a link without a face";
}

TEST_F(StarQueries, GripsEdgesAndFacesNearTheStar)
{
    // Vertex indices are passed as grip indices, which holds only while the grips are numbered
    // like the vertices.
    EXPECT_TRUE(gripTouchesStarFace(surface, u(star.vert(1))));
    EXPECT_TRUE(gripTouchesStarFace(surface, u(star.vert(0))));
    EXPECT_FALSE(gripTouchesStarFace(surface, u(grid.gridVert(2, 2))));
    EXPECT_FALSE(gripTouchesStarFace(surface, 0xFFFFFFFFu));

    // An edge between two faces of the star's neighbourhood names the star once.
    const uint32_t spokeEdge = u(star.edge(0, 1));
    EXPECT_TRUE(edgeTouchesStarFace(surface, spokeEdge));
    std::set<uint32_t> stars = {777};
    gatherStarEntriesAlongEdge(surface, spokeEdge, stars);
    EXPECT_EQ(stars, (std::set<uint32_t>{u(star.vert(0)), 777})) << "added to, never cleared";
    EXPECT_FALSE(edgeTouchesStarFace(surface, u(grid.edge(0, 1))));

    // A border edge of the grid has one face.
    std::set<uint32_t> none;
    gatherStarEntriesAlongEdge(surface, u(grid.edge(0, 1)), none);
    EXPECT_TRUE(none.empty());

    std::set<uint32_t> faces;
    gatherStarEntriesOfVert(surface, u(star.vert(0)), faces);
    EXPECT_TRUE(faces.contains(u(star.face(0))));
    // A vertex yields faces, but a face yields star vertices; the repeated call must leave the
    // single entry unchanged.
    std::set<uint32_t> ofFace;
    gatherStarEntriesOfFace(surface, u(star.face(0)), ofFace);
    gatherStarEntriesOfFace(surface, u(star.face(0)), ofFace);
    EXPECT_EQ(ofFace, std::set<uint32_t>{u(star.vert(0))});

    std::vector<uint32_t> verts;
    getStarVerts(surface, verts);
    EXPECT_EQ(verts, std::vector<uint32_t>{u(star.vert(0))});
}

// An edit that takes a grid vertex's orientation away queues it in the star cache; the queries
// settle the queue themselves.
TEST_F(StarQueries, AVertexJustQueuedIsFoundWithoutACacheUpdate)
{
    ExBFun& ext = requireBFunExtension(surface);
    // Drains the queue first, so that whatever is pending later comes from the edit below.
    ext.starCache().update();
    const int32_t v = grid.gridVert(2, 2);
    ASSERT_FALSE(gripTouchesStarFace(surface, u(grid.gridVert(3, 3))));
    {
        TopologyManip edit(surface);
        // Copied before the change, so the orientation link can be written back while only the
        // direction becomes invalid.
        const VertData data = surface.verts()[u(v)];
        edit.setVertOrient(v, data.OrientLink, INVALID_DIRECTION);
        logVertChange(surface, edit, v);
        edit.commitStep();
    }
    ExBFun& after = requireBFunExtension(surface);
    // Both preconditions matter: with the vertex still queued and unknown to the cache, the hit at
    // its diagonal neighbour (3, 3) can only come from the query settling the queue.
    ASSERT_FALSE(after.starCache().pendingVerts().empty());
    ASSERT_FALSE(after.starCache().hasStarFaces(u(v)));
    EXPECT_TRUE(gripTouchesStarFace(surface, u(grid.gridVert(3, 3))));
    EXPECT_TRUE(requireBFunExtension(surface).starCache().pendingVerts().empty());
}

} // namespace
