/*
 * Applies, copies and prints the undoable edit records of a surface. Each record holds absolute
 * old and new states, and apply writes one or the other straight into the surface's own data,
 * without comparing it with what is there. A sequence of records therefore gives back the earlier
 * state only when it is undone in the reverse of the order in which it was made. The template
 * records share one body per operation and leave the differences to two families of traits: one
 * picks the element list, the other the field and its printed form. Records of plain values can be
 * cloned by copy construction, while the one that keeps an extension needs a deep copy.
 */
#include "surface/TopologyRecords.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "surface/CorvexSurface.h"
#include "surface/Extension.h"
#include "surface/ExtensionRegistry.h"
#include "surface/TopoI.h"

#include <ostream>
#include <string>

namespace cx4 {

namespace {

// Left undefined on purpose, so that a kind without a specialisation below fails to compile. A
// specialisation hands out the surface's own list by reference, which lets apply change it in
// place, and the tag that print puts on the index.
template <typename Kind>
struct KindTraits;

template <>
struct KindTraits<VertKind> {
    static constexpr const char* kName = "Vert";
    static constexpr int32_t kIndexType = VERT_INDEX_TYPE;
    static ElementList<VertData>& list(CorvexSurface& s) { return s.verts(); }
};

template <>
struct KindTraits<EdgeKind> {
    static constexpr const char* kName = "Edge";
    static constexpr int32_t kIndexType = EDGE_INDEX_TYPE;
    static ElementList<EdgeData>& list(CorvexSurface& s) { return s.edges(); }
};

template <>
struct KindTraits<LinkKind> {
    static constexpr const char* kName = "Link";
    static constexpr int32_t kIndexType = LINK_INDEX_TYPE;
    static ElementList<LinkData>& list(CorvexSurface& s) { return s.links(); }
};

template <>
struct KindTraits<FaceKind> {
    static constexpr const char* kName = "Face";
    static constexpr int32_t kIndexType = FACE_INDEX_TYPE;
    static ElementList<FaceData>& list(CorvexSurface& s) { return s.faces(); }
};

void writeLink(std::ostream& os, int32_t link) { os << TopoI{link, LINK_INDEX_TYPE}; }

// Records trust their index, but a record replayed on a surface that changed behind the
// transaction's back (cleared, read anew) must not write outside the list.
template <typename List>
void requireSlot(const List& list, int32_t index)
{
    // Only the range is checked: with a list of size 8, index 7 passes and 8 or -1 throws. A
    // deleted slot inside the range is not noticed here. The sign is tested before the cast, which
    // would turn -1 into a huge unsigned number.
    if (index < 0 || static_cast<uint64_t>(index) >= list.size())
        throw cxex("An edit record names element " + std::to_string(index) +
                       ", which the surface does not have",
                   cxex::OutOfBounds);
}

// What SetFieldManip needs to know of one field. kIndexType tags the element that owns the field,
// whereas write formats the value stored in it, which may name an element of another type. slot
// indexes the list without a check of its own, so requireSlot must have passed on list first.
template <typename Field>
struct FieldTraits;

template <>
struct FieldTraits<EdgeChildField> {
    static constexpr const char* kName = "SetEdgeChild";
    static constexpr const char* kOld = "OldChild";
    static constexpr const char* kNew = "NewChild";
    static constexpr int32_t kIndexType = EDGE_INDEX_TYPE;
    static auto& list(CorvexSurface& s) { return s.edges(); }
    static int32_t& slot(CorvexSurface& s, int32_t i) { return s.edges()[i].Link; }
    static void write(std::ostream& os, int32_t v) { writeLink(os, v); }
};

template <>
struct FieldTraits<IntervalField> {
    static constexpr const char* kName = "SetInterval";
    static constexpr const char* kOld = "OldKnot";
    static constexpr const char* kNew = "NewKnot";
    static constexpr int32_t kIndexType = EDGE_INDEX_TYPE;
    static auto& list(CorvexSurface& s) { return s.edges(); }
    static double& slot(CorvexSurface& s, int32_t i) { return s.edges()[i].KnotInterval; }
    // Printed with the stream's current precision, by default six significant digits, so 1.0/3
    // shows as 0.333333. The text is no exact copy of the value that the record replays.
    static void write(std::ostream& os, double v) { os << v; }
};

template <>
struct FieldTraits<LinkEdgeField> {
    static constexpr const char* kName = "SetLinkEdge";
    static constexpr const char* kOld = "OldEdge";
    static constexpr const char* kNew = "NewEdge";
    static constexpr int32_t kIndexType = LINK_INDEX_TYPE;
    static auto& list(CorvexSurface& s) { return s.links(); }
    // Changes the link's own Edge and nothing else. The edge's Link field belongs to
    // EdgeChildField and needs its own record.
    static int32_t& slot(CorvexSurface& s, int32_t i) { return s.links()[i].Edge; }
    static void write(std::ostream& os, int32_t v) { os << TopoI{v, EDGE_INDEX_TYPE}; }
};

template <>
struct FieldTraits<LinkFaceField> {
    static constexpr const char* kName = "SetLinkFace";
    static constexpr const char* kOld = "OldFace";
    static constexpr const char* kNew = "NewFace";
    static constexpr int32_t kIndexType = LINK_INDEX_TYPE;
    static auto& list(CorvexSurface& s) { return s.links(); }
    static int32_t& slot(CorvexSurface& s, int32_t i) { return s.links()[i].Face; }
    static void write(std::ostream& os, int32_t v) { os << TopoI{v, FACE_INDEX_TYPE}; }
};

template <>
struct FieldTraits<NextLinkField> {
    static constexpr const char* kName = "SetNextLink";
    static constexpr const char* kOld = "OldNext";
    static constexpr const char* kNew = "NewNext";
    static constexpr int32_t kIndexType = LINK_INDEX_TYPE;
    static auto& list(CorvexSurface& s) { return s.links(); }
    // One direction only: the Prev of the link named here is not adjusted, so keeping both
    // directions in step takes a PrevLinkField record as well.
    static int32_t& slot(CorvexSurface& s, int32_t i) { return s.links()[i].Next; }
    static void write(std::ostream& os, int32_t v) { writeLink(os, v); }
};

template <>
struct FieldTraits<PrevLinkField> {
    static constexpr const char* kName = "SetPrevLink";
    static constexpr const char* kOld = "OldPrev";
    static constexpr const char* kNew = "NewPrev";
    static constexpr int32_t kIndexType = LINK_INDEX_TYPE;
    static auto& list(CorvexSurface& s) { return s.links(); }
    static int32_t& slot(CorvexSurface& s, int32_t i) { return s.links()[i].Prev; }
    static void write(std::ostream& os, int32_t v) { writeLink(os, v); }
};

template <>
struct FieldTraits<NeighborLinkField> {
    static constexpr const char* kName = "SetNeighborLink";
    static constexpr const char* kOld = "OldOpposite";
    static constexpr const char* kNew = "NewOpposite";
    static constexpr int32_t kIndexType = LINK_INDEX_TYPE;
    static auto& list(CorvexSurface& s) { return s.links(); }
    // One side only. Pairing links 4 and 9 takes two records, one storing 9 in link 4 and one
    // storing 4 in link 9.
    static int32_t& slot(CorvexSurface& s, int32_t i) { return s.links()[i].Opp; }
    static void write(std::ostream& os, int32_t v) { writeLink(os, v); }
};

template <>
struct FieldTraits<LinkVertField> {
    static constexpr const char* kName = "SetLinkVert";
    static constexpr const char* kOld = "OldVert";
    static constexpr const char* kNew = "NewVert";
    static constexpr int32_t kIndexType = LINK_INDEX_TYPE;
    static auto& list(CorvexSurface& s) { return s.links(); }
    static int32_t& slot(CorvexSurface& s, int32_t i) { return s.links()[i].Vert; }
    static void write(std::ostream& os, int32_t v) { os << TopoI{v, VERT_INDEX_TYPE}; }
};

template <>
struct FieldTraits<LinkFlagsField> {
    static constexpr const char* kName = "SetLinkFlags";
    static constexpr const char* kOld = "OldFlags";
    static constexpr const char* kNew = "NewFlags";
    static constexpr int32_t kIndexType = LINK_INDEX_TYPE;
    static auto& list(CorvexSurface& s) { return s.links(); }
    // The word is replaced as a whole, not merged. A new value must therefore carry over the bits
    // meant to stay: from 5, setting bit 1 means recording 7, and undo brings back 5.
    static uint32_t& slot(CorvexSurface& s, int32_t i) { return s.links()[i].Flags; }
    static void write(std::ostream& os, uint32_t v) { writeLinkFlags(os, v); }
};

template <>
struct FieldTraits<FaceOriginField> {
    static constexpr const char* kName = "SetFaceOrigin";
    static constexpr const char* kOld = "OldOrigin";
    static constexpr const char* kNew = "NewOrigin";
    static constexpr int32_t kIndexType = FACE_INDEX_TYPE;
    static auto& list(CorvexSurface& s) { return s.faces(); }
    // Stores a link index in the face; the Face field of that link is left to LinkFaceField.
    static int32_t& slot(CorvexSurface& s, int32_t i) { return s.faces()[i].OriginLink; }
    static void write(std::ostream& os, int32_t v) { writeLink(os, v); }
};

template <>
struct FieldTraits<FaceFlagsField> {
    static constexpr const char* kName = "SetFaceFlags";
    static constexpr const char* kOld = "OldFlags";
    static constexpr const char* kNew = "NewFlags";
    static constexpr int32_t kIndexType = FACE_INDEX_TYPE;
    static auto& list(CorvexSurface& s) { return s.faces(); }
    static uint32_t& slot(CorvexSurface& s, int32_t i) { return s.faces()[i].Flags; }
    static void write(std::ostream& os, uint32_t v) { writeFaceFlags(os, v); }
};

} // namespace

template <typename Kind>
void CreateElementManip<Kind>::apply(Geometry& geometry, bool forward)
{
    auto& list = KindTraits<Kind>::list(asSurface(geometry));
    // The new slot gets a default record, not the values the element had later. On redo those
    // values return only through the field records that follow this one.
    if (forward)
        list.createAt(static_cast<uint32_t>(mIndex), typename Kind::Record{});
    else
        list.erase(static_cast<uint32_t>(mIndex));
}

template <typename Kind>
std::unique_ptr<GeometryManip> CreateElementManip<Kind>::clone() const
{
    // The members are plain values, so the copy is independent of this record.
    return std::make_unique<CreateElementManip>(*this);
}

template <typename Kind>
std::ostream& CreateElementManip<Kind>::print(std::ostream& os) const
{
    return os << "Create" << KindTraits<Kind>::kName
              << "( Index=" << TopoI{mIndex, KindTraits<Kind>::kIndexType} << " )";
}

template <typename Kind>
void DeleteElementManip<Kind>::apply(Geometry& geometry, bool forward)
{
    auto& list = KindTraits<Kind>::list(asSurface(geometry));
    if (forward)
        list.erase(static_cast<uint32_t>(mIndex));
    else
        list.createAt(static_cast<uint32_t>(mIndex), mOldData);
}

template <typename Kind>
std::unique_ptr<GeometryManip> DeleteElementManip<Kind>::clone() const
{
    return std::make_unique<DeleteElementManip>(*this);
}

template <typename Kind>
std::ostream& DeleteElementManip<Kind>::print(std::ostream& os) const
{
    return os << "Delete" << KindTraits<Kind>::kName
              << "( Index=" << TopoI{mIndex, KindTraits<Kind>::kIndexType}
              << " OldData=" << mOldData << " )";
}

template <typename Field>
void SetFieldManip<Field>::apply(Geometry& geometry, bool forward)
{
    CorvexSurface& surface = asSurface(geometry);
    // Comes before the write, so a bad index throws with the surface unchanged.
    requireSlot(FieldTraits<Field>::list(surface), mIndex);
    // With index 12, old value -1 and new value 40, forward leaves 40 in element 12 and backward
    // leaves -1, whatever stood there before.
    FieldTraits<Field>::slot(surface, mIndex) = forward ? mNew : mOld;
}

template <typename Field>
std::unique_ptr<GeometryManip> SetFieldManip<Field>::clone() const
{
    return std::make_unique<SetFieldManip>(*this);
}

template <typename Field>
std::ostream& SetFieldManip<Field>::print(std::ostream& os) const
{
    using Traits = FieldTraits<Field>;
    os << Traits::kName << "( Index=" << TopoI{mIndex, Traits::kIndexType} << " " << Traits::kOld
       << "=";
    Traits::write(os, mOld);
    os << " " << Traits::kNew << "=";
    Traits::write(os, mNew);
    return os << " )";
}

// The template bodies are visible only in this source file, and the header declares these
// instances extern. A new kind or field needs its traits above, a line here and the matching
// extern line in the header; without the line here, users of the extern declaration fail to link.
template class CreateElementManip<VertKind>;
template class CreateElementManip<EdgeKind>;
template class CreateElementManip<LinkKind>;
template class CreateElementManip<FaceKind>;
template class DeleteElementManip<VertKind>;
template class DeleteElementManip<EdgeKind>;
template class DeleteElementManip<LinkKind>;
template class DeleteElementManip<FaceKind>;
template class SetFieldManip<EdgeChildField>;
template class SetFieldManip<IntervalField>;
template class SetFieldManip<LinkEdgeField>;
template class SetFieldManip<LinkFaceField>;
template class SetFieldManip<NextLinkField>;
template class SetFieldManip<PrevLinkField>;
template class SetFieldManip<NeighborLinkField>;
template class SetFieldManip<LinkVertField>;
template class SetFieldManip<LinkFlagsField>;
template class SetFieldManip<FaceOriginField>;
template class SetFieldManip<FaceFlagsField>;

void SetVertOrientManip::apply(Geometry& geometry, bool forward)
{
    CorvexSurface& surface = asSurface(geometry);
    requireSlot(surface.verts(), mIndex);
    VertData& vert = surface.verts()[mIndex];
    // Link and direction travel in one record, so no undo step can leave the link of one state
    // beside the direction of the other.
    vert.OrientLink = forward ? mNewLink : mOldLink;
    vert.OrientDirection = forward ? mNewDir : mOldDir;
}

std::unique_ptr<GeometryManip> SetVertOrientManip::clone() const
{
    return std::make_unique<SetVertOrientManip>(*this);
}

std::ostream& SetVertOrientManip::print(std::ostream& os) const
{
    return os << "SetVertOrient( Index=" << TopoI{mIndex, VERT_INDEX_TYPE}
              << " OldLink=" << TopoI{mOldLink, LINK_INDEX_TYPE}
              << " NewLink=" << TopoI{mNewLink, LINK_INDEX_TYPE}
              << " OldDir=" << static_cast<Direction>(mOldDir)
              << " NewDir=" << static_cast<Direction>(mNewDir) << " )";
}

void SetEndConditionManip::apply(Geometry& geometry, bool forward)
{
    auto& conditions = asSurface(geometry).endConditions();
    const double knot = forward ? mNewKnot : mOldKnot;
    const uint32_t edge = static_cast<uint32_t>(mIndex);
    // The exact comparison works because -1.0 is a marker that is passed along, not computed. For
    // old -1.0 and new 0.5, forward stores 0.5 and backward removes the entry instead of storing
    // -1.0.
    if (knot == -1.0)
        conditions.erase(edge);
    else
        conditions[edge] = knot;
}

std::unique_ptr<GeometryManip> SetEndConditionManip::clone() const
{
    return std::make_unique<SetEndConditionManip>(*this);
}

std::ostream& SetEndConditionManip::print(std::ostream& os) const
{
    return os << "SetEndCondition( Index=" << TopoI{mIndex, EDGE_INDEX_TYPE}
              << " OldKnot=" << mOldKnot << " NewKnot=" << mNewKnot << " )";
}

void SetPokePointManip::apply(Geometry& geometry, bool forward)
{
    auto& pokePoints = asSurface(geometry).pokePoints();
    const std::set<int32_t>& links = forward ? mNewLinks : mOldLinks;
    const uint32_t vert = static_cast<uint32_t>(mIndex);
    // Removing the entry keeps "no poke point" in a single form, so a replay does not leave an
    // empty set behind.
    if (links.empty())
        pokePoints.erase(vert);
    else
        pokePoints[vert] = links;
}

std::unique_ptr<GeometryManip> SetPokePointManip::clone() const
{
    return std::make_unique<SetPokePointManip>(*this);
}

namespace {

// Writes the links in ascending order, as the set keeps them: {-1, 4, 9} gives "LinkSet( -1 4 9
// )". The separator starts empty so that no extra space precedes the first link.
void writeLinkSet(std::ostream& os, const std::set<int32_t>& links)
{
    os << "LinkSet( ";
    const char* separator = "";
    for (const int32_t link : links) {
        os << separator;
        // Handled apart because the unsigned cast below would print -1 as 4294967295.
        if (link == -1)
            os << "-1";
        else
            os << static_cast<uint32_t>(link);
        separator = " ";
    }
    os << " )";
}

} // namespace

std::ostream& SetPokePointManip::print(std::ostream& os) const
{
    os << "SetPokePoint( Index=" << TopoI{mIndex, VERT_INDEX_TYPE} << " OldLinks=";
    writeLinkSet(os, mOldLinks);
    os << " NewLinks=";
    writeLinkSet(os, mNewLinks);
    return os << " )";
}

void SetCapTypeManip::apply(Geometry& geometry, bool forward)
{
    // capType() yields a reference, so this assignment changes the surface's own setting.
    asSurface(geometry).capType() = forward ? mNewType : mOldType;
}

std::unique_ptr<GeometryManip> SetCapTypeManip::clone() const
{
    return std::make_unique<SetCapTypeManip>(*this);
}

std::ostream& SetCapTypeManip::print(std::ostream& os) const
{
    os << "SetCapTypeManip( OldType=";
    // writeCapType returns the stream, which lets the next label be chained to it.
    writeCapType(os, mOldType) << " NewType=";
    return writeCapType(os, mNewType) << " )";
}

void SetStarSmoothnessManip::apply(Geometry& geometry, bool forward)
{
    // Stores a whole value, not a difference, so the result does not depend on the current
    // setting.
    asSurface(geometry).starSmoothness() = forward ? mNewSmoothness : mOldSmoothness;
}

std::unique_ptr<GeometryManip> SetStarSmoothnessManip::clone() const
{
    return std::make_unique<SetStarSmoothnessManip>(*this);
}

std::ostream& SetStarSmoothnessManip::print(std::ostream& os) const
{
    return os << "SetStarSmoothnessManip( OldSmoothness=" << mOldSmoothness
              << " NewSmoothness=" << mNewSmoothness << " )";
}

void CreateExtensionManip::apply(Geometry& geometry, bool forward)
{
    if (forward)
        createExtension(&geometry, mTypeId);
    else
        geometry.detachExtension(mTypeId);
}

std::unique_ptr<GeometryManip> CreateExtensionManip::clone() const
{
    return std::make_unique<CreateExtensionManip>(*this);
}

std::ostream& CreateExtensionManip::print(std::ostream& os) const
{
    return os << "CreateExtension( ExtensionId=" << mTypeId << " )";
}

DeleteExtensionManip::DeleteExtensionManip(int32_t typeId) : mTypeId(typeId) {}

// Defined here because the header only forward-declares Extension, and destroying the unique_ptr
// needs the complete type.
DeleteExtensionManip::~DeleteExtensionManip() = default;

void DeleteExtensionManip::apply(Geometry& geometry, bool forward)
{
    if (forward) {
        // Ownership passes from the geometry to this record, and the extension lives here until
        // undo hands it back or the record is destroyed.
        mHeld = geometry.detachExtension(mTypeId);
    } else if (mHeld) {
        // Must come before the move in the next statement, after which mHeld can no longer be
        // relied on to point to the extension. If nothing is held, undo does nothing.
        mHeld->setSurface(&geometry);
        geometry.setExtension(std::move(mHeld));
    }
}

std::unique_ptr<GeometryManip> DeleteExtensionManip::clone() const
{
    // The unique_ptr member rules out copy construction, so the clone is built from the type id
    // and given its own extension. While this record holds none, as before its first forward pass
    // or after an undo, the clone starts empty too.
    auto copy = std::make_unique<DeleteExtensionManip>(mTypeId);
    if (mHeld)
        copy->mHeld = copyExtension(mHeld->surface(), *mHeld);
    return copy;
}

std::ostream& DeleteExtensionManip::print(std::ostream& os) const
{
    return os << "DeleteExtension( ExtensionID=" << mTypeId << " )";
}

} // namespace cx4
