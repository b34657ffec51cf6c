/*
 * Builds small meshes, breaks or distorts some of their topology, runs a repair on them and checks
 * the resulting links, orientations, offsets, grips and change records. One TopologyManip builds
 * the mesh and a second one is usually handed to the repair, so the counts in the second speak for
 * the repair alone. Where a test expects no work, it checks that those counts stay put as well as
 * the surface. Saved copies of the link data serve as the reference when an operation has to be
 * undone by repeating it or must leave its neighbourhood as it was.
 */
#include "repair/TopologyRepair.h"

#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "grips/CompoundGrip.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "navigation/VertCompass.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/ElementHandles.h"
#include "surface/SurfaceDump.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns the whole surface into text, so two states can be compared with one string comparison
// instead of element by element.
std::string dump(const cx4::CorvexSurface& surface)
{
    std::ostringstream os;
    cx4::writeSurfaceDump(surface, os);
    return os.str();
}

// Goes through the log by record index and adds 0 or 1 for each comparison, so nested records
// count the same as top-level ones.
int32_t countRecords(const cx4::TopologyManip& manip, int32_t type)
{
    int32_t n = 0;
    for (int32_t i = 0; i < manip.changeLog().recordCount(); ++i)
        n += manip.changeLog().recordType(i) == type;
    return n;
}

// Three quads in a strip whose ends are glued with a half twist: faces 0 and 2 both run
// 3 -> 0 along the glued edge, which keeps only their two links.
cxtest::TestMesh buildMoebiusBand(cx4::CorvexSurface& surface)
{
    cx4::TopologyManip build{surface};
    cxtest::MeshLayout layout;
    layout.vertCount = 6;
    layout.positions = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
    // The first face closes from 3 back to 0 and the last one also steps from 3 to 0. Neighbours
    // with matching winding run opposite ways along a shared edge, as faces 0 and 1 do on 1-4, so
    // this is the one clash in the ring.
    layout.faces = {cxtest::MeshFace({0, 1, 4, 3}), cxtest::MeshFace({1, 2, 5, 4}), cxtest::MeshFace({2, 3, 0, 5})};
    cxtest::TestMesh mesh = cxtest::buildMesh(build, layout);
    const int32_t glued = mesh.edge(3, 0);
    int32_t faceless = -1;
    // Follows Opp round the glued edge. Three steps are enough for two face links and one boundary
    // link; on a shorter ring the walk only comes back to a link it has already seen.
    for (int32_t link = surface.edges()[glued].Link, n = 0; n < 3; ++n, link = surface.links()[link].Opp)
        if (surface.links()[link].Face == -1)
            faceless = link;
    if (faceless != -1) {
        cx4::TopologyManip cut{surface};
        // The neighbours have to be read before the link is deleted, since they are then joined to
        // each other to close the gap in the loop. Detaching comes before deletion so that the
        // edge's ring no longer refers to the link.
        const int32_t prev = surface.links()[faceless].Prev;
        const int32_t next = surface.links()[faceless].Next;
        cut.detachLinkFromEdge(faceless);
        cut.setNextLink(prev, next);
        cut.setPrevLink(next, prev);
        cut.deleteLink(faceless);
        cut.commitStep();
    }
    return mesh;
}

// Each face in the ring of three touches two of the three gluing edges, so turning one switches
// two of them between agreeing and clashing. The number of clashes starts at one and stays odd,
// which is why no choice of windings can bring it to zero.
TEST(TopologyRepair, AMoebiusBandCannotBeWoundAndNothingChanges)
{
    cx4::CorvexSurface surface;
    const cxtest::TestMesh mesh = buildMoebiusBand(surface);
    const std::string before = dump(surface);
    cx4::TopologyManip manip{surface};
    const int32_t version = surface.version();
    // Holds the transaction's counts before the first attempt. Both passes of the loop are
    // compared with this same mark, so leftovers from a failed first attempt would show up in the
    // second as well.
    const cx4::TopologyManip::Mark mark = manip.mark();
    cx4::TopologyRepair repair(surface);
    EXPECT_EQ(repair.mStatus, 0);
    // With flip false the repair tries to keep the start face's winding, with true it starts by
    // turning it. Neither start can succeed here, and a failure must leave no partly turned faces
    // behind.
    for (const bool flip : {false, true}) {
        EXPECT_FALSE(repair.repairFace(manip, mesh.face(0), flip));
        EXPECT_EQ(manip.manipCount(), mark.manips);
        EXPECT_EQ(manip.changeCount(), mark.changes);
        EXPECT_EQ(surface.version(), version);
        EXPECT_EQ(dump(surface), before);
    }
    EXPECT_FALSE(repair.repairAllFaces(manip));
    EXPECT_EQ(manip.changeCount(), mark.changes);
    EXPECT_EQ(dump(surface), before);
}

