// MeshBuilder's welds: one vertex weld, pairs of vertices and coincident grips.
#include "meshbuild/MeshBuilder.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/FnGrip.h"
#include "grips/GripCollectors.h"
#include "meshbuild/MeshBuildServices.h"
#include "navigation/VertEdges.h"
#include "navigation/VertStar.h"
#include "refine/SymmetryServices.h"
#include "repair/TopologyRepair.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceServices.h"
#include "surface/TopologyManip.h"

#include <algorithm>

namespace cx4 {

namespace {

// Read as unsigned, -1 becomes 4294967295 and sorts behind every real index, so faceless entries
// gather at the back of a list. The same order picks the surviving vertex of a weld.
bool unsignedLess(int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); }

bool isLiveVert(const CorvexSurface& s, int32_t vert) { return s.isValid({vert, VERT_INDEX_TYPE}); }

// The end of the edge that is not vert (the edge's link runs from its vertex to Next's).
int32_t farEnd(const CorvexSurface& s, int32_t edge, int32_t vert)
{
    // With a link running from vertex 7 to vertex 9, asking from 9 gives 7 straight from the link,
    // and asking from 7 gives 9 from the vertex of the next link. An edge without a live link
    // gives -1.
    const int32_t link = s.edges()[static_cast<uint32_t>(edge)].Link;
    if (link < 0 || !s.links().isLive(static_cast<uint32_t>(link)))
        return -1;
    const LinkData& data = s.links()[static_cast<uint32_t>(link)];
    if (data.Vert != vert)
        return data.Vert;
    return s.links().isLive(static_cast<uint32_t>(data.Next)) ? s.links()[static_cast<uint32_t>(data.Next)].Vert : -1;
}

} // namespace

// Follows the entries from a removed vertex to the one that took its place until a vertex has no
// further entry. With 5 -> 3 and 3 -> 1 recorded, 5 resolves to 1; a vertex that was never merged
// comes back unchanged.
int32_t MeshBuilder::weldRoot(const std::map<uint32_t, int32_t>& merged, int32_t vert)
{
    // The step bound ends the walk even if the entries should form a cycle.
    for (size_t n = 0; n <= merged.size(); ++n) {
        const auto found = merged.find(static_cast<uint32_t>(vert));
        if (found == merged.end() || found->second == vert)
            break;
        vert = found->second;
    }
    return vert;
}

