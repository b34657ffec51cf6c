#include "patches/GripElems.h"

#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "bfun/GripKnots.h"
#include "bfun/StarQueries.h"
#include "cx4/KnotVector"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "foundation/GripPos.h"
#include "geometry/ParamBox.h"
#include "grips/CompoundGrip.h"
#include "grips/FnGrip.h"
#include "navigation/GripSupport.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/IndexFrame.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "patches/BFunPatch.h"
#include "patches/ElemGridFill.h"
#include "patches/ElemPlacement.h"
#include "patches/PatchServices.h"
#include "patches/StarRegion.h"
#include "patches/StarRegionPatches.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/ElementHandles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace cx4 {

namespace {

// Quarter turns of a face frame, and grip-position step directions, by compass index.
constexpr int32_t kTurnOfCompass[4] = {0, 3, 2, 1};

int32_t turnOfCompass(int32_t c) { return c >= 0 && c < 4 ? kTurnOfCompass[c] : 6; }

StarCache& settledStars(Geometry& surface)
{
    StarCache& stars = requireBFunExtension(surface).starCache();
    stars.updatePending();
    return stars;
}

int32_t compassCountOf(const CorvexSurface& surface, int32_t vert)
{
    const VertHandle v(vert, &surface);
    if (!v.isValid())
        return 0;
    v.updateValence();
    return v.compassCount();
}

// Visits each link round the vertex once in compass order: f(link, face, compass index).
template <typename F>
void forEachCompassLink(const CorvexSurface& surface, int32_t vert, F f)
{
    VertCompass compass(&surface, vert);
    const int32_t count = compass.getLinkCount();
    for (int32_t n = 0; n < count; ++n, ++compass)
        f(compass.getLinkIndex(), compass.getFaceIndex(), compass.getCompass());
}

void moveFace(uint32_t face, sorted_vector<uint32_t>& from, sorted_vector<uint32_t>& to)
{
    if (from.erase(face))
        to.insert(face);
}

ElemOrigin originOf(const IndexFrame& frame)
{
    return {frame.x(), frame.y(), static_cast<uint32_t>(((frame.turns() % 4) + 4) % 4)};
}

// Whether the walk placed a face across a side that a non-uniform face beside it scales to
// another length.
bool crossesUnevenSide(const GripSupport& support)
{
    for (const auto& [face, cells] : support.mFaceCells)
        for (const SupportCell& cell : cells)
            if (!cell.mLeadsOn)
                return true;
    return false;
}

// How far the grip plane must move for a face's far corner to stand where the face's two
// sides at the grip put it, not where the face's box does (frame a: grip plane -> the face's
// index space). The box of a non-uniform face reads the sides at its first corner; the grip's
// knots read the sides at its own vertex, and the faces beyond the corner are placed from it.
// Zero on any face whose opposite sides match, or that is not a plain four-sided face.
Point<2, double, 1> farCornerShift(const CorvexSurface& surface, int32_t face, int32_t vert, const IndexFrame& a)
{
    const Point<2, double, 1> none{0.0, 0.0, 1.0};
    IFacePos box(&surface, face);
    if (box.getLinkCount() != 4 || !box.hasCachedSideLengths())
        return none;
    const ParamBox b = box.getParamBox();
    const double l0 = b.sMax - b.sMin;
    const double l3 = b.tMax - b.tMin;
    const Point<2, double, 1> corners[4] = {
        {b.sMin, b.tMin, 1.0}, {b.sMax, b.tMin, 1.0}, {b.sMax, b.tMax, 1.0}, {b.sMin, b.tMax, 1.0}};
    IFace walk(&surface, face, 0);
    int32_t k = -1;
    for (int32_t i = 0; i < 4; ++i)
        if (walk.getVertIndex(i) == vert)
            k = i;
    if (k == -1 || !(l0 > 0.0) || !(l3 > 0.0))
        return none;
    Point<2, double, 1> p[4];
    for (int32_t i = 0; i < 4; ++i)
        a.inverseTransformPoint(corners[wrapIndex(k + i, 4)], p[i]);
    // Side k leaves the grip's corner, side k - 1 arrives there; sides 0 and 2 span l0 in the box.
    const double leaving = linkKnotInterval(&surface, walk.getLinkIndex(k)) / (k % 2 == 0 ? l0 : l3);
    const double arriving = linkKnotInterval(&surface, walk.getLinkIndex(wrapIndex(k + 3, 4))) / (k % 2 == 0 ? l3 : l0);
    return {p[0].x + (p[1].x - p[0].x) * leaving + (p[3].x - p[0].x) * arriving - p[2].x,
            p[0].y + (p[1].y - p[0].y) * leaving + (p[3].y - p[0].y) * arriving - p[2].y, 1.0};
}

// Whether the face's box reads the two sides at the vertex at their own lengths: the box of a
// face of uneven sides takes them from the sides at its first corner.
bool boxStandsAt(const CorvexSurface& surface, int32_t face, int32_t vert)
{
    IFacePos box(&surface, face);
    if (box.getLinkCount() != 4 || !box.hasCachedSideLengths())
        return true;
    const ParamBox b = box.getParamBox();
    const double lengths[2] = {b.sMax - b.sMin, b.tMax - b.tMin};
    const double tol = surface.tolerance();
    IFace walk(&surface, face, 0);
    for (int32_t k = 0; k < 4; ++k)
        if (walk.getVertIndex(k) == vert)
            return std::fabs(linkKnotInterval(&surface, walk.getLinkIndex(k)) - lengths[k % 2]) <= tol &&
                   std::fabs(linkKnotInterval(&surface, walk.getLinkIndex(wrapIndex(k + 3, 4))) -
                             lengths[(k + 1) % 2]) <= tol;
    return true;
}

// Whether the walk's cell lies past the far side of a face of uneven sides at the grip's vertex
// whose box does not stand there, in that face's half of the grip plane, and off the support
// once moved by where the face's sides at the grip put its far corner: the walk read that face
// at its box's length, and faces beyond it along the short side took the grip's function one
// step too far out.
bool pastUnevenCornerOffSupport(const CorvexSurface& surface, int32_t vert, const GripSupport& support,
                                uint32_t face, const SupportCell& cell, const ParamBox& knotBox)
{
    const double tol = surface.tolerance();
    const ParamBox faceBox = IFacePos(&surface, static_cast<int32_t>(face)).getParamBox();
    if (faceBox.mAxes == 0)
        return false;
    ParamBox placed;
    cell.mFrame.inverseTransformBox(faceBox, placed, true);
    for (const int32_t f : facesRound(surface, vert)) {
        if (f < 0 || static_cast<uint32_t>(f) == face || !hasUnevenSides(surface, f) || boxStandsAt(surface, f, vert))
            continue;
        const auto found = support.mFaceCells.find(static_cast<uint32_t>(f));
        if (found == support.mFaceCells.end() || found->second.empty())
            continue;
        const IndexFrame& a = found->second.front().mFrame;
        const Point<2, double, 1> shift = farCornerShift(surface, f, vert, a);
        ParamBox uneven;
        a.inverseTransformBox(IFacePos(&surface, f).getParamBox(), uneven, true);
        const bool belowT = uneven.tMax <= tol, aboveT = uneven.tMin >= -tol;
        const bool leftS = uneven.sMax <= tol, rightS = uneven.sMin >= -tol;
        const bool sameT = (belowT && placed.tMax <= tol) || (aboveT && placed.tMin >= -tol);
        const bool sameS = (leftS && placed.sMax <= tol) || (rightS && placed.sMin >= -tol);
        if (shift.x > tol && sameT && placed.sMin >= uneven.sMax - tol && placed.sMin + shift.x >= knotBox.sMax - tol)
            return true;
        if (shift.x < -tol && sameT && placed.sMax <= uneven.sMin + tol && placed.sMax + shift.x <= knotBox.sMin + tol)
            return true;
        if (shift.y > tol && sameS && placed.tMin >= uneven.tMax - tol && placed.tMin + shift.y >= knotBox.tMax - tol)
            return true;
        if (shift.y < -tol && sameS && placed.tMax <= uneven.tMin + tol && placed.tMax + shift.y <= knotBox.tMin + tol)
            return true;
    }
    return false;
}

// A regular vertex's walk starts along the first link round it whose face's box stands at the
// vertex when the orientation link's face's box does not (start link and direction in the grip
// plane updated): started there, the walk read the side it crossed into the next face at the
// box's length and went no further (the grip at the lower uneven face's corner missed the star
// face beside it, 0.26 off).
void startWhereTheBoxStands(const CorvexSurface& surface, int32_t vert, int32_t& start, int32_t& direction)
{
    const int32_t face = linkOrNone(surface, start).Face;
    if (face < 0 || boxStandsAt(surface, face, vert))
        return;
    VertCompass compass(&surface, vert);
    for (int32_t n = 0; n < compass.getLinkCount(); ++n, ++compass) {
        const int32_t f = compass.getFaceIndex();
        if (f >= 0 && boxStandsAt(surface, f, vert)) {
            start = compass.getLinkIndex();
            direction = turnOfCompass(compass.getCompass());
            return;
        }
    }
}

// Elems on the neighbourhood faces beyond the grip's closed quadrants: the grip plane is
// carried over the regular corner opposite the grip's vertex, where the face's sides at the
// grip put that corner.
void placeInClosedQuadrants(CorvexSurface& surface, uint32_t grip, int32_t vert,
                            const GripSupport& support, const sorted_vector<uint32_t>& ringFaces,
                            const sorted_vector<uint32_t>& regionFaces)
{
    FnBFun fn(&surface);
    forEachCompassLink(surface, vert, [&](int32_t l, int32_t x, int32_t c) {
        static constexpr int32_t kQuadrant[4] = {3, 2, 1, 0};
        const int32_t q = c >= 0 && c < 4 ? kQuadrant[c] : 3;
        if (x < 0 || support.mBlockers[q] == -1 || !ringFaces.contains(static_cast<uint32_t>(x)))
            return;
        IFace onX(&surface, x);
        if (!onX.seekVert(vert))
            return;
        const int32_t o = onX.getVertIndex(2);
        if (compassCountOf(surface, o) != 4)
            return;
        const IndexFrame a = getFaceFrameAtLink(&surface, x, l, turnOfCompass(c));
        VertCompass around(&surface, o);
        const int32_t count = around.getLinkCount();
        int32_t steps = 0;
        while (steps < count && around.getFaceIndex() != x) {
            ++around;
            ++steps;
        }
        if (steps == count)
            return;
        IndexFrame placed =
            getFaceFrameAtLinkInverse(&surface, around.getLinkIndex(), x, turnOfCompass(around.getCompass()));
        placed.compose(a);
        const Point<2, double, 1> shift = farCornerShift(surface, x, vert, a);
        if (std::fabs(shift.x) > surface.tolerance() || std::fabs(shift.y) > surface.tolerance())
            placed.compose(IndexFrame(-shift.x, -shift.y, 0));
        around.restart();
        for (int32_t n = 0; n < count; ++n, ++around) {
            const int32_t d = around.getFaceIndex();
            if (d < 0 || !regionFaces.contains(static_cast<uint32_t>(d)))
                continue;
            IndexFrame fd = getFaceFrameAtLink(&surface, d, around.getLinkIndex(),
                                               turnOfCompass(around.getCompass()));
            fd.compose(placed);
            fn.createElem(originOf(fd), grip, static_cast<uint32_t>(d));
        }
    });
}

// Whether the face lies off the region's support although the walk placed a cell of it: the
// region's grid holds no cell of it and the walk put it in a quadrant the region grew (past an
// uneven side the walk reads the long side as the short one and reaches too far).
bool offRegionSupport(const CorvexSurface& surface, uint32_t face, const SupportCell& cell, const StarRegion& region)
{
    const ParamGrid& g = region.mGrid;
    for (uint32_t c = 0; c + 1 < g.mCountS; ++c)
        for (uint32_t r = 0; r + 1 < g.mCountT; ++r)
            if (g.node(c, r).mFace == static_cast<int32_t>(face))
                return false;
    const ParamBox box = IFacePos(&surface, static_cast<int32_t>(face)).getParamBox();
    if (box.mAxes == 0)
        return false;
    ParamBox placed;
    cell.mFrame.inverseTransformBox(box, placed, true);
    const double s = placed.sMin + placed.sMax;
    const double t = placed.tMin + placed.tMax;
    const int32_t quadrant = s >= 0.0 ? (t >= 0.0 ? 0 : 3) : (t >= 0.0 ? 1 : 2);
    return region.mGrown[static_cast<std::size_t>(quadrant)];
}

// The first two knot intervals out along the spoke the link leaves the star by: the second
// from the edge straight on at a regular vertex, the end condition at a border vertex, else the
// first again (as past a star).
std::array<double, 2> spokeIntervals(const CorvexSurface& surface, int32_t out)
{
    const double first = linkKnotInterval(&surface, out);
    const LinkHandle l(out, &surface);
    const LinkHandle turn = l.next();
    if (compassCountOf(surface, turn.vert().index()) != 4)
        return {first, first};
    const LinkHandle back = turn.opp();
    if (back.index() == turn.index() || back.face().index() < 0) {
        // Past a border vertex the end condition, as the grip's own ray reads it: read as the
        // first again, the sectors of a star beside the border laid 1/72 too much next to the
        // neighbour grip's end there.
        const double end = borderEndCondition(surface, linkOrNone(surface, turn.index()).Edge, turn.vert().index());
        return {first, end >= 0.0 ? end : first};
    }
    // A compound grip's grips along the arriving spoke stand at the vertex again: the knot
    // line through it repeats, and the star's function ends there.
    const int32_t reached = turn.vert().index();
    const FnGrip grips(surface);
    if (grips.hasCompoundGrip(reached)) {
        const CompoundGrip& compound = grips.getCompoundGrip(reached);
        VertCompass round(&surface, reached);
        for (int32_t i = 0; round.isValid() && i < round.getLinkCount(); ++i, ++round) {
            const int32_t c = round.getCompass();
            if (round.getEdgeIndex() == l.edge().index() && c >= 0 && c < compound.Valence &&
                compound.spokeLength(c) > 0)
                return {first, 0.0};
        }
    }
    return {first, linkKnotInterval(&surface, back.next().index())};
}

// The first interval a sector reads behind the star along one of its spokes: the one of the
// spoke it reads there, save where that spoke is the only one cut and the sector's other spoke
// runs on to the longer side of an uneven pair. There the sector across the spoke reads an
// uncut interval behind it (two steps round the other way), and the region's pieces on the face
// diagonal to the star face met the star steps' change of the grip on the spoke: that face
// missed by 0.0032, and the star face beside the pair by 0.0037 through the excess on the face
// handed over between them. The excess now reads the interval across, and the region the
// harmonic mean of the two (the mean of their knot densities): with the plain mean there the
// diagonal face still missed by 0.0013. Not with two spokes cut: a star face subdivided beside
// the pair then missed by 0.033.
double firstIntervalBehind(const CorvexSurface& surface, int32_t star, double read, int32_t otherWay,
                           const std::array<double, 2>& otherSpoke, bool forExcess)
{
    if (otherWay == -1 || otherSpoke[1] <= otherSpoke[0] + surface.tolerance() ||
        compassCountOf(surface, star) <= 4)
        return read;
    const double other = spokeIntervals(surface, otherWay)[0];
    if (read >= other - surface.tolerance() || !singleSpokeStartsApart(surface, star))
        return read;
    return forExcess ? other : 2.0 * read * other / (read + other);
}

// A star grip's knots over the sector left of the link leaving the star: S along the link's
// spoke, T along the spoke before it in the face. Behind the star each reads the spoke beyond
// the other one, as a plain grid's rays straight back would; at the border its own again.
// forExcess: the knots the sector's net excess is read over (see firstIntervalBehind).
KnotVector starSectorKnots(const CorvexSurface& surface, int32_t out, bool forExcess)
{
    const int32_t north = LinkHandle(out, &surface).prev().opp().index();
    const int32_t west = nextSpokeLink(surface, out, true) == -1 ? -1 : nextSpokeLink(surface, north, true);
    const int32_t south = nextSpokeLink(surface, out, false);
    const std::array<double, 2> e = spokeIntervals(surface, out);
    const std::array<double, 2> n = spokeIntervals(surface, north);
    std::array<double, 2> w = west == -1 ? e : spokeIntervals(surface, west);
    std::array<double, 2> s = south == -1 ? n : spokeIntervals(surface, south);
    if (west != -1 && south != -1) {
        const int32_t star = LinkHandle(out, &surface).vert().index();
        const int32_t twoBack = nextSpokeLink(surface, south, false);
        const int32_t twoOn = nextSpokeLink(surface, west, true);
        w[0] = firstIntervalBehind(surface, star, w[0], twoBack == west ? -1 : twoBack, n, forExcess);
        s[0] = firstIntervalBehind(surface, star, s[0], twoOn == south ? -1 : twoOn, e, forExcess);
    }
    return KnotVector({w[1], w[0], e[0], e[1]}, {s[1], s[0], n[0], n[1]});
}

} // namespace

