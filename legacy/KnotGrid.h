// The knot grid of one face of the older mesh: its s and t knot lines, the cells they cut the
// face into and one Bezier patch per cell. Copies of a face share one grid.
#pragma once

#include "legacy/BezierFace.h"
#include "legacy/KnotSet.h"
#include "legacy/ParamBox.h"
#include "legacy/SafePtr.h"

#include <cstdint>
#include <set>
#include <vector>

namespace cx {

struct ParamPointSet;

class KnotGrid {
public:
    using Patches = std::vector<BezierFace>;

    KnotGrid() = default;
    // From the s and t knot lists (values within 1e-10 are one knot); patches, when given,
    // hold one patch per cell, row by row, shared with whoever built them.
    KnotGrid(const std::vector<double>& sKnots, const std::vector<double>& tKnots, safe_ptr<Patches> patches = {});

    // Empties both knot sets and drops this grid's hold on the patches.
    void clear();

    // [s_i, s_i+1] x [t_j, t_j+1] of cell n = j columns + i; the zero box without knots or
    // with n outside the cells.
    ParamBox cell(uint32_t n) const;
    // The cell holding (s, t): a value on a knot belongs to the cell above it, values outside
    // the knots to the first or last column or row. 0 for a grid without cells.
    uint32_t cellAt(double s, double t) const;
    // The patch of cell n, or null.
    const BezierFace* patch(uint32_t n) const;

    // Adds every control vertex the cells' patches name.
    void collectVertices(std::set<uint32_t>& vertices) const;
    // Appends sample points of face f to points: a 4 x 4 lattice at thirds over each chosen
    // cell (its s interval in sIntervals or its t interval in tIntervals, per axis), the
    // corners elsewhere, shared knot lines once. choice 0 fills the first face parameter,
    // 1 the second.
    void collectSamples(uint32_t f, const std::set<uint32_t>& sIntervals, const std::set<uint32_t>& tIntervals,
                        ParamPointSet& points, int choice) const;
    // The cells along side 0 to 3 of the grid between the knots from and to, and the knots
    // from from to to. Nothing when from equals to, either is no knot, or to lies before from.
    void cellsAlongSide(std::vector<uint32_t>& cells, std::vector<double>& knots, int side, double from,
                        double to) const;
    // Exchanges both knot sets with the given ones (a face map's).
    void swapKnots(KnotSet& sKnots, KnotSet& tKnots);

    int32_t mCellCount = 0; // (s knots - 1) x (t knots - 1), 0 when either is empty
    int32_t mColumns = 0;   // cells per row
    safe_ptr<Patches> mCellPatches;
    KnotSet mSKnots;
    KnotSet mTKnots;
};

} // namespace cx
