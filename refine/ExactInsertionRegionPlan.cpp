// Planning round a region about to be subdivided: the new lines its refinement needs in the
// faces beside it (continuations of its new edges, bridges between its parts, extended
// T-junctions) and the cut or merge of every face in which such a line ends.
#include "refine/ExactInsertion.h"

#include "bfun/StarQueries.h"
#include "geometry/ParamBox.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "refine/MeshRemoval.h"
#include "refine/TopologyEditor.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <map>
#include <vector>

namespace cx4 {

namespace {

bool isLiveFace(const CorvexSurface& surface, int32_t face)
{
    return face >= 0 && surface.faces().isLive(static_cast<uint32_t>(face));
}

bool isLiveVert(const CorvexSurface& surface, int32_t vert)
{
    return vert >= 0 && surface.verts().isLive(static_cast<uint32_t>(vert));
}

// The face's first link, from its origin, that is not a corner; -1 when there is none.
int32_t tJunctionLink(const CorvexSurface& surface, int32_t face)
{
    IFace it(&surface, face);
    for (int32_t k = 0; k < it.getLinkCount(); ++k)
        if (it.getLinkKind(k) != 0)
            return it.getLinkIndex(k);
    return -1;
}

// Four sides and one T-junction on them.
bool isFiveLinkFace(const CorvexSurface& surface, int32_t face)
{
    return isLiveFace(surface, face) && FaceHandle(face, &surface).getLinkCount() == 5 &&
           tJunctionLink(surface, face) >= 0;
}

int32_t tJunctionVert(const CorvexSurface& surface, int32_t face)
{
    const int32_t link = tJunctionLink(surface, face);
    return link < 0 ? -1 : surface.links()[link].Vert;
}

std::vector<int32_t> linksOfFace(const CorvexSurface& surface, int32_t face)
{
    std::vector<int32_t> links;
    IFace(&surface, face).appendLinks(links);
    return links;
}

std::vector<int32_t> linksAroundVert(const CorvexSurface& surface, int32_t vert)
{
    std::vector<int32_t> links;
    VertStar(&surface, vert).appendLinks(links);
    return links;
}

bool isInteriorEdge(const CorvexSurface& surface, int32_t edge)
{
    const EdgeHandle e(edge, &surface);
    return e.getLinkCount() > 0 && e.getFaceCount() == e.getLinkCount();
}

// Some face round the vertex lies outside the region; a missing face counts as outside.
bool touchesOutside(const CorvexSurface& surface, int32_t vert, const std::set<int32_t>& region)
{
    for (const int32_t link : linksAroundVert(surface, vert)) {
        const int32_t face = surface.links()[link].Face;
        if (face < 0 || !region.count(face))
            return true;
    }
    return false;
}

// Visits the set in ascending order while the visit may insert into it: later faces are seen
// in the same pass.
template <typename Visit>
void visitGrowingSet(const std::set<int32_t>& set, Visit visit)
{
    for (auto it = set.begin(); it != set.end();) {
        const int32_t key = *it;
        visit(key);
        it = set.upper_bound(key);
    }
}

// Whether T's edges other than `removed` may be dissolved: more than two merge the faces round
// T; two are joined into one edge, which keeps the mesh sound only where they run straight on
// (opposite slots of a four-slot compass). Where a line ends at T from the far side, its last
// edge and the remaining side edge meet at a corner, and joining them would leave a face with
// too few corners.
bool joinsStraight(const CorvexSurface& surface, int32_t T, int32_t removed)
{
    VertCompass compass(&surface, T);
    std::map<int32_t, int32_t> slots; // edge -> compass slot
    for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass) {
        const int32_t edge = compass.getEdgeIndex();
        if (edge >= 0 && edge != removed)
            slots.emplace(edge, compass.getCompass());
    }
    if (slots.size() != 2)
        return true;
    const int32_t d = slots.begin()->second - slots.rbegin()->second;
    return compass.getCompassSize() == 4 && (d == 2 || d == -2);
}

// Records that carry the refined faces' new lines one face out at their convex corners (the
// region with its corner quads, which the corner records cut into four). At a vertex where that
// set holds one face of four, the lines from the middles of the face's two sides there would
// end on the rim; the grip diagonally across the vertex never sees them and keeps its whole
// function, and the refined functions no longer sum to one there. Each line is run across the
// quad beside the side, so that the diagonal grip's rays meet it.
std::vector<ExactInsertion::EdgeExtension> convexCornerRecords(const CorvexSurface& surface,
                                                               const std::set<int32_t>& refined)
{
    std::vector<ExactInsertion::EdgeExtension> records;
    auto isQuad = [&](int32_t face) { return isLiveFace(surface, face) && IFace(&surface, face).getSideCount() == 4; };
    std::set<int32_t> seen;
    for (const int32_t f : refined) {
        for (const int32_t link : linksOfFace(surface, f)) {
            const int32_t C = surface.links()[link].Vert;
            if (!seen.insert(C).second)
                continue;
            // A regular interior vertex: four quads round it, no T-junction gap.
            const std::vector<int32_t> around = linksAroundVert(surface, C);
            if (around.size() != 4)
                continue;
            int32_t inside = 0;
            int32_t insideFace = -1;
            bool regular = true;
            for (const int32_t l : around) {
                const int32_t face = surface.links()[l].Face;
                regular = regular && LinkHandle(l, &surface).valenceOffset() == 0 && isQuad(face);
                if (refined.count(face)) {
                    ++inside;
                    insideFace = face;
                }
            }
            if (!regular || inside != 1)
                continue;
            IFace it(&surface, insideFace);
            if (!it.seekVert(C))
                continue;
            // The inside face's sides at C: the one leaving C and the one arriving there.
            for (const int32_t offset : {0, -1}) {
                const EdgeHandle e = it.getEdge(offset);
                const int32_t g = e.otherFace(insideFace).index();
                if (e.index() < 0 || g < 0 || refined.count(g))
                    continue;
                // One face across: as long as the sides of g beside the line.
                IFacePos across(&surface, g);
                if (!across.seekEdge(e.index()))
                    continue;
                records.push_back({e.index(), 0.5 * e.knotInterval(), across.getSideLength(1)});
            }
        }
    }
    return records;
}

} // namespace

