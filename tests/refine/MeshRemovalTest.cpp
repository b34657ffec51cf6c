/*
 * Exercises the calls that remove faces, edges and vertices from a surface, checking the topology
 * left behind, the records logged and exact undo. A Scene builds a small mesh with border end
 * conditions and grips, the test runs a removal through its own TopologyManip, and live counts,
 * IFace walks and log records are compared with numbers worked out by hand. Many tests take the
 * surface's text beforehand and expect the same text after replay(false), so the order is
 * snapshot, manip, removal, replay. A seeded test at the end mixes the three kinds of removal on
 * larger meshes.
 */
#include "refine/MeshRemoval.h"

#include "fixtures/SurfaceSummary.h"
#include "fixtures/EndConditions.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "refine/TopologyEditor.h"
#include "repair/SurfaceCheck.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace {

using cx4::CorvexSurface;
using cx4::TopologyManip;

// Gives an empty string when the check passes and the checker's own text otherwise, so comparing
// the result with "" prints the reason in the failure message.
std::string problems(const CorvexSurface& surface)
{
    std::ostringstream out;
    return cx4::checkSurface(surface, out) ? std::string() : out.str();
}

// Scans the whole log for the type, whatever the record's position or contents; use findRecord
// when the record's values are needed as well.
bool hasRecord(const TopologyManip& manip, int32_t type)
{
    const cx4::ChangeLog& log = manip.changeLog();
    for (int32_t i = 0; i < log.recordCount(); ++i)
        if (log.recordType(i) == type)
            return true;
    return false;
}

// Returns the index of the first record of the type, or -1. The index is what intAt, intCount and
// doubleAt take, so callers assert that it is not -1 before reading through it.
int32_t findRecord(const TopologyManip& manip, int32_t type)
{
    const cx4::ChangeLog& log = manip.changeLog();
    for (int32_t i = 0; i < log.recordCount(); ++i)
        if (log.recordType(i) == type)
            return i;
    return -1;
}

// A surface ready for removals, with the mesh numbering needed to name its parts. The setup runs
// under manips of its own that are gone when the constructor returns, so a manip made by a test
// logs that test's edits alone and its undo stops at the finished scene.
struct Scene {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    // The order matters: the border must exist before it can take end conditions, and the vertices
    // before they can take grips. The build function returns the TestMesh that maps layout numbers
    // to surface indices.
    explicit Scene(const std::function<cxtest::TestMesh(TopologyManip&)>& build)
    {
        {
            TopologyManip manip(surface);
            mesh = build(manip);
        }
        {
            TopologyManip manip(surface);
            cxtest::addBoundaryEndConditions(manip);
        }
        cxtest::addVertexGrips(surface);
        // Weight 1: the validity check wants real points.
        auto* grips = static_cast<cx4::ExGrip*>(surface.findExtension(0));
        // Indexes the grips by vertex index, which relies on each vertex's grip carrying the
        // vertex's own number. That holds here because the grips have only just been added, one
        // fixture call earlier.
        for (auto it = surface.verts().begin(); !it.atEnd(); ++it)
            grips->grips()[it.index()].w = 1.0;
    }
};

// ---------------------------------------------------------------- face removal

TEST(RemoveFace, TheOnlyFaceTakesEverythingWithItAndUndoBringsItBack)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildRegularGrid(m, 1, 1); });
    CorvexSurface& s = scene.surface;
    // The text stands for the whole state: comparing it after an undo also catches differences
    // that the live counts would not show.
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    EXPECT_TRUE(cx4::removeFace(s, manip, scene.mesh.face(0)));
    EXPECT_EQ(cxtest::liveCount(s.faces()), 0);
    EXPECT_EQ(cxtest::liveCount(s.edges()), 0);
    EXPECT_EQ(cxtest::liveCount(s.links()), 0);
    EXPECT_EQ(cxtest::liveCount(s.verts()), 0);
    EXPECT_EQ(cx4::FnGrip(s).isGripAlive(0), false) << "the vertices' grips go with them";
    const int32_t head = findRecord(manip, cx4::kFaceRemoved);
    ASSERT_NE(head, -1);
    EXPECT_EQ(manip.changeLog().intAt(head, 0), scene.mesh.face(0));
    // The record holds 13 integers for a square: the face's number, then a link, an edge and a
    // vertex for each of its four corners.
    EXPECT_EQ(manip.changeLog().intCount(head), 1 + 3 * 4) << "the face, then link, edge, vertex";

    // The refused second call comes before the undo on purpose: replay(false) must still lead
    // straight back to the text taken at the start.
    EXPECT_FALSE(cx4::removeFace(s, manip, scene.mesh.face(0))) << "no longer live";
    manip.replay(false);
    EXPECT_EQ(cxtest::surfaceText(s), before);
    manip.replay(true);
    EXPECT_EQ(cxtest::liveCount(s.faces()), 0);
}

