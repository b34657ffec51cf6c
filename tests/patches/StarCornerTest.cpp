// Star corner pieces: the corner frame of a star vertex on a face and the tangent-plane join
// of two pieces across a spoke edge.
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "cx4/KnotVector"
#include "fixtures/BezierGrid.h"
#include "fixtures/CubicBasis.h"
#include "fixtures/TestMeshes.h"
#include "geometry/ParamBox.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "patches/StarCorner.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace cx4;

namespace {

// Three lines of coefficients along a spoke, counted outward from the star vertex: b on the shared
// boundary, a and c one step inside the pieces on either side.
struct Join {
    double a[8];
    double b[8];
    double c[8];
};

// Old values that differ everywhere, so an unwritten place or a lost slope difference shows.
Join oldValues(double g)
{
    Join j{};
    for (int k = 0; k < 8; ++k) {
        j.a[k] = 0.3 + 0.11 * k;
        j.b[k] = -5.0 - k;
        j.c[k] = 1.7 - 0.23 * k;
    }
    // The one old boundary value that counts: the other seven in b are expected to be rebuilt from
    // it.
    j.b[7] = g;
    return j;
}

TEST(StarCornerCoefficients, SlopeSumsFollowValenceAndBoundaryFollowsBase)
{
    const double pi = std::acos(-1.0);
    struct Case {
        uint32_t n;
        double x2, x3, x4, g;
        // This is 2/3 cos(2 pi / n) / x3. The cosine is -1/2 for n = 3, 0 for n = 4 and 1/2 for n
        // = 6, which gives the short forms in the table; the first case comes to -4/3.
        double cp; // expected slope sum factor near the vertex
    };
    const Case cases[] = {
        {3, 0.5, 0.25, 0.75, 2.6, -1.0 / (3.0 * 0.25)},
        {6, 1.0, 0.5, 0.25, 1.3, 1.0 / (3.0 * 0.5)},
        {5, 0.25, 2.0, 0.5, -3.9, 2.0 / 3.0 * std::cos(2.0 * pi / 5.0) / 2.0},
        {4, 0.5, 0.5, 0.5, 1.0, 0.0},
        {3, 0.5, 0.25, 0.75, 0.0, -1.0 / (3.0 * 0.25)},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << "n " << t.n << " G " << t.g);
        Join j = oldValues(t.g);
        const Join before = j;
        starCornerCoefficients(t.n, t.x2, t.x3, t.x4, j.a, j.b, j.c);

        // With G = 2.6, h is 0.2 and the boundary reads 0, 0, 0, 0.2, 0.4, 0.8, 1.4, 2.6. With G =
        // 0 the whole boundary and the slope sums vanish, leaving only the slope differences.
        const double h = t.g / 13.0;
        const double boundary[8] = {0, 0, 0, h, 2 * h, 4 * h, 7 * h, t.g};
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(j.b[k], boundary[k], 1e-14) << "b" << k;

        // Outward slopes on the two sides add up to c' H next to the vertex, to 0 further out.
        for (int k = 0; k < 8; ++k) {
            // x2 and x4 are the widths across the spoke on the a and c sides, so dividing by them
            // makes slopes of the coefficient steps. In the first case the sum at k = 2 to 4 is
            // -4/3 * 0.2, about -0.267.
            const double sum = (j.a[k] - j.b[k]) / t.x2 + (j.c[k] - j.b[k]) / t.x4;
            const double want = (k >= 2 && k <= 4) ? t.cp * h : 0.0;
            EXPECT_NEAR(sum, want, 1e-12) << "slope sum " << k;
        }
        // The difference of the first-line slopes survives where it is read.
        for (int k = 3; k < 8; ++k)
            EXPECT_NEAR(j.c[k] / t.x4 - j.a[k] / t.x2, before.c[k] / t.x4 - before.a[k] / t.x2, 1e-12)
                << "slope difference " << k;
        // For k = 0 and 1 the boundary and the slope sum are both 0, so a zero on one side forces
        // a zero on the other. Checking a[0] and c[1] therefore settles c[0] and a[1] too, and
        // shows that the old differences are not kept there.
        EXPECT_EQ(j.a[0], 0.0);
        EXPECT_EQ(j.c[1], 0.0);
    }
}

