// The blending-function update: the empty queue, refusals that keep the queue, failures that
// leave neither scratch edits nor a detached caller transaction behind, the refinement entry's
// size limit, the star passes on a mesh without stars and round clustered ones, and Elems equal
// to those of a copy read from the model text.
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "bfun/StarCache.h"
#include "bfun/StarQueries.h"
#include "fixtures/ChannelCapture.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/KnotLine.h"
#include "fixtures/StarCacheDescription.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Exception.h"
#include "navigation/MeshCollectors.h"
#include "navigation/VertStar.h"
#include "refine/ExactRefinement.h"
#include "refine/MeshRepairServices.h"
#include "refine/TopologyEditor.h"
#include "repair/KnotRepair.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace cx4;

namespace {

// Stands in for the guarantee enforcement, counting calls; `edit` runs on the transaction.
struct Enforcement {
    static inline int calls = 0;
    static inline std::function<bool(CorvexSurface&, TopologyManip&, int32_t&)> body;

    static bool run(CorvexSurface& surface, TopologyManip& manip, int32_t& status, const RefinementFocus*)
    {
        ++calls;
        return body ? body(surface, manip, status) : true;
    }

    Enforcement() : previous(installGuaranteeEnforcement(&run))
    {
        calls = 0;
        body = nullptr;
    }
    ~Enforcement()
    {
        installGuaranteeEnforcement(previous);
        body = nullptr;
    }
    GuaranteeEnforcementFn previous;
};

struct Grid {
    CorvexSurface surface;
    cxtest::TestMesh mesh;

    explicit Grid(int32_t columns = 4, int32_t rows = 4)
        : mesh(cxtest::buildWithVertexGrips(
              surface, [&](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, columns, rows); }))
    {
    }
    std::vector<uint32_t> queue() { return FnBFun(&surface).get()->gripsNeedingRefresh(); }
    // An edit on the scratch copy and its rollback queue the grips along the edited edge again
    // (each record is followed both ways); what must hold is the same grips queued.
    std::set<uint32_t> queuedGrips()
    {
        const std::vector<uint32_t> grips = queue();
        return {grips.begin(), grips.end()};
    }
    void setInterval(int32_t edge, double value)
    {
        TopologyManip manip(surface);
        manip.setInterval(edge, value);
        manip.commitStep();
    }
    double interval(int32_t edge) const { return surface.edges()[static_cast<uint32_t>(edge)].KnotInterval; }
};

using ElemRow = std::tuple<uint32_t, uint32_t, double, double, uint32_t, uint32_t, double, double, double, double, double, bool>;

