/*
 * Writes a failure message to the error channel one byte at a time and, for hard failures, throws
 * it afterwards.
 */
#include "legacy/LegacyFailure.h"

#include "foundation/Exception.h"
#include "foundation/Logging.h"

#include <ostream>

namespace cx {

void reportLegacyError(const std::string& message)
{
    // The unsigned cast keeps bytes above 127 from sign-extending.
    for (const char c : message)
        errorStream << static_cast<wchar_t>(static_cast<unsigned char>(c));
    errorStream << std::endl;
}

void failLegacy(const std::string& message, int code)
{
    reportLegacyError(message);
    throw cxex(message, code);
}

} // namespace cx