// A torus has no boundary, and the builder winds its faces alike, so the repair has to find out by
// reading alone that nothing is needed. Both the change records and the single manipulations must
// stay at zero.
TEST(TopologyRepair, AConsistentMeshNeedsNoRecord)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    cxtest::buildTorus(build, 3, 3);
    cx4::TopologyManip manip{surface};
    EXPECT_TRUE(cx4::TopologyRepair(surface).repairAllFaces(manip));
    EXPECT_EQ(manip.changeCount(), 0);
    EXPECT_EQ(manip.manipCount(), 0);
}

TEST(TopologyRepair, AFaceWoundAgainstItsNeighboursIsTurnedBack)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    const cxtest::TestMesh mesh = cxtest::buildTorus(build, 3, 3);
    const std::string consistent = dump(surface);
    cx4::TopologyRepair repair(surface);
    // Turns face 4 alone through the build transaction, which keeps this damage out of the counts
    // taken from the repair's own transaction below.
    repair.reverseLinkLoop(build, surface.faces()[mesh.face(4)].OriginLink, false);
    build.commitStep();
    ASSERT_NE(dump(surface), consistent);

    cx4::TopologyManip manip{surface};
    // The repair starts from face 1, whose winding is the one to keep because flip is false. Only
    // face 4 disagrees with the other eight, so a single loop has to be turned.
    EXPECT_TRUE(repair.repairFace(manip, mesh.face(1), false));
    EXPECT_EQ(countRecords(manip, cx4::kFaceRepaired), 1);
    ASSERT_EQ(countRecords(manip, cx4::kLinkLoopRepaired), 1);
    // The loop record must sit inside the face repair's scope; its parent index leads to the
    // record that heads the compound change.
    for (int32_t i = 0; i < manip.changeLog().recordCount(); ++i)
        if (manip.changeLog().recordType(i) == cx4::kLinkLoopRepaired)
            EXPECT_EQ(manip.changeLog().recordType(manip.changeLog().recordParent(i)), cx4::kFaceRepaired);
    // A fresh transaction starts with zero changes, so this second run shows that the first one
    // left a mesh with no winding conflict.
    cx4::TopologyManip check{surface};
    EXPECT_TRUE(repair.repairAllFaces(check));
    EXPECT_EQ(check.changeCount(), 0);
}

// A link keeps its start vertex when the loop is turned, so it must leave along the other side of
// its corner. Link 0 used to run from corner 0 to corner 1; reversed it runs from corner 0 to
// corner 3, along the edge that link 3 had.
TEST(TopologyRepair, ReversingAQuadLoopMovesEachLinkToItsPredecessorsEdge)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    const cxtest::TestMesh mesh = cxtest::buildRegularGrid(build, 1, 1);
    std::vector<cx4::LinkData> before;
    for (int32_t i = 0; i < 4; ++i)
        before.push_back(surface.links()[mesh.link(0, i)]);
    cx4::TopologyManip manip{surface};
    cx4::TopologyRepair(surface).reverseLinkLoop(manip, mesh.link(0, 0), false);
    for (int32_t i = 0; i < 4; ++i) {
        const cx4::LinkData& after = surface.links()[mesh.link(0, i)];
        // Adding 3 modulo 4 steps one back without going negative: link 0 takes the old edge of
        // link 3, and link 2 that of link 1.
        EXPECT_EQ(after.Edge, before[(i + 3) % 4].Edge) << i;
        EXPECT_EQ(after.Next, before[i].Prev) << i;
        EXPECT_EQ(after.Prev, before[i].Next) << i;
        EXPECT_EQ(after.Vert, before[i].Vert) << i;
    }
    ASSERT_EQ(countRecords(manip, cx4::kLinkLoopRepaired), 1);
    EXPECT_EQ(manip.changeLog().intCount(0), 4);
}

