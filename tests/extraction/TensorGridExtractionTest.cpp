// Extraction of type 0 over a tensor grid of unequal column widths and row heights: every
// face three faces from the border holds, per vertex, the tensor B-spline basis function's
// Bezier net (Boehm knot insertion, independent of the extraction), and its cell is Open
// CASCADE's Bezier patch of the same bicubic B-spline surface.
#include "fixtures/BoehmNet.h"
#include "fixtures/ConsoleCapture.h"
#include "fixtures/LegacyMeshes.h"

#include "extraction/BezierExtractor.h"
#include "extraction/FaceMapBuilder.h"
#include "extraction/SupportExtractor.h"
#include "foundation/Exception.h"
#include "legacy/Corvex.h"
#include "legacy/FaceParameter.h"
#include "legacy/LegacyServices.h"
#include "legacy/OldTextReport.h"
#include "legacy/SurfaceConversion.h"
#include "nurbs/FacePatchLayout.h"
#include "surface/CorvexSurface.h"

#include <gtest/gtest.h>

#include <GeomConvert_BSplineSurfaceToBezierSurface.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_BezierSurface.hxx>
#include <TColGeom_Array2OfBezierSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <sstream>
#include <vector>

namespace {

struct TensorGrid : testing::Test {
    static constexpr uint32_t nx = 8, ny = 7;
    const std::vector<double> widths = {1.0, 0.5, 2.0, 0.75, 1.25, 1.5, 0.4, 1.0};
    const std::vector<double> heights = {0.6, 1.0, 1.7, 0.3, 1.1, 0.9, 1.0};
    cx::Corvex mesh = cxtest::buildLegacyGrid(nx, ny);
    std::vector<double> X, Y; // knot coordinates of the vertex columns and rows

    static uint32_t vertexAt(uint32_t i, uint32_t j) { return j * (nx + 1) + i; }

    void SetUp() override
    {
        mesh.mExtractionType = 0;
        X.assign(1, 0.0);
        Y.assign(1, 0.0);
        std::inclusive_scan(widths.begin(), widths.end(), std::back_inserter(X));
        std::inclusive_scan(heights.begin(), heights.end(), std::back_inserter(Y));
        for (uint32_t j = 0; j <= ny; ++j) {
            for (uint32_t i = 0; i <= nx; ++i) {
                if (i < nx)
                    cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, vertexAt(i, j), vertexAt(i + 1, j)), widths[i]);
                if (j < ny)
                    cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, vertexAt(i, j), vertexAt(i, j + 1)), heights[j]);
                mesh.vertex(vertexAt(i, j)).mPoint = {X[i] + 0.1 * std::sin(3.0 * i + j), Y[j], std::cos(1.3 * i - 0.7 * j * j), 1.0};
            }
        }
    }
    // The vertices two columns and rows in from the border place by the face maps; the faces
    // three in depend on them only.
    std::set<uint32_t> placedVertices() const
    {
        std::set<uint32_t> out;
        for (uint32_t j = 2; j + 2 <= ny; ++j)
            for (uint32_t i = 2; i + 2 <= nx; ++i)
                out.insert(vertexAt(i, j));
        return out;
    }
    std::vector<uint32_t> innerFaces() const
    {
        std::vector<uint32_t> out;
        for (uint32_t j = 3; j + 4 <= ny; ++j)
            for (uint32_t i = 3; i + 4 <= nx; ++i)
                out.push_back(j * nx + i);
        return out;
    }
    double knotX(int i) const { return i < 0 ? X[0] + i : i > int(nx) ? X[nx] + (i - int(nx)) : X[i]; }
    double knotY(int j) const { return j < 0 ? Y[0] + j : j > int(ny) ? Y[ny] + (j - int(ny)) : Y[j]; }
};

// Types 0 and 1 alike: each face's cell holds one term per vertex acting on it.
class TensorGridByType : public TensorGrid, public testing::WithParamInterface<int> {
protected:
    void extract(const std::vector<uint32_t>& faces)
    {
        mesh.mExtractionType = GetParam();
        if (GetParam() == 0) {
            cx::BezierExtractor extractor(mesh, 1);
            extractor.addFaces(placedVertices(), faces);
        } else {
            cx::SupportExtractor extractor(mesh);
            extractor.runFaces(placedVertices(), faces);
        }
    }
    void extract() { extract(innerFaces()); }
};

