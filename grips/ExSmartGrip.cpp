/*
 * Keeps a set of grips whose positions follow a comb computed by GripCombBuilder, and brings them
 * back to it when an edit step is committed. Reading, merging and truncating change the set
 * directly, while changes during an edit are made as records of the TopologyManip. Reading only
 * collects numbers, which afterRead turns into members once the grips and vertices can be looked
 * up. At commit, members that no longer qualify are removed first, so that only the remaining ones
 * are compared with their combs.
 */
#include "grips/ExSmartGrip.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "foundation/Logging.h"
#include "foundation/TextTokens.h"
#include "grips/FnGrip.h"
#include "grips/FnSmartGrip.h"
#include "grips/GripCombBuilder.h"
#include "grips/GripIterator.h"
#include "grips/SmartGripManips.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeTracker.h"
#include "surface/CorvexSurface.h"
#include "surface/ExtensionRegistry.h"
#include "surface/Geometry.h"
#include "surface/TopologyManip.h"

#include <cmath>
#include <limits>
#include <ostream>

namespace cx4 {

namespace {

Extension* createSmartGrips(Geometry* owner) { return new ExSmartGrip(owner); }

Extension* copySmartGrips(Geometry* newOwner, const Extension& source)
{
    const auto* smartGrips = dynamic_cast<const ExSmartGrip*>(&source);
    if (!smartGrips)
        throw cxex("Only a smart-grip extension can be copied as one", cxex::InvalidInput);
    return new ExSmartGrip(newOwner, *smartGrips);
}

// Two keywords are registered for reading, but writeText writes only the grip form: vertex lines
// are expanded into single grips by afterRead.
const RegisterExtension registerSmartGrips(ExSmartGrip::kTypeId, &createSmartGrips,
                                           &copySmartGrips, "50000vert 50000grip");

// Equal, or within tol: infinities compare equal to themselves.
bool isClose(double p, double q, double tol) { return p == q || (q >= p - tol && q <= p + tol); }

// All four coordinates have to agree, so a difference in w alone makes the points differ.
bool isClose(const FnGrip::GripPoint& p, const FnGrip::GripPoint& q, double tol)
{
    return isClose(p.x, q.x, tol) && isClose(p.y, q.y, tol) && isClose(p.z, q.z, tol) &&
           isClose(p.w, q.w, tol);
}

} // namespace

ExSmartGrip* findSmartGripExtension(Geometry& geometry)
{
    return dynamic_cast<ExSmartGrip*>(geometry.findExtension(ExSmartGrip::kTypeId));
}

// Adds the grips the iterator visits around the vertex, leaving out slots with a negative index.
// An invalid vertex, or a geometry that is no surface, adds nothing.
void ExSmartGrip::addVertGrips(int32_t vert)
{
    if (!mSurface || !mSurface->isSurface() || !asSurface(*mSurface).isValid({vert, VERT_INDEX_TYPE}))
        return;
    // The last slot is the vertex's primary grip, never smart.
    for (VertGripIterator it(mSurface, vert); !it.atEnd() && !it.isLast(); ++it)
        if (it.grip() >= 0)
            mGrips.insert(it.grip());
}

// The one membership test shared by reading, checking and committing. Without a surface no member
// can qualify, so all are returned. The result is a separate list, which lets callers remove
// members while they walk it.
std::vector<int32_t> ExSmartGrip::membersThatCannotBeSmart() const
{
    std::vector<int32_t> out;
    if (!mSurface)
        return {mGrips.begin(), mGrips.end()};
    const FnGrip grips(*mSurface);
    for (const int32_t grip : mGrips)
        if (!grips.isGripAlive(grip) || !isNonPrimaryGrip(*mSurface, grip))
            out.push_back(grip);
    return out;
}

bool ExSmartGrip::isOutsideType39Scope(const TopologyManip& manip) const
{
    return !ChangeTracker::hasType39(manip);
}

// Compares each live member with its comb. Outside a type 39 scope a grip that is off is moved to
// the comb; inside one it keeps its position and loses its flag instead.
void ExSmartGrip::updatePositions(TopologyManip& manip)
{
    if (!mSurface || !mSurface->isSurface())
        return;
    FnGrip grips(*mSurface);
    const GripCombBuilder builder(asSurface(*mSurface)); // one for the step: its caches are shared
    const double tol = mSurface->tolerance();
    const bool underType39 = !isOutsideType39Scope(manip);
    std::vector<int32_t> dropped;
    // A copy: the records below may change the set.
    const std::set<int32_t> members = mGrips;
    for (const int32_t grip : members) {
        if (!grips.isGripAlive(grip))
            continue; // dropped at the commit step; never read or moved
        const Comb comb = builder.gripCombMarked(grip, members);
        // Grips already within the tolerance get no record. With a tolerance of 0.001, x = 2.0005
        // against a comb value of 2 stays, and 2.002 does not.
        if (isClose(grips.getGripPoint(grip), comb.evaluate(), tol))
            continue;
        if (underType39)
            dropped.push_back(grip);
        else
            grips.setGripToComb(manip, grip, comb);
    }
    // The flags are removed only after every member has been compared.
    for (const int32_t grip : dropped)
        manip.addManip(std::make_unique<DeleteSmartGripManip>(grip));
}

void ExSmartGrip::writeText(std::ostream& os, const std::string& separator) const
{
    const std::string key = makeKey("grip");
    for (const int32_t grip : mGrips)
        os << key << ' ' << grip << separator;
}

void ExSmartGrip::readTextTokens(std::string_view keyword, TextTokens& rest)
{
    // The numbers are stored unsigned and unchecked; afterRead compares them with the list sizes.
    uint32_t index = 0;
    if (!rest.readUInt32(index))
        return; // the reader reports the refused number
    if (keyword == "50000grip")
        mReadGrips.push_back(index);
    else if (keyword == "50000vert")
        mReadVerts.push_back(index);
}

void ExSmartGrip::afterRead()
{
    // Indices from the file are compared unsigned with the lists they name: a value of 2^31
    // or more is no grip, not a negative one.
    const FnGrip grips(*mSurface);
    const uint64_t gripCount = static_cast<uint64_t>(std::max(grips.getGripCount(), 0));
    uint64_t dropped = 0;
    for (const uint32_t grip : mReadGrips) {
        if (grip < gripCount)
            mGrips.insert(static_cast<int32_t>(grip));
        else
            ++dropped;
    }
    const uint64_t vertCount = mSurface->isSurface() ? asSurface(*mSurface).verts().size() : 0;
    for (const uint32_t vert : mReadVerts) {
        if (vert < vertCount)
            addVertGrips(static_cast<int32_t>(vert));
        else
            ++dropped;
    }
    // Emptied so that a later call does not add the same lines again.
    mReadGrips = {};
    mReadVerts = {};

    // Being in range is not enough: a number may name a deleted grip or a primary one. Such
    // members, including those that came from vertex lines, are taken out here and added to the
    // count, so two numbers out of range and one primary grip report 3.
    const std::vector<int32_t> refused = membersThatCannotBeSmart();
    for (const int32_t grip : refused)
        mGrips.erase(grip);
    dropped += refused.size();
    if (dropped > 0)
        cx::warningStream << "Model text: " << dropped
                          << (dropped == 1 ? " smart grip is" : " smart grips are")
                          << " dropped, naming no live grip of a compound grip other than its "
                             "vertex's primary grip"
                          << std::endl;
}

bool ExSmartGrip::checkValid(std::ostream& report) const
{
    // Only the first offending grip is named, the lowest index as the set is ordered, together
    // with how many there are.
    const std::vector<int32_t> refused = membersThatCannotBeSmart();
    if (refused.empty())
        return true;
    report << "G" << refused.front()
           << " is a smart grip but not a live grip of a compound grip other than its "
              "vertex's primary grip ("
           << refused.size() << (refused.size() == 1 ? " such grip)" : " such grips)")
           << std::endl;
    return false;
}

void ExSmartGrip::appendFrom(const Extension& source, OffsetMap& offsets)
{
    const auto* other = dynamic_cast<const ExSmartGrip*>(&source);
    if (!other)
        throw cxex("Smart grips can only be merged from a smart-grip extension",
                   cxex::InvalidInput);
    // The grip extension's appendFrom stores this entry, so it has to run first; without it
    // nothing is merged. With offset 8 the source's smart grip 2 becomes 10.
    const auto offset = offsets.find("grip_offset");
    if (offset == offsets.end())
        return;
    const std::set<int32_t> theirs = other->mGrips; // source may be this
    for (const int32_t grip : theirs)
        mGrips.insert(grip + offset->second);
}

void ExSmartGrip::truncateTo(const OffsetMap& offsets)
{
    const auto offset = offsets.find("grip_offset");
    // The set is ordered, so everything from the offset on came with the merge. With offset 8 and
    // members 3, 7 and 10, only 10 is erased.
    if (offset != offsets.end())
        mGrips.erase(mGrips.lower_bound(offset->second), mGrips.end());
}

void ExSmartGrip::onChange(TopologyManip& manip, ChangeCursor& cursor)
{
    // The flag leaves with its grip, and comes back when the deletion is undone.
    if (cursor.onRecord() && cursor.type() == kGripDeleted) {
        const TopoI grip = cursor.currentIndex();
        // Deleting a grip that is not a member makes no record.
        if (grip.type == GRIP_INDEX_TYPE && contains(grip.index))
            manip.addManip(std::make_unique<DeleteSmartGripManip>(grip.index));
    }
}

void ExSmartGrip::onCommitStep(TopologyManip& manip, ChangeCursor&)
{
    // This has to come before the test for an empty set, since removing the last member is what
    // makes the extension go.
    for (const int32_t grip : membersThatCannotBeSmart())
        manip.addManip(std::make_unique<DeleteSmartGripManip>(grip));
    if (mGrips.empty()) {
        manip.deleteExtension(kTypeId); // this goes: nothing may follow
        return;
    }
    updatePositions(manip);
}

void ExSmartGrip::remapElements(TopologyManip& manip, const std::map<TopoI, TopoI>& oldToNew)
{
    // Every source leaves before any target joins, so that a chain or a swap keeps its flags.
    std::vector<int32_t> targets;
    for (const auto& [from, to] : oldToNew) {
        if (from.type != GRIP_INDEX_TYPE || from == to || !contains(from.index))
            continue;
        // A grip mapped to another index type is noted as -1: it loses its flag and no grip gains
        // one.
        targets.push_back(to.type == GRIP_INDEX_TYPE ? to.index : -1);
        manip.addManip(std::make_unique<DeleteSmartGripManip>(from.index));
    }
    // The membership test is repeated for each target, so two sources that share a target, or a
    // target that is already smart, do not create the flag twice.
    for (const int32_t grip : targets)
        if (grip >= 0 && !contains(grip))
            manip.addManip(std::make_unique<CreateSmartGripManip>(grip));
}

} // namespace cx4
