#include "patches/StarRegionPatches.h"

#include "bfun/ExBFun.h"
#include "bfun/ElementStore.h"
#include "bfun/FnBFun.h"
#include "bfun/GripKnots.h"
#include "bfun/GripNet.h"
#include "foundation/Enums.h"
#include "geometry/BezierBasis.h"
#include "grips/FnGrip.h"
#include "navigation/IFacePos.h"
#include "patches/FnPatch.h"
#include "patches/ParamGrid.h"
#include "patches/PatchHandle.h"
#include "patches/StarRegion.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace cx4 {

namespace {

bool nearlyEqual(double a, double b, double tol) { return a == b || std::abs(a - b) <= tol; }

int32_t mod4(int32_t x) { return ((x % 4) + 4) % 4; }

ParamBox sortedFaceBox(const GridNode& n)
{
    return ParamBox(ST_PARAMETER, std::min(n.mFaceLo[0], n.mFaceHi[0]), std::max(n.mFaceLo[0], n.mFaceHi[0]),
                    std::min(n.mFaceLo[1], n.mFaceHi[1]), std::max(n.mFaceLo[1], n.mFaceHi[1]));
}

// A node lies where the grid's knot lines of its column and row cross.
bool isNodeOnKnots(const ParamGrid& grid, int64_t column, int64_t row, double tol)
{
    const GridNode& n = grid.node(static_cast<uint32_t>(column), static_cast<uint32_t>(row));
    return nearlyEqual(n.mS, grid.knot(1, static_cast<uint32_t>(column)), tol) &&
           nearlyEqual(n.mT, grid.knot(2, static_cast<uint32_t>(row)), tol);
}

// Whether `test` holds at some cell of the face from (j, k) on, given the cell's low corner.
template <class CellTest>
bool someFaceCell(const ParamGrid& grid, int32_t face, int64_t j, int64_t k, CellTest test)
{
    for (int64_t c = j; c + 1 < grid.mCountS; ++c)
        for (int64_t r = k; r + 1 < grid.mCountT; ++r)
            if (grid.node(static_cast<uint32_t>(c), static_cast<uint32_t>(r)).mFace == face && test(c, r))
                return true;
    return false;
}

// How many nodes beyond a cell's sides its piece reads: a piece of degree d on a span reads the
// knots d - 1 spans beyond either end. A region net cut by extra knot lines (a refined face's
// cells) has spans shorter than the grip's knot intervals, so a node moved off the knot lines two
// cells away still bends the piece.
int64_t pieceReach(const ParamGrid& grid)
{
    const CorvexSurface* surface = grid.ownerSurface();
    return surface == nullptr ? 2 : std::max<int64_t>(1, surface->degree() - 1);
}

// Whether every cell of the face from (j, k) on, and the nodes round it as far as its piece
// reads, sits on the grid's knot lines; with ownSector, the nodes past the sector's spokes
// (below a zero knot) are not asked.
bool isFaceUndistorted(const ParamGrid& grid, int32_t face, int64_t j, int64_t k, double tol, bool ownSector = false)
{
    const int64_t cs = grid.mCountS;
    const int64_t ct = grid.mCountT;
    const int64_t reach = pieceReach(grid);
    return !someFaceCell(grid, face, j, k, [&](int64_t c, int64_t r) {
        for (int64_t dc = -reach; dc <= 1 + reach; ++dc)
            for (int64_t dr = -reach; dr <= 1 + reach; ++dr) {
                // The cell's four nodes and the nodes beside its sides, not its far corners.
                const bool side = (dc >= 0 && dc <= 1) || (dr >= 0 && dr <= 1);
                const int64_t nc = c + dc;
                const int64_t nr = r + dr;
                if (!side || nc < 0 || nr < 0 || nc >= cs || nr >= ct)
                    continue;
                if (ownSector && (grid.knot(1, static_cast<uint32_t>(nc)) < -tol ||
                                  grid.knot(2, static_cast<uint32_t>(nr)) < -tol))
                    continue;
                if (!isNodeOnKnots(grid, nc, nr, tol))
                    return true;
            }
        return false;
    });
}

// Whether a cell of the face from (j, k) on has a corner at the grip, the region's origin.
bool faceMeetsGrip(const ParamGrid& grid, int32_t face, int64_t j, int64_t k, double tol)
{
    return someFaceCell(grid, face, j, k, [&](int64_t c, int64_t r) {
        for (int64_t dc = 0; dc <= 1; ++dc)
            for (int64_t dr = 0; dr <= 1; ++dr) {
                const GridNode& n = grid.node(static_cast<uint32_t>(c + dc), static_cast<uint32_t>(r + dr));
                if (std::abs(n.mS) <= tol && std::abs(n.mT) <= tol)
                    return true;
            }
        return false;
    });
}

// Whether the star net read the grip's own knots (own: built from no plane) on every row and
// column round it. A node that a face of uneven sides moved off them (the far corner of a face
// stretched along both its sides at the grip moves both the row and the column) changes the
// net's pieces round the grip, even on faces whose cells sit on the knot lines.
bool netReadsOwnKnots(const GripNetBuilder& read, const GripNetBuilder& own, double tol)
{
    for (int32_t k = 0; k < 6; ++k) {
        if (read.mKnots[k].size() != own.mKnots[k].size())
            return false;
        for (std::size_t i = 0; i < read.mKnots[k].size(); ++i)
            if (!nearlyEqual(read.mKnots[k].mVec[i], own.mKnots[k].mVec[i], tol))
                return false;
    }
    return true;
}

// A face of the star's neighbourhood (not of its ring) that the region's cells lay out
// distorted: a side of a non-uniform face slants them there, so the plain pieces the star steps
// would lay follow the face's own box and part from the region's pieces next to them.
bool isDistortedRegionFace(const ParamGrid& grid, int32_t face, const sorted_vector<uint32_t>* regionFaces,
                           const sorted_vector<uint32_t>* ringFaces, double tol, bool ownSector)
{
    const auto f = static_cast<uint32_t>(face);
    return regionFaces != nullptr && regionFaces->contains(f) && !(ringFaces != nullptr && ringFaces->contains(f)) &&
           !isFaceUndistorted(grid, face, 0, 0, tol, ownSector);
}

// Every node of the group from (j, k) to (L, m) and its start cell's face box were placed: a
// quadrant the region does not grow (at a star) leaves its nodes at DBL_MAX.
bool isGroupPlaced(const ParamGrid& grid, int64_t j, int64_t L, int64_t k, int64_t m)
{
    const auto placed = [](double x) { return std::fabs(x) < DBL_MAX; };
    for (int64_t c = j; c <= L; ++c)
        for (int64_t r = k; r <= m; ++r) {
            const GridNode& n = clampedGridNode(grid, c, r);
            if (!placed(n.mS) || !placed(n.mT))
                return false;
        }
    const ParamBox b = sortedFaceBox(grid.node(static_cast<uint32_t>(j), static_cast<uint32_t>(k)));
    return placed(b.sMin) && placed(b.sMax) && placed(b.tMin) && placed(b.tMax);
}

// An interval's length as the grip's plain pieces read it: an unknown one (negative) counts
// as 1, one that is no number as 0.
double knotLength(double k)
{
    if (!std::isfinite(k))
        return 0.0;
    return k < 0.0 ? 1.0 : k;
}

// Whether cell (j, k) starts its group, no cell of the group left of it or below it; the
// group's exclusive end column L and row m then.
bool startsGroup(const ParamGrid& grid, int64_t j, int64_t k, int64_t& L, int64_t& m)
{
    const int32_t group = grid.node(static_cast<uint32_t>(j), static_cast<uint32_t>(k)).mGroup;
    if ((j > 0 && groupOfCell(grid, {j - 1, k}) == group) || (k > 0 && groupOfCell(grid, {j, k - 1}) == group))
        return false;
    const int64_t cs = grid.mCountS;
    const int64_t ct = grid.mCountT;
    L = j + 1;
    while (L < cs - 1 && groupOfCell(grid, {L, k}) == group)
        ++L;
    m = k + 1;
    while (m < ct - 1 && groupOfCell(grid, {j, m}) == group)
        ++m;
    return true;
}

// Whether the group's opposite sides are as long as each other in the region: its patch is then
// the net's over the rectangle, no strips taken from its neighbours.
bool isGroupRectangle(const ParamGrid& grid, int64_t j, int64_t L, int64_t k, int64_t m, double tol)
{
    const auto s = [&](int64_t c, int64_t r) { return clampedGridNode(grid, c, r).mS; };
    const auto t = [&](int64_t c, int64_t r) { return clampedGridNode(grid, c, r).mT; };
    return nearlyEqual(s(L, m) - s(j, m), s(L, k) - s(j, k), tol) &&
           nearlyEqual(t(L, m) - t(L, k), t(j, m) - t(j, k), tol);
}

// The outer knot spans of the net from the grip's own B-spline: the star net fills only the
// two spans round the grip, and a group out there would otherwise get a zero patch.
void fillOuterSpans(const StarKnots& sKnots, const StarKnots& tKnots, StarBlendNet& net)
{
    if (sKnots.size() != 5 || tKnots.size() != 5)
        return;
    double s[13] = {};
    double t[13] = {};
    const BezierBasis bs = BezierBasis::find(sKnots.mVec.data(), 5);
    const BezierBasis bt = BezierBasis::find(tKnots.mVec.data(), 5);
    // A span of no length (a repeated knot) has no piece; restricting it would overwrite the
    // end rows its neighbours share with it.
    for (int32_t n = 0; n < 4; ++n) {
        if (sKnots.mVec[n + 1] > sKnots.mVec[n])
            bs.restrict(n, 0.0, 1.0, s + 3 * n);
        if (tKnots.mVec[n + 1] > tKnots.mVec[n])
            bt.restrict(n, 0.0, 1.0, t + 3 * n);
    }
    for (int32_t r = 0; r < 13; ++r)
        for (int32_t c = 0; c < 13; ++c)
            net.v[r][c] = std::isfinite(s[r] * t[c]) ? s[r] * t[c] : 0.0;
}

} // namespace

