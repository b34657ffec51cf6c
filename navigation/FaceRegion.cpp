#include "navigation/FaceRegion.h"

#include "foundation/ScratchVector.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "surface/CorvexSurface.h"

#include <vector>

namespace cx4 {

namespace {

struct FaceCorner {
    int32_t vert;
    int32_t kind;
};

// The links of a live face once round from its origin, in place of what corners held.
void cornersOf(const CorvexSurface& surface, int32_t face, std::vector<FaceCorner>& corners)
{
    corners.clear();
    if (!isLiveFace(surface, face))
        return;
    IFace walk(&surface, face);
    for (int32_t i = 0; i < walk.getLinkCount(); ++i, ++walk)
        corners.push_back({walk.getVertIndex(), walk.getLinkKind()});
}

} // namespace

FaceRegion::FaceRegion(const CorvexSurface& surface, int32_t vert) : mSurface(&surface)
{
    mSeedVerts.insert(vert);
}

FaceRegion::FaceRegion(const CorvexSurface& surface, const std::set<int32_t>& faces, int32_t rings)
    : mSurface(&surface), mSeedFaces(faces), mRings(rings)
{
}

void FaceRegion::setRings(int32_t rings)
{
    mRings = rings;
    mVersion = 0;
}

void FaceRegion::refresh()
{
    const int32_t version = mSurface->version();
    if (version == mVersion)
        return;
    mVersion = version;
    mFaces.clear();
    mVerts.clear();
    mNonCornerVerts.clear();
    if (isVertSeeded())
        growFromVerts();
    else
        growFromFaces();
}

void FaceRegion::growFromVerts()
{
    mVerts = mSeedVerts;
    std::vector<int32_t> frontier(mSeedVerts.begin(), mSeedVerts.end());
    // A region is grown for every step of the refinement: the thread's lists.
    ScratchVector<int32_t> faceList;
    ScratchVector<FaceCorner> cornerList;
    for (int32_t ring = 0; ring < mRings && !frontier.empty(); ++ring) {
        std::vector<int32_t> next;
        for (const int32_t vert : frontier) {
            facesRound(*mSurface, vert, *faceList);
            for (const int32_t face : *faceList) {
                if (!mFaces.insert(face).second)
                    continue;
                cornersOf(*mSurface, face, *cornerList);
                for (const FaceCorner& corner : *cornerList) {
                    if (mVerts.insert(corner.vert).second)
                        next.push_back(corner.vert);
                    if (corner.kind != 0)
                        mNonCornerVerts.insert(corner.vert);
                }
            }
        }
        frontier.swap(next);
    }
}

void FaceRegion::growFromFaces()
{
    mFaces = mSeedFaces;
    std::vector<int32_t> frontier(mSeedFaces.begin(), mSeedFaces.end());
    ScratchVector<int32_t> faceList;
    ScratchVector<FaceCorner> cornerList;
    for (int32_t ring = 0; ring < mRings && !frontier.empty(); ++ring) {
        std::vector<int32_t> next;
        for (const int32_t face : frontier) {
            cornersOf(*mSurface, face, *cornerList);
            for (const FaceCorner& corner : *cornerList) {
                if (corner.kind != 0)
                    mNonCornerVerts.insert(corner.vert);
                if (!mVerts.insert(corner.vert).second)
                    continue;
                facesRound(*mSurface, corner.vert, *faceList);
                for (const int32_t around : *faceList)
                    if (mFaces.insert(around).second)
                        next.push_back(around);
            }
        }
        frontier.swap(next);
    }
}

bool FaceRegion::containsVert(int32_t vert)
{
    refresh();
    return mVerts.count(vert) != 0;
}

bool FaceRegion::containsFace(int32_t face)
{
    refresh();
    return mFaces.count(face) != 0;
}

bool FaceRegion::hasNonCornerVerts()
{
    refresh();
    return !mNonCornerVerts.empty();
}

const std::set<int32_t>& FaceRegion::faces()
{
    refresh();
    return mFaces;
}

const std::set<int32_t>& FaceRegion::verts()
{
    refresh();
    return mVerts;
}

const std::set<int32_t>& FaceRegion::nonCornerVerts()
{
    refresh();
    return mNonCornerVerts;
}

} // namespace cx4
