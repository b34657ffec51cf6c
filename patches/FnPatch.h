// The accessor through which the kernel builds and edits a surface's patch cache: grids and
// their knots and cells, patches and their values, combination patches, degree elevation and
// splitting. Finds (or creates) the cache again whenever the surface changed.
#pragma once

#include "patches/ExPatch.h"
#include "patches/PatchHandle.h"

#include <cstdint>

namespace cx4 {

class Comb;
class CombData;
class Geometry;

class FnPatch {
public:
    explicit FnPatch(Geometry* surface) : mSurface(surface) {}

    // The cache, created (touching the surface) when missing.
    ExPatch* get();

    PatchGridHandle createGrid();
    // Index -1 when the face has none.
    PatchGridHandle getFaceGrid(int32_t face);
    void setFaceGrid(int32_t grid, int32_t face) { get()->setFaceGrid(face, grid); }
    void setGridParent(int32_t grid, int32_t parent) { get()->setGridParent(grid, parent); }
    // Knots k become dS + sS k in S and dT + sT k in T: the grid's patches carried into a frame
    // shifted and scaled per direction (Bezier patches need nothing more).
    void offsetGridKnots(int32_t grid, double dS, double dT, double sS = 1.0, double sT = 1.0);
    // direction 1: S, 2: T. A knot within tol of one there changes nothing.
    void insertGridKnot(int32_t grid, int32_t direction, double x, double tol);
    // Room for sCount x tCount spans and their cells, for a grid whose knots come one by one.
    void reserveGrid(int32_t grid, int32_t sCount, int32_t tCount);
    void setGridCell(int32_t grid, int32_t column, int32_t row, int32_t patch);
    // With the live patches of its cells; unlinks its face or clears its Elem's grid.
    void deleteGrid(int32_t grid) { get()->deleteGridWithPatches(grid); }

    // orders: S order | T order << 16; wished -1 takes the lowest free slot.
    PatchHandle createPatch(int32_t orders, int32_t valueCount, int32_t wished = -1);
    void deletePatch(int32_t patch) { get()->deletePatch(patch); }
    void setPatchGrid(int32_t patch, int32_t grid) { get()->patch(patch).mGrid = grid; }
    void setPatchCell(int32_t patch, int32_t cell) { get()->patch(patch).mCell = cell; }
    // Valid until a block of the same size is created or deleted: fetch again after.
    PatchValues getPatchData(int32_t patch) { return get()->patchData(patch); }
    void setPatchPoint(int32_t patch, int32_t i, const Point<3, double, 1>& p);
    void setPatchValue(int32_t patch, int32_t k, double x);
    void setPatchValue(int32_t patch, int16_t i, int16_t j, double x);
    bool patchObjectExists(int32_t patch) { return get()->hasCombPatch(patch); }

    // Created with empty combinations when missing; valid until the next creation or
    // erasure of a combination patch.
    ExPatch::CombPatch* getCombPatch(int32_t patch);
    void setCombPoint(int32_t patch, int32_t i, const CombData& comb);
    void setCombPoint(int32_t patch, int32_t i, const Comb& comb);
    // Raises the orders in place; index, grid and first cell stay.
    void elevatePatch(int32_t patch, int32_t sOrder, int32_t tOrder);
    // Splits at grid parameter x along direction; the new patch (the far part), or index -1
    // when x lies within the tolerance of the patch's ends or outside it.
    PatchHandle splitPatch(int32_t patch, int32_t direction, double x);

private:
    Geometry* mSurface;
    int32_t mStamp = 0;
    ExPatch* mCache = nullptr;
};

} // namespace cx4
