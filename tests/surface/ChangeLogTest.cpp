/*
 * Checks how change records are stored as a tree, how scopes open and close levels of it, and how
 * cursors read it. Records are mostly logged through the fixture, which writes them without
 * announcing them. A ChangeScope takes the last record as parent for the records that follow,
 * until it ends and the level above becomes current again. Cursors then walk the same log by
 * record index, read a record's ints and doubles, or look up its ancestors. Notifications to
 * extensions are observed through a journal shared between tests.
 */
#include "surface/ChangeLog.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/RecordingExtension.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace cx4;
using cxtest::notificationJournal;
using cxtest::RecordingExtension;

namespace {

class ChangeLogTest : public ::testing::Test {
protected:
    // The journal outlives a single test, so it is emptied here; otherwise entries from an earlier
    // test would take part in the comparison.
    ChangeLogTest() { notificationJournal().clear(); }

    // Logs a record of the type with the given ints, without announcing it.
    int32_t log(int32_t type, std::initializer_list<int32_t> ints = {})
    {
        // beginChange has to come first, because logInt appends to the record begun last. The
        // index returned is that of this new record.
        manip.beginChange(type);
        for (const int32_t value : ints)
            manip.logInt(value);
        return manip.changeLog().lastRecord();
    }
    const ChangeLog& changes() const { return manip.changeLog(); }
    int32_t nextOf(int32_t record) const { return changes().record(record).mNext; }

    CorvexSurface surface;
    // Declared after the surface because it is constructed from it, and so it is also destroyed
    // first.
    TopologyManip manip{surface};
};

} // namespace

TEST_F(ChangeLogTest, AnEmptyLogHasItsCursorAtTheEnd)
{
    EXPECT_EQ(changes().lastRecord(), -1);
    // The end position equals the record count, which is 0 here. Stepping on does not move past
    // it, and the readers answer -1 instead of reading a record that does not exist.
    ChangeCursor cursor = manip.cursorAtEnd();
    EXPECT_EQ(cursor.record(), 0);
    EXPECT_TRUE(cursor.atEnd());
    cursor.next();
    EXPECT_EQ(cursor.record(), 0);
    EXPECT_EQ(cursor.type(), -1);
    EXPECT_EQ(cursor.currentInt(), -1);
}

// The records get the indices 0 to 5 in logging order. Record 2 heads the scope with 3 and 4 as
// its children, and record 5 follows after it has closed, so the top level reads 0, 1, 2, 5.
TEST_F(ChangeLogTest, RecordsFormATreeThroughScopes)
{
    const int32_t a = log(kEdgeCreated, {1});
    const int32_t b = log(kFaceCreated, {2});
    const int32_t head = log(kEdgeSplit, {3});
    int32_t first = -1;
    int32_t second = -1;
    {
        ChangeScope scope(manip);
        EXPECT_EQ(changes().currentScope(), head);
        first = log(kVertCreated, {4});
        EXPECT_EQ(nextOf(head), -1) << "no sibling link to the first child";
        second = log(kLinkCreated, {5});
    }
    const int32_t after = log(kFaceChanged, {6});

    EXPECT_EQ(changes().recordParent(a), -1);
    EXPECT_EQ(nextOf(a), b);
    EXPECT_EQ(nextOf(b), head);
    EXPECT_EQ(changes().recordParent(first), head);
    EXPECT_EQ(changes().recordParent(second), head);
    EXPECT_EQ(nextOf(first), second);
    EXPECT_EQ(nextOf(second), -1);
    // The link is set only when record 5 is logged; until then the head had no successor, although
    // records 3 and 4 were already behind it.
    EXPECT_EQ(nextOf(head), after) << "siblings chain past the head's subtree";
    EXPECT_EQ(changes().recordParent(after), -1);
    EXPECT_EQ(changes().intCount(head), 1);
    EXPECT_EQ(changes().intAt(second, 0), 5);
}

