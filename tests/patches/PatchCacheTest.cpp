// The patch cache: pools and back references, grids, knot insertion and cells, splitting and
// elevation, the handles' side rules, follow-up of renumbering and merges, the validity report.
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Exception.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

using namespace cx4;

namespace {

// A surface with a regular grid of size x size faces, numbered from 0, so that face parents used
// in the tests can exist.
struct GridSurface {
    CorvexSurface surface;
    explicit GridSurface(int32_t size = 3)
    {
        TopologyManip manip(surface);
        cxtest::buildRegularGrid(manip, size, size);
    }
};

// Deleted grids leave dead slots behind, so the table's size can exceed the number of grids in
// use.
int32_t liveGrids(const ExPatch& ext)
{
    int32_t n = 0;
    for (uint32_t g = 0; g < ext.grids().size(); ++g)
        n += ext.grids().isLive(g) ? 1 : 0;
    return n;
}

// A grid with S knots s and T knots t and no cells.
int32_t makeGrid(FnPatch& fn, std::initializer_list<double> s, std::initializer_list<double> t)
{
    const int32_t g = fn.createGrid().index();
    // Direction 1 is S and 2 is T. Knots closer than 1e-5 to an existing one would be dropped, so
    // the lists must be spaced wider than that.
    for (double x : s)
        fn.insertGridKnot(g, 1, x, 1e-5);
    for (double x : t)
        fn.insertGridKnot(g, 2, x, 1e-5);
    return g;
}

// Drops the verdict and returns the text, which is empty for a valid cache.
std::string report(const ExPatch& ext)
{
    std::ostringstream out;
    ext.checkValid(out);
    return out.str();
}

} // namespace

// Pools are indexed by block size in words. Orders 4 x 4 with 4 values make 64 doubles, or 128
// words, and one more word at the end holds the owning patch's index: 129 words, so the pool table
// needs at least 130 entries.
TEST(ExPatch, NewPatchBlockAndDeletionMovesLastBlock)
{
    CorvexSurface surface;
    FnPatch fn(&surface);
    ExPatch& ext = *fn.get();
    EXPECT_EQ(ext.newPatch(0x40004, 4, -1), 0);
    ASSERT_GE(ext.pools().size(), 130u);
    EXPECT_EQ(ext.pools()[129].size(), 129u);
    EXPECT_EQ(ext.pools()[129][128], 0u);
    EXPECT_EQ(ext.patchData(0).get(63), 0.0);

    EXPECT_EQ(ext.newPatch(0x40004, 4, -1), 1);
    ext.patchData(1).set(5, 2.5);
    // Removing block 0 moves the last block into the gap to keep the pool dense. Patch 1 must then
    // have offset 0, its back reference must still say 1, and its data must have come along.
    ext.deletePatch(0);
    EXPECT_EQ(ext.patch(1).mDataOffset, 0u);
    EXPECT_EQ(ext.pools()[129].size(), 129u);
    EXPECT_EQ(ext.pools()[129][128], 1u);
    EXPECT_EQ(ext.patchData(1).get(5), 2.5);
    EXPECT_EQ(report(ext).find("back reference"), std::string::npos);

    // Wished indices: live takes the next free after it; far past the end is used as is.
    EXPECT_EQ(ext.newPatch(0x20002, 1, 1), 2);
    EXPECT_EQ(ext.newPatch(0x20002, 1, 7), 7);
    // Asking for index 7 leaves the slots between as dead entries. The next request with -1 takes
    // the lowest free slot, which is the deleted patch 0.
    EXPECT_FALSE(ext.isPatchLive(5));
    EXPECT_EQ(ext.newPatch(0x20002, 1, -1), 0);
}

