// Least squares insertion on a closed tensor grid of unequal knot intervals: a knot line put in
// across the grid is refitted to the surface the mesh had before, which must be Boehm's knot
// insertion (computed here from the knots, independently of the extraction and the fit).
#include "fixtures/ConsoleCapture.h"
#include "fixtures/LegacyMeshes.h"

#include "fitting/LeastSquaresModifier.h"
#include "legacy/Corvex.h"
#include "legacy/FaceParameter.h"
#include "legacy/KnotGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <vector>

namespace {

using Point = cx::Vertex::Point;

double gap(const Point& a, const Point& b)
{
    return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z), std::abs(a.w - b.w)});
}

// n x n faces closed into a torus, column i of width widths[i], row j of height heights[j]:
// every vertex is regular, so each basis function is the tensor B-spline of its periodic knots.
struct TensorTorus {
    static constexpr uint32_t n = 6;
    const std::vector<double> widths = {1.0, 0.5, 2.0, 0.75, 1.25, 1.5};
    const std::vector<double> heights = {0.6, 1.0, 1.7, 0.3, 1.1, 0.9};
    std::vector<double> X{0.0}; // knot of vertex column i (X[n] the period)
    cx::Corvex mesh = cxtest::buildLegacyTorus(n);

    static uint32_t vertexAt(uint32_t i, uint32_t j) { return (j % n) * n + i % n; }
    static uint32_t faceAt(uint32_t i, uint32_t j) { return j * n + i; }

    explicit TensorTorus(int32_t extractionType)
    {
        std::inclusive_scan(widths.begin(), widths.end(), std::back_inserter(X));
        mesh.mExtractionType = extractionType;
        mesh.mBuildCaps = false; // no star
        for (uint32_t j = 0; j < n; ++j) {
            for (uint32_t i = 0; i < n; ++i) {
                cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, vertexAt(i, j), vertexAt(i + 1, j)),
                                          widths[i]);
                cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, vertexAt(i, j), vertexAt(i, j + 1)),
                                          heights[j]);
                mesh.vertex(vertexAt(i, j)).mPoint = {X[i] + 0.1 * std::sin(3.0 * i + j), 0.4 * j,
                                                      std::cos(1.3 * i - 0.7 * j * j), 1.0 + 0.05 * ((i + 2 * j) % 3)};
            }
        }
        mesh.calculateSurfaceSafely();
    }

    // The mesh as it is, extracted, as the modifier's old mesh.
    std::unique_ptr<cx::Corvex> snapshot() const
    {
        auto old = std::make_unique<cx::Corvex>(mesh);
        EXPECT_FALSE(old->needsCalculation());
        return old;
    }

    // Puts a knot line in at fraction a of column c: every edge across the column is split
    // there and every face of the column cut between the new vertices, recording the cuts.
    // Answers the new vertex of each row.
    std::vector<uint32_t> insertKnotLine(uint32_t c, double a)
    {
        mesh.mParamPoints.restart();
        mesh.mParamPoints.mRecording = true;
        std::vector<uint32_t> made;
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t e = cxtest::legacyEdgeBetween(mesh, vertexAt(c, j), vertexAt(c + 1, j));
            const double x = mesh.edge(e).vertex(0) == vertexAt(c, j) ? a * widths[c] : (1 - a) * widths[c];
            uint32_t v = 0;
            uint32_t piece = 0;
            EXPECT_TRUE(mesh.splitEdge(e, x, v, piece));
            made.push_back(v);
        }
        for (uint32_t j = 0; j < n; ++j) {
            uint32_t g = 0;
            uint32_t cut = 0;
            EXPECT_TRUE(mesh.splitFaceBetweenVertices(faceAt(c, j), mesh.internKnotInterval(heights[j]), made[j],
                                                      made[(j + 1) % n], g, cut));
        }
        EXPECT_EQ(mesh.mParamPoints.mRangeLists.size(), n);
        return made;
    }

    // Boehm's insertion of the knot X[c] + a widths[c] into the periodic knots of each row of
    // old: vertex column k of the new net mixes old columns k - 1 and k; columns c, the new
    // one and c + 1 change, the rest stay.
    std::map<uint32_t, Point> boehmNet(const cx::Corvex& old, uint32_t c, double a,
                                       const std::vector<uint32_t>& made) const
    {
        const double x = X[c] + a * widths[c];
        // The knot at which the B-spline of vertex column i starts is knot(i - 2).
        const auto knot = [&](int i) {
            const int wrapped = ((i % int(n)) + int(n)) % int(n);
            return X[wrapped] + X[n] * ((i - wrapped) / int(n));
        };
        std::map<uint32_t, Point> net;
        for (uint32_t j = 0; j < n; ++j) {
            const auto mix = [&](int k) {
                const double alpha = (x - knot(k - 2)) / (knot(k + 1) - knot(k - 2));
                const Point& p = old.vertex(vertexAt(uint32_t(k), j)).mPoint;
                const Point& q = old.vertex(vertexAt(uint32_t(k + int(n) - 1), j)).mPoint;
                return Point{alpha * p.x + (1 - alpha) * q.x, alpha * p.y + (1 - alpha) * q.y,
                             alpha * p.z + (1 - alpha) * q.z, alpha * p.w + (1 - alpha) * q.w};
            };
            for (uint32_t i = 0; i < n; ++i)
                net[vertexAt(i, j)] = old.vertex(vertexAt(i, j)).mPoint;
            net[vertexAt(c, j)] = mix(int(c));
            net[made[j]] = mix(int(c) + 1);
            net[vertexAt(c + 1, j)] = mix(int(c) + 2);
        }
        return net;
    }
};