TEST(StarCornerCoefficients, ZeroBaseKeepsOnlySlopeDifferences)
{
    Join j = oldValues(0.0);
    const Join before = j;
    starCornerCoefficients(5, 0.5, 0.5, 0.25, j.a, j.b, j.c);
    for (int k = 3; k < 8; ++k) {
        // With b = 0 and a zero sum, the two slopes are opposite and each is half the old
        // difference. For k = 3, a was 0.63 and c 1.01, so the difference is 4.04 - 1.26 = 2.78, d
        // is 1.39, and the new values are a = -0.695 and c = 0.3475.
        const double d = (0.5 * before.c[k] - 0.25 * before.a[k]) / (0.5 * 0.25) * 0.5;
        EXPECT_NEAR(j.a[k], -d * 0.5, 1e-14);
        EXPECT_NEAR(j.c[k], d * 0.25, 1e-14);
    }
}

TEST(StarCornerFrame, CornerGivesCodeAndExtents)
{
    const ParamBox box(3, 0.0, 2.0, 0.0, 1.0);
    struct Case {
        double s, t;
        // Codes run from (sMin, tMin) by way of (sMin, tMax) and (sMax, tMax) to (sMax, tMin). An
        // odd code is a quarter turn, so the two extents of the 2 x 1 box trade places.
        int32_t code;
        double extS, extT;
    };
    const Case cases[] = {
        {0.0, 0.0, 0, 2.0, 1.0},
        {0.0, 1.0, 1, 1.0, 2.0},
        {2.0, 1.0, 2, 2.0, 1.0},
        {2.0, 0.0, 3, 1.0, 2.0},
        {1e-9, 1.0, 1, 1.0, 2.0}, // within tol of sMin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "corner " << c.s << ", " << c.t);
        const StarCornerFrame f = starCornerFrame(box, c.s, c.t, 1e-6);
        EXPECT_EQ(f.code, c.code);
        EXPECT_NEAR(f.extS, c.extS, 1e-8);
        EXPECT_NEAR(f.extT, c.extT, 1e-8);
    }
}

using V = std::vector<double>;

// Explicit Elems of one grip, each with a single cubic patch over [0, 1] x [0, ext] whose
// coefficient (i, j) is 10 i + j + shift.
struct StarElems {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    // Holds the address of surface, so surface must stay declared before it: members are built in
    // that order and destroyed in reverse.
    FnBFun fn{&surface};

    explicit StarElems(int32_t valence)
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildStar(manip, valence);
        manip.commitStep();
    }

    // fixtureFace counts faces as the fixture does, and mesh.face turns it into the surface's own
    // index. extS and extT are measured in the Elem's own, already turned directions. With
    // coefficients 10 i + j, a value read back later tells which place it came from.
    ElementIndex addPiece(uint32_t grip, int32_t fixtureFace, double extS, double extT, double shift)
    {
        const ElementIndex e = fn.createExplicitElem(grip, static_cast<uint32_t>(mesh.face(fixtureFace))).elem();
        FnPatch patches(&surface);
        // createExplicitElem has already given the Elem a grid, so this one is filled and no
        // second grid is created.
        const int32_t g = static_cast<int32_t>(ElemRef(e, &surface).grid());
        patches.insertGridKnot(g, 1, 0.0, 0.0);
        patches.insertGridKnot(g, 1, extS, 0.0);
        patches.insertGridKnot(g, 2, 0.0, 0.0);
        patches.insertGridKnot(g, 2, extT, 0.0);
        const int32_t p = patches.createPatch(packOrders(4, 4), 1).index();
        for (int16_t i = 0; i < 4; ++i)
            for (int16_t j = 0; j < 4; ++j)
                patches.setPatchValue(p, i, j, 10.0 * i + j + shift);
        patches.setGridCell(g, 0, 0, p);
        return e;
    }

    PatchGridHandle grid(ElementIndex e) { return ElemRef(e, &surface).patchGrid(); }

    static V knots(const PatchGridHandle& h, int32_t direction)
    {
        V out;
        // Both directions share one knot numbering, with the S knots first. A direction with n
        // cells has n + 1 knots, so in a 3 x 3 grid S takes 0 to 3 and T takes 4 to 7; the loop
        // bound is inclusive for the same reason.
        const int32_t first = direction == 1 ? 0 : h.getSCount() + 1;
        for (int32_t i = 0; i <= h.count(direction); ++i)
            out.push_back(h.knot(first + i));
        return out;
    }
};

