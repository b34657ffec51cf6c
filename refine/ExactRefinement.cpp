#include "refine/ExactRefinement.h"

#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "bfun/GripKnots.h"
#include "bfun/StarQueries.h"
#include "foundation/Exception.h"
#include "grips/FnGrip.h"
#include "navigation/FaceRegion.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshCollectors.h"
#include "navigation/VertStar.h"
#include "patches/PatchServices.h"
#include "refine/ExactInsertion.h"
#include "refine/MeshRepairServices.h"
#include "refine/RefinementFocus.h"
#include "surface/ChangeTracker.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "surface/VertRingMemo.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace cx4 {

namespace {

constexpr int32_t kSmartGripExtension = 50000;
constexpr int32_t kReflectionData = 104;
// Rounds of the passes that repeat until they add nothing; on a sound mesh they settle in a
// few, so reaching this means they never will.
constexpr int32_t kMaxSettleRounds = 32;
// The enforcement's status for a final test that failed without a rollback.
constexpr int32_t kFinalTestFailed = 8;

// tol x 2^(smoothness + 2), the power by repeated squaring.
double sizeLimit(double tol, int32_t smoothness)
{
    const int64_t exponent = static_cast<int64_t>(smoothness) + 2;
    uint64_t n = static_cast<uint64_t>(exponent < 0 ? -exponent : exponent);
    double power = 1.0;
    double base = 2.0;
    while (n != 0) {
        if (n & 1u)
            power *= base;
        base *= base;
        n >>= 1;
    }
    return tol * (exponent < 0 ? 1.0 / power : power);
}

bool hasShortEdge(const CorvexSurface& surface, double limit)
{
    const auto& edges = surface.edges();
    for (uint32_t e = 0; e < edges.size(); ++e)
        if (edges.isLive(e) && edges[e].KnotInterval < limit)
            return true;
    return false;
}

// The faces round the vertices, -1 left out.
void addFacesAround(const CorvexSurface& surface, const std::set<int32_t>& verts, std::set<int32_t>& out)
{
    for (const int32_t v : verts) {
        if (!isLiveVert(surface, v))
            continue;
        VertStar(&surface, v).collectFaces(out);
    }
    out.erase(-1);
}

// Step 8: the refinement passes by the star smoothness.
void runPasses(ExactInsertion& engine, CorvexSurface& surface, TopologyManip& manip, const RefinementFocus* focus)
{
    const int32_t smoothness = surface.starSmoothness();
    if (smoothness <= 0) {
        std::vector<int32_t> nGons;
        nGonFacesService(surface, nGons);
        if (focus)
            std::erase_if(nGons, [&](int32_t f) { return !focus->refinesFace(f); });
        if (nGons.empty())
            return;
        ++engine.mDepth;
        engine.disableSymmetry(manip);
        std::set<int32_t> region;
        engine.expandPendingFaces(std::set<int32_t>(nGons.begin(), nGons.end()), region);
        if (!region.empty())
            engine.refineFaces(manip, region);
        engine.flushPlans(manip, true);
        --engine.mDepth;
        return;
    }
    std::set<int32_t> verts;
    if (focus)
        focus->collectStarVerts(surface, verts, true);
    else
        collectStarVerts(surface, verts, true);
    engine.runStarPass(manip, verts, false);
    if (smoothness > 1) {
        std::set<int32_t> stars;
        if (focus)
            focus->collectStarVerts(surface, stars, false);
        else
            collectStarVerts(surface, stars, false);
        for (int32_t pass = 1; pass < smoothness; ++pass) {
            ++engine.mDepth;
            if (!stars.empty()) {
                engine.disableSymmetry(manip);
                std::set<int32_t> faces;
                addFacesAround(surface, stars, faces);
                std::set<int32_t> region;
                engine.expandPendingFaces(faces, region);
                if (!region.empty())
                    engine.refineFaces(manip, region);
            }
            --engine.mDepth;
        }
    }
    engine.flushPlans(manip, true);
}

// The star vertices whose separation would reach a face with uneven sides: three face rings
// out (its faces halved, the lines carried a knot length on). The line through such a face
// cuts it where its sides read differently row by row; the parts exact insertion hands across
// it then keep one row's reading, and the functions miss the sum or the cycles never settle.
// Read on the mesh before refinement, so a local pass and the whole pass agree. A face beside
// a subdivided one keeps its uneven sides with points on them.
std::set<int32_t> starsBesideUnevenFaces(CorvexSurface& surface, const RefinementFocus* focus)
{
    std::set<int32_t> out;
    if (!hasNonUniformFaces(surface))
        return out;
    std::set<int32_t> stars;
    if (focus)
        focus->collectStarVerts(surface, stars, false);
    else
        collectStarVerts(surface, stars, false);
    for (const int32_t v : stars) {
        FaceRegion region(surface, v);
        region.setRings(3);
        for (const int32_t f : region.faces())
            if (hasUnevenSides(surface, f, true)) {
                out.insert(v);
                break;
            }
    }
    return out;
}

bool sameCounts(const TopologyManip& manip, const TopologyManip::Mark& mark)
{
    return manip.manipCount() == mark.manips && manip.changeCount() == mark.changes;
}

// How the passes read a part carried across an uneven face.
enum class Reading {
    kPiece,  // the piece's reading
    kAcross, // the side the part arrives at
    kSpans,  // that, and the piece's own intervals over the rows they span
};

using BandReading = ExactInsertion::BandReading;

// Sets the engine to read parts carried across uneven faces as `reading` and `bands` say.
void readAs(ExactInsertion& engine, Reading reading, BandReading bands)
{
    engine.mReadAcross = reading != Reading::kPiece;
    engine.mReadRowSpans = reading == Reading::kSpans;
    engine.mReadBands = bands;
    engine.mCutRowsFirst = reading != Reading::kPiece;
}

// The passes with the reading asked for. Reading across, run again with the piece's reading
// when such a part's cycles reached a star; where neither settles (a star at a corner of the
// uneven face, whose refined rows read interpolated widths: the parts handed on keep the
// unrefined face's width and reach the star again and again), once more reading the spans.
// reading becomes the one that settled; false when none did.
bool runPassesReadingAcross(CorvexSurface& surface, TopologyManip& manip, const RefinementFocus* focus,
                            Reading& reading, BandReading bands)
{
    const TopologyManip::Mark before = manip.mark();
    struct Outcome {
        bool settled = false;
        bool reachedStar = false;
    };
    // One engine at a time: each run starts from the mark, the last one's edits undone.
    const auto run = [&](Reading r) {
        ExactInsertion engine(&surface);
        readAs(engine, r, bands);
        runPasses(engine, surface, manip, focus);
        return Outcome{!engine.failed(), engine.mReadAcrossReachedStar};
    };
    const Outcome first = run(reading);
    if (first.settled || reading == Reading::kPiece)
        return first.settled;
    if (first.reachedStar && reading == Reading::kAcross) {
        manip.rollbackTo(before);
        if (run(Reading::kPiece).settled) {
            reading = Reading::kPiece;
            return true;
        }
    }
    if (reading == Reading::kSpans)
        return false;
    manip.rollbackTo(before);
    reading = Reading::kSpans;
    return run(reading).settled;
}

// Every live grip's function as one piece of itself, by grip (none for a grip without knots).
std::map<int32_t, BFun> gripFunctions(CorvexSurface& surface)
{
    std::map<int32_t, BFun> out;
    const FnGrip grips(surface);
    for (int32_t g = 0; g < grips.getGripCount(); ++g) {
        if (!grips.isGripAlive(g))
            continue;
        BFun function;
        getGripBFun(surface, static_cast<uint32_t>(g), function);
        if (function.mKnots.size() != 0)
            out.emplace(g, std::move(function));
    }
    return out;
}

// The enforcement moves no grip, yet the lines it carries on change the knots of the grips
// whose rows they cross: each such grip's function from before (`before`, the grips made since
// `record` starting empty) is cut to the knots it has now, its parts handed to the grips they
// reach, as the passes cut theirs. False where that refinement fails.
bool refineEnforcedFunctions(CorvexSurface& surface, TopologyManip& manip, const std::map<int32_t, BFun>& before,
                             int32_t record, Reading reading, BandReading bands)
{
    ExactInsertion engine(&surface);
    readAs(engine, reading, bands);
    const FnGrip grips(surface);
    bool changed = false;
    for (const auto& [g, function] : before) {
        if (!grips.isGripAlive(g))
            continue;
        KnotVector now;
        getGripKnots(surface, static_cast<uint32_t>(g), now);
        if (now.size() == 0 || now.equals(function.mKnots, surface.tolerance()))
            continue;
        engine.restartGrip(g, function);
        changed = true;
    }
    if (!changed)
        return true;
    engine.acceptGripsMadeSince(manip, record);
    engine.flushPlans(manip, true);
    return !engine.failed() && engine.droppedPieces() == 0;
}

// The enforcement ran on the unrefined mesh; the T-junctions the passes leave beside an
// uneven face are not extended, and the refined grips laid there do not sum to one (read
// back from text, the same mesh is enforced before its own passes). Enforced and passed
// again until the enforcement adds nothing, reading as the passes that settled did; a round
// whose passes fail is undone, and where the grips the enforcement changed cannot be refined
// exactly, they keep their points as before.
void enforceRefinedMesh(CorvexSurface& surface, TopologyManip& manip, const RefinementFocus* focus, Reading reading,
                        BandReading bands)
{
    for (int32_t round = 0; round < kMaxSettleRounds; ++round) {
        const TopologyManip::Mark before = manip.mark();
        int32_t status = -1;
        const std::map<int32_t, BFun> functions = gripFunctions(surface);
        guaranteeEnforcementService(surface, manip, status, focus);
        manip.commitStep();
        if (sameCounts(manip, before))
            return;
        const TopologyManip::Mark enforced = manip.mark();
        if (!refineEnforcedFunctions(surface, manip, functions, before.changes, reading, bands))
            manip.rollbackTo(enforced);
        manip.commitStep();
        Reading passes = reading;
        if (!runPassesReadingAcross(surface, manip, focus, passes, bands)) {
            manip.rollbackTo(before);
            return;
        }
        manip.commitStep();
    }
}

// The passes, then under cap types 1 and 2 the star separation: kRefined, or
// kIntervalTooSmall when a plan cycle could change nothing more or the separation never
// settled (the caller rolls back).
int32_t refineReading(CorvexSurface& surface, TopologyManip& manip, const RefinementFocus* focus,
                      const std::set<int32_t>& together, Reading reading, BandReading bands)
{
    // The passes and the star pass edit only through the transaction, each edit moving the
    // element counter: the walks between edits share what they read of vertex rings.
    const VertRingMemo rings(&surface);
    if (!runPassesReadingAcross(surface, manip, focus, reading, bands))
        return kIntervalTooSmall;
    manip.commitStep();
    if (reading != Reading::kPiece)
        enforceRefinedMesh(surface, manip, focus, reading, bands);

    if (surface.capType() != G0CAPS) {
        bool settled = false;
        for (int32_t round = 0; round < kMaxSettleRounds && !settled; ++round) {
            const int32_t before = manip.manipCount();
            if (!separateStarRegions(surface, manip, focus, &together) || !insertStarKnots(surface, manip, focus))
                break;
            settled = manip.manipCount() == before;
        }
        if (!settled)
            return kIntervalTooSmall;
    }
    return kRefined;
}

// How far the refined grips' combinations of the unrefined grips miss a sum of one: at the
// worst grip and over all of them. Refinement that keeps every function sums each to one.
struct CombMiss {
    double worst = std::numeric_limits<double>::infinity();
    double total = std::numeric_limits<double>::infinity();
};

CombMiss combMiss(TopologyManip& manip)
{
    std::map<int32_t, Comb> combs;
    ChangeTracker(manip).replayGripCombs(combs);
    CombMiss miss{0.0, 0.0};
    for (const auto& [grip, comb] : combs) {
        double sum = 0.0;
        for (const auto& term : comb)
            sum += term.value;
        miss.worst = std::max(miss.worst, std::fabs(sum - 1.0));
        miss.total += std::fabs(sum - 1.0);
    }
    return miss;
}

} // namespace

