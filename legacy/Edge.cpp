/*
 * Answers questions about an edge; apart from otherFace they go through the Corvex passed in,
 * since the edge itself holds only indices. A side for which findFace gives null makes the edge a
 * border in isBorder, while hasExtractedFace and virtualFace pass over it.
 */
#include "legacy/Edge.h"

#include "foundation/Logging.h"
#include "legacy/Corvex.h"

#include <ostream>

namespace cx {

double Edge::knotInterval(const Corvex& mesh) const
{
    return mesh.knotInterval(mInterval);
}

uint32_t Edge::otherFace(uint32_t face) const
{
    // With the same face on both sides, the answer is that face itself.
    if (mFace[0] == face)
        return mFace[1];
    if (mFace[1] != face)
        debugStream << L"Wanted " << face << L" the faces I DO have are " << mFace[0] << L" and " << mFace[1]
                    << std::endl;
    return mFace[0];
}

bool Edge::isBorder(const Corvex& mesh) const
{
    for (const uint32_t f : mFace) {
        const Face* face = mesh.findFace(f);
        if (face == nullptr || face->isVirtual())
            return true;
    }
    return false;
}

bool Edge::hasExtractedFace(const Corvex& mesh) const
{
    for (const uint32_t f : mFace) {
        const Face* face = mesh.findFace(f);
        if (face != nullptr && !face->isBorder() && !face->knotGridHandle().isNull() &&
            face->knotGridHandle()->mCellCount > 0)
            return true;
    }
    return false;
}

uint32_t Edge::virtualFace(const Corvex& mesh) const
{
    for (const uint32_t f : mFace) {
        const Face* face = mesh.findFace(f);
        if (face != nullptr && (face->isVirtual() || face->hasRealCorner(mesh)))
            return f;
    }
    return NO_FACE;
}

} // namespace cx
