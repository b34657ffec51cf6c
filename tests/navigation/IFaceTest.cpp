/*
 * Checks the walk round the links of a face and the walk round the links of an edge. An IFace has
 * an iteration, with a start, a position and a wrapped flag, and a cursor that queries move to the
 * link they read. Moves and successful seeks change the iteration, whereas offset queries,
 * collectors and moveToSide change just the cursor. Side numbers count corners from the link the
 * walker was built on. Broken links must end in a report and a finished or empty walk, not an
 * endless loop.
 */
#include "navigation/IFace.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "navigation/EdgeLinkIterator.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using cx4::IFace;

// getSide at the positions 0 .. count - 1 of the iteration.
std::vector<int32_t> sides(IFace& it, int32_t count)
{
    std::vector<int32_t> result;
    for (int32_t k = 0; k < count; ++k)
        result.push_back(it.getSide(k));
    return result;
}

TEST(IFace, SidesOfTJunctionQuadLShapeAndTriangle)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh tjunction = cxtest::buildTJunctionGrid(manip);
    const cxtest::TestMesh lshape = cxtest::buildLShape(manip);
    cxtest::MeshLayout triangleSpec;
    triangleSpec.vertCount = 3;
    triangleSpec.faces = {{{0, 1, 2}}};
    const cxtest::TestMesh triangle = cxtest::buildMesh(manip, triangleSpec);

    IFace quad(&surface, tjunction.face(2));
    EXPECT_EQ(quad.getLinkCount(), 5);
    EXPECT_EQ(quad.getSideCount(), 4);
    EXPECT_FALSE(quad.hasReflexCorner());
    // Link 1 starts at a T-junction and not at a corner, so it shares side 0 with link 0.
    EXPECT_EQ(sides(quad, 5), (std::vector<int32_t>{0, 0, 1, 2, 3}));
    std::vector<bool> corners;
    for (int32_t k = 0; k < 5; ++k)
        corners.push_back(quad.isCorner(k));
    EXPECT_EQ(corners, (std::vector<bool>{true, false, true, true, true}));
    quad += 1;
    EXPECT_TRUE(quad.isTJunctionAt());

    IFace l(&surface, lshape.face(0));
    EXPECT_EQ(l.getLinkCount(), 6);
    EXPECT_EQ(l.getSideCount(), 4);
    EXPECT_TRUE(l.hasReflexCorner());
    // A corner raises the side number by one and the reflex corner at link 3 lowers it by one,
    // hence 2 and then 1 again. Five ordinary corners less one give the four sides.
    EXPECT_EQ(sides(l, 6), (std::vector<int32_t>{0, 1, 2, 1, 2, 3}));
    l += 3;
    EXPECT_TRUE(l.isReflexAt());
    EXPECT_EQ(l.getLinkKind(), 2);

    IFace tri(&surface, triangle.face(0));
    EXPECT_EQ(tri.getSideCount(), 3);
    // Offset 3 on a triangle wraps to the first link.
    EXPECT_EQ(sides(tri, 4), (std::vector<int32_t>{0, 1, 2, 0}));
}

// An origin link followed by the reflex corner takes the corner count below 0 before the next
// corner; that corner must not pass for side 0: a walk built without a start side starts at the
// origin, as face splits and frames assume (a split otherwise handed the origin to the new face
// and left the old one with a link cycle that did not close).
TEST(IFace, AWalkFromAnOriginBeforeTheReflexCornerStartsAtTheOrigin)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh lshape = cxtest::buildLShape(manip);
    const int32_t face = lshape.face(0);
    const int32_t origin = lshape.link(0, 2);
    manip.setFaceOrigin(face, origin);

    IFace l(&surface, face);
    EXPECT_EQ(l.getLinkIndex(), origin);
    EXPECT_EQ(l.getAbsolutePos(), 0);
    EXPECT_EQ(l.getSideCount(), 4);
    // The walk visits links 2, 3, 4, 5, 0 and 1. The reflex corner at link 3 takes the count from
    // 0 to -1, which reads as side 3 of 4, and link 4 brings it back to 0.
    EXPECT_EQ(sides(l, 6), (std::vector<int32_t>{0, 3, 0, 1, 2, 3}));
    // A start side is still found past the dip.
    IFace second(&surface, face, 2);
    // From the origin the counts are 0, -1, 0, 1, 2, so side 2 begins at the fifth link visited,
    // which is link 0.
    EXPECT_EQ(second.getLinkIndex(), lshape.link(0, 0));
}

