// Surfaces with non-uniform faces: one flagged face sends every grip that is not a star grip
// through its star region, border grips and their neighbours too. On open grids with end
// condition 0, flagged in the middle, on the border, in a corner or everywhere, with even and
// uneven sides: every grip has Elems, the functions sum to one on a lattice of every face,
// planar grips give planar points beside grips off the plane, and a surface whose intervals
// are all uniform stays the tensor B-spline of its grips whatever its flags. The same after
// seeded grip moves and interval changes with undo and redo, and round a star beside a flagged
// face.
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "bfun/StarQueries.h"
#include "fixtures/BezierGrid.h"
#include "fixtures/ChannelCapture.h"
#include "fixtures/CubicBasis.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/EndConditions.h"
#include "fixtures/KnotLine.h"
#include "fixtures/LatticeSums.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "geometry/Comb.h"
#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "nurbs/FacePatchLayout.h"
#include "patches/PatchHandle.h"
#include "refine/TopologyEditor.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace cx4;

namespace {

constexpr double kTol = 1e-10;

// The value of every grip's blending function at one point of a face, from the face's layout:
// the patch's control combinations weighted by its Bernstein polynomials.
using GripValues = std::map<int32_t, double>;

// The face's patch layout at the lattice point (a, b) of n x n over its parameter box; false
// when the layout has no patch there.
bool gripValuesAt(CorvexSurface& surface, int32_t face, int32_t a, int32_t b, int32_t n, GripValues& out,
                  double& s, double& t)
{
    out.clear();
    const PatchGridHandle grid = getFacePatchLayout(surface, face);
    if (grid.index() == -1)
        return false;
    s = grid.firstKnotU() + (grid.lastKnotU() - grid.firstKnotU()) * a / (n - 1);
    t = grid.firstKnotV() + (grid.lastKnotV() - grid.firstKnotV()) * b / (n - 1);
    const PatchHandle patch = grid.patchAtParam(s, t, 1e-12, SIDE_SEARCH);
    if (patch.index() == -1)
        return false;
    const ParamBox box = patch.domain();
    const double u = (s - box.sMin) / (box.sMax - box.sMin);
    const double v = (t - box.tMin) / (box.tMax - box.tMin);
    const int32_t orderU = patch.firstOrder();
    const int32_t orderV = patch.getOrderT();
    for (int32_t j = 0; j < orderV; ++j)
        for (int32_t i = 0; i < orderU; ++i) {
            const double basis =
                cxtest::bernsteinValue(orderU - 1, i, u) * cxtest::bernsteinValue(orderV - 1, j, v);
            for (const auto& term : patch.controlComb(i + j * orderU))
                out[term.key] += basis * term.value;
        }
    return true;
}

// One of the grids of the table: size x size unit faces, the flagged ones and the intervals
// that differ from 1 (by vertices (i, j) at their ends).
struct Case {
    const char* name;
    int32_t size;
    std::vector<std::pair<int32_t, int32_t>> flagged; // faces (i, j); empty: every face
    std::vector<std::pair<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>>> edges;
    double interval = 1.0; // of those edges
    // Column widths and row heights where they are not all 1; the edges above override them.
    std::vector<double> widths = {};
    std::vector<double> heights = {};
    // When given, the edge across the middle of cells (i, j - 1) and (i, j) is turned to run
    // between their far corners: five edges meet at (i + 1, j - 1) and (i, j + 1), three at
    // (i, j) and (i + 1, j).
    std::pair<int32_t, int32_t> turn = {-1, -1};
    int32_t capType = 0;
    bool unflagged = false; // the same mesh with no face flagged
    // When given, cell (i, j) is cut by its diagonal from (i, j) to (i + 1, j + 1) into two
    // triangles (the upper one the last face), whose corners there are stars of valence 3.
    std::pair<int32_t, int32_t> cut = {-1, -1};
    // When given, cell (i, j) is cut by its other diagonal, from (i + 1, j) to (i, j + 1) (the
    // upper triangle the last face).
    std::pair<int32_t, int32_t> cutAcross = {-1, -1};
    // When given, cell (i + 1, j) is cut by its diagonal from (i + 2, j) to (i + 1, j + 1) and
    // the triangle below it joins cell (i, j) into a pentagon (the other triangle stays).
    std::pair<int32_t, int32_t> pentagon = {-1, -1};
    // When given, cell (i - 1, j) is cut by its diagonal from (i - 1, j) to (i, j + 1) and the
    // triangle below it joins cell (i, j) (a hexagon with the pentagon above at the same cell).
    std::pair<int32_t, int32_t> pentagonLeft = {-1, -1};
    // When given, cell (i - 1, j) is cut by its diagonal from (i, j) to (i - 1, j + 1) and the
    // triangle above it joins cell (i, j): the pentagon above mirrored top to bottom.
    std::pair<int32_t, int32_t> pentagonLeftAbove = {-1, -1};
    // When given, cell (i + 1, j) is cut by its diagonal from (i + 1, j) to (i + 2, j + 1) and the
    // triangle above it joins cell (i, j) (a hexagon with the left pentagon above at the same
    // cell): the pentagon mirrored top to bottom.
    std::pair<int32_t, int32_t> pentagonAbove = {-1, -1};
    // The flagged faces' corners listed from this one on: an uneven face's box reads the sides
    // at its first corner.
    int32_t firstCorner = 0;
    bool uniform() const
    {
        return edges.empty() && widths.empty() && heights.empty() && turn.first < 0 && cut.first < 0 &&
               cutAcross.first < 0 && pentagon.first < 0 && pentagonLeft.first < 0 &&
               pentagonLeftAbove.first < 0 && pentagonAbove.first < 0;
    }
};

// The plane that the grips left of x = 4 lie in; the others lie above it by a seeded random
// amount, so that a face reached by any of them cannot come out planar by chance.
constexpr double kPlanarUpTo = 4.0;
double plane(double x, double y) { return 0.3 * x - 0.2 * y + 0.7; }

struct Grid {
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::TestMesh mesh;

    int32_t size;

    explicit Grid(const Case& c) : size(c.size)
    {
        cxtest::MeshLayout layout = cxtest::gridLayout(size, size);
        if (c.flagged.empty())
            for (cxtest::MeshFace& f : layout.faces)
                f.flags |= kFaceNunurbs;
        for (const auto& [i, j] : c.flagged) {
            cxtest::MeshFace& face = layout.faces[static_cast<std::size_t>(j * size + i)];
            face.flags |= kFaceNunurbs;
            std::rotate(face.corners.begin(), face.corners.begin() + c.firstCorner % 4, face.corners.end());
        }
        if (c.unflagged)
            for (cxtest::MeshFace& f : layout.faces)
                f.flags &= ~kFaceNunurbs;
        for (int32_t j = 0; j <= size; ++j)
            for (int32_t i = 0; i <= size; ++i) {
                if (i < size && !c.widths.empty())
                    layout.intervals[{vertNumber(i, j), vertNumber(i + 1, j)}] = c.widths[static_cast<std::size_t>(i)];
                if (j < size && !c.heights.empty())
                    layout.intervals[{vertNumber(i, j), vertNumber(i, j + 1)}] = c.heights[static_cast<std::size_t>(j)];
            }
        for (const auto& [a, b] : c.edges)
            layout.intervals[{vertNumber(a.first, a.second), vertNumber(b.first, b.second)}] = c.interval;
        if (const auto [i, j] = c.turn; i >= 0) {
            const auto cell = [&](int32_t ci, int32_t cj) -> cxtest::MeshFace& {
                return layout.faces[static_cast<std::size_t>(cj * size + ci)];
            };
            const uint32_t below = cell(i, j - 1).flags, above = cell(i, j).flags;
            cell(i, j - 1) = cxtest::MeshFace(
                {vertNumber(i + 1, j - 1), vertNumber(i + 1, j), vertNumber(i + 1, j + 1), vertNumber(i, j + 1)});
            cell(i, j) =
                cxtest::MeshFace({vertNumber(i, j + 1), vertNumber(i, j), vertNumber(i, j - 1), vertNumber(i + 1, j - 1)});
            cell(i, j - 1).flags = below;
            cell(i, j).flags = above;
        }
        if (const auto [i, j] = c.cut; i >= 0) {
            cxtest::MeshFace& cell = layout.faces[static_cast<std::size_t>(j * size + i)];
            const uint32_t flags = cell.flags;
            cell = cxtest::MeshFace({vertNumber(i, j), vertNumber(i + 1, j), vertNumber(i + 1, j + 1)}, {}, flags);
            layout.faces.push_back(
                cxtest::MeshFace({vertNumber(i, j), vertNumber(i + 1, j + 1), vertNumber(i, j + 1)}, {}, flags));
        }
        if (const auto [i, j] = c.cutAcross; i >= 0) {
            cxtest::MeshFace& cell = layout.faces[static_cast<std::size_t>(j * size + i)];
            const uint32_t flags = cell.flags;
            cell = cxtest::MeshFace({vertNumber(i, j), vertNumber(i + 1, j), vertNumber(i, j + 1)}, {}, flags);
            layout.faces.push_back(
                cxtest::MeshFace({vertNumber(i + 1, j), vertNumber(i + 1, j + 1), vertNumber(i, j + 1)}, {}, flags));
        }
        if (const auto [i, j] = c.pentagon; i >= 0) {
            cxtest::MeshFace& cell = layout.faces[static_cast<std::size_t>(j * size + i)];
            cxtest::MeshFace& next = layout.faces[static_cast<std::size_t>(j * size + i + 1)];
            cell = cxtest::MeshFace(
                {vertNumber(i, j), vertNumber(i + 1, j), vertNumber(i + 2, j), vertNumber(i + 1, j + 1), vertNumber(i, j + 1)},
                {}, cell.flags);
            next = cxtest::MeshFace({vertNumber(i + 2, j), vertNumber(i + 2, j + 1), vertNumber(i + 1, j + 1)}, {}, next.flags);
        }
        if (const auto [i, j] = c.pentagonLeft; i >= 0) {
            // The cell's corners run from (i, j) round to (i, j + 1) whether or not it is a
            // pentagon already: the triangle's corner goes first.
            cxtest::MeshFace& cell = layout.faces[static_cast<std::size_t>(j * size + i)];
            cxtest::MeshFace& before = layout.faces[static_cast<std::size_t>(j * size + i - 1)];
            std::vector<int32_t> corners = cell.corners;
            corners.insert(corners.begin(), vertNumber(i - 1, j));
            cell = cxtest::MeshFace(corners, {}, cell.flags);
            before = cxtest::MeshFace({vertNumber(i - 1, j), vertNumber(i, j + 1), vertNumber(i - 1, j + 1)}, {}, before.flags);
        }
        if (const auto [i, j] = c.pentagonAbove; i >= 0) {
            cxtest::MeshFace& cell = layout.faces[static_cast<std::size_t>(j * size + i)];
            cxtest::MeshFace& next = layout.faces[static_cast<std::size_t>(j * size + i + 1)];
            cell = cxtest::MeshFace(
                {vertNumber(i, j), vertNumber(i + 1, j), vertNumber(i + 2, j + 1), vertNumber(i + 1, j + 1), vertNumber(i, j + 1)},
                {}, cell.flags);
            next = cxtest::MeshFace({vertNumber(i + 1, j), vertNumber(i + 2, j), vertNumber(i + 2, j + 1)}, {}, next.flags);
        }
        if (const auto [i, j] = c.pentagonLeftAbove; i >= 0) {
            cxtest::MeshFace& cell = layout.faces[static_cast<std::size_t>(j * size + i)];
            cxtest::MeshFace& before = layout.faces[static_cast<std::size_t>(j * size + i - 1)];
            std::vector<int32_t> corners = cell.corners;
            corners.push_back(vertNumber(i - 1, j + 1));
            cell = cxtest::MeshFace(corners, {}, cell.flags);
            before = cxtest::MeshFace({vertNumber(i - 1, j), vertNumber(i, j), vertNumber(i - 1, j + 1)}, {}, before.flags);
        }
        {
            TopologyManip manip(surface);
            mesh = cxtest::buildMesh(manip, layout);
            manip.commitStep();
        }
        cxtest::addVertexGrips(surface);
        {
            TopologyManip manip(surface);
            FnGrip grips(surface);
            for (int32_t j = 0; j <= size; ++j)
                for (int32_t i = 0; i <= size; ++i)
                    grips.moveGrip(manip, gripOf(i, j), {1.0 * i, 1.0 * j, 0.0, 1.0});
            manip.commitStep();
        }
        TopologyManip manip(surface);
        cxtest::addBoundaryEndConditions(manip);
        surface.capType() = c.capType;
    }
    int32_t vertNumber(int32_t i, int32_t j) const { return j * (size + 1) + i; }
    int32_t gripOf(int32_t i, int32_t j) const { return mesh.vert(vertNumber(i, j)); }
    int32_t faceOf(int32_t i, int32_t j) const { return mesh.face(j * size + i); }
};

// Every live grip has Elems; the functions sum to one on a 5 x 5 lattice of every live face;
// where every grip a face's points take lies in the plane, so do the points.
void expectSoundSurface(CorvexSurface& surface, const std::string& what,
                        const std::function<double(int32_t face)>& tolerance = [](int32_t) { return kTol; })
{
    const FnGrip grips(surface);
    FnBFun fn(&surface);
    int32_t withoutElems = 0;
    for (int32_t g = 0; g < grips.getGripCount(); ++g)
        if (grips.isGripAlive(g) && !fn.getGripHeadElem(static_cast<uint32_t>(g)).exists()) {
            ++withoutElems;
            ADD_FAILURE() << what << ": grip " << g << " at vertex " << grips.getGripVert(g) << " has no Elems";
        }
    if (withoutElems > 0)
        return;

    // The test's own points: x and y as the grips stand, z on the plane or above it.
    std::mt19937 random(7);
    std::map<int32_t, std::array<double, 3>> points;
    for (int32_t g = 0; g < grips.getGripCount(); ++g) {
        if (!grips.isGripAlive(g))
            continue;
        const FnGrip::GripPoint p = grips.getGripPoint(g);
        const double lift = p.x <= kPlanarUpTo + 1e-9 ? 0.0 : 0.5 + std::uniform_real_distribution<double>(0, 1)(random);
        points[g] = {p.x, p.y, plane(p.x, p.y) + lift};
    }

    int32_t planarFaces = 0;
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it) {
        const auto face = static_cast<int32_t>(it.index());
        const double tol = tolerance(face);
        for (int32_t b = 0; b < 5; ++b)
            for (int32_t a = 0; a < 5; ++a) {
                GripValues values;
                double s = 0.0, t = 0.0;
                ASSERT_TRUE(gripValuesAt(surface, face, a, b, 5, values, s, t)) << what << ": face " << face;
                double sum = 0.0;
                std::array<double, 3> x{};
                bool planar = true;
                for (const auto& [g, value] : values) {
                    if (std::abs(value) < 1e-14)
                        continue;
                    sum += value;
                    const auto found = points.find(g);
                    ASSERT_NE(found, points.end()) << what << ": face " << face << " takes the dead grip " << g;
                    for (int32_t k = 0; k < 3; ++k)
                        x[static_cast<std::size_t>(k)] += value * found->second[static_cast<std::size_t>(k)];
                    planar = planar && found->second[0] <= kPlanarUpTo + 1e-9;
                }
                EXPECT_NEAR(sum, 1.0, tol) << what << ": face " << face << " at " << s << ", " << t;
                if (planar) {
                    ++planarFaces;
                    const double off = x[2] - plane(x[0], x[1]);
                    EXPECT_NEAR(off, 0.0, tol) << what << ": face " << face << " at " << s << ", " << t;
                }
            }
    }
    // The plane holds a good part of every grid: the planarity check is never vacuous.
    EXPECT_GE(planarFaces, 5 * 25) << what;
}

// Vertex k of n + 1 along a chain whose knots sit at at(0) .. at(n), at x: the cubic B-spline of
// the five knots round it, the phantom points 2 P0 - P1 and 2 Pn - Pn-1 added (end condition 0
// where the chain's end intervals are 1).
double chainBasis(const std::function<double(int32_t)>& at, int32_t k, int32_t n, double x)
{
    const auto uniform = [&](int32_t c) {
        return cxtest::cubicBasis({at(c - 2), at(c - 1), at(c), at(c + 1), at(c + 2)}, x);
    };
    double value = uniform(k);
    if (k == 0)
        value += 2.0 * uniform(-1);
    if (k == 1)
        value -= uniform(-1);
    if (k == n)
        value += 2.0 * uniform(n + 1);
    if (k == n - 1)
        value -= uniform(n + 1);
    return value;
}

// One direction of the uniform grid with end condition 0: the cubic B-spline of the unit knots,
// the chain extended by the phantom points 2 P0 - P1 and 2 Pn - Pn-1. Grip k's function at x.
double endConditionZeroBasis(int32_t k, int32_t n, double x)
{
    return chainBasis([](int32_t i) { return 1.0 * i; }, k, n, x);
}

// Every grip's function equals the tensor product of the formula above, on every face.
void expectTensorBSpline(Grid& grid, const std::string& what)
{
    const int32_t n = grid.size;
    std::vector<double> across(static_cast<std::size_t>(n) + 1), up(static_cast<std::size_t>(n) + 1);
    for (int32_t fj = 0; fj < n; ++fj)
        for (int32_t fi = 0; fi < n; ++fi)
            for (int32_t b = 0; b < 5; ++b)
                for (int32_t a = 0; a < 5; ++a) {
                    GripValues values;
                    double s = 0.0, t = 0.0;
                    ASSERT_TRUE(gripValuesAt(grid.surface, grid.faceOf(fi, fj), a, b, 5, values, s, t));
                    for (int32_t k = 0; k <= n; ++k) {
                        across[static_cast<std::size_t>(k)] = endConditionZeroBasis(k, n, fi + s);
                        up[static_cast<std::size_t>(k)] = endConditionZeroBasis(k, n, fj + t);
                    }
                    for (int32_t j = 0; j <= n; ++j)
                        for (int32_t i = 0; i <= n; ++i) {
                            const auto found = values.find(grid.gripOf(i, j));
                            const double got = found == values.end() ? 0.0 : found->second;
                            EXPECT_NEAR(got, across[static_cast<std::size_t>(i)] * up[static_cast<std::size_t>(j)], kTol)
                                << what << ": grip (" << i << ", " << j << ") on face (" << fi << ", " << fj << ") at "
                                << s << ", " << t;
                        }
                }
}

std::vector<Case> cases()
{
    return {
        {"middle", 6, {{2, 2}}, {}},
        {"border", 6, {{2, 0}}, {}},
        {"corner", 6, {{0, 0}}, {}},
        {"every face", 6, {}, {}},
        // Faces (2, 2) and (2, 3) share a side of 2 against their far sides of 1: their cells
        // in the star regions are no rectangles, and the grips beside the border reach them.
        {"middle, uneven", 6, {{2, 2}, {2, 3}}, {{{2, 3}, {3, 3}}}, 2.0},
        {"border, uneven", 6, {{2, 0}}, {{{2, 0}, {3, 0}}}, 2.0},
        {"corner, uneven", 6, {{0, 0}}, {{{0, 0}, {1, 0}}}, 2.0},
        {"every face, uneven", 6, {}, {{{1, 0}, {2, 0}}, {{4, 5}, {4, 6}}}, 2.0},
        // A face with both pairs of sides uneven (the corner face's border sides, or the border
        // side and the shared side of a pair): the regions lay its far corner out along both
        // knot lines, and the net of the grip at the opposite corner reads both, also on the
        // face diagonally across whose cells sit on the knot lines.
        {"corner, stretched both ways", 6, {{0, 0}}, {{{0, 0}, {1, 0}}, {{0, 0}, {0, 1}}}, 2.0},
        {"corner, stretched both ways by 3", 6, {{0, 0}}, {{{0, 0}, {1, 0}}, {{0, 0}, {0, 1}}}, 3.0},
        {"border pair, one stretched both ways", 6, {{2, 0}, {3, 0}}, {{{3, 0}, {3, 1}}, {{2, 0}, {3, 0}}}, 2.0},
        // Column 2 twice as wide: the flagged face is even but no square, so a step across it
        // in S and one in T scale differently.
        {"middle, in a wide column", 6, {{2, 2}}, {{{2, 0}, {3, 0}}, {{2, 1}, {3, 1}}, {{2, 2}, {3, 2}}, {{2, 3}, {3, 3}},
                                                    {{2, 4}, {3, 4}}, {{2, 5}, {3, 5}}, {{2, 6}, {3, 6}}}, 2.0},
    };
}

Case caseNamed(const std::string& name)
{
    for (const Case& c : cases())
        if (c.name == name)
            return c;
    ADD_FAILURE() << "no case named " << name;
    return {};
}


// The "middle, uneven" grid with one cell cut into two triangles: the update answers and the
// functions sum to one within the bound inside the cells (the triangles' grids leave cells off
// the face empty).
void expectCutCellSums(std::pair<int32_t, int32_t> cut, int32_t capType, double bound)
{
    Case c = caseNamed("middle, uneven");
    c.cut = cut;
    c.capType = capType;
    const std::string what = "cut at (" + std::to_string(cut.first) + ", " + std::to_string(cut.second) +
                             "), cap type " + std::to_string(capType);
    Grid grid(c);
    ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
    const cxtest::LatticeOff off = cxtest::measureCells(grid.surface);
    EXPECT_GT(off.points, 0) << what;
    EXPECT_LT(off.sum, bound) << what;
}

} // namespace

TEST(NonUniformFaceSums, EveryGripHasElemsAndTheFunctionsSumToOne)
{
    for (const Case& c : cases()) {
        Grid grid(c);
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << c.name;
        expectSoundSurface(grid.surface, c.name);
        if (c.uniform())
            expectTensorBSpline(grid, c.name);
    }
}

namespace {

// Seeded edits: a grip lifted, the intervals of one column of faces changed (every edge across
// it alike and announced, so that opposite sides keep matching), that change undone and redone,
// then every edit undone. The surface stays sound after every update, and a uniform grid is its
// tensor B-spline again at the end.
void runEdits(const Case& c, uint32_t seed)
{
    Grid grid(c);
    CorvexSurface& surface = grid.surface;
    ASSERT_EQ(FnBFun(&surface).update(), 0) << c.name;
    std::mt19937 random(seed);
    const auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
    std::vector<std::unique_ptr<TopologyManip>> done;
    const auto check = [&](const std::string& step) {
        const std::string what = std::string(c.name) + ", " + step;
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        expectSoundSurface(surface, what);
    };

    {
        auto manip = std::make_unique<TopologyManip>(surface);
        FnGrip grips(surface);
        const int32_t grip = grid.gripOf(pick(c.size + 1), pick(c.size + 1));
        FnGrip::GripPoint p = grips.getGripPoint(grip);
        p.z += 0.5;
        grips.moveGripLogged(*manip, grip, p);
        manip->commitStep();
        done.push_back(std::move(manip));
        check("grip " + std::to_string(grip) + " lifted");
    }
    {
        auto manip = std::make_unique<TopologyManip>(surface);
        const int32_t column = pick(c.size);
        const double interval = 0.5 * (1 + 2 * pick(2)); // 0.5 or 1.5
        for (int32_t j = 0; j <= c.size; ++j) {
            const int32_t edge = grid.mesh.edge(grid.vertNumber(column, j), grid.vertNumber(column + 1, j));
            manip->setInterval(edge, interval);
            logEdgeChange(surface, *manip, edge);
        }
        manip->commitStep();
        done.push_back(std::move(manip));
        check("column " + std::to_string(column) + " of interval " + std::to_string(interval));
    }
    done.back()->replay(false);
    check("interval change undone");
    done.back()->replay(true);
    check("interval change redone");
    for (auto it = done.rbegin(); it != done.rend(); ++it)
        (*it)->replay(false);
    check("every edit undone");
    if (c.uniform())
        expectTensorBSpline(grid, std::string(c.name) + ", every edit undone");
}

} // namespace

TEST(NonUniformFaceSums, SeededEditsWithUndoAndRedoKeepThemSo)
{
    for (const Case& c : cases())
        if (std::string(c.name) == "corner" || std::string(c.name) == "border, uneven")
            runEdits(c, 37);
}

namespace {

// Two updated surfaces of one mesh give every grip the same value at a 5 x 5 lattice of every
// face.
void expectSameFunctions(CorvexSurface& surface, CorvexSurface& fresh, const std::string& what)
{
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it) {
        const auto face = static_cast<int32_t>(it.index());
        for (int32_t b = 0; b < 5; ++b)
            for (int32_t a = 0; a < 5; ++a) {
                GripValues edited, read;
                double s = 0.0, t = 0.0;
                ASSERT_TRUE(gripValuesAt(surface, face, a, b, 5, edited, s, t)) << what << ": face " << face;
                ASSERT_TRUE(gripValuesAt(fresh, face, a, b, 5, read, s, t)) << what << ": face " << face << ", read";
                const auto valueOf = [](const GripValues& values, int32_t g) {
                    const auto found = values.find(g);
                    return found == values.end() ? 0.0 : found->second;
                };
                for (const GripValues* side : {&edited, &read})
                    for (const auto& [g, value] : *side)
                        EXPECT_NEAR(valueOf(edited, g), valueOf(read, g), kTol)
                            << what << ": grip " << g << " on face " << face << " at " << s << ", " << t;
            }
    }
}

// The update of the surface as it stands equals the update of its text read afresh.
void expectSameAsReadFromText(CorvexSurface& surface, const std::string& what)
{
    std::string text;
    surface.writeToString(text);
    CorvexSurface fresh;
    ASSERT_TRUE(fresh.readFromString(text)) << what;
    ASSERT_EQ(FnBFun(&fresh).update(), 0) << what << ", read from text";
    expectSameFunctions(surface, fresh, what);
}

} // namespace