void fillStarBlendNet(const StarKnots& sKnots, const StarKnots& tKnots, const double* starNet, StarBlendNet& net)
{
    net = StarBlendNet{};
    fillOuterSpans(sKnots, tKnots, net);
    if (starNet == nullptr)
        return;
    for (int32_t i = 0; i < 7; ++i)
        for (int32_t j = 0; j < 7; ++j)
            net.v[i + 3][j + 3] = std::isfinite(starNet[j * 7 + i]) ? starNet[j * 7 + i] : 0.0;
}

std::pair<double, double> turnPoint(double x, double y, int32_t turns)
{
    switch (mod4(turns)) {
    case 1: return {y, -x};
    case 2: return {-x, -y};
    case 3: return {-y, x};
    default: return {x, y};
    }
}

std::pair<int32_t, int32_t> turnIndex(int32_t i, int32_t j, int32_t orderU, int32_t orderV, int32_t code)
{
    switch (mod4(code)) {
    case 1: return {orderV - 1 - j, i};
    case 2: return {orderU - 1 - i, orderV - 1 - j};
    case 3: return {j, orderU - 1 - i};
    default: return {i, j};
    }
}

ElemRef findOrCreateStarElem(CorvexSurface& surface, const ElemOrigin& origin, uint32_t grip, uint32_t face,
                             int64_t j, int64_t k, const ParamGrid& grid, bool plainNet)
{
    FnBFun fn(&surface);
    const uint64_t bound = kElemListCount * fn.get()->elemCache().maxListSize() + 1;
    uint64_t seen = 0;
    for (ElemRef e = fn.getFaceHeadElem(face); e.exists() && seen < bound; e = e.nextOnFace(), ++seen)
        if (e.grip() == grip)
            return e;

    const double tol = grid.tolerance();
    if (isFaceUndistorted(grid, static_cast<int32_t>(face), j, k, tol) &&
        (plainNet || !faceMeetsGrip(grid, static_cast<int32_t>(face), j, k, tol)))
        return fn.createElem(origin, grip, face);

    ElemRef e = fn.createExplicitElem(grip, face);
    const int32_t g = static_cast<int32_t>(e.grid());
    FnPatch patches(&surface);
    for (int64_t c = j; c + 1 < static_cast<int64_t>(grid.mCountS); ++c)
        for (int64_t r = k; r + 1 < static_cast<int64_t>(grid.mCountT); ++r) {
            const GridNode& n = grid.node(static_cast<uint32_t>(c), static_cast<uint32_t>(r));
            if (n.mFace != static_cast<int32_t>(face))
                continue;
            const ParamBox b = sortedFaceBox(n);
            patches.insertGridKnot(g, 1, b.sMin, tol);
            patches.insertGridKnot(g, 1, b.sMax, tol);
            patches.insertGridKnot(g, 2, b.tMin, tol);
            patches.insertGridKnot(g, 2, b.tMax, tol);
        }
    return ElemRef(e.elem(), &surface);
}

