// The Bezier patch of one knot-grid cell: terms that name the control vertices the patch
// depends on, each with its bicubic coefficients. The extraction builds them; the mesh's
// recalculation bookkeeping reads which vertices they name.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace cx {

struct BezierTerm {
    uint32_t mVertex = 0;
    std::array<double, 16> mCoefficients{};
};

struct BezierFace {
    std::vector<BezierTerm> mTerms;
};

} // namespace cx
