// How the older kernel reports a hard failure: the message as one line on the error channel,
// then a cxex with the same message (code 10 unless the caller says otherwise).
#pragma once

#include <string>

namespace cx {

[[noreturn]] void failLegacy(const std::string& message, int code = 10);

} // namespace cx
