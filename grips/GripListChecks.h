// The deletion-mark check of the grip list, beside those of the surface's element lists
// (surface/ListChecks.h): one sentence per misplaced mark, never a repair.
#pragma once

#include <iosfwd>

namespace cx4 {

class Geometry;

// The control points of the grip extension, as "grips"; true without a grip extension.
bool checkGripListMarks(std::ostream& out, const Geometry& geometry);

} // namespace cx4
