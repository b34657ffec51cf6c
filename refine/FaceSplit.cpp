// TopologyEditor::connectVerts: the face split between two boundary vertices.
#include "refine/TopologyEditor.h"

#include "cx4/mini_vector"
#include "grips/FnGrip.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "refine/MeshRepairServices.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace cx4 {

namespace {

// Cuts a face in two by a new edge between two of its boundary vertices. The walk from the origin
// link first records each link's vertex, kind and position in the face's frame; from these come
// the ends of the cut, its interval and, after the relinking, the place of the new half in the old
// frame. The old face keeps one loop and a new face takes the other. Cases that cannot be cut are
// turned away before the change record opens, so they leave no trace in the transaction. The
// recorded positions must predate the edit, because the halves have frames of their own
// afterwards.
struct CornerEntry {
    int32_t vert = -1;
    double u = 0.0;
    double v = 0.0;
};

// One end of the cut as the walk from the origin link finds it.
struct CutEnd {
    int32_t vert = -1;
    int32_t pos = -1; // links after the origin link
    int32_t before = -1;
    int32_t link = -1;
    bool oddSide = false;
    double x = 0.0;
    double y = 0.0;
    int32_t kind = 0;
};

// Replaces only the valence-offset bits and keeps the other flags of the link.
uint32_t withKind(uint32_t flags, int32_t kind)
{
    return (flags & ~kValenceOffsetMask) | static_cast<uint32_t>(kind);
}

// The valence is updated first so that the count reflects the current links; the split compares
// the counts from before and after it.
int32_t compassCountOf(const CorvexSurface& s, int32_t vert)
{
    const VertHandle h(vert, &s);
    h.updateValence();
    return h.compassCount();
}

// Whether the half's own frame, scaled by (su, sv) and shifted by (du, dv), puts each of its
// corners where the parent face's frame had them: only then do the pieces laid on the half carry
// back by that map alone. A shift is taken where it fits (su = sv = 1 exactly); otherwise the
// scale per direction is read off the corner farthest from the half's origin in it.
bool framedByPlacement(const CorvexSurface& s, int32_t half, const mini_vector<CornerEntry, 16>& parent, double du,
                       double dv, double tol, double& su, double& sv)
{
    IFacePos walk(&s, half);
    if (walk.getSideCount() != 4)
        return false;
    mini_vector<CornerEntry, 16> own; // the half's corners, each with its place in the parent
    mini_vector<CornerEntry, 16> there;
    for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
        const int32_t vert = walk.getVertIndex(k);
        const auto at =
            std::find_if(parent.begin(), parent.end(), [&](const CornerEntry& c) { return c.vert == vert; });
        // A vertex without a place in the parent gives nothing to compare with, so the half counts
        // as not framed.
        if (at == parent.end())
            return false;
        const Point<2, double, 1> p = walk.getPosAt(k);
        own.push_back({vert, p.x, p.y});
        there.push_back(*at);
    }
    const auto fits = [&](double a, double b) {
        for (std::size_t k = 0; k < own.size(); ++k)
            if (std::abs(du + a * own[k].u - there[k].u) > tol || std::abs(dv + b * own[k].v - there[k].v) > tol)
                return false;
        return true;
    };
    su = 1.0;
    sv = 1.0;
    if (fits(1.0, 1.0))
        return true;
    // The farthest corner gives the scale with the least relative error. If the half's own frame
    // has that corner at u = 4 and the parent had it at 3 with du = 1, su is (3 - 1) / 4 = 0.5.
    std::size_t farS = 0;
    std::size_t farT = 0;
    for (std::size_t k = 1; k < own.size(); ++k) {
        farS = std::abs(own[k].u) > std::abs(own[farS].u) ? k : farS;
        farT = std::abs(own[k].v) > std::abs(own[farT].v) ? k : farT;
    }
    if (std::abs(own[farS].u) <= tol || std::abs(own[farT].v) <= tol)
        return false;
    su = (there[farS].u - du) / own[farS].u;
    sv = (there[farT].v - dv) / own[farT].v;
    // A scale whose effect at the farthest corner stays within tolerance becomes exactly 1, since
    // the log compares with 1.0 exactly. With u = 4 and a tolerance of 0.001, su may be off by
    // 0.00025.
    if (std::abs(su - 1.0) <= tol / std::abs(own[farS].u))
        su = 1.0;
    if (std::abs(sv - 1.0) <= tol / std::abs(own[farT].v))
        sv = 1.0;
    // A zero or mirrored scale is refused, and the scales read off single corners must then fit
    // the rest of them too.
    return su > tol && sv > tol && fits(su, sv);
}

