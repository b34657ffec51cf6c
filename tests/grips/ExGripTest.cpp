/*
 * Exercises the grips a surface carries as an extension, together with the optional map that binds
 * grips to vertices and holds compound grips. Text is read into a surface and written back, and
 * the two forms are compared. Merges pass an OffsetMap that appendFrom fills and truncateTo later
 * uses to take the merge back. Edits and remaps go through a TopologyManip, where commitStep
 * closes a step, replay(false) undoes it and replay(true) redoes it; comparing the whole state
 * before and after shows that nothing is left behind.
 */
#include "grips/ExGrip.h"

#include "GripTestSupport.h"
#include "fixtures/DebugCapture.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/GripManips.h"
#include "surface/ExtensionRegistry.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

using cx4::CompoundGrip;
using cx4::CorvexSurface;
using cx4::ExGrip;
using cx4::OddGripMap;
using cx4::TopoI;
using griptest::addGrips;
using griptest::compoundOf;
using griptest::GripSurface;
using griptest::mapState;
using griptest::point;
using griptest::readLines;
using griptest::textOf;


// A slot's number is its position among the grip lines, so a deleted slot must still write a bare
// line. Without it the grips behind the gap would move down by one when read back.
TEST(ExGrip, WritesOneLinePerSlotAndReadsDeletedSlotsBack)
{
    CorvexSurface surface;
    ExGrip& grips = addGrips(surface);
    grips.grips().createAt(0, point(1, 2, 3, 1));
    grips.grips().createAt(2, point(0, 0, 0, 1)); // slot 1 becomes a deleted gap
    const std::string text = textOf(grips);
    EXPECT_EQ(text, "0g 1 2 3 1\n0g\n0g 0 0 0 1\n");

    CorvexSurface read;
    readLines(read, text);
    const ExGrip* readGrips = cx4::findGripExtension(read);
    ASSERT_NE(readGrips, nullptr);
    ASSERT_EQ(readGrips->grips().size(), 3u);
    EXPECT_TRUE(readGrips->grips().isLive(0));
    EXPECT_FALSE(readGrips->grips().isLive(1));
    // A deleted slot reads as weight 0, which tells it apart from a live grip at the origin with
    // weight 1.
    EXPECT_EQ(readGrips->grips()[1], point(0, 0, 0, 0));
    EXPECT_EQ(readGrips->grips()[2], point(0, 0, 0, 1));
    EXPECT_EQ(textOf(*readGrips), text);

    // A bare last line stays a deleted last slot.
    readLines(read, "0g\n");
    // The second read appends to the grips already there, so the bare line becomes slot 3. That
    // slot exists but is deleted, and refersTo accepts live slots only.
    EXPECT_EQ(read.findExtension(0)->refersTo({3, cx4::GRIP_INDEX_TYPE}), false);
    EXPECT_EQ(textOf(*readGrips), text + "0g\n");
}

TEST(ExGrip, NumbersReadBackBitForBitAndShortLinesKeepWhatTheyHold)
{
    CorvexSurface surface;
    ExGrip& grips = addGrips(surface);
    // 0.1, 1e-5 and 1/3 have no exact binary form, so the text needs enough digits to lead back to
    // the same double.
    grips.grips().createAt(0, point(0.1, 1e-5, -2.5, 1.0 / 3));
    CorvexSurface read;
    // The three extra lines become slots 1 to 3. Missing numbers default to z = 0 and w = 1, words
    // after the fourth number are ignored, and a lone carriage return still counts as a bare line.
    readLines(read, textOf(grips) + "0g 1 2\n0g 7 8 9 2 trailing words\n0g \r\n");
    const ExGrip& readGrips = *cx4::findGripExtension(read);
    EXPECT_EQ(readGrips.grips()[0], grips.grips()[0]);
    EXPECT_EQ(readGrips.grips()[1], point(1, 2, 0, 1));
    EXPECT_EQ(readGrips.grips()[2], point(7, 8, 9, 2));
    EXPECT_FALSE(readGrips.grips().isLive(3));
}

