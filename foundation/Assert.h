// The kernel's assertion report: a failed precondition is reported to the debugger output
// and execution goes on. Every kernel subsystem calls it with the texts its callers expect.
#pragma once

#include <cstdint>

namespace cx4 {

// Sends "Failed Assert: <message>\t<file>:<line>\t<function>\tFailed: <expression>\n"
// to the debugger output and returns normally.
void assertFailed(const char* message, const char* file, int32_t line, const char* function,
                  const char* expression);

} // namespace cx4
