// The neighbourhood of a few seed vertices or seed faces, grown ring by ring over the faces
// that share vertices. Guarantee enforcement and exact refinement ask which faces and
// vertices it holds and whether one of its faces has a T-junction or reflex link there.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;

// The derived sets are a cache keyed by the surface version: any applied or undone edit, or
// setRings to fewer rings, makes the next query grow them again; more rings grow on from the
// last ring grown. A vertex-seeded region starts with no ring (its vertex only); a
// face-seeded one holds its seeds plus the given rings.
class FaceRegion {
public:
    FaceRegion(const CorvexSurface& surface, int32_t vert);
    FaceRegion(const CorvexSurface& surface, const std::set<int32_t>& faces, int32_t rings);

    void setRings(int32_t rings);
    int32_t getRings() const { return mRings; }
    bool isVertSeeded() const { return !mSeedVerts.empty(); }

    void refresh();
    bool containsVert(int32_t vert);
    bool containsFace(int32_t face);
    // Vertices met at a link of a region face whose valence offset is not 0.
    bool hasNonCornerVerts();
    bool allCornersRegular() { return !hasNonCornerVerts(); }

    const std::set<int32_t>& faces();
    const std::set<int32_t>& verts();
    const std::set<int32_t>& nonCornerVerts();

    // Whether the region of the vertex with that many rings would hold a vertex that is no
    // corner of one of its faces: the answer of hasNonCornerVerts without the region's sets,
    // for a search that finds none round most vertices it looks at.
    static bool hasNonCornerVertsNear(const CorvexSurface& surface, int32_t vert, int32_t rings);

private:
    void growFromVerts();
    void growFromFaces();

    const CorvexSurface* mSurface;
    std::set<int32_t> mSeedVerts;
    std::set<int32_t> mSeedFaces;
    int32_t mRings = 0;
    std::set<int32_t> mFaces;
    std::set<int32_t> mVerts;
    std::set<int32_t> mNonCornerVerts;
    int32_t mVersion = 0; // never a surface version: 0 means not grown yet
    int32_t mGrownRings = 0;
    std::vector<int32_t> mFrontier; // the last ring grown, where a wider one goes on
};

} // namespace cx4
