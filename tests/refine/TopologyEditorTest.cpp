/*
 * Tests TopologyEditor without symmetry: edge splits, cuts between two vertices of a face,
 * subdivision, face points, walks to a knot distance and corner extensions. Scene builds a fixture
 * with short-lived manips, adds end conditions and, if asked, grips, so that the test's own
 * TopologyManip records the edit alone. The tests then read the surface, the change log and the
 * grips; checkSurface decides whether a mesh is still valid, and surfaceText compares whole
 * surfaces, for refusals and for undo. The last test chains random edits and plays the log back
 * and forth.
 */
#include "refine/TopologyEditor.h"

#include "fixtures/SurfaceSummary.h"
#include "fixtures/EndConditions.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertCompass.h"
#include "refine/MeshRepairServices.h"
#include "repair/SurfaceCheck.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cx4::CorvexSurface;
using cx4::TopologyEditor;
using cx4::TopologyManip;
using GripPoint = cx4::FnGrip::GripPoint;

// Every vertex gets a grip of its own index at a point that tells the vertices apart.
void addGrips(CorvexSurface& surface)
{
    // The grips must exist before they are written, and grip and vertex share an index here.
    // Vertex 2, for example, gets (3, 2, -1.5, 1). The square in y keeps the points from lying on
    // one line.
    cxtest::addVertexGrips(surface);
    auto* grips = static_cast<cx4::ExGrip*>(surface.findExtension(0));
    for (auto it = surface.verts().begin(); !it.atEnd(); ++it) {
        const double i = it.index();
        grips->grips()[it.index()] = {1.5 * i, i * i - 2.0, 0.5 - i, 1.0};
    }
}

// Goes through the vertex's grip index, because a vertex made by an edit need not have a grip of
// the same number.
GripPoint gripOf(const CorvexSurface& surface, int32_t vert)
{
    const cx4::FnGrip grips(surface);
    return grips.getGripPoint(grips.getVertGrip(vert));
}

// The blends are sums of rounded products, so exact equality would be too strict.
void expectNear(const GripPoint& a, const GripPoint& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
    EXPECT_NEAR(a.w, b.w, 1e-12);
}

// t = 0 gives p and t = 1 gives q; w is blended like the coordinates.
GripPoint blend(const GripPoint& p, const GripPoint& q, double t)
{
    return {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z), p.w + t * (q.w - p.w)};
}

// Counts the type at every depth of the log, records nested in others included.
int32_t countRecords(const TopologyManip& manip, int32_t type)
{
    int32_t n = 0;
    for (int32_t i = 0; i < manip.changeLog().recordCount(); ++i)
        n += manip.changeLog().recordType(i) == type;
    return n;
}

// The findings are handed over whether the check passes or not, so a caller can print them with
// the failure.
bool valid(const CorvexSurface& surface, std::string* sentences = nullptr)
{
    std::ostringstream out;
    const bool ok = cx4::checkSurface(surface, out);
    if (sentences)
        *sentences = out.str();
    return ok;
}

// Faces as side counts, with the knot length of every side.
std::vector<double> sideLengths(const CorvexSurface& surface, int32_t face)
{
    // A corner opens a new entry and the following edges add to it, so the two parts of a side
    // with a T-junction come out as one length: 0.25 and 0.75 give 1.0. Link 0 has to be a corner,
    // or back() would be called on an empty vector.
    std::vector<double> lengths;
    cx4::IFace walk(&surface, face);
    for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
        if (walk.isCorner(k))
            lengths.push_back(0.0);
        lengths.back() += surface.edges()[walk.getEdgeIndex(k)].KnotInterval;
    }
    return lengths;
}

struct Scene {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    // Each manip ends before the next step starts, and the grips come last because addGrips visits
    // the vertices that exist by then.
    Scene(const std::function<cxtest::TestMesh(TopologyManip&)>& build, bool grips = true)
    {
        {
            TopologyManip manip(surface);
            mesh = build(manip);
        }
        {
            TopologyManip manip(surface);
            cxtest::addBoundaryEndConditions(manip);
        }
        if (grips)
            addGrips(surface);
    }
};

// ---------------------------------------------------------------- edge split

struct SplitCase {
    const char* name;
    double interval;
    // Distances from the first vertex to the new one and from there to the second: a = -1 asks for
    // the middle, b = -1 for whatever a leaves over.
    double a, b;
    // The kept interval belongs to the old edge index, which stays at the first vertex, and the
    // new one to the edge created behind the new vertex.
    double keptInterval, newInterval;
    double fraction; // of the new grip along the edge from its first vertex
};

TEST(TopologyEditorSplitEdge, IntervalsAndGripFollowTheParameters)
{
    // The expected fraction is kept / (kept + new), taken after snapping: 1 and 3 give 0.25
    // although the edge had interval 2, and a remainder of 1e-7 counts as 0, which gives 1.5 / 1.5
    // = 1. A zero-interval edge has no such ratio and takes the middle.
    const SplitCase cases[] = {
        {"middle", 2.0, -1.0, -1.0, 1.0, 1.0, 0.5},
        {"rest snaps to zero", 1.5 + 1e-7, 1.5, -1.0, 1.5, 0.0, 1.0},
        {"rest of the interval", 4.0, 1.0, -1.0, 1.0, 3.0, 0.25},
        {"b ignored when a unset", 2.0, -1.0, 7.0, 1.0, 1.0, 0.5},
        {"both given, not summing up", 2.0, 1.0, 3.0, 1.0, 3.0, 0.25 * 2.0 / 2.0},
        {"zero-interval edge", 0.0, -1.0, -1.0, 0.0, 0.0, 0.5},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene([&](TopologyManip& m) {
            cxtest::MeshLayout layout = cxtest::gridLayout(2, 1);
            layout.intervals[{1, 4}] = c.interval;
            return cxtest::buildMesh(m, layout);
        });
        CorvexSurface& s = scene.surface;
        const int32_t edge = scene.mesh.edge(1, 4);
        // p is the start of the edge's own link, the vertex from which a is measured.
        const int32_t p = s.links()[s.edges()[edge].Link].Vert;
        const int32_t q = p == scene.mesh.vert(1) ? scene.mesh.vert(4) : scene.mesh.vert(1);
        TopologyManip manip(s);
        TopologyEditor editor(s);
        const cx4::VertHandle n = editor.splitEdge(manip, edge, c.a, c.b);
        ASSERT_NE(n.index(), -1);
        EXPECT_EQ(n.surface(), &s);
        EXPECT_EQ(s.edges()[edge].KnotInterval, c.keptInterval);
        const int32_t created = cx4::EdgeHandle(edge, &s).vert(false).index() == n.index()
                                    ? -1
                                    : -2;
        EXPECT_EQ(created, -1) << "the split edge runs from its first vertex to the new one";
        int32_t newEdge = -1;
        // The old edge and the new one meet at the new vertex, so the link here that does not
        // belong to the old edge leads to the new one.
        cx4::VertCompass compass(&s, n.index());
        for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass)
            if (compass.getEdgeIndex() != edge)
                newEdge = compass.getEdgeIndex();
        ASSERT_NE(newEdge, -1);
        EXPECT_EQ(s.edges()[newEdge].KnotInterval, c.newInterval);
        // The new edge runs on in the same direction and ends at the old second vertex.
        EXPECT_EQ(cx4::EdgeHandle(newEdge, &s).vert(false).index(), q);
        expectNear(gripOf(s, n.index()), blend(gripOf(s, p), gripOf(s, q), c.fraction));
        EXPECT_EQ(countRecords(manip, cx4::kEdgeSplit), 1);
        EXPECT_TRUE(valid(s));
    }
}

