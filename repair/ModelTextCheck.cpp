#include "repair/ModelTextCheck.h"

#include "legacy/OldTextReport.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"
#include "textio/ModelTextReader.h"

#include <sstream>

namespace cx4 {

namespace {

// An index beyond the recorded lines yields 0, so the problem is still shown, only without a line.
uint64_t lineAt(const std::vector<uint64_t>& lines, uint64_t index)
{
    return index < lines.size() ? lines[index] : 0;
}

// The element a sentence of the check starts with ("L12 has ...", "E3's ...", "V7 (a poke
// point) ..."), and the sentences that name their record otherwise, found in the lines of
// the records.
uint64_t lineOfSentence(const ModelTextReader::RecordLines& lines, std::string_view sentence)
{
    // 18 is the length of the literal, and kStale.size() plays the same part below; rewording a
    // sentence in the check means changing it here too, or its line is lost.
    if (sentence.substr(0, 18) == "Surface has degree")
        return lines.degree;
    constexpr std::string_view kStale = "Stale compound grip data for Vertex ";
    std::size_t at = 1;
    const std::vector<uint64_t>* table = nullptr;
    if (sentence.substr(0, kStale.size()) == kStale) {
        at = kStale.size();
        table = &lines.verts;
    } else if (!sentence.empty()) {
        switch (sentence[0]) {
        case 'F': table = &lines.faces; break;
        case 'E': table = &lines.edges; break;
        case 'V': table = &lines.verts; break;
        case 'L': table = &lines.links; break;
        case 'G': table = &lines.grips; break;
        default: return 0;
        }
    }
    if (!table)
        return 0;
    uint64_t index = 0;
    const std::size_t first = at;
    // Twelve digits at most keep index far from overflowing. A longer number leaves at on a digit,
    // so the test below refuses it instead of using a truncated index.
    for (; at < sentence.size() && sentence[at] >= '0' && sentence[at] <= '9' && at - first < 12; ++at)
        index = index * 10 + static_cast<uint64_t>(sentence[at] - '0');
    // "L12 has" stops at the space with index 12 and gives the line of link 12; "L-1" has no digit
    // after the letter and gives 0.
    const bool ends = at == sentence.size() || sentence[at] == ' ' || sentence[at] == '\'';
    return at > first && ends ? lineAt(*table, index) : 0;
}

void takeOldTextReport(const cx::OldTextReport& old, ModelTextCheck& result)
{
    for (const cx::OldTextReport::Line& line : old.lines())
        result.oldTextReports.push_back({line.line, line.what});
    for (const std::string& count : old.overflowTexts())
        result.oldTextReports.push_back({0, count});
    for (const std::string& what : old.notCarried())
        result.oldTextReports.push_back({0, what});
    result.oldLinesNotRead = old.lineCount();
    result.notCarried = old.notCarried();
}

} // namespace

ModelTextCheck readModelText(CorvexSurface& surface, std::string_view text, bool check)
{
    ModelTextCheck result;
    readModelText(surface, text, check, result);
    return result;
}

void readModelText(CorvexSurface& surface, std::string_view text, bool check, ModelTextCheck& result)
{
    result = ModelTextCheck{};
    ModelTextReader reader(surface);
    reader.keepRecordLines();
    reader.leaveUnreadNumbersToCaller();
    reader.leaveOldTextReportToCaller();
    // The report lives in the reader, which unwinding destroys, so it is copied into the caller's
    // result before the exception goes on.
    try {
        result.read = reader.readText(text);
    } catch (...) {
        takeOldTextReport(reader.oldTextReport(), result);
        throw;
    }
    if (!result.read)
        return;
    takeOldTextReport(reader.oldTextReport(), result);

    for (const ModelTextReader::UnreadNumber& number : reader.unreadNumbers())
        result.unreadNumbers.push_back(
            {number.line, "warning: cannot read \"" + number.word +
                              "\" as a number; the fields from it to the end of the line keep their defaults"});
    result.unreadNumberCount = reader.unreadNumberCount();
    // With 25 unread numbers of which the reader kept 20, this adds "and 5 more".
    if (result.unreadNumberCount > reader.unreadNumbers().size())
        result.unreadNumbers.push_back(
            {0, "warning: and " + std::to_string(result.unreadNumberCount - reader.unreadNumbers().size()) +
                    " more numbers that cannot be read"});

    if (!check)
        return;
    result.checked = true;
    std::ostringstream sentences;
    result.sound = checkSurface(surface, sentences);
    const std::string all = sentences.str();
    // The views point into all, which must outlive the loop; each sentence is copied when stored.
    std::string_view rest(all);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view sentence = rest.substr(0, end);
        // The lines that count cut sentences name no record.
        const bool count = sentence.substr(0, 4) == "and ";
        result.problems.push_back({count ? 0 : lineOfSentence(reader.recordLines(), sentence), std::string(sentence)});
        // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop
        // would not end.
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
}

std::string describeModelProblem(std::string_view file, const ModelProblem& problem)
{
    std::string text(file);
    if (problem.line != 0)
        text += ":" + std::to_string(problem.line);
    text += ": ";
    text += problem.text;
    return text;
}

} // namespace cx4
