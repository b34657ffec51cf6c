#include "refine/ExactInsertion.h"

#include "fixtures/SurfaceSummary.h"
#include "fixtures/EndConditions.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "navigation/IFace.h"
#include "navigation/MeshWalker.h"
#include "refine/MeshRepairServices.h"
#include "refine/TopologyEditor.h"
#include "repair/SurfaceCheck.h"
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

int32_t linkCount(const CorvexSurface& s, int32_t face)
{
    return cx4::IFace(&s, face).getLinkCount();
}

void expectValid(const CorvexSurface& s)
{
    std::ostringstream out;
    EXPECT_TRUE(cx4::checkSurface(s, out)) << out.str();
}

// Puts a stand-in answer for the guarantee flag in place for one test.
class CleanFlag {
public:
    explicit CleanFlag(bool clean)
        : mSaved(cx4::installBezierEndVertsClean(clean ? &yes : &no))
    {
    }
    ~CleanFlag() { cx4::installBezierEndVertsClean(mSaved); }
    CleanFlag(const CleanFlag&) = delete;
    CleanFlag& operator=(const CleanFlag&) = delete;

private:
    static bool yes(CorvexSurface&) { return true; }
    static bool no(CorvexSurface&) { return false; }
    cx4::BezierEndVertsCleanFn mSaved;
};

// A grid of unit quads with one grip per vertex.
class SplitGrid : public ::testing::Test {
protected:
    void build(const cxtest::MeshLayout& layout, int32_t columns)
    {
        grid = cxtest::buildMesh(setup, layout);
        grid.columns = columns;
        grid.rows = columns;
        griptest::giveVertGrips(surface);
        cxtest::addBoundaryEndConditions(setup);
    }
    void SetUp() override { build(cxtest::gridLayout(5, 5), 5); }
    int32_t edge(int32_t i0, int32_t j0, int32_t i1, int32_t j1) const
    {
        return grid.edge(grid.gridVertNumber(i0, j0), grid.gridVertNumber(i1, j1));
    }

    CorvexSurface surface;
    // Building and editing take separate transactions, so that undo stops at the built mesh.
    TopologyManip setup{surface};
    TopologyManip manip{surface};
    cxtest::TestMesh grid;
};

// The side between faces (1, 2) and (2, 2) is split in the middle; the line runs one knot into
// the face outside the set and splits the far side of (2, 2) in its middle.
TEST_F(SplitGrid, ACornerSplitRunsItsLineIntoTheFaceOutsideTheSet)
{
    const std::string before = cxtest::surfaceText(surface);
    const int32_t faces = cxtest::liveCount(surface.faces());
    const int32_t verts = cxtest::liveCount(surface.verts());
    const int32_t e = edge(2, 2, 2, 3);
    const int32_t far = edge(3, 2, 3, 3);
    ExactInsertion engine(&surface);
    std::set<int32_t> endFaces;
    std::set<int32_t> newVerts;
    engine.runCornerSplits(manip, {grid.gridFace(1, 2)}, {{e, 0.5, 1.0}}, endFaces, newVerts);

    EXPECT_EQ(cxtest::liveCount(surface.faces()), faces + 1);
    EXPECT_EQ(cxtest::liveCount(surface.verts()), verts + 2);
    EXPECT_EQ(newVerts.size(), 2u);
    EXPECT_EQ(linkCount(surface, grid.gridFace(1, 2)), 5);
    EXPECT_EQ(linkCount(surface, grid.gridFace(2, 2)), 4);
    EXPECT_EQ(linkCount(surface, grid.gridFace(3, 2)), 5);
    EXPECT_EQ(linkCount(surface, grid.gridFace(0, 2)), 4);
    EXPECT_DOUBLE_EQ(cx4::EdgeHandle(e, &surface).knotInterval(), 0.5);
    EXPECT_DOUBLE_EQ(cx4::EdgeHandle(far, &surface).knotInterval(), 0.5);
    // The new vertices' grips are accepted as new unless a later cut made them pending; the
    // split edge's grips wait for checking.
    const cx4::FnGrip grips(surface);
    for (const int32_t v : newVerts)
        EXPECT_EQ(engine.mAccepted.count(grips.getVertGrip(v)) + engine.mPending.count(grips.getVertGrip(v)), 1u)
            << v;
    EXPECT_EQ(engine.mAccepted.count(grips.getVertGrip(*newVerts.rbegin())), 1u);
    EXPECT_EQ(engine.mPending.count(grips.getVertGrip(grid.gridVert(2, 2))), 1u);
    EXPECT_TRUE(endFaces.empty());
    expectValid(surface);

    manip.commitStep();
    const std::string after = cxtest::surfaceText(surface);
    manip.replay(false);
    EXPECT_EQ(cxtest::surfaceText(surface), before);
    manip.replay(true);
    EXPECT_EQ(cxtest::surfaceText(surface), after);
}

