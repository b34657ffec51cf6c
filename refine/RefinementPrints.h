// What exact refinement put under each face of the unrefined mesh, as one number per face:
// the refined faces that track back to it with their offsets, flags, knot intervals, end
// conditions, vertex orientations, grip counts and spokes and the unrefined faces across
// their sides. Two updates whose numbers agree on a face refined it alike, so the Elems laid
// from there can be kept. Also the unrefined faces that meet at a refined vertex, to grow a
// set of faces by rings.
#pragma once

#include "surface/ChangeTracker.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;

class RefinementPrints {
public:
    // Reads the refined mesh; tracker relates its faces to the unrefined ones.
    RefinementPrints(const CorvexSurface& refined, ChangeTracker& tracker);

    // Unrefined face slots the prints cover: one past the last face something tracks back to.
    std::size_t size() const { return mUnderStart.size() - 1; }
    // The fingerprint of an unrefined face (below size()), 0 for one nothing tracks back to.
    // Taken on first asking, while the refined mesh stands: a local pass reads the prints of
    // the faces round its focus, not of the whole mesh.
    uint64_t print(std::size_t face) const;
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
    // The unrefined faces that the refined faces within rings vertex rings of the given ones
    // (of the refined mesh) track back to, ascending; false, out cleared, when one of them
    // tracks back to none. The refined rings are read on first asking.
    bool originsAround(const std::vector<int32_t>& refinedFaces, int32_t rings, std::vector<int32_t>& out) const;

private:
    struct Origin {
        int32_t face = -1;
        ChangeTracker::FacePlace place;
    };
    uint64_t faceHash(int32_t refinedFace) const;

    const CorvexSurface& mRefined;
    std::vector<Origin> mOrigins;          // per refined face
    std::vector<uint32_t> mUnderStart;     // per unrefined face, into mUnder; one more at the end
    std::vector<int32_t> mUnder;           // the refined faces under each, ascending
    mutable std::vector<uint64_t> mPrints; // per unrefined face, once taken
    mutable std::vector<uint8_t> mPrinted;
    // The refined mesh's corners per face and faces per vertex, read once when asked.
    void readRefinedRings() const;
    // A fresh stamp for the seen marks below (cleared when the count wraps).
    uint32_t nextStamp() const;
    mutable std::vector<uint32_t> mCornerStart; // per refined face slot, into mCorners; one more at the end
    mutable std::vector<int32_t> mCorners;
    mutable std::vector<uint32_t> mAtVertStart; // per refined vertex slot, into mAtVert; one more at the end
    mutable std::vector<int32_t> mAtVert;
    mutable std::vector<uint32_t> mSeen;     // per refined face slot: the stamp of the last walk that met it
    mutable std::vector<uint32_t> mVertSeen; // per refined vertex slot: likewise
    mutable std::vector<uint32_t> mOriginSeen; // per unrefined face: likewise
    mutable uint32_t mStamp = 0;
};

} // namespace cx4
