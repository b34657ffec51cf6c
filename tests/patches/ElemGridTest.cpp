// Explicit Elem grids: filling one with a grip's blending function, and turning a star piece's
// grid from its corner frame into the face's frame.
#include "bfun/BFunShapeTable.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "cx4/KnotVector"
#include "foundation/Enums.h"
#include "fixtures/BezierGrid.h"
#include "fixtures/CubicBasis.h"
#include "fixtures/TestMeshes.h"
#include "navigation/IndexFrame.h"
#include "patches/ElemBezier.h"
#include "patches/ElemGridAlign.h"
#include "patches/ElemGridFill.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace cx4;

namespace {

using V = std::vector<double>;

// An explicit Elem on the middle face of 3 x 3 unit faces ([0, 1]^2 in its index space).
struct ExplicitElem {
    // Declared before fn so that it is constructed first and destroyed last, since fn is made from
    // its address.
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    FnBFun fn{&surface};
    ElementIndex elem = kNoElem;

    ExplicitElem()
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildRegularGrid(manip, 3, 3);
        manip.commitStep();
        elem = fn.createExplicitElem(0, static_cast<uint32_t>(mesh.gridFace(1, 1))).elem();
    }
    // Looked up on each call rather than stored, because alignElemGridToFace gives the Elem
    // another grid and the old index is then dead.
    int32_t grid() { return ElemRef(elem, &surface).patchGrid().index(); }
    PatchGridHandle handle() { return PatchGridHandle(&surface, grid()); }
    // Both directions share one knot sequence with S first: in a grid of 2 columns, S has knots 0
    // to 2 and T starts at 3. A direction with n cells has n + 1 knots, hence the inclusive loop
    // bound.
    V knots(int32_t direction)
    {
        const PatchGridHandle h = handle();
        V out;
        const int32_t first = direction == 1 ? 0 : h.getSCount() + 1;
        for (int32_t i = 0; i <= h.count(direction); ++i)
            out.push_back(h.knot(first + i));
        return out;
    }
    // Collects distinct indices, so cells sharing a patch count once and empty cells (-1) not at
    // all. Comparing the size with the number of cells therefore shows sharing.
    std::set<int32_t> patches()
    {
        std::set<int32_t> out;
        const PatchGridHandle h = handle();
        for (int32_t r = 0; r < h.getTCount(); ++r)
            for (int32_t c = 0; c < h.getSCount(); ++c)
                if (h.patchAt(c, r).index() != -1)
                    out.insert(h.patchAt(c, r).index());
        return out;
    }
    // Every patch of the grid against the cubic with the given face knot lines.
    void expectFunction(const V& s, const V& t)
    {
        for (const int32_t p : patches()) {
            const PatchHandle ph(&surface, p);
            // The 16 values read below and their evaluation need order 4 both ways; a patch of
            // other orders ends this function, though not the calling test.
            ASSERT_EQ(ph.getOrders(), (std::pair<int16_t, int16_t>{4, 4}));
            std::vector<double> values(16);
            ph.controlData().read(values.data(), 16);
            const ParamBox d = ph.domain();
            for (double u : {0.0, 0.4, 1.0})
                for (double v : {0.0, 0.7, 1.0}) {
                    // The samples are fractions of the patch's own domain, because a patch can
                    // span several cells. On a domain of [0.5, 1] in S, u = 0.4 gives x = 0.7, and
                    // the ends 0 and 1 test the values on the patch's borders.
                    const double x = d.sMin + u * (d.sMax - d.sMin), y = d.tMin + v * (d.tMax - d.tMin);
                    EXPECT_NEAR(cxtest::evaluateBezierGrid(values.data(), 4, 4, u, v),
                                cxtest::cubicBasis(s, x) * cxtest::cubicBasis(t, y), 1e-12)
                        << "patch " << p << " at " << x << ", " << y;
                }
        }
    }
};

// Four unit intervals each way put the support two units to either side of the anchor. An anchor
// at 0.5 gives the lines -1.5, -0.5, 0.5, 1.5 and 2.5.
const KnotVector kCubic({1, 1, 1, 1}, {1, 1, 1, 1});

} // namespace

TEST(FillElemGrid, CubicCoveringTheFaceGetsOnePatchPerPieceEvaluatedOnce)
{
    ExplicitElem e;
    // Of the function's lines only S = 0.5 and T = 0.25 fall inside the face. With the face's own
    // bounds 0 and 1 they make 2 x 2 cells, each a separate polynomial piece.
    fillElemGrid(e.surface, e.elem, IndexFrame(0.5, 0.25, 0), kCubic, 1.0);
    EXPECT_EQ(e.knots(1), (V{0, 0.5, 1}));
    EXPECT_EQ(e.knots(2), (V{0, 0.25, 1}));
    EXPECT_EQ(e.patches().size(), 4u);
    e.expectFunction({-1.5, -0.5, 0.5, 1.5, 2.5}, {-1.75, -0.75, 0.25, 1.25, 2.25});
}

