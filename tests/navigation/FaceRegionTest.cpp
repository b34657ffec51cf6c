/*
 * Checks how a region of faces and vertices grows in rings from a seed vertex or from seed faces,
 * on small meshes built in each test. A vertex seed starts with its vertex and no faces; a face
 * seed starts with its faces and no vertices. Each further ring takes the faces round the vertices
 * held so far, so the two kinds of seed are tested apart. The sets are read after setRings or
 * after an edit of the mesh, and are compared with hand-counted sets, with a freshly built region,
 * or with the static search that answers without a region object.
 */
#include "navigation/FaceRegion.h"

#include "fixtures/TestMeshes.h"
#include "navigation/MeshCollectors.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using cx4::FaceRegion;

TEST(FaceRegion, OneRingRoundAnInteriorGridVertex)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 3, 3);

    FaceRegion region(surface, grid.gridVert(1, 1));
    EXPECT_EQ(region.getRings(), 0);
    EXPECT_TRUE(region.faces().empty()) << "no ring yet: the seed only";
    EXPECT_EQ(region.verts(), (std::set<int32_t>{grid.gridVert(1, 1)}));

    region.setRings(1);
    EXPECT_EQ(region.faces(), (std::set<int32_t>{grid.gridFace(0, 0), grid.gridFace(1, 0),
                                                 grid.gridFace(0, 1), grid.gridFace(1, 1)}));
    // The four quads round (1, 1) form a 2 x 2 block, which has 3 x 3 vertices.
    EXPECT_EQ(region.verts().size(), 9u);
    EXPECT_TRUE(region.containsVert(grid.gridVert(2, 2)));
    EXPECT_FALSE(region.containsVert(grid.gridVert(3, 3)));
    EXPECT_TRUE(region.allCornersRegular());

    // The nine vertices of ring one reach up to (2, 2), so the faces round them are the whole 3 x
    // 3 grid with its 4 x 4 vertices.
    region.setRings(2);
    EXPECT_EQ(region.faces().size(), 9u);
    EXPECT_EQ(region.verts().size(), 16u);
}

TEST(FaceRegion, TJunctionOnTheFarSideOfARegionFaceIsANonCornerVertex)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(manip);

    // Vertex 3 touches the lower left quad and the wide quad whose link at vertex 4 continues
    // its side.
    FaceRegion left(surface, mesh.vert(3));
    left.setRings(1);
    EXPECT_EQ(left.faces(), (std::set<int32_t>{mesh.face(0), mesh.face(2)}));
    EXPECT_TRUE(left.hasNonCornerVerts());
    // Vertex 4 counts although it is not the seed: one ring holds every vertex of the faces it
    // took, including one in the middle of a face's side.
    EXPECT_EQ(left.nonCornerVerts(), (std::set<int32_t>{mesh.vert(4)}));

    // A boundary corner: its faceless links add nothing, and its one face is all corners.
    FaceRegion corner(surface, mesh.vert(0));
    corner.setRings(1);
    EXPECT_EQ(corner.faces(), (std::set<int32_t>{mesh.face(0)}));
    EXPECT_EQ(corner.verts().size(), 4u);
    EXPECT_TRUE(corner.allCornersRegular());
}

TEST(FaceRegion, FaceSeededRingsAndRecomputationAfterAnEdit)
{
    cx4::CorvexSurface surface;
    cxtest::TestMesh grid;
    {
        // The grid gets a manip of its own, so the one replayed at the end of the test holds the
        // valence edit alone.
        cx4::TopologyManip build(surface);
        grid = cxtest::buildRegularGrid(build, 3, 3);
    }
    const int32_t middle = grid.gridFace(1, 1);

    FaceRegion seeds(surface, {middle}, 0);
    EXPECT_EQ(seeds.faces(), (std::set<int32_t>{middle}));
    EXPECT_TRUE(seeds.verts().empty());

    FaceRegion region(surface, {middle}, 1);
    EXPECT_EQ(region.faces().size(), 9u) << "the faces round the middle face's four vertices";
    // From a face seed the vertices lag the faces by half a ring: the nine faces are in, but only
    // the four corners they were reached through, not all 16 grid vertices.
    EXPECT_EQ(region.verts(), (std::set<int32_t>{grid.gridVert(1, 1), grid.gridVert(2, 1),
                                                 grid.gridVert(2, 2), grid.gridVert(1, 2)}));
    EXPECT_TRUE(region.allCornersRegular());

    // An applied edit moves the version: the next query grows the sets again.
    cx4::TopologyManip manip(surface);
    // Face 1 * 3 + 1 = 4 is row 1, column 1 of three columns. The edit shows without a commitStep,
    // and without another setRings on the region.
    manip.setValenceOffset(grid.link(1 * 3 + 1, 1), 1); // the middle face's link at (2, 1)
    EXPECT_TRUE(region.hasNonCornerVerts());
    EXPECT_EQ(region.nonCornerVerts(), (std::set<int32_t>{grid.gridVert(2, 1)}));
    manip.replay(false);
    EXPECT_TRUE(region.allCornersRegular()) << "undo moves the version as well";
}

