// Extraction of type 1: the per-vertex support flood, the seven timed stages and the marks
// round star vertices.
#include "fixtures/ConsoleCapture.h"
#include "fixtures/CubicBasis.h"
#include "fixtures/LegacyMeshes.h"

#include "extraction/SupportEntry.h"
#include "extraction/SupportExtractor.h"
#include "foundation/Exception.h"
#include "extraction/BezierExtractor.h"
#include "legacy/Corvex.h"
#include "legacy/KnotGrid.h"
#include "legacy/OldTextReport.h"
#include "legacy/VertexSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace {

uint32_t vertexAt(uint32_t i, uint32_t j, uint32_t n) { return j * (n + 1) + i; }

TEST(VertexSupportFlood, AGridVertexGetsItsSixteenFacesEachPlacedAtItsFirstRealCorner)
{
    constexpr uint32_t n = 7;
    const cx::Corvex mesh = cxtest::buildLegacyGrid(n, n);
    std::vector<cx::SupportEntry> entries;
    cx::VertexSupport support(mesh, entries);
    cx::VertexKnots knots;
    std::vector<cx::VertexKnots> starKnots;
    support.collectRegular(vertexAt(3, 3, n), knots, starKnots);
    EXPECT_EQ(support.mBox.s0, -2.0);
    EXPECT_EQ(support.mBox.s1, 2.0);
    EXPECT_EQ(support.mBox.t0, -2.0);
    EXPECT_EQ(support.mBox.t1, 2.0);
    std::set<uint32_t> faces, expected;
    for (const cx::SupportEntry& e : entries) {
        EXPECT_TRUE(faces.insert(e.frame.mFace).second) << "face " << e.frame.mFace << " twice";
        EXPECT_EQ(e.frame.mCorner, mesh.face(e.frame.mFace).firstRealCorner(mesh));
        EXPECT_EQ(e.starKnots, -1);
        EXPECT_EQ(e.weight, 1.0);
        // The corner lies on the vertex's knot lattice, inside or on the support box.
        EXPECT_EQ(e.frame.mS, std::round(e.frame.mS));
        EXPECT_LE(std::abs(e.frame.mS), 2.0);
    }
    for (uint32_t j = 1; j <= 4; ++j)
        for (uint32_t i = 1; i <= 4; ++i)
            expected.insert(j * n + i);
    EXPECT_EQ(faces, expected);
    EXPECT_TRUE(starKnots.empty());
}

TEST(SupportExtractor, PrintsItsSevenStagesAndCountsFacesWithoutVirtualOnes)
{
    cx::Corvex mesh = cxtest::buildLegacyGrid(3, 3);
    mesh.face(0).setVirtual(true);
    cxtest::ConsoleCapture capture;
    cx::SupportExtractor extractor(mesh);
    extractor.runFaces({}, {4, 0, 4, 77});
    std::istringstream lines(capture.text());
    const char* labels[] = {"Allocate knot vectors: ", "Identify Bezier faces: ", "Extract regular support: ",
                            "Initialize Bezier maps: ", "Distribute support: ", "Transfer contributions: ",
                            "Extract caps: "};
    std::string line;
    for (const char* label : labels) {
        ASSERT_TRUE(std::getline(lines, line));
        ASSERT_EQ(line.rfind(label, 0), 0u) << line;
        const double ms = std::stod(line.substr(std::string(label).size()));
        EXPECT_GE(ms, 0.0);
        EXPECT_LT(ms, 1000.0) << "ticks read as milliseconds";
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "Extracted 1 out of 9 faces using 0 out of 16 vertices");
    // No vertex: the face keeps its side knots, one cell without terms.
    ASSERT_EQ(mesh.face(4).knotGrid().mCellCount, 1);
    EXPECT_EQ(mesh.face(4).knotGrid().patch(0)->count, 0);
}