TEST(StarCornerPiece, CornerAtHighSLowTTurnsAndCutsTheStartPatch)
{
    StarElems f(5);
    // The corner (2, 0) has code 3, so the 2 x 1 box is seen turned: local S covers 1 and local T
    // covers 2.
    const ElementIndex e = f.addPiece(3, 0, 1.0, 2.0, 0.0);
    const ParamBox box(3, 0.0, 2.0, 0.0, 1.0);
    const ElemRef piece = buildStarCornerPiece(f.surface, 3, static_cast<uint32_t>(f.mesh.face(0)), box,
                                               {2.0, 0.0, 1.0});
    ASSERT_TRUE(piece.exists());
    // The piece is built in the Elem that was already there, and no new one is made.
    EXPECT_EQ(piece.elem(), e);
    const PatchGridHandle g = f.grid(e);
    // Each extent is cut at a quarter and a half: 0.25 and 0.5 of 1 in S, 0.5 and 1 of 2 in T.
    EXPECT_EQ(StarElems::knots(g, 1), (V{0, 0.25, 0.5, 1}));
    EXPECT_EQ(StarElems::knots(g, 2), (V{0, 0.5, 1, 2}));
    const ElemOrigin o = piece.origin();
    EXPECT_EQ(o.u, 2.0);
    EXPECT_EQ(o.v, 0.0);
    EXPECT_EQ(o.turn, 3u);

    // Corner values survive the cuts, so the outer corners show the turn R(j, 3 - i) = F(i, j).
    struct Corner {
        int32_t column, row;
        uint16_t i, j;
        double face; // F at the face-frame place that lands here
    };
    // F(i, j) is 10 i + j. For instance F(3, 0) = 30 goes to R(0, 3 - 3) = R(0, 0), and F(0, 3) =
    // 3 goes to R(3, 3). Cutting a Bezier patch keeps its corner coefficients, which is why only
    // the outer corners of the outer cells can be compared with the start values.
    const Corner corners[] = {
        {0, 0, 0, 0, 30.0}, // F(3, 0)
        {2, 0, 3, 0, 33.0}, // F(3, 3)
        {0, 2, 0, 3, 0.0},  // F(0, 0)
        {2, 2, 3, 3, 3.0},  // F(0, 3)
    };
    for (const Corner& c : corners) {
        const PatchHandle p = g.patchAt(c.column, c.row);
        ASSERT_TRUE(p.isValid());
        EXPECT_NEAR(p.coefficient(c.i, c.j), c.face, 1e-12) << c.column << ", " << c.row;
    }
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t r = 0; r < 3; ++r)
            EXPECT_TRUE(g.patchAt(c, r).isValid()) << c << ", " << r;
}

TEST(StarCornerPiece, GripWithoutElemOnFaceGivesNoPiece)
{
    StarElems f(5);
    // The grip does have an Elem, but on face 1, so the request for face 0 must come back empty
    // instead of picking up the neighbour's piece.
    f.addPiece(3, 1, 1.0, 1.0, 0.0);
    const ElemRef piece = buildStarCornerPiece(f.surface, 3, static_cast<uint32_t>(f.mesh.face(0)),
                                               ParamBox(3, 0.0, 1.0, 0.0, 1.0), {0.0, 0.0, 1.0});
    EXPECT_FALSE(piece.exists());
}

