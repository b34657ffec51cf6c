/*
 * Holds function pointers in static slots and forwards grip calls through them. Each install
 * function swaps a slot's content and returns the old one, so a caller can put it back later; each
 * forwarding function tests its slot first and throws when it is null. The slots have no lock, so
 * an installation must not overlap a call.
 */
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

GripSymmetryActiveFn& symmetryActiveSlot()
{
    static GripSymmetryActiveFn fn = nullptr;
    return fn;
}

GripFlagImagesFn& flagImagesSlot()
{
    static GripFlagImagesFn fn = nullptr;
    return fn;
}

[[noreturn]] void missing(const char* service)
{
    throw cxex(std::string("The ") + service + " is not available in this build of the kernel",
               cxex::InvalidOperation);
}

} // namespace

SymmetricGripEdits installSymmetricGripEdits(const SymmetricGripEdits& edits)
{
    // The whole struct is replaced, never merged: installing one with only moveOne set clears an
    // earlier moveMany. A default-constructed struct uninstalls both.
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
    // Tested apart from moveOne, because an installed struct may fill just one of the two members.
    if (!installedSymmetricEdits().moveMany)
        missing("symmetric grip move (symmetry)");
    installedSymmetricEdits().moveMany(grips, manip, moves);
}

GripSymmetryActiveFn installGripSymmetryActive(GripSymmetryActiveFn fn)
{
    return std::exchange(symmetryActiveSlot(), fn);
}

GripFlagImagesFn installGripFlagImages(GripFlagImagesFn fn)
{
    return std::exchange(flagImagesSlot(), fn);
}

bool isGripSymmetryActive(const Geometry& geometry)
{
    if (!symmetryActiveSlot())
        missing("symmetry test (symmetry)");
    return symmetryActiveSlot()(geometry);
}

void collectGripFlagImages(const CorvexSurface& surface, const GripFlag& flag, bool faceKind,
                           std::vector<GripFlag>& out)
{
    if (!flagImagesSlot())
        missing("symmetric images of a flag (symmetry)");
    // The callee appends to out, so entries already in the vector are the caller's to clear.
    flagImagesSlot()(surface, flag, faceKind, out);
}

} // namespace cx4
