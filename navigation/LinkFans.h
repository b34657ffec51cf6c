// Splits the links that leave a vertex into fans: the groups of links joined through the
// faces at the vertex. Topology repair and edge repair use them to find non-manifold
// vertices (several fans, or a fan that is not a disc or half-disc).
#pragma once

#include <cstdint>
#include <set>

namespace cx4 {

class CorvexSurface;

// Inserts into out the links of the fan of link at Vert(link). When manifold is given it
// says whether the fan is manifold: each of its edges has exactly two links leaving
// different vertices, and it has 0 or 2 boundary edges. A link whose edge has no face finds
// its fan through the edges round the vertex; with none, the fan is empty.
void collectLinkFan(const CorvexSurface& surface, int32_t link, std::set<int32_t>& out,
                    bool* manifold = nullptr);

// The fans of vert reached from the given links (live links leaving vert, in ascending
// order) replace out. manifold: every fan is manifold; multiFan: at least two fans added
// links.
void collectLinkFans(const CorvexSurface& surface, int32_t vert, const std::set<int32_t>& links,
                     std::set<int32_t>& out, bool* manifold = nullptr, bool* multiFan = nullptr);

} // namespace cx4