TEST_P(TensorGridByType, EveryTermIsTheBoehmNetOfItsVertexBasisFunction)
{
    extract();
    for (const uint32_t f : innerFaces()) {
        const uint32_t fi = f % nx, fj = f / nx;
        const cx::KnotGrid& grid = mesh.face(f).knotGrid();
        ASSERT_EQ(grid.mCellCount, 1) << f;
        const cx::BezierFace& cell = *grid.patch(0);
        EXPECT_EQ(cell.count, 16) << f;
        for (const cx::CellTerm& term : cell) {
            const int vi = int(term.vertex % (nx + 1)), vj = int(term.vertex / (nx + 1));
            const std::array<double, 5> kx = {knotX(vi - 2), knotX(vi - 1), knotX(vi), knotX(vi + 1), knotX(vi + 2)};
            const std::array<double, 5> ky = {knotY(vj - 2), knotY(vj - 1), knotY(vj), knotY(vj + 1), knotY(vj + 2)};
            // The face's s axis runs along world y from its corner (fi + 1, fj), t along -x.
            const std::array<double, 4> alongS = cxtest::boehmOrdinates(ky, Y[fj], Y[fj + 1]);
            const std::array<double, 4> alongX = cxtest::boehmOrdinates(kx, X[fi], X[fi + 1]);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(term.grid[4 * r + c], alongS[c] * alongX[3 - r], 1e-12) << f << " " << term.vertex;
        }
        // The terms are a partition of unity at every point.
        for (const double u : {0.0, 0.3, 1.0}) {
            std::vector<cx::VertexWeight> w;
            cell.weightsAt(u, 0.6, w);
            double sum = 0.0;
            for (const cx::VertexWeight& x : w)
                sum += x.weight;
            EXPECT_NEAR(sum, 1.0, 1e-13);
        }
    }
}

TEST_P(TensorGridByType, CellsAreOpenCascadesBezierPatchesOfTheSameSurface)
{
    extract();

    // The unclamped bicubic over every vertex, knots extended past the border by unit steps.
    TColgp_Array2OfPnt poles(1, nx + 1, 1, ny + 1);
    for (uint32_t i = 0; i <= nx; ++i)
        for (uint32_t j = 0; j <= ny; ++j) {
            const cx::Vertex::Point& p = mesh.vertex(vertexAt(i, j)).mPoint;
            poles.SetValue(int(i) + 1, int(j) + 1, gp_Pnt(p.x, p.y, p.z));
        }
    TColStd_Array1OfReal uKnots(1, nx + 5), vKnots(1, ny + 5);
    TColStd_Array1OfInteger uMults(1, nx + 5), vMults(1, ny + 5);
    for (int k = 0; k < int(nx) + 5; ++k)
        uKnots.SetValue(k + 1, knotX(k - 2)), uMults.SetValue(k + 1, 1);
    for (int k = 0; k < int(ny) + 5; ++k)
        vKnots.SetValue(k + 1, knotY(k - 2)), vMults.SetValue(k + 1, 1);
    Handle(Geom_BSplineSurface) surface = new Geom_BSplineSurface(poles, uKnots, vKnots, uMults, vMults, 3, 3);
    GeomConvert_BSplineSurfaceToBezierSurface split(surface);
    TColGeom_Array2OfBezierSurface patches(1, split.NbUPatches(), 1, split.NbVPatches());
    split.Patches(patches);
    // Patches cover the spans of the valid range [X1, X(nx - 1)] x [Y1, Y(ny - 1)].
    ASSERT_EQ(split.NbUPatches(), int(nx) - 2);

    for (const uint32_t f : innerFaces()) {
        const uint32_t fi = f % nx, fj = f / nx;
        const Handle(Geom_BezierSurface)& patch = patches(int(fi), int(fj));
        std::array<cx::Vertex::Point, 16> net;
        mesh.face(f).knotGrid().patch(0)->controlPoints(mesh, net);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const gp_Pnt pole = patch->Pole(4 - r, c + 1); // u along x reversed by t, v along s
                const cx::Vertex::Point& p = net[4 * r + c];
                EXPECT_NEAR(p.x, pole.X(), 1e-12) << f;
                EXPECT_NEAR(p.y, pole.Y(), 1e-12) << f;
                EXPECT_NEAR(p.z, pole.Z(), 1e-12) << f;
                EXPECT_NEAR(p.w, 1.0, 1e-13);
            }
        // Points through the face's parameters, against the B-spline at the same place.
        for (const double s : {0.0, 0.37, 1.0})
            for (const double t : {0.2, 0.81}) {
                const double ls = s * heights[fj], lt = t * widths[fi];
                cx::Vertex::Point at;
                cx::FaceParameter(ls, lt, f).evaluate(mesh, at);
                const gp_Pnt q = surface->Value(X[fi + 1] - lt, Y[fj] + ls);
                EXPECT_NEAR(at.x, q.X(), 1e-12);
                EXPECT_NEAR(at.z, q.Z(), 1e-12);
            }
    }
}

