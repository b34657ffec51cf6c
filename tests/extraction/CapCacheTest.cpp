// The cap cache: the star-neighbourhood key (its order, tolerant match and canonical start),
// the sector faces and region vertices it lists, which stars cannot be cached, and a stored
// star's caps handed to a congruent one turned, renumbered and scaled.
#include "fixtures/LegacyMeshes.h"

#include "extraction/CapCache.h"
#include "extraction/RotatedLoop.h"
#include "legacy/Corvex.h"
#include "legacy/KnotGrid.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

using cxtest::LegacyStarShape;
using cxtest::legacyStarVertex;

cx4::RotatedLoop key(std::vector<uint32_t> zeros, std::vector<std::array<double, 3>> steps, double mean,
                     uint32_t start, bool valid = true)
{
    cx4::RotatedLoop loop;
    for (size_t i = 0; i < zeros.size(); ++i) {
        cx::SpokeProfile spoke;
        spoke.mZeroSteps = zeros[i];
        for (int k = 0; k < 3; ++k)
            spoke.mSteps[k] = i < steps.size() ? steps[i][k] : 1.0;
        loop.mSpokes.push_back(spoke);
    }
    loop.mMean = mean;
    loop.mStart = start;
    loop.mValid = valid;
    return loop;
}

TEST(RotatedLoop, OrdersByCountThenZerosFromTheStartThenMeanAndMatchesWithinTolerance)
{
    const cx4::RotatedLoop base = key({0, 1, 0, 0}, {}, 0.5, 0);
    // The same ring read from another start: equivalent in the order, and a match.
    const cx4::RotatedLoop turned = key({0, 0, 0, 1}, {}, 0.5, 2);
    EXPECT_FALSE(base < turned);
    EXPECT_FALSE(turned < base);
    EXPECT_TRUE(base.matches(turned));
    EXPECT_EQ(turned.zeroSteps(0), 0u);
    EXPECT_EQ(turned.zeroSteps(1), 1u);
    EXPECT_EQ(turned.zeroSteps(6), 0u);

    struct Case {
        cx4::RotatedLoop other;
        bool otherFirst, baseFirst, match;
    };
    const Case cases[] = {
        {key({0, 1, 0}, {}, 0.9, 0), true, false, false},             // fewer spokes first
        {key({0, 2, 0, 0}, {}, 0.1, 0), false, true, false},          // zeros before means
        {key({0, 1, 0, 0}, {}, 0.5 + 1e-11, 0), false, true, true},   // apart in order, a match
        {key({0, 1, 0, 0}, {{1, 1, 1 - 5e-11}}, 0.5, 0), false, false, true},
        {key({0, 1, 0, 0}, {{1, 1, 1 - 2e-10}}, 0.5, 0), false, false, false}, // beyond 1e-10
        {key({0, 1, 0, 0}, {}, 0.5, 0, false), false, false, false},  // built never matches fresh
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.other < base, c.otherFirst);
        EXPECT_EQ(base < c.other, c.baseFirst);
        EXPECT_EQ(base.matches(c.other), c.match);
    }
    EXPECT_TRUE(key({}, {}, 0, 0, false).matches(key({}, {}, 0, 0, false)));
}

TEST(RotatedLoop, TheCanonicalStartReadsTheSmallestZerosThenTheSmallestSteps)
{
    struct Case {
        std::vector<uint32_t> zeros;
        std::vector<std::array<double, 3>> steps;
        uint32_t start;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, {}, 0},                     // all alike: spoke 0
        {{0, 1, 0, 0}, {}, 2},                        // reads 0, 0, 0, 1
        {{1, 0, 1, 1}, {}, 1},
        {{0, 0, 0}, {{1, 1, 1}, {0.5, 1, 1}, {1, 1, 1}}, 1},
        {{0, 0, 0}, {{1, 0.5, 1}, {1, 1, 1}, {1, 1, 1}}, 0},
        {{0, 0, 0}, {{1, 1, 1}, {1, 1, 1 - 5e-11}, {1, 1, 1}}, 0}, // within 1e-10: alike
    };
    for (const Case& c : cases) {
        cx4::RotatedLoop loop = key(c.zeros, c.steps, 0.0, 7);
        loop.canonicalize();
        EXPECT_EQ(loop.mStart, c.start);
    }
}

