// The accessor of a surface's UVs: reading a link's UV, and the UV edits as records of the
// caller's transaction. Built on the stack per use, as the other accessors.
#pragma once

#include "grips/UVManips.h"

#include <cstdint>

namespace cx4 {

class ExUV;
class Geometry;
class TopologyManip;

class FnUV {
public:
    explicit FnUV(Geometry& surface) : mSurface(&surface) {}

    // Looked up again whenever the surface's change counter moved; null when there is none.
    ExUV* get() const;
    // -1 without the extension or past the end of the entries.
    int32_t getLinkUV(int32_t link) const;
    // The link must name a live UV.
    UVPos getLinkUVPos(int32_t link) const;
    UVPos getUVPos(int32_t uv) const;
    // Made through the transaction when missing.
    ExUV* ensure(TopologyManip& manip);
    // Records also when the position is already there.
    void setUVPos(TopologyManip& manip, int32_t uv, UVPos pos);
    // Nothing when the link names uv already; a UV that loses its last link is deleted by
    // the next record.
    void setLinkUV(TopologyManip& manip, int32_t link, int32_t uv);
    // At the hint when it names no live UV, else at the next free slot after it (-1: the
    // lowest free one). The UV counts no link until one is set to it.
    int32_t createUV(TopologyManip& manip, UVPos pos, int32_t hint = -1);

private:
    Geometry* mSurface;
    mutable ExUV* mExtension = nullptr;
    mutable int32_t mStamp = 0; // the change counter is never 0: the first query looks up
};

} // namespace cx4
