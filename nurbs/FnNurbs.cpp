#include "nurbs/FnNurbs.h"

#include "cx4/KnotVector"
#include "cx4/mini_vector"
#include "foundation/Assert.h"
#include "foundation/ParallelFor.h"
#include "geometry/ParamBox.h"
#include "navigation/IndexFrame.h"
#include "nurbs/FacePatchLayout.h"
#include "nurbs/NurbsConversion.h"
#include "nurbs/PatchWalker.h"
#include "patches/ExPatch.h"
#include "patches/PatchHandle.h"
#include "surface/CorvexSurface.h"
#include "surface/Geometry.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace cx4 {

namespace {

using HPoint = Point<3, double, 1>;

constexpr int32_t kAxesST = 3;
// Continuity is read from control points, whatever the surface tolerance.
constexpr double kContinuityTolerance = 1e-8;

int32_t mod4(int32_t x) { return ((x % 4) + 4) % 4; }

// A point of the source face's index space in the region's rectangle.
void toRegion(const IndexFrame& f, double s, double t, double& rs, double& rt)
{
    switch (mod4(f.turns())) {
    case 0: rs = s - f.x(); rt = t - f.y(); break;
    case 1: rs = f.y() - t; rt = s - f.x(); break;
    case 2: rs = f.x() - s; rt = f.y() - t; break;
    default: rs = t - f.y(); rt = f.x() - s; break;
    }
}

ParamBox regionBox(const IndexFrame& f, const ParamBox& domain)
{
    double s0, t0, s1, t1;
    toRegion(f, domain.sMin, domain.tMin, s0, t0);
    toRegion(f, domain.sMax, domain.tMax, s1, t1);
    return ParamBox(kAxesST, std::min(s0, s1), std::max(s0, s1), std::min(t0, t1), std::max(t0, t1));
}

ParamBox stBox(const ParamBox& b) { return ParamBox(kAxesST, b.sMin, b.sMax, b.tMin, b.tMax); }

struct KnotLine {
    std::vector<double> knots;
    std::vector<int32_t> codes;
};

void reportFailure(const char* message, int32_t line, const char* function, const char* expression)
{
    assertFailed(message, "include/cx4/FnNurbs", line, (std::string("cx4::FnNurbs::") + function).c_str(), expression);
}

// Where a region meets itself (a torus's seams) its two borders are one curve of the model,
// but their control points come from different patches and differ by round-off, which the
// modeler takes for an open seam. Both borders get one set of numbers: the mean of the two,
// computed once per point, so that the sheet closes exactly.
void joinClosedBorders(const NurbsRegion& region, FnNurbs::Surface3d& out)
{
    const std::size_t sCount = static_cast<std::size_t>(out.getPointCount(0));
    const std::size_t tCount = static_cast<std::size_t>(out.getPointCount(1));
    if (sCount < 2 || tCount < 2 || out.mControlPoints.size() != sCount * tCount)
        return;
    auto join = [&](std::size_t a, std::size_t b) {
        HPoint& p = out.mControlPoints[a];
        HPoint& q = out.mControlPoints[b];
        p = 0.5 * (p + q);
        q = p;
    };
    if (region.mClosedS)
        for (std::size_t j = 0; j < tCount; ++j)
            join(j * sCount, j * sCount + sCount - 1);
    if (region.mClosedT)
        for (std::size_t i = 0; i < sCount; ++i)
            join(i, (tCount - 1) * sCount + i);
}

// One patch's share of the region's control points: where each goes, and its value.
struct Contribution {
    std::size_t index;
    HPoint point;
};
using Contributions = mini_vector<Contribution, 16>;

// The control points of the region surface's spans under the patch (box in region
// coordinates), from the patch's power form by the blossom at the surface's knots.
void patchContributions(const IndexFrame& frame, const PatchHandle& patch, const ParamBox& box,
                        const FnNurbs::Surface3d& out, double e, Contributions& result)
{
    result.clear();
    const std::vector<double>& sKnots = out.mKnots[0].mVec;
    const std::vector<double>& tKnots = out.mKnots[1].mVec;
    const double ds = box.sMax - box.sMin, dt = box.tMax - box.tMin;
    if (!(ds > 0.0) || !(dt > 0.0) || patch.firstOrder() != 4 || patch.getOrderT() != 4)
        return;
    auto window = [&](const std::vector<double>& k, double lo, double hi, std::size_t& first, std::size_t& last) {
        first = static_cast<std::size_t>(std::lower_bound(k.begin(), k.end(), lo - e) - k.begin());
        last = std::min(k.size(), static_cast<std::size_t>(std::lower_bound(k.begin(), k.end(), hi - e) - k.begin()) + 3);
    };
    std::size_t i0, i1, j0, j1;
    window(sKnots, box.sMin, box.sMax, i0, i1);
    window(tKnots, box.tMin, box.tMax, j0, j1);
    if (i1 < i0 + 3 || j1 < j0 + 3)
        return;
    HPoint c[16];
    patchToPowerBasis(frame, patch, c);
    const std::size_t sCount = static_cast<std::size_t>(out.getPointCount(0));
    for (std::size_t j = j0; j + 3 <= j1; ++j) {
        const double a = (tKnots[j] - box.tMin) / dt, b = (tKnots[j + 1] - box.tMin) / dt, d = (tKnots[j + 2] - box.tMin) / dt;
        const double sv[4] = {1.0, (a + b + d) / 3.0, (a * b + a * d + b * d) / 3.0, a * b * d};
        for (std::size_t i = i0; i + 3 <= i1; ++i) {
            const double x = (sKnots[i] - box.sMin) / ds, y = (sKnots[i + 1] - box.sMin) / ds, z = (sKnots[i + 2] - box.sMin) / ds;
            const double su[4] = {1.0, (x + y + z) / 3.0, (x * y + x * z + y * z) / 3.0, x * y * z};
            HPoint p{};
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k)
                    p += (sv[r] * su[k]) * c[r * 4 + k];
            const std::size_t index = j * sCount + i;
            if (index < out.mControlPoints.size())
                result.push_back({index, p});
        }
    }
}