TEST(CapCache, AStarListsItsSectorFacesWithTheirTurnsAndItsRegionVertices)
{
    // Face cycles started 0 to 3 places on from the star: its corner is (0, Lt), (Ls, Lt),
    // (Ls, 0), (0, 0) of the face, codes 3, 2, 1, 0, turns 3, 1, 2, 0.
    LegacyStarShape shape{5, 4, 0, {0, 1, 2, 3, 0}};
    const cx::Corvex mesh = cxtest::buildLegacyStar(shape);
    cx4::RotatedLoop loop;
    ASSERT_TRUE(loop.build(mesh, 0));
    ASSERT_EQ(loop.mSpokes.size(), 5u);
    EXPECT_DOUBLE_EQ(loop.mMean, 1.0);
    EXPECT_EQ(loop.mStart, 0u);
    std::vector<uint32_t> faces, turns, vertices;
    ASSERT_TRUE(cx::CapCache::sectorFaces(mesh, 0, loop, faces, turns));
    EXPECT_EQ(turns, (std::vector<uint32_t>{3, 1, 2, 0, 3}));
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(faces[k], 16 * k) << "sector " << k; // cell (0, 0) of sector k
    ASSERT_TRUE(cx::CapCache::regionVertices(mesh, 0, loop, vertices));
    ASSERT_EQ(vertices.size(), 6u * 5 + 1);
    EXPECT_EQ(vertices.back(), 0u);
    // Every vertex within two steps of the star along both sector directions, once.
    std::set<uint32_t> expected;
    for (uint32_t k = 0; k < 5; ++k) {
        for (uint32_t v = 0; v <= 2; ++v) {
            for (uint32_t u = 0; u <= 2; ++u)
                expected.insert(legacyStarVertex(shape, k, u, v));
        }
    }
    EXPECT_EQ(std::set<uint32_t>(vertices.begin(), vertices.end()), expected);
}

TEST(CapCache, StarsItCannotCacheAndAZeroLengthSpokeStep)
{
    cx::CapCache::resetForTesting();
    // A spoke ending within three steps (sectors of 2 x 2), the same closed by a virtual border
    // ring (the third step ends on a virtual vertex), a spoke running into another star.
    cx::Corvex ringed = cxtest::buildLegacyStar({5, 2, 0, {}});
    ASSERT_TRUE(ringed.buildVirtualBorder(1.0));
    for (cx::Corvex mesh : {cxtest::buildLegacyStar({5, 2, 0, {}}), ringed, cxtest::buildLegacyCube()}) {
        cx4::RotatedLoop loop;
        EXPECT_FALSE(cx::CapCache::lookup(mesh, 0, loop));
        EXPECT_FALSE(loop.mValid);
        EXPECT_FALSE(cx::CapCache::store(mesh, 0, loop));
    }
    EXPECT_TRUE(cx::CapCache::entries().empty());

    // Spoke 0's first edge of length 0: counted, and its sector blocks grow by a column or a row.
    const LegacyStarShape shape{5, 4, 0, {}};
    cx::Corvex mesh = cxtest::buildLegacyStar(shape);
    cxtest::setLegacyInterval(mesh, cxtest::legacyEdgeBetween(mesh, 0, legacyStarVertex(shape, 0, 1, 0)), 0.0);
    cx4::RotatedLoop loop;
    ASSERT_TRUE(loop.build(mesh, 0));
    EXPECT_EQ(loop.mSpokes[0].mZeroSteps, 1u);
    EXPECT_EQ(loop.mSpokes[0].mSteps[0], 1.0);
    std::vector<uint32_t> vertices;
    ASSERT_TRUE(cx::CapCache::regionVertices(mesh, 0, loop, vertices));
    EXPECT_EQ(vertices.size(), 1u + 3 * 3 + 3 * 6 + 2 * 4); // (z(i) + 2)(z(i + 1) + 3) per spoke
}