// A region widened or narrowed step by step holds what a fresh one at those rings holds,
// with an edit between two steps too.
TEST(FaceRegion, RingChangesMatchAFreshRegion)
{
    struct Case {
        const char* name;
        bool faceSeeded;
        std::vector<int32_t> rings;
        int32_t editBefore; // step before which the middle face's link at (2, 1) turns T; -1 never
    };
    const Case cases[] = {
        {"widen one at a time", false, {0, 1, 2, 3}, -1},
        {"widen by two", false, {0, 2, 4}, -1},
        {"narrow after widening", false, {3, 1, 2, 0, 2}, -1},
        {"same rings again", false, {1, 1, 2, 2}, -1},
        {"edit between widenings", false, {1, 2, 3}, 1},
        {"edit, then narrower", false, {2, 3, 1}, 2},
        {"faces: widen and narrow", true, {0, 1, 2, 1, 3}, -1},
        {"faces: edit between widenings", true, {0, 1, 2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new surface for each case keeps the edit of one case out of the next.
        cx4::CorvexSurface surface;
        cxtest::TestMesh grid;
        {
            cx4::TopologyManip build(surface);
            grid = cxtest::buildRegularGrid(build, 5, 5);
        }
        cx4::TopologyManip manip(surface);
        const int32_t seedFace = grid.gridFace(1, 1);
        const int32_t seedVert = grid.gridVert(1, 1);
        FaceRegion stepped = c.faceSeeded ? FaceRegion(surface, {seedFace}, 0) : FaceRegion(surface, seedVert);
        for (std::size_t i = 0; i < c.rings.size(); ++i) {
            // The edit comes after the stepped region was queried at the previous step, so its
            // sets are already filled and must be grown again. It stays in place for the remaining
            // steps, and the fresh region sees it too.
            if (static_cast<int32_t>(i) == c.editBefore)
                manip.setValenceOffset(grid.link(1 * 5 + 1, 1), 1);
            stepped.setRings(c.rings[i]);
            FaceRegion fresh = c.faceSeeded ? FaceRegion(surface, {seedFace}, c.rings[i]) : FaceRegion(surface, seedVert);
            // A vertex seed starts at ring 0 and needs this call; for a face seed it repeats the
            // count given to the constructor.
            fresh.setRings(c.rings[i]);
            EXPECT_EQ(stepped.faces(), fresh.faces()) << "step " << i;
            EXPECT_EQ(stepped.verts(), fresh.verts()) << "step " << i;
            EXPECT_EQ(stepped.nonCornerVerts(), fresh.nonCornerVerts()) << "step " << i;
        }
    }
}

// The search without sets answers as a region grown to the same rings, round every vertex
// (and a dead one) of meshes with T-junctions, stars, an n-gon and a border, ring by ring.
TEST(FaceRegion, NonCornerSearchMatchesTheRegion)
{
    struct Mesh {
        const char* name;
        cxtest::TestMesh (*build)(cx4::TopologyManip&);
        // Whether at least one vertex and ring count on this mesh must find a non-corner vertex.
        bool anyNonCorner;
    };
    const std::vector<Mesh> meshes = {
        {"T-junction grid", [](cx4::TopologyManip& m) { return cxtest::buildTJunctionGrid(m); }, true},
        {"grid with stars", [](cx4::TopologyManip& m) { return cxtest::buildGridWithStars(m, 10); }, false},
        {"T-junction pentagon grid", [](cx4::TopologyManip& m) { return cxtest::buildTJunctionPentagonGrid(m, 4); }, true},
        {"L-shape", [](cx4::TopologyManip& m) { return cxtest::buildLShape(m); }, true},
    };
    for (const auto& [name, build, anyNonCorner] : meshes) {
        SCOPED_TRACE(name);
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip(surface);
        build(manip);
        int32_t found = 0;
        for (int32_t rings = 0; rings <= 3; ++rings)
            for (int32_t vert = -1; vert <= static_cast<int32_t>(surface.verts().size()); ++vert) {
                // The vertex index runs from -1 to one past the last slot, so both ends seed a
                // region with no vertex behind it.
                FaceRegion region(surface, vert);
                region.setRings(rings);
                const bool near = FaceRegion::hasNonCornerVertsNear(surface, vert, rings);
                EXPECT_EQ(near, region.hasNonCornerVerts()) << "vertex " << vert << ", " << rings << " rings";
                found += near ? 1 : 0;
            }
        // Agreement alone would also hold if both answers were false throughout; the count shows
        // that the T-junction meshes do give hits and the star grid none.
        EXPECT_EQ(found > 0, anyNonCorner);
    }
}

TEST(FaceRegion, DeadSeedsGrowNothing)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    cxtest::buildRegularGrid(manip, 1, 1);
    // A 1 x 1 grid has four vertices and one face, so 99, -1 and 42 all name nothing.
    FaceRegion vert(surface, 99);
    vert.setRings(2);
    EXPECT_TRUE(vert.faces().empty());
    FaceRegion face(surface, {-1, 42}, 2);
    EXPECT_TRUE(face.verts().empty());
}

TEST(CollectLiveFaces, SkipsDeletedSlots)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 1);
    // The deleted face leaves its slot in the face array, so a plain count over the slots would
    // still meet it.
    manip.deleteFace(grid.gridFace(0, 0));
    std::set<int32_t> faces;
    cx4::collectLiveFaces(surface, faces);
    EXPECT_EQ(faces, (std::set<int32_t>{grid.gridFace(1, 0)}));
}

} // namespace
