/*
 * Checks that a ChangeCursor folds change records into the right summaries and index maps. A test
 * logs records with log and compound, puts a cursor on one of them with at, calls a reader, then
 * checks the values it gives and often the record the cursor ends on. That end position is what
 * lets reads be chained on one cursor. The records go into the log of the fixture's one
 * TopologyManip, so the index log returns is a position a cursor can start from.
 */
#include "surface/ChangeSummaries.h"

#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace cx4;

namespace {

using Pair = std::pair<int32_t, int32_t>;

template <typename Vector>
auto items(const Vector& v)
{
    std::vector<std::decay_t<decltype(v[0])>> out;
    for (size_t i = 0; i < v.size(); ++i)
        out.push_back(v[i]);
    return out;
}

// Logs change records by hand, with heads opening their scopes as compound edits do.
class ChangeSummariesTest : public ::testing::Test {
protected:
    int32_t log(int32_t type, std::initializer_list<int32_t> ints = {},
                std::initializer_list<double> doubles = {})
    {
        // Values go to the record begun last, so the ints and doubles must be logged before the
        // next beginChange. The result is that record's index.
        manip.beginChange(type);
        for (const int32_t value : ints)
            manip.logInt(value);
        for (const double value : doubles)
            manip.logDouble(value);
        return manip.changeLog().lastRecord();
    }
    // A head record whose children are logged by body inside its scope.
    int32_t compound(int32_t type, std::initializer_list<int32_t> ints,
                     const std::function<void()>& body, std::initializer_list<double> doubles = {})
    {
        const int32_t head = log(type, ints, doubles);
        // Opened after the head, so whatever body logs becomes a child of it. It closes on return,
        // which makes the next record logged by the caller a sibling of the head.
        ChangeScope scope(manip);
        body();
        return head;
    }
    ChangeCursor at(int32_t record) { return ChangeCursor(&manip, record, -1, false); }

    // Declared before manip, which is built from it and must be destroyed first.
    CorvexSurface surface;
    TopologyManip manip{surface};
};

} // namespace

TEST_F(ChangeSummariesTest, EdgeRunWithOneSplitEndsOnThatSplitsVertex)
{
    // One edge split only: its vertex 21 goes to lastVert alone, and newVerts and splitEdges stay
    // empty. The new faces are gathered from the children of the two face splits, 41 then 42, in
    // log order.
    const int32_t run = compound(kEdgeRun, {70}, [&] {
        compound(kEdgeSplit, {5}, [&] {
            log(kEdgeCreated, {11});
            log(kVertCreated, {21});
            log(kLinkCreated, {31});
            log(kLinkCreated, {32});
        });
        compound(kFaceSplit, {3, 21, 22, 8, 9}, [&] {
            log(kFaceCreated, {41});
            log(kEdgeCreated, {12});
        });
        compound(kFaceSplit, {4, 21, 23, 8, 9}, [&] { log(kFaceCreated, {42}); });
    });
    const int32_t after = log(kFaceChanged, {1});

    ChangeCursor cursor = at(run);
    const EdgeRunSummary summary = cursor.readType29();
    EXPECT_EQ(summary.head, 70);
    EXPECT_EQ(summary.lastVert, 21);
    EXPECT_EQ(summary.newVerts.size(), 0u);
    EXPECT_EQ(summary.splitEdges.size(), 0u);
    EXPECT_EQ(items(summary.newFaces), (std::vector<int32_t>{41, 42}));
    EXPECT_EQ(cursor.record(), after) << "ends past the subtree";
}

TEST_F(ChangeSummariesTest, EdgeRunWithSeveralSplitsKeepsAllButTheLast)
{
    // Splits of edges 5, 6 and 7 create vertices 21, 22 and 23. The last vertex is held back as
    // lastVert = 23, and the lists keep the splits before it, so edge 7 appears in neither.
    const int32_t run = compound(kEdgeRun, {1}, [&] {
        compound(kEdgeSplit, {5}, [&] { log(kVertCreated, {21}); });
        compound(kEdgeSplit, {6}, [&] { log(kVertCreated, {22}); });
        compound(kEdgeSplit, {7}, [&] { log(kVertCreated, {23}); });
    });
    ChangeCursor cursor = at(run);
    const EdgeRunSummary summary = cursor.readType29();
    EXPECT_EQ(summary.lastVert, 23);
    EXPECT_EQ(items(summary.newVerts), (std::vector<int32_t>{21, 22}));
    EXPECT_EQ(items(summary.splitEdges), (std::vector<int32_t>{5, 6}));
    EXPECT_TRUE(cursor.atEnd());
}

