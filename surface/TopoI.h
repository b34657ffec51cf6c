// A typed element index: which element (index) of which kind (type) a record names.
// Keys of renumbering maps, change-log readers and extension queries use it.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>

namespace cx4 {

struct TopoI {
    int32_t index = -1; // -1: no element
    int32_t type = -1;  // an element index type code (0 edge, 1 face, 2 link, 3 vertex, ...)

    friend constexpr bool operator==(const TopoI&, const TopoI&) = default;

    // By type as signed numbers, then by index as unsigned ones, so index -1 sorts last
    // within its type.
    friend constexpr std::strong_ordering operator<=>(const TopoI& a, const TopoI& b)
    {
        if (a.type != b.type)
            return a.type <=> b.type;
        return static_cast<uint32_t>(a.index) <=> static_cast<uint32_t>(b.index);
    }
};

// The type letter and the index: V12, E-1, F4294967294; a type without a letter prints as
// "*<type>,<index>".
std::ostream& operator<<(std::ostream& os, const TopoI& element);

} // namespace cx4
