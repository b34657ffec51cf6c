// File > Open of a model of 100 x 100 faces into an imported-surface feature, end to end in
// the simulated host (read, check, scale, new part, feature insertion and its first rebuild:
// NURBS conversion, sheets and sewing), beside its floor: reading and checking the same text
// alone. The same for one face with thousands of links (T-junctions all along two sides),
// whose import must cost in proportion to its links. The blending-function update is the tests' stand-in (fixtures/ElemRefresh), which
// lays Elems grip by grip and dominates the time at this size; once the kernel's own update
// is installed the stand-in goes from here.
// Last, a feature's rebuild after one grip of the 100 x 100 grid with stars moved: with the
// sheets of the regions the move left alone kept from the rebuild before, beside the same
// rebuild with nothing kept and beside the sewing of the kept sheets alone.
#include "addin/AddinModule.h"
#include "addin/AddinOptions.h"
#include "addin/Feature.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "appl/Modeler.h"
#include "bfun/FnBFun.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/SaddleGrid.h"
#include "fixtures/SingleFace.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "refine/InsertedPieceMemo.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "platform/HostDocument.h"
#include "platform/HostFeatures.h"
#include "platform/HostHarness.h"
#include "platform/WinShimsDialogs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include <malloc.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 100;

struct ImportSetup {
    fs::path folder;
    fs::path model;
    std::string text;

