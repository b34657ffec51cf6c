// Non-uniform knot data of the older mesh (old extension type 3): values keyed by edge
// ("nuki") and an edge keyed by vertex ("nux"), as "#CX0102" files carry them.
#pragma once

#include "legacy/CorvexExtension.h"

#include <cstdint>
#include <map>

namespace cx {

class NunurbsData : public CorvexExtension {
public:
    static constexpr int32_t TYPE_ID = 3;

    explicit NunurbsData(Corvex& mesh)
        : CorvexExtension(mesh)
    {
    }

    int32_t typeId() const override { return TYPE_ID; }
    void writeText(std::ostream& out, const std::string& separator) const override;
    // "nuki" and "nux" replace their whole map: a count, then as many pairs as the line holds.
    void readLine(const std::string& tag, std::istream& line) override;
    void append(const CorvexExtension* other, const AppendOffsets& offsets) override;

    std::map<uint32_t, double> mEdgeKnots;      // "nuki"
    std::map<uint32_t, uint32_t> mVertexEdges;  // "nux"
};

} // namespace cx