// One cell over each sector face of the star: sector k's term on its inner corner vertex has
// coefficient 100 k + j at j, and the star's term 1000 + j.
void giveSectorCaps(cx::Corvex& mesh, const LegacyStarShape& shape)
{
    for (uint32_t k = 0; k < shape.valence; ++k) {
        const uint32_t face = 16 * ((k + shape.valence - shape.firstSector) % shape.valence);
        auto cells = std::make_shared<cx::KnotGrid::Patches>(1);
        cx::BezierGrid4::Grid inner{}, star{};
        for (uint32_t j = 0; j < 16; ++j) {
            inner[j] = 100.0 * k + j;
            star[j] = 1000.0 + j;
        }
        (*cells)[0].reserveTerms(2);
        (*cells)[0].appendTerm(legacyStarVertex(shape, k, 1, 1), inner);
        (*cells)[0].appendTerm(0, star);
        const cx::ParamBox range = mesh.face(face).parameterRange(mesh);
        mesh.face(face).setKnotGrid(cx::safe_ptr<cx::KnotGrid>(
            std::make_shared<cx::KnotGrid>(std::vector<double>{0, range.s1}, std::vector<double>{0, range.t1},
                                           cx::safe_ptr<cx::KnotGrid::Patches>(cells))));
    }
}

// The coefficient of vertex w at the face's corner vertex x.
double cornerValue(const cx::Corvex& mesh, uint32_t face, uint32_t x, uint32_t w)
{
    uint32_t cell = 0, coefficient = 0;
    EXPECT_TRUE(cx::FaceMap::cornerTermIndex(mesh, face, 1, 1, x, cell, coefficient));
    cx::BezierGrid4::Grid grid{};
    mesh.face(face).knotGridHandle()->patch(cell)->coefficientsOf(w, grid);
    return grid[coefficient];
}

void scaleIntervals(cx::Corvex& mesh, double factor)
{
    for (uint32_t e = 0; e < mesh.edgeCount(); ++e)
        cxtest::setLegacyInterval(mesh, e, factor * mesh.edgeInterval(e));
}

TEST(CapCache, ACongruentStarGetsTheStoredCapsTurnedRenumberedAndScaled)
{
    // Spoke 1's first edge twice as long as the others. The second star lists its sectors from
    // sector 2, starts its face cycles elsewhere and has every interval doubled. The stored
    // star's own face cycles start at every place in turn too, so each turn code is stored.
    struct Case {
        std::vector<uint32_t> storedStarts, servedStarts;
    };
    const Case cases[] = {{{}, {1, 2, 3, 0, 1}}, {{0, 1, 2, 3, 0}, {}}, {{3, 2, 1, 0, 3}, {2, 3, 0, 1, 2}}};
    for (const Case& c : cases) {
        cx::CapCache::resetForTesting();
        const LegacyStarShape first{5, 4, 0, c.storedStarts};
        const LegacyStarShape second{5, 4, 2, c.servedStarts};
        cx::Corvex a = cxtest::buildLegacyStar(first);
        cx::Corvex b = cxtest::buildLegacyStar(second);
        scaleIntervals(b, 2.0);
        cxtest::setLegacyInterval(a, cxtest::legacyEdgeBetween(a, 0, legacyStarVertex(first, 1, 1, 0)), 2.0);
        cxtest::setLegacyInterval(b, cxtest::legacyEdgeBetween(b, 0, legacyStarVertex(second, 1, 1, 0)), 4.0);

        cx4::RotatedLoop keyA;
        EXPECT_FALSE(cx::CapCache::lookup(a, 0, keyA));
        ASSERT_TRUE(keyA.mValid);
        giveSectorCaps(a, first);
        ASSERT_TRUE(cx::CapCache::store(a, 0, keyA));
        ASSERT_EQ(cx::CapCache::entries().size(), 1u);

        cx4::RotatedLoop keyB;
        ASSERT_TRUE(cx::CapCache::lookup(b, 0, keyB));
        for (uint32_t k = 0; k < 5; ++k) {
            const uint32_t faceA = 16 * k;
            const uint32_t faceB = 16 * ((k + 3) % 5);
            const cx::KnotGrid& grid = *b.face(faceB).knotGridHandle();
            ASSERT_EQ(grid.mSKnots.size(), 2u);
            const cx::ParamBox range = b.face(faceB).parameterRange(b);
            EXPECT_EQ(grid.mSKnots.back() - grid.mSKnots.front(), range.s1 - range.s0) << k;
            EXPECT_EQ(grid.mTKnots.back() - grid.mTKnots.front(), range.t1 - range.t0) << k;
            const uint32_t inner = legacyStarVertex(first, k, 1, 1);
            for (const uint32_t x : {0u, legacyStarVertex(first, k, 1, 0), inner, legacyStarVertex(first, k, 0, 1)}) {
                EXPECT_EQ(cornerValue(b, faceB, x, inner), cornerValue(a, faceA, x, inner)) << k << " at " << x;
                EXPECT_EQ(cornerValue(b, faceB, x, 0), cornerValue(a, faceA, x, 0)) << k << " at " << x;
            }
        }
    }
}

