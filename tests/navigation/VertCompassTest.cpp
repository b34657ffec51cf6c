/*
 * Checks how VertCompass walks the links round a vertex, counter-clockwise from its OrientLink,
 * and numbers the slots they cover. A link takes one slot plus its valence offset, and the sum
 * over the ring is the compass size. The object keeps two places: an iteration position, which
 * steps, restarts and seeks move, and a cursor, which the contains calls move alone and reads such
 * as getCompass bring back. The last tests compare seekCompass with a plain search and the static
 * locateLink with a sought compass, over several kinds of mesh.
 */
#include "navigation/VertCompass.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using cx4::VertCompass;

// The two lists run in parallel: compass[k] is the slot of links[k]. With a T-junction or a
// boundary, the slots have gaps where a link covers more than one.
struct Ring {
    std::vector<int32_t> links;
    std::vector<int32_t> compass;
};

// The links and compass indices of one circuit from the iteration start.
Ring walk(VertCompass& c)
{
    Ring ring;
    // The test comes after the step because the start and the end of a circuit are the same link.
    // Afterwards the compass is done and stands where it began, so it needs a restart or a seek
    // before another walk.
    do {
        ring.links.push_back(c.getLinkIndex());
        ring.compass.push_back(c.getCompass());
        ++c;
    } while (!c.isDone());
    return ring;
}

class VertCompassGrid : public ::testing::Test {
protected:
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 3, 3);
};

TEST_F(VertCompassGrid, InteriorVertexOrientedEastStartsAtCompassThree)
{
    VertCompass c(&surface, grid.gridVert(1, 1));
    EXPECT_TRUE(c.isValid());
    EXPECT_EQ(c.getLinkCount(), 4);
    EXPECT_EQ(c.getCompassSize(), 4);
    const Ring ring = walk(c);
    // EAST has slot 3, and each further link adds one modulo 4: 3, 4 % 4 = 0, 1, 2.
    EXPECT_EQ(ring.compass, (std::vector<int32_t>{3, 0, 1, 2}));
    // EAST in face (1,1), then NORTH, WEST and SOUTH in the faces counter-clockwise.
    EXPECT_EQ(ring.links, (std::vector<int32_t>{grid.link(grid.gridFace(1, 1) , 0),
                                                grid.link(grid.gridFace(0, 1), 1),
                                                grid.link(grid.gridFace(0, 0), 2),
                                                grid.link(grid.gridFace(1, 0), 3)}));
    // Offsets count from the iteration position, which the full circuit has brought back to EAST.
    // So 1 is NORTH, and -1 wraps to the last link, SOUTH.
    EXPECT_EQ(c.getFaceIndex(1), grid.gridFace(0, 1));
    EXPECT_EQ(c.getEdgeIndex(-1), surface.links()[grid.link(grid.gridFace(1, 0), 3)].Edge);
}

TEST_F(VertCompassGrid, BoundaryVerticesCountTheirFacelessLinkAsTheMissingSlots)
{
    // The slots expected at one boundary vertex. The faceless link closes the ring and takes the
    // slots that have no link of their own, so the size is 4 with only two or three links.
    struct Case {
        int32_t i, j;
        int32_t links;
        std::vector<int32_t> compass; // from the OrientLink
    };
    // At corner (3, 3) there is no EAST link, so the walk starts with WEST in slot 1. The faceless
    // SOUTH link then covers 2, 3 and 0, which makes 1 + 3 = 4 slots.
    const Case cases[] = {
        {1, 0, 3, {3, 0, 1}}, // EAST, NORTH, faceless WEST covering WEST and SOUTH
        {0, 0, 2, {3, 0}},    // EAST, faceless NORTH covering three slots
        {3, 3, 2, {1, 2}},    // WEST, faceless SOUTH
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "vertex (" << k.i << ", " << k.j << ")");
        VertCompass c(&surface, grid.gridVert(k.i, k.j));
        EXPECT_EQ(c.getLinkCount(), k.links);
        EXPECT_EQ(c.getCompassSize(), 4);
        EXPECT_EQ(walk(c).compass, k.compass);
        EXPECT_TRUE(c.findBoundary());
    }
}