// Removing the middle of nine faces turns its four sides into border edges. Each must stay live,
// now with a single face, and gain end condition 0, as the outer border has.
TEST(RemoveFace, AnInteriorFaceLeavesAHoleWithEndConditions)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildRegularGrid(m, 3, 3); });
    CorvexSurface& s = scene.surface;
    const cxtest::TestMesh& g = scene.mesh;
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    ASSERT_TRUE(cx4::removeFace(s, manip, g.gridFace(1, 1)));
    EXPECT_EQ(cxtest::liveCount(s.faces()), 8);
    EXPECT_EQ(cxtest::liveCount(s.verts()), 16) << "every vertex keeps other faces";
    // Walks the four sides of cell (1, 1) by layout numbers, because mesh.edge looks edges up by
    // those and not by the surface's vertex indices.
    for (const auto& [a, b] : {std::pair{g.gridVertNumber(1, 1), g.gridVertNumber(2, 1)},
                               std::pair{g.gridVertNumber(2, 1), g.gridVertNumber(2, 2)},
                               std::pair{g.gridVertNumber(2, 2), g.gridVertNumber(1, 2)},
                               std::pair{g.gridVertNumber(1, 2), g.gridVertNumber(1, 1)}}) {
        const int32_t edge = g.edge(a, b);
        ASSERT_TRUE(s.edges().isLive(edge));
        ASSERT_TRUE(s.hasEndCondition(edge));
        EXPECT_EQ(s.endCondition(edge), 0.0);
    }
    EXPECT_EQ(problems(s), "");
    manip.replay(false);
    EXPECT_EQ(cxtest::surfaceText(s), before);
}

// With face (1, 1) gone the middle vertex still has one unbroken fan of three faces. Removing (0,
// 0) as well leaves (1, 0) and (0, 1), which touch only at that vertex, and that is what makes it
// a poke point.
TEST(RemoveFace, AVertexLeftBetweenTwoFansBecomesAPokePoint)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildRegularGrid(m, 2, 2); });
    CorvexSurface& s = scene.surface;
    const cxtest::TestMesh& g = scene.mesh;
    const int32_t middle = g.gridVert(1, 1);
    {
        // The first removal gets its own manip, so the undo at the end takes back the second one
        // only and has to land on the three-face state.
        TopologyManip first(s);
        ASSERT_TRUE(cx4::removeFace(s, first, g.gridFace(1, 1)));
    }
    EXPECT_FALSE(s.hasPokePoint(middle));
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    ASSERT_TRUE(cx4::removeFace(s, manip, g.gridFace(0, 0)));
    EXPECT_TRUE(s.hasPokePoint(middle));
    EXPECT_EQ(s.verts()[middle].OrientLink, -1);
    EXPECT_EQ(s.verts()[middle].OrientDirection, 6);
    std::set<int32_t> links;
    s.addPokePointLinks(middle, links);
    EXPECT_EQ(links.size(), 4u) << "two faces, each with its boundary link";
    manip.replay(false);
    EXPECT_EQ(cxtest::surfaceText(s), before);
}

