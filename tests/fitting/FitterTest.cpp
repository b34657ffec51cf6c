// The fitting driver on small older meshes: known control points come back from samples of
// their own surface; the system equals an assembly from the Cox-de Boor basis and its solution
// equals cs_qrsol's and SciPy's; rows, messages, weights and every refusal as the driver
// defines them.
#include "LegacyTensorGrid.h"

#include "fixtures/ConsoleCapture.h"
#include "fixtures/TempDirectory.h"

#include "fitting/FairingCell.h"
#include "fitting/Fitter.h"
#include "fitting/SparseMatrix.h"
#include "foundation/Progress.h"
#include "legacy/FaceParameter.h"
#include "legacy/KnotGrid.h"

#include <gtest/gtest.h>
#include <suitesparse/cs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Point = cx::Vertex::Point;

// Samples given positions on the fitted mesh with the targets the test sets; the fit vertices
// are the chosen ones, or the mesh's own choice when none are.
class SampleFitter : public cx::Fitter {
public:
    using cx::Fitter::Fitter;

    void sampleRegion() override
    {
        for (const cx::FaceParameter& p : samples)
            mesh().mParamPoints.addPoint(p, 1);
    }
    void evaluateTargets() override { mTargets.insert(mTargets.end(), targets.begin(), targets.end()); }
    void collectFitVertices() override
    {
        if (chosen.empty())
            cx::Fitter::collectFitVertices();
        else
            mFitVertices = chosen;
    }
    // Sets up what run would, then builds the system alone.
    bool build()
    {
        mesh().mParamPoints.restart();
        collectFitVertices();
        sampleRegion();
        mTargets.clear();
        evaluateTargets();
        return buildSystem();
    }
    void pretendRows(int64_t rows) { mRowCount = rows; }

    std::vector<cx::FaceParameter> samples;
    std::vector<Point> targets;
    std::set<uint32_t> chosen;
};

std::set<uint32_t> allVertices(const cx::Corvex& mesh)
{
    std::set<uint32_t> out;
    for (uint32_t v = 0; v < mesh.vertexCount(); ++v)
        out.insert(v);
    return out;
}

std::vector<Point> pointsOf(const cx::Corvex& mesh)
{
    std::vector<Point> out;
    for (uint32_t v = 0; v < mesh.vertexCount(); ++v)
        out.push_back(mesh.vertex(v).mPoint);
    return out;
}

struct FitterTest : testing::Test {
    cxtest::LegacyTensorGrid grid{{1.0, 0.5, 1.5, 2.0, 0.75, 1.25, 1.0}, {0.6, 1.0, 1.7, 0.8, 1.1, 0.9, 1.0}};
    cx::Corvex& mesh = grid.mesh;
    SampleFitter fitter{grid.mesh};
    cxtest::ConsoleCapture console;

    void SetUp() override { cx::FairingCell::resetForTesting(); }
    void TearDown() override { cx::FairingCell::resetForTesting(); }

    // n x n points inside face (i, j) at fractions a of its sides, each with its surface point
    // as target.
    void sampleFace(uint32_t i, uint32_t j, std::initializer_list<double> fractions)
    {
        for (const double a : fractions)
            for (const double b : fractions) {
                const cx::FaceParameter p(a * grid.heights[j], b * grid.widths[i], grid.faceAt(i, j));
                Point target;
                p.evaluate(mesh, target);
                fitter.samples.push_back(p);
                fitter.targets.push_back(target);
            }
    }
    void sampleEveryFace()
    {
        for (uint32_t j = 0; j < grid.ny; ++j)
            for (uint32_t i = 0; i < grid.nx; ++i)
                sampleFace(i, j, {0.2, 0.5, 0.8});
    }
    // The 16 vertices whose functions reach inner face (3, 3).
    std::set<uint32_t> innerSupport() const
    {
        std::set<uint32_t> out;
        for (uint32_t j = 2; j <= 5; ++j)
            for (uint32_t i = 2; i <= 5; ++i)
                out.insert(grid.vertexAt(i, j));
        return out;
    }
    void runFit()
    {
        mesh.mParamPoints.restart();
        fitter.run();
    }
};

