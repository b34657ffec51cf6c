// The display tessellation closes up across face edges: the two faces beside every edge sample
// it at the same points, on the example models and on seeded grids with random edge splits and
// face subdivisions (T-junctions of every kind), under cap types 0, 1 and 2. And it moves with
// the grips: translating every grip translates every tessellated point and every NURBS control
// point by the same vector.
#include "bfun/FnBFun.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/EndConditions.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/RandomTJunctionGrid.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "geometry/Matrix4.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "nurbs/FacePatchLayout.h"
#include "nurbs/FnNurbs.h"
#include "nurbs/LinkCorners.h"
#include "nurbs/PatchSideWalker.h"
#include "nurbs/PatchTessMesh.h"
#include "nurbs/TessPoints.h"
#include "patches/PatchHandle.h"
#include "refine/TopologyEditor.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

using namespace cx4;

namespace {

using Affine = Point<3, double, 0>;
using HPoint = Point<3, double, 1>;

constexpr int32_t kDensity = 5;

// A pentagon of unit sides in a ring of five quads: its layout's corner sectors meet the quads'
// layouts along its sides.
void buildPentagonRing(CorvexSurface& surface)
{
    cxtest::MeshLayout layout;
    layout.vertCount = 10;
    for (const double r : {1.0, 2.0})
        for (int32_t k = 0; k < 5; ++k)
            layout.positions.push_back({r * std::cos(1.25 * k), r * std::sin(1.25 * k)});
    layout.faces.push_back({{0, 1, 2, 3, 4}});
    for (int32_t k = 0; k < 5; ++k)
        layout.faces.push_back({{(k + 1) % 5, k, 5 + k, 5 + (k + 1) % 5}});
    cxtest::buildWithVertexGrips(surface, [&](TopologyManip& m) { return cxtest::buildMesh(m, layout); });
    auto& grips = static_cast<ExGrip*>(surface.findExtension(0))->grips();
    for (int32_t v = 0; v < 10; ++v)
        grips[static_cast<uint32_t>(v)] = {layout.positions[static_cast<std::size_t>(v)].first,
                                           layout.positions[static_cast<std::size_t>(v)].second, 0.1 * v * v - 0.5, 1.0};
    TopologyManip manip(surface);
    cxtest::addBoundaryEndConditions(manip);
}

enum class Model { Example, RandomGrid, PentagonRing };

struct Row {
    Model model;
    const char* example; // for Model::Example
    uint32_t seed;       // for Model::RandomGrid
    int32_t cap;
};

std::string rowName(const Row& row);

void PrintTo(const Row& row, std::ostream* os) { *os << rowName(row); }

std::string rowName(const Row& row)
{
    std::string name = row.model == Model::Example      ? std::string(row.example)
                       : row.model == Model::RandomGrid ? "grid_seed" + std::to_string(row.seed)
                                                        : std::string("pentagon_ring");
    name += "_cap" + std::to_string(row.cap);
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

void buildRow(const Row& row, CorvexSurface& surface)
{
    if (row.model == Model::Example) {
        ASSERT_TRUE(surface.readFromString(cxtest::exampleText(row.example))) << row.example;
    } else if (row.model == Model::RandomGrid) {
        cxtest::buildRandomTJunctionGrid(surface, row.seed);
        ASSERT_EQ(FnBFun(&surface).update(), 0) << "seed " << row.seed;
    } else {
        buildPentagonRing(surface);
    }
    surface.capType() = row.cap;
}

// One tessellated sample on a face's side of an edge: its fraction along the edge, counted from
// the edge's first link's vertex, and its point.
struct EdgeSample {
    double at;
    Affine point;
};

// Every tessellated point of every patch of every face, face by face in index order; and, per
// link, the samples that lie on it.
struct Tessellation {
    std::vector<Affine> points;
    std::map<int32_t, std::vector<EdgeSample>> onLink;
    // Inside a face of other than four sides, by (face, corner m): the samples on the line
    // between corner m's sector and the next one's, from either sector, as fractions from the
    // side's middle towards the face's centre.
    std::map<std::pair<int32_t, int32_t>, std::vector<EdgeSample>> onSectorLine[2];
};

// A link's run in the face's index space: on a four-sided face the straight line from its start
// to its end; on any other face the range of the boundary coordinate, whose sides' halves lie on
// the bottoms and the left sides of the corner sectors.
Tessellation tessellate(CorvexSurface& surface)
{
    Tessellation out;
    TessSettings settings;
    settings.mSurface = &surface;
    settings.mDensity = kDensity;
    getFacePatchLayouts(surface);
    for (auto f = surface.faces().begin(); !f.atEnd(); ++f) {
        const int32_t face = static_cast<int32_t>(f.index());
        const PatchGridHandle grid = getFacePatchLayout(surface, face);
        EXPECT_NE(grid.index(), -1) << "face " << face;
        if (grid.index() == -1)
            continue;
        struct Run {
            int32_t link;
            ParamBox box;
            bool forward; // the edge's first link
        };
        std::vector<Run> runs;
        IFacePos it(&surface, face);
        const bool fourSided = it.isFourSided();
        const int32_t n = it.getSideCount();
        const double len = it.getSideLength(0);
        if (!it.isUnmapped())
            for (int32_t k = 0; k < it.getLinkCount(); ++k, ++it) {
                const int32_t link = it.getLinkIndex(0);
                const int32_t edge = linkOrNone(surface, link).Edge;
                runs.push_back({link, it.getSegmentBox(false), surface.edges()[static_cast<uint32_t>(edge)].Link == link});
            }
        auto record = [&](const Run& run, double x, double x0, double x1, const Affine& point) {
            if (x0 == x1 || x < std::min(x0, x1) - 1e-9 || x > std::max(x0, x1) + 1e-9)
                return;
            const double at = (x - x0) / (x1 - x0);
            out.onLink[run.link].push_back({run.forward ? at : 1.0 - at, point});
        };
        for (PatchGridIterator p(grid); !p.atEnd(); ++p) {
            const PatchHandle patch = p.patch();
            TessMeshData mesh;
            buildPatchTessMesh(settings, patch.index(), mesh);
            std::vector<Affine> points, normals;
            evalPatchTessPoints(mesh, patch, points, normals);
            const ParamBox d = patch.domain();
            for (std::size_t k = 0; k < points.size(); ++k) {
                out.points.push_back(points[k]);
                const double s = d.sMin + (d.sMax - d.sMin) * mesh.mParams[k].u;
                const double t = d.tMin + (d.tMax - d.tMin) * mesh.mParams[k].v;
                if (!fourSided && len > 0) {
                    // Corner m's right side is corner m + 1's top, walked from its left.
                    const int32_t m = std::clamp(static_cast<int32_t>(std::floor(s / len + 1e-9)), 0, n - 1);
                    const double o = s - m * len;
                    if (std::abs(o - 0.5 * len) <= 1e-9)
                        out.onSectorLine[0][{face, m}].push_back({t / (0.5 * len), points[k]});
                    if (std::abs(t - 0.5 * len) <= 1e-9)
                        out.onSectorLine[1][{face, (m + n - 1) % n}].push_back({o / (0.5 * len), points[k]});
                }
                for (const Run& run : runs) {
                    const ParamBox& b = run.box;
                    if (fourSided) {
                        const bool alongS = b.tMin == b.tMax;
                        if (std::abs((alongS ? t : s) - (alongS ? b.tMin : b.sMin)) <= 1e-9)
                            record(run, alongS ? s : t, alongS ? b.sMin : b.tMin, alongS ? b.sMax : b.tMax, points[k]);
                        continue;
                    }
                    // The bottom of a sector is the first half of its side; its left side, walked
                    // down, the second half of the side before.
                    // The boundary coordinate 0 is also the end of the last side.
                    auto onBoundary = [&](double x) {
                        record(run, x, b.sMin, b.sMax, points[k]);
                        if (x <= 1e-9)
                            record(run, x + n * len, b.sMin, b.sMax, points[k]);
                    };
                    if (std::abs(t) <= 1e-9)
                        onBoundary(s);
                    const double corner = std::round(s / len);
                    if (std::abs(s - corner * len) <= 1e-9 && t > 1e-9) {
                        const double x = corner * len - t;
                        onBoundary(x < 0 ? x + n * len : x);
                    }
                }
            }
        }
    }
    return out;
}

double distance(const Affine& a, const Affine& b)
{
    return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z)});
}