TEST_P(TensorGridByType, ZeroAndTinyIntervalsGiveFiniteCellsThatStillSumToOne)
{
    // Column 5 of zero width, column 2 of 1e-11: the inner faces' knots repeat or nearly do.
    for (uint32_t j = 0; j <= ny; ++j) {
        cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, vertexAt(5, j), vertexAt(6, j)), 0.0);
        cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, vertexAt(2, j), vertexAt(3, j)), 1e-11);
    }
    std::vector<uint32_t> faces = innerFaces();
    faces.push_back(3 * nx + 5);
    extract(faces);
    for (const uint32_t f : faces) {
        const cx::KnotGrid& grid = mesh.face(f).knotGrid();
        if (f % nx == 5) {
            EXPECT_EQ(grid.mCellCount, 0) << f; // no width: an empty grid
            std::set<uint32_t> acting;
            mesh.faceVertices(f, acting);
            EXPECT_FALSE(acting.empty()) << f; // its relations from the map's vertices
            continue;
        }
        for (int32_t c = 0; c < grid.mCellCount; ++c) {
            const cx::BezierFace& cell = *grid.patch(uint32_t(c));
            for (const cx::CellTerm& term : cell)
                for (const double x : term.grid)
                    ASSERT_TRUE(std::isfinite(x)) << f;
            std::vector<cx::VertexWeight> w;
            cell.weightsAt(0.4, 0.7, w);
            double sum = 0.0;
            for (const cx::VertexWeight& x : w)
                sum += x.weight;
            EXPECT_NEAR(sum, 1.0, 1e-12) << f;
        }
    }
}

// How many of the eight symmetries of face f's rectangle carry the old mesh's extracted face
// onto the current kernel's face of the conversion (faces keep their indices, their frames
// may differ by a turn or a mirror), on a 5 x 5 lattice of points within 1e-12.
int symmetriesMatching(const cx::Corvex& old, cx4::CorvexSurface& surface, uint32_t f)
{
    constexpr double fractions[] = {0.0, 0.3, 0.5, 0.7, 1.0};
    const cx::ParamBox box = old.face(f).parameterRange(old);
    const cx4::PatchGridHandle grid = cx4::getFacePatchLayout(surface, int32_t(f));
    if (grid.index() == -1)
        return 0;
    // The 5 x 5 lattice of each, as affine points.
    std::array<std::array<cx::Vertex::Point, 5>, 5> a, b;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            a[i][j] = cxtest::legacySurfaceAt(old, f, box.s0 + fractions[i] * (box.s1 - box.s0),
                                              box.t0 + fractions[j] * (box.t1 - box.t0));
            const double s = grid.firstKnotU() + fractions[i] * (grid.lastKnotU() - grid.firstKnotU());
            const double t = grid.firstKnotV() + fractions[j] * (grid.lastKnotV() - grid.firstKnotV());
            const auto p = grid.evaluateAt(s, t, surface.tolerance());
            b[i][j] = {p.x / p.w, p.y / p.w, p.z / p.w, 1.0};
        }
    int matching = 0;
    for (int symmetry = 0; symmetry < 8; ++symmetry) {
        double apart = 0.0;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                int k = symmetry & 4 ? j : i, l = symmetry & 4 ? i : j;
                k = symmetry & 1 ? 4 - k : k;
                l = symmetry & 2 ? 4 - l : l;
                const cx::Vertex::Point& p = a[i][j];
                const cx::Vertex::Point& q = b[k][l];
                apart = std::max({apart, std::abs(p.x - q.x), std::abs(p.y - q.y), std::abs(p.z - q.z)});
            }
        matching += apart <= 1e-12 ? 1 : 0;
    }
    return matching;
}

// The same grid as a headerless old model text (the reader closes it with its virtual ring),
// extracted, beside the current kernel's surface of that text's conversion: both evaluate
// alike on every face three from the border. Faces keep their indices through the
// conversion; their frames may differ by a turn or a mirror, so each face must match under
// one of the eight symmetries of its rectangle.
TEST_P(TensorGridByType, TheOldTextAgreesWithItsConversionAtSamplePoints)
{
    std::ostringstream text;
    for (uint32_t j = 0; j <= ny; ++j)
        for (uint32_t i = 0; i <= nx; ++i)
            text << "v " << X[i] + 0.1 * std::sin(3.0 * i + j) << ' ' << Y[j] << ' ' << std::cos(1.3 * i - 0.7 * j * j)
                 << '\n';
    text << "kl";
    for (const double w : widths)
        text << ' ' << w;
    for (const double h : heights)
        text << ' ' << h;
    text << '\n';
    for (uint32_t j = 0; j < ny; ++j)
        for (uint32_t i = 0; i < nx; ++i) {
            const uint32_t v = vertexAt(i, j) + 1, w = 1 + i, h = 1 + nx + j;
            text << "f " << v << ' ' << v + 1 << ' ' << v + nx + 2 << ' ' << v + nx + 1 << '\n';
            // Edge k runs from corner k - 1 to corner k.
            text << "ki -1 " << h << ' ' << w << ' ' << h << ' ' << w << '\n';
        }
    cx::Corvex old;
    cx::OldTextReport report;
    std::istringstream is(text.str());
    cxtest::ConsoleCapture console;
    ASSERT_TRUE(old.readText(is, report)) << console.text();
    cx4::CorvexSurface surface;
    cx::convertToSurface(surface, old);

    std::set<uint32_t> vertices;
    for (uint32_t v = 0; v < (nx + 1) * (ny + 1); ++v)
        vertices.insert(v);
    old.mExtractionType = GetParam();
    if (GetParam() == 0)
        cx::BezierExtractor(old, 1).addFaces(vertices, innerFaces());
    else
        cx::SupportExtractor(old).runFaces(vertices, innerFaces());

    for (const uint32_t f : innerFaces())
        EXPECT_EQ(symmetriesMatching(old, surface, f), 1) << "face " << f;
}

