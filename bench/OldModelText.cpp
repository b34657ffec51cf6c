// Speed of the old model text readers on generated models of 10,000 and 40,000 quads: a torus
// written as "#CX0101" face lists and as "#CX0102" records, and a headerless grid whose
// virtual ring the reader adds. Beside them, in the same run, the floor they are held to:
// reading a "#CX0200" torus of as many faces. The old reads must stay within thirty times
// that read and grow linearly (40,000 faces within five times the 10,000-face time).
#include "fixtures/TestMeshes.h"
#include "legacy/Corvex.h"
#include "legacy/OldTextReport.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

// Quads of a columns x rows torus (closed) or grid (open), corner lists from 0.
struct QuadMesh {
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<uint32_t, 4>> faces;
};

QuadMesh quadMesh(uint32_t columns, uint32_t rows, bool closed)
{
    QuadMesh mesh;
    const uint32_t across = closed ? columns : columns + 1;
    const uint32_t up = closed ? rows : rows + 1;
    for (uint32_t j = 0; j < up; ++j)
        for (uint32_t i = 0; i < across; ++i) {
            const double u = 6.283185307179586 * i / across, v = 6.283185307179586 * j / up;
            mesh.points.push_back(closed ? std::array<double, 3>{(3 + std::cos(v)) * std::cos(u),
                                                                 (3 + std::cos(v)) * std::sin(u), std::sin(v)}
                                         : std::array<double, 3>{double(i), double(j), 0.0});
        }
    const auto at = [&](uint32_t i, uint32_t j) { return (j % up) * across + i % across; };
    for (uint32_t j = 0; j < rows; ++j)
        for (uint32_t i = 0; i < columns; ++i)
            mesh.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    return mesh;
}

std::string faceListText(const QuadMesh& mesh, const char* header)
{
    std::ostringstream os;
    os.precision(17);
    os << header;
    for (const auto& p : mesh.points)
        os << "v " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    for (const auto& f : mesh.faces)
        os << "f " << f[0] + 1 << ' ' << f[1] + 1 << ' ' << f[2] + 1 << ' ' << f[3] + 1 << '\n';
    return os.str();
}

// The records of "#CX0102", edges numbered as the face-list builder numbers them.
std::string recordText(const QuadMesh& mesh)
{
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> edgeOf;
    std::vector<std::array<int64_t, 4>> edges;
    std::vector<int64_t> vertexFace(mesh.points.size(), -1);
    std::vector<uint32_t> valence(mesh.points.size(), 0);
    std::ostringstream faces;
    for (uint32_t f = 0; f < mesh.faces.size(); ++f) {
        faces << "f 0";
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t a = mesh.faces[f][(k + 3) % 4], b = mesh.faces[f][k];
            const auto [it, fresh] = edgeOf.try_emplace({std::min(a, b), std::max(a, b)}, uint32_t(edges.size()));
            if (fresh) {
                edges.push_back({a, b, f, -1});
                for (const uint32_t v : {a, b})
                    ++valence[v], vertexFace[v] = f;
            } else {
                edges[it->second][3] = f;
            }
            faces << ' ' << it->second << ",0";
        }
        faces << '\n';
    }
    std::ostringstream os;
    os.precision(17);
    os << "#CX0102\nkl 1\n";
    for (size_t v = 0; v < mesh.points.size(); ++v)
        os << "v " << mesh.points[v][0] << ' ' << mesh.points[v][1] << ' ' << mesh.points[v][2] << " 1 "
           << vertexFace[v] << ' ' << valence[v] << '\n';
    for (const auto& e : edges)
        os << "e " << e[0] << ' ' << e[1] << ' ' << e[2] << ' ' << e[3] << " 0\n";
    return os.str() + faces.str();
}

void readOld(benchmark::State& state, const std::string& text)
{
    NullBuffer null;
    std::streambuf* const warnings = std::cout.rdbuf(&null);
    for (auto _ : state) {
        cx::Corvex mesh;
        cx::OldTextReport report;
        std::istringstream is(text);
        if (!mesh.readText(is, report))
            state.SkipWithError("the generated model was refused");
        benchmark::DoNotOptimize(mesh.edgeCount());
    }
    std::cout.rdbuf(warnings);
    state.counters["faces"] = double(state.range(0) * state.range(0));
}

uint32_t side(const benchmark::State& state) { return uint32_t(state.range(0)); }

void BM_OldRead11(benchmark::State& state)
{
    readOld(state, faceListText(quadMesh(side(state), side(state), true), "#CX0101\n"));
}

void BM_OldRead12(benchmark::State& state) { readOld(state, recordText(quadMesh(side(state), side(state), true))); }

void BM_OldReadHeaderless(benchmark::State& state)
{
    readOld(state, faceListText(quadMesh(side(state), side(state), false), ""));
}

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
    for (auto _ : state) {
        cx4::CorvexSurface surface;
        surface.readFromString(text);
        benchmark::DoNotOptimize(surface.isEmpty());
    }
}

BENCHMARK(BM_Read0200Floor)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldRead11)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldRead12)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldReadHeaderless)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
