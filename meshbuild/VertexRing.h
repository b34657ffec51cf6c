// A snapshot of the grips round a compound-grip vertex, keyed by what survives a weld (the
// edge of each spoke and the face of each sector), written back once the weld has rebuilt the
// links round the vertex. The mesh builder takes one before each weld for every vertex it
// touches that has a compound grip.
#pragma once

#include <cx4/Point>

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;
class TopologyManip;
class VertHandle;

class VertexRing {
public:
    using GripPoint = Point<3, double, 1>;

    // Captures the vertex as it is now.
    explicit VertexRing(const VertHandle& vert);

    // Records the snapshot: the slot count, the primary grip's point, and for a vertex with a
    // regular orientation the edge and face of every compass slot with the spoke and sector
    // grips (points and smart flags). A vertex with INVALID_DIRECTION refreshes only the count,
    // the point and the sizes of the slot lists.
    void capture();
    // Mirrors the slot order (slot s becomes slot -s); twice gives the snapshot back.
    void reverse();
    // Writes the snapshot into the vertex's grips, lengthening spokes that are now shorter;
    // spokes and faces the vertex no longer has are skipped. A vertex now without an
    // orientation loses its compound grip instead.
    void apply(TopologyManip& manip);

    int32_t vert() const { return mVert; }
    // The weld hands the ring of the vertex it removes to the vertex it keeps.
    void setVert(int32_t vert) { mVert = vert; }
    // The builder renames merged edges and faces in the slots.
    void replaceEdge(int32_t gone, int32_t keep);
    void replaceFace(int32_t gone, int32_t keep);

    int32_t slotCount() const { return mSlotCount; }
    const std::vector<int32_t>& slotEdges() const { return mSlotEdges; }
    const std::vector<int32_t>& slotFaces() const { return mSlotFaces; }
    const std::vector<std::vector<GripPoint>>& spokePoints() const { return mSpokePoints; }
    const std::vector<std::vector<GripPoint>>& sectorPoints() const { return mSectorPoints; }

private:
    void writeSector(TopologyManip& manip, const VertHandle& vert, int32_t recorded, int32_t slot);

    CorvexSurface* mSurface;
    int32_t mVert;
    GripPoint mVertPoint;
    int32_t mSlotCount = 0;
    std::vector<int32_t> mSlotEdges;
    std::vector<int32_t> mSlotFaces;
    std::vector<std::vector<GripPoint>> mSpokePoints;
    std::vector<std::vector<bool>> mSpokeSmart;
    std::vector<std::vector<GripPoint>> mSectorPoints;
    std::vector<std::vector<bool>> mSectorSmart;
};

// A ring with the star links it was built from (a forced face repair that reverses one of
// those links mirrors the ring).
struct VertexRingEntry {
    VertexRing ring;
    std::set<int32_t> links;
};

} // namespace cx4
