// Second derivatives of a cell as combinations of control points, held against the tensor
// B-spline's exact derivatives (weights 1) and against finite differences of the rational
// surface (other weights), on every side of the cell including the far ones.
#include "LegacyTensorGrid.h"

#include "fitting/FairingCell.h"
#include "legacy/KnotGrid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct FairingCellTest : testing::Test {
    // Face (3, 3) is 2 wide and 8 high: one cell of 8 x 2 in its own parameters.
    cxtest::LegacyTensorGrid grid{{1.0, 0.5, 1.5, 2.0, 0.75, 1.25, 1.0}, {0.6, 1.0, 1.7, 8.0, 1.1, 0.9, 1.0}};
    const uint32_t fi = 3, fj = 3;
    const uint32_t face = grid.faceAt(fi, fj);

    void SetUp() override
    {
        cx::FairingCell::resetForTesting();
        ASSERT_EQ(grid.mesh.face(face).knotGrid().mCellCount, 1);
        cx::FairingCell::shared().build(grid.mesh, face, 0);
    }
    void TearDown() override { cx::FairingCell::resetForTesting(); }

    // The rational surface point at face parameters (s, t), affine.
    cx::Vertex::Point affineAt(double s, double t) const
    {
        const cx::Vertex::Point p = cxtest::legacySurfaceAt(grid.mesh, face, s, t);
        return {p.x / p.w, p.y / p.w, p.z / p.w, 1.0};
    }
    void setWeights()
    {
        for (uint32_t v = 0; v < grid.mesh.vertexCount(); ++v) {
            cx::Vertex::Point& p = grid.mesh.vertex(v).mPoint;
            const double w = 0.6 + 0.15 * ((v * 7) % 5);
            p = {p.x * w, p.y * w, p.z * w, w};
        }
    }
};

// Local cell parameters, the far sides included.
const double kPlaces[][2] = {{0.0, 0.0}, {0.3, 0.45}, {0.6, 0.2}, {1.0, 0.3}, {0.25, 1.0}, {1.0, 1.0}, {0.8, 0.9}};

TEST_F(FairingCellTest, ScaleIsTheRootOfTheCellAreaOverNine)
{
    cx::FairingCell& cell = cx::FairingCell::shared();
    (void)cell.d2ds2(0.5, 0.5);
    EXPECT_NEAR(cell.cellBox().s1 - cell.cellBox().s0, 8.0, 1e-15);
    EXPECT_NEAR(cell.cellBox().t1 - cell.cellBox().t0, 2.0, 1e-15);
    EXPECT_DOUBLE_EQ(cell.scale(), 4.0 / 9.0);
}

TEST_F(FairingCellTest, UnitWeightsGiveTheTensorSplinesSecondDerivatives)
{
    cx::FairingCell& cell = cx::FairingCell::shared();
    const double scale = 4.0 / 9.0;
    for (const auto& place : kPlaces) {
        const double u = place[0], v = place[1];
        const double s = 8.0 * u, t = 2.0 * v;
        const double x = grid.worldX(fi, t), y = grid.worldY(fj, s);
        const cx::Combination dss = cell.d2ds2(u, v), dst = cell.d2dsdt(u, v), dtt = cell.d2dt2(u, v);
        EXPECT_EQ(dss.termCount(), 16u);
        for (uint32_t j = 0; j <= grid.ny; ++j)
            for (uint32_t i = 0; i <= grid.nx; ++i) {
                const uint32_t vertex = grid.vertexAt(i, j);
                // s runs along y, t along -x.
                EXPECT_NEAR(dss.weightOf(vertex), scale * grid.basis(i, j, x, y, 0, 2), 1e-10) << u << " " << v;
                EXPECT_NEAR(dtt.weightOf(vertex), scale * grid.basis(i, j, x, y, 2, 0), 1e-10) << u << " " << v;
                EXPECT_NEAR(dst.weightOf(vertex), -scale * grid.basis(i, j, x, y, 1, 1), 1e-10) << u << " " << v;
            }
    }
}

TEST_F(FairingCellTest, OtherWeightsMatchFiniteDifferencesOfTheRationalSurface)
{
    setWeights();
    cx::FairingCell& cell = cx::FairingCell::shared();
    const double scale = 4.0 / 9.0, h = 1e-3;
    for (const auto& place : kPlaces) {
        const double u = place[0], v = place[1];
        const double s = 8.0 * u, t = 2.0 * v;
        const auto at = [&](double ds, double dt) { return affineAt(s + ds * h, t + dt * h); };
        const cx::Vertex::Point c = at(0, 0);
        const cx::Vertex::Point sp = at(1, 0), sm = at(-1, 0), tp = at(0, 1), tm = at(0, -1);
        const cx::Vertex::Point pp = at(1, 1), pm = at(1, -1), mp = at(-1, 1), mm = at(-1, -1);
        const auto check = [&](const cx::Combination& d, auto fd, const char* what) {
            const cx::Vertex::Point got = d.evaluate(grid.mesh);
            // Weighted by the vertices' weights the coefficients sum to 0: no w part.
            EXPECT_NEAR(got.w, 0.0, 1e-12) << what << " " << u << " " << v;
            EXPECT_NEAR(got.x, scale * fd(&cx::Vertex::Point::x), 2e-5) << what << " " << u << " " << v;
            EXPECT_NEAR(got.y, scale * fd(&cx::Vertex::Point::y), 2e-5) << what << " " << u << " " << v;
            EXPECT_NEAR(got.z, scale * fd(&cx::Vertex::Point::z), 2e-5) << what << " " << u << " " << v;
        };
        check(cell.d2ds2(u, v), [&](double cx::Vertex::Point::*m) { return (sp.*m - 2 * c.*m + sm.*m) / (h * h); },
              "ss");
        check(cell.d2dt2(u, v), [&](double cx::Vertex::Point::*m) { return (tp.*m - 2 * c.*m + tm.*m) / (h * h); },
              "tt");
        check(cell.d2dsdt(u, v),
              [&](double cx::Vertex::Point::*m) { return (pp.*m - pm.*m - mp.*m + mm.*m) / (4 * h * h); }, "st");
    }
}

TEST_F(FairingCellTest, ThreeDerivativesAtOnePlaceSubdivideOnce)
{
    cx::FairingCell& cell = cx::FairingCell::shared();
    (void)cell.d2ds2(0.4, 0.7);
    (void)cell.d2dsdt(0.4, 0.7);
    (void)cell.d2dt2(0.4, 0.7);
    EXPECT_EQ(cell.subdivisionCount(), 1u);
    (void)cell.d2ds2(0.4, 0.75);
    EXPECT_EQ(cell.subdivisionCount(), 2u);
    // A fresh build forgets the last place.
    cell.build(grid.mesh, face, 0);
    (void)cell.d2ds2(0.4, 0.75);
    EXPECT_EQ(cell.subdivisionCount(), 3u);
}

} // namespace