// The lower of the code there and `order`, whichever thread writes first.
void lowerCode(int32_t& code, int32_t order)
{
    std::atomic_ref<int32_t> at(code);
    int32_t now = at.load(std::memory_order_relaxed);
    while (order < now && !at.compare_exchange_weak(now, order, std::memory_order_relaxed)) {
    }
}

struct PrintHash {
    std::size_t operator()(const Print128& p) const { return static_cast<std::size_t>(p.lo ^ (p.hi >> 7)); }
};

// Regions or patches handed to one thread at a time.
constexpr int64_t kPatchGrain = 128;
// Contributions are summed in patch order, a block at a time, so that the sums do not depend
// on the thread count and the block's records stay small.
constexpr std::size_t kContributionBlock = 4096;

} // namespace

const std::vector<NurbsRegion>& FnNurbs::update()
{
    if (!mSurface || mSurface->version() == mRegionsStamp)
        return mRegions;
    NurbsConversion worker(mSurface);
    std::vector<NurbsRegion> regions;
    worker.takeRegions(regions);
    mRegions.swap(regions);
    mRegionsStamp = mSurface->version();
    return mRegions;
}

void FnNurbs::buildSurfaces()
{
    if (!mSurface || mSurface->version() == mSurfacesStamp)
        return;
    mSurfaces3d.clear();
    const std::vector<NurbsRegion>& regions = update();
    // Every layout is laid here, on the calling thread; the regions' threads then only read.
    // A refused update leaves no surfaces.
    if (!getFacePatchLayouts(*mSurface))
        return;
    mSurfaces3d.resize(regions.size());
    std::vector<std::size_t> all(regions.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    buildRegions(regions, all, mSurfaces3d);
    mSurfacesStamp = mSurface->version();
}

std::size_t FnNurbs::search(Converted& held)
{
    held.searchKept = false;
    if (!mSurface) {
        held = Converted{};
        return 0;
    }
    const Print128 print = NurbsConversion::searchPrint(*mSurface);
    if (!print.isNone() && print == held.searchPrint && held.floodPrints.size() == held.regions.size()) {
        held.searchKept = true;
        return 0;
    }
    NurbsConversion worker(mSurface);
    worker.holdRegions(std::move(held.regions), std::move(held.floodPrints));
    held.regions.clear();
    held.floodPrints.clear();
    held.searchPrint = {};
    worker.takeRegions(held.regions, held.floodPrints);
    held.searchPrint = print;
    return worker.filledRegions();
}

std::size_t FnNurbs::convert(Converted& held)
{
    if (!mSurface) {
        held = Converted{};
        return 0;
    }
    search(held);
    const std::vector<NurbsRegion>& regions = held.regions;
    // Laid here, on the calling thread, before any print is read. A refused update lays no
    // functions, and layouts laid before it are stale: nothing is built.
    if (!getFacePatchLayouts(*mSurface)) {
        held = Converted{};
        return 0;
    }
    std::vector<Surface3d> surfaces(regions.size());
    std::vector<Print128> prints(regions.size());
    // Held surfaces by print; each is taken at most once.
    std::unordered_multimap<Print128, std::size_t, PrintHash> byPrint;
    for (std::size_t k = 0; k < held.prints.size() && k < held.surfaces.size(); ++k)
        if (!held.prints[k].isNone())
            byPrint.emplace(held.prints[k], k);
    std::vector<std::size_t> build;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        prints[i] = regionPrint(regions[i]);
        const auto found = prints[i].isNone() ? byPrint.end() : byPrint.find(prints[i]);
        if (found == byPrint.end()) {
            build.push_back(i);
            continue;
        }
        surfaces[i] = std::move(held.surfaces[found->second]);
        byPrint.erase(found);
    }
    buildRegions(regions, build, surfaces);
    held.surfaces = std::move(surfaces);
    held.prints = std::move(prints);
    return build.size();
}