KnotVector starSectorExcessKnots(const CorvexSurface& surface, int32_t out)
{
    return starSectorKnots(surface, out, true);
}

bool touchesUnevenFace(const CorvexSurface& surface, uint32_t face)
{
    IFace walk(&surface, static_cast<int32_t>(face));
    for (int32_t k = 0; k < walk.getLinkCount(); ++k)
        if (vertTouchesUnevenFace(surface, walk.getVertIndex(k)))
            return true;
    return false;
}

bool starSpokesStartApart(const CorvexSurface& surface, int32_t star)
{
    const VertStar around(&surface, star);
    for (int32_t n = 1; n < around.size(); ++n)
        if (std::fabs(linkKnotInterval(&surface, around.linkAt(n)) - linkKnotInterval(&surface, around.linkAt(0))) >
            surface.tolerance())
            return true;
    return false;
}

int32_t singleCutSpoke(const CorvexSurface& surface, int32_t star)
{
    const VertStar around(&surface, star);
    if (around.size() < 4)
        return -1;
    for (int32_t n = 0; n < around.size(); ++n) {
        const double own = linkKnotInterval(&surface, around.linkAt(n));
        bool restAlike = true;
        double rest = -1.0;
        for (int32_t m = 0; m < around.size() && restAlike; ++m) {
            if (m == n)
                continue;
            const double other = linkKnotInterval(&surface, around.linkAt(m));
            if (rest < 0.0)
                rest = other;
            restAlike = std::fabs(other - rest) <= surface.tolerance();
        }
        if (restAlike && std::fabs(own - rest) > surface.tolerance())
            return around.linkAt(n);
    }
    return -1;
}

bool singleSpokeStartsApart(const CorvexSurface& surface, int32_t star) { return singleCutSpoke(surface, star) != -1; }

namespace {

// Whether the spokes of a star of four or more start with exactly two intervals: a single cut
// spoke, or several cut alike.
bool spokesStartWithTwoIntervals(const CorvexSurface& surface, int32_t star)
{
    const VertStar around(&surface, star);
    if (around.size() < 4)
        return false;
    std::vector<double> seen;
    for (int32_t n = 0; n < around.size(); ++n) {
        const double first = linkKnotInterval(&surface, around.linkAt(n));
        if (std::none_of(seen.begin(), seen.end(),
                         [&](double s) { return std::fabs(s - first) <= surface.tolerance(); }))
            seen.push_back(first);
    }
    return seen.size() == 2;
}

} // namespace

bool singleSpokeLongerThanTheRest(const CorvexSurface& surface, int32_t star)
{
    const int32_t cut = singleCutSpoke(surface, star);
    if (cut == -1)
        return false;
    const VertStar around(&surface, star);
    const int32_t other = around.linkAt(0) == cut ? around.linkAt(1) : around.linkAt(0);
    return linkKnotInterval(&surface, cut) > linkKnotInterval(&surface, other) + surface.tolerance();
}

namespace {

// Whether some spoke of the star meets spokes straight across that start with different
// intervals (a knot line cut one).
bool spokesAcrossStartApart(const CorvexSurface& surface, int32_t star)
{
    const VertStar around(&surface, star);
    for (int32_t n = 0; n < around.size(); ++n)
        if (spokesAcrossStarDiffer(surface, star, linkOrNone(surface, around.linkAt(n)).Edge))
            return true;
    return false;
}

// Whether no face of uneven sides has a corner at the star or at a vertex next to it: uneven
// faces there lie off the star's faces and the faces along its spokes' first edges.
bool unevenFacesOffStarRing(const CorvexSurface& surface, int32_t star)
{
    if (vertTouchesUnevenFace(surface, star))
        return false;
    const VertStar around(&surface, star);
    for (int32_t n = 0; n < around.size(); ++n) {
        const int32_t next = linkOrNone(surface, linkOrNone(surface, around.linkAt(n)).Next).Vert;
        if (next >= 0 && vertTouchesUnevenFace(surface, next))
            return false;
    }
    return true;
}

} // namespace

std::vector<int32_t> spokeVerts(const CorvexSurface& surface, int32_t out)
{
    constexpr int32_t kSteps = 6;
    std::vector<int32_t> verts;
    LinkHandle l(out, &surface);
    for (int32_t step = 0; step < kSteps; ++step) {
        const LinkHandle turn = l.next();
        const int32_t reached = turn.vert().index();
        verts.push_back(reached);
        const LinkHandle back = turn.opp();
        if (compassCountOf(surface, reached) != 4 || back.index() == turn.index() || back.face().index() < 0)
            break;
        l = back.next();
    }
    return verts;
}

std::vector<int32_t> spokeVertsWithStar(const CorvexSurface& surface, int32_t star, int32_t out)
{
    std::vector<int32_t> verts = spokeVerts(surface, out);
    verts.push_back(star);
    return verts;
}

bool sideOnSpoke(const std::vector<int32_t>& spoke, int32_t a, int32_t b)
{
    return std::find(spoke.begin(), spoke.end(), a) != spoke.end() &&
           std::find(spoke.begin(), spoke.end(), b) != spoke.end();
}

namespace {

// Whether the vertex lies on one of the star's spokes near it.
bool onStarSpoke(const CorvexSurface& surface, int32_t star, int32_t vert)
{
    const VertStar around(&surface, star);
    for (int32_t n = 0; n < around.size(); ++n) {
        const std::vector<int32_t> spoke = spokeVerts(surface, around.linkAt(n));
        if (std::find(spoke.begin(), spoke.end(), vert) != spoke.end())
            return true;
    }
    return false;
}

// Whether the face, itself of even sides, shares a side with a face of uneven sides.
bool sharesSideWithUnevenFace(const CorvexSurface& surface, uint32_t face)
{
    IFace walk(&surface, static_cast<int32_t>(face));
    for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
        const int32_t across = linkOrNone(surface, linkOrNone(surface, walk.getLinkIndex(k)).Opp).Face;
        if (across >= 0 && across != static_cast<int32_t>(face) && hasUnevenSides(surface, across))
            return true;
    }
    return false;
}

// Whether a side of the face runs along a spoke of the star (one whose first link `takes`) whose
// two spokes straight across start with different intervals, walked as spokeVerts walks.
template <typename TakesSpoke>
bool alongTakenSpokeWithSpokesAcrossApart(const CorvexSurface& surface, uint32_t face, int32_t star, TakesSpoke takes)
{
    const VertStar around(&surface, star);
    IFace walk(&surface, static_cast<int32_t>(face));
    const int32_t count = walk.getLinkCount();
    for (int32_t n = 0; n < around.size(); ++n) {
        if (!takes(around.linkAt(n)) ||
            !spokesAcrossStarDiffer(surface, star, linkOrNone(surface, around.linkAt(n)).Edge))
            continue;
        const std::vector<int32_t> spoke = spokeVertsWithStar(surface, star, around.linkAt(n));
        for (int32_t k = 0; k < count; ++k)
            if (sideOnSpoke(spoke, walk.getVertIndex(k), walk.getVertIndex((k + 1) % count)))
                return true;
    }
    return false;
}

} // namespace

// Whether a side of the face runs along a spoke of the star whose two spokes straight across
// start with different intervals (a knot line cut one), walked as spokeVerts walks.
bool alongSpokeWithSpokesAcrossApart(const CorvexSurface& surface, uint32_t face, int32_t star)
{
    return alongTakenSpokeWithSpokesAcrossApart(surface, face, star, [](int32_t) { return true; });
}

namespace {

// Whether, with a single spoke cut on its first edge, the face runs along a spoke whose spokes
// across start apart while the next spoke round across that spoke from the face starts apart
// too: round a star of valence 5 the cut spoke lies across from two neighbouring spokes, and the
// star steps correct the far one's first grip on the face as well. The face's side of the spoke
// is that of the star face it shares a corner off the spokes with. Not with more spokes cut:
// two subdivisions beside the pair beside spoke 1 then left the star face next to the faces
// handed over 0.0064 off (0.0050 with the region's pieces).
bool alongSpokeBesideSpokeApart(const CorvexSurface& surface, uint32_t face, int32_t star)
{
    if (singleCutSpoke(surface, star) == -1)
        return false;
    const VertStar around(&surface, star);
    IFace walk(&surface, static_cast<int32_t>(face));
    const int32_t count = walk.getLinkCount();
    const int32_t size = around.size();
    const auto sharesCornerOffSpokes = [&](int32_t g) {
        if (g < 0)
            return false;
        IFace other(&surface, g);
        for (int32_t i = 0; i < other.getLinkCount(); ++i)
            for (int32_t k = 0; k < count; ++k) {
                const int32_t w = walk.getVertIndex(k);
                if (other.getVertIndex(i) == w && w != star && !onStarSpoke(surface, star, w))
                    return true;
            }
        return false;
    };
    const auto apart = [&](int32_t n) {
        return spokesAcrossStarDiffer(surface, star, linkOrNone(surface, around.linkAt(n)).Edge);
    };
    for (int32_t n = 0; n < size; ++n) {
        if (!apart(n))
            continue;
        const std::vector<int32_t> spoke = spokeVertsWithStar(surface, star, around.linkAt(n));
        bool along = false;
        for (int32_t k = 0; k < count && !along; ++k)
            along = sideOnSpoke(spoke, walk.getVertIndex(k), walk.getVertIndex((k + 1) % count));
        if (!along)
            continue;
        // A link's face is the star face of the sector after its spoke.
        const bool ahead = sharesCornerOffSpokes(linkOrNone(surface, around.linkAt(n)).Face);
        const bool behind = sharesCornerOffSpokes(linkOrNone(surface, around.linkAt((n + size - 1) % size)).Face);
        if (ahead != behind && apart(ahead ? (n + size - 1) % size : (n + 1) % size))
            return true;
    }
    return false;
}

// Whether, round a star of four or more with more than one spoke cut on its first edge, the
// face runs along a cut spoke whose spokes across start apart. The refinement may carry a line
// across the star faces there, and their outer halves along that spoke take the star steps on
// the far side; the region's pieces on the near side parted from them at the spoke.
bool alongSpokeApartWithSpokesCut(const CorvexSurface& surface, uint32_t face, int32_t star)
{
    if (compassCountOf(surface, star) < 4 || singleCutSpoke(surface, star) != -1)
        return false;
    const VertStar around(&surface, star);
    double longest = 0.0;
    for (int32_t n = 0; n < around.size(); ++n)
        longest = std::max(longest, linkKnotInterval(&surface, around.linkAt(n)));
    // Only the cut spokes: those starting shorter than the longest.
    return alongTakenSpokeWithSpokesAcrossApart(surface, face, star, [&](int32_t link) {
        return linkKnotInterval(&surface, link) <= longest - surface.tolerance();
    });
}

// Whether a corner of the face off the star's spokes is a corner of a face with uneven sides: a
// face that meets uneven faces only on a spoke lies across the spoke from them. At a star of
// valence 3 the spokes across from one are those of its own sectors, and every corner counts.
bool touchesUnevenFaceOffSpokes(const CorvexSurface& surface, uint32_t face, int32_t star)
{
    const bool acrossSpokes = compassCountOf(surface, star) > 3;
    IFace walk(&surface, static_cast<int32_t>(face));
    for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
        const int32_t w = walk.getVertIndex(k);
        if (w != star && vertTouchesUnevenFace(surface, w) && !(acrossSpokes && onStarSpoke(surface, star, w)))
            return true;
    }
    return false;
}

