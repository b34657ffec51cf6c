/*
 * Exercises the FnGrip calls that change the spoke lengths of a vertex's compound grip: the bare
 * resize, the reshape that also places new grips, the reset beside an edge, and the reshape
 * carried to symmetric images. A test builds a small mesh with a grip on each vertex, usually
 * gives a vertex known spoke lengths, runs the call through a TopologyManip and reads back
 * lengths, grips, points or logged records. Tests of undo or refusal commit the set-up first and
 * compare text dumps from before and after. The symmetry tests swap global hooks and share two
 * file-level lists, so they must restore the hooks and set the lists they depend on.
 */
#include "grips/FnGrip.h"

#include "GripTestSupport.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Exception.h"
#include "grips/GripCombBuilder.h"
#include "grips/GripServices.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceDump.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cx4::CompoundGrip;
using cx4::FnGrip;
using cx4::VertHandle;
using griptest::compoundOf;
using griptest::giveCompound;

namespace {

// Compass indices at grid vertices, which are oriented by their EAST link.
constexpr int32_t kNorth = 0;
constexpr int32_t kWest = 1;
constexpr int32_t kSouth = 2;
// Sector s lies between spoke s and spoke s + 1, modulo the valence, so sector 3 runs from EAST
// round to NORTH. Changing spoke 0 therefore touches sectors 0 and 3.
constexpr int32_t kEast = 3;

int32_t countOf(const std::string& text, const std::string& word)
{
    int32_t n = 0;
    // The search resumes one character after the last hit, so overlapping matches are counted too.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

std::vector<int32_t> lengthsOf(const CompoundGrip& compound)
{
    // One number per spoke in compass order, which lets a test compare the shape without naming
    // the grips.
    std::vector<int32_t> lengths;
    for (int32_t s = 0; s < compound.Valence; ++s)
        lengths.push_back(compound.spokeLength(s));
    return lengths;
}

// A 2 x 2 grid with grip v at (v, 0, 0) on vertex v. Vertex (1, 1) is interior; vertex (1, 0)
// lies on the bottom border, its faceless link WEST covering compass slots 1 and 2.
struct ReshapeGrid {
    // The grid is built by the member initialisers, so its vertices already exist when grips are
    // handed out here.
    ReshapeGrid() { grips = &griptest::giveVertGrips(surface); }

    // Joins the topology dump and the grip map, so an equal string means that neither the surface
    // nor the grips differ in anything the dumps show.
    std::string state() const { return cx4::surfaceDump(surface) + griptest::mapState(*grips); }
    VertHandle handle(int32_t vert) const { return VertHandle(vert, &surface); }
    int32_t edge(int32_t i0, int32_t j0, int32_t i1, int32_t j1) const
    {
        return grid.edge(grid.gridVertNumber(i0, j0), grid.gridVertNumber(i1, j1));
    }

    // Declaration order matters from here on: the manip holds on to the surface, the grid is built
    // through the manip, and the two vertex numbers are read from the finished grid.
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    cx4::ExGrip* grips = nullptr;
    int32_t interior = grid.gridVert(1, 1);
    int32_t border = grid.gridVert(1, 0);
};

} // namespace

TEST(FnGripReshape, ShrinkingBelowZeroStopsAtZeroAndDeletesTheGripsThatFallOut)
{
    ReshapeGrid g;
    // Sector s takes L[s] * (L[s + 1] + 1) entries, so these lengths give 4 + 2 + 2 + 3 = 11
    // grips, f to f + 10, sector by sector.
    const int32_t f = giveCompound(*g.grips, g.interior, {2, 1, 1, 1});
    g.manip.commitStep();
    const std::string before = g.state();
    // Taken after the commit, so the rollback below undoes the resize but keeps the compound grip
    // given above.
    const auto mark = g.manip.mark();
    FnGrip fn(g.surface);
    // 2 - 5 would be -3; the length is held at 0 instead.
    fn.resizeSpoke(g.manip, g.interior, 4, kNorth, -5, false, false);

    // Sector 0 goes; sector 3 keeps only its spoke (its row towards spoke 0 is gone).
    EXPECT_EQ(fn.getCompoundGrip(g.interior), compoundOf({0, 1, 1, 1}, {f + 4, f + 5, f + 6, f + 7, f + 8}));
    for (const int32_t e : {0, 1, 2, 3, 9, 10})
        EXPECT_FALSE(fn.isGripAlive(f + e)) << "entry " << e;
    // With L[0] = 0, sectors 1 and 2 keep both their entries (4 to 7), and sector 3 shrinks from 1
    // * 3 entries to 1 * 1, leaving entry 8.
    for (const int32_t e : {4, 5, 6, 7, 8}) {
        EXPECT_TRUE(fn.isGripAlive(f + e)) << "entry " << e;
        EXPECT_EQ(fn.getGripVert(f + e), g.interior);
    }
    // The whole resize is logged as one replacement of the compound grip, not as one record per
    // spoke or per grip.
    EXPECT_EQ(countOf(griptest::recordsOf(g.manip), "SetOddCompoundGrip"), 1);

    g.manip.rollbackTo(mark);
    EXPECT_EQ(g.state(), before);
}

TEST(FnGripReshape, GrowingKeepsOldGripsAndCopiesTheNearestForNewPositions)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh star = cxtest::buildStar(manip, 3);
    cx4::ExGrip& grips = griptest::giveVertGrips(surface);
    const int32_t centre = star.vert(0);
    const int32_t f = giveCompound(grips, centre, {1, 1, 1});
    manip.commitStep();
    FnGrip fn(surface);
    // A copy, because the old layout is still needed to compute entry indices after the resize has
    // replaced the stored compound grip.
    const CompoundGrip old = fn.getCompoundGrip(centre);
    // Records logged from this count on belong to the resize alone; the set-up's own record is
    // left out.
    const int32_t mark = manip.manipCount();
    fn.resizeSpoke(manip, VertHandle(centre, &surface), 0, 1, false, false);

