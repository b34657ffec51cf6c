// The two cases of the star-region corrector that rebuild a grip's function near its own
// vertex from local pieces weighted by the cached combinations of faces, edge points and grip
// slots.
#include "refine/StarElemCorrector.h"

#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "cx4/KnotVector"
#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "patches/GripElems.h"
#include "refine/StarElemPieces.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

#include <array>
#include <optional>

namespace cx4 {

namespace {

struct LocalPiece {
    KnotVector knots;
    double weight = 0.0;
};

// Entry e of side k of a face's records; none when the face has fewer sides.
std::optional<double> sideEntry(const std::vector<FaceSideRecord>& d, int32_t k, int32_t e)
{
    const auto side = static_cast<std::size_t>(((k % 4) + 4) % 4);
    if (side >= d.size())
        return std::nullopt;
    return d[side].slots[static_cast<std::size_t>(e)];
}

// The face piece's knots from the face's records read from side k: the corner piece of a
// regular vertex (halve 0) or the face piece of a star vertex (halve 1). The face's own span
// along T is the length of side k + tSide. False when a side the piece reads is missing. The
// span past side k + 1 is read on side k + 2's line, or with ownLine on side k's.
bool faceKnots(const std::vector<FaceSideRecord>& d, int32_t k, bool starVertex, KnotVector& out, int32_t tSide = 1,
               bool ownLine = false)
{
    const auto s3e1 = sideEntry(d, k + 3, 1);
    const auto s0e0 = sideEntry(d, k, 0);
    const auto s0e1 = sideEntry(d, k, 1);
    const auto s1e0 = sideEntry(d, k + tSide, 0);
    const auto s1e1 = ownLine ? sideEntry(d, k, 2) : sideEntry(d, k + 1, 1);
    const auto s2e1 = sideEntry(d, k + 2, 1);
    if (!s3e1 || !s0e0 || !s0e1 || !s1e0 || !s1e1 || !s2e1)
        return false;
    const double h = starVertex ? 0.5 : 1.0;
    out = KnotVector({*s3e1 * h, *s0e0 / 2, *s0e0 / 2, *s1e1}, {*s0e1 * h, *s1e0 / 2, *s1e0 / 2, *s2e1});
    return true;
}

// The face across the first link after the walk's own on the given side of its face; -1 at
// the border or without such a link.
int32_t faceAcrossSide(const CorvexSurface& surface, IFace& walk, int32_t side)
{
    for (int32_t i = 1; i < walk.getLinkCount(); ++i)
        if (walk.getSide(i) == wrapIndex(side, walk.getSideCount())) {
            const LinkData& far = linkOrNone(surface, walk.getLinkIndex(i));
            return far.Opp == walk.getLinkIndex(i) ? -1 : linkOrNone(surface, far.Opp).Face;
        }
    return -1;
}

// Whether the edge's own link ends at the vertex (the link after it starts there).
bool edgeIsForwardAt(const CorvexSurface& s, int32_t edge, int32_t vert)
{
    return linkOrNone(s, linkOrNone(s, edgeOrNone(s, edge).Link).Next).Vert == vert;
}

double interval(const KnotVector& k, int32_t direction) { return k.getInterval(direction, 0); }

// The share of a cubic B-spline, over the spans behind, first and second round its anchor, that
// its piece from the anchor takes once the middles of the first span and of the one behind are
// knots: a star's face piece stands for that piece of a plain function.
double firstPieceShare(double behind, double first, double second)
{
    const double sum = behind + first + second;
    return sum > 0.0 ? (first / 2 + second) / sum : 0.0;
}

// A star's face piece that reads a long side past the star face's far sides on the star's own
// lines, where the faces off those lines read a shorter span (see rebuildIrregular).
struct FarSpans {
    double plain = 0.0;                   // the weight the sector's plain function gives the piece
    std::optional<double> alongS, alongT; // the shorter spans past the far sides, off the own lines
    int32_t acrossS = -1;                 // the faces across those sides
    int32_t acrossT = -1;
};

// For a star's face piece read from side k of the face's records (faceKnots, own being its
// knots): the spans past the far sides read on the far lines where they are shorter than on
// the star's own lines (a long side lies on those). None where the piece's plain weight is not
// that of its sector's plain function, whose net excess the faces handed to the star steps add
// (a spoke cut alone next to the sector, which reads a compromise behind the star there). A span
// behind the star cut shorter than the first span reads the far line too: with the star face
// across subdivided, the long side read there left the face along spoke 0 beside the pair one
// step out 0.0022 over at the uneven face's corner.
std::optional<FarSpans> readFarSpans(const CorvexSurface& surface, IFace& walk, int32_t out,
                                     const std::vector<FaceSideRecord>& d, int32_t k, const KnotVector& own)
{
    const double tol = surface.tolerance();
    const auto& v = own.mIntervals;
    const double behindS = 2 * v[0];
    const double firstS = v[1] + v[2];
    const double behindT = 2 * v[4];
    const double firstT = v[5] + v[6];
    FarSpans far;
    far.plain = firstPieceShare(behindS, firstS, v[3]) * firstPieceShare(behindT, firstT, v[7]);
    const KnotVector sector = starSectorExcessKnots(surface, out);
    const auto& q = sector.mIntervals;
    if (q.size() < 8 ||
        !sameWeight(far.plain, firstPieceShare(q[1], q[2], q[3]) * firstPieceShare(q[5], q[6], q[7])))
        return std::nullopt;
    const auto s = sideEntry(d, k + 1, 1);
    if (s && *s < v[3] - tol)
        far.alongS = *s;
    const auto t = sideEntry(d, k + 1, 2);
    if (t && *t < v[7] - tol)
        far.alongT = *t;
    if (!far.alongS && !far.alongT)
        return std::nullopt;
    far.acrossS = faceAcrossSide(surface, walk, k + 1);
    far.acrossT = faceAcrossSide(surface, walk, k + 2);
    return far;
}

// The corner piece of a regular vertex at corner c + 1 of a plain quad read from side k (see
// faceKnots): two of its spans past the sides are read through the corners away from the grip,
// where its function does not end. Past a face of uneven sides that line meets the face's other
// side (0.75 where the grip's row has 0.5) and the piece ran past the grip's knot line (a cut
// cell at the uneven pair's corner missed by 0.0037 beside it). There the span is read on the
// grip's own line; past a star that line has no next interval, and the reading stays.
void readSpansOnGripLines(const CorvexSurface& surface, IFace& walk, const std::vector<FaceSideRecord>& d,
                          int32_t k, int32_t c, KnotVector& knots)
{
    if (walk.getLinkCount() != 4 || walk.getSideCount() != 4)
        return;
    const bool endS = c == 0 || c == 1; // the grip's corner lies at the face's far end along S
    const bool endT = c == 1 || c == 2; // and along T
    // The span past side k + m, read through corner k + m or k + m + 1, and its entry in the knots.
    const struct {
        std::optional<double> value;
        std::size_t entry;
    } spans[4] = {{endS ? sideEntry(d, k, 1) : sideEntry(d, k + 3, 2), 4},
                  {endT ? sideEntry(d, k + 1, 1) : sideEntry(d, k, 2), 3},
                  {endS ? sideEntry(d, k + 1, 2) : sideEntry(d, k + 2, 1), 7},
                  {endT ? sideEntry(d, k + 2, 2) : sideEntry(d, k + 3, 1), 0}};
    for (int32_t m = 0; m < 4; ++m) {
        const int32_t link = walk.getLinkIndex(m);
        const LinkData& side = linkOrNone(surface, link);
        const int32_t beyond = side.Opp == link || side.Opp < 0 ? -1 : linkOrNone(surface, side.Opp).Face;
        const auto& span = spans[m];
        if (span.value && beyond != -1 && hasUnevenSides(surface, beyond) &&
            !VertHandle(walk.getVertIndex(m), &surface).isStar())
            knots.mIntervals[span.entry] = *span.value;
    }
}

} // namespace

void StarElemCorrector::rebuildRegular(uint32_t grip, const sorted_vector<uint32_t>& regionFaces)
{
    const CorvexSurface& surface = *mSurface;
    const FnGrip grips(surface);
    const int32_t vert = grips.getGripVert(static_cast<int32_t>(grip));
    if (!isLiveVert(surface, vert))
        return;
    const Ring ring = ringOf(vert);
    // Four corners and four spokes, or nothing is rebuilt: a T-junction or boundary vertex
    // leaves pieces unmade that the frames would read.
    if (ring.compassSize != 4 || ring.links.size() != 4 || !ring.oriented)
        return;

    std::array<std::optional<LocalPiece>, 4> corners;
    std::array<std::vector<LocalPiece>, 4> spokes;
    for (const RingLink& at : ring.links) {
        const int32_t c = at.compass;
        if (at.face == -1 || at.edge == -1)
            return;

        // Corner piece on the face between spokes c and c + 1.
        IFace walk(mSurface, at.face);
        if (!walk.seekLink(at.link) || walk.getLinkCount() == 0)
            return;
        walk += wrapIndex(3 - c, walk.getLinkCount());
        const int32_t k = walk.getSide();
        std::vector<FaceSideRecord> d;
        LocalPiece corner;
        corner.weight = gripWeight(mCombCache.getComb(static_cast<uint32_t>(at.face), &d), grip);
        if (!faceKnots(d, k, false, corner.knots))
            return;
        readSpansOnGripLines(surface, walk, d, k, c, corner.knots);
        const int32_t sLast = (c == 0 || c == 1) ? 3 : 0;
        const int32_t tLast = (c == 1 || c == 2) ? 3 : 0;
        corner.knots.mIntervals[static_cast<std::size_t>(sLast)] /= 2;
        corner.knots.mIntervals[static_cast<std::size_t>(4 + tLast)] /= 2;
        corners[static_cast<std::size_t>(c)] = std::move(corner);

        // Spoke pieces along the edge, one per grip across it, sharing a knot of that
        // multiplicity in the middle of the spoke.
        int32_t second = 0;
        int32_t first = 0;
        grips.getEdgeSpoke(at.edge, second, first, false);
        const int32_t p = static_cast<uint32_t>(first) < static_cast<uint32_t>(second) ? first : second;
        const auto edge = static_cast<uint32_t>(at.edge);
        if (p <= 0 || p > mCombCache.edgePositionCount(edge))
            return;
        const bool forward = edgeIsForwardAt(surface, at.edge, vert);
        std::vector<double> a(static_cast<std::size_t>(p) + 3, 0.0);
        std::vector<LocalPiece>& list = spokes[static_cast<std::size_t>(c)];
        std::array<double, 4> sKnots{};
        for (int32_t n = 0; n < p; ++n) {
            const int32_t j = forward ? n : p - 1 - n;
            EdgePointRecord rec;
            LocalPiece piece;
            piece.weight = gripWeight(mCombCache.getEdgeComb(edge, j, &rec), grip);
            const auto& sl = rec.slots;
            if (n == 0) {
                sKnots = forward ? std::array<double, 4>{sl[5] / 2, sl[0] / 2, sl[0] / 2, sl[3]}
                                 : std::array<double, 4>{sl[3] / 2, sl[0] / 2, sl[0] / 2, sl[5]};
                a[0] = a[1] = (forward ? sl[1] : sl[2]) / 2;
            }
            if (n == p - 1)
                a[static_cast<std::size_t>(p) + 1] = a[static_cast<std::size_t>(p) + 2] = (forward ? sl[2] : sl[1]) / 2;
            list.push_back(std::move(piece));
        }
        for (int32_t n = 0; n < p; ++n) {
            const auto i = static_cast<std::size_t>(n);
            list[i].knots = KnotVector({sKnots[0], sKnots[1], sKnots[2], sKnots[3]}, {a[i], a[i + 1], a[i + 2], a[i + 3]});
        }
    }

    // Centre pieces, one per grip slot of the vertex.
    std::vector<LocalPiece> centres;
    for (VertGripIterator slots(mSurface, vert); !slots.atEnd(); ++slots) {
        const int32_t g = slots.grip();
        if (g == -1)
            continue;
        std::vector<double> cr;
        LocalPiece centre;
        centre.weight = gripWeight(mCombCache.getCompositeComb(static_cast<uint32_t>(g), &cr), grip);
        if (cr.size() < 4)
            return;
        centre.knots = KnotVector({cr[1] / 2, cr[1] / 2, cr[3] / 2, cr[3] / 2}, {cr[2] / 2, cr[2] / 2, cr[0] / 2, cr[0] / 2});
        centres.push_back(std::move(centre));
    }

    const ElementStore& store = requireBFunExtension(*mSurface).elemCache();
    for (const ElementIndex e : gripElemsOn(grip, regionFaces)) {
        const ElemOrigin o = store.getOrigin(e);
        std::vector<Piece> pieces;
        for (int32_t c = 0; c < 4; ++c) {
            const KnotVector& k = corners[static_cast<std::size_t>(c)]->knots;
            const double x = c < 2 ? -interval(k, EAST) : interval(k, WEST);
            const double y = (c == 0 || c == 3) ? interval(k, SOUTH) : -interval(k, NORTH);
            pieces.push_back({composeOrigin(o, x, y), &k, corners[static_cast<std::size_t>(c)]->weight});
        }
        for (int32_t c = 0; c < 4; ++c) {
            const std::vector<LocalPiece>& list = spokes[static_cast<std::size_t>(c)];
            const double w = interval(list.front().knots, WEST);
            static constexpr int32_t kTurns[4] = {3, 2, 1, 0};
            const double x = c == 1 ? -w : (c == 3 ? w : 0.0);
            const double y = c == 0 ? w : (c == 2 ? -w : 0.0);
            const ElemOrigin at = composeOrigin(o, x, y, kTurns[c]);
            for (const LocalPiece& piece : list)
                pieces.push_back({at, &piece.knots, piece.weight});
        }
        for (const LocalPiece& centre : centres)
            pieces.push_back({o, &centre.knots, centre.weight});
        placePieces(e, grip, pieces);
    }
}

void StarElemCorrector::rebuildIrregular(uint32_t grip, const sorted_vector<uint32_t>& regionFaces)
{
    const CorvexSurface& surface = *mSurface;
    const FnGrip grips(surface);
    const int32_t vert = grips.getGripVert(static_cast<int32_t>(grip));
    if (!isLiveVert(surface, vert))
        return;
    if (grips.hasCompoundGrip(vert)) {
        FnBFun fn(mSurface);
        for (const ElementIndex e : gripElemsOn(grip, regionFaces))
            fn.removeElem(e);
        return;
    }

    const Ring ring = ringOf(vert);
    const int32_t n = ring.compassSize;
    if (n <= 0)
        return;
    std::vector<std::optional<LocalPiece>> facePieces(static_cast<std::size_t>(n));
    std::vector<std::optional<LocalPiece>> edgePieces(static_cast<std::size_t>(n));
    std::vector<std::vector<uint32_t>> faceLists(static_cast<std::size_t>(n));
    std::vector<std::optional<FarSpans>> farSpans(static_cast<std::size_t>(n));
    for (const RingLink& at : ring.links) {
        const auto c = static_cast<std::size_t>(at.compass);
        if (at.face != -1) {
            IFace walk(mSurface, at.face);
            if (walk.seekLink(at.link) && walk.getLinkCount() > 0) {
                const int32_t k = walk.getSide();
                std::vector<FaceSideRecord> d;
                LocalPiece piece;
                piece.weight = gripWeight(mCombCache.getComb(static_cast<uint32_t>(at.face), &d), grip);
                // A non-uniform face's opposite sides may differ: its piece reads both own
                // spans from the sides at the star, as the seam frames and the spoke pieces do.
                const bool uneven = walk.getLinkCount() == 4 && IFacePos(mSurface, at.face).hasCachedSideLengths();
                // Past the side across from the star along S, a face of uneven sides reads its
                // long side on one line and its short side on the other: the piece reads the
                // star's own line there, as it reads the span past the side across along T. On
                // the far line it took the long side where the star's row meets the short one,
                // and its pieces on the faces across that row ran past their knot line (0.009).
                const int32_t beyond = faceAcrossSide(surface, walk, k + 1);
                const bool unevenBeyond = beyond != -1 && hasUnevenSides(surface, beyond);
                if (faceKnots(d, k, true, piece.knots, uneven ? 3 : 1, unevenBeyond)) {
                    farSpans[c] = readFarSpans(surface, walk, at.link, d, k, piece.knots);
                    facePieces[c] = std::move(piece);
                }
                walk += 2;
                const VertStar across(mSurface, walk.getVertIndex());
                for (int32_t i = 0; i < across.size(); ++i) {
                    const int32_t f = linkOrNone(surface, across.linkAt(i)).Face;
                    if (regionFaces.contains(static_cast<uint32_t>(f)))
                        faceLists[c].push_back(static_cast<uint32_t>(f));
                }
            }
        }
        if (at.edge != -1) {
            const auto edge = static_cast<uint32_t>(at.edge);
            if (mCombCache.edgePositionCount(edge) < 1)
                continue;
            EdgePointRecord rec;
            LocalPiece piece;
            piece.weight = gripWeight(mCombCache.getEdgeComb(edge, 0, &rec), grip);
            const auto& sl = rec.slots;
            if (edgeIsForwardAt(surface, at.edge, vert))
                piece.knots = KnotVector({sl[5] / 2, sl[0] / 2, sl[0] / 2, sl[3]}, {sl[1] / 2, sl[1] / 2, sl[2] / 2, sl[2] / 2});
            else
                piece.knots = KnotVector({sl[3] / 2, sl[0] / 2, sl[0] / 2, sl[5]}, {sl[2] / 2, sl[2] / 2, sl[1] / 2, sl[1] / 2});
            edgePieces[c] = std::move(piece);
        }
    }

    const ElementStore& store = requireBFunExtension(*mSurface).elemCache();
    for (int32_t i = 0; i < n; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        const auto pi = static_cast<std::size_t>(wrapIndex(i - 1, n));
        const auto qi = static_cast<std::size_t>(wrapIndex(i + 1, n));
        if (!edgePieces[ii] || !edgePieces[qi])
            continue;
        // Frames read from each piece's own knots; a face piece that was not made is skipped.
        std::vector<Piece> pieces;
        const auto addFace = [&](std::size_t at, int32_t turns) {
            if (!facePieces[at])
                return;
            const KnotVector& k = facePieces[at]->knots;
            const double sw = interval(k, SOUTH);
            const double we = interval(k, WEST);
            const PieceOffset frame = turns == 1 ? PieceOffset{sw, -we} : turns == 0 ? PieceOffset{we, sw} : PieceOffset{-sw, we};
            pieces.push_back({ElemOrigin{frame.a, frame.b, static_cast<uint32_t>(turns)}, &k, facePieces[at]->weight});
        };
        addFace(pi, 1);
        addFace(ii, 0);
        addFace(qi, 3);
        const KnotVector& ek = edgePieces[ii]->knots;
        pieces.push_back({ElemOrigin{interval(ek, WEST), 0.0, 0}, &ek, edgePieces[ii]->weight});
        const KnotVector& eq = edgePieces[qi]->knots;
        pieces.push_back({ElemOrigin{0.0, interval(eq, WEST), 3}, &eq, edgePieces[qi]->weight});

        for (const uint32_t face : faceLists[ii]) {
            // Off the star's own lines the piece's weight past the plain one reads the spans
            // where the face lies; the plain part stays with the sector's knots, over which the
            // sector's net excess is read.
            KnotVector offLines;
            double offWeight = 0.0;
            if (farSpans[ii] && facePieces[ii] && !sameWeight(facePieces[ii]->weight, farSpans[ii]->plain)) {
                const FarSpans& far = *farSpans[ii];
                const auto f = static_cast<int32_t>(face);
                offLines = facePieces[ii]->knots;
                bool moved = false;
                if (far.alongS && f != far.acrossS) {
                    offLines.mIntervals[3] = *far.alongS;
                    moved = true;
                }
                if (far.alongT && f != far.acrossT) {
                    offLines.mIntervals[7] = *far.alongT;
                    moved = true;
                }
                if (moved)
                    offWeight = facePieces[ii]->weight - far.plain;
            }
            for (const ElementIndex e : faceElemsOf(grip, face)) {
                const ElemOrigin o = store.getOrigin(e);
                std::vector<Piece> placed = pieces;
                if (offWeight != 0.0)
                    for (std::size_t q = 0; q < placed.size(); ++q)
                        if (placed[q].knots == &facePieces[ii]->knots) {
                            placed[q].weight = farSpans[ii]->plain;
                            placed.push_back({placed[q].origin, &offLines, offWeight});
                            break;
                        }
                for (Piece& piece : placed)
                    piece.origin = composeOrigin(o, piece.origin.u, piece.origin.v, static_cast<int32_t>(piece.origin.turn));
                placePieces(e, grip, placed);
            }
        }
    }
}

} // namespace cx4
