/*
 * Drives a transaction over a small grid and checks what it records, announces and restores. An
 * edit passes through two parallel stores: records that undo and redo replay, and a change log
 * whose entries are announced to the surface's extensions. Commits mark steps in both stores, and
 * roll-back cuts both to a mark. Whole-surface dumps compare states, record printouts compare
 * edits, and a journal shared by the recording extensions shows which notices went out and in what
 * order. Later tests cover link rings, lifetimes and the composed notices.
 */
#include "surface/TopologyManip.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/GridMesh.h"
#include "fixtures/RecordingExtension.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "surface/ChangeNotices.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceDump.h"
#include "surface/SurfaceServices.h"
#include "surface/TopologyRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

using namespace cx4;
using cxtest::notificationJournal;
using cxtest::RecordingExtension;

namespace {

// Lets tests compare records by content. Clones of a record are different objects but print the
// same text.
std::string printed(const GeometryManip& manip)
{
    std::ostringstream os;
    manip.print(os);
    return os.str();
}

// A 2 x 2 grid built and committed by its own transaction; each test edits it anew.
class TopologyManipTest : public ::testing::Test {
protected:
    TopologyManipTest()
    {
        // This transaction dies at the end of the constructor while its edits stay, so each test
        // begins with a finished grid and no open transaction. The journal is shared between tests
        // and is cleared for the same reason.
        TopologyManip build(surface);
        grid = cxtest::buildGrid(build, 2, 2);
        notificationJournal().clear();
    }

    // Passing the count held by a mark as the start gives just the records made after that mark.
    std::vector<std::string> recordTexts(const TopologyManip& manip, int32_t from = 0) const
    {
        std::vector<std::string> texts;
        for (int32_t i = from; i < manip.manipCount(); ++i)
            texts.push_back(printed(manip.manipAt(i)));
        return texts;
    }

    CorvexSurface surface;
    cxtest::GridMesh grid;
};

} // namespace

TEST_F(TopologyManipTest, SettersThatChangeNothingRecordNothing)
{
    const int32_t link = grid.link(0, 0, 0);
    // A copy, so the lambdas below hand back the values that were present before any of them ran.
    const LinkData data = surface.links()[link];
    const int32_t edge = grid.rowEdge(0, 0);
    const int32_t vert = grid.vert(1, 1);
    const VertData orient = surface.verts()[vert];
    // Each call sets a field to what it already holds, or attaches a link to the edge whose ring
    // it is in. The list also pins defaults, such as an interval of 1 and a cleared end condition.
    const std::function<void(TopologyManip&)> noOps[] = {
        [&](TopologyManip& m) { m.setNextLink(link, data.Next); },
        [&](TopologyManip& m) { m.setPrevLink(link, data.Prev); },
        [&](TopologyManip& m) { m.setNeighborLink(link, data.Opp); },
        [&](TopologyManip& m) { m.setLinkVert(link, data.Vert); },
        [&](TopologyManip& m) { m.setLinkFace(link, data.Face); },
        [&](TopologyManip& m) { m.setLinkEdge(link, data.Edge); },
        [&](TopologyManip& m) { m.setLinkFlags(link, data.Flags); },
        [&](TopologyManip& m) { m.setValenceOffset(link, 0); },
        [&](TopologyManip& m) { m.setEdgeChild(edge, surface.edges()[edge].Link); },
        [&](TopologyManip& m) { m.setInterval(edge, 1.0); },
        [&](TopologyManip& m) { m.clearEndCondition(edge); },
        [&](TopologyManip& m) { m.clearPokePoint(vert); },
        [&](TopologyManip& m) { m.setVertOrient(vert, orient.OrientLink, orient.OrientDirection); },
        [&](TopologyManip& m) { m.setFaceOrigin(0, surface.faces()[0].OriginLink); },
        [&](TopologyManip& m) { m.setFaceHidden(0, false); },
        [&](TopologyManip& m) { m.attachLinkToEdge(data.Edge, link); },
    };
    for (const auto& noOp : noOps) {
        // A fresh transaction per call, so that one setter which does record cannot hide behind or
        // spoil another.
        TopologyManip manip(surface);
        const int32_t version = surface.version();
        const int32_t counter = surface.changeCounter();
        noOp(manip);
        EXPECT_EQ(manip.manipCount(), 0);
        EXPECT_EQ(manip.changeCount(), 0);
        EXPECT_EQ(surface.version(), version);
        EXPECT_EQ(surface.changeCounter(), counter);
        // Zero means that nothing has been recorded yet. No real version can be mistaken for it,
        // because version steps pass over 0.
        EXPECT_EQ(manip.startVersion(), 0);
        EXPECT_EQ(surface.openManip(), nullptr);
    }
}

