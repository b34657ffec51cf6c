// File > Open of OBJ meshes in the simulated host: what the user sees at each step of the
// road, and that a failing road leaves nothing behind. The later steps are reached through a
// stand-in control-mesh builder that lays a model of the test's choosing (installed in the
// test only); the tests marked "with the mesh builder" run the real one and skip without it.
#include "AddinFixture.h"
#include "addin/AddinFiles.h"
#include "addin/AddinOptions.h"
#include "addin/Feature.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "appl/Modeler.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/TempDirectory.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "geometry/Matrix4.h"
#include "grips/FnGrip.h"
#include "foundation/Exception.h"
#include "platform/ComBstr.h"
#include "platform/ComObject.h"
#include "platform/DebugOutput.h"
#include "platform/HostDocument.h"
#include "platform/HostFeatures.h"
#include "platform/HostModeler.h"
#include "platform/HostModelerObject.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsText.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceServices.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace addintest {
namespace {

namespace fs = std::filesystem;

const std::wstring kLoadError = L"File load error / There was an error in Quarlo while loading that file.";
const std::wstring kCrash = L"File load error / Quarlo crashed while converting the OBJ to a Corvex.";
const std::wstring kNotManifold = L"File load error / The OBJ file's contents are not manifold,\r\neven after repairs.";

// What the stand-in builder lays, whatever the polygons: nothing (it throws), or a model text.
struct StandIn {
    bool throws = true;
    std::string modelText;
    std::size_t calls = 0;
    std::size_t points = 0;
    std::size_t faces = 0;
};
StandIn& standIn()
{
    static StandIn value;
    return value;
}

void standInBuild(cx4::CorvexSurface& surface, const std::vector<cx4::Point<3, double, 1>>& points,
                  const std::vector<std::vector<int>>& faces)
{
    StandIn& s = standIn();
    ++s.calls;
    s.points = points.size();
    s.faces = faces.size();
    if (s.throws)
        throw cxex("the stand-in builder fails", cxex::InvalidOperation);
    if (!surface.readFromString(s.modelText))
        throw cxex("the stand-in model does not read", cxex::InvalidInput);
}

// Whether the real control-mesh builder is in this build.
class ObjImportTest : public AddinFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(connect(), S_OK);
        LoadResourceDll();
        cxplat::resetDialogs();
    }

    // Puts the stand-in in place of whatever builder there is, until the test ends.
    void useStandIn(StandIn s)
    {
        standIn() = std::move(s);
        if (!mReplaced) {
            mPrevious = cx4::installPolygonMeshBuild(&standInBuild);
            mReplaced = true;
        }
    }
    void TearDown() override
    {
        if (mReplaced)
            cx4::installPolygonMeshBuild(mPrevious);
        AddinFixture::TearDown();
    }

    fs::path textFile(const std::string& name, const std::string& text)
    {
        const fs::path path = files.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::vector<std::wstring> messages() const
    {
        std::vector<std::wstring> texts;
        for (const auto& box : cxplat::messageBoxLog())
            texts.push_back(box.caption + L" / " + box.text);
        return texts;
    }

    // Opens path, expecting a refusal with exactly these boxes (the caption of the add-in's
    // own boxes is the module's name, so only their texts count) and no document left.
    void expectRefused(const fs::path& path, const std::vector<std::wstring>& boxes)
    {
        SCOPED_TRACE(path.string());
        cxplat::resetDialogs();
        const std::wstring workingDirectory = host->app().workingDirectory();
        EXPECT_EQ(host->openFile(path), S_FALSE);
        const std::vector<std::wstring> seen = messages();
        ASSERT_EQ(seen.size(), boxes.size()) << testing::PrintToString(seen);
        for (std::size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(seen[i].substr(seen[i].find(L" / ")), boxes[i].substr(boxes[i].find(L" / ")));
        EXPECT_EQ(host->app().documents().size(), 0u);
        EXPECT_EQ(host->app().workingDirectory(), workingDirectory);
    }

    cxtest::TempDirectory files;

private:
    cx4::PolygonMeshBuildFn mPrevious = nullptr;
    bool mReplaced = false;
};

const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

TEST_F(ObjImportTest, FilesThatDoNotReadSayWhyNamingFileAndLine)
{
    useStandIn({});
    fs::create_directories(files.file("folder.obj"));
    const fs::path zero = textFile("zero.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 0 2\n");
    const fs::path utf16 = textFile("wide.obj", std::string("\xFF\xFEv\0 \0", 6));
    const fs::path lines = textFile("lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n");
    const auto refusal = [](const fs::path& file, const std::string& why) {
        return kLoadError + L"\n" + cxplat::fromUtf8(file.string() + why);
    };
    expectRefused(files.file("missing.obj"), {L"Corvex / " + LoadResourceString(8003)});
    expectRefused(files.file("folder.obj"), {L"Corvex / " + LoadResourceString(8003)});
    expectRefused(textFile("empty.obj", ""), {L"Corvex / " + LoadResourceString(8008)});
    expectRefused(zero, {refusal(zero, ":4: vertex number 0 names no point (they count from 1, or back from -1)")});
    expectRefused(utf16, {refusal(utf16, ":1: the text is UTF-16; the reader takes UTF-8 or ASCII")});
    expectRefused(lines, {refusal(lines, ": the file holds no polygons (no face line)")});
    EXPECT_EQ(standIn().calls, 0u) << "nothing of a refused file is built";
}

TEST_F(ObjImportTest, ABuilderThatThrowsShowsTheCrashTextAndDropsTheSurface)
{
    useStandIn({});
    static std::string debugOutput;
    debugOutput.clear();
    const cxplat::DebugOutputSink previous = cxplat::setDebugOutputSink([](const char* text) { debugOutput += text; });
    const fs::path path = textFile("tri.obj", "vt 0 0\n" + kTriangle + "vn 0 0 1\n");
    expectRefused(path, {kCrash});
    cxplat::setDebugOutputSink(previous);
    EXPECT_EQ(standIn().calls, 1u);
    EXPECT_EQ(standIn().points, 3u);
    EXPECT_EQ(standIn().faces, 1u);
    EXPECT_NE(debugOutput.find("the stand-in builder fails"), std::string::npos) << debugOutput;
    EXPECT_NE(debugOutput.find("lines not read (keyword and count): vt 1, vn 1"), std::string::npos) << debugOutput;
}

TEST_F(ObjImportTest, DroppedPartsAreWarnedOfOnceAndTheRoadGoesOn)
{
    useStandIn({});
    const fs::path path = textFile("drops.obj", kTriangle + "v 5 5 5\nf 1 1 2 3 1\nf 2 3\n");
    expectRefused(path, {L"Corvex / Parts of " + path.wstring()
                             + L" that make no polygon side were dropped:\n"
                               L"1 faces with fewer than three different corners\n"
                               L"2 corners repeating the corner before them\n"
                               L"1 points that no face uses",
                         kCrash});
}

// grid4x4 (control points in [0, 4] x [0, 4] x [-0.5, 0.5]) with its points scaled.
std::string scaledGridText(double factor)
{
    cx4::CorvexSurface surface;
    EXPECT_TRUE(surface.readFromString(cxtest::exampleText("grid4x4.cxm")));
    cx4::TopologyManip manip(surface);
    cx4::Matrix4 m = cx4::Matrix4::identity();
    m(0, 0) = m(1, 1) = m(2, 2) = factor;
    cx4::FnGrip(surface).transformGrips(manip, m);
    manip.commitStep();
    std::string text;
    surface.writeToString(text);
    return text;
}

// Two quads that meet at one corner only: sound, but that corner is not manifold.
std::string bowtieText()
{
    cxtest::MeshLayout layout;
    layout.vertCount = 7;
    layout.positions = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 1}, {2, 2}, {1, 2}};
    layout.faces = {cxtest::MeshFace({0, 1, 2, 3}), cxtest::MeshFace({2, 4, 5, 6})};
    layout.unorientedVerts = {2};
    cx4::CorvexSurface surface;
    cxtest::buildWithGripsAndBorderEnds(surface, [&](cx4::TopologyManip& manip) { cxtest::buildMesh(manip, layout); });
    cx4::TopologyManip place(surface);
    for (int32_t v = 0; v < layout.vertCount; ++v)
        cx4::FnGrip(surface).moveGripLogged(
            place, v, {layout.positions[v].first, layout.positions[v].second, 0.0, 1.0});
    place.commitStep();
    std::string text;
    surface.writeToString(text);
    return text;
}

