// The knot spans round one face of a blending function's support, in a corner order that
// follows the piece laid on the face, and the arithmetic that weights with them. The patch
// builder of blending functions next to star vertices fills one per face (patches/BFunPatch).
#pragma once

#include <cstdint>

namespace cx4 {

// Corner 0 is the frame's (S, T) origin; side k begins at corner k; S runs along side 0, T
// along side 1. The S spans lie on the line of side 0 (before corner 0, the face's own, beyond
// corner 1), the T spans on the line of side 3 (before corner 0, the face's own, beyond corner
// 3). A span that could not be measured is 0.
struct FaceKnotFrame {
    double mSBefore = 0.0;
    double mSOwn = 0.0;
    double mSAfter = 0.0;
    double mTBefore = 0.0;
    double mTOwn = 0.0;
    double mTAfter = 0.0;
    // The spans on the lines of sides 2 and 1, in the same directions (S along side 2's line
    // from corner 3 on, T along side 1's line from corner 1 on), read where mPerLine is set:
    // a non-uniform face with uneven sides, or a face beside one, whose knot lines through
    // corners 2 and 3 differ from those through corners 0 and 1. Each corner's control point
    // and each edge point then reads the lines through its own corner.
    double mS2Before = 0.0;
    double mS2Own = 0.0;
    double mS2After = 0.0;
    double mT1Before = 0.0;
    double mT1Own = 0.0;
    double mT1After = 0.0;
    bool mPerLine = false;
    int32_t mCornerVerts[4] = {-1, -1, -1, -1};
    // The link at corner k runs along side k.
    int32_t mCornerLinks[4] = {-1, -1, -1, -1};
    // The grip being built has a piece on the face.
    bool mValid = false;

    // The share of the control point at corner `kind` (0-3) in the corner value there: the
    // product of the two span ratios that reach across the corner. 0 when the frame is not
    // valid, for a kind outside 0-3 and where the spans of a ratio sum to 0.
    double cornerRatio(int32_t kind) const;
    // The k whose corner vertex is vert; -1 when none.
    int32_t cornerOf(int32_t vert) const;
    // The k whose corner link is link; -1 when none.
    int32_t cornerLinkOf(int32_t link) const;
};

// The value between c and d at distance a from c and b from d: (b c + a d) / (a + b). Two
// zero distances give the mean of c and d.
double interpolateByDistance(double a, double b, double c, double d);

// The edge value at corner `kind` (0-3) between the face's own weight x and the weight y of
// the face across the side the corner's link runs along, each weighted by the span on the
// other's side; the frame's validity is not consulted. 0 for any other kind.
double blendSpanValue(const FaceKnotFrame& frame, int32_t kind, double x, double y);

} // namespace cx4
