// The accessor through which the host side takes a surface as NURBS: the surface divided into
// rectangular regions of faces, each one bicubic non-periodic NURBS surface. Results are kept
// with the surface version (undo-aware) they were computed at and recomputed when it moves.
#pragma once

#include "cx4/Nurbs4"
#include "cx4/Point"
#include "nurbs/NurbsRegion.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class Geometry;
class IndexFrame;
class ParamBox;
class PatchHandle;

class FnNurbs {
public:
    using Surface3d = Nurbs<2, Point<3, double, 1>>;

    explicit FnNurbs(Geometry* surface) : mSurface(surface) {}
    FnNurbs(const FnNurbs&) = delete;
    FnNurbs& operator=(const FnNurbs&) = delete;

    // The regions, recomputed when the surface version moved; its size is the surface count.
    const std::vector<NurbsRegion>& update();
    // Brings every region's surface up to date.
    void buildSurfaces();
    // A copy of surface isrf. An index past the end is reported and gives an empty surface.
    Surface3d& getSurface(uint32_t isrf, Surface3d& out);

    // One region as one surface; empty when its knots or control points give no valid one.
    // Where the region closes on itself its two borders along the seam get equal points. Its
    // patches are shared out on the parallel pool (foundation/ParallelFor.h); the result is
    // the same for every thread count.
    void buildSurface(const NurbsRegion& region, Surface3d& out);

private:
    // buildSurface once every layout is laid.
    void buildRegion(const NurbsRegion& region, Surface3d& out);

    Geometry* mSurface;
    std::vector<Surface3d> mSurfaces3d;
    int32_t mSurfacesStamp = 0;
    std::vector<NurbsRegion> mRegions;
    int32_t mRegionsStamp = 0;
};

// Power-basis coefficients c[r * 4 + k] of t^r s^k of a bicubic patch over [0, 1]^2, read in
// the region's orientation (the frame's quarter turns).
void patchToPowerBasis(const IndexFrame& frame, const PatchHandle& patch, Point<3, double, 1> out[16]);

} // namespace cx4
