// The OBJ reader on a generated mesh of a million quads with texture coordinates and normals
// (about 170 MB, written into the temporary folder at start and removed at the end), beside
// its floor, a plain fread of the same file, and its peer, tinyobjloader's LoadObj (when the
// build found it). The goal: 200 MB/s or more and twice the peer. Also a generated 1 GB text,
// streamed without a file, refused at the reader's face limit with its peak memory.
#include "meshbuild/SimpleMesh.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#ifdef CX_BENCH_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 1000; // kSide x kSide quads

void appendNumber(std::string& out, double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

void appendInt(std::string& out, long value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// A wavy sheet: point, texture coordinate and normal per grid point, a quad per cell.
class GeneratedMesh {
public:
    GeneratedMesh()
    {
        mPath = fs::temp_directory_path() / ("cx_bench_obj_" + std::to_string(::getpid()) + ".obj");
        std::ofstream out(mPath, std::ios::binary);
        std::string chunk;
        const auto flush = [&] {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        };
        const int n = kSide + 1;
        for (int pass = 0; pass < 3; ++pass) {
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    const double u = i / double(kSide);
                    const double v = j / double(kSide);
                    if (pass == 0) {
                        chunk += "v ";
                        appendNumber(chunk, 100.0 * u);
                        chunk += ' ';
                        appendNumber(chunk, 100.0 * v);
                        chunk += ' ';
                        appendNumber(chunk, 0.5 * u * v - 0.25);
                    } else if (pass == 1) {
                        chunk += "vt ";
                        appendNumber(chunk, u);
                        chunk += ' ';
                        appendNumber(chunk, v);
                    } else {
                        chunk += "vn ";
                        appendNumber(chunk, -0.5 * v);
                        chunk += ' ';
                        appendNumber(chunk, -0.5 * u);
                        chunk += " 1.000000";
                    }
                    chunk += '\n';
                }
                flush();
            }
        }
        for (int j = 0; j < kSide; ++j) {
            for (int i = 0; i < kSide; ++i) {
                const long a = long(j) * n + i + 1;
                const long corners[4] = {a, a + 1, a + n + 1, a + n};
                chunk += 'f';
                for (const long c : corners) {
                    chunk += ' ';
                    appendInt(chunk, c);
                    chunk += '/';
                    appendInt(chunk, c);
                    chunk += '/';
                    appendInt(chunk, c);
                }
                chunk += '\n';
            }
            flush();
        }
        mBytes = static_cast<double>(fs::file_size(mPath));
    }
    ~GeneratedMesh()
    {
        std::error_code error;
        fs::remove(mPath, error);
    }
    const fs::path& path() const { return mPath; }
    double bytes() const { return mBytes; }

private:
    fs::path mPath;
    double mBytes = 0;
};

const GeneratedMesh& mesh()
{
    static const GeneratedMesh generated;
    return generated;
}

void setRate(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mesh().bytes()));
    state.counters["MB"] = mesh().bytes() / 1e6;
}

// Three points, then one triangle a line: 1 GB of it, never written out. First of the
// benchmarks, so that the peak memory is its own.
class EndlessObj : public std::streambuf {
public:
    explicit EndlessObj(std::size_t bytes) : mLeft(bytes)
    {
        for (int i = 0; i < 3; ++i)
            mHead += "v " + std::to_string(i) + " " + std::to_string(i * i) + " 0\n";
        while (mBlock.size() < (1u << 16))
            mBlock += "f 1/1/1 2/2/2 3/3/3\n";
    }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (mLeft == 0)
            return traits_type::eof();
        std::string& next = mHeadDone ? mBlock : mHead;
        mHeadDone = true;
        const std::size_t size = std::min(next.size(), mLeft);
        mLeft -= size;
        setg(next.data(), next.data(), next.data() + size);
        return traits_type::to_int_type(*gptr());
    }

private:
    std::size_t mLeft;
    std::string mHead;
    std::string mBlock;
    bool mHeadDone = false;
};

void BM_RefuseGigabyteAtTheFaceLimit(benchmark::State& state)
{
    cx4::ObjReadReport report;
    for (auto _ : state) {
        EndlessObj text(std::size_t{1} << 30);
        std::istream in(&text);
        cx4::SimpleMesh read;
        read.readObj(in, cx4::ObjReadLimits{}, report);
        if (report.error.find("faces, the reader's limit") == std::string::npos)
            state.SkipWithError("the gigabyte was not refused at the face limit");
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["refusedAtLine"] = static_cast<double>(report.errorLine);
    state.counters["peakRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.SetLabel(report.error);
}
BENCHMARK(BM_RefuseGigabyteAtTheFaceLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Fread(benchmark::State& state)
{
    std::vector<char> buffer(std::size_t{1} << 20);
    for (auto _ : state) {
        std::FILE* file = std::fopen(mesh().path().c_str(), "rb");
        std::size_t total = 0;
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
            total += got;
        std::fclose(file);
        benchmark::DoNotOptimize(total);
    }
    setRate(state);
}
BENCHMARK(BM_Fread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mesh is kept from one read to the next, as buffers are in every benchmark here: a first
// touch of fresh memory costs about 10 us a page on these machines, a third of a cold read.
void BM_SimpleMeshReadObj(benchmark::State& state)
{
    cx4::ObjReadReport report;
    cx4::SimpleMesh read;
    for (auto _ : state) {
        std::ifstream file(mesh().path(), std::ios::binary);
        read.readObj(file, cx4::ObjReadLimits{}, report);
        if (report.refused())
            state.SkipWithError(report.error.c_str());
    }
    state.counters["faces"] = static_cast<double>(read.mFaces.size());
    setRate(state);
}
BENCHMARK(BM_SimpleMeshReadObj)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same into a fresh mesh each time, as File > Open reads: the fresh pages included.
void BM_SimpleMeshReadObjCold(benchmark::State& state)
{
    cx4::ObjReadReport report;
    for (auto _ : state) {
        std::ifstream file(mesh().path(), std::ios::binary);
        cx4::SimpleMesh read;
        read.readObj(file, cx4::ObjReadLimits{}, report);
        if (report.refused())
            state.SkipWithError(report.error.c_str());
    }
    setRate(state);
}
BENCHMARK(BM_SimpleMeshReadObjCold)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef CX_BENCH_TINYOBJLOADER
// Its lists are kept from one load to the next too (LoadObj clears them, keeping their room).
void BM_TinyObjLoaderLoadObj(benchmark::State& state)
{
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    for (auto _ : state) {
        std::string warn, err;
        // Polygons as they are, as our reader keeps them.
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, mesh().path().c_str(), nullptr, false))
            state.SkipWithError(err.c_str());
    }
    state.counters["faces"] = static_cast<double>(shapes.empty() ? 0 : shapes[0].mesh.num_face_vertices.size());
    setRate(state);
}
BENCHMARK(BM_TinyObjLoaderLoadObj)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
