#include "repair/TJunctionExtensions.h"

#include "foundation/Enums.h"
#include "grips/CompoundGrip.h"
#include "grips/FnGrip.h"
#include "repair/FaceDisparity.h"
#include "navigation/FaceFacts.h"
#include "navigation/FaceRegion.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "patches/BFunPatch.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

namespace cx4 {

namespace {

// The knot lines an extension reads into its face and back along its stem.
constexpr int32_t kFaceSteps = 2;
constexpr int32_t kStemSteps = 1;
// The knot lines ahead of a T-junction whose column's functions share its row's: the first
// column beyond its end reads two intervals on either side of its own line.
constexpr int32_t kUnevenReachSteps = 3;
// Rings round the faces ahead in which an uneven face counts: one, and two for an uneven face
// at a star, whose corners' faces the grips round the star lay as whole faces, each corner of
// those read from every face round it.
constexpr int32_t kUnevenRings = 1;
constexpr int32_t kUnevenStarRings = 2;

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
        // One T-junction's own extensions never cross each other. Only T-junctions are
        // named: a compound grip's row ends (negative marks) can be carried on by none.
        for (const int32_t a : both[0])
            for (const int32_t b : both[1])
                if (a != b) {
                    for (const auto* side : {&both[0], &both[1]})
                        for (const int32_t tj : *side)
                            if (tj >= 0)
                                out.insert(tj);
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

// The walk from T-junction tj, heading in compass slot `slot`, over `steps` knot lines,
// recorded under `mark` (tj itself, or a compound grip's row-end mark).
void trace(const CorvexSurface& surface, int32_t tj, int32_t slot, int32_t steps, ExtensionPlaces& places,
           int32_t mark)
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
            places.face(face, sides.getSide(), mark);
        } else if (heading == 0) {
            places.edgeRun(linkOrNone(surface, current).Edge, mark);
        } else {
            return;
        }
        walker.step();
        if (!walker.isValid())
            return;
        if (walker.isOnEdge()) {
            places.edgePoint(walker.getEdge().index(), mark);
        } else {
            const int32_t vert = walker.getVert().index();
            const int32_t at = walker.getCompassIndex(0);
            if (at >= 0 && hasFourSlots(surface, vert))
                places.vert(vert, at, mark);
        }
    }
}

// The mark under which the row ends of the vertex's compound grip are recorded: negative, so
// apart from every T-junction.
int32_t compoundEndMark(int32_t vert) { return -2 - vert; }

// The vertex met heading `heading` from the vertex along an edge, and its compass slot on the
// side of spoke `spoke` of the vertex (the side the lines across that spoke lie on); false
// when the walk meets no vertex.
bool rowNeighbour(const CorvexSurface& surface, int32_t vert, int32_t spoke, int32_t heading, int32_t& next,
                  int32_t& side)
{
    MeshWalker walker(VertHandle(vert, &surface), heading, 0, NO_HANDED);
    if (!walker.isValid() || !walker.hasForwardOrientation())
        return false;
    walker.step();
    if (!walker.isValid() || !walker.isOnVert())
        return false;
    next = walker.getVert().index();
    // Relative codes: 1 is the heading's turn back by one slot, 3 its turn on by one.
    side = walker.getCompassIndex((spoke + 4 - heading) % 4 == 3 ? 1 : 3);
    return true;
}

// Whether the lines that spoke `spoke` of the vertex's compound grip lays (at zero distance
// from the vertex, running across the spoke) go on to the neighbour met heading `heading`:
// its compound grip lays them too, on the same side of that line.
bool compoundLinesGoOn(const CorvexSurface& surface, const FnGrip& grips, int32_t vert, int32_t spoke,
                       int32_t heading)
{
    int32_t next = -1;
    int32_t side = -1;
    if (!rowNeighbour(surface, vert, spoke, heading, next, side))
        return false;
    const CompoundGrip& there = grips.getCompoundGrip(next);
    if (!hasFourSlots(surface, next) || there.Valence != 4)
        return false;
    const CompoundGrip& here = grips.getCompoundGrip(vert);
    return side >= 0 && there.spokeLength(side) >= here.spokeLength(spoke);
}

