// Guarantee enforcement: before exact refinement the faces are repaired and a surface that
// breaks the basic guarantees is refused with a status code; otherwise the neighbourhoods of
// the star vertices are made regular enough for insertion (T-junctions extended, the star
// cache's knot requests inserted, compound-grip spokes evened out across edges), and
// T-junctions whose extensions cross, reflex corners, T-junctions whose knots reach rows that
// read an uneven flagged face differently, and T-junctions beside inner vertices whose compound
// grips reach along spokes are extended, and compound grips' rows that end beside an uneven
// face carried on, so that the functions sum to one.
// The update runs it on its scratch transaction: the user's mesh keeps none of these edits.
#include "repair/TopologyRepair.h"

#include "bfun/BFunServices.h"
#include "bfun/StarQueries.h"
#include "foundation/Exception.h"
#include "foundation/Logging.h"
#include "grips/CompoundGrip.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "navigation/FaceRegion.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshCollectors.h"
#include "navigation/MeshWalker.h"
#include "navigation/SpokeWalker.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "refine/FarGripChains.h"
#include "refine/RefinementFocus.h"
#include "refine/TopologyEditor.h"
#include "repair/BoundaryGaps.h"
#include "repair/ExGuarantee.h"
#include "repair/FaceDisparity.h"
#include "repair/FnGuarantee.h"
#include "repair/TJunctionExtensions.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace cx4 {

