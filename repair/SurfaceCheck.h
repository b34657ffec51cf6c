// The validity check of a surface: degree, element lists, link, face, edge and vertex records,
// compound grips, end conditions and every extension's own consistency, one sentence per
// problem. It is the gate of every surface read from a file: nothing walks a surface before
// it passes. It changes nothing.
#pragma once

#include <iosfwd>

namespace cx4 {

class CorvexSurface;

// Runs the steps in order and stops at the first that fails; sentences go to out, each
// ending with a flushed line end. A surface that passes writes nothing. The sentences are
// bounded whatever the surface holds (cx4::LimitedReport): at most 20 of a kind, then one
// line counting the rest; the check itself costs time in proportion to the surface's size.
bool checkSurface(const CorvexSurface& surface, std::ostream& out);
// False for null; otherwise the check with the sentences discarded.
bool isValidSurface(const CorvexSurface* surface);

// The steps, for checkSurface alone: each reads only what the earlier steps found sound.
// Each bounds its sentences as checkSurface does (out may already be a LimitedReport).
bool checkLinks(const CorvexSurface& surface, std::ostream& out);
bool checkFaces(const CorvexSurface& surface, std::ostream& out);
bool checkEdges(const CorvexSurface& surface, std::ostream& out);
bool checkVerts(const CorvexSurface& surface, std::ostream& out);
bool checkCompoundGrips(const CorvexSurface& surface, std::ostream& out);
bool checkEndConditions(const CorvexSurface& surface, std::ostream& out);

} // namespace cx4
