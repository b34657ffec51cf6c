/*
 * Two queries are checked: one gathers grips that coincide within a tolerance into groups, the
 * other tells whether both ends of an edge have a sector more than one grip wide. The grouping
 * tests need just a list of homogeneous points. The edge tests need a real mesh, so a small grid
 * fixture adds compound grips to chosen vertices one at a time, letting the same edge be asked
 * again after each change.
 */
#include "grips/GripCollectors.h"

#include "fixtures/SurfaceWithGrips.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "grips/FnGrip.h"
#include "grips/OddGripMap.h"
#include "surface/TopologyManip.h"
#include "GripTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <vector>

namespace {

using Groups = std::vector<std::vector<int32_t>>;

TEST(GroupCoincidentGrips, RunsWithinTheToleranceOnEachAxisInTurn)
{
    // The last two differ by 2e-5 on x: no run; grip 4 shares x with grip 0 but not y.
    cxtest::SurfaceWithGrips s({{0, 0, 0, 1}, {0.5e-5, 0, 0, 1}, {1, 0, 0, 1}, {1 + 2e-5, 0, 0, 1},
                                {0, 3, 0, 1}});
    // The stale group shows that the call replaces the contents of its output. Grips without a
    // partner form no group, so 2, 3 and 4 are absent from the result.
    Groups groups{{7, 8}};
    cx4::groupCoincidentGrips(s.surface, groups, 1e-5);
    EXPECT_EQ(groups, (Groups{{0, 1}}));

    cx4::groupCoincidentGrips(s.surface, groups, 1e-3);
    EXPECT_EQ(groups, (Groups{{0, 1}, {2, 3}}));
}

TEST(GroupCoincidentGrips, ChainsLinkAndWeightsDivideUnlessZero)
{
    // 0 - 0.8e-5 - 1.6e-5 chain on x although the ends lie 1.6e-5 apart. Grip 3 is the point
    // (2, 0, 0) with weight 2; grip 4 a vector, compared by its raw coordinates.
    cxtest::SurfaceWithGrips s({{0, 0, 0, 1}, {0.8e-5, 0, 0, 1}, {1.6e-5, 0, 0, 1}, {4, 0, 0, 2},
                                {2, 0, 0, 0}, {5, 5, 5, 1}});
    // Leaves a hole at the last index, which the grouping has to pass over.
    s.grips->grips().erase(5);
    Groups groups;
    cx4::groupCoincidentGrips(s.surface, groups, 1e-5);
    // Grip 3 divides to 4 / 2 = 2 on x, which equals the raw x of grip 4, so the two meet although
    // their stored coordinates differ.
    EXPECT_EQ(groups, (Groups{{0, 1, 2}, {3, 4}}));
}

// The surface must be declared before the grid, because the grid's initializer builds the mesh
// into it.
struct WideGrid {
    cx4::CorvexSurface surface;
    cxtest::TestMesh grid;
    WideGrid()
        : grid(cxtest::buildWithVertexGrips(
              surface, [](cx4::TopologyManip& build) { return cxtest::buildRegularGrid(build, 3, 2); }))
    {
    }
    // A valence-4 compound grip with every spoke 1 at the vertex, on grips past the vertices.
    void giveCompoundGrip(int32_t vert, bool interior)
    {
        auto* grips = static_cast<cx4::ExGrip*>(surface.findExtension(0));
        // The first call installs a map that pairs every vertex with the grip of the same index,
        // since an empty map would leave them without grips. A later call keeps that map, and with
        // it the compound grips already given.
        if (!grips->oddGripMap()) {
            auto map = std::make_unique<cx4::OddGripMap>();
            for (auto it = surface.verts().begin(); !it.atEnd(); ++it) {
                map->setGripVert(static_cast<int32_t>(it.index()), static_cast<int32_t>(it.index()));
                map->setVertPrimaryGrip(static_cast<int32_t>(it.index()), static_cast<int32_t>(it.index()));
            }
            grips->replaceOddGripMap(std::move(map));
        }
        std::vector<int32_t> entries;
        for (int32_t e = 0; e < 8; ++e) {
            // Odd entries are sector corners. Leaving them at -1 gives spokes with grips but
            // sectors only one wide.
            const bool corner = e % 2 == 1;
            if (corner && !interior) {
                entries.push_back(-1);
                continue;
            }
            // Taking the array's size as the index appends the grip, so a second vertex gets fresh
            // grips after those of the first.
            const auto g = static_cast<uint32_t>(grips->grips().size());
            grips->grips().createAt(g, {1, 2, 3, 1});
            grips->oddGripMap()->setGripVert(static_cast<int32_t>(g), vert);
            entries.push_back(static_cast<int32_t>(g));
        }
        grips->oddGripMap()->setCompoundGrip(vert, griptest::compoundOf({1, 1, 1, 1}, entries));
        surface.touch();
    }
};

TEST(EdgeEndsHaveWideSectors, BothEndsMustSpanMoreThanOneGrip)
{
    WideGrid w;
    const int32_t a = w.grid.gridVert(1, 1);
    const int32_t b = w.grid.gridVert(2, 1);
    const int32_t edge = w.grid.edge(w.grid.gridVertNumber(1, 1), w.grid.gridVertNumber(2, 1));
    EXPECT_FALSE(cx4::edgeEndsHaveWideSectors(w.surface, edge)) << "plain vertices";

    w.giveCompoundGrip(a, true);
    EXPECT_FALSE(cx4::edgeEndsHaveWideSectors(w.surface, edge)) << "one end only";
    const cx4::FnGrip fn(w.surface);
    EXPECT_TRUE(fn.hasWideSector(a));
    EXPECT_FALSE(fn.hasWideSector(b));

    w.giveCompoundGrip(b, true);
    EXPECT_TRUE(cx4::edgeEndsHaveWideSectors(w.surface, edge));
    // An edge index of -1 answers false instead of being looked up.
    EXPECT_FALSE(cx4::edgeEndsHaveWideSectors(w.surface, -1));
}

TEST(EdgeEndsHaveWideSectors, SpokeGripsAloneAreNotWide)
{
    WideGrid w;
    const int32_t a = w.grid.gridVert(1, 1);
    const int32_t b = w.grid.gridVert(2, 1);
    w.giveCompoundGrip(a, false);
    w.giveCompoundGrip(b, false);
    const int32_t edge = w.grid.edge(w.grid.gridVertNumber(1, 1), w.grid.gridVertNumber(2, 1));
    EXPECT_FALSE(cx4::edgeEndsHaveWideSectors(w.surface, edge));
    EXPECT_FALSE(cx4::FnGrip(w.surface).hasWideSector(a));
}

} // namespace

TEST(GroupCoincidentGrips, ExactlyTheToleranceOnEveryAxisGroupsAHairMoreDoesNot)
{
    const double tol = 0.5; // exact in binary, so the differences are exact too
    const double hair = std::nextafter(0.5, 1.0);
    // Grips 0 and 1 differ by the full tolerance on x, y and z. They group although they lie about
    // 0.87 apart, so the limit is inclusive and applies per axis, not to the distance. Grips 2 and
    // 3 exceed it on y by the smallest possible step.
    cxtest::SurfaceWithGrips s({{0, 0, 0, 1}, {tol, tol, tol, 1}, {10, 0, 0, 1}, {10, hair, 0, 1}});
    Groups groups;
    cx4::groupCoincidentGrips(s.surface, groups, tol);
    EXPECT_EQ(groups, (Groups{{0, 1}}));
}
