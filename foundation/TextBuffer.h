// Text gathered in a string and handed to a stream in large pieces, with numbers formatted
// without the stream's locale machinery. The model text writers use it; a double comes out
// byte for byte as a stream of precision 18 in general notation writes it ("%.18g").
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace cx4 {

class TextBuffer {
public:
    explicit TextBuffer(std::ostream& os) : mStream(os) {}
    // Hands over what is left.
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    TextBuffer& put(char c)
    {
        mText.push_back(c);
        return *this;
    }
    TextBuffer& put(std::string_view text);
    TextBuffer& putDouble(double value);
    TextBuffer& putUnsigned(uint64_t value);
    TextBuffer& putSigned(int64_t value);
    // Ends a line; the gathered text goes to the stream once it is large.
    TextBuffer& endLine(std::string_view separator)
    {
        put(separator);
        if (mText.size() >= kPieceSize)
            flush();
        return *this;
    }
    void flush();

private:
    static constexpr std::size_t kPieceSize = 1 << 16;

    std::ostream& mStream;
    std::string mText;
};

} // namespace cx4
