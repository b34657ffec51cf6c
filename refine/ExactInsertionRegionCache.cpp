// Region preparation: the combination cache filled for everything a subdivision step can
// touch, then frozen so that the step's edits no longer clear it.

#include "refine/ExactInsertion.h"

#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "navigation/FaceRegion.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "refine/EditorMeshReads.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

namespace {

bool isFourSided(const CorvexSurface& s, int32_t face)
{
    return IFace(&s, face).getSideCount() == 4;
}

// An edge is interior to the set when every face along it is in the set; a face without four
// sides along it makes it interior whatever else lies there.
bool isInteriorEdge(const CorvexSurface& s, int32_t edge, const std::set<int32_t>& faces)
{
    bool interior = true;
    for (const int32_t link : edgeRing(s, edge)) {
        const int32_t face = s.links()[link].Face;
        if (face == -1)
            continue;
        if (!isFourSided(s, face))
            return true;
        if (faces.count(face) == 0)
            interior = false;
    }
    return interior;
}

} // namespace

void ExactInsertion::prepareRegion(const std::set<int32_t>& faces)
{
    const CorvexSurface& s = *mSurface;
    mSplitEdges.clear();
    mCompositeGrips.clear();
    mCombCache.clear();
    mCombCache.mCombSource.mCallback = &ExactInsertion::gripCombCallback;
    mCombCache.mCombSource.mUserData = this;

    FaceRegion region(s, faces, 1);
    for (const int32_t face : region.faces())
        if (isLiveFace(s, face))
            mCombCache.getComb(static_cast<uint32_t>(face));

    const FnGrip grips(s);
    std::set<int32_t> verts;
    for (const int32_t face : faces) {
        if (!isLiveFace(s, face))
            continue;
        IFace walk(&s, face);
        for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
            const int32_t edge = walk.getEdgeIndex(k);
            verts.insert(walk.getVertIndex(k));
            if (!isLiveEdge(s, edge) || mCombCache.hasEdgeCombs(static_cast<uint32_t>(edge)))
                continue;
            if (isInteriorEdge(s, edge, faces))
                mSplitEdges.insert(edge);
            const int32_t count = grips.getEdgeSpokeMin(edge, false);
            for (int32_t i = 0; i < count; ++i)
                mCombCache.getEdgeComb(static_cast<uint32_t>(edge), i);
        }
    }

    for (const int32_t vert : verts) {
        if (!isLiveVert(s, vert))
            continue;
        const VertStar star(&s, vert);
        bool allIn = true;
        for (int32_t i = 0; i < star.size() && allIn; ++i) {
            const int32_t face = linkOrNone(s, star.linkAt(i)).Face;
            allIn = face == -1 || faces.count(face) != 0;
        }
        for (VertGripIterator it(&s, vert); !it.atEnd(); ++it) {
            const int32_t grip = it.grip();
            if (grip < 0)
                continue;
            mCombCache.getCompositeComb(static_cast<uint32_t>(grip));
            if (allIn)
                mCompositeGrips.insert(grip);
        }
    }
    mCombCache.freeze();
}

} // namespace cx4
