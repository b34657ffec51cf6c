/*
 * Computes every new point from the unchanged mesh and changes the mesh afterwards. The
 * constructor sizes one array entry per old face, edge and vertex and marks the region. In run,
 * face points come first because edge points read them, and vertex points come last because they
 * read the face points and the edge midpoints. Then vertices move, edges of the region are split
 * and its faces are cut. The arrays go by the old indices, so elements made on the way have no
 * entries.
 */
#include "legacy/SubdivisionStep.h"

#include "legacy/AroundFaceIterator.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Corvex.h"
#include "legacy/FaceSubdivision.h"
#include "legacy/SlotIterator.h"
#include "legacy/VertexEdgeIterator.h"

namespace cx {
namespace {

using Point = Vertex::Point;

Point operator*(double s, const Point& p) { return {s * p.x, s * p.y, s * p.z, s * p.w}; }
Point operator+(const Point& a, const Point& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
bool isZero(const Point& p) { return p.x == 0.0 && p.y == 0.0 && p.z == 0.0 && p.w == 0.0; }

// V's ring with the knot interval of each slot (0 for a slot without an edge).
struct Ring {
    Ring(const Corvex& mesh, uint32_t v)
        : it(v, mesh)
    {
    }
    // The slot of edge e, or -1.
    int32_t slotOf(uint32_t e) const
    {
        for (uint32_t s = 0; it.valid() && s < it.valence(); ++s) {
            if (it.edgeAt(static_cast<int32_t>(s)) == e)
                return static_cast<int32_t>(s);
        }
        return -1;
    }
    // Callers pass slots such as r - 2 and r + 2 without wrapping them, so this relies on the ring
    // accepting slots outside 0 to valence - 1.
    double k(int32_t s) const { return it.edgeAt(s) == NO_EDGE ? 0.0 : it.intervalAt(s); }
    AroundVertexIterator it;
};

bool isRealFace(const Corvex& mesh, uint32_t f)
{
    const Face* face = mesh.findFace(f);
    return face != nullptr && !face->isVirtual();
}

} // namespace

SubdivisionStep::SubdivisionStep(Corvex& mesh)
    : mMesh(&mesh)
    , mFacePoints(mesh.faceCount())
    , mRegion(mesh.faceCount(), false)
    , mEdgePoints(mesh.edgeCount())
    , mSplitEdges(mesh.edgeCount(), false)
    , mVertexPoints(mesh.vertexCount())
    , mMovedVertices(mesh.vertexCount(), false)
    , mEdgeMidpoints(mesh.edgeCount())
{
    markRegion();
}

// Marks every face round each vertex of an unmarked face, the face's neighbours included. The size
// test drops a face index that has no entry.
void SubdivisionStep::markRegion()
{
    const Corvex& mesh = *mMesh;
    for (FaceIterator it(mesh, 0); !it.done(); it.advance()) {
        const Face& face = mesh.face(it.current());
        if (face.isMarked())
            continue;
        for (uint32_t p = 0; p < face.edgeCount(); ++p) {
            AroundVertexIterator ring(face.vertexAfter(p, mesh), mesh);
            for (uint32_t s = 0; ring.valid() && s < ring.valence(); ++s) {
                const uint32_t f = ring.faceAt(static_cast<int32_t>(s));
                if (f < mRegion.size())
                    mRegion[f] = true;
            }
        }
    }
}

// The mean of the face's vertices, each weighted by the product of two interval sums, one for each
// of the face's two edges at that vertex. With unit intervals at four-edge vertices each weight is
// 3 * 3 = 9, which gives the plain mean.
bool SubdivisionStep::facePoint(uint32_t f, Point& out) const
{
    const Corvex& mesh = *mMesh;
    if (mesh.isFaceDeleted(f) || !isRealFace(mesh, f))
        return false;
    const Face& face = mesh.face(f);
    Point sum;
    double total = 0.0;
    for (uint32_t p = 0; p < face.edgeCount(); ++p) {
        const uint32_t v = face.vertexAfter(p, mesh);
        if (!isRealVertex(v) || mesh.findVertex(v) == nullptr)
            continue;
        const Ring ring(mesh, v);
        const int32_t r = ring.slotOf(face.edgeAt(face.nextPosition(p)));
        const int32_t rr = ring.slotOf(face.edgeAt(p));
        if (r < 0 || rr < 0)
            continue;
        const double weight = (ring.k(r - 2) + ring.k(r) + ring.k(r + 2)) * (ring.k(rr - 2) + ring.k(rr) + ring.k(rr + 2));
        sum = sum + weight * mesh.vertex(v).mPoint;
        total += weight;
    }
    // A zero total yields the zero point with a true result; run recognises that point and puts
    // the plain mean in its place.
    out = total == 0.0 ? Point{} : (1.0 / total) * sum;
    return true;
}

// Stores the edge's midpoint on the way, which is why it is not const: vertexPoint reads
// mEdgeMidpoints later. It expects mFacePoints to be filled already.
bool SubdivisionStep::edgePoint(uint32_t e, Point& out)
{
    const Corvex& mesh = *mMesh;
    if (!mesh.isEdgeValid(e))
        return false;
    const Edge& edge = mesh.edge(e);
    const uint32_t v0 = edge.mVertex[0];
    const uint32_t v1 = edge.mVertex[1];
    if (!isRealVertex(v0) || !isRealVertex(v1) || mesh.findVertex(v0) == nullptr || mesh.findVertex(v1) == nullptr)
        return false;
    const double d = mesh.edgeInterval(e);
    const Ring ring0(mesh, v0);
    const Ring ring1(mesh, v1);
    const int32_t r = ring0.slotOf(e);
    const int32_t r1 = ring1.slotOf(e);
    if (r < 0 || r1 < 0)
        return false;
    const double w0 = ring0.k(r - 2) + d + ring0.k(r + 2);
    const double w1 = ring1.k(r1 - 2) + d + ring1.k(r1 + 2);
    const Point& p0 = mesh.vertex(v0).mPoint;
    const Point& p1 = mesh.vertex(v1).mPoint;
    // The weights cross over: w0, measured round v0, multiplies p1. With w0 = 3 and w1 = 1 the
    // point is three quarters p1 and one quarter p0.
    const Point mid = w0 + w1 == 0.0 ? Point{} : (1.0 / (w0 + w1)) * (w0 * p1 + w1 * p0);
    mEdgeMidpoints[e] = mid;
    // Without a real face on both sides there is no pair of face points to blend, so the midpoint
    // is the edge point.
    if (!isRealFace(mesh, edge.mFace[0]) || !isRealFace(mesh, edge.mFace[1])) {
        out = mid;
        return true;
    }
    const Face& face0 = mesh.face(edge.mFace[0]);
    const uint32_t at = face0.positionOf(e);
    if (at == NO_POSITION)
        return false;
    const bool fromV0 = face0.isPositionForward(at, mesh) == (edge.mVertex[0] == v0);
    const uint32_t fa = fromV0 ? edge.mFace[0] : edge.mFace[1];
    const uint32_t fb = fromV0 ? edge.mFace[1] : edge.mFace[0];
    // Slot r - 1 at v0 and slot r1 + 1 at v1 lie on the same side of the edge, since its two ends
    // see it from opposite directions.
    const double s1 = ring1.k(r1 + 1) + ring0.k(r - 1);
    const double s2 = ring1.k(r1 - 1) + ring0.k(r + 1);
    double alpha = 0.0;
    double beta = 0.0;
    if (!isZeroKnot(s1 + s2)) {
        // The two face weights add up to one half. With unit intervals s1 = s2 = 2, so each is 2 /
        // 8 = 0.25 and the midpoint keeps 0.5.
        alpha = s1 / (2 * (s1 + s2));
        beta = s2 / (2 * (s1 + s2));
    }
    out = (1 - alpha - beta) * mid + alpha * mFacePoints[fa] + beta * mFacePoints[fb];
    return true;
}

// Blends the old position with the midpoints and face points round v. It needs both arrays
// complete, so it runs after the loops over faces and edges.
bool SubdivisionStep::vertexPoint(uint32_t v, Point& out) const
{
    const Corvex& mesh = *mMesh;
    if (!mesh.isVertexValid(v))
        return false;
    const Point& own = mesh.vertex(v).mPoint;
    const Ring ring(mesh, v);
    if (!ring.it.valid() || ring.it.valence() == 0) {
        out = own;
        return true;
    }
    std::vector<uint32_t> edges;
    for (uint32_t s = 0; s < ring.it.valence(); ++s) {
        const uint32_t e = ring.it.edgeAt(static_cast<int32_t>(s));
        const Edge& edge = mesh.edge(e);
        // One slot without an edge or beside a face that is not real makes v a border vertex,
        // which keeps its place.
        if (e == NO_EDGE || !isRealFace(mesh, edge.mFace[0]) || !isRealFace(mesh, edge.mFace[1])) {
            out = own;
            return true;
        }
        edges.push_back(e);
    }
    Point q;
    double total = 0.0;
    for (const uint32_t e : edges) {
        const Edge& edge = mesh.edge(e);
        const Face& face0 = mesh.face(edge.mFace[0]);
        const uint32_t leaving = face0.vertexPosition(v, mesh);
        if (leaving == NO_POSITION)
            return false;
        // The face paired with e depends on whether face 0 leaves or enters v along e, so that
        // each edge of the ring brings in a different face.
        uint32_t fe = NO_FACE;
        if (face0.edgeAt(leaving) == e)
            fe = edge.mFace[1];
        else if (face0.edgeAt(face0.previousPosition(leaving)) == e)
            fe = edge.mFace[0];
        else
            return false;
        // The four intervals are read in a fixed walk round v; leaving out or reordering an
        // advance would put them in the wrong weights.
        VertexEdgeIterator it(v, mesh, 1, e);
        it.advance();
        it.advance();
        it.restartHere();
        it.crossCurrentEdge();
        double ka = it.currentInterval();
        it.advance();
        const double kb = it.currentInterval();
        it.advance();
        it.advance();
        const double kc = it.currentInterval();
        it.advance();
        double kd = it.currentInterval();
        // A zero interval on either side cancels this edge's share in both weights.
        if (isZeroKnot(kd))
            ka = kd = 0.0;
        else if (isZeroKnot(ka))
            kd = 0.0;
        const double wE = (kd + ka) * (kc + kb) / 2;
        const double wF = kc * ka;
        q = q + wE * mEdgeMidpoints[e] + wF * mFacePoints[fe];
        total += wE + wF;
    }
    const double n = mesh.vertex(v).mValence;
    if (isZeroKnot(total) || n == 0.0) {
        out = own;
        return true;
    }
    // With four edges and unit intervals wE is 2 and wF is 1, so total is 12. The point is then a
    // quarter of the old position plus an eighth of each midpoint and a sixteenth of each face
    // point. At valence 3 the old position drops out.
    out = ((n - 3) / n) * own + (3.0 / (n * total)) * q;
    return true;
}

void SubdivisionStep::run(std::vector<std::vector<uint32_t>>& groups)
{
    Corvex& mesh = *mMesh;
    const uint32_t faces = static_cast<uint32_t>(mFacePoints.size());
    groups.assign(faces, {});
    for (uint32_t f = 0; f < faces; ++f) {
        const bool done = facePoint(f, mFacePoints[f]);
        // A face without a face point cannot be cut, so it leaves the region here, before its
        // edges are chosen.
        mRegion[f] = mRegion[f] && done;
        if (mesh.isFaceValid(f) && isRealFace(mesh, f) && isZero(mFacePoints[f])) {
            // All weights zero: the mean of the face's real vertices, as it is.
            Point sum;
            uint32_t count = 0;
            const Face& face = mesh.face(f);
            for (uint32_t p = 0; p < face.edgeCount(); ++p) {
                const uint32_t v = face.vertexAfter(p, mesh);
                if (isRealVertex(v) && mesh.findVertex(v) != nullptr) {
                    sum = sum + mesh.vertex(v).mPoint;
                    ++count;
                }
            }
            if (count != 0)
                mFacePoints[f] = (1.0 / count) * sum;
        }
    }
    for (uint32_t e = 0; e < mEdgePoints.size(); ++e) {
        const bool done = edgePoint(e, mEdgePoints[e]);
        const Edge& edge = mesh.edge(e);
        bool beside = false;
        for (const uint32_t f : edge.mFace)
            beside = beside || (f < faces && mesh.isFaceValid(f) && mRegion[f]);
        mSplitEdges[e] = done && mesh.isEdgeValid(e) && beside;
        if (mesh.isEdgeValid(e) && isRealVertex(edge.mVertex[0]) && isRealVertex(edge.mVertex[1]) &&
            isZero(mEdgePoints[e]))
            mEdgePoints[e] = 0.5 * (mesh.vertex(edge.mVertex[0]).mPoint + mesh.vertex(edge.mVertex[1]).mPoint);
    }
    for (uint32_t v = 0; v < mVertexPoints.size(); ++v)
        mMovedVertices[v] = vertexPoint(v, mVertexPoints[v]);
    // From here on the mesh changes. The face and edge points read vertex positions and had to be
    // finished first.
    for (uint32_t v = 0; v < mVertexPoints.size(); ++v) {
        if (mMovedVertices[v])
            mesh.vertex(v).mPoint = mVertexPoints[v];
    }
    for (uint32_t e = 0; e < mSplitEdges.size(); ++e) {
        if (!mSplitEdges[e])
            continue;
        // Read before the split, while e still describes the whole old edge.
        const bool border = mesh.edge(e).mFace[0] == NO_FACE || mesh.edge(e).mFace[1] == NO_FACE;
        uint32_t made = NO_VERTEX;
        uint32_t piece = NO_EDGE;
        if (!mesh.splitEdge(e, mesh.edgeInterval(e) / 2, made, piece) || !isRealVertex(made))
            continue;
        mesh.vertex(made).mPoint = mEdgePoints[e];
        if (border)
            mesh.vertex(made).addEdge(made);
    }
    for (uint32_t f = 0; f < faces; ++f) {
        if (!mRegion[f] || !mesh.isFaceValid(f))
            continue;
        const Face& face = mesh.face(f);
        std::vector<uint32_t> positions;
        std::vector<double> halves;
        uint32_t p = 0;
        // The split edges give a face two positions per old side, so the loop goes in twos. With
        // eight positions, halves takes the intervals at 0, 2, 4 and 6, and positions receives 2,
        // 4, 6 and 0.
        for (uint32_t steps = 0; steps < face.edgeCount(); steps += 2) {
            halves.push_back(mesh.edgeInterval(face.edgeAt(p)));
            p = face.nextPosition(p);
            positions.push_back(face.nextPosition(p));
            p = face.nextPosition(p);
            if (p == 0)
                break;
        }
        // A face with fewer than three sides is not cut and stands alone in its group.
        if (positions.size() < 3) {
            groups[f].push_back(f);
            continue;
        }
        // Taken from the old face before the cut, then given to every piece.
        const bool marked = face.isMarked();
        uint32_t centre = NO_VERTEX;
        topologySubdivideFace(mesh, centre, f, positions, halves, &groups[f], false);
        for (const uint32_t g : groups[f]) {
            if (mesh.findFace(g) != nullptr)
                mesh.face(g).setMarked(marked);
        }
        if (isRealVertex(centre))
            mesh.vertex(centre).mPoint = mFacePoints[f];
    }
}

} // namespace cx
