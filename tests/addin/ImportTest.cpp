// File > Open of model files into imported-surface features, the macro feature's callbacks
// and the import options dialog, in the simulated host.
#include "AddinFixture.h"
#include "FeatureTestSupport.h"
#include "addin/AddinFiles.h"
#include "addin/AddinModule.h"
#include "addin/AddinOptions.h"
#include "addin/Feature.h"
#include "addin/ImportOptionsDialog.h"
#include "addin/ImportedSurfFeature.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "appl/Modeler.h"
#include "fixtures/SaddleGrid.h"
#include "fixtures/SurfaceWithGrips.h"
#include "fixtures/TempDirectory.h"
#include "grips/FnGrip.h"
#include "geometry/Matrix4.h"
#include "platform/ComSafeArray.h"
#include "platform/DebugOutput.h"
#include "platform/HostDocument.h"
#include "platform/HostFeatures.h"
#include "platform/HostModelerObject.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsText.h"
#include "repair/SurfaceCheck.h"
#include "surface/TopologyManip.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace addintest {
namespace {

using cxplat::ComPtr;

// Each test gets a connected add-in and a folder of its own, writes model files there and opens
// them through the simulated host. The checks then go two ways: to the host's documents and
// features, and to the add-in's own store of records for the same document.
class ImportTest : public AddinFixture {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, so the tests can rely on
        // the connection. The resource module is loaded because the expected messages are read
        // with LoadResourceString.
        ASSERT_EQ(connect(), S_OK);
        LoadResourceDll();
    }

    // A model file of the surface.
    std::filesystem::path modelFile(const std::string& name, const cx4::CorvexSurface& surface)
    {
        // The text comes from the surface's own writer, so an import also exercises the reader on
        // what the writer produces.
        std::string text;
        surface.writeToString(text);
        return textFile(name, text);
    }
    std::filesystem::path textFile(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = files.file(name);
        // Binary mode keeps the line ends as given. The temporary stream closes at the end of this
        // statement, so the file is complete before the host opens it.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Null in gives null out, so a test can pass activeDocument() directly and assert on the
    // result.
    cxSwPartDoc* partDocOf(cxplat::HostModelDoc* document)
    {
        return document ? cxSwAddin::Instance()->FindPartDoc(document) : nullptr;
    }

    // Caption and text are joined by " / " so that one comparison covers both; the expected
    // strings in the tests are built with the same separator.
    std::vector<std::wstring> messages() const
    {
        std::vector<std::wstring> texts;
        for (const auto& box : cxplat::messageBoxLog())
            texts.push_back(box.caption + L" / " + box.text);
        return texts;
    }

    // The cast is unchecked: pass only features whose class object is a cxSwImportedSurfFeature.
    static cxSwImportedSurfFeature* classObjectOf(const cxplat::HostFeature& feature)
    {
        return static_cast<cxSwImportedSurfFeature*>(feature.classObject());
    }

    cxtest::TempDirectory files;
};

// A shipped example: grid4x4 has its control points in [0, 4] x [0, 4] x [-0.5, 0.5].
std::unique_ptr<cx4::CorvexSurface> example(const std::string& name = "grid4x4.cxm")
{
    auto surface = std::make_unique<cx4::CorvexSurface>();
    // EXPECT rather than ASSERT, since a fatal assertion cannot stand in a function that returns a
    // value; after a failed read the test goes on with whatever surface is there.
    EXPECT_TRUE(surface->readFromString(cxtest::exampleText(name.c_str()))) << name;
    return surface;
}

// That grid with its control points scaled by factor.
std::unique_ptr<cx4::CorvexSurface> scaledGrid(double factor)
{
    auto surface = example();
    cx4::TopologyManip manip(*surface);
    cx4::Matrix4 m = cx4::Matrix4::identity();
    // Only x, y and z are scaled; the fourth diagonal element stays 1. The largest coordinate, 4,
    // becomes 4 * factor, which is what the size tests reckon with.
    m(0, 0) = m(1, 1) = m(2, 2) = factor;
    cx4::FnGrip(*surface).transformGrips(manip, m);
    manip.commitStep();
    return surface;
}

// Follows one successful import from the file to the host's feature and on to the add-in's record,
// with the default options.
TEST_F(ImportTest, AModelFileBecomesAFeatureOfANewPartAndTheFolderTheWorkingDirectory)
{
    const auto surface = example();
    const std::filesystem::path path = modelFile("grid.cxm", *surface);
    const std::wstring before = host->app().workingDirectory();
    ASSERT_EQ(host->openFile(path), S_OK) << testing::PrintToString(messages());

    cxplat::HostModelDoc* part = host->activeDocument();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->title(), L"grid");
    ASSERT_EQ(part->features().size(), 1u);
    const cxplat::HostFeature& feature = *part->features()[0];
    EXPECT_EQ(feature.record().progId, L"cxSwAddin.cxSwImportedSurfFeature");
    // The id is the only parameter the host keeps with the feature. It is stored as text and is
    // the key with which the record is looked up below.
    EXPECT_EQ(feature.record().parameters,
              (std::vector<cxplat::HostMacroParameter>{{L"CXFeatID", cxplat::kMacroParamInteger, L"1"}}));
    ASSERT_EQ(feature.record().iconFiles.size(), 3u);
    EXPECT_NE(feature.record().iconFiles[0].find(L"ImportSurfFeat_r.bmp"), std::wstring::npos);
    // The view is fitted once, because the import made a new part; an import into an existing part
    // leaves this count alone.
    EXPECT_EQ(part->zoomToFitCount(), 1);

