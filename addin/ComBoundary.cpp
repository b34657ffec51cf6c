/*
 * Turns a caught exception into one line of debugger text by throwing it again and sorting it by
 * type.
 */
#include "addin/ComBoundary.h"

#include "foundation/Exception.h"
#include "platform/DebugOutput.h"
#include "platform/WinShimsText.h"

#include <exception>
#include <string>

void ReportBoundaryFailure(std::string_view where, std::string_view what)
{
    std::string line(where);
    line += ": ";
    line += what;
    line += '\n';
    cxplat::outputDebugString(line.c_str());
}

void ReportCurrentException(std::string_view where)
{
    try {
        // Without an exception being handled, a bare throw ends the process through
        // std::terminate.
        throw;
    } catch (const cxex& error) {
        ReportBoundaryFailure(where, error.getFullMessage());
    } catch (const char* text) {
        // String literals thrown by the session code, such as "No active action!", arrive here.
        ReportBoundaryFailure(where, text ? text : "(no text)");
    } catch (const wchar_t* text) {
        ReportBoundaryFailure(where, text ? cxplat::toUtf8(text) : std::string("(no text)"));
    } catch (const std::exception& error) {
        ReportBoundaryFailure(where, error.what());
    } catch (...) {
        ReportBoundaryFailure(where, "unknown failure");
    }
}
