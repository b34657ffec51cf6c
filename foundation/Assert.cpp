#include "foundation/Assert.h"

#include "platform/DebugOutput.h"

#include <sstream>
#include <string>

namespace cx4 {

void assertFailed(const char* message, const char* file, int32_t line, const char* function,
                  const char* expression)
{
    std::ostringstream report;
    report << "Failed Assert: " << message << "\t" << file << ":" << line << "\t" << function
           << "\tFailed: " << expression << std::endl;
    const std::string text = report.str();
    cxplat::outputDebugString(text.c_str());
}

} // namespace cx4
