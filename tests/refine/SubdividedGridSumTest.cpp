// Grids refined by hand: cut faces, faces subdivided (one, two side by side), a subdivided block
// beside a cut face, a face point, all inside a 10 x 10 grid. Where the mesh's T-junction
// extensions meet nowhere (cut faces, T-junctions that extend cleanly) the update lays exactly the
// functions the mesh's own knots describe, checked point by point against ray-cast knots evaluated
// independently. Where they cross (a face subdivided round a centre vertex, a block beside a cut,
// a vertex on a cut inside a face) the mesh's own functions would miss one; the update extends
// those T-junctions on its scratch copy, and the functions sum to one while the model stays as
// it was. Seeded meshes of crossing extensions keep the sum, and grips on a plane give points on it.
#include "fixtures/CubicBasis.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/LatticeSums.h"
#include "fixtures/OpenGrid.h"
#include "bfun/ElemRef.h"
#include "bfun/FnBFun.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "navigation/IFacePos.h"
#include "patches/PatchHandle.h"
#include "patches/PatchServices.h"
#include "refine/TopologyEditor.h"
#include "repair/TJunctionExtensions.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using cx4::TopologyManip;
using cxtest::OpenGrid;

void subdivide(OpenGrid& g, TopologyManip& manip, std::initializer_list<std::pair<int32_t, int32_t>> faces)
{
    std::set<int32_t> set;
    for (const auto& [i, j] : faces)
        set.insert(g.mesh.gridFace(i, j));
    cx4::TopologyEditor(g.surface).subdivideFaces(manip, set);
}

// Face (i, j) cut in two between the middles of its lower and upper sides.
void cutUpright(OpenGrid& g, TopologyManip& manip, int32_t i, int32_t j)
{
    g.cut(manip, g.mesh.gridFace(i, j), {i, j}, {i + 1, j}, {i, j + 1}, {i + 1, j + 1});
}

// The mesh's lines as plain geometry, for knots cast independently of the kernel: segments at
// a fixed x (or y) from lo to hi, and the vertices.
struct Seg {
    double at, lo, hi;
};
struct Lines {
    std::vector<Seg> upright;  // x = at
    std::vector<Seg> across;   // y = at
    std::vector<std::pair<double, double>> verts;

    explicit Lines(int32_t size)
    {
        for (int32_t k = 0; k <= size; ++k) {
            upright.push_back({double(k), 0.0, double(size)});
            across.push_back({double(k), 0.0, double(size)});
            for (int32_t j = 0; j <= size; ++j)
                verts.emplace_back(k, j);
        }
    }
    void subdivided(int32_t i, int32_t j)
    {
        upright.push_back({i + 0.5, double(j), j + 1.0});
        across.push_back({j + 0.5, double(i), i + 1.0});
        for (const auto& v : {std::pair{i + 0.5, double(j)}, {i + 0.5, j + 1.0}, {double(i), j + 0.5},
                              {i + 1.0, j + 0.5}, {i + 0.5, j + 0.5}})
            verts.push_back(v);
    }
    void cutUpright(int32_t i, int32_t j)
    {
        upright.push_back({i + 0.5, double(j), j + 1.0});
        verts.emplace_back(i + 0.5, j);
        verts.emplace_back(i + 0.5, j + 1.0);
    }

    void cutAcross(int32_t i, int32_t j)
    {
        across.push_back({j + 0.5, double(i), i + 1.0});
        verts.emplace_back(i, j + 0.5);
        verts.emplace_back(i + 1.0, j + 0.5);
    }

