// The topology editor: changes the control mesh of a surface by element index and knot
// parameter (edge splits, face splits between two vertices, centre subdivision of faces).
// Built on the stack for one command or pass; every change goes into the caller's open
// transaction, which the editor never commits. Failures are results: the none handle.
#pragma once

#include "surface/ElementHandles.h"

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;
class TopologyManip;

class TopologyEditor {
public:
    // A split that an edit would make: the edge and the knot distance from the vertex of its
    // own link.
    struct SplitRequest {
        int32_t edge = -1;
        double parameter = 0.0;
    };
    // An edge of a face side and a knot distance along it from its first vertex.
    struct SideEdge {
        int32_t edge = -1;
        double parameter = 0.0;
    };

    explicit TopologyEditor(CorvexSurface& surface) : mSurface(&surface) {}

    // Face subdivision: every face of the set, ascending, around a new centre vertex. A face
    // that cannot be subdivided stays as it was; the others stay subdivided.
    void subdivideFaces(TopologyManip& manip, const std::set<int32_t>& faces);
    // One face; all or nothing within the transaction. The centre vertex, or the none handle.
    VertHandle subdivideFace(TopologyManip& manip, int32_t face);
    // The face becomes one quad per side round a new centre vertex whose grip is the average
    // of the corner grips. A face with a reflex corner, fewer than three sides or a side of
    // at most twice the tolerance is left exactly as it was (none handle).
    VertHandle subdivideFaceAtCenter(TopologyManip& manip, int32_t face);

    // Splits the edge at a new vertex: the edge keeps interval a at its first vertex, a new
    // edge takes b. a < 0 splits at the middle; b < 0 takes the rest of the interval (exactly
    // 0 within the tolerance). The new grip lies at the fraction a / (a + b) of the edge.
    VertHandle splitEdge(TopologyManip& manip, int32_t edge, double a, double b);
    // The same with the distance measured from vert, an end of the edge.
    VertHandle splitEdgeFrom(TopologyManip& manip, int32_t edge, int32_t vert, double distance);

    // Cuts the face in two by a new edge between two vertices of its boundary. On return
    // first is the vertex whose new link stays in the face and second the one whose new link
    // lies in the new face (they may come back exchanged). interval < 0: computed from the
    // face. The none handle for equal vertices, neighbours on the boundary, or a vertex the
    // face does not have.
    EdgeHandle connectVerts(TopologyManip& manip, int32_t& first, int32_t& second, int32_t face,
                            double interval);

    // The edge of side `side` of a four-sided face whose segment covers (x, y) and lies
    // nearest, with the point's knot distance along it; {-1, 0.0} when there is none.
    SideEdge findSideEdge(int32_t face, double x, double y, int32_t side, double tolerance) const;

    CorvexSurface* mSurface;
    // The edge the last cut made; -1 when it made none.
    int32_t mLastEdge = -1;
    // New edges of splitEdge and new faces of connectVerts take the next free slot after
    // their source instead of the lowest one.
    bool mPlaceAfterSource = false;
    // Collect mode when false: the planning forms record splits instead of making them.
    bool mApplyEdits = true;
    std::vector<SplitRequest> mSplitRequests;

private:
    VertHandle none() const { return {}; }
};

} // namespace cx4