TEST_F(TopologyManipTest, EachRecordStepsTheVersionAndTouches)
{
    TopologyManip manip(surface);
    const int32_t version = surface.version();
    const int32_t counter = surface.changeCounter();
    const int32_t elements = surface.elementCounter();
    manip.setValenceOffset(grid.link(0, 0, 0), 6); // only bits 0-1 are taken
    // 6 is 110 in binary, and its low two bits are 10, which is 2.
    EXPECT_EQ(surface.links()[grid.link(0, 0, 0)].Flags, 2u);
    manip.setFaceHidden(1, true);
    EXPECT_EQ(surface.faces()[1].Flags, kFaceHidden);
    EXPECT_EQ(manip.manipCount(), 2);
    EXPECT_EQ(surface.version(), version + 2);
    EXPECT_EQ(surface.changeCounter(), counter + 2);
    EXPECT_EQ(surface.elementCounter(), elements + 2) << "records of the mesh change its elements";
    // The start version is the one before the first record, not the one that record produced.
    EXPECT_EQ(manip.startVersion(), version);
    EXPECT_EQ(surface.openManip(), &manip);

    // A NaN never equals anything: setting one always records.
    manip.setInterval(0, std::nan(""));
    // The stored value is already NaN here, yet the comparison of old and new still finds them
    // different and makes a second record.
    manip.setInterval(0, std::nan(""));
    EXPECT_EQ(manip.manipCount(), 4);
}

TEST_F(TopologyManipTest, VersionStepsOverZeroAndBackAgain)
{
    surface.stepVersion(-surface.version()); // to -1, the version next to 0
    ASSERT_EQ(surface.version(), -1);
    TopologyManip manip(surface);
    const TopologyManip::Mark start = manip.mark();
    manip.setFaceHidden(0, true);
    // One step up from -1 would be 0, so it lands on 1. The roll-back must pass over 0 the other
    // way to arrive at -1 again.
    EXPECT_EQ(surface.version(), 1);
    EXPECT_EQ(manip.startVersion(), -1);
    manip.rollbackTo(start);
    EXPECT_EQ(surface.version(), -1);
}

TEST(TopologyManipIndices, CreateFaceReusesDeletedSlotsAsAsked)
{
    CorvexSurface surface;
    TopologyManip manip(surface);
    for (int32_t k = 0; k < 5; ++k)
        manip.createFace();
    // Deleting only marks the slot, so the list keeps its 5 entries and slot 2 becomes available
    // for reuse.
    manip.deleteFace(2);
    ASSERT_EQ(surface.faces().size(), 5u);

    struct Case {
        int32_t requested;
        int32_t chosen;
    };
    // With slot 2 deleted, -1 takes it. A live index moves up to the next free slot: 1 gives 2,
    // while 4 gives 5 because the search does not turn back. An index past the end is taken as
    // asked, so 7 leaves a gap behind it.
    const Case cases[] = {{-1, 2}, {1, 2}, {2, 2}, {4, 5}, {7, 7}};
    for (const Case& c : cases) {
        // Rolling back after each case deletes slot 2 again, so every request meets the same list.
        const TopologyManip::Mark mark = manip.mark();
        EXPECT_EQ(manip.createFace(c.requested), c.chosen) << c.requested;
        EXPECT_TRUE(surface.faces().isLive(static_cast<uint32_t>(c.chosen)));
        manip.rollbackTo(mark);
    }
    EXPECT_THROW(manip.createFace(-5), cxex);
    // The deletion is still the last record: the cases were rolled back, and the refused index
    // added nothing.
    EXPECT_EQ(printed(manip.manipAt(manip.manipCount() - 1)),
              "DeleteFace( Index=F2 OldData=FaceData( OriginLink=L-1 Flags=0 ) )");
}

