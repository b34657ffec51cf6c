// Face maps: blending functions written as Bezier cells (held against the Cox-de Boor basis),
// knot lines splitting cells, pieces over boxes, and the transforms the caps reuse maps with.
#include "fixtures/CubicBasis.h"
#include "fixtures/LegacyMeshes.h"

#include "extraction/FaceMap.h"
#include "foundation/Exception.h"
#include "legacy/Corvex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The function of a map's terms of one vertex at (s, t): the cell under the point, its
// Bernstein sum at the cell's local parameters.
double mapValue(const cx::FaceMap& map, uint32_t vertex, double s, double t)
{
    const uint32_t columns = cx::FaceMap::intervalCount(map.mSKnotLines);
    for (uint32_t n = 0; n < map.cellCount(); ++n) {
        const cx::ParamBox box = map.cellBox(n);
        const bool lastColumn = n % columns == columns - 1, lastRow = n / columns == map.cellCount() / columns - 1;
        if (s < box.s0 || (s >= box.s1 && !lastColumn) || t < box.t0 || (t >= box.t1 && !lastRow))
            continue;
        std::vector<cx::VertexWeight> w;
        map.cellAt(n).weightsAt((s - box.s0) / (box.s1 - box.s0), (t - box.t0) / (box.t1 - box.t0), w);
        double sum = 0.0;
        for (const cx::VertexWeight& x : w)
            sum += x.vertex == vertex ? x.weight : 0.0;
        return sum;
    }
    return NAN;
}

cx::Corvex unitSquare() { return cxtest::buildLegacyGrid(1, 1); }

TEST(BlendingOrdinates, UniformSpansGiveTheKnownBezierOrdinates)
{
    const double k[5] = {-2, -1, 0, 1, 2};
    const struct { double a, b, o[4]; } spans[] = {
        {0, 1, {2.0 / 3, 2.0 / 3, 1.0 / 3, 1.0 / 6}}, {1, 2, {1.0 / 6, 0, 0, 0}}, {-1, 0, {1.0 / 6, 1.0 / 3, 2.0 / 3, 2.0 / 3}},
        {-2, -1, {0, 0, 0, 1.0 / 6}}, {2, 3, {0, 0, 0, 0}}, {-3, -2, {0, 0, 0, 0}}};
    for (const auto& span : spans) {
        double out[4];
        cx::blendingOrdinates(k, span.a, span.b, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], span.o[i], 1e-15) << span.a << " " << i;
    }
}

TEST(FaceMap, BlendingFunctionEqualsTheCoxDeBoorBasisOverEveryCell)
{
    cx::Corvex mesh = unitSquare();
    cx::FaceMap one(0, mesh);
    const double uniform[5] = {-2, -1, 0, 1, 2};
    one.allocateCells(1);
    one.addBlendingFunction(7, uniform, uniform, 1.0);
    ASSERT_EQ(one.cellCount(), 1u);
    const cx::CellTerm& term = *one.cellAt(0).begin();
    EXPECT_NEAR(term.grid[0], 4.0 / 9, 1e-15);
    EXPECT_NEAR(term.grid[15], 1.0 / 36, 1e-15);

    // Uneven knots, some inside the face (lines go in, earlier terms split), some repeated.
    const std::vector<std::vector<double>> cases[] = {
        {{-0.7, -0.2, 0.3, 0.45, 1.6}, {-1, 0.1, 0.1, 0.8, 2}},
        {{0.2, 0.2, 0.2, 0.5, 0.9}, {-3, -2, -1, 0.5, 0.6}},
    };
    for (const auto& knots : cases) {
        cx::FaceMap map(0, mesh);
        map.allocateCells(2);
        map.addBlendingFunction(1, uniform, uniform, 1.0);
        double s[5], t[5];
        std::copy(knots[0].begin(), knots[0].end(), s);
        std::copy(knots[1].begin(), knots[1].end(), t);
        map.addBlendingFunction(2, s, t, 2.0);
        for (double x = 0.0; x <= 1.0; x += 0.125) {
            for (double y = 0.0; y <= 1.0; y += 0.125) {
                EXPECT_NEAR(mapValue(map, 1, x, y), cxtest::cubicBasis({-2, -1, 0, 1, 2}, x) * cxtest::cubicBasis({-2, -1, 0, 1, 2}, y), 1e-13);
                EXPECT_NEAR(mapValue(map, 2, x, y), 2 * cxtest::cubicBasis(knots[0], x) * cxtest::cubicBasis(knots[1], y), 1e-13)
                    << x << " " << y;
            }
        }
        for (uint32_t n = 0; n < map.cellCount(); ++n)
            EXPECT_EQ(map.cellAt(n).count, 2);
    }
}

