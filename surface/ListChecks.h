// Deletion-mark checks over the element lists of a surface and over its grip list: one
// sentence per misplaced mark, never a repair. The surface validity check runs them first.
#pragma once

#include <iosfwd>

namespace cx4 {

class CorvexSurface;
class Geometry;

// Links, edges, vertices and faces, in that order; the first list that fails ends the check
// (the later lists are not looked at). Callers pass cx4::noneStream.
bool checkSurfaceListMarks(std::ostream& out, const CorvexSurface& surface);
// The control points of the grip extension, as "grips"; true without a grip extension.
bool checkGripListMarks(std::ostream& out, const Geometry& geometry);

} // namespace cx4