    // The five knots a ray along the line through (x, y) reads: the lines it crosses and the
    // vertices on it, two each way of x.
    static std::vector<double> cast(const std::vector<Seg>& crossing, double x, double y,
                                     const std::vector<double>& onRay)
    {
        std::vector<double> at = onRay;
        for (const Seg& s : crossing)
            if (s.lo <= y && y <= s.hi)
                at.push_back(s.at);
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end()), at.end());
        // Repeated at the border: those functions never reach the points compared.
        const auto self = std::lower_bound(at.begin(), at.end(), x) - at.begin();
        const auto knot = [&](std::ptrdiff_t k) { return at[std::clamp<std::ptrdiff_t>(self + k, 0, at.size() - 1)]; };
        return {knot(-2), knot(-1), x, knot(1), knot(2)};
    }

    // Each distinct vertex's knots in both directions, cast once the lines are complete.
    void cast()
    {
        const std::set<std::pair<double, double>> distinct(verts.begin(), verts.end());
        functions.clear();
        for (const auto& [vx, vy] : distinct) {
            std::vector<double> sameY, sameX;
            for (const auto& [ox, oy] : distinct) {
                if (oy == vy)
                    sameY.push_back(ox);
                if (ox == vx)
                    sameX.push_back(oy);
            }
            functions.push_back({vx, vy, cast(upright, vx, vy, sameY), cast(across, vy, vx, sameX)});
        }
    }

    // The sum of every vertex's tensor function at (x, y) (the functions are continuous, so the
    // span a point on a line falls in does not matter); only for points whose functions stay two
    // lines away from the border.
    double sum(double x, double y) const
    {
        double total = 0.0;
        for (const Function& f : functions)
            if (std::fabs(f.x - x) < 2.0 && std::fabs(f.y - y) < 2.0)
                total += cxtest::cubicBasis(f.knotsX, x) * cxtest::cubicBasis(f.knotsY, y);
        return total;
    }

    struct Function {
        double x, y;
        std::vector<double> knotsX, knotsY;
    };
    std::vector<Function> functions;
};

constexpr int32_t kBig = 10;

using Spot = std::pair<double, double>;

struct Case {
    const char* name;
    std::function<void(OpenGrid&, TopologyManip&)> edit;
    std::function<void(Lines&)> lines;
    // The T-junctions, by their knot coordinates, whose extensions meet one of the other
    // direction; none where the mesh's own functions sum to one.
    std::set<Spot> crossing;
};

const Case kCases[] = {
    {"a face cut in two", [](OpenGrid& g, TopologyManip& m) { cutUpright(g, m, 4, 4); },
     [](Lines& l) { l.cutUpright(4, 4); },
     {}},
    {"two faces side by side cut in two",
     [](OpenGrid& g, TopologyManip& m) {
         cutUpright(g, m, 4, 4);
         cutUpright(g, m, 5, 4);
     },
     [](Lines& l) {
         l.cutUpright(4, 4);
         l.cutUpright(5, 4);
     },
     {}},
    {"a face cut upright beside one cut across",
     [](OpenGrid& g, TopologyManip& m) {
         cutUpright(g, m, 4, 4);
         g.cut(m, g.mesh.gridFace(5, 4), {5, 4}, {5, 5}, {6, 4}, {6, 5});
     },
     [](Lines& l) {
         l.cutUpright(4, 4);
         l.cutAcross(5, 4);
     },
     {{4.5, 4.0}, {4.5, 5.0}, {5.0, 4.5}}},
    {"one face subdivided", [](OpenGrid& g, TopologyManip& m) { subdivide(g, m, {{4, 4}}); },
     [](Lines& l) { l.subdivided(4, 4); },
     {{4.5, 4.0}, {4.5, 5.0}, {4.0, 4.5}, {5.0, 4.5}}},
    {"two adjacent faces subdivided", [](OpenGrid& g, TopologyManip& m) { subdivide(g, m, {{4, 4}, {5, 4}}); },
     [](Lines& l) {
         l.subdivided(4, 4);
         l.subdivided(5, 4);
     },
     {{4.5, 4.0}, {4.5, 5.0}, {5.5, 4.0}, {5.5, 5.0}, {4.0, 4.5}, {6.0, 4.5}}},
    {"a subdivided block beside a cut face",
     [](OpenGrid& g, TopologyManip& m) {
         cutUpright(g, m, 5, 4);
         subdivide(g, m, {{4, 4}, {4, 5}});
     },
     [](Lines& l) {
         l.cutUpright(5, 4);
         l.subdivided(4, 4);
         l.subdivided(4, 5);
     },
     {{4.5, 4.0}, {4.5, 6.0}, {4.0, 4.5}, {4.0, 5.5}, {5.0, 4.5}, {5.0, 5.5}, {5.5, 4.0}, {5.5, 5.0}}},
    {"a face point",
     [](OpenGrid& g, TopologyManip& m) {
         EXPECT_NE(cx4::TopologyEditor(g.surface).insertFacePoint(m, g.mesh.gridFace(4, 4), 0.5, 0.5, 0).index(), -1);
     },
     [](Lines& l) {
         l.cutUpright(4, 4);
         l.verts.emplace_back(4.5, 4.5);
     },
     {{4.5, 4.0}, {4.5, 5.0}, {4.5, 4.5}}},
};