// The later steps, through the stand-in's model.
TEST_F(ObjImportTest, TheLaterStepsShowTheirMessages)
{
    cx4::CorvexSurface invalid;
    {
        // Without end conditions the grid fails the validity check.
        cx4::TopologyManip build(invalid);
        cxtest::buildRegularGrid(build, 2, 2);
    }
    std::string invalidText;
    invalid.writeToString(invalidText);
    const fs::path path = textFile("mesh.obj", kTriangle);

    useStandIn({.throws = false, .modelText = invalidText});
    cxplat::resetDialogs();
    EXPECT_EQ(host->openFile(path), S_FALSE);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].substr(0, kLoadError.size() + 1), kLoadError + L"\n") << messages()[0];

    useStandIn({.throws = false, .modelText = bowtieText()});
    expectRefused(path, {kNotManifold});

    // 500 units in metres is the limit; in millimetres the same file is small.
    useStandIn({.throws = false, .modelText = scaledGridText(125.00000025)});
    expectRefused(path, {L"Quarlo: Create Geometry Error / The Corvex surface may not be visible because it is too "
                         L"large.\nPlease check that you selected the proper units in the Import Options dialog when "
                         L"opening the file."});
    cxAddinOptions::GetInstance()->Units = 0;
    cxplat::resetDialogs();
    ASSERT_EQ(host->openFile(path), S_OK) << testing::PrintToString(messages());
    EXPECT_TRUE(cxplat::messageBoxLog().empty());
}