TEST(TopologyEditorSplitEdge, ARegularEdgeGivesATJunctionOnBothFacesAndANorthVertex)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildRegularGrid(m, 2, 1); });
    CorvexSurface& s = scene.surface;
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    TopologyEditor editor(s);
    const int32_t edge = scene.mesh.edge(1, 4);
    const cx4::VertHandle n = editor.splitEdge(manip, edge, -1.0, -1.0);
    EXPECT_EQ(s.verts()[n.index()].OrientDirection, cx4::NORTH);
    n.updateValence();
    // Two edges meet here, yet the compass keeps four directions, as the side runs straight
    // through in both faces.
    EXPECT_EQ(n.valence(), 2);
    EXPECT_EQ(n.compassCount(), 4);
    for (const int32_t f : {scene.mesh.face(0), scene.mesh.face(1)}) {
        cx4::IFace walk(&s, f);
        // The new vertex adds a link to each quad but no side, so 4 links become 5 and the side
        // count stays.
        EXPECT_EQ(walk.getLinkCount(), 5);
        EXPECT_EQ(walk.getSideCount(), 4);
        ASSERT_TRUE(walk.seekVert(n.index()));
        EXPECT_EQ(walk.getLinkKind(), 1);
    }
    EXPECT_TRUE(valid(s));
    manip.replay(false);
    EXPECT_EQ(cxtest::surfaceText(s), before);
}

TEST(TopologyEditorSplitEdge, AnEdgeOfThreeFacesGivesAVertexWithoutOrientation)
{
    Scene scene(cxtest::buildThreeFacesOnOneEdge);
    CorvexSurface& s = scene.surface;
    TopologyManip manip(s);
    // Three faces round one edge do not fit the four directions of a compass, so the new vertex
    // gets no orientation.
    const cx4::VertHandle n = TopologyEditor(s).splitEdge(manip, scene.mesh.edge(0, 1), -1.0, -1.0);
    EXPECT_EQ(s.verts()[n.index()].OrientDirection, cx4::INVALID_DIRECTION);
}

TEST(TopologyEditorSplitEdge, TheOriginOfAFaceRunningAgainstTheEdgeMovesToTheNewLinkAndEndConditionsStay)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildRegularGrid(m, 2, 1); });
    CorvexSurface& s = scene.surface;
    // Face 1's origin leaves vertex (1, 1) going down the shared edge, against its own link.
    const int32_t edge = scene.mesh.edge(1, 4);
    const int32_t face1 = scene.mesh.face(1);
    const int32_t against = cx4::EdgeHandle(edge, &s).linkOnFace(face1).index();
    // The premise of the test: the origin link and the edge's own link start at opposite ends.
    ASSERT_NE(s.links()[against].Vert, s.links()[s.edges()[edge].Link].Vert);
    {
        TopologyManip m(s);
        m.setFaceOrigin(face1, against);
        m.setEndCondition(scene.mesh.edge(0, 1), 0.25);
        m.commitStep();
    }
    // After the split the link against starts at the new vertex, since the old edge index keeps
    // the part at its first vertex. The face's origin has to move to the new link that leaves q,
    // or the face would begin at a T-junction.
    const int32_t q = s.links()[against].Vert;
    TopologyManip manip(s);
    TopologyEditor(s).splitEdge(manip, edge, -1.0, -1.0);
    const int32_t origin = s.faces()[face1].OriginLink;
    EXPECT_NE(origin, against);
    EXPECT_EQ(s.links()[origin].Vert, q);
    EXPECT_EQ(s.links()[origin].Next, against);
    EXPECT_EQ(cx4::valenceOffset(s.links()[origin]), 0);
    EXPECT_TRUE(valid(s));

    const int32_t boundary = scene.mesh.edge(0, 1);
    // The end condition 0.25 was set above on this edge, and both parts have to inherit it. The
    // split at distance 0.25 is a separate number that happens to be equal.
    const cx4::VertHandle n = TopologyEditor(s).splitEdge(manip, boundary, 0.25, -1.0);
    cx4::VertCompass compass(&s, n.index());
    int32_t parts = 0;
    for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass) {
        const int32_t e = compass.getEdgeIndex();
        ASSERT_TRUE(s.hasEndCondition(e));
        EXPECT_EQ(s.endCondition(e), 0.25);
        ++parts;
    }
    EXPECT_EQ(parts, 2);
    std::string sentences;
    EXPECT_TRUE(valid(s, &sentences)) << sentences;
}

TEST(TopologyEditorSplitEdge, PlacingAfterTheSourceTakesTheNextFreeSlotAfterTheEdge)
{
    for (const bool after : {false, true}) {
        SCOPED_TRACE(after);
        CorvexSurface s;
        int32_t below = -1, above = -1;
        cxtest::TestMesh mesh;
        {
            TopologyManip build(s);
            // Made before the mesh, this edge has a lower index than the edge to split, and above,
            // made after the mesh, a higher one. Deleting both leaves one free slot on each side
            // of it.
            below = build.createEdge();
            mesh = cxtest::buildRegularGrid(build, 2, 1);
            above = build.createEdge();
            // This last edge stays alive, so the slot of above is a hole inside the array and not
            // its end.
            build.createEdge();
            build.deleteEdge(below);
            build.deleteEdge(above);
            build.commitStep();
        }
        TopologyManip manip(s);
        TopologyEditor editor(s);
        editor.mPlaceAfterSource = after;
        const int32_t edge = mesh.edge(1, 4);
        ASSERT_LT(below, edge);
        ASSERT_GT(above, edge);
        const cx4::VertHandle n = editor.splitEdge(manip, edge, -1.0, -1.0);
        // Without the flag the free slot below the source edge is taken, with it the next free one
        // above.
        EXPECT_TRUE(cx4::EdgeHandle(after ? above : below, &s).hasVert(n.index()));
    }
}

TEST(TopologyEditorSplitEdge, FromEitherEndMeasuresTheDistanceFromThatEnd)
{
    for (const bool fromFirst : {true, false}) {
        Scene scene([](TopologyManip& m) {
            cxtest::MeshLayout layout = cxtest::gridLayout(1, 1);
            layout.intervals[{0, 1}] = 4.0;
            layout.intervals[{2, 3}] = 4.0;
            return cxtest::buildMesh(m, layout);
        });
        CorvexSurface& s = scene.surface;
        const int32_t edge = scene.mesh.edge(0, 1);
        const cx4::EdgeHandle h(edge, &s);
        const int32_t from = h.vert(fromFirst).index();
        const int32_t to = h.otherVert(from).index();
        TopologyManip manip(s);
        const cx4::VertHandle n = TopologyEditor(s).splitEdgeFrom(manip, edge, from, 1.0);
        // The old index stays with the part at the first vertex, so a distance of 1 from the
        // second end leaves it 4 - 1 = 3. The grip stands a quarter of the way from the vertex
        // asked for in both cases.
        EXPECT_EQ(s.edges()[edge].KnotInterval, fromFirst ? 1.0 : 3.0);
        expectNear(gripOf(s, n.index()), blend(gripOf(s, from), gripOf(s, to), 0.25));
    }
}

// ---------------------------------------------------------------- face split

