// Targets of grip moves: a grip with the point it moves to, or with the combination of grips
// whose point it takes. Batch grip edits take lists of them; symmetric moves produce them.
#pragma once

#include "cx4/Point"
#include "geometry/Comb.h"

#include <cstdint>

namespace cx4 {

struct GripMove {
    int32_t grip = -1;
    Point<3, double, 1> point;
};

struct GripCombMove {
    int32_t grip = -1;
    Comb comb;
};

} // namespace cx4
