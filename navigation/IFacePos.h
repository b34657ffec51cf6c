// A face walk that also knows where its cursor stands in the face's index space, where every
// link's edge is as long as its knot interval. Blending functions, patches, conversion and
// the mesh walker turn links into parameters, side lengths and boxes of a face with it.
#pragma once

#include "cx4/Point"
#include "geometry/ParamBox.h"
#include "navigation/IFace.h"

#include <cstdint>

namespace cx4 {

class CorvexSurface;

// Four-sided faces: the first corner of the start side is the origin and links on sides 0, 1,
// 2, 3 step +S, +T, -S, -T by their knot interval; a non-uniform (Nunurbs) face is made
// rectangular, [0, side 0] x [0, side 3], by scaling sides 1 and 2. Other faces have a
// one-dimensional space along the boundary from the origin link's vertex, read as a regular
// n-gon with every side as long as side 0; the flag scales nothing there, so a flagged n-gon
// reads as an unflagged one. A face with more than one of "not four-sided", "scaled",
// "has a reflex corner" is unmapped: zero points and empty boxes.
class IFacePos : public IFace {
public:
    IFacePos(const CorvexSurface* surface, int32_t face, int32_t startSide = 0);
    explicit IFacePos(const FaceHandle& face) : IFacePos(face.surface(), face.index(), 0) {}

    void stepBack() override;
    void stepForward() override;

    bool isUnmapped() const;
    // Four-sided non-uniform faces cache their four side lengths.
    bool hasCachedSideLengths() const { return mSideLengths[1] != -1.0; }
    bool isFourSided() const { return mSideCount == 4; }
    bool isNonUniform() const;
    // Four-sided and non-uniform: the flag scales the sides of such a face only.
    bool isScaled() const { return isFourSided() && isNonUniform(); }
    // The cache as kept: four-sided non-uniform faces hold the knot sum of each side,
    // uniform ones -1.0 everywhere; other faces hold the knot sum of side 0 in [0], -1.0 in
    // [1] and [2], and 0.0 in [3], where carried iso-segments accumulate their overflow.
    double sideLength(int32_t slot) const { return mSideLengths[slot & 3]; }
    double& overflowLength() { return mSideLengths[3]; }

    // The start of the link at the offset: (x, y, w) with w 1; the zero point when unmapped.
    Point<2, double, 1> getPosAt(int32_t offset = 0);
    // The cursor's position as summed, whatever the face.
    Point<2, double, 1> cursorPosition() const { return {mPos.s, mPos.t, mPos.u}; }
    // The same with its compensation terms, for the face link index.
    const CompensatedParam& cursorSum() const { return mPos; }
    // The knot length of the side at the offset from the cursor's side.
    double getSideLength(int32_t offset = 0);
    // The face's box in its index space (axes S and T); empty when unmapped.
    ParamBox getParamBox();
    // From the start to the end of the link at the iteration position; the cursor is left one
    // link ahead. Unsorted keeps start values in the minima.
    ParamBox getSegmentBox(bool sorted = true);
    // The point at distance t along the link at the iteration position from its start.
    Point<2, double, 1> getPointAlongLink(double t);
    // The same, measured from the link's end at vert (from its far end when the link does not
    // leave vert).
    Point<2, double, 1> getEdgePointPos(int32_t vert, double t);
    // Faces that are not four-sided: the side on which boundary coordinate x lies.
    int32_t getSideAtCoordinate(double x) const;

    // Whether the box lies in the face's domain, within the surface tolerance. A degenerate
    // box tested on a face with a reflex corner is shrunk by the tolerance along its length.
    bool containsBox(ParamBox& box);
    // Whether a horizontal or vertical box lies along one of the face's links.
    bool liesOnBoundary(const ParamBox& box);
    // Finds the link on which (s, t) lies: on a side (0-3) or on any side (4). On success the
    // iteration restarts at it and distance gets the distance from the link's start.
    bool seekBoundaryPoint(double s, double t, double tol, int32_t side, double* distance);

protected:
    void jumpCursor(int32_t linkPos) override;

private:
    void initSideLengths();
    void resetPosition(double x);
    // The knot interval of the cursor link, scaled on the stretched sides of a cached face.
    double scaledInterval(int32_t side) const;
    // The cursor's position made affine (w 0 or 1 leave x and y as they are); zero when
    // unmapped.
    Point<2, double, 1> affineCursorPosition() const;
    // The box of the cursor link from its start to its end (sorted); the cursor moves one on.
    ParamBox linkBoxFromCursor(bool sorted);
    double tolerance() const;

    CompensatedParam mPos; // s, t, u hold x, y, w
    double mSideLengths[4] = {-1.0, -1.0, -1.0, -1.0};
};

// Whether the face is a four-sided non-uniform face whose opposite sides differ in length; with
// `junctions`, also where points split its sides (a neighbour subdivided beside it).
bool hasUnevenSides(const CorvexSurface& surface, int32_t face, bool junctions = false);
// Whether a face round the vertex has uneven sides.
bool vertTouchesUnevenFace(const CorvexSurface& surface, int32_t vert);

} // namespace cx4
