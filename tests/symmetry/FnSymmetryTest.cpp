// The symmetry accessor: orbits, chain ends, copy indices, isolation and plane tests, and the
// edits it records (partners, cycles, clearing, removal of symmetries, planes).
#include "fixtures/TestMeshes.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/FnSymmetry.h"
#include "symmetry/RadialSymmetry.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace cx4;

namespace {

using V = std::vector<int32_t>;

// Exercises the symmetry accessor on a small grid whose symmetries are added per test. Partners
// are written either directly on a symmetry, which records nothing, or through the accessor with a
// manip, whose printed records and count then show exactly what was changed. Queries run through
// FnSymmetry with the symmetry's index, and replaying the manip backwards checks that the recorded
// edits undo. The text built here keeps the order of the records, so comparing it also fixes the
// order in which links are written.
std::string recordsOf(const TopologyManip& manip, int32_t from = 0)
{
    std::ostringstream os;
    for (int32_t i = from; i < manip.manipCount(); ++i) {
        manip.manipAt(i).print(os);
        os << "\n";
    }
    return os.str();
}

// A 2 x 1 grid (faces 0 and 1 side by side, x from 0 to 2) and an empty symmetry extension.
struct Grid {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    ExSymmetry* symmetries = nullptr;

    Grid()
    {
        // This manip ends with the constructor, so a test's own manip starts at zero records.
        TopologyManip manip(surface);
        mesh = cxtest::buildRegularGrid(manip, 2, 1);
        symmetries = &dynamic_cast<ExSymmetry&>(*surface.addExtension(105));
    }
    template <typename S, typename... Args>
    S& add(Args&&... args)
    {
        auto owned = std::make_unique<S>(symmetries, std::forward<Args>(args)...);
        // The reference is taken before the move, since owned is null afterwards; the object
        // itself stays where it is and now belongs to the extension.
        S& symmetry = *owned;
        // Passing true appends, so symmetries are numbered in the order in which a test adds them.
        symmetries->addSymmetry(std::move(owned), true);
        return symmetry;
    }
    int32_t vert(int32_t i, int32_t j) const { return mesh.gridVert(i, j); }
    int32_t edge(int32_t i0, int32_t j0, int32_t i1, int32_t j1) const
    {
        // Edges are looked up by their two end vertices, which keeps the tests free of assumptions
        // about edge numbering.
        return mesh.edge(mesh.gridVertNumber(i0, j0), mesh.gridVertNumber(i1, j1));
    }
    // The complete mirror in x = 1 as cycles: columns 0 and 2 swap, column 1 stays.
    void mirrorInX1(TopologyManip& manip, FnSymmetry& fn)
    {
        // The grid has two rows of vertices, j = 0 and 1. Each row gives one swapped vertex pair,
        // one vertex on the plane and one pair of horizontal edges.
        for (int32_t j = 0; j < 2; ++j) {
            fn.setVertReflectionCycle(manip, {vert(0, j), vert(2, j)}, 0);
            // An element on the plane is a cycle of itself twice, because a mirror's cycle needs
            // two members.
            fn.setVertReflectionCycle(manip, {vert(1, j), vert(1, j)}, 0);
            fn.setEdgeReflectionCycle(manip, {edge(0, j, 1, j), edge(1, j, 2, j)}, 0);
        }
        fn.setEdgeReflectionCycle(manip, {edge(0, 0, 0, 1), edge(2, 0, 2, 1)}, 0);
        fn.setEdgeReflectionCycle(manip, {edge(1, 0, 1, 1), edge(1, 0, 1, 1)}, 0);
        fn.setFaceReflectionCycle(manip, {mesh.face(0), mesh.face(1)}, 0);
    }
};

} // namespace

