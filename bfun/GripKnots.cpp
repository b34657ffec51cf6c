#include "bfun/GripKnots.h"

#include "bfun/BFunServices.h"
#include "bfun/ExBFun.h"
#include "cx4/KnotVector"
#include "cx4/mini_vector"
#include "foundation/Enums.h"
#include "geometry/BFun.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "navigation/GripSupport.h"
#include "navigation/GripWalker.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cx4 {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr TopoI kNoDependency{-1, -1};
// Compass index of a vertex's orient link by its direction, and back.
constexpr int32_t kDirectionOfCompass[4] = {0, 3, 2, 1};

void makeEight(KnotVector& knots, double value)
{
    knots.mIntervals.clear();
    knots.mIntervals.resize(8, value);
    knots.mSCount = 4;
}

// The spoke length of the compound grip at a compass index; 0 without one.
int32_t spokeLengthAt(const CompoundGrip& compound, int32_t compass)
{
    if (compound.Valence == 0 || compass < 0)
        return 0;
    return compound.spokeLength(wrapIndex(compass, compound.Valence));
}

// The grip span of the vertex's compound grip across the sector of the edge; 1 without one.
int32_t spanAcrossEdge(const CorvexSurface& surface, const FnGrip& grips, int32_t vert, int32_t edge)
{
    if (!grips.hasCompoundGrip(vert))
        return 1;
    VertCompass compass(&surface, vert);
    compass.seekEdge(edge);
    return grips.getSectorSpan(vert, compass.getCompass());
}

// The second interval of a ray whose first step succeeded: a step further, 0 where compound
// grips fill the gap, or -1 where the mesh does not say.
double secondInterval(const CorvexSurface& surface, const FnGrip& grips, MeshWalker& walker,
                      TopoI& dependency)
{
    bool step = false;
    if (walker.isOnEdge()) {
        // A T-junction: the edge met carries grips of both its ends across it?
        const int32_t edge = linkOrNone(surface, walker.getCurrentLink().index()).Edge;
        const LinkData& first = linkOrNone(surface, edgeOrNone(surface, edge).Link);
        const int32_t ends[2] = {first.Vert, linkOrNone(surface, first.Next).Vert};
        const int32_t span = std::min(spanAcrossEdge(surface, grips, ends[0], edge),
                                      spanAcrossEdge(surface, grips, ends[1], edge));
        if (span >= 2)
            return 0.0;
        step = true;
    } else {
        const int32_t v = walker.getVert().index();
        const VertHandle vert(v, &surface);
        if (vert.compassCount() != 4) {
            const CompoundGrip& compound = grips.getCompoundGrip(v);
            if (compound.Valence != 0 && spokeLengthAt(compound, walker.getCompassIndex(2)) >= 1)
                return 0.0;
            return -1.0;
        }
        if (grips.hasCompoundGrip(v)) {
            if (grips.getSectorSpan(v, walker.getCompassIndex(3)) >= 2)
                return 0.0;
            step = true;
        } else {
            if (vert.direction() == INVALID_DIRECTION)
                return -1.0;
            step = true;
        }
    }
    if (!step)
        return -1.0;
    dependency = walker.getElementAhead();
    walker.step();
    return walker.getStepLength();
}

// At most two per direction: held inline, so an inference allocates nothing.
using Dependencies = mini_vector<TopoI, 8>;

// Stores the knots and the dependencies read for them.
void storeKnots(Geometry& surface, uint32_t grip, const KnotVector& knots,
                const Dependencies& dependencies)
{
    BFunCache& cache = requireBFunExtension(surface).bfunCache();
    cache.setGripKnots(grip, knots);
    for (const TopoI& dependency : dependencies) {
        if (dependency.index != -1)
            cache.addDependency(grip, dependency);
    }
}

// One ray of a grip walker: the first and second step; the element ahead of the first step is
// recorded always, that of the second when it covers some distance.
void gripRay(GripWalker& walker, KnotVector& out, int32_t direction, Dependencies& deps)
{
    deps.push_back(walker.getWalker().getElementAhead());
    walker.step();
    out.setInterval(direction, 0, walker.getLastStep());
    if (!walker.isValid()) {
        out.setInterval(direction, 1, -1.0);
        return;
    }
    const TopoI ahead = walker.getWalker().getElementAhead();
    walker.step();
    const double second = walker.getLastStep();
    out.setInterval(direction, 1, second);
    if (second > 0.0)
        deps.push_back(ahead);
}

