// An older mesh cx::Corvex laid out as a tensor grid of unequal column widths and row heights,
// extracted whole, with the plain reference its inner faces are held against: the bicubic
// B-spline of the same knots (Cox-de Boor, with exact derivatives). Face (i, j) has its s axis
// along world y from its corner (i + 1, j) and its t axis along -x.
#pragma once

#include "fixtures/LegacyMeshes.h"

#include "legacy/Corvex.h"

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace cxtest {

// The B-spline basis function of the given degree on knots k[first .. first + degree + 1], or
// its derivative of the given order (Cox-de Boor and the derivative recursion).
inline double splineBasis(const std::vector<double>& k, size_t first, int degree, double x, int order = 0)
{
    const auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
    if (order > 0) {
        if (degree == 0)
            return 0.0;
        const double left = ratio(splineBasis(k, first, degree - 1, x, order - 1), k[first + degree] - k[first]);
        const double right =
            ratio(splineBasis(k, first + 1, degree - 1, x, order - 1), k[first + degree + 1] - k[first + 1]);
        return degree * (left - right);
    }
    if (degree == 0)
        return k[first] <= x && x < k[first + 1] ? 1.0 : 0.0;
    return ratio(x - k[first], k[first + degree] - k[first]) * splineBasis(k, first, degree - 1, x) +
           ratio(k[first + degree + 1] - x, k[first + degree + 1] - k[first + 1]) *
               splineBasis(k, first + 1, degree - 1, x);
}

struct LegacyTensorGrid {
    uint32_t nx, ny;
    std::vector<double> widths, heights;
    std::vector<double> X, Y; // knot coordinates of the vertex columns and rows
    cx::Corvex mesh;

    LegacyTensorGrid(std::vector<double> w, std::vector<double> h, int extractionType = 0)
        : nx(static_cast<uint32_t>(w.size()))
        , ny(static_cast<uint32_t>(h.size()))
        , widths(std::move(w))
        , heights(std::move(h))
        , mesh(buildLegacyGrid(nx, ny))
    {
        mesh.mExtractionType = extractionType;
        X.assign(1, 0.0);
        Y.assign(1, 0.0);
        std::partial_sum(widths.begin(), widths.end(), std::back_inserter(X));
        std::partial_sum(heights.begin(), heights.end(), std::back_inserter(Y));
        for (uint32_t j = 0; j <= ny; ++j) {
            for (uint32_t i = 0; i <= nx; ++i) {
                if (i < nx)
                    setLegacyInterval(mesh, legacyEdgeBetween(mesh, vertexAt(i, j), vertexAt(i + 1, j)), widths[i]);
                if (j < ny)
                    setLegacyInterval(mesh, legacyEdgeBetween(mesh, vertexAt(i, j), vertexAt(i, j + 1)), heights[j]);
                mesh.vertex(vertexAt(i, j)).mPoint = {X[i] + 0.1 * std::sin(3.0 * i + j), Y[j],
                                                      std::cos(1.3 * i - 0.7 * j * j), 1.0};
            }
        }
        mesh.calculateSurface();
    }

    uint32_t vertexAt(uint32_t i, uint32_t j) const { return j * (nx + 1) + i; }
    uint32_t faceAt(uint32_t i, uint32_t j) const { return j * nx + i; }
    // Knots continued by unit steps past the border.
    double knotX(int i) const { return i < 0 ? X[0] + i : i > int(nx) ? X[nx] + (i - int(nx)) : X[i]; }
    double knotY(int j) const { return j < 0 ? Y[0] + j : j > int(ny) ? Y[ny] + (j - int(ny)) : Y[j]; }
    // Faces at least three from the border: their cells are the tensor B-spline's.
    bool isInner(uint32_t i, uint32_t j) const { return i >= 3 && i + 4 <= nx && j >= 3 && j + 4 <= ny; }

    // The world (x, y) of face (i, j)'s parameters (s, t).
    double worldX(uint32_t fi, double t) const { return X[fi + 1] - t; }
    double worldY(uint32_t fj, double s) const { return Y[fj] + s; }
    // Vertex (i, j)'s tensor basis function at world (x, y), differentiated dx times along x
    // and dy times along y.
    double basis(uint32_t i, uint32_t j, double x, double y, int dx = 0, int dy = 0) const
    {
        std::vector<double> kx, ky;
        for (int d = -2; d <= 2; ++d) {
            kx.push_back(knotX(int(i) + d));
            ky.push_back(knotY(int(j) + d));
        }
        return splineBasis(kx, 0, 3, x, dx) * splineBasis(ky, 0, 3, y, dy);
    }
};

} // namespace cxtest
