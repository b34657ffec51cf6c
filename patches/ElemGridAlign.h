// Star pieces are laid out in the corner frame of their star vertex; everything that reads
// Elem grids later reads them in the face's own frame. These rebuild an explicit Elem's grid,
// knots, cells and coefficients turned into the face's frame. The element rebuild runs them
// on a grip's star-ring faces once the star pieces are filled.
#pragma once

#include "bfun/ElementRecords.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class Geometry;

// The origin's turn code says how the grid lies; the origin itself is kept, so a second run
// turns the grid again: run it once per piece.
void alignElemGridToFace(Geometry& surface, ElementIndex elem);

// Aligns the grip's Elem on each listed face (the first of the face's chain), each Elem once
// however often its face is listed; faces without one are skipped. The list is emptied and
// its storage released.
void alignGripGridsToFaces(Geometry& surface, uint32_t grip, std::vector<uint32_t>& faces);

} // namespace cx4
