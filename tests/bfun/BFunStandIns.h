// Stand-ins for the later blending-function services, for the cache tests: knot inference
// reads the intervals of the edges at a grip's vertex and counts its faces, recording those
// edges and faces as dependencies; the Elem builder lays one Elem per such face. Installed
// for the life of the object, the previous services put back afterwards.
#pragma once

#include "StarCacheHarness.h"

#include "bfun/BFunServices.h"
#include "bfun/ExBFun.h"
#include "grips/FnGrip.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cxtest {

struct GripFootprint {
    std::set<int32_t> edges;
    std::set<int32_t> faces;
};

// The grips depending on each edge and face (sorted, empty lists left out), then the star
// cache: what a followed cache must share with a rebuilt one, without Elem slot numbers.
inline std::string describeDependenciesAndStars(const cx4::CorvexSurface& surface, cx4::ExBFun& ext)
{
    std::ostringstream out;
    for (const int32_t type : {0, 1}) {
        const uint64_t count = type == 0 ? surface.edges().size() : surface.faces().size();
        for (uint32_t i = 0; i < count; ++i) {
            std::vector<uint32_t> list;
            ext.bfunCache().listGrips({static_cast<int32_t>(i), type}, list);
            std::sort(list.begin(), list.end());
            if (list.empty())
                continue;
            out << (type == 0 ? "E" : "F") << i << ":";
            for (const uint32_t grip : list)
                out << " " << grip;
            out << "\n";
        }
    }
    out << cxtest::describeStarCache(ext.starCache());
    return out.str();
}

inline GripFootprint gripFootprint(const cx4::CorvexSurface& surface, uint32_t grip)
{
    GripFootprint out;
    const int32_t vert = cx4::FnGrip(surface).getGripVert(static_cast<int32_t>(grip));
    if (vert < 0 || !surface.verts().isLive(static_cast<uint32_t>(vert)))
        return out;
    const auto& links = surface.links();
    for (uint32_t l = 0; l < links.size(); ++l) {
        if (!links.isLive(l) || links[l].Vert != vert)
            continue;
        out.edges.insert(links[l].Edge);
        if (links[l].Face >= 0)
            out.faces.insert(links[l].Face);
    }
    return out;
}

inline void standInGripKnots(cx4::Geometry& geometry, uint32_t grip, cx4::KnotVector& knots, bool store)
{
    const auto& surface = cx4::asSurface(geometry);
    const GripFootprint foot = gripFootprint(surface, grip);
    knots = cx4::KnotVector{};
    for (const int32_t edge : foot.edges)
        knots.mIntervals.push_back(surface.edges()[static_cast<uint32_t>(edge)].KnotInterval);
    knots.mSCount = static_cast<int32_t>(foot.edges.size());
    knots.mIntervals.push_back(static_cast<double>(foot.faces.size()));
    if (!store)
        return;
    cx4::BFunCache& cache = cx4::requireBFunExtension(geometry).bfunCache();
    for (const int32_t edge : foot.edges)
        cache.addDependency(grip, {edge, 0});
    for (const int32_t face : foot.faces)
        cache.addDependency(grip, {face, 1});
    cache.setGripKnots(grip, knots);
}

inline void standInRefresh(cx4::Geometry& geometry)
{
    cx4::ExBFun& ext = cx4::requireBFunExtension(geometry);
    const std::vector<uint32_t> queued = std::move(ext.invalidFunctions());
    ext.invalidFunctions().clear();
    const cx4::FnGrip grips(geometry);
    for (const uint32_t grip : queued) {
        if (!grips.isGripAlive(static_cast<int32_t>(grip)) || ext.bfunCache().shapeOf(grip) != cx4::kNoElem)
            continue;
        cx4::KnotVector knots;
        standInGripKnots(geometry, grip, knots, true);
    }
}

// The Elems of the queued grips, one per face at the grip's vertex.
inline void drainElemQueue(cx4::Geometry& geometry)
{
    cx4::ExBFun& ext = cx4::requireBFunExtension(geometry);
    const std::vector<uint32_t> queued = std::move(ext.gripsNeedingRefresh());
    ext.gripsNeedingRefresh().clear();
    const cx4::FnGrip grips(geometry);
    const auto& surface = cx4::asSurface(geometry);
    std::set<uint32_t> done;
    for (const uint32_t grip : queued) {
        if (!grips.isGripAlive(static_cast<int32_t>(grip)) || !done.insert(grip).second)
            continue;
        ext.elemCache().removeGripElems(grip, nullptr);
        for (const int32_t face : gripFootprint(surface, grip).faces) {
            const cx4::ElementIndex e = ext.elemCache().createElem(grip, static_cast<uint32_t>(face));
            ext.elemCache().setOrigin(e, {0.0, 0.0, 0});
        }
    }
    ext.elemCache().encodeOrigins();
    ext.elemCache().compact();
}

// What cx4::FnBFun::update will do: knots first, then the Elems of the queued grips.
inline void drainQueues(cx4::Geometry& geometry)
{
    standInRefresh(geometry);
    drainElemQueue(geometry);
}

struct BFunStandIns {
    cx4::BFunServices previous;

    BFunStandIns()
    {
        previous = cx4::installBFunServices(
            {&standInGripKnots, &standInRefresh, nullptr, [](cx4::Geometry&) { return true; }});
    }
    ~BFunStandIns() { cx4::installBFunServices(previous); }
    BFunStandIns(const BFunStandIns&) = delete;
    BFunStandIns& operator=(const BFunStandIns&) = delete;
};

} // namespace cxtest
