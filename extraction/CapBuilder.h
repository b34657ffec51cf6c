// The cap of one control vertex over a star region's faces: its weights at every Bezier point
// of those faces are the solution of one least-squares problem with equality rows (fixed
// values along the region's edges, C1 at knot crossings, G1 round the stars) and rows that
// keep the shape of the face's previous weights. The solution goes into the faces' maps as one
// new term per cell.
#pragma once

#include "foundation/SparseEntry.h"

#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace cx {

class Corvex;
class FaceMap;
class PatchAssembler;

// The lengths of the index-th interval along side d (from its start; from its end with
// reverse) and of the first interval inward from it; unchanged for a side other than 0-3.
void sideIntervalLengths(bool reverse, const FaceMap& map, int side, uint32_t index, double& along, double& across);

class CapBuilder {
public:
    using FixedValues = std::map<uint32_t, double>;
    // Per step along a side within a cell: {inner row (one step in), edge row}.
    using EdgeValues = std::array<std::array<double, 2>, 4>;

    CapBuilder(Corvex& mesh, uint32_t vertex, PatchAssembler& assembler);

    bool addFace(uint32_t face) { return mFaces.insert(face).second; }
    // Solves and appends the vertex's term to every cell of its faces' maps. A failed or short
    // solve appends nothing and says so on the debug stream; a full cell is a cxex.
    void build();
    // build for several vertices in turn; those whose system is the first one's (same faces,
    // no pins: only the right-hand sides differ) share one factorisation, each solution bit
    // for bit what its own solve gives.
    static void buildTogether(const std::vector<CapBuilder*>& builders);

    // The system of the vertex's fit: columns, equality rows, objective rows.
    void assembleSystem();
    bool sharesSystemWith(const CapBuilder& other) const;
    // Appends x's weights to the cells (nothing, and a debug line, for no or a short x), then
    // frees the system.
    void write(const std::vector<double>* x);

    void resetSystem();
    void collectColumns();
    // Its columns: the lower bound of the id among the collected ids.
    int32_t column(uint32_t id) const;
    void addConstraintTerm(uint32_t id, double value);

    // C1 at knot crossings inside faces, at inner knots of edges between region faces, and
    // round inner regular vertices.
    void addFaceKnotConditions();
    void addEdgeKnotConditions(const std::vector<uint32_t>& interiorEdges);
    void addVertexConditions(const std::set<uint32_t>& innerVertices);

    // Fixed values. A set overwrites, a pin writes 0 only where nothing is; a value that is not
    // finite is never fixed (its point stays free).
    void collectFixedValues(FixedValues& fixed);
    void fixBorderEdge(uint32_t face, uint32_t edge, FixedValues& fixed);
    void fixReachEdge(uint32_t face, uint32_t edge, uint32_t across, FixedValues& fixed);
    void fixConcaveCorner(uint32_t f, uint32_t c, uint32_t w, uint32_t e0, uint32_t e1, FixedValues& fixed);
    void pinFarCorner(uint32_t face, uint32_t vertex, FixedValues& fixed);
    // The first knot intervals along p and along q from the corner where sides p and q meet.
    std::pair<double, double> cornerIntervals(uint32_t face, int p, int q) const;
    EdgeValues borderEdgeProfile(uint32_t face, uint32_t edge, double from, double to) const;
    EdgeValues neighbourEdgeValues(uint32_t across, uint32_t edge, double from, double to, double cross) const;

    // With nothing fixed (faces that are all caps, as on a closed mesh) the other rows ask only
    // differences and leave the level free: one row holds the sum of the vertex's weights over
    // the faces' points to the sum of its previous ones, so the vertices' caps sum to one.
    void addLevelRow();
    // G1 round each star end of the interior edges, C1 and C2 along the spokes.
    void addStarConditions(const std::vector<uint32_t>& interiorEdges);
    // Rows keeping the first differences of the faces' previous weights, scaled by weight.
    void addReferenceTerms(double weight);

    Corvex* mMesh;
    uint32_t mVertex;
    PatchAssembler* mAssembler;
    std::set<uint32_t> mFaces;
    // Corners far from the vertex pinned to 0 keep its cap local, but give each vertex its own
    // system: off where the vertices' caps must sum to one.
    bool mPinFarCorners = true;
    std::vector<SparseEntry> mConstraints;
    std::vector<SparseEntry> mConstraintRhs;
    int32_t mConstraintRows = 0;
    std::vector<SparseEntry> mObjective;
    std::vector<SparseEntry> mObjectiveRhs;
    int32_t mObjectiveRows = 0;
    std::vector<uint32_t> mColumns;

private:
    std::vector<int32_t> mColumnOf; // per id up to the largest: its column (lower bound)
    void releaseSystem();
    // Five rows on the 3 x 3 block q[i + 1][j + 1] round a knot crossing.
    void addCrossing(const uint32_t (&q)[3][3], double rhoI, double rhoJ, bool acrossRows = true);
    // The face beside the edge among the region's cap faces, and the one across its partner.
    void facesBeside(uint32_t edge, uint32_t& near, uint32_t& far) const;
    void fixEdge(uint32_t face, uint32_t edge, bool inner, FixedValues& fixed,
                 const std::function<EdgeValues(double, double, double)>& values);
};

} // namespace cx
