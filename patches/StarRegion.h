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

// A rectangle of one face's parameter domain, axes ST, waiting to fill a region cell.
struct FacePiece {
    FaceHandle mFace{-1, nullptr};
    ParamBox mBox;
};

// Compass codes of the plane: 0 NORTH (+T), 1 EAST (+S), 2 SOUTH (-T), 3 WEST (-S); a face side
// (0 +s, 1 +t, 2 -s, 3 -t) and its compass code convert both ways through the same table.
int32_t sideToCompass(int32_t side);
// The unit step of a compass code; (0, 0) for any other code.
Point<2, double, 1> compassStep(int32_t code);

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
