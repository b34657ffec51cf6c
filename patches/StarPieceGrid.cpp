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

    // The corner at the vertex, and the one opposite it, in the face's index space.
    IFacePos face(&surface, static_cast<int32_t>(ref.face()));
    const int32_t links = face.getLinkCount();
    int32_t corner = 0;
    while (corner < links && face.getVertIndex(corner) != vert)
        ++corner;
    Point<2, double, 1> p0{};
    Point<2, double, 1> p2{};
    if (links == 4 && corner < links) {
        p0 = face.getPosAt(corner);
        p2 = face.getPosAt(corner + 2);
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
    // A face that is not a four-linked quad at the vertex (a T-junction on it, say) has no
    // corner piece to lay: the Elem is left as it is rather than given an empty grid.
    const double tol = surface.tolerance();
    if (links != 4 || corner >= links || !(std::abs(extS) > tol) || !(std::abs(extT) > tol))
        return;

    FnBFun bfun(&surface);
    bfun.setElemOrigin(elem, ElemOrigin{p0.x, p0.y, static_cast<uint32_t>(turn)});
    bfun.createElemGrid(elem);
    const int32_t grid = static_cast<int32_t>(ElemRef(elem, &surface).grid());
    FnPatch patches(&surface);
    for (double f : {0.0, 0.25, 0.5, 1.0})
        patches.insertGridKnot(grid, 1, extS * f, tol);
    for (double f : {0.0, 0.25, 0.5, 1.0})
        patches.insertGridKnot(grid, 2, extT * f, tol);
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t column = 0; column < 3; ++column)
            patches.setGridCell(grid, column, row, patches.createPatch(kBicubicOrders, 1, -1).index());
}

} // namespace cx4