// Pools are kept in pages: blocks on later pages, blocks moved across pages by deletion, a
// block laid again on words written before (it must read as zeros), copies and merges.
TEST(ExPatch, PoolsOverManyPagesKeepEveryBlock)
{
    CorvexSurface surface;
    FnPatch fn(&surface);
    ExPatch& ext = *fn.get();
    constexpr int32_t kPatches = 1200; // bicubic blocks of 129 words: several pages
    // Distinct for each patch and value, and exact in binary since k / 64 is a dyadic fraction, so
    // the checks can compare for equality.
    auto value = [](int32_t p, int32_t k) { return p + k / 64.0; };
    for (int32_t p = 0; p < kPatches; ++p) {
        ASSERT_EQ(ext.newPatch(0x40004, 4, -1), p);
        for (int32_t k = 0; k < 64; ++k)
            ext.patchData(p).set(static_cast<std::size_t>(k), value(p, k));
    }
    // Deleting from the first page moves the last block there; the last page's words stay
    // written and are laid again below.
    std::vector<bool> live(kPatches, true);
    // Patches 3, 10, ... 1193 go, 171 in all, leaving 1029 blocks. The 200 new ones below
    // therefore first cover the 171 blocks' worth of old words and then reach 29 blocks beyond.
    for (int32_t p = 3; p < kPatches; p += 7) {
        ext.deletePatch(p);
        live[static_cast<std::size_t>(p)] = false;
    }
    std::vector<int32_t> fresh;
    for (int32_t n = 0; n < 200; ++n)
        fresh.push_back(ext.newPatch(0x40004, 4, -1));
    // Reads through patch indices alone, so it holds for the original, a copy and a compacted
    // cache alike. Slots freed above may be in use again, hence the live list skips them and the
    // fresh list expects zeros.
    auto check = [&](ExPatch& e) {
        for (int32_t p = 0; p < kPatches; ++p) {
            if (!live[static_cast<std::size_t>(p)])
                continue;
            for (int32_t k = 0; k < 64; k += 9)
                ASSERT_EQ(e.patchData(p).get(static_cast<std::size_t>(k)), value(p, k)) << p << " " << k;
        }
        for (const int32_t p : fresh)
            for (int32_t k = 0; k < 64; ++k)
                ASSERT_EQ(e.patchData(p).get(static_cast<std::size_t>(k)), 0.0) << p << " " << k;
        const std::string text = report(e); // the patches have no grids: orphans, nothing else
        EXPECT_EQ(text.find("back reference"), std::string::npos);
        EXPECT_EQ(text.find("Data size"), std::string::npos);
    };
    check(ext);
    ExPatch copy(ext, &surface);
    check(copy);
    // Compacting may move storage but must leave patch indices as they are, since the check below
    // still uses the old ones.
    ext.compact();
    check(ext);

    // A merge puts another surface's blocks behind ours, page boundaries or not.
    CorvexSurface other;
    FnPatch theirs(&other);
    for (int32_t p = 0; p < 600; ++p)
        theirs.get()->patchData(theirs.createPatch(0x40004, 4).index()).set(0, -1.0 - p);
    // Taken before the merge, because the other surface's patch p becomes p0 + p and the table has
    // grown afterwards.
    const auto p0 = static_cast<int32_t>(ext.patches().size());
    ext.mergeFrom(theirs.get(), {{"face_offset", 0}});
    for (int32_t p = 0; p < 600; ++p)
        ASSERT_EQ(ext.patchData(p0 + p).get(0), -1.0 - p);
    check(ext);
}

TEST(ExPatch, OddBlocksReadAndWriteUnaligned)
{
    // Blocks of 3 words: every other block starts at an odd word.
    CorvexSurface surface;
    FnPatch fn(&surface);
    // One double takes two words and the back reference a third, so block i starts at word 3i, and
    // blocks 1 and 3 begin at odd words.
    for (int32_t i = 0; i < 5; ++i) {
        const int32_t p = fn.createPatch(0x10001, 1).index();
        fn.setPatchValue(p, 0, 0.5 + i);
    }
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(fn.getPatchData(i).get(0), 0.5 + i);
    // The last block moves from word 12 to word 3, from an even start to an odd one, and its
    // double must survive that.
    fn.deletePatch(1);
    EXPECT_EQ(fn.getPatchData(4).get(0), 4.5);
}

// A face has one grid and the link is kept on both sides: giving face 3 to g clears h's parent.
// Setting the same link again must not clear g's own parent on the way, and a face number outside
// the table yields an empty handle.
TEST(ExPatch, FaceGridLinks)
{
    CorvexSurface surface;
    FnPatch fn(&surface);
    const int32_t g = fn.createGrid().index(), h = fn.createGrid().index();
    fn.setFaceGrid(h, 3);
    fn.setFaceGrid(g, 3);
    EXPECT_EQ(fn.get()->grid(h).mParent, -1);
    EXPECT_EQ(fn.get()->faceGrid(3), g);
    fn.setFaceGrid(g, 3);
    EXPECT_EQ(fn.get()->grid(g).mParent, 3);
    EXPECT_EQ(fn.getFaceGrid(-1).index(), -1);
    EXPECT_EQ(fn.getFaceGrid(99).index(), -1);
}

TEST(FnPatch, AccessorCreatesOnceAndTouches)
{
    CorvexSurface surface;
    const int32_t before = surface.changeCounter();
    // Made before the extension exists, so it has nothing cached. It must find the extension later
    // through the surface once the accessor has created it.
    PatchGridHandle early(&surface, 0);
    EXPECT_EQ(early.cachedExtension(), nullptr);
    FnPatch fn(&surface);
    ExPatch* first = fn.get();
    EXPECT_EQ(surface.changeCounter(), before + 1);
    EXPECT_EQ(fn.get(), first);
    EXPECT_EQ(early.extension(), first);
}