namespace {

constexpr int32_t kStatusNotManifold = 4;
constexpr int32_t kStatusKnotsMismatch = 5;
constexpr int32_t kStatusZeroInterval = 6;
constexpr int32_t kStatusCompassTwo = 7;
constexpr int32_t kStatusFinalTest = 8;
// Rounds of the star and the crossing passes after each other; real meshes settle in two.
constexpr int32_t kMaxExtensionRounds = 8;

int32_t compassSize(const CorvexSurface& surface, int32_t vert)
{
    return VertHandle(vert, &surface).compassCount();
}

int32_t cornerKind(const CorvexSurface& surface, int32_t link)
{
    return static_cast<int32_t>(surface.links()[link].Flags & kValenceOffsetMask);
}

std::vector<int32_t> faceLinkRing(const CorvexSurface& surface, int32_t face)
{
    std::vector<int32_t> ring;
    if (!FaceHandle(face, &surface).isValid())
        return ring;
    const auto& links = surface.links();
    const int32_t start = surface.faces()[face].OriginLink;
    for (int32_t l = start; l >= 0 && ring.size() <= links.size();) {
        ring.push_back(l);
        l = links[l].Next;
        if (l == start)
            break;
    }
    return ring;
}

int32_t sideCount(const CorvexSurface& surface, int32_t face)
{
    int32_t sides = 0;
    for (const int32_t l : faceLinkRing(surface, face)) {
        const int32_t kind = cornerKind(surface, l);
        sides += kind == 0 ? 1 : kind == 2 ? -1 : 0;
    }
    return sides;
}

// len(v, i): the spoke's length plus one, 1 without a compound grip.
int32_t spokeLen(const FnGrip& grips, int32_t vert, int32_t spoke)
{
    const CompoundGrip& compound = grips.getCompoundGrip(vert);
    return compound.Valence == 0 ? 1 : compoundSpokeAt(compound, spoke) + 1;
}

int32_t wrap(int32_t x, int32_t n)
{
    return n <= 0 ? 0 : ((x % n) + n) % n;
}

// The compass index of an edge at one of its end vertices; -1 when it has none there.
int32_t compassOfEdge(const CorvexSurface& surface, int32_t vert, int32_t edge)
{
    VertCompass compass(&surface, vert);
    if (!compass.isValid())
        return -1;
    compass.seekEdge(edge);
    return compass.isDone() ? -1 : compass.getCompass();
}

bool isBoundaryEdge(const CorvexSurface& surface, int32_t edge)
{
    const auto& links = surface.links();
    const int32_t own = surface.edges()[edge].Link;
    int32_t l = own;
    for (std::size_t steps = 0; l >= 0 && steps <= links.size(); ++steps) {
        if (links[l].Face < 0)
            return true;
        l = links[l].Opp;
        if (l == own)
            break;
    }
    return false;
}

// A face, not yet tried, in which the vertex lies inside a side or at a reflex corner; -1
// when none is left.
int32_t tJunctionFace(const CorvexSurface& surface, int32_t vert, const std::set<int32_t>& tried)
{
    const VertStar star(&surface, vert);
    for (int32_t i = 0; i < star.size(); ++i) {
        const int32_t link = star.linkAt(i);
        if (link < 0 || cornerKind(surface, link) == 0)
            continue;
        const int32_t face = surface.links()[link].Face;
        if (face >= 0 && !tried.count(face))
            return face;
    }
    return -1;
}

// Extends the T-junction (or reflex corner) at vertex c into face f. A face without four sides
// is first subdivided round a centre vertex, and the quad of it at c is cut: a cut across an
// n-gon would end at its centre. False, with nothing changed, when the face cannot be
// subdivided (one with a reflex corner and other than four sides).
bool extendInto(CorvexSurface& surface, TopologyManip& manip, int32_t c, int32_t f)
{
    TopologyEditor editor(surface);
    int32_t d = f;
    if (sideCount(surface, f) != 4) {
        const VertHandle centre = editor.subdivideFace(manip, f);
        if (centre.index() < 0)
            return false;
        const VertStar aroundCentre(&surface, centre.index());
        const VertStar aroundCorner(&surface, c);
        for (int32_t k = 0; k < aroundCorner.size(); ++k) {
            const int32_t face = surface.links()[aroundCorner.linkAt(k)].Face;
            if (face >= 0 && aroundCentre.containsFace(face))
                d = face;
        }
    }
    editor.extendCornerSymmetric(manip, c, d);
    return true;
}

// The stars (and n-gon corners) the enforcement regularises: all, or those the focus refines.
void collectStars(const CorvexSurface& surface, const RefinementFocus* focus, std::set<int32_t>& out)
{
    out.clear();
    if (focus)
        focus->collectStarVerts(surface, out, true);
    else
        collectStarVerts(surface, out, true);
}

// Whether the vertex is a T-junction of a face at a star, on the side leaving the star (in the
// face's order) or the side across from it.
bool onStarSideRow(const CorvexSurface& surface, const std::set<int32_t>& stars, int32_t vert)
{
    const VertStar star(&surface, vert);
    for (int32_t i = 0; i < star.size(); ++i) {
        const int32_t link = star.linkAt(i);
        if (link < 0 || cornerKind(surface, link) != 1)
            continue;
        const int32_t f = surface.links()[link].Face;
        if (f < 0)
            continue;
        IFace it(&surface, f);
        int32_t starSide = -1;
        int32_t ownSide = -1;
        for (int32_t k = 0; k < it.getLinkCount(); ++k) {
            if (it.getLinkKind(k) == 0 && stars.count(it.getVertIndex(k)))
                starSide = it.getSide(k);
            if (it.getLinkIndex(k) == link)
                ownSide = it.getSide(k);
        }
        if (starSide >= 0 && ownSide >= 0 && (ownSide - starSide) % 2 == 0)
            return true;
    }
    return false;
}

// Whether the enforcement edits round the vertex: everywhere, or where the focus refines.
bool inFocus(const RefinementFocus* focus, int32_t vert) { return !focus || focus->refines(vert); }

std::string indexText(uint32_t index)
{
    std::ostringstream out;
    if (index == static_cast<uint32_t>(-1))
        out << "-1";
    else
        out << index;
    return out.str();
}

// Which faces break matching knots, and how: the first by number, with its kind and how far
// its sides are apart (a quad's opposite sides, or all sides of another face, must be equally
// long in knot length).
std::string knotMismatchText(const CorvexSurface& surface, const IdSet& faces)
{
    std::ostringstream out;
    const uint32_t face = faces.first();
    out << "the knot intervals round " << faces.size() << (faces.size() == 1 ? " face" : " faces")
        << " do not match; face " << indexText(face);
    const double disparity = getFaceDisparity(surface, static_cast<int32_t>(face));
    const int32_t sides = sideCount(surface, static_cast<int32_t>(face));
    if (disparity < 0.0)
        out << " has a reflex corner and is no quad or is flagged non-uniform";
    else if (sides == 4)
        out << " has opposite sides that differ by " << disparity << " in knot length";
    else
        out << " has " << sides << " sides that differ by up to " << disparity
            << " in knot length (every side of a face that is no quad must be equally long)";
    return out.str();
}

} // namespace

