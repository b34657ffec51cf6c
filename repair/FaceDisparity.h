// How far the knot intervals round a face are from matching: the matching-knots guarantee, the
// face split of the topology editor and topology repair ask it. Also the walk that puts every
// link of a face into an id set.
#pragma once

#include <cstdint>

namespace cx4 {

class CorvexSurface;
class IFacePos;
class IdSet;

// Four corners: the larger difference of opposite side lengths. Other corner counts: longest
// minus shortest side (0.0 for one corner or none). -1.0 when the face is two or more of
// "not four-cornered", "reflex", "scaled" (a quad flagged non-uniform). The walker must stand
// at its start.
double computeFaceDisparity(IFacePos& face);
double getFaceDisparity(const CorvexSurface& surface, int32_t face);

// Inserts every link of the face into the set; members already there stay. The id set is
// foundation's, which knows no faces, so this lives here rather than as its member.
void insertFaceLinks(IdSet& set, const CorvexSurface& surface, int32_t face);

} // namespace cx4
