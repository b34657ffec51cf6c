// The older mesh built from a headerless model file, where every virtual corner carries the
// one index NO_VERTEX: edges are found by direction, interval and face instead of by pair.
#include "foundation/FormatString.h"
#include "foundation/Logging.h"
#include "legacy/Corvex.h"
#include "legacy/LegacyFailure.h"
#include "legacy/SlotIterator.h"

#include <ostream>
#include <string>

namespace cx {

namespace {

// readFaceListText puts this in place of a negative "ki" number; buildFromObjData lets an edge
// between two virtual corners carry it.
constexpr int32_t NO_INTERVAL = 0x00ffffff;

std::string intervalCountMismatch(uint32_t face, size_t listed, uint32_t n)
{
    return (FormatString("Number of intervals assigned to face {0} do not match the number of edges.  ( {1} != {2} )")
            << face << uint32_t(listed) << n)
        .str();
}

} // namespace

// Looks for the edge between corner k (x) and the corner before it (w) among the edges already
// listed at a real end. Since virtual corners share one index, several edges can have the same
// ends, and direction, interval and face i tell them apart. NO_EDGE tells the caller to make a new
// edge. The caller must pass at least one real corner and more than k intervals.
uint32_t Corvex::findMatchingEdge(uint32_t x, uint32_t w, uint32_t i, uint32_t k, bool cornerFace,
                                  const std::set<uint32_t>& anchors,
                                  const std::vector<std::vector<uint32_t>>& vertexEdges, bool hasIntervals,
                                  const std::vector<int32_t>& intervals) const
{
    if (!isRealVertex(x) && !isRealVertex(w))
        failLegacy("You're looking for a pure virtual edge.  Good luck.");
    // An edge is stored as the face that made it runs it: against this face's direction...
    uint32_t a = x;
    uint32_t b = w;
    // ...unless a virtual corner face made it, which stores its edges reversed.
    const bool anchoredSpoke = (anchors.count(w) != 0 && !isRealVertex(x)) || (anchors.count(x) != 0 && !isRealVertex(w));
    // Example: corner face 5, V, V, V stores its closing edge as 5 to V. A neighbour running 5 to
    // V has w = 5 and x = V, so a = V and b = 5, and only the swap finds that edge.
    if (!cornerFace && anchoredSpoke)
        std::swap(a, b);
    const int32_t wanted = intervals[k];
    // With a virtual end the direction must match, as it is part of what tells such edges apart;
    // between two real corners either direction will do.
    const bool exact = !isRealVertex(a) || !isRealVertex(b);

    if (isRealVertex(a)) {
        for (const uint32_t e : vertexEdges[a]) {
            const Edge& edge = mEdges[e];
            if (!(edge.runsFrom(a, b) || (!exact && edge.runsFrom(b, a))))
                continue;
            // Between two real corners the first edge found decides: another interval ends the
            // search and the caller makes a second edge.
            if (isRealVertex(edge.mVertex[0]) && isRealVertex(edge.mVertex[1])) {
                if (int32_t(edge.mInterval) == wanted)
                    return e;
                errorStream << L"Conflicting or Unitialized knot intervals." << std::endl;
                return NO_EDGE;
            }
            if (!hasIntervals)
                warningStream << L"Face " << i + 1 << L" has virtual edges, but no knot intervals" << std::endl;
            // A face can have two edges from one real corner to virtual ones, so its own edge must
            // not be taken as its neighbour's.
            if (edge.hasFace(i))
                continue;
            if (int32_t(edge.mInterval) == wanted)
                return e;
            debugStream << L"Interval mismatch" << std::endl;
        }
        return NO_EDGE;
    }
    for (const uint32_t e : vertexEdges[b]) {
        const Edge& edge = mEdges[e];
        if (edge.runsFrom(a, b) && !edge.hasFace(i) && int32_t(edge.mInterval) == wanted)
            return e;
    }
    return NO_EDGE;
}

bool Corvex::buildFromObjData(const FaceVertexLists& faces, const TexCoordLists& texCoords,
                              const TJunctionLists& tjunctions, const IntervalLists& intervals)
{
    mBuildError.clear();
    // Each false return below goes through here, so a refused build leaves a cleared mesh.
    const auto refuse = [this](const std::string& message) {
        refuseBuild(message);
        clear();
        return false;
    };

    // Virtual corner faces: four corners, three of them virtual; their real corner is an anchor.
    std::set<uint32_t> cornerFaces;
    // Collected over all the faces first, because a face may meet a corner face that comes later
    // in the list.
    std::set<uint32_t> anchors;
    for (uint32_t i = 0; i < faces.size(); ++i) {
        if (faces[i].size() != 4)
            continue;
        uint32_t virtuals = 0;
        uint32_t real = NO_VERTEX;
        for (const uint32_t v : faces[i])
            isRealVertex(v) ? void(real = v) : void(++virtuals);
        if (virtuals == 3) {
            cornerFaces.insert(i);
            anchors.insert(real);
        }
    }

    std::vector<std::vector<uint32_t>> vertexEdges(vertexCount());
    std::vector<uint32_t> faceEdges;
    std::vector<int32_t> zeros;
    for (uint32_t i = 0; i < faces.size(); ++i) {
        const std::vector<uint32_t>& corners = faces[i];
        const auto n = static_cast<uint32_t>(corners.size());
        if (n == 0 || n > Face::MAX_EDGES)
            return refuse("Face " + std::to_string(i + 1) + " has " + std::to_string(n) +
                          " corners (1 to 65535 are allowed).");
        for (const uint32_t v : corners)
            if (v != NO_VERTEX && v >= vertexCount())
                return refuse("Face " + std::to_string(i + 1) + " names vertex " + std::to_string(v + 1) + " of " +
                              std::to_string(vertexCount()) + ".");
        const auto listed = intervals.find(i);
        const bool hasIntervals = listed != intervals.end();
        // A face without a "ki" line uses interval 0 on each edge.
        zeros.assign(n, 0);
        const std::vector<int32_t>& list = hasIntervals ? listed->second : zeros;
        // Too short a list is refused now because the loop reads list[k]; too long a one waits
        // until the corners are through, so an error at a corner is named first.
        if (list.size() < n)
            return refuse(intervalCountMismatch(i + 1, list.size(), n));
        const bool cornerFace = cornerFaces.count(i) != 0;

        faceEdges.clear();
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t w = corners[k == 0 ? n - 1 : k - 1];
            const uint32_t x = corners[k];
            const int32_t t = list[k];
            if (!isRealVertex(w) && !isRealVertex(x)) {
                if (t != 0 && t != NO_INTERVAL)
                    return refuse((FormatString("Error parsing file: Trying to assign a real knot value to a pure "
                                                "virtual edge.   Edge: {0}   Face: {1}   Index on face: {2}")
                                   << int32_t(NO_EDGE) << i + 1 << k + 1)
                                      .str() +
                                  "   Knot Interval Index: " + std::to_string(t));
                // No edge exists yet, but the slot keeps the face's edges in corner order.
                faceEdges.push_back(NO_EDGE);
                continue;
            }
            uint32_t e = findMatchingEdge(x, w, i, k, cornerFace, anchors, vertexEdges, hasIntervals, list);
            if (e != NO_EDGE) {
                // mFace[0] is the face that made the edge and mFace[1] its one match, so a third
                // face is refused.
                if (mEdges[e].mFace[1] != NO_FACE)
                    return refuse("Error construction Corvex: Edge matched to too many faces");
                mEdges[e].mFace[1] = i;
            } else {
                // The index goes into vertexEdges before the edge exists, so createEdge below must
                // hand out this same slot at the end.
                e = edgeCount();
                for (const uint32_t v : {w, x}) {
                    if (!isRealVertex(v))
                        continue;
                    // mValence is a uint8_t, so 255 is the most it can hold.
                    if (vertexEdges[v].size() == 255)
                        return refuse("Vertex " + std::to_string(v + 1) + " has more than 255 edges.");
                    vertexEdges[v].push_back(e);
                    mVertices[v].mValence = static_cast<uint8_t>(vertexEdges[v].size());
                    mVertices[v].mFace = i;
                }
                // Only new edges need this test: a matched edge has the same interval t, which
                // passed when the edge was made.
                if (t < 0 || uint32_t(t) >= knotIntervalCount())
                    return refuse((FormatString("Error parsing file: Trying to assign an invalid knot value to a "
                                                "real edge.   Edge: {0}   Face: {1}   Index on face: {2}")
                                   << int32_t(e) << i + 1 << k + 1)
                                      .str() +
                                  "   Invalid interval index: " + std::to_string(t));
                Edge record;
                record.mVertex[0] = cornerFace ? x : w;
                record.mVertex[1] = cornerFace ? w : x;
                record.mFace[0] = i;
                record.mInterval = uint32_t(t);
                edge(createEdge()) = record;
            }
            faceEdges.push_back(e);
        }
        if (list.size() > n)
            return refuse(intervalCountMismatch(i + 1, list.size(), n));

        // Edges already name this face as i, which holds as long as createFace hands out slots in
        // order.
        const uint32_t f = createFace(0);
        const auto bits = tjunctions.find(i);
        std::vector<bool> faceBits(n, false);
        // Bits are used only when there is one for each corner; otherwise all stay false.
        if (bits != tjunctions.end() && bits->second.size() == n)
            faceBits = bits->second;
        mFaces[f].assign(faceEdges, faceBits, i < texCoords.size() ? texCoords[i] : std::vector<Face::TexCoord>{});
    }

    FaceIterator first(*this, 0);
    // A mesh whose faces cannot agree on one orientation has no surface.
    if (!first.done() && !repairWinding(*first))
        return refuse("The faces of the model cannot be given one orientation.");
    if (!buildVirtualBorder(1.0)) {
        // Copied first, since refuse passes the text on to refuseBuild by reference and clears the
        // mesh that owns mBuildError.
        const std::string reason = mBuildError;
        return refuse(reason);
    }
    createMissingEdges();
    if (!checkOpenEdges())
        return refuse("The virtual corners of the mesh could not be labelled.");
    return true;
}

} // namespace cx
