/*
 * Builds and edits the grids and patches of a surface's patch cache, and hands the
 * blending-function caches a table of functions for reaching its grids. Services that only ask or
 * delete look the cache up and treat a missing one as holding nothing; those that create a grid or
 * set its parent go through FnPatch, which adds the cache. Each FnPatch method starts from get(),
 * which keeps the cache pointer for as long as the surface's change counter stands still. A grid
 * needs its knots before its cells, because setGridCell rejects a cell outside the current spans.
 */
#include "patches/FnPatch.h"

#include "bfun/BFunServices.h"
#include "foundation/Exception.h"
#include "surface/Geometry.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace cx4 {

namespace {

// The grid and Elem services the blending-function caches call.
uint32_t faceGridOf(Geometry& surface, uint32_t face)
{
    auto* ext = extensionAs<ExPatch>(surface.findExtension(ExPatch::kTypeId));
    const int32_t g = ext ? ext->faceGrid(static_cast<int32_t>(face)) : -1;
    // No grid is -1, which reaches the caller as 0xFFFFFFFF.
    return static_cast<uint32_t>(g);
}

bool holdsGrid(Geometry& surface, uint32_t grid)
{
    auto* ext = extensionAs<ExPatch>(surface.findExtension(ExPatch::kTypeId));
    return ext && ext->isGridLive(static_cast<int32_t>(grid));
}

// A face's layout is set aside rather than deleted: the Elems the caches drop round an edit
// mostly come back as they were, and the layout with them.
void deleteGridOf(Geometry& surface, uint32_t grid)
{
    auto* ext = extensionAs<ExPatch>(surface.findExtension(ExPatch::kTypeId));
    const auto g = static_cast<int32_t>(grid);
    // A grid that is already gone is not an error: Elem records can outlive the grid they name.
    if (!ext || !ext->isGridLive(g))
        return;
    // The parent may be an Elem index, which the face table could also know as a face. Comparing
    // the entry found there with g itself settles which kind of grid this is.
    if (ext->faceGrid(ext->grid(g).mParent) == g)
        ext->setAsideFaceGrid(g);
    else
        ext->deleteGridWithPatches(g);
}

// Counts the slots of the table, free ones included. It is an upper bound for indexes, and a
// caller that runs through them needs holdsGrid for each.
uint32_t gridCountOf(Geometry& surface)
{
    auto* ext = extensionAs<ExPatch>(surface.findExtension(ExPatch::kTypeId));
    return ext ? static_cast<uint32_t>(ext->grids().size()) : 0u;
}

void setGridParentOf(Geometry& surface, uint32_t grid, ElementIndex elem)
{
    FnPatch fn(&surface);
    // Elem records come from files and merges: a grid they name may not be there.
    if (!fn.get()->isGridLive(static_cast<int32_t>(grid)))
        throw cxex("Patch grid " + std::to_string(static_cast<int32_t>(grid)) +
                       " does not exist, so it cannot belong to an Elem",
                   cxex::InvalidIndex);
    fn.setGridParent(static_cast<int32_t>(grid), static_cast<int32_t>(elem));
}

// A grid that does not exist gives kNoElem. For a live one the raw parent is returned, which may
// be a face index as well as an Elem index.
uint32_t gridParentOf(Geometry& surface, uint32_t grid)
{
    auto* ext = extensionAs<ExPatch>(surface.findExtension(ExPatch::kTypeId));
    if (!ext || !ext->isGridLive(static_cast<int32_t>(grid)))
        return kNoElem;
    return static_cast<uint32_t>(ext->grid(static_cast<int32_t>(grid)).mParent);
}

uint32_t createGridOf(Geometry& surface) { return static_cast<uint32_t>(FnPatch(&surface).createGrid().index()); }

// The constant defined with this type runs the constructor during static initialization, so the
// table is filled without anyone calling it. Code that runs in another file's static
// initialization cannot count on it, as the order between files is not fixed.
struct InstallPatchGridServices {
    InstallPatchGridServices()
    {
        PatchGridServices services;
        services.faceGrid = &faceGridOf;
        services.holdsGrid = &holdsGrid;
        services.deleteGrid = &deleteGridOf;
        services.gridCount = &gridCountOf;
        services.setGridParent = &setGridParentOf;
        services.createGrid = &createGridOf;
        services.gridParent = &gridParentOf;
        installPatchGridServices(services);
    }
} const installPatchGridServicesOnce;

} // namespace

