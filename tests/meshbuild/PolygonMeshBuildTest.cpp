// The control mesh built from polygons: element counts and rings of small meshes, the same
// surface as the build made edit record by edit record, refusals, and the way on to NURBS.
#include "fixtures/PolygonMeshes.h"
#include "fixtures/SurfaceSummary.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/FnGrip.h"
#include "meshbuild/PolygonMeshBuild.h"
#include "nurbs/FnNurbs.h"
#include "repair/SurfaceCheck.h"
#include "repair/TopologyRepair.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

using namespace cx4;
using cxtest::PolygonMesh;

namespace {

int32_t ringSize(const CorvexSurface& s, int32_t edge)
{
    int32_t n = 0;
    int32_t link = s.edges()[edge].Link;
    do {
        ++n;
        link = s.links()[link].Opp;
    } while (link != s.edges()[edge].Link && n <= static_cast<int32_t>(s.links().size()));
    return n;
}

int32_t facedLinks(const CorvexSurface& s)
{
    int32_t n = 0;
    for (auto it = s.links().begin(); !it.atEnd(); ++it)
        n += (*it).Face != -1;
    return n;
}

} // namespace

TEST(PolygonMeshBuild, TwoTrianglesShareOneEdgeAndTheBoundaryIsRepaired)
{
    CorvexSurface s;
    const PolygonMesh mesh = cxtest::twoTriangles();
    s.buildFromSimpleMesh(mesh.points, mesh.faces);
    EXPECT_EQ(cxtest::liveCount(s.verts()), 4);
    EXPECT_EQ(FnGrip(s).getGripCount(), 4);
    ASSERT_EQ(cxtest::liveCount(s.edges()), 5);
    EXPECT_EQ(cxtest::liveFaceCount(s), 2);
    EXPECT_EQ(facedLinks(s), 6);
    int32_t shared = 0;
    for (int32_t e = 0; e < 5; ++e) {
        EXPECT_EQ(s.edges()[e].KnotInterval, 1.0);
        // Every edge now has two links: the shared one a link of each face, the four boundary
        // edges their face's link and a faceless one the repair made.
        ASSERT_EQ(ringSize(s, e), 2) << e;
        const LinkData& a = s.links()[s.edges()[e].Link];
        const LinkData& b = s.links()[a.Opp];
        if (a.Face != -1 && b.Face != -1) {
            ++shared;
            EXPECT_NE(a.Face, b.Face);
        } else {
            EXPECT_NE(a.Face, b.Face);
        }
    }
    EXPECT_EQ(shared, 1);
    EXPECT_TRUE(checkSurface(s, std::cerr));
}

TEST(PolygonMeshBuild, CubeIsClosedAndVertexIHoldsGripIAtPointI)
{
    CorvexSurface s;
    const PolygonMesh mesh = cxtest::cube();
    s.buildFromSimpleMesh(mesh.points, mesh.faces);
    EXPECT_EQ(cxtest::liveCount(s.verts()), 8);
    ASSERT_EQ(cxtest::liveCount(s.edges()), 12);
    for (int32_t e = 0; e < 12; ++e)
        EXPECT_EQ(ringSize(s, e), 2) << e;
    EXPECT_EQ(cxtest::liveFaceCount(s), 6);
    EXPECT_EQ(cxtest::liveCount(s.links()), 24);
    EXPECT_EQ(facedLinks(s), 24);
    const FnGrip grips(s);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(grips.getVertGrip(i), i);
        EXPECT_EQ(grips.getGripVert(i), i);
        EXPECT_EQ(grips.getGripPoint(i), mesh.points[i]);
        EXPECT_NE(s.verts()[i].OrientDirection, 6) << i;
    }
    EXPECT_TRUE(checkSurface(s, std::cerr));
    // Nothing is left to undo: no transaction stays on the surface.
    EXPECT_EQ(s.openManip(), nullptr);
}

