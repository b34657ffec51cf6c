// The explicit Bezier patches of a grip's blending function on faces next to star vertices:
// the whole-face bicubic split into quadrants, continued from the unlisted neighbours and
// averaged along the seams.
#include "patches/BFunPatch.h"

#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "cx4/mini_vector"
#include "geometry/BezierPatch.h"
#include "geometry/ParamBox.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "patches/ElemBezier.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "patches/GripElems.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace cx4 {

namespace {

using Quadrant = BezierPatchFixed<4, 4, double>;

int32_t clampRows(int32_t n) { return std::clamp(n, -1, 3); }

// The neighbour's strip as read, 4 x 4 and finite, with a usable width.
struct StripRead {
    Quadrant values;
    double width = 0.0;
};

bool readStrip(CorvexSurface& surface, const mini_vector<uint32_t, 16>& elems, int32_t link, double a,
               double b, StripRead& out)
{
    if (elems.empty())
        return false;
    double coefficients[16] = {};
    BezierOrders orders{0, 0};
    double width = 0.0;
    if (!computeElemBezier(surface, elems.data(), elems.data() + elems.size(), link, a, b, width,
                           coefficients, 16, orders))
        return false;
    if (orders != BezierOrders{4, 4} || !std::isfinite(width) || width <= 0.0)
        return false;
    for (int32_t k = 0; k < 16; ++k) {
        if (!std::isfinite(coefficients[k]))
            return false;
        out.values.data()[k] = coefficients[k];
    }
    out.width = width;
    return true;
}

// The last guard before a value is stored: every division above is guarded, but a patch that
// evaluates to NaN would poison every sum it takes part in.
double finiteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

void zeroPatch(Quadrant& patch) { std::fill(patch.data(), patch.data() + 16, 0.0); }

// The four quadrants of a face, seen one corner further on: what lay at corner k lies at
// corner k + 1, a point (x, y) of the unit face at (1 - y, x).
void turnQuadrants(Quadrant& p00, Quadrant& p10, Quadrant& p01, Quadrant& p11)
{
    const Quadrant in[2][2] = {{p00, p01}, {p10, p11}};
    Quadrant* out[2][2] = {{&p00, &p01}, {&p10, &p11}};
    for (int32_t qs = 0; qs < 2; ++qs)
        for (int32_t qt = 0; qt < 2; ++qt)
            for (int32_t i = 0; i < 4; ++i)
                for (int32_t j = 0; j < 4; ++j)
                    out[1 - qt][qs]->setPoint(3 - j, i, in[qs][qt].getPoint(i, j));
}

} // namespace

void buildElemPatches(BFunPatch& builder, int32_t grip, const std::vector<int32_t>& faces)
{
    std::vector<int32_t> sorted(faces);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    struct ListScope {
        BFunPatch& builder;
        ~ListScope()
        {
            builder.mFaces = nullptr;
            builder.mBuildingStarFace = false;
        }
    } scope{builder};
    builder.mFaces = &sorted;

    CorvexSurface& surface = builder.surface();
    for (const int32_t face : faces) {
        if (face < 0 || grip < 0)
            continue;
        ExBFun* bfun = FnBFun(&surface).get();
        if (bfun == nullptr)
            return;
        mini_vector<uint32_t, 16> elems;
        bfun->elemCache().gatherElems(static_cast<uint32_t>(grip), static_cast<uint32_t>(face), elems);
        if (elems.empty())
            continue;
        // With star frames the patches stand for the whole function: the Elem laid is one
        // that can hold a grid, and the grip's other Elems there go (buildFacePatches).
        ElementIndex elem = elems[0];
        builder.mBuildingStarFace = builder.starFace(face);
        if (builder.mBuildingStarFace)
            for (const uint32_t e : elems)
                if (elemList(e) == kFullElemList || elemList(e) == 3) {
                    elem = e;
                    break;
                }
        builder.buildFacePatches(elem);
    }
}

