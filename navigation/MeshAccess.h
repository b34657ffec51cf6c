// Checked reads of the control mesh for the walkers of navigation/: a dead or missing
// element reads as the "no element" record, so a walk over a corrupt mesh ends with a
// report instead of reading out of range. Also the cyclic index arithmetic they share.
#pragma once

#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/ElementHandles.h"

#include <cstdint>

namespace cx4 {

// i modulo m in 0 .. m-1, also for negative i; 0 when m is not positive.
inline int32_t wrapIndex(int32_t i, int32_t m)
{
    if (m <= 0)
        return 0;
    const int32_t r = i % m;
    return r < 0 ? r + m : r;
}

inline bool isLiveLink(const CorvexSurface& surface, int32_t link)
{
    return link >= 0 && surface.links().isLive(static_cast<uint32_t>(link));
}

inline bool isLiveEdge(const CorvexSurface& surface, int32_t edge)
{
    return edge >= 0 && surface.edges().isLive(static_cast<uint32_t>(edge));
}

inline bool isLiveFace(const CorvexSurface& surface, int32_t face)
{
    return face >= 0 && surface.faces().isLive(static_cast<uint32_t>(face));
}

inline bool isLiveVert(const CorvexSurface& surface, int32_t vert)
{
    return vert >= 0 && surface.verts().isLive(static_cast<uint32_t>(vert));
}

// A live four-cornered face flagged non-uniform: its index space scales some sides'
// intervals. Only a quad has sides to scale; on any other face the flag means nothing.
inline bool isScaledFace(const CorvexSurface& surface, int32_t face)
{
    return isLiveFace(surface, face) && (surface.faces()[static_cast<uint32_t>(face)].Flags & kFaceNunurbs) != 0 &&
           FaceHandle(face, &surface).cornerCount() == 4;
}

// A dead link reads as all fields -1 and valence offset 0.
inline const LinkData& linkOrNone(const CorvexSurface& surface, int32_t link)
{
    static const LinkData none{};
    return isLiveLink(surface, link) ? surface.links()[static_cast<uint32_t>(link)] : none;
}

// A dead edge reads as {Link -1, KnotInterval -1.0}.
inline const EdgeData& edgeOrNone(const CorvexSurface& surface, int32_t edge)
{
    static const EdgeData none{};
    return isLiveEdge(surface, edge) ? surface.edges()[static_cast<uint32_t>(edge)] : none;
}

inline const FaceData& faceOrNone(const CorvexSurface& surface, int32_t face)
{
    static const FaceData none{};
    return isLiveFace(surface, face) ? surface.faces()[static_cast<uint32_t>(face)] : none;
}

inline const VertData& vertOrNone(const CorvexSurface& surface, int32_t vert)
{
    static const VertData none{};
    return isLiveVert(surface, vert) ? surface.verts()[static_cast<uint32_t>(vert)] : none;
}

// The same through a walker's surface pointer; without a surface everything reads as none.
inline const LinkData& linkOrNone(const CorvexSurface* surface, int32_t link)
{
    static const LinkData none{};
    return surface ? linkOrNone(*surface, link) : none;
}

inline const EdgeData& edgeOrNone(const CorvexSurface* surface, int32_t edge)
{
    static const EdgeData none{};
    return surface ? edgeOrNone(*surface, edge) : none;
}

inline const FaceData& faceOrNone(const CorvexSurface* surface, int32_t face)
{
    static const FaceData none{};
    return surface ? faceOrNone(*surface, face) : none;
}

// The knot interval of the link's edge; 0 for a dead link or edge, so a broken face adds
// nothing to a position.
inline double linkKnotInterval(const CorvexSurface* surface, int32_t link)
{
    if (surface == nullptr)
        return 0.0;
    const int32_t edge = linkOrNone(*surface, link).Edge;
    return isLiveEdge(*surface, edge) ? surface->edges()[static_cast<uint32_t>(edge)].KnotInterval
                                      : 0.0;
}

// Upper bound of any walk round a vertex, a face or an edge: every link slot once.
inline int64_t walkBound(const CorvexSurface& surface)
{
    return static_cast<int64_t>(surface.links().size());
}

} // namespace cx4