bool TopologyRepair::enforceGuarantees(TopologyManip& manip)
{
    const TopologyManip::Mark mark = manip.mark();
    repairAllFaces(manip);
    FnGuarantee guarantees(*mSurface);
    // A refusal says what in the model breaks the guarantee: the update only answers a status.
    auto refuse = [&](int32_t status, const std::string& what) {
        debugStream << "Guarantee enforcement: " << what << "; the surface is refused." << std::endl;
        mStatus = status;
        manip.rollbackTo(mark);
        return false;
    };
    if (!guarantees.check4())
        return refuse(kStatusKnotsMismatch, knotMismatchText(*mSurface, guarantees.getExtension().mKnotMismatchFaces));
    if (!guarantees.check1())
        return refuse(kStatusNotManifold, "vertex " + indexText(guarantees.getExtension().mNonManifoldVerts.first()) +
                                              " is not manifold");
    if (guarantees.hasZeroIntervalEdges())
        return refuse(kStatusZeroInterval,
                      "edge " + indexText(guarantees.getExtension().mZeroIntervalEdges.first()) + " has a knot interval of 0");
    // The T-junctions beside every star are extended even for a local run: left unextended
    // beside a far star, they change the prints of the faces there, which the kept pieces
    // read, and the local pass would be refused.
    // One look at each vertex's compass serves the stars and the refusal of a compass of two,
    // which every vertex's look comes to before the n-gon corners are read.
    std::set<int32_t> stars;
    int32_t compassTwo = -1;
    anyStarVert(*mSurface, true, [&](int32_t vert) {
        if (compassSize(*mSurface, vert) == 2) {
            compassTwo = vert;
            return true;
        }
        stars.insert(vert);
        return false;
    });
    if (compassTwo >= 0)
        return refuse(kStatusCompassTwo, "vertex " + indexText(static_cast<uint32_t>(compassTwo)) +
                                             " has a compass of two directions");
    // Extensions made where they cross may reach a star's rings, and the star pass's cuts may
    // make extensions cross: both run until neither edits (a few rounds on any real mesh).
    // Crossings are cut first: the star pass would carry on one of a crossing pair alone (the
    // line of a subdivision's centre towards a star), and the other, left crossing nothing,
    // stayed a T-junction beside the star's refinement, where the functions missed the sum.
    extendCrossingTJunctions(manip);
    for (int32_t round = 0;; ++round) {
        // A pass that never settles only grows the mesh: refuse it, with nothing changed.
        if (!extendStarTJunctions(manip, stars)) {
            manip.rollbackTo(mark);
            return false;
        }
        if (!extendCrossingTJunctions(manip))
            break;
        if (round == kMaxExtensionRounds) {
            debugStream << "Guarantee enforcement: T-junction extensions kept crossing." << std::endl;
            break;
        }
    }
    insertStarKnots(manip);
    if (!guarantees.hasZeroIntervalEdges()) {
        // Spokes carried out from the stars give inner vertices extra grips that read the
        // knots along their spokes as a full row; a T-junction at a face beside one is carried
        // on (the spokes are then settled again, and the border reset for the new border
        // vertices), or the functions there missed the sum.
        for (int32_t round = 0;; ++round) {
            resetBoundaryEdges(manip);
            settleSpokes(manip, stars);
            if (round == kMaxExtensionRounds) {
                debugStream << "Guarantee enforcement: T-junctions beside spokes kept appearing." << std::endl;
                break;
            }
            // The settled spokes may carry a compound grip's rows out to where they end
            // beside a T-junction's extension: crossings are looked for after every round.
            const bool spokes = extendSpokeTJunctions(manip);
            const bool rows = carryCompoundRowsBesideUnevenFaces(manip);
            if (!extendCrossingTJunctions(manip) && !spokes && !rows)
                break;
        }
    }
    // A local update refines on after the final test either way, and the test would read the
    // whole mesh, whose far parts this run left as they were.
    if (!mFocus && guaranteesMet())
        return true;
    // Not refused, but not ready either: the caller must not read this as success.
    mStatus = kStatusFinalTest;
    return false;
}

