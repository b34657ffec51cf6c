// Caches followed through random edits, appends, undo and redo equal caches rebuilt from
// scratch, on a mesh with valence-3 and valence-5 stars and a T-junction.
#include "BFunStandIns.h"
#include "StarCacheHarness.h"

#include "bfun/ExBFun.h"
#include "fixtures/TestMeshes.h"
#include "grips/FnGrip.h"
#include "surface/ChangeNotices.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <sstream>

using namespace cx4;

namespace {

// Everything the caches hold, without slot numbers of Elems.
std::string describeCaches(const CorvexSurface& surface)
{
    auto& ext = *static_cast<ExBFun*>(surface.findExtension(ExBFun::kTypeId));
    std::ostringstream out;
    const FnGrip grips(surface);
    for (int32_t g = 0; g < grips.getGripCount(); ++g) {
        if (!grips.isGripAlive(g))
            continue;
        const uint32_t grip = static_cast<uint32_t>(g);
        KnotVector knots;
        out << "G" << g << " ";
        // A grip without knots leaves its place blank, so knots present in only one of the two
        // caches still make the texts differ.
        if (ext.bfunCache().getGripKnots(grip, knots))
            out << knots;
        std::vector<uint32_t> faces;
        ext.elemCache().collectFaces(grip, faces);
        // Sorted because the order in which faces are collected may depend on the edit history,
        // which a rebuilt cache does not share.
        std::sort(faces.begin(), faces.end());
        for (const uint32_t face : faces)
            out << " F" << face;
        out << "\n";
    }
    out << cxtest::describeDependenciesAndStars(surface, ext);
    return out.str();
}

// Works on a copy, so the followed caches stay as they are. Removing the extension before
// requiring it again discards any cached state that came with the copy; the queues are then
// drained and the stars updated just as in the test, so both sides are compared in the same state.
std::string rebuiltCaches(const CorvexSurface& surface)
{
    CorvexSurface copy(surface);
    copy.removeExtension(ExBFun::kTypeId);
    requireBFunExtension(copy);
    cxtest::drainQueues(copy);
    ExBFun& ext = requireBFunExtension(copy);
    ext.starCache().update();
    return describeCaches(copy);
}

std::string validity(const CorvexSurface& surface)
{
    std::ostringstream out;
    surface.findExtension(ExBFun::kTypeId)->checkValid(out);
    return out.str();
}

// The topology is committed before the grips are added. The manip is local and never joins the
// test's undo stack, so undoing everything stops at this mesh.
void buildMeshes(CorvexSurface& surface)
{
    TopologyManip manip(surface);
    cxtest::buildStarPatch(manip, 3, 2);
    cxtest::buildStarPatch(manip, 5, 2);
    cxtest::buildTJunctionGrid(manip);
    manip.commitStep();
    cxtest::addVertexGrips(surface);
}

} // namespace

TEST(BFunCrossCheck, FollowedCachesEqualRebuiltOnes)
{
    // Declared before the surfaces so that it is destroyed after them.
    cxtest::BFunStandIns services;
    CorvexSurface surface;
    buildMeshes(surface);
    CorvexSurface appended;
    {
        TopologyManip manip(appended);
        cxtest::buildStar(manip, 3);
        manip.commitStep();
        cxtest::addVertexGrips(appended);
    }
    ExBFun& ext = requireBFunExtension(surface);
    cxtest::drainQueues(surface);
    ext.starCache().update();
    // Checks the starting point first, so that a later failure can be put down to an edit.
    ASSERT_EQ(describeCaches(surface), rebuiltCaches(surface));
    EXPECT_EQ(ext.starCache().starFaces().size(), 2u); // the valence-3 and valence-5 stars

    // A fixed seed repeats the same edits on every run, so the step number in a failure message is
    // enough to find it again.
    std::mt19937 random(15);
    std::map<uint32_t, int32_t> actions;
    std::vector<std::unique_ptr<TopologyManip>> done;
    std::vector<std::unique_ptr<TopologyManip>> undone;
    // Gives 0 to n - 1; n must not be zero.
    auto pick = [&](uint64_t n) { return static_cast<uint32_t>(random() % n); };
    for (int32_t step = 0; step < 60; ++step) {
        // 0-3 an interval, 4-5 a vertex notice, 6 a grip deleted, 7 an append, 8 undo, 9 redo.
        // Redo is only possible right after undos.
        const uint32_t action = !undone.empty() && pick(2) == 0 ? 9 : pick(9);
        ++actions[action == 8 && done.empty() ? 0 : action == 9 && undone.empty() ? 0 : action];
        if (action == 8 && !done.empty()) {
            // The newest step is undone first and moves to the other stack, from which a redo
            // takes it back in reverse order.
            done.back()->replay(false);
            undone.push_back(std::move(done.back()));
            done.pop_back();
        } else if (action == 9 && !undone.empty()) {
            undone.back()->replay(true);
            done.push_back(std::move(undone.back()));
            undone.pop_back();
        } else {
            auto manip = std::make_unique<TopologyManip>(surface);
            if (action < 4) {
                uint32_t edge = pick(surface.edges().size());
                // Slots of removed edges still count in size(), so the draw is repeated until a
                // live one turns up.
                while (!surface.edges().isLive(edge))
                    edge = pick(surface.edges().size());
                // Intervals are 1, 2 or 3. The change notice is logged through the same manip
                // before the commit, so both belong to one step.
                manip->setInterval(static_cast<int32_t>(edge), 1.0 + pick(3));
                logEdgeChange(surface, *manip, static_cast<int32_t>(edge));
            } else if (action < 6) {
                uint32_t vert = pick(surface.verts().size());
                while (!surface.verts().isLive(vert))
                    vert = pick(surface.verts().size());
                // A notice alone, with no edit to go with it: the caches must come out unchanged
                // after handling it.
                logVertChange(surface, *manip, static_cast<int32_t>(vert));
            } else if (action == 6) {
                const FnGrip grips(surface);
                const int32_t grip = static_cast<int32_t>(pick(static_cast<uint64_t>(grips.getGripCount())));
                // A grip deleted earlier may be drawn again; the step then commits without a
                // deletion and still goes on the undo stack.
                if (grips.isGripAlive(grip))
                    FnGrip(surface).deleteGrip(*manip, grip);
            } else {
                // Once a trailing grip was deleted the appended grips start below their
                // vertices and, without an odd-grip map, lean on older vertices.
                manip->appendSurface(appended);
            }
            manip->commitStep();
            done.push_back(std::move(manip));
            // A new edit makes the undone steps unusable, since they were recorded against a state
            // that no longer follows.
            undone.clear();
        }
        // The caches are brought up to date only here, so this must precede the comparisons.
        // ASSERT ends the test at the first bad step, before later edits bury the cause.
        cxtest::drainQueues(surface);
        ext.starCache().update();
        ASSERT_EQ(validity(surface), "") << "step " << step << " action " << action;
        ASSERT_EQ(describeCaches(surface), rebuiltCaches(surface)) << "step " << step << " action " << action;
    }
    // Guards the test itself: another seed or step count could leave out one of these actions and
    // still pass.
    EXPECT_GT(actions[7], 0); // appends
    EXPECT_GT(actions[8], 0); // undos
    EXPECT_GT(actions[9], 0); // redos
    // Undo everything: the caches are those of the first mesh again.
    while (!done.empty()) {
        done.back()->replay(false);
        done.pop_back();
    }
    cxtest::drainQueues(surface);
    ext.starCache().update();
    EXPECT_EQ(validity(surface), "");
    EXPECT_EQ(describeCaches(surface), rebuiltCaches(surface));
}