// A spoke grip of a star vertex: a B-spline only where every sector it faces is a plain
// corner with spoke length 1.
void computeSpokeGripKnots(Geometry& geometry, const CorvexSurface& surface, uint32_t grip,
                           int32_t vert, KnotVector& out, bool record)
{
    const FnGrip grips(geometry);
    const CompoundGrip& compound = grips.getCompoundGrip(vert);
    VertCompass compass(&surface, vert);
    if (!compass.isValid()) {
        out = emptyKnotVector();
        return;
    }
    for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass) {
        const LinkData& link = linkOrNone(surface, compass.getLinkIndex());
        if (link.Face == -1)
            continue;
        if ((link.Flags & kValenceOffsetMask) != 0 || compound.Valence == 0 ||
            spokeLengthAt(compound, compass.getCompass()) != 1) {
            out = emptyKnotVector();
            return;
        }
    }

    makeEight(out, -1.0);
    out.setInterval(WEST, 0, 0.0);
    out.setInterval(WEST, 1, 0.0);
    const GripPos pos = grips.getGripPos(static_cast<int32_t>(grip));
    const int32_t w = pos.Sector;
    Dependencies deps;
    if (pos.J != 0) {
        out.setInterval(SOUTH, 0, 0.0);
        out.setInterval(SOUTH, 1, 0.0);
        GripWalker east(&surface, static_cast<int32_t>(grip), w, 0);
        GripWalker north = east.turned();
        gripRay(east, out, EAST, deps);
        gripRay(north, out, NORTH, deps);
    } else {
        const VertHandle v(vert, &surface);
        MeshWalker up(v, w + 1, 0, NO_HANDED);
        MeshWalker down(v, w - 1, 0, NO_HANDED);
        GripWalker east(&surface, static_cast<int32_t>(grip), w, 0);
        gripRay(east, out, EAST, deps);
        for (auto [walker, direction] : {std::pair{&up, NORTH}, std::pair{&down, SOUTH}}) {
            out.setInterval(direction, 0, 0.0);
            deps.push_back(walker->getElementAhead());
            if (walker->isValid())
                walker->step();
            out.setInterval(direction, 1, walker->getStepLength());
        }
    }
    if (record)
        storeKnots(geometry, grip, out, deps);
}

// The shorter first interval of the spokes across the star; -1 where there are none.
// One interval past the star serves the quadrants on both sides, which walk on along those
// spokes: longer than either spoke's first edge, it would end a support inside the face beyond
// that spoke's far vertex, where no knot line cuts the face, and the piece of the short span
// past the vertex would be laid over the whole face.
double shorterSpokeAcross(const CorvexSurface& surface, int32_t star, int32_t spoke)
{
    const auto [left, right] = spokesAcrossStar(surface, star, spoke);
    return left >= 0.0 && right >= 0.0 ? std::min(left, right) : -1.0;
}

// The interval past the star that the vertex's ray in direction d reaches in one step, or -1
// where it reaches none: intervalPastStar where a non-uniform face scales the spoke, else the
// ray's first interval again, cut to the shorter spoke across (at three spokes that spoke).
double intervalAcrossStar(const CorvexSurface& surface, int32_t vert, int32_t d, double first)
{
    const EdgeHandle edge = MeshWalker(VertHandle(vert, &surface), NORTH).turned(d).getEdgeAhead();
    if (!edge.isValid())
        return -1.0;
    const LinkData& link = linkOrNone(surface, edgeOrNone(surface, edge.index()).Link);
    const int32_t star = link.Vert == vert ? linkOrNone(surface, link.Next).Vert : link.Vert;
    const double scaled = intervalPastStar(surface, star, edge.index());
    if (scaled >= 0.0)
        return scaled;
    const double across = shorterSpokeAcross(surface, star, edge.index());
    if (across < 0.0)
        return -1.0;
    // At three spokes the spokes across are the ray's neighbours: the rows beside it step past
    // the star by their first edges, so a shorter first interval mirrored would part from them.
    if (VertHandle(star, &surface).compassCount() == 3)
        return across;
    return std::min(first, across);
}

} // namespace

std::pair<double, double> spokesAcrossStar(const CorvexSurface& surface, int32_t star, int32_t spoke)
{
    if (!isLiveVert(surface, star) || VertHandle(star, &surface).compassCount() == 4)
        return {-1.0, -1.0};
    VertCompass at(&surface, star);
    if (!at.isValid() || !at.containsEdge(spoke))
        return {-1.0, -1.0};
    at.seekEdge(spoke);
    const int32_t c = at.getCompass();
    const int32_t size = at.getCompassSize();
    const double left = edgeOrNone(surface, at.seekCompass(c + 2).getEdgeIndex()).KnotInterval;
    const double right = edgeOrNone(surface, at.seekCompass(c + size - 2).getEdgeIndex()).KnotInterval;
    return {left, right};
}

