// The weighted subdivision step of the older mesh against Catmull-Clark's plain formulas on a
// closed mesh of unit intervals.
#include "fixtures/LegacyMeshes.h"
#include "legacy/Corvex.h"
#include "legacy/SubdivisionStep.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Point = cx::Vertex::Point;

Point mean(const std::vector<Point>& points)
{
    // The sum starts from a default Point, so the mean is right only if that is zero in w as well.
    // The list must not be empty, since the result is divided by its size.
    Point sum;
    for (const Point& p : points)
        sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z, sum.w + p.w};
    const double n = double(points.size());
    return {sum.x / n, sum.y / n, sum.z / n, sum.w / n};
}

void expectNear(const Point& a, const Point& b, const std::string& what)
{
    // The tolerance is absolute and covers w too, so a step that got the position right but the
    // weight wrong still fails.
    EXPECT_NEAR(a.x, b.x, 1e-12) << what;
    EXPECT_NEAR(a.y, b.y, 1e-12) << what;
    EXPECT_NEAR(a.z, b.z, 1e-12) << what;
    EXPECT_NEAR(a.w, b.w, 1e-12) << what;
}

TEST(LegacySubdivisionStep, EqualsCatmullClarkOnAClosedMeshOfUnitIntervals)
{
    cx::Corvex cube = cxtest::buildLegacyCube();
    // Skew the cube so that no point is a symmetric average by accident.
    for (uint32_t v = 0; v < cube.vertexCount(); ++v) {
        Point& p = cube.vertex(v).mPoint;
        // Vertex 2, for example, moves by (0.2, -0.2, 0.6). The square in y and the remainder in z
        // keep the shift from being one linear map, which averages would simply follow.
        p = {p.x + 0.1 * v, p.y - 0.05 * v * v, p.z + 0.3 * (v % 3), 1.0};
    }
    // The step works in place and overwrites points and edges, so every expected value has to be
    // taken from this copy.
    const cx::Corvex before(cube);
    const uint32_t vertices = before.vertexCount();
    const uint32_t edges = before.edgeCount();

    // The plain formulas: face point the corner mean, edge point (P0 + P1 + F0 + F1) / 4,
    // vertex point ((n - 3) P + 2 R + Q) / n.
    std::vector<Point> facePoints;
    for (uint32_t f = 0; f < before.faceCount(); ++f) {
        std::vector<Point> corners;
        for (uint32_t p = 0; p < 4; ++p)
            corners.push_back(before.vertex(before.face(f).vertexAfter(p, before)).mPoint);
        facePoints.push_back(mean(corners));
    }
    std::vector<Point> edgePoints;
    std::map<uint32_t, std::vector<Point>> midpoints;
    std::map<uint32_t, std::vector<Point>> aroundFaces;
    for (uint32_t e = 0; e < edges; ++e) {
        const cx::Edge& edge = before.edge(e);
        const Point& p0 = before.vertex(edge.mVertex[0]).mPoint;
        const Point& p1 = before.vertex(edge.mVertex[1]).mPoint;
        // Both face slots are used as indices without a test for NO_FACE, which holds only because
        // the mesh is closed.
        edgePoints.push_back(mean({p0, p1, facePoints[edge.mFace[0]], facePoints[edge.mFace[1]]}));
        // Each edge gives its midpoint to both ends, so a vertex collects as many midpoints as its
        // valence; their mean is R in the vertex rule.
        for (const uint32_t v : edge.mVertex)
            midpoints[v].push_back(mean({p0, p1}));
    }
    for (uint32_t f = 0; f < before.faceCount(); ++f) {
        // Likewise each face gives its point to its four corners, and the mean of those at a
        // vertex is Q.
        for (uint32_t p = 0; p < 4; ++p)
            aroundFaces[before.face(f).vertexAfter(p, before)].push_back(facePoints[f]);
    }

    std::vector<std::vector<uint32_t>> groups;
    cx::SubdivisionStep(cube).run(groups);

    for (uint32_t v = 0; v < vertices; ++v) {
        const double n = before.vertex(v).mValence;
        const Point& p = before.vertex(v).mPoint;
        const Point r = mean(midpoints[v]);
        const Point q = mean(aroundFaces[v]);
        // Every cube corner has n = 3, so the rule becomes (2 R + Q) / 3: the old point counts
        // only through the edge midpoints in R.
        const auto rule = [&](double pc, double rc, double qc) { return ((n - 3) * pc + 2 * rc + qc) / n; };
        expectNear(cube.vertex(v).mPoint, {rule(p.x, r.x, q.x), rule(p.y, r.y, q.y), rule(p.z, r.z, q.z), 1.0},
                   "vertex " + std::to_string(v));
        EXPECT_EQ(cube.vertex(v).mValence, 3);
    }
    for (uint32_t e = 0; e < edges; ++e) {
        // An old edge keeps its index and its first end, and its second end becomes the new
        // middle. This is how the test finds the middle without knowing the order in which they
        // were made.
        const uint32_t middle = cube.edge(e).mVertex[1];
        ASSERT_GE(middle, vertices);
        expectNear(cube.vertex(middle).mPoint, edgePoints[e], "edge " + std::to_string(e));
        // The two halves of the old edge and one edge to the centre of each adjoining face.
        EXPECT_EQ(cube.vertex(middle).mValence, 4);
    }
    ASSERT_EQ(groups.size(), before.faceCount());
    for (uint32_t f = 0; f < before.faceCount(); ++f) {
        // An ASSERT, because the loop below would otherwise pass unnoticed on an empty group.
        ASSERT_EQ(groups[f].size(), 4u) << f;
        // Centres are made after every edge middle, in face order.
        const uint32_t centre = vertices + edges + f;
        expectNear(cube.vertex(centre).mPoint, facePoints[f], "face " + std::to_string(f));
        for (const uint32_t g : groups[f]) {
            EXPECT_EQ(cube.face(g).cornerCount(), 4u);
            EXPECT_TRUE(cube.face(g).hasVertex(centre, cube));
        }
    }
    EXPECT_EQ(cube.liveFaceCount(), 24u);
}

