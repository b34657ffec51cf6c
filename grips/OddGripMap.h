// The binding of grips to vertices when it differs from "grip i is the primary grip of vertex
// i": grip -> vertex, vertex -> primary grip and vertex -> compound grip. Owned by the grip
// extension (ExGrip.h); the grip edit records, the grip accessors and the grip edits read it.
#pragma once

#include "grips/CompoundGrip.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace cx4 {

class TextTokens;

// The arrays may be shorter than the grip and vertex lists: lookups past their end read -1 or
// an empty compound grip and never grow them; the setters grow them with -1 and empty entries.
class OddGripMap {
public:
    // Vertex numbers of "gvp" and "cg" lines below this are accepted whatever the surface
    // holds; above it only vertices the surface has slots for (a bound on what a file can
    // make the map allocate).
    static constexpr int64_t kFreeVertexLimit = int64_t{1} << 20;
    // Likewise for the grips a "cg" line names: below this, or below the number of grips the
    // "gv"/"gvp" lines bound (a grip entry later sizes GripVert when an edit binds it).
    static constexpr int64_t kFreeGripLimit = int64_t{1} << 20;

    std::vector<int32_t> VertPrimaryGrip; // vertex -> its primary grip, -1 = none
    std::vector<int32_t> GripVert;        // grip -> its vertex, -1 = none
    std::vector<CompoundGrip> CompoundGrips;

    int32_t gripVert(int32_t grip) const;
    int32_t vertPrimaryGrip(int32_t vert) const;
    const CompoundGrip& compoundGrip(int32_t vert) const;

    // Negative indices are reported and ignored: they name no slot.
    void setGripVert(int32_t grip, int32_t vert);
    void setVertPrimaryGrip(int32_t vert, int32_t grip);
    void setCompoundGrip(int32_t vert, const CompoundGrip& compound);

    // Text lines "<typeId>m odd-grip-map", then one "gvp"/"gv" line per grip below gripCount
    // (the k-th line speaks of grip k), then "cg" lines for the compound grips of the
    // vertices up to the largest vertex those lines name. Each line ends with separator.
    void writeText(int32_t typeId, int32_t gripCount, std::ostream& os,
                   const std::string& separator) const;
    // Reads one line after its word ("gvp", "gv", "cg"; other words change nothing). Throws
    // cxex on a number it cannot read, a vertex that is negative (or, for "gvp" and "cg", at
    // or above vertexLimit), a negative valence or spoke length, a grip entry beyond
    // kFreeGripLimit and the grips bound so far, or a compound grip larger than the line or an
    // int32 array holds. A valence of 1000000 or more, or a spoke length of 800 or more, drops
    // the line.
    void readTextLine(const std::string& word, std::istream& rest,
                      int64_t vertexLimit = kFreeVertexLimit);
    void readTextLine(const std::string& word, TextTokens& rest,
                      int64_t vertexLimit = kFreeVertexLimit);

    // Merge: cuts or grows the vertex arrays to vertOffset and GripVert to gripOffset, then
    // appends the source's arrays with grip entries moved by gripOffset and vertex entries by
    // vertOffset (-1 stays -1).
    void append(const OddGripMap& source, int32_t gripOffset, int32_t vertOffset);
    // GripVert to gripCount entries, VertPrimaryGrip and CompoundGrips to vertCount.
    void resize(int32_t gripCount, int32_t vertCount);

    friend bool operator==(const OddGripMap&, const OddGripMap&) = default;
};

} // namespace cx4