TEST_F(FitterTest, KnownControlPointsComeBackFromTheirOwnSurface)
{
    struct Case {
        bool weighted;   // the mesh's weights are not all 1
        bool fitWeights; // and the fit solves for them (moved away first)
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << c.weighted << c.fitWeights);
        if (c.weighted)
            for (uint32_t v = 0; v < mesh.vertexCount(); ++v) {
                Point& p = mesh.vertex(v).mPoint;
                const double w = 0.7 + 0.1 * (v % 6) / p.w;
                p = {p.x * w, p.y * w, p.z * w, p.w * w};
            }
        fitter.samples.clear();
        fitter.targets.clear();
        sampleEveryFace();
        std::vector<Point> known = pointsOf(mesh);
        for (uint32_t v = 0; v < mesh.vertexCount(); ++v) {
            Point& p = mesh.vertex(v).mPoint;
            p.x += 0.3 * std::sin(v);
            p.y -= 0.2;
            p.z += 0.1 * v;
            if (c.fitWeights)
                p.w *= 1.3;
        }
        fitter.setFitWeights(c.fitWeights);
        // Every vertex is fitted while the whole mesh is to be recalculated. A second run of
        // the same fitter takes its own targets only: moved up by 1 in z, they give every
        // control point moved up by 1 (the functions sum to one).
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {
                for (Point& t : fitter.targets)
                    t.z += t.w;
                for (Point& k : known)
                    k.z += k.w;
            }
            // The mesh's own choice once (every vertex while all faces are dirty, with a
            // fresh extraction), then every vertex by name.
            if (!c.weighted && round == 0)
                mesh.mAllFacesDirty = true;
            else
                fitter.chosen = allVertices(mesh);
            runFit();
            for (uint32_t v = 0; v < mesh.vertexCount(); ++v) {
                const Point& p = mesh.vertex(v).mPoint;
                EXPECT_NEAR(p.x, known[v].x, 1e-9) << v;
                EXPECT_NEAR(p.y, known[v].y, 1e-9) << v;
                EXPECT_NEAR(p.z, known[v].z, 1e-9) << v;
                EXPECT_NEAR(p.w, known[v].w, 1e-9) << v;
            }
        }
        EXPECT_EQ(fitter.columnCount(), int64_t(mesh.vertexCount()));
        EXPECT_TRUE(mesh.mParamPoints.mTracking);
        EXPECT_TRUE(mesh.mParamPoints.isEmpty());
        EXPECT_FALSE(mesh.mParamPoints.mRecording);
    }
    EXPECT_EQ(console.text().find("Unable to fit weights"), std::string::npos);
}

// SciPy's dense least squares on the system, when python3 has SciPy; empty when it has not.
std::vector<std::vector<double>> scipySolutions(const SampleFitter& fitter, const cxtest::TempDirectory& dir,
                                                std::string& why)
{
    // The system's python3 when the one on the path lacks SciPy (a private installation).
    std::string python;
    for (const char* candidate : {"python3", "/usr/bin/python3"})
        if (python.empty() &&
            std::system((std::string(candidate) + " -c 'import numpy, scipy.linalg' >/dev/null 2>&1").c_str()) == 0)
            python = candidate;
    if (python.empty()) {
        why = "python3 with NumPy and SciPy is not installed (apt-get install python3-scipy)";
        return {};
    }
    {
        std::ofstream script(dir.file("lstsq.py"));
        script << "import sys, numpy, scipy.linalg\n"
                  "lines = open(sys.argv[1]).read().split('\\n')\n"
                  "m, n, e = map(int, lines[0].split())\n"
                  "A = numpy.zeros((m, n))\n"
                  "for line in lines[1:1 + e]:\n"
                  "    r, c, v = line.split()\n"
                  "    A[int(r), int(c)] += float(v)\n"
                  "B = numpy.array([[float(x) for x in line.split()] for line in lines[1 + e:1 + e + m]])\n"
                  "X = scipy.linalg.lstsq(A, B)[0]\n"
                  "for row in X.T:\n"
                  "    print(' '.join(repr(float(x)) for x in row))\n";
        std::ofstream system(dir.file("system.txt"));
        system.precision(17);
        system << fitter.rowCount() << ' ' << fitter.columnCount() << ' ' << fitter.entries().size() << '\n';
        for (const cx::SparseEntry& e : fitter.entries())
            system << e.row << ' ' << e.column << ' ' << e.value << '\n';
        for (const Point& p : fitter.rightHandSides())
            system << p.x << ' ' << p.y << ' ' << p.z << '\n';
    }
    const std::string command =
        python + " " + dir.file("lstsq.py").string() + " " + dir.file("system.txt").string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    if (!pipe || pclose(pipe) != 0) {
        ADD_FAILURE() << "SciPy's solve failed: " << text;
        return {};
    }
    std::vector<std::vector<double>> out(3);
    std::istringstream in(text);
    for (auto& coordinate : out)
        for (int64_t j = 0; j < fitter.columnCount(); ++j)
            in >> coordinate.emplace_back();
    return out;
}