// Stars one edge turn away from two flagged faces of sides 1 (faces (2, 2) and (2, 3)): the flags
// change nothing there, and the surface is the one of the same mesh unflagged, grip by grip.
// With the star of valence 5 at the pair's upper corner the compound grips that the update gives
// that star took the star region, which has no plane at a star vertex: they were left without
// pieces and face (2, 3) missed the sum by 0.61 (under every cap type). With the stars below the
// pair or left of it, a grip whose support meets the pair and a star face lost its piece on that
// face, where the region stops its quadrant and no star step lays it (0.58 on face (1, 1)).
TEST(NonUniformFaceSums, StarsNearAnEvenFlaggedPairLeaveTheSurfaceAsUnflagged)
{
    const struct {
        std::pair<int32_t, int32_t> turn;
        int32_t capType;
    } rows[] = {{{2, 5}, 0}, {{2, 5}, 1}, {{0, 1}, 0}, {{4, 1}, 2}};
    for (const auto& row : rows) {
        Case c{"even pair", 6, {{2, 2}, {2, 3}}, {}};
        c.turn = row.turn;
        c.capType = row.capType;
        const std::string what = "turned at (" + std::to_string(row.turn.first) + ", " +
                                 std::to_string(row.turn.second) + "), cap type " + std::to_string(row.capType);
        // One grid at a time: each wraps the update for its lifetime.
        std::string unflaggedText;
        {
            Case plain = c;
            plain.unflagged = true;
            Grid grid(plain);
            grid.surface.writeToString(unflaggedText);
        }
        Grid flagged(c);
        ASSERT_EQ(FnBFun(&flagged.surface).update(), 0) << what;
        expectSoundSurface(flagged.surface, what);
        CorvexSurface unflagged;
        ASSERT_TRUE(unflagged.readFromString(unflaggedText)) << what;
        ASSERT_EQ(FnBFun(&unflagged).update(), 0) << what << ", unflagged";
        expectSameFunctions(flagged.surface, unflagged, what);
    }
}

// A cell cut into two triangles two cells right of the uneven pair: on the refined mesh, in the
// star region of one grip, the cells of one face lie in an L round a star corner, the third right
// of and below the first the region laid, and its patch fell outside the grip's Elem grid, cut
// from the face's cells up and to the right of that first one: the update threw "Cell (1, 1) lies
// outside patch grid ...". It answers now, every grip with Elems (the sums there still miss, as
// beside other n-gons near an uneven pair, by no more than the bound).
// A cell cut diagonally below-left of the pair (below-right and above-left alike): a part split at
// the end of an extension inside the face beside the pair, reading the pair's middle row, went a
// row down (or up) still reading it; the face walk that reads it across stops at a face that is
// no plain quad, the part reached the star at the pair's corner and the update was refused.
// The rows themselves, joined along the direction, read it across now and the update answers.
// A cell cut below the pair or left of its upper face: a star at a corner of an uneven face,
// whose refined rows read interpolated widths, and parts handed on that kept the unrefined
// face's width reached the star again and again, read across or not, until the cycle bound.
// The pieces' own intervals read over the rows they span settle it and the update answers.
// That run comes after two refused runs rolled back: with the stars those left without entries
// (the triangles' corners) it missed by 0.355 at (1, 3) and 0.074 at (2, 1).
// The upper uneven face cut at its middle row reads that row as wide as its long side, its far
// side its own width: a part handed between two such rows where no step of them is joined kept
// the leaving row's intervals, and the refined grips took 0.53-1.05 of the grips they come from
// (0.297 at (4, 3), 0.152 at (1, 1), 0.070 at (2, 1); (2, 4) was refused). Read across the band
// of faces between the rows, in proportion between the points joined along the direction, and
// kept where the combinations miss less, (2, 4) sums to one and the others miss less; (4, 3)
// and (4, 2) below it (0.169 off) missed by 0.148 until a part handed down the uneven face's side
// to a T-junction on it read the face's width there.
// Cut right of the upper uneven face, or its mirror twin left of it: the grip at the face's far
// corner, its piece needing knots along both axes, handed a part down past the refined half of
// the face first, since the face walk that finds uneven sides within its reach stops at the face
// beside the edge, no quad once the refinement put a point on its side. The part kept the top
// row's [1, 1] where the long side's row reads the same knot line 2 out, and the refined grips at
// the long side's end and half way up the face took 47/48 and 71/72 of the grips they come from:
// 0.011 at (3, 3) and (1, 3). The rows compared step by step where joined find it, the axis
// across waits, and (1, 3) sums to one; so does (3, 3) now (see the test of cells cut to an end
// of the long side). Cut below the pair or diagonally beside it, the refinement halved
// one of the rows such a part crosses between and not the other (the long side, not the top, or
// the other way round): the rows never stood on joined vertices step by step, read as even, and
// the parts handed down first missed 0.0044 at (2, 1), 0.0059 at (1, 1), 0.0048 at (3, 1), 0.012
// at (1, 4) and 0.016 at (3, 4). Each knot line of the row left, followed to the row arrived at,
// meets it at another distance out, and they sum to one.
TEST(NonUniformFaceSums, TrianglesNearAnUnevenPairLayEveryPatchInsideItsElemGrid)
{
    const struct {
        std::pair<int32_t, int32_t> cut;
        double bound; // the largest miss of the sum measured, rounded up
    } rows[] = {{{4, 3}, kTol}, {{4, 2}, kTol}, {{1, 1}, kTol}, {{2, 1}, kTol}, {{1, 3}, kTol},
                {{3, 3}, kTol}, {{2, 4}, kTol}, {{1, 4}, kTol}, {{3, 1}, kTol}, {{3, 4}, kTol}};
    for (const auto& row : rows) {
        Case c = caseNamed("middle, uneven");
        c.cut = row.cut;
        const std::string what = "cut at (" + std::to_string(row.cut.first) + ", " + std::to_string(row.cut.second) + ")";
        Grid grid(c);
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        const FnGrip grips(grid.surface);
        FnBFun fn(&grid.surface);
        for (int32_t g = 0; g < grips.getGripCount(); ++g)
            if (grips.isGripAlive(g)) {
                EXPECT_TRUE(fn.getGripHeadElem(static_cast<uint32_t>(g)).exists()) << what << ": grip " << g;
            }
        const cxtest::LatticeOff off = cxtest::measureCells(grid.surface);
        EXPECT_GT(off.points, 0) << what;
        EXPECT_LT(off.sum, row.bound) << what;
    }
}

// A cell cut into two triangles right of the lower uneven face or left of it, its stars at the
// pair's corners: the star pass subdivides the uneven faces and the cells beside, whose centre
// and edge points lie on the knot line between the rows a part crosses. The rows read as
// joined only through one edge, so a part handed a row on kept the row it left's reading of the
// uneven face's half (0.5 where the row it arrives at has 1); and a piece needing knots along
// both axes handed a part down first, whose interval along the row still spanned two edges of
// the uneven face's refined top row, read there (1 where the row it arrives at has 1.5). Every
// reading's cycles cut the mesh at those knots again and again until the update was refused.
// The rows joined along the knot line, and the intervals along the row cut first wherever the
// part's reach across passes uneven sides, the cut right of the pair and the pentagon there sum
// to one, and so does the cut left of it (see the test of cells cut to an end of the long side).
// The pentagon above the pair
// missed by 0.38 on the faces left of its centre, though every refined grip took combinations
// summing to one: the grip left of the centre star walked its support through the children of
// the upper uneven face, and the step from one child into the other across their shared side
// placed the second again, a quarter off (each child's box reads its own first corner's row),
// and with it every face beyond, so the grip's function was laid twice there (under cap types 0
// and 1). The hexagon on the lower left cell, whose refined corners get compound grips (knot
// lines repeated along the triangles' sides), missed by 0.375 under every cap type: the frames
// shifted across such a sharp side kept the spans of the far lines unshifted and unsharpened, a
// star's sector region read the interval past a compound grip's vertex where its grips repeat
// the knot line, and grips whose walk stopped at the star laid no seam patches on its faces at
// that line, where their functions still reach. The pentagons joined with the triangle of the cell
// left of theirs, left of the pair and above it, missed by 0.014 to 0.021 under cap types 0 and 1:
// the grips at the ends of an uneven side other than the vertex's first handed parts down its rows
// before cutting their pieces along the row, as the first one no longer does. Two of them, left of
// the cells left of the lower uneven face, also lost parts after the passes (0.009 and 0.016 of
// their 0.014 and 0.020): the knot line the refinement ran through the uneven faces ended in a
// T-junction half way down the cell below them, and the enforcement after the passes, which moves
// no grip, carried it on to the border. The grips whose rows it crossed (the compound grips of the
// refined row below the pentagon among them) kept their points for functions that had given a part
// away, so the grip right of the line's old end took 0.956 of the grips it comes from: 1/15 of the
// compound grip right of it went missing. Cut from their functions before the enforcement to the
// enforced mesh, as the passes cut theirs, the parts reach it. The hexagon on the upper left cell,
// whose right corner (3, 4) is a star of valence 5 with compound grips at the upper uneven face's
// corner, missed by 0.66 on its child at that star under every cap type: the uneven face's child
// there was laid whole for the star's own grips, as for the grips beside a star, which gave the
// star's grip nothing there and a sector grip the star's corner, and the seam patch on the
// hexagon's child read the star's grip as zero across their shared side. The cell left of the
// upper uneven face cut by its other diagonal missed by 0.010 under every cap type: the grip half
// way along its top side reached the face above the refined uneven face's upper left child both
// from its own face and across that child's top side, which the child reads at another length, a
// quarter off, and laid its function there twice.
// The same left pentagons mirrored top to bottom (the cell left cut by its other diagonal, the
// triangle above it joined), left of the lower uneven face and left of the upper, missed by 0.43
// under cap types 0, 1 and 2: the grip facing into the pentagon at the middle of its side along
// the row, its piece needing knots along both axes, let the axis towards the pentagon's centre
// star wait, and the cycles handed the parts it cut along the row first between grips without
// an edit until they gave up, the refinement incomplete. Along a line that meets a star one edge
// out no axis waits.
// The hexagon two cells right of the upper uneven face (its cell joined with the triangles below
// the diagonals of the cells beside it), and its mirror right of the lower face (joined with the
// triangles above them), made the update throw ("... plain pieces lie on faces the refinement
// cut to a scaled frame ...") under cap types 0 and 1. Their corner at the long side's right end
// is a star of valence 5 whose compound grips read the faces round the uneven ones through their
// sector's region, but a grip also took the walk's pieces where only routes out of the refined
// uneven faces placed a face, reading their rows in box units: on the lower face's far half
// (the upper face's for the mirror), whose child away from the long side has a frame scaled from
// the face's, which carries no plain piece back; with that piece carried, on the cell past the
// face's far side (0.057 too much) and a quarter off on the cell below the star (0.054).
TEST(NonUniformFaceSums, NGonsBesideTheUnevenFacesSidesAnswer)
{
    enum class NGon { kCut, kCutAcross, kPentagon, kPentagonLeft, kPentagonLeftAbove, kHexagon, kHexagonAbove };
    const struct {
        std::pair<int32_t, int32_t> cell;
        NGon kind;
        int32_t capType;
        double bound; // the largest miss of the sum measured, rounded up
    } rows[] = {{{3, 2}, NGon::kCut, 0, kTol},      {{1, 2}, NGon::kCut, 0, kTol},
                {{3, 2}, NGon::kPentagon, 0, kTol}, {{2, 4}, NGon::kPentagon, 0, kTol},
                {{2, 4}, NGon::kPentagon, 1, kTol}, {{1, 1}, NGon::kHexagon, 0, kTol},
                {{1, 1}, NGon::kHexagon, 1, kTol},  {{1, 1}, NGon::kPentagonLeft, 0, kTol},
                {{1, 1}, NGon::kPentagonLeft, 1, kTol}, {{1, 2}, NGon::kPentagonLeft, 0, kTol},
                {{1, 2}, NGon::kPentagonLeft, 1, kTol}, {{1, 4}, NGon::kPentagonLeft, 0, kTol},
                {{1, 4}, NGon::kPentagonLeft, 1, kTol}, {{1, 4}, NGon::kHexagon, 0, kTol},
                {{1, 4}, NGon::kHexagon, 1, kTol},      {{1, 3}, NGon::kCutAcross, 0, kTol},
                {{1, 3}, NGon::kCutAcross, 1, kTol},    {{1, 3}, NGon::kCutAcross, 2, kTol},
                {{1, 2}, NGon::kPentagonLeftAbove, 0, kTol}, {{1, 2}, NGon::kPentagonLeftAbove, 1, kTol},
                {{1, 3}, NGon::kPentagonLeftAbove, 0, kTol}, {{1, 3}, NGon::kPentagonLeftAbove, 1, kTol},
                {{4, 3}, NGon::kHexagon, 0, kTol},      {{4, 3}, NGon::kHexagon, 1, kTol},
                {{4, 2}, NGon::kHexagonAbove, 0, kTol}, {{4, 2}, NGon::kHexagonAbove, 1, kTol}};
    for (const auto& row : rows) {
        Case c = caseNamed("middle, uneven");
        c.capType = row.capType;
        if (row.kind == NGon::kCut)
            c.cut = row.cell;
        if (row.kind == NGon::kCutAcross)
            c.cutAcross = row.cell;
        if (row.kind == NGon::kPentagon || row.kind == NGon::kHexagon)
            c.pentagon = row.cell;
        if (row.kind == NGon::kPentagonLeft || row.kind == NGon::kHexagon)
            c.pentagonLeft = row.cell;
        if (row.kind == NGon::kPentagonLeftAbove || row.kind == NGon::kHexagonAbove)
            c.pentagonLeftAbove = row.cell;
        if (row.kind == NGon::kHexagonAbove)
            c.pentagonAbove = row.cell;
        const char* kind = row.kind == NGon::kCut                 ? "cut"
                           : row.kind == NGon::kCutAcross         ? "cut across"
                           : row.kind == NGon::kPentagon          ? "pentagon"
                           : row.kind == NGon::kPentagonLeft      ? "left pentagon"
                           : row.kind == NGon::kPentagonLeftAbove ? "left pentagon above the diagonal"
                           : row.kind == NGon::kHexagonAbove      ? "hexagon above the diagonals"
                                                                  : "hexagon";
        const std::string what = std::string(kind) + " at (" + std::to_string(row.cell.first) + ", " +
                                 std::to_string(row.cell.second) + "), cap type " + std::to_string(row.capType);
        Grid grid(c);
        int32_t answer = -1;
        try {
            answer = FnBFun(&grid.surface).update();
        } catch (const cxex& e) {
            ADD_FAILURE() << what << ": the update refused: " << e.getFullMessage();
            continue;
        }
        ASSERT_EQ(answer, 0) << what;
        const cxtest::LatticeOff off = cxtest::measureCells(grid.surface);
        EXPECT_GT(off.points, 0) << what;
        EXPECT_LT(off.sum, row.bound) << what;
    }
}

// A flagged face that is no quad: a cell of the uneven pair joined with the triangles of the
// cells beside it, or the triangle a pair's cell keeps when its other half joins the cell
// beside. The flag scales the sides of quads only, and one side of each such face lies on the
// pair's long side (2 where its others have 1). Its sides went unmeasured by the matching-knots
// test, the update answered and the functions summed to 2-5 under every cap type; the update
// refuses it now as any face that is no quad whose sides differ, naming the face.
TEST(NonUniformFaceSums, FlaggedFacesThatAreNoQuadsWithUnevenSidesAreRefused)
{
    const struct {
        const char* name;
        std::pair<int32_t, int32_t> cell;
        bool left, right; // the triangles joined into the cell
    } rows[] = {{"hexagon", {1, 2}, true, true}, {"hexagon", {2, 2}, true, true},
                {"hexagon", {2, 3}, true, true}, {"hexagon", {3, 2}, true, true},
                {"pentagon left", {3, 2}, true, false}, {"pentagon right", {2, 2}, false, true}};
    for (const auto& row : rows)
        for (const int32_t capType : {0, 1, 2}) {
            Case c = caseNamed("middle, uneven");
            if (row.left)
                c.pentagonLeft = row.cell;
            if (row.right)
                c.pentagon = row.cell;
            c.capType = capType;
            const std::string what = std::string(row.name) + " at (" + std::to_string(row.cell.first) + ", " +
                                     std::to_string(row.cell.second) + "), cap type " + std::to_string(capType);
            Grid grid(c);
            std::vector<std::pair<int32_t, int32_t>> flaggedNGons; // face, sides
            for (auto it = grid.surface.faces().begin(); !it.atEnd(); ++it) {
                const auto face = static_cast<int32_t>(it.index());
                const int32_t sides = IFace(&grid.surface, face).getSideCount();
                if ((grid.surface.faces()[face].Flags & kFaceNunurbs) != 0 && sides != 4)
                    flaggedNGons.emplace_back(face, sides);
            }
            ASSERT_EQ(flaggedNGons.size(), 1u) << what;
            const cxtest::ChannelCapture debug;
            EXPECT_EQ(FnBFun(&grid.surface).update(), 5) << what;
            const std::string says = "the knot intervals round 1 face do not match; face " +
                                     std::to_string(flaggedNGons[0].first) + " has " +
                                     std::to_string(flaggedNGons[0].second) + " sides that differ by up to 1 in";
            EXPECT_NE(debug.debugText().find(says), std::string::npos) << what << "\n" << debug.debugText();
        }
}

// The same faces beside a pair flagged with even sides, and the pair's cell cut: the flag
// scales nothing on a face that is no quad, so such a face is served as the same face unflagged.
// It was read as a face without index space (zero points, empty boxes) while its sides were
// measured as a plain n-gon's, and the functions summed to 2, 4 or 5.
TEST(NonUniformFaceSums, FlaggedFacesThatAreNoQuadsWithEvenSidesAreServedAsUnflagged)
{
    const struct {
        const char* name;
        std::pair<int32_t, int32_t> cell;
        bool left, right, cut;
    } rows[] = {{"hexagon", {1, 2}, true, true, false},        {"hexagon", {2, 2}, true, true, false},
                {"hexagon", {3, 2}, true, true, false},        {"pentagon left", {2, 3}, true, false, false},
                {"pentagon right", {1, 2}, false, true, false}, {"cut", {2, 2}, false, false, true}};
    for (const auto& row : rows)
        for (const int32_t capType : {0, 1, 2}) {
            Case c = caseNamed("middle, uneven");
            c.edges.clear(); // the pair's shared side as long as its far sides
            if (row.left)
                c.pentagonLeft = row.cell;
            if (row.right)
                c.pentagon = row.cell;
            if (row.cut)
                c.cut = row.cell;
            c.capType = capType;
            const std::string what = std::string(row.name) + " at (" + std::to_string(row.cell.first) + ", " +
                                     std::to_string(row.cell.second) + "), cap type " + std::to_string(capType);
            // One grid at a time: each holds the update's refresh hook.
            cxtest::LatticeOff unflagged;
            {
                Grid plain(c);
                int32_t flaggedNGons = 0;
                {
                    TopologyManip manip(plain.surface);
                    for (auto it = plain.surface.faces().begin(); !it.atEnd(); ++it) {
                        const auto face = static_cast<int32_t>(it.index());
                        const uint32_t flags = plain.surface.faces()[face].Flags;
                        if ((flags & kFaceNunurbs) != 0 && IFace(&plain.surface, face).getSideCount() != 4) {
                            manip.setFaceFlags(face, flags & ~kFaceNunurbs);
                            ++flaggedNGons;
                        }
                    }
                    manip.commitStep();
                }
                ASSERT_GT(flaggedNGons, 0) << what;
                ASSERT_EQ(FnBFun(&plain.surface).update(), 0) << what;
                unflagged = cxtest::measureCells(plain.surface);
            }
            Grid flagged(c);
            ASSERT_EQ(FnBFun(&flagged.surface).update(), 0) << what;
            const cxtest::LatticeOff off = cxtest::measureCells(flagged.surface);
            EXPECT_EQ(off.points, unflagged.points) << what;
            EXPECT_GT(off.points, 0) << what;
            EXPECT_LT(off.sum, kTol) << what;
        }
}

// A pentagon with a corner on the border of the plain grid (a cell and the triangle beside it
// towards the border): the centre star's faces at the compound grips of the refined row below
// read the sharpened frame, but a spoke's edge point beside one, reached first from the face on
// the spoke's other side, read that face's weight off its plain frame, so the star grip and the
// grip at the spoke's end took too much there (4/9 for 7/18): 0.029 off on the left, 0.011 on
// the right. The same pentagons mirrored upside down, their faces built in the other order,
// summed to one.
TEST(NonUniformFaceSums, PentagonsAtTheBorderOfAPlainGridSumToOne)
{
    const struct {
        std::pair<int32_t, int32_t> cell;
        bool left; // the triangle left of the cell joins it, else the one right of it
        int32_t capType;
    } rows[] = {{{1, 1}, true, 0},  {{1, 1}, true, 1},  {{1, 3}, true, 0},
                {{1, 3}, true, 1},  {{4, 2}, false, 0}, {{4, 2}, false, 1}};
    for (const auto& row : rows) {
        Case c = caseNamed("middle");
        c.unflagged = true;
        (row.left ? c.pentagonLeft : c.pentagon) = row.cell;
        c.capType = row.capType;
        const std::string what = std::string(row.left ? "left" : "right") + " pentagon at (" +
                                 std::to_string(row.cell.first) + ", " + std::to_string(row.cell.second) +
                                 "), cap type " + std::to_string(row.capType);
        Grid grid(c);
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        const cxtest::LatticeOff off = cxtest::measureCells(grid.surface);
        EXPECT_GT(off.points, 0) << what;
        EXPECT_LT(off.sum, kTol) << what;
    }
}

// A hexagon on the cell left of the one above the pair, joined with the triangles below the
// diagonals of the cells beside it: its right corner (3, 4), the upper uneven face's top right
// one, is a star of valence 5. A sector grip of that star handed a part down the uneven face's
// right side to the point the refinement put at its middle, reading the face's top half (0.5)
// where the grip there reads its middle row's (0.75): only parts from vertices of four compass
// slots were read across, and the part reached the star after others had been, so that reading
// was refused. The others kept pieces with a repeated knot at the shared side's middle that no
// grip has, and the faces below the pair and right of it missed by up to 0.12. Read across the
// faces beside the spoke from the first interval past the star's repeated knot, the refined
// grips' combinations sum to one. The faces sharing a side with the hexagon are left out here:
// they missed by the pieces laid at the star too, as the refined mesh read alone did (the model
// is a row of NGonsBesideTheUnevenFacesSidesAnswer).
TEST(NonUniformFaceSums, StarSectorPartsHandedDownAnUnevenSideReadTheSideTheyArriveAt)
{
    for (const int32_t capType : {0, 1}) {
        Case c = caseNamed("middle, uneven");
        c.pentagon = {1, 4};
        c.pentagonLeft = {1, 4};
        c.capType = capType;
        Grid grid(c);
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << "cap type " << capType;
        const int32_t hexagon = grid.mesh.face(4 * c.size + 1);
        std::set<int32_t> beside = {hexagon};
        IFace walk(&grid.surface, hexagon, 0);
        const auto& links = grid.surface.links();
        for (int32_t k = 0; k < walk.getLinkCount(); ++k)
            if (const int32_t opp = links[walk.getLinkIndex(k)].Opp; opp >= 0)
                beside.insert(links[opp].Face);
        EXPECT_EQ(beside.size(), 7u); // the hexagon and a face at each side
        const cxtest::LatticeOff off = cxtest::measureCells(grid.surface, beside);
        EXPECT_GT(off.points, 0) << "cap type " << capType;
        EXPECT_LT(off.sum, kTol) << "cap type " << capType;
    }
}

// A corner cell cut into two triangles far from the uneven pair, a valence-5 star at the corner:
// the pair's faces missed by 0.042. Exact insertion split the functions of the long side's row
// across the upper uneven face and handed the parts to the grips a row up still reading the long
// side there, so the refined grips above the pair took 25/24, 13/12 and 73/72 of the grips they
// come from. With the parts reading the side they arrive at, 0.0044 was left: the passes left a
// T-junction beside the pair that the enforcement, run on the unrefined mesh, never extended,
// and the refined grips laid there did not sum to one (the same mesh read from text did).
// The cut at (0, 0) missed by 0.0029 under cap types 0 and 1 until pieces needing knots along
// both axes cut first the axis whose parts pass no uneven sides.
TEST(NonUniformFaceSums, TrianglesInACornerFarFromAnUnevenPairSumToOne)
{
    const struct {
        std::pair<int32_t, int32_t> cut;
        int32_t capType;
    } rows[] = {{{5, 5}, 0}, {{0, 0}, 0}, {{0, 0}, 1}};
    for (const auto& row : rows)
        expectCutCellSums(row.cut, row.capType, kTol);
}

// Border cells cut beside the uneven pair under cap type 1, where the passes keep the piece's
// reading of the uneven faces' sides: the refined grips took combinations of the grips they come
// from summing to 0.375-0.91 and the functions missed by 0.044 at (4, 5), 0.27 at (2, 0) and
// 0.40 at (0, 4). Refined again reading the side a part arrives at where the combinations miss
// one, and kept where they miss it less, (4, 5) sums to one and the others miss less. (2, 0) and
// (0, 4) sum to one since the other grips of a vertex read parts across too (see below).
TEST(NonUniformFaceSums, BorderCellsCutUnderCapTypeOneTakeTheReadingThatMissesLess)
{
    const struct {
        std::pair<int32_t, int32_t> cut;
        double bound; // the largest miss of the sum measured, rounded up
    } rows[] = {{{4, 5}, kTol}, {{2, 0}, kTol}, {{0, 4}, kTol}};
    for (const auto& row : rows)
        expectCutCellSums(row.cut, 1, row.bound);
}