// With flip true the start face is turned and the rest of the connected mesh has to follow.
// Turning everything twice must therefore restore each link's edge and both of its neighbours in
// the loop.
TEST(TopologyRepair, FlippingADiscTwiceGivesItBack)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    const cxtest::TestMesh mesh = cxtest::buildRegularGrid(build, 2, 2);
    // A copy of all links, boundary ones included, because the flips rewrite the surface's own
    // links in place.
    std::vector<cx4::LinkData> before(surface.links().items());
    cx4::TopologyManip manip{surface};
    cx4::TopologyRepair repair(surface);
    ASSERT_TRUE(repair.repairFace(manip, mesh.gridFace(0, 0), true));
    EXPECT_NE(surface.links()[mesh.link(0, 0)].Edge, before[mesh.link(0, 0)].Edge);
    // Every face and the boundary loop turned: still consistent.
    cx4::TopologyManip check{surface};
    EXPECT_TRUE(repair.repairAllFaces(check));
    EXPECT_EQ(check.changeCount(), 0);
    // The second flip starts from the opposite corner face. Ending up with the original links
    // shows that the start face does not matter, as the turn spreads over the whole piece.
    ASSERT_TRUE(repair.repairFace(manip, mesh.gridFace(1, 1), true));
    for (uint32_t l = 0; l < before.size(); ++l) {
        EXPECT_EQ(surface.links()[l].Edge, before[l].Edge) << l;
        EXPECT_EQ(surface.links()[l].Next, before[l].Next) << l;
        EXPECT_EQ(surface.links()[l].Prev, before[l].Prev) << l;
    }
}

TEST(TopologyRepair, AVertexWithTwoFansBecomesAPokePoint)
{
    // Two quads that meet only at vertex 2.
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    cxtest::MeshLayout layout;
    layout.vertCount = 7;
    layout.positions = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 1}, {2, 2}, {1, 2}};
    layout.faces = {cxtest::MeshFace({0, 1, 2, 3}), cxtest::MeshFace({2, 4, 5, 6})};
    const cxtest::TestMesh mesh = cxtest::buildMesh(build, layout);
    const int32_t v = mesh.vert(2);
    // One outgoing link of vertex 2 from each quad. The fans share no edge, so turning round the
    // vertex from one of them cannot reach the other, and the repair is given a start in both.
    std::set<int32_t> seeds{mesh.link(0, 2), mesh.link(1, 0)};
    cx4::TopologyManip manip{surface};
    cx4::TopologyRepair(surface).repairVertOrientation(manip, v, seeds);
    // No single link can orient a vertex whose fans are separate, so both orientation fields are
    // reset and the links are kept in a poke point instead.
    EXPECT_EQ(surface.verts()[v].OrientLink, -1);
    EXPECT_EQ(surface.verts()[v].OrientDirection, cx4::INVALID_DIRECTION);
    ASSERT_TRUE(surface.hasPokePoint(v));
    std::set<int32_t> poke;
    surface.addPokePointLinks(v, poke);
    EXPECT_EQ(poke.count(mesh.link(0, 2)), 1u);
    EXPECT_EQ(poke.count(mesh.link(1, 0)), 1u);
}

TEST(TopologyRepair, AnUnorientedVertexWithOneClosedFanFacesNorth)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    cxtest::MeshLayout layout = cxtest::gridLayout(2, 2);
    // In a 2 by 2 grid the vertices are numbered 0 to 8, which makes 4 the centre. It is the only
    // one surrounded by faces on every side, so its fan closes on itself.
    layout.unorientedVerts.insert(4);
    const cxtest::TestMesh mesh = cxtest::buildMesh(build, layout);
    cx4::TopologyManip manip{surface};
    // The empty seed set leaves the repair to find a link at the vertex by itself.
    cx4::TopologyRepair(surface).repairVertOrientation(manip, mesh.vert(4), {});
    EXPECT_EQ(surface.verts()[mesh.vert(4)].OrientDirection, cx4::NORTH);
}

// A quad with no boundary links at all, as a mesh builder leaves it.
struct LoneQuad {
    // Index i ties the three lists together: link i starts at vertex i and lies on edge i, which
    // ends at vertex i + 1 modulo 4.
    std::vector<int32_t> verts, edges, links;
    int32_t face = -1;
};

