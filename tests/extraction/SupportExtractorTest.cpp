// Extraction of type 1: the per-vertex support flood, the seven timed stages and the marks
// round star vertices.
#include "fixtures/ConsoleCapture.h"
#include "fixtures/LegacyMeshes.h"

#include "extraction/SupportEntry.h"
#include "extraction/SupportExtractor.h"
#include "foundation/Exception.h"
#include "legacy/Corvex.h"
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
    // A vertex of valence byte 5 counts as a star; its star-neighbourhood pieces are not
    // built, so the run ends with a clear error after stage 1 marked the faces round it.
    constexpr uint32_t n = 6;
    cx::Corvex mesh = cxtest::buildLegacyGrid(n, n);
    const uint32_t star = vertexAt(3, 3, n);
    mesh.vertex(star).mValence = 5;
    ASSERT_TRUE(mesh.isStarVertex(star));
    std::vector<uint32_t> all(n * n);
    for (uint32_t f = 0; f < n * n; ++f)
        all[f] = f;
    cx::SupportExtractor extractor(mesh);
    try {
        extractor.runFaces({star}, all);
        FAIL() << "no throw";
    } catch (const cxex& e) {
        EXPECT_NE(e.getMessage().find("Vertex " + std::to_string(star)), std::string::npos);
    }
    for (uint32_t f = 0; f < n * n; ++f)
        EXPECT_FALSE(mesh.face(f).isMarked()) << f;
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
    mesh.face(3 * n + 3).setVirtual(true);
    EXPECT_EQ(support.facePiece(v, 3 * n + 3, knots), 0.0);

    // An edge at v splits evenly on a uniform grid; v owns nothing of a far edge.
    const uint32_t near = cxtest::legacyEdgeBetween(mesh, v, vertexAt(2, 3, n));
    EXPECT_DOUBLE_EQ(support.edgeRatio(near, v), 0.5);
    EXPECT_EQ(support.edgeRatio(cxtest::legacyEdgeBetween(mesh, vertexAt(1, 1, n), vertexAt(2, 1, n)), v), 0.0);
}

} // namespace