// Moves the links of the higher-numbered vertex onto the lower one, deletes the higher one and
// then merges, repairs and refits what lies round it. Both vertices are expected to be live:
// weldVertPairs and weldVertGroup test that before calling. The member lists for neighbours and
// repair edges start afresh here, while mRings may still hold rings left waiting by an earlier
// weld.
void MeshBuilder::weldVerts(TopologyManip& manip, int32_t a, int32_t b)
{
    if (a == b)
        return;
    CorvexSurface& s = *mSurface;
    manip.beginChange(kVertsWelded);
    ChangeScope scope(manip);
    // The two indices are the first integers of the kVertsWelded record; noteWelds reads them back
    // from there.
    manip.logInt(a);
    manip.logInt(b);
    manip.notifyChange();
    // Both vertices are logged while each still has its own links and grips.
    logVertChange(s, manip, a);
    logVertChange(s, manip, b);

    // The lower index survives. weldVertPairs, weldVertGroup and noteWelds work out the survivor
    // by the same rule, so a change here has to be made there as well.
    const int32_t keep = unsignedLess(a, b) ? a : b;
    const int32_t gone = unsignedLess(a, b) ? b : a;
    mNeighbourStars.clear();
    mRepairEdges.clear();
    mWeldVert = keep;

    // The faces round both vertices in ascending unsigned order (faceless -1 last); those round
    // both are shared: they pass the kept vertex twice once the links are moved.
    const VertStar keepStar(&s, keep);
    // Both stars are set up while each vertex still owns its links; the steps below use them to
    // tell which links and edges came from which vertex.
    const VertStar goneStar(&s, gone);
    auto starFaces = [&](const VertStar& star) {
        std::vector<int32_t> faces;
        for (int32_t i = 0; i < star.size(); ++i)
            faces.push_back(s.links()[static_cast<uint32_t>(star.linkAt(i))].Face);
        std::sort(faces.begin(), faces.end(), unsignedLess);
        return faces;
    };
    const std::vector<int32_t> keepFaces = starFaces(keepStar);
    const std::vector<int32_t> goneFaces = starFaces(goneStar);
    std::vector<int32_t> faces;
    std::set<int32_t> shared;
    // Merges the two sorted lists and notes what occurs in both. Faces {2, 5, -1} and {5, 8, -1}
    // give 2, 5, 8, -1 with 5 and -1 shared; the -1 is then taken out of both results.
    for (size_t i = 0, j = 0; i < keepFaces.size() || j < goneFaces.size();) {
        if (i < keepFaces.size() && j < goneFaces.size() && keepFaces[i] == goneFaces[j]) {
            faces.push_back(keepFaces[i]);
            shared.insert(keepFaces[i]);
            ++i;
            ++j;
        } else if (j == goneFaces.size() || (i < keepFaces.size() && unsignedLess(keepFaces[i], goneFaces[j]))) {
            faces.push_back(keepFaces[i++]);
        } else {
            faces.push_back(goneFaces[j++]);
        }
    }
    // Several -1 can stand at the end, because a vertex may have more than one faceless link and
    // unequal numbers of them do not pair up.
    while (!faces.empty() && faces.back() == -1)
        faces.pop_back();
    shared.erase(-1);

    std::vector<int32_t> loop;
    std::vector<int32_t> grips;
    // The other corners of a shared face are logged before that face changes; a and b already have
    // been. Each record holds the vertex first and its grips after it.
    for (const int32_t face : shared) {
        faceLoop(face, loop);
        for (const int32_t link : loop) {
            const int32_t vert = s.links()[static_cast<uint32_t>(link)].Vert;
            if (vert == a || vert == b)
                continue;
            grips.clear();
            collectVertGrips(s, vert, grips);
            manip.beginChange(kVertChanged);
            manip.logInt(vert);
            for (const int32_t grip : grips)
                manip.logInt(grip);
            manip.notifyChange();
        }
    }
    // Has to run before any link moves, since it records the neighbours' stars and rings as they
    // were before the weld.
    collectNeighbours(keep, gone, faces);

    const FnGrip fnGrip(s);
    // The link sets stay with the rings so that pairBoundaries can tell which rings a reversal of
    // links affects.
    std::set<int32_t> keepLinks, goneLinks;
    keepStar.collectLinks(keepLinks);
    goneStar.collectLinks(goneLinks);
    if (mSolveRings && fnGrip.hasCompoundGrip(keep))
        mRings.push_back({VertexRing(VertHandle{keep, &s}), keepLinks});
    if (mSolveRings && fnGrip.hasCompoundGrip(gone)) {
        mRings.push_back({VertexRing(VertHandle{gone, &s}), goneLinks});
        // The ring was captured from the vertex about to be deleted. Without the new target
        // applyRings would find that vertex dead and discard the ring.
        mRings.back().ring.setVert(keep);
    }

    // Runs after the rings are taken, because it may mirror them, and before the links move,
    // because it needs the two vertices apart.
    pairBoundaries(manip, keep, gone);

    std::vector<int32_t> links;
    keepStar.appendLinks(links);
    for (int32_t i = 0; i < goneStar.size(); ++i) {
        // From here on the removed vertex's links start at the kept vertex. The list ends up with
        // the kept vertex's own links first and the moved ones after them.
        manip.setLinkVert(goneStar.linkAt(i), keep);
        links.push_back(goneStar.linkAt(i));
    }
    std::vector<int32_t> edges;
    VertEdges(keepStar).appendEdges(edges);
    VertEdges(goneStar).appendEdges(edges);

    FnGrip editGrips(s);
    // The grips go before the vertex, as the vertex grip is looked up through the vertex index.
    editGrips.removeCompoundGrip(manip, gone);
    editGrips.deleteGrip(manip, editGrips.getVertGrip(gone));
    manip.deleteVert(gone);

    // Edges 3-7 and 5-7 both join 3 and 7 once 5 has been welded into 3, so the edges of both
    // stars are searched for such pairs.
    mergeDuplicateEdges(manip, edges);
    // Merging edges can remove links, and so can the repair further down; the list is purged after
    // each so that the fixing steps meet live links only.
    dropDeadLinks(links);
    fixWeldedFaces(manip, links, shared);

    TopologyRepair repair(s);
    repair.mWholeLoops = mWholeLoops;
    repair.repairEdges(manip, mRepairEdges);
    dropDeadLinks(links);
    fixWeldVert(manip, links);
    fixNeighbourVerts(manip);
    // Vertices touched by the repair join the final logging. An entry that already exists keeps
    // the links recorded before the weld, because emplace does not overwrite.
    for (const int32_t vert : repair.mTouchedVerts)
        mNeighbourStars.emplace(vert, std::set<int32_t>{});

    for (const int32_t edge : mRepairEdges) {
        if (!isLiveEdge(edge) || !s.hasEndCondition(edge))
            continue;
        // An edge with more than two links round it has its end condition set to -1.0; with two or
        // fewer it keeps the one it has.
        if (edgeRing(edge).size() > 2)
            manip.setEndCondition(edge, -1.0);
    }
    // The rings are written last, once the merges and repairs have settled the links they are
    // fitted to.
    applyRings(manip);
    for (const auto& entry : mNeighbourStars)
        if (isLiveVert(s, entry.first))
            logVertChange(s, manip, entry.first);
}