TEST(FaceMap, KnotLinesSplitCellsAndRefuseValuesOnOrOutsideTheGrid)
{
    cx::Corvex mesh = unitSquare();
    cx::FaceMap map(0, mesh);
    const double uniform[5] = {-2, -1, 0, 1, 2};
    map.allocateCells(1);
    map.addBlendingFunction(3, uniform, uniform, 1.0);
    const cx::BezierFace whole = map.cellAt(0);
    const auto shared = map.getDataRef();
    EXPECT_FALSE(map.insertKnotLine(1.0 + 1e-11, 0));
    EXPECT_FALSE(map.insertKnotLine(1.5, 0));
    EXPECT_FALSE(map.insertKnotLine(0.5e-10, 1));
    EXPECT_EQ(map.cellCount(), 1u);
    EXPECT_TRUE(map.insertKnotLine(0.25, 1));
    EXPECT_TRUE(map.getDataRef().sharesWith(map.mCells));
    EXPECT_FALSE(shared.sharesWith(map.mCells)); // an earlier holder keeps the old cells
    EXPECT_EQ(shared->size(), 1u);
    ASSERT_EQ(map.cellCount(), 2u);
    for (const double t : {0.0, 0.1, 0.25, 0.6, 1.0})
        EXPECT_NEAR(mapValue(map, 3, 0.3, t), cxtest::cubicBasis({-2, -1, 0, 1, 2}, 0.3) * cxtest::cubicBasis({-2, -1, 0, 1, 2}, t), 1e-14);

    // A split this close to a knot keeps the whole cell after it and zeroes the part before.
    cx::BezierFace before = whole, after = whole;
    before.split(0, 0.5e-10, 0);
    after.split(0, 0.5e-10, 1);
    EXPECT_TRUE(before.begin()->isZero());
    EXPECT_EQ(after.begin()->grid, whole.begin()->grid);

    EXPECT_EQ(map.cellBox(1), cx::ParamBox(0, 1, 0.25, 1));
    cx::FaceMap noT;
    noT.mSKnotLines.insert(0);
    noT.mSKnotLines.insert(1);
    EXPECT_EQ(noT.cellBox(0), cx::ParamBox(0, 0, 0, 0));
    try {
        cx::FaceMap(5, mesh).parameterRange();
        FAIL() << "no throw";
    } catch (const cxex& e) {
        EXPECT_EQ(e.getMessage(), "Face map has no parameter range, cannot retrieve it.");
        EXPECT_EQ(e.getCode(), 3);
    }
}

TEST(FaceMap, PiecesSplitIntoTheCellsUnderTheirBoxAndOffGridBoxesAreRefused)
{
    cx::Corvex mesh = cxtest::buildLegacyGrid(2, 2);
    cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, 1, 4), 2.0); // face 0 is 2 x 1
    cx::FaceMap map(0, mesh);
    map.insertKnotValues({0.5, 1.0, 7.0}, {0.5});
    map.allocateCells(2);
    // A bilinear piece over [0, 2] x [0, 1]: 2 s + 4 t, the same function in every cell.
    cx::BezierGrid4::Grid linear;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            linear[4 * j + i] = 2.0 * (2.0 * i / 3) + 4.0 * (j / 3.0);
    map.addPiece(9, 0.0, 2.0, 0.0, 1.0, linear);
    ASSERT_EQ(map.cellCount(), 6u);
    for (const double s : {0.0, 0.3, 0.75, 1.4, 2.0})
        for (const double t : {0.0, 0.6, 1.0})
            EXPECT_NEAR(mapValue(map, 9, s, t), 2 * s + 4 * t, 1e-13) << s << " " << t;
    EXPECT_THROW(map.addPiece(9, 0.2, 1.0, 0.0, 1.0, linear), cxex);
    EXPECT_THROW(map.addPiece(9, 0.0, 2.0, 0.0, 0.7, linear), cxex);
    for (uint32_t n = 0; n < map.cellCount(); ++n)
        EXPECT_EQ(map.cellAt(n).count, 1) << n; // nothing written by the refused boxes
    // More contributions than a cell can hold are refused before any cell is made.
    cx::FaceMap crowded(3, mesh);
    try {
        crowded.allocateCells(256);
        FAIL() << "no throw";
    } catch (const cxex& e) {
        EXPECT_NE(e.getMessage().find("Face 3"), std::string::npos);
    }
    EXPECT_FALSE(crowded.hasCells());
}

// A map of 2 x 3 cells on a 2 x 3 face whose terms tell every cell and coefficient apart.
cx::FaceMap numberedMap()
{
    cx::FaceMap map;
    map.mSKnotLines = cx::KnotSet(std::vector<double>{0, 0.5, 2});
    map.mTKnotLines = cx::KnotSet(std::vector<double>{0, 1, 2.5, 3});
    map.allocateCells(1);
    for (uint32_t n = 0; n < 6; ++n) {
        cx::BezierGrid4::Grid g;
        for (int k = 0; k < 16; ++k)
            g[k] = 100 * n + k;
        map.cellAt(n).appendTerm(n % 2 == 0 ? 4 : 8, g);
    }
    map.mVertices = {4, 8};
    return map;
}

// The map's one term at (s, t) read through the cells.
double termAt(const cx::FaceMap& map, double s, double t)
{
    return mapValue(map, 4, s, t) + mapValue(map, 8, s, t);
}

