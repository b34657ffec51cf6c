// The span arithmetic of face knot frames: corner ratios and edge blends by corner, and the
// value between two others by distance, with spans that sum to nothing.
#include "navigation/FaceKnotFrame.h"

#include <gtest/gtest.h>

#include <cmath>

using cx4::FaceKnotFrame;

namespace {

// Spans s0..s5 = 1..6: every ratio differs, so a span taken from the wrong slot shows.
FaceKnotFrame distinctSpans(bool valid = true)
{
    FaceKnotFrame frame;
    frame.mSBefore = 1.0;
    frame.mSOwn = 2.0;
    frame.mSAfter = 3.0;
    frame.mTBefore = 4.0;
    frame.mTOwn = 5.0;
    frame.mTAfter = 6.0;
    frame.mValid = valid;
    return frame;
}

} // namespace

TEST(FaceKnotFrame, CornerRatiosAndEdgeBlendsTakeTheSpansOfTheirCorner)
{
    const FaceKnotFrame frame = distinctSpans();
    struct Case {
        int32_t kind;
        double ratio; // s_across_S s_across_T over the two span sums at the corner
        double blend; // of x = 10 (own) and y = 1 (across)
    };
    const Case cases[] = {
        {0, 1.0 * 4.0 / (3.0 * 9.0), (4.0 * 10 + 5.0 * 1) / 9.0},
        {1, 3.0 * 4.0 / (9.0 * 5.0), (3.0 * 10 + 2.0 * 1) / 5.0},
        {2, 3.0 * 6.0 / (5.0 * 11.0), (6.0 * 10 + 5.0 * 1) / 11.0},
        {3, 1.0 * 6.0 / (11.0 * 3.0), (1.0 * 10 + 2.0 * 1) / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_DOUBLE_EQ(frame.cornerRatio(c.kind), c.ratio);
        EXPECT_DOUBLE_EQ(cx4::blendSpanValue(frame, c.kind, 10.0, 1.0), c.blend);
        // The blend ignores validity; the ratio does not.
        EXPECT_DOUBLE_EQ(cx4::blendSpanValue(distinctSpans(false), c.kind, 10.0, 1.0), c.blend);
        EXPECT_EQ(distinctSpans(false).cornerRatio(c.kind), 0.0);
    }
    for (const int32_t kind : {-1, 4}) {
        EXPECT_EQ(cx4::blendSpanValue(frame, kind, 10.0, 1.0), 0.0) << kind;
        EXPECT_EQ(frame.cornerRatio(kind), 0.0) << kind;
    }
}

TEST(FaceKnotFrame, UnitSpansGiveTheUniformCornerShareAndTheMean)
{
    FaceKnotFrame frame;
    frame.mSBefore = frame.mSOwn = frame.mSAfter = 1.0;
    frame.mTBefore = frame.mTOwn = frame.mTAfter = 1.0;
    frame.mValid = true;
    for (int32_t kind = 0; kind < 4; ++kind) {
        EXPECT_DOUBLE_EQ(frame.cornerRatio(kind), 0.25) << kind;
        EXPECT_DOUBLE_EQ(cx4::blendSpanValue(frame, kind, 2.0, 4.0), 3.0) << kind;
    }
}

TEST(FaceKnotFrame, SpansThatSumToNothingGiveFiniteValues)
{
    // A face on a border: nothing measured behind corner 0 or beyond the face in T.
    FaceKnotFrame frame;
    frame.mSOwn = 1.0;
    frame.mValid = true;
    for (int32_t kind = 0; kind < 4; ++kind) {
        EXPECT_EQ(frame.cornerRatio(kind), 0.0) << kind;
        EXPECT_TRUE(std::isfinite(cx4::blendSpanValue(frame, kind, 2.0, 4.0))) << kind;
    }
    // Own and across T spans both 0: the edge lies halfway.
    EXPECT_DOUBLE_EQ(cx4::blendSpanValue(frame, 0, 2.0, 4.0), 3.0);
    // No span beyond the face in S: the own weight counts for nothing at corner 1.
    EXPECT_DOUBLE_EQ(cx4::blendSpanValue(frame, 1, 2.0, 4.0), 4.0);
}

TEST(FaceKnotFrame, InterpolationByDistance)
{
    struct Case {
        double a, b, c, d, expected;
    };
    const Case cases[] = {
        {1.0, 1.0, 2.0, 6.0, 4.0}, // equal distances: the mean
        {0.0, 3.0, 2.0, 6.0, 2.0}, // at c
        {3.0, 0.0, 2.0, 6.0, 6.0}, // at d
        {1.0, 3.0, 2.0, 6.0, 3.0}, // a quarter of the way
        {0.0, 0.0, 2.0, 6.0, 4.0}, // no distance either way: the mean, not NaN
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(cx4::interpolateByDistance(c.a, c.b, c.c, c.d), c.expected) << c.a << " " << c.b;
}
