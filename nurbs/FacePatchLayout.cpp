#include "nurbs/FacePatchLayout.h"

#include "bfun/BFunServices.h"
#include "bfun/ElementStore.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "foundation/Exception.h"
#include "foundation/Fingerprint.h"
#include "foundation/ParallelFor.h"
#include "geometry/ParamBox.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "nurbs/FaceElemSupports.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "patches/PatchServices.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace cx4 {

namespace {

// A layout's patches are bicubic when laid (S order | T order << 16); summing a raised piece
// into one raises it.
constexpr int32_t kLayoutOrders = 0x40004;

// Right and top boundary marks of the cells, bit r * K + c.
struct CellMarks {
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<bool> right;
    std::vector<bool> top;

    CellMarks(int32_t k, int32_t l)
        : columns(k), rows(l), right(static_cast<std::size_t>(k) * l), top(static_cast<std::size_t>(k) * l)
    {
    }
    std::size_t bit(int32_t c, int32_t r) const { return static_cast<std::size_t>(r) * columns + c; }
    bool inside(int32_t c, int32_t r) const { return c >= 0 && r >= 0 && c < columns && r < rows; }
    void setRight(int32_t c, int32_t r)
    {
        if (inside(c, r))
            right[bit(c, r)] = true;
    }
    void setTop(int32_t c, int32_t r)
    {
        if (inside(c, r))
            top[bit(c, r)] = true;
    }
};

// First knot of the direction not below x - tol.
int32_t span(const PatchGridHandle& grid, int32_t direction, double x, double tol)
{
    return grid.findKnotSpan(direction, x, tol);
}

// The knot lines of a new layout grid. A finite value passed once is a no-op ever after (its
// line, or the one within tol that kept it out, stays), and the supports of a face share most
// of their knots: repeats are told here by an exact look-up instead of the grid's search.
class LayoutKnotLines {
public:
    LayoutKnotLines(FnPatch& fn, int32_t grid, double tol) : mFn(fn), mGrid(grid), mTol(tol), mExact(tol >= 0.0)
    {
        mSeen[0].reserve(64);
        mSeen[1].reserve(64);
    }

