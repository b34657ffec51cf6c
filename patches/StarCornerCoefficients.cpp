// The tangent-plane join of two star pieces across a spoke edge.
#include "navigation/IFacePos.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "patches/StarCorner.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace cx4 {

void starCornerCoefficients(uint32_t n, double x2, double x3, double x4, double (&a)[8], double (&b)[8],
                            double (&c)[8])
{
    // Slope sum near the vertex: the tangent-plane condition of a valence-n vertex.
    const double cp = (1.0 / x3) * ((std::cos(2.0 * std::numbers::pi / static_cast<double>(n)) * 2.0) / 3.0);
    const double g = b[7];
    const double h = g / 13.0;
    const double p = 1.0 / x2;
    const double q = 1.0 / x4;

    b[0] = b[1] = b[2] = 0.0;
    b[3] = h;
    b[4] = 2.0 * h;
    b[5] = 4.0 * h;
    b[6] = 7.0 * h;

    a[0] = a[1] = 0.0 * x2;
    c[0] = c[1] = 0.0 * x4;
    a[2] = (cp * h * 0.5) * x2;
    c[2] = (cp * h * 0.5) * x4;

    // Mean outward slope per position; the slope difference of the two sides is kept.
    const double target[8] = {0.0,
                              0.0,
                              0.0,
                              (cp + p + q) * h * 0.5,
                              (cp * 0.5 + p + q) * h,
                              4.0 * h * (q + p) * 0.5,
                              7.0 * h * (q + p) * 0.5,
                              (q + p) * g * 0.5};
    for (int k = 3; k < 8; ++k) {
        const double d = (x2 * c[k] - x4 * a[k]) * p * q * 0.5;
        a[k] = (target[k] - d) * x2;
        c[k] = (target[k] + d) * x4;
    }
}

namespace {

// A walker of the face that starts on the link before the vertex's corner (offset -1) or on
// the corner's link (offset 0); false when the face lacks the vertex.
bool startAtVertex(IFacePos& walker, uint32_t vertex, int32_t offset)
{
    return walker.getLinkCount() > 0 && walker.seekVert(static_cast<int32_t>(vertex), offset);
}

// One place of a piece: patch and coefficient.
struct Place {
    int32_t patch;
    int16_t i;
    int16_t j;
};

} // namespace

