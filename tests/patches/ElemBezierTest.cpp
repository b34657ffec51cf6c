// The Bezier form of a grip's Elems over a strip along a face's edge, and the coefficients a
// blending function adds into an explicit patch, checked against the B-spline basis itself.
#include "bfun/BFunShapeTable.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "cx4/KnotVector"
#include "fixtures/BezierGrid.h"
#include "fixtures/CubicBasis.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "geometry/ParamBox.h"
#include "patches/ElemBezier.h"
#include "patches/ElemPlacement.h"
#include "patches/FnPatch.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace cx4;

namespace {

using V = std::vector<double>;

// 3 x 3 unit faces; the tests work on the middle face (1, 1), whose index space is [0, 1]^2.
struct Faces {
    // Declared ahead of fn, which is built from its address. Members are constructed in
    // declaration order and destroyed in reverse, so the surface outlives fn.
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    FnBFun fn{&surface};
    uint32_t shape = 0;

    // The grid is built and its step committed before the shape is interned, so a test starts from
    // a finished mesh. Tests that loop over cases and change an Elem's box or a patch build a new
    // Faces per case, so nothing carries over.
    Faces()
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildRegularGrid(manip, 3, 3);
        manip.commitStep();
        // Four unit intervals in each direction give five knot lines, two on either side of the
        // Elem's origin. An origin of 0.5 therefore spans 0.5 - 2 = -1.5 to 0.5 + 2 = 2.5, which
        // is how the expected knot lists below are worked out.
        shape = static_cast<uint32_t>(
            internBFunShape(BFunShapeTable::instance(), KnotVector({1, 1, 1, 1}, {1, 1, 1, 1})));
    }
    uint32_t middle() const { return static_cast<uint32_t>(mesh.gridFace(1, 1)); }
    // Places an Elem of the unit shape on the middle face, with the origin in that face's own
    // coordinates. The scale multiplies the function, so it corresponds to the weight of a Piece.
    ElementIndex plainElem(const ElemOrigin& origin, double scale = 1.0)
    {
        const ElementIndex e = fn.createElem(origin, 0, middle()).elem();
        fn.setElemShape(e, shape);
        fn.setElemScale(e, scale);
        return e;
    }
};

// A cubic function with knot lines S and T (face coordinates), times a weight.
struct Piece {
    // Five ascending knots per direction define one cubic B-spline, and the product of the two is
    // the reference the computed coefficients are held against.
    V s;
    V t;
    double weight = 1.0;
    double at(double x, double y) const { return weight * cxtest::cubicBasis(s, x) * cxtest::cubicBasis(t, y); }
};

// The face point of strip parameters (u, v): u along the edge from first to second, v from the
// edge into the face.
void stripPoint(int32_t mode, double across, double first, double second, double width, double u,
                double v, double& s, double& t)
{
    // Nothing requires first to be less than second. With 0.9 and 0.6, u = 0 gives 0.9 and u = 1
    // gives 0.6, so the strip is simply walked backwards.
    const double along = first + u * (second - first);
    // Modes 0 and 2 have an edge of constant s, modes 1 and 3 one of constant t. The sign of v *
    // width points into the face: modes 0 and 3 start at the edge at 1 and go down, modes 1 and 2
    // start at the edge at 0 and go up.
    switch (mode) {
    case 0: s = across - v * width, t = along; break;
    case 1: s = along, t = across + v * width; break;
    case 2: s = across + v * width, t = along; break;
    default: s = along, t = across - v * width; break;
    }
}

// Compares by value instead of by coefficient: the 4 x 4 net is evaluated at a few (u, v), the
// strip's borders included, and set against the sum of the pieces at the matching face point. The
// pieces must be one polynomial over the strip, so callers choose segments that no knot line
// crosses.
void expectStripMatches(const double* c, int32_t mode, double across, double first, double second,
                        double width, const std::vector<Piece>& pieces)
{
    for (double u : {0.0, 0.3, 0.7, 1.0})
        for (double v : {0.0, 0.4, 1.0}) {
            double s = 0, t = 0;
            stripPoint(mode, across, first, second, width, u, v, s, t);
            double expected = 0.0;
            for (const Piece& p : pieces)
                expected += p.at(s, t);
            EXPECT_NEAR(cxtest::evaluateBezierGrid(c, 4, 4, u, v), expected, 1e-12)
                << "mode " << mode << " u " << u << " v " << v;
        }
}