TEST(ExGrip, MapLinesNeedTheMapHeaderAndAHeaderStartsOver)
{
    CorvexSurface surface;
    // Without the header these lines create the extension but no map, so findGripExtension has a
    // result to return while oddGripMap stays null.
    readLines(surface, "0m gv 3\n0m cg 0 3 1 1 1 1 2 3 4 5 6\n");
    ExGrip& grips = *cx4::findGripExtension(surface);
    EXPECT_EQ(grips.oddGripMap(), nullptr);

    // Each gvp or gv line binds the next grip in turn: grip 0 becomes the primary grip of vertex
    // 0, and grip 1 is a further grip of the same vertex.
    readLines(surface, "0m odd-grip-map\n0m gvp 0\n0m gv 0\n");
    ASSERT_NE(grips.oddGripMap(), nullptr);
    EXPECT_EQ(grips.oddGripMap()->GripVert, (std::vector<int32_t>{0, 0}));

    // The second header discards the bindings {0, 0} instead of adding to them. A grip bound to -1
    // names no vertex, so the list of primary grips stays empty.
    readLines(surface, "0m odd-grip-map\n0m gv -1\n");
    EXPECT_EQ(grips.oddGripMap()->GripVert, (std::vector<int32_t>{-1}));
    EXPECT_TRUE(grips.oddGripMap()->VertPrimaryGrip.empty());

    // Only the last letter of the keyword counts; anything else is ignored.
    std::istringstream rest("1 2 3 4");
    grips.readText("0x", rest);
    EXPECT_EQ(grips.grips().size(), 0u);
}

TEST(ExGrip, MapAndGripsRoundTripThroughTheirText)
{
    GripSurface fixture(4);
    fixture.giveCompoundGrip();
    // Erasing a grip and unbinding it are separate steps, and neither takes it out of the compound
    // grip. The expected text therefore has gv -1 for grip 7, while the cg line still lists 7.
    fixture.grips->grips().erase(7);
    fixture.grips->oddGripMap()->setGripVert(7, -1);
    const std::string text = textOf(*fixture.grips);
    // The map is written ahead of the grips, so cutting at the first grip line leaves the map
    // lines alone. The cg line holds the vertex 2, the valence 3, three spoke sizes and then the
    // six grips.
    EXPECT_EQ(text.substr(0, text.find("0g")),
              "0m odd-grip-map\n0m gvp 0\n0m gvp 1\n0m gvp 2\n0m gvp 3\n0m gv 2\n0m gv 2\n"
              "0m gv 2\n0m gv -1\n0m gv 2\n0m gv 2\n0m cg 2 3 1 1 1 4 5 6 7 8 9\n");

    CorvexSurface read;
    readLines(read, text);
    EXPECT_EQ(textOf(*read.findExtension(0)), text);
}

// Grips 0-2 the primary grips of vertices 0-2, grip 3 a further grip of vertex 2, slot 4
// deleted and bound to no vertex.
TEST(ExGrip, WritesAndReadsTheElevenLinesOfAMapAndItsGrips)
{
    // A grip writes gvp when its vertex names it as primary, otherwise gv. Grips 2 and 3 both
    // belong to vertex 2, but VertPrimaryGrip[2] is 2, so grip 3 gets the plain form.
    const std::string lines = "0m odd-grip-map\n"
                              "0m gvp 0\n"
                              "0m gvp 1\n"
                              "0m gvp 2\n"
                              "0m gv 2\n"
                              "0m gv -1\n"
                              "0g 0 0 0 1\n"
                              "0g 1 0 0 1\n"
                              "0g 0 1 0 1\n"
                              "0g 0.5 0.5 0 1\n"
                              "0g\n";
    CorvexSurface surface;
    ExGrip& grips = addGrips(surface);
    grips.grips().createAt(0, point(0, 0, 0));
    grips.grips().createAt(1, point(1, 0, 0));
    grips.grips().createAt(2, point(0, 1, 0));
    grips.grips().createAt(3, point(0.5, 0.5, 0));
    grips.grips().appendDeleted();
    auto map = std::make_unique<OddGripMap>();
    map->GripVert = {0, 1, 2, 2, -1};
    map->VertPrimaryGrip = {0, 1, 2};
    // The extension takes ownership and the local pointer is empty afterwards, so later checks
    // reach the map through grips.oddGripMap().
    grips.replaceOddGripMap(std::move(map));
    EXPECT_EQ(textOf(grips), lines);

    CorvexSurface read;
    readLines(read, lines);
    const ExGrip& readGrips = *cx4::findGripExtension(read);
    ASSERT_EQ(readGrips.grips().size(), 5u);
    EXPECT_EQ(readGrips.grips()[3], point(0.5, 0.5, 0));
    EXPECT_FALSE(readGrips.grips().isLive(4));
    EXPECT_EQ(readGrips.grips()[4], point(0, 0, 0, 0));
    EXPECT_EQ(*readGrips.oddGripMap(), *grips.oddGripMap());
    EXPECT_EQ(textOf(readGrips), lines);
}