Print128 FnNurbs::regionPrint(const NurbsRegion& region) const
{
    const auto* patches = mSurface ? dynamic_cast<const ExPatch*>(mSurface->findExtension(ExPatch::kTypeId)) : nullptr;
    if (!patches)
        return {};
    Fingerprint print;
    print.add(mSurface->tolerance()).add(region.mWidth).add(region.mHeight);
    print.add(int32_t{region.mClosedS} | int32_t{region.mClosedT} << 1);
    print.add(static_cast<uint64_t>(region.mPieces.size()));
    for (const auto& [face, piece] : region.mPieces) {
        const int32_t grid = patches->faceGrid(static_cast<int32_t>(face));
        if (grid == -1)
            return {};
        const GridEntry& laid = patches->grid(grid);
        // A layout laid from patches raised in place is not told by its print.
        if (laid.mPrint.isNone() || laid.mRaised)
            return {};
        const ParamBox& box = piece.mBox;
        print.add(face).add(piece.mFrame.x()).add(piece.mFrame.y()).add(piece.mFrame.turns());
        print.add(box.sMin).add(box.sMax).add(box.tMin).add(box.tMax).add(laid.mPrint);
    }
    return print.print();
}

void FnNurbs::buildRegions(const std::vector<NurbsRegion>& regions, const std::vector<std::size_t>& which,
                           std::vector<Surface3d>& out)
{
    // A region of a large share of the faces shares out its patches among the threads; the
    // others are built a region per thread at a time. Each region's surface is the same either way.
    std::size_t faces = 0;
    for (const NurbsRegion& region : regions)
        faces += region.mPieces.size();
    const std::size_t large = faces / (2 * static_cast<std::size_t>(parallelThreads())) + 1;
    std::vector<std::size_t> small;
    for (const std::size_t i : which) {
        if (regions[i].mPieces.size() < large) {
            small.push_back(i);
            continue;
        }
        const PatchWalkerFaceMemo shapes(dynamic_cast<const CorvexSurface*>(mSurface));
        buildRegion(regions[i], out[i]);
    }
    parallelFor(static_cast<int64_t>(small.size()), 1, [&](int64_t begin, int64_t end) {
        // The continuity walks round every patch ask their faces' shapes at every step.
        const PatchWalkerFaceMemo shapes(dynamic_cast<const CorvexSurface*>(mSurface));
        for (int64_t k = begin; k < end; ++k) {
            const std::size_t i = small[static_cast<std::size_t>(k)];
            buildRegion(regions[i], out[i]);
        }
    });
}