TEST_F(VertCompassGrid, IterationWrapsBothWaysAndRestartStartsANewCircuit)
{
    VertCompass c(&surface, grid.gridVert(2, 2));
    // Stepping back from position 0 wraps to 3 without finishing the circuit.
    --c;
    EXPECT_EQ(c.getIterPos(), 3);
    EXPECT_FALSE(c.isDone());
    EXPECT_EQ(c.getCompass(), 2);
    // From here the circuit begins at position 3. Passing position 0 therefore no longer ends it,
    // and it takes four steps to be done.
    c.restart();
    ++c;
    EXPECT_EQ(c.getIterPos(), 0);
    EXPECT_FALSE(c.isDone());
    for (int k = 0; k < 3; ++k)
        ++c;
    EXPECT_TRUE(c.isDone());
    EXPECT_EQ(c.getIterPos(), 3);
}

TEST_F(VertCompassGrid, NextAndOppositeCompassReadTheCursorWhereItStands)
{
    VertCompass c(&surface, grid.gridVert(1, 1));
    EXPECT_EQ(c.getCompass(), 3);
    // The step moves the iteration position only. The cursor stays on EAST, so the next slot reads
    // (3 + 1) % 4 = 0 and the opposite one (3 + 2) % 4 = 1, until getCompass brings the cursor
    // along.
    ++c;
    EXPECT_EQ(c.getNextCompass(), 0);     // still the OrientLink's
    EXPECT_EQ(c.getOppositeCompass(), 1);
    EXPECT_EQ(c.getCompass(), 0);
    EXPECT_EQ(c.getNextCompass(), 1);
    EXPECT_EQ(c.getOppositeCompass(), 2);
}

TEST_F(VertCompassGrid, ContainsMovesOnlyTheCursor)
{
    VertCompass c(&surface, grid.gridVert(1, 1));
    // A search that fails goes round the whole ring and leaves the cursor on the OrientLink.
    EXPECT_FALSE(c.containsFace(grid.gridFace(2, 2)));
    EXPECT_EQ(c.getNextCompass(), 0); // cursor back on the OrientLink
    EXPECT_FALSE(c.findBoundary());

    // A search that succeeds leaves the cursor on the link it found, while the iteration position
    // stays at 0. A caller can use the find at once, but the next getCompass gives it up.
    EXPECT_TRUE(c.containsFace(grid.gridFace(0, 0)));
    EXPECT_EQ(c.getNextCompass(), 2); // cursor on the WEST link
    EXPECT_EQ(c.getIterPos(), 0);
    EXPECT_EQ(c.getCompass(), 3);     // reads bring it back to the iteration position

    const int32_t southEdge = surface.links()[grid.link(grid.gridFace(1, 0), 3)].Edge;
    EXPECT_TRUE(c.containsEdge(southEdge));
    EXPECT_FALSE(c.containsEdge(grid.edge(grid.gridVertNumber(3, 3), grid.gridVertNumber(3, 2))));
}

TEST_F(VertCompassGrid, SeeksFindTheLinkAndRestartThere)
{
    VertCompass c(&surface, grid.gridVert(1, 1));
    const int32_t west = grid.link(grid.gridFace(0, 0), 2);

    // A seek moves the iteration position itself and makes it the start of a new circuit. WEST is
    // two links after EAST, so the position is 2 and the walk gives 1, 2, 3, 0.
    c.seekLink(west);
    EXPECT_EQ(c.getIterPos(), 2);
    EXPECT_EQ(c.getCompass(), 1);
    EXPECT_EQ(walk(c).compass, (std::vector<int32_t>{1, 2, 3, 0}));

    EXPECT_EQ(c.seekCompass(5).getLinkIndex(), west); // 5 mod 4
    EXPECT_EQ(c.seekFace(grid.gridFace(0, 1)).getCompass(), 0);
    // With an offset the face belongs to the link that many positions back.
    EXPECT_EQ(c.seekFace(grid.gridFace(0, 1), 1).getCompass(), 1);
    EXPECT_EQ(c.seekEdge(surface.links()[west].Edge).getLinkIndex(), west);

    VertCompass edge(&surface, grid.gridVert(1, 0));
    // A face index of -1 is a proper search key here: it finds the faceless link. That link covers
    // WEST and SOUTH, hence the offset of 1.
    EXPECT_EQ(edge.seekFace(-1).getLinkIndex(), grid.boundaryLink(grid.gridVertNumber(1, 0)));
    EXPECT_EQ(edge.getValenceOffset(), 1);
}

