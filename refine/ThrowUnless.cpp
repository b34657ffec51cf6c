/*
 * Turns a failed check into a logged line and an exception.
 */
#include "refine/ThrowUnless.h"

#include "foundation/Exception.h"
#include "foundation/Logging.h"

#include <ostream>

namespace cx {

void throwUnless(int condition, const char* message)
{
    if (condition != 0)
        return;
    // A null message is logged and thrown as empty text.
    const char* text = message ? message : "";
    for (const char* c = text; *c != '\0'; ++c)
        errorStream << static_cast<wchar_t>(static_cast<unsigned char>(*c));
    errorStream << std::endl;
    throw cxex(text, cxex::GenericError);
}

} // namespace cx
