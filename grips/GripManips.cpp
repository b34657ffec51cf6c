/*
 * Replays recorded grip edits in either direction. The records store the values they write, so
 * apply puts back an old or new state instead of computing a change, and clone copies the whole
 * record. Point records write into the grip list, binding records into the odd-grip map, which
 * they find through the grip extension. Order matters on replay: a slot must be in the list before
 * a move, and a map in place before a binding, otherwise apply reports an assertion and returns.
 */
#include "grips/GripManips.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "grips/ExGrip.h"
#include "surface/Geometry.h"
#include "surface/TopoI.h"

#include <ostream>

namespace cx4 {

namespace {

// A record replayed against a geometry that lost its grip data must not touch memory it does
// not have: it is reported and changes nothing.
ExGrip* gripsFor(Geometry& geometry, const char* function)
{
    ExGrip* grips = findGripExtension(geometry);
    if (!grips)
        assertFailed("The geometry has no grip extension", __FILE__, __LINE__, function,
                     "findGripExtension(geometry)");
    return grips;
}

OddGripMap* mapFor(Geometry& geometry, int32_t extensionId, const char* function)
{
    // The cast gives null both for a missing extension and for one of another kind, so these end
    // in the same report as a grip extension without a map.
    auto* grips = dynamic_cast<ExGripBase*>(geometry.findExtension(extensionId));
    OddGripMap* map = grips ? grips->oddGripMap() : nullptr;
    if (!map)
        assertFailed("The grip extension has no odd-grip map", __FILE__, __LINE__, function,
                     "grips->oddGripMap()");
    return map;
}

bool isSlot(const ExGrip& grips, int32_t grip, const char* function)
{
    // A range test only: an erased slot inside the list still counts as a slot.
    if (grip >= 0 && static_cast<uint64_t>(grip) < grips.grips().size())
        return true;
    assertFailed("The grip index names no slot of the grip list", __FILE__, __LINE__, function,
                 "grip < grips.size()");
    return false;
}

void writePoint(std::ostream& os, const GripPoint& p)
{
    os << p.x << " " << p.y << " " << p.z << " " << p.w;
}

TopoI gripIndex(int32_t grip) { return {grip, GRIP_INDEX_TYPE}; }
TopoI vertIndex(int32_t vert) { return {vert, VERT_INDEX_TYPE}; }

} // namespace

void CreateGrip3dManip::apply(Geometry& geometry, bool forward)
{
    ExGrip* grips = gripsFor(geometry, "cx4::CreateGrip3dManip::apply");
    if (!grips)
        return;
    if (forward) {
        // The list may have to grow here, so isSlot does not fit and only the sign is checked; -1
        // cast to unsigned would ask for slot 4294967295.
        if (mGrip < 0) {
            assertFailed("A grip cannot be created at a negative index", __FILE__, __LINE__,
                         "cx4::CreateGrip3dManip::apply", "mGrip >= 0");
            return;
        }
        grips->grips().createAt(static_cast<uint32_t>(mGrip), mPosition);
    } else if (isSlot(*grips, mGrip, "cx4::CreateGrip3dManip::apply")) {
        grips->grips().erase(static_cast<uint32_t>(mGrip));
    }
}

std::unique_ptr<GeometryManip> CreateGrip3dManip::clone() const
{
    return std::make_unique<CreateGrip3dManip>(*this);
}

std::ostream& CreateGrip3dManip::print(std::ostream& os) const
{
    os << "CreateGrip3d( Index=" << gripIndex(mGrip) << " InitialPosition=";
    writePoint(os, mPosition);
    return os << " )";
}

void MoveGrip3dManip::apply(Geometry& geometry, bool forward)
{
    ExGrip* grips = gripsFor(geometry, "cx4::MoveGrip3dManip::apply");
    // Both positions are stored whole, weight included, so undo restores the exact values, where
    // subtracting a difference could leave rounding errors.
    if (grips && isSlot(*grips, mGrip, "cx4::MoveGrip3dManip::apply"))
        grips->grips()[static_cast<uint32_t>(mGrip)] = forward ? mNewPosition : mOldPosition;
}

std::unique_ptr<GeometryManip> MoveGrip3dManip::clone() const
{
    return std::make_unique<MoveGrip3dManip>(*this);
}

std::ostream& MoveGrip3dManip::print(std::ostream& os) const
{
    os << "MoveGrip3d( Index=" << gripIndex(mGrip) << " OldPos=";
    writePoint(os, mOldPosition);
    os << " NewPos=";
    writePoint(os, mNewPosition);
    return os << " )";
}

void DeleteGrip3dManip::apply(Geometry& geometry, bool forward)
{
    ExGrip* grips = gripsFor(geometry, "cx4::DeleteGrip3dManip::apply");
    if (!grips)
        return;
    if (forward) {
        if (isSlot(*grips, mGrip, "cx4::DeleteGrip3dManip::apply"))
            grips->grips().erase(static_cast<uint32_t>(mGrip));
    } else if (mGrip >= 0) {
        // The grip comes back under its old index, so bindings and earlier records that name it by
        // number still mean the same grip.
        grips->grips().createAt(static_cast<uint32_t>(mGrip), mOldPosition);
    }
}

std::unique_ptr<GeometryManip> DeleteGrip3dManip::clone() const
{
    return std::make_unique<DeleteGrip3dManip>(*this);
}

std::ostream& DeleteGrip3dManip::print(std::ostream& os) const
{
    os << "DeleteGrip3d( Index=" << gripIndex(mGrip) << " OldPosition=";
    writePoint(os, mOldPosition);
    return os << " )";
}

void SetOddCompoundGripManip::apply(Geometry& geometry, bool forward)
{
    OddGripMap* map = mapFor(geometry, mGripExtensionId, "cx4::SetOddCompoundGripManip::apply");
    if (!map)
        return;
    if (forward) {
        // The map is written in two directions: this loop sets the vertex of each grip, and
        // setCompoundGrip below sets the grips of the vertex. An entry of -1 is an empty place
        // with no grip to bind.
        for (int32_t e = 0; e < mNewGrip.gripCount(); ++e) {
            const int32_t grip = mNewGrip.getGrip(e);
            if (grip != -1)
                map->setGripVert(grip, mVert);
        }
    } else {
        // The old compound grip cannot supply these vertices, since a grip taken over from another
        // vertex is not in it. If grip 12 belonged to vertex 5 and the record moved it to vertex
        // 3, the binding {12, 5} sends it back. Grips found only in the old compound grip need no
        // binding, because the forward step leaves theirs alone.
        for (const Binding& binding : mUndoBindings) {
            if (binding.first != -1)
                map->setGripVert(binding.first, binding.second);
        }
    }
    map->setCompoundGrip(mVert, forward ? mNewGrip : mOldGrip);
}

std::unique_ptr<GeometryManip> SetOddCompoundGripManip::clone() const
{
    return std::make_unique<SetOddCompoundGripManip>(*this);
}

std::ostream& SetOddCompoundGripManip::print(std::ostream& os) const
{
    os << "SetOddCompoundGrip( Index=" << vertIndex(mVert) << " OldGrip=";
    mOldGrip.print(os);
    os << " NewGrip=";
    mNewGrip.print(os);
    return os << " )";
}

void SetVertPrimaryGripManip::apply(Geometry& geometry, bool forward)
{
    // Changes only which grip the vertex calls primary; the vertex of a grip has its own record,
    // SetGripVertManip.
    if (OddGripMap* map = mapFor(geometry, mGripExtensionId, "cx4::SetVertPrimaryGripManip::apply"))
        map->setVertPrimaryGrip(mVert, forward ? mNewPrimary : mOldPrimary);
}

std::unique_ptr<GeometryManip> SetVertPrimaryGripManip::clone() const
{
    return std::make_unique<SetVertPrimaryGripManip>(*this);
}

std::ostream& SetVertPrimaryGripManip::print(std::ostream& os) const
{
    return os << "SetVertPrimaryGripManip( Vert=" << vertIndex(mVert)
              << " OldPrimary=" << gripIndex(mOldPrimary) << " NewPrimary=" << gripIndex(mNewPrimary)
              << " GripExtensionId=" << static_cast<uint32_t>(mGripExtensionId) << " )";
}

void SetGripVertManip::apply(Geometry& geometry, bool forward)
{
    if (OddGripMap* map = mapFor(geometry, mGripExtensionId, "cx4::SetGripVertManip::apply"))
        map->setGripVert(mGrip, forward ? mNewVert : mOldVert);
}

std::unique_ptr<GeometryManip> SetGripVertManip::clone() const
{
    return std::make_unique<SetGripVertManip>(*this);
}

std::ostream& SetGripVertManip::print(std::ostream& os) const
{
    return os << "SetGripVertManip( Grip=G" << static_cast<uint32_t>(mGrip)
              << " OldVert=" << vertIndex(mOldVert) << " NewVert=" << vertIndex(mNewVert)
              << " GripExtensionId=" << static_cast<uint32_t>(mGripExtensionId) << " )";
}

void CreateOddGripMapManip::apply(Geometry& geometry, bool forward)
{
    // mapFor is no use here: it reports a missing map, and a missing map is the state this record
    // normally starts from.
    auto* grips = dynamic_cast<ExGripBase*>(geometry.findExtension(mGripExtensionId));
    if (!grips) {
        assertFailed("The geometry has no grip extension", __FILE__, __LINE__,
                     "cx4::CreateOddGripMapManip::apply", "grips");
        return;
    }
    // Undo drops the map with whatever it holds, so records that filled it must be undone before
    // this one; afterwards they would find no map.
    grips->replaceOddGripMap(forward ? std::make_unique<OddGripMap>() : nullptr);
}

std::unique_ptr<GeometryManip> CreateOddGripMapManip::clone() const
{
    return std::make_unique<CreateOddGripMapManip>(*this);
}

std::ostream& CreateOddGripMapManip::print(std::ostream& os) const
{
    return os << "CreateOddGripMap( GripExtensionId=" << static_cast<uint32_t>(mGripExtensionId)
              << " )";
}

BindGripsToOwnVertsManip::BindGripsToOwnVertsManip(const Geometry& geometry)
{
    const ExGrip* grips = findGripExtension(geometry);
    if (!grips)
        return;
    const OddGripMap* map = grips->oddGripMap();
    const auto count = static_cast<uint32_t>(grips->grips().size());
    for (uint32_t g = 0; g < count; ++g) {
        // Erased slots are left out, so no vertex is given a dead grip as its primary.
        if (!grips->grips().isLive(g))
            continue;
        const auto grip = static_cast<int32_t>(g);
        // The same number is used first as a vertex, to ask for its primary grip, then as a grip,
        // to ask for its vertex. With no map yet both answers are stored as -1, and undo writes
        // those back.
        mBound.push_back({grip, map ? map->vertPrimaryGrip(grip) : -1, map ? map->gripVert(grip) : -1});
    }
}

void BindGripsToOwnVertsManip::apply(Geometry& geometry, bool forward)
{
    OddGripMap* map = mapFor(geometry, 0, "cx4::BindGripsToOwnVertsManip::apply");
    if (!map)
        return;
    // Grip 4 becomes the primary of vertex 4 and is bound to vertex 4; undo returns the earlier
    // primary to vertex 4 and the earlier vertex to grip 4. Grips created after the record was
    // built are not in the list and stay as they are.
    for (const Bound& b : mBound) {
        map->setVertPrimaryGrip(b.grip, forward ? b.grip : b.oldPrimary);
        map->setGripVert(b.grip, forward ? b.grip : b.oldVert);
    }
}

std::unique_ptr<GeometryManip> BindGripsToOwnVertsManip::clone() const
{
    return std::make_unique<BindGripsToOwnVertsManip>(*this);
}

std::ostream& BindGripsToOwnVertsManip::print(std::ostream& os) const
{
    return os << "BindGripsToOwnVerts( Grips=" << mBound.size() << " )";
}

} // namespace cx4