TEST(ExGrip, ReadsACompoundGripLineAndDropsOneWithASpokeOf800)
{
    GripSurface fixture(6);
    // The fixture has six grips, yet the line may name grips 10 to 15: map lines come before the
    // grip lines in the text, so their grips may not exist yet. -1 stands for a place without a
    // grip.
    readLines(fixture.surface, "0m odd-grip-map\n0m cg 5 3 1 1 1 10 11 -1 13 14 15\n");
    const CompoundGrip& compound = fixture.grips->oddGripMap()->compoundGrip(5);
    EXPECT_EQ(compound, compoundOf({1, 1, 1}, {10, 11, -1, 13, 14, 15}));
    // Data starts with the three spoke sizes, followed by the index where each sector's grips end.
    // The grips start at index 6 with two per sector, which gives the ends 8, 10 and 12, the last
    // being the size of the array.
    EXPECT_EQ(compound.Data, (std::vector<int32_t>{1, 1, 1, 8, 10, 12, 10, 11, -1, 13, 14, 15}));

    // A copy by value, so that the comparisons below would also notice a line that was applied in
    // part.
    const OddGripMap before = *fixture.grips->oddGripMap();
    // An oversized spoke or valence drops the line without an exception, unlike the lines in the
    // table below, which throw.
    readLines(fixture.surface, "0m cg 5 3 800 1 1 10 11 12 13 14 15\n"
                               "0m cg 4 3 1 1 800\n"
                               "0m cg 4 1000000 1 1 1\n");
    EXPECT_EQ(*fixture.grips->oddGripMap(), before);

    // Signs and grips far past the grip lines are refused before anything changes.
    const char* refused[] = {
        "0m cg 4 -3 1 1 1 1 2 3 4 5 6\n",
        "0m cg 4 3 1 -1 1 1 2 3 4 5 6\n",
        "0m cg 4 3 1 1 1 1 2 3 4 5 2000000\n",
    };
    for (const char* line : refused) {
        EXPECT_THROW(readLines(fixture.surface, line), cxex) << line;
        EXPECT_EQ(*fixture.grips->oddGripMap(), before) << line;
    }
}

TEST(ExGrip, MapLinesNamingVerticesFarBeyondTheSurfaceAreRejected)
{
    GripSurface fixture(3);
    // The list of primary grips grows to reach vertex 5, which gives it six entries. This is grip
    // 0, since it is the first binding after the header.
    readLines(fixture.surface, "0m odd-grip-map\n0m gvp 5\n"); // few vertices: accepted
    EXPECT_EQ(fixture.grips->oddGripMap()->vertPrimaryGrip(5), 0);
    EXPECT_THROW(readLines(fixture.surface, "0m gvp 2000000\n"), cxex);
    EXPECT_THROW(readLines(fixture.surface, "0m cg 2000000 3 1 1 1 1 2 3 4 5 6\n"), cxex);
    // Still 5 + 1 entries: the refused lines threw before the list was enlarged.
    EXPECT_EQ(fixture.grips->oddGripMap()->VertPrimaryGrip.size(), 6u);
}

