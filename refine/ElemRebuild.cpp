#include "refine/ElemRebuild.h"

#include "bfun/BFunServices.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "bfun/GripKnots.h"
#include "bfun/StarQueries.h"
#include "foundation/Exception.h"
#include "foundation/ScratchVector.h"
#include "foundation/SortedVector.h"
#include "grips/CompoundGrip.h"
#include "grips/FnGrip.h"
#include "navigation/FaceFacts.h"
#include "navigation/GripWalker.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/IndexFrame.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "patches/BFunPatch.h"
#include "patches/ElemGridAlign.h"
#include "patches/ElemBezier.h"
#include "patches/ElemGridFill.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "patches/PatchServices.h"
#include "patches/GripElems.h"
#include "patches/StarCorner.h"
#include "patches/StarPieceGrid.h"
#include "patches/StarSolver.h"
#include "refine/StarElemCorrector.h"
#include "refine/StarElemPieces.h"
#include "surface/CorvexSurface.h"

#include "cx4/KnotVector"
#include "geometry/ParamBox.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace cx4 {

namespace {

// Aligns the grip's grids on the faces not aligned yet in this rebuild: a second turn of a
// grid would turn it away from its face again.
void alignOnce(CorvexSurface& surface, uint32_t grip, const std::vector<uint32_t>& faces,
               std::set<uint32_t>& aligned)
{
    std::vector<uint32_t> todo;
    for (const uint32_t f : faces)
        if (aligned.insert(f).second)
            todo.push_back(f);
    if (!todo.empty())
        alignGripGridsToFaces(surface, grip, todo);
}

// Whether the face meets the grip's vertex and, from there to its last link, only regular
// vertices or vertices with compound grips, at least one of them.
bool isCompoundFace(const CorvexSurface& surface, const FnGrip& grips, int32_t gripVert, uint32_t face)
{
    IFace walk(&surface, static_cast<int32_t>(face));
    const int32_t count = walk.getLinkCount();
    int32_t at = 0;
    while (at < count && walk.getVertIndex() != gripVert) {
        ++walk;
        ++at;
    }
    if (at == count)
        return false;
    bool compound = false;
    for (; at < count; ++at, ++walk) {
        const int32_t v = walk.getVertIndex();
        if (VertHandle(v, &surface).compassCount() == 4)
            continue;
        if (!grips.hasCompoundGrip(v))
            return false;
        compound = true;
    }
    return compound;
}

// The grip's knots in the sector's frame, walked out from the grip facing compass index c.
KnotVector sectorKnots(const CorvexSurface& surface, int32_t grip, int32_t c)
{
    KnotVector k({0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0});
    // Start type -> the positions of the first and second step.
    static constexpr int32_t kStarts[4] = {0, 2, 3, 1};
    static constexpr int32_t kFirst[4] = {1, 2, 5, 6};
    static constexpr int32_t kSecond[4] = {0, 3, 4, 7};
    for (int32_t i = 0; i < 4; ++i) {
        GripWalker walker(&surface, grip, c, kStarts[i], 0);
        if (!walker.isValid())
            continue;
        walker.step();
        k.mIntervals[static_cast<std::size_t>(kFirst[i])] = walker.getLastStep();
        if (!walker.isValid())
            continue;
        walker.step();
        k.mIntervals[static_cast<std::size_t>(kSecond[i])] = walker.isValid() ? walker.getLastStep() : 0.0;
    }
    return k;
}

// The star vertices at corners of the faces on which the grip has Elems, ascending; vertices
// with compound grips build their pieces from their own grips and are left out.
std::set<int32_t> starsUnderGrip(CorvexSurface& surface, const FnGrip& grips, uint32_t grip)
{
    std::set<int32_t> stars;
    FnBFun fn(&surface);
    const ElementStore& store = fn.get()->elemCache();
    // Asked for every grip the rebuild lays: the thread's list, sorted once, not a set's nodes.
    static thread_local std::vector<uint32_t> faces;
    faces.clear();
    for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = fn.getNextElemOnGrip(e.index()))
        faces.push_back(store.getFace(e.index()));
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    for (const uint32_t f : faces) {
        if (!isLiveFace(surface, static_cast<int32_t>(f)))
            continue;
        for (const int32_t v : keptIrregularVerts(surface, static_cast<int32_t>(f)))
            if (!grips.hasCompoundGrip(v))
                stars.insert(v);
    }
    return stars;
}

// The stars under the grip whose neighbourhood faces hold another star's entry: their regions
// were left together beside an uneven face (separateStarRegions), and a star system there
// would read the other star's pieces as its own. Only surfaces with flagged faces leave them so.
std::set<int32_t> starsLeftTogether(CorvexSurface& surface, const FnGrip& grips, uint32_t grip)
{
    std::set<int32_t> out;
    if (!hasNonUniformFaces(surface))
        return out;
    for (const int32_t star : starsUnderGrip(surface, grips, grip)) {
        std::set<int32_t> faces;
        VertStar(&surface, star).collectFaces(faces);
        for (const int32_t f : faces) {
            if (f < 0 || out.contains(star))
                continue;
            std::set<uint32_t> entries;
            gatherStarEntriesOfFace(surface, static_cast<uint32_t>(f), entries);
            for (const uint32_t other : entries) {
                const auto v = static_cast<int32_t>(other);
                if (v != star && isLiveVert(surface, v) && !grips.hasCompoundGrip(v))
                    out.insert(star);
            }
        }
    }
    return out;
}

// The grip's plain pieces on a face round the star, remade as one piece of 3 x 3 bicubic cells
// in the star's corner frame, the frame the star system reads. Each cell takes the exact
// Bezier form of the pieces over it, so a knot line of the grip on a cell line (an edge split
// at a side's middle leaves one at half the face) is kept. False, the pieces untouched, when
// the face has no such frame or a cell's form is not bicubic.
bool layPlainStarPiece(CorvexSurface& surface, uint32_t grip, uint32_t face, int32_t star)
{
    FnBFun fn(&surface);
    mini_vector<uint32_t, 16> plain;
    fn.get()->elemCache().gatherElems(grip, face, plain);
    const ElementIndex piece = fn.createElem(ElemOrigin{0.0, 0.0, 0}, grip, face).index();
    prepareStarPieceGrid(surface, piece, star);
    const ElemRef ref(piece, &surface);
    const PatchGridHandle grid = ref.patchGrid();
    const ElemOrigin o = ref.origin();
    if (!grid.isValid() || grid.getSCount() != 3 || grid.getTCount() != 3 || o.turn > 3) {
        fn.removeElem(piece);
        return false;
    }
    FnPatch patches(&surface);
    for (int32_t column = 0; column < 3; ++column)
        for (int32_t row = 0; row < 3; ++row) {
            const ElemOrigin a = composeOrigin(o, grid.knot(column), grid.rowKnot(row));
            const ElemOrigin b = composeOrigin(o, grid.knot(column + 1), grid.rowKnot(row + 1));
            const ParamBox box(ST_PARAMETER, std::min(a.u, b.u), std::max(a.u, b.u), std::min(a.v, b.v), std::max(a.v, b.v));
            double values[16];
            BezierOrders orders;
            const bool summed = accumulateElemBezier(surface, plain.data(), plain.data() + plain.size(), box, values, 16, orders);
            const bool bicubic = orders == BezierOrders{4, 4} || orders == BezierOrders{0, 0};
            if (!summed || !bicubic) {
                fn.removeElem(piece);
                return false;
            }
            // Local (i, j) lies at face place (x, y) after the frame's quarter turns.
            const int32_t patch = grid.patchAt(column, row).index();
            const PatchValues cell = patches.get()->patchData(patch);
            for (int32_t j = 0; j < 4; ++j)
                for (int32_t i = 0; i < 4; ++i) {
                    const int32_t x = o.turn == 0 ? i : o.turn == 1 ? j : o.turn == 2 ? 3 - i : 3 - j;
                    const int32_t y = o.turn == 0 ? j : o.turn == 1 ? 3 - i : o.turn == 2 ? 3 - j : i;
                    cell.set(static_cast<std::size_t>(i + 4 * j), values[x + 4 * y]);
                }
        }
    for (const uint32_t e : plain)
        fn.removeElem(e);
    return true;
}

// The vertices at the ends of the vertex's edges.
std::vector<int32_t> neighbourVerts(const CorvexSurface& surface, int32_t vert)
{
    std::vector<int32_t> out;
    VertCompass round(&surface, vert);
    for (int32_t i = 0; round.isValid() && i < round.getLinkCount(); ++i, ++round)
        out.push_back(linkOrNone(surface, linkOrNone(surface, round.getLinkIndex()).Next).Vert);
    return out;
}

std::vector<int32_t> cornersOf(const CorvexSurface& surface, int32_t face)
{
    std::vector<int32_t> out;
    IFace walk(&surface, face);
    for (int32_t i = 0; i < walk.getLinkCount(); ++i)
        out.push_back(walk.getVertIndex(i));
    return out;
}

bool hasCorner(const CorvexSurface& surface, int32_t face, int32_t vert)
{
    const std::vector<int32_t> corners = cornersOf(surface, face);
    return std::find(corners.begin(), corners.end(), vert) != corners.end();
}

// Whether the two faces have an edge in common.
bool sharesSide(const CorvexSurface& surface, int32_t a, int32_t b)
{
    IFace one(&surface, a);
    IFace two(&surface, b);
    for (int32_t k = 0; k < one.getLinkCount(); ++k)
        for (int32_t j = 0; j < two.getLinkCount(); ++j)
            if (one.getEdgeIndex(k) == two.getEdgeIndex(j))
                return true;
    return false;
}

// Whether the grip's vertex touches no uneven face and the star has valence 5 or more: where the
// rules below lay faces whole for a spoke's first grip.
bool firstGripOffUnevenRoundLargeStar(const CorvexSurface& surface, int32_t vert, int32_t star)
{
    return VertHandle(star, &surface).compassCount() > 3 && !vertTouchesUnevenFace(surface, vert);
}