// Keeps what one run sampled and aimed at, and opens the steps of a run to the tests.
class RecordingModifier : public cx::LeastSquaresModifier {
public:
    using LeastSquaresModifier::LeastSquaresModifier;
    using LeastSquaresModifier::mTargets;

    void evaluateTargets() override
    {
        LeastSquaresModifier::evaluateTargets();
        samples = mMesh->mParamPoints.mPoints;
        targets = mTargets;
    }

    std::vector<cx::FaceParameterPoint> samples;
    std::vector<Point> targets;
};

class LeastSquaresInsertion : public testing::TestWithParam<int32_t> {};

TEST_P(LeastSquaresInsertion, AKnotLineAcrossTheGridIsBoehmsInsertion)
{
    // Columns inside and at the seam of the torus, the line near a vertex column or in the
    // middle; fitting the vertices the edited faces depend on (the edit's own choice) or all.
    struct Case {
        uint32_t column;
        double fraction;
        bool everyVertex;
    };
    for (const Case& c : {Case{3, 0.3, false}, Case{0, 0.5, true}, Case{5, 0.85, false}}) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " at " << c.fraction << " all " << c.everyVertex);
        TensorTorus grid(GetParam());
        std::unique_ptr<cx::Corvex> old = grid.snapshot();
        const std::vector<uint32_t> made = grid.insertKnotLine(c.column, c.fraction);
        const std::map<uint32_t, Point> expected = grid.boehmNet(*old, c.column, c.fraction, made);
        grid.mesh.mAllFacesDirty = c.everyVertex;

        cx::Corvex* oldMesh = old.get();
        RecordingModifier modifier(grid.mesh, std::move(old));
        modifier.setFitWeights(true); // the changed columns' weights change too
        cxtest::ConsoleCapture console;
        modifier.run();

        ASSERT_EQ(expected.size(), grid.mesh.liveVertexCount());
        EXPECT_EQ(modifier.fitVertices().size(), c.everyVertex ? expected.size() : 5 * TensorTorus::n);
        for (const auto& [v, point] : expected)
            EXPECT_LT(gap(grid.mesh.vertex(v).mPoint, point), 1e-9) << "vertex " << v;
        // Every sample of the old surface is met by the new one; the cells follow the fitted
        // control points.
        ASSERT_FALSE(modifier.targets.empty());
        size_t k = 0;
        for (const cx::FaceParameterPoint& sample : modifier.samples) {
            if (!sample.second.isValid())
                continue;
            ASSERT_LT(k, modifier.targets.size());
            Point before{};
            Point after{};
            sample.first.evaluate(*oldMesh, before);
            sample.second.evaluate(grid.mesh, after);
            EXPECT_LT(gap(before, modifier.targets[k]), 1e-12);
            EXPECT_LT(gap(after, modifier.targets[k]), 1e-9) << sample.second.face << " " << sample.second.s << " "
                                                            << sample.second.t;
            ++k;
        }
        EXPECT_EQ(k, modifier.targets.size());
        EXPECT_TRUE(grid.mesh.mParamPoints.isEmpty());
    }
}

