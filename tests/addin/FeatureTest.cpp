// The feature record: its surfaces in address order, and its history of edit steps with
// undo, redo, the selection they bring back and the bounds an edit session sets.
#include "FeatureTestSupport.h"

#include "addin/Feature.h"
#include "foundation/IdSet.h"

#include <gmock/gmock.h>

#include <functional>
#include <iterator>
#include <vector>

namespace addintest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Returns a vector in the set's own iteration order. ElementsAre compares by position, so a check
// on more than one id would depend on that order.
std::vector<uint32_t> members(const cx4::IdSet& set) { return {set.begin(), set.end()}; }

TEST(FeatureSurfaces, TheFirstSurfaceIsTheOneAtTheLowestAddress)
{
    cxFeature empty;
    EXPECT_EQ(empty.FirstSurface(), nullptr);

    // Both insertion orders are tried, so a feature that merely returned the surface added first,
    // or the one added last, would fail one of the two passes.
    for (const bool lowerFirst : {true, false}) {
        auto a = gridSurface(1, 1);
        auto b = gridSurface(1, 1);
        // std::less gives a total order even for pointers to unrelated objects, which the built-in
        // < does not promise. After the swap, a is the lower one.
        if (std::less<cx4::CorvexSurface*>{}(b.get(), a.get()))
            std::swap(a, b);
        // Taken before the moves below, which leave a empty.
        cx4::CorvexSurface* lower = a.get();
        cxFeature feature;
        feature.AddSurface(std::move(lowerFirst ? a : b));
        feature.AddSurface(std::move(lowerFirst ? b : a));
        // A null surface is ignored: the count stays at 2 and FirstSurface does not return null.
        feature.AddSurface(nullptr);
        EXPECT_EQ(feature.mSurfaces.size(), 2u);
        EXPECT_EQ(feature.FirstSurface(), lower) << "lower surface added " << (lowerFirst ? "first" : "second");
    }
}

// A feature holding one 2 x 2 grid; each step sets the knot interval of one edge and starts
// with a selection of its own, so that every state and selection is told apart.
class FeatureHistoryTest : public ::testing::Test {
protected:
    FeatureHistoryTest()
    {
        feature.AddSurface(gridSurface());
        surface = feature.FirstSurface();
        // The unedited grid becomes states[0], which makes states.size() the number of the next
        // step.
        states.push_back(modelText(*surface));
    }

    // Step n (1, 2, ...): selection {10 n}, edge n - 1 gets interval n + 1.
    cxEditAction* pushStep()
    {
        // Counts pushes, not the steps still in the history, because undoing or dropping a step
        // never shortens states. A push after three earlier ones is step 4 even if two of those
        // were undone: edge 3 gets interval 5, and the result is states[4].
        const int32_t n = static_cast<int32_t>(states.size());
        cx4::IdSet selection;
        selection.insert(static_cast<uint32_t>(10 * n));
        auto action = std::make_unique<cxEditAction>(selection);
        cx4::TopologyManip& manip = action->mManips.emplace_back(*surface);
        manip.setInterval(n - 1, n + 1.0);
        // The edit reaches the surface here, before the feature receives the action. Any undone
        // steps are still in the history at this point; PushAction is what drops them.
        manip.commitStep();
        // Kept for identity checks, since action is empty after the move. The pointer is good only
        // as long as the feature keeps the step.
        cxEditAction* pushed = action.get();
        feature.PushAction(std::move(action));
        states.push_back(modelText(*surface));
        return pushed;
    }

    std::string state() const { return modelText(*surface); }
    std::vector<uint32_t> selectionAfterStep() const
    {
        cx4::IdSet selection;
        selection.insert(999); // emptied first
        feature.SelectionAfterStep(selection);
        return members(selection);
    }

    cxFeature feature;
    cx4::CorvexSurface* surface = nullptr;
    std::vector<std::string> states; // states[n]: after step n
};

TEST_F(FeatureHistoryTest, UndoAndRedoReplayWholeStepsAndBringBackTheirSelections)
{
    pushStep();
    pushStep();
    pushStep();
    EXPECT_THAT(selectionAfterStep(), IsEmpty()) << "every step applied";

    ASSERT_TRUE(feature.UndoStep());
    EXPECT_EQ(state(), states[2]);
    // The selection comes from the first step that is not applied. With step 3 undone that is
    // {30}; further down, with only step 1 redone, step 2 is next and gives {20}. When every step
    // is applied there is no such step, so the set ends up empty.
    EXPECT_THAT(selectionAfterStep(), ElementsAre(30u)) << "the selection from before the undone step";
    ASSERT_TRUE(feature.UndoStep());
    ASSERT_TRUE(feature.UndoStep());
    EXPECT_EQ(state(), states[0]);
    EXPECT_TRUE(feature.atHistoryStart());
    EXPECT_FALSE(feature.UndoStep()) << "nothing before the first step";
    EXPECT_EQ(state(), states[0]);

    ASSERT_TRUE(feature.RedoStep());
    EXPECT_EQ(state(), states[1]);
    EXPECT_THAT(selectionAfterStep(), ElementsAre(20u)) << "the selection from before the next step";
    ASSERT_TRUE(feature.RedoStep());
    ASSERT_TRUE(feature.RedoStep());
    EXPECT_EQ(state(), states[3]);
    EXPECT_THAT(selectionAfterStep(), IsEmpty()) << "redo of the last step";
    EXPECT_FALSE(feature.RedoStep());
    EXPECT_EQ(state(), states[3]);
}

