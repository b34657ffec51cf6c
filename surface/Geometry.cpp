/*
 * Owns the extensions of a geometry and tells caches when something has moved. Lookups run over a
 * flat list of raw pointers kept beside the owning map, so a method that changes the map also
 * rebuilds or clears that list. setExtension() and detachExtension() leave the counters alone,
 * while addExtension(), removeExtension() and clear() move them; stamped caches notice the quiet
 * ones only at the next touch. A merge works under transactions of its own and leaves in the
 * offsets what is needed to take it back.
 */
#include "surface/Geometry.h"

#include "foundation/Assert.h"
#include "foundation/Exception.h"
#include "foundation/TextTokens.h"
#include "surface/ExtensionRegistry.h"
#include "surface/TopologyManip.h"

#include <istream>
#include <ostream>
#include <set>
#include <utility>

namespace cx4 {

namespace {

// Advances once for every geometry constructed, copies included.
int32_t gNextInstance = 0;

// Marks, in a merge's offsets, an extension that the merge created in the receiver.
constexpr const char* kCreatedByMerge = "extension_created";

} // namespace

Geometry::Geometry() : mInstance(gNextInstance++) {}

// Unread lines, their stamp and the change counter are copied together, so the copy's lines are
// stale exactly when the source's are. Since the counters match too, only the instance number
// tells the two apart.
Geometry::Geometry(const Geometry& other)
    : mVersion(other.mVersion)
    , mChangeCounter(other.mChangeCounter)
    , mElementCounter(other.mElementCounter)
    , mTolerance(other.mTolerance)
    , mInstance(gNextInstance++)
    , mUnreadLines(other.mUnreadLines)
    , mUnreadLinesStamp(other.mUnreadLinesStamp)
{
    // The derived copy constructor copies the extensions once the whole object exists, so
    // that copy factories may look at their new owner.
}

Geometry::~Geometry()
{
    // The loop walks a copy of the list, so a change to mTransactions during loseGeometry() cannot
    // upset the iteration.
    const std::vector<TopologyManip*> transactions = mTransactions;
    for (TopologyManip* transaction : transactions)
        transaction->loseGeometry();
    mTransactions.clear();
    mOpenManip = nullptr;
    deleteExtensions();
}

namespace {

// Counts in unsigned arithmetic because signed overflow is undefined: 2147483647 steps to
// -2147483648, and -1 steps over 0 to 1. Keeping 0 out lets a handle with stamp 0 look up on first
// use.
void grow(int32_t& counter)
{
    const uint32_t next = static_cast<uint32_t>(counter) + 1u;
    counter = next == 0 ? 1 : static_cast<int32_t>(next);
}

} // namespace

void Geometry::touch()
{
    grow(mChangeCounter);
    grow(mElementCounter);
}

// Zero is left out in both directions, so n steps forward and n steps back end where they began: 3
// from -2 gives 2 (-1, 1, 2), and -3 from 2 gives -2 again. With n of 0 the version stays, but the
// counters still move.
int32_t Geometry::stepVersion(int32_t n, bool elements)
{
    uint32_t v = static_cast<uint32_t>(mVersion);
    const uint32_t step = static_cast<uint32_t>(n);
    if (n > 0) {
        // An unsigned sum smaller than v has wrapped, so one extra step makes up for the missing
        // 0. From -1 with n of 1 the sum is 0, v becomes 0 and the result is 1.
        if (v + step < v) // passes 0
            ++v;
    } else if (v + step - 1u > v) { // passes or lands on 0
        // From 1 with n of -1 the test value wraps to 4294967295, which is above 1, so v drops to
        // 0 and the result is -1. From 2 the test value is 0 and the result is simply 1.
        --v;
    }
    mVersion = static_cast<int32_t>(v + step);
    if (elements)
        touch();
    else
        grow(mChangeCounter);
    return mVersion;
}

// The version goes back to 1 but the counters only move on, so a cache stamped before the clear
// cannot match by accident of the reset. The tolerance is kept.
void Geometry::clear()
{
    deleteExtensions();
    mUnreadLines.clear();
    touch();
    mVersion = 1;
}

void Geometry::writeText(std::ostream& os, const std::string& separator) const
{
    forEachExtension([&](const Extension& extension) { extension.writeText(os, separator); });
    os << separator;
    os << "tol " << mTolerance << separator;
    // Written unsigned, so version -1 appears as 4294967295, which readTextLine() reads back into
    // the same value.
    os << "ver " << static_cast<uint32_t>(mVersion) << separator;
    if (!unreadLinesStale())
        for (const std::string& line : mUnreadLines)
            os << line << separator;
}

void Geometry::swapGeometryContent(Geometry& other)
{
    if (mOpenManip || other.mOpenManip)
        throw cxex("A geometry cannot change its content while a transaction is open on it",
                   cxex::InvalidInput);
    // Both answers are taken before the swap, since the exchange of lines and the touches below
    // change what unreadLinesStale() compares.
    const bool linesCurrent = !unreadLinesStale();
    const bool otherLinesCurrent = !other.unreadLinesStale();
    std::swap(mExtensions, other.mExtensions);
    // The lists hold raw pointers into the maps just exchanged, so both are rebuilt before
    // anything looks an extension up.
    indexExtensions();
    other.indexExtensions();
    for (auto& [id, extension] : mExtensions)
        if (extension)
            extension->setSurface(this);
    for (auto& [id, extension] : other.mExtensions)
        if (extension)
            extension->setSurface(&other);
    std::swap(mTolerance, other.mTolerance);
    std::swap(mVersion, other.mVersion);
    std::swap(mUnreadLines, other.mUnreadLines);
    // Caches stamped with either geometry's counters see a change, and the unread lines stay
    // as current as they were where they came from.
    touch();
    other.touch();
    // Stamped after touch(), or the lines would turn stale at once. Lines that were stale get no
    // new stamp.
    if (otherLinesCurrent)
        mUnreadLinesStamp = mChangeCounter;
    if (linesCurrent)
        other.mUnreadLinesStamp = other.mChangeCounter;
}

bool Geometry::unreadLinesStale() const
{
    // Having no lines is never stale, whatever the stamp says.
    return !mUnreadLines.empty() && mUnreadLinesStamp != mChangeCounter;
}

bool Geometry::readTextLine(const std::string& keyword, std::istream& rest)
{
    if (keyword == "tol") {
        double tolerance = 0.0;
        // A number that cannot be read leaves the tolerance as it was, and the line still counts
        // as read.
        if (rest >> tolerance)
            mTolerance = tolerance;
        return true;
    }
    if (keyword == "ver") {
        uint32_t version = 0;
        if ((rest >> version) && version != 0) // the version is never 0
            mVersion = static_cast<int32_t>(version);
        return true;
    }
    // An unregistered keyword gives -1, which extensionReadingText() answers with null, so the
    // line is reported as unread.
    Extension* extension = extensionReadingText(keywordToTypeId(keyword));
    if (!extension)
        return false;
    extension->readText(keyword, rest);
    return true;
}

Extension* Geometry::extensionReadingText(int32_t typeId)
{
    if (typeId == -1)
        return nullptr;
    Extension* extension = findExtension(typeId);
    if (!extension) {
        // A type that reads nothing would stay behind empty.
        std::unique_ptr<Extension> created = makeExtension(this, typeId);
        if (!created->readsText())
            return nullptr;
        extension = setExtension(std::move(created));
    }
    // An extension installed earlier may be of a type that reads no lines, so it is asked as well.
    return extension->readsText() ? extension : nullptr;
}

bool Geometry::readTextLine(std::string_view keyword, TextTokens& rest)
{
    if (keyword == "tol") {
        double tolerance = 0.0;
        if (rest.readDouble(tolerance))
            mTolerance = tolerance;
        return true;
    }
    if (keyword == "ver") {
        uint32_t version = 0;
        if (rest.readUInt32(version) && version != 0)
            mVersion = static_cast<int32_t>(version);
        return true;
    }
    // The keyword table is keyed by std::string, so the view is copied for the lookup.
    Extension* extension = extensionReadingText(keywordToTypeId(std::string(keyword)));
    if (!extension)
        return false;
    extension->readTextTokens(keyword, rest);
    return true;
}

void Geometry::appendGeometry(const Geometry&, OffsetMap&) {}

void Geometry::appendExtensions(const Geometry& source, OffsetMap& offsets)
{
    // Merging a geometry into itself would read extensions while they grow. The clone is a fixed
    // source, and being another object it ends the recursion after one level.
    if (&source == this) {
        const std::unique_ptr<Geometry> copy = clone();
        appendExtensions(*copy, offsets);
        return;
    }
    // The union of both sides: an extension that only the source carries is created here,
    // one that only this geometry carries merges an empty one. The source is not changed.
    std::set<uint32_t> ids;
    for (const uint32_t id : extensionIds())
        ids.insert(id);
    for (const uint32_t id : source.extensionIds())
        ids.insert(id);

    for (const uint32_t key : ids) {
        const int32_t id = static_cast<int32_t>(key);
        const Extension* theirs = source.findExtension(id);
        Extension* mine = findExtension(id);
        // Each id came from a non-null entry on one side, so one of the two pointers can answer.
        if ((mine ? mine : theirs)->isCache())
            continue; // caches bring themselves up to date
        // Without factories no empty partner can be made, so an extension already held here stays
        // unmerged, and one that only the source carries is reported.
        if (!isExtensionRegistered(id)) {
            if (!mine)
                assertFailed("An extension of an unregistered type cannot be merged", __FILE__,
                             __LINE__, "cx4::Geometry::appendExtensions",
                             "isExtensionRegistered(id)");
            continue;
        }
        std::unique_ptr<Extension> emptySource;
        if (!theirs) {
            // The factory wants a non-const owner. The extension is not installed in the source,
            // and emptySource deletes it at the end of this round.
            emptySource = makeExtension(const_cast<Geometry*>(&source), id);
            theirs = emptySource.get();
        }
        // A transaction of the merge's own; one that was open on this geometry stays open.
        TopologyManip* const wasOpen = mOpenManip;
        {
            TopologyManip local(*this);
            if (!mine) {
                local.createExtension(id);
                mine = findExtension(id);
                // Only the presence of this key matters: removeAppendedExtensions() deletes the
                // extensions marked so and merely truncates the others.
                offsets[extensionKey(id, kCreatedByMerge)] = 1;
            }
            mine->appendFrom(*theirs, offsets);
            local.commitStep();
        }
        // Put back after the block has ended, so that nothing the local transaction does to
        // mOpenManip, even in its destructor, lasts.
        mOpenManip = wasOpen;
    }
}

void Geometry::removeAppended(const OffsetMap&) {}

// Goes through the ids downwards, the reverse of the merge, in two passes: all extensions are
// truncated while the created ones still exist, and only then are those deleted. The ids are a
// snapshot, so deleting does not disturb the loops.
void Geometry::removeAppendedExtensions(const Geometry&, const OffsetMap& offsets)
{
    // Every non-cache extension of this geometry took part in the merge, also those that the
    // source lacked; the source itself is not needed.
    std::vector<uint32_t> ids = extensionIds();
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
        Extension* extension = findExtension(static_cast<int32_t>(*id));
        if (extension && !extension->isCache())
            extension->truncateTo(offsets);
    }
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
        const int32_t typeId = static_cast<int32_t>(*id);
        if (offsets.count(extensionKey(typeId, kCreatedByMerge)) == 0 || !findExtension(typeId))
            continue;
        TopologyManip* const wasOpen = mOpenManip;
        {
            TopologyManip local(*this);
            local.deleteExtension(typeId);
            local.commitStep();
        }
        mOpenManip = wasOpen;
    }
}