TEST(ExGrip, AppendWithoutMapsAndTakeItBack)
{
    CorvexSurface target;
    ExGrip& grips = addGrips(target);
    for (uint32_t g : {0u, 1u, 2u, 4u})
        grips.grips().createAt(g, point(g, 0, 0)); // slot 3 deleted
    const std::string before = textOf(grips);
    CorvexSurface source;
    ExGrip& other = addGrips(source);
    for (uint32_t g : {0u, 2u})
        other.grips().createAt(g, point(g, 5, 0)); // slot 1 deleted

    // The caller must supply vert_offset before appendFrom, which adds grip_offset itself. Both
    // are 5 here, so each appended grip has the number of its vertex and no map is needed.
    cx4::OffsetMap offsets{{"vert_offset", 5}};
    grips.appendFrom(other, offsets);
    EXPECT_EQ(offsets["grip_offset"], 5);
    // Uses count because operator[] would insert the key into the map that truncateTo reads
    // afterwards.
    EXPECT_EQ(offsets.count("0ogm"), 0u);
    EXPECT_EQ(grips.grips().size(), 8u);
    EXPECT_FALSE(grips.grips().isLive(3));
    EXPECT_FALSE(grips.grips().isLive(6));
    // Source slot 2 moves by the offset 5 to slot 7, and the source's deleted slot 1 stays a gap
    // at 6.
    EXPECT_EQ(grips.grips()[7], point(2, 5, 0));
    EXPECT_EQ(grips.oddGripMap(), nullptr);

    grips.truncateTo(offsets);
    EXPECT_EQ(textOf(grips), before);
    // Without offsets there is no size to cut back to, so the call must throw and not guess one.
    EXPECT_THROW(grips.truncateTo(cx4::OffsetMap{}), cxex);
}

// Vertices appended after more vertex slots than grip slots: without a map the identity rule
// would bind appended grip 5 to vertex 5, an old vertex. A map made by the merge binds each
// appended grip to its own vertex, and taking the merge back removes it.
TEST(ExGrip, AppendWithoutMapsBehindMoreVerticesBindsToTheAppendedVertices)
{
    CorvexSurface target;
    ExGrip& grips = addGrips(target);
    for (uint32_t g : {0u, 1u, 2u, 4u})
        grips.grips().createAt(g, point(g, 0, 0));
    const std::string before = textOf(grips);
    CorvexSurface source;
    ExGrip& other = addGrips(source);
    for (uint32_t g : {0u, 2u})
        other.grips().createAt(g, point(g, 5, 0));

    // There are 5 grip slots but 7 vertex slots, so the two offsets differ by 2 and appended grip
    // 5 belongs to vertex 7.
    cx4::OffsetMap offsets{{"vert_offset", 7}};
    grips.appendFrom(other, offsets);
    EXPECT_EQ(offsets["grip_offset"], 5);
    EXPECT_EQ(offsets.count("0ogm"), 1u);
    ASSERT_NE(grips.oddGripMap(), nullptr);
    const cx4::OddGripMap& map = *grips.oddGripMap();
    // Slot 3 is left out because it is deleted; the live grips of the target keep their own
    // numbers as vertices.
    for (int32_t g : {0, 1, 2, 4}) {
        EXPECT_EQ(map.GripVert[g], g);
        EXPECT_EQ(map.VertPrimaryGrip[g], g);
    }
    for (int32_t g = 5; g < 8; ++g) {
        EXPECT_EQ(map.GripVert[g], g + 2);
        EXPECT_EQ(map.VertPrimaryGrip[g + 2], g);
    }
    // Vertices 5 and 6 were in the target before the merge and had no grip, so the new map must
    // leave them without a primary grip.
    EXPECT_EQ(map.VertPrimaryGrip[5], -1);
    EXPECT_EQ(map.VertPrimaryGrip[6], -1);

    grips.truncateTo(offsets);
    // The 0ogm entry tells truncateTo that the merge made the map, so taking it back deletes the
    // map and does not just shorten it.
    EXPECT_EQ(grips.oddGripMap(), nullptr);
    EXPECT_EQ(textOf(grips), before);
}