TEST(FnPatch, KnotInsertionSplitsCells)
{
    CorvexSurface surface;
    FnPatch fn(&surface);
    const int32_t g = makeGrid(fn, {0, 1}, {0, 1});
    PatchGridHandle grid(&surface, g);
    // These counts are numbers of spans, one less than the number of knots.
    EXPECT_EQ(grid.getSCount(), 1);
    EXPECT_EQ(grid.getTCount(), 1);
    const int32_t p = fn.createPatch(0x40004, 4).index();
    fn.setGridCell(g, 0, 0, p);
    // The cut column is doubled in the cell table and not in patches: both cells 0 and 1 refer to
    // p, whose own record keeps the lowest of them.
    fn.insertGridKnot(g, 1, 0.5, 1e-5);
    EXPECT_EQ(grid.knot(0), 0.0);
    EXPECT_EQ(grid.knot(1), 0.5);
    EXPECT_EQ(grid.knot(2), 1.0);
    EXPECT_EQ(grid.rowKnot(1), 1.0);
    EXPECT_EQ(grid.cell(0), p);
    EXPECT_EQ(grid.cell(1), p);
    EXPECT_EQ(fn.get()->patch(p).mCell, 0);

    fn.insertGridKnot(g, 1, 0.5 + 1e-6, 1e-5); // within the tolerance: nothing
    EXPECT_EQ(grid.getSCount(), 2);
    // A knot below the first shifts each column by one. The new column is empty, and p's recorded
    // cell must move from 0 to 1 with its cells.
    fn.insertGridKnot(g, 1, -1.0, 1e-5); // below the first knot: an empty first column
    EXPECT_EQ(grid.getSCount(), 3);
    EXPECT_EQ(grid.cell(0), -1);
    EXPECT_EQ(fn.get()->patch(p).mCell, 1);
    // The S knots are now -1, 0, 0.5, 1. Two of them lie below 0.5 by more than the tolerance, so
    // the answer is 2.
    EXPECT_EQ(grid.findSpan(0.5, 1e-5), 2);
}

// Cells are numbered column + 2 * row here, so p goes to cell 3 and then to cell 1. One patch may
// cover several cells, and its record must drop to the lower number even though that cell was set
// last.
TEST(FnPatch, SetGridCellKeepsLowestCell)
{
    CorvexSurface surface;
    FnPatch fn(&surface);
    const int32_t g = makeGrid(fn, {0, 1, 2}, {0, 1, 2});
    const int32_t p = fn.createPatch(0x20002, 1).index();
    fn.setGridCell(g, 1, 1, p);
    fn.setGridCell(g, 1, 0, p);
    PatchGridHandle grid(&surface, g);
    EXPECT_EQ(grid.cell(0), -1);
    EXPECT_EQ(grid.cell(2), -1);
    EXPECT_EQ(fn.get()->patch(p).mCell, 1);
}

TEST(FnPatch, ACellOutsideTheGridIsRefused)
{
    CorvexSurface surface;
    FnPatch fn(&surface);
    const int32_t g = makeGrid(fn, {0, 1, 2}, {0, 1});
    const int32_t p = fn.createPatch(0x20002, 1).index();
    // The grid has two columns and one row, so column 2 and row 1 are each one too far. The
    // refusal must come before any write, as the patch's cell is checked afterwards.
    for (const auto& [column, row] : {std::pair{2, 0}, std::pair{0, 1}, std::pair{-1, 0}, std::pair{0, -1}})
        EXPECT_THROW(fn.setGridCell(g, column, row, p), cxex) << column << ", " << row;
    EXPECT_EQ(fn.get()->patch(p).mCell, -1) << "nothing placed";
    // A grid with no knot span yet has no cell at all.
    const int32_t empty = makeGrid(fn, {0}, {0});
    EXPECT_THROW(fn.setGridCell(empty, 0, 0, p), cxex);
}