TEST_F(FitterTest, SystemIsTheCoxDeBoorAssemblyAndItsSolutionCsparsesAndScipys)
{
    // 5 x 5 samples of inner face (3, 3) against its 16 functions, targets off the surface.
    ASSERT_TRUE(grid.isInner(3, 3));
    sampleFace(3, 3, {0.0, 0.3, 0.5, 0.75, 1.0});
    for (size_t k = 0; k < fitter.targets.size(); ++k)
        fitter.targets[k] = {std::sin(double(k)), std::cos(2.0 * k), 0.1 * k, 1.0};
    fitter.chosen = innerSupport();
    ASSERT_TRUE(fitter.build());
    ASSERT_EQ(fitter.rowCount(), 25);
    ASSERT_EQ(fitter.columnCount(), 16);

    std::vector<std::vector<double>> dense(25, std::vector<double>(16, 0.0));
    for (const cx::SparseEntry& e : fitter.entries())
        dense[size_t(e.row)][size_t(e.column)] += e.value;
    for (size_t r = 0; r < 25; ++r) {
        const cx::FaceParameter& p = fitter.samples[r];
        const double x = grid.worldX(3, p.t), y = grid.worldY(3, p.s);
        for (size_t c = 0; c < 16; ++c) {
            const uint32_t v = fitter.columnVertices()[c];
            EXPECT_NEAR(dense[r][c], grid.basis(v % (grid.nx + 1), v / (grid.nx + 1), x, y), 1e-12) << r << " " << c;
        }
    }

    // cs_qrsol on the same matrix, one right-hand side at a time.
    cs* triplets = cs_spalloc(25, 16, int(fitter.entries().size()), 1, 1);
    for (const cx::SparseEntry& e : fitter.entries())
        cs_entry(triplets, e.row, e.column, e.value);
    cs* a = cs_compress(triplets);
    std::vector<std::vector<double>> reference(3, std::vector<double>(25));
    for (int c = 0; c < 3; ++c) {
        for (size_t r = 0; r < 25; ++r) {
            const Point& p = fitter.rightHandSides()[r];
            reference[size_t(c)][r] = c == 0 ? p.x : c == 1 ? p.y : p.z;
        }
        ASSERT_TRUE(cs_qrsol(0, a, reference[size_t(c)].data()));
    }
    cs_spfree(a);
    cs_spfree(triplets);

    cxtest::TempDirectory dir;
    std::string why;
    const std::vector<std::vector<double>> scipy = scipySolutions(fitter, dir, why);

    const std::vector<Point> before = pointsOf(mesh);
    fitter.refit();
    for (size_t c = 0; c < 16; ++c) {
        const uint32_t v = fitter.columnVertices()[c];
        const Point& p = mesh.vertex(v).mPoint;
        const double got[3] = {p.x, p.y, p.z};
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[k], reference[k][c], 1e-9) << v;
            if (!scipy.empty())
                EXPECT_NEAR(got[k], scipy[k][c], 1e-9) << v;
        }
        EXPECT_EQ(p.w, before[v].w);
    }
    for (uint32_t v = 0; v < mesh.vertexCount(); ++v)
        if (fitter.chosen.count(v) == 0)
            EXPECT_EQ(mesh.vertex(v).mPoint, before[v]) << v;
    if (scipy.empty())
        GTEST_SKIP() << "SciPy's cross-check skipped: " << why;
}