TEST(LegacySubdivisionStep, AnAllMarkedMeshHasNoRegion)
{
    cx::Corvex grid = cxtest::buildLegacyGrid(3, 3);
    for (uint32_t f = 0; f < grid.faceCount(); ++f)
        grid.face(f).setMarked(true);
    // Marked faces are not divided, so with all nine marked no edge may be added and every group
    // stays empty.
    const uint32_t edges = grid.edgeCount();
    std::vector<std::vector<uint32_t>> groups;
    cx::SubdivisionStep(grid).run(groups);
    EXPECT_EQ(grid.edgeCount(), edges);
    for (const auto& group : groups)
        EXPECT_TRUE(group.empty());
    // Border vertices keep their points; the interior ones are regular with equal spacing.
    EXPECT_EQ(grid.vertex(0).mPoint, (Point{0, 0, 0, 1}));
    // Vertex 5 has valence 4, and its R and Q both fall on (1, 1), so the vertex rule returns the
    // point itself: (1 + 2 + 1) / 4 = 1.
    EXPECT_EQ(grid.vertex(5).mPoint, (Point{1, 1, 0, 1}));
}

} // namespace

namespace {

TEST(LegacySubdivisionStep, PointsWhoseWeightsVanishKeepTheirHeight)
{
    // Every interval 0: every weight is 0, so the face point is the corner mean and each edge
    // point its midpoint, y included.
    cx::Corvex quad = cxtest::buildLegacyGrid(1, 1);
    // Edges store the index of an interned interval, not its value, so one index serves them all.
    const uint32_t zero = quad.internKnotInterval(0.0);
    for (uint32_t e = 0; e < quad.edgeCount(); ++e)
        quad.edge(e).mInterval = zero;
    std::vector<std::vector<uint32_t>> groups;
    cx::SubdivisionStep(quad).run(groups);
    ASSERT_EQ(groups[0].size(), 4u);
    const uint32_t centre = 4 + 4; // after the four corners and the four edge middles
    EXPECT_EQ(quad.vertex(centre).mPoint, (Point{0.5, 0.5, 0, 1}));
    // The bound is the old edge count, since the step has added edges by now. Edges 0 to 3 still
    // run from an old corner to their middle: an upright side has its middle at y = 0.5, a level
    // one at the y of its end.
    for (uint32_t e = 0; e < 4; ++e) {
        const cx::Edge& edge = quad.edge(e);
        const Point& middle = quad.vertex(edge.mVertex[1]).mPoint;
        const Point& end = quad.vertex(edge.mVertex[0]).mPoint;
        EXPECT_TRUE(middle.y == 0.5 || middle.y == end.y) << e;
    }
}

} // namespace

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>