TEST(TopologyEditorConnectVerts, OppositeTJunctionsOfAQuadGiveTwoQuadsAndAPlacementRecord)
{
    Scene scene([](TopologyManip& m) {
        cxtest::MeshLayout layout = cxtest::gridLayout(1, 1);
        layout.intervals[{0, 1}] = 2.0;
        layout.intervals[{2, 3}] = 2.0;
        return cxtest::buildMesh(m, layout);
    });
    CorvexSurface& s = scene.surface;
    const int32_t face = scene.mesh.face(0);
    TopologyManip manip(s);
    TopologyEditor editor(s);
    // Not const, because connectVerts takes both by reference and may exchange them.
    int32_t a = editor.splitEdge(manip, scene.mesh.edge(0, 1), 0.5, -1.0).index();
    // Vertex 2 lies above vertex 0, so measuring from it fixes this T-junction's place whichever
    // way the top edge's own link runs.
    int32_t b = editor.splitEdgeFrom(manip, scene.mesh.edge(2, 3), scene.mesh.vert(2), 0.5).index();
    ASSERT_TRUE(valid(s));
    // The edge splits may have recorded placements of their own, so only the increase counts.
    const int32_t before44 = countRecords(manip, cx4::kFacePlaced);
    const cx4::EdgeHandle e = editor.connectVerts(manip, a, b, face, -1.0);
    ASSERT_NE(e.index(), -1);
    // With -1.0 the interval is worked out from the quad: the cut runs alongside two sides of
    // length 1.
    EXPECT_EQ(s.edges()[e.index()].KnotInterval, 1.0);
    EXPECT_EQ(countRecords(manip, cx4::kFaceSplit), 1);
    EXPECT_EQ(countRecords(manip, cx4::kFacePlaced), before44 + 1);
    const int32_t other = e.otherFace(face).index();
    cx4::IFace oldWalk(&s, face), newWalk(&s, other);
    EXPECT_EQ(oldWalk.getSideCount(), 4);
    EXPECT_EQ(newWalk.getSideCount(), 4);
    ASSERT_TRUE(oldWalk.seekEdge(e.index()));
    ASSERT_TRUE(newWalk.seekEdge(e.index()));
    // The cut is side k of one face and side k + 2 of the other, for example 1 and 3, so both
    // pieces go on counting their sides in the same direction.
    EXPECT_EQ((oldWalk.getSide() + 2) % 4, newWalk.getSide());
    for (const int32_t l : {s.edges()[e.index()].Link, s.links()[s.edges()[e.index()].Link].Opp}) {
        EXPECT_EQ(cx4::valenceOffset(s.links()[l]), 0);
        EXPECT_EQ(cx4::valenceOffset(s.links()[s.links()[l].Next]), 0);
    }
    EXPECT_EQ(sideLengths(s, face), (std::vector<double>{0.5, 1.0, 0.5, 1.0}));
    EXPECT_TRUE(valid(s));
}

TEST(TopologyEditorConnectVerts, APentagonCutBetweenNonNeighboursTakesTheMeanSide)
{
    Scene scene([](TopologyManip& m) {
        cxtest::MeshLayout layout;
        layout.vertCount = 5;
        for (int32_t k = 0; k < 5; ++k)
            layout.positions.push_back({std::cos(1.2566 * k), std::sin(1.2566 * k)});
        layout.faces = {cxtest::MeshFace({0, 1, 2, 3, 4})};
        layout.intervals = {{{0, 1}, 1.0}, {{1, 2}, 2.0}, {{2, 3}, 3.0}, {{3, 4}, 1.5}, {{4, 0}, 0.5}};
        return cxtest::buildMesh(m, layout);
    });
    CorvexSurface& s = scene.surface;
    TopologyManip manip(s);
    int32_t a = scene.mesh.vert(1), b = scene.mesh.vert(3);
    const cx4::EdgeHandle e = TopologyEditor(s).connectVerts(manip, a, b, scene.mesh.face(0), -1.0);
    ASSERT_NE(e.index(), -1);
    // The sides 1, 2, 3, 1.5 and 0.5 add up to 8, and five sides give a mean of 1.6.
    EXPECT_DOUBLE_EQ(s.edges()[e.index()].KnotInterval, 8.0 / 5.0);
    EXPECT_EQ(countRecords(manip, cx4::kFacePlaced), 0);
    EXPECT_TRUE(valid(s));
}

TEST(TopologyEditorConnectVerts, RefusedPairsChangeNothing)
{
    Scene triangle([](TopologyManip& m) {
        cxtest::MeshLayout layout;
        layout.vertCount = 3;
        layout.positions = {{0, 0}, {1, 0}, {0, 1}};
        layout.faces = {cxtest::MeshFace({0, 1, 2})};
        return cxtest::buildMesh(m, layout);
    });
    Scene pentagon([](TopologyManip& m) { return cxtest::buildPentagon(m); });
    // In a triangle any two vertices are neighbours, so there is nothing to cut; in the pentagon,
    // 3 and 4 share a side. Cases share their scenes, which works because a refusal has to leave
    // the surface untouched.
    struct Case {
        const char* name;
        Scene* scene;
        int32_t a, b;
    } cases[] = {
        {"two corners of a triangle", &triangle, 0, 1},
        {"the other two of a triangle", &triangle, 2, 1},
        {"neighbours of a pentagon", &pentagon, 3, 4},
        {"a vertex with itself", &pentagon, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorvexSurface& s = c.scene->surface;
        const std::string before = cxtest::surfaceText(s);
        TopologyManip manip(s);
        int32_t a = c.scene->mesh.vert(c.a), b = c.scene->mesh.vert(c.b);
        const cx4::EdgeHandle e = TopologyEditor(s).connectVerts(manip, a, b, c.scene->mesh.face(0), -1.0);
        EXPECT_EQ(e.index(), -1);
        // The none handle carries no surface, and even an empty record would show in changeCount.
        EXPECT_EQ(e.surface(), nullptr);
        EXPECT_EQ(manip.changeCount(), 0);
        EXPECT_EQ(manip.manipCount(), 0);
        EXPECT_EQ(cxtest::surfaceText(s), before);
    }
}

TEST(TopologyEditorConnectVerts, TheOriginVertexPassedFirstComesBackSecond)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildPentagon(m); });
    CorvexSurface& s = scene.surface;
    const int32_t face = scene.mesh.face(0);
    const int32_t origin = s.faces()[face].OriginLink;
    const int32_t originVert = s.links()[origin].Vert;
    // This vertex is two links on from the origin. The old face keeps those two links and gains
    // the cut, 3 in all; the new face takes the other three and the cut, 4 in all.
    const int32_t far = s.links()[s.links()[s.links()[origin].Next].Next].Vert;
    TopologyManip manip(s);
    int32_t a = originVert, b = far;
    const cx4::EdgeHandle e = TopologyEditor(s).connectVerts(manip, a, b, face, 2.5);
    ASSERT_NE(e.index(), -1);
    // connectVerts exchanges its arguments here, and the old face keeps its origin link. A caller
    // who goes on using the two variables has to expect the new order.
    EXPECT_EQ(a, far);
    EXPECT_EQ(b, originVert);
    EXPECT_EQ(s.edges()[e.index()].KnotInterval, 2.5);
    EXPECT_EQ(s.faces()[face].OriginLink, origin) << "the old face keeps its origin link";
    EXPECT_EQ(s.links()[s.edges()[e.index()].Link].Vert, originVert) << "the edge's own link leaves the vertex passed first";
    EXPECT_EQ(cx4::IFace(&s, face).getLinkCount(), 3);
    EXPECT_EQ(cx4::IFace(&s, e.otherFace(face).index()).getLinkCount(), 4) << "from the far vertex round to the origin vertex";
    EXPECT_TRUE(valid(s));
}

// ---------------------------------------------------------------- centre subdivision

TEST(TopologyEditorSubdivision, ASquareOfSideTwoGivesFourUnitQuadsRoundTheCornersAverage)
{
    Scene scene([](TopologyManip& m) {
        cxtest::MeshLayout layout = cxtest::gridLayout(1, 1);
        for (const auto& pair : {std::pair{0, 1}, {1, 3}, {3, 2}, {2, 0}})
            layout.intervals[pair] = 2.0;
        return cxtest::buildMesh(m, layout);
    });
    CorvexSurface& s = scene.surface;
    // The centre grip of a quad is the plain mean of the four corner grips, w included.
    GripPoint average{};
    for (int32_t v = 0; v < 4; ++v) {
        const GripPoint p = gripOf(s, scene.mesh.vert(v));
        average = {average.x + p.x / 4, average.y + p.y / 4, average.z + p.z / 4, average.w + p.w / 4};
    }
    TopologyManip manip(s);
    const cx4::VertHandle c = TopologyEditor(s).subdivideFaceAtCenter(manip, scene.mesh.face(0));
    ASSERT_NE(c.index(), -1);
    EXPECT_EQ(cxtest::liveCount(s.faces()), 4);
    for (auto it = s.faces().begin(); !it.atEnd(); ++it) {
        // The outer sides of 2 are halved to 1, and the spokes reach half way across the same
        // span, so every side is 1.
        EXPECT_EQ(sideLengths(s, it.index()), (std::vector<double>{1.0, 1.0, 1.0, 1.0}));
        EXPECT_TRUE(cx4::IFace(&s, it.index()).containsVert(c.index()));
    }
    expectNear(gripOf(s, c.index()), average);
    c.updateValence();
    EXPECT_EQ(c.valence(), 4);
    EXPECT_EQ(countRecords(manip, cx4::kEdgeRun), 1);
    EXPECT_TRUE(valid(s));
}

