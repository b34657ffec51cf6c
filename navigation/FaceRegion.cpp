/*
 * Collects the faces and vertices within some rings of a seed, together with the vertices that
 * some visited face has on a side rather than at a corner. Queries call refresh first, which
 * starts again from the seed when the surface's version has moved and otherwise adds only the
 * rings still wanted. The work is left to growFromVerts or growFromFaces, depending on the seed,
 * and mFrontier carries the last ring from one growth to the next. hasNonCornerVertsNear answers
 * one such question without building a region.
 */
#include "navigation/FaceRegion.h"

#include "foundation/ScratchVector.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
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
    // Read straight off the links, as a face walk would give them; a cycle that does not
    // close is left to the walk, which reports it.
    const auto& links = surface.links();
    const int32_t origin = surface.faces()[static_cast<uint32_t>(face)].OriginLink;
    const int64_t bound = walkBound(surface);
    int32_t link = origin;
    for (int64_t c = 0; isLiveLink(surface, link) && c < bound; ++c) {
        const LinkData& l = links[static_cast<uint32_t>(link)];
        if (l.Face != face)
            break;
        corners.push_back({l.Vert, valenceOffset(l)});
        link = l.Next;
        if (link == origin)
            return;
    }
    // Drops the links read before the break, so that the walk's list does not follow a partial
    // one.
    corners.clear();
    IFace walk(&surface, face);
    for (int32_t i = 0; i < walk.getLinkCount(); ++i, ++walk)
        corners.push_back({walk.getVertIndex(), walk.getLinkKind()});
}

} // namespace

// Keeps a pointer to the surface, which must outlive the region. Nothing is grown until the first
// query.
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
    // Widening an unchanged region grows on from its last ring; narrowing grows it anew.
    if (rings < mGrownRings)
        mVersion = 0;
    // After growth to 3 rings, setting 5 makes the next refresh run rings 3 and 4 from the kept
    // frontier.
    mRings = rings;
}

void FaceRegion::refresh()
{
    const int32_t version = mSurface->version();
    if (version == mVersion && mGrownRings == mRings)
        return;
    if (version != mVersion) {
        mVersion = version;
        mGrownRings = 0;
        mFaces.clear();
        mVerts.clear();
        mNonCornerVerts.clear();
        mFrontier.clear();
        if (isVertSeeded()) {
            mVerts = mSeedVerts;
            mFrontier.assign(mSeedVerts.begin(), mSeedVerts.end());
        } else {
            // The seed counts as found from the start, so with 0 rings a region seeded by faces
            // holds those faces and no vertices.
            mFaces = mSeedFaces;
            mFrontier.assign(mSeedFaces.begin(), mSeedFaces.end());
        }
    }
    if (isVertSeeded())
        growFromVerts();
    else
        growFromFaces();
    // Set even when the frontier ran empty early: there is nothing further to reach, and later
    // queries can return at once.
    mGrownRings = mRings;
}

void FaceRegion::growFromVerts()
{
    std::vector<int32_t>& frontier = mFrontier;
    // A region is grown for every step of the refinement: the thread's lists.
    ScratchVector<int32_t> faceList;
    ScratchVector<FaceCorner> cornerList;
    for (int32_t ring = mGrownRings; ring < mRings && !frontier.empty(); ++ring) {
        std::vector<int32_t> next;
        for (const int32_t vert : frontier) {
            facesRound(*mSurface, vert, *faceList);
            for (const int32_t face : *faceList) {
                // Neighbouring vertices share faces, so each face is opened only the first time it
                // is met.
                if (!mFaces.insert(face).second)
                    continue;
                cornersOf(*mSurface, face, *cornerList);
                for (const FaceCorner& corner : *cornerList) {
                    if (mVerts.insert(corner.vert).second)
                        next.push_back(corner.vert);
                    // Tested apart from the insertion above, because a vertex already found as a
                    // corner of one face may lie in the middle of another face's side.
                    if (corner.kind != 0)
                        mNonCornerVerts.insert(corner.vert);
                }
            }
        }
        frontier.swap(next);
    }
}

// Gives the answer of hasNonCornerVerts for a region seeded by this vertex, but stops at the first
// such vertex and caches nothing. With 0 rings it is false.
bool FaceRegion::hasNonCornerVertsNear(const CorvexSurface& surface, int32_t vert, int32_t rings)
{
    // Grown as growFromVerts grows, ring by ring from the vertex, over short sorted lists.
    ScratchVector<int32_t> faceList;
    ScratchVector<FaceCorner> cornerList;
    ScratchVector<int32_t> seenFaces;
    ScratchVector<int32_t> seenVerts;
    ScratchVector<int32_t> frontierList;
    ScratchVector<int32_t> nextList;
    const auto insert = [](std::vector<int32_t>& seen, int32_t x) {
        const auto at = std::lower_bound(seen.begin(), seen.end(), x);
        if (at != seen.end() && *at == x)
            return false;
        seen.insert(at, x);
        return true;
    };
    std::vector<int32_t>& frontier = *frontierList;
    std::vector<int32_t>& next = *nextList;
    seenVerts->push_back(vert);
    frontier.push_back(vert);
    for (int32_t ring = 0; ring < rings && !frontier.empty(); ++ring) {
        // After the swap below, next holds the ring before, which must not be walked again.
        next.clear();
        for (const int32_t v : frontier) {
            facesRound(surface, v, *faceList);
            for (const int32_t face : *faceList) {
                if (!insert(*seenFaces, face))
                    continue;
                cornersOf(surface, face, *cornerList);
                for (const FaceCorner& corner : *cornerList) {
                    if (corner.kind != 0)
                        return true;
                    if (insert(*seenVerts, corner.vert))
                        next.push_back(corner.vert);
                }
            }
        }
        frontier.swap(next);
    }
    return false;
}

// Each ring reads the vertices of the frontier faces and then adds the faces round them. The faces
// added last have not had their own vertices read: from one seed face with 1 ring, verts() holds
// that face's vertices only, though faces() holds its neighbours too.
void FaceRegion::growFromFaces()
{
    std::vector<int32_t>& frontier = mFrontier;
    ScratchVector<int32_t> faceList;
    ScratchVector<FaceCorner> cornerList;
    for (int32_t ring = mGrownRings; ring < mRings && !frontier.empty(); ++ring) {
        std::vector<int32_t> next;
        for (const int32_t face : frontier) {
            cornersOf(*mSurface, face, *cornerList);
            for (const FaceCorner& corner : *cornerList) {
                // Must come before the skip below, or a vertex first met as a corner would go
                // unrecorded when a later face has it on a side.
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

// Returns the member set itself, which a later query may clear and refill after an edit, so a loop
// that edits the surface and queries the region needs a copy.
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
