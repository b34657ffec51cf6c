// The fixed layout solved star pieces are written into: on each face around a star vertex the
// grip's Elem carries 3 x 3 cells of bicubic scalar patches in the vertex's corner frame, with
// cell lines at 1/4, 1/2 and 1 of the face's extent from the vertex.
#pragma once

#include "bfun/ElementRecords.h"

#include <cstdint>

namespace cx4 {

class CorvexSurface;

// Gives the Elem that layout: a 2 x 2-cell grid has its first column and row halved; an Elem
// without a grid gets the corner origin, a grid and nine zero patches; any other grid, and
// Elem -1, are left alone.
void prepareStarPieceGrid(CorvexSurface& surface, ElementIndex elem, int32_t vert);

} // namespace cx4