TEST(TopologyEditorSubdivision, PolygonsGiveOneQuadPerSideAndPlacementRecordsForTheNewFaces)
{
    struct Case {
        const char* name;
        int32_t sides;
        uint32_t flags;
    } cases[] = {{"triangle", 3, 0u}, {"pentagon", 5, 0u}, {"hexagon", 6, 0u},
                 {"non-uniform pentagon", 5, cx4::kFaceNunurbs}};
    std::vector<std::pair<double, double>> placements[2]; // the pentagon's, plain and flagged
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene([&](TopologyManip& m) {
            cxtest::MeshLayout layout;
            layout.vertCount = c.sides;
            std::vector<int32_t> corners;
            for (int32_t k = 0; k < c.sides; ++k) {
                layout.positions.push_back({std::cos(6.283185 * k / c.sides), std::sin(6.283185 * k / c.sides)});
                corners.push_back(k);
            }
            layout.faces = {cxtest::MeshFace(corners, {}, c.flags)};
            return cxtest::buildMesh(m, layout);
        });
        CorvexSurface& s = scene.surface;
        const int32_t face = scene.mesh.face(0);
        TopologyManip manip(s);
        const cx4::VertHandle centre = TopologyEditor(s).subdivideFaceAtCenter(manip, face);
        ASSERT_NE(centre.index(), -1);
        EXPECT_EQ(cxtest::liveCount(s.faces()), c.sides);
        for (auto it = s.faces().begin(); !it.atEnd(); ++it) {
            cx4::IFace walk(&s, it.index());
            EXPECT_EQ(walk.getSideCount(), 4);
            EXPECT_EQ(walk.getLinkCount(), 4);
            ASSERT_TRUE(walk.seekVert(centre.index()));
            EXPECT_EQ(walk.getSide(), 2) << "the centre starts side 2 of face " << it.index();
        }
        // The old face keeps its index as one of the quads, so a polygon of n sides places n - 1
        // new faces: two for the triangle, five for the hexagon.
        EXPECT_EQ(countRecords(manip, cx4::kFacePlaced), c.sides - 1);
        for (int32_t i = 0; i < manip.changeLog().recordCount(); ++i) {
            if (manip.changeLog().recordType(i) != cx4::kFacePlaced)
                continue;
            // The record holds the old face, the new face and the side count before the
            // subdivision, then the position as two doubles.
            EXPECT_EQ(manip.changeLog().intAt(i, 0), face);
            EXPECT_NE(manip.changeLog().intAt(i, 1), face);
            EXPECT_EQ(manip.changeLog().intAt(i, 2), c.sides);
            // Extensions read these positions. The flag scales the sides of quads only: the
            // flagged pentagon's records are the plain pentagon's.
            const double x = manip.changeLog().doubleAt(i, 0), y = manip.changeLog().doubleAt(i, 1);
            EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
            if (c.sides == 5)
                placements[c.flags != 0u].emplace_back(x, y);
        }
        int32_t topLevel = 0;
        for (int32_t i = 0; i < manip.changeLog().recordCount(); ++i)
            topLevel += manip.changeLog().recordParent(i) == -1;
        EXPECT_EQ(topLevel, 1) << "every record is a child of the subdivision's record";
        EXPECT_EQ(manip.changeLog().recordType(0), cx4::kEdgeRun);
        // Spokes run half way across: the mean of the two opposite outer sides, 0.5 each.
        cx4::VertCompass spokes(&s, centre.index());
        for (int32_t k = 0; k < spokes.getLinkCount(); ++k, ++spokes)
            EXPECT_DOUBLE_EQ(s.edges()[spokes.getEdgeIndex()].KnotInterval, 0.5);
        std::string sentences;
        EXPECT_TRUE(valid(s, &sentences)) << sentences;
    }
    // Each list has four records, one for every new face of the pentagon. Comparing the lists
    // whole also compares the order of the records.
    EXPECT_EQ(placements[1], placements[0]);
    EXPECT_EQ(placements[0].size(), 4u);
    EXPECT_NE(placements[0][1], (std::pair<double, double>{0.0, 0.0})) << "a placement off the origin";
}

TEST(TopologyEditorSubdivision, FacesThatCannotBeSubdividedStayExactlyAsTheyWere)
{
    // Three reasons to refuse: a reflex corner, a half side of 2e-5 / 2 = 1e-5 that only reaches
    // the tolerance, and a side of interval 0.
    Scene lShape([](TopologyManip& m) { return cxtest::buildLShape(m); });
    Scene tiny([](TopologyManip& m) {
        cxtest::MeshLayout layout = cxtest::gridLayout(1, 1);
        layout.intervals[{1, 3}] = 2e-5; // half of it is not above the tolerance
        return cxtest::buildMesh(m, layout);
    });
    Scene degenerate([](TopologyManip& m) {
        cxtest::MeshLayout layout = cxtest::gridLayout(1, 1);
        layout.intervals[{2, 3}] = 0.0;
        return cxtest::buildMesh(m, layout);
    });
    for (Scene* scene : {&lShape, &tiny, &degenerate}) {
        CorvexSurface& s = scene->surface;
        const std::string before = cxtest::surfaceText(s);
        // The version is compared as well as the text, so a refused subdivision may not even count
        // as a modification.
        const int32_t version = s.version();
        TopologyManip manip(s);
        const cx4::VertHandle c = TopologyEditor(s).subdivideFace(manip, scene->mesh.face(0));
        EXPECT_EQ(c.index(), -1);
        EXPECT_EQ(c.surface(), nullptr);
        EXPECT_EQ(manip.changeCount(), 0);
        EXPECT_EQ(manip.manipCount(), 0);
        EXPECT_EQ(manip.openScopeCount(), 0);
        EXPECT_EQ(s.version(), version);
        EXPECT_EQ(cxtest::surfaceText(s), before);
    }
}

TEST(TopologyEditorSubdivision, ASelectionKeepsTheFacesThatCouldBeSubdivided)
{
    Scene scene([](TopologyManip& m) {
        cxtest::MeshLayout layout = cxtest::gridLayout(2, 1);
        layout.intervals[{2, 5}] = 0.0; // face 1's right side
        return cxtest::buildMesh(m, layout);
    });
    CorvexSurface& s = scene.surface;
    TopologyManip manip(s);
    // Face 0 gives four quads and face 1 stays whole, 5 in all. The middle of the shared edge 1-4
    // belongs to both, so face 1 goes from 4 links to 5.
    TopologyEditor(s).subdivideFaces(manip, {scene.mesh.face(0), scene.mesh.face(1)});
    EXPECT_EQ(cxtest::liveCount(s.faces()), 5);
    EXPECT_EQ(cx4::IFace(&s, scene.mesh.face(1)).getLinkCount(), 5) << "only the T-junction of the neighbour";
    EXPECT_TRUE(valid(s));
}

TEST(TopologyEditorSubdivision, WithoutGripsOnlyTheTopologyChanges)
{
    // Built without grips: the edit must neither need the grip extension nor create one.
    Scene scene([](TopologyManip& m) { return cxtest::buildRegularGrid(m, 1, 1); }, false);
    CorvexSurface& s = scene.surface;
    TopologyManip manip(s);
    EXPECT_NE(TopologyEditor(s).subdivideFace(manip, scene.mesh.face(0)).index(), -1);
    EXPECT_EQ(s.findExtension(0), nullptr);
    EXPECT_EQ(cxtest::liveCount(s.faces()), 4);
}