class IFaceGrid : public ::testing::Test {
protected:
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    // The initializers of grid and face use the members above them, so the declaration order has
    // to stay. The face has its corners at grid points (1, 1), (2, 1), (2, 2) and (1, 2).
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    int32_t face = grid.gridFace(1, 1);
};

TEST_F(IFaceGrid, StartSidePicksTheCornerThatStartsIt)
{
    struct Case {
        int32_t startSide;
        int32_t absolutePos;
    };
    // Side 4 is reached by the origin link itself, examined last; 7 by no corner.
    for (const Case& k : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 0}, Case{7, 0}}) {
        SCOPED_TRACE(k.startSide);
        IFace it(&surface, face, k.startSide);
        EXPECT_EQ(it.getAbsolutePos(), k.absolutePos);
        EXPECT_EQ(it.getLinkIndex(), grid.link(face, k.absolutePos));
        // Sides are numbered from the link the walk starts on, so it is side 0 for any start side.
        EXPECT_EQ(it.getSide(), 0);
        EXPECT_EQ(it.getSide(1), 1);
    }
}

TEST_F(IFaceGrid, IterationMovesWrapAtTheStart)
{
    IFace it(&surface, face);
    it += 4;
    EXPECT_TRUE(it.isWrapped());
    EXPECT_EQ(it.getIterPos(), 0);

    IFace back(&surface, face);
    back += -1;
    // Stepping back off the start turns position 0 into 3 without counting as a wrap. The flag
    // waits for a later move that reaches or crosses the start: 3 - 2 = 1 does not, 1 - 2 = -1
    // does and becomes 3.
    EXPECT_FALSE(back.isWrapped());
    EXPECT_EQ(back.getIterPos(), 3);
    back += -2;
    EXPECT_EQ(back.getIterPos(), 1);
    EXPECT_FALSE(back.isWrapped());
    back += -2; // through the start
    EXPECT_TRUE(back.isWrapped());
    EXPECT_EQ(back.getIterPos(), 3);

    IFace step(&surface, face);
    for (int k = 0; k < 3; ++k)
        ++step;
    EXPECT_FALSE(step.isWrapped());
    // The fourth step lands on the start again. That sets the flag, so a loop that tests it visits
    // each of the four links once.
    ++step;
    EXPECT_TRUE(step.isWrapped());
}

TEST_F(IFaceGrid, QueriesReadTheLinkAtTheirOffset)
{
    IFace it(&surface, face);
    ++it;
    EXPECT_EQ(it.getLinkIndex(), grid.link(face, 1));
    EXPECT_EQ(it.getVertIndex(), grid.gridVert(2, 1));
    EXPECT_EQ(it.getEdgeIndex(1), grid.edge(grid.gridVertNumber(2, 2), grid.gridVertNumber(1, 2)));
    // Offsets count from the iteration position, here 1, and not from the link read last: the
    // query before this one read link 2, yet the previous edge is that of link 0.
    EXPECT_EQ(it.getPrevEdgeIndex(), grid.edge(grid.gridVertNumber(1, 1), grid.gridVertNumber(2, 1)));
    EXPECT_EQ(it.getVertIndex(-2), grid.gridVert(1, 2)); // offsets wrap
    EXPECT_EQ(it.getFaceIndex(), face);
}

