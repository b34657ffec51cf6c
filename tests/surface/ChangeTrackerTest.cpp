/*
 * Tests how ChangeTracker follows faces back through the change log to the face they came from,
 * together with the replay of grip combinations and two free queries on the log. The fixture
 * builds a grid first; a test then makes a tracker from the manip, or from a cursor on a given
 * record, and logs placements, merges and splits by hand. Records logged after the tracker was
 * made still count until it is frozen. A record that breaks the mapping makes trackElement refuse,
 * seen as face -1.
 */
#include "surface/ChangeTracker.h"

#include "fixtures/GridMesh.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

using namespace cx4;

namespace {

// Where trackElement says a face came from.
struct Tracked {
    int32_t face;
    double u;
    double v;
    int32_t carried;
    bool onSurface; // the handle names the transaction's surface

    // Compares the doubles exactly. The shifts logged in the tests that use it are multiples of a
    // quarter, which add up without rounding.
    friend bool operator==(const Tracked&, const Tracked&) = default;
};

std::ostream& operator<<(std::ostream& os, const Tracked& t)
{
    return os << "{face " << t.face << " (" << t.u << ", " << t.v << ") carried " << t.carried
              << (t.onSurface ? "" : " no surface") << "}";
}

std::map<int32_t, double> termsOf(const Comb& comb)
{
    std::map<int32_t, double> terms;
    for (const auto& term : comb)
        terms[term.key] = term.value;
    return terms;
}

// A 4 x 4 grid (faces 0-15, all four-cornered) and change records logged by hand after it.
class ChangeTrackerTest : public ::testing::Test {
protected:
    void SetUp() override { cxtest::buildGrid(manip, 4, 4); }

    int32_t log(int32_t type, std::initializer_list<int32_t> ints = {},
                std::initializer_list<double> doubles = {})
    {
        manip.beginChange(type);
        for (const int32_t value : ints)
            manip.logInt(value);
        for (const double value : doubles)
            manip.logDouble(value);
        return manip.changeLog().lastRecord();
    }
    int32_t compound(int32_t type, std::initializer_list<int32_t> ints,
                     const std::function<void()>& body)
    {
        const int32_t head = log(type, ints);
        ChangeScope scope(manip);
        body();
        return head;
    }
    void place(int32_t from, int32_t to, int32_t corners, double du, double dv)
    {
        log(kFacePlaced, {from, to, corners}, {du, dv});
    }
    Tracked track(ChangeTracker& tracker, int32_t face)
    {
        Tracked t{};
        const FaceHandle origin = tracker.trackElement(face, t.u, t.v, &t.carried);
        t.face = origin.index();
        t.onSurface = origin.surface() == &surface;
        return t;
    }
    ChangeCursor at(int32_t record) { return ChangeCursor(&manip, record, -1, false); }

    CorvexSurface surface;
    TopologyManip manip{surface};
};

} // namespace

TEST_F(ChangeTrackerTest, WithoutPlacementsEveryFaceIsItsOwnOrigin)
{
    ChangeTracker tracker(manip);
    log(kEdgeChanged, {3});
    compound(kEdgeSplit, {2}, [&] { log(kEdgeCreated, {40}); });
    EXPECT_TRUE(tracker.isTrackable());
    EXPECT_EQ(track(tracker, 6), (Tracked{6, 0.0, 0.0, 4, true}));
    EXPECT_TRUE(tracker.entries().empty());
}

TEST_F(ChangeTrackerTest, PlacementsChainTheirOffsetsBackToTheFirstSource)
{
    ChangeTracker tracker(manip);
    place(5, 9, 4, 0.5, 0.0);
    EXPECT_EQ(track(tracker, 9), (Tracked{5, 0.5, 0.0, 4, true}));
    EXPECT_EQ(track(tracker, 5), (Tracked{5, 0.0, 0.0, 4, true}));
    // Face 12 lies at (0.25, 0.5) in face 9, which lies at (0.5, 0) in face 5, so it comes out at
    // (0.75, 0.5) in face 5. The count stays 4, from the first placement, not the 3 logged here.
    place(9, 12, 3, 0.25, 0.5);
    EXPECT_EQ(track(tracker, 12), (Tracked{5, 0.75, 0.5, 4, true}));
    // The source of a placement carries the count of the record that first named it.
    place(7, 13, 3, 1.0, 0.0);
    // Face 7 of the grid has four corners, so the 3 can only come from the record.
    EXPECT_EQ(track(tracker, 7), (Tracked{7, 0.0, 0.0, 3, true}));
    EXPECT_EQ(track(tracker, 13), (Tracked{7, 1.0, 0.0, 3, true}));
}

