/*
 * Turns a registrar script into registry changes in two phases. ScriptReader first lexes and
 * parses the whole text into a tree of ScriptRoot and ScriptKey objects, replacing placeholders on
 * the way. Only then does runScript hand that tree to a callback that walks it against the
 * registry. Registering goes from parent to child and stops at the first failure; unregistering
 * empties children before their parent and carries on past failures, keeping the first. Each phase
 * recurses as deep as the script's blocks are nested.
 */
#include "addin/Registrar.h"

#include "platform/DebugOutput.h"
#include "platform/Registry.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// Deep enough for any registry layout; bounds the reader's recursion on a broken script.
constexpr int kMaxNesting = 32;

// Plain and NoRemove act alike when registering; they differ only in what unregistering deletes.
// ForceRemove matters in both directions.
enum class KeyMode { Plain, NoRemove, ForceRemove };

// The type decides which member counts: text for REG_SZ, number for REG_DWORD. The other keeps its
// default and is not written.
struct ScriptValue {
    DWORD type = REG_SZ; // REG_SZ or REG_DWORD
    std::wstring text;
    DWORD number = 0;
};

struct NamedValue {
    std::wstring name;
    ScriptValue value;
};

// Subkeys and values stay in script order, and repeated names are not merged. The vector may hold
// the type that is still being defined, which std::vector allows since C++17.
struct ScriptKey {
    std::wstring name;
    KeyMode mode = KeyMode::Plain;
    std::optional<ScriptValue> defaultValue;
    std::vector<NamedValue> values;
    std::vector<ScriptKey> subkeys;
};

struct ScriptRoot {
    HKEY root;
    ScriptKey body; // its values stay empty: a root holds keys only
};

// Thrown by ScriptReader::fail and turned into kScriptError by runScript. It does not derive from
// std::exception, so a handler for that type would miss it.
struct ScriptError {
    std::size_t line;
    std::string why;
};

struct Token {
    std::wstring text;
    bool quoted = false;
    std::size_t line = 1;

    // A quoted text never counts as a keyword or a sign, so a key called 'val' or 'NoRemove' can
    // be written by quoting it.
    bool is(std::wstring_view word) const { return !quoted && cxplat::equalsIgnoringCase(text, word); }
    bool structural() const { return is(L"{") || is(L"}") || is(L"="); }
};

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Reads a whole script into keys, with the placeholders replaced; throws ScriptError.
class ScriptReader {
public:
    using Replacements = std::map<std::wstring, std::wstring, cxplat::LessIgnoringCase>;

    // The reader only refers to the script and the replacements, so both must outlive it. The tree
    // it returns owns its strings and may outlast all three.
    ScriptReader(std::wstring_view script, const Replacements& replacements)
        : mScript(script), mReplacements(replacements)
    {
    }

    std::vector<ScriptRoot> read()
    {
        std::vector<ScriptRoot> roots;
        Token token;
        while (next(token)) {
            ScriptRoot root{rootKey(token), {}};
            root.body.mode = KeyMode::NoRemove;
            // A brace must follow the root at once, so a root can have no default value.
            if (!require(L"a root block").is(L"{"))
                fail("'{' expected after a root key");
            readBlock(root.body, 1);
            // Checked after the block has been read, so the reported line is that of the closing
            // brace and not of the offending value.
            if (!root.body.values.empty())
                fail("a root key holds no values");
            roots.push_back(std::move(root));
        }
        return roots;
    }

private:
    [[noreturn]] void fail(const std::string& why) const { throw ScriptError{mLine, why}; }

    HKEY rootKey(const Token& token) const
    {
        if (token.is(L"HKCR") || token.is(L"HKEY_CLASSES_ROOT"))
            return HKEY_CLASSES_ROOT;
        if (token.is(L"HKCU") || token.is(L"HKEY_CURRENT_USER"))
            return HKEY_CURRENT_USER;
        if (token.is(L"HKLM") || token.is(L"HKEY_LOCAL_MACHINE"))
            return HKEY_LOCAL_MACHINE;
        fail("unknown root key");
    }

    void readBlock(ScriptKey& parent, int depth)
    {
        // The root's block has depth 1 and each nested block adds one, so 32 levels are accepted
        // and the 33rd fails. The walks over the finished tree are bounded by the same limit.
        if (depth > kMaxNesting)
            fail("keys nested too deep");
        for (;;) {
            Token token = require(L"a block");
            if (token.is(L"}"))
                return;
            readEntry(std::move(token), parent, depth);
        }
    }

