// What the add-in asks Windows about the machine and the user: the user interface
// language (GetUserDefaultLangID), the ISO 639 name of the locale (GetLocaleInfo) and the
// serial number of a volume (GetVolumeInformation). Used by the language resources and the
// update check; tests and a headless host set them.
#pragma once

#include "platform/WinShimsTypes.h"

#include <optional>
#include <string>
#include <string_view>

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_CHINESE = 0x04;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD LANG_GERMAN = 0x07;
constexpr WORD LANG_PORTUGUESE = 0x16;
constexpr WORD SUBLANG_DEFAULT = 0x01;

constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return LANGID((sub << 10) | primary); }
constexpr WORD PRIMARYLANGID(LANGID id) { return WORD(id & 0x3FF); }
constexpr WORD SUBLANGID(LANGID id) { return WORD(id >> 10); }

namespace cxplat {

// The user's language: set by setUserDefaultLangId, else read once from the environment
// (LC_ALL, LC_MESSAGES, LANG: "de_DE.UTF-8" is German, "pt_BR" Portuguese (Brazil),
// "zh_CN" Chinese (Simplified)), else English (United States), 0x0409.
LANGID getUserDefaultLangId();
void setUserDefaultLangId(std::optional<LANGID> id); // nullopt: back to the environment

// The language of a POSIX locale name such as "pt_BR.UTF-8"; English (United States) for
// a language this layer does not know.
LANGID langIdOfLocaleName(std::string_view localeName);

// The ISO 639 name of the language of the thread's locale ("en", "de", ...), which follows
// the user's language; "en" for a language this layer does not know.
std::wstring localeLanguageName();

// GetVolumeInformationW's serial number for a volume root ("C:\" or a folder): a scripted
// serial when one is set for that root; otherwise "C:\" and "C:/" stand for the volume of
// "/", and an existing absolute folder for its own volume. False when there is no volume.
bool getVolumeSerialNumber(std::wstring_view rootPath, DWORD* serial);
void setVolumeSerialNumber(std::wstring_view rootPath, std::optional<DWORD> serial);

} // namespace cxplat
