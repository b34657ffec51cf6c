// The queries of cx::Corvex that walk round vertices and faces (stars, compass faces,
// T-junction faces, the edges at a vertex, face centroids) and the missing-edge step of the
// headerless builder.
#include "legacy/AroundFaceIterator.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/BezierFace.h"
#include "legacy/Combination.h"
#include "legacy/Corvex.h"
#include "legacy/SlotIterator.h"

#include <algorithm>
#include <array>
#include <utility>

namespace cx {
namespace {

// Whether v is a T-junction of face f; a missing face, or one without v, has none.
bool isTJunctionOf(const Corvex& mesh, uint32_t v, uint32_t f)
{
    const Face* face = mesh.findFace(f);
    if (face == nullptr)
        return false;
    const uint32_t p = face->positionBeforeVertex(v, mesh);
    return p != NO_POSITION && face->isTJunctionAt(p);
}

} // namespace

// Extraction type 1 decides from the stored valence: above 4 is a star, 3 is one unless a face
// round v has it as a T-junction, and the rest are not. Other types walk the ring and count faces,
// a T-junction face twice.
bool Corvex::isStarVertex(uint32_t v) const
{
    if (mExtractionType == 1) {
        const Vertex* record = isRealVertex(v) ? findVertex(v) : nullptr;
        if (record == nullptr)
            return false;
        if (record->mValence > 4)
            return true;
        if (record->mValence != 3)
            return false;
        const uint32_t own = record->mFace;
        if (isTJunctionOf(*this, v, own))
            return false;
        const Face* face = findFace(own);
        const uint32_t p = face ? face->positionBeforeVertex(v, *this) : NO_POSITION;
        if (p == NO_POSITION)
            return true;
        // The edges at p and the position after it meet at v, so the faces across them are the
        // other two faces of a valence-3 vertex.
        for (const uint32_t at : {p, face->nextPosition(p)}) {
            const uint32_t e = face->edgeAt(at);
            if (isTJunctionOf(*this, v, edge(e).otherFace(own)))
                return false;
        }
        return true;
    }
    if (!isVertexValid(v))
        return false;
    if (vertex(v).mValence > 4)
        return true;
    AroundVertexIterator ring(v, *this);
    if (!ring.valid())
        return true;
    uint32_t total = 0;
    for (uint32_t k = 0; k < ring.valence(); ++k)
        total += ring.isTJunctionAt(-static_cast<int32_t>(k)) ? 2 : 1;
    // Valence 3 with one T-junction gives 2 + 1 + 1 = 4 and is regular; valence 3 without one
    // gives 3, a star.
    return total != 4;
}

bool Corvex::defaultCompassFaces(uint32_t v, uint32_t (&faces)[4]) const
{
    if (isStarVertex(v))
        return false;
    AroundVertexIterator ring(v, *this);
    if (!ring.valid() || ring.valence() == 0)
        return false;
    // Face 0 takes slots 0 and 3 at first. If v is no T-junction there, the last face of the loop
    // overwrites slot 3. With valence 3 and the T-junction in face 0 the result is faces 0, 2, 1,
    // 0; with it in face 2 it is 0, 2, 2, 1.
    faces[0] = faces[3] = ring.faceAt(0);
    uint32_t filled = ring.isTJunctionAt(0) ? 2 : 1;
    uint32_t slot = 1;
    for (uint32_t k = ring.valence() - 1; k >= 1; --k) {
        const uint32_t copies = ring.isTJunctionAt(static_cast<int32_t>(k)) ? 2 : 1;
        filled += copies;
        // The slot test keeps writes inside the array, while filled goes on counting so that an
        // overfull ring is still refused below.
        for (uint32_t c = 0; c < copies && slot < 4; ++c)
            faces[slot++] = ring.faceAt(static_cast<int32_t>(k));
    }
    return filled == 4;
}

bool Corvex::tJunctionFaces(uint32_t v, uint32_t& first, uint32_t& second) const
{
    // With a single T-junction face, second stays NO_FACE; after the first hit each later one
    // overwrites second, which leaves the last.
    first = second = NO_FACE;
    if (!isVertexValid(v))
        return false;
    AroundVertexIterator ring(v, *this);
    if (!ring.valid())
        return false;
    for (uint32_t k = 0; k < ring.valence(); ++k) {
        if (!ring.isTJunctionAt(static_cast<int32_t>(k)))
            continue;
        (first == NO_FACE ? first : second) = ring.faceAt(static_cast<int32_t>(k));
    }
    return first != NO_FACE;
}

bool Corvex::isTJunction(uint32_t v) const
{
    uint32_t first = NO_FACE;
    uint32_t second = NO_FACE;
    return tJunctionFaces(v, first, second);
}

void Corvex::collectFitVertices(std::set<uint32_t>& vertices) const
{
    if (mAllFacesDirty) {
        for (VertexIterator it(*this, 0); !it.done(); it.advance())
            vertices.insert(it.current());
        return;
    }
    for (const uint32_t f : mDirtyFaces) {
        // The dirty set can still name deleted faces, so each is tested before its relations are
        // read.
        if (isFaceValid(f))
            faceVertices(f, vertices);
    }
}

void Corvex::collectVertexEdges(uint32_t v, uint32_t startEdge, std::vector<uint32_t>& edges) const
{
    // The caller's list may already hold entries; k remembers where startEdge lands for the swap
    // between the two walks.
    const size_t k = edges.size();
    edges.push_back(startEdge);
    const Edge& s = edge(startEdge);
    // The edge after (or before) e in face f; NO_EDGE for a missing face or one without e.
    const auto neighbour = [&](uint32_t f, uint32_t e, bool after) {
        const Face* face = findFace(f);
        const uint32_t p = face ? face->positionOf(e) : NO_POSITION;
        if (p == NO_POSITION)
            return NO_EDGE;
        return face->edgeAt(after ? face->nextPosition(p) : face->previousPosition(p));
    };
    uint32_t forward = s.mFace[0];
    uint32_t backward = s.mFace[1];
    // Forward must be the face in which the edge after startEdge also touches v, because the first
    // walk steps to following edges and the second to preceding ones. With only one face present,
    // the test is made on that face from the other side.
    if (forward != NO_FACE) {
        if (!edge(neighbour(forward, startEdge, true)).hasVertex(v))
            std::swap(forward, backward);
    } else if (!edge(neighbour(backward, startEdge, false)).hasVertex(v)) {
        std::swap(forward, backward);
    }
    // Each walk meets every edge at v at most once on a sound mesh.
    const uint32_t bound = edgeCount() + 1;
    for (uint32_t steps = 0; forward != NO_FACE && steps < bound; ++steps) {
        const uint32_t t = neighbour(forward, edges.back(), true);
        // Back at the start, the ring is complete; a backward walk would add the same edges again.
        if (t == startEdge)
            return; // a closed ring
        if (t == NO_EDGE)
            break;
        edges.push_back(t);
        forward = edge(t).otherFace(forward);
    }
    // The backward walk continues from edges.back(), so startEdge is moved to the end: s, a, b
    // becomes b, a, s. This is why the result has no ring order.
    std::swap(edges[k], edges.back());
    for (uint32_t steps = 0; backward != NO_FACE && steps < bound; ++steps) {
        const uint32_t t = neighbour(backward, edges.back(), false);
        if (t == startEdge || t == NO_EDGE)
            return;
        edges.push_back(t);
        backward = edge(t).otherFace(backward);
    }
}

Vertex::Point Corvex::faceCentroid(uint32_t f) const
{
    Vertex::Point sum;
    uint32_t count = 0;
    AroundFaceIterator it(f, *this);
    for (uint32_t p = 0; it.valid() && p < it.faceRecord().edgeCount(); ++p, it.advance()) {
        // T-junctions and virtual vertices are left out of both the sum and the count, so they do
        // not pull the mean towards a side.
        const Vertex* corner = isRealVertex(it.vertex()) && it.isCorner() ? findVertex(it.vertex()) : nullptr;
        if (corner == nullptr)
            continue;
        sum.x += corner->mPoint.x;
        sum.y += corner->mPoint.y;
        sum.z += corner->mPoint.z;
        sum.w += corner->mPoint.w;
        ++count;
    }
    if (count == 0)
        return {};
    return {sum.x / count, sum.y / count, sum.z / count, sum.w / count};
}

bool Corvex::isEdgeConsistentlyOriented(uint32_t e) const
{
    const Face* first = findFace(edge(e).mFace[0]);
    const Face* second = findFace(edge(e).mFace[1]);
    if (first == nullptr || second == nullptr || !first->hasEdge(e) || !second->hasEdge(e))
        return true;
    // Two faces wound the same way traverse their shared edge in opposite directions, so exactly
    // one may see it as forward.
    return first->isEdgeForward(e, *this) != second->isEdgeForward(e, *this);
}

bool Corvex::createMissingEdges()
{
    for (FaceIterator it(*this, 0); !it.done(); it.advance()) {
        const uint32_t f = it.current();
        const uint32_t n = face(f).edgeCount();
        for (uint32_t i = 0; i < n; ++i) {
            if (face(f).edgeAt(i) != NO_EDGE)
                continue;
            const uint32_t e = createEdge();
            mEdges[e].mFace[0] = f;
            // In a four-sided face the slot two further is the opposite side: for i = 3 it is (3 +
            // 2) % 4 = 1. That slot must already hold an edge, since write access refuses a
            // missing one.
            mEdges[e].mInterval = edge(face(f).edgeAt((i + 2) % n)).mInterval;
            face(f).setEdgeAt(i, e);
            face(f).setVirtual(true);
        }
    }
    return true;
}

} // namespace cx

