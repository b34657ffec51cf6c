// How smoothly the patches on either side of a walker's last step join: their control nets
// turned into the walker's frame and compared row by row.
#include "nurbs/PatchWalker.h"

#include "geometry/BezierCurve.h"
#include "geometry/BezierJoin.h"
#include "geometry/ParamBox.h"
#include "patches/ExPatch.h"

#include <algorithm>
#include <cstddef>

namespace cx4 {

namespace {
using HPoint = Point<3, double, 1>;
} // namespace

bool PatchWalker::extractSideNet(int32_t side, SideNet& net, double lengths[2], int32_t orders[2])
{
    updateCompass();
    const int32_t c = CompassPatches[side == 1 ? 1 : 2];
    if (c == -1 || !Grid.geometry())
        return false;
    const PatchHandle p(Grid.geometry(), c);
    if (!p.isValid())
        return false;
    const PatchWalker w = neighbor(side);
    const int32_t g = w.StepDir;
    const auto [s0, t0] = p.lowerCorner();
    const auto [s1, t1] = p.upperCorner();
    const double ls = s1 - s0, lt = t1 - t0;
    const int32_t so = p.firstOrder(), to = p.getOrderT();
    const bool odd = (g & 1) != 0;
    const int32_t rowLength = odd ? to : so;
    const int32_t rowCount = odd ? so : to;
    orders[0] = rowLength;
    orders[1] = rowCount;
    if (g < 0 || g > 3 || rowLength < 1 || rowCount < 1)
        return false;
    double cx = 0.0, cy = 0.0, lx = ls, ly = lt;
    switch (g) {
    case 0: cx = w.S - s0; cy = w.T - t0; break;
    case 1: cx = t1 - w.T; cy = w.S - s0; lx = lt; ly = ls; break;
    case 2: cx = s1 - w.S; cy = t1 - w.T; break;
    default: cx = w.T - t0; cy = s1 - w.S; lx = lt; ly = ls; break;
    }
    if (lx <= 0.0 || ly <= 0.0)
        return false;
    net.resize(static_cast<std::size_t>(rowLength) * static_cast<std::size_t>(rowCount));
    // Homogeneous points, the usual case, straight from the patch's values read once, as
    // controlPoint reads them; other counts through controlPoint.
    const bool homogeneous = p.valueCount() == 4;
    const PatchValues values = homogeneous ? p.controlData() : PatchValues{};
    for (int32_t r = 0; r < rowCount; ++r) {
        for (int32_t k = 0; k < rowLength; ++k) {
            uint16_t i = 0, j = 0;
            switch (g) {
            case 0: i = k; j = r; break;
            case 1: i = r; j = to - 1 - k; break;
            case 2: i = so - 1 - k; j = to - 1 - r; break;
            default: i = so - 1 - r; j = k; break;
            }
            HPoint& point = net[r * rowLength + k];
            if (homogeneous)
                values.read(&point.x, 4, (std::size_t{i} + std::size_t{j} * static_cast<std::size_t>(so)) * 4);
            else
                point = p.controlPoint(i, j);
        }
    }
    const double x = cx / lx, y = cy / ly, window = StepLength / ly;
    restrictBezierPoints(y - window, y, rowCount - 1, net.data(), rowLength, 1, rowLength);
    keepPatchSide(side == 1 ? 1 : 3, x, rowLength, rowCount, net.data());
    lengths[0] = side == 1 ? lx - cx : cx;
    lengths[1] = cy;
    return true;
}

int32_t PatchWalker::continuityOrder(double tolerance)
{
    updateCompass();
    const int32_t a = CompassPatches[2], b = CompassPatches[1];
    if (a == -1 || b == -1 || !Grid.geometry())
        return -2;
    if (PatchHandle(Grid.geometry(), a).valueCount() != 4 || PatchHandle(Grid.geometry(), b).valueCount() != 4)
        return -2;
    // Fresh copies, so that the walker's own compass is all that changes. Both stand where the
    // walker stands, so the compass they work out afresh is worked out once for both.
    PatchWalker fresh = *this;
    fresh.CacheValid = false;
    fresh.updateCompass();
    PatchWalker w2 = fresh, w1 = fresh;
    SideNet n2, n1;
    double l2[2] = {0.0, 0.0}, l1[2] = {0.0, 0.0};
    int32_t o2[2] = {0, 0}, o1[2] = {0, 0};
    if (!w2.extractSideNet(2, n2, l2, o2) || !w1.extractSideNet(1, n1, l1, o1))
        return -2;
    if (!(l2[0] > 0.0) || !(l1[0] > 0.0))
        return -2;
    const int32_t g = o2[0], h = o2[1], f = o1[0], i = o1[1];
    const int32_t m = std::min(f, g);
    int32_t rows = h;
    if (h != i) {
        rows = std::max(h, i);
        n2.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(g));
        n1.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(f));
        elevateBezierDegree(h - 1, rows - 1, n2.data(), g, 1, g);
        elevateBezierDegree(i - 1, rows - 1, n1.data(), f, 1, f);
    }
    // Every row pair of the window counts, so the measure takes the worst one.
    mini_vector<double, 12> worst, d;
    worst.resize(static_cast<std::size_t>(std::max(m, 0)));
    d.resize(static_cast<std::size_t>(std::max(f, g)));
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t n = joinDistances(n2.data() + r * g, g, 1, l2[0], n1.data() + r * f, f, 1, l1[0], m, d.data());
        for (int32_t k = 0; k < n && k < m; ++k)
            if (!(d[k] <= worst[k])) // a NaN spoils the measure too
                worst[k] = d[k];
    }
    int32_t order = -1;
    for (int32_t k = 0; k < m && worst[k] <= tolerance; ++k)
        order = k;
    return order;
}

} // namespace cx4