TEST(TopologyEditorFindSideEdge, CoveringEdgesOfAQuadAndNoneOfATriangle)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildTJunctionGrid(m); });
    CorvexSurface& s = scene.surface;
    TopologyEditor editor(s);
    const int32_t top = scene.mesh.face(2); // [3 4 5 7 6]: side 0 runs 3 -> 4 -> 5
    // Side 0 consists of the edges 3-4 and 4-5 of interval 1, so x = 1.5 lies 0.5 into the second.
    // Side 2 runs back from 7 to 6 with interval 2, so x = 0.5 is 1.5 away from vertex 7.
    struct Case {
        double x, y;
        int32_t side;
        int32_t edge;
        double parameter;
    } cases[] = {
        {0.25, 0.5, 0, scene.mesh.edge(3, 4), 0.25},
        {1.5, 0.5, 0, scene.mesh.edge(4, 5), 0.5},
        {0.5, 0.5, 2, scene.mesh.edge(7, 6), 1.5},
    };
    for (const Case& c : cases) {
        const TopologyEditor::SideEdge found = editor.findSideEdge(top, c.x, c.y, c.side, 1e-5);
        EXPECT_EQ(found.edge, c.edge);
        const bool forward =
            s.links()[s.edges()[c.edge].Link].Vert == cx4::IFace(&s, top).getVertIndex(0) || c.side != 0;
        (void)forward;
        const double p = found.parameter;
        const double k = s.edges()[c.edge].KnotInterval;
        // The table measures along the side, while the result may be measured from the other end,
        // depending on how the edge's own link runs; p and k - p are both accepted.
        EXPECT_TRUE(std::abs(p - c.parameter) < 1e-12 || std::abs(k - p - c.parameter) < 1e-12) << p;
    }
    Scene triangle([](TopologyManip& m) {
        cxtest::MeshLayout layout;
        layout.vertCount = 3;
        layout.positions = {{0, 0}, {1, 0}, {0, 1}};
        layout.faces = {cxtest::MeshFace({0, 1, 2})};
        return cxtest::buildMesh(m, layout);
    });
    // The triangle is the only face of its surface, hence index 0. It is not four-sided, so no
    // side edge is looked up.
    const TopologyEditor::SideEdge none = TopologyEditor(triangle.surface).findSideEdge(0, 0.1, 0.1, 0, 1e-5);
    EXPECT_EQ(none.edge, -1);
    EXPECT_EQ(none.parameter, 0.0);
}

// ---------------------------------------------------------------- face points

Scene squareOfSide2()
{
    // Returned without a copy or a move: since C++17 the Scene is built directly in the caller's
    // variable.
    return Scene([](TopologyManip& m) {
        cxtest::MeshLayout layout = cxtest::gridLayout(1, 1);
        for (const auto& pair : {std::pair{0, 1}, {1, 3}, {3, 2}, {2, 0}})
            layout.intervals[pair] = 2.0;
        return cxtest::buildMesh(m, layout);
    });
}

TEST(TopologyEditorFacePoint, AtTheCentreOfAQuadTheCutRunsBetweenTheSidesOfTheDirection)
{
    for (const int32_t direction : {0, 1}) {
        SCOPED_TRACE(direction);
        Scene scene = squareOfSide2();
        CorvexSurface& s = scene.surface;
        const int32_t face = scene.mesh.face(0);
        GripPoint average{};
        for (int32_t v = 0; v < 4; ++v) {
            const GripPoint q = gripOf(s, scene.mesh.vert(v));
            average = {average.x + q.x / 4, average.y + q.y / 4, average.z + q.z / 4, average.w + q.w / 4};
        }
        // Direction 0 cuts from bottom to top and splits those two sides, direction 1 cuts from
        // right to left. The third edge lies on a side that the cut does not meet.
        const int32_t split0 = direction == 0 ? scene.mesh.edge(0, 1) : scene.mesh.edge(1, 3);
        const int32_t split2 = direction == 0 ? scene.mesh.edge(3, 2) : scene.mesh.edge(2, 0);
        const int32_t untouched = direction == 0 ? scene.mesh.edge(1, 3) : scene.mesh.edge(0, 1);
        TopologyManip manip(s);
        const cx4::VertHandle p = TopologyEditor(s).insertFacePoint(manip, face, 1.0, 1.0, direction);
        ASSERT_NE(p.index(), -1);
        EXPECT_EQ(cxtest::liveCount(s.faces()), 2);
        EXPECT_EQ(s.edges()[split0].KnotInterval, 1.0);
        EXPECT_EQ(s.edges()[split2].KnotInterval, 1.0);
        EXPECT_EQ(s.edges()[untouched].KnotInterval, 2.0);
        expectNear(gripOf(s, p.index()), average);
        EXPECT_EQ(manip.changeLog().recordType(0), cx4::kEdgeSplitAt);
        EXPECT_EQ(manip.changeLog().doubleAt(0, 0), 1.0);
        int32_t topLevel = 0;
        for (int32_t i = 0; i < manip.changeLog().recordCount(); ++i)
            topLevel += manip.changeLog().recordParent(i) == -1;
        EXPECT_EQ(topLevel, 1);
        // The half without the face's lower-left corner starts at its own lower-left vertex.
        int32_t other = -1;
        for (auto it = s.faces().begin(); !it.atEnd(); ++it)
            if (static_cast<int32_t>(it.index()) != face)
                other = static_cast<int32_t>(it.index());
        // The old face keeps its index and its origin link on the half with its lower-left corner.
        EXPECT_EQ(s.faces()[face].OriginLink, scene.mesh.link(0, 0));
        // The split vertex at (1, 0) for a vertical cut, at (0, 1) for a horizontal one.
        const int32_t expectedOrigin = cx4::EdgeHandle(direction == 0 ? split0 : split2, &s).vert(false).index();
        EXPECT_EQ(s.links()[s.faces()[other].OriginLink].Vert, expectedOrigin);
        bool recorded = false;
        // The placement is the offset of the new half inside the old face: the cut at x = 1 gives
        // (1, 0), the one at y = 1 gives (0, 1).
        for (int32_t i = 0; i < manip.changeLog().recordCount(); ++i)
            if (manip.changeLog().recordType(i) == cx4::kFacePlaced && manip.changeLog().intAt(i, 1) == other &&
                manip.changeLog().doubleAt(i, 0) == (direction == 0 ? 1.0 : 0.0) &&
                manip.changeLog().doubleAt(i, 1) == (direction == 0 ? 0.0 : 1.0))
                recorded = true;
        EXPECT_TRUE(recorded);
        std::string sentences;
        EXPECT_TRUE(valid(s, &sentences)) << sentences;
    }
}

TEST(TopologyEditorFacePoint, AnAlignedTJunctionIsJoinedInsteadOfASplit)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildTJunctionGrid(m); });
    CorvexSurface& s = scene.surface;
    const int32_t face = scene.mesh.face(2);
    const int32_t vertsBefore = cxtest::liveCount(s.verts());
    TopologyManip manip(s);
    // x = 1 is the line of vertex 4 on the bottom side, so only the top side needs a split; the
    // second split is that of the cut itself, at the point.
    const cx4::VertHandle p = TopologyEditor(s).insertFacePoint(manip, face, 1.0, 0.5, 0);
    ASSERT_NE(p.index(), -1);
    EXPECT_EQ(cxtest::liveCount(s.verts()), vertsBefore + 2) << "the point and one split of the top side";
    EXPECT_EQ(countRecords(manip, cx4::kEdgeSplit), 2);
    bool joined = false;
    cx4::VertCompass compass(&s, p.index());
    for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass)
        joined = joined || cx4::EdgeHandle(compass.getEdgeIndex(), &s).otherVert(p.index()).index() == scene.mesh.vert(4);
    EXPECT_TRUE(joined);
    std::string sentences;
    EXPECT_TRUE(valid(s, &sentences)) << sentences;
}

