// The two settings of a surface that shape it round its star vertices, changed inside an edit
// transaction: the cap type (G0CAPS, G1CAPS, G2CAPS) and the star smoothness. The caller
// commits the step.
#pragma once

#include <cstdint>

namespace cx4 {

class CorvexSurface;
class TopologyManip;

// Nothing when the surface has the type already. The caps shape the pieces of every face
// round a star and the functions reaching them: every face is logged as changed (this is
// TopologyManip::setCapType).
void setCapType(CorvexSurface& surface, TopologyManip& manip, int32_t capType);
// Sets the star smoothness to -1, the only value it takes; nothing when it is -1 already.
// Every face round a star vertex or a vertex of a face without four corners is logged as
// changed, once per such corner.
void setStarSmoothness(CorvexSurface& surface, TopologyManip& manip);

} // namespace cx4