TEST(QRFactor, EachRightHandSideSolvesBitForBitAsCsQrsolInEitherOrder)
{
    // Tall (least squares) and wide (minimum norm), natural and fill-reducing order.
    for (const auto& [m, n] : {std::pair{7, 4}, std::pair{3, 6}}) {
        cs* triplets = cs_spalloc(m, n, m * n, 1, 1);
        for (int r = 0; r < m; ++r)
            for (int c = 0; c < n; ++c)
                if ((r + 2 * c) % 3 != 0 || r == c)
                    cs_entry(triplets, r, c, std::sin(1.0 + r * n + c));
        cs* a = cs_compress(triplets);
        for (const int order : {0, 3}) {
            cx4::QRFactor qr;
            ASSERT_TRUE(qr.factor(*a, order));
            for (int k = 0; k < 3; ++k) {
                std::vector<double> b(size_t(std::max(m, n)), 0.0), expected;
                for (int r = 0; r < m; ++r)
                    b[size_t(r)] = std::cos(k + 0.5 * r);
                expected = b;
                ASSERT_TRUE(cs_qrsol(order, a, expected.data()));
                ASSERT_TRUE(qr.solve(b.data()));
                for (int c = 0; c < n; ++c)
                    EXPECT_EQ(b[size_t(c)], expected[size_t(c)]) << m << "x" << n << " " << order << " " << k;
            }
        }
        cs_spfree(a);
        cs_spfree(triplets);
    }
}

// Rows from constraints alone on vertices 0 .. 4 of a 3 x 2 grid (each term's target in x,
// the others 0).
struct ConstraintFit : testing::Test {
    cx::Corvex mesh = cxtest::buildLegacyGrid(3, 2);
    SampleFitter fitter{mesh};
    cxtest::ConsoleCapture console;

    void SetUp() override
    {
        // Constraint rows read no cell: nothing to extract.
        mesh.mAllFacesDirty = false;
        fitter.chosen = {0, 1, 2, 3, 4};
    }
    void runFit()
    {
        mesh.mParamPoints.restart();
        fitter.run();
    }
    void constrain(std::vector<cx::Fitter::Term> terms, double x, double w = 1.0)
    {
        fitter.addConstraint(terms, {x, 0.0, 0.0, w});
    }
};

TEST_F(ConstraintFit, RowsMergeRepeatedVerticesAndReportTheSize)
{
    // x0 = 1, x1 = 2, 0.5 x0 + 0.5 x0 + x1 = 4: least squares x1 = 7/3 (2.667 with the
    // repeated vertex read once).
    constrain({{0, 1.0}}, 1.0);
    constrain({{1, 1.0}}, 2.0);
    constrain({{0, 0.5}, {0, 0.5}, {1, 1.0}}, 4.0);
    // A constraint on fixed vertices only makes no row.
    constrain({{10, 1.0}, {11, 2.0}}, 5.0);
    for (int k = 0; k < 9; ++k)
        constrain({{2 + k % 3, 1.0}}, 0.5);
    runFit();
    EXPECT_NE(console.text().find("LS Matrix: 12 X 5\n"), std::string::npos) << console.text();
    EXPECT_EQ(fitter.entries().size(), 13u);
    EXPECT_NEAR(mesh.vertex(1).mPoint.x, 7.0 / 3.0, 1e-12);
    EXPECT_NEAR(mesh.vertex(0).mPoint.x, 4.0 / 3.0, 1e-12);
    EXPECT_NEAR(mesh.vertex(3).mPoint.x, 0.5, 1e-12);
}

