/*
 * Builds the exception from a text that may carry its own error code in front of a marker, and
 * turns the stored code into a readable name for the full message.
 */
#include "foundation/Exception.h"

#include <locale>
#include <sstream>
#include <utility>

cxex::cxex(std::string text, int code)
    : mCode(code)
{
    const std::size_t marker = text.find(kCodeMarker);
    if (marker == std::string::npos) {
        mMessage = std::move(text);
        return;
    }

    std::istringstream prefix(text.substr(0, marker));
    // The classic locale keeps the parsing of the number independent of the global locale, whose
    // digit grouping could otherwise change what is accepted.
    prefix.imbue(std::locale::classic());
    // Read into a separate variable because a failed extraction also overwrites its target, which
    // would lose the caller's code.
    int embedded = 0;
    // A prefix that is not a number (or does not fit an int) keeps the caller's code.
    if (prefix >> embedded)
        mCode = embedded;
    mMessage = text.substr(marker + kCodeMarker.size());
}

std::string cxex::getErrorName() const
{
    switch (mCode) {
    case NoError: return "No Error";
    case InvalidIndex: return "Invalid Index";
    case InvalidDegree: return "Invalid Degree";
    case InvalidOperation: return "Invalid Operation";
    case InvalidInput: return "Invalid Input";
    case OutOfBounds: return "Out of Bounds";
    case HighMultiplicity: return "High Multiplicity";
    case UnhandledCase: return "Unhandled Case";
    case NotManifold: return "Not Manifold";
    case GenericError: return "Generic Error: No further information";
    default: return "Unknown error value";
    }
}

std::string cxex::getFullMessage() const
{
    return mMessage + " (" + getErrorName() + ")";
}
