#include "navigation/SpokeWalker.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <vector>

using cx4::GripPos;
using cx4::SpokeWalker;

namespace {

// The interior vertex (1, 1) of a 3 x 3 grid, oriented EAST: compass 3 EAST in face (1, 1),
// 0 NORTH in face (0, 1), 1 WEST in face (0, 0), 2 SOUTH in face (1, 0). It carries a
// four-spoke compound grip with every spoke length 2: six entries per sector, entry
// 6 S + (I - 1) + 2 J of sector S at (I, J), grip number first + entry.
class SpokeWalkerGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        grips = &griptest::giveVertGrips(surface);
        vert = grid.gridVert(1, 1);
    }
    int32_t giveSpokes(const std::vector<int32_t>& empty = {})
    {
        first = griptest::giveCompound(*grips, vert, {2, 2, 2, 2}, empty);
        return first;
    }
    int32_t entry(int32_t sector, int32_t i, int32_t j) const { return first + 6 * sector + (i - 1) + 2 * j; }

    // The grips of a walk from where it stands, the first one included when it holds one.
    static std::vector<int32_t> walk(SpokeWalker& walker)
    {
        std::vector<int32_t> seen;
        if (walker.getGrip() != -1)
            seen.push_back(walker.getGrip());
        for (walker.next(); !walker.isDone(); walker.next())
            seen.push_back(walker.getGrip());
        return seen;
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 3, 3);
    cx4::ExGrip* grips = nullptr;
    int32_t vert = -1;
    int32_t first = -1;
};

} // namespace

TEST_F(SpokeWalkerGrid, WithoutACompoundGripEveryPositionIsTheVertex)
{
    for (const int32_t spoke : {0, 1, 3}) {
        SpokeWalker walker(&surface, vert, spoke, true);
        EXPECT_EQ(walker.across(), 0);
        EXPECT_EQ(walker.along(), 0);
        EXPECT_EQ(walker.acrossMin(), 0);
        EXPECT_EQ(walker.acrossMax(), 0);
        EXPECT_EQ(walker.alongMin(), 0);
        EXPECT_EQ(walker.alongMax(), 0);
        EXPECT_EQ(walker.getPos(), GripPos{});
        EXPECT_EQ(walker.getGrip(), vert);
        EXPECT_EQ(walker.getGripPoint(), griptest::point(vert, 0, 0));
        walker.next();
        EXPECT_TRUE(walker.isDone());
    }
    SpokeWalker byFace(&surface, vert, grid.gridFace(1, 1));
    EXPECT_EQ(walk(byFace), std::vector<int32_t>{vert});
}

TEST_F(SpokeWalkerGrid, WalksTheRowAcrossASpokeAtTheSpokesEnd)
{
    giveSpokes();
    SpokeWalker walker(cx4::VertHandle(vert, &surface), 1, true);
    EXPECT_EQ(walker.across(), 2);
    EXPECT_EQ(walker.along(), 2);
    EXPECT_EQ(walker.getPos(), (GripPos{0, 2, 2}));
    std::vector<GripPos> positions;
    std::vector<int32_t> seen;
    for (; !walker.isDone(); walker.next()) {
        positions.push_back(walker.getPos());
        seen.push_back(walker.getGrip());
    }
    // p = 2, 1, 0, -1, -2 in row 2.
    EXPECT_EQ(positions, (std::vector<GripPos>{{0, 2, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 1}, {1, 2, 2}}));
    EXPECT_EQ(seen, (std::vector<int32_t>{entry(0, 2, 2), entry(0, 1, 2), entry(1, 2, 0),
                                          entry(1, 2, 1), entry(1, 2, 2)}));

    SpokeWalker rising(&surface, vert, 1, false);
    EXPECT_EQ(rising.getPos(), (GripPos{1, 2, 2}));
    EXPECT_EQ(walk(rising).size(), 5u);
}

