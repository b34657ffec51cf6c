// Explicit quadrant patches of a grip's blending function on listed faces: the whole pipeline
// against the tensor-product B-spline, the rows a neighbour outside the list fixes across
// ordinary and sharp edges, grids in the Elem's turned frame, and grids replaced, never left
// behind.
#include "patches/BFunPatch.h"

#include "bfun/BFunShapeTable.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "cx4/KnotVector"
#include "cx4/mini_vector"
#include "fixtures/TensorGrid.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/SortedVector.h"
#include "geometry/BezierBasis.h"
#include "geometry/BezierPatch.h"
#include "geometry/ParamBox.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "navigation/VertCompass.h"
#include "navigation/IFacePos.h"
#include "patches/ElemBezier.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "patches/GripElems.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace cx4;

namespace {

using Quadrant = BezierPatchFixed<4, 4, double>;

using cxtest::TensorGrid;

// The B-spline of the grip at vertex (gi, gj), laid as plain Elems on its 4 x 4 support faces,
// each placed so that the function's frame has the grip at its origin, turned by q quarters
// against the faces: the function's (S, T) is (X, Y), (-Y, X), (-X, -Y) or (Y, -X) for the
// grid's offsets (X, Y) from the grip.
struct SupportOfGrip {
    TensorGrid& grid;
    int32_t gi, gj;
    int32_t grip;
    uint32_t turn;
    std::map<int32_t, ElementIndex> elems; // by face
    double sKnots[5];
    double tKnots[5];

    SupportOfGrip(TensorGrid& g, int32_t i0, int32_t j0, uint32_t q = 0)
        : grid(g), gi(i0), gj(j0), grip(g.grip(i0, j0)), turn(q)
    {
        double xs[5], ys[5];
        for (int32_t k = 0; k < 5; ++k) {
            xs[k] = grid.x(gi - 2 + k) - grid.x(gi);
            ys[k] = grid.y(gj - 2 + k) - grid.y(gj);
        }
        // Ascending knots of -X are the negated X knots read backwards.
        const auto fill = [](double* out, const double* in, bool negate) {
            for (int32_t k = 0; k < 5; ++k)
                out[k] = negate ? -in[4 - k] : in[k];
        };
        switch (turn) {
        case 1: fill(sKnots, ys, true), fill(tKnots, xs, false); break;
        case 2: fill(sKnots, xs, true), fill(tKnots, ys, true); break;
        case 3: fill(sKnots, ys, false), fill(tKnots, xs, true); break;
        default: fill(sKnots, xs, false), fill(tKnots, ys, false); break;
        }
        const auto step = [](const double* k, int32_t i) { return k[i + 1] - k[i]; };
        const KnotVector knots({step(sKnots, 0), step(sKnots, 1), step(sKnots, 2), step(sKnots, 3)},
                               {step(tKnots, 0), step(tKnots, 1), step(tKnots, 2), step(tKnots, 3)});
        const uint32_t shape = static_cast<uint32_t>(internBFunShape(BFunShapeTable::instance(), knots));
        FnBFun fn(&grid.surface);
        for (int32_t j = gj - 2; j < gj + 2; ++j) {
            for (int32_t i = gi - 2; i < gi + 2; ++i) {
                const ElemOrigin origin{grid.x(gi) - grid.x(i), grid.y(gj) - grid.y(j), turn};
                const ElementIndex e = fn.createElem(origin, static_cast<uint32_t>(grip),
                                                     static_cast<uint32_t>(grid.face(i, j))).elem();
                fn.setElemShape(e, shape);
                elems[grid.face(i, j)] = e;
            }
        }
    }

    // Face (i, j) in the function's frame: S range, then T range, each ascending.
    ParamBox faceBox(int32_t i, int32_t j) const
    {
        const double x0 = grid.x(i) - grid.x(gi), x1 = grid.x(i + 1) - grid.x(gi);
        const double y0 = grid.y(j) - grid.y(gj), y1 = grid.y(j + 1) - grid.y(gj);
        switch (turn) {
        case 1: return ParamBox(3, -y1, -y0, x0, x1);
        case 2: return ParamBox(3, -x1, -x0, -y1, -y0);
        case 3: return ParamBox(3, y0, y1, -x1, -x0);
        default: return ParamBox(3, x0, x1, y0, y1);
        }
    }

