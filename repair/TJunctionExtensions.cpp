#include "repair/TJunctionExtensions.h"

#include "foundation/Enums.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "surface/CorvexSurface.h"

#include <unordered_map>
#include <vector>

namespace cx4 {

namespace {

// The knot lines an extension reads into its face and back along its stem.
constexpr int32_t kFaceSteps = 2;
constexpr int32_t kStemSteps = 1;

// Where extensions pass, each kind of place with the T-junctions of each direction there.
// A direction is a compass parity, read in the frame of the place: a face's sides, a
// vertex's compass. Along an edge only one direction is possible, so an edge keeps the
// extensions running along it apart from those that cross it or end on it.
class ExtensionPlaces {
public:
    void face(int32_t face, int32_t axis, int32_t tj) { mFaces[face][axis & 1].push_back(tj); }
    void vert(int32_t vert, int32_t axis, int32_t tj) { mVerts[vert][axis & 1].push_back(tj); }
    void edgeRun(int32_t edge, int32_t tj) { mEdges[edge][0].push_back(tj); }
    void edgePoint(int32_t edge, int32_t tj) { mEdges[edge][1].push_back(tj); }

    // Every T-junction that shares a place with one of the other direction.
    void collectCrossings(std::set<int32_t>& out) const
    {
        for (const auto* places : {&mFaces, &mVerts, &mEdges})
            for (const auto& [place, both] : *places)
                addIfMet(both, out);
    }

private:
    using Both = std::vector<int32_t>[2];

    static void addIfMet(const Both& both, std::set<int32_t>& out)
    {
        if (both[0].empty() || both[1].empty())
            return;
        // One T-junction's own extensions never cross each other.
        for (const int32_t a : both[0])
            for (const int32_t b : both[1])
                if (a != b) {
                    out.insert(both[0].begin(), both[0].end());
                    out.insert(both[1].begin(), both[1].end());
                    return;
                }
    }

    std::unordered_map<int32_t, Both> mFaces;
    std::unordered_map<int32_t, Both> mVerts;
    std::unordered_map<int32_t, Both> mEdges;
};

bool hasFourSlots(const CorvexSurface& surface, int32_t vert)
{
    const VertHandle v(vert, &surface);
    return isLiveVert(surface, vert) && v.direction() != INVALID_DIRECTION && v.compassCount() == 4;
}

// Whether the vertex lies inside a side of the face (a T-junction of it).
bool isTJunctionOf(const CorvexSurface& surface, int32_t vert, int32_t face)
{
    const VertStar star(&surface, vert);
    for (int32_t i = 0; i < star.size(); ++i) {
        const LinkData& link = linkOrNone(surface, star.linkAt(i));
        if (link.Face == face && valenceOffset(link) == 1)
            return true;
    }
    return false;
}

// Whether the missing edge of the T-junction's link joins it to a T-junction of the same face
// on the opposite side: two faces joined into one. Every ray that reads either vertex reads
// the line between them as if the edge were there, so the pair is no T-junction of its own;
// only the face it lies across counts as passed (another extension through it does cross).
bool facesAnother(const CorvexSurface& surface, int32_t tj, int32_t slot, int32_t face, ExtensionPlaces& places)
{
    MeshWalker walker(VertHandle(tj, &surface), slot, 0, NO_HANDED);
    const int32_t heading = walker.getLinkDirection();
    if (!walker.isValid() || !walker.hasForwardOrientation() || (heading != 1 && heading != 3))
        return false;
    const int32_t current = walker.getCurrentLink().index();
    const int32_t entry = heading == 1 ? current : linkOrNone(surface, current).Opp;
    IFace sides(&surface, face);
    if (walker.getFaceAhead().index() != face || !sides.seekLink(entry))
        return false;
    const int32_t side = sides.getSide();
    walker.step();
    if (!walker.isValid() || !walker.isOnVert() || !isTJunctionOf(surface, walker.getVert().index(), face))
        return false;
    places.face(face, side, tj);
    return true;
}

// The walk from T-junction tj, heading in compass slot `slot`, over `steps` knot lines.
void trace(const CorvexSurface& surface, int32_t tj, int32_t slot, int32_t steps, ExtensionPlaces& places)
{
    MeshWalker walker(VertHandle(tj, &surface), slot, 0, NO_HANDED);
    for (int32_t k = 0; k < steps && walker.isValid() && walker.hasForwardOrientation(); ++k) {
        const int32_t heading = walker.getLinkDirection();
        const int32_t current = walker.getCurrentLink().index();
        if (heading == 1 || heading == 3) {
            const int32_t face = walker.getFaceAhead().index();
            // The side the walk enters by gives its direction in the face's own frame.
            const int32_t entry = heading == 1 ? current : linkOrNone(surface, current).Opp;
            IFace sides(&surface, face);
            if (face < 0 || !sides.seekLink(entry))
                return;
            places.face(face, sides.getSide(), tj);
        } else if (heading == 0) {
            places.edgeRun(linkOrNone(surface, current).Edge, tj);
        } else {
            return;
        }
        walker.step();
        if (!walker.isValid())
            return;
        if (walker.isOnEdge()) {
            places.edgePoint(walker.getEdge().index(), tj);
        } else {
            const int32_t vert = walker.getVert().index();
            const int32_t at = walker.getCompassIndex(0);
            if (at >= 0 && hasFourSlots(surface, vert))
                places.vert(vert, at, tj);
        }
    }
}

} // namespace

void findCrossingTJunctions(const CorvexSurface& surface, std::set<int32_t>& out)
{
    out.clear();
    ExtensionPlaces places;
    const auto& links = surface.links();
    std::set<int32_t> reflex;
    for (auto it = links.begin(); it != links.end(); ++it) {
        const LinkData& link = links[it.index()];
        const int32_t kind = valenceOffset(link);
        if ((kind != 1 && kind != 2) || link.Face < 0 || !hasFourSlots(surface, link.Vert))
            continue;
        int32_t slot = 0;
        int32_t size = 0;
        if (!VertCompass::locateLink(&surface, link.Vert, static_cast<int32_t>(it.index()), slot, size) || size != 4)
            continue;
        // The slots after the link's lie inside its face: the directions of the missing edges.
        const int32_t missing = (slot + 1) % 4;
        if (kind == 1 && facesAnother(surface, link.Vert, missing, link.Face, places))
            continue;
        // A reflex corner misses an edge both ways into its face, and the two extensions meet
        // at the corner itself.
        if (kind == 2)
            reflex.insert(link.Vert);
        for (int32_t k = 0; k < kind; ++k) {
            const int32_t heading = (missing + k) % 4;
            places.vert(link.Vert, heading, link.Vert);
            trace(surface, link.Vert, heading, kFaceSteps, places);
            trace(surface, link.Vert, (heading + 2) % 4, kStemSteps, places);
        }
    }
    places.collectCrossings(out);
    out.insert(reflex.begin(), reflex.end());
}

} // namespace cx4
