// The flood of extraction type 1 over the faces of a regular vertex's support (the record and
// its region rules are the older mesh's, legacy/VertexSupport.h).
#include "legacy/VertexSupport.h"

#include "extraction/FaceFrame.h"
#include "extraction/FaceMapBuilder.h"
#include "extraction/SupportEntry.h"
#include "legacy/Compass.h"
#include "legacy/Corvex.h"
#include "legacy/VertexFaceIterator.h"

#include <algorithm>
#include <utility>

namespace cx {

VertexSupport::VertexSupport(const Corvex& mesh, std::vector<SupportEntry>& entries)
    : mMesh(&mesh)
    , mEntries(&entries)
{
    mWalks.reserve(32);
    mRingWalks.reserve(8);
}

bool VertexSupport::hasStarVertex(uint32_t face, uint32_t except) const
{
    const Face& f = mMesh->face(face);
    for (uint32_t i = 0; i < f.edgeCount(); ++i) {
        const uint32_t v = f.vertexAfter(i, *mMesh);
        if (v != except && isRealVertex(v) && mMesh->isStarVertex(v))
            return true;
    }
    return false;
}

void VertexSupport::collectRegular(uint32_t vertex, VertexKnots& knots, std::vector<VertexKnots>& starKnots)
{
    mFaces.clear();
    computeKnotVectors(*mMesh, vertex, knots.s, knots.t);
    mBox = {knots.s[0], knots.s[4], knots.t[0], knots.t[4]};
    mWalks.clear();
    mRingWalks.clear();
    std::set<uint32_t> excluded;
    if (seedFaces(vertex)) {
        collectExcluded(vertex, excluded);
        collectNearStar(vertex, starKnots, excluded);
    }
    const std::size_t first = mEntries->size();
    floodFaces(vertex, excluded);
    if (excluded.empty() || !reachesRing(vertex)) {
        addBorderReflections(vertex, knots, first, starKnots);
        floodRing(vertex, excluded);
        return;
    }
    floodRing(vertex, excluded);
    // Near a star the vertex's own function is its pieces, but the ring vertex it stands for
    // keeps its plain function there: the reflections are laid on the faces of a flood from
    // every face round the vertex, the star's included, whose own entries serve as frames only.
    const std::size_t frames = mEntries->size();
    mFaces.clear();
    mWalks.clear();
    seedFaces(vertex, true);
    floodFaces(vertex, {});
    mRingWalks.clear();
    const std::size_t framesEnd = mEntries->size();
    addBorderReflections(vertex, knots, frames, starKnots);
    mEntries->erase(mEntries->begin() + std::ptrdiff_t(frames), mEntries->begin() + std::ptrdiff_t(framesEnd));
}

bool VertexSupport::reachesRing(uint32_t vertex) const
{
    uint32_t faces[4];
    if (!isRealVertex(vertex) || mMesh->isStarVertex(vertex) || !mMesh->defaultCompassFaces(vertex, faces))
        return false;
    Compass compass(vertex, *mMesh);
    compass.setFromFaces(faces);
    for (uint32_t slot = 0; slot < 4; ++slot) {
        if (compass.hasEdge(slot) && !isRealVertex(mMesh->edge(compass.edge(slot)).otherVertex(vertex)))
            return true;
    }
    return false;
}

namespace {

// One way to read a vertex's function along one axis: its own knots, or the knots of the
// virtual vertex one step out, whose point is a combination of real ones.
struct AxisReading {
    double knots[5] = {};
    uint32_t vertices[2] = {NO_VERTEX, NO_VERTEX};
    double weights[2] = {0.0, 0.0};
    // The face on which the virtual vertex is laid at half weight (NO_FACE: none).
    uint32_t halfFace = NO_FACE;
    uint32_t slot = 4; // the compass slot into the ring (4: the vertex's own reading)
    // A virtual vertex another border vertex reads too: the point both lay it as, read alone
    // (the other axis the vertex's own), the mean of their reflections.
    std::pair<uint32_t, double> shared[4] = {};
    uint32_t sharedTerms = 0;
};

// Where vertex stands among the corners of f when f is a four-sided face of the virtual ring
// without T-junctions; 4 when it is not such a face or vertex is none of its corners.
uint32_t ringQuadCorner(const Corvex& mesh, uint32_t f, uint32_t vertex)
{
    if (f == NO_FACE || !mesh.isFaceValid(f) || !mesh.face(f).isVirtual() || mesh.face(f).edgeCount() != 4 ||
        mesh.face(f).hasTJunction())
        return 4;
    uint32_t at = 4;
    for (uint32_t i = 0; i < 4; ++i)
        at = mesh.face(f).vertexAfter(i, mesh) == vertex ? i : at;
    return at;
}

// The ring vertex across edge from vertex may be the far corner of a ring face filling a
// concave corner of the border (vertex, corner, other, ring vertex): two border vertices read
// it. Where the other one is regular it lays the ring vertex too, and both reach the real face
// diagonal to that ring face across the corner without crossing the ring, so each lays half of
// it there.
struct SharedRingVertex {
    uint32_t other = NO_VERTEX; // the other border vertex, NO_VERTEX when none lays it
    uint32_t face = NO_FACE;    // the diagonal face, NO_FACE when there is not exactly one
};

SharedRingVertex sharedRingVertex(const Corvex& mesh, uint32_t vertex, uint32_t edge)
{
    const uint32_t ringVertex = mesh.edge(edge).otherVertex(vertex);
    for (const uint32_t f : {mesh.edge(edge).face(0), mesh.edge(edge).face(1)}) {
        const uint32_t at = ringQuadCorner(mesh, f, vertex);
        if (at == 4)
            continue;
        const Face& ring = mesh.face(f);
        const uint32_t next = ring.vertexAfter((at + 1) % 4, mesh), previous = ring.vertexAfter((at + 3) % 4, mesh);
        const uint32_t other = ring.vertexAfter((at + 2) % 4, mesh);
        const uint32_t corner = next == ringVertex ? previous : previous == ringVertex ? next : NO_VERTEX;
        if (corner == NO_VERTEX || !isRealVertex(corner) || !isRealVertex(other) || !mesh.isVertexValid(other) ||
            mesh.isStarVertex(other))
            continue;
        SharedRingVertex shared{other, NO_FACE};
        // The corner's real face touching neither border vertex.
        for (VertexFaceIterator round(corner, mesh); !round.done(); round.advance()) {
            const uint32_t g = round.face();
            if (!mesh.isFaceValid(g) || mesh.face(g).isVirtual() || mesh.face(g).hasVertex(vertex, mesh) ||
                mesh.face(g).hasVertex(other, mesh))
                continue;
            if (shared.face != NO_FACE)
                return {other, NO_FACE};
            shared.face = g;
        }
        return shared;
    }
    return {};
}

// The ring vertex of a star on the border beside vertex (edge runs from vertex to it), next to
// vertex's own ring vertex: the far corner from vertex of the ring quad outside edge whose
// other corner is ringVertex. NO_VERTEX when there is none.
uint32_t borderStarRingVertex(const Corvex& mesh, uint32_t vertex, uint32_t edge, uint32_t ringVertex)
{
    const uint32_t star = mesh.edge(edge).otherVertex(vertex);
    for (const uint32_t f : {mesh.edge(edge).face(0), mesh.edge(edge).face(1)}) {
        const uint32_t at = ringQuadCorner(mesh, f, star);
        if (at == 4)
            continue;
        const Face& ring = mesh.face(f);
        if (ring.vertexAfter((at + 2) % 4, mesh) != ringVertex)
            continue;
        const uint32_t a = ring.vertexAfter((at + 1) % 4, mesh), b = ring.vertexAfter((at + 3) % 4, mesh);
        const uint32_t starRing = a == vertex ? b : b == vertex ? a : NO_VERTEX;
        return starRing != NO_VERTEX && !isRealVertex(starRing) ? starRing : NO_VERTEX;
    }
    return NO_VERTEX;
}

// The knots one step out along -axis (toward = false) or +axis, extended by the last interval.
void shiftedKnots(const double (&own)[5], bool toward, double (&out)[5])
{
    if (toward) {
        std::copy(own + 1, own + 5, out);
        out[4] = own[4] + (own[4] - own[3]);
    } else {
        std::copy(own, own + 4, out + 1);
        out[0] = own[0] - (own[1] - own[0]);
    }
}

// The virtual vertex across vertex's compass edge at slot out (0 +t, 1 +s, 2 -t, 3 -s), read
// as the vertex's own point moved away from its neighbour straight across by the ring's width
// in the vertex's knots along that axis (own) over their gap; the vertex alone without one.
void reflectIntoRing(const Corvex& mesh, const Compass& compass, uint32_t vertex, const double (&own)[5],
                     uint32_t out, AxisReading& reading)
{
    const bool toward = out < 2;
    const uint32_t back = (out + 2) & 3;
    reading.vertices[0] = vertex;
    reading.weights[0] = 1.0;
    const uint32_t inner = compass.hasEdge(back) ? mesh.edge(compass.edge(back)).otherVertex(vertex) : NO_VERTEX;
    const double width = toward ? own[3] - own[2] : own[2] - own[1];
    const double gap = compass.hasEdge(back) ? mesh.edgeInterval(compass.edge(back)) : 0.0;
    if (isRealVertex(inner) && mesh.isVertexValid(inner) && gap > KNOT_TOLERANCE) {
        const double r = width / gap;
        reading.weights[0] = 1.0 + r;
        reading.vertices[1] = inner;
        reading.weights[1] = -r;
    }
}

// How other, a regular border vertex, reflects ringVertex, one of its ring neighbours, in its
// own compass and knots; false when its compass has no edge to it.
bool reflectionBy(const Corvex& mesh, uint32_t other, uint32_t ringVertex, AxisReading& reading)
{
    uint32_t faces[4];
    if (!mesh.defaultCompassFaces(other, faces))
        return false;
    Compass compass(other, mesh);
    compass.setFromFaces(faces);
    for (uint32_t slot = 0; slot < 4; ++slot) {
        if (!compass.hasEdge(slot) || mesh.edge(compass.edge(slot)).otherVertex(other) != ringVertex)
            continue;
        VertexKnots knots;
        computeKnotVectors(mesh, other, knots.s, knots.t);
        reflectIntoRing(mesh, compass, other, slot % 2 == 1 ? knots.s : knots.t, slot, reading);
        return true;
    }
    return false;
}

} // namespace

void VertexSupport::addBorderReflections(uint32_t vertex, const VertexKnots& knots, std::size_t first,
                                         std::vector<VertexKnots>& starKnots)
{
    uint32_t faces[4];
    if (first == mEntries->size() || !reachesRing(vertex) || !mMesh->defaultCompassFaces(vertex, faces))
        return; // most vertices: nothing reaches the ring
    Compass compass(vertex, *mMesh);
    compass.setFromFaces(faces);
    // Compass slot k: 0 +t, 1 +s, 2 -t, 3 -s. The far end of a slot's edge, NO_VERTEX without one.
    const auto farEnd = [&](uint32_t slot) {
        return compass.hasEdge(slot) ? mMesh->edge(compass.edge(slot)).otherVertex(vertex) : NO_VERTEX;
    };
    const auto intoRing = [&](uint32_t slot) {
        const uint32_t far = farEnd(slot);
        return far != NO_VERTEX && !isRealVertex(far);
    };
    // Per axis (s, then t) the readings: the vertex's own, then one per side into the ring.
    AxisReading axes[2][3];
    uint32_t readings[2] = {1, 1};
    for (uint32_t axis = 0; axis < 2; ++axis) {
        const double(&own)[5] = axis == 0 ? knots.s : knots.t;
        AxisReading& plain = axes[axis][0];
        std::copy(own, own + 5, plain.knots);
        plain.vertices[0] = vertex;
        plain.weights[0] = 1.0;
        const uint32_t plus = axis == 0 ? 1 : 0, minus = axis == 0 ? 3 : 2;
        for (const bool toward : {false, true}) {
            const uint32_t out = toward ? plus : minus;
            if (!intoRing(out))
                continue;
            AxisReading& reflected = axes[axis][readings[axis]++];
            shiftedKnots(own, toward, reflected.knots);
            reflected.slot = out;
            reflectIntoRing(*mMesh, compass, vertex, own, out, reflected);
            const SharedRingVertex shared = sharedRingVertex(*mMesh, vertex, compass.edge(out));
            reflected.halfFace = shared.face;
            // A ring vertex read by two: their reflections differ, and laid as each one's own
            // the faces each reaches alone would not meet the face both reach. Both lay the mean.
            AxisReading theirs;
            if (shared.other != NO_VERTEX && reflectionBy(*mMesh, shared.other, farEnd(out), theirs)) {
                for (const AxisReading* reading : {&reflected, &theirs}) {
                    for (uint32_t k = 0; k < 2; ++k) {
                        if (reading->vertices[k] != NO_VERTEX)
                            reflected.shared[reflected.sharedTerms++] = {reading->vertices[k], 0.5 * reading->weights[k]};
                    }
                }
            }
        }
    }
    // The corner vertex diagonal to the vertex, through the face between two slots' edges.
    const auto diagonal = [&](uint32_t a, uint32_t b) -> uint32_t {
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t f = faces[k];
            if (f == NO_FACE || !mMesh->isFaceValid(f))
                continue;
            uint32_t ends = 0;
            for (const uint32_t e : mMesh->face(f).edges())
                ends |= e == a ? 1u : e == b ? 2u : 0u;
            if (ends != 3u)
                continue;
            // The vertex two steps round a four-sided face without T-junctions.
            const Face& face = mMesh->face(f);
            if (face.edgeCount() != 4 || face.hasTJunction())
                return NO_VERTEX;
            for (uint32_t i = 0; i < 4; ++i) {
                if (face.vertexAfter(i, *mMesh) == vertex)
                    return face.vertexAfter((i + 2) % 4, *mMesh);
            }
        }
        return NO_VERTEX;
    };
    // A virtual vertex's function with knots K as terms, on the flood's faces it reaches.
    const std::size_t end = mEntries->size();
    const auto lay = [&](const VertexKnots& K, const std::pair<uint32_t, double>* terms, uint32_t termCount,
                         uint32_t halfFace) {
        const auto index = static_cast<int32_t>(starKnots.size());
        starKnots.push_back(K);
        for (size_t k = first; k < end; ++k) {
            const SupportEntry entry = (*mEntries)[k];
            if (entry.starKnots >= 0)
                continue;
            double u[5], v[5];
            entry.frame.toLocalKnots(K.s, K.t, u, v);
            const ParamBox box = mMesh->face(entry.frame.mFace).parameterRange(*mMesh);
            const auto [u0, u1] = std::minmax(u[0], u[4]);
            const auto [v0, v1] = std::minmax(v[0], v[4]);
            if (u1 <= box.s0 + KNOT_TOLERANCE || u0 >= box.s1 - KNOT_TOLERANCE || v1 <= box.t0 + KNOT_TOLERANCE ||
                v0 >= box.t1 - KNOT_TOLERANCE)
                continue;
            const double share = entry.frame.mFace == halfFace ? 0.5 : 1.0;
            for (uint32_t term = 0; term < termCount; ++term)
                mEntries->push_back({terms[term].first, entry.frame, index, share * terms[term].second});
        }
    };
    for (uint32_t i = 0; i < readings[0]; ++i) {
        for (uint32_t j = 0; j < readings[1]; ++j) {
            if (i == 0 && j == 0)
                continue; // the vertex's own function: the flood's entries
            const AxisReading& s = axes[0][i];
            const AxisReading& t = axes[1][j];
            VertexKnots K;
            std::copy(s.knots, s.knots + 5, K.s);
            std::copy(t.knots, t.knots + 5, K.t);
            // The product's terms: the vertex, its neighbours across on each axis, and the
            // corner between those two.
            std::pair<uint32_t, double> terms[4];
            uint32_t termCount = 0;
            for (uint32_t a = 0; a < 2; ++a) {
                for (uint32_t b = 0; b < 2; ++b) {
                    const double w = s.weights[a] * t.weights[b];
                    if (w == 0.0)
                        continue;
                    uint32_t y = vertex;
                    if (a == 1 && b == 1) {
                        y = diagonal(compass.edge(s.vertices[1] == farEnd(1) ? 1 : 3),
                                     compass.edge(t.vertices[1] == farEnd(0) ? 0 : 2));
                    } else if (a == 1) {
                        y = s.vertices[1];
                    } else if (b == 1) {
                        y = t.vertices[1];
                    }
                    if (!isRealVertex(y) || !mMesh->isVertexValid(y))
                        y = vertex; // no real corner to reflect through: its share stays here
                    terms[termCount++] = {y, w};
                }
            }
            // The shared ring vertex itself (one axis read plainly) is laid at half weight on
            // the face both its border vertices reach, as the point both lay it as.
            const AxisReading* alone = j == 0 ? &s : i == 0 ? &t : nullptr;
            if (alone != nullptr && alone->sharedTerms != 0)
                lay(K, alone->shared, alone->sharedTerms, alone->halfFace);
            else
                lay(K, terms, termCount, alone != nullptr ? alone->halfFace : NO_FACE);
        }
    }
    // A star on the border beside the vertex (two border vertices with three real faces side by
    // side give each a ring edge) has a ring vertex of its own, next to the vertex's; no star
    // function lays it. The vertex lays it, read as its reflection moved one step towards the
    // star: the star's point reflected across the border. Past the star's caps, which are fitted
    // anew, the faces it reaches lie on one side of the star each, reached by that side's
    // neighbour alone.
    for (uint32_t axis = 0; axis < 2; ++axis) {
        const double(&along)[5] = axis == 0 ? knots.t : knots.s;
        for (uint32_t i = 1; i < readings[axis]; ++i) {
            const AxisReading& reflected = axes[axis][i];
            for (const bool toward : {false, true}) {
                const uint32_t side = axis == 1 ? (toward ? 1u : 3u) : (toward ? 0u : 2u);
                const uint32_t star = farEnd(side);
                if (star == NO_VERTEX || !isRealVertex(star) || !mMesh->isVertexValid(star) ||
                    !mMesh->isStarVertex(star) ||
                    borderStarRingVertex(*mMesh, vertex, compass.edge(side), farEnd(reflected.slot)) == NO_VERTEX)
                    continue;
                VertexKnots K;
                std::copy(reflected.knots, reflected.knots + 5, axis == 0 ? K.s : K.t);
                shiftedKnots(along, toward, axis == 0 ? K.t : K.s);
                std::pair<uint32_t, double> terms[2] = {{star, reflected.weights[0]}, {NO_VERTEX, 0.0}};
                uint32_t termCount = 1;
                if (reflected.vertices[1] != NO_VERTEX) {
                    const uint32_t beside = diagonal(compass.edge(side), compass.edge((reflected.slot + 2) & 3));
                    if (isRealVertex(beside) && mMesh->isVertexValid(beside))
                        terms[termCount++] = {beside, reflected.weights[1]};
                    else
                        terms[0].second = 1.0; // no real point to reflect through
                }
                lay(K, terms, termCount, NO_FACE);
            }
        }
    }
}