bool TopologyRepair::extendStarTJunctions(TopologyManip& manip, const std::set<int32_t>& stars)
{
    // One budget of edits for the whole pass: every edit adds faces, so a budget per star or
    // per visit would let a mesh that never settles grow without end.
    int32_t budget = static_cast<int32_t>(mSurface->faces().size()) * 4 + 16;
    for (;;) {
        bool changed = false;
        for (const int32_t v : stars) {
            if (extendTJunctionNear(manip, v, budget)) {
                changed = true;
                break;
            }
        }
        if (budget <= 0) {
            debugStream << "Guarantee enforcement: T-junctions near the star vertices kept appearing." << std::endl;
            return false;
        }
        if (!changed)
            return true;
    }
}

bool TopologyRepair::extendTJunctionNear(TopologyManip& manip, int32_t vert, int32_t& budget, int32_t maxRings)
{
    // Round most stars no ring holds a T-junction: nothing to extend, and no region to keep.
    if (!FaceRegion::hasNonCornerVertsNear(*mSurface, vert, maxRings))
        return false;
    FaceRegion region(*mSurface, vert);
    bool changed = false;
    // Every edit restarts at one ring and spends the budget, which ends a search that keeps
    // editing; a round without an edit moves out a ring, so at most three follow each other.
    for (int32_t rings = 0; rings <= maxRings && budget > 0;) {
        region.setRings(rings);
        const std::set<int32_t> corners = region.nonCornerVerts();
        if (corners.empty()) {
            ++rings;
            continue;
        }
        const int32_t c = *corners.begin();
        bool edited = false;
        const VertStar star(mSurface, c);
        for (int32_t i = 0; i < star.size() && !edited; ++i) {
            const int32_t link = star.linkAt(i);
            if (link < 0 || cornerKind(*mSurface, link) == 0)
                continue;
            const int32_t f = mSurface->links()[link].Face;
            if (f < 0 || !region.containsFace(f))
                continue;
            edited = extendInto(*mSurface, manip, c, f);
        }
        if (edited) {
            changed = true;
            rings = 1;
            --budget;
        } else {
            ++rings;
        }
    }
    return changed;
}

bool TopologyRepair::extendSpokeTJunctions(TopologyManip& manip)
{
    const FnGrip grips(*mSurface);
    std::set<int32_t> reaching;
    const auto& verts = mSurface->verts();
    for (auto it = verts.begin(); it != verts.end(); ++it) {
        const auto v = static_cast<int32_t>(it.index());
        if (inFocus(mFocus, v) && grips.hasCompoundGrip(v) && !isBorderVert(*mSurface, v))
            reaching.insert(v);
    }
    int32_t budget = static_cast<int32_t>(mSurface->faces().size()) * 4 + 16;
    bool changed = false;
    for (const int32_t v : reaching)
        while (budget > 0 && extendTJunctionNear(manip, v, budget, 1))
            changed = true;
    return changed;
}

void TopologyRepair::settleSpokes(TopologyManip& manip, std::set<int32_t>& stars)
{
    // Each cycle that edits lengthens spokes, which are bounded by the mesh round them;
    // the bound only guards against a cycle that undoes the one before.
    const auto bound = static_cast<int32_t>(mSurface->verts().size()) * 4 + 16;
    for (int32_t cycle = 0;; ++cycle) {
        if (cycle > bound) {
            debugStream << "Guarantee enforcement: the spokes did not settle." << std::endl;
            return;
        }
        const int32_t edits = manip.manipCount();
        balanceSpokes(manip);
        collectStars(*mSurface, mFocus, stars);
        matchStarSpokes(manip, stars);
        if (manip.manipCount() == edits)
            return;
    }
}