    // The function's Bezier net over a box of the function's frame.
    void expected(const ParamBox& box, double* out) const
    {
        std::fill(out, out + 16, 0.0);
        accumulateBezierCoefficients(grid.surface.tolerance(), sKnots, 5, tKnots, 5, box, 1.0, out, 4, 4);
    }
};

// The 16 values of the patch in cell (column, row) of the Elem's grid.
std::vector<double> cellValues(CorvexSurface& surface, ElementIndex elem, int32_t column, int32_t row)
{
    const PatchGridHandle grid = ElemRef(elem, &surface).patchGrid();
    const PatchHandle patch = grid.patchAt(column, row);
    std::vector<double> values(16, -99.0);
    if (patch.isValid() && patch.getPointCount() == 16)
        patch.controlData().read(values.data(), 16);
    return values;
}

template <typename T>
int32_t liveCount(const ElementList<T>& list)
{
    int32_t n = 0;
    for (auto it = list.begin(); !it.atEnd(); ++it)
        ++n;
    return n;
}

} // namespace

TEST(BFunPatchFaces, ListedFacesOfATensorGridCarryTheBSplineWhateverTheListHolds)
{
    // Neighbours outside the list are continued into the listed faces; on a tensor grid the
    // continued function is the B-spline itself, so every quadrant must match it.
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> faces; // offsets from the grip's vertex
    };
    const Case cases[] = {
        {"whole support", {{-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {-2, -1}, {-1, -1}, {0, -1}, {1, -1},
                           {-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {-2, 1}, {-1, 1}, {0, 1}, {1, 1}}},
        {"left half", {{-2, -2}, {-1, -2}, {-2, -1}, {-1, -1}, {-2, 0}, {-1, 0}, {-2, 1}, {-1, 1}}},
        {"round the grip", {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}},
        {"one face", {{-1, -1}}},
        {"a diagonal pair", {{-2, -1}, {-1, 0}}},
    };
    for (const uint32_t turn : {0u, 1u, 2u, 3u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", turn " << turn);
            TensorGrid grid({0.75, 1.5, 0.5, 2.0, 1.0, 3.0, 1.25, 0.5}, {1.0, 2.0, 0.5, 1.25, 1.75, 0.25, 1.5, 1.0});
            SupportOfGrip support(grid, 4, 4, turn);
            std::vector<int32_t> faces;
            for (const auto& [di, dj] : c.faces)
                faces.push_back(grid.face(4 + di, 4 + dj));
            BFunPatch builder(grid.surface);
            buildElemPatches(builder, support.grip, faces);
            EXPECT_EQ(builder.faces(), nullptr);

            for (const auto& [di, dj] : c.faces) {
                const int32_t i = 4 + di, j = 4 + dj;
                const ElementIndex elem = support.elems.at(grid.face(i, j));
                const PatchGridHandle g = ElemRef(elem, &grid.surface).patchGrid();
                ASSERT_TRUE(g.isValid()) << "face (" << i << ", " << j << ")";
                ASSERT_EQ(g.getSCount(), 2);
                ASSERT_EQ(g.getTCount(), 2);
                const ParamBox box = support.faceBox(i, j);
                const double sKnots[3] = {box.sMin, (box.sMin + box.sMax) / 2, box.sMax};
                const double tKnots[3] = {box.tMin, (box.tMin + box.tMax) / 2, box.tMax};
                for (int32_t k = 0; k < 3; ++k) {
                    EXPECT_NEAR(g.knot(k), sKnots[k], 1e-12);
                    EXPECT_NEAR(g.knot(3 + k), tKnots[k], 1e-12);
                }
                for (int32_t row = 0; row < 2; ++row) {
                    for (int32_t column = 0; column < 2; ++column) {
                        double expected[16];
                        support.expected(
                            ParamBox(3, sKnots[column], sKnots[column + 1], tKnots[row], tKnots[row + 1]), expected);
                        const std::vector<double> values = cellValues(grid.surface, elem, column, row);
                        for (int32_t k = 0; k < 16; ++k)
                            EXPECT_NEAR(values[k], expected[k], 1e-12)
                                << "face (" << i << ", " << j << ") cell (" << column << ", " << row << ") value ("
                                << k % 4 << ", " << k / 4 << ")";
                    }
                }
            }
        }
    }
}

