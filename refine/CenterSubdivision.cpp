// TopologyEditor::subdivideFaceAtCenter: one quad per side round a new centre vertex.
#include "refine/TopologyEditor.h"

#include "refine/EditorMeshReads.h"

#include "cx4/mini_vector"
#include "grips/FnGrip.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <cmath>
#include <utility>
#include <vector>

namespace cx4 {

namespace {

// A corner of the old face in its own index space, already divided by the weight, as the placement
// records need it.
struct CornerPos {
    double x = 0.0;
    double y = 0.0;
};

// The face across an edge. After a cut it names the new face, because the cut is made inside the
// face that is passed in.
int32_t otherFaceOf(const CorvexSurface& s, int32_t edge, int32_t face)
{
    return EdgeHandle(edge, &s).otherFace(face).index();
}

} // namespace

// Finds or makes a vertex at the knot midpoint of each side, joins two of them by a cut, splits
// that cut to get the centre, then joins the remaining midpoints to the centre. Returns none()
// when the face is refused or a step gives up; in the second case the transaction is rolled back
// to its state on entry.
VertHandle TopologyEditor::subdivideFaceAtCenter(TopologyManip& manip, int32_t face)
{
    CorvexSurface& s = *mSurface;
    if (!isLiveFace(s, face))
        return none();
    const TopologyManip::Mark mark = manip.mark();
    // A face with a reflex corner or without links counts as having no sides, so the test below
    // refuses it before anything is logged.
    const int32_t sideCount = [&] {
        IFacePos walk(&s, face);
        return walk.hasReflexCorner() || walk.getLinkCount() == 0 ? 0 : walk.getSideCount();
    }();
    if (sideCount < 3)
        return none();

    manip.beginChange(kEdgeRun);
    ChangeScope scope(manip);
    manip.logInt(face);
    manip.notifyChange();

    // The scope is ended as unsuccessful before the rollback, which then undoes the side splits
    // and cuts made so far.
    const auto giveUp = [&] {
        scope.end(false);
        manip.rollbackTo(mark);
        return none();
    };

    FnGrip grips(s);
    CombData centroid;
    std::vector<int32_t> mids;
    const double tol = s.tolerance();
    for (int32_t side = 0; side < sideCount; ++side) {
        // The walk is made anew for each side, since splitting the previous side has changed the
        // links of the face.
        IFacePos walk(&s, face);
        walk.restartAtSide(side);
        const int32_t corner = walk.getLinkIndex(0);
        const int32_t grip = grips.getVertGrip(s.links()[corner].Vert);
        // Each corner grip weighs the same: 0.25 in a quad, 0.2 in a pentagon. A corner without a
        // grip adds nothing.
        if (grip != -1)
            centroid.addWeight(grip, 1.0 / sideCount);
        double t = 0.5 * sideKnotLength(s, corner);
        if (t <= tol)
            return giveUp();
        int32_t link = corner;
        // Walks to the link that holds the middle of the side. Links of 1 and 3 give t = 2: the
        // first is passed, t becomes 1, and the second is split 1 from its start. Links of 1 and 1
        // leave t = 0 at the second, whose start vertex is then reused below instead of being
        // split.
        for (int64_t steps = 0; steps < walkBound(s) && linkKnotInterval(&s, link) <= t + tol; ++steps) {
            t -= linkKnotInterval(&s, link);
            link = s.links()[link].Next;
        }
        if (t == 0.0 || std::abs(t) <= tol) {
            mids.push_back(s.links()[link].Vert);
            continue;
        }
        const int32_t edge = s.links()[link].Edge;
        const double interval = s.edges()[edge].KnotInterval;
        // t was measured along this face's link, but the split counts from the start of the edge's
        // first link. Where the two run in opposite directions, t is measured from the other end.
        if (s.links()[s.edges()[edge].Link].Vert != s.links()[link].Vert)
            t = interval - t;
        mids.push_back(splitEdge(manip, edge, t, interval - t).index());
    }

    const auto placeCentre = [&](int32_t centre) {
        if (!grips.hasGrips())
            return;
        // A compound grip at the centre is removed first, so that the single vertex grip is the
        // one given the centroid.
        if (grips.hasCompoundGrip(centre))
            grips.removeCompoundGrip(manip, centre);
        grips.setGripToComb(manip, grips.getVertGrip(centre), Comb(centroid, &s));
    };

    const int32_t n = static_cast<int32_t>(mids.size());
    // With four sides, one cut from the first midpoint to the third passes through the centre, and
    // the two other midpoints are joined to it from either side. This way returns early and writes
    // no placement records.
    if (n == 4) {
        int32_t m0 = mids[0], m2 = mids[2];
        const EdgeHandle e = connectVerts(manip, m0, m2, face, -1.0);
        if (e.index() == -1)
            return giveUp();
        const int32_t f2 = otherFaceOf(s, e.index(), face);
        const int32_t centre = splitEdge(manip, e.index(), -1.0, -1.0).index();
        placeCentre(centre);
        // The cut may leave the second midpoint in either half. Each remaining midpoint must be
        // joined inside the half that holds it.
        const bool m1BeyondCut = IFace(&s, f2).containsVert(mids[1]);
        int32_t a = m1BeyondCut ? mids[3] : mids[1], c1 = centre;
        int32_t b = m1BeyondCut ? mids[1] : mids[3], c2 = centre;
        if (connectVerts(manip, a, c1, face, -1.0).index() == -1 ||
            connectVerts(manip, b, c2, f2, -1.0).index() == -1)
            return giveUp();
        scope.end(false);
        return {centre, &s};
    }

    // Corner positions in the old face, for the placement records of the new faces. A face
    // whose index space is undefined gives (0, 0) rather than the quotient by weight 0.
    mini_vector<CornerPos, 16> cornerPositions;
    {
        // Read before the cuts below, which take corners away from this face.
        IFacePos walk(&s, face);
        for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
            if (!walk.isCorner(k))
                continue;
            const Point<2, double, 1> p = walk.getPosAt(k);
            if (p.w == 0.0 || !std::isfinite(p.x / p.w) || !std::isfinite(p.y / p.w))
                cornerPositions.push_back({0.0, 0.0});
            else
                cornerPositions.push_back({p.x / p.w, p.y / p.w});
        }
    }

