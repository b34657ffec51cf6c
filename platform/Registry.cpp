/*
 * Keeps registry keys and typed values in one sorted map, converts them to and from a line-based
 * text file, and offers handle-based calls on one process-wide instance. A call on an open key
 * builds a KeyCall, which takes the process mutex, binds the state to its file on first use,
 * rereads a file whose stamp has changed and checks the handle. Changes also take a lock file
 * beforehand and go through commit, which edits a copy, saves it and then swaps it in. A file that
 * fails to load leaves an error in the state, and such calls fail until the state is reset or
 * bound anew.
 */
#include "platform/Registry.h"

#include "foundation/Exception.h"
#include "foundation/SafeFileWrite.h"
#include "platform/DebugOutput.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// A handle: a key's path below a root and the access it was opened with.
struct HKEY__ {
    // Index into kRootNames; pathOf turns it into the first name of the full path.
    int root = 0;
    // The names below the root. A handle stores a path and no pointer into the map, so it survives
    // a reload of the registry; once its key is gone, openedKey answers ERROR_KEY_DELETED.
    std::vector<std::wstring> names;
    REGSAM access = 0;
};

namespace {
// The order must match kRootNames, since the first member indexes that array. These objects are
// static and are not entered in the set of handles, so closing or resetting does not delete them.
HKEY__ gPredefined[3] = {{0, {}, KEY_ALL_ACCESS}, {1, {}, KEY_ALL_ACCESS}, {2, {}, KEY_ALL_ACCESS}};
}

HKEY const HKEY_CLASSES_ROOT = &gPredefined[0];
HKEY const HKEY_CURRENT_USER = &gPredefined[1];
HKEY const HKEY_LOCAL_MACHINE = &gPredefined[2];

namespace cxplat {

namespace {

constexpr std::wstring_view kRootNames[3] = {Registry::kClassesRoot, Registry::kCurrentUser,
                                             Registry::kLocalMachine};
constexpr std::string_view kHeader = "CXREG 1";

bool isRootName(std::wstring_view name)
{
    for (std::wstring_view root : kRootNames)
        if (equalsIgnoringCase(root, name))
            return true;
    return false;
}

// A path counts as a prefix of itself. deleteKey relies on this to remove the key together with
// its subkeys in one range.
bool isPrefixOf(const Registry::KeyPath& prefix, const Registry::KeyPath& path)
{
    if (path.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (!equalsIgnoringCase(prefix[i], path[i]))
            return false;
    return true;
}

// --- text form ---

void appendQuoted(std::string& out, std::wstring_view text)
{
    out.push_back('"');
    for (wchar_t w : text) {
        const auto c = char32_t(w);
        switch (c) {
        case U'\\': out += "\\\\"; break;
        case U'"': out += "\\\""; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
                char escape[16];
                std::snprintf(escape, sizeof escape, "\\u{%X}", unsigned(c));
                out += escape;
            } else {
                out += toUtf8(std::wstring_view(&w, 1));
            }
        }
    }
    out.push_back('"');
}

// The text of a REG_SZ-like value: whole code units ending with exactly one zero.
bool plainString(const Registry::Value& value, std::wstring& text)
{
    // The data is arbitrary bytes that a caller stored, so the length is checked before it is
    // copied into characters. "ab" passes as three units, a, b and zero. A missing terminator or a
    // zero in the middle fails, because the quoted form could not give back the same bytes.
    if (value.data.size() < sizeof(wchar_t) || value.data.size() % sizeof(wchar_t) != 0)
        return false;
    text.assign(value.data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), value.data.data(), value.data.size());
    if (text.back() != L'\0')
        return false;
    text.pop_back();
    return text.find(L'\0') == std::wstring::npos;
}

void appendValue(std::string& out, std::wstring_view name, const Registry::Value& value)
{
    out += "value ";
    appendQuoted(out, name);
    std::wstring text;
    // The readable forms are used where they restore the exact bytes. A REG_DWORD holding the
    // three bytes 01 02 03 does not fit " dword " and is written as hex with its type number and
    // the digits 010203.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        uint32_t number;
        std::memcpy(&number, value.data.data(), 4);
        out += " dword " + std::to_string(number);
    } else if (value.type == REG_QWORD && value.data.size() == 8) {
        uint64_t number;
        std::memcpy(&number, value.data.data(), 8);
        out += " qword " + std::to_string(number);
    } else if ((value.type == REG_SZ || value.type == REG_EXPAND_SZ) && plainString(value, text)) {
        out += value.type == REG_SZ ? " sz " : " expand_sz ";
        appendQuoted(out, text);
    } else {
        out += " hex " + std::to_string(value.type) + " ";
        static const char digits[] = "0123456789abcdef";
        const std::size_t at = out.size();
        // The string gets its final size before the pointer is taken, because growing it later
        // could move the buffer. The byte 0xAF fills two places: 0xAF >> 4 is 10, giving 'a', and
        // 0xAF & 15 is 15, giving 'f'.
        out.resize(at + 2 * value.data.size());
        // Plain pointers: values can be megabytes, and this loop runs for every byte.
        char* digit = out.data() + at;
        const BYTE* byte = value.data.data();
        for (const BYTE* end = byte + value.data.size(); byte != end; ++byte) {
            *digit++ = digits[*byte >> 4];
            *digit++ = digits[*byte & 15];
        }
    }
    out.push_back('\n');
}

// Reads one line of the text form, token by token.
class LineReader {
public:
    // The line is a view and the source name a reference, so both must outlive the reader. The
    // words it returns are views into the same text.
    LineReader(std::string_view line, const std::string& source, std::size_t lineNumber)
        : mLine(line), mSource(source), mLineNumber(lineNumber)
    {
    }

