// The images of flags, faces, edges and grips under mirror symmetries, and the flag
// operations they are built from.
#include "symmetry/SymmetricImages.h"

#include "fixtures/SymmetricMeshes.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "grips/FnGrip.h"
#include "grips/GripServices.h"
#include "grips/GripTestSupport.h"
#include "grips/OddGripMap.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/FnSymmetry.h"
#include "symmetry/RadialSymmetry.h"
#include "textio/ModelTextWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace cx4;
using cxtest::TestMesh;

namespace {

using P = Point<3, double, 1>;

// Compares the four homogeneous coordinates one by one, without dividing by w, so equal places
// written with different weights count as different. The tolerance is absolute and absorbs
// rounding in the reflections and rotations.
void expectNear(const P& actual, const P& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.z, expected.z, 1e-12);
    EXPECT_NEAR(actual.w, expected.w, 1e-12);
}

// Gives the whole model as one string, so that a state before an edit can be held against the
// state after undo or redo with a plain string comparison.
std::string modelText(const CorvexSurface& surface)
{
    std::ostringstream os;
    writeModelText(surface, os, "\n");
    return os.str();
}

// columns x rows unit quads with mirrors across x = columns / 2 and, when asked, y = rows / 2;
// one grip per vertex.
struct MirroredGrid {
    // The mesh comes first because the pairing and the grips refer to its elements. The mirror
    // across x is added before the one across y, which makes them symmetry 0 and symmetry 1 for
    // the tests that pass an index.
    MirroredGrid(int32_t columns, int32_t rows, bool mirrorRows = false)
    {
        TopologyManip build(surface);
        mesh = cxtest::buildRegularGrid(build, columns, rows);
        const cxtest::MeshLayout layout = cxtest::gridLayout(columns, rows);
        mirror = &cxtest::addMirror(surface, cxtest::mirrorPlane(0, columns / 2.0));
        cxtest::pairAcross(*mirror, layout, mesh, 0, columns / 2.0);
        if (mirrorRows) {
            AxialSymmetry& second = cxtest::addMirror(surface, cxtest::mirrorPlane(1, rows / 2.0));
            cxtest::pairAcross(second, layout, mesh, 1, rows / 2.0);
        }
        cxtest::addVertexGrips(surface);
    }

    int32_t vert(int32_t i, int32_t j) const { return mesh.gridVert(i, j); }
    int32_t face(int32_t i, int32_t j) const { return mesh.gridFace(i, j); }
    // Joins (i, j) to (i + 1, j), so i stops at columns - 1 while j goes up to rows. The lookup
    // takes the grid's own vertex numbers, not the surface indices that vert() returns.
    int32_t rowEdge(int32_t i, int32_t j) const
    {
        return mesh.edge(mesh.gridVertNumber(i, j), mesh.gridVertNumber(i + 1, j));
    }
    // Joins (i, j) to (i, j + 1). With two columns the plane is x = 1, so columnEdge(1, 0) lies on
    // it and is its own mirror image.
    int32_t columnEdge(int32_t i, int32_t j) const
    {
        return mesh.edge(mesh.gridVertNumber(i, j), mesh.gridVertNumber(i, j + 1));
    }

    CorvexSurface surface;
    TestMesh mesh;
    // Refers to the mirror across x held with the surface; it is not owned here. Tests use it to
    // break single pairs after construction.
    AxialSymmetry* mirror = nullptr;
};

// Takes the walk by value, so the caller's object stays at its current image and can be walked
// again afterwards. The list starts at that current image, not necessarily at the source.
std::vector<TopoFlag> imagesOf(SymmetricImages images)
{
    std::vector<TopoFlag> flags;
    for (; !images.mDone; images.next())
        flags.push_back({images.getVert().index(), images.getEdge().index(), images.getFace().index()});
    return flags;
}

} // namespace