TEST_P(LeastSquaresInsertion, WithoutAChangeOfTopologyTheOldControlPointsComeBack)
{
    TensorTorus grid(GetParam());
    std::unique_ptr<cx::Corvex> old = grid.snapshot();
    const cx::Corvex* oldMesh = old.get();
    for (uint32_t v = 0; v < grid.mesh.vertexCount(); ++v) {
        Point& p = grid.mesh.vertex(v).mPoint;
        p.x += 0.3 * std::cos(v);
        p.z -= 0.2 * std::sin(2.0 * v);
    }
    grid.mesh.mParamPoints.restart();
    grid.mesh.mAllFacesDirty = true;
    cx::LeastSquaresModifier modifier(grid.mesh, std::move(old));
    cxtest::ConsoleCapture console;
    modifier.run();
    for (uint32_t v = 0; v < grid.mesh.vertexCount(); ++v)
        EXPECT_LT(gap(grid.mesh.vertex(v).mPoint, oldMesh->vertex(v).mPoint), 1e-9) << v;
}

INSTANTIATE_TEST_SUITE_P(ExtractionTypes, LeastSquaresInsertion, testing::Values(0, 1));

// The samples of one run: made on both meshes, merged to one per place, kept in the changed
// mesh's store until the refit restarts it.
TEST(LeastSquaresModifier, SamplesLiveInTheStoreUntilTheRefitRestartsIt)
{
    TensorTorus grid(0);
    std::unique_ptr<cx::Corvex> old = grid.snapshot();
    grid.insertKnotLine(2, 0.4);
    grid.mesh.mAllFacesDirty = true;
    RecordingModifier modifier(grid.mesh, std::move(old));
    modifier.collectFitVertices();
    grid.mesh.calculateSurfaceSafely();
    modifier.sampleRegion();

    // Every face is reached; no face borders the region, so only the grid knots are sampled:
    // one point per vertex of the changed mesh, whichever mesh and face it was taken on.
    EXPECT_EQ(modifier.affectedFaces().size(), grid.mesh.liveFaceCount());
    const cx::ParamPointSet& store = grid.mesh.mParamPoints;
    EXPECT_EQ(store.size(), grid.mesh.liveVertexCount());
    for (const cx::FaceParameterPoint& point : store.mPoints)
        EXPECT_TRUE(point.isComplete());
    EXPECT_FALSE(store.mRangeLists.empty());

    modifier.evaluateTargets();
    EXPECT_EQ(modifier.targets.size(), store.size());
    EXPECT_EQ(grid.mesh.mParamPoints.size(), modifier.samples.size());

    cxtest::ConsoleCapture console;
    modifier.refit();
    EXPECT_TRUE(store.isEmpty());
    EXPECT_TRUE(store.mRangeLists.empty());
    EXPECT_TRUE(store.mTracking);
}

// Samples are dense only beside the region's border: a face inside a 3 x 3 block of listed
// faces keeps its corners, one on a side of the block takes the thirds across that side, one
// at a corner of the block the thirds both ways.
TEST(LeastSquaresModifier, RegionBorderIntervalsAreSampledAtTheirThirds)
{
    TensorTorus grid(0);
    grid.mesh.mParamPoints.restart();
    cx::LeastSquaresModifier modifier(grid.mesh, grid.snapshot());
    cx4::sorted_vector<uint32_t> block;
    for (uint32_t j = 1; j <= 3; ++j)
        for (uint32_t i = 1; i <= 3; ++i)
            block.insert(TensorTorus::faceAt(i, j));
    modifier.collectRegionSamples(block, grid.mesh, 1);

    std::map<uint32_t, int> perFace;
    for (const cx::FaceParameterPoint& point : grid.mesh.mParamPoints.mPoints) {
        EXPECT_FALSE(point.first.isValid());
        ++perFace[point.second.face];
    }
    for (uint32_t j = 1; j <= 3; ++j) {
        for (uint32_t i = 1; i <= 3; ++i) {
            const int sidesOnTheBorder = (i != 2) + (j != 2);
            const int expected[3] = {4, 8, 16};
            EXPECT_EQ(perFace[TensorTorus::faceAt(i, j)], expected[sidesOnTheBorder]) << i << " " << j;
        }
    }
    EXPECT_EQ(perFace.size(), 9u);
}

