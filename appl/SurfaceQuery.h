// Geometric answers about one surface for the modeling session: the box of its control points,
// the grips that move with a vertex, edge or face, and the normals and in-surface directions
// from which the triad's frames are built. Display data, extents, frames and selection moves
// build one on the stack, ask a few questions and drop it.
#pragma once

#include "cx4/Point"
#include "geometry/ParamBox.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>

namespace cx4 {

class CorvexSurface;

// Widens the box by the surface's control points; a null or empty surface, or one without
// control points, leaves it as it is.
void widenByControlPoints(ParamBox& box, const CorvexSurface* surface);

// Reads the surface and never changes it. Positions are the vertices' display positions made
// affine (a point with w = 0 stays as it is). Boxes use all three axes, x y z in s t u. An index
// that names no live element gives the empty answer (empty box, zero vector, no grips) after
// an assertion report. The two directions of a vertex are cached until the surface changes.
class SurfaceQuery {
public:
    using Vector = Point<3, double, 1>;
    using PointPair = std::array<Point<3, double, 1>, 2>;

    explicit SurfaceQuery(const CorvexSurface& surface);

    const CorvexSurface& surface() const { return *mSurface; }

    // Every live grip's control point made affine; the empty box without grips.
    ParamBox boundingBox() const;

    // Insert the grips of the element's vertices (empty slots left out). The vertex form
    // answers the vertex's slot count, empty slots included.
    int32_t collectVertGrips(int32_t vert, std::set<int32_t>& grips) const;
    void collectEdgeGrips(int32_t edge, std::set<int32_t>& grips) const;
    void collectFaceGrips(int32_t face, std::set<int32_t>& grips) const;

    // Display positions of the edge's start vertex (the vertex of its link), then of its end
    // vertex (the vertex of that link's next link).
    PointPair getEdgeEnds(int32_t edge) const;
    void getEdgeEnds(int32_t edge, Point<3, double, 1>& start, Point<3, double, 1>& end) const;

    // The face's control points: at a corner with a compound grip the grips of the face's
    // sector, elsewhere the corner's display position.
    ParamBox getFaceBox(int32_t face) const;

    // From the vertex along the surface toward the compass index (modulo the vertex's compass
    // size); not normalized. Zero where the vertex has no regular orientation or no heading.
    Vector getVertDirection(int32_t vert, int32_t compass) const;
    // Toward compass indices 0 and 1.
    PointPair getVertDirections(int32_t vert);
    Vector getFirstVertDirection(int32_t vert);
    // Unit length: along a two-sided border edge, from its end to its start; otherwise the
    // start vertex's first direction.
    Vector getEdgeDirection(int32_t edge);
    // Not normalized.
    Vector getFaceDirection(int32_t face);

    // (next - this) x (previous - this) at the link's corner.
    Vector getCornerNormal(int32_t link) const;
    // Sum of the corner normals; not normalized.
    Vector getFaceNormal(int32_t face) const;
    Vector getUnitFaceNormal(int32_t face) const;
    // Unit normals averaged over the faces round the vertex, or beside the edge. A face whose
    // normal vanishes has no say.
    Vector getVertNormal(int32_t vert) const;
    Vector getEdgeNormal(int32_t edge) const;

private:
    // Toward the nearest point of the side of the face opposite the vertex's corner.
    Vector towardsOppositeSide(int32_t vert, int32_t face) const;
    // The face whose normal stands for the edge's side on the link's face.
    int32_t normalFaceOfSide(int32_t link) const;
    // Adds the face's unit normal to sum; nothing for no face (-1) or a face without area.
    void addUnitFaceNormal(int32_t face, Vector& sum) const;

    const CorvexSurface* mSurface;
    std::map<int32_t, PointPair> mDirections;
    // The surface's change counter when the cache was filled; the counter is never 0.
    int32_t mStamp = 0;
};

} // namespace cx4