// The edge must be longer than param + tolerance; equal is not enough.
TEST(SplitEdgeLength, ACornerRecordAtExactlyParamPlusToleranceIsSkipped)
{
    struct Case {
        const char* name;
        double param;
        bool split;
    };
    CorvexSurface probe;
    const double tol = probe.tolerance();
    const double interval = tol + 0.75;
    const Case cases[] = {
        {"param + tolerance equals the interval", 0.75, false},
        {"a param a little shorter", 0.75 - 1e-9, true},
        {"a param longer than the edge", 2.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorvexSurface surface;
        TopologyManip manip(surface);
        cxtest::MeshLayout layout = cxtest::gridLayout(3, 1);
        layout.intervals[{1, 5}] = interval;
        const cxtest::TestMesh grid = cxtest::buildMesh(manip, layout);
        griptest::giveVertGrips(surface);
        cxtest::addBoundaryEndConditions(manip);
        ExactInsertion engine(&surface);
        const int32_t verts = cxtest::liveCount(surface.verts());
        std::set<int32_t> endFaces;
        std::set<int32_t> newVerts;
        engine.runCornerSplits(manip, {grid.face(0)}, {{grid.edge(1, 5), c.param, 0.0}}, endFaces, newVerts);
        EXPECT_EQ(cxtest::liveCount(surface.verts()), verts + (c.split ? 1 : 0));
        EXPECT_EQ(newVerts.size(), c.split ? 1u : 0u);
    }
}

// A line that crosses an end face takes it out of the end faces and puts back each face of
// its last edge that has more than four links.
TEST_F(SplitGrid, ALineThroughAnEndFaceLeavesItsLargerPartsBehind)
{
    // A T-junction on the top side of (2, 2) gives its upper half five links after the cut.
    cx4::TopologyEditor(surface).splitEdge(manip, edge(2, 3, 3, 3), 0.5, -1.0);
    manip.commitStep();
    ExactInsertion engine(&surface);
    std::set<int32_t> endFaces{grid.gridFace(2, 2), grid.gridFace(4, 4)};
    std::set<int32_t> newVerts;
    engine.runCornerSplits(manip, {grid.gridFace(1, 2)}, {{edge(2, 2, 2, 3), 0.5, 1.0}}, endFaces, newVerts);
    ASSERT_EQ(endFaces.size(), 2u);
    EXPECT_EQ(endFaces.count(grid.gridFace(4, 4)), 1u);
    const int32_t upper = *endFaces.begin() == grid.gridFace(4, 4) ? *endFaces.rbegin() : *endFaces.begin();
    EXPECT_EQ(linkCount(surface, upper), 5);
    EXPECT_TRUE(cx4::IFace(&surface, upper).containsVert(grid.gridVert(2, 3)));
    expectValid(surface);
}

// At the boundary there is neither a face nor an edge ahead: the line ends there even when
// asked for more, and only with the guarantee flag set does the end vertex get a longer spoke.
TEST(LineToBoundary, EndsThereAndLengthensTheSpokeOnlyWhenClean)
{
    for (const bool clean : {false, true}) {
        SCOPED_TRACE(clean ? "clean" : "not clean");
        CleanFlag flag(clean);
        CorvexSurface surface;
        TopologyManip manip(surface);
        const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 5, 5);
        griptest::giveVertGrips(surface);
        cxtest::addBoundaryEndConditions(manip);
        auto edge = [&](int32_t i0, int32_t j0, int32_t i1, int32_t j1) {
            return grid.edge(grid.gridVertNumber(i0, j0), grid.gridVertNumber(i1, j1));
        };
        ExactInsertion engine(&surface);
        std::set<int32_t> endFaces;
        std::set<int32_t> newVerts;
        engine.runCornerSplits(manip, {grid.gridFace(0, 2)}, {{edge(1, 2, 1, 3), 0.5, 10.0}}, endFaces, newVerts);
        // The split and one vertex per face crossed, the last on the boundary.
        EXPECT_EQ(newVerts.size(), 5u);
        int32_t end = -1;
        for (const int32_t v : newVerts)
            if (cx4::EdgeHandle(edge(5, 2, 5, 3), &surface).hasVert(v))
                end = v;
        ASSERT_GE(end, 0);
        EXPECT_EQ(cx4::FnGrip(surface).hasCompoundGrip(end), clean);
        EXPECT_FALSE(engine.regionOverflow());
        expectValid(surface);
    }
}

