/*
 * These tests query grips and vertices through a read-only accessor on a surface in three states:
 * no grips, grips without a map, and grips with a map whose vertex 2 carries a compound grip.
 * Lookups that find nothing must answer -1 or a zero point rather than fail, and an accessor must
 * follow edits made after it was built. The later tests convert between grip indices and sector
 * positions in both directions, then measure widths, spans and offsets round a vertex. The last
 * ones check the free functions that step a position and convert directions, which need no
 * surface.
 */
#include "grips/FnGrip.h"

#include "GripTestSupport.h"
#include "fixtures/DebugCapture.h"
#include "foundation/Enums.h"
#include "grips/GripManips.h"

#include <gtest/gtest.h>

#include <memory>

using cx4::FnGrip;
using cx4::GripPos;
using griptest::compoundOf;
using griptest::GripSurface;
using griptest::point;

namespace {

// Vertex 2 carries the valence-3 compound grip {1, 1, 1} of grips 4..9: e0 = 4 at (0, 1, 0),
// e1 = 5 at (0, 1, 1), e2 = 6 at (1, 1, 0), e3 = 7 at (1, 1, 1), e4 = 8, e5 = 9.
struct CompoundFixture : GripSurface {
    // The argument fixes the numbering that the tests rely on: grips 0 to 3 belong to the four
    // vertices, so the compound entries start at 4.
    CompoundFixture() : GripSurface(4) { giveCompoundGrip(); }
    // Rewrites the whole entry list of vertex 2 with the spoke lengths unchanged. Entries go two
    // to a sector, the spoke grip first and the corner grip second, and -1 leaves a position
    // empty.
    void setEntries(const std::vector<int32_t>& entries)
    {
        grips->oddGripMap()->setCompoundGrip(2, compoundOf({1, 1, 1}, entries));
    }
};

} // namespace

// The two primary answers agree with comparing a grip to its vertex's grip when both lookups give
// -1: -1 equals -1, but 0 does not.
TEST(FnGrip, AnswersForASurfaceWithoutGrips)
{
    cx4::CorvexSurface surface;
    const FnGrip fn(surface);
    EXPECT_FALSE(fn.hasGrips());
    EXPECT_EQ(fn.getGripCount(), 0);
    EXPECT_FALSE(fn.isGripAlive(0));
    EXPECT_EQ(fn.getGripVert(0), -1);
    EXPECT_EQ(fn.getVertGrip(0), -1);
    EXPECT_TRUE(fn.isPrimaryGrip(-1));
    EXPECT_FALSE(fn.isPrimaryGrip(0));
    EXPECT_EQ(fn.getGripPoint(0), point(0, 0, 0, 0));
    EXPECT_EQ(fn.getVertPoint(0), point(0, 0, 0, 0));
    EXPECT_FALSE(fn.hasCompoundGrip(0));
}

TEST(FnGrip, WithoutAMapGripsAndVerticesShareTheirIndex)
{
    GripSurface fixture(3);
    // Erasing leaves a hole and renumbers nothing. The count stays 3, so it bounds the indices and
    // does not tell how many grips are alive.
    fixture.grips->grips().erase(1);
    const FnGrip fn(fixture.surface);
    EXPECT_EQ(fn.getGripCount(), 3);
    EXPECT_TRUE(fn.isGripAlive(0));
    EXPECT_FALSE(fn.isGripAlive(1));
    EXPECT_FALSE(fn.isGripAlive(-1));
    EXPECT_FALSE(fn.isGripAlive(3));
    // Whether or not grip 7 exists.
    EXPECT_EQ(fn.getGripVert(7), 7);
    EXPECT_EQ(fn.getVertGrip(7), 7);
    EXPECT_TRUE(fn.isPrimaryGrip(7));
    EXPECT_EQ(fn.getVertGrip(-1), -1);
    EXPECT_EQ(fn.getGripPos(2), GripPos{});
    EXPECT_EQ(fn.getVertPoint(2), point(2, 0, 0));
    EXPECT_EQ(fn.getGripPoint(9), point(0, 0, 0, 0));
}

