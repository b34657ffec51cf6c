// The symmetry operations the topology editor calls, installed from here: symmetry/ lies
// above refine/, which reaches them through its installed services. (The symmetry test is
// installed with the symmetry extension.)
#include "refine/SymmetryServices.h"

#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/FnSymmetry.h"
#include "symmetry/SymmetricImages.h"
#include "symmetry/SymmetryBase.h"

#include <vector>

namespace cx4 {

namespace {

int32_t symmetryCount(const Geometry& geometry)
{
    FnSymmetry symmetries(const_cast<Geometry&>(geometry));
    return symmetries.getExtension() ? symmetries.getSymmetryCount() : 0;
}

// The images of a flag anchored at its face, the flag itself first.
void flagImages(const CorvexSurface& surface, const FlagTriple& flag, std::vector<FlagTriple>& out)
{
    for (SymmetricImages images(const_cast<CorvexSurface*>(&surface), flag[0], flag[1], flag[2], 1);
         !images.mDone; images.next())
        out.push_back({images.getVert().index(), images.getEdge().index(), images.getFace().index()});
}

// The images grouped into orbits per symmetry (copy 0 first, one image per copy), then the
// partners of each complete orbit linked into reflection cycles, last orbit first.
void registerReflections(TopologyManip& manip, const std::vector<FlagTriple>& images,
                         const std::vector<FlagTriple>& partners)
{
    if (images.size() != partners.size() || images.empty())
        return;
    Geometry* geometry = manip.geometry();
    if (!geometry)
        return;
    FnSymmetry symmetries(*geometry);
    if (!symmetries.isSymmetryActive(0))
        return;
    const auto* surface = dynamic_cast<const CorvexSurface*>(geometry);
    if (!surface)
        return;
    struct Orbit {
        int32_t symmetry;
        std::vector<size_t> slots;
    };
    std::vector<Orbit> orbits;
    for (int32_t i = 0; i < symmetries.getSymmetryCount(); ++i) {
        const SymmetryBase* symmetry = symmetries.getSymmetry(i);
        if (!symmetry)
            continue;
        const size_t n = symmetry->copyCount();
        for (size_t j = 0; j < images.size(); ++j) {
            FlagTriple member = images[j];
            if (symmetries.getFlagCopyIndex(member[0], member[1], member[2], i) != 0)
                continue;
            Orbit orbit{i, {j}};
            for (size_t k = 1; k < n; ++k) {
                FlagTriple next{-1, -1, -1};
                if (member[0] != -1)
                    symmetries.reflectFlag(member[0], member[1], member[2], next[0], next[1],
                                           next[2], true, i);
                member = next;
                for (size_t m = 0; m < images.size(); ++m) {
                    if (images[m] == member) {
                        orbit.slots.push_back(m);
                        break;
                    }
                }
            }
            if (orbit.slots.size() == n)
                orbits.push_back(std::move(orbit));
        }
    }
    const auto live = [&](int32_t kind, int32_t element) {
        switch (kind) {
        case 0: return isLiveEdge(*surface, element);
        case 1: return isLiveFace(*surface, element);
        default: return isLiveVert(*surface, element);
        }
    };
    for (auto orbit = orbits.rbegin(); orbit != orbits.rend(); ++orbit) {
        // Vertices, edges, faces: the fields of a flag are vertex, edge, face.
        constexpr int32_t kinds[3] = {3, 0, 1};
        for (int32_t field = 0; field < 3; ++field) {
            std::vector<int32_t> cycle;
            bool complete = true;
            for (const size_t slot : orbit->slots) {
                const int32_t element = partners[slot][static_cast<size_t>(field)];
                complete = complete && element != -1 && live(kinds[field], element);
                cycle.push_back(element);
            }
            if (!complete)
                continue;
            bool recorded = false;
            switch (kinds[field]) {
            case 3: recorded = symmetries.setVertReflectionCycle(manip, cycle, orbit->symmetry); break;
            case 0: recorded = symmetries.setEdgeReflectionCycle(manip, cycle, orbit->symmetry); break;
            default: recorded = symmetries.setFaceReflectionCycle(manip, cycle, orbit->symmetry); break;
            }
            if (!recorded)
                return;
        }
    }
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

struct InstallEditorSymmetryServices {
    InstallEditorSymmetryServices()
    {
        installSymmetryCount(&symmetryCount);
        installSymmetricFaces(&collectSymmetricFaces);
        installFlagImages(&flagImages);
        installRegisterReflections(&registerReflections);
        installClearEdgeReflections(&clearEdgeReflections);
        installClearFaceReflections(&clearFaceReflections);
        installUpdateSymmetries(&updateSymmetries);
    }
} installEditorSymmetryServicesOnce;

} // namespace

} // namespace cx4
