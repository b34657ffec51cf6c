// Vertex rings: the snapshot of a compound grip round a star vertex, written back unchanged,
// putting moved grips back, mirrored twice to itself; and the symmetric pair weld refused.
#include "fixtures/SymmetricMeshes.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/FnGrip.h"
#include "meshbuild/MeshBuilder.h"
#include "meshbuild/VertexRing.h"
#include "navigation/VertCompass.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace cx4;

namespace {

// A valence-5 star whose centre has a compound grip with spokes of 2.
struct StarWithSpokes {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    int32_t centre = -1;

    StarWithSpokes()
    {
        mesh = cxtest::buildWithVertexGrips(surface, [](TopologyManip& m) { return cxtest::buildStar(m, 5); });
        centre = mesh.vert(0);
        TopologyManip manip(surface);
        FnGrip grips(surface);
        for (int32_t spoke = 0; spoke < 5; ++spoke)
            grips.reshapeSpoke(manip, VertHandle{centre, &surface}, spoke, 2);
        manip.commitStep();
    }
};

} // namespace

TEST(VertexRing, CapturesFiveSpokesOfTwoAndWritesThemBackUnchanged)
{
    StarWithSpokes star;
    CorvexSurface& s = star.surface;
    const FnGrip grips(s);
    ASSERT_EQ(grips.getCompoundValence(star.centre), 5);
    VertexRing ring(VertHandle{star.centre, &s});
    EXPECT_EQ(ring.slotCount(), 5);
    ASSERT_EQ(ring.spokePoints().size(), 5u);
    for (int32_t slot = 0; slot < 5; ++slot) {
        EXPECT_EQ(ring.spokePoints()[slot].size(), 2u) << slot;
        EXPECT_NE(ring.slotEdges()[slot], -1);
        EXPECT_NE(ring.slotFaces()[slot], -1);
    }
    TopologyManip manip(s);
    ring.apply(manip);
    EXPECT_EQ(manip.manipCount(), 0);
    EXPECT_EQ(manip.changeCount(), 0);
}

TEST(VertexRing, PutsMovedSpokeAndSectorGripsBack)
{
    StarWithSpokes star;
    CorvexSurface& s = star.surface;
    FnGrip grips(s);
    VertexRing ring(VertHandle{star.centre, &s});
    const CompoundGrip compound = grips.getCompoundGrip(star.centre);
    std::vector<std::pair<int32_t, FnGrip::GripPoint>> before;
    for (int32_t e = 0; e < compound.gripCount(); ++e)
        if (compound.getGrip(e) != -1)
            before.emplace_back(compound.getGrip(e), grips.getGripPoint(compound.getGrip(e)));
    before.emplace_back(grips.getVertGrip(star.centre), grips.getVertPoint(star.centre));
    TopologyManip manip(s);
    for (const auto& [grip, point] : before)
        grips.moveGrip(manip, grip, {point.x + 1, point.y - 2, point.z + 3, point.w});
    ring.apply(manip);
    for (const auto& [grip, point] : before)
        EXPECT_EQ(grips.getGripPoint(grip), point) << grip;
}

TEST(VertexRing, ReversedTwiceIsUnchanged)
{
    StarWithSpokes star;
    VertexRing ring(VertHandle{star.centre, &star.surface});
    const VertexRing original = ring;
    ring.reverse();
    EXPECT_EQ(ring.slotFaces().front(), original.slotFaces().back());
    EXPECT_EQ(ring.slotEdges().front(), original.slotEdges().front());
    EXPECT_EQ(ring.slotEdges()[1], original.slotEdges()[4]);
    ring.reverse();
    EXPECT_EQ(ring.slotEdges(), original.slotEdges());
    EXPECT_EQ(ring.slotFaces(), original.slotFaces());
    EXPECT_EQ(ring.spokePoints(), original.spokePoints());
    EXPECT_EQ(ring.sectorPoints(), original.sectorPoints());
}

TEST(VertexRing, AVertexWithoutACompoundGripRecordsNoGrips)
{
    StarWithSpokes star;
    const int32_t plain = star.mesh.vert(1);
    VertexRing ring(VertHandle{plain, &star.surface});
    for (const auto& points : ring.spokePoints())
        EXPECT_TRUE(points.empty());
    for (const auto& points : ring.sectorPoints())
        EXPECT_TRUE(points.empty());
}

TEST(MeshBuilderSymmetry, PairWeldsUnderAnActiveSymmetryAreRepeatedAtTheMirror)
{
    CorvexSurface surface;
    TopologyManip build(surface);
    const cxtest::TestMesh mesh = cxtest::buildRegularGrid(build, 2, 1);
    build.commitStep();
    cxtest::addVertexGrips(surface);
    AxialSymmetry& mirror = cxtest::addMirror(surface, cxtest::mirrorPlane(0, 1.0));
    cxtest::pairAcross(mirror, cxtest::gridLayout(2, 1), mesh, 0, 1.0);
    TopologyManip manip(surface);
    MeshBuilder(surface).weldVertPairsSymmetric(manip, {{mesh.gridVert(0, 0), mesh.gridVert(0, 1)}});
    // Both ends of the left side meet at its midpoint, and so do those of the right side.
    EXPECT_FALSE(surface.isValid({std::max(mesh.gridVert(0, 0), mesh.gridVert(0, 1)), VERT_INDEX_TYPE}));
    EXPECT_FALSE(surface.isValid({std::max(mesh.gridVert(2, 0), mesh.gridVert(2, 1)), VERT_INDEX_TYPE}));
    manip.rollbackTo({});
}