// A spoke round a star of valence 5 or more whose first vertex is off the uneven faces, the
// spokes across it starting apart (a knot line cut one): its vertices (from spokeVertsWithStar)
// and its first edge.
struct SpokeReadApart {
    std::vector<int32_t> verts;
    int32_t edge = -1;
};

// The spoke, round a star at a corner of a face round the vertex, whose second edge the face (of
// even sides) runs along; no verts when there is none.
SpokeReadApart spokeReadApartPastFirstGrip(const CorvexSurface& surface, int32_t vert, int32_t face)
{
    if (hasUnevenSides(surface, face))
        return {};
    const FnGrip grips(surface);
    std::set<int32_t> stars;
    for (const int32_t r : facesRound(surface, vert))
        if (r >= 0)
            for (const int32_t w : cornersOf(surface, r))
                if (VertHandle(w, &surface).compassCount() > 4 && !grips.hasCompoundGrip(w) &&
                    !hasCorner(surface, face, w))
                    stars.insert(w);
    IFace walk(&surface, face);
    const int32_t count = walk.getLinkCount();
    for (const int32_t star : stars) {
        const VertStar around(&surface, star);
        for (int32_t n = 0; n < around.size(); ++n) {
            const int32_t edge = linkOrNone(surface, around.linkAt(n)).Edge;
            if (!spokesAcrossStarDiffer(surface, star, edge))
                continue;
            std::vector<int32_t> spoke = spokeVertsWithStar(surface, star, around.linkAt(n));
            if (spoke.size() < 2 || !hasCorner(surface, face, spoke[0]) ||
                !firstGripOffUnevenRoundLargeStar(surface, spoke[0], star))
                continue;
            for (int32_t k = 0; k < count; ++k)
                if (sideOnSpoke(spoke, walk.getVertIndex(k), walk.getVertIndex((k + 1) % count)))
                    return {std::move(spoke), edge};
        }
    }
    return {};
}

// Whether, of the two spokes across the spoke's first edge, the one on the side of the face along
// the spoke starts longer than the other.
bool spokeAcrossOnFaceSideStartsLonger(const CorvexSurface& surface, const SpokeReadApart& spoke, int32_t face)
{
    const int32_t star = spoke.verts.back();
    const auto [left, right] = spokesAcrossStar(surface, star, spoke.edge);
    VertCompass at(&surface, star);
    if (left < 0.0 || right < 0.0 || !at.isValid() || !at.containsEdge(spoke.edge))
        return false;
    at.seekEdge(spoke.edge);
    const int32_t next = at.getCompass() + 1;
    const LinkData& link = linkOrNone(surface, edgeOrNone(surface, at.seekCompass(next).getEdgeIndex()).Link);
    const int32_t nextVert = link.Vert == star ? linkOrNone(surface, link.Next).Vert : link.Vert;
    // The star face on the face's side shares a side with it off the spoke.
    bool nextSide = false;
    for (const int32_t sf : facesRound(surface, star)) {
        if (sf < 0 || !hasCorner(surface, sf, spoke.verts[0]))
            continue;
        const std::vector<int32_t> corners = cornersOf(surface, face);
        if (std::any_of(corners.begin(), corners.end(),
                        [&](int32_t w) { return w != spoke.verts[0] && hasCorner(surface, sf, w); })) {
            nextSide = hasCorner(surface, sf, nextVert);
            break;
        }
    }
    const double onSide = nextSide ? left : right;
    const double other = nextSide ? right : left;
    return onSide > other + surface.tolerance();
}

// Whether the face runs along such a spoke's second edge, or, for the star's grip, lies across
// from such a face off the spoke where the spoke's first grip takes the corrector's pieces too.
// The first grip's pieces there are weighted by the star's combinations, which move the grips at
// the corners of the star's faces off their plain functions as well; a whole face kept the plain
// one (a turned pair, a line through a spoke across: that face and the star face beside it 0.0062
// and 0.0103 short). Past that face the star's whole patch read the longer spoke across where the
// pieces read their mean (a line cut across the star's far side: the face and the uneven face
// beside it 0.0030 and 0.0051 short); where the shorter one is on that side the whole patch meets
// the grips there.
bool alongSpokeReadApartPastFirstGrip(CorvexSurface& surface, int32_t vert, int32_t face)
{
    if (!spokeReadApartPastFirstGrip(surface, vert, face).verts.empty())
        return true;
    if (hasUnevenSides(surface, face))
        return false;
    const std::vector<int32_t> corners = cornersOf(surface, face);
    const int32_t count = static_cast<int32_t>(corners.size());
    for (int32_t k = 0; k < count; ++k) {
        const int32_t a = corners[k], b = corners[(k + 1) % count];
        for (const int32_t g : facesRound(surface, a)) {
            if (g < 0 || g == face || !hasCorner(surface, g, b))
                continue;
            const SpokeReadApart spoke = spokeReadApartPastFirstGrip(surface, vert, g);
            if (spoke.verts.empty() || spoke.verts.back() != vert ||
                std::any_of(corners.begin(), corners.end(), [&](int32_t w) {
                    return std::find(spoke.verts.begin(), spoke.verts.end(), w) != spoke.verts.end();
                }) ||
                !spokeAcrossOnFaceSideStartsLonger(surface, spoke, g))
                continue;
            const int32_t first = FnGrip(surface).getVertGrip(spoke.verts[0]);
            sorted_vector<uint32_t> only;
            only.insert(static_cast<uint32_t>(face));
            if (first >= 0 &&
                facesKeepingPlainPiecesBesideSectorRegion(surface, static_cast<uint32_t>(first), only).empty())
                return true;
        }
    }
    return false;
}

// Adds to out the faces of even sides across the quad's sides off every spoke that the grip has
// pieces on (own), holds no piece on yet (faces) and can lay whole.
template <typename OnSpoke, typename HoldsWholePatch>
void insertEvenFacesAcrossOffSpokeSides(const CorvexSurface& surface, const BFunPatch& builder, IFace& quad,
                                        OnSpoke onSpoke, const std::set<int32_t>& faces, const std::set<int32_t>& own,
                                        HoldsWholePatch holdsWholePatch, std::set<int32_t>& out)
{
    const int32_t f = quad.getFaceIndex();
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t g = linkOrNone(surface, linkOrNone(surface, quad.getLinkIndex(k)).Opp).Face;
        if (!onSpoke(quad.getVertIndex(k)) && !onSpoke(quad.getVertIndex((k + 1) % 4)) && g >= 0 && g != f &&
            own.contains(g) && !faces.contains(g) && builder.starVert(g) == -1 && !hasUnevenSides(surface, g) &&
            holdsWholePatch(g))
            out.insert(g);
    }
}

// For the grip of a spoke's first vertex, on no uneven face, round a star of valence 5 or more
// with more than one spoke cut and the spokes straight across its own spoke apart: the faces it
// has pieces on across an uneven face's sides off the spokes, where that uneven face, laid whole,
// has a corner on the first vertex of another spoke whose spokes across are apart too (the pair
// on the ring). The grip's walked pieces there took the star steps' corrections, while the grips
// at the uneven face's corners keep their regions' readings on that face, which agree with the
// whole uneven face: the face across its far side missed by 0.0026 to 0.0031 at the star face's
// far corner. Laid whole, it reads as the uneven face does.
template <typename HoldsWholePatch>
std::set<int32_t> facesAcrossUnevenRingFaceOffSpokes(const CorvexSurface& surface, const BFunPatch& builder,
                                                     int32_t vert, int32_t star, const std::set<int32_t>& faces,
                                                     const std::set<int32_t>& own, HoldsWholePatch holdsWholePatch)
{
    std::set<int32_t> out;
    if (!firstGripOffUnevenRoundLargeStar(surface, vert, star) || singleSpokeStartsApart(surface, star))
        return out;
    std::set<int32_t> onSpokes;
    std::set<int32_t> ringCornersApart;
    bool ownApart = false;
    VertCompass round(&surface, star);
    for (int32_t i = 0; round.isValid() && i < round.getLinkCount(); ++i, ++round) {
        for (const int32_t w : spokeVertsWithStar(surface, star, round.getLinkIndex()))
            onSpokes.insert(w);
        const int32_t first = linkOrNone(surface, linkOrNone(surface, round.getLinkIndex()).Next).Vert;
        if (!spokesAcrossStarDiffer(surface, star, round.getEdgeIndex()))
            continue;
        ringCornersApart.insert(first);
        ownApart = ownApart || first == vert;
    }
    if (!ownApart)
        return out;
    for (const int32_t f : faces) {
        IFace walk(&surface, f);
        if (builder.starVert(f) != -1 || !hasUnevenSides(surface, f) || walk.getLinkCount() != 4 ||
            std::none_of(ringCornersApart.begin(), ringCornersApart.end(),
                         [&](int32_t w) { return hasCorner(surface, f, w); }))
            continue;
        insertEvenFacesAcrossOffSpokeSides(
            surface, builder, walk, [&](int32_t w) { return onSpokes.contains(w); }, faces, own, holdsWholePatch, out);
    }
    return out;
}

