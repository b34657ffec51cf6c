/*
 * Prints a type letter and the index; a type without a case, such as 7, takes the default branch,
 * so index 5 gives "*7,5".
 */
#include "surface/TopoI.h"

#include <ostream>

namespace cx4 {

std::ostream& operator<<(std::ostream& os, const TopoI& element)
{
    switch (element.type) {
    case 0: os << "E"; break;
    case 1: os << "F"; break;
    case 2: os << "L"; break;
    case 3: os << "V"; break;
    case 4: os << "G"; break;
    case 5: os << "P"; break;
    case 6: os << "X"; break;
    case 8: os << "T"; break;
    case 9: os << "U"; break;
    default: os << "*" << element.type << ","; break;
    }
    // Without this branch -1 would print as 4294967295.
    if (element.index == -1)
        os << "-1";
    else
        os << static_cast<uint32_t>(element.index);
    return os;
}

} // namespace cx4