bool spokesAcrossStarDiffer(const CorvexSurface& surface, int32_t star, int32_t spoke)
{
    const auto [left, right] = spokesAcrossStar(surface, star, spoke);
    return left >= 0.0 && right >= 0.0 && std::fabs(left - right) > surface.tolerance();
}

double intervalPastStar(const CorvexSurface& surface, int32_t star, int32_t spoke)
{
    const LinkData& link = linkOrNone(surface, edgeOrNone(surface, spoke).Link);
    if (!isScaledFace(surface, link.Face) && !isScaledFace(surface, linkOrNone(surface, link.Opp).Face))
        return -1.0;
    return shorterSpokeAcross(surface, star, spoke);
}

const KnotVector& emptyKnotVector()
{
    static const KnotVector empty;
    return empty;
}

void computeVertKnots(const CorvexSurface& surface, int32_t vert, KnotVector& out, TopoI deps[8])
{
    makeEight(out, -1.0);
    std::fill(deps, deps + 8, kNoDependency);
    if (!isLiveVert(surface, vert))
        return;
    const VertHandle v(vert, &surface);
    if (v.direction() == INVALID_DIRECTION || v.compassCount() != 4)
        return;

    const FnGrip grips(surface);
    // Its compass read once: each turned copy would read it again.
    MeshWalker heading(v, NORTH);
    heading.updateCompass();
    for (int32_t d = 0; d < 4; ++d) {
        MeshWalker walker = heading.turned(d);
        deps[2 * d] = walker.getElementAhead();
        double first = 0.0;
        if (walker.isValid()) {
            // Without a heading the ray leaves the mesh: its step is the border's end condition,
            // the interval the neighbour's second step reads too (0 without one).
            const bool leaves = !walker.hasForwardOrientation();
            walker.step();
            if (walker.isValid())
                first = walker.getStepLength();
            else if (leaves)
                first = std::max(walker.getStepLength(), 0.0);
        }
        out.setInterval(d, 0, first);
        if (!walker.isValid())
            continue;
        out.setInterval(d, 1, secondInterval(surface, grips, walker, deps[2 * d + 1]));
    }
}

void computeGripKnots(Geometry& geometry, uint32_t grip, KnotVector& out, bool record)
{
    out = emptyKnotVector();
    const auto* mesh = dynamic_cast<const CorvexSurface*>(&geometry);
    if (mesh == nullptr || grip == kNone)
        return;
    const CorvexSurface& surface = *mesh;
    const FnGrip grips(geometry);
    const int32_t vert = grips.getGripVert(static_cast<int32_t>(grip));
    if (!isLiveVert(surface, vert))
        return;
    const VertHandle v(vert, &surface);
    if (v.direction() == INVALID_DIRECTION)
        return;

    if (v.compassCount() != 4) {
        if (grips.isPrimaryGrip(static_cast<int32_t>(grip)))
            return;
        computeSpokeGripKnots(geometry, surface, grip, vert, out, record);
        return;
    }

    KnotVector w;
    TopoI wDeps[8];
    computeVertKnots(surface, vert, w, wDeps);
    const CompoundGrip& compound = grips.getCompoundGrip(vert);
    int32_t L[4] = {0, 0, 0, 0};
    if (compound.Valence != 0) {
        for (int32_t k = 0; k < 4; ++k)
            L[k] = compound.spokeLength(k % compound.Valence);
    }

    VertGripIterator slots(&geometry, vert);
    slots.init();
    KnotVector scratch;
    Dependencies deps;
    // Bounded by the vertex's slot count.
    for (int32_t guard = 0; !slots.atEnd() && guard <= slots.slotCount(); ++slots, ++guard) {
        const int32_t p = slots.grip();
        if (p == -1 || (!record && static_cast<uint32_t>(p) != grip))
            continue;
        KnotVector& q = static_cast<uint32_t>(p) == grip ? out : scratch;
        makeEight(q, -1.0);
        deps.clear();
        const GripPos pos = slots.spokePosition();
        const int32_t r = pos.I;
        const int32_t at = pos.J;
        int32_t m = 0;
        int32_t b = 0;
        switch (wrapIndex(pos.Sector, 4)) {
        case 0: m = L[1] - at; b = L[2] + r; break;
        case 1: m = L[1] - r; b = L[2] - at; break;
        case 2: m = L[1] + at; b = L[2] - r; break;
        default: m = L[1] + r; b = L[2] + at; break;
        }
        // Zero intervals where the compound grip's rows and columns lie, then the mesh's.
        const auto fill = [&](int32_t direction, int32_t zeros) {
            int32_t next = 0;
            for (int32_t k = 0; k < 2; ++k) {
                if (k < zeros) {
                    q.setInterval(direction, k, 0.0);
                    continue;
                }
                q.setInterval(direction, k, w.getInterval(direction, next));
                deps.push_back(wDeps[2 * direction + next]);
                ++next;
            }
        };
        fill(NORTH, std::max(0, L[0] + L[2] - b));
        fill(EAST, std::max(0, L[1] + L[3] - m));
        fill(SOUTH, std::min(std::max(b, 0), 2));
        fill(WEST, std::min(std::max(m, 0), 2));
        if (record)
            storeKnots(geometry, static_cast<uint32_t>(p), q, deps);
    }
}

