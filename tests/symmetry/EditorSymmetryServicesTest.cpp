// The symmetry operations the topology editor reaches through its installed services.
#include "refine/SymmetryServices.h"

#include "fixtures/SymmetricMeshes.h"
#include "fixtures/TestMeshes.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/FnSymmetry.h"

#include <gtest/gtest.h>

#include <vector>

using namespace cx4;

// Builds a two-face grid with a mirror at x = 1 and drives the services an editing operation calls
// around its work. The images of a picked flag are collected while the mirror is whole, links are
// then cut by hand to imitate freshly made elements, and registration pairs what was made at each
// image. Registration takes the image list gathered earlier, so collecting has to come first. The
// cuts go straight to the mirror, while the results are read through FnSymmetry.
TEST(EditorSymmetryServicesTest, CountImagesAndThePartnersOfWhatAnEditCreated)
{
    CorvexSurface surface;
    TopologyManip build(surface);
    const cxtest::TestMesh mesh = cxtest::buildRegularGrid(build, 2, 1);
    EXPECT_EQ(symmetryCountOf(surface), 0);
    AxialSymmetry& mirror = cxtest::addMirror(surface, cxtest::mirrorPlane(0, 1.0));
    cxtest::pairAcross(mirror, cxtest::gridLayout(2, 1), mesh, 0, 1.0);
    EXPECT_EQ(symmetryCountOf(surface), 1);
    EXPECT_TRUE(isAnySymmetryActive(surface));

    const auto v = [&](int32_t i, int32_t j) { return mesh.gridVert(i, j); };
    const auto columnEdge = [&](int32_t i) { return mesh.edge(mesh.gridVertNumber(i, 0), mesh.gridVertNumber(i, 1)); };
    const int32_t bottomLeft = mesh.edge(mesh.gridVertNumber(0, 0), mesh.gridVertNumber(1, 0));
    const int32_t bottomRight = mesh.edge(mesh.gridVertNumber(1, 0), mesh.gridVertNumber(2, 0));
    std::vector<FlagTriple> images;
    collectFlagImages(surface, {v(0, 0), bottomLeft, mesh.gridFace(0, 0)}, images);
    // The queried flag comes first and its mirror image second; the lists of created elements
    // below follow the same order.
    EXPECT_EQ(images, (std::vector<FlagTriple>{{v(0, 0), bottomLeft, mesh.gridFace(0, 0)},
                                               {v(2, 0), bottomRight, mesh.gridFace(1, 0)}}));
    std::vector<int32_t> faces;
    collectSymmetricFaceImages(surface, mesh.gridFace(1, 0), faces);
    EXPECT_EQ(faces, (std::vector<int32_t>{mesh.gridFace(1, 0), mesh.gridFace(0, 0)}));

    // As if the edit had made the left and right columns at the two images: vertices and
    // edges are linked, the faces (-1) are left alone.
    for (const bool forward : {true, false}) {
        // Forward and backward partners are stored separately, so a link is gone only after both
        // passes.
        mirror.setVertReflection({v(0, 1), -1}, forward);
        mirror.setVertReflection({v(2, 1), -1}, forward);
        mirror.setEdgeReflection({columnEdge(0), -1}, forward);
        mirror.setEdgeReflection({columnEdge(2), -1}, forward);
    }
    const FnSymmetry symmetries(surface);
    // Remembered because a created face of -1 must leave the existing face link as it is.
    const int32_t faceBefore = symmetries.getFaceReflection(mesh.gridFace(0, 0), true, 0);
    TopologyManip edit(surface);
    registerFlagReflections(edit, images, {{v(0, 1), columnEdge(0), -1}, {v(2, 1), columnEdge(2), -1}});
    EXPECT_EQ(symmetries.getVertReflection(v(0, 1), true, 0), v(2, 1));
    EXPECT_EQ(symmetries.getVertReflection(v(2, 1), false, 0), v(0, 1));
    EXPECT_EQ(symmetries.getEdgeReflection(columnEdge(0), true, 0), columnEdge(2));
    EXPECT_EQ(symmetries.getFaceReflection(mesh.gridFace(0, 0), true, 0), faceBefore);
    // One vertex pair and one edge pair, each with a forward and a backward link, give 2 x 2 = 4
    // records; the -1 faces add none.
    EXPECT_EQ(edit.manipCount(), 4);

    // With the faces' partners cleared by the edit, the images still group by vertex and edge.
    for (const bool forward : {true, false}) {
        mirror.setFaceReflection({mesh.gridFace(0, 0), -1}, forward);
        mirror.setFaceReflection({mesh.gridFace(1, 0), -1}, forward);
    }
    // Now -1 leaves out vertices and edges, and only the two faces are linked, the first as root
    // of the second.
    registerFlagReflections(edit, images, {{-1, -1, mesh.gridFace(0, 0)}, {-1, -1, mesh.gridFace(1, 0)}});
    EXPECT_EQ(symmetries.getFaceReflection(mesh.gridFace(0, 0), true, 0), mesh.gridFace(1, 0));
    EXPECT_EQ(symmetries.getFaceReflection(mesh.gridFace(1, 0), false, 0), mesh.gridFace(0, 0));
    updateSymmetriesAfterEdit(edit);
    EXPECT_EQ(symmetryCountOf(surface), 1);
}
