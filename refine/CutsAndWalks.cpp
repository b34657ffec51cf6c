// TopologyEditor cuts across faces, corner extensions and walks along mesh lines, with the
// planning forms that only gather the splits they would make.
#include "refine/TopologyEditor.h"

#include "foundation/Enums.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <cmath>

namespace cx4 {

namespace {

// Indexed by a side from 0 to 3, gives the side two further round the quad: 1 gives 3, 3 gives 1.
constexpr int32_t kOppositeSide[4] = {2, 3, 0, 1};

// Collect mode for one planning call: requests gathered fresh, apply mode back on every way
// out.
class CollectMode {
public:
    explicit CollectMode(TopologyEditor& editor) : mEditor(editor)
    {
        mEditor.mSplitRequests.clear();
        mEditor.mApplyEdits = false;
    }
    ~CollectMode()
    {
        // Apply mode is set outright, not put back to an earlier value, so these must not be
        // nested: the inner one would end collecting for the outer one too.
        mEditor.mApplyEdits = true;
        mEditor.mSplitRequests.clear();
    }
    CollectMode(const CollectMode&) = delete;
    CollectMode& operator=(const CollectMode&) = delete;

    // Has to run before the destructor, which empties the list. Appends, so out keeps what earlier
    // planning calls put there.
    void handOver(std::vector<TopologyEditor::SplitRequest>& out) const
    {
        out.insert(out.end(), mEditor.mSplitRequests.begin(), mEditor.mSplitRequests.end());
    }

private:
    TopologyEditor& mEditor;
};

} // namespace

VertHandle TopologyEditor::cutAcrossFace(TopologyManip& manip, MeshWalker& walker)
{
    return cutAcrossFaceWith(manip, walker, false);
}

VertHandle TopologyEditor::cutAcrossFaceSymmetric(TopologyManip& manip, MeshWalker& walker)
{
    return cutAcrossFaceWith(manip, walker, true);
}

// Cuts from the walker's vertex across the face ahead to wherever one step lands, splitting the
// edge there if it lands on one, and returns that far vertex. mLastEdge gets the edge that was
// followed or made, or -1 when there was none to follow or the step failed. The symmetric flag
// changes which split and connect calls are used, not the path.
VertHandle TopologyEditor::cutAcrossFaceWith(TopologyManip& manip, MeshWalker& walker, bool symmetric)
{
    CorvexSurface& s = *mSurface;
    // The start and the face ahead are read now because step moves the walker off both.
    const int32_t start = walker.isValid() && walker.isOnVert() ? walker.getVert().index() : -1;
    const int32_t current = walker.getCurrentLink().index();
    int32_t ahead = -1;
    if (walker.hasForwardOrientation()) {
        if (walker.getLinkDirection() == 1)
            ahead = linkOrNone(s, current).Face;
        else if (walker.getLinkDirection() == 3)
            ahead = linkOrNone(s, linkOrNone(s, current).Opp).Face;
    }
    if (ahead == -1) {
        // No face ahead: a walker running along a link (direction 0) already has its edge, so
        // nothing is cut and the edge's other end is returned.
        const int32_t edge = walker.getLinkDirection() == 0 ? linkOrNone(s, current).Edge : -1;
        mLastEdge = edge;
        if (edge == -1)
            return none();
        const LinkData& first = linkOrNone(s, edgeOrNone(s, edge).Link);
        // The first link may leave either end of the edge, so the end that is not start is picked.
        const int32_t end = first.Vert != start ? first.Vert : linkOrNone(s, first.Next).Vert;
        return {end, &s};
    }

    if (walker.isValid())
        walker.step();
    if (!walker.isValid()) {
        mLastEdge = -1;
        return none();
    }
    int32_t end = -1;
    if (walker.isOnEdge()) {
        const int32_t edge = walker.getEdge().index();
        if (symmetric)
            end = splitEdgeFromSymmetric(manip, edge, linkOrNone(s, edgeOrNone(s, edge).Link).Vert,
                                         walker.getEdgeParam()).index();
        else
            end = splitEdge(manip, edge, walker.getEdgeParam(), -1.0).index();
    } else {
        end = walker.getVert().index();
    }
    if (symmetric) {
        mLastEdge = connectVertsSymmetric(manip, start, end, ahead, -1.0).index();
    } else {
        int32_t a = start, b = end;
        mLastEdge = connectVerts(manip, a, b, ahead, -1.0).index();
    }
    return {end, &s};
}

// Turns the compass round vert until it meets face, then starts the walker one compass step past
// that link, so that it heads into the face instead of along its border.
VertHandle TopologyEditor::cutAcrossFaceFrom(TopologyManip& manip, int32_t vert, int32_t face)
{
    const CorvexSurface& s = *mSurface;
    VertCompass compass(&s, vert);
    // One full turn at most: a face without a link at the vertex gives nothing to cut.
    for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass) {
        if (compass.getFaceIndex() != face)
            continue;
        MeshWalker walker(VertHandle(vert, &s), compass.getCompass() + 1, 0, NO_HANDED);
        return cutAcrossFace(manip, walker);
    }
    mLastEdge = -1;
    return none();
}

void TopologyEditor::extendCorner(TopologyManip& manip, int32_t vert, int32_t face)
{
    extendCornerWith(manip, vert, face, false);
}

void TopologyEditor::extendCornerSymmetric(TopologyManip& manip, int32_t vert, int32_t face)
{
    extendCornerWith(manip, vert, face, true);
}

