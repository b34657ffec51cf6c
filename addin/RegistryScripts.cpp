/*
 * Builds the registrar scripts for the add-in's classes and its type library from text templates.
 * There are two stages of substitution: fill() replaces the $...$ fields here, from the class
 * tables and library constants, while the %...% placeholders stay in the text for cxRegistrar to
 * replace when it reads the script. Everything is built on the first request and kept, so callers
 * get pointers and references to texts that do not change.
 */
#include "addin/RegistryScripts.h"

#include "addin/AddinIds.h"

#include <cwchar>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// What a class script says beyond the object map's ids, in object-map order.
struct ClassScriptTexts {
    int scriptId;
    std::wstring_view description;
    std::wstring_view threadingModel;
    // When false, classScript cuts the AppID value out of the filled template.
    bool appIdValue;
    // The ProgID that CurVer and VersionIndependentProgID name when it is not the class's own:
    // the page handler's keys were renamed without them.
    std::wstring_view namedProgId;
};

// buildScripts pairs these rows with kAddinClasses by index, so a new class needs its row at the
// same position in both tables. An empty last field means that the class's own ProgID is used.
constexpr ClassScriptTexts kClassScripts[] = {
    {8002, L"cxSwPartDoc Class", L"Apartment", true, {}},
    {8000, L"cxSwAddin Class", L"Apartment", true, {}},
    {8022, L"cxSwImportedSurfFeature Class", L"Apartment", false, {}},
    {8005, L"cxSwMouse Class", L"Apartment", false, {}},
    {8023, L"cxSwTriadHandler Class", L"Both", false, {}},
    {8033, L"cxSwUndoController Class", L"Apartment", false, {}},
    {8003, L"cxSwModelView Class", L"Apartment", true, {}},
    {8004, L"cxSwImportedSurfacePMP Class", L"Apartment", true, {}},
    {8006, L"cxSwImportedSurfacePMPageHandler Class", L"Apartment", false, L"cxSwAddin.cxSwImportedSurfacePMPageHandler"},
};

// Comparing the sizes first keeps the loop inside both arrays. The check runs at compile time, so
// a missing or misplaced row stops the build.
constexpr bool matchesObjectMap()
{
    if (std::size(kClassScripts) != kAddinClasses.size())
        return false;
    for (std::size_t i = 0; i < kAddinClasses.size(); ++i)
        if (kClassScripts[i].scriptId != kAddinClasses[i].scriptId)
            return false;
    return true;
}
static_assert(matchesObjectMap(), "one class script per object-map entry, in its order");

// Used without fill(), as it has only % placeholders. The shared AppID key is NoRemove; the two
// keys below it are plain and go on unregistering once they are empty.
constexpr std::wstring_view kAppIdScript = LR"(HKCR
{
	NoRemove AppID
	{
		'%APPID%' = s 'cxSwAddin'
		'cxSwAddin.DLL'
		{
			val AppID = s '%APPID%'
		}
	}
}
)";

// The ProgID keys are plain, so unregistering leaves them in place if something else was added to
// them. The CLSID key is ForceRemove and is rebuilt from nothing at each registration. Quotes
// around the fields let their texts contain blanks.
constexpr std::wstring_view kClassScript = LR"(HKCR
{
	'$PROGID$.1' = s '$DESCRIPTION$'
	{
		CLSID = s '$CLSID$'
	}
	'$PROGID$' = s '$DESCRIPTION$'
	{
		CLSID = s '$CLSID$'
		CurVer = s '$NAMEDPROGID$.1'
	}
	NoRemove CLSID
	{
		ForceRemove '$CLSID$' = s '$DESCRIPTION$'
		{
			ProgID = s '$PROGID$.1'
			VersionIndependentProgID = s '$NAMEDPROGID$'
			ForceRemove Programmable
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s '$THREADING$'
			}
			val AppID = s '%APPID%'
			TypeLib = s '$LIBID$'
		}
	}
}
)";
// Dropped from the scripts of the classes without an AppID value.
constexpr std::wstring_view kAppIdValueLine = L"\t\t\tval AppID = s '%APPID%'\n";

// The key by which the host lists the add-in; default 0: not loaded at the host's start.
constexpr std::wstring_view kHostAddinScript = LR"(HKLM
{
	NoRemove SOFTWARE
	{
		NoRemove SolidWorks
		{
			NoRemove AddIns
			{
				ForceRemove '$CLSID$' = d '0'
				{
					val Title = s 'Quarlo for SolidWorks'
					val Description = s 'Freeform and organic modeling'
				}
			}
		}
	}
}
)";

// The interface blocks are inserted at the start of a line and each ends with a line break, so the
// closing brace after the field stays a token of its own.
constexpr std::wstring_view kTypeLibraryScript = LR"(HKCR
{
	NoRemove TypeLib
	{
		'$LIBID$'
		{
			ForceRemove '$VERSION$' = s '$HELPTEXT$'
			{
				'$LOCALE$'
				{
					win32 = s '%MODULE%'
				}
				FLAGS = s '0'
				HELPDIR = s '%HELPDIR%'
			}
		}
	}
	NoRemove Interface
	{
$INTERFACES$	}
}
)";

