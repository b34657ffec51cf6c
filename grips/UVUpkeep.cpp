// How the UVs follow the topology edits of a transaction: every change is a record made
// through FnUV, so undo and redo need nothing of the extension.
#include "grips/ExUV.h"

#include "foundation/Enums.h"
#include "grips/FnUV.h"
#include "grips/UVManips.h"
#include "navigation/VertCompass.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeSummaries.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <vector>

namespace cx4 {

namespace {

// The links along an edge, from its Link round through Opp; bounded by the link list.
std::vector<int32_t> edgeRing(const CorvexSurface& s, int32_t edge)
{
    std::vector<int32_t> ring;
    if (!s.edges().isLive(static_cast<uint32_t>(edge)))
        return ring;
    const int32_t first = s.edges()[static_cast<uint32_t>(edge)].Link;
    int32_t link = first;
    for (uint64_t steps = 0; steps < s.links().size() && s.links().isLive(static_cast<uint32_t>(link));
         ++steps) {
        ring.push_back(link);
        link = s.links()[static_cast<uint32_t>(link)].Opp;
        if (link == first)
            break;
    }
    return ring;
}

const LinkData& linkAt(const CorvexSurface& s, int32_t link)
{
    static const LinkData none{};
    return s.links().isLive(static_cast<uint32_t>(link)) ? s.links()[static_cast<uint32_t>(link)] : none;
}

double intervalOf(const CorvexSurface& s, int32_t edge)
{
    return s.edges().isLive(static_cast<uint32_t>(edge)) ? s.edges()[static_cast<uint32_t>(edge)].KnotInterval
                                                         : -1.0;
}

// The new corners at O of a split edge take a UV between the old ends F and G, weighted by
// the knot intervals of the two halves; one UV for all faces unless the edge is a seam.
void followEdgeSplit(const CorvexSurface& s, TopologyManip& manip, FnUV& uv, const EdgeSplitSummary& split)
{
    const int32_t e = split.splitEdge;
    const int32_t o = split.newVert;
    const std::vector<int32_t> ring = edgeRing(s, e);
    if (ring.empty() || o < 0)
        return;
    const LinkData& l0 = linkAt(s, ring.front());
    const int32_t f = l0.Vert == o ? linkAt(s, l0.Next).Vert : l0.Vert;

    bool seam = false;
    int32_t refF = -1;
    int32_t refG = -1;
    for (const int32_t l : ring) {
        const LinkData& link = linkAt(s, l);
        if (link.Face == -1)
            continue;
        int32_t uF = -1;
        int32_t uG = -1;
        if (link.Vert == f) {
            uF = uv.getLinkUV(l);
            uG = uv.getLinkUV(linkAt(s, link.Next).Next);
        } else {
            uG = uv.getLinkUV(l);
            uF = uv.getLinkUV(link.Next);
        }
        if (uF == -1 || uG == -1 || (refF != -1 && refF != uF) || (refG != -1 && refG != uG))
            seam = true;
        if (refF == -1)
            refF = uF;
        if (refG == -1)
            refG = uG;
    }
    if (refF == -1 && refG == -1)
        return;

    int32_t shared = -1;
    for (const int32_t l : ring) {
        const LinkData& link = linkAt(s, l);
        if (link.Face == -1)
            continue;
        int32_t target = l;
        int32_t cF = -1;
        int32_t cG = -1;
        double kF = -1.0;
        double kG = -1.0;
        if (link.Vert == f) {
            target = link.Next;
            cF = l;
            cG = linkAt(s, link.Next).Next;
            kF = intervalOf(s, link.Edge);
            kG = intervalOf(s, linkAt(s, link.Next).Edge);
        } else {
            cF = link.Next;
            cG = link.Prev;
            kF = intervalOf(s, link.Edge);
            kG = intervalOf(s, linkAt(s, link.Prev).Edge);
            // The entry this corner carried belongs to the corner now at G.
            uv.setLinkUV(manip, link.Prev, uv.getLinkUV(l));
        }
        if (shared == -1 && uv.getLinkUV(cF) != -1 && uv.getLinkUV(cG) != -1) {
            const UVPos pF = uv.getLinkUVPos(cF);
            const UVPos pG = uv.getLinkUVPos(cG);
            // Weighted only by two intervals that are set; otherwise the midpoint, never a
            // point beyond the ends.
            UVPos p{(pF.U + pG.U) / 2, (pF.V + pG.V) / 2};
            if (kF >= 0.0 && kG >= 0.0 && kF + kG > 0.0)
                p = {(pF.U * kG + pG.U * kF) / (kF + kG), (pF.V * kG + pG.V * kF) / (kF + kG)};
            shared = uv.createUV(manip, p);
        }
        uv.setLinkUV(manip, target, shared);
        if (seam)
            shared = -1;
    }
}

// The links of the new edge take the UVs of the corners it starts from.
void followFaceSplit(const CorvexSurface& s, TopologyManip& manip, FnUV& uv, const FaceSplitSummary& split)
{
    const int32_t uA = uv.getLinkUV(split.extra0);
    const int32_t uB = uv.getLinkUV(split.extra1);
    for (const int32_t l : edgeRing(s, split.newEdge)) {
        const int32_t u = linkAt(s, l).Vert == split.vertA ? uA : uB;
        if (u != -1)
            uv.setLinkUV(manip, l, u);
    }
}

// The last vertex of an edge run takes the mean of its neighbours when all its corners share
// one UV. Without such a vertex, links round it, or a UV at every neighbour, nothing moves.
void followEdgeRun(const CorvexSurface& s, TopologyManip& manip, FnUV& uv, const EdgeRunSummary& run)
{
    if (run.newFaces.size() == 3)
        return;
    const int32_t v = run.lastVert;
    if (!s.verts().isLive(static_cast<uint32_t>(v)) || s.verts()[static_cast<uint32_t>(v)].OrientLink == -1)
        return;
    VertCompass compass(&s, v);
    const int32_t count = compass.getLinkCount();
    if (count <= 0)
        return;
    const int32_t u0 = uv.getLinkUV(compass.getLinkIndex(0));
    if (u0 == -1)
        return;
    double sumU = 0.0;
    double sumV = 0.0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t link = compass.getLinkIndex(k);
        const int32_t neighbour = linkAt(s, link).Next;
        if (uv.getLinkUV(link) != u0 || uv.getLinkUV(neighbour) == -1)
            return;
        const UVPos p = uv.getLinkUVPos(neighbour);
        sumU += p.U;
        sumV += p.V;
    }
    uv.setUVPos(manip, u0, {sumU / count, sumV / count});
}

} // namespace