TEST(SymmetricImagesTest, WithoutSymmetryTheFlagItselfIsTheOnlyImage)
{
    CorvexSurface surface;
    TopologyManip build(surface);
    const TestMesh mesh = cxtest::buildRegularGrid(build, 2, 1);
    // Without a symmetry the flag is passed through unchecked: the edge is -1 and the 2 x 1 grid
    // has just six vertices, yet the flag still comes back as its own image. Under a symmetry an
    // incomplete flag gives no image at all.
    SymmetricImages images(&surface, 7, -1, mesh.gridFace(0, 0), 1);
    ASSERT_FALSE(images.mDone);
    EXPECT_EQ(images.mImages, (std::vector<TopoFlag>{{7, -1, mesh.gridFace(0, 0)}}));
    EXPECT_EQ(images.mToRoot, Matrix4::identity());
    expectNear(images.transformPoint({1, 2, 3, 1}), {1, 2, 3, 1});
    images.next();
    EXPECT_TRUE(images.mDone);
    // Once the walk is done the current face reads as -1 instead of staying at the last image.
    EXPECT_EQ(images.getFace().index(), -1);

    std::vector<int32_t> faces;
    collectSymmetricFaces(surface, mesh.gridFace(1, 0), faces);
    EXPECT_EQ(faces, std::vector<int32_t>{mesh.gridFace(1, 0)});
}

TEST(SymmetricImagesTest, AFaceOffTheMirrorHasItselfAndItsMirrorWhicheverHalfItLiesIn)
{
    MirroredGrid grid(2, 1);
    const P p{0.3, 0.4, 0.5, 1};
    // The plane is x = 1, so x = 0.3 goes to 2 * 1 - 0.3 = 1.7 and the other coordinates stay.
    const P reflected{1.7, 0.4, 0.5, 1};
    struct Case {
        TopoFlag source;
        TopoFlag mirrored;
    };
    const Case cases[] = {
        {{grid.vert(0, 0), grid.rowEdge(0, 0), grid.face(0, 0)},
         {grid.vert(2, 0), grid.rowEdge(1, 0), grid.face(1, 0)}},
        {{grid.vert(2, 1), grid.columnEdge(2, 0), grid.face(1, 0)},
         {grid.vert(0, 1), grid.columnEdge(0, 0), grid.face(0, 0)}},
    };
    // The second case starts in the right half. Its first image is still the source with the
    // identity transform, which shows that transforms are relative to the source and not to the
    // left half.
    for (const Case& c : cases) {
        SymmetricImages images(&grid.surface, c.source.vert, c.source.edge, c.source.face, 1);
        EXPECT_EQ(imagesOf(images), (std::vector<TopoFlag>{c.source, c.mirrored}));
        expectNear(images.transformPoint(p), p);
        images.next();
        expectNear(images.transformPoint(p), reflected);
    }
}

TEST(SymmetricImagesTest, AVertexOnTheMirrorIsExploredRoundItAndProjectedOntoThePlane)
{
    MirroredGrid grid(2, 1);
    const int32_t v = grid.vert(1, 0);
    // The vertex (1, 0) is its own mirror image, so following the pairing alone would give two
    // flags. Two faces meet there, each with two edges at the vertex, and the walk has to reach
    // all four of these flags.
    SymmetricImages images(&grid.surface, v, grid.rowEdge(1, 0), grid.face(1, 0), 3);
    const std::vector<TopoFlag> flags = imagesOf(images);
    EXPECT_EQ(std::set<TopoFlag>(flags.begin(), flags.end()),
              (std::set<TopoFlag>{{v, grid.rowEdge(1, 0), grid.face(1, 0)},
                                  {v, grid.rowEdge(0, 0), grid.face(0, 0)},
                                  {v, grid.columnEdge(1, 0), grid.face(1, 0)},
                                  {v, grid.columnEdge(1, 0), grid.face(0, 0)}}));
    // The set comparison leaves the order open but would also hide a flag listed twice; the count
    // rules that out.
    EXPECT_EQ(flags.size(), 4u);
    // The walk is still at its start because imagesOf worked on a copy. A reflection would take x
    // = 1.25 to 0.75, but a vertex on the plane has to stay there, so each of the images gives x =
    // 1.
    for (; !images.mDone; images.next())
        expectNear(images.transformPoint({1.25, 0.5, 0.75, 1}), {1, 0.5, 0.75, 1});
}

