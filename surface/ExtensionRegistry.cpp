/*
 * Registration fills two tables, one from keyword to type id and one from type id to a pair of
 * factories, and the other functions only read them. Creating goes through a lookup that throws
 * for an unknown type, copying through one that answers null. Raw pointers from the factories go
 * straight into a unique_ptr, so the caller owns the result.
 */
#include "surface/ExtensionRegistry.h"

#include "foundation/Exception.h"
#include "surface/Extension.h"
#include "surface/Geometry.h"

#include <map>

namespace cx4 {

namespace {

struct Factories {
    CreateExtensionFn create = nullptr;
    CopyExtensionFn copy = nullptr;
};

// Function-local statics: built on first use, so registrations made while other static
// objects initialise are never lost whatever the order of initialisation.
std::map<std::string, int32_t>& keywordTable()
{
    static std::map<std::string, int32_t> table;
    return table;
}

std::map<int32_t, Factories>& factoryTable()
{
    static std::map<int32_t, Factories> table;
    return table;
}

const Factories* findFactories(int32_t typeId)
{
    const auto& table = factoryTable();
    const auto found = table.find(typeId);
    // The pointer stays valid while other types register, because a std::map does not move its
    // entries.
    return found == table.end() ? nullptr : &found->second;
}

const Factories& requireFactories(int32_t typeId)
{
    const Factories* factories = findFactories(typeId);
    // An entry without a create function counts as unregistered, as in isExtensionRegistered();
    // copyExtension() asks only for the copy function.
    if (!factories || !factories->create)
        throw cxex("No extension type is registered under the id " + std::to_string(typeId),
                   cxex::InvalidInput);
    return *factories;
}

} // namespace

RegisterExtension::RegisterExtension(int32_t typeId, CreateExtensionFn create,
                                     CopyExtensionFn copy, const std::string& keywords)
{
    auto& keywordsOf = keywordTable();
    // Without this test the loop would register the empty string as a keyword.
    if (!keywords.empty()) {
        std::string::size_type start = 0;
        while (true) {
            const auto space = keywords.find(' ', start);
            // For "105sym 105plane" the first round takes 6 characters from 0; the second starts
            // at 7, finds no space, and substr cuts the huge count off at the end.
            keywordsOf[keywords.substr(start, space - start)] = typeId;
            if (space == std::string::npos)
                break;
            start = space + 1;
        }
    }
    factoryTable()[typeId] = Factories{create, copy};
}

int32_t keywordToTypeId(const std::string& keyword)
{
    const auto& table = keywordTable();
    const auto found = table.find(keyword);
    return found == table.end() ? -1 : found->second;
}

bool isExtensionRegistered(int32_t typeId)
{
    const Factories* factories = findFactories(typeId);
    return factories && factories->create;
}

std::unique_ptr<Extension> makeExtension(Geometry* owner, int32_t typeId)
{
    return std::unique_ptr<Extension>(requireFactories(typeId).create(owner));
}

Extension* createExtension(Geometry* geometry, int32_t typeId)
{
    return geometry->setExtension(makeExtension(geometry, typeId));
}

std::unique_ptr<Extension> copyExtension(Geometry* newOwner, const Extension& source)
{
    const Factories* factories = findFactories(source.typeId());
    if (!factories || !factories->copy)
        return nullptr;
    return std::unique_ptr<Extension>(factories->copy(newOwner, source));
}

} // namespace cx4