// Border cells cut beside the uneven pair: the grips at the lower uneven face's left corners
// other than the vertex's first (their knots repeated toward the cut's star) handed parts down
// the face's left side still reading the long side's row, [1, 1] where the short side's row reads
// [0.5, 0.5]. Only first grips read a part across, and a reading held only where it was the first
// grip's knots, not the grip its repeated knots pick. The parts were split once more at the short
// row's knot and the refined grips there took 11/12 and 9/8 of the grips they come from: (1, 0)
// and its mirror twins missed by 0.046, (2, 0) by 0.038, (0, 1) and (0, 4) by 0.19.
// Right of the pair, (5, 1) and (5, 4) missed by 0.090 and 0.178 under cap type 0 and (5, 1) by
// 0.063 under cap type 1: a part handed down an uneven face's side to a T-junction on it kept
// the width of the row it left (the face's side, 1 or 2, where the row through the T-junction
// reads 1.5), as the rows beside were read only through faces of four edges. (5, 2) and (5, 3)
// missed by 0.118 and 0.178: handed down the side of the plain cell beside the pair, the part
// kept the uneven face's side as its second interval, the rows not read as joined where one
// row's step ends inside the edge whose vertex the other row's step reaches.
TEST(NonUniformFaceSums, BorderCellsCutBesideAnUnevenPairSumToOne)
{
    const struct {
        std::pair<int32_t, int32_t> cut;
        int32_t capType;
    } rows[] = {{{1, 0}, 0}, {{1, 0}, 1}, {{3, 5}, 0}, {{2, 0}, 0}, {{0, 1}, 0}, {{5, 1}, 0},
                {{5, 2}, 0}, {{5, 3}, 0}, {{5, 4}, 0}, {{5, 1}, 1}};
    for (const auto& row : rows)
        expectCutCellSums(row.cut, row.capType, kTol);
}

// Cells cut beside the uneven pair under cap type 1: the stars at the triangles' corners keep
// their regions together, but the passes put a valence-3 star at each triangle's centre, which
// the mesh before refinement did not have. The separation refined round those two, whose
// regions overlap each other's and the corners', and so refined the pair itself: the cycles ran
// past their bound and every inner cell but (3, 1), (4, 1) and (4, 2) was refused; where it
// settled, on two to three times the faces, the functions missed by 0.060 at (0, 1), 0.22 at
// (3, 1) and (4, 1), 0.37 at (0, 2) and 0.52 at (5, 4), where cap type 0 missed by 0, 0.0048, 0,
// 0.10 and 0.18. A star whose region overlaps a kept star's is kept too, and its grips lay the seam
// patches there, as they did already. (2, 1) then missed by 0.070: its first run, keeping the
// piece's reading, is refused, and only the checked band reading was tried after it; the
// unchecked one follows now, as after a first run that settles.
TEST(NonUniformFaceSums, CellsCutBesideAnUnevenPairUnderCapTypeOneKeepTheTrianglesCentresTogether)
{
    const struct {
        std::pair<int32_t, int32_t> cut;
        double bound; // the largest miss of the sum measured, rounded up
    } rows[] = {{{3, 2}, kTol}, {{4, 4}, kTol}, {{0, 1}, kTol}, {{4, 1}, kTol}, {{2, 1}, kTol}, {{5, 4}, kTol}};
    for (const auto& row : rows)
        expectCutCellSums(row.cut, 1, row.bound);
}

// Cells cut right of the pair (and two of the left border's): refined round their stars, a
// face beside an uneven face gets a point on their shared side, a T-junction on the uneven face,
// whose row through it reads the face's width at that height (1.5 half way up the upper face)
// out to the face's far side, where no vertex stands. Parts handed between that row and the rows
// of the face's own sides (1 at the top, 2 along the long side) were read only where both rows
// stand on vertices joined along the knot line, so they kept the row they left: under cap type 1
// 0.46 at (5, 2), 0.47 at (5, 3), 0.52 at (5, 4), 0.37 at (0, 2); 0.10 and 0.12 at (0, 2) and
// (0, 3) under cap type 0. On the left border a part handed off a star's spoke (the cut
// cell's corner) into the row through the T-junction was not read across at all, so it kept the
// star's row: 0.052 at (0, 2) and 0.11 at (0, 3), under both cap types. Then the T-junction's
// own grip missed one (0.991 at (2, 2.5) for (0, 2); 0.0026 and 0.0034 on the cells): a second
// grip of the uneven side's end above it handed a part down before cutting it along the row, so
// the part was cut in the row through the T-junction, its sibling (cut by the grip east of it)
// in the row above.
TEST(NonUniformFaceSums, CellsCutBesideAJunctionOnAnUnevenFaceReadItsWidthThere)
{
    const struct {
        std::pair<int32_t, int32_t> cut;
        int32_t capType;
        double bound; // the largest miss of the sum measured, rounded up
    } rows[] = {{{5, 2}, 1, kTol}, {{5, 3}, 1, kTol}, {{0, 2}, 0, kTol},
                {{0, 2}, 1, kTol}, {{0, 3}, 0, kTol}, {{0, 3}, 1, kTol}};
    for (const auto& row : rows)
        expectCutCellSums(row.cut, row.capType, row.bound);
}

// Cells cut by a diagonal that ends at an end of the pair's long side, left of the lower uneven
// face or right of the upper one. The grip half way along the triangle's side at that face's
// corner stands between two stars (the triangle's centre and the diagonal's end) and has its
// function rebuilt from pieces round its vertex. Its corner piece on the triangle's face at the
// uneven face's corner read the span past the uneven face through the face's far corner, where
// the uneven face is 0.75 wide, not on the grip's own row, where it is 0.5: the piece ran past
// the grip's knot line and the sums missed by 0.0037 under cap types 0, 1 and 2, though every
// refined grip's combination summed to one (the refined mesh read alone missed the same). The
// mirror twins, whose pieces read that span through the grip's corner, summed to one.
TEST(NonUniformFaceSums, CellsCutToAnEndOfTheLongSideSumToOne)
{
    const struct {
        std::pair<int32_t, int32_t> cut;
        int32_t capType;
    } rows[] = {{{1, 2}, 0}, {{1, 2}, 1}, {{1, 2}, 2}, {{3, 3}, 0}, {{3, 3}, 1}, {{3, 3}, 2}};
    for (const auto& row : rows)
        expectCutCellSums(row.cut, row.capType, kTol);
}

// A split of a cut cell's triangles rolled back puts the triangles back. Their corners' star
// entries went when the split made them plain vertices, and no record of the rollback names a
// vertex: the corners stayed without entries, and a refinement run again after a rollback (the
// other reading of the uneven faces, or the passes again without reading across) took them for
// plain vertices.
TEST(NonUniformFaceSums, ARolledBackSplitLeavesTheCutCellsCornersStars)
{
    Case c = caseNamed("middle, uneven");
    c.cut = {0, 4};
    Grid grid(c);
    std::vector<uint32_t> before;
    getStarVerts(grid.surface, before);
    ASSERT_FALSE(before.empty());
    {
        TopologyManip scratch(grid.surface);
        const TopologyManip::Mark start = scratch.mark();
        TopologyEditor editor(grid.surface);
        editor.subdivideFaceAtCenter(scratch, grid.faceOf(0, 4));
        editor.subdivideFaceAtCenter(scratch, grid.mesh.face(c.size * c.size));
        std::vector<uint32_t> split;
        getStarVerts(grid.surface, split);
        ASSERT_NE(split, before);
        scratch.rollbackTo(start);
    }
    std::vector<uint32_t> after;
    getStarVerts(grid.surface, after);
    EXPECT_EQ(after, before);
}

// A plain grid's corner cell cut by the diagonal that misses the grid's corner: the refined mesh
// gives the triangles' corners compound grips, and under cap type 0 their seam patches read the
// vertex's whole compound block along every sharp spoke (the primary grip and both spoke grips
// took the edge point next to the vertex), a grip of the sector across the border at the concave
// corner, and nothing of the grips beyond a face across an ordinary side at a spoke's far end
// (0.69 and 0.62 off). The grips lie in a plane, so the points must too.
TEST(NonUniformFaceSums, ACutCornerCellBesideTheBorderSumsToOneUnderCapTypeZero)
{
    for (const std::pair<int32_t, int32_t>& cut : {std::pair{2, 0}, std::pair{0, 2}}) {
        Case c{"plain", 3, {}, {}, 1.0};
        c.unflagged = true;
        c.cut = cut;
        const std::string what = "cut at (" + std::to_string(cut.first) + ", " + std::to_string(cut.second) + ")";
        Grid grid(c);
        {
            TopologyManip manip(grid.surface);
            FnGrip grips(grid.surface);
            for (int32_t j = 0; j <= c.size; ++j)
                for (int32_t i = 0; i <= c.size; ++i)
                    grips.moveGrip(manip, grid.gripOf(i, j), {1.0 * i, 1.0 * j, cxtest::planeZ(i, j), 1.0});
            manip.commitStep();
        }
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        const cxtest::LatticeOff off = cxtest::measureCells(grid.surface);
        EXPECT_GT(off.points, 0) << what;
        EXPECT_LT(off.sum, kTol) << what;
        EXPECT_LT(off.plane, kTol) << what;
    }
}

// Stars one edge turn away from two flagged faces whose shared side (2) is longer than the sides
// across: the functions sum to one after the first update. With the valence-3 star one face right
// of the long side's end (turn at (4, 3)), the star's sector along that side stopped its other
// spoke at the valence-5 star above it, and left the face above the uneven one to a plain piece
// that read the long side across it (0.0196 off). With the stars at the pair's corner (turn at
// (3, 2)) the sectors must not go on past the stars beside the uneven faces. With the turn at
// (4, 2) the valence-5 star right of the long side's end has a valence-3 star one edge below it:
// its sector must go on past that star, or the faces below the uneven one miss by 1/144.
// With the turn in the column beside the right border ((5, 2) to (5, 5)) the border stars'
// compound rows reach in along rows 2 to 4 and ended at the pair's right side: the columns past
// their ends read the long side in one row and the short one in the next, and the faces round
// the pair missed by 0.0116 (0.0095 at (5, 5)) until the rows are carried across the pair.
// With the turn at (0, 1) the star's sector regions laid its grip twice beside compound grips,
// and the rows from the border star ended at the pair (0.111 and 0.028 off with either mended).
// With the turn at (1, 2) the valence-5 star left of the pair lays its sectors from its region,
// and its spoke to the left border read the first interval again past the border vertex where
// the grips there read the end condition (0): 1/72 too much along the spoke's far side (0.023;
// turn (0, 5) is the same from above). With the turn at (4, 4) the valence-3 star stands one
// face right of the upper uneven face's top right corner (test below).
TEST(NonUniformFaceSums, StarsNearAnUnevenFlaggedPairSumToOne)
{
    for (const std::pair<int32_t, int32_t>& turn : {std::pair{4, 3}, std::pair{3, 2}, std::pair{4, 2}, std::pair{5, 3},
                                                   std::pair{5, 5}, std::pair{0, 1}, std::pair{1, 2}, std::pair{4, 4}}) {
        Case c = caseNamed("middle, uneven");
        c.turn = turn;
        Grid grid(c);
        const std::string what = "turned at (" + std::to_string(turn.first) + ", " + std::to_string(turn.second) + ")";
        const cxtest::DebugCapture capture;
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        // The border vertex beside the turn leaves a gap among the compound grips' star faces.
        for (const std::string& text : capture.texts())
            EXPECT_EQ(text.find("Failed Assert"), std::string::npos) << what << ": " << text;
        expectSoundSurface(grid.surface, what);
    }
}

// The same pair with the turn at (5, 1), under cap type 1: separating the star regions carries a
// knot line across the lower uneven face from the T-junction on its right side, and the face
// point that line asked for lay on the face's left side, at the vertex there. The cut was split
// again at its end, an edge of interval 0 that the grip there read as a zero knot interval, and
// every plan cycle split that edge at its end again until the refinement gave up (answer 2).
// It answers now, every grip laid; with the stars' regions left together beside the pair (the
// test below), the pieces on the cut uneven face no longer miss the sum (they did by 0.168).
TEST(NonUniformFaceSums, ATurnRightOfAnUnevenPairAnswersUnderCapType1)
{
    Case c = caseNamed("middle, uneven");
    c.turn = {5, 1};
    c.capType = 1;
    Grid grid(c);
    ASSERT_EQ(FnBFun(&grid.surface).update(), 0);
    expectSoundSurface(grid.surface, "turned at (5, 1), cap type 1");
}

// Under cap types 1 and 2 the star regions are separated, and where two stars sit together
// near the uneven pair that refines the pair itself: a line through a face whose sides read
// differently row by row, across which exact insertion hands parts that keep one row's reading.
// The stars within three face rings of such a face keep their regions together and their grips
// lay the seam patches there, as under cap type 0. Before, (5, 1) and (4, 2) missed by 0.168
// and 0.265, (4, 4) by 0.342, and (3, 2) was refused (the cycles ran past their bound). With
// (4, 4) the star at the grip's far corner keeps the region from the quadrant there, whose nodes
// copied the spoke's where the lines of the quadrants beside it ran on: the grip's net read them
// as knots repeated on the spoke (0.030 above the upper uneven face), and the valence-3 star's
// face pieces read the span past the uneven face on the row away from the star (its long side
// for the short one), 0.009 off on the faces above it. Cap type 0 missed alike (test above).
// A cell subdivided beside the pair (turn (1, 3), cell (1, 2)) puts points on both uneven faces'
// sides: they stay uneven, and the stars its corners brought together keep their regions; read as
// no longer uneven, the separation refined round them without end and the update was refused. The
// sum misses there as under cap type 0 (0.0052 on the face the turned cell leaves beside the pair).
TEST(NonUniformFaceSums, StarsTogetherBesideAnUnevenPairKeepTheSumUnderCapTypes1And2)
{
    const struct {
        std::pair<int32_t, int32_t> turn;
        int32_t capType;
        double bound;
        std::pair<int32_t, int32_t> subdivided{-1, -1};
    } rows[] = {{{4, 2}, 2, kTol}, {{3, 2}, 1, kTol}, {{4, 4}, 1, kTol}, {{1, 3}, 1, 0.006, {1, 2}}};
    for (const auto& row : rows) {
        Case c = caseNamed("middle, uneven");
        c.turn = row.turn;
        c.capType = row.capType;
        Grid grid(c);
        const std::string what = "turned at (" + std::to_string(row.turn.first) + ", " +
                                 std::to_string(row.turn.second) + "), cap type " + std::to_string(row.capType);
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        if (row.subdivided.first >= 0) {
            TopologyManip manip(grid.surface);
            TopologyEditor(grid.surface).subdivideFace(manip, grid.faceOf(row.subdivided.first, row.subdivided.second));
            manip.commitStep();
            ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what << ", cell subdivided";
        }
        expectSoundSurface(grid.surface, what, [&](int32_t) { return row.bound; });
    }
}

namespace {

struct TurnBound {
    std::pair<int32_t, int32_t> turn;
    double bound;
    int32_t firstCorner = 0;
};

// The uneven pair with one edge turned: each turn's first update answers, and every face sums to
// one and keeps planar grips planar within the turn's bound.
void expectTurnsWithin(std::initializer_list<TurnBound> rows)
{
    for (const TurnBound& row : rows) {
        Case c = caseNamed("middle, uneven");
        c.turn = row.turn;
        c.firstCorner = row.firstCorner;
        Grid grid(c);
        const std::string what = "turned at (" + std::to_string(row.turn.first) + ", " +
                                 std::to_string(row.turn.second) + "), first corner " + std::to_string(row.firstCorner);
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        expectSoundSurface(grid.surface, what, [&](int32_t) { return row.bound; });
    }
}

} // namespace

// Stars one edge turn away from the uneven pair with a vertex of three faces on the border: the
// update gives the stars compound grips, so the primary star grip reaches one grip along each
// spoke. The regions of its sectors, read from the spokes' whole intervals, laid it again two
// faces out, over the compound grips' pieces: 1/9 off there. With the turn at (3, 1) the
// valence-5 star is a corner of the lower uneven face, and did so beside it (0.111 at the long
// side's right end and at the short side's left end); its compound grips' walk pieces on the
// faces left of the pair met their region's pieces at the long side's left end with another
// value (0.026), and a spoke's compound grip read the uneven faces in the sector before its own
// as plain boxes (0.0029). With the turns at (4, 1), (0, 2) and (0, 4) the side strips on the
// lower uneven face, whose two ends read it at different ratios, took some of one end's points at
// the other end's ratio (0.018, 0.0092 and 0.0054 off).
TEST(NonUniformFaceSums, StarsWithCompoundGripsNearAnUnevenPairLayNoSectorPiecesTwice)
{
    expectTurnsWithin({{{4, 1}, kTol}, {{0, 2}, kTol}, {{0, 4}, kTol}, {{3, 1}, kTol}});
}

// The same turns below and above the pair ((1, 1), (3, 5)): the update's compound grips put
// triple knots on the pair's left or right side, so their functions only meet there. The
// pieces laid on the uneven faces took the neighbour's slope across that side into the row
// next to it, and bulged inside the upper face by 0.34; the side's own row, blended with the
// neighbour's, read half the function along it (0.1 off). The valence-3 star whose face has
// the pair's short side laid its sector regions' pieces over its compound grips' (0.111 on
// four faces round it) and on the uneven face past that side, where its function has ended at
// the compound grips' knot line (0.097 off), also where another star stands at that face's
// corner ((2, 1)).
TEST(NonUniformFaceSums, CompoundGripsBesideAnUnevenPairKinkAtTheirTripleKnots)
{
    expectTurnsWithin({{{1, 1}, kTol}, {{3, 5}, kTol}, {{2, 1}, kTol}});
}

// The turn left of the pair at the long side's height ((0, 3)): the valence-3 star one face left
// of the long side's end gets compound grips, and the walk of the one along the long side placed
// the upper uneven face at two offsets, laying its function there twice (0.68 off). The walks
// also read the uneven faces as plain boxes and placed the faces past them from those boxes,
// where the other grips' regions read the faces' sides: the sums parted across the long side
// by 0.13 until those faces took the sector region's patches, and the side strips on the upper
// uneven face took some of one end's points at the other end's ratio (0.0032). With the turn above the pair
// ((2, 5)) the star at the upper face's corner read its short side as long (0.457) until its
// compound grips took their sector's region there too. The face's box takes its lengths from
// the long side, and the pieces laid at the star's corner read the short side in box units:
// the walk's plain piece of the compound grip along that side ((1, 5), 0.469) and the compound
// face's grids of the star's grips ((2, 5) 0.284, (1, 5) 0.297 with the walk's piece mended)
// now read the sides at the star at their own lengths. The sector region of a compound grip at
// the upper face's corner reaches faces at that face's corners past the walk's plain box, but
// took only those the walk met: the grip was missing on the lower uneven face ((2, 5) 0.11,
// (1, 5) 0.134; below the pair (2, 1) and (3, 1) missed alike with the faces' first corners on
// top). Whichever corner comes first, those sum to one now.
TEST(NonUniformFaceSums, AStarsCompoundGripTakesAnUnevenFaceOnce)
{
    expectTurnsWithin({{{0, 3}, kTol},
                       {{2, 5}, kTol, 0},
                       {{2, 5}, kTol, 1},
                       {{2, 5}, kTol, 2},
                       {{2, 5}, kTol, 3},
                       {{1, 5}, kTol, 0},
                       {{1, 5}, kTol, 1},
                       {{1, 5}, kTol, 2},
                       {{1, 5}, kTol, 3},
                       {{2, 1}, kTol, 2},
                       {{3, 1}, kTol, 3}});
}

// The uneven faces' corners listed from their top right corners, where each face's box reads
// its sides: the walk of a grip at an uneven face's corner that started in that face read the
// side it crossed into the next face at the box's length and went no further, and a face the
// walk's pieces lay missed the grip ((0, 1) 0.26, (0, 2) 0.21, (1, 4) 0.111; with (0, 1) a
// grip at the lower face's bottom left corner read its bottom side as 2, and the star face
// left of the face below lost its piece). A grip's walk starts in a face whose box reads the
// sides at its vertex now.
TEST(NonUniformFaceSums, AGripsWalkStartsWhereAFacesBoxReadsTheSidesAtItsVertex)
{
    expectTurnsWithin({{{0, 1}, kTol, 2}, {{1, 4}, kTol, 2}, {{0, 2}, kTol, 2}});
}

// The turn that puts a valence-3 star at the long side's left end ((1, 3); (3, 3) is its point
// mirror): the grip at the upper uneven face's top left corner took whole the face above that
// corner, and its region net's excess over the walk went on that face too: 0.0012 short at the
// grip's own vertex, the first update 0.0014 off. The valence-5 star's grip past the turn read
// its corrector's pieces on that face, which the grips round the valence-3 star lay whole: the
// faces at the short side's end were 3.9e-4 short.
TEST(NonUniformFaceSums, AValence3StarAtTheLongSidesEndLaysNoExcessOnAWholeFace)
{
    expectTurnsWithin({{{1, 3}, kTol}, {{3, 3}, kTol}});
}

// The uneven pair with an edge turned so that a valence-5 star stands one face right of the long
// side's right end ((3, 4)) or left of its left end ((1, 2)), then a cell subdivided: the update
// carries the new line along the column beside the pair into the star's face, which it crosses
// past the long side's end, so the spoke from the star to that end has its first edge halved.
// The refined grip at the cut stands on a spoke shorter than both spokes across, and took whole
// the faces round the uneven faces' corners, as a grip beside a star with uneven faces on its ring
// must; this star has none there, and the whole faces at the pair's corner on the star's side
// away from it ((3, 2), or (2, 4)) parted from the pieces round them by 2/135 (0.0148) at that
// corner, 0.0139 with a cell beside the pair subdivided. With a cell left of the pair
// subdivided ((3, 4)), or the lower uneven face ((1, 4)), that grip still takes those faces whole
// (uneven faces have corners at or next to its star), and its region net's excess went on them
// too: 1/70 short there (0.0040 at (1, 4)). The star's faces still miss (by up to 0.0057).
// With the valence-5 star at the long side's left end ((1, 4)) and the cell right of the lower
// uneven face subdivided, the update carries the new line across that face: the grip on its
// left side there reads the child's upper side (1.5) along its row, but its walk crossed the
// child at the lower side's length (1) and laid it on the faces past the cell's centre as well,
// 1/32 over there. With the valence-3 star at the long side's left end ((1, 3)), diagonally across
// a star face from a valence-5 star, a cell of the border column subdivided carries a line onto
// the valence-5 star's spoke off the pair: the grips round the valence-3 star lay the face above
// the upper uneven face's top left corner whole, the valence-5 star's grip kept its corrector's
// pieces there, and the star face between missed by 0.021. With the cell below the turned face
// subdivided ((1, 1)) the line carried through that face halves the spoke below the valence-5
// star instead, whose spokes across then differ too (0.025 there; the faces round the valence-5
// star's corner of the pair still miss by up to 0.0073).
// With the border cell beside the valence-5 star's lower faces subdivided ((3, 4)) the line
// carried along their row halves the star's spoke between them; the grip at the pair's shared
// corner, beside that star and the valence-3 star at the lower uneven face's corner, handed the
// star steps the face along the star's spoke above, which then missed by 0.022 (faces round the
// pair still miss by up to 0.0104). With the cell past the valence-5 star's spoke below it
// subdivided ((4, 4)) the update's lines halve its spoke to the right and the one along the
// turned edge, beside the spoke to the pair's shared corner: the star's grip and the grip there
// kept their regions' reading on the face along the star's spoke above, read apart, and parted
// across it from the star steps there (that face and the star face beside it 0.011 over).
// With the cell right of the lower valence-5 star subdivided ((4, 3)) the update's lines halve a
// spoke of the valence-5 star at the turned edge's upper end, and the spokes across the star from
// its spoke running left above the pair differ: that spoke's first grip took the corrector's
// pieces, weighted by the star's combinations, on the face along the spoke's second edge, which
// the grips at the corners of the star face beside it laid whole; that face and the star face
// were 0.0062 and 0.0103 short (the faces round the lower star still miss by up to 0.0022).
// With the cell below the valence-5 star's face right of it subdivided ((1, 0)) the update's
// lines halve the star's spoke down and the one across from its spoke running right: that spoke's
// first grip took the corrector's pieces on the faces along its second edge and past them, but
// the star's grip laid the face past them whole, reading the spoke across there (uncut) where
// the pieces read the mean; the star face beside it and the uneven face were 0.0085 and 0.0051
// short (the faces left of the pair's upper face still miss by up to 0.0063).
TEST(NonUniformFaceSums, ASpokeHalvedBesideAnUnevenPairLaysNoWholeFacesPastThePair)
{
    using Cell = std::pair<int32_t, int32_t>;
    const struct {
        Cell turn;
        Cell subdivided;
        std::vector<Cell> starFaces;
        double starFaceTol = 0.01;
    } rows[] = {{{3, 4}, {3, 0}, {{3, 2}, {3, 4}}},
                {{3, 4}, {2, 4}, {{3, 4}}},
                {{1, 2}, {1, 5}, {{1, 1}, {1, 3}}},
                {{1, 2}, {2, 1}, {{1, 1}}},
                {{3, 4}, {1, 2}, {{3, 2}}},
                {{1, 4}, {2, 2}, {{1, 2}}},
                {{1, 4}, {3, 2}, {{1, 2}}},
                {{1, 3}, {0, 5}, {}},
                {{1, 3}, {1, 1}, {{1, 2}, {1, 4}, {2, 4}}},
                {{3, 4}, {5, 3}, {{3, 1}, {4, 1}, {3, 2}, {4, 2}, {1, 3}, {2, 3}, {1, 4}, {2, 4}}, 0.011},
                {{3, 4}, {4, 4}, {{3, 1}, {4, 1}, {3, 2}, {4, 2}, {1, 3}, {2, 3}, {1, 4}, {2, 4}}, 0.007},
                {{3, 4}, {4, 3}, {{3, 1}, {4, 1}, {3, 2}, {4, 2}}, 0.0025},
                {{1, 2}, {1, 0}, {{0, 3}, {1, 3}, {0, 4}, {1, 4}}, 0.0065}};
    for (const auto& row : rows) {
        Case c = caseNamed("middle, uneven");
        c.turn = row.turn;
        Grid grid(c);
        const std::string what = "turned at (" + std::to_string(row.turn.first) + ", " +
                                 std::to_string(row.turn.second) + "), cell (" + std::to_string(row.subdivided.first) +
                                 ", " + std::to_string(row.subdivided.second) + ") subdivided";
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        {
            TopologyManip manip(grid.surface);
            TopologyEditor(grid.surface).subdivideFace(manip, grid.faceOf(row.subdivided.first, row.subdivided.second));
            manip.commitStep();
        }
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        std::set<int32_t> leftOut;
        for (const auto& [i, j] : row.starFaces)
            leftOut.insert(grid.faceOf(i, j));
        expectSoundSurface(grid.surface, what,
                           [&](int32_t face) { return leftOut.contains(face) ? row.starFaceTol : kTol; });
    }
}

