// The rebuild of one grip's Elems: the Elems laid by the support walk, the region step and
// the star pieces round star vertices by the surface's cap type, the grids aligned with their
// faces, and the table repacked. The blending-function update runs it for every grip whose
// function changed; the rebuild of inserted Elems runs it on the refined mesh.
#pragma once

#include <cstdint>

namespace cx4 {

class CorvexSurface;

// With encode, the stored origins of full Elems become stencil codes.
void rebuildElems(CorvexSurface& surface, uint32_t grip, bool encode);

// The grip's Elems on a face next to a vertex with a compound grip: a corner grip of the
// face's first sector cell gets its pieces refilled in the sector's frame, any other grip
// loses its Elems on the face.
void rebuildCompoundFaceElems(CorvexSurface& surface, uint32_t grip, uint32_t face);

} // namespace cx4