void MeshBuilder::collectNeighbours(int32_t keep, int32_t gone, const std::vector<int32_t>& faces)
{
    CorvexSurface& s = *mSurface;
    const FnGrip grips(s);
    std::vector<int32_t> loop;
    for (const int32_t face : faces) {
        faceLoop(face, loop);
        for (const int32_t link : loop) {
            const int32_t vert = s.links()[static_cast<uint32_t>(link)].Vert;
            // A vertex on several of the faces is taken once, at its first corner; this also keeps
            // a second ring for it out of mRings.
            if (vert == keep || vert == gone || mNeighbourStars.count(vert) != 0)
                continue;
            std::set<int32_t> starLinks;
            VertStar(&s, vert).collectLinks(starLinks);
            // The ring entry copies the link set before the next statement moves it away, so these
            // two steps cannot change places.
            if (mSolveRings && grips.hasCompoundGrip(vert))
                mRings.push_back({VertexRing(VertHandle{vert, &s}), starLinks});
            mNeighbourStars.emplace(vert, std::move(starLinks));
        }
    }
}

// Finds border edges of the two vertices that lead to the same far vertex and will therefore
// coincide after the weld. Where the faces beside them run in conflicting directions one region is
// reversed, and the edges round the far vertex are queued for repair.
void MeshBuilder::pairBoundaries(TopologyManip& manip, int32_t keep, int32_t gone)
{
    CorvexSurface& s = *mSurface;
    auto hasFacelessLink = [&](int32_t vert) {
        const VertStar star(&s, vert);
        for (int32_t i = 0; i < star.size(); ++i)
            if (s.links()[static_cast<uint32_t>(star.linkAt(i))].Face == -1)
                return true;
        return false;
    };
    if (!hasFacelessLink(keep) || !hasFacelessLink(gone))
        return;
    auto isBoundary = [&](int32_t edge) {
        const std::vector<int32_t> ring = edgeRing(edge);
        const auto faced = std::count_if(ring.begin(), ring.end(), [&](int32_t link) {
            return s.links()[static_cast<uint32_t>(link)].Face != -1;
        });
        // A ring of two links with one face counts 1 < 2 and is a border; with two faces 2 < 2
        // fails. An edge with no links is not a border either.
        return static_cast<size_t>(faced) < ring.size();
    };
    std::vector<int32_t> keepEdges, goneEdges;
    VertEdges(&s, keep).appendEdges(keepEdges);
    VertEdges(&s, gone).appendEdges(goneEdges);
    std::set<int32_t> boundaryEnds;
    for (const int32_t edge : keepEdges)
        if (isBoundary(edge))
            boundaryEnds.insert(farEnd(s, edge, keep));

    for (const int32_t goneEdge : goneEdges) {
        const int32_t w = farEnd(s, goneEdge, gone);
        if (boundaryEnds.count(w) == 0 || !isBoundary(goneEdge))
            continue;
        // This takes the first of the kept vertex's edges that leads to w, which need not be the
        // border edge that put w in the set, hence the second border test.
        const auto keepEdge = std::find_if(keepEdges.begin(), keepEdges.end(),
                                           [&](int32_t edge) { return farEnd(s, edge, keep) == w; });
        if (keepEdge == keepEdges.end() || !isBoundary(*keepEdge))
            continue;
        const std::vector<int32_t> keepRing = edgeRing(*keepEdge);
        const std::vector<int32_t> goneRing = edgeRing(goneEdge);
        auto facedLink = [&](const std::vector<int32_t>& ring) {
            for (const int32_t link : ring)
                if (s.links()[static_cast<uint32_t>(link)].Face != -1)
                    return link;
            return -1;
        };
        const int32_t keptLink = facedLink(keepRing);
        const int32_t goneLink = facedLink(goneRing);
        if (keepRing.size() == 2 && goneRing.size() == 2 && keptLink != -1 && goneLink != -1) {
            // Two faces that share an edge must run along it in opposite directions. If both links
            // start at w, or neither does, they would run the same way along the merged edge.
            const bool keptStarts = s.links()[static_cast<uint32_t>(keptLink)].Vert == w;
            const bool goneStarts = s.links()[static_cast<uint32_t>(goneLink)].Vert == w;
            if (keptStarts == goneStarts) {
                // The two faces run the same way from w: turn the later one's region round,
                // and mirror the rings whose links its loops reversed.
                const int32_t faceK = s.links()[static_cast<uint32_t>(keptLink)].Face;
                const int32_t faceG = s.links()[static_cast<uint32_t>(goneLink)].Face;
                // Marks the end of the log so that only the records added by the forced repair are
                // read.
                const int32_t from = manip.changeCount();
                TopologyRepair(s).repairFace(manip, std::max(faceK, faceG), true);
                std::set<int32_t> reversed;
                const ChangeLog& log = manip.changeLog();
                for (int32_t r = from; r < log.recordCount(); ++r)
                    if (log.recordType(r) == kLinkLoopRepaired)
                        for (int32_t k = 0; k < log.intCount(r); ++k)
                            reversed.insert(log.intAt(r, k));
                for (VertexRingEntry& entry : mRings) {
                    const bool touched = std::any_of(entry.links.begin(), entry.links.end(),
                                                     [&](int32_t link) { return reversed.count(link) != 0; });
                    if (touched)
                        entry.ring.reverse();
                }
            }
        }
        // Queued whether or not a region had to be reversed.
        VertEdges(&s, w).collectEdges(mRepairEdges);
    }
}

