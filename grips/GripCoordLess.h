// Orders grip indices by one coordinate of their points (x, y or z, made affine when the
// weight is neither 0 nor 1). The grouping of nearby grips for welding sorts with it.
#pragma once

#include <cstdint>

namespace cx4 {

class Geometry;
template <typename PointT, int32_t TypeId>
class ExGripTemplate;
template <int Dim, typename T, int Homogeneous>
struct Point;

struct GripCoordLess {
    Geometry* mGeometry = nullptr; // not owned
    int32_t mAxis = 0;             // 0 x, 1 y, any other z

    GripCoordLess(Geometry* geometry, int32_t axis) : mGeometry(geometry), mAxis(axis) {}

    // False when either value is NaN. A grip the geometry does not hold compares as the
    // zero point.
    bool operator()(uint32_t a, uint32_t b) const;

private:
    double coordinate(uint32_t grip) const;

    // The grip extension, found again only when the geometry's change counter has moved.
    mutable const ExGripTemplate<Point<3, double, 1>, 0>* mGrips = nullptr;
    mutable int32_t mStamp = 0;
};

} // namespace cx4