// The middle vertex survives, since three of its four faces remain, yet it must drop its compound
// grip because it was a corner of the removed face. The grip from getVertGrip has to stay alive.
TEST(RemoveFace, EveryVertexOfTheFaceLosesItsCompoundGrip)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildRegularGrid(m, 2, 2); });
    CorvexSurface& s = scene.surface;
    const int32_t middle = scene.mesh.gridVert(1, 1);
    cx4::FnGrip grips(s);
    {
        TopologyManip reshape(s);
        grips.reshapeSpoke(reshape, cx4::VertHandle(middle, &s), 0, 1);
    }
    ASSERT_TRUE(grips.hasCompoundGrip(middle));
    TopologyManip manip(s);
    ASSERT_TRUE(cx4::removeFace(s, manip, scene.mesh.gridFace(0, 0)));
    EXPECT_TRUE(s.verts().isLive(middle));
    EXPECT_FALSE(grips.hasCompoundGrip(middle));
    EXPECT_TRUE(grips.isGripAlive(grips.getVertGrip(middle))) << "the primary grip stays";
}

// ---------------------------------------------------------------- edge removal

// Two unit squares side by side; the right one first when rightFirst.
cxtest::TestMesh twoSquares(TopologyManip& manip, bool rightFirst)
{
    // Vertices 0, 1, 2 run along the bottom and 3, 4, 5 along the top, so the squares share edge
    // 1-4. The list order decides which square gets the lower face number, and with it which one
    // survives a merge.
    cxtest::MeshLayout layout;
    layout.vertCount = 6;
    layout.positions = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
    const cxtest::MeshFace left({0, 1, 4, 3});
    const cxtest::MeshFace right({1, 2, 5, 4});
    layout.faces = rightFirst ? std::vector<cxtest::MeshFace>{right, left}
                              : std::vector<cxtest::MeshFace>{left, right};
    return cxtest::buildMesh(manip, layout);
}

// Both list orders are tried because the surviving face is the one with the lower number, while
// the origin comes from the left square in either case. Only when the right square survives does
// the face need a new placement.
TEST(RemoveEdge, MergesTwoAlignedSquaresIntoOneFaceOfSixLinks)
{
    for (const bool rightFirst : {false, true}) {
        SCOPED_TRACE(rightFirst ? "right square first" : "left square first");
        Scene scene([&](TopologyManip& m) { return twoSquares(m, rightFirst); });
        CorvexSurface& s = scene.surface;
        const cxtest::TestMesh& m = scene.mesh;
        const int32_t left = m.face(rightFirst ? 1 : 0);
        const int32_t kept = std::min(m.face(0), m.face(1));
        const std::string before = cxtest::surfaceText(s);
        // Read before the removal, because with the right square first the left face is the one
        // that disappears. Its origin link lives on in the merged face.
        const int32_t leftOrigin = s.faces()[left].OriginLink;

        TopologyManip manip(s);
        ASSERT_TRUE(cx4::removeEdge(s, manip, m.edge(1, 4)));
        EXPECT_EQ(cxtest::liveCount(s.faces()), 1);
        EXPECT_FALSE(s.edges().isLive(m.edge(1, 4)));
        cx4::IFace walk(&s, kept);
        // Four links from each square, less the two along the shared edge, make 6. Vertices 1 and
        // 4 no longer turn a corner, so the sides number 4 and not 6.
        EXPECT_EQ(walk.getLinkCount(), 6);
        EXPECT_EQ(walk.getSideCount(), 4);
        ASSERT_TRUE(walk.seekVert(m.vert(1)));
        EXPECT_EQ(walk.getLinkKind(), 1) << "the bottom side continues";
        ASSERT_TRUE(walk.seekVert(m.vert(4)));
        EXPECT_EQ(walk.getLinkKind(), 1) << "the top side continues";
        EXPECT_EQ(s.faces()[kept].OriginLink, leftOrigin) << "the left square's lower left corner";

        const int32_t placed = findRecord(manip, cx4::kFacePlaced);
        if (!rightFirst) {
            EXPECT_EQ(placed, -1);
        } else {
            ASSERT_NE(placed, -1);
            // The surviving right square had its origin at vertex 1, and the merged face starts at
            // vertex 0, one unit to the left: hence the offset (-1, 0). With the left square
            // surviving the origin stays put and no record is written.
            EXPECT_EQ(manip.changeLog().doubleAt(placed, 0), -1.0);
            EXPECT_EQ(manip.changeLog().doubleAt(placed, 1), 0.0);
        }
        EXPECT_TRUE(hasRecord(manip, cx4::kFacesMergedAcross));
        EXPECT_EQ(problems(s), "");
        // Taken so that the redo is held to the exact result of the first run and not merely to
        // matching counts.
        const std::string after = cxtest::surfaceText(s);
        manip.replay(false);
        EXPECT_EQ(cxtest::surfaceText(s), before);
        manip.replay(true);
        EXPECT_EQ(cxtest::surfaceText(s), after);
    }
}