TEST_F(VertCompassGrid, SeekOfSomethingNotRoundTheVertexReportsAndEnds)
{
    VertCompass c(&surface, grid.gridVert(1, 1));
    // Moves off position 0 first, so that the last check can tell a position left alone from one
    // set back to the start.
    ++c;
    cxtest::DebugCapture capture;
    c.seekFace(grid.gridFace(2, 2));
    EXPECT_EQ(capture.count(), 1u);
    // A failed seek ends the iteration, so a loop running until isDone does no work on a link that
    // was not asked for.
    EXPECT_TRUE(c.isDone());
    EXPECT_EQ(c.getIterPos(), 1);
}

TEST(VertCompass, TJunctionVertexHasThreeLinksAndFourSlots)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(manip);

    VertCompass c(&surface, mesh.vert(4));
    EXPECT_EQ(c.getLinkCount(), 3);
    EXPECT_EQ(c.getCompassSize(), 4);
    // The EAST link has valence offset 1 and covers slots 3 and 0, so the next link has slot 1.
    // The size is 2 + 1 + 1 = 4.
    EXPECT_EQ(walk(c).compass, (std::vector<int32_t>{3, 1, 2}));
    // Slot 0 (NORTH) lies inside the flat face: its link is the T-junction's.
    c.seekCompass(0);
    EXPECT_EQ(c.getLinkIndex(), mesh.link(2, 1));
    EXPECT_EQ(c.getFaceIndex(), mesh.face(2));
    EXPECT_EQ(c.getValenceOffset(), 1);
}

TEST(VertCompass, StarVertexCompassHasValenceSlots)
{
    for (const int32_t valence : {3, 5}) {
        SCOPED_TRACE(valence);
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip(surface);
        const cxtest::TestMesh mesh = cxtest::buildStar(manip, valence);
        VertCompass c(&surface, mesh.vert(0));
        EXPECT_EQ(c.getCompassSize(), valence);
        std::vector<int32_t> expected;
        for (int32_t k = 0; k < valence; ++k)
            expected.push_back((3 + k) % valence); // EAST is slot 3 mod the size
        EXPECT_EQ(walk(c).compass, expected);
        // Slot 3 is taken modulo the size. On five slots it is EAST's own number, on three it
        // wraps to 0, which is EAST again, so both give face 0.
        EXPECT_EQ(c.seekCompass(3).getFaceIndex(), mesh.face(0));
    }
}

TEST(VertCompass, HandleFormsAndCyclicCompassArithmetic)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh mesh = cxtest::buildStar(manip, 5);
    const cx4::VertHandle centre(mesh.vert(0), &surface);

    VertCompass c(centre);
    EXPECT_EQ(c.getLink(), cx4::LinkHandle(mesh.link(0, 0), &surface));
    EXPECT_EQ(c.getFace(1), cx4::FaceHandle(mesh.face(1), &surface));
    EXPECT_EQ(c.getEdge(0).index(), mesh.edge(0, 1));
    EXPECT_EQ(c.getVert(), centre);

    // The wrap follows the number of slots at the given vertex: before 0 comes 4 on the star
    // centre, but 3 on the outer vertex.
    EXPECT_EQ(cx4::cyclicPrev(centre, 0), 4);
    EXPECT_EQ(cx4::cyclicNext(centre, 4), 0);
    EXPECT_EQ(cx4::cyclicNext(centre, 2), 3);
    const cx4::VertHandle outer(mesh.vert(1), &surface); // a boundary vertex of 4 slots
    EXPECT_EQ(cx4::cyclicPrev(outer, 0), 3);
}