namespace {

// Face (2, 2) of a 6 x 6 unit grid, listed with the face above it; the grip has no Elem on the
// face to the right, so the right side is continued with zeros.
struct RightEdgeCase {
    TensorGrid grid{{1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}};
    int32_t grip = -1;
    ElementIndex elem = kNoElem;

    explicit RightEdgeCase(bool sharp)
    {
        grip = grid.grip(2, 3);
        if (sharp) {
            // Compound grips of span 3 all round at both ends of the right edge. The grip that
            // corners the face's sector at (3, 2) reaches over the face.
            ExGrip& grips = *dynamic_cast<ExGrip*>(grid.surface.findExtension(0));
            griptest::giveCompound(grips, grid.vert(3, 2), {1, 1, 1, 1});
            griptest::giveCompound(grips, grid.vert(3, 3), {1, 1, 1, 1});
            grid.surface.touch();
            VertCompass compass(&grid.surface, grid.vert(3, 2));
            compass.seekFace(grid.face(2, 2));
            grip = FnGrip(grid.surface).getSectorCornerGrip(grid.vert(3, 2), compass.getCompass());
        }
        FnBFun fn(&grid.surface);
        elem = fn.createElem(ElemOrigin{0.0, -1.0, 0}, static_cast<uint32_t>(grip),
                             static_cast<uint32_t>(grid.face(2, 2))).elem();
        fn.createElem(ElemOrigin{0.0, 0.0, 0}, static_cast<uint32_t>(grip), static_cast<uint32_t>(grid.face(2, 3)));
    }

    // The quadrant of the face's own whole-face patch.
    Quadrant ownQuadrant(double s0, double t0)
    {
        BFunPatch fresh(grid.surface);
        fresh.setGrip(grip);
        Quadrant q;
        fresh.wholeFacePatch(fresh.getFaceFrame(grid.face(2, 2)), q.data());
        q.restrict(ParamBox(3, s0, s0 + 0.5, t0, t0 + 0.5));
        return q;
    }
};

} // namespace