TEST(CapCache, AKeyWithinToleranceIsFoundThoughItsMeanOrdersApart)
{
    // Spoke 1's first edge off by delta in the second star: within 1e-10 its key matches the
    // stored one although their means differ (neither orders equal to the other), and the
    // lookup's bracket round the mean still finds it; beyond 1e-10 it does not.
    struct Case {
        double delta;
        bool hit;
    };
    for (const Case& c : {Case{5e-11, true}, Case{-5e-11, true}, Case{3e-10, false}, Case{-3e-10, false}}) {
        cx::CapCache::resetForTesting();
        const LegacyStarShape shape{5, 4, 0, {}};
        cx::Corvex stored = cxtest::buildLegacyStar(shape);
        cx4::RotatedLoop storedKey;
        EXPECT_FALSE(cx::CapCache::lookup(stored, 0, storedKey));
        giveSectorCaps(stored, shape);
        ASSERT_TRUE(cx::CapCache::store(stored, 0, storedKey));

        cx::Corvex served = cxtest::buildLegacyStar(shape);
        cxtest::setLegacyInterval(served, cxtest::legacyEdgeBetween(served, 0, legacyStarVertex(shape, 1, 1, 0)),
                                  1.0 + c.delta);
        cx4::RotatedLoop key;
        ASSERT_TRUE(key.build(served, 0));
        EXPECT_TRUE(key < storedKey || storedKey < key) << c.delta;
        EXPECT_EQ(cx::CapCache::lookup(served, 0, key), c.hit) << c.delta;
        EXPECT_EQ(!served.face(0).knotGridHandle().isNull(), c.hit) << c.delta;
    }
}

TEST(CapCache, AGridNamingAVertexOutsideTheRegionIsNotStored)
{
    cx::CapCache::resetForTesting();
    const LegacyStarShape shape{5, 4, 0, {}};
    cx::Corvex mesh = cxtest::buildLegacyStar(shape);
    giveSectorCaps(mesh, shape);
    // Sector 2's face also names a vertex three steps out, which has no local number.
    cx::BezierFace& cell = (*mesh.face(32).knotGridHandle()->mCellPatches)[0];
    cell.growBy(1);
    cell.appendTerm(legacyStarVertex(shape, 2, 3, 3), cx::BezierGrid4::Grid{});
    cx4::RotatedLoop loop;
    EXPECT_FALSE(cx::CapCache::store(mesh, 0, loop));
    EXPECT_TRUE(loop.mValid);
    EXPECT_TRUE(cx::CapCache::entries().empty());
}

TEST(CapCache, AMirrorImageMatchesOnlyWhenItsRingIsSymmetric)
{
    struct Case {
        std::vector<double> firstSteps; // the first edge of spokes 0.. (1 when missing)
        bool match;
    };
    const Case cases[] = {{{1, 2}, true}, {{1, 2, 3}, false}};
    for (const Case& c : cases) {
        cx::Corvex meshes[2] = {cxtest::buildLegacyStar({5, 4, 0, {}}), cxtest::buildLegacyStar({5, 4, 0, {}, true})};
        cx4::RotatedLoop keys[2];
        for (int m = 0; m < 2; ++m) {
            for (uint32_t k = 0; k < c.firstSteps.size(); ++k)
                cxtest::setLegacyInterval(
                    meshes[m], cxtest::legacyEdgeBetween(meshes[m], 0, legacyStarVertex({5, 4, 0, {}}, k, 1, 0)),
                    c.firstSteps[k]);
            ASSERT_TRUE(keys[m].build(meshes[m], 0));
        }
        EXPECT_EQ(keys[0].matches(keys[1]), c.match);
    }
}

} // namespace