TEST(FillElemGrid, CellsOfOnePieceShareAPatch)
{
    ExplicitElem e;
    // The extra line at 0.75 is no knot of the function, so it cuts the piece [0.5, 1] into two
    // cells. The grid then has 3 x 2 cells but still only four pieces.
    FnPatch(&e.surface).insertGridKnot(e.grid(), 1, 0.75, 1e-9);
    fillElemGrid(e.surface, e.elem, IndexFrame(0.5, 0.25, 0), kCubic, 1.0);
    EXPECT_EQ(e.knots(1), (V{0, 0.5, 0.75, 1}));
    EXPECT_EQ(e.patches().size(), 4u);
    // Both cells lie in the piece from 0.5 to 1, so they must name the same patch, whose domain
    // covers the two together.
    EXPECT_EQ(e.handle().patchAt(1, 0).index(), e.handle().patchAt(2, 0).index());
    e.expectFunction({-1.5, -0.5, 0.5, 1.5, 2.5}, {-1.75, -0.75, 0.25, 1.25, 2.25});
}

TEST(FillElemGrid, QuarterTurnMakesGripIntervalsLinesOfTheOtherAxis)
{
    // The face's S lines come from the grip's T intervals: 0.5 plus or minus multiples of 0.5,
    // which is -0.5, 0, 0.5, 1 and 1.5. The lines at 0 and 1 coincide with the face's bounds and
    // must not appear twice among the knots.
    ExplicitElem e;
    // Narrow in the grip's T: across the face's S after one quarter turn.
    fillElemGrid(e.surface, e.elem, IndexFrame(0.5, 0.5, 1), KnotVector({1, 1, 1, 1}, {0.5, 0.5, 0.5, 0.5}), 1.0);
    EXPECT_EQ(e.knots(1), (V{0, 0.5, 1}));
    EXPECT_EQ(e.knots(2), (V{0, 0.5, 1}));
    e.expectFunction({-0.5, 0, 0.5, 1, 1.5}, {-1.5, -0.5, 0.5, 1.5, 2.5});
}

TEST(FillElemGrid, PatchBeyondAPieceIsSplitAtItsBounds)
{
    ExplicitElem e;
    FnPatch patches(&e.surface);
    // Lines at 0 and 1 in both directions make a single cell, which has to exist before a patch
    // can be set in it.
    for (double x : {0.0, 1.0}) {
        patches.insertGridKnot(e.grid(), 1, x, 1e-9);
        patches.insertGridKnot(e.grid(), 2, x, 1e-9);
    }
    // This one patch covers the whole face, while the function has pieces that meet at S = 0.5 and
    // T = 0.25. One polynomial cannot hold all four, so the fill has to end with four patches.
    patches.setGridCell(e.grid(), 0, 0, patches.createPatch(packOrders(4, 4), 1).index());
    fillElemGrid(e.surface, e.elem, IndexFrame(0.5, 0.25, 0), kCubic, 1.0);
    EXPECT_EQ(e.patches().size(), 4u);
    e.expectFunction({-1.5, -0.5, 0.5, 1.5, 2.5}, {-1.75, -0.75, 0.25, 1.25, 2.25});
}

TEST(FillElemGrid, SupportOnlyTouchingTheFaceAddsCornerLinesOnly)
{
    ExplicitElem e;
    // With the anchor at S = -2 the support runs from -4 to 0 and shares only the side S = 0 with
    // the face. T = 0.5 would be a line through the face, yet it is not added either, as there is
    // no area to fill.
    fillElemGrid(e.surface, e.elem, IndexFrame(-2.0, 0.5, 0), kCubic, 1.0);
    EXPECT_EQ(e.knots(1), (V{0, 1}));
    EXPECT_EQ(e.knots(2), (V{0, 1}));
    EXPECT_TRUE(e.patches().empty());
}

