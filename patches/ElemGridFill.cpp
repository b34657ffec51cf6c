#include "patches/ElemGridFill.h"

#include "bfun/ExBFun.h"
#include "bfun/ElemRef.h"
#include "bfun/FnBFun.h"
#include "bfun/GripKnots.h"
#include "cx4/KnotVector"
#include "cx4/mini_vector"
#include "foundation/Enums.h"
#include "geometry/ParamBox.h"
#include "navigation/IFacePos.h"
#include "navigation/IndexFrame.h"
#include "patches/ElemPlacement.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>

namespace cx4 {

namespace {

using Lines = mini_vector<double, 5>;

// The function's knot lines in the face's index space, ascending.
void collectKnotLines(const IndexFrame& frame, const KnotVector& knots, Lines& sLines, Lines& tLines)
{
    const bool odd = (frame.turns() & 1) != 0;
    // The anchor lies on a knot line of an axis with an even interval count; a turned frame
    // carries the grip's S axis onto the face's T axis.
    const bool sEven = knots.mSCount % 2 == 0;
    const bool tEven = knots.getTCount() % 2 == 0;
    if (odd ? tEven : sEven)
        sLines.push_back(frame.x());
    if (odd ? sEven : tEven)
        tLines.push_back(frame.y());
    for (int32_t d = 0; d < 4; ++d) {
        double sum = 0.0;
        for (int32_t i = 0; i < knots.getSideCount(d); ++i) {
            sum += std::max(0.0, knots.getInterval(d, i));
            Point<2, double, 1> offset{0.0, 0.0, 1.0};
            switch (d) {
            case NORTH: offset.y = sum; break;
            case EAST: offset.x = sum; break;
            case SOUTH: offset.y = -sum; break;
            default: offset.x = -sum; break;
            }
            Point<2, double, 1> p;
            frame.transformPoint(offset, p);
            const bool tLine = (d == NORTH || d == SOUTH) != odd;
            if (tLine)
                tLines.push_back(p.y);
            else
                sLines.push_back(p.x);
        }
    }
    std::sort(sLines.data(), sLines.data() + sLines.size());
    std::sort(tLines.data(), tLines.data() + tLines.size());
}

// The box of a four-sided face of uneven sides takes its lengths from the sides at its first
// corner and stretches the sides across to them. A function placed at another corner reads its
// knot intervals in box units, so where that corner's sides are shorter or longer than the box
// it read them as the box's (the short side as long: sums off by up to 0.47). True, with the
// factors that scale its knot lines away from the corner, where the frame's anchor is such a
// corner.
bool cornerSidesOffTheBox(IFacePos& it, const IndexFrame& frame, double tol, double& sFactor, double& tFactor)
{
    if (!it.hasCachedSideLengths() || it.getLinkCount() != 4 || it.hasReflexCorner())
        return false;
    const ParamBox box = it.getParamBox();
    if (box.mAxes == 0)
        return false;
    const bool low[2] = {std::fabs(frame.x() - box.sMin) <= tol, std::fabs(frame.y() - box.tMin) <= tol};
    const bool high[2] = {std::fabs(frame.x() - box.sMax) <= tol, std::fabs(frame.y() - box.tMax) <= tol};
    if (!(low[0] || high[0]) || !(low[1] || high[1]))
        return false;
    // Side 0 runs along S from the first corner, side 3 back down T to it.
    const double alongS = it.getSideLength(low[1] ? 0 : 2);
    const double alongT = it.getSideLength(low[0] ? 3 : 1);
    const double boxS = box.sMax - box.sMin;
    const double boxT = box.tMax - box.tMin;
    if (!(alongS > tol) || !(alongT > tol) || !(boxS > tol) || !(boxT > tol) ||
        (std::fabs(alongS - boxS) <= tol && std::fabs(alongT - boxT) <= tol))
        return false;
    sFactor = boxS / alongS;
    tFactor = boxT / alongT;
    return true;
}

int32_t patchIn(const PatchGridHandle& grid, int32_t c, int32_t r)
{
    const PatchHandle p = grid.patchAt(c, r);
    return p.index();
}

} // namespace

namespace {

// As fillElemGrid, the knot lines scaled away from the frame's anchor by the factors.
void fillElemGridAlong(CorvexSurface& surface, ElementIndex elem, const IndexFrame& frame, const KnotVector& knots,
                       double scale, double sFactor, double tFactor)
{
    FnBFun fn(&surface);
    const ElementStore& store = fn.get()->elemCache();
    const uint32_t grid = store.getGrid(elem);
    const uint32_t faceIndex = store.getFace(elem);
    if (grid == kNoElem || faceIndex == kNoElem || !frame.isValid())
        return;
    const int32_t g = static_cast<int32_t>(grid);
    const int32_t face = static_cast<int32_t>(faceIndex);
    const double tol = surface.tolerance();
    FnPatch patches(&surface);
    if (!PatchGridHandle(&surface, g).isValid())
        return;

    IFacePos it(&surface, face);
    const bool reflex = PatchGridHandle(&surface, g).ownerFace().isValid() && it.hasReflexCorner();
    const ParamBox faceBox = it.getParamBox();

    // The face's corner lines.
    for (int32_t k = 0; k < it.getLinkCount(); ++k) {
        const Point<2, double, 1> p = it.getPosAt(k);
        patches.insertGridKnot(g, 1, p.x, tol);
        patches.insertGridKnot(g, 2, p.y, tol);
    }

    Lines sLines;
    Lines tLines;
    collectKnotLines(frame, knots, sLines, tLines);
    if (sFactor != 1.0 || tFactor != 1.0) {
        for (double& x : sLines)
            x = frame.x() + (x - frame.x()) * sFactor;
        for (double& y : tLines)
            y = frame.y() + (y - frame.y()) * tFactor;
    }
    const int32_t nS = static_cast<int32_t>(sLines.size());
    const int32_t nT = static_cast<int32_t>(tLines.size());
    if (nS < 2 || nT < 2 || faceBox.mAxes == 0)
        return;
    const double* s = sLines.data();
    const double* t = tLines.data();
    if (!(faceBox.sMin + tol < s[nS - 1] && s[0] < faceBox.sMax - tol &&
          faceBox.tMin + tol < t[nT - 1] && t[0] < faceBox.tMax - tol))
        return;
    for (int32_t i = 0; i < nS; ++i)
        if (faceBox.sMin + tol < s[i] && s[i] < faceBox.sMax - tol)
            patches.insertGridKnot(g, 1, s[i], tol);
    for (int32_t j = 0; j < nT; ++j)
        if (faceBox.tMin + tol < t[j] && t[j] < faceBox.tMax - tol)
            patches.insertGridKnot(g, 2, t[j], tol);

    const int32_t orders = packOrders(nS - 1, nT - 1);
    for (int32_t j = 0; j + 1 < nT; ++j)
        for (int32_t i = 0; i + 1 < nS; ++i) {
            const ParamBox piece(ST_PARAMETER, s[i], s[i + 1], t[j], t[j + 1]);
            if (!piece.overlaps(faceBox, false, tol))
                continue;
            const double sLo = std::max(s[i], faceBox.sMin);
            const double sHi = std::min(s[i + 1], faceBox.sMax);
            const double tLo = std::max(t[j], faceBox.tMin);
            const double tHi = std::min(t[j + 1], faceBox.tMax);
            PatchGridHandle handle(&surface, g);
            const int32_t c0 = handle.findSpan(sLo, tol);
            const int32_t c1 = std::min(handle.findSpan(sHi, tol), handle.getSCount());
            const int32_t r0 = handle.findKnotSpan(2, tLo, tol);
            const int32_t r1 = std::min(handle.findKnotSpan(2, tHi, tol), handle.getTCount());

            // Patches reaching beyond the piece are cut at its bounds.
            for (int32_t c = c0; c < c1; ++c)
                for (int32_t r = r0; r < r1; ++r) {
                    int32_t p = patchIn(PatchGridHandle(&surface, g), c, r);
                    if (p == -1)
                        continue;
                    const ParamBox d = PatchHandle(&surface, p).domain();
                    if (d.sMin < sLo - tol) {
                        const PatchHandle far = patches.splitPatch(p, 1, sLo);
                        if (far.index() != -1)
                            p = far.index();
                    }
                    if (sHi + tol < d.sMax)
                        patches.splitPatch(p, 1, sHi);
                    if (d.tMin < tLo - tol) {
                        const PatchHandle far = patches.splitPatch(p, 2, tLo);
                        if (far.index() != -1)
                            p = far.index();
                    }
                    if (tHi + tol < d.tMax)
                        patches.splitPatch(p, 2, tHi);
                }

            // Empty cells of the piece get patches: one shared patch for an empty piece.
            bool anyPatch = false;
            bool anyEmpty = false;
            for (int32_t c = c0; c < c1; ++c)
                for (int32_t r = r0; r < r1; ++r)
                    (patchIn(PatchGridHandle(&surface, g), c, r) == -1 ? anyEmpty : anyPatch) = true;
            if (!anyPatch && !reflex) {
                if (c0 < c1 && r0 < r1) {
                    const int32_t p = patches.createPatch(orders, 1).index();
                    for (int32_t c = c0; c < c1; ++c)
                        for (int32_t r = r0; r < r1; ++r)
                            patches.setGridCell(g, c, r, p);
                }
            } else if (anyEmpty) {
                for (int32_t c = c0; c < c1; ++c)
                    for (int32_t r = r0; r < r1; ++r) {
                        if (patchIn(PatchGridHandle(&surface, g), c, r) != -1)
                            continue;
                        if (reflex) {
                            ParamBox cell = PatchGridHandle(&surface, g).cellBox(c, r);
                            if (!it.containsBox(cell))
                                continue;
                        }
                        const int32_t p = patches.createPatch(orders, 1).index();
                        patches.setGridCell(g, c, r, p);
                    }
            }

            // Each patch once, at its first cell of the piece.
            for (int32_t c = c0; c < c1; ++c)
                for (int32_t r = r0; r < r1; ++r) {
                    const PatchGridHandle now(&surface, g);
                    const int32_t p = patchIn(now, c, r);
                    if (p == -1 || (c > 0 && patchIn(now, c - 1, r) == p) ||
                        (r > 0 && patchIn(now, c, r - 1) == p))
                        continue;
                    addBFunToPatch(surface, s, nS, t, nT, PatchHandle(&surface, p).domain(), scale, p);
                }
        }
}

} // namespace

void fillElemGrid(CorvexSurface& surface, ElementIndex elem, const IndexFrame& frame,
                  const KnotVector& knots, double scale)
{
    fillElemGridAlong(surface, elem, frame, knots, scale, 1.0, 1.0);
}

void fillElemGridAlongCornerSides(CorvexSurface& surface, ElementIndex elem, const IndexFrame& frame,
                                  const KnotVector& knots, double scale)
{
    FnBFun fn(&surface);
    const uint32_t face = fn.get()->elemCache().getFace(elem);
    double sFactor = 1.0;
    double tFactor = 1.0;
    if (face != kNoElem) {
        IFacePos it(&surface, static_cast<int32_t>(face));
        if (!cornerSidesOffTheBox(it, frame, surface.tolerance(), sFactor, tFactor))
            sFactor = tFactor = 1.0;
    }
    fillElemGridAlong(surface, elem, frame, knots, scale, sFactor, tFactor);
}

namespace {

// Puts an explicit Elem of the same grip and face in place of a plain one, its grid laid in
// frame with the grip's knot lines stretched by sFactor along S and tFactor along T. The grip's
// function is not cached yet while its Elems are laid: its knots are read. False, with the Elem
// left as it is, where the grip has none.
bool refillElemAlong(CorvexSurface& surface, FnBFun& fn, ElementIndex elem, const IndexFrame& frame, double sFactor,
                     double tFactor)
{
    const ElementStore& store = fn.get()->elemCache();
    const uint32_t grip = store.getGrip(elem);
    KnotVector knots;
    getGripKnots(surface, grip, knots);
    if (knots.size() == 0)
        return false;
    const uint32_t face = store.getFace(elem);
    const double scale = store.getScale(elem);
    fn.removeElem(elem);
    const ElemRef e = fn.createExplicitElem(grip, face);
    fillElemGridAlong(surface, e.elem(), frame, knots, scale, sFactor, tFactor);
    return true;
}

} // namespace

bool fillPlainElemAtUnevenCorner(CorvexSurface& surface, ElementIndex elem)
{
    FnBFun fn(&surface);
    const ElementStore& store = fn.get()->elemCache();
    if (!store.exists(elem) || store.hasGrid(elem))
        return false;
    const uint32_t face = store.getFace(elem);
    const ElemOrigin o = store.getOrigin(elem);
    if (face == kNoElem || o.turn > 3)
        return false;
    IFacePos it(&surface, static_cast<int32_t>(face));
    const IndexFrame frame(o.u, o.v, static_cast<int32_t>(o.turn));
    double sFactor = 1.0;
    double tFactor = 1.0;
    if (!cornerSidesOffTheBox(it, frame, surface.tolerance(), sFactor, tFactor))
        return false;
    // Only the side along the grip's first axis, its spoke, is read anew: read across the
    // spoke too, a star's compound grip whose spoke runs down the even side beside the short
    // one missed by more.
    if ((frame.turns() & 1) != 0)
        sFactor = 1.0;
    else
        tFactor = 1.0;
    if (sFactor == 1.0 && tFactor == 1.0)
        return false;
    return refillElemAlong(surface, fn, elem, frame, sFactor, tFactor);
}

bool fillPlainElemStretched(CorvexSurface& surface, ElementIndex elem, double anchorS, double anchorT, bool alongS,
                            double factor)
{
    FnBFun fn(&surface);
    const ElementStore& store = fn.get()->elemCache();
    if (!store.exists(elem) || store.hasGrid(elem) || !(factor > 0.0) ||
        std::fabs(factor - 1.0) <= surface.tolerance())
        return false;
    const uint32_t face = store.getFace(elem);
    const ElemOrigin o = store.getOrigin(elem);
    if (face == kNoElem || o.turn > 3)
        return false;
    // The grid scales about the frame's origin: moved so that the anchor stays where it is.
    const double u = alongS ? anchorS + (o.u - anchorS) * factor : o.u;
    const double v = alongS ? o.v : anchorT + (o.v - anchorT) * factor;
    return refillElemAlong(surface, fn, elem, IndexFrame(u, v, static_cast<int32_t>(o.turn)), alongS ? factor : 1.0,
                           alongS ? 1.0 : factor);
}

} // namespace cx4
