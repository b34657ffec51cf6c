// The whole road on the shipped examples: File > Open into a feature whose sewn bodies pass
// the modeler's check, saved in the part file, reopened and rebuilt with equal surfaces and
// bodies. The blending-function update is the tests' stand-in.
#include "AddinFixture.h"
#include "FeatureTestSupport.h"
#include "addin/Feature.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "appl/Modeler.h"
#include "bfun/FnBFun.h"
#include "fixtures/ChannelCapture.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/KnotLine.h"
#include "fixtures/RandomTJunctionGrid.h"
#include "fixtures/TempDirectory.h"
#include "fixtures/SaddleGrid.h"
#include "fixtures/SingleFace.h"
#include "grips/FnGrip.h"
#include "platform/DebugOutput.h"
#include "platform/HostDocument.h"
#include "platform/HostFeatures.h"
#include "platform/HostModeler.h"
#include "platform/HostModelerObject.h"
#include "platform/HostViews.h"
#include "platform/OffscreenView.h"
#include "platform/PartStorage.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace addintest {
namespace {

struct BodyShape {
    int32_t faces = 0;
    std::array<double, 6> box{};
    bool valid = false;
};

std::vector<BodyShape> shapesOf(const cxplat::HostModelDoc& document)
{
    std::vector<BodyShape> shapes;
    for (const auto& feature : document.features())
        for (const auto& body : feature->bodies())
            shapes.push_back({body->body()->faceCount(), body->body()->boundingBox(), body->body()->isValid()});
    return shapes;
}

class ImportEndToEndTest : public AddinFixture {
protected:
    void SetUp() override { ASSERT_EQ(connect(), S_OK); }

    cxFeature* recordOf(cxplat::HostModelDoc* document, uint32_t id = 1)
    {
        cxSwPartDoc* partDoc = document ? cxSwAddin::Instance()->FindPartDoc(document) : nullptr;
        return partDoc ? partDoc->mStore.FindFeature(id) : nullptr;
    }

    cxtest::ElemRefresh refresh;
    cxtest::TempDirectory files;
};

TEST_F(ImportEndToEndTest, EveryExampleGoesEndToEndAndComesBackEqualFromThePartFile)
{
    for (const char* name : cxtest::kExampleModels) {
        SCOPED_TRACE(name);
        const std::filesystem::path model = files.file(name);
        std::ofstream(model, std::ios::binary) << cxtest::exampleText(name);
        ASSERT_EQ(host->openFile(model), S_OK);
        cxplat::HostModelDoc* part = host->activeDocument();
        ASSERT_EQ(part->features().size(), 1u);
        const cxplat::HostFeature& feature = *part->features()[0];
        EXPECT_EQ(feature.errorText(), L"");
        const std::vector<BodyShape> shapes = shapesOf(*part);
        ASSERT_FALSE(shapes.empty());
        const std::size_t regions =
            cxModeler::GetInstance()->ConvertToNurbs(*recordOf(part)->FirstSurface()).size();
        int32_t faces = 0;
        for (const BodyShape& shape : shapes) {
            EXPECT_TRUE(shape.valid);
            faces += shape.faces;
        }
        EXPECT_EQ(static_cast<std::size_t>(faces), regions) << "one sheet per region";
        const std::string text = modelText(*recordOf(part)->FirstSurface());

        const std::filesystem::path saved = files.file(std::string(name) + ".prt");
        ASSERT_EQ(host->saveDocument(*part, saved), S_OK);
        host->closeDocument(*part);
        ASSERT_EQ(host->openFile(saved), S_OK);
        cxplat::HostModelDoc* reopened = host->activeDocument();
        ASSERT_NE(recordOf(reopened), nullptr);
        EXPECT_EQ(modelText(*recordOf(reopened)->FirstSurface()), text);
        ASSERT_EQ(host->rebuild(*reopened), S_OK);
        const std::vector<BodyShape> again = shapesOf(*reopened);
        ASSERT_EQ(again.size(), shapes.size());
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            EXPECT_EQ(again[i].faces, shapes[i].faces);
            for (std::size_t k = 0; k < 6; ++k)
                EXPECT_NEAR(again[i].box[k], shapes[i].box[k], 1e-12);
        }
        host->closeDocument(*reopened);
    }
}