TEST_F(TopologyManipTest, DeletionsFirstClearWhatHangsOnTheElement)
{
    TopologyManip manip(surface);
    const int32_t edge = grid.rowEdge(1, 0);
    manip.setEndCondition(edge, 0.5);
    const int32_t vert = grid.vert(2, 2);
    const std::string before = surfaceDump(surface);
    const TopologyManip::Mark mark = manip.mark();

    manip.deleteEdge(edge);
    // Clearing comes before deleting so that undo, which runs backwards, first revives the edge
    // and then gives it back its end condition of 0.5.
    EXPECT_EQ(recordTexts(manip, mark.manips),
              (std::vector<std::string>{
                  "SetEndCondition( Index=E" + std::to_string(edge) + " OldKnot=0.5 NewKnot=-1 )",
                  "DeleteEdge( Index=E" + std::to_string(edge) + " OldData=EdgeData( Link=L" +
                      std::to_string(grid.link(1, 0, 0)) + " KnotInterval=1 ) )"}));
    manip.rollbackTo(mark);
    EXPECT_EQ(surfaceDump(surface), before);
    EXPECT_EQ(surface.endCondition(edge), 0.5);

    // A poke point (and a star vertex) loses its link set before it goes.
    manip.setVertOrient(vert, -1, INVALID_DIRECTION);
    manip.setPokePoint(vert, {grid.link(1, 1, 2)});
    const TopologyManip::Mark beforeDelete = manip.mark();
    manip.deleteVert(vert);
    const std::vector<std::string> texts = recordTexts(manip, beforeDelete.manips);
    ASSERT_EQ(texts.size(), 2u);
    // Searching backwards from position 0 can only match at the start of the text, so this asks
    // whether the text begins with the prefix.
    EXPECT_EQ(texts[0].rfind("SetPokePoint( Index=V" + std::to_string(vert), 0), 0u);
    EXPECT_EQ(texts[1].rfind("DeleteVert(", 0), 0u);
}

TEST_F(TopologyManipTest, OrientingAPokePointDropsItsLinkSetFirst)
{
    TopologyManip manip(surface);
    const int32_t vert = grid.vert(1, 1);
    const VertData orient = surface.verts()[vert];
    manip.setPokePoint(vert, {orient.OrientLink});
    const TopologyManip::Mark mark = manip.mark();
    manip.setVertOrient(vert, orient.OrientLink, orient.OrientDirection);
    // The orientation asked for equals the one the vertex already has, so only the clearing of the
    // link set is recorded. Code that wants both must orient the vertex first and set the poke
    // point afterwards.
    EXPECT_EQ(manip.manipCount(), mark.manips + 1) << "the link set goes, the orientation stays";
    EXPECT_FALSE(surface.hasPokePoint(vert));
}

TEST_F(TopologyManipTest, StructuralEditsAreAnnouncedInTypeIdOrderBeforeTheyApply)
{
    // Registered 90003 first, added 90003 first: the order comes from the ids.
    surface.addExtension(RecordingExtension::kOtherTypeId);
    surface.addExtension(RecordingExtension::kTypeId);
    notificationJournal().clear();

    TopologyManip manip(surface);
    const int32_t vert = manip.createVert();
    ASSERT_EQ(manip.changeCount(), 1);
    EXPECT_EQ(manip.changeLog().recordType(0), kVertCreated);
    EXPECT_EQ(manip.changeLog().intAt(0, 0), vert);
    manip.setInterval(grid.rowEdge(0, 0), 2.0);
    EXPECT_EQ(manip.changeLog().recordType(1), kIntervalSet);
    EXPECT_EQ(manip.changeLog().doubleAt(1, 0), 2.0);
    manip.setNextLink(0, 5); // a field setter logs nothing
    EXPECT_EQ(manip.changeCount(), 2);
    manip.commitStep();

    // The number after change is the log entry being announced; the one after commit is the first
    // entry of the step. Each entry reaches both extensions before the next edit starts.
    EXPECT_EQ(notificationJournal(),
              (std::vector<std::string>{"90001 change 0", "90003 change 0", "90001 change 1",
                                        "90003 change 1", "90001 commit 0", "90003 commit 0"}));
}

TEST_F(TopologyManipTest, ExtensionsHearOfADeletionWhileTheElementStillExists)
{
    // Notes at the moment of each notice whether the element it names is live, which the journal
    // of the recording extensions does not tell.
    struct Probe : Extension {
        using Extension::Extension;
        int32_t typeId() const override { return 90777; }
        int64_t memoryUsage() const override { return 0; }
        int64_t objectSize() const override { return sizeof(*this); }
        bool isCache() const override { return true; }
        void onChange(TopologyManip&, ChangeCursor& cursor) override
        {
            liveWhenTold.push_back(asSurface(*mSurface).isValid(cursor.currentIndex()));
        }
        std::vector<bool> liveWhenTold;
    };
    // The surface owns the probe, so the reference holds as long as the extension is not removed
    // or replaced.
    auto& probe = dynamic_cast<Probe&>(*surface.setExtension(std::make_unique<Probe>(&surface)));
    TopologyManip manip(surface);
    manip.deleteFace(grid.face(1, 1));
    manip.createFace(grid.face(1, 1));
    // Both notices precede their edit. The deleted face is still live when announced, and the
    // created one, which asks for the same slot, is not yet live.
    EXPECT_EQ(probe.liveWhenTold, (std::vector<bool>{true, false}));
}