TEST_F(ConstraintFit, FewerRowsThanColumnsGiveTheMinimumNormSolution)
{
    constrain({{0, 1.0}, {1, 1.0}}, 2.0);
    constrain({{2, 1.0}, {3, 2.0}, {4, -1.0}}, 3.0);
    runFit();
    EXPECT_EQ(fitter.rowCount(), 2);
    const double x[5] = {1.0, 1.0, 0.5, 1.0, -0.5};
    for (uint32_t v = 0; v < 5; ++v)
        EXPECT_NEAR(mesh.vertex(v).mPoint.x, x[v], 1e-12) << v;
}

TEST_F(ConstraintFit, WeightsThatAreNotPositiveKeepThePreviousOnesAndTheCoordinatesAreStillFitted)
{
    for (const double badWeight : {-0.5, 0.0}) {
        SCOPED_TRACE(badWeight);
        console.clear();
        SampleFitter fitter(mesh);
        fitter.chosen = {0, 1, 2, 3, 4};
        const auto constrain = [&fitter](std::vector<cx::Fitter::Term> terms, double x, double w) {
            fitter.addConstraint(terms, {x, 0.0, 0.0, w});
        };
        const std::vector<Point> before = pointsOf(mesh);
        fitter.setFitWeights(true);
        constrain({{0, 1.0}}, 3.0, badWeight);
        for (uint32_t v = 1; v < 5; ++v)
            constrain({{int32_t(v), 1.0}}, 2.0 * v, before[v].w + 1e-12);
        mesh.mParamPoints.restart();
        fitter.run();
        EXPECT_NE(console.text().find(
                      "Unable to fit weights; using previous weights instead.  Fit may be less optimal.\n"),
                  std::string::npos)
            << console.text();
        for (uint32_t v = 0; v < 5; ++v) {
            EXPECT_EQ(mesh.vertex(v).mPoint.w, before[v].w) << v;
            EXPECT_NEAR(mesh.vertex(v).mPoint.x, v == 0 ? 3.0 : 2.0 * v, 1e-12) << v;
        }
    }
}

TEST_F(ConstraintFit, WeightsWithinTheToleranceStayBitForBit)
{
    fitter.setFitWeights(true);
    const std::vector<Point> before = pointsOf(mesh);
    for (uint32_t v = 0; v < 5; ++v)
        constrain({{int32_t(v), 1.0}}, 2.0 * v, before[v].w + (v % 2 ? 5e-11 : -5e-11));
    runFit();
    for (uint32_t v = 0; v < 5; ++v) {
        EXPECT_EQ(mesh.vertex(v).mPoint.w, before[v].w) << v;
        EXPECT_NEAR(mesh.vertex(v).mPoint.x, 2.0 * v, 1e-9) << v;
    }
    EXPECT_EQ(console.text().find("Unable to fit weights"), std::string::npos);
}

TEST_F(ConstraintFit, NothingToFitOrTooLargeWritesNothing)
{
    // Only fixed vertices: no row at all.
    constrain({{10, 1.0}}, 5.0);
    const std::vector<Point> before = pointsOf(mesh);
    runFit();
    EXPECT_NE(console.text().find("LS Matrix: 0 X 0\nNothing to fit with.\nMatrix solution wasn't successful.\n"),
              std::string::npos)
        << console.text();
    EXPECT_EQ(pointsOf(mesh), before);

    // A system beyond CSparse's 32-bit indices is refused before any allocation.
    constrain({{0, 1.0}}, 5.0);
    ASSERT_TRUE(fitter.build());
    fitter.pretendRows(int64_t(INT32_MAX) + 1);
    console.clear();
    EXPECT_FALSE(fitter.solve());
    EXPECT_NE(console.text().find("beyond CSparse's 32-bit indices"), std::string::npos) << console.text();
    EXPECT_EQ(pointsOf(mesh), before);
}