// The pointer is reused only while the change counter equals the stamp; after a change to the
// surface the extension is looked up again. Don't hold the result across calls that may touch the
// surface.
ExPatch* FnPatch::get()
{
    if (mCache && mSurface->changeCounter() == mStamp)
        return mCache;
    auto* ext = extensionAs<ExPatch>(mSurface->findExtension(ExPatch::kTypeId));
    if (!ext)
        ext = dynamic_cast<ExPatch*>(mSurface->addExtension(ExPatch::kTypeId)); // touches
    mCache = ext;
    // Read after addExtension, which moves the counter. A stamp taken before it would already be
    // out of date at the next call.
    mStamp = mSurface->changeCounter();
    return mCache;
}

PatchGridHandle FnPatch::createGrid()
{
    const int32_t g = get()->newGrid();
    return PatchGridHandle(mSurface, g);
}

PatchGridHandle FnPatch::getFaceGrid(int32_t face) { return PatchGridHandle(mSurface, get()->faceGrid(face)); }

// With sS = 2 and dS = 1 the S knots 0, 0.5, 1 become 1, 2, 3. The scales must be positive, since
// a negative one would reverse the order that findGridKnotSpan and checkValid rely on. Cells and
// patch values are not touched.
void FnPatch::offsetGridKnots(int32_t grid, double dS, double dT, double sS, double sT)
{
    GridEntry& g = get()->grid(grid);
    for (int32_t i = 0; i < g.sKnotCount(); ++i)
        g.setKnot(i, sS * g.knot(i) + dS);
    for (int32_t i = 0; i < g.tKnotCount(); ++i)
        g.setKnot(int64_t{g.sKnotCount()} + i, sT * g.knot(int64_t{g.sKnotCount()} + i) + dT);
}

// Counts 4 bytes for each cell: 3 x 2 spans need room for their knots and 24 bytes more. Negative
// counts add no cells.
void FnPatch::reserveGrid(int32_t grid, int32_t sCount, int32_t tCount)
{
    get()->grid(grid).reserve(GridEntry::knotBytes(sCount, tCount) +
                              static_cast<std::size_t>(std::max(sCount, 0)) * static_cast<std::size_t>(std::max(tCount, 0)) * 4);
}

// Adds one knot line and so one column or row of cells. A span that is cut leaves its patch in
// both halves: cells A B with a knot inserted inside the first span become A A B. Knots and cells
// share one buffer, knots first, which sets the order of the steps: make room, move the cells,
// move the knots, then raise the counts.
void FnPatch::insertGridKnot(int32_t grid, int32_t direction, double x, double tol)
{
    ExPatch* ext = get();
    GridEntry& g = ext->grid(grid);
    const bool inS = direction == 1;
    const int32_t oldS = g.mSCount, oldT = g.mTCount;
    const int32_t newS = inS ? oldS + 1 : oldS;
    const int32_t newT = inS ? oldT : oldT + 1;
    const int32_t oldCount = inS ? oldS + 1 : oldT + 1; // knots of that direction
    const int64_t first = inS ? 0 : int64_t{oldS} + 1;
    // Knots increase: the bisection finds the first not below x - tol, as a scan in order
    // would, so a face of many knot lines costs log n per line, not n.
    const int32_t t = findGridKnotSpan(g, direction, x, tol);
    // t equals oldCount when x lies behind the last knot; there is then no knot at that place to
    // compare with.
    if (t < oldCount && std::abs(g.knot(first + t) - x) <= tol)
        return;

    const bool cells = g.hasCells();
    const int64_t newCells = cells ? int64_t{std::max(newS, 0)} * std::max(newT, 0) : 0;
    const std::size_t knotsAfter = GridEntry::knotBytes(newS, newT);
    // Comes before any pointer into the buffer is taken, because growing may move it.
    g.reserve(knotsAfter + static_cast<std::size_t>(newCells) * 4);
    if (cells) {
        // Rebuilt one double further in, from the last new cell to the first, so the move is
        // safe in place. Old cells lie below the new ones.
        const int64_t oldOffset = g.cellsOffset();
        const auto newOffset = static_cast<int64_t>(knotsAfter);
        unsigned char* buf = g.buffer();
        auto oldCell = [&](int32_t c, int32_t r) {
            // A knot before the first or behind the last opens a span that no old cell covers, and
            // its cells start as -1.
            if (c < 0 || r < 0 || c >= oldS || r >= oldT)
                return -1;
            int32_t v;
            std::memcpy(&v, buf + oldOffset + (c + int64_t{r} * oldS) * 4, 4);
            return v;
        };
        for (int64_t n = newCells - 1; n >= 0; --n) {
            const auto c = static_cast<int32_t>(n % newS), r = static_cast<int32_t>(n / newS);
            const int32_t oc = inS && c >= t ? c - 1 : c;
            const int32_t orow = !inS && r >= t ? r - 1 : r;
            const int32_t p = oldCell(oc, orow);
            std::memcpy(buf + newOffset + n * 4, &p, 4);
            const bool copyBeyond = inS ? c == t : r == t;
            // First cells are renumbered because the row width changes. In a 2 x 2 grid that gains
            // a column, cell 2 (column 0, row 1) becomes cell 3. The duplicated column or row is
            // passed over, so the patch keeps the half nearer the start as its first cell.
            if (p != -1 && !copyBeyond && ext->isPatchLive(p) && oc >= 0 && orow >= 0 &&
                ext->patch(p).mCell == oc + int64_t{orow} * oldS && ext->patch(p).mGrid == grid)
                ext->patch(p).mCell = static_cast<int32_t>(n);
        }
        g.setCellsOffset(newOffset);
    }
    // Knots behind position t move up by one double.
    const int64_t at = first + t;
    const int64_t knotTotal = int64_t{oldS} + 1 + oldT + 1;
    unsigned char* buf = g.buffer();
    // Must follow the move of the cells, since the last knot now goes where the cell table used to
    // begin. A new S knot pushes all T knots along too: with 3 S and 2 T knots, inserting at
    // position 1 moves four doubles.
    if (knotTotal > at && knotTotal > 0)
        std::memmove(buf + (at + 1) * 8, buf + at * 8, static_cast<std::size_t>(knotTotal - at) * 8);
    g.setKnot(at, x);
    g.mSCount = newS;
    g.mTCount = newT;
}

