/*
 * Cuts a face into sectors that meet in one centre vertex, each running from one given middle to
 * the next. The entry function checks its input, then either gives a four-cornered face with four
 * middles to a chain of three face splits and one edge split, or rebuilds the outline itself. The
 * second way works from a copy of the old face, adds one spoke and one sector at a time and
 * overwrites the original face last. Positions and halves are paired by index throughout.
 */
#include "legacy/FaceSubdivision.h"

#include "foundation/Logging.h"
#include "legacy/AroundFaceIterator.h"
#include "legacy/Corvex.h"
#include "legacy/GeometrySetData.h"
#include "legacy/LegacyFailure.h"

#include <map>
#include <ostream>
#include <string>

namespace cx {
namespace {

// The interval index for a half: an equal value (within 1e-10) among the face's own edges,
// else a new one.
uint32_t intervalIndexFor(Corvex& mesh, const std::map<double, uint32_t>& own, double half)
{
    // A near-equal length can lie on either side of the spot lower_bound returns, so both
    // neighbours are tried. If an own length is 1e-11 below the half, only the second test finds
    // it.
    const auto above = own.lower_bound(half);
    if (above != own.end() && approxEqual(above->first, half))
        return above->second;
    if (above != own.begin() && approxEqual(std::prev(above)->first, half))
        return std::prev(above)->second;
    return mesh.internKnotInterval(half);
}

uint32_t quadPath(Corvex& mesh, uint32_t f, const std::vector<uint32_t>& positions, const std::vector<double>& halves,
                  std::vector<uint32_t>* outFaces)
{
    const Face& face = mesh.face(f);
    // m_i starts the edge at p_i.
    uint32_t m[4];
    for (int i = 0; i < 4; ++i)
        m[i] = face.vertexBefore(positions[i], mesh);
    // This edge starts at m1. After the first split it tells which of the two parts holds m1, so
    // that each later split gets the face its middle lies in.
    const uint32_t x = face.edgeAt(positions[1]);
    uint32_t a = NO_FACE;
    uint32_t e = NO_EDGE;
    // The first cut runs from m0 to m2 and measures both halves together: with halves 1 and 2 it
    // is 3 long, and splitting it at 1 leaves 2 between the centre and m2.
    mesh.splitFaceBetweenVertices(f, mesh.internKnotInterval(halves[0] + halves[2]), m[0], m[2], a, e);
    uint32_t centre = NO_VERTEX;
    uint32_t rest = NO_EDGE;
    // Measured from m0, the edge's vertex 0.
    mesh.splitEdge(e, halves[0], centre, rest);
    uint32_t first = f;
    uint32_t second = a;
    if (!mesh.face(f).hasEdge(x))
        std::swap(first, second);
    uint32_t v = NO_FACE;
    uint32_t u = NO_FACE;
    uint32_t spoke = NO_EDGE;
    mesh.splitFaceBetweenVertices(first, mesh.internKnotInterval(halves[1]), m[1], centre, v, spoke);
    mesh.splitFaceBetweenVertices(second, mesh.internKnotInterval(halves[3]), m[3], centre, u, spoke);
    if (outFaces != nullptr)
        outFaces->insert(outFaces->end(), {f, a, v, u});
    return centre;
}

} // namespace

// The positions must follow each other round the face, as a sector collects the edges from one
// position up to the next: 0, 4, 2 on six edges would put each edge in two sectors. The result
// refers to the caller's own outCenter.
uint32_t& topologySubdivideFace(Corvex& mesh, uint32_t& outCenter, uint32_t f, std::vector<uint32_t>& positions,
                                const std::vector<double>& halves, std::vector<uint32_t>* outFaces, bool useQuadPath)
{
    if (!mesh.isFaceValid(f) || positions.empty() || positions.size() != halves.size())
        failLegacy("Face " + std::to_string(f) + " cannot be subdivided with " + std::to_string(positions.size()) +
                   " middles and " + std::to_string(halves.size()) + " halves.");
    // A copy is needed because the last sector is written over face f, while later steps still
    // read the old outline.
    const Face saved = mesh.face(f);
    for (const uint32_t p : positions) {
        if (p >= saved.edgeCount())
            failLegacy("Face " + std::to_string(f) + " has no position " + std::to_string(p) + ".");
    }
    if (useQuadPath && saved.cornerCount() == 4 && positions.size() == 4) {
        outCenter = quadPath(mesh, f, positions, halves, outFaces);
        positions.clear();
        return outCenter;
    }
    const auto n = static_cast<uint32_t>(positions.size());
    // The centre gets one edge per middle and its valence is stored in eight bits, so 256 would
    // wrap to 0.
    if (n > 255)
        failLegacy("Face " + std::to_string(f) + " cannot be cut into " + std::to_string(n) + " sectors (at most 255).");
    std::vector<uint32_t> middles;
    for (const uint32_t p : positions)
        middles.push_back(saved.vertexBefore(p, mesh));
    // Each middle is about to gain a spoke. All are tested before anything is cut, so a full
    // vertex stops the work while the face is still whole.
    for (const uint32_t m : middles) {
        if (isRealVertex(m) && mesh.findVertex(m) != nullptr && mesh.vertex(m).mValence == 255)
            failLegacy("Vertex " + std::to_string(m) + " would have more than 255 edges.");
    }

    uint32_t centre = NO_VERTEX;
    if (saved.isVirtual()) {
        centre = mesh.acquireInvalidIndex();
    } else {
        centre = mesh.createVertex();
        mesh.vertex(centre).mValence = static_cast<uint8_t>(n);
        mesh.vertex(centre).mFace = f;
    }
    GeometrySetData& sets = mesh.makeGeometrySetData();
    const uint32_t set = sets.mFaces.setOf(f);
    mesh.mParamPoints.invalidate();

    std::map<double, uint32_t> own;
    for (const uint32_t e : saved.edges())
        own[mesh.edgeInterval(e)] = mesh.edge(e).mInterval;
    std::vector<uint32_t> spokeIntervals;
    for (const double h : halves)
        spokeIntervals.push_back(intervalIndexFor(mesh, own, h));

    Face::TexCoord centreTex{};
    const bool withTexture = saved.hasTextureCoords() && saved.edgeCount() != 0;
    if (withTexture) {
        for (uint32_t p = 0; p < saved.edgeCount(); ++p) {
            centreTex[0] += saved.textureCoordAt(p)[0] / saved.edgeCount();
            centreTex[1] += saved.textureCoordAt(p)[1] / saved.edgeCount();
        }
    }
    // The texture coordinate of the vertex before position p.
    const auto texBefore = [&](uint32_t p) { return saved.textureCoordAt(saved.previousPosition(p)); };

    std::vector<uint32_t> spokes{mesh.createEdge()};
    // Slot 0 of a spoke names the sector it closes, slot 1 the sector it opens. The first spoke
    // closes the last sector, which is f; slot 1 is filled in the loop.
    mesh.edge(spokes[0]) = Edge{{centre, middles[0]}, {f, NO_FACE}, spokeIntervals[0]};
    if (isRealVertex(middles[0]) && mesh.findVertex(middles[0]) != nullptr)
        mesh.vertex(middles[0]).addEdge(middles[0]);
    std::vector<uint32_t> made;
    // The last turn wraps round to the first middle. With positions 1 and 3 on four edges, the
    // first sector takes edges 1 and 2 and the last takes 3 and 0, each between two spokes.
    for (uint32_t i = 1; i <= n; ++i) {
        const uint32_t from = positions[i - 1];
        const uint32_t to = positions[i % n];
        std::vector<uint32_t> edges{spokes[i - 1]};
        std::vector<bool> bits{false};
        std::vector<Face::TexCoord> tex;
        if (withTexture)
            tex.push_back(texBefore(from));
        uint32_t rotation = 0;
        // With a single middle, from equals to, so the stop test skips the first step and the walk
        // goes once round the face.
        for (uint32_t p = from, steps = 0; steps < saved.edgeCount(); p = saved.nextPosition(p), ++steps) {
            if (steps > 0 && p == to)
                break;
            edges.push_back(saved.edgeAt(p));
            bits.push_back(saved.isTJunctionAt(p));
            // Ends as the index, in the new list, of the last outer edge that ends in a corner of
            // the old face. The opening spoke is entry 0, so edges 1 and 2 with a T-junction after
            // 2 give 1.
            if (!saved.isTJunctionAt(p))
                rotation = static_cast<uint32_t>(edges.size() - 1);
            if (withTexture)
                tex.push_back(saved.textureCoordAt(p));
        }
        // The closing spoke leaves from the end of the last outer edge, so a former T-junction
        // there becomes a corner of the sector. The walk above must come first, as it reads the
        // old bits for the rotation.
        bits.back() = false;
        uint32_t target = f;
        if (i < n) {
            const uint32_t spoke = mesh.createEdge();
            spokes.push_back(spoke);
            if (isRealVertex(middles[i]) && mesh.findVertex(middles[i]) != nullptr)
                mesh.vertex(middles[i]).addEdge(middles[i]);
            target = mesh.createFace(4);
            made.push_back(target);
            mesh.edge(spoke) = Edge{{centre, middles[i]}, {target, NO_FACE}, spokeIntervals[i]};
            if (set != 0)
                sets.mFaces.assign(target, set, mesh.faceCount());
            edges.push_back(spoke);
        } else {
            edges.push_back(spokes[0]);
        }
        bits.push_back(false);
        if (withTexture)
            tex.push_back(centreTex);
        Face& sector = mesh.face(target);
        sector.assign(edges, bits, tex);
        if (target != f)
            sector.setFlags(saved.flags() & (Face::BORDER | Face::VIRTUAL | Face::MARKED));
        mesh.edge(spokes[i - 1]).mFace[1] = target;
        if (target != f) {
            // The loop leaves out the spokes at both ends of the list. An outer edge between faces
            // 7 and f then lies between 7 and the new sector.
            for (size_t j = 1; j + 1 < edges.size(); ++j) {
                Edge& side = mesh.edge(edges[j]);
                side.mFace[side.mFace[0] == f ? 0 : 1] = target;
            }
            // A vertex naming f may no longer touch it once f shrinks to the last sector, but it
            // does touch this one. The centre is moved along in the same way.
            for (const uint32_t e : edges) {
                for (const uint32_t end : mesh.edge(e).mVertex) {
                    if (isRealVertex(end) && mesh.findVertex(end) != nullptr && mesh.vertex(end).mFace == f)
                        mesh.vertex(end).mFace = target;
                }
            }
        }
        sector.rotate(rotation);
    }

    if (outFaces != nullptr) {
        const uint32_t firstCorner = saved.firstRealCorner(mesh);
        std::vector<uint32_t> order{f};
        order.insert(order.end(), made.begin(), made.end());
        size_t start = 0;
        for (size_t j = 0; j < order.size(); ++j) {
            // With f = 4 and new faces 10, 11 and 12, a match at 11 gives the order 11, 12, 4, 10.
            // Without a match the list starts at f.
            if (mesh.face(order[j]).firstRealCorner(mesh) == firstCorner) {
                start = j;
                break;
            }
        }
        if (start != 0) {
            // From that new face to the end of the new faces, then f, then the ones before it.
            std::vector<uint32_t> rotated(order.begin() + static_cast<std::ptrdiff_t>(start), order.end());
            rotated.insert(rotated.end(), order.begin(), order.begin() + static_cast<std::ptrdiff_t>(start));
            order.swap(rotated);
        }
        for (const uint32_t g : order) {
            if (g == NO_FACE)
                debugStream << L"Just pushed an invalid face in topologySubdivideFace" << std::endl;
            outFaces->push_back(g);
        }
    }

    // A virtual centre gets no point. For a real one T-junctions are passed over, so a side that
    // was split does not pull the mean towards itself.
    if (isRealVertex(centre)) {
        Vertex::Point sum;
        uint32_t count = 0;
        AroundFaceIterator it(saved, mesh);
        for (uint32_t p = 0; it.valid() && p < saved.edgeCount(); ++p, it.advance()) {
            const uint32_t v = it.vertex();
            if (!it.isCorner() || !isRealVertex(v) || mesh.findVertex(v) == nullptr)
                continue;
            const Vertex::Point& q = mesh.vertex(v).mPoint;
            sum = {sum.x + q.x, sum.y + q.y, sum.z + q.z, sum.w + q.w};
            ++count;
        }
        if (count != 0)
            mesh.vertex(centre).mPoint = {sum.x / count, sum.y / count, sum.z / count, sum.w / count};
    }
    mesh.mParamPoints.invalidate();
    outCenter = centre;
    positions.clear();
    return outCenter;
}

} // namespace cx
