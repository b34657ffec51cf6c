/*
 * Forwards calls from the patch code to functions that other subsystems plug in at run time. The
 * pointers live in two function-local statics, one for the pair of patch services and one for the
 * non-uniform faces query, so installing one leaves the other untouched. Each forwarder tests its
 * own pointer at the moment of the call and throws when it is null.
 */
#include "patches/PatchServices.h"

#include "foundation/Exception.h"

#include <string>

namespace cx4 {

namespace {

// Function-local, so installations from static objects never meet an unbuilt table.
PatchServices& installed()
{
    static PatchServices services;
    return services;
}

[[noreturn]] void missing(const char* service)
{
    throw cxex(std::string("The ") + service + " is not available in this build of the kernel",
               cxex::InvalidOperation);
}

NonUniformFacesQuery& installedNonUniformFaces()
{
    static NonUniformFacesQuery query = nullptr;
    return query;
}

} // namespace

PatchServices installPatchServices(const PatchServices& services)
{
    // A copy, not a reference: the next line overwrites the table. Passing the returned value back
    // in restores the earlier state.
    const PatchServices previous = installed();
    installed() = services;
    return previous;
}

void ensureCombPatch(Geometry& surface, int32_t patch)
{
    if (!installed().ensureCombPatch)
        missing("combination patch builder (cx4::ensureCombPatch, NURBS conversion)");
    installed().ensureCombPatch(surface, patch);
}

int32_t getFacePatches(Geometry& surface, int32_t face)
{
    if (!installed().getFacePatches)
        missing("face patch builder (cx4::getFacePatches, NURBS conversion)");
    return installed().getFacePatches(surface, face);
}

NonUniformFacesQuery installNonUniformFacesQuery(NonUniformFacesQuery query)
{
    const NonUniformFacesQuery previous = installedNonUniformFaces();
    installedNonUniformFaces() = query;
    return previous;
}

bool hasNonUniformFaces(Geometry& surface)
{
    if (!installedNonUniformFaces())
        missing("non-uniform face query (cx4::hasNonUniformFaces, repair)");
    return installedNonUniformFaces()(surface);
}

} // namespace cx4
