// The tokens of one line of model text, read in place from the line: numbers, words and the
// rest of the line. The surface text reader and the extensions' line readers use it instead of
// a stream per line; every read answers exactly what extraction from a C-locale std::istream
// positioned at the same character would answer, failure state included.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace cx4 {

class TextTokens {
public:
    explicit TextTokens(std::string_view line) : mText(line) {}

    // As `is >> value`: white space skipped, then the longest prefix that the stream would
    // take. A failure (no number, a number out of range) fails this and every later read,
    // as a failed stream would; the value is then left as it was.
    bool readDouble(double& value);
    bool readUInt32(uint32_t& value); // "-5" wraps as a stream does
    bool readInt32(int32_t& value);
    bool readInt64(int64_t& value);
    bool readUInt64(uint64_t& value);
    // The next run of characters up to white space; false (and failed) at the end.
    bool readWord(std::string_view& word);

    // White space skipped: true when nothing is left (a stream's peek would give eof).
    bool atEnd();
    // The character at the position, without skipping; -1 at the end.
    int peek() const
    {
        return !mFailed && mPos < mText.size() ? static_cast<unsigned char>(mText[mPos]) : -1;
    }
    void skip(std::size_t count);
    void skipBlanks();
    // Whatever is left, from the position on.
    std::string_view rest() const { return mText.substr(mPos); }

    bool failed() const { return mFailed; }
    void fail() { mFailed = true; }
    // The word (blank-delimited, as it stands in the line) at which the first failed read
    // found text it could not take as its number: empty when no read failed so, for instance
    // when the line only ended early.
    std::string_view refused() const { return mRefused; }
    bool good() const { return !mFailed; }

private:
    template <typename Unsigned>
    bool readInteger(Unsigned& magnitude, bool& negative, Unsigned limitPositive,
                     Unsigned limitNegative);

    // Fails; the first failure also keeps the word round position.
    void refuse(std::size_t position);

    std::string_view mText;
    std::string_view mRefused;
    std::size_t mPos = 0;
    bool mFailed = false;
};

// The rest of a stream as tokens, for line readers that keep a stream interface beside their
// token one; a failed stream gives failed tokens.
class StreamTokens {
public:
    explicit StreamTokens(std::istream& is);
    TextTokens& tokens() { return mTokens; }

private:
    std::string mText;
    TextTokens mTokens;
};

// Word readers behind the enumerations' stream forms, where a value is a name or a number.
// The next character after white space; -1 on a failed stream or at the end.
int peekStreamWord(std::istream& is);
// Skips what is left of the word, up to white space.
void skipStreamWord(std::istream& is);
// Every enumeration's stream reader starts so, given c = peekStreamWord(is): true when the
// token is settled, that is at the end or with a decimal number taken into value (int32 or
// uint32 range, the latter wrapped: printers write nameless values as unsigned decimals;
// beyond it the stream fails and value stays); false when a name is to be read.
bool readStreamEndOrNumber(std::istream& is, int c, int32_t& value);
template <typename Enum>
bool readStreamEndOrNumber(std::istream& is, int c, Enum& value)
{
    int32_t number = static_cast<int32_t>(value);
    if (!readStreamEndOrNumber(is, c, number))
        return false;
    value = static_cast<Enum>(number);
    return true;
}

// The white space of the C locale: space, \t, \n, \v, \f, \r.
inline bool isTextBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace cx4
