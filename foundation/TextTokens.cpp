/*
 * Reads numbers and words from a line by moving one position forward over a view of it, so the
 * text must outlive the reader. Each read begins with atEnd(), which skips blanks and also answers
 * true after a failure; that is how one failed read makes all later ones fail. Numbers are
 * gathered first and stored only once accepted. The functions at the end do similar work directly
 * on a stream, for values written as a name or a number.
 */
#include "foundation/TextTokens.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <iterator>
#include <limits>
#include <string>

namespace cx4 {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// Widens the position to the whole word in both directions. In "12x" a first integer read takes 12
// and a second starts at x and fails; the word kept is "12x".
void TextTokens::refuse(std::size_t position)
{
    if (!mFailed) {
        std::size_t first = std::min(position, mText.size());
        while (first > 0 && !isTextBlank(mText[first - 1]))
            --first;
        std::size_t last = first;
        while (last < mText.size() && !isTextBlank(mText[last]))
            ++last;
        mRefused = mText.substr(first, last - first);
    }
    mFailed = true;
}

void TextTokens::skip(std::size_t count)
{
    // Limited to what is left, so the position cannot pass the end or wrap for a huge count.
    mPos += std::min(count, mText.size() - mPos);
}

void TextTokens::skipBlanks()
{
    while (mPos < mText.size() && isTextBlank(mText[mPos]))
        ++mPos;
}

bool TextTokens::atEnd()
{
    if (mFailed)
        return true;
    skipBlanks();
    return mPos == mText.size();
}

bool TextTokens::readWord(std::string_view& word)
{
    if (atEnd()) {
        // Set directly rather than through refuse(): the line ended early and there is no word to
        // report.
        mFailed = true;
        return false;
    }
    const std::size_t start = mPos;
    while (mPos < mText.size() && !isTextBlank(mText[mPos]))
        ++mPos;
    word = mText.substr(start, mPos - start);
    return true;
}

// The stream's integer extraction: a sign, then decimal digits; a magnitude above the limit
// of its sign fails, after every digit has been taken.
template <typename Unsigned>
bool TextTokens::readInteger(Unsigned& magnitude, bool& negative, Unsigned limitPositive,
                             Unsigned limitNegative)
{
    if (atEnd()) {
        mFailed = true;
        return false;
    }
    const std::size_t token = mPos;
    negative = mText[mPos] == '-';
    if (negative || mText[mPos] == '+')
        ++mPos;
    const Unsigned limit = negative ? limitNegative : limitPositive;
    Unsigned result = 0;
    bool overflow = false;
    const std::size_t start = mPos;
    for (; mPos < mText.size() && isDigit(mText[mPos]); ++mPos) {
        const Unsigned digit = static_cast<Unsigned>(mText[mPos] - '0');
        // Once result exceeds limit / 10, a further digit cannot fit. The loop goes on without
        // accumulating, so the position still ends behind the last digit.
        if (result > limit / 10) {
            overflow = true;
            continue;
        }
        result *= 10;
        // Catches the last digit. For 4294967296 against the uint32_t limit, result is 4294967290
        // and limit - 6 is 4294967289, so it overflows. The flag sticks, which makes a wrapped sum
        // harmless.
        overflow |= result > limit - digit;
        result += digit;
    }
    // A sign with no digit behind it is refused as well.
    if (mPos == start || overflow) {
        refuse(token);
        return false;
    }
    magnitude = result;
    return true;
}

bool TextTokens::readUInt32(uint32_t& value)
{
    uint32_t magnitude = 0;
    bool negative = false;
    const uint32_t max = std::numeric_limits<uint32_t>::max();
    if (!readInteger(magnitude, negative, max, max))
        return false;
    // Unsigned negation wraps: "-5" gives 4294967291.
    value = negative ? 0u - magnitude : magnitude;
    return true;
}

bool TextTokens::readInt64(int64_t& value)
{
    uint64_t magnitude = 0;
    bool negative = false;
    const uint64_t max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The negative side reaches one further, so that -9223372036854775808 can be read. Its
    // magnitude does not fit int64_t, hence the negation in unsigned arithmetic below.
    if (!readInteger(magnitude, negative, max, max + 1))
        return false;
    value = negative ? static_cast<int64_t>(0u - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool TextTokens::readUInt64(uint64_t& value)
{
    uint64_t magnitude = 0;
    bool negative = false;
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    if (!readInteger(magnitude, negative, max, max))
        return false;
    value = negative ? 0u - magnitude : magnitude;
    return true;
}

bool TextTokens::readInt32(int32_t& value)
{
    // As operator>>(int&): read as a long, then checked against the int range.
    int64_t wide = 0;
    // Blanks are skipped here so that token marks the number itself; after readInt64() the
    // position is already behind it. 3000000000 passes that read and is refused by the range
    // check.
    skipBlanks();
    const std::size_t token = mPos;
    if (!readInt64(wide))
        return false;
    if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
        refuse(token);
        return false;
    }
    value = static_cast<int32_t>(wide);
    return true;
}

// The characters a stream gathers for a double: a sign, digits with at most one point, then
// an exponent only after a digit, with its own sign. What it gathered must then be a whole
// number, and one that does not overflow; an underflow reads as the nearest value.
bool TextTokens::readDouble(double& value)
{
    if (atEnd()) {
        mFailed = true;
        return false;
    }
    const std::size_t start = mPos;
    bool plus = false;
    if (mText[mPos] == '+' || mText[mPos] == '-') {
        plus = mText[mPos] == '+';
        ++mPos;
    }
    bool mantissa = false;
    bool point = false;
    bool exponent = false;
    // Stops at the first character that cannot continue the number: "1.2.3" gives 1.2 and leaves
    // ".3", and "1e5.3" gives 1e5 and leaves ".3".
    while (mPos < mText.size()) {
        const char c = mText[mPos];
        if (c == '.' && !point && !exponent) {
            point = true;
        } else if (isDigit(c)) {
            mantissa = true;
        } else if ((c == 'e' || c == 'E') && !exponent && mantissa) {
            exponent = true;
            if (mPos + 1 < mText.size() && (mText[mPos + 1] == '+' || mText[mPos + 1] == '-'))
                ++mPos;
        } else {
            break;
        }
        ++mPos;
    }

    // from_chars takes no leading '+'.
    const char* first = mText.data() + start + (plus ? 1 : 0);
    const char* last = mText.data() + mPos;
    double parsed = 0.0;
    const std::from_chars_result result =
        std::from_chars(first, last, parsed, std::chars_format::general);
    // from_chars leaves parsed untouched when out of range, so the value has to come from strtod,
    // which needs a terminated copy. "1e999" becomes infinite and is refused; "1e-999" is kept as
    // zero.
    if (result.ec == std::errc::result_out_of_range && result.ptr == last) {
        // strtod tells an overflow (infinite) from an underflow (kept) apart.
        const std::string copy(first, last);
        parsed = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(parsed)) {
            refuse(start);
            return false;
        }
    } else if (result.ec != std::errc() || result.ptr != last) {
        // Everything gathered must be used: "1e+" is refused although from_chars could take the 1.
        refuse(start);
        return false;
    }
    value = parsed;
    return true;
}

// mTokens views mText, so mText has to be filled first; the member order in the class ensures it.
StreamTokens::StreamTokens(std::istream& is)
    : mText(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>())
    , mTokens(mText)
{
    // The buffer iterators read past the stream's error state, so an earlier failure has to be
    // carried over by hand.
    if (is.fail())
        mTokens.fail();
}

int peekStreamWord(std::istream& is)
{
    using Traits = std::istream::traits_type;
    if (!is)
        return -1;
    // Peeking leaves the word's first character in the stream for whoever reads the name or number
    // next.
    Traits::int_type c = is.peek();
    while (c != Traits::eof() && isTextBlank(Traits::to_char_type(c))) {
        is.get();
        c = is.peek();
    }
    return c == Traits::eof() ? -1 : static_cast<unsigned char>(Traits::to_char_type(c));
}

void skipStreamWord(std::istream& is)
{
    using Traits = std::istream::traits_type;
    while (is) {
        const Traits::int_type c = is.peek();
        if (c == Traits::eof() || isTextBlank(Traits::to_char_type(c)))
            return;
        is.get();
    }
}

bool readStreamEndOrNumber(std::istream& is, int c, int32_t& value)
{
    if (c < 0)
        return true;
    // Only a digit starts a number here; any other character, a sign included, is left unread for
    // the name reader.
    if (c < '0' || c > '9')
        return false;
    long long number = 0;
    // When the digits exceed even long long, the extraction itself sets the failure state and
    // value stays.
    if (!(is >> number))
        return true;
    if (number < std::numeric_limits<int32_t>::min() ||
        number > static_cast<long long>(std::numeric_limits<uint32_t>::max())) {
        is.setstate(std::ios_base::failbit);
        return true;
    }
    // Values above the int32_t range wrap: 4294967295 becomes -1.
    value = static_cast<int32_t>(static_cast<uint32_t>(number));
    return true;
}

} // namespace cx4