    cxSwPartDoc* partDoc = partDocOf(part);
    ASSERT_NE(partDoc, nullptr);
    ASSERT_NE(partDoc->mStore.FindFeature(1), nullptr);
    // Comparing the whole model text covers every detail the writer puts out, not just the count
    // of faces or points.
    EXPECT_EQ(modelText(*partDoc->mStore.FindFeature(1)->FirstSurface()), modelText(*surface))
        << "metres: scaled by 1";
    // The same pointer, not an equal copy: the feature's class object works on the record that the
    // part's store holds.
    EXPECT_EQ(classObjectOf(feature)->record(), partDoc->mStore.FindFeature(1));
    EXPECT_EQ(host->app().workingDirectory(), files.path().wstring());
    // Guards the line before it: had the host started in this folder, an import that never set the
    // directory would pass.
    EXPECT_NE(host->app().workingDirectory(), before);
}

// One table of bad files, all run through the same checks: a single message box, a reason on the
// debugger output, no document and an unchanged working directory.
TEST_F(ImportTest, FilesThatDoNotImportSayWhyAndAddNothing)
{
    auto invalid = std::make_unique<cx4::CorvexSurface>();
    {
        // Without end conditions the grid reads but fails the validity check.
        cx4::TopologyManip build(*invalid);
        cxtest::buildRegularGrid(build, 2, 2);
    }
    std::filesystem::create_directories(files.file("folder.cxm"));
    const std::wstring loadError = L"File load error / There was an error in Quarlo while loading that file.";
    const std::wstring sizeError =
        L"Quarlo: Create Geometry Error / The Corvex surface may not be visible because it is too large.\n"
        L"Please check that you selected the proper units in the Import Options dialog when opening the file.";
    struct Case {
        std::filesystem::path path;
        std::wstring message;
    };
    // A missing file and a folder share one message. The large grid reaches 4 * 125.00000025 =
    // 500.000001, just past the limit of 500, and so fails on size although the model itself is
    // sound.
    std::vector<Case> cases = {
        {files.file("missing.cxm"), L"Corvex / " + LoadResourceString(8003)},
        {files.file("folder.cxm"), L"Corvex / " + LoadResourceString(8003)},
        {textFile("empty.cxm", ""), L"Corvex / " + LoadResourceString(8008)},
        {textFile("words.cxm", "no model here\n"), loadError},
        {modelFile("invalid.cxm", *invalid), loadError},
        {modelFile("large.cxm", *scaledGrid(125.00000025)), sizeError},
    };
    // The reason follows the box: the model's first problem on the box's second line where
    // the box is the add-in's own, the whole list (or the reader's reason) on the debugger
    // output, after the file's name.
    std::ostringstream problems;
    // The expected problems come from running the same check here, so the test does not depend on
    // their wording. The box shows only the first line of the list, the debugger output all of it.
    ASSERT_FALSE(cx4::checkSurface(*invalid, problems));
    const std::string firstProblem = problems.str().substr(0, problems.str().find('\n'));
    // Index 4 is the invalid.cxm row; keep the two together when rows are added or moved.
    cases[4].message += L"\n" + cxplat::fromUtf8(firstProblem);
    // Runs parallel to cases: the loop reads both with the same index, so a new case needs its
    // reason at the same place.
    const std::vector<std::string> reasons = {"", "", "", "words.cxm cannot be read: The text is no model: no face was read",
                                              "invalid.cxm is not a sound model; the validity check found:\n"
                                                  + problems.str(),
                                              ""};
    // Static storage lets the sink's lambda use the string without capturing it.
    static std::string debugOutput;
    const cxplat::DebugOutputSink previous = cxplat::setDebugOutputSink([](const char* text) { debugOutput += text; });
    const std::wstring workingDirectory = host->app().workingDirectory();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The log of boxes and the collected output are emptied for each file, so that the count
        // of one box and messages()[0] belong to this case alone.
        cxplat::resetDialogs();
        debugOutput.clear();
        EXPECT_EQ(host->openFile(c.path), S_FALSE) << c.path;
        ASSERT_EQ(cxplat::messageBoxLog().size(), 1u) << c.path;
        const std::wstring seen = messages()[0];
        // The caption of a resource message is the module's name.
        EXPECT_EQ(seen.substr(seen.find(L" / ")), c.message.substr(c.message.find(L" / "))) << c.path;
        EXPECT_NE(debugOutput.find(reasons[i]), std::string::npos) << c.path << "\n" << debugOutput;
        // A refused file must not leave an empty part behind, nor move the working directory to
        // its folder.
        EXPECT_EQ(host->app().documents().size(), 0u) << c.path;
        EXPECT_EQ(host->app().workingDirectory(), workingDirectory);
    }
    cxplat::setDebugOutputSink(previous);
}