TEST(SymmetricImagesTest, InconsistentFlagsHaveNoImagesUnderASymmetry)
{
    MirroredGrid grid(2, 1);
    const TopoFlag flags[] = {
        {grid.vert(0, 0), grid.rowEdge(1, 0), grid.face(0, 0)},   // edge not on the face
        {grid.vert(0, 1), grid.rowEdge(0, 0), grid.face(0, 0)},   // vertex not on the edge
        {-1, grid.rowEdge(0, 0), grid.face(0, 0)},
        {grid.vert(0, 0), grid.rowEdge(0, 0), -1},
    };
    // Each flag fails in a different way: two have elements that do not touch, two lack the vertex
    // or the face. The walk must be finished from the start, so that a loop over it does nothing.
    for (const TopoFlag& flag : flags) {
        const SymmetricImages images(&grid.surface, flag.vert, flag.edge, flag.face, 1);
        EXPECT_TRUE(images.mDone);
        EXPECT_TRUE(images.mImages.empty());
    }
}

TEST(SymmetricImagesTest, TwoMirrorsGiveFourFacesAndAnIsolatedFaceOnlyItsOwnOrbit)
{
    MirroredGrid grid(2, 2, true);
    std::vector<int32_t> faces;
    // The planes x = 1 and y = 1 split the grid into four single faces, so combining both mirrors
    // reaches each of them. The count catches duplicates, and the source face has to come first.
    collectSymmetricFaces(grid.surface, grid.face(0, 0), faces);
    EXPECT_EQ(std::set<int32_t>(faces.begin(), faces.end()),
              (std::set<int32_t>{grid.face(0, 0), grid.face(1, 0), grid.face(0, 1), grid.face(1, 1)}));
    EXPECT_EQ(faces.size(), 4u);
    EXPECT_EQ(faces.front(), grid.face(0, 0));

    // Isolated from the second mirror (and unpaired there): only the first one multiplies it.
    auto* second = FnSymmetry(grid.surface).getSymmetry(1);
    // Isolation and pairing are stored separately, so both are changed. A pair is kept as a
    // forward entry on one partner and a backward entry on the other; clearing both directions
    // works whichever side face (1, 1) is on.
    second->setFaceIsolated(grid.face(1, 1), true);
    for (const bool forward : {true, false})
        second->setFaceReflection({grid.face(1, 1), -1}, forward);
    faces.clear();
    // The first mirror takes (1, 1) to (0, 1). The loop above did not clear the second mirror's
    // entries of (0, 1), yet the orbit must not go on from there to (0, 0): the isolation of the
    // source face decides.
    collectSymmetricFaces(grid.surface, grid.face(1, 1), faces);
    EXPECT_EQ(std::set<int32_t>(faces.begin(), faces.end()),
              (std::set<int32_t>{grid.face(1, 1), grid.face(0, 1)}));
}

TEST(SymmetricImagesTest, EdgesOfAMirrorPairAndOfThePlane)
{
    MirroredGrid grid(2, 1);
    struct Case {
        int32_t edge;
        std::set<int32_t> images;
    };
    const Case cases[] = {
        {grid.rowEdge(0, 1), {grid.rowEdge(0, 1), grid.rowEdge(1, 1)}},
        {grid.columnEdge(2, 0), {grid.columnEdge(0, 0), grid.columnEdge(2, 0)}},
        {grid.columnEdge(1, 0), {grid.columnEdge(1, 0)}},
    };
    // The source edge belongs to its own images, and an edge on the plane maps onto itself, so the
    // last case leaves a single entry in the set.
    for (const Case& c : cases) {
        std::set<int32_t> edges;
        collectSymmetricEdgeSet(grid.surface, c.edge, edges);
        EXPECT_EQ(edges, c.images) << "edge " << c.edge;
    }
}