// The Elem at (0.5, 0.25) unturned: S lines -1.5 .. 2.5, T lines -1.75 .. 2.25.
const Piece kMiddlePiece{{-1.5, -0.5, 0.5, 1.5, 2.5}, {-1.75, -0.75, 0.25, 1.25, 2.25}};

} // namespace

TEST(ElemBezier, StripRunsAlongTheEdgeAndReachesTheNearestKnotLine)
{
    struct Case {
        int32_t mode;
        double across, first, second, width;
    };
    // The inner knot lines are s = 0.5 and t = 0.25, and the width is the distance from the edge
    // to the one parallel to it. Mode 3 starts at t = 1, so 1 - 0.25 = 0.75; mode 1 starts at t =
    // 0, so 0.25. The segments stay above 0.5 in s and above 0.25 in t, which keeps the strip
    // inside one knot cell.
    const Case cases[] = {
        {0, 1.0, 0.5, 0.9, 0.5},  {0, 1.0, 0.9, 0.5, 0.5},  {1, 0.0, 0.6, 0.9, 0.25},
        {1, 0.0, 0.9, 0.6, 0.25}, {2, 0.0, 0.5, 0.9, 0.5},  {2, 0.0, 0.9, 0.5, 0.5},
        {3, 1.0, 0.6, 0.9, 0.75}, {3, 1.0, 0.9, 0.6, 0.75},
    };
    Faces f;
    const ElementIndex e = f.plainElem({0.5, 0.25, 0});
    for (const Case& c : cases) {
        // The width of -1 here and the orders of 9 below are values no correct result has, so an
        // output left unwritten fails the checks.
        double width = -1;
        double coefficients[16];
        BezierOrders orders{9, 9};
        ASSERT_TRUE(computeStripBezier(f.surface, &e, &e + 1, c.mode, c.across, c.first, c.second,
                                       width, coefficients, 16, orders));
        EXPECT_EQ(orders, (BezierOrders{4, 4}));
        EXPECT_DOUBLE_EQ(width, c.width) << "mode " << c.mode;
        expectStripMatches(coefficients, c.mode, c.across, c.first, c.second, c.width, {kMiddlePiece});
    }
}

// Swapping the ends of the segment must mirror the net along u and leave v and the width alone.
// Coefficient i of a row then equals coefficient 3 - i of the other net, so i = 0 is matched with
// 3 and i = 1 with 2.
TEST(ElemBezier, ReversedSegmentReversesU)
{
    Faces f;
    const ElementIndex e = f.plainElem({0.5, 0.25, 0});
    for (int32_t mode = 0; mode < 4; ++mode) {
        // The fixed coordinate of the edge has to agree with the mode, or the strip would run out
        // of the face. The segment 0.6 to 0.9 suits all four modes, as it crosses neither s = 0.5
        // nor t = 0.25.
        const double across = mode == 0 || mode == 3 ? 1.0 : 0.0;
        double w1 = 0, w2 = 0, up[16], down[16];
        BezierOrders o1, o2;
        computeStripBezier(f.surface, &e, &e + 1, mode, across, 0.6, 0.9, w1, up, 16, o1);
        computeStripBezier(f.surface, &e, &e + 1, mode, across, 0.9, 0.6, w2, down, 16, o2);
        EXPECT_EQ(w1, w2);
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t i = 0; i < 4; ++i)
                EXPECT_NEAR(down[i + 4 * j], up[3 - i + 4 * j], 1e-15) << "mode " << mode;
    }
}

TEST(ElemBezier, SeveralElemsAddUpAndTheNearestLineBoundsTheStrip)
{
    Faces f;
    const ElementIndex a = f.plainElem({0.5, 0.25, 0});
    // Half turned: S lines -1 .. 3, T lines -1.4 .. 2.6; its nearest T line inside is 0.6.
    const ElementIndex b = f.plainElem({1.0, 0.6, 2}, 2.0);
    const Piece pb{{-1, 0, 1, 2, 3}, {-1.4, -0.4, 0.6, 1.6, 2.6}, 2.0};
    // Both orders of the list are tried because the width is a minimum over the Elems: 0.25 from a
    // and 0.6 from b must give 0.25 whichever comes first. A strip 0.6 deep would cross a's line
    // at 0.25, and one cubic could no longer represent the sum.
    for (const std::vector<ElementIndex>& list : {std::vector{a, b}, std::vector{b, a}}) {
        double width = 0, c[16];
        BezierOrders orders;
        ASSERT_TRUE(computeStripBezier(f.surface, list.data(), list.data() + 2, 1, 0.0, 0.6, 0.9,
                                       width, c, 16, orders));
        EXPECT_DOUBLE_EQ(width, 0.25);
        expectStripMatches(c, 1, 0.0, 0.6, 0.9, 0.25, {kMiddlePiece, pb});
    }
}

