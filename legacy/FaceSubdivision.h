// Cuts one face of the older mesh into sectors round a new centre vertex: the subdivision
// step and the old extraction use it after splitSidesAtMiddle found the sides' middles.
#pragma once

#include <cstdint>
#include <vector>

namespace cx {

class Corvex;

// positions (consumed: empty afterwards) name the edges that start at the middles m_i, halves
// the knot length from each middle to the centre. A four-cornered face with useQuadPath is cut
// by two face splits and one edge split; any other face gets one spoke per middle and one
// sector per side pair, the last keeping the face's index. outFaces (when given) receives the
// sectors, starting with the one that holds the face's first real corner. A virtual face's
// centre is a virtual index (cxex code 10, nothing changed, when none is left).
uint32_t& topologySubdivideFace(Corvex& mesh, uint32_t& outCenter, uint32_t face, std::vector<uint32_t>& positions,
                                const std::vector<double>& halves, std::vector<uint32_t>* outFaces, bool useQuadPath);

} // namespace cx