void VertexSupport::collectExcluded(uint32_t vertex, std::set<uint32_t>& excluded) const
{
    for (VertexFaceIterator ring(vertex, *mMesh); !ring.done(); ring.advance()) {
        const uint32_t f = ring.face();
        if (!mMesh->isFaceValid(f) || mMesh->face(f).isVirtual() || !hasStarVertex(f, NO_VERTEX))
            continue;
        const Face& face = mMesh->face(f);
        for (uint32_t i = 0; i < face.edgeCount(); ++i) {
            const uint32_t l = face.vertexAfter(i, *mMesh);
            if (!isRealVertex(l))
                continue;
            for (VertexFaceIterator round(l, *mMesh); !round.done(); round.advance())
                excluded.insert(round.face());
        }
    }
}

void VertexSupport::collectAtStar(uint32_t vertex, std::vector<VertexKnots>& starKnots)
{
    mFaces.clear();
    collectNearStar(vertex, starKnots, {});
}

bool VertexSupport::seedFaces(uint32_t vertex, bool throughStars)
{
    if (!isRealVertex(vertex) || mMesh->isStarVertex(vertex))
        return false;
    uint32_t faces[4];
    if (!mMesh->defaultCompassFaces(vertex, faces))
        return false;
    Compass compass(vertex, *mMesh);
    compass.setFromFaces(faces);
    compass.faces(faces);
    bool nearStar = false;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t f = faces[k];
        if (f == NO_FACE || mFaces.count(f) != 0 || !mMesh->isFaceValid(f))
            continue;
        mFaces.insert(f);
        const bool ring = mMesh->face(f).isVirtual();
        if (!ring && hasStarVertex(f, vertex)) {
            nearStar = true;
            if (!throughStars)
                continue;
        }
        FaceWalk walk{f, NO_EDGE, vertex, 0.0, 0.0, 0, 0};
        switch (k) {
        case 0:
            walk.edge = compass.hasEdge(0) ? compass.edge(0) : compass.edge(1);
            walk.heading = compass.hasEdge(0) ? 3 : 0;
            walk.region = faces[0] == faces[1] ? 6 : faces[0] == faces[3] ? 4 : 0;
            break;
        case 1: walk.edge = compass.edge(1), walk.heading = 2, walk.region = faces[1] == faces[2] ? 5 : 3; break;
        case 2: walk.edge = compass.edge(2), walk.heading = 1, walk.region = faces[2] == faces[3] ? 7 : 2; break;
        default: walk.edge = compass.edge(0), walk.heading = 1, walk.region = 1; break;
        }
        (ring ? mRingWalks : mWalks).push_back(walk);
    }
    return nearStar;
}