void ExactInsertion::planRegion(TopologyManip& manip, const std::set<int32_t>& faces)
{
    const CorvexSurface& surface = *mSurface;
    mRegionOverflow = false;
    // Indices that name no face have nothing to plan round.
    std::set<int32_t> region;
    for (const int32_t f : faces)
        if (isLiveFace(surface, f))
            region.insert(f);

    // Components and corners.
    std::map<int32_t, int32_t> comp;
    labelComponents(region, comp);
    std::set<int32_t> corners;
    findCornerFaces(region, corners);
    if (mRegionOverflow)
        return;
    std::set<int32_t> endFaces;

    // Corner records: a strip from the middle of each side the corner quad shares with the region.
    std::vector<EdgeExtension> cornerRecords;
    for (const int32_t c : corners) {
        for (const int32_t link : linksOfFace(surface, c)) {
            const EdgeHandle e = linkEdge(surface, link);
            if (!region.count(e.otherFace(c).index()))
                continue;
            const double h = 0.5 * e.knotInterval();
            const double length = measureStrip(region, LinkHandle(link, &surface), h, endFaces);
            mSplitEdges.insert(e.index());
            cornerRecords.push_back({e.index(), h, length});
        }
    }
    std::set<int32_t> refined = region;
    refined.insert(corners.begin(), corners.end());
    const std::vector<EdgeExtension> convexRecords = convexCornerRecords(surface, refined);

    // Bridge records: strips along the sides of the faces between two components.
    std::vector<BridgeExtension> bridgeRecords;
    std::vector<int32_t> ringF;
    std::vector<int32_t> ringG;
    for (const int32_t f : region) {
        if (!ringAroundFace(f, ringF)) {
            noteRegionOverflow("the ring round a face");
            return;
        }
        for (const int32_t g : ringF) {
            if (g < 0 || region.count(g))
                continue;
            if (!ringAroundFace(g, ringG)) {
                noteRegionOverflow("the ring round a face");
                return;
            }
            for (const int32_t k : ringG) {
                if (!region.count(k) || comp[k] == comp[f])
                    continue;
                for (const int32_t t : linksOfFace(surface, f)) {
                    const int32_t e = linkEdge(surface, t).index();
                    if (!isInteriorEdge(surface, e))
                        continue;
                    const int32_t x = EdgeHandle(e, &surface).otherFace(f).index();
                    if (x < 0 || region.count(x))
                        continue;
                    IFace side(&surface, x);
                    if (!side.seekEdge(e, -1))
                        continue;
                    const EdgeHandle z = side.getEdge();
                    const double h = 0.5 * z.knotInterval();
                    for (const int32_t turn : {0, 1}) {
                        LinkHandle start = z.firstLink();
                        if (turn == 1)
                            start = start.opp();
                        if (start.index() < 0)
                            continue;
                        const double length = measureStrip(region, start, h, endFaces);
                        if (length != 0.0)
                            bridgeRecords.push_back({z.index(), turn, h, length});
                    }
                }
            }
        }
    }
    if (mRegionOverflow)
        return;

    runBridgeSplits(manip, bridgeRecords, endFaces, mNewVerts);
    mNewVerts.clear();
    // The convex corners' lines first: the lines across the corner quads end on their splits.
    runCornerSplits(manip, refined, convexRecords, endFaces, mNewVerts);
    runCornerSplits(manip, region, cornerRecords, endFaces, mNewVerts);

    // Gap records: T-junctions of large end faces whose gap faces another end face.
    std::vector<GapExtension> gapRecords;
    const std::size_t passBound = surface.faces().size() + 2;
    for (std::size_t pass = 0;; ++pass) {
        if (pass > passBound) {
            noteRegionOverflow("the T-junction passes");
            break;
        }
        std::set<int32_t> remembered;
        visitGrowingSet(endFaces, [&](int32_t t) {
            if (!isLiveFace(surface, t))
                return;
            IFace it(&surface, t);
            const int32_t n = it.getLinkCount();
            if (n < 6)
                return;
            for (int32_t p = 0; p < n; ++p) {
                if (it.getLinkKind(p) == 0)
                    continue;
                const int32_t w = it.getEdgeIndex(p - 1);
                const int32_t a = it.getVertIndex(p - 1);
                MeshWalker walker(VertHandle(a, &surface), EdgeHandle(w, &surface), 3);
                if (!walker.isValid())
                    continue;
                walker.step();
                if (!walker.isValid() || walker.getLinkDistance() < 0.0)
                    continue;
                if (!endFaces.count(walker.getFaceAhead().index()))
                    continue;
                const int32_t v = it.getVertIndex(p);
                gapRecords.push_back({v, measureVertExtension(region, v, endFaces)});
                remembered.insert(t);
            }
        });
        for (const int32_t t : remembered)
            endFaces.erase(t);
        if (remembered.empty())
            break;
    }
    runGapExtensions(manip, gapRecords, endFaces, mNewVerts);

    // Five-link end faces that see one face diagonally are paired.
    std::map<int32_t, int32_t> diagonal;
    std::set<int32_t> paired;
    for (const int32_t u : endFaces) {
        if (!isFiveLinkFace(surface, u))
            continue;
        const int32_t K = tJunctionVert(surface, u);
        int32_t J = -1;
        VertCompass compass(&surface, K);
        for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass) {
            const EdgeHandle e = compass.getEdge();
            if (e.index() < 0 || !e.hasFace(u))
                continue;
            const int32_t z = e.otherVert(K).index();
            if (z < 0)
                continue;
            bool anyIn = false;
            for (const int32_t link : linksAroundVert(surface, z))
                anyIn = anyIn || region.count(surface.links()[link].Face) != 0;
            if (!anyIn)
                J = z;
        }
        // Every far end touches the region: nothing to pair across.
        if (J < 0)
            continue;
        std::set<int32_t> edgesOfU;
        for (const int32_t link : linksOfFace(surface, u))
            edgesOfU.insert(surface.links()[link].Edge);
        for (const int32_t link : linksAroundVert(surface, J)) {
            const int32_t x = surface.links()[link].Face;
            if (x < 0 || x == u)
                continue;
            bool sharesEdge = false;
            for (const int32_t l : linksOfFace(surface, x))
                sharesEdge = sharesEdge || edgesOfU.count(surface.links()[l].Edge) != 0;
            if (sharesEdge)
                continue;
            const auto seen = diagonal.find(x);
            if (seen != diagonal.end()) {
                paired.insert(seen->second);
                paired.insert(u);
            } else {
                diagonal[x] = u;
            }
        }
    }

    // Paired faces beside an unfinished star region join the region's refinement instead.
    if (!endFaces.empty() && !paired.empty()) {
        std::set<int32_t> extended = region;
        std::vector<EdgeExtension> starRecords;
        visitGrowingSet(endFaces, [&](int32_t j) {
            if (!paired.count(j) || !isFiveLinkFace(surface, j))
                return;
            IFace it(&surface, j);
            if (!it.seekLink(tJunctionLink(surface, j)))
                return;
            const int32_t e2 = it.getEdgeIndex(2);
            std::set<uint32_t> stars;
            if (e2 >= 0)
                gatherStarEntriesAlongEdge(*mSurface, static_cast<uint32_t>(e2), stars);
            bool open = false;
            for (const uint32_t s : stars)
                open = open || touchesOutside(surface, static_cast<int32_t>(s), region);
            if (!open)
                return;
            extended.insert(j);
            paired.erase(j);
            if (!it.seekEdge(e2))
                return;
            for (const int32_t offset : {-1, 1}) {
                const EdgeHandle x = it.getEdge(offset);
                if (x.index() < 0)
                    continue;
                const int32_t y = x.otherFace(j).index();
                const LinkHandle s = y < 0 ? LinkHandle() : x.linkOnFace(y);
                if (s.index() < 0)
                    continue;
                const double h = 0.5 * x.knotInterval();
                std::set<int32_t> T;
                const double length = measureStrip(region, s, h, T);
                if (length > 0.0) {
                    starRecords.push_back({x.index(), h, length});
                    endFaces.insert(T.begin(), T.end());
                }
            }
        });
        runCornerSplits(manip, extended, starRecords, endFaces, mNewVerts);
    }

    TopologyEditor editor(*mSurface);
    editor.mPlaceAfterSource = false;
    editor.mApplyEdits = true;

    // The faces still paired are cut straight across from their T-junction.
    for (const int32_t v : std::set<int32_t>(paired)) {
        if (!isFiveLinkFace(surface, v))
            continue;
        const int32_t T = tJunctionVert(surface, v);
        const VertHandle n = editor.cutAcrossFaceFrom(manip, T, v);
        endFaces.erase(v);
        if (n.index() < 0)
            continue;
        std::vector<int32_t> edges;
        for (const int32_t link : linksAroundVert(surface, n.index()))
            edges.push_back(surface.links()[link].Edge);
        for (const int32_t e : edges)
            noteSplitEdge(manip, e);
        acceptVertGrip(n.index());
        mNewVerts.insert(n.index());
    }

    // Every other face where a line ends is merged or gets a middle vertex.
    for (const int32_t w : std::set<int32_t>(endFaces)) {
        // An earlier merge of this step may have taken the face away.
        if (!isLiveFace(surface, w))
            continue;
        if (isFiveLinkFace(surface, w)) {
            mergeFiveLinkFace(manip, editor, region, w);
            continue;
        }
        pendFace(w);
        IFace it(&surface, w);
        for (int32_t k = 0; k < it.getLinkCount(); ++k) {
            if (it.getLinkKind(k) != 0) {
                it.restartAt(k);
                break;
            }
        }
        insertMiddlePoint(manip, editor, w, it.getSide());
    }
    // Merges dissolve T-junction vertices the plan may have made.
    std::erase_if(mNewVerts, [&](int32_t v) { return !isLiveVert(surface, v); });
}

