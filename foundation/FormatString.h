// Messages built from a format text with numbered placeholders ("face {0} has {1} edges"):
// parsed once into segments, values bound in placeholder order, the text read out. The wide
// form fills the add-in's message boxes, the narrow form the older model readers' messages.
#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace cx {

template <class CharT>
class FormatString {
public:
    using String = std::basic_string<CharT>;

    // Literal text up to a placeholder and the placeholder's number (-1: none, or bound).
    struct Segment {
        String text;
        int32_t param = -1;
    };

    // "{n}" is placeholder n, "{{" and "}}" literal braces. A malformed format is reported on
    // cx4::debugStream and leaves no segments: the result is then the format itself.
    explicit FormatString(String format);

    // Binds value to every placeholder numbered by the count of values bound so far.
    template <class T>
    FormatString& operator<<(const T& value);

    // The segments' texts, "<null>" after each placeholder still unbound; the format when
    // there are no segments.
    String str() const;
    // str(), kept alive until the next call or the object's end.
    const CharT* c_str();

    void clearSegments() { mSegments.clear(); }

    const std::vector<Segment>& segments() const { return mSegments; }
    int32_t argCount() const { return mArgCount; }
    const String& format() const { return mFormat; }

private:
    void parse();

    std::vector<Segment> mSegments;
    int32_t mArgCount = 0;
    String mFormat;
    String mResult;
};

FormatString(const char*) -> FormatString<char>;
FormatString(const wchar_t*) -> FormatString<wchar_t>;

template <class CharT>
template <class T>
FormatString<CharT>& FormatString<CharT>::operator<<(const T& value)
{
    std::basic_ostringstream<CharT> formatted;
    formatted << value;
    const String text = formatted.str();
    for (Segment& segment : mSegments) {
        if (segment.param == mArgCount) {
            segment.text += text;
            segment.param = -1;
        }
    }
    ++mArgCount;
    return *this;
}

template <class CharT>
std::basic_ostream<CharT>& operator<<(std::basic_ostream<CharT>& out,
                                      const FormatString<CharT>& message)
{
    return out << message.str();
}

extern template class FormatString<char>;
extern template class FormatString<wchar_t>;

} // namespace cx