// Sets up every pointer by hand rather than through the mesh fixture, so each edge ends up with
// one link only. The elements are created first because the second loop already refers to link i +
// 1.
LoneQuad buildLoneQuad(cx4::TopologyManip& manip)
{
    LoneQuad q;
    for (int32_t i = 0; i < 4; ++i) {
        q.verts.push_back(manip.createVert());
        q.edges.push_back(manip.createEdge());
        q.links.push_back(manip.createLink());
    }
    q.face = manip.createFace();
    for (int32_t i = 0; i < 4; ++i) {
        manip.setLinkVert(q.links[i], q.verts[i]);
        manip.setLinkFace(q.links[i], q.face);
        manip.setNextLink(q.links[i], q.links[(i + 1) % 4]);
        // The predecessor is written as i + 3 to keep the index in range: link 0 gets link 3 as
        // Prev and link 1 as Next.
        manip.setPrevLink(q.links[i], q.links[(i + 3) % 4]);
        manip.attachLinkToEdge(q.edges[i], q.links[i]);
        manip.setInterval(q.edges[i], 1.0);
        manip.setVertOrient(q.verts[i], q.links[i], cx4::NORTH);
    }
    manip.setFaceOrigin(q.face, q.links[0]);
    manip.commitStep();
    return q;
}

// Each edge has just its face link, so the repair must create the partner, thread the four new
// links into a loop and give the edges their end conditions.
TEST(TopologyRepair, ALoneQuadGetsOneLoopOfFourBoundaryLinks)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    const LoneQuad q = buildLoneQuad(build);
    cx4::TopologyManip manip{surface};
    cx4::TopologyRepair repair(surface);
    repair.repairEdges(manip, {q.edges.begin(), q.edges.end()});

    std::vector<int32_t> boundary(4, -1);
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t e = q.edges[i];
        const int32_t first = surface.edges()[e].Link;
        const int32_t other = surface.links()[first].Opp;
        // Following Opp twice has to lead back to the start, which proves that the ring round the
        // edge holds two links and not more.
        ASSERT_EQ(surface.links()[other].Opp, first) << "edge " << i << " holds two links";
        boundary[i] = surface.links()[first].Face == -1 ? first : other;
        const cx4::LinkData& b = surface.links()[boundary[i]];
        EXPECT_EQ(b.Face, -1);
        EXPECT_EQ(b.Vert, q.verts[(i + 1) % 4]) << "starts where the face link beside it ends";
        // Two links leave each corner, the face's and the boundary's. An offset of 2 on the
        // boundary link brings the corner to four compass slots, the count checked at the end.
        EXPECT_EQ(cx4::valenceOffset(b), 2);
        ASSERT_TRUE(surface.hasEndCondition(e));
        EXPECT_EQ(surface.endCondition(e), 0.0);
    }
    // One loop against the face: from the link on edge i to the one on edge i - 1.
    for (int32_t i = 0; i < 4; ++i) {
        // The boundary link on edge 0 starts at vertex 1 and ends at vertex 0, so its successor
        // must start at vertex 0. That is the link on edge 3, which runs from vertex 0 to vertex
        // 3.
        EXPECT_EQ(surface.links()[boundary[i]].Next, boundary[(i + 3) % 4]);
        EXPECT_EQ(surface.links()[boundary[i]].Prev, boundary[(i + 1) % 4]);
    }
    // The repair collects the vertices whose surroundings it changed; with four new boundary links
    // these are all the corners of the quad.
    EXPECT_EQ(repair.mTouchedVerts, std::set<int32_t>(q.verts.begin(), q.verts.end()));
    for (const int32_t v : q.verts) {
        cx4::VertHandle handle(v, &surface);
        EXPECT_EQ(handle.compassCount(), 4);
        EXPECT_NE(surface.verts()[v].OrientDirection, cx4::INVALID_DIRECTION);
    }
}

