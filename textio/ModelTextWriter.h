// Writes a surface as "#CX0200" model text: settings, one line per slot of every element
// list, end conditions, poke points, then the geometry's part (extensions, "tol", "ver", and
// the lines read but not understood while the surface is unchanged).
// Installed as the surface's text writer (CorvexSurface::writeText, Geometry::writeToString).
#pragma once

#include <iosfwd>
#include <string>

namespace cx4 {

class CorvexSurface;

// separator ends every line. Leaves the stream's precision at 18, which keeps doubles exact.
void writeModelText(const CorvexSurface& surface, std::ostream& os,
                            const std::string& separator);

} // namespace cx4