// An old model file imports; one warning box says how many of its lines were not read and
// what the surface does not carry, and the warning channel holds each report with the file's
// name.
TEST_F(ImportTest, OldModelFilesImportWithOneWarningForWhatDidNotComeOver)
{
    const std::string grid = cxtest::exampleText("old/grid4x3-headerless.cxm");
    const std::string firstFace = "\nf 1 2 7 6\n";
    // The newlines around the face make the match a whole line. Without this check a changed
    // example would make the replace below throw instead of failing with a clear message.
    ASSERT_NE(grid.find(firstFace), std::string::npos);
    std::string odd = "vt 0 0\n" + grid + "vn 0 0 1\ng side\n";
    odd.replace(odd.find(firstFace), firstFace.size(), "\nf 1/1 2/1 7/1 6/1\n");
    const std::filesystem::path path = textFile("odd.cxm", odd);
    cxtest::ConsoleCapture console;
    ASSERT_EQ(host->openFile(path), S_OK) << testing::PrintToString(messages());
    ASSERT_EQ(messages().size(), 1u);
    // The count of 2 covers "vn" and "g" only; the texture coordinates are reported by the face
    // that used them, as something not carried.
    EXPECT_EQ(messages()[0].substr(messages()[0].find(L" / ")),
              L" / " + path.wstring() +
                  L" was converted from an older model format.\n2 lines were not read.\n"
                  L"texture coordinates of 1 faces not carried.");
    const std::string file = path.string();
    EXPECT_NE(console.text().find(file + ":34: tag \"vn\" not read\n"), std::string::npos) << console.text();
    EXPECT_NE(console.text().find(file + ":35: tag \"g\" not read\n"), std::string::npos) << console.text();
    EXPECT_NE(console.text().find(file + ": texture coordinates of 1 faces not carried\n"), std::string::npos);
    EXPECT_EQ(console.text().find("Old model text"), std::string::npos) << "each report once, with the file";
    ASSERT_NE(host->activeDocument(), nullptr);
    EXPECT_EQ(host->activeDocument()->features().size(), 1u);
}

