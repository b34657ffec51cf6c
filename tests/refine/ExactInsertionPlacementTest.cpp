#include "refine/ExactInsertion.h"

#include "bfun/ExBFun.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "grips/GripTestSupport.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

namespace {

using cx4::ExactInsertion;
using cx4::KnotVector;

// The centre vertex of a 5 x 5 grid carries a compound grip with spokes 3 and 1 in its first
// sector; of its extra grips only those along the spoke and the one three rings out, beside
// the spoke's end (three rings out, one across), are filled.
class CompoundPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid = cxtest::buildRegularGrid(manip, 5, 5);
        cx4::ExGrip& grips = griptest::giveVertGrips(surface);
        manip.commitStep();
        centre = grid.gridVert(2, 2);
        primary = cx4::FnGrip(surface).getVertGrip(centre);
        // Entries of sector 0 run (1, 0) (2, 0) (3, 0) (1, 1) (2, 1) (3, 1); sector 1 has (1, 0).
        const int32_t first = griptest::giveCompound(grips, centre, {3, 1, 0, 0}, {3, 4, 6});
        far = first + 5;
        spoke = first;
    }
    int32_t eastZeros(int32_t grip)
    {
        KnotVector knots;
        cx4::getGripKnots(surface, static_cast<uint32_t>(grip), knots);
        return knots.countZeroIntervals(cx4::EAST);
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid;
    int32_t centre = -1;
    int32_t primary = -1;
    int32_t far = -1;
    int32_t spoke = -1;
};

TEST_F(CompoundPlacement, RepeatedKnotsOutweighDistanceFromTheVertex)
{
    // The grips' own knots set the scene: only the far grip repeats the knot EAST.
    cx4::VertGripIterator it(&surface, centre);
    for (; !it.atEnd(); ++it)
        if (it.grip() == far)
            break;
    ASSERT_FALSE(it.atEnd());
    ASSERT_EQ(it.spokePosition().I, 3);
    ASSERT_EQ(it.spokePosition().J, 1);
    ASSERT_EQ(eastZeros(far), 1);
    ASSERT_EQ(eastZeros(primary), 0);
    ASSERT_EQ(eastZeros(spoke), 0);

    struct Case {
        const char* name;
        KnotVector piece;
        int32_t from;
        int32_t picked;
    };
    const Case cases[] = {
        {"one zero interval EAST: the far slot", KnotVector({1, 1, 0, 1}, {1, 1, 1, 1}), primary, far},
        {"the same from a spoke grip", KnotVector({1, 1, 0, 1}, {1, 1, 1, 1}), spoke, far},
        {"no zero interval: the primary grip", KnotVector({1, 1, 1, 1}, {1, 1, 1, 1}), primary, primary},
        {"no zero interval, asked by the far grip: still the nearest", KnotVector({1, 1, 1, 1}, {1, 1, 1, 1}), far,
         primary},
    };
    ExactInsertion engine(&surface);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine.pickGripAtVert(c.from, c.piece), c.picked);
    }
}

// A vertex of one grip has nothing to choose: its grip takes the part, even a part whose
// repeated knots it lacks, as the scoring would pick it as the only candidate.
TEST_F(CompoundPlacement, AVertexOfOneGripGivesThatGrip)
{
    struct Case {
        const char* name;
        int32_t vert;
        KnotVector piece;
    };
    const Case cases[] = {
        {"inner vertex, plain piece", grid.gridVert(1, 1), KnotVector({1, 1, 1, 1}, {1, 1, 1, 1})},
        {"inner vertex, a zero interval it lacks", grid.gridVert(1, 1), KnotVector({1, 1, 0, 1}, {1, 0, 1, 1})},
        {"border vertex, a zero interval it lacks", grid.gridVert(0, 2), KnotVector({0, 0, 1, 1}, {1, 1, 0, 0})},
    };
    ExactInsertion engine(&surface);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t grip = cx4::FnGrip(surface).getVertGrip(c.vert);
        ASSERT_GE(grip, 0);
        ASSERT_EQ(cx4::VertGripIterator(&surface, c.vert).count(), 1);
        EXPECT_EQ(engine.pickGripAtVert(grip, c.piece), grip);
    }
}

} // namespace