void BFunPatch::buildFacePatches(ElementIndex elem)
{
    FnBFun fn(mSurface);
    const ElementStore& store = fn.get()->elemCache();
    const int32_t face = static_cast<int32_t>(store.getFace(elem));
    // A face without area (zero knot intervals, or no four-sided index space) has no
    // quadrants to split into: its Elem keeps what it has.
    IFacePos box(mSurface, face, 0);
    const ParamBox faceBox = box.getParamBox();
    const double tol = mSurface->tolerance();
    if (!(faceBox.sMax - faceBox.sMin > tol && faceBox.tMax - faceBox.tMin > tol))
        return;
    // A packed plain piece has no grid field to own a grid with; it stays as it is.
    if (elemList(elem) != kFullElemList && elemList(elem) != 3)
        return;
    setGrip(static_cast<int32_t>(store.getGrip(elem)));
    if (mBuildingStarFace) {
        mini_vector<uint32_t, 16> others;
        fn.get()->elemCache().gatherElems(static_cast<uint32_t>(mGrip), static_cast<uint32_t>(face), others);
        for (const uint32_t e : others)
            if (e != elem)
                fn.removeElem(e);
        fn.setElemScale(elem, 1.0);
    }
    fn.createElemGrid(elem);
    const FaceKnotFrame frame = getFaceFrame(face);

    double whole[16];
    wholeFacePatch(frame, whole);
    Quadrant p00, p10, p01, p11;
    const struct {
        Quadrant* patch;
        double s0, t0;
    } quadrants[4] = {{&p00, 0.0, 0.0}, {&p10, 0.5, 0.0}, {&p01, 0.0, 0.5}, {&p11, 0.5, 0.5}};
    for (const auto& q : quadrants) {
        std::copy(whole, whole + 16, q.patch->data());
        q.patch->restrict(ParamBox(3, q.s0, q.s0 + 0.5, q.t0, q.t0 + 0.5));
    }

    // Rows a neighbour across side k fixes, less one: 2 across an ordinary edge.
    int32_t rows[4];
    bool regular[4];
    for (int32_t k = 0; k < 4; ++k) {
        rows[k] = 3 - spokeValue(linkOrNone(*mSurface, frame.mCornerLinks[k]).Edge);
        const VertHandle corner(frame.mCornerVerts[k], mSurface);
        corner.updateValence();
        regular[k] = corner.isValid() && corner.compassCount() == 4;
    }
    const auto faceOf = [](const LinkHandle& l) { return l.isValid() ? l.face().index() : -1; };
    const auto unlisted = [this](int32_t f) { return f != -1 && !isListed(f); };

    bool right = false, top = false, c1 = false, c2 = false, c3 = false;
    const bool continued = !(mWholeFaces && !mBuildingStarFace);
    const LinkHandle acrossRight = LinkHandle(frame.mCornerLinks[1], mSurface).opp();
    // A side that the face's box stretches (a non-uniform face's long side) is read two ways:
    // the face across lays its functions along its own length, in pieces of higher order
    // where its sides are uneven, which a bicubic quadrant here cannot follow for every grip.
    // Every grip keeps this face's own patch there, so that they sum as the face's do.
    const bool stretched1 = frame.mPerLine && std::fabs(frame.mT1Own - frame.mTOwn) > tol;
    const bool stretched2 = frame.mPerLine && std::fabs(frame.mS2Own - frame.mSOwn) > tol;
    const int32_t a1 = continued && !stretched1 ? faceOf(acrossRight) : -1;
    const LinkHandle acrossTop = LinkHandle(frame.mCornerLinks[2], mSurface).opp();
    const int32_t a2 = continued && !stretched2 ? faceOf(acrossTop) : -1;
    const auto doRight = [&] {
        if (a1 == -1)
            return;
        right = continueEdgeNeighbour(frame, rows[1], 1, a1, p10, p11);
        if (!right) {
            const int32_t d1 = faceOf(acrossRight.next().opp());
            if (regular[1] && unlisted(d1))
                c1 = continueCornerNeighbour(frame, rows[1], rows[0], 1, d1, p10);
            const int32_t d2 = faceOf(acrossRight.prev().opp());
            if (!c2 && regular[2] && unlisted(d2))
                c2 = continueCornerNeighbour(frame, rows[1], rows[2], 2, d2, p11);
        }
    };
    const auto doTop = [&] {
        if (a2 == -1)
            return;
        top = continueEdgeNeighbour(frame, rows[2], 2, a2, p01, p11);
        if (!top) {
            const int32_t d2 = faceOf(acrossTop.next().opp());
            if (!c2 && regular[2] && unlisted(d2))
                c2 = continueCornerNeighbour(frame, rows[1], rows[2], 2, d2, p11);
            const int32_t d3 = faceOf(acrossTop.prev().opp());
            if (regular[3] && unlisted(d3))
                c3 = continueCornerNeighbour(frame, rows[3], rows[2], 3, d3, p01);
        }
    };
    // Both neighbours write the far quadrant, and the one continued last stands there. A star
    // face continues a face of uneven sides last, on whichever side it lies, where the side they
    // share is even with the one across that face: the uneven face keeps its region's pieces,
    // which the grips round it read together. With the uneven face across side 1 the other
    // neighbour stood, and the star face parted from the uneven face at their far corner (a spoke
    // across the star from a pair one step out along spoke 1 cut: the star face beside the pair
    // missed by 0.0094, where its mirror image missed by 0.0012). Not where the shared side is
    // one of the uneven face's uneven sides (a pair on the ring beside the star face): swapped
    // there, some cuts did a little better but cap type 1's star solve beside a subdivided star
    // face came out 8e-7 further off; that case waits for its own trace.
    const bool topFirst = mBuildingStarFace && a1 != -1 && a2 != -1 && hasUnevenSides(*mSurface, a1) &&
                          !hasUnevenSides(*mSurface, a2) &&
                          !isUnevenSideEdge(*mSurface, linkOrNone(*mSurface, frame.mCornerLinks[1]).Edge);
    if (topFirst) {
        doTop();
        doRight();
    } else {
        doRight();
        doTop();
    }

    // Seams: quadrants meet with matching first derivatives once a neighbour moved one side.
    const int32_t last = right && top ? 2 : 3;
    const auto average = [](Quadrant& a, int32_t ai, int32_t aj, int32_t ani, int32_t anj, Quadrant& b,
                            int32_t bi, int32_t bj, int32_t bni, int32_t bnj) {
        const double v = (a.getPoint(ani, anj) + b.getPoint(bni, bnj)) / 2.0;
        a.setPoint(ai, aj, v);
        b.setPoint(bi, bj, v);
    };
    for (int32_t k = 0; k <= last; ++k) {
        if (right || c1)
            average(p00, 3, k, 2, k, p10, 0, k, 1, k);
        if (right || c2 || c3)
            average(p01, 3, k, 2, k, p11, 0, k, 1, k);
        if (top || c3)
            average(p00, k, 3, k, 2, p01, k, 0, k, 1);
        if (top || c1 || c2)
            average(p10, k, 3, k, 2, p11, k, 0, k, 1);
    }
    if (right || top || c1 || c2 || c3) {
        const double v = (p01.getPoint(3, 1) + p00.getPoint(3, 2)) / 2.0;
        p00.setPoint(3, 3, v);
        p10.setPoint(0, 3, v);
        p01.setPoint(3, 0, v);
        p11.setPoint(0, 0, v);
    }

    // The grid: the face's box in the Elem's frame, split at its middle.
    const ElemOrigin origin = fn.get()->elemCache().getOrigin(elem);
    const uint32_t q = origin.turn == kNoElem ? 0u : origin.turn & 3u;
    if (mBuildingStarFace) {
        // Built in the star's frame; the grid's cells lie in the Elem's.
        const int32_t turns = elemFrameTurns(face, q, frame.mCornerVerts[0]);
        for (int32_t k = 0; k < turns; ++k)
            turnQuadrants(p00, p10, p01, p11);
    }
    // An unturned grid is not aligned afterwards: on a star face, where any grip may lie
    // unturned with its origin off the face's, it takes the face's own coordinates.
    const bool faceCoordinates = mBuildingStarFace && q == 0;
    const auto toElem = [&](double s, double t) -> std::pair<double, double> {
        if (faceCoordinates)
            return {s, t};
        switch (q) {
        case 1: return {origin.v - t, s - origin.u};
        case 2: return {origin.u - s, origin.v - t};
        case 3: return {t - origin.v, origin.u - s};
        default: return {s - origin.u, t - origin.v};
        }
    };
    const auto lo = toElem(faceBox.sMin, faceBox.tMin);
    const auto hi = toElem(faceBox.sMax, faceBox.tMax);
    const double sA = std::min(lo.first, hi.first), sB = std::max(lo.first, hi.first);
    const double tA = std::min(lo.second, hi.second), tB = std::max(lo.second, hi.second);

    FnPatch patches(mSurface);
    const int32_t grid = ElemRef(elem, mSurface).patchGrid().index();
    for (const double s : {sA, (sA + sB) / 2.0, sB})
        patches.insertGridKnot(grid, 1, s, tol);
    for (const double t : {tA, (tA + tB) / 2.0, tB})
        patches.insertGridKnot(grid, 2, t, tol);
    const struct {
        const Quadrant* values;
        int32_t column, row;
    } cells[4] = {{&p00, 0, 0}, {&p10, 1, 0}, {&p01, 0, 1}, {&p11, 1, 1}};
    for (const auto& cell : cells) {
        const int32_t patch = patches.createPatch(0x40004, 1).index();
        // Written through one look-up of the cell's data, not one per value (1 M values at
        // 256 triangles).
        const PatchValues data = patches.getPatchData(patch);
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t i = 0; i < 4; ++i)
                data.set(static_cast<std::size_t>(i + 4 * j), finiteOrZero(cell.values->getPoint(i, j)));
        patches.setGridCell(grid, cell.column, cell.row, patch);
    }
}

