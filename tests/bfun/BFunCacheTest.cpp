// The dependency lists of the blending-function cache: linking, clearing, invalidation,
// moves, merging and the validity report.
#include "bfun/BFunCache.h"
#include "bfun/ExBFun.h"
#include "fixtures/SurfaceWithGrips.h"
#include "fixtures/TestMeshes.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace cx4;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// A 3 x 3 grid (faces and edges 0 .. 8 and more live) with 12 live grips, and the cache.
struct CacheFixture : ::testing::Test {
    // Twelve grip slots, 0 to 11. Several tests rely on this number, since the cache grows its
    // entries to it and not just to the grip being set.
    cxtest::SurfaceWithGrips grips{std::vector<Point<3, double, 1>>(12)};
    // Members are initialised in the order they are declared, so this one runs buildGrid for its
    // side effect before the extension is requested below. Moved after ext, it would leave the
    // extension to be set up on a surface that still has no grid.
    bool built = buildGrid();
    ExBFun& ext = requireBFunExtension(grips.surface);
    BFunCache& cache = ext.bfunCache();
    KnotVector shape{{1, 1}, {1, 1}};

    bool buildGrid()
    {
        TopologyManip manip(grips.surface);
        cxtest::buildRegularGrid(manip, 3, 3);
        return true;
    }
    // Returns the grips in list order, head first, with a grip repeated once per record it has in
    // the list. Tests compare this order exactly.
    std::vector<uint32_t> listOf(TopoI element) const
    {
        std::vector<uint32_t> out;
        cache.listGrips(element, out);
        return out;
    }
    // Collects what checkValid writes; an empty string means that it found nothing to complain
    // about.
    std::string report()
    {
        std::ostringstream out;
        cache.checkValid(out);
        return out.str();
    }
};

// The second value picks the kind, 1 for a face and 0 for an edge, so both constants share index 3
// but name separate lists.
const TopoI kFace3{3, 1};
const TopoI kEdge3{3, 0};

} // namespace

TEST_F(CacheFixture, SecondDependencyHeadsTheListUntilItsGripIsCleared)
{
    cache.addDependency(1, kFace3); // as knot inference does: dependencies, then the shape
    cache.setGripKnots(1, shape);
    cache.addDependency(2, kFace3);
    cache.setGripKnots(2, shape);
    // New records go in at the head, so the grip linked last comes first.
    EXPECT_EQ(listOf(kFace3), (std::vector<uint32_t>{2, 1}));
    cache.clearGrip(2);
    EXPECT_EQ(listOf(kFace3), (std::vector<uint32_t>{1}));
    // A head holds a grip and the position of the record within that grip's mDeps. With grip 2
    // unlinked, record 0 of grip 1 is the head again, and as a head it must have no previous item.
    EXPECT_EQ(cache.faceHeads()[3], (BFunDepHead{1, 0}));
    EXPECT_EQ(cache.entries()[1].mDeps[0].prev, kNone);
    EXPECT_EQ(cache.shapeOf(2), kNone);
}

TEST_F(CacheFixture, ClearingTriesFaceHeadsFirst)
{
    cache.setGripKnots(4, shape);
    // Record 0 goes to edge 3 and record 1 to face 3. Both are heads with the same index and the
    // same grip, so only the sub-index tells them apart; clearing must empty each head for its own
    // record.
    cache.linkDependency(4, 3, false);
    cache.linkDependency(4, 3, true);
    EXPECT_EQ(cache.edgeHeads()[3], (BFunDepHead{4, 0}));
    EXPECT_EQ(cache.faceHeads()[3], (BFunDepHead{4, 1}));
    cache.clearGrip(4);
    EXPECT_TRUE(cache.edgeHeads()[3].isEmpty());
    EXPECT_TRUE(cache.faceHeads()[3].isEmpty());
}

