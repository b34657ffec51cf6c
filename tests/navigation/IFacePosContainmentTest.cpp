/*
 * Checks which boxes and boundary points an IFacePos accepts on small faces, given in the face's
 * own s and t. Each test builds a mesh through manip into the fixture's surface, sets a walker on
 * one face and compares its answers with known ones. Tables of boxes are copied case by case,
 * because containsBox may change its argument. The seek tests also check the state left behind: a
 * hit moves the walker to the link found and gives the distance from that link's start.
 */
#include "navigation/IFacePos.h"

#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

namespace {

using cx4::IFacePos;
using cx4::ParamBox;

ParamBox box(double sMin, double sMax, double tMin, double tMax)
{
    return ParamBox(cx4::ST_PARAMETER, sMin, sMax, tMin, tMax);
}

struct BoxCase {
    ParamBox box;
    bool contained;
};

class Containment : public ::testing::Test {
protected:
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
};

TEST_F(Containment, UnitSquareWithinTheTolerance)
{
    const cxtest::TestMesh square = cxtest::buildRegularGrid(manip, 1, 1);
    IFacePos it(&surface, square.face(0));
    // The square ends at s = 1: 1.000005 overshoots by 5e-6 and passes, 1.1 overshoots by 0.1 and
    // fails.
    for (const BoxCase& k : {BoxCase{box(0.2, 0.4, 0.2, 0.4), true},
                             BoxCase{box(0.2, 1.000005, 0.2, 0.4), true},
                             BoxCase{box(0.2, 1.1, 0.2, 0.4), false},
                             BoxCase{box(-0.1, 0.5, 0.2, 0.4), false},
                             BoxCase{box(0.2, 0.4, 0.2, 1.2), false}}) {
        ParamBox b = k.box;
        EXPECT_EQ(it.containsBox(b), k.contained) << k.box.sMax << " " << k.box.tMax;
    }
}

TEST_F(Containment, LShapeCountsRayCrossings)
{
    const cxtest::TestMesh lshape = cxtest::buildLShape(manip);
    IFacePos it(&surface, lshape.face(0));
    // The L has corners (0, 0), (2, 0), (2, 1), (1, 1), (1, 2) and (0, 2). The fourth box covers
    // the inner corner (1, 1) and so hangs partly in the notch. The last has no width and lies on
    // the side s = 1, which still counts as inside.
    for (const BoxCase& k : {BoxCase{box(1.2, 1.4, 1.2, 1.4), false}, // in the notch
                             BoxCase{box(0.2, 0.4, 1.2, 1.4), true},
                             BoxCase{box(1.2, 1.8, 0.2, 0.8), true},
                             BoxCase{box(0.5, 1.5, 0.5, 1.5), false},
                             BoxCase{box(1, 1, 1.2, 1.8), true}}) { // on the notch's side
        ParamBox b = k.box;
        EXPECT_EQ(it.containsBox(b), k.contained)
            << k.box.sMin << " " << k.box.sMax << " " << k.box.tMin << " " << k.box.tMax;
    }
    // A horizontal box across the notch's side meets a vertical link.
    ParamBox across = box(0.5, 1.5, 1.5, 1.5);
    EXPECT_FALSE(it.containsBox(across));
    EXPECT_DOUBLE_EQ(across.sMin, 0.5 + 1e-5 * 1.00001); // shrunk along its length
    EXPECT_DOUBLE_EQ(across.sMax, 1.5 - 1e-5 * 1.00001);
}

TEST_F(Containment, PentagonSidesAreStripsHalfASideDeep)
{
    const cxtest::TestMesh pentagon = cxtest::buildPentagon(manip);
    IFacePos it(&surface, pentagon.face(0));
    // Side 2 covers s from 2 to 3. A box before its middle, 2.1 to 2.4, may reach t 0.9, while 2.6
    // to 2.9 may not; one that spans the middle passes at 0.4 and fails at 0.7.
    for (const BoxCase& k : {BoxCase{box(2.1, 2.9, 0, 0.4), true},
                             BoxCase{box(2.1, 2.9, 0, 0.7), false},
                             BoxCase{box(2.1, 2.4, 0, 0.9), true},
                             BoxCase{box(2.6, 2.9, 0, 0.9), false},
                             BoxCase{box(1.5, 2.5, 0, 0.1), false}}) { // across a corner
        ParamBox b = k.box;
        EXPECT_EQ(it.containsBox(b), k.contained) << k.box.sMin << " " << k.box.tMax;
    }
}

TEST_F(Containment, BoundaryBoxFitsInsideOneLink)
{
    const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(manip);
    // Face 2 is 2 wide and 1 high, and its bottom is two links that meet at s = 1.
    IFacePos it(&surface, mesh.face(2));
    EXPECT_TRUE(it.liesOnBoundary(box(0.2, 0.8, 0, 0)));
    EXPECT_TRUE(it.liesOnBoundary(box(1.2, 2.0, 0, 0)));
    EXPECT_FALSE(it.liesOnBoundary(box(0.5, 1.5, 0, 0))); // over the T-junction
    EXPECT_TRUE(it.liesOnBoundary(box(2, 2, 0.1, 0.9)));
    EXPECT_FALSE(it.liesOnBoundary(box(1, 1, 0.1, 0.9)));
    EXPECT_FALSE(it.liesOnBoundary(box(0.2, 0.8, 0.1, 0.9)));
}

TEST_F(Containment, SeekBoundaryPointOnAUnitSquare)
{
    const cxtest::TestMesh square = cxtest::buildRegularGrid(manip, 1, 1);
    const int32_t face = square.face(0);
    struct Case {
        double s, t;
        int32_t side;
        bool found;
        int32_t absolutePos;
        double distance;
    };
    // Side 4 accepts whichever side of the square holds the point. The corner (1, 1) ends link 1
    // and starts link 2, and the link that starts there wins with distance 0. Link 2 runs from (1,
    // 1) to (0, 1), so s = 0.25 lies 0.75 along it.
    for (const Case& k : {Case{1, 0.5, 4, true, 1, 0.5}, Case{1, 0.5, 1, true, 1, 0.5},
                          Case{1, 0.5, 0, false, 0, -1}, Case{1, 1, 4, true, 2, 0},
                          Case{0.25, 1, 2, true, 2, 0.75}, Case{0, 0.75, 3, true, 3, 0.25},
                          Case{0.5, 0.5, 4, false, 0, -1}}) {
        SCOPED_TRACE(testing::Message() << k.s << ", " << k.t << " side " << k.side);
        IFacePos it(&surface, face);
        // A miss must leave this value as it is, which the -1 in the table checks.
        double distance = -1;
        EXPECT_EQ(it.seekBoundaryPoint(k.s, k.t, 1e-6, k.side, &distance), k.found);
        EXPECT_EQ(it.getAbsolutePos(), k.absolutePos);
        EXPECT_EQ(it.getIterPos(), 0);
        EXPECT_FALSE(it.isWrapped());
        EXPECT_DOUBLE_EQ(distance, k.distance);
    }
}

TEST_F(Containment, SeekBoundaryPointInKnotUnitsAndOnTheClosingLink)
{
    // Side sums 2, 3, 4, 1: side 1 is squeezed to a third.
    cxtest::MeshLayout layout;
    layout.vertCount = 4;
    layout.faces = {{{0, 1, 2, 3}, {}, cx4::kFaceNunurbs}};
    layout.intervals = {{{0, 1}, 2.0}, {{1, 2}, 3.0}, {{2, 3}, 4.0}, {{3, 0}, 1.0}};
    const cxtest::TestMesh quad = cxtest::buildMesh(manip, layout);
    IFacePos it(&surface, quad.face(0));
    double distance = 0;
    // A quarter of the way up a side that is drawn 1 high but sums to 3 gives 0.25 * 3 = 0.75.
    EXPECT_TRUE(it.seekBoundaryPoint(2, 0.25, 1e-6, 4, &distance));
    EXPECT_DOUBLE_EQ(distance, 0.75);
    EXPECT_TRUE(it.seekBoundaryPoint(0.5, 1, 1e-6, 2, &distance));
    EXPECT_DOUBLE_EQ(distance, 3.0); // 1.5 across the rectangle, 3 along the side

    // The pentagon's last link runs from 4 to 5.
    const cxtest::TestMesh pentagon = cxtest::buildPentagon(manip);
    IFacePos ngon(&surface, pentagon.face(0));
    EXPECT_TRUE(ngon.seekBoundaryPoint(4.5, 0, 1e-6, 4, &distance));
    EXPECT_EQ(ngon.getAbsolutePos(), 4);
    EXPECT_DOUBLE_EQ(distance, 0.5);
    // The distance pointer may be null. Side 2 still means link 2, although the last seek left the
    // walker on link 4.
    EXPECT_TRUE(ngon.seekBoundaryPoint(2.25, 0, 1e-6, 2, nullptr));
    EXPECT_EQ(ngon.getAbsolutePos(), 2);
}

} // namespace
