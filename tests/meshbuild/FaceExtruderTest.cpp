// Face extrusion without a symmetry: one face's prism, regions welded into one piece, the side
// interval, and the group welds that end an extrusion.
#include "fixtures/PolygonMeshes.h"
#include "fixtures/SurfaceSummary.h"

#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "meshbuild/FaceExtruder.h"
#include "meshbuild/MeshBuilder.h"
#include "navigation/IFace.h"
#include "repair/SurfaceCheck.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace cx4;
using cxtest::liveCount;
using Pt = Point<3, double, 1>;

namespace {

// A columns x rows grid of unit quads: face j * columns + i, vertex (and grip) j * (columns + 1) + i at (i, j, 0).
struct Grid {
    CorvexSurface surface;
    // Passing false makes neighbouring quads share their points, so a 2 x 2 grid has 9 vertices
    // rather than 16.
    Grid(int32_t columns, int32_t rows)
    {
        const cxtest::PolygonMesh mesh = cxtest::quadGrid(columns, rows, false);
        surface.buildFromSimpleMesh(mesh.points, mesh.faces);
    }
    std::string text() const { return cxtest::surfaceText(surface); }
    int32_t verts() const { return liveCount(surface.verts()); }
    int32_t faces() const { return liveCount(surface.faces()); }
    int32_t edges() const { return liveCount(surface.edges()); }
    int32_t links() const { return liveCount(surface.links()); }
    // Prints what checkSurface found to stderr, so that a failed EXPECT_TRUE(g.valid()) comes with
    // its reasons.
    bool valid() const
    {
        std::ostringstream problems;
        const bool ok = checkSurface(surface, problems);
        if (!ok)
            std::cerr << problems.str();
        return ok;
    }
    // The tests pick corners by position in this list: for a grid quad, 0 is its lower left
    // corner, then 1 lower right, 2 upper right and 3 upper left.
    std::vector<int32_t> faceLinks(int32_t face) const
    {
        std::vector<int32_t> out;
        IFace(&surface, face).appendLinks(out);
        return out;
    }
    const LinkData& link(int32_t l) const { return surface.links()[static_cast<uint32_t>(l)]; }
    double interval(int32_t edge) const { return surface.edges()[static_cast<uint32_t>(edge)].KnotInterval; }
};

} // namespace

TEST(FaceExtruder, AQuadBecomesAPrismOnNewVerticesAtTheOldPositions)
{
    Grid g(1, 1);
    {
        // The intervals are set and committed through a manip of their own, so the rollback at the
        // end of the test undoes the extrusion but leaves them in place.
        TopologyManip manip(g.surface);
        const std::vector<int32_t> links = g.faceLinks(0);
        // Opposite sides get equal intervals, 1 and 2 in turn, so a side's interval also tells
        // which pair it belongs to after the extrusion.
        for (size_t i = 0; i < links.size(); ++i)
            manip.setInterval(g.link(links[i]).Edge, i % 2 == 0 ? 1.0 : 2.0);
        manip.commitStep();
    }
    const std::string before = g.text();
    const std::vector<int32_t> links = g.faceLinks(0);
    std::vector<int32_t> oldVerts;
    for (const int32_t l : links)
        oldVerts.push_back(g.link(l).Vert);
    const int32_t verts = g.verts(), edges = g.edges(), linkCount = g.links();

    FaceExtruder extruder(g.surface);
    // Each corner sees 1 + 2 = 3; four corners give 12, and counting twice gives 24 over 4 * 2 * 2
    // = 16 terms.
    EXPECT_DOUBLE_EQ(extruder.sideInterval({0}), 1.5); // 24 / 16: each corner's two edges, twice
    TopologyManip manip(g.surface);
    extruder.extrudeFaces(manip, {0});
    manip.commitStep();

    EXPECT_EQ(g.verts(), verts + 4);
    // Before, the quad has 4 links and its boundary 4 faceless ones; after, five quads have 20 and
    // the open bottom still 4, so 24 - 8 = 16 are new.
    EXPECT_EQ(g.links(), linkCount + 16);
    // Four edges for the lifted outline and four uprights joining it to the old one.
    EXPECT_EQ(g.edges(), edges + 8);
    EXPECT_EQ(g.faces(), 5);
    EXPECT_TRUE(g.valid());
    // The face keeps its index and links, now on new vertices at the old points exactly.
    EXPECT_EQ(g.faceLinks(0), links);
    const FnGrip grips(g.surface);
    for (size_t i = 0; i < links.size(); ++i) {
        const int32_t vert = g.link(links[i]).Vert;
        EXPECT_NE(vert, oldVerts[i]);
        EXPECT_EQ(extruder.vertSources().at(vert), oldVerts[i]);
        EXPECT_EQ(grips.getVertPoint(vert), grips.getVertPoint(oldVerts[i]));
        // The lifted edges carry the old intervals on; only the uprights take the side interval.
        EXPECT_EQ(g.interval(g.link(links[i]).Edge), i % 2 == 0 ? 1.0 : 2.0) << i;
    }
    // Each side quad runs V[i], V[i+1], V'[i+1], V'[i]; its sides take the side interval.
    for (int32_t side = 1; side < 5; ++side) {
        const std::vector<int32_t> sideLinks = g.faceLinks(side);
        ASSERT_EQ(sideLinks.size(), 4u);
        // Side faces are numbered in corner order after face 0: side 1 stands on corners 0 and 1,
        // and side 4 on corners 3 and 0, hence the % 4.
        const size_t i = static_cast<size_t>(side - 1);
        EXPECT_EQ(g.link(sideLinks[0]).Vert, oldVerts[i]);
        EXPECT_EQ(g.link(sideLinks[1]).Vert, oldVerts[(i + 1) % 4]);
        EXPECT_EQ(g.link(sideLinks[2]).Vert, g.link(links[(i + 1) % 4]).Vert);
        EXPECT_EQ(g.link(sideLinks[3]).Vert, g.link(links[i]).Vert);
        // Links 1 and 3 of a side quad are its uprights, from V[i+1] to V'[i+1] and from V'[i]
        // back to V[i].
        EXPECT_EQ(g.interval(g.link(sideLinks[1]).Edge), 1.5);
        EXPECT_EQ(g.interval(g.link(sideLinks[3]).Edge), 1.5);
    }
    manip.rollbackTo({});
    EXPECT_EQ(g.text(), before);
}

