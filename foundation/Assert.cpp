#include "foundation/Assert.h"

#include "foundation/DebugOutput.h"

#include <locale>
#include <sstream>
#include <string>

namespace cx4 {

namespace {
// A missing text must not cut the report short (a null char* would fail the stream).
const char* orEmpty(const char* text) { return text ? text : ""; }
} // namespace

void assertFailed(const char* message, const char* file, int32_t line, const char* function,
                  const char* expression)
{
    std::ostringstream report;
    // The line number stays plain decimal whatever global locale the host installed.
    report.imbue(std::locale::classic());
    report << "Failed Assert: " << orEmpty(message) << "\t" << orEmpty(file) << ":" << line
           << "\t" << orEmpty(function) << "\tFailed: " << orEmpty(expression) << std::endl;
    const std::string text = report.str();
    outputDebugString(text.c_str());
}

} // namespace cx4
