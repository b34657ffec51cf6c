// A piece of an iso-parameter line on one mesh element: a range along an edge, or a line of
// constant S or T inside a face. Star-region boundaries are built from them; the mesh walker
// describes the ground of its last step with one.
#pragma once

#include <cstdint>

namespace cx4 {

class CorvexSurface;
class FaceHandle;
class ParamBox;

struct IsoSegment {
    // mKind values. Kind 0 measures its range along the edge from the vertex its Link leaves.
    static constexpr int32_t kOnEdge = 0;
    static constexpr int32_t kConstantS = 1; // S = mValue, the range runs in T
    static constexpr int32_t kConstantT = 2; // T = mValue, the range runs in S

    double mLo = 0.0; // the two range ends; either may be the larger
    double mHi = 0.0;
    double mValue = 0.0; // the constant coordinate (0 on an edge)
    int32_t mKind = kOnEdge;
    const CorvexSurface* mSurface = nullptr; // not owned
    int32_t mElement = -1;                   // the edge (kind 0) or the face; -1 none

    // Whether this is the empty segment: no surface, no element, every number 0.
    bool isEmpty() const
    {
        return mSurface == nullptr && mElement == -1 && mKind == kOnEdge && mLo == 0.0 &&
               mHi == 0.0 && mValue == 0.0;
    }
    bool isOnEdge() const { return mKind == kOnEdge && mElement != -1; }

    // An edge segment whose range reaches the given end vertex of its edge within the surface
    // tolerance; false for face segments and vertices that do not end the edge.
    bool touchesVertex(int32_t vert) const;

    // Whether the segment runs along one of the box's sides parallel to it and shares more than
    // the surface tolerance of it; crossing or touching at a point does not count. An edge
    // segment is read along T = 0 with S measured along the edge, in its stored order.
    bool overlapsBox(const ParamBox& box) const;
    // Whether a face segment leaves its face's parameter domain beyond the surface tolerance;
    // false on an edge and without surface or element.
    bool isOutsideFace() const;
    // The face of a face segment; the null handle otherwise.
    FaceHandle getFaceHandle() const;

    friend bool operator==(const IsoSegment&, const IsoSegment&) = default;
};

} // namespace cx4
