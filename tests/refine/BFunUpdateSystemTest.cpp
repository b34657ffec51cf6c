// The whole blending-function state after an update, on meshes with stars of valence 3, 5
// and 6, T-junctions and a non-uniform face, under G0 and G1 caps: grip knots, the star
// cache, every Elem per grip and face, grids and patch values equal, up to renumbering, those
// of a copy read from the model text and updated once; both caches pass their checks. A
// seeded run of grip moves, knot changes, subdivisions and edge splits with undo and redo
// keeps this after each update.
#include "bfun/BFunShapeTable.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "cx4/KnotVector"
#include "fixtures/ExampleModels.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/EndConditions.h"
#include "fixtures/KnotLine.h"
#include "fixtures/StarCacheDescription.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshCollectors.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "surface/ElementHandles.h"
#include "nurbs/FacePatchLayout.h"
#include "patches/ExPatch.h"
#include "patches/StarSolutionCache.h"
#include "refine/FarGripChains.h"
#include "refine/InsertedPieceMemo.h"
#include "refine/MeshRepairServices.h"
#include "refine/RefinementFocus.h"
#include "refine/TopologyEditor.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace cx4;

namespace {

using cxtest::exampleText;

ExPatch* patchCache(CorvexSurface& surface)
{
    return static_cast<ExPatch*>(surface.findExtension(ExPatch::kTypeId));
}

// A grid's knots and, cell by cell, the orders, value count and values of its patch.
void describeGrid(std::ostream& os, ExPatch& patches, int32_t grid)
{
    if (!patches.isGridLive(grid)) {
        os << " grid " << grid << " dead";
        return;
    }
    const GridEntry& g = patches.grid(grid);
    os << " S";
    for (int32_t i = 0; i < g.sKnotCount(); ++i)
        os << " " << g.sKnot(i);
    os << " T";
    for (int32_t i = 0; i < g.tKnotCount(); ++i)
        os << " " << g.tKnot(i);
    for (int64_t c = 0; c < g.cellCount(); ++c) {
        const int32_t patch = g.cell(c);
        os << " | cell " << c;
        if (patch < 0) {
            os << " empty";
            continue;
        }
        if (!patches.isPatchLive(patch)) {
            os << " dead patch";
            continue;
        }
        const PatchEntry& entry = patches.patch(patch);
        os << " orders " << sOrderOf(entry.mOrders) << " " << tOrderOf(entry.mOrders) << " x" << entry.mValueCount;
        const int64_t n = int64_t{sOrderOf(entry.mOrders)} * tOrderOf(entry.mOrders) * entry.mValueCount;
        const PatchValues values = patches.patchData(patch);
        for (int64_t k = 0; k < n; ++k)
            os << " " << values.get(static_cast<std::size_t>(k));
    }
}

std::string elemKey(const ElementStore& store, ElementIndex e)
{
    std::ostringstream os;
    os << std::setprecision(17);
    const ElemOrigin o = store.getOrigin(e);
    os << "grip " << store.getGrip(e) << " face " << store.getFace(e) << " at " << o.u << " " << o.v << " turn "
       << o.turn;
    return os.str();
}

// One line per Elem (by grip and face, no slot numbers), per face chain and per face grid,
// the grip knots and the star cache. Lines are sorted within each section.
std::vector<std::string> describeState(CorvexSurface& surface)
{
    std::vector<std::string> lines;
    FnBFun fn(&surface);
    ExBFun& ext = *fn.get();
    // Compared settled: which vertices wait for their spokes is no part of the state.
    ext.starCache().update();
    const ElementStore& store = ext.elemCache();
    ExPatch* patches = patchCache(surface);
    const FnGrip grips(surface);

    std::vector<std::string> section;
    for (int32_t g = 0; g < grips.getGripCount(); ++g) {
        if (!grips.isGripAlive(g))
            continue;
        KnotVector knots;
        std::ostringstream os;
        os << std::setprecision(17) << "knots " << g << ": ";
        if (ext.bfunCache().getGripKnots(static_cast<uint32_t>(g), knots))
            os << knots;
        else
            os << "none";
        section.push_back(os.str());
    }
    std::sort(section.begin(), section.end());
    lines.insert(lines.end(), section.begin(), section.end());

    section.clear();
    const auto& gripHeads = store.gripHeads();
    for (uint32_t g = 0; g < gripHeads.size(); ++g) {
        int32_t guard = 0;
        for (ElementIndex e = ElementStore::headLookup(gripHeads, g); e != kNoElem && store.exists(e);
             e = store.getNextOnGrip(e)) {
            std::ostringstream os;
            os << std::setprecision(17) << "elem " << elemKey(store, e);
            const uint32_t shape = store.getShape(e);
            os << " shape ";
            if (shape == kNoElem || static_cast<int32_t>(shape) >= BFunShapeTable::instance().size())
                os << "none";
            else
                os << BFunShapeTable::instance().knots(static_cast<int32_t>(shape));
            const ElemBox b = store.getBox(e);
            os << " box " << b.minS << " " << b.maxS << " " << b.minT << " " << b.maxT << " scale "
               << store.getScale(e);
            if (store.inherits(e)) {
                const ElementIndex source = store.getInheritedElem(e);
                os << " alias of " << (store.exists(source) ? elemKey(store, source) : "nothing");
            }
            if (store.hasGrid(e)) {
                os << " grid";
                if (patches)
                    describeGrid(os, *patches, static_cast<int32_t>(store.getGrid(e)));
            }
            section.push_back(os.str());
            if (++guard > 100000)
                break;
        }
    }
    const auto& faceHeads = store.faceHeads();
    for (uint32_t f = 0; f < faceHeads.size(); ++f) {
        std::vector<std::string> chain;
        int32_t guard = 0;
        for (ElementIndex e = ElementStore::headLookup(faceHeads, f); e != kNoElem && store.exists(e);
             e = store.getNextOnFace(e)) {
            chain.push_back(elemKey(store, e));
            if (++guard > 100000)
                break;
        }
        if (chain.empty())
            continue;
        std::sort(chain.begin(), chain.end());
        std::ostringstream os;
        os << "face chain " << f << ":";
        for (const std::string& key : chain)
            os << " [" << key << "]";
        section.push_back(os.str());
    }
    if (patches) {
        const std::vector<int32_t>& faceGrids = patches->faceGrids();
        for (std::size_t f = 0; f < faceGrids.size(); ++f) {
            if (faceGrids[f] < 0)
                continue;
            std::ostringstream os;
            os << std::setprecision(17) << "face grid " << f << ":";
            describeGrid(os, *patches, faceGrids[f]);
            section.push_back(os.str());
        }
    }
    std::sort(section.begin(), section.end());
    lines.insert(lines.end(), section.begin(), section.end());

    std::istringstream stars(cxtest::describeStarCache(ext.starCache()));
    for (std::string line; std::getline(stars, line);)
        lines.push_back(line);
    return lines;
}

bool sameToken(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    char* endA = nullptr;
    char* endB = nullptr;
    const double x = std::strtod(a.c_str(), &endA);
    const double y = std::strtod(b.c_str(), &endB);
    if (endA == a.c_str() || *endA != '\0' || endB == b.c_str() || *endB != '\0')
        return false;
    return std::abs(x - y) <= 1e-12 * std::max({1.0, std::abs(x), std::abs(y)});
}

// The first difference, numbers compared within 1e-12; empty when the states agree.
std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i >= a.size() || i >= b.size())
            return "line " + std::to_string(i) + ": " + (i < a.size() ? a[i] : "<missing>") + "\n  copy: " +
                   (i < b.size() ? b[i] : "<missing>");
        // Equal lines hold equal tokens: only differing ones are read number by number.
        if (a[i] == b[i])
            continue;
        std::istringstream sa(a[i]);
        std::istringstream sb(b[i]);
        std::string ta, tb;
        bool same = true;
        while (same) {
            const bool moreA = static_cast<bool>(sa >> ta);
            const bool moreB = static_cast<bool>(sb >> tb);
            if (moreA != moreB)
                same = false;
            else if (!moreA)
                break;
            else
                same = sameToken(ta, tb);
        }
        if (!same)
            return "line " + std::to_string(i) + ": " + a[i] + "\n  copy: " + b[i];
    }
    return {};
}

