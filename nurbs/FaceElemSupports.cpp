#include "nurbs/FaceElemSupports.h"

#include "bfun/BFunCache.h"
#include "bfun/ElementStore.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "foundation/ParallelFor.h"
#include "geometry/BezierBasis.h"
#include "geometry/BezierCurve.h"
#include "geometry/Comb.h"
#include "geometry/ParamBox.h"
#include "grips/FnGrip.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "patches/ElemBezier.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "patches/PatchServices.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <tuple>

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
            comb.addWeight(static_cast<int32_t>(grip), scale);
    }
};

bool significant(double w) { return w != 0.0 && std::abs(w) > 1e-10; }

// Adds w x sum into control point k of the targets; values are the patch's own, read once
// per patch by the caller (only when points).
// fn is the caller's: a fresh accessor per term looked the patch extension up each time.
void addTerm(FnPatch& fn, const PatchValues& values, int32_t patch, int32_t k, double w, const ElemSum& sum,
             bool points, bool combs)
{
    if (points) {
        const double add[4] = {sum.point.x, sum.point.y, sum.point.z, sum.point.w};
        for (int32_t c = 0; c < 4; ++c) {
            const std::size_t at = static_cast<std::size_t>(k) * 4 + static_cast<std::size_t>(c);
            values.set(at, values.get(at) + w * add[c]);
        }
    }
    if (combs && !sum.comb.empty())
        fn.getCombPatch(patch)->data()[k].addScaled(sum.comb, w);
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

// The basis functions of a plain piece's two knot vectors, looked up in the process-wide cache
// once per face rather than once per patch the piece adds to (a lookup takes the cache's lock).
struct SupportBases {
    bool found = false;
    BezierBasis s;
    BezierBasis t;

    // find: the basis of a knot vector, as BezierBasis::find gives it.
    template <typename Find>
    const SupportBases& of(const FaceElemSupport& sup, const Find& find)
    {
        if (!found) {
            s = find(sup.mSKnots);
            t = find(sup.mTKnots);
            found = true;
        }
        return *this;
    }
};

template <typename Find>
void addImplicit(FnPatch& fn, Geometry& surface, int32_t patch, const FaceElemSupport& sup, const ParamBox& d,
                 double tol, const ElemSum& sum, bool points, bool combs, SupportBases& bases, const Find& find)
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
    const SupportBases& found = bases.of(sup, find);
    const BezierBasis& basisS = found.s;
    const BezierBasis& basisT = found.t;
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
    const PatchValues values = points ? fn.getPatchData(patch) : PatchValues{};
    for (int32_t l = 0; l < oT; ++l)
        for (int32_t m = 0; m < oS; ++m) {
            const double w = bT[l] * bS[m];
            if (significant(w))
                addTerm(fn, values, patch, l * oS + m, w, sum, points, combs);
        }
}

