/*
 * Walks the edge cycle of one face and keeps the vertex after the current edge, the side direction
 * and the accumulated (u, v) in step with the position. Each step derives the new vertex from the
 * previous one through the edge's other end, while updateVertex reads it afresh from the face.
 * Seeks and restarts are built on advance, so side and parameters stay right wherever they stop.
 * The length queries walk a copy and leave this iterator where it is.
 */
#include "legacy/AroundFaceIterator.h"

#include "legacy/LegacyFailure.h"

namespace cx {
namespace {

// Sides cycle modulo 4: a corner turns side 3 into 0, and going back over it turns 0 into 3.
constexpr int32_t kNext[4] = {1, 2, 3, 0};
constexpr int32_t kPrevious[4] = {3, 0, 1, 2};

} // namespace

AroundFaceIterator::AroundFaceIterator(uint32_t face, const Corvex& mesh)
    : mFace(face)
    , mMesh(&mesh)
{
    const Face* record = mesh.findFace(face);
    mValid = record != nullptr && record->edgeCount() != 0;
    if (mValid)
        updateVertex();
}

AroundFaceIterator::AroundFaceIterator(const Face& face, const Corvex& mesh)
    : mRecord(&face)
    , mMesh(&mesh)
{
    mValid = face.edgeCount() != 0;
    if (mValid)
        updateVertex();
}

void AroundFaceIterator::updateVertex()
{
    if (!mValid) {
        mVertex = NO_VERTEX;
        return;
    }
    const Face& face = faceRecord();
    const uint32_t here = face.edgeAt(mPosition);
    const uint32_t next = face.edgeAt(face.nextPosition(mPosition));
    // The vertex joins this edge to the next one, so a gap on either side leaves no vertex to
    // report.
    mVertex = here == NO_EDGE || next == NO_EDGE ? NO_VERTEX : face.vertexAfter(mPosition, *mMesh);
}

void AroundFaceIterator::start()
{
    mPosition = 0;
    mStart = 0;
    mSide = 3;
    mU = mV = 0.0;
    mDone = false;
    // Set without a check: callers must first make sure that the face has edges, as the restart
    // methods do.
    mValid = true;
    updateVertex();
}

void AroundFaceIterator::advance()
{
    if (!mValid)
        return;
    const Face& face = faceRecord();
    // The turn belongs to the corner being left, so it comes before the move and the parameters
    // then grow along the new edge's side. With four corners and unit intervals, position 0 at (0,
    // 0), side 3, leads to position 1 at (1, 0), side 0, then to position 2 at (1, 1), side 1.
    if (face.isCornerAt(mPosition))
        mSide = kNext[mSide];
    mPosition = face.nextPosition(mPosition);
    const uint32_t e = face.edgeAt(mPosition);
    if (e == NO_EDGE) {
        mVertex = NO_VERTEX;
    } else if (mVertex == NO_VERTEX) {
        updateVertex(); // after a gap the chain starts again from this edge
    } else {
        const Edge& record = mMesh->edge(e);
        if (!record.hasVertex(mVertex))
            failLegacy("(Internal Corvex Error) Unable to iterate around a face.");
        mVertex = record.otherVertex(mVertex);
    }
    // Done is only a flag: advance goes on past the start, so a seek can begin anywhere and wrap
    // round.
    if (mPosition == mStart)
        mDone = true;
    stepAlongSide(mSide, mMesh->edgeInterval(e), mU, mV);
}

void AroundFaceIterator::retreat()
{
    if (!mValid)
        return;
    const Face& face = faceRecord();
    const uint32_t old = face.edgeAt(mPosition);
    // The vertex moves back across the edge being left, so that edge's interval is read before the
    // position changes.
    const double k = mMesh->edgeInterval(old);
    mPosition = face.previousPosition(mPosition);
    if (face.edgeAt(mPosition) == NO_EDGE || old == NO_EDGE)
        mVertex = NO_VERTEX;
    else
        mVertex = mMesh->edge(old).otherVertex(mVertex);
    if (mPosition == mStart)
        mDone = true;
    stepAlongSide(mSide, -k, mU, mV);
    // The mirror of advance: the step is taken back along the old side first, and the side turns
    // only if the position reached is a corner. From (1, 1), side 1, a unit step gives (1, 0), and
    // the corner there restores side 0.
    if (face.isCornerAt(mPosition))
        mSide = kPrevious[mSide];
}

bool AroundFaceIterator::restart()
{
    if (edgeCount() == 0) {
        mValid = false;
        return false;
    }
    start();
    return true;
}

bool AroundFaceIterator::restartAtPosition(uint32_t p)
{
    const uint32_t n = edgeCount();
    if (n == 0 || p >= n) {
        mValid = false;
        return false;
    }
    if (!mValid)
        start();
    // Walked rather than set directly, because side and (u, v) exist only as the sum of the steps
    // taken.
    for (uint32_t steps = 0; mPosition != p && steps < n; ++steps)
        advance();
    mValid = true;
    mDone = false;
    mStart = mPosition;
    return true;
}

bool AroundFaceIterator::seekVertex(uint32_t v)
{
    const uint32_t n = edgeCount();
    for (uint32_t steps = 0; mValid && mVertex != v && steps < n; ++steps)
        advance();
    return mVertex == v;
}

bool AroundFaceIterator::restartAtVertex(uint32_t v)
{
    if (edgeCount() == 0)
        return false;
    if (!mValid)
        start();
    const bool found = seekVertex(v);
    mStart = mPosition;
    mDone = false;
    // A failed search leaves the iterator not valid; the next restart begins again from position
    // 0.
    mValid = found;
    return found;
}

bool AroundFaceIterator::seekEdge(uint32_t e)
{
    const uint32_t n = edgeCount();
    for (uint32_t steps = 0; mValid && steps <= n; ++steps) {
        if (edge() == e)
            return true;
        advance();
    }
    return false;
}

bool AroundFaceIterator::seekNextEdge(uint32_t e)
{
    const uint32_t n = edgeCount();
    for (uint32_t steps = 0; mValid && steps <= n; ++steps) {
        if (nextEdge() == e)
            return true;
        advance();
    }
    return false;
}

bool AroundFaceIterator::skipToCorner()
{
    const uint32_t n = edgeCount();
    for (uint32_t steps = 0; mValid && !isCorner() && steps < n; ++steps)
        advance();
    return true;
}

int32_t AroundFaceIterator::nextSideDirection() const
{
    // Looks ahead at the turn advance would make, without making it.
    return mValid && faceRecord().isCornerAt(mPosition) ? kNext[mSide] : mSide;
}

int32_t AroundFaceIterator::sideCode() const
{
    constexpr int32_t kCode[4] = {0, 2, 1, 3};
    return kCode[nextSideDirection()];
}

bool AroundFaceIterator::isCorner() const
{
    return !mValid || faceRecord().isCornerAt(mPosition);
}

double AroundFaceIterator::lengthToNextCorner() const
{
    if (!mValid)
        return 0.0;
    AroundFaceIterator walk(*this);
    // One step comes first, so a corner at the current vertex does not end the walk. If edges of
    // intervals 1 and 2 lead to the next corner, the result is 3.
    walk.advance();
    double length = walk.knotInterval();
    for (uint32_t steps = 1; !walk.isCorner() && steps < edgeCount(); ++steps) {
        walk.advance();
        length += walk.knotInterval();
    }
    return length;
}

double AroundFaceIterator::lengthFromPreviousCorner() const
{
    if (!mValid)
        return 0.0;
    AroundFaceIterator walk(*this);
    walk.retreat();
    // After a step back, the next edge is the one just crossed, so its interval is the one to add.
    double length = walk.nextKnotInterval();
    for (uint32_t steps = 1; !walk.isCorner() && steps < edgeCount(); ++steps) {
        walk.retreat();
        length += walk.nextKnotInterval();
    }
    return length;
}

} // namespace cx
