// The sentences of the symmetry checks, through the surface's validity check.
#include "repair/SurfaceCheck.h"

#include "fixtures/EndConditions.h"
#include "fixtures/SymmetricMeshes.h"
#include "fixtures/TestMeshes.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/RadialSymmetry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

using namespace cx4;

namespace {

// 5 x 2 unit quads: faces 0 .. 9, built on an empty surface.
struct Grid {
    Grid()
    {
        TopologyManip build(surface);
        mesh = cxtest::buildRegularGrid(build, 5, 2);
        // checkSurface looks at the whole surface, so the boundary gets its end conditions as
        // well; the complete mirror at the end of these tests expects a surface without any
        // complaint.
        cxtest::addBoundaryEndConditions(build);
    }
    std::string symmetryReport() const
    {
        std::ostringstream os;
        // Runs the check of the symmetry extension alone. The result of findExtension is used
        // unchecked, so a test must add a symmetry before calling this.
        surface.findExtension(105)->checkValid(os);
        return os.str();
    }

    CorvexSurface surface;
    cxtest::TestMesh mesh;
};

} // namespace

TEST(SymmetryValidityTest, ThePlaneAndPartnerSentencesOfAMirror)
{
    Grid grid;
    // The expected sentences spell out F4 and F9, so these face numbers are confirmed first.
    ASSERT_EQ(grid.mesh.face(4), 4);
    ASSERT_EQ(grid.mesh.face(9), 9);
    AxialSymmetry& mirror = cxtest::addMirror(grid.surface, SymmetryFrame());
    SymmetryFrame frame;
    // With all four numbers zero the origin fails two separate checks, one for being null and one
    // for its weight, and each writes its own sentence.
    frame.Origin = {0, 0, 0, 0};
    mirror.setFrame(frame);
    // Only the way from 4 to 9 is set. Face 9 has no entry leading back, which gives the third
    // sentence.
    mirror.setFaceReflection({4, 9}, true);
    EXPECT_EQ(grid.symmetryReport(),
              "Plane origin is null. In reflection 0\n"
              "Plane origin has zero weight. In reflection 0\n"
              "Face F4 is symmetric with F9 but F9 is not symmetric with F4. In reflection 0\n");
    std::ostringstream checked;
    // The same finding must also reach the caller through the check of the whole surface and make
    // it fail.
    EXPECT_FALSE(checkSurface(grid.surface, checked));
    EXPECT_NE(checked.str().find("Face F4 is symmetric with F9"), std::string::npos);
}

