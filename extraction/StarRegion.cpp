// The cap pass's walk round one star vertex: its sector faces (the first faces of positive
// size round it, found across zero-length intervals), the neighbours across their far edges,
// and the corners, paired edges and zero runs that make them one Bezier region.
#include "extraction/PatchAssembler.h"

#include "legacy/AroundFaceIterator.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Corvex.h"
#include "legacy/MeshWalker.h"

#include <cmath>
#include <set>

namespace cx {
namespace {

// Steps over zero-length edges ahead; the count of them.
uint32_t zeroRun(MeshWalker& walker)
{
    uint32_t count = 0;
    while (walker.valid() && walker.headingEdge() != NO_EDGE) {
        const double d = walker.stepLength(0);
        if (!(d >= -1e-10 && d <= 1e-10))
            break;
        walker.advance();
        ++count;
    }
    return count;
}

} // namespace

void repointWalker(MeshWalker& walker)
{
    walker.updateCompass();
    if (walker.valid() && walker.onVertex() && walker.headingFace() == NO_FACE) {
        const uint32_t ahead = walker.compassEdge(0);
        if (ahead != NO_EDGE)
            walker.setEdgeDirectionAtVertex(ahead, 0);
        else
            walker.setEdgeDirectionAtVertex(walker.compassEdge(2), 2);
        walker.invalidateCompass();
    }
}

namespace {

// An iterator round the face standing at v; at its start when v is not on the face.
AroundFaceIterator positionedAt(const Corvex& mesh, uint32_t face, uint32_t v)
{
    const AroundFaceIterator start(face, mesh);
    for (AroundFaceIterator it = start; !it.done(); it.advance()) {
        if (it.vertex() == v)
            return it;
    }
    return start;
}

uint32_t edgeOf(const Corvex& mesh, uint32_t face, uint32_t position)
{
    const Face& record = mesh.face(face);
    return record.edgeCount() == 0 ? NO_EDGE : record.edgeAt(position % record.edgeCount());
}

// Whether edges a and b may join the same two points: ends pairwise equal or joined by
// zero-length steps. Only ends that both lie on zero-length steps are told apart; a lone end (or
// one on the border ring) may stand against the other across a face with a zero-length side.
bool sameEnds(const Corvex& mesh, uint32_t a, uint32_t b)
{
    if (a == b)
        return true;
    if (a == NO_EDGE || b == NO_EDGE)
        return false;
    const auto together = [&](uint32_t x, uint32_t y) {
        if (x == y)
            return true;
        if (!isRealVertex(x) || !isRealVertex(y))
            return true;
        std::set<uint32_t> atX, atY;
        mesh.collectCoincidentVertices(x, atX);
        mesh.collectCoincidentVertices(y, atY);
        return atX.size() == 1 || atY.size() == 1 || atX.count(y) != 0;
    };
    const Edge& ea = mesh.edge(a);
    const Edge& eb = mesh.edge(b);
    return (together(ea.vertex(0), eb.vertex(0)) && together(ea.vertex(1), eb.vertex(1))) ||
           (together(ea.vertex(0), eb.vertex(1)) && together(ea.vertex(1), eb.vertex(0)));
}

} // namespace

bool PatchAssembler::collectStarRegion(uint32_t v, std::vector<uint32_t>& out)
{
    const Corvex& mesh = *mMesh;
    const AroundVertexIterator ring(v, mesh);
    if (!ring.valid() || ring.valence() == 0)
        return false;
    const uint32_t n = ring.valence();
    struct Sector {
        uint32_t face[3] = {NO_FACE, NO_FACE, NO_FACE};
        uint32_t corner[3] = {NO_VERTEX, NO_VERTEX, NO_VERTEX};
        uint32_t z[4] = {0, 0, 0, 0};
    };
    std::vector<Sector> sectors(n);
    for (uint32_t k = 0; k < n; ++k) {
        Sector& sector = sectors[k];
        MeshWalker a(mesh, v, ring.edgeAt(int32_t(k)), 0, 0);
        sector.z[0] = zeroRun(a);
        MeshWalker b = a.turned(3);
        b.setHandedness(1);
        repointWalker(b);
        sector.z[1] = zeroRun(b);
        if (b.valid()) {
            b.updateCompass();
            sector.face[0] = b.compassFace(0);
            sector.corner[0] = b.currentVertex();
        }
        a = b.turned(1);
        a.setHandedness(0);
        repointWalker(a);
        a.advance();
        sector.z[2] = zeroRun(a);
        if (a.valid()) {
            a.updateCompass();
            sector.face[1] = a.compassFace(3);
            sector.corner[1] = a.currentVertex();
        }
        b.advance();
        sector.z[3] = zeroRun(b);
        if (b.valid()) {
            b.updateCompass();
            sector.face[2] = b.compassFace(0);
            sector.corner[2] = b.currentVertex();
        }
    }
    // Only real faces that are not virtual take part; anything else is no face. Nor does a face
    // reached across three or more zero-length steps in a line: four knot lines meet there and
    // the surface parts, so the face lies beyond a tear the star's functions do not cross (its
    // corner shared with the star's side met the faces on both sides of the tear as one point).
    const auto real = [&](uint32_t f) { return mesh.isFaceValid(f) && !mesh.face(f).isVirtual() ? f : NO_FACE; };
    constexpr uint32_t kTear = 3;
    for (Sector& sector : sectors) {
        for (uint32_t& f : sector.face)
            f = real(f);
        if (sector.z[0] >= kTear || sector.z[1] >= kTear)
            sector.face[0] = NO_FACE;
        if (sector.z[2] >= kTear)
            sector.face[1] = NO_FACE;
        if (sector.z[3] >= kTear)
            sector.face[2] = NO_FACE;
    }

    // Two faces the walk sets side by side with no zero-length step between them must share the
    // edge it pairs; different edges mean the walk skipped a face (a star joined by a zero-length
    // edge to a star of another valence sees the other's ring as its own), and pairing them would
    // tie edges, corners and star rows of faces that do not meet. Such a side stays unpaired.
    // Across zero-length steps the two edges differ; they are paired unless their ends lie on
    // zero-length steps that do not join them. At a turn whose columns and row all have no
    // length, the walk crosses the collapsed turn back to the same face or to the face diagonally
    // opposite; pairing those tied corners a whole interval apart as one control point (gaps of
    // up to 3.8 beside the caps).
    const auto meets = [&](uint32_t face, uint32_t position, uint32_t other, uint32_t corner, uint32_t after,
                           uint32_t zeroSteps) {
        const uint32_t at = positionedAt(mesh, other, corner).position();
        const uint32_t mine = edgeOf(mesh, face, position), theirs = edgeOf(mesh, other, at + after);
        return zeroSteps == 0 ? mine == theirs : sameEnds(mesh, mine, theirs);
    };
    bool complete = true;
    for (uint32_t i = 0; i < n; ++i) {
        const Sector& sector = sectors[i];
        const uint32_t face0 = sector.face[0];
        if (face0 == NO_FACE) {
            complete = false;
            continue;
        }
        if (!mCapFaceBits[face0]) {
            mCapFaceBits[face0] = true;
            mCapFaces.push_back(face0);
        }
        if (hasSlot(sector.corner[0]))
            mValence[sector.corner[0]] = int32_t(n);
        AroundFaceIterator p = positionedAt(mesh, face0, sector.corner[0]);
        const uint32_t at = p.position();

        const Sector& previous = sectors[(i + n - 1) % n];
        const uint32_t u = sector.z[1] + previous.z[0];
        if (previous.face[0] != NO_FACE && !meets(face0, at + 1, previous.face[0], previous.corner[0], 0, u))
            complete = false;
        else if (previous.face[0] != NO_FACE) {
            const AroundFaceIterator q = positionedAt(mesh, previous.face[0], previous.corner[0]);
            unite(p.vertex(), q.vertex());
            const Face& qFace = mesh.face(previous.face[0]);
            const uint32_t x = qFace.edgeCount() == 0 ? NO_VERTEX : qFace.vertexBefore(q.position(), mesh);
            unite(p.nextVertex(), x);
            setPartner(edgeOf(mesh, face0, at + 1), edgeOf(mesh, previous.face[0], q.position()));
            setZeroRuns(edgeOf(mesh, previous.face[0], q.position()), u);
        }
        setZeroRuns(edgeOf(mesh, face0, at + 1), u);

        const Sector& next = sectors[(i + 1) % n];
        const uint32_t x = next.z[1] + sector.z[0];
        if (next.face[0] != NO_FACE && !meets(face0, at, next.face[0], next.corner[0], 1, x))
            complete = false;
        else if (next.face[0] != NO_FACE) {
            const AroundFaceIterator q = positionedAt(mesh, next.face[0], next.corner[0]);
            unite(p.vertex(), q.vertex());
            unite(mesh.face(face0).vertexBefore(at, mesh), q.nextVertex());
            setPartner(edgeOf(mesh, face0, at), edgeOf(mesh, next.face[0], q.position() + 1));
            setZeroRuns(edgeOf(mesh, next.face[0], q.position() + 1), x);
        }
        setZeroRuns(edgeOf(mesh, face0, at), x);

        p.advance();
        p.advance();
        const uint32_t far = p.position();
        if (sector.face[1] != NO_FACE && !meets(face0, far, sector.face[1], sector.corner[1], 0, sector.z[2]))
            complete = false;
        else if (sector.face[1] != NO_FACE) {
            const AroundFaceIterator q = positionedAt(mesh, sector.face[1], sector.corner[1]);
            unite(p.vertex(), q.previousVertex());
            unite(q.vertex(), p.previousVertex());
            setPartner(edgeOf(mesh, sector.face[1], q.position()), edgeOf(mesh, face0, far));
            setZeroRuns(edgeOf(mesh, sector.face[1], q.position()), sector.z[2]);
        }
        setZeroRuns(edgeOf(mesh, face0, far), sector.z[2]);
        if (sector.face[2] != NO_FACE && !meets(face0, far + 1, sector.face[2], sector.corner[2], 1, sector.z[3]))
            complete = false;
        else if (sector.face[2] != NO_FACE) {
            const AroundFaceIterator q = positionedAt(mesh, sector.face[2], sector.corner[2]);
            unite(p.vertex(), q.nextVertex());
            unite(q.vertex(), p.nextVertex());
            setPartner(edgeOf(mesh, sector.face[2], q.position() + 1), edgeOf(mesh, face0, far + 1));
            setZeroRuns(edgeOf(mesh, sector.face[2], q.position() + 1), sector.z[3]);
        }
        setZeroRuns(edgeOf(mesh, face0, far + 1), sector.z[3]);
    }
    out.reserve(out.size() + n);
    for (const Sector& sector : sectors) {
        if (sector.face[0] != NO_FACE)
            out.push_back(sector.face[0]);
    }
    return complete;
}

} // namespace cx
