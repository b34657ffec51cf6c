// The star pieces of one grip round one star vertex under G1 caps: the 10 x 10 Bezier
// coefficients of the grip's 3 x 3-cell piece grid on every face round the vertex, solved
// as a constrained least-squares problem that keeps the outer coefficients, joins the cells
// C1 and the faces G1 across the spokes, and stays close to the current pieces. Solutions are
// kept in the star-solution cache, so each star configuration is solved once per process.
// The blending-function rebuild runs one per grip and star vertex.
#pragma once

#include "foundation/SortedVector.h"
#include "patches/StarKey.h"
#include "patches/TripletBuilder.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;

class StarSolver {
public:
    // Builds the star key of (grip, vert); the sector count is its spoke count.
    StarSolver(CorvexSurface& surface, uint32_t grip, int32_t vert);

    // Writes the pieces: builds the grip's Elem patches on ringFaces and prepares each
    // sector's grid, then takes the solution from the cache when it holds the key's
    // configuration assembled from the same numbers, else assembles and solves. A usable
    // key's solution is cached with those numbers; an unfinished or degenerate key's is not.
    // False, with the pieces as they stand, when a sector lacks its Elem or grid or the
    // solve fails (nothing is cached then). regionFaces is passed on unread.
    bool solve(const std::vector<int32_t>& ringFaces, const std::vector<int32_t>& regionFaces);
    // The same with the face lists as the element construction gives them.
    bool solve(const sorted_vector<uint32_t>& ringFaces, const sorted_vector<uint32_t>& regionFaces);

    // Walks the faces round the vertex from the key's start spoke and gives each sector's
    // Elem its 3 x 3-cell grid; reads the grids' knots and patch values. False when a sector
    // has no face or no Elem of the grip, or its grid is not 3 x 3 cells of scalar bicubic
    // patches (or fewer than three sectors).
    bool prepareSectors();

    // The assembly, in order of use; each reads the sectors prepared above.
    void resetSystems();
    void addFixedValues();
    void addInnerContinuity();
    void addSpokeConditions();
    void addShapeRows();
    void addFairnessRows();

    const StarKey& key() const { return mKey; }
    uint32_t sectorCount() const { return mSectorCount; }
    uint32_t variableCount() const { return mVariableCount; }
    const std::vector<uint32_t>& sectorElems() const { return mSectorElems; }
    // Equality constraints C x = d and least-squares rows A x ~ b; the rows stay counted after
    // solve frees the triplets, and stay 0 when the cache answered.
    const TripletBuilder& constraints() const { return mConstraints; }
    const TripletBuilder& leastSquares() const { return mLsq; }

private:
    // What the assembly reads of one sector's piece grid.
    struct Sector {
        double sKnots[4] = {};
        double tKnots[4] = {};
        // Cell (column, row), value (a, b) at [column][row][a + 4 b].
        double values[3][3][16] = {};
    };

    // Variable of coefficient (d, e) of sector s's 10 x 10 net.
    int32_t var(int32_t s, int32_t d, int32_t e) const;
    // Current value (a, b) of the patch in cell (column, row) of sector s.
    double current(int32_t s, int32_t column, int32_t row, int32_t a, int32_t b) const;
    // Whether the key may be stored in and looked up from the cache.
    bool cacheable() const;
    // What the assembly reads, sector by sector: knots, then cell values.
    std::vector<double> systemInputs() const;

    CorvexSurface* mSurface;
    uint32_t mGrip;
    int32_t mVert;
    StarKey mKey;
    std::vector<uint32_t> mSectorElems;
    std::vector<Sector> mSectors;
    uint32_t mSectorCount = 0;
    uint32_t mVariableCount = 0;
    TripletBuilder mConstraints;
    TripletBuilder mLsq;
};

} // namespace cx4