TEST_F(TopologyManipTest, RollbackToTheStartLeavesNothingBehind)
{
    surface.addExtension(RecordingExtension::kTypeId);
    const std::string before = surfaceDump(surface);
    const int32_t version = surface.version();
    TopologyManip manip(surface);
    const TopologyManip::Mark start = manip.mark();
    manip.deleteFace(0);
    manip.createLink();
    manip.setFaceFlags(1, 0x25);
    // Drops the change notices, so that only those sent by the roll-back are compared.
    notificationJournal().clear();

    manip.rollbackTo(start);
    EXPECT_EQ(surfaceDump(surface), before);
    EXPECT_EQ(surface.version(), version);
    EXPECT_EQ(manip.manipCount(), 0);
    EXPECT_EQ(manip.changeCount(), 0);
    EXPECT_EQ(manip.startVersion(), 0);
    EXPECT_EQ(surface.openManip(), nullptr);
    // Undo notices run from the newest entry to the oldest. There are two for three edits, because
    // setting face flags makes a record but no log entry.
    EXPECT_EQ(notificationJournal(), (std::vector<std::string>{"90001 undo 1", "90001 undo 0"}));
}

TEST_F(TopologyManipTest, RollbackToAMarkKeepsWhatCameBefore)
{
    TopologyManip manip(surface);
    manip.deleteLink(grid.link(0, 0, 0));
    manip.commitStep();
    const std::string committed = surfaceDump(surface);
    const TopologyManip::Mark mark = manip.mark();
    manip.deleteLink(grid.link(0, 0, 1));
    manip.commitStep();
    manip.setFaceHidden(2, true);

    manip.rollbackTo(mark);
    EXPECT_EQ(surfaceDump(surface), committed);
    EXPECT_EQ(manip.manipCount(), 1);
    // Each step mark holds the total count at its commit. The second commit lay past the mark and
    // disappears with its records.
    EXPECT_EQ(manip.stepManipCounts(), (std::vector<int32_t>{1})) << "the later step mark goes";
    EXPECT_EQ(manip.stepLogSizes(), (std::vector<int32_t>{1}));
    // The mark was taken right after a commit, so going back to it leaves nothing uncommitted.
    EXPECT_TRUE(manip.isCommitted());
}

// The update frees the room of its scratch refinement once rolled back; what the mark kept
// must still replay, and the transaction must go on recording.
TEST_F(TopologyManipTest, ReleasingTheRoomOfARollbackKeepsTheRecordsBeforeIt)
{
    const std::string before = surfaceDump(surface);
    TopologyManip manip(surface);
    manip.deleteLink(grid.link(0, 0, 0));
    manip.setEndCondition(grid.rowEdge(0, 0), 0.25);
    manip.commitStep();
    const std::string committed = surfaceDump(surface);
    const TopologyManip::Mark mark = manip.mark();
    const std::vector<std::string> records = recordTexts(manip);
    // Flattens each log entry to its type, its parent and its integers, so the whole log can be
    // compared before and after the room is released.
    const auto logged = [&manip] {
        std::vector<std::vector<int32_t>> log;
        for (int32_t i = 0; i < manip.changeCount(); ++i) {
            log.push_back({manip.changeLog().recordType(i), manip.changeLog().recordParent(i)});
            for (int32_t k = 0; k < manip.changeLog().intCount(i); ++k)
                log.back().push_back(manip.changeLog().intAt(i, k));
        }
        return log;
    };
    const auto log = logged();
    // The value alternates, because setting the same one twice would record nothing. This way each
    // of the 64 calls takes room that the roll-back then gives up.
    for (int32_t i = 0; i < 64; ++i)
        manip.setFaceHidden(1, i % 2 == 0);
    manip.deleteFace(grid.face(1, 1));

    manip.rollbackTo(mark);
    // Must follow the roll-back, which is what turns the room of the later records into unused
    // room.
    manip.releaseUnusedRoom();
    EXPECT_EQ(surfaceDump(surface), committed);
    EXPECT_EQ(recordTexts(manip), records);
    EXPECT_EQ(logged(), log);
    EXPECT_EQ(manip.stepManipCounts(), (std::vector<int32_t>{mark.manips}));

    // Adds to the trimmed stores and then replays everything, so old and new records have to work
    // together after the release.
    manip.setFaceHidden(1, true);
    manip.commitStep();
    const std::string after = surfaceDump(surface);
    manip.replay(false);
    EXPECT_EQ(surfaceDump(surface), before);
    manip.replay(true);
    EXPECT_EQ(surfaceDump(surface), after);
}

