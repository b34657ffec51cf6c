// The weights with which one vertex's control point enters the sixteen control points of a
// bicubic patch (row-major 4 x 4, corners at 0, 3, 12 and 15): the old extraction's building
// block, with quarter turns, basis changes and tensor evaluation.
#pragma once

#include "legacy/Vertex.h"

#include <array>
#include <cstdint>

namespace cx {

class Corvex;

struct BezierGrid4 {
    using Grid = std::array<double, 16>;
    using Matrix = std::array<double, 16>; // m(k, j) at 4k + j

    BezierGrid4() = default;
    BezierGrid4(uint32_t vertexIn, const Grid& gridIn)
        : vertex(vertexIn)
        , grid(gridIn)
    {
    }

    void weights(Grid& out) const { out = grid; }
    bool isZero() const;
    // 1: half turn; 2: g'(r, c) = g(3 - c, r); 3: g'(r, c) = g(c, 3 - r); other codes nothing.
    void rotate(int code);
    // Mode 0 mixes the rows, mode 1 the columns: line'(k) = sum over j of line(j) m(k, j).
    // Other modes do nothing.
    void applyMatrix(int mode, const Matrix& m);
    // grid[k] times the vertex point; zero for a deleted vertex.
    Vertex::Point controlPointTerm(uint32_t k, const Corvex& mesh) const;

    uint32_t vertex = NO_VERTEX;
    Grid grid{};
};

// sum over k of v[k] times (sum over j of grid[4k + j] u[j]).
double evaluateTensorBlock(const BezierGrid4& record, const std::array<double, 4>& u, const std::array<double, 4>& v);
// out[k] += grid[k] times the record's vertex point, k = 0..15.
void accumulateVertexPoints(const BezierGrid4& record, std::array<Vertex::Point, 16>& out, const Corvex& mesh);

} // namespace cx