// Every grip at its vertex's knot coordinates: the new grips of the edits (averages, middles)
// land at theirs too, so a face's grips tell where it lies.
void putGripsAtKnots(OpenGrid& g)
{
    cx4::FnGrip grips(g.surface);
    auto& list = g.grips().grips();
    for (int32_t j = 0; j <= kBig; ++j)
        for (int32_t i = 0; i <= kBig; ++i)
            list[static_cast<uint32_t>(grips.getVertGrip(g.mesh.gridVert(i, j)))] = {double(i), double(j), 0.0, 1.0};
}

// On a lattice of every face inside [3, 7] x [3, 7], the update's weight sum beside the sum of
// the independently cast functions; the largest difference and the largest miss of one.
std::pair<double, double> compareWithCastKnots(OpenGrid& g, const Lines& lines)
{
    using HPoint = cx4::Point<3, double, 1>;
    cx4::FnGrip grips(g.surface);
    const auto& list = g.grips().grips();
    double worst = 0.0, miss = 0.0;
    for (auto it = g.surface.faces().begin(); it != g.surface.faces().end(); ++it) {
        const int32_t face = static_cast<int32_t>(it.index());
        // The face's index space placed on the grid: three of its corners' positions in both.
        cx4::IFacePos walk(&g.surface, face);
        std::vector<std::pair<cx4::Point<2, double, 1>, HPoint>> corners;
        for (int32_t k = 0; k < walk.getLinkCount(); ++k)
            corners.emplace_back(walk.getPosAt(k), list[static_cast<uint32_t>(grips.getVertGrip(walk.getVertIndex(k)))]);
        const auto& [l0, g0] = corners[0];
        double lx = 1e300, hx = -1e300, ly = 1e300, hy = -1e300;
        for (const auto& c : corners) {
            lx = std::min(lx, c.second.x), hx = std::max(hx, c.second.x);
            ly = std::min(ly, c.second.y), hy = std::max(hy, c.second.y);
        }
        if (lx < 3.0 || hx > 7.0 || ly < 3.0 || hy > 7.0)
            continue;
        // Local offsets (du, dv) map to grid offsets through a matrix found from two corners.
        double m[2][2] = {{0, 0}, {0, 0}};
        bool found = false;
        for (size_t a = 1; a < corners.size() && !found; ++a)
            for (size_t b = a + 1; b < corners.size() && !found; ++b) {
                const double u1 = corners[a].first.x - l0.x, v1 = corners[a].first.y - l0.y;
                const double u2 = corners[b].first.x - l0.x, v2 = corners[b].first.y - l0.y;
                const double det = u1 * v2 - u2 * v1;
                if (std::fabs(det) < 1e-9)
                    continue;
                const double x1 = corners[a].second.x - g0.x, y1 = corners[a].second.y - g0.y;
                const double x2 = corners[b].second.x - g0.x, y2 = corners[b].second.y - g0.y;
                m[0][0] = (x1 * v2 - x2 * v1) / det, m[0][1] = (x2 * u1 - x1 * u2) / det;
                m[1][0] = (y1 * v2 - y2 * v1) / det, m[1][1] = (y2 * u1 - y1 * u2) / det;
                found = true;
            }
        EXPECT_TRUE(found) << "face " << face;
        const cx4::PatchGridHandle grid(&g.surface, cx4::getFacePatches(g.surface, face));
        EXPECT_NE(grid.index(), -1);
        if (!found || grid.index() == -1)
            continue;
        for (int32_t a = 0; a <= 4; ++a)
            for (int32_t b = 0; b <= 4; ++b) {
                const double s = grid.firstKnotU() + 0.25 * a * (grid.lastKnotU() - grid.firstKnotU());
                const double t = grid.firstKnotV() + 0.25 * b * (grid.lastKnotV() - grid.firstKnotV());
                const double w = grid.evaluateAt(s, t, g.surface.tolerance()).w;
                const double du = s - l0.x, dv = t - l0.y;
                const double x = g0.x + m[0][0] * du + m[0][1] * dv;
                const double y = g0.y + m[1][0] * du + m[1][1] * dv;
                worst = std::max(worst, std::fabs(w - lines.sum(x, y)));
                miss = std::max(miss, std::fabs(w - 1.0));
            }
    }
    return {worst, miss};
}