// Two faces on an edge leave no room for a boundary link, and one face leaves room for just one.
// The repair has to drop three links here without disturbing the loop that runs through the rest.
TEST(TopologyRepair, SurplusBoundaryLinksAreDeletedHighestFirst)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    const cxtest::TestMesh mesh = cxtest::buildRegularGrid(build, 2, 1);
    const std::vector<cx4::LinkData> before(surface.links().items());
    const int32_t shared = mesh.edge(mesh.gridVertNumber(1, 0), mesh.gridVertNumber(1, 1));
    const int32_t outer = mesh.edge(mesh.gridVertNumber(0, 0), mesh.gridVertNumber(1, 0));

    // Two boundary links left on the shared edge, as a merge of two faces leaves them, and a
    // second one on an outer edge.
    cx4::TopologyManip manip{surface};
    // These links get an edge but no vertex and no place in a loop, so removing them needs no
    // stitching of the original boundary loop.
    const int32_t a = manip.createLink();
    const int32_t b = manip.createLink();
    const int32_t extra = manip.createLink();
    manip.attachLinkToEdge(shared, a);
    manip.attachLinkToEdge(shared, b);
    manip.attachLinkToEdge(outer, extra);
    // An end condition belongs to a boundary edge. The shared edge has a face on both sides, so
    // the repair has to take this one away again.
    manip.setEndCondition(shared, 0.0);
    cx4::TopologyRepair repair(surface);
    repair.repairEdges(manip, {shared, outer});

    EXPECT_FALSE(surface.links().isLive(static_cast<uint32_t>(a)));
    EXPECT_FALSE(surface.links().isLive(static_cast<uint32_t>(b)));
    EXPECT_FALSE(surface.links().isLive(static_cast<uint32_t>(extra)));
    EXPECT_FALSE(surface.hasEndCondition(shared));
    // The shared edge goes from four links back to its two face links, the outer one from three to
    // a face link and a boundary link.
    EXPECT_EQ(cx4::EdgeHandle(shared, &surface).getLinkCount(), 2);
    EXPECT_EQ(cx4::EdgeHandle(outer, &surface).getLinkCount(), 2);
    // The loop round both faces is threaded as it was, offsets kept.
    ASSERT_GE(surface.links().size(), before.size());
    for (uint32_t l = 0; l < before.size(); ++l) {
        if (!surface.links().isLive(l))
            continue;
        // Compares the complete link data, which also covers the valence offset and not just the
        // pointers.
        EXPECT_EQ(surface.links()[l], before[l]) << "L" << l;
    }
    EXPECT_TRUE(surface.hasEndCondition(outer));
}

// The number of links round an edge is brought to an even count: one face link gets a partner, two
// need none, and three are joined by one boundary link to make four.
TEST(TopologyRepair, AnEdgeWithThreeFacesKeepsAFourthBoundaryLink)
{
    // Three quads on the edge 0-1, two one way along it and one the other.
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    cxtest::MeshLayout layout;
    layout.vertCount = 8;
    layout.positions = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, -1}, {1, -1}, {1, 2}, {0, 2}};
    layout.faces = {cxtest::MeshFace({0, 1, 2, 3}), cxtest::MeshFace({1, 0, 4, 5}), cxtest::MeshFace({0, 1, 6, 7})};
    const cxtest::TestMesh mesh = cxtest::buildMesh(build, layout);
    const int32_t e = mesh.edge(0, 1);
    ASSERT_EQ(cx4::EdgeHandle(e, &surface).getLinkCount(), 3);
    cx4::TopologyManip manip{surface};
    cx4::TopologyRepair(surface).repairEdges(manip, {e});
    const cx4::EdgeHandle edge(e, &surface);
    EXPECT_EQ(edge.getLinkCount(), 4);
    EXPECT_EQ(edge.getFaceCount(), 3);
}

// Covers an empty edge set and edges that already have two face links. No vertex may be reported
// as touched, since later steps would otherwise take it for changed.
TEST(TopologyRepair, EdgesWithoutBoundaryWorkChangeNothing)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    const cxtest::TestMesh mesh = cxtest::buildTorus(build, 3, 3);
    cx4::TopologyManip manip{surface};
    cx4::TopologyRepair repair(surface);
    repair.repairEdges(manip, {});
    repair.repairEdges(manip, {mesh.edge(0, 1), mesh.edge(1, 2)});
    EXPECT_EQ(manip.manipCount(), 0);
    EXPECT_TRUE(repair.mTouchedVerts.empty());
}