TEST(SymmetricImagesTest, PrimaryGripsMapToTheImageVertexWithoutAnOddGripMap)
{
    MirroredGrid grid(2, 1);
    // With no odd grip map a vertex's grip has the vertex's index, so the grip arguments here are
    // vertex indices. mapGrip answers for the image the walk stands on: first the grip itself,
    // then after next() the one at (2, 1).
    SymmetricImages images(&grid.surface, grid.vert(0, 1), grid.columnEdge(0, 0), grid.face(0, 0), 3);
    ASSERT_EQ(images.mImages.size(), 2u);
    EXPECT_EQ(images.mapGrip(grid.vert(0, 1)), grid.vert(0, 1));
    images.next();
    EXPECT_EQ(images.mapGrip(grid.vert(0, 1)), grid.vert(2, 1));
}

TEST(FnSymmetryFlagsTest, CopyIndicesFlagImagesAndReflections)
{
    MirroredGrid grid(2, 1);
    FnSymmetry symmetries(grid.surface);
    // The left half is copy 0 and the right half copy 1; a vertex on the plane counts as copy 0.
    EXPECT_EQ(symmetries.getVertCopyIndex(grid.vert(0, 0), 0), 0);
    EXPECT_EQ(symmetries.getVertCopyIndex(grid.vert(2, 0), 0), 1);
    EXPECT_EQ(symmetries.getVertCopyIndex(grid.vert(1, 0), 0), 0);
    // Breaks the pair (0, 1) and (2, 1) by clearing the forward entry of the left vertex and the
    // backward entry of the right one. With neither direction left, the vertex belongs to no copy
    // and its index is -1.
    grid.mirror->setVertReflection({grid.vert(0, 1), -1}, true);
    grid.mirror->setVertReflection({grid.vert(2, 1), -1}, false);
    EXPECT_EQ(symmetries.getVertCopyIndex(grid.vert(0, 1), 0), -1);
    EXPECT_EQ(symmetries.getRootVert(grid.vert(2, 0), 0), grid.vert(0, 0));

    int32_t v = 0, e = 0, f = 0;
    const TopoFlag first{grid.vert(0, 0), grid.rowEdge(0, 0), grid.face(0, 0)};
    // A mirror has two copies and does not wrap round. Going backward from copy 0, or forward from
    // copy 1, gives the empty flag; the one step that exists here is forward from copy 0 to copy
    // 1.
    symmetries.reflectFlag(first.vert, first.edge, first.face, v, e, f, false, 0);
    EXPECT_EQ((TopoFlag{v, e, f}), (TopoFlag{}));
    symmetries.reflectFlag(first.vert, first.edge, first.face, v, e, f, true, 0);
    const TopoFlag second{grid.vert(2, 0), grid.rowEdge(1, 0), grid.face(1, 0)};
    EXPECT_EQ((TopoFlag{v, e, f}), second);
    symmetries.reflectFlag(second.vert, second.edge, second.face, v, e, f, true, 0);
    EXPECT_EQ((TopoFlag{v, e, f}), (TopoFlag{}));
    // Both partners come back as the flag in copy 0, so a flag already there is returned
    // unchanged.
    symmetries.getFlagImage(first.vert, first.edge, first.face, v, e, f, 0);
    EXPECT_EQ((TopoFlag{v, e, f}), first);
    symmetries.getFlagImage(second.vert, second.edge, second.face, v, e, f, 0);
    EXPECT_EQ((TopoFlag{v, e, f}), first);

    // On the plane the vertex takes its copy from the edge, and from the face when the edge
    // lies on the plane too.
    EXPECT_EQ(symmetries.getFlagCopyIndex(grid.vert(1, 0), grid.rowEdge(1, 0), grid.face(1, 0), 0), 1);
    EXPECT_EQ(symmetries.getFlagCopyIndex(grid.vert(1, 0), grid.columnEdge(1, 0), grid.face(1, 0), 0), 1);
    // The vertex and edge are the same as in the check before and both lie on the plane, so the
    // face alone turns the answer from 1 to 0.
    EXPECT_EQ(symmetries.getFlagCopyIndex(grid.vert(1, 0), grid.columnEdge(1, 0), grid.face(0, 0), 0), 0);
    EXPECT_TRUE(symmetries.isVertOnSymmetryPlane(grid.vert(1, 1)));
    EXPECT_FALSE(symmetries.isVertOnSymmetryPlane(grid.vert(2, 1)));
}

