// Lines of extension types this build does not read: kept with the surface in the order read,
// written back after its own lines while it is unchanged, dropped once it changed; and the
// warnings they give (one per type, bounded, quoting little of the file).
#include "fixtures/ExampleModels.h"
#include "fixtures/ConsoleCapture.h"
#include "grips/ExGrip.h"
#include "grips/GripManips.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace cx4;

namespace {

using cxtest::exampleText;

std::string textOf(const Geometry& geometry)
{
    std::string text;
    geometry.writeToString(text);
    return text;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Lines of unregistered types, of types that read no lines yet, and an unknown keyword of the
// grips, as a newer build might write them.
const std::vector<std::string> kForeignLines = {
    "77776grip 4",        "77777zz a b",        "77776grip 3",        "0q 1 2",
    "77775uv 0 0.5 0.5",  "77776grip 0 0 1 0", "88888888888x",
};

// The grid example with the foreign lines spread through it: one before the first face, the
// rest among the grips.
std::string gridWithForeignLines()
{
    std::vector<std::string> lines = linesOf(exampleText("grid4x4.cxm"));
    std::vector<std::string> mixed;
    std::size_t next = 0;
    for (const std::string& line : lines) {
        if (line.rfind("f ", 0) == 0 && next == 0)
            mixed.push_back(kForeignLines[next++]);
        mixed.push_back(line);
        if (line.rfind("0g", 0) == 0 && next > 0 && next < kForeignLines.size())
            mixed.push_back(kForeignLines[next++]);
    }
    EXPECT_EQ(next, kForeignLines.size());
    return joined(mixed);
}

void moveFirstGrip(CorvexSurface& surface)
{
    const ExGrip* grips = findGripExtension(surface);
    ASSERT_NE(grips, nullptr);
    TopologyManip manip(surface);
    manip.addManip(std::make_unique<MoveGrip3dManip>(0, grips->grips()[0], GripPoint{9, 9, 9, 1}));
    manip.commitStep();
}

} // namespace

TEST(UnreadLines, AreKeptInOrderAndWrittenAfterTheSurfacesOwnLines)
{
    const std::string plain = exampleText("grid4x4.cxm");
    ASSERT_FALSE(plain.empty());
    cxtest::ConsoleCapture console;
    CorvexSurface s;
    ASSERT_TRUE(s.readFromString(gridWithForeignLines()));

    EXPECT_EQ(s.unreadLines(), kForeignLines);
    EXPECT_FALSE(s.unreadLinesStale());
    // Types that read no lines yet leave no empty extension behind.
    EXPECT_EQ(s.findExtension(77776), nullptr);
    EXPECT_EQ(textOf(s), plain + joined(kForeignLines));

    // Read again, the written text is a fixed point.
    CorvexSurface again;
    ASSERT_TRUE(again.readFromString(textOf(s)));
    EXPECT_EQ(again.unreadLines(), kForeignLines);
    EXPECT_EQ(textOf(again), textOf(s));
}

TEST(UnreadLines, CarriageReturnsAreNotKept)
{
    cxtest::ConsoleCapture console;
    CorvexSurface s;
    ASSERT_TRUE(s.readFromString("#CX0200\r\n\r\nf 0 0\r\n77777zz 1\r\n0q\r\r\n0r\r \r\n"));
    EXPECT_EQ(s.unreadLines(), (std::vector<std::string>{"77777zz 1", "0q", "0r\r "}));
}

TEST(UnreadLines, AChangeMakesThemStaleAndTheWriterDropsThem)
{
    cxtest::ConsoleCapture console;
    CorvexSurface s;
    ASSERT_TRUE(s.readFromString(gridWithForeignLines()));
    CorvexSurface unchanged(s);

    moveFirstGrip(s);
    EXPECT_TRUE(s.unreadLinesStale());
    EXPECT_EQ(s.unreadLines(), kForeignLines); // still held, for whoever tells the user

    // The same edit on the plain example writes exactly the same text: nothing else is left.
    CorvexSurface plain;
    ASSERT_TRUE(plain.readFromString(exampleText("grid4x4.cxm")));
    EXPECT_FALSE(plain.unreadLinesStale()); // nothing held, nothing to drop
    moveFirstGrip(plain);
    EXPECT_FALSE(plain.unreadLinesStale());
    EXPECT_EQ(textOf(s), textOf(plain));
    EXPECT_FALSE(unchanged.unreadLinesStale()); // a copy made before the change
}

TEST(UnreadLines, ClonesKeepThemWithTheirStateAndClearForgetsThem)
{
    cxtest::ConsoleCapture console;
    CorvexSurface s;
    ASSERT_TRUE(s.readFromString(gridWithForeignLines()));

    const std::unique_ptr<Geometry> fresh = s.clone();
    EXPECT_EQ(fresh->unreadLines(), kForeignLines);
    EXPECT_FALSE(fresh->unreadLinesStale());
    EXPECT_EQ(textOf(*fresh), textOf(s));

    moveFirstGrip(s);
    const std::unique_ptr<Geometry> stale = s.clone();
    EXPECT_TRUE(stale->unreadLinesStale());
    EXPECT_EQ(textOf(*stale), textOf(s));

    s.clear();
    EXPECT_TRUE(s.unreadLines().empty());
    EXPECT_FALSE(s.unreadLinesStale());

    // A new read replaces the lines held.
    ASSERT_TRUE(fresh->readFromString("#CX0200\n\n0q 7\n"));
    EXPECT_EQ(fresh->unreadLines(), (std::vector<std::string>{"0q 7"}));
}

TEST(UnreadLines, AMergeTakesNoneOfTheSourcesAndMakesTheReceiversStale)
{
    cxtest::ConsoleCapture console;
    CorvexSurface receiver;
    ASSERT_TRUE(receiver.readFromString(exampleText("grid4x4.cxm") + "77777zz receiver\n"));
    CorvexSurface source;
    ASSERT_TRUE(source.readFromString(exampleText("grid4x4.cxm") + "77777zz source\n"));

    OffsetMap offsets;
    receiver.appendGeometry(source, offsets);
    receiver.appendExtensions(source, offsets);
    EXPECT_EQ(receiver.unreadLines(), (std::vector<std::string>{"77777zz receiver"}));
    EXPECT_TRUE(receiver.unreadLinesStale());
    EXPECT_EQ(textOf(receiver).find("77777zz"), std::string::npos);
    EXPECT_FALSE(source.unreadLinesStale());
}

namespace {

std::vector<std::string> warningsOf(const std::string& text)
{
    cxtest::ConsoleCapture console;
    CorvexSurface s;
    EXPECT_TRUE(s.readFromString(text));
    return linesOf(console.text());
}

} // namespace

TEST(UnreadLineWarnings, UnregisteredTypesWarnOncePerTypeInTypeOrder)
{
    const std::vector<std::string> warnings = warningsOf(
        exampleText("grid4x4.cxm") + "77776grip 4\n77776grip 3\n77775uv 0 0.5 0.5\n77776grip 1\n");
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "Model text: skipped 1 line of extension type 77775, which this kernel does "
                  "not read",
                  "Model text: skipped 3 lines of extension type 77776, which this kernel does "
                  "not read"}));
}