// Scans the ascending list and stops at the first id not below the one wanted: among 100, 105 and
// 134, a search for 110 stops at 134 and answers null. An entry held as null also answers null.
Extension* Geometry::findExtension(int32_t typeId) const
{
    const auto id = static_cast<uint32_t>(typeId);
    for (const auto& [entryId, extension] : mExtensionIndex)
        if (entryId >= id)
            return entryId == id ? extension : nullptr;
    return nullptr;
}

// The list does not own what it points to; left unrebuilt after a change of the map, it could hand
// out deleted extensions.
void Geometry::indexExtensions()
{
    mExtensionIndex.clear();
    for (const auto& [id, extension] : mExtensions)
        mExtensionIndex.emplace_back(id, extension.get());
}

Extension* Geometry::setExtension(std::unique_ptr<Extension> ext)
{
    if (!ext)
        return nullptr;
    const uint32_t id = static_cast<uint32_t>(ext->typeId());
    // The old extension stays alive until the function returns, so the list never points at a
    // deleted one and its destructor already runs with the new one in place.
    std::unique_ptr<Extension> replaced = std::move(mExtensions[id]);
    mExtensions[id] = std::move(ext);
    indexExtensions();
    return mExtensions[id].get();
}

void Geometry::removeExtension(int32_t typeId)
{
    // The returned pointer is dropped here, which deletes the extension before the counters move.
    // They move even when there was none.
    detachExtension(typeId);
    touch();
}

