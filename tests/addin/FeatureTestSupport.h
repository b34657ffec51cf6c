// Surfaces for the tests of the feature record and its storage: a small grid built through
// an edit transaction, and the model text that whole-state comparisons use.
#pragma once

#include "fixtures/EndConditions.h"
#include "fixtures/TestMeshes.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <cstdint>
#include <memory>
#include <string>

namespace addintest {

// columns x rows unit quads with boundary links and end conditions (a surface that passes the
// validity check, as the part file's reader demands), built and committed by a transaction
// that is gone on return.
inline std::unique_ptr<cx4::CorvexSurface> gridSurface(int32_t columns = 2, int32_t rows = 2)
{
    auto surface = std::make_unique<cx4::CorvexSurface>();
    cx4::TopologyManip build(*surface);
    cxtest::buildRegularGrid(build, columns, rows);
    cxtest::addBoundaryEndConditions(build);
    return surface;
}

inline std::string modelText(const cx4::CorvexSurface& surface)
{
    std::string text;
    surface.writeToString(text);
    return text;
}

} // namespace addintest
