// Services of later subsystems that exact refinement calls: whether a surface's reflection
// data (extension 104) reports a symmetry, which the symmetry subsystem answers. It installs
// its function once from a static object; until then a call on a surface with reflection data
// throws.
#pragma once

namespace cx4 {

class Geometry;

// Whether the surface's reflection data reports a symmetry.
using ReflectionSymmetryFn = bool (*)(const Geometry& surface);

// Returns what was installed before (null when nothing was).
ReflectionSymmetryFn installReflectionSymmetry(ReflectionSymmetryFn fn);

// False without reflection data; with it, the installed answer, or cxex naming the missing
// service when nothing was installed.
bool reflectionHasSymmetry(const Geometry& surface);

} // namespace cx4