TEST(TopologyRepair, BoundaryOffsetsBringCornersAndEdgeVerticesToFourSlots)
{
    // Offsets made wrong on purpose: 0 at every boundary link.
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    cxtest::MeshLayout layout = cxtest::gridLayout(2, 1);
    // The offsets are keyed by vertex, and the 2 by 1 grid has six of them, all on the boundary.
    for (int32_t v = 0; v < 6; ++v)
        layout.boundaryOffsets[v] = 0;
    const cxtest::TestMesh mesh = cxtest::buildMesh(build, layout);
    ASSERT_EQ(cx4::valenceOffset(surface.links()[mesh.boundaryLink(0)]), 0);
    cx4::TopologyManip manip{surface};
    // The offset fills up the links actually present to four slots: vertex 0 has two links and
    // gets 2, while vertex 1 in the middle of the long side has three and gets 1.
    cx4::TopologyRepair(surface).regularizeBoundaryOffsets(manip);
    EXPECT_EQ(cx4::valenceOffset(surface.links()[mesh.boundaryLink(0)]), 2); // a corner: two links
    EXPECT_EQ(cx4::valenceOffset(surface.links()[mesh.boundaryLink(1)]), 1); // three links
    EXPECT_EQ(cx4::valenceOffset(surface.links()[mesh.boundaryLink(5)]), 2);
    EXPECT_EQ(cx4::valenceOffset(surface.links()[mesh.boundaryLink(4)]), 1);
    EXPECT_GT(countRecords(manip, cx4::kVertChanged), 0);
}

// The direction of every edge round an oriented vertex, as its compass reads it.
std::map<int32_t, int32_t> edgeDirections(const cx4::CorvexSurface& surface, int32_t vert)
{
    std::map<int32_t, int32_t> out;
    cx4::VertCompass compass(&surface, vert);
    for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass)
        out[compass.getEdgeIndex()] = cx4::kCompassOfDirection[compass.getCompass()];
    return out;
}

// A grip extension and a compound grip with spokes of unequal lengths at the vertex.
cx4::CompoundGrip giveCompoundGrip(cx4::CorvexSurface& surface, cx4::TopologyManip& manip, int32_t vert)
{
    // The extension has to be in place before the grip is set, as it holds the surface's grip
    // data.
    surface.setExtension(std::make_unique<cx4::ExGrip>(&surface));
    cx4::CompoundGrip compound;
    // One value differs from the rest, so that mirroring gives a different grip; with four equal
    // spokes the test could not tell a mirrored grip from an untouched one.
    compound.assign({1, 2, 1, 1});
    cx4::FnGrip(surface).setCompoundGrip(manip, vert, compound);
    return compound;
}

// One start orientation for the parameterized test; the name becomes the suffix of the generated
// test's name.
struct FlipCase {
    const char* name;
    int32_t direction; // of the vertex's OrientLink before the flip
};

class FlippingACompoundGripVertex : public ::testing::TestWithParam<FlipCase> {};

// Turning the winding mirrors a compound grip across its north-south axis; the vertex is
// re-anchored so that its edges keep north and south and swap east and west with the spokes.
TEST_P(FlippingACompoundGripVertex, MirrorsItsDirectionsAndCompoundGrip)
{
    const FlipCase& c = GetParam();
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    const cxtest::TestMesh mesh = cxtest::buildRegularGrid(build, 2, 2);
    const int32_t v = mesh.gridVert(1, 1);
    // Keeps the vertex's OrientLink and changes only the direction it stands for, so the same mesh
    // is flipped from four different anchorings.
    build.setVertOrient(v, surface.verts()[v].OrientLink, c.direction);
    const cx4::CompoundGrip before = giveCompoundGrip(surface, build, v);
    build.commitStep();
    const std::map<int32_t, int32_t> old = edgeDirections(surface, v);
    ASSERT_EQ(old.size(), 4u);

    cx4::TopologyManip manip{surface};
    ASSERT_TRUE(cx4::TopologyRepair(surface).repairFace(manip, mesh.gridFace(0, 0), true));

    const std::map<int32_t, int32_t> now = edgeDirections(surface, v);
    ASSERT_EQ(now.size(), 4u);
    for (const auto& [edge, direction] : old) {
        // Even directions stay and odd ones swap: 1 becomes 3, and 3 becomes 5 modulo 4, which is
        // 1.
        const int32_t expected = direction % 2 == 0 ? direction : (direction + 2) % 4;
        ASSERT_EQ(now.count(edge), 1u);
        EXPECT_EQ(now.at(edge), expected) << "E" << edge << " was " << direction;
    }
    cx4::CompoundGrip mirrored;
    cx4::FnGrip::mirrorCompoundGrip(before, mirrored);
    // Guards the next check, which would prove nothing if the mirrored grip were equal to the
    // original.
    ASSERT_NE(mirrored, before);
    EXPECT_EQ(cx4::FnGrip(surface).getCompoundGrip(v), mirrored);
    // Whatever direction the vertex was given at the start, the repair anchors it anew to a link
    // that faces north.
    EXPECT_EQ(surface.verts()[v].OrientDirection, cx4::NORTH);
}

