// The debugger output of the platform: where assertion reports go.
// On Windows this is OutputDebugStringA; here it is a replaceable sink (standard error by
// default) so that tests can capture what the kernel reports.
#pragma once

namespace cxplat {

using DebugOutputSink = void (*)(const char* text);

// Sends text, unchanged, to the current sink.
void outputDebugString(const char* text);

// Replaces the sink; returns the previous one. A null sink discards the text.
DebugOutputSink setDebugOutputSink(DebugOutputSink sink);

// The default sink: writes the text to standard error and flushes it.
void writeDebugOutputToStderr(const char* text);

} // namespace cxplat