// Whether a spoke whose first vertex is a corner of a face with uneven sides meets spokes
// across the star that start apart.
bool unevenCornerSpokeMeetsSpokesApart(const CorvexSurface& surface, int32_t star)
{
    const VertStar around(&surface, star);
    for (int32_t n = 0; n < around.size(); ++n) {
        const LinkData& out = linkOrNone(surface, around.linkAt(n));
        const int32_t next = linkOrNone(surface, out.Next).Vert;
        if (next >= 0 && vertTouchesUnevenFace(surface, next) && spokesAcrossStarDiffer(surface, star, out.Edge))
            return true;
    }
    return false;
}

// Whether a long side of a face with uneven sides (longer than the side across that face) ends
// at a corner of one of the star's faces.
bool longSideAtStarFace(const CorvexSurface& surface, int32_t star)
{
    for (const int32_t f : facesRound(surface, star)) {
        if (f < 0)
            continue;
        IFace face(&surface, f);
        for (int32_t k = 0; k < face.getLinkCount(); ++k) {
            const VertStar around(&surface, face.getVertIndex(k));
            for (int32_t n = 0; n < around.size(); ++n) {
                const LinkData& link = linkOrNone(surface, around.linkAt(n));
                if (!isUnevenSideEdge(surface, link.Edge))
                    continue;
                for (const int32_t g : {link.Face, linkOrNone(surface, link.Opp).Face}) {
                    if (g < 0 || !hasUnevenSides(surface, g))
                        continue;
                    IFace side(&surface, g);
                    if (side.getLinkCount() != 4)
                        continue;
                    for (int32_t j = 0; j < 4; ++j)
                        if (side.getEdgeIndex(j) == link.Edge &&
                            edgeOrNone(surface, link.Edge).KnotInterval >
                                edgeOrNone(surface, side.getEdgeIndex((j + 2) % 4)).KnotInterval + surface.tolerance())
                            return true;
                }
            }
        }
    }
    return false;
}

// Whether a face of uneven sides has a side along the spoke the link leaves the star by that
// differs from its opposite side (only a shorter one counts when asked): a shorter side has the
// long side run beside the spoke, one row off it; a longer one lies on the spoke itself.
bool unevenSideAlongSpokeOut(const CorvexSurface& surface, int32_t star, int32_t out, bool shorterOnly)
{
    const std::vector<int32_t> spoke = spokeVertsWithStar(surface, star, out);
    for (const int32_t w : spoke)
        for (const int32_t u : facesRound(surface, w)) {
            if (u < 0 || !hasUnevenSides(surface, u))
                continue;
            IFace walk(&surface, u);
            if (walk.getLinkCount() != 4)
                continue;
            for (int32_t k = 0; k < 4; ++k) {
                if (!sideOnSpoke(spoke, walk.getVertIndex(k), walk.getVertIndex((k + 1) % 4)))
                    continue;
                const double own = linkKnotInterval(&surface, walk.getLinkIndex(k));
                const double across = linkKnotInterval(&surface, walk.getLinkIndex((k + 2) % 4));
                if (own < across - surface.tolerance() || (!shorterOnly && own > across + surface.tolerance()))
                    return true;
            }
        }
    return false;
}

// The same along any of the star's spokes.
bool unevenSideAlongSpoke(const CorvexSurface& surface, int32_t star, bool shorterOnly)
{
    const VertStar around(&surface, star);
    for (int32_t n = 0; n < around.size(); ++n)
        if (unevenSideAlongSpokeOut(surface, star, around.linkAt(n), shorterOnly))
            return true;
    return false;
}

} // namespace

bool evenFacesBesideUnevenTakeStarSteps(const CorvexSurface& surface, int32_t star)
{
    return (!unevenCornerSpokeMeetsSpokesApart(surface, star) && !longSideAtStarFace(surface, star)) ||
           (compassCountOf(surface, star) == 3 && unevenSideAlongSpoke(surface, star, true));
}

namespace {

// The star's link out along a spoke that the face, of even sides and sharing none with a face of
// uneven sides, runs along while a corner of it off the spokes is a corner of a face whose
// uneven sides run the spoke's way (a pair on the ring of the next spoke); -1 if none.
int32_t spokeBesideUnevenCorner(const CorvexSurface& surface, uint32_t face, int32_t star)
{
    if (hasUnevenSides(surface, static_cast<int32_t>(face)) || sharesSideWithUnevenFace(surface, face))
        return -1;
    IFace walk(&surface, static_cast<int32_t>(face));
    if (walk.getLinkCount() != 4)
        return -1;
    const VertStar around(&surface, star);
    for (int32_t n = 0; n < around.size(); ++n) {
        const std::vector<int32_t> spoke = spokeVertsWithStar(surface, star, around.linkAt(n));
        for (int32_t k = 0; k < 4; ++k) {
            if (!sideOnSpoke(spoke, walk.getVertIndex(k), walk.getVertIndex((k + 1) % 4)))
                continue;
            const int32_t along = walk.getEdgeIndex((k + 2) % 4);
            for (const int32_t w : {walk.getVertIndex((k + 2) % 4), walk.getVertIndex((k + 3) % 4)}) {
                if (onStarSpoke(surface, star, w))
                    continue;
                for (const int32_t g : facesRound(surface, w)) {
                    if (g < 0 || g == static_cast<int32_t>(face) || !hasUnevenSides(surface, g))
                        continue;
                    IFace other(&surface, g);
                    if (other.getLinkCount() != 4)
                        continue;
                    for (int32_t j = 0; j < 4; ++j) {
                        if (other.getVertIndex(j) != w)
                            continue;
                        // Of its two sides at the corner, the one whose face across does not
                        // hold the face's side along the spoke carries that side on.
                        for (const int32_t m : {j, (j + 3) % 4}) {
                            const int32_t across =
                                linkOrNone(surface, linkOrNone(surface, other.getLinkIndex(m)).Opp).Face;
                            bool holdsAlong = false;
                            if (across >= 0) {
                                IFace next(&surface, across);
                                for (int32_t i = 0; i < next.getLinkCount(); ++i)
                                    holdsAlong = holdsAlong || next.getEdgeIndex(i) == along;
                            }
                            if (!holdsAlong &&
                                std::fabs(edgeOrNone(surface, other.getEdgeIndex(m)).KnotInterval -
                                          edgeOrNone(surface, other.getEdgeIndex((m + 2) % 4)).KnotInterval) >
                                    surface.tolerance())
                                return around.linkAt(n);
                        }
                    }
                }
            }
        }
    }
    return -1;
}

// For a face that spokeBesideUnevenCorner finds, how the first interval of the spoke a ray along
// its spoke meets past the star on the face's own side compares with the one on the other side:
// 1 longer, 0 alike, -1 shorter; -2 for any other face.
int32_t spokeAcrossOnItsSide(const CorvexSurface& surface, uint32_t face, int32_t star)
{
    const int32_t l = spokeBesideUnevenCorner(surface, face, star);
    if (l < 0)
        return -2;
    const LinkData& out = linkOrNone(surface, l);
    const auto [forward, backward] = spokesAcrossStar(surface, star, out.Edge);
    // The link's own face lies forward of the spoke.
    bool ahead = false;
    IFace first(&surface, out.Face);
    IFace walk(&surface, static_cast<int32_t>(face));
    for (int32_t k = 0; k < first.getLinkCount(); ++k)
        for (int32_t j = 0; j < walk.getLinkCount(); ++j)
            ahead = ahead || (first.getVertIndex(k) == walk.getVertIndex(j) &&
                              !onStarSpoke(surface, star, walk.getVertIndex(j)));
    const double own = ahead ? forward : backward;
    const double other = ahead ? backward : forward;
    return own > other + surface.tolerance() ? 1 : (own < other - surface.tolerance() ? -1 : 0);
}

// Whether a spoke's first grip at an uneven side reads the longer spoke across past the star
// (readsLongerSideAtUnevenSide, below).
bool spokeGripReadsLongerSideAtUnevenSide(const CorvexSurface& surface, int32_t star);

// Calls f(region, knots) with each sector's region of the star and the knots it reads, save a
// sector at the border, which has no spoke before it to read T along; forExcess as in
// starSectorKnots.
template <typename F>
void forEachStarSector(CorvexSurface& surface, int32_t star, F f, bool forExcess = false)
{
    const VertStar around(&surface, star);
    for (int32_t n = 0; n < around.size(); ++n) {
        const int32_t l = around.linkAt(n);
        const LinkHandle arriving = LinkHandle(l, &surface).prev();
        if (linkOrNone(surface, l).Face < 0 || arriving.opp().index() == arriving.index())
            continue;
        const KnotVector knots = starSectorKnots(surface, l, forExcess);
        StarRegion region(surface, LinkHandle(l, &surface), knots);
        f(region, knots);
    }
}

// Beside a non-uniform face in a sector of the star, the star grip's region faces there that
// the sector's region lays out distorted take the region's patches, moved from regionFaces to
// supportFaces: the star steps' plain pieces would read the spoke's knots across every column.
// Once a knot line cut a spoke's first edge the star steps' corrections change the star's
// function round it, which the sectors' regions do not read: with the uneven faces off the
// star's ring the regions' pieces stay on those faces only, and the others go back to the star
// steps (the faces of the sectors beside the cut spoke and those across the star parted by up
// to 0.065 at the star face's corners). Once spokes across the star start apart, a sector's
// region reads one spoke behind the star where the star steps weigh the spokes there, so the
// sectors on either side of a spoke read it differently: under cap type 0 its faces that touch
// no uneven face go to the star steps (a line carried onto the first edge of a spoke across the
// star from a pair one step out along spoke 1 left the star's grip 0.039 apart along the spoke
// between the next two sectors). Cap types 1 and 2 solve the star's faces against the pieces
// laid round them, and the pair's own star face then missed a little more (1e-4); round a star
// of valence 3 they clear them too: the faces round an uneven face with a side on a spoke are
// laid whole there, reading the shorter spoke past the star, and the star faces, solved against
// a sector's plain patch across the next spoke as well, missed by up to 0.011 (0.024 beside the
// pair on the ring).
// Where a long side ends at a star face's corner, its faces of even sides along a spoke whose
// spokes across start apart that meet uneven faces at a corner only go to the star steps as
// well, into handed, to take the sector's net excess over its plain knots (the long side) after
// them: with the region's pieces there the star face beside them read the spoke past the star as
// its sector alone does, and parted from the next sector's star face by up to 0.021 along it.
void layStarSectorRegions(CorvexSurface& surface, uint32_t grip, int32_t vert, sorted_vector<uint32_t>& ringFaces,
                          sorted_vector<uint32_t>& regionFaces, sorted_vector<uint32_t>& supportFaces,
                          sorted_vector<uint32_t>* handed)
{
    if (regionFaces.empty() || !hasNonUniformFaces(surface))
        return;
    // Only a face of uneven sides slants a region's cells.
    bool uneven = false;
    for (const sorted_vector<uint32_t>* faces : {&ringFaces, &regionFaces})
        for (const uint32_t f : *faces)
            uneven = uneven || hasUnevenSides(surface, static_cast<int32_t>(f));
    if (!uneven)
        return;
    // A face that meets no uneven face off the star's spokes keeps the star steps' pieces: they
    // read the star's combinations, which a knot line cut on another spoke moves off the
    // sector's plain knots (the sector's patch two cells from the uneven face, or across the
    // spoke from it, left the star face beside it up to 0.041 short). Cap types 1 and 2 solve the
    // star's faces against the pieces round them, and those read the sector's patch too where it
    // stood: beside the ring pair, sector 1's star face subdivided, the last sector's star face
    // missed by 0.018 (0.0021 under cap type 0). Under them a face along the spoke met past the
    // star at the ring pair's corner keeps the star steps' pieces as well where that spoke starts
    // longer than the other (with the sectors' patches there the star faces of the first and
    // last sectors missed by up to 0.026).
    sorted_vector<uint32_t> longerAcross;
    if (surface.capType() != G0CAPS)
        for (const uint32_t f : regionFaces)
            if (spokeAcrossOnItsSide(surface, f, vert) > 0)
                longerAcross.insert(f);
    sorted_vector<uint32_t> slantable;
    for (const uint32_t f : regionFaces)
        if (touchesUnevenFaceOffSpokes(surface, f, vert) && !longerAcross.contains(f))
            slantable.insert(f);
    FnBFun fn(&surface);
    std::set<ElementIndex> before;
    for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = e.nextOnGrip())
        before.insert(e.elem());
    forEachStarSector(surface, vert, [&](StarRegion& region, const KnotVector& knots) {
        buildStarSectorPatches(surface, grip, region, knots, ringFaces, slantable);
    });
    if (starSpokesStartApart(surface, vert) && unevenFacesOffStarRing(surface, vert)) {
        std::vector<ElementIndex> plain;
        for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = e.nextOnGrip())
            if (!before.contains(e.elem()) && !hasUnevenSides(surface, static_cast<int32_t>(e.face())))
                plain.push_back(e.elem());
        for (const ElementIndex e : plain)
            fn.removeElem(e);
    }
    // Cap types 1 and 2 take only the second part below while no uneven side lies on a spoke.
    // Where one does they take both parts and the hand-over, as cap type 0 does: solved against
    // the sectors' patches along the cut spoke the star faces took the parting across it (up to
    // 0.027 beside the pair one step out along spoke 1); with the first part alone runs there
    // missed more by 2e-4. Round a star of valence 3 they take both parts (above).
    const bool sideOnSpoke = unevenSideAlongSpoke(surface, vert, false);
    const bool bothParts = surface.capType() == G0CAPS || compassCountOf(surface, vert) == 3 || sideOnSpoke;
    if (spokesAcrossStartApart(surface, vert)) {
        std::vector<ElementIndex> clear;
        // So do its faces of even sides beside the uneven faces, once no long side ends at a
        // star face's corner and the spokes at the uneven faces' corners meet spokes across
        // alike: the grips round them then read past the star as the star steps do, and the
        // region's plain reading parted from the star faces across the spoke (a pair on the
        // ring along spoke 0 and a spoke cut across the star, 0.016 to 0.022 at the spoke's end;
        // under cap type 1 a line carried onto spoke 1's first edge left the last sector's star
        // face 0.011 over, solved against the sector's pieces on the face across spoke 0 from
        // the pair).
        // Round a star of valence 3 so do they beside an uneven face whose long side runs beside a
        // spoke, one row off it: a star face subdivided across the star cuts both other spokes,
        // and the region read one of them behind the star where the star steps read the mean
        // (the pairs beside spoke 1 and across spoke 0's first row: 0.015 to 0.021 along the
        // cut spoke next to the pair).
        const bool evenToo = evenFacesBesideUnevenTakeStarSteps(surface, vert);
        // The grips at the uneven faces' corners on its spokes hand the same faces over
        // (buildGripElems); either alone parted the two across the spoke (the star's grip alone:
        // 0.0096 became 0.022 at valence 7; neither, with a spoke beside the uneven faces' spoke
        // cut and one across it: the face along the spoke read apart and the star face beside it
        // 0.011 over). Cap types 1 and 2 hand over where the spokes start with two intervals (one
        // spoke cut, or more cut alike), an uneven side lies on a spoke, or a spoke's first grip
        // reads the longer spoke across on its uneven side's side: the star solve then reads the
        // face along the next spoke as the spoke grip does (0.025 became 0.012), where the
        // sector's piece parted the star's grip from the star steps past the spoke (the ring pair
        // round a valence-5 star, spoke 3's line set to 2: 0.036, 0.0038 under cap type 0; round a
        // valence-6 star with spokes 2 and 5 both halved, 0.0138 across spoke 1 at its first
        // vertex, the star face 0.0175 off).
        const bool longerAtUnevenSide = spokeGripReadsLongerSideAtUnevenSide(surface, vert);
        const bool cutAlike = spokesStartWithTwoIntervals(surface, vert);
        const bool handOver = (surface.capType() == G0CAPS || sideOnSpoke || longerAtUnevenSide || cutAlike) &&
                              handed != nullptr && !evenToo;
        // Where the single cut spoke carries an uneven face's short side, so do the faces of even
        // sides that share a side with an uneven face off the spokes read apart: with the sector
        // region's pieces there, which do not follow the cut, the star's grip parted across the
        // next spoke from the sector beyond, which takes the star steps (a line through spoke 0's
        // first edge beside the pair across spoke 1's first row one step out left the star face
        // and the face above it 0.008 and 0.0048 short).
        const int32_t cut = singleCutSpoke(surface, vert);
        const bool besideCutUnderShortSide = cut != -1 && unevenSideAlongSpokeOut(surface, vert, cut, true);
        // Where that spoke's first vertex is an uneven face's corner, so do the faces of even sides
        // that meet an uneven face at a corner off the spokes: the sector's region reads the cut
        // interval beside the next spoke where the star steps across that spoke weigh the spokes
        // round it (spoke 1's line set to 2 beside the pair one step out: the star's grip read 0.1
        // at spoke 0's first vertex on the face along it, 0.105 across the spoke, and that face and
        // the star face were 0.005 short).
        // So do those along a spoke read apart whose neighbour across it reads apart too (a
        // valence-5 star, one spoke cut across from both): the star steps correct that neighbour's
        // first grip on them, and with the region's pieces the face and the star face beside it
        // missed what that correction took (0.0026 at the spoke's first vertex beside the pair
        // across spoke 0's first row, the last star face's far side split). The spoke's first grip
        // hands them over too (buildGripElems).
        // With several spokes cut so do those along a spoke read apart beside an uneven face, whose
        // neighbour across the spoke takes the star steps (alongSpokeApartWithSpokesCut).
        const int32_t cutEnd = cut == -1 ? -1 : linkOrNone(surface, linkOrNone(surface, cut).Next).Vert;
        const bool cutEndsAtUnevenCorner = cutEnd >= 0 && vertTouchesUnevenFace(surface, cutEnd);
        for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = e.nextOnGrip()) {
            if (!regionFaces.contains(e.face()))
                continue;
            const bool even = !hasUnevenSides(surface, static_cast<int32_t>(e.face()));
            const bool alongApart = alongSpokeWithSpokesAcrossApart(surface, e.face(), vert);
            if ((bothParts && !touchesUnevenFace(surface, e.face())) || (evenToo && even)) {
                clear.push_back(e.elem());
            } else if (handOver && even &&
                       (sharesSideWithUnevenFace(surface, e.face())
                            ? (besideCutUnderShortSide && !alongApart) ||
                                  alongSpokeBesideSpokeApart(surface, e.face(), vert) ||
                                  alongSpokeApartWithSpokesCut(surface, e.face(), vert)
                            : alongApart ||
                                  (cutEndsAtUnevenCorner && touchesUnevenFaceOffSpokes(surface, e.face(), vert)))) {
                clear.push_back(e.elem());
                handed->insert(e.face());
            }
        }
        for (const ElementIndex e : clear)
            fn.removeElem(e);
    }
    for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = e.nextOnGrip())
        moveFace(e.face(), regionFaces, supportFaces);
}