TEST(FnSymmetryFlagsTest, WeldsWithinACopyAcrossCopiesAndOverTheBoundary)
{
    MirroredGrid grid(4, 1);
    FnSymmetry symmetries(grid.surface);
    struct Case {
        int32_t a, b;
        bool symmetric, acrossCopies;
    };
    // The plane is x = 2, and a vertex on it counts as copy 0. That is why the last two cases
    // differ: (1, 0) with the plane vertex is a pair within copy 0, while (3, 0) in copy 1 with
    // the same plane vertex also passes as a weld across copies.
    const Case cases[] = {
        {grid.vert(0, 0), grid.vert(1, 0), true, false},  // same copy
        {grid.vert(1, 0), grid.vert(3, 0), false, true},  // adjacent copies, on the boundary
        {grid.vert(1, 0), grid.vert(2, 0), true, false},  // same copy, one on the plane
        {grid.vert(3, 0), grid.vert(2, 0), true, true},   // adjacent copies, one on the plane
    };
    for (const Case& c : cases) {
        EXPECT_EQ(symmetries.canWeldSymmetrically(c.a, c.b), c.symmetric) << c.a << " " << c.b;
        EXPECT_EQ(symmetries.canWeldAcrossCopies(c.a, c.b), c.acrossCopies) << c.a << " " << c.b;
    }
}

TEST(FnSymmetryFlagsTest, DraggedGripsMoveTheirMirrorGripAndAGripOnThePlaneMovesToTheMean)
{
    MirroredGrid grid(2, 1);
    FnSymmetry symmetries(grid.surface);
    std::vector<GripMove> moves;
    // The dragged grip is listed first with the point as given. Its partner gets the reflected
    // point, x = 2 - 0.25 = 1.75.
    symmetries.getSymmetricGripMoves(grid.vert(0, 1), {0.25, 1.5, 2, 1}, moves);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].grip, grid.vert(0, 1));
    expectNear(moves[0].point, {0.25, 1.5, 2, 1});
    EXPECT_EQ(moves[1].grip, grid.vert(2, 1));
    expectNear(moves[1].point, {1.75, 1.5, 2, 1});

    moves.clear();
    // A grip on the plane is its own partner, so two moves would contradict each other. The target
    // x = 1.5 and its reflection 0.5 are averaged to 1, which keeps the grip on the plane.
    symmetries.getSymmetricGripMoves(grid.vert(1, 1), {1.5, 1, 0.5, 1}, moves);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].grip, grid.vert(1, 1));
    expectNear(moves[0].point, {1, 1, 0.5, 1});

    // Through the grip edits, undone and redone on the whole model text.
    const std::string before = modelText(grid.surface);
    TopologyManip drag(grid.surface);
    FnGrip(grid.surface).moveGripSymmetric(drag, grid.vert(2, 0), {3, -1, 0.5, 1});
    FnGrip grips(grid.surface);
    expectNear(grips.getGripPoint(grid.vert(2, 0)), {3, -1, 0.5, 1});
    expectNear(grips.getGripPoint(grid.vert(0, 0)), {-1, -1, 0.5, 1});
    const std::string after = modelText(grid.surface);
    // Without this check the undo and redo comparisons below would also pass if the drag had
    // changed nothing.
    EXPECT_NE(after, before);
    drag.replay(false);
    EXPECT_EQ(modelText(grid.surface), before);
    drag.replay(true);
    EXPECT_EQ(modelText(grid.surface), after);
}

