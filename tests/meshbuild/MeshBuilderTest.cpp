// The mesh builder's topology operations and welds on polygon meshes built for the purpose:
// edge and face merges, splits at a vertex, welds of pairs and of coincident points.
#include "fixtures/PolygonMeshes.h"
#include "fixtures/SurfaceSummary.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/FnGrip.h"
#include "meshbuild/MeshBuilder.h"
#include "repair/SurfaceCheck.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <sstream>

using namespace cx4;
using cxtest::PolygonMesh;

namespace {

struct Built {
    CorvexSurface surface;
    explicit Built(const PolygonMesh& mesh) { surface.buildFromSimpleMesh(mesh.points, mesh.faces); }
};

std::vector<int32_t> ring(const CorvexSurface& s, int32_t edge)
{
    std::vector<int32_t> out;
    int32_t link = s.edges()[edge].Link;
    do {
        out.push_back(link);
        link = s.links()[link].Opp;
    } while (link != s.edges()[edge].Link && out.size() <= s.links().size());
    return out;
}

std::vector<int32_t> loopVerts(const CorvexSurface& s, int32_t face)
{
    std::vector<int32_t> out;
    const int32_t origin = s.faces()[face].OriginLink;
    int32_t link = origin;
    do {
        out.push_back(s.links()[link].Vert);
        link = s.links()[link].Next;
    } while (link != origin && out.size() <= s.links().size());
    return out;
}

std::set<int32_t> liveIndices(const auto& list)
{
    std::set<int32_t> out;
    for (auto it = list.begin(); !it.atEnd(); ++it)
        out.insert(static_cast<int32_t>(it.index()));
    return out;
}

// Two quads of their own points side by side: quad 0 on points 0-3 from (0,0) round to (0,1),
// quad 1 on points 4-7 from (1,0). Quad 0's side 1-2 and quad 1's side 7-4 lie on x = 1.
PolygonMesh twoQuads() { return cxtest::quadGrid(2, 1, true); }

bool isValid(const CorvexSurface& s)
{
    std::ostringstream problems;
    const bool valid = checkSurface(s, problems);
    if (!valid)
        std::cerr << problems.str();
    return valid;
}

} // namespace

TEST(MeshBuilder, MergingEdgesSevenAndThreeKeepsThreeWithBothRings)
{
    for (const bool keptFirst : {true, false}) {
        Built b(twoQuads());
        CorvexSurface& s = b.surface;
        TopologyManip manip(s);
        // The build gave both boundary edges the end condition 0; the kept edge's goes first.
        manip.setEndCondition(3, -1.0);
        manip.setEndCondition(7, 0.25);
        std::vector<int32_t> both = ring(s, 3);
        for (const int32_t link : ring(s, 7))
            both.push_back(link);
        const int32_t start = manip.changeCount();
        MeshBuilder builder(s);
        if (keptFirst)
            builder.mergeEdges(manip, 3, 7);
        else
            builder.mergeEdges(manip, 7, 3);
        EXPECT_FALSE(s.edges().isLive(7));
        std::vector<int32_t> merged = ring(s, 3);
        std::sort(both.begin(), both.end());
        std::sort(merged.begin(), merged.end());
        EXPECT_EQ(merged, both);
        ASSERT_TRUE(s.hasEndCondition(3));
        EXPECT_EQ(s.endCondition(3), 0.25);
        EXPECT_EQ(builder.repairEdges(), (std::set<int32_t>{3}));
        const ChangeLog& log = manip.changeLog();
        ASSERT_EQ(log.recordType(start), kEdgesMerged);
        EXPECT_EQ(log.intAt(start, 0), 3);
        EXPECT_EQ(log.intAt(start, 1), 7);
        for (int32_t r = start + 1; r < log.recordCount(); ++r)
            EXPECT_EQ(log.recordParent(r), start) << r;
    }
}

