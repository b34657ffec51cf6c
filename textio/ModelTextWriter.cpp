/*
 * Writes a surface's settings, its four element lists, its end conditions and its poke points
 * through one TextBuffer, then lets the Geometry part add its own lines to the same stream.
 * Indices in the text are slot numbers, so the lists are written with their dead slots and nothing
 * is renumbered.
 */
#include "textio/ModelTextWriter.h"

#include "foundation/Enums.h"
#include "foundation/IndexText.h"
#include "foundation/TextBuffer.h"
#include "surface/CorvexSurface.h"
#include "textio/ModelTextTokens.h"

#include <cstdint>
#include <ostream>
#include <string_view>

namespace cx4 {

namespace {

// One line per slot, so that a line's position among its kind is the element's index.
template <typename Record, typename WriteFields>
void writeSlots(TextBuffer& out, const std::string& separator, std::string_view keyword,
                const ElementList<Record>& list, WriteFields writeFields)
{
    for (uint64_t i = 0; i < list.size(); ++i) {
        const uint32_t slot = static_cast<uint32_t>(i);
        out.put(keyword);
        // A dead slot is its keyword alone. With faces 0 and 2 live and 1 dead there are three "f"
        // lines, the second bare; without it, face 2 would be read back as face 1.
        if (list.isLive(slot)) {
            out.put(' ');
            writeFields(list[slot]);
        }
        out.endLine(separator);
    }
}

// A value without a name goes out as its unsigned 32-bit form, a negative n as n + 4294967296,
// because readDirection takes numbers only when they start with a digit.
void writeDirection(TextBuffer& out, int32_t value)
{
    if (const char* name = directionName(static_cast<Direction>(value)))
        out.put(name);
    else
        out.putUnsigned(static_cast<uint32_t>(value));
}

} // namespace

void writeModelText(const CorvexSurface& surface, std::ostream& os,
                            const std::string& separator)
{
    os.precision(18);
    {
        // The inner block ends the buffer's life before Geometry::writeText uses os directly; text
        // still held in the buffer would otherwise land after the geometry's lines.
        TextBuffer out(os);
        out.put("#CX0200").put(separator).endLine(separator);
        out.put("degree ").putUnsigned(static_cast<uint32_t>(surface.degree())).endLine(separator);
        out.put("cap-type ").putSigned(surface.capType()).endLine(separator);
        out.put("star-smoothness ").putSigned(surface.starSmoothness()).endLine(separator);

        writeSlots(out, separator, "f", surface.faces(), [&](const FaceData& face) {
            writeIndex(out, face.OriginLink).put(' ').putUnsigned(face.Flags);
        });
        writeSlots(out, separator, "e", surface.edges(), [&](const EdgeData& edge) {
            writeIndex(out, edge.Link).put(' ').putDouble(edge.KnotInterval);
        });
        writeSlots(out, separator, "v", surface.verts(), [&](const VertData& vert) {
            writeIndex(out, vert.OrientLink).put(' ');
            writeDirection(out, vert.OrientDirection);
        });
        writeSlots(out, separator, "l", surface.links(), [&](const LinkData& link) {
            for (const int32_t index :
                 {link.Prev, link.Next, link.Opp, link.Vert, link.Face, link.Edge})
                writeIndex(out, index).put(' ');
            out.putUnsigned(link.Flags);
        });

        for (const auto& [edge, knot] : surface.endConditions()) {
            out.put("ec ");
            writeIndex(out, static_cast<int32_t>(edge)).put(' ').putDouble(knot).endLine(separator);
        }
        for (const auto& [vert, links] : surface.pokePoints()) {
            out.put("pp ");
            writeIndex(out, static_cast<int32_t>(vert));
            for (const int32_t link : links)
                writeIndex(out.put(' '), link);
            out.endLine(separator);
        }
    }
    // The qualified name picks the base part's writer; CorvexSurface::writeText is the one that
    // leads back to this function.
    surface.Geometry::writeText(os, separator);
}

} // namespace cx4
