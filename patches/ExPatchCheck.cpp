// The validity check of the patch cache: pools and back references, grid parents, cells and
// knots, then each patch's cell block. A stage runs only when the ones before found nothing.
#include "patches/ExPatch.h"

#include "bfun/ExBFun.h"
#include "foundation/Enums.h"
#include "surface/CorvexSurface.h"

#include <cmath>
#include <limits>
#include <ostream>

namespace cx4 {

namespace {

// Columns c0 to c1 - 1 and rows r0 to r1 - 1: the ends are exclusive, so c0 == c1 or r0 == r1
// means an empty block. All four are -1 when no block could be looked for.
struct CellBlock {
    int32_t c0, r0, c1, r1;
};

// From the first cell, right along its row while the cell holds p, then down the last column.
CellBlock cellBlock(const GridEntry& g, int32_t p, int32_t firstCell)
{
    CellBlock b{-1, -1, -1, -1};
    if (g.mSCount <= 0 || firstCell < 0)
        return b;
    // Cells are numbered row by row: with 4 columns, cell 6 is column 2 of row 1.
    b.c0 = firstCell % g.mSCount;
    b.r0 = firstCell / g.mSCount;
    b.c1 = b.c0;
    while (b.c1 < g.mSCount && g.cellAt(b.c1, b.r0) == p)
        ++b.c1;
    b.r1 = b.r0;
    // Only the top row and the last column are walked. In a 4 x 3 grid with p in cells 6, 7, 10
    // and 11 and first cell 6, this gives columns 2 to 4 and rows 1 to 3, ends exclusive. The
    // cells inside are not looked at here; checkValid compares them in its last stage.
    while (b.r1 < g.mTCount && g.cellAt(b.c1 - 1, b.r1) == p)
        ++b.r1;
    return b;
}

} // namespace

// Returns true when nothing was written to out. Each stage reads through links that the stage
// before has confirmed, which is why a failed stage ends the check instead of letting the next
// follow broken indexes.
bool ExPatch::checkValid(std::ostream& out) const
{
    bool reported = false;
    // Fetching the stream through this lambda is what marks the check as failed, so a message
    // cannot be written without changing the result.
    auto report = [&]() -> std::ostream& {
        reported = true;
        return out;
    };
    auto idx = [](int64_t i) { return i; };

    // Starts at 1 because k is the block length and the divisor below.
    for (std::size_t k = 1; k < mPatchData.size(); ++k) {
        const auto& words = mPatchData[k];
        if (words.empty())
            continue;
        if (words.size() % k != 0)
            report() << "Data size mismatch: " << words.size() << " is not divisible by " << k << "\n";
        // Runs over whole blocks only, so a remainder reported above is not read past its end.
        for (std::size_t o = 0; o + k <= words.size(); o += k) {
            // The last word of a block names its patch, and that patch must give this very offset
            // back. This is the link that mergeFrom has to shift on both sides.
            const int32_t p = static_cast<int32_t>(words[o + k - 1]);
            if (!isPatchLive(p) || patch(p).mDataOffset != o)
                report() << "Patch/patch-data back reference is broken; patch index is " << idx(p)
                         << ", patch-data reference is [" << k << "][" << o << "]\n";
        }
    }
    if (reported)
        return false;

    // Either pointer may be null. A face parent is then reported as missing when there is no mesh,
    // and an Elem parent when there is no blending-function extension.
    const auto* mesh = dynamic_cast<const CorvexSurface*>(mSurface);
    const auto* bfun = mSurface ? dynamic_cast<const ExBFun*>(mSurface->findExtension(ExBFun::kTypeId)) : nullptr;
    for (uint32_t n = 0; n < mGrids.size(); ++n) {
        if (!mGrids.isLive(n))
            continue;
        const GridEntry& g = mGrids[n];
        const auto gi = static_cast<int32_t>(n);
        const bool faceGridHere = isFaceGrid(gi);
        // Held in 64 bits, with -1 for none. At most one of e and f is set from mParent, depending
        // on whether the face table claims the grid; for an Elem grid f is filled in below from
        // the Elem.
        const int64_t e = (g.mParent != -1 && !faceGridHere) ? int64_t{g.mParent} : -1;
        int64_t f = faceGridHere ? int64_t{g.mParent} : -1;
        const bool elemLive = e != -1 && bfun && bfun->elemCache().exists(static_cast<ElementIndex>(e));
        if (e != -1 && !elemLive) {
            report() << "Grid " << n << " has parent Elem " << static_cast<uint32_t>(e) << " (type nib "
                     << (e & 15) << "), but that Elem does not exist.\n";
            continue;
        }
        if (e != -1) {
            const uint32_t face = bfun->elemCache().getFace(static_cast<ElementIndex>(e));
            // An Elem may lie on no face. f then stays -1 and the face test further down is
            // skipped, while e still counts as the parent.
            f = face == kNoElem ? -1 : int64_t{face};
        }
        if (e == -1 && f == -1) {
            report() << "Grid " << n << " has no parent, it is orphaned.\n";
            continue;
        }
        if (f != -1 && !(mesh && mesh->isValid({static_cast<int32_t>(f), FACE_INDEX_TYPE}))) {
            report() << "Grid " << n << " has parent F" << f << ", but that face does not exist.\n";
            continue;
        }
        if (e != -1) {
            const uint32_t child = bfun->elemCache().getGrid(static_cast<ElementIndex>(e));
            // The link must hold both ways: deleteGridWithPatches clears an Elem's grid only when
            // the Elem names the grid it is deleting.
            if (child != n) {
                report() << "Grid " << n << " has parent Elem " << static_cast<uint32_t>(e)
                         << ", but it has child Grid " << (child == kNoElem ? int64_t{-1} : int64_t{child}) << "\n";
                continue;
            }
        }
        for (int64_t c = 0; c < g.cellCount(); ++c) {
            const int32_t p = g.cell(c);
            if (p == -1)
                continue;
            if (!isPatchLive(p)) {
                report() << "Grid " << n << " has non-existent Patch " << static_cast<uint32_t>(p) << ".\n";
                continue;
            }
            const PatchEntry& pe = patch(p);
            // Only the cell that the patch records as its first is examined further here. The rest
            // of its block is compared in the last stage.
            if (pe.mCell != c)
                continue;
            if (pe.mGrid != gi) {
                report() << "Grid " << n << " has Patch " << p << " but it has parent Grid " << pe.mGrid << ".\n";
                continue;
            }
            if (reported)
                continue;
            const int64_t column = c % g.mSCount, row = c / g.mSCount;
            const CellBlock b = cellBlock(g, p, pe.mCell);
            if (column < b.c0 || column >= b.c1 || row < b.r0 || row >= b.r1)
                report() << "Patch entry found on Grid " << n << " at " << column << ", " << row
                         << " but that patch's range is only " << b.c0 << " " << b.r0 << " to " << b.c1 << " "
                         << b.r1 << ".\n";
        }
        // Knots are not compared once anything has been reported, even for an earlier grid.
        if (reported)
            continue;
        auto checkRun = [&](int32_t first, int32_t count, const char* dir) {
            // Starts at the lowest finite double, so the first knot of a run passes unless it is
            // that value or minus infinity.
            double previous = -std::numeric_limits<double>::max();
            for (int32_t i = 0; i < count; ++i) {
                const double x = g.knot(int64_t{first} + i);
                // Knots must increase strictly: for 0, 1, 1 the third is reported. A NaN would
                // fail each comparison, so it is kept out here on both sides and reported once
                // below as a broken value.
                if (!(x > previous) && !std::isnan(x) && !std::isnan(previous))
                    report() << "Grid " << n << " contains non-increasing knot sequence " << previous << ", " << x
                             << " in " << dir << ".\n";
                if (!std::isfinite(x))
                    report() << "Grid " << n << " contains a broken value.\n";
                previous = x;
            }
        };
        checkRun(0, g.sKnotCount(), "S");
        // The T knots lie directly behind the S knots in one array, so their run starts at the S
        // count. The step from the last S knot to the first T knot is not compared.
        checkRun(g.sKnotCount(), g.tKnotCount(), "T");
    }
    if (reported)
        return false;

    for (uint32_t pi = 0; pi < mPatches.size(); ++pi) {
        if (!mPatches.isLive(pi))
            continue;
        const PatchEntry& pe = mPatches[pi];
        const auto p = static_cast<int32_t>(pi);
        if (pe.mGrid == -1) {
            report() << "Patch " << pi << " has no parent, it is an orphan.\n";
            continue;
        }
        if (!isGridLive(pe.mGrid)) {
            report() << "Patch " << pi << " has parent Grid " << pe.mGrid << ", but that grid does not exist.\n";
            continue;
        }
        const GridEntry& g = grid(pe.mGrid);
        // The block is found again from the patch's side, so a patch that no cell mentions is
        // caught too: its first cell does not hold it and the block comes out empty.
        const CellBlock b = cellBlock(g, p, pe.mCell);
        if (b.c0 >= b.c1 || b.r0 >= b.r1) {
            report() << "Patch " << pi << " has illegal range " << b.c0 << " " << b.r0 << " to " << b.c1 << " "
                     << b.r1 << "\n";
            continue;
        }
        for (int32_t r = b.r0; r < b.r1; ++r)
            for (int32_t c = b.c0; c < b.c1; ++c)
                if (g.cellAt(c, r) != p)
                    report() << "Patch " << pi << " extends from " << b.c0 << " " << b.r0 << " to " << b.c1 << " "
                             << b.r1 << " but grid cell " << c << ", " << r << " contains patch " << g.cellAt(c, r)
                             << ".\n";
    }
    return !reported;
}

} // namespace cx4
