/*
 * Supplies the add-in's strings, paths, message boxes, file reads and registry writes, with one
 * process-wide state behind the strings. Fixed names come from a table compiled into the module,
 * while texts for the user come from a language table that is looked for beside the module and
 * cached by its path. LoadResourceDll has to succeed before LoadResourceString or
 * PromptForModelFile can give anything, whereas GetIconFilePath calls it by itself when needed.
 * Lookups that fail give an empty string or null, which callers have to test.
 */
#include "addin/AddinFiles.h"

#include "addin/StringTable.h"
#include "addin/SwAddin.h"
#include "foundation/FormatString.h"
#include "platform/ComPtr.h"
#include "platform/Registry.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsFiles.h"
#include "platform/WinShimsModules.h"
#include "platform/WinShimsSystemInfo.h"
#include "platform/WinShimsText.h"

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// One row of the table that LoadOwnString searches from the top, so the ids may have gaps: 8004 is
// followed by 8007.
struct OwnString {
    UINT id;
    std::wstring_view text;
};

// The module's own strings: names the program depends on, never shown to the user (except
// the message for a missing language file, which cannot come from that file).
constexpr std::array kOwnStrings{
    OwnString{8001, L"LoadCXMFile"},
    OwnString{8002, L"CXM"},
    OwnString{8003, L"ShowImportOptions"},
    OwnString{8004, L"cxSwAddin.cxSwImportedSurfFeature"},
    OwnString{8007, L"Cannot load resources!"},
    OwnString{8008, L"data/icons"},
    OwnString{8009, L"ImportSurfFeat_r.bmp"},
    OwnString{8010, L"ImportSurfFeat_s.bmp"},
    OwnString{8011, L"ImportSurfFeat_h.bmp"},
    OwnString{8012, L"CXFeatID"},
    OwnString{8024, L"LoadOBJFile"},
    OwnString{8026, L"OBJ"},
    OwnString{8036, L"CmdAddinOptions"},
    OwnString{8037, L"ShowAddinOptions"},
    OwnString{8038, L"EnableAddinOptionsCmd"},
    OwnString{8043, L"large_icon_list.bmp"},
    OwnString{8044, L"small_icon_list.bmp"},
    OwnString{8045, L"large_main.bmp"},
    OwnString{8046, L"small_main.bmp"},
    OwnString{8047, L"zebra.bmp"},
    OwnString{8051, L"CmdToggleBoxMode"},
    OwnString{8052, L"ToggleBoxMode"},
    OwnString{8053, L"EnableToggleBoxModeCmd"},
    OwnString{8054, L"CmdToggleZebraStripes"},
    OwnString{8055, L"ToggleZebraStripes"},
    OwnString{8056, L"EnableToggleZebraStripesCmd"},
    OwnString{8057, L"Units"},
    OwnString{8058, L"Destination"},
};

constexpr UINT kCannotLoadResourcesId = 8007;
constexpr UINT kIconFolderId = 8008;
constexpr UINT kModelExtensionId = 8002;
// The own table also has 8001 and 8003, as "LoadCXMFile" and "ShowImportOptions". These two ids
// therefore mean the right text only while the language table is loaded, which PromptForModelFile
// checks before it uses them.
constexpr UINT kModelFilesDescriptionId = 8001; // language file
constexpr UINT kPathIsFolderMessageId = 8003; // language file

constexpr wchar_t kPathSeparator = L'/';
constexpr DWORD kModulePathBuffer = 260;
constexpr DWORD kLongestModulePath = 32767;

// language does not own its table: it points at one held in loaded, so the two have to be cleared
// together. ownStringsReady only records that LoadResourceDll has run; LoadOwnString works without
// it.
struct AddinResources {
    bool ownStringsReady = false;
    const cxStringTable* language = nullptr;
    // Every language file read so far by path, kept for the process as loaded modules are.
    std::map<std::wstring, std::unique_ptr<cxStringTable>> loaded;
};

AddinResources& resources()
{
    static AddinResources state;
    return state;
}

std::wstring joinPath(std::wstring_view folder, std::wstring_view name)
{
    std::wstring path(folder);
    path += kPathSeparator;
    path += name;
    return path;
}

bool isExistingFile(const std::wstring& path)
{
    // The invalid value has every bit set, the directory bit included, so it is compared first and
    // on its own. A folder counts as not existing here.
    const DWORD attributes = cxplat::getFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The module's file name without its extension: the title of its message boxes.
std::wstring ModuleTitle()
{
    std::wstring name = GetAddinModuleName();
    // Only the last dot counts: "cxSwAddinU.dll" becomes "cxSwAddinU". A name without a dot stays
    // whole.
    if (const std::size_t dot = name.find_last_of(L'.'); dot != std::wstring::npos)
        name.erase(dot);
    return name;
}

int ShowMessage(std::wstring_view text, UINT style)
{
    cx::FormatString<wchar_t> message{std::wstring(text)};
    cx::FormatString<wchar_t> caption{ModuleTitle()};
    return cxplat::messageBox(nullptr, message.str(), caption.str(), style);
}

} // namespace