TEST(VertexRing, AWeldBesideACompoundGripVertexLeavesItsGripsWhereTheyWere)
{
    // Welding the outer corners of faces 0 and 1 of the star touches the faces round the
    // centre: its ring is taken before the weld and written back after it.
    StarWithSpokes star;
    CorvexSurface& s = star.surface;
    FnGrip grips(s);
    const CompoundGrip before = grips.getCompoundGrip(star.centre);
    std::vector<FnGrip::GripPoint> points;
    for (int32_t e = 0; e < before.gripCount(); ++e)
        points.push_back(grips.getGripPoint(before.getGrip(e)));
    TopologyManip manip(s);
    MeshBuilder builder(s);
    builder.weldVerts(manip, star.mesh.vert(6), star.mesh.vert(7));
    manip.commitStep();
    // The centre kept its orientation, so its ring was applied and dropped.
    EXPECT_TRUE(builder.rings().empty());
    ASSERT_EQ(grips.getCompoundGrip(star.centre), before);
    for (int32_t e = 0; e < before.gripCount(); ++e)
        EXPECT_EQ(grips.getGripPoint(before.getGrip(e)), points[static_cast<size_t>(e)]) << e;
    EXPECT_FALSE(s.verts().isLive(static_cast<uint32_t>(std::max(star.mesh.vert(6), star.mesh.vert(7)))));
}

// A quad wound against the star is welded to it along the outer edge of the star's face 0:
// the faces run the same way from the shared end, so the weld turns the star's region round
// (the quad comes first, the star's faces are the later ones). The centre's ring, taken before
// the weld in the old compass order, must be mirrored with the region: every spoke keeps its
// grips on its own edge.
TEST(VertexRing, AWeldThatTurnsTheRegionRoundMirrorsTheRingsInIt)
{
    constexpr int32_t kValence = 5;
    const double pi = std::acos(-1.0);
    cxtest::MeshLayout layout;
    // Quad vertices 0..3 (0 on the star's spoke vertex 1 + 5, 1 on its outer vertex 6 + 5),
    // then the star shifted by 4: centre 4, spokes 5..9, outer vertices 10..14.
    const auto at = [&](double angle, double radius) { return std::pair{radius * std::cos(angle), radius * std::sin(angle)}; };
    layout.positions = {at(0.0, 1.0), at(pi / kValence, 1.5), {2.5, 1.0}, {2.5, -0.5}, {0.0, 0.0}};
    for (int32_t k = 0; k < kValence; ++k)
        layout.positions.push_back(at(2 * pi * k / kValence, 1.0));
    for (int32_t k = 0; k < kValence; ++k)
        layout.positions.push_back(at(2 * pi * (k + 0.5) / kValence, 1.5));
    layout.vertCount = static_cast<int32_t>(layout.positions.size());
    // Both the quad and the star's face 0 run from the spoke vertex to the outer vertex.
    layout.faces.push_back(cxtest::MeshFace({0, 1, 2, 3}));
    for (int32_t k = 0; k < kValence; ++k)
        layout.faces.push_back(cxtest::MeshFace({4, 5 + k, 10 + k, 5 + (k + 1) % kValence}));
    CorvexSurface s;
    const cxtest::TestMesh mesh =
        cxtest::buildWithVertexGrips(s, [&](TopologyManip& m) { return cxtest::buildMesh(m, layout); });
    const int32_t centre = mesh.vert(4);

    // Spokes of 2 with end grips at points of their own, noted by the spoke's edge.
    FnGrip grips(s);
    std::map<int32_t, FnGrip::GripPoint> endByEdge;
    {
        TopologyManip manip(s);
        for (int32_t spoke = 0; spoke < kValence; ++spoke)
            grips.reshapeSpoke(manip, VertHandle{centre, &s}, spoke, 2);
        VertCompass compass(&s, centre);
        for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass) {
            const FnGrip::GripPoint point{10.0 + compass.getCompass(), 20.0, 30.0, 1.0};
            grips.moveGrip(manip, grips.getSpokeEndGrip(centre, compass.getCompass()), point);
            endByEdge[compass.getEdgeIndex()] = point;
        }
        manip.commitStep();
    }
    ASSERT_EQ(endByEdge.size(), static_cast<size_t>(kValence));

    TopologyManip manip(s);
    MeshBuilder builder(s);
    builder.weldVertPairs(manip, {{mesh.vert(0), mesh.vert(5)}, {mesh.vert(1), mesh.vert(10)}});
    manip.commitStep();
    // The star's region was turned round: the loops of its five faces and of its border.
    int32_t reversals = 0;
    for (int32_t r = 0; r < manip.changeLog().recordCount(); ++r)
        reversals += manip.changeLog().recordType(r) == kLinkLoopRepaired;
    EXPECT_EQ(reversals, kValence + 1);
    EXPECT_TRUE(builder.rings().empty());
    ASSERT_EQ(grips.getCompoundValence(centre), kValence);
    VertCompass compass(&s, centre);
    for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass) {
        SCOPED_TRACE(compass.getEdgeIndex());
        ASSERT_EQ(endByEdge.count(compass.getEdgeIndex()), 1u);
        EXPECT_EQ(grips.getGripPoint(grips.getSpokeEndGrip(centre, compass.getCompass())),
                  endByEdge[compass.getEdgeIndex()]);
    }
}
