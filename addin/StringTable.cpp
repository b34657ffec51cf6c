/*
 * Reads the texts of one language from a UTF-8 file into a map from id to wide string. load checks
 * the size, reads the whole file and hands it to parse, which goes line by line and turns down the
 * entire text at the first malformed line, so a caller never gets a partial table. Lookups then
 * work on the finished map alone.
 */
#include "addin/StringTable.h"

#include "platform/DebugOutput.h"
#include "platform/WinShimsText.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr UINT kMaxId = 65535; // string ids of a Windows string table are 16 bits

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool parseId(std::string_view digits, UINT& id)
{
    // At most five digits keep the value at 99999 or less, so it cannot overflow before the range
    // check. Leading zeros count as digits: "00042" gives 42, "000042" is refused.
    if (digits.empty() || digits.size() > 5)
        return false;
    UINT value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + UINT(c - '0');
    }
    if (value > kMaxId)
        return false;
    id = value;
    return true;
}

// The text of an entry with its escapes replaced; false for an unknown or unfinished escape.
bool unescape(std::string_view text, std::string& out, std::string& reason)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // Steps onto the character after the backslash; the loop's own increment then passes it,
        // so an escaped backslash does not start a second escape.
        if (++i == text.size()) {
            reason = "a backslash ends the text";
            return false;
        }
        switch (text[i]) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case '\\': out.push_back('\\'); break;
        default:
            reason = std::string("unknown escape \\") + text[i];
            return false;
        }
    }
    return true;
}

bool fail(cxStringTable::ParseError* error, std::size_t line, std::string reason)
{
    if (error)
        *error = {line, std::move(reason)};
    return false;
}

} // namespace

std::optional<cxStringTable> cxStringTable::parse(std::string_view text, ParseError* error)
{
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());

    cxStringTable table;
    std::string unescaped;
    std::string reason;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        // Without a line feed the rest of the text is the last line, while a final line feed adds
        // no empty line after it.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);

        if (line.find('\0') != std::string_view::npos) {
            fail(error, lineNumber, "the line holds a zero byte");
            return std::nullopt;
        }
        if (!cxplat::isValidUtf8(line)) {
            fail(error, lineNumber, "the line is not valid UTF-8");
            return std::nullopt;
        }
        // The format line is compared untrimmed, so even a trailing blank makes it fail.
        if (lineNumber == 1) {
            if (line != kFormatLine) {
                fail(error, 1, "the first line is not \"" + std::string(kFormatLine) + "\"");
                return std::nullopt;
            }
            continue;
        }
        const std::string_view content = trimBlanks(line);
        if (content.empty() || content.front() == '#')
            continue;

        // Only the first equals sign separates: "7 = a=b" gives id 7 and the text "a=b".
        const std::size_t equals = content.find('=');
        if (equals == std::string_view::npos) {
            fail(error, lineNumber, "expected \"<id> = <text>\"");
            return std::nullopt;
        }
        UINT id = 0;
        if (!parseId(trimBlanks(content.substr(0, equals)), id)) {
            fail(error, lineNumber, "the id is not a number from 0 to " + std::to_string(kMaxId));
            return std::nullopt;
        }
        // Ids are compared as numbers, so "07" after "7" is a duplicate.
        if (table.mTexts.contains(id)) {
            fail(error, lineNumber, "id " + std::to_string(id) + " appears twice");
            return std::nullopt;
        }
        // Blanks are trimmed before the escapes are replaced, so a tab written as "\t" survives at
        // either end of the text.
        if (!unescape(trimBlanks(content.substr(equals + 1)), unescaped, reason)) {
            fail(error, lineNumber, reason);
            return std::nullopt;
        }
        table.mTexts.emplace(id, cxplat::fromUtf8(unescaped));
    }
    // No line was counted: the text was empty or held just the byte order mark.
    if (lineNumber == 0) {
        fail(error, 1, "the file is empty");
        return std::nullopt;
    }
    return table;
}

std::optional<cxStringTable> cxStringTable::load(std::wstring_view path)
{
    const std::string name = cxplat::toUtf8(path);
    const auto report = [&](const ParseError& error) {
        std::string line = name;
        if (error.line > 0)
            line += "(" + std::to_string(error.line) + ")";
        line += ": language resources not loaded: " + error.reason + "\n";
        cxplat::outputDebugString(line.c_str());
    };

    std::error_code code;
    const std::filesystem::path file(name);
    // With the error code argument a missing file is reported through code instead of an
    // exception.
    const std::uintmax_t bytes = std::filesystem::file_size(file, code);
    if (code) {
        report({0, "the file cannot be read"});
        return std::nullopt;
    }
    if (bytes > kMaxFileBytes) {
        report({0, "the file is larger than " + std::to_string(kMaxFileBytes) + " bytes"});
        return std::nullopt;
    }
    // Binary mode keeps the byte count equal to the size just measured; a shorter read puts the
    // stream in a failed state and the file is refused.
    std::ifstream in(file, std::ios_base::binary);
    std::string text(std::size_t(bytes), '\0');
    if (!in || !in.read(text.data(), std::streamsize(text.size()))) {
        report({0, "the file cannot be read"});
        return std::nullopt;
    }

    ParseError error;
    std::optional<cxStringTable> table = parse(text, &error);
    if (!table)
        report(error);
    return table;
}

const std::wstring* cxStringTable::find(UINT id) const
{
    // The result points into the table's own map and must not outlive the table.
    const auto found = mTexts.find(id);
    return found == mTexts.end() ? nullptr : &found->second;
}

std::wstring cxStringTable::text(UINT id) const
{
    // An entry without text, such as "5 =", gives the same empty string as a missing id; find
    // tells the two apart.
    const std::wstring* found = find(id);
    return found ? *found : std::wstring();
}
