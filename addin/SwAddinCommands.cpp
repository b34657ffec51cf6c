// The add-in's File > Open items, its command group and the command callbacks the host calls.
#include "addin/SwAddin.h"

#include "addin/AddinFiles.h"
#include "addin/AddinOptions.h"
#include "addin/ComBoundary.h"
#include "addin/EditSession.h"
#include "addin/ImportOptionsDialog.h"
#include "appl/Modeler.h"
#include "foundation/Exception.h"
#include "foundation/FormatString.h"
#include "platform/ComBstr.h"

namespace {

using cxplat::ComBstr;

constexpr LONG kShowInParts = 2;

// The method, description and extension of a File > Open item; the method and extension
// are own strings, the description a language resource string.
struct FileOpenItem {
    UINT method;
    UINT description;
    UINT extension;
};
constexpr FileOpenItem kFileOpenItems[] = {
    {8001, 8001, 8002}, // model text files
    {8024, 8032, 8026}, // OBJ meshes
};
constexpr UINT kOptionLabel = 8002; // language resource
constexpr UINT kOptionMethod = 8003; // own string

// A command item: own strings for its name and methods, plain texts for its tooltip and hint.
struct CommandItem {
    UINT name;
    const wchar_t* tooltip;
    const wchar_t* hint;
    LONG imageIndex;
    UINT callback;
    UINT enableMethod;
    LONG userId;
};
constexpr CommandItem kBoxModeItem{8051, L"Box Mode", L"Displays Corvex as a boxy mesh.", 3, 8052, 8053, 3};
constexpr CommandItem kZebraItem{8054, L"Zebra Stripes", L"Displays zebra stripes on Corvex surface.", 4, 8055, 8056, 4};
constexpr CommandItem kOptionsItem{8036, L"Quarlo Options", L"Shows Quarlo options dialog.", 0, 8037, 8038, 0};

ComBstr own(UINT id)
{
    return ComBstr(LoadOwnString(id));
}

ComBstr plainText(const wchar_t* text)
{
    return ComBstr(cx::FormatString<wchar_t>(text).str());
}

HRESULT addCommandItem(IHostCommandGroup* group, const CommandItem& item)
{
    LONG index = 0;
    return group->AddCommandItem(own(item.name).get(), -1, plainText(item.hint).get(), plainText(item.tooltip).get(),
                                 item.imageIndex, own(item.callback).get(), own(item.enableMethod).get(),
                                 item.userId, &index);
}

// The path of a File > Open call: the argument without its trailing " r".
bool pathOfOpenCall(BSTR fileName, std::wstring& path)
{
    const std::wstring_view given = cxplat::bstrView(fileName);
    if (given.size() < 2 || given.substr(given.size() - 2) != L" r")
        return false;
    path.assign(given.substr(0, given.size() - 2));
    return true;
}

// The path up to its last separator; empty without one.
std::wstring folderOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"/\\");
    if (slash == std::wstring::npos)
        return std::wstring();
    return path.substr(0, slash == 0 ? 1 : slash);
}

// A File > Open method: the import road's result; after an import the file's folder becomes
// the host's working directory.
HRESULT openThroughRoad(BSTR fileName, ISldWorks* application, int32_t (cxModeler::*road)(std::wstring_view))
{
    std::wstring path;
    if (!pathOfOpenCall(fileName, path))
        return S_FALSE;
    cxModeler* modeler = cxModeler::GetInstance();
    if (!modeler)
        return S_FALSE;
    const int32_t result = (modeler->*road)(path);
    if (result == 0 && application) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        application->SetCurrentWorkingDirectory(ComBstr(folderOf(path)).get(), &ok);
    }
    return result;
}

// Subdivide and extrude act on the faces selected in an edit session in face mode.
bool faceCommandsAvailable()
{
    const cxAddinOptions* options = cxAddinOptions::GetInstance();
    return g_CurrentSession && !g_CurrentSession->mSelection.empty() && options && options->EditMode == 2;
}

HRESULT enableToggle(LONG* status, bool cxAddinOptions::*flag)
{
    if (!status)
        return E_FAIL;
    if (!g_CurrentSession) {
        *status = 0;
        return S_OK;
    }
    const cxAddinOptions* options = cxAddinOptions::GetInstance();
    if (!options) {
        *status = 1;
        return S_FALSE;
    }
    *status = options->*flag ? 3 : 1;
    return S_OK;
}

} // namespace

bool cxSwAddin::AddFileOpenItems()
{
    if (!mSldWorks)
        return false;
    LoadResourceDll();
    for (const FileOpenItem& item : kFileOpenItems) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        mSldWorks->AddFileOpenItem2(mCookie, own(item.method).get(), ComBstr(LoadResourceString(item.description)).get(),
                                    own(item.extension).get(), ComBstr(LoadResourceString(kOptionLabel)).get(),
                                    own(kOptionMethod).get(), &ok);
    }
    return true;
}

bool cxSwAddin::RemoveFileOpenItems()
{
    if (!mSldWorks)
        return false;
    for (const FileOpenItem& item : kFileOpenItems) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        mSldWorks->RemoveFileOpenItem2(mCookie, own(item.method).get(),
                                       ComBstr(LoadResourceString(item.description)).get(), own(item.extension).get(),
                                       &ok);
    }
    return true;
}

