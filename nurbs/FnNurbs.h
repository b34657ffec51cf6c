// The accessor through which the host side takes a surface as NURBS: the surface divided into
// rectangular regions of faces, each one bicubic non-periodic NURBS surface. Results are kept
// with the surface version (undo-aware) they were computed at and recomputed when it moves.
#pragma once

#include "cx4/Nurbs4"
#include "cx4/Point"
#include "foundation/Fingerprint.h"
#include "nurbs/NurbsRegion.h"

#include <cstddef>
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
    // Brings every region's surface up to date; none while the blending-function update refuses.
    void buildSurfaces();
    // The surfaces of a conversion and their regions' prints, index for index, as a caller
    // keeps them between edits.
    struct Converted {
        std::vector<Surface3d> surfaces;
        std::vector<Print128> prints;
        // The regions and the print of what their search read (NurbsConversion::searchPrint):
        // a later conversion of a surface with the same print takes them over unsearched.
        std::vector<NurbsRegion> regions;
        Print128 searchPrint;
        // By region: a print of what filling it read, so that a search after a knot or
        // topology edit takes over the regions whose print comes again.
        std::vector<Print128> floodPrints;
        // Whether the last convert took the regions over.
        bool searchKept = false;
    };
    // Brings the regions of `held` (with their prints) to the surface as it is, leaving its
    // surfaces and their prints alone: taken over unsearched while the search print holds,
    // else searched with each region whose flood print comes again taken over; the regions
    // equal a whole search's. Gives how many regions were filled anew.
    std::size_t search(Converted& held);
    // Brings `held` from the caller's last conversion to the current one: a region whose print
    // is among the held ones takes that surface over (moved, not copied), every other region
    // is built; the result equals a whole conversion bit for bit. Gives how many were built.
    // The held regions stand for a search when their print is the surface's. When the
    // blending-function update refuses or fails, `held` is left empty and it gives 0.
    std::size_t convert(Converted& held);
    // What a region's surface is made from: its rectangle, its pieces and the prints of their
    // faces' layouts; none when a face has no printed layout (the region is always built).
    // Reads the layouts as they are: lay them first.
    Print128 regionPrint(const NurbsRegion& region) const;

    // A copy of surface isrf. An index past the end is reported and gives an empty surface.
    Surface3d& getSurface(uint32_t isrf, Surface3d& out);

    // One region as one surface; empty when its knots or control points give no valid one.
    // Where the region closes on itself its two borders along the seam get equal points. Its
    // patches are shared out on the parallel pool (foundation/ParallelFor.h); the result is
    // the same for every thread count.
    void buildSurface(const NurbsRegion& region, Surface3d& out);

private:
    // The surfaces of the regions listed, into out (as large as the regions), every layout
    // already laid.
    void buildRegions(const std::vector<NurbsRegion>& regions, const std::vector<std::size_t>& which,
                      std::vector<Surface3d>& out);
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
