// The part of the control mesh an update refines after an edit that touched little of it:
// the faces round the queued grips (the focus) and every star and n-gon within kStarReach
// rings of them. The blending-function update builds it on the unrefined mesh before the
// refinement; the refinement passes ask it which stars to refine, and the kept pieces ask
// it which faces the local refinement can be trusted on.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;

class RefinementFocus {
public:
    // Stars and n-gons whose faces come this close to the focus are refined.
    static constexpr int32_t kStarReach = 20;
    // Faces this close are refined as the whole pass would refine them: every star that could
    // reach them lies inside kStarReach. At 8 a subdivision's local pass was refused every
    // time; at 16 it laid the same grips as at 14, refining round more stars to do so.
    static constexpr int32_t kTrusted = 14;
    // Faces this close may refine otherwise than at the last update; beyond, the refinement
    // must have come out as before, or the local pass is refused.
    static constexpr int32_t kChanged = 4;
    // Stars this close are separated from each other. A separation halves the faces round the
    // star and carries lines a knot length out, so one further out leaves the trusted faces
    // as they were; where it would not, their prints differ from the last update's and the
    // local pass is refused.
    static constexpr int32_t kSeparated = kTrusted + 2;
    // Rings of a face past every ring walked.
    static constexpr int32_t kFar = 255;

    // Whether updates try the local pass (on by default); off, they refine the whole mesh.
    static void setEnabled(bool on);
    static bool enabled();

    // On the unrefined mesh: the rings out from the faces round the queued grips' vertices,
    // and from the extra faces, which start at kTrusted: they need only be refined as the
    // whole pass would refine them.
    RefinementFocus(const CorvexSurface& surface, const std::vector<uint32_t>& queuedGrips,
                    const std::vector<int32_t>& extraFaces = {});

    // Rings from the focus to the unrefined face; kFar beyond kStarReach or outside the mesh.
    int32_t ringsOf(int32_t face) const;
    // Rings to the nearest unrefined face the vertex is a corner of; kFar when that is beyond
    // kStarReach, for a vertex dead at the start or one made since.
    int32_t vertRingsOf(int32_t vert) const;
    // Whether the refinement passes take this vertex or this n-gon face (of the mesh as it
    // stands during the refinement: one made since the focus was built lies inside).
    bool refines(int32_t vert) const;
    bool refinesFace(int32_t face) const;
    // Whether the star-region separation takes this star (of the mesh as it stands during the
    // refinement: one made since the focus was built lies inside).
    bool separates(int32_t vert) const;
    // Keeps only the vertices the passes refine.
    void filter(std::set<int32_t>& verts) const;
    // collectStarVerts followed by filter, reading only the vertices the passes refine and
    // the faces round them.
    void collectStarVerts(const CorvexSurface& surface, std::set<int32_t>& out, bool withNGonVerts) const;
    // Whether the stars it keeps are fewer than all of them: a local pass then saves work.
    bool leavesOut() const { return mLeavesOut; }

private:
    bool within(int32_t vert, int32_t rings) const;

    std::vector<uint8_t> mFaceRings; // per face slot at the start
    std::vector<uint8_t> mVertRings; // per vertex slot at the start
    std::vector<uint8_t> mVertLive;
    std::vector<uint8_t> mFaceLive;
    // The vertices refines() answers for without walking every slot: those within reach at
    // the start and the slots dead then (made since when they live).
    std::vector<int32_t> mReachVerts;
    std::vector<int32_t> mDeadVerts;
    bool mLeavesOut = false;
};

} // namespace cx4