TEST(BFunPatchFaces, ANeighbourAcrossAnOrdinaryEdgeFixesThreeColumnsAndAcrossASharpOneOnlyTheLast)
{
    for (const bool sharp : {false, true}) {
        SCOPED_TRACE(sharp ? "spoke value 3" : "ordinary edge");
        RightEdgeCase c(sharp);
        // Across the sharp edge the neighbour carries a piece of the grip that is not 0 on the
        // edge; across the ordinary one it has none and contributes zeros.
        if (sharp) {
            FnBFun fn(&c.grid.surface);
            const ElementIndex e = fn.createElem(ElemOrigin{0.5, 0.5, 0}, static_cast<uint32_t>(c.grip),
                                                 static_cast<uint32_t>(c.grid.face(3, 2))).elem();
            fn.setElemShape(e, static_cast<uint32_t>(internBFunShape(BFunShapeTable::instance(),
                                                                     KnotVector({1, 1, 1, 1}, {1, 1, 1, 1}))));
        }
        BFunPatch builder(c.grid.surface);
        EXPECT_EQ(builder.spokeValue(c.grid.mesh.edge(c.grid.mesh.gridVertNumber(3, 2), c.grid.mesh.gridVertNumber(3, 3))),
                  sharp ? 3 : 1);
        const Quadrant own10 = c.ownQuadrant(0.5, 0.0);
        const Quadrant own11 = c.ownQuadrant(0.5, 0.5);
        buildElemPatches(builder, c.grip, {c.grid.face(2, 2), c.grid.face(2, 3)});
        const std::vector<double> p10 = cellValues(c.grid.surface, c.elem, 1, 0);
        const std::vector<double> p11 = cellValues(c.grid.surface, c.elem, 1, 1);

        // Inner rows: no seam touches them, and the face's own values there are not 0.
        for (int32_t column = 1; column < (sharp ? 3 : 4); ++column) {
            for (int32_t row = 1; row < 3; ++row) {
                SCOPED_TRACE(testing::Message() << "column " << column << " row " << row);
                const double kept10 = own10.getPoint(column, row);
                const double kept11 = own11.getPoint(column, row);
                ASSERT_NE(kept10, 0.0) << "the face's own patch must differ from the neighbour's";
                ASSERT_NE(kept11, 0.0);
                EXPECT_NEAR(p10[column + 4 * row], sharp ? kept10 : 0.0, 1e-14);
                EXPECT_NEAR(p11[column + 4 * row], sharp ? kept11 : 0.0, 1e-14);
            }
        }
        if (sharp) {
            // Column 3 below the seam row is the neighbour's function along the shared edge:
            // s = -0.5 of its function, t from -0.5 to 0.
            const double knots[5] = {-2, -1, 0, 1, 2};
            double edge[16] = {};
            accumulateBezierCoefficients(c.grid.surface.tolerance(), knots, 5, knots, 5,
                                         ParamBox(3, -0.5, -0.25, -0.5, 0.0), 1.0, edge, 4, 4);
            for (int32_t row = 0; row < 3; ++row) {
                ASSERT_NE(edge[4 * row], 0.0);
                EXPECT_NEAR(p10[3 + 4 * row], edge[4 * row], 1e-14) << row;
            }
        }
        // Column 0 of the right quadrants is the seam: the mean across it.
        const std::vector<double> p00 = cellValues(c.grid.surface, c.elem, 0, 0);
        for (int32_t row = 0; row < 3; ++row) {
            EXPECT_NEAR(p10[4 * row], (p00[2 + 4 * row] + p10[1 + 4 * row]) / 2, 1e-14);
            EXPECT_EQ(p00[3 + 4 * row], p10[4 * row]);
        }
    }
}

TEST(BFunPatchFaces, ATurnedElemReadsTheFaceFromItsOwnCornerAndGetsItsGridInItsOwnFrame)
{
    TensorGrid grid({1, 1, 1, 1}, {1, 1, 1, 1});
    const int32_t grip = grid.grip(2, 2);
    FnBFun fn(&grid.surface);
    // Face (1, 1) seen from the function turned a quarter: its T range gives the grid's S range.
    const ElemOrigin origin{0.5, 3.0, 1};
    const ElementIndex turned = fn.createElem(origin, static_cast<uint32_t>(grip), static_cast<uint32_t>(grid.face(1, 1))).elem();
    // The same turn on a face outside the list leaves its frame unturned.
    fn.createElem(origin, static_cast<uint32_t>(grip), static_cast<uint32_t>(grid.face(2, 1)));

    BFunPatch builder(grid.surface);
    buildElemPatches(builder, grip, {grid.face(1, 1)});
    const FaceKnotFrame& inList = builder.getFaceFrame(grid.face(1, 1));
    EXPECT_EQ(inList.mCornerVerts[0], grid.vert(1, 2)) << "corner order starts at side 3";
    EXPECT_EQ(inList.mCornerVerts[1], grid.vert(1, 1));
    EXPECT_EQ(builder.getFaceFrame(grid.face(2, 1)).mCornerVerts[0], grid.vert(2, 1));

    const PatchGridHandle g = ElemRef(turned, &grid.surface).patchGrid();
    ASSERT_TRUE(g.isValid());
    // Face box [0, 1] x [0, 1]: S = ot - t in [2, 3], T = s - os in [-0.5, 0.5].
    const double knots[6] = {2.0, 2.5, 3.0, -0.5, 0.0, 0.5};
    for (int32_t k = 0; k < 6; ++k)
        EXPECT_DOUBLE_EQ(g.knot(k), knots[k]) << k;
}

