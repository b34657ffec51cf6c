/*
 * Checks a 4x4 matrix that acts on points as column vectors: each result component is one row
 * times the point. Matrices are written out row by row through a helper and then multiplied,
 * transposed, inverted or built as translations, scales and rotations. Comparison is exact where
 * the arithmetic allows it and uses a tolerance for rotations and general inverses, where rounding
 * enters.
 */
#include "geometry/Matrix4.h"
#include "fixtures/PointNear.h"

#include "geometry/GeometryTestSupport.h"

#include <gtest/gtest.h>

namespace {

using P4 = cx4::Point<3, double, 1>;
using P3 = cx4::Point<3, double, 0>;

// Value i goes to row i / 4 and column i % 4, so the seventh value (i = 6) lands in row 1, column
// 2. The list must hold 16 values; more would index past the last row.
cx4::Matrix4 fromRows(std::initializer_list<double> values)
{
    cx4::Matrix4 m;
    int i = 0;
    for (double v : values) {
        m(i / 4, i % 4) = v;
        ++i;
    }
    return m;
}

using cxtest::expectNear;

// A general, well-conditioned matrix that needs row exchanges to invert.
const cx4::Matrix4 kGeneral = fromRows({0, 2, 1, 4,  //
                                        3, 0, 1, 2,  //
                                        1, 5, 0, 2,  //
                                        2, 1, 7, 0});

} // namespace

TEST(Matrix4, IdentityAndNearIdentity)
{
    cx4::Matrix4 m = cx4::Matrix4::identity();
    // With tolerance 0 each element must match exactly. Off-diagonal elements are measured against
    // 0 and diagonal ones against 1.
    EXPECT_TRUE(m.isNearIdentity(0));
    m(1, 2) = 1e-9;
    EXPECT_FALSE(m.isNearIdentity(0));
    EXPECT_TRUE(m.isNearIdentity(1e-8));
    m(1, 2) = 0;
    m(3, 3) = 1 - 1e-9;
    EXPECT_FALSE(m.isNearIdentity(0));
    EXPECT_TRUE(m.isNearIdentity(1e-8));
    EXPECT_FALSE(cx4::Matrix4().isNearIdentity(0.5));
}

TEST(Matrix4, FromFloatWidensRowMajor)
{
    float values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = 0.5f * static_cast<float>(i);
    values[15] = 0.1f;
    cx4::Matrix4 m;
    m.fromFloat(values);
    EXPECT_EQ(m(0, 1), 0.5);
    EXPECT_EQ(m(2, 3), 5.5);
    EXPECT_EQ(m(3, 3), static_cast<double>(0.1f));
}

TEST(Matrix4, ProductsAllowTheDestinationToBeAnOperand)
{
    const cx4::Matrix4 b = fromRows({1, 2, 0, 0, 0, 1, 0, 3, 4, 0, 1, 0, 0, 0, 0, 1});
    const cx4::Matrix4 expected = cx4::Matrix4::product(kGeneral, b);
    // Row 0 of the left operand times column 0 of the right one gives 4, which fixes the order of
    // the factors.
    EXPECT_EQ(expected(0, 0), 0 * 1 + 2 * 0 + 1 * 4 + 4 * 0);
    EXPECT_EQ(expected(1, 3), 3 * 0 + 0 * 3 + 1 * 0 + 2 * 1);

    cx4::Matrix4 a = kGeneral;
    // The destination is the left operand here and the right one below. Writing results straight
    // into it would overwrite elements that later sums still need.
    cx4::Matrix4::multiply(a, b, a);
    EXPECT_EQ(a, expected);

    cx4::Matrix4 b2 = b;
    cx4::Matrix4::multiply(kGeneral, b2, b2);
    EXPECT_EQ(b2, expected);

    cx4::Matrix4 c = kGeneral;
    c.multiplyInPlace(b);
    EXPECT_EQ(c, expected);
}

TEST(Matrix4, TransformTranslatesPointsButNotVectors)
{
    cx4::Matrix4 t;
    t.makeTranslation(P3{1, 2, 3});
    EXPECT_EQ(t.transform(P4{5, 6, 7, 0}), (P4{5, 6, 7, 0}));
    EXPECT_EQ(t.transform(P4{5, 6, 7, 1}), (P4{6, 8, 10, 1}));
    // The offset is multiplied by w: 5 + 1 * 2 = 7. With w = 0 it drops out, which is why vectors
    // stay put.
    EXPECT_EQ(t.transform(P4{5, 6, 7, 2}), (P4{7, 10, 13, 2})); // nothing divided by w

    cx4::Matrix4 s;
    s.makeScale(2, 3, 4);
    EXPECT_EQ(s.transform(P4{1, 1, 1, 1}), (P4{2, 3, 4, 1}));
}

