/*
 * Fits a grip's function to the star regions it reaches by replacing its Elems on the region
 * faces. The entry point numbers the links round the grip's vertex by compass slot, counts the
 * ring faces among them and picks one of four cases, two of which are defined here. Both cut a
 * copy of the function by knot insertion, compare the weights the cuts give with those the shared
 * combination cache holds, and leave the diagonal case alone or place one whole function on a
 * spoke when they agree. Otherwise each Elem becomes several weighted pieces. Elems are listed
 * before any is changed, since placing pieces alters the store being walked.
 */
#include "refine/StarElemCorrector.h"

#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "cx4/KnotVector"
#include "foundation/Enums.h"
#include "geometry/BFun.h"
#include "grips/FnGrip.h"
#include "navigation/GripWalker.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "patches/ElemPlacement.h"
#include "refine/StarElemPieces.h"
#include "surface/CorvexSurface.h"

#include <cmath>

namespace cx4 {

StarElemCorrector::StarElemCorrector(CorvexSurface& surface) : mSurface(&surface), mCombCache(&surface)
{
    mCombCache.startRecording();
}

// Finds the link whose span, from its own slot up to the next link's, holds c. With four slots and
// links at 0, 1 and 3, c = 2 is one past link 1, whose span is 2, so link 1 covers it.
const StarElemCorrector::RingLink* StarElemCorrector::Ring::covering(int32_t c) const
{
    if (compassSize <= 0)
        return nullptr;
    const int32_t wanted = wrapIndex(c, compassSize);
    // A T-junction link covers the slots after its own up to the next link's.
    for (std::size_t i = 0; i < links.size(); ++i) {
        const int32_t from = links[i].compass;
        const int32_t to = links[(i + 1) % links.size()].compass;
        const int32_t span = wrapIndex(to - from, compassSize);
        // A lone link is its own successor, so its span comes out 0 and is read as the whole
        // compass.
        if (wrapIndex(wanted - from, compassSize) < (span == 0 ? compassSize : span))
            return &links[i];
    }
    return nullptr;
}

StarElemCorrector::Ring StarElemCorrector::ringOf(int32_t vert) const
{
    Ring ring;
    const CorvexSurface& s = *mSurface;
    const VertStar star(mSurface, vert);
    ring.compassSize = star.getValence();
    const int32_t direction = vertOrNone(s, vert).OrientDirection;
    // The range test also guards the table lookup below, which is indexed by the direction itself.
    ring.oriented = direction >= NORTH && direction <= WEST;
    // Without a regular direction the numbering starts at the first link.
    int32_t compass = ring.oriented ? kCompassOfDirection[direction] : 0;
    for (int32_t i = 0; i < star.size(); ++i) {
        const int32_t link = star.linkAt(i);
        const LinkData& data = linkOrNone(s, link);
        ring.links.push_back({link, data.Face, data.Edge, wrapIndex(compass, ring.compassSize)});
        // A plain link advances one slot; a link with a valence offset of 1 advances two and
        // leaves the gap that covering() assigns to it.
        compass += valenceOffset(data) + 1;
    }
    return ring;
}

std::vector<ElementIndex> StarElemCorrector::gripElemsOn(uint32_t grip, const sorted_vector<uint32_t>& faces)
{
    std::vector<ElementIndex> out;
    const ElementStore& store = requireBFunExtension(*mSurface).elemCache();
    // A ceiling on the steps, so that the walk ends even if the chain were to loop.
    const uint64_t bound = store.maxListSize() * kElemListCount + 1;
    ElementIndex e = store.headLookup(store.gripHeads(), grip);
    for (uint64_t n = 0; e != kNoElem && store.exists(e) && n < bound; ++n) {
        if (faces.contains(store.getFace(e)))
            out.push_back(e);
        e = store.getNextOnGrip(e);
    }
    return out;
}

// Walks the face's chain and filters by grip, the reverse of gripElemsOn, for the irregular
// rebuild, whose pieces differ from face to face.
std::vector<ElementIndex> StarElemCorrector::faceElemsOf(uint32_t grip, uint32_t face)
{
    std::vector<ElementIndex> out;
    const ElementStore& store = requireBFunExtension(*mSurface).elemCache();
    const uint64_t bound = store.maxListSize() * kElemListCount + 1;
    ElementIndex e = store.headLookup(store.faceHeads(), face);
    for (uint64_t n = 0; e != kNoElem && store.exists(e) && n < bound; ++n) {
        if (store.getGrip(e) == grip)
            out.push_back(e);
        e = store.getNextOnFace(e);
    }
    return out;
}

// A null combination counts as one that gives the grip no weight.
double StarElemCorrector::gripWeight(const Comb* comb, uint32_t grip) const
{
    return comb ? comb->getWeight(static_cast<int32_t>(grip)) : 0.0;
}

void StarElemCorrector::placePieces(ElementIndex e, uint32_t grip, const std::vector<Piece>& pieces)
{
    ExBFun& bfun = requireBFunExtension(*mSurface);
    // Read before the loop, because the first accepted piece reuses e; every piece goes on this
    // one face.
    const auto face = static_cast<int32_t>(bfun.elemCache().getFace(e));
    ElementIndex slot = e;
    for (const Piece& piece : pieces) {
        ElementIndex target = slot;
        // The slot is given up only on success, so a rejected first piece leaves e for the next
        // one to reuse.
        if (piece.knots && createElemAtFacePos(*mSurface, face, grip, piece.origin, *piece.knots, piece.weight, target))
            slot = kNoElem;
    }
    if (slot == e)
        FnBFun(mSurface).removeElem(e);
}

void StarElemCorrector::correctGrip(uint32_t grip, const sorted_vector<uint32_t>& regionFaces,
                                    const sorted_vector<uint32_t>& ringFaces)
{
    const int32_t vert = FnGrip(*mSurface).getGripVert(static_cast<int32_t>(grip));
    if (!isLiveVert(*mSurface, vert))
        return;
    const Ring ring = ringOf(vert);
    const auto n = static_cast<int32_t>(ring.links.size());
    if (n == 0)
        return;
    // Tested before the orientation, since the irregular rebuild works sector by sector and needs
    // no compass start.
    if (ring.compassSize != 4) {
        rebuildIrregular(grip, regionFaces);
        return;
    }
    if (!ring.oriented)
        return; // four slots without a start: no numbering to correct by

    const auto isRing = [&](int32_t i) {
        return ringFaces.contains(static_cast<uint32_t>(ring.links[static_cast<std::size_t>(i)].face));
    };
    // Seeding with the last link lets a run of ring faces cross the end of the list. With ring
    // faces at slots 3 and 0, link 0 counts as adjacent without setting the start, and link 3 then
    // sets it to 3, the first face of the pair.
    bool prevIn = isRing(n - 1);
    int32_t count = 0;
    bool adjacent = false;
    int32_t start = 0;
    for (int32_t i = 0; i < n; ++i) {
        const bool in = isRing(i);
        count += in ? 1 : 0;
        if (prevIn && in)
            adjacent = true;
        if (in && !prevIn)
            start = ring.links[static_cast<std::size_t>(i)].compass;
        prevIn = in;
    }
    if (count == 1)
        correctDiagonal(grip, regionFaces, start);
    else if (count == 2 && adjacent)
        correctSpoke(grip, regionFaces, start);
    else
        rebuildRegular(grip, regionFaces);
}

void StarElemCorrector::correctDiagonal(uint32_t grip, const sorted_vector<uint32_t>& regionFaces, int32_t c)
{
    const FnGrip grips(*mSurface);
    const int32_t vert = grips.getGripVert(static_cast<int32_t>(grip));
    const Ring ring = ringOf(vert);
    const RingLink* at = ring.covering(c);
    if (!at || at->face == -1)
        return;
    const int32_t d1 = compassDirection(c);
    const int32_t d2 = compassDirection(c + 1);
    // Only the grip at the corner of this sector is cut; the vertex's other grips keep their
    // Elems.
    if (static_cast<int32_t>(grip) != grips.getSectorCornerGrip(vert, c))
        return;

    BFun s;
    BFun r;
    BFun q;
    getBFunByIndex(*mSurface, s, grip);
    const double h1 = s.getInterval(d1, 0);
    const double h2 = s.getInterval(d2, 0);
    // Each cut splits off a part centred on the new knot: r lies half a span along d1, and q, cut
    // from r, half a span along d2 as well. For c = 0 with unit spans and an unturned origin, r
    // moves by (0, 0.5) and q by (-0.5, 0.5).
    s.insertKnot(d1, h1 / 2, r, mSurface->tolerance());
    r.insertKnot(d2, h2 / 2, q, mSurface->tolerance());
    // Weights are read after both cuts, because a cut also changes the function it is made in.
    const double ws = s.mComb.getWeight(static_cast<int32_t>(grip));
    const double wr = r.mComb.getWeight(static_cast<int32_t>(grip));
    const double wq = q.mComb.getWeight(static_cast<int32_t>(grip));
    const double h = gripWeight(mCombCache.getComb(static_cast<uint32_t>(at->face)), grip);
    if (sameWeight(wq, h))
        return;

    const PieceOffset o1 = directionOffset(d1, h1 / 2);
    const PieceOffset o2 = directionOffset(d2, h2 / 2);
    const ElementStore& store = requireBFunExtension(*mSurface).elemCache();
    for (const ElementIndex e : gripElemsOn(grip, regionFaces)) {
        const ElemOrigin o = store.getOrigin(e);
        const ElemOrigin p1 = shifted(o, o1);
        const ElemOrigin p2 = shifted(p1, o2);
        // s and r keep the weights of the cut; only q, the part nearest the ring face, takes the
        // face's weight.
        placePieces(e, grip, {{o, &s.mKnots, ws}, {p1, &r.mKnots, wr}, {p2, &q.mKnots, h}});
    }
}

void StarElemCorrector::correctSpoke(uint32_t grip, const sorted_vector<uint32_t>& regionFaces, int32_t c)
{
    const FnGrip grips(*mSurface);
    const auto g32 = static_cast<int32_t>(grip);
    const int32_t vert = grips.getGripVert(g32);
    // Sector c lies between spokes c and c + 1, so the spoke shared by the two ring faces is c +
    // 1. For c = 3 that is slot 0: db is NORTH, dc EAST and de WEST.
    const int32_t d = wrapIndex(c + 1, 4);
    const int32_t db = compassDirection(d);
    const int32_t dc = compassDirection(c);
    const int32_t de = compassDirection(c + 2);

    // Without a compound valence there is nothing to wrap by, so the vertex's own grip stands in
    // for the sector before.
    const int32_t valence = grips.getCompoundValence(vert);
    const int32_t before = valence != 0 ? grips.getSectorCornerGrip(vert, wrapIndex(d - 1, valence))
                                        : grips.getVertGrip(vert);
    if (g32 != grips.getSectorCornerGrip(vert, d) && g32 != before && g32 != grips.getSpokeEndGrip(vert, d))
        return;
    const Ring ring = ringOf(vert);
    const RingLink* spoke = ring.covering(d);
    if (!spoke || spoke->edge == -1)
        return;

    GripWalker a(mSurface, g32, d, 2);
    GripWalker b(mSurface, g32, d, 1);
    // The second step measures the interval beyond the spoke's end, once for each walk.
    for (int32_t k = 0; k < 2; ++k) {
        a.step();
        b.step();
    }
    const double lA = a.getLastStep();
    const double lB = b.getLastStep();

    BFun g;
    BFun p;
    BFun w;
    BFun r;
    BFun s;
    getBFunByIndex(*mSurface, g, grip);
    const double avg = (lB + lA) / 2;
    // Set before the cuts so that the parts made from g inherit the mean; w and r get their own
    // walk's length afterwards.
    g.mKnots.setInterval(db, 1, avg);
    const double hC = g.getInterval(dc, 0) / 2;
    const double hB = g.getInterval(db, 0) / 2;
    const double hE = g.getInterval(de, 0) / 2;
    g.insertKnot(db, hB, p, mSurface->tolerance());
    p.insertKnot(dc, hC, w, mSurface->tolerance());
    p.insertKnot(de, hE, r, mSurface->tolerance());
    // w was split off before the cut towards de, so it needs that knot too. Its centre lies hC
    // towards dc, which makes the distance hE + hC: with unit spans, 0.5 + 0.5 = 1.
    w.insertKnot(de, hE + hC, s, mSurface->tolerance());
    w.mKnots.setInterval(db, 1, lA);
    r.mKnots.setInterval(db, 1, lB);
    const double wg = g.mComb.getWeight(g32);
    const double ww = w.mComb.getWeight(g32);
    // The part s split off w is centred on the spoke line like p and has the same knots, so the
    // two count as one piece with the summed weight.
    const double wps = p.mComb.getWeight(g32) + s.mComb.getWeight(g32);
    const double wr = r.mComb.getWeight(g32);

    const auto edge = static_cast<uint32_t>(spoke->edge);
    const int32_t sector = grips.getEdgeSector(g32, spoke->edge);
    const double g0 = gripWeight(mCombCache.getGripComb(grip, d, false), grip);
    // A sector beyond the edge's positions has no edge point to weight the grip.
    const double ge = sector < mCombCache.edgePositionCount(edge) ? gripWeight(mCombCache.getEdgeComb(edge, sector), grip)
                                                                  : 0.0;
    const double g1 = gripWeight(mCombCache.getGripComb(grip, d, true), grip);

    const ElementStore& store = requireBFunExtension(*mSurface).elemCache();
    // One function with the mean interval beyond the spoke's end stands for the pieces only
    // when both walks there measure the same: past a star vertex they come out on different
    // spokes, and one of them may have been split (the mean then loses the sum).
    const bool evenBeyond = std::fabs(lA - lB) <= mSurface->tolerance();
    if (evenBeyond && sameWeight(ww, g0) && sameWeight(wps, ge) && sameWeight(wr, g1)) {
        KnotVector k;
        // The knots are fetched afresh because g has been cut by now.
        getGripKnots(*mSurface, grip, k);
        k.setInterval(db, 1, avg);
        for (const ElementIndex e : gripElemsOn(grip, regionFaces)) {
            // Passing e as the target rewrites it in place, so the grip keeps one Elem here unless
            // the face rejects the function.
            ElementIndex target = e;
            if (!createElemAtFacePos(*mSurface, static_cast<int32_t>(store.getFace(e)), store.getGrip(e),
                                     store.getOrigin(e), k, 1.0, target))
                FnBFun(mSurface).removeElem(e);
        }
        return;
    }

    const PieceOffset oB = directionOffset(db, hB);
    const PieceOffset oC = directionOffset(dc, hC);
    const PieceOffset oE = directionOffset(de, hE);
    for (const ElementIndex e : gripElemsOn(grip, regionFaces)) {
        const ElemOrigin o = store.getOrigin(e);
        const ElemOrigin p1 = shifted(o, oB);
        const ElemOrigin p2 = shifted(p1, oC);
        const ElemOrigin p3 = shifted(p1, oE);
        // Only the part left at the grip keeps its weight from the cut; the three moved along the
        // spoke take theirs from the cache, with w and r to either side of p.
        placePieces(e, grip, {{o, &g.mKnots, wg}, {p2, &w.mKnots, g0}, {p1, &p.mKnots, ge}, {p3, &r.mKnots, g1}});
    }
}

} // namespace cx4