TEST_F(ChangeLogTest, TruncateCutsPayloadsAndSiblingLinks)
{
    log(kEdgeCreated, {1});
    const int32_t head = log(kEdgeSplit, {2, 3});
    manip.logDouble(0.5);
    // Opens the level directly on the log, so no ChangeScope object is left to end it after the
    // cuts below.
    manip.changeLog().openScopeAtLast();
    const int32_t child = log(kVertCreated, {4});
    log(kLinkCreated, {5, 6});
    manip.logDouble(1.5);

    // Keeps records 0 to 2 and drops record 3 with its two ints and the 1.5. Record 2 pointed to
    // it as its sibling, so that link has to go back to -1.
    manip.changeLog().truncate(child + 1);
    EXPECT_EQ(changes().recordCount(), child + 1);
    EXPECT_EQ(changes().currentScope(), head) << "a scope below the cut stays";
    EXPECT_EQ(changes().intCount(child), 1);
    EXPECT_EQ(changes().doubleCount(head), 1);
    EXPECT_EQ(changes().doubleCount(child), 0);
    EXPECT_EQ(nextOf(child), -1);
    EXPECT_EQ(nextOf(head), -1);

    // Cutting off the current scope's head moves the scope to an ancestor that is kept.
    manip.changeLog().truncate(head);
    EXPECT_EQ(changes().currentScope(), -1);

    ChangeLogExtensionEntry entry;
    manip.changeLog().addExtensionEntry(&entry);
    // Cutting everything also empties the table of extension entries, which is kept apart from the
    // records.
    manip.changeLog().truncate(0);
    EXPECT_EQ(changes().recordCount(), 0);
    EXPECT_EQ(changes().extensionEntryCount(), 0);
}

TEST_F(ChangeLogTest, AScopeOnTheCurrentScopeOrSkippedIsInactive)
{
    // A scope needs a last record to attach to. There is none yet, so this one stays inactive and
    // does not become active later.
    ChangeScope onEmpty(manip);
    EXPECT_FALSE(onEmpty.isActive());
    log(kEdgeSplit);
    ChangeScope outer(manip);
    ChangeScope again(manip);
    ChangeScope skipped(manip, true);
    EXPECT_TRUE(outer.isActive());
    EXPECT_FALSE(again.isActive());
    EXPECT_FALSE(skipped.isActive());
    // Ending an inactive scope has no effect: the outer one stays open on record 0 and remains the
    // only one counted.
    again.end(false);
    EXPECT_EQ(changes().currentScope(), 0);
    EXPECT_EQ(manip.openScopeCount(), 1);
}

TEST_F(ChangeLogTest, EndingAScopeTellsTheExtensionsAfterTheScopeMovedUp)
{
    surface.addExtension(RecordingExtension::kOtherTypeId);
    surface.addExtension(RecordingExtension::kTypeId);
    const int32_t outerHead = log(kVertsWelded);
    ChangeScope outer(manip);
    const int32_t innerHead = log(kEdgesMerged);
    {
        ChangeScope inner(manip);
        log(kFacesMerged);
    }
    outer.end(false);
    outer.end(false); // a second end does nothing
    // Each notice names the scope that ended and the one current afterwards. The inner scope
    // reports the outer head as its surroundings, and the outer one reports -1 because nothing is
    // open any more.
    const std::vector<std::string> expected{
        "90001 scope " + std::to_string(innerHead) + " in " + std::to_string(outerHead),
        "90003 scope " + std::to_string(innerHead) + " in " + std::to_string(outerHead),
        "90001 scope " + std::to_string(outerHead) + " in -1",
        "90003 scope " + std::to_string(outerHead) + " in -1",
    };
    EXPECT_EQ(notificationJournal(), expected);
    EXPECT_EQ(manip.openScopeCount(), 0);
}

TEST_F(ChangeLogTest, EndingAnOuterScopeFirstIsReportedAndEndsTheInnerOneToo)
{
    cxtest::DebugCapture capture;
    log(kVertsWelded);
    // Held by pointer so that it can be destroyed before the inner scope, the reverse of what the
    // order of declaration would do.
    auto outer = std::make_unique<ChangeScope>(manip);
    log(kEdgesMerged);
    ChangeScope inner(manip);
    log(kFacesMerged);

    // Ending the outer scope cannot leave the inner one open below it, so both are closed, and the
    // wrong order is reported once.
    outer->end(true);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_NE(capture.texts()[0].find("Change scope ended out of order"), std::string::npos);
    EXPECT_FALSE(inner.isActive());
    EXPECT_EQ(changes().currentScope(), -1);
    EXPECT_EQ(manip.openScopeCount(), 0) << "the list keeps no scope that is about to go";
    outer.reset();
    manip.commitStep(); // would end a destroyed scope if the list still held it

    const int32_t next = log(kFaceChanged);
    EXPECT_EQ(changes().recordParent(next), -1);
}