TEST(PolygonMeshBuild, EdgesAreNumberedInOrderOfFirstUseWhateverTheDirection)
{
    // Face 1 runs along 1-2 the same way as face 0; a side from a point to itself gets an edge
    // of its own; a side of three faces is one edge.
    const std::vector<std::vector<int>> faces = {{0, 1, 2}, {1, 2, 3}, {3, 3, 2, 4}, {2, 1, 4}};
    std::vector<std::vector<PolygonCorner>> corners;
    EXPECT_EQ(numberPolygonEdges(faces, corners), 9);
    auto edges = [&](int f) {
        std::vector<int32_t> out;
        for (const PolygonCorner& c : corners[f])
            out.push_back(c.edge);
        return out;
    };
    EXPECT_EQ(edges(0), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(edges(1), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(edges(2), (std::vector<int32_t>{5, 3, 6, 7}));
    EXPECT_EQ(edges(3), (std::vector<int32_t>{1, 8, 6}));
    EXPECT_EQ(corners[2][1].point, 3);
}

TEST(PolygonMeshBuild, SameSurfaceAsTheBuildRecordByRecord)
{
    // Boundaries, a side of three faces (its ring of three: the second attached link last),
    // two faces running the same way along a side, and a torus.
    PolygonMesh threeOnOneSide = cxtest::twoTriangles();
    threeOnOneSide.addPoint(0.5, 0.5, 1);
    threeOnOneSide.faces.push_back({1, 2, 4});
    PolygonMesh sameWay = cxtest::twoTriangles();
    sameWay.faces[1] = {1, 2, 3};
    const PolygonMesh meshes[] = {cxtest::twoTriangles(), cxtest::cube(), threeOnOneSide,
                                  sameWay, cxtest::quadTorus(5, 4), cxtest::pentagonalPyramid(),
                                  cxtest::quadGrid(3, 2, false)};
    for (const PolygonMesh& mesh : meshes) {
        CorvexSurface literal, built;
        cxtest::buildRecordByRecord(literal, mesh);
        built.buildFromSimpleMesh(mesh.points, mesh.faces);
        EXPECT_EQ(cxtest::surfaceText(built), cxtest::surfaceText(literal)) << mesh.faces.size();
    }
    CorvexSurface s;
    s.buildFromSimpleMesh(threeOnOneSide.points, threeOnOneSide.faces);
    // Links 1 (face 0), 5 (face 1), 6 (face 2) on edge 1: the ring starts 1, 6, 5 before the
    // repair pairs boundary links in; its faced links keep that order.
    std::vector<int32_t> faced;
    int32_t link = s.edges()[1].Link;
    for (int32_t k = 0; k < ringSize(s, 1); ++k, link = s.links()[link].Opp)
        if (s.links()[link].Face != -1)
            faced.push_back(link);
    EXPECT_EQ(faced, (std::vector<int32_t>{1, 6, 5}));
}

TEST(PolygonMeshBuild, BuildingTwiceIsBuildingOnce)
{
    const PolygonMesh mesh = cxtest::quadTorus(4, 3);
    CorvexSurface once, twice;
    once.buildFromSimpleMesh(mesh.points, mesh.faces);
    const PolygonMesh other = cxtest::cube();
    twice.buildFromSimpleMesh(other.points, other.faces);
    twice.buildFromSimpleMesh(mesh.points, mesh.faces);
    EXPECT_EQ(cxtest::surfaceText(twice), cxtest::surfaceText(once));
}

TEST(PolygonMeshBuild, BadPolygonsAreRefusedAndTheSurfaceKept)
{
    const PolygonMesh cube = cxtest::cube();
    struct Case {
        std::vector<std::vector<int>> faces;
        const char* says;
    };
    const Case cases[] = {
        {{{0, 1}}, "face 0 has fewer than three corners"},
        {{{0, 1, 2}, {0, 1, 8}}, "face 1 names the point 8 of 8"},
        {{{0, -1, 2}}, "face 0 names the point -1 of 8"},
    };
    for (const Case& c : cases) {
        CorvexSurface s;
        s.buildFromSimpleMesh(cube.points, cube.faces);
        const std::string before = cxtest::surfaceText(s);
        try {
            s.buildFromSimpleMesh(cube.points, c.faces);
            ADD_FAILURE() << c.says;
        } catch (const cxex& e) {
            EXPECT_NE(e.getMessage().find(c.says), std::string::npos) << e.getMessage();
        }
        EXPECT_EQ(cxtest::surfaceText(s), before);
    }
}

TEST(PolygonMeshBuild, BuiltMeshesAreValidAndEveryRegionConvertsToNurbs)
{
    struct Case {
        const char* name;
        PolygonMesh mesh;
    };
    // The cube and the pentagonal pyramid convert as well, but their star solves take seconds
    // under the sanitizers.
    const Case cases[] = {
        {"torus of quads", cxtest::quadTorus(6, 4)},
        {"lone quad", cxtest::loneFace(4)},
        {"lone triangle", cxtest::loneFace(3)},
        {"grid", cxtest::quadGrid(3, 2, false)},
    };
    for (const Case& c : cases) {
        CorvexSurface s;
        s.buildFromSimpleMesh(c.mesh.points, c.mesh.faces);
        std::ostringstream problems;
        ASSERT_TRUE(checkSurface(s, problems)) << c.name << "\n" << problems.str();
        FnNurbs fn(&s);
        const std::vector<NurbsRegion> regions = fn.update();
        ASSERT_FALSE(regions.empty()) << c.name;
        for (size_t r = 0; r < regions.size(); ++r) {
            FnNurbs::Surface3d out;
            fn.buildSurface(regions[r], out);
            EXPECT_TRUE(out.isValid()) << c.name << " region " << r << " of " << regions.size();
        }
    }
}