bool TopologyRepair::extendCrossingTJunctions(TopologyManip& manip)
{
    // Both searches read the whole mesh: one the surface has not changed since it came up
    // empty would come up empty again (the star pass often edits nothing in between).
    if (mNoCrossingsAt != 0 && mNoCrossingsAt == mSurface->changeCounter())
        return false;
    int32_t budget = static_cast<int32_t>(mSurface->faces().size()) * 4 + 16;
    bool changed = false;
    std::set<int32_t> crossing;
    std::set<int32_t> stars;
    collectStarVerts(*mSurface, stars, true);
    const auto find = [&] {
        findCrossingTJunctions(*mSurface, crossing);
        std::set<int32_t> besideUneven;
        findTJunctionsBesideUnevenFaces(*mSurface, besideUneven);
        crossing.insert(besideUneven.begin(), besideUneven.end());
    };
    for (find(); !crossing.empty() && budget > 0; find()) {
        const int32_t edits = manip.manipCount();
        // Of two T-junctions whose lines cross in a face at a star, the line cut first runs
        // whole and the other ends on it. Only with the whole line from the side leaving the
        // star (in the face's order) or the side across were the star's grips refined exactly
        // (the other way round the face missed by 0.375); vertex order alone made the result
        // follow the numbering. Those T-junctions go first.
        std::vector<int32_t> order(crossing.begin(), crossing.end());
        std::stable_partition(order.begin(), order.end(),
                              [&](int32_t v) { return onStarSideRow(*mSurface, stars, v); });
        for (const int32_t v : order) {
            // Each cut takes one face the vertex is a T-junction of; a vertex inside an edge
            // of two faces is one in both.
            std::set<int32_t> tried;
            for (int32_t face = tJunctionFace(*mSurface, v, tried); face >= 0 && budget > 0;
                 face = tJunctionFace(*mSurface, v, tried)) {
                tried.insert(face);
                if (extendInto(*mSurface, manip, v, face))
                    --budget;
                else
                    debugStream << "Guarantee enforcement: face " << face << " has a reflex corner and "
                                << sideCount(*mSurface, face) << " sides; its T-junction at vertex " << v
                                << " is not extended." << std::endl;
            }
        }
        if (manip.manipCount() == edits)
            break; // nothing that can be cut: another round would find the same
        changed = true;
    }
    if (crossing.empty())
        mNoCrossingsAt = mSurface->changeCounter();
    if (budget <= 0)
        debugStream << "Guarantee enforcement: crossing T-junction extensions kept appearing." << std::endl;
    return changed;
}

bool TopologyRepair::carryCompoundRowsBesideUnevenFaces(TopologyManip& manip)
{
    FnGrip grips(*mSurface);
    // Each carry moves a row end one vertex on along a row of the mesh: the count of vertices
    // bounds the steps of a carry that keeps finding ends.
    const auto bound = static_cast<int32_t>(mSurface->verts().size()) + 16;
    bool changed = false;
    std::vector<CompoundRowCarry> carries;
    for (int32_t step = 0; step <= bound; ++step) {
        findCompoundRowsBesideUnevenFaces(*mSurface, carries);
        std::erase_if(carries, [&](const CompoundRowCarry& c) { return !inFocus(mFocus, c.vert); });
        if (carries.empty())
            return changed;
        // Rows ending at one neighbour from both sides ask for its spoke once, the longer.
        std::map<std::pair<int32_t, int32_t>, int32_t> spokes;
        for (const CompoundRowCarry& c : carries) {
            int32_t& count = spokes[{c.vert, c.spoke}];
            count = std::max(count, c.count);
        }
        for (const auto& [at, count] : spokes)
            grips.reshapeSpoke(manip, VertHandle(at.first, mSurface), at.second, count);
        changed = true;
    }
    debugStream << "Guarantee enforcement: compound rows beside uneven faces kept being carried." << std::endl;
    return changed;
}

