// User knots: read and written by position, shared by a split, added by a join, dropped with
// their edge, taken from a set interval, merged and taken back, each change one undoable record.
#include "GripTestSupport.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/SurfaceSummary.h"

#include "foundation/Enums.h"
#include "grips/ExUserKnots.h"
#include "grips/UserKnotManips.h"
#include "refine/MeshRemoval.h"
#include "refine/TopologyEditor.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"
#include "surface/ExtensionRegistry.h"
#include "surface/TopologyManip.h"
#include "textio/ModelTextReader.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

using namespace cx4;

namespace {

// The 4x4 grid (40 edges, intervals 1) with the given "106ek" lines.
void readGrid(CorvexSurface& s, const std::string& knotLines)
{
    // The knot lines go behind the example model in the same text. They carry no edge number, so
    // the first line belongs to edge 0, the second to edge 1 and so on.
    ModelTextReader reader(s);
    // In a void helper a failed ASSERT leaves only the helper: the calling test goes on with
    // whatever was read.
    ASSERT_TRUE(reader.readText(cxtest::exampleText("grid4x4.cxm") + knotLines));
}

std::string knotLines(const std::string& text) { return griptest::linesStartingWith(text, "106ek "); }

// Edge 0 runs from vertex 0 to vertex 1 along the grid's bottom row.
std::string knotOnEdge0(double knot) { return "106ek " + std::to_string(knot) + "\n"; }

} // namespace

// An entry's place in the list is its edge index, so an unreadable line must still take a slot or
// the later knots would slide to the wrong edges. Values have to survive writing and reading
// without any rounding.
TEST(ExUserKnots, TextIsPositionalExactAndBoundedByTheEdges)
{
    EXPECT_EQ(keywordToTypeId("106ek"), 106);
    CorvexSurface s;
    // The third value does not read: it still takes edge 2's slot, as -1.
    readGrid(s, "106ek 0.1\n106ek -1\n106ek x\n106ek 2.5\n");
    ExUserKnots* knots = findUserKnots(s);
    ASSERT_NE(knots, nullptr);
    // Compared without a tolerance: the text 0.1 must read to the same double as the literal.
    EXPECT_EQ(knots->userKnot(0), 0.1);
    EXPECT_EQ(knots->userKnot(2), -1.0);
    EXPECT_EQ(knots->userKnot(3), 2.5);
    EXPECT_TRUE(checkSurface(s, std::cout));

    // The second surface is checked both by its values and by its text, so a digit lost in writing
    // or a slot shifted in reading shows up.
    const std::string written = cxtest::surfaceText(s);
    CorvexSurface again;
    ModelTextReader(again).readText(written);
    EXPECT_EQ(findUserKnots(again)->userKnots(), knots->userKnots());
    EXPECT_EQ(cxtest::surfaceText(again), written);

    // More entries than edges: only the edges' lines are written.
    std::string many;
    for (int i = 0; i < 45; ++i)
        many += "106ek 1.5\n";
    CorvexSurface longer;
    readGrid(longer, many);
    // Reading does not cut the list: all 45 entries are kept for the 40 edges, and the surplus
    // five are left out only when the text is written.
    EXPECT_EQ(findUserKnots(longer)->userKnots().size(), 45u);
    std::istringstream lines(knotLines(cxtest::surfaceText(longer)));
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        ++count;
    EXPECT_EQ(count, static_cast<int>(longer.edges().size()));
}