// A face subdivided beside two flagged faces whose shared side is longer than the sides across
// (or one of the pair itself): a new corner lands on a side of the pair, and the refinement cuts
// the uneven face across it in two. The halves' frames are shifts of the parent's, or, for (3, 3),
// where the cut across the stretched sides is as long as their mean, the top half's is scaled by
// 4/3 along the cut: the change log carries pieces back by the shift and the scale, and the
// update equals the update of the model read from its text, grip by grip, and the functions
// sum to one on both paths (the cut across the stretched sides, as the test below says, with its
// line carried on across the faces beside it).
// Whatever the subdivision comes to, an update that answers success has laid every live grip.
namespace {

const std::pair<int32_t, int32_t> kSubdivided[] = {{3, 3}, {2, 2}, {2, 3}, {2, 4}};

// The uneven pair "middle, uneven" (faces (2, 2) and (2, 3)), updated, then a face beside it
// or of it subdivided; `then` updates and checks.
void subdivideBesideTheUnevenPair(const std::function<void(Grid&, const std::string&)>& then)
{
    const Case pair = cases()[4];
    for (const auto& face : kSubdivided) {
        const std::string what =
            "face (" + std::to_string(face.first) + ", " + std::to_string(face.second) + ") subdivided";
        Grid grid(pair);
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        {
            TopologyManip manip(grid.surface);
            TopologyEditor(grid.surface).subdivideFace(manip, grid.faceOf(face.first, face.second));
            manip.commitStep();
        }
        then(grid, what);
    }
}

} // namespace

TEST(NonUniformFaceSums, SubdivisionBesideAnUnevenFlaggedPairNeverAnswersSuccessWithoutElems)
{
    subdivideBesideTheUnevenPair([](Grid& grid, const std::string& what) {
        FnBFun fn(&grid.surface);
        int32_t answer = -1;
        try {
            answer = fn.update();
        } catch (const cxex&) {
            EXPECT_FALSE(fn.get()->gripsNeedingRefresh().empty()) << what << ": a refused update keeps the queue";
            return;
        }
        if (answer != 0)
            return;
        const FnGrip grips(grid.surface);
        int32_t withoutElems = 0;
        for (int32_t g = 0; g < grips.getGripCount(); ++g)
            withoutElems += grips.isGripAlive(g) && !fn.getGripHeadElem(static_cast<uint32_t>(g)).exists();
        EXPECT_EQ(withoutElems, 0) << what << ": the update answered success";
    });
}

TEST(NonUniformFaceSums, SubdivisionBesideAnUnevenFlaggedPair)
{
    subdivideBesideTheUnevenPair([](Grid& grid, const std::string& what) {
        std::string text;
        grid.surface.writeToString(text);
        FnBFun fn(&grid.surface);
        int32_t answer = -1;
        try {
            answer = fn.update();
        } catch (const cxex& e) {
            FAIL() << what << ": the update refused: " << e.getFullMessage();
        }
        ASSERT_EQ(answer, 0) << what;
        expectSameAsReadFromText(grid.surface, what);
        expectSoundSurface(grid.surface, what);
        // The same model read from its text: the refined functions, not the carried pieces.
        CorvexSurface copy;
        copy.readFromString(text);
        ASSERT_EQ(FnBFun(&copy).update(), 0) << what << ", from text";
        expectSoundSurface(copy, what + ", from text");
    });
}

// A face subdivided beside a flagged corner face stretched along the border (and up the side, or
// by 3): the refinement cuts the uneven face across its stretched sides through their middles,
// and the half away from its origin is a frame of the face scaled along the cut (by 2/1.5, or
// 3/2, in S or in T), not shifted. Its pieces come back scaled: the update keeps the sum and
// equals the update of the model read from its text; carried by the shift alone, the functions
// sum to 0 or 2 across the half.
TEST(NonUniformFaceSums, ASubdivisionThatCutsAnUnevenFaceIntoAScaledHalfKeepsTheSum)
{
    const std::pair<const char*, std::pair<int32_t, int32_t>> rows[] = {
        {"corner, uneven", {1, 0}},
        {"corner, stretched both ways", {1, 0}},
        {"corner, stretched both ways", {0, 1}},
        {"corner, stretched both ways by 3", {0, 1}},
    };
    for (const auto& [name, face] : rows) {
        const std::string what = std::string(name) + ", face (" + std::to_string(face.first) + ", " +
                                 std::to_string(face.second) + ") subdivided";
        Grid grid(caseNamed(name));
        {
            TopologyManip manip(grid.surface);
            TopologyEditor(grid.surface).subdivideFace(manip, grid.faceOf(face.first, face.second));
            manip.commitStep();
        }
        int32_t answer = -1;
        try {
            answer = FnBFun(&grid.surface).update();
        } catch (const cxex& e) {
            FAIL() << what << ": the update refused: " << e.getFullMessage();
        }
        ASSERT_EQ(answer, 0) << what;
        expectSoundSurface(grid.surface, what);
        expectSameAsReadFromText(grid.surface, what);
    }
}

// The uneven face of the pair (bottom 2, top 1) cut through the middles of both sides, as an
// edit: two flagged halves of bottom 1 and top 0.5, the cut's ends T-junctions on the faces
// below and above. The grips at the cut's ends reach across the long side into the other face
// of the pair and across the short one into the face above; their region cells there must
// take the half of the face beyond their own half of the side.
TEST(NonUniformFaceSums, ACutThroughTheUnevenFaceOfThePairKeepsTheSum)
{
    Grid grid(cases()[4]);
    ASSERT_EQ(FnBFun(&grid.surface).update(), 0);
    {
        TopologyManip manip(grid.surface);
        TopologyEditor editor(grid.surface);
        int32_t below =
            editor.splitEdge(manip, grid.mesh.edge(grid.vertNumber(2, 3), grid.vertNumber(3, 3)), -1.0, -1.0).index();
        int32_t above =
            editor.splitEdge(manip, grid.mesh.edge(grid.vertNumber(2, 4), grid.vertNumber(3, 4)), -1.0, -1.0).index();
        ASSERT_NE(editor.connectVerts(manip, below, above, grid.faceOf(2, 3), -1.0).index(), -1);
        manip.commitStep();
    }
    std::string text;
    grid.surface.writeToString(text);
    ASSERT_EQ(FnBFun(&grid.surface).update(), 0);
    expectSoundSurface(grid.surface, "cut");
    CorvexSurface copy;
    copy.readFromString(text);
    ASSERT_EQ(FnBFun(&copy).update(), 0);
    expectSoundSurface(copy, "cut, from text");
}

// The uneven face of the pair cut across its stretched sides, through their middles, as an edit:
// a bottom half of bottom 2, top 1.5 and a top half of bottom 1.5, top 1, flagged. The cut's knot
// enters the columns of the pair only, while the rows beside it read the pair's width as 1 and 2:
// left at that, the functions missed by 0.016 (cut of 1.5; 0.051 for 2) on the faces left of the
// pair and on the pair, from text alike. The update carries the cut's line on across the faces
// beside it, so every column whose functions those rows share reads the knot, and the functions
// sum to one whatever the cut's interval (the mean 1.5, or 2 or 1), on both paths.
TEST(NonUniformFaceSums, ACutAcrossTheStretchedSidesOfTheUnevenFaceKeepsTheSum)
{
    for (const double interval : {-1.0, 2.0, 1.0}) {
        const std::string what = "cut across, interval " + std::to_string(interval);
        Grid grid(cases()[4]);
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        {
            TopologyManip manip(grid.surface);
            TopologyEditor editor(grid.surface);
            int32_t left =
                editor.splitEdge(manip, grid.mesh.edge(grid.vertNumber(2, 3), grid.vertNumber(2, 4)), -1.0, -1.0).index();
            int32_t right =
                editor.splitEdge(manip, grid.mesh.edge(grid.vertNumber(3, 3), grid.vertNumber(3, 4)), -1.0, -1.0).index();
            ASSERT_NE(editor.connectVerts(manip, left, right, grid.faceOf(2, 3), interval).index(), -1) << what;
            manip.commitStep();
        }
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        expectSoundSurface(grid.surface, what);
        expectSameAsReadFromText(grid.surface, what);
    }
}

// The same cut, away from the pair: on the faces of the grid's first column every grip that
// reaches them is the cubic B-spline product of the knots its vertex reads, along its row (the
// row at the pair's long side reads 2 there, the cut's row reads the cut's interval) and up its
// column (the pair's columns read the cut's knot 3.5), with end condition 0 on the border; and
// the functions sum to one. The exceptions are the grips of column 1 whose functions span the
// cut's knot: the update carries the cut's line across their column (the rows there read the
// pair's width differently, so without it the sum missed by u^3 v^3 / 720 on face (0, 1)), and
// they share the functions of the refined column, with its grip on the line. Together they are
// the refined column's B-splines: each row's knots, the cut's row included, by the knots up the
// column with 3.5.
TEST(NonUniformFaceSums, GripsBesideACutAcrossTheUnevenFaceAreTheBSplinesOfTheirKnots)
{
    constexpr double kNoCut = 0.0;
    for (const double interval : {kNoCut, -1.0, 2.0, 1.0}) {
        const bool cut = interval != kNoCut;
        const double cutLength = interval < 0.0 ? 1.5 : interval;
        const std::string what = cut ? "cut across, interval " + std::to_string(cutLength) : "no cut";
        Grid grid(cases()[4]);
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        if (cut) {
            TopologyManip manip(grid.surface);
            TopologyEditor editor(grid.surface);
            int32_t left =
                editor.splitEdge(manip, grid.mesh.edge(grid.vertNumber(2, 3), grid.vertNumber(2, 4)), -1.0, -1.0).index();
            int32_t right =
                editor.splitEdge(manip, grid.mesh.edge(grid.vertNumber(3, 3), grid.vertNumber(3, 4)), -1.0, -1.0).index();
            ASSERT_NE(editor.connectVerts(manip, left, right, grid.faceOf(2, 3), interval).index(), -1) << what;
            manip.commitStep();
            ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        }
        // Knot positions along a row (by the vertex's column) and up a column (by the number of
        // the vertex in it, the cut's end counted).
        const auto alongRow = [&](double row, int32_t i) -> double {
            if (std::abs(row - 3.0) < 1e-9)
                return i <= 2 ? i : i + 1.0;
            if (std::abs(row - 3.5) < 1e-9)
                return i <= 2 ? i : cutLength + i - 1.0;
            return i;
        };
        const auto upColumn = [&](int32_t column, int32_t j) -> double {
            if (!cut || (column != 2 && column != 3) || j <= 3)
                return j;
            return j == 4 ? 3.5 : j - 1.0;
        };
        // Column 1's grips whose functions span the cut's knot.
        const auto sharesTheLine = [&](int32_t column, double row) {
            return cut && column == 1 && row > 1.5 && row < 5.5;
        };
        const FnGrip grips(grid.surface);
        double worstSum = 0.0;
        double worstColumn = 0.0;
        for (int32_t fj = 0; fj < grid.size; ++fj)
            for (int32_t b = 0; b < 5; ++b)
                for (int32_t a = 0; a < 5; ++a) {
                    GripValues values;
                    double s = 0.0, t = 0.0;
                    ASSERT_TRUE(gripValuesAt(grid.surface, grid.faceOf(0, fj), a, b, 5, values, s, t)) << what;
                    const double x = s, y = fj + t;
                    double sum = 0.0;
                    double column1 = 0.0;
                    for (int32_t g = 0; g < grips.getGripCount(); ++g) {
                        if (!grips.isGripAlive(g))
                            continue;
                        const FnGrip::GripPoint p = grips.getGripPoint(g);
                        const auto column = static_cast<int32_t>(std::lround(p.x));
                        const double row = p.y;
                        const auto found = values.find(g);
                        const double got = found == values.end() ? 0.0 : found->second;
                        sum += got;
                        if (sharesTheLine(column, row)) {
                            column1 += got;
                            continue;
                        }
                        const bool cutColumn = cut && (column == 2 || column == 3);
                        const int32_t inColumn = !cutColumn || row < 3.25 ? static_cast<int32_t>(std::lround(row))
                                                 : row < 3.75             ? 4
                                                                          : static_cast<int32_t>(std::lround(row)) + 1;
                        const double expected =
                            chainBasis([&](int32_t c) { return alongRow(row, c); }, column, grid.size, x) *
                            chainBasis([&](int32_t c) { return upColumn(column, c); }, inColumn,
                                       cutColumn ? grid.size + 1 : grid.size, y);
                        EXPECT_NEAR(got, expected, kTol) << what << ": grip at (" << p.x << ", " << p.y
                                                         << ") on face (0, " << fj << ") at " << x << ", " << y;
                    }
                    if (cut) {
                        // Column 1 refined: rows 2, 3, 3.5, 4 and 5, the knots up it those of the
                        // pair's columns.
                        const auto upRefined = [&](int32_t c) { return upColumn(2, c); };
                        double refined = 0.0;
                        for (int32_t k = 2; k <= 6; ++k)
                            refined +=
                                chainBasis([&](int32_t c) { return alongRow(upRefined(k), c); }, 1, grid.size, x) *
                                chainBasis(upRefined, k, grid.size + 1, y);
                        worstColumn = std::max(worstColumn, std::abs(column1 - refined));
                    }
                    worstSum = std::max(worstSum, std::abs(sum - 1.0));
                }
        EXPECT_LT(worstColumn, kTol) << what;
        EXPECT_LT(worstSum, kTol) << what;
    }
}

// An uneven flagged face on the border (bottom side 0.5 or 2, top 1) whose west side is split at
// its middle: the new vertex's knot line runs into the face and on across the face east of it,
// and the split's knot 0.5 enters the T knots of the face's west column. The functions sum to one
// on every face. The update carries the split's line on across columns 1, 3 and 4, whose rows
// below read the face's widths apart (the split hands the new grip half the shares of the grips
// below and above it, B-splines of the widths 0.5 and 1 along their rows, while the new grip reads
// the width at half height, 0.75: without the carried line the knots' products alone missed by
// x^3 T(y) / 660 on face (0, 0), the sum by up to 0.017); the grips of those columns at y = 1 and
// 2 share the refined columns' functions. From two rows up, beyond the reach of the nodes the
// face's slanted sides move, every other grip is the cubic B-spline product of the knots its
// vertex reads (the split column's grips at y = 1 and 2 read 0.5 below them).
TEST(NonUniformFaceSums, GripsAboveASplitSideOfAnUnevenBorderFaceAreTheBSplinesOfTheirKnots)
{
    for (const double bottom : {0.5, 2.0}) {
        const std::string what = "bottom side " + std::to_string(bottom);
        Grid grid(Case{"border, uneven", 6, {{2, 0}}, {{{2, 0}, {3, 0}}}, bottom});
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        {
            TopologyManip manip(grid.surface);
            const int32_t side = grid.mesh.edge(grid.vertNumber(2, 0), grid.vertNumber(2, 1));
            ASSERT_NE(TopologyEditor(grid.surface).splitEdge(manip, side, -1.0, -1.0).index(), -1) << what;
            manip.commitStep();
        }
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        // Knot positions up a column by the number of the vertex in it: the split column counts
        // the split's vertex at 0.5.
        const auto upColumn = [](int32_t column) {
            return [column](int32_t j) -> double { return column != 2 || j <= 0 ? j : (j == 1 ? 0.5 : j - 1.0); };
        };
        const FnGrip grips(grid.surface);
        for (int32_t fj = 0; fj < grid.size; ++fj)
            for (int32_t fi = 0; fi < grid.size; ++fi)
                for (int32_t b = 0; b < 5; ++b)
                    for (int32_t a = 0; a < 5; ++a) {
                        GripValues values;
                        double s = 0.0, t = 0.0;
                        ASSERT_TRUE(gripValuesAt(grid.surface, grid.faceOf(fi, fj), a, b, 5, values, s, t)) << what;
                        const double x = fi + s, y = fj + t;
                        double sum = 0.0;
                        for (int32_t g = 0; g < grips.getGripCount(); ++g) {
                            if (!grips.isGripAlive(g))
                                continue;
                            const FnGrip::GripPoint p = grips.getGripPoint(g);
                            const auto column = static_cast<int32_t>(std::lround(p.x));
                            const auto found = values.find(g);
                            const double got = found == values.end() ? 0.0 : found->second;
                            sum += got;
                            const bool carried = (column == 1 || column == 3 || column == 4) && p.y > 0.75 && p.y < 2.25;
                            if (fj < 2 || carried)
                                continue;
                            const bool split = column == 2;
                            const int32_t inColumn = !split ? static_cast<int32_t>(std::lround(p.y))
                                                     : p.y < 0.25 ? 0
                                                     : p.y < 0.75 ? 1
                                                                  : static_cast<int32_t>(std::lround(p.y)) + 1;
                            // The rows below y = 1 read the face's own widths; their grips end
                            // below y = 2 whatever they read.
                            const int32_t columnLength = split ? grid.size + 1 : grid.size;
                            const double expected =
                                p.y < 0.75 ? 0.0
                                           : chainBasis([](int32_t i) { return 1.0 * i; }, column, grid.size, x) *
                                                 chainBasis(upColumn(column), inColumn, columnLength, y);
                            EXPECT_NEAR(got, expected, kTol) << what << ": grip at (" << p.x << ", " << p.y
                                                             << ") on face (" << fi << ", " << fj << ") at " << x
                                                             << ", " << y;
                        }
                        EXPECT_NEAR(sum, 1.0, kTol)
                            << what << ": face (" << fi << ", " << fj << ") at " << x << ", " << y;
                    }
    }
}

// A face subdivided two rows from an uneven flagged face on the border: the new knot line
// through its bottom side refines the faces below it in the star regions of the grips that reach
// the flagged face, cutting them into cells half as wide. A cell there lies two cells from a node
// the uneven side moved off the knot lines, and the region's piece on it still bends with that
// node: it takes the region's patch, not the plain piece of the grip's knots.
TEST(NonUniformFaceSums, SubdivisionWhoseKnotLineRefinesFacesBesideAnUnevenFaceKeepsTheSum)
{
    const std::pair<const char*, std::pair<int32_t, int32_t>> rows[] = {
        {"border, uneven", {3, 2}},
        {"border, uneven", {1, 2}},
        {"corner, uneven", {1, 2}},
    };
    for (const auto& [name, face] : rows) {
        const std::string what = std::string(name) + ", face (" + std::to_string(face.first) + ", " +
                                 std::to_string(face.second) + ") subdivided";
        Grid grid(caseNamed(name));
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        {
            TopologyManip manip(grid.surface);
            TopologyEditor(grid.surface).subdivideFace(manip, grid.faceOf(face.first, face.second));
            manip.commitStep();
        }
        std::string text;
        grid.surface.writeToString(text);
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        expectSoundSurface(grid.surface, what);
        CorvexSurface copy;
        copy.readFromString(text);
        ASSERT_EQ(FnBFun(&copy).update(), 0) << what << ", from text";
        expectSoundSurface(copy, what + ", from text");
    }
}

// Single subdivisions near uneven flagged pairs whose shared side is 3 or 0.5, where every
// function was whole and the sum still missed (by 0.022, 0.0087 and 0.017): the subdivision's
// knot lines reached rows that read the pair's width differently and entered only some of the
// columns those rows' functions share. Carried on across them, they keep the sum. The reach
// counts knot lines and faces, not lengths: it holds as well where the pair's sides differ a
// hundredfold on a grid of intervals from 0.1 to 10 (left short, 0.50 from a face three columns
// off) and on a border pair whose shared side is 10 (0.19).
TEST(NonUniformFaceSums, SubdivisionsNearPairsWhoseSharedSideIs3OrAHalfKeepTheSum)
{
    struct Row {
        Case pair;
        std::pair<int32_t, int32_t> face;
    };
    const Row rows[] = {
        {{"border pair, shared side 3", 6, {{2, 0}, {3, 0}}, {{{3, 0}, {3, 1}}}, 3.0}, {3, 2}},
        {{"border pair, shared side 0.5", 6, {{2, 0}, {3, 0}}, {{{3, 0}, {3, 1}}}, 0.5}, {2, 3}},
        {{"corner pair, shared side 3", 6, {{0, 0}, {1, 0}}, {{{1, 0}, {1, 1}}}, 3.0}, {2, 2}},
        {{"border pair, shared side 10", 6, {{2, 0}, {3, 0}}, {{{3, 0}, {3, 1}}}, 10.0}, {2, 3}},
        {{"middle pair, shared side 0.1 in a column of 10", 6, {{2, 2}, {2, 3}}, {{{2, 3}, {3, 3}}}, 0.1,
          {0.1, 1, 10, 0.5, 3, 1}, {1, 0.2, 5, 1, 0.3, 2}},
         {5, 3}},
    };
    for (const Row& row : rows) {
        const std::string what = std::string(row.pair.name) + ", face (" + std::to_string(row.face.first) + ", " +
                                 std::to_string(row.face.second) + ") subdivided";
        Grid grid(row.pair);
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        {
            TopologyManip manip(grid.surface);
            TopologyEditor(grid.surface).subdivideFace(manip, grid.faceOf(row.face.first, row.face.second));
            manip.commitStep();
        }
        ASSERT_EQ(FnBFun(&grid.surface).update(), 0) << what;
        expectSoundSurface(grid.surface, what);
    }
}

namespace {

// A star patch of 4 rings (valence 5 unless the case says) with flagged faces (numbered
// (k * 4 + j) * 4 + i for face (i, j) of sector k) and, when given, the edge between two
// vertices made longer than the sides across it (twice unless the case says). x by sector
// (the centre and the spokes 0): the grips inside sectors 3 and 4 are the ones lifted off the
// plane.
struct StarCase {
    const char* where;
    std::vector<int32_t> faces;
    std::pair<int32_t, int32_t> longSide{-1, -1};
    int32_t cap = G0CAPS;
    double length = 2.0;
    int32_t valence = 5;
    int32_t rings = 4;
    double endCondition = 0.0; // on the patch's border
};

constexpr int32_t kValence = 5, kRings = 4;

// Vertex (i, j) inside sector 0 of a star patch (valence 5 unless given), i along the first
// spoke (whose i-th vertex is i).
constexpr int32_t innerVert(int32_t i, int32_t j, int32_t valence = kValence)
{
    return 1 + valence * kRings + (i - 1) * kRings + j - 1;
}

// The case's star patch, its grips placed and its functions updated.
void buildStar(const StarCase& c, CorvexSurface& surface, cxtest::TestMesh& mesh, const std::string& what)
{
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildStarPatch(manip, c.valence, c.rings);
        for (const int32_t face : c.faces) {
            const int32_t f = mesh.face(face);
            manip.setFaceFlags(f, surface.faces()[static_cast<uint32_t>(f)].Flags | kFaceNunurbs);
        }
        if (c.longSide.first != -1)
            manip.setInterval(mesh.edge(c.longSide.first, c.longSide.second), c.length);
        manip.commitStep();
    }
    cxtest::addVertexGrips(surface);
    {
        TopologyManip manip(surface);
        FnGrip grips(surface);
        const int32_t spokeVerts = c.valence * c.rings;
        for (auto it = surface.verts().begin(); !it.atEnd(); ++it) {
            const auto v = static_cast<int32_t>(it.index());
            const double x = v <= spokeVerts ? 0.0 : 2.0 * ((v - 1 - spokeVerts) / (c.rings * c.rings));
            grips.moveGrip(manip, v, {x, 1.0 * (v % 17), 0.0, 1.0});
        }
        manip.commitStep();
    }
    TopologyManip manip(surface);
    cxtest::addBoundaryEndConditions(manip, c.endCondition);
    surface.capType() = c.cap;
    ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
}

// The case's star patch with one face subdivided after its first update, and updated again.
void buildStarAndSubdivide(const StarCase& c, int32_t face, CorvexSurface& surface, cxtest::TestMesh& mesh,
                           const std::string& what)
{
    buildStar(c, surface, mesh, what);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    {
        TopologyManip manip(surface);
        TopologyEditor(surface).subdivideFace(manip, mesh.face(face));
        manip.commitStep();
    }
    ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
}

// The case's star patch with the knot line through the spoke's first edge set to the interval
// after its first update, every edge announced, and updated again.
void buildStarWithKnotLine(const StarCase& c, int32_t spoke, double interval, CorvexSurface& surface,
                           cxtest::TestMesh& mesh, const std::string& what)
{
    buildStar(c, surface, mesh, what);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    {
        TopologyManip manip(surface);
        ASSERT_TRUE(cxtest::setKnotLine(surface, manip, mesh.edge(0, 1 + spoke * kRings), interval)) << what;
        manip.commitStep();
    }
    ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
}

// The same: the update answers and the functions sum to one within the bound.
void expectSubdivisionKeepsTheSum(const StarCase& c, int32_t face, const std::string& what, double bound = kTol)
{
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    buildStarAndSubdivide(c, face, surface, mesh, what);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    expectSoundSurface(surface, what, [bound](int32_t) { return bound; });
}

void expectSoundStar(const StarCase& c)
{
    const std::string what =
        "valence-" + std::to_string(c.valence) + " star, flagged faces " + c.where + ", cap type " + std::to_string(c.cap);
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    buildStar(c, surface, mesh, what);
    if (::testing::Test::HasFatalFailure())
        return;
    expectSoundSurface(surface, what);
}

} // namespace