std::string cacheReport(CorvexSurface& surface)
{
    std::ostringstream report;
    FnBFun(&surface).get()->checkValid(report);
    if (ExPatch* patches = patchCache(surface))
        patches->checkValid(report);
    return report.str();
}

// Updates a copy read from `text` and compares it with the updated surface; the copy's
// update result must be `result`.
void expectCopyAgrees(CorvexSurface& surface, const std::string& text, int32_t result, const std::string& what)
{
    CorvexSurface copy;
    ASSERT_TRUE(copy.readFromString(text)) << what;
    ASSERT_EQ(FnBFun(&copy).update(), result) << what;
    if (result != 0)
        return;
    EXPECT_EQ(cacheReport(surface), "") << what;
    EXPECT_EQ(cacheReport(copy), "") << what << ", copy";
    EXPECT_EQ(firstDifference(describeState(surface), describeState(copy)), "") << what;
}

struct Fixture {
    const char* name;
    std::function<void(CorvexSurface&)> build;
};

// A 4 x 3 grid whose corner face has a bottom side twice as long as its top.
cxtest::MeshLayout nonUniformLayout()
{
    cxtest::MeshLayout layout = cxtest::gridLayout(4, 3);
    layout.faces[0].flags |= kFaceNunurbs;
    layout.intervals[{0, 1}] = 2.0;
    return layout;
}

std::vector<Fixture> fixtures()
{
    return {
        {"stars3and5.cxm", [](CorvexSurface& s) { ASSERT_TRUE(s.readFromString(exampleText("stars3and5.cxm"))); }},
        {"tjunctions.cxm", [](CorvexSurface& s) { ASSERT_TRUE(s.readFromString(exampleText("tjunctions.cxm"))); }},
        {"star 6", [](CorvexSurface& s) { cxtest::buildWithGripsAndBorderEnds(s, [](TopologyManip& m) { cxtest::buildStarPatch(m, 6, 2); }); }},
        {"non-uniform face",
         [](CorvexSurface& s) { cxtest::buildWithGripsAndBorderEnds(s, [](TopologyManip& m) { cxtest::buildMesh(m, nonUniformLayout()); }); }},
    };
}

} // namespace

// The guarantee enforcement is the fixture's, which finds every surface fit as it is.
TEST(BFunUpdateSystem, UpdatedStateEqualsThatOfACopyReadFromText)
{
    cxtest::ElemRefresh refresh;
    for (const Fixture& fixture : fixtures()) {
        for (const int32_t cap : {G0CAPS, G1CAPS}) {
            const std::string what = std::string(fixture.name) + ", cap type " + std::to_string(cap);
            CorvexSurface surface;
            fixture.build(surface);
            if (HasFatalFailure())
                return;
            surface.capType() = cap;
            std::string text;
            surface.writeToString(text);
            ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
            EXPECT_TRUE(FnBFun(&surface).get()->gripsNeedingRefresh().empty()) << what;
            expectCopyAgrees(surface, text, 0, what);
            // A second update changes nothing.
            const std::vector<std::string> once = describeState(surface);
            ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
            EXPECT_EQ(firstDifference(describeState(surface), once), "") << what << ", updated twice";
        }
    }
}

// With the installed guarantee enforcement instead of the fixture's.
TEST(BFunUpdateSystem, InstalledEnforcementOnTheExampleModels)
{
    {
        CorvexSurface surface;
        const std::string text = exampleText("tjunctions.cxm");
        ASSERT_TRUE(surface.readFromString(text));
        ASSERT_EQ(FnBFun(&surface).update(), 0);
        expectCopyAgrees(surface, text, 0, "tjunctions.cxm");
    }
    CorvexSurface surface;
    const std::string text = exampleText("stars3and5.cxm");
    ASSERT_TRUE(surface.readFromString(text));
    EXPECT_EQ(FnBFun(&surface).update(), 0);
    expectCopyAgrees(surface, text, 0, "stars3and5.cxm");
}

