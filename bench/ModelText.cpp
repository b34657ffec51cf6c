// Speed of the model text on a large generated model: a torus of 256 x 128 faces with full
// precision grip coordinates (about 10 MB of text), read from a string and written to one.
// Beside them, in the same run, the floor they are measured against: the same bytes copied
// into memory that is already there.
#include "foundation/Enums.h"
#include "grips/ExGrip.h"
#include "surface/CorvexSurface.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>

namespace {

// A closed torus: around x across quads, vertex (i, j) at i + j * around, grip i at vertex i.
// Face f = (i, j) has links 4f .. 4f+3 along its sides east, north, west, south.
void buildTorus(cx4::CorvexSurface& surface, int32_t around, int32_t across)
{
    const auto vert = [&](int32_t i, int32_t j) {
        return ((i + around) % around) + ((j + across) % across) * around;
    };
    const auto face = [&](int32_t i, int32_t j) { return vert(i, j); };
    const auto rowEdge = [&](int32_t i, int32_t j) { return 2 * vert(i, j); };
    const auto columnEdge = [&](int32_t i, int32_t j) { return 2 * vert(i, j) + 1; };

    for (int32_t j = 0; j < across; ++j) {
        for (int32_t i = 0; i < around; ++i) {
            const int32_t f = face(i, j);
            const int32_t first = 4 * f;
            surface.faces().createAt(static_cast<uint32_t>(f), cx4::FaceData{first, 0});
            const int32_t corners[4] = {vert(i, j), vert(i + 1, j), vert(i + 1, j + 1),
                                        vert(i, j + 1)};
            const int32_t edges[4] = {rowEdge(i, j), columnEdge(i + 1, j), rowEdge(i, j + 1),
                                      columnEdge(i, j)};
            const int32_t opposite[4] = {4 * face(i, j - 1) + 2, 4 * face(i + 1, j) + 3,
                                         4 * face(i, j + 1), 4 * face(i - 1, j) + 1};
            for (int32_t k = 0; k < 4; ++k) {
                cx4::LinkData link;
                link.Prev = first + (k + 3) % 4;
                link.Next = first + (k + 1) % 4;
                link.Opp = opposite[k];
                link.Vert = corners[k];
                link.Face = f;
                link.Edge = edges[k];
                surface.links().createAt(static_cast<uint32_t>(first + k), link);
            }
            cx4::EdgeData row;
            row.Link = first;
            row.KnotInterval = 1.0;
            surface.edges().createAt(static_cast<uint32_t>(rowEdge(i, j)), row);
            cx4::EdgeData column;
            column.Link = first + 3;
            column.KnotInterval = 1.0;
            surface.edges().createAt(static_cast<uint32_t>(columnEdge(i, j)), column);
            cx4::VertData v;
            v.OrientLink = first;
            v.OrientDirection = cx4::EAST;
            surface.verts().createAt(static_cast<uint32_t>(vert(i, j)), v);
        }
    }

    surface.addExtension(0);
    cx4::ExGrip& grips = *cx4::findGripExtension(surface);
    for (int32_t j = 0; j < across; ++j) {
        const double v = 2 * std::numbers::pi * j / across;
        for (int32_t i = 0; i < around; ++i) {
            const double u = 2 * std::numbers::pi * i / around;
            const double r = 3.0 + std::cos(v);
            grips.grips().createAt(static_cast<uint32_t>(vert(i, j)),
                                   {r * std::cos(u), r * std::sin(u), std::sin(v), 1.0});
        }
    }
}

const std::string& torusText()
{
    static const std::string text = [] {
        cx4::CorvexSurface surface;
        buildTorus(surface, 256, 128);
        std::string written;
        surface.writeToString(written);
        return written;
    }();
    return text;
}

void setBytes(benchmark::State& state, std::size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// The floor: the text's bytes copied into a buffer that is already there.
void BM_CopyTextBytes(benchmark::State& state)
{
    const std::string& text = torusText();
    std::string copy(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, text.size());
}
BENCHMARK(BM_CopyTextBytes)->Unit(benchmark::kMillisecond);

void BM_ReadModelText(benchmark::State& state)
{
    const std::string& text = torusText();
    cx4::CorvexSurface surface;
    surface.readFromString(text); // warm: the lists have their memory
    for (auto _ : state) {
        if (!surface.readFromString(text))
            state.SkipWithError("the model text was not read");
        benchmark::DoNotOptimize(surface.links().size());
    }
    setBytes(state, text.size());
}
BENCHMARK(BM_ReadModelText)->Unit(benchmark::kMillisecond);

void BM_WriteModelText(benchmark::State& state)
{
    const std::string& text = torusText();
    cx4::CorvexSurface surface;
    surface.readFromString(text);
    std::string written;
    surface.writeToString(written);
    if (written != text)
        state.SkipWithError("the model text does not write back as read");
    for (auto _ : state) {
        surface.writeToString(written);
        benchmark::DoNotOptimize(written.data());
    }
    setBytes(state, text.size());
}
BENCHMARK(BM_WriteModelText)->Unit(benchmark::kMillisecond);

} // namespace