// The limit applies to the scaled model, so the same file can be refused in one unit and accepted
// in another.
TEST_F(ImportTest, UnitsScaleTheModelBeforeTheSizeCheck)
{
    const std::filesystem::path exact = modelFile("exact.cxm", *scaledGrid(125.0));
    EXPECT_EQ(host->openFile(exact), S_OK) << "control points reaching exactly 500 pass";

    // The grid reaches 4 * 125000 = 500000 and is refused. With Units 0 the factor is 0.001, which
    // brings it to exactly 500, and the same file passes.
    const std::filesystem::path huge = modelFile("huge.cxm", *scaledGrid(125000.0));
    EXPECT_EQ(host->openFile(huge), S_FALSE);
    cxAddinOptions::GetInstance()->Units = 0;
    // The refused import left its box in the log; it has to go before the check that the second
    // import shows none.
    cxplat::resetDialogs();
    ASSERT_EQ(host->openFile(huge), S_OK);
    EXPECT_TRUE(cxplat::messageBoxLog().empty());
    const cxFeature* record = partDocOf(host->activeDocument())->mStore.FindFeature(1);
    ASSERT_NE(record, nullptr);
    EXPECT_NEAR(cxModeler::GetInstance()->ComputeSurfaceBox(record->FirstSurface()).sMax, 500.0, 1e-9);
}

// Ids are handed out per part from a running last id and are not given back, so a later feature
// cannot take the id of one that failed.
TEST_F(ImportTest, TheOpenCallNeedsItsSuffixAndFeatureIdsCountUpEvenPastAFailedInsertion)
{
    cxAddinOptions::GetInstance()->Destination = 0;
    const std::filesystem::path path = modelFile("grid.cxm", *example());
    cxSwAddin& addin = *cxSwAddin::Instance();
    // The bare path handed straight to LoadCXMFile is refused, while the same file opens through
    // the host a few lines down.
    EXPECT_EQ(addin.LoadCXMFile(cxplat::ComBstr(path.wstring()).get()), S_FALSE);
    EXPECT_EQ(host->app().documents().size(), 0u);

    ASSERT_EQ(host->openFile(path), S_OK);
    cxplat::HostModelDoc* part = host->activeDocument();
    cxSwPartDoc* partDoc = partDocOf(part);
    ASSERT_NE(partDoc, nullptr);

    // Without its class the host refuses the feature: the record goes, its id stays used.
    ASSERT_EQ(cxplat::ComClassTable::process().remove(CLSID_cxSwImportedSurfFeature), S_OK);
    EXPECT_EQ(host->openFile(path), REGDB_E_CLASSNOTREG);
    // The failed insertion took its record back, leaving one, but had already moved the last id
    // from 1 to 2.
    EXPECT_EQ(partDoc->mStore.mFeatures.size(), 1u);
    EXPECT_EQ(partDoc->mStore.mLastId, 2u);
    // The class goes back into the process table before the next import, which would otherwise be
    // refused in the same way.
    ASSERT_EQ(cxplat::ComClassTable::process().add({CLSID_cxSwImportedSurfFeature, L"cxSwAddin.cxSwImportedSurfFeature",
                                                    L"cxSwAddin.cxSwImportedSurfFeature.1", &DllGetClassObject}),
              S_OK);

    ASSERT_EQ(host->openFile(path), S_OK);
    // Setting the last id to 11 shows that the next one is last + 1 = 12, and not the number of
    // features or the lowest free id.
    partDoc->mStore.mLastId = 11;
    ASSERT_EQ(host->openFile(path), S_OK);
    ASSERT_EQ(part->features().size(), 3u);
    std::vector<std::wstring> ids;
    for (const auto& feature : part->features())
        ids.push_back(feature->record().parameters.at(0).value);
    // Id 2 is missing because the refused insertion used it up.
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"1", L"3", L"12"}));
    EXPECT_EQ(host->app().documents().size(), 1u) << "Destination 0 imports into the active part";
    EXPECT_EQ(part->zoomToFitCount(), 0) << "only a new part is fitted";
}