void addExplicit(FnPatch& fn, Geometry& surface, const ElementStore& store, ElementIndex e, int32_t patch,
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
    const PatchValues values = points ? fn.getPatchData(patch) : PatchValues{};
    for (int32_t k = 0; k < n; ++k)
        if (significant(c[k]))
            addTerm(fn, values, patch, k, c[k], sum, points, combs);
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

namespace {

// An Elem's patch grid: knots, which cells share a patch, each patch's orders and values.
void addElemGrid(Fingerprint& print, ExPatch* patches, uint32_t index)
{
    const auto g = static_cast<int32_t>(index);
    if (!patches || !patches->isGridLive(g)) {
        print.add(int32_t{-1});
        return;
    }
    const GridEntry& grid = patches->grid(g);
    print.add(grid.mSCount).add(grid.mTCount);
    for (int64_t k = 0; k < int64_t{grid.sKnotCount()} + grid.tKnotCount(); ++k)
        print.add(grid.knot(k));
    print.add(grid.cellCount());
    for (int64_t c = 0; c < grid.cellCount(); ++c) {
        const int32_t p = grid.cell(c);
        if (!patches->isPatchLive(p)) {
            print.add(int32_t{-1});
            continue;
        }
        const PatchEntry& entry = patches->patch(p);
        // A patch over several cells counts once, where it starts.
        print.add(entry.mCell).add(entry.mOrders).add(entry.mValueCount);
        if (entry.mCell != c)
            continue;
        const auto n = static_cast<std::size_t>(sOrderOf(entry.mOrders) * tOrderOf(entry.mOrders) * entry.mValueCount);
        print.addWords(patches->patchData(p).words(), n);
    }
}

// The words a Fingerprint would take, kept to be added later: the same overloads, each
// giving the word Fingerprint::add turns its value into.
struct WordLog {
    std::vector<uint64_t>& words;

    WordLog& add(uint64_t word)
    {
        words.push_back(word);
        return *this;
    }
    WordLog& add(int64_t word) { return add(static_cast<uint64_t>(word)); }
    WordLog& add(int32_t word) { return add(static_cast<uint64_t>(static_cast<uint32_t>(word))); }
    WordLog& add(uint32_t word) { return add(static_cast<uint64_t>(word)); }
    WordLog& add(double x) { return add(std::bit_cast<uint64_t>(x)); }
    WordLog& add(const Print128& p) { return add(p.lo).add(p.hi); }
};

template <typename Sink>
void addBoxWords(Sink& print, const ElemBox& box)
{
    print.add(box.minS).add(box.maxS).add(box.minT).add(box.maxT);
}

// A shape enters by its knots, not by its number in the process's shape table: numbers
// follow the order shapes first appeared in the process, and the keys order the sum of a
// face's layout, which must come out the same bit for bit whatever was built before. A zero
// enters as +0, as the table's order ties -0 with it.
template <typename Sink>
void addShape(Sink& print, uint32_t shape)
{
    const KnotVector* knots = bfunShapeKnots(shape);
    if (!knots) {
        print.add(int32_t{-1});
        return;
    }
    print.add(knots->mSCount).add(knots->size());
    for (const double x : knots->mIntervals)
        print.add(x + 0.0);
}

template <typename Sink>
void addRecord(Sink& print, const ElementStore& store, ElementIndex from);

// The words of the record the last echo named: the echoes on a face follow the piece they
// name, and each would read that piece's record again.
struct RecordWords {
    ElementIndex from = kNoElem;
    std::vector<uint64_t> words;
};

// What an Elem holds, read from its record as stored: a cell kind's origin enters as its
// stencil code on its shape, which names the same knot lines as the decoded origin at a
// fraction of the cost (every Elem of every face is printed on a cold lay). The kind enters
// too, so a code and a stored origin never read alike; the same Elem packed into another kind
// only costs a needless lay, never a wrong reuse. A shape enters by its knots (addShape).
void addElem(Fingerprint& print, const ElementStore& store, const FnGrip& grips, ElementIndex e, ElemClass kind,
             RecordWords& last)
{
    const uint32_t list = elemList(e);
    print.add(static_cast<int32_t>(kind)).add(list);
    const uint32_t grip = store.links(e).grip;
    print.add(grip);
    if (grip != kNoElem) {
        const Point<3, double, 1> p = grips.getGripPoint(static_cast<int32_t>(grip));
        print.add(p.x).add(p.y).add(p.z).add(p.w);
    }
    // An echo has its own scale and takes the rest from its target's record.
    ElementIndex from = e;
    if (list == kEchoElemList) {
        const auto& echo = store.recordAs<EchoElem>(e);
        print.add(echo.scale);
        from = echo.target;
        if (!store.exists(from)) {
            print.add(int32_t{-1});
            return;
        }
        print.add(elemList(from));
    }
    if (from == e) {
        addRecord(print, store, from);
        return;
    }
    if (last.from != from) {
        last.from = kNoElem;
        last.words.clear();
        WordLog log{last.words};
        addRecord(log, store, from);
        last.from = from;
    }
    for (const uint64_t w : last.words)
        print.add(w);
}

// What the record of `from` holds, as addElem prints it.
template <typename Sink>
void addRecord(Sink& print, const ElementStore& store, ElementIndex from)
{
    const uint32_t fromGrip = store.links(from).grip;
    switch (elemList(from)) {
    case 0: {
        const auto& r = store.recordAs<CellElem>(from);
        addShape(print, store.getGripShape(fromGrip));
        print.add(r.originCode);
        return;
    }
    case 1: {
        const auto& r = store.recordAs<ScaledCellElem>(from);
        addShape(print, r.shape);
        print.add(r.originCode).add(r.scale);
        return;
    }
    case 2: {
        const auto& r = store.recordAs<BoxedCellElem>(from);
        addShape(print, r.shape);
        print.add(r.originCode).add(r.scale);
        addBoxWords(print, r.box);
        return;
    }
    case 4: {
        const auto& r = store.recordAs<OriginElem>(from);
        addShape(print, store.getGripShape(fromGrip));
        print.add(r.origin.u).add(r.origin.v).add(r.origin.turn);
        return;
    }
    case 5: {
        const auto& r = store.recordAs<ScaledOriginElem>(from);
        addShape(print, r.shape);
        print.add(r.origin.u).add(r.origin.v).add(r.origin.turn).add(r.scale);
        return;
    }
    case 6: {
        const auto& r = store.recordAs<BoxedOriginElem>(from);
        addShape(print, r.shape);
        print.add(r.origin.u).add(r.origin.v).add(r.origin.turn).add(r.scale);
        addBoxWords(print, r.box);
        return;
    }
    case 3: {
        // As the getters below read an explicit Elem: its scale, no box, no shape, its grid.
        const auto& r = store.recordAs<GridElem>(from);
        print.add(r.scale);
        addBoxWords(print, ElemBox{});
        addShape(print, kNoElem);
        print.add(int32_t{r.grid != kNoElem});
        return;
    }
    default: break;
    }
    // Full Elems (and an echo of one): few, through the getters.
    print.add(store.getScale(from));
    addBoxWords(print, store.getBox(from));
    const uint32_t shape = store.getShape(from);
    addShape(print, shape);
    if (shape != kNoElem) {
        const ElemOrigin o = store.getOrigin(from);
        print.add(o.u).add(o.v).add(o.turn);
    }
    // The grid's contents enter the prints only (printFaceElems): the filling may change them.
    print.add(int32_t{store.getGrid(from) != kNoElem});
}

// The Elem's patch grid, -1 when none; only explicit, echo and full Elems have one.
uint32_t elemGrid(const ElementStore& store, ElementIndex e)
{
    const uint32_t list = elemList(e);
    return list == 3 || list == kEchoElemList || list == kFullElemList ? store.getGrid(e) : kNoElem;
}

// A live echo naming `leader`, a live Elem of the chain before it that holds its own
// attributes: the echo's grid is then the leader's (the one step getGrid takes).
bool echoesLeader(const ElementStore& store, ElementIndex e, ElementIndex leader)
{
    if (leader == kNoElem || elemList(e) != kEchoElemList || store.recordAs<EchoElem>(e).target != leader)
        return false;
    return elemList(leader) != kFullElemList || store.recordAs<FullElem>(leader).inherited == kNoElem;
}

// Elem k's grid, as the order read it when it holds the grids.
uint32_t gridAt(const ElementStore& store, const FaceElemOrder& order, std::size_t k)
{
    return order.grids.size() == order.elems.size() ? order.grids[k] : elemGrid(store, order.elems[k]);
}

const ElementStore* elemStore(Geometry& surface)
{
    const auto* bfun = extensionAs<ExBFun>(surface.findExtension(ExBFun::kTypeId));
    return bfun ? &bfun->elemCache() : nullptr;
}

std::vector<ElementIndex> orderedElems(Geometry& surface, int32_t face)
{
    FaceElemOrder order;
    orderFaceElems(surface, face, order);
    return std::move(order.elems);
}

} // namespace

void orderFaceElems(Geometry& surface, int32_t face, FaceElemOrder& order)
{
    order.elems.clear();
    order.grids.clear();
    order.keys.clear();
    order.ends.clear();
    order.prints.clear();
    const ElementStore* elems = elemStore(surface);
    if (!elems || face < 0)
        return;
    const ElementStore& store = *elems;
    const FnGrip grips(surface);
    // Groups: [first, end) of the chain with their keys; the leading aliases' group stays first.
    struct Group {
        Print128 print;
        std::size_t first;
        std::size_t end;
    };
    // Per thread, kept: every face of a lay passes here.
    thread_local std::vector<Group> groups;
    thread_local std::vector<ElementIndex> chain;
    thread_local std::vector<uint32_t> chainGrids;
    groups.clear();
    chain.clear();
    chainGrids.clear();
    const uint64_t bound = chainBound(store);
    uint64_t steps = 0;
    Fingerprint print;
    thread_local RecordWords last;
    last.from = kNoElem;
    ElementIndex leader = kNoElem;
    uint32_t leaderGrid = kNoElem;
    for (ElementIndex e = faceHead(store, face); e != kNoElem && store.exists(e) && steps < bound;
         e = store.getNextOnFace(e), ++steps) {
        const ElemClass kind = classifyElem(store, e);
        const bool alias = kind == ElemClass::Alias;
        if (!alias || groups.empty()) {
            if (!groups.empty())
                groups.back().print = print.print();
            groups.push_back({Print128{}, chain.size(), chain.size()});
            print = Fingerprint();
            print.add(int32_t{alias});
        }
        chain.push_back(e);
        chainGrids.push_back(echoesLeader(store, e, leader) ? leaderGrid : elemGrid(store, e));
        if (elemList(e) != kEchoElemList) {
            leader = e;
            leaderGrid = chainGrids.back();
        }
        groups.back().end = chain.size();
        addElem(print, store, grips, e, kind, last);
    }
    if (groups.empty())
        return;
    groups.back().print = print.print();
    const bool leadingAliases = classifyElem(store, chain.front()) == ElemClass::Alias;
    // Equal keys keep chain order.
    const auto byKey = [](const Group& a, const Group& b) {
        return std::tie(a.print.hi, a.print.lo, a.first) < std::tie(b.print.hi, b.print.lo, b.first);
    };
    std::sort(groups.begin() + (leadingAliases ? 1 : 0), groups.end(), byKey);
    order.elems.reserve(chain.size());
    order.grids.reserve(chain.size());
    order.keys.reserve(groups.size());
    order.ends.reserve(groups.size());
    for (const Group& g : groups) {
        order.elems.insert(order.elems.end(), chain.begin() + static_cast<std::ptrdiff_t>(g.first),
                           chain.begin() + static_cast<std::ptrdiff_t>(g.end));
        order.grids.insert(order.grids.end(), chainGrids.begin() + static_cast<std::ptrdiff_t>(g.first),
                           chainGrids.begin() + static_cast<std::ptrdiff_t>(g.end));
        order.keys.push_back(g.print);
        order.ends.push_back(order.elems.size());
    }
}

namespace {

// As printFaceElems: grid prints are read from `kept` and, when `keep` is given (the same memo),
// those missing are stored there; without `keep` the memo is only read, so threads may share it.
void printFaceElemsWith(Geometry& surface, FaceElemOrder& order, const ElemGridPrints* kept, ElemGridPrints* keep)
{
    order.prints.clear();
    const ElementStore* store = elemStore(surface);
    if (!store)
        return;
    auto* patches = extensionAs<ExPatch>(surface.findExtension(ExPatch::kTypeId));
    if (!patches)
        kept = keep = nullptr;
    if (keep && keep->elevations != patches->elevations()) {
        keep->byGrid.assign(patches->grids().size(), Print128{});
        keep->elevations = patches->elevations();
    }
    order.prints.reserve(order.keys.size());
    std::size_t k = 0;
    for (std::size_t g = 0; g < order.keys.size(); ++g) {
        Fingerprint print;
        print.add(order.keys[g]);
        for (; k < order.ends[g]; ++k) {
            const uint32_t grid = gridAt(*store, order, k);
            if (grid == kNoElem)
                continue;
            // Each grid enters by its own print, so that the kept and the fresh read alike.
            const bool known = kept && kept->elevations == patches->elevations() && grid < kept->byGrid.size() &&
                               patches->isGridLive(static_cast<int32_t>(grid));
            if (known && !kept->byGrid[grid].isNone()) {
                print.add(kept->byGrid[grid]);
                continue;
            }
            Fingerprint own;
            addElemGrid(own, patches, grid);
            const Print128 p = own.print();
            if (known && keep)
                keep->byGrid[grid] = p;
            print.add(p);
        }
        order.prints.push_back(print.print());
    }
}

} // namespace

void printFaceElems(Geometry& surface, FaceElemOrder& order, ElemGridPrints* memo)
{
    printFaceElemsWith(surface, order, memo, memo);
}

void printFaceElems(Geometry& surface, FaceElemOrder& order, const ElemGridPrints& filled)
{
    printFaceElemsWith(surface, order, &filled, nullptr);
}

void printElemGrids(Geometry& surface, const std::vector<FaceElemOrder>& orders, ElemGridPrints& memo)
{
    const ElementStore* store = elemStore(surface);
    auto* patches = extensionAs<ExPatch>(surface.findExtension(ExPatch::kTypeId));
    if (!store || !patches)
        return;
    if (memo.elevations != patches->elevations()) {
        memo.byGrid.assign(patches->grids().size(), Print128{});
        memo.elevations = patches->elevations();
    }
    std::vector<uint32_t> grids;
    for (const FaceElemOrder& order : orders)
        for (std::size_t k = 0; k < order.elems.size(); ++k) {
            const uint32_t grid = gridAt(*store, order, k);
            if (grid != kNoElem && grid < memo.byGrid.size() && memo.byGrid[grid].isNone() &&
                patches->isGridLive(static_cast<int32_t>(grid)))
                grids.push_back(grid);
        }
    std::sort(grids.begin(), grids.end());
    grids.erase(std::unique(grids.begin(), grids.end()), grids.end());
    parallelFor(static_cast<int64_t>(grids.size()), 8, [&](int64_t begin, int64_t end) {
        for (int64_t k = begin; k < end; ++k) {
            Fingerprint own;
            addElemGrid(own, patches, grids[static_cast<std::size_t>(k)]);
            memo.byGrid[grids[static_cast<std::size_t>(k)]] = own.print();
        }
    });
}

void collectFaceElemSupports(Geometry& surface, int32_t face, std::vector<FaceElemSupport>& supports,
                             double faceBox[4])
{
    collectFaceElemSupports(surface, face, orderedElems(surface, face), supports, faceBox);
}

void collectFaceElemSupports(Geometry& surface, int32_t face, const std::vector<ElementIndex>& elems,
                             std::vector<FaceElemSupport>& supports, double faceBox[4])
{
    faceBox[0] = DBL_MAX, faceBox[1] = -DBL_MAX, faceBox[2] = DBL_MAX, faceBox[3] = -DBL_MAX;
    const auto* mesh = dynamic_cast<const CorvexSurface*>(&surface);
    if (!mesh || !isLiveFace(*mesh, face))
        return;
    IFacePos it(mesh, face);
    const ParamBox box = it.getParamBox();
    faceBox[0] = box.sMin, faceBox[1] = box.sMax, faceBox[2] = box.tMin, faceBox[3] = box.tMax;
    const ElementStore& store = FnBFun(&surface).get()->elemCache();
    for (const ElementIndex e : elems) {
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

namespace {

// Knots first .. first + count - 1 of a grid, each at least the one before (no NaN).
bool knotsRise(const PatchGridHandle& grid, int32_t first, int32_t count)
{
    for (int32_t k = first + 1; k < first + count; ++k)
        if (!(grid.knot(k - 1) <= grid.knot(k)))
            return false;
    return true;
}

} // namespace

struct FaceElemChain::Piece {
    ElementIndex elem = kNoElem;
    ElemClass kind = ElemClass::Implicit;
    int32_t support = -1; // the plain piece's support; -1 past the supports (adds nothing)
    ElemSum sum;
    // Found on the first patch the piece adds to; a chain serves one thread.
    mutable SupportBases bases;
    // An explicit piece's grid knots, first and last along s and t, read where they rise:
    // most patches of a face lie outside a piece's grid, and the ends tell so without the
    // grid look-ups of addExplicit.
    bool knotsRise = false;
    double knotEnds[4] = {0.0, 0.0, 0.0, 0.0};

    // Left unread where addExplicit turns the piece away before its cell search.
    void readKnotEnds(Geometry& surface, const ElementStore& store)
    {
        const uint32_t gridIndex = store.getGrid(elem);
        if (gridIndex == kNoElem)
            return;
        const PatchGridHandle grid(&surface, static_cast<int32_t>(gridIndex));
        if (!grid.isValid() || grid.getSCount() < 1 || grid.getTCount() < 1)
            return;
        const int32_t sKnots = grid.getSCount() + 1;
        const int32_t tKnots = grid.getTCount() + 1;
        knotsRise = cx4::knotsRise(grid, 0, sKnots) && cx4::knotsRise(grid, sKnots, tKnots);
        knotEnds[0] = grid.knot(0);
        knotEnds[1] = grid.knot(sKnots - 1);
        knotEnds[2] = grid.knot(sKnots);
        knotEnds[3] = grid.knot(sKnots + tKnots - 1);
    }

    // addExplicit's cell search finds no cell for the domain. Over rising knots the count of
    // knots not above x + tol is at least one and below their number exactly when the ends
    // say so, so this answers as the search does.
    bool missesDomain(const ParamBox& d, double tol) const
    {
        const double s = d.sMin + tol;
        const double t = d.tMin + tol;
        return knotsRise && (knotEnds[0] > s || !(knotEnds[1] > s) || knotEnds[2] > t || !(knotEnds[3] > t));
    }
};

struct FaceElemChain::KnownBasis {
    mini_vector<double, 5> knots;
    BezierBasis basis;
};

FaceElemChain::FaceElemChain(Geometry& surface, int32_t face, const std::vector<FaceElemSupport>& supports,
                             bool points, bool combinations, bool bucketed)
    : FaceElemChain(surface, face, orderedElems(surface, face), supports, points, combinations, bucketed)
{
}

FaceElemChain::FaceElemChain(Geometry& surface, int32_t face, const std::vector<ElementIndex>& elems,
                             const std::vector<FaceElemSupport>& supports, bool points, bool combinations,
                             bool bucketed)
    : mFace(face), mPoints(points), mCombinations(combinations), mSupports(&supports)
{
    const ExBFun* bfun = extensionAs<ExBFun>(surface.findExtension(ExBFun::kTypeId));
    if (!bfun || face < 0 || (!points && !combinations))
        return;
    const ElementStore& store = bfun->elemCache();
    const FnGrip grips(surface);
    mPieces.reserve(elems.size());
    std::size_t cursor = 0;
    std::size_t k = 0;
    while (k < elems.size()) {
        const ElementIndex e = elems[k++];
        if (!store.exists(e))
            continue;
        const ElemClass kind = classifyElem(store, e);
        if (kind == ElemClass::Alias)
            continue;
        Piece piece;
        piece.elem = e;
        piece.kind = kind;
        piece.sum.add(store, grips, e, points, combinations);
        while (k < elems.size() && store.exists(elems[k]) && classifyElem(store, elems[k]) == ElemClass::Alias)
            piece.sum.add(store, grips, elems[k++], points, combinations);
        if (kind == ElemClass::Implicit) {
            if (cursor < supports.size())
                piece.support = static_cast<int32_t>(cursor);
            ++cursor;
        }
        if (kind == ElemClass::Explicit)
            piece.readKnotEnds(surface, store);
        if (kind == ElemClass::Explicit || piece.support >= 0)
            mPieces.push_back(std::move(piece));
    }
    mTol = surface.tolerance();
    if (bucketed)
        bucket(mTol);
}

FaceElemChain::~FaceElemChain() = default;

const BezierBasis& FaceElemChain::basisOf(const mini_vector<double, 5>& knots) const
{
    // Alike to the bit, so that the cache would be asked the same key.
    const std::size_t n = knots.size();
    for (const KnownBasis& known : mBases)
        if (known.knots.size() == n && std::memcmp(known.knots.data(), knots.data(), n * sizeof(double)) == 0)
            return known.basis;
    KnownBasis& added = mBases.emplace_back();
    added.knots = knots;
    added.basis = BezierBasis::find(knots.data(), static_cast<int32_t>(n));
    return added.basis;
}

int32_t FaceElemChain::Buckets::of(double x) const
{
    const double at = (x - origin) / width;
    if (!(at > 0.0))
        return 0;
    if (at >= static_cast<double>(count - 1))
        return count - 1;
    return static_cast<int32_t>(at);
}

std::pair<const uint32_t*, const uint32_t*> FaceElemChain::Buckets::at(double x) const
{
    if (count == 0)
        return {nullptr, nullptr};
    if (!std::isfinite(x))
        return {placed.data(), placed.data() + placed.size()};
    const auto k = static_cast<std::size_t>(of(x));
    return {items.data() + start[k], items.data() + start[k + 1]};
}

// The range on axis a (0: s, 1: t) that holds the upper end of every patch domain a plain piece
// adds to; false when none can be given (the piece is then always visited). A piece adds only
// when that end passes its box's start and its first knot (so lies above the larger of both and
// of the least knot) and some knot reaches it less tol (so it lies at most the largest knot plus
// tol, widened for rounding).
bool FaceElemChain::reach(const Piece& p, int32_t a, double tol, double& lo, double& hi) const
{
    if (p.kind != ElemClass::Implicit || !(tol >= 0.0) || !std::isfinite(tol))
        return false;
    const FaceElemSupport& sup = (*mSupports)[static_cast<std::size_t>(p.support)];
    const mini_vector<double, 5>& knots = a == 0 ? sup.mSKnots : sup.mTKnots;
    if (knots.size() == 0)
        return false;
    double kMin = knots[0], kMax = knots[0];
    for (std::size_t k = 0; k < knots.size(); ++k) {
        kMin = std::min(kMin, knots[k]);
        kMax = std::max(kMax, knots[k]);
    }
    const double start = std::min(sup.mBox[2 * a], sup.mBox[2 * a + 1]);
    lo = std::max(start, kMin);
    hi = kMax + 2.0 * tol + 1e-9 * (1.0 + std::abs(kMax) + tol);
    return std::isfinite(kMin) && std::isfinite(kMax) && std::isfinite(lo) && std::isfinite(hi) &&
           std::isfinite(start);
}

// An explicit piece adds only where its cell search finds a cell: the domain's start plus tol
// lies at or past the grid's first knot and below its last, along s and along t (as
// Piece::missesDomain reads it). Buckets grow with the coordinate, so a piece placed in the
// buckets of its first and last knot and those between is met by every patch it can add to.
bool FaceElemChain::gridRange(const Piece& p, int32_t a, double& lo, double& hi) const
{
    if (p.kind != ElemClass::Explicit || !p.knotsRise)
        return false;
    lo = p.knotEnds[2 * a];
    hi = p.knotEnds[2 * a + 1];
    return std::isfinite(lo) && std::isfinite(hi) && lo <= hi;
}

// Places the pieces range gives a range for (on either axis), along the direction where they
// fill fewer buckets (a long strip's pieces along its length); marks them taken.
template <typename Range>
void FaceElemChain::place(Buckets& buckets, Range range, std::vector<uint8_t>& taken) const
{
    double lo[2] = {DBL_MAX, DBL_MAX}, hi[2] = {-DBL_MAX, -DBL_MAX};
    uint32_t placed[2] = {0, 0};
    for (const Piece& p : mPieces)
        for (int32_t a = 0; a < 2; ++a) {
            double l = 0.0, h = 0.0;
            if (range(p, a, l, h)) {
                ++placed[a];
                lo[a] = std::min(lo[a], l);
                hi[a] = std::max(hi[a], h);
            }
        }
    uint64_t best = UINT64_MAX;
    Buckets trial;
    for (int32_t a = 0; a < 2; ++a) {
        const int32_t count = static_cast<int32_t>(std::max<uint32_t>(placed[a], 1));
        const double width = (hi[a] - lo[a]) / count;
        if (placed[a] == 0 || !(std::isfinite(width) && width > 0.0))
            continue;
        trial.axis = a, trial.origin = lo[a], trial.width = width, trial.count = count;
        // Unplaced pieces cost every patch a visit.
        uint64_t cost = static_cast<uint64_t>(mPieces.size() - placed[a]) * mPieces.size();
        for (const Piece& p : mPieces) {
            double l = 0.0, h = 0.0;
            if (range(p, a, l, h))
                cost += static_cast<uint64_t>(trial.of(h) - trial.of(l) + 1);
        }
        if (cost < best) {
            best = cost;
            buckets.axis = trial.axis, buckets.origin = trial.origin, buckets.width = trial.width;
            buckets.count = trial.count;
        }
    }
    if (best == UINT64_MAX) {
        buckets.count = 0;
        return;
    }
    buckets.start.assign(static_cast<std::size_t>(buckets.count) + 1, 0);
    for (uint32_t i = 0; i < mPieces.size(); ++i) {
        double l = 0.0, h = 0.0;
        if (!range(mPieces[i], buckets.axis, l, h))
            continue;
        buckets.placed.push_back(i);
        taken[i] = 1;
        for (int32_t k = buckets.of(l), last = buckets.of(h); k <= last; ++k)
            ++buckets.start[static_cast<std::size_t>(k) + 1];
    }
    for (std::size_t k = 1; k < buckets.start.size(); ++k)
        buckets.start[k] += buckets.start[k - 1];
    buckets.items.resize(buckets.start.back());
    std::vector<uint32_t> fillAt(buckets.start.begin(), buckets.start.end() - 1);
    for (const uint32_t i : buckets.placed) {
        double l = 0.0, h = 0.0;
        range(mPieces[i], buckets.axis, l, h);
        for (int32_t k = buckets.of(l), last = buckets.of(h); k <= last; ++k)
            buckets.items[fillAt[static_cast<std::size_t>(k)]++] = i;
    }
}

void FaceElemChain::bucket(double tol)
{
    std::vector<uint8_t> taken(mPieces.size(), 0);
    place(
        mPlain, [&](const Piece& p, int32_t a, double& l, double& h) { return reach(p, a, tol, l, h); }, taken);
    place(
        mGrids, [&](const Piece& p, int32_t a, double& l, double& h) { return gridRange(p, a, l, h); }, taken);
    for (uint32_t i = 0; i < mPieces.size(); ++i)
        if (!taken[i])
            mAlways.push_back(i);
}

void FaceElemChain::fill(Geometry& surface, const PatchHandle& patch) const
{
    const int32_t index = patch.index();
    if (index < 0 || !patch.isValid() || (!mPoints && !mCombinations))
        return;
    FnPatch fn(&surface);
    if (mCombinations)
        fn.getCombPatch(index);
    if (mPoints && patch.valueCount() != 4)
        return;
    const double tol = surface.tolerance();
    const ParamBox d = patch.domain();
    const int32_t face = patch.entry().mGrid >= 0 ? patch.grid().ownerFace().index() : -1;
    const ExBFun* bfun = extensionAs<ExBFun>(surface.findExtension(ExBFun::kTypeId));
    if (!bfun || face < 0)
        return;
    if (face != mFace || tol != mTol) {
        FaceElemChain(surface, face, *mSupports, mPoints, mCombinations, false).fill(surface, patch);
        return;
    }
    const ElementStore& store = bfun->elemCache();
    const auto add = [&](uint32_t i) {
        const Piece& p = mPieces[i];
        if (p.kind == ElemClass::Implicit)
            addImplicit(fn, surface, index, (*mSupports)[static_cast<std::size_t>(p.support)], d, tol, p.sum,
                        mPoints, mCombinations, p.bases,
                        [this](const mini_vector<double, 5>& knots) -> const BezierBasis& { return basisOf(knots); });
        else if (!p.missesDomain(d, tol))
            addExplicit(fn, surface, store, p.elem, index, d, tol, p.sum, mPoints, mCombinations);
    };
    if (mPlain.count == 0 && mGrids.count == 0) {
        for (uint32_t i = 0; i < mPieces.size(); ++i)
            add(i);
        return;
    }
    // The plain pieces of the bucket holding the domain's end, the explicit ones of the bucket
    // holding its start as their cell search reads it, and those always visited: each list
    // rises in chain order and holds its own pieces, so merging them keeps the order of the sums.
    auto [p, pEnd] = mPlain.at(mPlain.axis == 0 ? d.sMax : d.tMax);
    auto [g, gEnd] = mGrids.at(mGrids.axis == 0 ? d.sMin + tol : d.tMin + tol);
    const uint32_t* a = mAlways.data();
    const uint32_t* aEnd = a + mAlways.size();
    constexpr uint32_t kDone = UINT32_MAX;
    for (;;) {
        const uint32_t np = p != pEnd ? *p : kDone;
        const uint32_t ng = g != gEnd ? *g : kDone;
        const uint32_t na = a != aEnd ? *a : kDone;
        const uint32_t next = std::min({np, ng, na});
        if (next == kDone)
            break;
        if (next == np)
            ++p;
        else if (next == ng)
            ++g;
        else
            ++a;
        add(next);
    }
}

void fillPatchFromElems(Geometry& surface, const PatchHandle& patch,
                        const std::vector<FaceElemSupport>& supports, bool points, bool combinations)
{
    if (patch.index() < 0 || !patch.isValid() || (!points && !combinations))
        return;
    const int32_t face = patch.entry().mGrid >= 0 ? patch.grid().ownerFace().index() : -1;
    FaceElemChain(surface, face, supports, points, combinations, false).fill(surface, patch);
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
    // Ordering the face's Elems is most of the work: once for the supports and the chain both.
    const std::vector<ElementIndex> elems = orderedElems(surface, face);
    std::vector<FaceElemSupport> supports;
    supports.reserve(24);
    double box[4];
    collectFaceElemSupports(surface, face, elems, supports, box);
    FaceElemChain(surface, face, elems, supports, false, true, false).fill(surface, handle);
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