// The edge runs from the bottom border to the middle vertex. That vertex keeps three edges and
// stays, but as an end of the removed chain it loses its compound grip.
TEST(RemoveEdge, TheChainEndsLoseTheirCompoundGrips)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildRegularGrid(m, 2, 2); });
    CorvexSurface& s = scene.surface;
    const cxtest::TestMesh& g = scene.mesh;
    const int32_t middle = g.gridVert(1, 1);
    cx4::FnGrip grips(s);
    {
        TopologyManip reshape(s);
        grips.reshapeSpoke(reshape, cx4::VertHandle(middle, &s), 1, 1);
    }
    ASSERT_TRUE(grips.hasCompoundGrip(middle));
    TopologyManip manip(s);
    ASSERT_TRUE(cx4::removeEdge(s, manip, g.edge(g.gridVertNumber(1, 0), g.gridVertNumber(1, 1))));
    EXPECT_FALSE(grips.hasCompoundGrip(middle));
    EXPECT_TRUE(grips.isGripAlive(grips.getVertGrip(middle)));
    EXPECT_EQ(problems(s), "");
}

// A vertex with nothing but two edges between the same two faces cannot outlive either edge.
// Asking for one half must therefore collect the whole run up to the vertices where other edges
// meet, and take the vertices inside the run along.
TEST(RemoveEdge, TheChainOfTwoEdgeVerticesGoesWithTheEdge)
{
    Scene scene([](TopologyManip& m) { return twoSquares(m, false); });
    CorvexSurface& s = scene.surface;
    const cxtest::TestMesh& m = scene.mesh;
    int32_t half = -1, split = -1;
    {
        TopologyManip edit(s);
        split = cx4::TopologyEditor(s).splitEdge(edit, m.edge(1, 4), -1.0, -1.0).index();
    }
    ASSERT_NE(split, -1);
    half = m.edge(1, 4); // keeps the half at vertex 1
    const std::string before = cxtest::surfaceText(s);
    // The three outputs are the edges to remove, the vertices that vanish with them, and the two
    // surviving ends. The ends are compared as a set, so their order is not part of what is
    // tested.
    std::set<int32_t> chain, dangling;
    std::vector<cx4::EdgeRemovalEnd> ends;
    ASSERT_TRUE(cx4::collectEdgeRemoval(s, half, chain, dangling, ends));
    EXPECT_EQ(chain.size(), 2u) << "both halves";
    EXPECT_EQ(dangling, (std::set<int32_t>{split}));
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ((std::set<int32_t>{ends[0].vert, ends[1].vert}), (std::set<int32_t>{m.vert(1), m.vert(4)}));

    TopologyManip manip(s);
    ASSERT_TRUE(cx4::removeEdge(s, manip, half));
    EXPECT_FALSE(s.verts().isLive(split));
    EXPECT_FALSE(cx4::FnGrip(s).isGripAlive(split)) << "the split vertex's grip";
    // Two squares sharing a side have 7 edges and the split makes 8; removing both halves leaves
    // 6. Each face had 5 links by then, and 5 + 5 - 4 gives the 6 links of the merged face.
    EXPECT_EQ(cxtest::liveCount(s.edges()), 6);
    EXPECT_EQ(cx4::IFace(&s, m.face(0)).getLinkCount(), 6);
    EXPECT_EQ(problems(s), "");
    manip.replay(false);
    EXPECT_EQ(cxtest::surfaceText(s), before);
}

