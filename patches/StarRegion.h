// The star region of one grip: the support of its blending function unfolded into one parameter
// plane (S, T) with the grip's vertex at the origin, S along its EAST and T along its NORTH. The
// four spokes of the support box are walked over the mesh and stored as segments, each with the
// frame that places its edge or face in the plane; their end points give the region's knot lines.
#pragma once

#include "foundation/SortedVector.h"
#include "geometry/ParamBox.h"
#include "navigation/Boundary.h"
#include "navigation/IndexFrame.h"
#include "patches/ParamGrid.h"
#include "surface/ElementHandles.h"

#include <array>
#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;
class KnotVector;
class MeshWalker;

// Compass codes of the plane: 0 NORTH (+T), 1 EAST (+S), 2 SOUTH (-T), 3 WEST (-S); a face side
// (0 +s, 1 +t, 2 -s, 3 -t) and its compass code convert both ways through the same table.
int32_t sideToCompass(int32_t side);
// The unit step of a compass code; (0, 0) for any other code.
Point<2, double, 1> compassStep(int32_t code);

// Where a segment value lies in its element's coordinates: (value, 0) on an edge, (c, value)
// at constant s = c, (value, c) at constant t = c.
Point<2, double, 1> segmentElementPoint(const IsoSegment& seg, double value);
// How many knot units one unit of the segment's value covers: 1, except across a non-uniform
// face, whose box runs at its own scale while a line across it is as long as its side lengths
// put it (the spoke walk measures it so).
double segmentKnotScale(const IsoSegment& seg);
// Where a value of a spoke segment lies in the region's plane: its frame places the segment's
// start, and the value runs on from there at the segment's knot scale.
Point<2, double, 1> segmentRegionPoint(const IsoSegment& seg, const IndexFrame& frame, double value);

// Whether the segment borders the piece: a face segment of the piece's face meeting its box,
// or an edge segment whose whole edge side meets the box within tol.
bool segmentTouchesPiece(const IsoSegment& x, const FacePiece& piece, double tol);
// The same, but an edge segment's side must share more than tol with the box: a corner
// contact is no border.
bool segmentBordersPiece(const IsoSegment& x, const FacePiece& piece, double tol);

// The link leaving the same vertex along the next edge round it, counter-clockwise (clockwise:
// false); -1 past the border.
int32_t nextSpokeLink(const CorvexSurface& surface, int32_t out, bool counterClockwise);

// The piece of face F that a spoke segment bounds: the side of F on an edge spoke, the
// segment itself (as a flat box) for a spoke inside F; an empty box otherwise.
FacePiece pieceOfSpoke(const FaceHandle& face, const IsoSegment& spoke);
// Where two pieces meet: a face segment (kind 1 or 2) within one face, else the range of the
// first edge both reach, in the edge's knot parameter; the empty segment when they do not.
IsoSegment sharedBoundary(const FacePiece& a, const FacePiece& b, double tol);
// The range both pieces cover along the edge, in its knot parameter; empty when none.
IsoSegment sharedEdgeRange(const FacePiece& a, const FacePiece& b, const EdgeHandle& edge);
// A point of a non-uniform face moved to where its side lengths put it; any other face
// returns it unchanged.
Point<2, double, 1> scaleToSideLengths(const FaceHandle& face, Point<2, double, 1> p);

// The start face of a quadrant bounded by its S and T spokes: the face a face spoke lies in,
// else the first face both edge spokes bound; the null face when there is none.
FaceHandle quadrantStartFace(const IsoSegment& sSpoke, const IsoSegment& tSpoke);
// Whether a corner of the face is a star vertex (a compass other than four). A corner on the
// mesh border is not one: a quadrant starting there grows up to the border like any other,
// or the grips on and beside the border would lose their functions there.
bool faceTouchesIrregularVertex(const FaceHandle& face);

class StarRegion : public BoundaryTrans {
public:
    // Builds the region of the grip. A grip whose vertex has no orientation gets an empty one.
    StarRegion(CorvexSurface& surface, uint32_t grip);
    // The region of a star vertex's grip over one sector, with the grip's knots there: the face
    // of the spoke link (leaving the star) is the start of the quadrant of positive S and T, S
    // along that spoke. The sectors beside it grow as its -+ and +- quadrants, for the lines
    // they carry into it; behind the star there is no plane.
    StarRegion(CorvexSurface& surface, const LinkHandle& spoke, const KnotVector& knots);
    ~StarRegion() override;

    // Seeds the spokes at the link's face, the link leaving the grip's vertex in direction d.
    void startAtLink(const LinkHandle& link, Point<2, double, 1> start, int32_t direction, const ParamBox& support);
    // Walks the four spokes (NORTH, EAST, SOUTH, WEST) from the start frame's translation in the
    // face; a spoke that runs off the mesh ends the walk.
    void addSpokes(const FaceHandle& face, const IndexFrame& start, const ParamBox& support);
    // The region S and T of every segment end, sorted, none two within the tolerance.
    void collectKnots();
    // The box in the region's plane spanned by the ends of hit h, as segmentRegionPoint places them.
    ParamBox hitRegionBox(int32_t h) const;

