/*
 * Places a MeshWalker on a vertex or an edge and checks its heading, the links and faces round it,
 * and what lies ahead. On a vertex the expected answers come from VertCompass or from the known
 * layout of a small mesh, so the two classes are held to one numbering. Compass slots count
 * counter-clockwise while a walker's turns count clockwise, which is why turning right lowers the
 * slot. The later tests leave the regular grid for T-junctions, star vertices, an unoriented
 * vertex and a damaged ring, where a walker may be valid and still have no way forward.
 */
#include "navigation/MeshWalker.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

namespace {

using cx4::LEFT_HANDED;
using cx4::MeshWalker;
using cx4::NO_HANDED;
using cx4::RIGHT_HANDED;

// Reads the slot through a fresh VertCompass, so the expected link owes nothing to the walker
// under test. A slot inside a wider sector gives the link that opens the sector, not -1.
int32_t linkAtCompass(const cx4::CorvexSurface& surface, int32_t vert, int32_t compass)
{
    cx4::VertCompass around(&surface, vert);
    return around.seekCompass(compass).getLinkIndex();
}

// In C++ the remainder takes the sign of the dividend, so a plain % would leave slot 0 - 1 at -1.
// Adding 4 before the second % gives 3, and 5 still gives 1.
int32_t wrap4(int32_t i) { return ((i % 4) + 4) % 4; }

// A 4 x 4 grid of unit quads; every vertex is oriented by its EAST link, so the compass runs
// 3 EAST, 0 NORTH, 1 WEST, 2 SOUTH.
class MeshWalkerGrid : public ::testing::Test {
protected:
    const cx4::LinkData& link(int32_t l) const { return surface.links()[static_cast<uint32_t>(l)]; }
    cx4::VertHandle vert(int32_t i, int32_t j) const { return {grid.gridVert(i, j), &surface}; }

    // The declaration order matters: manip is bound to surface, and grid is built through manip,
    // so each member must be initialised after the one it uses.
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 4, 4);
};

// Names every slot with turn code 0, so the heading is the named link itself. Facing EAST (c = 3),
// the directions t = 0 to 3 must read slots 3, 2, 1, 0. A link's face lies on its
// counter-clockwise side, so the face between directions t and t + 1 belongs to the link at c - t
// - 1.
TEST_F(MeshWalkerGrid, FacingEachCompassSlotOfARegularVertex)
{
    const int32_t v = grid.gridVert(2, 2);
    for (int32_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(testing::Message() << "compass " << c);
        MeshWalker w(vert(2, 2), c, 0, NO_HANDED);
        ASSERT_TRUE(w.isValid());
        EXPECT_TRUE(w.isOnVert());
        EXPECT_TRUE(w.hasForwardOrientation());
        EXPECT_EQ(w.getCurrentLink().index(), linkAtCompass(surface, v, c));
        EXPECT_EQ(w.getLinkDirection(), 0);
        for (int32_t t = 0; t < 4; ++t) {
            // Relative direction t lies at compass H - t; the links and the quadrant faces
            // between them follow.
            EXPECT_EQ(w.getCompassIndex(t), wrap4(c - t));
            EXPECT_EQ(w.getCompassLink(t).index(), linkAtCompass(surface, v, wrap4(c - t)));
            EXPECT_EQ(w.getCompassFace(t).index(),
                      link(linkAtCompass(surface, v, wrap4(c - t - 1))).Face);
        }
        // Direction 3 is the quadrant ahead on the left: c - 3 - 1 wraps back to c, so its face is
        // that of the link the walker faces.
        EXPECT_EQ(w.getCompassFace(3).index(), link(w.getCurrentLink().index()).Face);
        EXPECT_EQ(w.getElementAhead(), (cx4::TopoI{link(w.getCurrentLink().index()).Edge, 0}));
    }
}

