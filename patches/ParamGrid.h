// The parameter grid of a star region: a lattice of knot lines in the region's plane whose cells
// each cover a rectangle of one face. A region grows four mirrored quadrant grids and merges them
// into one; inserting a knot line cuts the face rectangles of the cells it crosses.
#pragma once

#include "bfun/GripNet.h"
#include "geometry/ParamBox.h"
#include "navigation/IsoSegment.h"
#include "surface/ElementHandles.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace cx4 {

class CorvexSurface;
class ParamGrid;
class StarRegion;

struct GridNode {
    static constexpr int32_t kTurnNotSet = 4;

    double mS = 0.0;
    double mT = 0.0;
    std::array<double, 2> mFaceLo{0.0, 0.0}; // the cell's local origin in the face
    std::array<double, 2> mFaceHi{0.0, 0.0};
    int32_t mFace = -1;
    int32_t mGroup = -1;
    int32_t mTurn = kTurnNotSet;
    bool mAligned = false; // the face's s runs along the grid's S

    // The node a knot insertion creates before it is placed.
    static GridNode inserted();
};

// Quarter turns of a cell's local frame (u left to right, v bottom to top) in its face, read from
// the order of its corners: 0 u = +s, 1 u = +t, 2 u = -s, 3 u = -t.
int32_t cellQuarterTurns(const std::array<double, 2>& lo, const std::array<double, 2>& hi);

// A rectangle of one face's parameter domain, axes ST, waiting to fill a region cell.
struct FacePiece {
    FaceHandle mFace{-1, nullptr};
    ParamBox mBox;

    // Same face: the boxes meet within tol. Different faces: they share an edge that both
    // pieces reach and along which their ranges overlap by more than tol.
    bool touches(const FacePiece& other, double tol) const;
    // As touches, but within one face the boxes must share more than tol along a side: a
    // common corner does not make a border.
    bool borders(const FacePiece& other, double tol) const;
    // Whether the two pieces' ranges along the edge overlap by more than tol.
    bool overlapsAlongEdge(const FacePiece& other, const EdgeHandle& edge, double tol) const;
};

enum class CellSide : int32_t { Top, Bottom, Right, Left };
// The face-domain box of a local side of a cell whose sorted rectangle is rect and whose
// local frame has the given quarter turns (any code outside 0-2 reads as 3).
ParamBox cellSideBox(const ParamBox& rect, int32_t turns, CellSide side);

struct GridCellRef {
    uint32_t mColumn = 0;
    uint32_t mRow = 0;
    ParamGrid* mGrid = nullptr;

    GridCellRef() = default;
    GridCellRef(uint32_t column, uint32_t row, ParamGrid* grid) : mColumn(column), mRow(row), mGrid(grid) {}

    GridNode& node() const;
    // Stores the rectangle, ordering its corners so that the cell keeps its quarter turns.
    void setFaceBox(double sMin, double sMax, double tMin, double tMax) const;
    int32_t quarterTurns() const;
    // Any code, read modulo 4.
    void setQuarterTurns(int32_t code) const;
    // The cell's face on the grid owner's surface.
    FaceHandle getFace() const;
    // Axes ST; sorted orders each range, else lo's values are the minima.
    ParamBox getFaceBox(bool sorted) const;
    std::pair<double, double> getNodePosAt(uint32_t i, uint32_t j) const;
    void setNodePosAt(uint32_t i, uint32_t j, std::pair<double, double> pos) const;

    // The face-domain boxes of the cell's local sides, one range of zero width.
    ParamBox topSide() const;
    ParamBox bottomSide() const;
    ParamBox rightSide() const;
    ParamBox leftSide() const;
    // The cell as a piece of its face (sorted rectangle) touches the piece.
    bool touchesPiece(const FacePiece& piece, double tol) const;
};

class ParamGrid {
public:
    // One node at the origin.
    explicit ParamGrid(const StarRegion* owner);
    // Makes the grid blank storage: no nodes, counts and origin 0, signs 1, no owner.
    void initEmpty();

