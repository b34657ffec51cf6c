/*
 * Moves coordinates across the host's math interfaces as bare arrays of doubles and does the 4x4
 * arithmetic behind them. Points, vectors and the utility's factories share two copy helpers,
 * which also hold the null check. Methods that make an object null the out pointer before anything
 * else can fail, so a failed argument or transform leaves no stale pointer with the caller.
 */
#include "platform/HostMath.h"

#include "platform/ComPtr.h"

#include <algorithm>

namespace cxplat {

namespace {

HRESULT copyOut(const HostVector3& value, double* xyz)
{
    if (!xyz)
        return E_POINTER;
    std::copy(value.begin(), value.end(), xyz);
    return S_OK;
}

HRESULT copyIn(const double* xyz, HostVector3& value)
{
    if (!xyz)
        return E_POINTER;
    std::copy(xyz, xyz + 3, value.begin());
    return S_OK;
}

} // namespace

// Each row is multiplied with (x, y, z, 1), so a translation sits in the last column. An identity
// whose last row is (0, 0, 0, 2) takes (2, 4, 6) to w = 2 and so to (1, 2, 3).
HostVector3 HostMatrix4::apply(const HostVector3& point) const
{
    double out[4];
    for (int row = 0; row < 4; ++row)
        out[row] = at(row, 0) * point[0] + at(row, 1) * point[1] + at(row, 2) * point[2] + at(row, 3);
    if (out[3] != 0 && out[3] != 1)
        return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    return {out[0], out[1], out[2]};
}

// With column points, a * b applies b first and then a, so swapping the operands changes the
// result.
HostMatrix4 operator*(const HostMatrix4& a, const HostMatrix4& b)
{
    HostMatrix4 product;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.at(row, k) * b.at(k, column);
            product.at(row, column) = sum;
        }
    return product;
}

HRESULT HostMathPoint::GetArrayData(double* xyz) { return copyOut(mValue, xyz); }
HRESULT HostMathPoint::SetArrayData(const double* xyz) { return copyIn(xyz, mValue); }

HRESULT HostMathPoint::MultiplyTransform(IHostMathTransform* transform, IHostMathPoint** result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (!transform)
        return E_POINTER;
    // The matrix is read through the interface, so a transform of another implementation works
    // too.
    HostMatrix4 matrix;
    const HRESULT hr = transform->GetArrayData(matrix.m.data());
    if (FAILED(hr))
        return hr;
    return handOut(makeComObject<HostMathPoint>(matrix.apply(mValue)), result);
}

HRESULT HostMathVector::GetArrayData(double* xyz) { return copyOut(mValue, xyz); }
HRESULT HostMathVector::SetArrayData(const double* xyz) { return copyIn(xyz, mValue); }

HRESULT HostMathTransform::GetArrayData(double* matrix16)
{
    if (!matrix16)
        return E_POINTER;
    std::copy(mMatrix.m.begin(), mMatrix.m.end(), matrix16);
    return S_OK;
}

HRESULT HostMathUtility::CreatePoint(const double* xyz, IHostMathPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    HostVector3 value;
    if (const HRESULT hr = copyIn(xyz, value); FAILED(hr))
        return hr;
    return handOut(makeComObject<HostMathPoint>(value), point);
}

HRESULT HostMathUtility::CreateVector(const double* xyz, IHostMathVector** vector)
{
    if (!vector)
        return E_POINTER;
    *vector = nullptr;
    HostVector3 value;
    if (const HRESULT hr = copyIn(xyz, value); FAILED(hr))
        return hr;
    return handOut(makeComObject<HostMathVector>(value), vector);
}

// On false the contents of xyz are not to be relied on.
bool readMathPoint(IHostMathPoint* point, HostVector3& xyz)
{
    return point && SUCCEEDED(point->GetArrayData(xyz.data()));
}

bool readMathVector(IHostMathVector* vector, HostVector3& xyz)
{
    return vector && SUCCEEDED(vector->GetArrayData(xyz.data()));
}

} // namespace cxplat
