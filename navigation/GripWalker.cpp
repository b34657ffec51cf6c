/*
 * Moves a walker from grip to grip across the mesh, where several grips can sit round one vertex.
 * The mesh walker holds the vertex or edge and its direction; Pos tells which of the vertex's
 * grips is meant, and Side on which side of the path it lies. Construction reads Pos first, then
 * faces the walker and derives Side from both. Each step first moves Pos within the vertex's grips
 * and moves the mesh walker only when Pos leaves them; on arrival the grip's lane is carried over
 * if the spans match, else the walk goes on without a grip.
 */
#include "navigation/GripWalker.h"

#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "navigation/MeshAccess.h"
#include "navigation/SpokeWalker.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"

#include <algorithm>

namespace cx4 {

namespace {

bool isPrimaryPos(const GripPos& pos) { return pos.Sector == 0 && pos.I == 0 && pos.J == 0; }

// True only for a live vertex whose orientation is one of the four directions and whose
// orientation link is live. The liveness test must come first, since the index is used unchecked
// after it.
bool hasRegularOrientation(const CorvexSurface* surface, int32_t vert)
{
    if (surface == nullptr || !isLiveVert(*surface, vert))
        return false;
    const VertData& data = surface->verts()[static_cast<uint32_t>(vert)];
    return data.OrientDirection >= NORTH && data.OrientDirection <= WEST &&
           isLiveLink(*surface, data.OrientLink);
}

// The grip handles of the kernel name their geometry without const; the walker only reads.
Geometry* geometryOf(const CorvexSurface* surface) { return const_cast<CorvexSurface*>(surface); }

// Null when the grip's geometry is of another kind or absent; callers test for it before using the
// surface.
const CorvexSurface* surfaceOf(const GripHandle& grip)
{
    return dynamic_cast<const CorvexSurface*>(grip.geometry());
}

// The GripPos of a spoke walker's position (p, q) at a vertex of the given valence; the
// vertex itself is always (0, 0, 0), whichever spoke it was reached on.
GripPos spokePos(const SpokeWalker& spokes, int32_t valence)
{
    if (spokes.across() == 0 && spokes.along() == 0)
        return {};
    if (spokes.across() > 0)
        return {wrapIndex(spokes.spoke() - 1, valence), spokes.across(), spokes.along()};
    return {wrapIndex(spokes.spoke(), valence), spokes.along(), -spokes.across()};
}

// Positions a spoke walker can visit: bounds the count of its advances.
int64_t spokeRangeSize(const SpokeWalker& spokes)
{
    // Widened to 64 bits before multiplying, so large ranges don't overflow. Across -1..2 and
    // along 0..3 give 4 * 4 + 1 = 17.
    return (static_cast<int64_t>(spokes.acrossMax()) - spokes.acrossMin() + 1) *
               (static_cast<int64_t>(spokes.alongMax()) - spokes.alongMin() + 1) +
           1;
}

} // namespace

// Tells whether a compass direction at a vertex points into the gap outside the boundary. Vertices
// without a regular orientation answer false, so a false answer doesn't prove that there is a face
// or edge that way.
bool isCompassOffMesh(const CorvexSurface* surface, int32_t vert, int32_t compass)
{
    if (!hasRegularOrientation(surface, vert))
        return false;
    VertCompass around(surface, vert);
    if (!around.isValid())
        return false;
    const int32_t g = wrapIndex(compass, around.getCompassSize());
    around.seekCompass(g);
    if (around.isDone())
        return false;
    // A boundary edge starts exactly at the faceless link's own slot: that is on the mesh.
    return around.getFaceIndex() == -1 && g != around.getCompass();
}

GripWalker::GripWalker(const CorvexSurface* surface, int32_t grip, int32_t compass,
                       int32_t startType, int32_t bias)
    : GripWalker(GripHandle(grip, geometryOf(surface)), compass, startType, bias)
{
}

GripWalker::GripWalker(const GripHandle& grip, int32_t compass, int32_t startType, int32_t bias)
{
    // Pos and Bias must be set before the walker is faced, because choosing the heading and the
    // side reads both.
    initFromGrip(grip, bias);
    start(grip, compass, startType);
}

GripWalker::GripWalker(const CorvexSurface* surface, int32_t grip, int32_t compass, int32_t bias)
    : GripWalker(GripHandle(grip, geometryOf(surface)), compass, bias)
{
}

GripWalker::GripWalker(const GripHandle& grip, int32_t compass, int32_t bias)
{
    initFromGrip(grip, bias);
    startAtGrip(grip, compass);
}

// Resets everything a walk carries, so it must run before start or startAtGrip. The cached vertex
// of -1 matches no real vertex, which makes the first valence query read the mesh.
void GripWalker::initFromGrip(const GripHandle& grip, int32_t bias)
{
    const CorvexSurface* surface = surfaceOf(grip);
    Pos = surface ? FnGrip(*surface).getGripPos(grip.index()) : GripPos{};
    Bias = bias;
    Side = 0;
    dropWalker();
    CachedVersion = 0;
    CachedVert = -1;
    HasGrip = true;
    LastStep = 0.0;
}

int32_t GripWalker::currentVertex() const { return Walker.getVert().index(); }

// Keeps the valence of one vertex, tied to the surface version: a change of the mesh or a query
// for another vertex reads it again.
void GripWalker::refreshValence(int32_t vert) const
{
    const CorvexSurface* surface = Walker.surface();
    if (surface == nullptr)
        return;
    if (CachedVersion == surface->version() && (vert == -1 || vert == CachedVert))
        return;
    CachedVert = vert;
    CachedValence = VertHandle(vert, surface).compassCount();
    CachedVersion = surface->version();
}

int32_t GripWalker::valenceHere() const { return valenceAt(currentVertex()); }

// On an edge there is no vertex to ask, so the regular valence 4 is used.
int32_t GripWalker::valenceAt(int32_t vert) const
{
    if (vert == -1)
        return 4;
    refreshValence(vert);
    return CachedValence;
}

// The index is -1 when the walk has lost its grip or stands on an edge; the handle still names the
// surface.
GripHandle GripWalker::currentGrip() const
{
    Geometry* geometry = geometryOf(Walker.surface());
    const int32_t vert = currentVertex();
    if (!HasGrip || vert == -1)
        return GripHandle(-1, geometry);
    return GripHandle(FnGrip(*Walker.surface()).getGripAt(vert, Pos), geometry);
}

int32_t GripWalker::nextDirection() const { return nextDirectionAt(currentVertex()); }

// The direction the next step takes, or -1 if there is none. A walker that knows only where it
// came from gets it by counting two spokes from the one behind.
int32_t GripWalker::nextDirectionAt(int32_t vert) const
{
    if (vert == -1)
        return -1;
    if (Walker.hasForwardOrientation())
        return heading();
    const int32_t back = backDirection();
    if (back == -1)
        return -1;
    const int32_t n = valenceAt(vert);
    int32_t result = -1;
    // The two spokes are counted on the side where the grip lies, so it stays on that side of the
    // path; on the path itself Bias decides. At valence 4 both ways agree, but at valence 5 with
    // spoke 0 behind, side 1 gives 3 and side 2 gives 2.
    if (Side == 1 || (Side == 0 && Bias == 1))
        result = wrapIndex(back - 2, n);
    else if (Side == 2 || (Side == 0 && Bias == 2))
        result = wrapIndex(back + 2, n);
    else
        return -1;
    if (isCompassOffMesh(Walker.surface(), vert, result))
        return -1;
    return result;
}

// Places Pos relative to the path: 0 on it, 1 on the side of rising compass from the heading, 2 on
// the other. With heading 0 at valence 4, sectors 0 and 1 give 1 and sectors 2 and 3 give 2,
// except that with J = 0 sectors 0 and 2 lie on the path and give 0. The walker must be faced
// already, and is dropped if no case matches.
int32_t GripWalker::computeSide()
{
    if (isPrimaryPos(Pos))
        return 0;
    const int32_t n = valenceHere();
    const int32_t j = Pos.J;
    const auto sector = [&](int32_t d) { return wrapIndex(Pos.Sector + d, n); };
    if (Walker.hasForwardOrientation()) {
        const int32_t h = heading();
        if (sector(0) == h)
            return j != 0 ? 1 : 0;
        if (sector(-1) == h && (j == 0 || n == 4))
            return 1;
        if (sector(1) == h)
            return 2;
        if (n == 4 && sector(2) == h && j != 0)
            return 2;
        if (j == 0 && (n == 4 || Bias == 1) && sector(-2) == h)
            return 0;
        if (j == 0 && Bias == 2 && sector(2) == h)
            return 0;
    } else {
        const int32_t h = backDirection();
        if (sector(0) == h && j == 0)
            return 0;
        if (sector(1) == h)
            return 1;
        if (sector(0) == h)
            return 2;
        if (sector(-1) == h && j == 0)
            return 2;
    }
    // The heading does not fit the position.
    dropWalker();
    return 0;
}

// The walker is set before the side, which is measured against it. The walker may be gone
// afterwards if the direction didn't fit Pos.
void GripWalker::faceAt(const VertHandle& vert, int32_t compass, int32_t code)
{
    Walker = MeshWalker(vert, compass, code, NO_HANDED);
    Side = computeSide();
}

void GripWalker::start(const GripHandle& grip, int32_t compass, int32_t startType)
{
    const CorvexSurface* surface = surfaceOf(grip);
    // An out-of-range start type leaves the walker as initFromGrip dropped it.
    if (surface == nullptr || startType < kOpposite || startType > kPrevious)
        return;
    const int32_t vert = FnGrip(*surface).getGripVert(grip.index());
    const VertHandle v(vert, surface);
    const int32_t n = v.compassCount();
    switch (startType) {
    case kAlong: faceAt(v, compass, 0); break;
    case kOpposite: faceAt(v, compass, 2); break;
    case kNext: {
        const int32_t f = wrapIndex(compass + 1, n);
        // A heading two sectors up from the grip's fits computeSide only at valence 4 or under one
        // bias, so it is avoided. The opposite spoke is then given as the one behind: for compass
        // 1 at valence 4, spoke 0 behind instead of heading 2.
        if (!isCompassOffMesh(surface, vert, f) &&
            (f != wrapIndex(Pos.Sector + 2, n) || isPrimaryPos(Pos)))
            faceAt(v, f, 0);
        else
            faceAt(v, wrapIndex(compass - 1, n), 2);
        break;
    }
    default: {
        const int32_t f = wrapIndex(compass - 1, n);
        // The mirror of the case above: besides directions off the mesh, it avoids headings one or
        // two sectors down that computeSide would accept only at valence 4 or with a certain bias.
        const bool alternative =
            isCompassOffMesh(surface, vert, f) ||
            (wrapIndex(Pos.Sector - 1, n) == f && Pos.J != 0) ||
            (wrapIndex(Pos.Sector - 2, n) == f && Pos.J == 0 && !isPrimaryPos(Pos));
        if (alternative)
            faceAt(v, wrapIndex(compass + 1, n), 2);
        else
            faceAt(v, f, 0);
        break;
    }
    }
    // A walker that knows only the spoke behind it is turned to face forward, using the Side just
    // found. Without a next direction it stays as it is.
    if (startType == kOpposite || !Walker.hasForwardOrientation()) {
        const int32_t e = nextDirection();
        if (e != -1)
            Walker = MeshWalker(v, e, 0, NO_HANDED);
    }
}

int32_t GripWalker::startAtGrip(const GripHandle& grip, int32_t compass)
{
    const CorvexSurface* surface = surfaceOf(grip);
    if (surface == nullptr)
        return Side;
    const int32_t vert = FnGrip(*surface).getGripVert(grip.index());
    const VertHandle v(vert, surface);
    const int32_t n = v.compassCount();
    // No walker can head off the mesh, so the spoke opposite is given as the one behind. It is
    // chosen to undo nextDirectionAt: with bias 2, compass 3 at valence 5 gives 1, and 1 + 2 leads
    // back to 3.
    if (isCompassOffMesh(surface, vert, compass)) {
        int32_t b = 0;
        if (grip.isPrimary())
            b = Bias == 2 ? wrapIndex(compass - 2, n) : wrapIndex(compass + 2, n);
        else if (wrapIndex(compass, n) == wrapIndex(Pos.Sector + 1, n))
            b = wrapIndex(compass - 2, n);
        else
            b = wrapIndex(compass + 2, n);
        Walker = MeshWalker(v, b, 2, NO_HANDED);
    } else {
        Walker = MeshWalker(v, compass, 0, NO_HANDED);
    }
    Side = computeSide();
    return Side;
}

// Moves by one grip. LastStep stays 0 while only Pos changes, and takes the mesh walker's length
// when that moves.
void GripWalker::step()
{
    LastStep = 0.0;
    // An invalid walker has nowhere to go.
    if (!Walker.isValid())
        return;
    const CorvexSurface* surface = Walker.surface();
    const FnGrip grips(*surface);
    const int32_t vert = currentVertex();
    // A vertex without an orientation has no way through, so the walk ends here.
    if (vert != -1 && vertOrNone(*surface, vert).OrientDirection == INVALID_DIRECTION) {
        dropWalker();
        return;
    }
    // Read before Pos changes: the lane to carry over is that of the grip being left.
    const int32_t grip = HasGrip && vert != -1 ? grips.getGripAt(vert, Pos) : -1;
    const int32_t b = nextDirectionAt(vert);

    if (vert == -1) {
        // Stopped on an edge: count down the grips across it before moving on.
        if (Pos.I > 0) {
            --Pos.I;
            return;
        }
    } else {
        const int32_t n = valenceAt(vert);
        const int32_t s = wrapIndex(Pos.Sector, n);
        bool fits = true;
        if (Pos.I == 0 && Pos.J == 0) {
            if (b == -1) {
                Walker.advance();
                LastStep = Walker.getStepLength();
                return;
            }
            // From the vertex itself the first grip ahead is the first one on the heading spoke.
            Pos = {b, 1, 0};
        } else if (s == b) {
            ++Pos.I;
        } else if (Side == 1) {
            // In the sector after the heading's, J points backwards, so going ahead lowers it.
            // With heading 0, {1, 2, 0} becomes J = -1, which the sector change below turns into
            // {0, 1, 2}.
            if (b == -1 || s == wrapIndex(b + 1, n))
                --Pos.J;
            else
                fits = false;
        } else if (Side == 2) {
            if (b == -1) {
                if (Pos.J == 0)
                    Pos.J = 1;
                else
                    --Pos.I;
            } else if (s == wrapIndex(b - 2, n)) {
                --Pos.I;
            } else if (s == wrapIndex(b - 1, n)) {
                ++Pos.J;
            } else {
                fits = false;
            }
        } else {
            // On the path but behind the vertex, the grip comes nearer to it. Which spoke counts
            // as straight behind depends on Bias unless the valence is 4.
            if (b == -1 || ((Bias == 1 || n == 4) && s == wrapIndex(b + 2, n)) ||
                (Bias == 2 && s == wrapIndex(b - 2, n)))
                --Pos.I;
            else
                fits = false;
        }
        if (!fits) {
            dropWalker();
            return;
        }
        // The sector change rule, with the valence here.
        if (Pos.I < 0)
            Pos = {wrapIndex(Pos.Sector + 1, n), Pos.J, -Pos.I};
        else if (Pos.J < 0)
            Pos = {wrapIndex(Pos.Sector - 1, n), -Pos.J, Pos.I};

        const CompoundGrip& compound = grips.getCompoundGrip(vert);
        const int32_t valence = compound.Valence;
        if (valence > 0) {
            // Both spoke lengths are inclusive: with length 2, I = 2 is still at this vertex and I
            // = 3 leaves it. While Pos stays inside, the step is done without moving over the
            // mesh.
            const bool inside = Pos.Sector >= 0 && Pos.Sector < valence && Pos.I >= 0 &&
                                Pos.J >= 0 && Pos.I - 1 < compound.spokeLength(Pos.Sector) &&
                                Pos.J < compound.spokeLength((Pos.Sector + 1) % valence) + 1;
            if (inside)
                return;
        } else if (Pos.I == 0 && Pos.J == 0) {
            return;
        }
    }

    // Where the grip lies in the departure vertex's band of grips across spoke b.
    int32_t spanBefore = -1;
    // Counts the grips tried across the spoke before the one being left, to be replayed on
    // arrival. The bound ends the search even if the grip is not found.
    int32_t lane = 0;
    if (grip != -1 && b != -1) {
        spanBefore = grips.getSectorSpan(vert, b);
        if (grips.getCompoundGrip(vert).Valence == 0) {
            // The band is the vertex's own grip alone; a spoke walker would try it and stop.
            lane = grips.getGripAt(vert, GripPos{}) == grip ? 0 : 1;
        } else {
            SpokeWalker spokes(surface, vert, b, true);
            for (int64_t bound = spokeRangeSize(spokes);
                 !spokes.isDone() && spokes.getGrip() != grip && bound > 0; --bound) {
                spokes.next();
                ++lane;
            }
        }
    }

    // The step needs a heading, so a walker that knows only its back is turned towards b first.
    if (vert != -1 && !Walker.hasForwardOrientation() && b != -1)
        Walker = MeshWalker(VertHandle(vert, surface), b, 0, NO_HANDED);
    if (Walker.isValid())
        Walker.step();

    const int32_t arrival = currentVertex();
    // If the grip was unknown, or the arrival is an edge or has no regular orientation, the walk
    // goes on without a grip.
    int32_t spanAfter = spanBefore;
    if (grip != -1 && Walker.isValid() && arrival != -1 && hasRegularOrientation(surface, arrival))
        spanAfter = grips.getSectorSpan(arrival, backDirection());
    else
        HasGrip = false;

    // Taken before the validity test, so a step that ends the walk still reports its length.
    LastStep = Walker.getStepLength();
    if (!Walker.isValid())
        return;

    if (arrival == -1) {
        // On an edge: the grips across it are walked without moving.
        int32_t atSecond = 1;
        int32_t atFirst = 1;
        grips.getEdgeSpoke(Walker.getEdge().index(), atSecond, atFirst, false);
        const int32_t m = static_cast<int32_t>(
            std::min(static_cast<uint32_t>(atSecond), static_cast<uint32_t>(atFirst)));
        Pos = {0, m - 1, 0};
        return;
    }
    if (!hasRegularOrientation(surface, arrival)) {
        Pos = {};
        Side = 0;
        return;
    }
    arriveAtVertex(grips, arrival, grip, spanBefore, spanAfter, lane);
}

// Finds Pos and Side at the new vertex. The lane holds only if the span of grips across the edge
// is the same at both ends.
void GripWalker::arriveAtVertex(const FnGrip& grips, int32_t arrival, int32_t grip,
                                int32_t spanBefore, int32_t spanAfter, int32_t lane)
{
    const CorvexSurface* surface = Walker.surface();
    const int32_t k = backDirection();
    const int32_t n = valenceAt(arrival);
    if (grip != -1 && spanBefore == spanAfter && lane == 0 && !grips.hasCompoundGrip(arrival)) {
        // The first lane at a vertex without a compound grip is the vertex itself.
        Pos = {};
    } else if (grip != -1 && spanBefore == spanAfter) {
        // Equal spans: keep the lane across the arrival spoke.
        SpokeWalker spokes(surface, arrival, k, false);
        for (int32_t advanced = 0; advanced < lane; ++advanced)
            spokes.next();
        Pos = spokePos(spokes, n);
    } else {
        // The lanes don't correspond, so the grip is given up and Pos is set to the outermost
        // place on the arrival spoke.
        HasGrip = false;
        const CompoundGrip& compound = grips.getCompoundGrip(arrival);
        if (compound.Valence > 0)
            Pos = {k, compound.spokeLength(wrapIndex(k, compound.Valence)), 0};
        else
            Pos = {};
    }
    // Must precede the search for a heading below, which reads Side. Unlike computeSide, a
    // position that fits no case counts as on the path and the walker is kept.
    if (isPrimaryPos(Pos))
        Side = 0;
    else if (wrapIndex(k - 1, n) == Pos.Sector)
        Side = 1;
    else if (k == Pos.Sector && Pos.J > 0)
        Side = 2;
    else
        Side = 0;
    if (!Walker.hasForwardOrientation()) {
        const int32_t d = nextDirectionAt(arrival);
        if (d != -1)
            Walker = MeshWalker(VertHandle(arrival, surface), d, 0, NO_HANDED);
    }
}

// A walker at the same grip, turned one direction up the compass, as from 0 to 1. Without a grip
// the result is an empty walker.
GripWalker GripWalker::turned() const
{
    const GripHandle grip = currentGrip();
    if (grip.index() == -1)
        return GripWalker();
    const bool ahead = Walker.hasForwardOrientation();
    if (Pos.I == 0 && Pos.J == 0) {
        const int32_t n = valenceHere();
        const int32_t compass = ahead ? wrapIndex(heading() + 1, n) : wrapIndex(backDirection() - 1, n);
        return GripWalker(grip, compass, Bias);
    }
    const int32_t h = ahead ? heading() : backDirection();
    // The heading relative to the grip's sector picks the start type whose direction, counted from
    // the sector, is one beyond the heading. With sector 2 and heading 2, r is 0 and kNext leads
    // to 3.
    int32_t r = wrapIndex(h - Pos.Sector, 4);
    if (r == 3)
        r = -1;
    // When only the spoke behind is known, the type found points one beyond the back, so it is
    // exchanged for the opposite one. With spoke 2 behind, the turn is thus to 1 and not to 3.
    static constexpr int32_t kReversedType[4] = {2, 3, 0, 1};
    int32_t type = r == -1 ? kAlong : r == 0 ? kNext : r == 1 ? kOpposite : kPrevious;
    if (!ahead)
        type = kReversedType[type];
    GripWalker result;
    result.initFromGrip(grip, Bias);
    result.start(grip, Pos.Sector, type);
    return result;
}

} // namespace cx4