void buildStarCoefficients(Geometry& surface, uint32_t grip, uint32_t vertex, uint32_t faceA, uint32_t faceB)
{
    const auto* mesh = dynamic_cast<const CorvexSurface*>(&surface);
    if (mesh == nullptr)
        return;
    const VertHandle v(static_cast<int32_t>(vertex), mesh);
    v.updateValence();
    const int32_t valence = v.valence();
    // An open ring counts 0: no tangent-plane condition to meet.
    if (valence <= 0)
        return;

    // F1: the face in which the shared edge runs into the vertex; F2: where it leaves it.
    uint32_t f1 = faceA;
    uint32_t f2 = faceB;
    IFacePos w1(mesh, static_cast<int32_t>(f1), 0);
    IFacePos w2(mesh, static_cast<int32_t>(f2), 0);
    if (!startAtVertex(w1, vertex, -1) || !startAtVertex(w2, vertex, 0))
        return;
    if (w1.getEdgeIndex(0) != w2.getEdgeIndex(0)) {
        std::swap(f1, f2);
        w1 = IFacePos(mesh, static_cast<int32_t>(f1), 0);
        w2 = IFacePos(mesh, static_cast<int32_t>(f2), 0);
        if (!startAtVertex(w1, vertex, -1) || !startAtVertex(w2, vertex, 0))
            return;
        if (w1.getEdgeIndex(0) != w2.getEdgeIndex(0))
            return; // the faces share no spoke edge of the vertex
    }

    // Both Elems and every width are checked before anything is built: a missing Elem has
    // no piece and a vanishing width gives no finite coefficients.
    const double tol = surface.tolerance();
    const ParamBox box1 = w1.getParamBox();
    const ParamBox box2 = w2.getParamBox();
    const Point<2, double, 1> pos1 = w1.getPosAt(1);
    const Point<2, double, 1> pos2 = w2.getPosAt(0);
    const StarCornerFrame frame1 = starCornerFrame(box1, pos1.x, pos1.y, tol);
    const StarCornerFrame frame2 = starCornerFrame(box2, pos2.x, pos2.y, tol);
    if (!(frame1.extS * 0.25 > tol) || !(frame2.extS * 0.25 > tol) || !(frame2.extT * 0.25 > tol))
        return;
    if (!findStarPieceElem(surface, grip, f1).exists() || !findStarPieceElem(surface, grip, f2).exists())
        return;

    const ElemRef piece1 = buildStarCornerPiece(surface, grip, f1, box1, pos1);
    const ElemRef piece2 = buildStarCornerPiece(surface, grip, f2, box2, pos2);
    if (!piece1.exists() || !piece2.exists())
        return;
    const PatchGridHandle g1 = ElemRef(piece1.elem(), &surface).patchGrid();
    const PatchGridHandle g2 = ElemRef(piece2.elem(), &surface).patchGrid();
    if (!g1.isValid() || !g2.isValid() || !g1.hasCells() || !g2.hasCells() || g1.getSCount() < 1 ||
        g1.getTCount() < 3 || g2.getSCount() < 3 || g2.getTCount() < 1)
        return;
    const double x2 = g1.knot(1) - g1.knot(0);
    const double x3 = g2.knot(1) - g2.knot(0);
    const double x4 = g2.rowKnot(1) - g2.rowKnot(0);
    if (!(x2 > tol) || !(x3 > tol) || !(x4 > tol))
        return;

    const PatchHandle p1[3] = {g1.patchAt(0, 0), g1.patchAt(0, 1), g1.patchAt(0, 2)};
    const PatchHandle p2[3] = {g2.patchAt(0, 0), g2.patchAt(1, 0), g2.patchAt(2, 0)};
    for (const PatchHandle& p : p1)
        if (!p.isValid() || p.firstOrder() != 4 || p.getOrderT() != 4 || p.valueCount() != 1)
            return;
    for (const PatchHandle& p : p2)
        if (!p.isValid() || p.firstOrder() != 4 || p.getOrderT() != 4 || p.valueCount() != 1)
            return;

    // Position k along the edge: cell k / 3, place k % 3; F1's first line reads the joints
    // at the end of the earlier cell.
    double a[8], b[8], c[8];
    for (int k = 0; k < 8; ++k) {
        const int cell = k / 3;
        const uint16_t at = static_cast<uint16_t>(k - 3 * cell);
        const int earlier = k == 3 || k == 6 ? cell - 1 : cell;
        a[k] = p1[earlier].coefficient(1, static_cast<uint16_t>(k - 3 * earlier));
        b[k] = p2[cell].coefficient(at, 0);
        c[k] = p2[cell].coefficient(at, 1);
    }
    starCornerCoefficients(static_cast<uint32_t>(valence), x2, x3, x4, a, b, c);

    FnPatch patches(&surface);
    auto put = [&](const Place& place, double x) { patches.setPatchValue(place.patch, place.i, place.j, x); };
    // Each position to every place that holds it: the joints at 3 and 6 end one cell and
    // start the next.
    for (int k = 0; k < 8; ++k) {
        const int cell = k / 3;
        const int16_t at = static_cast<int16_t>(k - 3 * cell);
        put({p1[cell].index(), 1, at}, a[k]);
        if (k == 3 || k == 6)
            put({p1[cell - 1].index(), 1, 3}, a[k]);
    }
    for (int k = 0; k < 8; ++k) {
        const int cell = k / 3;
        const int16_t at = static_cast<int16_t>(k - 3 * cell);
        put({p1[cell].index(), 0, at}, b[k]);
        put({p2[cell].index(), at, 0}, b[k]);
        if (k == 3 || k == 6) {
            put({p1[cell - 1].index(), 0, 3}, b[k]);
            put({p2[cell - 1].index(), 3, 0}, b[k]);
        }
    }
    for (int k = 0; k < 8; ++k) {
        const int cell = k / 3;
        const int16_t at = static_cast<int16_t>(k - 3 * cell);
        put({p2[cell].index(), at, 1}, c[k]);
        if (k == 3 || k == 6)
            put({p2[cell - 1].index(), 3, 1}, c[k]);
    }
}

} // namespace cx4