// For the grip of a spoke's first vertex, on no uneven face, round a star of valence 5 or more
// whose single cut spoke, two spokes round from the grip's, starts longer than the rest: the faces
// it has pieces on across the off-spoke sides of an uneven face whose long side lies on the spoke
// between. The corrector's pieces there read the mean of the spokes across past the star, where
// the uneven face, laid whole, reads its own sector's spoke, the longer one (the pair one step out
// along spoke 1, the line through spoke 2's first edge made 2: spoke 0's first grip read 0.1149
// for 0.1181 at the uneven face's far corner, and the face across its far side was 0.0032 short).
// Laid whole, it reads as the uneven face does.
template <typename HoldsWholePatch>
std::set<int32_t> facesAcrossUnevenFaceBesideLongerSpoke(const CorvexSurface& surface, const BFunPatch& builder,
                                                         int32_t vert, int32_t star, const std::set<int32_t>& faces,
                                                         const std::set<int32_t>& own, HoldsWholePatch holdsWholePatch)
{
    std::set<int32_t> out;
    if (!firstGripOffUnevenRoundLargeStar(surface, vert, star) || !singleSpokeLongerThanTheRest(surface, star))
        return out;
    std::vector<std::vector<int32_t>> spokes;
    int32_t ownSpoke = -1;
    int32_t cutSpoke = -1;
    double longest = 0.0;
    VertCompass round(&surface, star);
    for (int32_t i = 0; round.isValid() && i < round.getLinkCount(); ++i, ++round) {
        spokes.push_back(spokeVertsWithStar(surface, star, round.getLinkIndex()));
        if (linkOrNone(surface, linkOrNone(surface, round.getLinkIndex()).Next).Vert == vert)
            ownSpoke = i;
        const double first = linkKnotInterval(&surface, round.getLinkIndex());
        if (first > longest) {
            longest = first;
            cutSpoke = i;
        }
    }
    const auto count = static_cast<int32_t>(spokes.size());
    if (ownSpoke < 0 || cutSpoke < 0)
        return out;
    const int32_t steps = wrapIndex(cutSpoke - ownSpoke, count);
    if (steps != 2 && steps != count - 2)
        return out;
    const std::vector<int32_t>& between =
        spokes[static_cast<std::size_t>(wrapIndex(ownSpoke + (steps == 2 ? 1 : -1), count))];
    const auto onAnySpoke = [&](int32_t w) {
        return std::any_of(spokes.begin(), spokes.end(), [&](const std::vector<int32_t>& spoke) {
            return std::find(spoke.begin(), spoke.end(), w) != spoke.end();
        });
    };
    for (const int32_t f : faces) {
        IFace walk(&surface, f);
        if (builder.starVert(f) != -1 || !hasUnevenSides(surface, f) || walk.getLinkCount() != 4)
            continue;
        bool longSideOnBetween = false;
        for (int32_t k = 0; k < 4; ++k)
            longSideOnBetween =
                longSideOnBetween ||
                (sideOnSpoke(between, walk.getVertIndex(k), walk.getVertIndex((k + 1) % 4)) &&
                 linkKnotInterval(&surface, walk.getLinkIndex(k)) >
                     linkKnotInterval(&surface, walk.getLinkIndex((k + 2) % 4)) + surface.tolerance());
        if (!longSideOnBetween)
            continue;
        insertEvenFacesAcrossOffSpokeSides(surface, builder, walk, onAnySpoke, faces, own, holdsWholePatch, out);
    }
    return out;
}

// For the star's grip, or the grip of a spoke's first vertex off the uneven faces, round a star of
// valence 6 or more whose single cut spoke is one of the two spokes across a spoke S (the grip's
// own, or any for the star's grip), where an uneven face's long side lies off the star on the
// spoke next to S away from the cut one: the faces along S at its first vertex, and those across
// that uneven face's sides off the spokes. There S's first grip took the corrector's pieces and
// the star's grip the star steps, both weighted by the star's combinations, which the cut moved,
// while the grips at the uneven face's corners keep readings the cut leaves alone (the pair one
// step out along spoke 1, the line through the spoke across from it made 2: the faces along
// spokes 0 and 2 and the star faces beside them 0.0011 short). Laid whole, both read as the
// uneven face does. Round a valence-5 star the two spokes across are neighbours, and the whole
// faces missed by 0.0099.
template <typename HoldsWholePatch>
std::set<int32_t> facesBesideSpokeReadApartNextToUnevenSpoke(const CorvexSurface& surface, const BFunPatch& builder,
                                                             int32_t vert, int32_t star,
                                                             const std::set<int32_t>& faces,
                                                             const std::set<int32_t>& own,
                                                             HoldsWholePatch holdsWholePatch)
{
    std::set<int32_t> out;
    const int32_t cutLink = singleCutSpoke(surface, star);
    if (VertHandle(star, &surface).compassCount() < 6 || cutLink == -1 ||
        (vert != star && vertTouchesUnevenFace(surface, vert)))
        return out;
    std::vector<std::vector<int32_t>> spokes;
    std::vector<int32_t> ends;
    int32_t cut = -1;
    VertCompass round(&surface, star);
    for (int32_t i = 0; round.isValid() && i < round.getLinkCount(); ++i, ++round) {
        spokes.push_back(spokeVertsWithStar(surface, star, round.getLinkIndex()));
        ends.push_back(linkOrNone(surface, linkOrNone(surface, round.getLinkIndex()).Next).Vert);
        if (round.getLinkIndex() == cutLink)
            cut = i;
    }
    if (cut < 0)
        return out;
    const auto count = static_cast<int32_t>(spokes.size());
    const auto onAnySpoke = [&](int32_t w) {
        return std::any_of(spokes.begin(), spokes.end(), [&](const std::vector<int32_t>& spoke) {
            return std::find(spoke.begin(), spoke.end(), w) != spoke.end();
        });
    };
    for (int32_t i = 0; i < count; ++i) {
        const std::vector<int32_t>& spoke = spokes[static_cast<std::size_t>(i)];
        const int32_t end = ends[static_cast<std::size_t>(i)];
        const int32_t steps = wrapIndex(cut - i, count);
        if (end < 0 || (vert != star && end != vert) || (steps != 2 && steps != count - 2))
            continue;
        const std::vector<int32_t>& away =
            spokes[static_cast<std::size_t>(wrapIndex(i + (steps == 2 ? -1 : 1), count))];
        bool longSideAway = false;
        for (const int32_t f : faces) {
            IFace walk(&surface, f);
            if (builder.starVert(f) != -1 || !hasUnevenSides(surface, f) || walk.getLinkCount() != 4)
                continue;
            bool longSide = false;
            for (int32_t k = 0; k < 4; ++k) {
                const int32_t a = walk.getVertIndex(k);
                const int32_t b = walk.getVertIndex((k + 1) % 4);
                longSide = longSide || (a != star && b != star && sideOnSpoke(away, a, b) &&
                                        linkKnotInterval(&surface, walk.getLinkIndex(k)) >
                                            linkKnotInterval(&surface, walk.getLinkIndex((k + 2) % 4)) +
                                                surface.tolerance());
            }
            if (!longSide)
                continue;
            longSideAway = true;
            insertEvenFacesAcrossOffSpokeSides(surface, builder, walk, onAnySpoke, faces, own, holdsWholePatch, out);
        }
        if (!longSideAway)
            continue;
        for (const int32_t f : facesRound(surface, end)) {
            if (f < 0 || !own.contains(f) || faces.contains(f) || builder.starVert(f) != -1 ||
                hasUnevenSides(surface, f) || !holdsWholePatch(f))
                continue;
            IFace walk(&surface, f);
            for (int32_t k = 0; k < walk.getLinkCount(); ++k)
                if (sideOnSpoke(spoke, walk.getVertIndex(k), walk.getVertIndex((k + 1) % walk.getLinkCount())))
                    out.insert(f);
        }
    }
    return out;
}

