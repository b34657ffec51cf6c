#include "nurbs/FaceElemSupports.h"

#include "bfun/ElementStore.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "geometry/BezierBasis.h"
#include "geometry/BezierCurve.h"
#include "geometry/Comb.h"
#include "geometry/ParamBox.h"
#include "grips/FnGrip.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "patches/ElemBezier.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "patches/PatchServices.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace cx4 {

namespace {

// Every Elem of the store: no face chain is longer, even a corrupted one.
uint64_t chainBound(const ElementStore& store)
{
    uint64_t n = 1;
    for (uint32_t l = 0; l < kElemListCount; ++l)
        n += store.listSize(l);
    return n;
}

ElementIndex faceHead(const ElementStore& store, int32_t face)
{
    if (face < 0)
        return kNoElem;
    return ElementStore::headLookup(store.faceHeads(), static_cast<uint32_t>(face));
}

// The weighted point and the combination of one piece with its aliases.
struct ElemSum {
    Point<3, double, 1> point{};
    CombData comb;

    void add(const ElementStore& store, const FnGrip& grips, ElementIndex e, bool points, bool combs)
    {
        const uint32_t grip = store.getGrip(e);
        if (grip == kNoElem)
            return;
        const double scale = store.getScale(e);
        if (points)
            point += scale * grips.getGripPoint(static_cast<int32_t>(grip));
        if (combs)
            comb += CombData(static_cast<int32_t>(grip), scale);
    }
};

bool significant(double w) { return w != 0.0 && std::abs(w) > 1e-10; }

// Adds w x sum into control point k of the targets.
void addTerm(Geometry& surface, int32_t patch, int32_t k, double w, const ElemSum& sum, bool points,
             bool combs)
{
    FnPatch fn(&surface);
    if (points) {
        const PatchValues values = fn.getPatchData(patch);
        const double add[4] = {sum.point.x, sum.point.y, sum.point.z, sum.point.w};
        for (int32_t c = 0; c < 4; ++c) {
            const std::size_t at = static_cast<std::size_t>(k) * 4 + static_cast<std::size_t>(c);
            values.set(at, values.get(at) + w * add[c]);
        }
    }
    if (combs && !sum.comb.empty())
        fn.getCombPatch(patch)->data()[k] += sum.comb * w;
}

// Knot span of the cubic piece holding [lo, hi] and the local interval; false when the knots do
// not span it.
bool localSpan(const mini_vector<double, 5>& knots, double lo, double hi, double tol, int32_t& span,
               double& x0, double& x1)
{
    const int32_t count = static_cast<int32_t>(knots.size());
    int32_t i = 0;
    while (i < count && knots[static_cast<std::size_t>(i)] < hi - tol)
        ++i;
    if (i <= 0 || i >= count)
        return false;
    const double a = knots[static_cast<std::size_t>(i - 1)];
    const double b = knots[static_cast<std::size_t>(i)];
    span = i - 1;
    if (a >= b) {
        x0 = 0.0;
        x1 = 1.0;
    } else {
        x0 = (lo - a) / (b - a);
        x1 = (hi - a) / (b - a);
    }
    return std::isfinite(x0) && std::isfinite(x1);
}

void addImplicit(Geometry& surface, int32_t patch, const FaceElemSupport& sup, const ParamBox& d,
                 double tol, const ElemSum& sum, bool points, bool combs)
{
    if (!(d.sMin < sup.mBox[1] - tol && d.tMin < sup.mBox[3] - tol && d.sMax > sup.mBox[0] + tol &&
          d.tMax > sup.mBox[2] + tol))
        return;
    int32_t i = 0, j = 0;
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    if (!localSpan(sup.mSKnots, d.sMin, d.sMax, tol, i, x0, x1) ||
        !localSpan(sup.mTKnots, d.tMin, d.tMax, tol, j, y0, y1))
        return;
    const std::size_t m = sup.mSKnots.size(), n = sup.mTKnots.size();
    if (m < 2 || n < 2 || !(sup.mSKnots[m - 1] > sup.mSKnots[0]) || !(sup.mTKnots[n - 1] > sup.mTKnots[0]))
        return;
    const BezierBasis basisS =
        BezierBasis::find(sup.mSKnots.data(), static_cast<int32_t>(sup.mSKnots.size()));
    const BezierBasis basisT =
        BezierBasis::find(sup.mTKnots.data(), static_cast<int32_t>(sup.mTKnots.size()));
    const PatchHandle p(&surface, patch);
    const int32_t oS = p.firstOrder();
    const int32_t oT = p.getOrderT();
    const int32_t dS = basisS.degree();
    const int32_t dT = basisT.degree();
    // Room for orders up to 16: a piece of higher degree than the patch adds nothing.
    if (dS + 1 > oS || dT + 1 > oT || oS > 16 || oT > 16)
        return;
    double bS[16] = {};
    double bT[16] = {};
    basisS.restrict(i, x0, x1, bS);
    basisT.restrict(j, y0, y1, bT);
    elevateDegree(dS, oS - 1, bS, 1, oS, 1);
    elevateDegree(dT, oT - 1, bT, 1, oT, 1);
    for (int32_t l = 0; l < oT; ++l)
        for (int32_t m = 0; m < oS; ++m) {
            const double w = bT[l] * bS[m];
            if (significant(w))
                addTerm(surface, patch, l * oS + m, w, sum, points, combs);
        }
}

void addExplicit(Geometry& surface, const ElementStore& store, ElementIndex e, int32_t patch,
                 const ParamBox& d, double tol, const ElemSum& sum, bool points, bool combs)
{
    const uint32_t gridIndex = store.getGrid(e);
    if (gridIndex == kNoElem)
        return;
    const PatchGridHandle grid(&surface, static_cast<int32_t>(gridIndex));
    if (!grid.isValid() || grid.getSCount() < 1 || grid.getTCount() < 1)
        return;
    const int32_t column = grid.upperKnotIndex(1, d.sMin, tol) - 1;
    const int32_t row = grid.upperKnotIndex(2, d.tMin, tol) - 1;
    if (column < 0 || row < 0 || column >= grid.getSCount() || row >= grid.getTCount())
        return;
    const PatchHandle source = grid.patchAt(column, row);
    if (source.index() == -1 || !source.isValid() || source.valueCount() != 1 || source.index() == patch)
        return;
    FnPatch fn(&surface);
    const PatchHandle target(&surface, patch);
    const int32_t sS = source.firstOrder(), sT = source.getOrderT();
    int32_t oS = target.firstOrder(), oT = target.getOrderT();
    if (oS < sS || oT < sT) {
        oS = std::max(oS, sS);
        oT = std::max(oT, sT);
        fn.elevatePatch(patch, oS, oT);
    }
    if (sS < oS || sT < oT)
        fn.elevatePatch(source.index(), oS, oT);
    const int32_t n = oS * oT;
    if (n > 16 * 16)
        return;
    double c[256];
    fn.getPatchData(source.index()).read(c, static_cast<std::size_t>(n));
    const ParamBox u = PatchHandle(&surface, source.index()).domain();
    if (!d.equals(u, tol)) {
        const double w = u.sMax - u.sMin, h = u.tMax - u.tMin;
        if (!(w > 0.0) || !(h > 0.0))
            return;
        restrictBezier((d.sMin - u.sMin) / w, (d.sMax - u.sMin) / w, oS - 1, c, 1, oS, oT);
        restrictBezier((d.tMin - u.tMin) / h, (d.tMax - u.tMin) / h, oT - 1, c, oS, 1, oS);
    }
    for (int32_t k = 0; k < n; ++k)
        if (significant(c[k]))
            addTerm(surface, patch, k, c[k], sum, points, combs);
}

} // namespace

