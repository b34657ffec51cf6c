// The combination cache at vertices with compound grips: which cell a grip's sector and side
// name, cells cut by the edge of the compound-grip region, cells whose corners lie at zero
// knot distance, and spoke points that start or end on a compound grip.
#include "refine/CombCache.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using cx4::CombCache;
using cx4::GripPos;

// A 4 x 4 grid of unit intervals, grip v on vertex v, and a compound grip of the given spoke
// lengths at vertex (2, 2), whose compass runs NORTH 0, WEST 1, SOUTH 2, EAST 3.
struct CompoundGrid {
    explicit CompoundGrid(const std::vector<int32_t>& lengths)
    {
        grid = cxtest::buildRegularGrid(manip, 4, 4);
        grips = &griptest::giveVertGrips(surface);
        griptest::giveCompound(*grips, centre(), lengths);
        manip.commitStep();
    }
    int32_t centre() const { return grid.gridVert(2, 2); }
    int32_t gripAt(const GripPos& pos) const { return cx4::FnGrip(surface).getGripAt(centre(), pos); }
    // The edge of compass index s at the centre.
    int32_t spokeEdge(int32_t s) const
    {
        cx4::VertCompass compass(&surface, centre());
        return compass.seekCompass(s).getEdgeIndex();
    }
    int32_t sectorFace(int32_t s) const
    {
        cx4::VertCompass compass(&surface, centre());
        return compass.seekCompass(s).getFaceIndex();
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid;
    cx4::ExGrip* grips = nullptr;
};

} // namespace

TEST(CombCacheCompound, AGripsSectorAndSideNameTheCellBesideIt)
{
    CompoundGrid g({2, 2, 2, 2});
    CombCache cache(&g.surface);
    const auto v = static_cast<uint32_t>(g.centre());
    struct Case {
        GripPos grip;
        int32_t sector;
        bool side;
        GripPos cell;
    };
    const Case cases[] = {
        // Off the spokes (J not 0): the sector of the grip, or the other one.
        {{1, 1, 1}, 1, true, {1, 1, 1}},
        {{1, 1, 1}, 1, false, {1, 1, 0}},
        {{1, 1, 1}, 2, true, {1, 0, 1}},
        {{1, 1, 1}, 2, false, {1, 1, 1}},
        // On spoke 1: its own sector, the next one, or any other (the previous sector's cells).
        {{1, 2, 0}, 1, true, {1, 2, 0}},
        {{1, 2, 0}, 1, false, {0, 0, 2}},
        {{1, 2, 0}, 2, true, {1, 1, 0}},
        {{1, 2, 0}, 2, false, {1, 2, 0}},
        {{1, 2, 0}, 3, true, {0, 0, 2}},
        {{1, 2, 0}, 3, false, {0, 0, 1}},
        // On spoke 0 the previous sector is 3.
        {{0, 1, 0}, 0, false, {3, 0, 1}},
        {{0, 1, 0}, 2, true, {3, 0, 1}},
        {{0, 1, 0}, 2, false, {3, 0, 0}},
        // The primary grip: the cell at k, or at k - 1; sectors modulo the valence.
        {{0, 0, 0}, 0, true, {0, 0, 0}},
        {{0, 0, 0}, 0, false, {3, 0, 0}},
        {{0, 0, 0}, 5, true, {1, 0, 0}},
        {{0, 0, 0}, -1, false, {2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "grip " << c.grip << " sector " << c.sector << " side " << c.side);
        const int32_t grip = g.gripAt(c.grip);
        ASSERT_NE(grip, -1);
        EXPECT_EQ(cache.getGripComb(static_cast<uint32_t>(grip), c.sector, c.side), cache.getGripPosComb(v, c.cell));
    }
    // Cells that the table tells apart are different combinations.
    EXPECT_NE(cache.getGripPosComb(v, {1, 1, 1}), cache.getGripPosComb(v, {1, 1, 0}));
    EXPECT_NE(cache.getGripPosComb(v, {1, 1, 0}), cache.getGripPosComb(v, {1, 0, 1}));
}

TEST(CombCacheCompound, CellsCutByTheRegionEdgeAreItsGapsAndCellsBeyondItTheFacePoint)
{
    CompoundGrid g({1, 1, 1, 1});
    // Compound grips at both ends give each spoke edge room for the positions asked for.
    for (const auto& [i, j] : {std::pair{2, 3}, {1, 2}, {2, 1}, {3, 2}})
        griptest::giveCompound(*g.grips, g.grid.gridVert(i, j), {1, 1, 1, 1});
    const cxtest::DebugCapture reports;
    CombCache cache(&g.surface);
    const auto v = static_cast<uint32_t>(g.centre());
    const cx4::FnGrip fn(g.surface);
    for (int32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "sector " << s);
        const int32_t next = (s + 1) % 4;
        // Only (s, 1, 1) lies beside (s, 1, 0): the cell straddles spoke s.
        const cx4::EdgeHandle along(g.spokeEdge(s), &g.surface);
        const int32_t onSpoke = g.gripAt({s, 1, 0});
        const int32_t position = fn.getEdgePosition(onSpoke, along);
        EXPECT_EQ(cache.getGripPosComb(v, {s, 1, 0}),
                  cache.getEdgeGapComb(static_cast<uint32_t>(along.index()), position, true));
        // Only (s, 1, 1) lies beside (s, 0, 1): the cell straddles spoke s + 1.
        const cx4::EdgeHandle across(g.spokeEdge(next), &g.surface);
        const int32_t onNext = g.gripAt({s, 0, 1});
        EXPECT_EQ(onNext, g.gripAt({next, 1, 0}));
        EXPECT_EQ(cache.getGripPosComb(v, {s, 0, 1}),
                  cache.getEdgeGapComb(static_cast<uint32_t>(across.index()), fn.getEdgePosition(onNext, across), true));
        // Nothing beside the far corner: the face point of the sector.
        EXPECT_EQ(cache.getGripPosComb(v, {s, 1, 1}), cache.getComb(static_cast<uint32_t>(g.sectorFace(s))));
        EXPECT_FALSE(cache.getGripPosComb(v, {s, 1, 0})->empty());
        EXPECT_FALSE(cache.getGripPosComb(v, {s, 0, 1})->empty());
    }
    EXPECT_EQ(reports.count(), 0u);
}