void ExUV::onChange(TopologyManip& manip, ChangeCursor& cursor)
{
    if (!cursor.onRecord() || cursor.type() != kLinkDeleted || !mSurface)
        return;
    const TopoI link = cursor.currentIndex();
    if (link.type == LINK_INDEX_TYPE && linkUV(link.index) != -1)
        FnUV(*mSurface).setLinkUV(manip, link.index, -1);
}

void ExUV::onScopeEnd(TopologyManip& manip, ChangeCursor& cursor)
{
    if (!cursor.onRecord() || !mSurface || !mSurface->isSurface())
        return;
    const CorvexSurface& s = asSurface(*mSurface);
    FnUV uv(*mSurface);
    switch (cursor.type()) {
    case kEdgeSplit: followEdgeSplit(s, manip, uv, cursor.readType27()); break;
    case kFaceSplit: followFaceSplit(s, manip, uv, cursor.readType28()); break;
    case kEdgeRun: followEdgeRun(s, manip, uv, cursor.readType29()); break;
    case kFaceRemoved:
        for (const int32_t link : cursor.readType30().firsts)
            if (isLiveUV(uv.getLinkUV(link)))
                uv.setLinkUV(manip, link, -1);
        break;
    default: break;
    }
}

void ExUV::remapElements(TopologyManip& manip, const std::map<TopoI, TopoI>& oldToNew)
{
    if (!mSurface)
        return;
    FnUV uv(*mSurface);
    // Everything is read before the first record, so indices that are both old and new (a
    // chain, a swap) see the entries as they were.
    const std::vector<int32_t> entries = mLinkUV;
    std::map<int32_t, UVPos> positions;
    std::map<int32_t, int32_t> uvMoves;
    std::vector<std::pair<int32_t, int32_t>> linkMoves;
    for (const auto& [from, to] : oldToNew) {
        if (from == to)
            continue;
        if (from.type == LINK_INDEX_TYPE && linkUV(from.index) != -1)
            linkMoves.emplace_back(from.index, to.type == LINK_INDEX_TYPE ? to.index : -1);
        if (from.type == UV_INDEX_TYPE && isLiveUV(from.index)) {
            positions[from.index] = uv.getUVPos(from.index);
            uvMoves[from.index] = to.type == UV_INDEX_TYPE ? to.index : -1;
        }
    }
    const auto entryOf = [&](int32_t link) {
        return link >= 0 && static_cast<size_t>(link) < entries.size() ? entries[static_cast<size_t>(link)] : -1;
    };
    // Links: every source lets go before any target takes its UV.
    for (const auto& [from, to] : linkMoves)
        manip.addManip(std::make_unique<SetLinkUVManip>(from, -1, entryOf(from)));
    for (const auto& [from, to] : linkMoves)
        if (to >= 0)
            manip.addManip(std::make_unique<SetLinkUVManip>(to, entryOf(from), uv.getLinkUV(to),
                                                            static_cast<int64_t>(mLinkUV.size())));
    // UVs: the targets are made (or placed, when live already), the links follow, and the
    // sources that are no target go.
    for (const auto& [from, to] : uvMoves) {
        if (to < 0)
            continue;
        if (isLiveUV(to))
            manip.addManip(std::make_unique<SetUVManip>(to, uv.getUVPos(to), positions[from]));
        else
            manip.addManip(std::make_unique<CreateUVManip>(to, positions[from]));
    }
    const std::vector<int32_t> now = mLinkUV;
    for (size_t i = 0; i < now.size(); ++i) {
        const auto move = uvMoves.find(now[i]);
        if (now[i] != -1 && move != uvMoves.end() && move->second != now[i])
            manip.addManip(std::make_unique<SetLinkUVManip>(static_cast<int32_t>(i), move->second, now[i]));
    }
    // Whatever no link names any more goes: the sources and the UVs the links let go.
    for (uint32_t j = 0; j < mUVs.size(); ++j)
        if (mUVs.isLive(j) && mUVs[j].RefCount == 0)
            manip.addManip(std::make_unique<DeleteUVManip>(static_cast<int32_t>(j), uv.getUVPos(static_cast<int32_t>(j))));
}

} // namespace cx4