namespace {

// An explicit Elem whose grid has the given knots and one patch per cell of the given orders;
// coefficient k of the patch in cell n is 100 n + k.
void buildNumberedGrid(ExplicitElem& e, const V& s, const V& t, int32_t oS, int32_t oT)
{
    FnPatch patches(&e.surface);
    for (double x : s)
        patches.insertGridKnot(e.grid(), 1, x, 0.0);
    for (double x : t)
        patches.insertGridKnot(e.grid(), 2, x, 0.0);
    const int32_t columns = static_cast<int32_t>(s.size()) - 1;
    const int32_t rows = static_cast<int32_t>(t.size()) - 1;
    // Cells are numbered along S first. With 3 columns, n = 5 is column 2, row 1, and its
    // coefficients start at 500.
    for (int32_t n = 0; n < columns * rows; ++n) {
        const int32_t p = patches.createPatch(packOrders(oS, oT), 1).index();
        for (int32_t k = 0; k < oS * oT; ++k)
            patches.setPatchValue(p, k, 100.0 * n + k);
        patches.setGridCell(e.grid(), n % columns, n / columns, p);
    }
}

// The S index runs fastest, so the row length is the first order. In a patch of orders (4, 2),
// coefficient (1, 1) is number 5.
double coefficient(const PatchHandle& p, int32_t i, int32_t j)
{
    return p.controlData().get(static_cast<std::size_t>(i + j * p.firstOrder()));
}

} // namespace

TEST(AlignElemGridToFace, QuarterTurnMapsKnotsCellsAndCoefficients)
{
    ExplicitElem e;
    buildNumberedGrid(e, {0, 0.25, 0.5, 1}, {0, 0.5, 1, 2}, 4, 4);
    e.fn.setElemOrigin(e.elem, {2, 0, 1});
    const int32_t oldGrid = e.grid();
    const std::set<int32_t> oldPatches = e.patches();
    alignElemGridToFace(e.surface, e.elem);

    EXPECT_EQ(e.knots(1), (V{2, 2.5, 3, 4}));
    EXPECT_EQ(e.knots(2), (V{-1, -0.5, -0.25, 0}));
    // Old cell (0, 0) next to the corner is new cell (0, 2); old coefficient (k, l) is new (l, 3 - k).
    const PatchHandle moved = e.handle().patchAt(0, 2);
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t l = 0; l < 4; ++l)
            EXPECT_EQ(coefficient(moved, l, 3 - k), k + 4 * l);
    EXPECT_EQ(e.patches().size(), 9u);
    EXPECT_EQ(e.fn.getElemOrigin(e.elem), (ElemOrigin{2, 0, 1})) << "the origin keeps its values";

    // Nothing of the old grid is left behind.
    ExPatch* cache = FnPatch(&e.surface).get();
    EXPECT_FALSE(cache->isGridLive(oldGrid));
    // A freed patch slot can be used again, so an old index may be live without being the old
    // patch; the grid it belongs to tells the two apart.
    for (const int32_t p : oldPatches)
        if (cache->isPatchLive(p))
            EXPECT_EQ(cache->patch(p).mGrid, e.grid()) << "a live slot is a new patch";
    EXPECT_EQ(PatchGridHandle(&e.surface, e.grid()).parentElem().elem(), e.elem);
}

TEST(AlignElemGridToFace, HalfTurnAndUnequalOrders)
{
    {
        ExplicitElem e;
        buildNumberedGrid(e, {0, 1, 2, 3}, {0, 1, 2, 3}, 4, 4);
        // A half turn takes (x, y) to (-x, -y), so cells and coefficients reverse in both
        // directions. Old coefficient (3, 3), number 3 + 3 * 4 = 15, comes to (0, 0) of the
        // opposite corner cell.
        e.fn.setElemOrigin(e.elem, {0, 0, 2});
        alignElemGridToFace(e.surface, e.elem);
        EXPECT_EQ(e.knots(1), (V{-3, -2, -1, 0}));
        const PatchHandle corner = e.handle().patchAt(2, 2);
        EXPECT_EQ(coefficient(corner, 3, 3), 0.0) << "old cell (0, 0), coefficient (0, 0)";
        EXPECT_EQ(coefficient(corner, 0, 0), 15.0);
    }
    {
        ExplicitElem e;
        // The unequal orders show whether a quarter turn exchanges them along with the axes; equal
        // orders would hide it.
        buildNumberedGrid(e, {0, 1}, {0, 1}, 4, 2);
        e.fn.setElemOrigin(e.elem, {0, 0, 1});
        alignElemGridToFace(e.surface, e.elem);
        EXPECT_EQ(e.handle().patchAt(0, 0).getOrders(), (std::pair<int16_t, int16_t>{2, 4}));
    }
}

