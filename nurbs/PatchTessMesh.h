// The display mesh of one Bezier patch in its own unit parameter square: sample points,
// triangles and quads. The boundary is sampled segment by segment between the patch corners that
// lie on it, so that neighbouring patches sample shared boundary alike and the display closes
// without cracks; a coarser interior grid is stitched to those samples. The display and picking
// build it once per patch and evaluate its points (nurbs/TessPoints.h) as often as needed.
#pragma once

#include "cx4/Point"
#include "nurbs/TessParam.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class Geometry;
class PatchHandle;

// Patch sides by direction code.
enum TessSide : int32_t { TESS_NORTH = 0, TESS_EAST = 1, TESS_SOUTH = 2, TESS_WEST = 3 };

struct TessSettings {
    Geometry* mSurface = nullptr;
    // Samples per boundary segment and per interior grid direction; 0 counts as 1.
    int32_t mDensity = 0;
    // At 0 or below every sample count is the density.
    double mTolerance = 0.0;

    // Samples for one Bezier curve of `count` homogeneous points taken with the stride.
    int32_t curveSamples(const Point<3, double, 1>* points, int32_t stride, int32_t count) const;
    // The largest curveSamples over the patch's rows (S), resp. its columns (T).
    int32_t samplesAlongU(const PatchHandle& patch) const;
    int32_t samplesAlongV(const PatchHandle& patch) const;
};

struct TessMeshData {
    // Points in the unit square, u along S; an index here is also the vertex index for drawing.
    std::vector<TessParam> mParams;
    // A plain grid: [0]. Otherwise the first point of each boundary segment in walk order, then
    // the boundary point count nb (the first interior point).
    std::vector<uint32_t> mSideStarts;
    // Boundary segments per side in walk order: SOUTH, EAST, NORTH, WEST; at least 1 each.
    int32_t mSideCounts[4] = {0, 0, 0, 0};
    // A plain grid: quads along u and v. Otherwise the interior grid has one more point each way.
    int32_t mGridCountU = 0;
    int32_t mGridCountV = 0;
    // Counter-clockwise in (u, v), three resp. four point indices each.
    std::vector<uint32_t> mTriangles;
    std::vector<uint32_t> mQuads;

    uint32_t pointCount() const { return static_cast<uint32_t>(mParams.size()); }
    bool isPlainGrid() const { return mSideStarts.size() == 1; }
    uint32_t boundaryCount() const { return isPlainGrid() || mSideStarts.empty() ? 0 : mSideStarts.back(); }
    // The patch corner where side d begins in walk order.
    uint32_t sideStart(int32_t d) const;
    // The interior point at which side d begins in walk order.
    uint32_t gridCorner(int32_t d) const;
    // Interior neighbour of interior point i in direction d; i itself at the grid's border.
    uint32_t gridStep(uint32_t i, int32_t d) const;
    uint32_t boundaryNext(uint32_t i) const { return i + 1 == boundaryCount() ? 0 : i + 1; }
    uint32_t boundaryPrev(uint32_t i) const { return i == 0 ? boundaryCount() - 1 : i - 1; }
    void addQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { mQuads.insert(mQuads.end(), {a, b, c, d}); }
    void addTriangle(uint32_t a, uint32_t b, uint32_t c) { mTriangles.insert(mTriangles.end(), {a, b, c}); }
};

// Rebuilds `mesh` for patch `patch` of the settings' surface. A patch in no grid, or whose
// walk would exceed PatchSideWalker::kMaxSegments segments, gets the plain grid.
void buildPatchTessMesh(const TessSettings& settings, int32_t patch, TessMeshData& mesh);
// The quad at the corner where side d begins; false where none fits.
bool addCornerQuad(const TessSettings& settings, int32_t side, TessMeshData& mesh);
// The band between side d's boundary points and the interior row or column facing it.
void addSideStrip(const TessSettings& settings, int32_t side, bool cornerAtStart, bool cornerAtEnd,
                  TessMeshData& mesh);

} // namespace cx4