// Whether f(star, link out) holds for a spoke joining the vertex to a star without compound grips.
template <typename F>
bool anySpokeToStar(const CorvexSurface& surface, int32_t vert, F f)
{
    const FnGrip grips(surface);
    const VertStar around(&surface, vert);
    for (int32_t n = 0; n < around.size(); ++n) {
        const int32_t out = around.linkAt(n);
        const int32_t star = linkOrNone(surface, linkOrNone(surface, out).Next).Vert;
        if (star >= 0 && compassCountOf(surface, star) != 4 && !grips.hasCompoundGrip(star) && f(star, out))
            return true;
    }
    return false;
}

// Whether the vertex is joined to a star whose two spokes straight across from the joining
// spoke start with different intervals (a knot line cut one): the quadrants on either side of
// the spoke walk past the star along those two, while the region's one net reads one interval.
bool besideStarWithSpokesApart(const CorvexSurface& surface, int32_t vert)
{
    return anySpokeToStar(surface, vert, [&](int32_t star, int32_t out) {
        return spokesAcrossStarDiffer(surface, star, linkOrNone(surface, out).Edge);
    });
}

// The same round a star of three spokes, whose spokes across are the joining spoke's neighbours:
// the rows on each side of the joining spoke step past the star onto the spoke across on the
// other side, so near the spoke the star steps' mean of the two stands, and neither single
// reading does.
bool besideThreeSpokeStarWithSpokesApart(const CorvexSurface& surface, int32_t vert)
{
    return anySpokeToStar(surface, vert, [&](int32_t star, int32_t out) {
        return compassCountOf(surface, star) == 3 && spokesAcrossStarDiffer(surface, star, linkOrNone(surface, out).Edge);
    });
}

} // namespace

bool besideStarOnShorterSpoke(const CorvexSurface& surface, int32_t vert, bool orAsLong)
{
    return anySpokeToStar(surface, vert, [&](int32_t star, int32_t out) {
        const auto [left, right] = spokesAcrossStar(surface, star, linkOrNone(surface, out).Edge);
        const double margin = orAsLong ? surface.tolerance() : -surface.tolerance();
        return left >= 0.0 && right >= 0.0 && linkKnotInterval(&surface, out) < std::min(left, right) + margin;
    });
}

bool besideStarOnShorterSpokeNearUnevenFaces(const CorvexSurface& surface, int32_t vert)
{
    return anySpokeToStar(surface, vert, [&](int32_t star, int32_t out) {
        const auto [left, right] = spokesAcrossStar(surface, star, linkOrNone(surface, out).Edge);
        return left >= 0.0 && right >= 0.0 &&
               linkKnotInterval(&surface, out) < std::min(left, right) - surface.tolerance() &&
               !unevenFacesOffStarRing(surface, star);
    });
}

bool besideStarOnLongerSpokeOffUnevenFaces(const CorvexSurface& surface, int32_t vert)
{
    return anySpokeToStar(surface, vert, [&](int32_t star, int32_t out) {
        const auto [left, right] = spokesAcrossStar(surface, star, linkOrNone(surface, out).Edge);
        return left >= 0.0 && right >= 0.0 &&
               linkKnotInterval(&surface, out) > std::min(left, right) + surface.tolerance() &&
               unevenFacesOffStarRing(surface, star);
    });
}

