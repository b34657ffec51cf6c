// Questions to the star cache of a surface's blending-function extension: which faces lie in a
// star vertex's neighbourhood and which star vertices a face, an edge or a grip is near. Each
// settles the vertices waiting for their star entry first, so no answer comes from a stale
// cache. Element building, exact insertion, topology editing and knot repair ask them.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class Geometry;

// Creates and initialises the extension when missing and computes the pending star entries.
void updateStarPending(Geometry& surface);

// The faces of the vertex's star neighbourhood, computing its entry when it has none yet.
void gatherStarEntriesOfVert(Geometry& surface, uint32_t vert, std::set<uint32_t>& out);
// The star vertices whose neighbourhood holds the face.
void gatherStarEntriesOfFace(Geometry& surface, uint32_t face, std::set<uint32_t>& out);
bool isStarFace(Geometry& surface, uint32_t face);
// Whether the star cache holds an entry for the vertex (it is a star vertex there).
bool hasStarEntry(Geometry& surface, uint32_t vert);
// Whether a face on a side of the edge lies in a star neighbourhood; a border edge has one
// side, a non-manifold edge every link of its ring.
bool edgeTouchesStarFace(Geometry& surface, uint32_t edge);
// The star vertices near the faces on the sides of the edge.
void gatherStarEntriesAlongEdge(Geometry& surface, uint32_t edge, std::set<uint32_t>& out);
// Whether a face round the grip's vertex lies in a star neighbourhood.
bool gripTouchesStarFace(Geometry& surface, uint32_t grip);
// Every star vertex.
void getStarVerts(Geometry& surface, std::vector<uint32_t>& out);

} // namespace cx4