    // Otherwise the first cut joins two neighbouring midpoints and its middle becomes the centre.
    // For a triangle, this cut and one further spoke give three edges at the centre and so three
    // quads.
    int32_t m0 = mids[0], m1 = mids[1];
    const EdgeHandle e = connectVerts(manip, m0, m1, face, -1.0);
    if (e.index() == -1)
        return giveUp();
    const int32_t centre = splitEdge(manip, e.index(), -1.0, -1.0).index();
    placeCentre(centre);
    int32_t w = otherFaceOf(s, e.index(), face);
    {
        const int32_t inFace = linkOfVertInFace(s, centre, face);
        const int32_t inOther = linkOfVertInFace(s, centre, w);
        // The centre was made by splitting one edge. Its link in each of the two faces loses its
        // valence offset before the other spokes are drawn.
        for (const int32_t l : {inFace, inOther})
            if (l != -1)
                manip.setLinkFlags(l, s.links()[l].Flags & ~kValenceOffsetMask);
    }
    logVertChange(s, manip, centre);

    int32_t v = face;
    for (int32_t i = 2; i < n; ++i) {
        // The next midpoint lies either in the face cut last or in the one split off from it, so
        // the walk moves to w when v no longer holds it.
        if (!IFace(&s, v).containsVert(mids[static_cast<size_t>(i)]))
            v = w;
        int32_t a = mids[static_cast<size_t>(i)], c = centre;
        const EdgeHandle spoke = connectVerts(manip, a, c, v, -1.0);
        if (spoke.index() == -1)
            return giveUp();
        w = otherFaceOf(s, spoke.index(), v);
    }

    VertCompass spokes(&s, centre);
    for (int32_t k = 0; k < spokes.getLinkCount(); ++k, ++spokes) {
        const int32_t edge = spokes.getEdgeIndex();
        const EdgeHandle h(edge, &s);
        double sum = 0.0;
        // A spoke takes the mean of the sides facing it in its two quads: 2 and 4 give 3. Those
        // sides are halves of the old outline and never spokes, so the order in which the spokes
        // are set does not matter.
        for (const int32_t f : {h.face(0).index(), h.face(1).index()}) {
            IFacePos walk(&s, f);
            if (walk.seekEdge(edge))
                sum += sideKnotLength(s, [&] {
                    walk.restartAtSide((walk.getSide() + 2) % 4);
                    return walk.getLinkIndex(0);
                }());
        }
        manip.setInterval(edge, 0.5 * sum);
    }

    VertCompass round(&s, centre);
    round.seekFace(face);
    for (int32_t i = 0; i < round.getLinkCount(); ++i, ++round) {
        const int32_t link = round.getLinkIndex();
        const int32_t k = s.links()[link].Face;
        IFace walk(&s, k);
        // Turns the quad so that the link leaving the centre is on side 2. The origin then falls
        // on the link leaving the old corner.
        if (walk.seekLink(link) && walk.getSide() != 2) {
            walk.restartAtSide((walk.getSide() + 2) % 4);
            manip.setFaceOrigin(k, walk.getLinkIndex(0));
        }
        logVertChange(s, manip, EdgeHandle(s.links()[link].Edge, &s).otherVert(centre).index());
        // The old face lives on as one of the quads and gets no record. The walk starts at it, so
        // i also serves as the index into the corner positions.
        if (k != face && i < static_cast<int32_t>(cornerPositions.size())) {
            manip.beginChange(kFacePlaced);
            manip.logInt(face);
            manip.logInt(k);
            manip.logInt(sideCount);
            manip.logDouble(cornerPositions[static_cast<size_t>(i)].x);
            manip.logDouble(cornerPositions[static_cast<size_t>(i)].y);
            manip.notifyChange();
        }
    }
    scope.end(false);
    return {centre, &s};
}

} // namespace cx4