TEST(SymmetricImagesTest, ARotationListsTheSegmentsFromTheSourcesOwnOn)
{
    // Four quads round vertex 0, turned into each other by a quarter turn about z.
    CorvexSurface surface;
    TopologyManip build(surface);
    const TestMesh star = cxtest::buildStar(build, 4);
    auto* symmetries = dynamic_cast<ExSymmetry*>(surface.addExtension(105));
    auto owned = std::make_unique<RadialSymmetry>(symmetries, SymmetryFrame(), 4, 1.0);
    // The reference is taken before the unique_ptr is moved into the extension. Moving the pointer
    // does not move the object, so the links below can still be set through it.
    RadialSymmetry& rotation = *owned;
    symmetries->addSymmetry(std::move(owned), true);
    // Records one pair in both directions, a to b forward and b to a backward, as a walk may go
    // either way. Kind 0 is an edge, 1 a face, and other values, here 3, a vertex.
    const auto link = [&](int32_t kind, int32_t a, int32_t b) {
        switch (kind) {
        case 0:
            rotation.setEdgeReflection({a, b}, true);
            rotation.setEdgeReflection({b, a}, false);
            break;
        case 1:
            rotation.setFaceReflection({a, b}, true);
            rotation.setFaceReflection({b, a}, false);
            break;
        default:
            rotation.setVertReflection({a, b}, true);
            rotation.setVertReflection({b, a}, false);
            break;
        }
    };
    // The centre stays in place under the turn, so it is linked to itself.
    link(3, star.vert(0), star.vert(0));
    // Three links chain the four segments; the last one gets no forward link to the first.
    // Vertices 1 to 4 end the spokes and 5 to 8 are the outer corners.
    for (int32_t k = 0; k + 1 < 4; ++k) {
        link(1, star.face(k), star.face(k + 1));
        link(3, star.vert(1 + k), star.vert(2 + k));
        link(3, star.vert(5 + k), star.vert(6 + k));
        link(0, star.edge(0, 1 + k), star.edge(0, 2 + k));
        link(0, star.edge(1 + k, 5 + k), star.edge(2 + k, 6 + k));
        // The outer edge of a segment ends on the next segment's spoke, hence the modulo. For k =
        // 2 this links edge (7, 4) to edge (8, 1), back at the first spoke.
        link(0, star.edge(5 + k, 1 + (k + 1) % 4), star.edge(6 + k, 1 + (k + 2) % 4));
    }

    // The flag lies in segment 2, so the faces come as 2, 3, 0, 1. The walk wraps past the last
    // segment although no link was set there.
    SymmetricImages images(&surface, star.vert(3), star.edge(3, 7), star.face(2), 1);
    EXPECT_EQ(images.mSourceCopies, std::vector<int32_t>{2});
    std::vector<int32_t> faces;
    for (SymmetricImages walk = images; !walk.mDone; walk.next())
        faces.push_back(walk.getFace().index());
    EXPECT_EQ(faces, (std::vector<int32_t>{star.face(2), star.face(3), star.face(0), star.face(1)}));
    // Transforms count quarter turns from the source, not from segment 0: the first image leaves
    // (1, 0) in place, and each step turns it by another 90 degrees.
    const P expected[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1}};
    for (const P& e : expected) {
        expectNear(images.transformPoint({1, 0, 0, 1}), e);
        images.next();
    }
}

