/*
 * Keeps track of one topology edit that is repeated at all images of a flag, so that the results
 * can be made reflection partners afterwards. Construction groups the images into orbits by
 * reflecting flags on the unedited mesh; the caller then records what it made at each image, and
 * registerReflections passes those elements, orbit by orbit, to FnSymmetry as cycles. An image's
 * index ties it all together: it is the position in mImages and mPartners, the value of mCurrent
 * and the number stored in an orbit's slots. The image list must therefore keep its size and order
 * between construction and registration.
 */
#include "symmetry/SymmetricEdit.h"

#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"
#include "symmetry/FnSymmetry.h"
#include "symmetry/SymmetryBase.h"

#include <algorithm>

namespace cx4 {

// The base class is constructed first, so mImages is already filled when mPartners takes its size.
SymmetricEdit::SymmetricEdit(CorvexSurface* surface, int32_t vert, int32_t edge, int32_t face, int32_t kind)
    : SymmetricImages(surface, vert, edge, face, kind), mPartners(mImages.size())
{
    buildOrbits();
}

void SymmetricEdit::buildOrbits()
{
    mOrbits.clear();
    if (!mSurface)
        return;
    FnSymmetry symmetries(*mSurface);
    // Without a surface or symmetry data the orbits stay empty, and registerReflections then
    // succeeds without doing anything.
    if (!symmetries.getExtension())
        return;
    for (int32_t i = 0; i < symmetries.getSymmetryCount(); ++i) {
        const SymmetryBase* symmetry = symmetries.getSymmetry(i);
        // Listed but not active (marked for removal): no copies to group by.
        if (!symmetry || !symmetries.isSymmetryActive(i))
            continue;
        const auto n = static_cast<size_t>(symmetry->copyCount());
        for (size_t j = 0; j < mImages.size(); ++j) {
            TopoFlag member = mImages[j];
            // Only an image in copy 0 starts an orbit, so an orbit is found once and not again
            // from each of its members.
            if (symmetries.getFlagCopyIndex(member.vert, member.edge, member.face, i) != 0)
                continue;
            Orbit orbit{i, {static_cast<int32_t>(j)}};
            for (size_t k = 1; k < n; ++k) {
                TopoFlag next;
                if (member.vert != -1)
                    symmetries.reflectFlag(member.vert, member.edge, member.face, next.vert, next.edge,
                                           next.face, true, i);
                member = next;
                // A face whose partners an edit already cleared reflects to no face: its
                // image is then known by vertex and edge.
                const auto found = std::find_if(mImages.begin(), mImages.end(), [&](const TopoFlag& image) {
                    return image.vert == member.vert && image.edge == member.edge &&
                           (image.face == member.face || member.face == -1);
                });
                if (found != mImages.end()) {
                    // Continuing from the stored image brings back a face that the reflection
                    // lost, so the next step starts from a full flag.
                    member = *found;
                    orbit.slots.push_back(static_cast<int32_t>(found - mImages.begin()));
                }
            }
            // An orbit with a gap is dropped, as its slots would no longer match copy numbers:
            // with three copies, finding only copies 0 and 2 gives two slots and no orbit.
            if (orbit.slots.size() == n)
                mOrbits.push_back(std::move(orbit));
        }
    }
}

void SymmetricEdit::setPartner(const TopoFlag& flag)
{
    // When mCurrent names no image the call is ignored and mPartnersSet stays as it was.
    if (mCurrent < 0 || static_cast<size_t>(mCurrent) >= mPartners.size())
        return;
    mPartners[static_cast<size_t>(mCurrent)] = flag;
    mPartnersSet = true;
}

void SymmetricEdit::setPartnerVert(int32_t vert)
{
    if (mCurrent < 0 || static_cast<size_t>(mCurrent) >= mPartners.size())
        return;
    // The other two members keep their values, so an edit can record vertex, edge and face at
    // different moments.
    mPartners[static_cast<size_t>(mCurrent)].vert = vert;
    mPartnersSet = true;
}

void SymmetricEdit::setPartnerEdge(int32_t edge)
{
    if (mCurrent < 0 || static_cast<size_t>(mCurrent) >= mPartners.size())
        return;
    mPartners[static_cast<size_t>(mCurrent)].edge = edge;
    mPartnersSet = true;
}

void SymmetricEdit::setPartnerFace(int32_t face)
{
    if (mCurrent < 0 || static_cast<size_t>(mCurrent) >= mPartners.size())
        return;
    mPartners[static_cast<size_t>(mCurrent)].face = face;
    mPartnersSet = true;
}

bool SymmetricEdit::registerReflections(TopologyManip& manip)
{
    mPartnersSet = false;
    if (mOrbits.empty() || !mSurface)
        return true;
    FnSymmetry symmetries(*mSurface);
    const CorvexSurface& s = *mSurface;
    for (auto orbit = mOrbits.rbegin(); orbit != mOrbits.rend(); ++orbit) {
        // Set before linking, so that it still names the symmetry when a refused cycle returns
        // early. Cycles linked up to then aren't undone here; that is left to the caller.
        mCurrentSymmetry = orbit->symmetry;
        std::vector<int32_t> verts, edges, faces;
        for (const int32_t slot : orbit->slots) {
            const TopoFlag& partner = mPartners[static_cast<size_t>(slot)];
            verts.push_back(partner.vert);
            edges.push_back(partner.edge);
            faces.push_back(partner.face);
        }
        const auto complete = [](const std::vector<int32_t>& list, auto live) {
            // The -1 test comes first, so the liveness check isn't asked about a partner that was
            // not recorded.
            return std::all_of(list.begin(), list.end(), [&](int32_t e) { return e != -1 && live(e); });
        };
        if (complete(verts, [&](int32_t e) { return isLiveVert(s, e); }) &&
            !symmetries.setVertReflectionCycle(manip, verts, orbit->symmetry))
            return false;
        if (complete(edges, [&](int32_t e) { return isLiveEdge(s, e); }) &&
            !symmetries.setEdgeReflectionCycle(manip, edges, orbit->symmetry))
            return false;
        if (complete(faces, [&](int32_t e) { return isLiveFace(s, e); }) &&
            !symmetries.setFaceReflectionCycle(manip, faces, orbit->symmetry))
            return false;
    }
    mCurrentSymmetry = -1;
    return true;
}

} // namespace cx4
