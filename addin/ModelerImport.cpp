// The modeler's model import road and the insertion of an imported-surface feature: the
// steps that reach the add-in's options, documents and feature stores.
#include "appl/Modeler.h"

#include "addin/ActiveDocument.h"
#include "addin/AddinFiles.h"
#include "addin/AddinOptions.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "foundation/FormatString.h"
#include "foundation/Logging.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"
#include "platform/ComBstr.h"
#include "platform/DebugOutput.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsFiles.h"
#include "platform/WinShimsText.h"

#include <array>
#include <sstream>
#include <string>

namespace {

constexpr UINT kFileMissingMessage = 8003; // language file
constexpr UINT kFileUnreadableMessage = 8008; // language file
constexpr UINT kFeatureBaseName = 8010; // language file
constexpr UINT kFeatureProgId = 8004; // own string
constexpr UINT kFeatureIdParameter = 8012; // own string
constexpr std::array<UINT, 3> kFeatureIcons = {8009, 8010, 8011}; // own strings

// The same text as a file the reader refuses, so the user learns that the file did not
// load, with the first problem the validity check found on a line of its own. The problem
// is not passed through the formatter: its text is the model's, not a format.
void showCheckFailure(const std::string& firstProblem)
{
    std::wstring text = cx::FormatString<wchar_t>(L"There was an error in Quarlo while loading that file.").str();
    if (!firstProblem.empty())
        text += L"\n" + cxplat::fromUtf8(firstProblem);
    cxplat::messageBox(nullptr, text, cx::FormatString<wchar_t>(L"File load error").str(), MB_ICONERROR);
}

std::string firstLineOf(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// Takes a registered record out again unless the insertion got through.
class RegistrationGuard {
public:
    RegistrationGuard(cxFeatureStore& store, uint32_t id) : mStore(&store), mId(id) {}
    ~RegistrationGuard()
    {
        if (mStore)
            mStore->RemoveFeature(mId);
    }
    RegistrationGuard(const RegistrationGuard&) = delete;
    RegistrationGuard& operator=(const RegistrationGuard&) = delete;
    void keep() { mStore = nullptr; }

private:
    cxFeatureStore* mStore;
    uint32_t mId;
};

// The checked model of a file, or null after the message that says why there is none.
std::unique_ptr<cx4::CorvexSurface> readCheckedModel(cxModeler& modeler, std::wstring_view path, std::string& text)
{
    const DWORD attributes = cxplat::getFileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ShowResourceMessage(kFileMissingMessage, MB_ICONEXCLAMATION);
        return nullptr;
    }
    if (!ReadFileToString(path, text) || text.empty()) {
        ShowResourceMessage(kFileUnreadableMessage, MB_ICONEXCLAMATION);
        return nullptr;
    }
    std::unique_ptr<cx4::CorvexSurface> surface = modeler.ParseSurface(text, nullptr, path);
    if (!surface)
        return nullptr;
    std::ostringstream problems;
    if (!cx4::checkSurface(*surface, problems)) {
        // Without a message the file would seem to do nothing; the whole list goes where
        // the add-in's warnings go.
        showCheckFailure(firstLineOf(problems.str()));
        cxplat::outputDebugString((cxplat::toUtf8(path) + " is not a sound model; the validity check found:\n"
                                   + problems.str()).c_str());
        return nullptr;
    }
    return surface;
}

} // namespace

int32_t cxModeler::ImportCXMFile(std::wstring_view path)
{
    std::string text;
    std::unique_ptr<cx4::CorvexSurface> surface = readCheckedModel(*this, path, text);
    if (!surface)
        return 1;
    const cxAddinOptions* options = cxAddinOptions::GetInstance();
    if (!options)
        return 1;
    ScaleSurface(GetUnitsScale(options->Units), surface.get());
    if (!CheckSize(surface.get()))
        return 1;
    // Lines of extension types this build does not read go into the part with the surface,
    // as cxm writes them back: scaling and checking are the import's own steps, not changes
    // the lines could have missed.
    surface->markUnreadLinesCurrent();
    const std::wstring title = GetFileBaseName(path);
    cxSwAddin* addin = cxSwAddin::Instance();
    if (!addin)
        return 1;
    try {
        cxplat::ComPtr<IModelDoc2> document;
        if (!addin->GetImportTargetDoc(title, document.put()) || !document)
            return 1;
        const int32_t result = InsertFeature(std::move(surface));
        document->GraphicsRedraw();
        return result;
    } catch (...) {
        return 1;
    }
}

