// Face connections: joining two T-junction vertices that face each other across a face.

#include "refine/ExactInsertion.h"

#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "refine/TopologyEditor.h"
#include "surface/CorvexSurface.h"

#include <cmath>

namespace cx4 {

// Replays recorded vertex pairs: each pair still found on its live face goes to the connecting
// step, which checks the geometry, pends the face and only then edits the topology. A pair that
// fails a test is skipped silently and later records still run.
void ExactInsertion::runFaceConnections(TopologyManip& manip, const std::vector<FaceConnection>& records)
{
    // By index and by value: a connection pends its face, and the list may be the engine's own.
    for (size_t i = 0; i < records.size(); ++i) {
        const FaceConnection record = records[i];
        // Tested per record, not up front, because connections made earlier in this loop edit the
        // same mesh.
        if (!isLiveFace(*mSurface, record.face) || !isLiveVert(*mSurface, record.vert) ||
            !isLiveVert(*mSurface, record.farVert))
            continue;
        IFace walk(mSurface, record.face);
        if (!walk.seekVert(record.vert) || !walk.seekVert(record.farVert))
            continue;
        connectAcrossFace(manip, record.vert, record.farVert, record.face);
    }
}

EdgeHandle ExactInsertion::connectAcrossFace(TopologyManip& manip, int32_t a, int32_t b, int32_t face)
{
    const EdgeHandle none{};
    if (!isLiveFace(*mSurface, face))
        return none;
    IFacePos walk(mSurface, face);
    if (walk.getSideCount() != 4)
        return none;
    if (!walk.seekVert(a) || walk.isCorner())
        return none;
    // Must be read before the same walk moves on to b.
    const Point<2, double, 1> pa = walk.getPosAt(0);
    if (!walk.seekVert(b) || walk.isCorner())
        return none;
    const Point<2, double, 1> pb = walk.getPosAt(0);
    const double tol = tolerance();
    // Refused only when both coordinates differ: (0, 0.5) and (1, 0.5) share y and pass, (0, 0.5)
    // and (0.5, 1) do not.
    if (std::fabs(pa.x - pb.x) > tol && std::fabs(pa.y - pb.y) > tol)
        return none;

    // Nothing is changed before this point, so a refused pair leaves symmetry and pending pieces
    // as they were.
    disableSymmetry(manip);
    pendFace(face);
    TopologyEditor editor(*mSurface);
    editor.mPlaceAfterSource = false;
    editor.mApplyEdits = true;
    int32_t first = a;
    int32_t second = b;
    return editor.connectVerts(manip, first, second, face, -1.0);
}

} // namespace cx4
