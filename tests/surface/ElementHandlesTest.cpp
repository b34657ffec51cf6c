/*
 * Exercises the handles that name a vertex, face, edge or link by index and surface and answer
 * topology questions from the surface's lists. TopologyManip builds and edits the mesh, then the
 * handles navigate and count over it. Counts stay in a handle under a stamp of the surface's
 * change counter, so a test that writes to links() directly has to call touch() before a handle
 * that has already counted will count again. The later tests break rings or pass bad indices and
 * expect zero counts, default records or an index of -1.
 */
#include "surface/ElementHandles.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace cx4;
using cxtest::TestMesh;

namespace {

class ElementHandlesTest : public ::testing::Test {
protected:
    VertHandle vert(int32_t v) { return {v, &surface}; }
    FaceHandle face(int32_t f) { return {f, &surface}; }
    EdgeHandle edge(int32_t e) { return {e, &surface}; }
    LinkHandle link(int32_t l) { return {l, &surface}; }

    CorvexSurface surface;
    // Has to stay below surface: members are built in declaration order and this initializer takes
    // the surface.
    TopologyManip manip{surface};
};

// Holds two related counts so that one EXPECT_EQ checks both. The meaning follows the countsOf
// overload: links and compass slots for a vertex, links and corners for a face, links and faces
// for an edge.
struct Counts {
    int32_t first;
    int32_t second;
    friend bool operator==(const Counts&, const Counts&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Counts;
// without it a failure would print raw bytes instead of the two numbers.
std::ostream& operator<<(std::ostream& os, const Counts& c)
{
    return os << "(" << c.first << ", " << c.second << ")";
}

Counts countsOf(const VertHandle& v) { return {v.valence(), v.compassCount()}; }
Counts countsOf(const FaceHandle& f) { return {f.getLinkCount(), f.cornerCount()}; }
Counts countsOf(const EdgeHandle& e) { return {e.getLinkCount(), e.getFaceCount()}; }

} // namespace

TEST_F(ElementHandlesTest, ValenceCountsLinksAndCompassSlots)
{
    struct Case {
        const char* name;
        std::function<int32_t(TopologyManip&)> build; // returns the vertex
        Counts counts;
    };
    // The second number exceeds the first by the valence offsets at the vertex. Three links at the
    // T-junction still fill 4 slots, and the two links at the grid corner do as well.
    const Case cases[] = {
        {"regular interior", [](TopologyManip& m) {
             return cxtest::buildRegularGrid(m, 2, 2).gridVert(1, 1); },
         {4, 4}},
        {"T-junction", [](TopologyManip& m) { return cxtest::buildTJunctionGrid(m).vert(4); },
         {3, 4}},
        {"grid corner closed by its faceless link",
         [](TopologyManip& m) { return cxtest::buildRegularGrid(m, 2, 2).gridVert(0, 0); },
         {2, 4}},
        {"valence 5", [](TopologyManip& m) { return cxtest::buildStar(m, 5).vert(0); }, {5, 5}},
        {"valence 3", [](TopologyManip& m) { return cxtest::buildStar(m, 3).vert(0); }, {3, 3}},
        {"star vertex, walked face by face",
         [](TopologyManip& m) {
             const int32_t v = cxtest::buildStar(m, 5).vert(0);
             auto& s = dynamic_cast<CorvexSurface&>(*m.geometry());
             // Keeps the orient link but clears the direction, so the same star as in the "valence
             // 5" row must reach {5, 5} without a stored direction.
             m.setVertOrient(v, s.verts()[v].OrientLink, INVALID_DIRECTION);
             return v;
         },
         {5, 5}},
        {"poke point",
         [](TopologyManip& m) {
             const TestMesh grid = cxtest::buildRegularGrid(m, 2, 2);
             const int32_t v = grid.gridVert(1, 1);
             // Drops the orient link and direction left by the grid builder before the poke point
             // links are set.
             m.setVertOrient(v, -1, INVALID_DIRECTION);
             // One link per surrounding face, each starting at the centre vertex: corner 2 of face
             // 0, corner 3 of face 1, corner 1 of face 2 and corner 0 of face 3.
             m.setPokePoint(v, {grid.link(0, 2), grid.link(1, 3), grid.link(2, 1), grid.link(3, 0)});
             return v;
         },
         {4, 4}},
        {"ring broken by an Opp of -1",
         [](TopologyManip& m) {
             const TestMesh grid = cxtest::buildRegularGrid(m, 2, 2);
             // A ring that cannot be closed counts as nothing at all, so the expected pair is {0,
             // 0} and not the part walked before the gap.
             m.setNeighborLink(grid.link(3, 0), -1);
             return grid.gridVert(1, 1);
         },
         {0, 0}},
        {"unlinked", [](TopologyManip& m) { return m.createVert(); }, {0, 0}},
    };
    for (const Case& c : cases) {
        // A new surface for each row keeps the index returned by build independent of the rows
        // before it.
        CorvexSurface s;
        TopologyManip m(s);
        const VertHandle v(c.build(m), &s);
        EXPECT_EQ(countsOf(v), c.counts) << c.name;
        // Irregularity follows the compass slots, not the links: the T-junction with 3 links is
        // regular, while the unlinked vertex with 0 slots is irregular.
        EXPECT_EQ(v.isIrregular(), c.counts.second != 4) << c.name;
    }
}

TEST_F(ElementHandlesTest, CornerCountSkipsTJunctionsAndTakesReflexCornersAway)
{
    struct Case {
        const char* name;
        std::function<int32_t(TopologyManip&)> build; // returns the face
        Counts counts;
    };
    // Here valence offsets lower the second number. The T-junction quad has 5 links and 5 - 1 = 4
    // corners, the L-shape has 6 links and 6 - 2 = 4, and the pentagon has no offset and keeps 5.
    const Case cases[] = {
        {"quad", [](TopologyManip& m) { return cxtest::buildRegularGrid(m, 1, 1).face(0); },
         {4, 4}},
        {"quad with a T-junction", [](TopologyManip& m) {
             return cxtest::buildTJunctionGrid(m).face(2); }, {5, 4}},
        {"L-shape", [](TopologyManip& m) { return cxtest::buildLShape(m).face(0); }, {6, 4}},
        {"pentagon", [](TopologyManip& m) { return cxtest::buildPentagon(m).face(0); }, {5, 5}},
        {"face without links", [](TopologyManip& m) { return m.createFace(); }, {0, 0}},
    };
    for (const Case& c : cases) {
        CorvexSurface s;
        TopologyManip m(s);
        EXPECT_EQ(countsOf(FaceHandle(c.build(m), &s)), c.counts) << c.name;
    }
}

// The counts are cached against the change counter: a change that does not move it is not
// seen, one that does is seen once, and a stamp of 0 always counts.
TEST_F(ElementHandlesTest, CachedCountsRefreshWhenTheChangeCounterMoves)
{
    const TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    const FaceHandle f = face(grid.gridFace(0, 0));
    const VertHandle v = vert(grid.gridVert(1, 1));
    const EdgeHandle e = edge(grid.edge(0, 1));
    // A handle starts with stamp 0 and takes the counter's value only when it first counts, as the
    // check after the three counts shows.
    EXPECT_EQ(f.stamp(), 0);
    EXPECT_EQ(f.cornerCount(), 4);
    EXPECT_EQ(v.compassCount(), 4);
    EXPECT_EQ(e.getFaceCount(), 1);
    EXPECT_EQ(f.stamp(), surface.changeCounter());

    // Behind the counter's back: the handles keep what they counted.
    const int32_t corner = grid.link(0, 2);
    // This link starts at the centre vertex and lies in face f, so its offset of 1 acts on both:
    // the face goes from 4 corners to 3, the vertex from 4 slots to 5.
    surface.links()[corner].Flags = 1;
    // Takes the face from the only side of edge e that had one, so its face count drops from 1 to
    // 0 once it is counted again.
    surface.links()[grid.link(0, 0)].Face = -1;
    EXPECT_EQ(f.cornerCount(), 4);
    EXPECT_EQ(v.compassCount(), 4);
    EXPECT_EQ(e.getFaceCount(), 1);

    surface.touch();
    EXPECT_EQ(f.cornerCount(), 3);
    EXPECT_EQ(v.compassCount(), 5);
    EXPECT_EQ(e.getFaceCount(), 0);
    EXPECT_EQ(f.stamp(), surface.changeCounter());

    // An edit through the transaction moves the counter too.
    manip.setValenceOffset(corner, 2);
    // The new offset replaces the old 1 instead of adding to it: 4 - 2 = 2 corners and 4 + 2 = 6
    // slots.
    EXPECT_EQ(f.cornerCount(), 2);
    EXPECT_EQ(v.compassCount(), 6);

    // A copy of a refreshed handle shares its stamp; a handle made by navigation has none.
    const FaceHandle copy = f;
    EXPECT_EQ(copy.stamp(), surface.changeCounter());
    EXPECT_EQ(link(corner).face().stamp(), 0);
    // The two stamps differ here, 0 against the current counter, so equality must not depend on
    // the stamp.
    EXPECT_EQ(link(corner).face(), f);
}

TEST_F(ElementHandlesTest, NewHandleCountsOnANewSurface)
{
    // Filled slot by slot: the counter is still at 1, and a stamp of 0 differs from it.
    CorvexSurface fresh;
    // The modulo terms tie each link to its two neighbours: link 0 gets 2 and 1, link 1 gets 0 and
    // 2, link 2 gets 1 and 0. That closes a triangle.
    for (int32_t k = 0; k < 3; ++k)
        fresh.links().createAt(k, LinkData{(k + 2) % 3, (k + 1) % 3, k, k, 0, k, 0});
    fresh.faces().createAt(0, FaceData{0, 0});
    ASSERT_EQ(fresh.changeCounter(), 1);
    EXPECT_EQ(countsOf(FaceHandle(0, &fresh)), (Counts{3, 3}));
}

TEST_F(ElementHandlesTest, LinkAndFaceNavigation)
{
    const TestMesh grid = cxtest::buildRegularGrid(manip, 2, 1);
    const LinkHandle l = link(grid.link(0, 1)); // face 0, from (1, 0) going NORTH
    EXPECT_EQ(l.next().index(), grid.link(0, 2));
    EXPECT_EQ(l.prev().index(), grid.link(0, 0));
    EXPECT_EQ(l.opp().face().index(), grid.face(1));
    EXPECT_EQ(l.vert().index(), grid.gridVert(1, 0));
    EXPECT_EQ(l.face().index(), grid.face(0));
    // Edges are looked up by vertex number. A grid two faces wide has 3 vertices per row, so (1,
    // 0) is number 1 and (1, 1) is number 3 + 1 = 4.
    EXPECT_EQ(l.edge().index(), grid.edge(1, 4));
    EXPECT_EQ(l.knotInterval(), 1.0);
    EXPECT_EQ(l.valenceOffset(), 0);
    EXPECT_EQ(linkEdge(surface, l.index()), l.edge());

    manip.setFaceFlags(grid.face(0), kFaceNunurbs | kFaceHidden);
    const FaceHandle f = face(grid.face(0));
    EXPECT_TRUE(f.isNunurbs());
    EXPECT_EQ(f.flags(), kFaceNunurbs | kFaceHidden);
    EXPECT_FALSE(face(grid.face(1)).isNunurbs());
    EXPECT_EQ(f.originLink().index(), grid.link(0, 0));
    EXPECT_EQ(f.originVert().index(), grid.gridVert(0, 0));
    EXPECT_EQ(f.originEdge().index(), grid.edge(0, 1));

    const VertHandle v = vert(grid.gridVert(1, 0));
    EXPECT_EQ(v.orientLink().vert(), v);
    EXPECT_EQ(v.direction(), surface.verts()[v.index()].OrientDirection);
    EXPECT_FALSE(v.isUnlinked());
    EXPECT_FALSE(v.isStar());
    EXPECT_TRUE(vert(manip.createVert()).isUnlinked());
}

TEST_F(ElementHandlesTest, EdgeQueriesOnAnInteriorAndABoundaryEdge)
{
    const TestMesh grid = cxtest::buildRegularGrid(manip, 2, 1);
    const int32_t left = grid.face(0);
    const int32_t right = grid.face(1);
    const int32_t a = grid.gridVert(1, 0);
    const int32_t b = grid.gridVert(1, 1);
    const EdgeHandle inner = edge(grid.edge(grid.gridVertNumber(1, 0), grid.gridVertNumber(1, 1)));
    const int32_t first = inner.firstLink().index();
    const int32_t second = inner.link(1).index();
    ASSERT_NE(first, second);
    // Link positions wrap round the edge ring, so on an edge with two links position 2 is position
    // 0 again.
    EXPECT_EQ(inner.link(2).index(), first);
    EXPECT_EQ(countsOf(inner), (Counts{2, 2}));
    EXPECT_FALSE(inner.isBoundary());
    EXPECT_TRUE(inner.isManifold());

    const int32_t firstFace = link(first).face().index();
    // The test does not assume which side the edge's first link lies on; the expected faces and
    // vertices are derived from whichever link comes first.
    const int32_t secondFace = firstFace == left ? right : left;
    const int32_t firstVert = link(first).vert().index();
    const int32_t secondVert = firstVert == a ? b : a;
    EXPECT_EQ(inner.face(0).index(), firstFace);
    EXPECT_EQ(inner.face(1).index(), secondFace);
    EXPECT_EQ(inner.vert(true).index(), firstVert);
    EXPECT_EQ(inner.vert(false).index(), secondVert);
    EXPECT_EQ(inner.otherLink(first).index(), second);
    EXPECT_EQ(inner.otherLink(second).index(), first);
    EXPECT_EQ(inner.otherFace(firstFace).index(), secondFace);
    EXPECT_EQ(inner.otherFace(secondFace).index(), firstFace);
    EXPECT_EQ(inner.otherVert(firstVert).index(), secondVert);
    EXPECT_EQ(inner.otherVert(secondVert).index(), firstVert);
    EXPECT_EQ(inner.linkOnFace(secondFace).index(), second);
    EXPECT_EQ(inner.linkFromVert(secondVert).index(), second);
    // Both sides of this edge have a face, so looking for the faceless side with -1 finds no link.
    EXPECT_EQ(inner.linkOnFace(-1).index(), -1);
    EXPECT_EQ(inner.indexOfLink(second), 1);
    EXPECT_EQ(inner.indexOfFace(firstFace), 0);
    EXPECT_EQ(inner.indexOfLink(grid.link(0, 0)), -1);
    EXPECT_TRUE(inner.hasLink(second));
    EXPECT_TRUE(inner.hasFace(secondFace));
    EXPECT_FALSE(inner.hasFace(-1));
    EXPECT_FALSE(inner.hasFaceTwice(firstFace));
    EXPECT_TRUE(inner.hasVert(a));
    EXPECT_TRUE(inner.hasVert(b));
    EXPECT_FALSE(inner.hasVert(grid.gridVert(0, 0)));

    const EdgeHandle outer = edge(grid.edge(grid.gridVertNumber(0, 0), grid.gridVertNumber(1, 0)));
    // The outer side of a boundary edge still has a link, only without a face: 2 links but 1 face.
    // That is why hasFace(-1) is true here and false on the inner edge.
    EXPECT_EQ(countsOf(outer), (Counts{2, 1}));
    EXPECT_TRUE(outer.isBoundary());
    EXPECT_TRUE(outer.hasFace(-1));
    EXPECT_FALSE(outer.hasEndCondition());
    manip.setEndCondition(outer.index(), 2.5);
    EXPECT_TRUE(outer.hasEndCondition());
    EXPECT_EQ(outer.endCondition(), 2.5);

    // A face on both sides of an edge (a slit).
    surface.links()[second].Face = firstFace;
    EXPECT_TRUE(inner.hasFaceTwice(firstFace));
}

TEST_F(ElementHandlesTest, EdgeWithoutLinksHasNothing)
{
    cxtest::buildRegularGrid(manip, 1, 1);
    // With no links there is no faceless side either, so -1 must not match as it does on a
    // boundary edge. Such an edge is neither manifold nor boundary.
    const EdgeHandle bare = edge(manip.createEdge());
    EXPECT_EQ(countsOf(bare), (Counts{0, 0}));
    EXPECT_FALSE(bare.hasFace(-1));
    EXPECT_FALSE(bare.hasLink(-1));
    EXPECT_FALSE(bare.hasVert(-1));
    EXPECT_FALSE(bare.hasFaceTwice(-1));
    EXPECT_EQ(bare.indexOfFace(-1), -1);
    EXPECT_EQ(bare.indexOfLink(-1), -1);
    EXPECT_EQ(bare.linkOnFace(-1).index(), -1);
    EXPECT_EQ(bare.linkFromVert(-1).index(), -1);
    EXPECT_FALSE(bare.isManifold());
    EXPECT_FALSE(bare.isBoundary());
}

// Corrupt rings end their walks with a report and "nothing counted", never a hang.
TEST_F(ElementHandlesTest, WalksOverCorruptRingsAreBounded)
{
    const TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    cxtest::DebugCapture reports;

    // The edge ring turns into a loop that never comes back to the edge's Link.
    const EdgeHandle e = edge(grid.edge(grid.gridVertNumber(1, 0), grid.gridVertNumber(1, 1)));
    const int32_t second = e.link(1).index();
    // From the first link the walk reaches second and then stays there, because second is now its
    // own opposite.
    surface.links()[second].Opp = second;
    surface.touch();
    EXPECT_EQ(countsOf(e), (Counts{0, 0}));
    // No link carries face -2, so the search cannot end early on a match and has to run into the
    // loop.
    EXPECT_FALSE(e.hasFace(-2));
    // One report comes from the count and one from hasFace. The two getters in countsOf share a
    // single walk, since a failed count is kept under the stamp too.
    EXPECT_EQ(reports.count(), 2u);
    // Each ring is repaired before the next one is broken, so a later report can only come from
    // the new damage.
    surface.links()[second].Opp = e.firstLink().index();

    // The face cycle leaves the link list.
    reports.clear();
    const int32_t cut = grid.link(3, 2);
    const int32_t next = surface.links()[cut].Next;
    surface.links()[cut].Next = 1000000;
    surface.touch();
    EXPECT_EQ(countsOf(face(grid.gridFace(1, 1))), (Counts{0, 0}));
    EXPECT_EQ(reports.count(), 1u);
    surface.links()[cut].Next = next;

    // Turning round the centre loops between two of its links without reaching the first.
    reports.clear();
    const VertHandle centre = vert(grid.gridVert(1, 1));
    const LinkHandle a = centre.orientLink();
    const LinkHandle b = a.opp().next();
    const LinkHandle c = b.opp().next();
    // Turning goes by opp().next(), which gives a, b, c. With c's opposite set to a's, the step
    // after c is b again, so the walk runs a, b, c, b, c and never returns to a.
    surface.links()[c.index()].Opp = a.opp().index();
    surface.touch();
    EXPECT_EQ(countsOf(centre), (Counts{0, 0}));
    EXPECT_EQ(reports.count(), 1u);
}

TEST_F(ElementHandlesTest, ValidityAndOutOfRangeIndices)
{
    const TestMesh grid = cxtest::buildRegularGrid(manip, 1, 1);
    EXPECT_TRUE(face(grid.face(0)).isValid());
    EXPECT_TRUE(link(grid.link(0, 0)).isValid());
    EXPECT_TRUE(vert(grid.gridVert(0, 0)).isValid());
    EXPECT_TRUE(edge(grid.edge(0, 1)).isValid());

    EXPECT_FALSE(FaceHandle().isValid());
    EXPECT_FALSE(FaceHandle(0, nullptr).isValid());
    EXPECT_FALSE(face(-1).isValid());
    // The list size is the first index past the end, the tightest out-of-range case.
    EXPECT_FALSE(face(static_cast<int32_t>(surface.faces().size())).isValid());
    EXPECT_FALSE(vert(static_cast<int32_t>(surface.verts().size())).isValid());
    EXPECT_FALSE(edge(static_cast<int32_t>(surface.edges().size())).isValid());
    EXPECT_FALSE(link(static_cast<int32_t>(surface.links().size())).isValid());

    const int32_t extra = manip.createFace();
    // A second face after extra keeps the deleted slot from being the last one, so the index is
    // refused because the slot is empty and not because it is out of range.
    manip.createFace();
    manip.deleteFace(extra);
    EXPECT_FALSE(face(extra).isValid());

    // Reads past a list give its default record and handles of nothing, not a crash.
    const LinkHandle far(1 << 30, &surface);
    EXPECT_EQ(far.data(), LinkData{});
    // Navigation can be chained without checks: a step from a missing element gives a handle with
    // index -1, whose counts are 0 and whose interval is the default -1.0.
    EXPECT_EQ(far.next().index(), -1);
    EXPECT_EQ(far.vert().valence(), 0);
    EXPECT_EQ(far.face().cornerCount(), 0);
    EXPECT_EQ(far.edge().knotInterval(), -1.0);
    EXPECT_EQ(FaceHandle().cornerCount(), 0);
    EXPECT_EQ(VertHandle().direction(), INVALID_DIRECTION);
}

TEST_F(ElementHandlesTest, IteratorHandlesNameTheCurrentElement)
{
    cxtest::buildRegularGrid(manip, 2, 1);
    auto it = surface.faces().begin();
    ++it;
    const FaceHandle f = handleAt(surface, it);
    EXPECT_EQ(f.index(), static_cast<int32_t>(it.index()));
    EXPECT_EQ(f.surface(), &surface);
    EXPECT_EQ(f.stamp(), 0);
    // The end iterator must become index -1, not the list size, so the handle clearly names
    // nothing.
    EXPECT_EQ(handleAt(surface, surface.faces().end()).index(), -1);
    EXPECT_EQ(handleAt(surface, surface.edges().end()).index(), -1);
    EXPECT_EQ(handleAt(surface, surface.edges().begin()).index(), 0);
}
