/*
 * Describes the surroundings of a vertex as a ring of spokes that can be compared whichever edge
 * the ring starts from. build walks out along each edge, counts leading zero-length steps,
 * measures three more and scales them by the largest; canonicalize then picks the start spoke. The
 * spokes stay in ring order and readers add mStart, so the start must be settled before loops are
 * compared. operator< orders by size, zero counts and mean, while matches compares step by step.
 */
#include "extraction/RotatedLoop.h"

#include "extraction/CapCache.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Corvex.h"
#include "legacy/MeshWalker.h"

#include <cmath>

namespace cx4 {
namespace {

// The knot length of the walker's next step along its edge; -1 when it has none.
double nextStepLength(cx::MeshWalker& walker)
{
    if (!walker.valid() || !walker.onVertex())
        return -1.0;
    return walker.stepLength(0);
}

bool headsAlongEdge(const cx::MeshWalker& walker) { return walker.valid() && walker.headingEdge() != cx::NO_EDGE; }

// A step that ends on a virtual vertex has left the real mesh: the border ring's knots shape
// no cap, so a spoke reaching it ends within its three steps.
bool stillOnRealMesh(const cx::MeshWalker& walker)
{
    return walker.valid() && (!walker.onVertex() || cx::isRealVertex(walker.currentVertex()));
}

} // namespace

bool RotatedLoop::build(const cx::Corvex& mesh, uint32_t vertex)
{
    mValid = false;
    if (!cx::isRealVertex(vertex) || !mesh.isVertexValid(vertex))
        return false;
    const cx::AroundVertexIterator ring(vertex, mesh);
    if (!ring.valid() || ring.valence() == 0)
        return false;
    const uint32_t n = ring.valence();
    mSpokes.assign(n, cx::SpokeProfile{});
    double largest = 0.0;
    for (uint32_t p = 0; p < n; ++p) {
        cx::MeshWalker walker(mesh, vertex, ring.edgeAt(int32_t(p)), 0, 2);
        cx::SpokeProfile& spoke = mSpokes[p];
        // A walk along zero-length edges is bounded by the walker's own step cap.
        for (double t = nextStepLength(walker); std::abs(t) <= kTolerance; t = nextStepLength(walker)) {
            if (!headsAlongEdge(walker))
                return false;
            ++spoke.mZeroSteps;
            walker.advance();
            if (!stillOnRealMesh(walker))
                return false;
        }
        for (double& step : spoke.mSteps) {
            // The distance is reset so that distance() gives this step alone and not the way from
            // the vertex.
            walker.setDistance(0.0);
            walker.advance();
            if (!stillOnRealMesh(walker))
                return false;
            step = walker.distance();
            largest = std::max(largest, step);
        }
    }
    // The negated test refuses NaN as well as zero, so the division below has a finite positive
    // divisor.
    if (!(largest > 0.0) || !std::isfinite(largest))
        return false;
    const double scale = 1.0 / largest;
    // Compensated summation: carry holds what rounding lost in the last addition, so the mean
    // depends less on where the ring began. Steps 2, 4, 2 with largest 4 enter as 0.5, 1, 0.5.
    double sum = 0.0;
    double carry = 0.0;
    for (cx::SpokeProfile& spoke : mSpokes) {
        for (double& step : spoke.mSteps) {
            step *= scale;
            const double y = step - carry;
            const double t = sum + y;
            carry = (t - sum) - y;
            sum = t;
        }
    }
    mMean = sum / (3.0 * n);
    canonicalize();
    // The lists are dropped and just the verdict counts. Both calls are given this loop, so they
    // come after canonicalize.
    std::vector<uint32_t> faces, rotations, vertices;
    if (!cx::CapCache::sectorFaces(mesh, vertex, *this, faces, rotations) ||
        !cx::CapCache::regionVertices(mesh, vertex, *this, vertices))
        return false;
    mValid = true;
    return true;
}

// Chooses the rotation that reads least, position by position. Zero counts 1, 0, 2, 0 leave spokes
// 1 and 3 at position 0; at position 1 they read 2 and 1, so mStart is 3.
void RotatedLoop::canonicalize()
{
    const uint32_t n = uint32_t(mSpokes.size());
    mStart = 0;
    if (n == 0)
        return;
    std::vector<uint32_t> candidates(n);
    for (uint32_t c = 0; c < n; ++c)
        candidates[c] = c;
    // Keeps the candidates whose value at position i is the least (within slack); true once
    // one is left. A removed slot takes the last candidate, which is looked at next.
    const auto narrow = [&](uint32_t i, auto value, double slack) {
        auto least = value(candidates[0], i);
        for (const uint32_t c : candidates)
            least = std::min(least, value(c, i));
        for (size_t k = 0; k < candidates.size();) {
            // slack is a double, so unsigned counts are subtracted as doubles and cannot wrap.
            if (value(candidates[k], i) - slack > least) {
                candidates[k] = candidates.back();
                candidates.pop_back();
            } else {
                ++k;
            }
        }
        return candidates.size() == 1;
    };
    const auto zeros = [&](uint32_t c, uint32_t i) { return mSpokes[(c + i) % n].mZeroSteps; };
    for (uint32_t i = 0; i < n; ++i) {
        if (narrow(i, zeros, 0)) {
            mStart = candidates[0];
            return;
        }
    }
    // The first steps of all spokes are compared before any second step.
    for (uint32_t k = 0; k < 3; ++k) {
        const auto steps = [&](uint32_t c, uint32_t i) { return mSpokes[(c + i) % n].mSteps[k]; };
        for (uint32_t i = 0; i < n; ++i) {
            if (narrow(i, steps, kTolerance)) {
                mStart = candidates[0];
                return;
            }
        }
    }
    // The rotations left were within the slack of the least at every position, so one of them is
    // taken.
    mStart = candidates[0];
}

uint32_t RotatedLoop::zeroSteps(uint32_t i) const
{
    const uint32_t n = uint32_t(mSpokes.size());
    return n == 0 ? 0 : mSpokes[(mStart + i) % n].mZeroSteps;
}

// Steps count through the mean alone: loops with different steps but equal means are neither less
// nor greater, and matches must tell them apart.
bool RotatedLoop::operator<(const RotatedLoop& other) const
{
    const uint32_t na = uint32_t(mSpokes.size());
    const uint32_t nb = uint32_t(other.mSpokes.size());
    if (na != nb)
        return na < nb;
    for (uint32_t i = 0; i < na; ++i) {
        const uint32_t a = zeroSteps(i);
        const uint32_t b = other.zeroSteps(i);
        if (a != b)
            return a < b;
    }
    return mMean < other.mMean; // false for equal means and for NaN
}

bool RotatedLoop::matches(const RotatedLoop& other) const
{
    if (mValid != other.mValid || mSpokes.size() != other.mSpokes.size())
        return false;
    const uint32_t n = uint32_t(mSpokes.size());
    for (uint32_t i = 0; i < n; ++i) {
        // Each loop is read from its own start, so the same ring begun at another edge can match.
        const cx::SpokeProfile& a = mSpokes[(mStart + i) % n];
        const cx::SpokeProfile& b = other.mSpokes[(other.mStart + i) % n];
        if (a.mZeroSteps != b.mZeroSteps)
            return false;
        for (uint32_t k = 0; k < 3; ++k) {
            const double d = a.mSteps[k] - b.mSteps[k];
            // Written as a negated range so that a NaN difference is a mismatch.
            if (!(d >= -kTolerance && d <= kTolerance))
                return false;
        }
    }
    return true;
}

} // namespace cx4