TEST_F(ChangeTrackerTest, FaceMovingItsOwnParametersCarriesNoCornerCount)
{
    ChangeTracker tracker(manip);
    // Source and new face are the same, so the shift is kept, but the 4 logged here is not
    // reported and carried is -1.
    place(7, 7, 4, 0.25, 0.5);
    EXPECT_EQ(track(tracker, 7), (Tracked{7, 0.25, 0.5, -1, true}));
}

// A face cut from an uneven face may sit in its source scaled: a point (s, t) of it lies at
// (du + su s, dv + sv t). Chains of placements, scaled or not, must put every point where
// mapping it back one record at a time does; readers of shifts alone get no face for it.
TEST_F(ChangeTrackerTest, ScaledPlacementsMapPointsAsTheirRecordsDoOneAtATime)
{
    struct Step {
        int32_t from, to;
        double du, dv, su, sv;
    };
    struct Row {
        const char* what;
        std::vector<Step> steps; // logged in order; the last step's face is tracked
        int32_t origin;
    };
    // In the third row a point s of face 12 lies at 0.25 + 0.5 s in face 9, and so at 0.75 + 0.5 s
    // in face 5. In the last row face 7 is first scaled by 2 in its own frame, so 0.5 + s becomes
    // 1 + 2 s.
    const Row rows[] = {
        {"one scaled face", {{5, 9, 0.0, 0.5, 4.0 / 3.0, 1.0}}, 5},
        {"a shifted face cut from a scaled one", {{5, 9, 0.0, 0.5, 4.0 / 3.0, 1.0}, {9, 12, 0.75, 0.25, 1.0, 1.0}}, 5},
        {"a scaled face cut from a shifted one", {{5, 9, 0.5, 0.0, 1.0, 1.0}, {9, 12, 0.25, 0.5, 0.5, 2.0}}, 5},
        {"a face cut from one scaled in its own frame", {{7, 7, 0.0, 0.0, 2.0, 1.0}, {7, 13, 0.5, 0.25, 1.0, 0.5}}, 7},
    };
    for (const Row& row : rows) {
        // The index the row's first record will get. Earlier rows stay in the log, and starting
        // the tracker here keeps their placements of the same faces out.
        const int32_t start = manip.changeLog().recordCount();
        for (const Step& p : row.steps) {
            if (p.su == 1.0 && p.sv == 1.0)
                log(kFacePlaced, {p.from, p.to, 4}, {p.du, p.dv});
            else
                log(kFacePlaced, {p.from, p.to, 4}, {p.du, p.dv, p.su, p.sv});
        }
        ChangeTracker tracker(at(start));
        const int32_t face = row.steps.back().to;
        ChangeTracker::FacePlace place;
        const FaceHandle origin = tracker.trackPlacedElement(face, place);
        EXPECT_EQ(origin.index(), row.origin) << row.what;
        for (const auto& [s, t] : {std::pair{0.0, 0.0}, std::pair{1.0, 0.0}, std::pair{0.25, 0.75}}) {
            double x = s, y = t;
            // Goes from the last step to the first: each step turns coordinates in its to face
            // into coordinates in its from face.
            for (auto p = row.steps.rbegin(); p != row.steps.rend(); ++p) {
                x = p->du + p->su * x;
                y = p->dv + p->sv * y;
            }
            EXPECT_NEAR(place.u + place.su * s, x, 1e-15) << row.what << " at " << s << ", " << t;
            EXPECT_NEAR(place.v + place.sv * t, y, 1e-15) << row.what << " at " << s << ", " << t;
        }
        // Set to nonzero values to show that a refusal overwrites them. Every row has a scaled
        // step, which a reader of shifts alone cannot express.
        double u = 1.0, v = 1.0;
        int32_t carried = 0;
        EXPECT_EQ(tracker.trackElement(face, u, v, &carried).index(), -1) << row.what;
        EXPECT_EQ(u, 0.0);
        EXPECT_EQ(v, 0.0);
        EXPECT_EQ(carried, -1);
    }
}