void ExactInsertion::insertMiddlePoint(TopologyManip& manip, TopologyEditor& editor, int32_t face, int32_t side)
{
    const CorvexSurface& surface = *mSurface;
    const ParamBox box = IFacePos(&surface, face).getParamBox();
    const double s = 0.5 * (box.sMax - box.sMin);
    const double t = 0.5 * (box.tMax - box.tMin);
    const VertHandle n = editor.insertFacePoint(manip, face, s, t, side);
    if (n.index() < 0)
        return;
    mNewVerts.insert(n.index());
    acceptVertGrip(n.index());
    for (const int32_t link : linksAroundVert(surface, n.index()))
        acceptVertGrip(linkEdge(surface, link).otherVert(n.index()).index());
}

void ExactInsertion::mergeFiveLinkFace(TopologyManip& manip, TopologyEditor& editor, const std::set<int32_t>& region,
                                       int32_t face)
{
    CorvexSurface& surface = *mSurface;
    const int32_t T = tJunctionVert(surface, face);
    if (!isLiveVert(surface, T))
        return;
    int32_t e1 = -1;
    VertCompass compass(&surface, T);
    for (int32_t k = 0; k < compass.getLinkCount() && e1 < 0; ++k, ++compass)
        if (compass.getEdgeIndex() >= 0 && compass.getEdge().hasFace(face))
            e1 = compass.getEdgeIndex();
    if (e1 < 0)
        return;
    const LinkHandle own = EdgeHandle(e1, &surface).firstLink();
    const int32_t a = own.face().index();
    const int32_t b = own.opp().face().index();
    // A junction edge on the boundary has no face to merge with.
    if (a < 0 || b < 0)
        return;
    const int32_t L = std::min(a, b);
    if (!joinsStraight(surface, T, e1))
        return;
    // The vertex goes away with its grips.
    for (VertGripIterator it(&surface, T); !it.atEnd(); ++it) {
        if (it.grip() < 0)
            continue;
        forgetGrip(it.grip());
    }
    if (!removeEdge(surface, manip, e1))
        return;
    VertCompass left(&surface, T);
    const int32_t n0 = left.getEdgeIndex();
    ++left;
    const int32_t n1 = left.getEdgeIndex();
    const int32_t N = n0 < 0 ? n1 : n1 < 0 ? n0 : std::min(n0, n1);
    dissolveVert(surface, manip, T);
    if (!isLiveFace(surface, L) || N < 0)
        return;

    IFacePos it(&surface, L);
    if (it.hasReflexCorner() || it.getLinkCount() <= 4 || !it.seekEdge(N))
        return;
    const int32_t y = EdgeHandle(it.getEdgeIndex(-1), &surface).otherFace(L).index();
    if (region.count(y))
        --it;
    else
        ++it;
    const EdgeHandle x = it.getEdge();
    const int32_t z = x.otherFace(L).index();
    if (x.index() < 0 || z < 0)
        return;
    IFacePos across(&surface, z);
    if (!across.seekEdge(x.index()))
        return;
    // Exact on purpose: only a side that the edge spans alone is split.
    if (x.knotInterval() != across.getSideLength())
        return;
    insertMiddlePoint(manip, editor, L, it.getSide());
}

} // namespace cx4