    // Reads one value or one key, whose first token readBlock has already taken. A key's own block
    // leads back into readBlock, one level deeper.
    void readEntry(Token first, ScriptKey& parent, int depth)
    {
        KeyMode mode = KeyMode::Plain;
        if (first.is(L"NoRemove") || first.is(L"ForceRemove")) {
            mode = first.is(L"NoRemove") ? KeyMode::NoRemove : KeyMode::ForceRemove;
            first = require(L"a key");
        }
        if (first.is(L"val")) {
            if (mode != KeyMode::Plain)
                fail("a value takes no NoRemove or ForceRemove");
            NamedValue value{name(require(L"a value")), {}};
            if (value.name.empty())
                fail("a named value needs a name");
            if (!require(L"a value").is(L"="))
                fail("'=' expected after a value name");
            value.value = readValue();
            parent.values.push_back(std::move(value));
            return;
        }
        ScriptKey key;
        key.mode = mode;
        key.name = name(first);
        // Tested after replacement, so a placeholder with an empty text or one containing a
        // backslash is caught too. ForceRemove therefore never passes an empty name to the tree
        // deletion.
        if (key.name.empty() || key.name.find(L'\\') != std::wstring::npos)
            fail("a key name must be one non-empty level");
        // Both the default value and the block are optional. Peeking leaves a token that belongs
        // to the next entry in place for readBlock.
        if (peekIs(L"=")) {
            next(first);
            key.defaultValue = readValue();
        }
        if (peekIs(L"{")) {
            next(first);
            readBlock(key, depth + 1);
        }
        parent.subkeys.push_back(std::move(key));
    }

    ScriptValue readValue()
    {
        const Token type = require(L"a value");
        ScriptValue value;
        if (type.is(L"s")) {
            value.text = name(require(L"a value"));
        } else if (type.is(L"d")) {
            value.type = REG_DWORD;
            // The digits pass through name() first, so a number may be quoted or come from a
            // placeholder.
            value.number = number(name(require(L"a value")));
        } else {
            fail("value type 's' or 'd' expected");
        }
        return value;
    }

    // Accepts decimal digits, or hexadecimal ones after 0x. "0x1F" drops its prefix and gives 1,
    // then 1 * 16 + 15 = 31. A bare "0x" is too short for the prefix test and fails as decimal at
    // the x; signs and blanks fail as well.
    DWORD number(std::wstring_view text) const
    {
        unsigned base = 10;
        if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
            base = 16;
            text.remove_prefix(2);
        }
        if (text.empty())
            fail("a number is missing");
        uint64_t value = 0;
        for (wchar_t c : text) {
            int digit = -1;
            if (c >= L'0' && c <= L'9')
                digit = int(c - L'0');
            else if (base == 16 && c >= L'a' && c <= L'f')
                digit = int(c - L'a') + 10;
            else if (base == 16 && c >= L'A' && c <= L'F')
                digit = int(c - L'A') + 10;
            if (digit < 0)
                fail("malformed number");
            value = value * base + unsigned(digit);
            // Tested after every digit. The value was at most 0xFFFFFFFF before the step, so
            // multiplying by 16 cannot overflow the 64 bits, however long the text is.
            if (value > 0xFFFFFFFFu)
                fail("number out of range");
        }
        return DWORD(value);
    }

    // A name or value text with its placeholders replaced.
    std::wstring name(const Token& token) const
    {
        // An unquoted brace or equals sign here means that the name was left out. Quoted, the same
        // sign is an ordinary name.
        if (token.structural())
            fail("a name is missing");
        std::wstring result;
        for (std::size_t at = 0; at < token.text.size(); ++at) {
            if (token.text[at] != L'%') {
                result.push_back(token.text[at]);
                continue;
            }
            // Replacement happens after lexing, so blanks or apostrophes in a replacement cannot
            // split or end the text. In "100%%" the percent sign at index 3 finds its partner at
            // index 4; the empty name between them yields one percent sign.
            const std::size_t close = token.text.find(L'%', at + 1);
            if (close == std::wstring::npos)
                fail("'%' without its closing '%'");
            const std::wstring_view placeholder = std::wstring_view(token.text).substr(at + 1, close - at - 1);
            if (placeholder.empty()) {
                result.push_back(L'%');
            } else {
                const auto found = mReplacements.find(placeholder);
                if (found == mReplacements.end())
                    fail("unknown placeholder %" + cxplat::toUtf8(placeholder) + "%");
                result += found->second;
            }
            // Continues behind the closing percent sign of the script's own text. Inserted text is
            // not scanned, so placeholders inside a replacement stay as they are.
            at = close;
        }
        return result;
    }

    Token require(std::wstring_view what)
    {
        Token token;
        if (!next(token))
            fail("the script ends inside " + cxplat::toUtf8(what));
        return token;
    }

    // Holds at most one token ahead, which next() must hand out before lexing further. At the end
    // of the script it answers false and stores nothing.
    bool peekIs(std::wstring_view word)
    {
        if (!mPeeked) {
            Token token;
            if (!lex(token))
                return false;
            mPeeked = std::move(token);
        }
        return mPeeked->is(word);
    }

    bool next(Token& token)
    {
        if (mPeeked) {
            token = std::move(*mPeeked);
            mPeeked.reset();
            mLine = token.line;
            return true;
        }
        return lex(token);
    }

    // A quoted text ('' stands for ') or a run of non-blank characters.
    bool lex(Token& token)
    {
        while (mAt < mScript.size() && isBlank(mScript[mAt]))
            if (mScript[mAt++] == L'\n')
                ++mLine;
        if (mAt == mScript.size())
            return false;
        token = Token{};
        token.line = mLine;
        if (mScript[mAt] == L'\'') {
            token.quoted = true;
            for (++mAt;; ++mAt) {
                if (mAt >= mScript.size())
                    fail("a quoted text has no end");
                if (mScript[mAt] == L'\'') {
                    // A doubled apostrophe adds one and reading goes on; a single one ends the
                    // text. 'it''s' gives it's, and '' on its own gives an empty text.
                    if (mAt + 1 < mScript.size() && mScript[mAt + 1] == L'\'') {
                        token.text.push_back(L'\'');
                        ++mAt;
                        continue;
                    }
                    ++mAt;
                    break;
                }
                if (mScript[mAt] == L'\n')
                    ++mLine;
                token.text.push_back(mScript[mAt]);
            }
            if (mAt < mScript.size() && !isBlank(mScript[mAt]))
                fail("a blank must follow a quoted text");
            return true;
        }
        while (mAt < mScript.size() && !isBlank(mScript[mAt])) {
            if (mScript[mAt] == L'\'')
                fail("a quote inside a name");
            token.text.push_back(mScript[mAt++]);
        }
        return true;
    }

    std::wstring_view mScript;
    const Replacements& mReplacements;
    std::size_t mAt = 0;
    std::size_t mLine = 1;
    std::optional<Token> mPeeked;
};

