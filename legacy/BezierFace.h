// The Bezier patch of one knot-grid cell. It stores no points: each term names a control
// vertex and the 16 bicubic coefficients with which that vertex's point enters the cell's 16
// Bezier control points (k = 4j + i, i along u, j along v). So the cell follows the mesh's
// control points without re-extraction, and gives both surface points and their weights.
#pragma once

#include "legacy/BezierGrid4.h"
#include "legacy/Combination.h"
#include "legacy/Vertex.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace cx {

class Corvex;

// One term of a cell: a vertex and its 4 x 4 coefficient block (the same record as the
// combination grids of the older kernel).
using CellTerm = BezierGrid4;

// The control points of the four sides of a cell: u = 0, u = 1, v = 0, v = 1.
inline constexpr uint32_t kBoundaryIndices[4][4] = {{0, 4, 8, 12}, {3, 7, 11, 15}, {0, 1, 2, 3}, {12, 13, 14, 15}};

struct VertexWeight {
    uint32_t vertex = NO_VERTEX;
    double weight = 0.0;
    bool operator==(const VertexWeight&) const = default;
};

// The cubic Bezier point of P0..P3 at t (P3 itself at t = 1).
Vertex::Point bezierCurvePoint(const Vertex::Point& p0, const Vertex::Point& p1, const Vertex::Point& p2,
                               const Vertex::Point& p3, double t);

// Keeps [0, x] (side 0) or [x, 1] (side 1) of a block along u (direction 0) or v (1) by de
// Casteljau, reparameterised to [0, 1]; x within 1e-10 of an end keeps the block whole or
// zeroes it.
void splitBlock(BezierGrid4& block, int direction, double x, int side);

class BezierFace {
public:
    // The most terms a cell holds (its counts are 8-bit).
    static constexpr uint32_t MAX_TERMS = 255;

    BezierFace() = default;
    BezierFace(const BezierFace& other);
    BezierFace& operator=(const BezierFace& other);
    BezierFace(BezierFace&&) noexcept = default;
    BezierFace& operator=(BezierFace&&) noexcept = default;
    ~BezierFace() = default;

    const CellTerm* terms(uint8_t& countOut) const
    {
        countOut = count;
        return mTerms.get();
    }
    const CellTerm* begin() const { return mTerms.get(); }
    const CellTerm* end() const { return mTerms.get() + count; }
    CellTerm* begin() { return mTerms.get(); }
    CellTerm* end() { return mTerms.get() + count; }
    // Room for capacity terms (at most MAX_TERMS, else cxex code 3), none in use.
    void reserveTerms(uint32_t capacityIn);
    // Room for extra more terms, those in use kept (cxex code 3 beyond MAX_TERMS).
    void growBy(uint32_t extra);
    // A cxex (code 3) when the cell is full: a caller that sized it wrongly loses nothing silently.
    void appendTerm(uint32_t vertex, const BezierGrid4::Grid& coefficients);

    const CellTerm* findTerm(uint32_t vertex) const;
    bool hasVertex(uint32_t vertex) const { return findTerm(vertex) != nullptr; }
    // Zeros, then each term of the vertex in turn (the last one wins).
    void coefficientsOf(uint32_t vertex, BezierGrid4::Grid& out) const;
    // Every vertex must be a key of the map, or an index of the table.
    void remapVertices(const std::map<uint32_t, uint32_t>& map);
    void renumberVertices(const std::vector<uint32_t>& table);
    // 1 a half turn, 2 and 3 the quarter turns (BezierGrid4::rotate); 0 nothing.
    void rotate(int code);
    // Keeps [0, x] (side 0) or [x, 1] (side 1) of every term along u (direction 0) or v (1),
    // reparameterised to [0, 1]. A zero-length part is all zero.
    void split(int direction, double x, int side);
    // One term per vertex in ascending order, all-zero terms dropped; false when nothing had
    // to change (the order stays then).
    bool compact();

    void controlPoints(const Corvex& mesh, std::array<Vertex::Point, 16>& out) const;
    // These two skip the terms of deleted vertices: corners and sides depend only on the live ones.
    Vertex::Point controlPoint(const Corvex& mesh, uint32_t k) const;
    void boundaryCurve(const Corvex& mesh, uint32_t row, std::array<Vertex::Point, 4>& out) const;
    // The surface point at (u, v); parameters within 1e-10 of 0 or 1 snap to the corner or side.
    Vertex::Point evaluate(const Corvex& mesh, double u, double v) const;
    // Appends each term's share of the point at (u, v) (the end basis beyond the cell).
    void weightsAt(double u, double v, std::vector<VertexWeight>& out) const;
    Combination controlCombination(uint32_t k) const;
    void boundaryCombinations(uint32_t row, std::array<Combination, 4>& out) const;

    uint8_t reserved = 0;
    uint8_t count = 0;
    uint8_t capacity = 0;

private:
    std::unique_ptr<CellTerm[]> mTerms;
};

} // namespace cx
