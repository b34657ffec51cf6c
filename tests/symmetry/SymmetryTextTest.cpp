// The symmetry lines of the model text: the exact lines written, reading them back, what a
// damaged or hostile line does, and merges of surfaces with symmetries.
#include "fixtures/TestMeshes.h"
#include "foundation/Exception.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/RadialSymmetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace cx4;

namespace {

using P = Point<3, double, 1>;

// The round-trip tests compare surfaces through this string, so two surfaces count as equal there
// when they write the same text.
std::string textOf(const Geometry& geometry)
{
    std::string text;
    geometry.writeToString(text);
    return text;
}

// Keeps the lines in the order they were written, so a caller can index into the result. Calling
// rfind with position 0 tests the start of the line only, so a 105 further along does not match.
std::vector<std::string> symmetryLines(const Geometry& geometry)
{
    std::vector<std::string> lines;
    std::istringstream in(textOf(geometry));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("105", 0) == 0)
            lines.push_back(line);
    return lines;
}

// A 2 x 1 grid with the mirror x = 0 pairing face 0 (root) with face 1.
struct MirroredGrid {
    CorvexSurface surface;
    // Neither pointer owns anything. Both refer to objects held by the surface above, so they must
    // not be used after it is gone, and a copy of this struct would still point into the original.
    ExSymmetry* symmetries = nullptr;
    AxialSymmetry* mirror = nullptr;

    MirroredGrid()
    {
        TopologyManip manip(surface);
        cxtest::buildRegularGrid(manip, 2, 1);
        // Casting to a reference throws std::bad_cast if extension 105 were of another type, so no
        // null check is needed here.
        symmetries = &dynamic_cast<ExSymmetry&>(*surface.addExtension(105));
        auto owned = std::make_unique<AxialSymmetry>(
            symmetries, SymmetryFrame({0, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}));
        // Taken before the std::move below, which leaves owned empty.
        mirror = owned.get();
        // The mirror keeps one partner list for both directions plus a set of roots. Passing true
        // fills entry 0 and marks face 0 as a root; passing false fills entry 1 without a mark.
        // Together they give the list {1, 0} with one root.
        mirror->setFaceReflection({0, 1}, true);
        mirror->setFaceReflection({1, 0}, false);
        symmetries->addSymmetry(std::move(owned), true);
    }
};

// The grid's text without symmetry lines, with lines added at the end.
std::string gridTextWith(const std::vector<std::string>& lines)
{
    CorvexSurface grid;
    TopologyManip manip(grid);
    cxtest::buildRegularGrid(manip, 2, 1);
    std::string text = textOf(grid);
    // Each line gets its own newline, so a case that ends in a carriage return reaches the reader
    // as a line with a CR LF ending.
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

const ExSymmetry& symmetriesOf(const CorvexSurface& surface)
{
    const ExSymmetry* symmetries = findSymmetryExtension(surface);
    // Throwing instead of returning null lets callers use the result directly; a surface that lost
    // its extension then fails the test with this message.
    if (!symmetries)
        throw cxex("no symmetry extension", cxex::InvalidInput);
    return *symmetries;
}

} // namespace

// A list without entries is still written as its bare tag, which is why one face pair takes eight
// lines: the kind, the plane as an origin and two axes of four numbers each, three root lists and
// three partner lists. Face 0 is written under "fr" only and face 1 under "f" only, although both
// sit in the same list in memory.
TEST(SymmetryText, AMirrorWritesItsEightLinesAndReadsBackEqual)
{
    const MirroredGrid grid;
    const std::vector<std::string> want = {
        "105sym 0", "105plane 0 0 0 1 0 1 0 0 0 0 1 0", "105a fr  0 1", "105a er", "105a vr",
        "105a f  1 0", "105a e", "105a v"};
    EXPECT_EQ(symmetryLines(grid.surface), want);

    CorvexSurface read;
    ASSERT_TRUE(read.readFromString(textOf(grid.surface)));
    // Lines the reader did not take up would be collected here, so an empty list shows that the
    // whole text was consumed.
    EXPECT_TRUE(read.unreadLines().empty());
    const ExSymmetry& symmetries = symmetriesOf(read);
    ASSERT_EQ(symmetries.symmetryCount(), 1);
    const auto& mirror = dynamic_cast<const AxialSymmetry&>(*symmetries.symmetryAt(0));
    EXPECT_EQ(mirror.frame(), grid.mirror->frame());
    EXPECT_EQ(mirror.faceReflections(), grid.mirror->faceReflections());
    EXPECT_EQ(mirror.rootFaces().size(), 1);
    // The flag gives the direction of the lookup: true goes from a root to its partner, false from
    // the partner back to its root.
    EXPECT_EQ(mirror.getFaceReflection(0, true), 1);
    EXPECT_EQ(mirror.getFaceReflection(1, false), 0);
    EXPECT_EQ(textOf(read), textOf(grid.surface));
}

