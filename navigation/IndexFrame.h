// Changes of coordinates between the index spaces of faces: a rotation by quarter turns and
// a translation. Patch grids across faces, star regions, boundaries along edges and exact
// refinement carry parameters from face to face with them.
#pragma once

#include "cx4/Point"
#include "surface/ElementHandles.h"

#include <cstdint>

namespace cx4 {

class CorvexSurface;
class IFacePos;
class ParamBox;

// Maps p to R(turns) p + (x, y), where R turns clockwise by a quarter per unit:
// R(1)(s, t) = (t, -s). Turns -1 marks the invalid frame (no neighbour); composing with or
// inverting it gives it again, and transforming through it is reported and reads turns 0.
class IndexFrame {
public:
    IndexFrame() = default;
    IndexFrame(double x, double y, int32_t turns) : mX(x), mY(y), mTurns(turns) {}
    // Turns a - b (mod 4), translated so that p goes to the origin.
    IndexFrame(int32_t a, int32_t b, const Point<2, double, 1>& p);
    IndexFrame(int32_t a, int32_t b, double s, double t);

    static IndexFrame invalid() { return {0.0, 0.0, -1}; }
    bool isValid() const { return mTurns >= 0 && mTurns <= 3; }
    double x() const { return mX; }
    double y() const { return mY; }
    int32_t turns() const { return mTurns; }

    // out = R p + t (w copied); returns out's s.
    double transformPoint(const Point<2, double, 1>& in, Point<2, double, 1>& out) const;
    // out = R^-1 (p - t).
    void inverseTransformPoint(const Point<2, double, 1>& in, Point<2, double, 1>& out) const;
    // The point seen from the frame, R^-1 (p - t), with the invalid frame read as turns 0 and
    // no report; a w other than 0 and 1 divides s and t before and multiplies them after.
    Point<2, double, 1> relativePoint(const Point<2, double, 1>& p) const;
    // this = this after g: applying the result to q gives this(g(q)).
    IndexFrame& compose(const IndexFrame& g);
    IndexFrame& invert();
    // Maps the corners (sMin, tMin) and (sMax, tMax) and writes out's S and T sorted; out's
    // U range and axes stay.
    void transformSegment(double sMin, double sMax, double tMin, double tMax, ParamBox& out) const;
    // Maps in's two corners through the inverse; sorted orders each range, unsorted keeps
    // the first corner in the minima. out's axes become S and T; its U range stays.
    void inverseTransformBox(const ParamBox& in, ParamBox& out, bool sorted) const;

    friend bool operator==(const IndexFrame&, const IndexFrame&) = default;

private:
    int32_t checkedTurns(const char* function) const;

    double mX = 0.0;
    double mY = 0.0;
    int32_t mTurns = 0;
};

// The frame at the walker's iteration link: its start position, turned by
// {1, 0, 3, 2}[(k + its side) mod 4].
IndexFrame getFrameAtIteration(IFacePos& it, int32_t k);
IndexFrame getFaceFrameAtLink(const CorvexSurface* surface, int32_t face, int32_t link, int32_t k);
IndexFrame getFaceFrameAtLink(const FaceHandle& face, int32_t link, int32_t k);
IndexFrame getFaceFrameAtLinkInverse(const CorvexSurface* surface, int32_t link, int32_t face,
                                     int32_t k);
IndexFrame getFaceFrameAtLinkInverse(const LinkHandle& link, int32_t face, int32_t k);
// Maps the index space of the face across the iteration link into the walker's; invalid
// when no face lies across.
IndexFrame getNeighborFrameAtIteration(IFacePos& it);
// face -1: the face across the iteration link, written back. Otherwise the first iteration
// link sharing an edge with face (the walker is left there); with none, the frame at the
// iteration start.
IndexFrame getNeighborFrame(IFacePos& it, int32_t& face);
// Places the edge's own parameter line (from the vertex its Link leaves) in the face: R(turns)
// (1, 0) runs along the edge.
IndexFrame getEdgeFrameOnFace(const CorvexSurface* surface, int32_t face, int32_t edge);
IndexFrame getEdgeFrameOnFace(const FaceHandle& face, const EdgeHandle& edge);

} // namespace cx4
