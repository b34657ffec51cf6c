// The process-wide cache of caps: the face maps the cap builder gave the sector faces of the
// first star of each neighbourhood shape, kept in canonical orientation with local vertex
// numbers, and handed to later stars of that shape (turned, renumbered and scaled to their
// faces). Nothing in the kernel removes entries; tests have their own reset.
#pragma once

#include "extraction/FaceMap.h"
#include "extraction/RotatedLoop.h"

#include <cstdint>
#include <map>
#include <vector>

namespace cx {

class Corvex;

class CapCache {
public:
    using Entries = std::multimap<cx4::RotatedLoop, std::vector<FaceMap>>;

    // True on a hit: the sector faces hold the cached caps. False for a miss or a star that
    // cannot be cached (the key then stays not valid). A key not yet valid is built first.
    static bool lookup(Corvex& mesh, uint32_t vertex, cx4::RotatedLoop& key);
    // Adds the sector faces' grids under the key, after every equal key. False when the key
    // cannot be built, or when a grid names a vertex outside the region (nothing stored then).
    static bool store(Corvex& mesh, uint32_t vertex, cx4::RotatedLoop& key);

    // For each spoke from the key's start: the face of the sector beginning there, and the turn
    // code (0, 2, 1, 3 for its star corner at (0, 0), (Ls, 0), (Ls, Lt), (0, Lt)) that brings
    // the canonical frame onto the face.
    static bool sectorFaces(const Corvex& mesh, uint32_t vertex, const cx4::RotatedLoop& key,
                            std::vector<uint32_t>& faces, std::vector<uint32_t>& rotations);
    // Per spoke a block of z(i+1) + 3 rows of z(i) + 2 vertices, then the star itself.
    static bool regionVertices(const Corvex& mesh, uint32_t vertex, const cx4::RotatedLoop& key,
                               std::vector<uint32_t>& vertices);

    static const Entries& entries();
    // Empties the cache: for tests only, the kernel keeps it for the process.
    static void resetForTesting();
};

} // namespace cx
