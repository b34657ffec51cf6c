// A rectangular region of faces that becomes one NURBS surface: its extent and the pieces of
// source faces placed in it. The conversion worker finds regions; FnNurbs assembles them.
#pragma once

#include "geometry/ParamBox.h"
#include "navigation/IndexFrame.h"

#include <cstdint>
#include <map>

namespace cx4 {

struct NurbsRegion {
    // One part of a source face: the frame places the region's rectangle [0, mWidth] x
    // [0, mHeight] in the face's index space; the box is the part of the face covered.
    struct Piece {
        IndexFrame mFrame;
        ParamBox mBox;
    };

    double mWidth = 0.0;
    double mHeight = 0.0;
    // The borders s = 0 and s = mWidth are one line of the model, met from its two sides (a
    // torus's seam); the same for t = 0 and t = mHeight.
    bool mClosedS = false;
    bool mClosedT = false;
    // By source face index (faces of the surface as it was before the worker's edits); a face
    // split by the worker gives several pieces, in the order they were found.
    std::multimap<uint32_t, Piece> mPieces;
};

} // namespace cx4
