// Holds back the symmetry upkeep of one surface over an edit made of many small topology
// edits (a region's face extrusions, wall removals and welds): while a batch is open on the
// surface, FnSymmetry::updateSymmetries only notes that an update is due, and finish() runs
// it once. Every update rebuilds the partners over the whole mesh, so one per small edit
// made such edits quadratic in the mesh size. A batch opened while another is open on the
// same surface leaves the update to the outer one. Not thread-shared: one batch per thread.
#pragma once

#include <cstdint>

namespace cx4 {

class Geometry;
class TopologyManip;

class SymmetryUpkeepBatch {
public:
    explicit SymmetryUpkeepBatch(Geometry& surface);
    // Without finish() (an edit that threw) the held-back update is dropped: the caller takes
    // the edit back.
    ~SymmetryUpkeepBatch();
    SymmetryUpkeepBatch(const SymmetryUpkeepBatch&) = delete;
    SymmetryUpkeepBatch& operator=(const SymmetryUpkeepBatch&) = delete;

    // Closes the batch and runs the update held back, if any, into manip.
    void finish(TopologyManip& manip);

    // Whether updates of the surface are held back now; notes that one is due when they are.
    static bool holdUpdate(const Geometry& surface);

private:
    Geometry* mSurface;
    bool mOuter;         // the batch that runs the update
    bool mOpen = true;
};

} // namespace cx4
