/*
 * Numbers and text are appended to one string, which flush() writes to the stream in a single
 * call. The destructor flushes too, so the stream must outlive the buffer.
 */
#include "foundation/TextBuffer.h"

#include <charconv>
#include <ostream>

namespace cx4 {

TextBuffer::~TextBuffer()
{
    flush();
}

TextBuffer& TextBuffer::put(std::string_view text)
{
    mText.append(text);
    return *this;
}

TextBuffer& TextBuffer::putDouble(double value)
{
    // The longest result has 25 characters: sign, 18 digits, point and an exponent such as e-308.
    // The conversion therefore cannot run out of room.
    char digits[40];
    const std::to_chars_result result =
        std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::general, 18);
    mText.append(digits, result.ptr);
    return *this;
}

TextBuffer& TextBuffer::putUnsigned(uint64_t value)
{
    char digits[24];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof(digits), value);
    mText.append(digits, result.ptr);
    return *this;
}

TextBuffer& TextBuffer::putSigned(int64_t value)
{
    char digits[24];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof(digits), value);
    mText.append(digits, result.ptr);
    return *this;
}

void TextBuffer::flush()
{
    if (mText.empty())
        return;
    mStream.write(mText.data(), static_cast<std::streamsize>(mText.size()));
    mText.clear();
}

} // namespace cx4