TEST(FnSymmetry, OrbitsChainEndsAndCopyIndicesOfAMirror)
{
    Grid grid;
    AxialSymmetry& mirror = grid.add<AxialSymmetry>();
    const int32_t a = 2, b = 5, self = 3, lone = 4;
    // The pair a, b is linked in both directions with a as root, self only forward to itself, and
    // lone not at all.
    mirror.setEdgeReflection({a, b}, true);
    mirror.setEdgeReflection({b, a}, false);
    mirror.setEdgeReflection({self, self}, true);
    const FnSymmetry fn(grid.surface);
    struct Case {
        int32_t edge;
        V orbit;
        bool full;
        int32_t copyIndex;
        int32_t root;
        int32_t forwardEnd;
    };
    // Orbits are gathered going forward only: from a that gives {a, b}, from its image b just {b},
    // which is not full. Root and copy index look backward, so b has copy index 1 and root a. An
    // edge on the plane fills both places itself, giving {self, self}. An unlinked edge is its own
    // orbit and root but has copy index -1, and edge -1 has no orbit at all.
    const Case cases[] = {
        {a, {a, b}, true, 0, a, b},
        {b, {b}, false, 1, a, b},
        {self, {self, self}, true, 0, self, self},
        {lone, {lone}, false, -1, lone, lone},
        {-1, {}, false, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        V orbit;
        fn.collectEdgeOrbit(c.edge, orbit, 0);
        EXPECT_EQ(orbit, c.orbit);
        EXPECT_EQ(fn.hasFullEdgeOrbit(c.edge, 0), c.full);
        EXPECT_EQ(fn.getEdgeCopyIndex(c.edge, 0), c.copyIndex);
        EXPECT_EQ(fn.getRootEdge(c.edge, 0), c.root);
        EXPECT_EQ(fn.getEdgeChainEnd(c.edge, true, 0), c.forwardEnd);
    }
    V kept{9};
    fn.collectEdgeOrbit(a, kept, 0);
    // Collecting appends to the vector, so a caller who wants only the orbit has to start with an
    // empty one.
    EXPECT_EQ(kept, (V{9, a, b}));
    // The plane test takes the edge by reference and may change it, hence the copy in a variable
    // that is not const.
    int32_t onPlane = self;
    EXPECT_TRUE(fn.isEdgeOnSymmetryPlane(onPlane, false));
    EXPECT_TRUE(fn.hasEdgeReflection(b, 0));
    EXPECT_FALSE(fn.hasEdgeReflection(lone, 0));
}

TEST(FnSymmetry, ARemoveMarkOrABadIndexMakesEverySymmetryInactive)
{
    Grid grid;
    AxialSymmetry& mirror = grid.add<AxialSymmetry>();
    mirror.setFaceReflection({0, 1}, true);
    mirror.setFaceReflection({1, 0}, false);
    grid.add<AxialSymmetry>();
    {
        const FnSymmetry fn(grid.surface);
        EXPECT_TRUE(fn.isSymmetryActive(1));
        // Two symmetries are present, so index 1 is the last one and 2 is already out of range.
        EXPECT_FALSE(fn.isSymmetryActive(2));
        EXPECT_FALSE(fn.isSymmetryActive(-1));
        EXPECT_EQ(fn.getSymmetry(-1), nullptr);
    }
    grid.symmetries->setRemoveMark(true);
    FnSymmetry fn(grid.surface);
    V orbit;
    fn.collectFaceOrbit(0, orbit, 0);
    // Not even the queried face is returned, unlike an unlinked element under an active symmetry,
    // whose orbit holds itself.
    EXPECT_TRUE(orbit.empty());
    EXPECT_EQ(fn.getSymmetry(0), nullptr);
    EXPECT_EQ(fn.getFaceReflection(0, true, 0), -1);
    EXPECT_EQ(fn.getFaceCopyIndex(1, 0), -1);
    EXPECT_EQ(fn.getFaceChainEnd(1, false, 0), -1);
    EXPECT_FALSE(fn.hasFullFaceOrbit(0, 0));
    TopologyManip manip(grid.surface);
    // Keeping 0 symmetries would normally remove both, but under the mark these three edits return
    // without recording.
    fn.removeLeadingSymmetries(manip, 0);
    Matrix4 scale;
    scale.makeScale(2, 2, 2);
    fn.setSymmetryPlane(manip, scale);
    fn.clearFaceReflections(manip, 0);
    EXPECT_EQ(manip.manipCount(), 0);
    // The setters ask only for the list: they still record.
    EXPECT_TRUE(fn.setFaceReflection(manip, 1, 0, true, 1));
    // The last argument is the symmetry's index; 2 is out of range, so the call is refused and the
    // count stays at one.
    EXPECT_FALSE(fn.setFaceReflection(manip, 1, 0, true, 2));
    EXPECT_EQ(manip.manipCount(), 1);
}

TEST(FnSymmetry, ClearingARadialChainClearsEveryMemberOnce)
{
    Grid grid;
    grid.add<RadialSymmetry>(SymmetryFrame{}, 3u, 1.0);
    FnSymmetry fn(grid.surface);
    TopologyManip manip(grid.surface);
    ASSERT_TRUE(fn.setVertReflectionCycle(manip, {0, 1, 2}, 0));
    // Three members give two links, each written forward and then backward, so four records. The
    // chain stays open: no link from 2 back to 0 is stored, which is what lets 0 be recognized as
    // the root.
    EXPECT_EQ(recordsOf(manip),
              "SetTopoReflectionManip( Index=0 OldIndex=-1 NewIndex=1 Forward=true ReflectionIdx=0 )\n"
              "SetTopoReflectionManip( Index=1 OldIndex=-1 NewIndex=0 Forward=false ReflectionIdx=0 )\n"
              "SetTopoReflectionManip( Index=1 OldIndex=-1 NewIndex=2 Forward=true ReflectionIdx=0 )\n"
              "SetTopoReflectionManip( Index=2 OldIndex=-1 NewIndex=1 Forward=false ReflectionIdx=0 )\n");
    V orbit;
    fn.collectVertOrbit(0, orbit, 0);
    EXPECT_EQ(orbit, (V{0, 1, 2}));
    EXPECT_TRUE(fn.hasFullVertOrbit(0, 0));
    // Going forward from 1 finds only {1, 2}, two of the three members the rotation needs.
    EXPECT_FALSE(fn.hasFullVertOrbit(1, 0));

    const int32_t before = manip.manipCount();
    // Starting in the middle, the clearing has to follow the chain both ways. Four links exist, so
    // four records mean that none was cleared twice.
    fn.clearVertReflections(manip, 1);
    EXPECT_EQ(manip.manipCount() - before, 4);
    for (int32_t v = 0; v < 3; ++v)
        EXPECT_FALSE(fn.hasVertReflection(v, 0)) << v;
    // With nothing linked any more, a repeated call adds no record.
    fn.clearVertReflections(manip, 1);
    EXPECT_EQ(manip.manipCount() - before, 4);

    // A cycle of the wrong length is refused and records nothing.
    EXPECT_FALSE(fn.setFaceReflectionCycle(manip, {0, 1}, 0));
    EXPECT_EQ(manip.manipCount() - before, 4);
}

TEST(FnSymmetry, ATwoMemberCycleAlreadyLinkedTheOtherWayStaysSo)
{
    Grid grid;
    grid.add<AxialSymmetry>();
    FnSymmetry fn(grid.surface);
    TopologyManip manip(grid.surface);
    ASSERT_TRUE(fn.setEdgeReflectionCycle(manip, {5, 2}, 0));
    const int32_t linked = manip.manipCount();
    // The pair is already linked with 5 as root. The reversed request succeeds without a record
    // and leaves the roles alone, so 2 stays the copy with index 1.
    EXPECT_TRUE(fn.setEdgeReflectionCycle(manip, {2, 5}, 0));
    EXPECT_EQ(manip.manipCount(), linked);
    EXPECT_EQ(fn.getEdgeReflection(5, true, 0), 2);
    EXPECT_EQ(fn.getEdgeCopyIndex(2, 0), 1);
}

TEST(FnSymmetry, RemovingLeadingSymmetriesRecordsOneRemovalEach)
{
    Grid grid;
    grid.add<AxialSymmetry>();
    grid.add<RadialSymmetry>(SymmetryFrame{}, 4u, 1.0);
    // The address is kept to show later that the survivor is the same object and not a rebuilt
    // one.
    const SymmetryBase& third = grid.add<AxialSymmetry>(SymmetryFrame({1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}));
    const std::string before = [&] {
        std::string text;
        grid.surface.writeToString(text);
        return text;
    }();
    FnSymmetry fn(grid.surface);
    TopologyManip manip(grid.surface);
    // The number is how many symmetries to keep, not how many to remove; with three present,
    // keeping 3 does nothing.
    fn.removeLeadingSymmetries(manip, 3);
    EXPECT_EQ(manip.manipCount(), 0);
    fn.removeLeadingSymmetries(manip, 1);
    // Going from three to one takes two removals, both at the front, so the symmetry added last
    // survives and moves from index 2 to index 0.
    EXPECT_EQ(recordsOf(manip), "RemoveSymmetryManip( Last=false )\nRemoveSymmetryManip( Last=false )\n");
    EXPECT_EQ(fn.getSymmetryCount(), 1);
    EXPECT_EQ(fn.getSymmetry(0), &third);

    manip.replay(false);
    std::string after;
    grid.surface.writeToString(after);
    EXPECT_EQ(after, before);
}

TEST(FnSymmetry, ScalingMapsEveryPlaneAndUndoes)
{
    Grid grid;
    grid.add<AxialSymmetry>(SymmetryFrame({1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}));
    grid.add<RadialSymmetry>(SymmetryFrame({0, 3, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}), 4u, 1.0);
    FnSymmetry fn(grid.surface);
    TopologyManip manip(grid.surface);
    Matrix4 scale;
    scale.makeScale(2, 2, 2);
    fn.setSymmetryPlane(manip, scale);
    // One record for each of the two symmetries.
    EXPECT_EQ(manip.manipCount(), 2);
    EXPECT_EQ(fn.getSymmetry(0)->frame().Origin, (Point<3, double, 1>{2, 0, 0, 1}));
    // The plane x = 1 moves to x = 2, and with the unit normal (1, 0, 0) the equation x + Offset =
    // 0 gives -2. The offset has to be updated together with the origin.
    EXPECT_EQ(fn.getSymmetry(0)->frame().Offset, -2.0);
    EXPECT_EQ(fn.getSymmetry(1)->frame().Origin, (Point<3, double, 1>{0, 6, 0, 1}));
    manip.replay(false);
    EXPECT_EQ(fn.getSymmetry(0)->frame().Origin, (Point<3, double, 1>{1, 0, 0, 1}));
}

TEST(FnSymmetry, IsolatedFacesAndTheEdgesOnlyTheyTouchTakeNoPart)
{
    Grid grid;
    AxialSymmetry& mirror = grid.add<AxialSymmetry>();
    FnSymmetry fn(grid.surface);
    TopologyManip manip(grid.surface);
    grid.mirrorInX1(manip, fn);
    // Isolation is set on top of complete links and does not remove them; the accessor has to hide
    // them.
    mirror.setFaceIsolated(grid.mesh.face(0), true);

    const int32_t outer = grid.edge(0, 0, 0, 1);  // face 0 only
    const int32_t middle = grid.edge(1, 0, 1, 1); // faces 0 and 1
    EXPECT_TRUE(fn.isFaceIsolated(grid.mesh.face(0), 0));
    EXPECT_FALSE(fn.isFaceIsolated(grid.mesh.face(1), 0));
    EXPECT_TRUE(fn.isEdgeIsolated(outer, 0));
    // An edge is isolated only if all its faces are. The middle edge also touches face 1, so it
    // keeps taking part.
    EXPECT_FALSE(fn.isEdgeIsolated(middle, 0));
    // There is no symmetry 1 here, and an unknown index answers false.
    EXPECT_FALSE(fn.isEdgeIsolated(outer, 1));
    // For an isolated face this is -1 rather than the face itself, which an unlinked but active
    // element would return.
    EXPECT_EQ(fn.getFaceChainEnd(grid.mesh.face(0), true, 0), -1);
    EXPECT_EQ(fn.getFaceCopyIndex(grid.mesh.face(0), 0), -1);
    EXPECT_EQ(fn.getEdgeChainEnd(outer, true, 0), -1);
    EXPECT_EQ(fn.getEdgeCopyIndex(middle, 0), 0);
    EXPECT_FALSE(fn.hasUnreflectedCorner(grid.mesh.face(0), 0));
    // A deleted or unknown face is never isolated.
    EXPECT_FALSE(fn.isFaceIsolated(99, 0));
}

TEST(FnSymmetry, SeedsAndUnreflectedCornersOfACompleteMirror)
{
    Grid grid;
    grid.add<AxialSymmetry>();
    FnSymmetry fn(grid.surface);
    TopologyManip manip(grid.surface);
    grid.mirrorInX1(manip, fn);
    int32_t edge = -1;
    int32_t vert = -1;
    // A seed is an edge of the face and one of its end vertices, written to the two reference
    // arguments.
    ASSERT_TRUE(fn.findSeed(grid.mesh.face(0), edge, vert, 0));
    EXPECT_EQ(edge, grid.edge(0, 0, 1, 0));
    EXPECT_EQ(vert, grid.vert(0, 0));
    EXPECT_FALSE(fn.findSeed(grid.mesh.face(1), edge, vert, 0)); // the face's orbit is not full
    EXPECT_FALSE(fn.hasUnreflectedCorner(grid.mesh.face(0), 0));

    // This clears the whole orbit, so the partner (2, 0) loses its link as well.
    fn.clearVertReflections(manip, grid.vert(0, 0));
    EXPECT_TRUE(fn.hasUnreflectedCorner(grid.mesh.face(0), 0));
    // Without the corner vertex the seed is the edge's other end.
    ASSERT_TRUE(fn.findSeed(grid.mesh.face(0), edge, vert, 0));
    EXPECT_EQ(edge, grid.edge(0, 0, 1, 0));
    // Vertex (1, 0) lies on the plane and is its own image, so it still has a full orbit and can
    // serve as seed.
    EXPECT_EQ(vert, grid.vert(1, 0));
}

TEST(FnSymmetry, PlaneTestsFollowToTheRootOnlyWhenAsked)
{
    // Symmetry 0 mirrors edge 2 to 5; symmetry 1 (the last) has edge 5 as image of 6.
    Grid grid;
    AxialSymmetry& first = grid.add<AxialSymmetry>();
    AxialSymmetry& last = grid.add<AxialSymmetry>();
    // Edge 2 is its own image under symmetry 0, but under symmetry 1 it is the image of edge 6.
    first.setEdgeReflection({2, 2}, true);
    last.setEdgeReflection({6, 2}, true);
    last.setEdgeReflection({2, 6}, false);
    const FnSymmetry fn(grid.surface);
    int32_t edge = 2;
    // Being on symmetry 0's plane is not enough: edge 2 is not a root under the last symmetry, and
    // without following to the root the answer is false.
    EXPECT_FALSE(fn.isEdgeOnSymmetryPlane(edge, false));
    EXPECT_EQ(edge, 2);
    EXPECT_FALSE(fn.isEdgeOnSymmetryPlane(edge, true));
    // The argument is moved to the root even when the answer is false, so a caller must not expect
    // its edge unchanged.
    EXPECT_EQ(edge, 6); // the root under the last symmetry, not on symmetry 0's plane
    edge = 6;
    first.setEdgeReflection({6, 6}, true);
    // Edge 6 is a root under the last symmetry and now its own image under symmetry 0, so nothing
    // needs following.
    EXPECT_TRUE(fn.isEdgeOnSymmetryPlane(edge, false));

    int32_t face = 1;
    last.setFaceReflection({0, 1}, true);
    last.setFaceReflection({1, 0}, false);
    first.setFaceReflection({0, 0}, true);
    // The face test has no switch and goes to the root by itself: face 1 leads to 0, which is its
    // own image under symmetry 0, and the argument ends up as 0.
    EXPECT_TRUE(fn.isFaceOnSymmetryPlane(face));
    EXPECT_EQ(face, 0);
}
