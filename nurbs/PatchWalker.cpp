/*
 * Moves a position and heading over the patch grids of a surface. A quadrant is looked up in the
 * walker's own grid first; where that is empty, a mesh walker finds the face across the border,
 * and the answer is a new walker in that face's grid with place and heading translated. A step
 * measures the way to the next patch boundary, crosses if nothing lies ahead, and leaves
 * StepLength for the side segment queries, which therefore follow it. A per-thread memo, while
 * alive, shares face shapes and crossing results between the walkers on its surface.
 */
#include "nurbs/PatchWalker.h"

#include "bfun/ElemRef.h"
#include "cx4/KnotVector"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "nurbs/FacePatchLayout.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

namespace cx4 {

namespace {

constexpr int32_t kPatchIndexType = 5;

// The equality test also accepts two equal infinities, whose difference is NaN and would fail the
// tolerance test.
bool near(double a, double b, double tol) { return a == b || std::abs(a - b) <= tol; }

// Brings negative values into 0 to 3 as well, where plain % would not: -1 gives 3, a left turn
// from north to west.
int32_t mod4(int32_t x) { return ((x % 4) + 4) % 4; }

// Side count and length of side 0 of a face; n 0 for no face.
using FaceShape = PatchWalkerFaceMemo::Shape;

// Per thread: walkers of a parallel loop each keep their own.
PatchWalkerFaceMemo*& activeMemo()
{
    static thread_local PatchWalkerFaceMemo* memo = nullptr;
    return memo;
}

FaceShape faceShape(const FaceHandle& face)
{
    const CorvexSurface* mesh = face.surface();
    if (!mesh || !isLiveFace(*mesh, face.index()))
        return {};
    const auto read = [&] {
        IFacePos it(mesh, face.index());
        return FaceShape{it.getSideCount(), it.getSideLength(0)};
    };
    // Memo entries are keyed by face index alone, so a memo of another surface must not answer
    // here; the shape is then read directly.
    PatchWalkerFaceMemo* memo = activeMemo();
    return memo && memo->surface() == mesh ? memo->lookup(face.index(), read) : read();
}

// Distance along one axis from x to the far end of the run of cells holding the patch of
// (lane, cell ahead); -1 when that cell is empty or outside.
double runDistance(const PatchGridHandle& grid, bool alongS, bool forward, int32_t ahead, int32_t lane,
                   double x)
{
    const int32_t count = alongS ? grid.getSCount() : grid.getTCount();
    const int32_t lanes = alongS ? grid.getTCount() : grid.getSCount();
    if (ahead < 0 || ahead >= count || lane < 0 || lane >= lanes)
        return -1.0;
    auto patchOf = [&](int32_t a) { return alongS ? grid.patchAt(a, lane).index() : grid.patchAt(lane, a).index(); };
    auto knot = [&](int32_t i) { return alongS ? grid.knot(i) : grid.rowKnot(i); };
    const int32_t p = patchOf(ahead);
    if (p == -1)
        return -1.0;
    // A patch may span several cells, so the run is followed to its end: cells holding patches 7,
    // 7, 9 on knots 0, 1, 2, 3 give, forward from x 0.5, last 1 and a distance of 2 - 0.5 = 1.5.
    int32_t last = ahead;
    if (forward) {
        while (last + 1 < count && patchOf(last + 1) == p)
            ++last;
        return knot(last + 1) - x;
    }
    while (last - 1 >= 0 && patchOf(last - 1) == p)
        --last;
    return x - knot(last);
}

// Where walker stands to cross side, as the memo keys a crossing or a placed mesh walker.
void standAt(PatchWalkerFaceMemo::Place& place, const PatchWalker& walker, int32_t side)
{
    place.grid = walker.Grid.index();
    place.side = side;
    place.stepDir = walker.StepDir;
    place.handedness = walker.Handedness;
    place.forwardStep = walker.ForwardStep;
    place.s = walker.S;
    place.t = walker.T;
}

} // namespace

// Memos nest: the one active before is kept in mOuter and put back by the destructor, so memos of
// one thread must die in the reverse order of their making, on that same thread.
PatchWalkerFaceMemo::PatchWalkerFaceMemo(const CorvexSurface* surface)
    : mSurface(surface), mStamp(surface ? surface->changeCounter() : 0), mOuter(activeMemo())
{
    activeMemo() = this;
}

PatchWalkerFaceMemo::~PatchWalkerFaceMemo() { activeMemo() = mOuter; }

// Runs at the start of each query, so no answer outlives a change of the mesh. It frees the pages
// and crossing slots, so a reference to either must not be held across another query that may
// refresh.
void PatchWalkerFaceMemo::refresh()
{
    if (mSurface->changeCounter() == mStamp)
        return;
    mPages.clear();
    mCrossings.reset();
    mPlacement = Placement{};
    mStamp = mSurface->changeCounter();
}

// The slot may hold a different walk with the same hash, or none yet, so the caller must compare
// with sameWalk before using the result. Storing a new walk simply evicts the old one.
PatchWalkerFaceMemo::Crossing& PatchWalkerFaceMemo::crossingSlot(const Crossing& walk)
{
    refresh();
    if (!mCrossings)
        mCrossings = std::make_unique<Crossing[]>(kCrossingSlots);
    const auto bits = [](double x) { return std::bit_cast<uint64_t>(x); };
    // Handedness, forwardStep and refreshSurface stay out of the hash; walks differing only in
    // these share a slot and are told apart by sameWalk. The same goes for 0.0 and -0.0 in
    // reverse: equal to sameWalk but hashed apart, which costs at worst a repeated walk.
    uint64_t h = static_cast<uint32_t>(walk.grid);
    h = h * 0x9E3779B97F4A7C15ull ^ bits(walk.s);
    h = h * 0x9E3779B97F4A7C15ull ^ bits(walk.t);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(walk.stepDir * 64 + walk.quadrant * 8 + walk.side);
    h *= 0x9E3779B97F4A7C15ull;
    return mCrossings[(h >> 40) % kCrossingSlots];
}

template <typename Read>
PatchWalkerFaceMemo::Shape PatchWalkerFaceMemo::lookup(int32_t face, Read read)
{
    refresh();
    // Indexed by face: the walks ask at every step, a tree search each time cost more than
    // the walk it saved.
    Page* p = page(face);
    if (!p)
        return read();
    // With 256 faces to a page, face 600 is entry 88 of page 2.
    Shape& shape = p->shapes[static_cast<std::size_t>(face) % kPageFaces];
    if (shape.n == -1)
        shape = read();
    return shape;
}

PatchWalkerFaceMemo::Page::Page()
{
    // Unread needs its own mark, because n 0 is already a valid answer meaning no face.
    std::fill(std::begin(shapes), std::end(shapes), Shape{-1, 0.0});
    std::fill(std::begin(alone), std::end(alone), int8_t{-1});
}

// Null for a negative index, which callers answer without storing. Growing mPages moves only the
// owning pointers, so a Page already handed out stays where it is until the next refresh clears
// them.
PatchWalkerFaceMemo::Page* PatchWalkerFaceMemo::page(int32_t face)
{
    if (face < 0)
        return nullptr;
    const std::size_t k = static_cast<std::size_t>(face) / kPageFaces;
    if (k >= mPages.size())
        mPages.resize(k + 1);
    if (!mPages[k])
        mPages[k] = std::make_unique<Page>();
    return mPages[k].get();
}

bool PatchWalkerFaceMemo::isAlone(int32_t face)
{
    refresh();
    Page* p = page(face);
    if (!p)
        return false;
    int8_t& known = p->alone[static_cast<std::size_t>(face) % kPageFaces];
    if (known != -1)
        return known == 1;
    // Gathers the faces round every vertex of the face, which also catches faces touching at a
    // single corner. The -1 entry, standing for no face, is dropped before counting; what remains
    // must be this face and nothing else.
    std::set<int32_t> verts;
    IFace(mSurface, face).collectVerts(verts);
    std::set<int32_t> touching;
    for (const int32_t vert : verts)
        VertStar(mSurface, vert).collectFaces(touching);
    touching.erase(-1);
    const bool alone = touching.size() == 1 && *touching.begin() == face;
    known = alone ? 1 : 0;
    return alone;
}

// stepDir may lie outside 0 to 3, as in StepDir + 3 for a left turn; it is reduced here. Validity
// follows from the grid index alone, and s and t are not checked against the grid.
PatchWalker::PatchWalker(const PatchGridHandle& grid, double s, double t, int32_t stepDir,
                         int32_t handedness, bool refreshSurface)
    : Valid(grid.index() != -1), Grid(grid), Handedness(handedness), S(s), T(t), StepDir(mod4(stepDir)),
      RefreshSurface(refreshSurface)
{
}

// Uses the face on the edge's own link, or the one on the opposite link when the first has none,
// as at an open border. The walker stays invalid when the vertex, edge or face is not live.
PatchWalker::PatchWalker(const VertHandle& vertex, int32_t edge)
{
    const CorvexSurface* mesh = vertex.surface();
    if (!mesh || !isLiveVert(*mesh, vertex.index()) || !isLiveEdge(*mesh, edge))
        return;
    const int32_t link = edgeOrNone(*mesh, edge).Link;
    int32_t face = linkOrNone(*mesh, link).Face;
    if (face == -1)
        face = linkOrNone(*mesh, linkOrNone(*mesh, link).Opp).Face;
    if (face == -1 || !isLiveFace(*mesh, face))
        return;
    auto* surface = const_cast<CorvexSurface*>(mesh);
    Grid = getFacePatchLayout(*surface, face);
    Valid = Grid.index() != -1;
    IFacePos it(mesh, face);
    if (!it.seekVert(vertex.index()))
        return;
    const Point<2, double, 1> at = it.getPosAt(0);
    S = at.x;
    T = at.y;
    // Heading of a counter-clockwise walk along each side: bottom east, right north, top west,
    // left south.
    static constexpr int32_t kTravel[4] = {1, 0, 3, 2};
    const bool along = it.getEdgeIndex(0) == edge;
    if (it.getSideCount() == 4) {
        if (along) {
            StepDir = kTravel[mod4(it.getSide(0))];
        } else {
            // The edge is not the one leaving the vertex in face order, so the side before it is
            // taken and its travel reversed: arriving along the bottom (east, 1) means facing back
            // west, 3.
            it.stepBack();
            StepDir = mod4(kTravel[mod4(it.getSide(0))] + 2);
        }
    } else {
        // In a face of other than four sides S runs along the border and T inwards from it, so at
        // a corner the leaving side lies east and the other one north.
        StepDir = along ? 1 : 0;
    }
}

double PatchWalker::tolerance() const { return Grid.geometry() ? Grid.geometry()->tolerance() : 0.0; }

// Copies the walker to another place in the same grid. The compass and StepLength belong to the
// old place and are reset, while Handedness and ForwardStep carry over.
PatchWalker PatchWalker::sameWith(double s, double t, int32_t dir) const
{
    PatchWalker w = *this;
    w.S = s;
    w.T = t;
    w.StepDir = mod4(dir);
    w.StepLength = 0.0;
    w.CacheValid = false;
    return w;
}

PatchHandle PatchWalker::adjacentPatch(int32_t q) const
{
    if (!Valid || Grid.index() == -1 || !Grid.isValid())
        return PatchHandle{};
    // Turns the relative quadrant into the grid's fixed one, counted clockwise from north-east,
    // and keeps the flag for q 4 to 7. Facing east (1), q 3 gives quadrant 0 and q 7 gives 4.
    const int32_t rule = mod4(mod4(q) + StepDir) + (q >= 4 ? 4 : 0);
    return Grid.patchAtParam(S, T, tolerance(), rule);
}

bool PatchWalker::onFaceBoundary(int32_t* side) const
{
    if (!Valid || Grid.index() == -1 || !Grid.isValid())
        return false;
    const FaceHandle face = Grid.ownerFace();
    const FaceShape shape = face.index() != -1 ? faceShape(face) : FaceShape{};
    return onFaceBoundary(shape.n, shape.len, side);
}

bool PatchWalker::onFaceBoundary(int32_t n, double len, int32_t* side) const
{
    const double tol = tolerance();
    if (n != 4 && n > 0 && len > 0.0) {
        int32_t code = 4;
        // S runs through all sides one after the other, each len long; o is the offset within the
        // present side. At a corner both tests hold and T near 0 wins, giving code 0.
        const double o = S - std::floor(S / len) * len;
        if (near(T, 0.0, tol))
            code = 0;
        else if (near(o, 0.0, tol) || near(o, len, tol))
            code = 3;
        if (side)
            *side = code;
        return code != 4;
    }
    int32_t around[4];
    Grid.patchesAroundParam(S, T, tol, around);
    // Bit q is set when fixed quadrant q is empty: 0 north-east, 1 south-east, 2 south-west, 3
    // north-west. Mask 3, the whole east side empty, gives side 1; mask 6, the south side, gives
    // 0. Full, diagonally empty and wholly empty surroundings have no side code, 4.
    int32_t mask = 0;
    for (int32_t q = 0; q < 4; ++q)
        if (around[q] == -1)
            mask |= 1 << q;
    static constexpr int32_t kSide[16] = {4, 1, 0, 1, 3, 4, 0, 1, 2, 2, 4, 2, 3, 3, 0, 4};
    if (side) {
        *side = kSide[mask];
        return kSide[mask] != 4;
    }
    // Without a side to report any empty quadrant counts, so diagonal or fully empty surroundings
    // are true here although they have no side code above.
    return mask != 0;
}

// Handedness matters only to the mesh walker used for crossings, so the compass is dropped only at
// a face border. A nonzero value also ends the ForwardStep state that step sets.
void PatchWalker::setHandedness(int32_t h)
{
    if (h == Handedness)
        return;
    Handedness = h;
    if (h != 0)
        ForwardStep = false;
    if (onFaceBoundary(nullptr))
        CacheValid = false;
}

MeshWalker PatchWalker::toMeshWalker(int32_t side) const
{
    const FaceHandle face = Valid ? Grid.ownerFace() : FaceHandle{};
    if (face.index() == -1 || !face.surface() || side < 0 || side > 3)
        return MeshWalker{};
    MeshWalker walker(face, S, T, side, Handedness);
    static constexpr int32_t kTravel[4] = {1, 0, 3, 2};
    // Number of right turns from the outward direction of the side to the walker's heading. On the
    // bottom, outward is 2, so heading east (1) gives r 3.
    int32_t r = mod4(StepDir - (kTravel[side] + 1));
    if (r != 0) {
        // The turn is split in two but adds up to the same r modulo 4: r 1 becomes 3 then 2, and r
        // 3 becomes 1 then 2.
        if (ForwardStep && r != 2) {
            walker = walker.turned(mod4(-r));
            r = 2;
        }
        walker = walker.turned(r);
    }
    return walker;
}

// The walker from whose grid relative quadrant q can be read: this place again when q lies in its
// own sector, the same point in the adjoining sector, or one across the border. Invalid when
// nothing is there. The heading is translated with it, so q keeps its meaning in the result.
PatchWalker PatchWalker::neighbor(int32_t q) const
{
    if (!Valid || Grid.index() == -1 || !Grid.isValid())
        return PatchWalker{};
    const double tol = tolerance();
    const FaceHandle face = Grid.ownerFace();
    const FaceShape shape = face.index() != -1 ? faceShape(face) : FaceShape{};
    int32_t side = 4;
    const bool boundary = onFaceBoundary(shape.n, shape.len, &side);
    if (face.index() != -1 && shape.n != 4 && shape.n > 0 && shape.len > 0.0 && !boundary) {
        const double len = shape.len;
        const int32_t n = shape.n;
        // The tolerance puts a parameter just short of a side's start into that side, and the
        // clamp keeps S = n * len in the last one.
        const int32_t m = std::clamp(static_cast<int32_t>(std::floor((S + tol) / len)), 0, n - 1);
        const double o = S - m * len;
        const int32_t w = mod4(mod4(q) + StepDir);
        const double half = 0.5 * len;
        if (near(T, half, tol) && near(o, half, tol) && w != 2) {
            // The centre: turn round it sector by sector until the quadrant lies behind-left.
            int32_t k = 2, e = StepDir, u = 0;
            // Each round moves one sector on and turns the heading right to match. Heading 0 with
            // q 1 gives w 1: one round makes k 1 and e 1, so the result is S + len facing east,
            // where q + e = 2 is the sector's own south-west quadrant.
            while (e != 2 && k != w) {
                k = mod4(k + 3);
                e = mod4(e + 1);
                ++u;
            }
            double s1 = 0.0;
            if (k == w) {
                s1 = S + u * len;
            } else {
                // Heading south was reached before the quadrant, so the search starts over the
                // other way. Heading 2 with q 1 gives w 3: one round makes k 3 and e 1, and the
                // result is S - len facing east.
                k = 2, e = StepDir, u = 0;
                while (k != w && u < 4) {
                    k = mod4(k + 1);
                    e = mod4(e + 3);
                    ++u;
                }
                s1 = S - u * len;
            }
            return sameWith(wrapPeriodic(s1, 0.0, n * len), T, e);
        }
        // The line from the middle of a side to the centre is shared with the next sector; only
        // the two quadrants towards +S lie beyond it.
        if (near(o, half, tol)) {
            if (w != 0 && w != 1)
                return sameWith(S, T, StepDir);
            double s1 = S, t1 = T;
            toNextSector(s1, t1, len, n, tol);
            return sameWith(s1, t1, StepDir + 1);
        }
        if (near(T, half, tol)) {
            if (w != 3 && w != 0)
                return sameWith(S, T, StepDir);
            // The line T = half is the previous sector's o = half line, so offset and T change
            // places and the heading turns left. In side 0 the previous sector is n - 1.
            const int32_t c = (m + n - 1) % n;
            return sameWith((c + 0.5) * len, o, StepDir + 3);
        }
        if (near(o, 0.0, tol))
            return cross(q, 3);
        return sameWith(S, T, StepDir);
    }
    if (!boundary)
        return sameWith(S, T, StepDir);
    return cross(q, side);
}

// Takes the cheapest answer first: a patch in the own grid, then the memo's knowledge that the
// face stands alone, then a remembered crossing, and last the walk through the mesh.
PatchWalker PatchWalker::cross(int32_t q, int32_t side) const
{
    if (adjacentPatch(q).index() != -1)
        return sameWith(S, T, StepDir);
    const FaceHandle face = Grid.ownerFace();
    if (face.index() == -1)
        return PatchWalker{};
    // Nothing across any side of a face alone; finding that out through the mesh walker costs a
    // walk round the face.
    PatchWalkerFaceMemo* memo = activeMemo();
    if (memo && memo->surface() != face.surface())
        memo = nullptr;
    if (memo && memo->isAlone(face.index()))
        return PatchWalker{};
    if (!memo)
        return crossThroughMesh(q, side, nullptr);
    PatchWalkerFaceMemo::Crossing walk;
    standAt(walk, *this, side);
    walk.quadrant = q;
    walk.refreshSurface = RefreshSurface;
    const PatchWalkerFaceMemo::Crossing* known = &memo->crossingSlot(walk);
    if (!known->sameWalk(walk)) {
        const PatchWalker across = crossThroughMesh(q, side, memo);
        // Looked up again: the walk may have asked the memo itself.
        PatchWalkerFaceMemo::Crossing& slot = memo->crossingSlot(walk);
        // Assigning the key clears any old target, so a crossing that leads nowhere is remembered
        // too, as an invalid grid.
        slot = walk;
        if (across.Valid) {
            slot.to = across.Grid;
            slot.toS = across.S;
            slot.toT = across.T;
            slot.toDir = across.StepDir;
        }
        known = &slot;
    }
    if (known->to.index() == -1)
        return PatchWalker{};
    // Rebuilt just as crossThroughMesh builds its result; the present Handedness fits because it
    // is part of the compared key.
    return PatchWalker(known->to, known->toS, known->toT, known->toDir, Handedness, true);
}

PatchWalker PatchWalker::crossThroughMesh(int32_t q, int32_t side, PatchWalkerFaceMemo* memo) const
{
    const FaceHandle face = Grid.ownerFace();
    const auto place = [&] {
        MeshWalker placed = toMeshWalker(side);
        if (placed.isValid())
            placed.updateCompass();
        return placed;
    };
    MeshWalker mesh;
    if (memo) {
        PatchWalkerFaceMemo::Placement here;
        standAt(here, *this, side);
        PatchWalkerFaceMemo::Placement& last = memo->lastPlacement();
        // The key leaves out the quadrant: one placed walker with its compass read serves all four
        // quadrants of a place.
        if (!last.samePlace(here)) {
            here.walker = place();
            last = here;
        }
        mesh = last.walker;
    } else {
        mesh = place();
    }
    if (!mesh.isValid())
        return PatchWalker{};
    const int32_t slot = mod4(q);
    const FaceHandle next = mesh.getCompassFace(slot);
    const CorvexSurface* surface = face.surface();
    if (next.index() == -1 || !surface || !isLiveFace(*surface, next.index()))
        return PatchWalker{};
    const PatchGridHandle grid = findPatchGrid(next, Grid.parentElem().index(), RefreshSurface);
    if (grid.index() == -1)
        return PatchWalker{};
    const Point<2, double, 1> at = mesh.getCompassFacePos(slot);
    int32_t dir = mesh.getCompassFaceOrientation(slot);
    if (dir < 0 || dir > 3)
        return PatchWalker{};
    double s = at.x, t = at.y;
    const FaceShape shape = faceShape(next);
    if (shape.n != 4 && shape.n > 0 && shape.len > 0.0) {
        const double tol = tolerance();
        const int32_t m = std::clamp(static_cast<int32_t>(std::floor((s + tol) / shape.len)), 0, shape.n - 1);
        const double o = s - m * shape.len;
        // Patches of a corner's sector reach only to the middle of the side. With len 1 and s 2.7,
        // m is 2 and o 0.7, so the point moves to the next sector. Right at the middle the
        // quadrant decides: only 0, towards +S and +T, belongs there.
        bool map = o > 0.5 * shape.len + tol;
        if (near(o, 0.5 * shape.len, tol))
            map = mod4(q + dir) == 0;
        if (map) {
            // Past the middle of the side: into the next corner's sector, with a right turn.
            toNextSector(s, t, shape.len, shape.n, tol);
            dir = mod4(dir + 1);
        }
    }
    PatchWalker w(grid, s, t, dir, Handedness, true);
    return w;
}

// Returns (0, 0) when there is no neighbour, which can also be a real position; use neighbor where
// the difference matters.
PatchWalker::Param PatchWalker::neighborPosition(int32_t q) const
{
    const PatchWalker w = neighbor(q);
    return w.Valid ? Param{w.S, w.T} : Param{0.0, 0.0};
}

// At a face border the walker first moves into the grid behind-left, else front-left, since after
// the turn these quadrants become front-left and front-right. With neither present it turns on the
// spot.
PatchWalker PatchWalker::turnLeft() const
{
    if (onFaceBoundary(nullptr)) {
        PatchWalker w = neighbor(2);
        if (!w.Valid)
            w = neighbor(3);
        if (!w.Valid) {
            PatchWalker same(Grid, S, T, StepDir + 3, Handedness, true);
            return same;
        }
        w.StepDir = mod4(w.StepDir + 3);
        w.CacheValid = false;
        return w;
    }
    PatchWalker w = *this;
    w.StepDir = mod4(StepDir + 3);
    if (CacheValid) {
        for (int32_t q = 0; q < 4; ++q)
            w.CompassPatches[q] = CompassPatches[mod4(q + 3)];
    }
    return w;
}

// Measures within the own grid only; 0 means no patch lies ahead there, which step takes as the
// sign to cross.
double PatchWalker::distanceToPatchEdge() const
{
    if (!Valid || Grid.index() == -1 || !Grid.isValid() || !Grid.hasCells())
        return 0.0;
    const double tol = tolerance();
    const bool alongS = StepDir == 1 || StepDir == 3;
    const bool forward = StepDir == 0 || StepDir == 1;
    const int32_t dirAlong = alongS ? 1 : 2;
    const int32_t dirAcross = alongS ? 2 : 1;
    const double x = alongS ? S : T;
    const double y = alongS ? T : S;
    const int32_t count = alongS ? Grid.getSCount() : Grid.getTCount();
    const int32_t lanes = alongS ? Grid.getTCount() : Grid.getSCount();
    const int32_t n = Grid.findKnotSpan(dirAlong, x, tol);
    auto knotAlong = [&](int32_t i) { return alongS ? Grid.knot(i) : Grid.rowKnot(i); };
    auto knotAcross = [&](int32_t i) { return alongS ? Grid.rowKnot(i) : Grid.knot(i); };
    const bool onKnot = n <= count && near(knotAlong(n), x, tol);
    // On a knot the cell ahead depends on the heading. With knots 0, 1, 2 and x 1, n is 1: forward
    // looks at cell 1, backward at cell 0. Between knots both look at cell n - 1.
    const int32_t ahead = onKnot && forward ? n : n - 1;
    if (ahead < 0 || ahead >= count)
        return 0.0;
    const int32_t l = Grid.findKnotSpan(dirAcross, y, tol);
    const bool onLine = l <= lanes && near(knotAcross(l), y, tol);
    const int32_t below = onLine ? l - 1 : l - 1;
    double best = -1.0;
    if (below >= 0 && below < lanes)
        best = runDistance(Grid, alongS, forward, ahead, below, x);
    // On a line between two lanes the nearer patch end wins, so a step passes no patch boundary on
    // either side; a lane with no patch ahead, -1, does not count.
    if (onLine && l < lanes) {
        const double above = runDistance(Grid, alongS, forward, ahead, l, x);
        if (above >= 0.0)
            best = best < 0.0 ? above : std::min(best, above);
    }
    return std::max(best, 0.0);
}

// Changes the walker in place. When nothing lies ahead and no neighbour exists in front, it
// becomes invalid without moving, which is how a loop of steps ends.
PatchWalker& PatchWalker::step(double x)
{
    if (!Valid)
        return *this;
    StepLength = distanceToPatchEdge();
    if (StepLength == 0.0) {
        PatchWalker next = neighbor(3);
        if (!next.Valid)
            next = neighbor(0);
        if (!next.Valid) {
            Valid = false;
            return *this;
        }
        *this = next;
        StepLength = distanceToPatchEdge();
    }
    // A front patch outside the own grid was not seen by the measurement above, so its own
    // distance also limits the step. With 1 here, 0.5 over there and x 0.8, the walker moves 0.5.
    if (adjacentPatch(3).index() == -1) {
        const PatchWalker w = neighbor(3);
        if (w.Valid)
            StepLength = std::min(StepLength, w.distanceToPatchEdge());
    } else if (adjacentPatch(0).index() == -1) {
        const PatchWalker w = neighbor(0);
        if (w.Valid)
            StepLength = std::min(StepLength, w.distanceToPatchEdge());
    }
    StepLength = std::min(StepLength, x);
    switch (StepDir) {
    case 0: T += StepLength; break;
    case 1: S += StepLength; break;
    case 2: T -= StepLength; break;
    default: S -= StepLength; break;
    }
    CacheValid = false;
    ForwardStep = Handedness == 0;
    return *this;
}

// Code that writes place, heading or grid directly must clear CacheValid, or the old patches are
// returned.
void PatchWalker::updateCompass()
{
    if (CacheValid)
        return;
    for (int32_t q = 0; q < 4; ++q) {
        const PatchWalker w = neighbor(q);
        CompassPatches[q] = -1;
        // The quadrant is turned by the neighbour's own heading, which may differ from this
        // walker's after a crossing.
        if (w.Valid && w.Grid.isValid())
            CompassPatches[q] = w.Grid.patchAtParam(w.S, w.T, w.tolerance(), mod4(q + w.StepDir)).index();
    }
    CacheValid = true;
}

PatchHandle PatchWalker::compassPatch(int32_t q)
{
    updateCompass();
    const int32_t p = CompassPatches[mod4(q)];
    if (p == -1 || !Grid.geometry())
        return PatchHandle{};
    return PatchHandle(Grid.geometry(), p);
}

// Looks at quadrants 1 and 2, behind the walker, because it stands at the end of the step. Without
// a patch there, start, end and patchRef are left untouched.
int32_t PatchWalker::stepSideSegment(Param& start, Param& end, TopoI& patchRef, bool rightSide)
{
    updateCompass();
    const int32_t p = CompassPatches[rightSide ? 1 : 2];
    if (p == -1)
        return 0;
    const PatchWalker w = neighbor(rightSide ? 1 : 2);
    end = {w.S, w.T};
    // The segment runs back from the walker against its heading, in the neighbour's parameters: at
    // (2, 1) facing east after a step of 0.5 it is (1.5, 1) to (2, 1).
    start = end;
    switch (w.StepDir) {
    case 0: start.second -= StepLength; break;
    case 1: start.first -= StepLength; break;
    case 2: start.second += StepLength; break;
    default: start.first += StepLength; break;
    }
    patchRef = {p, kPatchIndexType};
    const PatchHandle patch(Grid.geometry(), p);
    if (!patch.isValid())
        return 0;
    return w.StepDir == 1 || w.StepDir == 3 ? patch.firstOrder() : patch.getOrderT();
}

void PatchWalker::bestStepSideSegment(Param& start, Param& end, TopoI& patchRef)
{
    if (StepLength == 0.0) {
        start = end = {0.0, 0.0};
        patchRef = {-1, -1};
        return;
    }
    Param rs{0.0, 0.0}, re{0.0, 0.0}, ls{0.0, 0.0}, le{0.0, 0.0};
    TopoI rp{-1, -1}, lp{-1, -1};
    const int32_t a = stepSideSegment(rs, re, rp, true);
    const int32_t b = stepSideSegment(ls, le, lp, false);
    // The lower nonzero order wins and a tie goes right: right 4 and left 3 choose left, 4 and 4
    // right. Order 0 means no patch, so 0 and 4 choose left, 4 and 0 right.
    const bool left = (std::min(a, b) != 0 && b < a) || (std::min(a, b) == 0 && a <= 0);
    start = left ? ls : rs;
    end = left ? le : re;
    patchRef = left ? lp : rp;
}

} // namespace cx4