void TopologyRepair::insertStarKnots(TopologyManip& manip)
{
    const double tol = mSurface->tolerance();
    FnGuarantee guarantees(*mSurface);
    FnGrip grips(*mSurface);
    // Each cycle that edits inserts knots the star cache asked for; the bound guards against
    // requests that keep coming back.
    const auto bound = static_cast<int32_t>(mSurface->edges().size()) + 16;
    for (int32_t cycle = 0; cycle <= bound; ++cycle) {
        if (guarantees.isClean())
            return;
        std::vector<int32_t> directions;
        std::vector<double> distances;
        std::vector<int32_t> verts;
        const auto ask = [&](int32_t g) {
            if (!grips.isGripAlive(g))
                return false;
            const int32_t v = grips.getGripVert(g);
            // Requests of a star vertex's own grips belong to its star pass.
            if (v < 0 || (isLiveVert(*mSurface, v) && compassSize(*mSurface, v) != 4) ||
                hasStarEntry(*mSurface, static_cast<uint32_t>(v)))
                return false;
            // A local run leaves out grips the focus does not refine, once the first four
            // requests, which the spoke step below reads, are the whole run's.
            if (directions.size() >= 4 && !inFocus(mFocus, v))
                return false;
            bfunServices().getGripInsertions(*mSurface, static_cast<uint32_t>(g), directions, distances);
            verts.resize(directions.size(), v);
            return true;
        };
        // The first grip asked settles the star cache's sources; after it only the grips the
        // cache can answer for are asked, in the same order: every other one asks for none.
        const int32_t count = grips.getGripCount();
        int32_t first = 0;
        while (first < count && !ask(first))
            ++first;
        const auto answering = bfunServices().gripsWithInsertions;
        if (first < count && answering) {
            std::vector<uint32_t> asking;
            answering(*mSurface, asking);
            for (const uint32_t g : asking)
                if (g > static_cast<uint32_t>(first) && g < static_cast<uint32_t>(count))
                    ask(static_cast<int32_t>(g));
        } else {
            for (int32_t g = first + 1; g < count; ++g)
                ask(g);
        }
        if (directions.empty() || distances.size() != directions.size())
            return; // nothing asked: another cycle would find the same
        const int32_t edits = manip.manipCount();
        {
            TopologyEditor editor(*mSurface);
            for (std::size_t i = 0; i < directions.size(); ++i)
                if (directions[i] >= 0 && directions[i] <= 3)
                    editor.vertAtDistance(manip, verts[i], kCompassOfDirection[directions[i]], distances[i]);
            // The spoke step reads requests 1 and 3; with fewer it has nothing to read.
            if (directions.size() >= 4 && std::fabs(distances[1]) <= tol && std::fabs(distances[3]) <= tol) {
                for (const std::size_t i : {std::size_t{1}, std::size_t{3}})
                    if (directions[i] >= 0 && directions[i] <= 3)
                        grips.reshapeSpoke(manip, VertHandle(verts[i], mSurface), kCompassOfDirection[directions[i]], 1);
            }
        }
        if (manip.manipCount() == edits)
            return;
    }
    debugStream << "Guarantee enforcement: the star cache kept asking for knots." << std::endl;
}

void TopologyRepair::resetBoundaryEdges(TopologyManip& manip)
{
    regularizeBoundaryOffsets(manip);
    std::set<int32_t> boundaryVerts;
    const auto& edges = mSurface->edges();
    const auto& links = mSurface->links();
    for (auto it = edges.begin(); it != edges.end(); ++it) {
        const auto e = static_cast<int32_t>(it.index());
        // Whole even for a local run: the kept pieces read the prints of far border faces,
        // whose end conditions must come out as at the last update.
        if (edges[e].Link < 0 || !isBoundaryEdge(*mSurface, e))
            continue;
        const int32_t own = edges[e].Link;
        const int32_t first = links[own].Vert;
        const int32_t second = links[links[own].Next].Vert;
        boundaryVerts.insert(first);
        boundaryVerts.insert(second);
        const EdgeHandle edge(e, mSurface);
        if (!edge.hasEndCondition() || edge.endCondition() == 0.0)
            continue;
        manip.setEndCondition(e, 0.0);
        // The guarantee cache follows change records only; an end condition logs none, so
        // the end vertices are announced for the Bezier-end test to see the new value.
        for (const int32_t v : {first, second})
            if (v >= 0)
                logVertChange(*mSurface, manip, v);
    }
    boundaryVerts.erase(-1);
    // A local run resets the grips only where it refines: far border vertices keep their
    // grips, whose Elems the last update laid on the same reset, and the few beside the
    // reset's edge that lose theirs get their chains back. Without chains held, the far
    // grips take kept pieces, which needs every border vertex reset as the whole pass does.
    if (FarGripChains::enabled())
        std::erase_if(boundaryVerts, [&](int32_t v) { return !inFocus(mFocus, v); });
    resetBoundaryGrips(manip, boundaryVerts);
}

