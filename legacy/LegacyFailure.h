// How the older kernel and its model readers report a hard failure: the message as one line on
// the error channel, then a cxex with the same message (code 10 unless the caller says otherwise).
#pragma once

#include <string>

namespace cx {

// The message as one line on the error channel, nothing thrown.
void reportLegacyError(const std::string& message);

[[noreturn]] void failLegacy(const std::string& message, int code = 10);

// The readers' one-line guard: nothing when condition is non-zero, else failLegacy(message).
inline void throwUnless(int condition, const char* message)
{
    if (condition == 0)
        failLegacy(message ? message : "");
}

} // namespace cx