// findSpan counts the knots lying below the value by more than tol. With S knots 0, 1, 2 the value
// 0.5 gives 1, a value half a tolerance short of knot 1 still gives 1, and 5 gives 3, one past the
// last span's upper knot.
TEST(PatchGridHandle, FindSpanAndCellBox)
{
    CorvexSurface surface;
    FnPatch fn(&surface);
    const double tol = 1e-5;
    const int32_t g = makeGrid(fn, {0, 1, 2}, {0, 3});
    PatchGridHandle grid(&surface, g);
    EXPECT_EQ(grid.findSpan(0.5, tol), 1);
    EXPECT_EQ(grid.findSpan(1 - tol / 2, tol), 1);
    EXPECT_EQ(grid.findSpan(5, tol), 3);
    const ParamBox box = grid.cellBox(1, 0);
    EXPECT_EQ(box.sMin, 1.0);
    EXPECT_EQ(box.sMax, 2.0);
    EXPECT_EQ(box.tMin, 0.0);
    EXPECT_EQ(box.tMax, 3.0);
    EXPECT_EQ(box.mAxes, 3);
    // Knots and no cell table yet: no patch anywhere.
    EXPECT_EQ(grid.patchAtParam(0.5, 0.5, tol, 4).index(), -1);
    int32_t around[4];
    grid.patchesAroundParam(1.0, 1.0, tol, around);
    EXPECT_EQ(around[0], -1);
    // A weight of zero is how an evaluation tells that no patch was found there.
    EXPECT_EQ(grid.evaluateAt(0.5, 0.5, tol).w, 0.0);
}

TEST(PatchGridHandle, SideRulesAtAKnotCrossing)
{
    CorvexSurface surface;
    FnPatch fn(&surface);
    const double tol = 1e-5;
    const int32_t g = makeGrid(fn, {0, 1, 2}, {0, 1, 2});
    int32_t q[4];
    // Quadrants go clockwise from upper right around the crossing at (1, 1): upper right, lower
    // right, lower left, upper left. Side rules 0 to 3 pick the cell in the quadrant of the same
    // number.
    const int32_t cells[4][2] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}}; // quadrants 0 .. 3
    for (int32_t k = 0; k < 4; ++k) {
        q[k] = fn.createPatch(0x20002, 4).index();
        fn.setGridCell(g, cells[k][0], cells[k][1], q[k]);
    }
    PatchGridHandle grid(&surface, g);
    // T is off the knot by half a tolerance, which must still count as lying on it; otherwise
    // rules 1 and 2 would find the upper cells.
    for (int32_t rule = 0; rule < 4; ++rule)
        EXPECT_EQ(grid.patchAtParam(1.0, 1.0 + tol / 2, tol, rule).index(), q[rule]) << rule;
    EXPECT_EQ(grid.patchAtParam(1.0, 1.0, tol, 4).index(), q[0]);
    int32_t around[4];
    grid.patchesAroundParam(1.0, 1.0, tol, around);
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(around[k], q[k]);
    // Rule 4 tries quadrants 0, 3, 1, 2 in turn.
    const int32_t order[4] = {0, 3, 1, 2};
    // Empties the winning cell each time, so the next one in the order has to answer. Afterwards
    // just quadrant 2, cell 0, still has a patch.
    for (int32_t k = 0; k < 3; ++k) {
        fn.get()->grid(g).setCell(cells[order[k]][0] + 2 * cells[order[k]][1], -1);
        EXPECT_EQ(grid.patchAtParam(1.0, 1.0, tol, 4).index(), q[order[k + 1]]) << k;
    }
    // The last S knot line: rules 0 and 1 find nothing, 2 and 3 the cell to the left.
    EXPECT_EQ(grid.patchAtParam(2.0, 0.5, tol, 0).index(), -1);
    EXPECT_EQ(grid.cellAtParam(2.0, 0.5, 0, tol), -1);
    // Cell 1 lost its patch in the loop above, yet its index is returned: this lookup asks about
    // the place and not about what fills it.
    EXPECT_EQ(grid.cellAtParam(2.0, 0.5, 2, tol), 1);
    EXPECT_EQ(grid.patchAtParam(-1.0, 0.5, tol, 4).geometry(), nullptr);
}

TEST(PatchHandle, ControlPointByValueCount)
{
    CorvexSurface surface;
    FnPatch fn(&surface);
    // The last value of a control point is its weight and the ones before fill x, y, z in turn.
    // With two values, 1 and 2, x is 1 and w is 2; missing coordinates are 0.
    const Point<3, double, 1> expected[4] = {{0, 0, 0, 1}, {1, 0, 0, 2}, {1, 2, 0, 3}, {1, 2, 3, 4}};
    for (int32_t n = 1; n <= 4; ++n) {
        const int32_t p = fn.createPatch(0x10001, n).index();
        for (int32_t v = 0; v < n; ++v)
            fn.setPatchValue(p, v, v + 1.0);
        EXPECT_EQ(PatchHandle(&surface, p).controlPoint(0, 0), expected[n - 1]) << n;
    }
    // Patch 0 was made first, with one value, and placed in no grid. Its cell is therefore (-1,
    // -1), and its corners fall back to the unit square.
    PatchHandle lone(&surface, 0);
    EXPECT_EQ(lone.getOrders(), (std::pair<int16_t, int16_t>{1, 1}));
    EXPECT_EQ(lone.gridCell(), (std::pair<int32_t, int32_t>{-1, -1}));
    EXPECT_EQ(lone.lowerCorner(), (std::pair<double, double>{0, 0}));
    EXPECT_EQ(lone.upperCorner(), (std::pair<double, double>{1, 1}));
    EXPECT_EQ(lone.face().index(), -1);
}

