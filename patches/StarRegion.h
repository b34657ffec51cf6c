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

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;

// Compass codes of the plane: 0 NORTH (+T), 1 EAST (+S), 2 SOUTH (-T), 3 WEST (-S); a face side
// (0 +s, 1 +t, 2 -s, 3 -t) and its compass code convert both ways through the same table.
int32_t sideToCompass(int32_t side);
// The unit step of a compass code; (0, 0) for any other code.
Point<2, double, 1> compassStep(int32_t code);

// Whether the segment borders the piece: a face segment of the piece's face meeting its box,
// or an edge segment whose whole edge side meets the box within tol.
bool segmentTouchesPiece(const IsoSegment& x, const FacePiece& piece, double tol);

class StarRegion : public BoundaryTrans {
public:
    // Builds the region of the grip. A grip whose vertex has no orientation gets an empty one.
    StarRegion(CorvexSurface& surface, uint32_t grip);
    ~StarRegion() override;

    // Seeds the spokes at the link's face, the link leaving the grip's vertex in direction d.
    void startAtLink(const LinkHandle& link, Point<2, double, 1> start, int32_t direction, const ParamBox& support);
    // Walks the four spokes (NORTH, EAST, SOUTH, WEST) from the start frame's translation in the
    // face; a spoke that runs off the mesh ends the walk.
    void addSpokes(const FaceHandle& face, const IndexFrame& start, const ParamBox& support);
    // The region S and T of every segment end, sorted, none two within the tolerance.
    void collectKnots();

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

    double tolerance() const;
    const CorvexSurface* regionSurface() const { return mRegionSurface; }

    std::vector<double> mKnotsS;
    std::vector<double> mKnotsT;
    ParamBox mSupport;
    sorted_vector<uint32_t> mStarFaces;
    const CorvexSurface* mRegionSurface = nullptr;
    std::vector<FacePiece> mPieces;
    ParamGrid mGrid;
};

} // namespace cx4