namespace {

// One mesh with stars of valence 3 and 5 and a T-junction grid beside them.
void buildMixedMesh(CorvexSurface& surface)
{
    cxtest::buildWithGripsAndBorderEnds(surface, [](TopologyManip& manip) {
        cxtest::buildStarPatch(manip, 3, 2);
        cxtest::buildStarPatch(manip, 5, 2);
        cxtest::buildTJunctionGrid(manip);
    });
}

template <class List>
int32_t pickLive(std::mt19937& random, const List& list)
{
    if (list.size() == 0)
        return -1;
    for (int32_t tries = 0; tries < 1000; ++tries) {
        const uint32_t i = static_cast<uint32_t>(random() % list.size());
        if (list.isLive(i))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Steps of the seeded run: 0 grip move, 1 knot change, 2 subdivision, 3 edge split, 4 undo,
// 5 redo; `actions` lists those drawn from.
void runRandomEdits(int32_t cap, const std::vector<uint32_t>& actions, int32_t steps)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    buildMixedMesh(surface);
    surface.capType() = cap;
    ASSERT_EQ(FnBFun(&surface).update(), 0) << "cap type " << cap;

    std::mt19937 random(26 + static_cast<uint32_t>(cap));
    std::vector<std::unique_ptr<TopologyManip>> done;
    std::vector<std::unique_ptr<TopologyManip>> undone;
    int32_t counts[6] = {};
    for (int32_t step = 0; step < steps; ++step) {
        uint32_t action = actions[random() % actions.size()];
        if ((action == 4 && done.empty()) || (action == 5 && undone.empty()))
            action = 0;
        if (action == 4) {
            done.back()->replay(false);
            undone.push_back(std::move(done.back()));
            done.pop_back();
        } else if (action == 5) {
            undone.back()->replay(true);
            done.push_back(std::move(undone.back()));
            undone.pop_back();
        } else {
            auto manip = std::make_unique<TopologyManip>(surface);
            if (action == 0) {
                const FnGrip grips(surface);
                const int32_t grip = static_cast<int32_t>(random() % static_cast<uint32_t>(grips.getGripCount()));
                if (grips.isGripAlive(grip)) {
                    FnGrip::GripPoint p = grips.getGripPoint(grip);
                    p.z += 0.25;
                    FnGrip(surface).moveGripLogged(*manip, grip, p);
                }
            } else if (action == 1) {
                const int32_t edge = pickLive(random, surface.edges());
                manip->setInterval(edge, 0.5 * static_cast<double>(1 + random() % 4));
                logEdgeChange(surface, *manip, edge);
            } else if (action == 2) {
                TopologyEditor(surface).subdivideFace(*manip, pickLive(random, surface.faces()));
            } else {
                TopologyEditor(surface).splitEdge(*manip, pickLive(random, surface.edges()), -1.0, -1.0);
            }
            manip->commitStep();
            done.push_back(std::move(manip));
            undone.clear();
        }
        ++counts[action];
        const std::string what =
            "cap type " + std::to_string(cap) + ", step " + std::to_string(step) + ", action " + std::to_string(action);
        std::string text;
        surface.writeToString(text);
        const int32_t result = FnBFun(&surface).update();
        expectCopyAgrees(surface, text, result, what);
        if (::testing::Test::HasFailure())
            return;
        if (result != 0) {
            // A refused edit (a knot change that leaves too small an interval) is taken back.
            ASSERT_NE(action, 4u) << what;
            ASSERT_FALSE(done.empty()) << what;
            done.back()->replay(false);
            done.pop_back();
            ASSERT_EQ(FnBFun(&surface).update(), 0) << what << ", after taking the edit back";
        }
    }
    EXPECT_GT(counts[0] + counts[1] + counts[2] + counts[3], 0) << "cap type " << cap;
}

} // namespace

TEST(BFunUpdateSystem, RandomGripMovesAndKnotChangesWithUndoAndRedo)
{
    runRandomEdits(G0CAPS, {0, 1, 4, 5}, 7);
}

TEST(BFunUpdateSystem, RandomSubdivisionsAndEdgeSplitsWithUndoAndRedo)
{
    runRandomEdits(G0CAPS, {0, 2, 3, 4, 5}, 7);
}

TEST(BFunUpdateSystem, RandomMixedEditsUnderG0Caps)
{
    runRandomEdits(G0CAPS, {0, 1, 2, 3, 4, 5}, 10);
}

TEST(BFunUpdateSystem, RandomMixedEditsUnderG1Caps)
{
    runRandomEdits(G1CAPS, {0, 1, 2, 3, 4, 5}, 10);
}

namespace {

// The first live vertex whose compass has the given number of slots; -1 when none.
int32_t starVertOfValence(const CorvexSurface& surface, int32_t valence)
{
    for (int32_t v = 0; v < static_cast<int32_t>(surface.verts().size()); ++v) {
        if (!isLiveVert(surface, v))
            continue;
        const VertHandle vert(v, &surface);
        vert.updateValence();
        if (vert.compassCount() == valence)
            return v;
    }
    return -1;
}

} // namespace

// A spoke of the valence-5 star split at its middle leaves two ring faces four-sided with a
// vertex on a side. Their star pieces are laid whether the star's configuration is solved
// here or found cached: the copy, updated after the surface, finds it cached.
TEST(BFunUpdateSystem, SplitSpokeOfAStarUnderG1Caps)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    buildMixedMesh(surface);
    surface.capType() = G1CAPS;
    ASSERT_EQ(FnBFun(&surface).update(), 0);

    const int32_t star = starVertOfValence(surface, 5);
    ASSERT_NE(star, -1);
    int32_t spoke = -1;
    VertCompass compass(&surface, star);
    for (int32_t n = 0; n < compass.getLinkCount() && spoke == -1; ++n, ++compass)
        if (compass.getFaceIndex() != -1)
            spoke = linkOrNone(surface, compass.getLinkIndex()).Edge;
    ASSERT_NE(spoke, -1);
    {
        TopologyManip manip(surface);
        ASSERT_TRUE(TopologyEditor(surface).splitEdge(manip, spoke, -1.0, -1.0).isValid());
        manip.commitStep();
    }
    std::string text;
    surface.writeToString(text);
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    expectCopyAgrees(surface, text, 0, "split spoke");
}

