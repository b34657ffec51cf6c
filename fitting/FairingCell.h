// Second derivatives of the older mesh's surface at a point of one knot-grid cell, as
// combinations of the mesh's control points: the fitter's fairing rows ask them to vanish.
// One instance serves the whole process and keeps the last cell's control combinations.
#pragma once

#include "legacy/BezierGrid4.h"
#include "legacy/Combination.h"
#include "legacy/ParamBox.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace cx {

class Corvex;

class FairingCell {
public:
    // The process-wide instance, made on first use.
    static FairingCell& shared();
    // A fresh shared instance (built for nothing, no subdivision counted): tests only.
    static void resetForTesting();

    // Takes the cell's 16 Bezier control points as combinations and its parameter box.
    void build(Corvex& mesh, uint32_t face, uint32_t cell);
    bool isBuiltFor(const Corvex& mesh, uint32_t face, uint32_t cell) const
    {
        return mMesh == &mesh && mFace == face && mCell == cell;
    }
    // Forgets the build, so the next sample rebuilds: a re-extraction may change the cells.
    void forget() { mMesh = nullptr; }

    // Subdivides at (u, v) in [0, 1]^2 of the cell, once for repeated calls at one pair. A
    // point past the middle along an axis is taken from that axis's far end, so the far
    // sides give finite derivatives.
    void evaluateAt(double u, double v);
    // The derivatives in the face's parameters, times the scale sqrt(cell area) / 9. They
    // read the mesh's weights at the call.
    Combination d2ds2(double u, double v);
    Combination d2dsdt(double u, double v);
    Combination d2dt2(double u, double v);

    const ParamBox& cellBox() const { return mCellBox; }
    double scale() const { return mScale; }
    // Subdivisions done since the last reset.
    uint64_t subdivisionCount() const { return mSubdivisions; }

private:
    // The sub-patch's weights w_ij at 4i + j, from the vertices' current w.
    void subWeights(std::array<double, 16>& w) const;
    // d2/ds2 (alongS) or d2/dt2 at the sub-patch's start corner.
    Combination pureSecond(bool alongS);

    Corvex* mMesh = nullptr;
    uint32_t mFace = 0;
    uint32_t mCell = 0;
    // The control points P[i][j] as one 4 x 4 block per vertex (the cell's own terms, at
    // 4j + i): the subdivision is then plain arithmetic on doubles.
    std::vector<BezierGrid4> mControl;
    ParamBox mCellBox;
    double mLastU = std::numeric_limits<double>::lowest();
    double mLastV = std::numeric_limits<double>::lowest();
    double mScale = 0.0;
    // Q[i][j] at 4i + j per vertex, same order: the sub-patch from (u, v) on; Q[0][0] is
    // the surface point there.
    std::vector<std::array<double, 16>> mSub;
    // The sub-patch runs from the far end along s (t); its lengths in face parameters.
    bool mFlipS = false;
    bool mFlipT = false;
    double mLengthS = 0.0;
    double mLengthT = 0.0;
    uint64_t mSubdivisions = 0;
};

} // namespace cx
