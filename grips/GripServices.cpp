#include "grips/GripServices.h"

#include "foundation/Exception.h"

#include <string>
#include <utility>

namespace cx4 {

namespace {

// Function-local, so installations from static objects never meet an unbuilt table.
SymmetricGripEdits& installedSymmetricEdits()
{
    static SymmetricGripEdits edits;
    return edits;
}

[[noreturn]] void missing(const char* service)
{
    throw cxex(std::string("The ") + service + " is not available in this build of the kernel",
               cxex::InvalidOperation);
}

} // namespace

SymmetricGripEdits installSymmetricGripEdits(const SymmetricGripEdits& edits)
{
    return std::exchange(installedSymmetricEdits(), edits);
}

void moveGripWithImages(FnGrip& grips, TopologyManip& manip, const GripMove& move)
{
    if (!installedSymmetricEdits().moveOne)
        missing("symmetric grip move (symmetry)");
    installedSymmetricEdits().moveOne(grips, manip, move);
}

void moveGripsWithImages(FnGrip& grips, TopologyManip& manip, const std::vector<GripMove>& moves)
{
    if (!installedSymmetricEdits().moveMany)
        missing("symmetric grip move (symmetry)");
    installedSymmetricEdits().moveMany(grips, manip, moves);
}

} // namespace cx4
