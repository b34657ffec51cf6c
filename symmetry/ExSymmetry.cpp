/*
 * Holds a geometry's symmetries as an ordered list and carries them through copying, text, checks
 * and merges. In a text, a "105sym" line starts a symmetry, the lines after it go to the last one
 * started, and afterRead trims the list. A merge adopts the source's symmetries, extends equal
 * ones, or sets mRemove so that onCommitStep deletes the extension. truncateTo tells these cases
 * apart by the keys appendFrom left in the offsets. Symmetric grip moves go through an installed
 * function.
 */
#include "symmetry/ExSymmetry.h"

#include "foundation/Exception.h"
#include "foundation/TextTokens.h"
#include "repair/RepairServices.h"
#include "surface/ExtensionRegistry.h"
#include "surface/Geometry.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/FnSymmetry.h"
#include "symmetry/RadialSymmetry.h"

#include <algorithm>
#include <ostream>

namespace cx4 {

namespace {

Extension* createSymmetries(Geometry* owner) { return new ExSymmetry(owner); }

Extension* copySymmetries(Geometry* newOwner, const Extension& source)
{
    const auto* symmetries = dynamic_cast<const ExSymmetry*>(&source);
    if (!symmetries)
        throw cxex("Only a symmetry extension can be copied as one", cxex::InvalidInput);
    return new ExSymmetry(newOwner, *symmetries);
}

// The id 105 must match the one findSymmetryExtension looks up, and the keywords must cover the
// lines that writeText produces.
const RegisterExtension registerSymmetries(105, &createSymmetries, &copySymmetries,
                                           "105sym 105plane 105isolate 105a 105r");

} // namespace

ExSymmetry::ExSymmetry(Geometry* owner)
    : Extension(owner), mReadAllowance(SymmetryBase::kFreeIndexLimit)
{
}

ExSymmetry::ExSymmetry(Geometry* newOwner, const ExSymmetry& source)
    : Extension(newOwner), mReadAllowance(SymmetryBase::kFreeIndexLimit)
{
    // Null entries are copied as null, so indices match those of the source. The read allowance
    // starts afresh, and a pending removal is not carried over.
    for (const auto& symmetry : source.mSymmetries)
        mSymmetries.push_back(symmetry ? symmetry->clone(this) : nullptr);
}

ExSymmetry::~ExSymmetry() = default;

SymmetryBase* ExSymmetry::symmetryAt(int32_t i) const
{
    return i >= 0 && i < symmetryCount() ? mSymmetries[i].get() : nullptr;
}

// Compares addresses, not values. A null argument finds the first null entry, if there is one.
int32_t ExSymmetry::indexOf(const SymmetryBase* symmetry) const
{
    for (int32_t i = 0; i < symmetryCount(); ++i) {
        if (mSymmetries[i].get() == symmetry)
            return i;
    }
    return -1;
}

// Adding at the front moves the existing symmetries up by one, so indices taken earlier no longer
// fit. removeSymmetry undoes an addition when its last equals the atBack used here.
void ExSymmetry::addSymmetry(std::unique_ptr<SymmetryBase> symmetry, bool atBack)
{
    if (atBack)
        mSymmetries.push_back(std::move(symmetry));
    else
        mSymmetries.insert(mSymmetries.begin(), std::move(symmetry));
}

void ExSymmetry::removeSymmetry(bool last)
{
    if (mSymmetries.empty())
        return;
    if (last)
        mSymmetries.pop_back();
    else
        mSymmetries.erase(mSymmetries.begin());
}

int64_t ExSymmetry::memoryUsage() const
{
    int64_t bytes = 0;
    for (const auto& symmetry : mSymmetries) {
        if (symmetry)
            bytes += symmetry->objectSize() + symmetry->dynamicSize();
    }
    return bytes;
}

// One allowance serves the whole extension. With 100 left, a request for 60 leaves 40 and a
// further 50 throws; the test comes before the subtraction, so a refused request spends nothing.
void ExSymmetry::spendReadAllowance(int64_t entries)
{
    if (entries > mReadAllowance)
        throw cxex("The symmetry lines name more elements than the surface has, beyond what a "
                   "model text may add",
                   cxex::InvalidInput);
    mReadAllowance -= entries;
}

bool ExSymmetry::isActive(int32_t i) const
{
    // A negative index becomes a large unsigned number and fails the comparison. While mRemove is
    // set the symmetries still exist, but none counts as active.
    return !mRemove && static_cast<uint32_t>(i) < static_cast<uint32_t>(symmetryCount());
}

ExSymmetry* findSymmetryExtension(Geometry& geometry)
{
    // A cast from null gives null, so a geometry without the extension needs no test of its own.
    return dynamic_cast<ExSymmetry*>(geometry.findExtension(105));
}

const ExSymmetry* findSymmetryExtension(const Geometry& geometry)
{
    return dynamic_cast<const ExSymmetry*>(geometry.findExtension(105));
}

void ExSymmetry::writeText(std::ostream& os, const std::string& separator) const
{
    for (const auto& symmetry : mSymmetries) {
        if (!symmetry)
            continue;
        os << "105sym " << symmetry->type() << separator;
        symmetry->writeText(os, separator);
    }
}

void ExSymmetry::readText(const std::string& keyword, std::istream& rest)
{
    StreamTokens tokens(rest);
    readTextTokens(keyword, tokens.tokens());
}

void ExSymmetry::readTextTokens(std::string_view keyword, TextTokens& rest)
{
    if (keyword == "105sym") {
        int32_t type = -1;
        rest.readInt32(type);
        // An unknown type adds a null entry, so that the lines after it are skipped by the test
        // below instead of changing the symmetry before it.
        if (type == 0)
            mSymmetries.push_back(std::make_unique<AxialSymmetry>(this));
        else if (type == 1)
            mSymmetries.push_back(std::make_unique<RadialSymmetry>(this));
        else
            mSymmetries.push_back(nullptr);
        return;
    }
    if (!mSymmetries.empty() && mSymmetries.back())
        mSymmetries.back()->readLine(keyword, rest);
}

void ExSymmetry::afterRead()
{
    // Everything from the first null on is dropped, readable symmetries included: a list of axial,
    // null, radial keeps only the axial one. The merge code relies on this, since it uses the
    // entries without testing them.
    const auto firstEmpty = std::find(mSymmetries.begin(), mSymmetries.end(), nullptr);
    mSymmetries.erase(firstEmpty, mSymmetries.end());
}

bool ExSymmetry::checkValid(std::ostream& report) const
{
    bool valid = true;
    for (int32_t i = 0; i < symmetryCount(); ++i) {
        // The loop does not stop at the first failure, so the report covers the later symmetries
        // too.
        if (mSymmetries[i] && !mSymmetries[i]->isValid(report, i))
            valid = false;
    }
    return valid;
}

void ExSymmetry::appendFrom(const Extension& source, OffsetMap& offsets)
{
    const auto* other = dynamic_cast<const ExSymmetry*>(&source);
    if (!other)
        throw cxex("Symmetries can only be merged from a symmetry extension", cxex::InvalidInput);
    // Symmetries marked for removal take no further part in merges.
    if (mRemove)
        return;
    if (other == this) {
        // The copy keeps the source fixed while this object's lists grow. The call does not
        // recurse again, since the copy has a different address.
        const ExSymmetry copy(mSurface, *this);
        appendFrom(copy, offsets);
        return;
    }
    // A surface without symmetries of its own takes the source's at the offsets.
    if (mSymmetries.empty() && !other->mSymmetries.empty()) {
        const OffsetMap none{{"vert_offset", 0}, {"edge_offset", 0}, {"face_offset", 0}};
        for (const auto& symmetry : other->mSymmetries) {
            // The clone brings the symmetry's frame and settings, truncating to zero empties its
            // partners, and appendFrom puts them back shifted. With a vert_offset of 50, the
            // source's vertex 4 ends up as 54.
            std::unique_ptr<SymmetryBase> adopted = symmetry->clone(this);
            adopted->truncateTo(none);
            adopted->appendFrom(*symmetry, offsets);
            mSymmetries.push_back(std::move(adopted));
        }
        // Tells truncateTo that the whole list came from this merge and has to be cleared, not
        // cut.
        offsets[makeKey("adopted")] = 1;
        return;
    }
    // Symmetries are compared in order, so the same ones in another order count as different. A
    // source with an empty list differs from a surface that has symmetries, and so leads to their
    // removal.
    bool same = symmetryCount() == other->symmetryCount();
    for (int32_t i = 0; same && i < symmetryCount(); ++i)
        same = mSymmetries[i]->equals(*other->mSymmetries[i]);
    if (same) {
        for (int32_t i = 0; i < symmetryCount(); ++i)
            mSymmetries[i]->appendFrom(*other->mSymmetries[i], offsets);
        return;
    }
    // Records the flag as it was before the mark. mRemove is false at this point, so a new entry
    // holds 0, and try_emplace keeps one that is already there.
    offsets.try_emplace(makeKey("remove_flag"), mRemove ? 1 : 0);
    mRemove = true;
    // The merge itself commits the extensions' own steps in transactions of its own; the
    // deletion waits for the merge's transaction, so that undoing it brings the symmetries back.
    mMarkingTransaction = mSurface ? mSurface->openManip() : nullptr;
}

void ExSymmetry::truncateTo(const OffsetMap& offsets)
{
    // This key means the merge only marked the extension and left its lists alone, so restoring
    // the flag is enough and nothing may be cut.
    const auto flag = offsets.find(makeKey("remove_flag"));
    if (flag != offsets.end()) {
        mRemove = flag->second != 0;
        return;
    }
    if (offsets.count(makeKey("adopted")) != 0) {
        mSymmetries.clear();
        return;
    }
    for (const auto& symmetry : mSymmetries)
        symmetry->truncateTo(offsets);
}

void ExSymmetry::onCommitStep(TopologyManip& manip, ChangeCursor&)
{
    // Commits of other transactions pass by until the recorded one arrives. If none was open at
    // the time of marking, the first commit step does the deletion.
    if (!mRemove || (mMarkingTransaction && mMarkingTransaction != &manip))
        return;
    // Cleared before the call, so that no member is touched once the extension has been deleted.
    mMarkingTransaction = nullptr;
    manip.deleteExtension(typeId());
}

namespace {

bool anySymmetryActive(const Geometry& geometry)
{
    return FnSymmetry(const_cast<Geometry&>(geometry)).isSymmetryActive(0);
}

// Knot repair gives an edge and its images one knot when a symmetry is active.
struct InstallSymmetryActive {
    InstallSymmetryActive() { installSymmetryActive(&anySymmetryActive); }
} installSymmetryActiveOnce;

} // namespace

namespace {

// Function-local, so an installation from a static object never meets an unbuilt slot.
SymmetricGripMovesFn& installedGripMoves()
{
    static SymmetricGripMovesFn fn = nullptr;
    return fn;
}

} // namespace

void installSymmetricGripMoves(SymmetricGripMovesFn fn) { installedGripMoves() = fn; }

// Without an active symmetry the grip moves alone. With one, a missing installed function throws,
// because moving just this grip would break the symmetry.
void getSymmetricGripMoves(Geometry& geometry, int32_t grip, const Point<3, double, 1>& target,
                           std::vector<GripMove>& moves)
{
    if (!FnSymmetry(geometry).isSymmetryActive(0)) {
        moves.push_back({grip, target});
        return;
    }
    if (!installedGripMoves())
        throw cxex("The symmetric images of grips are not available in this build of the kernel",
                   cxex::InvalidOperation);
    installedGripMoves()(geometry, grip, target, moves);
}

void appendSymmetricGripMoves(Geometry& geometry, int32_t grip, std::vector<int32_t>& grips)
{
    std::vector<GripMove> moves;
    // Only the grip indices are wanted, so the target is a dummy point and the targets in moves
    // are ignored. The call can throw, in which case grips is unchanged.
    getSymmetricGripMoves(geometry, grip, {0, 0, 0, 1}, moves);
    for (const GripMove& move : moves)
        grips.push_back(move.grip);
}

} // namespace cx4