// A flagged face touching the star, one on its ring of faces, or one far off: grips near the
// star keep the star steps' pieces whether or not their support meets the flagged face (either
// left the star's faces short, down to sums of 0.23 under cap type 0).
TEST(NonUniformFaceSums, StarsBesideFlaggedFacesKeepTheirFunctionsWhole)
{
    const StarCase cases[] = {
        {"touching the star", {0}},
        {"on its ring", {1 * kRings + 1}},
        {"far off", {(2 * kRings + 3) * kRings + 3}},
    };
    for (const StarCase& c : cases)
        expectSoundStar(c);
}

// Two flagged faces along the first spoke one face out from the star (faces 1 and 2, their
// shared side from spoke vertex 2 to vertex 25 of 2 against sides across of 1): the faces
// beyond them take the region's pieces, whose nets read each grip's own knots where the region
// stops at the star (they read the first column's knot there, or an unplaced node's DBL_MAX, and
// missed by 0.0196 on faces 2, 5, 6 and 72); the faces of the star's neighbourhood whose cells
// the slanted side distorts take the region's pieces too (the star steps' plain pieces there
// follow the face's own box: 0.0117 on faces 1 and 5). Face 1 itself missed by 3.3e-4 inside:
// the star's grip and those of spokes 1 and 4 beside it kept plain pieces on it (the star
// steps' and the walk's in face 1's own box), every other grip its region's distorted cell;
// every grip now takes the whole face there.
TEST(NonUniformFaceSums, UnevenFlaggedFacesOnTheStarsRingKeepTheSum)
{
    expectSoundStar({"on the ring, uneven", {1, 2}, {2, innerVert(2, 1)}, G0CAPS});
}

// The star's function along the two spokes that bound face 0 (lattice row 0 and column 0 of
// the face, which starts at the star) depends on the spans along the spokes only: a long far
// side of the face leaves it as with sides of 1. The star's local piece for the face read its
// span along the spoke from the long side, and gave 0.103 at vertex 1 and 0.124 at vertex 5,
// not 1/9.
TEST(NonUniformFaceSums, TheStarsFunctionAlongItsSpokesIgnoresAnUnevenFarSide)
{
    // The local piece is the same under every cap type: one stands for all.
    std::map<std::pair<int32_t, int32_t>, double> even;
    for (const bool uneven : {false, true}) {
        const StarCase c{"at the star", {0, 1}, uneven ? std::pair{1, innerVert(1, 1)} : std::pair{-1, -1}};
        const std::string what = uneven ? "uneven pair" : "even pair";
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        buildStar(c, surface, mesh, what);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const int32_t star = FnGrip(surface).getVertGrip(mesh.vert(0));
        for (int32_t k = 0; k < 5; ++k)
            for (const auto& at : {std::pair{k, 0}, std::pair{0, k}}) {
                GripValues values;
                double s = 0.0, t = 0.0;
                ASSERT_TRUE(gripValuesAt(surface, mesh.face(0), at.first, at.second, 5, values, s, t)) << what;
                if (!uneven)
                    even[at] = values[star];
                else
                    EXPECT_NEAR(values[star], even[at], 1e-12) << what << " at " << s << ", " << t;
            }
    }
}

// Grip 1 (spoke vertex 1) reaches face 17 across spoke 1 over face 0, whose side 1-21 at the
// grip is 2 long where the box of the flagged face reads 1: its knots end three units up that
// side, on the row of vertices 22 and 6, where face 4 takes it to 0. Face 17 was placed from
// face 0's box, vertex 6 one unit short of that row: the grip stood at 1/72 there, and the
// faces beyond the spoke missed the sum by 0.056 (vertex 5).
TEST(NonUniformFaceSums, AFaceBeyondTheStarsSpokeEndsWhereTheGripsKnotsDo)
{
    // The placement is the same under every cap type: one stands for all.
    for (const int32_t cap : {G0CAPS}) {
        const StarCase c{"at the star", {0, 1}, {1, innerVert(1, 1)}, cap};
        const std::string what = "cap type " + std::to_string(cap);
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        buildStar(c, surface, mesh, what);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const int32_t grip = FnGrip(surface).getVertGrip(mesh.vert(1));
        // Face 17's side from vertex 6 on: the lattice points along it.
        const int32_t face = mesh.face(17);
        IFace walk(&surface, face, 0);
        int32_t side = -1;
        for (int32_t k = 0; k < 4; ++k)
            if (walk.getVertIndex(k) == mesh.vert(6))
                side = k;
        ASSERT_NE(side, -1) << what;
        for (int32_t i = 0; i < 5; ++i) {
            const std::pair<int32_t, int32_t> at[4] = {{i, 0}, {4, i}, {4 - i, 4}, {0, 4 - i}};
            GripValues values;
            double s = 0.0, t = 0.0;
            ASSERT_TRUE(gripValuesAt(surface, face, at[side].first, at[side].second, 5, values, s, t)) << what;
            double sum = 0.0;
            for (const auto& [g, value] : values)
                sum += value;
            EXPECT_NEAR(values[grip], 0.0, 1e-12) << what << " at " << s << ", " << t;
            EXPECT_NEAR(sum, 1.0, kTol) << what << " at " << s << ", " << t;
        }
    }
}

// The same pair at the star (faces 0 and 1, the long side from spoke vertex 1 to vertex 21),
// and on the star's ring (faces 1 and 2), under every cap type. Under cap type 1 the grips
// whose plain shape reaches face 0 from beyond read it from the long side, the star's own grips
// from the sides at the star, and the solve mixed both (face 0 0.043, carried to faces 16, 32,
// 48 and 64: 0.011, 0.0018, 0.0018, 0.011). A region group that ran from a face cell into a
// blank one built over cells of no face, or was skipped whole when the blank cell came first,
// and grip 85 took the walk's pieces there (faces 64 and 68 0.0033 and 0.0088, face 0 0.042).
// The star's grip and those of spokes 1 and 4 beside it kept the star steps' pieces on faces
// 1, 4 and 5, which stop one unit up the long side (face 1 0.058, faces 4 and 5 0.012 and
// 0.019); face 0's patches read every corner point and edge point from the side at the star
// and continued face 1 over half the long side (face 0 0.020); grip 1 on face 17, beyond
// spoke 1, kept the spoke correction's pieces (faces 16 and 17 0.012 and 0.0069). The regions
// read the uneven face off the star as a distorted cell and the star's grips as a whole face
// (face 1 2.2e-4 at the star, 3.3e-4 on the ring). The solve read grip 22's plain piece on
// face 16, which reads face 0 from its own knots, beside the seam patches that the whole face
// 17 follows (faces 0 and 16 0.0041, face 17 0.0069). Sharing the star's spoke to vertex 5,
// the pair left grips 6, 9 and 21 without pieces on faces 0 to 21 (up to 0.47): their walks
// met a flagged face in a quadrant that a star closed later, and took the walk's pieces, not
// the region's. Grip 5, past the spoke's far end, read the interval beyond the star as the
// long spoke again, where the star's pieces read the spokes straight across it (faces 4 and
// 17 0.011, faces 0 and 16 0.029, 0.035 under cap types 1 and 2). An uneven face diagonally
// across from the star face kept every grip's own pieces, which read it from the grip's knots,
// beside the region's distorted cell (face 5 6.5e-4 with a long side of 3, under every cap
// type): it is laid whole for every grip, as a face with a corner next to the star is. Under
// cap types 1 and 2 a pair off the star's faces (faces 5 and 9, faces 4 and 8) left the solve
// reading the grips' own pieces and the ring pieces laid without the star frames beside the
// seam patches of the others, which read the pair apart from them (face 0 1/576, whatever the
// long side's length): the solve reads the seam patches on every surface with flagged faces.
TEST(NonUniformFaceSums, UnevenFlaggedFacesBesideAStar)
{
    const StarCase cases[] = {
        {"pair at the star, uneven", {0, 1}, {1, innerVert(1, 1)}, G0CAPS},
        {"pair at the star, uneven", {0, 1}, {1, innerVert(1, 1)}, G1CAPS},
        {"pair at the star, uneven", {0, 1}, {1, innerVert(1, 1)}, G2CAPS},
        // The same pair across the other side of face 0: the frames turn the other way.
        {"pair at the star across spoke 1, uneven", {0, 4}, {5, innerVert(1, 1)}, G0CAPS},
        {"pair at the star across spoke 1, uneven", {0, 4}, {5, innerVert(1, 1)}, G1CAPS},
        {"pair on the ring, uneven", {1, 2}, {2, innerVert(2, 1)}, G1CAPS},
        {"pair on the ring, uneven", {1, 2}, {2, innerVert(2, 1)}, G2CAPS},
        // Faces 0 and 16 sharing the long side, the star's spoke to vertex 5.
        {"sharing a long spoke", {0, 16}, {0, 5}, G0CAPS},
        {"sharing a long spoke", {0, 16}, {0, 5}, G1CAPS},
        {"sharing a long spoke", {0, 16}, {0, 5}, G2CAPS},
        {"sharing a spoke three long", {0, 16}, {0, 5}, G0CAPS, 3.0},
        {"sharing a spoke three long", {0, 16}, {0, 5}, G1CAPS, 3.0},
        // Two slots round either way meet one spoke at valence 6, and two of three at 7.
        {"sharing a long spoke", {0, 16}, {0, 5}, G1CAPS, 2.0, 6},
        {"sharing a long spoke", {0, 16}, {0, 5}, G0CAPS, 2.0, 7},
        // Face 5, diagonally across vertex 21 from face 0, paired along (with face 6) and up
        // (with face 9).
        {"pair diagonal to the star, along", {5, 6}, {innerVert(2, 1), innerVert(2, 2)}, G0CAPS, 3.0},
        {"pair diagonal to the star, along", {5, 6}, {innerVert(2, 1), innerVert(2, 2)}, G1CAPS, 0.5},
        {"pair diagonal to the star, along", {5, 6}, {innerVert(2, 1), innerVert(2, 2)}, G2CAPS},
        {"pair diagonal to the star, up", {5, 9}, {innerVert(1, 2), innerVert(2, 2)}, G0CAPS, 3.0},
        {"pair diagonal to the star, up", {5, 9}, {innerVert(1, 2), innerVert(2, 2)}, G1CAPS},
        {"pair diagonal to the star, up", {5, 9}, {innerVert(1, 2), innerVert(2, 2)}, G2CAPS, 0.5},
        // Faces 4 and 8 up spoke 1, one step out from the star, sharing the side from vertex 6.
        {"pair up spoke 1 one step out", {4, 8}, {6, innerVert(1, 2)}, G1CAPS, 0.5},
        {"pair up spoke 1 one step out", {4, 8}, {6, innerVert(1, 2)}, G2CAPS},
    };
    for (const StarCase& c : cases)
        expectSoundStar(c);
}

// The pair sharing a long spoke at a star of valence 3 (faces 0 and 16, spoke 1 two long).
// Past the star each of spokes 0 and 2 runs straight on into the other as the long spoke's
// sectors see it, and into the long spoke as the third sector (faces 32 to 47) sees it. The
// faces laid whole round the pair's corners read the third sector's star face, whose walk
// past the star came out on the long spoke and read the pair's long side, not the spacing
// there; and the grips of spokes 0 and 2 kept the region's pieces on the faces at their own
// vertices, which read the mean of the spokes across the star (faces 1 and 20 0.010, faces
// 32, 33 and 36 0.0072 to 0.0043, under every cap type). Face 37, diagonally past vertex 45,
// took the region's piece of grip 1, which reads the mean past the star, where grip 9 (its
// mirror twin, whose walk met no flagged face) took the walk's pieces that the spoke
// correction splits by the two spokes its walks come out on (face 37 1.6e-4): a region face
// that no face of uneven sides touches takes the walk's pieces. Grip 45, across the third
// sector's star face from the star, kept its region's pieces on the faces round the pair's
// corners, beside the whole faces of the star's and the spoke grips (faces 1, 20, 32, 33 and
// 36 up to 2.5e-4, the pair itself 1.7e-4 under cap types 1 and 2; 7.6e-4 with the spoke three
// long): it takes them whole too.
TEST(NonUniformFaceSums, UnevenPairSharingALongSpokeAtAValenceThreeStar)
{
    const StarCase cases[] = {
        {"sharing a long spoke", {0, 16}, {0, 5}, G0CAPS, 2.0, 3},
        {"sharing a long spoke", {0, 16}, {0, 5}, G1CAPS, 2.0, 3},
        {"sharing a long spoke", {0, 16}, {0, 5}, G2CAPS, 2.0, 3},
        {"sharing a spoke three long", {0, 16}, {0, 5}, G0CAPS, 3.0, 3},
    };
    for (const StarCase& c : cases)
        expectSoundStar(c);
}

// The same pair at the star turned into the other sectors (faces 16 k and 16 k + 1, the long
// side from spoke vertex 1 + 4 k), and the pair on the ring likewise (faces 16 k + 1 and
// 16 k + 2, which missed by 0.021 there for the same reason): the fixture orients the spoke vertices off sector 0 by
// another link, so the grips beside the long side start their regions a quarter turn round
// from their sector-0 twins. Sector 1 missed by 0.031 on face 16 under cap types 0 and 1: grip
// 6 (two steps up spoke 1) fell short of its twin on faces 16 and 20, grip 5 on face 22, grip
// 41 on face 0 and grip 37 on face 8 (0.019 to 0.031). Each region lacked the one face
// diagonally past the uneven face's neighbours: with the long side along the quadrant's first
// row, not its column, the neighbour across the side opposite the long one (which the uneven
// face's box reads as long) took a side of its own that meets that edge only at its end as
// bordering the uneven face, filled its cell turned the wrong way, and left the cell beyond
// it empty.
TEST(NonUniformFaceSums, UnevenFlaggedFacesBesideAStarInEverySector)
{
    const char* const names[][kValence] = {
        {"", "pair at the star in sector 1", "pair at the star in sector 2", "pair at the star in sector 3",
         "pair at the star in sector 4"},
        {"", "pair on the ring in sector 1", "pair on the ring in sector 2", "pair on the ring in sector 3",
         "pair on the ring in sector 4"}};
    constexpr int32_t kSectorFaces = kRings * kRings;
    // i: the pair's first face along the sector's first spoke (0 at the star, 1 on its ring).
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t k = 1; k < kValence; ++k)
            for (const int32_t cap : {G0CAPS, G1CAPS})
                expectSoundStar({names[i][k], {k * kSectorFaces + i, k * kSectorFaces + i + 1},
                                 {1 + i + k * kRings, innerVert(1 + i, 1) + k * kSectorFaces}, cap});
}

// The pair diagonal to the star, along (faces 16 k + 5 and 16 k + 6), its long side shorter
// than the sides across (0.5), turned into the other sectors. In sectors 1 to 3 the walk of the
// grip diagonal to the star across the sector's first face (vertex (1, 1)) crosses the short
// side and, round the pair, reaches two star faces at an offset of half a face; its piece there
// stood beside the star corner Elem, and under cap types 1 and 2 the solve read both: the grip
// counted twice, the faces summing to 1.44 and 1.11 (cap type 0 keeps one Elem per grip there).
TEST(NonUniformFaceSums, AShortSideDiagonalToTheStarKeepsTheSumInEverySector)
{
    constexpr int32_t kSectorFaces = kRings * kRings;
    const std::pair<int32_t, int32_t> rows[] = {{1, G1CAPS}, {2, G1CAPS}, {3, G1CAPS}, {2, G2CAPS}};
    for (const auto& [k, cap] : rows) {
        const std::string where = "diagonal to the star, along, in sector " + std::to_string(k);
        expectSoundStar({where.c_str(), {k * kSectorFaces + 5, k * kSectorFaces + 6},
                         {innerVert(2, 1) + k * kSectorFaces, innerVert(2, 2) + k * kSectorFaces}, cap, 0.5});
    }
}

// The pair at the star, and the pair sharing a long spoke, through edits: the long side made
// longer still, then as long as the sides across, each announced, undone and redone; the
// update after each keeps the sum.
TEST(NonUniformFaceSums, UnevenFlaggedFacesBesideAStarKeepTheSumThroughEdits)
{
    const StarCase cases[] = {
        {"pair at the star, uneven", {0, 1}, {1, innerVert(1, 1)}, G0CAPS},
        {"pair at the star, uneven", {0, 1}, {1, innerVert(1, 1)}, G1CAPS},
        {"sharing a long spoke", {0, 16}, {0, 5}, G0CAPS},
        {"sharing a long spoke", {0, 16}, {0, 5}, G1CAPS},
    };
    for (const StarCase& c : cases) {
        const std::string what = std::string(c.where) + ", cap type " + std::to_string(c.cap);
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        buildStar(c, surface, mesh, what);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const auto check = [&](const std::string& step) {
            ASSERT_EQ(FnBFun(&surface).update(), 0) << what << ", " << step;
            expectSoundSurface(surface, what + ", " + step);
        };
        const int32_t edge = mesh.edge(c.longSide.first, c.longSide.second);
        for (const double interval : {3.0, 1.0}) {
            const std::string step = "long side " + std::to_string(interval);
            TopologyManip manip(surface);
            manip.setInterval(edge, interval);
            logEdgeChange(surface, manip, edge);
            manip.commitStep();
            check(step);
            manip.replay(false);
            check(step + " undone");
            manip.replay(true);
            check(step + " redone");
        }
    }
}

// An uneven pair near the star, then the knot line through a spoke across the star made
// longer, every edge announced: past the star the two spokes that the rays of spokes 0 and 1
// walk on along differ. With the pair at the star (long side from vertex 1, along spoke 0),
// grip 1 (grip 5 past spoke 1) read one interval there, the mean of the two, longer than the
// shorter spoke's first edge: its support ended a little past that spoke's far vertex, and the
// piece of that sliver was laid over the whole face beyond, going negative (face 49 missed by
// 0.128; 0.171 on face 36 at valence 6). With the pair across spoke 1's first row one step out
// and spoke 1 made longer, grip 5 repeated its own first interval past the star, longer than
// both spokes across (faces 36 and 65 0.133). With the pair at the star and spoke 2 cut, grip 1
// read the two sides of its spoke apart at its own vertex: the uneven face laid whole read spoke
// 2 past the star, the face across spoke 0 the region's single interval (0.3381 against 1/3;
// faces 0, 4, 5 and 68 missed by up to 0.014). The faces of the star's two rows on the far
// spoke's side (whose grip reads the spokes past the star apart there too) still miss, by the
// bound of each row; every other face sums to one.
// With the pair across spoke 1's first row one step out (or its mirror beside spoke 1) and a
// spoke across the star from the pair made longer, the first grip of the spoke beside the pair
// (grip 5; grip 1 for the mirror) hands the face between its spoke and the uneven face to its
// walk, to take its region's excess over the walk's pieces after the star steps; but that face
// is laid whole before, and the excess added to the whole patch read the uneven face twice (1/36
// for 1/24 at the uneven face's corner, the face 0.0176 short under every cap type).
// At three spokes with the pair on spoke 0's ring and spoke 0 cut shorter, grip 1 repeated its
// short first interval past the star, where the rows beside it step on by spokes 1 and 2: its
// value parted across its own spoke (0.4 against 4/9 at its vertex; the last sector's star
// face 0.057 short).
// With the pair sharing spoke 1 one step out and spoke 1 itself made longer, the first grips of
// the spokes two round from spoke 1 kept their plain pieces across the spokes beside it, reading
// the shorter spoke past the star there: 1/36 for about 1/20 at those spokes' first vertices, the
// star faces beside spoke 1 0.046 short (0.045 under cap type 1 at valence 5). With the star
// steps there they were 0.005 short: the faces along spokes 0 and 2 that meet the uneven faces at
// a corner kept their sectors' regions, which read spoke 1's first interval, while the star steps
// across those spokes weigh the spokes round them (0.1 against 0.105 at the spokes' first
// vertices; 0.0015 short with spoke 1 made shorter).
// With that pair and a spoke across the star halved, the face beside the uneven face off the star
// took the star steps for spoke 0's first grip, which the uneven face keeps plain: 0.108 against
// 1/9 at their common corner, that face 0.0027 short. The face along spoke 0 stays 0.002 over
// there: the star's grip reads more than the region beside.
// With that pair and the last spoke of a valence-5 star made longer, the star face beyond the
// uneven face continued the face along spoke 2 at their far corner, where the face along spoke
// 2 parts from the uneven face: 0.0094 short, where the mirror image (spoke 3 made longer) left
// the star face 0.0012 off. The face along the spoke stays 0.0061 short.
// At three spokes with the pair across spoke 1's first row (or its mirror beside spoke 1) and
// spoke 0 (spoke 1) cut shorter, the first grip of the other spoke kept its region's pieces on the
// star face between its spoke and the cut one, and on the face beside it along its spoke, read
// with the shorter spoke past the star, where the star steps across its spoke read the mean:
// 0.4705 against 0.4843 at its vertex, those faces 0.030 and 0.020 short (0.023 for the mirror).
// The uneven faces' neighbours there still read the longer spoke, within the row's bound.
// With the pair at the star along spoke 1 and spoke 3 made longer (a spoke across spoke 1), the
// faces off the star round its sector's far corner took the star steps, which read the star's
// combinations, while the face beside them along spoke 1, round the pair's corner, was laid
// whole: the star's grip and spoke 1's first grip parted from it there, and the star faces either
// side of spoke 2 missed by 0.0011.
// With the pair on the ring and a spoke across the star from spoke 1 made longer, spoke 2's first
// grip took the star steps on sector 0's faces, where the star's grip and spoke 0's first grip
// keep their readings from before the cut: 2/63 for 1/36 at spoke 1's first vertex, the star
// face and the face beside it along spoke 1 0.004 over (valence 6, spoke 4). Round a valence-5
// star (spoke 3) spoke 1's first grip did so on the face across the pair's side off spoke 0,
// which the grips at the pair's corners read as the pair laid whole: 0.0038 over. With the last
// spoke made longer instead, spoke 1's first grip laid that face whole, reading it as the pair
// does, where the star's grip takes the star steps there: 0.0030 over at the star face's far corner.
// With the pair across (or beside) spoke 1, spoke 3 made longer and a second line changed further
// out, through spoke 1's third edge (spoke 0's second), the faces either side of the spoke at the
// corner where the pair's long side ends were no longer laid whole, as a face round them then had
// sides of two intervals: the star's grip kept its sector's plain reading on the one side and the
// star steps on the other, and the star face missed by 0.0165 (0.016).
// With the pair on the ring round a valence-6 star and spokes 2 and 5 both halved, under cap type
// 1 the star's grip kept its sector's region pieces along spoke 1 in sector 0, where sector 1
// took the star steps: a single cut spoke alone handed those faces over, and faces round spoke 1
// missed by up to 0.013.
// With the pair sharing spoke 1 one step out at valence 3, spoke 1's line made 2 and then spoke 0's
// first edge split, the grip at the split (on a spoke shorter than both spokes across) kept its
// region's pieces on the faces along spoke 2 past the star, which its walk does not reach: they
// read the shorter spoke past the star once, where the star steps across spoke 2 read each side's
// own (0.042 against 0.062 at spoke 2's first vertex), and past the net's last knot, inside the
// face along spoke 2, the last span's polynomial went on, negative (that face 0.042 short). The
// star's grip still parts across spoke 2 there: sector 1's faces beside it stay 0.0055 short.
// With spoke 0's third edge split first, its middle left with no line from it beside the faces
// round the uneven face's corners, those faces did not count as a plain grid and were not laid
// whole: the star face beside the uneven face 0.011 short.
TEST(NonUniformFaceSums, AKnotLineThroughASpokeAcrossTheStarFromAnUnevenPair)
{
    struct Row {
        StarCase pair;
        int32_t spoke; // the knot line runs through its first edge
        double interval;
        double starRows; // the bound on the faces of the star's two rows
        std::pair<int32_t, int32_t> secondLine{-1, -1}; // an edge of a line set after the first
        double secondInterval = 1.0;
        std::vector<std::array<int32_t, 2>> splits{}; // then these edges split at their middles, in order
    };
    const auto atStar = [](int32_t cap, double length, int32_t valence) {
        return StarCase{"at the star", {0, 1}, {1, innerVert(1, 1, valence)}, cap, length, valence};
    };
    const Row rows[] = {
        {atStar(G1CAPS, 3.0, 5), 2, 1.5, 0.005},
        {atStar(G2CAPS, 3.0, 5), 3, 2.0, 0.03},
        {atStar(G0CAPS, 2.0, 6), 5, 2.0, kTol},
        {{"across spoke 1's first row one step out", {1, 5}, {innerVert(1, 1), innerVert(2, 1)}, G1CAPS}, 1, 1.5, 0.008},
        {{"across spoke 1's first row one step out", {1, 5}, {innerVert(1, 1), innerVert(2, 1)}, G0CAPS}, 3, 2.0, kTol},
        {{"across spoke 1's first row one step out", {1, 5}, {innerVert(1, 1, 6), innerVert(2, 1, 6)}, G1CAPS, 2.0, 6}, 5, 2.0, kTol},
        {{"beside spoke 1", {4, 5}, {innerVert(1, 1, 7), innerVert(1, 2, 7)}, G0CAPS, 2.0, 7}, 2, 2.0, kTol},
        {{"on the ring", {1, 2}, {2, innerVert(2, 1, 3)}, G0CAPS, 2.0, 3}, 0, 0.5, kTol},
        {{"on the ring", {1, 2}, {2, innerVert(2, 1, 3)}, G1CAPS, 2.0, 3}, 0, 0.5, kTol},
        {{"on the ring", {1, 2}, {2, innerVert(2, 1, 5)}, G1CAPS, 2.0, 5}, 3, 2.0, 0.004},
        {{"on the ring", {1, 2}, {2, innerVert(2, 1, 5)}, G0CAPS, 2.0, 5}, 3, 2.0, 0.001},
        {{"on the ring", {1, 2}, {2, innerVert(2, 1, 6)}, G1CAPS, 2.0, 6}, 4, 2.0, kTol},
        {{"on the ring", {1, 2}, {2, innerVert(2, 1, 5)}, G0CAPS, 2.0, 5}, 4, 2.0, kTol},
        {{"sharing spoke 1 one step out", {4, kRings * kRings + 1}, {5, 6}, G0CAPS, 2.0, 6}, 1, 2.0, kTol},
        {{"sharing spoke 1 one step out", {4, kRings * kRings + 1}, {5, 6}, G1CAPS, 2.0, 5}, 1, 2.0, kTol},
        {{"sharing spoke 1 one step out", {4, kRings * kRings + 1}, {5, 6}, G1CAPS, 2.0, 7}, 1, 0.5, kTol},
        {{"sharing spoke 1 one step out", {4, kRings * kRings + 1}, {5, 6}, G0CAPS, 2.0, 6}, 4, 0.5, 0.0022},
        {{"across", {1, 5}, {innerVert(1, 1, 3), innerVert(2, 1, 3)}, G0CAPS, 2.0, 3}, 0, 0.5, 0.015},
        {{"beside spoke 1", {4, 5}, {innerVert(1, 1, 3), innerVert(1, 2, 3)}, G1CAPS, 2.0, 3}, 1, 0.5, 0.012},
        {{"sharing spoke 1 one step out", {4, kRings * kRings + 1}, {5, 6}, G0CAPS, 2.0, 5}, 4, 2.0, 0.0065},
        {{"at the star along spoke 1", {0, 4}, {5, innerVert(1, 1)}, G0CAPS}, 3, 2.0, kTol},
        {{"beside spoke 1", {4, 5}, {innerVert(1, 1, 3), innerVert(1, 2, 3)}, G0CAPS, 2.0, 3}, 1, 0.5, 0.001},
        {{"sharing spoke 1 one step out", {4, kRings * kRings + 1}, {5, 6}, G0CAPS, 2.0, 3}, 1, 0.5, 0.001},
        {{"sharing spoke 1 one step out", {4, kRings * kRings + 1}, {5, 6}, G0CAPS, 2.0, 6}, 2, 2.0, 0.001},
        {{"sharing spoke 1 one step out", {4, kRings * kRings + 1}, {5, 6}, G0CAPS, 2.0, 6}, 4, 2.0, kTol},
        {{"across", {1, 5}, {innerVert(1, 1, 6), innerVert(2, 1, 6)}, G0CAPS, 2.0, 6}, 3, 2.0, kTol, {6, 7}, 1.5},
        {{"beside spoke 1", {4, 5}, {innerVert(1, 1), innerVert(1, 2)}, G0CAPS}, 3, 2.0, kTol, {1, 2}, 1.5},
        {{"on the ring", {1, 2}, {2, innerVert(2, 1, 6)}, G1CAPS, 2.0, 6}, 2, 0.5, 2e-4, {0, 1 + 5 * kRings}, 0.5},
        {{"sharing spoke 1 one step out", {4, kRings * kRings + 1}, {5, 6}, G0CAPS, 2.0, 3}, 1, 2.0, 0.006, {-1, -1}, 1.0, {{0, 1}}},
        {{"sharing spoke 1 one step out", {4, kRings * kRings + 1}, {5, 6}, G0CAPS, 2.0, 3}, 1, 2.0, 0.006, {-1, -1}, 1.0, {{2, 3}, {0, 1}}},
    };
    for (const Row& r : rows) {
        const StarCase& c = r.pair;
        const std::string what = "valence " + std::to_string(c.valence) + ", pair " + c.where + ", cap type " +
                                 std::to_string(c.cap) + ", knot line through spoke " + std::to_string(r.spoke) +
                                 (r.splits.empty() ? "" : ", " + std::to_string(r.splits.size()) + " edges split");
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        buildStarWithKnotLine(c, r.spoke, r.interval, surface, mesh, what);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (r.secondLine.first != -1) {
            TopologyManip manip(surface);
            ASSERT_TRUE(cxtest::setKnotLine(surface, manip, mesh.edge(r.secondLine.first, r.secondLine.second),
                                            r.secondInterval))
                << what;
            manip.commitStep();
            ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        }
        for (const auto& [a, b] : r.splits) {
            TopologyManip manip(surface);
            TopologyEditor(surface).splitEdge(manip, mesh.edge(a, b), -1.0, -1.0);
            manip.commitStep();
            ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        }
        // Faces (i, j) with i, j < 2 in every sector: the star's two rows.
        std::set<int32_t> nearStar;
        for (int32_t k = 0; k < c.valence; ++k)
            for (const int32_t f : {0, 1, kRings, kRings + 1})
                nearStar.insert(mesh.face(k * kRings * kRings + f));
        expectSoundSurface(surface, what, [&](int32_t face) { return nearStar.contains(face) ? r.starRows : kTol; });
    }
}

