// The type-0 vertex worker: its scratch copy of a vertex's two face rings, the regular pieces
// against the uniform cubic B-spline, and the pieces round stars (finite, meeting C0 across
// every edge of the mesh).
#include "fixtures/LegacyMeshes.h"

#include "extraction/FaceExtractor.h"
#include "foundation/Exception.h"
#include "legacy/BezierWeights.h"
#include "legacy/Corvex.h"
#include "legacy/KnotGrid.h"
#include "legacy/LegacyServices.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

uint32_t gridVertex(uint32_t i, uint32_t j, uint32_t n) { return j * (n + 1) + i; }

cx::Corvex buildStar(uint32_t valence) { return cxtest::buildLegacyStar({valence, 2}); }

// The four coefficients along the edge at position p, from the edge's start in the face.
std::array<double, 4> sideRow(const cx::BezierPiece& piece, uint32_t p)
{
    static constexpr uint8_t ROWS[4][4] = {{12, 8, 4, 0}, {0, 1, 2, 3}, {3, 7, 11, 15}, {15, 14, 13, 12}};
    std::array<double, 4> row{};
    for (uint32_t i = 0; i < 4; ++i)
        row[i] = piece.coefficients[ROWS[p][i]];
    return row;
}

TEST(FaceExtractorLocalMesh, CopiesTheTwoFaceRingsOfAGridVertex)
{
    const uint32_t n = 6;
    cx::Corvex mesh = cxtest::buildLegacyGrid(n, n);
    const uint32_t v = gridVertex(3, 3, n);
    cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, v, v + 1), 1e-11);
    cx::FaceExtractor worker(mesh, 0);
    std::vector<cx::VertexFacePieces> results(2); // records before the call stay
    worker.mResults = &results;
    worker.buildLocalMesh(v);

    const cx::Corvex& local = *worker.mLocal;
    EXPECT_EQ(local.faceCount(), 16u);
    EXPECT_EQ(worker.mLocalFaces.size(), 16u);
    ASSERT_EQ(results.size(), 18u);
    for (size_t r = 2; r < results.size(); ++r) {
        EXPECT_EQ(results[r].vertex, v);
        EXPECT_EQ(results[r].face, cx::NO_FACE);
        EXPECT_EQ(results[r].level, -1);
        EXPECT_TRUE(results[r].mPieces.empty());
    }
    EXPECT_EQ(results[0].vertex, cx::NO_VERTEX);
    EXPECT_EQ(local.vertexCount(), 25u);
    uint32_t ones = 0;
    for (uint32_t u = 0; u < local.vertexCount(); ++u)
        ones += local.vertex(u).mPoint.x == 1.0 ? 1 : 0;
    EXPECT_EQ(ones, 1u);
    EXPECT_EQ(local.vertex(worker.mCentre).mPoint.x, 1.0);
    EXPECT_EQ(local.vertex(worker.mCentre).mValence, 4);
    // Equal intervals share one entry; 1e-11 is stored as 0.
    EXPECT_EQ(local.knotIntervalCount(), 2u);
    EXPECT_EQ(local.edgeInterval(worker.mEdgeMap[cxtest::legacyEdgeBetween(mesh, v, v + 1)]), 0.0);
    // The source keeps no copied marks.
    for (uint32_t f = 0; f < mesh.faceCount(); ++f)
        EXPECT_FALSE(mesh.face(f).isMarked()) << f;
}

TEST(FaceExtractorLocalMesh, AFaceOfFiveCornersOwnsFiveRecords)
{
    // A pentagon and a quad sharing vertex 0 (and the edge 0-1).
    const cx::Corvex source = cxtest::buildLegacyMesh(
        {{0, 0, 0}, {1, 0, 0}, {1.5, 1, 0}, {0.5, 1.7, 0}, {-0.5, 1, 0}, {1, -1, 0}, {0, -1, 0}},
        {{0, 1, 2, 3, 4}, {1, 0, 6, 5}});
    cx::Corvex mesh(source);
    cx::FaceExtractor worker(mesh, 0);
    std::vector<cx::VertexFacePieces> results;
    worker.mResults = &results;
    worker.buildLocalMesh(0);
    ASSERT_EQ(worker.mLocalFaces.size(), 2u);
    EXPECT_EQ(results.size(), 6u);
    EXPECT_EQ(worker.mLocalFaces[0].mResult, 0u);
    EXPECT_EQ(worker.mLocalFaces[1].mResult, 5u);
}

