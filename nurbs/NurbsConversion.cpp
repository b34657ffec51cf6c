/*
 * Finds the rectangular regions of a surface by cutting its mesh, flooding from region corners
 * over uncut edges, and undoing the cuts. convertToNurbs drives the run: it seeds and extends the
 * cuts, finds the corners, fills a region from each usable one and, if wanted, builds the layout
 * surface, all before the rollback. A ChangeTracker leads each face of the edited mesh back to the
 * face it came from, so the regions outlive the edits. Prints of what a fill reads let regions
 * held from an earlier run be taken over. The take methods run the conversion and move its results
 * out.
 */
#include "nurbs/NurbsConversion.h"

#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "bfun/StarQueries.h"
#include "grips/ExGeometrySet.h"
#include "navigation/IFacePos.h"
#include "navigation/IndexFrame.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertCompass.h"
#include "patches/ExPatch.h"
#include "surface/ChangeTracker.h"
#include "surface/CorvexSurface.h"
#include "surface/Extension.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace cx4 {

namespace {

// A face of the edited mesh placed in the region being filled. The frame leads from region
// coordinates to those of the source face, and the box is the part of the source face that this
// face covers.
struct Placed {
    int32_t source = -1;
    IndexFrame frame;
    ParamBox box;
};

void moveBox(ParamBox& box, double u, double v)
{
    box.sMin += u;
    box.sMax += u;
    box.tMin += v;
    box.tMax += v;
}

// Sums the knot intervals along a border from the corner: the walk stops where the border
// edge on the side of the region (compass link `side`) ends the run.
double borderLength(NurbsConversion& worker, CorvexSurface& s, int32_t vert, int32_t compass, int32_t side)
{
    MeshWalker walker(VertHandle(vert, &s), compass, 0, NO_HANDED);
    double sum = 0.0;
    // A border that closes on itself might meet no crossing border, so the edge count limits the
    // walk.
    const int64_t bound = static_cast<int64_t>(s.edges().size()) + 1;
    for (int64_t k = 0; k < bound && walker.isValid(); ++k) {
        const int32_t edge = walker.getCurrentLink().index() == -1 ? -1 : linkOrNone(s, walker.getCurrentLink().index()).Edge;
        if (edge >= 0)
            sum += edgeOrNone(s, edge).KnotInterval;
        walker.step();
        if (!walker.isValid())
            break;
        // The compass must be brought up to date at the new vertex before the crossing edge is
        // asked for. The edge just walked is already in the sum, so the length includes the last
        // one before the stop.
        walker.updateCompass();
        const int32_t across = walker.getCompassEdge(side).index();
        if (across == -1)
            continue; // a T-junction gap: the border goes on
        if (worker.isRegionBorder(across))
            break;
    }
    return sum;
}

std::vector<int32_t> extensionTypes(const Geometry& surface)
{
    std::vector<int32_t> ids;
    surface.forEachExtension([&](const Extension& extension) { ids.push_back(extension.typeId()); });
    // dropNewExtensions looks ids up by binary search, which needs them sorted.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// An element index as the flood print reads it: those of the surface as it was stand as they
// are, those the run added count from the run's first.
uint64_t runLabel(int32_t index, std::size_t base)
{
    if (index < 0 || static_cast<std::size_t>(index) < base)
        return static_cast<uint64_t>(static_cast<int64_t>(index));
    // With base 100, index 103 becomes 2^40 + 3, and so does index 123 with base 120: elements
    // added elsewhere before the run leave the label alone. Indices are 32-bit, so the shifted
    // labels cannot meet the plain ones.
    return (uint64_t{1} << 40) + (static_cast<std::size_t>(index) - base);
}

// Drops every extension the conversion made (caches it filled on the way among them).
void dropNewExtensions(Geometry& surface, const std::vector<int32_t>& before)
{
    for (const int32_t id : extensionTypes(surface))
        if (!std::binary_search(before.begin(), before.end(), id))
            surface.removeExtension(id);
}

} // namespace

// The layout surface belongs to the worker until takeResult hands it over and clears the pointer.
NurbsConversion::~NurbsConversion() { delete mLayoutMesh; }

Print128 NurbsConversion::searchPrint(Geometry& surface)
{
    auto* s = dynamic_cast<CorvexSurface*>(&surface);
    if (!s || !surface.findExtension(ExBFun::kTypeId))
        return {};
    Fingerprint print;
    print.add(surface.tolerance()).add(s->degree()).add(s->capType()).add(s->starSmoothness());
    const auto slots = [&](const auto& list, auto&& add) {
        print.add(list.size());
        for (uint32_t i = 0; i < list.size(); ++i) {
            // Dead slots are printed too, since regions and cuts refer to elements by index and a
            // shifted index must change the print.
            const bool live = list.isLive(i);
            print.add(int32_t{live});
            if (live)
                add(list[i]);
        }
    };
    slots(s->faces(), [&](const FaceData& f) { print.add(f.OriginLink).add(f.Flags); });
    slots(s->edges(), [&](const EdgeData& e) { print.add(e.Link).add(e.KnotInterval); });
    slots(s->verts(), [&](const VertData& v) { print.add(v.OrientLink).add(v.OrientDirection); });
    slots(s->links(), [&](const LinkData& l) {
        print.add(l.Prev).add(l.Next).add(l.Opp).add(l.Vert).add(l.Face).add(l.Edge).add(l.Flags);
    });
    // The count goes in before the entries, so that entries of one list cannot pass for those of
    // the next.
    print.add(static_cast<uint64_t>(s->endConditions().size()));
    for (const auto& [edge, value] : s->endConditions())
        print.add(edge).add(value);
    print.add(static_cast<uint64_t>(s->pokePoints().size()));
    for (const auto& [vert, links] : s->pokePoints()) {
        print.add(vert).add(static_cast<uint64_t>(links.size()));
        for (const int32_t link : links)
            print.add(link);
    }
    // As the search finds them, in the cache's order, which it follows.
    std::vector<uint32_t> stars;
    // The cache is brought up to date before the star vertices are read from it, in the same order
    // as in convertToNurbs.
    FnBFun(&surface).get();
    getStarVerts(surface, stars);
    print.add(static_cast<uint64_t>(stars.size()));
    for (const uint32_t v : stars)
        print.add(v);
    std::set<TopoI> selected;
    if (const ExGeometrySet* sets = findGeometrySets(*s))
        sets->getRootSetMembers(selected);
    print.add(static_cast<uint64_t>(selected.size()));
    for (const TopoI& element : selected)
        print.add(element.type).add(element.index);
    return print.print();
}

// The cast is unchecked. convertToNurbs returns early for any other kind of surface, so the steps
// it runs can rely on it.
CorvexSurface& NurbsConversion::mesh() const { return *static_cast<CorvexSurface*>(mSurface); }

bool NurbsConversion::isInterior(int32_t edge) const
{
    const CorvexSurface& s = mesh();
    return edge >= 0 && isLiveEdge(s, edge) && !EdgeHandle(edge, &s).isBoundary();
}

bool NurbsConversion::isRegionBorder(int32_t edge) const
{
    if (edge == -1)
        return false;
    // A dead edge also counts as a border, because isInterior refuses it.
    return isCut(edge) || !isInterior(edge);
}

// Clears the results and working state of a run but leaves the held regions and the want flags,
// which are input to the next run and are set before convertToNurbs calls this.
void NurbsConversion::reset()
{
    mRegions.clear();
    if (mLayoutMesh)
        mLayoutMesh->clear();
    mCut.clear();
    mFaceGroups.clear();
    mCorners.clear();
    mFaceVisited.clear();
    mFloodPrints.clear();
    // Has to be emptied together with mFloodPrints: the reached stamps are counted from the number
    // of prints, so they start at 1 again and old marks would pass for new ones.
    mReached.clear();
    mFilled = 0;
    mStamp = 0;
}

void NurbsConversion::holdRegions(std::vector<NurbsRegion> regions, std::vector<Print128> floodPrints)
{
    mHeldRegions = std::move(regions);
    mHeldPrints = std::move(floodPrints);
    if (mHeldPrints.size() != mHeldRegions.size())
        mHeldPrints.assign(mHeldRegions.size(), Print128{});
}

void NurbsConversion::takeRegions(std::vector<NurbsRegion>& regions)
{
    mWantLayout = false;
    try {
        convertToNurbs(*this);
    } catch (...) {
        // The flag is put back on the failing path too, or a later takeResult would get no layout
        // surface.
        mWantLayout = true;
        throw;
    }
    mWantLayout = true;
    regions.swap(mRegions);
    mRegions.clear();
    // The regions have left the worker, so the stamp is cleared to make the next call run again
    // even at the same surface version.
    mStamp = 0;
}

void NurbsConversion::takeRegions(std::vector<NurbsRegion>& regions, std::vector<Print128>& floodPrints)
{
    mWantPrints = true;
    try {
        // The inner call swaps out the regions and leaves mFloodPrints alone, so the prints can be
        // fetched after it.
        takeRegions(regions);
    } catch (...) {
        mWantPrints = false;
        throw;
    }
    mWantPrints = false;
    floodPrints.swap(mFloodPrints);
    mFloodPrints.clear();
}

void NurbsConversion::takeResult(Geometry*& layout, std::vector<NurbsRegion>& regions)
{
    convertToNurbs(*this);
    layout = mLayoutMesh;
    mLayoutMesh = nullptr;
    regions.swap(mRegions);
    mRegions.clear();
    mStamp = 0;
}

// Walks breadth first from the start face over the same uncut interior edges as the fill in
// buildRegions. The two must stay in step: anything the fill comes to read has to be printed here
// as well, or a held region could be taken over after a change that affects it.
Print128 NurbsConversion::floodPrint(ChangeTracker& tracker, int32_t startFace, int32_t startLink, double width,
                                     double height)
{
    const CorvexSurface& s = mesh();
    const auto face = [&](int32_t i) { return runLabel(i, mBase[0]); };
    const auto edge = [&](int32_t i) { return runLabel(i, mBase[1]); };
    const auto vert = [&](int32_t i) { return runLabel(i, mBase[2]); };
    const auto link = [&](int32_t i) { return runLabel(i, mBase[3]); };
    Fingerprint print;
    print.add(s.tolerance()).add(width).add(height).add(face(startFace)).add(link(startLink));
    if (startFace == -1 || !isLiveFace(s, startFace))
        return print.print();
    const auto addLink = [&](int32_t l) {
        const LinkData& d = linkOrNone(s, l);
        print.add(link(l)).add(link(d.Prev)).add(link(d.Next)).add(link(d.Opp)).add(vert(d.Vert));
        print.add(face(d.Face)).add(edge(d.Edge)).add(d.Flags);
    };
    // A stamp per print, so that the reached marks need no clearing.
    const int32_t stamp = static_cast<int32_t>(mFloodPrints.size()) + 1;
    // New entries are 0, which no stamp equals since stamps start at 1. buildRegions adds one
    // entry to mFloodPrints after each print, so the next print gets a fresh stamp.
    mReached.resize(s.faces().size(), 0);
    std::vector<int32_t>& queue = mPrintQueue;
    std::vector<int32_t>& links = mPrintLinks;
    queue.assign(1, startFace);
    mReached[static_cast<std::size_t>(startFace)] = stamp;
    const int64_t ringBound = static_cast<int64_t>(s.links().size());
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int32_t c = queue[head];
        const FaceData& f = faceOrNone(s, c);
        double u = 0.0, v = 0.0;
        // The offset is printed with the source face because it goes into the piece's frame and
        // box.
        const int32_t origin = tracker.trackElement(c, u, v).index();
        print.add(face(c)).add(int32_t{isLiveFace(s, c)}).add(link(f.OriginLink)).add(f.Flags);
        print.add(origin).add(u).add(v);
        faceLinks(c, links);
        print.add(static_cast<uint64_t>(links.size()));
        for (const int32_t l : links) {
            addLink(l);
            const LinkData& d = linkOrNone(s, l);
            const VertData& at = vertOrNone(s, d.Vert);
            print.add(link(at.OrientLink)).add(at.OrientDirection);
            const int32_t e = d.Edge;
            const EdgeData& ed = edgeOrNone(s, e);
            // The shift binds before the or: bit 0 says live, bit 1 says cut, so a live cut edge
            // gives 1 | 2 = 3.
            print.add(int32_t{isLiveEdge(s, e)} | int32_t{isCut(e)} << 1).add(ed.KnotInterval).add(link(ed.Link));
            // The rest of the ring along the edge: what tells a border and the face across.
            int32_t r = ed.Link;
            // The ring ends at -1 or back at its first link; the bound stops a ring that returns
            // to some other link.
            for (int64_t k = 0; k < ringBound && r != -1; ++k) {
                if (r != l)
                    addLink(r);
                r = linkOrNone(s, r).Opp;
                if (r == ed.Link)
                    break;
            }
            // Faces beyond a cut or an open edge are not entered. Their links on the shared edge
            // are already in the print, which is as far as the fill looks when it notes a seam.
            if (!isInterior(e) || isCut(e))
                continue;
            const int32_t across = faceAcross(e, c);
            if (across < 0 || static_cast<std::size_t>(across) >= mReached.size() ||
                mReached[static_cast<std::size_t>(across)] == stamp)
                continue;
            mReached[static_cast<std::size_t>(across)] = stamp;
            queue.push_back(across);
        }
    }
    return print.print();
}