// Every byte of the stream at path (storages first, the stream last) set to zero.
void zeroStream(IStorage* root, const std::vector<std::wstring>& path)
{
    cxplat::ComPtr<IStorage> storage(root);
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        cxplat::ComPtr<IStorage> inner;
        ASSERT_EQ(storage->OpenStorage(path[i].c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                       inner.put()),
                  S_OK);
        storage = inner;
    }
    cxplat::ComPtr<IStream> stream;
    ASSERT_EQ(storage->OpenStream(path.back().c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, stream.put()),
              S_OK);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    const std::string zeros(static_cast<std::size_t>(stat.cbSize), '\0');
    ULONG written = 0;
    ASSERT_EQ(stream->Write(zeros.data(), static_cast<ULONG>(zeros.size()), &written), S_OK);
}

TEST_F(ImportEndToEndTest, ADamagedPartFileSaysWhatIsDamaged)
{
    const std::filesystem::path model = files.file("grid.cxm");
    std::ofstream(model, std::ios::binary) << cxtest::exampleText(cxtest::kExampleModels[0]);
    ASSERT_EQ(host->openFile(model), S_OK);
    const std::filesystem::path saved = files.file("grid.prt");
    ASSERT_EQ(host->saveDocument(*host->activeDocument(), saved), S_OK);
    host->closeDocument(*host->activeDocument());

    struct Case {
        std::vector<std::wstring> stream;
        bool opens;            // the host's own record is sound: the part opens, without bodies
        std::string reason;    // in the host's error, or on the debugger output
    };
    const std::vector<Case> cases = {
        {{std::wstring(cxplat::kHostRecordStreamName)}, false, "its stream \"HostModel\" (the host's feature record) is damaged"},
        {{L"CorvexAddinStorage", L"cxFeature_1", L"cxSurface_1"}, true,
         "The surface stream cxFeature_1/cxSurface_1 of the part file holds no model text"},
    };
    static std::string debugOutput;
    const cxplat::DebugOutputSink previous = cxplat::setDebugOutputSink([](const char* text) { debugOutput += text; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        cxplat::ComPtr<IStorage> root;
        ASSERT_EQ(cxplat::loadPartStorage(saved, root), S_OK);
        zeroStream(root.get(), c.stream);
        const std::filesystem::path damaged = files.file("damaged.prt");
        ASSERT_EQ(cxplat::savePartStorage(root.get(), damaged), S_OK);
        debugOutput.clear();
        const HRESULT opened = host->openFile(damaged);
        if (!c.opens) {
            EXPECT_TRUE(FAILED(opened));
            EXPECT_NE(host->app().lastFileError().find(damaged.string()), std::string::npos);
            EXPECT_NE(host->app().lastFileError().find(c.reason), std::string::npos) << host->app().lastFileError();
            continue;
        }
        ASSERT_EQ(opened, S_OK);
        EXPECT_TRUE(shapesOf(*host->activeDocument()).empty());
        EXPECT_NE(debugOutput.find(c.reason), std::string::npos) << debugOutput;
        host->closeDocument(*host->activeDocument());
    }
    cxplat::setDebugOutputSink(previous);

    // The compound file itself: the reason names what is wrong with it.
    std::string bytes;
    {
        std::ifstream in(saved, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    cxplat::ComPtr<IStorage> root;
    std::string why;
    EXPECT_EQ(cxplat::loadPartStorageFromBytes(std::string_view(bytes).substr(0, 3000), root, &why),
              STG_E_DOCFILECORRUPT);
    EXPECT_NE(why.find("damaged"), std::string::npos) << why;
    std::string flipped = bytes;
    flipped[0] = static_cast<char>(~flipped[0]);
    EXPECT_EQ(cxplat::loadPartStorageFromBytes(flipped, root, &why), STG_E_FILEALREADYEXISTS);
    EXPECT_NE(why.find("not a compound file"), std::string::npos) << why;
    EXPECT_EQ(cxplat::loadPartStorageFromBytes(bytes, root, &why), S_OK);
}

// Grids with random edge splits and face subdivisions: T-junctions of every kind cut the
// regions, and every sewn body still passes the modeler's check.
TEST_F(ImportEndToEndTest, RandomTJunctionGridsImportIntoValidBodies)
{
    for (const uint32_t seed : {3u, 11u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        cx4::CorvexSurface surface;
        cxtest::buildRandomTJunctionGrid(surface, seed);
        std::string text;
        surface.writeToString(text);
        const std::filesystem::path model = files.file("tgrid" + std::to_string(seed) + ".cxm");
        std::ofstream(model, std::ios::binary) << text;
        ASSERT_EQ(host->openFile(model), S_OK);
        cxplat::HostModelDoc* part = host->activeDocument();
        ASSERT_EQ(part->features().size(), 1u);
        EXPECT_EQ(part->features()[0]->errorText(), L"");
        const std::vector<BodyShape> shapes = shapesOf(*part);
        ASSERT_FALSE(shapes.empty());
        for (const BodyShape& shape : shapes)
            EXPECT_TRUE(shape.valid);
        host->closeDocument(*part);
    }
}

TEST_F(ImportEndToEndTest, AnEdgeWithAZeroKnotIntervalGivesNoBodies)
{
    cxplat::HostModelDoc* part = host->newPart();
    cxModeler::BodyList bodies;
    cxtest::SaddleGrid sound(4, 4, false);
    cxModeler::GetInstance()->BuildBodiesSafe(&sound.surface, part, bodies);
    ASSERT_EQ(bodies.size(), 1u);

    // A whole column of zero intervals: the knots still match across faces, so no repair
    // takes them away.
    cxtest::SaddleGrid zero(4, 4, false);
    {
        cx4::TopologyManip edit(zero.surface);
        for (int32_t j = 0; j <= 4; ++j)
            edit.setInterval(zero.mesh.edge(zero.mesh.gridVertNumber(2, j), zero.mesh.gridVertNumber(3, j)), 0.0);
        edit.commitStep();
    }
    cxModeler::GetInstance()->BuildBodiesSafe(&zero.surface, part, bodies);
    EXPECT_TRUE(bodies.empty());
    cx4::CorvexSurface empty;
    cxModeler::GetInstance()->BuildBodiesSafe(&empty, part, bodies);
    EXPECT_TRUE(bodies.empty());
}

TEST_F(ImportEndToEndTest, AGeneratedModelImportsIntoOneSewnBody)
{
    const cxtest::SaddleGrid grid(12, 12, true);
    std::string text;
    grid.surface.writeToString(text);
    const std::filesystem::path model = files.file("saddle.cxm");
    std::ofstream(model, std::ios::binary) << text;
    ASSERT_EQ(host->openFile(model), S_OK);
    const std::vector<BodyShape> shapes = shapesOf(*host->activeDocument());
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_TRUE(shapes[0].valid);
    EXPECT_NEAR(shapes[0].box[3], 12.0, 1e-6); // the modeler widens boxes by its tolerance
    EXPECT_NEAR(shapes[0].box[4], 12.0, 1e-6);

    // The host shades the bodies itself, framed on their box: the middle of the view is
    // covered, the corners show the background.
    cxplat::HostModelDoc* part = host->activeDocument();
    part->ViewZoomToFit();
    cxplat::HostModelView* view = host->activeView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(host->repaint(*view));
    const std::optional<cxplat::RgbImage> picture = view->surface()->readPixels();
    ASSERT_TRUE(picture);
    const auto pixel = [&](int32_t x, int32_t y) {
        const std::size_t at = static_cast<std::size_t>(y) * picture->rowBytes() + static_cast<std::size_t>(x) * 3;
        return std::array<int, 3>{picture->bytes[at], picture->bytes[at + 1], picture->bytes[at + 2]};
    };
    const std::array<int, 3> corner = pixel(1, 1);
    const std::array<int, 3> middle = pixel(picture->width / 2, picture->height / 2);
    EXPECT_EQ(corner, (std::array<int, 3>{204, 214, 230})) << "the background";
    EXPECT_NE(middle, corner) << "the body is drawn";
    EXPECT_GT(middle[0] + middle[1] + middle[2], 240) << "and lit from the viewer";
    if (const char* keep = std::getenv("CX_KEEP_PICTURES"))
        view->surface()->savePng(std::filesystem::path(keep) / "saddle.png");
}

// The NURBS of a surface whose grips all have weight 1: the functions sum to one exactly where
// every control point keeps weight 1 (the B-spline basis is a partition of unity).
double largestWeightError(const std::vector<cxModeler::NurbsSurface>& regions)
{
    double error = 0.0;
    for (const cxModeler::NurbsSurface& region : regions)
        for (const auto& p : region.mControlPoints)
            error = std::max(error, std::abs(p.w - 1.0));
    return error;
}

TEST_F(ImportEndToEndTest, ALoneFaceImportsAsItsPatch)
{
    using Pt = cx4::Point<3, double, 1>;
    const std::vector<Pt> quad = {{0, 0, 0, 1}, {1, 0, 0.2, 1}, {1.2, 1.1, 0.5, 1}, {-0.1, 1, -0.3, 1}};
    const auto polygon = [](int32_t n) {
        std::vector<Pt> points;
        for (int32_t k = 0; k < n; ++k) {
            const double a = 2.0 * std::numbers::pi * k / n;
            points.push_back({std::cos(a), std::sin(a), 0.1 * k * k, 1.0});
        }
        return points;
    };
    struct Case {
        const char* name;
        std::vector<Pt> points;
        std::vector<double> intervals;
    };
    for (const Case& c : {Case{"quad", quad, {1, 1, 1, 1}}, Case{"wide quad", quad, {2, 3, 2, 3}},
                          Case{"triangle", polygon(3), {1, 1, 1}}, Case{"pentagon", polygon(5), {1, 1, 1, 1, 1}}}) {
        // The model's own cap type (1) and the plain caps (0): n-gons are star vertices.
        for (const int32_t cap : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", cap type " << cap);
            // No assertion report and no walk that gives up on the way.
            const cxtest::DebugCapture reports;
            const cxtest::ChannelCapture notes;
            cxtest::LoneFace face(c.intervals, {}, c.points);
            face.surface.capType() = cap;
            const std::filesystem::path model = files.file("lone.cxm");
            std::ofstream(model, std::ios::binary) << modelText(face.surface);
            ASSERT_EQ(host->openFile(model), S_OK);
            cxplat::HostModelDoc* part = host->activeDocument();
            const std::vector<BodyShape> shapes = shapesOf(*part);
            ASSERT_EQ(shapes.size(), 1u);
            EXPECT_TRUE(shapes[0].valid);
            host->closeDocument(*part);

            const std::vector<cxModeler::NurbsSurface> regions = cxModeler::GetInstance()->ConvertToNurbs(face.surface);
            ASSERT_FALSE(regions.empty());
            // Round an n-gon's middle the caps of type 1 are not yet exact (the G1 star work).
            if (cap == 0 || c.points.size() == 4)
                EXPECT_LE(largestWeightError(regions), 1e-10);
            EXPECT_EQ(reports.count(), 0u) << testing::PrintToString(reports.texts());
            EXPECT_EQ(notes.debugText(), "");
            if (c.points.size() != 4)
                continue;
            // One bicubic Bezier patch: the quad's bilinear map, degree raised, whichever corner
            // and direction the conversion starts from.
            ASSERT_EQ(regions.size(), 1u);
            const cxModeler::NurbsSurface& patch = regions[0];
            ASSERT_EQ(patch.getPointCount(0), 4);
            ASSERT_EQ(patch.getPointCount(1), 4);
            ASSERT_EQ(patch.mControlPoints.size(), 16u);
            const auto at = [&](int32_t i, int32_t j) { return patch.mControlPoints[static_cast<std::size_t>(j * 4 + i)]; };
            for (int32_t j = 0; j < 4; ++j)
                for (int32_t i = 0; i < 4; ++i) {
                    const double u = i / 3.0, v = j / 3.0;
                    const Pt expected = (1 - u) * (1 - v) * at(0, 0) + u * (1 - v) * at(3, 0) + (1 - u) * v * at(0, 3) +
                                        u * v * at(3, 3);
                    const Pt p = at(i, j);
                    EXPECT_NEAR(p.x, expected.x, 1e-12) << i << " " << j;
                    EXPECT_NEAR(p.y, expected.y, 1e-12) << i << " " << j;
                    EXPECT_NEAR(p.z, expected.z, 1e-12) << i << " " << j;
                }
            // Its corners are the grips, neighbours on the quad side by side.
            int32_t corner[4] = {-1, -1, -1, -1};
            const Pt corners[4] = {at(0, 0), at(3, 0), at(3, 3), at(0, 3)};
            for (int32_t k = 0; k < 4; ++k)
                for (int32_t g = 0; g < 4; ++g)
                    if (std::abs(corners[k].x - quad[g].x) + std::abs(corners[k].y - quad[g].y) +
                            std::abs(corners[k].z - quad[g].z) < 1e-12)
                        corner[k] = g;
            for (int32_t k = 0; k < 4; ++k) {
                ASSERT_NE(corner[k], -1) << k;
                EXPECT_EQ(std::abs(corner[(k + 1) % 4] - corner[k]) % 2, 1) << "an edge of the quad";
            }
        }
    }
}

// A face with T-junctions all along its long sides: one region, one valid body, functions that
// sum to one; short and long.
TEST_F(ImportEndToEndTest, AFaceWithManyTJunctionsImportsIntoOneValidBody)
{
    for (const int32_t length : {4, 50}) {
        SCOPED_TRACE(length);
        const cxtest::DebugCapture reports;
        cxtest::LoneFace strip = cxtest::tJunctionStrip(length);
        const std::filesystem::path model = files.file("strip.cxm");
        std::ofstream(model, std::ios::binary) << modelText(strip.surface);
        ASSERT_EQ(host->openFile(model), S_OK);
        cxplat::HostModelDoc* part = host->activeDocument();
        const std::vector<BodyShape> shapes = shapesOf(*part);
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_TRUE(shapes[0].valid);
        EXPECT_NEAR(shapes[0].box[3], 100.0, 1e-6);
        host->closeDocument(*part);

        const std::vector<cxModeler::NurbsSurface> regions = cxModeler::GetInstance()->ConvertToNurbs(strip.surface);
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_EQ(regions[0].getPointCount(0) * regions[0].getPointCount(1), (length + 3) * 4);
        EXPECT_LE(largestWeightError(regions), 1e-10);
        EXPECT_EQ(reports.count(), 0u) << testing::PrintToString(reports.texts());
    }
}

// The same bodies, face by face and edge by edge, sampled on the same grids: equal to the last
// bit, as made from the same surfaces and sewn in the same order.
void expectSameBodies(const std::vector<cxplat::ComPtr<cxplat::HostBodyObject>>& got, const cxModeler::BodyList& fresh)
{
    ASSERT_EQ(got.size(), fresh.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const cxplat::HostBodyObject* want = cxplat::hostBodyObjectOf(fresh[i].get());
        ASSERT_NE(want, nullptr);
        const cxplat::HostBody& a = *got[i]->body();
        const cxplat::HostBody& b = *want->body();
        EXPECT_EQ(a.faceCount(), b.faceCount()) << "body " << i;
        EXPECT_EQ(a.edgeCount(), b.edgeCount()) << "body " << i;
        EXPECT_EQ(a.borderEdgeCount(), b.borderEdgeCount()) << "body " << i;
        EXPECT_EQ(a.isValid(), b.isValid()) << "body " << i;
        EXPECT_EQ(a.boundingBox(), b.boundingBox()) << "body " << i;
        const auto& facesA = a.faceSamples(2);
        const auto& facesB = b.faceSamples(2);
        ASSERT_EQ(facesA.size(), facesB.size());
        for (std::size_t f = 0; f < facesA.size(); ++f)
            EXPECT_TRUE(facesA[f].points == facesB[f].points && facesA[f].reversed == facesB[f].reversed)
                << "body " << i << " face " << f;
        const auto& edgesA = a.edgeSamples(1);
        const auto& edgesB = b.edgeSamples(1);
        ASSERT_EQ(edgesA.size(), edgesB.size());
        for (std::size_t e = 0; e < edgesA.size(); ++e)
            EXPECT_TRUE(edgesA[e].points == edgesB[e].points && edgesA[e].border == edgesB[e].border)
                << "body " << i << " edge " << e;
    }
}

// A feature's rebuild keeps the sheets of the regions an edit left alone and makes the others
// anew; its bodies are those a build from scratch makes of the same surface (a sheet kept
// across an edit of its region would be stale). A failed rebuild keeps nothing, so the next
// one builds every region.
TEST_F(ImportEndToEndTest, ARebuildMakesSheetsOnlyForTouchedRegionsAndEqualsAFreshBuild)
{
    enum class Reach { None, Some, Any };
    struct Case {
        const char* name;
        std::function<void(cx4::CorvexSurface&)> edit;
        Reach reach;
    };
    // One after the other on the same feature.
    const Case cases[] = {
        {"nothing changed", [](cx4::CorvexSurface&) {}, Reach::None},
        {"a grip moved",
         [](cx4::CorvexSurface& s) {
             cx4::TopologyManip manip(s);
             cx4::FnGrip grips(s);
             cx4::FnGrip::GripPoint p = grips.getGripPoint(5);
             p.z += 0.5;
             grips.moveGripLogged(manip, 5, p);
             manip.commitStep();
         },
         Reach::Some},
        {"a knot interval changed",
         [](cx4::CorvexSurface& s) {
             cx4::TopologyManip manip(s);
             ASSERT_TRUE(cxtest::setKnotLine(s, manip, 0, 2.0));
             manip.commitStep();
         },
         Reach::Any}, // the line crosses this small model: every region's functions change
        {"a face subdivided", [](cx4::CorvexSurface& s) { cxModeler::GetInstance()->SubdivideFaces(&s, {0}); },
         Reach::Any},
    };
    // Regions round two stars, under the quicker caps.
    std::string text = cxtest::exampleText("stars3and5.cxm");
    const std::size_t cap = text.find("cap-type 1");
    ASSERT_NE(cap, std::string::npos);
    text.replace(cap, 10, "cap-type 0");
    const std::filesystem::path model = files.file("stars.cxm");
    std::ofstream(model, std::ios::binary) << text;
    ASSERT_EQ(host->openFile(model), S_OK);
    cxplat::HostModelDoc* part = host->activeDocument();
    cxFeature* record = recordOf(part);
    ASSERT_NE(record, nullptr);
    cx4::CorvexSurface& surface = *record->FirstSurface();
    ASSERT_GT(record->mKeptSheets.prints.size(), 1u);
    cxModeler& modeler = *cxModeler::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<IHostBody*> before;
        for (const auto& sheet : record->mKeptSheets.sheets)
            if (sheet)
                before.insert(sheet.get());
        c.edit(surface);
        cx4::FnBFun(&surface).update();
        ASSERT_EQ(host->rebuild(*part), S_OK);
        const cxModeler::BuildOutcome outcome = modeler.mLastBuild;
        const std::size_t regions = outcome.regions;
        ASSERT_EQ(record->mKeptSheets.prints.size(), regions);
        ASSERT_EQ(record->mKeptSheets.sheets.size(), regions);
        EXPECT_EQ(outcome.sheetsMade, outcome.regionsBuilt);
        EXPECT_EQ(outcome.regionsBuilt > 0, c.reach != Reach::None);
        if (c.reach == Reach::Some)
            EXPECT_LT(outcome.regionsBuilt, regions);
        // Every region gets its sheet; the ones not built are those taken over.
        EXPECT_EQ(outcome.sheets, regions);
        std::size_t taken = 0;
        for (const auto& sheet : record->mKeptSheets.sheets)
            taken += before.count(sheet.get());
        EXPECT_EQ(taken, regions - outcome.sheetsMade);

        cxModeler::BodyList fresh;
        modeler.BuildBodiesSafe(&surface, part, fresh);
        EXPECT_EQ(modeler.mLastBuild.regionsBuilt, regions);
        expectSameBodies(part->features()[0]->bodies(), fresh);
    }
    // Nothing to build: the feature keeps nothing, so no sheet of before comes back.
    const std::size_t regions = record->mKeptSheets.sheets.size();
    cx4::CorvexSurface empty;
    cxModeler::BodyList none;
    modeler.BuildBodiesSafe(&empty, part, none, &record->mKeptSheets);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(record->mKeptSheets.empty() && record->mKeptSheets.sheets.empty());
    ASSERT_EQ(host->rebuild(*part), S_OK);
    EXPECT_EQ(modeler.mLastBuild.sheetsMade, regions);
    EXPECT_EQ(record->mKeptSheets.sheets.size(), regions);

    // Closing the part drops what its feature kept: this test's reference is the last one.
    const cxplat::ComPtr<IHostBody> held = record->mKeptSheets.sheets.front();
    ASSERT_TRUE(held);
    const auto references = [&held] {
        held->AddRef();
        return held->Release();
    };
    EXPECT_EQ(references(), 2u);
    host->closeDocument(*part);
    EXPECT_EQ(references(), 1u);
}

} // namespace
} // namespace addintest
