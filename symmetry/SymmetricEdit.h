// A symmetric topology edit's bookkeeping: the images of the edited place grouped into one
// orbit per symmetry, the elements the edit made at each image, and at the end those
// elements linked into reflection cycles inside the edit's transaction.
#pragma once

#include "symmetry/SymmetricImages.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class TopologyManip;

// Calling order: construct; while !mDone do the edit at image mCurrent, setPartner with what
// it made there, next(); then registerReflections in the same transaction, then bring the
// symmetries up to date.
class SymmetricEdit : public SymmetricImages {
public:
    // Image indices of one orbit in copy order: slots[k] is the image in copy k.
    struct Orbit {
        int32_t symmetry = -1;
        std::vector<int32_t> slots;
    };

    SymmetricEdit() = default;
    SymmetricEdit(CorvexSurface* surface, int32_t vert, int32_t edge, int32_t face, int32_t kind);

    // Groups mImages into mOrbits as the mesh stands now: done at construction, before the
    // edit changes the images' partners.
    void buildOrbits();
    void setPartner(const TopoFlag& flag);
    // One member of the current image's partner; each marks the partners as set.
    void setPartnerVert(int32_t vert);
    void setPartnerEdge(int32_t edge);
    void setPartnerFace(int32_t face);
    // Links the partners of every complete orbit, last orbit first; per orbit only the kinds
    // (vertices, edges, faces) whose partners are all live. False when a cycle is refused:
    // mCurrentSymmetry then names that orbit's symmetry.
    bool registerReflections(TopologyManip& manip);

    bool mPartnersSet = false;
    std::vector<Orbit> mOrbits;
    std::vector<TopoFlag> mPartners; // one per image
    int32_t mCurrentSymmetry = -1;
};

} // namespace cx4
