// The simulated host's math objects (points, vectors, transforms and the math utility that
// makes them) and the small 4x4 matrix the host's views and triad compute with.
#pragma once

#include "platform/HostMathApi.h"
#include "platform/HostObject.h"

#include <array>

namespace cxplat {

using HostVector3 = std::array<double, 3>;

// A 4x4 matrix stored row by row, applied to column points (x, y, z, 1).
struct HostMatrix4 {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    double& at(int row, int column) { return m[static_cast<std::size_t>(row * 4 + column)]; }
    double at(int row, int column) const { return m[static_cast<std::size_t>(row * 4 + column)]; }
    // The point taken through the matrix and divided by the resulting w (unless it is 0).
    HostVector3 apply(const HostVector3& point) const;
    friend HostMatrix4 operator*(const HostMatrix4& a, const HostMatrix4& b);
};

class HostMathPoint final : public HostObject<IHostMathPoint> {
public:
    explicit HostMathPoint(const HostVector3& value = {}) : mValue(value) {}
    HRESULT GetArrayData(double* xyz) override;
    HRESULT SetArrayData(const double* xyz) override;
    HRESULT MultiplyTransform(IHostMathTransform* transform, IHostMathPoint** result) override;
    const HostVector3& value() const { return mValue; }

private:
    HostVector3 mValue;
};

class HostMathVector final : public HostObject<IHostMathVector> {
public:
    explicit HostMathVector(const HostVector3& value = {}) : mValue(value) {}
    HRESULT GetArrayData(double* xyz) override;
    HRESULT SetArrayData(const double* xyz) override;
    const HostVector3& value() const { return mValue; }

private:
    HostVector3 mValue;
};

class HostMathTransform final : public HostObject<IHostMathTransform> {
public:
    explicit HostMathTransform(const HostMatrix4& matrix) : mMatrix(matrix) {}
    HRESULT GetArrayData(double* matrix16) override;
    const HostMatrix4& matrix() const { return mMatrix; }

private:
    HostMatrix4 mMatrix;
};

class HostMathUtility final : public HostObject<IHostMathUtility> {
public:
    HRESULT CreatePoint(const double* xyz, IHostMathPoint** point) override;
    HRESULT CreateVector(const double* xyz, IHostMathVector** vector) override;
};

// The coordinates of any math point or vector (not only ours); false when it gives none.
bool readMathPoint(IHostMathPoint* point, HostVector3& xyz);
bool readMathVector(IHostMathVector* vector, HostVector3& xyz);

} // namespace cxplat
