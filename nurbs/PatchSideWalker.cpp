#include "nurbs/PatchSideWalker.h"

#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "nurbs/FacePatchLayout.h"
#include "nurbs/LinkCorners.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"
#include "surface/Geometry.h"

#include <algorithm>
#include <cmath>

namespace cx4 {

namespace {

bool near(double a, double b, double tol) { return a == b || std::abs(a - b) <= tol; }

// Walk order of the sides: SOUTH 0 and EAST 1 run up their coordinate, NORTH 2 and WEST 3 down.
bool runsUp(int32_t side) { return side < 2; }

} // namespace

PatchSideWalker::PatchSideWalker(Geometry* surface, int32_t patch) : mPatch(patch)
{
    restart(surface);
}

void PatchSideWalker::restart(Geometry* surface)
{
    mSurface = surface;
    mStops.clear();
    mCandidates.clear();
    mNext = 0;
    mSide = -1;
    mDone = false;
    mCapped = false;
    mLower = {0.0, 0.0};
    mUpper = {1.0, 1.0};
    if (surface != nullptr) {
        const PatchHandle patch(surface, mPatch);
        if (patch.isValid()) {
            const auto [s0, t0] = patch.lowerCorner();
            const auto [s1, t1] = patch.upperCorner();
            mLower = {s0, t0};
            mUpper = {s1, t1};
            if (patch.gridCell().first >= 0 && collectGridCorners(patch))
                collectNeighbourCorners(patch, surface->tolerance());
        }
    }
    orderStops(surface != nullptr ? surface->tolerance() : 0.0);
}

bool PatchSideWalker::collectGridCorners(const PatchHandle& patch)
{
    const auto [c0, r0] = patch.gridCell();
    const auto [c1, r1] = patch.gridCellEnd();
    const GridEntry& grid = patch.extension()->grid(patch.entry().mGrid);
    // A neighbour's corner lies on a side where the two cells beyond it hold different patches.
    auto differ = [&grid](int32_t ca, int32_t ra, int32_t cb, int32_t rb) {
        return grid.cellAt(ca, ra) != grid.cellAt(cb, rb);
    };
    for (int32_t c = c0 + 1; c < c1; ++c)
        if (differ(c - 1, r0 - 1, c, r0 - 1))
            mCandidates.push_back({0, grid.sKnot(c), true});
    for (int32_t r = r0 + 1; r < r1; ++r)
        if (differ(c1, r - 1, c1, r))
            mCandidates.push_back({1, grid.tKnot(r), true});
    for (int32_t c = c0 + 1; c < c1; ++c)
        if (differ(c - 1, r1, c, r1))
            mCandidates.push_back({2, grid.sKnot(c), true});
    for (int32_t r = r0 + 1; r < r1; ++r)
        if (differ(c0 - 1, r - 1, c0 - 1, r))
            mCandidates.push_back({3, grid.tKnot(r), true});
    // Whether some cell beyond a side is empty: the patch reaches the face's boundary there.
    for (int32_t c = c0; c < c1; ++c)
        if (grid.cellAt(c, r0 - 1) == -1 || grid.cellAt(c, r1) == -1)
            return true;
    for (int32_t r = r0; r < r1; ++r)
        if (grid.cellAt(c0 - 1, r) == -1 || grid.cellAt(c1, r) == -1)
            return true;
    return false;
}

// Along each edge of the face that a side of the patch runs on, the corners of the patches of
// the face across, read from that face's layout (built when it has none yet).
void PatchSideWalker::collectNeighbourCorners(const PatchHandle& patch, double tol)
{
    const FaceHandle face = patch.grid().ownerFace();
    const CorvexSurface* mesh = face.surface();
    if (face.index() == -1 || mesh == nullptr || !isLiveFace(*mesh, face.index()))
        return;
    // The side of the patch a run lies on, -1 for none.
    auto sideOf = [&](const LinkRun& run) {
        const bool alongS = near(run.from.v, run.to.v, tol);
        const double a = alongS ? run.from.u : run.from.v;
        const double b = alongS ? run.to.u : run.to.v;
        const double lo = alongS ? mLower.u : mLower.v;
        const double hi = alongS ? mUpper.u : mUpper.v;
        if (std::min(std::max(a, b), hi) - std::max(std::min(a, b), lo) <= tol)
            return -1;
        const double y = alongS ? run.from.v : run.from.u;
        if (near(y, alongS ? mLower.v : mUpper.u, tol))
            return alongS ? 0 : 1;
        if (near(y, alongS ? mUpper.v : mLower.u, tol))
            return alongS ? 2 : 3;
        return -1;
    };
    IFacePos own(mesh, face.index());
    LinkFractions corners;
    for (int32_t k = 0; k < own.getLinkCount(); ++k, ++own) {
        const LinkRuns runs = linkRuns(own, tol);
        int32_t sides[2] = {-1, -1};
        bool touches = false;
        for (int32_t i = 0; i < runs.count; ++i) {
            sides[i] = sideOf(runs.runs[i]);
            touches = touches || sides[i] != -1;
        }
        if (!touches)
            continue;
        const int32_t opposite = linkOrNone(*mesh, own.getLinkIndex(0)).Opp;
        const int32_t across = linkOrNone(*mesh, opposite).Face;
        if (across == -1 || !isLiveFace(*mesh, across))
            continue;
        PatchGridHandle grid = FnPatch(mSurface).getFaceGrid(across);
        if (grid.index() == -1)
            grid = getFacePatchLayout(*mSurface, across);
        if (grid.index() == -1 || !grid.isValid())
            continue;
        IFacePos them(mesh, across);
        if (!them.seekLink(opposite))
            continue;
        const LinkRuns theirs = linkRuns(them, tol);
        corners.clear();
        for (int32_t i = 0; i < theirs.count; ++i)
            appendRunCorners(grid.record(), theirs.runs[i], tol, corners);
        for (int32_t i = 0; i < runs.count; ++i) {
            const int32_t side = sides[i];
            if (side == -1)
                continue;
            const LinkRun& run = runs.runs[i];
            for (const double c : corners) {
                // Their fractions count from the far end of this link.
                const double f = 1.0 - c;
                if (f < run.start - 1e-12 || f > run.end + 1e-12)
                    continue;
                const TessParam p = run.at(f);
                mCandidates.push_back({side, side == 0 || side == 2 ? p.u : p.v, false});
            }
        }
    }
}

// Stops side by side in walk order, each side ending at its patch corner. A corner of this grid
// is a knot strictly inside the side and stays where it is; a corner from across within the
// tolerance of a patch corner or of another stop is that stop.
void PatchSideWalker::orderStops(double tol)
{
    std::sort(mCandidates.begin(), mCandidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.side != b.side)
            return a.side < b.side;
        return runsUp(a.side) ? a.along < b.along : a.along > b.along;
    });
    const TessParam corners[4] = {{mUpper.u, mLower.v}, {mUpper.u, mUpper.v}, {mLower.u, mUpper.v}, {mLower.u, mLower.v}};
    std::size_t next = 0;
    for (int32_t side = 0; side < 4 && !mCapped; ++side) {
        const bool alongU = side == 0 || side == 2;
        const TessParam start = corners[(side + 3) % 4];
        const TessParam end = corners[side];
        const double first = alongU ? start.u : start.v;
        const double stop = alongU ? end.u : end.v;
        const double sign = runsUp(side) ? 1.0 : -1.0;
        // Walked distances from the side's start; the last stop's and whether it is this grid's.
        const double length = sign * (stop - first);
        double last = 0.0;
        bool lastOwn = true;
        bool any = false;
        for (; next < mCandidates.size() && mCandidates[next].side == side; ++next) {
            const Candidate& c = mCandidates[next];
            const double d = sign * (c.along - first);
            if (c.own ? !(d > 0.0 && d < length) : !(d > tol && d < length - tol))
                continue;
            if (any && d - last <= tol) {
                if (!c.own || lastOwn)
                    continue;
                mStops.pop_back(); // this grid's corner takes the place of one from across
            } else if (static_cast<int32_t>(mStops.size()) >= kMaxSegments) {
                mCapped = true;
                break;
            }
            mStops.push_back({alongU ? TessParam{c.along, start.v} : TessParam{start.u, c.along}, side});
            last = d;
            lastOwn = c.own;
            any = true;
        }
        if (static_cast<int32_t>(mStops.size()) >= kMaxSegments) {
            mCapped = true;
            break;
        }
        mStops.push_back({end, side});
    }
}

void PatchSideWalker::advance()
{
    if (mDone)
        return;
    if (mNext >= mStops.size()) {
        mDone = true;
        return;
    }
    mSide = mStops[mNext].side;
    ++mNext;
    mDone = mNext == mStops.size();
}

TessParam PatchSideWalker::position() const { return mNext == 0 ? mLower : mStops[mNext - 1].at; }

TessParam PatchSideWalker::localPosition() const
{
    const TessParam p = position();
    return {p.u - mLower.u, p.v - mLower.v};
}

} // namespace cx4