void placeGroupPatch(CorvexSurface& surface, uint32_t grip, int64_t j, int64_t L, int64_t k, int64_t m,
                     const ParamGrid& grid, const BezierPatch<double>& patch, bool plainNet)
{
    const GridNode& start = clampedGridNode(grid, j, k);
    if (start.mFace < 0)
        return;
    const int32_t code = cellQuarterTurns(start.mFaceLo, start.mFaceHi);
    const auto [x, y] =
        turnPoint(grid.knot(1, static_cast<uint32_t>(j)), grid.knot(2, static_cast<uint32_t>(k)), -code);
    // The turn is kept as the code 0-3 the Elem records read.
    const ElemOrigin origin{start.mFaceLo[0] - x, start.mFaceLo[1] - y, static_cast<uint32_t>(mod4(-code))};
    const ElemRef e = findOrCreateStarElem(surface, origin, grip, static_cast<uint32_t>(start.mFace), j, k, grid, plainNet);

    writeGroupPatch(surface, e, j, L, k, m, grid, patch);
}

void writeGroupPatch(CorvexSurface& surface, const ElemRef& e, int64_t j, int64_t L, int64_t k, int64_t m,
                     const ParamGrid& grid, const BezierPatch<double>& patch)
{
    const double tol = grid.tolerance();
    const GridNode& start = clampedGridNode(grid, j, k);
    const int32_t code = cellQuarterTurns(start.mFaceLo, start.mFaceHi);
    ParamBox box;
    for (int64_t c = j; c < L && c + 1 < static_cast<int64_t>(grid.mCountS); ++c)
        for (int64_t r = k; r < m && r + 1 < static_cast<int64_t>(grid.mCountT); ++r) {
            const ParamBox b = sortedFaceBox(grid.node(static_cast<uint32_t>(c), static_cast<uint32_t>(r)));
            box.mAxes = ST_PARAMETER;
            box.expand(b.sMin, b.tMin, 0.0);
            box.expand(b.sMax, b.tMax, 0.0);
        }
    FnBFun fn(&surface);
    const ElementStore& elems = fn.get()->elemCache();
    if (!elems.hasGrid(e.elem()))
        return;
    const int32_t g = static_cast<int32_t>(elems.getGrid(e.elem()));
    const int32_t u = patch.getOrderU();
    const int32_t v = patch.getOrderV();
    FnPatch patches(&surface);
    const int32_t p = patches.createPatch(u | (v << 16), 1, -1).index();
    for (int32_t i = 0; i < u; ++i)
        for (int32_t jj = 0; jj < v; ++jj) {
            const auto [tu, tv] = turnIndex(i, jj, u, v, code);
            patches.setPatchValue(p, tv * u + tu, patch.getPoint(i, jj));
        }
    // The Elem's grid holds the lines of the face's cells from the first group's on, up and to
    // the right; round a star corner a face's cells in the region need not lie so (three of
    // them in an L round the corner), and a box off those lines fell outside the grid.
    patches.insertGridKnot(g, 1, box.sMin, tol);
    patches.insertGridKnot(g, 1, box.sMax, tol);
    patches.insertGridKnot(g, 2, box.tMin, tol);
    patches.insertGridKnot(g, 2, box.tMax, tol);
    const PatchGridHandle h(&surface, g);
    const int32_t c0 = h.findKnotSpan(1, box.sMin, tol);
    const int32_t c1 = h.findKnotSpan(1, box.sMax, tol);
    const int32_t r0 = h.findKnotSpan(2, box.tMin, tol);
    const int32_t r1 = h.findKnotSpan(2, box.tMax, tol);
    for (int32_t c = c0; c < c1; ++c)
        for (int32_t r = r0; r < r1; ++r)
            patches.setGridCell(g, c, r, p);
}

