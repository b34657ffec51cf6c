// The modeler's picks: the pick matrix from the OpenGL state of the repaint, box selections
// and the click and hover picks.
#include "appl/Modeler.h"

#include "appl/PickSet.h"

#include <GL/gl.h>

#include <algorithm>
#include <vector>

namespace {

// Column-major single-precision GL matrix to the row-major double form.
cx4::Matrix4 fromGl(const float m[16])
{
    // GL stores column after column, so the x translation at m[12] lands in out(0, 3), where
    // Matrix4 keeps it for column points.
    cx4::Matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out(r, c) = m[c * 4 + r];
    return out;
}

enum class Kind { Grips, Edges, Faces };

bool pickInBox(const cx4::CorvexSurface* surface, const int32_t rect[4], std::set<cx4::TopoI>& out, Kind kind)
{
    if (!surface || !rect)
        return false;
    // Emptied only after the null checks, so a refused call leaves the caller's earlier selection
    // in place.
    out.clear();
    cxPickSet set(surface);
    cxModeler::SetPickMatrix(set, rect);
    // The drag direction is read from the raw corners, because SetPickMatrix sorts its own copies.
    // From x 10 to 50 an element must be enclosed; from 50 to 10, or with no width, touching is
    // enough. Grips take no such flag.
    const bool enclose = rect[0] < rect[2];
    std::vector<cxPickHit> hits;
    switch (kind) {
    case Kind::Grips:
        set.pickGrips(hits);
        break;
    case Kind::Edges:
        set.pickEdges(hits, enclose);
        break;
    case Kind::Faces:
        set.pickFaces(hits, enclose);
        break;
    }
    for (const cxPickHit& hit : hits)
        out.insert({static_cast<int32_t>(hit.index), static_cast<int32_t>(hit.indexType)});
    return !out.empty();
}

void pickNear(const cx4::CorvexSurface* surface, const int32_t cursor[2], cx4::TopoI& out, Kind kind)
{
    if (!surface || !cursor)
        return;
    // The cursor becomes the centre of an 8 pixel square: (100, 60) gives 96..104 by 56..64.
    const int32_t rect[4] = {cursor[0] - 4, cursor[1] - 4, cursor[0] + 4, cursor[1] + 4};
    cxPickSet set(surface);
    cxModeler::SetPickMatrix(set, rect);
    // Exactly one of the three flags is set, so elements of the other kinds do not compete for the
    // nearest hit.
    const cxPickHit hit = set.pickNearest(kind == Kind::Faces, kind == Kind::Edges, kind == Kind::Grips);
    out = {static_cast<int32_t>(hit.index), static_cast<int32_t>(hit.indexType)};
}

} // namespace

void cxModeler::SetPickMatrix(cxPickSet& set, const int32_t rect[4])
{
    double xmin = std::min(rect[0], rect[2]), xmax = std::max(rect[0], rect[2]);
    double ymin = std::min(rect[1], rect[3]), ymax = std::max(rect[1], rect[3]);
    // A straight drag has no width or no height: one pixel keeps the matrix finite.
    if (xmax == xmin)
        xmax = xmin + 1;
    if (ymax == ymin)
        ymax = ymin + 1;
    // The matrices come from the current GL context, so a pick made after the repaint has changed
    // them would test against the wrong view.
    GLint viewport[4] = {0, 0, 0, 0};
    float projection[16], modelView[16];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    const double sx = (viewport[2] - viewport[0]) / 2.0;
    const double sy = (viewport[3] - viewport[1]) / 2.0;
    // Takes normalized device coordinates to window pixels with y down and depth to 0..1. For a
    // viewport of 0, 0, 800, 600, x from -1 to 1 becomes 0 to 800, y = 1 becomes 0 and y = -1
    // becomes 600.
    cx4::Matrix4 window;
    window(0, 0) = sx;
    window(0, 3) = sx;
    window(1, 1) = -sy;
    window(1, 3) = sy;
    window(2, 2) = 0.5;
    window(2, 3) = 0.5;
    window(3, 3) = 1.0;
    // Applied to column points from right to left: model view, projection, then window. Under a
    // perspective projection the results are pixels only after division by w.
    const cx4::Matrix4 r = cx4::Matrix4::product(window, cx4::Matrix4::product(fromGl(projection), fromGl(modelView)));
    // The depth limits 0 and 1 match the window matrix, so they span everything between the near
    // and far planes.
    set.setMatrix(r, xmin, xmax, ymin, ymax, 0.0, 1.0);
}

bool cxModeler::PickGripsInBox(const cx4::CorvexSurface* surface, const int32_t rect[4], std::set<cx4::TopoI>& out)
{
    return pickInBox(surface, rect, out, Kind::Grips);
}

bool cxModeler::PickEdgesInBox(const cx4::CorvexSurface* surface, const int32_t rect[4], std::set<cx4::TopoI>& out)
{
    return pickInBox(surface, rect, out, Kind::Edges);
}

bool cxModeler::PickFacesInBox(const cx4::CorvexSurface* surface, const int32_t rect[4], std::set<cx4::TopoI>& out)
{
    return pickInBox(surface, rect, out, Kind::Faces);
}

// A caller that wants grips to win over edges, and edges over faces, has to make these three picks
// in that order itself.
void cxModeler::PickGrip(const cx4::CorvexSurface* surface, const int32_t cursor[2], cx4::TopoI& out)
{
    pickNear(surface, cursor, out, Kind::Grips);
}

void cxModeler::PickEdge(const cx4::CorvexSurface* surface, const int32_t cursor[2], cx4::TopoI& out)
{
    pickNear(surface, cursor, out, Kind::Edges);
}

void cxModeler::PickFace(const cx4::CorvexSurface* surface, const int32_t cursor[2], cx4::TopoI& out)
{
    pickNear(surface, cursor, out, Kind::Faces);
}
