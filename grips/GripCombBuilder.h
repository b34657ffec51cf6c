// Combinations of existing grips for control points that a topology edit makes or re-places:
// a point along an edge, a face's centre, where a mesh walker stands, and a grip of a compound
// grip placed from its neighbours. The topology editor, compound-grip reshaping and smart
// grips build one on the stack per operation; it reads the surface and changes nothing.
#pragma once

#include "geometry/Comb.h"

#include <cstdint>
#include <set>

namespace cx4 {

class CorvexSurface;
class MeshWalker;

// Every result carries the builder's surface as its geometry. Where a neighbour is missing a
// builder falls back (to the grip itself, its vertex's grip or uniform weights) instead of
// failing.
class GripCombBuilder {
public:
    explicit GripCombBuilder(const CorvexSurface& surface);

    // x is a knot parameter from the vertex of the edge's first link; an edge of interval 0
    // gives the midpoint whatever x is. The edge must be live.
    Comb edgePointComb(int32_t edge, double x) const;
    // The mean of the primary grips of the face's corners (T-junctions and reflex corners
    // left out); a corner without a grip is counted all the same.
    Comb faceCenterComb(int32_t face) const;
    // The walker must be valid.
    Comb walkerPointComb(const MeshWalker& walker) const;

    // A grip of a compound grip from the mesh round its vertex: a spoke grip between its
    // vertex and the spoke's next point, an inner grip from the spoke grips of its sector and
    // the sector's face. A neighbour is expanded (recursively) when it is marked or when
    // forced; otherwise it stands for itself. A primary grip is {grip: 1.0}.
    Comb gripComb(int32_t grip, const std::set<int32_t>& marked, bool force) const;
    Comb gripCombMarked(int32_t grip, const std::set<int32_t>& marked) const
    {
        return gripComb(grip, marked, false);
    }
    // Every neighbour expanded: the result rests on primary grips only.
    Comb gripCombForced(int32_t grip) const { return gripComb(grip, {}, true); }

private:
    Comb gripComb(int32_t grip, const std::set<int32_t>& marked, bool force, bool innerAllowed) const;
    Comb unit(int32_t grip) const;
    Comb primaryOf(int32_t vert) const;
    Comb innerGripComb(int32_t grip, int32_t vert, int32_t sector, const std::set<int32_t>& marked,
                       bool force) const;
    Comb spokeGripComb(int32_t grip, int32_t vert, int32_t spoke) const;

    const CorvexSurface* mSurface;
};

} // namespace cx4
