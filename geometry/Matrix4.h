// The kernel's homogeneous 4x4 transform: rotations, scalings, translations and frames,
// products, transposition, inversion and the transformation of homogeneous points.
// Used by the symmetry and display code.
#pragma once

#include "cx4/Point"

namespace cx4 {

// Row-major: entry (r, c) is mEntries[4 r + c]. Points are column vectors (M p), so a
// translation sits in the last column. A default matrix is all zeros.
class Matrix4 {
public:
    static Matrix4 identity();

    double& operator()(int r, int c) { return mEntries[4 * r + c]; }
    double operator()(int r, int c) const { return mEntries[4 * r + c]; }
    const double* data() const { return mEntries; }

    void setIdentity();
    // Widens a single-precision matrix in the same row-major order.
    void fromFloat(const float* values);
    bool isNearIdentity(double tol) const;

    // dest = a x b; dest may be a or b.
    static void multiply(const Matrix4& a, const Matrix4& b, Matrix4& dest);
    static Matrix4 product(const Matrix4& a, const Matrix4& b);
    // this = this x b.
    void multiplyInPlace(const Matrix4& b);

    // M p over all four members; nothing is divided by the weight.
    Point<3, double, 1> transform(const Point<3, double, 1>& p) const;
    void transpose();
    // Replaces the matrix by its inverse; a singular matrix answers false and stays as it was.
    bool invert();

    // The axes become rows 0-2, so the matrix maps coordinates onto that frame.
    void fromAxes(const Point<3, double, 0>& x, const Point<3, double, 0>& y,
                  const Point<3, double, 0>& z);
    void makeScale(double sx, double sy, double sz);
    void makeTranslation(const Point<3, double, 0>& t);
    // Right-handed rotation by `degrees` about `axis` (a vector, w = 0) through the origin.
    void setRotation(const Point<3, double, 1>& axis, double degrees);

    bool operator==(const Matrix4&) const = default;

private:
    double mEntries[16] = {};
};

} // namespace cx4
