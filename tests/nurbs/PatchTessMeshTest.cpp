/*
 * Meshes patches laid out on small grids and checks the parameter samples, triangles and quads
 * that come back. Layouts are drawn as text pictures in which a letter repeated over several cells
 * is one larger patch; a junction arises where two neighbours meet partway along such a patch's
 * side. The fixture's build has to run before mesh or inGrid, which look patches up by letter.
 * PatchSideWalker is also tested directly, for its stops, its segment counts and its cap.
 */
#include "nurbs/PatchTessMesh.h"

#include "nurbs/PatchSideWalker.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using cx4::TessMeshData;
using cx4::TessParam;

// A grid of patches on a bare surface: knots in S and T, and per cell the patch that covers it
// (letters in a picture, top row first, '.' for an empty cell).
class PatchGridFixture : public testing::Test {
protected:
    cx4::CorvexSurface surface;
    cx4::FnPatch fn{&surface};
    int32_t grid = -1;
    std::vector<int32_t> patches; // by letter, 'A' first

    // n knots bound n - 1 cells, so picture needs t.size() - 1 strings of s.size() - 1 characters
    // each.
    void build(const std::vector<double>& s, const std::vector<double>& t, const std::vector<std::string>& picture)
    {
        grid = fn.createGrid().index();
        for (double x : s)
            fn.insertGridKnot(grid, 1, x, 0.0);
        for (double x : t)
            fn.insertGridKnot(grid, 2, x, 0.0);
        const int rows = static_cast<int>(picture.size());
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < static_cast<int>(picture[r].size()); ++c) {
                // Row 0 is the bottom of the grid but the last string: with {"BC", "AD"}, column 0
                // reads A in row 0 and B in row 1.
                const char ch = picture[rows - 1 - r][c];
                if (ch == '.')
                    continue;
                const auto k = static_cast<std::size_t>(ch - 'A');
                // Creates the patches for skipped letters too, so that the index stays letter
                // minus 'A' in whatever order letters appear. A letter seen again keeps its patch,
                // which then spans another cell.
                while (patches.size() <= k)
                    patches.push_back(fn.createPatch(0x40004, 4).index());
                fn.setGridCell(grid, c, r, patches[k]);
            }
    }

    TessMeshData mesh(char patch, int32_t density)
    {
        cx4::TessSettings settings;
        settings.mSurface = &surface;
        settings.mDensity = density;
        TessMeshData m;
        cx4::buildPatchTessMesh(settings, patches[static_cast<std::size_t>(patch - 'A')], m);
        return m;
    }

    // The patch's sample (u, v) in the grid's knot values.
    TessParam inGrid(char patch, TessParam p)
    {
        // Each patch has its own unit square, so samples of two patches are comparable only after
        // this linear map onto the box between the corners: u = 0.5 on a patch from s = 1 to 3
        // gives 2.
        const cx4::PatchHandle h(&surface, patches[static_cast<std::size_t>(patch - 'A')]);
        const auto [s0, t0] = h.lowerCorner();
        const auto [s1, t1] = h.upperCorner();
        return {s0 + p.u * (s1 - s0), t0 + p.v * (t1 - t0)};
    }
};

// The same picture on its own surface, unit knots.
struct PatchGridTable {
    cx4::CorvexSurface surface;
    std::map<char, int32_t> patches;

    explicit PatchGridTable(const std::vector<std::string>& picture)
    {
        cx4::FnPatch fn(&surface);
        const int32_t g = fn.createGrid().index();
        const int rows = static_cast<int>(picture.size());
        // The first row sets the column count, so picture must not be empty and its rows must be
        // equally long.
        const int columns = static_cast<int>(picture.front().size());
        for (int c = 0; c <= columns; ++c)
            fn.insertGridKnot(g, 1, c, 0.0);
        for (int r = 0; r <= rows; ++r)
            fn.insertGridKnot(g, 2, r, 0.0);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const char ch = picture[rows - 1 - r][c];
                if (ch == '.')
                    continue;
                if (!patches.count(ch))
                    patches[ch] = fn.createPatch(0x40004, 4).index();
                fn.setGridCell(g, c, r, patches[ch]);
            }
    }
    int32_t patch(char name) const { return patches.at(name); }
};

// Signed area in the (u, v) plane, positive for counter-clockwise corners: for (0, 0), (1, 0), (1,
// 1) the terms are 0, 0.5 and 0.
double shoelace(const TessMeshData& m, const uint32_t* corners, int n)
{
    double area = 0.0;
    for (int k = 0; k < n; ++k) {
        const TessParam& a = m.mParams[corners[k]];
        const TessParam& b = m.mParams[corners[(k + 1) % n]];
        area += 0.5 * (a.u * b.v - b.u * a.v);
    }
    return area;
}