TEST_F(ChangeLogTest, PayloadReadersStopAtTheEndOfTheSlice)
{
    log(kVertsWelded, {7, 8});
    manip.logDouble(0.25);
    // Ints and doubles have separate read positions: using up the ints leaves the cursor at the
    // first double. Past the end, ints read as -1 and doubles as -DBL_MAX, and further steps stay
    // there.
    ChangeCursor cursor(&manip, 0, -1, false);
    EXPECT_EQ(cursor.currentInt(), 7);
    cursor.nextInt();
    EXPECT_EQ(cursor.currentInt(), 8);
    cursor.nextInt();
    EXPECT_FALSE(cursor.hasMoreInts());
    EXPECT_EQ(cursor.currentInt(), -1);
    cursor.nextInt();
    EXPECT_EQ(cursor.currentInt(), -1);
    EXPECT_EQ(cursor.currentDouble(), 0.25);
    cursor.nextDouble();
    EXPECT_EQ(cursor.currentDouble(), -DBL_MAX);
}

TEST_F(ChangeLogTest, CursorsWalkBothWaysWithAndWithoutABound)
{
    for (int32_t k = 0; k < 5; ++k)
        log(kFaceChanged, {k});

    ChangeCursor back(&manip, 0, -1, true);
    back.next();
    EXPECT_EQ(back.record(), -1);
    EXPECT_TRUE(back.atEnd());

    // Going backwards, the bound itself already counts as the end, so a loop that runs until atEnd
    // handles records 4 and 3 but not 2. Going forwards the bound is still covered, and the end is
    // the record after it.
    ChangeCursor bounded(&manip, 4, 2, true); // stops on record 2
    bounded.next();
    EXPECT_EQ(bounded.record(), 3);
    EXPECT_FALSE(bounded.atEnd());
    bounded.next();
    EXPECT_EQ(bounded.record(), 2);
    EXPECT_TRUE(bounded.atEnd());
    bounded.next();
    EXPECT_EQ(bounded.record(), 2);

    ChangeCursor forward(&manip, 1, 2, false); // covers records 1 and 2
    forward.next();
    EXPECT_FALSE(forward.atEnd());
    forward.next();
    EXPECT_TRUE(forward.atEnd());
    EXPECT_EQ(forward.record(), 3);

    ChangeCursor beforeFirst(&manip, -1, -1, false);
    beforeFirst.next();
    EXPECT_EQ(beforeFirst.record(), 5) << "a forward cursor at -1 jumps to the end";
}

TEST_F(ChangeLogTest, AncestorsOfThePastTheEndPositionAreTheOpenScopes)
{
    const int32_t weld = log(kVertsWelded);
    ChangeScope outer(manip);
    const int32_t merge = log(kEdgesMerged);
    ChangeScope inner(manip);
    const int32_t leaf = log(kFaceDeleted, {3});

    ChangeCursor atLeaf(&manip, leaf, -1, false);
    EXPECT_TRUE(atLeaf.isInside(kVertsWelded));
    EXPECT_TRUE(atLeaf.hasAncestor(merge));
    EXPECT_FALSE(atLeaf.hasAncestor(leaf)) << "strict ancestors only";
    EXPECT_EQ(atLeaf.parentRecord(), merge);

    // The end position has no record of its own, so it takes the current scope as its parent, the
    // one the next record would get. Ending the inner scope therefore changes the answer for a new
    // end cursor.
    ChangeCursor end = manip.cursorAtEnd();
    EXPECT_TRUE(end.isInside(kEdgesMerged));
    EXPECT_TRUE(end.hasAncestor(weld));
    EXPECT_EQ(end.parentRecord(), merge);
    inner.end(true);
    EXPECT_FALSE(manip.cursorAtEnd().isInside(kEdgesMerged));
    EXPECT_TRUE(manip.cursorAtEnd().isInside(kVertsWelded));

    // An index beyond the end position is not treated like it and has no ancestors, although the
    // outer scope is still open.
    ChangeCursor beyond(&manip, 99, -1, false);
    EXPECT_FALSE(beyond.isInside(kVertsWelded));
    EXPECT_EQ(beyond.parentRecord(), -1);
}