namespace {

// Whether the vertex, on no uneven face, lies diagonally across a four-sided face from a star
// once both pairs of that face's opposite sides read apart: each of its two spokes has different
// spokes straight across, or one has and a knot line cut one of the two (the face's sides beside
// it then differ). The star steps weight the grip by that face's point, a mean there, where the
// region's pieces keep the grip's own knots (the carried line's vertex diagonal to the star
// missed by 5.3e-4 round it). At an uneven face's corner the grip's region pieces read that
// face's frame, as the grips round it do; and a face whose spokes were cut alike, with one of
// them across a long spoke, missed by 0.58 once its far corner's grip took the walk.
bool diagonalToStarWithSidesApart(const CorvexSurface& surface, int32_t vert)
{
    if (vertTouchesUnevenFace(surface, vert))
        return false;
    const FnGrip grips(surface);
    const auto isStar = [&](int32_t v) {
        return v >= 0 && compassCountOf(surface, v) != 4 && !grips.hasCompoundGrip(v);
    };
    const VertStar around(&surface, vert);
    for (int32_t n = 0; n < around.size(); ++n) {
        const LinkData& out = linkOrNone(surface, around.linkAt(n));
        const LinkData& next = linkOrNone(surface, out.Next);
        const LinkData& far = linkOrNone(surface, next.Next);
        if (out.Face < 0 || IFace(&surface, out.Face).getLinkCount() != 4 || !isStar(far.Vert))
            continue;
        const bool first = spokesAcrossStarDiffer(surface, far.Vert, next.Edge);
        const bool second = spokesAcrossStarDiffer(surface, far.Vert, far.Edge);
        const bool cut = std::fabs(edgeOrNone(surface, next.Edge).KnotInterval -
                                   edgeOrNone(surface, far.Edge).KnotInterval) > surface.tolerance();
        // Not once a spoke across the face's first side is more than twice as long as its sides,
        // cut alike, round a star of valence 5 or more at an uneven face's corner: there the grip at a
        // subdivided star face's centre left its region faces to the star steps, which read it 0
        // at its own vertex, and the face missed by 0.58 (its mirror image, the long spoke across
        // the second side, was exact).
        const auto [left, right] = spokesAcrossStar(surface, far.Vert, next.Edge);
        const bool shorterThanAcross = 2.0 * edgeOrNone(surface, next.Edge).KnotInterval <
                                       std::max(left, right) - surface.tolerance();
        const bool bothApart = first && second &&
                               (cut || !shorterThanAcross || compassCountOf(surface, far.Vert) == 3 ||
                                !vertTouchesUnevenFace(surface, far.Vert));
        if (bothApart || ((first || second) && cut))
            return true;
    }
    return false;
}

// Whether a grip joined to a star, whose walk met uneven faces only among the star's own faces,
// takes the walk's pieces for the star steps to correct: its vertex lies on no uneven side but
// a spoke, and every face left to the walk is clear of uneven faces and placed without crossing
// one. The region's one net reads a single interval past the star (the mean of the spokes
// straight across) where the star steps read each side's own spoke: once a knot line cut one
// of them, the faces past the star missed by 0.011.
bool walkLeavesUnevenFacesToStars(CorvexSurface& surface, uint32_t grip, const GripSupport& support)
{
    sorted_vector<uint32_t> own;
    sorted_vector<uint32_t> ring;
    sorted_vector<uint32_t> region;
    for (const auto& [face, cells] : support.mFaceCells)
        own.insert(face);
    collectCompoundStarFaces(surface, grip, own);
    if (!classifyStarFaces(surface, grip, own, ring, region))
        return false;
    const VertStar around(&surface, FnGrip(surface).getGripVert(static_cast<int32_t>(grip)));
    bool besideStar = false;
    for (int32_t n = 0; n < around.size(); ++n) {
        const LinkData& out = linkOrNone(surface, around.linkAt(n));
        const bool toStar = compassCountOf(surface, linkOrNone(surface, out.Next).Vert) != 4;
        besideStar = besideStar || toStar;
        if (!toStar && isUnevenSideEdge(surface, out.Edge))
            return false;
    }
    if (!besideStar)
        return false;
    for (const uint32_t face : own) {
        if (!isLiveFace(surface, static_cast<int32_t>(face)))
            continue; // a border gap beside a compound grip's star
        if (touchesUnevenFace(surface, face))
            return false;
        const auto walked = support.mFaceCells.find(face);
        if (walked != support.mFaceCells.end() &&
            !std::all_of(walked->second.begin(), walked->second.end(),
                         [](const SupportCell& cell) { return cell.mLeadsOn; }))
            return false;
    }
    return true;
}

// A face at a star where the region stops its quadrant, which the region leaves bare and no
// star step lays for this grip (it is in neither star set), takes the walk's pieces as it
// would on a surface without flagged faces: left bare, a grip near a star beside even flagged
// faces lost its whole piece there (sums down to 0.42). Past an uneven side only the first
// placed cell stands, as on the star sets' faces.
void layWalkOnBareStarFaces(CorvexSurface& surface, uint32_t grip, const GripSupport& support,
                            const StarRegion& region, const sorted_vector<uint32_t>& ringFaces,
                            const sorted_vector<uint32_t>& regionFaces)
{
    FnBFun fn(&surface);
    std::set<uint32_t> laid;
    for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = e.nextOnGrip())
        laid.insert(e.face());
    const bool uneven = crossesUnevenSide(support);
    for (const uint32_t face : region.mStarFaces) {
        const auto walked = support.mFaceCells.find(face);
        if (walked == support.mFaceCells.end() || laid.contains(face) || ringFaces.contains(face) ||
            regionFaces.contains(face))
            continue;
        for (const SupportCell& cell : walked->second)
            if (cell.mLeadsOn) {
                fn.createElem(originOf(cell.mFrame), grip, face);
                if (uneven)
                    break;
            }
    }
}

// A compound grip of a star clear of uneven faces whose walk reached one: the walk reads the
// uneven face as a plain box, and the faces beyond it as placed from that box, where the
// other grips' regions read its sides and slant the cells past it; the sums parted across the
// long side (0.13 with the star left of its end). The walk's faces at a corner of an uneven
// face take the sector region's patches instead.
void layCompoundGripBesideUnevenFaces(CorvexSurface& surface, uint32_t grip, int32_t start, const KnotVector& knots)
{
    FnBFun fn(&surface);
    sorted_vector<uint32_t> faces;
    std::vector<ElementIndex> walked;
    for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = e.nextOnGrip())
        if (faces.contains(e.face()) || touchesUnevenFace(surface, e.face())) {
            faces.insert(e.face());
            walked.push_back(e.elem());
        }
    if (faces.empty())
        return;
    for (const ElementIndex e : walked)
        fn.removeElem(e);
    StarRegion region(surface, LinkHandle(start, &surface), knots);
    buildCompoundSectorPatches(surface, grip, region, knots, faces);
}

// A compound grip on a spoke (J = 0) spans its sector and the one before it, but its sector's
// region grows no quadrant into the sector before it: the uneven faces its walk meets there
// take that sector's region, with the grip's knots turned a quarter into its frame (S along
// that sector's spoke, T along the grip's). Left to the walk, each read as a plain box, the sums
// parted across the long side (0.074 with the star at the lower face's left corner).
void layUnevenFacesOfSectorBefore(CorvexSurface& surface, uint32_t grip, int32_t vert, const GripPos& pos,
                                  const KnotVector& knots, const sorted_vector<uint32_t>& faces)
{
    if (pos.J != 0 || faces.empty())
        return;
    VertCompass before(&surface, vert);
    before.seekCompass(pos.Sector);
    --before;
    if (before.getFaceIndex() == -1)
        return;
    KnotVector turned = knots;
    turned.rotate(3);
    StarRegion region(surface, LinkHandle(before.getLinkIndex(), &surface), turned);
    buildCompoundSectorPatches(surface, grip, region, turned, faces);
}

// Whether the grip's knots read the edge recorded on the cell at its carried length: seen in the
// grip plane, the edge's anchor and its carried end are knots along the axis it runs on, with
// none between them.
bool knotsReadTheCarriedLength(const KnotVector& knots, const SupportCell& cell, double tol)
{
    const EdgeStretch& stretch = cell.mStretch;
    if (stretch.factor == 1.0)
        return false;
    const Point<2, double, 1> anchor{stretch.anchorS, stretch.anchorT, 1.0};
    Point<2, double, 1> end = anchor;
    (stretch.alongS ? end.x : end.y) += stretch.carried;
    const Point<2, double, 1> a = cell.mFrame.relativePoint(anchor);
    const Point<2, double, 1> b = cell.mFrame.relativePoint(end);
    const bool alongS = std::fabs(b.x - a.x) > tol;
    const double from = alongS ? a.x : a.y;
    const double to = alongS ? b.x : b.y;
    const double lo = std::min(from, to);
    const double hi = std::max(from, to);
    bool fromIsKnot = false;
    bool toIsKnot = false;
    bool between = false;
    const auto meet = [&](double knot) {
        fromIsKnot = fromIsKnot || std::fabs(knot - from) <= tol;
        toIsKnot = toIsKnot || std::fabs(knot - to) <= tol;
        between = between || (knot > lo + tol && knot < hi - tol);
    };
    // The knots run out from the grip at 0, EAST and WEST along S, NORTH and SOUTH along T.
    meet(0.0);
    for (const int32_t direction : {alongS ? EAST : NORTH, alongS ? WEST : SOUTH}) {
        const double sign = direction == EAST || direction == NORTH ? 1.0 : -1.0;
        double at = 0.0;
        for (int32_t i = 0; i < knots.getSideCount(direction); ++i) {
            at += knots.getInterval(direction, i);
            meet(sign * at);
        }
    }
    return fromIsKnot && toIsKnot && !between;
}

} // namespace

bool isCompoundPos(const FnGrip& grips, int32_t vert, const GripPos& pos)
{
    if (pos.I < 0 || pos.J < 0)
        return false;
    const CompoundGrip& compound = grips.getCompoundGrip(vert);
    if (compound.Valence == 0)
        return pos.I == 0 && pos.J == 0;
    return pos.Sector >= 0 && pos.Sector < compound.Valence &&
           pos.I - 1 < compound.spokeLength(pos.Sector) &&
           pos.J < compound.spokeLength((pos.Sector + 1) % compound.Valence) + 1;
}

void insertFacesAround(const CorvexSurface& surface, int32_t vert, sorted_vector<uint32_t>& out)
{
    const VertStar star(&surface, vert);
    for (int32_t n = 0; n < star.size(); ++n)
        out.insert(static_cast<uint32_t>(linkOrNone(surface, star.linkAt(n)).Face));
}

bool isStarVertCached(Geometry& surface, uint32_t vert) { return settledStars(surface).hasStarFaces(vert); }

bool faceTouchesStarVert(Geometry& surface, uint32_t face) { return settledStars(surface).faceTouchesStar(face); }

void collectCompoundStarFaces(CorvexSurface& surface, uint32_t grip, sorted_vector<uint32_t>& supportFaces)
{
    const FnGrip grips(surface);
    const int32_t v = grips.getGripVert(static_cast<int32_t>(grip));
    if (!isLiveVert(surface, v))
        return;
    const CompoundGrip& compound = grips.getCompoundGrip(v);
    const GripPos own = grips.getGripPos(static_cast<int32_t>(grip));
    forEachCompassLink(surface, v, [&](int32_t, int32_t f, int32_t b) {
        if (f < 0 || !faceTouchesStarVert(surface, static_cast<uint32_t>(f)))
            return;
        IFace onF(&surface, f);
        if (!onF.seekVert(v))
            return;
        const int32_t n = onF.getVertIndex(1);
        const int32_t o = onF.getVertIndex(2);
        const int32_t p = onF.getVertIndex(-1);
        GripPos corner{b, 0, 0};
        if (compound.Valence != 0) {
            corner.I = compound.spokeLength(wrapIndex(b, compound.Valence));
            corner.J = compound.spokeLength(wrapIndex(b + 1, compound.Valence));
            if (corner.I >= 1 && grips.getGripAt(v, corner) == -1)
                corner.J = 0;
        }
        if (grips.getGripAt(v, corner) == static_cast<int32_t>(grip))
            insertFacesAround(surface, o, supportFaces);
        if (isStarVertCached(surface, static_cast<uint32_t>(p))) {
            GripPos stepped = own;
            if (!isCompoundPos(grips, v, GripPos::step(stepped, turnOfCompass((b + 1) % 4))))
                insertFacesAround(surface, p, supportFaces);
        }
        if (isStarVertCached(surface, static_cast<uint32_t>(n))) {
            // A compass index beyond the four directions steps nowhere.
            GripPos stepped = own;
            if (!isCompoundPos(grips, v, GripPos::step(stepped, turnOfCompass(b))))
                insertFacesAround(surface, n, supportFaces);
        }
    });
}

bool classifyStarFaces(CorvexSurface& surface, uint32_t grip, sorted_vector<uint32_t>& supportFaces,
                       sorted_vector<uint32_t>& ringFaces, sorted_vector<uint32_t>& regionFaces)
{
    if (!gripTouchesStarFace(surface, grip))
        return false;
    const FnGrip grips(surface);
    const int32_t v = grips.getGripVert(static_cast<int32_t>(grip));
    const bool primary = grips.isPrimaryGrip(static_cast<int32_t>(grip));
    const GripPos own = grips.getGripPos(static_cast<int32_t>(grip));
    std::set<uint32_t> stars;
    forEachCompassLink(surface, v, [&](int32_t, int32_t f, int32_t i) {
        if (f < 0)
            return;
        IFace onF(&surface, f);
        if (!onF.seekVert(v))
            return;
        const int32_t d = onF.getAbsolutePos();
        IFace fromOrigin(&surface, f);
        for (int32_t g = 0; g < fromOrigin.getLinkCount(); ++g) {
            const int32_t corner = fromOrigin.getVertIndex(g);
            if (compassCountOf(surface, corner) == 4)
                continue;
            if (!(corner == v && primary) && grips.hasCompoundGrip(corner))
                continue;
            const int32_t k = wrapIndex(g - d, 4);
            bool take = k == 0;
            if (k == 2)
                take = grips.getSectorCornerGrip(v, i) == static_cast<int32_t>(grip);
            if (k == 1 || k == 3) {
                GripPos stepped = own;
                const int32_t e = k == 1 ? wrapIndex(i, 4) : wrapIndex(i + 1, 4);
                take = !isCompoundPos(grips, v, GripPos::step(stepped, kTurnOfCompass[e]));
            }
            if (take)
                stars.insert(static_cast<uint32_t>(corner));
        }
    });
    for (const uint32_t g : stars) {
        std::set<uint32_t> neighbourhood;
        gatherStarEntriesOfVert(surface, g, neighbourhood);
        for (const uint32_t f : neighbourhood)
            moveFace(f, supportFaces, regionFaces);
    }
    for (const uint32_t g : stars) {
        const VertStar star(&surface, static_cast<int32_t>(g));
        for (int32_t n = 0; n < star.size(); ++n) {
            const int32_t f = linkOrNone(surface, star.linkAt(n)).Face;
            if (f >= 0)
                moveFace(static_cast<uint32_t>(f), regionFaces, ringFaces);
        }
    }
    return true;
}