TEST(AlignGripGridsToFaces, EachElemTurnsOnceAndTheListIsReleased)
{
    ExplicitElem e;
    buildNumberedGrid(e, {0, 0.25, 0.5, 1}, {0, 0.5, 1, 2}, 4, 4);
    e.fn.setElemOrigin(e.elem, {2, 0, 1});
    const auto face = static_cast<uint32_t>(e.mesh.gridFace(1, 1));
    // The face is listed twice, and the origin keeps its values after a turn, so a second turn
    // would go through: it would move the S lines on to 1, 1.5, 1.75 and 2. Face (0, 0) has no
    // Elem and must do no harm.
    std::vector<uint32_t> faces{face, static_cast<uint32_t>(e.mesh.gridFace(0, 0)), face};
    alignGripGridsToFaces(e.surface, 0, faces);
    EXPECT_EQ(e.knots(1), (V{2, 2.5, 3, 4}));
    EXPECT_EQ(e.knots(2), (V{-1, -0.5, -0.25, 0}));
    EXPECT_TRUE(faces.empty());
    // Clearing a vector keeps its capacity, so zero here shows that the storage itself was given
    // up.
    EXPECT_EQ(faces.capacity(), 0u);

    std::vector<uint32_t> otherGrip{face};
    alignGripGridsToFaces(e.surface, 5, otherGrip);
    EXPECT_EQ(e.knots(1), (V{2, 2.5, 3, 4})) << "another grip's Elem is left alone";
}

TEST(FillElemGrid, ReflexFaceLeavesCellsOutsideItsDomainEmpty)
{
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildLShape(manip);
        manip.commitStep();
    }
    FnBFun fn(&surface);
    const ElementIndex elem = fn.createExplicitElem(0, static_cast<uint32_t>(mesh.face(0))).elem();
    // The anchor is the reflex corner (1, 1), so the lines run from -1 to 3 in both directions and
    // one list serves both. The function is not zero in cell (1, 1), so that cell can be empty
    // only because it lies outside the face.
    fillElemGrid(surface, elem, IndexFrame(1.0, 1.0, 0), kCubic, 1.0);
    const PatchGridHandle grid = ElemRef(elem, &surface).patchGrid();
    ASSERT_EQ(grid.getSCount(), 2);
    ASSERT_EQ(grid.getTCount(), 2);
    const V lines{-1, 0, 1, 2, 3};
    for (auto [c, r] : {std::pair{0, 0}, {1, 0}, {0, 1}}) {
        const PatchHandle p = grid.patchAt(c, r);
        ASSERT_NE(p.index(), -1) << c << ", " << r;
        std::vector<double> values(16);
        p.controlData().read(values.data(), 16);
        EXPECT_NEAR(cxtest::evaluateBezierGrid(values.data(), 4, 4, 0.5, 0.5),
                    cxtest::cubicBasis(lines, c + 0.5) * cxtest::cubicBasis(lines, r + 0.5), 1e-12);
    }
    EXPECT_EQ(grid.patchAt(1, 1).index(), -1) << "the cut-away quarter stays empty";
}

TEST(FillElemGrid, FilledGridAndPlainElemAgreeInEveryTurn)
{
    // Narrow in T, so that each turn lays different lines.
    const KnotVector knots({1, 1, 1, 1}, {0.5, 0.5, 0.5, 0.5});
    const uint32_t shape = static_cast<uint32_t>(internBFunShape(BFunShapeTable::instance(), knots));
    // The box lies within one polynomial piece in each turn, since the lines through the anchor
    // pass just below it and the next ones are at least 0.5 further on. One set of 16 coefficients
    // can therefore describe the function exactly.
    const ParamBox box(ST_PARAMETER, 0.51, 0.6, 0.26, 0.3); // next to the anchor in every turn
    for (uint32_t turn = 0; turn < 4; ++turn) {
        ExplicitElem e;
        fillElemGrid(e.surface, e.elem, IndexFrame(0.5, 0.25, static_cast<int32_t>(turn)), knots, 1.0);
        const ElementIndex plain =
            e.fn.createElem({0.5, 0.25, turn}, 0, static_cast<uint32_t>(e.mesh.gridFace(1, 1))).elem();
        // A new plain Elem has no function until its shape is set, whereas the explicit one takes
        // its values from the filled grid.
        e.fn.setElemShape(plain, shape);
        double fromGrid[16], fromKnots[16];
        BezierOrders o1, o2;
        ASSERT_TRUE(accumulateElemBezier(e.surface, &e.elem, &e.elem + 1, box, fromGrid, 16, o1));
        ASSERT_TRUE(accumulateElemBezier(e.surface, &plain, &plain + 1, box, fromKnots, 16, o2));
        EXPECT_EQ(o1, o2);
        double sum = 0;
        for (int32_t k = 0; k < 16; ++k) {
            EXPECT_NEAR(fromGrid[k], fromKnots[k], 1e-12) << "turn " << turn;
            sum += fromKnots[k];
        }
        // Without this, two results of nothing but zeros would count as agreement.
        EXPECT_GT(sum, 0.0) << "turn " << turn;
    }
}