// A bridge record whose param is the whole edge starts at the far vertex without a split; the
// turn that would run along an existing edge is skipped.
TEST(BridgeSplits, AParamOfTheWholeEdgeStartsAtTheFarVertex)
{
    int32_t cuts = 0;
    for (const int32_t turn : {0, 1}) {
        SCOPED_TRACE(turn);
        CorvexSurface surface;
        TopologyManip manip(surface);
        const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(manip);
        griptest::giveVertGrips(surface);
        cxtest::addBoundaryEndConditions(manip);
        // A side edge of the T-junction measured from its other end.
        int32_t e = mesh.edge(3, 4);
        if (cx4::EdgeHandle(e, &surface).firstLink().vert().index() == mesh.vert(4))
            e = mesh.edge(4, 5);
        ASSERT_NE(cx4::EdgeHandle(e, &surface).firstLink().vert().index(), mesh.vert(4));
        const double param = cx4::EdgeHandle(e, &surface).knotInterval();
        ExactInsertion engine(&surface);
        const int32_t faces = cxtest::liveCount(surface.faces());
        std::set<int32_t> endFaces;
        std::set<int32_t> newVerts;
        const std::vector<ExactInsertion::BridgeExtension> records{{e, turn, param, 1.0}};
        engine.runBridgeSplits(manip, records, endFaces, newVerts);
        EXPECT_DOUBLE_EQ(cx4::EdgeHandle(e, &surface).knotInterval(), param);
        if (cxtest::liveCount(surface.faces()) == faces + 1) {
            ++cuts;
            // Up from the T-junction across the upper face to the middle of its top side.
            ASSERT_EQ(newVerts.size(), 1u);
            EXPECT_TRUE(cx4::EdgeHandle(mesh.edge(6, 7), &surface).hasVert(*newVerts.begin()));
            EXPECT_DOUBLE_EQ(cx4::EdgeHandle(mesh.edge(6, 7), &surface).knotInterval(), 1.0);
        } else {
            EXPECT_EQ(cxtest::liveCount(surface.faces()), faces);
            EXPECT_TRUE(newVerts.empty());
        }
        expectValid(surface);
    }
    EXPECT_EQ(cuts, 1);
}