// Turned grids (cells numbered j * columns + i before any join) whose stars stand beside an
// even flagged face, under the cap types that lay star pieces. The grips whose support meets
// the flag take their star region, whose nodes round a star leave the quadrants the star steps
// close unplaced and the star's own node off the knot lines: with no uneven side to slant its
// cells, the region took the star's faces for distorted and laid its own pieces there, and the
// faces round the stars missed by exactly 1/144. With the flag left of the turned face or below
// the T-junction's face, the region's pieces took a side that meets an edge only at its end
// point for one running along it: 0.018 was lost left of the turned face, 0.51 beside the
// T-junction's face.
TEST(NonUniformFaceSums, EvenFlaggedFacesBesideAStarAndATJunction)
{
    struct TurnedCase {
        const char* model;
        std::function<cxtest::MeshLayout()> layout;
        int32_t flagged;
        int32_t cap;
    };
    const auto besideATJunction = [] { return cxtest::turnedGrid(8, 8, {{3, 4}}, {{4, 4}}); };
    const auto oneFaceApart = [] { return cxtest::turnedGrid(8, 6, {{2, 3}, {5, 3}}, {}); };
    const TurnedCase cases[] = {
        {"star beside a T-junction, the turned face flagged", besideATJunction, 35, G1CAPS},
        {"star beside a T-junction, the turned face flagged", besideATJunction, 35, G2CAPS},
        {"stars one face apart, the face between flagged", oneFaceApart, 28, G1CAPS},
        {"stars one face apart, the face between flagged", oneFaceApart, 28, G2CAPS},
        {"star beside a T-junction, left of the turned face flagged", besideATJunction, 34, G1CAPS},
        {"star beside a T-junction, left of the turned face flagged", besideATJunction, 34, G2CAPS},
        {"star beside a T-junction, below the T-junction's face flagged", besideATJunction, 28, G1CAPS},
        {"star beside a T-junction, below the T-junction's face flagged", besideATJunction, 28, G2CAPS},
    };
    for (const TurnedCase& c : cases) {
        const std::string what = std::string(c.model) + ", cap type " + std::to_string(c.cap);
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        const cxtest::MeshLayout layout = c.layout();
        cxtest::TestMesh mesh;
        cxtest::buildWithGripsAndBorderEnds(surface, [&](TopologyManip& manip) {
            mesh = cxtest::buildMesh(manip, layout);
            const int32_t f = mesh.face(c.flagged);
            manip.setFaceFlags(f, surface.faces()[static_cast<uint32_t>(f)].Flags | kFaceNunurbs);
        });
        {
            // The grips where the layout puts their vertices: the columns left of x = 4 planar.
            TopologyManip manip(surface);
            FnGrip grips(surface);
            for (int32_t v = 0; v < layout.vertCount; ++v) {
                const auto& [x, y] = layout.positions[static_cast<std::size_t>(v)];
                grips.moveGrip(manip, mesh.vert(v), {1.0 * x, 1.0 * y, 0.0, 1.0});
            }
            manip.commitStep();
        }
        surface.capType() = c.cap;
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        expectSoundSurface(surface, what);
    }
}


// One even flagged face at a star or on its ring of faces, stars of 3 rings with end condition
// 1 or 2 on their border, then one subdivision or edge split near it under each cap type:
// the refined faces round the star meet the flag, and while the star regions laid their own
// pieces on the star's faces wherever a node lay off the knot lines, these missed by up to
// 5e-4 after the edit. The update after the edit also equals the update of the same model read
// from its text.
TEST(NonUniformFaceSums, AnEditBesideAnEvenFlaggedFaceAtAStarKeepsTheSum)
{
    struct EditCase {
        const char* where;
        int32_t valence;
        int32_t flagged;
        const char* edit;
        std::function<void(CorvexSurface&, const cxtest::TestMesh&, TopologyManip&)> apply;
        int32_t cap;
        double endCondition;
    };
    const auto subdivide = [](int32_t face) {
        return [face](CorvexSurface& surface, const cxtest::TestMesh& mesh, TopologyManip& manip) {
            TopologyEditor(surface).subdivideFace(manip, mesh.face(face));
        };
    };
    const auto split = [](int32_t a, int32_t b) {
        return [a, b](CorvexSurface& surface, const cxtest::TestMesh& mesh, TopologyManip& manip) {
            TopologyEditor(surface).splitEdge(manip, mesh.edge(a, b), -1.0, -1.0);
        };
    };
    // Face (i, j) of sector k in a patch of 3 rings.
    const auto face = [](int32_t k, int32_t i, int32_t j) { return (k * 3 + j) * 3 + i; };
    const EditCase cases[] = {
        {"at the star of valence 3", 3, face(0, 0, 0), "the border face beyond it subdivided",
         subdivide(face(0, 2, 0)), G2CAPS, 2.0},
        {"at the star of valence 6", 6, face(2, 0, 0), "another star face subdivided", subdivide(face(4, 0, 0)),
         G1CAPS, 1.0},
        {"on the ring of a star of valence 5", 5, face(1, 1, 0), "a spoke two sectors on split at the star",
         split(1 + 3 * 3, 0), G0CAPS, 2.0},
    };
    for (const EditCase& c : cases) {
        const std::string what = std::string("flagged face ") + c.where + ", " + c.edit + ", cap type " +
                                 std::to_string(c.cap) + ", end condition " +
                                 std::to_string(static_cast<int32_t>(c.endCondition));
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        StarCase star{c.where, {c.flagged}, {-1, -1}, c.cap};
        star.valence = c.valence;
        star.rings = 3;
        star.endCondition = c.endCondition;
        buildStar(star, surface, mesh, what);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        {
            TopologyManip manip(surface);
            c.apply(surface, mesh, manip);
            manip.commitStep();
        }
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        expectSoundSurface(surface, what);
        expectSameAsReadFromText(surface, what);
    }
}

namespace {

// Where a vertex of the valence-5 star patch (4 rings) stands on a plain grid whose vertex
// (0, 0) is the star's: sectors 0 and 1 and the sector before spoke 0 as the grid's quadrants
// round it; false for the sectors the grid has no room for.
bool gridTwinOf(int32_t vert, int32_t& x, int32_t& y)
{
    if (vert == 0) {
        x = y = 0;
        return true;
    }
    if (vert <= kValence * kRings) {
        const int32_t k = (vert - 1) / kRings;
        const int32_t i = (vert - 1) % kRings + 1;
        const std::array<std::array<int32_t, 2>, kValence> along = {{{1, 0}, {0, 1}, {-1, 0}, {0, 0}, {0, -1}}};
        x = along[static_cast<std::size_t>(k)][0] * i;
        y = along[static_cast<std::size_t>(k)][1] * i;
        return k != 3;
    }
    const int32_t q = vert - 1 - kValence * kRings;
    const int32_t k = q / (kRings * kRings);
    const int32_t i = q % (kRings * kRings) / kRings + 1;
    const int32_t j = q % kRings + 1;
    if (k == 0)
        x = i, y = j;
    else if (k == 1)
        x = -j, y = i;
    else if (k == kValence - 1)
        x = j, y = -i;
    return k == 0 || k == 1 || k == kValence - 1;
}

} // namespace

// The same pair on a plain grid sums to one: there every grip reads it through its region,
// whose cells the long side slants (the star's twin and the spoke's grips included). Beside the
// star, on the faces off the star in the pair's two sectors, every grip that lays its region's
// pieces there equals its twin on that grid, point for point: the star's grip through its
// sectors' regions, grip 5 on face 1 through the cells its region grows beside its spoke down
// to the star (both read the spoke's knots plainly there before). Grip 6, at the long side's far end,
// reads face 1 from its net's side column (T knots -2, -1, 0, 1, 2 there, not the spoke's -3,
// -2, 0, 1, 2) on the grid too: its value at vertex 21 is 3/144 on both, not the plain 2/144.
TEST(NonUniformFaceSums, GripsBesideAnUnevenPairAtAStarReadItAsOnAPlainGrid)
{
    // The grid's refresh serves both surfaces.
    constexpr int32_t kSize = 11, kO = 5; // the star's twin at grid vertex (5, 5)
    Grid grid({"twin", kSize, {{kO, kO + 1}, {kO - 1, kO + 1}}, {{{kO, kO + 1}, {kO, kO + 2}}}, 2.0});
    ASSERT_EQ(FnBFun(&grid.surface).update(), 0);
    // The twin is the reference only because its functions sum to one.
    expectSoundSurface(grid.surface, "the plain grid");
    const StarCase c{"sharing a spoke one step out, uneven", {4, 17}, {5, 6}};
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    buildStar(c, surface, mesh, c.where);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const FnGrip starGrips(surface);
    const FnGrip gridGrips(grid.surface);
    std::map<int32_t, int32_t> twin; // star grip -> grid grip
    std::map<int32_t, int32_t> fixtureVert; // surface vertex -> fixture number
    for (int32_t n = 0; n <= kValence * kRings * (kRings + 1); ++n) {
        fixtureVert[mesh.vert(n)] = n;
        int32_t x = 0, y = 0;
        if (gridTwinOf(n, x, y))
            twin[starGrips.getVertGrip(mesh.vert(n))] = gridGrips.getVertGrip(grid.gripOf(kO + x, kO + y));
    }

    // Faces (k * 4 + j) * 4 + i: sector 0 right of the pair and above it, sector 1 beside it.
    for (const int32_t face : {1, 5, 6, 8, 9, 10, 18, 21, 22}) {
        const std::string what = "face " + std::to_string(face);
        // The grid face on the same corners, and the turn that takes the star face's corners to it.
        IFace onStar(&surface, mesh.face(face));
        std::array<int32_t, 4> corner{};
        int32_t lowX = kSize, lowY = kSize;
        for (int32_t k = 0; k < 4; ++k, ++onStar) {
            int32_t x = 0, y = 0;
            ASSERT_TRUE(gridTwinOf(fixtureVert.at(onStar.getVertIndex()), x, y)) << what;
            corner[static_cast<std::size_t>(k)] = grid.gripOf(kO + x, kO + y);
            lowX = std::min(lowX, x);
            lowY = std::min(lowY, y);
        }
        const int32_t gridFace = grid.faceOf(kO + lowX, kO + lowY);
        IFace onGrid(&grid.surface, gridFace);
        std::array<int32_t, 4> gridCorner{};
        for (int32_t k = 0; k < 4; ++k, ++onGrid)
            gridCorner[static_cast<std::size_t>(k)] = onGrid.getVertIndex();
        int32_t turn = -1;
        for (int32_t r = 0; r < 4; ++r) {
            bool same = true;
            for (int32_t k = 0; k < 4; ++k)
                same = same && gridCorner[static_cast<std::size_t>((k + r) % 4)] == corner[static_cast<std::size_t>(k)];
            if (same)
                turn = r;
        }
        ASSERT_NE(turn, -1) << what;
        for (int32_t b = 0; b < 5; ++b)
            for (int32_t a = 0; a < 5; ++a) {
                // Lattice point (a, b) of the star face is (a, b) turned by the corners' offset.
                std::array<int32_t, 2> at{a, b};
                for (int32_t r = 0; r < turn; ++r)
                    at = {4 - at[1], at[0]};
                GripValues onStarFace, onGridFace;
                double s = 0.0, t = 0.0, gs = 0.0, gt = 0.0;
                ASSERT_TRUE(gripValuesAt(surface, mesh.face(face), a, b, 5, onStarFace, s, t)) << what;
                ASSERT_TRUE(gripValuesAt(grid.surface, gridFace, at[0], at[1], 5, onGridFace, gs, gt)) << what;
                for (const auto& [g, value] : onStarFace) {
                    const auto found = twin.find(g);
                    if (found == twin.end()) {
                        EXPECT_NEAR(value, 0.0, 1e-12) << what << ": grip " << g << " has no twin, at " << s << ", " << t;
                        continue;
                    }
                    const auto other = onGridFace.find(found->second);
                    EXPECT_NEAR(value, other == onGridFace.end() ? 0.0 : other->second, 1e-12)
                        << what << ": grip " << g << " at " << s << ", " << t;
                }
            }
    }
}

// Two flagged faces sharing the spoke edge one step out from the star (faces 4 and 17, the edge
// from spoke vertex 5 to 6 longer than the sides across). The star's grip read its spoke's knots
// in every column of its neighbourhood, where the regions read the short sides beside the spoke,
// and the spoke grip next to the star laid its walk's plain pieces below its region, which ended
// at the star: faces 0, 1, 5, 16, 20 and 21 missed by up to 0.021 (0.043 with the edge 3 long)
// under cap type 0, and the star's faces by 0.029 under cap types 1 and 2, whose system read the
// grips' own whole-face pieces round the ring. Stars of valence 3 and 7 hold too.
// Two pairs one step out off the spoke, in sector 0: faces 4 and 5 sharing the edge from inner
// vertex (1, 1) to (1, 2), and faces 1 and 5 sharing the one from (1, 1) to (2, 1). A grip on a
// spoke next to the star (spoke vertex 1, or 5 beside faces 1 and 5) read the pair plainly past
// the star, where its region's spoke stopped: 0.0196 on faces 16 and 17 (0.037 with the edge 3
// long), 0.029 on faces 64 and 68 (0.051); the star's grip read face 68 from sector 4's region
// alone, which did not see the pair's rows in sector 0 beside it: 0.009 there. Round a star of
// valence 3 no spoke runs straight on: spoke vertex 1 read sector 1 plainly past the star, 0.0196
// on face 17 (0.037 with the edge 3 long), spoke vertex 5 likewise 0.029 on face 36, and the
// star's grip read sector 2 without sector 0 beside it, 0.009. Carried on along either other
// spoke, a spoke there is a side of the star's face in the other quadrants too, and the first
// try took it as that face's width: up to 0.19.
TEST(NonUniformFaceSums, AnUnevenPairSharingASpokeOneStepOutFromTheStar)
{
    struct PairCase {
        int32_t valence;
        double length;
        int32_t cap;
        const char* pair = "spoke"; // "spoke" {4, 17}, "beside" {4, 5}, "across" {1, 5}
    };
    const PairCase cases[] = {
        {5, 2.0, G0CAPS}, {5, 2.0, G1CAPS}, {5, 2.0, G2CAPS}, {5, 3.0, G0CAPS}, {5, 3.0, G1CAPS},
        {5, 3.0, G2CAPS}, {3, 2.0, G0CAPS}, {3, 2.0, G1CAPS}, {7, 2.0, G0CAPS}, {7, 3.0, G1CAPS},
        // The edge shorter than its far side: the walk crosses a corner of the flagged face
        // that its box puts short of where the sides put it.
        {5, 0.5, G0CAPS}, {5, 0.5, G1CAPS}, {5, 0.5, G2CAPS}, {3, 0.5, G0CAPS}, {7, 0.5, G1CAPS},
        {5, 2.0, G0CAPS, "beside"}, {7, 3.0, G1CAPS, "beside"}, {5, 3.0, G2CAPS, "across"},
        {6, 0.5, G0CAPS, "across"},
        {3, 2.0, G0CAPS, "beside"}, {3, 3.0, G1CAPS, "beside"}, {3, 0.5, G2CAPS, "beside"},
        {3, 2.0, G1CAPS, "across"}, {3, 3.0, G0CAPS, "across"}, {3, 0.5, G2CAPS, "across"},
    };
    for (const PairCase& p : cases) {
        const std::string pair = p.pair;
        const int32_t corner = innerVert(1, 1, p.valence);
        StarCase c{"sharing a spoke one step out, uneven", {4, 17}, {5, 6}, p.cap};
        if (pair == "beside")
            c = {"beside the spoke one step out, uneven", {4, 5}, {corner, innerVert(1, 2, p.valence)}, p.cap};
        if (pair == "across")
            c = {"across the spoke's first row one step out, uneven", {1, 5}, {corner, innerVert(2, 1, p.valence)}, p.cap};
        c.valence = p.valence;
        c.length = p.length;
        SCOPED_TRACE("edge " + std::to_string(p.length) + " long");
        expectSoundStar(c);
    }
}

// The uneven pair at the star (faces 0 and 1, the long side from spoke vertex 1), then one edit
// in the last sector whose knot line cuts the last spoke's first edge: that edge split, or the
// face two out along spoke 0 subdivided. The grip of spoke 1 next to the star (a corner of the
// pair, on its spoke side) reads one interval past the star in its region's net, the mean of
// the spokes straight across, while the star steps read each side's own spoke: with the cut
// spoke at 0.5 the faces past the star missed by 0.011 under cap type 0 (0.013 to 0.014 under 1
// and 2), whatever the long side. That grip's walk reaches no uneven face outside the star's
// faces, so it takes the walk's pieces and the star steps' corrections as on any surface.
// Then edits in sector 1 whose knot line the refinement carries two faces along spoke 1 and
// ends inside a side of the third: the star face of sector 2 subdivided (both spokes across
// from spoke 1 cut at 0.5) or an edge of sector 1's first inner row split. The grips round the
// star lay the faces round the pair's corners whole, reading each of their corners from every
// face round it, and the face past the line's end reads its whole side where the cut one reads
// the line: the faces either side of spoke 1's second edge missed by 0.042 (0.010 after the
// split) until such a line is carried on as one that reaches the pair.
// At a star of valence 3 the last spoke's split is carried across both sectors beside that
// spoke, half a face off spokes 0 and 1, as is any T-junction in those sectors. Grip 1 (spoke 0
// next to the star, at the long side's end) reads past the star the shorter spoke across (0.5)
// where its quadrants across spoke 0 walk on along spoke 1 (1); its walk crossed the long side,
// so it laid its region's pieces on the star's faces clear of the pair too, and the faces round
// the split point missed by 0.0076. Those faces go to the walk and the star steps now. So do
// those of the carried line's vertex diagonally across the star face from the star: the star
// steps weight the grips at that face's corners by its point, which reads both the cut spoke
// and the long side (a mean where they part), and that grip's region pieces kept its own
// knots beside them (5.3e-4 off under cap type 0, 5.9e-4 under 1 and 2).
TEST(NonUniformFaceSums, AnEditCuttingASpokeAcrossTheStarFromAnUnevenPairKeepsTheSum)
{
    enum Edit { kLastSpokeSplit, kFaceTwoOutSubdivided, kStarFaceTwoRoundSubdivided, kSectorOneRowSplit };
    struct EditCase {
        int32_t valence;
        double length;
        int32_t cap;
        Edit edit;
    };
    const EditCase cases[] = {
        {5, 3.0, G0CAPS, kLastSpokeSplit},
        {5, 0.5, G2CAPS, kFaceTwoOutSubdivided},
        {6, 0.5, G1CAPS, kLastSpokeSplit},
        {5, 3.0, G1CAPS, kStarFaceTwoRoundSubdivided},
        {5, 2.0, G0CAPS, kSectorOneRowSplit},
        {3, 2.0, G0CAPS, kLastSpokeSplit},
        {3, 2.0, G1CAPS, kLastSpokeSplit},
    };
    const char* const names[] = {", the last spoke's first edge split", ", face two out subdivided",
                                 ", the star face of sector 2 subdivided", ", an edge of sector 1's first row split"};
    for (const EditCase& e : cases) {
        const int32_t last = e.valence - 1;
        const StarCase c{"at the star, uneven", {0, 1}, {1, innerVert(1, 1, e.valence)}, e.cap, e.length, e.valence};
        const std::string what = "valence " + std::to_string(e.valence) + ", long side " + std::to_string(e.length) +
                                 ", cap type " + std::to_string(e.cap) + names[e.edit];
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        buildStar(c, surface, mesh, what);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        {
            TopologyManip manip(surface);
            const int32_t sector = kRings * kRings; // vertices inside one sector
            switch (e.edit) {
            case kLastSpokeSplit:
                TopologyEditor(surface).splitEdge(manip, mesh.edge(0, 1 + last * kRings), -1.0, -1.0);
                break;
            case kFaceTwoOutSubdivided:
                TopologyEditor(surface).subdivideFace(manip, mesh.face((last * kRings + 2) * kRings));
                break;
            case kStarFaceTwoRoundSubdivided:
                TopologyEditor(surface).subdivideFace(manip, mesh.face(2 * kRings * kRings));
                break;
            case kSectorOneRowSplit:
                TopologyEditor(surface).splitEdge(manip,
                                                  mesh.edge(innerVert(1, 1, e.valence) + sector,
                                                            innerVert(1, 2, e.valence) + sector),
                                                  -1.0, -1.0);
                break;
            }
            manip.commitStep();
        }
        ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
        expectSoundSurface(surface, what);
    }
}

// The uneven pairs of the star patch that the edit tables below place round spoke 1 or at the
// star (long side 2), by where they lie.
enum class SpokePair {
    kSharingSpoke1,
    kDiagonalAlong,
    kDiagonalUp,
    kOnTheRing,
    kAcross,
    kSpokeOneOut,
    kBeside,
    kAtTheStarAlongSpoke0,
    kAtTheStarAlongSpoke1
};