int32_t runExactInsertion(InsertionContext& ctx)
{
    TopologyManip& manip = *ctx.mManip;
    auto* mesh = dynamic_cast<CorvexSurface*>(manip.geometry());
    if (!mesh)
        throw cxex("Exact insertion runs only on a Corvex surface", cxex::InvalidOperation);
    CorvexSurface& surface = *mesh;
    const TopologyManip::Mark m0 = manip.mark();
    const std::set<int32_t> together =
        surface.capType() != G0CAPS ? starsBesideUnevenFaces(surface, ctx.mFocus) : std::set<int32_t>{};

    // A surface never changed has no extension to search for.
    if (surface.changeCounter() != 0 && surface.findExtension(kSmartGripExtension))
        manip.deleteExtension(kSmartGripExtension);
    const TopologyManip::Mark ma = manip.mark();
    if (surface.findExtension(kReflectionData))
        manip.deleteExtension(kReflectionData);

    int32_t status = -1;
    int32_t result = kRefined;
    const bool met = guaranteeEnforcementService(surface, manip, status, ctx.mFocus);
    // Status 8: the final test failed after the enforcement's edits, which stay. Every surface
    // with a star vertex ends there (its star cache always holds spoke records, which the
    // no-star-data guarantee reads), so refinement goes on as after success; only the
    // refusals, rolled back, stop it.
    if (met || status == kFinalTestFailed) {
        if (hasShortEdge(surface, sizeLimit(surface.tolerance(), surface.starSmoothness())))
            result = kIntervalTooSmall;
    } else {
        // A refusal without a status must not read as success.
        result = status > 0 && status != kNothingInserted && status != kIntervalTooSmall ? status
                                                                                          : kEnforcementFailed;
    }
    manip.commitStep();
    if (result != kRefined) {
        manip.rollbackTo(m0);
        return result;
    }

    // Under cap types 1 and 2 the star separation refines the uneven faces after the passes
    // and reads their children's interpolated sides: parts keep the piece's reading there.
    const bool uneven = hasNonUniformFaces(surface);
    const Reading reading = surface.capType() == G0CAPS && uneven ? Reading::kAcross : Reading::kPiece;
    const TopologyManip::Mark refining = manip.mark();
    result = refineReading(surface, manip, ctx.mFocus, together, reading, BandReading::kOff);
    if (uneven) {
        // Neither reading serves every mesh beside an uneven face: where the first refuses or
        // the refined grips' combinations miss one, the other one is tried, then reading across
        // the bands of faces between rows (checked against the target, then always), and the
        // one that misses least is kept: less both at the worst grip and over all of them than
        // every one before it.
        CombMiss best = result == kRefined ? combMiss(manip) : CombMiss{};
        if (best.worst > surface.tolerance()) {
            struct Choice {
                Reading reading;
                BandReading bands;
            };
            // A refused first run tries the checked band reading first: the refusals that run
            // their cycles to the bound would run them once for every choice. Where that one
            // settles, the unchecked one follows as after a first run that settled (a cell cut
            // beside the pair under cap type 1: the piece's reading refused, the checked band
            // reading's combinations missed one by 1/6 and the unchecked one's by 1/126).
            std::vector<Choice> choices;
            const Reading other = reading == Reading::kAcross ? Reading::kPiece : Reading::kAcross;
            if (result == kRefined)
                choices.push_back({other, BandReading::kOff});
            choices.push_back({Reading::kAcross, BandReading::kChecked});
            if (result == kRefined)
                choices.push_back({Reading::kAcross, BandReading::kAlways});
            int32_t kept = -1; // the first run
            int32_t last = -1;
            for (int32_t c = 0; c < static_cast<int32_t>(choices.size()) && best.worst > surface.tolerance(); ++c) {
                manip.rollbackTo(refining);
                last = c;
                const Choice choice = choices[static_cast<std::size_t>(c)];
                const int32_t status =
                    refineReading(surface, manip, ctx.mFocus, together, choice.reading, choice.bands);
                const CombMiss miss = status == kRefined ? combMiss(manip) : CombMiss{};
                if (result != kRefined && status == kRefined && choice.bands == BandReading::kChecked)
                    choices.push_back({Reading::kAcross, BandReading::kAlways});
                if (miss.worst < best.worst && miss.total < best.total) {
                    best = miss;
                    kept = c;
                }
            }
            if (kept >= 0 && kept == last) {
                result = kRefined;
            } else if (kept >= 0) {
                manip.rollbackTo(refining);
                const Choice& choice = choices[static_cast<std::size_t>(kept)];
                result = refineReading(surface, manip, ctx.mFocus, together, choice.reading, choice.bands);
            } else if (result == kRefined && last >= 0) {
                manip.rollbackTo(refining);
                result = refineReading(surface, manip, ctx.mFocus, together, reading, BandReading::kOff);
            }
        }
    }
    if (result != kRefined) {
        manip.rollbackTo(m0);
        return result;
    }
    manip.commitStep();

    if (sameCounts(manip, ma)) {
        manip.rollbackTo(m0);
        return kNothingInserted;
    }
    return kRefined;
}