TEST(SupportExtractor, AFailedRunLeavesNoStarMarks)
{
    // A vertex of valence byte 5 counts as a star; a spoke whose interval index is not in
    // the mesh ends the run with a clear error after stage 1 marked the faces round it.
    constexpr uint32_t n = 6;
    cx::Corvex mesh = cxtest::buildLegacyGrid(n, n);
    const uint32_t star = vertexAt(3, 3, n);
    mesh.vertex(star).mValence = 5;
    ASSERT_TRUE(mesh.isStarVertex(star));
    mesh.edge(cxtest::legacyEdgeBetween(mesh, star, vertexAt(4, 3, n))).mInterval = 4000;
    std::vector<uint32_t> all(n * n);
    for (uint32_t f = 0; f < n * n; ++f)
        all[f] = f;
    cx::SupportExtractor extractor(mesh);
    try {
        extractor.runFaces({star}, all);
        FAIL() << "no throw";
    } catch (const cxex& e) {
        EXPECT_NE(e.getMessage().find("Knot interval 4000"), std::string::npos) << e.getMessage();
    }
    for (uint32_t f = 0; f < n * n; ++f)
        EXPECT_FALSE(mesh.face(f).isMarked()) << f;
}

// A quad whose opposite sides differ in knot length has no knot rectangle, and the older mesh
// has no non-uniform faces: type 1 laid it anyway and its sums missed with nothing said (by
// 0.456 on the turned grid, whose turn ties column 1 to row 0). It is refused, naming the
// face, before anything is laid.
TEST(SupportExtractor, AFaceWhoseOppositeSidesDifferInLengthIsRefusedByName)
{
    struct Case {
        const char* name;
        cx::Corvex mesh;
        std::string message; // how the refusal starts
    };
    // Faces with a star corner too: a lone spoke edge of another length, or a turn whose row
    // is not as long as its columns beside stars, left the caps' knot lines unable to meet
    // (sums off by 0.17 and caps apart by 32 for the spoke; for the turn a cap-numbering cxex
    // that did not say why).
    const cxtest::LegacyStarShape star{5, 4, 0, {}};
    Case cases[] = {
        {"4 x 4, the edge between faces (1, 0) and (1, 1) 2 long", cxtest::buildLegacyGrid(4, 4),
         "Face 1 has opposite sides of different knot lengths (2 and 1)"},
        {"5 x 5 turned at {1, 0} and {2, 1} with row 0 2 high", cx::Corvex(),
         "Face 1 has opposite sides of different knot lengths (1 and 2)"},
        {"5 x 5 turned at {1, 0} and {2, 1} with row 1 2 high", cx::Corvex(),
         "Face 7 has opposite sides of different knot lengths (1 and 2)"},
        {"valence 5 star, spoke 0's first edge 3 long", cxtest::buildLegacyStar(star),
         "Face 0 has opposite sides of different knot lengths (1 and 3)"},
    };
    cxtest::setLegacyInterval(cases[0].mesh, cxtest::legacyEdgeBetween(cases[0].mesh, vertexAt(1, 1, 4), vertexAt(2, 1, 4)),
                              2.0);
    ASSERT_TRUE(cases[0].mesh.buildVirtualBorder(1.0));
    for (const auto& [at, heights] : {std::pair{1, std::vector<double>{2, 1, 1, 1, 1}}, {2, {1, 2, 1, 1, 1}}}) {
        cx::OldTextReport report;
        std::istringstream text(cxtest::legacyTurnedGridText(5, {{1, 0}, {2, 1}}, {1, 1, 1, 1, 1}, heights));
        ASSERT_TRUE(cases[at].mesh.readText(text, report));
    }
    cxtest::setLegacyInterval(cases[3].mesh, cxtest::legacyEdgeBetween(cases[3].mesh, 0, cxtest::legacyStarVertex(star, 0, 1, 0)),
                              3.0);
    ASSERT_TRUE(cases[3].mesh.buildVirtualBorder(1.0));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> intervals;
        for (uint32_t e = 0; e < c.mesh.edgeCount(); ++e)
            intervals.push_back(c.mesh.isEdgeValid(e) ? c.mesh.edge(e).knotIndex() : 0);
        try {
            cxtest::ConsoleCapture quiet;
            cx::SupportExtractor(c.mesh).runAll();
            ADD_FAILURE() << "no throw";
        } catch (const cxex& e) {
            EXPECT_EQ(e.getMessage().find(c.message), 0u) << e.getMessage();
        }
        for (uint32_t f = 0; f < c.mesh.faceCount(); ++f) {
            if (!c.mesh.isFaceValid(f))
                continue;
            EXPECT_FALSE(c.mesh.face(f).isMarked()) << f;
            EXPECT_TRUE(c.mesh.face(f).knotGridHandle().isNull()) << f;
        }
        for (uint32_t e = 0; e < c.mesh.edgeCount(); ++e)
            EXPECT_EQ(c.mesh.isEdgeValid(e) ? c.mesh.edge(e).knotIndex() : 0, intervals[e]) << e;
    }
}

} // namespace