INSTANTIATE_TEST_SUITE_P(TopologyRepair, FlippingACompoundGripVertex,
                         ::testing::Values(FlipCase{"North", cx4::NORTH}, FlipCase{"East", cx4::EAST},
                                           FlipCase{"South", cx4::SOUTH}, FlipCase{"West", cx4::WEST}),
                         [](const ::testing::TestParamInfo<FlipCase>& info) { return info.param.name; });

// A compound grip needs the directions of an oriented vertex, so it has to go when the vertex
// loses them, and only then.
TEST(TopologyRepair, AVertexThatLosesItsOrientationLosesItsCompoundGrip)
{
    // Vertex 2 of two quads meeting only there becomes a poke point; the interior vertex of a
    // grid keeps its orientation and its compound grip.
    cx4::CorvexSurface pinched;
    cx4::TopologyManip build{pinched};
    cxtest::MeshLayout layout;
    layout.vertCount = 7;
    layout.positions = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 1}, {2, 2}, {1, 2}};
    layout.faces = {cxtest::MeshFace({0, 1, 2, 3}), cxtest::MeshFace({2, 4, 5, 6})};
    const cxtest::TestMesh pinchedMesh = cxtest::buildMesh(build, layout);
    const int32_t pinch = pinchedMesh.vert(2);
    giveCompoundGrip(pinched, build, pinch);
    build.commitStep();
    cx4::TopologyManip manip{pinched};
    cx4::TopologyRepair(pinched).repairVertOrientation(manip, pinch, {pinchedMesh.link(0, 2), pinchedMesh.link(1, 0)});
    ASSERT_TRUE(pinched.hasPokePoint(pinch));
    EXPECT_FALSE(cx4::FnGrip(pinched).hasCompoundGrip(pinch));
    // The step is committed first, and replay(false) then runs it backwards. The grip coming back
    // shows that its removal was recorded in the transaction along with the topology change.
    manip.commitStep();
    manip.replay(false);
    EXPECT_TRUE(cx4::FnGrip(pinched).hasCompoundGrip(pinch)) << "undone with the transaction";

    cx4::CorvexSurface grid;
    cx4::TopologyManip buildGrid{grid};
    const cxtest::TestMesh gridMesh = cxtest::buildRegularGrid(buildGrid, 2, 2);
    const int32_t centre = gridMesh.gridVert(1, 1);
    const cx4::CompoundGrip compound = giveCompoundGrip(grid, buildGrid, centre);
    buildGrid.commitStep();
    cx4::TopologyManip keep{grid};
    // The control case: the same call on a vertex whose fan is closed must leave the grip exactly
    // as it was set.
    cx4::TopologyRepair(grid).repairVertOrientation(keep, centre, {});
    EXPECT_EQ(cx4::FnGrip(grid).getCompoundGrip(centre), compound);
}