// With Destination 0 the import goes to the active document, and an assembly cannot take the
// feature: the call answers S_FALSE and no new part is made instead.
TEST_F(ImportTest, AnAssemblyActiveWithDestinationZeroTakesNothing)
{
    cxAddinOptions::GetInstance()->Destination = 0;
    cxplat::HostModelDoc* assembly = host->newDocument(cxplat::kDocumentAssembly);
    EXPECT_EQ(host->openFile(modelFile("grid.cxm", *example())), S_FALSE);
    EXPECT_TRUE(assembly->features().empty());
    EXPECT_EQ(host->app().documents().size(), 1u);
    // The add-in's side is checked as well as the host's, so a record without a feature would be
    // noticed.
    for (const auto& [document, entry] : cxSwAddin::Instance()->openDocs())
        EXPECT_TRUE(entry.partDoc->mStore.mFeatures.empty());
}

// Ids are unique only within a part. A rebuild that looked in the active document would find a
// record with the right id and the wrong surface.
TEST_F(ImportTest, TheRebuildFindsItsRecordInTheDocumentItIsGivenAndForgetsItWhenItStops)
{
    cxAddinOptions::GetInstance()->Destination = 0;
    cxplat::HostModelDoc* first = host->newPart();
    ASSERT_EQ(host->openFile(modelFile("one.cxm", *example())), S_OK);
    cxplat::HostModelDoc* second = host->newPart();
    // A different model from the first part's, with the same id 1.
    ASSERT_EQ(host->openFile(modelFile("two.cxm", *example("tjunctions.cxm"))), S_OK);
    ASSERT_EQ(first->features().size(), 1u);
    ASSERT_EQ(second->features().size(), 1u);
    const cxFeature* firstRecord = partDocOf(first)->mStore.FindFeature(1);
    ASSERT_NE(firstRecord, nullptr);

    // Both features have id 1; the second part is active while the first is rebuilt.
    ASSERT_EQ(host->activeDocument(), second);
    ASSERT_EQ(host->rebuild(*first), S_OK);
    cxSwImportedSurfFeature* object = classObjectOf(*first->features()[0]);
    // Comparing pointers tells the two records apart, which their equal ids could not.
    EXPECT_EQ(object->record(), firstRecord);

    // A lookup that stops at a feature that is none leaves no record behind.
    cxplat::ComVariant result;
    // A marker value: if the type is still VT_I4 afterwards, the refused rebuild did not write its
    // result.
    result.vt = VT_I4;
    result.lVal = 7;
    // The document is passed where the feature belongs, so the lookup fails at that step and the
    // record of the earlier, successful rebuild must be cleared.
    EXPECT_EQ(object->Rebuild(host->app().dispatch(), first->dispatch(), first->dispatch(), &result), S_FALSE);
    EXPECT_EQ(object->record(), nullptr);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(object->Rebuild(nullptr, first->dispatch(), first->dispatch(), &result), S_FALSE);
}

