// The symmetry operations that the topology editor (and repair, above it) call: whether a
// symmetry is active, the symmetric images of faces and flags, partner bookkeeping and the
// upkeep after an edit. symmetry/ lies above refine/, so it installs them from static
// objects; until then a call throws cxex naming the missing service.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;
class Geometry;
class TopologyManip;

// {vertex, edge at it, face on that edge}; -1 = none. The unit in which symmetric edits
// name places.
using FlagTriple = std::array<int32_t, 3>;

// Whether any symmetry of the geometry is active.
using SymmetryActiveFn = bool (*)(const Geometry& geometry);
// The number of symmetries of the geometry's symmetry extension.
using SymmetryCountFn = int32_t (*)(const Geometry& geometry);
// Appends the faces of every symmetric image of the face, the face itself included.
using SymmetricFacesFn = void (*)(const CorvexSurface& surface, int32_t face,
                                  std::vector<int32_t>& faces);
// Appends the image flags of a flag under the active symmetries; the flag itself first.
using FlagImagesFn = void (*)(const CorvexSurface& surface, const FlagTriple& flag,
                              std::vector<FlagTriple>& images);
// Image indices of one orbit of flag images under a symmetry, in copy order.
struct FlagOrbit {
    int32_t symmetry = -1;
    std::vector<int32_t> slots;
};
// The images grouped into orbits; asked before the edit changes their partners.
using FlagOrbitsFn = void (*)(const CorvexSurface& surface, const std::vector<FlagTriple>& images,
                              std::vector<FlagOrbit>& orbits);
// Links the partners of every orbit (partners[slot]; -1 fields and dead elements leave that
// kind unlinked) into reflection cycles through undoable records.
using RegisterOrbitsFn = void (*)(TopologyManip& manip, const std::vector<FlagOrbit>& orbits,
                                  const std::vector<FlagTriple>& partners);
// Partners of images[i] after an edit are partners[i] (same length; -1 fields stay
// unlinked): links them into reflection cycles through undoable records.
using RegisterReflectionsFn = void (*)(TopologyManip& manip, const std::vector<FlagTriple>& images,
                                       const std::vector<FlagTriple>& partners);
// Sets the reflection partners of the element's orbit to -1 through undoable records.
using ClearReflectionsFn = void (*)(TopologyManip& manip, int32_t element);
// Brings every symmetry's reflection maps up to date after a topology edit.
using UpdateSymmetriesFn = void (*)(TopologyManip& manip);
// The same after a local edit round the vertices; inside an edit that holds the upkeep back
// it derives only the partners missing round them.
using UpdateSymmetriesNearFn = void (*)(TopologyManip& manip, const std::set<int32_t>& verts);

struct SymmetryServices {
    SymmetryActiveFn active = nullptr;
    SymmetryCountFn count = nullptr;
    SymmetricFacesFn faces = nullptr;
    FlagImagesFn flagImages = nullptr;
    RegisterReflectionsFn registerReflections = nullptr;
    ClearReflectionsFn clearEdgeReflections = nullptr;
    ClearReflectionsFn clearFaceReflections = nullptr;
    UpdateSymmetriesFn update = nullptr;
    FlagOrbitsFn orbits = nullptr;
    RegisterOrbitsFn registerOrbits = nullptr;
    ClearReflectionsFn clearVertReflections = nullptr;
    UpdateSymmetriesNearFn updateNear = nullptr;
};

// Each returns what was installed before (null when nothing was), so that a test can put
// back what it replaced.
SymmetryActiveFn installSymmetryActive(SymmetryActiveFn fn);
SymmetryCountFn installSymmetryCount(SymmetryCountFn fn);
SymmetricFacesFn installSymmetricFaces(SymmetricFacesFn fn);
FlagImagesFn installFlagImages(FlagImagesFn fn);
RegisterReflectionsFn installRegisterReflections(RegisterReflectionsFn fn);
ClearReflectionsFn installClearEdgeReflections(ClearReflectionsFn fn);
ClearReflectionsFn installClearFaceReflections(ClearReflectionsFn fn);
UpdateSymmetriesFn installUpdateSymmetries(UpdateSymmetriesFn fn);
UpdateSymmetriesNearFn installUpdateSymmetriesNear(UpdateSymmetriesNearFn fn);
FlagOrbitsFn installFlagOrbits(FlagOrbitsFn fn);
RegisterOrbitsFn installRegisterOrbits(RegisterOrbitsFn fn);
ClearReflectionsFn installClearVertReflections(ClearReflectionsFn fn);
// The whole table at once, for tests.
SymmetryServices installedSymmetryServices();
void installSymmetryServices(const SymmetryServices& services);

// A geometry without a symmetry extension (type 105) answers false and 0 without asking the
// service; the others throw cxex naming the missing service when nothing was installed.
bool isAnySymmetryActive(const Geometry& geometry);
int32_t symmetryCountOf(const Geometry& geometry);
void collectSymmetricFaceImages(const CorvexSurface& surface, int32_t face, std::vector<int32_t>& faces);
void collectFlagImages(const CorvexSurface& surface, const FlagTriple& flag, std::vector<FlagTriple>& images);
void registerFlagReflections(TopologyManip& manip, const std::vector<FlagTriple>& images,
                             const std::vector<FlagTriple>& partners);
void collectFlagOrbits(const CorvexSurface& surface, const std::vector<FlagTriple>& images,
                       std::vector<FlagOrbit>& orbits);
void registerOrbitReflections(TopologyManip& manip, const std::vector<FlagOrbit>& orbits,
                              const std::vector<FlagTriple>& partners);
void clearVertReflectionsOf(TopologyManip& manip, int32_t vert);
void clearEdgeReflectionsOf(TopologyManip& manip, int32_t edge);
void clearFaceReflectionsOf(TopologyManip& manip, int32_t face);
void updateSymmetriesAfterEdit(TopologyManip& manip);
// updateSymmetriesAfterEdit when nothing is installed for the local form.
void updateSymmetriesNearAfterEdit(TopologyManip& manip, const std::set<int32_t>& verts);

} // namespace cx4