// The grip of a star vertex, or of a vertex on one of its spokes next to it, takes the star
// steps' pieces beyond the star's ring, which read a non-uniform face at the star with uneven
// sides as the box of its sides at the star: at the far end of the long side they stop one
// unit up it, where the faces round that corner put the knot lines two units up. On the faces
// round that face's other corners the grip's function is the one bicubic per face that the
// knot intervals give, laid whole; for a spoke vertex's grip so also the faces at its own
// vertex, on both sides of its spoke: its other pieces read one interval past the star, where
// the faces on either side of its spoke read the spoke straight on from that side (at a star
// of valence 3 they are different spokes). So too for the grip of a star face's corner across
// from the star. Left as they are: a face where the star's grip's own vertex is a corner, or
// that touches another uneven face with the grip's vertex at a corner (its own weights there
// read that face's frame), unless the two spokes straight across the star from the grip's
// spoke differ (a knot line cut one): the face across the spoke from the uneven one, left to
// the region's single reading past the star, parted from the uneven face's own side at the
// grip's vertex (0.3381 against 1/3 on the pair's star rows). An uneven face off the star
// with a corner on a face round a star (next to the star vertex, or diagonally across from
// it) is laid whole for every grip on it: the regions read it as a distorted cell, of higher
// order along the long side, from which the whole faces of the star's grips part inside.
void layWholeFacesBesideUnevenStarFaces(CorvexSurface& surface, uint32_t grip, std::set<uint32_t>& aligned)
{
    if (!hasNonUniformFaces(surface))
        return;
    const FnGrip grips(surface);
    const int32_t vert = grips.getGripVert(static_cast<int32_t>(grip));
    if (!isLiveVert(surface, vert))
        return;
    BFunPatch builder(surface);
    builder.useStarFrames();
    builder.useWholeFaces();
    const auto isStar = [&](int32_t v) {
        return v >= 0 && VertHandle(v, &surface).compassCount() != 4 && !grips.hasCompoundGrip(v);
    };
    std::vector<int32_t> stars;
    if (isStar(vert))
        stars.push_back(vert);
    for (const int32_t v : neighbourVerts(surface, vert))
        if (isStar(v))
            stars.push_back(v);
    // The grip diagonally across a star face from the star takes them as the spoke grips do:
    // its own pieces there read the star's knot lines as its region or walk does, beside the
    // whole faces of the star's and the spoke grips, which read the frames round the star.
    const bool diagonalOnly = stars.empty();
    if (stars.empty())
        for (const int32_t f : facesRound(surface, vert))
            for (const int32_t w : cornersOf(surface, f))
                if (isStar(w) && std::find(stars.begin(), stars.end(), w) == stars.end())
                    stars.push_back(w);
    const auto unevenBesideWithGrip = [&](int32_t face) {
        for (const int32_t w : cornersOf(surface, face))
            for (const int32_t f : facesRound(surface, w))
                if (builder.starVert(f) == -1 && hasUnevenSides(surface, f) && hasCorner(surface, f, vert))
                    return true;
        return false;
    };
    // Whether the spokes straight across the star from the spoke to the grip's vertex differ.
    const auto spokesAcrossDiffer = [&](int32_t star) {
        VertCompass round(&surface, star);
        for (int32_t i = 0; round.isValid() && i < round.getLinkCount(); ++i, ++round)
            if (linkOrNone(surface, linkOrNone(surface, round.getLinkIndex()).Next).Vert == vert)
                return spokesAcrossStarDiffer(surface, star, round.getEdgeIndex());
        return false;
    };
    // Only a four-sided face with an area holds the whole patch.
    const auto holdsWholePatch = [&](int32_t f) {
        IFacePos box(&surface, f);
        const ParamBox area = box.getParamBox();
        const double tol = surface.tolerance();
        return box.getLinkCount() == 4 && area.sMax - area.sMin > tol && area.tMax - area.tMin > tol;
    };
    // Whether the vertices of the face's bicubic, the star aside, are plain vertices with only
    // quads round them: the whole patch there is the grid's. With teesBeyond, a T-junction among
    // them off the face's corners passes too, with the face it stands on, as long as the faces
    // round the face's own corners are quads: a line carried to an end there only cuts the knots
    // the whole patch reads, as it cuts the grid's.
    const auto plainGridRound = [&](int32_t face, int32_t star, bool teesBeyond) {
        std::set<int32_t> near;
        for (const int32_t w : cornersOf(surface, face))
            for (const int32_t g : facesRound(surface, w)) {
                if (g < 0 || (teesBeyond && IFace(&surface, g).getLinkCount() != 4))
                    return false;
                for (const int32_t u : cornersOf(surface, g))
                    near.insert(u);
            }
        near.erase(star);
        const auto tee = [&](int32_t w) {
            const VertHandle at(w, &surface);
            return teesBeyond && near.contains(w) && at.valence() == 3 && at.compassCount() == 4 &&
                   !hasCorner(surface, face, w);
        };
        // Round those vertices a face may carry one further out, or a vertex a split left in a
        // side's middle with no line from it: the whole patch reads it as the grid does (the pair
        // one step out, spoke 1's line made 2, spoke 0's third and first edges split: the star
        // face beside the uneven face 0.011 short where 0.0052 is left).
        const auto sideVertBeyond = [&](int32_t w) {
            const VertHandle at(w, &surface);
            return teesBeyond && (at.valence() == 3 || at.valence() == 2) && at.compassCount() == 4 &&
                   !hasCorner(surface, face, w);
        };
        for (const int32_t w : near) {
            const VertHandle at(w, &surface);
            if (!tee(w) && (at.valence() != 4 || at.compassCount() != 4))
                return false;
            for (const int32_t g : facesRound(surface, w)) {
                if (g < 0)
                    return false;
                const std::vector<int32_t> corners = cornersOf(surface, g);
                if (corners.size() != 4 && std::none_of(corners.begin(), corners.end(), sideVertBeyond))
                    return false;
            }
        }
        return true;
    };
    // Visits the faces round the corners, the star's aside, of the uneven faces at a star.
    const auto forFacesRoundUnevenCorners = [&](int32_t star, const auto& visit) {
        for (const int32_t uneven : facesRound(surface, star)) {
            if (!hasUnevenSides(surface, uneven))
                continue;
            for (const int32_t w : cornersOf(surface, uneven))
                if (w != star)
                    for (const int32_t f : facesRound(surface, w))
                        visit(f);
        }
    };
    std::set<int32_t> faces;
    for (const int32_t star : stars) {
        const bool sidesApart = star != vert && spokesAcrossDiffer(star);
        forFacesRoundUnevenCorners(star, [&](int32_t f) {
            if (holdsWholePatch(f) && builder.starVert(f) == -1 && (vert != star || !hasCorner(surface, f, vert)) &&
                (sidesApart || !unevenBesideWithGrip(f)) && !alongSpokeReadApartPastFirstGrip(surface, vert, f))
                faces.insert(f);
        });
    }
    // Round a star with an uneven face at it whose spokes start apart (a knot line cut one's
    // first edge), so are the even faces round its faces' far corners where the grid round them
    // is plain: the star steps there read the star's combinations and parted from the faces laid
    // whole round the pair's corners (a line through a spoke across the pair's spoke left the
    // star faces either side of the next spoke 0.0011 over, the faces along it 7e-4). Round a
    // star of valence 3 the steps stand (whole faces left the pair's star face 0.009 off), as
    // they do beside a cut cell or a T-junction, where the whole patch is not the grid's, and
    // where an uneven face's longer side is a spoke's first edge: its spokes start apart by that
    // side itself (with a pair sharing spoke 1's first edge, whole faces there missed by 0.037).
    for (const int32_t star : stars) {
        if (!starSpokesStartApart(surface, star) || VertHandle(star, &surface).compassCount() == 3)
            continue;
        bool unevenAtStar = false;
        bool longSideOnSpoke = false;
        for (const int32_t f : facesRound(surface, star)) {
            if (f < 0 || !hasUnevenSides(surface, f))
                continue;
            unevenAtStar = true;
            IFace walk(&surface, f);
            for (int32_t k = 0; walk.getLinkCount() == 4 && k < 4; ++k)
                if ((walk.getVertIndex(k) == star || walk.getVertIndex((k + 1) % 4) == star) &&
                    linkKnotInterval(&surface, walk.getLinkIndex(k)) >
                        linkKnotInterval(&surface, walk.getLinkIndex((k + 2) % 4)) + surface.tolerance())
                    longSideOnSpoke = true;
        }
        if (!unevenAtStar || longSideOnSpoke)
            continue;
        for (const int32_t starFace : facesRound(surface, star)) {
            if (starFace < 0)
                continue;
            for (const int32_t w : cornersOf(surface, starFace)) {
                if (w == star)
                    continue;
                for (const int32_t f : facesRound(surface, w))
                    if (f >= 0 && holdsWholePatch(f) && builder.starVert(f) == -1 && !hasUnevenSides(surface, f) &&
                        (vert != star || !hasCorner(surface, f, vert)) && plainGridRound(f, star, false))
                        faces.insert(f);
            }
        }
    }
    FnBFun fn(&surface);
    const ElementStore& store = fn.get()->elemCache();
    std::set<int32_t> own;
    for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = fn.getNextElemOnGrip(e.index()))
        own.insert(static_cast<int32_t>(store.getFace(e.index())));
    // The star's grip takes whole also the faces where it has pieces round the corners of an
    // uneven face at a star diagonally across one of its star faces, save those at its own
    // vertex: the grips at the far star's spoke ends lay them whole, while the star's grip read
    // its corrector's pieces there, and the two parted once a spoke round the star was cut or
    // stretched (a valence-3 star at the long side's end across a valence-5 star's face, a line
    // carried onto a spoke of the latter: the star face between 0.025 off). Not beside a star
    // face whose other spoke reads apart across the star where the spoke at the face's own
    // corner does not: the whole face reads the line past that corner there and the corrector
    // the mean of the spokes across (with the two spokes off the pair halved, 0.0084 became 0.0085).
    if (isStar(vert)) {
        std::vector<int32_t> across;
        for (const int32_t s : facesRound(surface, vert))
            for (const int32_t w : cornersOf(surface, s))
                if (w != vert && isStar(w) && std::find(stars.begin(), stars.end(), w) == stars.end() &&
                    std::find(across.begin(), across.end(), w) == across.end())
                    across.push_back(w);
        std::set<int32_t> apartEnds;
        VertCompass round(&surface, vert);
        for (int32_t i = 0; round.isValid() && i < round.getLinkCount(); ++i, ++round)
            if (spokesAcrossStarDiffer(surface, vert, round.getEdgeIndex()))
                apartEnds.insert(linkOrNone(surface, linkOrNone(surface, round.getLinkIndex()).Next).Vert);
        const auto besideSpokeApart = [&](int32_t f) {
            for (const int32_t c : cornersOf(surface, f))
                if (apartEnds.contains(c))
                    return false;
            for (const int32_t r : facesRound(surface, vert))
                if (r >= 0 && sharesSide(surface, r, f))
                    for (const int32_t c : cornersOf(surface, r))
                        if (apartEnds.contains(c) && !hasCorner(surface, f, c))
                            return true;
            return false;
        };
        for (const int32_t star : across)
            forFacesRoundUnevenCorners(star, [&](int32_t f) {
                if (own.contains(f) && holdsWholePatch(f) && builder.starVert(f) == -1 && !hasCorner(surface, f, vert) &&
                    !unevenBesideWithGrip(f) && !besideSpokeApart(f))
                    faces.insert(f);
            });
    }
    // Round a star of three spokes whose spokes across one spoke start apart (a knot line cut or
    // stretched one), an even face one row out along that spoke beside an uneven face off the
    // star is laid whole for every grip on it: the rows on either side of the spoke step past the
    // star onto different spokes, and the star steps' pieces there read their mean over the
    // face's whole width, where the uneven face beside, laid whole, reads its own side's (the
    // pair across, spoke 0's line halved, missed by 0.011 at the uneven face's corner). Only
    // where the grid round it is plain: beside a subdivided face the whole patch is not the
    // grid's (such a face missed by 1/9). A T-junction further out passes: with the star face
    // across subdivided, the line carried through the star faces beside it ends one row out, and
    // their halves off the star, left to the star steps, missed by up to 0.0135.
    const auto besideUnevenAlongThreeSpokesApart = [&](int32_t f) {
        if (f < 0 || builder.starVert(f) != -1 || hasUnevenSides(surface, f) || !holdsWholePatch(f))
            return false;
        IFace walk(&surface, f);
        bool besideUneven = false;
        for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
            const int32_t g = linkOrNone(surface, linkOrNone(surface, walk.getLinkIndex(k)).Opp).Face;
            besideUneven =
                besideUneven || (g >= 0 && g != f && builder.starVert(g) == -1 && hasUnevenSides(surface, g));
        }
        if (!besideUneven)
            return false;
        for (const int32_t w : cornersOf(surface, f))
            for (const int32_t star : neighbourVerts(surface, w))
                if (isStar(star) && VertHandle(star, &surface).compassCount() == 3 &&
                    alongSpokeWithSpokesAcrossApart(surface, static_cast<uint32_t>(f), star) &&
                    plainGridRound(f, star, true))
                    return true;
        return false;
    };
    // So are, round such a star whose spokes start apart, the even faces round the corners of an
    // uneven face one row out from it: its rows too step past the star onto different spokes (the
    // pair one step out along spoke 1, spoke 1's first edge halved, left the face beside the
    // uneven face 0.0043 short and the faces along spokes 0 and 2 0.0021 over). This alone, for
    // both, left 10 single edits and 30 line changes further off than the two together.
    const auto roundUnevenNearThreeSpokesApart = [&](int32_t f) {
        if (f < 0 || builder.starVert(f) != -1 || hasUnevenSides(surface, f) || !holdsWholePatch(f))
            return false;
        for (const int32_t w : cornersOf(surface, f))
            for (const int32_t u : facesRound(surface, w)) {
                if (u < 0 || builder.starVert(u) != -1 || !hasUnevenSides(surface, u))
                    continue;
                for (const int32_t c : cornersOf(surface, u))
                    for (const int32_t star : neighbourVerts(surface, c))
                        if (isStar(star) && VertHandle(star, &surface).compassCount() == 3 &&
                            starSpokesStartApart(surface, star) && plainGridRound(f, star, true))
                            return true;
            }
        return false;
    };
    for (const int32_t f : own)
        if (besideUnevenAlongThreeSpokesApart(f) || roundUnevenNearThreeSpokesApart(f))
            faces.insert(f);
    for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = fn.getNextElemOnGrip(e.index())) {
        const auto f = static_cast<int32_t>(store.getFace(e.index()));
        if (faces.contains(f) || !isLiveFace(surface, f) || builder.starVert(f) != -1 || !hasUnevenSides(surface, f) ||
            !holdsWholePatch(f))
            continue;
        bool besideStar = false;
        for (const int32_t w : cornersOf(surface, f)) {
            for (const int32_t n : neighbourVerts(surface, w))
                besideStar = besideStar || isStar(n);
            for (const int32_t u : facesRound(surface, w)) {
                const int32_t star = builder.starVert(u);
                besideStar = besideStar || star != -1;
            }
        }
        if (besideStar)
            faces.insert(f);
    }
    // For the grip of a star or of a spoke's first vertex, such an uneven face off the star with
    // a side on a spoke, where that side is not as long as the side opposite, takes whole also the
    // face across that side where the grip has pieces, save star faces and uneven ones: the whole
    // face reads each side's spoke past the star, where the pieces across the spoke read the
    // region's single interval, the sector's plain knots or the star steps, which follow a knot
    // line cut or carried anywhere round the star (at the corner of the pair across spoke 0's
    // first row, spoke 0's first grip read 0.38 across the spoke against 0.3911 on the whole face,
    // and the last sector's star face missed by 0.033; round stars of valence 5 to 7 the next
    // sector's star face by up to 0.0055). Taken also for the grip diagonally across a star face,
    // or beside a side as long as its opposite (the pair on the ring), the face across missed
    // more at its far corner.
    std::set<int32_t> acrossSpoke;
    for (const int32_t star : diagonalOnly ? std::vector<int32_t>{} : stars) {
        VertCompass round(&surface, star);
        for (int32_t i = 0; round.isValid() && i < round.getLinkCount(); ++i, ++round) {
            const std::vector<int32_t> spoke = spokeVertsWithStar(surface, star, round.getLinkIndex());
            for (const int32_t f : faces) {
                IFace walk(&surface, f);
                if (builder.starVert(f) != -1 || !hasUnevenSides(surface, f) || walk.getLinkCount() != 4)
                    continue;
                for (int32_t k = 0; k < 4; ++k) {
                    const int32_t g = linkOrNone(surface, linkOrNone(surface, walk.getLinkIndex(k)).Opp).Face;
                    const double side = linkKnotInterval(&surface, walk.getLinkIndex(k));
                    const double opposite = linkKnotInterval(&surface, walk.getLinkIndex((k + 2) % 4));
                    if (sideOnSpoke(spoke, walk.getVertIndex(k), walk.getVertIndex((k + 1) % 4)) &&
                        std::fabs(side - opposite) > surface.tolerance() && g >= 0 && g != f && own.contains(g) &&
                        !faces.contains(g) && builder.starVert(g) == -1 && !hasUnevenSides(surface, g) &&
                        holdsWholePatch(g))
                        acrossSpoke.insert(g);
                }
            }
        }
    }
    faces.insert(acrossSpoke.begin(), acrossSpoke.end());
    if (!diagonalOnly && stars.size() == 1 && stars[0] != vert) {
        const std::set<int32_t> offSpokes =
            facesAcrossUnevenRingFaceOffSpokes(surface, builder, vert, stars[0], faces, own, holdsWholePatch);
        const std::set<int32_t> besideLonger =
            facesAcrossUnevenFaceBesideLongerSpoke(surface, builder, vert, stars[0], faces, own, holdsWholePatch);
        faces.insert(offSpokes.begin(), offSpokes.end());
        faces.insert(besideLonger.begin(), besideLonger.end());
    }
    if (!diagonalOnly && stars.size() == 1) {
        const std::set<int32_t> besideApart =
            facesBesideSpokeReadApartNextToUnevenSpoke(surface, builder, vert, stars[0], faces, own, holdsWholePatch);
        faces.insert(besideApart.begin(), besideApart.end());
    }
    // Round a star of higher valence the same grips take whole also the two faces on either side
    // of a spoke at a star face's corner where an uneven face's long side ends, both of even
    // sides, where the grip has pieces; the uneven face's short side lies on a spoke's first row,
    // as long as that spoke's first edge. The faces round that corner are laid whole, while the
    // sector's plain knots on the one side of the spoke and the star steps on the other, which
    // follow a knot line cut anywhere round the star, parted at the spoke's first vertex (the star
    // faces beside missed by 0.0029 under cap type 1, 0.0049 under cap type 0). With them the face
    // across the spoke above is laid whole under every cap type: alone under cap type 1 it moved
    // sector 0's star face, solved against the parted pieces, 1e-5 the wrong way. Left out where a
    // face at a corner of either has more than four sides or opposite sides of different
    // intervals: the whole faces then read another knot line than the pieces round them (0.0095
    // at the uneven face's corner with the star face halved by a line carried through). A line
    // carried by them, alike on opposite sides, is read alike by both: with spoke 3 made longer
    // and the line through spoke 1's third edge (or spoke 0's second) changed, the faces left to
    // the sector's plain knots and the star steps parted again, the star face 0.0165 off. Beside a
    // short side longer than the spoke's first edge (n-gons beside the pair) the whole faces missed
    // by 0.0061.
    const auto evenQuadsRound = [&](int32_t face) {
        for (const int32_t w : cornersOf(surface, face))
            for (const int32_t u : facesRound(surface, w)) {
                if (u < 0 || builder.starVert(u) != -1 || hasUnevenSides(surface, u))
                    continue;
                IFace walk(&surface, u);
                if (walk.getLinkCount() != 4)
                    return false;
                for (int32_t k = 0; k < 2; ++k)
                    if (std::fabs(linkKnotInterval(&surface, walk.getLinkIndex(k)) -
                                  linkKnotInterval(&surface, walk.getLinkIndex(k + 2))) > surface.tolerance())
                        return false;
            }
        return true;
    };
    const auto evenOffStar = [&](int32_t f) {
        return f >= 0 && builder.starVert(f) == -1 && !hasUnevenSides(surface, f) && holdsWholePatch(f);
    };
    std::set<int32_t> besideCorner;
    for (const int32_t star : diagonalOnly ? std::vector<int32_t>{} : stars) {
        if (VertHandle(star, &surface).compassCount() == 3)
            continue;
        std::vector<std::vector<int32_t>> spokes;
        std::vector<double> firstIntervals;
        VertCompass round(&surface, star);
        for (int32_t i = 0; round.isValid() && i < round.getLinkCount(); ++i, ++round) {
            spokes.push_back(spokeVertsWithStar(surface, star, round.getLinkIndex()));
            firstIntervals.push_back(linkKnotInterval(&surface, round.getLinkIndex()));
        }
        // Whether the uneven face has a side on a spoke's first row, as long as the spoke's first
        // edge and shorter than the side across it, and that long side, one row off the spoke,
        // ends at the vertex.
        const auto longSideEndsAt = [&](int32_t u, int32_t w) {
            IFace walk(&surface, u);
            if (walk.getLinkCount() != 4)
                return false;
            const double tol = surface.tolerance();
            for (int32_t k = 0; k < 4; ++k) {
                const int32_t j = (k + 2) % 4;
                const int32_t a = walk.getVertIndex(k), b = walk.getVertIndex((k + 1) % 4);
                const double side = linkKnotInterval(&surface, walk.getLinkIndex(k));
                if ((walk.getVertIndex(j) != w && walk.getVertIndex((j + 1) % 4) != w) ||
                    side >= linkKnotInterval(&surface, walk.getLinkIndex(j)) - tol)
                    continue;
                for (size_t n = 0; n < spokes.size(); ++n)
                    if (sideOnSpoke(spokes[n], a, b) && (a == spokes[n].front() || b == spokes[n].front()) &&
                        std::fabs(side - firstIntervals[n]) <= tol)
                        return true;
            }
            return false;
        };
        std::set<int32_t> unevenCorners;
        for (const int32_t s : facesRound(surface, star))
            for (const int32_t w : s < 0 || builder.starVert(s) == -1 ? std::vector<int32_t>{} : cornersOf(surface, s))
                for (const int32_t u : facesRound(surface, w))
                    if (w != star && u >= 0 && builder.starVert(u) == -1 && hasUnevenSides(surface, u) &&
                        longSideEndsAt(u, w))
                        unevenCorners.insert(w);
        for (const int32_t w : unevenCorners)
            for (const int32_t f : facesRound(surface, w)) {
                if (!evenOffStar(f))
                    continue;
                IFace walk(&surface, f);
                for (int32_t k = 0; k < 4; ++k) {
                    const int32_t g = linkOrNone(surface, linkOrNone(surface, walk.getLinkIndex(k)).Opp).Face;
                    const bool onSpoke = std::any_of(spokes.begin(), spokes.end(), [&](const std::vector<int32_t>& spoke) {
                        return sideOnSpoke(spoke, walk.getVertIndex(k), walk.getVertIndex((k + 1) % 4));
                    });
                    if (onSpoke && g != f && evenOffStar(g) && evenQuadsRound(f) && evenQuadsRound(g))
                        for (const int32_t h : {f, g})
                            if (own.contains(h) && !faces.contains(h))
                                besideCorner.insert(h);
                }
            }
    }
    faces.insert(besideCorner.begin(), besideCorner.end());
    // A grip joined to a star by a spoke shorter than both spokes across takes whole also the
    // faces round the corners of such an uneven face where it has pieces, save star faces,
    // uneven ones and those at its own vertex (as above): its region read the next sector there
    // past the star with its single interval, half the whole face's value at the end of the
    // spoke between, and the star face beside continued that (up to 0.057 short after a
    // subdivision on the spoke row beside). At its own vertex a whole face parted from the
    // pieces round it (7e-5 more beside a pair sharing spoke 1 one step out). Only where that
    // star has an uneven face at a corner of its own or of a vertex next to it: a line carried
    // across a star's face onto its spoke to a long side's end, the uneven faces one face off the
    // star, left the whole faces past that side's far end 2/135 apart from the pieces round them.
    // So does a grip on a spoke whose spokes across differ, at such an uneven face's corner, round
    // that face's corners on a star face: its region read the star past it once there, where the
    // uneven face laid whole reads its own knot lines (spoke 1's first grip beside the pair one
    // step out, a star face across the star subdivided, left sector 1's star face 0.031 short). It leaves out the
    // faces along a spoke whose spokes across differ, which the star steps read from each side
    // (0.0096 became 0.021 at valence 7), and the corners of uneven faces off its vertex (0.012
    // beside the diagonal pairs where the sums were near exact).
    bool onSpokeApart = false;
    for (const int32_t star : stars)
        onSpokeApart = onSpokeApart || (star != vert && spokesAcrossDiffer(star));
    const auto alongSpokeReadApart = [&](int32_t f) {
        return std::any_of(stars.begin(), stars.end(), [&](int32_t star) {
            return alongSpokeWithSpokesAcrossApart(surface, static_cast<uint32_t>(f), star);
        });
    };
    const bool shorter = besideStarOnShorterSpoke(surface, vert);
    const auto onStarFace = [&](int32_t w) {
        const std::vector<int32_t> round = facesRound(surface, w);
        return std::any_of(round.begin(), round.end(), [&](int32_t f) { return builder.starVert(f) != -1; });
    };
    // Round a star of valence 3 the star's grip, and a spoke grip whose spokes across differ
    // (its own no shorter than both), take whole every face round the corners on a star face of
    // such an uneven face with a side on a spoke whose spokes across differ, its own vertex's and
    // those along a spoke too: the star's sector region, the spoke grips and the uneven face laid
    // whole read the shorter spoke past the star there, where the star steps on the faces beside
    // read the mean of the two, and the sums parted between them (the pair one step out along
    // spoke 1, a line carried onto spoke 0: the next sector's star face 0.020 over, the ring
    // pair's 0.030). Beside a spoke whose spokes across are alike (a star face subdivided) the
    // faces round the cut spokes' grips missed more (0.0135 became 0.0167).
    const auto sideOnSpokeReadApart = [&](int32_t f) {
        IFace walk(&surface, f);
        for (const int32_t star : stars) {
            VertCompass round(&surface, star);
            for (int32_t i = 0; round.isValid() && i < round.getLinkCount(); ++i, ++round) {
                if (!spokesAcrossStarDiffer(surface, star, round.getEdgeIndex()))
                    continue;
                const std::vector<int32_t> spoke = spokeVertsWithStar(surface, star, round.getLinkIndex());
                for (int32_t k = 0; k < walk.getLinkCount(); ++k)
                    if (sideOnSpoke(spoke, walk.getVertIndex(k), walk.getVertIndex((k + 1) % walk.getLinkCount())))
                        return true;
            }
        }
        return false;
    };
    const bool threeSpokes = !stars.empty() && std::all_of(stars.begin(), stars.end(), [&](int32_t star) {
        return VertHandle(star, &surface).compassCount() == 3;
    });
    const bool roundSpokeSide = threeSpokes && !shorter && (isStar(vert) || onSpokeApart);
    if ((shorter && besideStarOnShorterSpokeNearUnevenFaces(surface, vert)) || onSpokeApart || roundSpokeSide) {
        std::set<int32_t> beside;
        for (const int32_t f : faces) {
            if (builder.starVert(f) != -1 || !hasUnevenSides(surface, f))
                continue;
            const bool whole = roundSpokeSide && sideOnSpokeReadApart(f);
            if (!whole && !shorter && !hasCorner(surface, f, vert))
                continue;
            for (const int32_t w : cornersOf(surface, f)) {
                if (!shorter && !onStarFace(w))
                    continue;
                for (const int32_t g : facesRound(surface, w))
                    if (own.contains(g) && !faces.contains(g) && builder.starVert(g) == -1 &&
                        !hasUnevenSides(surface, g) && (whole || !hasCorner(surface, g, vert)) && holdsWholePatch(g) &&
                        (whole || !(onSpokeApart && alongSpokeReadApart(g))))
                        beside.insert(g);
            }
        }
        faces.insert(beside.begin(), beside.end());
    }
    // Round a star of valence 5 whose single cut spoke is across from the grip's spoke, that grip
    // (its spoke longer than the shorter spoke across, its vertex off the uneven face) takes whole
    // also the face of even sides across a side off the spokes from an uneven face laid whole that
    // meets the star face towards the longer spoke across: the uneven face reads its own knot lines
    // at its corner diagonal to the star, where the star steps moved the grip's walked pieces, and
    // the face across parted from it there (the ring pair's face beside sector 0's star face, a line
    // carried onto spoke 3: 0.0026 short at that corner). With two spokes cut, or round stars of
    // higher valence, the grips round that corner read the star steps there too, and it missed more.
    // Nor where the star's grip leaves that face to the star steps (the spoke at the pair's corner
    // meets spokes across alike): the whole face then parted from the star's grip there instead
    // (the ring pair, spoke 4's line set to 2: 0.0030 over at that corner).
    if (onSpokeApart && !shorter && !isStar(vert)) {
        std::set<int32_t> beside;
        for (const int32_t star : stars) {
            if (star == vert || VertHandle(star, &surface).compassCount() != 5 ||
                !singleSpokeStartsApart(surface, star) || evenFacesBesideUnevenTakeStarSteps(surface, star))
                continue;
            int32_t longerFace = -1;
            std::vector<std::vector<int32_t>> spokes;
            VertCompass round(&surface, star);
            for (int32_t i = 0; round.isValid() && i < round.getLinkCount(); ++i, ++round) {
                spokes.push_back(spokeVertsWithStar(surface, star, round.getLinkIndex()));
                if (linkOrNone(surface, linkOrNone(surface, round.getLinkIndex()).Next).Vert == vert)
                    longerFace = starFaceTowardsLongerSpokeAcross(surface, star, round.getEdgeIndex());
            }
            if (longerFace < 0)
                continue;
            for (const int32_t f : faces) {
                if (builder.starVert(f) != -1 || !hasUnevenSides(surface, f) || hasCorner(surface, f, vert) ||
                    !sharesSide(surface, f, longerFace))
                    continue;
                IFace walk(&surface, f);
                for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
                    const int32_t a = walk.getVertIndex(k);
                    const int32_t b = walk.getVertIndex((k + 1) % walk.getLinkCount());
                    if (std::any_of(spokes.begin(), spokes.end(),
                                    [&](const std::vector<int32_t>& spoke) { return sideOnSpoke(spoke, a, b); }))
                        continue;
                    const int32_t g = linkOrNone(surface, linkOrNone(surface, walk.getLinkIndex(k)).Opp).Face;
                    if (g >= 0 && g != f && own.contains(g) && !faces.contains(g) && builder.starVert(g) == -1 &&
                        !hasUnevenSides(surface, g) && !hasCorner(surface, g, vert) && holdsWholePatch(g) &&
                        !alongSpokeReadApart(g))
                        beside.insert(g);
                }
            }
        }
        faces.insert(beside.begin(), beside.end());
    }
    // A face round the grip's own star with compound grips keeps the sector pieces laid along
    // its sides there. Laid whole, an uneven face at such a star gave the star's grip nothing
    // and a sector grip the star's corner, and the seam patch beside read the star's grip as
    // zero (0.66 off beside a hexagon's centre).
    if (grips.hasCompoundGrip(vert))
        std::erase_if(faces, [&](int32_t f) { return isCompoundFace(surface, grips, vert, static_cast<uint32_t>(f)); });
    if (faces.empty())
        return;
    std::vector<uint32_t> laid;
    for (const int32_t f : faces) {
        mini_vector<uint32_t, 16> old;
        fn.get()->elemCache().gatherElems(grip, static_cast<uint32_t>(f), old);
        for (const uint32_t e : old)
            fn.removeElem(e);
        fn.createElem(ElemOrigin{0.0, 0.0, 0}, grip, static_cast<uint32_t>(f));
        laid.push_back(static_cast<uint32_t>(f));
    }
    buildElemPatches(builder, static_cast<int32_t>(grip), std::vector<int32_t>(faces.begin(), faces.end()));
    alignOnce(surface, grip, laid, aligned);
}

