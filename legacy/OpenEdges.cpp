// The open-edge check and the winding repair that the old-file readers run on a mesh they
// have just built.
#include "legacy/Corvex.h"
#include "legacy/LegacyFailure.h"
#include "legacy/SlotIterator.h"

#include "foundation/Logging.h"

#include <ostream>
#include <set>
#include <string>

namespace cx {

namespace {

// Where the walk round a virtual corner crosses into a face: the edge's position there. A
// neighbour that does not hold the edge is a broken file, not a walk to guess at.
uint32_t positionInFace(const Corvex& mesh, uint32_t f, uint32_t e)
{
    const uint32_t p = mesh.face(f).positionOf(e);
    if (p == NO_POSITION)
        failLegacy("Edge " + std::to_string(e) + " is not on face " + std::to_string(f) + ".");
    return p;
}

// Only a missing end takes the label: an end the file gave stays (a broken ring then shows
// in the later checks instead of a vertex silently replaced).
void labelEnd(Edge& edge, uint32_t x)
{
    if (edge.mVertex[0] == NO_VERTEX)
        edge.mVertex[0] = x;
    else if (edge.mVertex[1] == NO_VERTEX)
        edge.mVertex[1] = x;
}

} // namespace

bool Corvex::checkOpenEdges()
{
    bool anyOpen = false;
    bool anyLabelled = false;
    for (EdgeIterator it(*this, 0); !it.done(); it.advance()) {
        const Edge& e = mEdges[*it];
        if (e.mVertex[0] != NO_VERTEX && e.mVertex[1] != NO_VERTEX)
            continue;
        anyOpen = true;
        if (e.mFace[0] != NO_FACE)
            anyLabelled |= fillOpenEdgeEnds(e.mFace[0], *it);
        else if (e.mFace[1] != NO_FACE)
            anyLabelled |= fillOpenEdgeEnds(e.mFace[1], *it);
        else
            errorStream << L"Edge number " << *it << L" has no valid faces!" << std::endl;
    }
    return !anyOpen || anyLabelled;
}

bool Corvex::fillOpenEdgeEnds(uint32_t f, uint32_t e)
{
    const Face& face = this->face(f);
    const uint32_t p = positionInFace(*this, f, e);
    const uint32_t before = face.previousPosition(p);
    const uint32_t d = face.vertexAfter(before, *this) == NO_VERTEX ? face.edgeAt(before) : NO_EDGE;
    bool labelled = false;
    if (this->face(f).vertexAfter(p, *this) == NO_VERTEX)
        labelled |= fillVirtualCorner(f, e);
    if (d != NO_EDGE)
        labelled |= fillVirtualCorner(f, d);
    return labelled;
}

bool Corvex::fillVirtualCorner(uint32_t f, uint32_t s)
{
    const uint32_t x = acquireInvalidIndex();
    // Each step labels another edge of the corner: more steps than edges means the ring
    // neither closes nor reaches a border.
    const uint64_t maxSteps = uint64_t(mEdges.size()) + 1;
    const auto neverEnds = [&] {
        failLegacy("The faces round a virtual corner of face " + std::to_string(f) + " never close.");
    };

    // Backward round the corner: the edge before the crossed one in each next face.
    uint32_t face = f;
    uint32_t edge = s;
    for (uint64_t step = 0;; ++step) {
        if (step > maxSteps)
            neverEnds();
        labelEnd(this->edge(edge), x);
        const uint32_t next = mEdges[edge].otherFace(face);
        if (next == NO_FACE)
            break;
        const Face& nextFace = this->face(next);
        const uint32_t before = nextFace.edgeAt(nextFace.previousPosition(positionInFace(*this, next, edge)));
        if (before == s)
            return true;
        face = next;
        edge = before;
    }

    // A border: forward round the corner from the edge after s in f to the other border.
    const Face& start = this->face(f);
    face = f;
    edge = start.edgeAt(start.nextPosition(positionInFace(*this, f, s)));
    for (uint64_t step = 0;; ++step) {
        if (step > maxSteps)
            neverEnds();
        labelEnd(this->edge(edge), x);
        const uint32_t next = mEdges[edge].otherFace(face);
        if (next == NO_FACE)
            return true;
        const Face& nextFace = this->face(next);
        const uint32_t after = nextFace.edgeAt(nextFace.nextPosition(positionInFace(*this, next, edge)));
        if (after == s)
            return false;
        face = next;
        edge = after;
    }
}

bool Corvex::repairWinding(uint32_t start)
{
    const auto sameDirection = [this](const Edge& g, uint32_t e) {
        return face(g.mFace[0]).isEdgeForward(e, *this) == face(g.mFace[1]).isEdgeForward(e, *this);
    };
    std::set<uint32_t> toVisit{start};
    std::set<uint32_t> visited;
    while (!toVisit.empty()) {
        const uint32_t e = *toVisit.begin();
        toVisit.erase(toVisit.begin());
        const uint32_t n = face(e).edgeCount();
        for (uint32_t p = 0; p < n; ++p) {
            const uint32_t g = face(e).edgeAt(p);
            if (g == NO_EDGE)
                continue;
            const Edge& edge = this->edge(g);
            const uint32_t other = edge.otherFace(e);
            if (visited.count(other) != 0) {
                if (sameDirection(edge, g)) {
                    errorStream << L"Unable to resolve the surface winding due to a Mobius strip situation, which is "
                                   L"illegal."
                                << std::endl;
                    return false;
                }
            } else if (other != NO_FACE) {
                if (sameDirection(edge, g))
                    face(other).reverse();
                toVisit.insert(other);
            }
        }
        visited.insert(e);
    }

    bool pieces = false;
    for (FaceIterator it(*this, 0); !it.done(); it.advance())
        pieces |= visited.count(*it) == 0;

    bool consistent = true;
    for (uint32_t g = edgeCount(); g-- > 0 && consistent;) {
        if (!isEdgeValid(g))
            continue;
        const Edge& edge = mEdges[g];
        if (edge.mFace[0] == NO_FACE || edge.mFace[1] == NO_FACE || !isRealVertex(edge.mVertex[0]) ||
            !isRealVertex(edge.mVertex[1]))
            continue;
        const Face& a = face(edge.mFace[0]);
        const Face& b = face(edge.mFace[1]);
        const uint32_t pa = a.positionOf(g);
        const uint32_t pb = b.positionOf(g);
        consistent = pa != NO_POSITION && pb != NO_POSITION && a.vertexAfter(pa, *this) != b.vertexAfter(pb, *this);
    }

    if (pieces && consistent)
        warningStream << L"Multiple separate pieces were detected in the model, which is not supported." << std::endl;
    else if (pieces)
        errorStream << L"Winding was not repaired.  Multiple separate pieces were detected, which may be the problem."
                    << std::endl;
    else if (!consistent)
        errorStream << L"Unable to repair the surface winding." << std::endl;
    return consistent;
}

} // namespace cx