    void add(int32_t direction, double x)
    {
        // A non-finite knot in the grid would upset its search, and with it the argument above.
        if (!std::isfinite(x))
            mExact = false;
        if (mExact) {
            std::vector<double>& seen = mSeen[direction == 1 ? 0 : 1];
            const auto at = std::lower_bound(seen.begin(), seen.end(), x);
            if (at != seen.end() && *at == x)
                return;
            seen.insert(at, x);
        }
        mFn.insertGridKnot(mGrid, direction, x, mTol);
    }

private:
    FnPatch& mFn;
    int32_t mGrid;
    double mTol;
    bool mExact;
    std::vector<double> mSeen[2];
};

void insertKnots(LayoutKnotLines& lines, const mini_vector<double, 5>& knots, int32_t direction, double lo,
                 double hi, double tol)
{
    for (const double k : knots)
        if (lo - tol <= k && k <= hi + tol)
            lines.add(direction, k);
}

void markSupport(const PatchGridHandle& grid, CellMarks& marks, const FaceElemSupport& s, double tol)
{
    if (s.mSKnots.empty() || s.mTKnots.empty())
        return;
    const double sMin = s.mBox[0], sMax = s.mBox[1], tMin = s.mBox[2], tMax = s.mBox[3];
    const int32_t c0 = span(grid, 1, std::max(sMin, s.mSKnots[0]), tol);
    const int32_t c1 = span(grid, 1, std::min(sMax, s.mSKnots[s.mSKnots.size() - 1]), tol);
    const int32_t r0 = span(grid, 2, std::max(tMin, s.mTKnots[0]), tol);
    const int32_t r1 = span(grid, 2, std::min(tMax, s.mTKnots[s.mTKnots.size() - 1]), tol);
    for (const double k : s.mSKnots) {
        if (!(sMin - tol <= k && k <= sMax + tol))
            continue;
        const int32_t c = span(grid, 1, k, tol) - 1;
        if (c >= 0)
            for (int32_t r = r0; r < r1; ++r)
                marks.setRight(c, r);
    }
    for (const double k : s.mTKnots) {
        if (!(tMin - tol <= k && k <= tMax + tol))
            continue;
        const int32_t r = span(grid, 2, k, tol) - 1;
        if (r >= 0)
            for (int32_t c = c0; c < c1; ++c)
                marks.setTop(c, r);
    }
}

// The four sides of every patch of an explicit Elem's grid become patch boundaries.
void markElemPatches(Geometry& surface, const PatchGridHandle& grid, CellMarks& marks,
                     const PatchGridHandle& elemGrid, double tol)
{
    for (PatchGridIterator it(elemGrid); !it.atEnd(); ++it) {
        const ParamBox d = it.patch().domain();
        const int32_t r0 = span(grid, 2, d.tMin, tol);
        const int32_t c1 = span(grid, 1, d.sMax, tol) - 1;
        const int32_t r1 = span(grid, 2, d.tMax, tol) - 1;
        const int32_t c0 = span(grid, 1, d.sMin, tol);
        for (int32_t c = c0; c <= c1; ++c) {
            marks.setTop(c, r0 - 1);
            marks.setTop(c, r1);
        }
        for (int32_t r = r0; r <= r1; ++r) {
            marks.setRight(c0 - 1, r);
            marks.setRight(c1, r);
        }
    }
    (void)surface;
}

// One patch over the block from cell (k, i) right to the first right mark and up to the lowest
// top mark; the grid's last column and row close a block that meets no mark.
void fillBlock(FnPatch& fn, const PatchGridHandle& grid, const CellMarks& marks, int32_t k, int32_t i)
{
    if (!marks.inside(k, i) || grid.patchAt(k, i).index() != -1)
        return;
    const PatchHandle patch = fn.createPatch(kLayoutOrders, 4);
    int32_t ce = k;
    while (ce < marks.columns - 1 && !marks.right[marks.bit(ce, i)])
        ++ce;
    int32_t re = marks.rows - 1;
    for (int32_t c = k; c <= ce; ++c) {
        int32_t r = i;
        while (r < re && !marks.top[marks.bit(c, r)])
            ++r;
        re = std::min(re, r);
    }
    for (int32_t r = i; r <= re; ++r)
        for (int32_t c = k; c <= ce; ++c)
            fn.setGridCell(grid.index(), c, r, patch.index());
}

void insertSortedUnique(std::vector<int32_t>& list, int32_t x)
{
    const auto at = std::lower_bound(list.begin(), list.end(), x);
    if (at == list.end() || *at != x)
        list.insert(at, x);
}

void fillFourSided(FnPatch& fn, const PatchGridHandle& grid, const CellMarks& marks, IFacePos& it,
                   double tol)
{
    std::vector<std::vector<int32_t>> rows(static_cast<std::size_t>(marks.rows));
    for (auto& row : rows)
        row.reserve(static_cast<std::size_t>(marks.columns));
    const int32_t links = it.getLinkCount();
    for (int32_t l = 0; l < links; ++l) {
        const ParamBox box = it.getSegmentBox(true);
        ++it;
        if (std::abs(box.sMax - box.sMin) > tol)
            continue;
        const int32_t c = span(grid, 1, box.sMin, tol);
        const int32_t rEnd = std::min(span(grid, 2, box.tMax, tol), marks.rows);
        for (int32_t r = std::max(span(grid, 2, box.tMin, tol), 0); r < rEnd; ++r)
            insertSortedUnique(rows[static_cast<std::size_t>(r)], c);
    }
    for (int32_t i = 0; i < marks.rows; ++i) {
        const std::vector<int32_t>& list = rows[static_cast<std::size_t>(i)];
        for (std::size_t p = 0; p + 1 < list.size(); p += 2)
            for (int32_t k = list[p]; k < list[p + 1]; ++k)
                fillBlock(fn, grid, marks, k, i);
    }
}

void fillSectors(FnPatch& fn, const PatchGridHandle& grid, const CellMarks& marks, IFacePos& it,
                 double tol)
{
    const double len = it.getSideLength(0);
    const int32_t n = it.getSideCount();
    const int32_t r0 = span(grid, 2, 0.0, tol);
    const int32_t r1 = span(grid, 2, 0.5 * len, tol);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = r0; i < r1; ++i) {
            const int32_t c1 = span(grid, 1, j * len + 0.5 * len, tol);
            for (int32_t k = span(grid, 1, j * len, tol); k < c1; ++k)
                fillBlock(fn, grid, marks, k, i);
        }
}