// With no knot line to stop at, the strip takes the full depth of the face, 1. The support ends at
// t = -2 + 2 = 0, on the edge itself, so the call still succeeds but the coefficients are all
// zero.
TEST(ElemBezier, NothingClosesTheStripGivesWidthOne)
{
    Faces f;
    // T lines -4 .. 0: none lies inside the face above its south edge.
    const ElementIndex e = f.plainElem({0.5, -2.0, 0});
    double width = 0, c[16];
    BezierOrders orders;
    EXPECT_TRUE(computeStripBezier(f.surface, &e, &e + 1, 1, 0.0, 0.2, 0.4, width, c, 16, orders));
    EXPECT_EQ(width, 1.0);
    for (double x : c)
        EXPECT_EQ(x, 0.0);

    // An empty range is reported by a false return, unlike a list whose Elems merely contribute
    // nothing. The -7 shows that the caller's width survives both calls.
    double untouched = -7;
    EXPECT_FALSE(computeStripBezier(f.surface, &e, &e, 1, 0.0, 0.2, 0.4, untouched, c, 16, orders));
    EXPECT_FALSE(computeElemBezier(f.surface, &e, &e, f.mesh.link(f.middle(), 0), 0.2, 0.4,
                                   untouched, c, 16, orders));
    EXPECT_EQ(untouched, -7) << "an empty list writes nothing";
}

TEST(ElemBezier, ElemBoxMustOverlapTheStripBeyondTheTolerance)
{
    struct Case {
        ElemBox box;
        bool adds;
    };
    // The strip covers s from 0.6 to 0.9 and t from 0 to 0.25. A box starting at t = 0.25 or
    // ending at s = 0.6 shares just a border line with it and adds nothing, while one starting at
    // t = 0.2 overlaps by 0.05 and counts.
    const Case cases[] = {
        {{0.0, 1.0, 0.25, 1.0}, false},  // touches the strip's far side only
        {{0.0, 1.0, 0.2, 1.0}, true},
        {{0.0, 0.6, 0.0, 1.0}, false},   // touches its west end
        {{}, true},                      // no box of its own: the whole face
    };
    for (const Case& c : cases) {
        Faces f;
        const ElementIndex e = f.plainElem({0.5, 0.25, 0});
        f.fn.get()->elemCache().setBox(e, c.box);
        double width = 0, coefficients[16];
        BezierOrders orders;
        ASSERT_TRUE(computeStripBezier(f.surface, &e, &e + 1, 1, 0.0, 0.6, 0.9, width,
                                       coefficients, 16, orders));
        double sum = 0;
        for (double x : coefficients)
            sum += x;
        // The Bezier coefficients of a B-spline with positive scale are not negative, so they
        // cannot cancel, and a sum above zero is the same as the Elem having been added.
        EXPECT_EQ(sum > 0, c.adds) << c.box.minS << " " << c.box.maxS << " " << c.box.minT;
    }
}

