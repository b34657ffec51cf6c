// The boundary between the host's COM calls and the add-in's code: failures thrown inside
// (kernel exceptions, plain texts, standard exceptions) stop there, are written to the
// debugger output with the entry point's name, and become E_FAIL.
#pragma once

#include "platform/HResult.h"

#include <string_view>
#include <utility>

// Writes "<where>: <what>" to the debugger output.
void ReportBoundaryFailure(std::string_view where, std::string_view what);
// The failure now being handled, as text (call from a catch block only).
void ReportCurrentException(std::string_view where);

template <class Body>
HRESULT GuardComCall(std::string_view where, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        ReportCurrentException(where);
        return E_FAIL;
    }
}