TEST_F(SpokeWalkerGrid, PositionsOnTheSpokeAndBesideIt)
{
    giveSpokes();
    const struct {
        int32_t p;
        int32_t q;
        GripPos pos;
        int32_t entry; // -1: the primary grip
    } cases[] = {
        {0, 2, {1, 2, 0}, 7},  // on spoke 1, in sector 1's block
        {2, 0, {0, 2, 0}, 1},  // on spoke 0, in sector 0's block
        {-1, 0, {1, 0, 1}, 12}, // one step out on spoke 2
        {1, 1, {0, 1, 1}, 2},
        {0, 0, {1, 0, 0}, -1},
    };
    for (const auto& c : cases) {
        const SpokeWalker walker(&surface, vert, 1, c.p, c.q);
        EXPECT_EQ(walker.getPos(), c.pos) << c.p << " " << c.q;
        EXPECT_EQ(walker.getGrip(), c.entry == -1 ? vert : first + c.entry) << c.p << " " << c.q;
        EXPECT_EQ(walker.getComb().getWeight(walker.getGrip()), 1.0);
        EXPECT_EQ(walker.getComb().size(), 1);
    }
}

TEST_F(SpokeWalkerGrid, SkipsEmptyPositionsAndNarrowsRowsAtEmptyCorners)
{
    giveSpokes({4}); // (0, 1, 2): p = 1 in row 2 across spoke 1
    SpokeWalker walker(&surface, vert, 1, true);
    EXPECT_EQ(walk(walker), (std::vector<int32_t>{entry(0, 2, 2), entry(1, 2, 0), entry(1, 2, 1),
                                                  entry(1, 2, 2)}));
    const SpokeWalker empty(&surface, vert, 1, 1, 2);
    EXPECT_EQ(empty.getGrip(), -1);
    EXPECT_EQ(empty.getComb().size(), 0);

    // Sector 1's far corner empty: the row at distance 2 across spoke 1 stops at the spoke.
    grips->oddGripMap()->CompoundGrips[vert].setGrip(11, -1);
    const SpokeWalker narrowed(&surface, vert, 1, true);
    EXPECT_EQ(narrowed.acrossMin(), 0);
    EXPECT_EQ(narrowed.acrossMax(), 2);
    const SpokeWalker throughVertex(&surface, vert, 1, 0, 0);
    EXPECT_EQ(throughVertex.acrossMin(), -2) << "row 0 is never narrowed";
}

TEST_F(SpokeWalkerGrid, MovesToTheRectangleOfAFacesSector)
{
    giveSpokes();
    // Face (1, 1) lies in compass slot 3: the primary grip, spoke 0 and sector 3's block.
    SpokeWalker walker(&surface, vert, grid.gridFace(1, 1));
    EXPECT_EQ(walker.getPos(), (GripPos{3, 0, 0}));
    EXPECT_EQ(walk(walker), (std::vector<int32_t>{vert, entry(0, 1, 0), entry(0, 2, 0),
                                                  entry(3, 1, 0), entry(3, 1, 1), entry(3, 1, 2),
                                                  entry(3, 2, 0), entry(3, 2, 1), entry(3, 2, 2)}));

    // Two positions in different forms of one sector: the row across spoke 0 through the
    // vertex, from spoke 1 over to spoke 3.
    walker.setRange({0, 0, 2}, {3, 2, 0});
    EXPECT_EQ(walk(walker), (std::vector<int32_t>{entry(1, 2, 0), entry(1, 1, 0), vert,
                                                  entry(3, 1, 0), entry(3, 2, 0)}));
}

TEST(DirectedIndex, StepsAndTurnsByCompassHeading)
{
    using cx4::DirectedIndex;
    const DirectedIndex east(0, 0, cx4::EAST);
    EXPECT_EQ(east.advanced(3), DirectedIndex(3, 0, cx4::EAST));
    EXPECT_EQ(east.turned(3), DirectedIndex(0, 0, cx4::NORTH));
    EXPECT_EQ(east.turned(1), DirectedIndex(0, 0, cx4::SOUTH));
    EXPECT_EQ(east.turned(2), DirectedIndex(0, 0, cx4::WEST));
    EXPECT_EQ(east.turned(0), east);
    EXPECT_EQ(east.turned(4), east);

    DirectedIndex walker(1, 1, cx4::NORTH);
    ++walker;
    walker.turn(1).advance(2);
    walker.turn(1).advance(-1);
    EXPECT_EQ(walker, DirectedIndex(3, 3, cx4::SOUTH));
    walker.turn(3).turn(3).advance(4);
    EXPECT_EQ(walker, DirectedIndex(3, 3 + 4, cx4::NORTH));
    DirectedIndex off(0, 0, cx4::UP);
    EXPECT_EQ(off.advance(5).turn(1), DirectedIndex(0, 0, cx4::UP));
}
