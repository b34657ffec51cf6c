/*
 * Keeps two program-wide tables, one from text tag to type id and one from type id to create and
 * copy functions. Each RegisterExtension object fills both while it is constructed, and the
 * lookups only read them, so a type whose object is not built yet answers -1 or null. Getting from
 * a tag to a new extension takes both tables in turn.
 */
#include "legacy/CorvexExtension.h"

#include <map>
#include <sstream>

namespace cx {
namespace {

struct ExtensionFunctions {
    CreateExtensionFn create = nullptr;
    CopyExtensionFn copy = nullptr;
};

// Function-local: registrations run during static initialisation.
std::map<std::string, int32_t>& tagTypes()
{
    static std::map<std::string, int32_t> types;
    return types;
}

std::map<int32_t, ExtensionFunctions>& typeFunctions()
{
    static std::map<int32_t, ExtensionFunctions> functions;
    return functions;
}

} // namespace

RegisterExtension::RegisterExtension(int32_t typeId, CreateExtensionFn create, CopyExtensionFn copy, const char* tags)
{
    std::istringstream words(tags);
    for (std::string tag; words >> tag;)
        tagTypes()[tag] = typeId;
    typeFunctions()[typeId] = {create, copy};
}

int32_t extensionTypeForTag(const std::string& tag)
{
    const auto found = tagTypes().find(tag);
    return found == tagTypes().end() ? -1 : found->second;
}

CreateExtensionFn extensionCreator(int32_t typeId)
{
    const auto found = typeFunctions().find(typeId);
    return found == typeFunctions().end() ? nullptr : found->second.create;
}

std::unique_ptr<CorvexExtension> copyExtension(Corvex& mesh, const CorvexExtension& other)
{
    const auto found = typeFunctions().find(other.typeId());
    // A type registered without a copy function answers null just like an unregistered one.
    if (found == typeFunctions().end() || found->second.copy == nullptr)
        return nullptr;
    return found->second.copy(mesh, other);
}

} // namespace cx