TEST(SymmetryText, EveryPartOfBothKindsComesBack)
{
    MirroredGrid grid;
    // Isolating a face adds an "105isolate" line straight after the plane, which shifts the lines
    // behind it by one.
    grid.mirror->setFaceIsolated(1, true);
    grid.mirror->setEdgeReflection({3, 3}, true);
    grid.mirror->setVertReflection({0, 2}, true);
    grid.mirror->setVertReflection({2, 0}, false);
    auto rotation = std::make_unique<RadialSymmetry>(
        grid.symmetries, SymmetryFrame({1, 2, 3, 1}, {0, 1, 0, 0}, {0, 0, -1, 0}), 3, 0.75);
    // A rotation keeps separate lists for next and previous partners, unlike the mirror. True
    // lands in "ef" and false in "er", so the "r" here marks the backward list, whereas in the
    // mirror's lines it marks the roots.
    rotation->setEdgeReflection({4, 6}, true);
    rotation->setEdgeReflection({6, 4}, false);
    rotation->setFaceReflection({0, 0}, false);
    rotation->setVertReflection({5, 1}, true);
    grid.symmetries->addSymmetry(std::move(rotation), true);

    const std::vector<std::string> lines = symmetryLines(grid.surface);
    // The mirror takes nine lines here, its usual eight and the isolate line, so the rotation
    // starts at index 9.
    const std::vector<std::string> radial(lines.begin() + 9, lines.end());
    EXPECT_EQ(lines[2], "105isolate 1");
    EXPECT_EQ(lines[5], "105a vr  0 2");
    EXPECT_EQ(radial,
              (std::vector<std::string>{"105sym 1",
                                        "105plane 1 2 3 1 0 1 0 0 0 0 -1 0",
                                        "105r segments 3", "105r sweep 0.75", "105r ef  4 6",
                                        "105r er  6 4", "105r ff", "105r fr  0 0", "105r vf  5 1",
                                        "105r vr"}));

    CorvexSurface read;
    ASSERT_TRUE(read.readFromString(textOf(grid.surface)));
    EXPECT_EQ(textOf(read), textOf(grid.surface));
    const auto& readRotation =
        dynamic_cast<const RadialSymmetry&>(*symmetriesOf(read).symmetryAt(1));
    EXPECT_EQ(readRotation.segments(), 3u);
    EXPECT_EQ(readRotation.sweep(), 0.75);
    EXPECT_EQ(readRotation.getEdgeReflection(6, false), 4);
    EXPECT_TRUE(symmetriesOf(read).symmetryAt(0)->isFaceIsolated(1));

    // Axes that are not unit vectors come back unit; written again, the text stays.
    grid.mirror->setFrame(SymmetryFrame({1, 2, 3, 1}, {1, 0, 0, 0}, {0, 1, 1, 0}));
    CorvexSurface once;
    ASSERT_TRUE(once.readFromString(textOf(grid.surface)));
    CorvexSurface twice;
    ASSERT_TRUE(twice.readFromString(textOf(once)));
    // Compared with the text of the first read and not with the grid's, because that first read
    // has already scaled the axes.
    EXPECT_EQ(textOf(twice), textOf(once));
    // The Y axis (0, 1, 1) has length √2, so its z comes back as 1/√2, about 0.7071, which is
    // sqrt(0.5).
    EXPECT_NEAR(symmetriesOf(twice).symmetryAt(0)->frame().YAxis.z, std::sqrt(0.5), 1e-15);
}

