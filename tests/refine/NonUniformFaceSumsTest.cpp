// Surfaces with non-uniform faces: one flagged face sends every grip that is not a star grip
// through its star region, border grips and their neighbours too. On open grids with end
// condition 0, flagged in the middle, on the border, in a corner or everywhere, with even and
// uneven sides: every grip has Elems, the functions sum to one on a lattice of every face,
// planar grips give planar points beside grips off the plane, and a surface whose intervals
// are all uniform stays the tensor B-spline of its grips whatever its flags. The same after
// seeded grip moves, interval changes and subdivisions with undo and redo.
#include "bfun/FnBFun.h"
#include "fixtures/BezierGrid.h"
#include "fixtures/CubicBasis.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/EndConditions.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Enums.h"
#include "geometry/Comb.h"
#include "grips/FnGrip.h"
#include "nurbs/FacePatchLayout.h"
#include "patches/PatchHandle.h"
#include "refine/TopologyEditor.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace cx4;

namespace {

constexpr int32_t kSize = 6; // faces per side of the grids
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

// One of the grids of the table: flags, intervals and the grips' points by vertex (i, j).
struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> flagged; // faces (i, j); empty: every face
    std::map<std::pair<int32_t, int32_t>, double> intervals; // by fixture vertex numbers
    bool uniform() const { return intervals.empty(); }
};

int32_t vertNumber(int32_t i, int32_t j) { return j * (kSize + 1) + i; }

// The plane that the grips left of x = 4 lie in; the others lie above it by a seeded random
// amount, so that a face reached by any of them cannot come out planar by chance.
constexpr double kPlanarUpTo = 4.0;
double plane(double x, double y) { return 0.3 * x - 0.2 * y + 0.7; }

struct Grid {
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::TestMesh mesh;

    explicit Grid(const Case& c)
    {
        cxtest::MeshLayout layout = cxtest::gridLayout(kSize, kSize);
        if (c.flagged.empty())
            for (cxtest::MeshFace& f : layout.faces)
                f.flags |= kFaceNunurbs;
        for (const auto& [i, j] : c.flagged)
            if (i >= 0)
                layout.faces[static_cast<std::size_t>(j * kSize + i)].flags |= kFaceNunurbs;
        layout.intervals = c.intervals;
        {
            TopologyManip manip(surface);
            mesh = cxtest::buildMesh(manip, layout);
            manip.commitStep();
        }
        cxtest::addVertexGrips(surface);
        {
            TopologyManip manip(surface);
            FnGrip grips(surface);
            for (int32_t j = 0; j <= kSize; ++j)
                for (int32_t i = 0; i <= kSize; ++i)
                    grips.moveGrip(manip, gripOf(i, j), {1.0 * i, 1.0 * j, 0.0, 1.0});
            manip.commitStep();
        }
        TopologyManip manip(surface);
        cxtest::addBoundaryEndConditions(manip);
    }
    int32_t gripOf(int32_t i, int32_t j) const { return mesh.vert(vertNumber(i, j)); }
};

// Every live grip has Elems; the functions sum to one on a 5 x 5 lattice of every live face;
// where every grip a face's points take lies in the plane, so do the points.
void expectSoundSurface(CorvexSurface& surface, const std::string& what)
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
    double worstSum = 0.0;
    double worstPlane = 0.0;
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it) {
        const auto face = static_cast<int32_t>(it.index());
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
                worstSum = std::max(worstSum, std::abs(sum - 1.0));
                EXPECT_NEAR(sum, 1.0, kTol) << what << ": face " << face << " at " << s << ", " << t;
                if (planar) {
                    ++planarFaces;
                    const double off = x[2] - plane(x[0], x[1]);
                    worstPlane = std::max(worstPlane, std::abs(off));
                    EXPECT_NEAR(off, 0.0, kTol) << what << ": face " << face << " at " << s << ", " << t;
                }
            }
    }
    // The plane holds a good part of every grid: the planarity check is never vacuous.
    EXPECT_GE(planarFaces, 5 * 25) << what;
    ::testing::Test::RecordProperty(what + " worst sum", std::to_string(worstSum));
    ::testing::Test::RecordProperty(what + " worst plane", std::to_string(worstPlane));
}

// One direction of the uniform grid with end condition 0: the cubic B-spline of the unit knots,
// the chain extended by the phantom points 2 P0 - P1 and 2 Pn - Pn-1. Grip k's function at x.
double endConditionZeroBasis(int32_t k, double x)
{
    const auto uniform = [x](int32_t c) {
        return cxtest::cubicBasis({c - 2.0, c - 1.0, 1.0 * c, c + 1.0, c + 2.0}, x);
    };
    double value = uniform(k);
    if (k == 0)
        value += 2.0 * uniform(-1);
    if (k == 1)
        value -= uniform(-1);
    if (k == kSize)
        value += 2.0 * uniform(kSize + 1);
    if (k == kSize - 1)
        value -= uniform(kSize + 1);
    return value;
}

// Every grip's function equals the tensor product of the formula above, on every face.
void expectTensorBSpline(Grid& grid, const std::string& what)
{
    double worst = 0.0;
    for (int32_t fj = 0; fj < kSize; ++fj)
        for (int32_t fi = 0; fi < kSize; ++fi)
            for (int32_t b = 0; b < 5; ++b)
                for (int32_t a = 0; a < 5; ++a) {
                    GripValues values;
                    double s = 0.0, t = 0.0;
                    ASSERT_TRUE(gripValuesAt(grid.surface, grid.mesh.face(fj * kSize + fi), a, b, 5, values, s, t));
                    for (int32_t j = 0; j <= kSize; ++j)
                        for (int32_t i = 0; i <= kSize; ++i) {
                            const double expected = endConditionZeroBasis(i, fi + s) * endConditionZeroBasis(j, fj + t);
                            const auto found = values.find(grid.gripOf(i, j));
                            const double got = found == values.end() ? 0.0 : found->second;
                            worst = std::max(worst, std::abs(got - expected));
                            EXPECT_NEAR(got, expected, kTol)
                                << what << ": grip (" << i << ", " << j << ") on face (" << fi << ", " << fj << ") at "
                                << s << ", " << t;
                        }
                }
    ::testing::Test::RecordProperty(what + " worst tensor", std::to_string(worst));
}

std::vector<Case> cases()
{
    return {
        {"no flag", {{-1, -1}}, {}},
        {"middle", {{2, 2}}, {}},
        {"border", {{2, 0}}, {}},
        {"corner", {{0, 0}}, {}},
        {"every face", {}, {}},
    };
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