// The blending functions brought up to date; false when the update refused or failed.
bool refreshFunctions(Geometry& surface)
{
    try {
        return FnBFun(&surface).update() == 0;
    } catch (const cxex&) {
        return false;
    }
}

} // namespace

PatchGridHandle findPatchGrid(const FaceHandle& face, int32_t element, bool build)
{
    if (!face.surface())
        return PatchGridHandle();
    // Handles carry the surface read-only; the layouts and the Elem store live in it.
    auto* surface = const_cast<CorvexSurface*>(face.surface());
    if (element == -1)
        return build ? getFacePatchLayout(*surface, face.index()) : FnPatch(surface).getFaceGrid(face.index());
    FnBFun bfun(surface);
    const ElemRef head = bfun.getFaceHeadElem(static_cast<uint32_t>(face.index()));
    if (head.elem() == kNoElem)
        return PatchGridHandle();
    return head.patchGrid();
}

namespace {

// The face's layout as the patch cache holds it, read without any change to the surface.
PatchGridHandle cachedLayout(Geometry& surface, int32_t face)
{
    const auto* patches = extensionAs<ExPatch>(surface.findExtension(ExPatch::kTypeId));
    return PatchGridHandle(&surface, patches ? patches->faceGrid(face) : -1);
}

void addBox(Fingerprint& print, const ParamBox& box)
{
    print.add(box.sMin).add(box.sMax).add(box.tMin).add(box.tMax);
}

// Everything laying the face reads: its index space (box, sides, the segments of its links),
// the prints of its Elems in the order the layout sums them, and the tolerance. A layout whose
// print is unchanged would be laid the same.
Print128 layoutPrint(Geometry& surface, const CorvexSurface& mesh, int32_t face, const FaceElemOrder& order)
{
    Fingerprint print;
    print.add(surface.tolerance());
    IFacePos it(&mesh, face);
    addBox(print, it.getParamBox());
    print.add(it.getSideCount()).add(it.getSideLength(0));
    const int32_t links = it.getLinkCount();
    print.add(links);
    for (int32_t l = 0; l < links; ++l, ++it)
        addBox(print, it.getSegmentBox(true));
    print.add(static_cast<uint64_t>(order.prints.size()));
    for (const Print128& p : order.prints)
        print.add(p);
    return print.print();
}

// The print of the face's layout as it would be laid now.
Print128 currentLayoutPrint(Geometry& surface, const CorvexSurface& mesh, int32_t face)
{
    FaceElemOrder order;
    orderFaceElems(surface, face, order);
    printFaceElems(surface, order);
    return layoutPrint(surface, mesh, face, order);
}

// A face's layout whose grid, knot lines and patches are made but whose control points are
// not yet summed.
struct LaidGrid {
    int32_t face = -1;
    int32_t grid = -1;
    FaceElemOrder order;
    // The face's box (sMin, sMax, tMin, tMax), its plain pieces' supports and its explicit
    // pieces' grids, in the order's order.
    double box[4] = {0.0, 0.0, 0.0, 0.0};
    std::vector<FaceElemSupport> supports;
    // Each grid once, where the order first names it: the echoes of an Elem share its grid,
    // and a grid met again brings only repeated knot lines.
    std::vector<PatchGridHandle> elemGrids;
    // The same sorted by index: marking cells or reading orders gives the same for a grid met
    // again.
    std::vector<PatchGridHandle> distinctGrids;
    bool prepared = false;
    // No explicit piece of the face has a patch of other orders than the layout's, so summing
    // the points raises no patch and writes only the layout's own patches.
    bool keepsOrders = true;
    // The layout's print taken to check the layout set aside, and the patch store's elevation
    // count then: while no patch was raised since, the lay's print is that one.
    Print128 takenPrint{};
    int64_t takenAt = -1;
};

// True when summing a layout's points from these Elem grids raises no patch's orders: every
// patch a piece could lend is bicubic (or is no point patch, which lends nothing).
bool lendsOnlyBicubics(const std::vector<PatchGridHandle>& elemGrids)
{
    for (const PatchGridHandle& h : elemGrids)
        for (PatchGridIterator it(h); !it.atEnd(); ++it) {
            const PatchHandle p = it.patch();
            if (p.valueCount() == 1 && p.packedOrders() != kLayoutOrders)
                return false;
        }
    return true;
}

// What laying the face reads from its Elems (`laid.order` holds them in their order): its
// supports, box and Elem grids. Only reads, so faces may be prepared on several threads.
void prepareLayout(Geometry& surface, LaidGrid& laid)
{
    laid.supports.reserve(24);
    collectFaceElemSupports(surface, laid.face, laid.order.elems, laid.supports, laid.box);
    const ElementStore& store = FnBFun(&surface).get()->elemCache();
    const FaceElemOrder& order = laid.order;
    const bool gridsRead = order.grids.size() == order.elems.size();
    // The echoes of a piece name its grid again, one after another: each grid is kept once,
    // where it first comes (the order the knot lines are added in).
    thread_local std::vector<uint32_t> seen;
    seen.clear();
    uint32_t last = kNoElem;
    for (std::size_t k = 0; k < order.elems.size(); ++k) {
        const uint32_t eg = gridsRead ? order.grids[k] : store.getGrid(order.elems[k]);
        if (eg == kNoElem || eg == last)
            continue;
        last = eg;
        const auto at = std::lower_bound(seen.begin(), seen.end(), eg);
        if (at != seen.end() && *at == eg)
            continue;
        seen.insert(at, eg);
        const PatchGridHandle h(&surface, static_cast<int32_t>(eg));
        if (!h.isValid() || h.getSCount() < 0 || h.getTCount() < 0)
            continue;
        laid.elemGrids.push_back(h);
    }
    laid.distinctGrids = laid.elemGrids;
    const auto byIndex = [](const PatchGridHandle& a, const PatchGridHandle& b) { return a.index() < b.index(); };
    std::sort(laid.distinctGrids.begin(), laid.distinctGrids.end(), byIndex);
    laid.keepsOrders = lendsOnlyBicubics(laid.distinctGrids);
    laid.prepared = true;
}

// Makes the face's layout grid from its prepared reads: knot lines, cells and patches, the
// patches still zero.
void makeLayoutGrid(Geometry& surface, const CorvexSurface& mesh, LaidGrid& laid)
{
    FnPatch fn(&surface);
    const int32_t face = laid.face;
    const double tol = surface.tolerance();
    const PatchGridHandle grid = fn.createGrid();
    const int32_t g = grid.index();
    laid.grid = g;
    const std::vector<FaceElemSupport>& supports = laid.supports;
    const std::vector<PatchGridHandle>& elemGrids = laid.elemGrids;
    const double* box = laid.box;

    // Knot lines: the face box, the supports, the explicit pieces' grids.
    LayoutKnotLines lines(fn, g, tol);
    if (box[0] <= box[1] && box[2] <= box[3]) {
        lines.add(1, box[0]);
        lines.add(1, box[1]);
        lines.add(2, box[2]);
        lines.add(2, box[3]);
    }
    for (const FaceElemSupport& s : supports) {
        lines.add(1, s.mBox[0]);
        lines.add(1, s.mBox[1]);
        lines.add(2, s.mBox[2]);
        lines.add(2, s.mBox[3]);
        insertKnots(lines, s.mSKnots, 1, s.mBox[0], s.mBox[1], tol);
        insertKnots(lines, s.mTKnots, 2, s.mBox[2], s.mBox[3], tol);
    }
    for (const PatchGridHandle& h : elemGrids) {
        for (int32_t i = 0; i <= h.getSCount(); ++i)
            lines.add(1, h.knot(i));
        for (int32_t i = 0; i <= h.getTCount(); ++i)
            lines.add(2, h.rowKnot(i));
    }

    // A face of other than four sides is filled sector by sector: its sector squares' sides are
    // knot lines even where no Elem brings them, so that no block leaves its square.
    IFacePos shape(&mesh, face);
    const int32_t sides = shape.getSideCount();
    const double len = sides != 4 ? shape.getSideLength(0) : 0.0;
    if (sides != 4 && sides > 0 && len > 0.0 && box[0] <= box[1]) {
        for (int32_t j = 0; j < sides; ++j) {
            lines.add(1, j * len);
            lines.add(1, j * len + 0.5 * len);
        }
        lines.add(2, 0.5 * len);
    }

    const int32_t columns = std::max(grid.getSCount(), 0);
    const int32_t rows = std::max(grid.getTCount(), 0);
    CellMarks marks(columns, rows);
    if (columns > 0 && rows > 0) {
        for (const FaceElemSupport& s : supports)
            markSupport(grid, marks, s, tol);
        for (const PatchGridHandle& h : laid.distinctGrids)
            if (h.hasCells())
                markElemPatches(surface, grid, marks, h, tol);
        if (sides == 4) {
            fillFourSided(fn, grid, marks, shape, tol);
        } else if (sides > 0 && len > 0.0) {
            const int32_t half = span(grid, 2, 0.5 * len, tol) - 1;
            for (int32_t j = 0; j < sides; ++j) {
                const int32_t right = span(grid, 1, j * len + 0.5 * len, tol) - 1;
                for (int32_t r = 0; r < rows; ++r)
                    marks.setRight(right, r);
            }
            for (int32_t c = 0; c < columns; ++c)
                marks.setTop(c, half);
            fillSectors(fn, grid, marks, shape, tol);
        }
    }
    fn.setFaceGrid(g, face);
}

// Sums the control points of the layout's patches. Writes only the layout's own patches when
// it keeps orders, so such layouts may be filled on several threads at once.
void fillLayoutPoints(Geometry& surface, const LaidGrid& laid)
{
    // A layout of one cell (most faces of a plain grid) has one patch, which every piece meets:
    // placing the pieces in buckets would cost more than it saves.
    const PatchGridHandle grid(&surface, laid.grid);
    const bool bucketed = grid.getSCount() != 1 || grid.getTCount() != 1;
    const FaceElemChain chain(surface, laid.face, laid.order.elems, laid.supports, true, false, bucketed);
    for (PatchGridIterator it(&surface, laid.grid); !it.atEnd(); ++it)
        chain.fill(surface, it.patch());
}

// The layout's print, once its points are summed (summing may raise the orders of the Elems'
// own patches, which the print reads).
void printLayout(Geometry& surface, const CorvexSurface& mesh, LaidGrid& laid, ElemGridPrints* memo)
{
    ExPatch& patches = *FnPatch(&surface).get();
    const bool taken = laid.takenAt != -1 && laid.takenAt == patches.elevations();
    if (!taken)
        printFaceElems(surface, laid.order, memo);
    GridEntry& entry = patches.grid(laid.grid);
    entry.mPrint = taken ? laid.takenPrint : layoutPrint(surface, mesh, laid.face, laid.order);
    entry.mRaised = std::any_of(laid.distinctGrids.begin(), laid.distinctGrids.end(),
                                [&](const PatchGridHandle& h) { return patches.grid(h.index()).mRaised; });
}

// Brings back the face's layout set aside when its Elems were dropped if it was laid from
// what is there now (`print`: that print when the caller took it already); else drops it.
bool restoreAside(Geometry& surface, const CorvexSurface& mesh, int32_t face, const Print128* print)
{
    FnPatch fn(&surface);
    const int32_t aside = fn.get()->asideGrid(face);
    if (aside == -1)
        return false;
    if (fn.get()->grid(aside).mPrint == (print ? *print : currentLayoutPrint(surface, mesh, face))) {
        fn.get()->restoreFaceGrid(face);
        return true;
    }
    fn.get()->dropAsideGrid(face);
    return false;
}

// Lays the face's layout from its up-to-date blending functions; the one there if any, or the
// one set aside if it was laid from what is there now.
PatchGridHandle layFacePatchLayout(Geometry& surface, int32_t face)
{
    FnPatch fn(&surface);
    if (PatchGridHandle existing = fn.getFaceGrid(face); existing.index() != -1)
        return existing;
    const auto* mesh = dynamic_cast<const CorvexSurface*>(&surface);
    if (!mesh || !isLiveFace(*mesh, face))
        return PatchGridHandle();
    if (restoreAside(surface, *mesh, face, nullptr))
        return fn.getFaceGrid(face);
    LaidGrid laid;
    laid.face = face;
    orderFaceElems(surface, face, laid.order);
    prepareLayout(surface, laid);
    makeLayoutGrid(surface, *mesh, laid);
    fillLayoutPoints(surface, laid);
    printLayout(surface, *mesh, laid, nullptr);
    return PatchGridHandle(&surface, laid.grid);
}

} // namespace

