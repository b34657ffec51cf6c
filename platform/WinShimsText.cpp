/*
 * Converts between wide text, one code point per wchar_t, and UTF-8, and compares names without
 * regard to ASCII case. Both conversions replace what they cannot represent instead of failing, so
 * callers get no error. isValidUtf8 relies on this by running text through both and looking for a
 * change.
 */
#include "platform/WinShimsText.h"

namespace cxplat {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c)
{
    // The value picks the shortest form. U+20AC needs three bytes: 0xE0 | 2, 0x80 | 0x02 and 0x80
    // | 0x2C, which is E2 82 AC.
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

std::string toUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        char32_t c = char32_t(w);
        // Surrogates are not paired up: a high and a low one become two replacement characters.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = kReplacement;
        appendUtf8(out, c);
    }
    return out;
}

// Valid UTF-8 comes back unchanged from a round trip; every malformed byte would turn into
// a replacement character.
bool isValidUtf8(std::string_view text) { return toUtf8(fromUtf8(text)) == text; }

std::wstring fromUtf8(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0;
        // The least value that needs this length. C0 80 decodes to 0, below 0x80, and is refused
        // as overlong.
        char32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(wchar_t(lead));
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            out.push_back(wchar_t(kReplacement));
            ++i;
            continue;
        }
        bool valid = true;
        for (std::size_t j = 1; j <= std::size_t(extra); ++j) {
            // A sequence cut off by the end of the text is malformed and must not be read past it.
            if (i + j >= text.size()) {
                valid = false;
                break;
            }
            const auto next = static_cast<unsigned char>(text[i + j]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // Only the lead byte is consumed, so decoding resumes at the very next byte and a
            // valid character there survives. C0 80 gives two replacements, since 80 cannot lead
            // either.
            out.push_back(wchar_t(kReplacement));
            ++i;
            continue;
        }
        out.push_back(wchar_t(c));
        i += std::size_t(extra) + 1;
    }
    return out;
}

int compareIgnoringCase(std::wstring_view a, std::wstring_view b)
{
    // ASCII only, and independent of the C locale: maps ordered by it must not change
    // their order when someone calls setlocale.
    auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? char32_t(c - L'a' + L'A') : char32_t(c); };
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t x = upper(a[i]);
        const char32_t y = upper(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With an equal common part the shorter name sorts first: "ab" comes before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace cxplat