TEST_F(FitterTest, SamplesTakeTargetsInOrderAndStopAtTheLastTarget)
{
    fitter.chosen = innerSupport();
    sampleFace(3, 3, {0.25, 0.5, 0.75});
    // A point on no face takes no target: the next valid point takes the next one.
    fitter.samples.insert(fitter.samples.begin() + 2, cx::FaceParameter());
    ASSERT_TRUE(fitter.build());
    ASSERT_EQ(fitter.rowCount(), 9);
    for (size_t k = 0; k < 9; ++k)
        EXPECT_EQ(fitter.rightHandSides()[k], fitter.targets[k]) << k;

    // Two targets short: the rows stop at the last target, with a line saying so.
    fitter.targets.resize(7);
    console.clear();
    ASSERT_TRUE(fitter.build());
    EXPECT_EQ(fitter.rowCount(), 7);
    EXPECT_NE(console.text().find("Sample 8 and those after it have no target (7 targets)"), std::string::npos)
        << console.text();

    // A target that is not finite leaves its row out.
    fitter.targets.resize(9, fitter.targets[0]);
    fitter.targets[4].x = std::nan("");
    console.clear();
    ASSERT_TRUE(fitter.build());
    EXPECT_EQ(fitter.rowCount(), 8);
    EXPECT_NE(console.text().find("Sample 5 ("), std::string::npos) << console.text();
}

// Counts the progress clock's readings: a progress report reads it when it opens.
int gClockReads = 0;
std::clock_t countingClock()
{
    ++gClockReads;
    return 0;
}

TEST_F(FitterTest, FairingRowsPerSampleAndWeight)
{
    fitter.chosen = innerSupport();
    for (const double s : {0.1, 0.8})
        fitter.addFairingSample(cx::FaceParameter(s, 1.0, grid.faceAt(3, 3)));
    fitter.addFairingSample(cx::FaceParameter()); // face none: skipped
    struct Case {
        double weight;
        int64_t rows;
        bool progress;
    };
    const cx::ProgressClock previous = cx::setProgressClock(&countingClock);
    for (const Case c : {Case{0.0, 0, false}, Case{2.0, 6, true}}) {
        gClockReads = 0;
        fitter.setFairingWeight(c.weight);
        fitter.setMixedTerm(0.25);
        ASSERT_TRUE(fitter.build());
        EXPECT_EQ(fitter.rowCount(), c.rows) << c.weight;
        EXPECT_EQ(gClockReads > 0, c.progress) << c.weight;
    }
    cx::setProgressClock(previous);
    // Rows ask the second derivatives to vanish, weighted S, 2 D S, S; their w part too.
    for (const Point& rhs : fitter.rightHandSides())
        EXPECT_EQ(rhs, (Point{0.0, 0.0, 0.0, 0.0}));
    cx::FairingCell cell;
    cell.build(mesh, grid.faceAt(3, 3), 0);
    const double u = 0.1 / grid.heights[3], v = 1.0 / grid.widths[3];
    const cx::Combination mixed = cell.d2dsdt(u, v);
    for (const cx::SparseEntry& e : fitter.entries())
        if (e.row == 1)
            EXPECT_NEAR(e.value, 2.0 * 0.25 * 2.0 * mixed.weightOf(fitter.columnVertices()[size_t(e.column)]), 1e-12);

    // A NaN weight counts as on; its rows are not finite and are left out, named.
    console.clear();
    fitter.setFairingWeight(std::nan(""));
    ASSERT_TRUE(fitter.build());
    EXPECT_EQ(fitter.rowCount(), 0);
    EXPECT_NE(console.text().find("Fairing sample (0.1, 1) on face " + std::to_string(grid.faceAt(3, 3))),
              std::string::npos)
        << console.text();
}

TEST_F(FitterTest, FairingSmoothsAFitWithoutSamples)
{
    // A bump at one inner vertex, the ring round it fixed: fairing alone pulls it back
    // towards its neighbours' plane.
    const uint32_t centre = grid.vertexAt(3, 3);
    for (uint32_t v = 0; v < mesh.vertexCount(); ++v)
        mesh.vertex(v).mPoint.z = 0.0;
    mesh.vertex(centre).mPoint.z = 1.0;
    fitter.chosen = {centre};
    for (const double a : {0.0, 0.5, 1.0})
        for (const uint32_t f : {grid.faceAt(2, 2), grid.faceAt(3, 2), grid.faceAt(2, 3), grid.faceAt(3, 3)})
            fitter.addFairingSample(cx::FaceParameter(a * 0.5, a * 0.5, f));
    fitter.setFairingWeight(1.0);
    runFit();
    EXPECT_GT(fitter.rowCount(), 0);
    EXPECT_LT(std::abs(mesh.vertex(centre).mPoint.z), 1e-9);
}