TEST(BFunPatchFaces, ARebuildReplacesEveryGridAndLeavesNoneBehind)
{
    TensorGrid grid({1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1});
    SupportOfGrip support(grid, 3, 3);
    const std::vector<int32_t> faces = {grid.face(2, 2), grid.face(3, 2), grid.face(2, 3), grid.face(3, 3)};
    BFunPatch builder(grid.surface);
    buildElemPatches(builder, support.grip, faces);
    ExPatch* cache = FnPatch(&grid.surface).get();
    const int32_t grids = liveCount(cache->grids());
    const int32_t patches = liveCount(cache->patches());
    EXPECT_EQ(grids, 4);
    EXPECT_EQ(patches, 16);
    std::vector<double> first = cellValues(grid.surface, support.elems.at(grid.face(2, 2)), 1, 1);

    BFunPatch again(grid.surface);
    buildElemPatches(again, support.grip, faces);
    cache = FnPatch(&grid.surface).get();
    EXPECT_EQ(liveCount(cache->grids()), grids);
    EXPECT_EQ(liveCount(cache->patches()), patches);
    for (const int32_t face : faces) {
        const PatchGridHandle g = ElemRef(support.elems.at(face), &grid.surface).patchGrid();
        ASSERT_TRUE(g.isValid());
        EXPECT_EQ(g.parentElem().elem(), support.elems.at(face));
    }
    EXPECT_EQ(cellValues(grid.surface, support.elems.at(grid.face(2, 2)), 1, 1), first);
}

TEST(BFunPatchFaces, ADiagonalFaceOutsideTheListIsContinuedIntoTheQuadrantAtItsCorner)
{
    // Face (2, 2) with its right and top neighbours listed; the grip of corner 2 has no piece
    // on the diagonal faces, so a continued diagonal writes zeros into the corner's 3 x 3 block.
    struct Case {
        const char* name;
        bool diagonalsListed;
    };
    for (const Case c : {Case{"diagonals outside the list", false}, Case{"diagonals listed", true}}) {
        SCOPED_TRACE(c.name);
        TensorGrid grid({1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1});
        const int32_t grip = grid.grip(3, 3);
        FnBFun fn(&grid.surface);
        const ElementIndex elem = fn.createElem(ElemOrigin{1.0, 1.0, 0}, static_cast<uint32_t>(grip),
                                                static_cast<uint32_t>(grid.face(2, 2))).elem();
        fn.createElem(ElemOrigin{0.0, 1.0, 0}, static_cast<uint32_t>(grip), static_cast<uint32_t>(grid.face(3, 2)));
        fn.createElem(ElemOrigin{1.0, 0.0, 0}, static_cast<uint32_t>(grip), static_cast<uint32_t>(grid.face(2, 3)));
        std::vector<int32_t> faces = {grid.face(2, 2), grid.face(3, 2), grid.face(2, 3)};
        if (c.diagonalsListed)
            faces.insert(faces.end(), {grid.face(3, 1), grid.face(3, 3), grid.face(1, 3)});

        BFunPatch fresh(grid.surface);
        fresh.setGrip(grip);
        double whole[16];
        fresh.wholeFacePatch(fresh.getFaceFrame(grid.face(2, 2)), whole);
        BFunPatch builder(grid.surface);
        buildElemPatches(builder, grip, faces);

        // Corner 1 (P10, block away from the left seam), corner 2 (P11), corner 3 (P01).
        const struct {
            int32_t column, row; // the quadrant
            int32_t i0, j0;      // the block's first index
        } blocks[3] = {{1, 0, 1, 0}, {1, 1, 1, 1}, {0, 1, 0, 1}};
        for (const auto& b : blocks) {
            Quadrant own;
            std::copy(whole, whole + 16, own.data());
            own.restrict(ParamBox(3, 0.5 * b.column, 0.5 * b.column + 0.5, 0.5 * b.row, 0.5 * b.row + 0.5));
            const std::vector<double> built = cellValues(grid.surface, elem, b.column, b.row);
            for (int32_t j = b.j0; j < b.j0 + 3; ++j) {
                for (int32_t i = b.i0; i < b.i0 + 3; ++i) {
                    const bool seam = (b.column == 0 && i == 3) || (b.column == 1 && i == 0) ||
                                      (b.row == 0 && j == 3) || (b.row == 1 && j == 0);
                    if (seam)
                        continue;
                    ASSERT_NE(own.getPoint(i, j), 0.0);
                    EXPECT_NEAR(built[i + 4 * j], c.diagonalsListed ? own.getPoint(i, j) : 0.0, 1e-14)
                        << "quadrant (" << b.column << ", " << b.row << ") value (" << i << ", " << j << ")";
                }
            }
        }
    }
}