// The T-junctions whose extensions cross, named by their grips (at their knots).
std::set<Spot> crossingSpots(OpenGrid& g)
{
    std::set<int32_t> verts;
    cx4::findCrossingTJunctions(g.surface, verts);
    cx4::FnGrip grips(g.surface);
    std::set<Spot> out;
    for (const int32_t v : verts) {
        const auto& p = g.grips().grips()[static_cast<uint32_t>(grips.getVertGrip(v))];
        out.emplace(p.x, p.y);
    }
    return out;
}

std::string textOf(const cx4::CorvexSurface& surface)
{
    std::string text;
    surface.writeToString(text);
    return text;
}

TEST(SubdividedGridSums, TheUpdateLaysSoundFunctionsAndLeavesTheModelAsItIs)
{
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        OpenGrid g(kBig, 0.0, false);
        putGripsAtKnots(g);
        {
            TopologyManip manip(g.surface);
            k.edit(g, manip);
            manip.commitStep();
        }
        EXPECT_EQ(crossingSpots(g), k.crossing);
        const std::string text = textOf(g.surface);
        Lines lines(kBig);
        k.lines(lines);
        lines.cast();
        const auto [worst, miss] = compareWithCastKnots(g, lines);
        EXPECT_LE(miss, 1e-12);
        // Only meshes whose extensions meet nowhere keep their own functions bit for bit.
        if (k.crossing.empty())
            EXPECT_LE(worst, 1e-12);
        EXPECT_EQ(textOf(g.surface), text) << "the update's extensions stay on its scratch copy";
    }
}

// The grips with an Elem on the face.
std::set<int32_t> gripsOfFace(cx4::CorvexSurface& surface, int32_t face)
{
    std::set<int32_t> out;
    cx4::FnBFun fn(&surface);
    for (cx4::ElemRef e = fn.getFaceHeadElem(static_cast<uint32_t>(face)); e.exists(); e = fn.getNextElemOnFace(e.index()))
        out.insert(static_cast<int32_t>(e.grip()));
    return out;
}