// Merging across an edge needs exactly two faces, so all three entry points must refuse here. The
// manip count of 0 shows that the refusal comes before any change is made, not after one that was
// taken back.
TEST(RemoveEdge, AnEdgeOfThreeFacesStaysAndNothingChanges)
{
    Scene scene(cxtest::buildThreeFacesOnOneEdge);
    CorvexSurface& s = scene.surface;
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    const int32_t edge = scene.mesh.edge(0, 1);
    std::set<int32_t> edges, verts;
    std::vector<cx4::EdgeRemovalEnd> ends;
    EXPECT_FALSE(cx4::collectEdgeRemoval(s, edge, edges, verts, ends));
    EXPECT_FALSE(cx4::removeEdge(s, manip, edge));
    EXPECT_EQ(cx4::removeEdges(s, manip, {edge}), 0);
    EXPECT_EQ(manip.manipCount(), 0);
    EXPECT_EQ(cxtest::surfaceText(s), before);
}

// Edge 1-2 is the bottom of the right square and has no second face to merge with, so that square
// goes and the left one is untouched.
TEST(RemoveEdge, ABoundaryEdgeRemovesTheFaceBesideIt)
{
    Scene scene([](TopologyManip& m) { return twoSquares(m, false); });
    CorvexSurface& s = scene.surface;
    TopologyManip manip(s);
    EXPECT_TRUE(cx4::removeEdge(s, manip, scene.mesh.edge(1, 2)));
    EXPECT_FALSE(s.faces().isLive(scene.mesh.face(1)));
    EXPECT_TRUE(s.faces().isLive(scene.mesh.face(0)));
    // An edge that is already dead counts as removed and answers true, unlike removeFace, which
    // answers false for a dead face. Callers can pass edges that an earlier removal took along.
    EXPECT_TRUE(cx4::removeEdge(s, manip, scene.mesh.edge(1, 2))) << "already gone";
    EXPECT_EQ(problems(s), "");
}

// The merged face has 4 + 3 - 2 = 5 links. Vertices 1 and 2 must stay corners, link kind 0, where
// the two aligned squares above gave kind 1 at the ends of their shared edge.
TEST(RemoveEdge, MergingATriangleWithASquareKeepsTheFormerCorners)
{
    Scene scene([](TopologyManip& m) {
        cxtest::MeshLayout layout;
        layout.vertCount = 5;
        layout.positions = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0.5}};
        layout.faces = {cxtest::MeshFace({0, 1, 2, 3}), cxtest::MeshFace({1, 4, 2})};
        return cxtest::buildMesh(m, layout);
    });
    CorvexSurface& s = scene.surface;
    const cxtest::TestMesh& m = scene.mesh;
    TopologyManip manip(s);
    ASSERT_TRUE(cx4::removeEdge(s, manip, m.edge(1, 2)));
    cx4::IFace walk(&s, m.face(0));
    EXPECT_EQ(walk.getLinkCount(), 5);
    for (const int32_t v : {1, 2}) {
        ASSERT_TRUE(walk.seekVert(m.vert(v)));
        EXPECT_EQ(walk.getLinkKind(), 0) << v;
    }
}

// Three faces in a row lose both inner edges: the second merge joins a face that is itself the
// product of the first. The links come to 3 * 4 - 2 * 2 = 8, and the first grid face is the one
// that survives.
TEST(RemoveEdges, RetriesFailuresWhileAPassRemovesSomething)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildRegularGrid(m, 3, 1); });
    CorvexSurface& s = scene.surface;
    const cxtest::TestMesh& g = scene.mesh;
    TopologyManip manip(s);
    const std::set<int32_t> edges{g.edge(g.gridVertNumber(1, 0), g.gridVertNumber(1, 1)),
                                  g.edge(g.gridVertNumber(2, 0), g.gridVertNumber(2, 1))};
    EXPECT_EQ(cx4::removeEdges(s, manip, edges), 2);
    EXPECT_EQ(cxtest::liveCount(s.faces()), 1);
    EXPECT_EQ(cx4::IFace(&s, g.gridFace(0, 0)).getLinkCount(), 8);
    EXPECT_EQ(problems(s), "");
}

// The offset is what must be added to coordinates in the second face to get those in the first.
// Vertex 1 is (0, 0) in the right square and (1, 0) in the left, so right to left gives (1, 0),
// and swapping the faces flips the sign.
TEST(FaceOffsetAcrossEdge, MapsTheSecondFaceIntoTheFirst)
{
    Scene scene([](TopologyManip& m) { return twoSquares(m, false); });
    const cxtest::TestMesh& m = scene.mesh;
    cx4::Point<2, double, 1> offset;
    ASSERT_TRUE(cx4::faceOffsetAcrossEdge(scene.surface, m.face(0), m.face(1), m.edge(1, 4), offset));
    EXPECT_EQ(offset.x, 1.0);
    EXPECT_EQ(offset.y, 0.0);
    ASSERT_TRUE(cx4::faceOffsetAcrossEdge(scene.surface, m.face(1), m.face(0), m.edge(1, 4), offset));
    EXPECT_EQ(offset.x, -1.0);
}