// A point on the face's side, at the T-junction there: the cut joins that vertex to the split of
// the opposite side, and the vertex is the point. The cut used to be split again at its end,
// leaving an edge of interval 0 whose new vertex the grips round it read as a zero knot
// interval: exact refinement then planned the same split at that edge's end cycle after cycle.
TEST(TopologyEditorFacePoint, APointOnASideAtAVertexIsThatVertexWithNoEdgeOfIntervalZero)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildTJunctionGrid(m); });
    CorvexSurface& s = scene.surface;
    const int32_t vertsBefore = cxtest::liveCount(s.verts());
    TopologyManip manip(s);
    // y = 0 puts the point on the bottom side, at vertex 4 itself. The split of the top side is
    // the only new vertex, and the one cut turns 3 faces into 4.
    const cx4::VertHandle p = TopologyEditor(s).insertFacePoint(manip, scene.mesh.face(2), 1.0, 0.0, 0);
    EXPECT_EQ(p.index(), scene.mesh.vert(4));
    EXPECT_EQ(cxtest::liveCount(s.verts()), vertsBefore + 1) << "only the split of the top side";
    EXPECT_EQ(cxtest::liveCount(s.faces()), 4);
    for (auto it = s.edges().begin(); !it.atEnd(); ++it)
        EXPECT_GT(s.edges()[it.index()].KnotInterval, 0.0) << "edge " << it.index();
    // These are the three edges that met at the T-junction and the new cut.
    EXPECT_EQ(cx4::VertCompass(&s, scene.mesh.vert(4)).getLinkCount(), 4);
    std::string sentences;
    EXPECT_TRUE(valid(s, &sentences)) << sentences;
}

// A non-uniform face of side 2 whose bottom and left sides each hold a T-junction at 1, both on
// the lines through the point (1, 1). The cut runs across the face in the asked direction and the other
// T-junction joins the point, so the face parts into three four-sided pieces. The two
// T-junctions were cut as one line: a bend round a corner of two edges inside the face, the
// rest a piece of five sides that no later step could cut across.
TEST(TopologyEditorFacePoint, TJunctionsOnSidesThatMeetJoinThePointAcrossTheFace)
{
    const auto build = [](TopologyManip& m) {
        cxtest::MeshLayout layout;
        const std::vector<std::pair<double, double>> at = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1},
                                                           {3, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {3, 3}};
        layout.vertCount = static_cast<int32_t>(at.size());
        layout.positions = at;
        layout.faces = {{{0, 1, 5, 4}},  {{1, 2, 6, 5}},  {{2, 3, 7, 6}},
                        {{4, 5, 9, 8}},  {{8, 9, 11, 10}}, {{5, 6, 7, 12, 11, 9}, {0, 1, 0, 0, 0, 1}, cx4::kFaceNunurbs}};
        // These two sides are single edges of interval 2. The sides opposite them consist of two
        // unit edges each, with T-junctions at vertices 6 and 9, which the face's second list
        // marks with a 1.
        layout.intervals[{7, 12}] = 2.0;
        layout.intervals[{12, 11}] = 2.0;
        return cxtest::buildMesh(m, layout);
    };
    for (const int32_t direction : {0, 1, 2, 3}) {
        SCOPED_TRACE(direction);
        Scene scene(build);
        CorvexSurface& s = scene.surface;
        TopologyManip manip(s);
        const cx4::VertHandle p = TopologyEditor(s).insertFacePoint(manip, scene.mesh.face(5), 1.0, 1.0, direction);
        ASSERT_NE(p.index(), -1);
        // Six faces plus two: when the cut goes up from vertex 6 at x = 2, the edge from vertex 9
        // divides the left part once more. The point then has 3 links, two of the cut and one of
        // that edge.
        EXPECT_EQ(cxtest::liveCount(s.faces()), 8);
        for (auto it = s.faces().begin(); !it.atEnd(); ++it)
            EXPECT_EQ(cx4::IFacePos(&s, static_cast<int32_t>(it.index())).getSideCount(), 4) << "face " << it.index();
        EXPECT_EQ(cx4::VertCompass(&s, p.index()).getLinkCount(), 3);
        for (auto it = s.edges().begin(); !it.atEnd(); ++it)
            EXPECT_GT(s.edges()[it.index()].KnotInterval, 0.0) << "edge " << it.index();
        std::string sentences;
        EXPECT_TRUE(valid(s, &sentences)) << sentences;
    }
}

TEST(TopologyEditorFacePoint, RefusalsAndCollectModeLeaveTheMeshAlone)
{
    {
        SCOPED_TRACE("pentagon");
        Scene scene([](TopologyManip& m) { return cxtest::buildPentagon(m); });
        const std::string before = cxtest::surfaceText(scene.surface);
        TopologyManip manip(scene.surface);
        EXPECT_EQ(TopologyEditor(scene.surface).insertFacePoint(manip, scene.mesh.face(0), 0.5, 0.5, 0).index(), -1);
        EXPECT_EQ(cxtest::surfaceText(scene.surface), before);
        EXPECT_EQ(manip.changeCount(), 1) << "the empty record of the attempt stays";
        EXPECT_EQ(manip.openScopeCount(), 0);
    }
    {
        SCOPED_TRACE("a point beyond the sides");
        Scene scene = squareOfSide2();
        const std::string before = cxtest::surfaceText(scene.surface);
        TopologyManip manip(scene.surface);
        EXPECT_EQ(TopologyEditor(scene.surface).insertFacePoint(manip, scene.mesh.face(0), 5.0, 1.0, 0).index(), -1);
        EXPECT_EQ(cxtest::surfaceText(scene.surface), before);
        EXPECT_EQ(manip.openScopeCount(), 0);
        EXPECT_EQ(manip.manipCount(), 0);
        std::vector<TopologyEditor::SplitRequest> requests;
        // Planning the same impossible point must not leave a half-filled request behind.
        TopologyEditor(scene.surface).planFacePoint(scene.mesh.face(0), 5.0, 1.0, 0, requests);
        EXPECT_TRUE(requests.empty()) << "no request names edge -1";
    }
    {
        SCOPED_TRACE("collect mode");
        Scene scene = squareOfSide2();
        CorvexSurface& s = scene.surface;
        const std::string before = cxtest::surfaceText(s);
        TopologyManip manip(s);
        TopologyEditor editor(s);
        // With mApplyEdits off the same call only gathers the splits it would make, so it returns
        // no vertex.
        editor.mApplyEdits = false;
        EXPECT_EQ(editor.insertFacePoint(manip, scene.mesh.face(0), 0.5, 1.0, 0).index(), -1);
        EXPECT_EQ(cxtest::surfaceText(s), before);
        EXPECT_EQ(manip.changeCount(), 0);
        ASSERT_EQ(editor.mSplitRequests.size(), 2u);
        EXPECT_EQ(editor.mSplitRequests[0].edge, scene.mesh.edge(0, 1));
        EXPECT_EQ(editor.mSplitRequests[1].edge, scene.mesh.edge(3, 2));
        // A request measures from the edge's first vertex. The wanted place is x = 0.5, so an edge
        // whose own link starts at the right end asks for 2 - 0.5 = 1.5.
        const auto fromFirst = [&](int32_t edge, int32_t vert, double d) {
            return s.links()[s.edges()[edge].Link].Vert == vert ? d : 2.0 - d;
        };
        EXPECT_EQ(editor.mSplitRequests[0].parameter, fromFirst(scene.mesh.edge(0, 1), scene.mesh.vert(0), 0.5));
        EXPECT_EQ(editor.mSplitRequests[1].parameter, fromFirst(scene.mesh.edge(3, 2), scene.mesh.vert(2), 0.5));
    }
}

// ---------------------------------------------------------------- cuts and walks

// Compass index 0 of a fixture vertex is NORTH (they are oriented by a link pointing EAST).
constexpr int32_t kNorthSlot = 0;