TEST(MeshBuilder, MergedEdgesTakeTheMeanIntervalOnlyBeyondTheTolerance)
{
    const struct {
        double kept, gone, merged;
    } cases[] = {{1.0, 1.00001, 1.0}, {1.0, 2.0, 1.5}, {2.0, 1.0, 1.5}};
    for (const auto& c : cases) {
        Built b(twoQuads());
        TopologyManip manip(b.surface);
        manip.setInterval(3, c.kept);
        manip.setInterval(7, c.gone);
        MeshBuilder(b.surface).mergeEdges(manip, 7, 3);
        EXPECT_EQ(b.surface.edges()[3].KnotInterval, c.merged) << c.kept << " " << c.gone;
    }
}

TEST(MeshBuilder, TwoTrianglesOnOneEdgeSetBecomeOne)
{
    PolygonMesh pillow = cxtest::loneFace(3);
    pillow.faces.push_back({0, 2, 1});
    Built b(pillow);
    CorvexSurface& s = b.surface;
    TopologyManip manip(s);
    MeshBuilder builder(s);
    builder.mergeDuplicateFaces(manip, 0);
    EXPECT_EQ(liveIndices(s.faces()), (std::set<int32_t>{0}));
    EXPECT_EQ(builder.mergedFaces(), (std::set<int32_t>{0}));
    // Face 1's three links (3, 4, 5) are gone with it.
    for (const int32_t link : {3, 4, 5})
        EXPECT_FALSE(s.links().isLive(link)) << link;
}

TEST(MeshBuilder, AFacePassingAVertexTwiceIsSplitThere)
{
    // One hexagon through point 0 twice: corners 0 1 2 0 3 4.
    PolygonMesh twice;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {-1.0, 0.0}, {-1.0, -1.0}})
        twice.addPoint(x, y, 0);
    twice.faces = {{0, 1, 2, 0, 3, 4}};
    Built b(twice);
    CorvexSurface& s = b.surface;
    TopologyManip manip(s);
    manip.setFaceFlags(0, kFaceNunurbs);
    const int32_t start = manip.changeCount();
    MeshBuilder(s).splitFaceAtVert(manip, 0, 0);
    ASSERT_EQ(liveIndices(s.faces()), (std::set<int32_t>{0, 1}));
    // The origin lies at the vertex, so the face keeps the loop from it and the new face the
    // other one, with the face's flags.
    EXPECT_EQ(loopVerts(s, 0), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(loopVerts(s, 1), (std::vector<int32_t>{0, 3, 4}));
    EXPECT_EQ(s.faces()[1].Flags, kFaceNunurbs);
    for (const int32_t link : {3, 4, 5})
        EXPECT_EQ(s.links()[link].Face, 1);
    const ChangeLog& log = manip.changeLog();
    int32_t head = start;
    while (head < log.recordCount() && log.recordType(head) != kFaceSplitOff)
        ++head;
    ASSERT_LT(head, log.recordCount());
    EXPECT_EQ(log.intAt(head, 0), 0);
    EXPECT_EQ(log.intAt(head, 1), 1);
}