int32_t BFunPatch::elemFrameTurns(int32_t face, uint32_t turn, int32_t corner) const
{
    // The Elem's frame starts its corners where a frame built from its origin would.
    IFace walk(mSurface, face, (4 - static_cast<int32_t>(turn)) % 4);
    for (int32_t i = 0, k = 0; i < walk.getLinkCount() && k < 4; ++i) {
        if (walk.getLinkKind(i) != 0)
            continue;
        if (walk.getVertIndex(i) == corner)
            return k;
        ++k;
    }
    return 0;
}

bool BFunPatch::continueEdgeNeighbour(const FaceKnotFrame& frame, int32_t rows, int32_t side,
                                      int32_t neighbour, Quadrant& first, Quadrant& second)
{
    if (isListed(neighbour))
        return false;
    const bool right = side == 1;
    const int32_t link = right ? frame.mCornerLinks[1] : linkOrNone(*mSurface, frame.mCornerLinks[2]).Opp;
    const double h = (right ? frame.mTOwn : frame.mSOwn) / 2.0;
    const double e = (right ? frame.mSOwn : frame.mTOwn) / 2.0;

    StripRead x1, x2;
    if (getFaceFrame(neighbour).mValid) {
        mini_vector<uint32_t, 16> elems;
        FnBFun(mSurface).get()->elemCache().gatherElems(static_cast<uint32_t>(mGrip),
                                                        static_cast<uint32_t>(neighbour), elems);
        // A neighbour whose function cannot be read leaves this face's own patch standing.
        if (!readStrip(*mSurface, elems, link, 0.0, h, x1) || !readStrip(*mSurface, elems, link, h, 2.0 * h, x2))
            return false;
        // Continued backwards across the edge over this face's half-width.
        x1.values.restrict(ParamBox(3, 0.0, 1.0, 0.0, -e / x1.width));
        x2.values.restrict(ParamBox(3, 0.0, 1.0, 0.0, -e / x2.width));
    } else {
        zeroPatch(x1.values);
        zeroPatch(x2.values);
    }

    // Once a knot line cut a spoke's first edge a star face takes the neighbour's value and slope
    // across the side, not its curvature: the grips' pieces there need not sum to zero in their
    // second derivative across it (beside the ring pair with sector 1's star face subdivided, the
    // last sector's star face continued the face past it along spoke 0, whose grips' curvature
    // rows summed 1/240 short, and missed by 0.0026). Round the stars of uncut spokes (the
    // centres of n-gons among them) the curvature rows stand: without them those missed by 0.022;
    // so do they in the seam pieces of cap types 1 and 2 (0.0011 beside a flagged face), but for
    // a neighbour at the corner of an uneven face off the star, whose grips read the uneven face
    // (the ring pair's case above: 0.0015 under cap type 1; with the pair at the star the seam
    // rows fit, 4.3e-4 became 6.9e-4 without them).
    const int32_t star = frame.mCornerVerts[0];
    const bool besideUneven = neighbour >= 0 && !vertTouchesUnevenFace(*mSurface, star) &&
                              touchesUnevenFace(*mSurface, static_cast<uint32_t>(neighbour));
    const bool slopeOnly = mBuildingStarFace && (mSurface->capType() == G0CAPS || besideUneven) &&
                           starSpokesStartApart(*mSurface, star);
    const int32_t n = slopeOnly ? std::min(clampRows(rows), 1) : clampRows(rows);
    for (int32_t i = 0; i <= n; ++i) {
        for (int32_t j = 0; j < 4; ++j) {
            if (right) {
                first.setPoint(3 - i, j, x1.values.getPoint(j, i));
                second.setPoint(3 - i, j, x2.values.getPoint(j, i));
            } else {
                first.setPoint(j, 3 - i, x1.values.getPoint(j, i));
                second.setPoint(j, 3 - i, x2.values.getPoint(j, i));
            }
        }
    }
    return true;
}

