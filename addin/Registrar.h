// Registrar scripts: the text in which the module writes and removes its registry entries.
// Root blocks (HKCR, HKCU, HKLM) hold keys; a key may carry a default value (= s 'text' or
// = d 'number'), named values (val Name = s '...') and a block of subkeys, and is marked
// NoRemove (never removed, only its listed children are visited) or ForceRemove (removed
// whole, and cleared before it is written). %NAME% stands for a replacement text, %% for %.
// Used by the module's DllRegisterServer and DllUnregisterServer.
#pragma once

#include "platform/HResult.h"
#include "platform/WinShimsText.h"

#include <map>
#include <string>
#include <string_view>

class cxRegistrar {
public:
    // A script that cannot be read (bad syntax, an unknown placeholder, an empty key name):
    // DISP_E_EXCEPTION.
    static constexpr HRESULT kScriptError = static_cast<HRESULT>(0x80020009u);

    // The text of %name% (name without the percent signs, compared without regard to case).
    void setReplacement(std::wstring_view name, std::wstring_view text);

    // Writes the script's keys and values. The whole script is read first, so a malformed
    // one changes nothing; a registry failure stops at once and gives its HRESULT.
    HRESULT registerScript(std::wstring_view script) const;
    // Removes what the script owns: ForceRemove keys whole, plain keys' listed values and
    // then the key when nothing is left in it; NoRemove keys stay. Keys already missing are
    // no failure; after a registry failure the rest is still removed and the first failure
    // is given.
    HRESULT unregisterScript(std::wstring_view script) const;

private:
    std::map<std::wstring, std::wstring, cxplat::LessIgnoringCase> mReplacements;
};
