// Open grids whose borders carry end condition 0, 1 or 2 (or none), after the blending-function
// update: on a lattice of every face the functions sum to one and planar grips give planar
// points; a regular grid gives the tensor B-spline with Bezier ends; after an edit by the border
// and a second update the same holds.
#include "fixtures/CubicBasis.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/LatticeSums.h"
#include "fixtures/OpenGrid.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "patches/PatchHandle.h"
#include "patches/PatchServices.h"
#include "refine/TopologyEditor.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using cx4::CorvexSurface;
using cx4::TopologyManip;
using HPoint = cx4::Point<3, double, 1>;

constexpr int32_t kSize = 6;
constexpr double kEndConditions[] = {-1.0, 0.0, 1.0, 2.0};

using cxtest::planeZ;

using cxtest::OpenGrid;

void expectSoundOnEveryFace(CorvexSurface& surface, int32_t faces)
{
    const cxtest::LatticeOff off = cxtest::measureFaces(surface);
    EXPECT_EQ(off.points, 25 * faces);
    EXPECT_LE(off.sum, 1e-10);
    EXPECT_LE(off.plane, 1e-10);
}

// One row of the clamped cubic B-spline over 0, 0, 0, 0, 1, ..., n, n, n, n whose control
// points are the grips with one more between the first two and the last two, at a third of the
// way: the Bezier ends a border gets (the interpolating end of a uniform spline whose first point
// lies at 2 P0 - P1). Grip k's weight at x.
double bezierEndWeight(int32_t k, double x)
{
    constexpr int32_t n = kSize;
    std::vector<double> knots = {0.0, 0.0, 0.0};
    for (int32_t i = 0; i <= n; ++i)
        knots.push_back(i);
    knots.insert(knots.end(), {double{n}, double{n}, double{n}});
    // The n + 3 B-splines of the clamped sequence and the grips' shares in each.
    const auto basis = [&](int32_t j) {
        return cxtest::cubicBasis({knots.begin() + j, knots.begin() + j + 5}, std::min(x, n - 1e-15));
    };
    double w = 0.0;
    for (int32_t j = 0; j < n + 3; ++j) {
        double share = 0.0;
        if (j == 0)
            share = k == 0;
        else if (j == 1)
            share = k == 0 ? 2.0 / 3.0 : k == 1 ? 1.0 / 3.0 : 0.0;
        else if (j == n + 1)
            share = k == n ? 2.0 / 3.0 : k == n - 1 ? 1.0 / 3.0 : 0.0;
        else if (j == n + 2)
            share = k == n;
        else
            share = k == j - 1;
        if (share != 0.0)
            w += share * basis(j);
    }
    return w;
}

// Whatever the end condition, the update lays Bezier ends: its guarantee enforcement sets every
// border's end condition to 0 on the scratch copy it refines and adds the rows at the border. On
// a regular grid of distinct, non-planar grips the surface is the tensor-product spline of
// bezierEndWeight; the functions sum to one and planar grips stay planar on every face, with a
// T-junction in the second row too.
TEST(BorderEndConditions, UpdatedOpenGridsSumToOneAndKeepBezierEnds)
{
    for (const double c : kEndConditions) {
        SCOPED_TRACE(c);
        {
            OpenGrid g(kSize, c, false);
            auto& list = g.grips().grips();
            const auto gripPoint = [](int32_t i, int32_t j) {
                return HPoint{1.0 * i + 0.1 * j * j, 1.0 * j, 0.3 * i * j - 0.1 * i * i + 0.05 * j * j * j, 1.0};
            };
            for (int32_t j = 0; j <= kSize; ++j)
                for (int32_t i = 0; i <= kSize; ++i)
                    list[static_cast<uint32_t>(cx4::FnGrip(g.surface).getVertGrip(g.mesh.gridVert(i, j)))] =
                        gripPoint(i, j);
            double worst = 0.0;
            for (int32_t fj = 0; fj < kSize; ++fj)
                for (int32_t fi = 0; fi < kSize; ++fi) {
                    const cx4::PatchGridHandle grid(&g.surface, cx4::getFacePatches(g.surface, g.mesh.gridFace(fi, fj)));
                    ASSERT_NE(grid.index(), -1);
                    for (const double u : {0.0, 0.3, 0.7, 1.0})
                        for (const double v : {0.0, 0.5, 1.0}) {
                            const HPoint p = grid.evaluateAt(grid.firstKnotU() + u * (grid.lastKnotU() - grid.firstKnotU()),
                                                             grid.firstKnotV() + v * (grid.lastKnotV() - grid.firstKnotV()),
                                                             g.surface.tolerance());
                            double wx[kSize + 1];
                            double wy[kSize + 1];
                            for (int32_t k = 0; k <= kSize; ++k) {
                                wx[k] = bezierEndWeight(k, fi + u);
                                wy[k] = bezierEndWeight(k, fj + v);
                            }
                            HPoint expected{0.0, 0.0, 0.0, 0.0};
                            for (int32_t j = 0; j <= kSize; ++j)
                                for (int32_t i = 0; i <= kSize; ++i)
                                    expected += (wx[i] * wy[j]) * gripPoint(i, j);
                            worst = std::max({worst, std::fabs(p.x - expected.x), std::fabs(p.y - expected.y),
                                              std::fabs(p.z - expected.z), std::fabs(p.w - expected.w)});
                        }
                }
            EXPECT_LE(worst, 1e-12);
        }
        for (const bool tJunctions : {false, true}) {
            SCOPED_TRACE(tJunctions ? "T-junctions" : "regular");
            OpenGrid g(kSize, c, tJunctions);
            g.putGripsOnThePlane(7);
            expectSoundOnEveryFace(g.surface, kSize * kSize + (tJunctions ? 2 : 0));
        }
    }
}

// Edits by the border and a second update: a border face cut from the border up (a new border
// vertex and a T-junction in the second row), a border edge split unevenly, a grip of the second
// row moved in the plane; the functions still sum to one and the points stay on the plane.
TEST(BorderEndConditions, EditsByTheBorderKeepTheSumAfterTheUpdate)
{
    for (const double c : kEndConditions)
        for (const bool tJunctions : {false, true}) {
            SCOPED_TRACE(c);
            SCOPED_TRACE(tJunctions ? "T-junctions" : "regular");
            OpenGrid g(kSize, c, tJunctions);
            g.putGripsOnThePlane(11);
            const int32_t faces = kSize * kSize + (tJunctions ? 2 : 0);
            expectSoundOnEveryFace(g.surface, faces);
            {
                TopologyManip manip(g.surface);
                g.cut(manip, g.mesh.gridFace(4, 0), {4, 0}, {5, 0}, {4, 1}, {5, 1});
                cx4::TopologyEditor editor(g.surface);
                EXPECT_NE(editor.splitEdge(manip, g.edgeBetween({0, 1}, {0, 2}), 0.3, -1.0).index(), -1);
                cx4::FnGrip grips(g.surface);
                const int32_t moved = grips.getVertGrip(g.mesh.gridVert(3, 1));
                grips.moveGripLogged(manip, moved, {2.0, -1.0, planeZ(2.0, -1.0), 1.0});
                manip.commitStep();
            }
            expectSoundOnEveryFace(g.surface, faces + 1);
        }
}

} // namespace