TEST(MeshBuilder, AWeldKeepsTheSmallerVertexInPlaceUnderOneRecord)
{
    // Two triangles of their own points, 1 and 4 at one place: welding (4, 1) keeps vertex 1.
    PolygonMesh apart;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 0.0}, {2.0, 0.0}, {2.0, 1.0}})
        apart.addPoint(x, y, 0);
    apart.points[3].y = 0.5; // the weld moves no point: vertex 1 stays where it is
    apart.faces = {{0, 1, 2}, {3, 4, 5}};
    Built b(apart);
    CorvexSurface& s = b.surface;
    TopologyManip manip(s);
    const std::set<int32_t> edgesBefore = liveIndices(s.edges());
    const int32_t start = manip.changeCount();
    MeshBuilder(s).weldVerts(manip, 3, 1);
    manip.commitStep();
    EXPECT_FALSE(s.verts().isLive(3));
    EXPECT_EQ(FnGrip(s).getVertPoint(1), apart.points[1]);
    EXPECT_FALSE(FnGrip(s).isGripAlive(3));
    for (auto it = s.links().begin(); !it.atEnd(); ++it)
        EXPECT_NE((*it).Vert, 3);
    EXPECT_EQ(liveIndices(s.edges()), edgesBefore);
    EXPECT_EQ(liveIndices(s.faces()), (std::set<int32_t>{0, 1}));
    EXPECT_TRUE(isValid(s));

    const ChangeLog& log = manip.changeLog();
    ASSERT_EQ(log.recordType(start), kVertsWelded);
    EXPECT_EQ(log.intAt(start, 0), 3);
    EXPECT_EQ(log.intAt(start, 1), 1);
    for (int32_t r = start + 1; r < log.recordCount(); ++r) {
        int32_t up = r;
        while (up != -1 && up != start)
            up = log.recordParent(up);
        EXPECT_EQ(up, start) << "record " << r << " of type " << log.recordType(r);
    }
}

TEST(MeshBuilder, QuadsWeldedTwiceShareOneEdge)
{
    Built b(twoQuads());
    CorvexSurface& s = b.surface;
    TopologyManip manip(s);
    MeshBuilder builder(s);
    builder.weldVertPairs(manip, {{1, 4}, {2, 7}});
    manip.commitStep();
    EXPECT_EQ(liveIndices(s.verts()), (std::set<int32_t>{0, 1, 2, 3, 5, 6}));
    EXPECT_EQ(cxtest::liveCount(s.edges()), 7);
    // The edge from 1 to 2 holds a link of each quad and nothing else.
    int32_t between = -1;
    for (auto it = s.edges().begin(); !it.atEnd(); ++it) {
        const std::vector<int32_t> links = ring(s, static_cast<int32_t>(it.index()));
        std::set<int32_t> ends;
        for (const int32_t link : links)
            ends.insert(s.links()[link].Vert);
        if (ends == std::set<int32_t>{1, 2})
            between = static_cast<int32_t>(it.index());
    }
    ASSERT_NE(between, -1);
    std::set<int32_t> faces;
    for (const int32_t link : ring(s, between))
        faces.insert(s.links()[link].Face);
    EXPECT_EQ(faces, (std::set<int32_t>{0, 1}));
    EXPECT_TRUE(isValid(s));
}

TEST(MeshBuilder, CoincidentPointsOfTwoTrianglesWeldIntoOneMesh)
{
    // v 0 0 0, v 1 0 0, v 0 1 0, v 1 0 0, v 0 1 0, v 1 1 0; f 1 2 3; f 4 6 5.
    PolygonMesh mesh;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}})
        mesh.addPoint(x, y, 0);
    mesh.faces = {{0, 1, 2}, {3, 5, 4}};
    Built b(mesh);
    CorvexSurface& s = b.surface;
    TopologyManip manip(s);
    MeshBuilder(s).weldCoincidentVerts(manip, 5e-5);
    manip.commitStep();
    EXPECT_EQ(liveIndices(s.verts()), (std::set<int32_t>{0, 1, 2, 5}));
    EXPECT_EQ(cxtest::liveCount(s.edges()), 5);
    EXPECT_EQ(cxtest::liveFaceCount(s), 2);
    EXPECT_TRUE(isValid(s));
}

