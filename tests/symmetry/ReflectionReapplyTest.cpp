// Re-applying reflection maps after a committed step, on a 4 x 4 grid: the image tables, the
// grip path, orphaned images, lost symmetry (by the step's scan and by a builder), and the
// grips of on-plane vertices.
#include "fixtures/ChannelCapture.h"
#include "fixtures/SurfaceSummary.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"

#include "grips/CompoundGrip.h"
#include "grips/FnGrip.h"
#include "refine/MeshRemoval.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/ReflectionMaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

using namespace cx4;
using Pt = Point<3, double, 1>;

namespace {

// Checks what happens to reflection maps when a step is committed: commitStep re-applies the
// symmetry, moving seed grips, deleting orphaned images or building new ones, or else gives it up
// and drops the maps. Grid supplies a 4 x 4 mesh with empty maps, into which the tests store
// parent and word entries by hand. Some tests go through a whole commit, others call the table
// builders, buildCopyImage or propagateGrips directly. Entries must be in place before the commit
// or call that is meant to see them.
struct Grid {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    ExReflectionMaps* maps = nullptr;
    Grid()
    {
        mesh = cxtest::buildWithVertexGrips(surface, [](TopologyManip& m) { return cxtest::buildRegularGrid(m, 4, 4); });
        maps = static_cast<ExReflectionMaps*>(surface.setExtension(std::make_unique<ExReflectionMaps>(&surface)));
    }
    // Asks the surface, because the maps pointer is not updated when a commit drops the extension.
    bool hasMaps() const { return surface.findExtension(ExReflectionMaps::kTypeId) != nullptr; }
    static bool said(const cxtest::ChannelCapture& capture, const std::string& text)
    {
        // The added newline ties the text to the end of a line, so a longer message that merely
        // starts with it does not count.
        return capture.debugText().find(text + "\n") != std::string::npos;
    }
};

void expectNear(const Pt& a, const Pt& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
    EXPECT_EQ(a.w, b.w);
}

} // namespace

TEST(ReflectionImageTables, CopyAndMirrorTablesTakeTheirOwnElements)
{
    Grid g;
    FnReflectionMap fn(g.surface);
    // 64 is copy 2, so vertex 9 stands for vertex 4 in the tables of copy 2.
    g.maps->storeVertEntry(9, {4, 64});
    ReflectionImageTables tables;
    buildCopyImageTables(fn, g.surface, 2, tables);
    EXPECT_EQ(tables.verts[4], 9);
    // Every other slot is -1, which marks a seed vertex without an image in this copy.
    EXPECT_EQ(std::count(tables.verts.begin(), tables.verts.end(), -1), static_cast<long>(tables.verts.size()) - 1);
    g.maps->storeVertEntry(4, {kNoReflectionParent, kReflectionSeam}); // a seam vertex of copy 0
    buildCopyImageTables(fn, g.surface, 2, tables);
    // Vertex 9 still names 4 as its parent, but once 4 carries the seam flag that no longer fills
    // the slot. It also shows that a rebuild clears what the tables held.
    EXPECT_EQ(tables.verts[4], -1);

    g.maps->storeEdgeEntry(1, {6, 1});
    g.maps->storeEdgeEntry(2, {7, 3});
    // The first number is the mirror bit an element must have, the second the bits it must not
    // have. Edge 1 with word 1 passes; edge 2 with word 3 also has bit 2, which the mask 6
    // forbids.
    buildMirrorImageTables(fn, g.surface, 1, 6, tables);
    EXPECT_EQ(tables.edges[6], 1);
    EXPECT_EQ(tables.edges[7], -1);
    g.maps->storeEdgeEntry(3, {8, 2});
    // Now bit 2 is wanted and only 4 forbidden, so words 2 and 3 pass. Edge 1 with word 1 lacks
    // the bit, and slot 6 falls back to -1.
    buildMirrorImageTables(fn, g.surface, 2, 4, tables);
    EXPECT_EQ(tables.edges[8], 3);
    EXPECT_EQ(tables.edges[7], 2);
    EXPECT_EQ(tables.edges[6], -1);
}

TEST(ReflectionReapply, AStepOfGripMovesOnlyCarriesTheMoveBackToTheSeedGrip)
{
    Grid g;
    g.maps->setSettings(0, 3, 4, 1.0);
    const int32_t seed = g.mesh.gridVert(1, 1), image = g.mesh.gridVert(3, 3);
    // The vertex numbers serve as grip numbers here. Word 32 makes the image copy 1 of 4, a turn
    // of 90 degrees.
    g.maps->storeGripEntry(static_cast<uint32_t>(image), {static_cast<uint32_t>(seed), 32});
    const int32_t faces = cxtest::liveCount(g.surface.faces());
    TopologyManip manip(g.surface);
    FnGrip(g.surface).moveGripLogged(manip, image, {0, 1, 0, 1});
    // The commit triggers the re-application; until then only the image grip has moved.
    manip.commitStep();
    expectNear(FnGrip(g.surface).getGripPoint(seed), {1, 0, 0, 1}); // turned back by 90 degrees
    // A step that only moves grips rebuilds no topology, so the face count must not change.
    EXPECT_EQ(cxtest::liveCount(g.surface.faces()), faces);
    EXPECT_TRUE(g.hasMaps());
}