TEST_F(ImportTest, TheFeatureClassAnswersSecurityAndRefusesBadIdsAndEdits)
{
    cxplat::HostModelDoc* part = host->newPart();
    ComPtr<IHostComFeature> object;
    // Created from the class table and tied to no feature, so each callback can be called directly
    // with chosen arguments.
    ASSERT_EQ(cxplat::ComClassTable::process().createInstance(L"cxSwAddin.cxSwImportedSurfFeature", nullptr,
                                                              cxplat::iidOf<IHostComFeature>, object.putVoid()),
              S_OK);
    IDispatch* app = host->app().dispatch();
    IDispatch* doc = part->dispatch();

    cxplat::ComVariant security;
    // Security writes a 64-bit zero; with no place to write to it answers S_FALSE.
    EXPECT_EQ(object->Security(app, doc, doc, &security), S_OK);
    EXPECT_EQ(security.vt, VT_I8);
    EXPECT_EQ(security.llVal, 0);
    EXPECT_EQ(object->Security(app, doc, doc, nullptr), S_FALSE);

    for (const wchar_t* id : {L"0", L"-3", L"1"}) {
        cxplat::HostMacroFeatureRecord record;
        record.name = std::wstring(L"Odd") + id;
        record.progId = L"cxSwAddin.cxSwImportedSurfFeature";
        record.parameters = {{L"CXFeatID", cxplat::kMacroParamInteger, id}};
        const ComPtr<cxplat::HostFeature> feature = part->addFeature(record);
        cxplat::ComVariant result;
        result.vt = VT_I4;
        // The 7 must survive: a refused rebuild leaves the caller's result as it was, both type
        // and value.
        result.lVal = 7;
        // 0 and -3 are no ids; 1 is no record of this part.
        EXPECT_EQ(object->Rebuild(app, doc, static_cast<IHostFeature*>(feature.get()), &result), S_FALSE) << id;
        EXPECT_EQ(result.vt, VT_I4) << id;
        EXPECT_EQ(result.lVal, 7) << id;
        EXPECT_EQ(object->Edit(app, doc, static_cast<IHostFeature*>(feature.get()), &result), S_FALSE) << id;
        part->removeFeature(*feature);
    }

    ASSERT_EQ(host->openFile(modelFile("grid.cxm", *example())), S_OK);
    cxplat::HostModelDoc* imported = host->activeDocument();
    cxplat::HostFeature& feature = *imported->features()[0];
    // Edit finds the record, opens the page and answers S_FALSE in every case.
    EXPECT_EQ(feature.edit(), S_FALSE);
    EXPECT_NE(classObjectOf(feature)->record(), nullptr);
    // Even with a valid feature, Edit needs the document to find the record and refuses a null
    // one.
    EXPECT_EQ(object->Edit(app, nullptr, static_cast<IHostFeature*>(&feature), nullptr), S_FALSE);
}

// The array keeps the length of the list, so null bodies are not dropped but moved behind the
// others, which stay in their order: {a, null, b} becomes {a, b, null}.
TEST_F(ImportTest, BodiesGoToTheHostAsAnArrayWithEmptyElementsLast)
{
    auto body = [] { return cxplat::makeComObject<cxplat::HostBodyObject>(nullptr); };
    const std::vector<ComPtr<IHostBody>> bodies = {ComPtr<IHostBody>(body().get()), nullptr,
                                                   ComPtr<IHostBody>(body().get())};
    cxplat::ComVariant result;
    EXPECT_EQ(MakeBodyArray(bodies, &result), S_OK);
    ASSERT_EQ(result.vt, VT_ARRAY | VT_DISPATCH);
    LONG lower = -1, upper = -1;
    cxplat::safeArrayGetLBound(result.parray, &lower);
    cxplat::safeArrayGetUBound(result.parray, &upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 2);
    std::vector<IUnknown*> elements;
    for (LONG i = 0; i <= upper; ++i) {
        IDispatch* element = nullptr;
        cxplat::safeArrayGetElement(result.parray, i, &element);
        // The element arrives with a reference of its own, which adopt takes over and releases.
        // The raw pointer is only compared, and bodies keeps the objects alive meanwhile.
        elements.push_back(element ? ComPtr<IDispatch>::adopt(element).as<IHostBody>().get() : nullptr);
    }
    EXPECT_EQ(elements, (std::vector<IUnknown*>{bodies[0].get(), bodies[2].get(), nullptr}));
}

