// Handles on the patch cache: cx4::PatchHandle names one patch, cx4::PatchGridHandle one grid,
// cx4::PatchGridIterator walks the distinct patches of a grid. Plain values that look the
// cache up again only when the surface changed; tessellation, NURBS conversion, the Elem code
// and the star-region builders read patches through them. They never create the cache.
#pragma once

#include "cx4/Point"
#include "geometry/Comb.h"
#include "geometry/ParamBox.h"
#include "patches/ExPatch.h"
#include "surface/ElementHandles.h"
#include "surface/ExtensionHandle.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace cx4 {

class ElemRef;
class PatchGridHandle;

// Which of the cells meeting at a point on a knot line is taken: 0 high S and high T, 1 high S
// and low T, 2 low S and low T, 3 low S and high T; 4 tries 0, 3, 1, 2 for the first non-empty.
enum PatchSideRule : int32_t { SIDE_HIGH_HIGH = 0, SIDE_HIGH_LOW = 1, SIDE_LOW_LOW = 2, SIDE_LOW_HIGH = 3, SIDE_SEARCH = 4 };

class PatchHandle : public ExtensionHandle<ExPatch> {
public:
    PatchHandle() = default;
    PatchHandle(Geometry* surface, int32_t patch) : ExtensionHandle(patch, surface) { refresh(); }
    // Patch `patch` of the surface `lookup` has just looked the patch cache up on, sharing that
    // lookup (a loop over the whole patch store searches the extension map once).
    PatchHandle(const ExtensionHandle<ExPatch>& lookup, int32_t patch)
        : PatchHandle(lookup.geometry(), patch, lookup.stamp(), lookup.cachedExtension())
    {
    }

    bool isValid() const;
    int32_t packedOrders() const { return entry().mOrders; }
    int32_t firstOrder() const { return sOrderOf(packedOrders()); }
    int32_t getOrderT() const { return tOrderOf(packedOrders()); }
    std::pair<int16_t, int16_t> getOrders() const
    {
        return {static_cast<int16_t>(firstOrder()), static_cast<int16_t>(getOrderT())};
    }
    int32_t getPointCount() const { return firstOrder() * getOrderT(); }
    int32_t getDegreeS() const { return firstOrder() - 1; }
    int32_t getDegreeT() const { return getOrderT() - 1; }
    // Direction 1 is S, any other T.
    int32_t order(int32_t direction) const { return direction == 1 ? firstOrder() : getOrderT(); }
    int32_t degree(int32_t direction) const { return order(direction) - 1; }
    // Extent of the cell block in knot values; 1 in no grid.
    double paramWidth() const { return upperCorner().first - lowerCorner().first; }
    double paramHeight() const { return upperCorner().second - lowerCorner().second; }
    int32_t valueCount() const { return entry().mValueCount; }
    int32_t firstCell() const { return entry().mCell; }
    // (column, row) of the first cell, and just past the patch's block; (-1, -1) in no grid.
    std::pair<int32_t, int32_t> gridCell() const;
    std::pair<int32_t, int32_t> gridCellEnd() const;
    PatchGridHandle grid() const;
    // Knots of the block; the unit square in no grid.
    ParamBox domain() const;
    std::pair<double, double> lowerCorner() const;
    std::pair<double, double> upperCorner() const;
    std::pair<double, double> startKnots() const { return lowerCorner(); }
    // The patch's doubles, valid until a block of the same size is added or removed.
    PatchValues controlData() const;
    // Values 1 to 3 go to (0,0,0,a), (a,0,0,b), (a,b,0,c); four are the homogeneous point.
    Point<3, double, 1> controlPoint(uint16_t i, uint16_t j) const;
    // Value i + j x (S order) of the patch's block.
    double coefficient(uint16_t i, uint16_t j) const
    {
        return controlData().get(std::size_t{i} + std::size_t{j} * static_cast<std::size_t>(firstOrder()));
    }
    // The point at grid parameters (s, t) of a patch of four values per control point.
    Point<3, double, 1> evaluate(double s, double t) const;
    FaceHandle face() const;
    // The combination of grips behind control value k (the combination patch is built when
    // missing, through the installed service).
    Comb controlComb(int32_t k) const;

    const PatchEntry& entry() const { return extension()->patch(mIndex); }

private:
    friend class PatchGridHandle;
    friend class PatchGridIterator;
    // Takes a lookup another handle of the same surface has just made: a handle per cell in
    // the tessellation loops must not search the extension map each time.
    PatchHandle(Geometry* surface, int32_t patch, int32_t stamp, ExPatch* extension)
        : ExtensionHandle(patch, surface)
    {
        mStamp = stamp;
        mExtension = extension;
    }
};