TEST(FnPatch, SplitKeepsTheSurface)
{
    CorvexSurface surface;
    FnPatch fn(&surface);
    const int32_t g = makeGrid(fn, {0, 2}, {0, 1});
    const int32_t p = fn.createPatch(0x40004, 4).index();
    fn.setGridCell(g, 0, 0, p);
    // Sixteen control points with weights running from 1.0 to 2.5, so the patch is truly rational
    // and a split that handled the weights wrongly would show in w.
    for (int32_t i = 0; i < 16; ++i)
        fn.setPatchPoint(p, i, {double(i % 4), double(i / 4), double((i * 7) % 5), 1.0 + 0.1 * i});
    const Point<3, double, 1> before = PatchHandle(&surface, p).evaluate(0.6, 0.3);
    // The cut lies within tolerance of the patch's start at 0 and would leave a sliver, so it is
    // refused with an empty handle and p stays whole.
    EXPECT_EQ(fn.splitPatch(p, 1, 1e-6).index(), -1);
    const PatchHandle q = fn.splitPatch(p, 1, 1.0);
    ASSERT_NE(q.index(), -1);
    const PatchHandle left(&surface, p);
    EXPECT_EQ(left.upperCorner().first, 1.0);
    EXPECT_EQ(q.lowerCorner().first, 1.0);
    // Both halves take grid parameters: s = 1 is the end of the left one, [0, 1], and the start of
    // the right one, [1, 2], so the two must agree along that line.
    const auto a = left.evaluate(1.0, 0.4), b = q.evaluate(1.0, 0.4);
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
    EXPECT_NEAR(a.w, b.w, 1e-12);
    const auto after = PatchGridHandle(&surface, g).evaluateAt(0.6, 0.3, 1e-5);
    EXPECT_NEAR(after.x, before.x, 1e-12);
    EXPECT_NEAR(after.w, before.w, 1e-12);
    // The grid was given no face, so this one sentence is expected; anything more would mean the
    // split had broken a link.
    EXPECT_EQ(report(*fn.get()), "Grid 0 has no parent, it is orphaned.\n");
}

TEST(FnPatch, ElevationKeepsValues)
{
    CorvexSurface surface;
    FnPatch fn(&surface);
    const int32_t p = fn.createPatch(0x20002, 1).index();
    for (int16_t k = 0; k < 4; ++k)
        fn.setPatchValue(p, k, 1.0 + k * k);
    // Evaluates straight from the stored values by repeated linear interpolation, each row at u
    // and then the resulting column at v. It reads the current orders, so the same code serves
    // before and after elevation.
    auto value = [&](double u, double v) {
        const auto o = PatchHandle(&surface, p);
        const int32_t s = o.firstOrder(), t = o.getOrderT();
        std::vector<double> row(s), col(t);
        for (int32_t j = 0; j < t; ++j) {
            for (int32_t i = 0; i < s; ++i)
                row[i] = fn.getPatchData(p).get(i + j * s);
            for (int32_t l = s - 1; l > 0; --l)
                for (int32_t i = 0; i < l; ++i)
                    row[i] += (row[i + 1] - row[i]) * u;
            col[j] = row[0];
        }
        for (int32_t l = t - 1; l > 0; --l)
            for (int32_t i = 0; i < l; ++i)
                col[i] += (col[i + 1] - col[i]) * v;
        return col[0];
    };
    const double before = value(0.3, 0.7);
    // Asking for the combination patch creates it, so that the elevation has a second table to
    // raise along with the values.
    fn.getCombPatch(p);
    fn.elevatePatch(p, 4, 4);
    EXPECT_EQ(PatchHandle(&surface, p).packedOrders(), 0x40004);
    EXPECT_NEAR(value(0.3, 0.7), before, 1e-12);
    ASSERT_TRUE(fn.patchObjectExists(p));
    EXPECT_EQ(fn.getCombPatch(p)->getOrderU(), 4);
}

// The cells hold a, a, none in row 0 and a, a, b in row 1. The walk skips the empty cell and
// reports a once although it fills four cells. An iterator on grid -1 starts at its end.
TEST(PatchGridIterator, EachPatchOnce)
{
    CorvexSurface surface;
    FnPatch fn(&surface);
    const int32_t g = makeGrid(fn, {0, 1, 2, 3}, {0, 1, 2});
    const int32_t a = fn.createPatch(0x20002, 1).index(), b = fn.createPatch(0x20002, 1).index();
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 2; ++c)
            fn.setGridCell(g, c, r, a);
    fn.setGridCell(g, 2, 1, b);
    std::vector<int32_t> seen;
    for (PatchGridIterator it(&surface, g); !it.atEnd(); ++it)
        seen.push_back(it.patch().index());
    EXPECT_EQ(seen, (std::vector<int32_t>{a, b}));
    EXPECT_EQ(PatchGridHandle(&surface, g).patchCount(), 2);
    EXPECT_TRUE(PatchGridIterator(&surface, -1).atEnd());
}