bool acceptsFace(int32_t face, const sorted_vector<uint32_t>* supportFaces, const sorted_vector<uint32_t>* regionFaces,
                 const sorted_vector<uint32_t>* ringFaces)
{
    if (face < 0)
        return false;
    const auto f = static_cast<uint32_t>(face);
    if (supportFaces == nullptr || supportFaces->contains(f))
        return true;
    // The star steps after this one lay the grip over its region and ring faces.
    return !(regionFaces != nullptr && regionFaces->contains(f)) && !(ringFaces != nullptr && ringFaces->contains(f));
}

StarKnots starRegionKnots(const KnotVector& knots, int32_t axis)
{
    const int32_t nS = std::clamp(knots.mSCount, 0, knots.size());
    const int32_t count = axis == 1 ? nS : knots.size() - nS;
    const int32_t base = axis == 1 ? 0 : nS;
    // Laid out from the anchor outwards, behind first: a knot per interval, repeated where the
    // interval is zero.
    std::vector<double> behind;
    std::vector<double> ahead{0.0};
    for (int32_t i = 0; i < (count + 1) / 2; ++i) {
        const int32_t a = base + count / 2 + i;
        const int32_t b = base + (count - 1) / 2 - i;
        if (a < knots.size())
            ahead.push_back(ahead.back() + knotLength(knots.mIntervals[a]));
        if (b >= base)
            behind.push_back((behind.empty() ? 0.0 : behind.back()) - knotLength(knots.mIntervals[b]));
    }
    StarKnots out;
    out.mVec.assign(behind.rbegin(), behind.rend());
    out.mVec.insert(out.mVec.end(), ahead.begin(), ahead.end());
    return out;
}