// A knot changed on the outer side of a ring face of the valence-5 star changes the star
// pieces of the grips round it, though not the star's configuration key. The surface,
// updated with the solutions from before the change cached, agrees with a copy updated from
// an empty cache. The change leaves that face's opposite sides unmatched, which the guarantee
// enforcement refuses; the solve is what is tested here, so the enforcement takes the surface
// as it is.
TEST(BFunUpdateSystem, KnotChangeOnARingFaceOuterSideUnderG1Caps)
{
    cxtest::ElemRefresh refresh;
    struct AcceptAsItIs {
        static bool run(CorvexSurface&, TopologyManip&, int32_t&, const RefinementFocus*) { return true; }
        GuaranteeEnforcementFn previous = installGuaranteeEnforcement(&run);
        ~AcceptAsItIs() { installGuaranteeEnforcement(previous); }
    } enforcement;
    std::vector<int32_t> outerSides;
    {
        CorvexSurface surface;
        buildMixedMesh(surface);
        const int32_t star = starVertOfValence(surface, 5);
        ASSERT_NE(star, -1);
        VertCompass compass(&surface, star);
        IFace face(&surface, compass.getFaceIndex());
        for (int32_t k = 0; k < face.getLinkCount(); ++k) {
            const LinkData& link = linkOrNone(surface, face.getLinkIndex(k));
            if (link.Vert != star && linkOrNone(surface, link.Opp).Vert != star)
                outerSides.push_back(link.Edge);
        }
    }
    ASSERT_EQ(outerSides.size(), 2u);
    for (const int32_t edge : outerSides) {
        const std::string what = "edge " + std::to_string(edge);
        CorvexSurface surface;
        buildMixedMesh(surface);
        surface.capType() = G1CAPS;
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        {
            TopologyManip manip(surface);
            manip.setInterval(edge, 2.0);
            logEdgeChange(surface, manip, edge);
            manip.commitStep();
        }
        std::string text;
        surface.writeToString(text);
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        StarSolutionCache::instance().reset();
        expectCopyAgrees(surface, text, 0, what);
    }
}

namespace {

InsertedPieceMemo* keptPieces(CorvexSurface& surface)
{
    return dynamic_cast<InsertedPieceMemo*>(FnBFun(&surface).get()->updateMemo().get());
}

// Updates with kept pieces (and, when they allow it, refinement round the edit only) or
// with the whole mesh refined and every pending grip laid again, as asked; the settings are
// put back on the way out.
int32_t updateWithReuse(CorvexSurface& surface, bool reuse)
{
    struct Setting {
        explicit Setting(bool on)
        {
            InsertedPieceMemo::setEnabled(on);
            RefinementFocus::setEnabled(on);
        }
        ~Setting()
        {
            InsertedPieceMemo::setEnabled(true);
            RefinementFocus::setEnabled(true);
        }
    } const setting(reuse);
    return FnBFun(&surface).update();
}

// One seeded run of edits applied alike to two copies of the model: one updated with the
// pieces kept from earlier updates and refined round the edit where it can, the other
// refining the whole mesh and laying every pending grip again. Their whole states agree bit
// for bit after every update, and some pieces were taken, some laid. Edits pick elements
// among the first pickSlots of each kind (all when 0); with minLocal, at least that many
// updates refined round the edit only. Without hold, far grips are not given their chains
// back, so that their kept pieces are taken.
void runReuseAgainstFullPass(const std::function<void(CorvexSurface&)>& build, int32_t cap, uint32_t seed,
                             const std::vector<uint32_t>& actions, int32_t steps, uint32_t pickSlots = 0,
                             int32_t minLocal = 0, bool hold = true)
{
    cxtest::ElemRefresh refresh;
    struct Holding {
        explicit Holding(bool on) { FarGripChains::setEnabled(on); }
        ~Holding() { FarGripChains::setEnabled(true); }
    } const holding(hold);
    CorvexSurface kept;
    build(kept);
    if (::testing::Test::HasFatalFailure())
        return;
    kept.capType() = cap;
    ASSERT_EQ(updateWithReuse(kept, true), 0);
    ASSERT_NE(keptPieces(kept), nullptr);
    // A copy holds the caches but no kept pieces.
    CorvexSurface full(kept);
    EXPECT_EQ(keptPieces(full), nullptr);

    std::mt19937 random(seed);
    std::vector<std::pair<std::unique_ptr<TopologyManip>, std::unique_ptr<TopologyManip>>> done, undone;
    int32_t taken = 0;
    int32_t laid = 0;
    int32_t local = 0;
    for (int32_t step = 0; step < steps; ++step) {
        uint32_t action = actions[random() % actions.size()];
        if ((action == 4 && done.empty()) || (action == 5 && undone.empty()))
            action = 1;
        const uint32_t pick = pickSlots == 0 ? static_cast<uint32_t>(random()) : static_cast<uint32_t>(random()) % pickSlots;
        const double interval = 0.5 * static_cast<double>(1 + random() % 4);
        if (action == 4) {
            done.back().first->replay(false);
            done.back().second->replay(false);
            undone.push_back(std::move(done.back()));
            done.pop_back();
        } else if (action == 5) {
            undone.back().first->replay(true);
            undone.back().second->replay(true);
            done.push_back(std::move(undone.back()));
            undone.pop_back();
        } else {
            auto edit = [&](CorvexSurface& surface) {
                auto manip = std::make_unique<TopologyManip>(surface);
                // Both copies hold the same slots, so one pick names the same element in each.
                if (action == 0) {
                    const FnGrip grips(surface);
                    const auto grip = static_cast<int32_t>(pick % static_cast<uint32_t>(grips.getGripCount()));
                    if (grips.isGripAlive(grip)) {
                        FnGrip::GripPoint p = grips.getGripPoint(grip);
                        p.z += 0.25;
                        FnGrip(surface).moveGripLogged(*manip, grip, p);
                    }
                } else if (action == 1) {
                    const auto edge = static_cast<int32_t>(pick % surface.edges().size());
                    if (isLiveEdge(surface, edge)) {
                        manip->setInterval(edge, interval);
                        logEdgeChange(surface, *manip, edge);
                    }
                } else {
                    const auto face = static_cast<int32_t>(pick % surface.faces().size());
                    if (isLiveFace(surface, face))
                        TopologyEditor(surface).subdivideFace(*manip, face);
                }
                manip->commitStep();
                return manip;
            };
            auto first = edit(kept);
            done.emplace_back(std::move(first), edit(full));
            undone.clear();
        }
        const std::string what = "cap type " + std::to_string(cap) + ", step " + std::to_string(step) + ", action " +
                                 std::to_string(action);
        const int32_t result = updateWithReuse(kept, true);
        ASSERT_EQ(updateWithReuse(full, false), result) << what;
        if (result != 0) {
            // A refused edit is taken back from both.
            ASSERT_FALSE(done.empty()) << what;
            done.back().first->replay(false);
            done.back().second->replay(false);
            done.pop_back();
            ASSERT_EQ(updateWithReuse(kept, true), 0) << what;
            ASSERT_EQ(updateWithReuse(full, false), 0) << what;
        }
        ASSERT_EQ(describeState(kept), describeState(full)) << what;
        if (const InsertedPieceMemo* memo = keptPieces(kept)) {
            taken += memo->reusedCount();
            laid += memo->laidCount();
            local += memo->plannedLocal() ? 1 : 0;
        }
    }
    EXPECT_GT(taken, 0) << "cap type " << cap;
    EXPECT_GT(laid, 0) << "cap type " << cap;
    EXPECT_GE(local, minLocal) << "cap type " << cap;
}

// A valence-5 star, a T-junction grid and a grid with a non-uniform face, apart: an edit of one
// leaves the pieces of the others to be taken.
void buildStarTJunctionsAndNonUniform(CorvexSurface& surface)
{
    cxtest::buildWithGripsAndBorderEnds(surface, [](TopologyManip& manip) {
        cxtest::buildStarPatch(manip, 5, 2);
        cxtest::buildTJunctionGrid(manip);
        cxtest::buildMesh(manip, nonUniformLayout());
    });
}

// Two star patches apart, a face at the second star subdivided: an edit of the first leaves
// the second's star out of the refinement, and the T-junctions beside it out of the
// guarantee enforcement, which the whole pass extends.
void buildTwoStarPatches(CorvexSurface& surface)
{
    cxtest::buildWithGripsAndBorderEnds(surface, [](TopologyManip& manip) {
        cxtest::buildStarPatch(manip, 5, 2);
        cxtest::buildStarPatch(manip, 6, 2);
    });
    const int32_t star = starVertOfValence(surface, 6);
    ASSERT_NE(star, -1);
    std::set<int32_t> faces;
    VertStar(&surface, star).collectFaces(faces);
    faces.erase(-1);
    ASSERT_FALSE(faces.empty());
    TopologyManip manip(surface);
    TopologyEditor(surface).subdivideFace(manip, *faces.begin());
    manip.commitStep();
}

} // namespace