TEST(ExUserKnots, SplitSharesTheKnotInTheRatioOfTheIntervals)
{
    // The columns are the knot on edge 0 before the split and the knots expected on its two
    // halves. With intervals 1 and 2 a knot of 3 becomes 3 * 1/3 = 1 and 3 * 2/3 = 2. A knot of 0
    // stays on the first half and leaves the second with none (-1), and an edge without a knot
    // gives none to either.
    struct Case {
        double knot;
        double first;
        double second;
    };
    for (const Case& c : {Case{3.0, 1.0, 2.0}, Case{0.0, 0.0, -1.0}, Case{-1.0, -1.0, -1.0}}) {
        SCOPED_TRACE(c.knot);
        CorvexSurface s;
        readGrid(s, knotOnEdge0(c.knot));
        const std::string before = cxtest::surfaceText(s);
        TopologyManip manip(s);
        // Taken before the split: the 40 edges fill slots 0 to 39, so this count is the index of
        // the edge that the split adds.
        const int32_t edges = static_cast<int32_t>(s.edges().size());
        TopologyEditor(s).splitEdge(manip, 0, 1.0, 2.0);
        manip.commitStep();
        const ExUserKnots& knots = *findUserKnots(s);
        EXPECT_EQ(knots.userKnot(0), c.first);
        EXPECT_EQ(knots.userKnot(edges), c.second); // the new edge is the first free slot
        EXPECT_TRUE(griptest::undoesAndRedoes(manip, s, before));
    }
}

// A joined edge gets the sum of the two knots only if both edges have one. With 1 and -1 the
// result is -1, not the plain sum 0, because -1 means no knot and is not a length.
TEST(ExUserKnots, JoinAddsBothKnotsOrDropsBoth)
{
    struct Case {
        double a;
        double b;
        double joined;
    };
    for (const Case& c : {Case{1.0, 2.0, 3.0}, Case{1.0, -1.0, -1.0}}) {
        SCOPED_TRACE(c.b);
        CorvexSurface s;
        // Read without knot lines, and the extension is made only after the split, so the two
        // halves get exactly the knots of the case and nothing that the split worked out.
        readGrid(s, "");
        TopologyManip manip(s);
        const int32_t vert = TopologyEditor(s).splitEdge(manip, 0, 0.5, 0.5).index();
        manip.commitStep();
        const int32_t newEdge = static_cast<int32_t>(s.edges().size()) - 1;
        manip.createExtension(ExUserKnots::kTypeId);
        ExUserKnots* knots = findUserKnots(s);
        ASSERT_NE(knots, nullptr);
        knots->setUserKnot(manip, 0, c.a);
        knots->setUserKnot(manip, newEdge, c.b);
        manip.commitStep();

        dissolveVert(s, manip, vert);
        manip.commitStep();
        // The test does not rely on which of the two edges the join keeps. It asks the surface and
        // then expects the sum on the survivor and no knot on the other.
        const bool firstKept = s.isValid({0, EDGE_INDEX_TYPE});
        const int32_t kept = firstKept ? 0 : newEdge;
        const int32_t gone = firstKept ? newEdge : 0;
        EXPECT_FALSE(s.isValid({gone, EDGE_INDEX_TYPE}));
        EXPECT_EQ(knots->userKnot(kept), c.joined);
        EXPECT_EQ(knots->userKnot(gone), -1.0);
        EXPECT_TRUE(checkSurface(s, std::cout));
        // The undo also takes back the creation of the extension, so the pointer in knots must not
        // be used after it. The last check looks the extension up again.
        manip.replay(false);
        manip.replay(true); // makes the extension again
        EXPECT_EQ(findUserKnots(s)->userKnot(kept), c.joined);
    }
}

TEST(ExUserKnots, DeletionDropsTheKnotAndASetIntervalIsRecorded)
{
    CorvexSurface s;
    readGrid(s, knotOnEdge0(2.0) + "106ek 4\n");
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    // Edge 1 had the knot 4. Setting its interval to 0.75 must replace that knot by the same
    // value, as part of the transaction.
    manip.setInterval(1, 0.75);
    manip.commitStep();
    ExUserKnots& knots = *findUserKnots(s);
    EXPECT_EQ(knots.userKnot(1), 0.75);

    // Removing the bottom-left face deletes its two boundary edges, 0 among them.
    ASSERT_TRUE(removeFace(s, manip, 0));
    manip.commitStep();
    EXPECT_FALSE(s.isValid({0, EDGE_INDEX_TYPE}));
    EXPECT_EQ(knots.userKnot(0), -1.0);
    EXPECT_TRUE(checkSurface(s, std::cout));
    EXPECT_NE(knotLines(cxtest::surfaceText(s)), knotLines(before));
    // The text in before is older than both commit steps, so the undo has to bring back the knot 4
    // on edge 1 as well as edge 0 with its knot 2.
    EXPECT_TRUE(griptest::undoesAndRedoes(manip, s, before));
}