namespace {

// Lays the patches of the grip with the knots given (netKnots, the net's, with the intervals past
// stars completed); distortedOnly keeps to the region faces whose cells the region lays out
// distorted; onlyFaces, when given, keeps to those faces in every quadrant the region grew.
void layRegionPatches(CorvexSurface& surface, uint32_t grip, StarRegion& region, const KnotVector& netKnots,
                      const sorted_vector<uint32_t>* ringFaces, const sorted_vector<uint32_t>* regionFaces,
                      const sorted_vector<uint32_t>* supportFaces, bool distortedOnly,
                      const sorted_vector<uint32_t>* onlyFaces = nullptr)
{
    ParamGrid& grid = region.mGrid;
    grid.groupCells();
    const double tol = region.tolerance();

    // The spans lie where the net's knots do: past a star the net reads the completed interval
    // (the shorter spoke across), as the region's cells do once a knot line halved that spoke.
    // Read as a whole unit, the span reached past those cells, and spoke 1's first grip kept
    // 0.0167 out to the far side of the halved face beyond spoke 0 (the last star face 0.024 over).
    const StarKnots sKnots = starRegionKnots(netKnots, 1);
    const StarKnots tKnots = starRegionKnots(netKnots, 2);

    StarBlendNet net;
    bool plainNet = true;
    {
        GripNetBuilder builder;
        builder.mSurface = &surface;
        double r[49] = {};
        builder.buildKnots(netKnots, region.mGrid.netPlane(), tol);
        computeGripNetFromKnots(builder, r);
        // Without its knots in the grid the star net is blank: the plain function stands.
        fillStarBlendNet(sKnots, tKnots, builder.hasKnots() ? r : nullptr, net);
        GripNetBuilder own;
        own.mSurface = &surface;
        own.buildKnots(netKnots, GripNetPlane{}, tol);
        plainNet = !builder.hasKnots() || netReadsOwnKnots(builder, own, tol);
    }
    const GroupPatchInput in{grid, sKnots, tKnots, tol, net};

    BezierPatchFixed<4, 4, double> p4;
    BezierPatchFixed<7, 7, double> p7;
    BezierPatchFixed<7, 2, double> strip;
    const int64_t cs = grid.mCountS;
    const int64_t ct = grid.mCountT;
    // A star sector's region asks its own sector's nodes only whether a face is distorted: past
    // its spokes the sectors beside lay their own faces. Asked there too, it took the plain faces
    // along a spoke with an uneven face on its other side, and laid the star's grip on them from
    // its sector knots, which read behind the star the spoke before the sector where the star
    // steps read the mean of the spokes across (with a line carried onto that spoke those faces
    // and the star face beside were 0.0012 to 0.0067 over). Under cap types 1 and 2 the star
    // system solves the star's faces from the pieces round them in every sector at once, and
    // where another fault is left round the star the sum there moved with them (2e-4 more); round
    // a star of valence 3 a spoke grip's pieces on those faces part from those beside them, and
    // with the star's grip alone off the region the sum missed more (0.019 for 0.016 beside the
    // ring pair). Both keep the region's pieces there.
    const bool ownSector = distortedOnly && surface.capType() == G0CAPS &&
                           VertHandle(FnGrip(surface).getGripVert(static_cast<int32_t>(grip)), &surface).compassCount() > 3;
    // Only a face with uneven sides slants the region's cells. Without one, the nodes off the
    // knot lines round a star are those of the quadrants left to the star steps (or the star's
    // own), and the star steps' plain pieces stand on its faces: the region's, read from those
    // nodes, missed by 1/144 round the stars beside an even flagged face.
    bool slanted = false;
    for (int64_t j = 0; j + 1 < cs && !slanted; ++j)
        for (int64_t k = 0; k + 1 < ct && !slanted; ++k) {
            const int32_t face = grid.node(static_cast<uint32_t>(j), static_cast<uint32_t>(k)).mFace;
            slanted = face != -1 && hasUnevenSides(surface, face);
        }
    for (int64_t j = 0; j + 1 < cs; ++j)
        for (int64_t k = 0; k + 1 < ct; ++k) {
            const GridNode& cell = grid.node(static_cast<uint32_t>(j), static_cast<uint32_t>(k));
            if (cell.mGroup == -1 || cell.mFace == -1)
                continue;
            // A sector's region lays its own sector only: the ones beside it lay theirs. A compound
            // grip's has no other region to lay the sector before it, which a spoke grip spans.
            if (onlyFaces != nullptr && !onlyFaces->contains(static_cast<uint32_t>(cell.mFace)))
                continue;
            if (region.mSectorOnly && onlyFaces == nullptr &&
                (grid.knot(1, static_cast<uint32_t>(j)) < -tol || grid.knot(2, static_cast<uint32_t>(k)) < -tol))
                continue;
            const bool starStepsFace =
                onlyFaces == nullptr && (distortedOnly || !acceptsFace(cell.mFace, supportFaces, regionFaces, ringFaces));
            if (starStepsFace && !(slanted && isDistortedRegionFace(grid, cell.mFace, regionFaces, ringFaces, tol, ownSector)))
                continue;
            int64_t L = 0;
            int64_t m = 0;
            if (!startsGroup(grid, j, k, L, m))
                continue;

            if (starStepsFace && !isGroupPlaced(grid, j, L, k, m))
                continue;
            buildGroupPatch(in, j, L, k, m, p4);
            if (isGroupRectangle(grid, j, L, k, m, tol)) {
                placeGroupPatch(surface, grip, j, L, k, m, grid, p4, plainNet);
                continue;
            }

            struct Side {
                GridStep start;
                int32_t at[2];
                int32_t inner[2];
                bool skipped;
            };
            const Side sides[4] = {
                {{j, k, 1}, {0, 0}, {0, 1}, k == 0},
                {{L, k, 0}, {6, 0}, {5, 0}, L == cs - 1},
                {{L, m, 3}, {6, 6}, {6, 5}, m == ct - 1},
                {{j, m, 2}, {0, 6}, {1, 6}, j == 0},
            };
            bool elevated = false;
            for (const Side& side : sides) {
                bool full = false;
                if (side.skipped || !buildSideStrip(side.start, in, strip, full))
                    continue;
                if (!elevated) {
                    p7.assignElevated(p4);
                    elevated = true;
                }
                // Direction 0 moves +v, 1 +u, 2 -v, 3 -u.
                static constexpr int32_t kDu[4] = {0, 1, 0, -1};
                static constexpr int32_t kDv[4] = {1, 0, -1, 0};
                const int32_t d = side.start.direction;
                // A side on a triple knot of the grip is a kink of its function: the strip, read
                // from the neighbour's slope across, would carry that slope over it, and its side
                // row, blended with the neighbour's rows, read half the function along the side
                // (0.1 off on an uneven face). The group patch reads the side's own knots there.
                if (knotLineAlongMultiplicity(side.start, in) >= 3)
                    continue;
                for (int32_t i = full ? 0 : 2; i <= (full ? 6 : 4); ++i) {
                    p7.setPoint(side.at[0] + i * kDu[d], side.at[1] + i * kDv[d], strip.getPoint(i, 0));
                    p7.setPoint(side.inner[0] + i * kDu[d], side.inner[1] + i * kDv[d], strip.getPoint(i, 1));
                }
            }
            if (elevated)
                placeGroupPatch(surface, grip, j, L, k, m, grid, p7, plainNet);
            else
                placeGroupPatch(surface, grip, j, L, k, m, grid, p4, plainNet);
        }
}

} // namespace

