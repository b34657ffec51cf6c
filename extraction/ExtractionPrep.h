// Type-1 extraction's first phase over the older mesh: round the extraordinary vertices (stars
// and the corners of faces that are not four-cornered) it splits four-cornered faces whose
// opposite sides carry different knots, extends the T-junctions it finds, and first subdivides
// a face of other than four corners that such a T-junction touches. Vertices inserted on an
// extended line or a subdivided side take their points from their two neighbours along it.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace cx {

class Corvex;

class ExtractionPrep {
public:
    // Collects the extraordinary vertices at once.
    explicit ExtractionPrep(Corvex& mesh);

    // Repeats split pass, search and extension (or subdivision) until an iteration changes
    // nothing. A mesh that never settles within a bound grown from its size is a cxex.
    void run();
    void collectExtraordinary();
    // Breadth-first across four-edged faces whose edge 1 (or 2) has zero length: the faces
    // across edges 0 and 2 (or 1 and 3) join.
    static void growRegion(std::set<uint32_t>& faces, const Corvex& mesh);
    // m's point (x, y, z, w) from its two ring neighbours beside the edge to r, S = k/3 + 1/3
    // of the way from the one after that edge (k its share of the two intervals). A neighbour
    // that is none or virtual has no point: m keeps the point its insertion gave it.
    void placeInsertedVertex(uint32_t reference, uint32_t inserted);

    // The T-junctions to extend round the region: the vertices on its faces that are
    // T-junctions; when none, the non-extraordinary ones' neighbours that are T-junctions of
    // the faces beside the shared edge; when none, the T-junctions of the faces touching the
    // region from outside. Answers the search that found them (1 to 3), 0 for none.
    int collectCandidates(const std::set<uint32_t>& region, std::vector<uint32_t>& candidates) const;

    Corvex* mMesh;
    std::set<uint32_t> mExtraordinary;
    // The steps (iterations, splits, extensions) a run may take; 0: 64 + 16 (faces + vertices).
    uint64_t mStepBudget = 0;

private:
    // One split pass: true when it split something.
    bool splitPass(uint64_t& budget);
    // Subdivides the faces of other than four corners round the candidates; true when any.
    bool subdivideAround(const std::vector<uint32_t>& candidates);
    void spendStep(uint64_t& budget) const;
};

} // namespace cx
