// Deletion-mark checks over the element lists of a surface: one sentence per misplaced
// mark, never a repair. The surface validity check runs them first (grips/GripListChecks.h
// checks the grip list the same way).
#pragma once

#include <iosfwd>

namespace cx4 {

class CorvexSurface;

// Links, edges, vertices and faces, in that order; the first list that fails ends the check
// (the later lists are not looked at). Callers pass cx4::noneStream.
bool checkSurfaceListMarks(std::ostream& out, const CorvexSurface& surface);

} // namespace cx4