TEST(FnGrip, WithAMapLookupsPastItsArraysReadNone)
{
    CompoundFixture fixture;
    const FnGrip fn(fixture.surface);
    EXPECT_EQ(fn.getGripVert(5), 2);
    EXPECT_EQ(fn.getVertGrip(2), 2);
    EXPECT_FALSE(fn.isPrimaryGrip(5));
    EXPECT_TRUE(fn.isPrimaryGrip(3));
    // Grips run from 0 to 9 and vertices from 0 to 3, so 10 and 4 are the first indices past the
    // arrays. Once a map exists there is no falling back to the same index.
    EXPECT_EQ(fn.getGripVert(10), -1);
    EXPECT_EQ(fn.getVertGrip(4), -1);
    EXPECT_TRUE(fn.isPrimaryGrip(-1));
    EXPECT_FALSE(fn.isPrimaryGrip(10));
    // The primary grip plus six entries make 7; a plain vertex has its primary grip alone.
    EXPECT_EQ(fn.getVertGripCount(2), 7);
    EXPECT_EQ(fn.getVertGripCount(1), 1);
    EXPECT_EQ(fn.getCompoundValence(2), 3);
}

// Guards against an accessor that keeps the extension or the map it found when constructed: both
// are added here after the accessor exists.
TEST(FnGrip, AnAccessorBuiltBeforeAnEditSeesWhatTheEditMade)
{
    GripSurface fixture(2);
    const FnGrip fn(fixture.surface);
    EXPECT_EQ(fn.getGripVert(1), 1); // looked up: no map
    cx4::TopologyManip edit(fixture.surface);
    edit.addManip(std::make_unique<cx4::CreateOddGripMapManip>(0));
    EXPECT_EQ(fn.getGripVert(1), -1) << "the new, empty map";

    cx4::CorvexSurface bare;
    const FnGrip onBare(bare);
    EXPECT_FALSE(onBare.hasGrips());
    cx4::TopologyManip create(bare);
    create.createExtension(0);
    EXPECT_TRUE(onBare.hasGrips());
}

// The worked example of the compound-grip layout: valence 3, every spoke length 1.
TEST(FnGrip, FindsGripsAndPositionsOfAValenceThreeCompoundGrip)
{
    CompoundFixture fixture;
    const FnGrip fn(fixture.surface);
    EXPECT_EQ(fn.getCompoundGrip(2).spokeEnd(2), 12);
    EXPECT_EQ(fn.getGripAt(2, 0, 0, 1), 6) << "one step out on spoke 1 is e2";
    EXPECT_EQ(fn.getGripAt(2, 2, 0, 1), 4) << "from sector 2 spoke 0 follows: e0";
    EXPECT_EQ(fn.getGripAt(2, 1, 0, 0), 2) << "(S, 0, 0) is the primary grip";
    EXPECT_EQ(fn.getGripPos(7), (GripPos{1, 1, 1}));

    // In entry order, e = 2 * S + J with I = 1, so e3 is (1, 1, 1). The loop checks that the two
    // lookups are inverse to each other.
    const GripPos positions[] = {{0, 1, 0}, {0, 1, 1}, {1, 1, 0}, {1, 1, 1}, {2, 1, 0}, {2, 1, 1}};
    for (int32_t e = 0; e < 6; ++e) {
        EXPECT_EQ(fn.getGripPos(4 + e), positions[e]) << "e" << e;
        EXPECT_EQ(fn.getGripAt(2, positions[e]), 4 + e) << "e" << e;
    }
    EXPECT_EQ(fn.getGripPos(2), GripPos{}) << "the primary grip";

    for (int32_t s = 0; s < 3; ++s)
        EXPECT_EQ(fn.getSectorWidth(2, s), 2) << s;
    // Spoke 1 has sector 0 on one side and sector 1 on the other, each 2 wide. They share the
    // spoke's own row, so the span is 2 + 2 - 1 = 3.
    EXPECT_EQ(fn.getSectorSpan(2, 1), 3);
    EXPECT_EQ(fn.getSpokeSize(2, 1), 2);
    EXPECT_EQ(fn.getSpokeEnd(2, 1), (GripPos{1, 1, 0}));
    EXPECT_EQ(fn.getSpokeEndGrip(2, 1), 6);
    EXPECT_EQ(fn.getSectorCorner(2, 1), (GripPos{1, 1, 1}));
    EXPECT_EQ(fn.getSectorCornerGrip(2, 1), 7);
    // The sector before 0 wraps round to 2, whose corner is e5, grip 9.
    EXPECT_EQ(fn.getPrevSectorCorner(2, 0), (GripPos{2, 1, 1}));
    EXPECT_EQ(fn.getPrevSectorCornerGrip(2, 0), 9);

    // A vertex without a compound grip answers for a plain vertex.
    EXPECT_EQ(fn.getSectorWidth(1, 0), 1);
    EXPECT_EQ(fn.getSectorSpan(1, 0), 1);
    EXPECT_EQ(fn.getSpokeSize(1, 0), 1);
    // The corner keeps the sector it was asked for, while the spoke end below is the default
    // position; both still stand for the primary grip.
    EXPECT_EQ(fn.getSectorCorner(1, 2), (GripPos{2, 0, 0}));
    EXPECT_EQ(fn.getSpokeEnd(1, 2), GripPos{});
    EXPECT_EQ(fn.getSectorCornerGrip(1, 2), 1);
    EXPECT_EQ(fn.getSpanOffset(1, {0, 1, 0}, 0, true), 0);
}

