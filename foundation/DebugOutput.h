// The kernel's debugger output: where assertion reports go. Standard error unless replaced;
// the host integration installs the platform's debugger output, and tests capture it.
#pragma once

namespace cx4 {

using DebugOutputSink = void (*)(const char* text);

// Sends text, unchanged, to the current sink.
void outputDebugString(const char* text);

// Replaces the sink; returns the previous one. A null sink discards the text.
DebugOutputSink setDebugOutputSink(DebugOutputSink sink);

// The default sink: writes the text to standard error and flushes it.
void writeDebugOutputToStderr(const char* text);

} // namespace cx4
