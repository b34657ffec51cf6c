/*
 * Routes text through one process-wide function pointer, and drops null text before the call, so a
 * sink needs no null test for it.
 */
#include "foundation/DebugOutput.h"

#include <cstdio>

namespace cx4 {

namespace {
DebugOutputSink gSink = &writeDebugOutputToStderr;
}

void outputDebugString(const char* text)
{
    if (gSink && text)
        gSink(text);
}

DebugOutputSink setDebugOutputSink(DebugOutputSink sink)
{
    DebugOutputSink previous = gSink;
    gSink = sink;
    return previous;
}

void writeDebugOutputToStderr(const char* text)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
}

} // namespace cx4