TEST_F(ObjImportTest, AMeshBecomesAFeatureAndTheFolderTheWorkingDirectory)
{
    useStandIn({.throws = false, .modelText = cxtest::exampleText("grid4x4.cxm")});
    const fs::path path = textFile("grid.obj", kTriangle);
    ASSERT_EQ(host->openFile(path), S_OK) << testing::PrintToString(messages());
    EXPECT_TRUE(cxplat::messageBoxLog().empty());
    cxplat::HostModelDoc* part = host->activeDocument();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->title(), L"grid");
    ASSERT_EQ(part->features().size(), 1u);
    EXPECT_EQ(host->app().workingDirectory(), files.path().wstring());
    EXPECT_EQ(cxSwAddin::Instance()->LoadOBJFile(cxplat::ComBstr(path.wstring()).get()), S_FALSE)
        << "the open call needs its suffix";
}

// A cube file imports into a sound feature of bodies.
TEST_F(ObjImportTest, ACubeImports)
{
    const fs::path path = textFile("cube.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                                               "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
    ASSERT_EQ(host->openFile(path), S_OK) << testing::PrintToString(messages());
    EXPECT_TRUE(cxplat::messageBoxLog().empty());
    cxplat::HostModelDoc* part = host->activeDocument();
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->features().size(), 1u);
    EXPECT_FALSE(part->features()[0]->bodies().empty());
}

// Two corners of the quad meet the triangles along two sides only: no patch would reach
// them, until a cut through the quad gives them a third edge.
TEST_F(ObjImportTest, AQuadClosedByTwoTrianglesImports)
{
    const fs::path path = textFile("closed.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0.5\n"
                                                 "f 4 3 2 1\nf 4 3 2\nf 4 2 1\n");
    ASSERT_EQ(host->openFile(path), S_OK) << testing::PrintToString(messages());
    EXPECT_TRUE(cxplat::messageBoxLog().empty()) << testing::PrintToString(messages());
    cxplat::HostModelDoc* part = host->activeDocument();
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->features().size(), 1u);
    ASSERT_FALSE(part->features()[0]->bodies().empty());
    for (const auto& body : part->features()[0]->bodies())
        EXPECT_TRUE(body->body()->isValid());
}

// The feature goes in, but the user hears that the surface is missing from it, with the
// file's name.
TEST_F(ObjImportTest, ASurfaceThatConvertsToNoRegionIsWarnedOfNamingTheFile)
{
    // Two triangles closing each other: their corners meet along two sides only, and there is
    // no corner to cut to. The blending-function update refuses such a surface, which then
    // converts to no region at all (not to regions of functions never laid).
    const fs::path path = textFile("pillow.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0.5\nf 1 2 3\nf 1 3 2\n");
    ASSERT_EQ(host->openFile(path), S_OK) << testing::PrintToString(messages());
    const std::vector<std::wstring> seen = messages();
    ASSERT_EQ(seen.size(), 1u) << testing::PrintToString(seen);
    EXPECT_NE(seen[0].find(L"The surface of " + path.wstring() + L" could not be converted to NURBS regions"),
              std::wstring::npos)
        << seen[0];
    ASSERT_EQ(host->activeDocument()->features().size(), 1u);
    EXPECT_TRUE(host->activeDocument()->features()[0]->bodies().empty());
}

std::size_t liveVerts(const cx4::CorvexSurface& surface)
{
    std::size_t count = 0;
    for (auto it = surface.verts().begin(); !it.atEnd(); ++it)
        ++count;
    return count;
}

// The weld tolerance is 5e-5 m after scaling, 0.05 file units in
// millimetres.
TEST_F(ObjImportTest, TheWeldJoinsPointsWithinItsToleranceInMetres)
{
    cxAddinOptions::GetInstance()->Units = 0;
    for (const auto& [gap, verts] : {std::pair{0.04, 4u}, std::pair{0.06, 6u}}) {
        SCOPED_TRACE(gap);
        const std::string g = std::to_string(gap);
        const fs::path path = textFile("pair.obj", "v 0 0 0\nv 1000 0 0\nv 0 1000 0\nv 1000 " + g + " 0\nv 1000 1000 0\nv "
                                                       + g + " 1000 0\nf 1 2 3\nf 4 5 6\n");
        cxplat::resetDialogs();
        ASSERT_EQ(host->openFile(path), S_OK) << testing::PrintToString(messages());
        cxSwPartDoc* partDoc = cxSwAddin::Instance()->FindPartDoc(host->activeDocument());
        ASSERT_NE(partDoc, nullptr);
        const cxFeature* record = partDoc->mStore.mFeatures.rbegin()->second.get();
        EXPECT_EQ(liveVerts(*record->FirstSurface()), verts);
    }
}

} // namespace
} // namespace addintest