TEST(BFunUpdateSystem, KeptPiecesEqualTheFullPassUnderG0Caps)
{
    runReuseAgainstFullPass(&buildStarTJunctionsAndNonUniform, G0CAPS, 39, {0, 1, 2, 4, 5}, 3);
}

// Far grips given their chains back would take no kept pieces here: the pieces are what this
// run holds against the full pass.
TEST(BFunUpdateSystem, KeptPiecesEqualTheFullPassUnderG1Caps)
{
    runReuseAgainstFullPass(&buildMixedMesh, G1CAPS, 40, {1, 2, 4, 5}, 2, 0, 0, false);
}

// A grip within reach of an edit takes its kept pieces when every face its laying read prints
// as when they were kept. On the 10 x 10 grid with stars and T-junctions, a face of uneven
// sides at its far corner, knot changes across column 0 made and taken back, then a
// subdivision, under both cap types: after every update the state equals the full
// pass's, some grips near the column took pieces so, and in the checking mode (a second copy)
// those grips, laid anyway, come out as kept.
TEST(BFunUpdateSystem, GripsNearAnEditTakeKeptPiecesWhoseReadsPrintAsBefore)
{
    struct Checking {
        explicit Checking(bool on) : was(InsertedPieceMemo::checksReads()) { InsertedPieceMemo::setCheckReads(on); }
        ~Checking() { InsertedPieceMemo::setCheckReads(was); }
        const bool was;
    };
    cxtest::ElemRefresh refresh;
    for (const int32_t cap : {G0CAPS, G1CAPS}) {
        CorvexSurface kept;
        const cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(
            kept, [](TopologyManip& manip) { return cxtest::buildGridWithStars(manip, 10); });
        {
            TopologyManip manip(kept);
            const int32_t face = mesh.gridFace(9, 0);
            manip.setFaceFlags(face, kept.faces()[static_cast<uint32_t>(face)].Flags | kFaceNunurbs);
            const int32_t edge = mesh.edge(mesh.gridVertNumber(9, 0), mesh.gridVertNumber(10, 0));
            manip.setInterval(edge, 2.0);
            logEdgeChange(kept, manip, edge);
            manip.commitStep();
        }
        kept.capType() = cap;
        ASSERT_EQ(updateWithReuse(kept, true), 0);
        // The copies hold no kept pieces: the checking one keeps its own from its first edit on.
        CorvexSurface checked(kept);
        CorvexSurface full(kept);

        const auto column = [&](CorvexSurface& surface, double interval) {
            TopologyManip manip(surface);
            for (int32_t j = 0; j <= 10; ++j) {
                const int32_t edge = mesh.edge(mesh.gridVertNumber(0, j), mesh.gridVertNumber(1, j));
                manip.setInterval(edge, interval);
                logEdgeChange(surface, manip, edge);
            }
            manip.commitStep();
        };
        const auto subdivide = [&](CorvexSurface& surface) {
            TopologyManip manip(surface);
            TopologyEditor(surface).subdivideFace(manip, mesh.gridFace(3, 2));
            manip.commitStep();
        };
        const std::function<void(CorvexSurface&)> edits[] = {
            [&](CorvexSurface& s) { column(s, 1.5); },
            [&](CorvexSurface& s) { column(s, 1.0); },
            subdivide,
        };
        int32_t byReads = 0;
        int32_t checks = 0;
        const int64_t mismatches = InsertedPieceMemo::readMismatches();
        for (std::size_t step = 0; step < std::size(edits); ++step) {
            const std::string what = "cap type " + std::to_string(cap) + ", edit " + std::to_string(step);
            for (CorvexSurface* surface : {&kept, &checked, &full})
                edits[step](*surface);
            ASSERT_EQ(updateWithReuse(kept, true), 0) << what;
            {
                const Checking mode(true);
                ASSERT_EQ(updateWithReuse(checked, true), 0) << what;
            }
            ASSERT_EQ(updateWithReuse(full, false), 0) << what;
            const std::vector<std::string> whole = describeState(full);
            ASSERT_EQ(firstDifference(describeState(kept), whole), "") << what;
            ASSERT_EQ(firstDifference(describeState(checked), whole), "") << what << ", checking";
            byReads += keptPieces(kept)->readReusedCount();
            checks += keptPieces(checked)->readReusedCount();
        }
        EXPECT_GT(byReads, 0) << "cap type " << cap;
        EXPECT_GT(checks, 0) << "cap type " << cap;
        EXPECT_EQ(InsertedPieceMemo::readMismatches(), mismatches) << "cap type " << cap;
    }
}