void logPlacement(TopologyManip& manip, int32_t source, int32_t face, double du, double dv, double su, double sv)
{
    manip.beginChange(kFacePlaced);
    manip.logInt(source);
    manip.logInt(face);
    manip.logInt(4);
    manip.logDouble(du);
    manip.logDouble(dv);
    // The scales are written as a pair or not at all, so a record holds five values for a pure
    // shift and seven otherwise.
    if (su != 1.0 || sv != 1.0) {
        manip.logDouble(su);
        manip.logDouble(sv);
    }
    manip.notifyChange();
}

} // namespace

// Both vertex arguments can come back exchanged, even when the result is an empty handle, so a
// caller must read them again before pairing them with data of its own. A negative interval asks
// for one worked out from the face; zero is taken as given.
EdgeHandle TopologyEditor::connectVerts(TopologyManip& manip, int32_t& first, int32_t& second, int32_t face,
                                        double interval)
{
    CorvexSurface& s = *mSurface;
    if (!isLiveFace(s, face))
        return {};
    IFacePos walk(&s, face);
    const int32_t count = walk.getLinkCount();
    if (count == 0)
        return {};
    mini_vector<CornerEntry, 16> corners;
    std::vector<CutEnd> at(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        const Point<2, double, 1> p = walk.getPosAt(k);
        CutEnd& e = at[static_cast<size_t>(k)];
        e.vert = walk.getVertIndex(k);
        e.pos = k;
        e.link = walk.getLinkIndex(k);
        e.before = walk.getLinkIndex(k - 1);
        e.oddSide = (walk.getSide(k) & 1) != 0;
        e.kind = walk.getLinkKind(k);
        e.x = p.x;
        e.y = p.y;
        corners.push_back({e.vert, p.x, p.y});
    }
    if (first == second)
        return {};

    int32_t p1 = -1;
    for (int32_t k = 0; k < count && p1 == -1; ++k)
        if (at[static_cast<size_t>(k)].vert == first)
            p1 = k;
    // The search goes round from the first end, so a second vertex that the loop passes more than
    // once is taken at its next occurrence after the first.
    int32_t p2 = -1;
    for (int32_t j = 0; j < count && p1 != -1 && p2 == -1; ++j)
        if (at[static_cast<size_t>((p1 + j) % count)].vert == second)
            p2 = (p1 + j) % count;
    if (p1 == -1 || p2 == -1)
        return {};
    CutEnd a = at[static_cast<size_t>(p1)];
    CutEnd b = at[static_cast<size_t>(p2)];
    const bool fourSided = walk.getSideCount() == 4;
    const bool sidePoints = fourSided && a.kind != 0 && b.kind != 0;
    // The side of the vertex passed second, before any exchange.
    const int32_t secondSide = walk.getSide(p2);
    // Away from the origin link the end met earlier becomes a: positions 3 and 1 are exchanged, 1
    // and 3 are not. A first end at position 0 is exchanged as well, so with 0 and 2 the new face
    // gets the links from 2 on and the origin link stays with the old face.
    const bool exchanged = !(a.pos != 0 && a.pos <= b.pos);
    if (exchanged) {
        std::swap(a, b);
        std::swap(first, second);
    }

    const double tol = s.tolerance();
    bool vertical = false;
    bool diagonal = false;
    double value = 0.0;
    const int32_t origin = s.faces()[face].OriginLink;
    if (sidePoints) {
        if (!walk.hasReflexCorner() || a.link == origin || b.link == origin) {
            IFacePos sides(&s, face);
            // The mean of the two sides next to the one holding the second vertex: if that is side
            // 0 and sides 1 and 3 measure 4 and 6, the cut gets 5. For ends on adjoining sides the
            // choice of end matters, which is why the side was read before the exchange.
            value = 0.5 * (sides.getSideLength(secondSide + 1) + sides.getSideLength(secondSide + 3));
        } else if (a.x == b.x || std::abs(a.x - b.x) <= tol) {
            value = std::abs(a.y - b.y);
            vertical = true;
        } else if (std::abs(a.y - b.y) <= tol) {
            value = std::abs(a.x - b.x);
        } else {
            // A cut that follows neither direction takes the sum of both offsets: from (1, 0) to
            // (3, 2) that is 4.
            value = std::abs(a.x - b.x) + std::abs(a.y - b.y);
            diagonal = true;
        }
    } else {
        double sum = 0.0;
        int32_t cornerLinks = 0;
        for (const CutEnd& e : at) {
            sum += linkKnotInterval(&s, e.link);
            cornerLinks += e.kind == 0;
        }
        // The mean side length, as links of kind 0 are the corners: intervals adding up to 12
        // round three corners give 4. Without a corner the whole sum is used, which avoids a
        // division by zero.
        value = cornerLinks > 0 ? sum / cornerLinks : sum;
    }
    if (interval >= 0.0)
        value = interval;

    // Vertices that follow each other in the loop are already joined by an edge, and a cut there
    // would leave a half of two links.
    if (s.links()[a.link].Next == b.link || s.links()[b.link].Next == a.link)
        return {};

    manip.beginChange(kFaceSplit);
    ChangeScope scope(manip);
    manip.logInt(face);
    manip.logInt(first);
    manip.logInt(second);
    manip.logInt(a.link);
    manip.logInt(b.link);
    manip.notifyChange();

    logVertChange(s, manip, first);
    logVertChange(s, manip, second);
    const int32_t compassA = compassCountOf(s, first);
    const int32_t compassB = compassCountOf(s, second);

    const int32_t edge = manip.createEdge();
    const int32_t n1 = manip.createLink();
    const int32_t n2 = manip.createLink();
    // The link that leaves the vertex the caller passed first is attached first, whichever way the
    // ends were exchanged.
    manip.attachLinkToEdge(edge, exchanged ? n2 : n1);
    manip.attachLinkToEdge(edge, exchanged ? n1 : n2);

    const auto setCorner = [&](const CutEnd& end, int32_t newLink) {
        // At an end of kind 2 one of the two links gets kind 1 and the other 0, so the boundary
        // runs straight on in one half and turns a corner in the other. With vertical false and an
        // odd side, the new link gets the 1. Other ends, and both ends of a diagonal cut, become
        // corners in both halves.
        if (end.kind == 2 && !diagonal) {
            manip.setLinkFlags(newLink, withKind(s.links()[newLink].Flags, vertical != end.oddSide ? 1 : 0));
            manip.setLinkFlags(end.link, withKind(s.links()[end.link].Flags, vertical == end.oddSide ? 1 : 0));
        } else {
            manip.setLinkFlags(newLink, withKind(s.links()[newLink].Flags, 0));
            manip.setLinkFlags(end.link, withKind(s.links()[end.link].Flags, 0));
        }
    };
    setCorner(a, n1);
    setCorner(b, n2);

    const int32_t newFace = manip.createFace(mPlaceAfterSource ? face : -1);
    manip.setFaceFlags(newFace, s.faces()[face].Flags);
    manip.setFaceOrigin(newFace, a.link);
    // The old origin link is moving to the new face, so the old face starts at n1, which leaves
    // the same vertex and keeps the frame's origin in place.
    if (s.faces()[face].OriginLink == a.link)
        manip.setFaceOrigin(face, n1);

    manip.setLinkVert(n1, first);
    manip.setLinkVert(n2, second);

    // With links 0 to 3, a at 1 and b at 3, the old face becomes 0, n1, 3 and the new one 1, 2,
    // n2.
    manip.setNextLink(a.before, n1);
    manip.setPrevLink(n1, a.before);
    manip.setNextLink(n1, b.link);
    manip.setPrevLink(b.link, n1);
    manip.setNextLink(b.before, n2);
    manip.setPrevLink(n2, b.before);
    manip.setNextLink(n2, a.link);
    manip.setPrevLink(a.link, n2);

    manip.setLinkFace(n1, face);
    manip.setLinkFace(n2, newFace);
    manip.setInterval(edge, value);

    // The walk ends at n2, which already carries the new face, so that link must be set before it.
    int32_t link = s.links()[n2].Next;
    for (int64_t steps = 0; steps < walkBound(s) && isLiveLink(s, link) && s.links()[link].Face != newFace;
         ++steps) {
        manip.setLinkFace(link, newFace);
        link = s.links()[link].Next;
    }

    FnGrip grips(s);
    if (grips.hasGrips()) {
        // A compound grip is dropped only where the cut changed the vertex's compass count.
        if (compassCountOf(s, first) != compassA && grips.hasCompoundGrip(first))
            grips.removeCompoundGrip(manip, first);
        if (compassCountOf(s, second) != compassB && grips.hasCompoundGrip(second))
            grips.removeCompoundGrip(manip, second);
    }

    const int32_t newOrigin = s.faces()[newFace].OriginLink;
    // The origin must be a corner, but a.link can have kind 1 after the cut; the next link of kind
    // 0 then takes over.
    if (valenceOffset(s.links()[newOrigin]) != 0) {
        int32_t l = s.links()[newOrigin].Next;
        for (int64_t steps = 0; steps < walkBound(s) && isLiveLink(s, l) && l != newOrigin; ++steps) {
            if (valenceOffset(s.links()[l]) == 0) {
                manip.setFaceOrigin(newFace, l);
                break;
            }
            l = s.links()[l].Next;
        }
    }

    if (sidePoints) {
        // Halves of an uneven face are placed too, but only where both frames are shifts or
        // scales of the parent's; otherwise the new face keeps its origin and the split stays
        // unplaced.
        const bool even =
            std::abs(faceDisparityService(s, face)) <= tol && std::abs(faceDisparityService(s, newFace)) <= tol;
        IFacePos oldWalk(&s, face);
        IFace newWalk(&s, newFace);
        if (oldWalk.getSideCount() == 4 && newWalk.getSideCount() == 4 && oldWalk.seekEdge(edge) &&
            newWalk.seekEdge(edge)) {
            const int32_t unturned = s.faces()[newFace].OriginLink;
            const int32_t s1 = oldWalk.getSide();
            const int32_t s2 = newWalk.getSide();
            // In a shared frame the cut lies on opposite sides of the halves. With s1 = 0 and s2 =
            // 3 the new face restarts at side 1, which turns its side 3 into side 2. Adding 4
            // keeps the remainder from going negative.
            if (s2 != (s1 + 2) % 4) {
                newWalk.restartAtSide(((s2 - (s1 + 2)) % 4 + 4) % 4);
                manip.setFaceOrigin(newFace, newWalk.getLinkIndex(0));
            }
            const int32_t originVert = s.links()[s.faces()[newFace].OriginLink].Vert;
            bool placed = false;
            for (const CornerEntry& c : corners) {
                if (c.vert != originVert)
                    continue;
                double su = 1.0, sv = 1.0, oldSu = 1.0, oldSv = 1.0;
                // The old half is tested without a shift because its origin vertex has not moved;
                // the new one is shifted by its origin's old position.
                if (!even && !(framedByPlacement(s, face, corners, 0.0, 0.0, tol, oldSu, oldSv) &&
                               framedByPlacement(s, newFace, corners, c.u, c.v, tol, su, sv)))
                    break;
                logPlacement(manip, face, newFace, c.u, c.v, su, sv);
                // The half that keeps the face is placed in its own old frame after the other,
                // which is placed in the frame before the cut.
                if (oldSu != 1.0 || oldSv != 1.0)
                    logPlacement(manip, face, face, 0.0, 0.0, oldSu, oldSv);
                placed = true;
                break;
            }
            // Without a placement the turned origin has no purpose, so an uneven half gets back
            // the one it had.
            if (!placed && !even && s.faces()[newFace].OriginLink != unturned)
                manip.setFaceOrigin(newFace, unturned);
        }
    }
    return {edge, &s};
}

} // namespace cx4
