// A language resource file of the add-in: the user-facing texts of one language by numeric
// id, read from UTF-8 text (the file lang/<Language>/cxSwAddinResU.dll beside the module).
// The file is data only: it is parsed and nothing in it runs.
//
// Format: the first line is exactly "cxSwAddin strings 1" (a UTF-8 byte order mark before it
// is allowed). Every further line is blank, a comment whose first non-blank character is
// '#', or an entry "<id> = <text>": a decimal id from 0 to 65535, each id once, and a text
// whose blanks at either end are dropped; in the text "\n", "\r", "\t" and "\\" stand for a
// line feed, a carriage return, a tab and a backslash. Lines end with LF or CR LF.
#pragma once

#include "platform/WinShimsTypes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class cxStringTable {
public:
    static constexpr std::string_view kFormatLine = "cxSwAddin strings 1";
    // Larger files are refused unread: a language holds a few hundred short texts.
    static constexpr std::uintmax_t kMaxFileBytes = 4u << 20;

    // Why a text was refused: its line (1 for the first; 0 for the file as a whole).
    struct ParseError {
        std::size_t line = 0;
        std::string reason;
    };

    // The table of a text; nothing, with the reason in error when given, for a malformed one.
    static std::optional<cxStringTable> parse(std::string_view text, ParseError* error = nullptr);
    // The table of a file; a file that cannot be read or is malformed gives nothing and one
    // line on the debugger output naming the file and the line at fault.
    static std::optional<cxStringTable> load(std::wstring_view path);

    // The text of an id; null when the table lacks it.
    const std::wstring* find(UINT id) const;
    // The text of an id; empty when the table lacks it.
    std::wstring text(UINT id) const;
    std::size_t size() const { return mTexts.size(); }
    const std::map<UINT, std::wstring>& texts() const { return mTexts; }

private:
    std::map<UINT, std::wstring> mTexts;
};
