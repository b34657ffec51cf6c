/*
 * Finished caps move between a star and a shared map in canonical form. Both directions walk the
 * star's sectors in the key's order: one walk yields the faces with their turn codes, the other a
 * vertex list whose positions serve as local numbers. Storing replaces mesh ids by positions and
 * undoes the turn; a hit replaces positions by the new star's ids, turns, and then scales to the
 * face. The two walks must list faces and vertices in the same order for storing and for lookup,
 * or an entry's maps and numbers would land on the wrong ones.
 */
#include "extraction/CapCache.h"

#include "legacy/AroundFaceIterator.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Corvex.h"
#include "legacy/MeshWalker.h"

#include <memory>

namespace cx {
namespace {

CapCache::Entries& cache()
{
    static CapCache::Entries entries;
    return entries;
}

bool headsAlongEdge(const MeshWalker& walker) { return walker.valid() && walker.headingEdge() != NO_EDGE; }

// The ring's edge of spoke i from the key's start.
uint32_t spokeEdge(const AroundVertexIterator& ring, const cx4::RotatedLoop& key, uint32_t i)
{
    // The index wraps past the end of the ring: start 3 with i = 4 on five spokes gives edge 2.
    // The valence must not be 0, which both callers rule out first.
    return ring.edgeAt(int32_t((key.mStart + i) % ring.valence()));
}

// In a stored map a vertex entry is a position in the region list, so a number at or past the
// list's length has no vertex to stand for.
bool namesOnlyListed(const FaceMap& map, size_t count)
{
    for (const uint32_t v : map.mVertices) {
        if (v >= count)
            return false;
    }
    return true;
}

} // namespace

const CapCache::Entries& CapCache::entries() { return cache(); }

void CapCache::resetForTesting() { cache().clear(); }

bool CapCache::sectorFaces(const Corvex& mesh, uint32_t vertex, const cx4::RotatedLoop& key,
                           std::vector<uint32_t>& faces, std::vector<uint32_t>& rotations)
{
    // The codes are not counts of quarter turns: corner 1 takes code 2 and corner 2 takes code 1,
    // and kInverseTurn in store relies on this numbering.
    static constexpr uint32_t kTurnOfCorner[4] = {0, 2, 1, 3};
    faces.clear();
    rotations.clear();
    const AroundVertexIterator ring(vertex, mesh);
    const uint32_t n = uint32_t(key.mSpokes.size());
    if (!ring.valid() || ring.valence() != n || n == 0)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        // Intervals of zero length are stepped over, first along spoke i and then, after the turn,
        // along the direction of spoke i + 1, so that the face found is the one beyond the zero
        // strips.
        MeshWalker walker(mesh, vertex, spokeEdge(ring, key, i), 0, 2);
        for (uint32_t z = key.zeroSteps(i); z > 0 && walker.valid(); --z)
            walker.advance();
        if (!walker.valid())
            return false;
        MeshWalker across = walker.turned(3);
        for (uint32_t z = key.zeroSteps(i + 1); z > 0 && across.valid(); --z)
            across.advance();
        if (!across.valid())
            return false;
        const uint32_t face = across.compassFace(0);
        if (face == NO_FACE || !mesh.isFaceValid(face))
            return false;
        // The corner is sought by the vertex where the walk ended, which after zero steps need not
        // be the star itself.
        AroundFaceIterator it(face, mesh);
        while (!it.done() && it.vertex() != across.currentVertex())
            it.advance();
        if (it.done())
            return false;
        // At a corner the iterator is still on the side that ends there, so the corner belongs to
        // the next side: side 3 gives corner 0. A T-junction counts for the side it lies on.
        const uint32_t corner = uint32_t(it.isTJunction() ? it.sideDirection() : (it.sideDirection() + 1) % 4);
        faces.push_back(face);
        rotations.push_back(kTurnOfCorner[corner & 3u]);
    }
    return true;
}

bool CapCache::regionVertices(const Corvex& mesh, uint32_t vertex, const cx4::RotatedLoop& key,
                              std::vector<uint32_t>& vertices)
{
    vertices.clear();
    const AroundVertexIterator ring(vertex, mesh);
    const uint32_t n = uint32_t(key.mSpokes.size());
    if (!ring.valid() || ring.valence() != n || n == 0)
        return false;
    // The star counts once and the blocks add the rest: five spokes without zero steps give 1 + 5
    // * 2 * 3 = 31.
    size_t expected = 1;
    for (uint32_t i = 0; i < n; ++i)
        expected += size_t(key.zeroSteps(i) + 2) * (key.zeroSteps(i + 1) + 3);
    vertices.reserve(expected);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t spoke = spokeEdge(ring, key, i);
        const uint32_t far = mesh.edge(spoke).otherVertex(vertex);
        if (!isRealVertex(far) || !mesh.isVertexValid(far))
            return false;
        MeshWalker outer(mesh, far, spoke, 3, 2);
        const uint32_t rows = key.zeroSteps(i + 1) + 3;
        const uint32_t columns = key.zeroSteps(i) + 2;
        for (uint32_t row = 0; row < rows; ++row) {
            // An edge ahead is demanded except at the last row, and likewise at the last column
            // below, because the walker's position after the final step is not used.
            if (!outer.valid() || (row + 1 < rows && !headsAlongEdge(outer)))
                return false;
            MeshWalker inner = outer.turned(1);
            for (uint32_t k = 0; k < columns; ++k) {
                if (!inner.valid() || !isRealVertex(inner.currentVertex()) || (k + 1 < columns && !headsAlongEdge(inner)))
                    return false;
                vertices.push_back(inner.currentVertex());
                inner.advance();
            }
            outer.advance();
        }
    }
    // The star comes last, so its local number is the list's length minus one, 30 in a region of
    // 31.
    vertices.push_back(vertex);
    return vertices.size() == expected;
}

