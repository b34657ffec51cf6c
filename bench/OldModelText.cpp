// Speed of the old model text readers on generated models of 10,000 and 40,000 quads: a torus
// written as "#CX0101" face lists and as "#CX0102" records, and a headerless grid whose
// virtual ring the reader adds; each read alone into the older mesh (OldRead) and read and
// converted into a surface as File > Open does (OldConvert). Beside them, in the same run,
// the floor they are held to: reading a "#CX0200" torus of as many faces. The conversions
// must stay within thirty times that read and grow linearly (40,000 faces within five times
// the 10,000-face time). Each case runs once untimed before it is timed: the 40,000-face cases
// run a single timed pass, and a first pass in a process pays the page faults and heap growth
// of its memory (several times the work in a VM) that every later pass finds ready, so a cold
// 40,000 held to a warm 10,000 looked like a quadratic step where there is none. The
// conversions run two seconds a size so the 40,000-face mean rests on several passes, and the
// heap keeps what a pass frees: otherwise glibc hands the big blocks back to the system after
// some passes and the next pass faults them in again, which swings a 40,000-face pass between
// one and three times its work at random.
#include "fixtures/OldModelTexts.h"
#include "fixtures/TestMeshes.h"
#include "legacy/Corvex.h"
#include "legacy/OldTextReport.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdint>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

#ifdef __GLIBC__
// Fixed thresholds also stop glibc from raising them as it goes: see the head comment.
const bool kHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return true;
}();
#endif

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

void readOld(benchmark::State& state, const std::string& text)
{
    NullBuffer null;
    std::streambuf* const warnings = std::cout.rdbuf(&null);
    const auto readOnce = [&] {
        cx::Corvex mesh;
        cx::OldTextReport report;
        std::istringstream is(text);
        if (!mesh.readText(is, report))
            state.SkipWithError("the generated model was refused");
        benchmark::DoNotOptimize(mesh.edgeCount());
    };
    readOnce(); // untimed warm-up, see above
    for (auto _ : state)
        readOnce();
    std::cout.rdbuf(warnings);
    state.counters["faces"] = double(state.range(0) * state.range(0));
}

// The whole road of an old file: read, converted, every extension's after-read step.
void convertOld(benchmark::State& state, const std::string& text)
{
    NullBuffer null;
    std::streambuf* const warnings = std::cout.rdbuf(&null);
    const auto convertOnce = [&] {
        cx4::CorvexSurface surface;
        if (!surface.readFromString(text))
            state.SkipWithError("the generated model was refused");
        benchmark::DoNotOptimize(surface.faces().size());
    };
    convertOnce(); // untimed warm-up, see above
    for (auto _ : state)
        convertOnce();
    std::cout.rdbuf(warnings);
    state.counters["faces"] = double(state.range(0) * state.range(0));
}

uint32_t side(const benchmark::State& state) { return uint32_t(state.range(0)); }

enum class OldFormat { faceLists, records, headerless };

// The generated model's old text: a torus as "#CX0101" face lists or "#CX0102" records, or a
// headerless grid.
std::string oldText(const benchmark::State& state, OldFormat format)
{
    const bool torus = format != OldFormat::headerless;
    const auto mesh = cxtest::oldQuadMesh(side(state), side(state), torus);
    if (format == OldFormat::records)
        return cxtest::oldRecordText(mesh);
    return cxtest::oldFaceListText(mesh, torus ? "#CX0101\n" : "");
}

void BM_OldRead11(benchmark::State& state) { readOld(state, oldText(state, OldFormat::faceLists)); }
void BM_OldRead12(benchmark::State& state) { readOld(state, oldText(state, OldFormat::records)); }
void BM_OldReadHeaderless(benchmark::State& state) { readOld(state, oldText(state, OldFormat::headerless)); }
void BM_OldConvert11(benchmark::State& state) { convertOld(state, oldText(state, OldFormat::faceLists)); }
void BM_OldConvert12(benchmark::State& state) { convertOld(state, oldText(state, OldFormat::records)); }
void BM_OldConvertHeaderless(benchmark::State& state) { convertOld(state, oldText(state, OldFormat::headerless)); }

// The floor: the model's own text of a torus with as many faces, read into a surface.
void BM_Read0200Floor(benchmark::State& state)
{
    cx4::CorvexSurface source;
    {
        cx4::TopologyManip manip(source);
        cxtest::buildTorus(manip, int32_t(side(state)), int32_t(side(state)));
        manip.commitStep();
    }
    std::string text;
    source.writeToString(text);
    const auto readOnce = [&] {
        cx4::CorvexSurface surface;
        surface.readFromString(text);
        benchmark::DoNotOptimize(surface.isEmpty());
    };
    readOnce(); // untimed warm-up, see above
    for (auto _ : state)
        readOnce();
}

BENCHMARK(BM_Read0200Floor)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldRead11)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldRead12)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldReadHeaderless)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldConvert11)->Arg(100)->Arg(200)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldConvert12)->Arg(100)->Arg(200)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldConvertHeaderless)->Arg(100)->Arg(200)->MinTime(2.0)->Unit(benchmark::kMillisecond);

} // namespace