FnNurbs::Surface3d& FnNurbs::getSurface(uint32_t isrf, Surface3d& out)
{
    buildSurfaces();
    if (isrf >= mSurfaces3d.size()) {
        reportFailure("Surface index out of range", 57, "getSurface", "isrf < mSurfaces3d.size()");
        out = Surface3d{};
        return out;
    }
    out = mSurfaces3d[isrf];
    return out;
}

void FnNurbs::buildSurface(const NurbsRegion& region, Surface3d& out)
{
    out = Surface3d{};
    if (!mSurface)
        return;
    // On a thread of a parallel loop the layouts are read as they were laid.
    if (!inParallelLoop())
        getFacePatchLayouts(*mSurface);
    buildRegion(region, out);
}

void FnNurbs::buildRegion(const NurbsRegion& region, Surface3d& out)
{
    out = Surface3d{};
    if (!mSurface)
        return;
    Geometry& surface = *mSurface;
    const double w = region.mWidth, h = region.mHeight, e = surface.tolerance();
    const ParamBox whole(kAxesST, 0.0, w, 0.0, h);
    KnotLine lines[2];
    for (const double x : {0.0, w})
        insertSortedUnique(lines[0].knots, x, 0.0);
    for (const double x : {0.0, h})
        insertSortedUnique(lines[1].knots, x, 0.0);

    // Each piece's face grid once; a face without one contributes nothing.
    struct PieceGrid {
        const NurbsRegion::Piece* piece;
        PatchGridHandle grid;
    };
    std::vector<PieceGrid> grids;
    for (const auto& [face, piece] : region.mPieces) {
        const PatchGridHandle grid = getFacePatchLayout(surface, static_cast<int32_t>(face));
        if (grid.index() != -1)
            grids.push_back({&piece, grid});
    }
    // The region's patches in the order of its pieces.
    struct Item {
        const NurbsRegion::Piece* piece;
        PatchHandle patch;
        ParamBox domain;
    };
    std::vector<Item> items;
    for (const PieceGrid& g : grids) {
        const ParamBox box = stBox(g.piece->mBox);
        for (PatchGridIterator it(g.grid); !it.atEnd(); ++it) {
            const PatchHandle patch = it.patch();
            const ParamBox domain = stBox(patch.domain());
            if (box.overlaps(domain, false, e))
                items.push_back({g.piece, patch, domain});
        }
    }
    // Patches on the pool's threads unless this region is already one thread's share; each
    // thread reads its own copies of the handles.
    const auto forPatchRange = [&](auto&& visit) {
        parallelFor(static_cast<int64_t>(items.size()), kPatchGrain, [&](int64_t begin, int64_t end) {
            const PatchWalkerFaceMemo shapes(dynamic_cast<const CorvexSurface*>(mSurface));
            for (int64_t k = begin; k < end; ++k) {
                const Item item = items[static_cast<std::size_t>(k)];
                visit(k, *item.piece, item.patch, item.domain);
            }
        });
    };
    auto forPatches = [&](auto&& visit) {
        for (const Item& item : items)
            visit(*item.piece, item.patch, item.domain);
    };

    // Knots: the patch boundaries inside the rectangle.
    forPatches([&](const NurbsRegion::Piece& piece, const PatchHandle&, const ParamBox& domain) {
        double s0, t0, s1, t1;
        toRegion(piece.mFrame, domain.sMin, domain.tMin, s0, t0);
        toRegion(piece.mFrame, domain.sMax, domain.tMax, s1, t1);
        if (!whole.overlaps(regionBox(piece.mFrame, domain), false, e))
            return;
        for (const double s : {s0, s1})
            if (s > 0.0 && s < w)
                insertSortedUnique(lines[0].knots, s, e);
        for (const double t : {t0, t1})
            if (t > 0.0 && t < h)
                insertSortedUnique(lines[1].knots, t, e);
    });
    for (KnotLine& line : lines) {
        line.codes.assign(line.knots.size(), 2);
        line.codes.front() = 0;
        line.codes.back() = 0;
    }

    // Continuity: round every patch, each shared stretch measured once from its lower patch.
    // A code only ever goes down, so the threads' order leaves no trace.
    forPatchRange([&](int64_t, const NurbsRegion::Piece& piece, const PatchHandle& patch, const ParamBox& domain) {
        const auto [s, t] = patch.lowerCorner();
        PatchWalker walker(patch.grid(), s, t, 1, 0, true);
        const int64_t bound = 4 * static_cast<int64_t>(patch.grid().getCellCount()) + 16;
        // Side k runs from corner k to corner k + 1, heading east, north, west, south.
        const double cs[4] = {domain.sMin, domain.sMax, domain.sMax, domain.sMin};
        const double ct[4] = {domain.tMin, domain.tMin, domain.tMax, domain.tMax};
        static constexpr int32_t kSideHeading[4] = {1, 0, 3, 2};
        const auto onRegionBorder = [&](int32_t k) {
            double s0, t0, s1, t1;
            toRegion(piece.mFrame, cs[k], ct[k], s0, t0);
            toRegion(piece.mFrame, cs[(k + 1) % 4], ct[(k + 1) % 4], s1, t1);
            const auto both = [&](double a, double b, double x) { return std::abs(a - x) <= e && std::abs(b - x) <= e; };
            return both(s0, s1, 0.0) || both(s0, s1, w) || both(t0, t1, 0.0) || both(t0, t1, h);
        };
        for (int32_t k = 0; k < 4 && walker.Valid; ++k) {
            // A side on the region's border joins nothing inside it: no walk (which would look
            // for the face across through the mesh at every step).
            if (onRegionBorder(k)) {
                if (k < 3)
                    walker = PatchWalker(patch.grid(), cs[k + 1], ct[k + 1], kSideHeading[k + 1], 0, true);
                continue;
            }
            for (int64_t step = 0; step < bound && walker.Valid; ++step) {
                walker.updateCompass();
                if (walker.CompassPatches[3] != patch.index())
                    break;
                const PatchWalker::Param p0 = walker.neighborPosition(3);
                walker.step(DBL_MAX);
                if (!walker.Valid || walker.StepLength <= 0.0)
                    break;
                walker.updateCompass();
                const int32_t q = walker.CompassPatches[1];
                if (q == -1 || q < patch.index())
                    continue;
                const PatchWalker::Param p1 = walker.neighborPosition(2);
                double r0s, r0t, r1s, r1t;
                toRegion(piece.mFrame, p0.first, p0.second, r0s, r0t);
                toRegion(piece.mFrame, p1.first, p1.second, r1s, r1t);
                const bool inside = (r0s > e || r1s > e) && (r0s < w - e || r1s < w - e) &&
                                    (r0t > e || r1t > e) && (r0t < h - e || r1t < h - e);
                if (!inside)
                    continue;
                static constexpr int32_t kHeading[4] = {1, 0, 3, 2};
                const int32_t d = mod4(kHeading[k] - piece.mFrame.turns());
                const int32_t order = std::max(0, walker.continuityOrder(kContinuityTolerance));
                KnotLine& line = lines[(d & 1) == 0 ? 0 : 1];
                const double at = (d & 1) == 0 ? r0s : r0t;
                const auto i = static_cast<std::size_t>(
                    std::lower_bound(line.knots.begin(), line.knots.end(), at - e) - line.knots.begin());
                if (i < line.codes.size())
                    lowerCode(line.codes[i], order);
            }
            walker = walker.turnLeft();
        }
    });

    // Knot vectors: interior knots of multiplicity 3 - continuity, ends 3 (stored form).
    std::vector<double> knots[2];
    for (int32_t d = 0; d < 2; ++d)
        for (std::size_t i = 0; i < lines[d].knots.size(); ++i)
            for (int32_t c = lines[d].codes[i]; c < 3; ++c)
                insertSorted(knots[d], lines[d].knots[i], 0.0);
    out.setData(knots[0], knots[1], 4, 4, false, false);
    if (!out.isValid())
        return;

    std::vector<int32_t> counts(out.mControlPoints.size(), 0);
    std::vector<Contributions> shares(std::min(items.size(), kContributionBlock));
    for (std::size_t first = 0; first < items.size(); first += kContributionBlock) {
        const std::size_t block = std::min(kContributionBlock, items.size() - first);
        parallelFor(static_cast<int64_t>(block), kPatchGrain, [&](int64_t begin, int64_t end) {
            for (int64_t k = begin; k < end; ++k) {
                const Item item = items[first + static_cast<std::size_t>(k)];
                Contributions& share = shares[static_cast<std::size_t>(k)];
                share.clear();
                const ParamBox mapped = regionBox(item.piece->mFrame, item.domain);
                if (whole.overlaps(mapped, false, e))
                    patchContributions(item.piece->mFrame, item.patch, mapped, out, e, share);
            }
        });
        for (std::size_t k = 0; k < block; ++k)
            for (const Contribution& c : shares[k]) {
                out.mControlPoints[c.index] += c.point;
                ++counts[c.index];
            }
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0) {
            // A control point no bicubic patch reaches (star patches of other orders) has no
            // value: the region gets no surface rather than a made-up one.
            reportFailure("Control point reached by no patch", __LINE__, "buildSurface", "counts[i] > 0");
            out.clear();
            return;
        }
        HPoint& p = out.mControlPoints[i];
        p *= 1.0 / counts[i];
        // The host takes no point at infinity or with a weight of 0 or below.
        if (!(p.w > 0.0) || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.w)) {
            reportFailure("Control point without a positive weight", __LINE__, "buildSurface", "w > 0");
            out.clear();
            return;
        }
    }
    joinClosedBorders(region, out);
}

void patchToPowerBasis(const IndexFrame& frame, const PatchHandle& patch, HPoint out[16])
{
    const int32_t turns = mod4(frame.turns());
    HPoint g[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            int u = j, v = i;
            switch (turns) {
            case 1: u = i; v = 3 - j; break;
            case 2: u = 3 - j; v = 3 - i; break;
            case 3: u = 3 - i; v = j; break;
            default: break;
            }
            g[i][j] = patch.controlPoint(static_cast<uint16_t>(u), static_cast<uint16_t>(v));
        }
    // Forward differences three times, then the binomial factors 3 of the middle terms.
    auto toPower = [](auto at) {
        for (int level = 1; level <= 3; ++level)
            for (int r = 3; r >= level; --r)
                at(r) -= at(r - 1);
        at(1) *= 3.0;
        at(2) *= 3.0;
    };
    for (int j = 0; j < 4; ++j)
        toPower([&](int r) -> HPoint& { return g[r][j]; });
    for (int i = 0; i < 4; ++i)
        toPower([&](int k) -> HPoint& { return g[i][k]; });
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            out[r * 4 + k] = g[r][k];
}

} // namespace cx4
