/*
 * Groups grips that nearly coincide, and tests whether an edge has wide grip sectors at both ends.
 * The grouping starts with one group of all grips and splits it along x, y and z in turn, each
 * pass working on the groups the last one left.
 */
#include "grips/GripCollectors.h"

#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>

namespace cx4 {

namespace {

double axisCoord(const FnGrip::GripPoint& p, int32_t axis)
{
    const double c = axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
    return (p.w == 0.0 || p.w == 1.0) ? c : c / p.w;
}

// The sector span along the edge at one end; 0 when the edge cannot be found round it.
int32_t spanAlongEdge(const CorvexSurface& surface, int32_t vert, int32_t edge)
{
    VertCompass compass(&surface, vert);
    // The edge is looked for before seekEdge, so an edge that does not leave the vertex quietly
    // gives 0.
    if (!compass.isValid() || !compass.containsEdge(edge))
        return 0;
    compass.seekEdge(edge);
    return FnGrip(surface).getSectorSpan(vert, compass.getCompass());
}

} // namespace

void groupCoincidentGrips(const CorvexSurface& surface, std::vector<std::vector<int32_t>>& groups,
                          double tol)
{
    groups.clear();
    const FnGrip grips(surface);
    std::vector<int32_t> all;
    // The iterator takes a non-const surface; the loop only reads from it.
    for (GripIterator it(const_cast<CorvexSurface*>(&surface)); !it.atEnd(); ++it)
        all.push_back(it.grip());
    groups.push_back(std::move(all));

    for (int32_t axis = 0; axis < 3; ++axis) {
        std::vector<std::vector<int32_t>> runs;
        for (std::vector<int32_t>& group : groups) {
            std::vector<std::pair<double, int32_t>> keyed;
            keyed.reserve(group.size());
            for (const int32_t grip : group)
                keyed.emplace_back(axisCoord(grips.getGripPoint(grip), axis), grip);
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<int32_t> run;
            for (size_t i = 0; i < keyed.size(); ++i) {
                run.push_back(keyed[i].second);
                // Only neighbours in sorted order are compared, so a run can be wider than tol:
                // with tol 0.1, the values 0, 0.08 and 0.16 form one run. The equality test also
                // joins equal infinities, whose difference is not a number.
                const bool joinsNext = i + 1 < keyed.size() &&
                                       (keyed[i + 1].first == keyed[i].first ||
                                        std::fabs(keyed[i + 1].first - keyed[i].first) <= tol);
                if (joinsNext)
                    continue;
                // A grip alone in its run is dropped and does not return on a later axis.
                if (run.size() >= 2)
                    runs.push_back(run);
                run.clear();
            }
        }
        groups.swap(runs);
    }
}

bool edgeEndsHaveWideSectors(const CorvexSurface& surface, int32_t edge)
{
    const int32_t first = edgeOrNone(surface, edge).Link;
    // An edge without a live link has no ends to measure.
    if (!isLiveLink(surface, first))
        return false;
    const LinkData& link = linkOrNone(surface, first);
    const int32_t start = link.Vert;
    const int32_t end = linkOrNone(surface, link.Next).Vert;
    return spanAlongEdge(surface, start, edge) > 1 && spanAlongEdge(surface, end, edge) > 1;
}

} // namespace cx4