TEST(BFunPatchFaces, ZeroIntervalsGiveFiniteValuesAndFacesWithoutAreaNoGrid)
{
    // A column and a row of zero width: spans that sum to nothing in frames, corner sums and
    // strip widths.
    TensorGrid grid({1.0, 0.0, 1.0, 1.0, 0.0, 1.0}, {1.0, 1.0, 0.0, 1.0, 1.0, 1.0});
    SupportOfGrip support(grid, 3, 3);
    std::vector<int32_t> faces;
    for (int32_t j = 2; j < 4; ++j)
        for (int32_t i = 1; i < 5; ++i)
            faces.push_back(grid.face(i, j));
    BFunPatch builder(grid.surface);
    buildElemPatches(builder, support.grip, faces);

    for (int32_t j = 2; j < 4; ++j) {
        for (int32_t i = 1; i < 5; ++i) {
            const ElementIndex elem = support.elems.at(grid.face(i, j));
            const bool hasArea = grid.widths[i] > 0.0 && grid.heights[j] > 0.0;
            EXPECT_EQ(ElemRef(elem, &grid.surface).patchGrid().isValid(), hasArea) << i << ", " << j;
            if (!hasArea)
                continue;
            for (int32_t row = 0; row < 2; ++row)
                for (int32_t column = 0; column < 2; ++column)
                    for (const double v : cellValues(grid.surface, elem, column, row))
                        EXPECT_TRUE(std::isfinite(v)) << "face (" << i << ", " << j << ") cell (" << column << ", " << row << ")";
        }
    }
}

