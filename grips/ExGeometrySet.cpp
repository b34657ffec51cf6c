/*
 * Keeps numbered sets of element indices on a geometry and carries them through text input and
 * output, merging and topology edits. Slot 0 is the root set and the slots after it are the user's
 * named sets; a set holds indices of a single element type. Reading fills the slots line by line
 * without checking the members, so afterRead has to follow once the surface is complete.
 * appendFrom records the old set count in the offset map, and truncateTo uses it to cut a merge
 * back. During edits, membership changes go through the TopologyManip as manips: deletions and
 * splits are followed as they are reported, and the commit step clears stale members of the
 * remaining types.
 */
#include "grips/ExGeometrySet.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "foundation/Logging.h"
#include "foundation/TextTokens.h"
#include "grips/GeometrySetManips.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeSummaries.h"
#include "surface/CorvexSurface.h"
#include "surface/ExtensionRegistry.h"
#include "surface/TopologyManip.h"

#include <ostream>

namespace cx4 {

namespace {

Extension* createSets(Geometry* owner) { return new ExGeometrySet(owner); }

Extension* copySets(Geometry* newOwner, const Extension& source)
{
    const auto* sets = dynamic_cast<const ExGeometrySet*>(&source);
    if (!sets)
        throw cxex("Only a geometry-set extension can be copied as one", cxex::InvalidInput);
    return new ExGeometrySet(newOwner, *sets);
}

// Registration happens as a side effect of constructing this namespace-scope object. The string
// lists the same keywords that readTextTokens handles, so the two must be changed together.
const RegisterExtension registerSets(ExGeometrySet::kTypeId, &createSets, &copySets,
                                     "100002e 100002rset 100002uset 100002uname");

// The types whose sets take part in a merge, each with its offset key.
const char* mergeKey(int32_t indexType)
{
    switch (indexType) {
    case EDGE_INDEX_TYPE: return "edge_offset";
    case FACE_INDEX_TYPE: return "face_offset";
    case GRIP_INDEX_TYPE: return "grip_offset";
    // Null marks a type that does not merge. Callers test for it before they ask mergeOffset for a
    // shift.
    default: return nullptr;
    }
}

// A surface without grips merges without a grip offset: its grip sets shift by nothing.
int32_t mergeOffset(const OffsetMap& offsets, int32_t indexType)
{
    if (indexType == GRIP_INDEX_TYPE) {
        const auto found = offsets.find("grip_offset");
        return found == offsets.end() ? 0 : found->second;
    }
    return requireMergeOffset(offsets, mergeKey(indexType));
}

// The index types whose deletions the upkeep follows: their members never go stale.
bool isFollowed(int32_t indexType)
{
    // This rests on the order of the enumerators: a type placed between these two counts as
    // followed, is skipped by the stale walk in onCommitStep, and then needs its own deletion case
    // in onChange.
    return indexType >= EDGE_INDEX_TYPE && indexType <= GRIP_INDEX_TYPE;
}

} // namespace

ExGeometrySet* findGeometrySets(Geometry& geometry)
{
    return dynamic_cast<ExGeometrySet*>(geometry.findExtension(ExGeometrySet::kTypeId));
}

ExGeometrySet::ExGeometrySet(Geometry* owner) : Extension(owner)
{
    // The root set always takes slot 0, so it is created here, unnamed and holding edges, before
    // any named set can be added.
    mSets.push_back(UserSet{{}, EDGE_INDEX_TYPE, {}});
}

bool ExGeometrySet::hasSet(const std::string& name, int32_t indexType) const
{
    // The search starts at 1 because the root set is not found by name.
    for (size_t k = 1; k < mSets.size(); ++k)
        if (mSets[k].Name == name && mSets[k].IndexType == indexType)
            return true;
    return false;
}

void ExGeometrySet::addSetByName(const std::string& name, int32_t indexType)
{
    if (!hasSet(name, indexType))
        mSets.push_back(UserSet{name, indexType, {}});
}

void ExGeometrySet::removeSetByName(const std::string& name, int32_t indexType)
{
    // Counts down from the last slot to 1, so the root set is never removed and pop_back cannot
    // disturb slots still to be visited. All matches go, since setName can leave two sets with the
    // same name and type.
    for (size_t k = mSets.size(); k-- > 1;) {
        if (mSets[k].Name != name || mSets[k].IndexType != indexType)
            continue;
        // A set in the middle is blanked instead of erased: sets are addressed by slot number, and
        // erasing would shift the later ones.
        if (k + 1 == mSets.size())
            mSets.pop_back();
        else
            mSets[k] = UserSet{};
    }
}

bool ExGeometrySet::addMember(int32_t set, TopoI element)
{
    // The element's type must be that of the set, because only the bare index is stored. Whether
    // the element exists is not checked here, and adding a present member again still returns
    // true.
    if (set < 0 || set >= setCount() || mSets[static_cast<size_t>(set)].IndexType != element.type)
        return false;
    mSets[static_cast<size_t>(set)].Members.insert(element.index);
    return true;
}

bool ExGeometrySet::removeMember(int32_t set, TopoI element)
{
    if (set < 0 || set >= setCount() || mSets[static_cast<size_t>(set)].IndexType != element.type)
        return false;
    // Removing an element that is not a member changes nothing and also returns true.
    mSets[static_cast<size_t>(set)].Members.erase(element.index);
    return true;
}

bool ExGeometrySet::isMember(int32_t set, TopoI element) const
{
    return set >= 0 && set < setCount() && mSets[static_cast<size_t>(set)].IndexType == element.type &&
           mSets[static_cast<size_t>(set)].Members.count(element.index) != 0;
}

void ExGeometrySet::setName(int32_t set, const std::string& name)
{
    if (set >= 0 && set < setCount())
        mSets[static_cast<size_t>(set)].Name = name;
}

void ExGeometrySet::getRootSetMembers(std::set<TopoI>& out) const
{
    if (mSets.empty())
        return;
    for (const int32_t member : mSets.front().Members)
        out.insert({member, mSets.front().IndexType});
}

int64_t ExGeometrySet::memoryUsage() const
{
    // An estimate: the allocated slots, a flat charge for each member and the capacity of each
    // name.
    int64_t bytes = static_cast<int64_t>(mSets.capacity() * sizeof(UserSet));
    for (const UserSet& set : mSets)
        bytes += 22 * static_cast<int64_t>(set.Members.size()) + static_cast<int64_t>(set.Name.capacity());
    return bytes;
}

bool ExGeometrySet::isLive(TopoI element) const
{
    // Without an owning surface no element counts as live, so afterRead would empty every set.
    return mSurface && mSurface->isSurface() && asSurface(*mSurface).isValid(element);
}

void ExGeometrySet::writeText(std::ostream& os, const std::string& separator) const
{
    const std::string rootKey = makeKey("rset");
    const std::string userKey = makeKey("uset");
    const std::string nameKey = makeKey("uname");
    for (size_t slot = 0; slot < mSets.size(); ++slot) {
        const UserSet& set = mSets[slot];
        if (set.IndexType == -1)
            continue; // its number stays a gap
        // User sets are numbered from 0 in the text, one below their slot: slot 3 is written as
        // number 2, and the reader adds the 1 again.
        const uint64_t number = slot == 0 ? 0 : slot - 1;
        os << (slot == 0 ? rootKey : userKey) << ' ' << number << ' '
           << static_cast<ElementIndexType>(set.IndexType);
        for (const int32_t member : set.Members)
            os << ' ' << static_cast<uint32_t>(member);
        os << separator;
        // The name follows its set's line because the reader ignores a name for a slot that does
        // not exist yet.
        if (slot != 0)
            os << nameKey << ' ' << number << ' ' << set.Name << separator;
    }
}

void ExGeometrySet::readTextTokens(std::string_view keyword, TextTokens& rest)
{
    if (keyword == "100002e") {
        uint32_t edge = 0;
        // This keyword carries a single edge for the root set, and is ignored when the root set
        // holds another type.
        if (rest.readUInt32(edge) && !mSets.empty() && mSets.front().IndexType == EDGE_INDEX_TYPE)
            mSets.front().Members.insert(static_cast<int32_t>(edge)); // checked at afterRead
        return;
    }
    const bool user = keyword == "100002uset";
    if (user || keyword == "100002rset") {
        uint32_t number = 0;
        ElementIndexType type = EDGE_INDEX_TYPE;
        // In 64 bits: "uset 4294967295" is slot 2^32, not the root set. A type word that
        // names no type refuses the line: its members would land in a set of no type.
        if (!rest.readUInt32(number) || !readElementIndexType(rest, type) ||
            uint64_t{number} + (user ? 1 : 0) >= static_cast<uint64_t>(kMaxSetCount)) {
            // Refused lines are only counted here, so that afterRead can give one warning for all
            // of them.
            ++mRefusedLines;
            return;
        }
        const size_t at = static_cast<size_t>(uint64_t{number} + (user ? 1 : 0));
        // Numbers may come with gaps or out of order, so the slots in between are created blank.
        if (at >= mSets.size())
            mSets.resize(at + 1);
        UserSet& set = mSets[at];
        // A set takes its type from the line only while it has no members. A later line with
        // another type leaves the set as it is, and its members are read but dropped.
        if (set.Members.empty())
            set.IndexType = type;
        for (uint32_t member = 0; rest.readUInt32(member);)
            if (set.IndexType == type)
                set.Members.insert(static_cast<int32_t>(member));
        return;
    }
    if (keyword == "100002uname") {
        uint32_t number = 0;
        if (!rest.readUInt32(number))
            return;
        rest.skip(1);
        // Widened to 64 bits before adding 1, so that the largest number does not wrap round to
        // slot 0 and rename the root set.
        const uint64_t slot = uint64_t{number} + 1;
        if (slot < mSets.size())
            mSets[static_cast<size_t>(slot)].Name = std::string(rest.rest());
    }
}

void ExGeometrySet::afterRead()
{
    // Members are checked only now because a set's line may be read before the elements it names.
    // erase returns the next iterator, which keeps the walk valid while members are removed.
    for (UserSet& set : mSets)
        for (auto it = set.Members.begin(); it != set.Members.end();)
            it = isLive({*it, set.IndexType}) ? std::next(it) : set.Members.erase(it);
    if (mRefusedLines > 0)
        cx::warningStream << "Model text: " << mRefusedLines
                          << (mRefusedLines == 1 ? " geometry-set line was" : " geometry-set lines were")
                          << " refused: a set number of " << kMaxSetCount
                          << " or more, or an index type that is not read" << std::endl;
    // Reset so that a further read does not report these lines again.
    mRefusedLines = 0;
}

bool ExGeometrySet::checkValid(std::ostream& report) const
{
    // The walk goes on after a failure, so the report names every missing member, not just the
    // first.
    bool ok = true;
    for (size_t slot = 0; slot < mSets.size(); ++slot) {
        for (const int32_t member : mSets[slot].Members) {
            const TopoI element{member, mSets[slot].IndexType};
            if (isLive(element))
                continue;
            report << element << " does not exist, but is in selection set " << slot << "." << std::endl;
            ok = false;
        }
    }
    return ok;
}

void ExGeometrySet::appendFrom(const Extension& source, OffsetMap& offsets)
{
    const auto* otherSets = dynamic_cast<const ExGeometrySet*>(&source);
    if (!otherSets)
        throw cxex("Geometry sets can only be merged from a geometry-set extension", cxex::InvalidInput);
    const std::vector<UserSet> theirs = otherSets->mSets; // source may be this
    // Must be stored before any set is added, as truncateTo takes it as the number of sets to
    // keep.
    offsets[makeKey("set_count")] = setCount();
    const auto shifted = [&](const UserSet& from, std::set<int32_t>& into) {
        // Indices move by the offset of their type: with an edge_offset of 100, member 5 joins as
        // 105. The offsets must therefore be in the map before the sets are merged.
        const int32_t offset = mergeOffset(offsets, from.IndexType);
        for (const int32_t member : from.Members)
            into.insert(member + offset);
    };
    std::vector<bool> merged(theirs.size(), false);
    // Root sets merge only when their types agree. Otherwise the incoming root set is left out
    // altogether, since the loops below start at slot 1.
    if (!theirs.empty() && !mSets.empty() && mergeKey(mSets.front().IndexType) &&
        theirs.front().IndexType == mSets.front().IndexType) {
        shifted(theirs.front(), mSets.front().Members);
        merged[0] = true;
    }
    // Only the sets present before the merge are matched. The merged flags keep an incoming set
    // from being taken twice when two sets here share its name and type.
    const size_t mine = mSets.size();
    for (size_t k = 1; k < mine; ++k) {
        for (size_t j = 1; j < theirs.size(); ++j) {
            if (merged[j] || !mergeKey(theirs[j].IndexType) || theirs[j].Name != mSets[k].Name ||
                theirs[j].IndexType != mSets[k].IndexType)
                continue;
            shifted(theirs[j], mSets[k].Members);
            merged[j] = true;
        }
    }
    // Incoming sets without a counterpart are appended under their own name and type; those of a
    // type without a merge key are not taken over.
    for (size_t j = 1; j < theirs.size(); ++j) {
        if (merged[j] || !mergeKey(theirs[j].IndexType))
            continue;
        UserSet& added = mSets.emplace_back(UserSet{theirs[j].Name, theirs[j].IndexType, {}});
        shifted(theirs[j], added.Members);
    }
}

void ExGeometrySet::truncateTo(const OffsetMap& offsets)
{
    const int32_t count = requireMergeOffset(offsets, makeKey("set_count").c_str());
    // Requiring at least 1 means the root set is never cut away. Fewer sets than recorded are left
    // as they are.
    if (count >= 1 && static_cast<size_t>(count) < mSets.size())
        mSets.resize(static_cast<size_t>(count));
    for (UserSet& set : mSets) {
        if (!mergeKey(set.IndexType))
            continue;
        // Members are ordered, so everything from the offset upwards goes in one cut: with an
        // offset of 100, member 99 stays and 105 is erased.
        set.Members.erase(set.Members.lower_bound(mergeOffset(offsets, set.IndexType)), set.Members.end());
    }
}

void ExGeometrySet::leaveSets(TopologyManip& manip, TopoI element)
{
    // An element may belong to several sets, so each slot that holds it gets its own manip.
    for (size_t slot = 0; slot < mSets.size(); ++slot)
        if (isMember(static_cast<int32_t>(slot), element))
            manip.addManip(std::make_unique<DeleteGeometryTopoManip>(static_cast<int32_t>(slot), element));
}

void ExGeometrySet::followSets(TopologyManip& manip, TopoI from, int32_t created)
{
    // A negative index means that no element was created, so there is nothing to add.
    if (created < 0)
        return;
    // The new element joins each set that holds the old one, unless it is already there. The old
    // one stays a member.
    for (size_t slot = 0; slot < mSets.size(); ++slot)
        if (isMember(static_cast<int32_t>(slot), from) &&
            !isMember(static_cast<int32_t>(slot), {created, from.type}))
            manip.addManip(std::make_unique<CreateGeometryTopoManip>(static_cast<int32_t>(slot),
                                                                     TopoI{created, from.type}));
}

void ExGeometrySet::onChange(TopologyManip& manip, ChangeCursor& cursor)
{
    if (!cursor.onRecord())
        return;
    int32_t type = -1;
    switch (cursor.type()) {
    case kEdgeDeleted: type = EDGE_INDEX_TYPE; break;
    case kFaceDeleted: type = FACE_INDEX_TYPE; break;
    case kGripDeleted: type = GRIP_INDEX_TYPE; break;
    case kLinkDeleted: type = LINK_INDEX_TYPE; break;
    case kVertDeleted: type = VERT_INDEX_TYPE; break;
    // Other records delete nothing that is followed here. Splits are left to onScopeEnd.
    default: return;
    }
    leaveSets(manip, {cursor.currentInt(), type});
}

void ExGeometrySet::onScopeEnd(TopologyManip& manip, ChangeCursor& cursor)
{
    if (!cursor.onRecord())
        return;
    // The new part inherits the memberships of the split element: if edge 7 is split and edge 12
    // results, every set with 7 also gets 12.
    if (cursor.type() == kEdgeSplit) {
        const EdgeSplitSummary split = cursor.readType27();
        followSets(manip, {split.splitEdge, EDGE_INDEX_TYPE}, split.newEdge);
    } else if (cursor.type() == kFaceSplit) {
        const FaceSplitSummary split = cursor.readType28();
        followSets(manip, {split.face, FACE_INDEX_TYPE}, split.newFace);
    }
}

void ExGeometrySet::onCommitStep(TopologyManip& manip, ChangeCursor&)
{
    // Members of the followed types stay live through the upkeep; only sets of other types
    // (patches, elems, UVs, ...) are walked for stale members.
    for (size_t slot = 0; slot < mSets.size(); ++slot) {
        const UserSet& set = mSets[slot];
        if (set.IndexType == -1 || isFollowed(set.IndexType))
            continue;
        // Collected first and handed over afterwards, because a manip that takes effect at once
        // would erase from the very set being walked.
        std::vector<int32_t> stale;
        for (const int32_t member : set.Members)
            if (!isLive({member, set.IndexType}))
                stale.push_back(member);
        for (const int32_t member : stale)
            manip.addManip(std::make_unique<DeleteGeometryTopoManip>(static_cast<int32_t>(slot),
                                                                     TopoI{member, set.IndexType}));
    }
    // A named set is the user's data even when empty: the extension goes only when there is
    // none and the root set is empty.
    if (mSets.size() <= 1 && (mSets.empty() || mSets.front().Members.empty()))
        manip.deleteExtension(kTypeId);
}

void ExGeometrySet::remapElements(TopologyManip& manip, const std::map<TopoI, TopoI>& oldToNew)
{
    // Every old index leaves before any new one joins, so that a chain or a swap keeps its
    // members.
    std::vector<std::pair<int32_t, TopoI>> joins;
    // For the set {1, 2} and the map 1 to 2, 2 to 3, both members leave first and then 2 and 3
    // join. Joining at once would find 2 already present, then replace it with 3 and lose a
    // member.
    for (const auto& [from, to] : oldToNew) {
        if (from == to)
            continue;
        for (size_t slot = 0; slot < mSets.size(); ++slot) {
            if (!isMember(static_cast<int32_t>(slot), from))
                continue;
            manip.addManip(std::make_unique<DeleteGeometryTopoManip>(static_cast<int32_t>(slot), from));
            // An element mapped to a negative index or to another type only leaves its sets, with
            // nothing joining in its place.
            if (to.type == from.type && to.index >= 0)
                joins.emplace_back(static_cast<int32_t>(slot), to);
        }
    }
    for (const auto& [slot, to] : joins)
        if (!isMember(slot, to))
            manip.addManip(std::make_unique<CreateGeometryTopoManip>(slot, to));
}

} // namespace cx4