// The same four headings are reached by direction, by edge, by turn code and by face side. The
// direction constants run clockwise from NORTH and the slots counter-clockwise, so EAST (1) and
// WEST (3) swap their numbers and NORTH and SOUTH keep theirs.
TEST_F(MeshWalkerGrid, ConstructorsFaceTheDirectionTheyName)
{
    const int32_t v = grid.gridVert(2, 2);
    const int32_t compassOf[4] = {0, 3, 2, 1}; // NORTH, EAST, SOUTH, WEST
    for (int32_t d = cx4::NORTH; d <= cx4::WEST; ++d) {
        SCOPED_TRACE(testing::Message() << "direction " << d);
        EXPECT_EQ(MeshWalker(vert(2, 2), d).getCompassIndex(0), compassOf[d]);
        const int32_t edge = link(linkAtCompass(surface, v, compassOf[d])).Edge;
        EXPECT_EQ(MeshWalker(vert(2, 2), cx4::EdgeHandle(edge, &surface), 0).getCompassIndex(0),
                  compassOf[d]);
        // A turn code puts the named link that many quarter turns to the right.
        EXPECT_EQ(MeshWalker(vert(2, 2), 0, d, NO_HANDED).getCompassIndex(0), d);
    }
    // At the corner (2, 2) of face (2, 2), heading towards sides BOTTOM, RIGHT, TOP, LEFT.
    const int32_t towardsSide[4] = {2, 3, 0, 1};
    // The vertex is the lower left corner of this face, so RIGHT and TOP lead along its sides,
    // while BOTTOM and LEFT lead away from it. The side names a heading and need not touch the
    // vertex.
    const cx4::FaceHandle face(grid.gridFace(2, 2), &surface);
    for (int32_t s = 0; s < 4; ++s)
        EXPECT_EQ(MeshWalker(vert(2, 2), face, s).getCompassIndex(0), towardsSide[s]) << s;
}

// A walker keeps the compass slot it read; an edit of the vertex's ring between two reads
// (its orientation turned, a valence offset set round it) must show in the second.
TEST_F(MeshWalkerGrid, CompassIsReadAgainAfterTheRingChanges)
{
    const int32_t v = grid.gridVert(2, 2);
    const cx4::VertData before = surface.verts()[static_cast<uint32_t>(v)];
    // One change to the ring that must move the walker's link off slot 1. Turning the orientation
    // once moves EAST from slot 3 to 2, and the walker's WEST link from 1 to 0. The offset works
    // through the size instead: five slots put EAST at 3, NORTH at 4 and WEST at 0.
    struct Edit {
        const char* name;
        int32_t turn;         // quarter turns added to the orientation
        int32_t offsetAtLink; // compass slot whose link gets valence offset 1; -1 for none
    };
    const Edit edits[] = {{"turned once", 1, -1}, {"turned twice", 2, -1}, {"turned back", 3, -1},
                          {"offset on the link after it", 0, 2}};
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        MeshWalker w(vert(2, 2), 1, 0, NO_HANDED);
        const int32_t link = w.getCurrentLink().index();
        // This first read matters: it gives the walker a slot to keep, so the read after the edit
        // shows whether a stale one is returned.
        const int32_t first = w.getCompassIndex(0);
        // Looked up before any edit, since the slot number in the table refers to the ring as it
        // was built.
        const int32_t offsetLink = edit.offsetAtLink >= 0 ? linkAtCompass(surface, v, edit.offsetAtLink) : -1;
        if (edit.turn != 0)
            manip.setVertOrient(v, before.OrientLink, (before.OrientDirection + edit.turn) % 4);
        if (offsetLink >= 0)
            manip.setValenceOffset(offsetLink, 1);
        int32_t expected = -1;
        int32_t size = 0;
        ASSERT_TRUE(cx4::VertCompass::locateLink(&surface, v, link, expected, size));
        EXPECT_NE(expected, first);
        EXPECT_EQ(w.getCompassIndex(0), expected);
        EXPECT_EQ(w.getCompassIndex(2), (expected + 2) % size);
        // Puts the orientation back, and the offset after it, so that each edit starts from the
        // same ring and the cases do not add up.
        manip.setVertOrient(v, before.OrientLink, before.OrientDirection);
        if (offsetLink >= 0)
            manip.setValenceOffset(offsetLink, 0);
    }
}

// A turn code is not wrapped as a slot number is: 5 does not count as 1 on four slots. The walker
// ends up with neither link nor vertex.
TEST_F(MeshWalkerGrid, TurnCodeOutsideTheCompassInvalidates)
{
    MeshWalker w(vert(2, 2), 0, 5, NO_HANDED);
    EXPECT_TRUE(w.isInvalid());
    EXPECT_EQ(w.getCurrentLink().index(), -1);
    EXPECT_EQ(w.getVert().index(), -1);
}