// A side's samples in order along the edge, each place once; places shared by two patches of the
// face must give one point.
std::vector<EdgeSample> distinct(std::vector<EdgeSample> samples, const std::string& what)
{
    std::sort(samples.begin(), samples.end(), [](const EdgeSample& a, const EdgeSample& b) { return a.at < b.at; });
    std::vector<EdgeSample> out;
    for (const EdgeSample& s : samples) {
        if (!out.empty() && s.at - out.back().at <= 1e-9) {
            EXPECT_LE(distance(s.point, out.back().point), 1e-12) << what << " at " << s.at;
            continue;
        }
        out.push_back(s);
    }
    return out;
}

// Both sides' samples of one line lie at the same places and points.
void expectSameSamples(const std::vector<EdgeSample>& mine, const std::vector<EdgeSample>& theirs,
                       const std::string& where)
{
    const std::vector<EdgeSample> a = distinct(mine, where);
    const std::vector<EdgeSample> b = distinct(theirs, where);
    EXPECT_EQ(a.size(), b.size()) << where;
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        EXPECT_NEAR(a[k].at, b[k].at, 1e-9) << where << ", sample " << k;
        EXPECT_LE(distance(a[k].point, b[k].point), 1e-12)
            << where << " at " << a[k].at << ": (" << a[k].point.x << ", " << a[k].point.y << ", " << a[k].point.z
            << ") and (" << b[k].point.x << ", " << b[k].point.y << ", " << b[k].point.z << ")";
    }
    EXPECT_GE(a.size(), static_cast<std::size_t>(kDensity + 1)) << where;
}

