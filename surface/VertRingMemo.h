// Counts read off the ring of links round each vertex, kept for one thread while the surface
// stands: a walk asks a vertex's compass again at every step and every grip, and each fresh
// handle walked the ring anew.
#pragma once

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;

// Open round code that reads the mesh between whole edits: entries are dropped when the
// surface's element counter moves, so edits of elements through a transaction are seen (edits
// of extension data alone keep them), but a hand-written change to the element arrays that
// does not touch the surface is not. Scopes nest; the innermost one of the surface answers.
class VertRingMemo {
public:
    explicit VertRingMemo(const CorvexSurface* surface);
    ~VertRingMemo();
    VertRingMemo(const VertRingMemo&) = delete;
    VertRingMemo& operator=(const VertRingMemo&) = delete;

    // A vertex's counts; -1 in a field not read yet.
    struct Vert {
        uint32_t generation = 0;
        int32_t valence = -1; // links round the vertex, turning backwards
        int32_t compassCount = 0;
        int32_t ringLinks = -1; // links round it turning forwards from its OrientLink
        int32_t ringSlots = 0;  // compass slots those links cover
        int32_t ringStart = 0;  // the OrientLink's compass
    };
    // Compass slots from the vertex's OrientLink to the link, turning forwards; -1 not read yet.
    struct Link {
        uint32_t generation = 0;
        int32_t vert = -1; // the vertex whose ring was walked
        int32_t fromStart = -1;
    };

    // The entries of the innermost memo of the surface on this thread at the surface's present
    // element count, or null without one (or for an index outside the element list).
    static Vert* vert(const CorvexSurface* surface, int32_t vert);
    static Link* link(const CorvexSurface* surface, int32_t link);

private:
    static VertRingMemo* active(const CorvexSurface* surface);

    const CorvexSurface* mSurface;
    int32_t mStamp;
    uint32_t mGeneration = 1;
    VertRingMemo* mOuter;
    std::vector<Vert> mVerts;
    std::vector<Link> mLinks;
};

} // namespace cx4