TEST(ExUserKnots, MergeAppendsAfterTheEdgesAndItsUndoLeavesNoTrail)
{
    CorvexSurface s;
    readGrid(s, knotOnEdge0(2.0));
    CorvexSurface other;
    readGrid(other, knotOnEdge0(5.0));
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    const OffsetMap offsets = manip.appendSurface(other);
    manip.commitStep();
    const ExUserKnots& knots = *findUserKnots(s);
    // The other surface's edge 0 becomes edge 40. The first surface has one entry only, so slots 1
    // to 39 must be padded before the 5 can go to slot 40, which makes 41 entries.
    EXPECT_EQ(offsets.at("edge_offset"), 40);
    EXPECT_EQ(knots.userKnot(0), 2.0);
    EXPECT_EQ(knots.userKnot(40), 5.0);
    EXPECT_EQ(knots.userKnots().size(), 41u);

    manip.replay(false);
    // The undo must shorten the list again: 39 padding entries left behind would be a difference
    // although they hold no knot.
    EXPECT_EQ(knots.userKnots(), std::vector<double>{2.0});
    EXPECT_EQ(cxtest::surfaceText(s), before);
}

TEST(ExUserKnots, RemapMovesKnotsByRecordsThroughACopy)
{
    CorvexSurface s;
    readGrid(s, "106ek 1\n106ek 2\n106ek 3\n");
    TopologyManip manip(s);
    ExUserKnots& knots = *findUserKnots(s);
    // A chain and a swap: 0 -> 1 -> 2 -> 0.
    knots.remapElements(manip, {{{0, EDGE_INDEX_TYPE}, {1, EDGE_INDEX_TYPE}},
                                {{1, EDGE_INDEX_TYPE}, {2, EDGE_INDEX_TYPE}},
                                {{2, EDGE_INDEX_TYPE}, {0, EDGE_INDEX_TYPE}},
                                {{5, FACE_INDEX_TYPE}, {6, FACE_INDEX_TYPE}}});
    // Edge 0 ends with the 3 that came from edge 2. Moving the values one by one in place would
    // write the 1 over edge 1's 2 before that had moved on. The face pair in the map is of another
    // index type and must not touch the knots.
    EXPECT_EQ(knots.userKnot(0), 3.0);
    EXPECT_EQ(knots.userKnot(1), 1.0);
    EXPECT_EQ(knots.userKnot(2), 2.0);
    manip.replay(false);
    EXPECT_EQ(knots.userKnots(), (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST(ExUserKnots, ChecksAndPrints)
{
    CorvexSurface s;
    // Of the negative values only -1 is allowed, as the mark for no knot, so the -2 on edge 1 is a
    // fault.
    readGrid(s, "106ek 1\n106ek -2\n");
    std::ostringstream negative;
    EXPECT_FALSE(findUserKnots(s)->checkValid(negative));
    EXPECT_NE(negative.str().find("E1 has a negative knot assigned (-2), and it's not -1.0"),
              std::string::npos)
        << negative.str();

    CorvexSurface dead;
    std::string lines;
    // The grid's edges end at 39, so the 41st line puts a knot on the edge 40 that does not exist.
    for (int i = 0; i < 41; ++i)
        lines += "106ek 1\n";
    readGrid(dead, lines);
    std::ostringstream missing;
    EXPECT_FALSE(findUserKnots(dead)->checkValid(missing));
    EXPECT_NE(missing.str().find("E40 doesn't exist but has a knot on ExUserKnots (1)"),
              std::string::npos)
        << missing.str();

    std::ostringstream printed;
    // The arguments are the edge, the old knot and the new knot, in this order. SetLinkUVManip
    // takes the new value before the old one.
    SetUserKnotManip(3, -1.0, 2.5).print(printed);
    EXPECT_EQ(printed.str(), "SetUserKnot( Edge=E3 OldKnot=-1 NewKnot=2.5 )");
}