// The grip's pieces on the faces round a star with a face of uneven sides, as the system's
// inputs: the seam patches that cap type 0 lays there, which every grip reads alike and which
// follow the whole faces laid beside (a grip's plain pieces read an uneven face from its own
// knots, the laid ones from the sides at the star, and the solve would mix both), each remade
// as a star piece. False when a face's patches cannot be read so; that face keeps them,
// aligned already, and joins `aligned`.
bool laySeamStarPieces(CorvexSurface& surface, uint32_t grip, const std::vector<int32_t>& faces, int32_t star,
                       std::set<uint32_t>& aligned)
{
    BFunPatch seams(surface);
    seams.useStarFrames();
    buildElemPatches(seams, static_cast<int32_t>(grip), faces);
    // The star piece reads the patches where they stand on the face.
    FnBFun fn(&surface);
    for (const int32_t f : faces) {
        mini_vector<uint32_t, 16> elems;
        fn.get()->elemCache().gatherElems(grip, static_cast<uint32_t>(f), elems);
        for (const uint32_t e : elems)
            if (ElemRef(e, &surface).isExplicit())
                alignElemGridToFace(surface, e);
    }
    bool laid = true;
    for (const int32_t f : faces)
        if (!layPlainStarPiece(surface, grip, static_cast<uint32_t>(f), star)) {
            aligned.insert(static_cast<uint32_t>(f));
            laid = false;
        }
    return laid;
}