TEST_F(TopologyManipTest, UndoAndRedoRestoreTheExactStates)
{
    surface.addExtension(RecordingExtension::kTypeId);
    const std::string before = surfaceDump(surface);
    TopologyManip manip(surface);
    manip.deleteFace(grid.face(0, 1));
    manip.detachLinkFromEdge(grid.link(1, 1, 3));
    manip.setEndCondition(grid.rowEdge(0, 0), 0.25);
    manip.addManip(std::make_unique<SetStarSmoothnessManip>(0, 2));
    // Deleted last, so the first thing undo does to the surface is bring the extension back.
    manip.deleteExtension(RecordingExtension::kTypeId);
    manip.commitStep();
    const std::string after = surfaceDump(surface);
    const int32_t changes = manip.changeCount();
    notificationJournal().clear();

    const int32_t counter = surface.changeCounter();
    const int32_t elements = surface.elementCounter();
    manip.replay(false);
    EXPECT_EQ(surfaceDump(surface), before);
    EXPECT_TRUE(notificationJournal().empty())
        << "the extension is back only after the notices went out";
    manip.replay(true);
    EXPECT_EQ(surfaceDump(surface), after);
    // On redo the extension is installed from the start, so it hears these notices before its own
    // removal is replayed.
    EXPECT_EQ(notificationJournal(), (std::vector<std::string>{"90001 redo 0", "90001 redo 1"}));
    EXPECT_EQ(surface.changeCounter(), counter + 2) << "one touch per replay";
    EXPECT_EQ(surface.elementCounter(), elements + 2);
    // Replay sends notices from the existing log and adds no entries to it, so a transaction can
    // be replayed repeatedly without growing.
    EXPECT_EQ(manip.changeCount(), changes);
    EXPECT_EQ(surface.openManip(), nullptr);
}