TEST(FnGrip, ASectorWhoseFarCornerIsEmptyIsOneWide)
{
    CompoundFixture fixture;
    // Entry e1, the corner of sector 0, becomes empty. The other grips keep their numbers, so only
    // that sector narrows.
    fixture.setEntries({4, -1, 6, 7, 8, 9});
    const FnGrip fn(fixture.surface);
    EXPECT_EQ(fn.getSectorWidth(2, 0), 1);
    EXPECT_EQ(fn.getSectorWidth(2, 1), 2);
    // With no corner grip, the far corner falls back to the end of the sector's own spoke, e0.
    EXPECT_EQ(fn.getSectorCorner(2, 0), (GripPos{0, 1, 0}));
    EXPECT_EQ(fn.getSectorCornerGrip(2, 0), 4);
    // Span of spoke 1: its own sector's width, and no more, as sector 0 is narrower than the
    // spoke.
    EXPECT_EQ(fn.getSectorSpan(2, 1), 2);
    EXPECT_EQ(fn.getSectorSpan(2, 0), 2);
    EXPECT_EQ(fn.getGripAt(2, 0, 1, 1), -1) << "an empty position";
}

TEST(FnGrip, ValidPositionsStayInsideTheCompoundGrip)
{
    CompoundFixture fixture;
    const FnGrip fn(fixture.surface);
    // On vertex 2 the sector must lie in 0..2 and both offsets in 0..1. Vertex 1 has no compound
    // grip, so its offsets must be 0, yet sector 5 is accepted.
    const struct {
        int32_t vert;
        GripPos pos;
        bool valid;
    } cases[] = {
        {2, {0, 0, 0}, true}, {2, {2, 1, 1}, true},  {2, {0, 0, 1}, true},
        {2, {3, 1, 0}, false}, {2, {-1, 1, 0}, false}, {2, {0, 2, 0}, false},
        {2, {0, 1, 2}, false}, {2, {0, -1, 0}, false}, {1, {0, 0, 0}, true},
        {1, {0, 1, 0}, false}, {1, {5, 0, 0}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fn.isValidGripPos(c.vert, c.pos), c.valid) << c.vert << " " << c.pos;
        if (!c.valid) {
            EXPECT_EQ(fn.getGripAt(c.vert, c.pos), -1) << c.vert << " " << c.pos;
        }
    }
}