TEST(ReflectionReapply, ADeletedSeedTakesItsImageAlongButADeletedImageLosesTheSymmetry)
{
    Grid g;
    const int32_t seed = g.mesh.gridFace(0, 0), image = g.mesh.gridFace(3, 3);
    // Both faces exist already; the entry alone declares one the image of the other.
    g.maps->storeFaceEntry(static_cast<uint32_t>(image), {static_cast<uint32_t>(seed), 32});
    {
        cxtest::ChannelCapture capture;
        TopologyManip manip(g.surface);
        removeFace(g.surface, manip, seed);
        // Removing the seed leaves an image without a parent, which the commit deletes while
        // keeping the maps.
        manip.commitStep();
        EXPECT_FALSE(g.surface.isValid({image, 1}));
        EXPECT_TRUE(g.hasMaps());
        EXPECT_FALSE(g.said(capture, "Symmetry lost."));
    }
    // A fresh grid built in the same way, so the seed and image numbers from g apply to it too.
    Grid h;
    h.maps->storeFaceEntry(static_cast<uint32_t>(image), {static_cast<uint32_t>(seed), 32});
    cxtest::ChannelCapture capture;
    TopologyManip manip(h.surface);
    removeFace(h.surface, manip, image);
    manip.commitStep();
    EXPECT_TRUE(h.said(capture, "Symmetry lost."));
    EXPECT_FALSE(h.hasMaps());
    // Losing the symmetry costs only the maps; the seed face stays.
    EXPECT_TRUE(h.surface.isValid({seed, 1}));
}

TEST(ReflectionReapply, ABuilderLossRollsTheReapplicationBackAndDropsTheMaps)
{
    Grid g;
    g.maps->mAxial = 1;
    // A vertex mirrored in y only has no image across x: its links cannot be wired there.
    g.maps->storeVertEntry(static_cast<uint32_t>(g.mesh.gridVert(2, 2)), {kNoReflectionParent, 2});
    const int32_t verts = cxtest::liveCount(g.surface.verts());
    const int32_t edge = g.mesh.edge(0, 1);
    cxtest::ChannelCapture capture;
    TopologyManip manip(g.surface);
    // A topology edit rather than a grip move, so the commit has to rebuild the images and runs
    // into the vertex above.
    manip.setInterval(edge, 2.0);
    manip.commitStep();
    EXPECT_TRUE(g.said(capture, "Warning: Symmetry was lost during this operation"));
    EXPECT_FALSE(g.hasMaps());
    // Whatever the builder had made before it failed is rolled back.
    EXPECT_EQ(cxtest::liveCount(g.surface.verts()), verts);
    EXPECT_EQ(g.surface.edges()[static_cast<uint32_t>(edge)].KnotInterval, 2.0); // the user's edit stays
}

TEST(ReflectionReapply, ACopyWhoseSeamVertexHasNoLastImageLosesTheSymmetry)
{
    Grid g;
    g.maps->setSettings(0, 3, 3, 1.0);
    const int32_t seam = g.mesh.gridVert(0, 0), onImage = g.mesh.gridVert(4, 0);
    g.maps->storeVertEntry(static_cast<uint32_t>(seam), {kNoReflectionParent, kReflectionSeam});
    // Three copies make 0, 1 and 2. The seam vertex has an image in copy 1 only, so the tables of
    // copy 2 have nothing for it.
    g.maps->storeVertEntry(static_cast<uint32_t>(onImage), {static_cast<uint32_t>(seam), 32});
    FnReflectionMap fn(g.surface);
    ReflectionImageTables tables;
    // The last copy of the turn: no vertex of copy 2 stands for the seam vertex.
    buildCopyImageTables(fn, g.surface, 2, tables);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    TopologyManip manip(g.surface);
    fn.buildCopyImage(manip, 3, 2, tables, pairs);
    EXPECT_TRUE(fn.mSymmetryLost); // not a weld to vertex 0
    EXPECT_TRUE(pairs.empty());
    // Takes back anything the failed build had made.
    manip.rollbackTo({});
}