// Along every edge between two faces, and along the lines between the corner sectors of a face
// of other than four sides.
void expectWatertight(CorvexSurface& surface, const std::string& what)
{
    const Tessellation tess = tessellate(surface);
    int32_t edges = 0;
    for (auto e = surface.edges().begin(); !e.atEnd(); ++e) {
        const int32_t link = surface.edges()[e.index()].Link;
        const LinkData l = linkOrNone(surface, link);
        const LinkData o = linkOrNone(surface, l.Opp);
        if (l.Face == -1 || o.Face == -1 || l.Opp == link)
            continue;
        const auto mine = tess.onLink.find(link);
        const auto theirs = tess.onLink.find(l.Opp);
        if (mine == tess.onLink.end() || theirs == tess.onLink.end())
            continue;
        expectSameSamples(mine->second, theirs->second, what + ", edge " + std::to_string(e.index()));
        ++edges;
        if (testing::Test::HasFailure())
            return;
    }
    EXPECT_GE(edges, 10) << what;
    for (const auto& [key, samples] : tess.onSectorLine[0]) {
        const auto theirs = tess.onSectorLine[1].find(key);
        const std::string where =
            what + ", face " + std::to_string(key.first) + " after corner " + std::to_string(key.second);
        ASSERT_NE(theirs, tess.onSectorLine[1].end()) << where;
        expectSameSamples(samples, theirs->second, where);
    }
}