// Slot 2 is the second slot of the faceless link's sector, so there is neither an edge nor a face
// to enter. The walker remains valid and still knows its slot; callers have to test the way ahead
// separately from validity.
TEST_F(MeshWalkerGrid, HeadingOffTheBoundaryHasNothingAhead)
{
    // (1, 0) on the bottom row: its faceless WEST link covers WEST and SOUTH.
    MeshWalker w(vert(1, 0), 2, 0, NO_HANDED);
    ASSERT_TRUE(w.isValid());
    EXPECT_FALSE(w.hasForwardOrientation());
    EXPECT_FALSE(w.hasFaceAhead());
    EXPECT_EQ(w.getElementAhead(), (cx4::TopoI{-1, -1}));
    EXPECT_EQ(w.getCompassIndex(0), 2);
}

// A walker on an edge starts out facing across it, into the face of its link. Here that is NORTH
// into face (1, 1), so one right turn heads EAST along the link.
TEST_F(MeshWalkerGrid, EdgeWalkerTurnsRelativeToItsEdge)
{
    const int32_t l = grid.link(grid.gridFace(1, 1), 0); // bottom side of face (1, 1), EAST
    MeshWalker w(cx4::LinkHandle(l, &surface), 0.25);
    ASSERT_TRUE(w.isOnEdge());
    EXPECT_EQ(w.getFaceAhead().index(), grid.gridFace(1, 1));
    EXPECT_EQ(w.getEdge().index(), link(l).Edge);
    EXPECT_DOUBLE_EQ(w.getDistanceFrom(link(l).Vert), 0.25);

    const MeshWalker along = w.turned(1);
    EXPECT_EQ(along.getCurrentLink().index(), l);
    EXPECT_EQ(along.getLinkDirection(), 0);
    EXPECT_DOUBLE_EQ(along.getLinkDistance(), 0.25);
    EXPECT_EQ(along.getStepLength(), 0.0);

    // Turning round along the edge changes to the opposite link, and the distance is then measured
    // from the other end: 1 - 0.25 = 0.75. The edge parameter belongs to the edge and stays the
    // same.
    const MeshWalker back = along.turned(2);
    EXPECT_EQ(back.getCurrentLink().index(), link(l).Opp);
    EXPECT_EQ(back.getLinkDirection(), 0);
    EXPECT_DOUBLE_EQ(back.getLinkDistance(), 0.75);
    EXPECT_DOUBLE_EQ(back.getEdgeParam(), along.getEdgeParam());

    // Link direction 1 means facing across the edge rather than along it. Heading EAST, a right
    // turn looks SOUTH into face (1, 0), which lies on the side of the opposite link.
    const MeshWalker right = along.turned(1);
    EXPECT_EQ(right.getCurrentLink().index(), link(l).Opp);
    EXPECT_EQ(right.getLinkDirection(), 1);
    EXPECT_EQ(right.getFaceAhead().index(), grid.gridFace(1, 0));

    const MeshWalker left = along.turned(3);
    EXPECT_EQ(left.getFaceAhead().index(), grid.gridFace(1, 1));
}

TEST_F(MeshWalkerGrid, TurnedOnAVertexFollowsTheCompass)
{
    MeshWalker w(vert(2, 2), 0, 0, NO_HANDED); // NORTH
    EXPECT_EQ(w.turned(1).getCompassIndex(0), 3);
    EXPECT_EQ(w.turned(2).getCompassIndex(0), 2);
    EXPECT_EQ(w.turned(3).getCompassIndex(0), 1);
    EXPECT_EQ(w.turned(0).getCompassIndex(0), 0);
}

TEST_F(MeshWalkerGrid, FaceOrientationAndPositionInTheQuadrants)
{
    MeshWalker north(vert(2, 2), 0, 0, NO_HANDED);
    // Ahead-right is face (2, 2), whose side 0 runs along the walker's right.
    EXPECT_EQ(north.getCompassFace(0).index(), grid.gridFace(2, 2));
    EXPECT_EQ(north.getCompassFaceOrientation(0), 0);
    EXPECT_EQ(north.getCompassFaceOrientation(7), 4);
    EXPECT_EQ(north.getCompassFacePos(0), (cx4::Point<2, double, 1>{0.0, 0.0, 1.0}));
    // Behind-left is face (1, 1): the walker stands at its far corner.
    EXPECT_EQ(north.getCompassFacePos(2), (cx4::Point<2, double, 1>{1.0, 1.0, 1.0}));

    MeshWalker east(vert(2, 2), 3, 0, NO_HANDED);
    EXPECT_EQ(east.getCompassFace(0).index(), grid.gridFace(2, 1));
    // Positions are in the face's own frame, whichever way the walker looks. Vertex (2, 2) is the
    // upper left corner of face (2, 1), hence (0, 1).
    EXPECT_EQ(east.getCompassFacePos(0), (cx4::Point<2, double, 1>{0.0, 1.0, 1.0}));
    EXPECT_EQ(east.getCompassVert(0).index(), grid.gridVert(3, 2));
}

