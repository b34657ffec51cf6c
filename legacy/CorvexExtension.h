// The old extensions of cx::Corvex: data a mesh carries beside its records, one per type id
// (geometry sets 1, non-uniform knot data 3), with their old-format text lines. A registry,
// filled from static objects, maps text tags to type ids and type ids to create and copy
// functions. Apart from the current kernel's cx4::Extension.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace cx {

class Corvex;

// Element counts of the mesh an extension's own mesh received in an append.
struct AppendOffsets {
    uint32_t vertex = 0;
    uint32_t edge = 0;
    uint32_t face = 0;
};

class CorvexExtension {
public:
    explicit CorvexExtension(Corvex& mesh)
        : mMesh(&mesh)
    {
    }
    virtual ~CorvexExtension() = default;
    CorvexExtension(const CorvexExtension&) = delete;
    CorvexExtension& operator=(const CorvexExtension&) = delete;

    virtual int32_t typeId() const = 0;
    // The old-format lines of this extension, each followed by separator.
    virtual void writeText(std::ostream&, const std::string& /*separator*/) const {}
    // One tagged line of an old model file, the tag already read.
    virtual void readLine(const std::string& /*tag*/, std::istream& /*line*/) {}
    // Brings the tables to the mesh's element counts after an old read.
    virtual void fitToMesh() {}
    // Merges other (of this type, or null) after its mesh's elements were appended with offsets.
    virtual void append(const CorvexExtension* /*other*/, const AppendOffsets& /*offsets*/) {}

    Corvex& mesh() const { return *mMesh; }

protected:
    Corvex* mMesh; // the owner, not owned
};

using CreateExtensionFn = std::unique_ptr<CorvexExtension> (*)(Corvex& mesh);
using CopyExtensionFn = std::unique_ptr<CorvexExtension> (*)(Corvex& mesh, const CorvexExtension& other);

// Built once per type at program start: enters the type's functions and its space-separated
// tags (a later registration of a tag takes it over).
struct RegisterExtension {
    RegisterExtension(int32_t typeId, CreateExtensionFn create, CopyExtensionFn copy, const char* tags);
};

// The type id registered for tag, or -1.
int32_t extensionTypeForTag(const std::string& tag);
// The registered create function of a type id, or null.
CreateExtensionFn extensionCreator(int32_t typeId);
// other cloned for mesh with its type's copy function; null when the type is not registered.
std::unique_ptr<CorvexExtension> copyExtension(Corvex& mesh, const CorvexExtension& other);

} // namespace cx