void NurbsConversion::buildRegions(TopologyManip& manip)
{
    CorvexSurface& s = mesh();
    ChangeTracker tracker(manip);
    auto track = [&](int32_t face, double& u, double& v) {
        u = v = 0.0;
        return tracker.trackElement(face, u, v).index();
    };
    // The faces placed in the region at hand, with where each is in `placed` by face index
    // (-1: not placed); the region's edits are done, so the face count stays.
    std::vector<std::pair<int32_t, Placed>> placed;
    // Sized once, after the cuts have made all their splits.
    std::vector<int32_t> slots(s.faces().size(), -1);
    const auto placedAt = [&](int32_t face) -> Placed* {
        if (face < 0 || static_cast<std::size_t>(face) >= slots.size() || slots[static_cast<std::size_t>(face)] == -1)
            return nullptr;
        return &placed[static_cast<std::size_t>(slots[static_cast<std::size_t>(face)])].second;
    };
    const auto place = [&](int32_t face, const Placed& p) {
        slots[static_cast<std::size_t>(face)] = static_cast<int32_t>(placed.size());
        placed.emplace_back(face, p);
    };
    // Held regions by flood print; each is taken at most once.
    std::multimap<std::pair<uint64_t, uint64_t>, std::size_t> heldByPrint;
    for (std::size_t k = 0; k < mHeldPrints.size(); ++k)
        if (!mHeldPrints[k].isNone())
            heldByPrint.emplace(std::pair{mHeldPrints[k].lo, mHeldPrints[k].hi}, k);
    // Prints cost a flood of their own, so they are made just when the caller wants them or there
    // are held ones to compare with.
    const bool printing = mWantPrints || !heldByPrint.empty();
    std::vector<int32_t> queue;
    for (const Corner& corner : mCorners) {
        if (corner.vertex == -1)
            continue;
        NurbsRegion region;
        // The region lies on opposite sides of its two borders as they are walked from the corner,
        // hence side 3 for the width and side 1 for the height.
        region.mWidth = borderLength(*this, s, corner.vertex, corner.compass, 3);
        region.mHeight = borderLength(*this, s, corner.vertex, corner.compass + 1, 1);

        // The start face: the one covering the corner's compass slot.
        VertCompass compass(&s, corner.vertex);
        if (!compass.isValid())
            continue;
        compass.seekCompass(corner.compass);
        const int32_t f0 = compass.getFaceIndex();
        const int32_t l0 = compass.getLinkIndex();
        const Print128 print = printing ? floodPrint(tracker, f0, l0, region.mWidth, region.mHeight) : Print128{};
        // A match brings the whole region with its size, closed flags and pieces, so the fill is
        // skipped. The entry is erased because the held region has been moved from and must not be
        // taken a second time.
        if (const auto held = heldByPrint.find({print.lo, print.hi}); printing && held != heldByPrint.end()) {
            mRegions.push_back(std::move(mHeldRegions[held->second]));
            // Each region gets an entry, an empty one when no prints are made, which keeps the two
            // lists index for index.
            mFloodPrints.push_back(print);
            heldByPrint.erase(held);
            continue;
        }
        ++mFilled;
        placed.clear();
        std::size_t head = 0;
        queue.clear();
        // Without a live start face the region is still added, with its size but no pieces.
        if (f0 != -1 && isLiveFace(s, f0)) {
            Placed p;
            double u = 0.0, v = 0.0;
            p.source = track(f0, u, v);
            p.frame = IndexFrame(u, v, 0);
            // Code 1 (east): the region's S axis runs along the link, T into the face.
            p.frame.compose(getFaceFrameAtLink(&s, f0, l0, 1));
            p.box = IFacePos(&s, f0).getParamBox();
            moveBox(p.box, u, v);
            place(f0, p);
            queue.push_back(f0);
        }
        // The frame of face l reached from placed face c across the iteration link of it.
        auto frameAcross = [&](IFacePos at, int32_t c, int32_t l) {
            // The link must really lead to l; otherwise the frame is invalid and the caller passes
            // over this edge.
            int32_t across = -1;
            IndexFrame neighbor = getNeighborFrame(at, across);
            if (across != l || !neighbor.isValid())
                return IndexFrame::invalid();
            double uL = 0.0, vL = 0.0, uC = 0.0, vC = 0.0;
            track(l, uL, vL);
            track(c, uC, vC);
            // Read from the last factor to the first: region to the source of c, back by c's
            // offset to c itself, across the edge to l, then by l's offset to the source of l. The
            // face c must already be placed.
            IndexFrame frame(uL, vL, 0);
            frame.compose(neighbor.invert());
            frame.compose(IndexFrame(-uC, -vC, 0));
            frame.compose(placedAt(c)->frame);
            return frame;
        };
        // Cut edges with a face of this region on both sides: where the region meets itself.
        struct Seam {
            IFacePos at;
            int32_t face;
            int32_t across;
            int32_t edge;
        };
        std::vector<Seam> seams;
        // Flood across interior edges that are not cut; every face enters once.
        while (head < queue.size()) {
            const int32_t c = queue[head++];
            IFacePos it(&s, c);
            const int32_t links = faceLinkCount(c);
            for (int32_t k = 0; k < links; ++k, ++it) {
                const int32_t edge = it.getEdgeIndex(0);
                if (!isInterior(edge))
                    continue;
                const int32_t l = faceAcross(edge, c);
                if (l == -1)
                    continue;
                if (isCut(edge)) {
                    // Kept for after the flood, because the face across may belong to this region
                    // and not be placed yet.
                    seams.push_back({it, c, l, edge});
                    continue;
                }
                if (placedAt(l))
                    continue;
                const IndexFrame frame = frameAcross(it, c, l);
                if (!frame.isValid())
                    continue;
                Placed p;
                double uL = 0.0, vL = 0.0;
                p.source = track(l, uL, vL);
                p.frame = frame;
                p.box = IFacePos(&s, l).getParamBox();
                moveBox(p.box, uL, vL);
                place(l, p);
                queue.push_back(l);
            }
        }
        // The region closes along S (or T) when its whole border s = 0 (t = 0) is a line of
        // the model that it meets again at s = width (t = height), unturned and unshifted.
        double glued[2] = {0.0, 0.0};
        const double e = s.tolerance();
        for (const Seam& seam : seams) {
            const Placed* other = placedAt(seam.across);
            if (!other)
                continue;
            IndexFrame shift = frameAcross(seam.at, seam.face, seam.across);
            if (!shift.isValid())
                continue;
            // Region coordinates as placed across the seam, from those as placed in the flood.
            shift.invert().compose(other->frame);
            if (shift.turns() != 0)
                continue;
            const double length = edgeOrNone(s, seam.edge).KnotInterval;
            // A seam edge is met from both of its faces, but counts once: leaving over s = 0 gives
            // a shift of -width, while coming back over s = width gives +width, which matches
            // neither test.
            if (std::abs(shift.x() + region.mWidth) <= e && std::abs(shift.y()) <= e)
                glued[0] += length;
            else if (std::abs(shift.x()) <= e && std::abs(shift.y() + region.mHeight) <= e)
                glued[1] += length;
        }
        // Closed along S needs the seam to cover the full height. With height 3, three seam edges
        // of interval 1 close it, while two leave it open.
        region.mClosedS = std::abs(glued[0] - region.mHeight) <= e;
        region.mClosedT = std::abs(glued[1] - region.mWidth) <= e;
        // Pieces in face order, as they have always been inserted.
        std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [face, p] : placed) {
            region.mPieces.insert({static_cast<uint32_t>(p.source), NurbsRegion::Piece{p.frame, p.box}});
            // Resetting just the placed faces readies the table for the next region without a pass
            // over the whole mesh.
            slots[static_cast<std::size_t>(face)] = -1;
        }
        mRegions.push_back(std::move(region));
        mFloodPrints.push_back(print);
    }
    // Held regions serve a single run; those not matched are dropped here.
    mHeldRegions.clear();
    mHeldPrints.clear();
}