TEST(MeshBuilder, WeldingASoupGivesTheGridBuiltWhole)
{
    // Every inner point of a 3 x 2 soup appears up to four times; after the weld the mesh
    // has the grid's counts and passes the check. Nothing within the tolerance is left apart,
    // and a tolerance below the spacing merges nothing else.
    Built soup(cxtest::quadGrid(3, 2, true));
    CorvexSurface& s = soup.surface;
    TopologyManip manip(s);
    MeshBuilder(s).weldCoincidentVerts(manip, 5e-5);
    manip.commitStep();
    Built whole(cxtest::quadGrid(3, 2, false));
    EXPECT_EQ(cxtest::liveCount(s.verts()), cxtest::liveCount(whole.surface.verts()));
    EXPECT_EQ(cxtest::liveCount(s.edges()), cxtest::liveCount(whole.surface.edges()));
    EXPECT_EQ(cxtest::liveFaceCount(s), 6);
    EXPECT_EQ(cxtest::liveCount(s.links()), cxtest::liveCount(whole.surface.links()));
    EXPECT_TRUE(isValid(s));
}

TEST(MeshBuilder, PairsFollowVerticesEarlierPairsMergedAway)
{
    // Three triangles meeting at one place through points 1, 4 and 7: the pair (4, 7) comes
    // after 4 went into 1, so 7 goes into 1 as well.
    PolygonMesh fan;
    for (int k = 0; k < 3; ++k) {
        fan.addPoint(k, 0, 0);
        fan.addPoint(0, 0, 1);
        fan.addPoint(k, 1, 0);
        fan.faces.push_back({3 * k, 3 * k + 1, 3 * k + 2});
    }
    Built b(fan);
    CorvexSurface& s = b.surface;
    TopologyManip manip(s);
    MeshBuilder(s).weldVertPairs(manip, {{4, 1}, {4, 7}});
    manip.commitStep();
    EXPECT_FALSE(s.verts().isLive(4));
    EXPECT_FALSE(s.verts().isLive(7));
    int32_t atOne = 0;
    for (auto it = s.links().begin(); !it.atEnd(); ++it)
        atOne += (*it).Vert == 1 && (*it).Face != -1;
    EXPECT_EQ(atOne, 3);
}

TEST(MeshBuilder, EqualVerticesAndFarPointsRecordNothing)
{
    Built b(twoQuads());
    TopologyManip manip(b.surface);
    MeshBuilder builder(b.surface);
    builder.weldVerts(manip, 2, 2);
    builder.mergeEdges(manip, 3, 3);
    builder.mergeFaces(manip, 1, 1);
    Built apart(cxtest::cube());
    TopologyManip other(apart.surface);
    MeshBuilder(apart.surface).weldCoincidentVerts(other, 5e-5);
    EXPECT_EQ(manip.changeCount(), 0);
    EXPECT_EQ(manip.manipCount(), 0);
    EXPECT_EQ(other.changeCount(), 0);
    EXPECT_EQ(other.manipCount(), 0);
}

TEST(MeshBuilder, AMergedFaceHandsItsOrientationsOverTurnedByTheCornersOffset)
{
    // Two triangles on points 0, 1, 2 run opposite ways: face 1's link 3 leaves vertex 0
    // along the side whose face-0 link leaves vertex 2, so vertex 0 goes to face 0's link on
    // the side before (link 0) and its direction turns by link 3's valence offset. A vertex
    // without a compass direction keeps it.
    const struct {
        int32_t offset, direction, turned;
    } cases[] = {{0, NORTH, NORTH}, {1, NORTH, SOUTH}, {1, UP, DOWN}, {2, NORTH, EAST},
                 {2, WEST, NORTH}, {3, EAST, EAST}, {2, INVALID_DIRECTION, INVALID_DIRECTION},
                 {1, INVALID_DIRECTION, INVALID_DIRECTION}};
    for (const auto& c : cases) {
        PolygonMesh pillow = cxtest::loneFace(3);
        pillow.faces.push_back({0, 2, 1});
        Built b(pillow);
        CorvexSurface& s = b.surface;
        ASSERT_EQ(s.links()[3].Vert, 0);
        TopologyManip manip(s);
        manip.setValenceOffset(3, c.offset);
        manip.setVertOrient(0, 3, c.direction);
        MeshBuilder(s).mergeFaces(manip, 1, 0);
        EXPECT_EQ(s.verts()[0].OrientLink, 0);
        EXPECT_EQ(s.verts()[0].OrientDirection, c.turned) << c.offset << " " << c.direction;
    }
}