    [[noreturn]] void fail(const std::string& why) const
    {
        throw RegistryFileError("registry file " + mSource + ", line " + std::to_string(mLineNumber) + ": " + why);
    }

    bool atEnd()
    {
        skipBlanks();
        return mAt == mLine.size();
    }

    bool nextIsQuote()
    {
        skipBlanks();
        return mAt < mLine.size() && mLine[mAt] == '"';
    }

    std::string_view word()
    {
        skipBlanks();
        const std::size_t start = mAt;
        // A word ends at a blank or the end of the line, not at a quote, so a keyword written
        // directly against a quoted name is read as one unknown word.
        while (mAt < mLine.size() && mLine[mAt] != ' ' && mLine[mAt] != '\t')
            ++mAt;
        if (start == mAt)
            fail("a word is missing");
        return mLine.substr(start, mAt - start);
    }

    std::wstring quoted()
    {
        if (!nextIsQuote())
            fail("a quoted text is missing");
        ++mAt;
        std::string utf8;
        std::wstring result;
        // Plain bytes are collected and converted as a run, because one character can take several
        // UTF-8 bytes and cannot be checked byte by byte.
        auto flush = [&] {
            if (!isValidUtf8(utf8))
                fail("a quoted text is not valid UTF-8");
            result += fromUtf8(utf8);
            utf8.clear();
        };
        while (true) {
            if (mAt >= mLine.size())
                fail("a quoted text has no end");
            const char c = mLine[mAt++];
            if (c == '"')
                break;
            if (c != '\\') {
                utf8.push_back(c);
                continue;
            }
            if (mAt >= mLine.size())
                fail("a quoted text has no end");
            const char e = mLine[mAt++];
            switch (e) {
            case '\\': utf8.push_back('\\'); break;
            case '"': utf8.push_back('"'); break;
            case 'n': utf8.push_back('\n'); break;
            case 'r': utf8.push_back('\r'); break;
            case 't': utf8.push_back('\t'); break;
            case 'u': {
                const std::size_t close = mLine.find('}', mAt);
                if (mAt >= mLine.size() || mLine[mAt] != '{' || close == std::string_view::npos)
                    fail("a \\u escape is malformed");
                uint32_t code = 0;
                const char* first = mLine.data() + mAt + 1;
                const char* last = mLine.data() + close;
                const auto r = std::from_chars(first, last, code, 16);
                // from_chars stops at the first character that is no hex digit, so the end pointer
                // must be compared as well: "1G" would otherwise pass as 1. An empty pair of
                // braces and a number above 32 bits also fail.
                if (first == last || r.ec != std::errc() || r.ptr != last)
                    fail("a \\u escape is malformed");
                flush();
                result.push_back(wchar_t(code));
                mAt = close + 1;
                break;
            }
            default: fail(std::string("unknown escape \\") + e);
            }
        }
        flush();
        return result;
    }

    template <class Number>
    Number number()
    {
        const std::string_view text = word();
        Number value = 0;
        // A lone "0x" is too short to count as hex; it is parsed as decimal, stops at the x and
        // fails. "0x10" gives 16.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const char* first = text.data() + (hex ? 2 : 0);
        const char* last = text.data() + text.size();
        const auto r = std::from_chars(first, last, value, hex ? 16 : 10);
        // Checks range and completeness together. As a 32-bit number, 4294967295 passes, while
        // 4294967296 is out of range and "12a" leaves a character over. A minus sign fails for the
        // unsigned types used here.
        if (r.ec != std::errc() || r.ptr != last)
            fail("\"" + std::string(text) + "\" is not a number in range");
        return value;
    }

private:
    void skipBlanks()
    {
        while (mAt < mLine.size() && (mLine[mAt] == ' ' || mLine[mAt] == '\t'))
            ++mAt;
    }

    std::string_view mLine;
    const std::string& mSource;
    std::size_t mLineNumber;
    std::size_t mAt = 0;
};

std::vector<BYTE> hexBytes(std::string_view text, const LineReader& reader)
{
    if (text.size() % 2 != 0)
        reader.fail("hex data has an odd number of digits");
    std::vector<BYTE> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto r = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // Both digits must be consumed: for "4g" the conversion succeeds with 4 but stops after
        // one character. Two hex digits give at most 255, so the cast to a byte loses nothing.
        if (r.ec != std::errc() || r.ptr != text.data() + i + 2)
            reader.fail("hex data holds a character that is no hex digit");
        bytes.push_back(BYTE(value));
    }
    return bytes;
}

template <class T>
std::vector<BYTE> bytesOf(const T& value)
{
    // Bytes are kept in the machine's own order, which is what appendValue and regGetDword copy
    // back into a number.
    std::vector<BYTE> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

std::vector<BYTE> stringBytes(std::wstring_view text)
{
    // One unit more than the text, filled with zeros, supplies the terminator that plainString
    // demands when the value is written out or read as text.
    std::vector<BYTE> bytes((text.size() + 1) * sizeof(wchar_t), 0);
    std::memcpy(bytes.data(), text.data(), text.size() * sizeof(wchar_t));
    return bytes;
}

} // namespace

// --- Registry ---

bool Registry::PathLess::operator()(const KeyPath& a, const KeyPath& b) const
{
    // Comparing name by name puts a parent before its descendants and keeps those descendants
    // together, which the range loops below depend on. Comparing joined paths would not: "B C"
    // would fall between "B" and "B\D", since a blank sorts before a backslash. Here {B, D} is
    // compared by "B" first and stays with {B}.
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
        if (const int c = compareIgnoringCase(a[i], b[i]))
            return c < 0;
    return a.size() < b.size();
}