TEST(ElemBezier, LinkOffsetsBecomeTheSegmentOnEverySide)
{
    Faces f;
    const ElementIndex e = f.plainElem({0.5, 0.25, 0});
    const int32_t face = static_cast<int32_t>(f.middle());
    struct Case {
        int32_t side;
        double a, b;
        int32_t mode;
        double across, first, second;
    };
    // Links run counter-clockwise, so offsets on sides 0 and 1 equal the face coordinate while
    // those on sides 2 and 3 count down from 1. On side 2 the offsets 0.1 and 0.4 become s = 0.9
    // and 0.6, which makes the segment a descending one.
    const Case cases[] = {
        {0, 0.6, 0.9, 1, 0.0, 0.6, 0.9},
        {1, 0.5, 0.9, 0, 1.0, 0.5, 0.9},
        {2, 0.1, 0.4, 3, 1.0, 0.9, 0.6},
        {3, 0.1, 0.5, 2, 0.0, 0.9, 0.5},
    };
    for (const Case& c : cases) {
        const int32_t link = f.mesh.link(face, c.side);
        double w1 = 0, w2 = 0, w3 = 0, byLink[16], byStrip[16], byOpp[16];
        BezierOrders o1, o2, o3;
        EXPECT_TRUE(computeElemBezier(f.surface, &e, &e + 1, link, c.a, c.b, w1, byLink, 16, o1));
        computeStripBezier(f.surface, &e, &e + 1, c.mode, c.across, c.first, c.second, w2, byStrip,
                           16, o2);
        // The neighbour's link along the same edge, measured from the edge's other end.
        const int32_t opp = f.surface.links()[static_cast<uint32_t>(link)].Opp;
        // The Elem still lies on the middle face although the link belongs to the neighbour.
        // Offsets taken from the other end, 1 - a and 1 - b, name the same two points in the same
        // order, so the net must come out unreversed.
        computeElemBezier(f.surface, &e, &e + 1, opp, 1.0 - c.a, 1.0 - c.b, w3, byOpp, 16, o3);
        EXPECT_EQ(w1, w2) << "side " << c.side;
        EXPECT_EQ(w1, w3) << "side " << c.side;
        for (int32_t k = 0; k < 16; ++k) {
            EXPECT_NEAR(byLink[k], byStrip[k], 1e-15) << "side " << c.side;
            EXPECT_NEAR(byOpp[k], byStrip[k], 1e-15) << "side " << c.side;
        }
    }
}

namespace {

// An explicit Elem on the middle face whose grid holds the cubic with S lines -2 .. 2 and T
// lines -3 .. 1 (one polynomial over [0, 1]^2), cut into patches as given.
struct GridOfElem : Faces {
    ElementIndex elem = kNoElem;
    int32_t grid = -1;
    const Piece piece{{-2, -1, 0, 1, 2}, {-3, -2, -1, 0, 1}};

    // cells: patch number per cell (column fastest), over S knots and T knots.
    GridOfElem(const V& sKnots, const V& tKnots, const std::vector<int32_t>& cells, int32_t order = 4)
    {
        elem = fn.createExplicitElem(0, middle()).elem();
        grid = ElemRef(elem, &surface).patchGrid().index();
        FnPatch patches(&surface);
        for (double x : sKnots)
            patches.insertGridKnot(grid, 1, x, 1e-9);
        for (double x : tKnots)
            patches.insertGridKnot(grid, 2, x, 1e-9);
        std::vector<int32_t> made;
        // There is one column fewer than there are S knots, and cell n sits at column n % columns
        // and row n / columns. Knots {0, 1} give a single column, so cells 0 and 1 are its lower
        // and upper row.
        const int32_t columns = static_cast<int32_t>(sKnots.size()) - 1;
        for (std::size_t n = 0; n < cells.size(); ++n) {
            // Patches are created the first time their number turns up, so cells that repeat a
            // number share one patch. {0, 0} yields one patch over two rows, {0, 1} two separate
            // patches.
            while (static_cast<int32_t>(made.size()) <= cells[n])
                made.push_back(patches.createPatch(packOrders(order, order), 1).index());
            patches.setGridCell(grid, static_cast<int32_t>(n) % columns,
                                static_cast<int32_t>(n) / columns, made[static_cast<std::size_t>(cells[n])]);
        }
        // The function is added after every cell has been assigned, because the domain read here
        // must cover all the cells of the patch. For {0, 0} over T knots 0, 0.5 and 1 that is the
        // whole range from 0 to 1.
        for (int32_t p : made) {
            const ParamBox domain = PatchHandle(&surface, p).domain();
            addBFunToPatch(surface, piece.s.data(), 5, piece.t.data(), 5, domain, 1.0, p);
        }
    }
};

} // namespace

TEST(ElemBezier, GridStripReachesThePatchBorderAwayFromTheEdge)
{
    struct Case {
        std::vector<int32_t> cells; // column 0, rows 0 and 1
        double width;
    };
    // Both grids have a T knot at 0.5, but it limits the strip only where the patch changes. One
    // patch in both rows lets the strip run to 1; two patches stop it at 0.5.
    const Case cases[] = {{{0, 0}, 1.0}, {{0, 1}, 0.5}};
    for (const Case& c : cases) {
        GridOfElem g({0, 1}, {0, 0.5, 1}, c.cells);
        double width = 0, coefficients[16];
        BezierOrders orders;
        ASSERT_TRUE(computeStripBezier(g.surface, &g.elem, &g.elem + 1, 1, 0.0, 0.2, 0.6, width,
                                       coefficients, 16, orders));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(orders, (BezierOrders{4, 4}));
        expectStripMatches(coefficients, 1, 0.0, 0.2, 0.6, c.width, {g.piece});
    }
}