// An unknown kind ends the reading of symmetries altogether: with kinds 0, 7, 1 only the 0 is
// left, although 1 is a known kind. What was read before the unknown kind stays.
TEST(SymmetryText, LinesOfAnUnknownKindDropThatSymmetryAndTheRest)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<int32_t> types; // what is left
    };
    const Case cases[] = {
        {"types 0, 7, 1", {"105sym 0", "105sym 7", "105r segments 4", "105sym 1"}, {0}},
        {"plane before any symmetry",
         {"105plane 5 5 5 1 1 0 0 0 0 1 0 0", "105sym 1", "105r segments 2"},
         {1}},
        {"unknown first", {"105sym -3", "105sym 0"}, {}},
        {"both kinds", {"105sym 1", "105sym 0"}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorvexSurface read;
        ASSERT_TRUE(read.readFromString(gridTextWith(c.lines)));
        // This throws if there is no extension, so the case that starts with kind -3 also shows
        // that the extension exists and merely holds no symmetries.
        const ExSymmetry& symmetries = symmetriesOf(read);
        std::vector<int32_t> types;
        for (int32_t i = 0; i < symmetries.symmetryCount(); ++i)
            types.push_back(symmetries.symmetryAt(i)->type());
        EXPECT_EQ(types, c.types);
        // A default frame shows that the plane line standing before any symmetry was not saved up
        // for the one that follows it.
        if (!types.empty())
            EXPECT_EQ(symmetries.symmetryAt(0)->frame(), SymmetryFrame());
    }
}

// Each pair is an index and its partner, and the list grows only as far as the highest index set.
// "0 -1  1 0" stores -1 at entry 0 and 0 at entry 1. A token such as -12 must be taken whole; read
// as -1 followed by 2 it would pass for an entry without a partner.
TEST(SymmetryText, PairsAreReadAsWholeSignedTokens)
{
    struct Case {
        const char* line;
        std::vector<int32_t> faces; // the face partner list read
    };
    const Case cases[] = {
        {"105a f  0 -1  1 0", {-1, 0}},
        {"105a f  1 -12  0 1", {}},         // a negative partner other than -1 ends the line
        {"105a f  -1 3  0 1", {}},          // as does a negative index
        {"105a f  0 1  2", {1}},            // a lone index makes no entry
        {"105a f  0 1 x 2 3", {1}},         // nor does a word
        {"105a f  0 1  1 0\r", {1, 0}},     // a carriage return ends the line
        {"105a q  0 1", {}},                // an unknown kind reads nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CorvexSurface read;
        ASSERT_TRUE(read.readFromString(gridTextWith({"105sym 0", c.line})));
        const auto& mirror =
            dynamic_cast<const AxialSymmetry&>(*symmetriesOf(read).symmetryAt(0));
        // Comparing whole vectors checks the length as well, so a spare -1 entry at the end would
        // fail the case.
        EXPECT_EQ(mirror.faceReflections(), c.faces);
    }
}

TEST(SymmetryText, AnyPlaneReadWritesATextThatReadsBackTheSame)
{
    // The cases range over weights other than 1, axes whose squares leave the range of a double,
    // an all-zero plane, an X axis with many digits, and a line that stops after two numbers.
    const char* planes[] = {
        "105plane 0 0 0 2 2 0 0 0 0 3 0 0",
        "105plane 1 2 3 4 1 2 3 4 0 0 5 7",             // axes with weights
        "105plane 0 0 0 1 1e300 1e300 0 0 0 1e-200 0 0", // squares overflow and underflow
        "105plane 0 0 0 0 0 0 0 0 0 0 0 0",
        "105plane 0 0 0 1 -0.875391774401874 0.46838351268825046 0.11960822024992207 0 0 0 1 0",
        "105plane 1 2",
    };
    for (const char* plane : planes) {
        SCOPED_TRACE(plane);
        CorvexSurface once;
        ASSERT_TRUE(once.readFromString(gridTextWith({"105sym 0", plane})));
        CorvexSurface twice;
        ASSERT_TRUE(twice.readFromString(textOf(once)));
        EXPECT_EQ(textOf(twice), textOf(once));
        const SymmetryFrame& frame = symmetriesOf(once).symmetryAt(0)->frame();
        // Unit length is required of each case, including the all-zero and the cut-off plane, so
        // the frame never keeps an axis of length zero from the text.
        EXPECT_NEAR(dot(frame.XAxis, frame.XAxis), 1.0, 1e-15);
        EXPECT_NEAR(dot(frame.YAxis, frame.YAxis), 1.0, 1e-15);
    }
    // An origin whose weight is too small to divide by gives no plane at all.
    CorvexSurface refused;
    // Dividing the origin by its weight would give 1e300 / 1e-300 = 1e600, beyond the roughly
    // 1.8e308 a double can hold. A weight of exactly 0, as in the fourth plane above, is still
    // read.
    EXPECT_THROW(refused.readFromString(gridTextWith({"105sym 0", "105plane 1e300 0 0 1e-300 1 0 0 0 0 1 0 0"})),
                 cxex);
}