Registry::Registry()
{
    // The three roots are present from the start. deleteKey refuses them and clearKey keeps them,
    // so a lookup of a root succeeds even in an empty registry.
    for (std::wstring_view root : kRootNames)
        mKeys.emplace(KeyPath{std::wstring(root)}, ValueMap());
}

Registry Registry::parse(std::string_view text, const std::string& source)
{
    Registry registry;
    KeyPath current;
    // Names already given under the current key, compared without case, so a file with both "Size"
    // and "size" under one key is refused rather than the later line winning.
    std::set<std::wstring, LessIgnoringCase> namesInKey;
    bool sawHeader = false;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    // The bound includes text.size() so that a last line without a newline is read. For the
    // two-character text "a\n", start goes from 0 to 2, an empty line is skipped, and start
    // becomes 3 and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        LineReader reader(line, source, lineNumber);
        // A line is a comment when its first non-blank character is '#'; a '#' inside a quoted
        // name comes later in the line and does not match. Skipping happens before the header
        // check, so blank lines and comments may stand above the header.
        if (reader.atEnd() || line.find_first_not_of(" \t") == line.find('#'))
            continue;
        if (line.find('\0') != std::string_view::npos)
            reader.fail("the line holds a zero byte");
        if (!sawHeader) {
            if (line != kHeader)
                reader.fail("the file does not start with \"" + std::string(kHeader) + "\"");
            sawHeader = true;
            continue;
        }
        const std::string_view keyword = reader.word();
        if (keyword == "key") {
            KeyPath path;
            while (!reader.atEnd()) {
                // Checked name by name: a line of thousands of names fails at the first too many.
                if (path.size() > kMaxKeyDepth)
                    reader.fail("the key is deeper than " + std::to_string(kMaxKeyDepth) + " levels");
                path.push_back(reader.quoted());
                if (path.back().empty())
                    reader.fail("a key name is empty");
            }
            if (path.empty() || !isRootName(path.front()))
                reader.fail("a key does not start with a root name");
            // createKey would refuse such a path by returning false, with no reason; asking first
            // lets the error name the problem and the line.
            if (const std::string problem = keyPathProblem(path); !problem.empty())
                reader.fail(problem);
            registry.createKey(path);
            current = std::move(path);
            namesInKey.clear();
            // A key may appear in several places in the file. Its earlier names are loaded again
            // so that a repeated value is still noticed across the two sections.
            if (const ValueMap* existing = registry.values(current))
                for (const auto& entry : *existing)
                    namesInKey.insert(entry.first);
        } else if (keyword == "value") {
            if (current.empty())
                reader.fail("a value comes before any key");
            std::wstring name = reader.quoted();
            if (name.size() > kMaxValueNameChars)
                reader.fail("a value name is longer than " + std::to_string(kMaxValueNameChars) + " characters");
            const std::string_view type = reader.word();
            Value value;
            if (type == "dword") {
                value = {REG_DWORD, bytesOf(reader.number<uint32_t>())};
            } else if (type == "qword") {
                value = {REG_QWORD, bytesOf(reader.number<uint64_t>())};
            } else if (type == "sz" || type == "expand_sz") {
                value = {type == "sz" ? REG_SZ : REG_EXPAND_SZ, stringBytes(reader.quoted())};
            } else if (type == "hex") {
                const DWORD valueType = reader.number<uint32_t>();
                // A value without data is written as the type number with nothing after it, so the
                // end of the line here means zero bytes and not an error.
                value = {valueType, reader.atEnd() ? std::vector<BYTE>() : hexBytes(reader.word(), reader)};
            } else {
                reader.fail("unknown value type \"" + std::string(type) + "\"");
            }
            if (!reader.atEnd())
                reader.fail("unexpected text after the value");
            if (!namesInKey.insert(name).second)
                reader.fail("the value \"" + toUtf8(name) + "\" is given twice");
            registry.setValue(current, name, std::move(value));
            continue;
        } else {
            reader.fail("unknown line \"" + std::string(keyword) + "\"");
        }
        if (!reader.atEnd())
            reader.fail("unexpected text at the end of the line");
    }
    // A file without a single line (a fresh temporary file, say) is an empty registry.
    return registry;
}

std::string Registry::format() const
{
    std::string out(kHeader);
    out.push_back('\n');
    // The map order puts parents before their subkeys, and keys without values are written too, so
    // reading the text back restores empty keys.
    for (const auto& [path, values] : mKeys) {
        out += "key";
        for (const std::wstring& name : path) {
            out.push_back(' ');
            appendQuoted(out, name);
        }
        out.push_back('\n');
        for (const auto& [name, value] : values)
            appendValue(out, name, value);
    }
    return out;
}

Registry Registry::load(const std::filesystem::path& file)
{
    std::error_code error;
    // A missing file is an empty registry, the normal first start. When exists itself reports an
    // error, the code goes on, and file_size below turns the failure into an exception instead of
    // passing it off as an empty registry.
    if (!std::filesystem::exists(file, error) && !error)
        return Registry();
    const std::string source = file.string();
    if (std::filesystem::is_directory(file, error))
        throw RegistryFileError("registry file " + source + " is a folder");
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        throw RegistryFileError("registry file " + source + " cannot be read: " + error.message());
    // Checked before reading, so an oversized file is refused without being pulled into memory.
    if (size > kMaxFileBytes)
        throw RegistryFileError("registry file " + source + " is too large (" + std::to_string(size) + " bytes)");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw RegistryFileError("registry file " + source + " cannot be opened");
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        throw RegistryFileError("registry file " + source + " cannot be read");
    return parse(content.str(), source);
}