bool BFunPatch::continueCornerNeighbour(const FaceKnotFrame& frame, int32_t rowsA, int32_t rowsB,
                                        int32_t corner, int32_t diagonal, Quadrant& patch)
{
    if (isListed(diagonal) || corner < 1 || corner > 3)
        return false;
    StripRead x;
    const FaceKnotFrame& across = getFaceFrame(diagonal);
    if (across.mValid) {
        const int32_t k = across.cornerOf(frame.mCornerVerts[corner]);
        if (k == -1)
            return false; // no link of the diagonal face to read along
        const int32_t link = across.mCornerLinks[k];
        const double l = linkKnotInterval(mSurface, link);
        if (!(l > 0.0))
            return false;
        mini_vector<uint32_t, 16> elems;
        FnBFun(mSurface).get()->elemCache().gatherElems(static_cast<uint32_t>(mGrip),
                                                        static_cast<uint32_t>(diagonal), elems);
        if (!readStrip(*mSurface, elems, link, 0.0, l / 2.0, x))
            return false;
        const double along = (corner == 2 ? frame.mSOwn : frame.mTOwn) / l;
        const double into = (corner == 2 ? frame.mTOwn : frame.mSOwn) / 2.0 / x.width;
        x.values.restrict(ParamBox(3, 0.0, -along, 0.0, -into));
    } else {
        zeroPatch(x.values);
    }

    const int32_t na = clampRows(rowsA);
    const int32_t nb = clampRows(rowsB);
    for (int32_t i = 0; i <= na; ++i) {
        for (int32_t j = 0; j <= nb; ++j) {
            if (corner == 1)
                patch.setPoint(3 - i, j, x.values.getPoint(j, i));
            else if (corner == 2)
                patch.setPoint(3 - i, 3 - j, x.values.getPoint(i, j));
            else
                patch.setPoint(i, 3 - j, x.values.getPoint(j, i));
        }
    }
    return true;
}

} // namespace cx4