TEST(ExPatchCheck, Sentences)
{
    GridSurface mesh(2); // faces 0 .. 3
    FnPatch fn(&mesh.surface);
    ExPatch& ext = *fn.get();
    EXPECT_EQ(report(ext), "");
    ext.pool(3).resize(10, 0);
    // Ten words cannot be cut into blocks of three. The comparison takes the first 44 characters,
    // which is the length of this text.
    EXPECT_EQ(report(ext).substr(0, 44), "Data size mismatch: 10 is not divisible by 3");
    ext.pool(3).clear();
    fn.createGrid();
    fn.createGrid();
    const int32_t g = fn.createGrid().index();
    fn.setFaceGrid(0, 0);
    fn.setFaceGrid(1, 1);
    fn.setFaceGrid(g, 7);
    // A lone knot makes no span and is no error, so the report should speak of grid 2 alone: the
    // mesh has faces 0 to 3 and no face 7.
    fn.insertGridKnot(0, 1, 0, 1e-5);
    EXPECT_EQ(report(ext), "Grid 2 has parent F7, but that face does not exist.\n");
    fn.deleteGrid(g);
    // Writes the grid's fields directly, because inserting a second knot at 1 would be swallowed
    // by the tolerance. Two spans need the three knots 0, 1, 1 set below.
    fn.get()->grid(1).mSCount = 2;
    fn.get()->grid(1).reserve(24);
    fn.get()->grid(1).setKnot(0, 0);
    fn.get()->grid(1).setKnot(1, 1);
    fn.get()->grid(1).setKnot(2, 1);
    EXPECT_EQ(report(ext), "Grid 1 contains non-increasing knot sequence 1, 1 in S.\n");
    // A NaN compares false with everything, so it needs a check of its own; it is reported as a
    // broken value and not as a wrong order.
    fn.get()->grid(1).setKnot(2, std::nan(""));
    EXPECT_EQ(report(ext), "Grid 1 contains a broken value.\n");
    // Knots 0, 1, 2 are in order again, which leaves the new patch without a grid as the one
    // complaint.
    fn.get()->grid(1).setKnot(2, 2);
    fn.createPatch(0x10001, 1);
    EXPECT_EQ(report(ext), "Patch 0 has no parent, it is an orphan.\n");
}

TEST(ExPatchChanges, RenumberFacesFromACopy)
{
    CorvexSurface surface;
    FnPatch fn(&surface);
    const int32_t a = fn.createGrid().index(), b = fn.createGrid().index(), c = fn.createGrid().index();
    fn.setFaceGrid(a, 4);
    fn.setFaceGrid(b, 1);
    fn.setFaceGrid(c, 2);
    // 4 -> 2, 2 -> 1 (a chain), 1 -> another kind (dropped).
    std::map<TopoI, TopoI> map{{{4, 1}, {2, 1}}, {{2, 1}, {1, 1}}, {{1, 1}, {-1, 0}}};
    // Done in place, moving face 4's grid to face 2 would overwrite the link that still has to
    // move to face 1. The result must be as if all entries moved at once: a on 2, c on 1.
    fn.get()->renumberFaces(map);
    ExPatch& ext = *fn.get();
    EXPECT_EQ(ext.faceGrid(2), a);
    EXPECT_EQ(ext.faceGrid(1), c);
    EXPECT_EQ(ext.faceGrid(4), -1);
    EXPECT_EQ(ext.grid(a).mParent, 2);
    EXPECT_EQ(ext.grid(c).mParent, 1);
    // Its face turned into something that is no face, so the grid is deleted, and c can take over
    // face 1 without a clash.
    EXPECT_FALSE(ext.isGridLive(b));
}