TEST_F(TopologyManipTest, DeletedExtensionsComeBackWithTheirData)
{
    auto& notes = dynamic_cast<RecordingExtension&>(*surface.addExtension(RecordingExtension::kTypeId));
    notes.notes = {4, 5};
    // Serves as the witness: the removed extension cannot hear of its own removal, but this one
    // can.
    surface.addExtension(RecordingExtension::kOtherTypeId);
    notificationJournal().clear();
    TopologyManip manip(surface);
    const TopologyManip::Mark mark = manip.mark();
    manip.deleteExtension(RecordingExtension::kTypeId);
    EXPECT_EQ(surface.findExtension(RecordingExtension::kTypeId), nullptr);
    ASSERT_EQ(manip.changeCount(), 1);
    EXPECT_EQ(manip.changeLog().recordType(0), kExtensionRemoved);
    EXPECT_EQ(manip.changeLog().intAt(0, 0), RecordingExtension::kTypeId);
    EXPECT_EQ(notificationJournal(), (std::vector<std::string>{"90003 change 0"}))
        << "told after the extension left";

    manip.rollbackTo(mark);
    // The record keeps the removed object itself and puts the same one back, so pointers to it
    // become usable again after undo, and its notes need no copying.
    ASSERT_EQ(surface.findExtension(RecordingExtension::kTypeId), &notes);
    EXPECT_EQ(notes.notes, (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(notes.surface(), &surface);
}

TEST_F(TopologyManipTest, CommitStepsHandEachStepItsOwnRecords)
{
    surface.addExtension(RecordingExtension::kTypeId);
    TopologyManip manip(surface);
    manip.createVert();
    manip.createVert();
    manip.commitStep();
    manip.commitStep(); // nothing new: equal marks, a cursor already at the end
    manip.createEdge();
    manip.commitStep();
    // Both lists hold running totals, not sizes of steps. The empty second step repeats the 2.
    EXPECT_EQ(manip.stepLogSizes(), (std::vector<int32_t>{2, 2, 3}));
    EXPECT_EQ(manip.stepManipCounts(), (std::vector<int32_t>{2, 2, 3}));
    // The journal reads change 0, change 1, commit, commit, change 2, commit, so the commits stand
    // at positions 2, 3 and 5.
    const std::vector<std::string> commits{notificationJournal()[2], notificationJournal()[3],
                                           notificationJournal()[5]};
    EXPECT_EQ(commits, (std::vector<std::string>{"90001 commit 0", "90001 commit 2",
                                                 "90001 commit 2"}));
}

TEST_F(TopologyManipTest, RingsOfLinksAlongEdges)
{
    TopologyManip manip(surface);
    const int32_t edge = manip.createEdge();
    const int32_t a = manip.createLink();
    const int32_t b = manip.createLink();
    manip.attachLinkToEdge(edge, a);
    EXPECT_EQ(surface.edges()[edge].Link, a);
    // The links along an edge form a ring through Opp, and the edge names one member. A ring of
    // one closes on itself, so walking code needs no special case for it.
    EXPECT_EQ(surface.links()[a].Opp, a) << "alone on its edge: its own Opp";
    EXPECT_EQ(surface.links()[a].Edge, edge);
    const int32_t records = manip.manipCount();
    manip.attachLinkToEdge(edge, a);
    EXPECT_EQ(manip.manipCount(), records) << "already in the ring";

    manip.attachLinkToEdge(edge, b);
    // With two members each link names the other. The edge keeps naming the link that was there
    // first.
    EXPECT_EQ(surface.links()[a].Opp, b);
    EXPECT_EQ(surface.links()[b].Opp, a);
    EXPECT_EQ(surface.edges()[edge].Link, a);

    // Moving a link to another edge takes it out of its ring first.
    const int32_t other = grid.rowEdge(0, 0);
    const int32_t first = surface.edges()[other].Link;
    manip.attachLinkToEdge(other, a);
    // Link a was the one its old edge named, so that role passes to b, and b closes on itself as
    // the only member left.
    EXPECT_EQ(surface.edges()[edge].Link, b);
    EXPECT_EQ(surface.links()[b].Opp, b);
    EXPECT_EQ(surface.links()[first].Opp, a);
    EXPECT_EQ(surface.links()[a].Opp, first);
    EXPECT_EQ(surface.edges()[other].Link, first);

    manip.detachLinkFromEdge(b);
    // Taking out the last member leaves the edge without a link.
    EXPECT_EQ(surface.edges()[edge].Link, -1);
    EXPECT_EQ(surface.links()[b].Opp, b) << "the detached link keeps its Opp";
    // The detached link still names the edge, so this field alone does not prove membership;
    // whether a link belongs has to be found by walking the ring from the edge.
    EXPECT_EQ(surface.links()[b].Edge, edge);
}

TEST_F(TopologyManipTest, AttachingToAnEdgeThatNamesAMissingLinkIsRefused)
{
    TopologyManip manip(surface);
    const int32_t edge = manip.createEdge();
    const int32_t link = manip.createLink();
    // The setter takes an index past the end without complaint. The attach is where it matters,
    // because the ring has to be walked from the link the edge names.
    manip.setEdgeChild(edge, static_cast<int32_t>(surface.links().size()) + 5);
    EXPECT_THROW(manip.attachLinkToEdge(edge, link), cxex);
}

TEST_F(TopologyManipTest, BadIndicesAreRejectedBeforeAnythingChanges)
{
    TopologyManip manip(surface);
    const std::string before = surfaceDump(surface);
    EXPECT_THROW(manip.setNextLink(9999, 0), cxex);
    EXPECT_THROW(manip.setLinkFlags(-1, 0), cxex);
    EXPECT_THROW(manip.setInterval(-3, 1.0), cxex);
    EXPECT_THROW(manip.deleteFace(9999), cxex);
    manip.deleteFace(0);
    EXPECT_THROW(manip.deleteFace(0), cxex) << "undoing a second deletion would revive it";
    EXPECT_THROW(manip.createExtension(424247), cxex);
    EXPECT_THROW(manip.addManip(nullptr), cxex);
    // The pair of zeros is the mark of an empty transaction. It undoes the one deletion that
    // succeeded, and an equal dump then shows that the refused calls left no trace.
    manip.rollbackTo({0, 0});
    EXPECT_EQ(surfaceDump(surface), before);
}

TEST_F(TopologyManipTest, ACopyReplaysClonesOfTheRecords)
{
    TopologyManip manip(surface);
    manip.deleteFace(3);
    manip.setPokePoint(grid.vert(0, 0), {1, 2});
    manip.commitStep();
    const std::string after = surfaceDump(surface);
    const TopologyManip copy(manip);
    EXPECT_EQ(copy.manipCount(), 2);
    // Equal text with different addresses: the copy owns records of its own, so it does not depend
    // on those of the original.
    EXPECT_EQ(printed(copy.manipAt(1)), printed(manip.manipAt(1)));
    EXPECT_NE(&copy.manipAt(1), &manip.manipAt(1));
    EXPECT_EQ(copy.openScopeCount(), 0);
    TopologyManip& replayed = const_cast<TopologyManip&>(copy);
    replayed.replay(false);
    EXPECT_FALSE(surface.hasPokePoint(grid.vert(0, 0)));
    replayed.replay(true);
    EXPECT_EQ(surfaceDump(surface), after);
}

TEST_F(TopologyManipTest, DestroyingAnUncommittedTransactionKeepsItsChanges)
{
    {
        TopologyManip manip(surface);
        manip.deleteFace(0);
        ASSERT_EQ(surface.openManip(), &manip);
    }
    // Leaving the block did not undo the deletion. Code that wants to abandon its edits must roll
    // back before the transaction is destroyed.
    EXPECT_FALSE(surface.faces().isLive(0));
    EXPECT_EQ(surface.openManip(), nullptr);
}

TEST_F(TopologyManipTest, RollingBackBelowAnOpenScopeIsReportedAndLeavesNoDanglingScope)
{
    cxtest::DebugCapture capture;
    TopologyManip manip(surface);
    const TopologyManip::Mark mark = manip.mark();
    // The usual order for a compound change: begin the head entry, write its values, announce it,
    // then open the scope for its children.
    manip.beginChange(kEdgeSplit);
    manip.logInt(0);
    manip.notifyChange();
    ChangeScope scope(manip);
    manip.createVert();

    manip.rollbackTo(mark);
    EXPECT_EQ(capture.count(), 1u);
    // The roll-back removes the head entry the scope stands on, so the scope is closed from
    // outside, ahead of its own destructor.
    EXPECT_FALSE(scope.isActive());
    EXPECT_EQ(manip.openScopeCount(), 0);
    EXPECT_EQ(manip.changeLog().currentScope(), -1);
    manip.createVert();
    // A parent of -1 means top level. Had the old scope survived, this entry would name a parent
    // that no longer exists.
    EXPECT_EQ(manip.changeLog().recordParent(0), -1);
}

TEST(TopologyManipOwnership, ASurfaceDestroyedFirstCutsItsTransactionsLoose)
{
    // Held by pointer so that it can be destroyed while the transactions, the scope and the copy
    // declared after it are still alive.
    auto surface = std::make_unique<CorvexSurface>();
    TopologyManip committed(*surface);
    cxtest::buildGrid(committed, 1, 1);
    TopologyManip open(*surface);
    open.beginChange(kVertsWelded);
    open.notifyChange();
    ChangeScope scope(open);
    open.deleteFace(0);
    const TopologyManip copy(committed);

    surface.reset();
    EXPECT_EQ(committed.geometry(), nullptr);
    EXPECT_EQ(open.geometry(), nullptr);
    // The copy has to be known to the surface in its own right; cutting loose only the original
    // would leave this pointer dangling.
    EXPECT_EQ(copy.geometry(), nullptr);
    EXPECT_FALSE(scope.isActive()) << "its scopes were closed without telling anyone";
    // Without a surface these calls throw. This covers replaying and rolling back as well as
    // making new edits and committing.
    EXPECT_THROW(committed.replay(false), cxex);
    EXPECT_THROW(committed.rollbackTo({0, 0}), cxex);
    EXPECT_THROW(open.createVert(), cxex);
    EXPECT_THROW(open.commitStep(), cxex);
    // Destroying them afterwards touches no freed memory (the sanitizers watch).
}

TEST(TopologyManipOwnership, TransactionsDestroyedFirstLeaveTheSurfaceAlone)
{
    CorvexSurface surface;
    {
        TopologyManip first(surface);
        cxtest::buildGrid(first, 1, 1);
        // Declared second and so destroyed first, which has both the copy and the original take
        // leave of a living surface.
        const TopologyManip second(first);
    }
    surface.clear(); // nothing refers to the transactions any more
    EXPECT_TRUE(surface.isEmpty());
}

TEST_F(TopologyManipTest, EdgeNoticeNamesTheEdgeAndTheFacesAlongIt)
{
    TopologyManip manip(surface);
    const int32_t edge = grid.columnEdge(1, 0); // between faces (0, 0) and (1, 0)
    logEdgeChange(surface, manip, edge);
    // An inner edge gives three entries: itself and the face on each side.
    ASSERT_EQ(manip.changeCount(), 3);
    EXPECT_EQ(manip.changeLog().recordType(0), kEdgeChanged);
    EXPECT_EQ(manip.changeLog().intAt(0, 0), edge);
    EXPECT_EQ(manip.changeLog().recordType(1), kFaceChanged);
    EXPECT_EQ(manip.changeLog().recordType(2), kFaceChanged);
    // Compared as a set, so the test does not depend on which face is named first.
    const std::set<int32_t> faces{manip.changeLog().intAt(1, 0), manip.changeLog().intAt(2, 0)};
    EXPECT_EQ(faces, (std::set<int32_t>{grid.face(0, 0), grid.face(1, 0)}));
    EXPECT_EQ(manip.manipCount(), 0) << "notices make no edit record";

    logFaceChange(manip, 3);
    EXPECT_EQ(manip.changeLog().recordType(3), kFaceChanged);
    EXPECT_THROW(logEdgeChange(surface, manip, 999), cxex);
}

namespace {

// Collects the first integer of the edge and face entries from a given entry onwards. Sets hide
// duplicates, so callers that care about repeats check the entry count as well.
std::pair<std::set<int32_t>, std::set<int32_t>> noticedEdgesAndFaces(const TopologyManip& manip,
                                                                      int32_t from)
{
    std::set<int32_t> edges;
    std::set<int32_t> faces;
    for (int32_t r = from; r < manip.changeCount(); ++r) {
        if (manip.changeLog().recordType(r) == kEdgeChanged)
            edges.insert(manip.changeLog().intAt(r, 0));
        else if (manip.changeLog().recordType(r) == kFaceChanged)
            faces.insert(manip.changeLog().intAt(r, 0));
    }
    return {edges, faces};
}

} // namespace

TEST_F(TopologyManipTest, VertexNoticeNamesEveryEdgeAndFaceRoundTheVertex)
{
    TopologyManip manip(surface);
    logVertChange(surface, manip, grid.vert(1, 1));
    EXPECT_EQ(manip.changeLog().recordType(0), kVertChanged);
    EXPECT_EQ(manip.changeLog().intCount(0), 1) << "no grip extension: no grips";
    // One entry for the vertex, four for its edges and four for its faces. The exact count also
    // rules out an edge or face named twice.
    EXPECT_EQ(manip.changeCount(), 9);
    const auto [edges, faces] = noticedEdgesAndFaces(manip, 1);
    EXPECT_EQ(edges, (std::set<int32_t>{grid.rowEdge(0, 1), grid.rowEdge(1, 1),
                                        grid.columnEdge(1, 0), grid.columnEdge(1, 1)}));
    EXPECT_EQ(faces, (std::set<int32_t>{0, 1, 2, 3}));

    // On the boundary the fan is open; it is walked from both sides of the orient link.
    const int32_t from = manip.changeCount();
    logVertChange(surface, manip, grid.vert(1, 0));
    // Starts one entry later to pass over the vertex's own entry.
    const auto [boundaryEdges, boundaryFaces] = noticedEdgesAndFaces(manip, from + 1);
    EXPECT_EQ(boundaryEdges, (std::set<int32_t>{grid.rowEdge(1, 0), grid.columnEdge(1, 0)}));
    EXPECT_EQ(boundaryFaces, (std::set<int32_t>{grid.face(0, 0), grid.face(1, 0)}));
}

TEST_F(TopologyManipTest, VertexNoticeOfPokePointsAndStars)
{
    TopologyManip manip(surface);
    const int32_t vert = grid.vert(1, 1);
    const int32_t a = grid.link(1, 1, 0);
    const int32_t b = grid.link(0, 0, 2);
    // Has to come before the poke point is set, because orienting a vertex drops its link set.
    manip.setVertOrient(vert, -1, INVALID_DIRECTION);
    manip.setPokePoint(vert, {a, b});
    const int32_t from = manip.changeCount();
    logVertChange(surface, manip, vert);
    std::vector<int32_t> types;
    for (int32_t r = from; r < manip.changeCount(); ++r)
        types.push_back(manip.changeLog().recordType(r));
    // Two links give two faces, but of the four edges they and their Prev links lie on, just two
    // pass the lowest-link rule, which makes five entries in all.
    EXPECT_EQ(types, (std::vector<int32_t>{kVertChanged, kFaceChanged, kFaceChanged, kEdgeChanged,
                                           kEdgeChanged}));
    // An edge is named by the lowest link of its ring: of a and b, of their Prev links, only
    // b and Prev(b) are the lowest of theirs.
    const auto [edges, faces] = noticedEdgesAndFaces(manip, from + 1);
    EXPECT_EQ(edges, (std::set<int32_t>{grid.rowEdge(0, 1), grid.columnEdge(1, 0)}));
    EXPECT_EQ(faces, (std::set<int32_t>{grid.face(1, 1), grid.face(0, 0)}));

    // A star vertex is walked by mesh navigation; without it the notice cannot be made.
    manip.setVertOrient(vert, a, INVALID_DIRECTION);
    // The hook is shared by the whole program. The previous function is kept and put back at the
    // end, so that other tests find it unchanged.
    const VertStarLinksFn previous = installVertStarLinks(nullptr);
    EXPECT_THROW(logVertChange(surface, manip, vert), cxex);
    installVertStarLinks([](const CorvexSurface&, int32_t, std::vector<int32_t>& links) {
        links = {2, 12};
    });
    const int32_t starFrom = manip.changeCount();
    logVertChange(surface, manip, vert);
    EXPECT_EQ(manip.changeCount() - starFrom, 5) << "the same records as for the poke point";
    installVertStarLinks(previous);
}
