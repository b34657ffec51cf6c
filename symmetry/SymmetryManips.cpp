/*
 * Applies changes to a surface's symmetries and takes them back: the plane, a face's isolation,
 * the removal of a symmetry and a single partner link. Applying forward makes the change and
 * applying backward restores the earlier state from values the record carries. Two of the records
 * gather part of that state during the forward step, so it has to come before the backward one.
 * Without a symmetry extension or a symmetry at the given index, nothing happens.
 */
#include "symmetry/SymmetryManips.h"

#include "foundation/Assert.h"
#include "foundation/IndexText.h"
#include "surface/Geometry.h"
#include "symmetry/ExSymmetry.h"

#include <ostream>

namespace cx4 {

namespace {

// Looked up anew at each apply and not kept as a pointer, because removing and restoring a
// symmetry replaces the object.
SymmetryBase* symmetryIn(Geometry& geometry, int32_t index)
{
    ExSymmetry* symmetries = findSymmetryExtension(geometry);
    return symmetries ? symmetries->symmetryAt(index) : nullptr;
}

const char* flagText(bool flag) { return flag ? "true" : "false"; }

} // namespace

void SetSymmetryPlaneManip::apply(Geometry& geometry, bool forward)
{
    // Whole frames are swapped, so going back returns the old plane exactly, with no rounding from
    // an inverse transform.
    if (SymmetryBase* symmetry = symmetryIn(geometry, mSymmetry))
        symmetry->setFrame(forward ? mNewPlane : mOldPlane);
}

std::unique_ptr<GeometryManip> SetSymmetryPlaneManip::clone() const
{
    return std::make_unique<SetSymmetryPlaneManip>(*this);
}

std::ostream& SetSymmetryPlaneManip::print(std::ostream& os) const
{
    return os << "SetSymmetryPlaneManip( OldPlane=" << mOldPlane << " NewPlane=" << mNewPlane
              << " Idx=" << static_cast<uint32_t>(mSymmetry) << " )";
}

// Going back sets the former mark and does not just invert the new one: a face that was already
// isolated stays isolated.
void SetFaceIsolatedManip::apply(Geometry& geometry, bool forward)
{
    SymmetryBase* symmetry = symmetryIn(geometry, mSymmetry);
    if (symmetry && mFace != -1)
        symmetry->setFaceIsolated(mFace, forward ? mIsolate : mWasIsolated);
}

std::unique_ptr<GeometryManip> SetFaceIsolatedManip::clone() const
{
    return std::make_unique<SetFaceIsolatedManip>(*this);
}

std::ostream& SetFaceIsolatedManip::print(std::ostream& os) const
{
    os << "SetFaceIsolatedManip( Index=";
    writeIndex(os, mFace);
    return os << " WasIsolated=" << flagText(mWasIsolated) << " Isolate=" << flagText(mIsolate)
              << " ReflIdx=" << static_cast<uint32_t>(mSymmetry) << " )";
}

void RemoveSymmetryManip::apply(Geometry& geometry, bool forward)
{
    ExSymmetry* symmetries = findSymmetryExtension(geometry);
    if (!symmetries)
        return;
    if (forward) {
        // The copy has to be made before the removal, while the symmetry still exists. The flag
        // picks the last symmetry or the first.
        const SymmetryBase* removed =
            symmetries->symmetryAt(mLast ? symmetries->symmetryCount() - 1 : 0);
        // Nothing removed leaves nothing to put back.
        mKept = removed ? std::shared_ptr<const SymmetryBase>(removed->clone(symmetries)) : nullptr;
        if (removed)
            symmetries->removeSymmetry(mLast);
    } else if (mKept) {
        // Adds a fresh clone at the end it was taken from and holds on to mKept, so the step can
        // be taken back more than once.
        symmetries->addSymmetry(mKept->clone(symmetries), mLast);
    }
}

// The copied record shares mKept with this one; neither changes it, since going back adds a clone.
std::unique_ptr<GeometryManip> RemoveSymmetryManip::clone() const
{
    return std::make_unique<RemoveSymmetryManip>(*this);
}

std::ostream& RemoveSymmetryManip::print(std::ostream& os) const
{
    return os << "RemoveSymmetryManip( Last=" << flagText(mLast) << " )";
}

template <int32_t IndexType>
void SetTopoReflectionManip<IndexType>::apply(Geometry& geometry, bool forward)
{
    SymmetryBase* symmetry = symmetryIn(geometry, mSymmetry);
    if (!symmetry)
        return;
    // Asked before the partner changes, and only the first time, so applying forward again keeps
    // the state first found.
    if (forward && !mRestoreKnown) {
        const SymmetryBase::StoredReflection stored =
            symmetry->storedReflection(IndexType, mElement, mForwardPartner, mOldPartner);
        mRestorePartner = stored.partner;
        mRestoreForward = stored.forward;
        mRestoreKnown = true;
    }
    // Prefers the state noted by the forward step, whose direction may differ from the one that
    // was changed. Without it, the old partner is set in the changed direction.
    if (!forward && mRestoreKnown) {
        symmetry->restoreReflection(IndexType, mElement, {mRestorePartner, mRestoreForward});
        return;
    }
    const ReflectionPair pair{mElement, forward ? mNewPartner : mOldPartner};
    const bool direction = mForwardPartner;
    if constexpr (IndexType == 0)
        symmetry->setEdgeReflection(pair, direction);
    else if constexpr (IndexType == 1)
        symmetry->setFaceReflection(pair, direction);
    else
        symmetry->setVertReflection(pair, direction);
}

template <int32_t IndexType>
std::unique_ptr<GeometryManip> SetTopoReflectionManip<IndexType>::clone() const
{
    return std::make_unique<SetTopoReflectionManip>(*this);
}

template <int32_t IndexType>
std::ostream& SetTopoReflectionManip<IndexType>::print(std::ostream& os) const
{
    os << "SetTopoReflectionManip( Index=";
    writeIndex(os, mElement);
    os << " OldIndex=";
    writeIndex(os, mOldPartner);
    os << " NewIndex=";
    writeIndex(os, mNewPartner);
    return os << " Forward=" << flagText(mForwardPartner)
              << " ReflectionIdx=" << static_cast<uint32_t>(mSymmetry) << " )";
}

// The member bodies are in this source file, so each element kind in use has to be instantiated
// here; another kind would fail to link.
template class SetTopoReflectionManip<0>;
template class SetTopoReflectionManip<1>;
template class SetTopoReflectionManip<3>;

} // namespace cx4