TEST(ElemBezier, BoxOfThePatchDomainCopiesItsValues)
{
    GridOfElem g({0, 1}, {0, 1}, {0});
    // Passed in uninitialised: the comparison holds only if the call sets the values itself
    // instead of adding to what the buffer contains. Equality is exact, since a box equal to the
    // patch domain needs no subdivision and so no rounding.
    double c[16];
    BezierOrders orders;
    ASSERT_TRUE(accumulateElemBezier(g.surface, &g.elem, &g.elem + 1,
                                     ParamBox(ST_PARAMETER, 0, 1, 0, 1), c, 16, orders));
    const PatchHandle p = PatchGridHandle(&g.surface, g.grid).patchAt(0, 0);
    for (int32_t k = 0; k < 16; ++k)
        EXPECT_EQ(c[k], p.controlData().get(static_cast<std::size_t>(k)));
}

TEST(ElemBezier, HigherOrdersMustFitTheBuffer)
{
    GridOfElem g({0, 1}, {0, 1}, {0}, 7);
    double c[49];
    BezierOrders orders;
    const ParamBox box(ST_PARAMETER, 0.55, 0.9, 0.3, 0.8);
    // Order 7 in both directions needs 7 * 7 = 49 values. The array has that room, but the
    // capacity passed is 16, and it is the capacity that must make the call fail.
    EXPECT_FALSE(accumulateElemBezier(g.surface, &g.elem, &g.elem + 1, box, c, 16, orders));
    double width = 0;
    EXPECT_FALSE(computeElemBezier(g.surface, &g.elem, &g.elem + 1,
                                   g.mesh.link(static_cast<int32_t>(g.middle()), 0), 0.2, 0.6, width,
                                   c, 16, orders));

    // A cubic piece first, then the order-7 grid: the sum is raised to order 7.
    const ElementIndex plain = g.plainElem({0.5, 0.25, 0});
    // With the cubic first, the sum starts as a 4 x 4 net and has to be raised when the order-7
    // grid arrives. The box starts at s = 0.55 and t = 0.3, past the cubic's lines at 0.5 and
    // 0.25, so a single polynomial can match the sum.
    const ElementIndex list[2] = {plain, g.elem};
    ASSERT_TRUE(accumulateElemBezier(g.surface, list, list + 2, box, c, 49, orders));
    EXPECT_EQ(orders, (BezierOrders{7, 7}));
    for (double u : {0.0, 0.5, 1.0})
        for (double v : {0.0, 0.3, 1.0}) {
            const double s = 0.55 + 0.35 * u, t = 0.3 + 0.5 * v;
            EXPECT_NEAR(cxtest::evaluateBezierGrid(c, 7, 7, u, v), kMiddlePiece.at(s, t) + g.piece.at(s, t),
                        1e-12);
        }
}

TEST(ElemBezier, PlainElemOverItsBoxEqualsTheFunctionAddedToAPatch)
{
    Faces f;
    const ElementIndex e = f.plainElem({0.5, 0.25, 0}, 1.5);
    // The box begins exactly on the knot lines s = 0.5 and t = 0.25 and ends before the next ones
    // at 1.5 and 1.25. The function is one bicubic over it, and both routes must give the same 16
    // values.
    const ElemBox eb{0.5, 1.0, 0.25, 1.0};
    f.fn.get()->elemCache().setBox(e, eb);
    const ParamBox box(ST_PARAMETER, eb.minS, eb.maxS, eb.minT, eb.maxT);
    double c[16];
    BezierOrders orders;
    ASSERT_TRUE(accumulateElemBezier(f.surface, &e, &e + 1, box, c, 16, orders));

    FnPatch patches(&f.surface);
    const int32_t p = patches.createPatch(packOrders(4, 4), 1).index();
    ASSERT_TRUE(addBFunToPatch(f.surface, kMiddlePiece.s.data(), 5, kMiddlePiece.t.data(), 5, box,
                               1.5, p));
    const PatchValues values = patches.getPatchData(p);
    for (int32_t k = 0; k < 16; ++k)
        EXPECT_NEAR(c[k], values.get(static_cast<std::size_t>(k)), 1e-15);
}