PatchGridHandle getFacePatchLayout(Geometry& surface, int32_t face)
{
    // Threads of a parallel loop share the surface: they only read what was laid before.
    if (inParallelLoop())
        return cachedLayout(surface, face);
    if (!refreshFunctions(surface))
        return PatchGridHandle();
    return layFacePatchLayout(surface, face);
}

bool getFacePatchLayouts(Geometry& surface)
{
    const auto* mesh = dynamic_cast<const CorvexSurface*>(&surface);
    if (!mesh)
        return false;
    if (inParallelLoop())
        return true; // as getFacePatchLayout: what was laid before is read
    if (!refreshFunctions(surface))
        return false;
    // Only the faces whose layout an edit dropped are laid again; laying one reads the
    // functions the single update above brought up to date. The prints of the layouts set
    // aside are taken first, on the pool: that only reads, and most come back.
    const auto* patches = extensionAs<ExPatch>(surface.findExtension(ExPatch::kTypeId));
    const int32_t end = static_cast<int32_t>(mesh->faces().size());
    std::vector<int32_t> aside;
    for (int32_t f = 0; patches && f < end; ++f)
        if (patches->faceGrid(f) == -1 && patches->asideGrid(f) != -1 && isLiveFace(*mesh, f))
            aside.push_back(f);
    // The Elem grids they read are printed once each, not once per face reading them.
    std::vector<FaceElemOrder> orders(aside.size());
    parallelFor(static_cast<int64_t>(aside.size()), 64, [&](int64_t begin, int64_t stop) {
        for (int64_t k = begin; k < stop; ++k)
            orderFaceElems(surface, aside[static_cast<std::size_t>(k)], orders[static_cast<std::size_t>(k)]);
    });
    ElemGridPrints memo;
    printElemGrids(surface, orders, memo);
    std::vector<Print128> prints(aside.size());
    parallelFor(static_cast<int64_t>(aside.size()), 64, [&](int64_t begin, int64_t stop) {
        for (int64_t k = begin; k < stop; ++k) {
            const auto at = static_cast<std::size_t>(k);
            printFaceElems(surface, orders[at], std::as_const(memo));
            prints[at] = layoutPrint(surface, *mesh, aside[at], orders[at]);
        }
    });
    // Fresh layouts are made one at a time (the patch store grows) and their points summed on
    // the pool, a batch at a time: summing writes only the layout's own patches unless it
    // raises an Elem's patch, which later faces read. A face that may raise waits until the
    // batch before it is summed and is summed alone, as a lay of one face at a time would.
    std::vector<LaidGrid> batch;
    const auto sumBatch = [&] {
        parallelFor(static_cast<int64_t>(batch.size()), 1, [&](int64_t begin, int64_t stop) {
            for (int64_t k = begin; k < stop; ++k)
                fillLayoutPoints(surface, batch[static_cast<std::size_t>(k)]);
        });
        for (LaidGrid& laid : batch)
            printLayout(surface, *mesh, laid, &memo);
        batch.clear();
    };
    // The faces go a window at a time: what a lay reads, prepared for every face of a read
    // model at once, would hold each face's Elem order and supports until the last was summed
    // (about 180 MB at 40,000 faces with stars).
    constexpr int32_t kWindow = 1024;
    std::size_t next = 0;
    bool raised = false; // then the prints taken before may be stale
    std::vector<LaidGrid> fresh;
    std::vector<int32_t> freshAt;
    for (int32_t from = 0; from < end; from += kWindow) {
        const int32_t to = std::min(end, from + kWindow);
        // Faces to lay afresh as far as the prints tell (a raised patch may change that
        // below): what their lay reads is prepared on the pool.
        fresh.clear();
        freshAt.assign(static_cast<std::size_t>(to - from), -1);
        for (std::size_t ahead = next, f = static_cast<std::size_t>(from); f < static_cast<std::size_t>(to); ++f) {
            const auto face = static_cast<int32_t>(f);
            if ((patches && patches->faceGrid(face) != -1) || !isLiveFace(*mesh, face))
                continue;
            while (ahead < aside.size() && aside[ahead] < face)
                ++ahead;
            const bool taken = ahead < aside.size() && aside[ahead] == face;
            if (taken && patches->grid(patches->asideGrid(face)).mPrint == prints[ahead])
                continue;
            freshAt[f - static_cast<std::size_t>(from)] = static_cast<int32_t>(fresh.size());
            LaidGrid& laid = fresh.emplace_back();
            laid.face = face;
            // The order taken for the print still holds: laying changes no Elem's record.
            if (taken) {
                laid.order = std::move(orders[ahead]);
                laid.takenPrint = prints[ahead];
                laid.takenAt = patches->elevations();
            }
        }
        parallelFor(static_cast<int64_t>(fresh.size()), 16, [&](int64_t begin, int64_t stop) {
            for (int64_t k = begin; k < stop; ++k) {
                LaidGrid& laid = fresh[static_cast<std::size_t>(k)];
                if (laid.order.elems.empty())
                    orderFaceElems(surface, laid.face, laid.order);
                prepareLayout(surface, laid);
            }
        });
        for (int32_t f = from; f < to; ++f) {
            if (patches && patches->faceGrid(f) != -1)
                continue;
            if (!isLiveFace(*mesh, f))
                continue;
            while (next < aside.size() && aside[next] < f)
                ++next;
            const bool taken = next < aside.size() && aside[next] == f;
            if (!restoreAside(surface, *mesh, f, taken && !raised ? &prints[next] : nullptr)) {
                LaidGrid& laid = batch.emplace_back();
                if (const int32_t k = freshAt[static_cast<std::size_t>(f - from)]; k != -1) {
                    laid = std::move(fresh[static_cast<std::size_t>(k)]);
                } else {
                    laid.face = f;
                    orderFaceElems(surface, f, laid.order);
                    prepareLayout(surface, laid);
                }
                makeLayoutGrid(surface, *mesh, laid);
                if (!laid.keepsOrders) {
                    LaidGrid alone = std::move(laid);
                    batch.pop_back();
                    sumBatch();
                    const int64_t elevations = FnPatch(&surface).get()->elevations();
                    fillLayoutPoints(surface, alone);
                    printLayout(surface, *mesh, alone, &memo);
                    raised = raised || FnPatch(&surface).get()->elevations() != elevations;
                }
            }
            patches = extensionAs<ExPatch>(surface.findExtension(ExPatch::kTypeId));
        }
        sumBatch();
    }
    return true;
}