// A model that converts to nothing is still imported: openFile succeeds and the feature exists,
// with an error text in place of bodies.
TEST_F(ImportTest, WithoutBodiesTheRebuildGivesTheFeaturesErrorText)
{
    // A whole column of zero intervals: the knots still match across faces, so the model reads,
    // but it converts to no body.
    cxtest::SaddleGrid zero(4, 4, true);
    {
        cx4::TopologyManip edit(zero.surface);
        // A 4 x 4 grid has five vertices in each column, so j = 0 to 4 covers all edges between
        // columns 2 and 3. Leaving one out would give a face different intervals on opposite
        // edges.
        for (int32_t j = 0; j <= 4; ++j)
            edit.setInterval(zero.mesh.edge(zero.mesh.gridVertNumber(2, j), zero.mesh.gridVertNumber(3, j)), 0.0);
        edit.commitStep();
    }
    ASSERT_EQ(host->openFile(modelFile("zero.cxm", zero.surface)), S_OK);
    const cxplat::HostFeature& feature = *host->activeDocument()->features()[0];
    ASSERT_TRUE(feature.bodies().empty());
    EXPECT_EQ(feature.errorText(), LoadResourceString(8012));
    // The text is only a message on the feature; the host does not count the rebuild as failed.
    EXPECT_FALSE(feature.rebuildFailed());
}

// The two points are the low and high corners of a box that each update widens; smaller surfaces
// do not shrink it.
TEST_F(ImportTest, TheHostsBoxOfTheFeatureStartsAtTheOriginAndOnlyGrows)
{
    cxModeler& modeler = *cxModeler::GetInstance();
    cxtest::SurfaceWithGrips none({});
    modeler.UpdateBoundingPoints({&none.surface}); // no document: nothing happens
    cxplat::HostModelDoc* part = host->newPart();
    cxplat::HostVector3 first, second;
    EXPECT_FALSE(part->boundingPoints(first, second));

    // Grips are given as x, y, z and weight, with the coordinates multiplied by the weight: {8,
    // 10, 12, 2} lies at (4, 5, 6). The low corner stays at the origin although no grip is there.
    cxtest::SurfaceWithGrips positive({{1, 2, 3, 1}, {8, 10, 12, 2}});
    // Null surfaces and surfaces without grips are passed over and do not disturb the box of the
    // others.
    modeler.UpdateBoundingPoints({&positive.surface, nullptr, &none.surface});
    ASSERT_TRUE(part->boundingPoints(first, second));
    EXPECT_EQ(first, (cxplat::HostVector3{0, 0, 0}));
    EXPECT_EQ(second, (cxplat::HostVector3{4, 5, 6}));

    cxtest::SurfaceWithGrips smaller({{-1, 0.5, 0.5, 1}, {1, 1, 1, 1}});
    modeler.UpdateBoundingPoints({&smaller.surface});
    ASSERT_TRUE(part->boundingPoints(first, second));
    // Only x goes below the old corner: min(0, -1) = -1, while y and z keep their 0 because the
    // grips are at 0.5 and above. The high corner keeps (4, 5, 6).
    EXPECT_EQ(first, (cxplat::HostVector3{-1, 0, 0}));
    EXPECT_EQ(second, (cxplat::HostVector3{4, 5, 6}));

    // Points the host no longer keeps are made anew at the origin.
    part->clearBoundingPoints();
    modeler.UpdateBoundingPoints({&smaller.surface});
    ASSERT_TRUE(part->boundingPoints(first, second));
    EXPECT_EQ(first, (cxplat::HostVector3{-1, 0, 0}));
    // The earlier (4, 5, 6) is gone with the cleared points; the new high corner is max(0, 1) = 1
    // on each axis.
    EXPECT_EQ(second, (cxplat::HostVector3{1, 1, 1}));
}