TEST_F(IFaceGrid, RestartKeepsTheSideNumbering)
{
    IFace it(&surface, face, 1);
    it += 2;
    // The walk began on link 1 and stands on link 3, so one further is link 0. Counted from link 1
    // that is still side 3, because a restart moves the start of the iteration but not the origin
    // of the side numbers.
    it.restartAt(1);
    EXPECT_EQ(it.getIterPos(), 0);
    EXPECT_FALSE(it.isWrapped());
    EXPECT_EQ(it.getAbsolutePos(), (1 + 2 + 1) % 4);
    EXPECT_EQ(it.getSide(), 3);
    EXPECT_EQ(it.getSide(1), 0);

    it.restartAtSide(2);
    EXPECT_EQ(it.getAbsolutePos(), 3);
    EXPECT_EQ(it.getSide(), 2);

    cxtest::DebugCapture capture;
    it += 1;
    // No side 9 exists: the call reports once, keeps position 1 and sets the wrapped flag to
    // signal the miss.
    it.restartAtSide(9);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(it.isWrapped());
    EXPECT_EQ(it.getIterPos(), 1);
}

TEST_F(IFaceGrid, SeeksRestartAtTheMatchOrLeaveTheIterationAlone)
{
    IFace it(&surface, face);
    EXPECT_TRUE(it.seekVert(grid.gridVert(2, 2), 1));
    EXPECT_EQ(it.getAbsolutePos(), 3); // the link after the one leaving (2, 2)
    EXPECT_EQ(it.getIterPos(), 0);

    ++it;
    EXPECT_FALSE(it.seekVert(grid.gridVert(0, 0)));
    // A failed seek sets the flag but keeps the position, so code that goes on with the same
    // iteration must not take the flag for a finished round.
    EXPECT_TRUE(it.isWrapped());
    EXPECT_EQ(it.getIterPos(), 1);
    EXPECT_EQ(it.getAbsolutePos(), 0);

    const int32_t top = grid.edge(grid.gridVertNumber(2, 2), grid.gridVertNumber(1, 2));
    EXPECT_TRUE(it.seekEdge(top));
    EXPECT_EQ(it.getAbsolutePos(), 2);
    EXPECT_TRUE(it.seekLink(grid.link(face, 1)));
    EXPECT_EQ(it.getAbsolutePos(), 1);
    EXPECT_FALSE(it.seekLink(grid.link(grid.gridFace(0, 0), 1)));
}

TEST_F(IFaceGrid, CollectorsGoOnceRoundFromTheCursor)
{
    IFace it(&surface, face);
    it.getLinkIndex(2); // cursor on link 2
    std::vector<int32_t> links;
    // The round starts at the cursor, not at the iteration's position, and brings the cursor back
    // to where it was.
    it.appendLinks(links);
    EXPECT_EQ(links, (std::vector<int32_t>{grid.link(face, 2), grid.link(face, 3),
                                           grid.link(face, 0), grid.link(face, 1)}));
    EXPECT_EQ(it.cursorLink(), grid.link(face, 2));

    std::set<int32_t> verts;
    it.collectVerts(verts);
    EXPECT_EQ(verts, (std::set<int32_t>{grid.gridVert(1, 1), grid.gridVert(2, 1),
                                        grid.gridVert(2, 2), grid.gridVert(1, 2)}));
    std::set<int32_t> edges;
    it.collectEdges(edges);
    EXPECT_EQ(edges.size(), 4u);

    EXPECT_TRUE(it.containsVert(grid.gridVert(1, 1)));
    EXPECT_EQ(it.cursorLink(), grid.link(face, 0)); // stops on the match
    // A miss goes all the way round, so the cursor ends on the link it started from.
    EXPECT_FALSE(it.containsVert(grid.gridVert(0, 0)));
    EXPECT_EQ(it.cursorLink(), grid.link(face, 0));
    EXPECT_FALSE(it.containsEdge(grid.edge(grid.gridVertNumber(0, 0), grid.gridVertNumber(1, 0))));
}

TEST(IFace, MoveToSideAndSeekCornerOnATJunctionSide)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(manip);
    IFace it(&surface, mesh.face(2));

    it += 1; // the T-junction link, side 0
    it.moveToSide(0);
    EXPECT_EQ(it.cursorLink(), mesh.link(2, 0));
    // Side -1 is the last side, 3, which is link 4 because side 0 takes up two links.
    it.moveToSide(-1);
    EXPECT_EQ(it.cursorLink(), mesh.link(2, 4));

    // moveToSide left the iteration on link 1, so the next corner forward is link 2 and not one
    // after link 4. One step back to link 1, the nearest corner backward is link 0.
    it.seekCorner(true);
    EXPECT_EQ(it.getAbsolutePos(), 2);
    it += -1;
    it.seekCorner(false);
    EXPECT_EQ(it.getAbsolutePos(), 0);
}

