// Removes the scratch mesh's T-junctions so that every face's sides are single edges.
#include "extraction/FaceExtractor.h"

#include "legacy/FaceSubdivision.h"

namespace cx {

bool FaceExtractor::hasTJunctionFace() const
{
    for (uint32_t f = 0; f < mLocal->faceCount(); ++f) {
        if (mLocal->isFaceValid(f) && mLocal->face(f).hasTJunction())
            return true;
    }
    return false;
}

// Extending a T-junction across the face it points into is not built yet: the scan leaves the
// mesh unchanged, and the worker's loop then names the vertex.
void FaceExtractor::extendTJunctions() {}

void FaceExtractor::extendTJunction(uint32_t, const uint32_t (&)[4]) {}

void FaceExtractor::splitAlongKnotLine(uint32_t, uint32_t, uint32_t, uint32_t) {}

void FaceExtractor::splitStarFaces()
{
    std::vector<uint32_t> positions;
    std::vector<double> halves;
    std::vector<uint32_t> pieces;
    const uint32_t count = mLocal->faceCount();
    for (uint32_t f = 0; f < count; ++f) {
        if (!mLocal->isFaceValid(f))
            continue;
        const Face& face = mLocal->face(f);
        if (face.cornerCount() == 4 || !face.hasTJunction())
            continue;
        positions.clear();
        halves.clear();
        pieces.clear();
        mLocal->splitSidesAtMiddle(f, positions, halves);
        uint32_t centre = NO_VERTEX;
        topologySubdivideFace(*mLocal, centre, f, positions, halves, &pieces, false);
        const LocalFace parent = mLocalFaces.at(f);
        mLocalFaces.resize(mLocal->faceCount(), parent);
        for (uint32_t j = 0; j < pieces.size(); ++j) {
            if (pieces[j] >= mLocalFaces.size())
                continue;
            mLocalFaces[pieces[j]] = parent;
            mLocalFaces[pieces[j]].mResult = parent.mResult + j;
        }
    }
}

} // namespace cx