namespace {

// The star face at the star between the spoke edge and the spoke edge next to it; -1 when none.
int32_t starFaceBetween(const CorvexSurface& surface, int32_t star, int32_t spoke, int32_t next)
{
    for (const int32_t f : facesRound(surface, star)) {
        if (f < 0)
            continue;
        IFace face(&surface, f);
        bool hasSpoke = false;
        bool hasNext = false;
        for (int32_t k = 0; k < face.getLinkCount(); ++k) {
            hasSpoke = hasSpoke || face.getEdgeIndex(k) == spoke;
            hasNext = hasNext || face.getEdgeIndex(k) == next;
        }
        if (hasSpoke && hasNext)
            return f;
    }
    return -1;
}

// Whether an uneven side meets the grip's vertex other than one running on along its spoke out
// from the star with an even face across it: a side across the spoke, or one between two uneven
// faces.
bool unevenSideMeetsOffSpoke(const CorvexSurface& surface, int32_t vert, int32_t outward)
{
    const VertStar around(&surface, vert);
    for (int32_t n = 0; n < around.size(); ++n) {
        const int32_t edge = linkOrNone(surface, around.linkAt(n)).Edge;
        if (!isUnevenSideEdge(surface, edge))
            continue;
        const LinkData& link = linkOrNone(surface, edgeOrNone(surface, edge).Link);
        const int32_t across = linkOrNone(surface, link.Opp).Face;
        const bool both = link.Face >= 0 && across >= 0 && hasUnevenSides(surface, link.Face) &&
                          hasUnevenSides(surface, across);
        if (edge != outward || both)
            return true;
    }
    return false;
}

// Whether an uneven side meeting the vertex, other than its outward edge, is a side of the face.
bool unevenSideOffSpokeOnFace(const CorvexSurface& surface, int32_t vert, int32_t outward, int32_t face)
{
    if (face < 0)
        return false;
    IFace walk(&surface, face);
    const VertStar around(&surface, vert);
    for (int32_t n = 0; n < around.size(); ++n) {
        const int32_t edge = linkOrNone(surface, around.linkAt(n)).Edge;
        if (edge == outward || !isUnevenSideEdge(surface, edge))
            continue;
        for (int32_t k = 0; k < walk.getLinkCount(); ++k)
            if (walk.getEdgeIndex(k) == edge)
                return true;
    }
    return false;
}

// A spoke's first edge at a star whose two spokes straight across start apart, seen from the
// spoke's first vertex (a regular one): its edge straight on, the star face towards the longer
// spoke across, whether the spoke beside on the shorter side starts shorter than the longer one.
struct SpokeAcrossApart {
    int32_t vert = -1;
    int32_t outward = -1;
    int32_t longerFace = -1;
    bool shorterSideCut = false;
    int32_t valence = 0;
};

bool spokeAcrossApart(const CorvexSurface& surface, int32_t star, int32_t spoke, SpokeAcrossApart& out)
{
    const LinkData& link = linkOrNone(surface, edgeOrNone(surface, spoke).Link);
    const int32_t vert = link.Vert == star ? linkOrNone(surface, link.Next).Vert : link.Vert;
    if (vert < 0 || compassCountOf(surface, vert) != 4)
        return false;
    const auto [left, right] = spokesAcrossStar(surface, star, spoke);
    const double tol = surface.tolerance();
    if (left < 0.0 || right < 0.0 || std::fabs(left - right) <= tol)
        return false;
    VertCompass at(&surface, star);
    if (!at.isValid() || !at.containsEdge(spoke))
        return false;
    at.seekEdge(spoke);
    const int32_t c = at.getCompass();
    const int32_t size = at.getCompassSize();
    const int32_t towardsLonger = at.seekCompass(left > right ? c + 1 : c + size - 1).getEdgeIndex();
    const int32_t towardsShorter = at.seekCompass(left > right ? c + size - 1 : c + 1).getEdgeIndex();
    VertCompass onward(&surface, vert);
    if (!onward.isValid() || !onward.containsEdge(spoke))
        return false;
    onward.seekEdge(spoke);
    out.vert = vert;
    out.outward = onward.seekCompass(onward.getCompass() + 2).getEdgeIndex();
    out.longerFace = starFaceBetween(surface, star, spoke, towardsLonger);
    out.shorterSideCut = edgeOrNone(surface, towardsShorter).KnotInterval < std::max(left, right) - tol;
    out.valence = size;
    return true;
}

// Whether, round a star of valence 6 or more, the spoke's first grip reads the longer spoke
// across past the star on its side though the spoke beside on the shorter side was cut too: an
// uneven side meeting it off its spoke lies on the star face towards the longer spoke (the ring
// pair's corner on spoke 0, its shorter spoke across and the spoke before it cut). The star's
// grip then hands the face along the next spoke to the star steps (layStarSectorRegions), which
// read the longer spoke there too: with both on the single reading the pair's star face was 0.017
// to 0.019 short under cap type 0, and the star solve of cap types 1 and 2, reading those pieces,
// left it 0.020 to 0.025 short.
bool readsLongerSideAtUnevenSide(const CorvexSurface& surface, const SpokeAcrossApart& at)
{
    return at.valence != 5 && at.shorterSideCut &&
           unevenSideOffSpokeOnFace(surface, at.vert, at.outward, at.longerFace);
}

// Whether a spoke's first grip whose region reads one interval past the star keeps that single
// reading: where an uneven side meets it off its spoke and the spoke beside on the shorter side
// was cut too, the other grips' pieces round the star still read the one interval, and the sum
// missed more (0.021 for 0.0096) round stars of valence 6 and 7; but see above.
bool keepsSingleReadingPastStar(const CorvexSurface& surface, const SpokeAcrossApart& at)
{
    return at.valence != 5 && at.shorterSideCut && unevenSideMeetsOffSpoke(surface, at.vert, at.outward) &&
           !readsLongerSideAtUnevenSide(surface, at);
}

bool spokeGripReadsLongerSideAtUnevenSide(const CorvexSurface& surface, int32_t star)
{
    if (compassCountOf(surface, star) <= 3)
        return false;
    const VertStar around(&surface, star);
    for (int32_t n = 0; n < around.size(); ++n) {
        const int32_t spoke = linkOrNone(surface, around.linkAt(n)).Edge;
        SpokeAcrossApart at;
        if (intervalPastStar(surface, star, spoke) < 0.0 && spokeAcrossApart(surface, star, spoke, at) &&
            readsLongerSideAtUnevenSide(surface, at))
            return true;
    }
    return false;
}

// A grip whose ray reaches a star of valence above 3 whose spokes straight across start apart
// (a knot line cut one of them) reads one interval past the star, the shorter spoke, on both
// sides of its own spoke; the star steps read each side's own, and the faces either side of the
// spoke parted (a line carried onto a spoke across left the star's faces 0.035 to 0.044 short).
// Its region's pieces on the longer spoke's side are laid again from a net reading that spoke.
// Not where an uneven side meets the grip off its spoke while the spoke between on the shorter
// side was cut too: there the other grips' pieces round the star still read the one interval,
// and the sum missed more (0.021 for 0.0096) round stars of valence 6 and 7. Round a star of
// valence 5, whose two spokes across are neighbours, the star's grip parts less than the single
// reading costs (beside the ring pair with the star face between those spokes cut, 0.0385 for
// 0.0051).
void layLongerSidePastStar(CorvexSurface& surface, uint32_t grip, StarRegion& region)
{
    const int32_t vert = FnGrip(surface).getGripVert(static_cast<int32_t>(grip));
    KnotVector knots;
    getGripKnots(surface, grip, knots);
    if (knots.size() == 0)
        return;
    KnotVector longer = knots;
    completeIntervalsPastStars(surface, grip, longer);
    const double tol = surface.tolerance();
    for (int32_t d = 0; d < 4; ++d) {
        if (knots.getInterval(d, 1) != -1.0)
            continue;
        const MeshWalker ray(VertHandle(vert, &surface), NORTH);
        const EdgeHandle edge = ray.turned(d).getEdgeAhead();
        if (!edge.isValid())
            continue;
        const LinkData& link = linkOrNone(surface, edgeOrNone(surface, edge.index()).Link);
        const int32_t star = link.Vert == vert ? linkOrNone(surface, link.Next).Vert : link.Vert;
        if (compassCountOf(surface, star) <= 3 || intervalPastStar(surface, star, edge.index()) >= 0.0)
            continue;
        const auto [left, right] = spokesAcrossStar(surface, star, edge.index());
        const double first = knots.getInterval(d, 0);
        const double longest = std::min(first, std::max(left, right));
        if (left < 0.0 || right < 0.0 || longest <= longer.getInterval(d, 1) + tol)
            continue;
        SpokeAcrossApart at;
        if (!spokeAcrossApart(surface, star, edge.index(), at) || keepsSingleReadingPastStar(surface, at))
            continue;
        // The side of the spoke in the region's plane: that of the star face towards the longer spoke.
        const int32_t sideFace = at.longerFace;
        const ParamGrid& grid = region.mGrid;
        const int32_t axis = (d == EAST || d == WEST) ? 2 : 1;
        int32_t sign = 0;
        std::map<int32_t, int32_t> faceSide;
        for (uint32_t j = 0; j + 1 < grid.mCountS; ++j)
            for (uint32_t k = 0; k + 1 < grid.mCountT; ++k) {
                const int32_t f = grid.node(j, k).mFace;
                if (f < 0)
                    continue;
                const double mid =
                    axis == 1 ? grid.knot(1, j) + grid.knot(1, j + 1) : grid.knot(2, k) + grid.knot(2, k + 1);
                const int32_t side = mid > tol ? 1 : (mid < -tol ? -1 : 0);
                const auto [it, fresh] = faceSide.emplace(f, side);
                if (!fresh && it->second != side)
                    it->second = 0; // a face across the spoke's line belongs to neither side
                if (f == sideFace)
                    sign = side;
            }
        if (sign == 0)
            continue;
        longer.setInterval(d, 1, longest);
        FnBFun fn(&surface);
        std::vector<ElementIndex> pieces;
        sorted_vector<uint32_t> faces;
        for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = e.nextOnGrip()) {
            const auto side = faceSide.find(static_cast<int32_t>(e.face()));
            if (side != faceSide.end() && side->second == sign) {
                pieces.push_back(e.index());
                faces.insert(e.face());
            }
        }
        for (const ElementIndex e : pieces)
            fn.removeElem(e);
        buildRegionPatchesOn(surface, grip, region, faces, &longer);
        return;
    }
}

} // namespace

void layRegionExcessOnWalkedFaces(CorvexSurface& surface, uint32_t grip, const sorted_vector<uint32_t>& walked)
{
    if (walked.empty())
        return;
    // A star's grip reads each sector's knots in that sector's region.
    const FnGrip grips(surface);
    const int32_t vert = grips.getGripVert(static_cast<int32_t>(grip));
    if (compassCountOf(surface, vert) != 4 && grips.isPrimaryGrip(static_cast<int32_t>(grip))) {
        forEachStarSector(
            surface, vert,
            [&](StarRegion& region, const KnotVector& knots) {
                layNetExcessOverKnots(surface, grip, region, knots, knots, walked);
            },
            true);
        return;
    }
    StarRegion region(surface, grip);
    sorted_vector<uint32_t> uneven;
    sorted_vector<uint32_t> plain;
    for (const uint32_t face : walked) {
        if (hasUnevenSides(surface, static_cast<int32_t>(face)))
            uneven.insert(face);
        else if (!faceTouchesStarVert(surface, face))
            plain.insert(face);
    }
    FnBFun fn(&surface);
    if (!uneven.empty()) {
        std::vector<ElementIndex> pieces;
        for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = e.nextOnGrip())
            if (uneven.contains(e.face()))
                pieces.push_back(e.index());
        for (const ElementIndex e : pieces)
            fn.removeElem(e);
        buildRegionPatchesOn(surface, grip, region, uneven);
    }
    layNetExcessOverOwnKnots(surface, grip, region, plain);
}

