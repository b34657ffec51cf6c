/*
 * Sorts the lines written to a stream into kinds by masking their numbers, passes a limited count
 * of each kind on and tallies the rest. Text arrives singly or in blocks and gathers in one
 * pending line; a newline ends that line, looks up its kind and settles whether it is written or
 * only counted. Finishing ends a pending line first and then writes the tallies.
 */
#include "foundation/LimitedReport.h"

#include "foundation/Logging.h"

#include <algorithm>

namespace cx4 {

namespace {

void writeKind(std::string_view line, std::string& kind)
{
    kind.clear();
    for (const char c : line) {
        if (c >= '0' && c <= '9') {
            // A digit adds '#' only when none stands last: "face 12: 3.5" gives "face #: #.#", and
            // "#7" falls into the same kind as "7".
            if (kind.empty() || kind.back() != '#')
                kind.push_back('#');
        } else {
            kind.push_back(c);
        }
    }
}

} // namespace

std::string reportKindOf(std::string_view line)
{
    std::string kind;
    writeKind(line, kind);
    return kind;
}

LimitedReport::Buffer::Buffer(std::ostream& target_, std::size_t linesPerKind_)
    : target(target_)
    , linesPerKind(linesPerKind_)
    , discard(&target_ == static_cast<std::ostream*>(&noneStream))
{
}

void LimitedReport::Buffer::add(std::string_view text)
{
    if (finished || discard)
        return;
    // With 990 characters pending there is room for 10: a 25-character piece keeps its first 10
    // and marks the line as cut.
    const std::size_t room = kLineLengthLimit - std::min(line.size(), kLineLengthLimit);
    if (text.size() > room) {
        lineCut = true;
        text = text.substr(0, room);
    }
    line.append(text);
}

void LimitedReport::Buffer::endLine()
{
    ++lines;
    lastCut = true;
    if (finished || discard) {
        line.clear();
        return;
    }
    // The pattern's buffer is kept: a flood of lines allocates nothing per line.
    writeKind(line, pattern);
    lastKind = 0;
    while (lastKind < kinds.size() && kinds[lastKind].pattern != pattern)
        ++lastKind;
    if (lastKind == kinds.size()) {
        // Here lastKind stays at kinds.size(), which sends a following countMore to the shared
        // count.
        if (kinds.size() >= kKindLimit) {
            ++otherKinds;
            line.clear();
            lineCut = false;
            return;
        }
        kinds.push_back({pattern, 0});
    }
    Kind& kind = kinds[lastKind];
    if (++kind.lines <= linesPerKind) {
        target << line << (lineCut ? "...\n" : "\n");
        lastCut = false;
    }
    line.clear();
    lineCut = false;
}

void LimitedReport::Buffer::finish()
{
    if (finished)
        return;
    // Must run before finished is set, since endLine then drops the pending text unwritten.
    if (!line.empty())
        endLine();
    finished = true;
    if (discard)
        return;
    for (const Kind& kind : kinds)
        if (kind.lines > linesPerKind)
            target << "and " << kind.lines - linesPerKind << " more of this kind: " << kind.pattern << "\n";
    if (otherKinds > 0)
        target << "and " << otherKinds << " more of other kinds\n";
    target.flush();
}

LimitedReport::Buffer::int_type LimitedReport::Buffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    if (ch == '\n')
        endLine();
    else
        add(std::string_view(&ch, 1));
    return c;
}

std::streamsize LimitedReport::Buffer::xsputn(const char* text, std::streamsize count)
{
    std::string_view rest(text, static_cast<std::size_t>(count));
    for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        add(rest.substr(0, end));
        endLine();
        rest.remove_prefix(end + 1);
    }
    // The piece after the last newline stays pending until a later write or finish() ends it.
    add(rest);
    return count;
}

int LimitedReport::Buffer::sync()
{
    if (!discard && !finished)
        target.flush();
    return 0;
}

LimitedReport::LimitedReport(std::ostream& target, std::size_t linesPerKind)
    : std::ostream(nullptr)
    , mBuffer(target, linesPerKind)
{
    // The base is constructed before mBuffer, so the buffer is attached only here; rdbuf also
    // clears the bad state that the null buffer set.
    rdbuf(&mBuffer);
}

void LimitedReport::finish() { mBuffer.finish(); }

void LimitedReport::countMore(uint64_t lines)
{
    mBuffer.lines += lines;
    if (mBuffer.discard || mBuffer.finished)
        return;
    if (mBuffer.lastKind < mBuffer.kinds.size())
        mBuffer.kinds[mBuffer.lastKind].lines += lines;
    else
        mBuffer.otherKinds += lines;
}

} // namespace cx4
