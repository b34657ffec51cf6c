// The ring of virtual faces that closes the open border of an older mesh read from a headerless
// file: one face per border edge, per concave corner and per convex corner of valence 2.
#pragma once

#include "legacy/Corvex.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cx {

using BorderEdgesAtVertex = std::map<uint32_t, std::vector<uint32_t>>;

// Grows the vertex and edge sets along the border: each round adds the border edges at the
// newest vertices and then their live ends that are neither excluded nor already in. Ends when
// a round adds no vertex or after maxRounds rounds (0: nothing).
void growBorderRegion(const Corvex& mesh, std::set<uint32_t>& vertices, std::set<uint32_t>& edges,
                      BorderEdgesAtVertex& edgesAt, const std::set<uint32_t>& excluded, uint64_t maxRounds);

class VirtualBorderBuilder {
public:
    explicit VirtualBorderBuilder(Corvex& mesh) : mMesh(mesh) {}

    // Closes the border with new edges of the given interval; false, with the reason in
    // error(), for a border it cannot close (an end without a vertex record, a corner without
    // the edges its face needs, a valence past 255). The mesh is then not to be used.
    bool build(double interval);
    const std::string& error() const { return mError; }

private:
    bool refuse(const std::string& message);
    bool findBorder();
    void classifyVertices();
    bool addOutEdges();
    uint32_t newEdge(uint32_t from, uint32_t interval);
    bool raiseValence(uint32_t v, uint32_t by);
    // u's out-edge, or the first of its two corner out-edges, which then change places.
    uint32_t outEdge(uint32_t u);
    bool addFace(const std::array<uint32_t, 4>& edges);
    bool everyPositionHasAnEdge() const;

    Corvex& mMesh;
    std::string mError;
    uint32_t mInterval = NO_EDGE;
    std::vector<uint32_t> mBorderEdges;
    std::set<uint32_t> mBorderVertices;
    BorderEdgesAtVertex mEdgesAt;
    std::set<uint32_t> mCorners;
    std::set<uint32_t> mConcave;
    std::map<uint32_t, uint32_t> mOut;
    std::map<uint32_t, std::array<uint32_t, 2>> mCornerOut;
};

} // namespace cx