// Same setup as ImportTest, under its own suite name for the dialog tests.
class ImportOptionsTest : public ImportTest {};

TEST_F(ImportOptionsTest, TheDialogChangesTheOptionsOnlyOnOk)
{
    cxAddinOptions& options = *cxAddinOptions::GetInstance();
    // Both options get known values first, so that a change by the dialog can be told from a
    // default.
    options.Units = 4;
    options.Destination = 1;
    // Inputs are queued before the dialog is opened, since the call that opens it returns only
    // after it has closed.
    cxplat::queueDialogInputs({cxplat::DialogInput::click(cxImportOptionsDlg::kCurrentModelButton),
                               cxplat::DialogInput::click(IDCANCEL)});
    EXPECT_EQ(host->pressFileOpenOptions(L"CXM"), S_OK);
    ASSERT_EQ(cxplat::dialogLog().size(), 1u);
    const cxplat::DialogRecord& cancelled = cxplat::dialogLog()[0];
    EXPECT_EQ(cancelled.caption, L"Corvex Import Options");
    EXPECT_EQ(cancelled.result, IDCANCEL);
    EXPECT_EQ(cancelled.selections.at(cxImportOptionsDlg::kUnitsCombo), -1) << "a foot selects no entry";
    // The click did reach the dialog's button; the options below still hold the old values because
    // Cancel ended it.
    EXPECT_TRUE(cancelled.checked.at(cxImportOptionsDlg::kCurrentModelButton));
    EXPECT_EQ(options.Destination, 1);
    EXPECT_EQ(options.Units, 4);

    // Enter presses OK: the values read at the start go back unchanged.
    EXPECT_EQ(host->pressFileOpenOptions(L"OBJ"), S_OK);
    ASSERT_EQ(cxplat::dialogLog().size(), 2u);
    EXPECT_EQ(cxplat::dialogLog()[1].result, IDOK);
    // The second dialog starts from the options, where Destination is still 1, and not from the
    // cancelled click.
    EXPECT_TRUE(cxplat::dialogLog()[1].checked.at(cxImportOptionsDlg::kNewModelButton));
    // The combo has no selection for 4, yet OK keeps the unit: the -1 is not written to the
    // options.
    EXPECT_EQ(options.Units, 4);
    EXPECT_EQ(options.Destination, 1);

    cxplat::queueDialogInputs({cxplat::DialogInput::select(cxImportOptionsDlg::kUnitsCombo, 0),
                               cxplat::DialogInput::click(cxImportOptionsDlg::kCurrentModelButton),
                               cxplat::DialogInput::click(IDOK)});
    host->newPart(); // the command group shows in parts
    // The same dialog opened from the command instead of the file dialog. The optional tells a
    // command that ran with S_OK from one that gave no result.
    EXPECT_EQ(host->clickCommand(L"CmdAddinOptions"), std::optional<HRESULT>(S_OK));
    EXPECT_EQ(options.Units, 0);
    EXPECT_EQ(options.Destination, 0);
}

TEST_F(ImportOptionsTest, TheUnitNamesComeFromTheLanguageFile)
{
    cxAddinOptions::GetInstance()->Units = 2;
    cxplat::queueDialogInputs({cxplat::DialogInput::select(cxImportOptionsDlg::kUnitsCombo, 3),
                               cxplat::DialogInput::select(cxImportOptionsDlg::kUnitsCombo, 4)});
    EXPECT_EQ(host->pressFileOpenOptions(L"CXM"), S_OK);
    ASSERT_EQ(cxplat::dialogLog().size(), 1u);
    // The fifth entry does not exist: the choice stays at inches, then Enter.
    EXPECT_EQ(cxplat::dialogLog()[0].inputs.size(), 2u);
    EXPECT_EQ(cxAddinOptions::GetInstance()->Units, 3);
}

} // namespace
} // namespace addintest