// Every element counter-clockwise with positive area, all indices in range, together covering
// the unit square exactly once.
void expectTilesTheSquare(const TessMeshData& m)
{
    double area = 0.0;
    for (std::size_t k = 0; k < m.mTriangles.size(); k += 3) {
        // Checked first with ASSERT, which leaves the function, because shoelace uses these
        // indices to read mParams.
        ASSERT_LT(*std::max_element(m.mTriangles.begin() + k, m.mTriangles.begin() + k + 3), m.pointCount());
        const double a = shoelace(m, &m.mTriangles[k], 3);
        EXPECT_GT(a, 0.0) << "triangle " << k / 3;
        area += a;
    }
    for (std::size_t k = 0; k < m.mQuads.size(); k += 4) {
        ASSERT_LT(*std::max_element(m.mQuads.begin() + k, m.mQuads.begin() + k + 4), m.pointCount());
        // The whole quad's area could be positive with one corner dented inward; asking for a left
        // turn at each of the four corners rules that out.
        for (int c = 0; c < 4; ++c) {
            const uint32_t tri[3] = {m.mQuads[k + c], m.mQuads[k + (c + 1) % 4], m.mQuads[k + (c + 2) % 4]};
            EXPECT_GT(shoelace(m, tri, 3), 0.0) << "quad " << k / 4 << " is convex and counter-clockwise";
        }
        area += shoelace(m, &m.mQuads[k], 4);
    }
    // An overlap alone would push the sum above 1 and a gap alone would leave it below.
    EXPECT_NEAR(area, 1.0, 1e-12);
    for (const TessParam& p : m.mParams) {
        EXPECT_GE(p.u, 0.0);
        EXPECT_LE(p.u, 1.0);
        EXPECT_GE(p.v, 0.0);
        EXPECT_LE(p.v, 1.0);
    }
}

TEST_F(PatchGridFixture, PatchWithoutJunctionsIsAPlainGrid)
{
    // B, C and D meet A's boundary only at A's own corners, so no side is split. The list of side
    // starts is then just {0}, and a density of 0 counts as 1.
    build({0, 1, 2}, {0, 1, 2}, {"BC", "AD"});
    for (int density : {0, 1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << "density " << density);
        const TessMeshData m = mesh('A', density);
        const int d = std::max(density, 1);
        EXPECT_EQ(m.mSideStarts, std::vector<uint32_t>{0});
        EXPECT_EQ(m.mGridCountU, d);
        EXPECT_EQ(m.mGridCountV, d);
        EXPECT_EQ(m.pointCount(), static_cast<uint32_t>((d + 1) * (d + 1)));
        EXPECT_EQ(m.mQuads.size(), static_cast<std::size_t>(4 * d * d));
        EXPECT_TRUE(m.mTriangles.empty());
        EXPECT_EQ(m.mParams.front(), (TessParam{0, 0}));
        EXPECT_EQ(m.mParams.back(), (TessParam{1, 1}));
        expectTilesTheSquare(m);
    }
    const TessMeshData m = mesh('A', 2);
    // Points run row by row with u fastest, three to a row at density 2, so the first cell goes
    // counter-clockwise through 0, 1, 4 and 3.
    EXPECT_EQ(m.mQuads, (std::vector<uint32_t>{0, 1, 4, 3, 1, 2, 5, 4, 3, 4, 7, 6, 4, 5, 8, 7}));
    EXPECT_EQ(m.mParams[1], (TessParam{0.5, 0}));
    EXPECT_EQ(m.mParams[3], (TessParam{0, 0.5}));
}

