// Time as the add-in reads it: the process clock in milliseconds (clock() on Windows, which
// counts elapsed time from the start of the process), Sleep, and the calendar time. Tests
// switch to a simulated clock that Sleep advances at once, and may fix the calendar time.
#pragma once

#include "platform/WinShimsTypes.h"

#include <cstdint>
#include <optional>

namespace cxplat {

constexpr long kProcessClockTicksPerSecond = 1000;

// Milliseconds of elapsed (wall) time since the process started; std::clock() on Linux
// counts processor time instead and would stand still while the add-in sleeps.
long processClock();
void sleepMs(DWORD milliseconds);
// Seconds since 1 January 1970, as time() gives them.
int64_t currentTime();

// While on, sleepMs returns at once and moves the process clock on by its argument.
void useSimulatedClock(bool on);
void advanceSimulatedClock(DWORD milliseconds);
// A fixed calendar time for currentTime; nullopt gives the real one back.
void setCurrentTime(std::optional<int64_t> secondsSince1970);

} // namespace cxplat