TEST(AddBFunToPatch, RaisesTheCubicToThePatchOrders)
{
    struct Case {
        int32_t sOrder, tOrder;
        bool adds;
    };
    // A cubic has order 4, so higher orders can hold it exactly, each direction being raised
    // separately as in 4 x 7. Order 3 cannot, and the call must then refuse and leave the patch as
    // it was.
    const Case cases[] = {{4, 4, true}, {7, 7, true}, {4, 7, true}, {3, 4, false}};
    const Piece piece = kMiddlePiece;
    const ParamBox box(ST_PARAMETER, 0.6, 0.9, 0.3, 1.2);
    for (const Case& c : cases) {
        Faces f;
        FnPatch patches(&f.surface);
        const int32_t p = patches.createPatch(packOrders(c.sOrder, c.tOrder), 1).index();
        patches.setPatchValue(p, 0, 0.25); // added to, not replaced
        EXPECT_EQ(addBFunToPatch(f.surface, piece.s.data(), 5, piece.t.data(), 5, box, 2.0, p), c.adds);
        std::vector<double> values(static_cast<std::size_t>(c.sOrder * c.tOrder));
        patches.getPatchData(p).read(values.data(), values.size());
        if (!c.adds) {
            EXPECT_EQ(values[0], 0.25);
            continue;
        }
        // Evaluation is linear in the coefficients, so subtracting a net that holds just the
        // starting 0.25 leaves the added function alone. Had the call replaced the value, the
        // difference would be off near u = v = 0.
        std::vector<double> base(values.size(), 0.0);
        base[0] = 0.25;
        for (double u : {0.0, 0.35, 1.0})
            for (double v : {0.0, 0.6, 1.0}) {
                const double s = 0.6 + 0.3 * u, t = 0.3 + 0.9 * v;
                EXPECT_NEAR(cxtest::evaluateBezierGrid(values.data(), c.sOrder, c.tOrder, u, v) -
                                cxtest::evaluateBezierGrid(base.data(), c.sOrder, c.tOrder, u, v),
                            2.0 * piece.at(s, t), 1e-12)
                    << c.sOrder << " x " << c.tOrder;
            }
    }
}

TEST(AddBFunToPatch, NothingThatIsNotFiniteReachesThePatch)
{
    const double nan = std::nan("");
    const V flat{0.5, 0.5, 0.5, 0.5, 0.5};
    struct Case {
        const V* s;
        ParamBox box;
        double weight;
    };
    // Three separate sources of bad numbers: coincident knots over a box of no width, where the
    // basis ratios become 0 / 0; a NaN box bound, for which every ordered comparison is false; and
    // a NaN weight, which would spoil each product. The call must return false and leave all 16
    // values at zero.
    const Case cases[] = {
        {&flat, ParamBox(ST_PARAMETER, 0.5, 0.5, 0.3, 0.9), 1.0},
        {&kMiddlePiece.s, ParamBox(ST_PARAMETER, nan, 0.9, 0.3, 0.9), 1.0},
        {&kMiddlePiece.s, ParamBox(ST_PARAMETER, 0.6, 0.9, 0.3, 0.9), nan},
    };
    for (const Case& c : cases) {
        Faces f;
        FnPatch patches(&f.surface);
        const int32_t p = patches.createPatch(packOrders(4, 4), 1).index();
        EXPECT_FALSE(addBFunToPatch(f.surface, c.s->data(), 5, kMiddlePiece.t.data(), 5, c.box, c.weight, p));
        for (int32_t k = 0; k < 16; ++k)
            EXPECT_EQ(patches.getPatchData(p).get(static_cast<std::size_t>(k)), 0.0);
    }

    // A strip with a NaN end adds nothing either.
    Faces f;
    const ElementIndex e = f.plainElem({0.5, 0.25, 0}, 1.0);
    double width = 0, coefficients[16];
    BezierOrders orders;
    // The return value is deliberately left out of the check; what matters here is that the NaN
    // does not spread into the coefficients, which must all be zero.
    computeStripBezier(f.surface, &e, &e + 1, 1, 0.0, nan, 0.9, width, coefficients, 16, orders);
    for (double x : coefficients)
        EXPECT_EQ(x, 0.0);
}
