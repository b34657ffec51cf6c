// A handle on one grip (control point) of a geometry's grip extension: its point, its vertex
// and its place at that vertex, with the extension looked up again only when the geometry
// changes. Grip walkers, grip edits, smart grips and the display reach grips through it.
#pragma once

#include "cx4/Point"
#include "foundation/GripPos.h"
#include "grips/ExGrip.h"
#include "surface/ElementHandles.h"
#include "surface/ExtensionHandle.h"

#include <cstdint>

namespace cx4 {

template <typename PointT, int32_t TypeId>
inline constexpr int32_t kExtensionTypeId<ExGripTemplate<PointT, TypeId>> = TypeId;

class GripHandle : public ExtensionHandle<ExGrip> {
public:
    using ExtensionHandle::ExtensionHandle;

    // A copy of the grip's point. The grip must be a slot of the grip list: otherwise an
    // assertion report and the zero point.
    Point<3, double, 1> point() const;
    // A live grip of the grip extension; false without one.
    bool isValid() const;
    // The grip's vertex: through the odd-grip map, the grip index itself without a map, -1
    // without a grip extension. The handle has no surface when the geometry is not a surface.
    VertHandle vert() const;
    // (0, 0, 0) for its vertex's primary grip, else its sector and steps in the vertex's
    // compound grip; (0, 0, 0) when not found or without a grip extension.
    GripPos gripPos() const;
    // Whether the grip is its vertex's primary grip; works without a grip extension.
    bool isPrimary() const;
};

} // namespace cx4
