// What exact refinement put under each face of the unrefined mesh, as one number per face:
// the refined faces that track back to it with their offsets, flags, knot intervals, end
// conditions, vertex orientations, grip counts and spokes and the unrefined faces across
// their sides. Two updates whose numbers agree on a face refined it alike, so the Elems laid
// from there can be kept. Also the unrefined faces that meet at a refined vertex, to grow a
// set of faces by rings.
#pragma once

#include "surface/ChangeTracker.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;

class RefinementPrints {
public:
    // Reads the refined mesh; tracker relates its faces to the unrefined ones.
    RefinementPrints(const CorvexSurface& refined, ChangeTracker& tracker);

    // Per unrefined face index: the fingerprint, 0 for a face nothing tracks back to.
    const std::vector<uint64_t>& prints() const { return mPrints; }
    // The unrefined face a refined face tracks back to, with its offset and scale there (its
    // (s, t) lies at (offsetU + scaleU s, offsetV + scaleV t)); -1 when none.
    int32_t originOf(int32_t refinedFace) const;
    double offsetU(int32_t refinedFace) const { return mOrigins[static_cast<std::size_t>(refinedFace)].place.u; }
    double offsetV(int32_t refinedFace) const { return mOrigins[static_cast<std::size_t>(refinedFace)].place.v; }
    double scaleU(int32_t refinedFace) const { return mOrigins[static_cast<std::size_t>(refinedFace)].place.su; }
    double scaleV(int32_t refinedFace) const { return mOrigins[static_cast<std::size_t>(refinedFace)].place.sv; }

    // Marks every unrefined face within rings vertex rings of a marked one (marks sized to
    // the print count or more).
    void grow(std::vector<uint8_t>& marks, int32_t rings) const;

private:
    struct Origin {
        int32_t face = -1;
        ChangeTracker::FacePlace place;
    };
    std::vector<Origin> mOrigins;          // per refined face
    std::vector<uint64_t> mPrints;         // per unrefined face
    std::vector<uint32_t> mNeighbourStart; // per unrefined face, into mNeighbours; one more at the end
    std::vector<int32_t> mNeighbours;
};

} // namespace cx4