// Faces 0 and 1 of a valence-5 star share spoke (0, 2): it runs into the star vertex on face
// 0 and leaves it on face 1.
TEST(StarCoefficients, JoinAcrossSpokeMeetsTheTangentPlaneCondition)
{
    const double pi = std::acos(-1.0);
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "faces swapped" : "faces in order");
        // A fresh star for each order, since the join rewrites both pieces.
        StarElems f(5);
        const ElementIndex e1 = f.addPiece(7, 0, 1.0, 1.0, 0.0);
        const ElementIndex e2 = f.addPiece(7, 1, 1.0, 1.0, 5.0);
        // Only the arguments are swapped: e1 stays on face 0 and e2 on face 1, so the same checks
        // show that the order of the faces doesn't matter.
        const uint32_t a = static_cast<uint32_t>(f.mesh.face(swapped ? 1 : 0));
        const uint32_t b = static_cast<uint32_t>(f.mesh.face(swapped ? 0 : 1));
        buildStarCoefficients(f.surface, 7, static_cast<uint32_t>(f.mesh.vert(0)), a, b);

        // Taken after the build, which cuts the single cells into three by three.
        const PatchGridHandle g1 = f.grid(e1);
        const PatchGridHandle g2 = f.grid(e2);
        ASSERT_EQ(g1.getSCount(), 3);
        ASSERT_EQ(g2.getTCount(), 3);
        double av[8], bv[8], cv[8];
        for (int k = 0; k < 8; ++k) {
            // Neighbouring cubic cells share their end coefficient, so a cell advances the count
            // by 3, not 4. For example k = 7 is place 1 in cell 2, and k = 3 is place 0 in cell 1
            // as well as place 3 in cell 0.
            const int cell = k / 3;
            const uint16_t at = static_cast<uint16_t>(k - 3 * cell);
            // The spoke is the line i = 0 of the first piece, running along T, and the line j = 0
            // of the second, running along S. The line next to it is therefore i = 1 here and j =
            // 1 there.
            av[k] = g1.patchAt(0, cell).coefficient(1, at);
            bv[k] = g2.patchAt(cell, 0).coefficient(at, 0);
            cv[k] = g2.patchAt(cell, 0).coefficient(at, 1);
            EXPECT_EQ(g1.patchAt(0, cell).coefficient(0, at), bv[k]) << "boundary " << k;
            // At a joint the value is stored in both cells. The loop reads the later cell, so the
            // copy at the end of the earlier one is compared here; if they differed, the piece
            // would tear inside.
            if (k == 3 || k == 6) {
                EXPECT_EQ(g1.patchAt(0, cell - 1).coefficient(1, 3), av[k]) << "joint " << k;
                EXPECT_EQ(g2.patchAt(cell - 1, 0).coefficient(3, 1), cv[k]) << "joint " << k;
            }
        }
        const double h = bv[7] / 13.0;
        // With h = 0 the boundary and slope checks would hold for plain zeros and prove little.
        EXPECT_NE(h, 0.0);
        // The multiples keep the slope steady over the cuts at 0.25 and 0.5. At k = 6 the steps
        // are 3 h over a width of 0.25 and, up to b[7] = 13 h, 6 h over a width of 0.5: 12 h on
        // both sides.
        const double boundary[7] = {0, 0, 0, h, 2 * h, 4 * h, 7 * h};
        for (int k = 0; k < 7; ++k)
            EXPECT_NEAR(bv[k], boundary[k], 1e-12) << "b" << k;
        // The first cut of an extent of 1 is at 0.25, and that width serves on both sides and
        // along the spoke. For valence 5 the factor cp is then about 0.824.
        const double w = 0.25;
        const double cp = 2.0 / 3.0 * std::cos(2.0 * pi / 5.0) / w;
        for (int k = 0; k < 8; ++k) {
            const double sum = (av[k] - bv[k]) / w + (cv[k] - bv[k]) / w;
            EXPECT_NEAR(sum, (k >= 2 && k <= 4) ? cp * h : 0.0, 1e-9) << "slope sum " << k;
        }
    }
}

