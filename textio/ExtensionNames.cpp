#include "textio/ExtensionNames.h"

namespace cx4 {

std::string extensionTypeName(int32_t typeId)
{
    switch (typeId) {
    case 0: return "grips";
    case 105: return "symmetry";
    case 106: return "user knots";
    case 50000: return "smart grips";
    case 100000: return "blending functions";
    case 100001: return "UV data";
    case 100002: return "geometry sets";
    default: return {};
    }
}

} // namespace cx4