TEST(VertCompass, TorusVerticesHaveClosedRings)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh torus = cxtest::buildTorus(manip, 3, 4);
    // A 3 by 4 torus has 12 vertices and no border, so no ring holds a faceless link.
    for (int32_t v = 0; v < 12; ++v) {
        VertCompass c(&surface, torus.vert(v));
        EXPECT_EQ(c.getLinkCount(), 4);
        EXPECT_FALSE(c.findBoundary());
    }
}

TEST(VertCompass, VertexWithoutRegularOrientationHasNoCompass)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    manip.setVertOrient(grid.gridVert(1, 1), grid.link(grid.gridFace(1, 1), 0),
                        cx4::INVALID_DIRECTION);
    const int32_t lonely = manip.createVert();

    // Three ways to have no compass: a link without a direction, a vertex without links, and no
    // vertex at all. Each gives one report on construction, after which the reads answer with -1
    // or 0.
    for (const int32_t vert : {grid.gridVert(1, 1), lonely, -1}) {
        cxtest::DebugCapture capture;
        VertCompass c(&surface, vert);
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_FALSE(c.isValid());
        EXPECT_EQ(c.getCompassSize(), 0);
        EXPECT_EQ(c.getLinkIndex(), -1);
        // The missing link index reads as -1, yet a search for face -1 must not match it.
        EXPECT_FALSE(c.containsFace(-1));
        // One step is enough to be done, so a loop of the form used in walk ends on an invalid
        // compass too.
        ++c;
        EXPECT_TRUE(c.isDone());
    }
}

TEST(VertCompass, RingThatNeverReturnsEndsWithAReport)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    const int32_t east = grid.link(grid.gridFace(1, 1), 0);
    const int32_t south = grid.link(grid.gridFace(1, 0), 3);
    const int32_t west = grid.link(grid.gridFace(0, 0), 2);

    // South now turns on to the NORTH link: the walk circles NORTH, WEST, SOUTH forever.
    manip.setPrevLink(south, surface.links()[east].Prev);
    {
        // The constructor goes round the ring to count it, and this ring never comes back to EAST.
        // It has to give up by itself, with one report and an invalid compass.
        cxtest::DebugCapture capture;
        VertCompass c(&surface, grid.gridVert(1, 1));
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_FALSE(c.isValid());
    }
    // A ring broken by a missing link.
    manip.setPrevLink(west, -1);
    // The ring now stops at WEST, whose previous link is gone. The first capture ended with its
    // block, so this one counts the new report alone.
    cxtest::DebugCapture capture;
    VertCompass c(&surface, grid.gridVert(1, 1));
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_FALSE(c.isValid());
}

} // namespace