    // Cuts the face at its corners and the region's face segments across it into pieces,
    // appended to mPieces; pieces whose middle line leaves the face are dropped.
    void addFacePieces(const FaceHandle& face);
    // Cuts piece i at x in S (dir 1) or T (dir 2): i keeps the low part, the new piece (whose
    // index is returned) the high part.
    uint32_t splitPiece(uint32_t i, int32_t dir, double x);
    // The frame of the first live segment equal to x; the invalid frame when there is none.
    IndexFrame findSegmentFrame(const IsoSegment& x) const;
    // Of the two faces at the edge spoke x, the one on the quadrant's side (signs sx, sy) of
    // the spoke; the null face when neither is.
    FaceHandle faceAcrossEdgeSegment(const IsoSegment& x, int32_t sx, int32_t sy) const;
    // The faces across the edges that the cell's local right and top sides lie on; at most 4.
    std::vector<FaceHandle> facesBeyondCell(const GridCellRef& cell) const;
    // Whether a pending piece lies on the face.
    bool containsFacePiece(const FaceHandle& face) const;

    // Maps piece i into cell c of quadrant grid q: cuts the grid or splits the piece (i may
    // move to the split-off part) so that both agree, then records the face, its corners and
    // the far node. sT and sS bound the first column and row (empty elsewhere). False when
    // no spoke segment gave the cell its extent: nothing is filled.
    bool fillCell(const GridCellRef& c, uint32_t& i, const IsoSegment& sT, const IsoSegment& sS, ParamGrid& q);

    // Covers the four quadrants with cells, one quadrant grid each, and merges them into
    // mGrid; quadrants starting at a face with a star corner go to mStarFaces, unless the face
    // is non-uniform, and grow only where the star lies at the end of a side at the grip (its
    // spoke there stops at the star, and so do the quadrant's rows).
    void growQuadrants();
    // The spoke segment along the S (T) axis that starts at p or runs through it, cut to start
    // there; p and the spokes in quadrant coordinates (signs sx, sy). Empty when none does.
    IsoSegment findSpokeS(int32_t sx, int32_t sy, Point<2, double, 1> p, double tol) const;
    IsoSegment findSpokeT(int32_t sx, int32_t sy, Point<2, double, 1> p, double tol) const;
    // Fills the cell whose lower-left corner is a, then sweeps right along its row and up its
    // column to b. Visits are capped at a multiple of the cells the grid has.
    void sweepCells(ParamGrid& q, Point<2, double, 1> a, Point<2, double, 1> b);
    // Whether the column line at p.S ends the row: the S spoke ends there on the first row,
    // else it is the grid's last column. isRowEnd likewise for T.
    bool isColumnEnd(const ParamGrid& q, Point<2, double, 1> p) const;
    bool isRowEnd(const ParamGrid& q, Point<2, double, 1> p) const;

    enum class CellFill { Filled, NoPiece, Stopped };
    // Fills the cell with the first pending piece bordering it below (cell or S spoke) and on
    // the left (cell or T spoke), cutting the faces beside it into pieces while none does.
    CellFill processCell(ParamGrid& q, const IsoSegment& sS, const IsoSegment& sT, const GridCellRef* below,
                         const GridCellRef* left, const GridCellRef& c);

    double tolerance() const;
    const CorvexSurface* regionSurface() const { return mRegionSurface; }

    std::vector<double> mKnotsS;
    std::vector<double> mKnotsT;
    ParamBox mSupport;
    sorted_vector<uint32_t> mStarFaces;
    // Which quadrants (S, T signs ++, -+, --, +-) the region grew; not one grown from a plain
    // face at a star, whose rows stop at the star.
    std::array<bool, 4> mGrown{};
    const CorvexSurface* mRegionSurface = nullptr;
    // A star sector's region: its own sector and the two beside it, which lay no patches.
    bool mSectorOnly = false;
    // The grip's vertex (the star, for a sector's region); -1 without one.
    int32_t mVert = -1;
    std::vector<FacePiece> mPieces;
    ParamGrid mGrid;

    // Whether segment seg may bound the quadrant of signs sx, sy: a spoke continued past a star
    // serves only the quadrants on its side.
    bool servesQuadrant(uint32_t seg, int32_t sx, int32_t sy) const;

private:
    // Walks spoke i on from sum up to length (back: the first edge's start the placement
    // skipped); false when the walker failed.
    bool walkSpoke(MeshWalker& walker, int32_t i, double length, double sum, double back, uint64_t stepCap);
    // Continues spoke i past the star it reached by the edge: once for the quadrants on each side.
    void walkPastStar(int32_t star, int32_t edge, int32_t i, Point<2, double, 1> heading, double length, double sum,
                      uint64_t stepCap);
    bool continuesPastStars() const;
    // Whether the spoke goes on past this star it reached.
    bool continuesPastStar(const VertHandle& star) const;
    // A sector's region also walks west and south from the star along the spokes beside its
    // sector, so that the two sectors beside it grow as its -+ and +- quadrants.
    void addSectorBackSpokes(const ParamBox& support, uint64_t stepCap);
    int32_t mSpokeLink = -1; // a sector's east spoke, leaving the star
    // Whether a sector's spokes go on past a star they reach (see continuesPastStars).
    bool mSectorPastStars = false;

    uint64_t mSweepVisits = 0; // cells visited by the sweep of the current quadrant
    // Segments of spokes continued past a star and the quadrants they serve: +-1 by the sign of
    // S, +-2 by the sign of T.
    std::vector<std::pair<uint32_t, int32_t>> mSegSides;
    int32_t mSide = 0; // while such a spoke is walked
    // While a quadrant grown from a plain star face beside its spoke is swept: its cells are
    // placed on the knot lines (see fillCell).
    bool mQuadrantAtStar = false;
    // The support with the intervals past stars completed, as the grip's net reads them.
    ParamBox mSupportPastStars;
};

// The grip's blending function as a Bezier net over the region's merged grid (the builder
// reads the grip's knots from its surface).
void computeGripNet(GripNetBuilder& builder, uint32_t grip, const StarRegion& region, double net[49]);

} // namespace cx4