namespace {

TEST(PieceWeights, UniformGridFacePiecesAreAQuarterAtHalfIntervals)
{
    constexpr uint32_t n = 6;
    cx::Corvex mesh = cxtest::buildLegacyGrid(n, n);
    std::vector<cx::SupportEntry> entries;
    const cx::VertexSupport support(mesh, entries);
    const uint32_t v = vertexAt(3, 3, n);
    for (const uint32_t q : {2 * n + 2, 2 * n + 3, 3 * n + 2, 3 * n + 3}) {
        cx::VertexKnots knots;
        EXPECT_DOUBLE_EQ(support.facePiece(v, q, knots), 0.25) << q;
        for (int i = 0; i < 5; ++i) {
            EXPECT_DOUBLE_EQ(knots.s[i], 0.5 * (i - 2)) << q;
            EXPECT_DOUBLE_EQ(knots.t[i], 0.5 * (i - 2)) << q;
        }
    }
    // The column after the face 3 wide: across the columns the face's own span 1 + 2 x 3 over
    // (1 + 2 x 1) + (1 + 2 x 3); along the rows 3 / 6. The far knot lies beyond that column.
    for (uint32_t j = 0; j <= n; ++j)
        cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, vertexAt(4, j, n), vertexAt(5, j, n)), 3.0);
    cx::VertexKnots knots;
    EXPECT_NEAR(support.facePiece(v, 3 * n + 3, knots), 0.7 * 0.5, 1e-15);
    const bool alongS = knots.s[4] != 1.0 || knots.s[0] != -1.0;
    const double(&across)[5] = alongS ? knots.s : knots.t;
    EXPECT_EQ(across[1], -0.5);
    EXPECT_EQ(across[3], 0.5);
    EXPECT_EQ(std::min(-across[0], across[4]), 1.0); // 2 on the side of the wide column
    EXPECT_EQ(std::max(-across[0], across[4]), 2.0);
    // A face of the virtual ring weighs as a real one: its piece, centred past the border,
    // reaches the real faces beside it.
    mesh.face(3 * n + 3).setVirtual(true);
    EXPECT_NEAR(support.facePiece(v, 3 * n + 3, knots), 0.7 * 0.5, 1e-15);

    // An edge at v splits evenly on a uniform grid; v owns nothing of a far edge.
    const uint32_t near = cxtest::legacyEdgeBetween(mesh, v, vertexAt(2, 3, n));
    EXPECT_DOUBLE_EQ(support.edgeRatio(near, v), 0.5);
    EXPECT_EQ(support.edgeRatio(cxtest::legacyEdgeBetween(mesh, vertexAt(1, 1, n), vertexAt(2, 1, n)), v), 0.0);
}

} // namespace