bool layNetExcessOverOwnKnots(CorvexSurface& surface, uint32_t grip, StarRegion& region,
                              const sorted_vector<uint32_t>& faces)
{
    KnotVector knots;
    getGripKnots(surface, grip, knots);
    KnotVector completed = knots;
    completeIntervalsPastStars(surface, grip, completed);
    return layNetExcessOverKnots(surface, grip, region, knots, completed, faces);
}

bool layNetExcessOverKnots(CorvexSurface& surface, uint32_t grip, StarRegion& region, const KnotVector& knots,
                           const KnotVector& completed, const sorted_vector<uint32_t>& faces)
{
    ParamGrid& grid = region.mGrid;
    const double tol = region.tolerance();
    GripNetBuilder read;
    GripNetBuilder own;
    read.mSurface = &surface;
    own.mSurface = &surface;
    read.buildKnots(completed, grid.netPlane(), tol);
    own.buildKnots(completed, GripNetPlane{}, tol);
    if (!read.hasKnots() || !own.hasKnots() || netReadsOwnKnots(read, own, tol))
        return false;
    double r[49] = {};
    double o[49] = {};
    computeGripNetFromKnots(read, r);
    computeGripNetFromKnots(own, o);
    // Both nets take the outer spans from the grip's own B-spline: the excess has none there.
    StarBlendNet net;
    for (int32_t i = 0; i < 7; ++i)
        for (int32_t j = 0; j < 7; ++j) {
            const double d = r[j * 7 + i] - o[j * 7 + i];
            net.v[i + 3][j + 3] = std::isfinite(d) ? d : 0.0;
        }
    const StarKnots sKnots = starRegionKnots(knots, 1);
    const StarKnots tKnots = starRegionKnots(knots, 2);
    const GroupPatchInput in{grid, sKnots, tKnots, tol, net};
    grid.groupCells();
    BezierPatchFixed<4, 4, double> p4;
    const int64_t cs = grid.mCountS;
    const int64_t ct = grid.mCountT;
    bool laid = false;
    for (int64_t j = 0; j + 1 < cs; ++j)
        for (int64_t k = 0; k + 1 < ct; ++k) {
            const GridNode& cell = grid.node(static_cast<uint32_t>(j), static_cast<uint32_t>(k));
            if (cell.mGroup == -1 || cell.mFace == -1 || !faces.contains(static_cast<uint32_t>(cell.mFace)))
                continue;
            // A sector's region lays its own sector only, as its patches do.
            if (region.mSectorOnly && (grid.knot(1, static_cast<uint32_t>(j)) < -tol ||
                                       grid.knot(2, static_cast<uint32_t>(k)) < -tol))
                continue;
            int64_t L = 0;
            int64_t m = 0;
            // A slanted group's patch takes strips from its neighbours: its excess is not the
            // nets' difference alone.
            if (!startsGroup(grid, j, k, L, m) || !isGroupPlaced(grid, j, L, k, m) ||
                !isGroupRectangle(grid, j, L, k, m, tol))
                continue;
            buildGroupPatch(in, j, L, k, m, p4);
            const ElemRef e = FnBFun(&surface).createExplicitElem(grip, static_cast<uint32_t>(cell.mFace));
            writeGroupPatch(surface, e, j, L, k, m, grid, p4);
            laid = true;
        }
    return laid;
}

