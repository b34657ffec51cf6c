// The second per-face record of the older mesh, shared between copies of a face. The
// extraction fills it; the mesh only drops it when its face changes.
#pragma once

#include <cstdint>
#include <vector>

namespace cx {

struct FaceData {
    std::vector<uint32_t> mVertices;
    std::vector<double> mValues;
};

} // namespace cx
