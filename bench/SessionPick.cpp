// The edit session's picks and display build on a 100 x 100 grid (10,000 faces) seen whole in
// a 640 x 480 view. A click, hover or box pick of a control point, an edge or a face at the
// view's centre, each beside its floor in the same run: every control point taken through
// the pick matrix once. The session's full display build (faces, edges, control points)
// beside evaluating the same patches' tessellation points alone. One triad drag update of one
// control point (the move, its undo copy and the display refresh of what it reaches) beside
// the plain tessellation of the faces it reaches; the session's whole repaint beside a plain
// glDrawElements of the same arrays.
#include "appl/Artist.h"
#include "appl/Modeler.h"
#include "appl/PickSet.h"
#include "appl/SessionDisplay.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "fixtures/SquareGrid.h"
#include "foundation/IdSet.h"
#include "geometry/Matrix4.h"
#include "grips/ExGrip.h"
#include "nurbs/PatchTessMesh.h"
#include "nurbs/TessPoints.h"
#include "patches/PatchHandle.h"
#include "patches/PatchServices.h"
#include "platform/OffscreenView.h"
#include "surface/CorvexSurface.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace {

constexpr int32_t kGrid = 100;
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

double saddle(int32_t i, int32_t j) { return (i - kGrid / 2) * (j - kGrid / 2) / (4.0 * kGrid * kGrid); }

// The session as the modeler sees it: one surface, density option 1.
struct BenchSession : cxSessionDisplay {
    cx4::CorvexSurface* surface = nullptr;
    std::vector<cx4::CorvexSurface*> featureSurfaces() const override { return {surface}; }
    bool hasFeatureObject() const override { return true; }
    int32_t tessDensityOption() const override { return 1; }
    bool drawOptions(DrawOptions& options) const override
    {
        options = DrawOptions{.editMode = 2};
        return true;
    }
};

// The grid in a view whose matrices stay current, its patches and display built once (warm).
struct PickScene {
    std::unique_ptr<cx4::CorvexSurface> surface = cxtest::squareGrid(kGrid, 1.0, &saddle);
    std::unique_ptr<cxplat::OffscreenView> view = cxplat::OffscreenView::create(kWidth, kHeight);
    BenchSession session;

    PickScene()
    {
        if (!view || !view->makeCurrent())
            return;
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1.4, 1.4, -1.05, 1.05, -5, 5);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotated(-30, 1, 0, 0);
        session.surface = surface.get();
        cxModeler::GetInstance()->UpdateTessAll(session);
    }
    bool ready() const { return view && session.mTessFaces.size() == static_cast<std::size_t>(kGrid * kGrid); }
};

PickScene& scene()
{
    static PickScene made;
    return made;
}

// A patch of a face beside the tessellation mesh the display laid on it.
struct TessPatch {
    cx4::PatchHandle handle;
    const cx4::TessMeshData* mesh;
};

// Appends the patches of one face with their meshes, in the order the display laid them.
void appendFacePatches(const PickScene& s, int32_t face, const cxTessFace& record, std::vector<TessPatch>& patches)
{
    const int32_t grid = cx4::getFacePatches(*s.surface, face);
    if (grid == -1)
        return;
    std::size_t i = 0;
    for (cx4::PatchGridIterator it(cx4::PatchGridHandle(s.surface.get(), grid));
         !it.atEnd() && i < record.mTessPatches.size(); ++it, ++i)
        patches.push_back({it.patch(), &record.mTessPatches[i].mMeshData});
}

// The tessellation points and normals of the patches on their meshes, into buffers kept from
// one round to the next.
void evalTessPointsEachRound(benchmark::State& state, const std::vector<TessPatch>& patches)
{
    std::vector<cx4::Point<3, double, 0>> points, normals;
    for (auto _ : state)
        for (const TessPatch& patch : patches) {
            points.clear();
            normals.clear();
            cx4::evalPatchTessPoints(*patch.mesh, patch.handle, points, normals);
            benchmark::DoNotOptimize(points.data());
        }
}

// A grip near the centre, between grid lines, so that the pick has something to find.
const int32_t kCentre[2] = {kWidth / 2 + 3, kHeight / 2 + 3};

template <void (*Pick)(const cx4::CorvexSurface*, const int32_t*, cx4::TopoI&)>
void BM_PickAtCentre(benchmark::State& state)
{
    PickScene& s = scene();
    if (!s.ready()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    cx4::TopoI hit{-1, -1};
    for (auto _ : state) {
        Pick(s.surface.get(), kCentre, hit);
        benchmark::DoNotOptimize(hit);
    }
    state.counters["found"] = hit.index >= 0 ? 1 : 0;
}
BENCHMARK(BM_PickAtCentre<&cxModeler::PickGrip>)->Name("BM_PickGrip")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickAtCentre<&cxModeler::PickEdge>)->Name("BM_PickEdge")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickAtCentre<&cxModeler::PickFace>)->Name("BM_PickFace")->Unit(benchmark::kMicrosecond);