// Edits among the first slots (the first patch): updates refine round them only. Cap type 2
// lays the G1 star pieces through the same refinement as type 1, so it adds nothing here.
// Under G1 caps the second patch's grips would all be given their chains back: they take
// their kept pieces instead, which the run holds against the whole pass.
TEST(BFunUpdateSystem, LocalRefinementEqualsTheWholePass)
{
    const struct {
        int32_t cap;
        bool hold;
    } runs[] = {{G0CAPS, true}, {G1CAPS, false}};
    for (const auto& run : runs)
        runReuseAgainstFullPass(&buildTwoStarPatches, run.cap, 51 + static_cast<uint32_t>(run.cap), {1, 2, 4, 5}, 3,
                                20, 1, run.hold);
}

// One connected strip: a star near each end and a T-junction pair near the far one, more
// than the focus's reach apart. Edits among the first slots (the near end's bottom rows)
// refine round the near star only, so the focus's edge cuts through the mesh itself, not
// between apart patches. Under G1 caps the far star's refinement makes the border grips
// beside it combinations of their neighbours; a pass that leaves that star out makes them
// their own, and must give way to the whole pass rather than hand their kept pieces to the
// wrong grips (a subdivision at face 19 did).
TEST(BFunUpdateSystem, LocalRefinementOnOneStripEqualsTheWholePass)
{
    const auto build = [](CorvexSurface& surface) {
        cxtest::buildWithGripsAndBorderEnds(surface, [](TopologyManip& manip) {
            cxtest::buildMesh(manip, cxtest::turnedGrid(56, 7, {{4, 3}, {50, 3}}, {{44, 1}}));
        });
    };
    const struct {
        int32_t cap;
        uint32_t seed;
        int32_t minLocal;
    } runs[] = {{G0CAPS, 71, 1}, {G1CAPS, 72, 0}};
    for (const auto& run : runs)
        runReuseAgainstFullPass(build, run.cap, run.seed, {1, 2, 4, 5}, 4, 20, run.minLocal);
}

// A local update grows the open spokes of the border vertices only where it refines; the
// far grips whose Elems the pass still drops (beside the edge of that reset, round the far
// star's T-junctions, extended whole) get their chains back as they were, rather than being
// laid on a mesh the whole pass would have reset or handed kept pieces. Under G1 caps the far
// star's border grips, which its refinement makes combinations of their neighbours, are then
// no reason to widen the focus. On the strip, after a subdivision at its near end, some grips
// are held, nothing widens, and the state equals the whole pass's.
TEST(BFunUpdateSystem, FarGripsKeepTheirChainsThroughALocalUpdate)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface kept;
    cxtest::buildWithGripsAndBorderEnds(kept, [](TopologyManip& manip) {
        cxtest::buildMesh(manip, cxtest::turnedGrid(56, 7, {{4, 3}, {50, 3}}, {{44, 1}}));
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    kept.capType() = G1CAPS;
    ASSERT_EQ(updateWithReuse(kept, true), 0);
    CorvexSurface full(kept);
    for (CorvexSurface* surface : {&kept, &full}) {
        TopologyManip manip(*surface);
        TopologyEditor(*surface).subdivideFace(manip, 2);
        manip.commitStep();
    }
    ASSERT_EQ(updateWithReuse(kept, true), 0);
    ASSERT_EQ(updateWithReuse(full, false), 0);
    EXPECT_EQ(describeState(kept), describeState(full));
    const InsertedPieceMemo* memo = keptPieces(kept);
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->plannedLocal());
    EXPECT_TRUE(memo->focusFaces().empty());
    EXPECT_GT(memo->heldCount(), 0);
}