ElemClass classifyElem(const ElementStore& store, ElementIndex e)
{
    const uint32_t tag = e & 15u;
    if (tag == 7 || tag == 15 || (tag == 14 && store.recordAs<FullElem>(e).inherited != kNoElem))
        return ElemClass::Alias;
    if (tag == 3 || tag == 11 || (tag == 14 && store.hasGrid(e)))
        return ElemClass::Explicit;
    return ElemClass::Implicit;
}

void collectFaceElemSupports(Geometry& surface, int32_t face, std::vector<FaceElemSupport>& supports,
                             double faceBox[4])
{
    faceBox[0] = DBL_MAX, faceBox[1] = -DBL_MAX, faceBox[2] = DBL_MAX, faceBox[3] = -DBL_MAX;
    const auto* mesh = dynamic_cast<const CorvexSurface*>(&surface);
    if (!mesh || !isLiveFace(*mesh, face))
        return;
    IFacePos it(mesh, face);
    const ParamBox box = it.getParamBox();
    faceBox[0] = box.sMin, faceBox[1] = box.sMax, faceBox[2] = box.tMin, faceBox[3] = box.tMax;
    const ElementStore& store = FnBFun(&surface).get()->elemCache();
    const uint64_t bound = chainBound(store);
    uint64_t steps = 0;
    for (ElementIndex e = faceHead(store, face); e != kNoElem && store.exists(e) && steps < bound;
         e = store.getNextOnFace(e), ++steps) {
        if (classifyElem(store, e) != ElemClass::Implicit)
            continue;
        FaceElemSupport& s = supports.emplace_back();
        const ElemBox eb = store.getBox(e);
        if (eb.isEmpty())
            std::copy(faceBox, faceBox + 4, s.mBox);
        else
            s.mBox[0] = eb.minS, s.mBox[1] = eb.maxS, s.mBox[2] = eb.minT, s.mBox[3] = eb.maxT;
        collectElemKnotLines(store, e, s.mSKnots, s.mTKnots);
    }
}