void Registry::save(const std::filesystem::path& file) const
{
    const std::string text = format();
    // A file that load would refuse is no file to write: the next start would lose it all.
    if (text.size() > kMaxFileBytes)
        throw RegistryFileError("registry file " + file.string() + " would be too large (" +
                                std::to_string(text.size()) + " bytes)");
    // The writer's exception is translated because commit catches RegistryFileError and would let
    // the other type escape to the caller of a status-returning function.
    try {
        cx4::writeFileSafely(file.string(), text);
    } catch (const cxex& e) {
        throw RegistryFileError("registry file " + file.string() + " cannot be written: " + e.getMessage());
    }
}

bool Registry::hasKey(const KeyPath& key) const { return mKeys.count(key) != 0; }

std::string Registry::keyPathProblem(const KeyPath& key)
{
    // The root is the first name and does not count as a level, hence the extra one. An empty
    // result means the path is acceptable.
    if (key.size() > kMaxKeyDepth + 1)
        return "the key is deeper than " + std::to_string(kMaxKeyDepth) + " levels";
    std::size_t pathChars = 0;
    for (std::size_t i = 1; i < key.size(); ++i) {
        if (key[i].size() > kMaxKeyNameChars)
            return "a key name is longer than " + std::to_string(kMaxKeyNameChars) + " characters";
        // Counts the path as it would be joined by backslashes, without the root: for {root, ab,
        // cde} it adds 2 and then 3 + 1, which is 6 for ab\cde.
        pathChars += key[i].size() + (i > 1 ? 1 : 0);
    }
    if (pathChars > kMaxKeyPathChars)
        return "the key path is longer than " + std::to_string(kMaxKeyPathChars) + " characters";
    return {};
}

bool Registry::createKey(const KeyPath& key)
{
    if (key.empty() || !isRootName(key.front()) || !keyPathProblem(key).empty())
        return false;
    bool created = false;
    KeyPath partial;
    for (const std::wstring& name : key) {
        partial.push_back(name);
        // Missing parents are created on the way, so a stored key has an entry for each of its
        // ancestors. try_emplace leaves existing keys and their values alone. The flag is
        // overwritten at each step, so the result tells whether the last key, not a parent, is
        // new.
        created = mKeys.try_emplace(partial).second;
    }
    return created;
}

bool Registry::deleteKey(const KeyPath& key)
{
    // A path of one name is a root, which cannot be deleted.
    if (key.size() < 2)
        return false;
    auto first = mKeys.find(key);
    if (first == mKeys.end())
        return false;
    // The key and its descendants lie next to each other in the map, so the walk can stop at the
    // first path that is not below the key and erase one range.
    auto last = first;
    while (last != mKeys.end() && isPrefixOf(key, last->first))
        ++last;
    mKeys.erase(first, last);
    return true;
}

void Registry::clearKey(const KeyPath& key)
{
    auto found = mKeys.find(key);
    if (found == mKeys.end())
        return;
    // Empties the values but keeps the entry itself; the range erased below therefore starts one
    // after it.
    found->second.clear();
    auto first = std::next(found);
    auto last = first;
    while (last != mKeys.end() && isPrefixOf(key, last->first))
        ++last;
    mKeys.erase(first, last);
}

std::vector<std::wstring> Registry::subkeyNames(const KeyPath& key) const
{
    std::vector<std::wstring> names;
    auto found = mKeys.find(key);
    if (found == mKeys.end())
        return names;
    // Walks through the whole subtree but takes just the direct children. Below {R, A}, the path
    // {R, A, B} gives "B", while {R, A, B, C} is one name too long and is passed over.
    for (auto it = std::next(found); it != mKeys.end() && isPrefixOf(key, it->first); ++it)
        if (it->first.size() == key.size() + 1)
            names.push_back(it->first.back());
    return names;
}

bool Registry::hasSubkeys(const KeyPath& key) const
{
    auto found = mKeys.find(key);
    if (found == mKeys.end())
        return false;
    // A descendant would have to be the very next entry, so one step decides it.
    auto next = std::next(found);
    return next != mKeys.end() && isPrefixOf(key, next->first);
}

const Registry::ValueMap* Registry::values(const KeyPath& key) const
{
    auto found = mKeys.find(key);
    return found == mKeys.end() ? nullptr : &found->second;
}

const Registry::Value* Registry::value(const KeyPath& key, std::wstring_view name) const
{
    const ValueMap* map = values(key);
    if (!map)
        return nullptr;
    auto found = map->find(name);
    return found == map->end() ? nullptr : &found->second;
}

bool Registry::setValue(const KeyPath& key, std::wstring_view name, Value value)
{
    auto found = mKeys.find(key);
    if (found == mKeys.end())
        return false;
    ValueMap& map = found->second;
    auto existing = map.find(name);
    if (existing != map.end())
        existing->second = std::move(value); // the name keeps the case it was created with
    else
        map.emplace(std::wstring(name), std::move(value));
    return true;
}

bool Registry::deleteValue(const KeyPath& key, std::wstring_view name)
{
    auto found = mKeys.find(key);
    if (found == mKeys.end())
        return false;
    auto existing = found->second.find(name);
    if (existing == found->second.end())
        return false;
    found->second.erase(existing);
    return true;
}

// --- the process's registry ---

