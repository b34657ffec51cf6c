#include "refine/ExactInsertion.h"

#include "bfun/ExBFun.h"
#include "fixtures/ChannelCapture.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "refine/CombCache.h"
#include "repair/FnGuarantee.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using cx4::BFun;
using cx4::Comb;
using cx4::ExactInsertion;
using cx4::KnotVector;

constexpr int32_t kSize = 12;
// The pentagon's extra corner, a T-junction of the face below it.
constexpr int32_t kExtraCorner = (kSize + 1) * (kSize + 1);

double weightSum(const Comb& comb)
{
    double sum = 0.0;
    for (const auto& term : comb)
        sum += term.value;
    return sum;
}

// The n-gon route on the grid with a T-junction block and a pentagon: refining the pentagon
// makes two stars inside the refined block (its centre, valence 5, and its extra corner,
// valence 3). The nested test keeps the parts that reach them for the merge, but those parts
// were meant for face, edge and vertex points that the step replaces, so the merge leaves
// them out: nothing is thrown away or lost. The extra corner takes its vertex point, which
// sums to one although its spoke into the face below meets no grip.
TEST(WholeRefinementPentagon, TheNGonRouteLosesNoPieceAndKeepsEveryWeightSumAtOne)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh mesh = cxtest::buildTJunctionPentagonGrid(manip, kSize);
    griptest::giveVertGrips(surface);
    manip.commitStep();
    cx4::FnGrip grips(surface);
    const int32_t extra = grips.getVertGrip(mesh.vert(kExtraCorner));
    Comb extraPoint;
    {
        cx4::CombCache cache(&surface);
        extraPoint = *cache.getCompositeComb(static_cast<uint32_t>(extra));
    }
    ExactInsertion engine(&surface);
    std::vector<int32_t> ngons;
    cx4::FnGuarantee(surface).collectNGonFaces(ngons);
    ASSERT_EQ(ngons.size(), 1u);
    engine.disableSymmetry(manip);
    std::set<int32_t> pending;
    engine.expandPendingFaces({ngons.begin(), ngons.end()}, pending);
    cxtest::ChannelCapture debug;
    engine.refineFaces(manip, pending);
    engine.flushPlans(manip, false);

    EXPECT_FALSE(engine.failed());
    EXPECT_TRUE(engine.mPending.empty());
    EXPECT_EQ(engine.droppedPieces(), 0);
    EXPECT_EQ(debug.debugText().find("Bad result!"), std::string::npos);
    EXPECT_TRUE(engine.mReplacedVerts.empty());

    std::map<int32_t, Comb> combs;
    for (const auto& [g, pieces] : engine.mAccepted) {
        Comb sum(&surface);
        for (const BFun& piece : pieces)
            sum += piece.mComb;
        if (!sum.empty())
            combs.emplace(g, sum);
    }
    ASSERT_EQ(combs.count(extra), 1u);
    EXPECT_NEAR(weightSum(combs.at(extra)), 1.0, 1e-12);
    for (const auto& term : extraPoint)
        EXPECT_NEAR(combs.at(extra).getWeight(term.key), term.value, 1e-12) << term.key;
    for (const auto& [g, comb] : combs)
        EXPECT_NEAR(weightSum(comb), 1.0, 1e-9) << g;
}

// A part whose taker's knots reach a star region cannot be handed on inside the refinement
// step, where that region cannot be refined. In the step's nested test it waits for the
// merge; elsewhere it is thrown away, and counts as dropped only when meant for a grip that
// keeps what the nested test hands it. Split at 0.5 inside a uniform cubic with knots
// -2 -1 0 1 2, the part behind keeps 5/6 of the function's grip, the part ahead 1/2 (Boehm).
TEST(WholeRefinementPentagon, APartMeetingAStarInsideTheStep)
{
    const std::string thrown = "Bad result! Throwing away a passed blending function to avoid recursion.\n";
    const struct {
        const char* what;
        bool replaced, nested;
        int32_t dropped;
    } cases[] = {{"thrown away", false, false, 1}, {"thrown away, taker replaced", true, false, 0}, {"nested test", false, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip{surface};
        const cxtest::TestMesh mesh = cxtest::buildStarPatch(manip, 5, 3);
        griptest::giveVertGrips(surface);
        manip.commitStep();
        const int32_t nearStar = mesh.vert(1); // one step out along spoke 0 from the star
        const int32_t grip = cx4::FnGrip(surface).getVertGrip(nearStar);
        ExactInsertion engine(&surface);
        engine.mPending[grip] = {BFun{Comb(&surface, grip, 1.0), KnotVector({1, 1, 1, 1}, {1, 1, 1, 1})}};
        engine.mInDriver = true;
        if (c.replaced)
            engine.mReplacedVerts = {nearStar};
        ExactInsertion::PieceMap waiting;
        if (c.nested)
            engine.mPartsForMerge = &waiting;
        cxtest::ChannelCapture debug;
        engine.runKnotInsertions({{grip, 0, 0.5, nearStar, cx4::EAST, 0}});
        EXPECT_EQ(debug.debugText(), c.nested ? "" : thrown);
        EXPECT_EQ(engine.droppedPieces(), c.dropped);
        ASSERT_EQ(engine.mPending[grip].size(), 1u);
        EXPECT_NEAR(engine.mPending[grip][0].mComb.getWeight(grip), 5.0 / 6.0, 1e-12);
        if (!c.nested)
            continue;
        ASSERT_EQ(waiting.size(), 1u);
        ASSERT_EQ(waiting.begin()->second.size(), 1u);
        const Comb& ahead = waiting.begin()->second[0].mComb;
        EXPECT_EQ(ahead.size(), 1);
        EXPECT_NEAR(ahead.getWeight(grip), 0.5, 1e-12);
    }
}

} // namespace