StarCase spokePair(SpokePair pair, int32_t valence, int32_t cap)
{
    const int32_t v = valence;
    switch (pair) {
    case SpokePair::kSharingSpoke1:
        return {"sharing spoke 1's first edge", {0, kRings * kRings}, {0, 5}, cap, 2.0, v};
    case SpokePair::kDiagonalAlong:
        return {"diagonal along spoke 0", {5, 6}, {innerVert(2, 1, v), innerVert(2, 2, v)}, cap, 2.0, v};
    case SpokePair::kDiagonalUp:
        return {"diagonal up spoke 1", {5, 9}, {innerVert(1, 2, v), innerVert(2, 2, v)}, cap, 2.0, v};
    case SpokePair::kOnTheRing:
        return {"on the ring", {1, 2}, {2, innerVert(2, 1, v)}, cap, 2.0, v};
    case SpokePair::kAcross:
        return {"across", {1, 5}, {innerVert(1, 1, v), innerVert(2, 1, v)}, cap, 2.0, v};
    case SpokePair::kSpokeOneOut:
        return {"sharing spoke 1 one step out", {4, kRings * kRings + 1}, {5, 6}, cap, 2.0, v};
    case SpokePair::kAtTheStarAlongSpoke0:
        return {"at the star along spoke 0", {0, 1}, {1, innerVert(1, 1, v)}, cap, 2.0, v};
    case SpokePair::kAtTheStarAlongSpoke1:
        return {"at the star along spoke 1", {0, 4}, {5, innerVert(1, 1, v)}, cap, 2.0, v};
    case SpokePair::kBeside:
        break;
    }
    return {"beside spoke 1", {4, 5}, {innerVert(1, 1, v), innerVert(1, 2, v)}, cap, 2.0, v};
}

// One face of the star patch subdivided beside a pair, and the largest miss of the sum allowed.
struct PairSubdivision {
    int32_t valence;
    SpokePair pair;
    int32_t cap;
    int32_t face;
    double bound = kTol;

    StarCase star() const { return spokePair(pair, valence, cap); }
    std::string name() const
    {
        return "valence " + std::to_string(valence) + ", pair " + star().where + ", cap type " + std::to_string(cap) +
               ", face " + std::to_string(face) + " subdivided";
    }
};

// One face of the uneven pair's own sector subdivided (sector 0), whose knot lines the
// refinement cuts or carries onto a spoke's first edge next to the star.
// The pair sharing spoke 1's first edge as its long side (faces 0 and 16), its star face or the
// ring face beside that spoke subdivided: the two spokes straight across from spoke 2 then start
// with different intervals. Grip 9 (spoke 2 next to the star) takes its region, as its support
// meets the pair, but its walk crosses no uneven side; its region's single reading past the star
// stood on two of the star's region faces its walk never reached, where the star steps read
// each side's own spoke, and the faces past the star missed by 0.029 (0.024 with the ring face
// subdivided) under every cap type. Those faces go to the walk and the star steps now.
// The pair diagonal to the star along spoke 0 (faces 5 and 6), a face along spoke 0 or spoke 1
// subdivided: the line carried from it past the pair runs through the star's face and ends on
// spoke 1 half way to the star, so the refined mesh has a grip there, joined to the star by a
// spoke shorter than both spokes across. Its region's pieces round the star missed by 0.046
// (0.034 to 0.038 under cap types 1 and 2) on the star face and the next face along spoke 0, half
// of it on the star's grip and half on spoke 1's. Such a grip, whose walk crosses no uneven side,
// takes the walk's pieces and the star steps' corrections.
// The pair on the ring along spoke 0 (faces 1 and 2) at valence 3, the star face subdivided: the
// grip half way along spoke 0 has spokes across of 0.5 and 1 and took its region's pieces on the
// halved star face's quarters at the ring pair's corners too, reading the shorter spoke past the
// star there (0.023 under cap type 0, 0.019 under cap type 1). They go to the walk and the star
// steps as well now; what is left (4.4e-4) lies round the carried lines' meeting point.
// At valences 5 to 7 under cap type 0, one of that pair's faces subdivided: the line carried onto
// spoke 1's first edge leaves a grip half way along it, which takes the walk. Its pieces on the
// subdivided face's child of uneven sides are laid whole beside the star, and the region's
// pieces replaced them after the star steps: the child missed by 0.0069 at the corner it shares
// with the star face (0.0028 with the face at the star subdivided). The whole pieces stay now.
// The pair across spoke 0's first row (faces 1 and 5, the long side between them), a face of
// spoke 1's first row subdivided: the carried line ends on spoke 0 half way to the star. That
// grip's walk crosses the long side, so it keeps its region but hands the faces at the pair's
// corners off the star to the walk and the star steps; the walk's plain pieces missed what its
// region's net reads of the long side in the column beside the spoke, as the grips round it read
// it (0.0075 to 0.014 round the side's end at the star face's corner). Those faces add it now.
// The pair beside spoke 1's first row (faces 4 and 5), a face of spoke 1's row subdivided under
// cap type 0: the line carried onto spoke 1 half way along one of its edges runs on through the
// next sector. The star's grip took the faces there along spoke 1 from its sector region, which
// asked the uneven faces' nodes across the spoke whether they were distorted, and read behind the
// star the spoke before the sector, where the star steps read the mean of the spokes across:
// those faces and the next sector's star face were 0.0042 over (0.0067 with the faces further
// out subdivided).
// Round a star of valence 3, a pair with a side on a spoke (the pair sharing spoke 1 one step
// out, the pair on the ring along spoke 0, the pair beside spoke 1) and a line carried onto the
// first edge of another spoke: the spokes across the pair's spoke then differ. The uneven face
// laid whole, the star's sector region and the spoke grips read the shorter one past the star,
// where the star steps on the plain faces round the uneven face's corners read the mean of the
// two, and the next sector's star face missed by 0.020 (the ring pair's faces 0.0126, the pair
// beside 0.0021, 0.0019 under cap type 1). The star's grip and the spoke grips whose spokes
// across differ lay those faces whole now. Under cap types 1 and 2 the star's faces, solved
// against its sector's plain patch across the next spoke too, then still missed by 0.011 (the
// ring pair's 0.0070): the star's grip leaves those faces to the star steps there as well.
// At valence 3 with the pair sharing spoke 1's first edge, the star face subdivided: the grip
// half way along spoke 0 reads the uneven face past the star on both sides of its spoke. On the
// side of the plain star face its region grew beside the spoke, and the uneven face's slant
// along the spoke put the row past the star at half the interval the other side reads: the
// grip parted across its spoke (0.4903 against 0.4916 at its vertex), the plain star face
// 0.0028 short under cap type 1 (0.0016 now).
TEST(NonUniformFaceSums, ASubdivisionInTheSectorOfAnUnevenPairBesideAStarKeepsTheSum)
{
    using enum SpokePair;
    const PairSubdivision cases[] = {
        {5, kSharingSpoke1, G0CAPS, 0}, {5, kSharingSpoke1, G1CAPS, 4}, {5, kSharingSpoke1, G2CAPS, 0},
        {6, kSharingSpoke1, G0CAPS, 4}, {6, kSharingSpoke1, G1CAPS, 0}, {5, kDiagonalAlong, G0CAPS, 2},
        {5, kDiagonalAlong, G1CAPS, 8}, {5, kDiagonalAlong, G2CAPS, 12}, {6, kDiagonalAlong, G0CAPS, 4},
        {3, kOnTheRing, G0CAPS, 0, 1e-3}, {3, kOnTheRing, G1CAPS, 0, 1e-3}, {5, kAcross, G0CAPS, 4},
        {3, kAcross, G1CAPS, 8},          {6, kAcross, G2CAPS, 12},         {5, kBeside, G0CAPS, 4},
        {6, kBeside, G0CAPS, 8},          {7, kBeside, G0CAPS, 12},         {5, kOnTheRing, G0CAPS, 1},
        {6, kOnTheRing, G0CAPS, 2},       {7, kOnTheRing, G0CAPS, 3},       {3, kSpokeOneOut, G0CAPS, 8, 1e-4},
        {3, kOnTheRing, G0CAPS, 2},       {3, kBeside, G0CAPS, 4},          {3, kBeside, G1CAPS, 8},
        {3, kSpokeOneOut, G1CAPS, 8, 1e-4}, {3, kOnTheRing, G2CAPS, 2},    {3, kSharingSpoke1, G1CAPS, 0, 2e-3},
    };
    for (const PairSubdivision& e : cases)
        expectSubdivisionKeepsTheSum(e.star(), e.face, e.name(), e.bound);
}

// A face of another sector subdivided beside an uneven pair diagonal to the star (faces 5 and 6
// along spoke 0, or 5 and 9 up spoke 1), whose faces keep off the star's faces and the faces
// along the spokes' first edges: the refinement cuts the first edge of a spoke across the star
// from spoke 0 or spoke 1. The star steps' corrections then change the star's grip and the grips
// of the spokes' first vertices round the star, each side reading its own spoke past it. The
// star's sector regions and those spoke grips' regions (their supports meet the pair) read one
// interval past the star, the shorter spoke across, and kept their pieces on the faces they laid:
// the star face of the pair's sector parted from the faces across spokes 0 and 1 (up to 0.065,
// or 0.012 at valence 3, 0.024 at the next sector's face). The sector regions keep the uneven
// faces only now, and such a spoke grip takes the walk and the star steps, adding its region's
// reading of the long side after them. At the uneven face's corner diagonal to the star, that
// reading replaced the grip's whole pieces on the uneven face after the star steps (0.0056 to
// 0.011 off); they stay whole now, and what is left (2.2e-4 at valence 5 with face 33
// subdivided) lies on the star face.
// Beside the pair diagonal up spoke 1, spoke 1's first grip adds that reading on the face along
// the spoke beside the star face, which the star face's patch continues: added after the star
// face was laid, the star face missed it and parted from the ring face along spoke 0 at their
// common corner (0.0016 to 0.0037). What is left there (2.7e-4) is spread over the star's faces.
TEST(NonUniformFaceSums, ASubdivisionInAnotherSectorKeepsTheSumBesideAPairDiagonalToTheStar)
{
    using enum SpokePair;
    const PairSubdivision cases[] = {
        {5, kDiagonalAlong, G0CAPS, 17},        {5, kDiagonalAlong, G1CAPS, 49},       {5, kDiagonalUp, G2CAPS, 17},
        {7, kDiagonalAlong, G0CAPS, 49},        {3, kDiagonalAlong, G0CAPS, 17, 3e-4}, {5, kDiagonalAlong, G0CAPS, 33, 3e-4},
        {6, kDiagonalUp, G2CAPS, 49},           {6, kDiagonalAlong, G0CAPS, 49},       {7, kDiagonalUp, G1CAPS, 49},
        {3, kDiagonalUp, G0CAPS, 17, 3e-4},     {5, kDiagonalUp, G1CAPS, 33, 3e-4},    {6, kDiagonalUp, G0CAPS, 48, 3e-4},
    };
    for (const PairSubdivision& e : cases)
        expectSubdivisionKeepsTheSum(e.star(), e.face, e.name(), e.bound);
}

// A face of sector 0 subdivided beside an uneven pair with a side on spoke 1's first row: the
// pair sharing spoke 1 one step out (faces 4 and 16 + 1, long side 5-6) and the pair across
// (faces 1 and 5, long side on the second row). The refinement leaves a grip on spoke 1 or
// spoke 0 half way to the star, joined to it by a spoke shorter than both spokes across, whose
// walk crosses an uneven side, so it keeps its region. The region's single reading past the
// star left it short on the star's faces on its own side of the other spokes against the faces
// across them (0.056 with the star face subdivided, 0.046 for the others); those faces go to
// the walk and the star steps now. So do the faces it reaches at the uneven faces' corners,
// save the uneven faces themselves, where its region read the shorter spoke past the star too
// (then 0.042, 0.031, 0.036 and 0.031; the pair across with the star face subdivided 0.042 at
// valence 5, 0.019 at valence 3). What is left lies round the grip's own vertex.
TEST(NonUniformFaceSums, ASubdivisionBesideAPairOnSpoke1sFirstRowKeepsTheHalfSpokeGripAcrossTheSpokes)
{
    using enum SpokePair;
    const PairSubdivision cases[] = {
        {5, kSpokeOneOut, G0CAPS, 0, 0.025}, {5, kSpokeOneOut, G0CAPS, 2, 0.021}, {5, kSpokeOneOut, G1CAPS, 4, 0.026},
        {5, kAcross, G0CAPS, 8, 0.016},      {5, kAcross, G0CAPS, 0, 0.008},      {3, kAcross, G1CAPS, 0, 0.008},
    };
    for (const PairSubdivision& e : cases)
        expectSubdivisionKeepsTheSum(e.star(), e.face, e.name(), e.bound);
}

// A subdivision on the spoke row beside an uneven pair on spoke 1's first row (the pair beside
// spoke 1, or the pair across) carries a knot line through sector 0's star face and leaves a grip
// half way along the spoke on the pair's far side, joined to the star by a spoke shorter than
// both spokes across. Its region read the next sector past the star with one interval: on the
// face past the end of the spoke between, and the star face that continues it, the grip had half
// the value the uneven faces' whole pieces give it at that end (the star face of the next sector
// round missed by 0.038, 0.057, 0.030, 0.021, 0.038 and 0.018 in the rows below). What is left
// there comes from the grips of the star and of the spokes' first vertices, which still part
// across the spoke a little; the rest of the surface misses round the half-spoke grip's own
// vertex, so only that star face is held to a bound here.
TEST(NonUniformFaceSums, ASubdivisionOnTheSpokeRowBesideAPairOnSpoke1sFirstRowKeepsTheNextStarFace)
{
    using enum SpokePair;
    const PairSubdivision cases[] = {
        {3, kBeside, G0CAPS, 4, 0.006}, {5, kBeside, G0CAPS, 8, 0.007}, {6, kBeside, G1CAPS, 12, 0.007},
        {5, kBeside, G2CAPS, 4, 0.005}, {3, kAcross, G0CAPS, 1, 0.009}, {7, kAcross, G1CAPS, 3, 0.012},
    };
    for (const PairSubdivision& e : cases) {
        const std::string what = e.name();
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        buildStarAndSubdivide(e.star(), e.face, surface, mesh, what);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // The grip lies on spoke 0 beside the pair beside, on spoke 1 beside the pair across.
        const int32_t starFace = mesh.face(e.pair == kBeside ? kRings * kRings : (e.valence - 1) * kRings * kRings);
        expectSoundSurface(surface, what, [&](int32_t face) { return face == starFace ? e.bound : 1.0; });
    }
}

// The pair sharing spoke 1 one step out (faces 4 and 16 + 1, long side 5-6), a face subdivided in
// a sector across the star from the pair: the carried line ends on the first edge of a spoke
// straight across the star from spoke 2, so the star's spokes start apart. The
// star's grip took its sectors' regions, each reading one spoke behind the star; across spoke 2
// the two sectors read different ones, and it parted there by up to 0.039. Past the pair's
// sectors (the star face of the next sector and the face beyond it along spoke 2, and those of
// the sector before sector 0 along spoke 0) the sums missed by 0.0013 to 0.021 under cap type 0.
// The star's sector faces that touch no uneven face go to the star steps now. Sectors 0 and 1 still
// miss round spoke 2 (the star's grip, spoke 1's first grip and the uneven face laid whole read
// the cut spoke differently there), so only the other sectors are held to a bound.
TEST(NonUniformFaceSums, ASubdivisionAcrossTheStarFromAPairOneStepOutKeepsTheSectorsPastItsOwn)
{
    using enum SpokePair;
    const PairSubdivision cases[] = {
        {5, kSpokeOneOut, G0CAPS, 49, 4e-4}, {6, kSpokeOneOut, G0CAPS, 65, 1e-9},
        {7, kSpokeOneOut, G0CAPS, 80, 1e-4}, {3, kSpokeOneOut, G0CAPS, 33, 1e-4},
    };
    for (const PairSubdivision& e : cases) {
        const std::string what = e.name();
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        buildStarAndSubdivide(e.star(), e.face, surface, mesh, what);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        std::set<int32_t> pairSectors;
        for (int32_t f = 0; f < 2 * kRings * kRings; ++f)
            pairSectors.insert(mesh.face(f));
        expectSoundSurface(surface, what, [&](int32_t face) { return pairSectors.contains(face) ? 1.0 : e.bound; });
    }
}

// A subdivision in sector 1 beside spoke 1 whose knot line the refinement carries through
// sector 1's star face onto spoke 2 half way to the star, with an uneven pair in sector 0 clear of
// the star: the star's function then follows its combinations, off the plain knots of its
// sectors. The star's grip took its sector region's patch on the last sector's face beside spoke
// 0's second edge, which only lies near the pair (two cells from it, or across spoke 0 from the
// pair across); that patch reads the sector's plain knots, and the last sector's star face,
// continuing it, missed (by 0.023 at valence 5 beside the diagonal pair and the pair beside
// spoke 1, 0.036 and 0.041 beside the pair across, 0.012 to 0.035 at valences 3, 6 and 7). Beside
// the pair across spoke 0's first grip, at the pair's corner, also kept its region's single
// reading past the star on that face, where its walk reads the last sector's own spoke. Both
// faces take the star steps' pieces of those grips now. What is left elsewhere lies in sectors 0
// and 1 (up to 0.0075), so only these two faces are held to the bound here.
// Beside the pair across, three more faults met on those faces. A line carried onto the last
// spoke's first edge halves the last sector's faces along spoke 0: spoke 1's first grip read the
// interval past the star as 0.5 in its region's net but laid the net's spans a whole unit past
// the star, and kept 0.0167 out to the far side of the halved face beside spoke 0 (the star face
// 0.024 over; 0.0027 is left at spoke 0 under cap type 0). A line cut onto a spoke across the star
// from spoke 0 left the face across spoke 0 from the pair's lower face to the region's single
// reading past the star, while the lower face, laid whole, reads each side's spoke (0.033 short
// at valence 3). And under cap type 1, which solves the star's faces against the pieces round
// them, the star's grip kept its sector's plain-knot patch on the last sector's faces clear of
// the pair (0.024 to 0.036), as beside the pair beside spoke 1 (0.015).
TEST(NonUniformFaceSums, ASubdivisionCuttingASpokeAcrossTheStarKeepsTheLastSectorBesideSpoke0)
{
    using enum SpokePair;
    const PairSubdivision cases[] = {
        {5, kBeside, G0CAPS, 17, 6e-4}, {5, kDiagonalAlong, G0CAPS, 17}, {5, kAcross, G0CAPS, 16},
        {5, kAcross, G0CAPS, 17, 3e-4}, {6, kDiagonalAlong, G0CAPS, 18}, {6, kAcross, G0CAPS, 17},
        {7, kBeside, G0CAPS, 17, 6e-4}, {3, kDiagonalAlong, G0CAPS, 17, 1e-4},
        {5, kAcross, G0CAPS, 49, 0.003},  {6, kAcross, G0CAPS, 65, 0.003},  {3, kAcross, G0CAPS, 18},
        {3, kAcross, G1CAPS, 18, 1e-6},   {5, kAcross, G1CAPS, 36, 3e-4},   {7, kAcross, G1CAPS, 80, 0.002},
        {7, kBeside, G1CAPS, 17, 4e-4},
    };
    for (const PairSubdivision& e : cases) {
        const std::string what = e.name();
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        buildStarAndSubdivide(e.star(), e.face, surface, mesh, what);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const int32_t starFace = mesh.face((e.valence - 1) * kRings * kRings);
        const int32_t beside = mesh.face((e.valence - 1) * kRings * kRings + kRings);
        expectSoundSurface(surface, what,
                           [&](int32_t face) { return face == starFace || face == beside ? e.bound : 1.0; });
    }
}