// Every place where an inner compound grip's rows end at its vertex: its spoke carrying rows and
// the heading along them that no neighbour carries on.
template <class Visit>
void forEachCompoundRowEnd(const CorvexSurface& surface, Visit&& visit)
{
    const FnGrip grips(surface);
    const auto& verts = surface.verts();
    for (auto it = verts.begin(); it != verts.end(); ++it) {
        const auto vert = static_cast<int32_t>(it.index());
        const CompoundGrip& compound = grips.getCompoundGrip(vert);
        if (compound.Valence != 4 || !hasFourSlots(surface, vert) || isBorderVert(surface, vert))
            continue;
        for (int32_t spoke = 0; spoke < 4; ++spoke) {
            if (compound.spokeLength(spoke) < 1)
                continue;
            for (const int32_t turn : {1, 3}) {
                const int32_t heading = (spoke + turn) % 4;
                if (!compoundLinesGoOn(surface, grips, vert, spoke, heading))
                    visit(vert, spoke, heading);
            }
        }
    }
}

// A compound grip's rows end at its vertex wherever the neighbour along them carries no such
// rows: the grips on those rows read two knot lines on ahead and one back, as a T-junction's
// function does, so their extensions are traced as a T-junction's (border vertices left out,
// as the enforcement's own compound steps leave them).
void traceCompoundLineEnds(const CorvexSurface& surface, ExtensionPlaces& places)
{
    forEachCompoundRowEnd(surface, [&](int32_t vert, int32_t, int32_t heading) {
        const int32_t mark = compoundEndMark(vert);
        places.vert(vert, heading, mark);
        trace(surface, vert, heading, kFaceSteps, places, mark);
        trace(surface, vert, (heading + 2) % 4, kStemSteps, places, mark);
    });
}

// The faces the walk from the T-junction heading `slot` crosses over `steps` knot lines.
void collectFacesAhead(const CorvexSurface& surface, int32_t tj, int32_t slot, int32_t steps, std::set<int32_t>& out)
{
    MeshWalker walker(VertHandle(tj, &surface), slot, 0, NO_HANDED);
    for (int32_t k = 0; k < steps && walker.isValid() && walker.hasForwardOrientation(); ++k) {
        const int32_t heading = walker.getLinkDirection();
        if (heading == 1 || heading == 3) {
            const int32_t face = walker.getFaceAhead().index();
            if (face < 0)
                return;
            out.insert(face);
        } else if (heading != 0) {
            return;
        }
        walker.step();
    }
}

bool isUnevenFace(const CorvexSurface& surface, int32_t face)
{
    return isScaledFace(surface, face) && getFaceDisparity(surface, face) > surface.tolerance();
}

// Whether a corner of the face is a star: a vertex off the border whose compass is not four
// slots and that carries no compound grip.
bool hasStarCorner(const CorvexSurface& surface, const FnGrip& grips, int32_t face)
{
    for (const int32_t v : keptIrregularVerts(surface, face))
        if (!grips.hasCompoundGrip(v) && !isBorderVert(surface, v))
            return true;
    return false;
}

// The edges of the line from the vertex in compass slot `slot`, up to `steps` of them, while the
// walk runs along edges from vertex to vertex.
void collectEdgesAlong(const CorvexSurface& surface, int32_t vert, int32_t slot, int32_t steps, std::vector<int32_t>& out)
{
    MeshWalker walker(VertHandle(vert, &surface), slot, 0, NO_HANDED);
    for (int32_t k = 0; k < steps && walker.isValid() && walker.hasForwardOrientation(); ++k) {
        if (walker.getLinkDirection() != 0)
            return;
        out.push_back(linkOrNone(surface, walker.getCurrentLink().index()).Edge);
        walker.step();
        if (!walker.isValid() || !walker.isOnVert() || !hasFourSlots(surface, walker.getVert().index()))
            return;
    }
}

} // namespace