// The G1 star pieces of the grip round every star vertex its function reaches. Every function
// that is not zero on a face round the star goes through the same star system, whose rows are
// linear and keep constants: the pieces of all grips then sum to what their plain shapes sum
// to, one. A grip gets an Elem on each face round the star (zero where its shape does not
// reach) so the system can spread it over every sector. A face round two stars keeps the
// pieces of the first: a second solve would read them in the wrong corner frame.
void solveStarPieces(CorvexSurface& surface, uint32_t grip, const sorted_vector<uint32_t>& ring,
                     std::set<uint32_t>& aligned, const std::set<int32_t>& together,
                     const std::set<uint32_t>& seamFaces)
{
    const FnGrip grips(surface);
    FnBFun fn(&surface);
    sorted_vector<uint32_t> solvedFaces;
    // Every grip round a star comes here: the thread's lists.
    ScratchVector<uint32_t> aroundList, plainList, missingList;
    ScratchVector<int32_t> ringLaidList;
    for (const int32_t star : starsUnderGrip(surface, grips, grip)) {
        if (together.contains(star))
            continue;
        std::vector<uint32_t>& around = *aroundList;
        around.clear();
        VertCompass compass(&surface, star);
        for (int32_t i = 0; compass.isValid() && i < compass.getLinkCount(); ++i, ++compass)
            if (const int32_t f = compass.getFaceIndex(); f != -1)
                around.push_back(static_cast<uint32_t>(f));
        bool apart = true;
        for (const uint32_t f : around)
            apart = apart && !solvedFaces.contains(f) && !aligned.contains(f);
        if (!apart)
            continue;
        // Ring faces carry the pieces laid round the star; any other face the grip's plain
        // shape, turned here into a piece in the star's corner frame as the system reads it.
        // A flagged face with uneven sides takes the laid pieces as a ring face does, and on
        // a surface with flagged faces every face takes the seam patches (laySeamStarPieces).
        // Compound faces were laid from the compound grip, which the system does not read.
        std::vector<int32_t>& ringLaid = *ringLaidList;
        std::vector<uint32_t>& plain = *plainList;
        std::vector<uint32_t>& missing = *missingList;
        ringLaid.clear();
        plain.clear();
        missing.clear();
        bool compound = false;
        for (const uint32_t f : around) {
            if (findStarPieceElem(surface, grip, f).elem() == kNoElem)
                missing.push_back(f);
            else if (ring.contains(f) || hasUnevenSides(surface, static_cast<int32_t>(f)))
                ringLaid.push_back(static_cast<int32_t>(f));
            else if (isCompoundFace(surface, grips, grips.getGripVert(static_cast<int32_t>(grip)), f))
                compound = true;
            else
                plain.push_back(f);
        }
        if (compound || missing.size() == around.size())
            continue;
        // On a surface with flagged faces the system reads the seam patches cap type 0 lays,
        // which sum to one: the ring pieces laid without the star frames, and the grips' own
        // pieces, read a flagged face off the star apart from them, and the solve spread the
        // difference over the star face.
        bool seams = hasNonUniformFaces(surface);
        for (const uint32_t f : around)
            seams = seams || hasUnevenSides(surface, static_cast<int32_t>(f));
        solvedFaces.insert(around.begin(), around.end());
        bool laid = true;
        if (seams) {
            ringLaid.insert(ringLaid.end(), plain.begin(), plain.end());
            laid = laySeamStarPieces(surface, grip, ringLaid, star, aligned);
        } else {
            BFunPatch builder(surface);
            buildElemPatches(builder, static_cast<int32_t>(grip), ringLaid);
            for (const uint32_t f : plain)
                laid = layPlainStarPiece(surface, grip, f, star) && laid;
        }
        // A plain piece the system cannot read would be taken for zero: the pieces stay as
        // laid then, as they do when the solve fails (which caches nothing).
        if (laid) {
            for (const uint32_t f : missing) {
                const ElemRef e = fn.createElem(ElemOrigin{0.0, 0.0, 0}, grip, f);
                prepareStarPieceGrid(surface, e.index(), star);
            }
            StarSolver(surface, grip, star).solve(std::vector<int32_t>{}, std::vector<int32_t>{});
        }
        alignOnce(surface, grip, around, aligned);
    }
    // Ring faces of a star left out above keep their plain pieces, laid explicitly.
    std::vector<int32_t> rest;
    for (const uint32_t f : ring)
        if (!solvedFaces.contains(f) && !seamFaces.contains(f))
            rest.push_back(static_cast<int32_t>(f));
    if (!rest.empty()) {
        BFunPatch builder(surface);
        buildElemPatches(builder, static_cast<int32_t>(grip), rest);
        alignOnce(surface, grip, std::vector<uint32_t>(rest.begin(), rest.end()), aligned);
    }
}

