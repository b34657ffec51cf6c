// The process-wide store of solved star pieces: sample numbering, exact matching inside the
// tolerance window of the mean, storing order among equivalent keys, and refusal of unfinished
// or degenerate keys.
#include "bfun/ElemRef.h"
#include "bfun/FnBFun.h"
#include "fixtures/TestMeshes.h"
#include "navigation/VertCompass.h"
#include "patches/PatchHandle.h"
#include "patches/StarCorner.h"
#include "patches/StarSolutionCache.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

using namespace cx4;

namespace {

StarKey completeKey(std::vector<StarSpoke> spokes, int32_t mode = 0)
{
    StarKey key;
    key.mMode = mode;
    key.mSpokes = std::move(spokes);
    key.mStartSpoke = 0;
    key.normalize();
    key.computeMean();
    key.mComplete = true;
    return key;
}

StarKey valenceFive()
{
    return completeKey(std::vector<StarSpoke>(5, StarSpoke{0, 1.0, 2.0}));
}

class StarSolutionCacheTest : public ::testing::Test {
protected:
    void SetUp() override { StarSolutionCache::instance().reset(); }
    void TearDown() override { StarSolutionCache::instance().reset(); }
    StarSolutionCache& cache() { return StarSolutionCache::instance(); }
};

} // namespace

TEST(StarSampleNumbering, SharedSamplesGetOneNumber)
{
    const StarKey key = valenceFive();
    struct Case {
        int32_t face, column, row, i, j;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 0, 0},     // the corner at the star vertex
        {3, 0, 0, 0, 0, 0},     // shared by every face
        {0, 0, 0, 1, 0, 1},
        {0, 2, 2, 3, 3, 90},    // the last sample face 0 owns
        {4, 0, 1, 0, 2, 5},     // on the spoke edge shared with face 0's point (5, 0)
        {0, 1, 0, 2, 0, 5},
        {1, 0, 0, 1, 0, 91},
        {5, 0, 0, 1, 0, 1},     // face c is face 0
        {-1, 0, 0, 1, 0, 361},  // face -1 is face c - 1
        {4, 2, 2, 3, 3, 450},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sampleGridIndex(key, c.face, c.column, c.row, c.i, c.j), c.expected)
            << "face " << c.face << " cell " << c.column << "," << c.row << " coefficient " << c.i
            << "," << c.j;
    StarKey empty;
    EXPECT_EQ(sampleGridIndex(empty, 3, 1, 1, 1, 1), 4 + 36);
}

TEST_F(StarSolutionCacheTest, EmptyCacheMisses)
{
    EXPECT_EQ(cache().lookup(valenceFive(), 1e-5), nullptr);
}

TEST_F(StarSolutionCacheTest, HitNeedsExactEqualityWithinTheWindow)
{
    const StarKey stored = valenceFive();
    ASSERT_TRUE(cache().store(stored, {1.0, 2.0}));

    const std::vector<double>* hit = cache().lookup(stored, 1e-5);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(*hit, (std::vector<double>{1.0, 2.0}));

    // Scaled configurations share the entry.
    const StarKey scaled = completeKey(std::vector<StarSpoke>(5, StarSpoke{0, 3.0, 6.0}));
    EXPECT_NE(cache().lookup(scaled, 1e-5), nullptr);

    // Mean within tol, one spoke different: a candidate but no match.
    StarKey near = stored;
    near.mSpokes[2].mFirst = 0.5 + 1e-9;
    near.mMean += 1e-10;
    EXPECT_EQ(cache().lookup(near, 1e-5), nullptr);

    // The same spokes turned, start spoke following: a hit.
    StarKey unlike = completeKey({{0, 1.0, 2.0}, {0, 2.0, 2.0}, {0, 1.0, 2.0}, {0, 1.0, 2.0}, {0, 1.0, 2.0}});
    StarKey turned = completeKey({{0, 1.0, 2.0}, {0, 1.0, 2.0}, {0, 1.0, 2.0}, {0, 2.0, 2.0}, {0, 1.0, 2.0}});
    unlike.mStartSpoke = 1;
    turned.mStartSpoke = 3;
    ASSERT_TRUE(cache().store(unlike, {7.0}));
    const std::vector<double>* turnedHit = cache().lookup(turned, 1e-5);
    ASSERT_NE(turnedHit, nullptr);
    EXPECT_EQ(turnedHit->front(), 7.0);

    // Other mode or spoke count with the same mean: never a candidate.
    StarKey otherMode = stored;
    otherMode.mMode = 1;
    otherMode.mExtras[0] = 1.0;
    EXPECT_EQ(cache().lookup(otherMode, 1e-5), nullptr);
    StarKey fewer = completeKey(std::vector<StarSpoke>(4, StarSpoke{0, 1.0, 2.0}));
    EXPECT_EQ(fewer.mMean, stored.mMean);
    EXPECT_EQ(cache().lookup(fewer, 1e-5), nullptr);
}

