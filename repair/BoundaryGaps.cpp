/*
 * Adjusts and reads the valence offsets of faceless links, which add empty compass slots (a gap)
 * at a boundary vertex. The regularizing pair changes offsets through the manip, sharing one
 * template that differs in which vertices it accepts. The two queries change nothing on the
 * surface: they walk a vertex's compass, find faceless links, and compare the slots there with the
 * spokes of the vertex's compound grip. Slot numbers wrap modulo the compass size, so a size of
 * zero or less is turned away first.
 */
#include "repair/BoundaryGaps.h"

#include "grips/CompoundGrip.h"
#include "grips/FnGrip.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <algorithm>

namespace cx4 {

namespace {

// Only a vertex with a regular orientation and a live orientation link has a compass; asking
// elsewhere would only give an assertion report.
bool hasCompass(const CorvexSurface& surface, int32_t vert)
{
    if (!isLiveVert(surface, vert))
        return false;
    const VertData& v = surface.verts()[static_cast<uint32_t>(vert)];
    return v.OrientDirection >= 0 && v.OrientDirection <= 3 && isLiveLink(surface, v.OrientLink);
}

int32_t compassSize(const CorvexSurface& surface, int32_t vert)
{
    const VertHandle handle(vert, &surface);
    return handle.compassCount();
}

} // namespace

int32_t compoundSpokeAt(const CompoundGrip& grip, int32_t slot)
{
    // Both bounds count: a slot below Valence but past the end of Data also reads as 0.
    if (slot < 0 || slot >= grip.Valence || static_cast<size_t>(slot) >= grip.Data.size())
        return 0;
    return grip.spokeLength(slot);
}

namespace {

// The predicate sees the link's Vert before its liveness is tested, so it must accept any index,
// including that of a dead vertex.
template <class Wanted>
void regularizeOffsetsOf(TopologyManip& manip, const Wanted& wanted)
{
    const auto& surface = dynamic_cast<const CorvexSurface&>(*manip.geometry());
    const FnGrip grips(surface);
    const uint32_t count = static_cast<uint32_t>(surface.links().size());
    for (uint32_t i = 0; i < count; ++i) {
        if (!surface.links().isLive(i) || surface.links()[i].Face != -1)
            continue;
        const int32_t vert = surface.links()[i].Vert;
        if (!wanted(vert) || !isLiveVert(surface, vert) || grips.hasCompoundGrip(vert))
            continue;
        const int32_t size = compassSize(surface, vert);
        if (size == 4)
            continue;
        const LinkData& link = surface.links()[i];
        // An offset of 0 at size 3 becomes 0 - 3 + 4 = 1, and an offset of 1 at size 5 becomes 0.
        // At size 5 with offset 0 the result is clamped to 0, so the size stays as it was.
        const uint32_t offset = static_cast<uint32_t>(std::max(0, valenceOffset(link) - size + 4)) & 3u;
        manip.setLinkFlags(static_cast<int32_t>(i), (link.Flags & ~3u) | offset);
        logVertChange(surface, manip, vert);
    }
}

} // namespace

void regularizeBoundaryOffsets(TopologyManip& manip)
{
    regularizeOffsetsOf(manip, [](int32_t) { return true; });
}

void regularizeBoundaryOffsets(TopologyManip& manip, const std::set<int32_t>& verts)
{
    // With no vertices the scan over all links could match nothing, so it is left out.
    if (!verts.empty())
        regularizeOffsetsOf(manip, [&](int32_t vert) { return verts.count(vert) != 0; });
}

bool hasSpokesOffEdge(const CorvexSurface& surface, int32_t vert)
{
    const FnGrip grips(surface);
    if (!grips.hasCompoundGrip(vert) || !hasCompass(surface, vert))
        return false;
    const int32_t size = compassSize(surface, vert);
    if (size <= 0)
        return false;
    const CompoundGrip& grip = grips.getCompoundGrip(vert);
    VertCompass compass(&surface, vert);
    for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass) {
        const LinkData& link = linkOrNone(surface, compass.getLinkIndex());
        if (link.Face != -1)
            continue;
        const int32_t c = compass.getCompass();
        const int32_t gap = valenceOffset(link);
        // The gap follows the link in compass order and may wrap: at size 4 a link at slot 3 with
        // gap 1 has its empty slot at (3 + 1) % 4 = 0.
        if (gap >= 1 && compoundSpokeAt(grip, (c + 1) % size) > 0)
            return true;
        if (gap >= 2 && compoundSpokeAt(grip, (c + 2) % size) > 0)
            return true;
    }
    return false;
}

void collectOpenSpokes(const CorvexSurface& surface, int32_t vert, std::set<int>& out)
{
    if (!hasCompass(surface, vert))
        return;
    VertCompass compass(&surface, vert);
    const int32_t links = compass.getLinkCount();
    // -1 marks that no faceless link was met. The first one met decides the gap for the whole
    // vertex.
    int32_t gap = -1;
    for (int32_t k = 0; k < links; ++k, ++compass) {
        const LinkData& link = linkOrNone(surface, compass.getLinkIndex());
        if (link.Face == -1) {
            gap = valenceOffset(link);
            break;
        }
    }
    if (gap < 0)
        return;
    const int32_t size = compassSize(surface, vert);
    if (size <= 0)
        return;
    const FnGrip grips(surface);
    const bool compound = grips.hasCompoundGrip(vert);
    // Fetched without a test, so grip may be read only where compound is true.
    const CompoundGrip& grip = grips.getCompoundGrip(vert);
    VertCompass turn(&surface, vert);
    // Only slots that hold a link are visited here, so the two gap slots add nothing themselves. A
    // spoke of 0 leaves a slot open, and so does a slot at or past Valence, read here as -1.
    if (gap == 2) {
        for (int32_t k = 0; k < links; ++k, ++turn) {
            const int32_t c = turn.getCompass();
            const int32_t spoke = compound && c < grip.Valence ? grip.spokeLength(c) : -1;
            if (!compound || spoke == 0 || spoke == -1)
                out.insert(c);
        }
        return;
    }
    if (gap == 1) {
        for (int32_t k = 0; k < links; ++k, ++turn) {
            const int32_t c = turn.getCompass();
            if (compound && compoundSpokeAt(grip, c) == 1)
                continue;
            const LinkData& link = linkOrNone(surface, turn.getLinkIndex());
            // At size 4 the boundary edges keep their slots closed. At another size they are open
            // like inner ones.
            if (size != 4 || !EdgeHandle(link.Edge, &surface).isBoundary())
                out.insert(c);
            // A face link with offset 1 also skips a slot, which no link in this walk stands for,
            // so it is added from here unless a spoke already fills it.
            if (link.Face != -1 && valenceOffset(link) == 1) {
                const int32_t after = (c + 1) % size;
                if (!(compound && compoundSpokeAt(grip, after) >= 1))
                    out.insert(after);
            }
        }
        return;
    }
    // Left for gaps other than 1 and 2: slots are counted by number, so those without a link are
    // included.
    for (int32_t i = 0; i < size; ++i)
        if (!compound || compoundSpokeAt(grip, i) == 0)
            out.insert(i);
}

} // namespace cx4
