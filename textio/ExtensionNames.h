// Readable names of the extension types that the model text carries, for the messages of the
// text reader and the summaries of the model tools.
#pragma once

#include <cstdint>
#include <string>

namespace cx4 {

// "grips", "symmetry", "user knots", ...; empty for a type without a known name.
std::string extensionTypeName(int32_t typeId);

} // namespace cx4
