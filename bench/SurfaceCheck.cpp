// The validity check on a 500 x 500 grid with grips, the gate of every model read. Beside it,
// its peer: one bare pass over the link records that reads what the link pass of the check
// must read at least (Next, Prev and Opp of every link and their liveness). The check runs
// several such passes and a ring walk per vertex; it should stay within a small factor of it.
// Then hostile input: a 4 x 4 grid's text with 80,000 links that lead into a ring they are not
// on, and with 80,000 grips no vertex uses; a 100 x 100 grid with 20,000 symmetries. Each
// fault is a sentence; the check must stay linear (well within 0.5 s), beside its peer,
// reading the same text.
#include "fixtures/EndConditions.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Logging.h"
#include "grips/ExGrip.h"
#include "repair/SurfaceCheck.h"
#include "repair/ModelTextCheck.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace {

struct Grid {
    cx4::CorvexSurface surface;

    Grid()
    {
        cx4::TopologyManip manip(surface);
        cxtest::buildRegularGrid(manip, 500, 500);
        cxtest::addBoundaryEndConditions(manip);
        auto* grips = static_cast<cx4::ExGrip*>(surface.setExtension(std::make_unique<cx4::ExGrip>(&surface)));
        for (uint32_t v = 0; v < surface.verts().size(); ++v)
            grips->grips().createAt(v, {static_cast<double>(v % 501), static_cast<double>(v / 501), 0.0, 1.0});
    }
};

Grid& grid()
{
    static Grid g;
    return g;
}

void BM_CheckSurface(benchmark::State& state)
{
    const cx4::CorvexSurface& surface = grid().surface;
    if (!cx4::checkSurface(surface, cx4::noneStream))
        state.SkipWithError("the grid does not pass the check");
    for (auto _ : state)
        benchmark::DoNotOptimize(cx4::checkSurface(surface, cx4::noneStream));
    state.counters["links"] = static_cast<double>(surface.links().size());
}
BENCHMARK(BM_CheckSurface)->Unit(benchmark::kMillisecond);

void BM_PeerBareLinkPass(benchmark::State& state)
{
    const auto& links = grid().surface.links();
    for (auto _ : state) {
        int64_t live = 0;
        for (uint32_t i = 0; i < links.size(); ++i) {
            if (!links.isLive(i))
                continue;
            const auto& l = links[i];
            live += links.isLive(static_cast<uint32_t>(l.Next)) + links.isLive(static_cast<uint32_t>(l.Prev)) +
                    links.isLive(static_cast<uint32_t>(l.Opp));
        }
        benchmark::DoNotOptimize(live);
    }
}
BENCHMARK(BM_PeerBareLinkPass)->Unit(benchmark::kMillisecond);

// The text of an n x n grid with grips and end conditions, with count copies of line put
// after its last line of the keyword's kind.
std::string gridTextWith(int32_t n, const std::string& keyword, const std::string& line, int count)
{
    cx4::CorvexSurface surface;
    {
        cx4::TopologyManip manip(surface);
        cxtest::buildRegularGrid(manip, n, n);
        cxtest::addBoundaryEndConditions(manip);
        auto* grips = static_cast<cx4::ExGrip*>(surface.setExtension(std::make_unique<cx4::ExGrip>(&surface)));
        const uint32_t row = static_cast<uint32_t>(n + 1);
        for (uint32_t v = 0; v < surface.verts().size(); ++v)
            grips->grips().createAt(v, {static_cast<double>(v % row), static_cast<double>(v / row), 0.0, 1.0});
    }
    std::string text;
    surface.writeToString(text);
    const std::size_t last = text.rfind("\n" + keyword + " ");
    const std::size_t after = text.find('\n', last + 1) + 1;
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += line + "\n";
    return text.insert(after, lines);
}

// The case: each link's Opp leads into the ring of link 64, which never comes back.
const std::string& badLinksText()
{
    static const std::string text = gridTextWith(4, "l", "l 3 1 64 0 0 0 0", 80000);
    return text;
}

const std::string& unusedGripsText()
{
    static const std::string text = gridTextWith(4, "0g", "0g 1 2 3 1", 80000);
    return text;
}

// Many symmetries on a larger grid: each is checked against its own lists, not against every
// element of the surface once per symmetry.
const std::string& manySymmetriesText()
{
    static const std::string text = gridTextWith(100, "0g", "105sym 0", 20000);
    return text;
}

void checkText(benchmark::State& state, const std::string& text, bool sound = false)
{
    cx4::CorvexSurface surface;
    surface.readFromString(text);
    std::ostringstream sentences;
    if (cx4::checkSurface(surface, sentences) != sound)
        state.SkipWithError(sound ? "the model fails the check" : "the hostile model passes the check");
    for (auto _ : state) {
        std::ostringstream out;
        benchmark::DoNotOptimize(cx4::checkSurface(surface, out));
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}

void readText(benchmark::State& state, const std::string& text)
{
    cx4::CorvexSurface surface;
    surface.readFromString(text); // warm: the lists have their memory
    for (auto _ : state)
        benchmark::DoNotOptimize(surface.readFromString(text));
    state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_CheckBadLinks(benchmark::State& state) { checkText(state, badLinksText()); }
BENCHMARK(BM_CheckBadLinks)->Unit(benchmark::kMillisecond);

void BM_PeerReadBadLinks(benchmark::State& state) { readText(state, badLinksText()); }
BENCHMARK(BM_PeerReadBadLinks)->Unit(benchmark::kMillisecond);

void BM_CheckUnusedGrips(benchmark::State& state) { checkText(state, unusedGripsText()); }
BENCHMARK(BM_CheckUnusedGrips)->Unit(benchmark::kMillisecond);

void BM_PeerReadUnusedGrips(benchmark::State& state) { readText(state, unusedGripsText()); }
BENCHMARK(BM_PeerReadUnusedGrips)->Unit(benchmark::kMillisecond);

void BM_CheckManySymmetries(benchmark::State& state) { checkText(state, manySymmetriesText(), true); }
BENCHMARK(BM_CheckManySymmetries)->Unit(benchmark::kMillisecond);

void BM_PeerReadManySymmetries(benchmark::State& state) { readText(state, manySymmetriesText()); }
BENCHMARK(BM_PeerReadManySymmetries)->Unit(benchmark::kMillisecond);

// The whole road of cxm and File > Open: read with the lines of the records, check, and tie
// the sentences to their lines.
void BM_ReadAndCheckBadLinksWithLines(benchmark::State& state)
{
    cx4::CorvexSurface surface;
    for (auto _ : state)
        benchmark::DoNotOptimize(cx4::readModelText(surface, badLinksText(), true).problems.size());
}
BENCHMARK(BM_ReadAndCheckBadLinksWithLines)->Unit(benchmark::kMillisecond);

} // namespace