TEST(MeshBuilder, WeldingTheFacesOfACubeApartClosesTheCube)
{
    // Each face of the cube on points of its own: three copies of every corner.
    const PolygonMesh cube = cxtest::cube();
    PolygonMesh apart;
    for (const std::vector<int>& face : cube.faces) {
        std::vector<int> own;
        for (const int corner : face) {
            apart.points.push_back(cube.points[corner]);
            own.push_back(static_cast<int>(apart.points.size()) - 1);
        }
        apart.faces.push_back(own);
    }
    Built b(apart);
    CorvexSurface& s = b.surface;
    TopologyManip manip(s);
    MeshBuilder(s).weldCoincidentVerts(manip, 5e-5);
    manip.commitStep();
    EXPECT_EQ(cxtest::liveCount(s.verts()), 8);
    EXPECT_EQ(cxtest::liveCount(s.edges()), 12);
    EXPECT_EQ(cxtest::liveFaceCount(s), 6);
    // Closed: no faceless link is left.
    EXPECT_EQ(cxtest::liveCount(s.links()), 24);
    for (auto it = s.links().begin(); !it.atEnd(); ++it)
        EXPECT_NE((*it).Face, -1);
    EXPECT_TRUE(isValid(s));
}

namespace {

// Every face with points of its own: each shared point of mesh appears once per face there.
cxtest::PolygonMesh soupOf(const cxtest::PolygonMesh& mesh, bool reverseOdd)
{
    cxtest::PolygonMesh soup;
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        std::vector<int> corners;
        for (const int i : mesh.faces[f]) {
            soup.points.push_back(mesh.points[static_cast<size_t>(i)]);
            corners.push_back(static_cast<int>(soup.points.size()) - 1);
        }
        if (reverseOdd && f % 2 == 1)
            std::reverse(corners.begin(), corners.end());
        soup.faces.push_back(corners);
    }
    return soup;
}

std::string weldedText(const cxtest::PolygonMesh& mesh, bool wholeLoops)
{
    CorvexSurface surface;
    surface.buildFromSimpleMesh(mesh.points, mesh.faces);
    TopologyManip manip(surface);
    MeshBuilder builder(surface);
    builder.setWholeLoopRepair(wholeLoops);
    builder.weldCoincidentVerts(manip, 5e-5);
    manip.commitStep();
    std::string text;
    surface.writeToString(text);
    // The version counts the edits, and a weld that threads less edits less.
    return text.substr(0, text.rfind("\nver "));
}

} // namespace

// Each weld threads only the boundary links round it; the surface is the one threading the
// whole loops gives, on open and closed soups, mixed windings and faces of several sizes.
TEST(MeshBuilder, WeldsThreadingLinksRoundTheWeldGiveTheSurfaceWholeLoopsGive)
{
    const std::vector<std::pair<const char*, cxtest::PolygonMesh>> soups = {
        {"grid 3 x 3", cxtest::quadGrid(3, 3, true)},
        {"grid 4 x 2", cxtest::quadGrid(4, 2, true)},
        {"grid 3 x 3, every other quad reversed", soupOf(cxtest::quadGrid(3, 3, false), true)},
        {"cube", soupOf(cxtest::cube(), false)},
        {"torus 4 x 3", soupOf(cxtest::quadTorus(4, 3), false)},
        {"pentagonal pyramid", soupOf(cxtest::pentagonalPyramid(), false)},
    };
    for (const auto& [name, soup] : soups) {
        SCOPED_TRACE(name);
        const std::string local = weldedText(soup, false);
        EXPECT_EQ(local, weldedText(soup, true));
        CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(local));
        std::ostringstream problems;
        EXPECT_TRUE(checkSurface(surface, problems)) << problems.str();
    }
}
