/*
 * Builds and combines homogeneous 4x4 transforms. The builders start from the identity and
 * overwrite only the entries they need, so the last row stays 0, 0, 0, 1. Products and inverses
 * are computed in local storage and written back at the end, which lets a matrix be both operand
 * and result and leaves it untouched when inversion fails.
 */
#include "geometry/Matrix4.h"

#include <cmath>
#include <utility>

namespace cx4 {

namespace {

// Values this small count as zero for determinants and pivots.
bool isNegligible(double v)
{
    // The limit is absolute and does not scale with the matrix. A uniform scaling by 1e-6 has
    // determinant 1e-18, so invert answers false for it.
    return v == 0.0 || (v >= -1e-16 && v <= 1e-16);
}

} // namespace

Matrix4 Matrix4::identity()
{
    Matrix4 m;
    m.setIdentity();
    return m;
}

void Matrix4::setIdentity()
{
    for (double& e : mEntries)
        e = 0.0;
    for (int i = 0; i < 4; ++i)
        (*this)(i, i) = 1.0;
}

void Matrix4::fromFloat(const float* values)
{
    for (int i = 0; i < 16; ++i)
        mEntries[i] = values[i];
}

bool Matrix4::isNearIdentity(double tol) const
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const double v = (*this)(r, c);
            const double want = r == c ? 1.0 : 0.0;
            // Written as a negated acceptance so that a NaN entry fails too. The tolerance applies
            // to each entry separately, bounds included.
            if (!(v == want || (want - tol <= v && v <= want + tol)))
                return false;
        }
    }
    return true;
}

void Matrix4::multiply(const Matrix4& a, const Matrix4& b, Matrix4& dest)
{
    Matrix4 result;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            result(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j) + a(i, 3) * b(3, j);
    // Assigned only after all entries are computed; multiplyInPlace passes the same matrix as a
    // and dest.
    dest = result;
}

Matrix4 Matrix4::product(const Matrix4& a, const Matrix4& b)
{
    Matrix4 result;
    multiply(a, b, result);
    return result;
}

void Matrix4::multiplyInPlace(const Matrix4& b)
{
    multiply(*this, b, *this);
}

// The weight decides whether a translation acts: a translation by (1, 2, 3) takes (0, 0, 0, 1) to
// (1, 2, 3, 1) but leaves a vector with w = 0 unchanged.
Point<3, double, 1> Matrix4::transform(const Point<3, double, 1>& p) const
{
    const double in[4] = {p.x, p.y, p.z, p.w};
    double out[4];
    for (int r = 0; r < 4; ++r)
        out[r] = (*this)(r, 0) * in[0] + (*this)(r, 1) * in[1] + (*this)(r, 2) * in[2] + (*this)(r, 3) * in[3];
    return {out[0], out[1], out[2], out[3]};
}

void Matrix4::transpose()
{
    // Visits only the entries above the diagonal; visiting both halves would swap each pair back.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
            std::swap((*this)(r, c), (*this)(c, r));
}

// Checks the determinant, then runs Gauss-Jordan elimination on the matrix with the identity
// appended. Once the left half has become the identity, the right half is the inverse. Both
// refusals come before anything is written to the matrix.
bool Matrix4::invert()
{
    const Matrix4& m = *this;
    // Laplace expansion into the 2x2 minors of columns 0-1 and their complements in 2-3.
    auto low = [&](int i, int j) { return m(i, 0) * m(j, 1) - m(j, 0) * m(i, 1); };
    auto high = [&](int i, int j) { return m(i, 2) * m(j, 3) - m(j, 2) * m(i, 3); };
    const double det = low(0, 1) * high(2, 3) - low(0, 2) * high(1, 3) + low(0, 3) * high(1, 2)
                     + low(1, 2) * high(0, 3) - low(1, 3) * high(0, 2) + low(2, 3) * high(0, 1);
    if (isNegligible(det))
        return false;

    double work[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            work[r][c] = m(r, c);
            work[r][c + 4] = r == c ? 1.0 : 0.0;
        }

    for (int c = 0; c < 4; ++c) {
        // Picks the largest remaining entry of the column as pivot, which limits rounding growth
        // and avoids a zero divisor when another row can serve.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(work[r][c]) > std::fabs(work[pivot][c]))
                pivot = r;
        if (pivot != c)
            for (int k = 0; k < 8; ++k)
                std::swap(work[c][k], work[pivot][k]);

        const double g = work[c][c];
        if (isNegligible(g))
            return false;

        // Clears the column above the pivot as well as below it, so no back substitution is
        // needed.
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            const double h = work[r][c];
            work[r][c] = 0.0;
            if (!isNegligible(h)) {
                const double f = h / g;
                for (int k = c + 1; k < 8; ++k)
                    work[r][k] -= f * work[c][k];
            }
        }
        const double inv = 1.0 / g;
        for (int k = c; k < 8; ++k)
            work[c][k] *= inv;
    }

    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            (*this)(r, c) = work[r][c + 4];
    return true;
}

void Matrix4::fromAxes(const Point<3, double, 0>& x, const Point<3, double, 0>& y,
                       const Point<3, double, 0>& z)
{
    setIdentity();
    const Point<3, double, 0>* axes[3] = {&x, &y, &z};
    for (int r = 0; r < 3; ++r) {
        (*this)(r, 0) = axes[r]->x;
        (*this)(r, 1) = axes[r]->y;
        (*this)(r, 2) = axes[r]->z;
        (*this)(r, 3) = 0.0;
    }
}

void Matrix4::makeScale(double sx, double sy, double sz)
{
    setIdentity();
    (*this)(0, 0) = sx;
    (*this)(1, 1) = sy;
    (*this)(2, 2) = sz;
}

void Matrix4::makeTranslation(const Point<3, double, 0>& t)
{
    setIdentity();
    (*this)(0, 3) = t.x;
    (*this)(1, 3) = t.y;
    (*this)(2, 3) = t.z;
}

// Goes through the unit quaternion (a, b, c, d) of half the angle; the entries form a rotation
// only if its length is 1, hence the normalised axis. For 90 degrees about z, a and d are both
// sqrt(0.5), so m(1, 0) = 1 and m(0, 1) = -1, and x turns to y.
void Matrix4::setRotation(const Point<3, double, 1>& axis, double degrees)
{
    const Point<3, double, 1> unit = axis.normalized();
    const double half = degrees * 0.008726646259971648; // pi / 360
    const double a = std::cos(half);
    const double s = std::sin(half);
    const double b = s * unit.x;
    const double c = s * unit.y;
    const double d = s * unit.z;

    setIdentity();
    Matrix4& m = *this;
    m(0, 0) = a * a + b * b - c * c - d * d;
    m(0, 1) = 2 * (b * c - a * d);
    m(0, 2) = 2 * (a * c + b * d);
    m(1, 0) = 2 * (a * d + b * c);
    m(1, 1) = a * a - b * b + c * c - d * d;
    m(1, 2) = 2 * (c * d - a * b);
    m(2, 0) = 2 * (b * d - a * c);
    m(2, 1) = 2 * (a * b + c * d);
    m(2, 2) = a * a - b * b - c * c + d * d;
}

} // namespace cx4