namespace {

// One version of the file: every write renames a new file over it (a new inode) or, for a
// file with several hard links, rewrites it (a new modification time).
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedSeconds = 0;
    long modifiedNanoseconds = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stampOf(const std::filesystem::path& file)
{
    struct stat st {};
    // A failed stat for whatever reason gives the same stamp as a missing file. A file that
    // disappears therefore differs from the last stamp and causes a reload.
    if (::stat(file.c_str(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

// The exclusive lock that a change holds on the registry file from reading it to writing it:
// flock on a lock file beside the file (the file itself is replaced by every write, which
// would leave a lock on it behind). A process that dies releases its lock.
class RegistryFileLock {
public:
    explicit RegistryFileLock(const std::filesystem::path& registryFile)
    {
        std::error_code error;
        // Resolving the path makes different spellings and links to one registry file agree on one
        // lock file. The weak form also accepts a file that does not exist yet.
        std::filesystem::path lockFile = std::filesystem::weakly_canonical(registryFile, error);
        if (error)
            lockFile = registryFile;
        lockFile += ".lock";
        // Never through a link planted at the name; the file is never truncated or removed.
        mFd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (mFd < 0) {
            mProblem = lockFile.string() + " cannot be opened: " + std::strerror(errno);
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        // The non-blocking form is polled so that the wait can have a limit, which a blocking
        // flock lacks. A lock held elsewhere or an interrupted call leads to another try after 2
        // ms; other errors end the attempt at once with held() still false.
        while (::flock(mFd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                mProblem = lockFile.string() + " cannot be locked: " + std::strerror(errno);
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                mProblem = lockFile.string() + " stayed locked by another process for " +
                           std::to_string(kWait.count()) + " ms";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        mHeld = true;
    }
    ~RegistryFileLock()
    {
        // Closing the descriptor releases the lock, and also covers the case where the file was
        // opened but the lock was not obtained.
        if (mFd >= 0)
            ::close(mFd);
    }
    RegistryFileLock(const RegistryFileLock&) = delete;
    RegistryFileLock& operator=(const RegistryFileLock&) = delete;

    bool held() const { return mHeld; }
    const std::string& problem() const { return mProblem; }

private:
    static constexpr std::chrono::milliseconds kWait{10000};
    int mFd = -1;
    bool mHeld = false;
    std::string mProblem;
};

struct ProcessRegistry {
    // Guards the fields below. Functions that take a ProcessRegistry expect their caller to hold
    // it already; it is not recursive, so they must not be replaced by public calls that lock
    // again.
    std::mutex mutex;
    bool bound = false;
    std::filesystem::path file; // empty: memory only
    // Non-empty means the registry is unavailable. usable then stops before looking at the file,
    // so the state stays that way until resetProcessRegistry or useRegistryFile clears it.
    std::string error;
    Registry registry;
    FileStamp stamp; // of the file as last read or written
    // The handles given out and not yet closed. The set owns them: regCloseKey deletes one and
    // resetProcessRegistry deletes the rest.
    std::set<HKEY> handles;
};

ProcessRegistry& processState()
{
    static ProcessRegistry state;
    return state;
}

void becomeUnavailable(ProcessRegistry& state, const RegistryFileError& e)
{
    state.error = e.what();
    outputDebugString(("The registry is unavailable: " + state.error +
                       ". Repair or remove the file; it is left as it is.\n").c_str());
}

void bindLocked(ProcessRegistry& state, const std::filesystem::path& file)
{
    // Set before loading, so a file that fails is not tried again by bindIfNeeded at the next
    // call.
    state.bound = true;
    state.file = file;
    state.error.clear();
    state.registry = Registry();
    state.stamp = {};
    if (file.empty())
        return;
    // Stamped before reading: a file replaced meanwhile is read again at the next call.
    state.stamp = stampOf(file);
    try {
        state.registry = Registry::load(file);
    } catch (const RegistryFileError& e) {
        becomeUnavailable(state, e);
        throw;
    }
}

void bindIfNeeded(ProcessRegistry& state)
{
    if (state.bound)
        return;
    const char* file = std::getenv("CX_REGISTRY_FILE");
    // The exception can be dropped because bindLocked has already recorded the error in the state,
    // where usable finds it. useRegistryFile calls bindLocked directly and passes the exception
    // on.
    try {
        bindLocked(state, file ? std::filesystem::path(file) : std::filesystem::path());
    } catch (const RegistryFileError&) {
    }
}

// Takes in what other processes wrote to the file since this one last read or wrote it.
bool refreshLocked(ProcessRegistry& state)
{
    if (state.file.empty())
        return true;
    // Taken before loading, as in bindLocked: if the file is replaced during the load, the older
    // stamp is kept and the next call sees a difference and loads again.
    const FileStamp now = stampOf(state.file);
    if (now == state.stamp)
        return true;
    try {
        state.registry = Registry::load(state.file);
        state.stamp = now;
        return true;
    } catch (const RegistryFileError& e) {
        becomeUnavailable(state, e);
        return false;
    }
}

// The state, bound to CX_REGISTRY_FILE on first use and up to date with its file; null while
// the registry is unavailable.
ProcessRegistry* usable(ProcessRegistry& state)
{
    bindIfNeeded(state);
    // The order matters: a recorded error must stop the call before refreshLocked tries to read
    // the file.
    if (!state.error.empty() || !refreshLocked(state))
        return nullptr;
    return &state;
}

bool isPredefined(HKEY key)
{
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

bool validHandle(const ProcessRegistry& state, HKEY key)
{
    // The pointer is looked up and not followed, so a handle that was closed or made up is refused
    // before its fields are read.
    return key && (isPredefined(key) || state.handles.count(key) != 0);
}

Registry::KeyPath pathOf(HKEY key)
{
    Registry::KeyPath path{std::wstring(kRootNames[key->root])};
    path.insert(path.end(), key->names.begin(), key->names.end());
    return path;
}

LSTATUS splitSubKey(std::wstring_view subKey, std::vector<std::wstring>& names)
{
    // Splits at backslashes: "A\B" gives A and B, and an empty text gives no names, meaning the
    // handle's own key. A leading, trailing or doubled backslash makes an empty name and is
    // refused. On failure the names split so far remain, and openOrCreate uses their number to
    // recognise a path that is too deep.
    names.clear();
    if (subKey.empty())
        return ERROR_SUCCESS;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = subKey.find(L'\\', start);
        const std::wstring_view name = subKey.substr(start, end == std::wstring_view::npos ? end : end - start);
        if (name.empty())
            return ERROR_BAD_PATHNAME;
        // Far past any key that can be made: no need to split the rest.
        if (names.size() > Registry::kMaxKeyDepth)
            return ERROR_BAD_PATHNAME;
        names.emplace_back(name);
        if (end == std::wstring_view::npos)
            return ERROR_SUCCESS;
        start = end + 1;
    }
}

// A key path the registry refuses, said on the debugger output with the path's beginning.
LSTATUS refusedPath(const Registry::KeyPath& path, const std::string& problem)
{
    std::wstring shown;
    for (const std::wstring& name : path) {
        shown += (shown.empty() ? L"" : L"\\") + name;
        if (shown.size() > 80)
            break;
    }
    if (shown.size() > 80)
        shown = shown.substr(0, 80) + L"...";
    outputDebugString(("The registry refuses the key " + toUtf8(shown) + ": " + problem + "\n").c_str());
    return ERROR_BAD_PATHNAME;
}

// Looks up the handle's key; the common checks of every call on an open key.
LSTATUS openedKey(ProcessRegistry*& state, HKEY key, REGSAM needed, Registry::KeyPath& path)
{
    ProcessRegistry& all = processState();
    state = usable(all);
    if (!state)
        return ERROR_REGISTRY_CORRUPT;
    // Must come before the access check, which reads through the handle.
    if (!validHandle(*state, key))
        return ERROR_INVALID_HANDLE;
    if ((key->access & needed) != needed)
        return ERROR_ACCESS_DENIED;
    path = pathOf(key);
    // Possible for a valid handle, because another handle or another process may have removed the
    // key since it was opened.
    if (!state->registry.hasKey(path))
        return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

// A call on one open key: holds the registry lock for the call and has done the common checks.
// A call that may change the registry also holds the file's lock, taken before the file is
// read again, so that its change is made to what is in the file.
struct KeyCall {
    // The first member, so it is locked before the rest is set up and unlocked after the file lock
    // is given up. A wait for the file lock happens with this mutex held, so calls from other
    // threads wait too.
    std::lock_guard<std::mutex> lock{processState().mutex};
    std::optional<RegistryFileLock> fileLock;
    ProcessRegistry* state = nullptr;
    Registry::KeyPath path;
    // Declared after the other data members on purpose: its initialiser runs begin, which fills
    // fileLock, state and path. Members are initialised in the order of declaration, so one moved
    // below would be set up again after begin had filled it.
    LSTATUS status;

    enum Kind { Read, Change };
    KeyCall(HKEY key, REGSAM needed, Kind kind = Read) : status(begin(key, needed, kind)) {}

private:
    LSTATUS begin(HKEY key, REGSAM needed, Kind kind)
    {
        ProcessRegistry& all = processState();
        bindIfNeeded(all);
        // A lock that cannot be had does not fail the call here. regCreateKey on an existing key
        // still opens it, since nothing is written; a real change is refused later by commit.
        if (kind == Change && all.error.empty() && !all.file.empty())
            fileLock.emplace(all.file);
        return openedKey(state, key, needed, path);
    }
};

// Applies a change to a copy, writes the copy to the file and only then keeps it.
template <class Change>
LSTATUS commit(KeyCall& call, Change change)
{
    // The caller must have seen status ERROR_SUCCESS; otherwise state may be null.
    ProcessRegistry& state = *call.state;
    if (!state.file.empty() && !(call.fileLock && call.fileLock->held())) {
        const std::string why = call.fileLock ? call.fileLock->problem() : "no lock was taken";
        outputDebugString(("registry file " + state.file.string() + ": " + why + "; the change is dropped\n").c_str());
        return ERROR_WRITE_FAULT;
    }
    // Working on a copy means that a failed change or a failed save leaves memory as it was, still
    // matching the file.
    Registry next = state.registry;
    const LSTATUS status = change(next);
    if (status != ERROR_SUCCESS)
        return status;
    if (!state.file.empty()) {
        try {
            next.save(state.file);
        } catch (const RegistryFileError& e) {
            outputDebugString((std::string(e.what()) + "; the change is dropped\n").c_str());
            return ERROR_WRITE_FAULT;
        }
        // Records this process's own write, so that the next call does not read the same content
        // back. The file lock is still held here, which keeps other processes that use it from
        // writing between the save and the stamp.
        state.stamp = stampOf(state.file);
    }
    state.registry = std::move(next);
    return ERROR_SUCCESS;
}

HKEY newHandle(ProcessRegistry& state, const HKEY parent, const std::vector<std::wstring>& names, REGSAM access)
{
    HKEY handle = new HKEY__{parent->root, parent->names, access};
    handle->names.insert(handle->names.end(), names.begin(), names.end());
    state.handles.insert(handle);
    return handle;
}

LSTATUS openOrCreate(HKEY parent, std::wstring_view subKey, REGSAM access, HKEY* key, DWORD* disposition, bool create)
{
    if (!key)
        return ERROR_INVALID_PARAMETER;
    *key = nullptr;
    // Asks for no access right on the parent: opening needs none, and creating is checked further
    // down once it is known that the key is missing.
    KeyCall call(parent, 0, create ? KeyCall::Change : KeyCall::Read);
    if (call.status != ERROR_SUCCESS)
        return call.status;
    LSTATUS status = ERROR_SUCCESS;
    std::vector<std::wstring> names;
    if ((status = splitSubKey(subKey, names)) != ERROR_SUCCESS) {
        // splitSubKey returns the same code for an empty name and for too many names; the count
        // tells them apart so that the depth gets a message on the debugger output.
        if (names.size() > Registry::kMaxKeyDepth)
            return refusedPath(call.path, "the key is deeper than " + std::to_string(Registry::kMaxKeyDepth) + " levels");
        return status;
    }
    call.path.insert(call.path.end(), names.begin(), names.end());
    if (const std::string problem = Registry::keyPathProblem(call.path); !problem.empty())
        return refusedPath(call.path, problem);
    const bool exists = call.state->registry.hasKey(call.path);
    if (!exists) {
        if (!create)
            return ERROR_FILE_NOT_FOUND;
        // Reached just for a missing key, so regCreateKey on an existing one succeeds through a
        // parent opened without the right to create.
        if (!(parent->access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        status = commit(call, [&](Registry& next) {
            next.createKey(call.path);
            return ERROR_SUCCESS;
        });
        if (status != ERROR_SUCCESS)
            return status;
    }
    if (disposition)
        *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *key = newHandle(*call.state, parent, names, access);
    return ERROR_SUCCESS;
}

} // namespace

LSTATUS regCreateKey(HKEY parent, std::wstring_view subKey, REGSAM access, HKEY* key, DWORD* disposition)
{
    return openOrCreate(parent, subKey, access, key, disposition, true);
}

LSTATUS regOpenKey(HKEY parent, std::wstring_view subKey, REGSAM access, HKEY* key)
{
    return openOrCreate(parent, subKey, access, key, nullptr, false);
}

LSTATUS regCloseKey(HKEY key)
{
    std::lock_guard lock(processState().mutex);
    ProcessRegistry& state = processState();
    if (isPredefined(key))
        return ERROR_SUCCESS;
    // Erasing by pointer value doubles as the validity check, so closing a handle twice is
    // reported and does not delete it twice. This function does not look at the file or the error,
    // so handles can be closed while the registry is unavailable.
    if (!key || !state.handles.erase(key))
        return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LSTATUS regQueryValue(HKEY key, std::wstring_view name, DWORD* type, BYTE* data, DWORD* size)
{
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    KeyCall call(key, KEY_QUERY_VALUE);
    if (call.status != ERROR_SUCCESS)
        return call.status;
    const Registry::Value* value = call.state->registry.value(call.path, name);
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = value->type;
    if (!size)
        return ERROR_SUCCESS;
    const auto needed = DWORD(value->data.size());
    // The caller's capacity is saved before the variable is overwritten with the needed size. With
    // a buffer of 4 bytes and a value of 10, the caller gets ERROR_MORE_DATA, finds 10 in size,
    // and its buffer is untouched. A null buffer just asks for the size.
    const DWORD available = *size;
    *size = needed;
    if (!data)
        return ERROR_SUCCESS;
    if (available < needed)
        return ERROR_MORE_DATA;
    if (needed)
        std::memcpy(data, value->data.data(), needed);
    return ERROR_SUCCESS;
}

LSTATUS regSetValue(HKEY key, std::wstring_view name, DWORD type, const BYTE* data, DWORD size)
{
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    if (name.size() > Registry::kMaxValueNameChars) {
        outputDebugString(("The registry refuses a value name of " + std::to_string(name.size()) + " characters\n").c_str());
        return ERROR_INVALID_PARAMETER;
    }
    KeyCall call(key, KEY_SET_VALUE, KeyCall::Change);
    if (call.status != ERROR_SUCCESS)
        return call.status;
    Registry::Value value{type, std::vector<BYTE>(data, data + size)};
    return commit(call, [&](Registry& next) {
        next.setValue(call.path, name, std::move(value));
        return ERROR_SUCCESS;
    });
}

LSTATUS regDeleteValue(HKEY key, std::wstring_view name)
{
    KeyCall call(key, KEY_SET_VALUE, KeyCall::Change);
    if (call.status != ERROR_SUCCESS)
        return call.status;
    // Checked before commit so that a missing value is reported and the file is not rewritten for
    // nothing.
    if (!call.state->registry.value(call.path, name))
        return ERROR_FILE_NOT_FOUND;
    return commit(call, [&](Registry& next) {
        next.deleteValue(call.path, name);
        return ERROR_SUCCESS;
    });
}

namespace {

LSTATUS deleteBelow(HKEY parent, std::wstring_view subKey, bool tree)
{
    KeyCall call(parent, 0, KeyCall::Change);
    if (call.status != ERROR_SUCCESS)
        return call.status;
    LSTATUS status = ERROR_SUCCESS;
    std::vector<std::wstring> names;
    if ((status = splitSubKey(subKey, names)) != ERROR_SUCCESS)
        return status;
    // An empty subkey means the parent itself. Deleting a tree then empties that key but leaves it
    // in place, so the handle stays valid; the plain delete refuses.
    if (names.empty()) {
        if (!tree)
            return ERROR_BAD_PATHNAME;
        return commit(call, [&](Registry& next) {
            next.clearKey(call.path);
            return ERROR_SUCCESS;
        });
    }
    call.path.insert(call.path.end(), names.begin(), names.end());
    if (!call.state->registry.hasKey(call.path))
        return ERROR_FILE_NOT_FOUND;
    // The plain delete takes a key without subkeys; Registry::deleteKey would silently take the
    // whole subtree with it.
    if (!tree && call.state->registry.hasSubkeys(call.path))
        return ERROR_ACCESS_DENIED;
    return commit(call, [&](Registry& next) {
        next.deleteKey(call.path);
        return ERROR_SUCCESS;
    });
}

} // namespace

LSTATUS regDeleteKey(HKEY parent, std::wstring_view subKey) { return deleteBelow(parent, subKey, false); }

LSTATUS regDeleteTree(HKEY parent, std::wstring_view subKey) { return deleteBelow(parent, subKey, true); }

LSTATUS regEnumKey(HKEY key, DWORD index, std::wstring* name)
{
    if (!name)
        return ERROR_INVALID_PARAMETER;
    KeyCall call(key, KEY_ENUMERATE_SUB_KEYS);
    if (call.status != ERROR_SUCCESS)
        return call.status;
    // The list is built afresh for each call in the map's order, so the index has meaning just as
    // long as the subkeys do not change. A caller that deletes while counting upwards skips
    // entries.
    const std::vector<std::wstring> names = call.state->registry.subkeyNames(call.path);
    if (index >= names.size())
        return ERROR_NO_MORE_ITEMS;
    *name = names[index];
    return ERROR_SUCCESS;
}

LSTATUS regEnumValue(HKEY key, DWORD index, std::wstring* name, DWORD* type)
{
    if (!name)
        return ERROR_INVALID_PARAMETER;
    KeyCall call(key, KEY_QUERY_VALUE);
    if (call.status != ERROR_SUCCESS)
        return call.status;
    // values cannot return null here, because openedKey has confirmed that the key exists and the
    // mutex is still held.
    const Registry::ValueMap& values = *call.state->registry.values(call.path);
    if (index >= values.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = std::next(values.begin(), index);
    *name = it->first;
    if (type)
        *type = it->second.type;
    return ERROR_SUCCESS;
}

LSTATUS regSetDword(HKEY key, std::wstring_view name, DWORD value)
{
    return regSetValue(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LSTATUS regSetString(HKEY key, std::wstring_view name, std::wstring_view value)
{
    const std::vector<BYTE> bytes = stringBytes(value);
    return regSetValue(key, name, REG_SZ, bytes.data(), DWORD(bytes.size()));
}

namespace {

LSTATUS readValue(HKEY key, std::wstring_view subKey, std::wstring_view name, DWORD& type, std::vector<BYTE>& data)
{
    HKEY opened = nullptr;
    LSTATUS status = regOpenKey(key, subKey, KEY_QUERY_VALUE, &opened);
    if (status != ERROR_SUCCESS)
        return status;
    DWORD size = 0;
    // The first query passes no buffer and learns the size; the second one fetches the bytes. The
    // temporary handle is closed on both outcomes.
    status = regQueryValue(opened, name, &type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        data.resize(size);
        status = regQueryValue(opened, name, &type, data.data(), &size);
    }
    regCloseKey(opened);
    return status;
}

} // namespace

LSTATUS regGetDword(HKEY key, std::wstring_view subKey, std::wstring_view name, DWORD* value)
{
    if (!value)
        return ERROR_INVALID_PARAMETER;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    const LSTATUS status = readValue(key, subKey, name, type, data);
    if (status != ERROR_SUCCESS)
        return status;
    // The size is checked along with the type, since regSetValue stores whatever length it is
    // given under REG_DWORD.
    if (type != REG_DWORD || data.size() != sizeof(DWORD))
        return ERROR_UNSUPPORTED_TYPE;
    std::memcpy(value, data.data(), sizeof(DWORD));
    return ERROR_SUCCESS;
}

LSTATUS regGetString(HKEY key, std::wstring_view subKey, std::wstring_view name, std::wstring* value)
{
    if (!value)
        return ERROR_INVALID_PARAMETER;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    const LSTATUS status = readValue(key, subKey, name, type, data);
    if (status != ERROR_SUCCESS)
        return status;
    std::wstring text;
    // Text with a missing terminator or an inner zero is refused as an unsupported type, and the
    // caller's string is left unchanged.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || !plainString({type, data}, text))
        return ERROR_UNSUPPORTED_TYPE;
    *value = std::move(text);
    return ERROR_SUCCESS;
}

void resetProcessRegistry()
{
    ProcessRegistry& state = processState();
    std::lock_guard lock(state.mutex);
    // Handles still open are deleted here, so callers must not use them afterwards. The next call
    // binds again and reads CX_REGISTRY_FILE anew.
    for (HKEY handle : state.handles)
        delete handle;
    state.handles.clear();
    state.bound = false;
    state.file.clear();
    state.error.clear();
    state.registry = Registry();
    state.stamp = {};
}

void useRegistryFile(const std::filesystem::path& file)
{
    // Called before the lock below is taken, because it locks the same mutex itself.
    resetProcessRegistry();
    ProcessRegistry& state = processState();
    std::lock_guard lock(state.mutex);
    bindLocked(state, file);
}

std::string processRegistryError()
{
    ProcessRegistry& state = processState();
    std::lock_guard lock(state.mutex);
    // The result is ignored; the call is made to bind and refresh the state, so that a problem
    // with the file shows up in the error returned.
    usable(state);
    return state.error;
}

std::string processRegistryText()
{
    ProcessRegistry& state = processState();
    std::lock_guard lock(state.mutex);
    usable(state);
    // Formats what is in memory even when the registry is unavailable: the bare roots after a
    // failed first load, or the last good content after a failed reload.
    return state.registry.format();
}

} // namespace cxplat
