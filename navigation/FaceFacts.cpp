#include "navigation/FaceFacts.h"

#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

#include <algorithm>
#include <map>

namespace cx4 {

namespace {

// Faces of fewer links cost less to walk than to look up.
constexpr int32_t kKeptFromLinks = 16;

struct Facts {
    int32_t corners = 0;
    bool hasIrregular = false;
    std::vector<int32_t> irregular;
};

// The irregular vertices of a face of few links, by face: its corners are cheap to count, but
// each vertex's compass is a walk round it, asked again for every grip whose pieces lie there.
struct SmallFacts {
    uint32_t generation = 0; // read at Kept::generation
    std::vector<int32_t> irregular;
};

// The facts of one surface at one state of its elements; per thread, as the walks are.
struct Kept {
    int32_t instance = 0;
    int32_t elementCounter = 0;
    std::map<int32_t, Facts> faces;
    uint32_t generation = 1; // entries of `small` of another generation are unread
    std::vector<SmallFacts> small;
};

Kept& keptOf(const CorvexSurface& surface)
{
    thread_local Kept kept;
    if (kept.instance != surface.instance() || kept.elementCounter != surface.elementCounter()) {
        kept.faces.clear();
        kept.instance = surface.instance();
        kept.elementCounter = surface.elementCounter();
        ++kept.generation;
    }
    return kept;
}

// Whether the face has at least kKeptFromLinks links, counted no further.
bool hasManyLinks(const CorvexSurface& surface, int32_t face)
{
    const int32_t origin = surface.faces()[static_cast<uint32_t>(face)].OriginLink;
    int32_t link = origin;
    for (int32_t c = 1; c < kKeptFromLinks; ++c) {
        if (!isLiveLink(surface, link))
            return false;
        link = surface.links()[static_cast<uint32_t>(link)].Next;
        if (link == origin)
            return false;
    }
    return true;
}

// The entry of a face of many links; null for a small or dead face.
Facts* keptFacts(const CorvexSurface& surface, int32_t face)
{
    if (!isLiveFace(surface, face) || !hasManyLinks(surface, face))
        return nullptr;
    const auto [at, added] = keptOf(surface).faces.try_emplace(face);
    if (added)
        at->second.corners = FaceHandle(face, &surface).cornerCount();
    return &at->second;
}

void collectIrregularVerts(const CorvexSurface& surface, int32_t face, std::vector<int32_t>& out)
{
    out.clear();
    IFace walk(&surface, face);
    for (int32_t k = 0; k < walk.getLinkCount(); ++k, ++walk)
        if (const int32_t v = walk.getVertIndex(); VertHandle(v, &surface).compassCount() != 4)
            out.push_back(v);
}

} // namespace

int32_t keptFaceCornerCount(const CorvexSurface& surface, int32_t face)
{
    if (const Facts* facts = keptFacts(surface, face))
        return facts->corners;
    return isLiveFace(surface, face) ? FaceHandle(face, &surface).cornerCount() : 0;
}

const std::vector<int32_t>& keptIrregularVerts(const CorvexSurface& surface, int32_t face)
{
    if (Facts* facts = keptFacts(surface, face)) {
        if (!facts->hasIrregular) {
            collectIrregularVerts(surface, face, facts->irregular);
            facts->hasIrregular = true;
        }
        return facts->irregular;
    }
    thread_local std::vector<int32_t> none;
    if (!isLiveFace(surface, face))
        return none;
    Kept& kept = keptOf(surface);
    const auto k = static_cast<std::size_t>(face);
    if (k >= kept.small.size())
        kept.small.resize(std::max(k + 1, surface.faces().size()));
    SmallFacts& facts = kept.small[k];
    if (facts.generation != kept.generation) {
        collectIrregularVerts(surface, face, facts.irregular);
        facts.generation = kept.generation;
    }
    return facts.irregular;
}

} // namespace cx4