// Writes each ring whose vertex is ready and drops it. Rings of dead vertices are dropped
// unwritten, and those whose vertex has no orientation yet stay in the list.
void MeshBuilder::applyRings(TopologyManip& manip)
{
    CorvexSurface& s = *mSurface;
    for (size_t i = 0; i < mRings.size();) {
        const int32_t vert = mRings[i].ring.vert();
        if (isLiveVert(s, vert) && s.verts()[static_cast<uint32_t>(vert)].OrientDirection == INVALID_DIRECTION) {
            ++i; // waits for a later weld
            continue;
        }
        if (isLiveVert(s, vert))
            mRings[i].ring.apply(manip);
        // The last ring fills the gap and i stays put, so that ring is looked at next: A, B, C are
        // handled as A, C, B. The test avoids moving an entry onto itself.
        if (i + 1 != mRings.size())
            mRings[i] = std::move(mRings.back());
        mRings.pop_back();
    }
}

// The pairs name vertices as they were before the first weld. For (1, 5) and (5, 8) the first weld
// deletes 5 and records 5 -> 1, so the second pair is resolved to 1 and 8.
void MeshBuilder::weldVertPairs(TopologyManip& manip, const std::vector<VertexPair>& pairs)
{
    const CorvexSurface& s = *mSurface;
    std::map<uint32_t, int32_t> merged;
    for (const VertexPair& pair : pairs) {
        int32_t a = pair.first;
        int32_t b = pair.second;
        if (!isLiveVert(s, a) || !isLiveVert(s, b)) {
            a = weldRoot(merged, a);
            b = weldRoot(merged, b);
            if (!isLiveVert(s, a) || !isLiveVert(s, b) || a == b)
                continue;
        }
        if (a == b)
            continue;
        weldVerts(manip, a, b);
        merged[static_cast<uint32_t>(unsignedLess(a, b) ? b : a)] = unsignedLess(a, b) ? a : b;
    }
}

void MeshBuilder::weldVertPairsSymmetric(TopologyManip& manip, const std::vector<VertexPair>& pairs)
{
    CorvexSurface& s = *mSurface;
    if (!isAnySymmetryActive(s)) {
        weldVertPairs(manip, pairs);
        return;
    }
    // Filled from the change log instead of from the pair, because one symmetric weld may join
    // image pairs too.
    std::map<uint32_t, int32_t> merged;
    FnGrip grips(s);
    for (const VertexPair& pair : pairs) {
        int32_t a = pair.first;
        int32_t b = pair.second;
        if (!isLiveVert(s, a) || !isLiveVert(s, b)) {
            a = weldRoot(merged, a);
            b = weldRoot(merged, b);
        }
        if (!isLiveVert(s, a) || !isLiveVert(s, b) || a == b)
            continue;
        // Both meet at their midpoint first, so every image pair coincides as well.
        const int32_t gripA = grips.getVertGrip(a);
        const int32_t gripB = grips.getVertGrip(b);
        // Half of each grip's point is added to zero, so x = 1 and x = 3 meet at 0.5 + 1.5 = 2.
        Point<3, double, 1> mid{0.0, 0.0, 0.0, 0.0};
        for (const int32_t grip : {gripB, gripA})
            if (grip != -1)
                mid = mid + grips.getGripPoint(grip) * 0.5;
        for (const int32_t grip : {gripA, gripB})
            if (grip != -1)
                grips.moveGripSymmetric(manip, grip, mid);
        const int32_t from = manip.changeCount();
        weldVertsSymmetric(manip, a, b);
        noteWelds(manip, from, merged);
    }
}

