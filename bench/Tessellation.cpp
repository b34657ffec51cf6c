// Display tessellation speed: points with normals per second over the Bezier patches of a
// 64 x 32 torus's closed uniform bicubic B-spline at density 16, beside the plain bicubic
// B-spline formula (basis values and derivatives, 16-point sums) at the same parameters, and
// the point-by-point patch evaluator beside Open CASCADE's GeomAdaptor_Surface one point at a
// time. Patches and buffers are built once and warmed up.
#include "fixtures/TestMeshes.h"
#include "fixtures/UniformBicubicTorus.h"
#include "fixtures/VertexGrips.h"
#include "grips/ExGrip.h"
#include "nurbs/FacePatchLayout.h"
#include "nurbs/PatchEvaluator.h"
#include "nurbs/PatchTessMesh.h"
#include "nurbs/TessPoints.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <GeomAdaptor_Surface.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using HPoint = cx4::Point<3, double, 1>;
using Affine = cx4::Point<3, double, 0>;

// One set of input for the benchmarks of this file: the torus, the Bezier nets of its patches and
// a single tessellation mesh that serves every patch. The torus is declared first because the
// constructor reads its size and controls to fill the nets.
struct TorusPatches {
    cxtest::UniformBicubicTorus torus{64, 32};
    std::vector<HPoint> nets;
    cx4::TessMeshData mesh;

    TorusPatches()
    {
        nets.resize(static_cast<std::size_t>(torus.columns * torus.rows) * 16);
        // Each net takes 16 consecutive points, and nets follow row by row. With 64 columns, patch
        // (3, 2) is number 2 * 64 + 3 = 131 and starts at point 131 * 16 = 2096. The loops that
        // index nets by p rely on this layout.
        for (int j = 0; j < torus.rows; ++j)
            for (int i = 0; i < torus.columns; ++i)
                torus.bezierPatch(i, j, &nets[static_cast<std::size_t>(j * torus.columns + i) * 16]);
        cx4::TessSettings settings;
        settings.mDensity = 16;
        cx4::buildPatchTessMesh(settings, 0, mesh);
    }
    int patchCount() const { return torus.columns * torus.rows; }
};

const TorusPatches& torusPatches()
{
    // Built at the first call and kept until the program ends. The benchmarks call this before
    // their timed loops, so the set-up is not measured, and they all work on the same nets and
    // parameters.
    static const TorusPatches patches;
    return patches;
}

void BM_TessPointsBicubicStepping(benchmark::State& state)
{
    const TorusPatches& t = torusPatches();
    std::vector<Affine> points, normals;
    // Capacity for one patch is taken up front, and clear() keeps it, so the timed loop measures
    // evaluation and not allocation.
    points.reserve(t.mesh.pointCount());
    normals.reserve(t.mesh.pointCount());
    double sum = 0;
    for (auto _ : state) {
        for (int p = 0; p < t.patchCount(); ++p) {
            points.clear();
            normals.clear();
            // The view has order 4, that is cubic, in both directions and points into the shared
            // nets without copying them. This call handles the whole mesh at once, where the next
            // benchmark goes point by point.
            cx4::evalPatchTessPoints(t.mesh, cx4::BezierPatchView{4, 4, &t.nets[static_cast<std::size_t>(p) * 16]},
                                     points, normals);
            // Reading the last point and normal into a sum that is handed to DoNotOptimize keeps
            // the compiler from dropping the work. It needs a mesh with at least one point, since
            // back() on an empty vector is undefined.
            sum += points.back().x + normals.back().z;
        }
        benchmark::DoNotOptimize(sum);
    }
    // An item is one point with its normal, so the rate is comparable across these benchmarks:
    // rounds times 64 * 32 = 2048 patches times the points of the mesh.
    state.SetItemsProcessed(state.iterations() * t.patchCount() * static_cast<int64_t>(t.mesh.pointCount()));
}
BENCHMARK(BM_TessPointsBicubicStepping);