void TopologyRepair::resetBoundaryGrips(TopologyManip& manip, const std::set<int32_t>& verts)
{
    regularizeBoundaryOffsets(manip);
    FnGrip grips(*mSurface);
    for (const int32_t v : verts) {
        if (!grips.hasCompoundGrip(v))
            continue;
        bool remove = hasSpokesOffEdge(v);
        if (!remove) {
            for (VertGripIterator it(mSurface, v); !it.atEnd() && !remove; ++it) {
                const GripPos pos = it.spokePosition();
                remove = pos.I > 1 || pos.J > 1;
            }
        }
        if (!remove)
            continue;
        std::vector<int32_t> members;
        for (VertGripIterator it(mSurface, v); !it.atEnd(); ++it)
            if (it.grip() >= 0 && grips.isGripAlive(it.grip()))
                members.push_back(it.grip());
        for (const int32_t g : members)
            grips.deleteGrip(manip, g);
        grips.setCompoundGrip(manip, v, CompoundGrip{});
    }
    for (const int32_t v : verts) {
        std::set<int> open;
        collectOpenSpokes(*mSurface, v, open);
        for (const int s : open)
            grips.reshapeSpoke(manip, VertHandle(v, mSurface), s, 1);
    }
}

void TopologyRepair::balanceSpokes(TopologyManip& manip)
{
    FnGrip grips(*mSurface);
    const auto bound = static_cast<int32_t>(mSurface->verts().size()) * 4 + 16;
    for (int32_t cycle = 0; cycle <= bound; ++cycle) {
        bool changed = false;
        const auto& verts = mSurface->verts();
        for (auto it = verts.begin(); it != verts.end(); ++it) {
            const auto a = static_cast<int32_t>(it.index());
            if (!inFocus(mFocus, a) || !grips.hasWideSector(a))
                continue;
            const VertStar star(mSurface, a);
            for (int32_t k = 0; k < star.size(); ++k) {
                const int32_t link = star.linkAt(k);
                const int32_t e = mSurface->links()[link].Edge;
                const int32_t b = EdgeHandle(e, mSurface).otherVert(a).index();
                const int32_t p = compassOfEdge(*mSurface, a, e);
                const int32_t q = compassOfEdge(*mSurface, b, e);
                if (b < 0 || p < 0 || q < 0)
                    continue;
                const int32_t spanA = grips.getSectorSpan(a, p);
                const int32_t spanB = grips.getSectorSpan(b, q);
                if (spanA <= 1 || spanB == spanA)
                    continue;
                const int32_t ca = compassSize(*mSurface, a);
                const int32_t cb = compassSize(*mSurface, b);
                if (spokeLen(grips, b, wrap(q + 1, cb)) < spokeLen(grips, a, wrap(p - 1, ca)) && spanB < spanA) {
                    grips.reshapeSpoke(manip, VertHandle(b, mSurface), wrap(q + 1, cb), 1);
                    changed = true;
                }
                if (spokeLen(grips, b, wrap(q - 1, cb)) < spokeLen(grips, a, wrap(p + 1, ca)) && spanB < spanA) {
                    grips.reshapeSpoke(manip, VertHandle(b, mSurface), wrap(q - 1, cb), 1);
                    changed = true;
                }
            }
        }
        if (!changed)
            return;
    }
    debugStream << "Guarantee enforcement: the spokes did not balance." << std::endl;
}

