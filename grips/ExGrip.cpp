/*
 * Keeps a geometry's control points in numbered slots, with an optional odd-grip map that ties
 * grips to vertices and holds compound grips. Reading rebuilds both line by line, so slot numbers
 * follow from line order and a map must be started before its other lines count. A merge appends
 * the slots first and binds them second, and leaves offsets behind from which truncateTo takes the
 * merge back. Commit and renumbering do not write to the lists directly: they hand records to the
 * TopologyManip, and later steps read the state that earlier records have left.
 */
#include "grips/ExGrip.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "foundation/TextBuffer.h"
#include "foundation/TextTokens.h"
#include "grips/GripManips.h"
#include "surface/ChangeCursor.h"
#include "surface/CorvexSurface.h"
#include "surface/ExtensionRegistry.h"
#include "surface/Geometry.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <set>

namespace cx4 {

namespace {

// The change type onCommitStep looks for; it has to match the number that the cursor reports for a
// deleted vertex.
constexpr int32_t kVertDeletedChange = 13;

Extension* createGrips(Geometry* owner) { return new ExGrip(owner); }

Extension* copyGrips(Geometry* newOwner, const Extension& source)
{
    // The cast is made on the address, so a source of another class gives null and a cxex instead
    // of std::bad_cast.
    const auto* grips = dynamic_cast<const ExGrip*>(&source);
    if (!grips)
        throw cxex("Only a grip extension can be copied as one", cxex::InvalidInput);
    return new ExGrip(newOwner, *grips);
}

// Runs at static initialisation and ties type id 0 to its two factories and its two line keywords,
// which readTextTokens tells apart by their last letter.
const RegisterExtension registerGrips(0, &createGrips, &copyGrips, "0g 0m");

} // namespace

std::unique_ptr<OddGripMap> ExGripBase::takeOddGripMap()
{
    // The pointer is wrapped before the field is cleared; setOddGripMap deletes nothing, so in the
    // other order the map would be lost.
    std::unique_ptr<OddGripMap> map(oddGripMap());
    setOddGripMap(nullptr);
    return map;
}

void ExGripBase::replaceOddGripMap(std::unique_ptr<OddGripMap> map)
{
    // The old map is held until the function returns, so it is deleted only after the new pointer
    // is in place. A null argument releases null and leaves the extension without a map.
    const std::unique_ptr<OddGripMap> old = takeOddGripMap();
    setOddGripMap(map.release());
}

// The map is cloned, not shared: each extension deletes its own map, and a shared pointer would be
// deleted twice.
template <typename PointT, int32_t TypeId>
ExGripTemplate<PointT, TypeId>::ExGripTemplate(Geometry* newOwner, const ExGripTemplate& source)
    : ExGripBase(newOwner)
    , mGrips(source.mGrips)
    , mOddGripMap(source.mOddGripMap ? new OddGripMap(*source.mOddGripMap) : nullptr)
{
}

template <typename PointT, int32_t TypeId>
ExGripTemplate<PointT, TypeId>::~ExGripTemplate()
{
    delete mOddGripMap;
}

// An estimate in bytes that counts the reserved capacity of the lists, not just the used length,
// plus a flat cost for each deleted slot.
template <typename PointT, int32_t TypeId>
int64_t ExGripTemplate<PointT, TypeId>::memoryUsage() const
{
    constexpr int64_t kPoint = sizeof(PointT);
    constexpr int64_t kInt = sizeof(int32_t);
    int64_t bytes = objectSize() + kPoint * static_cast<int64_t>(mGrips.items().capacity()) +
                    (kPoint + 18) * mGrips.deleted().size();
    if (mOddGripMap) {
        const OddGripMap& map = *mOddGripMap;
        bytes += kInt * static_cast<int64_t>(map.VertPrimaryGrip.capacity() + map.GripVert.capacity());
        bytes += static_cast<int64_t>(sizeof(CompoundGrip) * map.CompoundGrips.capacity());
        // A compound grip with Valence 0 adds 4 bytes; one with 5 entries in Data and another
        // Valence adds 4 + 4 * 5 = 24.
        for (const CompoundGrip& compound : map.CompoundGrips)
            bytes += kInt + (compound.Valence != 0 ? kInt * static_cast<int64_t>(compound.Data.size()) : 0);
    }
    return bytes;
}

template <typename PointT, int32_t TypeId>
void ExGripTemplate<PointT, TypeId>::writeText(std::ostream& os, const std::string& separator) const
{
    if (mOddGripMap)
        mOddGripMap->writeText(TypeId, static_cast<int32_t>(mGrips.size()), os, separator);
    const std::string keyword = makeKey("g");
    TextBuffer out(os);
    // Deleted slots are written too, because reading numbers grips by line order. For slots live,
    // deleted, live the middle line is bare; leaving it out would read the third grip back as grip
    // 1 instead of 2.
    for (uint32_t g = 0; g < mGrips.size(); ++g) {
        out.put(keyword);
        if (mGrips.isLive(g)) {
            const PointT& p = mGrips[g];
            out.put(' ').putDouble(p.x).put(' ').putDouble(p.y).put(' ').putDouble(p.z);
            out.put(' ').putDouble(p.w);
        }
        out.endLine(separator);
    }
}

template <typename PointT, int32_t TypeId>
void ExGripTemplate<PointT, TypeId>::readText(const std::string& keyword, std::istream& rest)
{
    // Wraps the stream so that both ways of reading share one parser.
    StreamTokens tokens(rest);
    readTextTokens(keyword, tokens.tokens());
}

template <typename PointT, int32_t TypeId>
void ExGripTemplate<PointT, TypeId>::readTextTokens(std::string_view keyword, TextTokens& rest)
{
    if (keyword.empty())
        return;
    // Only the last letter is tested, so the type id in front needs no parsing here; a keyword
    // with another ending is ignored.
    if (keyword.back() == 'g')
        readGripLine(rest);
    else if (keyword.back() == 'm')
        readMapLine(rest);
}

// Each accepted line appends exactly one slot, deleted or live, so a grip's index is the number of
// slots made before it.
template <typename PointT, int32_t TypeId>
void ExGripTemplate<PointT, TypeId>::readGripLine(TextTokens& rest)
{
    if (rest.atEnd()) {
        mGrips.appendDeleted();
        return;
    }
    // A short line keeps what it could read; the rest is an affine origin.
    PointT p{0, 0, 0, 1};
    // Reading stops at the first word that is no number, and the local value keeps a failed read
    // away from the defaults. A line with only 1 and 2 gives (1, 2, 0, 1).
    double* const coordinates[] = {&p.x, &p.y, &p.z, &p.w};
    for (double* c : coordinates) {
        double value = 0;
        if (!rest.readDouble(value))
            break;
        *c = value;
    }
    // Checked before the cast below, so that the size fits 32 bits; the highest index passed to
    // createAt is 0xFFFFFFFE.
    if (mGrips.size() >= 0xFFFFFFFFu)
        throw cxex("The grip list cannot hold another grip", cxex::InvalidInput);
    mGrips.createAt(static_cast<uint32_t>(mGrips.size()), p);
}

template <typename PointT, int32_t TypeId>
void ExGripTemplate<PointT, TypeId>::readMapLine(TextTokens& rest)
{
    std::string_view read;
    rest.readWord(read);
    const std::string word(read);
    // This word starts an empty map and deletes one already held. Map lines that come before it
    // find no map and are skipped.
    if (word == "odd-grip-map") {
        replaceOddGripMap(std::make_unique<OddGripMap>());
        return;
    }
    if (!mOddGripMap)
        return;
    // The limit handed to the map is the larger of the fixed one and the surface's vertex slot
    // count, so a surface with more vertices than the fixed limit raises it.
    int64_t vertexLimit = OddGripMap::kFreeVertexLimit;
    if (mSurface && mSurface->isSurface())
        vertexLimit = std::max<int64_t>(vertexLimit,
                                        static_cast<int64_t>(asSurface(*mSurface).verts().size()));
    mOddGripMap->readTextLine(word, rest, vertexLimit);
}

template <typename PointT, int32_t TypeId>
void ExGripTemplate<PointT, TypeId>::appendFrom(const Extension& source, OffsetMap& offsets)
{
    const auto* other = dynamic_cast<const ExGripTemplate*>(&source);
    if (!other)
        throw cxex("Grips can only be merged from a grip extension", cxex::InvalidInput);
    // Appending to itself would read the lists while they grow, so the merge is run from a copy
    // instead.
    if (other == this) {
        const ExGripTemplate copy(mSurface, *this);
        appendFrom(copy, offsets);
        return;
    }

    // Taken before the append, so it is the index of the first appended grip. With 8 slots here
    // and 5 in the source, gripOffset is 8, gripEnd becomes 13 and source grip 2 becomes grip 10.
    const int32_t gripOffset = static_cast<int32_t>(mGrips.size());
    offsets["grip_offset"] = gripOffset;
    // The vertex merge has to store this entry first; operator[] yields 0 when it is absent.
    const int32_t vertOffset = offsets["vert_offset"];
    mGrips.append(other->mGrips);
    const int32_t gripEnd = static_cast<int32_t>(mGrips.size());

    // Without maps on either side grip i is bound to vertex i. When the appended vertices do
    // not start at the grip offset (this side ends in fewer grip slots than vertices), that
    // rule would bind the appended grips to the wrong vertices: a map is made, as when the
    // source brings one, and the appended grips are bound to their own vertices.
    const bool shiftedBinding = !other->mOddGripMap && !mOddGripMap && vertOffset != gripOffset;
    if ((other->mOddGripMap || shiftedBinding) && !mOddGripMap) {
        // Notes that the map exists only because of this merge, so that truncateTo removes it
        // whole instead of shortening it.
        offsets[makeKey("ogm")] = 1;
        // The grips held so far keep the one-to-one binding they had without a map.
        auto map = std::make_unique<OddGripMap>();
        map->GripVert.resize(static_cast<size_t>(gripEnd));
        map->VertPrimaryGrip.resize(static_cast<size_t>(gripEnd));
        for (int32_t d = 0; d < gripEnd; ++d) {
            map->GripVert[d] = d;
            map->VertPrimaryGrip[d] = d;
        }
        if (shiftedBinding) {
            // Only the grips held so far: the appended ones are bound below.
            map->GripVert.resize(static_cast<size_t>(gripOffset));
            map->VertPrimaryGrip.resize(static_cast<size_t>(gripOffset));
        }
        replaceOddGripMap(std::move(map));
    }
    // A source map is appended with both offsets. Otherwise the appended grips had the one-to-one
    // binding in the source, and the loop below spells it out in this map.
    if (other->mOddGripMap) {
        mOddGripMap->append(*other->mOddGripMap, gripOffset, vertOffset);
    } else if (mOddGripMap) {
        // Both directions are set, since the map stores them separately. With gripOffset 8 and
        // vertOffset 10, grip 9 is bound to vertex 11 and vertex 11 gets primary grip 9.
        for (int32_t i = gripOffset; i < gripEnd; ++i) {
            mOddGripMap->setGripVert(i, vertOffset + (i - gripOffset));
            mOddGripMap->setVertPrimaryGrip(vertOffset + (i - gripOffset), i);
        }
    }
}

// Takes back an appendFrom by means of the offsets it stored. A map made by the merge is dropped,
// which restores the one-to-one binding; a map held before is cut back to the old grip and vertex
// counts.
template <typename PointT, int32_t TypeId>
void ExGripTemplate<PointT, TypeId>::truncateTo(const OffsetMap& offsets)
{
    const int32_t gripOffset = requireMergeOffset(offsets, "grip_offset");
    // The list is only ever shortened here: an offset beyond its end is ignored, as resizing to it
    // would add slots.
    if (gripOffset >= 0 && static_cast<uint64_t>(gripOffset) <= mGrips.size())
        mGrips.resize(static_cast<uint64_t>(gripOffset));
    if (offsets.count(makeKey("ogm")) != 0)
        replaceOddGripMap(nullptr);
    else if (mOddGripMap)
        mOddGripMap->resize(gripOffset, requireMergeOffset(offsets, "vert_offset"));
}

template <typename PointT, int32_t TypeId>
void ExGripTemplate<PointT, TypeId>::onCommitStep(TopologyManip& manip, ChangeCursor& cursor)
{
    // Compound grips live in the map, so without one there is nothing to clear.
    if (!mOddGripMap || !mSurface || !mSurface->isSurface())
        return;
    const CorvexSurface& surface = asSurface(*mSurface);
    for (; !cursor.atEnd(); cursor.next()) {
        if (cursor.type() != kVertDeletedChange)
            continue;
        const int32_t vert = cursor.currentInt();
        if (surface.isValid({vert, VERT_INDEX_TYPE}))
            continue; // deleted and created again within the step
        // Valence 0 means that the vertex has no compound grip, and no record is made for it. For
        // the others the record leads from the present compound grip to an empty one.
        const CompoundGrip& compound = mOddGripMap->compoundGrip(vert);
        if (compound.Valence == 0)
            continue;
        // Recorded, so that undoing the step brings the compound grip back with the vertex.
        manip.addManip(std::make_unique<SetOddCompoundGripManip>(
            vert, std::vector<SetOddCompoundGripManip::Binding>{}, compound, CompoundGrip{},
            TypeId));
    }
}

// Each step reads the state it starts from and moves every entry at once: first the old
// indices are cleared, then the new ones are set, so that an index that is both a source and a
// target (a swap, a chain) is not clobbered. Identity entries change nothing and are skipped;
// records that would store the value already there are not made.
template <typename PointT, int32_t TypeId>
void ExGripTemplate<PointT, TypeId>::remapElements(TopologyManip& manip,
                                                   const std::map<TopoI, TopoI>& oldToNew)
{
    // Only entries that can be carried out take part, so that positions and bindings move
    // together; an entry that names no slot would grow the lists without bound.
    const int64_t vertSlots =
        mSurface && mSurface->isSurface() ? static_cast<int64_t>(asSurface(*mSurface).verts().size()) : 0;
    std::map<TopoI, TopoI> entries;
    for (const auto& [from, to] : oldToNew) {
        if ((from.type != GRIP_INDEX_TYPE && from.type != VERT_INDEX_TYPE) || to == from)
            continue;
        // A grip entry needs a live source, but its target slot may be deleted, since
        // remapPositions then creates the grip. A vertex entry only needs indices in range;
        // without a surface vertSlots is 0 and every vertex entry is refused.
        const bool usable =
            from.type == GRIP_INDEX_TYPE
                ? to.type == GRIP_INDEX_TYPE && mGrips.isLive(static_cast<uint32_t>(from.index)) &&
                      to.index >= 0 && static_cast<uint64_t>(to.index) < mGrips.size()
                : to.type == VERT_INDEX_TYPE && from.index >= 0 && to.index >= 0 &&
                      to.index < vertSlots;
        if (usable)
            entries.emplace(from, to);
        else
            assertFailed("A renumbering entry must map a live grip or a vertex to a slot of its "
                         "own kind",
                         __FILE__, __LINE__, "cx4::ExGripTemplate::remapElements",
                         "to.type == from.type && to.index < slot count");
    }

    remapPositions(manip, entries);
    if (!mOddGripMap)
        return;
    // Vertices go before grips because remapGrips starts from the bindings this step leaves. With
    // grip 3 on vertex 5 and the entries vertex 5 to 7 and grip 3 to 4, grip 3 is first bound to
    // vertex 7, then grip 4 takes over that binding.
    remapVertices(manip, entries);
    remapGrips(manip, entries);
    remapCompoundGrips(manip, entries);
}

template <typename PointT, int32_t TypeId>
void ExGripTemplate<PointT, TypeId>::remapPositions(TopologyManip& manip,
                                                    const std::map<TopoI, TopoI>& entries)
{
    struct Move {
        int32_t from;
        int32_t to;
        PointT position;
    };
    // All positions are copied before the first record is made, because a record changes mGrips.
    // In the chain 1 to 2, 2 to 3, grip 3 still gets the old position of grip 2.
    std::vector<Move> moves;
    std::set<int32_t> targets;
    for (const auto& [from, to] : entries) {
        if (from.type != GRIP_INDEX_TYPE)
            continue;
        moves.push_back({from.index, to.index, mGrips[static_cast<uint32_t>(from.index)]});
        targets.insert(to.index);
    }

    // A deleted target slot needs a create record, a live one a move record that also keeps the
    // position it replaces.
    for (const Move& move : moves) {
        const uint32_t to = static_cast<uint32_t>(move.to);
        if (!mGrips.isLive(to))
            manip.addManip(std::make_unique<CreateGrip3dManip>(move.to, move.position));
        else if (!(mGrips[to] == move.position))
            manip.addManip(std::make_unique<MoveGrip3dManip>(move.to, mGrips[to], move.position));
    }
    // A source is deleted only when no entry moves a grip into it. A swap deletes neither grip;
    // the chain 1 to 2, 2 to 3 deletes only grip 1.
    for (const Move& move : moves) {
        if (targets.count(move.from) == 0)
            manip.addManip(std::make_unique<DeleteGrip3dManip>(
                move.from, mGrips[static_cast<uint32_t>(move.from)]));
    }
}

template <typename PointT, int32_t TypeId>
void ExGripTemplate<PointT, TypeId>::remapVertices(TopologyManip& manip,
                                                   const std::map<TopoI, TopoI>& entries)
{
    // The snapshot says what each source held before the step; the live map says what a record
    // really replaces. Both are needed, as the clearing loop below wipes the sources.
    const OddGripMap before = *mOddGripMap;
    const auto setPrimary = [&](int32_t vert, int32_t grip) {
        const int32_t now = mOddGripMap->vertPrimaryGrip(vert);
        if (vert >= 0 && now != grip)
            manip.addManip(std::make_unique<SetVertPrimaryGripManip>(TypeId, vert, now, grip));
    };
    for (const auto& [from, to] : entries) {
        if (from.type == VERT_INDEX_TYPE && before.vertPrimaryGrip(from.index) != -1)
            setPrimary(from.index, -1);
    }
    for (const auto& [from, to] : entries) {
        if (from.type != VERT_INDEX_TYPE)
            continue;
        const int32_t target = to.index;
        const int32_t grip = before.vertPrimaryGrip(from.index);
        setPrimary(target, grip);
        // The primary grip's link back to its vertex has to follow, or the two directions would
        // disagree. The other grips of a compound grip are left to remapCompoundGrips.
        const int32_t gripVert = mOddGripMap->gripVert(grip);
        if (grip != -1 && gripVert != target)
            manip.addManip(std::make_unique<SetGripVertManip>(grip, gripVert, target, TypeId));
    }
}

template <typename PointT, int32_t TypeId>
void ExGripTemplate<PointT, TypeId>::remapGrips(TopologyManip& manip,
                                                const std::map<TopoI, TopoI>& entries)
{
    // Copied after remapVertices has run, so the vertices in it already carry their new numbers.
    const OddGripMap before = *mOddGripMap;
    const auto setVert = [&](int32_t grip, int32_t vert) {
        const int32_t now = mOddGripMap->gripVert(grip);
        if (grip >= 0 && now != vert)
            manip.addManip(std::make_unique<SetGripVertManip>(grip, now, vert, TypeId));
    };
    for (const auto& [from, to] : entries) {
        if (from.type == GRIP_INDEX_TYPE && before.gripVert(from.index) != -1)
            setVert(from.index, -1);
    }
    for (const auto& [from, to] : entries) {
        if (from.type != GRIP_INDEX_TYPE)
            continue;
        const int32_t target = to.index;
        const int32_t vert = before.gripVert(from.index);
        setVert(target, vert);
        // The vertex's primary link moves only when the renumbered grip was its primary grip; for
        // another grip of the vertex that link stays as it is.
        if (vert != -1 && before.vertPrimaryGrip(vert) == from.index) {
            const int32_t now = mOddGripMap->vertPrimaryGrip(vert);
            if (now != target)
                manip.addManip(std::make_unique<SetVertPrimaryGripManip>(TypeId, vert, now, target));
        }
    }
}

template <typename PointT, int32_t TypeId>
void ExGripTemplate<PointT, TypeId>::remapCompoundGrips(TopologyManip& manip,
                                                        const std::map<TopoI, TopoI>& entries)
{
    struct Moved {
        int32_t from;
        int32_t to;
        CompoundGrip grip; // with its grip entries renumbered
    };
    std::vector<Moved> moved;
    const std::vector<CompoundGrip> before = mOddGripMap->CompoundGrips;
    // The position in CompoundGrips is the vertex index. A compound grip takes part when its
    // vertex is renumbered, when a grip it lists is, or both. If vertex 4 lists grips 9 and 10,
    // the entries vertex 4 to 6 and grip 9 to 12 give vertex 6 the grips 12 and 10.
    for (int32_t m = 0; m < static_cast<int32_t>(before.size()); ++m) {
        const CompoundGrip& compound = before[m];
        const auto vertEntry = entries.find({m, VERT_INDEX_TYPE});
        bool affected = vertEntry != entries.end();
        CompoundGrip renumbered = compound;
        for (int32_t e = 0; e < compound.gripCount(); ++e) {
            if (compound.getGrip(e) == -1)
                continue;
            const auto gripEntry = entries.find({compound.getGrip(e), GRIP_INDEX_TYPE});
            if (gripEntry != entries.end()) {
                renumbered.setGrip(e, gripEntry->second.index);
                affected = true;
            }
        }
        if (!affected)
            continue;
        const int32_t target = vertEntry != entries.end() ? vertEntry->second.index : m;
        moved.push_back({m, target, std::move(renumbered)});
    }

    // Each record binds back what its new compound grip rebinds, so undo restores GripVert.
    const auto bindingsOf = [&](const CompoundGrip& compound) {
        std::vector<SetOddCompoundGripManip::Binding> bindings;
        for (int32_t e = 0; e < compound.gripCount(); ++e)
            bindings.emplace_back(compound.getGrip(e), mOddGripMap->gripVert(compound.getGrip(e)));
        return bindings;
    };
    // Every source is emptied before any target is filled; otherwise, in a swap, emptying the
    // second source would wipe what had just been put there.
    for (const Moved& move : moved) {
        const CompoundGrip now = mOddGripMap->compoundGrip(move.from);
        if (now.Valence != 0)
            manip.addManip(std::make_unique<SetOddCompoundGripManip>(move.from, bindingsOf(now), now,
                                                                     CompoundGrip{}, TypeId));
    }
    // Read again after the clearing: a target that is no source may still hold a compound grip,
    // and the record keeps it as the old state.
    for (const Moved& move : moved) {
        const CompoundGrip now = mOddGripMap->compoundGrip(move.to);
        manip.addManip(std::make_unique<SetOddCompoundGripManip>(
            move.to, bindingsOf(move.grip), now, move.grip, TypeId));
    }
}

template <typename PointT, int32_t TypeId>
bool ExGripTemplate<PointT, TypeId>::refersTo(TopoI element) const
{
    // Index -1 is ruled out before the cast, which would turn it into 0xFFFFFFFF.
    return element.type == GRIP_INDEX_TYPE && element.index != -1 &&
           mGrips.isLive(static_cast<uint32_t>(element.index));
}

template <typename PointT, int32_t TypeId>
TopoI ExGripTemplate<PointT, TypeId>::indexEnd(int32_t indexType) const
{
    // The end counts deleted slots as well, since they keep their numbers. Other index types have
    // no elements here and end at 0.
    if (indexType == GRIP_INDEX_TYPE)
        return {static_cast<int32_t>(mGrips.size()), GRIP_INDEX_TYPE};
    return {0, indexType};
}

template <typename PointT, int32_t TypeId>
TopoI ExGripTemplate<PointT, TypeId>::nextFreeIndex(TopoI after) const
{
    if (after.type != GRIP_INDEX_TYPE)
        return {-1, after.type};
    return {static_cast<int32_t>(mGrips.nextFreeIndex(static_cast<uint32_t>(after.index))),
            GRIP_INDEX_TYPE};
}

template <typename PointT, int32_t TypeId>
int32_t ExGripTemplate<PointT, TypeId>::ownIndexType(int32_t) const
{
    return GRIP_INDEX_TYPE;
}

// The member definitions are visible only in this source file, so the extern template in the
// header relies on this instantiation. Another point type or type id would need a line of its own
// here.
template class ExGripTemplate<Point<3, double, 1>, 0>;

ExGrip* findGripExtension(Geometry& geometry)
{
    return extensionAs<ExGrip>(geometry.findExtension(0));
}

const ExGrip* findGripExtension(const Geometry& geometry)
{
    return extensionAs<ExGrip>(geometry.findExtension(0));
}

} // namespace cx4
