// The older mesh built from the face lists of a "#CX0101" model file: edges matched by their
// vertex pairs, faces with their bits, texture pairs and flags, then the open-edge check.
#include "foundation/FormatString.h"
#include "legacy/Corvex.h"
#include "legacy/LegacyFailure.h"

#include <map>
#include <string>
#include <utility>

namespace cx {

bool Corvex::refuseBuild(const std::string& message)
{
    reportLegacyError(message);
    mBuildError = message;
    return false;
}

// The first face to name a vertex pair creates the edge and the second only joins it. Edges and
// vertices store i as the face's index before createFace runs, so the build needs a mesh in which
// createFace answers i. A false answer leaves the edges and faces made so far in place.
bool Corvex::buildFromFaceLists(const FaceVertexLists& faces, const TJunctionLists& tjunctions,
                                const IntervalLists& intervals, const std::vector<uint8_t>& flags,
                                const TexCoordLists& texCoords)
{
    mBuildError.clear();
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> edgeOfPair;
    std::vector<uint32_t> faceEdges;
    const std::vector<int32_t> noIntervals;
    for (uint32_t i = 0; i < faces.size(); ++i) {
        const std::vector<uint32_t>& corners = faces[i];
        const auto n = static_cast<uint32_t>(corners.size());
        const std::string faceName = "Face " + std::to_string(i + 1);
        if (n == 0 || n > Face::MAX_EDGES)
            failLegacy(faceName + " has " + std::to_string(n) + " corners (1 to 65535 are allowed).");
        const auto listed = intervals.find(i);
        const std::vector<int32_t>& list = listed != intervals.end() ? listed->second : noIntervals;
        const auto intervalAt = [&](uint32_t k) { return listed != intervals.end() ? list[k] : 0; };
        // A short list is refused before any edge is made, because intervalAt reads list[k]
        // unchecked. A list that is too long is refused only after the loop, so a bad interval
        // index is reported first.
        if (listed != intervals.end() && list.size() < n)
            return refuseBuild((FormatString("Number of intervals assigned to face {0} do not match the number of "
                                             "edges.  ( {1} != {2} ) ")
                                << i + 1 << uint32_t(list.size()) << n)
                                   .str());
        faceEdges.clear();
        for (uint32_t k = 0; k < n; ++k) {
            // Edge k ends at corner k, which makes bit k the bit of corner k: corners {4, 7, 9, 2}
            // give the edges 2-4, 4-7, 7-9 and 9-2.
            const uint32_t a = corners[k == 0 ? n - 1 : k - 1];
            const uint32_t b = corners[k];
            const auto key = std::minmax(a, b);
            // The key is unordered, so 4-7 and 7-4 meet in one edge. The value is the edge count
            // before createEdge runs and is right only while createEdge appends.
            const auto [found, isNew] = edgeOfPair.try_emplace({key.first, key.second}, edgeCount());
            if (isNew) {
                const uint32_t e = found->second;
                for (const uint32_t v : {a, b}) {
                    if (!isRealVertex(v))
                        continue;
                    if (v >= vertexCount())
                        failLegacy(faceName + " names vertex " + std::to_string(v + 1) + " of " +
                                   std::to_string(vertexCount()) + ".");
                    Vertex& vertex = mVertices[v];
                    if (vertex.mValence == 255)
                        failLegacy("Vertex " + std::to_string(v + 1) + " has more than 255 edges.");
                    // Counted only when the edge is new, so an edge shared by two faces adds one
                    // here, not two.
                    ++vertex.mValence;
                    vertex.mFace = i;
                }
                const int32_t t = intervalAt(k);
                if (t < 0)
                    failLegacy("Interval index should never be negative.");
                // An edge with a virtual end skips this range check. A face without a list uses
                // index 0, so its new real edges still need at least one knot interval in the
                // mesh.
                if (isRealVertex(a) && isRealVertex(b) && uint32_t(t) >= knotIntervalCount())
                    return refuseBuild(
                        std::string("Error parsing file: Trying to assign an invalid knot value to a real edge.") +
                        (FormatString("   Edge: {0}") << e).str() + (FormatString("   Face: {0}") << i + 1).str() +
                        (FormatString("   Index on face: {0}") << k + 1).str() +
                        (FormatString("   Invalid interval index: {0}") << t).str());
                Edge record;
                record.mVertex[0] = isRealVertex(a) ? a : NO_VERTEX;
                record.mVertex[1] = isRealVertex(b) ? b : NO_VERTEX;
                record.mFace[0] = i;
                record.mInterval = uint32_t(t);
                edge(createEdge()) = record;
            } else {
                Edge& edge = this->edge(found->second);
                // A two-corner face meets its own edge here: both its positions name the same
                // pair, so it fills both slots and no other face can join.
                if (edge.mFace[1] != NO_FACE)
                    failLegacy("Edge matched to too many faces");
                edge.mFace[1] = i;
            }
            faceEdges.push_back(found->second);
        }
        if (list.size() > n)
            return refuseBuild((FormatString("Number of intervals assigned to face {0} do not match the number of "
                                             "edges.  ( {1} != {2} ) ")
                                << i + 1 << uint32_t(list.size()) << n)
                                   .str());
        const uint32_t f = createFace(0);
        const auto bits = tjunctions.find(i);
        std::vector<bool> faceBits(n, false);
        // A bit list of another length is passed over, and the face then has a corner at every
        // vertex.
        if (bits != tjunctions.end() && bits->second.size() == n)
            faceBits = bits->second;
        mFaces[f].assign(faceEdges, faceBits, i < texCoords.size() ? texCoords[i] : std::vector<Face::TexCoord>{});
        // Only the border and virtual marks are the file's: the others are work flags.
        if (i < flags.size())
            mFaces[f].setFlags(flags[i] & (Face::BORDER | Face::VIRTUAL));
    }
    // Run after the last face, since an edge with one face may still gain its second from a later
    // list.
    if (!checkOpenEdges())
        return refuseBuild("The virtual corners of the mesh could not be labelled.");
    return true;
}

} // namespace cx
