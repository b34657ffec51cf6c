// Geometry sets of the older mesh (old extension type 1): numbered sets of faces, edges and
// vertices, read from the "fs", "es" and "vs" lines of "#CX0102" files. The mesh keeps them in
// step when it creates and deletes elements.
#pragma once

#include "legacy/CorvexExtension.h"

#include <cstdint>
#include <vector>

namespace cx {

class GeometrySetData : public CorvexExtension {
public:
    static constexpr int32_t TYPE_ID = 1;
    // Element indices above this in a set line are refused.
    static constexpr uint32_t MAX_SET_ELEMENT = 17000000;

    // Which set each element of one kind is in (0: none) and how many members each set has.
    // Set numbers stay dense: when a set loses its last member the highest set takes its
    // number; with no set left the table is empty (not in use).
    class MembershipTable {
    public:
        bool inUse() const { return !mSetOf.empty(); }
        // 0 for an element outside the table.
        uint32_t setOf(uint32_t element) const { return element < mSetOf.size() ? mSetOf[element] : 0; }

        // Moves element into set (0: out of every set); an empty table first takes
        // elementCount zeros. The element ends in the set named, followed through the
        // renumbering its old set's removal may cause. An element outside the table is a cxex.
        void assign(uint32_t element, uint32_t set, uint32_t elementCount);
        // Removes set k, the highest set taking its number.
        void eraseSet(uint32_t k);
        // The words "set/element" of one text line, after its tag.
        void readText(std::istream& line, uint32_t elementCount);
        // Appends other's memberships after this table's (its sets numbered above ours), then
        // sizes the table to finalCount.
        void append(const MembershipTable& other, uint32_t offset, uint32_t finalCount);
        void recount();
        // Resizes a table in use to count entries; an empty one stays empty.
        void fitTo(uint32_t count);
        void writeText(std::ostream& out, const char* tag, const std::string& separator) const;

        std::vector<uint32_t> mSetOf;
        std::vector<int32_t> mMemberCount; // entry 0 unused
    };

    explicit GeometrySetData(Corvex& mesh)
        : CorvexExtension(mesh)
    {
    }

    int32_t typeId() const override { return TYPE_ID; }
    void writeText(std::ostream& out, const std::string& separator) const override;
    void readLine(const std::string& tag, std::istream& line) override;
    void fitToMesh() override;
    void append(const CorvexExtension* other, const AppendOffsets& offsets) override;

    // 0 when the face is not live or in no set.
    uint32_t faceSet(uint32_t face) const;
    void setFaceSet(uint32_t face, uint32_t set);

    MembershipTable mFaces;
    MembershipTable mEdges;
    MembershipTable mVertices;
};

} // namespace cx