// A sample the old mesh cannot give a point for is dropped from both meshes and takes no
// target; with every sample dropped the fit has nothing to solve and changes nothing.
TEST(LeastSquaresModifier, AnOldMeshThatIsNotReadyDropsEverySample)
{
    TensorTorus grid(0);
    std::unique_ptr<cx::Corvex> old = grid.snapshot();
    old->mAllFacesDirty = true;
    grid.mesh.mParamPoints.restart();
    grid.mesh.mAllFacesDirty = true;
    const std::vector<cx::Vertex> before = grid.mesh.mVertices;
    RecordingModifier modifier(grid.mesh, std::move(old));
    cxtest::ConsoleCapture console;
    modifier.run();
    EXPECT_FALSE(modifier.samples.empty());
    for (const cx::FaceParameterPoint& point : modifier.samples) {
        EXPECT_FALSE(point.first.isValid());
        EXPECT_FALSE(point.second.isValid());
    }
    EXPECT_TRUE(modifier.targets.empty());
    EXPECT_NE(console.text().find("Nothing to fit with."), std::string::npos) << console.text();
    EXPECT_NE(console.text().find("Matrix solution wasn't successful."), std::string::npos);
    for (uint32_t v = 0; v < grid.mesh.vertexCount(); ++v)
        EXPECT_EQ(gap(grid.mesh.vertex(v).mPoint, before[v].mPoint), 0.0) << v;
}

// A column of zero width (a double knot line) asks for the thirds across the intervals beside
// it in the faces on both sides, even with no border in the region; the zero-width faces have
// no cells and give nothing; every other face keeps its corners.
TEST(LeastSquaresModifier, ZeroLengthEdgesAskForThirdsBesideTheirKnotLine)
{
    TensorTorus grid(0);
    const uint32_t zero = grid.mesh.internKnotInterval(0.0);
    for (uint32_t j = 0; j < TensorTorus::n; ++j) {
        const uint32_t e = cxtest::legacyEdgeBetween(grid.mesh, TensorTorus::vertexAt(2, j), TensorTorus::vertexAt(3, j));
        grid.mesh.edge(e).setKnotIndex(zero);
    }
    grid.mesh.mAllFacesDirty = true;
    grid.mesh.calculateSurfaceSafely();
    grid.mesh.mParamPoints.restart();
    cx::LeastSquaresModifier modifier(grid.mesh, grid.snapshot());
    cx4::sorted_vector<uint32_t> all;
    for (uint32_t f = 0; f < grid.mesh.faceCount(); ++f)
        all.insert(f);
    modifier.collectRegionSamples(all, grid.mesh, 1);

    // Each face's distinct s and t values (its own frame: s runs along the rows, t across).
    std::map<uint32_t, std::pair<std::set<double>, std::set<double>>> values;
    for (const cx::FaceParameterPoint& point : grid.mesh.mParamPoints.mPoints) {
        values[point.second.face].first.insert(point.second.s);
        values[point.second.face].second.insert(point.second.t);
    }
    for (uint32_t j = 0; j < TensorTorus::n; ++j) {
        for (uint32_t i = 0; i < TensorTorus::n; ++i) {
            const auto& [s, t] = values[TensorTorus::faceAt(i, j)];
            const size_t across = i == 1 || i == 3 ? 4 : i == 2 ? 0 : 2;
            EXPECT_EQ(s.size(), i == 2 ? 0u : 2u) << i << " " << j;
            EXPECT_EQ(t.size(), across) << i << " " << j;
        }
    }
}