bool MeshBuilder::weldVertsSymmetric(TopologyManip& manip, int32_t a, int32_t b)
{
    if (a == b)
        return false;
    if (!isAnySymmetryActive(*mSurface)) {
        weldVerts(manip, a, b);
        return true;
    }
    return weldVertsSymmetricService(*this, manip, a, b);
}

// An all-zero point means that no target was given; it is replaced by the average position of the
// vertices, which the caller gets back through the reference.
void MeshBuilder::weldVertGroup(TopologyManip& manip, const std::vector<int32_t>& verts, Point<3, double, 1>& point)
{
    CorvexSurface& s = *mSurface;
    if (verts.empty())
        return;
    FnGrip grips(s);
    if (point == Point<3, double, 1>{0.0, 0.0, 0.0, 0.0}) {
        Point<3, double, 1> sum{0.0, 0.0, 0.0, 0.0};
        for (const int32_t vert : verts)
            sum = sum + grips.getVertPosition(vert);
        point = sum * (1.0 / static_cast<double>(verts.size()));
    }
    // A weld's repair may delete a vertex further down the chain: start again on the live
    // ones. Each restart has fewer vertices, so the loop ends.
    std::vector<int32_t> chain = verts;
    for (;;) {
        int32_t kept = chain.front();
        bool broken = false;
        for (size_t i = 1; i < chain.size() && !broken; ++i) {
            if (!isLiveVert(s, kept) || !isLiveVert(s, chain[i])) {
                broken = true;
                break;
            }
            weldVerts(manip, kept, chain[i]);
            // Follows the survivor along the chain: for 4, 2, 9 the first weld leaves 2, and 9 is
            // then welded to 2.
            kept = unsignedLess(kept, chain[i]) ? kept : chain[i];
        }
        if (!broken) {
            // The point is set once, after the last weld. A group of one vertex skips the welds
            // and is just moved.
            if (isLiveVert(s, kept))
                grips.moveGripLogged(manip, grips.getVertGrip(kept), point);
            return;
        }
        std::vector<int32_t> live;
        for (const int32_t vert : chain)
            if (isLiveVert(s, vert))
                live.push_back(vert);
        if (live.empty())
            return;
        chain.swap(live);
    }
}

bool MeshBuilder::weldVertGroupSymmetric(TopologyManip& manip, const std::vector<int32_t>& verts,
                                         Point<3, double, 1>& point)
{
    return weldVertGroupSymmetricService(*this, manip, verts, point);
}

// Reads the welds logged since the given record and enters each as removed -> kept, which is the
// form weldRoot follows.
void MeshBuilder::noteWelds(TopologyManip& manip, int32_t from, std::map<uint32_t, int32_t>& merged)
{
    const ChangeLog& log = manip.changeLog();
    for (int32_t r = from; r < log.recordCount(); ++r) {
        if (log.recordType(r) != kVertsWelded || log.intCount(r) < 2)
            continue;
        const int32_t p = log.intAt(r, 0);
        const int32_t q = log.intAt(r, 1);
        merged[static_cast<uint32_t>(unsignedLess(p, q) ? q : p)] = unsignedLess(p, q) ? p : q;
    }
}

void MeshBuilder::weldCoincidentVerts(TopologyManip& manip, double tol)
{
    std::vector<std::vector<int32_t>> groups;
    groupCoincidentGrips(*mSurface, groups, tol);
    const FnGrip grips(*mSurface);
    std::vector<VertexPair> pairs;
    for (const std::vector<int32_t>& group : groups)
        for (size_t j = 0; j + 1 < group.size(); ++j)
            pairs.push_back({grips.getGripVert(group[j]), grips.getGripVert(group[j + 1])});
    weldVertPairsSymmetric(manip, pairs);
}

} // namespace cx4