// From every cursor position, seeking each slot lands on the first link from there whose
// sector covers it and restarts there: rings without T-junctions are sought at once.
TEST(VertCompass, SeekCompassFindsTheFirstSectorCoveringTheSlotFromAnyCursor)
{
    using Build = cxtest::TestMesh (*)(cx4::TopologyManip&);
    // The meshes differ in what can upset a slot search: borders, a T-junction's wider sector,
    // sizes other than 4, and rings without any border. Lambdas without captures convert to the
    // plain function pointer type.
    const Build builds[] = {
        [](cx4::TopologyManip& m) { return cxtest::buildRegularGrid(m, 3, 3); },
        cxtest::buildTJunctionGrid,
        [](cx4::TopologyManip& m) { return cxtest::buildStarPatch(m, 5, 2); },
        [](cx4::TopologyManip& m) { return cxtest::buildStarPatch(m, 3, 2); },
        [](cx4::TopologyManip& m) { return cxtest::buildTorus(m, 3, 4); },
    };
    for (const Build build : builds) {
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip(surface);
        build(manip);
        for (int32_t v = 0; v < static_cast<int32_t>(surface.verts().size()); ++v) {
            VertCompass ring(&surface, v);
            if (!ring.isValid())
                continue;
            const int32_t n = ring.getLinkCount();
            const int32_t size = ring.getCompassSize();
            // Whether the link at position p holds slot c: its own or one of its offset's.
            const auto covers = [&](int32_t p, int32_t c) {
                // The distance from the link's own slot to c must not exceed its offset. For a
                // link in slot 3 with offset 1 on four slots, slot 0 is at distance 1 and covered,
                // slot 1 at distance 2 and not. The ring object is never stepped, so p counts from
                // the OrientLink.
                const cx4::LinkData& link = surface.links()[static_cast<uint32_t>(ring.getLinkIndex(p))];
                return cx4::wrapIndex(c - ring.getCompass(p), size) <= cx4::valenceOffset(link);
            };
            for (int32_t start = 0; start < n; ++start) {
                for (int32_t c = 0; c < size; ++c) {
                    SCOPED_TRACE(testing::Message() << "vertex " << v << " start " << start << " slot " << c);
                    // Runs on past the end of the ring instead of wrapping, so that the loop can
                    // stop after one circuit. With three links and start 2, a find at position 0
                    // shows up as 3, and 3 % 3 = 0.
                    int32_t expected = start;
                    while (expected < start + n && !covers(expected % n, c))
                        ++expected;
                    // Fails if no link covers the slot, which would mean that the sectors leave a
                    // gap in the compass.
                    ASSERT_LT(expected, start + n);
                    VertCompass at(&surface, v);
                    for (int32_t k = 0; k < start; ++k)
                        ++at;
                    at.restart();
                    at.seekCompass(c + size); // taken modulo the size
                    EXPECT_FALSE(at.isDone());
                    EXPECT_EQ(at.getIterPos(), expected % n);
                    // A full circuit of n links from the find shows that the seek started a new
                    // one there, wherever the cursor stood before.
                    EXPECT_EQ(walk(at).links.size(), static_cast<size_t>(n));
                }
            }
        }
    }
}

TEST(VertCompass, LocateLinkAgreesWithASoughtCompassOnEveryRing)
{
    using Build = cxtest::TestMesh (*)(cx4::TopologyManip&);
    const Build builds[] = {
        cxtest::buildTJunctionGrid,
        [](cx4::TopologyManip& m) { return cxtest::buildStarPatch(m, 5, 2); },
        [](cx4::TopologyManip& m) { return cxtest::buildStarPatch(m, 3, 2); },
        cxtest::buildPentagon,
        [](cx4::TopologyManip& m) { return cxtest::buildTorus(m, 3, 4); },
    };
    for (const Build build : builds) {
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip(surface);
        build(manip);
        int32_t checked = 0;
        for (auto it = surface.links().begin(); !it.atEnd(); ++it) {
            const int32_t vert = surface.links()[static_cast<uint32_t>(it.index())].Vert;
            const int32_t dir = surface.verts()[static_cast<uint32_t>(vert)].OrientDirection;
            // Outside 0 to 3 the vertex has no regular orientation, so there is no slot to
            // compare.
            if (dir < 0 || dir > 3)
                continue;
            VertCompass sought(&surface, vert);
            sought.seekLink(it.index());
            // Both start at -1, which is neither a slot nor a size, so a result that was not
            // written cannot pass.
            int32_t compass = -1;
            int32_t size = -1;
            ASSERT_TRUE(VertCompass::locateLink(&surface, vert, it.index(), compass, size));
            EXPECT_EQ(compass, sought.getCompass());
            EXPECT_EQ(size, sought.getCompassSize());
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    cxtest::DebugCapture capture;
    int32_t compass = 7;
    int32_t size = 7;
    // Side 2 of face (1, 1) starts at the face's far corner, vertex (2, 2), so it is not in the
    // ring of (1, 1). The call reports once and leaves the caller's compass at 7.
    EXPECT_FALSE(VertCompass::locateLink(&surface, grid.gridVert(1, 1),
                                         grid.link(grid.gridFace(1, 1), 2), compass, size));
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_EQ(compass, 7);
}