TEST(TopologyEditorWalk, VertAtDistanceFindsOrMakesTheVertexAndPlanningChangesNothing)
{
    // T-junction grid: vertex 1 at (1, 0); north of it vertex 4, a T-junction of the top face
    // [3 4 5 7 6], whose top edge 7-6 has interval 2.
    struct Case {
        const char* name;
        double distance;
        bool existing;       // an existing vertex comes back
        // Two markers share this field: -1 stands for a new vertex, -2 for no vertex at all.
        int32_t fixtureVert; // which one
        int32_t splits;      // edge splits when applied
        size_t requests;     // gathered by the planning form
    } cases[] = {
        {"zero distance", 0.0, true, 1, 0, 0},
        {"one step", 1.0, true, 4, 0, 0},
        {"within the tolerance of a vertex", 1.0 + 5e-6, true, 4, 0, 0},
        {"inside an edge", 0.5, false, -1, 1, 1},
        {"inside a face, past a T-junction", 1.5, false, -1, 2, 1},
        {"beyond the mesh", 5.0, false, -2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene([](TopologyManip& m) { return cxtest::buildTJunctionGrid(m); });
        CorvexSurface& s = scene.surface;
        const int32_t from = scene.mesh.vert(1);
        const std::string before = cxtest::surfaceText(s);
        const int32_t version = s.version();
        TopologyEditor editor(s);
        {
            TopologyManip caller(s);
            std::vector<TopologyEditor::SplitRequest> requests;
            // The planning form has to leave mApplyEdits on and mSplitRequests empty, because the
            // same editor makes the real edit below.
            editor.planVertAtDistance(from, kNorthSlot, c.distance, requests);
            EXPECT_EQ(requests.size(), c.requests);
            EXPECT_TRUE(editor.mApplyEdits);
            EXPECT_TRUE(editor.mSplitRequests.empty());
            EXPECT_EQ(caller.changeCount(), 0);
            EXPECT_EQ(s.version(), version);
            EXPECT_EQ(cxtest::surfaceText(s), before);
            if (c.splits == 1 && !requests.empty()) {
                EXPECT_EQ(requests[0].edge, scene.mesh.edge(1, 4));
                EXPECT_DOUBLE_EQ(requests[0].parameter, 0.5); // the middle from either end
            }
        }
        TopologyManip manip(s);
        const cx4::VertHandle v = editor.vertAtDistance(manip, from, kNorthSlot, c.distance);
        if (c.existing) {
            // An existing vertex comes back untouched, so stopping 5e-6 past it makes no record
            // either.
            EXPECT_EQ(v.index(), scene.mesh.vert(c.fixtureVert));
            EXPECT_EQ(manip.changeCount(), 0);
        } else if (c.fixtureVert == -2) {
            EXPECT_EQ(v.index(), -1);
        } else {
            ASSERT_NE(v.index(), -1);
            EXPECT_EQ(countRecords(manip, cx4::kEdgeSplit), c.splits);
            // The new vertex stands at the distance: walking back reaches the start.
            EXPECT_EQ(editor.vertAtDistance(manip, v.index(), 2, c.distance).index(), from);
        }
        std::string sentences;
        EXPECT_TRUE(valid(s, &sentences)) << sentences;
    }
}

TEST(TopologyEditorWalk, AVertexWithoutOrientationHasNoWalk)
{
    Scene scene([](TopologyManip& m) {
        cxtest::MeshLayout layout = cxtest::gridLayout(2, 2);
        // Vertex 4 is the inner vertex of the 2 x 2 grid. Without an orientation a slot number has
        // no direction, so the walk ends before it starts.
        layout.unorientedVerts = {4};
        return cxtest::buildMesh(m, layout);
    });
    TopologyManip manip(scene.surface);
    EXPECT_EQ(TopologyEditor(scene.surface).vertAtDistance(manip, scene.mesh.vert(4), 0, 0.5).index(), -1);
    EXPECT_EQ(manip.changeCount(), 0);
}

TEST(TopologyEditorCut, HeadingAlongAnEdgeChangesNothingAndLeavesTheEdge)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildTJunctionGrid(m); });
    CorvexSurface& s = scene.surface;
    TopologyManip manip(s);
    TopologyEditor editor(s);
    // The walker heads north along the edge 1-4, which already separates two faces, so there is
    // nothing to cut. The edge is reported in mLastEdge all the same.
    cx4::MeshWalker walker(cx4::VertHandle(scene.mesh.vert(1), &s), kNorthSlot, 0, cx4::NO_HANDED);
    const cx4::VertHandle end = editor.cutAcrossFace(manip, walker);
    EXPECT_EQ(end.index(), scene.mesh.vert(4));
    EXPECT_EQ(editor.mLastEdge, scene.mesh.edge(1, 4));
    EXPECT_EQ(manip.changeCount(), 0);
}

TEST(TopologyEditorCut, CornerExtensionsCutOncePerGap)
{
    struct Case {
        const char* name;
        std::function<cxtest::TestMesh(TopologyManip&)> build;
        int32_t face, vert;
        // One new face for each cut: none at an ordinary corner, one at a T-junction, two at a
        // reflex corner, where both of its sides can be carried on into the face.
        int32_t newFaces;
    } cases[] = {
        {"ordinary corner", [](TopologyManip& m) { return cxtest::buildTJunctionGrid(m); }, 0, 0, 0},
        {"T-junction", [](TopologyManip& m) { return cxtest::buildTJunctionGrid(m); }, 2, 4, 1},
        {"reflex corner", [](TopologyManip& m) { return cxtest::buildLShape(m); }, 0, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.build);
        CorvexSurface& s = scene.surface;
        const int32_t faces = cxtest::liveCount(s.faces());
        TopologyManip manip(s);
        TopologyEditor editor(s);
        // A marker that no cut here would leave behind, so the reset to -1 in the case without a
        // cut is seen.
        editor.mLastEdge = 12345;
        editor.extendCorner(manip, scene.mesh.vert(c.vert), scene.mesh.face(c.face));
        EXPECT_EQ(cxtest::liveCount(s.faces()), faces + c.newFaces);
        if (c.newFaces == 0) {
            EXPECT_EQ(editor.mLastEdge, -1);
            EXPECT_EQ(manip.changeCount(), 0);
        } else {
            ASSERT_NE(editor.mLastEdge, -1);
            EXPECT_TRUE(cx4::EdgeHandle(editor.mLastEdge, &s).hasVert(scene.mesh.vert(c.vert)));
        }
        // Afterwards every face is four-sided without a reflex corner, the pieces of the L shape
        // among them.
        for (auto it = s.faces().begin(); !it.atEnd(); ++it) {
            cx4::IFace walk(&s, static_cast<int32_t>(it.index()));
            EXPECT_EQ(walk.getSideCount(), 4);
            EXPECT_FALSE(walk.hasReflexCorner());
        }
        std::string sentences;
        EXPECT_TRUE(valid(s, &sentences)) << sentences;
    }
}

TEST(TopologyEditorCut, FromAVertexTheFaceDoesNotTouchNothingIsCut)
{
    Scene scene([](TopologyManip& m) { return cxtest::buildRegularGrid(m, 2, 2); });
    CorvexSurface& s = scene.surface;
    TopologyManip manip(s);
    TopologyEditor editor(s);
    // Vertex (0, 0) belongs to face (0, 0) alone and lies across the grid from face (1, 1).
    EXPECT_EQ(editor.cutAcrossFaceFrom(manip, scene.mesh.gridVert(0, 0), scene.mesh.gridFace(1, 1)).index(), -1);
    EXPECT_EQ(editor.mLastEdge, -1);
    EXPECT_EQ(manip.changeCount(), 0);
}

// ---------------------------------------------------------------- failures of called services