void buildGripElems(CorvexSurface& surface, uint32_t grip, sorted_vector<uint32_t>& ringFaces,
                    sorted_vector<uint32_t>& regionFaces, sorted_vector<uint32_t>& supportFaces,
                    sorted_vector<uint32_t>* walkedForRegion, sorted_vector<uint32_t>* walkedBeforeStarFaces)
{
    ringFaces.clear();
    regionFaces.clear();
    supportFaces.clear();
    if (walkedForRegion)
        walkedForRegion->clear();
    if (walkedBeforeStarFaces)
        walkedBeforeStarFaces->clear();
    const FnGrip grips(surface);
    const int32_t v = grips.getGripVert(static_cast<int32_t>(grip));
    if (!isLiveVert(surface, v))
        return;
    StarCache& stars = settledStars(surface);
    const int32_t compassCount = compassCountOf(surface, v);
    const bool primary = grips.isPrimaryGrip(static_cast<int32_t>(grip));

    if (compassCount != 4 && primary) {
        if (!stars.hasStarFaces(static_cast<uint32_t>(v)))
            stars.computeStarEntry(static_cast<uint32_t>(v));
        std::set<uint32_t> neighbourhood;
        settledStars(surface).gatherStarFaces(static_cast<uint32_t>(v), neighbourhood);
        supportFaces.insert(neighbourhood.begin(), neighbourhood.end());
        classifyStarFaces(surface, grip, supportFaces, ringFaces, regionFaces);
        // A star with compound grips leaves its sectors' regions to them: its primary grip then
        // reaches one grip along each spoke, and the regions, read from the spokes' whole
        // intervals, laid its function again two faces out over the compound grips' pieces (1/9
        // too much at the faces' corners), and past the star's face on a face of uneven sides,
        // where the function has ended at the compound grips' knot line (0.097 off).
        if (!grips.hasCompoundGrip(v))
            layStarSectorRegions(surface, grip, v, ringFaces, regionFaces, supportFaces, walkedForRegion);
        createStarCornerElems(surface, grip, ringFaces);
        createOppositeCornerElems(surface, grip, regionFaces);
        return;
    }

    // A grip without a blending function has nothing to lay out, on any route below.
    KnotVector knots;
    getGripKnots(surface, grip, knots);
    if (knots.size() == 0)
        return;

    completeIntervalsPastStars(surface, grip, knots);

    int32_t start = vertOrNone(surface, v).OrientLink;
    int32_t direction = vertOrNone(surface, v).OrientDirection;
    if (compassCount != 4 && grips.hasCompoundGrip(v) && !primary) {
        VertCompass compass(&surface, v);
        compass.seekCompass(grips.getGripPos(static_cast<int32_t>(grip)).Sector);
        direction = 1;
        if (compass.getFaceIndex() == -1) {
            --compass;
            direction = 2;
        }
        start = compass.getLinkIndex();
    } else if (compassCount == 4 && hasNonUniformFaces(surface)) {
        startWhereTheBoxStands(surface, v, start, direction);
    }
    GripSupport support(&surface, LinkHandle(start, &surface), 0.0, 0.0, direction, knots.getSupport());
    // Only a support that meets a non-uniform face needs the star region, whose cells follow the
    // face's side lengths; so does one whose face a star's closed quadrant dropped, for the rest
    // beyond that face. Elsewhere the region lays exactly the walk's plain pieces but none
    // round star vertices: one such face anywhere would leave every star's faces short.
    std::unique_ptr<StarRegion> region;
    // For a grip that keeps the walk beside a star: the faces its region's net reaches.
    std::optional<sorted_vector<uint32_t>> netFaces;
    // The region's plane starts from the vertex's orientation, which a star vertex has not: the
    // compound grips that the update gives a star keep the walk's pieces there.
    // A grip joined to a star by a spoke shorter than both spokes straight across (a line
    // carried onto the spoke's first edge), whose walk crossed no uneven side, keeps the walk's
    // pieces and the star steps' corrections too: its region's pieces round the star missed by
    // up to 0.046 on the star's faces of the sector it shares with the uneven faces.
    // So does one joined by a spoke longer than a spoke across, its walk crossing an uneven side
    // or not, once the uneven faces lie off the star's ring: its region read the shorter spoke
    // past the star on both sides, where the star steps' corrections read each side's own
    // (0.4222 against 0.4343 at the spoke's end round a valence-6 star, and the star face missed
    // by up to 0.065); what its region's net reads of the long side is added after the steps.
    if (hasNonUniformFaces(surface) && support.mMetScaledFace && compassCount == 4 &&
        !walkLeavesUnevenFacesToStars(surface, grip, support)) {
        if (!(besideStarOnShorterSpoke(surface, v) && !crossesUnevenSide(support)) &&
            !besideStarOnLongerSpokeOffUnevenFaces(surface, v)) {
            region = std::make_unique<StarRegion>(surface, grip);
            collectSupportFaces(*region, grip, supportFaces);
        } else {
            if (walkedForRegion)
                for (const auto& [face, cells] : support.mFaceCells)
                    walkedForRegion->insert(face);
            // The walk reads an uneven face at its box's length, so past one it can place a face
            // beyond the support; the net reads the faces' sides and tells which the grip reaches
            // (the grip half way up spoke 1 beside the pair one step out round a valence-3 star, a
            // line carried onto spoke 2, laid its function a row past the uneven face: 0.042 over).
            netFaces.emplace();
            collectSupportFaces(StarRegion(surface, grip), grip, *netFaces);
        }
    }
    // The walk's pieces are laid as placed: where a step between two faces of uneven sides (the
    // children of a refined uneven face) placed a face again, its box read another row than the
    // first route's, and every face beyond was placed again off by the rows' difference, the
    // grip's function laid twice there (beside a star above an uneven pair the sum missed by
    // 0.38). Walked again, the first placement stands; the region reads those faces' sides
    // itself and keeps the first walk.
    if (!region && support.mPlacedAgainPastUneven)
        support = GripSupport(&surface, LinkHandle(start, &surface), 0.0, 0.0, direction, knots.getSupport(), true);
    for (const auto& [face, cells] : support.mFaceCells)
        supportFaces.insert(face);
    collectCompoundStarFaces(surface, grip, supportFaces);
    classifyStarFaces(surface, grip, supportFaces, ringFaces, regionFaces);

    FnBFun fn(&surface);
    if (region) {
        buildStarRegionPatches(surface, grip, *region, &ringFaces, &regionFaces, &supportFaces);
        layLongerSidePastStar(surface, grip, *region);
        layWalkOnBareStarFaces(surface, grip, support, *region, ringFaces, regionFaces);
        if (ringFaces.empty() && regionFaces.empty())
            return;
        // A region face the region laid (its cells there are distorted) is the region's: the
        // star steps' origin-based pieces would overwrite it. Where no face of uneven sides
        // touches it the cells are the walk's plain ones, and the walk's pieces go there for
        // the star steps to correct as on any surface: past a star of valence 3 the spoke
        // correction splits the pieces whose walks come out on different spokes, which the
        // region's single reading past the star does not.
        const bool crossed = crossesUnevenSide(support);
        // Beside a star whose spokes across differ, the region's single reading past the star
        // stands on the star's region faces clear of uneven faces too, whether or not the walk
        // crossed one or reached them: those faces go to the walk and the star steps, which read
        // each side's spoke (a line carried past a star of valence 3, half a face off the grip's
        // spoke, missed there by 0.0076; the star face of a pair sharing a spoke subdivided, by
        // 0.029 at valence 5). So does a grip on a spoke shorter than both spokes across whose walk
        // crossed an uneven side (it keeps its region): its single reading past the star left the
        // star's faces on its own side of the other spokes short (0.056 with the star face of a
        // pair on spoke 1's first row subdivided); and a grip diagonally across a star face from
        // such a star, where its walk crossed an uneven side.
        const bool apart = besideStarWithSpokesApart(surface, v) || besideStarOnShorterSpoke(surface, v) ||
                           (crossed && diagonalToStarWithSidesApart(surface, v));
        // Such a grip off uneven faces whose spoke to the star is no longer than either spoke
        // across (a cut star face halved it) hands over the faces its walk reached at an uneven
        // face's corners too, save the uneven faces themselves: its region read the shorter
        // spoke past the star there as well (the star face subdivided beside the ring pair at
        // valence 3 missed by 0.023, beside the pair across by 0.042 at valence 5). A grip on a
        // spoke longer than one across (a line carried onto another spoke) needs its region
        // there (0.020 instead of 0.012 beside the diagonal pairs), as does one at an uneven
        // face's corner (0.0063 where the sums were exact).
        // So does one beside a star of three spokes whose spokes across differ, on a spoke of any
        // length: its region's single reading past the star, the shorter spoke, left the star face
        // between its spoke and the cut one and the face beside it along the spoke short (0.030 and
        // 0.020 beside the pair across), the longer one left them over (0.017).
        const bool besideUnevenToo = apart && !vertTouchesUnevenFace(surface, v) &&
                                     (besideStarOnShorterSpoke(surface, v, true) ||
                                      besideThreeSpokeStarWithSpokesApart(surface, v));
        // At an uneven face's corner clear of the star it hands over too the faces it reached that
        // meet uneven faces only on the star's spokes: they lie across its spoke from those faces,
        // where its region's single reading past the star is the other side's spoke (the star
        // face there missed by up to 0.041 with a line cut onto a spoke across). Beside a pair at
        // the star such faces round the pair's corners keep the region's pieces.
        // With spokes of that star cut on their first edges it hands over as well, reached or not,
        // the faces along a spoke whose spokes across start apart that meet uneven faces at a
        // corner only: its region read the shorter spoke across past the star there, where the
        // star steps on the far side of that spoke read the other (the pair one step out along
        // spoke 1, a line carried onto the spoke across from spoke 2, parted the grip across spoke
        // 2 by 0.017). The star's grip hands the same faces over (layStarSectorRegions): with two
        // spokes cut, either grip handing over alone parted the two across the spoke (beside the
        // pair one step out at valences 6 and 7, 0.013 where both together leave 0.004).
        // It hands over as well such faces that its region laid and its walk did not reach: past
        // the star its region's net reached a face further along the spoke across than its knots
        // do, where its walk and the star steps stop (beside the ring pair at valence 3,
        // sector 1's star face subdivided, the grip half way up spoke 1 lay on the last sector's
        // face along spoke 0: 0.008 off, 0.0048 under cap type 1). So it does round a star with an
        // uneven side on a spoke: its region's single reading past the star parted there from
        // the star steps across the spoke (the pair one step out, spoke 1's line made 2, then
        // spoke 0's first edge split: the new grip on it read 0.042 against 0.062 on the faces
        // along spoke 2, 0.027 short; 0.005 left now).
        const bool unreachedToo = besideUnevenToo;
        int32_t acrossStar = -1;
        if (apart && vertTouchesUnevenFace(surface, v))
            anySpokeToStar(surface, v, [&](int32_t star, int32_t) {
                if (!vertTouchesUnevenFace(surface, star))
                    acrossStar = star;
                return true;
            });
        // Not beside a second star that stands at an uneven face's corner (an edge turned onto the
        // pair's corner): there the star steps corrected the faces along the spokes apart round
        // the star across alone, 0.0084 over the region's reading at the uneven face's far corner
        // (the star face beside missed by 0.022), while the region's reading was exact.
        const bool besideStarAtUnevenCorner =
            acrossStar >= 0 && anySpokeToStar(surface, v, [&](int32_t star, int32_t) {
                return star != acrossStar && vertTouchesUnevenFace(surface, star);
            });
        std::vector<ElementIndex> plain;
        for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = e.nextOnGrip()) {
            const auto walked = support.mFaceCells.find(e.face());
            const bool reached = walked != support.mFaceCells.end();
            const bool leadsOn = !reached || std::all_of(walked->second.begin(), walked->second.end(),
                                                         [](const SupportCell& cell) { return cell.mLeadsOn; });
            // A face of even sides beside an uneven face that it walked along a spoke read apart,
            // whose neighbour across it reads apart too, goes to the star steps with the star's
            // grip (layStarSectorRegions): either alone parted the two across the spoke (0.012).
            // So does one along such a spoke with several spokes cut, reached or not, as the
            // star's grip hands it over: either alone parted the two across the spoke at the
            // middle of its first edge (0.012 to 0.015, two star faces subdivided or one and an
            // outer side split).
            const bool besideSpokesApart =
                !hasUnevenSides(surface, static_cast<int32_t>(e.face())) &&
                sharesSideWithUnevenFace(surface, e.face()) && anySpokeToStar(surface, v, [&](int32_t star, int32_t) {
                    return (reached && alongSpokeBesideSpokeApart(surface, e.face(), star)) ||
                           alongSpokeApartWithSpokesCut(surface, e.face(), star);
                });
            const bool alongSpokeApart =
                acrossStar >= 0 && !besideStarAtUnevenCorner &&
                !hasUnevenSides(surface, static_cast<int32_t>(e.face())) &&
                !sharesSideWithUnevenFace(surface, e.face()) &&
                alongSpokeWithSpokesAcrossApart(surface, e.face(), acrossStar);
            if (((!crossed && reached) || apart) && leadsOn && regionFaces.contains(e.face()) &&
                (!touchesUnevenFace(surface, e.face()) ||
                 ((reached || unreachedToo) && !hasUnevenSides(surface, static_cast<int32_t>(e.face())) &&
                  (besideUnevenToo || (acrossStar >= 0 && !touchesUnevenFaceOffSpokes(surface, e.face(), acrossStar)))) ||
                 alongSpokeApart || besideSpokesApart)) {
                plain.push_back(e.index());
                // Only beside an uneven face does the region's net read a long side there. A face
                // along a spoke read apart that the walk did not reach takes it too: the star steps
                // lay there the grip's own knots, the long side in every row, where its region read
                // the short side in the rows off the long one (beside the pair one step out, a cut
                // on a spoke across the star from spoke 1 or spoke 2 left spoke 1's first grip
                // 0.011 under its region's reading at the uneven face's far corner on the face along
                // spoke 2, 0.007 of it the long side, and that face and the star face beside it up
                // to 0.0076 short).
                if (walkedForRegion && (reached || alongSpokeApart) && touchesUnevenFace(surface, e.face())) {
                    walkedForRegion->insert(e.face());
                    if (!reached && walkedBeforeStarFaces)
                        walkedBeforeStarFaces->insert(e.face());
                }
            }
        }
        for (const ElementIndex e : plain)
            fn.removeElem(e);
        for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = e.nextOnGrip())
            if (regionFaces.contains(e.face()))
                moveFace(e.face(), regionFaces, supportFaces);
        // Beside a star the region grows no quadrant that starts at a plain face there and leaves
        // the star's faces to the star steps: the star's faces it leaves bare take the walk's
        // pieces, which those steps correct as on any surface. Other faces it leaves bare lie
        // beyond the support, where only a walk placed off by an uneven side reaches; so do the
        // walk's cells placed across such a side. Where the walk crossed one, a face outside
        // the ring that a grown quadrant leaves out of the region takes nothing.
        // Where the walk crossed such a side, routes round it place a face at several offsets:
        // only the nearest, the first placed, stands. A star's face such a route reaches (round
        // the star, off by the short side) is left to the star corner Elem laid below: cap types
        // 1 and 2 read every Elem of the grip there, and a second one doubled it.
        std::set<uint32_t> covered;
        for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = e.nextOnGrip())
            covered.insert(e.face());
        const bool uneven = crossesUnevenSide(support);
        for (const auto& [face, cells] : support.mFaceCells)
            if (!covered.contains(face) && (ringFaces.contains(face) || regionFaces.contains(face)) &&
                !(uneven && ringFaces.contains(face)))
                for (const SupportCell& cell : cells)
                    if (cell.mLeadsOn &&
                        !(uneven && !ringFaces.contains(face) && offRegionSupport(surface, face, cell, *region))) {
                        fn.createElem(originOf(cell.mFrame), grip, face);
                        if (uneven)
                            break;
                    }
    } else {
        const bool compoundWalk = compassCount != 4 && !primary && direction == 1 && grips.hasCompoundGrip(v) &&
                                  hasNonUniformFaces(surface);
        const bool starAtUnevenFace = compoundWalk && vertTouchesUnevenFace(surface, v);
        // A compound grip of a star at a corner of an uneven face reads the faces of uneven
        // sides its walk meets, and the faces at their corners, through its sector's region,
        // whose cells follow their sides: the walk's pieces read the short side as long on the
        // uneven faces (up to 0.47 off), and on the faces beside them met the region's pieces
        // at the long side's ends with another value (1/16 for 1/24). The region takes every
        // face at the corners of an uneven face at the star: its cells reach faces there that
        // the walk's plain box does not, and the grip was missing on the face past the long
        // side (0.11 off).
        sorted_vector<uint32_t> nearUneven;
        if (starAtUnevenFace && support.mMetScaledFace) {
            for (const auto& [face, cells] : support.mFaceCells)
                if (touchesUnevenFace(surface, face))
                    nearUneven.insert(face);
            for (const int32_t f : facesRound(surface, v)) {
                if (f < 0 || !hasUnevenSides(surface, f) || !support.mFaceCells.contains(static_cast<uint32_t>(f)))
                    continue;
                IFace walk(&surface, f);
                for (int32_t k = 0; k < walk.getLinkCount(); ++k)
                    for (const int32_t beside : facesRound(surface, walk.getVertIndex(k)))
                        if (beside >= 0)
                            nearUneven.insert(static_cast<uint32_t>(beside));
            }
        }
        std::set<uint32_t> laid;
        const auto collectLaid = [&] {
            for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = e.nextOnGrip())
                laid.insert(e.face());
        };
        if (!nearUneven.empty()) {
            StarRegion sector(surface, LinkHandle(start, &surface), knots);
            buildCompoundSectorPatches(surface, grip, sector, knots, nearUneven);
            collectLaid();
            sorted_vector<uint32_t> bare;
            for (const uint32_t f : nearUneven)
                if (!laid.contains(f) && hasUnevenSides(surface, static_cast<int32_t>(f)))
                    bare.insert(f);
            layUnevenFacesOfSectorBefore(surface, grip, v, grips.getGripPos(static_cast<int32_t>(grip)), knots, bare);
            collectLaid();
        }
        // A face of uneven sides that the walk places at two offsets takes only the nearest,
        // the first placed, as on the region's faces: a star's compound grip beside the long
        // side's end laid its function there twice (0.68 off).
        for (const auto& [face, cells] : support.mFaceCells)
            for (const SupportCell& cell : cells) {
                if (laid.contains(face))
                    break;
                // A face a sound route placed first takes no later placement across an edge
                // that two faces read at other lengths: that one lands off by the difference.
                // A grip beside a cut cell above an uneven pair reached the face above a child
                // of the refined upper face both from its own face and, a quarter off, across
                // that child's top side, and laid its function there twice (0.010 off).
                if (!cell.mLeadsOn && &cell != &cells.front() && cells.front().mLeadsOn)
                    continue;
                // Where the region read the faces round the uneven ones, a placement that only
                // routes out of an uneven face reached reads that face's rows in box units, not
                // along its sides: the region, which follows them, has the say. With a hexagon
                // two cells right of an uneven pair, a compound grip of the star at the long
                // side's end laid its function on the lower face's far half (its child in a frame
                // scaled from the face's carries no plain piece back: the update threw), on the
                // cell past that half (0.057 too much) and a quarter off on the cell below the
                // star (0.054).
                if (!nearUneven.empty() && cell.mPastUneven)
                    continue;
                // A grip at the long side's end of a child of a refined uneven face reads that
                // side along its row; the walk crossed the child at its short side's length, and
                // the faces past its far corner took the grip one step too far out (a cell beside
                // the pair's corner subdivided under a turned edge: 1/32 over at the cell's centre).
                if (compassCount == 4 && hasNonUniformFaces(surface) &&
                    pastUnevenCornerOffSupport(surface, v, support, face, cell, knots.getSupport()))
                    continue;
                if (netFaces && !netFaces->contains(face))
                    continue;
                const ElemRef e = fn.createElem(originOf(cell.mFrame), grip, face);
                // A face that one route placed and another reached across an edge read at another
                // length: where the grip's knots read that edge at the carried length, the piece
                // runs along it at the face's own. Laid rigidly, the piece of a grip on spoke 1
                // half way to the star ran off the long side of an uneven pair beside the spoke
                // twice as fast on the pair's far face as on the near one (0.0085 off).
                if (knotsReadTheCarriedLength(knots, cell, surface.tolerance()) &&
                    fillPlainElemStretched(surface, e.elem(), cell.mStretch.anchorS, cell.mStretch.anchorT,
                                           cell.mStretch.alongS, cell.mStretch.factor)) {
                    if (hasUnevenSides(surface, static_cast<int32_t>(face)))
                        break;
                    continue;
                }
                if (hasUnevenSides(surface, static_cast<int32_t>(face))) {
                    fillPlainElemAtUnevenCorner(surface, e.elem());
                    break;
                }
            }
        if (compoundWalk && !starAtUnevenFace)
            layCompoundGripBesideUnevenFaces(surface, grip, start, knots);
    }
    if (!regionFaces.empty())
        placeInClosedQuadrants(surface, grip, v, support, ringFaces, regionFaces);
    createStarCornerElems(surface, grip, ringFaces);
}

