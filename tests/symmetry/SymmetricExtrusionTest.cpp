// Welds and face extrusion that keep a mirror symmetry, on the mirror example (a 4 x 2 grid
// mirrored across x = 0: vertex v at grip v, 5 a row; face pairs 0/3, 1/2, 4/7, 5/6).
#include "fixtures/ExampleModels.h"
#include "fixtures/SurfaceSummary.h"

#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "meshbuild/FaceExtruder.h"
#include "meshbuild/MeshBuilder.h"
#include "repair/SurfaceCheck.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/FnSymmetry.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace cx4;
using cxtest::liveCount;
using Pt = Point<3, double, 1>;

namespace {

struct Mirror {
    CorvexSurface surface;
    std::string before;
    Mirror()
    {
        before = cxtest::exampleText("mirror4x2.cxm");
        EXPECT_TRUE(surface.readFromString(before));
    }
    std::string text() const { return cxtest::surfaceText(surface); }
    bool symmetric() const { return FnSymmetry(const_cast<CorvexSurface&>(surface)).isSymmetryActive(0); }
    bool valid() const
    {
        std::ostringstream problems;
        const bool ok = checkSurface(surface, problems);
        if (!ok)
            std::cerr << problems.str();
        return ok;
    }
    Pt point(int32_t vert) const { return FnGrip(surface).getVertPoint(vert); }
};

int32_t countRecords(const TopologyManip& manip, int32_t type)
{
    int32_t n = 0;
    for (int32_t r = 0; r < manip.changeLog().recordCount(); ++r)
        n += manip.changeLog().recordType(r) == type;
    return n;
}

} // namespace

TEST(SymmetricWeld, WithoutASymmetryItIsThePlainWeld)
{
    Mirror m;
    {
        TopologyManip manip(m.surface);
        FnSymmetry(m.surface).removeSymmetryExtension(manip);
        manip.commitStep();
    }
    Mirror plain;
    {
        TopologyManip manip(plain.surface);
        FnSymmetry(plain.surface).removeSymmetryExtension(manip);
        manip.commitStep();
    }
    TopologyManip a(m.surface), b(plain.surface);
    EXPECT_TRUE(MeshBuilder(m.surface).weldVertsSymmetric(a, 0, 10));
    MeshBuilder(plain.surface).weldVerts(b, 0, 10);
    EXPECT_EQ(m.text(), plain.text());
    EXPECT_FALSE(MeshBuilder(m.surface).weldVertsSymmetric(a, 5, 5));
}

TEST(SymmetricWeld, APairNoTestAcceptsDropsTheSymmetryInTheSameStepAndWeldsOnce)
{
    Mirror m;
    TopologyManip manip(m.surface);
    // The two halves' inner vertices, each the other's mirror image.
    EXPECT_TRUE(MeshBuilder(m.surface).weldVertsSymmetric(manip, 6, 8));
    EXPECT_EQ(m.surface.findExtension(105), nullptr);
    EXPECT_EQ(countRecords(manip, kVertsWelded), 1);
    EXPECT_FALSE(m.surface.isValid({8, VERT_INDEX_TYPE}));
    manip.rollbackTo({});
    EXPECT_EQ(m.text(), m.before);
}

TEST(SymmetricWeld, PairsMeetAtTheirChainedMidpointsAndTheMirrorSideFollows)
{
    Mirror m;
    const Pt a = m.point(10), b = m.point(5), c = m.point(0);
    TopologyManip manip(m.surface);
    MeshBuilder(m.surface).weldVertPairsSymmetric(manip, {{10, 5}, {10, 0}});
    const Pt ab = (a + b) * 0.5;
    EXPECT_EQ(m.point(0), (ab + c) * 0.5);
    EXPECT_FALSE(m.surface.isValid({5, VERT_INDEX_TYPE}));
    EXPECT_FALSE(m.surface.isValid({10, VERT_INDEX_TYPE}));
    // The weld was repeated at the mirror side (14, 9, 4) and the points mirror each other.
    EXPECT_TRUE(m.symmetric());
    EXPECT_EQ(countRecords(manip, kVertsWelded), 4);
    const Pt image = m.point(4);
    EXPECT_EQ(image, (Pt{-m.point(0).x, m.point(0).y, m.point(0).z, m.point(0).w}));
    EXPECT_TRUE(m.valid());
}

