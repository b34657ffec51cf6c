#include "foundation/LimitedReport.h"

#include "foundation/Logging.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string lines(const std::string& prefix, int from, int to, const std::string& suffix)
{
    std::string text;
    for (int k = from; k < to; ++k)
        text += prefix + std::to_string(k) + suffix + "\n";
    return text;
}

} // namespace

// Kinds are told apart by their text with the numbers taken out; each keeps its first 20
// lines in place, and the counts come last, in the order the kinds first came.
TEST(LimitedReport, KeepsTwentyLinesOfEachKindAndCountsTheRest)
{
    std::ostringstream out;
    cx4::LimitedReport report(out);
    for (int k = 0; k < 30; ++k) {
        report << "L" << k << " did not cycle" << std::endl;
        if (k % 10 == 0)
            report << "E" << k << " has 3 link(s)\n";
    }
    report << "unended";
    report.finish();
    report << "after the end\n";
    EXPECT_EQ(out.str(), lines("L", 0, 1, " did not cycle") + "E0 has 3 link(s)\n" + lines("L", 1, 11, " did not cycle") +
                             "E10 has 3 link(s)\n" + lines("L", 11, 20, " did not cycle") + "E20 has 3 link(s)\n" +
                             "unended\n" + "and 10 more of this kind: L# did not cycle\n");
    EXPECT_EQ(report.lineCount(), 35u); // the line after the end too, cut
}

TEST(LimitedReport, LongLinesAndManyKindsStayBounded)
{
    std::ostringstream out;
    cx4::LimitedReport report(out, 1);
    report << std::string(5000, 'x') << "\n";
    for (int k = 0; k < 100; ++k)
        report << std::string(static_cast<std::size_t>(k + 1), 'k') << "\n";
    report.finish();
    const std::string text = out.str();
    EXPECT_EQ(text.substr(0, cx4::LimitedReport::kLineLengthLimit + 4),
              std::string(cx4::LimitedReport::kLineLengthLimit, 'x') + "...\n");
    // The long line and 31 other kinds are written; the 69 kinds beyond them are counted.
    EXPECT_NE(text.find("\n" + std::string(31, 'k') + "\nand 69 more of other kinds\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(std::string(32, 'k')), std::string::npos);
}

// A writer told that its last line was cut counts the rest of that kind without writing it;
// a discarding target cuts every line at once.
TEST(LimitedReport, CountMoreAddsToTheLastLinesKind)
{
    std::ostringstream out;
    cx4::LimitedReport report(out, 2);
    report << "F1 bad\nF2 bad\n";
    EXPECT_FALSE(report.lastLineCut());
    report << "F3 bad\n";
    EXPECT_TRUE(report.lastLineCut());
    report.countMore(1000);
    report.finish();
    EXPECT_EQ(out.str(), "F1 bad\nF2 bad\nand 1001 more of this kind: F# bad\n");
    EXPECT_EQ(report.lineCount(), 1003u);

    cx4::LimitedReport none(cx4::noneStream);
    none << "F1 bad\n";
    EXPECT_TRUE(none.lastLineCut());
    none.finish();
}