namespace {

// The weighted sum, at (u, v) of face f's own frame, of the entries on f: each entry's knots
// (its piece's, or the vertex's own) taken into the face's frame.
double valueOnFace(const std::vector<cx::SupportEntry>& entries, const std::vector<cx::VertexKnots>& pieces,
                   const cx::VertexKnots& own, uint32_t f, double u, double v)
{
    double sum = 0.0;
    for (const cx::SupportEntry& e : entries) {
        if (e.frame.mFace != f)
            continue;
        const cx::VertexKnots& k = e.starKnots < 0 ? own : pieces.at(size_t(e.starKnots));
        std::vector<double> ks, kt;
        e.frame.toLocalKnotVectors(k.s, k.t, ks, kt);
        if (ks.front() > ks.back())
            std::reverse(ks.begin(), ks.end());
        if (kt.front() > kt.back())
            std::reverse(kt.begin(), kt.end());
        sum += e.weight * cxtest::cubicBasis(ks, u) * cxtest::cubicBasis(kt, v);
    }
    return sum;
}

void setColumnWidth(cx::Corvex& mesh, uint32_t n, uint32_t i, double w)
{
    for (uint32_t j = 0; j <= n; ++j)
        cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, vertexAt(i, j, n), vertexAt(i + 1, j, n)), w);
}

void setRowHeight(cx::Corvex& mesh, uint32_t n, uint32_t j, double h)
{
    for (uint32_t i = 0; i <= n; ++i)
        cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, vertexAt(i, j, n), vertexAt(i, j + 1, n)), h);
}

// The pieces of the middle vertex (3, 3) of a 6 x 6 grid, and the entries they record on the
// faces of excluded (on every face when it is empty).
struct MiddleVertexPieces {
    static constexpr uint32_t n = 6;
    const cx::Corvex mesh = cxtest::buildLegacyGrid(n, n);
    std::vector<cx::SupportEntry> entries;
    std::vector<cx::VertexKnots> pieces;

    explicit MiddleVertexPieces(const std::set<uint32_t>& excluded)
    {
        cx::VertexSupport(mesh, entries).collectNearStar(vertexAt(3, 3, n), pieces, excluded);
    }
};

TEST(StarNeighbourhood, AUniformVertexSplitsIntoTheBicubicRefinementMask)
{
    constexpr uint32_t n = MiddleVertexPieces::n;
    const MiddleVertexPieces middle(std::set<uint32_t>{});
    const auto& [mesh, entries, pieces] = middle;
    // One weight per piece: 4 faces, 4 edges at v, 8 far edges, v, 4 edge and 4 diagonal neighbours.
    std::vector<double> weights(pieces.size(), -1.0);
    for (const cx::SupportEntry& e : entries) {
        ASSERT_GE(e.starKnots, 0);
        EXPECT_EQ(e.vertex, vertexAt(3, 3, n));
        weights.at(size_t(e.starKnots)) = e.weight;
    }
    std::vector<double> expected(4, 1.0 / 4);
    expected.insert(expected.end(), 4, 3.0 / 8);
    expected.insert(expected.end(), 8, 1.0 / 16);
    expected.push_back(9.0 / 16);
    expected.insert(expected.end(), 4, 3.0 / 32);
    expected.insert(expected.end(), 4, 1.0 / 64);
    std::sort(weights.begin(), weights.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(weights.size(), expected.size());
    for (size_t i = 0; i < weights.size(); ++i)
        EXPECT_DOUBLE_EQ(weights[i], expected[i]) << i;
    // The face pieces come first: half intervals about each face's centre.
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 5; ++i) {
            EXPECT_DOUBLE_EQ(pieces[p].s[i], 0.5 * (i - 2));
            EXPECT_DOUBLE_EQ(pieces[p].t[i], 0.5 * (i - 2));
        }
}

// Uniform, and unequal column widths and row heights round the vertex: the pieces sum to the
// vertex's own B-spline on every face (one step of knot halving is exact on a tensor grid).
class StarNeighbourhoodTensor : public testing::TestWithParam<bool> {};

