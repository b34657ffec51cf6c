// The worker's scratch copy of a vertex's two face rings, a scalar mesh with 1 at the vertex.
#include "extraction/FaceExtractor.h"

#include "legacy/AroundFaceIterator.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/VertexFaceIterator.h"

#include <algorithm>
#include <set>

namespace cx {

namespace {

// Clears the copied marks of the source faces on every exit, so a throw leaves none set.
class CopiedMarks {
public:
    // Both are held by reference: the list may still be empty here and grow while faces are
    // copied, and the destructor reads it as it stands at exit.
    CopiedMarks(Corvex& mesh, const std::vector<LocalFace>& faces)
        : mMesh(mesh)
        , mFaces(faces)
    {
    }
    // A copy would clear the marks when it went out of scope, while the copying still relied on
    // them.
    CopiedMarks(const CopiedMarks&) = delete;
    CopiedMarks& operator=(const CopiedMarks&) = delete;
    ~CopiedMarks()
    {
        for (const LocalFace& local : mFaces) {
            if (mMesh.isFaceValid(local.mSourceFace))
                mMesh.face(local.mSourceFace).setMarked(false);
        }
    }

private:
    Corvex& mMesh;
    const std::vector<LocalFace>& mFaces;
};

// The edge of face f other than e that has vertex a; NO_EDGE when none.
uint32_t otherEdgeAt(const Corvex& mesh, uint32_t f, uint32_t e, uint32_t a)
{
    const Face* face = mesh.findFace(f);
    if (face == nullptr)
        return NO_EDGE;
    for (const uint32_t x : face->edges()) {
        if (x != e && mesh.edge(x).hasVertex(a))
            return x;
    }
    return NO_EDGE;
}

// The edges round a reached from edge e through faces, both ways until a missing face.
void collectFan(const Corvex& mesh, uint32_t a, uint32_t e, std::vector<uint32_t>& fan)
{
    // The fan holds e, then the edges met through its face 0, then those through its face 1. In a
    // closed ring of four edges the first side collects the other three and stops on coming back
    // to e; the second side stops at its first step, whose edge is already there.
    fan.assign(1, e);
    const uint32_t limit = mesh.edgeCount() + 1;
    for (uint32_t side = 0; side < 2; ++side) {
        uint32_t edge = e;
        uint32_t face = mesh.edge(e).face(side);
        while (face != NO_FACE && fan.size() < limit) {
            const uint32_t next = otherEdgeAt(mesh, face, edge, a);
            if (next == NO_EDGE || std::find(fan.begin(), fan.end(), next) != fan.end())
                break;
            fan.push_back(next);
            const Edge& record = mesh.edge(next);
            // The walk goes on into the face it did not come from; NO_FACE there ends this side.
            face = record.face(0) == face ? record.face(1) : record.face(0);
            edge = next;
        }
    }
}

} // namespace

// Copies the faces round v and those round their corners into mLocal, then renumbers from source
// to local indices: edges first, as the vertex and interval steps run over the copied edges. Marks
// on the source faces tell which are copied already, so a face marked on entry is left out.
// Records are appended to mResults; earlier ones stay.
void FaceExtractor::buildLocalMesh(uint32_t v)
{
    mLocal->clear();
    mLocalFaces.clear();
    mCentre = NO_VERTEX;
    const size_t first = mResults->size();
    uint32_t results = static_cast<uint32_t>(first);
    {
        CopiedMarks marks(*mMesh, mLocalFaces);
        const auto copyFace = [&](uint32_t f) {
            Face& source = mMesh->face(f);
            const uint32_t x = mLocal->createFace(0);
            Face& copy = mLocal->face(x);
            // The assignment brings the source's edge indices along; the edge step below
            // translates them.
            copy = source;
            copy.setKnotGrid({});
            copy.setFaceData({});
            if (copy.isVirtual()) {
                copy.setVirtual(false);
                copy.setBorder(true);
            }
            copy.setMarked(false);
            // The entry goes in before the mark is set, so the guard knows of every mark made.
            // results is this face's first record: with 10 records before, a quad, a pentagon and
            // a quad start at 10, 11 and 16, and the total is 17.
            mLocalFaces.push_back({0.0, 0.0, f, results});
            source.setMarked(true);
            const uint32_t corners = source.cornerCount();
            results += corners == 4 ? 1 : corners;
        };
        for (VertexFaceIterator ring(v, *mMesh); !ring.done(); ring.advance()) {
            if (ring.valid() && mMesh->isFaceValid(ring.face()) && !mMesh->face(ring.face()).isMarked())
                copyFace(ring.face());
        }
        // copyFace appends to the list walked here, so the count is taken first; otherwise the
        // second ring's faces would be walked too and the copy would spread on. Entries are read
        // by index because an append can move them.
        const size_t firstRing = mLocalFaces.size();
        for (size_t i = 0; i < firstRing; ++i) {
            AroundFaceIterator walk(mLocalFaces[i].mSourceFace, *mMesh);
            for (; walk.valid() && !walk.done(); walk.advance()) {
                if (!isRealVertex(walk.vertex()))
                    continue;
                for (VertexFaceIterator ring(walk.vertex(), *mMesh); !ring.done(); ring.advance()) {
                    if (ring.valid() && mMesh->isFaceValid(ring.face()) && !mMesh->face(ring.face()).isMarked())
                        copyFace(ring.face());
                }
            }
        }
    }
    // One record per copied quad and one per corner of any other face, all for v.
    mResults->resize(results);
    for (size_t r = first; r < mResults->size(); ++r)
        (*mResults)[r].vertex = v;

    // Edges: each source edge once, its faces renumbered in copy order.
    mEdgeMap.assign(mMesh->edgeCount(), NO_EDGE);
    for (uint32_t f = 0; f < mLocal->faceCount(); ++f) {
        Face& face = mLocal->face(f);
        for (uint32_t k = 0; k < face.edgeCount(); ++k) {
            const uint32_t e = face.edgeAt(k);
            if (e >= mEdgeMap.size())
                continue;
            // The first face to name a source edge fills slot 0 and the second slot 1, so the
            // slots follow copy order, not the source's. An edge whose other face was not copied
            // keeps NO_FACE in slot 1.
            if (mEdgeMap[e] == NO_EDGE) {
                const uint32_t x = mLocal->createEdge();
                mEdgeMap[e] = x;
                Edge& copy = mLocal->edge(x);
                copy = mMesh->edge(e);
                copy.setFace(0, f);
                copy.setFace(1, NO_FACE);
            } else {
                mLocal->edge(mEdgeMap[e]).setFace(1, f);
            }
            face.setEdgeAt(k, mEdgeMap[e]);
        }
    }
    // Vertices: real ends renumbered, values 0, valences recounted.
    mVertexMap.assign(mMesh->vertexCount(), NO_VERTEX);
    for (uint32_t e = 0; e < mLocal->edgeCount(); ++e) {
        Edge& edge = mLocal->edge(e);
        for (uint32_t side = 0; side < 2; ++side) {
            const uint32_t w = edge.vertex(side);
            // Virtual ends keep their source index here; splitVirtualVertices replaces them later.
            if (!isRealVertex(w) || w >= mVertexMap.size())
                continue;
            if (mVertexMap[w] == NO_VERTEX) {
                const uint32_t y = mLocal->createVertex();
                mVertexMap[w] = y;
                if (w == v)
                    mCentre = y;
                Vertex& copy = mLocal->vertex(y);
                copy.mPoint = {};
                // Each further edge end adds one, so this counts copied edges only: with three of
                // four source edges copied, the valence is 3. It stops at 255, the largest
                // uint8_t.
                copy.mValence = 1;
                copy.mFace = edge.face(0);
            } else {
                Vertex& copy = mLocal->vertex(mVertexMap[w]);
                copy.mValence = static_cast<uint8_t>(std::min(255, copy.mValence + 1));
            }
            edge.setVertex(side, mVertexMap[w]);
        }
    }
    // v is an end of no copied edge, as when no face was copied. The records added above stay.
    if (mCentre == NO_VERTEX)
        return;
    mLocal->vertex(mCentre).mPoint.x = 1.0;
    // Knot intervals, equal values shared; tiny ones stored as 0.
    mIntervalMap.assign(mMesh->knotIntervalCount(), NO_EDGE);
    for (uint32_t e = 0; e < mLocal->edgeCount(); ++e) {
        Edge& edge = mLocal->edge(e);
        const uint32_t i = edge.mInterval;
        // The index still refers to the source's table here; one outside it gets the interval 0.
        if (i >= mIntervalMap.size()) {
            edge.mInterval = mLocal->internKnotInterval(0.0);
            continue;
        }
        if (mIntervalMap[i] == NO_EDGE)
            mIntervalMap[i] = mLocal->internKnotInterval(mMesh->knotInterval(i));
        edge.mInterval = mIntervalMap[i];
    }
    // Comes after the real ends are renumbered, since it takes the ends still virtual for the ones
    // to split.
    splitVirtualVertices();

    // The vertices on the knot lines through the centre keep their place.
    std::set<uint32_t> kept{mCentre};
    AroundVertexIterator ring(mCentre, *mLocal);
    for (uint32_t k = 0; ring.valid() && k < ring.valence(); ++k) {
        const uint32_t e = ring.edgeAt(static_cast<int32_t>(k));
        if (e == NO_EDGE)
            continue;
        const uint32_t y = mLocal->edge(e).otherVertex(mCentre);
        kept.insert(y);
        AroundVertexIterator ahead = AroundVertexIterator::fromEdge(y, *mLocal, e);
        if (!ahead.valid() || ahead.done() || ahead.valence() == 0)
            continue;
        // Copied before ahead moves, so both walks round y start at e.
        AroundVertexIterator back = ahead;
        const auto farEnd = [&](const AroundVertexIterator& it) {
            const uint32_t x = it.edgeAt();
            if (x != NO_EDGE)
                kept.insert(mLocal->edge(x).otherVertex(y));
        };
        if (ahead.isTJunctionAt(0)) {
            ahead.advance();
            farEnd(ahead);
        } else {
            ahead.advance();
            if (!ahead.isTJunctionAt(0))
                farEnd(ahead);
        }
        back.retreat();
        if (back.isTJunctionAt(0)) {
            farEnd(back);
        } else {
            back.retreat();
            if (!back.isTJunctionAt(0))
                farEnd(back);
        }
    }
    // Candidates are gathered first and removed afterwards, so every test sees the mesh before a
    // removal changes it.
    std::vector<uint32_t> removable;
    for (uint32_t u = 0; u < mLocal->vertexCount(); ++u) {
        uint32_t firstFace = NO_FACE, second = NO_FACE;
        if (mLocal->isVertexValid(u) && mLocal->vertex(u).mValence == 2 && kept.count(u) == 0 &&
            mLocal->tJunctionFaces(u, firstFace, second) && second != NO_FACE)
            removable.push_back(u);
    }
    for (const uint32_t u : removable) {
        uint32_t keptEdge = NO_EDGE, removedEdge = NO_EDGE;
        mLocal->removeValence2Vertex(u, keptEdge, removedEdge);
    }
}

// Gives each fan of edges at a virtual index a vertex of its own with value 0. If edges 1 and 2
// share a face and edges 7 and 8 another, all at the same virtual index with no face linking the
// pairs, each pair gets its own vertex.
void FaceExtractor::splitVirtualVertices()
{
    std::vector<uint32_t> fan;
    for (uint32_t e = 0; e < mLocal->edgeCount(); ++e) {
        for (uint32_t side = 0; side < 2; ++side) {
            const uint32_t a = mLocal->edge(e).vertex(side);
            if (isRealVertex(a) || a == NO_VERTEX)
                continue;
            // The fan is found by the old index a, so it must be complete before any end is
            // replaced.
            collectFan(*mLocal, a, e, fan);
            const uint32_t c = mLocal->createVertex();
            Vertex& vertex = mLocal->vertex(c);
            const Edge& edge = mLocal->edge(e);
            vertex.mPoint = {};
            vertex.mFace = edge.face(0) != NO_FACE ? edge.face(0) : edge.face(1);
            vertex.mValence = static_cast<uint8_t>(std::min<size_t>(255, fan.size()));
            // These ends are real from now on, so the outer loop passes over them when it reaches
            // the fan's other edges.
            for (const uint32_t x : fan)
                mLocal->edge(x).replaceVertex(a, c);
        }
    }
}

} // namespace cx
