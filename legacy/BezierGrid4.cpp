/*
 * Handles the 4 x 4 block of weights that one vertex has in a bicubic patch. rotate and
 * applyMatrix rewrite the block through a scratch grid; evaluateTensorBlock then gives the
 * vertex's weight at a parameter pair, while the two point functions scale the vertex's control
 * point by the entries.
 */
#include "legacy/BezierGrid4.h"

#include "legacy/Corvex.h"

namespace cx {

bool BezierGrid4::isZero() const
{
    for (const double w : grid) {
        if (!isZeroKnot(w))
            return false;
    }
    return true;
}

void BezierGrid4::rotate(int code)
{
    if (code < 1 || code > 3)
        return;
    Grid turned{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Code 2 fills corner 0 from 12, 3 from 0, 15 from 3 and 12 from 15; code 3 is its
            // inverse.
            const int from = code == 1 ? 4 * (3 - r) + (3 - c) : code == 2 ? 4 * (3 - c) + r : 4 * c + (3 - r);
            turned[4 * r + c] = grid[from];
        }
    }
    grid = turned;
}

void BezierGrid4::applyMatrix(int mode, const Matrix& m)
{
    if (mode != 0 && mode != 1)
        return;
    // Mode 0 combines rows (entry (k, c) from entries (j, c)); mode 1 columns.
    const auto at = [mode](int line, int i) { return mode == 0 ? 4 * line + i : 4 * i + line; };
    // Each new line reads all four old ones, so grid must stay unchanged until the whole result is
    // ready.
    Grid mixed{};
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 4; ++i) {
            double sum = 0.0;
            for (int j = 0; j < 4; ++j)
                sum += grid[at(j, i)] * m[4 * k + j];
            mixed[at(k, i)] = sum;
        }
    }
    grid = mixed;
}

Vertex::Point BezierGrid4::controlPointTerm(uint32_t k, const Corvex& mesh) const
{
    if (mesh.isVertexDeleted(vertex) || k >= 16)
        return {};
    const Vertex::Point& p = mesh.vertex(vertex).mPoint;
    const double w = grid[k];
    return {w * p.x, w * p.y, w * p.z, w * p.w};
}

double evaluateTensorBlock(const BezierGrid4& record, const std::array<double, 4>& u, const std::array<double, 4>& v)
{
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        double row = 0.0;
        for (int j = 0; j < 4; ++j)
            row += record.grid[4 * k + j] * u[j];
        sum += v[k] * row;
    }
    return sum;
}

// Adds to what out already holds, so a plain sum needs it zeroed before the first record. Unlike
// controlPointTerm, this does not skip a deleted vertex.
void accumulateVertexPoints(const BezierGrid4& record, std::array<Vertex::Point, 16>& out, const Corvex& mesh)
{
    const Vertex::Point& p = mesh.vertex(record.vertex).mPoint;
    for (int k = 0; k < 16; ++k) {
        const double w = record.grid[k];
        out[k].x += w * p.x;
        out[k].y += w * p.y;
        out[k].z += w * p.z;
        out[k].w += w * p.w;
    }
}

} // namespace cx
