// The modeler's model import road and the insertion of an imported-surface feature: the
// steps that reach the add-in's options, documents and feature stores.
#include "appl/Modeler.h"

#include "addin/ActiveDocument.h"
#include "addin/AddinFiles.h"
#include "addin/AddinOptions.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "foundation/Exception.h"
#include "foundation/FormatString.h"
#include "foundation/Logging.h"
#include "meshbuild/MeshBuilder.h"
#include "meshbuild/SimpleMesh.h"
#include "repair/FnGuarantee.h"
#include "repair/ModelTextCheck.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "platform/ComBstr.h"
#include "platform/DebugOutput.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsFiles.h"
#include "platform/WinShimsText.h"

#include <array>
#include <fstream>
#include <new>
#include <sstream>
#include <string>


namespace {

constexpr UINT kFileMissingMessage = 8003; // language file
constexpr UINT kFileUnreadableMessage = 8008; // language file
constexpr UINT kFeatureBaseName = 8010; // language file
constexpr UINT kFeatureProgId = 8004; // own string
constexpr UINT kFeatureIdParameter = 8012; // own string
constexpr std::array<UINT, 3> kFeatureIcons = {8009, 8010, 8011}; // own strings
// In metres, after scaling: points of one place in the file join whatever its units.
constexpr double kWeldTolerance = 5e-5;

// Step 1 of both roads: false after the message when there is no file to read.
bool fileIsThere(std::wstring_view path)
{
    const DWORD attributes = cxplat::getFileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ShowResourceMessage(kFileMissingMessage, MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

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

// The check of both roads: false after the load error (the first problem in the box, all
// of them on the debugger output) when the surface is not sound.
bool checkImported(const cx4::CorvexSurface& surface, std::wstring_view path)
{
    std::ostringstream problems;
    if (cx4::checkSurface(surface, problems))
        return true;
    // Without a message File > Open would seem to do nothing; the whole list goes where
    // the add-in's warnings go.
    showCheckFailure(firstLineOf(problems.str()));
    cxplat::outputDebugString((cxplat::toUtf8(path) + " is not a sound model; the validity check found:\n"
                               + problems.str()).c_str());
    return false;
}

// The common tail of both roads: the target document by the Destination option, the
// insertion, the redraw. The insertion's result, or 1.
int32_t insertIntoTarget(cxModeler& modeler, std::wstring_view path, std::unique_ptr<cx4::CorvexSurface> surface)
{
    const std::wstring title = GetFileBaseName(path);
    cxSwAddin* addin = cxSwAddin::Instance();
    if (!addin)
        return 1;
    try {
        cxplat::ComPtr<IModelDoc2> document;
        if (!addin->GetImportTargetDoc(title, document.put()) || !document)
            return 1;
        const int32_t result = modeler.InsertFeature(std::move(surface));
        document->GraphicsRedraw();
        return result;
    } catch (...) {
        return 1;
    }
}

// "FILE:LINE: reason", the line left out when the reason concerns the whole text.
std::string describeObjRefusal(std::wstring_view path, const cx4::ObjReadReport& report)
{
    std::string text = cxplat::toUtf8(path);
    if (report.errorLine != 0)
        text += ":" + std::to_string(report.errorLine);
    return text + ": " + report.error;
}

// One warning for all that the reader dropped; the import goes on without it.
void warnDropped(std::wstring_view path, const cx4::ObjReadReport& report)
{
    std::string text = "Parts of " + cxplat::toUtf8(path) + " that make no polygon side were dropped:";
    const auto line = [&](std::size_t count, const char* what) {
        if (count != 0)
            text += "\n" + std::to_string(count) + " " + what;
    };
    line(report.shortFaces, "faces with fewer than three different corners");
    line(report.repeatedCorners, "corners repeating the corner before them");
    line(report.unusedPoints, "points that no face uses");
    ShowAddinMessage(cxplat::fromUtf8(text), MB_OK | MB_ICONWARNING);
}

// After the feature's first rebuild: regions that became no sheet are missing from the part,
// which must not pass as a plain success.
void warnMissingSheets(const cxModeler::BuildOutcome& outcome, std::wstring_view path)
{
    if (outcome.regions != 0 && outcome.sheets >= outcome.regions)
        return;
    const std::string file = cxplat::toUtf8(path);
    const std::string text =
        outcome.regions == 0
            ? "The surface of " + file + " could not be converted to NURBS regions: the feature has no bodies."
            : std::to_string(outcome.regions - outcome.sheets) + " of the " + std::to_string(outcome.regions)
                  + " NURBS regions of " + file + " did not become sheets: the feature shows only part of the surface.";
    ShowAddinMessage(cxplat::fromUtf8(text), MB_OK | MB_ICONWARNING);
    cxplat::outputDebugString((text + "\n").c_str());
}

std::string skippedText(const cx4::ObjReadReport& report)
{
    std::string text;
    for (const auto& [keyword, count] : report.skippedLines)
        text += (text.empty() ? "" : ", ") + keyword + " " + std::to_string(count);
    return text;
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

// Step of both roads: the file's units to metres by the Units option, then the size check;
// false after its warning when the surface is too large or there are no options.
bool scaleToUnits(cxModeler& modeler, cx4::CorvexSurface& surface)
{
    const cxAddinOptions* options = cxAddinOptions::GetInstance();
    if (!options)
        return false;
    modeler.ScaleSurface(GetUnitsScale(options->Units), &surface);
    return modeler.CheckSize(&surface);
}

// What an old-format file held that the surface did not take, "FILE:LINE: what" a line (or
// "FILE: what" for counts and what the conversion did not carry), on the warning channel.
void printOldTextReports(std::wstring_view path, const cx4::ModelTextCheck& read)
{
    const std::string file = cxplat::toUtf8(path);
    for (const cx4::ModelProblem& report : read.oldTextReports)
        cx::warningStream << cx4::describeModelProblem(file, report).c_str() << std::endl;
}

// One box for an old-format file that did not come over whole: how many of its lines were
// not read and what the surface does not carry. The import goes on.
void warnOldTextReports(std::wstring_view path, const cx4::ModelTextCheck& read)
{
    if (read.oldLinesNotRead == 0 && read.notCarried.empty())
        return;
    std::string text = cxplat::toUtf8(path) + " was converted from an older model format.";
    if (read.oldLinesNotRead != 0)
        text += "\n" + std::to_string(read.oldLinesNotRead) +
                (read.oldLinesNotRead == 1 ? " line was not read." : " lines were not read.");
    for (const std::string& what : read.notCarried)
        text += "\n" + what + ".";
    ShowAddinMessage(cxplat::fromUtf8(text), MB_OK | MB_ICONWARNING);
}

// The checked model of a file, or null after the message that says why there is none. An
// old-format file's reports go to the warning channel and into read.
std::unique_ptr<cx4::CorvexSurface> readCheckedModel(cxModeler& modeler, std::wstring_view path, std::string& text,
                                                     cx4::ModelTextCheck& read)
{
    if (!fileIsThere(path))
        return nullptr;
    if (!ReadFileToString(path, text) || text.empty()) {
        ShowResourceMessage(kFileUnreadableMessage, MB_ICONEXCLAMATION);
        return nullptr;
    }
    std::unique_ptr<cx4::CorvexSurface> surface = modeler.ParseSurface(text, &read, path);
    if (!surface)
        return nullptr;
    printOldTextReports(path, read);
    if (!checkImported(*surface, path))
        return nullptr;
    return surface;
}

} // namespace

int32_t cxModeler::ImportCXMFile(std::wstring_view path)
{
    std::string text;
    cx4::ModelTextCheck read;
    std::unique_ptr<cx4::CorvexSurface> surface = readCheckedModel(*this, path, text, read);
    if (!surface)
        return 1;
    warnOldTextReports(path, read);
    if (!scaleToUnits(*this, *surface))
        return 1;
    // Lines of extension types this build does not read go into the part with the surface,
    // as cxm writes them back: scaling and checking are the import's own steps, not changes
    // the lines could have missed.
    surface->markUnreadLinesCurrent();
    return insertIntoTarget(*this, path, std::move(surface));
}

int32_t cxModeler::ImportOBJFile(std::wstring_view path)
{
    if (!fileIsThere(path))
        return 1;
    // Read as it streams in: the reader's limits bound what a file of any size costs.
    std::ifstream file(cxplat::toUtf8(path), std::ios::binary);
    if (!file || file.peek() == std::ifstream::traits_type::eof()) {
        ShowResourceMessage(kFileUnreadableMessage, MB_ICONEXCLAMATION);
        return 1;
    }
    auto mesh = std::make_unique<cx4::SimpleMesh>();
    cx4::ObjReadReport report;
    try {
        mesh->readObj(file, cx4::ObjReadLimits{}, report);
    } catch (const std::bad_alloc&) {
        mesh = std::make_unique<cx4::SimpleMesh>();
        report.error = "there is not enough memory to read it";
        report.errorLine = 0;
    }
    file.close();
    if (report.refused()) {
        // A number or index the file does not give would be a point or a face it does not
        // hold: nothing of it is imported.
        const std::string why = describeObjRefusal(path, report);
        showCheckFailure(why);
        cxplat::outputDebugString((why + "\n").c_str());
        return 1;
    }
    if (!report.skippedLines.empty())
        cxplat::outputDebugString((cxplat::toUtf8(path) + ": lines not read (keyword and count): "
                                   + skippedText(report) + "\n").c_str());
    if (report.droppedCount() != 0)
        warnDropped(path, report);
    if (mesh->mPoints.empty() && mesh->mFaces.empty()) {
        ShowResourceMessage(kFileUnreadableMessage, MB_ICONEXCLAMATION);
        return 1;
    }

    auto surface = std::make_unique<cx4::CorvexSurface>();
    try {
        surface->buildFromSimpleMesh(mesh->mPoints, mesh->mFaces);
    } catch (...) {
        std::string why = "unknown";
        try {
            throw;
        } catch (const cxex& e) {
            why = e.getFullMessage();
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
        }
        cxplat::messageBox(nullptr,
                           cx::FormatString<wchar_t>(L"Quarlo crashed while converting the OBJ to a Corvex.").str(),
                           cx::FormatString<wchar_t>(L"File load error").str(), MB_ICONERROR);
        cxplat::outputDebugString((cxplat::toUtf8(path) + ": the control mesh could not be built: " + why + "\n").c_str());
        return 1;
    }
    mesh.reset();
    if (!checkImported(*surface, path))
        return 1;
    if (!scaleToUnits(*this, *surface))
        return 1;
    if (!cx4::FnGuarantee(*surface).check1()) {
        cxplat::messageBox(nullptr,
                           cx::FormatString<wchar_t>(L"The OBJ file's contents are not manifold,\r\neven after repairs.")
                               .str(),
                           cx::FormatString<wchar_t>(L"File load error").str(), MB_ICONERROR);
        return 1;
    }
    {
        // The weld is part of the import, not a step the user can take back.
        cx4::MeshBuilder builder(*surface);
        builder.setWholeLoopRepair(false);
        cx4::TopologyManip manip(*surface);
        builder.weldCoincidentVerts(manip, kWeldTolerance);
        // A point where two polygons meet along two sides (a quad closed by two triangles)
        // would keep the surface from converting: a cut through one gives it a third edge.
        builder.cutCompassTwoVerts(manip);
        manip.commitStep();
    }
    if (!checkImported(*surface, path))
        return 1;
    mLastBuild = {};
    const int32_t result = insertIntoTarget(*this, path, std::move(surface));
    if (result == 0)
        warnMissingSheets(mLastBuild, path);
    return result;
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
    cx4::ModelTextCheck read;
    if (!readCheckedModel(*this, path, text, read))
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
