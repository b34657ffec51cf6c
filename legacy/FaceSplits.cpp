// Face splits of the older mesh: a cut along a new edge between two boundary vertices, and
// the recursive cut wherever T-junctions of opposite sides line up.
#include "legacy/AroundFaceIterator.h"
#include "legacy/Corvex.h"
#include "legacy/GeometrySetData.h"
#include "legacy/LegacyFailure.h"

#include <string>

namespace cx {

// Cuts f along a new edge between the vertices after positions a and b. f keeps the edges after a
// up to b, the new face takes those after b up to a, and both lists end with the new edge. Both
// faces are then put in normal form, so a and b mean nothing afterwards.
bool Corvex::splitFaceAtPositions(uint32_t f, uint32_t k, uint32_t a, uint32_t b, uint32_t& newFace, uint32_t& newEdge)
{
    if (!isFaceValid(f) || a >= mFaces[f].edgeCount() || b >= mFaces[f].edgeCount() || a == b)
        failLegacy("Face " + std::to_string(f) + " cannot be split between positions " + std::to_string(a) +
                   " and " + std::to_string(b) + ".");
    // A copy, not a reference: createFace can move the records in mFaces, and f's own record is
    // rewritten below.
    const Face old = mFaces[f]; // the record before the cut
    const uint32_t n = old.edgeCount();
    const uint32_t va = old.vertexAfter(a, *this);
    const uint32_t vb = old.vertexAfter(b, *this);
    // Valences grow by one: refuse before anything changes rather than wrap.
    for (const uint32_t v : {va, vb}) {
        if (isRealVertex(v) && findVertex(v) != nullptr && vertex(v).mValence == 255)
            failLegacy("Vertex " + std::to_string(v) + " would have more than 255 edges.");
    }

    const uint32_t g = createFace(4);
    newFace = g;
    GeometrySetData& sets = makeGeometrySetData();
    if (sets.mFaces.inUse() && sets.mFaces.setOf(f) != 0)
        sets.mFaces.assign(g, sets.mFaces.setOf(f), faceCount());
    const uint32_t e = createEdge();
    newEdge = e;

    // Vertices whose own face is f, with the edge that starts at them.
    std::vector<std::pair<uint32_t, uint32_t>> homed;
    for (uint32_t p = 0; p < n; ++p) {
        const uint32_t v = old.vertexAfter(p, *this);
        if (isRealVertex(v) && findVertex(v) != nullptr && vertex(v).mFace == f)
            homed.emplace_back(v, old.edgeAt(old.nextPosition(p)));
    }

    const bool withTexture = old.hasTextureCoords();
    // The edges from..to (cyclic) with their bits, the last one's bit cleared, then the new
    // edge with a clear bit.
    const auto part = [&](uint32_t from, uint32_t to, uint32_t closing, std::vector<uint32_t>& edges,
                          std::vector<bool>& bits, std::vector<Face::TexCoord>& tex) {
        // With n = 6, a = 1 and b = 4, the first part is positions 2, 3, 4 and then e, the second
        // 5, 0, 1 and then e.
        for (uint32_t p = from, steps = 0; steps < n; p = old.nextPosition(p), ++steps) {
            edges.push_back(old.edgeAt(p));
            // The cut's two ends become corners in both parts, even where they were T-junctions of
            // f.
            bits.push_back(p == to ? false : old.isTJunctionAt(p));
            if (withTexture)
                tex.push_back(old.textureCoordAt(p));
            if (p == to)
                break;
        }
        edges.push_back(e);
        bits.push_back(false);
        if (withTexture)
            tex.push_back(old.textureCoordAt(closing));
    };
    std::vector<uint32_t> firstEdges, secondEdges;
    std::vector<bool> firstBits, secondBits;
    std::vector<Face::TexCoord> firstTex, secondTex;
    part(old.nextPosition(a), b, a, firstEdges, firstBits, firstTex);
    part(old.nextPosition(b), a, b, secondEdges, secondBits, secondTex);

    // Has to run before the edge records change, since the iterators walk the mesh's f and not the
    // copy.
    if (mParamPoints.mTracking && mParamPoints.mRecording) {
        AroundFaceIterator it(f, *this);
        const double width = it.lengthToNextCorner();
        const double height = it.lengthFromPreviousCorner();
        AroundFaceIterator at(f, *this);
        at.restartAtPosition(a);
        const int32_t sideA = at.nextSideDirection();
        const double ua = at.uParameter(), vaP = at.vParameter();
        at.restartAtPosition(b);
        const double us = std::max(ua, at.uParameter());
        const double vs = std::max(vaP, at.vParameter());
        // A 6 by 4 face cut from (2, 0) to (2, 4) gives us = 2 and vs = 4, so corner is [0, 2] x
        // [0, 4] and across is [2, 6] x [0, 4].
        const ParamBox across = sideA == 0 || sideA == 2 ? ParamBox::ordered(us, width, 0, height, ParamBox::BOTH)
                                                         : ParamBox::ordered(0, width, vs, height, ParamBox::BOTH);
        const ParamBox corner = ParamBox::ordered(0, us, 0, vs, ParamBox::BOTH);
        // With a < b the second part wraps through position 0, so it holds edge 0 and takes the
        // box at the origin; with a > b the first part does.
        const ParamBox& firstBox = a < b ? across : corner;
        const ParamBox& secondBox = a < b ? corner : across;
        ParamRangeList entries;
        // Records for the target the first old corner in its part, by its place in f's frame; a
        // part without an old corner before its end adds no entry.
        const auto entryFor = [&](uint32_t from, uint32_t to, uint32_t target, const ParamBox& box) {
            AroundFaceIterator walk(f, *this);
            walk.restartAtPosition(from);
            for (uint32_t p = from, steps = 0; p != to && steps < n; p = old.nextPosition(p), ++steps) {
                if (old.isCornerAt(p)) {
                    walk.restartAtPosition(p);
                    entries.add(f, target, walk.uParameter(), walk.vParameter(), walk.sideCode(), box);
                    return;
                }
            }
        };
        entryFor(old.nextPosition(a), b, f, firstBox);
        entryFor(old.nextPosition(b), a, g, secondBox);
        mParamPoints.record(entries);
    }

    mEdges[e] = Edge{{va, vb}, {f, g}, k};
    for (size_t i = 0; i + 1 < secondEdges.size(); ++i) {
        const uint32_t moved = secondEdges[i];
        if (moved >= edgeCount())
            continue;
        Edge& record = mEdges[moved];
        // An edge that f runs twice names f in both slots; a first visit changes slot 0, and a
        // second visit finds g there and changes slot 1.
        record.mFace[record.mFace[0] == f ? 0 : 1] = g;
    }
    mFaces[g].assign(secondEdges, secondBits, secondTex);
    mFaces[f].assign(firstEdges, firstBits, firstTex);
    for (const uint32_t v : {va, vb}) {
        if (isRealVertex(v) && findVertex(v) != nullptr)
            vertex(v).addEdge(v);
    }
    // Of the cut's two ends, the one after b leaves along an edge that went to g, so it moves its
    // home there if f was its face; the one after a keeps f.
    for (const auto& [v, leaving] : homed) {
        if (mFaces[g].hasEdge(leaving))
            vertex(v).mFace = g;
    }
    mFaces[g].setFlags(old.flags() & ~Face::POOLED);
    copyFaceRelations(f, g);
    markFaceDirty(f);
    markFaceDirty(g);
    return true;
}

// Uses the first position of each vertex. An absent vertex answers false, but va equal to vb
// yields equal positions, which splitFaceAtPositions refuses through failLegacy.
bool Corvex::splitFaceBetweenVertices(uint32_t f, uint32_t k, uint32_t va, uint32_t vb, uint32_t& newFace,
                                      uint32_t& newEdge)
{
    if (!isFaceValid(f))
        return false;
    const Face& face = mFaces[f];
    uint32_t a = NO_POSITION;
    uint32_t b = NO_POSITION;
    for (uint32_t p = 0; p < face.edgeCount(); ++p) {
        const uint32_t v = face.vertexAfter(p, *this);
        if (v == va && a == NO_POSITION)
            a = p;
        if (v == vb && b == NO_POSITION)
            b = p;
    }
    if (a == NO_POSITION || b == NO_POSITION)
        return false;
    return splitFaceAtPositions(f, k, a, b, newFace, newEdge);
}

// Makes one cut at most, then calls itself on both halves, since the cut has made the measured
// positions stale. Each cut turns two T-junctions into corners, so the recursion ends. leaves
// receives the faces in which no T-junctions line up, and true means that f was cut.
bool Corvex::splitFaceAtKnots(uint32_t f, std::vector<uint32_t>* leaves)
{
    if (!isFaceValid(f) || mFaces[f].cornerCount() == 0)
        return false;
    const uint32_t n = mFaces[f].edgeCount();
    struct Hit {
        double value;
        uint32_t position;
    };
    // The T-junctions of one side with their parameter (u or v), and the corner ending it.
    AroundFaceIterator it(f, *this);
    // The calls share one iterator and each goes on from the corner where the last stopped, so the
    // four sides must be read in this order.
    const auto side = [&](bool alongU) {
        std::vector<Hit> hits;
        for (uint32_t steps = 0; it.valid() && steps < n; ++steps) {
            it.advance();
            if (it.isCorner())
                break;
            hits.push_back({alongU ? it.uParameter() : it.vParameter(), it.position()});
        }
        return hits;
    };
    const std::vector<Hit> bottom = side(true);
    const std::vector<Hit> right = side(false);
    // Read at this point because the iterator stands on the corner across from the origin, at
    // (width, height).
    const double width = it.uParameter();
    const double height = it.vParameter();
    const std::vector<Hit> top = side(true);
    const std::vector<Hit> left = side(false);

    // Each far-side hit (walked in decreasing order) against the near side's values, largest
    // first, with one pointer that only moves down.
    const auto match = [&](const std::vector<Hit>& near, const std::vector<Hit>& far, double across) {
        // With near values 1, 3, 5 and far hits 4, 3, the hit 4 drops 5 and does not equal 3; the
        // hit 3 then matches.
        size_t pointer = near.size();
        for (const Hit& hit : far) {
            while (pointer > 0 && near[pointer - 1].value > hit.value + KNOT_TOLERANCE)
                --pointer;
            if (pointer > 0 && approxEqual(near[pointer - 1].value, hit.value)) {
                uint32_t g = NO_FACE;
                uint32_t e = NO_EDGE;
                if (!splitFaceAtPositions(f, internKnotInterval(across), hit.position, near[pointer - 1].position, g, e))
                    return 0;
                splitFaceAtKnots(f, leaves);
                splitFaceAtKnots(g, leaves);
                return 1;
            }
        }
        return -1;
    };
    // A cut from bottom to top is as long as the face is high, hence height; right and left are
    // tried only when no such pair lines up.
    int result = match(bottom, top, height);
    if (result < 0)
        result = match(right, left, width);
    if (result >= 0)
        return result == 1;
    if (leaves != nullptr)
        leaves->push_back(f);
    return false;
}

} // namespace cx