// ---------------------------------------------------------------- vertex dissolving

TEST(DissolveVert, AVertexSplittingASharedSideJoinsItsEdges)
{
    // Splitting away from the middle gives the two parts unequal intervals, so the joined edge's
    // interval of 1.0 can only come from adding them, not from doubling or keeping one.
    Scene scene([](TopologyManip& m) { return twoSquares(m, false); });
    CorvexSurface& s = scene.surface;
    const cxtest::TestMesh& m = scene.mesh;
    int32_t split = -1;
    {
        TopologyManip edit(s);
        split = cx4::TopologyEditor(s).splitEdge(edit, m.edge(1, 4), 0.25, -1.0).index();
    }
    ASSERT_FALSE(cx4::mustMergeAtVert(s, split));
    EXPECT_TRUE(cx4::mustMergeAtVert(s, m.vert(1))) << "three edges";
    const std::string before = cxtest::surfaceText(s);

    TopologyManip manip(s);
    cx4::dissolveVert(s, manip, split);
    EXPECT_FALSE(s.verts().isLive(split));
    EXPECT_FALSE(cx4::FnGrip(s).isGripAlive(split));
    const int32_t kept = m.edge(1, 4);
    ASSERT_TRUE(s.edges().isLive(kept));
    EXPECT_EQ(s.edges()[kept].KnotInterval, 1.0);
    // The split put a fifth link into both squares; joining the edges has to take it out of each
    // of them.
    EXPECT_EQ(cx4::IFace(&s, m.face(0)).getLinkCount(), 4);
    EXPECT_EQ(cx4::IFace(&s, m.face(1)).getLinkCount(), 4);
    EXPECT_TRUE(hasRecord(manip, cx4::kVertDissolved));
    EXPECT_EQ(problems(s), "");
    manip.replay(false);
    EXPECT_EQ(cxtest::surfaceText(s), before);
    manip.replay(true);
    EXPECT_FALSE(s.verts().isLive(split));
}

// Joining the two edges at a vertex costs each face there one link. A triangle would end below
// four, so it has to merge, while a pentagon goes from five to four and may join.
TEST(DissolveVert, TheChoiceBetweenJoiningAndMerging)
{
    // A lone triangle: every vertex has two edges, but the face would drop below four links.
    Scene triangle([](TopologyManip& m) {
        cxtest::MeshLayout layout;
        layout.vertCount = 3;
        layout.positions = {{0, 0}, {1, 0}, {0, 1}};
        layout.faces = {cxtest::MeshFace({0, 1, 2})};
        return cxtest::buildMesh(m, layout);
    });
    EXPECT_TRUE(cx4::mustMergeAtVert(triangle.surface, triangle.mesh.vert(0)));
    // A lone pentagon keeps four links and its outside loop five.
    Scene pentagon([](TopologyManip& m) { return cxtest::buildPentagon(m); });
    EXPECT_FALSE(cx4::mustMergeAtVert(pentagon.surface, pentagon.mesh.vert(2)));
}

TEST(DissolveVert, AFaceWhoseOriginLeavesTheVertexStartsAtItsNextCorner)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildPentagon(m); });
    CorvexSurface& s = scene.surface;
    const int32_t face = scene.mesh.face(0);
    // Looked up before the dissolve, since the face's OriginLink points at another corner
    // afterwards.
    const int32_t originVert = s.links()[s.faces()[face].OriginLink].Vert;
    TopologyManip manip(s);
    cx4::dissolveVert(s, manip, originVert);
    EXPECT_FALSE(s.verts().isLive(originVert));
    EXPECT_EQ(cx4::IFace(&s, face).getLinkCount(), 4);
    EXPECT_EQ(s.links()[s.faces()[face].OriginLink].Vert, scene.mesh.vert(1));
}

