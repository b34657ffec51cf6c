/*
 * Checks the odd-grip map and the compound grips it stores: their memory layout, their lookups,
 * their text form and the joining of two maps. The map ties each grip to a vertex and each vertex
 * to a primary grip and perhaps a compound grip, in three arrays that grow on writing and read as
 * "none" past their ends. Its text holds spoke lengths but no offsets, so reading rebuilds them.
 * Bad lines are either ignored or refused with an exception, and in both cases the map must stay
 * as it was.
 */
#include "grips/OddGripMap.h"

#include "GripTestSupport.h"
#include "fixtures/DebugCapture.h"
#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using cx4::CompoundGrip;
using cx4::OddGripMap;
using griptest::compoundOf;

namespace {

std::string printed(const CompoundGrip& compound)
{
    std::ostringstream os;
    compound.print(os);
    return os.str();
}

// gripCount limits how many grip slots are written and, through the vertices they name, which
// compound grips follow.
std::string written(const OddGripMap& map, int32_t gripCount)
{
    std::ostringstream os;
    map.writeText(0, gripCount, os, "\n");
    return os.str();
}

// Feeds one "0m <word> ..." line the way the grip extension does.
void readLine(OddGripMap& map, const std::string& rest)
{
    std::istringstream is(rest);
    std::string word;
    is >> word;
    // The word has already been taken from the stream, so the map reads on from the first number.
    map.readTextLine(word, is);
}

// Reads every line of a map text after its "odd-grip-map" header.
OddGripMap readBack(const std::string& text)
{
    OddGripMap map;
    std::istringstream lines(text);
    std::string line;
    // The header is consumed here because it is only compared, not passed to the map.
    std::getline(lines, line);
    EXPECT_EQ(line, "0m odd-grip-map");
    while (std::getline(lines, line)) {
        EXPECT_EQ(line.substr(0, 3), "0m ");
        readLine(map, line.substr(3));
    }
    return map;
}

} // namespace

TEST(CompoundGrip, AssignLaysOutSectorsAndEndOffsets)
{
    struct Case {
        std::vector<int32_t> lengths;
        int32_t valence;
        std::vector<int32_t> ends;
        int32_t gripCount;
    };
    // In these cases sector s holds length[s] * (length[s + 1] + 1) entries, with the last sector
    // wrapping round to the first, and the end offsets count from 2 * valence. For {2, 0, 1} the
    // sectors hold 2 * 1 = 2, 0 and 1 * 3 = 3 entries, so the ends are 6 + 2 = 8, 8 and 11, with 5
    // entries in all.
    const Case cases[] = {
        {{1, 1, 1}, 3, {8, 10, 12}, 6},
        {{2, 0, 1}, 3, {8, 8, 11}, 5}, // sector 1 has no positions
        {{1, 2, 1, 1, 1}, 5, {13, 17, 19, 21, 23}, 13},
        {{}, 0, {}, 0},
        {{0, 0, 0}, 0, {}, 0}, // every sector empty: no compound grip at all
    };
    for (const Case& c : cases) {
        CompoundGrip compound;
        compound.assign(c.lengths);
        EXPECT_EQ(compound.Valence, c.valence);
        EXPECT_EQ(compound.gripCount(), c.gripCount);
        // The bound is the resulting valence, not the number of lengths given, since all-zero
        // lengths collapse to valence 0.
        for (int32_t s = 0; s < compound.Valence; ++s) {
            EXPECT_EQ(compound.spokeLength(s), c.lengths[s]);
            EXPECT_EQ(compound.spokeEnd(s), c.ends[s]);
        }
        // Entries start as "none" until setGrip fills them.
        for (int32_t e = 0; e < compound.gripCount(); ++e)
            EXPECT_EQ(compound.getGrip(e), -1);
    }
}

TEST(CompoundGrip, PrintsEveryPartAndEmptyOnesShort)
{
    EXPECT_EQ(printed(compoundOf({1, 1, 1}, {4, 5, -1, 7, 8, 9})),
              "CompoundGrip( Valence=3 SpokeLengths={1, 1, 1} SpokeEndI={8, 10, 12} "
              "Grips={4, 5, -1, 7, 8, 9} )");
    EXPECT_EQ(printed(CompoundGrip{}), "CompoundGrip( Valence=0 )");
}

