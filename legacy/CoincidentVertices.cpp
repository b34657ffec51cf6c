// The groups of vertices of the older mesh that stand at one point of parameter space.
#include "legacy/AroundVertexIterator.h"
#include "legacy/Corvex.h"
#include "legacy/MeshWalker.h"

namespace cx {

void Corvex::collectCoincidentVertices(uint32_t v, std::set<uint32_t>& out) const
{
    out.clear();
    std::set<uint32_t> work{v};
    // Each vertex enters out once and is never queued again, so this ends.
    while (!work.empty()) {
        const uint32_t k = *work.begin();
        work.erase(work.begin());
        out.insert(k);
        AroundVertexIterator ring(k, *this);
        if (!ring.valid())
            continue;
        for (uint32_t position = 0; position < ring.valence(); ++position) {
            const auto offset = static_cast<int32_t>(position);
            const uint32_t e = ring.edgeAt(offset);
            if (e != NO_EDGE && isZeroKnot(edgeInterval(e))) {
                const uint32_t r = edge(e).otherVertex(k);
                if (isRealVertex(r) && out.count(r) == 0)
                    work.insert(r);
            }
            if (ring.faceAt(offset) == NO_FACE || !ring.isTJunctionAt(offset))
                continue;
            MeshWalker walker(*this, k, e, 1, 2);
            for (walker.step(); walker.valid() && isZeroKnot(walker.distance()); walker.step()) {
                const uint32_t at = walker.currentVertex();
                if (at != NO_VERTEX && out.count(at) == 0)
                    work.insert(at);
            }
        }
    }
}

} // namespace cx
