// Removes the scratch mesh's T-junctions so that every face's sides are single edges.
#include "extraction/FaceExtractor.h"

#include "legacy/AroundFaceIterator.h"
#include "legacy/FaceSubdivision.h"
#include "legacy/KnotIterator.h"

namespace cx {

// Answers whether a live face of the scratch mesh still has a T-junction, and cuts such faces in
// two ways. Extension follows the knot line from a T-junction across its face to a vertex, made by
// splitting an edge where the line meets one midway, and then cuts the face between the two. Faces
// without exactly four corners are instead subdivided round a centre. Both ways share mLocalFaces,
// indexed by face id, which must grow with the mesh and give each new part its place in the
// parent.
bool FaceExtractor::hasTJunctionFace() const
{
    for (uint32_t f = 0; f < mLocal->faceCount(); ++f) {
        if (mLocal->isFaceValid(f) && mLocal->face(f).hasTJunction())
            return true;
    }
    return false;
}

// Makes at most one attempt per visit to a face, because a cut leaves the walk and the face
// reference describing the face as it was. A changed face count is the sign that a cut was made.
void FaceExtractor::extendTJunctions()
{
    for (uint32_t f = 0; f < mLocal->faceCount(); ++f) {
        if (!mLocal->isFaceValid(f))
            continue;
        const Face& face = mLocal->face(f);
        const uint32_t n = face.edgeCount();
        for (AroundFaceIterator walk(f, *mLocal); walk.valid() && !walk.done(); walk.advance()) {
            const uint32_t k = walk.position();
            if (!face.isTJunctionAt(k))
                continue;
            const uint32_t compass[4] = {f, mLocal->edge(face.edgeAt((k + 1) % n)).otherFace(f),
                                         mLocal->edge(face.edgeAt(k)).otherFace(f), f};
            const uint32_t faces = mLocal->faceCount();
            extendTJunction(walk.vertex(), compass);
            // A T-junction left as it was is passed over; the worker's loop names it.
            if (mLocal->faceCount() != faces)
                f = 0;
            break;
        }
    }
}

void FaceExtractor::extendTJunction(uint32_t t, const uint32_t (&compass)[4])
{
    if (compass[0] != compass[3])
        return;
    KnotIterator line(compass, *mLocal, t, NO_EDGE, 0.0);
    line.advance();
    if (line.status() != KnotIterator::WALKING && line.done())
        return;
    uint32_t w = NO_VERTEX;
    if (line.atVertex()) {
        w = line.vertex();
    } else {
        if (!line.valid() || line.done() || line.status() == KnotIterator::AT_STAR)
            return;
        uint32_t edge = NO_EDGE;
        double at = 0.0;
        if (!line.edgeParameter(edge, at))
            return;
        // The line ends inside an edge, so that edge is split at the parameter to give the cut a
        // vertex to end on.
        uint32_t rest = NO_EDGE;
        if (!mLocal->splitEdge(edge, at, w, rest))
            return;
    }
    // A knot index the walk already knows is reused; otherwise the distance walked is interned as
    // a new interval.
    const uint32_t interval =
        line.knotIndex() != KnotIterator::NO_KNOT ? line.knotIndex() : mLocal->internKnotInterval(line.total());
    splitAlongKnotLine(t, w, compass[0], interval);
}

void FaceExtractor::splitAlongKnotLine(uint32_t a, uint32_t b, uint32_t f, uint32_t interval)
{
    if (!mLocal->isFaceValid(f) || a == NO_VERTEX || b == NO_VERTEX)
        return;
    const Face& face = mLocal->face(f);
    if (!face.hasVertex(a, *mLocal) || !face.hasVertex(b, *mLocal))
        return;
    const uint32_t c = face.firstRealCorner(*mLocal);
    AroundFaceIterator start(f, *mLocal);
    for (uint32_t i = 0; i < face.edgeCount() && start.vertex() != c; ++i)
        start.advance();
    const uint32_t o = start.edge();
    const uint32_t n = face.edgeCount();

    // The part without o starts where a or b lies on a side leaving c.
    AroundFaceIterator ahead = start;
    // With sides of 1 and 2 leaving c and a at the end of the second, d grows from 1 to 3, and the
    // moved part's S offset rises by 3.
    double d = ahead.nextKnotInterval();
    ahead.advance();
    for (uint32_t i = 0; i < n && ahead.vertex() != a && ahead.vertex() != b && !ahead.isCorner(); ++i) {
        d += ahead.nextKnotInterval();
        ahead.advance();
    }
    LocalFace moved = mLocalFaces.at(f);
    uint32_t m = NO_EDGE;
    if ((ahead.vertex() == a || ahead.vertex() == b) && !ahead.isCorner()) {
        moved.mOffsetS += d;
    } else {
        // Neither end lies inside the side leaving c, so the walk goes backwards from c and the
        // distance becomes a T offset.
        AroundFaceIterator back = start;
        double up = mLocal->edgeInterval(o);
        back.retreat();
        for (uint32_t i = 0; i < n && back.vertex() != a && back.vertex() != b && !back.isCorner(); ++i) {
            up += back.knotInterval();
            back.retreat();
        }
        moved.mOffsetT += up;
        m = back.edge();
    }
    uint32_t g = NO_FACE, cut = NO_EDGE;
    // The offsets so far are only in the local copy, so a failed split leaves the face's record
    // untouched.
    if (!mLocal->splitFaceBetweenVertices(f, interval, a, b, g, cut) || g == NO_FACE)
        return;
    mLocalFaces.resize(mLocal->faceCount(), mLocalFaces.at(f));
    if (m == NO_EDGE)
        m = cut;
    const auto rotateTo = [&](uint32_t x, uint32_t e) {
        Face& part = mLocal->face(x);
        const uint32_t p = part.positionOf(e);
        if (p < part.edgeCount())
            part.rotate(p);
    };
    // Either part may keep the id f, so the one holding o is looked up: it keeps the old record.
    if (mLocal->face(f).hasEdge(o)) {
        rotateTo(f, o);
        rotateTo(g, m);
        mLocalFaces[g] = moved;
    } else {
        rotateTo(g, o);
        rotateTo(f, m);
        // g must take f's record before f's is overwritten.
        mLocalFaces[g] = mLocalFaces[f];
        mLocalFaces[f] = moved;
    }
}

void FaceExtractor::splitStarFaces()
{
    std::vector<uint32_t> positions;
    std::vector<double> halves;
    std::vector<uint32_t> pieces;
    // Fixed before the loop, so faces appended by a subdivision are not visited.
    const uint32_t count = mLocal->faceCount();
    for (uint32_t f = 0; f < count; ++f) {
        if (!mLocal->isFaceValid(f))
            continue;
        const Face& face = mLocal->face(f);
        if (face.cornerCount() == 4 || !face.hasTJunction())
            continue;
        positions.clear();
        halves.clear();
        pieces.clear();
        mLocal->splitSidesAtMiddle(f, positions, halves);
        uint32_t centre = NO_VERTEX;
        topologySubdivideFace(*mLocal, centre, f, positions, halves, &pieces, false);
        // Copied by value, since the resize may reallocate the records.
        const LocalFace parent = mLocalFaces.at(f);
        mLocalFaces.resize(mLocal->faceCount(), parent);
        for (uint32_t j = 0; j < pieces.size(); ++j) {
            if (pieces[j] >= mLocalFaces.size())
                continue;
            mLocalFaces[pieces[j]] = parent;
            // Pieces get consecutive results: with a parent at 7, three pieces get 7, 8 and 9.
            mLocalFaces[pieces[j]].mResult = parent.mResult + j;
        }
    }
}

} // namespace cx