void FnPatch::setGridCell(int32_t grid, int32_t column, int32_t row, int32_t patch)
{
    ExPatch* ext = get();
    GridEntry& g = ext->grid(grid);
    // A cell outside the knots would be written past the grid's cell table.
    if (column < 0 || row < 0 || column >= g.mSCount || row >= g.mTCount)
        throw cxex("Cell (" + std::to_string(column) + ", " + std::to_string(row) + ") lies outside patch grid " +
                       std::to_string(grid) + " of " + std::to_string(g.mSCount) + " x " + std::to_string(g.mTCount) +
                       " cells",
                   cxex::InvalidIndex);
    // The cell table is created with the first cell set, once the spans are known.
    g.createCells();
    const int32_t c = column + row * g.mSCount;
    g.setCell(c, patch);
    PatchEntry& p = ext->patch(patch);
    // The lowest cell becomes the patch's first, so the cells of a block can be set in any order.
    // The block must end up a full rectangle, because cellBlock works out its extent from this
    // first cell alone.
    if (p.mCell < 0 || p.mCell > c)
        p.mCell = c;
    p.mGrid = grid;
}

PatchHandle FnPatch::createPatch(int32_t orders, int32_t valueCount, int32_t wished)
{
    const int32_t p = get()->newPatch(orders, valueCount, wished);
    return PatchHandle(mSurface, p);
}

void FnPatch::setPatchPoint(int32_t patch, int32_t i, const Point<3, double, 1>& p)
{
    // Each point takes four doubles in the block, so point 3 fills values 12 to 15. This fits
    // patches created with four values per point.
    const double xyzw[4] = {p.x, p.y, p.z, p.w};
    get()->patchData(patch).write(xyzw, 4, static_cast<std::size_t>(i) * 4);
}

void FnPatch::setPatchValue(int32_t patch, int32_t k, double x)
{
    get()->patchData(patch).set(static_cast<std::size_t>(k), x);
}

void FnPatch::setPatchValue(int32_t patch, int16_t i, int16_t j, double x)
{
    // Values run along S first. With S order 4, i = 1 and j = 2 give value 9. The index counts
    // single values, so this form suits patches with one value per point.
    const int32_t orderS = sOrderOf(get()->patchOrders(patch));
    setPatchValue(patch, i + j * orderS, x);
}

} // namespace cx4