TEST(CompoundGrip, CopiesAreDeepAndCompareByContent)
{
    const CompoundGrip original = compoundOf({1, 1, 1}, {4, 5, 6, 7, 8, 9});
    CompoundGrip copy = original;
    EXPECT_EQ(copy, original);
    // A write to the copy must not reach the original, whose entry 2 stays 6.
    copy.setGrip(2, 40);
    EXPECT_EQ(original.getGrip(2), 6);
    EXPECT_FALSE(copy == original);
    EXPECT_TRUE(copy.containsGrip(40));
    EXPECT_FALSE(original.containsGrip(40));
    // -1 marks an empty entry, and a compound grip without entries does not hold even that.
    EXPECT_FALSE(CompoundGrip{}.containsGrip(-1));
    EXPECT_EQ(CompoundGrip{}, compoundOf({0, 0}, {}));
}

TEST(OddGripMap, LookupsPastTheEndReadNoneWithoutGrowing)
{
    OddGripMap map;
    // A write past the end grows the array just far enough and fills the gap with -1: index 3
    // gives four entries.
    map.setGripVert(3, 7);
    map.setVertPrimaryGrip(2, 3);
    map.setCompoundGrip(4, compoundOf({1, 1, 1}, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(map.GripVert, (std::vector<int32_t>{-1, -1, -1, 7}));
    EXPECT_EQ(map.VertPrimaryGrip, (std::vector<int32_t>{-1, -1, 3}));
    ASSERT_EQ(map.CompoundGrips.size(), 5u);
    EXPECT_EQ(map.CompoundGrips[0].Valence, 0);

    // Reading past either end answers -1, or an empty compound grip, and the sizes checked below
    // show that it adds no slots.
    EXPECT_EQ(map.gripVert(10), -1);
    EXPECT_EQ(map.gripVert(-1), -1);
    EXPECT_EQ(map.vertPrimaryGrip(10), -1);
    EXPECT_EQ(map.compoundGrip(10).Valence, 0);
    EXPECT_EQ(map.GripVert.size(), 4u);
    EXPECT_EQ(map.VertPrimaryGrip.size(), 3u);
    EXPECT_EQ(map.CompoundGrips.size(), 5u);

    cxtest::DebugCapture reports;
    // A negative index cannot be grown to, so the write is reported and dropped.
    map.setVertPrimaryGrip(-1, 3);
    map.setGripVert(-1, 3);
    EXPECT_EQ(reports.count(), 2u);
    EXPECT_EQ(map.VertPrimaryGrip.size(), 3u);
}

TEST(OddGripMap, WritesGripLinesThenCompoundGripsOfTheVerticesNamed)
{
    // Grips 0-2 are the primary grips of vertices 0-2, grip 3 belongs to vertex 2 without
    // being primary, grip 4 to no vertex.
    OddGripMap map;
    map.GripVert = {0, 1, 2, 2, -1};
    map.VertPrimaryGrip = {0, 1, 2};
    map.setCompoundGrip(2, compoundOf({1, 1, 1}, {3, -1, 5, 6, 7, 8}));
    map.setCompoundGrip(3, compoundOf({1, 1, 1}, {9, 9, 9, 9, 9, 9})); // beyond vertex 2

    // A grip's number is not written: it is the position of its line. "gvp" says that the grip is
    // also the primary of the vertex, "gv" that it is merely bound to it. Grip 3 names vertex 2,
    // whose primary is grip 2, so it gets "gv 2". The highest vertex named is 2, which leaves out
    // the compound grip of vertex 3.
    EXPECT_EQ(written(map, 5), "0m odd-grip-map\n"
                               "0m gvp 0\n"
                               "0m gvp 1\n"
                               "0m gvp 2\n"
                               "0m gv 2\n"
                               "0m gv -1\n"
                               "0m cg 2 3 1 1 1 3 -1 5 6 7 8\n");
    // Only grips below the slot count get lines, and the vertices they name bound the "cg"
    // lines; with no vertex named only vertex 0 could have one.
    EXPECT_EQ(written(map, 2), "0m odd-grip-map\n0m gvp 0\n0m gvp 1\n");
    OddGripMap unbound;
    unbound.GripVert = {-1};
    unbound.setCompoundGrip(0, compoundOf({1, 1, 1}, {1, 2, 3, 4, 5, 6}));
    unbound.setCompoundGrip(1, compoundOf({1, 1, 1}, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(written(unbound, 1), "0m odd-grip-map\n0m gv -1\n0m cg 0 3 1 1 1 1 2 3 4 5 6\n");
}

TEST(OddGripMap, TextReadsBackToTheSameMap)
{
    OddGripMap map;
    map.GripVert = {0, 1, 2, 2, -1, 2};
    map.VertPrimaryGrip = {0, 1, 2};
    // Lengths {2, 0, 1} put an empty sector into the text, which has to come back with the same
    // five entries.
    map.setCompoundGrip(1, compoundOf({2, 0, 1}, {3, -1, 5, 6, 7}));
    map.setCompoundGrip(2, compoundOf({1, 1, 1}, {3, 5, -1, 7, 8, 9}));
    const std::string text = written(map, 6);

    const OddGripMap read = readBack(text);
    EXPECT_EQ(read.GripVert, map.GripVert);
    EXPECT_EQ(read.VertPrimaryGrip, map.VertPrimaryGrip);
    EXPECT_EQ(read.compoundGrip(1), map.compoundGrip(1));
    EXPECT_EQ(read.compoundGrip(2), map.compoundGrip(2));
    // Writing the map again also covers what the field comparisons leave out.
    EXPECT_EQ(written(read, 6), text);
}

TEST(OddGripMap, CompoundGripLineRebuildsOffsetsOrIsDropped)
{
    OddGripMap map;
    // The line gives vertex 5, valence 3, three spoke lengths and then six entries. The ends 8, 10
    // and 12 are worked out from the lengths.
    readLine(map, "cg 5 3 1 1 1 10 11 -1 13 14 15");
    const CompoundGrip& compound = map.compoundGrip(5);
    ASSERT_EQ(compound.Valence, 3);
    EXPECT_EQ(compound.spokeEnd(0), 8);
    EXPECT_EQ(compound.spokeEnd(1), 10);
    EXPECT_EQ(compound.spokeEnd(2), 12);
    EXPECT_EQ(compound.getGrip(2), -1);
    EXPECT_EQ(compound.getGrip(5), 15);

    // A spoke length of 800 or a valence of a million leaves the map as it was.
    const OddGripMap before = map;
    readLine(map, "cg 5 3 800 1 1 10 11 12 13 14 15");
    readLine(map, "cg 6 1000000 1");
    // An unknown word is passed over without an exception.
    readLine(map, "xx 1 2 3");
    EXPECT_EQ(map, before);
    // Every sector empty: the vertex's entry becomes empty and nothing more is read.
    readLine(map, "cg 5 2 0 0");
    EXPECT_EQ(map.compoundGrip(5).Valence, 0);
}

TEST(OddGripMap, RejectsLinesThatNameNoVertexOrAskForMoreThanTheyHold)
{
    std::string hugeSectors = "cg 1 4000";
    for (int i = 0; i < 4000; ++i)
        hugeSectors += " 799"; // 2.5e9 grip entries: more than an int32 array addresses
    const std::string lines[] = {
        "gvp -1",
        "gvp 4294967295",        // -1 spelled as an unsigned number
        "gv 3000000000",         // beyond any int32 vertex
        "gv",                    // no vertex at all
        "gvp 2000000",           // beyond the vertex slots a map may grow to unchecked
        "cg -1 3 1 1 1 1 2 3 4 5 6",
        "cg 5 3 1 1 1 10 11 12", // 6 entries asked for, 3 given
        "cg 5 3 799 799 799",    // 1.9 million entries asked for, none given
        "cg 5 3 1 1",            // a spoke length missing
        "cg 5",                  // no valence
        "cg 5 3 1 1 1 1 2 3 4 5 4294967294",
        hugeSectors,
    };
    for (const std::string& line : lines) {
        OddGripMap map;
        // The map starts with content, so that a line which overwrote or added anything before
        // being refused would be noticed.
        map.GripVert = {0};
        map.VertPrimaryGrip = {0};
        const OddGripMap before = map;
        try {
            // Reaching the line after this one means that nothing was thrown. The reader must
            // check a line in full before it stores any of it, or the comparison at the end of the
            // loop fails.
            readLine(map, line);
            ADD_FAILURE() << "accepted: " << line.substr(0, 40);
        } catch (const cxex& e) {
            EXPECT_EQ(e.getCode(), cxex::InvalidInput) << line.substr(0, 40);
            EXPECT_NE(e.getMessage().find("Odd-grip-map line"), std::string::npos);
        }
        EXPECT_EQ(map, before) << line.substr(0, 40);
    }
}

TEST(OddGripMap, VertexLimitComesFromTheCaller)
{
    OddGripMap map;
    std::istringstream rest(" 2000000");
    // The same vertex is refused under the default limit in the test above; a limit of 3000000
    // lets it in. Grip 0 becomes its primary, as the map had no grips yet.
    map.readTextLine("gvp", rest, 3000000);
    EXPECT_EQ(map.vertPrimaryGrip(2000000), 0);
    std::istringstream beyond(" 2 3 1 1 1 1 2 3 4 5 6");
    // The limit is a count of slots: with 2, the vertices 0 and 1 are allowed and vertex 2 is
    // refused.
    EXPECT_THROW(map.readTextLine("cg", beyond, 2), cxex);
}

TEST(OddGripMap, AppendCutsToTheOffsetsAndShiftsTheSourceEntries)
{
    OddGripMap map;
    map.GripVert = {0, 1, 1, 2, 2, 2};  // cut to 4 grips
    map.VertPrimaryGrip = {0};          // grown to 3 vertices
    map.setCompoundGrip(1, compoundOf({1, 1, 1}, {2, 3, 4, 5, 6, 7}));

    OddGripMap source;
    source.GripVert = {0, -1, 1};
    source.VertPrimaryGrip = {0, -1};
    source.setCompoundGrip(1, compoundOf({1, 1, 1}, {2, -1, 0, 1, 2, 2}));

    // The map is first brought to 4 grips and 3 vertices. Then source grips move up by 4 and
    // source vertices by 3, while -1 stays -1: bindings {0, -1, 1} become {3, -1, 4}, and the
    // compound grip of source vertex 1 lands on vertex 4 with its entry 2 turned into 6.
    map.append(source, 4, 3);
    EXPECT_EQ(map.GripVert, (std::vector<int32_t>{0, 1, 1, 2, 3, -1, 4}));
    EXPECT_EQ(map.VertPrimaryGrip, (std::vector<int32_t>{0, -1, -1, 4, -1}));
    ASSERT_EQ(map.CompoundGrips.size(), 5u);
    // Cutting the grip array leaves compound entries alone, so this one still names grips 4 to 7.
    EXPECT_EQ(map.compoundGrip(1), compoundOf({1, 1, 1}, {2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(map.compoundGrip(3).Valence, 0);
    EXPECT_EQ(map.compoundGrip(4), compoundOf({1, 1, 1}, {6, -1, 4, 5, 6, 6}));

    // Resizing cuts all three arrays, and with them the compound grip at vertex 4.
    map.resize(4, 3);
    EXPECT_EQ(map.GripVert, (std::vector<int32_t>{0, 1, 1, 2}));
    EXPECT_EQ(map.VertPrimaryGrip, (std::vector<int32_t>{0, -1, -1}));
    EXPECT_EQ(map.CompoundGrips.size(), 3u);

    OddGripMap self = source;
    // Here the source is the map being grown, so its entries must be taken as they were before the
    // append: {0, -1, 1} is followed by the same values moved up by 2.
    self.append(self, 3, 2);
    EXPECT_EQ(self.GripVert, (std::vector<int32_t>{0, -1, 1, 2, -1, 3}));
}