    ImportSetup()
    {
        folder = fs::temp_directory_path() / ("cx_bench_import_" + std::to_string(::getpid()));
        fs::create_directories(folder / "lang" / "English");
        fs::create_directories(folder / "data" / "icons");
        fs::copy_file(fs::path(CX_SOURCE_DIR) / "addin/resources/English.strings",
                      folder / "lang/English/cxSwAddinResU.dll", fs::copy_options::overwrite_existing);
        std::ofstream(folder / "cxSwAddinU.dll") << "module";
        const cxtest::SaddleGrid grid(kSide, kSide, true);
        grid.surface.writeToString(text);
        model = folder / "grid100.cxm";
        std::ofstream(model, std::ios::binary) << text;
        cxplat::setDialogEcho(false);
        LoadAddinModule((folder / "cxSwAddinU.dll").wstring());
    }
    ~ImportSetup()
    {
        UnloadAddinModule();
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

ImportSetup& setup()
{
    static ImportSetup instance;
    return instance;
}

// Times File > Open of the model, closing the part between opens.
void timeFileOpens(benchmark::State& state, cxplat::HostHarness& host, const fs::path& model)
{
    for (auto _ : state) {
        const HRESULT hr = host.openFile(model);
        if (hr != S_OK || !host.activeDocument() || host.activeDocument()->features().empty()
            || host.activeDocument()->features()[0]->bodies().empty()) {
            state.SkipWithError("the import gave no bodies");
            break;
        }
        state.PauseTiming();
        host.closeDocument(*host.activeDocument());
        cxplat::resetDialogs();
        state.ResumeTiming();
    }
}

void BM_FileOpenEndToEnd(benchmark::State& state)
{
    ImportSetup& s = setup();
    cxtest::ElemRefresh refresh;
    cxplat::HostHarness host;
    host.loadAddin(L"cxSwAddin.cxSwAddin");
    // The saddle rises to 1000 file units: in centimetres it stays within the visible size.
    cxAddinOptions::GetInstance()->Units = 1;
    timeFileOpens(state, host, s.model);
    state.counters["faces"] = kSide * kSide;
}
BENCHMARK(BM_FileOpenEndToEnd)->Unit(benchmark::kMillisecond);

// The floor: the same text read and checked, without the host.
void BM_ReadAndCheckOnly(benchmark::State& state)
{
    ImportSetup& s = setup();
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        const bool read = surface.readFromString(s.text);
        std::ostringstream ignored;
        benchmark::DoNotOptimize(read && cx4::checkSurface(surface, ignored));
    }
    state.counters["faces"] = kSide * kSide;
}
BENCHMARK(BM_ReadAndCheckOnly)->Unit(benchmark::kMillisecond);

// One face of 2 x length + 2 links, its model text written once per length.
struct StripModel {
    fs::path model;
    std::string text;
};

const StripModel& stripModel(int32_t length)
{
    static std::map<int32_t, StripModel> models;
    StripModel& m = models[length];
    if (m.text.empty()) {
        const cxtest::LoneFace strip = cxtest::tJunctionStrip(length);
        strip.surface.writeToString(m.text);
        m.model = setup().folder / ("strip" + std::to_string(length) + ".cxm");
        std::ofstream(m.model, std::ios::binary) << m.text;
    }
    return m;
}

void BM_TJunctionFaceEndToEnd(benchmark::State& state)
{
    setup();
    const StripModel& m = stripModel(static_cast<int32_t>(state.range(0)));
    cxplat::HostHarness host;
    host.loadAddin(L"cxSwAddin.cxSwAddin");
    cxAddinOptions::GetInstance()->Units = 1;
    timeFileOpens(state, host, m.model);
    state.counters["links"] = static_cast<double>(2 * state.range(0) + 2);
}
// 1,000 to 40,000 links; the goal is 20,000 (Arg 9999) within 10 s and 500 MB, in proportion to
// the links: per grip or per edit nothing walks the whole face (its link index, the face facts
// kept per state of the mesh, knot lines found by bisection).
BENCHMARK(BM_TJunctionFaceEndToEnd)->Arg(499)->Arg(999)->Arg(1999)->Arg(4999)->Arg(9999)->Arg(19999)->Unit(benchmark::kMillisecond)->Iterations(1);

// Its floors: the same text read and checked, without the host; and read with every grip's
// functions laid (the blending-function update), without the conversion and the host.
void BM_TJunctionFaceReadAndCheckOnly(benchmark::State& state)
{
    setup();
    const StripModel& m = stripModel(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        const bool read = surface.readFromString(m.text);
        std::ostringstream ignored;
        benchmark::DoNotOptimize(read && cx4::checkSurface(surface, ignored));
    }
    state.counters["links"] = static_cast<double>(2 * state.range(0) + 2);
}
BENCHMARK(BM_TJunctionFaceReadAndCheckOnly)->Arg(499)->Arg(999)->Arg(1999)->Arg(4999)->Arg(9999)->Arg(19999)->Unit(benchmark::kMillisecond);

void BM_TJunctionFaceFunctionsOnly(benchmark::State& state)
{
    setup();
    const StripModel& m = stripModel(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        if (!surface.readFromString(m.text) || cx4::FnBFun(&surface).update() != 0) {
            state.SkipWithError("the functions were not laid");
            break;
        }
    }
    state.counters["links"] = static_cast<double>(2 * state.range(0) + 2);
}
BENCHMARK(BM_TJunctionFaceFunctionsOnly)->Arg(999)->Arg(4999)->Arg(9999)->Arg(19999)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peak resident memory of the process, in MB.
double peakResidentMB()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// The heap in use, in MB (freed memory stays resident, so the resident size would not tell).
double heapInUseMB()
{
    return static_cast<double>(::mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// The grid with stars (side CX_BENCH_STAR_SIDE, a multiple of 10 from 20, 100 unless set) in a feature of a new part, its
// grips at their grid places with weight 1, inserted by the add-in (its first rebuild).
struct StarFeature {
    cxplat::HostHarness host;
    cxplat::HostModelDoc* part = nullptr;
    cxFeature* record = nullptr;
    int32_t grip = -1;
    // The peak after the insertion; the heap after it, with and without the kept sheets.
    double peakAfter = 0, heapKept = 0, heapDropped = 0;

    StarFeature()
    {
        setup();
        const char* given = std::getenv("CX_BENCH_STAR_SIDE");
        const int32_t side = given ? std::max(20, std::atoi(given) / 10 * 10) : 100;
        host.loadAddin(L"cxSwAddin.cxSwAddin");
        // The import as cx_import runs it, which keeps nothing for edits: its peak is the figure
        // held against the import's memory bound.
        cx4::InsertedPieceMemo::setKeepAfterRead(false);
        auto surface = std::make_unique<cx4::CorvexSurface>();
        const cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(*surface, [side](cx4::TopologyManip& manip) {
            return cxtest::buildGridWithStars(manip, side);
        });
        auto& grips = static_cast<cx4::ExGrip*>(surface->findExtension(0))->grips();
        for (int32_t j = 0; j <= side; ++j)
            for (int32_t i = 0; i <= side; ++i)
                grips[static_cast<uint32_t>(mesh.gridVert(i, j))] = {static_cast<double>(i), static_cast<double>(j),
                                                                          0.0, 1.0};
        cx4::FnBFun(surface.get()).update();
        // Beside the star of block (1, 1).
        grip = mesh.gridVert(19, 13);
        part = host.newPart();
        if (cxModeler::GetInstance()->InsertFeature(std::move(surface)) != 0)
            return;
        peakAfter = peakResidentMB();
        cxSwPartDoc* partDoc = cxSwAddin::Instance()->FindPartDoc(part);
        record = partDoc ? partDoc->mStore.FindFeature(1) : nullptr;
        if (!record)
            return;
        heapKept = heapInUseMB();
        record->mKeptSheets = {};
        heapDropped = heapInUseMB();
        // Kept again by a rebuild of every region.
        cxModeler::BodyList bodies;
        cxModeler::GetInstance()->BuildBodiesSafe(record->FirstSurface(), part, bodies, &record->mKeptSheets);
    }

    // The grip lifted (forth) or lowered back, and its update.
    void moveGrip(bool forth)
    {
        cx4::CorvexSurface& surface = *record->FirstSurface();
        cx4::TopologyManip manip(surface);
        cx4::FnGrip grips(surface);
        cx4::FnGrip::GripPoint p = grips.getGripPoint(grip);
        p.z += forth ? 0.25 : -0.25;
        grips.moveGripLogged(manip, grip, p);
        manip.commitStep();
        cx4::FnBFun(&surface).update();
    }
};

StarFeature& starFeature()
{
    static StarFeature feature;
    return feature;
}

// The move and its update are not timed; the add-in's share of the feature's rebuild is, as the
// feature calls it (conversion of the regions built, their sheets, the sewing of every sheet);
// the host's drawing of the new bodies is not.
void rebuildAfterGripMove(benchmark::State& state, bool keep)
{
    StarFeature& f = starFeature();
    if (!f.record || f.record->mKeptSheets.empty()) {
        state.SkipWithError("the feature gave no bodies");
        return;
    }
    cxModeler& modeler = *cxModeler::GetInstance();
    bool forth = true;
    double built = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        f.moveGrip(forth);
        forth = !forth;
        if (!keep)
            f.record->mKeptSheets = {};
        state.ResumeTiming();
        cxModeler::BodyList bodies;
        modeler.BuildBodiesSafe(f.record->FirstSurface(), f.part, bodies, &f.record->mKeptSheets);
        if (bodies.empty()) {
            state.SkipWithError("the rebuild gave no bodies");
            break;
        }
        built += static_cast<double>(modeler.mLastBuild.regionsBuilt);
    }
    if (!forth)
        f.moveGrip(false);
    state.counters["faces"] = static_cast<double>(f.record->FirstSurface()->faces().size());
    state.counters["regions"] = static_cast<double>(modeler.mLastBuild.regions);
    state.counters["built"] = benchmark::Counter(built, benchmark::Counter::kAvgIterations);
    state.counters["insertPeakMB"] = f.peakAfter;
    state.counters["keptSheetsMB"] = f.heapKept - f.heapDropped;
}

void BM_FeatureRebuildAfterGripMoveKept(benchmark::State& state) { rebuildAfterGripMove(state, true); }
BENCHMARK(BM_FeatureRebuildAfterGripMoveKept)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_FeatureRebuildAfterGripMoveFresh(benchmark::State& state) { rebuildAfterGripMove(state, false); }
BENCHMARK(BM_FeatureRebuildAfterGripMoveFresh)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3)->ReportAggregatesOnly(true);

// The floor of the kept rebuild: sewing the kept sheets alone, as that rebuild does last.
void BM_FeatureSewKeptSheetsOnly(benchmark::State& state)
{
    StarFeature& f = starFeature();
    if (!f.record || f.record->mKeptSheets.empty()) {
        state.SkipWithError("the feature keeps no sheets");
        return;
    }
    cxSwAddin* addin = cxSwAddin::Instance();
    const auto application = cxplat::ComPtr<ISldWorks>::adopt(addin->GetSldWorks());
    cxplat::ComPtr<IModeler> modeler;
    application->GetModeler(modeler.put());
    for (auto _ : state) {
        cxModeler::BodyList bodies;
        cxModeler::GetInstance()->SewSheets(f.record->mKeptSheets.sheets, modeler.get(), bodies);
        benchmark::DoNotOptimize(bodies.data());
    }
    state.counters["sheets"] = static_cast<double>(f.record->mKeptSheets.sheets.size());
}
BENCHMARK(BM_FeatureSewKeptSheetsOnly)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