TEST(ExPatchChanges, MergeShiftsIndices)
{
    CorvexSurface ours, theirs;
    FnPatch mine(&ours), other(&theirs);
    for (int32_t i = 0; i < 3; ++i)
        mine.createPatch(0x40004, 4);
    mine.createGrid();
    mine.createGrid();
    const int32_t g = other.createGrid().index();
    other.insertGridKnot(g, 1, 0, 1e-5);
    other.insertGridKnot(g, 1, 1, 1e-5);
    other.insertGridKnot(g, 2, 0, 1e-5);
    other.insertGridKnot(g, 2, 1, 1e-5);
    other.setFaceGrid(g, 0);
    const int32_t p = other.createPatch(0x40004, 4).index();
    other.createPatch(0x40004, 4);
    other.setGridCell(g, 0, 0, p);
    // Ours holds three patches and two grids, so their grid 0 becomes 2 and their patches 0 and 1
    // become 3 and 4. The offset of 5 sends face 0 to face 5. References inside the merged records
    // must shift by the same amounts.
    mine.get()->mergeFrom(other.get(), {{"face_offset", 5}});
    ExPatch& ext = *mine.get();
    EXPECT_EQ(ext.grid(2).mParent, 5);
    EXPECT_EQ(ext.grid(2).cell(0), 3);
    ASSERT_EQ(ext.faceGrids().size(), 6u);
    EXPECT_EQ(ext.faceGrids()[5], 2);
    // Their first block lands behind our three, at word 387. Its last word, 4 * 129 - 1 = 515, is
    // the back reference and must be rewritten from 0 to 3.
    EXPECT_EQ(ext.patch(3).mDataOffset, 3u * 129u);
    EXPECT_EQ(ext.pools()[129][4 * 129 - 1], 3u);
    EXPECT_EQ(ext.patch(3).mGrid, 2);
    // Takes back what the merge added from face 5 on: the face table shrinks to five entries and
    // the grid linked there goes too.
    ext.removeMerged({{"face_offset", 5}});
    EXPECT_EQ(ext.faceGrids().size(), 5u);
    EXPECT_FALSE(ext.isGridLive(2));
}

TEST(FnBFun, ExplicitElemsOwnGrids)
{
    GridSurface mesh;
    Geometry* surface = &mesh.surface;
    FnBFun fn(surface);
    ExBFun* first = fn.get();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isInitialized());
    EXPECT_EQ(fn.get(), first);

    // An explicit Elem has no shape but a patch grid of its own. That grid's parent field holds
    // the Elem's index and not a face number.
    const ElemRef e = fn.createExplicitElem(0, 0);
    EXPECT_TRUE(e.isExplicit());
    EXPECT_EQ(e.shape(), kNoElem);
    const int32_t g = e.patchGrid().index();
    ASSERT_NE(g, -1);
    FnPatch patches(surface);
    EXPECT_EQ(patches.get()->grid(g).mParent, static_cast<int32_t>(e.elem()));
    // A new grid replaces the old one, which goes.
    fn.createElemGrid(e.elem());
    const int32_t g2 = ElemRef(e.elem(), surface).patchGrid().index();
    EXPECT_EQ(liveGrids(*patches.get()), 1);
    EXPECT_EQ(patches.get()->grid(g2).mParent, static_cast<int32_t>(e.elem()));
    // A stale parent does not cut the Elem's real grid.
    const int32_t stale = patches.createGrid().index();
    // This grid claims the Elem as parent while the Elem still refers to g2. Deleting it must
    // compare both ends of the link before clearing the Elem's side.
    patches.setGridParent(stale, static_cast<int32_t>(e.elem()));
    patches.deleteGrid(stale);
    EXPECT_EQ(ElemRef(e.elem(), surface).grid(), static_cast<uint32_t>(g2));
    std::ostringstream out;
    EXPECT_TRUE(patches.get()->checkValid(out)) << out.str();
    // The Elem owns its grid, so removing the Elem deletes the grid with it.
    fn.removeElem(e.elem());
    EXPECT_FALSE(patches.get()->isGridLive(g2));
}

