#include "legacy/LegacyFailure.h"

#include "foundation/Exception.h"
#include "foundation/Logging.h"

#include <ostream>

namespace cx {

void failLegacy(const std::string& message, int code)
{
    for (const char c : message)
        errorStream << static_cast<wchar_t>(static_cast<unsigned char>(c));
    errorStream << std::endl;
    throw cxex(message, code);
}

} // namespace cx
