/*
 * Computes second derivatives of a rational bicubic cell as linear combinations of mesh vertices.
 * build() copies the cell's control combinations, evaluateAt() subdivides them so that the sample
 * point becomes a corner, and the derivative methods apply corner formulas with the vertices'
 * weights at that moment. build() must precede a derivative call; the three derivatives at one
 * point share a subdivision.
 */
#include "fitting/FairingCell.h"

#include "legacy/Corvex.h"
#include "legacy/KnotGrid.h"

#include <cmath>
#include <memory>

namespace cx {

namespace {

std::unique_ptr<FairingCell>& sharedSlot()
{
    static std::unique_ptr<FairingCell> slot;
    return slot;
}

// The part over [x, 1] of the cubic p[0], p[s], p[2s], p[3s] by de Casteljau, in place.
void keepUpperPart(double* p, int stride, double x)
{
    // Ascending k reads p[k + 1] before this level overwrites it. With x = 0.5, the values 0 0 0 8
    // become 0 0 4 8, then 0 2 4 8, then 1 2 4 8; the last point stays.
    const double a = 1.0 - x;
    for (int level = 1; level < 4; ++level)
        for (int k = 0; k < 4 - level; ++k)
            p[k * stride] = a * p[k * stride] + x * p[(k + 1) * stride];
}

} // namespace

FairingCell& FairingCell::shared()
{
    std::unique_ptr<FairingCell>& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<FairingCell>();
    return *slot;
}

void FairingCell::resetForTesting()
{
    // References taken from shared() before this call dangle afterwards.
    sharedSlot() = std::make_unique<FairingCell>();
}

void FairingCell::build(Corvex& mesh, uint32_t face, uint32_t cell)
{
    mMesh = &mesh;
    mFace = face;
    mCell = cell;
    const KnotGrid& grid = mesh.face(face).knotGrid();
    // A cell without a patch leaves the list empty, so its derivatives get no terms and
    // addFairingRow() adds no row.
    mControl.clear();
    if (const BezierFace* patch = grid.patch(cell))
        mControl.assign(patch->begin(), patch->end());
    mSub.assign(mControl.size(), {});
    mCellBox = grid.cell(cell);
    // These values lie outside [0, 1], so the first sample of the new cell can't match and skip
    // its subdivision.
    mLastU = mLastV = std::numeric_limits<double>::lowest();
}

void FairingCell::evaluateAt(double u, double v)
{
    if (u == mLastU && v == mLastV)
        return;
    ++mSubdivisions;
    mLastU = u;
    mLastV = v;
    // From the nearer end: at u = 1 the sub-patch over [u, 1] has no length.
    mFlipS = u > 0.5;
    mFlipT = v > 0.5;
    // u = 0.75 gives x = 0.25 on the reversed patch, so at least half the cell's length remains
    // along either axis.
    const double x = mFlipS ? 1.0 - u : u;
    const double y = mFlipT ? 1.0 - v : v;
    for (size_t n = 0; n < mControl.size(); ++n) {
        const BezierGrid4::Grid& p = mControl[n].grid; // P[i][j] at 4j + i
        std::array<double, 16>& q = mSub[n];           // Q[i][j] at 4i + j
        // The source block is stored transposed, hence j as its row here; a flipped axis reads its
        // indices backwards.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                q[4 * i + j] = p[4 * (mFlipT ? 3 - j : j) + (mFlipS ? 3 - i : i)];
        for (int i = 0; i < 4; ++i)
            keepUpperPart(&q[4 * i], 1, y);
        for (int j = 0; j < 4; ++j)
            keepUpperPart(&q[j], 4, x);
    }
    const double ds = mCellBox.s1 - mCellBox.s0;
    const double dt = mCellBox.t1 - mCellBox.t0;
    mLengthS = ds * (1.0 - x);
    mLengthT = dt * (1.0 - y);
    mScale = std::sqrt(ds * dt) / 9.0;
}

void FairingCell::subWeights(std::array<double, 16>& w) const
{
    w.fill(0.0);
    for (size_t n = 0; n < mControl.size(); ++n) {
        const Vertex* vertex = mMesh->findVertex(mControl[n].vertex);
        // Such vertices add no weight, in step with the fitter, which drops deleted vertices from
        // its rows.
        if (vertex == nullptr || mMesh->isVertexDeleted(mControl[n].vertex))
            continue;
        for (int k = 0; k < 16; ++k)
            w[k] += mSub[n][k] * vertex->mPoint.w;
    }
}

Combination FairingCell::pureSecond(bool alongS)
{
    std::array<double, 16> w;
    subWeights(w);
    const int a = alongS ? 4 : 1; // Q[1][0] or Q[0][1]
    const double w0 = w[0], w1 = w[a], w2 = w[2 * a];
    const double length = alongS ? mLengthS : mLengthT;
    // Quotient rule for a rational cubic at its start. With unit weights c2 = 6 and c1 = 12, which
    // gives the plain 6 (P2 - 2 P1 + P0).
    const double c2 = 6.0 * w2 / w0;
    const double c1 = 6.0 * w1 * (3.0 * w1 - w0) / (w0 * w0);
    const double f = mScale / (length * length);
    // Dividing by the sub-patch weight turns a weighted control point into its position; a zero
    // weight leaves the coefficient undivided.
    const auto r = [&](size_t n, int k) { return w[k] == 0.0 ? mSub[n][k] : mSub[n][k] * (1.0 / w[k]); };
    Combination out;
    for (size_t n = 0; n < mControl.size(); ++n) {
        const double r0 = r(n, 0);
        out.addTerm(mControl[n].vertex, (c2 * (r(n, 2 * a) - r0) - c1 * (r(n, a) - r0)) * f);
    }
    return out;
}

Combination FairingCell::d2ds2(double u, double v)
{
    evaluateAt(u, v);
    return pureSecond(true);
}

Combination FairingCell::d2dt2(double u, double v)
{
    evaluateAt(u, v);
    return pureSecond(false);
}

Combination FairingCell::d2dsdt(double u, double v)
{
    evaluateAt(u, v);
    std::array<double, 16> w;
    subWeights(w);
    const double w00 = w[0], w10 = w[4], w01 = w[1], w11 = w[5];
    // Taken from a far end along one axis, the mixed derivative changes sign.
    const double sign = mFlipS != mFlipT ? -1.0 : 1.0;
    // The 9 of the bicubic mixed derivative cancels the 9 in mScale.
    const double f = sign * mScale * 9.0 / (w00 * w00 * mLengthS * mLengthT);
    const auto r = [&](size_t n, int k) { return w[k] == 0.0 ? mSub[n][k] : mSub[n][k] * (1.0 / w[k]); };
    Combination out;
    for (size_t n = 0; n < mControl.size(); ++n) {
        const double r00 = r(n, 0);
        // With unit weights this is the twist P11 - P10 - P01 + P00.
        const double value = w00 * w11 * (r(n, 5) - r00) - w10 * w01 * (r(n, 4) - r00) - w10 * w01 * (r(n, 1) - r00);
        out.addTerm(mControl[n].vertex, value * f);
    }
    return out;
}

} // namespace cx