TEST_F(ChangeTrackerTest, MergeMovesTheMergedFacesDescendantsToTheKeptFace)
{
    ChangeTracker tracker(manip);
    place(5, 9, 4, 0.5, 0.0);
    // Face 5 merges into face 2, where it lies at (1, 2).
    log(kFacesMergedAcross, {21, 2, 5, 1}, {1.0, 2.0});
    // Face 9 lay at (0.5, 0) in face 5, and face 5 lies at (1, 2) in face 2: together (1.5, 2) in
    // face 2.
    EXPECT_EQ(track(tracker, 9), (Tracked{2, 0.5 + 1.0, 2.0, 4, true}));
    EXPECT_EQ(tracker.entries().count(5), 0u);
    // A merge whose merged face has no entry changes nothing.
    log(kFacesMergedAcross, {22, 3, 11, 1}, {4.0, 4.0});
    EXPECT_EQ(track(tracker, 11), (Tracked{11, 0.0, 0.0, 4, true}));
    EXPECT_EQ(track(tracker, 9), (Tracked{2, 1.5, 2.0, 4, true}));
}

TEST_F(ChangeTrackerTest, FaceMergesSplitOffsAndCopiesMakeTheLogUntrackable)
{
    for (const int32_t type : {23, 30, 33, 38, 40, 41}) {
        // A new surface and log for each type, as one such record would spoil the rest of a shared
        // log.
        CorvexSurface other;
        TopologyManip edit(other);
        ChangeTracker tracker(edit);
        // Without the record that follows, face 1 would be traced to face 0, so the -1 below comes
        // from that record.
        edit.beginChange(kFacePlaced);
        for (const int32_t value : {0, 1, 4})
            edit.logInt(value);
        edit.beginChange(type);
        edit.logInt(0);
        EXPECT_FALSE(tracker.isTrackable()) << type;
        double u = 1.0;
        double v = 1.0;
        int32_t carried = 7;
        const FaceHandle origin = tracker.trackElement(1, u, v, &carried);
        EXPECT_EQ(origin.index(), -1) << type;
        EXPECT_EQ(origin.surface(), nullptr);
        EXPECT_EQ(u, 0.0);
        EXPECT_EQ(v, 0.0);
        EXPECT_EQ(carried, -1);
    }
}

TEST_F(ChangeTrackerTest, MergeAcrossAnEdgeIsTrackableOnlyWithItsFlagSet)
{
    ChangeTracker tracker(manip);
    log(kFacesMergedAcross, {20, 2, 5, 1}, {0.0, 0.0});
    EXPECT_TRUE(tracker.isTrackable());
    // The fourth int, the flag, is 0 here. One such merge is enough, even after a trackable one.
    log(kFacesMergedAcross, {21, 2, 6, 0}, {0.0, 0.0});
    EXPECT_FALSE(tracker.isTrackable());
}

// A face split keeps faces mappable inside an edge run or a split at a parameter, or when it
// places its new face itself.
TEST_F(ChangeTrackerTest, FaceSplitNeedsAPlacementUnlessInsideARunOrParameterSplit)
{
    struct Case {
        const char* name;
        std::function<void()> logSplit;
        bool trackable;
    };
    const auto split = [this](bool placed) {
        compound(kFaceSplit, {3, 1, 2, -1, -1}, [&] {
            log(kFaceCreated, {16});
            log(kEdgeCreated, {50});
            if (placed)
                place(3, 16, 4, 0.5, 0.0);
            log(kVertChanged, {1});
        });
    };
    const Case cases[] = {
        {"alone", [&] { split(false); }, false},
        {"placing its new face", [&] { split(true); }, true},
        {"inside an edge run", [&] { compound(kEdgeRun, {0}, [&] { split(false); }); }, true},
        {"inside a split at a parameter",
         [&] { compound(kEdgeSplitAt, {0}, [&] { split(false); }); }, true},
    };
    for (const Case& c : cases) {
        // Drops the records of the case before, since an untrackable split among them would
        // otherwise count. The tracker is made only after that.
        manip.rollbackTo({manip.manipCount(), 0});
        ChangeTracker tracker(manip);
        c.logSplit();
        EXPECT_EQ(tracker.isTrackable(), c.trackable) << c.name;
    }
}