TEST(FnSymmetryFlagsTest, CompoundGripsMapToTheMirrorVertexsCompoundGrip)
{
    // Vertices (1, 1) and (3, 1) mirror each other across x = 2; each has a compound grip
    // with spokes of two grips: spoke 0 north, 1 west, 2 south, 3 east.
    MirroredGrid grid(4, 2);
    const int32_t a = grid.vert(1, 1);
    const int32_t b = grid.vert(3, 1);
    auto* gripExtension = dynamic_cast<ExGrip*>(grid.surface.findExtension(0));
    const int32_t verts = static_cast<int32_t>(grid.surface.verts().size());
    const std::vector<int32_t> spokes{2, 2, 2, 2};
    const int32_t entries = static_cast<int32_t>(compoundGripEntryCount(spokes));
    auto map = std::make_unique<OddGripMap>();
    // Once a map is present it decides which grip belongs to which vertex, so the one-to-one
    // relation is written out for the vertices that keep a simple grip too.
    for (int32_t v = 0; v < verts; ++v) {
        map->setGripVert(v, v);
        map->setVertPrimaryGrip(v, v);
    }
    for (const int32_t vert : {a, b}) {
        std::vector<int32_t> grips;
        for (int32_t e = 0; e < entries; ++e) {
            // The extra grips follow the 15 vertex grips in two blocks, first those of a and then
            // those of b, so no index is used twice. Their stored points can all be the origin,
            // since the expected moves follow from the dragged point.
            const int32_t g = verts + (vert == a ? 0 : entries) + e;
            gripExtension->grips().createAt(static_cast<uint32_t>(g), {0, 0, 0, 1});
            map->setGripVert(g, vert);
            grips.push_back(g);
        }
        map->setCompoundGrip(vert, griptest::compoundOf(spokes, grips));
    }
    gripExtension->replaceOddGripMap(std::move(map));

    const FnGrip grips(grid.surface);
    FnSymmetry symmetries(grid.surface);
    struct Case {
        GripPos source;
        GripPos image;
    };
    // A position is a sector, then steps along its own spoke and along the next one. The mirror
    // reverses the turning sense and exchanges east and west. In the first case 2 steps east and 1
    // north become 1 north and 2 west, so the sector goes from 3 to 0 and the two steps trade
    // places.
    const Case cases[] = {
        {{3, 2, 1}, {0, 1, 2}}, // north-east of a, north-west of b: the spokes swap
        {{3, 1, 0}, {1, 1, 0}}, // on the east spoke, on the west spoke
        {{2, 2, 0}, {2, 2, 0}}, // on the south spoke, on the south spoke
    };
    for (const Case& c : cases) {
        const int32_t grip = grips.getGripAt(a, c.source);
        ASSERT_NE(grip, -1);
        std::vector<GripMove> moves;
        symmetries.getSymmetricGripMoves(grip, {1.5, 1.25, 0, 1}, moves);
        ASSERT_EQ(moves.size(), 2u);
        EXPECT_EQ(moves[0].grip, grip);
        EXPECT_EQ(moves[1].grip, grips.getGripAt(b, c.image))
            << "sector " << c.source.Sector << " i " << c.source.I << " j " << c.source.J;
        // Across x = 2 the dragged x = 1.5 becomes 4 - 1.5 = 2.5.
        expectNear(moves[1].point, {2.5, 1.25, 0, 1});
    }
}

TEST(SymmetricImagesTest, SpokeReshapingReachesTheImagesOfAFlagThroughTheGripServices)
{
    MirroredGrid grid(2, 1);
    EXPECT_TRUE(isGripSymmetryActive(grid.surface));
    // The vertex (0, 0) lies off the plane x = 1, so there is nothing to explore round it and both
    // kinds must list the same two flags, source first.
    for (const bool faceKind : {true, false}) {
        std::vector<GripFlag> images;
        collectGripFlagImages(grid.surface, {grid.vert(0, 0), grid.rowEdge(0, 0), grid.face(0, 0)},
                              faceKind, images);
        EXPECT_EQ(images, (std::vector<GripFlag>{{grid.vert(0, 0), grid.rowEdge(0, 0), grid.face(0, 0)},
                                                 {grid.vert(2, 0), grid.rowEdge(1, 0), grid.face(1, 0)}}));
    }
}
