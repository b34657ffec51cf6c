/*
 * Keeps one shared state behind the process clock, the sleep and the calendar time. While
 * simulation is on, the process clock reads a millisecond counter that sleeping and advancing add
 * to; otherwise it measures the steady time since the state was created. The calendar time is
 * independent of both and changes only when fixed.
 */
#include "platform/WinShimsClock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace cxplat {

namespace {

using Steady = std::chrono::steady_clock;

struct ClockState {
    Steady::time_point start = Steady::now();
    bool simulated = false;
    long simulatedNow = 0;
    std::optional<int64_t> fixedTime;
};

ClockState& state()
{
    static ClockState clock;
    return clock;
}

// Started with the program's static objects, so that the clock counts from process start.
const bool gStarted = (state(), true);

long elapsed()
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - state().start).count());
}

} // namespace

long processClock() { return state().simulated ? state().simulatedNow : elapsed(); }

void sleepMs(DWORD milliseconds)
{
    (void)gStarted;
    if (state().simulated)
        state().simulatedNow += long(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int64_t currentTime() { return state().fixedTime.value_or(int64_t(std::time(nullptr))); }

void useSimulatedClock(bool on)
{
    // Only the switch from real to simulated copies the elapsed time, so the clock carries on from
    // its reading; a second switch-on keeps the time already advanced.
    if (on && !state().simulated)
        state().simulatedNow = elapsed();
    state().simulated = on;
}

void advanceSimulatedClock(DWORD milliseconds)
{
    if (state().simulated)
        state().simulatedNow += long(milliseconds);
}

void setCurrentTime(std::optional<int64_t> secondsSince1970) { state().fixedTime = secondsSince1970; }

} // namespace cxplat