TEST(StarCoefficients, PairIsSkippedWithoutBothPiecesOrWidths)
{
    struct Case {
        const char* name;
        bool secondElem;
        double tolerance;
        int32_t secondFace; // fixture face given as the second face
    };
    // In the second case the first cells would be a quarter of 1 wide, exactly the tolerance, so
    // equality already counts as too narrow. In the third, fixture faces 0 and 2 both have Elems
    // but are not neighbours around the star vertex.
    const Case cases[] = {
        {"no Elem on the second face", false, 1e-9, 1},
        {"cells no wider than tolerance", true, 0.25, 1},
        {"faces share no spoke", true, 1e-9, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StarElems f(5);
        f.surface.setTolerance(c.tolerance);
        const ElementIndex e1 = f.addPiece(7, 0, 1.0, 1.0, 0.0);
        ElementIndex e2 = kNoElem;
        if (c.secondElem)
            e2 = f.addPiece(7, c.secondFace, 1.0, 1.0, 5.0);
        // Kept to show that a skipped pair isn't turned either: the skip has to come before either
        // piece is changed.
        const ElemOrigin before = ElemRef(e1, &f.surface).origin();
        buildStarCoefficients(f.surface, 7, static_cast<uint32_t>(f.mesh.vert(0)),
                              static_cast<uint32_t>(f.mesh.face(0)), static_cast<uint32_t>(f.mesh.face(c.secondFace)));
        for (const ElementIndex e : {e1, e2}) {
            if (e == kNoElem)
                continue;
            const PatchGridHandle g = f.grid(e);
            // Still one cell with the coefficients addPiece wrote, so neither the cuts nor the
            // join reached a piece. The shift of 5 tells the second piece from the first.
            EXPECT_EQ(g.getCellCount(), 1);
            const PatchHandle p = g.patchAt(0, 0);
            for (uint16_t i = 0; i < 4; ++i)
                for (uint16_t j = 0; j < 4; ++j)
                    ASSERT_EQ(p.coefficient(i, j), 10.0 * i + j + (e == e1 ? 0.0 : 5.0));
        }
        EXPECT_EQ(ElemRef(e1, &f.surface).origin(), before);
    }
}

// Local knot lines of a grip with intervals S {0.5, 1, 1.5, 2}, T {1, 0.75, 0.6, 2}: spans
// next to the anchor of at least 0.5 each way, and no two sides alike, so a wrong turn or a
// wrong interval shows in the values.
const V kLocalS{-1.5, -1.0, 0.0, 1.5, 3.5};
// Likewise -1.75 = -(0.75 + 1) and 2.6 = 0.6 + 2.
const V kLocalT{-1.75, -0.75, 0.0, 0.6, 2.6};

TEST(StarCornerPatch, FillMatchesTheGripFunctionInEveryTurn)
{
    for (uint32_t turn = 0; turn < 4; ++turn) {
        SCOPED_TRACE(testing::Message() << "turn " << turn);
        StarElems f(5);
        const uint32_t grip = 4;
        f.fn.get()->bfunCache().setGripKnots(grip, KnotVector({0.5, 1, 1.5, 2}, {1, 0.75, 0.6, 2}));
        const ElementIndex e =
            f.fn.createElem(ElemOrigin{0.0, 0.0, turn}, grip, static_cast<uint32_t>(f.mesh.face(0))).elem();
        FnPatch patches(&f.surface);
        const PatchHandle p = patches.createPatch(packOrders(4, 4), 1);
        // Half a unit each way stays inside one knot span in any of the four turns, the tightest
        // being 0.6 in T. The function is then a single bicubic over the box, and a 4 x 4 patch
        // can match it up to rounding.
        const ParamBox box(3, 0.0, 0.5, 0.0, 0.5);
        fillStarCornerPatch(f.surface, e, box, p);

        double values[16];
        for (uint16_t j = 0; j < 4; ++j)
            for (uint16_t i = 0; i < 4; ++i)
                values[i + 4 * j] = PatchHandle(&f.surface, p.index()).coefficient(i, j);
        for (const double u : {0.0, 0.3, 0.8, 1.0})
            for (const double v : {0.0, 0.45, 1.0}) {
                const double s = 0.5 * u;
                const double t = 0.5 * v;
                // Face point to the function's local offsets.
                double du = s, dv = t;
                // Both offsets are computed from s and t, never from each other. With turn 1, u =
                // 0.8 and v = 1 give s = 0.4 and t = 0.5, hence du = -0.5 and dv = 0.4.
                switch (turn) {
                case 1: du = -t, dv = s; break;
                case 2: du = -s, dv = -t; break;
                case 3: du = t, dv = -s; break;
                default: break;
                }
                const double want = cxtest::cubicBasis(kLocalS, du) * cxtest::cubicBasis(kLocalT, dv);
                EXPECT_NEAR(cxtest::evaluateBezierGrid(values, 4, 4, u, v), want, 1e-12) << u << ", " << v;
            }
    }
}

TEST(StarCornerPatch, NoSinglePolynomialOverTheBoxGivesZeros)
{
    struct Case {
        const char* name;
        ParamBox box;
    };
    // With turn 0 the box is in the function's own directions, where S support runs from -1.5 to
    // 3.5 with a knot at 1.5. The boxes lie beyond 3.5, start right at it, and straddle 1.5; the T
    // range stays within one span, so S alone decides.
    const Case cases[] = {
        {"support misses the box", ParamBox(3, 5.0, 6.0, 0.0, 0.5)},
        {"support touches the box within tolerance", ParamBox(3, 3.5, 4.0, 0.0, 0.5)},
        {"a knot line crosses the box", ParamBox(3, 0.0, 2.0, 0.0, 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StarElems f(5);
        f.fn.get()->bfunCache().setGripKnots(4, KnotVector({0.5, 1, 1.5, 2}, {1, 0.75, 0.6, 2}));
        const ElementIndex e = f.fn.createElem(ElemOrigin{0.0, 0.0, 0}, 4, static_cast<uint32_t>(f.mesh.face(0))).elem();
        FnPatch patches(&f.surface);
        const int32_t p = patches.createPatch(packOrders(4, 4), 1).index();
        // Filled with 9 beforehand, so the zeros below must have been written by the call and
        // can't be left over from a new patch.
        for (int32_t k = 0; k < 16; ++k)
            patches.setPatchValue(p, k, 9.0);
        fillStarCornerPatch(f.surface, e, c.box, PatchHandle(&f.surface, p));
        for (uint16_t i = 0; i < 4; ++i)
            for (uint16_t j = 0; j < 4; ++j)
                EXPECT_EQ(PatchHandle(&f.surface, p).coefficient(i, j), 0.0);
    }
}

} // namespace