TEST(CombCacheCompound, ACellWhoseCornersLieAtZeroDistanceAveragesThem)
{
    // With two grips on every spoke the walks from the corners of cell (s, 0, 0) stay inside
    // the compound grip, where steps cover no knot distance: every corner weight is 0.
    CompoundGrid g({2, 2, 2, 2});
    CombCache cache(&g.surface);
    for (int32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "sector " << s);
        const cx4::Comb& cell = *cache.getGripPosComb(static_cast<uint32_t>(g.centre()), {s, 0, 0});
        const std::set<int32_t> corners = {g.gripAt({s, 1, 1}), g.gripAt({s, 1, 0}), g.centre(), g.gripAt({s, 0, 1})};
        ASSERT_EQ(corners.size(), 4u);
        EXPECT_EQ(cell.size(), 4);
        for (const int32_t corner : corners)
            EXPECT_DOUBLE_EQ(cell.getWeight(corner), 0.25) << "grip " << corner;
    }
}

TEST(CombCacheCompound, SpokePointsOfAPrimaryGripStepToItsCompoundGrip)
{
    CompoundGrid g({1, 1, 1, 1});
    CombCache cache(&g.surface);
    for (int32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "spoke " << s);
        const int32_t onSpoke = g.gripAt({s, 1, 0});
        const auto inside = [](const cx4::Comb& comb, const std::set<int32_t>& allowed) {
            double sum = 0.0;
            for (const auto& t : comb) {
                EXPECT_EQ(allowed.count(t.key), 1u) << "grip " << t.key;
                EXPECT_GE(t.value, 0.0);
                sum += t.value;
            }
            EXPECT_NEAR(sum, 1.0, 1e-12);
        };
        // The neighbour is the compound grip on the spoke, not the vertex at the spoke's end.
        inside(*cache.getSpokeComb(static_cast<uint32_t>(g.centre()), s), {g.centre(), onSpoke});
    }
}