// Unlike the winding repair, reverseFace turns only the face it is given and leaves the neighbour
// as it is. The test needs that clash, then checks the corners and reverses the face once more.
TEST(TopologyRepair, ReversingAFaceKeepsItsCornersOrientedAndTwiceGivesItBack)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    const cxtest::TestMesh mesh = cxtest::buildRegularGrid(build, 2, 1);
    const std::vector<cx4::LinkData> before(surface.links().items());
    const int32_t face = mesh.gridFace(0, 0);
    cx4::TopologyRepair repair(surface);
    cx4::TopologyManip manip{surface};
    repair.reverseFace(manip, face);
    EXPECT_EQ(countRecords(manip, cx4::kLinkLoopRepaired), 1);
    EXPECT_NE(surface.links()[mesh.link(0, 0)].Edge, before[mesh.link(0, 0)].Edge);
    // Against its neighbour now: the winding repair has work to do.
    cx4::TopologyManip probe{surface};
    ASSERT_TRUE(repair.repairFace(probe, mesh.gridFace(1, 0), false));
    EXPECT_GT(probe.manipCount(), 0);
    // The probe's repair is committed and undone straight away, so the checks that follow see the
    // mesh with its one reversed face again.
    probe.commitStep();
    probe.replay(false);
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t v = surface.links()[mesh.link(0, k)].Vert;
        // After the reversal the OrientLink of each corner must still exist and still start at
        // that corner, or reading directions round the vertex would begin at the wrong place.
        const int32_t orient = surface.verts()[v].OrientLink;
        ASSERT_TRUE(surface.links().isLive(static_cast<uint32_t>(orient))) << "V" << v;
        EXPECT_EQ(surface.links()[orient].Vert, v) << "V" << v;
    }
    repair.reverseFace(manip, face);
    for (uint32_t l = 0; l < before.size(); ++l) {
        EXPECT_EQ(surface.links()[l].Edge, before[l].Edge) << l;
        EXPECT_EQ(surface.links()[l].Next, before[l].Next) << l;
        EXPECT_EQ(surface.links()[l].Prev, before[l].Prev) << l;
    }
    cx4::TopologyManip none{surface};
    // Indices just below and just above the valid range are ignored without recording anything.
    repair.reverseFace(none, -1);
    repair.reverseFace(none, static_cast<int32_t>(surface.faces().size()));
    EXPECT_EQ(none.manipCount(), 0);
}

TEST(TopologyRepair, ASavedValenceOffsetOfOneIsRestored)
{
    // A corner whose boundary link says 1 where 2 would be computed: rethreading the loop keeps it.
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    cxtest::MeshLayout layout = cxtest::gridLayout(2, 1);
    layout.boundaryOffsets[0] = 1;
    const cxtest::TestMesh mesh = cxtest::buildMesh(build, layout);
    const int32_t corner = mesh.boundaryLink(0);
    ASSERT_EQ(cx4::valenceOffset(surface.links()[corner]), 1);
    const std::vector<cx4::LinkData> before(surface.links().items());
    cx4::TopologyManip manip{surface};
    cx4::TopologyRepair repair(surface);
    // The chosen edge ends at corner 0, so the corner's boundary link belongs to the loop that is
    // threaded again.
    repair.repairEdges(manip, {mesh.edge(mesh.gridVertNumber(0, 0), mesh.gridVertNumber(1, 0))});
    EXPECT_GT(manip.manipCount(), 0) << "the whole boundary loop was rethreaded";
    EXPECT_EQ(cx4::valenceOffset(surface.links()[corner]), 1);
    // Since each link must match its old data in full, the rethreading may write values but has to
    // arrive at the same ones.
    for (uint32_t l = 0; l < before.size(); ++l)
        EXPECT_EQ(surface.links()[l], before[l]) << "L" << l;
}

} // namespace

namespace {

TEST(TopologyRepair, ALinkLoopGetsItsPrevLinksBackFromItsNextLinks)
{
    cx4::CorvexSurface surface;
    cxtest::TestMesh mesh;
    {
        cx4::TopologyManip build{surface};
        mesh = cxtest::buildRegularGrid(build, 2, 1);
    }
    // The mesh without its first line, the version.
    const auto mesh_ = [&] {
        // Setting and repairing a link moves the version on even when the mesh ends up the same,
        // so the dump is cut at its first line break before comparing.
        const std::string dump = cx4::surfaceDump(surface);
        return dump.substr(dump.find('\n'));
    };
    const std::string before = mesh_();
    cx4::TopologyManip manip{surface};
    manip.setPrevLink(mesh.link(0, 2), mesh.link(0, 0)); // should be link 1
    // Next is taken as the truth: link 1 names link 2 as its successor, so link 2 must name link 1
    // as its predecessor again.
    cx4::TopologyRepair(surface).repairLinkLoop(manip, mesh.link(0, 0), true);
    EXPECT_EQ(mesh_(), before);
    const int32_t records = manip.manipCount();
    cx4::TopologyRepair(surface).repairLinkLoop(manip, mesh.link(0, 0), true);
    EXPECT_EQ(manip.manipCount(), records) << "a sound loop needs nothing";
    // An index of -1 stands for no link and is accepted without any work.
    cx4::TopologyRepair(surface).repairLinkLoop(manip, -1, true);
    EXPECT_EQ(manip.manipCount(), records);
}

} // namespace
