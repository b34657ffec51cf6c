/*
 * Answers language and volume questions from the POSIX environment and file system, with settable
 * overrides kept in function-local statics that come first. The language goes from a locale name
 * through kLanguages to a LANGID, and localeLanguageName searches the same table backwards for the
 * ISO name. Volume serials come from a scripted map or from statvfs. Nothing here takes a lock.
 */
#include "platform/WinShimsSystemInfo.h"

#include "platform/WinShimsText.h"

#include <cstdlib>
#include <map>
#include <string>
#include <sys/statvfs.h>

namespace cxplat {

namespace {

struct LanguageName {
    const char* iso;
    WORD primary;
};

constexpr LanguageName kLanguages[] = {
    {"zh", 0x04}, {"cs", 0x05}, {"de", 0x07}, {"en", 0x09}, {"es", 0x0A}, {"fr", 0x0C}, {"it", 0x10},
    {"ja", 0x11}, {"ko", 0x12}, {"pl", 0x15}, {"pt", 0x16}, {"ru", 0x19}, {"tr", 0x1F},
};

constexpr LANGID kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);

} // namespace

LANGID langIdOfLocaleName(std::string_view name)
{
    // Without a separator find_first_of gives npos and the whole name is the language.
    // "pt_BR.UTF-8" splits into "pt" and "BR", giving (1 << 10) | 0x16 = 0x0416.
    const std::string_view language = name.substr(0, name.find_first_of("_.@"));
    std::string_view region;
    if (const std::size_t underscore = name.find('_'); underscore != std::string_view::npos)
        region = name.substr(underscore + 1, 2);
    for (const LanguageName& entry : kLanguages) {
        if (language != entry.iso)
            continue;
        WORD sub = SUBLANG_DEFAULT;
        // Chinese without a region, or with one other than TW or HK, comes out simplified: "zh"
        // gives 0x0804.
        if (entry.primary == 0x04)
            sub = region == "TW" || region == "HK" ? 0x01 : 0x02; // traditional or simplified
        else if (entry.primary == 0x16)
            sub = region == "BR" ? 0x01 : 0x02;
        return MAKELANGID(entry.primary, sub);
    }
    return kEnglishUs;
}

namespace {

LANGID languageOfEnvironment()
{
    // The first variable that is set and not empty decides, even when its language is unknown:
    // LC_ALL=C beats LANG=de_DE and gives English.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return langIdOfLocaleName(value);
    }
    return kEnglishUs;
}

std::optional<LANGID>& chosenLanguage()
{
    static std::optional<LANGID> chosen;
    return chosen;
}

std::map<std::wstring, DWORD, LessIgnoringCase>& scriptedSerials()
{
    static std::map<std::wstring, DWORD, LessIgnoringCase> serials;
    return serials;
}

} // namespace

LANGID getUserDefaultLangId()
{
    // Initialised on the first call only, so later changes to the environment go unnoticed, also
    // after the override is cleared.
    static const LANGID fromEnvironment = languageOfEnvironment();
    return chosenLanguage().value_or(fromEnvironment);
}

void setUserDefaultLangId(std::optional<LANGID> id) { chosenLanguage() = id; }

std::wstring localeLanguageName()
{
    const WORD primary = PRIMARYLANGID(getUserDefaultLangId());
    for (const LanguageName& entry : kLanguages)
        if (entry.primary == primary)
            return fromUtf8(entry.iso);
    return L"en";
}

bool getVolumeSerialNumber(std::wstring_view rootPath, DWORD* serial)
{
    if (!serial)
        return false;
    // Looked up first, so a script can also replace the real serial of "C:\".
    const auto scripted = scriptedSerials().find(rootPath);
    if (scripted != scriptedSerials().end()) {
        *serial = scripted->second;
        return true;
    }
    std::string native;
    if (equalsIgnoringCase(rootPath, L"C:\\") || equalsIgnoringCase(rootPath, L"C:/"))
        native = "/";
    else if (!rootPath.empty() && rootPath.front() == L'/')
        native = toUtf8(rootPath);
    else
        return false;
    // On failure the caller's serial stays untouched.
    struct statvfs volume;
    if (::statvfs(native.c_str(), &volume) != 0)
        return false;
    *serial = DWORD(volume.f_fsid);
    return true;
}

void setVolumeSerialNumber(std::wstring_view rootPath, std::optional<DWORD> serial)
{
    // Roots differing only in ASCII case share one entry.
    if (serial)
        scriptedSerials()[std::wstring(rootPath)] = *serial;
    else
        scriptedSerials().erase(std::wstring(rootPath));
}

} // namespace cxplat