TEST_F(ChangeTrackerTest, EntriesFollowTheLogUntilFrozen)
{
    ChangeTracker tracker(manip);
    place(1, 2, 4, 0.5, 0.0);
    EXPECT_EQ(track(tracker, 2).face, 1);
    place(2, 3, 4, 0.5, 0.0);
    // No rebuild call is needed: tracking takes in the record logged since the last call, and 0.5
    // + 0.5 gives the shift from face 1.
    EXPECT_EQ(track(tracker, 3), (Tracked{1, 1.0, 0.0, 4, true}));
    tracker.freeze();
    place(3, 4, 4, 0.5, 0.0);
    // The placement of 4 in 3 came after freeze, so face 4 counts as its own origin.
    EXPECT_EQ(track(tracker, 4), (Tracked{4, 0.0, 0.0, 4, true}));
}

TEST_F(ChangeTrackerTest, UntrackableLogKeepsTheLastEntries)
{
    ChangeTracker tracker(manip);
    place(1, 2, 4, 0.5, 0.0);
    tracker.rebuild();
    log(kFacesMerged, {1, 2});
    // The merge makes the log untrackable. This rebuild then leaves the entries as they were, so
    // face 2 still has origin 1 in the map, while trackElement refuses to answer.
    tracker.rebuild();
    ASSERT_EQ(tracker.entries().count(2), 1u);
    EXPECT_EQ(tracker.entries().at(2).origin, 1);
    EXPECT_EQ(track(tracker, 2).face, -1);
}

TEST_F(ChangeTrackerTest, TrackingFromAPositionIgnoresEarlierRecords)
{
    log(kFacesMerged, {1, 2});
    place(1, 2, 4, 0.5, 0.0);
    // Tracking starts here, past a merge that would make the log untrackable and a placement of
    // face 2, so face 2 is its own origin.
    const int32_t start = log(kEdgeChanged, {0});
    place(5, 6, 4, 0.0, 0.5);
    ChangeTracker tracker(at(start));
    EXPECT_TRUE(tracker.isTrackable());
    EXPECT_EQ(track(tracker, 2), (Tracked{2, 0.0, 0.0, 4, true}));
    EXPECT_EQ(track(tracker, 6), (Tracked{5, 0.0, 0.5, 4, true}));
}

TEST_F(ChangeTrackerTest, GripCombinationsAreReplayedOntoTheStartGrips)
{
    std::map<int32_t, Comb> combs;
    combs[3] = Comb(&surface, 1, 1.0);
    ChangeTracker tracker(manip);
    // Grip 7 is half of grip 3 plus half of grip 4. Grip 3 is replaced by its comb, 1.0 times grip
    // 1, while grip 4 has no comb and stands for itself: {1: 0.5, 4: 0.5}. Grip 8 doubles that.
    log(kGripCombination, {7, 3, 4}, {0.5, 0.5});
    // A zero weight drops its term; a later definition uses the replayed grip 7.
    log(kGripCombination, {8, 7, 5}, {2.0, 0.0});
    EXPECT_TRUE(tracker.replayGripCombs(combs));
    EXPECT_EQ(termsOf(combs.at(7)), (std::map<int32_t, double>{{1, 0.5}, {4, 0.5}}));
    EXPECT_EQ(combs.at(7).getGeometry(), &surface);
    EXPECT_EQ(termsOf(combs.at(8)), (std::map<int32_t, double>{{1, 1.0}, {4, 1.0}}));
}