// A dual interface is marshalled by the automation marshaler.
constexpr std::wstring_view kInterfaceScript = LR"(		ForceRemove '$IID$' = s '$NAME$'
		{
			ProxyStubClsid = s '{00020424-0000-0000-C000-000000000046}'
			ProxyStubClsid32 = s '{00020424-0000-0000-C000-000000000046}'
			TypeLib = s '$LIBID$'
			{
				val Version = s '$VERSION$'
			}
		}
)";

using Fields = std::vector<std::pair<std::wstring_view, std::wstring>>;

// A text to stand between quotes.
std::wstring quotable(std::wstring_view text)
{
    // Doubles each apostrophe, which the script reader folds back into one: O'Neil becomes
    // O''Neil. The $...$ fields need this because they are inserted before the script is lexed,
    // unlike the % placeholders.
    std::wstring result;
    for (wchar_t c : text) {
        result.push_back(c);
        if (c == L'\'')
            result.push_back(c);
    }
    return result;
}

// Replaces every $NAME$ of the template by its field.
std::wstring fill(std::wstring_view text, const Fields& fields)
{
    std::wstring result(text);
    // Each field runs over the whole text in list order, so a value inserted by an earlier field
    // is also searched for the markers of later ones.
    for (const auto& [name, value] : fields) {
        // Both dollar signs belong to the marker, so $PROGID$ does not match inside $NAMEDPROGID$.
        const std::wstring marker = L"$" + std::wstring(name) + L"$";
        // The search resumes behind the inserted value, so a value containing its own marker
        // cannot cause an endless loop.
        for (std::size_t at = result.find(marker); at != std::wstring::npos; at = result.find(marker, at + value.size()))
            result.replace(at, marker.size(), value);
    }
    return result;
}

std::wstring libraryId() { return cxplat::guidToString(LIBID_cxSwAddinLib); }

// As the type library's keys name them: hexadecimal.
std::wstring libraryVersion()
{
    wchar_t text[16];
    // Without prefix or padding: version 1.10 would become "1.a".
    std::swprintf(text, std::size(text), L"%x.%x", unsigned(kTypeLibMajor), unsigned(kTypeLibMinor));
    return text;
}

std::wstring classScript(const cxAddinClassInfo& info, const ClassScriptTexts& texts)
{
    const std::wstring_view namedProgId = texts.namedProgId.empty() ? info.progId : texts.namedProgId;
    std::wstring script = fill(kClassScript, {{L"PROGID", quotable(info.progId)},
                                              {L"NAMEDPROGID", quotable(namedProgId)},
                                              {L"DESCRIPTION", quotable(texts.description)},
                                              {L"CLSID", cxplat::guidToString(info.clsid)},
                                              {L"THREADING", quotable(texts.threadingModel)},
                                              {L"LIBID", libraryId()}});
    // The constant must equal the template's line exactly, tabs and line break included. Otherwise
    // find() gives npos and erase() throws std::out_of_range.
    if (!texts.appIdValue)
        script.erase(script.find(kAppIdValueLine), kAppIdValueLine.size());
    // Only the add-in class itself is listed with the host. This appends a second root block,
    // HKLM, which is processed after the HKCR one.
    if (info.clsid == CLSID_cxSwAddin)
        script += fill(kHostAddinScript, {{L"CLSID", cxplat::guidToString(info.clsid)}});
    return script;
}

std::map<int, std::wstring> buildScripts()
{
    std::map<int, std::wstring> scripts;
    // emplace keeps the first entry for an id, so the script ids must be distinct from each other
    // and from kAppIdScriptId.
    scripts.emplace(kAppIdScriptId, std::wstring(kAppIdScript));
    for (std::size_t i = 0; i < kAddinClasses.size(); ++i)
        scripts.emplace(kAddinClasses[i].scriptId, classScript(kAddinClasses[i], kClassScripts[i]));
    return scripts;
}

std::wstring buildTypeLibraryScript()
{
    // The blocks are filled completely before they go into the outer template as its last field.
    std::wstring interfaces;
    for (const cxAddinClassInfo& info : kAddinClasses)
        interfaces += fill(kInterfaceScript, {{L"IID", cxplat::guidToString(info.iid)},
                                              {L"NAME", quotable(L"I" + std::wstring(info.className))},
                                              {L"LIBID", libraryId()},
                                              {L"VERSION", libraryVersion()}});
    wchar_t locale[16];
    // Hexadecimal without a prefix, so a locale of 1033 would give the key name "409".
    std::swprintf(locale, std::size(locale), L"%lx", kTypeLibLocale);
    return fill(kTypeLibraryScript, {{L"LIBID", libraryId()},
                                     {L"VERSION", libraryVersion()},
                                     {L"HELPTEXT", quotable(kTypeLibHelpText)},
                                     {L"LOCALE", locale},
                                     {L"INTERFACES", interfaces}});
}

} // namespace

// Gives null for an id without a script. Otherwise the pointer leads into a static map that is not
// altered after it is built, so it stays valid and the caller must not delete it.
const std::wstring* FindRegistryScript(int id)
{
    static const std::map<int, std::wstring> scripts = buildScripts();
    const auto found = scripts.find(id);
    return found == scripts.end() ? nullptr : &found->second;
}

const std::wstring& TypeLibraryScript()
{
    // Built once, on the first call; C++ makes this initialization of a local static thread-safe.
    static const std::wstring script = buildTypeLibraryScript();
    return script;
}
