/*
 * Answers which grips' blending functions were read from an edge or a face. The public functions
 * wrap the element number as a TopoI of the edge or face type and share one helper, which makes
 * sure the extension exists, has the pending grips derived and then copies the element's
 * dependency list out of the cache. The derivation has to come first, because a grip still waiting
 * for its function is not yet entered in the lists.
 */
#include "bfun/BFunDependents.h"

#include "bfun/BFunCache.h"
#include "bfun/ExBFun.h"
#include "bfun/GripKnots.h"
#include "foundation/Enums.h"
#include "surface/TopoI.h"

namespace cx4 {

namespace {

void collectDependents(Geometry& surface, TopoI element, std::vector<int32_t>& out,
                       const std::function<bool(uint32_t)>& deferred)
{
    requireBFunExtension(surface);
    refreshPendingGrips(surface, deferred);
    // Deriving may have replaced the extension: look it up again.
    static thread_local std::vector<uint32_t> grips;
    // The buffer outlives the call and still holds the previous call's grips, while out keeps what
    // the caller had in it.
    grips.clear();
    requireBFunExtension(surface).bfunCache().listGrips(element, grips);
    for (const uint32_t grip : grips)
        out.push_back(static_cast<int32_t>(grip));
}

} // namespace

void collectEdgeDependents(Geometry& surface, int32_t edge, std::vector<int32_t>& out)
{
    collectDependents(surface, TopoI{edge, EDGE_INDEX_TYPE}, out, {});
}

void collectFaceDependents(Geometry& surface, int32_t face, std::vector<int32_t>& out)
{
    collectDependents(surface, TopoI{face, FACE_INDEX_TYPE}, out, {});
}

void collectEdgeDependents(Geometry& surface, int32_t edge, std::vector<int32_t>& out,
                           const std::function<bool(uint32_t)>& deferred)
{
    collectDependents(surface, TopoI{edge, EDGE_INDEX_TYPE}, out, deferred);
}

void collectFaceDependents(Geometry& surface, int32_t face, std::vector<int32_t>& out,
                           const std::function<bool(uint32_t)>& deferred)
{
    collectDependents(surface, TopoI{face, FACE_INDEX_TYPE}, out, deferred);
}

} // namespace cx4