// The faces at a star vertex on which the grip has Elems, compound faces left out, each with
// one Elem of the grip: all of them take the seam patches, as every other grip's do there.
// Under cap type 0 those patches read every grip on the face alike; a grip that kept the
// pieces of its own knots there would part from them once a knot line crosses the face, and
// a grip that laid them only on its own ring would continue a neighbour face the others
// take whole. On faces touching the border, the grips of a border vertex's compound grip
// that reach no star ring keep their own pieces: the end conditions shape those, which the
// whole-face values do not follow (they are laid for a vertex with one grip, so every row
// would take the corner's share).
std::vector<uint32_t> starFacesOfGrip(CorvexSurface& surface, const FnGrip& grips, uint32_t grip,
                                      const sorted_vector<uint32_t>& ring, const BFunPatch& builder)
{
    FnBFun fn(&surface);
    const ElementStore& store = fn.get()->elemCache();
    const int32_t vert = grips.getGripVert(static_cast<int32_t>(grip));
    const bool borderRow = ring.empty() && grips.hasCompoundGrip(vert);
    std::set<uint32_t> faces(ring.begin(), ring.end());
    for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = fn.getNextElemOnGrip(e.index())) {
        const uint32_t f = store.getFace(e.index());
        const int32_t face = static_cast<int32_t>(f);
        if (faces.contains(f) || !isLiveFace(surface, face))
            continue;
        if (borderRow && builder.touchesBorder(face))
            continue;
        if (builder.starFace(face) && !isCompoundFace(surface, grips, vert, f))
            faces.insert(f);
    }
    return {faces.begin(), faces.end()};
}

// The faces round the stars of the grip's star faces that have a corner with a compound grip,
// each given an empty Elem where the grip has none, added to `faces`: the grip's function
// reaches such a corner along a sharp spoke (a repeated knot line) though its support walk
// stopped at the star, and the faces there that lacked its patches missed its share at the
// corner. Faces at the border are left as starFacesOfGrip leaves them.
void addStarRingFaces(CorvexSurface& surface, const FnGrip& grips, uint32_t grip, const sorted_vector<uint32_t>& ring,
                      const BFunPatch& builder, std::vector<uint32_t>& faces)
{
    FnBFun fn(&surface);
    const int32_t vert = grips.getGripVert(static_cast<int32_t>(grip));
    const bool borderRow = ring.empty() && grips.hasCompoundGrip(vert);
    std::set<uint32_t> all(faces.begin(), faces.end());
    std::set<int32_t> stars;
    for (const uint32_t f : faces)
        if (const int32_t star = builder.starVert(static_cast<int32_t>(f)); star != -1)
            stars.insert(star);
    const auto compoundCorner = [&](int32_t face) {
        const std::vector<int32_t> corners = cornersOf(surface, face);
        return std::any_of(corners.begin(), corners.end(), [&](int32_t v) { return grips.hasCompoundGrip(v); });
    };
    for (const int32_t star : stars)
        for (const int32_t f : facesRound(surface, star)) {
            const auto face = static_cast<uint32_t>(f);
            if (f < 0 || all.contains(face) || !isLiveFace(surface, f) || !compoundCorner(f) ||
                isCompoundFace(surface, grips, vert, face) || (borderRow && builder.touchesBorder(f)))
                continue;
            mini_vector<uint32_t, 16> elems;
            fn.get()->elemCache().gatherElems(grip, face, elems);
            if (elems.empty())
                fn.createElem(ElemOrigin{0.0, 0.0, 0}, grip, face);
            all.insert(face);
            faces.push_back(face);
        }
}

// The grip's seam patches on its star faces with a corner at one of the stars (as cap type 0
// lays them), skipping faces already aligned; the faces laid go into `laid` and `aligned`.
void laySeamPiecesAtStars(CorvexSurface& surface, const FnGrip& grips, uint32_t grip,
                          const sorted_vector<uint32_t>& ring, const std::set<int32_t>& stars,
                          std::set<uint32_t>& aligned, std::set<uint32_t>& laid)
{
    BFunPatch builder(surface);
    builder.useStarFrames();
    std::vector<uint32_t> faces;
    std::vector<uint32_t> starFaces = starFacesOfGrip(surface, grips, grip, ring, builder);
    addStarRingFaces(surface, grips, grip, ring, builder, starFaces);
    for (const uint32_t f : starFaces) {
        if (aligned.contains(f))
            continue;
        const std::vector<int32_t> corners = cornersOf(surface, static_cast<int32_t>(f));
        if (std::any_of(corners.begin(), corners.end(), [&](int32_t v) { return stars.contains(v); }))
            faces.push_back(f);
    }
    if (faces.empty())
        return;
    buildElemPatches(builder, static_cast<int32_t>(grip), std::vector<int32_t>(faces.begin(), faces.end()));
    laid.insert(faces.begin(), faces.end());
    alignOnce(surface, grip, faces, aligned);
}

} // namespace