TEST_F(CacheFixture, InvalidatingAListClearsEachGripOnceInAscendingOrder)
{
    for (const uint32_t grip : {7u, 3u}) {
        cache.setGripKnots(grip, shape);
        cache.addDependency(grip, kEdge3);
    }
    cache.addDependency(7, kEdge3); // list 7, 3, 7
    EXPECT_EQ(listOf(kEdge3), (std::vector<uint32_t>{7, 3, 7}));
    // The 99 shows that invalidation appends to the caller's vector and does not replace its
    // content.
    std::vector<uint32_t> out{99};
    cache.invalidateEdge(3, out);
    // Grip 7 has two records in the list but is reported once, and 3 comes before 7 although the
    // list runs 7, 3, 7.
    EXPECT_EQ(out, (std::vector<uint32_t>{99, 3, 7}));
    EXPECT_TRUE(cache.edgeHeads()[3].isEmpty());
    EXPECT_EQ(cache.shapeOf(7), kNone);
    cache.invalidateEdge(500, out); // beyond the heads
    EXPECT_EQ(out.size(), 3u);
}

TEST_F(CacheFixture, SettingKnotsGrowsToTheGripSlots)
{
    cache.reset();
    cache.setGripKnots(30, KnotVector{}); // beyond the entries and empty: nothing stored
    EXPECT_TRUE(cache.entries().empty());
    cache.setGripKnots(10, shape);
    // Setting grip 10 alone would need 11 entries; growth goes straight to the surface's slot
    // count.
    EXPECT_EQ(cache.entries().size(), 12u); // the surface has 12 grip slots
    EXPECT_NE(cache.shapeOf(10), kNone);
    EXPECT_EQ(cache.longest(), 1.0);
    KnotVector back;
    EXPECT_TRUE(cache.getGripKnots(10, back));
    EXPECT_TRUE(back.equals(shape, 0.0));
    // Entry 11 exists after the growth but has no shape, so the lookup must fail by the missing
    // shape and not by the range.
    EXPECT_FALSE(cache.getGripKnots(11, back));
}

// After a rolled back refinement the entries past the last grip in use go: an entry with
// records but no shape yet (a derivation under way) stays, with its list, as does the room to
// grow again.
TEST_F(CacheFixture, ReleasingRoomKeepsEveryEntryWithAShapeOrRecords)
{
    cache.reset();
    cache.setGripKnots(3, shape);
    cache.addDependency(7, kFace3);
    ASSERT_EQ(cache.entries().size(), 12u);
    // The report is compared with itself later rather than with an empty string, because grip 7
    // has a record but no shape at this point.
    const std::string before = report();
    cache.releaseUnusedRoom();
    // Grip 7 is the last entry holding anything, so 7 + 1 entries stay, even though its shape is
    // still missing.
    EXPECT_EQ(cache.entries().size(), 8u);
    EXPECT_EQ(listOf(kFace3), (std::vector<uint32_t>{7}));
    EXPECT_NE(cache.shapeOf(3), kNone);
    EXPECT_EQ(report(), before);

    cache.setGripKnots(7, shape); // the derivation ends, and its grip is cleared
    cache.clearGrip(7);
    cache.releaseUnusedRoom();
    // Grip 3 is now the last one in use, which leaves 3 + 1 entries.
    EXPECT_EQ(cache.entries().size(), 4u);
    cache.setGripKnots(10, shape);
    EXPECT_EQ(cache.entries().size(), 12u);
    EXPECT_NE(cache.shapeOf(10), kNone);
    EXPECT_NE(cache.shapeOf(3), kNone);
    EXPECT_EQ(report(), "");
}

TEST_F(CacheFixture, MovingAGripRelinksItsOwnConsecutiveRecords)
{
    cache.setGripKnots(2, shape);
    cache.addDependency(2, kFace3);
    cache.addDependency(2, kFace3);
    cache.setGripKnots(5, shape);
    cache.addDependency(5, kFace3);
    // The list is 5, 2, 2 here, and the two records of grip 2 point at each other. The move has to
    // rename those inner links as well as the one from grip 5, or the list would still lead to the
    // emptied entry 2.
    cache.moveGrip(2, 9);
    EXPECT_EQ(listOf(kFace3), (std::vector<uint32_t>{5, 9, 9}));
    EXPECT_EQ(cache.shapeOf(2), kNone);
    EXPECT_EQ(report(), "");
    cache.moveGrip(9, 9); // onto itself: nothing
    EXPECT_EQ(listOf(kFace3), (std::vector<uint32_t>{5, 9, 9}));
    cache.moveGrip(9, kNone); // to another kind: the grip is cleared
    EXPECT_EQ(listOf(kFace3), (std::vector<uint32_t>{5}));
    EXPECT_EQ(report(), "");
}