INSTANTIATE_TEST_SUITE_P(Types, TensorGridByType, testing::Values(0, 1));

TEST_F(TensorGrid, SummaryLinesCountTheSelectionAndTheLiveElements)
{
    mesh.deleteFace(0);
    cxtest::ConsoleCapture capture;
    cx::BezierExtractor extractor(mesh, 1);
    extractor.addFaces({}, {5, 6, 0, 999});
    const std::string text = capture.text();
    const size_t ms = text.find(" ms\n");
    ASSERT_EQ(text.rfind("Extracted mesh : ", 0), 0u) << text;
    ASSERT_NE(ms, std::string::npos) << text;
    // Milliseconds of processor time: far below a second for two faces (a tick count read as
    // milliseconds would print a thousand times more).
    EXPECT_LT(std::stod(text.substr(17, ms - 17)), 1000.0);
    EXPECT_EQ(text.substr(ms + 4), "Extracted 2 out of 55 faces using 0 out of 72 vertices\n");
    // No vertex: the faces get their side knots and cells without terms.
    const cx::KnotGrid& grid = mesh.face(5).knotGrid();
    ASSERT_EQ(grid.mCellCount, 1);
    EXPECT_EQ(grid.patch(0)->count, 0);
    EXPECT_EQ(grid.mSKnots.back(), heights[0]);
}

} // namespace

namespace {

TEST_F(TensorGrid, TheOlderMeshCalculatesThroughTheInstalledExtraction)
{
    // An incremental calculation: the selected faces get grids and relations both ways.
    mesh.mAllFacesDirty = false;
    for (const uint32_t f : innerFaces())
        mesh.markFaceDirty(f);
    const std::vector<uint32_t> faces = innerFaces();
    const std::set<uint32_t> vertices = placedVertices();
    cx::runBezierExtraction(mesh, &vertices, &faces);
    for (const uint32_t f : faces) {
        std::set<uint32_t> acting;
        mesh.faceVertices(f, acting);
        EXPECT_EQ(acting.size(), 16u) << f;
        cx4::sorted_vector<uint32_t> back;
        mesh.vertexFaces(*acting.begin(), back);
        EXPECT_TRUE(std::find(back.begin(), back.end(), f) != back.end());
    }

    // The whole mesh reaches border vertices, which go to the vertex worker: the
    // calculation succeeds and every face gets a grid.
    mesh.mAllFacesDirty = true;
    cxtest::ConsoleCapture capture;
    mesh.calculateSurfaceSafely();
    EXPECT_EQ(capture.text().find("During surface calculation"), std::string::npos) << capture.text();
    EXPECT_FALSE(mesh.mCalculationFailed);
}

} // namespace

namespace {

// A uniform grid as old model text, closed by its virtual ring: type 1 evaluates as the
// current kernel's surface of the text's conversion on every face, the outermost ones
// included (their borders are Bezier ends there; here the ring's virtual vertices stand for
// the border's points reflected across it). Type 0 still leaves the ring's functions out.
TEST(UniformOldGrid, TypeOneAgreesWithItsConversionUpToTheBorder)
{
    constexpr uint32_t n = 5;
    cx::Corvex old;
    cx::OldTextReport report;
    std::istringstream text(cxtest::legacyTurnedGridText(n, {}));
    ASSERT_TRUE(old.readText(text, report));
    cx4::CorvexSurface surface;
    cx::convertToSurface(surface, old);
    cxtest::ConsoleCapture quiet;
    cx::SupportExtractor(old).runAll();
    for (uint32_t f = 0; f < n * n; ++f)
        EXPECT_EQ(symmetriesMatching(old, surface, f), 1) << "face " << f;
}

} // namespace
