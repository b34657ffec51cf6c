// Knots inferred from the mesh and followed through random edits, undo and redo, on meshes
// with stars, a T-junction and a compound grip: the cached knots and their dependency lists
// equal those inferred from scratch, the star cache equals a rebuilt one, and the
// blending-function validity check (which infers every cached grip again) passes.
#include "BFunStandIns.h"
#include "StarCacheHarness.h"

#include "bfun/BFunServices.h"
#include "bfun/ExBFun.h"
#include "bfun/GripKnots.h"
#include "fixtures/TestMeshes.h"
#include "grips/FnGrip.h"
#include "surface/ChangeNotices.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>

using namespace cx4;

namespace {

// A live grip without cached knots gets no line, so an entry missing from one of two compared
// surfaces shows up as a difference in the text.
std::string describeKnots(const CorvexSurface& surface)
{
    // The result is dereferenced unchecked: callers run requireBFunExtension on the surface first.
    auto& ext = *static_cast<ExBFun*>(surface.findExtension(ExBFun::kTypeId));
    std::ostringstream out;
    const FnGrip grips(surface);
    for (int32_t g = 0; g < grips.getGripCount(); ++g) {
        KnotVector knots;
        if (grips.isGripAlive(g) && ext.bfunCache().getGripKnots(static_cast<uint32_t>(g), knots))
            out << "G" << g << " " << knots << "\n";
    }
    out << cxtest::describeDependenciesAndStars(surface, ext);
    return out.str();
}

// Both the edited surface and its rebuilt copy pass through these same steps, so their
// descriptions compare caches with no pending work left.
void settle(Geometry& surface)
{
    refreshPendingGrips(surface);
    cxtest::drainElemQueue(surface);
    requireBFunExtension(surface).starCache().update();
}

// The reference result. It works on a copy, so the surface under test keeps the cache it has
// followed through the edits.
std::string rebuilt(const CorvexSurface& surface)
{
    CorvexSurface copy(surface);
    // Any extension that came with the copy goes first; otherwise the followed cache could be
    // compared with itself. The new extension starts with its grips queued, and settle infers
    // them.
    copy.removeExtension(ExBFun::kTypeId);
    requireBFunExtension(copy);
    settle(copy);
    return describeKnots(copy);
}

// An empty string means the check had no complaint; otherwise the text appears in the failure
// message.
std::string validity(const CorvexSurface& surface)
{
    std::ostringstream out;
    surface.findExtension(ExBFun::kTypeId)->checkValid(out);
    return out.str();
}

// The validity check compares cached knots with inferred ones only under the matching-knots
// guarantee, which another subsystem answers; here it holds.
struct GuaranteeHolds {
    BFunServices previous;
    GuaranteeHolds()
    {
        // Installing returns the set it replaces, so an empty set is put in briefly just to read
        // the current one. The other services are then kept and only the guarantee changes.
        previous = installBFunServices({});
        BFunServices with = previous;
        with.matchingKnotsGuaranteed = [](Geometry&) { return true; };
        installBFunServices(with);
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests get their own services
    // back.
    ~GuaranteeHolds() { installBFunServices(previous); }
};

} // namespace

TEST(GripKnotsCrossCheck, FollowedKnotsEqualKnotsInferredFromScratch)
{
    GuaranteeHolds guarantee;
    CorvexSurface surface;
    int32_t compoundVert = -1;
    {
        TopologyManip manip(surface);
        cxtest::buildStarPatch(manip, 3, 2);
        cxtest::buildStarPatch(manip, 5, 2);
        cxtest::buildTJunctionGrid(manip);
        const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 5, 5);
        manip.commitStep();
        cxtest::addVertexGrips(surface);
        compoundVert = grid.gridVert(2, 2);
        FnGrip grips(surface);
        int32_t north = -1;
        int32_t south = -1;
        grips.createGrip(manip, {0.0, 0.0, 0.0}, -1, north);
        grips.createGrip(manip, {0.0, 0.0, 0.0}, -1, south);
        CompoundGrip compound;
        // Spoke lengths 1, 0, 1, 0 call for two spoke grips, which take the indexes 0 and 1 below.
        compound.assign({1, 0, 1, 0});
        compound.setGrip(0, north);
        compound.setGrip(1, south);
        grips.setCompoundGrip(manip, compoundVert, compound);
        manip.commitStep();
    }
    // This reference is read again after the loop, so the extension has to survive every edit and
    // replay.
    ExBFun& ext = requireBFunExtension(surface);
    settle(surface);
    ASSERT_EQ(validity(surface), "");
    ASSERT_EQ(describeKnots(surface), rebuilt(surface));

    // A fixed seed and a plain modulo give the same picks on every run, so a failing step number
    // can be reproduced.
    std::mt19937 random(23);
    auto pick = [&](uint64_t n) { return static_cast<uint32_t>(random() % n); };
    std::vector<std::unique_ptr<TopologyManip>> done;
    std::vector<std::unique_ptr<TopologyManip>> undone;
    int32_t undos = 0;
    for (int32_t step = 0; step < 40; ++step) {
        // 0-4 an interval, 5 a vertex notice, 6 a grip deleted, 7 undo, 8 redo.
        const uint32_t action = !undone.empty() && pick(3) == 0 ? 8 : pick(8);
        if (action == 7 && !done.empty()) {
            done.back()->replay(false);
            undone.push_back(std::move(done.back()));
            done.pop_back();
            ++undos;
        } else if (action == 8 && !undone.empty()) {
            undone.back()->replay(true);
            done.push_back(std::move(undone.back()));
            undone.pop_back();
        } else {
            auto manip = std::make_unique<TopologyManip>(surface);
            // Action 7 with nothing to undo also lands here and becomes an interval edit.
            if (action < 5 || action >= 7) {
                uint32_t edge = pick(surface.edges().size());
                // Slots of deleted edges count in size(), so dead picks are drawn again; this ends
                // only while some edge is live.
                while (!surface.edges().isLive(edge))
                    edge = pick(surface.edges().size());
                // pick(4) gives 0 to 3, so the interval is 0.5, 1, 1.5 or 2.
                manip->setInterval(static_cast<int32_t>(edge), 0.5 * (1 + pick(4)));
                logEdgeChange(surface, *manip, static_cast<int32_t>(edge));
            } else if (action == 5) {
                uint32_t vert = pick(surface.verts().size());
                while (!surface.verts().isLive(vert))
                    vert = pick(surface.verts().size());
                // Only the notice is logged; the vertex itself is not altered here.
                logVertChange(surface, *manip, static_cast<int32_t>(vert));
            } else {
                const FnGrip grips(surface);
                const int32_t grip = static_cast<int32_t>(pick(static_cast<uint64_t>(grips.getGripCount())));
                // A dead pick leaves a step without changes, which is still committed and can be
                // undone.
                if (grips.isGripAlive(grip))
                    FnGrip(surface).deleteGrip(*manip, grip);
            }
            manip->commitStep();
            done.push_back(std::move(manip));
            // Redo steps were recorded on a state that this new edit replaces, so they can no
            // longer be replayed.
            undone.clear();
        }
        settle(surface);
        ASSERT_EQ(validity(surface), "") << "step " << step << " action " << action;
        ASSERT_EQ(describeKnots(surface), rebuilt(surface)) << "step " << step << " action " << action;
    }
    // Shows that the random sequence really reached undo.
    EXPECT_GT(undos, 0);
    // Two empty caches would also compare equal, so the cache must hold entries.
    EXPECT_FALSE(ext.bfunCache().entries().empty());
}