TEST(FaceExtractorRegular, AGridVertexGetsTheUniformBSplineOnItsSixteenFaces)
{
    // The knot-interval rule at unit intervals is the uniform one.
    const double unit[5] = {1, 1, 1, 1, 1};
    double w[10];
    cx::bsplineToBezierWeights(unit, w);
    const double expected[10] = {1.0 / 6, 2.0 / 3, 1.0 / 6, 2.0 / 3, 1.0 / 3, 1.0 / 3, 2.0 / 3, 1.0 / 6, 2.0 / 3, 1.0 / 6};
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(w[i], expected[i], 1e-15) << i;

    // Interior vertex of an 8 x 8 grid: each piece's value at its face's centre and corners is
    // N(x) N(y), N the uniform cubic B-spline centred on the vertex.
    const uint32_t n = 8;
    cx::Corvex mesh = cxtest::buildLegacyGrid(n, n);
    const auto N = [](double x) {
        x = std::abs(x);
        return x >= 2 ? 0.0 : x >= 1 ? std::pow(2 - x, 3) / 6 : (4 - 6 * x * x + 3 * x * x * x) / 6;
    };
    const uint32_t ci = 4, cj = 4;
    cx::FaceExtractor worker(mesh, 0);
    std::vector<cx::VertexFacePieces> results;
    worker.extractVertex(gridVertex(ci, cj, n), results);
    ASSERT_EQ(results.size(), 16u);
    for (const cx::VertexFacePieces& record : results) {
        ASSERT_EQ(record.mPieces.size(), 1u);
        const cx::BezierPiece& piece = record.mPieces[0];
        EXPECT_EQ(piece.s1 - piece.s0, 1.0);
        EXPECT_EQ(piece.t1 - piece.t0, 1.0);
        const uint32_t fi = record.face % n, fj = record.face / n;
        // Face corners counter-clockwise from the lower left; the frame's origin is the end
        // of edge 0 (lower right), s runs up, t runs left.
        const double cx0 = fi + 1.0 - ci, cy0 = fj + 0.0 - cj;
        const auto value = [&](double s, double t) { return N(cx0 - t) * N(cy0 + s); };
        EXPECT_NEAR(piece.coefficients[0], value(0, 0), 1e-14);
        EXPECT_NEAR(piece.coefficients[3], value(1, 0), 1e-14);
        EXPECT_NEAR(piece.coefficients[15], value(1, 1), 1e-14);
        EXPECT_NEAR(piece.coefficients[12], value(0, 1), 1e-14);
        double centre = 0.0;
        for (int k = 0; k < 16; ++k)
            centre += piece.coefficients[k] * (k % 4 == 0 || k % 4 == 3 ? 1.0 : 3.0) *
                      (k / 4 == 0 || k / 4 == 3 ? 1.0 : 3.0) / 64.0;
        EXPECT_NEAR(centre, value(0.5, 0.5), 1e-14) << record.face;
    }
}

TEST(FaceExtractorRegular, RunsOnePassPerLevelAndAppendsEqualSetsTwice)
{
    cx::Corvex mesh = buildStar(5);
    std::vector<cx::VertexFacePieces> results;
    cx::FaceExtractor once(mesh, 0);
    once.extractVertex(0, results);
    EXPECT_EQ(once.mLocal->faceCount(), 20u); // no refinement
    const size_t first = results.size();
    once.extractVertex(0, results);
    ASSERT_EQ(results.size(), 2 * first);
    for (size_t r = 0; r < first; ++r) {
        EXPECT_EQ(results[r].face, results[first + r].face);
        ASSERT_EQ(results[r].mPieces.size(), results[first + r].mPieces.size());
        for (size_t p = 0; p < results[r].mPieces.size(); ++p)
            EXPECT_EQ(results[r].mPieces[p].coefficients, results[first + r].mPieces[p].coefficients);
    }
    cx::FaceExtractor refined(mesh, 1);
    std::vector<cx::VertexFacePieces> more;
    refined.extractVertex(0, more);
    EXPECT_GT(refined.mLocal->faceCount(), 20u);
    EXPECT_EQ(more.size(), first);
}