void VertexSupport::floodFaces(uint32_t vertex, const std::set<uint32_t>& excluded)
{
    // Each face enters mFaces once, so the passes end after at most one walk per face.
    for (size_t done = 0; done != mWalks.size();) {
        const size_t n = mWalks.size();
        for (size_t i = done; i < n; ++i) {
            const FaceWalk walk = mWalks[i];
            walkFace(walk, vertex, excluded.count(walk.face) != 0);
        }
        done = n;
    }
}

void VertexSupport::floodRing(uint32_t vertex, const std::set<uint32_t>& excluded)
{
    mWalks.swap(mRingWalks);
    mRingWalks.clear();
    mCrossRing = true;
    floodFaces(vertex, excluded);
    mCrossRing = false;
}

void VertexSupport::walkFace(FaceWalk walk, uint32_t vertex, bool excluded)
{
    const Face& f = mMesh->face(walk.face);
    excluded = excluded || f.isVirtual(); // the ring is never extracted
    const uint32_t n = f.edgeCount();
    uint32_t b = f.positionOf(walk.edge);
    // An entry edge off the face has no position to start from: the face gives nothing.
    if (n == 0 || b == NO_POSITION)
        return;
    const uint32_t a = leavingPosition(f, vertex, *mMesh);
    if (b != a) {
        if (f.isCornerAt(b))
            walk.heading = (walk.heading + 1) & 3;
        b = f.nextPosition(b);
    }
    const uint32_t corner = f.firstRealCorner(*mMesh);
    for (uint32_t step = 0, i = b; step < n; ++step, i = f.nextPosition(i)) {
        walk.edge = f.edgeAt(i);
        if (walk.vertex == corner && !excluded) {
            WalkPoint at{walk.vertex, walk.s, walk.t};
            mEntries->push_back({vertex, walkToFaceCorner(walk.face, at, walk.edge, walk.heading, *mMesh), -1, 1.0});
        }
        const VertexPoint next =
            stepAcrossEdge(*mMesh, WalkStep{walk.edge, walk.vertex, walk.s, walk.t, walk.heading});
        const uint32_t across = mMesh->edge(walk.edge).otherFace(walk.face);
        if (const Face* g = mMesh->findFace(across); g != nullptr && mMesh->isFaceValid(across)) {
            const uint32_t p = g->positionOf(walk.edge);
            const bool tFlag = p != NO_POSITION && (g->isTJunctionAt(p) || g->isTJunctionAt(g->previousPosition(p)));
            spawnNeighbour(walk, next, tFlag);
        }
        walk.vertex = next.vertex;
        walk.s = next.s;
        walk.t = next.t;
        if (f.isCornerAt(i))
            walk.heading = (walk.heading + 1) & 3;
    }
}