void findTJunctionsBesideUnevenFaces(const CorvexSurface& surface, std::set<int32_t>& out)
{
    out.clear();
    // Each uneven face with the rings round it that it is sought in.
    std::map<int32_t, int32_t> uneven;
    const FnGrip grips(surface);
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it) {
        const auto face = static_cast<int32_t>(it.index());
        if (isUnevenFace(surface, face))
            uneven.emplace(face, hasStarCorner(surface, grips, face) ? kUnevenStarRings : kUnevenRings);
    }
    if (uneven.empty())
        return;
    const bool atStar = std::any_of(uneven.begin(), uneven.end(),
                                    [](const auto& entry) { return entry.second == kUnevenStarRings; });
    const auto& links = surface.links();
    for (auto it = links.begin(); it != links.end(); ++it) {
        const LinkData& link = links[it.index()];
        if (valenceOffset(link) != 1 || link.Face < 0 || out.count(link.Vert) || !hasFourSlots(surface, link.Vert))
            continue;
        int32_t slot = 0;
        int32_t size = 0;
        if (!VertCompass::locateLink(&surface, link.Vert, static_cast<int32_t>(it.index()), slot, size) || size != 4)
            continue;
        std::set<int32_t> ahead;
        collectFacesAhead(surface, link.Vert, (slot + 1) % 4, kUnevenReachSteps, ahead);
        // One ring round them: the faces of the rows beside the line's and, at the T-junction
        // itself, those its stem runs between. A second ring for an uneven face at a star: a
        // line ending there leaves a face whose side reads whole where its neighbour reads the
        // T-junction's shorter interval, and the whole faces' corners mix both.
        const auto meets = [&](int32_t rings) {
            FaceRegion reach(surface, ahead, rings);
            const std::set<int32_t>& faces = reach.faces();
            return std::any_of(faces.begin(), faces.end(), [&](int32_t face) {
                const auto found = uneven.find(face);
                return found != uneven.end() && found->second >= rings;
            });
        };
        if (meets(kUnevenRings) || (atStar && meets(kUnevenStarRings)))
            out.insert(link.Vert);
    }
}

void findCompoundRowsBesideUnevenFaces(const CorvexSurface& surface, std::vector<CompoundRowCarry>& out)
{
    out.clear();
    bool anyUneven = false;
    for (auto it = surface.faces().begin(); !it.atEnd() && !anyUneven; ++it)
        anyUneven = isUnevenFace(surface, static_cast<int32_t>(it.index()));
    if (!anyUneven)
        return;
    const FnGrip grips(surface);
    forEachCompoundRowEnd(surface, [&](int32_t vert, int32_t spoke, int32_t heading) {
        int32_t next = -1;
        int32_t side = -1;
        if (!rowNeighbour(surface, vert, spoke, heading, next, side) || !hasFourSlots(surface, next) ||
            isBorderVert(surface, next))
            return;
        const int32_t wants = grips.getCompoundGrip(vert).spokeLength(spoke);
        const CompoundGrip& there = grips.getCompoundGrip(next);
        const int32_t has = there.Valence == 4 ? there.spokeLength(side) : 0;
        if (side < 0 || has >= wants)
            return;
        // The column at the neighbour reads two intervals either way along the rows.
        std::vector<int32_t> read;
        collectEdgesAlong(surface, vert, heading, 3, read);
        collectEdgesAlong(surface, vert, (heading + 2) % 4, 1, read);
        if (std::any_of(read.begin(), read.end(), [&](int32_t e) { return isUnevenSideEdge(surface, e); }))
            out.push_back({next, side, wants - has});
    });
}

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
            trace(surface, link.Vert, heading, kFaceSteps, places, link.Vert);
            trace(surface, link.Vert, (heading + 2) % 4, kStemSteps, places, link.Vert);
        }
    }
    traceCompoundLineEnds(surface, places);
    places.collectCrossings(out);
    out.insert(reflex.begin(), reflex.end());
}

} // namespace cx4