bool cxSwAddin::CreateCommandGroup()
{
    if (!mCommandManager)
        return false;
    cxplat::ComPtr<IHostCommandGroup> group;
    mCommandManager->CreateCommandGroup(kCommandGroupId, plainText(L"Quarlo").get(), plainText(L"Quarlo").get(),
                                        plainText(L"Quarlo toolbar").get(), 4, group.put());
    if (!group)
        return false;
    const std::pair<UINT, HRESULT (IHostCommandGroup::*)(BSTR)> icons[] = {
        {8043, &IHostCommandGroup::SetLargeIconList},
        {8044, &IHostCommandGroup::SetSmallIconList},
        {8045, &IHostCommandGroup::SetLargeMainIcon},
        {8046, &IHostCommandGroup::SetSmallMainIcon},
    };
    for (const auto& [id, setter] : icons) {
        const std::wstring path = GetIconFilePath(id);
        if (!path.empty())
            (group.get()->*setter)(ComBstr(path).get());
    }
    group->SetDocumentTypes(kShowInParts);
    AddDisplayCommands(cxplat::ComPtr<IHostCommandGroup>(group).detach());
    AddOptionsCommand(cxplat::ComPtr<IHostCommandGroup>(group).detach());
    group->SetHasMenu(VARIANT_FALSE);
    group->SetHasToolbar(VARIANT_TRUE);
    VARIANT_BOOL ok = VARIANT_FALSE;
    group->Activate(&ok);
    return true;
}

bool cxSwAddin::AddDisplayCommands(IHostCommandGroup* taken)
{
    const auto group = cxplat::ComPtr<IHostCommandGroup>::adopt(taken);
    if (!group)
        return false;
    addCommandItem(group.get(), kBoxModeItem);
    addCommandItem(group.get(), kZebraItem);
    VARIANT_BOOL ok = VARIANT_FALSE;
    return SUCCEEDED(group->AddSpacer(-1, &ok));
}

bool cxSwAddin::AddOptionsCommand(IHostCommandGroup* taken)
{
    const auto group = cxplat::ComPtr<IHostCommandGroup>::adopt(taken);
    if (!group)
        return false;
    return SUCCEEDED(addCommandItem(group.get(), kOptionsItem));
}

HRESULT cxSwAddin::LoadCXMFile(BSTR file_name)
{
    return GuardComCall("cxSwAddin::LoadCXMFile",
                        [&]() -> HRESULT { return openThroughRoad(file_name, mSldWorks.get(), &cxModeler::ImportCXMFile); });
}

HRESULT cxSwAddin::LoadOBJFile(BSTR file_name)
{
    return GuardComCall("cxSwAddin::LoadOBJFile",
                        [&]() -> HRESULT { return openThroughRoad(file_name, mSldWorks.get(), &cxModeler::ImportOBJFile); });
}

HRESULT cxSwAddin::ShowImportOptions()
{
    return GuardComCall("cxSwAddin::ShowImportOptions", []() -> HRESULT {
        ShowImportOptionsDialog();
        return S_OK;
    });
}

HRESULT cxSwAddin::ShowAddinOptions()
{
    return GuardComCall("cxSwAddin::ShowAddinOptions", []() -> HRESULT {
        ShowImportOptionsDialog();
        return S_OK;
    });
}

HRESULT cxSwAddin::EnableAddinOptionsCmd(LONG* status)
{
    if (!status)
        return E_FAIL;
    *status = 1;
    return S_OK;
}

HRESULT cxSwAddin::SubdivideFaces()
{
    return GuardComCall("cxSwAddin::SubdivideFaces", []() -> HRESULT {
        if (!faceCommandsAvailable())
            return S_FALSE;
        g_CurrentSession->SubdivideFaces();
        return S_OK;
    });
}

HRESULT cxSwAddin::EnableSubdivideFacesCmd(LONG* status)
{
    if (!status)
        return E_FAIL;
    return GuardComCall("cxSwAddin::EnableSubdivideFacesCmd", [&]() -> HRESULT {
        *status = faceCommandsAvailable() ? 1 : 0;
        return S_OK;
    });
}

HRESULT cxSwAddin::ExtrudeFaces()
{
    return GuardComCall("cxSwAddin::ExtrudeFaces", []() -> HRESULT {
        if (!faceCommandsAvailable())
            return S_FALSE;
        cxEditSession& session = *g_CurrentSession;
        session.BeginAction();
        session.ExtrudeFaces();
        if (session.feature())
            session.CommitAction();
        return S_OK;
    });
}

HRESULT cxSwAddin::EnableExtrudeFacesCmd(LONG* status)
{
    if (!status)
        return E_FAIL;
    return GuardComCall("cxSwAddin::EnableExtrudeFacesCmd", [&]() -> HRESULT {
        *status = faceCommandsAvailable() ? 1 : 0;
        return S_OK;
    });
}

HRESULT cxSwAddin::ToggleBoxMode()
{
    return GuardComCall("cxSwAddin::ToggleBoxMode", []() -> HRESULT {
        cxAddinOptions* options = cxAddinOptions::GetInstance();
        if (!options)
            return S_FALSE;
        options->ToggleBoxMode();
        return S_OK;
    });
}

HRESULT cxSwAddin::EnableToggleBoxModeCmd(LONG* status)
{
    return GuardComCall("cxSwAddin::EnableToggleBoxModeCmd",
                        [&] { return enableToggle(status, &cxAddinOptions::BoxMode); });
}

HRESULT cxSwAddin::ToggleZebraStripes()
{
    return GuardComCall("cxSwAddin::ToggleZebraStripes", []() -> HRESULT {
        cxAddinOptions* options = cxAddinOptions::GetInstance();
        if (!options)
            return S_FALSE;
        options->ToggleZebra();
        return S_OK;
    });
}

HRESULT cxSwAddin::EnableToggleZebraStripesCmd(LONG* status)
{
    return GuardComCall("cxSwAddin::EnableToggleZebraStripesCmd",
                        [&] { return enableToggle(status, &cxAddinOptions::Zebra); });
}
