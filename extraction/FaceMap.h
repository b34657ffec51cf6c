// The Bezier extraction's result for one face of the older mesh: the face's parameter
// rectangle cut by s and t knot lines into cells, each cell a Bezier patch whose terms are the
// vertices' blending functions over it. The cell array is shared by reference with the knot
// grids built from the map, so publishing a map copies no terms.
#pragma once

#include "legacy/BezierFace.h"
#include "legacy/KnotGrid.h"
#include "legacy/KnotSet.h"
#include "legacy/ParamBox.h"
#include "legacy/SafePtr.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace cx {

class Corvex;

// The four Bezier ordinates over [a, b] (within one knot span) of the cubic B-spline basis
// function on knots[0..4], each within 1e-10 of 0 stored as 0.
void blendingOrdinates(const double (&knots)[5], double a, double b, double (&out)[4]);

class FaceMap {
public:
    using Cells = KnotGrid::Patches;

    FaceMap() = default;
    // Knot lines {0, Ls} x {0, Lt} of a valid face (a length within 1e-10 of 0 adds no
    // line); all empty for an invalid face. No cells.
    FaceMap(uint32_t face, const Corvex& mesh);
    // The grid's knots and a deep copy of its cells; the vertices its terms name.
    explicit FaceMap(const KnotGrid& grid);

    // One empty cell over the face's parameter range; the vertices stay.
    safe_ptr<Cells> resetToFace(const Corvex& mesh, uint32_t face);

    uint32_t cellCount() const;
    static uint32_t intervalCount(const KnotSet& knots) { return knots.empty() ? 0 : uint32_t(knots.size() - 1); }
    // Knot intervals along side 0 to 3 (s for 0 and 2, t for 1 and 3); 0 without two s knots.
    uint32_t sideIntervalCount(int side) const
    {
        if (mSKnotLines.size() < 2 || side < 0 || side > 3)
            return 0;
        return side % 2 == 0 ? intervalCount(mSKnotLines) : cellCount() / intervalCount(mSKnotLines);
    }
    BezierFace& cellAt(uint32_t n) const { return (*mCells)[n]; }
    bool hasCells() const { return !mCells.isNull(); }
    // The all-zero box when a knot set is empty.
    ParamBox cellBox(uint32_t n) const;
    // cxex code 3 "Face map has no parameter range, cannot retrieve it." without two knots a side.
    ParamBox parameterRange() const;
    bool isDegenerate() const;
    safe_ptr<Cells> getDataRef() const { return mCells; }

    // Knot lines before cells exist: x strictly inside the set's range and not on a knot.
    bool insertKnot(int direction, double x);
    bool insertTKnot(double x) { return insertKnot(1, x); }
    void insertKnotValues(const std::vector<double>& sValues, const std::vector<double>& tValues);

    // Every cell gets room for capacity terms; nothing when cells exist. More than 255 is a
    // cxex naming the face, before any cell is made.
    void allocateCells(uint32_t capacity);
    // A knot line through existing cells: the crossed cells split by de Casteljau.
    bool insertKnotLine(double x, int direction);
    // The vertex's tensor cubic blending function (knot lists ascending) times weight; its
    // knot lines go in first. Every cell gets one term.
    void addBlendingFunction(uint32_t vertex, const double (&sKnots)[5], const double (&tKnots)[5], double weight);
    // A bicubic piece over a box on knot lines, split into the cells under it. A box side off
    // the knot lines is a cxex naming face and box.
    void addPiece(uint32_t vertex, double s0, double s1, double t0, double t1, const BezierGrid4::Grid& piece);

    // Transforms of whole maps (the caps and their cache).
    void copyTo(FaceMap& other) const;
    // 1: (s, t) -> (Ls - s, Lt - t); 2: (Lt - t, s); 3: (t, Ls - s); 0 nothing.
    void turn(int code);
    void scaleTo(double a, double b);
    void renumberVertices(const std::map<uint32_t, uint32_t>& map);
    void renumberVertices(const std::vector<uint32_t>& table);
    bool compactCells();
    // The coefficient at the corner vertex shares with the other face becomes that face's.
    void copyCornerFrom(Corvex& mesh, uint32_t vertex, uint32_t otherFace, uint32_t thisFace);
    void collectVertices(std::set<uint32_t>& out) const;
    // (cell, coefficient) of a corner vertex of the face: corner 0 (0, 0), 1 (columns - 1, 3),
    // 2 (cells - 1, 15), 3 (cells - columns, 12); false for a vertex that is no corner.
    static bool cornerTermIndex(const Corvex& mesh, uint32_t face, uint32_t cells, uint32_t columns, uint32_t vertex,
                                uint32_t& cell, uint32_t& coefficient);

    KnotSet mSKnotLines;
    KnotSet mTKnotLines;
    safe_ptr<Cells> mCells;
    std::set<uint32_t> mVertices;
    uint32_t mFace = NO_FACE; // named in errors

private:
    KnotSet& knots(int direction) { return direction == 0 ? mSKnotLines : mTKnotLines; }
};

// The knot grid a face keeps of a map: its knots, sharing its cells.
KnotGrid makeKnotGrid(const FaceMap& map);

} // namespace cx
