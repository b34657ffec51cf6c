// One face of a vertex's support in extraction type 1: the face placed in the vertex's frame,
// the knots that apply (the vertex's own, or a star-neighbourhood piece's) and a weight.
#pragma once

#include "extraction/FaceFrame.h"

#include <cstdint>

namespace cx {

struct SupportEntry {
    uint32_t vertex = NO_VERTEX;
    cx4::FaceFrame frame;
    int32_t starKnots = -1; // -1: the vertex's own knots
    double weight = 1.0;
};

} // namespace cx
