// A grip's blending function laid over its star region as Bezier patches: the faces the region
// reaches, one bicubic patch per group of grid cells from blossoms of the grip's net, degree-6
// strips that mend the sides of groups that are no parallelograms, and the Elems that carry
// the patches on their faces.
#pragma once

#include "bfun/ElemRef.h"
#include "bfun/ElementRecords.h"
#include "cx4/KnotVector"
#include "foundation/SortedVector.h"
#include "geometry/BezierPatch.h"

#include <cstdint>
#include <utility>

namespace cx4 {

class CorvexSurface;
class ParamGrid;
class StarRegion;
struct GridNode;

using StarKnots = KnotVectorBase<1>;

// The grip's net over four knot spans each way: v[r][c], r along S (3 per span), c along T.
struct StarBlendNet {
    double v[13][13] = {};
};

struct GridNodeRef {
    int64_t column = 0;
    int64_t row = 0;

    friend bool operator==(const GridNodeRef&, const GridNodeRef&) = default;
};

// A grid node with a direction: 0 up (+row), 1 right (+column), 2 down, 3 left.
struct GridStep {
    int64_t column = 0;
    int64_t row = 0;
    int32_t direction = 0;

    GridNodeRef node() const { return {column, row}; }
    // The unit step of the direction as (column, row).
    static GridNodeRef unit(int32_t direction);
    // The cell on the counter-clockwise side of the segment leaving the node; rightCell the
    // other side.
    GridNodeRef leftCell() const;
    GridNodeRef rightCell() const;
};

// What the corner and strip builders read: the region's grid, the grip's knots, its net.
struct GroupPatchInput {
    const ParamGrid& grid;
    const StarKnots& sKnots;
    const StarKnots& tKnots;
    double tol;
    const StarBlendNet& net;
};

// num / den, or 0 where that is not a finite number (nodes that coincide in the grid).
double finiteRatio(double num, double den);

// Node (column, row), the last node beyond the counts; a blank node (group and face -1) at a
// negative index.
const GridNode& clampedGridNode(const ParamGrid& grid, int64_t column, int64_t row);
int32_t groupOfCell(const ParamGrid& grid, GridNodeRef cell);
bool isBorderNode(const ParamGrid& grid, GridNodeRef node);
// Walks on from the step's node while the groups left and right of the line stay those at its
// start; the first node where either changes (bounded by the grid's size).
GridStep followGroupBoundary(const ParamGrid& grid, GridStep step);
// Whether the grid line the step runs along (across) is a knot line of the grip.
bool isKnotLineAlong(const GridStep& step, const GroupPatchInput& in);
bool isKnotLineAcross(const GridStep& step, const GroupPatchInput& in);
// How many of the grip's knots across the grid line of the step lie on it (0 off its knots).
int32_t knotLineAlongMultiplicity(const GridStep& step, const GroupPatchInput& in);
// Exactly one of u and v lies within tol of 0 or 1.
bool isOnOneSpanSide(double u, double v, double tol);
// The node's position in knot span (n, c), measured along its own row and column; a span
// whose ends coincide in the grid gives 0.
std::pair<double, double> localSpanCoords(GridNodeRef node, int32_t n, int32_t c, const GroupPatchInput& in);
double evalNetBlossom(double ua, double ub, double uc, double va, double vb, double vc, int32_t n, int32_t c,
                      const StarBlendNet& net);

struct CornerPoints {
    double corner = 0.0;
    double towardB = 0.0;
    double towardA = 0.0;
    double twist = 0.0;
};
// The patch's control points at corner C paired with A and B. A B off the line through C
// across C->A is moved onto it. Never NaN or infinite: undefined ratios count as 0.
CornerPoints cornerControlPoints(GridNodeRef c, GridNodeRef a, GridNodeRef b, const GroupPatchInput& in);
// The bicubic patch of the group rectangle from node (j, k) to node (L, m).
void buildGroupPatch(const GroupPatchInput& in, int64_t j, int64_t L, int64_t k, int64_t m,
                     BezierPatchFixed<4, 4, double>& patch);

// Whether the group side that starts at the step's node needs a strip; builds it (row 0 on the
// side, row 1 inward, index along the walk). full: all seven points are to be copied.
bool buildSideStrip(const GridStep& side, const GroupPatchInput& in, BezierPatchFixed<7, 2, double>& strip,
                    bool& full);
// The strip over the grid line from p to n, blending the group's own rows (to far) with the
// neighbour's (to depth).
void buildStripPatch(const GridStep& p, GridNodeRef n, GridNodeRef far, GridNodeRef depth, const GroupPatchInput& in,
                     BezierPatchFixed<7, 2, double>& strip, bool& full);

// Quarter turns of a point (x, y) -> (y, -x) per turn; of an index pair in a u x v block
// (code 1: (i, j) -> (v - 1 - j, i)).
std::pair<double, double> turnPoint(double x, double y, int32_t turns);
std::pair<int32_t, int32_t> turnIndex(int32_t i, int32_t j, int32_t orderU, int32_t orderV, int32_t code);

// The grip's Elem on the face: an existing one, else a plain Elem at origin when the grid
// covers the face's cells without distortion (and, unless plainNet says the grip's net read its
// own knots, the face has no corner at the grip), else an explicit Elem with a grid of their
// face boxes' bounds.
ElemRef findOrCreateStarElem(CorvexSurface& surface, const ElemOrigin& origin, uint32_t grip, uint32_t face,
                             int64_t j, int64_t k, const ParamGrid& grid, bool plainNet);
// Gives the patch of the group from cell (j, k) to the exclusive ends (L, m) to the grip's Elem
// on the group's face: nothing more for a plain Elem, a patch in its grid's cells otherwise.
void placeGroupPatch(CorvexSurface& surface, uint32_t grip, int64_t j, int64_t L, int64_t k, int64_t m,
                     const ParamGrid& grid, const BezierPatch<double>& patch, bool plainNet);
// Writes the patch of that group into the cells of the explicit Elem's grid, turned as the
// group's face lies in the region; nothing for a plain Elem.
void writeGroupPatch(CorvexSurface& surface, const ElemRef& e, int64_t j, int64_t L, int64_t k, int64_t m,
                     const ParamGrid& grid, const BezierPatch<double>& patch);

// Adds the faces of the region's cells and those round the corners of its star faces that the
// grip reaches (-1 for a faceless link there).
void collectSupportFaces(const StarRegion& region, uint32_t grip, sorted_vector<uint32_t>& out);
// Faces whose groups are built here: never -1; all others without sets; those of supportFaces;
// outside it, a face the later star steps take up (regionFaces, ringFaces) is left to them.
bool acceptsFace(int32_t face, const sorted_vector<uint32_t>* supportFaces,
                 const sorted_vector<uint32_t>* regionFaces, const sorted_vector<uint32_t>* ringFaces);
// The grip's S (axis 1) or T knots around its parameter 0, as its plain pieces have them: a
// zero interval repeats a knot, so that the anchor keeps its place in the net's spans (a grip on
// or beside a border, or a refined one with a Bezier end, has some); an unknown interval (-1)
// counts as 1, one that is no number as 0.
StarKnots starRegionKnots(const KnotVector& knots, int32_t axis);
// The grip's net: its B-spline's Bezier coefficients on the knots (when there are five each
// way), the star net (element row x 7 + column, row along T) in the two middle spans.
void fillStarBlendNet(const StarKnots& sKnots, const StarKnots& tKnots, const double* starNet, StarBlendNet& net);
// The grip's patches over its region on the faces given only, in every quadrant it grew; the
// net reads netKnots when given (its intervals past stars completed), else the grip's own.
void buildRegionPatchesOn(CorvexSurface& surface, uint32_t grip, StarRegion& region,
                          const sorted_vector<uint32_t>& faces, const KnotVector* netKnots = nullptr);
// On the faces given, adds to the grip a second Elem per undistorted group of the region's cells:
// the patch of the region's net less that of the net of the grip's own knots, the part of its
// function that the region's rows and columns read off its knots (a long side beside them) and
// its plain pieces miss. False, nothing laid, where the net reads the grip's own knots.
bool layNetExcessOverOwnKnots(CorvexSurface& surface, uint32_t grip, StarRegion& region,
                              const sorted_vector<uint32_t>& faces);
// The same over the knots given (completed: with the intervals past stars filled in, as the
// net reads them), as a star grip's sector reads them.
bool layNetExcessOverKnots(CorvexSurface& surface, uint32_t grip, StarRegion& region, const KnotVector& knots,
                           const KnotVector& completed, const sorted_vector<uint32_t>& faces);
// Builds the grip's patches over the region and hands them to its Elems. An empty
// supportFaces does nothing.
void buildStarRegionPatches(CorvexSurface& surface, uint32_t grip, StarRegion& region,
                            const sorted_vector<uint32_t>* ringFaces, const sorted_vector<uint32_t>* regionFaces,
                            const sorted_vector<uint32_t>* supportFaces);
// The same for a star vertex's grip over one sector's region, with its knots there: only the
// region faces (not the ring's) whose cells a side of a non-uniform face slants take patches;
// the star steps lay the rest.
void buildStarSectorPatches(CorvexSurface& surface, uint32_t grip, StarRegion& region, const KnotVector& knots,
                            const sorted_vector<uint32_t>& ringFaces, const sorted_vector<uint32_t>& regionFaces);
// The same for a compound grip of a star over its sector's region: the faces given only, in
// the sector and the two beside it (the faces past an uneven face from a star clear of it, or
// the uneven faces and the faces at their corners from a star at their corner).
void buildCompoundSectorPatches(CorvexSurface& surface, uint32_t grip, StarRegion& region, const KnotVector& knots,
                                const sorted_vector<uint32_t>& faces);

} // namespace cx4