TEST_F(FeatureHistoryTest, APushAfterUndoDropsTheUndoneSteps)
{
    cxEditAction* first = pushStep();
    pushStep();
    pushStep();
    feature.UndoStep();
    feature.UndoStep();
    ASSERT_EQ(state(), states[1]);

    cxEditAction* fourth = pushStep();
    std::vector<cxEditAction*> kept;
    for (const auto& action : feature.mActions)
        kept.push_back(action.get());
    EXPECT_THAT(kept, ElementsAre(first, fourth));
    EXPECT_TRUE(feature.atHistoryEnd());
    EXPECT_FALSE(feature.RedoStep());
    // The fourth step was made on top of states[1], so undoing it must lead back there and not to
    // states[3], the state before the two undos.
    ASSERT_TRUE(feature.UndoStep());
    EXPECT_EQ(state(), states[1]);
}

TEST_F(FeatureHistoryTest, UndoStopsWhereTheSessionBegan)
{
    pushStep();
    cxEditAction* second = pushStep();
    feature.BeginSession();
    // The marker is the last step applied when the session begins, and undo refuses to go past it.
    EXPECT_EQ(feature.mSessionStart, second);
    EXPECT_FALSE(feature.UndoStep()) << "the earlier session's steps are out of reach";
    EXPECT_EQ(state(), states[2]);

    pushStep();
    pushStep();
    ASSERT_TRUE(feature.UndoStep());
    ASSERT_TRUE(feature.UndoStep());
    EXPECT_FALSE(feature.UndoStep());
    EXPECT_EQ(state(), states[2]);

    // A cancelled session rolls back exactly its own steps.
    feature.RedoStep();
    feature.RedoStep();
    ASSERT_EQ(state(), states[4]);
    feature.RollBackSession();
    EXPECT_EQ(state(), states[2]);
    // mCurrent stands just after the last applied step, so its predecessor is that step. std::prev
    // is valid here only because two steps remain applied.
    EXPECT_EQ(std::prev(feature.mCurrent)->get(), second);
}

TEST_F(FeatureHistoryTest, ASessionStartedWithNothingAppliedCanUndoEverything)
{
    feature.BeginSession();
    // Null means no step was applied at the start, so the limit for undo is the beginning of the
    // history.
    EXPECT_EQ(feature.mSessionStart, nullptr);
    pushStep();
    pushStep();
    feature.RollBackSession();
    EXPECT_TRUE(feature.atHistoryStart());
    EXPECT_EQ(state(), states[0]);

    // Undone before the session began: the new session starts from the beginning too.
    feature.BeginSession();
    EXPECT_EQ(feature.mSessionStart, nullptr);
}

TEST_F(FeatureHistoryTest, EndingASessionDiscardsTheUndoneSteps)
{
    pushStep();
    pushStep();
    feature.UndoStep();
    feature.EndSession();
    EXPECT_EQ(feature.mActions.size(), 1u);
    EXPECT_FALSE(feature.RedoStep());
    EXPECT_EQ(state(), states[1]);

    // Undo, then redo again: nothing is undone when the session ends.
    feature.BeginSession();
    // This is step 3, as the discarded step 2 keeps its entry in states. The history then holds
    // two actions while the surface matches states[3].
    pushStep();
    feature.UndoStep();
    feature.RedoStep();
    feature.EndSession();
    EXPECT_EQ(feature.mActions.size(), 2u);
    EXPECT_EQ(state(), states[3]);
}

TEST_F(FeatureHistoryTest, DiscardingTheHistoryLeavesNoMarkerOnADestroyedStep)
{
    pushStep();
    pushStep();
    feature.BeginSession();
    // The range stops before the last step, so only step 1 goes and the marker on step 2 must
    // survive.
    feature.EraseActions(feature.mActions.begin(), std::prev(feature.mActions.end()));
    EXPECT_NE(feature.mSessionStart, nullptr) << "the marked step is still there";
    // Now the marked step itself is destroyed, and the marker has to be cleared with it or it
    // would dangle.
    feature.EraseActions(feature.mActions.begin(), feature.mActions.end());
    EXPECT_EQ(feature.mSessionStart, nullptr);

    pushStep();
    feature.BeginSession();
    feature.DiscardHistory();
    EXPECT_THAT(feature.mActions, IsEmpty());
    EXPECT_EQ(feature.mSessionStart, nullptr);
    EXPECT_TRUE(feature.atHistoryEnd());
    EXPECT_EQ(state(), states[3]) << "discarding undoes nothing";
}

TEST_F(FeatureHistoryTest, StepsWithoutRecordsOrWithoutTheirSurfaceAreSkipped)
{
    // A step whose second transaction recorded nothing.
    auto action = std::make_unique<cxEditAction>();
    cx4::TopologyManip& edit = action->mManips.emplace_back(*surface);
    edit.setInterval(0, 7.0);
    edit.commitStep();
    // This second transaction is never edited or committed, so undo and redo meet one with nothing
    // to replay.
    action->mManips.emplace_back(*surface);
    feature.PushAction(std::move(action));
    feature.PushAction(nullptr);
    EXPECT_EQ(feature.mActions.size(), 1u);
    ASSERT_TRUE(feature.UndoStep());
    EXPECT_EQ(state(), states[0]);
    ASSERT_TRUE(feature.RedoStep());
    // Leaves the step undone, which gives the RedoStep below something to attempt once the surface
    // is gone.
    ASSERT_TRUE(feature.UndoStep());

    // A cancelled session replaces the surface; the old steps have nothing left to change.
    feature.mSurfaces.clear();
    feature.AddSurface(gridSurface());
    EXPECT_NO_THROW(feature.RedoStep());
    EXPECT_NO_THROW(feature.UndoStep());
    // Asks the feature for its surface because the fixture's pointer still refers to the old one,
    // which rules out state(). The new grid is built like the first, so its text equals states[0]
    // if the old step left no trace.
    EXPECT_EQ(modelText(*feature.FirstSurface()), states[0]);
}

} // namespace
} // namespace addintest
