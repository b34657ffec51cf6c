// The control points of a face's layout patches, summed from the blending-function pieces
// (Elems) that live on the face: plain pieces through their local knot vectors (the supports,
// which the layout also cuts its knot lines from), explicit pieces through their own patch
// grids, aliases folded into the piece before them. Also the grip combination patch of a patch.
#pragma once

#include "bfun/ElementRecords.h"
#include "cx4/mini_vector"

#include <cstdint>
#include <vector>

namespace cx4 {

class ElementStore;
class Geometry;
class PatchHandle;

// A plain Elem's box on the face (sMin, sMax, tMin, tMax) and its local knot vectors.
struct FaceElemSupport {
    double mBox[4] = {0.0, 0.0, 0.0, 0.0};
    mini_vector<double, 5> mSKnots;
    mini_vector<double, 5> mTKnots;
};

enum class ElemClass { Alias, Explicit, Implicit };

// One rule for the collecting and the filling walk, so both consume supports alike.
ElemClass classifyElem(const ElementStore& store, ElementIndex e);

// Appends one support per plain Elem of the face, in chain order, and writes the face's box
// (sMin, sMax, tMin, tMax; empty when the face has no parameter space).
void collectFaceElemSupports(Geometry& surface, int32_t face, std::vector<FaceElemSupport>& supports,
                             double faceBox[4]);

// Adds every Elem's contribution into the patch's homogeneous points and/or its combination
// patch (created when missing). `supports` must come from the patch's owning face.
void fillPatchFromElems(Geometry& surface, const PatchHandle& patch,
                        const std::vector<FaceElemSupport>& supports, bool points, bool combinations);

// Gives the patch its combination patch when it has none.
void buildPatchCombs(Geometry& surface, int32_t patch);

} // namespace cx4