// A patch two cells wide under two patches: its north side meets a corner halfway.
TEST_F(PatchGridFixture, JunctionOnTheNorthSide)
{
    build({0, 1, 2}, {0, 1, 2}, {"BC", "AA"});
    {
        SCOPED_TRACE("density 1");
        const TessMeshData m = mesh('A', 1);
        EXPECT_EQ(m.mSideCounts[0], 1);
        EXPECT_EQ(m.mSideCounts[1], 1);
        EXPECT_EQ(m.mSideCounts[2], 2);
        EXPECT_EQ(m.mSideCounts[3], 1);
        // Each of the five segments owns as many points as the density, beginning at its own
        // start; the sixth entry is the boundary count and closes the last segment.
        EXPECT_EQ(m.mSideStarts, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
        // Counter-clockwise from (0, 0), so the north side runs from u = 1 back to 0, and the
        // interior point comes last.
        const std::vector<TessParam> expected{{0, 0}, {1, 0}, {1, 1}, {0.5, 1}, {0, 1}, {0.5, 0.5}};
        EXPECT_EQ(m.mParams, expected);
        EXPECT_TRUE(m.mQuads.empty());
        EXPECT_EQ(m.mGridCountU, 0);
        EXPECT_EQ(m.mGridCountV, 0);
        ASSERT_EQ(m.mTriangles.size(), 15u) << "a fan of one triangle per boundary point";
        for (std::size_t k = 0; k < 15; k += 3)
            EXPECT_EQ(m.mTriangles[k], 5u) << "around the interior point";
        expectTilesTheSquare(m);
    }
    {
        SCOPED_TRACE("density 2");
        const TessMeshData m = mesh('A', 2);
        EXPECT_EQ(m.pointCount(), 11u);
        EXPECT_EQ(m.mParams.back(), (TessParam{0.5, 0.5}));
        EXPECT_TRUE(m.mQuads.empty());
        expectTilesTheSquare(m);
    }
    for (int density : {3, 4, 7, 16}) {
        SCOPED_TRACE(testing::Message() << "density " << density);
        const TessMeshData m = mesh('A', density);
        EXPECT_EQ(m.boundaryCount(), static_cast<uint32_t>(5 * density)) << "the split side carries twice the samples";
        // Inside the boundary lies a lattice of density - 1 points each way, hence density - 2
        // quads: at density 4, 20 boundary and 9 inner points make 29. Densities 1 and 2 leave no
        // inner quad and are checked apart.
        EXPECT_EQ(m.mGridCountU, density - 2);
        EXPECT_EQ(m.pointCount(), static_cast<uint32_t>(5 * density + (density - 1) * (density - 1)));
        EXPECT_EQ(m.mParams.front(), (TessParam{0, 0}));
        expectTilesTheSquare(m);
    }
}

// Neighbours across a junction sample the boundary they share at the same grid parameters, and
// a patch with junctions on all sides still tiles its square.
TEST_F(PatchGridFixture, NeighboursShareTheirBoundarySamples)
{
    // A covers s and t from 1 to 3, and on each side two single-cell patches meet at 2, so all
    // four sides are split in half.
    build({0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {"GHIJ", "FAAK", "EAAL", "DCBM"});
    const TessMeshData big = mesh('A', 4);
    EXPECT_EQ(big.mSideCounts[0], 2);
    EXPECT_EQ(big.mSideCounts[1], 2);
    EXPECT_EQ(big.mSideCounts[2], 2);
    EXPECT_EQ(big.mSideCounts[3], 2);
    expectTilesTheSquare(big);
    // The samples are compared exactly, with no tolerance: at density 4 they lie at quarters
    // between whole knots, which doubles hold exactly.
    auto samplesOn = [&](char patch, const TessMeshData& m, auto onLine) {
        std::set<std::pair<double, double>> out;
        for (uint32_t i = 0; i < m.pointCount(); ++i) {
            const TessParam p = inGrid(patch, m.mParams[i]);
            if (onLine(p))
                out.insert({p.u, p.v});
        }
        return out;
    };
    struct Shared {
        char neighbour;
        bool (*onLine)(TessParam);
    };
    const Shared shared[] = {
        {'B', [](TessParam p) { return p.v == 1 && p.u >= 2 && p.u <= 3; }},
        {'C', [](TessParam p) { return p.v == 1 && p.u >= 1 && p.u <= 2; }},
        {'L', [](TessParam p) { return p.u == 3 && p.v >= 1 && p.v <= 2; }},
        {'H', [](TessParam p) { return p.v == 3 && p.u >= 1 && p.u <= 2; }},
        {'F', [](TessParam p) { return p.u == 1 && p.v >= 2 && p.v <= 3; }},
    };
    for (const Shared& s : shared) {
        SCOPED_TRACE(testing::Message() << "A and " << s.neighbour);
        const TessMeshData other = mesh(s.neighbour, 4);
        const auto mine = samplesOn('A', big, s.onLine);
        EXPECT_EQ(mine.size(), 5u);
        EXPECT_EQ(mine, samplesOn(s.neighbour, other, s.onLine));
    }
}

TEST_F(PatchGridFixture, SegmentEndsSnapOntoTheSquare)
{
    struct Case {
        double junction;
        double stored;
    };
    // On a patch from 0 to 1 the junction's s is also its u, so a value within rounding distance
    // of an end must be stored as exactly 0 or 1.
    for (const Case c : {Case{1e-15, 0.0}, Case{0.999999999999995, 1.0}}) {
        SCOPED_TRACE(testing::Message() << "junction at " << c.junction);
        // build extends the list only where it is too short, so without this the second round
        // would put the first round's patches into a new grid.
        patches.clear();
        build({0, c.junction, 1}, {0, 1, 2}, {"BC", "AA"});
        const TessMeshData m = mesh('A', 1);
        ASSERT_EQ(m.mSideStarts.size(), 6u);
        // The north side's second segment starts at the junction.
        EXPECT_EQ(m.mParams[m.mSideStarts[3]], (TessParam{c.stored, 1.0}));
    }
}

TEST_F(PatchGridFixture, PatchInNoGridIsAPlainGrid)
{
    const int32_t loose = fn.createPatch(0x40004, 4).index();
    cx4::TessSettings settings;
    settings.mSurface = &surface;
    settings.mDensity = 3;
    TessMeshData m;
    m.mTriangles = {1, 2, 3};
    cx4::buildPatchTessMesh(settings, loose, m);
    EXPECT_EQ(m.pointCount(), 16u);
    EXPECT_TRUE(m.mTriangles.empty()) << "a rebuild clears what was there";
    expectTilesTheSquare(m);
    // No surface at all: still the plain grid, nothing read.
    settings.mSurface = nullptr;
    // m is used again: appending to the 16 points already there would give 32.
    cx4::buildPatchTessMesh(settings, 7, m);
    EXPECT_EQ(m.pointCount(), 16u);
}

// More corners on a side than the walk looks for: the plain grid, not a walk without end.
TEST_F(PatchGridFixture, TooManyCornersFallBackToThePlainGrid)
{
    const int cells = cx4::PatchSideWalker::kMaxSegments + 10;
    std::vector<double> s;
    for (int c = 0; c <= cells; ++c)
        s.push_back(c);
    build(s, {0, 1, 2}, {std::string(static_cast<std::size_t>(cells), 'B'), std::string(static_cast<std::size_t>(cells), 'A')});
    // Every second cell of the upper row gets its own patch, so neighbours differ at each inner
    // knot and A's north side alone has as many segments as there are cells, ten over the cap.
    for (int c = 1; c < cells; c += 2)
        fn.setGridCell(grid, c, 1, fn.createPatch(0x40004, 4).index());
    cx4::PatchSideWalker walker(&surface, patches[0]);
    EXPECT_TRUE(walker.capped());
    const TessMeshData m = mesh('A', 2);
    EXPECT_EQ(m.mSideStarts, std::vector<uint32_t>{0});
    EXPECT_EQ(m.pointCount(), 9u);
    expectTilesTheSquare(m);
}

// Segments per side of patch A: a corner on the boundary is one of a neighbour, also where the
// neighbour borders an empty cell; the grid's border and a neighbour along a whole side add none.
TEST(PatchSideWalk, SegmentsPerSide)
{
    struct Case {
        std::vector<std::string> picture;
        std::vector<int32_t> counts; // SOUTH, EAST, NORTH, WEST
    };
    // In {".A", "BA", "CA"} the west side of A has corners at t = 1, between C and B, and at t =
    // 2, where B ends at the empty cell, so it counts three segments.
    const Case cases[] = {
        {{"AA"}, {1, 1, 1, 1}},
        {{"B.", "AA"}, {1, 1, 2, 1}},
        {{"BB", "AA"}, {1, 1, 1, 1}},
        {{"AAC", "AAD"}, {1, 2, 1, 1}},
        {{".A", "BA", "CA"}, {1, 1, 1, 3}},
        {{"EFG", "HAI", "JKL"}, {1, 1, 1, 1}},
        {{"EFFG", "HAAI", "HAAJ", "KLMN"}, {2, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        PatchGridTable grid(c.picture);
        cx4::PatchSideWalker walker(&grid.surface, grid.patch('A'));
        std::vector<int32_t> counts(4, 0);
        for (int guard = 0; guard < 40 && !walker.done(); ++guard) {
            // side() is -1 until the first advance, so it is read afterwards, when it names the
            // side of the segment just walked.
            walker.advance();
            ++counts[static_cast<std::size_t>(walker.side() % 4)];
        }
        EXPECT_TRUE(walker.done());
        EXPECT_EQ(counts, c.counts) << c.picture.front();
    }
}

TEST_F(PatchGridFixture, SideWalkStopsAtEveryCornerOnce)
{
    build({0, 1, 2, 3}, {0, 1, 2}, {"BCD", "AAA"});
    cx4::PatchSideWalker walker(&surface, patches[0]);
    std::vector<std::pair<int32_t, TessParam>> stops;
    for (int guard = 0; guard < 20 && !walker.done(); ++guard) {
        walker.advance();
        stops.push_back({walker.side(), walker.position()});
    }
    // Stops are in grid values, each at a segment's end, so the start (0, 0) appears only as the
    // last stop, when the walk has come round. North is walked from s = 3 down, so the corner at 2
    // comes before the one at 1.
    const std::vector<std::pair<int32_t, TessParam>> expected{
        {0, {3, 0}}, {1, {3, 1}}, {2, {2, 1}}, {2, {1, 1}}, {2, {0, 1}}, {3, {0, 0}}};
    EXPECT_EQ(stops, expected);
    walker.restart();
    EXPECT_EQ(walker.side(), -1);
    EXPECT_EQ(walker.position(), (TessParam{0, 0}));
    EXPECT_FALSE(walker.done());
}

} // namespace