bool separateStarRegions(CorvexSurface& surface, TopologyManip& manip, const RefinementFocus* focus,
                         const std::set<int32_t>* together)
{
    std::set<int32_t> stars;
    if (focus)
        focus->collectStarVerts(surface, stars, false);
    else
        collectStarVerts(surface, stars, false);
    ExactInsertion engine(&surface);
    engine.mPlanConnections = true;
    const FnGrip grips(surface);
    // The other stars (those counted) with an entry on a face round v: their regions reach v's.
    const auto starsInside = [&](int32_t v, const auto& counts, std::set<int32_t>& out) {
        std::set<int32_t> faces;
        VertStar(&surface, v).collectFaces(faces);
        for (const int32_t f : faces) {
            if (f == -1)
                continue;
            std::set<uint32_t> entries;
            gatherStarEntriesOfFace(surface, static_cast<uint32_t>(f), entries);
            for (const uint32_t other : entries)
                if (static_cast<int32_t>(other) != v && counts(static_cast<int32_t>(other)))
                    out.insert(static_cast<int32_t>(other));
        }
    };
    // A star whose region overlaps a kept star's stays kept too (the passes put stars inside an
    // n-gon at such a star's corner): separating it from the others refined round the kept
    // star beside the uneven face, and its grips lay the seam patches there anyway.
    std::set<int32_t> kept = together ? *together : std::set<int32_t>{};
    if (!kept.empty()) {
        const auto isTogether = [&](int32_t other) { return together->contains(other); };
        for (const int32_t v : stars) {
            std::set<int32_t> beside;
            if (isLiveVert(surface, v) && !together->contains(v))
                starsInside(v, isTogether, beside);
            if (!beside.empty())
                kept.insert(v);
        }
    }
    // A star holding a compound grip (border rows that enforcement carried into it, as beside
    // a concave border corner) takes its pieces from that grip, not from the star system, so
    // its region needs no separating; refined round, its grips there were left without
    // functions and the weights summed to 0 at the star.
    const auto separated = [&](int32_t v) {
        return isLiveVert(surface, v) && !grips.hasCompoundGrip(v) && (!focus || focus->separates(v)) &&
               !kept.contains(v);
    };
    for (int32_t round = 0; round < kMaxSettleRounds; ++round) {
        std::set<int32_t> inside;
        for (const int32_t v : stars)
            if (separated(v))
                starsInside(v, separated, inside);
        if (inside.empty())
            return true;
        engine.runStarPass(manip, inside, true);
        if (engine.failed())
            return false;
    }
    return false;
}