TEST(FnGrip, SpanOffsetsPlaceGripsOnTheRowAcrossASpoke)
{
    CompoundFixture fixture;
    const FnGrip fn(fixture.surface);
    // Spoke 1: its sector 1, the next sector 2, the previous sector 0.
    const struct {
        // Here t is the signed distance from spoke 1, positive towards sector 0. The offset is 1 +
        // t when counted from the far corner of sector 1 and 1 - t from the other end, so the pair
        // adds up to 2, one less than the span. For (0, 1, 1), t = 1 gives 2 and 0.
        GripPos pos;
        bool fromFar;
        int32_t offset;
    } cases[] = {
        {{0, 0, 0}, true, 1},  {{0, 0, 0}, false, 1}, // width 2; sector 0 as wide as the spoke
        {{1, 1, 1}, true, 0},  {{1, 1, 1}, false, 2}, // t = -J
        {{2, 1, 0}, true, 0},  {{2, 1, 0}, false, 2}, // t = -I
        {{0, 1, 1}, true, 2},  {{0, 1, 1}, false, 0}, // t = I
    };
    for (const auto& c : cases)
        EXPECT_EQ(fn.getSpanOffset(2, c.pos, 1, c.fromFar), c.offset) << c.pos << c.fromFar;
}

// In sector 0's frame, spokes 0, 1, 2 and 3 point north, west, south and east. Position (5, 0, 1)
// is sector 1, one south along spoke 2; a step east gives (2, 1, 1), one south and one east.
TEST(GripPos, StepsAcrossTheSectorsOfARegularVertex)
{
    const struct {
        GripPos from;
        int32_t direction;
        GripPos to;
    } cases[] = {
        {{0, 0, 0}, cx4::NORTH, {0, 1, 0}},
        {{0, 0, 0}, cx4::EAST, {3, 1, 0}},
        {{0, 0, 0}, cx4::SOUTH, {1, 0, 1}}, // the grip (2, 1, 0) names too
        {{0, 0, 0}, cx4::WEST, {0, 0, 1}},
        {{2, 1, 0}, cx4::NORTH, {2, 0, 0}}, // turned into the sector's frame first
        {{1, 2, 1}, cx4::NORTH, {1, 2, 0}},
        {{5, 0, 1}, cx4::EAST, {2, 1, 1}},  // sectors counted modulo 4
        {{0, 1, 1}, cx4::INVALID_DIRECTION, {0, 1, 1}},
    };
    for (const auto& c : cases) {
        GripPos pos = c.from;
        // The step changes the position in place and returns a reference to it, so calls can be
        // chained.
        EXPECT_EQ(&GripPos::step(pos, c.direction), &pos);
        EXPECT_EQ(pos, c.to) << c.from << " " << c.direction;
    }
}

TEST(FnGrip, DirectionsTurnIntoCompassIndicesAndBack)
{
    // Compass indices count round the opposite way: (4 - d) % 4. The mapping is its own inverse.
    const int32_t compass[] = {0, 3, 2, 1};
    for (int32_t d = 0; d < 4; ++d) {
        EXPECT_EQ(cx4::directionToCompass(d), compass[d]);
        EXPECT_EQ(cx4::directionToCompass(cx4::directionToCompass(d)), d);
    }
    EXPECT_EQ(cx4::directionToCompass(4), cx4::INVALID_DIRECTION);
    EXPECT_EQ(cx4::directionToCompass(-1), cx4::INVALID_DIRECTION);

    // The arguments are value, modulus and step: (3 + 4) mod 5 = 2. Results are never negative in
    // these cases, as -7 mod 3 gives 2, and a modulus of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(cx4::cyclicAdd(3, 5, 4), 2);
    EXPECT_EQ(cx4::cyclicAdd(0, 5, -1), 4);
    EXPECT_EQ(cx4::cyclicAdd(-7, 3, 0), 2);
    EXPECT_EQ(cx4::cyclicAdd(3, 0, 1), 0);
}