TEST(MeshWalkerTJunction, FacingIntoTheFlatFaceHasNoLinkAhead)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(manip);
    // Vertex 4 lies inside the bottom side of face 2; compass 0 (NORTH) is inside that face.
    MeshWalker w(cx4::VertHandle(mesh.vert(4), &surface), 0, 0, NO_HANDED);
    ASSERT_TRUE(w.isValid());
    // With no link in slot 0 the walker looks into the face itself: direction 1 instead of 0, and
    // a face index instead of an edge in the element ahead. Both quadrants ahead, 3 and 0, are
    // then the same face.
    EXPECT_EQ(w.getLinkDirection(), 1);
    EXPECT_TRUE(w.hasFaceAhead());
    EXPECT_EQ(w.getElementAhead(), (cx4::TopoI{mesh.face(2), 1}));
    EXPECT_EQ(w.getCompassLink(0).index(), -1);
    EXPECT_EQ(w.getCompassFace(3).index(), mesh.face(2));
    EXPECT_EQ(w.getCompassFace(0).index(), mesh.face(2));
    EXPECT_EQ(w.getCompassLink(1).index(), mesh.link(2, 1)); // EAST, in face 2
    EXPECT_EQ(w.getCompassLink(2).index(), mesh.link(1, 3)); // SOUTH
    EXPECT_EQ(w.getCompassLink(3).index(), mesh.link(0, 2)); // WEST
    EXPECT_EQ(w.getCompassIndex(0), 0);
}

TEST(MeshWalkerStar, HalfTurnWithoutHandAtAStarVertexDoesNotTurn)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh star = cxtest::buildStar(manip, 5);
    MeshWalker w(cx4::LinkHandle(star.link(0, 0), &surface), NO_HANDED, 2);
    ASSERT_TRUE(w.isValid());
    // Five slots have no slot opposite the link, so without a hand there is no straight on. The
    // walker keeps the named link and marks the missing heading with direction 2.
    EXPECT_EQ(w.getLinkDirection(), 2);
    EXPECT_FALSE(w.hasForwardOrientation());
    EXPECT_EQ(w.getCurrentLink().index(), star.link(0, 0));

    // With a hand the half turn counts two slots: left-handed, clockwise from the link.
    const int32_t compass = cx4::VertCompass(&surface, star.vert(0)).seekLink(star.link(0, 0)).getCompass();
    MeshWalker left(cx4::LinkHandle(star.link(0, 0), &surface), LEFT_HANDED, 2);
    EXPECT_TRUE(left.hasForwardOrientation());
    // Three slots up on a ring of five is two down. For the link in slot 3, the left hand arrives
    // at (3 + 3) % 5 = 1 and the right hand at (3 + 2) % 5 = 0.
    EXPECT_EQ(left.getCompassIndex(0), (compass + 3) % 5);
    MeshWalker right(cx4::LinkHandle(star.link(0, 0), &surface), RIGHT_HANDED, 2);
    EXPECT_EQ(right.getCompassIndex(0), (compass + 2) % 5);
}

TEST(MeshWalkerStar, ValenceThreeCompassDependsOnTheHand)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh star = cxtest::buildStar(manip, 3);
    const cx4::VertHandle centre(star.vert(0), &surface);
    MeshWalker right(centre, 0, 0, RIGHT_HANDED);
    // With a hand the directions are counted slot by slot, so three steps on a ring of three come
    // back to the link ahead.
    EXPECT_EQ(right.getCompassLink(3).index(), right.getCompassLink(0).index());
    EXPECT_NE(right.getCompassLink(2).index(), -1);
    MeshWalker plain(centre, 0, 0, NO_HANDED);
    // Without a hand, right and left still have their neighbouring links, but nothing lies
    // straight behind on three slots.
    EXPECT_EQ(plain.getCompassLink(2).index(), -1);
    EXPECT_NE(plain.getCompassLink(1).index(), -1);
    EXPECT_NE(plain.getCompassLink(3).index(), -1);
}

