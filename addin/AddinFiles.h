// Strings and files of the add-in. Names the program depends on (callback method names,
// file extensions, bitmap names, registry value names) come from the module's own string
// table; texts the user reads come from the language resource file
// lang/<Language>/cxSwAddinResU.dll beside the module, chosen from the user's language.
// Also: the module's folder and icon paths, whole-file reads, message boxes by string id,
// file base names, the model-file dialog and the options' registry key.
#pragma once

#include "platform/ComBstr.h"
#include "platform/HResult.h"
#include "platform/WinShimsTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

class cxStringTable;

// The options' and the update check's key under HKEY_CURRENT_USER.
inline constexpr std::wstring_view kAddinRegistryKey = L"Software\\Corvex\\ZA-RO";
inline constexpr std::wstring_view kLanguageResourceFileName = L"cxSwAddinResU.dll";

// An entry of the module's own string table; empty for an id it does not hold.
std::wstring LoadOwnString(UINT id);
// An entry of the loaded language resource file; empty when none is loaded or it lacks the id.
std::wstring LoadResourceString(UINT id);

// Makes the own strings available and loads the language resource file once. S_OK when the
// language file is loaded; otherwise shows "Cannot load resources!" and gives E_FAIL (every
// later call tries again).
HRESULT LoadResourceDll();
// The language resource file for the user's language beside the named module, English when
// that language is missing; null when neither exists or the module's folder is unknown.
const cxStringTable* LoadLanguageResourceDll(std::wstring_view moduleName, std::wstring_view dllName);
// The language name of a user language id ("German", "Portuguese-Brazilian", "English" ...).
std::wstring GetUiLanguageName(LANGID language);
// "lang\" followed by the language name of the user's language.
std::wstring GetUiLanguageFolder();
// "cxSwAddinU.dll".
std::wstring GetAddinModuleName();
// The full path of the loaded module of that file name; empty when unknown.
std::wstring GetModuleFilePath(std::wstring_view moduleName);
// That path up to its last separator; empty without one.
std::wstring GetModuleFolder(std::wstring_view moduleName);
// <module folder>\data\icons\<own string id>; empty when the folder is unknown.
std::wstring GetIconFilePath(UINT ownStringId);
// A message box with the text of a language resource id (the own table without the
// language file), captioned with the module's name; the button the user pressed.
int ShowResourceMessage(UINT id, UINT style);
// The same with a text of the caller's.
int ShowAddinMessage(std::wstring_view text, UINT style);
// The whole file with CR LF line ends read as LF: 1, or 0 when it cannot be opened.
int ReadFileToString(std::wstring_view path, std::string& contents);
// The file name without folder and extension; empty without a separator or an extension
// (or when either stands first).
std::wstring GetFileBaseName(std::wstring_view path);
// The decimal text of value; the caller frees it.
BSTR IntToBstr(int32_t value);
// Asks the user for a model file; empty when cancelled or unavailable.
std::wstring PromptForModelFile();
// Writes a REG_DWORD under the add-in's key, creating the key; true when written.
bool WriteRegistryDword(std::wstring_view name, int32_t value);

// Forgets the loaded language file and the own-strings handle, as a new process would.
void ResetAddinResources();
