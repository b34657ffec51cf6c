/*
 * Checks the two walks over grips: one over the live slots of the grip list from a given index,
 * the other over the grips that belong to a single vertex. The second yields the entries of a
 * compound grip first and the primary grip last, and for a plain vertex just the primary. Empty
 * entries are passed over unless the caller asks for them. The last test follows the vertex walk
 * into the change log, where its order becomes the order of the logged numbers.
 */
#include "grips/GripIterator.h"

#include "GripTestSupport.h"
#include "surface/ChangeNotices.h"

#include <gtest/gtest.h>

#include <vector>

using cx4::GripIterator;
using cx4::GripPos;
using cx4::VertGripIterator;
using griptest::compoundOf;
using griptest::GripSurface;

namespace {

// The loop tests atEnd() before it reads grip(), so a start past the last live grip gives an empty
// list.
std::vector<int32_t> gripsFrom(cx4::Geometry& surface, int32_t start)
{
    std::vector<int32_t> seen;
    for (GripIterator it(&surface, start); !it.atEnd(); ++it)
        seen.push_back(it.grip());
    return seen;
}

std::vector<int32_t> gripsOf(const VertGripIterator& start)
{
    std::vector<int32_t> seen;
    for (VertGripIterator it = start; !it.atEnd(); ++it)
        seen.push_back(it.grip());
    return seen;
}

} // namespace

TEST(GripIterator, WalksLiveGripsFromWhereItStarts)
{
    cx4::CorvexSurface bare;
    const GripIterator none(&bare, 0);
    EXPECT_FALSE(none.isValid());
    EXPECT_TRUE(none.atEnd());

    GripSurface fixture(5);
    // Erasing leaves the slots in place, so the other grips keep their indices: six slots remain,
    // with 0, 2 and 4 live.
    fixture.grips->grips().erase(1);
    fixture.grips->grips().erase(3);
    fixture.grips->grips().appendDeleted(); // slot 5, as a trailing bare "0g" line leaves it
    EXPECT_EQ(gripsFrom(fixture.surface, 0), (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(gripsFrom(fixture.surface, 1), (std::vector<int32_t>{2, 4})) << "from a deleted slot";
    EXPECT_TRUE(gripsFrom(fixture.surface, 5).empty()) << "after the last live grip";
    EXPECT_TRUE(gripsFrom(fixture.surface, 6).empty());
    EXPECT_TRUE(gripsFrom(fixture.surface, 40).empty());

    GripIterator it(&fixture.surface, 2);
    EXPECT_TRUE(it.isValid());
    EXPECT_EQ(it.handle().index(), 2);
    EXPECT_EQ(it.handle().point(), griptest::point(2, 0, 0));
}

TEST(VertGripIterator, APlainVertexYieldsItsPrimaryGrip)
{
    GripSurface fixture(4);
    EXPECT_EQ(gripsOf(VertGripIterator(&fixture.surface, 3)), std::vector<int32_t>{3});

    // Through a map that gives vertex 3 no primary grip: nothing, unless empty slots count.
    fixture.giveCompoundGrip();
    fixture.grips->oddGripMap()->setVertPrimaryGrip(3, -1);
    const VertGripIterator skipping(&fixture.surface, 3);
    EXPECT_TRUE(skipping.atEnd());
    // The primary slot is counted even when it is empty and skipped, so a count of 1 does not
    // promise a grip; atEnd() does.
    EXPECT_EQ(skipping.count(), 1);
    EXPECT_EQ(gripsOf(VertGripIterator(&fixture.surface, 3, true)), std::vector<int32_t>{-1});

    cx4::CorvexSurface bare;
    EXPECT_TRUE(VertGripIterator(&bare, 0).atEnd());
}

TEST(VertGripIterator, ACompoundGripYieldsItsEntriesInDataOrderThenThePrimaryGrip)
{
    GripSurface fixture(4);
    fixture.giveCompoundGrip();
    // Vertex 2 has six compound entries and the primary grip, hence seven. The walk ends on grip
    // 2, the one step where isLast() holds.
    VertGripIterator it(cx4::VertHandle(2, &fixture.surface));
    EXPECT_EQ(it.count(), 7);
    EXPECT_EQ(it.slotCount(), 7);
    std::vector<int32_t> grips;
    std::vector<GripPos> positions;
    for (; !it.atEnd(); ++it) {
        grips.push_back(it.grip());
        positions.push_back(it.spokePosition());
        EXPECT_EQ(it.isLast(), it.grip() == 2);
    }
    EXPECT_EQ(grips, (std::vector<int32_t>{4, 5, 6, 7, 8, 9, 2}));
    // Each of the three sectors of spoke length 1 gives two positions, J = 0 and 1; the primary
    // grip reports (0, 0, 0).
    EXPECT_EQ(positions, (std::vector<GripPos>{{0, 1, 0}, {0, 1, 1}, {1, 1, 0}, {1, 1, 1}, {2, 1, 0},
                                               {2, 1, 1}, {0, 0, 0}}));

    // Empty entries are skipped and not counted, unless asked for.
    fixture.grips->oddGripMap()->setCompoundGrip(2, compoundOf({1, 1, 1}, {-1, 5, -1, -1, 8, -1}));
    EXPECT_EQ(gripsOf(VertGripIterator(&fixture.surface, 2)), (std::vector<int32_t>{5, 8, 2}));
    EXPECT_EQ(VertGripIterator(&fixture.surface, 2).count(), 3);
    const VertGripIterator withEmpty(&fixture.surface, 2, true);
    EXPECT_EQ(withEmpty.count(), 7);
    EXPECT_EQ(gripsOf(withEmpty), (std::vector<int32_t>{-1, 5, -1, -1, 8, -1, 2}));

    // Spoke lengths {2, 0, 0} give two entries. With both empty, the primary grip is all the
    // skipping walk finds.
    fixture.grips->oddGripMap()->setCompoundGrip(2, compoundOf({2, 0, 0}, {-1, -1}));
    EXPECT_EQ(gripsOf(VertGripIterator(&fixture.surface, 2)), std::vector<int32_t>{2});
    EXPECT_EQ(gripsOf(VertGripIterator(&fixture.surface, 2, true)), (std::vector<int32_t>{-1, -1, 2}));
}

// The change log records a vertex with its grips through the iterator.
TEST(VertGripIterator, ListsAVertexsGripsForItsChangeNotice)
{
    GripSurface fixture(4);
    fixture.giveCompoundGrip();
    fixture.grips->oddGripMap()->setCompoundGrip(2, compoundOf({1, 1, 1}, {4, -1, 6, 7, 8, 9}));
    cx4::TopologyManip edit(fixture.surface);
    cx4::logVertChange(fixture.surface, edit, 2);
    cx4::logVertChange(fixture.surface, edit, 1);
    // After the record type comes the vertex, then its grips: the empty second entry is left out
    // and primary grip 2 closes the line. Vertex 1 has just its primary.
    EXPECT_EQ(griptest::changesOf(edit), "36: 2 4 6 7 8 9 2\n36: 1 1\n");
}