bool cxModeler::ReadSurfaceFromString(const std::string& text, cx4::CorvexSurface& surface)
{
    surface.clear();
    if (!surface.readFromString(text))
        throw "Unable to load CorvexSurface from string.";
    return true;
}

int32_t cxModeler::LoadSurfaceFromFile(std::wstring_view path, cx4::CorvexSurface& surface, bool* replaced)
{
    if (replaced)
        *replaced = false;
    std::string text;
    // Read and checked aside: a file that does not load must not cost the surface.
    if (!readCheckedModel(*this, path, text))
        return 1;
    try {
        ReadSurfaceFromString(text, surface);
        if (replaced)
            *replaced = true;
        const cxAddinOptions* options = cxAddinOptions::GetInstance();
        ScaleSurface(GetUnitsScale(options ? options->Units : 2), &surface);
        return CheckSize(&surface) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

int32_t cxModeler::InsertFeature(std::unique_ptr<cx4::CorvexSurface> surface)
{
    cxSwAddin* addin = cxSwAddin::Instance();
    if (!surface || !addin)
        return 1;
    const auto application = cxplat::ComPtr<ISldWorks>::adopt(addin->GetSldWorks());
    if (!application)
        return 1;
    cxplat::ComPtr<IModelDoc2> document;
    application->GetActiveDoc(document.put());
    if (!document)
        return 1;
    const auto partDoc = cxplat::ComPtr<cxSwPartDoc>::adopt(GetActivePartDoc());
    if (!partDoc)
        return 1;
    cxplat::ComPtr<IHostFeatureManager> manager;
    document->GetFeatureManager(manager.put());
    if (!manager)
        return 1;

    LoadResourceDll();
    const cxplat::ComBstr baseName(LoadResourceString(kFeatureBaseName));
    const cxplat::ComBstr progId(LoadOwnString(kFeatureProgId));
    std::array<cxplat::ComBstr, 3> icons;
    std::array<BSTR, 3> iconTexts{};
    for (std::size_t i = 0; i < icons.size(); ++i) {
        icons[i] = cxplat::ComBstr(GetIconFilePath(kFeatureIcons[i]));
        iconTexts[i] = icons[i].get();
    }

    // The record is there before the host's first rebuild, which looks for it.
    cxFeatureStore& store = partDoc->mStore;
    const uint32_t id = store.NextFeatureId();
    store.AddFeature(id, std::move(surface));
    RegistrationGuard registration(store, id);

    const cxplat::ComBstr parameterName(LoadOwnString(kFeatureIdParameter));
    const cxplat::ComBstr parameterValue(std::to_wstring(id));
    const BSTR names[] = {parameterName.get()};
    const LONG types[] = {cxplat::kMacroParamInteger};
    const BSTR values[] = {parameterValue.get()};
    cxplat::ComPtr<IHostFeature> feature;
    const HRESULT hr = manager->InsertMacroFeature3(baseName.get(), progId.get(), nullptr, 1, names, types, values, 0,
                                                    nullptr, nullptr, 0, nullptr, static_cast<LONG>(iconTexts.size()),
                                                    iconTexts.data(), 0, feature.put());
    if (hr != S_OK)
        return hr == S_FALSE ? 1 : hr;
    registration.keep();

    VARIANT_BOOL rebuilt = VARIANT_FALSE;
    document->EditRebuild(&rebuilt);
    document->ClearSelection(VARIANT_TRUE);
    const cxAddinOptions* options = cxAddinOptions::GetInstance();
    if (options && options->Destination == 1)
        document->ViewZoomToFit();
    return 0;
}
