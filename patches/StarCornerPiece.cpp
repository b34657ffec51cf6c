// Star corner pieces of a grip on the faces round a star vertex, and their join across a
// spoke edge.
#include "bfun/ElementStore.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "cx4/KnotVector"
#include "cx4/mini_vector"
#include "navigation/IFacePos.h"
#include "navigation/IndexFrame.h"
#include "patches/ElemPlacement.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "patches/StarCorner.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

#include <algorithm>
#include <utility>

namespace cx4 {

namespace {

constexpr int32_t kCubicOrders = 0x40004;

using KnotList = mini_vector<double, 5>;

// Coefficient of the face-frame patch that lands at (i, j) of the corner-frame patch.
std::pair<int32_t, int32_t> rotatedPlace(int32_t code, int32_t i, int32_t j)
{
    // Each case sends the vertex's own coefficient to (0, 0). For code 1 the corner lies at sMin,
    // tMax, so face place (0, 3) becomes (3 - 3, 0) = (0, 0); local s then runs against face t,
    // and local t along face s.
    switch (code) {
    case 1: return {3 - j, i};
    case 2: return {3 - i, 3 - j};
    case 3: return {j, 3 - i};
    default: return {i, j};
    }
}

// A line within tol of a box side counts as lying on that side, not inside: in a box from 0 to 1
// with tol 0.001, 0.9995 is not inside.
bool insideOpen(double x, double lo, double hi, double tol) { return x > lo + tol && x < hi - tol; }

} // namespace

StarCornerFrame starCornerFrame(const ParamBox& box, double s, double t, double tol)
{
    const bool atSMin = box.sMin == s || (box.sMin >= s - tol && box.sMin <= s + tol);
    const bool atTMin = box.tMin == t || (box.tMin >= t - tol && box.tMin <= t + tol);
    StarCornerFrame f;
    Point<2, double, 1> far{0.0, 0.0, 1.0};
    if (atSMin && atTMin) {
        f.code = 0;
        far = {box.sMax, box.tMax, 1.0};
    } else if (atSMin) {
        f.code = 1;
        far = {box.sMax, box.tMin, 1.0};
    } else if (!atTMin) {
        f.code = 2;
        far = {box.sMin, box.tMin, 1.0};
    } else {
        f.code = 3;
        far = {box.sMin, box.tMax, 1.0};
    }
    // An odd code swaps the axes: a box 2 wide in s and 1 in t, seen from its corner at sMin, tMax
    // (code 1), gives extS 1 and extT 2.
    const Point<2, double, 1> ext = IndexFrame(s, t, f.code).relativePoint(far);
    f.extS = ext.x;
    f.extT = ext.y;
    return f;
}

// Rebuilds the function's knot lines in face coordinates by walking the grip's intervals outwards
// from the Elem's anchor, then expands the function over the box. It reads the Elem's origin as
// that anchor, so it has to run before buildStarCornerPiece moves the origin to the corner.
void fillStarCornerPatch(Geometry& surface, ElementIndex elem, const ParamBox& box, const PatchHandle& patch)
{
    const ElemRef e(elem, &surface);
    const uint32_t grip = e.grip();
    const double tol = surface.tolerance();
    KnotVector knots;
    getGripKnots(surface, grip, knots);
    const ElemOrigin o = e.origin();
    const double s0 = o.u;
    const double t0 = o.v;
    const uint32_t w = o.turn & 3u;
    const bool odd = (w & 1u) != 0;

    KnotList sList;
    KnotList tList;
    bool inside = false;
    // A local offset as a face point; the value goes to the list of the face axis it runs on.
    auto push = [&](bool localS, double du, double dv) {
        double ps = s0 + du;
        double pt = t0 + dv;
        switch (w) {
        case 1: ps = s0 + dv; pt = t0 - du; break;
        case 2: ps = s0 - du; pt = t0 - dv; break;
        case 3: ps = s0 - dv; pt = t0 + du; break;
        default: break;
        }
        // With an odd turn the local s axis runs along face t: for turn 1, a local s offset of 2
        // lands at t0 - 2 and goes to tList. The flag inside holds the result of the last push
        // alone, so it must be tested before the next push overwrites it.
        if (localS != odd) {
            sList.push_back(ps);
            inside = insideOpen(ps, box.sMin, box.sMax, tol);
        } else {
            tList.push_back(pt);
            inside = insideOpen(pt, box.tMin, box.tMax, tol);
        }
    };

    // The s intervals come first in mIntervals and the t intervals follow from index sC on. Four
    // intervals give the five lines a cubic needs: for sC = 4, the anchor, two lines ahead from
    // intervals 2 and 3, and two behind from 1 and 0.
    const int32_t sC = knots.mSCount;
    const int32_t tC = knots.getTCount();
    const int32_t size = knots.size();
    // An even count puts the anchor itself on a knot line of that local axis.
    if (sC % 2 == 0)
        push(true, 0.0, 0.0);
    if (!inside && tC % 2 == 0)
        push(false, 0.0, 0.0);
    // Directions in turn: t forwards, s forwards, t backwards, s backwards.
    for (int32_t d = 0; d < 4 && !inside; ++d) {
        const bool localS = d == 1 || d == 3;
        const int32_t m = ((localS ? sC : tC) + 1) / 2;
        double b = 0.0;
        for (int32_t k = 0; k < m && !inside; ++k) {
            int32_t index = -1;
            switch (d) {
            case 0: index = sC + tC / 2 + k; break;
            case 1: index = sC / 2 + k; break;
            case 2: index = sC + (tC - 1) / 2 - k; break;
            default: index = (sC - 1) / 2 - k; break;
            }
            // A zero interval leaves b as it was, so the same line is pushed again. That keeps
            // repeated knots in the list and its count at five.
            if (index >= 0 && index < size && knots.mIntervals[static_cast<std::size_t>(index)] > 0.0)
                b += knots.mIntervals[static_cast<std::size_t>(index)];
            const double sign = d < 2 ? 1.0 : -1.0;
            if (localS)
                push(true, sign * b, 0.0);
            else
                push(false, 0.0, sign * b);
        }
    }
    // The lines were pushed forwards first and then backwards, and a turn can flip their sense.
    // The test below takes places 0 and 4 as the ends of the support, so the order must be
    // ascending.
    std::sort(sList.begin(), sList.end());
    std::sort(tList.begin(), tList.end());

    // A knot line inside the face means the function is no single polynomial there: the
    // piece stays zero rather than take a wrong polynomial.
    const bool meets = !inside && sList.size() == 5 && tList.size() == 5 && sList[0] < box.sMax - tol &&
                       sList[4] > box.sMin + tol && tList[0] < box.tMax - tol && tList[4] > box.tMin + tol;
    // All coefficients are zeroed before the test of meets takes effect, so a patch that held
    // other values still ends up zero when nothing is added.
    FnPatch patches(&surface);
    const int32_t sOrder = patch.firstOrder();
    const int32_t tOrder = patch.getOrderT();
    for (int32_t j = 0; j < tOrder; ++j)
        for (int32_t i = 0; i < sOrder; ++i)
            patches.setPatchValue(patch.index(), static_cast<int16_t>(i), static_cast<int16_t>(j), 0.0);
    if (meets)
        addBFunToPatch(surface, sList.data(), 5, tList.data(), 5, box, 1.0, patch.index());
}

ElemRef findStarPieceElem(Geometry& surface, uint32_t grip, uint32_t face)
{
    mini_vector<uint32_t, 16> elems;
    FnBFun(&surface).get()->elemCache().gatherElems(grip, face, elems);
    return ElemRef(elems.empty() ? kNoElem : elems[0], &surface);
}

// Takes one bicubic patch over the face, turns it into the corner frame, makes it the single cell
// of the Elem's grid and cuts that cell into 3 x 3. An explicit Elem supplies the patch from its
// cell (0, 0); for any other Elem it is computed from the knots and a grid is created to hold it.
ElemRef buildStarCornerPiece(Geometry& surface, uint32_t grip, uint32_t face, const ParamBox& box,
                             const Point<2, double, 1>& corner)
{
    const ElemRef found = findStarPieceElem(surface, grip, face);
    if (!found.exists())
        return ElemRef();
    const ElementIndex elem = found.elem();
    FnBFun fn(&surface);
    FnPatch patches(&surface);

    int32_t p0 = -1;
    if (found.isExplicit()) {
        const PatchGridHandle g = found.patchGrid();
        if (g.isValid() && g.getCellCount() > 0 && g.hasCells())
            p0 = g.patchAt(0, 0).index();
        if (p0 == -1)
            return ElemRef();
    } else {
        const auto* mesh = dynamic_cast<const CorvexSurface*>(&surface);
        if (mesh == nullptr)
            return ElemRef();
        const PatchHandle start = patches.createPatch(kCubicOrders, 1, -1);
        p0 = start.index();
        IFacePos walker(mesh, static_cast<int32_t>(face), 0);
        const ParamBox faceBox = walker.getParamBox();
        fillStarCornerPatch(surface, elem, faceBox, PatchHandle(&surface, p0));
        fn.createElemGrid(elem);
    }

    const double tol = surface.tolerance();
    const StarCornerFrame frame = starCornerFrame(box, corner.x, corner.y, tol);
    // Read only now, since the branch above may just have created the grid.
    const int32_t g = static_cast<int32_t>(ElemRef(elem, &surface).grid());
    // Knots 0 and extS in direction 1, 0 and extT in direction 2 bound cell (0, 0), which has to
    // span the whole face before a patch is set into it and split.
    patches.insertGridKnot(g, 1, 0.0, tol);
    patches.insertGridKnot(g, 1, frame.extS, tol);
    patches.insertGridKnot(g, 2, 0.0, tol);
    patches.insertGridKnot(g, 2, frame.extT, tol);

    // The turn needs a second patch: done in place, it would overwrite coefficients not yet read.
    // The cell is pointed at the new patch before the old one is deleted, so the grid does not
    // refer to a deleted patch.
    if (frame.code != 0) {
        const int32_t r = patches.createPatch(kCubicOrders, 1, -1).index();
        for (int32_t i = 0; i < 4; ++i)
            for (int32_t j = 0; j < 4; ++j) {
                const auto [ri, rj] = rotatedPlace(frame.code, i, j);
                const double x = PatchHandle(&surface, p0).coefficient(static_cast<uint16_t>(i), static_cast<uint16_t>(j));
                patches.setPatchValue(r, static_cast<int16_t>(ri), static_cast<int16_t>(rj), x);
            }
        patches.setGridCell(g, 0, 0, r);
        patches.deletePatch(p0);
    } else {
        patches.setGridCell(g, 0, 0, p0);
    }

    // Three columns and rows, smallest next to the vertex.
    auto split = [&](int32_t column, int32_t row, int32_t direction, double x) {
        const int32_t p = PatchGridHandle(&surface, g).patchAt(column, row).index();
        if (p != -1)
            patches.splitPatch(p, direction, x);
    };
    // For extS = 8 the cuts fall at 2 and then 4. The second cut names column 1, which exists only
    // once the first is made, and the row cuts below need all three columns in place.
    split(0, 0, 1, frame.extS * 0.25);
    split(1, 0, 1, frame.extS * 0.5);
    for (int32_t c = 0; c < 3; ++c)
        split(c, 0, 2, frame.extT * 0.25);
    for (int32_t c = 0; c < 3; ++c)
        split(c, 1, 2, frame.extT * 0.5);

    // From here on the Elem is anchored at the vertex, with the frame's code as its turn, to match
    // the patches now in its grid.
    fn.setElemOrigin(elem, ElemOrigin{corner.x, corner.y, static_cast<uint32_t>(frame.code)});
    return ElemRef(elem, &surface);
}

} // namespace cx4
