// The symmetry operations the topology editor calls, installed from here: symmetry/ lies
// above refine/, which reaches them through its installed services. (The symmetry test is
// installed with the symmetry extension.)
#include "refine/SymmetryServices.h"

#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/FnSymmetry.h"
#include "symmetry/SymmetricEdit.h"
#include "symmetry/SymmetricImages.h"

#include <algorithm>
#include <vector>

namespace cx4 {

namespace {

int32_t symmetryCount(const Geometry& geometry)
{
    // FnSymmetry takes a geometry that is not const, hence the cast; the count is only read here.
    FnSymmetry symmetries(const_cast<Geometry&>(geometry));
    return symmetries.getExtension() ? symmetries.getSymmetryCount() : 0;
}

// The images of a flag anchored at its face, the flag itself first.
void flagImages(const CorvexSurface& surface, const FlagTriple& flag, std::vector<FlagTriple>& out)
{
    // Flags are vertex, edge, face in that order, on input and output alike. Images are appended,
    // so what the caller already has in out stays.
    for (SymmetricImages images(const_cast<CorvexSurface*>(&surface), flag[0], flag[1], flag[2], 1);
         !images.mDone; images.next())
        out.push_back({images.getVert().index(), images.getEdge().index(), images.getFace().index()});
}

// A symmetric edit over the given images.
SymmetricEdit editOver(CorvexSurface& surface, const std::vector<FlagTriple>& images)
{
    // The edit is filled by hand from images already known. Partners start blank, one for each
    // image, so that slot i means the same flag in both lists.
    SymmetricEdit edit;
    edit.mSurface = &surface;
    for (const FlagTriple& image : images)
        edit.mImages.push_back({image[0], image[1], image[2]});
    edit.mPartners.assign(images.size(), TopoFlag{});
    edit.mDone = images.empty();
    return edit;
}

// Groups the images into orbits, each tied to one symmetry. An orbit's slots are positions in
// images, not mesh indices, so they keep their meaning while an edit changes the mesh.
void flagOrbits(const CorvexSurface& surface, const std::vector<FlagTriple>& images, std::vector<FlagOrbit>& out)
{
    if (!FnSymmetry(const_cast<CorvexSurface&>(surface)).isSymmetryActive(0))
        return;
    SymmetricEdit edit = editOver(const_cast<CorvexSurface&>(surface), images);
    edit.buildOrbits();
    for (const SymmetricEdit::Orbit& orbit : edit.mOrbits)
        out.push_back({orbit.symmetry, orbit.slots});
}

// Takes orbits as flagOrbits gives them, possibly found before the mesh was changed, and links the
// partners by slot: partners[i] belongs to the image at position i of the list the orbits were
// built from.
void registerOrbits(TopologyManip& manip, const std::vector<FlagOrbit>& orbits, const std::vector<FlagTriple>& partners)
{
    auto* surface = dynamic_cast<CorvexSurface*>(manip.geometry());
    if (!surface || orbits.empty() || !FnSymmetry(*surface).isSymmetryActive(0))
        return;
    // The images are only placeholders of -1 that give the edit its number of slots. The orbits
    // come ready-made, so buildOrbits is not called here.
    SymmetricEdit edit = editOver(*surface, std::vector<FlagTriple>(partners.size(), FlagTriple{-1, -1, -1}));
    for (size_t i = 0; i < partners.size(); ++i)
        edit.mPartners[i] = {partners[i][0], partners[i][1], partners[i][2]};
    for (const FlagOrbit& orbit : orbits) {
        // A single slot out of range drops the whole orbit. With 4 partners, the slots {0, 3} pass
        // and {1, 4} do not.
        const bool inRange = std::all_of(orbit.slots.begin(), orbit.slots.end(), [&](int32_t slot) {
            return slot >= 0 && static_cast<size_t>(slot) < partners.size();
        });
        if (inRange)
            edit.mOrbits.push_back({orbit.symmetry, orbit.slots});
    }
    edit.registerReflections(manip);
}

// The images' orbits as the mesh stands now, then their partners linked.
void registerReflections(TopologyManip& manip, const std::vector<FlagTriple>& images,
                         const std::vector<FlagTriple>& partners)
{
    // Both lists are indexed by the same slots, so lists of different lengths cannot be paired and
    // nothing is registered.
    if (images.size() != partners.size() || images.empty())
        return;
    const auto* surface = dynamic_cast<const CorvexSurface*>(manip.geometry());
    if (!surface)
        return;
    std::vector<FlagOrbit> orbits;
    flagOrbits(*surface, images, orbits);
    registerOrbits(manip, orbits, partners);
}

// A manip without a geometry makes this function and the four after it do nothing. The manip is
// passed on, so the work is done through the caller's transaction.
void clearVertReflections(TopologyManip& manip, int32_t vert)
{
    if (Geometry* geometry = manip.geometry())
        FnSymmetry(*geometry).clearVertReflections(manip, vert);
}

void clearEdgeReflections(TopologyManip& manip, int32_t edge)
{
    if (Geometry* geometry = manip.geometry())
        FnSymmetry(*geometry).clearEdgeReflections(manip, edge);
}

void clearFaceReflections(TopologyManip& manip, int32_t face)
{
    if (Geometry* geometry = manip.geometry())
        FnSymmetry(*geometry).clearFaceReflections(manip, face);
}

void updateSymmetries(TopologyManip& manip)
{
    if (Geometry* geometry = manip.geometry())
        FnSymmetry(*geometry).updateSymmetries(manip);
}

void updateSymmetriesNear(TopologyManip& manip, const std::set<int32_t>& verts)
{
    if (Geometry* geometry = manip.geometry())
        FnSymmetry(*geometry).updateSymmetriesNear(manip, verts);
}

// The static object below runs this constructor during static initialisation, so the services are
// installed without a call from elsewhere, provided this object file is linked in.
struct InstallEditorSymmetryServices {
    InstallEditorSymmetryServices()
    {
        installSymmetryCount(&symmetryCount);
        // Unlike the other functions installed here, this one is not defined above but comes from
        // an included header.
        installSymmetricFaces(&collectSymmetricFaces);
        installFlagImages(&flagImages);
        installRegisterReflections(&registerReflections);
        installClearVertReflections(&clearVertReflections);
        installClearEdgeReflections(&clearEdgeReflections);
        installClearFaceReflections(&clearFaceReflections);
        installUpdateSymmetries(&updateSymmetries);
        installUpdateSymmetriesNear(&updateSymmetriesNear);
        installFlagOrbits(&flagOrbits);
        installRegisterOrbits(&registerOrbits);
    }
} installEditorSymmetryServicesOnce;

} // namespace

} // namespace cx4