// Faces a local pass was refused for seed the focus beside the edit's grips: each lies at the
// last trusted ring and brings in the stars that could reach it, no more; faces no longer in
// the mesh seed nothing. On the strip a focus from its first grip leaves the far star out;
// seeded with every face it left far it leaves none out. The rings from one seed are held
// against a plain focus round its corners' grips, 1 + kTrusted rings further out.
TEST(BFunUpdateSystem, ExtraFacesSeedTheFocus)
{
    CorvexSurface surface;
    cxtest::buildWithGripsAndBorderEnds(surface, [](TopologyManip& manip) {
        cxtest::buildMesh(manip, cxtest::turnedGrid(56, 7, {{4, 3}, {50, 3}}, {{44, 1}}));
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::vector<uint32_t> queued{0};
    const RefinementFocus plain(surface, queued);
    ASSERT_TRUE(plain.leavesOut());
    std::vector<int32_t> far;
    std::vector<int32_t> live;
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it) {
        live.push_back(static_cast<int32_t>(it.index()));
        if (plain.ringsOf(live.back()) == RefinementFocus::kFar)
            far.push_back(live.back());
    }
    ASSERT_FALSE(far.empty());

    const RefinementFocus missing(surface, queued, {-1, static_cast<int32_t>(surface.faces().size()) + 7});
    const RefinementFocus one(surface, queued, {far.back()});
    const RefinementFocus all(surface, queued, far);
    std::set<int32_t> corners;
    IFace(&surface, far.back()).collectVerts(corners);
    std::vector<uint32_t> cornerGrips;
    for (const int32_t v : corners) {
        const int32_t grip = FnGrip(surface).getVertGrip(v);
        ASSERT_GE(grip, 0) << v;
        cornerGrips.push_back(static_cast<uint32_t>(grip));
    }
    const RefinementFocus around(surface, cornerGrips);
    int32_t leftFar = 0;
    EXPECT_EQ(one.ringsOf(far.back()), RefinementFocus::kTrusted);
    for (const int32_t f : live) {
        EXPECT_EQ(missing.ringsOf(f), plain.ringsOf(f)) << f;
        int32_t fromSeed =
            f == far.back() ? RefinementFocus::kTrusted : around.ringsOf(f) + RefinementFocus::kTrusted + 1;
        if (fromSeed > RefinementFocus::kStarReach)
            fromSeed = RefinementFocus::kFar;
        EXPECT_EQ(one.ringsOf(f), std::min(plain.ringsOf(f), fromSeed)) << f;
        // Within the seed's own reach, yet left out: the seed does not take every star round it.
        leftFar += around.ringsOf(f) <= RefinementFocus::kStarReach && one.ringsOf(f) == RefinementFocus::kFar ? 1 : 0;
        EXPECT_LE(all.ringsOf(f), RefinementFocus::kStarReach) << f;
    }
    EXPECT_GT(leftFar, 0);
    EXPECT_TRUE(missing.leavesOut());
    EXPECT_FALSE(all.leavesOut());
}

// The first edit after a model is read (its update queued every grip) refines round the edit
// only, taking the pieces that update kept, and equals the whole pass: a knot change and a
// subdivision in the first star patch, under each cap type.
TEST(BFunUpdateSystem, FirstEditAfterAReadRefinesRoundTheEditOnly)
{
    const auto read = [](CorvexSurface& surface) {
        CorvexSurface built;
        buildTwoStarPatches(built);
        std::string text;
        built.writeToString(text);
        ASSERT_TRUE(surface.readFromString(text));
    };
    // The subdivision's far grips would all get their chains back, taking no kept pieces.
    const struct {
        const char* edit;
        uint32_t action;
        bool hold;
    } edits[] = {{"knot change", 1, true}, {"subdivision", 2, false}};
    for (const auto& e : edits) {
        for (const int32_t cap : {G0CAPS, G1CAPS}) {
            SCOPED_TRACE(e.edit);
            runReuseAgainstFullPass(read, cap, 61 + e.action, {e.action}, 1, 20, 1, e.hold);
        }
    }
}

// The update of a model just read keeps the pieces it lays unless the caller reads only to
// convert.
TEST(BFunUpdateSystem, AReadKeepsItsPiecesUnlessTheCallerOnlyConverts)
{
    CorvexSurface built;
    buildTwoStarPatches(built);
    std::string text;
    built.writeToString(text);
    for (const bool keep : {true, false}) {
        InsertedPieceMemo::setKeepAfterRead(keep);
        CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(text));
        const int32_t result = FnBFun(&surface).update();
        InsertedPieceMemo::setKeepAfterRead(true);
        ASSERT_EQ(result, 0);
        const InsertedPieceMemo* memo = keptPieces(surface);
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->hasPieces(), keep) << "keep after read " << keep;
        EXPECT_EQ(memo->keptBytes() > 0, keep) << "keep after read " << keep;
    }
}

// The focus's star collection reads only the vertices it refines and the faces round them,
// yet gives what the whole mesh's collection gives once filtered: on a grid with stars
// beyond its reach, a pentagon grid beside it whose n-gon lies inside, and after an edit
// has made vertices since the focus was built.
TEST(RefinementFocus, StarCollectionEqualsTheFilteredWholeOne)
{
    CorvexSurface surface;
    cxtest::TestMesh pentagons;
    const cxtest::TestMesh grid = cxtest::buildWithVertexGrips(surface, [&](TopologyManip& manip) {
        pentagons = cxtest::buildTJunctionPentagonGrid(manip, 8);
        return cxtest::buildGridWithStars(manip, 40);
    });
    const FnGrip grips(surface);
    const std::vector<uint32_t> queued = {static_cast<uint32_t>(grips.getVertGrip(grid.vert(0))),
                                          static_cast<uint32_t>(grips.getVertGrip(pentagons.vert(0)))};
    const RefinementFocus focus(surface, queued);
    ASSERT_TRUE(focus.leavesOut());
    auto expectSame = [&](const char* when) {
        for (const bool withNGons : {false, true}) {
            std::set<int32_t> whole;
            collectStarVerts(surface, whole, withNGons);
            const std::size_t all = whole.size();
            focus.filter(whole);
            std::set<int32_t> local;
            focus.collectStarVerts(surface, local, withNGons);
            EXPECT_EQ(local, whole) << when << ", n-gon corners " << withNGons;
            EXPECT_LT(local.size(), all) << when;
            EXPECT_FALSE(local.empty()) << when;
        }
    };
    expectSame("as built");
    // A face inside the reach subdivided: its centre and side vertices are new slots.
    TopologyManip manip(surface);
    TopologyEditor(surface).subdivideFace(manip, grid.face(10 * 40 + 4));
    manip.commitStep();
    expectSame("after a subdivision");
}