TEST(SymmetryValidityTest, SentencesByCase)
{
    struct Case {
        const char* name;
        std::function<void(CorvexSurface&)> setUp;
        std::string report;
    };
    const auto mirrorOf = [](CorvexSurface& surface) -> AxialSymmetry& {
        return cxtest::addMirror(surface, SymmetryFrame());
    };
    const Case cases[] = {
        {"a default mirror", [&](CorvexSurface& s) { mirrorOf(s); }, ""},
        {"a default rotation",
         [](CorvexSurface& s) {
             auto* symmetries = dynamic_cast<ExSymmetry*>(s.addExtension(105));
             // A rotation built without further arguments has zero segments and zero sweep, and
             // both are reported.
             symmetries->addSymmetry(std::make_unique<RadialSymmetry>(symmetries), true);
         },
         "Radial segment count is 0. In reflection 0\n"
         "Radial sweep is 0.0. In reflection 0\n"},
        {"a rotation whose face is its own previous and next",
         [](CorvexSurface& s) {
             auto* symmetries = dynamic_cast<ExSymmetry*>(s.addExtension(105));
             // Four segments and a sweep of 1.0 keep the two sentences of the case above out of
             // this report.
             auto rotation = std::make_unique<RadialSymmetry>(symmetries, SymmetryFrame(), 4, 1.0);
             rotation->setFaceReflection({5, 5}, false);
             rotation->setFaceReflection({5, 5}, true);
             symmetries->addSymmetry(std::move(rotation), true);
         },
         "Radial face F5 has self as previous. In reflection 0\n"
         "Radial face F5 has self as next. In reflection 0\n"},
        {"a pair without its root",
         [&](CorvexSurface& s) {
             AxialSymmetry& m = mirrorOf(s);
             // The partners agree, but neither face is a root. Each lookup back from the other
             // face therefore fails, and the pair is reported from both sides.
             m.setFaceReflection({2, 3}, false);
             m.setFaceReflection({3, 2}, false);
         },
         "Face F2 is symmetric with F3 but F3 is not symmetric with F2. In reflection 0\n"
         "Face F3 is symmetric with F2 but F2 is not symmetric with F3. In reflection 0\n"},
        {"roots that are no element or have no partner",
         [&](CorvexSurface& s) {
             AxialSymmetry& m = mirrorOf(s);
             m.setVertReflection({6, 7}, false);
             // Only a damaged root set can hold these.
             const_cast<cx4::IdSet&>(m.rootFaces()).insert(static_cast<uint32_t>(-1));
             // Setting a partner and then clearing it leaves vertex 3 with an entry of -1 and no
             // root mark. Putting the mark back by hand gives a root without a partner.
             m.setVertReflection({3, 8}, true);
             m.setVertReflection({3, -1}, true);
             const_cast<cx4::IdSet&>(m.rootVerts()).insert(3);
         },
         "Vert V6 is symmetric with V7 but V7 is not symmetric with V6. In reflection 0\n"
         "Invalid face marked as root. In reflection 0\n"
         "Root vert V3 has no symmetry\n"},
        {"partners and roots naming what the surface does not hold",
         [&](CorvexSurface& s) {
             AxialSymmetry& m = mirrorOf(s);
             // Faces 2 and 50 name each other correctly, so what is reported is only that F50 does
             // not exist in a grid of ten faces. Face 60 is reported as a root instead.
             m.setFaceReflection({2, 50}, true);
             m.setFaceReflection({50, 2}, false);
             m.setFaceReflection({60, 1}, true);
         },
         "Face F2 is symmetric with F50 but F50 does not exist. In reflection 0\n"
         "Root face F60 does not exist. In reflection 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid grid;
        c.setUp(grid.surface);
        EXPECT_EQ(grid.symmetryReport(), c.report);
    }
}

TEST(SymmetryValidityTest, IsolatedFacesAndTheirLoneEdgesMustHaveNoPartners)
{
    Grid grid;
    AxialSymmetry& mirror = cxtest::addMirror(grid.surface, SymmetryFrame());
    const int32_t face = grid.mesh.face(0);
    const int32_t lone = grid.mesh.edge(0, 1);   // face 0's side on the boundary
    // This edge also belongs to face 1, which is not isolated, so it may keep its partner and is
    // absent from the expected report. The lone edge belongs to face 0 only and is reported with
    // it.
    const int32_t shared = grid.mesh.edge(1, 7); // between faces 0 and 1
    mirror.setFaceIsolated(face, true);
    cxtest::pairElements(mirror, 1, face, grid.mesh.face(1));
    cxtest::pairElements(mirror, 0, lone, lone);
    cxtest::pairElements(mirror, 0, shared, shared);
    EXPECT_EQ(grid.symmetryReport(),
              "Isolated face F" + std::to_string(face) + " has symmetry. In reflection 0\n"
              "Isolated edge E" + std::to_string(lone) + " has symmetry. In reflection 0\n");
}

TEST(SymmetryValidityTest, TwoInvalidSymmetriesReportUnderTheirOwnIndices)
{
    Grid grid;
    // Each mirror has one pair without its way back. The sentences differ in their faces and in
    // the index at the end, which follows the order in which the mirrors were added.
    cxtest::addMirror(grid.surface, SymmetryFrame()).setFaceReflection({1, 2}, true);
    cxtest::addMirror(grid.surface, SymmetryFrame()).setFaceReflection({3, 4}, true);
    EXPECT_EQ(grid.symmetryReport(),
              "Face F1 is symmetric with F2 but F2 is not symmetric with F1. In reflection 0\n"
              "Face F3 is symmetric with F4 but F4 is not symmetric with F3. In reflection 1\n");
}

TEST(SymmetryValidityTest, ACompleteMirrorIsValid)
{
    Grid grid;
    // The plane x = 2.5 cuts the five columns in the middle: column 0 pairs with 4, column 1 with
    // 3, and the faces of column 2 are their own partners.
    AxialSymmetry& mirror = cxtest::addMirror(grid.surface, cxtest::mirrorPlane(0, 2.5));
    cxtest::pairAcross(mirror, cxtest::gridLayout(5, 2), grid.mesh, 0, 2.5);
    std::ostringstream report;
    EXPECT_TRUE(checkSurface(grid.surface, report)) << report.str();
}
