// Least squares insertion: re-fits an older mesh after a change of its topology (a subdivided
// face, a split edge, a knot line put in) so that the new surface reproduces the one the mesh
// had before. The modifier owns a copy of the mesh taken before the change, samples the faces
// whose patches the fit vertices reach on both meshes, and asks the fit to pass through the old
// surface at every sample.
#pragma once

#include "fitting/Fitter.h"
#include "foundation/SortedVector.h"

#include <cstdint>
#include <memory>

namespace cx {

class Corvex;

class LeastSquaresModifier : public Fitter {
public:
    // mesh: after the change, its parameter-point store tracking and holding the range lists
    // the change recorded. oldMesh: a copy taken before the change, already extracted, with
    // no face marked for recalculation; with any other old mesh every sample is dropped.
    LeastSquaresModifier(Corvex& mesh, std::unique_ptr<Corvex> oldMesh);
    ~LeastSquaresModifier() override;
    LeastSquaresModifier(const LeastSquaresModifier&) = delete;
    LeastSquaresModifier& operator=(const LeastSquaresModifier&) = delete;

    // Samples the knot grids of the faces the fit vertices reach, once on the old mesh and
    // once on the changed one, into the changed mesh's store; duplicates merged.
    void sampleRegion() override;
    // The old surface at each stored point's old position; a point that cannot be placed on
    // real faces of both meshes, or whose old point is zero or not finite, is dropped.
    void evaluateTargets() override;

    // Appends samples of the given faces of mesh (sorted, that mesh's indices) as position
    // triple (0 old, 1 changed) of the changed mesh's store: the knots of every cell, and the
    // thirds of the intervals beside the region's border, star corners and the knot lines
    // through the ends of zero-length edges.
    void collectRegionSamples(const cx4::sorted_vector<uint32_t>& faces, Corvex& mesh, int triple);

    const Corvex* oldMesh() const { return mOldMesh.get(); }
    const cx4::sorted_vector<uint32_t>& affectedFaces() const { return mAffectedFaces; }

protected:
    std::unique_ptr<Corvex> mOldMesh;
};

} // namespace cx
