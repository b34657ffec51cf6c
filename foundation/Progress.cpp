/*
 * Constructors raise and destructors lower two global counters, for live reports and abort guards,
 * while every time reading goes through one replaceable clock pointer.
 */
#include "foundation/Progress.h"

#include <utility>

namespace cx {

int32_t gProgressDepth = 0;
int32_t gAbortEnableCount = 0;

namespace {
ProgressClock gClock = &std::clock;

double ticksToSeconds(std::clock_t ticks)
{
    // Casting before the division keeps the fraction: 250000 ticks at 1000000 a second give 0.25,
    // not 0.
    return static_cast<double>(ticks) / CLOCKS_PER_SEC;
}
} // namespace

ProgressClock setProgressClock(ProgressClock clock)
{
    const ProgressClock previous = gClock;
    // The pointer is never null, so the other functions call it unchecked.
    gClock = clock ? clock : &std::clock;
    return previous;
}

std::clock_t progressClockNow() { return gClock(); }

double progressMillisecondsSince(std::clock_t start) { return 1000.0 * ticksToSeconds(gClock() - start); }

void resetProgressState()
{
    gProgressDepth = 0;
    gAbortEnableCount = 0;
    gClock = &std::clock;
}

Progress::Progress(const std::string& title, int32_t total)
    : mTitle(title)
    , mTotal(total < 1 ? 1 : total)
    , mRefreshClock(gClock())
{
    ++gProgressDepth;
    report(mTitle, mFirst, mTotal);
}

Progress::~Progress() { --gProgressDepth; }

void Progress::report(std::string, int32_t, int32_t) {}

void Progress::setDone(int32_t done)
{
    mDone = done;
    const std::clock_t now = gClock();
    // The mark moves to now rather than by a fixed step, so a late call starts a full new
    // interval.
    if (ticksToSeconds(now - mRefreshClock) >= kRefreshSeconds)
        mRefreshClock = now;
}

double Progress::elapsedSeconds() const { return ticksToSeconds(gClock() - mRefreshClock); }

AbortEnabler::AbortEnabler() { ++gAbortEnableCount; }

AbortEnabler::~AbortEnabler() { --gAbortEnableCount; }

// A count lets guards nest: ending an inner one leaves aborting enabled.
bool isAbortEnabled() { return gAbortEnableCount != 0; }

std::wstring timeUnitName() { return L"ms"; }

} // namespace cx