// First knot of the grid's direction (1 S, else T) not below x - tol; the knot count when
// none. For callers that hold the record already: no handle, no extension lookup.
int32_t findGridKnotSpan(const GridEntry& g, int32_t direction, double x, double tol);

class PatchGridHandle : public ExtensionHandle<ExPatch> {
public:
    PatchGridHandle() = default;
    PatchGridHandle(Geometry* surface, int32_t grid) : ExtensionHandle(grid, surface) { refreshGrid(); }
    // Grid `grid` of the surface `lookup` has just looked the patch cache up on, sharing that
    // lookup: a loop over every face's grid searches the extension map once, not per face.
    PatchGridHandle(const ExtensionHandle<ExPatch>& lookup, int32_t grid) : ExtensionHandle(grid, lookup.geometry())
    {
        mStamp = lookup.stamp();
        mExtension = lookup.cachedExtension();
    }

    bool isValid() const;
    const GridEntry* gridRecord() const { return &record(); }
    int32_t getSCount() const { return record().mSCount; }
    int32_t getTCount() const { return record().mTCount; }
    int32_t getCellCount() const { return getSCount() * getTCount(); }
    // Direction 1: columns, any other: rows.
    int32_t count(int32_t direction) const { return direction == 1 ? getSCount() : getTCount(); }
    double firstKnotU() const { return knot(0); }
    double lastKnotU() const { return knot(getSCount()); }
    double firstKnotV() const { return knot(getSCount() + 1); }
    double lastKnotV() const { return knot(getSCount() + getTCount() + 1); }
    bool hasCells() const { return record().hasCells(); }
    // Knot i of the whole knot array (S knots, then T knots).
    double knot(int32_t i) const { return record().knot(i); }
    double rowKnot(int32_t r) const { return record().tKnot(r); }
    int32_t cell(int32_t n) const { return record().cell(n); }
    ParamBox cellBox(int32_t column, int32_t row) const;
    // First knot of the direction (1 S, else T) not below x - tol; the knot count when none.
    int32_t findKnotSpan(int32_t direction, double x, double tol) const;
    int32_t findSpan(double s, double tol) const { return findKnotSpan(1, s, tol); }
    // Leading knots of the direction not above x + tol.
    int32_t upperKnotIndex(int32_t direction, double x, double tol) const;
    PatchHandle cellPatch(int32_t n) const;
    PatchHandle patchAt(int32_t column, int32_t row) const;
    int32_t cellAtParam(double s, double t, int32_t rule, double tol) const;
    PatchHandle patchAtParam(double s, double t, double tol, int32_t rule) const;
    // Patches of quadrants 0 to 3 around the point; -1 where none.
    void patchesAroundParam(double s, double t, double tol, int32_t out[4]) const;
    // The point of the patch found with rule 4; the zero point when none.
    Point<3, double, 1> evaluateAt(double s, double t, double tol) const;
    int32_t patchCount() const;
    int32_t cachedPatchCount() const
    {
        refreshGrid();
        return mPatchCount;
    }
    // The grid's Elem; index -1 for a face's grid or a grid without owner.
    ElemRef parentElem() const;
    FaceHandle face() const;
    FaceHandle ownerFace() const { return face(); }

    const GridEntry& record() const
    {
        refreshGrid(); // a new lookup also forgets the counted patches
        return cachedExtension()->grid(mIndex);
    }
    bool refreshGrid() const
    {
        if (!refresh())
            return false;
        mPatchCount = -1;
        return true;
    }

private:
    int32_t cellIndex(int32_t c, int32_t r) const;
    // A handle on patch p sharing this handle's fresh lookup.
    PatchHandle patchHandle(int32_t p) const { return PatchHandle(mGeometry, p, mStamp, mExtension); }
    mutable int32_t mPatchCount = -1;
};

// The distinct patches of one grid, each once at its first cell, in increasing cell order.
class PatchGridIterator {
public:
    PatchGridIterator(Geometry* surface, int32_t grid);
    explicit PatchGridIterator(const PatchGridHandle& grid);
    // Over the face's patch layout, brought up to date first (through the installed service).
    explicit PatchGridIterator(const FaceHandle& face);

    void advance();
    PatchGridIterator& operator++()
    {
        ++mCell;
        advance();
        return *this;
    }
    PatchHandle patch() const;
    int32_t patchIndex() const { return mGrid.cell(mCell); }
    bool atEnd() const;
    int32_t cell() const { return mCell; }

private:
    Geometry* mSurface;
    PatchGridHandle mGrid;
    int32_t mCell = 0;
};

} // namespace cx4
