// Star configuration keys: start-spoke choice, scaling, mean, equality under rotation, and the
// refusal of unfinished or degenerate keys.
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "patches/StarKey.h"
#include "patches/StarReadMemo.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

using namespace cx4;

namespace {

StarKey keyOf(std::vector<StarSpoke> spokes, int32_t mode = 0)
{
    StarKey key;
    key.mMode = mode;
    key.mSpokes = std::move(spokes);
    key.mStartSpoke = static_cast<uint8_t>(key.mSpokes.size());
    return key;
}

StarKey finished(StarKey key)
{
    if (key.mMode == 0)
        key.chooseStartSpoke();
    key.normalize();
    key.computeMean();
    key.mComplete = true;
    return key;
}

// A star patch of uniform intervals with a grip at every vertex.
cxtest::TestMesh starPatchWithGrips(CorvexSurface& surface, int32_t valence, int32_t rings)
{
    cxtest::TestMesh mesh;
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildStarPatch(manip, valence, rings);
        manip.commitStep();
    }
    cxtest::addVertexGrips(surface);
    return mesh;
}

} // namespace

TEST(StarKey, AlikeSpokesOfValenceFive)
{
    const StarKey key = finished(keyOf(std::vector<StarSpoke>(5, StarSpoke{0, 1.0, 2.0})));
    EXPECT_EQ(key.mStartSpoke, 0);
    EXPECT_DOUBLE_EQ(key.mMean, 0.75);
    for (const StarSpoke& spoke : key.mSpokes) {
        EXPECT_EQ(spoke.mFirst, 0.5);
        EXPECT_EQ(spoke.mSecond, 1.0);
    }
    EXPECT_TRUE(key.isUsable());
}

TEST(StarKey, StartSpokeChoice)
{
    struct Case {
        const char* name;
        std::vector<StarSpoke> spokes;
        int expected;
    };
    const std::vector<Case> cases = {
        // Spoke 1 alone has the fewest zeros: removal refills the examined place from the back.
        {"fewest zeros", {{2, 1, 1}, {0, 1, 1}, {1, 1, 1}, {1, 1, 1}, {3, 1, 1}}, 1},
        {"fewest zeros last", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 1, 1}}, 3},
        {"zeros before first interval", {{0, 1, 1}, {1, 5, 5}, {0, 2, 1}, {0, 1, 3}}, 2},
        // The tie on the second interval leaves 3 in front: it filled the place of the removed 0.
        {"second interval narrows", {{0, 2, 1}, {0, 2, 3}, {0, 1, 9}, {0, 2, 3}}, 3},
        {"all alike takes the first", {{0, 1, 1}, {0, 1, 1}, {0, 1, 1}}, 0},
    };
    for (const Case& c : cases) {
        StarKey key = keyOf(c.spokes);
        key.chooseStartSpoke();
        EXPECT_EQ(key.mStartSpoke, c.expected) << c.name;
    }
}

TEST(StarKey, MeanCountsUsedExtrasAndZeroIntervals)
{
    // Mode 1: one extra of 4 among spokes (1,2) and (zero, 2, 4); largest 4.
    StarKey key = keyOf({{0, 1.0, 2.0}, {1, 2.0, 4.0}}, 1);
    key.mExtras[0] = 4.0;
    key.mExtras[1] = 100.0;  // unused in mode 1
    key.normalize();
    key.computeMean();
    EXPECT_EQ(key.mExtras[0], 1.0);
    EXPECT_EQ(key.mExtras[1], 100.0);
    EXPECT_EQ(key.mSpokes[1].mSecond, 1.0);
    EXPECT_DOUBLE_EQ(key.mMean, (1.0 + 0.75 + 1.5) / (1 + 2 + 3));
}

TEST(StarKey, AllZeroKeyStaysFinite)
{
    // Nothing to scale by: the key must not be divided by zero, whether its extras are zero or
    // were never found (-1).
    for (double extra : {0.0, -1.0}) {
        StarKey key = keyOf(std::vector<StarSpoke>(3, StarSpoke{0, 0.0, 0.0}), 2);
        key.mExtras[0] = extra;
        key.mExtras[1] = extra;
        key = finished(key);
        EXPECT_TRUE(key.isUsable()) << extra;
        EXPECT_EQ(key.mExtras[0], extra);
        EXPECT_DOUBLE_EQ(key.mMean, 2.0 * extra / 8.0);
    }
}

TEST(StarKey, UnfinishedKeyHasNoMeanAndIsNotUsable)
{
    StarKey key = keyOf(std::vector<StarSpoke>(4, StarSpoke{0, 1.0, 2.0}));
    EXPECT_EQ(key.mMean, 0.0);
    EXPECT_FALSE(key.isUsable());
    StarKey nonFinite = finished(keyOf(std::vector<StarSpoke>(4, StarSpoke{0, 1.0, 2.0})));
    nonFinite.mSpokes[2].mSecond = std::nan("");
    EXPECT_FALSE(nonFinite.isUsable());
}