TEST_F(CacheFixture, MovingAListToMinusOneDropsItsGrips)
{
    cache.setGripKnots(2, shape);
    cache.addDependency(2, kEdge3);
    cache.moveEdgeList(3, 6);
    EXPECT_EQ(listOf({6, 0}), (std::vector<uint32_t>{2}));
    // Moving the head is not enough: each record stores the index of its element, which must
    // follow from 3 to 6.
    EXPECT_EQ(cache.entries()[2].mDeps[0].index, 6u);
    std::vector<uint32_t> dropped;
    // With no target the grips in the list are cleared whole, shape included, and handed back
    // through the optional vector.
    cache.moveEdgeList(6, kNone, &dropped);
    EXPECT_EQ(dropped, (std::vector<uint32_t>{2}));
    EXPECT_EQ(cache.shapeOf(2), kNone);
    EXPECT_EQ(report(), "");
}

TEST_F(CacheFixture, AppendThenTruncateGivesTheCacheBack)
{
    cache.setGripKnots(1, shape);
    cache.addDependency(1, kFace3);
    BFunCache other(&grips.surface);
    other.setOwner(&ext);
    other.setGripKnots(0, KnotVector{{2, 2}, {1}});
    other.addDependency(0, {1, 0});
    // The offsets are added to the other cache's indices: grip 0 becomes 12 and edge 1 becomes 5.
    // Truncation takes the same map and cuts the arrays back to these sizes, so 4 edge heads
    // remain, while face 3 lies below 5 and keeps its list.
    const std::map<std::string, int32_t> options{
        {"grip_offset", 12}, {"edge_offset", 4}, {"face_offset", 5}};
    const auto entriesBefore = cache.entries().size();
    cache.appendFrom(other, options);
    EXPECT_EQ(cache.entries().size(), 24u);
    EXPECT_EQ(cache.edgeHeads()[5], (BFunDepHead{12, 0}));
    EXPECT_EQ(cache.entries()[12].mDeps[0].index, 5u);
    cache.truncateTo(options);
    EXPECT_EQ(cache.entries().size(), 12u);
    EXPECT_EQ(cache.edgeHeads().size(), 4u);
    EXPECT_EQ(listOf(kFace3), (std::vector<uint32_t>{1}));
    // The grip offset of 12 only fits if the cache held exactly 12 entries before the append.
    EXPECT_EQ(entriesBefore, 12u);
}

TEST_F(CacheFixture, ValidityReportsSubIndicesAndStaleLengths)
{
    cache.setGripKnots(1, shape);
    cache.addDependency(1, kFace3);
    // Grip 1 has one record, so 0 is the only valid sub-index. The bad head causes two messages:
    // its own, and one for record 0, which has no previous item and is no longer named by a head.
    const_cast<BFunDepHead&>(cache.faceHeads()[3]).sub = 1; // equals the record count
    EXPECT_EQ(report(), "Face 3 refers to an invalid sub-index (grip exists, but sub-index is "
                        "greater than the number of listed dependencies)\n"
                        "Grip 1 dependency 0 has an invalid previous item but neither edges nor "
                        "faces claims it as a head item.\n");
    cache.reset();
    cache.setGripKnots(1, shape);
    cache.linkDependency(1, 300, true); // grows the heads; face 300 does not exist
    const_cast<BFunDepHead&>(cache.faceHeads()[300]) = {1, 0};
    // Only one message comes here, since the head still names record 0 of grip 1 correctly and
    // just the face is missing.
    EXPECT_EQ(report(), "Face 300 is deleted, but linked list head for the edge is not invalid.\n");
    cache.reset();
    cache.setGripKnots(1, KnotVector{{4, 4}, {1}});
    cache.clearGrip(1); // keeps the stored length
    EXPECT_EQ(report(), "");
    // The cleared grip's intervals of 4 no longer count towards the longest, as it has no shape.
    EXPECT_EQ(cache.longest(), 0.0);
}
