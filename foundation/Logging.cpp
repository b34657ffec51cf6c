#include "foundation/Logging.h"

#include "foundation/TextConversion.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

// The channels must exist before any other static object of the kernel can write to them
// (extension registration runs from static constructors) and must outlive those objects.
// The standard streams are made ready just before them, so that their final flush at
// process end still has somewhere to go.
#define CX_EARLY_INIT(priority) __attribute__((init_priority(priority)))

namespace {
CX_EARLY_INIT(200) std::ios_base::Init gStandardStreams;

void writeConsoleLine(const wchar_t* text)
{
    std::cout << cx::toNarrowForOutput(text) << std::endl;
}
} // namespace

namespace cx4 {

void writeDebugToConsole(const char* text)
{
    if (text)
        std::cout << text << std::flush;
}

std::string debugLogPath()
{
    const char* path = std::getenv("CX_DEBUG_LOG");
    return path && *path ? std::string(path) : std::string("C:/temp/corvex_debug.log");
}

void appendToDebugLog(const char* text)
{
    if (!text)
        return;
    // Opened anew for every flush so that other readers and writers see each piece at once.
    std::ofstream file(debugLogPath(), std::ios_base::out | std::ios_base::app);
    if (file)
        file << text;
}

void discardOutput(const char*) {}

OutputHook gDebugHook = &writeDebugToConsole;
OutputHook gLogHook = &appendToDebugLog;
OutputHook gNoneHook = &discardOutput;

void resetOutputHooks()
{
    gDebugHook = &writeDebugToConsole;
    gLogHook = &appendToDebugLog;
    gNoneHook = &discardOutput;
}

void outputDebug(const char* text)
{
    if (gDebugHook)
        gDebugHook(text);
}

void outputLog(const char* text)
{
    if (gLogHook)
        gLogHook(text);
}

void outputNone(const char* text)
{
    if (gNoneHook)
        gNoneHook(text);
}

CX_EARLY_INIT(201) basic_dostream<char, outputDebug> debugStream;
CX_EARLY_INIT(201) basic_dostream<char, outputLog> logStream;
CX_EARLY_INIT(201) basic_dostream<char, outputNone> noneStream;

} // namespace cx4

namespace cx {

void outputException(const wchar_t* text) { writeConsoleLine(text); }
void outputDebug(const wchar_t* text) { writeConsoleLine(text); }
void outputWarning(const wchar_t* text) { writeConsoleLine(text); }
void outputError(const wchar_t* text) { writeConsoleLine(text); }
void outputInfo(const wchar_t* text) { writeConsoleLine(text); }
void outputPopup(const wchar_t* text) { writeConsoleLine(text); }
void outputLog(const wchar_t* text) { writeConsoleLine(text); }
void outputNone(const wchar_t*) {}

CX_EARLY_INIT(201) basic_dostream<wchar_t, outputException> exceptionStream;
CX_EARLY_INIT(201) basic_dostream<wchar_t, outputDebug> debugStream;
CX_EARLY_INIT(201) basic_dostream<wchar_t, outputWarning> warningStream;
CX_EARLY_INIT(201) basic_dostream<wchar_t, outputError> errorStream;
CX_EARLY_INIT(201) basic_dostream<wchar_t, outputInfo> infoStream;
CX_EARLY_INIT(201) basic_dostream<wchar_t, outputPopup> popupStream;
CX_EARLY_INIT(201) basic_dostream<wchar_t, outputLog> logStream;
CX_EARLY_INIT(201) basic_dostream<wchar_t, outputNone> noneStream;

} // namespace cx