TEST(FaceExtractorTJunctions, ASplitFaceBeyondTheTJunctionStartsThere)
{
    // Two half-width quads under a unit face whose bottom side holds their shared corner 4
    // as a T-junction; the unit face's origin is its bottom left corner 3.
    cx::Corvex mesh = cxtest::buildLegacyMesh(
        {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}},
        {{0, 1, 4, 3}, {1, 2, 5, 4}, {6, 3, 4, 5, 7}}, {{}, {}, {false, true, false, false, false}});
    for (const auto& [a, b] : {std::pair{0u, 1u}, {1u, 2u}, {3u, 4u}, {4u, 5u}})
        cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, a, b), 0.5);
    cx::FaceExtractor worker(mesh, 0);
    worker.mLocal = std::make_unique<cx::Corvex>(mesh);
    worker.mLocalFaces = {{0, 0, 0, 0}, {0, 0, 1, 1}, {0.25, 0.125, 2, 2}};
    ASSERT_TRUE(worker.hasTJunctionFace());
    worker.extendTJunctions();
    const cx::Corvex& local = *worker.mLocal;
    ASSERT_EQ(local.faceCount(), 4u);
    EXPECT_FALSE(worker.hasTJunctionFace());
    ASSERT_EQ(worker.mLocalFaces.size(), 4u);
    // The part holding the old origin 3 keeps (s, t); the other starts 0.5 along s, at 4
    // (the cut keeps the index with the part after the T-junction).
    const uint32_t left = local.face(2).hasVertex(3, local) ? 2 : 3, right = 5 - left;
    EXPECT_EQ(worker.mLocalFaces[left].mOffsetS, 0.25);
    EXPECT_EQ(worker.mLocalFaces[left].mOffsetT, 0.125);
    EXPECT_EQ(worker.mLocalFaces[right].mOffsetS, 0.75);
    EXPECT_EQ(worker.mLocalFaces[right].mOffsetT, 0.125);
    EXPECT_EQ(worker.mLocalFaces[right].mSourceFace, 2u);
    EXPECT_EQ(worker.mLocalFaces[right].mResult, 2u);
    EXPECT_EQ(local.face(right).vertexAfter(0, local), 4u);
    EXPECT_EQ(local.face(left).vertexAfter(0, local), 3u);
    EXPECT_EQ(local.face(3).edgeCount(), 4u);
    EXPECT_EQ(local.face(2).edgeCount(), 4u);

    // Through the whole worker: every piece lies inside its face's unit box.
    for (uint32_t v = 0; v < mesh.vertexCount(); ++v) {
        std::vector<cx::VertexFacePieces> results;
        worker.extractVertex(v, results);
        for (const cx::VertexFacePieces& record : results) {
            for (const cx::BezierPiece& piece : record.mPieces) {
                EXPECT_GE(piece.s0, -1e-12);
                EXPECT_LE(piece.s1, 1.0 + 1e-12);
                EXPECT_GE(piece.t0, -1e-12);
                EXPECT_LE(piece.t1, 1.0 + 1e-12);
                for (const double c : piece.coefficients)
                    EXPECT_TRUE(std::isfinite(c));
            }
        }
    }
}

TEST(FaceExtractorEdgeCases, AnIsolatedVertexGetsNoRecords)
{
    cx::Corvex mesh = cxtest::buildLegacyMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2, 3}});
    cx::FaceExtractor worker(mesh, 1);
    std::vector<cx::VertexFacePieces> results;
    worker.extractVertex(4, results);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(worker.mCentre, cx::NO_VERTEX);
}

TEST(FaceExtractorEdgeCases, AStarClusterReachingTheBorderIsZero)
{
    // Star of valence 5 whose spoke 0 has zero length up to the border: the cluster's shared
    // point is settled at 0, so a neighbouring vertex's pieces are 0 at the star.
    cx::Corvex mesh = buildStar(5);
    for (const auto& [a, b] : {std::pair{0u, 1u}, {1u, 2u}})
        cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, a, b), 0.0);
    const uint32_t v = 11; // corner (1, 1) of sector 0
    cx::FaceExtractor worker(mesh, 0);
    std::vector<cx::VertexFacePieces> results;
    worker.extractVertex(v, results);
    ASSERT_FALSE(worker.mSharedPoints.empty());
    EXPECT_TRUE(worker.mSharedPoints[0].mFixed);
    EXPECT_EQ(worker.mSharedPoints[0].mValue, 0.0);
    uint32_t touched = 0;
    for (const auto& [key, slot] : worker.mCorners) {
        if (slot.piece == cx::NO_VERTEX)
            continue;
        ++touched;
        EXPECT_EQ(results.at(slot.result).mPieces.at(slot.piece).coefficients[slot.coefficient], 0.0);
    }
    EXPECT_GT(touched, 0u);
}

