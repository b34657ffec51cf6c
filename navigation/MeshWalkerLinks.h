// The two turns round a vertex that the mesh walker's three source files share, read through
// the checked link access of navigation/MeshAccess.h. Private to the mesh walker.
#pragma once

#include "navigation/MeshAccess.h"

#include <cstdint>

namespace cx4 {

// The next link round the link's vertex, counter-clockwise: Opp(Prev(link)); -1 when broken.
inline int32_t aroundForward(const CorvexSurface* surface, int32_t link)
{
    return linkOrNone(surface, linkOrNone(surface, link).Prev).Opp;
}

// The previous link round the link's vertex, clockwise: Next(Opp(link)); -1 when broken.
inline int32_t aroundBack(const CorvexSurface* surface, int32_t link)
{
    return linkOrNone(surface, linkOrNone(surface, link).Opp).Next;
}

} // namespace cx4