// Four edges meet at the middle vertex, so no two of them can simply be joined and the faces round
// it merge instead. The test asks only for fewer than four faces and a valid mesh, leaving the
// exact count open.
TEST(DissolveVert, AnInteriorVertexMergesTheFacesRoundIt)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildRegularGrid(m, 2, 2); });
    CorvexSurface& s = scene.surface;
    const int32_t middle = scene.mesh.gridVert(1, 1);
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    cx4::dissolveVert(s, manip, middle);
    EXPECT_FALSE(s.verts().isLive(middle));
    EXPECT_LT(cxtest::liveCount(s.faces()), 4);
    EXPECT_EQ(problems(s), "");
    // Dissolving a dead vertex must be harmless even with the same manip: the single undo below
    // still has to reproduce the starting text.
    cx4::dissolveVert(s, manip, middle); // dead: nothing
    manip.replay(false);
    EXPECT_EQ(cxtest::surfaceText(s), before);
}

} // namespace

namespace {

// Removals in a random order keep a grid valid, and one undo brings the grid back exactly.
TEST(MeshRemoval, RandomRemovalsKeepTheMeshValidAndUndoExactly)
{
    // The seed modulo 3 picks the builder, so fifteen seeds use each mesh five times: seed 1 takes
    // the star patch, seed 2 the T-junction grid and seed 3 the regular grid.
    const std::function<cxtest::TestMesh(TopologyManip&)> builds[] = {
        [](TopologyManip& m) { return cxtest::buildRegularGrid(m, 4, 3); },
        [](TopologyManip& m) { return cxtest::buildStarPatch(m, 5, 2); },
        [](TopologyManip& m) { return cxtest::buildTJunctionGrid(m); },
    };
    for (uint32_t seed = 1; seed <= 15; ++seed) {
        SCOPED_TRACE(seed);
        Scene scene(builds[seed % 3]);
        // Checked before any removal, so that a later failure can be put down to the removals and
        // not to the fixture.
        ASSERT_EQ(problems(scene.surface), "");
        CorvexSurface& s = scene.surface;
        const std::string before = cxtest::surfaceText(s);
        std::mt19937 random(seed);
        // One manip spans all the steps of a seed, which makes the final undo run back through up
        // to six removals of mixed kinds in a single replay.
        TopologyManip manip(s);
        for (int32_t step = 0; step < 6; ++step) {
            // Collected afresh in each step, because one removal can take other faces, edges and
            // vertices along and indices from the step before may be dead.
            std::vector<int32_t> faces, edges, verts;
            for (auto it = s.faces().begin(); !it.atEnd(); ++it)
                faces.push_back(static_cast<int32_t>(it.index()));
            for (auto it = s.edges().begin(); !it.atEnd(); ++it)
                edges.push_back(static_cast<int32_t>(it.index()));
            for (auto it = s.verts().begin(); !it.atEnd(); ++it)
                verts.push_back(static_cast<int32_t>(it.index()));
            // Stopping below two faces also keeps pick from an empty list, where the modulo by its
            // size would be a division by zero.
            if (faces.size() < 2)
                break;
            const auto pick = [&](const std::vector<int32_t>& v) { return v[random() % v.size()]; };
            std::ostringstream what;
            switch (random() % 3) {
            case 0: {
                const int32_t face = pick(faces);
                what << "face " << face;
                cx4::removeFace(s, manip, face);
                break;
            }
            case 1: {
                const int32_t edge = pick(edges);
                what << "edge " << edge;
                // The answers of the removals are ignored: a refusal is allowed, and what counts
                // is that the surface is valid afterwards either way.
                cx4::removeEdge(s, manip, edge);
                break;
            }
            default: {
                const int32_t vert = pick(verts);
                what << "vertex " << vert;
                cx4::dissolveVert(s, manip, vert);
                break;
            }
            }
            // Ends the test at the first invalid state, naming the last removal; together with the
            // seed in the trace that is enough to repeat the run, since the generator's sequence
            // depends on the seed alone.
            ASSERT_EQ(problems(s), "") << "after removing " << what.str();
        }
        manip.replay(false);
        EXPECT_EQ(cxtest::surfaceText(s), before);
    }
}

} // namespace