TEST(FaceExtruder, TwoQuadsOnAnEdgeComeOutAsOneBlock)
{
    Grid g(2, 1);
    TopologyManip manip(g.surface);
    FaceExtruder(g.surface).extrudeFaces(manip, {0, 1});
    manip.commitStep();
    // Six old vertices and six copies: the two faces have eight corners, but the two on the shared
    // side are welded in pairs.
    EXPECT_EQ(g.verts(), 12);
    // The 2 x 1 outline has six edges and each gets a side quad; the shared edge gets none, or
    // there would be a wall inside the block.
    EXPECT_EQ(g.faces(), 2 + 6);
    EXPECT_TRUE(g.valid());
    // The welded copies of the shared side stand at its points.
    const FnGrip grips(g.surface);
    const int32_t shared = g.link(g.faceLinks(0)[1]).Vert;
    EXPECT_EQ(shared, g.link(g.faceLinks(1)[0]).Vert);
    EXPECT_EQ(grips.getVertPoint(shared), (Pt{1, 0, 0, 1}));
}

TEST(FaceExtruder, FacesMeetingAtAVertexOnlyAreTwoRegions)
{
    // Faces 0 and 3 lie diagonally and touch only at the centre (1, 1).
    Grid g(2, 2);
    TopologyManip manip(g.surface);
    FaceExtruder(g.surface).extrudeFaces(manip, {0, 3});
    manip.commitStep();
    // Each face keeps its own copy of the centre; welding the two copies would give 16 vertices
    // instead of 17.
    EXPECT_EQ(g.verts(), 9 + 4 + 4);
    EXPECT_EQ(g.faces(), 4 + 8);
    EXPECT_NE(g.link(g.faceLinks(0)[2]).Vert, g.link(g.faceLinks(3)[0]).Vert);
    EXPECT_TRUE(g.valid());
}

TEST(FaceExtruder, ThreeFacesRoundAVertexWeldItsCopiesThroughTheChain)
{
    Grid g(2, 2);
    TopologyManip manip(g.surface);
    FaceExtruder(g.surface).extrudeFaces(manip, {0, 1, 2});
    manip.commitStep();
    // The L of three quads has 12 corners at 8 different places, all but (2, 2), so 8 copies
    // remain after the welds.
    EXPECT_EQ(g.verts(), 9 + 8);
    // The outline of the L has eight edges, one side quad each.
    EXPECT_EQ(g.faces(), 4 + 8);
    // Faces 1 and 2 share no edge with each other, only with face 0, so their copies of the centre
    // can meet only by way of face 0's.
    const int32_t centre = g.link(g.faceLinks(0)[2]).Vert;
    EXPECT_EQ(centre, g.link(g.faceLinks(1)[3]).Vert);
    EXPECT_EQ(centre, g.link(g.faceLinks(2)[1]).Vert);
    EXPECT_TRUE(g.valid());
}