TEST(ExGrip, AppendingAMapIntoGripsWithoutOneCreatesItAndTakingBackRemovesIt)
{
    GripSurface fixture(3);
    const std::string before = textOf(*fixture.grips);
    GripSurface source(4);
    // Adds grips 4 to 9 as a compound grip on vertex 2, so the source has 10 grips on 4 vertices.
    source.giveCompoundGrip();

    cx4::OffsetMap offsets{{"vert_offset", 3}};
    fixture.grips->appendFrom(*source.grips, offsets);
    EXPECT_EQ(offsets["0ogm"], 1);
    EXPECT_EQ(offsets["grip_offset"], 3);
    const OddGripMap& map = *fixture.grips->oddGripMap();
    // Own grips keep their one-to-one binding, the source's move by the offsets.
    EXPECT_EQ(map.GripVert, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(map.VertPrimaryGrip, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    // Vertex and grip numbers shift separately: vertex 2 becomes 2 + 3 = 5, and grips 4 to 9
    // become 7 to 12. Both offsets happen to be 3 here.
    EXPECT_EQ(map.compoundGrip(5), compoundOf({1, 1, 1}, {7, 8, 9, 10, 11, 12}));

    fixture.grips->truncateTo(offsets);
    EXPECT_EQ(fixture.grips->oddGripMap(), nullptr);
    EXPECT_EQ(textOf(*fixture.grips), before);
}

TEST(ExGrip, AppendingPlainGripsIntoAMapBindsThemToTheAppendedVertices)
{
    GripSurface fixture(4);
    fixture.giveCompoundGrip();
    const std::string before = textOf(*fixture.grips);
    GripSurface source(2);

    cx4::OffsetMap offsets{{"vert_offset", 4}};
    fixture.grips->appendFrom(*source.grips, offsets);
    // The target had a map already, so no 0ogm entry is made. With one, truncateTo would delete a
    // map that was there before the merge.
    EXPECT_EQ(offsets.count("0ogm"), 0u);
    const OddGripMap& map = *fixture.grips->oddGripMap();
    // The target holds 4 + 6 = 10 grips on 4 vertices, so the first plain grip lands in slot 10
    // and is bound to vertex 4.
    EXPECT_EQ(map.gripVert(10), 4);
    EXPECT_EQ(map.gripVert(11), 5);
    EXPECT_EQ(map.vertPrimaryGrip(4), 10);
    EXPECT_EQ(map.vertPrimaryGrip(5), 11);

    fixture.grips->truncateTo(offsets);
    EXPECT_EQ(textOf(*fixture.grips), before);
    // The reference taken before truncateTo is still good, because the map is shortened in place
    // to its four vertices.
    EXPECT_EQ(map.VertPrimaryGrip.size(), 4u);
}

TEST(ExGrip, CompoundGripOfAVertexDeletedInAStepIsClearedAndUndoBringsItBack)
{
    GripSurface fixture(4);
    fixture.giveCompoundGrip();
    const std::string before = fixture.state();

    cx4::TopologyManip edit(fixture.surface);
    edit.deleteVert(2);
    // The compound grip is cleared at the commit, when it is known that the vertex is really gone.
    // The clearing is recorded in the same step, so one undo restores both.
    edit.commitStep();
    EXPECT_EQ(fixture.grips->oddGripMap()->compoundGrip(2).Valence, 0);
    const std::string after = fixture.state();

    edit.replay(false);
    EXPECT_EQ(fixture.state(), before);
    EXPECT_EQ(fixture.grips->oddGripMap()->compoundGrip(2), compoundOf({1, 1, 1}, {4, 5, 6, 7, 8, 9}));
    edit.replay(true);
    EXPECT_EQ(fixture.state(), after);
}

TEST(ExGrip, CompoundGripStaysWhenTheVertexIsCreatedAgainInTheSameStep)
{
    GripSurface fixture(4);
    fixture.giveCompoundGrip();
    cx4::TopologyManip edit(fixture.surface);
    edit.deleteVert(2);
    edit.createVert(2);
    // Counted after the delete and the create, so an equal count after commitStep shows that the
    // commit added no record of its own.
    const int32_t records = edit.manipCount();
    edit.commitStep();
    EXPECT_EQ(edit.manipCount(), records);
    EXPECT_EQ(fixture.grips->oddGripMap()->compoundGrip(2).Valence, 3);

    // A vertex without a compound grip gets no record either.
    edit.deleteVert(1);
    edit.commitStep();
    // The one extra record is the deletion itself. A clearing record for vertex 1 would make it
    // two.
    EXPECT_EQ(edit.manipCount(), records + 1);
}

TEST(ExGrip, RemappingAGripOntoItselfChangesNothing)
{
    GripSurface fixture(4);
    const std::string before = fixture.state();
    cx4::TopologyManip edit(fixture.surface);
    fixture.grips->remapElements(edit, {{{1, cx4::GRIP_INDEX_TYPE}, {1, cx4::GRIP_INDEX_TYPE}}});
    // No record may appear, or a remap without effect would still leave something to undo.
    EXPECT_EQ(edit.manipCount(), 0);
    EXPECT_EQ(fixture.state(), before);
}

TEST(ExGrip, RemappedGripsMoveOntoLiveSlotsAndSwapsKeepBoth)
{
    using Map = std::map<TopoI, TopoI>;
    const auto grip = [](int32_t g) { return TopoI{g, cx4::GRIP_INDEX_TYPE}; };
    struct Case {
        const char* name;
        Map entries;
        std::vector<std::pair<uint32_t, double>> liveAtX; // slot, x of its point
        std::vector<uint32_t> deleted;
    };
    // Entries apply to the state before the remap, not one after another. In the chain, slot 4
    // gets old grip 1 and slot 1 gets old grip 0; moving in sequence would carry grip 0 on to slot
    // 4. A slot that is moved from and not refilled ends up deleted.
    const Case cases[] = {
        {"onto a live slot", {{grip(1), grip(3)}}, {{0, 0}, {2, 2}, {3, 1}}, {1}},
        {"onto a deleted slot", {{grip(1), grip(4)}}, {{4, 1}}, {1}},
        {"swap", {{grip(1), grip(2)}, {grip(2), grip(1)}}, {{1, 2}, {2, 1}}, {}},
        {"chain", {{grip(0), grip(1)}, {grip(1), grip(4)}}, {{1, 0}, {4, 1}}, {0}},
    };
    for (const Case& c : cases) {
        GripSurface fixture(6);
        // Slot 4 is the deleted target of two cases. It is erased before the state is saved, so
        // that undo must bring the gap back too.
        fixture.grips->grips().erase(4);
        const std::string before = fixture.state();
        cx4::TopologyManip edit(fixture.surface);
        fixture.grips->remapElements(edit, c.entries);
        edit.commitStep();
        for (const auto& [slot, x] : c.liveAtX) {
            EXPECT_TRUE(fixture.grips->grips().isLive(slot)) << c.name << " " << slot;
            EXPECT_EQ(fixture.grips->grips()[slot].x, x) << c.name << " " << slot;
        }
        for (const uint32_t slot : c.deleted)
            EXPECT_FALSE(fixture.grips->grips().isLive(slot)) << c.name << " " << slot;
        edit.replay(false);
        EXPECT_EQ(fixture.state(), before) << c.name;
    }
}

TEST(ExGrip, RemappingCarriesBindingsAndCompoundGripsAndUndoRestoresThem)
{
    using Map = std::map<TopoI, TopoI>;
    GripSurface fixture(5);
    fixture.giveCompoundGrip();
    // A free grip, bound to no vertex (an entry of its own, as grip edits leave it).
    fixture.grips->grips().createAt(10, point(10, 0, 0));
    fixture.grips->oddGripMap()->setGripVert(10, -1);
    const std::string before = fixture.state();

    // Vertex 2 with its compound grip moves to vertex 4, which has no primary grip of its own;
    // grip 5 of the compound grip moves to the free grip 10.
    cx4::TopologyManip edit(fixture.surface);
    // Vertex and grip entries share one map, since the index type is part of each key. Both must
    // take effect together, because the compound grip changes its vertex and one of its grips at
    // once.
    fixture.grips->remapElements(edit, Map{{{2, cx4::VERT_INDEX_TYPE}, {4, cx4::VERT_INDEX_TYPE}},
                                           {{5, cx4::GRIP_INDEX_TYPE}, {10, cx4::GRIP_INDEX_TYPE}}});
    edit.commitStep();
    const OddGripMap& map = *fixture.grips->oddGripMap();
    EXPECT_EQ(map.vertPrimaryGrip(2), -1);
    // Only the vertex moved, so its primary grip is still number 2, now bound to vertex 4.
    EXPECT_EQ(map.vertPrimaryGrip(4), 2);
    EXPECT_EQ(map.gripVert(2), 4);
    EXPECT_EQ(map.gripVert(5), -1);
    EXPECT_EQ(map.compoundGrip(2).Valence, 0);
    // Grip 10 takes the place of grip 5 in the list, and the order of the other grips stays, since
    // the position in the list gives each grip its role.
    EXPECT_EQ(map.compoundGrip(4), compoundOf({1, 1, 1}, {4, 10, 6, 7, 8, 9}));
    for (int32_t g : {4, 6, 7, 8, 9, 10})
        EXPECT_EQ(map.gripVert(g), 4) << g;
    EXPECT_FALSE(fixture.grips->grips().isLive(5));
    // Slot 10 takes the point of grip 5 and gives up the {10, 0, 0} it held before.
    EXPECT_EQ(fixture.grips->grips()[10], point(5, 1, 0));
    const std::string after = fixture.state();

    edit.replay(false);
    EXPECT_EQ(fixture.state(), before);
    edit.replay(true);
    EXPECT_EQ(fixture.state(), after);
}

TEST(ExGrip, RemappingSwappedVerticesSwapsTheirBindings)
{
    using Map = std::map<TopoI, TopoI>;
    GripSurface fixture(4);
    fixture.giveCompoundGrip();
    const std::string before = fixture.state();
    cx4::TopologyManip edit(fixture.surface);
    // Both directions must be read from the old bindings. Applied in turn, the second entry would
    // move the first vertex's data straight back.
    fixture.grips->remapElements(edit, Map{{{1, cx4::VERT_INDEX_TYPE}, {2, cx4::VERT_INDEX_TYPE}},
                                           {{2, cx4::VERT_INDEX_TYPE}, {1, cx4::VERT_INDEX_TYPE}}});
    edit.commitStep();
    const OddGripMap& map = *fixture.grips->oddGripMap();
    EXPECT_EQ(map.vertPrimaryGrip(1), 2);
    EXPECT_EQ(map.vertPrimaryGrip(2), 1);
    EXPECT_EQ(map.gripVert(1), 2);
    EXPECT_EQ(map.gripVert(2), 1);
    EXPECT_EQ(map.compoundGrip(1), compoundOf({1, 1, 1}, {4, 5, 6, 7, 8, 9}));
    // Vertex 1 had no compound grip, so the swap hands that absence to vertex 2 and leaves no copy
    // behind there.
    EXPECT_EQ(map.compoundGrip(2).Valence, 0);
    EXPECT_EQ(map.gripVert(4), 1);
    edit.replay(false);
    EXPECT_EQ(fixture.state(), before);
}

TEST(ExGrip, RemapEntriesThatNameNoSlotOfTheirKindAreReportedAndSkipped)
{
    using Map = std::map<TopoI, TopoI>;
    GripSurface fixture(3);
    const std::string before = fixture.state();
    cx4::TopologyManip edit(fixture.surface);
    cxtest::DebugCapture reports;
    // The entries in turn change a grip into a vertex, aim far past the slots, start from a slot
    // that three grips do not have, and name faces, which are neither grips nor vertices. Four
    // entries thus give three reports.
    fixture.grips->remapElements(edit, Map{{{1, cx4::GRIP_INDEX_TYPE}, {1, cx4::VERT_INDEX_TYPE}},
                                           {{0, cx4::GRIP_INDEX_TYPE}, {900000, cx4::GRIP_INDEX_TYPE}},
                                           {{7, cx4::GRIP_INDEX_TYPE}, {0, cx4::GRIP_INDEX_TYPE}},
                                           {{0, cx4::FACE_INDEX_TYPE}, {1, cx4::FACE_INDEX_TYPE}}});
    EXPECT_EQ(reports.count(), 3u);
    EXPECT_EQ(edit.manipCount(), 0);
    EXPECT_EQ(fixture.state(), before);
}

TEST(ExGrip, OwnsTheGripIndexType)
{
    CorvexSurface surface;
    ExGrip& grips = addGrips(surface);
    for (uint32_t g : {0u, 1u, 3u, 5u})
        grips.grips().createAt(g, point(g, 0, 0)); // 2 and 4 deleted
    const int32_t G = cx4::GRIP_INDEX_TYPE;
    EXPECT_TRUE(grips.refersTo({1, G}));
    EXPECT_FALSE(grips.refersTo({2, G}));
    EXPECT_FALSE(grips.refersTo({6, G}));
    EXPECT_FALSE(grips.refersTo({-1, G}));
    EXPECT_FALSE(grips.refersTo({0, cx4::VERT_INDEX_TYPE}));
    EXPECT_TRUE(surface.isValid({5, G}));
    // The end is one past the last slot and counts the deleted ones, so four live grips still give
    // 6.
    EXPECT_EQ(grips.indexEnd(G), (TopoI{6, G}));
    EXPECT_EQ(grips.indexEnd(cx4::VERT_INDEX_TYPE), (TopoI{0, cx4::VERT_INDEX_TYPE}));
    // The search starts behind the given index, so passing each result back in lists distinct free
    // slots: 2, 4, then 6 past the end. An index already beyond the end gives the next number, and
    // a foreign type gives -1.
    EXPECT_EQ(grips.nextFreeIndex({-1, G}), (TopoI{2, G}));
    EXPECT_EQ(grips.nextFreeIndex({2, G}), (TopoI{4, G}));
    EXPECT_EQ(grips.nextFreeIndex({4, G}), (TopoI{6, G}));
    EXPECT_EQ(grips.nextFreeIndex({9, G}), (TopoI{10, G}));
    EXPECT_EQ(grips.nextFreeIndex({2, cx4::FACE_INDEX_TYPE}), (TopoI{-1, cx4::FACE_INDEX_TYPE}));
    EXPECT_EQ(grips.ownIndexTypeCount(), 1);
    EXPECT_EQ(grips.ownIndexType(0), G);
    EXPECT_EQ(grips.makeKey("ogm"), "0ogm");
    EXPECT_EQ(cx4::keywordToTypeId("0g"), 0);
    EXPECT_EQ(cx4::keywordToTypeId("0m"), 0);
}

TEST(ExGrip, CopiesHoldTheirOwnGripsAndMap)
{
    GripSurface fixture(4);
    fixture.giveCompoundGrip();
    fixture.grips->grips().erase(5);
    CorvexSurface other;
    std::unique_ptr<cx4::Extension> copy = cx4::copyExtension(&other, *fixture.grips);
    auto& copied = dynamic_cast<ExGrip&>(*copy);
    EXPECT_EQ(copied.surface(), &other);
    EXPECT_EQ(textOf(copied), textOf(*fixture.grips));
    // The generation count is copied along with the grips, so the copy does not start again from a
    // fresh count.
    EXPECT_EQ(copied.grips().generation(), fixture.grips->grips().generation());
    EXPECT_NE(copied.oddGripMap(), fixture.grips->oddGripMap());

    // Writes through the copy's map; grip 4 must still come first in the original, which a shared
    // list would not allow.
    copied.oddGripMap()->CompoundGrips[2].setGrip(0, 40);
    EXPECT_EQ(fixture.grips->oddGripMap()->compoundGrip(2).getGrip(0), 4);
    // An extension without grips or a map holds nothing outside the object, so its memory use is
    // exactly its size.
    EXPECT_EQ(cx4::copyExtension(&other, *cx4::makeExtension(&other, 0))->memoryUsage(),
              static_cast<int64_t>(sizeof(ExGrip)));
}

TEST(ExGrip, SurfaceMergeCarriesGripsAndItsUndoRestoresTheSurface)
{
    GripSurface target(3);
    GripSurface source(4);
    source.giveCompoundGrip();
    const std::string before = target.state();

    cx4::OffsetMap offsets;
    // Geometry goes first, because the extensions need vert_offset in the map to bind the appended
    // grips.
    target.surface.appendGeometry(source.surface, offsets);
    target.surface.appendExtensions(source.surface, offsets);
    EXPECT_EQ(offsets["grip_offset"], 3);
    EXPECT_EQ(offsets["vert_offset"], 3);
    EXPECT_EQ(offsets["0ogm"], 1);
    const cx4::OddGripMap& map = *target.grips->oddGripMap();
    // Source vertex 2 and its primary grip 2 both move by 3, so vertex 5 has grip 5.
    EXPECT_EQ(map.vertPrimaryGrip(5), 5);
    EXPECT_EQ(map.compoundGrip(5), compoundOf({1, 1, 1}, {7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(target.grips->grips()[12], point(9, 1, 0));

    // Takes the merge back in reverse order with the same offsets, the extensions before the
    // geometry they refer to.
    target.surface.removeAppendedExtensions(source.surface, offsets);
    target.surface.removeAppended(offsets);
    EXPECT_EQ(target.state(), before);
}
