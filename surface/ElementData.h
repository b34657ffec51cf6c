// The element records of a surface's control mesh (links, vertices, edges, faces), their flag
// bits, the cap-type setting and their one-line debug prints. The surface stores them in its
// element lists; edit records, walkers and extensions read and write them by index.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace cx4 {

// One corner of a face: the side of the face that leaves the corner's vertex.
struct LinkData {
    int32_t Prev = -1; // previous link round the face
    int32_t Next = -1; // next link round the face
    int32_t Opp = -1;  // next link in the ring along the edge (itself when alone)
    int32_t Vert = -1; // the vertex the link leaves
    int32_t Face = -1;
    int32_t Edge = -1;
    uint32_t Flags = 0; // bits 0-1: valence offset; the other bits are carried unchanged

    friend bool operator==(const LinkData&, const LinkData&) = default;
};

struct VertData {
    int32_t OrientLink = -1;     // a link leaving the vertex
    int32_t OrientDirection = 6; // cx4::Direction of OrientLink; 6 (INVALID_DIRECTION): none

    friend bool operator==(const VertData&, const VertData&) = default;
};

struct EdgeData {
    int32_t Link = -1; // first link of the ring of links along the edge
    double KnotInterval = -1.0;

    friend bool operator==(const EdgeData&, const EdgeData&) = default;
};

struct FaceData {
    int32_t OriginLink = -1; // where walks round the face start
    uint32_t Flags = 0;

    friend bool operator==(const FaceData&, const FaceData&) = default;
};

// A link spans valence offset + 1 compass slots round its vertex.
constexpr uint32_t kValenceOffsetMask = 3u;

constexpr uint32_t kFaceHidden = 1u;
constexpr uint32_t kFaceBoxSideMask = 0x1Cu; // bits 2-4 hold a cx4::BoxSide
constexpr int kFaceBoxSideShift = 2;
constexpr uint32_t kFaceNunurbs = 0x20u;

inline int32_t valenceOffset(const LinkData& link)
{
    return static_cast<int32_t>(link.Flags & kValenceOffsetMask);
}

// How the surface is capped at star vertices.
enum CapType : int32_t { G0CAPS = 0, G1CAPS = 1, G2CAPS = 2 };

// "G0CAPS", "G1CAPS", "G2CAPS"; any other value as its signed number.
std::ostream& writeCapType(std::ostream& os, int32_t capType);
// "ValenceOffset{n}"; the other bits are not shown.
std::ostream& writeLinkFlags(std::ostream& os, uint32_t flags);
// "0", or "Hidden", the box side's name and "Nunurbs" as their bits are set.
std::ostream& writeFaceFlags(std::ostream& os, uint32_t flags);

// "LinkData( Prev=L.. Next=L.. Opp=L.. Vert=V.. Face=F.. Edge=E.. Flags=ValenceOffset{n} )"
std::ostream& operator<<(std::ostream& os, const LinkData& link);
// "VertData( OrientLink=L.. OrientDirection=NAME )"
std::ostream& operator<<(std::ostream& os, const VertData& vert);
// "EdgeData( Link=L.. KnotInterval=x )"
std::ostream& operator<<(std::ostream& os, const EdgeData& edge);
// "FaceData( OriginLink=L.. Flags=face-flags )"
std::ostream& operator<<(std::ostream& os, const FaceData& face);

} // namespace cx4