// Every example and a random grid of each seed, under each cap type.
std::vector<Row> exampleAndGridRows(std::initializer_list<uint32_t> seeds)
{
    std::vector<Row> rows;
    for (const int32_t cap : {G0CAPS, G1CAPS, G2CAPS}) {
        for (const char* name : cxtest::kExampleModels)
            rows.push_back({Model::Example, name, 0, cap});
        for (const uint32_t seed : seeds)
            rows.push_back({Model::RandomGrid, nullptr, seed, cap});
    }
    return rows;
}

std::vector<Row> watertightRows()
{
    std::vector<Row> rows = exampleAndGridRows({3u, 11u, 29u});
    // A face of other than four sides; its star pieces under cap type 1 take long under the
    // sanitizers and add nothing to its sectors' walk.
    rows.push_back({Model::PentagonRing, nullptr, 0, G0CAPS});
    return rows;
}

class Watertight : public testing::TestWithParam<Row> {};

TEST_P(Watertight, BothFacesOfEveryEdgeTessellateToTheSamePoints)
{
    const Row& row = GetParam();
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    buildRow(row, surface);
    if (HasFatalFailure())
        return;
    expectWatertight(surface, rowName(row));
}

INSTANTIATE_TEST_SUITE_P(Rows, Watertight, testing::ValuesIn(watertightRows()),
                         [](const testing::TestParamInfo<Row>& info) { return rowName(info.param); });

// Every NURBS control point of every region, made affine.
std::vector<Affine> nurbsPoints(CorvexSurface& surface)
{
    std::vector<Affine> out;
    FnNurbs fn(&surface);
    const std::size_t regions = fn.update().size();
    for (uint32_t i = 0; i < regions; ++i) {
        FnNurbs::Surface3d nurbs;
        fn.getSurface(i, nurbs);
        for (const HPoint& p : nurbs.mControlPoints)
            out.push_back(p.asAffine());
    }
    return out;
}

void expectMovedBy(const std::vector<Affine>& before, const std::vector<Affine>& after, const Affine& shift,
                   const std::string& what)
{
    ASSERT_EQ(after.size(), before.size()) << what;
    int32_t wrong = 0;
    for (std::size_t k = 0; k < before.size(); ++k) {
        const Affine expected{before[k].x + shift.x, before[k].y + shift.y, before[k].z + shift.z};
        if (distance(after[k], expected) > 1e-10 && ++wrong <= 3)
            ADD_FAILURE() << what << " " << k << ": (" << after[k].x << ", " << after[k].y << ", " << after[k].z
                          << "), expected (" << expected.x << ", " << expected.y << ", " << expected.z << ")";
    }
    EXPECT_EQ(wrong, 0) << what << ": points not moved by the grips' vector, of " << before.size();
}

class Translation : public testing::TestWithParam<Row> {};

TEST_P(Translation, MovingEveryGripMovesEveryTessellatedPointAndNurbsControlPoint)
{
    const Row& row = GetParam();
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    buildRow(row, surface);
    if (HasFatalFailure())
        return;
    const std::vector<Affine> tess = tessellate(surface).points;
    const std::vector<Affine> nurbs = nurbsPoints(surface);
    ASSERT_FALSE(tess.empty());
    ASSERT_FALSE(nurbs.empty());
    const Affine shift{0.75, -1.25, 2.5};
    {
        Matrix4 move = Matrix4::identity();
        move.makeTranslation(shift);
        TopologyManip manip(surface);
        FnGrip(surface).transformGrips(manip, move);
        manip.commitStep();
    }
    expectMovedBy(tess, tessellate(surface).points, shift, rowName(row) + ", tessellation point");
    expectMovedBy(nurbs, nurbsPoints(surface), shift, rowName(row) + ", NURBS control point");
}

INSTANTIATE_TEST_SUITE_P(Rows, Translation, testing::ValuesIn(exampleAndGridRows({7u})),
                         [](const testing::TestParamInfo<Row>& info) { return rowName(info.param); });

} // namespace
