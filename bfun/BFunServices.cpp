/*
 * Keeps two process-wide tables of function pointers through which the blending-function caches
 * reach knot inference, Elem updates and patch grids. Installing replaces a whole table and hands
 * back the old one, so that a caller can put it back later. Reading copies the installed table
 * into a per-thread one and puts fallbacks into its null members: the blending-function fallbacks
 * throw an exception naming the service, while the grid queries answer as if no grid existed.
 */
#include "bfun/BFunServices.h"

#include "foundation/Exception.h"

#include <string>

namespace cx4 {

namespace {

[[noreturn]] void missing(const char* service)
{
    throw cxex(std::string("The ") + service + " is not available in this build of the kernel",
               cxex::InvalidOperation);
}

void missingGripKnots(Geometry&, uint32_t, KnotVector&, bool)
{
    missing("knot inference of grips (cx4::FnBFun::computeGripKnots)");
}

void missingRefresh(Geometry&) { missing("refresh of pending grips (cx4::FnBFun::refreshPendingGrips)"); }

void missingBFun(Geometry&, uint32_t, BFun&)
{
    missing("blending function of a grip (cx4::FnBFun::getGripBFun)");
}

bool missingGuarantee(Geometry&) { missing("matching-knots guarantee (guarantee 4)"); }

int32_t missingUpdate(Geometry&) { missing("blending-function update (cx4::FnBFun::update)"); }

void missingRebuild(Geometry&, uint32_t, bool) { missing("Elem rebuild of a grip (cx4::FnBFun::rebuildElems)"); }

bool missingGripInsertions(Geometry&, uint32_t, std::vector<int32_t>&, std::vector<double>&)
{
    missing("star-cache knot requests of grips (cx4::FnBFun::getGripInsertions)");
}

uint32_t noFaceGrid(Geometry&, uint32_t) { return kNoElem; }
bool holdsNoGrid(Geometry&, uint32_t) { return false; }
void noGridToDelete(Geometry&, uint32_t) {}
uint32_t noGrids(Geometry&) { return 0; }
uint32_t noGridParent(Geometry&, uint32_t) { return kNoElem; }
void missingGridParent(Geometry&, uint32_t, ElementIndex)
{
    missing("patch grid store (cx4::FnPatch)");
}
uint32_t missingCreateGrid(Geometry&) { missing("patch grid store (cx4::FnPatch)"); }

// Function-local, so installations from static objects never meet an unbuilt table.
BFunServices& installedBFun()
{
    static BFunServices services;
    return services;
}

PatchGridServices& installedPatchGrids()
{
    static PatchGridServices services;
    return services;
}

// An installed service wins: the fallback goes in when the slot is null and at no other time.
template <typename T>
void fill(T*& slot, T* fallback)
{
    if (!slot)
        slot = fallback;
}

} // namespace

BFunServices installBFunServices(const BFunServices& services)
{
    // Taken by value, since installedBFun gives a reference and the assignment would overwrite the
    // table to be returned.
    const BFunServices previous = installedBFun();
    installedBFun() = services;
    return previous;
}

PatchGridServices installPatchGridServices(const PatchGridServices& services)
{
    const PatchGridServices previous = installedPatchGrids();
    installedPatchGrids() = services;
    return previous;
}

const BFunServices& bfunServices()
{
    static thread_local BFunServices effective;
    // Copied afresh on each call, so a later installation shows at the next call. A reference kept
    // from an earlier call on the same thread changes with it.
    effective = installedBFun();
    fill(effective.computeGripKnots, &missingGripKnots);
    fill(effective.refreshPendingGrips, &missingRefresh);
    fill(effective.getGripBFun, &missingBFun);
    fill(effective.matchingKnotsGuaranteed, &missingGuarantee);
    fill(effective.updateElems, &missingUpdate);
    fill(effective.rebuildElems, &missingRebuild);
    fill(effective.getGripInsertions, &missingGripInsertions);
    // gripsWithInsertions gets no fallback: null is a meaningful answer there (any grip may be
    // asked), so a caller has to test it before calling.
    return effective;
}

const PatchGridServices& patchGridServices()
{
    static thread_local PatchGridServices effective;
    effective = installedPatchGrids();
    fill(effective.faceGrid, &noFaceGrid);
    fill(effective.holdsGrid, &holdsNoGrid);
    // Deleting falls back to doing nothing, as there is no grid to delete, whereas making a grid
    // or giving it a parent throws.
    fill(effective.deleteGrid, &noGridToDelete);
    fill(effective.gridCount, &noGrids);
    fill(effective.setGridParent, &missingGridParent);
    fill(effective.createGrid, &missingCreateGrid);
    fill(effective.gridParent, &noGridParent);
    return effective;
}

} // namespace cx4
