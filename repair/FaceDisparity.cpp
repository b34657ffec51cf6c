#include "repair/FaceDisparity.h"

#include "foundation/IdSet.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>

namespace cx4 {

namespace {

// The side's length by its number from the face's first side: the walker's side offsets
// count from the cursor, which the previous question left elsewhere.
double sideLengthFromStart(IFacePos& face, int32_t side)
{
    face.syncCursor(0);
    return face.getSideLength(side);
}

} // namespace

double computeFaceDisparity(IFacePos& face)
{
    const int32_t corners = face.getSideCount();
    const bool quad = corners == 4;
    const bool reflex = face.hasReflexCorner();
    // Only a quad is scaled: the flag on another face rescales no side, so its sides are
    // measured as they are and the matching-knots guarantee holds it to them.
    const bool scaled = face.isScaled();
    if (int{!quad} + int{reflex} + int{scaled} >= 2)
        return -1.0;
    if (quad) {
        const double l0 = sideLengthFromStart(face, 0);
        const double l1 = sideLengthFromStart(face, 1);
        const double l2 = sideLengthFromStart(face, 2);
        const double l3 = sideLengthFromStart(face, 3);
        return std::max(std::fabs(l0 - l2), std::fabs(l3 - l1));
    }
    if (corners <= 1)
        return 0.0;
    double shortest = sideLengthFromStart(face, 0);
    double longest = shortest;
    const int32_t linkCount = face.getLinkCount();
    for (int32_t side = 1; side < corners; ++side) {
        face.syncCursor(0);
        face.moveToSide(side);
        if (face.cursorSide() != side)
            break; // a broken face: the walker already reported it
        double length = 0.0;
        for (int32_t steps = 0; steps < linkCount && face.cursorSide() == side; ++steps) {
            length += linkKnotInterval(face.surface(), face.cursorLink());
            face.stepForward();
        }
        shortest = std::min(shortest, length);
        longest = std::max(longest, length);
    }
    return longest - shortest;
}

double getFaceDisparity(const CorvexSurface& surface, int32_t face)
{
    IFacePos pos(&surface, face);
    return computeFaceDisparity(pos);
}

void insertFaceLinks(IdSet& set, const CorvexSurface& surface, int32_t face)
{
    IFace walk(&surface, face);
    const int32_t count = walk.getLinkCount();
    for (int32_t i = 0; i < count; ++i) {
        set.insert(static_cast<uint32_t>(walk.getLinkIndex()));
        ++walk;
    }
}

} // namespace cx4