// The star steps change such a grip's function on the faces past the next spoke by what the
// star's grip would give up under them; where the star's grip keeps its sector region's reading,
// as the grips at the uneven faces' corners do, none gave it up, and the sum missed by it (0.0042
// round a valence-6 star along spoke 0 beside the pair one step out along spoke 1, a spoke across
// the star cut). Only where an uneven side lies on a spoke, or a spoke to an uneven face's corner
// meets spokes across that start apart (the ring pair: with a spoke across spoke 0 cut, spoke
// 2's first grip took the steps on sector 0's faces, and sector 0's star face missed by 0.0042
// round a valence-6 star, 0.0051 round a valence-5 star with both spokes across spoke 1 cut):
// beside the diagonal pairs the star's grip takes the steps there, and the plain pieces missed
// by up to 0.013.
// The faces the star's grip hands to the steps keep them, as do faces sharing a side with an
// uneven face, whose cells read the long side, where a cut spoke lies next to a spoke running to
// an uneven face's corner (0.0024 off with plain pieces, 8.2e-4 with the steps): further round,
// the uneven face keeps the grip's plain reading at their common corner, and the steps on the
// face beside parted from it (the pair one step out, a line through a spoke across the star
// halved: 0.108 against 1/9, that face 0.0027 short); and a cut on the first edge of a spoke
// running to an uneven face's corner moves the readings round that corner too (0.0019 off with
// plain pieces).
// Cap types 1 and 2 solve their star faces against these faces, and missed by the same 0.0025
// there without the plain pieces; so too where a spoke further round than the spokes across is
// cut (a star face across a valence-7 star subdivided: with the steps, spoke 2's first grip left
// the ring pair's face along spoke 1 0.0025 short, and beside the pair one step out 0.0027 was
// left for 0.0020). Not where the spokes start with more than two intervals (one made longer,
// another cut shorter): there the star solve, reading the steps, sums to one, where the plain
// pieces leave the star face 0.0038 short as under cap type 0 (the pair diagonal up spoke 1,
// round a valence-6 star spoke 4's line made 1.5 and a side of sector 0's star face split).
// So do the faces round a star whose single cut spoke was made longer than the rest and runs by
// an uneven face: the plain pieces of the first grips of the spokes two round from it read the
// shorter spoke past the star on its side too, 1/36 for about 1/20 at the first vertex of the
// spoke between (the pair one step out along the cut spoke: the star faces beside it 0.046
// short, 0.008 with the steps). Away from the uneven faces the longer spoke alone is cut, and the
// spoke grips across the star from it keep their plain pieces beside the pair, as the grips at
// its corners do (the ring pair round a valence-6 star, spoke 4's line set to 2: with the steps
// spoke 2's first grip read 2/63 for 1/36 at spoke 1's first vertex, 0.004 over); with no uneven
// side on a spoke also on faces sharing a side with the pair, which the grips at its corners
// read as the pair laid whole (0.0038 over at valence 5).
sorted_vector<uint32_t> facesKeepingPlainPiecesBesideSectorRegion(CorvexSurface& surface, uint32_t grip,
                                                                  const sorted_vector<uint32_t>& regionFaces)
{
    sorted_vector<uint32_t> kept;
    if (regionFaces.empty() || !hasNonUniformFaces(surface))
        return kept;
    const int32_t v = FnGrip(surface).getGripVert(static_cast<int32_t>(grip));
    if (compassCountOf(surface, v) != 4 || vertTouchesUnevenFace(surface, v))
        return kept;
    int32_t star = -1;
    anySpokeToStar(surface, v, [&](int32_t s, int32_t out) {
        if (!spokesAcrossStarDiffer(surface, s, linkOrNone(surface, out).Edge))
            return false;
        star = s;
        return true;
    });
    if (star < 0 || (!unevenSideAlongSpoke(surface, star, false) && !unevenCornerSpokeMeetsSpokesApart(surface, star)))
        return kept;
    const int32_t longerCut = singleSpokeLongerThanTheRest(surface, star) ? singleCutSpoke(surface, star) : -1;
    if (longerCut != -1) {
        const std::vector<int32_t> spoke = spokeVerts(surface, longerCut);
        for (std::size_t i = 0; i < spoke.size() && i < 3; ++i)
            if (vertTouchesUnevenFace(surface, spoke[i]))
                return kept;
    }
    const VertStar around(&surface, star);
    double longest = 0.0;
    for (int32_t n = 0; n < around.size(); ++n)
        longest = std::max(longest, linkKnotInterval(&surface, around.linkAt(n)));
    double shortest = longest;
    for (int32_t n = 0; n < around.size(); ++n)
        shortest = std::min(shortest, linkKnotInterval(&surface, around.linkAt(n)));
    // Whether the cut spokes start alike: at most two first intervals round the star.
    bool cutAlike = true;
    for (int32_t n = 0; n < around.size(); ++n) {
        const double first = linkKnotInterval(&surface, around.linkAt(n));
        cutAlike = cutAlike && (std::fabs(first - longest) <= surface.tolerance() ||
                                std::fabs(first - shortest) <= surface.tolerance());
    }
    int32_t own = -1;
    for (int32_t n = 0; n < around.size() && own < 0; ++n) {
        const std::vector<int32_t> spoke = spokeVerts(surface, around.linkAt(n));
        for (std::size_t i = 0; i < spoke.size() && i < 2; ++i)
            if (spoke[i] == v)
                own = n;
    }
    bool cutBesideUnevenCorner = false;
    for (int32_t n = 0; n < around.size(); ++n) {
        const bool cut = longerCut != -1 ? around.linkAt(n) == longerCut
                                         : linkKnotInterval(&surface, around.linkAt(n)) < longest - surface.tolerance();
        if (!cut)
            continue;
        if (surface.capType() != G0CAPS && !cutAlike) {
            const int32_t steps = (n - own + around.size()) % around.size();
            if (own < 0 || std::min(steps, around.size() - steps) > 2)
                return kept;
        }
        for (const int32_t m : {wrapIndex(n + 1, around.size()), wrapIndex(n - 1, around.size())}) {
            const int32_t first = linkOrNone(surface, linkOrNone(surface, around.linkAt(m)).Next).Vert;
            cutBesideUnevenCorner = cutBesideUnevenCorner || (first >= 0 && vertTouchesUnevenFace(surface, first));
        }
        // A cut spoke's second vertex is the first one before the cut.
        const std::vector<int32_t> spoke = spokeVerts(surface, around.linkAt(n));
        for (std::size_t i = 0; i < spoke.size() && i < 2; ++i)
            if (vertTouchesUnevenFace(surface, spoke[i]))
                return kept;
    }
    const bool keepSharedSides =
        longerCut != -1 ? !unevenSideAlongSpoke(surface, star, false) : !cutBesideUnevenCorner;
    for (const uint32_t face : regionFaces)
        if (!hasUnevenSides(surface, static_cast<int32_t>(face)) && touchesUnevenFace(surface, face) &&
            !faceTouchesStarVert(surface, face) && (keepSharedSides || !sharesSideWithUnevenFace(surface, face)) &&
            !alongSpokeWithSpokesAcrossApart(surface, face, star))
            kept.insert(face);
    return kept;
}

int32_t starFaceTowardsLongerSpokeAcross(const CorvexSurface& surface, int32_t star, int32_t spoke)
{
    SpokeAcrossApart at;
    return spokeAcrossApart(surface, star, spoke, at) ? at.longerFace : -1;
}

} // namespace cx4
