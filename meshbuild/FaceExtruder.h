// Face extrusion: selected faces of a control mesh are pulled out in place. Each face moves
// onto new vertices, a wall of new quads joins it to the rest of the mesh, and the copies of
// vertices that neighbouring selected faces share are welded, so that every edge-connected
// region comes out as one piece. With an active symmetry each region is extruded at all of its
// images (symmetry/, through meshbuild/MeshBuildServices.h). The edit session's Extrude Faces
// reaches it through cxModeler::ExtrudeFaces.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;
class TopologyManip;

class FaceExtruder {
public:
    explicit FaceExtruder(CorvexSurface& surface) : mSurface(&surface) {}

    // The whole operation: regions found, images of one another joined, each extruded on the
    // surface the earlier ones left. Every change goes into manip; the caller closes the step.
    void extrudeFaces(TopologyManip& manip, const std::set<int32_t>& faces);
    // One region: the symmetric path under an active symmetry, else extrudeRegionPlain.
    void extrudeRegion(TopologyManip& manip, const std::set<int32_t>& region, double sideInterval);
    void extrudeRegionPlain(TopologyManip& manip, const std::set<int32_t>& region, double sideInterval);
    // Groups the new vertices of one source vertex joined by chains of copies of a common
    // source edge; appends groups of at least two, each ascending in new-vertex order.
    void collectWeldGroups(TopologyManip& manip, const std::map<int32_t, int32_t>& sources,
                           std::vector<std::vector<int32_t>>& groups) const;
    // One face into a prism: it keeps its index and links on new vertices and top edges, and a
    // side quad per corner takes its place on each old edge. The face must be live with at
    // least three corners.
    void extrudeFace(TopologyManip& manip, int32_t face, double sideInterval);
    // extrudeFace at the face and each of its symmetric images, their new elements made
    // reflection partners; extrudeFace without an active symmetry.
    void extrudeFaceSymmetric(TopologyManip& manip, int32_t face, double sideInterval);

    // The mean interval of the edges round a region's border (each end's edges, each time a
    // border edge reaches it); a region without border edges takes the mean of its own edges.
    double sideInterval(const std::set<int32_t>& region) const;

    CorvexSurface& surface() const { return *mSurface; }
    // New vertex -> the vertex it copies; the regions before the current one set aside.
    std::map<int32_t, int32_t>& vertSources() { return mVertSources; }
    bool solveRings() const { return mSolveRings; }
    // The welds and wall removals thread boundary links only round what they change (the
    // default: the extrusion costs what it touches), or along whole loops; both give one text.
    void setWholeLoopRepair(bool whole) { mWholeLoops = whole; }
    bool wholeLoopRepair() const { return mWholeLoops; }

private:
    CorvexSurface* mSurface;
    std::map<int32_t, int32_t> mVertSources;
    bool mSolveRings = true;
    bool mWholeLoops = false;
};

// The face across an edge from face: the face of the edge's first link, or of that link's
// Opp link when the first is face's own; -1 when there is none.
int32_t faceAcrossEdge(const CorvexSurface& surface, int32_t edge, int32_t face);

} // namespace cx4