bool CapCache::lookup(Corvex& mesh, uint32_t vertex, cx4::RotatedLoop& key)
{
    // The key is built in the caller's object, so a store after a miss can use it without building
    // it again.
    if (!key.mValid && !key.build(mesh, vertex))
        return false;
    // Keys of one spoke count and zero pattern lie together by mean: bracket the mean.
    cx4::RotatedLoop probe = key;
    probe.mMean = key.mMean - cx4::RotatedLoop::kTolerance;
    const auto lower = cache().lower_bound(probe);
    probe.mMean = key.mMean + cx4::RotatedLoop::kTolerance;
    const auto upper = cache().upper_bound(probe);
    if (lower == cache().end() || upper == cache().begin())
        return false;
    auto hit = cache().end();
    for (auto it = lower; it != upper; ++it) {
        // The bracket narrows the search, but matches decides. Among equal keys the one stored
        // first is met first.
        if (it->first.matches(key)) {
            hit = it;
            break;
        }
    }
    if (hit == cache().end())
        return false;
    std::vector<uint32_t> faces, rotations, vertices;
    if (!sectorFaces(mesh, vertex, key, faces, rotations) || !regionVertices(mesh, vertex, key, vertices))
        return false;
    // Every copy is made before any face changes: a bad entry leaves the faces as they were.
    std::vector<FaceMap> maps(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        // Map i belongs to sector i because store filled the entry in the same order from its
        // key's start.
        const FaceMap& stored = hit->second[i];
        if (!namesOnlyListed(stored, vertices.size()))
            return false;
        stored.copyTo(maps[i]);
        maps[i].renumberVertices(vertices);
        maps[i].turn(int(rotations[i]));
        // Scaling follows the turn because the range is measured along the face's own s and t,
        // which a quarter turn exchanges.
        const ParamBox range = mesh.face(faces[i]).parameterRange(mesh);
        maps[i].scaleTo(range.s1 - range.s0, range.t1 - range.t0);
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        // Flag 2 stays: it is also the face's border bit, and the cap pass keeps its own marks.
        mesh.face(faces[i]).setKnotGrid(safe_ptr<KnotGrid>(std::make_shared<KnotGrid>(makeKnotGrid(maps[i]))));
    }
    return true;
}

bool CapCache::store(Corvex& mesh, uint32_t vertex, cx4::RotatedLoop& key)
{
    // Code 1 undoes itself, while codes 2 and 3 undo each other.
    static constexpr int kInverseTurn[4] = {0, 1, 3, 2};
    if (!key.mValid && !key.build(mesh, vertex))
        return false;
    std::vector<uint32_t> faces, rotations, vertices;
    if (!sectorFaces(mesh, vertex, key, faces, rotations) || !regionVertices(mesh, vertex, key, vertices))
        return false;
    // A vertex listed twice takes its last position.
    std::map<uint32_t, uint32_t> local;
    for (uint32_t k = 0; k < vertices.size(); ++k)
        local[vertices[k]] = k;
    // The entry is complete before it goes in; a grid naming a vertex outside the region has
    // no local number, and then nothing is stored.
    std::vector<FaceMap> maps;
    maps.reserve(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        Face& face = mesh.face(faces[i]);
        // A face without a grid gets an empty one so that the handle can be read below; it stays
        // on the face even if a later face makes store give up.
        if (face.knotGridHandle().isNull())
            face.setKnotGrid(safe_ptr<KnotGrid>(std::make_shared<KnotGrid>()));
        FaceMap map(*face.knotGridHandle());
        for (const uint32_t v : map.mVertices) {
            if (local.count(v) == 0)
                return false;
        }
        map.renumberVertices(local);
        // The map keeps this face's lengths; lookup scales its copy to the face that receives it.
        map.turn(kInverseTurn[rotations[i] & 3u]);
        maps.push_back(std::move(map));
    }
    cache().insert(std::pair<const cx4::RotatedLoop, std::vector<FaceMap>>(key, std::move(maps)));
    return true;
}

} // namespace cx
