// The extensions of a control mesh's T-junctions and where they cross. A T-junction's
// extension runs two knot lines into the face it lies in (the lines its own function reads
// that way) and one line back along its stem. Where an extension of one direction meets one of
// the other direction (crossing, or touching at a point), the functions the mesh's knots
// describe need not sum to one; where none meet they do. Two T-junctions facing each other
// across one face (two faces joined into one) read as the edge between them would: such a
// pair counts only as passing through its face. Guarantee enforcement extends the T-junctions
// this names on its scratch copy until none are left.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;

// The vertices, ascending, at which a T-junction lies whose extension meets an extension of
// the other direction, and every reflex corner: its two extensions into its face meet at the
// corner itself. Extensions are traced only from vertices with a compass of four slots; a
// point where one meets a star vertex is not counted (enforcement extends every T-junction
// near a star already). The rows of an inner vertex's compound grip that end at the vertex
// (the neighbour along them lays none) extend as a T-junction's lines do and meet others; only
// the T-junctions they meet are named.
void findCrossingTJunctions(const CorvexSurface& surface, std::set<int32_t>& out);

// The vertices, ascending, at which a T-junction lies whose knot reaches the rows (or columns)
// across an uneven face: a non-uniform face whose opposite sides differ, met within one ring of
// the faces its line would cross on the three knot lines into its face. Those rows read the
// face's width differently, and a knot that enters only some of the columns their functions
// share splits a function of one row's knots off into another's: the functions miss the sum.
// Carried on until the columns beyond its end no longer reach such a face, the line gives every
// column they share its knot, and each row's functions sum to one on their own. An uneven face
// at a star is met within two rings: the faces round its corners are laid whole, and their
// corners read every face round them.
void findTJunctionsBesideUnevenFaces(const CorvexSurface& surface, std::set<int32_t>& out);

// Where an inner vertex's compound grip lays rows that end at it beside an uneven face: the
// neighbour along the rows, the slot of its compound grip on the rows' side, and how many grips
// that spoke lacks to carry them on. The rows are knot lines at zero distance; ended there, the
// columns past the end share the functions of the rows across them with columns that read the
// uneven face's sides differently from row to row, and the sum is lost (as for a T-junction
// above). Carried on until the columns past the end read no side of such a face.
struct CompoundRowCarry {
    int32_t vert = -1;
    int32_t spoke = -1;
    int32_t count = 0;
};
void findCompoundRowsBesideUnevenFaces(const CorvexSurface& surface, std::vector<CompoundRowCarry>& out);

} // namespace cx4
