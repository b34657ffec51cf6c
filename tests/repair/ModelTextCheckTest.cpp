#include "repair/ModelTextCheck.h"

#include "fixtures/ExampleModels.h"
#include "surface/CorvexSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The example grid's text with the n-th line (1 = the header's) replaced.
std::string gridWithLine(uint64_t n, const std::string& line)
{
    // Walks past n - 1 newlines and swaps only the characters before the next one. The newline
    // stays, so the records below keep their line numbers. n must be a line the text has.
    std::string text = cxtest::exampleText("grid4x4.cxm");
    std::size_t start = 0;
    for (uint64_t k = 1; k < n; ++k)
        start = text.find('\n', start) + 1;
    return text.replace(start, text.find('\n', start) - start, line);
}

// The line number of the first line that starts with prefix.
uint64_t lineStarting(const std::string& text, const std::string& prefix)
{
    // Compares at line starts only, so a prefix further along a line does not count. Lines are
    // numbered from 1, which leaves 0 free to mean that no line matched.
    uint64_t n = 1;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1, ++n)
        if (text.compare(at, prefix.size(), prefix) == 0)
            return n;
    return 0;
}

std::vector<uint64_t> linesOf(const std::vector<cx4::ModelProblem>& problems)
{
    std::vector<uint64_t> lines;
    for (const cx4::ModelProblem& problem : problems)
        lines.push_back(problem.line);
    return lines;
}

} // namespace

TEST(ModelTextCheck, SoundModelHasNoProblems)
{
    cx4::CorvexSurface surface;
    const cx4::ModelTextCheck model = cx4::readModelText(surface, cxtest::exampleText("grid4x4.cxm"), true);
    EXPECT_TRUE(model.read && model.checked && model.sound);
    EXPECT_TRUE(model.problems.empty());
    EXPECT_TRUE(model.unreadNumbers.empty());
}

// Each sentence comes with the line of the record it names: a link, an edge, a grip, the
// degree; the line counting cut sentences names none.
TEST(ModelTextCheck, SentencesCarryTheLinesOfTheirRecords)
{
    const std::string grid = cxtest::exampleText("grid4x4.cxm");
    const uint64_t firstLink = lineStarting(grid, "l ");
    const uint64_t firstEdge = lineStarting(grid, "e ");
    const uint64_t firstGrip = lineStarting(grid, "0g ");
    // A product is zero if any factor is, so one assertion covers all three searches.
    ASSERT_GT(firstLink * firstEdge * firstGrip, 0u);
    cx4::CorvexSurface surface;
    {
        // The third link made its own neighbour.
        const cx4::ModelTextCheck model = cx4::readModelText(surface, gridWithLine(firstLink + 2, "l 3 1 2 0 0 0 0"), true);
        ASSERT_FALSE(model.sound);
        ASSERT_FALSE(model.problems.empty());
        // The first link line holds L0, so the line at firstLink + 2 holds L2. Other links may get
        // sentences too; only those that open with L2 are held to this line.
        for (const cx4::ModelProblem& problem : model.problems)
            if (problem.text.rfind("L2 ", 0) == 0)
                EXPECT_EQ(problem.line, firstLink + 2) << problem.text;
        EXPECT_EQ(cx4::describeModelProblem("m.cxm", model.problems.front()),
                  "m.cxm:" + std::to_string(model.problems.front().line) + ": " + model.problems.front().text);
    }
    {
        // 1e400 is beyond the range of a double. The one bad field shows up twice on the same
        // line: as a warning from the reader, and as a NaN interval that the check then reports.
        const cx4::ModelTextCheck model = cx4::readModelText(surface, gridWithLine(firstEdge + 1, "e 1 1e400"), true);
        ASSERT_EQ(model.problems.size(), 1u);
        EXPECT_EQ(model.problems[0].text, "E1 has a knot interval that is not a finite number: nan");
        EXPECT_EQ(model.problems[0].line, firstEdge + 1);
        ASSERT_EQ(model.unreadNumbers.size(), 1u);
        EXPECT_EQ(model.unreadNumbers[0].line, firstEdge + 1);
        EXPECT_EQ(model.unreadNumbers[0].text,
                  "warning: cannot read \"1e400\" as a number; the fields from it to the end of the line keep their defaults");
    }
    {
        const cx4::ModelTextCheck model = cx4::readModelText(surface, gridWithLine(3, "degree 2"), true);
        ASSERT_EQ(model.problems.size(), 1u);
        EXPECT_EQ(model.problems[0].line, 3u);
    }
    {
        // 25 grips that no vertex uses after the last grip line.
        std::string text = grid;
        const std::size_t lastGrip = text.rfind("\n0g ") + 1;
        const std::size_t after = text.find('\n', lastGrip) + 1;
        // Counting the newlines before the insertion point and adding 1 gives the line number of
        // the first grip inserted there.
        const uint64_t line = 1 + static_cast<uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(after), '\n'));
        std::string extra;
        for (int k = 0; k < 25; ++k)
            extra += "0g 1 2 3 1\n";
        text.insert(after, extra);
        const cx4::ModelTextCheck model = cx4::readModelText(surface, text, true);
        // 25 faults give 20 sentences and one counting line, so 21 entries, and 25 - 20 leaves the
        // 5 in its text.
        ASSERT_EQ(model.problems.size(), 21u);
        std::vector<uint64_t> expected;
        for (uint64_t k = 0; k < 20; ++k)
            expected.push_back(line + k);
        expected.push_back(0);
        EXPECT_EQ(linesOf(model.problems), expected);
        EXPECT_EQ(model.problems.back().text, "and 5 more of this kind: G# is not used by any vertex.");
    }
}

// Unread numbers are warnings with their lines, at most 20 and a count; without the check
// nothing else is asked.
TEST(ModelTextCheck, UnreadNumbersAreBoundedWarnings)
{
    std::string text = cxtest::exampleText("grid4x4.cxm");
    // The example ends in a newline, so its newline count plus 1 is the line of the first appended
    // record.
    const uint64_t line = 1 + static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
    for (int k = 0; k < 30; ++k)
        text += "tol nan\n";
    cx4::CorvexSurface surface;
    const cx4::ModelTextCheck model = cx4::readModelText(surface, text, false);
    EXPECT_TRUE(model.read);
    EXPECT_FALSE(model.checked);
    // The count covers all 30 unread numbers, while the list beside it stops at 20 warnings and
    // the line for the other 10.
    EXPECT_EQ(model.unreadNumberCount, 30u);
    ASSERT_EQ(model.unreadNumbers.size(), 21u);
    EXPECT_EQ(model.unreadNumbers.front().line, line);
    EXPECT_EQ(model.unreadNumbers[19].line, line + 19);
    EXPECT_EQ(model.unreadNumbers.back().line, 0u);
    EXPECT_EQ(model.unreadNumbers.back().text, "warning: and 10 more numbers that cannot be read");
}