TEST_F(ChangeSummariesTest, WeldListsMergesSplitsAndDeletionsAtAnyDepth)
{
    // The face merge (1, 2) sits two levels down, inside the edge merge (10, 12). It has to appear
    // twice: in that edge merge's mergedFaces and in the flat faceMerges.
    const int32_t weld = compound(kVertsWelded, {3, 4}, [&] {
        log(kVertChanged, {3});
        compound(kEdgesMerged, {10, 12}, [&] {
            compound(kFacesMerged, {1, 2}, [&] { log(kFaceDeleted, {2}); });
        });
        // A head with no children still counts, since the pair is in its own ints. Lying outside
        // the edge merge, (5, 6) is in faceMerges but not in mergedFaces.
        compound(kFacesMerged, {5, 6}, [] {});
        compound(kFaceSplitOff, {7, 8}, [&] { log(kFaceCreated, {8}); });
        log(kFaceDeleted, {9});
    });
    const int32_t after = log(kEdgeChanged, {0});

    ChangeCursor cursor = at(weld);
    const WeldSummary summary = cursor.readType21();
    EXPECT_EQ(summary.firstVert, 3);
    EXPECT_EQ(summary.secondVert, 4);
    ASSERT_EQ(summary.edgeMerges.size(), 1u);
    EXPECT_EQ(summary.edgeMerges[0].keptEdge, 10);
    EXPECT_EQ(summary.edgeMerges[0].removedEdge, 12);
    EXPECT_EQ(items(summary.edgeMerges[0].mergedFaces), (std::vector<Pair>{{1, 2}}));
    EXPECT_EQ(items(summary.faceMerges), (std::vector<Pair>{{1, 2}, {5, 6}}));
    EXPECT_EQ(items(summary.faceSplits), (std::vector<Pair>{{7, 8}}));
    EXPECT_EQ(items(summary.deletedFaces), (std::vector<int32_t>{2, 9}));
    EXPECT_EQ(cursor.record(), after);
}

TEST_F(ChangeSummariesTest, SplitsNameWhatTheyCreated)
{
    const int32_t split = compound(kEdgeSplit, {5}, [&] {
        log(kEdgeCreated, {11});
        log(kVertCreated, {21});
        log(kGripCreated, {61});
        log(kLinkCreated, {31});
        log(kLinkCreated, {32});
        log(kLinkCreated, {33}); // spills the inline list
        // Names edge 11 again without creating anything: the reader must pass over it and still
        // end on the next sibling.
        log(kIntervalSet, {11}, {0.5});
    });
    const int32_t face = compound(kFaceSplit, {3, 21, 22, 8, 9}, [&] {
        log(kFaceCreated, {41});
        log(kEdgeCreated, {12});
        log(kVertChanged, {21});
    });

    ChangeCursor cursor = at(split);
    const EdgeSplitSummary edge = cursor.readType27();
    EXPECT_EQ(edge.splitEdge, 5);
    EXPECT_EQ(edge.newEdge, 11);
    EXPECT_EQ(edge.newVert, 21);
    EXPECT_EQ(edge.newGrip, 61);
    EXPECT_EQ(items(edge.newLinks), (std::vector<int32_t>{31, 32, 33}));
    EXPECT_EQ(cursor.record(), face);

    // No repositioning is needed, as the edge split's reader stopped on this head. Its ints {3,
    // 21, 22, 8, 9} become face, vertA, vertB, extra0 and extra1; the new face and edge come from
    // its children.
    const FaceSplitSummary faces = cursor.readType28();
    EXPECT_EQ(faces.face, 3);
    EXPECT_EQ(faces.newFace, 41);
    EXPECT_EQ(faces.newEdge, 12);
    EXPECT_EQ(faces.extra0, 8);
    EXPECT_EQ(faces.extra1, 9);
    EXPECT_EQ(faces.vertA, 21);
    EXPECT_EQ(faces.vertB, 22);
    EXPECT_TRUE(cursor.atEnd());
}