TEST(FitterStars, StarFairingTakesTwoRowsRoundAStar)
{
    // Under type 0 a border vertex is a star too: sample the star's own faces and those that
    // touch neither it nor the border.
    cxtest::LegacyStarShape shape;
    shape.valence = 5;
    shape.size = 3;
    cx::Corvex star = cxtest::buildLegacyStar(shape);
    star.mExtractionType = 0;
    star.calculateSurface();
    std::set<uint32_t> border;
    for (uint32_t k = 0; k < shape.valence; ++k)
        for (uint32_t x = 0; x <= shape.size; ++x) {
            border.insert(cxtest::legacyStarVertex(shape, k, x, shape.size));
            border.insert(cxtest::legacyStarVertex(shape, k, shape.size, x));
        }
    SampleFitter fitter(star);
    fitter.chosen = {0};
    size_t ring = 0, plain = 0;
    std::vector<uint32_t> ringFaces, plainFaces;
    for (uint32_t f = 0; f < star.faceCount(); ++f) {
        std::vector<uint32_t> corners;
        star.face(f).cornerVertices(corners, star);
        const bool atStar = std::count(corners.begin(), corners.end(), 0u) != 0;
        const bool atBorder = std::any_of(corners.begin(), corners.end(), [&](uint32_t v) { return border.count(v); });
        if (atBorder)
            continue;
        (atStar ? ring : plain) += 1;
        (atStar ? ringFaces : plainFaces).push_back(f);
    }
    // The star's faces first: row 0 is then a pure row round the star.
    for (const auto& faces : {ringFaces, plainFaces})
        for (const uint32_t f : faces)
            fitter.addFairingSample(cx::FaceParameter(0.5, 0.5, f));
    ASSERT_EQ(ring, 5u);
    ASSERT_EQ(plain, 15u);
    fitter.setFairingWeight(1.0);
    fitter.setMixedTerm(0.5);
    for (const bool on : {false, true}) {
        fitter.setStarFairing(on);
        ASSERT_TRUE(fitter.build());
        EXPECT_EQ(fitter.rowCount(), int64_t(3 * plain + (on ? 2 : 3) * ring)) << on;
        // Round the star the pure rows weigh (D + 1) S.
        if (on) {
            const cx::FaceParameter p(0.5, 0.5, ringFaces[0]);
            uint32_t n = 0;
            double u = 0.0, v = 0.0;
            ASSERT_TRUE(p.locateInGrid(star, n, u, v));
            cx::FairingCell cell;
            cell.build(star, p.face, n);
            ASSERT_EQ(fitter.entries()[0].row, 0);
            EXPECT_NEAR(fitter.entries()[0].value, 1.5 * cell.d2ds2(u, v).weightOf(0), 1e-12);
        }
    }
}

TEST_F(FitterTest, NoFitVertexChangesNothingAndRestartsTheStore)
{
    mesh.mParamPoints.mRecording = true;
    mesh.mParamPoints.mTracking = false;
    mesh.mParamPoints.addPoint(cx::FaceParameter(0.5, 0.5, 0), 1);
    const std::vector<Point> before = pointsOf(mesh);
    ASSERT_FALSE(mesh.mAllFacesDirty);
    fitter.run(); // the mesh's own choice: no face to recalculate
    EXPECT_TRUE(fitter.fitVertices().empty());
    EXPECT_EQ(pointsOf(mesh), before);
    EXPECT_TRUE(mesh.mParamPoints.isEmpty());
    EXPECT_TRUE(mesh.mParamPoints.mTracking);
    EXPECT_FALSE(mesh.mParamPoints.mRecording);
    EXPECT_EQ(console.text().find("LS Matrix"), std::string::npos);
}

} // namespace
