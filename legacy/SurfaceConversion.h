// The conversion of an older mesh cx::Corvex into a current surface: control points become
// grips at their old indices, groups of old vertices at zero knot distance become one vertex
// with a compound grip, edges keep their knot intervals, faces keep their indices, the open
// border becomes rings of face-less links and the width of the virtual border faces becomes
// end conditions. Every change goes through one transaction that is committed and dropped.
#pragma once

#include <cstdint>
#include <vector>

namespace cx4 {
class CorvexSurface;
class TopologyManip;
} // namespace cx4

namespace cx {

class Corvex;
class OldTextReport;

// Clears target and rebuilds it from a copy of source (source is left as it was). An old mesh
// the conversion cannot follow (a broken face, a border without a partner, a walk that does
// not end) is a cxex (code 10); the target then holds what was built so far.
void convertToSurface(cx4::CorvexSurface& target, const Corvex& source);

// Reports, once per kind with its count, what of mesh convertToSurface does not carry:
// texture coordinates, geometry sets, non-uniform knot data, an extraction type or a
// subdivision count other than 1.
void reportNotCarried(const Corvex& mesh, OldTextReport& report);

// Inserts knots where a zero-length step from a vertex across a face lands inside an edge,
// pass after pass until no step does, so that zero-width faces line up vertex to vertex.
void splitAcrossZeroWidthFaces(Corvex& mesh);

// Gives each new vertex whose group holds several old vertices its primary grip and compound
// grip; vertexMap maps old vertex slots to new vertices.
void buildCompoundGrips(cx4::CorvexSurface& target, cx4::TopologyManip& manip, const Corvex& mesh,
                        const std::vector<uint32_t>& vertexMap);

} // namespace cx
