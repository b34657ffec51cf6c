// Screen-space picking of one surface's control points, edges and faces under a rectangle of
// the model view, with the OpenGL matrices current during the artist's repaint. A pick set
// maps model space into the unit cube of the pick rectangle (u, v across it, d the window
// depth); elements are tested there, nearer ones having smaller depth. Built per pick.
#pragma once

#include "cx4/Point"
#include "geometry/Matrix4.h"

#include <cfloat>
#include <cstdint>
#include <vector>

namespace cx4 {
class CorvexSurface;
}

// One candidate: index and type (0 edge, 1 face, 4 control point; -1 for none), where on the
// element the rectangle's centre lies, and its depth.
struct cxPickHit {
    uint32_t index = 0xFFFFFFFFu;
    uint32_t indexType = 0xFFFFFFFFu;
    double s = 0.0;
    double t = 0.0;
    double depth = 0.0;
};

class cxPickSet {
public:
    using HPoint = cx4::Point<3, double, 1>;
    // Stands for "outside the pick volume" in every depth.
    static constexpr double kOutside = DBL_MAX;

    explicit cxPickSet(const cx4::CorvexSurface* surface = nullptr) : mSurface(surface) {}

    // matrix := (the box mapped onto the unit cube) . R.
    void setMatrix(const cx4::Matrix4& r, double xmin, double xmax, double ymin, double ymax, double zmin,
                   double zmax);
    const cx4::Matrix4& matrix() const { return mMatrix; }
    const cx4::CorvexSurface* surface() const { return mSurface; }

    // The depth of the affine point, or kOutside; p becomes its pick coordinates (u, v, d).
    double projectPoint(HPoint& p) const;
    // Whole segment inside (enclose) or any part (touch); t: the parameter of the point of
    // the segment's line nearest the rectangle's centre.
    double enclosedSegmentDepth(HPoint a, HPoint b, double* t = nullptr) const;
    double touchingSegmentDepth(const HPoint& a, const HPoint& b, double* t = nullptr) const;
    // The same for triangles; coordinates: the centre's barycentric coordinates.
    double enclosedTriangleDepth(HPoint a, HPoint b, HPoint c, double* coordinates = nullptr) const;
    double touchingTriangleDepth(const HPoint& a, const HPoint& b, const HPoint& c,
                                 double* coordinates = nullptr) const;
    // Whether the box (xmin, xmax, ymin, ymax, zmin, zmax) can reach the pick volume.
    bool boxOverlaps(const double box[6]) const;

    void pickGrips(std::vector<cxPickHit>& hits) const;
    void pickEdges(std::vector<cxPickHit>& hits, bool enclose) const;
    void pickFaces(std::vector<cxPickHit>& hits, bool enclose) const;
    // The hit of smallest depth among the kinds asked for (the first found on a tie).
    cxPickHit pickNearest(bool faces, bool edges, bool grips) const;

private:
    // matrix . (p, 1), undivided.
    HPoint through(const HPoint& p) const;

    cx4::Matrix4 mMatrix = cx4::Matrix4::identity();
    const cx4::CorvexSurface* mSurface;
};
