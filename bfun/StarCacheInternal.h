// Small helpers shared by the star cache's source files (StarCache*.cpp); not for other users.
#pragma once

#include <cstdint>

namespace cx4 {

class CorvexSurface;
class Geometry;

namespace starcache {

inline constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

[[noreturn]] void missingService(const char* service);
// The surface as a mesh; null when there is none.
const CorvexSurface* meshOf(const Geometry* surface);
bool isLive(const Geometry* surface, uint32_t index, int32_t type);
// The most steps a spoke, cap or cut walk takes: the element count of the surface. A closed
// line of zero intervals, or an interval longer than the walk's reach round a torus, would
// otherwise walk for ever.
uint64_t walkStepLimit(const Geometry* surface);

} // namespace starcache
} // namespace cx4