TEST(IFace, BrokenFaceGivesAnEmptyWalkerAfterAReport)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 1, 1);
    const int32_t face = grid.face(0);
    manip.setNextLink(grid.link(face, 2), grid.link(face, 1)); // a cycle that skips the origin

    cxtest::DebugCapture capture;
    // From the origin the links now run 0, 1, 2, 1, 2 and so on without coming back to 0. The
    // constructor reports this once and leaves a walker with no links, whose index queries give -1
    // and whose seeks fail.
    IFace it(&surface, face);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_EQ(it.getLinkCount(), 0);
    EXPECT_EQ(it.getLinkIndex(3), -1);
    EXPECT_FALSE(it.seekVert(grid.vert(0)));
    EXPECT_TRUE(it.isWrapped());
    std::vector<int32_t> links;
    it.appendLinks(links);
    EXPECT_TRUE(links.empty());

    IFace dead(&surface, 99);
    EXPECT_EQ(capture.count(), 2u);
    EXPECT_EQ(dead.getLinkCount(), 0);
}

TEST(EdgeLinkIterator, WalksTheRingOfAnEdge)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 1);
    const int32_t inner = grid.edge(grid.gridVertNumber(1, 0), grid.gridVertNumber(1, 1));

    cx4::EdgeLinkIterator it(&surface, inner);
    std::vector<int32_t> ring;
    it.appendEdgeRing(ring);
    const int32_t first = surface.edges()[inner].Link;
    EXPECT_EQ(ring, (std::vector<int32_t>{first, surface.links()[first].Opp}));
    std::set<int32_t> faces;
    // Collecting the ring did not advance the iterator, so this loop still meets both faces.
    for (; !it.isDone(); ++it)
        faces.insert(it.getFaceIndex());
    EXPECT_EQ(faces, (std::set<int32_t>{grid.face(0), grid.face(1)}));

    // A boundary edge carries its faceless link.
    const int32_t outer = grid.edge(grid.gridVertNumber(0, 0), grid.gridVertNumber(1, 0));
    cx4::EdgeLinkIterator boundary(&surface, outer);
    std::set<int32_t> sides;
    for (; !boundary.isDone(); ++boundary)
        sides.insert(boundary.getFaceIndex());
    EXPECT_EQ(sides, (std::set<int32_t>{-1, grid.face(0)}));

    const int32_t lone = manip.createEdge();
    cx4::EdgeLinkIterator empty(&surface, lone);
    EXPECT_TRUE(empty.isDone());
    // appendEdgeRing adds to what the vector holds, so the earlier ring has to go first.
    ring.clear();
    empty.appendEdgeRing(ring);
    EXPECT_TRUE(ring.empty());
}

TEST(EdgeLinkIterator, RingThatDoesNotComeBackEndsWithAReport)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 1);
    const int32_t inner = grid.edge(grid.gridVertNumber(1, 0), grid.gridVertNumber(1, 1));
    const int32_t first = surface.edges()[inner].Link;
    const int32_t second = surface.links()[first].Opp;
    // The ring becomes first, second, second and so on.
    manip.setNeighborLink(second, second); // the ring never returns to the first link

    cxtest::DebugCapture capture;
    cx4::EdgeLinkIterator it(&surface, inner);
    int32_t steps = 0;
    // The step limit lets the test fail instead of hanging should the iterator not end by itself.
    for (; !it.isDone() && steps < 1000; ++it)
        ++steps;
    EXPECT_TRUE(it.isDone());
    EXPECT_EQ(capture.count(), 1u);
    std::vector<int32_t> ring;
    // Collecting has its own guard against such a ring: it reports once more and still begins with
    // the edge's first link.
    cx4::EdgeLinkIterator(&surface, inner).appendEdgeRing(ring);
    EXPECT_EQ(capture.count(), 2u);
    EXPECT_EQ(ring.front(), first);
}

} // namespace
