// Services of later subsystems that the NURBS conversion calls while it cuts a surface into
// rectangular regions: the faces without four corners (repair's guarantee cache) and three
// edits of the topology editor (refine). Each throws a cxex naming it until installed.
#pragma once

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;
class MeshWalker;
class TopologyManip;

struct NurbsServices {
    // Appends the live faces whose corner count is not 4.
    void (*collectNGonFaces)(CorvexSurface& surface, std::vector<int32_t>& out) = nullptr;
    // Divides a face without four corners into four-sided faces.
    void (*insertEdgeRun)(TopologyManip& manip, CorvexSurface& surface, int32_t face) = nullptr;
    // Joins the vertex through the face where the face's corner there spans more than one
    // compass slot; the last edge made, -1 for none.
    int32_t (*connectWalkers)(TopologyManip& manip, CorvexSurface& surface, int32_t vert, int32_t face) = nullptr;
    // Carries the walker's line from its vertex across the face ahead; the new edge (leaving
    // that vertex in the walker's heading), -1 for none. The walker is moved.
    int32_t (*ensureVertAt)(TopologyManip& manip, CorvexSurface& surface, MeshWalker& walker) = nullptr;
};

// Returns what was installed before; every member replaces its service, null included.
NurbsServices installNurbsServices(const NurbsServices& services);
// The installed table, for installers that fill in only their own members.
const NurbsServices& nurbsServices();

void collectNGonFacesForNurbs(CorvexSurface& surface, std::vector<int32_t>& out);
void insertEdgeRunForNurbs(TopologyManip& manip, CorvexSurface& surface, int32_t face);
int32_t connectWalkersForNurbs(TopologyManip& manip, CorvexSurface& surface, int32_t vert, int32_t face);
int32_t ensureVertAtForNurbs(TopologyManip& manip, CorvexSurface& surface, MeshWalker& walker);

} // namespace cx4