TEST(FaceExtractorEdgeCases, AThrowLeavesNoCopiedMarksOnTheSource)
{
    // A first-ring face whose edges do not chain stops the copy after faces were marked.
    const uint32_t n = 4;
    cx::Corvex mesh = cxtest::buildLegacyGrid(n, n);
    cx::Face& broken = mesh.face(1 * n + 2);
    const uint32_t e1 = broken.edgeAt(1), e2 = broken.edgeAt(2);
    broken.setEdgeAt(1, e2);
    broken.setEdgeAt(2, e1);
    cx::FaceExtractor worker(mesh, 0);
    std::vector<cx::VertexFacePieces> results;
    EXPECT_THROW(worker.extractVertex(gridVertex(2, 2, n), results), cxex);
    for (uint32_t f = 0; f < mesh.faceCount(); ++f)
        EXPECT_FALSE(mesh.face(f).isMarked()) << f;
}

class FaceExtractorStars : public testing::TestWithParam<uint32_t> {};

TEST_P(FaceExtractorStars, PiecesAreFiniteAndMeetAlongEveryEdge)
{
    cx::Corvex mesh = buildStar(GetParam());
    cx::FaceExtractor worker(mesh, 0);
    for (uint32_t v = 0; v < mesh.vertexCount(); ++v) {
        // A corner of the open border (valence 2) has missing neighbours on two sides of
        // one face: its rule needs the virtual border ring that old model files carry.
        if (mesh.vertex(v).mValence == 2)
            continue;
        std::vector<cx::VertexFacePieces> results;
        worker.extractVertex(v, results);
        // One piece per face at level 0 (no face here lacks area), every coefficient finite.
        std::vector<const cx::BezierPiece*> pieceOf(mesh.faceCount(), nullptr);
        for (const cx::VertexFacePieces& record : results) {
            ASSERT_EQ(record.mPieces.size(), 1u) << v;
            for (const double c : record.mPieces[0].coefficients)
                ASSERT_TRUE(std::isfinite(c)) << v;
            pieceOf.at(record.face) = &record.mPieces[0];
        }
        // Across every edge both faces' pieces that exist agree (one runs it backwards).
        for (uint32_t e = 0; e < mesh.edgeCount(); ++e) {
            const cx::Edge& edge = mesh.edge(e);
            if (edge.face(1) == cx::NO_FACE)
                continue;
            const cx::BezierPiece* a = pieceOf[edge.face(0)];
            const cx::BezierPiece* b = pieceOf[edge.face(1)];
            if (a == nullptr || b == nullptr)
                continue;
            const std::array<double, 4> ra = sideRow(*a, mesh.face(edge.face(0)).positionOf(e));
            const std::array<double, 4> rb = sideRow(*b, mesh.face(edge.face(1)).positionOf(e));
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(ra[i], rb[3 - i], 1e-12) << "vertex " << v << " edge " << e << " " << i;
        }
    }
}

TEST_P(FaceExtractorStars, TheExtractedSurfaceIsContinuousAcrossEveryEdge)
{
    // Every vertex through the type-0 driver (placed or given to the worker), the open
    // border closed by the virtual ring old model files carry; at subdivision count 0 the
    // fallback builds every face round the star, at 1 the refined scratch mesh takes most.
    for (const int32_t subdivisions : {0, 1}) {
        cx::Corvex mesh = buildStar(GetParam());
        ASSERT_TRUE(mesh.buildVirtualBorder(1.0));
        mesh.mExtractionType = 0;
        mesh.mSubdivisionCount = subdivisions;
        cx::runBezierExtraction(mesh, nullptr, nullptr);
        uint32_t compared = 0;
        for (uint32_t e = 0; e < mesh.edgeCount(); ++e) {
            const cx::Edge& edge = mesh.edge(e);
            const uint32_t fa = edge.face(0), fb = edge.face(1);
            if (fa == cx::NO_FACE || fb == cx::NO_FACE || mesh.face(fa).isVirtual() || mesh.face(fb).isVirtual())
                continue;
            for (const uint32_t f : {fa, fb}) {
                const cx::KnotGrid& grid = *mesh.face(f).knotGridHandle();
                for (uint32_t n = 0; n < static_cast<uint32_t>(grid.mCellCount); ++n) {
                    std::array<cx::Vertex::Point, 16> net;
                    grid.patch(n)->controlPoints(mesh, net);
                    for (const cx::Vertex::Point& p : net)
                        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << f;
                }
            }
            EXPECT_LE(cxtest::legacyEdgeGap(mesh, e, {0.0, 0.3, 0.5, 1.0}), 1e-9) << "edge " << e;
            compared += 4;
        }
    EXPECT_GT(compared, 0u) << subdivisions;
    }
}

INSTANTIATE_TEST_SUITE_P(Valences, FaceExtractorStars, testing::Values(3u, 5u, 6u));

} // namespace