bool TopologyRepair::matchStarSpokes(TopologyManip& manip, const std::set<int32_t>& stars)
{
    bool changed = false;
    if (!mSkipStarSpokes)
        for (const int32_t v : stars)
            changed = openStarSpokes(manip, v) || changed;

    std::set<uint32_t> faces;
    for (const int32_t v : stars)
        if (v >= 0)
            gatherStarEntriesOfVert(*mSurface, static_cast<uint32_t>(v), faces);
    std::set<int32_t> E;
    for (const uint32_t f : faces) {
        if (f == static_cast<uint32_t>(-1))
            continue;
        for (const int32_t l : faceLinkRing(*mSurface, static_cast<int32_t>(f)))
            E.insert(mSurface->links()[l].Edge);
    }
    E.erase(-1);

    FnGrip grips(*mSurface);
    const auto bound = static_cast<int32_t>(E.size()) * 8 + 16;
    for (int32_t visit = 0; visit <= bound; ++visit) {
        bool restarted = false;
        for (const int32_t e : E) {
            if (!EdgeHandle(e, mSurface).isValid())
                continue;
            const int32_t own = mSurface->edges()[e].Link;
            const int32_t a = mSurface->links()[own].Vert;
            const int32_t b = mSurface->links()[mSurface->links()[own].Next].Vert;
            const int32_t pa = compassOfEdge(*mSurface, a, e);
            const int32_t pb = compassOfEdge(*mSurface, b, e);
            if (pa < 0 || pb < 0 || grips.getSectorSpan(b, pb) == grips.getSectorSpan(a, pa))
                continue;
            if (matchEdgeSpokes(manip, e)) {
                changed = true;
                restarted = true;
                break;
            }
        }
        if (!restarted)
            return changed;
    }
    debugStream << "Guarantee enforcement: the spokes round the star vertices did not match." << std::endl;
    return changed;
}

bool TopologyRepair::openStarSpokes(TopologyManip& manip, int32_t vert)
{
    const int32_t c = compassSize(*mSurface, vert);
    FnGrip grips(*mSurface);
    if (c == 4 || !grips.hasCompoundGrip(vert))
        return false;
    VertCompass compass(mSurface, vert);
    if (!compass.isValid())
        return false;
    bool changed = false;
    for (int32_t i = 0; i < c; ++i) {
        compass.seekCompass(i);
        if (compass.isDone() || compass.getFaceIndex() < 0)
            continue;
        if (compoundSpokeAt(grips.getCompoundGrip(vert), i) < 1) {
            grips.reshapeSpoke(manip, VertHandle(vert, mSurface), i, 1);
            changed = true;
        }
    }
    return changed;
}

bool TopologyRepair::matchEdgeSpokes(TopologyManip& manip, int32_t edge)
{
    if (!EdgeHandle(edge, mSurface).isValid())
        return false;
    const int32_t own = mSurface->edges()[edge].Link;
    const int32_t a = mSurface->links()[own].Vert;
    const int32_t b = mSurface->links()[mSurface->links()[own].Next].Vert;
    const int32_t pa = compassOfEdge(*mSurface, a, edge);
    const int32_t pb = compassOfEdge(*mSurface, b, edge);
    if (pa < 0 || pb < 0)
        return false;
    const int32_t edits = manip.manipCount();
    // The row across the spoke reaches acrossMax towards spoke - 1 and -acrossMin towards
    // spoke + 1.
    auto extents = [&](int32_t v, int32_t spoke, int32_t& forward, int32_t& backward) {
        const SpokeWalker row(mSurface, v, spoke, true);
        forward = row.acrossMax();
        backward = -row.acrossMin();
    };
    int32_t aForward = 0;
    int32_t aBackward = 0;
    int32_t bForward = 0;
    int32_t bBackward = 0;
    extents(a, pa, aForward, aBackward);
    extents(b, pb, bForward, bBackward);
    const int32_t ca = compassSize(*mSurface, a);
    const int32_t cb = compassSize(*mSurface, b);
    FnGrip grips(*mSurface);
    auto grow = [&](int32_t v, int32_t spoke, int32_t count) {
        if (count > 0 && MeshWalker(VertHandle(v, mSurface), spoke, 0, 0).hasLinkOrFaceAhead())
            grips.reshapeSpoke(manip, VertHandle(v, mSurface), spoke, count);
    };
    if (aForward < bBackward)
        grow(a, wrap(pa - 1, ca), bBackward - aForward);
    if (aBackward < bForward)
        grow(a, wrap(pa + 1, ca), bForward - aBackward);
    if (bBackward < aForward)
        grow(b, wrap(pb + 1, cb), aForward - bBackward);
    if (bForward < aBackward)
        grow(b, wrap(pb - 1, cb), aBackward - bForward);
    return manip.manipCount() != edits;
}

bool TopologyRepair::guaranteesMet()
{
    FnGuarantee guarantees(*mSurface);
    return guarantees.check4() && guarantees.check1() && guarantees.isClean() && guarantees.hasValidStars() &&
           guarantees.hasBezierEndConditions();
}

} // namespace cx4
