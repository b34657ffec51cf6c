// Services of later blending-function and patch code that the blending-function caches call:
// knot inference and the grip queue drain (FnBFun), a grip's whole blending function, the
// matching-knots guarantee, and the patch grids of faces and Elems. Each is installed once
// by its subsystem; until then a call throws cxex naming it, except the patch-grid queries:
// without a patch subsystem no surface holds a patch cache, so "no grid" is the true answer.
#pragma once

#include "bfun/ElementRecords.h"

#include <cstdint>
#include <vector>

namespace cx4 {

struct BFun;
class Geometry;
class KnotVector;

struct BFunServices {
    // The grip's local knot intervals derived from the mesh. With store, the result goes
    // into the blending-function cache together with the edges and faces it was read from.
    void (*computeGripKnots)(Geometry& surface, uint32_t grip, KnotVector& knots,
                             bool store) = nullptr;
    // Derives the knot vectors of the grips queued as invalid functions and empties that queue.
    void (*refreshPendingGrips)(Geometry& surface) = nullptr;
    void (*getGripBFun)(Geometry& surface, uint32_t grip, BFun& result) = nullptr;
    // Whether the surface meets guarantee 4, matching knots.
    bool (*matchingKnotsGuaranteed)(Geometry& surface) = nullptr;

    // The update of the pending grips' Elems (exact refinement and the rebuild): 0 done, else
    // the refusal code; the grips stay pending then.
    int32_t (*updateElems)(Geometry& surface) = nullptr;
    // Builds all Elems of one grip and their patches; with encode, stored origins become
    // stencil codes.
    void (*rebuildElems)(Geometry& surface, uint32_t grip, bool encode) = nullptr;
    // The knot insertions the star cache asks of a grip, {direction code 0-3, distance}
    // appended to the two lists; true when any was.
    bool (*getGripInsertions)(Geometry& surface, uint32_t grip, std::vector<int32_t>& directions,
                              std::vector<double>& distances) = nullptr;
    // The grips getGripInsertions may answer for, ascending, once it has answered one grip
    // (the star cache's sources are settled then): every other grip is answered with none.
    // Null, as with any other request source, when every grip may be answered.
    void (*gripsWithInsertions)(Geometry& surface, std::vector<uint32_t>& out) = nullptr;
};

struct PatchGridServices {
    // The grid kept for a face; -1 when none.
    uint32_t (*faceGrid)(Geometry& surface, uint32_t face) = nullptr;
    // Whether the patch extension still holds the grid.
    bool (*holdsGrid)(Geometry& surface, uint32_t grid) = nullptr;
    // An Elem's grid goes; a face's layout is set aside until the face is laid again.
    void (*deleteGrid)(Geometry& surface, uint32_t grid) = nullptr;
    // Number of grid slots of the patch extension; 0 without one.
    uint32_t (*gridCount)(Geometry& surface) = nullptr;
    // Records elem as the grid's parent Elem, creating the patch extension when missing.
    void (*setGridParent)(Geometry& surface, uint32_t grid, ElementIndex elem) = nullptr;
    // A new empty grid, creating the patch extension when missing.
    uint32_t (*createGrid)(Geometry& surface) = nullptr;
    // The grid's parent (a face or an Elem); -1 when none or without the grid.
    uint32_t (*gridParent)(Geometry& surface, uint32_t grid) = nullptr;
};

// Each returns what was installed before; every member replaces its service, null included.
BFunServices installBFunServices(const BFunServices& services);
PatchGridServices installPatchGridServices(const PatchGridServices& services);

// The installed services; members that are missing throw cxex naming the service (the grid
// queries answer "no grid" instead).
const BFunServices& bfunServices();
const PatchGridServices& patchGridServices();

} // namespace cx4
