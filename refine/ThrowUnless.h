// The one-line guard of the old "#CX0101" model text reader: a condition that fails logs its
// message on the error channel and throws the kernel exception with it.
#pragma once

namespace cx {

// Nothing when condition is non-zero; otherwise the message and a line end on
// cx::errorStream, then cxex(message, GenericError).
void throwUnless(int condition, const char* message);

} // namespace cx