    // dir 1 the S line (column) at value, 2 the T line (row); a line within tol of value is
    // returned unchanged, otherwise a new one is inserted, cutting the cells it crosses.
    uint32_t insertKnot(int32_t dir, double value, double tol);
    // dir 1 the S knot of column i, any other dir the T knot of row i.
    double knot(int32_t dir, uint32_t i) const;
    std::pair<double, double> knotPoint(uint32_t i, uint32_t j) const;
    // The first column (row) whose knot is not below value - tol; the count when none is.
    uint32_t findColumnS(double s, double tol) const;
    uint32_t findRowT(double t, double tol) const;

    // Cell (column, row), or the last node when either lies off the grid (negative included).
    GridCellRef clampedCell(int64_t column, int64_t row);
    GridNode& node(uint32_t column, uint32_t row) { return mNodes[column + row * mCountS]; }
    const GridNode& node(uint32_t column, uint32_t row) const { return mNodes[column + row * mCountS]; }
    GridNode& nodeAt(const GridCellRef& cell) { return node(cell.mColumn, cell.mRow); }
    std::pair<double, double> getNodePos(uint32_t column, uint32_t row) const;
    void setNodePos(uint32_t column, uint32_t row, std::pair<double, double> pos);

    // The exchange of one direction's knot lines between a quadrant grid a (signed by sign) and
    // the merged grid b, in both ways.
    static void shareKnots(int32_t dir, int32_t sign, double tol, ParamGrid& a, ParamGrid& b);
    // Joins the knot lines of the quadrant grids (signs (1, 1), (-1, 1), (-1, -1), (1, -1)) with
    // those of merged and copies all their cells into it. A grid without a cell adds nothing.
    static void mergeQuadrantGrids(std::array<ParamGrid*, 4> quadrants, ParamGrid& merged, double tol);

    // The node positions the grip's Bezier net reads, copied.
    GripNetPlane netPlane() const;

    const StarRegion* owner() const { return mOwner; }
    // The owner's surface and its tolerance; null and 0 without an owner.
    const CorvexSurface* ownerSurface() const;
    double tolerance() const;

    // Whether the cells of columns c and c + 1 may share a group, scanning rows from r up
    // (down); whether those of rows r and r + 1 may, scanning columns from c right (left).
    // A cell of no face pairs only with another such cell; beyond the pair a blank cell ends
    // the scan as joinable.
    bool canJoinColumnsUp(uint32_t c, uint32_t r) const;
    bool canJoinColumnsDown(uint32_t c, uint32_t r) const;
    bool canJoinRowsRight(uint32_t c, uint32_t r) const;
    bool canJoinRowsLeft(uint32_t c, uint32_t r) const;
    // Gives every cell a group (a node index): neighbours on one face with no region knot line
    // and no face edge between them share one, growing up each column, then right along rows.
    void groupCells();

    int32_t mSignS = 1;
    int32_t mSignT = 1;
    uint32_t mCountS = 1;
    uint32_t mCountT = 1;
    uint32_t mOriginS = 0;
    uint32_t mOriginT = 0;
    std::vector<GridNode> mNodes;

private:
    bool canJoin(bool columns, uint32_t c, uint32_t r, bool forward) const;

    const StarRegion* mOwner = nullptr;
};

// Copies cell (k, j) of quadrant grid q into merged, mirroring it by q's signs; a cell outside
// either grid reads or writes that grid's last node.
void copyQuadrantCell(uint32_t k, uint32_t j, const ParamGrid& q, ParamGrid& merged);

// One side of a cell in its face's domain.
struct FaceSide {
    FaceHandle mFace{-1, nullptr};
    ParamBox mBox;
};

// The part of the edge (in its own knot parameter, kind 0) that the side lies along, over a
// positive length and within x of the edge's line; the empty segment otherwise.
IsoSegment cellSideOnEdge(const FaceSide& side, const EdgeHandle& edge, double x);

// How far the box reaches from the origin in compass direction 0 N, 1 E, 2 S, 3 W.
double sideDistance(const ParamBox& box, int32_t direction);

} // namespace cx4