TEST(UnreadLineWarnings, UnknownKeywordsOfAReadTypeAreNamedAsSuch)
{
    EXPECT_EQ(warningsOf("#CX0200\n\n0q 1\n0g 1 2 3 1\n0q 2\n"),
              (std::vector<std::string>{
                  "Model text: skipped 2 lines with unknown keyword 0q of extension type 0 (grips)"}));
    EXPECT_EQ(warningsOf("#CX0200\n\n0q 1\n0r\n0q\n"),
              (std::vector<std::string>{"Model text: skipped 3 lines with unknown keywords 0q, "
                                        "... of extension type 0 (grips)"}));
}

TEST(UnreadLineWarnings, StayFewAndShortWhateverTheFileHolds)
{
    // Half a million distinct unknown keywords of the grips, as many distinct unregistered
    // types, and words far longer than a line of a warning may quote.
    std::string text = "#CX0200\n\n";
    const std::string longWord(5000, 'q');
    text += "0" + longWord + " 1\n" + std::string(3000, '7') + "z\n";
    text += "12\x1b[2Jz\n"; // a terminal escape in a keyword
    for (int i = 0; i < 500000; ++i) {
        text += "0q" + std::to_string(i) + " 1\n";
        text += std::to_string(200000 + i) + "x\n";
    }
    const std::vector<std::string> warnings = warningsOf(text);
    EXPECT_LE(warnings.size(), 20u);
    for (const std::string& warning : warnings) {
        EXPECT_LE(warning.size(), 80u + 100u) << warning;
        EXPECT_EQ(warning.find('\x1b'), std::string::npos);
    }
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.front(), "Model text: skipped 500001 lines with unknown keywords 0" +
                                    longWord.substr(0, 79) + "..., ... of extension type 0 (grips)");
    EXPECT_NE(warnings.back().find("further extension types"), std::string::npos)
        << warnings.back();
}
