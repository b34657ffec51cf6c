// Iso-segments on one face: on which side of a face that is not four-sided a segment lies, how
// segments and points are carried from side to side of such a face, and whether two segments
// of a face meet and where. Star-region boundaries and their patches use it.
#pragma once

#include "cx4/Point"
#include "navigation/IFacePos.h"
#include "navigation/IsoSegment.h"

#include <cstdint>

namespace cx4 {

class CorvexSurface;

// A face that is not four-sided is read as a regular n-gon with sides of length L (its side 0):
// segments use the boundary coordinate x as S and the depth into the face as T, and side j's
// frame is the strip L j <= S <= L (j + 1). Carrying a point from side j to side j + 1 turns
// (u along side j, depth v) into (v along side j + 1, depth L - u). On four-sided faces the
// segments are already in the face's index space and nothing is carried.
class IsoSegmentFace : public IFacePos {
public:
    IsoSegmentFace(const CorvexSurface* surface, int32_t face, int32_t startSide = 0);

    // 0 on a four-sided face. An edge segment: the side of the face's link on that edge (-1
    // when the face has none); moves the cursor there. Another segment: the side holding its
    // constant S (kind 1) or the smaller end of its range.
    int32_t getSideOfSegment(const IsoSegment& segment);
    // Into the next side's frame; a point deeper than half a side gives the zero point and
    // stays as it was.
    Point<2, double, 1> rotatePointToNextSide(Point<2, double, 1>& point);
    // Into the next side's frame, rewriting the segment; the empty segment where it cannot be
    // carried. An edge segment becomes a face segment along the boundary first.
    IsoSegment& rotateSegmentToNextSide(IsoSegment& segment);
    // Rotated from its own side up to the given one; the empty segment when a rotation fails
    // or the side is not one of the face's.
    IsoSegment carrySegmentToSide(const IsoSegment& segment, int32_t side);
    // Whether two segments of this face meet; atA and atB (either may be null) get the meeting
    // parameters on a and b.
    bool segmentsMeet(const IsoSegment& a, const IsoSegment& b, double* atA, double* atB);
};

// Whether two segments meet in one frame: two edge segments at a shared end vertex, an edge
// segment and a face segment crossing it, or two face segments of one face crossing. The
// outputs (either may be null) are written only on success.
bool isoSegmentsMeet(const IsoSegment& a, const IsoSegment& b, double* atA, double* atB);

} // namespace cx4