    const CompoundGrip& now = fn.getCompoundGrip(centre);
    EXPECT_EQ(lengthsOf(now), (std::vector<int32_t>{2, 1, 1}));
    // Positions of both: the same grips.
    for (int32_t s = 0; s < 3; ++s)
        for (int32_t j = 0; j < 2; ++j)
            EXPECT_EQ(fn.getGripAt(centre, s, 1, j), f + old.entryIndex(s, 0, j)) << s << " " << j;
    // New positions: new grips at the points of their nearest old grips.
    struct Fresh {
        cx4::GripPos pos;
        cx4::GripPos nearest;
    };
    // The lengths go from {1, 1, 1} with 6 grips to {2, 1, 1} with 4 + 2 + 3 = 9, so three
    // positions are new: two in row 2 of sector 0, and one in sector 2, whose rows now reach J = 2
    // along the longer spoke 0. Each copies the old position one step nearer the vertex along
    // spoke 0.
    const Fresh fresh[] = {{{0, 2, 0}, {0, 1, 0}}, {{0, 2, 1}, {0, 1, 1}}, {{2, 1, 2}, {2, 1, 1}}};
    for (const Fresh& c : fresh) {
        SCOPED_TRACE(testing::Message() << c.pos);
        const int32_t grip = fn.getGripAt(centre, c.pos);
        ASSERT_NE(grip, -1);
        // The old grips hold f to f + 5, so a number from f + 6 up shows that a grip was created
        // and not reused.
        EXPECT_GE(grip, f + 6);
        EXPECT_EQ(fn.getGripVert(grip), centre);
        EXPECT_EQ(fn.getGripPoint(grip), fn.getGripPoint(fn.getGripAt(centre, c.nearest)));
    }
    EXPECT_EQ(countOf(griptest::recordsOf(manip, mark), "SetOddCompoundGrip"), 1);
}