namespace {

// A point OpenSubdiv's primvar refiner can interpolate.
struct OsdPoint {
    // The refiner clears each target point and then adds the weighted sources to it. Clear must
    // therefore zero every coordinate, or old values would leak into the sum.
    void Clear(void* = nullptr) { x = y = z = 0.0; }
    void AddWithWeight(const OsdPoint& src, float weight)
    {
        x += weight * src.x;
        y += weight * src.y;
        z += weight * src.z;
    }
    // Coordinates are kept in double, so single precision enters only through the weights.
    double x = 0.0, y = 0.0, z = 0.0;
};

TEST(LegacySubdivisionStep, EqualsOpenSubdivsUniformRefinement)
{
    using namespace OpenSubdiv;
    cx::Corvex cube = cxtest::buildLegacyCube();
    for (uint32_t v = 0; v < cube.vertexCount(); ++v) {
        Point& p = cube.vertex(v).mPoint;
        p = {p.x + 0.1 * v, p.y - 0.05 * v * v, p.z + 0.3 * (v % 3), 1.0};
    }
    const cx::Corvex before(cube);

    std::vector<int> vertsPerFace;
    std::vector<int> indices;
    for (uint32_t f = 0; f < before.faceCount(); ++f) {
        const cx::Face& face = before.face(f);
        vertsPerFace.push_back(face.edgeCount());
        // The vertices of all faces lie in one flat list, cut up by the counts above. Which corner
        // a face starts with does not matter, but the order around it must be the same for all
        // faces, or neighbours would disagree on a shared edge's direction.
        for (uint32_t p = 0; p < face.edgeCount(); ++p)
            indices.push_back(static_cast<int>(face.vertexBefore(p, before)));
    }
    Far::TopologyDescriptor descriptor;
    descriptor.numVertices = static_cast<int>(before.vertexCount());
    descriptor.numFaces = static_cast<int>(before.faceCount());
    // The descriptor stores only pointers, so both vectors must stay alive and unchanged until
    // Create has returned.
    descriptor.numVertsPerFace = vertsPerFace.data();
    descriptor.vertIndicesPerFace = indices.data();
    Sdc::Options options;
    // The cube has no border, so this choice does not affect the points compared here.
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    std::unique_ptr<Far::TopologyRefiner> refiner(Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Create(
        descriptor, Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Options(Sdc::SCHEME_CATMARK, options)));
    ASSERT_TRUE(refiner);
    Far::TopologyRefiner::UniformOptions uniform(1);
    // Puts the points made from faces before those from edges and vertices. The offsets into fine
    // below rely on this order; by default the vertex points come first.
    uniform.orderVerticesFromFacesFirst = true;
    refiner->RefineUniform(uniform);
    // The total covers both levels: 8 coarse points and 6 + 12 + 8 = 26 refined ones, 34 in all.
    std::vector<OsdPoint> points(refiner->GetNumVerticesTotal());
    for (uint32_t v = 0; v < before.vertexCount(); ++v) {
        const Point& p = before.vertex(v).mPoint;
        points[v] = {p.x, p.y, p.z};
    }
    OsdPoint* source = points.data();
    // Source and target share one buffer but do not overlap: level 1 starts right after the 8
    // coarse points.
    OsdPoint* target = points.data() + before.vertexCount();
    Far::PrimvarRefiner(*refiner).Interpolate(1, source, target);
    const Far::TopologyLevel& coarse = refiner->GetLevel(0);
    const OsdPoint* fine = points.data() + before.vertexCount();
    const int faces = coarse.GetNumFaces();
    const int edges = coarse.GetNumEdges();

    std::vector<std::vector<uint32_t>> groups;
    cx::SubdivisionStep(cube).run(groups);
    // OpenSubdiv's refined points: face points, then edge points, then vertex points. Its
    // refiner interpolates in float weights: agreement to single precision.
    const auto expectClose = [](const Point& ours, const OsdPoint& theirs, const std::string& what) {
        EXPECT_NEAR(ours.x, theirs.x, 1e-6) << what;
        EXPECT_NEAR(ours.y, theirs.y, 1e-6) << what;
        EXPECT_NEAR(ours.z, theirs.z, 1e-6) << what;
    };
    for (uint32_t f = 0; f < before.faceCount(); ++f)
        expectClose(cube.vertex(before.vertexCount() + before.edgeCount() + f).mPoint, fine[f], "face");
    for (uint32_t e = 0; e < before.edgeCount(); ++e) {
        const cx::Edge& edge = before.edge(e);
        // The two meshes number their edges independently, so an edge is matched by its end
        // vertices. A failed search gives a negative index, which must stop the test before it is
        // used as an offset.
        const int index = coarse.FindEdge(static_cast<int>(edge.mVertex[0]), static_cast<int>(edge.mVertex[1]));
        ASSERT_GE(index, 0);
        expectClose(cube.vertex(cube.edge(e).mVertex[1]).mPoint, fine[faces + index], "edge " + std::to_string(e));
    }
    for (uint32_t v = 0; v < before.vertexCount(); ++v)
        expectClose(cube.vertex(v).mPoint, fine[faces + edges + static_cast<int>(v)], "vertex " + std::to_string(v));
}

} // namespace
