/*
 * Tests two parts of ExactInsertion on small hand-built meshes: joining facing T-junctions across
 * a face, and preparing a set of faces for refinement. Each test builds its mesh on a
 * CorvexSurface, constructs an engine on that same surface and checks the result through face
 * counts, index sets or a text dump of the model. The connection tests also pass a TopologyManip,
 * which carries out the edits and can replay them backwards. Refused requests must leave the dump
 * unchanged, so it is taken before the engine runs.
 */
#include "refine/ExactInsertion.h"

#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "grips/FnGrip.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cx4::CorvexSurface;
using cx4::ExactInsertion;
using cx4::TopologyManip;

// Writes the surface out as one string, so that comparing two dumps shows any difference writeText
// records, not just a changed face count.
std::string modelText(const CorvexSurface& surface)
{
    std::ostringstream os;
    surface.writeText(os, "\n");
    return os.str();
}

int32_t liveFaces(const CorvexSurface& s)
{
    int32_t n = 0;
    for (auto it = s.faces().begin(); !it.atEnd(); ++it)
        ++n;
    return n;
}

// One 2 x 1 face with a T-junction on its bottom side at x = 1 (vertex 1) and one on its top
// side at x = topX (vertex 4): vertices 0 (0,0), 1 (1,0), 2 (2,0), 3 (2,1), 4 (topX,1),
// 5 (0,1).
struct TwoJunctions {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    // The surface is filled in place, and engines and manips are then built on it, so the scene
    // has to outlive them.
    explicit TwoJunctions(double topX)
    {
        cxtest::MeshLayout layout;
        layout.vertCount = 6;
        layout.positions = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {topX, 1}, {0, 1}};
        layout.faces = {cxtest::MeshFace({0, 1, 2, 3, 4, 5}, {0, 1, 0, 0, 1, 0})};
        // The two top intervals follow the position of vertex 4 and add up to 2, the length of the
        // side: topX = 1.5 gives 0.5 and 1.5.
        layout.intervals = {{{3, 4}, 2.0 - topX}, {{4, 5}, topX}};
        mesh = cxtest::buildWithVertexGrips(surface, [&](TopologyManip& build) { return cxtest::buildMesh(build, layout); });
    }
};

TEST(ConnectAcrossFace, JoinsTwoTJunctionsOnOneIsoLine)
{
    // Exactly above each other, and within the tolerance of it.
    for (const double topX : {1.0, 1.0 + 0.5e-5}) {
        SCOPED_TRACE(topX);
        TwoJunctions scene(topX);
        CorvexSurface& s = scene.surface;
        const cxtest::TestMesh& m = scene.mesh;
        TopologyManip manip(s);
        ExactInsertion engine(&s);
        const std::string before = modelText(s);
        const cx4::EdgeHandle edge = engine.connectAcrossFace(manip, m.vert(1), m.vert(4), m.face(0));
        // A refusal is reported as index -1, so this has to stop the test before the index is used
        // to look up the edge.
        ASSERT_NE(edge.index(), -1);
        EXPECT_EQ(liveFaces(s), 2);
        EXPECT_EQ(s.edges()[edge.index()].KnotInterval, 1.0);
        // Playing the step backwards has to remove the new edge and merge the two faces again,
        // which the dump taken before the call confirms.
        manip.replay(false);
        EXPECT_EQ(modelText(s), before);
    }
}

TEST(ConnectAcrossFace, RefusesWhatDoesNotLineUp)
{
    {
        SCOPED_TRACE("x and y both differ");
        // Vertex 1 is at (1,0) and vertex 4 at (1.5,1), so they share neither coordinate and no
        // iso line joins them.
        TwoJunctions scene(1.5);
        const std::string before = modelText(scene.surface);
        TopologyManip manip(scene.surface);
        ExactInsertion engine(&scene.surface);
        EXPECT_EQ(engine.connectAcrossFace(manip, scene.mesh.vert(1), scene.mesh.vert(4), scene.mesh.face(0)).index(),
                  -1);
        EXPECT_EQ(modelText(scene.surface), before);
    }
    {
        SCOPED_TRACE("a corner of the face");
        TwoJunctions scene(1.0);
        const std::string before = modelText(scene.surface);
        TopologyManip manip(scene.surface);
        ExactInsertion engine(&scene.surface);
        EXPECT_EQ(engine.connectAcrossFace(manip, scene.mesh.vert(0), scene.mesh.vert(4), scene.mesh.face(0)).index(),
                  -1);
        // The vertices are the pair that does line up when topX is 1, which leaves the face index
        // -1 as the reason to refuse.
        EXPECT_EQ(engine.connectAcrossFace(manip, scene.mesh.vert(1), scene.mesh.vert(4), -1).index(), -1);
        EXPECT_EQ(modelText(scene.surface), before);
    }
}

