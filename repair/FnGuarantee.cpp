/*
 * Answers yes/no questions about a surface by fetching its guarantee cache and reading either one
 * guarantee bit or one of the cache's sets of offending elements. Each query goes through
 * getExtension, which keeps a pointer to the cache together with the surface's change counter.
 */
#include "repair/FnGuarantee.h"

#include "repair/ExGuarantee.h"
#include "surface/ExtensionHandle.h"
#include "surface/ExtensionRegistry.h"
#include "surface/Geometry.h"

namespace cx4 {

ExGuarantee& FnGuarantee::getExtension()
{
    // The held pointer is reused only while the counter equals the stamp; after a change it is
    // looked up again.
    if (mGuarantee && mStamp == mSurface->changeCounter())
        return *mGuarantee;
    refreshCachedExtension(*mSurface, mStamp, mGuarantee);
    if (!mGuarantee) {
        mGuarantee = static_cast<ExGuarantee*>(createExtension(mSurface, ExGuarantee::kTypeId));
        mSurface->touch();
        // Read after touch(), so the stamp holds the counter as touch() left it.
        mStamp = mSurface->changeCounter();
    }
    return *mGuarantee;
}

bool FnGuarantee::isGuaranteed(int32_t bit) { return getExtension().isGuaranteed(bit); }

bool FnGuarantee::check1() { return isGuaranteed(kManifoldVerts); }

bool FnGuarantee::check4() { return isGuaranteed(kMatchingKnots); }

bool FnGuarantee::hasZeroIntervalEdges()
{
    ExGuarantee& guarantee = getExtension();
    // The set is read directly, so it must be refreshed first.
    guarantee.refreshEdgeCaches();
    return !guarantee.mZeroIntervalEdges.empty();
}

bool FnGuarantee::hasNunurbsFaces()
{
    ExGuarantee& guarantee = getExtension();
    guarantee.refreshFaceCaches();
    return !guarantee.mNunurbsFaces.empty();
}

bool FnGuarantee::isClean() { return isGuaranteed(kNoStarData); }

bool FnGuarantee::hasValidStars() { return isGuaranteed(kValidStars); }

bool FnGuarantee::hasBezierEndConditions() { return isGuaranteed(kBezierEndConditions); }

void FnGuarantee::collectNGonFaces(std::vector<int32_t>& out)
{
    ExGuarantee& guarantee = getExtension();
    guarantee.refreshFaceCaches();
    for (const uint32_t face : guarantee.mNGonFaces)
        out.push_back(static_cast<int32_t>(face));
}

void collectNGonFaces(Geometry& surface, std::vector<int32_t>& out)
{
    FnGuarantee(surface).collectNGonFaces(out);
}

void collectNGonFaces(Geometry& surface, std::set<int32_t>& out)
{
    // Elements already in the set stay, and duplicates merge.
    std::vector<int32_t> faces;
    collectNGonFaces(surface, faces);
    out.insert(faces.begin(), faces.end());
}

} // namespace cx4
