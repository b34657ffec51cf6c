// The topology editor: changes the control mesh of a surface by element index and knot
// parameter (edge splits, face splits between two vertices, centre subdivision of faces).
// Built on the stack for one command or pass; every change goes into the caller's open
// transaction, which the editor never commits. Failures are results: the none handle.
#pragma once

#include "surface/ElementHandles.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace cx4 {

class CorvexSurface;
class MeshWalker;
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
    // splitEdge repeated at every symmetric image of the edge with the same numbers, each
    // image measured from the image of the edge's first vertex; an edge that is its own
    // reversed image is split at a from both ends. The vertex made on the edge itself; the
    // none handle when no link of the edge has a face. The plain form without a symmetry.
    VertHandle splitEdgeSymmetric(TopologyManip& manip, int32_t edge, double a, double b);
    VertHandle splitEdgeFromSymmetric(TopologyManip& manip, int32_t edge, int32_t vert, double distance);

    // Cuts the face in two by a new edge between two vertices of its boundary. On return
    // first is the vertex whose new link stays in the face and second the one whose new link
    // lies in the new face (they may come back exchanged). interval < 0: computed from the
    // face. The none handle for equal vertices, neighbours on the boundary, or a vertex the
    // face does not have.
    EdgeHandle connectVerts(TopologyManip& manip, int32_t& first, int32_t& second, int32_t face,
                            double interval);
    // connectVerts repeated at every symmetric image of the face, the cuts registered as
    // partners; images falling into one face are cut once, crossing cuts through their
    // crossing. The vertices are taken as copies. The first new edge in the face itself, or
    // the none handle when that face got no cut. The plain form without a symmetry.
    EdgeHandle connectVertsSymmetric(TopologyManip& manip, int32_t first, int32_t second, int32_t face,
                                     double interval);

    // A new vertex at (x, y) of a four-sided face's index space, on a cut from side
    // `direction` to the opposite side (on a non-uniform face, between the other two sides when
    // only they already hold vertices on the point's lines); vertices already on those lines are
    // joined instead of new ones. Its grip is the average of the face's corner grips. The none
    // handle for other faces, for a point with no side edge to cut, and always in collect mode
    // (which appends the splits it would make to mSplitRequests).
    VertHandle insertFacePoint(TopologyManip& manip, int32_t face, double x, double y, int32_t direction);

    // Cuts across faces and walks along mesh lines.
    // From the walker's vertex across the face ahead to where its line leaves the face
    // (splitting the edge there when needed), joined by a new edge (mLastEdge). With no face
    // ahead but an edge along the heading, nothing changes: the edge's far end comes back and
    // the edge is left in mLastEdge. The walker is moved.
    VertHandle cutAcrossFace(TopologyManip& manip, MeshWalker& walker);
    // cutAcrossFace from the vertex, heading one compass slot on from the face's link there.
    // The none handle when the face has no link at the vertex.
    VertHandle cutAcrossFaceFrom(TopologyManip& manip, int32_t vert, int32_t face);
    // At a T-junction of the face, one cut straight into it; at a reflex corner, two; at an
    // ordinary corner nothing (mLastEdge -1).
    void extendCorner(TopologyManip& manip, int32_t vert, int32_t face);
    // The same with the splits and cuts repeated at every symmetric image.
    VertHandle cutAcrossFaceSymmetric(TopologyManip& manip, MeshWalker& walker);
    void extendCornerSymmetric(TopologyManip& manip, int32_t vert, int32_t face);
    // The vertex at the knot distance from vert along compass direction `compass`: an existing
    // one within the tolerance, else one made by an edge split or a face point. The none handle
    // when the walk leaves the mesh, from a vertex without a regular orientation, and in
    // collect mode when a split would be needed (the request is gathered instead).
    VertHandle vertAtDistance(TopologyManip& manip, int32_t vert, int32_t compass, double distance);
    // The splits vertAtDistance and insertFacePoint would make, appended to out; the surface,
    // its version and every caller's transaction stay as they are.
    void planVertAtDistance(int32_t vert, int32_t compass, double distance, std::vector<SplitRequest>& out);
    void planFacePoint(int32_t face, double x, double y, int32_t direction, std::vector<SplitRequest>& out);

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
    // The distinct cuts of several images inside one face: crossings split the cuts made
    // before, each cut runs through them, and the new edges take their intervals from the
    // opposite sides of the four-sided pieces. result receives the first edge made when face
    // is callerFace.
    void resolveCrossingCuts(TopologyManip& manip, int32_t face, const std::vector<std::pair<int32_t, int32_t>>& cuts,
                             int32_t callerFace, EdgeHandle& result);
    VertHandle cutAcrossFaceWith(TopologyManip& manip, MeshWalker& walker, bool symmetric);
    void extendCornerWith(TopologyManip& manip, int32_t vert, int32_t face, bool symmetric);
};

} // namespace cx4