std::wstring LoadOwnString(UINT id)
{
    for (const OwnString& entry : kOwnStrings)
        if (entry.id == id)
            return std::wstring(entry.text);
    return {};
}

std::wstring LoadResourceString(UINT id)
{
    const cxStringTable* language = resources().language;
    return language ? language->text(id) : std::wstring();
}

HRESULT LoadResourceDll()
{
    AddinResources& state = resources();
    // The own strings are compiled into the module, so they are there as soon as asked for.
    state.ownStringsReady = true;
    // A table once found is kept, so a later change of the user's language has no effect until
    // ResetAddinResources. After a failure the pointer is still null, and the next call searches
    // and shows the message again.
    if (!state.language)
        state.language = LoadLanguageResourceDll(GetAddinModuleName(), kLanguageResourceFileName);
    if (state.language)
        return S_OK;
    ShowMessage(LoadOwnString(kCannotLoadResourcesId), MB_ICONEXCLAMATION);
    return E_FAIL;
}

const cxStringTable* LoadLanguageResourceDll(std::wstring_view moduleName, std::wstring_view dllName)
{
    const std::wstring folder = GetModuleFolder(moduleName);
    const std::wstring languageFolder = GetUiLanguageFolder();
    if (folder.empty() || languageFolder.empty())
        return nullptr;
    // A German user gets <folder>/lang/German/<dllName>, and <folder>/lang/English/<dllName> if
    // that file is absent. The fallback covers absence only: a file that exists but does not load
    // gives null without a try at English.
    std::wstring path = joinPath(joinPath(folder, languageFolder), dllName);
    if (!isExistingFile(path)) {
        path = joinPath(joinPath(joinPath(folder, L"lang"), L"English"), dllName);
        if (!isExistingFile(path))
            return nullptr;
    }

    // The map owns the tables and is keyed by the final path, so two languages that both fall back
    // to English share one table. The returned pointer is valid until ResetAddinResources empties
    // the map.
    auto& loaded = resources().loaded;
    if (const auto found = loaded.find(path); found != loaded.end())
        return found->second.get();
    std::optional<cxStringTable> table = cxStringTable::load(path);
    if (!table)
        return nullptr; // not remembered: the next use reads the file again
    return loaded.emplace(path, std::make_unique<cxStringTable>(std::move(*table))).first->second.get();
}

std::wstring GetUiLanguageName(LANGID language)
{
    // A language id keeps the primary language in its low 10 bits and the sublanguage above them.
    // 0x0416 splits into 0x16 and 1, giving Portuguese-Brazilian, while 0x0816 has sublanguage 2
    // and gives English. Likewise 0x0804 gives Chinese-Simplified and 0x0404 Chinese. The names
    // double as folder names under lang, so a changed name here needs the folder renamed too.
    const WORD sublanguage = SUBLANGID(language);
    switch (PRIMARYLANGID(language)) {
    case 0x04: return sublanguage == 2 ? L"Chinese-Simplified" : L"Chinese";
    case 0x05: return L"Czech";
    case 0x07: return L"German";
    case 0x0A: return L"Spanish";
    case 0x0C: return L"French";
    case 0x10: return L"Italian";
    case 0x11: return L"Japanese";
    case 0x12: return L"Korean";
    case 0x15: return L"Polish";
    case 0x16: return sublanguage == 1 ? L"Portuguese-Brazilian" : L"English";
    case 0x19: return L"Russian";
    case 0x1F: return L"Turkish";
    default: return L"English";
    }
}

std::wstring GetUiLanguageFolder() { return joinPath(L"lang", GetUiLanguageName(cxplat::getUserDefaultLangId())); }

std::wstring GetAddinModuleName() { return L"cxSwAddinU.dll"; }