void completeIntervalsPastStars(Geometry& geometry, uint32_t grip, KnotVector& knots)
{
    if (knots.size() == 0)
        return;
    const auto* mesh = dynamic_cast<const CorvexSurface*>(&geometry);
    const int32_t vert = mesh ? FnGrip(geometry).getGripVert(static_cast<int32_t>(grip)) : -1;
    const bool regular = mesh && isLiveVert(*mesh, vert) && VertHandle(vert, mesh).compassCount() == 4 &&
                         VertHandle(vert, mesh).direction() != INVALID_DIRECTION;
    for (int32_t d = 0; d < 4; ++d) {
        if (knots.getInterval(d, 1) != -1.0)
            continue;
        double past = knots.getInterval(d, 0);
        const double across = regular ? intervalAcrossStar(*mesh, vert, d, past) : -1.0;
        if (across >= 0.0)
            past = across;
        knots.setInterval(d, 1, past);
    }
}

void getGripBFun(Geometry& surface, uint32_t grip, BFun& out)
{
    getGripKnots(surface, grip, out.mKnots);
    out.mComb = grip == kNone ? Comb(&surface) : Comb(&surface, static_cast<int32_t>(grip), 1.0);
}

void refreshPendingGrips(Geometry& surface) { refreshPendingGrips(surface, {}); }

void refreshPendingGrips(Geometry& surface, const std::function<bool(uint32_t)>& deferred)
{
    const std::vector<uint32_t> queued = requireBFunExtension(surface).invalidFunctions();
    KnotVector scratch;
    for (const uint32_t grip : queued) {
        // The extension is looked up again before each grip: an edit may have replaced it.
        ExBFun& ext = requireBFunExtension(surface);
        if (ext.bfunCache().shapeOf(grip) != kNone)
            continue;
        if (!FnGrip(surface).isGripAlive(static_cast<int32_t>(grip)))
            continue;
        if (deferred && deferred(grip)) {
            ext.deferFunction(grip);
            continue;
        }
        computeGripKnots(surface, grip, scratch, true);
    }
    requireBFunExtension(surface).invalidFunctions().clear();
}

void computeGripSupport(Geometry& geometry, uint32_t grip, GripSupport& support)
{
    const auto* mesh = dynamic_cast<const CorvexSurface*>(&geometry);
    const FnGrip grips(geometry);
    const int32_t vert = mesh && grip != kNone ? grips.getGripVert(static_cast<int32_t>(grip)) : -1;
    if (!mesh || !isLiveVert(*mesh, vert)) {
        support.clear();
        return;
    }
    const VertHandle v(vert, mesh);
    if (v.direction() == INVALID_DIRECTION || v.compassCount() != 4) {
        support.clear();
        return;
    }
    KnotVector knots;
    getGripKnots(geometry, grip, knots);
    const ParamBox box = knots.getSupport();
    if (grips.isPrimaryGrip(static_cast<int32_t>(grip))) {
        collectGripSupport(support, v.orientLink(), 0.0, 0.0, v.direction(), box);
        return;
    }
    const GripPos pos = grips.getGripPos(static_cast<int32_t>(grip));
    VertCompass compass(mesh, vert);
    compass.seekCompass(pos.Sector);
    const int32_t c = compass.getCompass();
    const int32_t direction = c >= 0 && c < 4 ? kDirectionOfCompass[c] : INVALID_DIRECTION;
    collectGripSupport(support, compass.getLink(), 0.0, 0.0, direction, box);
}

namespace {

struct InstallKnotInference {
    InstallKnotInference()
    {
        BFunServices services = installBFunServices({});
        services.computeGripKnots = &computeGripKnots;
        services.refreshPendingGrips = &refreshPendingGrips;
        services.getGripBFun = &getGripBFun;
        installBFunServices(services);
    }
} const installKnotInference;

} // namespace

} // namespace cx4
