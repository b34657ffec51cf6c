/*
 * Repeats a logged grip move at the symmetric images of the grip. Both functions test symmetry 0
 * to choose between the plain logged move and the symmetric one, and a static object hands them to
 * the grip services during static initialization.
 */
#include "symmetry/SymmetricGripEdits.h"

#include "grips/FnGrip.h"
#include "grips/GripServices.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/FnSymmetry.h"

#include <set>

namespace cx4 {

void moveGripSymmetric(FnGrip& grips, TopologyManip& manip, const GripMove& move)
{
    Geometry& surface = *grips.surface();
    if (!FnSymmetry(surface).isSymmetryActive(0)) {
        grips.moveGripLogged(manip, move.grip, move.point);
        return;
    }
    std::vector<GripMove> moves;
    getSymmetricGripMoves(surface, move.grip, move.point, moves);
    grips.moveGripsLogged(manip, moves);
}

void moveGripsSymmetric(FnGrip& grips, TopologyManip& manip, const std::vector<GripMove>& moves)
{
    Geometry& surface = *grips.surface();
    if (!FnSymmetry(surface).isSymmetryActive(0)) {
        grips.moveGripsLogged(manip, moves);
        return;
    }
    std::set<int32_t> done;
    for (const GripMove& move : moves) {
        if (done.count(move.grip) != 0)
            continue;
        moveGripSymmetric(grips, manip, move);
        std::vector<int32_t> images;
        appendSymmetricGripMoves(surface, move.grip, images);
        // Marking the images makes a later entry for one of them drop out: if grips 5 and 9 mirror
        // each other and are listed in that order, the move given for 9 is skipped.
        done.insert(images.begin(), images.end());
    }
}

namespace {

struct InstallSymmetricGripEdits {
    InstallSymmetricGripEdits()
    {
        installSymmetricGripEdits({&moveGripSymmetric, &moveGripsSymmetric});
    }
} installSymmetricGripEditsOnce;

} // namespace

} // namespace cx4