TEST(Matrix4, Transpose)
{
    cx4::Matrix4 m = kGeneral;
    m.transpose();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m(r, c), kGeneral(c, r));
}

TEST(Matrix4, InvertDiagonal)
{
    cx4::Matrix4 m = fromRows({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1});
    ASSERT_TRUE(m.invert());
    EXPECT_EQ(m, fromRows({0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 0.2, 0, 0, 0, 0, 1}));
}

TEST(Matrix4, InvertWithPivotingGivesTheInverse)
{
    // Column 0 is (0, 0, 3, 0): elimination must pivot on row 2.
    const cx4::Matrix4 needsPivot = fromRows({0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 1});
    for (const cx4::Matrix4& original : {needsPivot, kGeneral}) {
        cx4::Matrix4 inv = original;
        ASSERT_TRUE(inv.invert());
        // Both orders are checked against the identity. The copy is needed because invert
        // overwrites its matrix.
        EXPECT_TRUE(cx4::Matrix4::product(original, inv).isNearIdentity(1e-12));
        EXPECT_TRUE(cx4::Matrix4::product(inv, original).isNearIdentity(1e-12));
    }
    cx4::Matrix4 inv = needsPivot;
    ASSERT_TRUE(inv.invert());
    // Row 2 says y2 = 3 * x0, so the inverse holds 1/3 in row 0, column 2.
    EXPECT_EQ(inv(0, 2), 1.0 / 3.0);
}

TEST(Matrix4, SingularMatricesAreRefusedAndLeftUnchanged)
{
    // The size of the determinant decides, not its sign, and a value right on the threshold is
    // refused. In the third matrix row 1 is twice row 0, so the determinant is zero. A refused
    // matrix keeps its elements, so a caller may go on using it.
    const cx4::Matrix4 cases[] = {
        fromRows({1e-17, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),   // determinant 1e-17
        fromRows({-1e-16, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),  // on the threshold
        fromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 0, 1}),        // dependent rows
        cx4::Matrix4(),
    };
    for (const cx4::Matrix4& original : cases) {
        cx4::Matrix4 m = original;
        EXPECT_FALSE(m.invert());
        EXPECT_EQ(m, original);
    }
    // Just above the threshold the determinant passes.
    cx4::Matrix4 small = fromRows({2e-16, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_TRUE(small.invert());
    EXPECT_DOUBLE_EQ(small(0, 0), 5e15);
}

TEST(Matrix4, RotationIsRightHanded)
{
    cx4::Matrix4 r;
    r.setRotation(P4{0, 0, 1, 0}, 90);
    // Angles are in degrees: 90 about z carries x onto y.
    expectNear(r.transform(P4{1, 0, 0, 1}), P4{0, 1, 0, 1});
    // The axis need not be a unit vector.
    r.setRotation(P4{5, 0, 0, 0}, 90);
    expectNear(r.transform(P4{0, 1, 0, 1}), P4{0, 0, 1, 1});
    r.setRotation(P4{1, 1, 1, 0}, 120);
    // A third of a turn about the diagonal cycles the axes, x to y to z.
    expectNear(r.transform(P4{1, 0, 0, 0}), P4{0, 1, 0, 0});
    r.setRotation(P4{0.3, -2, 1, 0}, 360);
    EXPECT_TRUE(r.isNearIdentity(1e-12));
    // A zero axis becomes the x axis.
    r.setRotation(P4{0, 0, 0, 0}, 90);
    expectNear(r.transform(P4{0, 1, 0, 1}), P4{0, 0, 1, 1});
}

TEST(Matrix4, FromAxesWritesTheAxesAsRows)
{
    cx4::Matrix4 m;
    m.fromAxes(P3{0, 1, 0}, P3{-1, 0, 0}, P3{0, 0, 1});
    // Each row is dotted with the point, so the first axis (0, 1, 0) maps to x. The matrix takes
    // coordinates into the frame of the axes, and the last row and column stay as in the identity.
    EXPECT_EQ(m.transform(P4{0, 1, 0, 1}), (P4{1, 0, 0, 1}));
    EXPECT_EQ(m(3, 3), 1.0);
    EXPECT_EQ(m(0, 3), 0.0);
}
