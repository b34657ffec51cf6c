/*
 * Parses a format text into segments, each holding literal text and the number of the placeholder
 * that follows it, and joins them again on request. The constructor parses once; binding a value
 * later appends it to the matching segment's text and resets its number to -1. A parse error drops
 * all segments, which makes str() fall back to the raw format.
 */
#include "foundation/FormatString.h"

#include "foundation/Logging.h"

#include <limits>
#include <utility>

namespace cx {

namespace {

// Open means a '{' was just read and Close a '}'; the next character decides whether it is an
// escaped brace, a placeholder or an error.
enum class ParseState { Text, Open, Number, Close };

template <class CharT>
bool isDecimalDigit(CharT c)
{
    return c >= CharT('0') && c <= CharT('9');
}

void reportFormatError(const char* what)
{
    cx4::debugStream << "Invalid String Format -- " << what << std::endl;
}

} // namespace

template <class CharT>
FormatString<CharT>::FormatString(String format)
    : mFormat(std::move(format))
{
    parse();
}

// Runs one character at a time. "a{0}b" gives the segments ("a", 0) and ("b", -1), and "{0}{1}"
// gives a second segment with empty text.
template <class CharT>
void FormatString<CharT>::parse()
{
    mSegments.clear();
    String buffer;
    Segment pending;
    int64_t number = 0;
    ParseState state = ParseState::Text;

    // Clears segments already finished as well, so a half-parsed format is never used.
    auto fail = [this](const char* what) {
        reportFormatError(what);
        mSegments.clear();
    };

    for (const CharT c : mFormat) {
        switch (state) {
        case ParseState::Text:
            if (c == CharT('{'))
                state = ParseState::Open;
            else if (c == CharT('}'))
                state = ParseState::Close;
            else
                buffer += c;
            break;
        case ParseState::Open:
            if (c == CharT('{')) {
                buffer += c;
                state = ParseState::Text;
            } else if (c == CharT('}')) {
                return fail("Empty parameter declaration");
            } else if (isDecimalDigit(c)) {
                pending.text = std::move(buffer);
                // A moved-from string has unspecified content, so it is emptied before it collects
                // the next literal.
                buffer.clear();
                number = c - CharT('0');
                state = ParseState::Number;
            } else {
                return fail("Invalid Parameter");
            }
            break;
        case ParseState::Number:
            if (isDecimalDigit(c)) {
                // Saturate: anything past the int32 range is rejected at the closing brace.
                if (number <= std::numeric_limits<int32_t>::max())
                    number = number * 10 + (c - CharT('0'));
            } else if (c == CharT('}')) {
                if (number > std::numeric_limits<int32_t>::max())
                    return fail("Invalid Parameter");
                pending.param = static_cast<int32_t>(number);
                mSegments.push_back(std::move(pending));
                pending = Segment();
                state = ParseState::Text;
            } else {
                return fail("Invalid Parameter");
            }
            break;
        case ParseState::Close:
            if (c != CharT('}'))
                return fail("Unmatched '}'");
            buffer += c;
            state = ParseState::Text;
            break;
        }
    }

    // The text may end inside a brace, which is an error, or after a literal, which still has to
    // be stored as a last segment without a placeholder.
    switch (state) {
    case ParseState::Open:
    case ParseState::Number:
        return fail("Unmatched '{'");
    case ParseState::Close:
        return fail("Unmatched '}'");
    case ParseState::Text:
        if (!buffer.empty())
            mSegments.push_back(Segment{std::move(buffer), -1});
        break;
    }
}

template <class CharT>
typename FormatString<CharT>::String FormatString<CharT>::str() const
{
    if (mSegments.empty())
        return mFormat;
    // Spelled out by character so that the same initialiser serves both char and wchar_t.
    static const CharT kNull[] = {'<', 'n', 'u', 'l', 'l', '>', 0};
    String result;
    for (const Segment& segment : mSegments) {
        result += segment.text;
        if (segment.param != -1)
            result += kNull;
    }
    return result;
}

// Each call replaces mResult, so a pointer from an earlier call must not be used afterwards.
template <class CharT>
const CharT* FormatString<CharT>::c_str()
{
    mResult = str();
    return mResult.c_str();
}

template class FormatString<char>;
template class FormatString<wchar_t>;

} // namespace cx