TEST(StarKey, Equality)
{
    const std::vector<StarSpoke> spokes = {{0, 1.0, 2.0}, {0, 4.0, 1.0}, {1, 2.0, 2.0}, {0, 1.0, 1.0}};
    StarKey base = finished(keyOf(spokes, 1));
    base.mStartSpoke = 1;
    // The same spokes turned by one place, start spoke following them.
    std::vector<StarSpoke> turned(spokes.begin() + 1, spokes.end());
    turned.push_back(spokes[0]);
    StarKey rotated = finished(keyOf(turned, 1));
    rotated.mStartSpoke = 0;
    EXPECT_TRUE(StarKey::equals(base, rotated));
    EXPECT_TRUE(StarKey::equals(rotated, base));

    struct Case {
        const char* name;
        void (*change)(StarKey&);
    };
    const std::vector<Case> differ = {
        {"start spoke", [](StarKey& k) { k.mStartSpoke = 2; }},
        {"mode", [](StarKey& k) { k.mMode = 2; }},
        {"used extra", [](StarKey& k) { k.mExtras[0] = 0.5; }},
        {"mean", [](StarKey& k) { k.mMean += 1e-15; }},
        {"zero count", [](StarKey& k) { k.mSpokes[3].mZeroCount = 2; }},
        {"second interval", [](StarKey& k) { k.mSpokes[0].mSecond = 0.75; }},
        {"spoke count", [](StarKey& k) { k.mSpokes.push_back(k.mSpokes[0]); }},
        {"complete flag", [](StarKey& k) { k.mComplete = false; }},
    };
    for (const Case& c : differ) {
        StarKey changed = rotated;
        c.change(changed);
        EXPECT_FALSE(StarKey::equals(base, changed)) << c.name;
    }
    StarKey unusedExtra = rotated;
    unusedExtra.mExtras[1] = 7.0;
    EXPECT_TRUE(StarKey::equals(base, unusedExtra));
}

TEST(StarKey, BuiltKeysOfSymmetricGripsAreEqual)
{
    // Uniform intervals round a valence-5 star, three rings deep: the grips at corresponding
    // places in the five sectors see one configuration.
    constexpr int32_t valence = 5;
    constexpr int32_t rings = 3;
    CorvexSurface surface;
    const cxtest::TestMesh mesh = starPatchWithGrips(surface, valence, rings);
    const int32_t star = mesh.vert(0);

    StarKey own;
    ASSERT_TRUE(own.build(surface, star, star));
    EXPECT_EQ(own.mMode, 0);
    ASSERT_EQ(own.mSpokes.size(), 5u);
    for (const StarSpoke& spoke : own.mSpokes) {
        EXPECT_EQ(spoke.mZeroCount, 0);
        EXPECT_EQ(spoke.mFirst, 1.0);
        EXPECT_EQ(spoke.mSecond, 1.0);
    }
    EXPECT_EQ(own.mStartSpoke, 0);
    EXPECT_EQ(own.mMean, 1.0);
    EXPECT_TRUE(own.isUsable());

    struct Case {
        const char* name;
        int32_t mode;
        int32_t (*vertOfSector)(int32_t k);
    };
    const std::vector<Case> cases = {
        {"on a spoke", 1, [](int32_t k) { return 1 + k * rings; }},
        {"across a face", 2, [](int32_t k) { return 1 + valence * rings + (k * rings) * rings; }},
    };
    for (const Case& c : cases) {
        std::vector<StarKey> keys(valence);
        std::set<int32_t> starts;
        for (int32_t k = 0; k < valence; ++k) {
            const int32_t vert = mesh.vert(c.vertOfSector(k));
            ASSERT_TRUE(keys[static_cast<size_t>(k)].build(surface, vert, star)) << c.name << " " << k;
            const StarKey& key = keys[static_cast<size_t>(k)];
            EXPECT_EQ(key.mMode, c.mode) << c.name << " " << k;
            EXPECT_LT(key.mStartSpoke, valence) << c.name << " " << k;
            for (int32_t e = 0; e < c.mode; ++e)
                EXPECT_EQ(key.mExtras[e], 1.0) << c.name << " " << k;
            EXPECT_EQ(key.mMean, 1.0) << c.name << " " << k;
            starts.insert(key.mStartSpoke);
            EXPECT_TRUE(StarKey::equals(keys[0], key)) << c.name << " " << k;
        }
        EXPECT_EQ(starts.size(), static_cast<size_t>(valence)) << c.name << ": one start per sector";
        EXPECT_FALSE(StarKey::equals(own, keys[0])) << c.name;
    }
}

// Keys built while a star-read memo is open read the spokes a key built without one reads, also
// after an edit made inside the memo's scope lengthens a spoke's first interval.
TEST(StarKey, SpokeMemoFollowsEdits)
{
    constexpr int32_t valence = 5;
    constexpr int32_t rings = 3;
    CorvexSurface surface;
    const cxtest::TestMesh mesh = starPatchWithGrips(surface, valence, rings);
    const int32_t star = mesh.vert(0);
    const int32_t onSpoke = mesh.vert(1 + 2 * rings);
    const auto spokesOf = [&](int32_t grip) {
        StarKey key;
        EXPECT_TRUE(key.build(surface, grip, star));
        std::vector<double> out{key.mMean, key.mExtras[0]};
        for (const StarSpoke& spoke : key.mSpokes)
            out.insert(out.end(), {static_cast<double>(spoke.mZeroCount), spoke.mFirst, spoke.mSecond});
        return out;
    };

    const std::vector<double> before = spokesOf(onSpoke);
    std::vector<double> kept;
    std::vector<double> keptAfterEdit;
    {
        const StarReadMemo memo(&surface);
        spokesOf(star); // walks the spokes and keeps them
        kept = spokesOf(onSpoke);
        TopologyManip manip(surface);
        manip.setInterval(mesh.edge(0, 1), 2.0);
        manip.commitStep();
        keptAfterEdit = spokesOf(onSpoke);
    }
    const std::vector<double> after = spokesOf(onSpoke);
    ASSERT_NE(after, before) << "the edit lengthens a spoke";

    struct Case {
        const char* name;
        const std::vector<double>& kept;
        const std::vector<double>& expected;
    };
    const std::vector<Case> cases = {
        {"read from the memo", kept, before},
        {"after an edit in the memo's scope", keptAfterEdit, after},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.kept, c.expected) << c.name;
}