std::wstring GetModuleFilePath(std::wstring_view moduleName)
{
    const HMODULE module = cxplat::getModuleHandle(moduleName);
    if (!module)
        return {};
    // Windows paths stop at 260 characters; ours need not, and a cut path would name
    // another folder, so the buffer grows until the whole path fits.
    std::vector<wchar_t> buffer(kModulePathBuffer);
    for (;;) {
        // When the path does not fit, the call cuts it and returns the buffer size. Only a length
        // below the size proves that the path is complete.
        const DWORD length = cxplat::getModuleFileName(module, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        // The sizes run 260, 520, 1040 and so on up to 33280, the first above the limit. If even
        // that is too small, the search ends with an empty path.
        if (buffer.size() > kLongestModulePath)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring GetModuleFolder(std::wstring_view moduleName)
{
    const std::wstring path = GetModuleFilePath(moduleName);
    // Both separators are accepted because the loaded path may use either. The result has no
    // separator at its end, since joinPath adds one.
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return {};
    return path.substr(0, separator);
}

std::wstring GetIconFilePath(UINT ownStringId)
{
    // The load's result does not matter here: icon names are in the own table, so a missing
    // language file costs a message box but not the icon. The flag is set even then, so this call
    // is not repeated for the next icon.
    if (!resources().ownStringsReady)
        LoadResourceDll();
    const std::wstring folder = GetModuleFolder(GetAddinModuleName());
    const std::wstring fileName = LoadOwnString(ownStringId);
    // An id without a name would give the folder itself, which is no icon.
    if (folder.empty() || fileName.empty())
        return {};
    return joinPath(joinPath(folder, LoadOwnString(kIconFolderId)), fileName);
}

int ShowResourceMessage(UINT id, UINT style)
{
    const cxStringTable* language = resources().language;
    return ShowMessage(language ? language->text(id) : LoadOwnString(id), style);
}

int ShowAddinMessage(std::wstring_view text, UINT style) { return ShowMessage(text, style); }

int ReadFileToString(std::wstring_view path, std::string& contents)
{
    const DWORD attributes = cxplat::getFileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    // The file is opened in binary mode and the line ends are converted below, which gives the
    // same text whatever the C library does in text mode.
    std::FILE* file = std::fopen(cxplat::toUtf8(path).c_str(), "rb");
    if (!file)
        return 0;
    std::string raw;
    std::array<char, 65536> chunk;
    std::size_t count = 0;
    while ((count = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
        raw.append(chunk.data(), count);
    // fread returns 0 both at the end and on an error, so the stream is asked which it was, before
    // it is closed. On failure contents still holds what the caller had in it.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return 0;

    // Text mode: each CR LF arrives as LF; a CR on its own stays.
    contents.clear();
    contents.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Only a CR directly before an LF is dropped: "a\r\r\nb" becomes "a\r\nb", because the
        // first CR is followed by another CR.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        contents.push_back(raw[i]);
    }
    return 1;
}

std::wstring GetFileBaseName(std::wstring_view path)
{
    // A backslash is preferred, and a slash is tried only when there is none.
    // "C:\models\part.v2.cxm" gives "part.v2", while a bare "part.cxm" gives an empty name.
    std::size_t separator = path.find_last_of(L'\\');
    if (separator == std::wstring_view::npos)
        separator = path.find_last_of(L'/');
    if (separator == std::wstring_view::npos || separator == 0)
        return {};
    const std::wstring_view fileName = path.substr(separator + 1);
    const std::size_t dot = fileName.find_last_of(L'.');
    if (dot == std::wstring_view::npos || dot == 0)
        return {};
    return std::wstring(fileName.substr(0, dot));
}

BSTR IntToBstr(int32_t value) { return cxplat::sysAllocString(std::to_wstring(value)); }

std::wstring PromptForModelFile()
{
    // This does not load the resources itself. Without the language table the filter would have no
    // description, so no dialog is opened.
    if (!resources().ownStringsReady || !resources().language)
        return {};

    const std::wstring modelExtension = LoadOwnString(kModelExtensionId);
    cxplat::OpenFileRequest request;
    // Model text only: the reload reads what is chosen as a model, and an OBJ file is none.
    request.filter = LoadResourceString(kModelFilesDescriptionId) + L"|*." + modelExtension + L"|";
    request.defaultExtension = modelExtension;
    request.flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;

    cxSwAddin* addin = cxSwAddin::Instance();
    if (!addin)
        return {};
    const auto application = cxplat::ComPtr<ISldWorks>::adopt(addin->GetSldWorks());
    if (!application)
        return {};
    cxplat::ComBstr workingFolder;
    application->GetCurrentWorkingDirectory(workingFolder.put());
    request.initialFolder = workingFolder.str();

    const std::optional<std::wstring> chosen = cxplat::openFileDialog(request);
    if (!chosen)
        return {};
    // The choice is tested again after the dialog, so the caller gets either the path of an
    // existing file or an empty string.
    if (!isExistingFile(*chosen)) {
        ShowResourceMessage(kPathIsFolderMessageId, MB_ICONEXCLAMATION);
        return {};
    }
    return *chosen;
}

bool WriteRegistryDword(std::wstring_view name, int32_t value)
{
    HKEY key = nullptr;
    if (cxplat::regCreateKey(HKEY_CURRENT_USER, kAddinRegistryKey, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return false;
    // The conversion keeps the bit pattern, so -1 is stored as 0xFFFFFFFF and comes back as -1
    // when read into an int32_t.
    const DWORD data = DWORD(value);
    const LSTATUS written =
        cxplat::regSetValue(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    cxplat::regCloseKey(key);
    return written == ERROR_SUCCESS;
}

void ResetAddinResources()
{
    // Clearing the map destroys the tables, so pointers obtained earlier from
    // LoadLanguageResourceDll must not be used after this. The next LoadResourceDll looks up the
    // user's language afresh.
    AddinResources& state = resources();
    state.ownStringsReady = false;
    state.language = nullptr;
    state.loaded.clear();
}
