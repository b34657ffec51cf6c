// A complete, readable dump of a surface's state: clocks but the change counter, settings,
// every list slot (live records and deletion marks), maps and extension lines. Tests compare
// whole states with it (undo, redo, merges); debugging prints it.
#pragma once

#include <iosfwd>
#include <string>

namespace cx4 {

class CorvexSurface;

// Deleted slots show as marks only: the record a deleted slot keeps is not state.
void writeSurfaceDump(const CorvexSurface& surface, std::ostream& os);
std::string surfaceDump(const CorvexSurface& surface);

} // namespace cx4
