#include "patches/StarPieceGrid.h"

#include "bfun/ElemRef.h"
#include "bfun/FnBFun.h"
#include "cx4/Point"
#include "navigation/IFacePos.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"
#include <cmath>

namespace cx4 {

namespace {

constexpr int32_t kBicubicOrders = 0x40004;

// Halves the first column and the first row of a 2 x 2-cell grid.
void refineQuarterGrid(CorvexSurface& surface, const PatchGridHandle& grid)
{
    const double mS = (grid.knot(0) + grid.knot(1)) * 0.5;
    const double mT = (grid.rowKnot(0) + grid.rowKnot(1)) * 0.5;
    FnPatch patches(&surface);
    // Each split changes the grid, so the patch is looked up in its cell every time.
    patches.splitPatch(grid.patchAt(0, 0).index(), 1, mS);
    patches.splitPatch(grid.patchAt(0, 1).index(), 1, mS);
    for (int32_t column = 0; column < 3; ++column)
        patches.splitPatch(grid.patchAt(column, 0).index(), 2, mT);
}

} // namespace

void prepareStarPieceGrid(CorvexSurface& surface, ElementIndex elem, int32_t vert)
{
    if (elem == kNoElem)
        return;
    const ElemRef ref(elem, &surface);
    if (!ref.exists())
        return;
    if (ref.isExplicit()) {
        const PatchGridHandle grid = ref.patchGrid();
        if (grid.isValid() && grid.getSCount() == 2 && grid.getTCount() == 2)
            refineQuarterGrid(surface, grid);
        return;
    }

    // The corner at the vertex, and the one opposite it, in the face's index space. Corners
    // are counted, not links: a vertex on a side (an edge split there) is no corner, and a
    // face with one is still four-sided.
    IFacePos face(&surface, static_cast<int32_t>(ref.face()));
    const int32_t links = face.getLinkCount();
    int32_t cornerLinks[4] = {-1, -1, -1, -1};
    int32_t corners = 0;
    int32_t corner = -1;
    for (int32_t k = 0; k < links && corners <= 4; ++k) {
        if (!face.isCorner(k))
            continue;
        if (corners < 4) {
            cornerLinks[corners] = k;
            if (corner == -1 && face.getVertIndex(k) == vert)
                corner = corners;
        }
        ++corners;
    }
    const bool fourSided = corners == 4 && face.isFourSided() && corner != -1;
    Point<2, double, 1> p0{};
    Point<2, double, 1> p2{};
    if (fourSided) {
        p0 = face.getPosAt(cornerLinks[corner]);
        p2 = face.getPosAt(cornerLinks[(corner + 2) % 4]);
    }
    const int32_t turn = ((4 - corner) % 4 + 4) % 4;
    const double dx = p2.x - p0.x;
    const double dy = p2.y - p0.y;
    double extS = dx;
    double extT = dy;
    switch (turn) {
    case 1: extS = -dy; extT = dx; break;
    case 2: extS = -dx; extT = -dy; break;
    case 3: extS = dy; extT = -dx; break;
    default: break;
    }
    // A face without four corners, or without one at the vertex, has no corner piece to
    // lay: the Elem is left as it is rather than given an empty grid.
    const double tol = surface.tolerance();
    if (!fourSided || !(std::abs(extS) > tol) || !(std::abs(extT) > tol))
        return;

    FnBFun bfun(&surface);
    bfun.setElemOrigin(elem, ElemOrigin{p0.x, p0.y, static_cast<uint32_t>(turn)});
    bfun.createElemGrid(elem);
    const int32_t grid = static_cast<int32_t>(ElemRef(elem, &surface).grid());
    FnPatch patches(&surface);
    patches.reserveGrid(grid, 3, 3);
    for (double f : {0.0, 0.25, 0.5, 1.0})
        patches.insertGridKnot(grid, 1, extS * f, tol);
    for (double f : {0.0, 0.25, 0.5, 1.0})
        patches.insertGridKnot(grid, 2, extT * f, tol);
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t column = 0; column < 3; ++column)
            patches.setGridCell(grid, column, row, patches.createPatch(kBicubicOrders, 1, -1).index());
}

} // namespace cx4