// Which listed faces are sampled: a virtual face never, a border face only under extraction
// type 0; a lone listed face has the region's border all round and takes the thirds both ways.
TEST(LeastSquaresModifier, VirtualAndTypeOneBorderFacesAreNotSampled)
{
    struct Case {
        uint8_t flags;
        int32_t extractionType;
        size_t samples;
    };
    for (const Case& c : {Case{0, 0, 16}, Case{0, 1, 16}, Case{cx::Face::VIRTUAL, 0, 0},
                          Case{cx::Face::BORDER, 0, 16}, Case{cx::Face::BORDER, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " type " << c.extractionType);
        TensorTorus grid(0);
        grid.mesh.mParamPoints.restart();
        const uint32_t f = TensorTorus::faceAt(4, 4);
        grid.mesh.face(f).setFlags(c.flags);
        grid.mesh.mExtractionType = c.extractionType;
        cx::LeastSquaresModifier modifier(grid.mesh, grid.snapshot());
        cx4::sorted_vector<uint32_t> lone;
        lone.insert(f);
        modifier.collectRegionSamples(lone, grid.mesh, 0);
        EXPECT_EQ(grid.mesh.mParamPoints.size(), c.samples);
        for (const cx::FaceParameterPoint& point : grid.mesh.mParamPoints.mPoints) {
            EXPECT_EQ(point.first.face, f);
            EXPECT_FALSE(point.second.isValid());
        }
    }
}

// An old control point that is not a number spoils the old surface near it: those samples are
// dropped like unplaceable ones, so that no target is NaN (one would make every solved
// coordinate NaN), and the samples elsewhere keep theirs.
TEST(LeastSquaresModifier, SamplesWhoseOldPointIsNotFiniteAreDropped)
{
    TensorTorus grid(0);
    std::unique_ptr<cx::Corvex> old = grid.snapshot();
    old->vertex(TensorTorus::vertexAt(2, 2)).mPoint.y = std::nan("");
    grid.mesh.mParamPoints.restart();
    grid.mesh.mAllFacesDirty = true;
    RecordingModifier modifier(grid.mesh, std::move(old));
    modifier.collectFitVertices();
    modifier.sampleRegion();
    modifier.evaluateTargets();
    size_t kept = 0;
    for (const cx::FaceParameterPoint& point : grid.mesh.mParamPoints.mPoints) {
        EXPECT_EQ(point.first.isValid(), point.second.isValid());
        kept += point.second.isValid() ? 1 : 0;
    }
    EXPECT_EQ(modifier.targets.size(), kept);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, grid.mesh.mParamPoints.size());
    for (const Point& target : modifier.targets)
        EXPECT_TRUE(std::isfinite(target.x) && std::isfinite(target.y) && std::isfinite(target.z) &&
                    std::isfinite(target.w));
}

// Round a star the extraction cuts each face into 2 x 2 cells: a face at the star takes the
// thirds of the intervals that meet at the star, both ways (5 x 5 samples), a face beside it
// with no star corner only its knots (3 x 3).
TEST(LeastSquaresModifier, StarCornersAskForThirdsBesideTheirKnotLines)
{
    const cxtest::LegacyStarShape shape{5, 3, 0, {}};
    cx::Corvex mesh = cxtest::buildLegacyStar(shape);
    mesh.mExtractionType = 0;
    mesh.calculateSurfaceSafely();
    mesh.mParamPoints.restart();
    cx::LeastSquaresModifier modifier(mesh, std::make_unique<cx::Corvex>(mesh));
    cx4::sorted_vector<uint32_t> all;
    for (uint32_t f = 0; f < mesh.faceCount(); ++f)
        all.insert(f);
    modifier.collectRegionSamples(all, mesh, 1);

    std::map<uint32_t, std::vector<cx::FaceParameter>> perFace;
    for (const cx::FaceParameterPoint& point : mesh.mParamPoints.mPoints)
        perFace[point.second.face].push_back(point.second);
    const uint32_t star = cxtest::legacyStarVertex(shape, 0, 0, 0);
    int atTheStar = 0;
    int beside = 0;
    for (uint32_t f = 0; f < mesh.faceCount(); ++f) {
        const cx::KnotGrid& grid = *mesh.face(f).knotGridHandle();
        if (grid.mCellCount != 4)
            continue;
        if (!mesh.face(f).hasVertex(star, mesh)) {
            EXPECT_EQ(perFace[f].size(), 9u) << f;
            ++beside;
            continue;
        }
        ++atTheStar;
        EXPECT_EQ(perFace[f].size(), 25u) << f;
        // A third of the way into the cell at the star's corner, along each side from it.
        const cx::Face::Parameter corner = mesh.face(f).vertexParameter(star, mesh);
        const cx::ParamBox cell = grid.cell(grid.cellAt(corner.u, corner.v));
        const double s = corner.u + (cell.s0 + cell.s1 - 2 * corner.u) / 3;
        const double t = corner.v + (cell.t0 + cell.t1 - 2 * corner.v) / 3;
        EXPECT_TRUE(std::any_of(perFace[f].begin(), perFace[f].end(), [&](const cx::FaceParameter& p) {
            return std::abs(p.s - s) < 1e-12 && std::abs(p.t - t) < 1e-12;
        })) << f;
    }
    EXPECT_EQ(atTheStar, 5);
    EXPECT_GT(beside, 0);
}

} // namespace