TEST(BFunPatchFaces, PatchesBuiltOverElemsOfTheSupportWalkKeepTheFunctionTheyReplace)
{
    // The grip's Elems come from the grip element construction; each quadrant patch must
    // equal the plain piece it replaces over that quadrant, read before the build.
    TensorGrid grid({0.75, 1.5, 0.5, 2.0, 1.0, 3.0, 1.25, 0.5}, {1.0, 2.0, 0.5, 1.25, 1.75, 0.25, 1.5, 1.0});
    const uint32_t grip = static_cast<uint32_t>(grid.grip(4, 4));
    sorted_vector<uint32_t> ring, region, support;
    buildGripElems(grid.surface, grip, ring, region, support);
    ASSERT_EQ(support.size(), 16u);

    // Every other face of the support, so that both listed and unlisted neighbours occur.
    std::vector<int32_t> faces;
    for (int32_t j = 2; j < 6; ++j)
        for (int32_t i = 2; i < 6; ++i)
            if ((i + j) % 2 == 0 || (i == 3 && j == 3))
                faces.push_back(grid.face(i, j));

    struct Expected {
        ElementIndex elem;
        double quadrant[4][16]; // P00, P10, P01, P11
    };
    std::vector<Expected> expected;
    FnBFun fn(&grid.surface);
    for (const int32_t face : faces) {
        mini_vector<uint32_t, 16> elems;
        fn.get()->elemCache().gatherElems(grip, static_cast<uint32_t>(face), elems);
        ASSERT_EQ(elems.size(), 1u);
        ASSERT_EQ(fn.get()->elemCache().getOrigin(elems[0]).turn, 0u) << "a grid without turns";
        Expected e{elems[0], {}};
        IFacePos pos(&grid.surface, face, 0);
        const ParamBox box = pos.getParamBox();
        const double sMid = (box.sMin + box.sMax) / 2, tMid = (box.tMin + box.tMax) / 2;
        const ParamBox quadrants[4] = {ParamBox(3, box.sMin, sMid, box.tMin, tMid), ParamBox(3, sMid, box.sMax, box.tMin, tMid),
                                       ParamBox(3, box.sMin, sMid, tMid, box.tMax), ParamBox(3, sMid, box.sMax, tMid, box.tMax)};
        for (int32_t q = 0; q < 4; ++q) {
            BezierOrders orders{0, 0};
            ASSERT_TRUE(accumulateElemBezier(grid.surface, &e.elem, &e.elem + 1, quadrants[q], e.quadrant[q], 16, orders));
            ASSERT_EQ(orders, (BezierOrders{4, 4}));
        }
        expected.push_back(e);
    }

    BFunPatch builder(grid.surface);
    buildElemPatches(builder, static_cast<int32_t>(grip), faces);
    for (const Expected& e : expected) {
        for (int32_t q = 0; q < 4; ++q) {
            const std::vector<double> built = cellValues(grid.surface, e.elem, q % 2, q / 2);
            for (int32_t k = 0; k < 16; ++k)
                EXPECT_NEAR(built[k], e.quadrant[q][k], 1e-12) << "Elem " << e.elem << " quadrant " << q << " value " << k;
        }
    }
}

TEST(BFunPatchFaces, AStarCornerIsNeverContinuedFromADiagonalFace)
{
    // A face at a valence-5 star turned so that the star is its frame's corner 2. Every face
    // but those of sectors 2 and 3 is listed, so the only unlisted faces lie across the star;
    // the quadrant at the star must stay the face's own.
    CorvexSurface surface;
    const cxtest::TestMesh mesh =
        cxtest::buildWithVertexGrips(surface, [](TopologyManip& manip) { return cxtest::buildStarPatch(manip, 5, 2); });
    const int32_t star = mesh.vert(0);
    const int32_t grip = FnGrip(surface).getVertGrip(mesh.vert(1)); // on spoke 0, next to the star
    const int32_t face = mesh.face(0);                               // sector 0, at the star
    FnBFun fn(&surface);
    const ElementIndex elem =
        fn.createElem(ElemOrigin{0.0, 0.0, 2}, static_cast<uint32_t>(grip), static_cast<uint32_t>(face)).elem();
    std::vector<int32_t> faces;
    for (int32_t k : {0, 1, 4})
        for (int32_t n = 0; n < 4; ++n)
            faces.push_back(mesh.face(k * 4 + n));

    BFunPatch builder(surface);
    buildElemPatches(builder, grip, faces);
    const FaceKnotFrame& frame = builder.getFaceFrame(face);
    ASSERT_EQ(frame.mCornerVerts[2], star);

    double whole[16];
    builder.wholeFacePatch(frame, whole);
    Quadrant own;
    std::copy(whole, whole + 16, own.data());
    own.restrict(ParamBox(3, 0.5, 1.0, 0.5, 1.0));
    const std::vector<double> built = cellValues(surface, elem, 1, 1);
    bool someNonZero = false;
    for (int32_t k = 0; k < 16; ++k) {
        EXPECT_NEAR(built[k], own.data()[k], 1e-14) << "value (" << k % 4 << ", " << k / 4 << ")";
        someNonZero = someNonZero || own.data()[k] != 0.0;
    }
    EXPECT_TRUE(someNonZero) << "a zero quadrant would not show a continuation with zeros";
}