TEST_F(ChangeTrackerTest, BatchDefinesItsGripsFromTheStateBeforeIt)
{
    std::map<int32_t, Comb> combs;
    ChangeTracker tracker(manip);
    compound(kGripBatch, {}, [&] {
        // The two records swap grips 1 and 2. Applied one after the other, the second would read
        // the new grip 1 and leave grip 2 as itself; read from the state before the batch, it
        // gives grip 1.
        log(kGripCombination, {1, 2}, {1.0});
        log(kGripCombination, {2, 1}, {1.0});
    });
    log(kGripCombination, {3, 1}, {2.0}); // right after the batch
    EXPECT_TRUE(tracker.replayGripCombs(combs));
    EXPECT_EQ(termsOf(combs.at(1)), (std::map<int32_t, double>{{2, 1.0}}));
    EXPECT_EQ(termsOf(combs.at(2)), (std::map<int32_t, double>{{1, 1.0}}));
    EXPECT_EQ(termsOf(combs.at(3)), (std::map<int32_t, double>{{2, 2.0}}));
}

TEST_F(ChangeTrackerTest, GripPlacedAtAPointSpoilsTheReplay)
{
    {
        std::map<int32_t, Comb> combs;
        ChangeTracker tracker(manip);
        log(kGripMoved, {4}, {1.0, 2.0, 3.0, 1.0});
        log(kGripCombination, {5, 4}, {1.0});
        // The replay goes on after the move: it returns false, yet grip 5 is still defined from
        // grip 4.
        EXPECT_FALSE(tracker.replayGripCombs(combs));
        EXPECT_EQ(termsOf(combs.at(5)), (std::map<int32_t, double>{{4, 1.0}}));
    }
    manip.rollbackTo({manip.manipCount(), 0});
    std::map<int32_t, Comb> combs;
    ChangeTracker tracker(manip);
    compound(kGripBatch, {}, [&] { log(kGripMoved, {4}, {1.0, 2.0, 3.0, 1.0}); });
    EXPECT_FALSE(tracker.replayGripCombs(combs));
}

TEST_F(ChangeTrackerTest, CollectGripsFollowsCreationsDefinitionsAndDeletions)
{
    log(kGripCreated, {1});
    const int32_t from = log(kGripCreated, {5});
    log(kGripCombination, {6, 5}, {1.0});
    log(kGripMoved, {7}, {0.0, 0.0, 0.0, 1.0});
    log(kEdgeChanged, {2});
    log(kGripDeleted, {5});
    log(kGripCreated);
    std::set<int32_t> grips;
    // Grip 1 was created before the start and is left out, 5 is created and then deleted, 6 and 7
    // come in by definition and by move, and the creation without an int adds -1.
    collectGrips(at(from), grips);
    EXPECT_EQ(grips, (std::set<int32_t>{-1, 6, 7}));
}

TEST_F(ChangeTrackerTest, TopologyChangeAfterSkipsGripChanges)
{
    const int32_t first = log(kGripCombination, {6, 5}, {1.0});
    log(kGripMoved, {7}, {0.0, 0.0, 0.0, 1.0});
    EXPECT_FALSE(hasTopologyChangeAfter(at(first)));
    const int32_t edge = log(kEdgeChanged, {2});
    EXPECT_TRUE(hasTopologyChangeAfter(at(first)));
    EXPECT_FALSE(hasTopologyChangeAfter(at(edge + 1)));
}

TEST_F(ChangeTrackerTest, Type39IsFoundAmongTheOpenScopes)
{
    EXPECT_FALSE(ChangeTracker::hasType39(manip));
    int32_t inner = -1;
    compound(39, {}, [&] {
        inner = log(kEdgeChanged, {1});
        EXPECT_TRUE(ChangeTracker::hasType39(manip));
        EXPECT_TRUE(ChangeTracker::hasType39(at(inner)));
        EXPECT_TRUE(ChangeTracker::hasType39(at(manip.changeCount()))); // past the end
    });
    EXPECT_FALSE(ChangeTracker::hasType39(manip));
    // The answer depends on the cursor's position: this record stays inside the type 39 head even
    // after the scope has closed, while the end of the log now lies outside it.
    EXPECT_TRUE(ChangeTracker::hasType39(at(inner)));
    EXPECT_FALSE(ChangeTracker::hasType39(at(manip.changeCount())));
    EXPECT_FALSE(ChangeTracker::hasType39(at(manip.changeCount() + 1)));
}