TEST(SymmetryText, WhatOneReadLeavesIsWrittenAsATextThatReadsBackTheSame)
{
    // These lines repeat an index, name elements the grid lacks, give a negative segment count or
    // come before their symmetry. What the first read keeps of them is not checked here, only that
    // writing and reading it once more changes nothing.
    const std::vector<std::vector<std::string>> texts = {
        {"105sym 0", "105a er  4 -1  7 7", "105a e  7 3", "105a vr  0 -12  2 4", "105a fr  1 1"},
        {"105sym 0", "105a f  3 0  3 1", "105a fr  0 3", "105a f  0 2"},
        {"105sym 1", "105r segments -5", "105r sweep 1e-300", "105r fr  3 0  5 5  3 -1"},
        {"105sym 1", "105isolate 3 1 3", "105sym 0", "105isolate", "105sym 9", "105a f  1 1"},
        {"105a f  1 0", "105sym 0", "105sym 0", "105plane 0 0 0 1 0 0 1 0 1 0 0 0"},
    };
    for (const std::vector<std::string>& lines : texts) {
        SCOPED_TRACE(lines.front() + " ... " + lines.back());
        CorvexSurface once;
        ASSERT_TRUE(once.readFromString(gridTextWith(lines)));
        CorvexSurface twice;
        ASSERT_TRUE(twice.readFromString(textOf(once)));
        EXPECT_EQ(textOf(twice), textOf(once));
    }
}

TEST(SymmetryText, IndicesBeyondWhatTheSurfaceCanHaveAreRefused)
{
    // The bound is 1048576, or 2 to the 20th, and it holds for partners as well as indices.
    // 4294967295 is the value that becomes -1 when squeezed into 32 signed bits; it must be
    // refused and not pass as "none".
    const char* lines[] = {
        "105isolate 2000000000",
        "105a fr  2000000000 1",
        "105a e  1 1048576",
        "105isolate 4294967295",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        CorvexSurface read;
        EXPECT_THROW(read.readFromString(gridTextWith({"105sym 0", line})), cxex);
    }
    // Below the bound, and the rotation's lists alike.
    CorvexSurface read;
    ASSERT_TRUE(read.readFromString(gridTextWith({"105sym 1", "105r vf  1048575 0"})));
    const auto& rotation = dynamic_cast<const RadialSymmetry&>(*symmetriesOf(read).symmetryAt(0));
    // The list is dense and indexed by element, so a single pair at index 1048575 makes it 1048576
    // entries long. This is why large indices have to be limited.
    EXPECT_EQ(rotation.vertForward().size(), 1048576u);
    EXPECT_THROW(read.readFromString(gridTextWith({"105sym 1", "105r vr  0 1048576"})), cxex);
    ASSERT_TRUE(read.readFromString(gridTextWith({"105sym 1", "105isolate 1048575 -4 7"})));
    EXPECT_EQ(symmetriesOf(read).symmetryAt(0)->isolatedFaces().size(), 1); // -4 ends the line
}

TEST(SymmetryText, AllSymmetriesOfATextShareOneAllowanceForElementsTheSurfaceLacks)
{
    // Each line alone is within the bound; together they would hold gigabytes.
    std::vector<std::string> lines;
    // Each list reaching index 400000 needs 400001 entries. Three of them, about 1.2 million, are
    // refused, while two, about 800000, are accepted.
    for (int k = 0; k < 3; ++k) {
        lines.push_back("105sym 0");
        lines.push_back("105a f  400000 0");
    }
    CorvexSurface read;
    EXPECT_THROW(read.readFromString(gridTextWith(lines)), cxex);
    // Keeps the first four lines, which make two complete symmetries. The surface is the one whose
    // read has just thrown, so the count of 2 also shows that nothing of the failed read remains.
    lines.resize(4);
    ASSERT_TRUE(read.readFromString(gridTextWith(lines)));
    EXPECT_EQ(symmetriesOf(read).symmetryCount(), 2);
}

TEST(SymmetryText, ARotationWithoutItsSegmentLineKeepsNoSegments)
{
    CorvexSurface read;
    // The "zz" line names no known list and changes nothing, and the sweep is kept even though no
    // segment count accompanies it.
    ASSERT_TRUE(read.readFromString(gridTextWith({"105sym 1", "105r sweep 0.5", "105r zz 1 2"})));
    const auto& rotation = dynamic_cast<const RadialSymmetry&>(*symmetriesOf(read).symmetryAt(0));
    EXPECT_EQ(rotation.segments(), 0u);
    EXPECT_EQ(rotation.sweep(), 0.5);
    Matrix4 m;
    rotation.getTransform(m, 0, 1, false);
    // With zero segments the step from one segment to the next must come out as the identity, and
    // the argument 0 leaves no room for rounding.
    EXPECT_TRUE(m.isNearIdentity(0));
}

