// The default bicubic patch of a cap face: corner, edge and face points from the knot-interval
// ratios round each corner (uniform averages at stars; a virtual ring's corners by the real
// points they reflect), written as the face's knot grid and refined to its cap knot lines.
// The cap builder starts from it.
#include "extraction/PatchAssembler.h"

#include "legacy/AroundFaceIterator.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Corvex.h"
#include "legacy/MeshWalker.h"

#include <memory>
#include <set>

namespace cx {
namespace {

// u of a face point: the share of the interval behind x in the three along the line. Three
// zero intervals (a face of no size) take the uniform third rather than NaN.
double ratio(double behind, double along, double beyond)
{
    const double sum = behind + along + beyond;
    return sum == 0.0 ? 1.0 / 3.0 : behind / sum;
}

// Adds the term unless its vertex is virtual or none: such a vertex has no point to weigh.
void addReal(Combination& c, uint32_t vertex, double weight)
{
    if (isRealVertex(vertex))
        c.addTerm(vertex, weight);
}

// x's neighbour straight across from edge (x of valence 4) and the edge's interval over the
// gap to that neighbour; false without a real neighbour or with a gap of no length.
bool acrossFrom(const Corvex& mesh, uint32_t x, uint32_t edge, uint32_t& inner, uint32_t& back, double& r)
{
    const AroundVertexIterator ring = AroundVertexIterator::fromEdge(x, mesh, edge);
    if (!ring.valid() || ring.done() || ring.valence() != 4)
        return false;
    back = ring.edgeAt(2);
    inner = mesh.edge(back).otherVertex(x);
    const double gap = mesh.edgeInterval(back);
    if (!isRealVertex(inner) || !mesh.isVertexValid(inner) || gap <= KNOT_TOLERANCE)
        return false;
    r = mesh.edgeInterval(edge) / gap;
    return true;
}

// A ring vertex one edge from real x stands for x's point reflected across the ring: x moved
// away from its neighbour straight across by the ring's width over their gap (x alone
// without one), so its weight lies on x and that neighbour and the point keeps summing to one.
void addReflected(const Corvex& mesh, Combination& c, uint32_t x, uint32_t edge, double weight)
{
    uint32_t inner = NO_VERTEX, back = NO_EDGE;
    double r = 0.0;
    if (!acrossFrom(mesh, x, edge, inner, back, r)) {
        c.addTerm(x, weight);
        return;
    }
    c.addTerm(x, (1 + r) * weight);
    c.addTerm(inner, -r * weight);
}

// The ring corner diagonal to real x, past edges a and b: x reflected across both ways; the
// share of the corner diagonal to x inside stays on x when there is none.
void addReflectedCorner(const Corvex& mesh, Combination& c, uint32_t x, uint32_t a, uint32_t b, double weight)
{
    uint32_t na = NO_VERTEX, nb = NO_VERTEX, backA = NO_EDGE, backB = NO_EDGE;
    double ra = 0.0, rb = 0.0;
    const bool alongA = acrossFrom(mesh, x, a, na, backA, ra);
    const bool alongB = acrossFrom(mesh, x, b, nb, backB, rb);
    if (!alongA || !alongB) {
        addReflected(mesh, c, x, alongA ? a : b, weight); // one way at most
        return;
    }
    uint32_t diagonal = x;
    const AroundVertexIterator ring(x, mesh);
    for (uint32_t k = 0; ring.valid() && k < ring.valence(); ++k) {
        const uint32_t e0 = ring.edgeAt(int32_t(k)), e1 = ring.edgeAt(int32_t(k) + 1);
        const uint32_t f = ring.faceAt(int32_t(k));
        if (!((e0 == backA && e1 == backB) || (e0 == backB && e1 == backA)) || !mesh.isFaceValid(f))
            continue;
        const Face& face = mesh.face(f);
        for (uint32_t i = 0; face.edgeCount() == 4 && !face.hasTJunction() && i < 4; ++i) {
            if (face.vertexAfter(i, mesh) == x)
                diagonal = face.vertexAfter((i + 2) % 4, mesh);
        }
    }
    if (!isRealVertex(diagonal) || !mesh.isVertexValid(diagonal))
        diagonal = x;
    c.addTerm(x, (1 + ra) * (1 + rb) * weight);
    c.addTerm(na, -ra * (1 + rb) * weight);
    c.addTerm(nb, -rb * (1 + ra) * weight);
    c.addTerm(diagonal, ra * rb * weight);
}

} // namespace

Combination PatchAssembler::facePoint(uint32_t f, uint32_t x) const
{
    const Corvex& mesh = *mMesh;
    Combination result;
    if (!mesh.isFaceValid(f))
        return result;
    AroundFaceIterator it(f, mesh);
    for (AroundFaceIterator probe = it; !probe.done(); probe.advance()) {
        if (probe.vertex() == x) {
            it = probe;
            break;
        }
    }
    const uint32_t e0 = it.edge();
    const uint32_t e1 = it.nextEdge();
    uint32_t c[3];
    uint32_t sides[3]; // the edges from x's corner on: x to c[0], c[0] to c[1], c[1] to c[2]
    AroundFaceIterator after = it;
    for (uint32_t k = 0; k < 3; ++k) {
        after.advance();
        sides[k] = after.edge();
        c[k] = after.vertex();
    }
    // The corners of a face of the virtual ring stand for real points reflected across it.
    const auto add = [&](uint32_t k, double weight) {
        const uint32_t y = c[k];
        if (isRealVertex(y) || !isRealVertex(x)) {
            addReal(result, y, weight);
        } else if (k == 0) {
            addReflected(mesh, result, x, sides[0], weight);
        } else if (k == 2) {
            addReflected(mesh, result, x, e0, weight);
        } else if (isRealVertex(c[0])) {
            addReflected(mesh, result, c[0], sides[1], weight);
        } else if (isRealVertex(c[2])) {
            addReflected(mesh, result, c[2], sides[2], weight);
        } else {
            addReflectedCorner(mesh, result, x, sides[0], e0, weight);
        }
    };
    if (mesh.isStarVertex(x)) {
        addReal(result, x, 4.0 / 9.0);
        add(0, 2.0 / 9.0);
        add(1, 1.0 / 9.0);
        add(2, 2.0 / 9.0);
        return result;
    }
    const auto share = [&](uint32_t edge, int32_t handedness) {
        MeshWalker walker(mesh, x, edge, 0, handedness);
        walker.updateCompass();
        const double behind = mesh.edgeInterval(walker.compassEdge(2));
        const double along = mesh.edgeInterval(edge);
        walker.advance();
        walker.updateCompass();
        const double beyond = walker.valid() ? mesh.edgeInterval(walker.compassEdge(0)) : 0.0;
        return ratio(behind, along, beyond);
    };
    const double u = share(e1, 0);
    const double v = share(e0, 1);
    addReal(result, x, (1 - v) * (1 - u));
    add(0, (1 - v) * u);
    add(1, v * u);
    add(2, (1 - u) * v);
    return result;
}

Combination PatchAssembler::edgePoint(uint32_t e, uint32_t x) const
{
    const Corvex& mesh = *mMesh;
    if (mesh.isStarVertex(x)) {
        const Edge& edge = mesh.edge(e);
        return (facePoint(edge.mFace[0], x) + facePoint(edge.mFace[1], x)) * 0.5;
    }
    MeshWalker walker(mesh, x, e, 0, 2);
    walker.updateCompass();
    const Combination f0 = facePoint(walker.compassFace(0), x);
    const Combination f3 = facePoint(walker.compassFace(3), x);
    const double h = mesh.edgeInterval(walker.compassEdge(3));
    const double m = mesh.edgeInterval(walker.compassEdge(1));
    return (f3 * m + f0 * h) / (m + h);
}

Combination PatchAssembler::cornerPoint(uint32_t x) const
{
    const Corvex& mesh = *mMesh;
    Combination result;
    if (!isRealVertex(x) || !mesh.isVertexValid(x))
        return result;
    if (mesh.isStarVertex(x)) {
        const AroundVertexIterator ring(x, mesh);
        uint32_t faces = 0;
        for (uint32_t k = 0; ring.valid() && k < ring.valence(); ++k) {
            const uint32_t f = ring.faceAt(int32_t(k));
            if (f == NO_FACE)
                continue;
            result += facePoint(f, x);
            ++faces;
        }
        return result / double(faces);
    }
    const Face* own = mesh.findFace(mesh.vertex(x).mFace);
    if (own == nullptr || own->edgeCount() == 0)
        return result;
    const uint32_t count = own->edgeCount();
    uint32_t h = 0;
    while (h < count && !mesh.edge(own->edgeAt(h)).hasVertex(x))
        ++h;
    if (h == count)
        return result;
    if (h == 0 && mesh.edge(own->edgeAt(count - 1)).hasVertex(x))
        h = count - 1;
    MeshWalker walker(mesh, x, own->edgeAt(h), own->isTJunctionAt(h) ? 3 : 0, 2);
    walker.updateCompass();
    double length[4];
    Combination point[4];
    for (uint32_t k = 0; k < 4; ++k) {
        length[k] = mesh.edgeInterval(walker.compassEdge(k));
        point[k] = facePoint(walker.compassFace(k), x);
    }
    const double t = length[0], d = length[1], w = length[2], g = length[3];
    result = point[0] * (g * w) + point[3] * (d * w) + point[1] * (g * t) + point[2] * (d * t);
    return result / ((g + d) * (w + t));
}

void PatchAssembler::assembleFacePatch(uint32_t f)
{
    const Corvex& mesh = *mMesh;
    const FaceMap& capLines = mFaceMaps.at(f);
    // Per corner position: the slots of its corner, its edge points and its face point.
    static constexpr uint32_t kSlots[4][4] = {{0, 4, 1, 5}, {3, 2, 7, 6}, {15, 11, 14, 10}, {12, 13, 8, 9}};
    Combination points[16];
    AroundFaceIterator it(f, mesh);
    for (uint32_t p = 0; p < 4 && !it.done(); ++p, it.advance()) {
        const uint32_t x = it.vertex();
        points[kSlots[p][0]] = cornerPoint(x);
        points[kSlots[p][1]] = edgePoint(it.edge(), x);
        points[kSlots[p][2]] = edgePoint(it.nextEdge(), x);
        points[kSlots[p][3]] = facePoint(f, x);
    }
    std::set<uint32_t> vertices;
    for (const Combination& point : points) {
        for (const Combination::Term& term : point.terms())
            vertices.insert(term.index);
    }
    FaceMap patch(f, mesh);
    patch.allocateCells(uint32_t(vertices.size()));
    for (const uint32_t y : vertices) {
        BezierGrid4::Grid coefficients{};
        for (uint32_t k = 0; k < 16; ++k)
            coefficients[k] = points[k].weightOf(y);
        patch.cellAt(0).appendTerm(y, coefficients);
        patch.mVertices.insert(y);
    }
    for (int direction = 0; direction < 2; ++direction) {
        const KnotSet& lines = direction == 0 ? capLines.mSKnotLines : capLines.mTKnotLines;
        for (size_t k = 1; k + 1 < lines.size(); ++k)
            patch.insertKnotLine(lines[k], direction);
    }
    patch.compactCells();
    // Flag 2 stays: it is also the face's border bit, and the cap pass keeps its own marks.
    mMesh->face(f).setKnotGrid(safe_ptr<KnotGrid>(std::make_shared<KnotGrid>(makeKnotGrid(patch))));
}

} // namespace cx
