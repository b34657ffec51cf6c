// A cap type set by an edit record after the functions were laid: the surface must be the one
// the new cap type lays, as if it had been read with it, and undo must bring the old one back.
#include "fixtures/ElemRefresh.h"
#include "fixtures/ExampleModels.h"
#include "patches/PatchHandle.h"
#include "patches/PatchServices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace cx4;
using HPoint = Point<3, double, 1>;

// A 5 x 5 lattice of points over every face's patch grid, brought up to date first.
std::vector<HPoint> lattice(CorvexSurface& surface)
{
    std::vector<HPoint> points;
    for (auto it = surface.faces().begin(); it != surface.faces().end(); ++it) {
        const PatchGridHandle grid(&surface, getFacePatches(surface, static_cast<int32_t>(it.index())));
        EXPECT_NE(grid.index(), -1);
        if (grid.index() == -1)
            continue;
        for (int32_t a = 0; a <= 4; ++a)
            for (int32_t b = 0; b <= 4; ++b)
                points.push_back(grid.evaluateAt(grid.firstKnotU() + 0.25 * a * (grid.lastKnotU() - grid.firstKnotU()),
                                                 grid.firstKnotV() + 0.25 * b * (grid.lastKnotV() - grid.firstKnotV()),
                                                 surface.tolerance()));
    }
    return points;
}

std::vector<HPoint> latticeReadUnder(int32_t cap)
{
    CorvexSurface surface;
    EXPECT_TRUE(surface.readFromString(cxtest::exampleText("stars3and5.cxm")));
    surface.capType() = cap;
    return lattice(surface);
}

double farthest(const std::vector<HPoint>& a, const std::vector<HPoint>& b)
{
    EXPECT_EQ(a.size(), b.size());
    double off = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        off = std::max({off, std::fabs(a[i].x - b[i].x), std::fabs(a[i].y - b[i].y), std::fabs(a[i].z - b[i].z),
                        std::fabs(a[i].w - b[i].w)});
    return off;
}

TEST(CapTypeChange, AnEditedCapTypeLaysWhatReadingItWouldAndUndoTakesItBack)
{
    cxtest::ElemRefresh refresh;
    for (const auto& [from, to] : {std::pair{G0CAPS, G1CAPS}, std::pair{G1CAPS, G0CAPS}}) {
        SCOPED_TRACE(from);
        const std::vector<HPoint> before = latticeReadUnder(from);
        const std::vector<HPoint> expected = latticeReadUnder(to);
        ASSERT_GT(farthest(before, expected), 1e-6) << "the example must show the cap type";
        CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(cxtest::exampleText("stars3and5.cxm")));
        surface.capType() = from;
        EXPECT_LE(farthest(lattice(surface), before), 1e-12);
        TopologyManip manip(surface);
        manip.setCapType(to);
        manip.commitStep();
        EXPECT_LE(farthest(lattice(surface), expected), 1e-12);
        manip.replay(false);
        EXPECT_LE(farthest(lattice(surface), before), 1e-12);
    }
}

} // namespace