// A T-junction's gap gets a line; vertices without one, and indices that name no vertex, get
// nothing.
TEST(GapExtensions, ALineRunsIntoTheFirstGap)
{
    CorvexSurface surface;
    TopologyManip manip(surface);
    const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(manip);
    griptest::giveVertGrips(surface);
    cxtest::addBoundaryEndConditions(manip);
    const std::string before = cxtest::surfaceText(surface);
    ExactInsertion engine(&surface);
    std::set<int32_t> endFaces;
    std::set<int32_t> newVerts;
    engine.runGapExtensions(manip, {{-1, 2.0}, {100000, 2.0}, {mesh.vert(0), 2.0}}, endFaces, newVerts);
    EXPECT_EQ(cxtest::surfaceText(surface), before);
    EXPECT_TRUE(newVerts.empty());

    engine.runGapExtensions(manip, {{mesh.vert(4), 2.0}}, endFaces, newVerts);
    EXPECT_EQ(cxtest::liveCount(surface.faces()), 4);
    ASSERT_EQ(newVerts.size(), 1u);
    EXPECT_TRUE(cx4::EdgeHandle(mesh.edge(6, 7), &surface).hasVert(*newVerts.begin()));
    expectValid(surface);
}

// A walker with nothing ahead makes no cut, however long the line; a line no longer than the
// tolerance makes none either.
TEST_F(SplitGrid, ExtendLineWithNothingAheadEnds)
{
    ExactInsertion engine(&surface);
    const std::string before = cxtest::surfaceText(surface);
    std::set<int32_t> endFaces;
    std::set<int32_t> newVerts;
    cx4::MeshWalker invalid;
    engine.extendLine(manip, 5.0, endFaces, invalid, newVerts, true);
    cx4::MeshWalker inward(cx4::VertHandle(grid.gridVert(2, 2), &surface), cx4::NORTH);
    engine.extendLine(manip, surface.tolerance(), endFaces, inward, newVerts, true);
    EXPECT_EQ(cxtest::surfaceText(surface), before);
    EXPECT_TRUE(newVerts.empty());
}

// Records that name no edge or vertex, or an edge an earlier record removed, are skipped.
TEST_F(SplitGrid, RecordsNamingNoElementAreSkipped)
{
    ExactInsertion engine(&surface);
    const std::string before = cxtest::surfaceText(surface);
    std::set<int32_t> endFaces;
    std::set<int32_t> newVerts;
    engine.runCornerSplits(manip, {}, {{-1, 0.5, 1.0}, {100000, 0.5, 1.0}}, endFaces, newVerts);
    engine.runBridgeSplits(manip, {{-1, 0, 0.5, 1.0}, {100000, 1, 0.5, 1.0}}, endFaces, newVerts);
    EXPECT_EQ(cxtest::surfaceText(surface), before);
    EXPECT_TRUE(newVerts.empty());
    EXPECT_TRUE(engine.mPending.empty());
}

// The guarantee flag: every boundary edge with end condition 0 and a border of zero-length
// intervals round the grid make the vertices ready for Bezier ends; a missing end condition
// does not.
TEST(BezierEndFlag, NeedsZeroBordersAndEndConditions)
{
    for (const bool ends : {false, true}) {
        SCOPED_TRACE(ends ? "with end conditions" : "without");
        CorvexSurface surface;
        TopologyManip manip(surface);
        cxtest::MeshLayout layout = cxtest::gridLayout(4, 4);
        for (int32_t j = 0; j <= 4; ++j) {
            layout.intervals[{j * 5 + 0, j * 5 + 1}] = 0.0;
            layout.intervals[{j * 5 + 3, j * 5 + 4}] = 0.0;
            layout.intervals[{0 * 5 + j, 1 * 5 + j}] = 0.0;
            layout.intervals[{3 * 5 + j, 4 * 5 + j}] = 0.0;
        }
        cxtest::buildMesh(manip, layout);
        griptest::giveVertGrips(surface);
        if (ends)
            cxtest::addBoundaryEndConditions(manip);
        else
            manip.commitStep();
        EXPECT_EQ(cx4::bezierEndVertsCleanService(surface), ends);
    }
}

} // namespace
