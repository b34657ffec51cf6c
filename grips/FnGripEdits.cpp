/*
 * Turns each grip edit into manips added to the caller's TopologyManip, usually followed by a
 * change record that names the grip and its new point or combination. Larger edits are built from
 * smaller ones: removing a compound grip deletes its grips one by one and then sets an empty one,
 * and creating a grip may first create the extension and the odd-grip map. The edits read the
 * surface through the same accessor they change it with, so extension and map are looked up again
 * after steps that may alter them. Rotating and mirroring work on CompoundGrip values alone and
 * touch no surface.
 */
#include "grips/FnGrip.h"

#include "foundation/Assert.h"
#include "geometry/Matrix4.h"
#include "grips/GripManips.h"
#include "grips/GripServices.h"
#include "navigation/MeshAccess.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/Geometry.h"
#include "surface/TopologyManip.h"

#include <memory>

namespace cx4 {

namespace {

constexpr int32_t kGripExtensionId = 0;

// Writes only the record; the point in the slot is changed by a manip, so callers pair the two.
void logGripPoint(TopologyManip& manip, int32_t grip, const FnGrip::GripPoint& point)
{
    manip.beginChange(kGripMoved);
    manip.logInt(grip);
    manip.logDouble(point.x);
    manip.logDouble(point.y);
    manip.logDouble(point.z);
    manip.logDouble(point.w);
    manip.notifyChange();
}

// Logs the terms of the combination instead of the evaluated point, so the record keeps how the
// position was derived.
void logGripComb(TopologyManip& manip, int32_t grip, const CombData& comb)
{
    manip.beginChange(kGripCombination);
    manip.logInt(grip);
    comb.appendTerms(manip);
    manip.notifyChange();
}

void logGrip(TopologyManip& manip, ChangeType type, int32_t grip)
{
    manip.beginChange(type);
    manip.logInt(grip);
    manip.notifyChange();
}

// Null when there is no such extension and also when the extension found is not an ExGripBase.
ExGripBase* gripExtensionOf(Geometry& surface, int32_t gripExtensionId)
{
    return dynamic_cast<ExGripBase*>(surface.findExtension(gripExtensionId));
}

// The pairs {entry, the entry's vertex now} that let a compound-grip record restore the
// vertices of the grips it binds.
std::vector<SetOddCompoundGripManip::Binding> bindingsOf(const CompoundGrip& compound,
                                                        const OddGripMap* map)
{
    std::vector<SetOddCompoundGripManip::Binding> bindings;
    bindings.reserve(static_cast<size_t>(compound.gripCount()));
    for (int32_t e = 0; e < compound.gripCount(); ++e) {
        const int32_t grip = compound.getGrip(e);
        bindings.emplace_back(grip, grip == -1 || !map ? -1 : map->gripVert(grip));
    }
    return bindings;
}

// Copies the entries of sector s of source at every (I, J) into dest through place(s, I, J).
template <typename Place>
void copyEntries(const CompoundGrip& source, Place place)
{
    const int32_t valence = source.Valence;
    for (int32_t s = 0; s < valence; ++s) {
        const int32_t length = source.spokeLength(s);
        const int32_t columns = source.columnCount(s);
        for (int32_t i = 1; i <= length; ++i)
            for (int32_t j = 0; j < columns; ++j)
                place(s, i, j, source.getGrip(source.entryIndex(s, i - 1, j)));
    }
}

} // namespace

int32_t FnGrip::createGrip(TopologyManip& manip, const GripPoint& point, int32_t vert,
                           int32_t& grip)
{
    // The extension has to exist before the lookup below, whose result is used without a null
    // test.
    if (!findGripExtension(*mSurface))
        manip.createExtension(kGripExtensionId);
    const ExGrip* grips = getExtension();

    // Without a map the vertex's grip is grip v. Where a grip lives in slot v already the
    // vertex has its grip: the new one takes a slot of its own through the map, as it would
    // with a map, rather than overwriting that grip.
    if (vert != -1 && !grips->oddGripMap() && grips->grips().isLive(static_cast<uint32_t>(vert)))
        createOddGripMap(manip, kGripExtensionId);
    grips = getExtension();

    int32_t chosen = grip < -1 ? -1 : grip;
    // Without a map the slot number is the binding, so the wanted index is ignored: for vertex 5
    // with slot 5 free, a request for 9 still gives grip 5. If slot 5 was live, the map made above
    // leads to the other branch and the new grip takes a slot of its own.
    if (vert != -1 && !grips->oddGripMap())
        chosen = vert;
    else if (chosen == -1 || grips->grips().isLive(static_cast<uint32_t>(chosen)))
        chosen = static_cast<int32_t>(grips->grips().nextFreeIndex(static_cast<uint32_t>(chosen)));

    manip.addManip(std::make_unique<CreateGrip3dManip>(chosen, point));
    logGrip(manip, kGripCreated, chosen);
    // Binding comes after creation and only with a map; without one, slot v already makes the grip
    // belong to vertex v.
    if (vert != -1 && oddGripMap())
        bindGripToVert(manip, vert, chosen, kGripExtensionId);
    grip = chosen;
    return chosen;
}

int32_t FnGrip::createGripForVert(TopologyManip& manip, const GripPoint& point, int32_t vert,
                                  int32_t& grip)
{
    createGrip(manip, point, vert, grip);
    // The creation record holds just the index, so the point follows in a second record. By now
    // createGrip has written the index really used into grip.
    logGripPoint(manip, grip, point);
    return grip;
}

int32_t FnGrip::createGripAtComb(TopologyManip& manip, const Comb& comb, int32_t vert,
                                 int32_t& grip)
{
    // The combination is evaluated before the new grip exists, so it sees the surface as it was.
    createGrip(manip, comb.evaluate(), vert, grip);
    logGripComb(manip, grip, comb);
    return grip;
}

void FnGrip::deleteGrip(TopologyManip& manip, int32_t grip)
{
    // Callers delete "the grip of a vertex", which may be none; a dead slot has no point to
    // give back on undo.
    if (!isGripAlive(grip)) {
        if (grip != -1)
            assertFailed("Only a live grip can be deleted", __FILE__, __LINE__,
                         "cx4::FnGrip::deleteGrip", "isGripAlive(grip)");
        return;
    }
    // The point is read before the manip is added, because undo needs it and the slot is dead
    // afterwards.
    manip.addManip(std::make_unique<DeleteGrip3dManip>(grip, getGripPoint(grip)));
    logGrip(manip, kGripDeleted, grip);

    const OddGripMap* map = oddGripMap();
    if (!map)
        return;
    const int32_t vert = map->gripVert(grip);
    if (vert == -1)
        return;
    manip.addManip(std::make_unique<SetGripVertManip>(grip, vert, -1, kGripExtensionId));
    // A grip can name a vertex without being its primary grip. Only when the deleted grip was the
    // primary one is the vertex left with -1; otherwise its primary grip stays.
    if (oddGripMap()->vertPrimaryGrip(vert) == grip)
        manip.addManip(
            std::make_unique<SetVertPrimaryGripManip>(kGripExtensionId, vert, grip, -1));
}

bool FnGrip::moveGrip(TopologyManip& manip, int32_t grip, const GripPoint& point)
{
    const ExGrip* grips = getExtension();
    // Through uint32_t a grip of -1 becomes 4294967295, so this one comparison turns away negative
    // indices as well as those past the end.
    if (!grips || static_cast<uint64_t>(static_cast<uint32_t>(grip)) >= grips->grips().size()) {
        assertFailed("The grip to move names no slot of the grip list", __FILE__, __LINE__,
                     "cx4::FnGrip::moveGrip", "grip < getGripCount()");
        return false;
    }
    const GripPoint old = getGripPoint(grip);
    // Member by member, so that a NaN never counts as unchanged.
    if (old.x == point.x && old.y == point.y && old.z == point.z && old.w == point.w)
        return false;
    manip.addManip(std::make_unique<MoveGrip3dManip>(grip, old, point));
    return true;
}

void FnGrip::moveGripLogged(TopologyManip& manip, int32_t grip, const GripPoint& point)
{
    if (moveGrip(manip, grip, point))
        logGripPoint(manip, grip, point);
}

void FnGrip::moveGripsLogged(TopologyManip& manip, const std::vector<GripMove>& moves)
{
    // Moves are applied in list order, so for a grip listed twice the last point stands.
    for (const GripMove& move : moves)
        moveGripLogged(manip, move.grip, move.point);
}

void FnGrip::setGripToComb(TopologyManip& manip, int32_t grip, const Comb& comb)
{
    if (moveGrip(manip, grip, comb.evaluate()))
        logGripComb(manip, grip, comb);
}

void FnGrip::setGripsToCombs(TopologyManip& manip, const std::vector<GripCombMove>& moves)
{
    if (moves.empty())
        return;
    manip.beginChange(kGripBatch);
    // The scope opens while the batch record is being made and ends after the last grip, so the
    // records of the single grips fall inside it.
    ChangeScope scope(manip);
    manip.notifyChange();

    // If grip 1 at x = 0 and grip 2 at x = 4 are each set to the other, the points held here are 4
    // and 0. Evaluating inside the second loop would let grip 2 read the moved grip 1 and leave
    // both at 4.
    std::vector<GripPoint> points;
    points.reserve(moves.size());
    for (const GripCombMove& move : moves)
        points.push_back(move.comb.evaluate());
    for (size_t k = 0; k < moves.size(); ++k) {
        moveGrip(manip, moves[k].grip, points[k]);
        // Logged even when the point did not change, unlike in setGripToComb, so the batch lists
        // each combination it was given.
        logGripComb(manip, moves[k].grip, moves[k].comb);
    }
    scope.end(false);
}

void FnGrip::transformGrips(TopologyManip& manip, const Matrix4& matrix)
{
    if (matrix.isNearIdentity(1e-15))
        return;
    // Each move touches the surface; the accessor finds the extension again after it.
    for (int32_t grip = 0; grip < getGripCount(); ++grip) {
        if (isGripAlive(grip))
            moveGripLogged(manip, grip, matrix.transform(getGripPoint(grip)));
    }
}

void FnGrip::moveGripSymmetric(TopologyManip& manip, int32_t grip, const GripPoint& point)
{
    moveGripWithImages(*this, manip, {grip, point});
}

void FnGrip::moveGripsSymmetric(TopologyManip& manip, const std::vector<GripMove>& moves)
{
    moveGripsWithImages(*this, manip, moves);
}

void FnGrip::bindGripToVert(TopologyManip& manip, int32_t vert, int32_t grip,
                            int32_t gripExtensionId)
{
    ExGripBase* grips = gripExtensionOf(*mSurface, gripExtensionId);
    if (!grips || !grips->oddGripMap()) {
        createOddGripMap(manip, gripExtensionId);
        grips = gripExtensionOf(*mSurface, gripExtensionId);
    }
    // The two directions of the binding are stored separately, and each is recorded only where it
    // differs. The former primary grip keeps its own entry for the vertex; nothing here resets it.
    const int32_t oldPrimary = grips->oddGripMap()->vertPrimaryGrip(vert);
    if (vert != -1 && oldPrimary != grip)
        manip.addManip(
            std::make_unique<SetVertPrimaryGripManip>(gripExtensionId, vert, oldPrimary, grip));
    const int32_t oldVert = grips->oddGripMap()->gripVert(grip);
    if (grip != -1 && oldVert != vert)
        manip.addManip(std::make_unique<SetGripVertManip>(grip, oldVert, vert, gripExtensionId));
}

void FnGrip::createOddGripMap(TopologyManip& manip, int32_t gripExtensionId)
{
    if (!gripExtensionOf(*mSurface, gripExtensionId))
        manip.createExtension(gripExtensionId);
    const ExGripBase* grips = gripExtensionOf(*mSurface, gripExtensionId);
    if (!grips || grips->oddGripMap())
        return; // a second map would drop the bindings of the first on undo
    manip.addManip(std::make_unique<CreateOddGripMapManip>(gripExtensionId));
    // Only extension 0 has its live grips bound to the vertices of their own index; the map of
    // another extension stays as created.
    if (gripExtensionId != kGripExtensionId)
        return;
    auto bind = std::make_unique<BindGripsToOwnVertsManip>(*mSurface);
    // An empty binding step is dropped, so that it adds nothing to the transaction.
    if (!bind->bindsNothing())
        manip.addManip(std::move(bind));
}

void FnGrip::setCompoundGrip(TopologyManip& manip, int32_t vert, const CompoundGrip& compound)
{
    // Equal compound grips record nothing, not even the map an empty one would need.
    if (getCompoundGrip(vert) == compound)
        return;
    if (!oddGripMap())
        createOddGripMap(manip, kGripExtensionId);
    const OddGripMap* map = oddGripMap();
    // Takes the old compound grip and the present vertices of the new entries, both read before
    // the manip is added, since undo has to restore them.
    manip.addManip(std::make_unique<SetOddCompoundGripManip>(
        vert, bindingsOf(compound, map), map->compoundGrip(vert), compound, kGripExtensionId));
}

void FnGrip::removeCompoundGrip(TopologyManip& manip, int32_t vert)
{
    if (!hasCompoundGrip(vert))
        return;
    // A copy, because getCompoundGrip returns a reference and the deletions below edit the surface
    // while the loop still reads the entries.
    const CompoundGrip compound = getCompoundGrip(vert);
    for (int32_t e = 0; e < compound.gripCount(); ++e) {
        // Skips empty entries and grips already dead, which deleteGrip would report.
        if (isGripAlive(compound.getGrip(e)))
            deleteGrip(manip, compound.getGrip(e));
    }
    setCompoundGrip(manip, vert, CompoundGrip{});
}

void FnGrip::releaseCompoundGrip(TopologyManip& manip, int32_t vert)
{
    if (!hasCompoundGrip(vert))
        return;
    // Logged while the compound grip is still in place; the deletion records follow it.
    logVertChange(asSurface(*mSurface), manip, vert);
    removeCompoundGrip(manip, vert);
}

void FnGrip::mirrorVertCompoundGrip(TopologyManip& manip, int32_t vert)
{
    if (!hasCompoundGrip(vert))
        return;
    CompoundGrip mirrored;
    mirrorCompoundGrip(getCompoundGrip(vert), mirrored);
    // A compound grip that equals its own mirror image records nothing, as setCompoundGrip
    // compares first.
    setCompoundGrip(manip, vert, mirrored);
}

void FnGrip::rotateCompoundGrip(const CompoundGrip& source, CompoundGrip& dest, int32_t shift)
{
    const CompoundGrip from = source; // dest may be source
    const int32_t valence = from.Valence;
    // Must come before the remainder below, which is undefined for a valence of 0.
    if (valence == 0) {
        dest.clear();
        return;
    }
    // Keeps the sign of shift: -5 at valence 4 gives -1, and wrapIndex brings the sums back into
    // range. With shift 1, lengths {1, 2, 1, 3} become {2, 1, 3, 1}, and sector 0 moves to sector
    // 3.
    const int32_t turn = shift % valence;
    std::vector<int32_t> lengths(static_cast<size_t>(valence));
    for (int32_t i = 0; i < valence; ++i)
        lengths[i] = from.spokeLength(wrapIndex(turn + i, valence));
    // The lengths go in first because entryIndex on dest depends on them.
    dest.assign(lengths);
    if (dest.Valence == 0)
        return;
    copyEntries(from, [&](int32_t s, int32_t i, int32_t j, int32_t grip) {
        const int32_t target = wrapIndex(s - turn, valence);
        dest.setGrip(dest.entryIndex(target, i - 1, j), grip);
    });
}

void FnGrip::mirrorCompoundGrip(const CompoundGrip& source, CompoundGrip& dest)
{
    const CompoundGrip from = source; // dest may be source
    const int32_t valence = from.Valence;
    std::vector<int32_t> lengths(static_cast<size_t>(valence));
    // Spoke 0 stays and the others swap sides: {1, 2, 1, 3} becomes {1, 3, 1, 2}.
    for (int32_t i = 0; i < valence; ++i)
        lengths[wrapIndex(-i, valence)] = from.spokeLength(i);
    dest.assign(lengths); // every entry -1
    if (dest.Valence == 0)
        return;
    copyEntries(from, [&](int32_t s, int32_t i, int32_t j, int32_t grip) {
        if (j > 0)
            dest.setGrip(dest.entryIndex(valence - 1 - s, j - 1, i), grip);
        else
            dest.setGrip(dest.entryIndex(wrapIndex(valence - s, valence), i - 1, 0), grip);
    });
}

} // namespace cx4
