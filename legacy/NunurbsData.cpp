/*
 * Turns two maps of mesh data, edge to knot value and vertex to edge, into tagged text and back,
 * and carries them over when a mesh is copied or appended. registerNunurbs hands the create and
 * copy functions over under TYPE_ID. writeText puts a count before the pairs, and readLine takes
 * such a line with its tag already split off.
 */
#include "legacy/NunurbsData.h"

#include <limits>

namespace cx {
namespace {

std::unique_ptr<CorvexExtension> createNunurbs(Corvex& mesh) { return std::make_unique<NunurbsData>(mesh); }

std::unique_ptr<CorvexExtension> copyNunurbs(Corvex& mesh, const CorvexExtension& other)
{
    // The cast is unchecked, so other must be a NunurbsData.
    const auto& from = static_cast<const NunurbsData&>(other);
    auto copy = std::make_unique<NunurbsData>(mesh);
    copy->mEdgeKnots = from.mEdgeKnots;
    copy->mVertexEdges = from.mVertexEdges;
    return copy;
}

const RegisterExtension registerNunurbs(NunurbsData::TYPE_ID, &createNunurbs, &copyNunurbs, "nuki nux");

// The count is only a promise: reading stops where the line's numbers stop.
template <class Map>
void readPairs(std::istream& line, Map& map)
{
    map.clear();
    unsigned long long count = 0;
    if (!(line >> count))
        return;
    for (unsigned long long i = 0; i < count; ++i) {
        uint32_t key = 0;
        typename Map::mapped_type value{};
        if (!(line >> key >> value))
            return;
        map[key] = value;
    }
}

} // namespace

void NunurbsData::writeText(std::ostream& out, const std::string& separator) const
{
    // With 17 significant digits a double reads back to the same value; the caller's precision is
    // put back at the end.
    const auto precision = out.precision(std::numeric_limits<double>::max_digits10);
    if (!mEdgeKnots.empty()) {
        out << "nuki " << mEdgeKnots.size() << ' ';
        for (const auto& [edge, value] : mEdgeKnots)
            out << edge << ' ' << value << ' ';
        out << separator;
    }
    if (!mVertexEdges.empty()) {
        out << "nux " << mVertexEdges.size() << ' ';
        for (const auto& [vertex, edge] : mVertexEdges)
            out << vertex << ' ' << edge << ' ';
        out << separator;
    }
    out.precision(precision);
}

void NunurbsData::readLine(const std::string& tag, std::istream& line)
{
    if (tag == "nuki")
        readPairs(line, mEdgeKnots);
    else if (tag == "nux")
        readPairs(line, mVertexEdges);
}

void NunurbsData::append(const CorvexExtension* other, const AppendOffsets& offsets)
{
    if (other == nullptr || other->typeId() != TYPE_ID)
        return;
    const auto& data = static_cast<const NunurbsData&>(*other);
    // Keys shift by the offsets, and so does the edge a vertex names: with offsets.edge 10, edge 4
    // becomes 14. A key already present is overwritten.
    for (const auto& [edge, value] : data.mEdgeKnots)
        mEdgeKnots[edge + offsets.edge] = value;
    for (const auto& [vertex, edge] : data.mVertexEdges)
        mVertexEdges[vertex + offsets.vertex] = edge + offsets.edge;
}

} // namespace cx
