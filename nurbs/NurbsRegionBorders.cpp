// Where the rectangular regions of the conversion begin and end: faces without four corners
// split, star spokes completed, cut seeds at stars and concave boundary corners, every cut
// extended into a straight line until it meets a border, faces grouped between the borders and
// one corner chosen per group. Every edit goes into the worker's transaction.
#include "nurbs/NurbsConversion.h"

#include "foundation/Enums.h"
#include "grips/ExGeometrySet.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertCompass.h"
#include "navigation/VertEdges.h"
#include "navigation/VertStar.h"
#include "nurbs/NurbsServices.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeSummaries.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <functional>
#include <map>
#include <queue>
#include <utility>

namespace cx4 {

namespace {

constexpr int32_t kEdgeSplitRecord = 27;

// The least of the vertices taken, -1 counting as any other.
struct Least {
    bool found = false;
    int32_t vertex = -1;
    void take(int32_t v)
    {
        if (!found || v < vertex) {
            vertex = v;
            found = true;
        }
    }
};

} // namespace

bool NurbsConversion::markCut(int32_t edge)
{
    if (edge < 0)
        return false;
    const auto at = static_cast<std::size_t>(edge);
    if (at >= mCut.size())
        mCut.resize(std::max(at + 1, mesh().edges().size()), 0);
    if (mCut[at] != 0)
        return false;
    mCut[at] = 1;
    return true;
}

bool NurbsConversion::sideCut(MeshWalker& walker, int32_t side) const { return isCut(walker.getCompassEdge(side).index()); }

std::set<uint32_t> NurbsConversion::cutEdges() const
{
    std::set<uint32_t> out;
    for (std::size_t e = 0; e < mCut.size(); ++e)
        if (mCut[e] != 0)
            out.insert(out.end(), static_cast<uint32_t>(e));
    return out;
}

void NurbsConversion::faceLinks(int32_t face, std::vector<int32_t>& out) const
{
    const CorvexSurface& s = mesh();
    out.clear();
    if (!isLiveFace(s, face))
        return;
    const int32_t first = faceOrNone(s, face).OriginLink;
    int32_t link = first;
    const int64_t bound = walkBound(s);
    for (int64_t k = 0; k < bound && link != -1; ++k) {
        out.push_back(link);
        link = linkOrNone(s, link).Next;
        if (link == first)
            break;
    }
}

int32_t NurbsConversion::faceLinkCount(int32_t face) const
{
    const CorvexSurface& s = mesh();
    if (!isLiveFace(s, face))
        return 0;
    const int32_t first = faceOrNone(s, face).OriginLink;
    int32_t link = first, count = 0;
    const int64_t bound = walkBound(s);
    for (int64_t k = 0; k < bound && link != -1; ++k) {
        ++count;
        link = linkOrNone(s, link).Next;
        if (link == first)
            break;
    }
    return count;
}

int32_t NurbsConversion::faceAcross(int32_t edge, int32_t face) const
{
    const CorvexSurface& s = mesh();
    const LinkData& first = linkOrNone(s, edgeOrNone(s, edge).Link);
    return first.Face != face ? first.Face : linkOrNone(s, first.Opp).Face;
}

bool NurbsConversion::isRegularVert(int32_t vert) const
{
    return isLiveVert(mesh(), vert) && VertStar(&mesh(), vert).getValence() == 4;
}

bool NurbsConversion::hasOpenLink(int32_t vert) const { return VertStar(&mesh(), vert).containsFace(-1); }

void NurbsConversion::seedCuts(TopologyManip& manip, const std::vector<uint32_t>& starVerts)
{
    CorvexSurface& s = mesh();
    // Faces without four corners become four-sided faces.
    std::vector<int32_t> ngons;
    collectNGonFacesForNurbs(s, ngons);
    for (const int32_t face : ngons)
        if (isLiveFace(s, face))
            insertEdgeRunForNurbs(manip, s, face);

    // Star spokes: a face whose corner at the star spans several compass slots is cut into
    // from the star. Each cut restarts the turn; a turn without one ends the vertex.
    for (const uint32_t star : starVerts) {
        const int32_t v = static_cast<int32_t>(star);
        if (!isLiveVert(s, v))
            continue;
        const int64_t restarts = walkBound(s) + 1;
        for (int64_t r = 0; r < restarts; ++r) {
            VertCompass compass(&s, v);
            if (!compass.isValid())
                break;
            bool cut = false;
            for (int32_t k = 0; k < compass.getLinkCount() && !cut; ++k, ++compass) {
                const int32_t face = compass.getFaceIndex();
                if (face != -1 && (linkOrNone(s, compass.getLinkIndex()).Flags & kValenceOffsetMask) != 0)
                    cut = connectWalkersForNurbs(manip, s, v, face) != -1;
            }
            if (!cut)
                break;
        }
    }

    // Cut seeds from the user's selection: the interior edges of the root set (which has
    // followed the splits above, as every edit of this transaction).
    if (const ExGeometrySet* sets = findGeometrySets(s)) {
        std::set<TopoI> selected;
        sets->getRootSetMembers(selected);
        for (const TopoI& element : selected)
            if (element.type == EDGE_INDEX_TYPE && isLiveEdge(s, element.index) && isInterior(element.index))
                markCut(element.index);
    }

    // Cut seeds at vertices: every spoke of a star; the first interior edge at a concave
    // boundary corner unless one there is cut already.
    const int32_t verts = static_cast<int32_t>(s.verts().size());
    for (int32_t v = 0; v < verts; ++v) {
        if (!isLiveVert(s, v))
            continue;
        VertStar star(&s, v);
        if (star.getValence() != 4) {
            const VertEdges edges(&s, v);
            for (int32_t i = 0; i < edges.size(); ++i)
                if (isInterior(edges.edgeAt(i)))
                    markCut(edges.edgeAt(i));
            continue;
        }
        if (!star.containsFace(-1))
            continue;
        star.rotateToFace(-1);
        if ((linkOrNone(s, star.getLinkIndex()).Flags & kValenceOffsetMask) != 0)
            continue;
        const VertEdges edges(&s, v);
        int32_t first = -1;
        bool cut = false;
        for (int32_t i = 0; i < edges.size(); ++i) {
            const int32_t e = edges.edgeAt(i);
            if (!isInterior(e))
                continue;
            cut = cut || isCut(e);
            if (first == -1)
                first = e;
        }
        if (!cut && first != -1)
            markCut(first);
    }
}

bool NurbsConversion::walkLine(MeshWalker& walker, double& distance, bool eitherSide)
{
    const int64_t bound = static_cast<int64_t>(mesh().edges().size()) + 1;
    for (int64_t k = 0; k < bound && walker.isValid(); ++k) {
        const int32_t ahead = walker.getEdgeAhead().index();
        if (ahead == -1 || !isInterior(ahead))
            break;
        if (!markCut(ahead))
            break;
        walker.step();
        if (!walker.isValid())
            return false;
        distance += std::max(0.0, walker.getStepLength());
        walker.updateCompass();
        if (sideCut(walker, 3) || sideCut(walker, 1))
            break;
    }
    if (!walker.isValid() || !walker.hasFaceAhead())
        return false;
    const bool left = sideCut(walker, 3), right = sideCut(walker, 1);
    return eitherSide ? !(left || right) : !(left && right);
}

void NurbsConversion::extendCuts(TopologyManip& manip, std::set<int32_t>& faces)
{
    CorvexSurface& s = mesh();
    // Smallest distance first, then the smallest vertex.
    using Entry = std::pair<double, int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> pending;

    // Line starts: from both ends of every cut, away from it.
    std::vector<int32_t> seeds;
    for (std::size_t e = 0; e < mCut.size(); ++e)
        if (mCut[e] != 0)
            seeds.push_back(static_cast<int32_t>(e));
    for (const int32_t edge : seeds) {
        if (!isLiveEdge(s, edge))
            continue;
        const LinkData& link = linkOrNone(s, edgeOrNone(s, edge).Link);
        for (const int32_t v : {link.Vert, linkOrNone(s, link.Next).Vert}) {
            if (!isRegularVert(v) || hasOpenLink(v))
                continue;
            MeshWalker walker(VertHandle(v, &s), EdgeHandle(edge, &s), 2);
            if (!walker.isValid())
                continue;
            walker.updateCompass();
            if (sideCut(walker, 3) && sideCut(walker, 1))
                continue;
            double d = 0.0;
            if (walkLine(walker, d, false))
                pending.push({0.0, walker.getVert().index()});
        }
    }

    for (const int32_t face : faces)
        if (face >= 0 && static_cast<std::size_t>(face) < mFaceVisited.size())
            mFaceVisited[static_cast<std::size_t>(face)] = false;

    // Continuations: a line that ran into a face at a T-junction is carried across it and on.
    // Each entry cuts at least one face, so the work is bounded by the mesh it can cut.
    const int64_t bound = 8 * (static_cast<int64_t>(s.edges().size()) + static_cast<int64_t>(s.faces().size())) + 64;
    for (int64_t guard = 0; guard < bound && !pending.empty(); ++guard) {
        const auto [d, v] = pending.top();
        pending.pop();
        if (!isLiveVert(s, v))
            continue;
        MeshWalker walker(VertHandle(v, &s), 0, 0, NO_HANDED);
        bool facing = false;
        for (int32_t k = 0; k < 4 && walker.isValid(); ++k) {
            if (walker.getEdgeAhead().index() == -1) {
                facing = true;
                break;
            }
            walker = walker.turned(1);
        }
        if (!facing)
            continue;
        const int32_t logStart = manip.changeCount();
        const int32_t edge = ensureVertAtForNurbs(manip, s, walker);
        if (!isLiveEdge(s, edge))
            continue;
        const LinkData& first = linkOrNone(s, edgeOrNone(s, edge).Link);
        for (const int32_t face : {first.Face, linkOrNone(s, first.Opp).Face})
            if (face != -1)
                faces.insert(face);
        MeshWalker along(VertHandle(v, &s), EdgeHandle(edge, &s), 0);
        markCut(edge);
        double d1 = 0.0;
        if (along.isValid()) {
            along.step();
            d1 = along.isValid() ? std::max(0.0, along.getStepLength()) : 0.0;
        }
        // Did the cut end on a border edge it split? Then the line is complete.
        bool reached = false;
        for (ChangeCursor cursor(&manip, logStart, -1, false); !cursor.atEnd(); cursor.next()) {
            if (cursor.type() != kEdgeSplitRecord)
                continue;
            const EdgeSplitSummary split = cursor.readType27();
            if (isCut(split.splitEdge)) {
                markCut(split.newEdge);
                reached = true;
            }
            break;
        }
        if (reached || !along.isValid())
            continue;
        along.updateCompass();
        if (sideCut(along, 3) || sideCut(along, 1))
            continue;
        if (walkLine(along, d1, true))
            pending.push({d + d1, along.getVert().index()});
    }

    groupFaces();
}

void NurbsConversion::groupFaces()
{
    const CorvexSurface& s = mesh();
    const std::size_t count = s.faces().size();
    mFaceVisited.resize(count, false);
    std::vector<int32_t> stack, links;
    for (std::size_t f = 0; f < count; ++f) {
        const int32_t face = static_cast<int32_t>(f);
        if (!isLiveFace(s, face) || mFaceVisited[f])
            continue;
        mFaceVisited[f] = true;
        std::vector<uint32_t> group{static_cast<uint32_t>(face)};
        stack.assign(1, face);
        while (!stack.empty()) {
            const int32_t c = stack.back();
            stack.pop_back();
            faceLinks(c, links);
            for (const int32_t link : links) {
                const int32_t edge = linkOrNone(s, link).Edge;
                if (!isInterior(edge) || isCut(edge))
                    continue;
                const int32_t other = faceAcross(edge, c);
                if (other < 0 || static_cast<std::size_t>(other) >= count || mFaceVisited[static_cast<std::size_t>(other)])
                    continue;
                mFaceVisited[static_cast<std::size_t>(other)] = true;
                group.push_back(static_cast<uint32_t>(other));
                stack.push_back(other);
            }
        }
        std::sort(group.begin(), group.end());
        mFaceGroups.push_back(std::move(group));
    }
}

void NurbsConversion::findCorners(TopologyManip& manip)
{
    CorvexSurface& s = mesh();
    mCorners.assign(mFaceGroups.size(), Corner{});
    std::vector<int32_t> links;
    // Groups appended by a regrouping below are reached too; each regrouping cuts a closed
    // group open, which cannot happen more often than there are edges.
    for (std::size_t k = 0; k < mFaceGroups.size(); ++k) {
        if (mCorners.size() < mFaceGroups.size())
            mCorners.resize(mFaceGroups.size());
        // A copy: a regrouping below appends to the groups.
        const std::vector<uint32_t> group = mFaceGroups[k];
        auto inGroup = [&](int32_t face) {
            return face >= 0 && std::binary_search(group.begin(), group.end(), static_cast<uint32_t>(face));
        };
        // The lowest vertex of the group, the lowest on a border, and the lowest where two
        // borders meet with the compass index of its first such link.
        Least lowest, lowestOnBorder;
        Corner note;
        bool noted = false;
        for (const uint32_t f : group) {
            faceLinks(static_cast<int32_t>(f), links);
            for (std::size_t i = 0; i < links.size(); ++i) {
                const LinkData& link = linkOrNone(s, links[i]);
                const int32_t before = linkOrNone(s, links[(i + links.size() - 1) % links.size()]).Edge;
                const bool a = isRegionBorder(before), b = isRegionBorder(link.Edge);
                lowest.take(link.Vert);
                if (a || b)
                    lowestOnBorder.take(link.Vert);
                if (a && b && (link.Flags & kValenceOffsetMask) != 1 && (!noted || link.Vert < note.vertex)) {
                    MeshWalker walker(LinkHandle(links[i], &s), NO_HANDED, 0);
                    note = {link.Vert, walker.getCompassIndex(0)};
                    noted = true;
                }
            }
        }
        if (noted) {
            mCorners[k] = note;
            continue;
        }
        if (lowestOnBorder.found) {
            // A band closing on itself: a corner where the group lies ahead-left between two
            // borders, then a straight cut across the band from there.
            const int32_t v = lowestOnBorder.vertex;
            MeshWalker walker(VertHandle(v, &s), 0, 0, NO_HANDED);
            bool found = false;
            for (int32_t turn = 0; turn < 4 && walker.isValid(); ++turn) {
                walker.updateCompass();
                if (inGroup(walker.getCompassFace(3).index()) && inGroup(walker.getCompassFace(0).index()) &&
                    isRegionBorder(walker.getCompassEdge(3).index()) && isRegionBorder(walker.getCompassEdge(1).index())) {
                    found = true;
                    break;
                }
                walker = walker.turned(1);
            }
            // No direction fits: the group keeps no corner and yields no region.
            if (!found)
                continue;
            mCorners[k] = {v, walker.getCompassIndex(0)};
            const int64_t bound = static_cast<int64_t>(s.edges().size()) + 1;
            for (int64_t step = 0; step < bound && walker.isValid(); ++step) {
                bool made = false;
                if (walker.hasFaceAhead()) {
                    const int32_t at = walker.getVert().index();
                    const int32_t edge = ensureVertAtForNurbs(manip, s, walker);
                    if (!isLiveEdge(s, edge))
                        break;
                    walker = MeshWalker(VertHandle(at, &s), EdgeHandle(edge, &s), 0);
                    made = true;
                }
                const int32_t ahead = walker.getEdgeAhead().index();
                markCut(ahead);
                if (!walker.isValid())
                    break;
                walker.step();
                if (!walker.isValid())
                    break;
                walker.updateCompass();
                const int32_t left = walker.getCompassEdge(3).index(), right = walker.getCompassEdge(1).index();
                if (made && (isCut(left) || isCut(right))) {
                    for (const int32_t e : {left, right})
                        markCut(e);
                }
                if (!inGroup(walker.getCompassFace(3).index()) || !inGroup(walker.getCompassFace(0).index()) ||
                    isRegionBorder(left) || isRegionBorder(right))
                    break;
            }
            continue;
        }
        // Closed, without any border: cut every edge at its lowest vertex and regroup.
        if (!lowest.found)
            continue;
        const VertEdges edges(&s, lowest.vertex);
        for (int32_t i = 0; i < edges.size(); ++i)
            if (edges.edgeAt(i) >= 0)
                markCut(edges.edgeAt(i));
        std::set<int32_t> faces;
        for (const uint32_t f : group)
            faces.insert(static_cast<int32_t>(f));
        extendCuts(manip, faces);
        if (mCorners.size() < mFaceGroups.size())
            mCorners.resize(mFaceGroups.size());
    }
}

} // namespace cx4