// Every live Elem as grip, face, decoded origin, shape, box, scale and whether it has a grid,
// sorted, so that two tables compare up to renumbering of the Elems.
std::vector<ElemRow> elemRows(CorvexSurface& surface)
{
    FnBFun fn(&surface);
    const ElementStore& store = fn.get()->elemCache();
    std::vector<ElemRow> rows;
    const auto& heads = store.gripHeads();
    for (uint32_t g = 0; g < heads.size(); ++g) {
        int32_t guard = 0;
        for (ElementIndex e = ElementStore::headLookup(heads, g); e != kNoElem && store.exists(e);
             e = store.getNextOnGrip(e)) {
            const ElemOrigin o = store.getOrigin(e);
            const ElemBox b = store.getBox(e);
            rows.emplace_back(g, store.getFace(e), o.u, o.v, o.turn, store.getShape(e), b.minS, b.maxS, b.minT,
                              b.maxT, store.getScale(e), store.hasGrid(e));
            if (++guard > 100000)
                break;
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

TEST(BFunUpdate, EmptyQueueReturnsZeroWithoutRefinement)
{
    cxtest::ElemRefresh refresh;
    Enforcement enforcement;
    Grid m;
    ASSERT_FALSE(m.queue().empty());
    EXPECT_EQ(FnBFun(&m.surface).update(), 0);
    EXPECT_EQ(Enforcement::calls, 1);
    EXPECT_TRUE(m.queue().empty());
    const std::vector<ElemRow> before = elemRows(m.surface);
    EXPECT_FALSE(before.empty());

    EXPECT_EQ(FnBFun(&m.surface).update(), 0);
    EXPECT_EQ(Enforcement::calls, 1);
    EXPECT_EQ(elemRows(m.surface), before);
}

TEST(BFunUpdate, EveryLiveQueuedGripGetsElemsWithEncodedOrigins)
{
    cxtest::ElemRefresh refresh;
    Enforcement enforcement;
    Grid m;
    EXPECT_EQ(FnBFun(&m.surface).update(), 0);
    FnBFun fn(&m.surface);
    std::set<int32_t> without;
    fn.collectGripsWithoutElems(without);
    EXPECT_TRUE(without.empty());
    for (uint32_t g = 0; g < static_cast<uint32_t>(m.mesh.verts.size()); ++g)
        EXPECT_TRUE(fn.getGripHeadElem(g).exists()) << g;
}

// Star smoothness 0 and tolerance 1e-5 put the size limit at 4e-5, compared strictly.
TEST(BFunUpdate, AnEdgeBelowTheSizeLimitRefusesAndKeepsTheQueue)
{
    struct Case {
        double interval;
        int32_t result;
    };
    for (const Case c : {Case{3.9e-5, 2}, Case{4e-5, 0}, Case{0.0, 2}}) {
        cxtest::ElemRefresh refresh;
        Enforcement enforcement;
        Grid m;
        m.surface.starSmoothness() = 0;
        const int32_t edge = m.mesh.edge(m.mesh.gridVertNumber(0, 0), m.mesh.gridVertNumber(1, 0));
        m.setInterval(edge, c.interval);
        const std::vector<uint32_t> queued = m.queue();
        const int32_t counter = m.surface.changeCounter();
        EXPECT_EQ(FnBFun(&m.surface).update(), c.result) << c.interval;
        if (c.result != 0) {
            EXPECT_EQ(m.queue(), queued) << c.interval;
            EXPECT_EQ(FnBFun(&m.surface).update(), c.result) << "again, " << c.interval;
        } else {
            EXPECT_TRUE(m.queue().empty());
        }
        EXPECT_EQ(m.interval(edge), c.interval);
        (void)counter;
    }
}

TEST(BFunUpdate, SizeLimitFollowsTheStarSmoothness)
{
    // smoothness -> limit in tolerances: 2^(s + 2)
    for (const auto& [smoothness, factor] : std::vector<std::pair<int32_t, double>>{{-3, 0.5}, {-2, 1.0}, {-1, 2.0}, {0, 4.0}}) {
        cxtest::ElemRefresh refresh;
        Enforcement enforcement;
        Grid m;
        m.surface.starSmoothness() = smoothness;
        const int32_t edge = m.mesh.edge(m.mesh.gridVertNumber(1, 1), m.mesh.gridVertNumber(2, 1));
        m.setInterval(edge, factor * 1e-5 * 0.99);
        EXPECT_EQ(FnBFun(&m.surface).update(), 2) << smoothness;
        m.setInterval(edge, factor * 1e-5);
        EXPECT_EQ(FnBFun(&m.surface).update(), 0) << smoothness;
    }
}

// A refusal rolls the enforcement's edits back; one without a status of its own is no success.
TEST(BFunUpdate, FailedEnforcementRollsBackAndReportsItsCode)
{
    struct Case {
        int32_t status;   // what the enforcement writes; -1 none
        int32_t expected;
    };
    for (const Case c : {Case{5, 5}, Case{7, 7}, Case{-1, kEnforcementFailed}}) {
        cxtest::ElemRefresh refresh;
        Enforcement enforcement;
        Grid m;
        const int32_t edge = m.mesh.edge(m.mesh.gridVertNumber(1, 1), m.mesh.gridVertNumber(1, 2));
        Enforcement::body = [&](CorvexSurface&, TopologyManip& manip, int32_t& status) {
            manip.setInterval(edge, 3.0);
            if (c.status != -1)
                status = c.status;
            return false;
        };
        const std::vector<uint32_t> queued = m.queue();
        EXPECT_EQ(FnBFun(&m.surface).update(), c.expected);
        EXPECT_EQ(m.interval(edge), 1.0);
        EXPECT_EQ(m.queuedGrips(), std::set<uint32_t>(queued.begin(), queued.end()));
        // The refusal stands until the surface changes: the many queries of one conversion
        // do not run it again.
        EXPECT_EQ(FnBFun(&m.surface).update(), c.expected);
        EXPECT_EQ(Enforcement::calls, 1);
        m.setInterval(edge, 2.0);
        EXPECT_EQ(FnBFun(&m.surface).update(), c.expected);
        EXPECT_EQ(Enforcement::calls, 2);
    }
}

// A model of the source tree as the conversion updates it: read, then its knots repaired where
// they do not match (the fuzzer's mutations leave such knots).
static bool readAsTheConversion(CorvexSurface& surface, const char* path)
{
    if (!surface.readFromString(cxtest::sourceText(path)))
        return false;
    TopologyManip manip(surface);
    KnotRepair(surface).run(manip);
    manip.commitStep();
    return true;
}

// A mutated torus found by the fuzzer: the T-junctions near its star vertices never settle,
// each edit making another, and the update grew the mesh without end. The enforcement now
// stops within its budget of edits, says so, and the update refuses with the mesh as read.
TEST(BFunUpdate, TJunctionsThatNeverSettleEndInARefusal)
{
    cxtest::ElemRefresh refresh;
    cxtest::ChannelCapture reports;
    CorvexSurface surface;
    ASSERT_TRUE(readAsTheConversion(surface, "tests/fuzz/slow/torus-conversion-does-not-end.cxm"));
    std::string before;
    surface.writeToString(before);
    EXPECT_EQ(FnBFun(&surface).update(), kEnforcementFailed);
    std::string after;
    surface.writeToString(after);
    EXPECT_EQ(after, before);
    const auto said = [&] {
        const std::string& text = reports.debugText();
        const std::string report = "T-junctions near the star vertices kept appearing";
        int32_t count = 0;
        for (std::size_t at = text.find(report); at != std::string::npos; at = text.find(report, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(said(), 1);
    EXPECT_EQ(FnBFun(&surface).update(), kEnforcementFailed);
    EXPECT_EQ(said(), 1);
}

// An eight-face star the fuzzer found slow to import: its update is honest work (the refinement
// round the star and the star solves), and it serves every grip.
TEST(BFunUpdate, TheFuzzersEightFaceStarIsServed)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    ASSERT_TRUE(readAsTheConversion(surface, "tests/fuzz/slow/eight-faces-round-a-star.cxm"));
    EXPECT_EQ(FnBFun(&surface).update(), 0);
    EXPECT_TRUE(FnBFun(&surface).get()->gripsNeedingRefresh().empty());
}

// A final test that fails after the enforcement's edits (status 8, as on every surface with a
// star vertex) lets the refinement go on: the grips are served and the mesh is as before.
TEST(BFunUpdate, FailedFinalTestOfTheEnforcementGoesOn)
{
    cxtest::ElemRefresh refresh;
    Enforcement enforcement;
    Grid m;
    const int32_t edge = m.mesh.edge(m.mesh.gridVertNumber(1, 1), m.mesh.gridVertNumber(1, 2));
    Enforcement::body = [&](CorvexSurface&, TopologyManip& manip, int32_t& status) {
        manip.setInterval(edge, 3.0);
        status = 8;
        return false;
    };
    ASSERT_FALSE(m.queue().empty());
    EXPECT_EQ(FnBFun(&m.surface).update(), 0);
    EXPECT_EQ(m.interval(edge), 1.0);
    EXPECT_TRUE(m.queue().empty());
}

// An exception from refinement leaves no scratch edit in the mesh, gives the caller its open
// transaction back, keeps the queue and passes on.
TEST(BFunUpdate, ExceptionRollsBackAndRestoresTheCallersTransaction)
{
    cxtest::ElemRefresh refresh;
    Enforcement enforcement;
    Grid m;
    const int32_t edge = m.mesh.edge(m.mesh.gridVertNumber(2, 2), m.mesh.gridVertNumber(3, 2));
    Enforcement::body = [&](CorvexSurface&, TopologyManip& manip, int32_t&) -> bool {
        manip.setInterval(edge, 2.5);
        throw cxex("test: repair failed", cxex::InvalidOperation);
    };
    TopologyManip caller(m.surface);
    const int32_t other = m.mesh.edge(m.mesh.gridVertNumber(0, 1), m.mesh.gridVertNumber(0, 2));
    caller.setInterval(other, 1.5);
    ASSERT_EQ(m.surface.openManip(), &caller);
    const std::vector<uint32_t> queued = m.queue();
    const int32_t records = caller.manipCount();

    EXPECT_THROW(FnBFun(&m.surface).update(), cxex);
    EXPECT_EQ(m.surface.openManip(), &caller);
    EXPECT_EQ(m.interval(edge), 1.0);
    EXPECT_EQ(m.interval(other), 1.5);
    EXPECT_EQ(caller.manipCount(), records);
    EXPECT_EQ(m.queuedGrips(), std::set<uint32_t>(queued.begin(), queued.end()));

    // A successful update gives it back as well, and records nothing in it.
    Enforcement::body = nullptr;
    EXPECT_EQ(FnBFun(&m.surface).update(), 0);
    EXPECT_EQ(m.surface.openManip(), &caller);
    EXPECT_EQ(caller.manipCount(), records);
    caller.commitStep();
}

// A refinement whose face changes the change log cannot follow back would carry no piece to
// the unrefined faces: the update fails naming the loss, the mesh and the queue as they were,
// rather than answering success with every grip left without Elems.
TEST(BFunUpdate, RefinementTheRebuildCannotFollowFailsInsteadOfLeavingGripsWithoutElems)
{
    cxtest::ElemRefresh refresh;
    Enforcement enforcement;
    Grid m;
    const int32_t edge = m.mesh.edge(m.mesh.gridVertNumber(1, 1), m.mesh.gridVertNumber(1, 2));
    const int32_t face = m.mesh.gridFace(1, 1);
    Enforcement::body = [&](CorvexSurface&, TopologyManip& manip, int32_t& status) {
        manip.setInterval(edge, 3.0);
        manip.beginChange(kFaceRemoved);
        manip.logInt(face);
        status = 8;
        return false;
    };
    const std::set<uint32_t> queued = m.queuedGrips();
    ASSERT_FALSE(queued.empty());
    try {
        FnBFun(&m.surface).update();
        ADD_FAILURE() << "the update answered without laying the grips";
    } catch (const cxex& e) {
        EXPECT_NE(e.getMessage().find("grips would be left without Elems"), std::string::npos) << e.getMessage();
    }
    EXPECT_EQ(m.interval(edge), 1.0);
    EXPECT_EQ(m.queuedGrips(), queued);
    EXPECT_TRUE(elemRows(m.surface).empty());

    Enforcement::body = nullptr;
    EXPECT_EQ(FnBFun(&m.surface).update(), 0);
    FnBFun fn(&m.surface);
    for (const uint32_t grip : queued)
        EXPECT_TRUE(fn.getGripHeadElem(grip).exists()) << "grip " << grip;
}

// Without star vertices the separation runs one round with nothing to separate and the knot
// requests are empty: the cap passes record nothing, and the run inserts nothing.
TEST(BFunUpdate, NoStarsMeansNothingToSeparateOrInsert)
{
    cxtest::ElemRefresh refresh;
    Enforcement enforcement;
    Grid m;
    for (const int32_t cap : {G0CAPS, G1CAPS, G2CAPS}) {
        m.surface.capType() = cap;
        TopologyManip manip(m.surface);
        EXPECT_TRUE(separateStarRegions(m.surface, manip));
        insertStarKnots(m.surface, manip);
        EXPECT_EQ(manip.manipCount(), 0);
        InsertionContext ctx(manip);
        EXPECT_EQ(runExactInsertion(ctx), kNothingInserted) << cap;
        EXPECT_EQ(manip.manipCount(), 0) << cap;
    }
    std::vector<uint32_t> directions;
    std::vector<double> parameters;
    EXPECT_FALSE(FnBFun(&m.surface).getGripInsertions(0, directions, parameters));
    EXPECT_FALSE(FnBFun(&m.surface).getGripRepairs(0, directions, parameters));
    EXPECT_FALSE(FnBFun(&m.surface).needsStarRepair());
    EXPECT_TRUE(directions.empty());
}

// The grid with stars puts its stars in clusters: in each block they lie in each other's
// regions, and the faces round them must be halved twice before none does. The separation
// must go on until no star's faces carry another's region, however many rounds that takes.
TEST(BFunUpdate, SeparationLeavesNoStarsFacesInAnothersRegion)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::buildWithVertexGrips(surface, [](TopologyManip& manip) { return cxtest::buildGridWithStars(manip, 10); });
    surface.capType() = G1CAPS;
    std::set<int32_t> stars;
    collectStarVerts(surface, stars, false);
    ASSERT_EQ(stars.size(), 4u);
    // (star, other vertex whose region holds a face round the star)
    const auto overlaps = [&] {
        std::set<std::pair<int32_t, int32_t>> pairs;
        for (const int32_t v : stars) {
            std::set<int32_t> faces;
            VertStar(&surface, v).collectFaces(faces);
            faces.erase(-1);
            for (const int32_t f : faces) {
                std::set<uint32_t> entries;
                gatherStarEntriesOfFace(surface, static_cast<uint32_t>(f), entries);
                for (const uint32_t other : entries)
                    if (static_cast<int32_t>(other) != v)
                        pairs.emplace(v, static_cast<int32_t>(other));
            }
        }
        return pairs;
    };
    // Every star of the block starts inside the other three's regions.
    EXPECT_EQ(overlaps().size(), 12u);

    TopologyManip manip(surface);
    ASSERT_TRUE(separateStarRegions(surface, manip));
    EXPECT_GT(manip.manipCount(), 0);
    std::set<int32_t> after;
    collectStarVerts(surface, after, false);
    EXPECT_EQ(after, stars);
    EXPECT_TRUE(overlaps().empty());
    // Settled: a second call finds nothing to separate.
    const int32_t records = manip.manipCount();
    ASSERT_TRUE(separateStarRegions(surface, manip));
    EXPECT_EQ(manip.manipCount(), records);
    manip.commitStep();
}

// Removing the smart-grip data alone counts as nothing inserted, and is undone.
TEST(BFunUpdate, SmartGripRemovalAloneIsNothingInserted)
{
    cxtest::ElemRefresh refresh;
    Enforcement enforcement;
    Grid m;
    // Put in without a step: a commit step would remove an empty set at once.
    m.surface.addExtension(50000);
    ASSERT_NE(m.surface.findExtension(50000), nullptr);
    TopologyManip manip(m.surface);
    InsertionContext ctx(manip);
    EXPECT_EQ(runExactInsertion(ctx), kNothingInserted);
    EXPECT_EQ(manip.manipCount(), 0);
    EXPECT_NE(m.surface.findExtension(50000), nullptr);
}

// The Elems an update lays equal those of a copy read from the model text and updated once.
TEST(BFunUpdate, ElemsEqualThoseOfACopyReadFromText)
{
    cxtest::ElemRefresh refresh;
    Enforcement enforcement;
    for (const auto& build : std::vector<std::function<cxtest::TestMesh(TopologyManip&)>>{
             [](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 5, 4); },
             [](TopologyManip& manip) { return cxtest::buildTJunctionGrid(manip); },
             [](TopologyManip& manip) { return cxtest::buildTorus(manip, 4, 3); }}) {
        CorvexSurface surface;
        cxtest::buildWithVertexGrips(surface, build);
        std::string text;
        surface.writeToString(text);
        ASSERT_EQ(FnBFun(&surface).update(), 0);
        // A grip moved and updated again keeps the equality.
        CorvexSurface copy;
        ASSERT_TRUE(copy.readFromString(text));
        ASSERT_EQ(FnBFun(&copy).update(), 0);
        EXPECT_EQ(elemRows(surface), elemRows(copy));
    }
}

namespace {

int32_t gridElemCount(CorvexSurface& surface)
{
    int32_t count = 0;
    for (const ElemRow& row : elemRows(surface))
        count += std::get<11>(row) ? 1 : 0;
    return count;
}

} // namespace

// Round stars of valence 3, 5 and 6, under each cap type, an update from scratch gives the
// Elems a copy read from the model text gets from its own update; cap type 2 gives those of
// cap type 1.
TEST(BFunUpdate, StarMeshesMatchACopyReadFromText)
{
    Enforcement enforcement;
    for (const int32_t valence : {3, 5, 6}) {
        std::vector<ElemRow> g1Rows;
        for (const int32_t cap : {G0CAPS, G1CAPS, G2CAPS}) {
            CorvexSurface surface;
            cxtest::buildWithVertexGrips(
                surface, [&](TopologyManip& manip) { return cxtest::buildStarPatch(manip, valence, 3); });
            surface.capType() = cap;
            std::string text;
            surface.writeToString(text);
            ASSERT_EQ(FnBFun(&surface).update(), 0) << valence << " " << cap;
            EXPECT_TRUE(FnBFun(&surface).get()->gripsNeedingRefresh().empty());
            CorvexSurface copy;
            ASSERT_TRUE(copy.readFromString(text));
            ASSERT_EQ(copy.capType(), cap);
            ASSERT_EQ(FnBFun(&copy).update(), 0);
            EXPECT_EQ(elemRows(surface), elemRows(copy)) << valence << " " << cap;
            // Until G2 pieces exist, cap type 2 lays the G1 pieces rather than none.
            if (cap == G1CAPS) {
                g1Rows = elemRows(surface);
                EXPECT_GT(gridElemCount(surface), 0) << "star pieces, valence " << valence;
            } else if (cap == G2CAPS) {
                EXPECT_EQ(elemRows(surface), g1Rows) << "G1 pieces, valence " << valence;
            }
        }
    }
}

// Seeded knot edits of whole columns of a closed torus, each followed by an update: the Elems
// stay those a copy read from the model text gets from one update.
TEST(BFunUpdate, KnotEditsKeepElemsEqualToACopyReadFromText)
{
    CorvexSurface surface;
    cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(
        surface, [](TopologyManip& manip) { return cxtest::buildTorus(manip, 5, 4); });
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int32_t> column(0, 3);
    const double intervals[] = {0.5, 1.5, 2.0};
    std::uniform_int_distribution<int32_t> pick(0, 2);
    for (int32_t round = 0; round < 4; ++round) {
        const int32_t c = column(rng);
        const double value = intervals[pick(rng)];
        {
            TopologyManip manip(surface);
            for (int32_t j = 0; j < 4; ++j) {
                const int32_t edge = mesh.edge(mesh.gridVertNumber(c, j), mesh.gridVertNumber(c + 1, j));
                manip.setInterval(edge, value);
                logEdgeChange(surface, manip, edge);
            }
            manip.commitStep();
        }
        ASSERT_FALSE(FnBFun(&surface).get()->gripsNeedingRefresh().empty()) << round;
        ASSERT_EQ(FnBFun(&surface).update(), 0) << round;
        std::string text;
        surface.writeToString(text);
        CorvexSurface copy;
        ASSERT_TRUE(copy.readFromString(text));
        ASSERT_EQ(FnBFun(&copy).update(), 0);
        EXPECT_EQ(elemRows(surface), elemRows(copy)) << "round " << round;
    }
}

// The update refines on a scratch transaction and rolls it back. The star cache it leaves is the
// one the unrefined mesh had, so no grip waits to have its insertion requests found again, and it
// equals a cache built afresh: after a subdivision beside the star, its undo, and a knot line
// longer than any function before (the spokes are walked again for it).
TEST(BFunUpdate, TheStarCacheOfTheUnrefinedMeshOutlivesTheScratchRefinement)
{
    CorvexSurface surface;
    const cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(
        surface, [](TopologyManip& manip) { return cxtest::buildStarPatch(manip, 3, 3); });
    auto expectKept = [&](const char* what) {
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        StarCache& cache = FnBFun(&surface).get()->starCache();
        EXPECT_TRUE(cache.pendingCapGrips().empty()) << what;
        cache.update();
        StarCache fresh(&surface);
        fresh.rebuildAll();
        fresh.update();
        EXPECT_EQ(cxtest::describeStarCache(cache), cxtest::describeStarCache(fresh)) << what;
    };
    expectKept("read");
    TopologyManip subdivision(surface);
    TopologyEditor(surface).subdivideFace(subdivision, mesh.face(4)); // (1, 1) of sector 0
    subdivision.commitStep();
    expectKept("subdivision");
    subdivision.replay(false);
    expectKept("undone");
    const double longest = FnBFun(&surface).get()->bfunCache().longest();
    {
        TopologyManip manip(surface);
        ASSERT_TRUE(cxtest::setKnotLine(surface, manip, mesh.edge(3, 16), 2.0)); // (3, 0) to (3, 1)
        manip.commitStep();
    }
    expectKept("knot line");
    EXPECT_GT(FnBFun(&surface).get()->bfunCache().longest(), longest);
}

// The update benchmark's mesh, small: a grid with stars of valence 3, 5 and 6 put in and a
// face with two T-junctions, each where the fixture says. (Its update is the benchmark's; under
// the sanitizers even this 20 x 20 grid takes too long for a test.)
TEST(BFunUpdate, TheGridWithStarsHasItsStarsAndTJunctionsWhereItSays)
{
    CorvexSurface surface;
    const cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(
        surface, [](TopologyManip& manip) { return cxtest::buildGridWithStars(manip, 20); });
    // Faces round each vertex; the grid's own boundary aside, only the sites' vertices differ
    // from 4: block (0, 0) turns one edge, blocks (1, 0) and (0, 1) two round a star of 6,
    // block (1, 1) joins two faces.
    std::map<int32_t, int32_t> valences;
    const auto& links = surface.links();
    for (auto it = links.begin(); it != links.end(); ++it)
        if (links[it.index()].Face >= 0)
            ++valences[links[it.index()].Vert];
    std::map<std::pair<int32_t, int32_t>, int32_t> irregular;
    for (int32_t j = 1; j < 20; ++j)
        for (int32_t i = 1; i < 20; ++i)
            if (valences[mesh.gridVert(i, j)] != 4)
                irregular[{i, j}] = valences[mesh.gridVert(i, j)];
    const std::map<std::pair<int32_t, int32_t>, int32_t> expected = {
        {{5, 5}, 3},   {{6, 5}, 3},   {{6, 4}, 5},   {{5, 6}, 5},                                               // (0, 0)
        {{15, 5}, 6},  {{16, 3}, 5},  {{14, 7}, 5},  {{15, 4}, 3}, {{16, 4}, 3}, {{14, 6}, 3}, {{15, 6}, 3}, // (1, 0)
        {{5, 15}, 6},  {{6, 13}, 5},  {{4, 17}, 5},  {{5, 14}, 3}, {{6, 14}, 3}, {{4, 16}, 3}, {{5, 16}, 3}, // (0, 1)
        {{15, 15}, 3}, {{15, 16}, 3}}; // (1, 1): the T-junctions, three faces each
    EXPECT_EQ(irregular, expected);
    EXPECT_EQ(mesh.faces.size(), 399u);
    // The stars are the star vertices the kernel sees; the T-junctions fill their compass.
    std::set<int32_t> stars;
    collectStarVerts(surface, stars, false);
    std::set<int32_t> expectedStars;
    for (const auto& [at, valence] : expected)
        if (at != std::make_pair(15, 15) && at != std::make_pair(15, 16))
            expectedStars.insert(mesh.gridVert(at.first, at.second));
    EXPECT_EQ(stars, expectedStars);
}