TEST(FaceExtruder, AnEmptySetRecordsNothingAndBadFacesAreRefusedFirst)
{
    Grid g(1, 1);
    const std::string before = g.text();
    TopologyManip manip(g.surface);
    FaceExtruder(g.surface).extrudeFaces(manip, {});
    EXPECT_EQ(manip.changeCount(), 0);
    // Face 0 exists and 7 does not. The unchanged count after the throw shows that the whole set
    // is checked before the first face is touched.
    EXPECT_THROW(FaceExtruder(g.surface).extrudeFaces(manip, {0, 7}), cxex);
    EXPECT_EQ(manip.changeCount(), 0);
    EXPECT_EQ(g.text(), before);
}

TEST(FaceExtruder, AWholeClosedComponentTakesTheMeanOfItsOwnEdges)
{
    CorvexSurface cube;
    const cxtest::PolygonMesh mesh = cxtest::cube();
    cube.buildFromSimpleMesh(mesh.points, mesh.faces);
    {
        TopologyManip manip(cube);
        int32_t k = 0;
        // k counts live edges as they are visited, apart from their indices, so exactly six of the
        // cube's twelve get 1.0.
        for (auto it = cube.edges().begin(); !it.atEnd(); ++it, ++k)
            manip.setInterval(static_cast<int32_t>(it.index()), k < 6 ? 1.0 : 3.0);
        manip.commitStep();
    }
    // (6 + 18) / 12 = 2. With all six faces chosen, the region has no outline to take intervals
    // from.
    const double mean = (6 * 1.0 + 6 * 3.0) / 12.0; // not 0 / 0
    EXPECT_DOUBLE_EQ(FaceExtruder(cube).sideInterval({0, 1, 2, 3, 4, 5}), mean);
}

TEST(MeshBuilderGroupWeld, AZeroPointAsksForTheMeanAndGetsItWrittenBack)
{
    // A 2 x 2 soup: points 4k .. 4k + 3 are quad k's own.
    const cxtest::PolygonMesh soup = cxtest::quadGrid(2, 2, true);
    struct Case {
        Pt point;
        Pt expected;
    };
    // Points 12 and 9 both lie at (1, 1, 0) but 5 lies at (2, 0, 0), so the mean (4/3, 2/3, 0)
    // differs from every member and cannot be mistaken for a point left unmoved.
    const Pt mean = (soup.points[12] + soup.points[5] + soup.points[9]) * (1.0 / 3.0);
    // The weight tells the first case from the last: all four zero means no point was given, while
    // {0, 0, 0, 1} is the origin and is used as it stands.
    for (const Case& c : {Case{{0, 0, 0, 0}, mean}, Case{{1, 2, 3, 1}, {1, 2, 3, 1}}, Case{{0, 0, 0, 1}, {0, 0, 0, 1}}}) {
        CorvexSurface s;
        s.buildFromSimpleMesh(soup.points, soup.faces);
        TopologyManip manip(s);
        // weldVertGroup writes the point it used back through its argument, so each case works on
        // a copy.
        Pt point = c.point;
        MeshBuilder(s).weldVertGroup(manip, {12, 5, 9}, point);
        EXPECT_EQ(point, c.expected);
        EXPECT_FALSE(s.isValid({12, VERT_INDEX_TYPE}));
        EXPECT_FALSE(s.isValid({9, VERT_INDEX_TYPE}));
        // Vertex 5 survives as the smallest index, although the group lists it second.
        EXPECT_EQ(FnGrip(s).getVertPoint(5), c.expected);
    }
}

TEST(MeshBuilderGroupWeld, OneVertexMovesAndAGoneGroupDoesNothing)
{
    const cxtest::PolygonMesh soup = cxtest::quadGrid(2, 1, true);
    CorvexSurface s;
    s.buildFromSimpleMesh(soup.points, soup.faces);
    TopologyManip manip(s);
    Pt point{4, 5, 6, 1};
    // A group of one has nothing to weld, but its vertex still moves to the given point.
    MeshBuilder(s).weldVertGroup(manip, {1}, point);
    EXPECT_EQ(FnGrip(s).getVertPoint(1), point);
    manip.commitStep();

    // A vertex gone before the chain reaches it: the live ones are welded, the rest skipped.
    Pt mean{0, 0, 0, 0};
    TopologyManip second(s);
    // Vertex 4 goes into 1, which leaves 4 dead for the next call.
    MeshBuilder(s).weldVertGroup(second, {1, 4}, mean);
    const std::string after = cxtest::surfaceText(s);
    const int32_t records = second.changeCount();
    Pt point2{7, 7, 7, 1};
    // The soup has vertices 0 to 7, so 106 never existed and 4 is already gone. With no live
    // vertex in the group, not even a move to point2 is recorded.
    MeshBuilder(s).weldVertGroup(second, {4, 6 + 100}, point2);
    EXPECT_EQ(second.changeCount(), records);
    EXPECT_EQ(cxtest::surfaceText(s), after);
}