TEST(FnGripReshape, FacelessSectorsGetNoInteriorGrips)
{
    struct Case {
        bool sectorFaceless;
        bool prevSectorFaceless;
        int32_t emptySector; // -1: none
    };
    // The first flag speaks for the sector after the resized spoke, the second for the sector
    // before it. For spoke 0 these are sectors 0 and 3.
    const Case cases[] = {{false, false, -1}, {true, false, kNorth}, {false, true, kEast}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectorFaceless << c.prevSectorFaceless);
        ReshapeGrid g;
        // Spokes 1 and 3 need a length of 1 here; otherwise growing spoke 0 would open no position
        // off the spokes, and the flags would have nothing to suppress.
        giveCompound(*g.grips, g.interior, {0, 1, 0, 1});
        FnGrip fn(g.surface);
        fn.resizeSpoke(g.manip, g.handle(g.interior), kNorth, 1, c.sectorFaceless, c.prevSectorFaceless);
        // The grip on the spoke itself is made whatever the flags say.
        EXPECT_NE(fn.getGripAt(g.interior, kNorth, 1, 0), -1) << "the spoke's own grip";
        // Sector 0 reaches spoke 1 (J = 1); sector 3 reaches spoke 0 (J = 1).
        EXPECT_EQ(fn.getGripAt(g.interior, kNorth, 1, 1) == -1, c.emptySector == kNorth);
        EXPECT_EQ(fn.getGripAt(g.interior, kEast, 1, 1) == -1, c.emptySector == kEast);
    }
}

TEST(FnGripReshape, TheFirstCompoundGripAndBackToNone)
{
    ReshapeGrid g;
    g.manip.commitStep();
    const std::string before = g.state();
    const auto mark = g.manip.mark();
    FnGrip fn(g.surface);
    // There is no compound grip to take a valence from; the result has four spokes, matching the
    // vertex named by the handle.
    fn.resizeSpoke(g.manip, g.handle(g.interior), kSouth, 1, false, false);
    ASSERT_TRUE(fn.hasCompoundGrip(g.interior));
    EXPECT_EQ(lengthsOf(fn.getCompoundGrip(g.interior)), (std::vector<int32_t>{0, 0, 1, 0}));
    const int32_t spokeGrip = fn.getGripAt(g.interior, kSouth, 1, 0);
    EXPECT_EQ(fn.getGripPoint(spokeGrip), fn.getGripPoint(g.interior)) << "a copy of the primary grip";

    // The last non-zero length drops to 0, and with all spokes empty the compound grip is removed
    // rather than kept as {0, 0, 0, 0}.
    fn.resizeSpoke(g.manip, g.handle(g.interior), kSouth, -1, false, false);
    EXPECT_FALSE(fn.hasCompoundGrip(g.interior));
    EXPECT_FALSE(fn.isGripAlive(spokeGrip));
    // A delta of 0 and a spoke taken modulo the valence.
    fn.resizeSpoke(g.manip, g.handle(g.interior), kSouth, 0, false, false);
    EXPECT_FALSE(fn.hasCompoundGrip(g.interior));
    // Spoke 6 on a valence of 4 is spoke 2.
    fn.resizeSpoke(g.manip, g.handle(g.interior), kSouth + 4, 1, false, false);
    EXPECT_EQ(lengthsOf(fn.getCompoundGrip(g.interior)), (std::vector<int32_t>{0, 0, 1, 0}));

    // Undoes the whole chain of resizes since the mark, including the compound grip that was
    // removed and made again.
    g.manip.rollbackTo(mark);
    EXPECT_EQ(g.state(), before);
}

TEST(FnGripReshape, BadValenceOrLengthIsRefused)
{
    ReshapeGrid g;
    // Three spokes on a vertex of valence 4, so that the valence passed to the call can disagree
    // with what is stored.
    giveCompound(*g.grips, g.interior, {1, 1, 1});
    g.manip.commitStep();
    const std::string before = g.state();
    FnGrip fn(g.surface);
    {
        // Scoped to the one call, so the count covers that call's report alone. A valence mismatch
        // is reported and the call returns; it does not throw.
        const cxtest::DebugCapture reports;
        fn.resizeSpoke(g.manip, g.interior, 4, kNorth, 1, false, false);
        EXPECT_EQ(reports.count(), 1u);
    }
    EXPECT_EQ(g.state(), before) << "a valence-3 compound grip on a valence-4 call is left";
    // The valence agrees this time, so the length of 1 + 1000 is what gets refused. This case
    // throws, and the state check after it shows that nothing was changed first.
    EXPECT_THROW(fn.resizeSpoke(g.manip, g.interior, 3, kNorth, 1000, false, false), cxex);
    EXPECT_EQ(g.state(), before);
}