TEST(SymmetricWeld, GroupsOfOneOrOfGoneVerticesReturnFalseAndRecordNothing)
{
    Mirror m;
    TopologyManip manip(m.surface);
    Pt mean{0, 0, 0, 0};
    EXPECT_FALSE(MeshBuilder(m.surface).weldVertGroupSymmetric(manip, {6}, mean));
    EXPECT_EQ(mean, m.point(6));
    Pt gone{0, 0, 0, 0};
    EXPECT_FALSE(MeshBuilder(m.surface).weldVertGroupSymmetric(manip, {100, 200}, gone));
    EXPECT_FALSE(MeshBuilder(m.surface).weldVertGroupSymmetric(manip, {}, gone));
    EXPECT_EQ(manip.changeCount(), 0);
}

TEST(SymmetricExtrusion, AFaceBesideThePlaneIsExtrudedWithItsMirrorFace)
{
    Mirror m;
    TopologyManip manip(m.surface);
    FaceExtruder extruder(m.surface);
    extruder.extrudeFaces(manip, {1});
    manip.commitStep();
    EXPECT_EQ(liveCount(m.surface.faces()), 16);
    EXPECT_EQ(liveCount(m.surface.verts()), 23);
    EXPECT_TRUE(m.symmetric());
    EXPECT_TRUE(m.valid());
    // The moved faces and their new vertices are mirror partners.
    FnSymmetry fn(m.surface);
    EXPECT_EQ(fn.getFaceReflection(1, true, 0), 2);
    for (const auto& [vert, source] : extruder.vertSources()) {
        const int32_t partner = fn.getVertReflection(vert, true, 0) != -1 ? fn.getVertReflection(vert, true, 0)
                                                                            : fn.getVertReflection(vert, false, 0);
        ASSERT_NE(partner, -1) << vert;
        const Pt p = m.point(vert);
        EXPECT_EQ(m.point(partner), (Pt{-p.x, p.y, p.z, p.w})) << vert;
    }
    manip.rollbackTo({});
    EXPECT_EQ(m.text(), m.before);
}

TEST(SymmetricExtrusion, AFaceAndItsMirrorAsTwoRegionsAreExtrudedOnce)
{
    Mirror m;
    TopologyManip manip(m.surface);
    FaceExtruder(m.surface).extrudeFaces(manip, {0, 3});
    manip.commitStep();
    EXPECT_EQ(liveCount(m.surface.faces()), 16);
    EXPECT_EQ(liveCount(m.surface.verts()), 23);
    EXPECT_TRUE(m.symmetric());
    EXPECT_TRUE(m.valid());
}

TEST(SymmetricExtrusion, ARegionAcrossThePlaneComesOutAsOnePiece)
{
    Mirror m;
    TopologyManip manip(m.surface);
    FaceExtruder(m.surface).extrudeFaces(manip, {1, 2});
    manip.commitStep();
    // As two quads on an edge without a symmetry: 6 new vertices, 6 walls.
    EXPECT_EQ(liveCount(m.surface.faces()), 8 + 6);
    EXPECT_EQ(liveCount(m.surface.verts()), 15 + 6);
    EXPECT_TRUE(m.symmetric());
    EXPECT_TRUE(m.valid());
}

TEST(SymmetricExtrusion, ARegionOnOneSideIsWeldedAtBothSides)
{
    Mirror m;
    TopologyManip manip(m.surface);
    FaceExtruder(m.surface).extrudeFaces(manip, {0, 4});
    manip.commitStep();
    EXPECT_EQ(liveCount(m.surface.faces()), 8 + 2 * 6);
    EXPECT_EQ(liveCount(m.surface.verts()), 15 + 2 * 6);
    EXPECT_TRUE(m.symmetric());
    EXPECT_TRUE(m.valid());
}