TEST(ReflectionGrips, OnPlaneVerticesAreProjectedOntoTheirPlanes)
{
    // 9 is the x plane plus on-plane, 13 the x and z planes plus on-plane. (2, 3, 4) therefore
    // goes to (0, 3, 4) or to (0, 3, 0).
    for (const uint32_t word : {9u, 13u}) {
        Grid g;
        const int32_t vert = g.mesh.gridVert(2, 2);
        FnGrip grips(g.surface);
        TopologyManip manip(g.surface);
        grips.moveGripLogged(manip, grips.getVertGrip(vert), {2, 3, 4, 1});
        g.maps->storeVertEntry(static_cast<uint32_t>(vert), {kNoReflectionParent, word});
        // Called directly instead of through a commit, so only the grip pass is tested.
        FnReflectionMap(g.surface).propagateGrips(manip);
        EXPECT_EQ(grips.getVertPoint(vert), (word == 9u ? Pt{0, 3, 4, 1} : Pt{0, 3, 0, 1}));
    }
}

TEST(ReflectionGrips, AMirrorImageWhoseEdgeIsNotRoundItsSeedIsLeftAlone)
{
    Grid g;
    FnGrip grips(g.surface);
    const int32_t seed = g.mesh.gridVert(1, 1), image = g.mesh.gridVert(3, 3);
    TopologyManip manip(g.surface);
    CompoundGrip cg;
    cg.assign({1, 1, 1, 1});
    grips.setCompoundGrip(manip, seed, cg);
    // Only the vertex gets an entry. The edges round the image name no parents, so none of them
    // can be matched to an edge round the seed.
    g.maps->storeVertEntry(static_cast<uint32_t>(image), {static_cast<uint32_t>(seed), 1});
    const Pt before = grips.getVertPoint(image);
    FnReflectionMap(g.surface).propagateGrips(manip); // ends although no edge round the seed matches
    EXPECT_EQ(grips.getVertPoint(image), before);
    manip.rollbackTo({});
}

TEST(ReflectionReapply, AStepOnTheSeedBuildsItsMirrorImageAcrossThePlane)
{
    // A 2 x 2 seed at 0 <= x <= 2, its left column on the x plane.
    CorvexSurface surface;
    const cxtest::TestMesh mesh =
        cxtest::buildWithVertexGrips(surface, [](TopologyManip& m) { return cxtest::buildRegularGrid(m, 2, 2); });
    FnGrip grips(surface);
    {
        TopologyManip place(surface);
        for (int32_t j = 0; j <= 2; ++j)
            for (int32_t i = 0; i <= 2; ++i)
                grips.moveGripLogged(place, grips.getVertGrip(mesh.gridVert(i, j)), {double(i), double(j), 0, 1});
        // Committed before the maps exist, so placing the seed does not start a re-application.
        place.commitStep();
    }
    auto* maps = static_cast<ExReflectionMaps*>(surface.setExtension(std::make_unique<ExReflectionMaps>(&surface)));
    maps->mAxial = 1;
    for (int32_t j = 0; j <= 2; ++j)
        maps->storeVertEntry(static_cast<uint32_t>(mesh.gridVert(0, j)), {kNoReflectionParent, 1 | kReflectionOnPlane});

    TopologyManip manip(surface);
    // The interval itself does not matter; some topology edit is needed for the commit to build
    // the image half.
    manip.setInterval(mesh.edge(mesh.gridVertNumber(1, 0), mesh.gridVertNumber(2, 0)), 2.0);
    manip.commitStep();
    ASSERT_NE(surface.findExtension(ExReflectionMaps::kTypeId), nullptr);
    // 4 seed faces and 4 images. Of 9 + 9 vertices the 3 on the plane are shared, which leaves 15.
    EXPECT_EQ(cxtest::liveCount(surface.faces()), 8);
    EXPECT_EQ(cxtest::liveCount(surface.verts()), 15);
    // Every vertex off the plane has its image at (-x, y).
    FnReflectionMap fn(surface);
    int32_t images = 0;
    for (auto it = surface.verts().begin(); !it.atEnd(); ++it) {
        const auto v = static_cast<int32_t>(it.index());
        // Seed vertices have no mirror bit, and on-plane ones report mirror 0, so this keeps just
        // the images.
        if (fn.getVertMirror(v) != 1)
            continue;
        ++images;
        const Pt seed = grips.getVertPoint(fn.getUnmirroredVert(v));
        EXPECT_EQ(grips.getVertPoint(v), (Pt{-seed.x, seed.y, seed.z, seed.w})) << v;
    }
    // 9 seed vertices less the 3 on the plane.
    EXPECT_EQ(images, 6);
    std::ostringstream problems;
    EXPECT_TRUE(checkSurface(surface, problems)) << problems.str();
    // Undoes the interval and the built half together, across the commit, back to the 2 x 2 seed.
    manip.rollbackTo({});
    EXPECT_EQ(cxtest::liveCount(surface.faces()), 4);
}