// Straight on from every link of every inner vertex of a mesh with valences 3, 5 and 6 and
// T-junctions: only a vertex of four compass slots has a way ahead, two slots round from the
// link, whichever hand turns there.
TEST(MeshWalkerStar, StraightOnHasAWayAheadOnlyWhereTheCompassHasFourSlots)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    cxtest::buildGridWithStars(manip, 10);
    int32_t regular = 0;
    int32_t other = 0;
    for (int32_t v = 0; v < static_cast<int32_t>(surface.verts().size()); ++v) {
        const cx4::VertHandle vert(v, &surface);
        if (!vert.isValid() || vert.isStar())
            continue;
        cx4::VertCompass around(&surface, v);
        // The loop takes exactly one full circuit, which leaves the compass back on its first link
        // for the loop below. A single faceless link rules the vertex out.
        bool inner = true;
        for (int32_t k = 0; k < around.getLinkCount(); ++k, ++around)
            inner = inner && surface.links()[static_cast<uint32_t>(around.getLinkIndex())].Face != -1;
        for (int32_t k = 0; inner && k < around.getLinkCount(); ++k, ++around) {
            const int32_t l = around.getLinkIndex();
            SCOPED_TRACE(testing::Message() << "vertex " << v << " link " << l);
            for (const int32_t hand : {NO_HANDED, LEFT_HANDED}) {
                MeshWalker w(cx4::LinkHandle(l, &surface), hand, 2);
                ASSERT_TRUE(w.isValid());
                if (vert.compassCount() == 4) {
                    ++regular;
                    EXPECT_TRUE(w.hasForwardOrientation());
                    EXPECT_EQ(w.getCompassIndex(0), wrap4(around.getCompass() + 2));
                } else if (hand == NO_HANDED) {
                    // Counted for the handless walker only. With a hand on such a vertex the test
                    // asks no more than that the walker is valid.
                    ++other;
                    EXPECT_FALSE(w.hasForwardOrientation());
                }
            }
        }
    }
    // Without these counts the test would pass on a mesh where no vertex reached the checks.
    EXPECT_GT(regular, 0);
    EXPECT_GT(other, 0);
}

TEST(MeshWalkerUnoriented, VertexWithoutOrientationGivesNoHeading)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    cxtest::MeshLayout layout = cxtest::gridLayout(2, 2);
    layout.unorientedVerts = {4};
    const cxtest::TestMesh mesh = cxtest::buildMesh(manip, layout);
    const cx4::VertHandle centre(mesh.vert(4), &surface);

    EXPECT_TRUE(MeshWalker(centre, 0, 0, NO_HANDED).isInvalid());
    EXPECT_TRUE(MeshWalker(centre, cx4::NORTH).isInvalid());

    const int32_t orient = surface.verts()[static_cast<uint32_t>(mesh.vert(4))].OrientLink;
    // Starting from a link still finds the vertex, so the walker is valid, but without an
    // orientation no slot can be numbered. It falls back to the vertex's stored OrientLink, which
    // is not the link it was given.
    MeshWalker w(cx4::LinkHandle(mesh.link(0, 2), &surface), NO_HANDED, 1);
    ASSERT_TRUE(w.isValid());
    EXPECT_EQ(w.getLinkDirection(), 2);
    EXPECT_FALSE(w.hasForwardOrientation());
    EXPECT_EQ(w.getCurrentLink().index(), orient);
    EXPECT_EQ(w.getCompassIndex(0), -1);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(w.getCompassLink(i).index(), -1);
        EXPECT_EQ(w.getCompassFace(i).index(), -1);
    }
}

TEST(MeshWalkerCorrupt, BrokenRingEndsInAnInvalidWalkerWithAReport)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    const cx4::VertHandle centre(grid.gridVert(1, 1), &surface);
    const int32_t east = surface.verts()[static_cast<uint32_t>(centre.index())].OrientLink;

    cxtest::DebugCapture capture;
    // The link before EAST in its face no longer has an Opp: a forward turn cannot go on.
    surface.links()[static_cast<uint32_t>(surface.links()[static_cast<uint32_t>(east)].Prev)].Opp = -1;
    // Turn code 1 asks for the heading one slot counter-clockwise of EAST. That step goes over the
    // previous link's Opp, which is now -1.
    MeshWalker w(cx4::LinkHandle(east, &surface), NO_HANDED, 1);
    EXPECT_TRUE(w.isInvalid());
    EXPECT_GE(capture.count(), 1u);

    // An orientation link that is not a live link leaves nothing to stand on.
    surface.verts()[static_cast<uint32_t>(centre.index())].OrientLink = 100000;
    // Drops the reports of the first case, so that the count below can only come from the second.
    capture.clear();
    EXPECT_TRUE(MeshWalker(cx4::VertHandle(centre.index(), &surface), cx4::NORTH).isInvalid());
    EXPECT_GE(capture.count(), 1u);
}

} // namespace