// A face at the border of a star patch four rings out subdivided, then undone. The refinement
// after the subdivision carries its T-junction lines in across the star's faces and lays the
// star's grip again on them, though the edit queued only the grips round the face; after the
// undo nothing cuts those faces, so the refinement dropped none of the star grip's Elems and
// it kept the pieces of the carried lines (32/75 at the star where the copy has 4/9, under
// valence 5: faces off the sum by up to 0.072; 0.089 at valence 3 under cap type 2). Every
// grip with Elems on a face refined otherwise than at the last update is laid again.
TEST(BFunUpdateSystem, AnUndoneSubdivisionAtTheBorderGivesTheStarItsFunctionBack)
{
    struct Row {
        int32_t valence;
        int32_t face; // (sector * 4 + row) * 4 + column, row 3 on the border
        int32_t cap;
    };
    const Row rows[] = {{5, 77, G0CAPS}, {3, 12, G2CAPS}};
    for (const Row& row : rows) {
        const std::string what = "valence " + std::to_string(row.valence) + ", face " + std::to_string(row.face) +
                                 ", cap type " + std::to_string(row.cap);
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        cxtest::buildWithGripsAndBorderEnds(
            surface, [&](TopologyManip& m) { mesh = cxtest::buildStarPatch(m, row.valence, 4); });
        surface.capType() = row.cap;
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        TopologyManip manip(surface);
        ASSERT_TRUE(TopologyEditor(surface).subdivideFace(manip, mesh.face(row.face)).isValid()) << what;
        manip.commitStep();
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        manip.replay(false);
        std::string text;
        surface.writeToString(text);
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        expectCopyAgrees(surface, text, 0, what + ", undone");
    }
}

// Faces a subdivision made take their layouts with them when it is undone: a layout left
// behind names a face that no longer exists, and a redo may give its index to another face.
TEST(BFunUpdateSystem, AnUndoneSubdivisionTakesTheLayoutsOfItsFaces)
{
    cxtest::ElemRefresh refresh;
    const auto layEveryFace = [](CorvexSurface& s) {
        for (auto it = s.faces().begin(); !it.atEnd(); ++it)
            ASSERT_NE(getFacePatchLayout(s, static_cast<int32_t>(it.index())).index(), -1);
    };
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    cxtest::buildWithGripsAndBorderEnds(surface, [&](TopologyManip& m) { mesh = cxtest::buildStarPatch(m, 5, 2); });
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    TopologyManip manip(surface);
    ASSERT_TRUE(TopologyEditor(surface).subdivideFace(manip, mesh.face(6)).isValid());
    manip.commitStep();
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    layEveryFace(surface);
    for (const bool forward : {false, true}) {
        const std::string what = forward ? "redone" : "undone";
        manip.replay(forward);
        std::string text;
        surface.writeToString(text);
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        layEveryFace(surface);
        CorvexSurface copy;
        ASSERT_TRUE(copy.readFromString(text)) << what;
        ASSERT_EQ(FnBFun(&copy).update(), 0) << what;
        layEveryFace(copy);
        EXPECT_EQ(cacheReport(surface), "") << what;
        EXPECT_EQ(firstDifference(describeState(surface), describeState(copy)), "") << what;
    }
}

// A side split just outside a star's neighbourhood (a ring-3 face's side along a spoke)
// carries a knot line into the neighbourhood that changes how the star's grip is cut there
// beside an uneven pair (explicit grids on the faces either side of the spoke where the copy
// has plain pieces), though the edit's records name no face of the neighbourhood and no grip
// whose knots reach the star's. Two rings out it reaches the star through an uneven face that
// touches the neighbourhood, once a knot line set beside it stretches the interval past its
// corner (the star's values on its own faces were kept, off the sum by 0.0047). After two
// subdivisions round the star, a split of the star face's own side refines as before but numbers
// the refined mesh otherwise: the pieces kept from the last update are joined as a fresh lay
// joins them (the star's piece on the star face was kept in two halves).
TEST(BFunUpdateSystem, ASideSplitBesideAStarNeighbourhoodLaysTheStarGripAgain)
{
    struct Row {
        int32_t valence;
        std::vector<int32_t> uneven;      // flagged faces: (sector * 4 + row) * 4 + column
        std::pair<int32_t, int32_t> longSide; // their side twice as long, by fixture vertices
        int32_t face, beyond;             // the split side is theirs
        int32_t cap;
        std::pair<int32_t, int32_t> knotSide{-1, -1}; // given an interval of 1.5 first
        std::vector<int32_t> subdivided{};            // then these, one update each
    };
    const Row rows[] = {{7, {4, 5}, {29, 30}, 104, 108, G2CAPS},
                        {3, {5, 9}, {14, 18}, 13, 14, G2CAPS, {7, 15}},
                        {5, {4, 17}, {5, 6}, 0, 1, G0CAPS, {-1, -1}, {16, 4}}};
    for (const Row& row : rows) {
        const std::string what = "valence " + std::to_string(row.valence) + ", faces " + std::to_string(row.face) +
                                 "/" + std::to_string(row.beyond) + ", cap type " + std::to_string(row.cap);
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        cxtest::buildWithGripsAndBorderEnds(surface, [&](TopologyManip& m) {
            mesh = cxtest::buildStarPatch(m, row.valence, 4);
            for (const int32_t f : row.uneven)
                m.setFaceFlags(mesh.face(f), surface.faces()[static_cast<uint32_t>(mesh.face(f))].Flags | kFaceNunurbs);
            m.setInterval(mesh.edge(row.longSide.first, row.longSide.second), 2.0);
        });
        surface.capType() = row.cap;
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        if (row.knotSide.first != -1) {
            TopologyManip manip(surface);
            ASSERT_TRUE(cxtest::setKnotLine(surface, manip, mesh.edge(row.knotSide.first, row.knotSide.second), 1.5))
                << what;
            manip.commitStep();
            ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        }
        for (const int32_t f : row.subdivided) {
            TopologyManip manip(surface);
            ASSERT_TRUE(TopologyEditor(surface).subdivideFace(manip, mesh.face(f)).isValid()) << what;
            manip.commitStep();
            ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        }
        int32_t side = -1;
        IFace face(&surface, mesh.face(row.face));
        for (int32_t k = 0; k < face.getLinkCount(); ++k) {
            const LinkData& link = linkOrNone(surface, face.getLinkIndex(k));
            if (linkOrNone(surface, link.Opp).Face == mesh.face(row.beyond))
                side = link.Edge;
        }
        ASSERT_NE(side, -1) << what;
        {
            TopologyManip manip(surface);
            ASSERT_TRUE(TopologyEditor(surface).splitEdge(manip, side, -1.0, -1.0).isValid()) << what;
            manip.commitStep();
        }
        std::string text;
        surface.writeToString(text);
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        expectCopyAgrees(surface, text, 0, what);
    }
}
