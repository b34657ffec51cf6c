/*
 * Holds one process-wide table of function pointers through which the lower layer reaches symmetry
 * code that it cannot link to directly. The install functions fill single slots, and the
 * forwarding functions look their slot up at the moment of the call, so a replacement takes effect
 * from the next call on. An empty slot raises an exception naming the service, except where an
 * answer or a substitute exists without it. Installation therefore has to precede the first
 * forwarded call that needs the slot.
 */
#include "refine/SymmetryServices.h"

#include "foundation/Exception.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <string>
#include <utility>

namespace cx4 {

namespace {

// The key under which a geometry's symmetry extension is looked up; its absence alone answers the
// two queries that take a Geometry.
constexpr int32_t kSymmetryExtensionType = 105;

// Function-local, so installations from static objects never meet an unbuilt table.
SymmetryServices& services()
{
    static SymmetryServices installed;
    return installed;
}

[[noreturn]] void missing(const char* service)
{
    throw cxex(std::string("The ") + service + " (symmetry) is not available in this build of the kernel",
               cxex::InvalidOperation);
}

// Hands the pointer back unchanged, so that check and call fit in one expression and a null
// pointer is never called.
template <typename Fn>
Fn require(Fn fn, const char* service)
{
    if (!fn)
        missing(service);
    return fn;
}

bool hasSymmetryExtension(const Geometry& geometry)
{
    return geometry.findExtension(kSymmetryExtensionType) != nullptr;
}

} // namespace

// std::exchange stores the new pointer and returns the old one in one step. Passing null empties
// the slot again, after which require throws for it.
SymmetryActiveFn installSymmetryActive(SymmetryActiveFn fn) { return std::exchange(services().active, fn); }
SymmetryCountFn installSymmetryCount(SymmetryCountFn fn) { return std::exchange(services().count, fn); }
SymmetricFacesFn installSymmetricFaces(SymmetricFacesFn fn) { return std::exchange(services().faces, fn); }
FlagImagesFn installFlagImages(FlagImagesFn fn) { return std::exchange(services().flagImages, fn); }
RegisterReflectionsFn installRegisterReflections(RegisterReflectionsFn fn)
{
    return std::exchange(services().registerReflections, fn);
}
ClearReflectionsFn installClearEdgeReflections(ClearReflectionsFn fn)
{
    return std::exchange(services().clearEdgeReflections, fn);
}
ClearReflectionsFn installClearFaceReflections(ClearReflectionsFn fn)
{
    return std::exchange(services().clearFaceReflections, fn);
}
UpdateSymmetriesFn installUpdateSymmetries(UpdateSymmetriesFn fn) { return std::exchange(services().update, fn); }
UpdateSymmetriesNearFn installUpdateSymmetriesNear(UpdateSymmetriesNearFn fn)
{
    return std::exchange(services().updateNear, fn);
}

FlagOrbitsFn installFlagOrbits(FlagOrbitsFn fn) { return std::exchange(services().orbits, fn); }
RegisterOrbitsFn installRegisterOrbits(RegisterOrbitsFn fn) { return std::exchange(services().registerOrbits, fn); }
ClearReflectionsFn installClearVertReflections(ClearReflectionsFn fn)
{
    return std::exchange(services().clearVertReflections, fn);
}
// Returns a copy, so later installations do not alter a table that a test has saved for restoring.
SymmetryServices installedSymmetryServices() { return services(); }
// Replaces every slot, including those that are null in the given table; nothing is merged with
// what was installed.
void installSymmetryServices(const SymmetryServices& table) { services() = table; }

// The extension is tested before the slot. A geometry without symmetry can thus be edited even
// when no service was installed, and connectVertsSymmetric then falls back to the plain cut.
bool isAnySymmetryActive(const Geometry& geometry)
{
    if (!hasSymmetryExtension(geometry))
        return false;
    return require(services().active, "symmetry test")(geometry);
}

// Uses the same order of tests as isAnySymmetryActive, with 0 as the answer that needs no service.
int32_t symmetryCountOf(const Geometry& geometry)
{
    if (!hasSymmetryExtension(geometry))
        return 0;
    return require(services().count, "symmetry count")(geometry);
}

// The output vector is passed on as it is and not emptied here, so entries the caller already has
// are not removed by this layer.
void collectSymmetricFaceImages(const CorvexSurface& surface, int32_t face, std::vector<int32_t>& faces)
{
    require(services().faces, "symmetric images of a face")(surface, face, faces);
}

void collectFlagImages(const CorvexSurface& surface, const FlagTriple& flag, std::vector<FlagTriple>& images)
{
    require(services().flagImages, "symmetric images of a flag")(surface, flag, images);
}

void registerFlagReflections(TopologyManip& manip, const std::vector<FlagTriple>& images,
                             const std::vector<FlagTriple>& partners)
{
    require(services().registerReflections, "reflection registration")(manip, images, partners);
}

void collectFlagOrbits(const CorvexSurface& surface, const std::vector<FlagTriple>& images,
                       std::vector<FlagOrbit>& orbits)
{
    require(services().orbits, "orbits of flag images")(surface, images, orbits);
}

// Partners are addressed by the slots stored in the orbits, so they must be in the order of the
// images given to collectFlagOrbits.
void registerOrbitReflections(TopologyManip& manip, const std::vector<FlagOrbit>& orbits,
                              const std::vector<FlagTriple>& partners)
{
    require(services().registerOrbits, "orbit reflection registration")(manip, orbits, partners);
}

void clearVertReflectionsOf(TopologyManip& manip, int32_t vert)
{
    require(services().clearVertReflections, "vertex reflection clearing")(manip, vert);
}

void clearEdgeReflectionsOf(TopologyManip& manip, int32_t edge)
{
    require(services().clearEdgeReflections, "edge reflection clearing")(manip, edge);
}

void clearFaceReflectionsOf(TopologyManip& manip, int32_t face)
{
    require(services().clearFaceReflections, "face reflection clearing")(manip, face);
}

void updateSymmetriesAfterEdit(TopologyManip& manip)
{
    require(services().update, "symmetry upkeep")(manip);
}

void updateSymmetriesNearAfterEdit(TopologyManip& manip, const std::set<int32_t>& verts)
{
    // The local form is optional: an empty slot leads to the full upkeep, which ignores verts, and
    // only if that is missing too does the call throw.
    if (services().updateNear)
        services().updateNear(manip, verts);
    else
        updateSymmetriesAfterEdit(manip);
}

} // namespace cx4
