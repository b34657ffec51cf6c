// The star cache's validity check: its entries against each other and against the surface,
// one English line per problem.
#include "bfun/StarCache.h"

#include "bfun/StarCacheInternal.h"
#include "foundation/Enums.h"
#include "navigation/Boundary.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <ostream>
#include <set>

namespace cx4 {

using starcache::kNoIndex;
using starcache::meshOf;

namespace {

// Element numbers: -1 as "-1", anything else unsigned.
struct Index {
    uint32_t value;
};

// Without the test, the unsigned form of -1 would print as 4294967295 and read like a real element
// number.
std::ostream& operator<<(std::ostream& os, Index index)
{
    if (index.value == kNoIndex)
        return os << "-1";
    return os << index.value;
}

struct Typed {
    TopoI element;
};

// Names an element as a letter and a number, so {12, 3} prints as V12. The table is indexed by
// type. A type outside 0 to 9, or 7 with its null slot, falls back to a star, the number and a
// comma: type 7 with index 5 prints as *7,5.
std::ostream& operator<<(std::ostream& os, Typed typed)
{
    static constexpr const char* kLetters[10] = {"E", "F", "L", "V", "G", "P", "X", nullptr, "T", "U"};
    const int32_t type = typed.element.type;
    // The range test comes first, so the table is not read out of bounds for a stray type.
    if (type >= 0 && type < 10 && kLetters[type] != nullptr)
        os << kLetters[type];
    else
        os << "*" << type << ",";
    // Going through Index keeps a missing element readable: {-1, 1} prints as F-1.
    return os << Index{static_cast<uint32_t>(typed.element.index)};
}

// A linear search, so the lists need no particular order.
bool contains(const std::vector<uint32_t>& list, uint32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// Runs four stages from the star entries to the key tables. Later stages build on what earlier
// ones established, so a stage that clears the result ends the check before the next one starts.
bool StarCache::checkValid(std::ostream& out) const
{
    const CorvexSurface* mesh = meshOf(mSurface);
    // With no mesh nothing counts as live, so any entry left in the maps is then reported as not
    // existing.
    auto live = [&](uint32_t index, int32_t type) {
        return mesh != nullptr && mesh->isValid({static_cast<int32_t>(index), type});
    };
    bool valid = true;

    // Stage 1: the star entries and their mirror.
    for (const auto& [face, stars] : mFaceStars) {
        if (!live(face, FACE_INDEX_TYPE)) {
            out << "F" << Index{face} << " is in the map but does not exist." << std::endl;
            valid = false;
        }
        // hasFaceStars() answers from the presence of the key alone, so an empty list would make
        // it say yes for a face without stars.
        if (stars.empty()) {
            out << "F" << Index{face}
                << " has an empty list of supporting stars; should not be in the map." << std::endl;
            valid = false;
        }
        // The two maps mirror each other: F7 listing V3 needs an entry for V3 that lists F7.
        // find() is used because the lookup must not create an entry.
        for (const uint32_t vert : stars) {
            const auto entry = mStarFaces.find(vert);
            if (entry == mStarFaces.end()) {
                out << "F" << Index{face} << " references V" << Index{vert}
                    << " but that vertex doesn't have a cache entry." << std::endl;
                valid = false;
            } else if (!contains(entry->second, face)) {
                out << "F" << Index{face} << " claims that V" << Index{vert}
                    << " supports it, but that vertex does not mention the face." << std::endl;
            }
        }
    }
    // The same walk from the vertex side. It is needed because a mention held only by a vertex's
    // list cannot be met by starting from the faces.
    for (const auto& [vert, faces] : mStarFaces) {
        if (!live(vert, VERT_INDEX_TYPE)) {
            out << "V" << Index{vert} << " is in the map but does not exist." << std::endl;
            valid = false;
        }
        // As with the faces, hasStarFaces() looks only at the key.
        if (faces.empty()) {
            out << "V" << Index{vert}
                << " has an empty list of supported faces; should not be in the map." << std::endl;
            valid = false;
        }
        for (const uint32_t face : faces) {
            const auto entry = mFaceStars.find(face);
            if (entry == mFaceStars.end()) {
                out << "V" << Index{vert} << " references F" << Index{face}
                    << " but that face doesn't have a cache entry." << std::endl;
                valid = false;
            } else if (!contains(entry->second, vert)) {
                out << "V" << Index{vert} << " claims F" << Index{face}
                    << " is supported by it, but that face doesn't mention the support."
                    << std::endl;
            }
        }
    }
    if (!valid)
        return false;

    // Stage 2: every star point has an entry or is queued for one.
    if (mesh != nullptr) {
        // The queue is a plain vector; a set makes the lookup per vertex cheap, and a vertex
        // queued twice does no harm.
        const std::set<uint32_t> pending(mPendingVerts.begin(), mPendingVerts.end());
        for (auto it = mesh->verts().begin(); !it.atEnd(); ++it) {
            const uint32_t vert = it.index();
            const VertHandle handle(static_cast<int32_t>(vert), mesh);
            handle.updateValence();
            // Any compass count other than 4 makes a star point, so a vertex with 3 or 5 needs an
            // entry or a place in the queue. The reverse is not reported: a vertex with a count of
            // 4 may have an entry.
            if (handle.compassCount() != 4 && !mStarFaces.contains(vert) && !pending.contains(vert)) {
                out << "V" << Index{vert}
                    << " is a star point, is not listed as an invalid star point, and has no "
                       "cached neighborhood information."
                    << std::endl;
                valid = false;
            }
        }
    }
    if (!valid)
        return false;

    // Stage 3: the boundaries and the iso records.
    if (!mStarSpokes->checkValid(out)) {
        out << "The Star Spokes boundary is not valid." << std::endl;
        valid = false;
    }
    if (!mCapSpokes->checkValid(out)) {
        out << "The Cap Spokes boundary is not valid." << std::endl;
        valid = false;
    }
    // Serves spokes and caps alike. Dropping a source removes its segments and marks it dirty, so
    // a source that is still dirty should own no record: with V12 in mDirtyVerts, a record whose
    // source is {12, 3} is reported.
    auto checkRecords = [&](const ElementList<StarIsoRecord>& isoData, const char* name) {
        for (auto it = isoData.begin(); !it.atEnd(); ++it) {
            const TopoI source = isoData[it.index()].source;
            if (mesh == nullptr || !mesh->isValid(source)) {
                out << Typed{source} << " has an entry in " << name
                    << ", but that topology doesn't exist." << std::endl;
                valid = false;
            }
            // At most one of the two indices is real: {12, 3} gives 12 and kNoIndex. A source of
            // any other type gives kNoIndex twice, skips the dirty test and is left to the type
            // test of stage 4.
            const uint32_t vertIndex =
                source.type == VERT_INDEX_TYPE ? static_cast<uint32_t>(source.index) : kNoIndex;
            const uint32_t faceIndex =
                source.type == FACE_INDEX_TYPE ? static_cast<uint32_t>(source.index) : kNoIndex;
            // -1 is an ordinary member of an id set (a renumbering may leave it in a dirty
            // set), and no source is -1: only real indices are looked up.
            if ((vertIndex != kNoIndex && mDirtyVerts.contains(vertIndex)) ||
                (faceIndex != kNoIndex && mDirtyFaces.contains(faceIndex))) {
                out << Typed{source} << " claims to need an update, but has an entry in " << name
                    << " already. Stale data?" << std::endl;
                valid = false;
            }
        }
    };
    checkRecords(mStarIsoData, "mStarIsoData");
    checkRecords(mCapIsoData, "mCapIsoData");
    if (!valid)
        return false;

    // Stage 4: segments, records and key tables. Source lookups stop at the first failure of
    // this stage; everything else runs to the end.
    bool stageFailed = false;
    // Shared by both checkSegments calls, so a failure among the spokes also turns off the source
    // lookups for the caps.
    auto fail = [&] {
        valid = false;
        stageFailed = true;
    };
    // Follows each segment round a loop: its data index leads to a record, the record to its
    // source, and the source's key list must lead back to the segment.
    auto checkSegments = [&](const Boundary& boundary, const ElementList<StarIsoRecord>& isoData,
                             const ElementLists& vertKeys, const ElementLists& faceKeys,
                             const char* dataName, const char* boundaryName, const char* vertKeyName,
                             const char* faceKeyName, const char* keyKind) {
        IdSet named;
        for (auto it = boundary.begin(); it != boundary.end(); ++it) {
            const uint32_t seg = it.index();
            const uint32_t data = static_cast<uint32_t>(boundary.getSegFrame(seg));
            // Must come before the record is read. Skipping here also keeps the dead index out of
            // the set of named records.
            if (!isoData.isLive(data)) {
                out << "BSeg" << Index{seg} << " in " << boundaryName << " has data index " << data
                    << ", but that data doesn't exist." << std::endl;
                fail();
                continue;
            }
            // Segments and records pair one to one. If segments 4 and 9 both name record 2, the
            // later one in the walk is reported.
            if (named.contains(data)) {
                out << "BSeg" << Index{seg} << " references element " << data << " in " << dataName
                    << ", but is not the first BSeg to do so." << std::endl;
                fail();
            }
            // Done before the skip below, so that after a failure the closing loop still knows
            // which records have a segment and reports no false orphans.
            named.insert(data);
            if (stageFailed)
                continue;
            const TopoI source = isoData[data].source;
            const ElementLists* keys = nullptr;
            if (source.type == VERT_INDEX_TYPE && source.index != -1) {
                keys = &vertKeys;
            } else if (source.type == FACE_INDEX_TYPE && source.index != -1) {
                keys = &faceKeys;
            } else {
                out << "Invalid TopoI type for BSeg " << Index{seg} << " (data index is " << data
                    << ")." << std::endl;
                fail();
                continue;
            }
            const auto entry = keys->find(static_cast<uint32_t>(source.index));
            if (entry == keys->end()) {
                out << (keys == &vertKeys ? vertKeyName : faceKeyName)
                    << " does not have an entry at all when the star source is " << Typed{source}
                    << " from BSeg" << Index{seg} << std::endl;
                fail();
                continue;
            }
            // Counting catches both faults: 0 means the source does not list its segment, 2 that
            // it lists it twice.
            const auto n = std::count(entry->second.begin(), entry->second.end(), seg);
            if (n != 1) {
                out << "Expected 1 entry in the " << keyKind << " key vector for BSeg" << Index{seg}
                    << " but found " << n << "." << std::endl;
                fail();
            }
        }
        // The opposite direction: a live record that no segment names cannot be found from the
        // boundary.
        for (auto it = isoData.begin(); !it.atEnd(); ++it) {
            if (!named.contains(it.index())) {
                out << "Data index " << it.index() << " in " << dataName
                    << " exists, but no element in the boundary references its data." << std::endl;
                fail();
            }
        }
    };
    checkSegments(*mStarSpokes, mStarIsoData, mVertSpokesKey, mFaceSpokesKey, "mStarIsoData",
                  "mStarSpokes", "mVertSpokesKey", "mFaceSpokesKey", "spokes");
    checkSegments(*mCapSpokes, mCapIsoData, mVertCapsKey, mFaceCapsKey, "mCapIsoData",
                  "mCapSpokes", "mVertCapsKey", "mFaceCapsKey", "caps");

    // Starts from the key tables instead of the segments. It does not look at stageFailed, so it
    // runs in full even after checkSegments found something.
    auto checkKeys = [&](const Boundary& boundary, const ElementLists& vertKeys,
                         const ElementLists& faceKeys, const char* vertKeyName,
                         const char* faceKeyName, const char* boundaryName) {
        // One set spans both tables, so a segment listed under a vertex and again under a face is
        // caught as well as one repeated within a list.
        IdSet listed;
        for (const auto& [keys, name] : {std::pair{&vertKeys, vertKeyName}, std::pair{&faceKeys, faceKeyName}}) {
            for (const auto& entry : *keys) {
                for (const uint32_t seg : entry.second) {
                    if (!boundary.segExists(seg)) {
                        out << name << " references non-existent BSeg" << Index{seg} << std::endl;
                        valid = false;
                    }
                    if (listed.contains(seg)) {
                        out << "BSeg" << Index{seg} << " is referenced multiple times in the keys."
                            << std::endl;
                        valid = false;
                    }
                    listed.insert(seg);
                }
            }
        }
        // Finds segments that no source lists, and which dropping by source would therefore miss.
        for (auto it = boundary.begin(); it != boundary.end(); ++it) {
            if (!listed.contains(it.index())) {
                out << "BSeg" << Index{it.index()} << " in " << boundaryName
                    << " is not referenced in either of its key tables." << std::endl;
                valid = false;
            }
        }
    };
    checkKeys(*mStarSpokes, mVertSpokesKey, mFaceSpokesKey, "mVertSpokesKey", "mFaceSpokesKey",
              "mStarSpokes");
    // Segment numbers belong to their boundary: spoke segment 5 and cap segment 5 are different,
    // which is why each call starts with an empty set.
    checkKeys(*mCapSpokes, mVertCapsKey, mFaceCapsKey, "mVertCapsKey", "mFaceCapsKey",
              "mCapSpokes");
    return valid;
}

} // namespace cx4
