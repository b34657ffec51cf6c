/*
 * Prints element records, cap types and flag words as one-line debug text. The record printers
 * wrap each index in a TopoI with its index type, and those for links and faces hand the flag word
 * to the flag writers. Each function returns the stream it was given, so calls chain.
 */
#include "surface/ElementData.h"

#include "foundation/Enums.h"
#include "surface/TopoI.h"

#include <ostream>

namespace cx4 {

std::ostream& writeCapType(std::ostream& os, int32_t capType)
{
    switch (capType) {
    case G0CAPS: return os << "G0CAPS";
    case G1CAPS: return os << "G1CAPS";
    case G2CAPS: return os << "G2CAPS";
    default: return os << capType;
    }
}

std::ostream& writeLinkFlags(std::ostream& os, uint32_t flags)
{
    return os << "ValenceOffset{" << (flags & kValenceOffsetMask) << "}";
}

std::ostream& writeFaceFlags(std::ostream& os, uint32_t flags)
{
    // Handled first, so that a face without flags prints 0 rather than nothing.
    if (flags == 0)
        return os << "0";
    const bool hidden = (flags & kFaceHidden) != 0;
    if (hidden)
        os << "Hidden";
    // Moves the box side down to bit 0: flags 0x0C give 0x0C >> 2 = 3.
    const uint32_t side = (flags & kFaceBoxSideMask) >> kFaceBoxSideShift;
    if (side != 0)
        os << static_cast<BoxSide>(side);
    // Flags 0x21 print "Hidden Nunurbs", and 0x20 prints "Nunurbs".
    if ((flags & kFaceNunurbs) != 0)
        os << (hidden ? " Nunurbs" : "Nunurbs");
    return os;
}

std::ostream& operator<<(std::ostream& os, const LinkData& link)
{
    os << "LinkData( Prev=" << TopoI{link.Prev, LINK_INDEX_TYPE}
       << " Next=" << TopoI{link.Next, LINK_INDEX_TYPE}
       << " Opp=" << TopoI{link.Opp, LINK_INDEX_TYPE} << " Vert=" << TopoI{link.Vert, VERT_INDEX_TYPE}
       << " Face=" << TopoI{link.Face, FACE_INDEX_TYPE} << " Edge=" << TopoI{link.Edge, EDGE_INDEX_TYPE}
       << " Flags=";
    return writeLinkFlags(os, link.Flags) << " )";
}

std::ostream& operator<<(std::ostream& os, const VertData& vert)
{
    // The record stores a plain integer; the cast is what selects the printing by name.
    return os << "VertData( OrientLink=" << TopoI{vert.OrientLink, LINK_INDEX_TYPE}
              << " OrientDirection=" << static_cast<Direction>(vert.OrientDirection) << " )";
}

std::ostream& operator<<(std::ostream& os, const EdgeData& edge)
{
    return os << "EdgeData( Link=" << TopoI{edge.Link, LINK_INDEX_TYPE}
              << " KnotInterval=" << edge.KnotInterval << " )";
}

std::ostream& operator<<(std::ostream& os, const FaceData& face)
{
    os << "FaceData( OriginLink=" << TopoI{face.OriginLink, LINK_INDEX_TYPE} << " Flags=";
    return writeFaceFlags(os, face.Flags) << " )";
}

} // namespace cx4