TEST(FaceMapTransforms, TurnsMapPointsAsTheirCodesSay)
{
    const cx::FaceMap original = numberedMap();
    for (const int code : {1, 2, 3}) {
        cx::FaceMap turned;
        original.copyTo(turned);
        turned.turn(code);
        const double Ls = 2, Lt = 3;
        for (const double s : {0.1, 0.7, 1.9})
            for (const double t : {0.2, 1.5, 2.9}) {
                const double ns = code == 1 ? Ls - s : code == 2 ? Lt - t : t;
                const double nt = code == 1 ? Lt - t : code == 2 ? s : Ls - s;
                EXPECT_NEAR(termAt(turned, ns, nt), termAt(original, s, t), 1e-12) << code;
            }
    }
    cx::FaceMap twice;
    original.copyTo(twice);
    twice.turn(1);
    twice.turn(1);
    EXPECT_EQ(twice.mSKnotLines, original.mSKnotLines);
    for (uint32_t n = 0; n < 6; ++n)
        EXPECT_EQ(twice.cellAt(n).begin()->grid, original.cellAt(n).begin()->grid);
    cx::FaceMap back;
    original.copyTo(back);
    back.turn(2);
    EXPECT_EQ(cx::FaceMap::intervalCount(back.mSKnotLines), 3u); // 3 columns, 2 rows
    EXPECT_EQ(back.mSKnotLines, cx::KnotSet(std::vector<double>{0, 0.5, 2, 3}));
    EXPECT_EQ(back.mTKnotLines, original.mSKnotLines);
    back.turn(3);
    EXPECT_EQ(back.mTKnotLines, original.mTKnotLines);
    for (uint32_t n = 0; n < 6; ++n)
        EXPECT_EQ(back.cellAt(n).begin()->grid, original.cellAt(n).begin()->grid);

    cx::FaceMap scaled;
    original.copyTo(scaled);
    scaled.scaleTo(4, 3);
    EXPECT_EQ(scaled.mSKnotLines, cx::KnotSet(std::vector<double>{0, 1, 4}));
    EXPECT_EQ(scaled.mTKnotLines, original.mTKnotLines);
    // Back from a knot grid: the same knots, cells copied (not shared) and the vertices named.
    const cx::FaceMap fromGrid(cx::makeKnotGrid(scaled));
    EXPECT_EQ(fromGrid.mSKnotLines, scaled.mSKnotLines);
    EXPECT_FALSE(fromGrid.mCells.sharesWith(scaled.mCells));
    EXPECT_EQ(fromGrid.cellAt(5).begin()->grid, scaled.cellAt(5).begin()->grid);
    EXPECT_EQ(fromGrid.mVertices, scaled.mVertices);
    scaled.renumberVertices(std::map<uint32_t, uint32_t>{{4, 40}, {8, 80}});
    EXPECT_EQ(scaled.mVertices, (std::set<uint32_t>{40, 80}));
    EXPECT_EQ(scaled.cellAt(1).begin()->vertex, 80u);
    EXPECT_FALSE(scaled.compactCells());
}

TEST(FaceMapTransforms, CopyCornerFromMatchesTheSharedCornerCoefficient)
{
    // Vertex 3 is corner 2 of face 0, and of face 2 once its edges start one further round.
    cx::Corvex mesh = cxtest::buildLegacyGrid(2, 2);
    mesh.face(2).rotate(1);
    for (const uint32_t f : {0u, 2u}) {
        std::vector<uint32_t> corners;
        mesh.face(f).cornerVertices(corners, mesh);
        ASSERT_EQ(corners[2], 3u) << f;
    }
    cx::FaceMap other(2, mesh);
    other.allocateCells(2);
    cx::BezierGrid4::Grid g{};
    g[15] = 0.25;
    other.cellAt(0).appendTerm(11, g);
    g[15] = 0.5;
    other.cellAt(0).appendTerm(12, g);
    mesh.face(2).setKnotGrid(cx::safe_ptr<cx::KnotGrid>(std::make_shared<cx::KnotGrid>(cx::makeKnotGrid(other))));

    cx::FaceMap mine(0, mesh);
    mine.insertKnotValues({0.5}, {});
    mine.allocateCells(1);
    g.fill(1.0);
    mine.cellAt(1).appendTerm(12, g);
    mine.cellAt(0).appendTerm(12, g);
    mine.copyCornerFrom(mesh, 3, 2, 0);
    const cx::BezierFace& last = mine.cellAt(1);
    ASSERT_EQ(last.count, 2); // vertex 11 added with room made for it
    EXPECT_EQ(last.findTerm(12)->grid[15], 0.5);
    EXPECT_EQ(last.findTerm(11)->grid[15], 0.25);
    EXPECT_EQ(last.findTerm(11)->grid[0], 0.0);
    EXPECT_EQ(mine.cellAt(0).findTerm(12)->grid[15], 1.0);
}

} // namespace
