// The process-wide registry of extension types: type id -> create and copy factories, text
// keyword -> type id. Extension classes register from static RegisterExtension objects; the
// geometry, the model text reader and the edit records create and copy extensions through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace cx4 {

class Geometry;
class Extension;

using CreateExtensionFn = Extension* (*)(Geometry* owner);
// source is of the type's own class.
using CopyExtensionFn = Extension* (*)(Geometry* newOwner, const Extension& source);

// Registers a type for the life of the process:
//   static cx4::RegisterExtension reg(105, &create, &copy, "105sym 105plane");
// keywords are separated by single spaces. A keyword or a type id registered again names
// the newer registration.
class RegisterExtension {
public:
    RegisterExtension(int32_t typeId, CreateExtensionFn create, CopyExtensionFn copy,
                      const std::string& keywords);
    virtual ~RegisterExtension() = default;
};

// The type id of a text keyword; -1 when no type registered it.
int32_t keywordToTypeId(const std::string& keyword);

bool isExtensionRegistered(int32_t typeId);

// A new, empty extension of the type for owner, not installed anywhere.
// Throws cxex for a type id nobody registered.
std::unique_ptr<Extension> makeExtension(Geometry* owner, int32_t typeId);

// A new, empty extension installed in geometry under its type id (replacing the one held
// there). The change counter is not touched. Throws cxex for an unregistered type id.
Extension* createExtension(Geometry* geometry, int32_t typeId);

// A copy of source for newOwner, not installed; null when the type is not registered.
std::unique_ptr<Extension> copyExtension(Geometry* newOwner, const Extension& source);

} // namespace cx4
