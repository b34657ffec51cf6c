// Summaries of compound change records (a weld, an edge split, a face split, a run of edge
// inserts, ...): what the compound edit created, merged or removed, as the readType readers
// of cx4::ChangeCursor return them. Extensions following a transaction read these.
#pragma once

#include "cx4/mini_vector"

#include <cstdint>
#include <utility>

namespace cx4 {

using IndexPairList2 = mini_vector<std::pair<int32_t, int32_t>, 2>;
using IndexPairList8 = mini_vector<std::pair<int32_t, int32_t>, 8>;

// Two indices of a record (faces merged: kept, removed; face split off: face, new face; edge
// copied: source, new).
struct ChangeIndexPair {
    int32_t first = -1;
    int32_t second = -1;
};

// Type 22, two edges merged.
struct EdgeMergeSummary {
    int32_t keptEdge = -1;
    int32_t removedEdge = -1;
    IndexPairList2 mergedFaces; // the type-23 pairs of its subtree
};

// Type 21, two vertices welded.
struct WeldSummary {
    int32_t firstVert = -1;
    int32_t secondVert = -1;
    mini_vector<EdgeMergeSummary, 8> edgeMerges;
    IndexPairList8 faceMerges; // every type-23 pair, also those under an edge merge
    IndexPairList8 faceSplits; // the type-40 pairs
    mini_vector<int32_t, 8> deletedFaces;
};

// Type 27, an edge split.
struct EdgeSplitSummary {
    int32_t splitEdge = -1;
    int32_t newEdge = -1;
    int32_t newVert = -1;
    int32_t newGrip = -1;
    mini_vector<int32_t, 2> newLinks;
};

// Type 28, a face split by a new edge joining vertA and vertB.
struct FaceSplitSummary {
    int32_t face = -1;
    int32_t newFace = -1;
    int32_t newEdge = -1;
    int32_t extra0 = -1; // the head's ints 3 and 4, as their writer defines them
    int32_t extra1 = -1;
    int32_t vertA = -1;
    int32_t vertB = -1;
};

// Type 29, a run of edge inserts across faces.
struct EdgeRunSummary {
    int32_t head = -1;
    int32_t lastVert = -1;
    mini_vector<int32_t, 8> newFaces;
    mini_vector<int32_t, 4> newVerts;   // without the last one
    mini_vector<int32_t, 4> splitEdges; // without the last one
};

// Type 30, a face removed with its topology: the head's ints after the face, as triples.
struct FaceRemovalSummary {
    int32_t face = -1;
    mini_vector<int32_t, 8> firsts;
    mini_vector<int32_t, 8> seconds;
    mini_vector<int32_t, 8> thirds;
};

// Type 42, two faces merged across an edge.
struct FaceMergeSummary {
    int32_t edge = -1;
    int32_t keptFace = -1;
    int32_t mergedFace = -1;
    bool flag = false;
    double du = 0.0; // the merged face's parameter offset in the kept face
    double dv = 0.0;
};

// Type 44, a face placed in another face's parameters: the new face's (s, t) lies at
// (du + su s, dv + sv t) in the source face; records of a shift alone leave su, sv at 1.
struct FacePlacementSummary {
    int32_t sourceFace = -1;
    int32_t newFace = -1;
    int32_t cornerCount = -1;
    double du = 0.0;
    double dv = 0.0;
    double su = 1.0;
    double sv = 1.0;
};

} // namespace cx4