// The same points through one stack evaluator per point (the path of other orders).
void BM_TessPointsPatchEvaluator(benchmark::State& state)
{
    const TorusPatches& t = torusPatches();
    std::vector<Affine> points, normals;
    points.reserve(t.mesh.pointCount());
    normals.reserve(t.mesh.pointCount());
    double sum = 0;
    for (auto _ : state) {
        for (int p = 0; p < t.patchCount(); ++p) {
            points.clear();
            normals.clear();
            const HPoint* net = &t.nets[static_cast<std::size_t>(p) * 16];
            for (const cx4::TessParam& uv : t.mesh.mParams) {
                // A new evaluator is made for each parameter pair; the point and both tangents
                // then come from that one object.
                const cx4::PatchEvaluator e(net, 4, 4, 4, uv.u, uv.v);
                const HPoint x = e.interpolateEnds();
                const HPoint n = cx4::cross(e.tangentU(), e.tangentV()).normalized();
                // The evaluated point is homogeneous, so it is divided by w to give the affine
                // position; a point (2, 4, 6, 2) becomes (1, 2, 3).
                points.push_back({x.x / x.w, x.y / x.w, x.z / x.w});
                normals.push_back({n.x, n.y, n.z});
            }
            sum += points.back().x + normals.back().z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * t.patchCount() * static_cast<int64_t>(t.mesh.pointCount()));
}
BENCHMARK(BM_TessPointsPatchEvaluator);

// The peer of the evaluator: the torus as one periodic uniform bicubic Geom_BSplineSurface,
// a point and its two partial derivatives at a time through GeomAdaptor_Surface, patch by patch
// at the same parameters.
void BM_TessPointsGeomAdaptor(benchmark::State& state)
{
    const TorusPatches& t = torusPatches();
    const cxtest::UniformBicubicTorus& torus = t.torus;
    TColgp_Array2OfPnt poles(1, torus.columns, 1, torus.rows);
    // Span i of Open CASCADE's periodic curve starts at pole i, of the torus's at control i - 1.
    for (int j = 0; j < torus.rows; ++j)
        for (int i = 0; i < torus.columns; ++i) {
            // The first pole, at i = j = 0, asks for control (-1, -1), so control() has to accept
            // indices below zero. The weight q.w is not passed on, which is right only for
            // controls of weight 1; the comparison further down guards this.
            const HPoint& q = torus.control(i - 1, j - 1);
            poles(i + 1, j + 1) = gp_Pnt(q.x, q.y, q.z);
        }
    // Knots 0, 1, ... up to spans, each of multiplicity one. A closed direction of 64 spans has 65
    // knots and 64 poles, because the last knot is the first one again, one period later.
    auto uniform = [](int spans, TColStd_Array1OfReal& knots, TColStd_Array1OfInteger& mults) {
        for (int k = 0; k <= spans; ++k) {
            knots(k + 1) = k;
            mults(k + 1) = 1;
        }
    };
    TColStd_Array1OfReal uKnots(1, torus.columns + 1), vKnots(1, torus.rows + 1);
    TColStd_Array1OfInteger uMults(1, torus.columns + 1), vMults(1, torus.rows + 1);
    uniform(torus.columns, uKnots, uMults);
    uniform(torus.rows, vKnots, vMults);
    // Degree 3 and periodic in both directions. The adaptor holds the new surface through Open
    // CASCADE's reference-counted handle, so there is nothing to delete here.
    const GeomAdaptor_Surface peer(
        new Geom_BSplineSurface(poles, uKnots, vKnots, uMults, vMults, 3, 3, true, true));
    // Both evaluate the same surface.
    for (int j = 0; j < torus.rows; j += 7)
        for (int i = 0; i < torus.columns; i += 5) {
            // Unit knot spacing turns patch (i, j) with local (0.3, 0.8) into the global
            // parameters (i + 0.3, j + 0.8), so patch (5, 7) is compared at (5.3, 7.8). The two
            // local values differ so that swapped directions would show. Steps of 5 and 7 give 13
            // * 5 = 65 samples, taken before timing starts.
            const HPoint a = torus.point(i, j, 0.3, 0.8);
            const gp_Pnt b = peer.Value(i + 0.3, j + 0.8);
            if (std::max({std::abs(a.x - b.X()), std::abs(a.y - b.Y()), std::abs(a.z - b.Z())}) > 1e-12) {
                state.SkipWithError("the peer evaluates another surface");
                return;
            }
        }
    std::vector<Affine> points, normals;
    points.reserve(t.mesh.pointCount());
    normals.reserve(t.mesh.pointCount());
    double sum = 0;
    for (auto _ : state) {
        for (int j = 0; j < torus.rows; ++j)
            for (int i = 0; i < torus.columns; ++i) {
                points.clear();
                normals.clear();
                for (const cx4::TessParam& uv : t.mesh.mParams) {
                    gp_Pnt p;
                    gp_Vec du, dv;
                    // D1 yields the point and both partial derivatives in one call. A local u of 1
                    // in the last column gives 64, the end of the period, which a periodic surface
                    // accepts.
                    peer.D1(i + uv.u, j + uv.v, p, du, dv);
                    // The order is u cross v, as in the other benchmarks; swapping it would turn
                    // the normal to the other side.
                    const gp_Vec n = du.Crossed(dv).Normalized();
                    points.push_back({p.X(), p.Y(), p.Z()});
                    normals.push_back({n.X(), n.Y(), n.Z()});
                }
                sum += points.back().x + normals.back().z;
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * t.patchCount() * static_cast<int64_t>(t.mesh.pointCount()));
}
BENCHMARK(BM_TessPointsGeomAdaptor);

// The plain formula: uniform cubic basis values and derivatives, three 16-point sums, a cross
// product and a normalisation per point.
void BM_TessPointsBicubicFormula(benchmark::State& state)
{
    const TorusPatches& t = torusPatches();
    const cxtest::UniformBicubicTorus& torus = t.torus;
    std::vector<Affine> points, normals;
    points.reserve(t.mesh.pointCount());
    normals.reserve(t.mesh.pointCount());
    double sum = 0;
    for (auto _ : state) {
        for (int j = 0; j < torus.rows; ++j)
            for (int i = 0; i < torus.columns; ++i) {
                points.clear();
                normals.clear();
                const HPoint* c[16];
                // The 16 controls are looked up once per patch, outside the point loop. Patch (i,
                // j) uses columns i - 1 to i + 2 and rows j - 1 to j + 2, so c[6], with a = 2 and
                // b = 1, is control (i + 1, j).
                for (int b = 0; b < 4; ++b)
                    for (int a = 0; a < 4; ++a)
                        c[b * 4 + a] = &torus.control(i - 1 + a, j - 1 + b);
                for (const cx4::TessParam& uv : t.mesh.mParams) {
                    double bu[4], bv[4], du[4], dv[4];
                    cxtest::UniformBicubicTorus::basis(uv.u, bu);
                    cxtest::UniformBicubicTorus::basis(uv.v, bv);
                    cxtest::UniformBicubicTorus::basisDerivative(uv.u, du);
                    cxtest::UniformBicubicTorus::basisDerivative(uv.v, dv);
                    HPoint p{}, pu{}, pv{};
                    for (int b = 0; b < 4; ++b)
                        for (int a = 0; a < 4; ++a) {
                            const HPoint& q = *c[b * 4 + a];
                            // The tensor product needs one weight per control: both basis values
                            // for the point, and the derivative in one direction times the value
                            // in the other for each tangent.
                            p += (bu[a] * bv[b]) * q;
                            pu += (du[a] * bv[b]) * q;
                            pv += (bu[a] * dv[b]) * q;
                        }
                    // The tangents go in with w = 0, as directions. Leaving out the quotient rule
                    // is exact in direction only while the controls share one weight, since the
                    // derivative of w is then zero.
                    const HPoint n = cx4::cross({pu.x, pu.y, pu.z, 0}, {pv.x, pv.y, pv.z, 0}).normalized();
                    points.push_back({p.x / p.w, p.y / p.w, p.z / p.w});
                    normals.push_back({n.x, n.y, n.z});
                }
                sum += points.back().x + normals.back().z;
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * t.patchCount() * static_cast<int64_t>(t.mesh.pointCount()));
}
BENCHMARK(BM_TessPointsBicubicFormula);

// The same torus as a control mesh: its faces' layouts built from the Elems once, then every
// face's layout patch tessellated through the cached layout lookup.
struct TorusMesh {
    cx4::CorvexSurface surface;
    // Filled row by row, in the same order as the nets of TorusPatches.
    std::vector<int32_t> faces;

    TorusMesh()
    {
        const cxtest::UniformBicubicTorus& torus = torusPatches().torus;
        cxtest::TestMesh mesh;
        {
            cx4::TopologyManip manip(surface);
            mesh = cxtest::buildTorus(manip, torus.columns, torus.rows);
            manip.commitStep();
        }
        cxtest::addVertexGrips(surface);
        // The cast is unchecked: the extension found here must be the ExGrip, so the grips have to
        // be added first.
        auto& grips = static_cast<cx4::ExGrip*>(surface.findExtension(0))->grips();
        for (int j = 0; j < torus.rows; ++j)
            for (int i = 0; i < torus.columns; ++i) {
                // Gives the grip of each mesh vertex the position of the matching torus control,
                // so the mesh describes the same surface as the nets. This must come before the
                // layouts are built, as they are made from these positions.
                grips[static_cast<uint32_t>(mesh.gridVert(i, j))] = torus.control(i, j);
                faces.push_back(mesh.gridFace(i, j));
            }
        // Builds the layouts ahead of time; otherwise the first timed round would pay for them.
        cx4::getFacePatchLayouts(surface);
    }
};

void BM_TessPointsFaceLayouts(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles the number
    // of rounds; the mesh is built once only.
    static TorusMesh m;
    const TorusPatches& t = torusPatches();
    std::vector<Affine> points, normals;
    points.reserve(t.mesh.pointCount());
    normals.reserve(t.mesh.pointCount());
    double sum = 0;
    for (auto _ : state) {
        for (const int32_t face : m.faces) {
            points.clear();
            normals.clear();
            // The lookup stays inside the loop on purpose, so its cost per face is part of the
            // measured time.
            const cx4::PatchGridHandle grid = cx4::getFacePatchLayout(m.surface, face);
            // One patch per face is evaluated, at (0, 0). That makes 64 * 32 = 2048 patches a
            // round, which is why patchCount() also gives the right item count here.
            cx4::evalPatchTessPoints(t.mesh, grid.patchAt(0, 0), points, normals);
            sum += points.back().x + normals.back().z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * t.patchCount() * static_cast<int64_t>(t.mesh.pointCount()));
}
BENCHMARK(BM_TessPointsFaceLayouts);

} // namespace