TEST_P(StarNeighbourhoodTensor, ThePiecesSumToTheVertexBSpline)
{
    constexpr uint32_t n = 8;
    cx::Corvex mesh = cxtest::buildLegacyGrid(n, n);
    if (GetParam()) {
        const double widths[n] = {1.0, 0.5, 2.0, 0.75, 1.25, 1.5, 0.4, 1.0};
        const double heights[n] = {0.6, 1.0, 1.7, 0.3, 1.1, 0.9, 1.0, 0.8};
        for (uint32_t i = 0; i < n; ++i) {
            setColumnWidth(mesh, n, i, widths[i]);
            setRowHeight(mesh, n, i, heights[i]);
        }
    }
    const uint32_t v = vertexAt(4, 4, n);
    std::vector<cx::SupportEntry> regular, refined;
    std::vector<cx::VertexKnots> pieces;
    cx::VertexKnots own;
    cx::VertexSupport(mesh, regular).collectRegular(v, own, pieces);
    ASSERT_TRUE(pieces.empty());
    const std::set<uint32_t> none;
    cx::VertexSupport(mesh, refined).collectNearStar(v, pieces, none);
    ASSERT_EQ(pieces.size(), 25u);
    std::set<uint32_t> faces;
    for (const cx::SupportEntry& e : refined)
        faces.insert(e.frame.mFace);
    EXPECT_EQ(faces.size(), 16u);
    for (uint32_t f = 0; f < n * n; ++f) {
        const cx::ParamBox box = mesh.face(f).parameterRange(mesh);
        for (const double x : {0.1, 0.5, 0.85})
            for (const double y : {0.2, 0.7}) {
                const double u = box.s0 + x * (box.s1 - box.s0), w = box.t0 + y * (box.t1 - box.t0);
                EXPECT_NEAR(valueOnFace(refined, pieces, own, f, u, w), valueOnFace(regular, pieces, own, f, u, w),
                            1e-13)
                    << "face " << f << " at " << x << ", " << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Intervals, StarNeighbourhoodTensor, testing::Values(false, true));

TEST(StarNeighbourhood, APieceOutsideTheExclusionSetKeepsItsKnotsWithoutAnEntry)
{
    constexpr uint32_t n = MiddleVertexPieces::n;
    const uint32_t only = 1 * n + 1; // a face two from the vertex, reached by few pieces
    const MiddleVertexPieces middle(std::set<uint32_t>{only});
    const auto& [mesh, entries, pieces] = middle;
    EXPECT_EQ(pieces.size(), 25u);
    ASSERT_FALSE(entries.empty());
    std::set<int32_t> placed;
    for (const cx::SupportEntry& e : entries) {
        EXPECT_EQ(e.frame.mFace, only);
        placed.insert(e.starKnots);
    }
    EXPECT_LT(placed.size(), pieces.size());
}

} // namespace

namespace {

// Stars of valence 3, 5 and 6 in rings of quads, closed by the virtual border ring old model
// files carry. Every vertex goes through type 1; every face, caps and the outermost ones
// included (the ring's virtual vertices stand for reflections of the border's), is finite
// and sums to one, and the faces off the one-ring meet their neighbours.
class StarNeighbourhoodStars : public testing::TestWithParam<uint32_t> {
protected:
    // Sector faces (u, v) in sector order; the faces round the star are (0, 0).
    static uint32_t ringOf(uint32_t f, uint32_t rings)
    {
        return std::max(f % (rings * rings) % rings, f % (rings * rings) / rings);
    }
};

TEST_P(StarNeighbourhoodStars, FacesBesideTheStarAreFiniteSumToOneAndMeet)
{
    // Four rings, and two: every face beside the one-ring then touches the border ring, and
    // the pieces of its vertices at the border edges take the real face's share.
    for (const uint32_t rings : {4u, 2u}) {
        const auto ringOf = [rings](uint32_t f) { return StarNeighbourhoodStars::ringOf(f, rings); };
        cx::Corvex mesh = cxtest::buildLegacyStar({GetParam(), rings});
        const uint32_t real = mesh.faceCount();
        ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
        cxtest::ConsoleCapture quiet;
        cx::SupportExtractor(mesh).runAll();
        std::vector<cx::VertexWeight> weights;
        for (uint32_t f = 0; f < real; ++f) {
            const cx::KnotGrid& grid = *mesh.face(f).knotGridHandle();
            ASSERT_GT(grid.mCellCount, 0) << f;
            for (uint32_t n = 0; n < uint32_t(grid.mCellCount); ++n) {
                std::array<cx::Vertex::Point, 16> net;
                grid.patch(n)->controlPoints(mesh, net);
                for (const cx::Vertex::Point& p : net)
                    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << f;
                for (const double u : {0.0, 0.4, 1.0})
                    for (const double v : {0.0, 0.7}) {
                        weights.clear();
                        grid.patch(n)->weightsAt(u, v, weights);
                        double sum = 0.0;
                        for (const cx::VertexWeight& w : weights)
                            sum += w.weight;
                        EXPECT_NEAR(sum, 1.0, 1e-12) << rings << " rings, face " << f << " (ring " << ringOf(f) << ") cell " << n;
                    }
            }
        }
        uint32_t compared = 0;
        for (uint32_t e = 0; e < mesh.edgeCount(); ++e) {
            const cx::Edge& edge = mesh.edge(e);
            const uint32_t fa = edge.face(0), fb = edge.face(1);
            if (fa >= real || fb >= real || ringOf(fa) == 0 || ringOf(fb) == 0)
                continue;
            EXPECT_LE(cxtest::legacyEdgeGap(mesh, e, {0.0, 0.3, 1.0}), 1e-12) << "edge " << e;
            compared += 3;
        }
        EXPECT_GT(compared, 0u);
    }
}

TEST_P(StarNeighbourhoodStars, ThreeFacesFromTheStarAndTheBorderTypesZeroAndOneAgree)
{
    // Sector 0's faces three from the star, three from the border, and the vertices of
    // sectors 0 and 1 and the last one, which are all that act on them.
    constexpr uint32_t rings = 7;
    const uint32_t valence = GetParam();
    std::vector<uint32_t> faces;
    for (uint32_t f = 0; f < rings * rings; ++f) {
        if (ringOf(f, rings) == 3)
            faces.push_back(f);
    }
    std::vector<cx::Vertex::Point> points[2];
    for (const int32_t type : {0, 1}) {
        cx::Corvex mesh = cxtest::buildLegacyStar({valence, rings});
        std::set<uint32_t> vertices;
        for (const uint32_t f : {0u, 1u, valence - 1})
            for (uint32_t q = f * rings * rings; q < (f + 1) * rings * rings; ++q)
                for (uint32_t i = 0; i < 4; ++i)
                    vertices.insert(mesh.face(q).vertexAfter(i, mesh));
        ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
        cxtest::ConsoleCapture quiet;
        if (type == 0)
            cx::BezierExtractor(mesh, 1).addFaces(vertices, faces);
        else
            cx::SupportExtractor(mesh).runFaces(vertices, faces);
        for (const uint32_t f : faces) {
            for (const double s : {0.0, 0.25, 0.6, 1.0})
                for (const double t : {0.1, 0.5, 1.0})
                    points[type].push_back(cxtest::legacySurfaceAt(mesh, f, s, t));
        }
    }
    ASSERT_EQ(points[0].size(), points[1].size());
    ASSERT_FALSE(points[0].empty());
    for (size_t i = 0; i < points[0].size(); ++i) {
        EXPECT_NEAR(points[0][i].x, points[1][i].x, 1e-12) << i;
        EXPECT_NEAR(points[0][i].y, points[1][i].y, 1e-12) << i;
        EXPECT_NEAR(points[0][i].z, points[1][i].z, 1e-12) << i;
    }
}

TEST_P(StarNeighbourhoodStars, ZeroAndTinyRingsGiveFiniteCells)
{
    // Ring 1 of zero width and ring 3 of 1e-11 (every edge across a ring takes its width):
    // star pieces of no size, knots that repeat or nearly do.
    constexpr uint32_t rings = 5;
    cx::Corvex mesh = cxtest::buildLegacyStar({GetParam(), rings});
    const uint32_t real = mesh.faceCount();
    const double widths[rings] = {1.0, 0.0, 1.0, 1e-11, 1.0};
    for (uint32_t f = 0; f < real; ++f) {
        const uint32_t u = f % (rings * rings) % rings, v = f % (rings * rings) / rings;
        const cx::Face& face = mesh.face(f);
        // Edges 0 and 2 run along u, 1 and 3 along v.
        for (uint32_t p = 0; p < 4; ++p)
            cxtest::setLegacyInterval(mesh, face.edgeAt(p), widths[p % 2 == 0 ? u : v]);
    }
    ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
    cxtest::ConsoleCapture quiet;
    cx::SupportExtractor(mesh).runAll();
    uint32_t cells = 0;
    for (uint32_t f = 0; f < real; ++f) {
        const cx::KnotGrid& grid = *mesh.face(f).knotGridHandle();
        for (uint32_t n = 0; n < uint32_t(grid.mCellCount); ++n, ++cells)
            for (const cx::CellTerm& term : *grid.patch(n))
                for (const double x : term.grid)
                    ASSERT_TRUE(std::isfinite(x)) << "face " << f << " cell " << n;
    }
    EXPECT_GT(cells, 0u);
}

TEST_P(StarNeighbourhoodStars, ATJunctionBesideTheStarGivesFiniteCells)
{
    // Sector 0's ring-1 face (1, 0) cut in two across its middle: the cut's ends are
    // T-junctions of the face beyond it, (1, 1), and of sector -1's face beside the spoke,
    // both faces round vertices near the star. (Unextended T-junctions break the sum of the
    // functions, in both types, with or without a star: only finiteness is asked here.)
    constexpr uint32_t rings = 3;
    cx::Corvex mesh = cxtest::buildLegacyStar({GetParam(), rings});
    const auto at = [&](uint32_t u, uint32_t v) { return 1 + rings * GetParam() + (u - 1) + rings * (v - 1); };
    const uint32_t top = cxtest::legacyEdgeBetween(mesh, at(1, 1), at(2, 1));
    const uint32_t spoke = cxtest::legacyEdgeBetween(mesh, 2, 1);
    uint32_t t1 = 0, t2 = 0, e1 = 0, e2 = 0, cutFace = 0, cut = 0;
    const uint32_t across = mesh.edge(top).mInterval; // the cut is as long as the face is wide
    ASSERT_TRUE(mesh.splitEdge(top, 0.5, t1, e1));
    ASSERT_TRUE(mesh.splitEdge(spoke, 0.5, t2, e2));
    ASSERT_TRUE(mesh.splitFaceBetweenVertices(1, across, t1, t2, cutFace, cut));
    const uint32_t real = mesh.faceCount();
    ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
    cxtest::ConsoleCapture quiet;
    cx::SupportExtractor extractor(mesh);
    extractor.runAll();
    // Face (1, 1), whose side holds a T-junction now, takes pieces of the vertices near the
    // star, each placed at its first real corner.
    const uint32_t beyond = rings + 1;
    ASSERT_TRUE(mesh.face(beyond).hasTJunction());
    EXPECT_TRUE(std::any_of(extractor.mSupport.begin(), extractor.mSupport.end(), [&](const cx::SupportEntry& e) {
        return e.starKnots >= 0 && e.frame.mFace == beyond &&
               e.frame.mCorner == mesh.face(beyond).firstRealCorner(mesh);
    }));
    for (uint32_t f = 0; f < real; ++f) {
        const cx::KnotGrid& grid = *mesh.face(f).knotGridHandle();
        for (uint32_t n = 0; n < uint32_t(grid.mCellCount); ++n)
            for (const cx::CellTerm& term : *grid.patch(n))
                for (const double x : term.grid)
                    ASSERT_TRUE(std::isfinite(x)) << "face " << f << " cell " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Valences, StarNeighbourhoodStars, testing::Values(3u, 5u, 6u));

} // namespace