// The floor: every control point through the pick matrix of the same rectangle, once.
void BM_EveryGripThroughThePickMatrix(benchmark::State& state)
{
    PickScene& s = scene();
    if (!s.ready()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    cxPickSet set(s.surface.get());
    const int32_t rect[4] = {kCentre[0] - 4, kCentre[1] - 4, kCentre[0] + 4, kCentre[1] + 4};
    cxModeler::SetPickMatrix(set, rect);
    const auto& grips = cx4::findGripExtension(*s.surface)->grips();
    for (auto _ : state) {
        double nearest = cxPickSet::kOutside;
        for (auto it = grips.begin(); !it.atEnd(); ++it) {
            cxPickSet::HPoint p = grips[it.index()];
            nearest = std::min(nearest, set.projectPoint(p));
        }
        benchmark::DoNotOptimize(nearest);
    }
    state.counters["grips"] = static_cast<double>(grips.size());
}
BENCHMARK(BM_EveryGripThroughThePickMatrix)->Unit(benchmark::kMicrosecond);

// The session's display data of every face, edge and control point, laid again.
void BM_FullDisplayBuild(benchmark::State& state)
{
    PickScene& s = scene();
    if (!s.ready()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state)
        cxModeler::GetInstance()->UpdateTessAll(s.session);
    state.counters["faces"] = static_cast<double>(s.session.mTessFaces.size());
}
BENCHMARK(BM_FullDisplayBuild)->Unit(benchmark::kMillisecond);

// Its floor: the same patches' tessellation points and normals on the same meshes, into
// buffers kept from one round to the next.
void BM_EvalPatchTessPointsOfTheSamePatches(benchmark::State& state)
{
    PickScene& s = scene();
    if (!s.ready()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    std::vector<TessPatch> patches;
    for (const auto& [face, record] : s.session.mTessFaces)
        appendFacePatches(s, face, record, patches);
    evalTessPointsEachRound(state, patches);
    state.counters["patches"] = static_cast<double>(patches.size());
}
BENCHMARK(BM_EvalPatchTessPointsOfTheSamePatches)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The control point nearest the grid's middle.
int32_t middleGrip(const cx4::CorvexSurface& surface)
{
    const auto& grips = cx4::findGripExtension(surface)->grips();
    cx4::ParamBox box(7);
    for (auto it = grips.begin(); !it.atEnd(); ++it)
        box.expandByPoint(grips[it.index()]);
    const auto centre = box.getCenter();
    int32_t best = -1;
    double nearest = 0;
    for (auto it = grips.begin(); !it.atEnd(); ++it) {
        const auto p = grips[it.index()];
        const double d = std::hypot(p.x / p.w - centre.x, p.y / p.w - centre.y);
        if (best < 0 || d < nearest) {
            best = static_cast<int32_t>(it.index());
            nearest = d;
        }
    }
    return best;
}

// One drag update of one control point: the move in its own step, the copy the undo step keeps,
// the display data of what it reaches laid again. Up and down in turn, so the grid stays.
void BM_DragUpdateOfOneGrip(benchmark::State& state)
{
    PickScene& s = scene();
    if (!s.ready()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    cx4::IdSet selection;
    selection.insert(static_cast<uint32_t>(middleGrip(*s.surface)));
    cx4::Matrix4 up, down;
    up.makeTranslation({0, 0, 0.01});
    down.makeTranslation({0, 0, -0.01});
    bool rise = true;
    std::set<uint32_t> moved;
    for (auto _ : state) {
        const auto manip =
            cxModeler::MoveSelection(s.surface.get(), selection, 4, {}, rise ? up : down, false, moved);
        const cx4::TopologyManip kept(*manip);
        cxModeler::GetInstance()->UpdateTessAfterMove(s.session, std::set<int32_t>(moved.begin(), moved.end()));
        rise = !rise;
    }
}
BENCHMARK(BM_DragUpdateOfOneGrip)->Unit(benchmark::kMillisecond);

// Its floor: the tessellation points of the faces that control point reaches, on their meshes.
void BM_EvalPatchTessPointsOfTheFacesAGripReaches(benchmark::State& state)
{
    PickScene& s = scene();
    if (!s.ready()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    std::vector<uint32_t> faces;
    cx4::FnBFun(s.surface.get()).get()->elemCache().collectFaces(static_cast<uint32_t>(middleGrip(*s.surface)), faces);
    std::vector<TessPatch> patches;
    for (const uint32_t face : faces) {
        const auto id = static_cast<int32_t>(face);
        appendFacePatches(s, id, s.session.mTessFaces.at(id), patches);
    }
    evalTessPointsEachRound(state, patches);
    state.counters["faces"] = static_cast<double>(faces.size());
    state.counters["patches"] = static_cast<double>(patches.size());
}
BENCHMARK(BM_EvalPatchTessPointsOfTheFacesAGripReaches)->Unit(benchmark::kMillisecond);

// The session's whole repaint in face mode (faces, mesh edges), finished.
void BM_SessionRepaint(benchmark::State& state)
{
    PickScene& s = scene();
    cxArtist* artist = cxArtist::getInstance();
    if (!s.ready() || !artist) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    artist->mEnabled = 1;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        artist->draw(&s.session);
        glFinish();
    }
    artist->mEnabled = 0;
}
BENCHMARK(BM_SessionRepaint)->Unit(benchmark::kMillisecond);

// Its peer: the same patches' arrays by plain glDrawElements, lit, finished.
void BM_PlainDrawElementsOfTheSameArrays(benchmark::State& state)
{
    PickScene& s = scene();
    if (!s.ready()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (const auto& [face, record] : s.session.mTessFaces)
            for (const cxTessPatch& patch : record.mTessPatches) {
                glVertexPointer(3, GL_DOUBLE, 24, patch.mPoints.data());
                glNormalPointer(GL_DOUBLE, 24, patch.mNormals.data());
                const cx4::TessMeshData& mesh = patch.mMeshData;
                if (const std::size_t q = mesh.mQuads.size() / 4 * 4)
                    glDrawElements(GL_QUADS, static_cast<GLsizei>(q), GL_UNSIGNED_INT, mesh.mQuads.data());
                if (const std::size_t t = mesh.mTriangles.size() / 3 * 3)
                    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(t), GL_UNSIGNED_INT, mesh.mTriangles.data());
            }
        glFinish();
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_LIGHTING);
}
BENCHMARK(BM_PlainDrawElementsOfTheSameArrays)->Unit(benchmark::kMillisecond);

} // namespace