namespace cx {

// Picks a face, finds which side of its knot grid the edge lies on, and collects the boundary
// points of the cells along that side, turned to the edge's own direction at the end.
uint32_t Corvex::edgeBezierPoints(uint32_t e, std::vector<Combination>& out) const
{
    const Edge& edge = this->edge(e);
    const Face* chosen = nullptr;
    for (const uint32_t f : {edge.face(0), edge.face(1)}) {
        const Face* face = findFace(f);
        if (face != nullptr && !face->isBorder() && !face->knotGridHandle().isNull() &&
            face->knotGridHandle()->mCellCount > 0) {
            chosen = face;
            break;
        }
    }
    if (chosen == nullptr)
        return 0;
    ParamBox box;
    uint8_t side = 0;
    if (!chosen->edgeIntervalBox({e, 0.0, edgeInterval(e)}, *this, box, side))
        return 0;
    const Face::Parameter p0 = chosen->vertexParameter(edge.vertex(0), *this);
    const Face::Parameter p1 = chosen->vertexParameter(edge.vertex(1), *this);
    // The direction is read from the parameter that changes between the end vertices. From (2, 0)
    // to (0, 0) u differs and 2 <= 0 fails, so the points get reversed.
    const bool forward = approxEqual(p0.u, p1.u) ? p0.v <= p1.v : p0.u <= p1.u;

    const KnotGrid& grid = *chosen->knotGridHandle();
    std::vector<uint32_t> cells;
    std::vector<double> knots;
    // Sides 0 and 2 run along s and the other two along t, which selects the box range to search
    // for cells.
    const bool alongS = side == 0 || side == 2;
    grid.cellsAlongSide(cells, knots, side, alongS ? box.s0 : box.t0, alongS ? box.s1 : box.t1);
    // Translates the side number of the face into the one boundaryCombinations expects; the two
    // numberings differ.
    static constexpr uint32_t kPatchSide[4] = {2, 1, 3, 0};
    const size_t first = out.size();
    std::array<Combination, 4> row;
    for (const uint32_t c : cells) {
        const BezierFace* cell = grid.patch(c);
        if (cell == nullptr)
            return 0;
        cell->boundaryCombinations(kPatchSide[side], row);
        out.insert(out.end(), row.begin(), row.end());
    }
    // Only the points appended here are turned, from first on. Reversing the whole run flips the
    // cell order and the four points within each cell together, so cells a and b become b3 to b0,
    // then a3 to a0.
    if (!forward)
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
    return static_cast<uint32_t>(cells.size());
}

} // namespace cx