TEST(FnGripReshape, GrowingPlacesEachNewRowFromThePrimaryGrips)
{
    ReshapeGrid g;
    g.manip.commitStep();
    FnGrip fn(g.surface);
    // Unlike resizeSpoke, this call also moves the new grips to the points of their combinations,
    // as the loop below checks.
    fn.reshapeSpoke(g.manip, g.handle(g.interior), kNorth, 2);
    ASSERT_EQ(lengthsOf(fn.getCompoundGrip(g.interior)), (std::vector<int32_t>{2, 0, 0, 0}));
    const cx4::GripCombBuilder builder(g.surface);
    // Both rows must sit at their combination's point, but a logged move is expected for row 1
    // alone.
    for (const int32_t i : {1, 2}) {
        const int32_t grip = fn.getGripAt(g.interior, kNorth, i, 0);
        const cx4::Comb comb = builder.gripCombForced(grip);
        EXPECT_EQ(fn.getGripPoint(grip), comb.evaluate()) << "row " << i;
        // A move is logged with the combination's terms: grip, then the term grips. The second
        // row was made as a copy of the first, already at its point: no move, no record.
        std::string logged = std::to_string(grip);
        for (const auto& t : comb)
            logged += " " + std::to_string(t.key);
        // Matching up to the closing " ;" ties the record to exactly these terms; a record with
        // further terms would not be found.
        EXPECT_EQ(griptest::changesOf(g.manip).find("18: " + logged + " ;") != std::string::npos, i == 1)
            << logged << "\n" << griptest::changesOf(g.manip);
    }
    // 2/3 of the vertex's grip and 1/3 of the next vertex's, on a grid of unit intervals.
    const cx4::Comb first = builder.gripCombForced(fn.getGripAt(g.interior, kNorth, 1, 0));
    EXPECT_NEAR(first.getWeight(g.interior), 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(first.getWeight(g.grid.gridVert(1, 2)), 1.0 / 3.0, 1e-12);

    // Shrinking leaves the surviving grips where they are.
    const int32_t kept = fn.getGripAt(g.interior, kNorth, 1, 0);
    // Held by value, so the comparison after the shrink is against the old point and not against
    // whatever the grip holds by then.
    const auto point = fn.getGripPoint(kept);
    fn.reshapeSpoke(g.manip, g.handle(g.interior), kNorth, -1);
    EXPECT_EQ(fn.getGripAt(g.interior, kNorth, 1, 0), kept);
    EXPECT_EQ(fn.getGripPoint(kept), point);
    EXPECT_EQ(lengthsOf(fn.getCompoundGrip(g.interior)), (std::vector<int32_t>{1, 0, 0, 0}));
}

TEST(FnGripReshape, GrowingASpokeOnTheBorderLeavesTheOutsideSectorEmpty)
{
    // At the border vertex the WEST link has no face: sector 1 lies outside the surface.
    ReshapeGrid g;
    // Spoke 2 has one grip, so growing spoke 1 to length 1 gives sector 1 a position at (1, 1, 1).
    // Without it the check for an empty position below would prove nothing.
    giveCompound(*g.grips, g.border, {0, 0, 1, 0});
    FnGrip fn(g.surface);
    // No faceless flags are passed here: reshapeSpoke has to find out from the surface that sector
    // 1 has no face.
    fn.reshapeSpoke(g.manip, g.handle(g.border), kWest, 1);
    EXPECT_NE(fn.getGripAt(g.border, kWest, 1, 0), -1);
    EXPECT_EQ(fn.getGripAt(g.border, kWest, 1, 1), -1);
}

TEST(FnGripReshape, ResettingBesideAnEdgeSetsTheSpokesOfItsFacedSidesToOne)
{
    struct Case {
        const char* name;
        bool atBorder;
        std::vector<int32_t> edgeEnds; // i0 j0 i1 j1
        std::vector<int32_t> lengths;
    };
    // The spokes on either side of the edge are the candidates, and one counts if a face lies
    // between it and the edge. NORTH (0) has spokes 1 and 3, both faced. On the border, WEST (1)
    // has 0 and 2, and EAST (3) has 2 and 0; spoke 2 points outside, so spoke 0 alone is set.
    const Case cases[] = {
        {"interior, edge NORTH", false, {1, 1, 1, 2}, {0, 1, 0, 1}},
        {"border, edge WEST (outside below)", true, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"border, edge EAST", true, {1, 0, 2, 0}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReshapeGrid g;
        const int32_t vert = c.atBorder ? g.border : g.interior;
        if (!c.atBorder)
            giveCompound(*g.grips, vert, {0, 2, 0, 0}); // spoke 1 shrinks to 1
        // The border cases start with no compound grip, so the reset has to create one as well as
        // adjust an existing one.
        FnGrip fn(g.surface);
        fn.resetSpokesBesideEdge(g.manip, g.handle(vert),
                                 g.edge(c.edgeEnds[0], c.edgeEnds[1], c.edgeEnds[2], c.edgeEnds[3]));
        EXPECT_EQ(lengthsOf(fn.getCompoundGrip(vert)), c.lengths);
    }
}

namespace {

// Stand-ins for the symmetry subsystem: a symmetry is active, and a flag's images are the
// flag and the ones listed, whatever it is.
std::vector<cx4::GripFlag> gImages;
// Each query put to listedImages, with its face flag, in call order. Tests read it to see which
// flag a spoke was turned into.
std::vector<std::pair<cx4::GripFlag, bool>> gAsked;

bool alwaysActive(const cx4::Geometry&) { return true; }

void listedImages(const cx4::CorvexSurface&, const cx4::GripFlag& flag, bool faceKind,
                  std::vector<cx4::GripFlag>& out)
{
    gAsked.emplace_back(flag, faceKind);
    // The flag itself goes first and the listed images follow. The output is appended to, not
    // cleared.
    out.push_back(flag);
    out.insert(out.end(), gImages.begin(), gImages.end());
}

struct SymmetryStandIns {
    SymmetryStandIns()
        : active(cx4::installGripSymmetryActive(&alwaysActive)), images(cx4::installGripFlagImages(&listedImages))
    {
        gAsked.clear();
    }
    ~SymmetryStandIns()
    {
        cx4::installGripSymmetryActive(active);
        cx4::installGripFlagImages(images);
    }
    cx4::GripSymmetryActiveFn active;
    cx4::GripFlagImagesFn images;
};

} // namespace

TEST(FnGripReshape, SymmetricReshapingBringsEveryImageToTheSameLength)
{
    ReshapeGrid g;
    // Without an active symmetry the spoke alone changes.
    FnGrip fn(g.surface);
    fn.reshapeSpokeSymmetric(g.manip, g.handle(g.interior), kNorth, 1);
    EXPECT_EQ(lengthsOf(fn.getCompoundGrip(g.interior)), (std::vector<int32_t>{1, 0, 0, 0}));

    const SymmetryStandIns standIns;
    {
        ReshapeGrid h;
        // The spoke NORTH of the interior vertex, whose image is the spoke NORTH of the border
        // vertex, which starts longer.
        giveCompound(*h.grips, h.border, {3, 0, 0, 0});
        const int32_t northEdge = h.edge(1, 1, 1, 2);
        // The border's NORTH spoke starts at 3 while the interior's starts at 0. Growing by 2
        // takes the interior to 2, and the image is set to that same length: 3 shrinks to 2 and
        // does not become 5.
        gImages = {{h.border, h.edge(1, 0, 1, 1), -1}};
        FnGrip fh(h.surface);
        fh.reshapeSpokeSymmetric(h.manip, h.handle(h.interior), kNorth, 2);
        EXPECT_EQ(lengthsOf(fh.getCompoundGrip(h.interior)), (std::vector<int32_t>{2, 0, 0, 0}));
        EXPECT_EQ(lengthsOf(fh.getCompoundGrip(h.border)), (std::vector<int32_t>{2, 0, 0, 0}));
        // Fatal on failure, because the lines below index the first entry.
        ASSERT_EQ(gAsked.size(), 1u);
        EXPECT_EQ(gAsked[0].first.vert, h.interior);
        EXPECT_EQ(gAsked[0].first.edge, northEdge);
        EXPECT_NE(gAsked[0].first.face, -1);
        EXPECT_FALSE(gAsked[0].second);
    }
    {
        // An image at a vertex without a regular orientation has no compass to reshape by.
        cxtest::MeshLayout layout = cxtest::gridLayout(2, 2);
        // Vertices are numbered row by row, three to a row, so 1 is (1, 0) and 4 is the centre (1,
        // 1).
        layout.unorientedVerts.insert(1); // vertex (1, 0)
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip(surface);
        const cxtest::TestMesh mesh = cxtest::buildMesh(manip, layout);
        cx4::ExGrip& grips = griptest::giveVertGrips(surface);
        const int32_t centre = mesh.vert(4);
        const int32_t below = mesh.vert(1);
        giveCompound(grips, below, {3, 0, 0, 0});
        gAsked.clear();
        gImages = {{below, mesh.edge(1, 4), -1}};
        FnGrip fm(surface);
        // Catches any report made while the image is passed over; the expected count is zero, so
        // skipping it must be silent.
        const cxtest::DebugCapture reports;
        fm.reshapeSpokeSymmetric(manip, VertHandle(centre, &surface), kNorth, 1);
        EXPECT_EQ(reports.count(), 0u) << "not sought round, so nothing to report";
        EXPECT_EQ(lengthsOf(fm.getCompoundGrip(centre)), (std::vector<int32_t>{1, 0, 0, 0}));
        EXPECT_EQ(lengthsOf(fm.getCompoundGrip(below)), (std::vector<int32_t>{3, 0, 0, 0})) << "skipped";
    }
    {
        // A slot inside the border vertex's faceless link: the flag names that link's edge and
        // its missing face, and the spoke is the slot past the link.
        ReshapeGrid h;
        gAsked.clear();
        gImages.clear();
        FnGrip fh(h.surface);
        // With no images listed, the vertex's own spoke is the one result. The query differs from
        // that of an ordinary spoke in the first block: the face is -1 and the face flag is true.
        fh.reshapeSpokeSymmetric(h.manip, h.handle(h.border), kSouth, 1);
        EXPECT_EQ(lengthsOf(fh.getCompoundGrip(h.border)), (std::vector<int32_t>{0, 0, 1, 0}));
        ASSERT_EQ(gAsked.size(), 1u);
        EXPECT_EQ(gAsked[0].first.edge, h.edge(1, 0, 0, 0));
        EXPECT_EQ(gAsked[0].first.face, -1);
        EXPECT_TRUE(gAsked[0].second);
    }
}

TEST(FnGripReshape, SymmetricReshapingWithoutTheImageListIsAClearError)
{
    ReshapeGrid g;
    const auto active = cx4::installGripSymmetryActive(&alwaysActive);
    // A null image list with symmetry reported as active is the combination under test; with
    // symmetry inactive the list would not be needed.
    const auto images = cx4::installGripFlagImages(nullptr);
    FnGrip fn(g.surface);
    // Caught by hand rather than with EXPECT_THROW so that the message can be checked. ADD_FAILURE
    // does not leave the function, so the hooks are restored below even when nothing is thrown.
    try {
        fn.reshapeSpokeSymmetric(g.manip, g.handle(g.interior), kNorth, 1);
        ADD_FAILURE() << "no throw";
    } catch (const cxex& e) {
        EXPECT_NE(e.getMessage().find("symmetric images of a flag"), std::string::npos) << e.getMessage();
    }
    cx4::installGripSymmetryActive(active);
    cx4::installGripFlagImages(images);
}