// An interval record stands for its edge's notice only at top level and while no record of
// the log names the edge as created or changed, before it or after it; a cut that drops that
// record makes the interval unannounced again.
TEST_F(ChangeLogTest, AnIntervalIsUnannouncedUntilARecordNamesItsEdge)
{
    // Makes a new cursor for every question, so the answer reflects the log as it stands after
    // later records and cuts.
    const auto unannounced = [&](int32_t record) { return ChangeCursor(&manip, record, -1, false).isUnannouncedInterval(); };
    log(kEdgeChanged, {4});
    log(kFaceChanged, {7});
    const int32_t announced = log(kIntervalSet, {4});
    const int32_t created = log(kEdgeCreated, {5});
    const int32_t ofCreated = log(kIntervalSet, {5});
    const int32_t bare = log(kIntervalSet, {6});
    const int32_t split = log(kEdgeSplit, {8});
    int32_t inScope = -1;
    {
        ChangeScope scope(manip);
        inScope = log(kIntervalSet, {8});
    }
    EXPECT_FALSE(unannounced(announced));
    EXPECT_FALSE(unannounced(ofCreated));
    EXPECT_TRUE(unannounced(bare));
    EXPECT_FALSE(unannounced(inScope)) << "a compound edit speaks for its parts";
    EXPECT_FALSE(unannounced(split)) << "not an interval record";

    const int32_t late = log(kEdgeChanged, {6});
    EXPECT_FALSE(unannounced(bare)) << "announced after the interval, as a replay sees it";
    // The record that announced edge 6 was the last one, so cutting there removes it alone and
    // leaves the interval in place.
    manip.changeLog().truncate(late);
    EXPECT_TRUE(unannounced(bare));
    // Records 0 to 2 remain. The interval of edge 4 is still announced by record 0, while edge 5
    // no longer has a record naming it.
    manip.changeLog().truncate(created);
    EXPECT_FALSE(unannounced(announced));
    const int32_t again = log(kIntervalSet, {5});
    EXPECT_TRUE(unannounced(again)) << "the cut took edge 5's creation";
}

TEST_F(ChangeLogTest, TypedReadersFollowTheRecordType)
{
    struct Case {
        int32_t type;
        TopoI index;
    };
    const Case cases[] = {
        {kEdgeCreated, {7, 0}},  {kEdgeDeleted, {7, 0}}, {kEdgeChanged, {7, 0}},
        {kFaceCreated, {7, 1}},  {kFaceChanged, {7, 1}}, {kLinkDeleted, {7, 2}},
        {kVertChanged, {7, 3}},  {kGripCombination, {7, 4}}, {kGripMoved, {7, 4}},
        {kIntervalSet, {-1, -1}}, {kExtensionRemoved, {-1, -1}},
    };
    for (const Case& c : cases) {
        const int32_t record = log(c.type, {7, 9});
        ChangeCursor cursor(&manip, record, -1, false);
        // Moves the int position on to 9. The typed readers must still answer 7, as they take the
        // element from the first int.
        cursor.nextInt();
        EXPECT_EQ(cursor.currentIndex().type, c.index.type) << c.type;
        const bool edge = c.index.type == 0;
        const bool face = c.index.type == 1;
        const bool vert = c.index.type == 3;
        EXPECT_EQ(cursor.currentEdge(), edge ? 7 : -1) << "the first int, whatever the position";
        EXPECT_EQ(cursor.currentFace(), face ? 7 : -1);
        EXPECT_EQ(cursor.currentVert(), vert ? 7 : -1);
        // Whether a record creates or deletes something follows from its type number alone: 1 to 5
        // are creations and 9 to 13 deletions.
        EXPECT_EQ(cursor.isCreation(), c.type >= 1 && c.type <= 5);
        EXPECT_EQ(cursor.isDeletion(), c.type >= 9 && c.type <= 13);
    }
}

TEST_F(ChangeLogTest, CurrentExtensionNamesAnEntryOfTheTable)
{
    int data = 0;
    ChangeLogExtensionEntry entry{nullptr, &data};
    const int32_t index = manip.changeLog().addExtensionEntry(&entry);
    log(kExtensionEntry, {index});
    log(kExtensionEntry, {index + 1});
    // Starts as a non-null pointer, which is never followed, so that the null found afterwards
    // must have been written by the call.
    Extension* extension = reinterpret_cast<Extension*>(&data);
    void* block = nullptr;
    ChangeCursor cursor(&manip, 0, -1, false);
    cursor.currentExtension(extension, block);
    EXPECT_EQ(extension, nullptr);
    EXPECT_EQ(block, &data);
    cursor.next();
    // The second record names an index one past the table's only entry. The block still holds the
    // address from the first call, so a null here shows that it was overwritten.
    cursor.currentExtension(extension, block);
    EXPECT_EQ(block, nullptr) << "no entry: both null";
}
