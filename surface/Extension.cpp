/*
 * Supplies the neutral defaults of an extension's optional operations, the lookup of merge offsets
 * and the building of keys. A derived type overrides just what it needs; the defaults do nothing,
 * report valid or answer that no indices are owned.
 */
#include "surface/Extension.h"

#include "foundation/Exception.h"
#include "foundation/TextTokens.h"

#include <ostream>
#include <sstream>

namespace cx4 {

int32_t requireMergeOffset(const OffsetMap& offsets, const char* key)
{
    const auto found = offsets.find(key);
    // Throwing keeps a missing offset from passing for 0, which would leave merged indices
    // unmoved.
    if (found == offsets.end())
        throw cxex(std::string("The merge offsets lack \"") + key + "\"", cxex::InvalidInput);
    return found->second;
}

void Extension::writeText(std::ostream&, const std::string&) const {}

void Extension::readText(const std::string&, std::istream&) {}

void Extension::readTextTokens(std::string_view keyword, TextTokens& rest)
{
    std::istringstream stream{std::string(rest.rest())};
    // Carries a failure of the tokens over to the stream, so that extractions in readText fail as
    // well.
    if (rest.failed())
        stream.setstate(std::ios_base::failbit);
    readText(std::string(keyword), stream);
}

void Extension::afterRead() {}

bool Extension::checkValid(std::ostream&) const { return true; }

void Extension::appendFrom(const Extension&, OffsetMap&) {}

void Extension::truncateTo(const OffsetMap&) {}

void Extension::onCommitStep(TopologyManip&, ChangeCursor&) {}

void Extension::onReplay(ChangeCursor&) {}

void Extension::onChange(TopologyManip&, ChangeCursor&) {}

void Extension::onScopeEnd(TopologyManip&, ChangeCursor&) {}

void Extension::remapElements(TopologyManip&, const std::map<TopoI, TopoI>&) {}

bool Extension::refersTo(TopoI) const { return false; }

// An end of 0 makes the index range empty for whichever type is asked.
TopoI Extension::indexEnd(int32_t indexType) const { return {0, indexType}; }

TopoI Extension::nextFreeIndex(TopoI after) const { return {-1, after.type}; }

int32_t Extension::ownIndexTypeCount() const { return 0; }

int32_t Extension::ownIndexType(int32_t) const { return -1; }

void Extension::compact() {}

std::string Extension::makeKey(const char* tag) const { return extensionKey(typeId(), tag); }

std::string extensionKey(int32_t typeId, const char* tag)
{
    // Unsigned, so a key has no minus sign: type id -1 with "ogm" gives "4294967295ogm".
    return std::to_string(static_cast<uint32_t>(typeId)) + tag;
}

} // namespace cx4