void fillPatchFromElems(Geometry& surface, const PatchHandle& patch,
                        const std::vector<FaceElemSupport>& supports, bool points, bool combinations)
{
    const int32_t index = patch.index();
    if (index < 0 || !patch.isValid() || (!points && !combinations))
        return;
    FnPatch fn(&surface);
    if (combinations)
        fn.getCombPatch(index);
    if (points && patch.valueCount() != 4)
        return;
    const double tol = surface.tolerance();
    const ParamBox d = patch.domain();
    const int32_t face = patch.entry().mGrid >= 0 ? patch.grid().ownerFace().index() : -1;
    const ExBFun* bfun = dynamic_cast<const ExBFun*>(surface.findExtension(ExBFun::kTypeId));
    if (!bfun || face < 0)
        return;
    const ElementStore& store = bfun->elemCache();
    const FnGrip grips(surface);
    const uint64_t bound = chainBound(store);
    uint64_t steps = 0;
    std::size_t cursor = 0;
    ElementIndex e = faceHead(store, face);
    // Each Elem of the chain counts once against the bound: a face whose pieces carry many
    // aliases (a lone face's Bezier pieces) must not run out of steps before its last piece.
    while (e != kNoElem && store.exists(e) && steps < bound) {
        ++steps;
        const ElemClass kind = classifyElem(store, e);
        if (kind == ElemClass::Alias) {
            e = store.getNextOnFace(e);
            continue;
        }
        ElemSum sum;
        sum.add(store, grips, e, points, combinations);
        ElementIndex next = store.getNextOnFace(e);
        while (next != kNoElem && store.exists(next) && steps < bound &&
               classifyElem(store, next) == ElemClass::Alias) {
            ++steps;
            sum.add(store, grips, next, points, combinations);
            next = store.getNextOnFace(next);
        }
        if (kind == ElemClass::Implicit) {
            if (cursor < supports.size())
                addImplicit(surface, index, supports[cursor], d, tol, sum, points, combinations);
            ++cursor;
        } else {
            addExplicit(surface, store, e, index, d, tol, sum, points, combinations);
        }
        e = next;
    }
}

void buildPatchCombs(Geometry& surface, int32_t patch)
{
    FnPatch fn(&surface);
    if (patch < 0 || fn.patchObjectExists(patch))
        return;
    const PatchHandle handle(&surface, patch);
    if (!handle.isValid())
        return;
    const int32_t face = handle.entry().mGrid >= 0 ? handle.grid().ownerFace().index() : -1;
    std::vector<FaceElemSupport> supports;
    supports.reserve(24);
    double box[4];
    collectFaceElemSupports(surface, face, supports, box);
    fillPatchFromElems(surface, handle, supports, false, true);
}

namespace {

struct InstallCombPatchBuilder {
    InstallCombPatchBuilder()
    {
        PatchServices services = installPatchServices({});
        services.ensureCombPatch = &buildPatchCombs;
        installPatchServices(services);
    }
} const installCombPatchBuilder;

} // namespace

} // namespace cx4