// Closes an opened key on every path.
class OpenedKey {
public:
    OpenedKey() = default;
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;
    ~OpenedKey() { close(); }
    // Clears the handle, so the destructor does nothing after an explicit close.
    void close()
    {
        if (mKey)
            cxplat::regCloseKey(mKey);
        mKey = nullptr;
    }
    // Meant for a call that fills in the handle. Use it only while no key is held, because the old
    // handle would be overwritten without being closed.
    HKEY* put() { return &mKey; }
    HKEY get() const { return mKey; }

private:
    HKEY mKey = nullptr;
};

LSTATUS ignoreMissing(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status; }

// The status is computed before the call, so the removal it reports has been tried even when an
// earlier one failed.
void keepFirstFailure(LSTATUS& first, LSTATUS status)
{
    if (first == ERROR_SUCCESS)
        first = status;
}

LSTATUS writeValue(HKEY key, std::wstring_view name, const ScriptValue& value)
{
    if (value.type == REG_DWORD)
        return cxplat::regSetDword(key, name, value.number);
    return cxplat::regSetString(key, name, value.text);
}

LSTATUS registerKey(HKEY parent, const ScriptKey& key);

// Writes into a key that is already open: default value, named values, then subkeys. Nothing
// written before a failure is undone.
LSTATUS registerContents(HKEY opened, const ScriptKey& key)
{
    LSTATUS status = ERROR_SUCCESS;
    if (key.defaultValue && (status = writeValue(opened, L"", *key.defaultValue)) != ERROR_SUCCESS)
        return status;
    for (const NamedValue& value : key.values)
        if ((status = writeValue(opened, value.name, value.value)) != ERROR_SUCCESS)
            return status;
    for (const ScriptKey& subkey : key.subkeys)
        if ((status = registerKey(opened, subkey)) != ERROR_SUCCESS)
            return status;
    return ERROR_SUCCESS;
}