void convertToNurbs(NurbsConversion& worker)
{
    Geometry* surface = worker.mSurface;
    auto* s = dynamic_cast<CorvexSurface*>(surface);
    // At an unchanged version the results of the last run stand, and held regions stay held.
    if (!s || worker.mStamp == surface->version())
        return;
    // The caller's open transaction is set aside so that the rollback covers this run's edits
    // alone; both ways out put it back.
    TopologyManip* const wasOpen = surface->detachOpenManip();
    worker.reset();
    // Taken before the edits, so it names the surface as the caller knows it and as the rollback
    // leaves it.
    worker.mStamp = surface->version();
    worker.mBase[0] = s->faces().size();
    worker.mBase[1] = s->edges().size();
    worker.mBase[2] = s->verts().size();
    worker.mBase[3] = s->links().size();
    // Listed before the blending functions are asked for, so that a cache filled by that very call
    // is among those dropped at the end.
    const std::vector<int32_t> before = extensionTypes(*surface);
    try {
        std::vector<uint32_t> starVerts;
        // The star vertices come from the blending-function cache, so they are read before the
        // transaction deletes it.
        FnBFun(surface).get();
        getStarVerts(*surface, starVerts);

        TopologyManip manip(*surface);
        const TopologyManip::Mark mark = manip.mark();
        try {
            // Without the caches the edits neither consult nor update them; the rollback
            // brings them back.
            for (const int32_t type : {ExBFun::kTypeId, ExPatch::kTypeId})
                if (surface->findExtension(type))
                    manip.deleteExtension(type);
            worker.seedCuts(manip, starVerts);
            // No face is grouped yet, so none needs regrouping.
            std::set<int32_t> faces;
            worker.extendCuts(manip, faces);
            worker.findCorners(manip);
            worker.buildRegions(manip);
            if (worker.mWantLayout)
                worker.buildLayoutMesh();
        } catch (...) {
            // Caches filled on the edited mesh have to go before the rollback, which puts back the
            // ones deleted at the start.
            surface->removeExtension(ExBFun::kTypeId);
            surface->removeExtension(ExPatch::kTypeId);
            manip.rollbackTo(mark);
            throw;
        }
        surface->removeExtension(ExBFun::kTypeId);
        surface->removeExtension(ExPatch::kTypeId);
        manip.rollbackTo(mark);
    } catch (...) {
        dropNewExtensions(*surface, before);
        surface->restoreOpenManip(wasOpen);
        // With the stamp cleared, the next call runs again instead of taking the half-made results
        // for finished ones.
        worker.mStamp = 0;
        worker.mHeldRegions.clear();
        worker.mHeldPrints.clear();
        throw;
    }
    dropNewExtensions(*surface, before);
    surface->restoreOpenManip(wasOpen);
}

} // namespace cx4