TEST(PatchCrossCheck, RandomEditsKeepValuesAndValidity)
{
    // The fixed seed makes a failing step repeatable with the same standard library.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    GridSurface mesh;
    FnPatch fn(&mesh.surface);
    const int32_t g = makeGrid(fn, {0, 1}, {0, 1});
    fn.setFaceGrid(g, 0);
    const int32_t p = fn.createPatch(0x30003, 4).index();
    fn.setGridCell(g, 0, 0, p);
    // A biquadratic patch with weights from 1 to 2, so no evaluation divides by a weight near
    // zero.
    for (int32_t i = 0; i < 9; ++i)
        fn.setPatchPoint(p, i, {unit(random), unit(random), unit(random), 1.0 + unit(random)});
    std::vector<std::pair<double, double>> params;
    std::vector<Point<3, double, 1>> values;
    PatchGridHandle grid(&mesh.surface, g);
    // The reference values are taken before any edit. Each edit below changes the representation
    // and not the surface, so these stay the right answers throughout.
    for (int32_t k = 0; k < 20; ++k) {
        params.emplace_back(unit(random), unit(random));
        values.push_back(grid.evaluateAt(params.back().first, params.back().second, 1e-9));
    }
    for (int32_t step = 0; step < 40; ++step) {
        // Keeps cuts at least 0.02 from the ends of [0, 1]. They may still fall close to an
        // earlier cut, where a split can be refused without harm to the test.
        const double x = 0.02 + 0.96 * unit(random);
        const int32_t dir = 1 + static_cast<int32_t>(random() % 2);
        // The lookup uses x in the direction to be cut, so the patch it finds contains the cut.
        // The other coordinate is free.
        const PatchHandle at = grid.patchAtParam(dir == 1 ? x : unit(random), dir == 1 ? unit(random) : x, 1e-9, 4);
        // Each edit comes up about a third of the time: raising the S order, splitting the patch,
        // or adding a knot. Added knots leave patches covering several cells, which later splits
        // then have to handle.
        if (random() % 3 == 0)
            fn.elevatePatch(at.index(), at.firstOrder() + 1, at.getOrderT());
        else if (random() % 2 == 0)
            fn.splitPatch(at.index(), dir, x);
        else
            fn.insertGridKnot(g, dir, x, 1e-5);
        std::ostringstream out;
        ASSERT_TRUE(fn.get()->checkValid(out)) << step << ": " << out.str();
        for (std::size_t k = 0; k < params.size(); ++k) {
            const auto v = grid.evaluateAt(params[k].first, params[k].second, 1e-9);
            ASSERT_NEAR(v.x, values[k].x, 1e-9) << step;
            ASSERT_NEAR(v.w, values[k].w, 1e-9) << step;
        }
    }
    // Deletions mixed in: a throwaway grid with patches comes and goes.
    for (int32_t step = 0; step < 10; ++step) {
        const int32_t h = makeGrid(fn, {0, 1}, {0, 1});
        // Cycles through faces 1 to 3 and leaves face 0 to the grid under test. From the fourth
        // round on a face is used again, so the deletion must have cleared its link.
        fn.setFaceGrid(h, 1 + step % 3);
        const int32_t q = fn.createPatch(0x20002, 4).index();
        fn.setGridCell(h, 0, 0, q);
        std::ostringstream out;
        ASSERT_TRUE(fn.get()->checkValid(out)) << out.str();
        // Takes the grid's patch along; left behind, it would turn up as an orphan in the next
        // check.
        fn.deleteGrid(h);
        ASSERT_TRUE(fn.get()->checkValid(out)) << out.str();
    }
}

TEST(FnPatch, SplitWithoutGridHalvesDataAndCombinations)
{
    CorvexSurface surface;
    FnPatch fn(&surface);
    const int32_t p = fn.createPatch(0x20002, 1).index();
    const double values[4] = {0.0, 2.0, 4.0, 10.0}; // (i, j) at i + 2j
    for (int32_t k = 0; k < 4; ++k)
        fn.setPatchValue(p, k, values[k]);
    // Value 2, at i = 0, j = 1, depends on entry 5 with weight 1. The other points carry no
    // weight, which makes the halving easy to follow below.
    fn.setCombPoint(p, 2, CombData(5, 1.0));
    const int32_t q = fn.splitPatch(p, 2, 0.5).index();
    ASSERT_NE(q, -1);
    EXPECT_EQ(fn.get()->patch(q).mGrid, -1);
    EXPECT_EQ(fn.get()->patch(p).mGrid, -1);
    // Along T: p keeps [0, 0.5], q takes [0.5, 1].
    EXPECT_EQ(fn.getPatchData(p).get(0), 0.0);
    // Along T the first column runs from 0 to 4 and the second from 2 to 10, so the middle row is
    // 2 and 6. It ends p and begins q.
    EXPECT_EQ(fn.getPatchData(p).get(2), 2.0);
    EXPECT_EQ(fn.getPatchData(p).get(3), 6.0);
    EXPECT_EQ(fn.getPatchData(q).get(0), 2.0);
    EXPECT_EQ(fn.getPatchData(q).get(1), 6.0);
    EXPECT_EQ(fn.getPatchData(q).get(3), 10.0);
    ASSERT_TRUE(fn.patchObjectExists(q));
    // The combinations are halved like the values: the weight runs from 0 to 1 along T, so the
    // shared middle point has 0.5 in both patches and q's far point keeps 1.
    EXPECT_EQ(fn.getCombPatch(p)->values()[2].getWeight(5), 0.5);
    EXPECT_EQ(fn.getCombPatch(q)->values()[2].getWeight(5), 1.0);
    EXPECT_EQ(fn.getCombPatch(q)->values()[0].getWeight(5), 0.5);
    EXPECT_EQ(fn.splitPatch(p, 2, 1.0 - 1e-6).index(), -1) << "a patch in no grid spans [0, 1]";
}
