// The debugger output of the platform: on Windows OutputDebugStringA. Here it is the kernel's
// own replaceable sink (standard error by default), so that the platform, the add-in and the
// kernel's assertion reports share one output that tests can capture.
#pragma once

#include "foundation/DebugOutput.h"

namespace cxplat {

using cx4::DebugOutputSink;
using cx4::outputDebugString;
using cx4::setDebugOutputSink;
using cx4::writeDebugOutputToStderr;

} // namespace cxplat
