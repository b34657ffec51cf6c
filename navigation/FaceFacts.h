// Facts of one face that passes over every vertex or every grip ask again and again of the same
// faces: its corner count and its vertices whose compass is not four. A face of many links
// (T-junctions all along its sides) would cost its links per question, and any face a walk
// round each of its vertices; here each is read once and kept until the mesh's elements
// change (Geometry::elementCounter), so grip edits keep it. Corner counts are kept only for
// faces of many links, the irregular vertices for every face.
#pragma once

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;

// As cx4::FaceHandle::cornerCount: corners less reflex corners; 0 for a face that is not live.
int32_t keptFaceCornerCount(const CorvexSurface& surface, int32_t face);

// The face's vertices whose compass count is not four, in the order of its walk from the
// origin link (a vertex met twice is listed twice); empty for a face that is not live. Valid
// until the next call.
const std::vector<int32_t>& keptIrregularVerts(const CorvexSurface& surface, int32_t face);

} // namespace cx4