TEST_F(ChangeSummariesTest, FlatReadersStepOneRecord)
{
    const int32_t merge = compound(kFacesMergedAcross, {4, 1, 2, 1}, [&] { log(kFaceDeleted, {2}); },
                                   {0.5, 0.25});
    const int32_t placed = log(kFacePlaced, {2, 7, 4}, {1.5, -0.5});
    const int32_t copied = log(kEdgeCopied, {3, 9});
    const int32_t removed = log(kFaceRemoved, {6, 1, 2, 3, 4, 5, 6, 7});

    ChangeCursor cursor = at(merge);
    const FaceMergeSummary across = cursor.readType42();
    EXPECT_EQ(across.edge, 4);
    EXPECT_EQ(across.keptFace, 1);
    EXPECT_EQ(across.mergedFace, 2);
    EXPECT_TRUE(across.flag);
    EXPECT_EQ(across.du, 0.5);
    EXPECT_EQ(across.dv, 0.25);
    EXPECT_EQ(cursor.record(), merge + 1) << "into the head's first child";

    // readType42 has stopped on the child at merge + 1, so the cursor must be moved to the
    // placement by hand.
    cursor = at(placed);
    const FacePlacementSummary placement = cursor.readType44();
    EXPECT_EQ(placement.sourceFace, 2);
    EXPECT_EQ(placement.newFace, 7);
    EXPECT_EQ(placement.cornerCount, 4);
    EXPECT_EQ(placement.du, 1.5);
    EXPECT_EQ(placement.dv, -0.5);
    EXPECT_EQ(placement.su, 1.0) << "a shift alone";
    EXPECT_EQ(placement.sv, 1.0);
    EXPECT_EQ(cursor.record(), copied);

    const ChangeIndexPair edge = cursor.readType26();
    EXPECT_EQ(edge.first, 3);
    EXPECT_EQ(edge.second, 9);
    EXPECT_EQ(cursor.record(), removed);

    // After the face, the ints are dealt out in threes: 1 to 7 give firsts {1, 4, 7}, seconds {2,
    // 5} and thirds {3, 6}. A last group that is cut short adds only what it has.
    const FaceRemovalSummary removal = cursor.readType30();
    EXPECT_EQ(removal.face, 6);
    EXPECT_EQ(items(removal.firsts), (std::vector<int32_t>{1, 4, 7}));
    EXPECT_EQ(items(removal.seconds), (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(items(removal.thirds), (std::vector<int32_t>{3, 6}));
}

TEST_F(ChangeSummariesTest, APlacementOfAScaledFaceReadsItsScale)
{
    const int32_t placed = log(kFacePlaced, {3, 8, 4}, {0.0, 0.5, 4.0 / 3.0, 0.5});
    const int32_t next = log(kFaceChanged, {8});
    ChangeCursor cursor = at(placed);
    const FacePlacementSummary placement = cursor.readType44();
    EXPECT_EQ(placement.newFace, 8);
    EXPECT_EQ(placement.du, 0.0);
    EXPECT_EQ(placement.dv, 0.5);
    EXPECT_EQ(placement.su, 4.0 / 3.0);
    EXPECT_EQ(placement.sv, 0.5);
    EXPECT_EQ(cursor.record(), next);
}

TEST_F(ChangeSummariesTest, ReadersOnAnotherTypeGiveTheirDefaultAndStay)
{
    // Five ints, so that a reader which failed to check the type would find real values to return
    // instead of its defaults.
    log(kFaceChanged, {1, 2, 3, 4, 5});
    log(kFaceChanged, {6});
    ChangeCursor cursor = at(0);
    EXPECT_EQ(cursor.readType21().firstVert, -1);
    EXPECT_EQ(cursor.readType22().keptEdge, -1);
    EXPECT_EQ(cursor.readType23().first, -1);
    EXPECT_EQ(cursor.readType26().second, -1);
    EXPECT_EQ(cursor.readType27().newEdge, -1);
    EXPECT_EQ(cursor.readType28().face, -1);
    EXPECT_EQ(cursor.readType29().lastVert, -1);
    EXPECT_EQ(cursor.readType30().face, -1);
    EXPECT_EQ(cursor.readType40().first, -1);
    const FaceMergeSummary merge = cursor.readType42();
    EXPECT_EQ(merge.edge, -1);
    EXPECT_EQ(merge.du, 0.0);
    const FacePlacementSummary placement = cursor.readType44();
    EXPECT_EQ(placement.newFace, -1);
    EXPECT_EQ(placement.dv, 0.0);
    std::map<TopoI, TopoI> changes{{{1, 1}, {2, 1}}};
    cursor.readType46(changes, false);
    EXPECT_TRUE(changes.empty()) << "cleared, then nothing to read";
    // After all the calls above the cursor is still on record 0 with its first int current, so no
    // reader consumed anything.
    EXPECT_EQ(cursor.record(), 0);
    EXPECT_EQ(cursor.currentInt(), 1);
}

TEST_F(ChangeSummariesTest, RenumberingRecordsGiveMapsBothWays)
{
    // Faces 4 -> 7 and 5 -> 2, vertices 1 -> 3, then a group with no pair.
    log(kRenumbered, {1, 4, 7, 5, 2, -1, 3, 1, 3, -1, 0, -1});
    ChangeCursor cursor = at(0);
    // Each group is an index type followed by pairs of old and new index up to a -1, and the map
    // pairs each index with that type. The last group, 0 then -1, adds nothing.
    const std::map<TopoI, TopoI> forward = cursor.getChangeMap(false);
    EXPECT_EQ(forward, (std::map<TopoI, TopoI>{
                           {{4, 1}, {7, 1}}, {{5, 1}, {2, 1}}, {{1, 3}, {3, 3}}}));
    // The same cursor is read again, so building the first map did not use the record up. Now the
    // new indices are the keys.
    const std::map<TopoI, TopoI> reverse = cursor.getChangeMap(true);
    EXPECT_EQ(reverse, (std::map<TopoI, TopoI>{
                           {{7, 1}, {4, 1}}, {{2, 1}, {5, 1}}, {{3, 3}, {1, 3}}}));

    // Type 2 with the single index 8: the ints run out before the new index, so the pair becomes 8
    // -> -1.
    log(kRenumbered, {2, 8});
    EXPECT_EQ(at(1).getChangeMap(false), (std::map<TopoI, TopoI>{{{8, 2}, {-1, 2}}}))
        << "a slice that ends inside a pair reads -1";
    log(kRenumbered);
    EXPECT_TRUE(at(2).getChangeMap(false).empty());
}