namespace {

// Side of s and the offset along it.
void sideOffset(double s, double len, int32_t n, double tol, int32_t& m, double& o)
{
    m = std::clamp(static_cast<int32_t>(std::floor((s + tol) / len)), 0, n - 1);
    o = s - m * len;
}

} // namespace

void toNextSector(double& s, double& t, double len, int32_t n, double tol)
{
    if (!(len > 0.0) || n < 1)
        return;
    int32_t m = 0;
    double o = 0.0;
    sideOffset(s, len, n, tol, m, o);
    if (t <= 0.5 * len + tol) {
        s = ((m + 1) % n) * len + t;
        t = len - o;
    } else {
        s = 0.0;
        t = 0.0;
    }
}

void toSectorPosition(double& s, double& t, double len, int32_t n, double tol)
{
    if (!(len > 0.0) || n < 1)
        return;
    int32_t m = 0;
    double o = 0.0;
    sideOffset(s, len, n, tol, m, o);
    if (o > 0.5 * len + tol)
        toNextSector(s, t, len, n, tol);
}

Point<3, double, 1> evalVertexPoint(Geometry& surface, int32_t vertex)
{
    const auto* mesh = dynamic_cast<const CorvexSurface*>(&surface);
    if (!mesh || !isLiveVert(*mesh, vertex))
        return {};
    const int32_t link = vertOrNone(*mesh, vertex).OrientLink;
    int32_t face = linkOrNone(*mesh, link).Face;
    if (face == -1)
        face = linkOrNone(*mesh, linkOrNone(*mesh, link).Opp).Face;
    if (face == -1 || !isLiveFace(*mesh, face))
        return {};
    IFacePos it(mesh, face);
    if (!it.seekVert(vertex))
        return {};
    const Point<2, double, 1> at = it.getPosAt(0);
    double s = at.x, t = at.y;
    const double tol = surface.tolerance();
    if (it.getSideCount() != 4)
        toSectorPosition(s, t, it.getSideLength(0), it.getSideCount(), tol);
    const PatchGridHandle grid = getFacePatchLayout(surface, face);
    if (grid.index() == -1)
        return {};
    const PatchHandle patch = grid.patchAtParam(s, t, tol, SIDE_SEARCH);
    if (patch.index() == -1)
        return {};
    return patch.evaluate(s, t);
}

namespace {

struct InstallFaceLayouts {
    InstallFaceLayouts()
    {
        PatchServices services = installPatchServices({});
        services.getFacePatches = [](Geometry& surface, int32_t face) {
            return getFacePatchLayout(surface, face).index();
        };
        installPatchServices(services);
    }
} const installFaceLayouts;

} // namespace

} // namespace cx4