// Both grids mirror across the same plane, so the merge keeps one symmetry and extends its lists.
// The appended faces start at 2, which turns the source's pair 0 and 1 into 2 and 3, with 2 again
// the root.
TEST(SymmetryMerge, EqualSymmetriesTakeOverTheAppendedPartners)
{
    MirroredGrid target;
    const MirroredGrid source;
    TopologyManip manip(target.surface);
    manip.appendSurface(source.surface);
    manip.commitStep();
    const ExSymmetry& symmetries = symmetriesOf(target.surface);
    ASSERT_EQ(symmetries.symmetryCount(), 1);
    const auto& mirror = dynamic_cast<const AxialSymmetry&>(*symmetries.symmetryAt(0));
    EXPECT_EQ(mirror.faceReflections(), (std::vector<int32_t>{1, 0, 3, 2}));
    EXPECT_EQ(mirror.getFaceReflection(2, true), 3);

    manip.replay(false);
    // Undoing cuts the list back to two entries in the same mirror object, so the reference taken
    // before the undo is still good.
    EXPECT_EQ(mirror.faceReflections(), (std::vector<int32_t>{1, 0}));
}

TEST(SymmetryMerge, DifferentSymmetriesAreDroppedAndComeBackOnUndo)
{
    MirroredGrid target;
    const std::string before = textOf(target.surface);
    MirroredGrid source;
    // Moves the source's plane to x = 1 while the target's stays at x = 0, so the two symmetries
    // no longer match.
    source.mirror->setFrame(SymmetryFrame({1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}));
    TopologyManip manip(target.surface);
    manip.appendSurface(source.surface);
    manip.commitStep();
    EXPECT_EQ(target.surface.findExtension(105), nullptr);

    manip.replay(false);
    ASSERT_NE(target.surface.findExtension(105), nullptr);
    // The mark must be cleared along with the undo, since an extension that is still marked
    // ignores later merges.
    EXPECT_FALSE(symmetriesOf(target.surface).removeMark());
    EXPECT_EQ(textOf(target.surface), before);
}

TEST(SymmetryMerge, ASurfaceWithoutSymmetriesTakesThemAtTheOffsets)
{
    CorvexSurface target;
    {
        // The inner scope ends the manip that built the grid before another one starts on the same
        // surface.
        TopologyManip build(target);
        cxtest::buildRegularGrid(build, 2, 1);
    }
    const MirroredGrid source;
    TopologyManip manip(target);
    manip.appendSurface(source.surface);
    manip.commitStep();
    const ExSymmetry& symmetries = symmetriesOf(target);
    ASSERT_EQ(symmetries.symmetryCount(), 1);
    const auto& mirror = dynamic_cast<const AxialSymmetry&>(*symmetries.symmetryAt(0));
    // The target's own two faces get -1, no partner, and the source's pair follows at offset 2.
    EXPECT_EQ(mirror.faceReflections(), (std::vector<int32_t>{-1, -1, 3, 2}));
    EXPECT_EQ(mirror.frame(), source.mirror->frame());
}

TEST(SymmetryMerge, AMarkedExtensionIgnoresFurtherMerges)
{
    MirroredGrid target;
    target.symmetries->setRemoveMark(true);
    const MirroredGrid source;
    // The offsets are the element counts of a 2 x 1 grid: 6 vertices, 7 edges and 2 faces. Without
    // the mark this merge would lengthen the list to {1, 0, 3, 2}.
    OffsetMap offsets{{"vert_offset", 6}, {"edge_offset", 7}, {"face_offset", 2}};
    target.symmetries->appendFrom(*source.symmetries, offsets);
    EXPECT_EQ(target.mirror->faceReflections(), (std::vector<int32_t>{1, 0}));
    // The ignored merge leaves no entry of its own in the map, and truncating with that same map
    // then changes neither the partners nor the mark.
    EXPECT_EQ(offsets.count("105remove_flag"), 0u);
    target.symmetries->truncateTo(offsets);
    EXPECT_EQ(target.mirror->faceReflections(), (std::vector<int32_t>{1, 0}));
    EXPECT_TRUE(target.symmetries->removeMark());
}
