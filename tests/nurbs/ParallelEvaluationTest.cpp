// Layouts, display samples and NURBS surfaces made on the parallel pool are bit for bit those of
// one thread: on the examples (stars, T-junctions, a closed torus), on a random T-junction grid,
// and on a grid large enough that one region's patches are shared out among the threads.
#include "bfun/FnBFun.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/RandomTJunctionGrid.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/ThreadCount.h"
#include "fixtures/VertexGrips.h"
#include "foundation/ParallelFor.h"
#include "grips/ExGrip.h"
#include "navigation/MeshAccess.h"
#include "nurbs/FaceTessellation.h"
#include "nurbs/FnNurbs.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace cx4;

namespace {

using cxtest::ThreadCount;

// Compares object bytes, not values: 0.0 and -0.0 differ, while two NaNs with the same bit pattern
// match, which the NaN marks written by layouts() depend on. T must be trivially copyable and free
// of padding, since padding bytes would be compared too.
template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    // The sizes are compared first because memcmp reads a.size() elements from both; the empty
    // test keeps it from getting the null pointer that data() may return for an empty vector.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Each case builds its surface afresh for each thread count, so that nothing one run cached
// serves the other.
struct Case {
    std::string name;
    // Called once per thread count, so it must build the same surface on each call; otherwise a
    // difference in the input would look like one in the evaluation.
    std::function<void(CorvexSurface&)> build;
};

// Fills a caller's surface and returns void because ASSERT_FALSE can only be used in a function
// returning void.
void fromExample(CorvexSurface& surface, const char* name)
{
    const std::string text = cxtest::exampleText(name);
    ASSERT_FALSE(text.empty()) << name;
    surface.readFromString(text);
}

// 20 x 20 quads (400 patches in one region) over a curved sheet.
void curvedGrid(CorvexSurface& surface)
{
    const cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(
        surface, [](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 20, 20); });
    // The cast is unchecked: extension 0 must be the grips that buildWithVertexGrips has just
    // added.
    auto& grips = static_cast<ExGrip*>(surface.findExtension(0))->grips();
    // Both bounds are inclusive, as 20 quads a side have 21 vertices. The height mixes i * j and i
    // * i: at i = 10, j = 20 it is 4 - 1 = 3. All weights are 1.
    for (int32_t j = 0; j <= 20; ++j)
        for (int32_t i = 0; i <= 20; ++i)
            grips[static_cast<uint32_t>(mesh.gridVert(i, j))] = {1.0 * i, 1.0 * j, 0.02 * i * j - 0.01 * i * i, 1.0};
}

std::vector<Case> cases()
{
    return {{"stars3and5", [](CorvexSurface& s) { fromExample(s, "stars3and5.cxm"); }},
            {"tjunctions", [](CorvexSurface& s) { fromExample(s, "tjunctions.cxm"); }},
            {"torus8x4", [](CorvexSurface& s) { fromExample(s, "torus8x4.cxm"); }},
            {"random T-junction grid", [](CorvexSurface& s) { cxtest::buildRandomTJunctionGrid(s, 7); }},
            {"curved 20 x 20 grid", curvedGrid}};
}

// stars3and5 with every third Elem grid's first bicubic patch raised to 5 x 5 (the same
// function): a layout reading one raises its own patches, and is summed alone.
void starsWithRaisedElemPatches(CorvexSurface& surface)
{
    fromExample(surface, "stars3and5.cxm");
    ASSERT_EQ(FnBFun(&surface).update(), 0);
    FnPatch fn(&surface);
    const ExPatch& patches = *fn.get();
    int32_t raised = 0;
    // The count of grids is read again on each pass, as patches are changed inside the loop.
    for (int32_t g = 0, seen = 0; g < static_cast<int32_t>(patches.grids().size()); ++g) {
        // The order of the tests matters: seen++ runs only for a live grid that is not a face's,
        // so the grids numbered 0, 3, 6 and so on among those are taken, whatever lies between
        // them.
        if (!patches.isGridLive(g) || patches.isFaceGrid(g) || seen++ % 3 != 0)
            continue;
        for (PatchGridIterator it(&surface, g); !it.atEnd(); ++it)
            if (it.patch().valueCount() == 1 && it.patch().getOrders() == std::pair<int16_t, int16_t>{4, 4}) {
                fn.elevatePatch(it.patch().index(), 5, 5);
                ++raised;
                // Leaving here raises one patch per grid at most and never advances the iterator
                // after its patch was changed.
                break;
            }
    }
    // Without a raised patch this case would merely repeat plain stars3and5.
    ASSERT_GT(raised, 0);
}

// Faces come in ascending index order, so position f means the same face in both runs.
std::vector<int32_t> liveFaces(const CorvexSurface& surface)
{
    std::vector<int32_t> faces;
    for (int32_t f = 0; f < static_cast<int32_t>(surface.faces().size()); ++f)
        if (isLiveFace(surface, f))
            faces.push_back(f);
    return faces;
}