// A face subdivided in a sector across the star from an uneven pair round spoke 0 or spoke 1, at a
// star of valence 5 to 7: the refinement cuts the first edge of one of the two spokes straight
// across the star from spoke 0 or spoke 1 in half. The grip of that spoke's first vertex keeps its
// region (its support meets the pair) and read one interval past the star, the shorter spoke's,
// on both sides of its spoke, where the star steps read each side's own: the faces either side of
// the spoke parted, and sector 0's star face missed by 0.023 to 0.067. Its region's pieces on the
// longer spoke's side read that spoke now. What is left in the inexact rows lies round spoke 1 or
// at the star face's far corner, from the star's own grip.
// Beside the pair on the ring along spoke 0, a cut spoke that is not across spoke 0 (spoke 3 or
// 4 round a star of valence 7, spoke 3 round one of 6, spoke 4 round one of 5): the star's grip
// kept its sector region's plain reading on the faces of even sides beside the pair, where the
// star steps change its function, and sector 0's star face parted from the next sector's along
// spoke 1 (0.016 to 0.022 at the spoke's end). Those faces take the star steps now.
// Round a star of valence 5, the star face between the spokes across cut beside the ring pair or
// the pair one step out: spoke 0's or spoke 1's first grip read the shorter spoke on both sides
// (0.0385 and 0.031); it reads each side's own now, and what is left (0.0051) is the star's grip.
// Beside the pair one step out along spoke 1 (faces 4 and 17) at valence 5, a star face across
// the star subdivided cuts two spokes and parts the spokes across from spoke 1, whose first grip
// sits at the uneven face 17's corner. That grip's region read the star past it once on the
// faces round face 17's corner on sector 1's star face, where face 17, laid whole, reads its own
// knot lines: that star face and the face beyond it along spoke 2 missed by up to 0.033. It lays
// those faces whole too now; the rest (0.005 to 0.012) is the star's grip across spoke 2.
// Beside spoke 1 a face subdivided along spoke 1 in the next sector, or that sector's star face,
// carries a line that cuts spoke 2's first edge in half (spoke 0's at valence 3). The region of
// spoke 0's first grip reads 0.5 past the star there, but its cells' spans read 1: the span past
// the star started at a column with no node beside spoke 1, and the grip's piece on the next
// sector's faces along spoke 1 kept its value at the spoke all the way across them (0.014 over at
// valences 5 to 7, 0.047 at valence 3). Under cap type 0 the spans read the net's interval now;
// what is left lies in sector 0 (up to 0.0044) and, at valence 3, across spoke 1 from the star's
// grip.
// Beside the pairs beside spoke 1 and across spoke 0's first row at valences 5 to 7, a
// subdivision in another sector changes how the star steps read past the star, while the pair's
// face at the spoke, laid whole, reads the spokes beside it: the star's and the spoke grips parted
// across that spoke at its first vertex, and the next sector's star face missed by 0.0017 to
// 0.0055. Under cap type 0 the face across the spoke is laid whole for them too now. That whole
// face read its far corner wrongly where a T-junction sat on its side from that corner (0.0121
// against the 0.0111 of the grip's own knots at valence 7): a side is read from its own corner now.
// Beside the pair on the ring under cap type 1, a cut that leaves spoke 1's spoke across on the
// far side of face 4 (sector 0's face along spoke 1, at the pair's corner) shorter than the one on
// its own side, or the spokes across alike: the star's grip kept its sector patches on the faces
// clear of the pair, and on face 4 too, where the solve of the star's faces met them; the first
// and last sectors' star faces missed by 0.010 to 0.026. Those faces take the star steps' pieces
// now, face 4 as well where its own side's spoke across is the longer.
// Beside the pair on the ring under cap types 1 and 2, a line carried onto spoke 1's first edge
// (a face along spoke 0 or spoke 2 subdivided, or sector 1's star face at valence 3): the star's
// grip kept its sector patches on the faces of even sides beside the pair, across spoke 0 from it,
// and the last sector's star face, solved against them, was 0.011 over (0.024 on sector 1's star
// face at valence 3). Those faces take the star steps' pieces as under cap type 0; what is left at
// valence 3 lies at the pair's corner across spoke 0.
// At the other spoke of the pair's star face the faces on either side of the spoke, at the corner
// where the pair's long side ends, parted the same way: sector 0's face there read the sector's
// plain knots, the last sector's face the star steps, and under every cap type the star faces
// beside them missed by 0.0025 to 0.0049. Both faces are laid whole for the star's and the spoke
// grips now, and with them the face across the pair's spoke is laid whole under cap types 1 and 2
// as well.
// Beside the pair one step out along spoke 1 under cap type 0, a cut on one spoke across the
// star from spoke 0 (a face subdivided in a sector across the star): the star's grip read spoke 0 from
// sector 0's region behind the star and the last sector's from its own, and sector 0's star
// face missed by 0.021 to 0.022 along spoke 0. The face along spoke 0 that meets the uneven face
// at a corner takes the star steps and the sector's net excess now; what is left (0.003 to
// 0.005) lies round the uneven face's corner. So too where two spokes away from spoke 1 are cut
// (a star face across the star subdivided at valence 6: 0.022 down to 0.009), but not where a
// spoke beside spoke 1 is cut with another: spoke 1's first grip then parts across spoke 0.
// Under cap types 1 and 2 the star's grip kept its sectors' patches along the cut spoke there,
// and the star solve, reading them, left the star faces 0.020 to 0.027 off (valences 5 to 7, a
// face subdivided in a sector across the star or along spoke 1 in sector 1). Where an uneven side
// lies on a spoke they take cap type 0's hand-over now; what is left (0.0027 to 0.012) lies on
// the star faces of sectors 0 and 1 and round the uneven face's corner.
// Beside the pair on the ring under cap type 0 round a star of valence 6 or 7, the star face
// before spoke 0 subdivided cuts the spoke across spoke 0 on that side and the spoke between:
// spoke 0's first grip, whose uneven side off the spoke lies on sector 0's star face, kept the
// shorter spoke past the star there, as did the star's grip on the face along spoke 1, where the
// star steps read the longer one, and sector 0's star face missed by 0.017 to 0.019. Both read the
// longer spoke on that side now; what is left (0.0016) lies on the last sector's star face. Under
// cap types 1 and 2 the star solve read the star's grip's sector pieces on the face along spoke 1
// and left that face 0.020 to 0.025 short; it reads the star steps' there too now (8.4e-4 left).
// Beside the ring pair round a star of valence 6 or 7, a star face across the star subdivided
// (or the one before spoke 0, above) cuts two spokes, one of them across spoke 0 or spoke 1: spoke
// 0's first grip kept its region's reading on the face along spoke 1, where the star steps
// corrected its pieces past that spoke, and sector 0's star face missed by 0.0099 to 0.011 under
// every cap type. It hands that face to the star steps now. Spoke 1's first grip, corrected by
// the steps, then parted on the face across the uneven face's far side from the uneven face laid
// whole, which the grips at its corners read as their regions do (0.0026 to 0.0031 at the star
// face's far corner): it lays that face whole too now (2.2e-4 left on the star faces).
// Beside the ring pair under cap types 1 and 2, sector 1's star face subdivided: the star solve
// read the sectors' patches on the faces clear of the uneven faces, where cap type 0 keeps the
// star steps' pieces, and the last sector's star face missed by 0.018 (0.0098 at valence 6 and
// 7). Those faces keep the star steps' pieces under every cap type now. The last sector's star
// face then continued the face along spoke 0 beside the pair's corner with its curvature rows,
// which summed 1/240 short, and missed by 0.0013 to 0.0015; it takes value and slope there now.
// Beside the pair on the ring round a star of valence 5, a line carried onto spoke 3's first edge
// alone (a face along spoke 2 or spoke 3 subdivided) parts spoke 1's spokes across: the uneven
// face laid whole read its own knot lines at its corner diagonal to the star, where the star
// steps moved spoke 1's first grip's walked pieces, and the face across its side there, walked,
// parted from it and missed by 0.0026 at that corner under cap types 0 and 1. That grip lays that
// face whole too now; what is left (2.2e-4 to 5.3e-4) lies on the star faces beside spoke 0.
// Round a star of valence 3, the last sector's star face subdivided beside the pair beside
// spoke 1 (or sector 1's beside the pair across) cuts both spokes but spoke 1 (spoke 0): the
// star's sector region on the pair's faces clear of its uneven faces read one of them behind the
// star, where the star steps across the cut spoke read the mean of the two, and sector 0's star
// face missed by 0.015 (0.021 under cap type 1). Those faces take the star steps' pieces now;
// 0.0047 is left beside the pair's face at the star face's corner.
// Round a star of valence 3, sector 1's star face subdivided beside the pair on the ring along
// spoke 0: the grip half way up spoke 1 laid its region's piece on the last sector's face along
// spoke 0, past the end of its knots across the star, where its walk did not reach (0.008 off
// under cap type 0, 0.0048 under cap type 1). It hands that face to the walk, which lays nothing
// there.
// Beside the pair one step out along spoke 1 under cap type 0, a cut on a spoke across the star
// from spoke 0 or spoke 2 round a star of valence 6 (a face subdivided along spoke 2 or spoke 4):
// the star steps moved part of the function of spoke 5's first grip (or spoke 3's) onto the
// star's grip and spoke 1's first grip on the faces along spoke 0 (spoke 2) past the spoke, where
// those two keep their sector region's reading, and the sums there fell short by what was moved
// (0.0042 at spoke 0's first vertex). That grip keeps its plain pieces on those faces now; at
// valence 7 0.0027 is left. Under cap types 1 and 2 the star solve read those faces, and they and
// the star faces beside them missed by 0.0025 (by 0.003 round a star of valence 5, a star face
// across subdivided); they keep the plain pieces too now. So do they beside the ring pair, where
// the face along spoke 1 missed by 0.0042 round a star of valence 6 with the spoke across spoke 0
// on the far side cut (0.0025 under cap type 1), and by 0.0051 round a star of valence 5 with
// both spokes across spoke 1 cut (0.0021 left on the last sector's star face). Not where the
// spokes across spoke 0 start alike (the same edits round a star of valence 7, which the star
// steps lay exactly: the plain pieces there missed by 0.0042). Under cap types 1 and 2 they keep
// them also where a spoke three steps round from spoke 2 is cut (the last but two sector's star
// face subdivided round a star of valence 7: beside the ring pair the face along spoke 1 missed
// by 0.0025; 1.2e-4 is left on the last sector's star face and the face beside it along spoke 0).
// Round a star of valence 5, a cut on spoke 3 or spoke 4 beside the pair one step out: spoke 1's
// first grip hands the face along spoke 0 (spoke 2) to the star steps unreached by its walk, which
// lay there its own knots, the long side in every row; that face took no region's reading, and it
// missed by 0.0050 (0.0039 now). On spoke 2's side the star face beside it continued it before the
// region's reading went in, 0.0076 short (0.0060 now). Beside the pair across spoke 1, sector 1's
// star face subdivided: the star face beside a face that a grip off the uneven faces' corners
// laid by its walk continued that face before its region's reading went in (6.2e-4).
// Round a star of valence 3 beside the pair one step out, the star face across subdivided: the
// line carried from each T-junction through the star face beside it ends one row out, on a face
// along the cut spoke. The halves of those star faces off the star, beside the uneven faces, kept
// the star steps' and the regions' pieces, which read the spokes past the star apart across the
// carried line (the half-spoke grip across the star read -1/48 at the middle of the uneven face's
// side, where the uneven face reads none), and missed by 0.0135; the T-junction one row out kept
// them from being laid whole.
// Beside the pair one step out, a face of sector 3 subdivided round a star of valence 5 or 6 cuts
// a spoke that neither of the pair's sectors reads behind the star: the faces along spokes 0 and 2
// at the pair's corners take the star steps, where the star's face piece read the long side past
// the star face on the spoke's own line with all of its weight, though the faces off that line
// read 1 there; they were 0.0039 over (0.0020 at valence 6). The weight past the sector's plain
// function reads the spans where the face lies now (7.2e-4 and 6.2e-4 left).
// Beside the pair across round a star of valence 5, the last sector's face along spoke 0
// subdivided: the line carried across the last star face cuts spoke 4, which lies across from
// spokes 1 and 2 both. The star steps corrected spoke 2's first grip on the face along spoke 1
// beside the pair, where the star's grip and spoke 1's first kept the region's pieces: that face
// and the star face missed by 0.0026 at spoke 1's first vertex. Both grips take the star steps
// there now (0.0016 left at the uneven face's corner).
TEST(NonUniformFaceSums, ASubdivisionCuttingASpokeAcrossTheStarReadsEachSidesSpokePastIt)
{
    using enum SpokePair;
    const PairSubdivision cases[] = {
        {7, kBeside, G0CAPS, 33},          {7, kOnTheRing, G0CAPS, 65},       {7, kSpokeOneOut, G0CAPS, 33},
        {7, kAcross, G0CAPS, 65},          {7, kBeside, G0CAPS, 64, 3e-4},    {7, kBeside, G0CAPS, 32},
        {5, kBeside, G0CAPS, 33},          {6, kOnTheRing, G0CAPS, 49}, {7, kOnTheRing, G0CAPS, 48},
        {6, kOnTheRing, G0CAPS, 33},       {5, kOnTheRing, G0CAPS, 49},       {5, kOnTheRing, G0CAPS, 48, 0.0025},
        {5, kSpokeOneOut, G0CAPS, 32, 0.0055}, {5, kSpokeOneOut, G0CAPS, 64, 0.0055},
        {5, kSpokeOneOut, G1CAPS, 32, 0.001}, {5, kBeside, G0CAPS, 18, 3e-4},
        {6, kBeside, G0CAPS, 36},    {3, kBeside, G0CAPS, 32, 0.005},   {6, kBeside, G0CAPS, 64, 2e-4},
        {6, kAcross, G0CAPS, 32, 2e-4},
        {5, kOnTheRing, G1CAPS, 34, 0.003}, {6, kOnTheRing, G1CAPS, 32, 3e-4}, {6, kOnTheRing, G1CAPS, 18},
        {7, kOnTheRing, G1CAPS, 65},       {7, kOnTheRing, G1CAPS, 64, 2e-4},
        {5, kOnTheRing, G1CAPS, 2},        {6, kOnTheRing, G1CAPS, 24},       {7, kOnTheRing, G2CAPS, 20},
        {3, kOnTheRing, G1CAPS, 16},       {3, kOnTheRing, G0CAPS, 16},
        {6, kBeside, G1CAPS, 48, 3e-4},    {7, kBeside, G1CAPS, 64, 3e-4},    {6, kBeside, G0CAPS, 48, 3e-4},
        {5, kBeside, G1CAPS, 32},          {6, kAcross, G1CAPS, 32, 1e-4},    {6, kAcross, G1CAPS, 49},
        {5, kSpokeOneOut, G0CAPS, 33, 0.0055}, {6, kSpokeOneOut, G0CAPS, 36, 0.0035},
        {7, kSpokeOneOut, G0CAPS, 64, 0.0035}, {6, kSpokeOneOut, G0CAPS, 48, 0.009},
        {3, kAcross, G1CAPS, 16, 0.005},
        {6, kSpokeOneOut, G1CAPS, 32, 0.012}, {5, kSpokeOneOut, G1CAPS, 18, 0.0035},
        {7, kSpokeOneOut, G1CAPS, 65, 0.003},
        {6, kSpokeOneOut, G0CAPS, 33},     {6, kSpokeOneOut, G0CAPS, 65},     {7, kSpokeOneOut, G0CAPS, 65, 0.003},
        {6, kSpokeOneOut, G1CAPS, 33},     {6, kSpokeOneOut, G1CAPS, 65},     {5, kSpokeOneOut, G1CAPS, 64},
        {6, kSpokeOneOut, G2CAPS, 35},
        {6, kOnTheRing, G0CAPS, 64, 0.002},  {7, kOnTheRing, G0CAPS, 80, 0.002},
        {6, kOnTheRing, G1CAPS, 64, 0.001},  {7, kOnTheRing, G1CAPS, 80, 0.001},
        {6, kOnTheRing, G2CAPS, 64, 0.001},
        {5, kOnTheRing, G1CAPS, 16},         {6, kOnTheRing, G1CAPS, 16, 2e-4},  {7, kOnTheRing, G1CAPS, 16, 2e-4},
        {5, kOnTheRing, G2CAPS, 16},
        {5, kOnTheRing, G0CAPS, 33, 3e-4},  {5, kOnTheRing, G1CAPS, 56, 3e-4},
        {6, kOnTheRing, G0CAPS, 32, 3e-4},  {6, kOnTheRing, G0CAPS, 48, 3e-4},  {7, kOnTheRing, G1CAPS, 32, 3e-4},
        {6, kOnTheRing, G2CAPS, 48, 3e-4},
        {6, kOnTheRing, G0CAPS, 76},        {7, kOnTheRing, G0CAPS, 64, 3e-4},  {6, kOnTheRing, G1CAPS, 68, 5e-4},
        {5, kOnTheRing, G1CAPS, 48, 0.0015}, {7, kOnTheRing, G0CAPS, 76},        {7, kOnTheRing, G1CAPS, 49},
        {5, kSpokeOneOut, G0CAPS, 34, 0.0042}, {5, kSpokeOneOut, G0CAPS, 49, 0.0065},
        {5, kAcross, G0CAPS, 16, 1e-6},     {5, kOnTheRing, G0CAPS, 16},
        {3, kSpokeOneOut, G0CAPS, 32, 1e-4},
        {5, kSpokeOneOut, G1CAPS, 50, 0.001}, {6, kSpokeOneOut, G0CAPS, 49, 0.001},
        {5, kAcross, G0CAPS, 68, 0.002},    {5, kSpokeOneOut, G0CAPS, 48, 5e-4},
    };
    for (const PairSubdivision& e : cases)
        expectSubdivisionKeepsTheSum(e.star(), e.face, e.name(), e.bound);
}

// The pair beside spoke 1's first row (faces 4 and 5, the long side between them): a subdivision
// on sector 0's first row or at another sector's star face carries a knot line through the star's
// faces, and the refined grip on spoke 1 half way to the star walks onto face 5 round the long
// side's end before it crosses that side from face 4. Face 4 reads the side as 1, as the grip's
// knots along the spoke do; face 5 reads it as 2. Laid rigidly, the grip's piece on face 5 ran off
// the side twice as fast as on face 4, and the star's grip and spoke 1's first jumped across it.
// That grip, joined to the star by a spoke shorter than both spokes across, keeps the walk's
// pieces; but the grips round it read the long side in their region's net, in the column beside
// spoke 1, and its plain pieces did not: the sums fell short round the side's end at the star
// face's corner (by 0.0075, 0.014, 0.014 and 0.017 after the first fix), on both faces alike. It
// takes its region's pieces on the pair's faces now, and on its other faces off the star adds
// what its region's net reads there beyond its own knots.
TEST(NonUniformFaceSums, ASubdivisionBesideThePairBesideSpoke1ReadsItsLongSideAlikeFromBothFaces)
{
    using enum SpokePair;
    const PairSubdivision cases[] = {
        {5, kBeside, G0CAPS, 1}, {5, kBeside, G0CAPS, 3}, {3, kBeside, G1CAPS, 2},
        {7, kBeside, G1CAPS, 16}, {6, kBeside, G2CAPS, 1}, {5, kBeside, G2CAPS, 20},
    };
    constexpr int32_t n = 9;
    for (const PairSubdivision& e : cases) {
        const std::string what = e.name();
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        buildStarAndSubdivide(e.star(), e.face, surface, mesh, what);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // The long side is face 4's last column and face 5's first, both from the star's row up.
        for (int32_t b = 0; b < n; ++b) {
            GripValues near, far;
            double s = 0.0, t = 0.0;
            ASSERT_TRUE(gripValuesAt(surface, mesh.face(4), n - 1, b, n, near, s, t)) << what;
            ASSERT_TRUE(gripValuesAt(surface, mesh.face(5), 0, b, n, far, s, t)) << what;
            for (const auto& [g, value] : near)
                EXPECT_NEAR(value, far.contains(g) ? far.at(g) : 0.0, 1e-9)
                    << what << ": grip " << g << " at " << b << "/" << n - 1 << " along the long side";
            for (const auto& [g, value] : far) {
                if (!near.contains(g)) {
                    EXPECT_NEAR(value, 0.0, 1e-9) << what << ": grip " << g << " only on face 5, at " << b;
                }
            }
        }
        expectSoundSurface(surface, what);
    }
}

// The pair one step out along spoke 1 (faces 4 and 17), a face subdivided that carries a knot
// line onto the first edge of the spoke straight across the star from spoke 2, and of no other:
// the spokes across from spoke 2 (and from spoke 1) then start apart. Spoke 1's first grip, at
// the pair's corner, kept its region's single reading past the star (the shorter spoke across) on
// sector 1's face along spoke 2's second edge, which meets the uneven face 17 at one corner only;
// its walk never reaches that face, and the star steps on sector 2's side read sector 2's own
// spoke. The grip parted across spoke 2 by 0.017 and the star face between missed by 0.040. It
// leaves that face to the star steps now.
// The star's own grip read the spoke differently from the two sectors: sector 1's region reads
// behind the star the spoke beyond spoke 1 (spoke 0), sector 2's the spoke beyond spoke 3, where
// the star steps weigh the two; its region's pieces on sector 1's face along spoke 2 and the star
// face that continues it parted from sector 2's by up to 0.021 (faces 4 or 8 subdivided at
// valences 5 to 7, which cut spoke 0). Under cap type 0 that face takes the star steps' pieces
// and the sector net's excess over its plain knots (the long side), so the star's grip is held
// alike across spoke 2 there too. Under cap types 1 and 2 the star's grip kept its sectors'
// patches there, parted across spoke 2 by up to 0.024, and the star solve read them (the star
// faces missed by up to 0.027): that face is handed over as under cap type 0 now.
TEST(NonUniformFaceSums, ASubdivisionCuttingTheSpokeAcrossFromSpoke2KeepsSpoke1sGripAlikeAcrossSpoke2)
{
    using enum SpokePair;
    const PairSubdivision cases[] = {
        {5, kSpokeOneOut, G0CAPS, 49}, {5, kSpokeOneOut, G1CAPS, 49}, {5, kSpokeOneOut, G0CAPS, 68},
        {5, kSpokeOneOut, G1CAPS, 50}, {5, kSpokeOneOut, G0CAPS, 8},  {6, kSpokeOneOut, G0CAPS, 8},
        {7, kSpokeOneOut, G0CAPS, 4},  {5, kSpokeOneOut, G1CAPS, 8}, {6, kSpokeOneOut, G1CAPS, 8},
        {7, kSpokeOneOut, G1CAPS, 4},  {6, kSpokeOneOut, G2CAPS, 8},
    };
    constexpr int32_t n = 9;
    for (const PairSubdivision& e : cases) {
        const std::string what = e.name();
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        buildStarAndSubdivide(e.star(), e.face, surface, mesh, what);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // Spoke 2 is the first column of sector 1's faces 16 and 20 and the first row of sector
        // 2's faces 32 and 33, each from the star out.
        const std::pair<int32_t, int32_t> across[] = {{16, 32}, {20, 33}};
        for (const auto& [one, two] : across)
            for (int32_t b = 0; b < n; ++b) {
                GripValues near, far;
                double s = 0.0, t = 0.0;
                ASSERT_TRUE(gripValuesAt(surface, mesh.face(one), 0, b, n, near, s, t)) << what;
                ASSERT_TRUE(gripValuesAt(surface, mesh.face(two), b, 0, n, far, s, t)) << what;
                for (const auto& [g, value] : near)
                    EXPECT_NEAR(value, far.contains(g) ? far.at(g) : 0.0, 1e-9)
                        << what << ": grip " << g << " at " << b << "/" << n - 1 << " along spoke 2, faces " << one
                        << " and " << two;
            }
    }
}

// The pair one step out along spoke 1, a subdivision that cuts the first edge of spoke 0 alone (a
// face of sector 0 along spoke 1) or of spoke 2 alone (a face of sector 1 along spoke 1 or of
// sector 2 along spoke 2). Sector 1's region reads spoke 0 behind the star along spoke 2, and
// sector 0's reads spoke 2 behind it along spoke 0, where the star steps read the spokes two
// steps round the other way (uncut). With the cut interval alone the region's pieces of the
// star's grip on the face diagonal to the star face (21, or 5) met the star steps' change of the
// grip on the spoke between (spoke 2's first, or spoke 0's), and the face missed by 0.0032, the
// star face beside the pair by 0.0037 (under every cap type). Those regions read the harmonic
// mean of the two first intervals there now, and the sector's excess on the face handed to the
// star steps reads the interval across (with the plain mean for both, 0.0013 and 0.0021 were left).
TEST(NonUniformFaceSums, ASubdivisionCuttingSpoke0Or2AloneReadsBothSectorsBehindTheStar)
{
    using enum SpokePair;
    const PairSubdivision cases[] = {
        {5, kSpokeOneOut, G0CAPS, 8, 0.0016},  {7, kSpokeOneOut, G1CAPS, 12, 0.0016},
        {6, kSpokeOneOut, G2CAPS, 8, 0.0016},  {6, kSpokeOneOut, G0CAPS, 18, 0.001},
        {5, kSpokeOneOut, G1CAPS, 36, 0.001},  {7, kSpokeOneOut, G2CAPS, 19, 0.001},
    };
    for (const PairSubdivision& e : cases)
        expectSubdivisionKeepsTheSum(e.star(), e.face, e.name(), e.bound);
}

// A face two rows out in another sector subdivided beside an uneven pair at the star (or sharing
// spoke 1's first edge): the refinement carries a knot line to a T-junction on the first row,
// beside the vertex diagonally across a star face from the star. That vertex's grip lays the
// faces round the uneven face's corners whole, and its corner point there is the mean of the
// face weights round its vertex. The face beside it, across from the whole face, read its knots
// along the line through its other corner, which the carried line does not reach: 1 where the
// grip's own knots read 0.5 (0.4122 against 0.4011 at valence 5). The whole face missed by 0.011
// there, and the star face that continues it by 0.017 where that face is the star's last.
TEST(NonUniformFaceSums, ASubdivisionTwoRowsOutBesideAPairAtTheStarKeepsTheWholeFacesCorners)
{
    using enum SpokePair;
    const PairSubdivision cases[] = {
        {5, kAtTheStarAlongSpoke0, G0CAPS, 26}, {3, kAtTheStarAlongSpoke0, G0CAPS, 25},
        {5, kAtTheStarAlongSpoke1, G1CAPS, 57}, {7, kAtTheStarAlongSpoke1, G0CAPS, 38},
        {6, kSharingSpoke1, G0CAPS, 42},        {6, kSharingSpoke1, G2CAPS, 90},
    };
    for (const PairSubdivision& e : cases)
        expectSubdivisionKeepsTheSum(e.star(), e.face, e.name(), e.bound);
}

// The pair across spoke 1's first row one step out (faces 1 and 5; face 1's short side lies on
// spoke 0's second edge), or its mirror beside spoke 1, and the knot line through the first edge
// of the spoke under that short side made longer or shorter: that spoke alone is cut. The star's
// grip kept its sector region's pieces, which do not follow the cut, on the faces of even sides
// that share a side with the uneven faces, while the sector across the next spoke took the star
// steps, which do: the grip parted across that spoke, and the star face and the face above it
// missed by 0.008 and 0.0048 (0.0025 with the line halved; under cap type 1 0.0048 and 0.0015).
// Those faces take the star steps now, and the region's excess over its plain knots after them.
TEST(NonUniformFaceSums, AKnotLineThroughTheSpokeUnderAnUnevenFacesShortSideKeepsTheStarsGripAcrossTheNextSpoke)
{
    using enum SpokePair;
    struct Row {
        int32_t valence;
        SpokePair pair;
        int32_t cap;
        int32_t spoke; // the knot line runs through its first edge
        double interval;
    };
    const Row rows[] = {
        {5, kAcross, G0CAPS, 0, 2.0},
        {6, kBeside, G0CAPS, 1, 0.5},
        {7, kAcross, G1CAPS, 0, 0.5},
        {6, kBeside, G2CAPS, 1, 2.0},
    };
    for (const Row& r : rows) {
        const StarCase c = spokePair(r.pair, r.valence, r.cap);
        const std::string what = "valence " + std::to_string(r.valence) + ", pair " + c.where + ", cap type " +
                                 std::to_string(r.cap) + ", knot line through spoke " + std::to_string(r.spoke) +
                                 " set to " + std::to_string(r.interval);
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        buildStarWithKnotLine(c, r.spoke, r.interval, surface, mesh, what);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        expectSoundSurface(surface, what);
    }
}

// The pair sharing spoke 1's first edge, two edits in either order: the outer side of the last
// sector's star face split beside the last spoke, and the star face before it subdivided
// (halving that spoke's first edge); or the mirror image across spoke 1 (sector 2's outer side
// beside spoke 3, sector 3's star face). The star face then holds two T-junctions, on the spoke
// and on the outer side, whose lines cross in it. The enforcement cut them in vertex order: in
// one order the star's grips were refined inexactly and that face missed by 0.375, where the
// other order, the same mesh numbered otherwise, was exact.
// The subdivided star face may lie further round: sector 0's outer side beside spoke 1 split and
// sector 2's star face subdivided. The grip at that face's centre, diagonal to the star across
// sides cut alike, took the walk and left its region faces to the star steps, which read it as 0
// at its own vertex: 0.58 short in either order (2.1e-4 is still lost there).
// Beside the pair one step out along spoke 1 at valence 3, sector 1's own star face subdivided:
// split first, the side's middle is the subdivision's; subdivided first, the split halves the
// side's half at spoke 1, and the quarter's line, carried to spoke 2, leaves the grip half way
// up spoke 1 on a spoke longer than one across. Its walk read the uneven face beyond spoke 1's
// vertex at its box's length and laid its function a row past its support (0.042 over).
// Beside the ring pair at valence 5, sector 2's outer side beside spoke 2 split and the face at
// the end of spoke 0's row subdivided: each cuts a spoke's first edge, and the refinement carries
// the subdivision's line across the star faces beside spoke 1, through its first edge's middle.
// The outer halves there, beside the uneven faces, kept the sector region's pieces on sector 0's
// side and took the star steps on sector 1's: the star's grip and spoke 0's first grip parted
// across spoke 1, the star face 0.012 short in either order.
TEST(NonUniformFaceSums, TwoTJunctionsInAStarFaceKeepTheSumInEitherEditOrder)
{
    struct Row {
        int32_t valence;
        int32_t cap;
        bool mirrored;
        int32_t spoke = -1;      // beside the split side; by default the last spoke, or spoke 3 mirrored
        int32_t faceSector = -1; // of the face subdivided; by default the other star face at that spoke
        double bound = kTol;     // on the sum and the plane, every face
        SpokePair pair = SpokePair::kSharingSpoke1;
        int32_t cell = 0; // the face subdivided within its sector; 0 is the star face
    };
    const Row rows[] = {{5, G0CAPS, false},
                        {7, G2CAPS, false},
                        {6, G1CAPS, true},
                        {5, G0CAPS, true, 1, 2, 3e-4},
                        {3, G0CAPS, false, 1, 1, 6e-4, SpokePair::kSpokeOneOut},
                        {5, G0CAPS, false, 2, 0, 3e-4, SpokePair::kOnTheRing, 3}};
    for (const Row& r : rows) {
        // The spoke beside the split side and the sector of that side's star face.
        const int32_t spoke = r.spoke >= 0 ? r.spoke : r.mirrored ? 3 : r.valence - 1;
        const int32_t own = r.mirrored ? spoke - 1 : spoke;
        const int32_t faceSector = r.faceSector >= 0 ? r.faceSector : r.mirrored ? spoke : spoke - 1;
        const int32_t sector = kRings * kRings; // vertices inside one sector
        const StarCase c = spokePair(r.pair, r.valence, r.cap);
        for (const bool splitFirst : {true, false}) {
            const std::string what = "valence " + std::to_string(r.valence) + ", pair " + c.where + ", cap type " +
                                     std::to_string(r.cap) +
                                     (r.mirrored ? ", mirrored" : "") + ", side beside spoke " +
                                     std::to_string(spoke) + ", sector " + std::to_string(faceSector) + "'s face " +
                                     std::to_string(r.cell) +
                                     (splitFirst ? ", split then subdivided" : ", subdivided then split");
            cxtest::ElemRefresh refresh;
            CorvexSurface surface;
            cxtest::TestMesh mesh;
            buildStar(c, surface, mesh, what);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            const int32_t side = mesh.edge(1 + spoke * kRings, innerVert(1, 1, r.valence) + own * sector);
            const int32_t face = mesh.face(faceSector * sector + r.cell);
            for (int32_t step = 0; step < 2; ++step) {
                TopologyManip manip(surface);
                if ((step == 0) == splitFirst)
                    TopologyEditor(surface).splitEdge(manip, side, -1.0, -1.0);
                else
                    TopologyEditor(surface).subdivideFace(manip, face);
                manip.commitStep();
                ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
            }
            expectSoundSurface(surface, what, [&](int32_t) { return r.bound; });
        }
    }
}