void rebuildCompoundFaceElems(CorvexSurface& surface, uint32_t grip, uint32_t face)
{
    const FnGrip grips(surface);
    FnBFun fn(&surface);
    const int32_t vert = grips.getGripVert(static_cast<int32_t>(grip));
    if (!isLiveVert(surface, vert) || !isLiveFace(surface, static_cast<int32_t>(face)))
        return;
    VertCompass compass(&surface, vert);
    int32_t c = -1;
    for (int32_t i = 0; compass.isValid() && i < compass.getLinkCount(); ++i, ++compass)
        if (compass.getFaceIndex() == static_cast<int32_t>(face)) {
            c = compass.getCompass();
            break;
        }
    if (c < 0)
        return;

    std::vector<int32_t> corners{grips.getVertGrip(vert)};
    const CompoundGrip& compound = grips.getCompoundGrip(vert);
    if (compound.Valence != 0 && c < compound.Valence) {
        corners.push_back(grips.getGripAt(vert, c, 1, 0));
        corners.push_back(grips.getGripAt(vert, (c + 1) % compound.Valence, 1, 0));
        corners.push_back(grips.getGripAt(vert, c, 1, 1));
    }
    const bool isCorner = std::find(corners.begin(), corners.end(), static_cast<int32_t>(grip)) != corners.end();

    // The Elems of the grip on the face, read before any is removed.
    std::vector<ElementIndex> elems;
    for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = fn.getNextElemOnGrip(e.index()))
        if (fn.get()->elemCache().getFace(e.index()) == face)
            elems.push_back(e.index());
    if (!isCorner) {
        for (const ElementIndex e : elems)
            fn.removeElem(e);
        return;
    }

    const KnotVector knots = sectorKnots(surface, static_cast<int32_t>(grip), c);
    // The origin: the plain corner at the vertex, walking backwards; the plain corners passed
    // give its direction. Without one (a T-junction or reflex corner) the Elems stay as laid.
    IFacePos walk(&surface, static_cast<int32_t>(face), 0);
    const int32_t count = walk.getLinkCount();
    int32_t passed = 0;
    bool found = false;
    Point<2, double, 1> at;
    for (int32_t i = 0; i < count; ++i, --walk) {
        if (!walk.isCorner())
            continue;
        if (walk.getVertIndex() == vert) {
            at = walk.getPosAt();
            found = true;
            break;
        }
        ++passed;
    }
    if (!found || at.w == 0.0)
        return;
    const IndexFrame frame(at.x / at.w, at.y / at.w, passed & 3);
    // The sector's knots run along the face's two sides at the star, which on a face of uneven
    // sides need not be as long as its box reads them there.
    for (const ElementIndex e : elems) {
        fn.createElemGrid(e);
        fillElemGridAlongCornerSides(surface, e, frame, knots, 1.0);
    }
}

namespace {

// Whether an edge joins the vertex to a star of valence 3.
bool besideStarOfValence3(const CorvexSurface& surface, int32_t vert)
{
    const VertStar around(&surface, vert);
    for (int32_t n = 0; n < around.size(); ++n) {
        const int32_t next = linkOrNone(surface, linkOrNone(surface, around.linkAt(n)).Next).Vert;
        if (next >= 0 && VertHandle(next, &surface).compassCount() == 3)
            return true;
    }
    return false;
}

} // namespace

void rebuildElems(CorvexSurface& surface, uint32_t grip, bool encode)
{
    sorted_vector<uint32_t> ringFaces, regionFaces, supportFaces, walkedForRegion, walkedEarly;
    buildGripElems(surface, grip, ringFaces, regionFaces, supportFaces, &walkedForRegion, &walkedEarly);

    if (!regionFaces.empty()) {
        const sorted_vector<uint32_t> plain = facesKeepingPlainPiecesBesideSectorRegion(surface, grip, regionFaces);
        if (plain.empty()) {
            StarElemCorrector(surface).correctGrip(grip, regionFaces, ringFaces);
        } else {
            sorted_vector<uint32_t> corrected = regionFaces;
            for (const uint32_t f : plain)
                corrected.erase(f);
            StarElemCorrector(surface).correctGrip(grip, corrected, ringFaces);
        }
    }

    const FnGrip grips(surface);
    const int32_t gripVert = grips.getGripVert(static_cast<int32_t>(grip));
    sorted_vector<uint32_t> ring;
    for (const uint32_t f : ringFaces) {
        if (isCompoundFace(surface, grips, gripVert, f))
            rebuildCompoundFaceElems(surface, grip, f);
        else
            ring.insert(f);
    }

    const int32_t capType = surface.capType();
    std::set<uint32_t> aligned;
    layWholeFacesBesideUnevenStarFaces(surface, grip, aligned);
    // A face laid whole keeps the whole patch. On a face of uneven sides the region's pieces did
    // not meet the whole faces and walked pieces round it (a grip on a spoke's halved first edge
    // read 0.1181 for 0.125 at the corner of a subdivided ring pair's child, the face 0.0069
    // short). On a face of even sides the whole patch replaced the walk's pieces, over which the
    // region net's excess is reckoned: added to it, the uneven face beside was read twice (with a
    // valence-3 star at the long side's end the first update missed by 0.0014; a spoke across the
    // star from a pair beside spoke 1 made longer left a face 1/36 for 1/24, 0.0176 short).
    for (const uint32_t f : aligned) {
        walkedForRegion.erase(f);
        walkedEarly.erase(f);
    }
    // The star faces' patches continue the faces beside them. For a grip that keeps the walk on
    // a spoke longer than a spoke across, the uneven faces off the star's ring, the region's
    // reading goes in before them off the star: added after, its star face continued the walked
    // face beside without it and parted from the ring face on its other side (the star face
    // beside a pair diagonal up spoke 1 missed by 0.0037 at their common corner). So does every
    // other grip off the uneven faces' corners: beside the pair across spoke 1 (sector 1's star
    // face subdivided, or an edge of sector 0's first row split) the star face continued the face
    // its walk stood in on without it and missed by up to 6.2e-4. So do the faces that a grip at
    // an uneven face's corner hands over along a spoke read apart unreached by its walk
    // (buildGripElems): the star face beside continued them without it (0.0076 short beside the
    // pair one step out, 0.0060 with it). That grip's other walked faces add it after the star
    // faces, as they did: read first, beside the ring pair the star faces of the grip at its
    // corner on spoke 0 came out 5e-5 further off. So do the grips next to a star of valence 3:
    // read first, beside the pair across with a knot line made 2, the star face missed by 0.0069
    // for 0.0048.
    sorted_vector<uint32_t> walkedLast;
    if (!walkedForRegion.empty()) {
        if (VertHandle(gripVert, &surface).compassCount() != 4 && grips.isPrimaryGrip(static_cast<int32_t>(grip))) {
            // A star's grip's faces handed to the star steps beside a spoke read apart: its star
            // faces continue them with the sector's excess.
            layRegionExcessOnWalkedFaces(surface, grip, walkedForRegion);
        } else if (!besideStarOnLongerSpokeOffUnevenFaces(surface, gripVert) &&
                   (vertTouchesUnevenFace(surface, gripVert) || besideStarOfValence3(surface, gripVert))) {
            walkedLast = walkedForRegion;
            for (const uint32_t f : walkedEarly)
                walkedLast.erase(f);
            layRegionExcessOnWalkedFaces(surface, grip, walkedEarly);
        } else {
            sorted_vector<uint32_t> walkedFirst;
            for (const uint32_t f : walkedForRegion)
                (faceTouchesStarVert(surface, f) ? walkedLast : walkedFirst).insert(f);
            layRegionExcessOnWalkedFaces(surface, grip, walkedFirst);
        }
    }
    if (capType == G0CAPS) {
        BFunPatch builder(surface);
        builder.useStarFrames();
        std::vector<uint32_t> faces = starFacesOfGrip(surface, grips, grip, ring, builder);
        addStarRingFaces(surface, grips, grip, ring, builder, faces);
        if (!faces.empty()) {
            buildElemPatches(builder, static_cast<int32_t>(grip), std::vector<int32_t>(faces.begin(), faces.end()));
            alignOnce(surface, grip, faces, aligned);
        }
    } else {
        // Round stars left together the grip lays the seam patches cap type 0 lays, which
        // sum to one there; the other stars take the star system.
        const std::set<int32_t> together = starsLeftTogether(surface, grips, grip);
        std::set<uint32_t> seamFaces;
        if (!together.empty())
            laySeamPiecesAtStars(surface, grips, grip, ring, together, aligned, seamFaces);
        // G2 pieces are not made yet: cap type 2 lays the G1 pieces, which join.
        solveStarPieces(surface, grip, ring, aligned, together, seamFaces);
    }

    layRegionExcessOnWalkedFaces(surface, grip, walkedLast);

    ExBFun& ext = *FnBFun(&surface).get();
    if (encode)
        ext.elemCache().encodeOrigins();
    ext.elemCache().compact();
}

namespace {

void rebuildService(Geometry& surface, uint32_t grip, bool encode)
{
    auto* mesh = dynamic_cast<CorvexSurface*>(&surface);
    if (!mesh)
        throw cxex("Elems are rebuilt only on a Corvex surface", cxex::InvalidOperation);
    rebuildElems(*mesh, grip, encode);
}

struct InstallElemRebuild {
    InstallElemRebuild()
    {
        BFunServices services = installBFunServices({});
        services.rebuildElems = &rebuildService;
        installBFunServices(services);
    }
} const installElemRebuild;

} // namespace

} // namespace cx4
