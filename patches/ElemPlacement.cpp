/*
 * Puts a grip's blending function onto faces as Elems and into explicit patches as Bezier
 * coefficients. Placement works in a face's index space, where an origin and a number of quarter
 * turns fix how the function lies on the face. Placing a single Elem first tests that the
 * function's support meets the face, while the two routines for faces around corners derive origin
 * and turn from the mesh links and create their Elems without that test. Adding coefficients
 * touches the values of one patch and no Elem.
 */
#include "patches/ElemPlacement.h"

#include "bfun/BFunShapeTable.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "cx4/KnotVector"
#include "geometry/BezierBasis.h"
#include "geometry/ParamBox.h"
#include "grips/FnGrip.h"
#include "navigation/IFacePos.h"
#include "navigation/IndexFrame.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "patches/FnPatch.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>

namespace cx4 {

// All checks come before the first write, so a refused call leaves the patch as it was. The result
// is added to what the patch already holds, so several functions can be summed by calling this
// once for each.
bool addBFunToPatch(Geometry& surface, const double* sKnots, int32_t sCount, const double* tKnots,
                    int32_t tCount, const ParamBox& box, double weight, int32_t patch)
{
    if (sCount < 2 || tCount < 2)
        return false;
    // A function without extent, or a box that is not finite, has no coefficients.
    if (!(sKnots[sCount - 1] > sKnots[0]) || !(tKnots[tCount - 1] > tKnots[0]) ||
        !std::isfinite(sKnots[sCount - 1] - sKnots[0]) || !std::isfinite(tKnots[tCount - 1] - tKnots[0]) ||
        !std::isfinite(box.sMin) || !std::isfinite(box.sMax) || !std::isfinite(box.tMin) ||
        !std::isfinite(box.tMax) || !std::isfinite(weight))
        return false;
    const PatchHandle p(&surface, patch);
    if (patch < 0 || !p.isValid() || p.valueCount() != 1)
        return false;
    // A function with five knots in a direction has order 4 there, so a patch of order 4 or more
    // takes it and one of order 3 is refused. A higher order is filled by raising the function's
    // coefficients to it.
    const int32_t sOrder = p.firstOrder();
    const int32_t tOrder = p.getOrderT();
    // The function's own coefficients must fit the patch's rows and columns.
    if (sOrder < sCount - 1 || tOrder < tCount - 1)
        return false;
    const std::size_t count = static_cast<std::size_t>(sOrder) * static_cast<std::size_t>(tOrder);
    mini_vector<double, 49> values;
    values.resize(count, 0.0);
    // PatchValues moves its doubles by byte copy because a block may start at an odd word. The
    // values are therefore read into a local array, accumulated there and written back, rather
    // than passed to the accumulation in place.
    const PatchValues data = FnPatch(&surface).getPatchData(patch);
    data.read(values.data(), count);
    accumulateBezierCoefficients(surface.tolerance(), sKnots, sCount, tKnots, tCount, box, weight,
                                 values.data(), sOrder, tOrder);
    data.write(values.data(), count);
    return true;
}

bool createElemAtFacePos(CorvexSurface& surface, int32_t face, uint32_t grip,
                         const ElemOrigin& origin, const KnotVector& knots, double scale,
                         ElementIndex& elem)
{
    const double tol = surface.tolerance();
    IFacePos it(&surface, face);
    const ParamBox faceBox = it.getParamBox();
    if (faceBox.mAxes == 0 || origin.turn > 3)
        return false; // an unmapped face has no box to meet
    // The face's box is carried back into the function's own frame, so the knots' support can be
    // compared with it as it stands. This test comes before any Elem is created or moved, so a
    // failure leaves both the surface and elem unchanged.
    const IndexFrame frame(origin.u, origin.v, static_cast<int32_t>(origin.turn));
    ParamBox placed;
    frame.inverseTransformBox(faceBox, placed, true);
    if (!placed.overlaps(knots.getSupport(), false, tol))
        return false;

    FnBFun fn(&surface);
    if (elem == kNoElem)
        elem = fn.createElem(origin, grip, static_cast<uint32_t>(face)).elem();
    else
        fn.setElemOrigin(elem, origin);
    fn.setElemScale(elem, scale);
    const int32_t shape = internBFunShape(BFunShapeTable::instance(), knots);
    if (shape != -1)
        fn.setElemShape(elem, static_cast<uint32_t>(shape));
    return true;
}

namespace {

bool isIrregularVert(const CorvexSurface& surface, int32_t vert)
{
    const VertHandle v(vert, &surface);
    if (!v.isValid())
        return false;
    v.updateValence();
    return v.compassCount() != 4;
}

// The face across the link's edge; -1 on the border.
int32_t faceAcross(const CorvexSurface& surface, int32_t link)
{
    // A link that is its own opposite marks the border, so that case is caught before the face of
    // the opposite link is looked up.
    const int32_t opp = linkOrNone(surface, link).Opp;
    return opp == link ? -1 : linkOrNone(surface, opp).Face;
}

} // namespace

// Dead faces are skipped, and each remaining face gets at most one Elem. With irregular vertices
// at corners 0 and 2, corner 2 is taken, unless its vertex carries a compound grip, in which case
// corner 0 stays. The first irregular corner found is taken whatever grip it carries.
void createStarCornerElems(CorvexSurface& surface, uint32_t grip, const sorted_vector<uint32_t>& faces)
{
    FnBFun fn(&surface);
    const FnGrip grips(surface);
    for (const uint32_t f : faces) {
        if (!isLiveFace(surface, static_cast<int32_t>(f)))
            continue;
        IFace it(&surface, static_cast<int32_t>(f));
        int32_t corner = -1;
        for (int32_t k = 0; k < it.getLinkCount(); ++k) {
            const int32_t vert = it.getVertIndex(k);
            if (!isIrregularVert(surface, vert))
                continue;
            // A star vertex carrying a compound grip keeps a corner found before it.
            if (corner == -1 || !grips.hasCompoundGrip(vert))
                corner = it.getLinkIndex(k);
        }
        if (corner == -1)
            continue;
        const IndexFrame frame = getFaceFrameAtLink(&surface, static_cast<int32_t>(f), corner, 1);
        // The mask brings the turn count into 0..3 for negative counts too: -1 & 3 is 3.
        fn.createElem(ElemOrigin{frame.x(), frame.y(), static_cast<uint32_t>(frame.turns() & 3)},
                      grip, f);
    }
}

// Goes from each face at the grip's vertex to that face's opposite corner W, then round W to the
// faces of the set. A face of the set reached through two faces at the grip gets two Elems, each
// with its own origin.
void createOppositeCornerElems(CorvexSurface& surface, uint32_t grip,
                               const sorted_vector<uint32_t>& faces)
{
    const int32_t v = FnGrip(surface).getGripVert(static_cast<int32_t>(grip));
    if (!isLiveVert(surface, v) || faces.empty())
        return;
    FnBFun fn(&surface);
    const VertStar around(&surface, v);
    for (int32_t n = 0; n < around.size(); ++n) {
        const int32_t l = around.linkAt(n);
        const int32_t f = linkOrNone(surface, l).Face;
        if (f < 0)
            continue;
        IFace onF(&surface, f);
        // Seeking the link makes it position 0, so the link and vertex numbers below count from
        // the grip's vertex. Vertex 2 is then W, the opposite corner of a four-sided face.
        if (!onF.seekLink(l))
            continue;
        const double i1 = linkKnotInterval(&surface, l);
        const double i2 = linkKnotInterval(&surface, onF.getLinkIndex(1));
        // The face across the side leaving W reaches the grip's vertex along that side and the
        // next: on a non-uniform face they need not be as long as the sides at the grip.
        const bool uneven = onF.getLinkCount() == 4 && IFacePos(&surface, f).hasCachedSideLengths();
        const double i3 = uneven ? linkKnotInterval(&surface, onF.getLinkIndex(2)) : i1;
        const double i4 = uneven ? linkKnotInterval(&surface, onF.getLinkIndex(3)) : i2;
        const int32_t w = onF.getVertIndex(2);
        const VertStar aroundW(&surface, w);
        for (int32_t m = 0; m < aroundW.size(); ++m) {
            const int32_t wl = aroundW.linkAt(m);
            const int32_t g = linkOrNone(surface, wl).Face;
            if (g < 0 || !faces.contains(static_cast<uint32_t>(g)))
                continue;
            IFace onG(&surface, g);
            if (!onG.seekLink(wl))
                continue;
            // The code tells how g lies to f as seen from W: 0 when f is across the link before
            // wl, 2 when f is across wl itself, and 1 otherwise. It selects the frame, and code 0
            // also selects the side lengths used for the step back to the grip.
            int32_t code = 1;
            if (faceAcross(surface, onG.getLinkIndex(-1)) == f)
                code = 0;
            else if (faceAcross(surface, wl) == f)
                code = 2;
            const IndexFrame frame = getFaceFrameAtLink(&surface, g, wl, code);
            // The % operator keeps the sign of its left side, so 4 is added before the second one:
            // -1 gives 3 and -6 gives 2.
            const int32_t k = ((frame.turns() % 4) + 4) % 4;
            // The frame stands at the far corner W; the origin is the grip's vertex, one
            // face back from W, so that the function vanishes where the neighbourhood ends.
            const double a = code == 0 ? i3 : i1;
            const double b = code == 0 ? i4 : i2;
            double dx = -a;
            double dy = -b;
            // Turns the step (-a, -b) by k quarter turns into the face's index space. With a = 2
            // and b = 3 the step is (-2, -3) for k = 0, (-3, 2) for 1, (2, 3) for 2 and (3, -2)
            // for 3. The Elem's turn must be this same k, or its origin and its axes would not
            // agree.
            switch (k) {
            case 1: dx = -b, dy = a; break;
            case 2: dx = a, dy = b; break;
            case 3: dx = b, dy = -a; break;
            default: break;
            }
            fn.createElem(ElemOrigin{frame.x() + dx, frame.y() + dy, static_cast<uint32_t>(k)}, grip,
                          static_cast<uint32_t>(g));
        }
    }
}

} // namespace cx4