// Every live face's layout: its knots, then its cells' control points (NaN for a cell without
// a patch).
std::vector<std::vector<double>> layouts(CorvexSurface& surface)
{
    std::vector<std::vector<double>> out;
    for (const int32_t f : liveFaces(surface)) {
        std::vector<double>& face = out.emplace_back();
        // The entry is added before this lookup, so a face without a grid keeps an empty one and
        // later faces stay in step; the first test then reports the empty entry.
        const PatchGridHandle grid = FnPatch(&surface).getFaceGrid(f);
        if (grid.index() == -1)
            continue;
        // S and T knots are read as one sequence of S count + T count + 2 values: counts of 2 and
        // 1 give k = 0 to 4, five knots.
        for (int32_t k = 0; k <= grid.getSCount() + grid.getTCount() + 1; ++k)
            face.push_back(grid.knot(k));
        for (int32_t cell = 0; cell < grid.getCellCount(); ++cell) {
            const PatchHandle patch = grid.cellPatch(cell);
            if (patch.index() == -1) {
                // The mark keeps a missing patch visible in the comparison instead of letting the
                // next cell's points close the gap.
                face.push_back(std::nan(""));
                continue;
            }
            for (int32_t q = 0; q < patch.getPointCount(); ++q) {
                // Points are numbered with the first direction fastest: with a first order of 4, q
                // = 6 gives u = 2, v = 1.
                const auto u = static_cast<uint16_t>(q % patch.firstOrder());
                const auto v = static_cast<uint16_t>(q / patch.firstOrder());
                const Point<3, double, 1> p = patch.controlPoint(u, v);
                face.insert(face.end(), {p.x, p.y, p.z, p.w});
            }
        }
    }
    return out;
}

} // namespace

// The layouts' points are summed on the pool too, a face per thread; a layout that raises a
// patch other faces read is summed alone, in face order.
TEST(ParallelEvaluation, DisplaySamplesOnTwoThreadsAreThoseOfOne)
{
    std::vector<Case> all = cases();
    all.push_back({"stars3and5, Elem patches raised", starsWithRaisedElemPatches});
    for (const Case& c : all) {
        std::vector<FaceTessellation> results[2];
        std::vector<std::vector<double>> laid[2];
        for (const int32_t threads : {1, 2}) {
            // Set before the surface is built and held to the end of the loop body, so building,
            // tessellating and reading back all run under this count.
            const ThreadCount count(threads);
            cxtest::ElemRefresh refresh;
            CorvexSurface surface;
            c.build(surface);
            TessSettings settings;
            settings.mSurface = &surface;
            settings.mDensity = 4;
            // Tessellation has to come before layouts(), which only looks up face grids and does
            // not ask for them to be laid.
            tessellateFaces(settings, liveFaces(surface), results[threads - 1]);
            laid[threads - 1] = layouts(surface);
        }
        ASSERT_EQ(laid[0].size(), laid[1].size()) << c.name;
        for (std::size_t f = 0; f < laid[0].size(); ++f) {
            // Two empty layouts would pass the bitwise comparison below, so emptiness is checked
            // apart.
            EXPECT_FALSE(laid[0][f].empty()) << c.name << " live face " << f << " has no layout";
            EXPECT_TRUE(sameBits(laid[0][f], laid[1][f])) << c.name << " live face " << f << ": layouts differ";
        }
        const auto& one = results[0];
        const auto& two = results[1];
        ASSERT_EQ(one.size(), two.size()) << c.name;
        std::size_t points = 0;
        for (std::size_t f = 0; f < one.size(); ++f) {
            ASSERT_EQ(one[f].face, two[f].face);
            // Fatal, because the loop below indexes both patch lists with the same p.
            ASSERT_EQ(one[f].patches.size(), two[f].patches.size()) << c.name << " face " << one[f].face;
            for (std::size_t p = 0; p < one[f].patches.size(); ++p) {
                const PatchTessellation& a = one[f].patches[p];
                const PatchTessellation& b = two[f].patches[p];
                // Sample points, normals and parameters must agree to the last bit, with no
                // tolerance; triangles and quads are compared with their own equality.
                EXPECT_TRUE(sameBits(a.points, b.points) && sameBits(a.normals, b.normals) &&
                            sameBits(a.mesh.mParams, b.mesh.mParams) && a.mesh.mTriangles == b.mesh.mTriangles &&
                            a.mesh.mQuads == b.mesh.mQuads)
                    << c.name << " face " << one[f].face << " patch " << p;
                points += a.points.size();
            }
        }
        EXPECT_GT(points, one.size()) << c.name << ": every face has samples";
    }
}

// Runs the plain cases only, without the raised Elem patches, and compares the surface of each
// region between the two runs.
TEST(ParallelEvaluation, NurbsSurfacesOnTwoThreadsAreThoseOfOne)
{
    for (const Case& c : cases()) {
        std::vector<FnNurbs::Surface3d> results[2];
        for (const int32_t threads : {1, 2}) {
            const ThreadCount count(threads);
            cxtest::ElemRefresh refresh;
            CorvexSurface surface;
            c.build(surface);
            FnNurbs fn(&surface);
            // The update comes first, as its result gives the number of regions that getSurface is
            // then asked for.
            const std::size_t regions = fn.update().size();
            results[threads - 1].resize(regions);
            for (std::size_t r = 0; r < regions; ++r)
                fn.getSurface(static_cast<uint32_t>(r), results[threads - 1][r]);
        }
        ASSERT_EQ(results[0].size(), results[1].size()) << c.name;
        // With no regions the loop below would compare nothing and the test would pass.
        ASSERT_FALSE(results[0].empty()) << c.name;
        for (std::size_t r = 0; r < results[0].size(); ++r) {
            const FnNurbs::Surface3d& a = results[0][r];
            const FnNurbs::Surface3d& b = results[1][r];
            EXPECT_FALSE(a.mControlPoints.empty()) << c.name << " region " << r;
            EXPECT_TRUE(sameBits(a.mKnots[0].mVec, b.mKnots[0].mVec) && sameBits(a.mKnots[1].mVec, b.mKnots[1].mVec))
                << c.name << " region " << r;
            EXPECT_TRUE(sameBits(a.mControlPoints, b.mControlPoints)) << c.name << " region " << r;
        }
    }
}
