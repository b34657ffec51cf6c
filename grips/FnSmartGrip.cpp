/*
 * Turns smart grips on and off by adding records to the caller's TopologyManip, and creates or
 * drops the extension that holds them as needed. Lookups go through getExtension, which caches the
 * pointer against the surface's change counter.
 */
#include "grips/FnSmartGrip.h"

#include "grips/ExSmartGrip.h"
#include "grips/FnGrip.h"
#include "grips/SmartGripManips.h"
#include "surface/Geometry.h"
#include "surface/TopologyManip.h"

#include <memory>

namespace cx4 {

namespace {

constexpr int32_t kSmartGripTypeId = 50000;

} // namespace

bool isNonPrimaryGrip(const Geometry& surface, int32_t grip)
{
    const FnGrip grips(surface);
    const int32_t vert = grips.getGripVert(grip);
    return grip != grips.getVertGrip(vert);
}

ExSmartGrip* FnSmartGrip::getExtension() const
{
    if (mSurface->changeCounter() != mStamp) {
        // The stamp is stored even when the search finds nothing, so a missing extension is not
        // searched for again until the counter moves.
        mStamp = mSurface->changeCounter();
        mExtension = findSmartGripExtension(*mSurface);
    }
    return mExtension;
}

bool FnSmartGrip::isSmartGrip(int32_t grip) const
{
    const ExSmartGrip* smartGrips = getExtension();
    return smartGrips && smartGrips->contains(grip);
}

void FnSmartGrip::setSmartGrip(TopologyManip& manip, int32_t grip, bool on)
{
    if (isSmartGrip(grip) == on)
        return;
    if (on) {
        if (!isNonPrimaryGrip(*mSurface, grip))
            return;
        if (!getExtension())
            manip.createExtension(kSmartGripTypeId);
        manip.addManip(std::make_unique<CreateSmartGripManip>(grip));
        return;
    }
    manip.addManip(std::make_unique<DeleteSmartGripManip>(grip));
    // The extension is fetched again after the record, so that isEmpty judges the set without this
    // grip.
    if (const ExSmartGrip* smartGrips = getExtension(); smartGrips && smartGrips->isEmpty())
        manip.deleteExtension(kSmartGripTypeId);
}

void FnSmartGrip::removeAll(TopologyManip& manip)
{
    if (getExtension())
        manip.deleteExtension(kSmartGripTypeId);
}

} // namespace cx4