void buildStarRegionPatches(CorvexSurface& surface, uint32_t grip, StarRegion& region,
                            const sorted_vector<uint32_t>* ringFaces, const sorted_vector<uint32_t>* regionFaces,
                            const sorted_vector<uint32_t>* supportFaces)
{
    if (supportFaces != nullptr && supportFaces->empty())
        return;
    // An interval not known beyond the first (past a star) is completed as the grip's net
    // reads it.
    KnotVector completed;
    getGripKnots(surface, grip, completed);
    completeIntervalsPastStars(surface, grip, completed);
    layRegionPatches(surface, grip, region, completed, ringFaces, regionFaces, supportFaces, false);
}

void buildStarSectorPatches(CorvexSurface& surface, uint32_t grip, StarRegion& region, const KnotVector& knots,
                            const sorted_vector<uint32_t>& ringFaces, const sorted_vector<uint32_t>& regionFaces)
{
    layRegionPatches(surface, grip, region, knots, &ringFaces, &regionFaces, nullptr, true);
}

void buildRegionPatchesOn(CorvexSurface& surface, uint32_t grip, StarRegion& region,
                          const sorted_vector<uint32_t>& faces, const KnotVector* netKnots)
{
    KnotVector completed;
    if (netKnots == nullptr) {
        getGripKnots(surface, grip, completed);
        completeIntervalsPastStars(surface, grip, completed);
    }
    layRegionPatches(surface, grip, region, netKnots ? *netKnots : completed, nullptr, nullptr, nullptr, false, &faces);
}

void buildCompoundSectorPatches(CorvexSurface& surface, uint32_t grip, StarRegion& region, const KnotVector& knots,
                                const sorted_vector<uint32_t>& faces)
{
    layRegionPatches(surface, grip, region, knots, nullptr, nullptr, nullptr, false, &faces);
}

} // namespace cx4
