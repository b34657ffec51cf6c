/*
 * Writes a surface as text in a fixed order: settings, the four element lists, the two maps, then
 * the extensions. writeList() prints one line per slot, so a deleted slot keeps its place and the
 * numbers stay comparable between dumps. surfaceDump() runs the same writer into a string.
 */
#include "surface/SurfaceDump.h"

#include "surface/CorvexSurface.h"

#include <ostream>
#include <sstream>

namespace cx4 {

namespace {

template <typename List>
void writeList(std::ostream& os, const char* name, const List& list)
{
    os << name << " size=" << list.size() << "\n";
    for (uint64_t i = 0; i < list.size(); ++i) {
        const uint32_t index = static_cast<uint32_t>(i);
        if (list.isLive(index))
            os << "  " << index << " " << list[index] << "\n";
        else
            os << "  " << index << " deleted\n";
    }
    // A mark at or past the end would break the list's invariants: show it too.
    for (const uint32_t marked : list.deleted())
        if (marked >= list.size())
            os << "  mark past the end " << marked << "\n";
}

} // namespace

void writeSurfaceDump(const CorvexSurface& surface, std::ostream& os)
{
    // Two different doubles need up to 17 significant digits to print differently, so 18 keeps
    // them apart. The caller's precision is put back at the end.
    const auto precision = os.precision(18);
    os << "version " << surface.version() << " tolerance " << surface.tolerance() << " degree "
       << surface.degree() << " capType " << surface.capType() << " starSmoothness "
       << surface.starSmoothness() << "\n";
    writeList(os, "faces", surface.faces());
    writeList(os, "edges", surface.edges());
    writeList(os, "verts", surface.verts());
    writeList(os, "links", surface.links());
    os << "endConditions";
    for (const auto& [edge, knot] : surface.endConditions())
        os << " " << edge << ":" << knot;
    os << "\npokePoints";
    for (const auto& [vert, links] : surface.pokePoints()) {
        os << " " << vert << ":{";
        for (const int32_t link : links)
            os << " " << link;
        os << " }";
    }
    os << "\n";
    for (const auto& [id, extension] : surface.extensions()) {
        os << "extension " << id;
        // An id may map to no extension; it still gets a line, so such an entry differs from an
        // absent one.
        if (!extension) {
            os << " null\n";
            continue;
        }
        os << "\n";
        extension->writeText(os, "\n");
    }
    os.precision(precision);
}

std::string surfaceDump(const CorvexSurface& surface)
{
    std::ostringstream os;
    writeSurfaceDump(surface, os);
    return os.str();
}

} // namespace cx4