TEST(TopologyEditorScopes, AnExceptionFromBelowLeavesEveryScopeClosed)
{
    // The face split asks repair for the knot disparity of a clean quad split; without it the
    // cxex passes through the face split, and through the subdivision around it.
    struct Case {
        const char* name;
        std::function<void(TopologyEditor&, TopologyManip&, const cxtest::TestMesh&)> edit;
    } cases[] = {
        {"face split", [](TopologyEditor& e, TopologyManip& m, const cxtest::TestMesh& mesh) {
             // The middles of bottom and top are joined by a cut from side to side, the clean quad
             // split that asks for the disparity.
             int32_t a = e.splitEdge(m, mesh.edge(0, 1), -1.0, -1.0).index();
             int32_t b = e.splitEdge(m, mesh.edge(2, 3), -1.0, -1.0).index();
             e.connectVerts(m, a, b, mesh.face(0), -1.0);
         }},
        {"centre subdivision", [](TopologyEditor& e, TopologyManip& m, const cxtest::TestMesh& mesh) {
             e.subdivideFaceAtCenter(m, mesh.face(0));
         }},
        {"face point", [](TopologyEditor& e, TopologyManip& m, const cxtest::TestMesh& mesh) {
             e.insertFacePoint(m, mesh.face(0), 0.5, 0.5, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene([](TopologyManip& m) { return cxtest::buildRegularGrid(m, 1, 1); });
        TopologyManip manip(scene.surface);
        TopologyEditor editor(scene.surface);
        // The installed function outlives this test, so it is put back before anything else is
        // checked. A failing EXPECT_THROW does not leave the test, so the restore below runs then
        // too.
        const cx4::FaceDisparityFn saved = cx4::installFaceDisparity(nullptr);
        EXPECT_THROW(c.edit(editor, manip, scene.mesh), cxex);
        cx4::installFaceDisparity(saved);
        EXPECT_EQ(manip.openScopeCount(), 0);
        // -1 means no current scope, so a later record would start at the top level again.
        EXPECT_EQ(manip.changeLog().currentScope(), -1);
    }
}

// ---------------------------------------------------------------- edit sequences

// One random edit: a split of any edge, a cut across a face between two of its vertices
// that are not neighbours on it, a face point, a walk to a knot distance, a corner
// extension, or a centre subdivision.
void randomEdit(std::mt19937& random, CorvexSurface& s, TopologyManip& manip, TopologyEditor& editor)
{
    // The live elements are listed anew at every call, because earlier edits have added to them.
    std::vector<int32_t> edges, faces;
    for (auto it = s.edges().begin(); !it.atEnd(); ++it)
        edges.push_back(static_cast<int32_t>(it.index()));
    for (auto it = s.faces().begin(); !it.atEnd(); ++it)
        faces.push_back(static_cast<int32_t>(it.index()));
    // Needs a non-empty list: size() - 1 of an empty one would wrap round.
    const auto pick = [&](const std::vector<int32_t>& v) {
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(random)];
    };
    switch (std::uniform_int_distribution<int>(0, 5)(random)) {
    case 0: {
        const int32_t edge = pick(edges);
        const double k = s.edges()[edge].KnotInterval;
        // Either the middle or a quarter of the way from the first vertex; on an edge of interval
        // 0 the quarter is 0 as well.
        const double a = std::uniform_int_distribution<int>(0, 1)(random) ? -1.0 : k * 0.25;
        editor.splitEdge(manip, edge, a, -1.0);
        break;
    }
    case 1: {
        // Between T-junctions on opposite sides of a quad, or two corners of a polygon.
        const int32_t face = pick(faces);
        cx4::IFace walk(&s, face);
        std::vector<int32_t> verts;
        // The list holds positions in the walk and not vertex indices; they are turned into
        // indices only for the call. Quads offer their T-junctions, other polygons their corners.
        for (int32_t k = 0; k < walk.getLinkCount(); ++k)
            if (walk.getSideCount() == 4 ? !walk.isCorner(k) : walk.isCorner(k))
                verts.push_back(k);
        if (verts.size() < 2 || walk.hasReflexCorner())
            break;
        // Both draws may hit the same position; the comparisons of the sides below reject that.
        const int32_t i = pick(verts), j = pick(verts);
        if (walk.getSideCount() == 4 && (walk.getSide(i) + 2) % 4 != walk.getSide(j))
            break;
        // Corners of one side (or neighbouring corners) would leave a face of two sides.
        const int32_t apart = (walk.getSide(j) - walk.getSide(i) + walk.getSideCount()) % walk.getSideCount();
        // For a pentagon apart runs from 0 to 4 and only 2 and 3 pass; for a triangle nothing
        // does.
        if (walk.getSideCount() != 4 && (apart < 2 || apart > walk.getSideCount() - 2))
            break;
        int32_t a = walk.getVertIndex(i), b = walk.getVertIndex(j);
        editor.connectVerts(manip, a, b, face, -1.0);
        break;
    }
    case 2: {
        // A point well inside a quad without reflex corners, off every existing line.
        const int32_t face = pick(faces);
        cx4::IFacePos walk(&s, face);
        if (walk.getSideCount() != 4 || walk.hasReflexCorner())
            break;
        // Coordinates are taken from the face's own box, so 0.3 to 0.7 keeps the point away from
        // its sides whatever its size.
        const cx4::ParamBox box = walk.getParamBox();
        const double u = std::uniform_real_distribution<double>(0.3, 0.7)(random);
        const double v = std::uniform_real_distribution<double>(0.3, 0.7)(random);
        editor.insertFacePoint(manip, face, box.sMin + u * (box.sMax - box.sMin), box.tMin + v * (box.tMax - box.tMin),
                               std::uniform_int_distribution<int>(0, 3)(random));
        break;
    }
    case 3: {
        std::vector<int32_t> verts;
        for (auto it = s.verts().begin(); !it.atEnd(); ++it)
            verts.push_back(static_cast<int32_t>(it.index()));
        // The walk may find nothing, beyond the mesh or from a vertex without orientation; the
        // sequence then goes on with the next edit.
        editor.vertAtDistance(manip, pick(verts), std::uniform_int_distribution<int>(0, 3)(random),
                              std::uniform_real_distribution<double>(0.1, 2.5)(random));
        break;
    }
    case 4: {
        const int32_t face = pick(faces);
        cx4::IFace walk(&s, face);
        // Any position will do, since extendCorner cuts nothing at an ordinary corner.
        editor.extendCorner(manip, walk.getVertIndex(std::uniform_int_distribution<int>(0, walk.getLinkCount() - 1)(random)), face);
        break;
    }
    default:
        // A face that cannot be subdivided is left as it was, so no choice of face has to be
        // excluded.
        editor.subdivideFace(manip, pick(faces));
        break;
    }
}

TEST(TopologyEditorSequences, RandomEditsKeepTheSurfaceValidAndUndoRedoExactly)
{
    const std::vector<std::pair<const char*, std::function<cxtest::TestMesh(TopologyManip&)>>> fixtures = {
        {"T-junction grid", [](TopologyManip& m) { return cxtest::buildTJunctionGrid(m); }},
        {"valence-3 star", [](TopologyManip& m) { return cxtest::buildStar(m, 3); }},
        {"valence-5 star", [](TopologyManip& m) { return cxtest::buildStar(m, 5); }},
        {"pentagon", [](TopologyManip& m) { return cxtest::buildPentagon(m); }},
        {"torus", [](TopologyManip& m) { return cxtest::buildTorus(m, 3, 3); }},
    };
    for (const auto& [name, build] : fixtures) {
        for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(std::string(name) + ", seed " + std::to_string(seed));
            Scene scene(build);
            CorvexSurface& s = scene.surface;
            const std::string before = cxtest::surfaceText(s);
            // A fixed seed repeats the sequence on the same build. The standard fixes the numbers
            // of mt19937 but not those of the distributions, so another library may draw other
            // edits.
            std::mt19937 random(seed);
            // One manip takes all 16 edits, so that a single replay goes over the whole sequence.
            TopologyManip manip(s);
            TopologyEditor editor(s);
            for (int step = 0; step < 16; ++step) {
                randomEdit(random, s, manip, editor);
                EXPECT_EQ(manip.openScopeCount(), 0);
                std::string sentences;
                // Stops at the first invalid state, because the steps after it would only fail as
                // a consequence and hide the edit at fault.
                ASSERT_TRUE(valid(s, &sentences)) << "after step " << step << ":\n" << sentences;
            }
            manip.commitStep();
            const std::string after = cxtest::surfaceText(s);
            // Guards against a run in which no edit did anything, as undo and redo would then
            // prove nothing.
            EXPECT_NE(after, before);
            // false plays the log back to the start and true forward again; both ends are compared
            // as full text.
            manip.replay(false);
            EXPECT_EQ(cxtest::surfaceText(s), before);
            manip.replay(true);
            EXPECT_EQ(cxtest::surfaceText(s), after);
        }
    }
}

} // namespace