LSTATUS registerKey(HKEY parent, const ScriptKey& key)
{
    LSTATUS status = ERROR_SUCCESS;
    // The old tree goes before the key is created, so no stale values or subkeys survive. A tree
    // that is not there yet is no failure.
    if (key.mode == KeyMode::ForceRemove && (status = ignoreMissing(cxplat::regDeleteTree(parent, key.name))) != ERROR_SUCCESS)
        return status;
    OpenedKey opened;
    if ((status = cxplat::regCreateKey(parent, key.name, KEY_ALL_ACCESS, opened.put())) != ERROR_SUCCESS)
        return status;
    return registerContents(opened.get(), key);
}

// Any result other than "no more items", errors included, counts as not empty, so a key that
// cannot be examined is kept.
bool isEmptyKey(HKEY key)
{
    std::wstring name;
    return cxplat::regEnumKey(key, 0, &name) == ERROR_NO_MORE_ITEMS &&
           cxplat::regEnumValue(key, 0, &name) == ERROR_NO_MORE_ITEMS;
}

LSTATUS unregisterKey(HKEY parent, const ScriptKey& key);

// The listed subkeys and named values; a NoRemove key keeps its default value.
LSTATUS unregisterContents(HKEY opened, const ScriptKey& key)
{
    LSTATUS first = ERROR_SUCCESS;
    // Subkeys go first, so that a plain parent can turn out empty when unregisterKey looks at it
    // afterwards.
    for (const ScriptKey& subkey : key.subkeys)
        keepFirstFailure(first, unregisterKey(opened, subkey));
    for (const NamedValue& value : key.values)
        keepFirstFailure(first, ignoreMissing(cxplat::regDeleteValue(opened, value.name)));
    if (key.defaultValue && key.mode == KeyMode::Plain)
        keepFirstFailure(first, ignoreMissing(cxplat::regDeleteValue(opened, L"")));
    return first;
}

// A ForceRemove key goes with everything in it, listed or not. The others are opened and lose only
// what the script lists; a plain key then goes too if that left it empty.
LSTATUS unregisterKey(HKEY parent, const ScriptKey& key)
{
    if (key.mode == KeyMode::ForceRemove)
        return ignoreMissing(cxplat::regDeleteTree(parent, key.name));
    OpenedKey opened;
    const LSTATUS status = cxplat::regOpenKey(parent, key.name, KEY_ALL_ACCESS, opened.put());
    if (status != ERROR_SUCCESS)
        return ignoreMissing(status);
    LSTATUS first = unregisterContents(opened.get(), key);
    if (key.mode == KeyMode::Plain && isEmptyKey(opened.get())) {
        // Windows finishes deleting a key only when its last handle is closed, so this one is
        // released first.
        opened.close();
        keepFirstFailure(first, ignoreMissing(cxplat::regDeleteKey(parent, key.name)));
    }
    return first;
}

// Success stays S_OK; an error code such as 5 (access denied) becomes 0x80070005.
HRESULT fromStatus(LSTATUS status) { return HRESULT_FROM_WIN32(static_cast<uint32_t>(status)); }

// Reports a script error with its line on the debug output. The callback gets the complete tree
// and supplies the HRESULT.
template <class Apply>
HRESULT runScript(std::wstring_view script, const ScriptReader::Replacements& replacements, Apply apply)
{
    std::vector<ScriptRoot> roots;
    try {
        roots = ScriptReader(script, replacements).read();
    } catch (const ScriptError& error) {
        cxplat::outputDebugString(
            ("Registrar script, line " + std::to_string(error.line) + ": " + error.why + "\n").c_str());
        return cxRegistrar::kScriptError;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return apply(roots);
}

} // namespace

// Setting a name again replaces its text. Texts are looked up while a script is being read, so set
// them before registering or unregistering.
void cxRegistrar::setReplacement(std::wstring_view name, std::wstring_view text)
{
    mReplacements.insert_or_assign(std::wstring(name), std::wstring(text));
}

HRESULT cxRegistrar::registerScript(std::wstring_view script) const
{
    return runScript(script, mReplacements, [](const std::vector<ScriptRoot>& roots) {
        // Roots go straight to the contents functions, here and when unregistering, so a
        // predefined root key is never created, closed or deleted.
        for (const ScriptRoot& root : roots)
            if (const LSTATUS status = registerContents(root.root, root.body); status != ERROR_SUCCESS)
                return fromStatus(status);
        return S_OK;
    });
}

HRESULT cxRegistrar::unregisterScript(std::wstring_view script) const
{
    return runScript(script, mReplacements, [](const std::vector<ScriptRoot>& roots) {
        LSTATUS first = ERROR_SUCCESS;
        for (const ScriptRoot& root : roots)
            keepFirstFailure(first, unregisterContents(root.root, root.body));
        return fromStatus(first);
    });
}
