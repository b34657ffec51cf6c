// Handles over the blending-function extension: cx4::ElemRef names one Elem of the element
// store, cx4::BFunHandle one grip's cached function. Both look the extension up again only
// when the surface changed; without the extension they answer the defaults.
#pragma once

#include "bfun/ElementRecords.h"
#include "bfun/ExBFun.h"
#include "surface/ExtensionHandle.h"

#include <cstdint>

namespace cx4 {

class FaceHandle;
class GripHandle;
class KnotVector;
class PatchGridHandle;

class ElemRef : public ExtensionHandle<ExBFun> {
public:
    ElemRef() = default;
    ElemRef(ElementIndex elem, Geometry* geometry)
        : ExtensionHandle(static_cast<int32_t>(elem), geometry)
    {
        refresh();
    }

    ElementIndex elem() const { return static_cast<ElementIndex>(mIndex); }
    bool exists() const;
    double scale() const;
    // -1 for none.
    uint32_t shape() const;
    ElemBox box() const;
    ElemOrigin origin() const;
    // An echo Elem, or a full Elem that inherits.
    bool inherits() const;
    uint32_t face() const;
    uint32_t grip() const;
    // The patch grid of an explicit Elem; -1 for none.
    uint32_t grid() const;
    // Owns a grid: kinds 3 and 11, aliases through their target, full Elems through what
    // they inherit or their own grid.
    bool isExplicit() const;
    ElemRef nextOnGrip() const;
    ElemRef nextOnFace() const;
    GripHandle gripHandle() const;
    FaceHandle faceHandle() const;
    // The Elem's grid in the patch cache (defined with the patch handles, patches/).
    PatchGridHandle patchGrid() const;
};

class BFunHandle : public ExtensionHandle<ExBFun> {
public:
    BFunHandle() = default;
    BFunHandle(uint32_t grip, Geometry* geometry) : ExtensionHandle(static_cast<int32_t>(grip), geometry)
    {
        refresh();
    }

    uint32_t grip() const { return static_cast<uint32_t>(mIndex); }
    // The grip's cached shape; -1 when it has none (or there is no extension).
    uint32_t shape() const;
    bool hasFunction() const { return shape() != 0xFFFFFFFFu; }
    // Copies the cached knot vector; false (knots untouched) without one.
    bool knots(KnotVector& out) const;
    // The grip's first Elem; -1 when it has none.
    ElementIndex firstElem() const;
};

} // namespace cx4
