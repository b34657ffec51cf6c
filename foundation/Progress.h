// Progress of long kernel computations (surface evaluation, fairing samples, patch
// extraction): a scoped report with a title and a step count, refreshed at most once per
// quarter second of processor time, plus the abort-enable guard and the timing unit name.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace cx {

// Number of Progress reports alive (their nesting depth).
extern int32_t gProgressDepth;
// Number of AbortEnabler guards alive.
extern int32_t gAbortEnableCount;

// The processor clock the reports read; std::clock unless a test replaced it.
using ProgressClock = std::clock_t (*)();
// Replaces the clock (null restores std::clock); returns the previous one.
ProgressClock setProgressClock(ProgressClock clock);
// Milliseconds of the progress clock since start (ticks counted at CLOCKS_PER_SEC): the
// elapsed time the kernel's timing lines print.
double progressMillisecondsSince(std::clock_t start);
std::clock_t progressClockNow();

// Zeroes both counters and restores std::clock.
void resetProgressState();

class Progress {
public:
    // Seconds of processor time between two refreshes.
    static constexpr double kRefreshSeconds = 0.25;

    // A total below 1 is stored as 1.
    Progress(const std::string& title, int32_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // What a progress display would implement; no display is attached here.
    void report(std::string title, int32_t done, int32_t total);

    // Stores done and refreshes when kRefreshSeconds have passed since the last refresh.
    void setDone(int32_t done);

    // Processor seconds since the last refresh (since construction before the first).
    double elapsedSeconds() const;

    const std::string& title() const { return mTitle; }
    int32_t first() const { return mFirst; }
    int32_t total() const { return mTotal; }
    int32_t done() const { return mDone; }
    std::clock_t refreshClock() const { return mRefreshClock; }

private:
    std::string mTitle;
    int32_t mFirst = 0;
    int32_t mTotal = 1;
    int32_t mDone = 0;
    // Kept as clock_t: with a million ticks a second an int32 wraps after 36 minutes.
    std::clock_t mRefreshClock = 0;
};

// Allows long computations to be aborted while alive.
class AbortEnabler {
public:
    AbortEnabler();
    virtual ~AbortEnabler();
    AbortEnabler(const AbortEnabler&) = delete;
    AbortEnabler& operator=(const AbortEnabler&) = delete;
};

// True while gAbortEnableCount is not 0.
bool isAbortEnabled();

// The unit the kernel's timing lines print after an elapsed time: "ms".
std::wstring timeUnitName();

} // namespace cx