TEST_F(StarSolutionCacheTest, EquivalentKeysKeepStoringOrder)
{
    // Same mode, spoke count and mean; the second also equals the first exactly.
    const StarKey first = valenceFive();
    StarKey other = completeKey({{0, 1.0, 2.0}, {0, 2.0, 1.0}, {0, 1.0, 2.0}, {0, 1.0, 2.0}, {0, 1.0, 2.0}});
    ASSERT_EQ(other.mMean, first.mMean);
    ASSERT_TRUE(cache().store(other, {3.0}));
    ASSERT_TRUE(cache().store(first, {1.0}));
    ASSERT_TRUE(cache().store(first, {2.0}));
    EXPECT_EQ(cache().size(), 3u);
    EXPECT_EQ(cache().lookup(first, 1e-5)->front(), 1.0);
    EXPECT_EQ(cache().lookup(other, 1e-5)->front(), 3.0);
}

TEST_F(StarSolutionCacheTest, UnfinishedOrDegenerateKeysAreNeverStoredOrApplied)
{
    // A spoke that ran out of intervals stops the key: two different configurations stopping
    // at the same spoke must not share a solution.
    StarKey unfinished;
    unfinished.mSpokes.assign(5, StarSpoke{});
    unfinished.mSpokes[0] = {0, 1.0, 2.0};
    EXPECT_FALSE(cache().store(unfinished, {1.0}));
    EXPECT_EQ(cache().size(), 0u);
    EXPECT_EQ(cache().lookup(unfinished, 1e-5), nullptr);

    StarKey nonFinite = valenceFive();
    nonFinite.mMean = std::nan("");
    EXPECT_FALSE(cache().store(nonFinite, {1.0}));
    StarKey infinite = valenceFive();
    infinite.mSpokes[1].mSecond = INFINITY;
    EXPECT_FALSE(cache().store(infinite, {1.0}));
    EXPECT_EQ(cache().size(), 0u);

    // A stored complete key is still found after the refusals, and an unfinished key with the
    // same spokes does not reach it.
    ASSERT_TRUE(cache().store(valenceFive(), {4.0}));
    StarKey sameButUnfinished = valenceFive();
    sameButUnfinished.mComplete = false;
    EXPECT_EQ(cache().lookup(sameButUnfinished, 1e-5), nullptr);
    EXPECT_EQ(cache().lookup(nonFinite, 1e-5), nullptr);
    EXPECT_NE(cache().lookup(valenceFive(), 1e-5), nullptr);
}

TEST_F(StarSolutionCacheTest, ApplyWritesEverySampleIntoThePieces)
{
    CorvexSurface surface;
    TopologyManip manip(surface);
    const cxtest::TestMesh mesh = cxtest::buildStar(manip, 5);
    manip.commitStep();
    FnBFun fn(&surface);
    const int32_t star = mesh.vert(0);
    const uint32_t grip = 0;
    for (int32_t k = 0; k < 5; ++k)
        fn.createElem(ElemOrigin{}, grip, static_cast<uint32_t>(mesh.face(k)));

    const StarKey key = valenceFive();
    std::vector<double> solution(451);
    for (size_t i = 0; i < solution.size(); ++i)
        solution[i] = static_cast<double>(i);

    // A miss touches nothing.
    EXPECT_FALSE(cache().apply(surface, grip, star, key));
    EXPECT_FALSE(findStarPieceElem(surface, grip, static_cast<uint32_t>(mesh.face(0))).isExplicit());

    ASSERT_TRUE(cache().store(key, solution));
    ASSERT_TRUE(cache().apply(surface, grip, star, key));

    std::set<int32_t> read;
    int32_t written = 0;
    VertCompass compass(&surface, star);
    for (int32_t n = 0; n < 5; ++n, ++compass) {
        const ElemRef elem = findStarPieceElem(surface, grip, static_cast<uint32_t>(compass.getFaceIndex(0)));
        ASSERT_NE(elem.elem(), kNoElem);
        const PatchGridHandle grid = elem.patchGrid();
        ASSERT_EQ(grid.getSCount(), 3);
        ASSERT_EQ(grid.getTCount(), 3);
        for (int32_t t = 0; t < 3; ++t)
            for (int32_t u = 0; u < 3; ++u) {
                std::vector<double> values(16);
                grid.patchAt(t, u).controlData().read(values.data(), 16);
                for (int32_t w = 0; w < 4; ++w)
                    for (int32_t i = 0; i < 4; ++i) {
                        const int32_t sample = sampleGridIndex(key, n, t, u, w, i);
                        EXPECT_EQ(values[static_cast<size_t>(w + 4 * i)], sample)
                            << "face " << n << " cell " << t << "," << u << " coefficient " << w << "," << i;
                        read.insert(sample);
                        ++written;
                    }
            }
    }
    EXPECT_EQ(written, 5 * 9 * 16);
    EXPECT_EQ(read.size(), 451u);
    EXPECT_EQ(*read.rbegin(), 450);

    // The grip has no Elem round another vertex's faces: still a hit, nothing written there.
    EXPECT_EQ(findStarPieceElem(surface, 7, static_cast<uint32_t>(mesh.face(0))).elem(), kNoElem);
    EXPECT_TRUE(cache().apply(surface, 7, star, key));
}