void VertexSupport::spawnNeighbour(const FaceWalk& walk, const VertexPoint& next, bool tFlag)
{
    // A face of zero area has its far edge on the line of its near one: where that line is the
    // box's rim (three zero-length rows side by side put the vertex itself on it), the face
    // across may lie inside the box.
    const VertexPoint from{walk.vertex, walk.s, walk.t};
    if (!mayReachBox(mBox, next, from) &&
        !(mMesh->face(walk.face).isDegenerate(*mMesh) && mayReachBox(mBox, next, from, true)))
        return;
    if (!sideAllowed(walk.heading, walk.region))
        return;
    const Edge& edge = mMesh->edge(walk.edge);
    for (const uint32_t end : {edge.vertex(0), edge.vertex(1)}) {
        if (isRealVertex(end) && mMesh->isStarVertex(end))
            return;
    }
    const uint32_t g = edge.otherFace(walk.face);
    if (!mMesh->isFaceValid(g) || !mFaces.insert(g).second)
        return;
    const int32_t region = tFlag ? crossSide(walk.heading, walk.region) : walk.region;
    const FaceWalk into{g, walk.edge, walk.vertex, walk.s, walk.t, (walk.heading + 2) & 3, region};
    (mMesh->face(g).isVirtual() && !mCrossRing ? mRingWalks : mWalks).push_back(into);
}

} // namespace cx