// Makes as many cuts as the corner's valence offset: none for 0, one for 1, two for 2. mLastEdge
// is left from the last cut, or -1 when no cut was tried.
void TopologyEditor::extendCornerWith(TopologyManip& manip, int32_t vert, int32_t face, bool symmetric)
{
    const CorvexSurface& s = *mSurface;
    VertStar star(&s, vert);
    int32_t link = -1;
    for (int32_t i = 0; i < star.size() && link == -1; ++i)
        if (s.links()[star.linkAt(i)].Face == face)
            link = star.linkAt(i);
    mLastEdge = -1;
    if (link == -1)
        return;
    const int32_t kind = valenceOffset(s.links()[link]);
    if (kind == 2) {
        MeshWalker back(LinkHandle(link, &s), RIGHT_HANDED, 2);
        cutAcrossFaceWith(manip, back, symmetric);
    }
    // An offset of 2 comes through here as well. kind was read before the first cut, so that cut
    // cannot change the decision.
    if (kind == 1 || kind == 2) {
        MeshWalker across(LinkHandle(link, &s), NO_HANDED, 1);
        cutAcrossFaceWith(manip, across, symmetric);
    }
}

// Walks from vert along compass until the length travelled reaches distance, then returns the
// vertex there, making one if edits apply. A distance of 0 takes no step and gives back vert
// itself. In collect mode an edge hit queues a split and returns none.
VertHandle TopologyEditor::vertAtDistance(TopologyManip& manip, int32_t vert, int32_t compass, double distance)
{
    CorvexSurface& s = *mSurface;
    const VertHandle v(vert, &s);
    if (!v.isValid() || v.direction() == INVALID_DIRECTION)
        return none();
    MeshWalker walker(v, compass, 0, NO_HANDED);
    const double tol = s.tolerance();
    double travelled = 0.0;
    // Each step moves on by a link or a face; zero-length steps are bounded too.
    for (int64_t steps = 0; walker.isValid() && distance - tol > travelled; ++steps) {
        if (steps > walkBound(s))
            return none();
        walker.step();
        if (!walker.isValid() || walker.getStepLength() < 0.0)
            return none();
        travelled += walker.getStepLength();
    }
    if (!walker.isValid())
        return none();

    if (travelled == distance || std::abs(travelled - distance) <= tol) {
        if (walker.isOnVert())
            return walker.getVert();
        const int32_t edge = walker.getEdge().index();
        const double parameter = walker.getEdgeParam();
        if (!mApplyEdits) {
            mSplitRequests.push_back({edge, parameter});
            return none();
        }
        return splitEdge(manip, edge, parameter, -1.0);
    }

    // The walk went too far, so the target lies this far back: steps of 2 and 3 towards a distance
    // of 4 give 5 - 4 = 1.
    const double overshoot = travelled - distance;
    const int32_t under = walker.isOnVert() ? walker.getVert().index() : -1;
    const EdgeHandle behind = walker.getCompassEdge(2);
    if (behind.index() != -1) {
        if (mApplyEdits)
            return splitEdgeFrom(manip, behind.index(), under, overshoot);
        // A request's parameter runs from the edge's first vertex. With interval 3 and overshoot 1
        // it is 1 when the walker stands on that vertex, and 3 - 1 = 2 when it stands on the
        // other.
        const bool fromFirst = behind.vert(true).index() == under;
        mSplitRequests.push_back(
            {behind.index(), fromFirst ? overshoot : s.edges()[behind.index()].KnotInterval - overshoot});
        return none();
    }

    // The target lies inside the face the walker crossed last.
    const int32_t face = walker.getCompassFace(2).index();
    if (!isLiveFace(s, face))
        return none();
    IFacePos pos(&s, face);
    Point<2, double, 1> p;
    if (walker.isOnEdge()) {
        const int32_t edge = walker.getEdge().index();
        if (!pos.seekEdge(edge))
            return none();
        p = pos.getEdgePointPos(linkOrNone(s, edgeOrNone(s, edge).Link).Vert, walker.getEdgeParam());
    } else {
        // Where the walker stands in that face, rather than the face's origin corner.
        if (!pos.seekVert(under))
            return none();
        p = pos.getPosAt(0);
    }
    // Moves the point from its side into the face: from (4, 1) on side 1, an overshoot of 1 gives
    // (3, 1), and the direction passed on is the opposite side, 3.
    const int32_t side = wrapIndex(pos.getSide(), 4);
    switch (side) {
    case 0: p.y += overshoot; break;
    case 1: p.x -= overshoot; break;
    case 2: p.y -= overshoot; break;
    default: p.x += overshoot; break;
    }
    if (p.w != 0.0 && p.w != 1.0) {
        p.x /= p.w;
        p.y /= p.w;
    }
    return insertFacePoint(manip, face, p.x, p.y, kOppositeSide[side]);
}

void TopologyEditor::planVertAtDistance(int32_t vert, int32_t compass, double distance,
                                        std::vector<SplitRequest>& out)
{
    CollectMode collect(*this);
    // Nothing is recorded in collect mode; the scratch transaction stands on a scratch surface
    // so that not even its construction touches the edited one.
    CorvexSurface scratchSurface;
    TopologyManip scratch(scratchSurface);
    // The returned vertex is dropped; the result is what the walk pushed to mSplitRequests, which
    // must be copied out before collect goes out of scope.
    vertAtDistance(scratch, vert, compass, distance);
    collect.handOver(out);
}

void TopologyEditor::planFacePoint(int32_t face, double x, double y, int32_t direction,
                                   std::vector<SplitRequest>& out)
{
    // Starts at insertFacePoint, for a caller that already has the point inside the face, so no
    // walk is needed.
    CollectMode collect(*this);
    CorvexSurface scratchSurface;
    TopologyManip scratch(scratchSurface);
    insertFacePoint(scratch, face, x, y, direction);
    collect.handOver(out);
}

} // namespace cx4
