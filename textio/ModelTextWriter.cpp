#include "textio/ModelTextWriter.h"

#include "foundation/Enums.h"
#include "surface/CorvexSurface.h"
#include "textio/ModelTextTokens.h"

#include <cstdint>
#include <ostream>

namespace cx4 {

namespace {

// One line per slot, so that a line's position among its kind is the element's index.
template <typename Record, typename WriteFields>
void writeSlots(std::ostream& os, const std::string& separator, const char* keyword,
                const ElementList<Record>& list, WriteFields writeFields)
{
    for (uint64_t i = 0; i < list.size(); ++i) {
        const uint32_t slot = static_cast<uint32_t>(i);
        os << keyword;
        if (list.isLive(slot)) {
            os << ' ';
            writeFields(list[slot]);
        }
        os << separator;
    }
}

} // namespace

void writeModelText(const CorvexSurface& surface, std::ostream& os,
                            const std::string& separator)
{
    os.precision(18);
    os << "#CX0200" << separator << separator;
    os << "degree " << static_cast<uint32_t>(surface.degree()) << separator;
    os << "cap-type " << surface.capType() << separator;
    os << "star-smoothness " << surface.starSmoothness() << separator;

    writeSlots(os, separator, "f", surface.faces(), [&](const FaceData& face) {
        writeIndex(os, face.OriginLink) << ' ' << face.Flags;
    });
    writeSlots(os, separator, "e", surface.edges(), [&](const EdgeData& edge) {
        writeIndex(os, edge.Link) << ' ' << edge.KnotInterval;
    });
    writeSlots(os, separator, "v", surface.verts(), [&](const VertData& vert) {
        writeIndex(os, vert.OrientLink) << ' ' << static_cast<Direction>(vert.OrientDirection);
    });
    writeSlots(os, separator, "l", surface.links(), [&](const LinkData& link) {
        for (const int32_t index : {link.Prev, link.Next, link.Opp, link.Vert, link.Face, link.Edge})
            writeIndex(os, index) << ' ';
        os << link.Flags;
    });

    for (const auto& [edge, knot] : surface.endConditions()) {
        os << "ec ";
        writeIndex(os, static_cast<int32_t>(edge)) << ' ' << knot << separator;
    }
    for (const auto& [vert, links] : surface.pokePoints()) {
        os << "pp ";
        writeIndex(os, static_cast<int32_t>(vert));
        for (const int32_t link : links)
            writeIndex(os << ' ', link);
        os << separator;
    }

    surface.Geometry::writeText(os, separator);
}

} // namespace cx4
