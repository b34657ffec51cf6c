/*
 * Drives progress reports with a clock that the tests move by hand, so the refresh rule can be
 * checked to the tick without waiting. The fixture resets the global progress state around each of
 * its tests and installs the fake clock. A test then moves the time and calls setDone, which
 * decides whether a refresh is due. The nesting depth and the abort count are global counters that
 * follow the lifetime of scoped objects, so the tests read them inside and after blocks.
 */
#include "foundation/Progress.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

std::clock_t gFakeNow = 0;
std::clock_t fakeClock() { return gFakeNow; }

// The cast cuts off fractions of a tick. With 1,000,000 ticks per second, 0.25 becomes 250,000.
std::clock_t seconds(double s) { return static_cast<std::clock_t>(s * CLOCKS_PER_SEC); }

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cx::resetProgressState();
        gFakeNow = seconds(100.0);
        // Installed after the reset, so the reset cannot undo it, and before a test builds a
        // report, because construction already reads the clock.
        cx::setProgressClock(&fakeClock);
    }
    void TearDown() override { cx::resetProgressState(); }
};

TEST_F(ProgressTest, ConstructionStoresTitleAndRaisesTotalToOne)
{
    struct Case {
        int32_t total;
        int32_t stored;
    };
    for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{250, 250}}) {
        const cx::Progress progress("Evaluating Corvex surface", c.total);
        EXPECT_EQ(progress.total(), c.stored);
        EXPECT_EQ(progress.first(), 0);
        EXPECT_EQ(progress.done(), 0);
        EXPECT_EQ(progress.title(), "Evaluating Corvex surface");
        EXPECT_EQ(progress.refreshClock(), gFakeNow);
    }
}

TEST_F(ProgressTest, NestedReportsCountTheirDepth)
{
    {
        cx::Progress outer("Collecting Fairing Samples", 10);
        EXPECT_EQ(cx::gProgressDepth, 1);
        {
            cx::Progress inner("", 3);
            EXPECT_EQ(cx::gProgressDepth, 2);
        }
        EXPECT_EQ(cx::gProgressDepth, 1);
    }
    EXPECT_EQ(cx::gProgressDepth, 0);
}

TEST_F(ProgressTest, RefreshesAtMostOncePerQuarterSecondSinceTheLastRefresh)
{
    cx::Progress progress("work", 100);
    const std::clock_t start = gFakeNow;

    gFakeNow = start + seconds(0.1);
    progress.setDone(1);
    EXPECT_EQ(progress.done(), 1);
    // The count is stored at once, but 0.1 s is too short for a refresh, so the refresh time stays
    // at construction.
    EXPECT_EQ(progress.refreshClock(), start);
    EXPECT_NEAR(progress.elapsedSeconds(), 0.1, 1e-9);

    // Exactly a quarter second is enough: the limit itself counts as due.
    gFakeNow = start + seconds(0.25);
    progress.setDone(2);
    EXPECT_EQ(progress.refreshClock(), start + seconds(0.25));

    // 0.4 s after construction, but only 0.15 s after the last refresh.
    gFakeNow = start + seconds(0.4);
    progress.setDone(3);
    EXPECT_EQ(progress.done(), 3);
    EXPECT_EQ(progress.refreshClock(), start + seconds(0.25));

    gFakeNow = start + seconds(0.5);
    progress.setDone(4);
    EXPECT_EQ(progress.refreshClock(), start + seconds(0.5));
    // Elapsed time runs from the last refresh, not from construction, so it is 0 here although
    // half a second has passed since the start.
    EXPECT_DOUBLE_EQ(progress.elapsedSeconds(), 0.0);
}

TEST_F(ProgressTest, RefreshWorksPastTheInt32RangeOfClockTicks)
{
    // The largest int32 is 2,147,483,647. Cut to 32 bits, this time would turn into
    // -1,294,967,296.
    gFakeNow = static_cast<std::clock_t>(3'000'000'000LL);
    cx::Progress progress("long", 2);
    gFakeNow += seconds(0.3);
    progress.setDone(1);
    EXPECT_EQ(progress.refreshClock(), gFakeNow);
}

TEST_F(ProgressTest, AbortEnablersCountWhileAlive)
{
    EXPECT_FALSE(cx::isAbortEnabled());
    {
        cx::AbortEnabler first;
        cx::AbortEnabler second;
        EXPECT_EQ(cx::gAbortEnableCount, 2);
        EXPECT_TRUE(cx::isAbortEnabled());
    }
    EXPECT_EQ(cx::gAbortEnableCount, 0);
    EXPECT_FALSE(cx::isAbortEnabled());
    // The test is for a count other than zero, not for a positive one.
    cx::gAbortEnableCount = -1;
    EXPECT_TRUE(cx::isAbortEnabled());
}

TEST(TimeUnit, IsMilliseconds) { EXPECT_EQ(cx::timeUnitName(), L"ms"); }

} // namespace
