/*
 * Sorts each passed-over line into a kind and keeps the text of the first ones only, so a badly
 * damaged file cannot flood the list or the log. Later lines still raise their kind's count, and
 * the reader calls finish after its last add to turn those surpluses into one warning per kind.
 */
#include "legacy/OldTextReport.h"

#include "foundation/Logging.h"

#include <ostream>

namespace cx {

namespace {

const char* const kKindNames[OldTextReport::KindCount] = {
    "with unknown tags", "with tags of no known extension", "with numbers not read",
    "naming faces the file lacks", "of faces that dropped their texture coordinates"};

void warn(const std::string& text)
{
    // Through unsigned char, so a byte above 127 does not widen to a negative value where char is
    // signed.
    for (const char c : text)
        warningStream << static_cast<wchar_t>(static_cast<unsigned char>(c));
    warningStream << std::endl;
}

} // namespace

void OldTextReport::add(Kind kind, uint64_t line, std::string what)
{
    // The count rises even when the text is dropped: the 20th line finds 19 and is stored, the
    // 21st finds 20 and is only counted.
    if (mCounts[kind]++ >= kLinesPerKind)
        return;
    if (mEcho)
        warn("Old model text, line " + std::to_string(line) + ": " + what);
    mLines.push_back({line, std::move(what)});
}

void OldTextReport::addNotCarried(std::string what)
{
    if (mEcho)
        warn("Old model text: " + what);
    mNotCarried.push_back(std::move(what));
}

void OldTextReport::finish()
{
    if (!mEcho)
        return;
    for (const std::string& text : overflowTexts())
        warn("Old model text: " + text);
}

uint64_t OldTextReport::lineCount() const
{
    uint64_t total = 0;
    for (const uint64_t count : mCounts)
        total += count;
    return total;
}

std::vector<std::string> OldTextReport::overflowTexts() const
{
    std::vector<std::string> texts;
    for (int kind = 0; kind < KindCount; ++kind)
        if (mCounts[kind] > kLinesPerKind)
            texts.push_back(std::to_string(mCounts[kind] - kLinesPerKind) + " more lines " + kKindNames[kind] +
                            " not read");
    return texts;
}

} // namespace cx
