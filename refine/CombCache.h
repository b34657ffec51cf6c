// The combinations of present grips that place the control points of a refined control mesh:
// face points, edge points along every position of an edge, spoke points between a grip and
// its neighbour, and the measured knot intervals behind them. Memoised per surface and
// checked against the surface version; exact insertion freezes it while it edits the mesh,
// and the star-region builders read it in recording mode.
#pragma once

#include "foundation/GripPos.h"
#include "geometry/Comb.h"
#include "surface/ElementHandles.h"

#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cx4 {

class CorvexSurface;
class Geometry;

// Where unit combinations come from: the callback fills (or points at) the combination that
// stands for a control-point index. The cache never owns mUserData.
struct CombSource {
    using Callback = Comb* (*)(Comb& out, void* userData, const int32_t* index);
    Callback mCallback = nullptr;
    void* mUserData = nullptr;
};

// Knot intervals measured round a face, one record per side (see CombCacheFace.cpp).
struct FaceSideRecord {
    std::array<double, 4> slots{};
};

// Knot intervals measured for one position of an edge: 0 the edge's interval, 1 and 2 the
// sideways distances of the blended edge point, 3-6 the intervals beyond both ends.
struct EdgePointRecord {
    std::array<double, 7> slots{};
};

// Pointers handed out stay valid until the next clear (direct or by a version change) or the
// cache's end. One thread only: lookups change the cache.
class CombCache {
public:
    // Throws cxex without a surface.
    explicit CombCache(Geometry* surface);
    ~CombCache() = default;
    CombCache(const CombCache&) = delete;
    CombCache& operator=(const CombCache&) = delete;

    // Empties the seven combination maps and unfreezes; records, recording, stamp and source stay.
    void clear();
    // Clears when unfrozen and the surface version moved since the last validation.
    void refresh();
    void freeze() { mFrozen = true; }
    // Clears unless already recording.
    void startRecording();
    bool isFrozen() const { return mFrozen; }
    bool isRecording() const { return mRecording; }
    Geometry* surface() const { return mSurface; }

    // The unit combination of a control-point index (empty for -1), or the source's.
    Comb combFor(int32_t index) const;

    bool hasEdgeCombs(uint32_t edge) const { return mEdgeCombs.count(edge) != 0; }
    int32_t edgeCombCount(uint32_t edge) const;
    // The number of positions along an edge that its edge points are made for.
    int32_t edgePositionCount(uint32_t edge) const;

    // The grip position one step from pos in direction d (1, 2, 3) round the vertex.
    GripPos neighbourPos(const VertHandle& vert, const GripPos& pos, int32_t direction) const;

    // Face point of a face; with records given and recording on, the face's side records.
    const Comb* getComb(uint32_t face, std::vector<FaceSideRecord>* records = nullptr);
    // Midpoint of an edge at a position (0 .. count - 1; outside: an empty combination after
    // an assertion report).
    const Comb* getEdgeMidComb(uint32_t edge, int32_t position);
    // The point between a grip and its neighbour in a compass direction; empty without one.
    const Comb* getSpokeComb(uint32_t grip, int32_t compass);

    // Edge point of a position (outside the count: an empty combination after an assertion
    // report); with a record given and recording on, the position's record.
    const Comb* getEdgeComb(uint32_t edge, int32_t position, EdgePointRecord* record = nullptr);
    // The gap before (true) or after (false) a position: the face point where the gap is a
    // face of the edge, else a stored gap combination.
    const Comb* getEdgeGapComb(uint32_t edge, int32_t position, bool before);

    // The cell beside a grip that sector k and the side pick (true: the cell at k).
    const Comb* getGripComb(uint32_t grip, int32_t sector, bool side);
    // The cell (s, I, J) of a vertex's grip positions; the face or edge gap it coincides with.
    const Comb* getGripPosComb(uint32_t vert, const GripPos& cell);

    // The grip's vertex point; with a list given and recording on, its recorded distances.
    const Comb* getCompositeComb(uint32_t grip, std::vector<double>* distances = nullptr);

    // Read access for callers that inspect what was measured.
    const std::map<uint32_t, std::vector<FaceSideRecord>>& faceSideRecords() const { return mFaceSideRecords; }
    const std::map<uint32_t, std::vector<EdgePointRecord>>& edgeRecords() const { return mEdgeRecords; }
    const std::map<uint32_t, std::vector<double>>& compositeRecords() const { return mCompositeRecords; }
    // How many combinations are stored, all seven maps together (edge lists count each entry).
    std::size_t storedCombCount() const;

    // Set by the owner after a clear.
    CombSource mCombSource;

private:
    using GripPosKey = std::tuple<uint32_t, int32_t, int32_t, int32_t>;

    const CorvexSurface* mesh() const;
    void buildFaceComb(uint32_t face, Comb& out);
    void buildEdgeMidComb(uint32_t edge, int32_t position, Comb& out);
    void buildSpokeComb(uint32_t grip, int32_t compass, Comb& out);
    void buildEdgeComb(uint32_t edge, int32_t position, Comb& out);
    // before or after null: that side lies off the mesh.
    void blendEdgeComb(uint32_t edge, int32_t position, const Comb& mid, const Comb* before,
                       const Comb* after, Comb& out);
    void buildEdgeGapComb(uint32_t edge, Comb& out);
    // The gap of two positions on an interior edge, from the four grips beside it.
    void buildFourGripGap(uint32_t edge, Comb& out);
    void buildGripPosComb(uint32_t vert, const GripPos& cell, Comb& out);
    void buildFourCornerCell(int32_t vert, const GripPos& cell, Comb& out);
    void buildCompositeComb(uint32_t grip, Comb& out);
    bool gripPosExists(int32_t vert, int32_t sector, int32_t i, int32_t j) const;
    // The grip at the far corner of a sector, the primary grip without a compound grip.
    int32_t cornerGrip(int32_t vert, int32_t sector) const;
    EdgePointRecord& edgeRecord(uint32_t edge, int32_t position);
    // Positions outside [0, count) are reported.
    bool positionInRange(int32_t position, int32_t count) const;
    // An empty combination on the surface, handed out for a position out of range.
    const Comb* emptyComb();
    // The first step of the grip's walk in the compass direction and the two turned steps
    // after it, as face points weigh a corner (a vertex point reads the first); kept while the
    // surface does not change, since the faces on both sides of an edge walk it alike.
    const std::array<double, 3>& sideWalk(int32_t grip, int32_t compass);

    Geometry* mSurface = nullptr;
    int32_t mStamp = 0;
    std::map<uint32_t, Comb> mFaceCombs;
    std::map<std::pair<uint32_t, int32_t>, Comb> mEdgeGapCombs;
    std::map<GripPosKey, Comb> mGripPosCombs;
    std::map<uint32_t, std::vector<Comb>> mEdgeMidCombs;
    std::map<std::pair<uint32_t, int32_t>, Comb> mSpokeCombs;
    std::map<uint32_t, std::vector<Comb>> mEdgeCombs;
    std::map<uint32_t, Comb> mCompositeCombs;
    std::map<uint32_t, std::vector<FaceSideRecord>> mFaceSideRecords;
    std::map<uint32_t, std::vector<EdgePointRecord>> mEdgeRecords;
    std::map<uint32_t, std::vector<double>> mCompositeRecords;
    bool mFrozen = false;
    bool mRecording = false;
    Comb mEmpty;
    // Keyed by grip and compass direction; stamped with the surface's change counter, not
    // its version, which an undo moves back.
    std::unordered_map<uint64_t, std::array<double, 3>> mSideWalks;
    int32_t mSideWalkStamp = 0;
};

} // namespace cx4