TEST(RunFaceConnections, SkipsRecordsOffTheFaceAndFacesWithoutFourSides)
{
    {
        CorvexSurface s;
        const cxtest::TestMesh pentagon = cxtest::buildWithVertexGrips(s, cxtest::buildPentagon);
        const std::string before = modelText(s);
        TopologyManip manip(s);
        ExactInsertion engine(&s);
        engine.runFaceConnections(manip, {{pentagon.vert(0), pentagon.vert(2), pentagon.face(0)}});
        EXPECT_EQ(modelText(s), before) << "a five-sided face";
    }
    TwoJunctions scene(1.0);
    CorvexSurface& s = scene.surface;
    const cxtest::TestMesh& m = scene.mesh;
    TopologyManip manip(s);
    ExactInsertion engine(&s);
    const std::string before = modelText(s);
    // Each record has one bad entry, vertex 99 or face 42, and is otherwise the valid connection.
    engine.runFaceConnections(manip, {{99, m.vert(4), m.face(0)}, {m.vert(1), m.vert(4), 42}});
    EXPECT_EQ(modelText(s), before) << "a vertex or a face that is not there";

    // The first record splits the face in two; the second still names the old face, so a count of
    // 3 would mean it had cut again.
    engine.mFaceConnections = {{m.vert(1), m.vert(4), m.face(0)}, {m.vert(1), m.vert(4), m.face(0)}};
    engine.runFaceConnections(manip, engine.mFaceConnections);
    EXPECT_EQ(liveFaces(s), 2) << "the second record finds the vertices no longer facing";
}

// ---------------------------------------------------------------- region preparation

class PrepareRegion : public ::testing::Test {
protected:
    void build(int32_t columns, int32_t rows)
    {
        grid = cxtest::buildWithVertexGrips(
            surface, [&](TopologyManip& m) { return cxtest::buildRegularGrid(m, columns, rows); });
    }
    // Takes grid coordinates and looks the edge up by the numbers of its two end vertices.
    int32_t edge(int32_t i0, int32_t j0, int32_t i1, int32_t j1) const
    {
        return grid.edge(grid.gridVertNumber(i0, j0), grid.gridVertNumber(i1, j1));
    }
    CorvexSurface surface;
    cxtest::TestMesh grid;
};

TEST_F(PrepareRegion, InteriorEdgesAndGripsOfVerticesInsideTheSet)
{
    build(3, 3);
    ExactInsertion engine(&surface);
    // Leftover entries are planted in both sets; the exact comparisons below fail unless
    // prepareRegion discards them.
    engine.mSplitEdges = {12345};
    engine.mCompositeGrips = {12345};
    // The set is the upper two faces of the right-hand column. Vertex (3,2) touches just these two
    // and corner (3,3) just the upper one, while (3,1) and (2,3) also touch faces outside, so
    // their grips stay out.
    engine.prepareRegion({grid.gridFace(2, 1), grid.gridFace(2, 2)});
    // The edge between the two set faces and their edges on the surface boundary; not those
    // with an outside quad beside them.
    EXPECT_EQ(engine.mSplitEdges, (std::set<int32_t>{edge(2, 2, 3, 2), edge(3, 1, 3, 2), edge(3, 2, 3, 3),
                                                     edge(3, 3, 2, 3)}));
    // Grips of vertices whose faces all lie in the set, boundary vertices included.
    EXPECT_EQ(engine.mCompositeGrips, (std::set<int32_t>{grid.gridVert(3, 2), grid.gridVert(3, 3)}));
    EXPECT_TRUE(engine.mCombCache.isFrozen());
    // This edge has a set face on one side and an outside quad on the other: it is no split edge,
    // yet its combs are stored.
    EXPECT_TRUE(engine.mCombCache.hasEdgeCombs(static_cast<uint32_t>(edge(2, 1, 2, 2))))
        << "edges on the set's border are cached too";
    // An edge in the far corner, touching neither set face, must not be cached.
    EXPECT_FALSE(engine.mCombCache.hasEdgeCombs(static_cast<uint32_t>(edge(0, 0, 1, 0))));
    EXPECT_GT(engine.mCombCache.storedCombCount(), 0u);
}

TEST_F(PrepareRegion, AnEdgeBesideAFaceWithoutFourSidesIsASplitEdge)
{
    cxtest::MeshLayout layout;
    layout.vertCount = 7;
    layout.positions = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {1.5, 1.5}};
    layout.faces = {cxtest::MeshFace({0, 1, 4, 3}), cxtest::MeshFace({1, 2, 5, 6, 4})};
    grid = cxtest::buildWithVertexGrips(surface, [&](TopologyManip& m) { return cxtest::buildMesh(m, layout); });
    ExactInsertion engine(&surface);
    // Only the quad is in the set; the pentagon shares its edge from vertex 1 to vertex 4.
    engine.prepareRegion({grid.face(0)});
    // The shared edge counts as interior because of the pentagon beside it.
    EXPECT_EQ(engine.mSplitEdges, (std::set<int32_t>{grid.edge(0, 1), grid.edge(1, 4), grid.edge(4, 3),
                                                     grid.edge(3, 0)}));
    // Vertices 1 and 4 also belong to the pentagon, which is outside the set, so their grips are
    // left out even though the edge between them is a split edge.
    EXPECT_EQ(engine.mCompositeGrips, (std::set<int32_t>{grid.vert(0), grid.vert(3)}));
}

} // namespace