// Seeded edits inside an 8 x 8 grid (subdivisions, cuts both ways, vertices on cuts, edge
// splits) until T-junction extensions cross. Every grip then lies on the plane at a random
// place of it, but those of one column of the grid, which leave it by random amounts: the
// functions sum to one on every face and the faces whose grips all lie on the plane stay in
// it, however the grips off it pull the others.
TEST(SubdividedGridSums, SeededCrossingExtensionsKeepTheSumAndThePlane)
{
    constexpr int32_t kSize = 8;
    for (const uint32_t seed : {1u, 2u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        OpenGrid g(kSize, 0.0, false);
        const auto inner = [&] { return static_cast<int32_t>(2 + random() % (kSize - 4)); };
        for (int32_t edit = 0; edit < 12; ++edit) {
            std::set<int32_t> crossing;
            cx4::findCrossingTJunctions(g.surface, crossing);
            if (edit >= 3 && !crossing.empty())
                break;
            const int32_t i = inner(), j = inner();
            TopologyManip manip(g.surface);
            cx4::TopologyEditor editor(g.surface);
            switch (random() % 4) {
            case 0: editor.subdivideFace(manip, g.mesh.gridFace(i, j)); break;
            case 1: cutUpright(g, manip, i, j); break;
            case 2: g.cut(manip, g.mesh.gridFace(i, j), {i, j}, {i, j + 1}, {i + 1, j}, {i + 1, j + 1}); break;
            default: {
                const int32_t edge = g.edgeBetween({i, j}, {i + 1, j});
                editor.splitEdge(manip, edge, g.surface.edges()[static_cast<uint32_t>(edge)].KnotInterval / 3.0, -1.0);
            }
            }
            manip.commitStep();
        }
        std::set<int32_t> crossing;
        cx4::findCrossingTJunctions(g.surface, crossing);
        ASSERT_FALSE(crossing.empty()) << "the edits made no crossing extensions";

        cx4::FnGrip grips(g.surface);
        std::uniform_real_distribution<double> coordinate(-3.0, 9.0), lift(0.1, 1.0);
        std::set<int32_t> off;
        const int32_t column = inner();
        for (int32_t j = 0; j <= kSize; ++j)
            off.insert(grips.getVertGrip(g.mesh.gridVert(column, j)));
        auto& list = g.grips().grips();
        for (auto it = list.begin(); it != list.end(); ++it) {
            const double x = coordinate(random), y = coordinate(random);
            const double z = cxtest::planeZ(x, y) + (off.contains(static_cast<int32_t>(it.index())) ? lift(random) : 0.0);
            list[it.index()] = {x, y, z, 1.0};
        }
        const std::string text = textOf(g.surface);
        ASSERT_EQ(cx4::FnBFun(&g.surface).update(), 0);
        EXPECT_EQ(textOf(g.surface), text);

        double sum = 0.0, plane = 0.0;
        int32_t planar = 0;
        for (auto it = g.surface.faces().begin(); it != g.surface.faces().end(); ++it) {
            const int32_t face = static_cast<int32_t>(it.index());
            const std::set<int32_t> own = gripsOfFace(g.surface, face);
            const bool onPlane = std::none_of(own.begin(), own.end(), [&](int32_t grip) { return off.contains(grip); });
            planar += onPlane ? 1 : 0;
            const cx4::PatchGridHandle grid(&g.surface, cx4::getFacePatches(g.surface, face));
            ASSERT_NE(grid.index(), -1);
            for (int32_t a = 0; a <= 4; ++a)
                for (int32_t b = 0; b <= 4; ++b) {
                    const double s = grid.firstKnotU() + 0.25 * a * (grid.lastKnotU() - grid.firstKnotU());
                    const double t = grid.firstKnotV() + 0.25 * b * (grid.lastKnotV() - grid.firstKnotV());
                    const auto p = grid.evaluateAt(s, t, g.surface.tolerance());
                    sum = std::max(sum, std::fabs(p.w - 1.0));
                    if (onPlane)
                        plane = std::max(plane, std::fabs(p.z - cxtest::planeZ(p.x, p.y)));
                }
        }
        EXPECT_LE(sum, 1e-10);
        EXPECT_LE(plane, 1e-10);
        EXPECT_GT(planar, 0);
    }
}

// A compound grip on a regular vertex (the example grid's middle vertex, spoke length 1 every
// way) with two faces subdivided near it. The update's enforcement carries the grip's rows out
// to the next vertex along them; where they end, they read two lines on as a T-junction's
// extension does, and there they met a subdivision's T-junction's extension, which was left as
// it was: the functions missed the sum by 0.045 (faces 0 then 1) and 0.065 (0 then 6). Faces are
// numbered as after the first subdivision, which keeps the old numbers.
TEST(SubdividedGridSums, SubdivisionsBesideACompoundGripKeepTheSum)
{
    const struct {
        int32_t first, second, cap;
    } rows[] = {{0, 1, 0}, {0, 1, 1}, {0, 6, 2}};
    cxtest::ElemRefresh refresh;
    for (const auto& row : rows) {
        SCOPED_TRACE("faces " + std::to_string(row.first) + " then " + std::to_string(row.second) + ", cap type " +
                     std::to_string(row.cap));
        cx4::CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(cxtest::exampleText("attached4x4.cxm")));
        surface.capType() = row.cap;
        ASSERT_EQ(cx4::FnBFun(&surface).update(), 0);
        for (const int32_t face : {row.first, row.second}) {
            TopologyManip manip(surface);
            cx4::TopologyEditor(surface).subdivideFace(manip, face);
            manip.commitStep();
            ASSERT_EQ(cx4::FnBFun(&surface).update(), 0);
        }
        EXPECT_LE(cxtest::measureFaces(surface).sum, 1e-10);
        cx4::CorvexSurface copy;
        ASSERT_TRUE(copy.readFromString(textOf(surface)));
        ASSERT_EQ(cx4::FnBFun(&copy).update(), 0);
        EXPECT_LE(cxtest::measureFaces(copy).sum, 1e-10) << "read from its text";
    }
}

} // namespace