std::unique_ptr<Extension> Geometry::detachExtension(int32_t typeId)
{
    const auto found = mExtensions.find(static_cast<uint32_t>(typeId));
    if (found == mExtensions.end())
        return nullptr;
    // An entry held as null is erased too, and the answer is then null as well.
    std::unique_ptr<Extension> detached = std::move(found->second);
    mExtensions.erase(found);
    indexExtensions();
    return detached;
}

Extension* Geometry::addExtension(int32_t typeId)
{
    Extension* extension = createExtension(this, typeId);
    // Installing does not move the counters, so this is what makes cached handles look again.
    touch();
    return extension;
}

void Geometry::deleteExtensions()
{
    // Out of the map first: an extension that looks at the map while it goes finds it empty.
    ExtensionMap doomed;
    doomed.swap(mExtensions);
    mExtensionIndex.clear();
}

void Geometry::copyExtensionsFrom(const Geometry& other)
{
    // Copying from itself would delete the extensions before they could be copied.
    if (&other == this)
        return;
    deleteExtensions();
    for (const auto& [id, extension] : other.mExtensions) {
        // A type that cannot be copied keeps its id with a null entry. The list is rebuilt in each
        // round, so a copy factory that looks at its new owner finds the extensions with lower ids
        // already there.
        mExtensions[id] = extension ? copyExtension(this, *extension) : nullptr;
        indexExtensions();
    }
}

void Geometry::afterRead()
{
    forEachExtension([](Extension& extension) { extension.afterRead(); });
}

bool Geometry::extensionRefersTo(TopoI element) const
{
    for (const auto& entry : mExtensions)
        if (entry.second && entry.second->refersTo(element))
            return true;
    return false;
}

// Returns a separate list in ascending order without the null entries, so callers may change the
// map while they walk it.
std::vector<uint32_t> Geometry::extensionIds() const
{
    std::vector<uint32_t> ids;
    ids.reserve(mExtensions.size());
    for (const auto& entry : mExtensions)
        if (entry.second)
            ids.push_back(entry.first);
    return ids;
}

} // namespace cx4