bool insertStarKnots(CorvexSurface& surface, TopologyManip& manip, const RefinementFocus* focus)
{
    static constexpr int32_t kCompassOfDirection[4] = {0, 3, 2, 1};
    const FnGrip grips(surface);
    FnBFun fn(&surface);
    std::vector<uint32_t> directions;
    std::vector<double> parameters;
    std::vector<int32_t> verts;
    updateStarPending(surface);
    const int32_t count = grips.getGripCount();
    for (int32_t g = 0; g < count; ++g) {
        if (!grips.isGripAlive(g))
            continue;
        const int32_t vert = grips.getGripVert(g);
        if (vert < 0 || (focus && !focus->refines(vert)) || fn.isStarVert(static_cast<uint32_t>(vert)))
            continue;
        fn.getGripInsertions(static_cast<uint32_t>(g), directions, parameters);
        verts.resize(directions.size(), vert);
    }
    if (directions.empty())
        return true;
    ExactInsertion engine(&surface);
    for (std::size_t i = 0; i < directions.size(); ++i) {
        if (directions[i] > 3 || !std::isfinite(parameters[i]))
            continue; // not a request of the cache's form
        engine.insertRecursive(manip, verts[i], kCompassOfDirection[directions[i]], parameters[i]);
        if (engine.failed())
            return false;
    }
    return true;
}

} // namespace cx4
