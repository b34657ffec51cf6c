#include "repair/TopologyRepair.h"

#include "bfun/BFunServices.h"
#include "bfun/FnBFun.h"
#include "fixtures/ChannelCapture.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/LatticeSums.h"
#include "fixtures/VertexGrips.h"
#include "grips/ExGrip.h"
#include "navigation/IFace.h"
#include "foundation/Exception.h"
#include "fixtures/TestMeshes.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "refine/TopologyEditor.h"
#include "repair/ExGuarantee.h"
#include "repair/FnGuarantee.h"
#include "repair/TJunctionExtensions.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"
#include "fixtures/ExampleModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using cx4::TopologyRepair;

std::string textOf(const cx4::CorvexSurface& surface)
{
    std::string text;
    surface.writeToString(text);
    return text;
}

// The star cache's knot requests as a test sets them: the same list for one grip (every grip
// when -1), with the number of grips asked.
struct FakeRequests {
    static inline int32_t grip = -1;
    static inline std::vector<int32_t> directions;
    static inline std::vector<double> distances;
    static inline int32_t asked = 0;
    static bool get(cx4::Geometry&, uint32_t g, std::vector<int32_t>& d, std::vector<double>& x)
    {
        ++asked;
        if (grip != -1 && static_cast<int32_t>(g) != grip)
            return false;
        d.insert(d.end(), directions.begin(), directions.end());
        x.insert(x.end(), distances.begin(), distances.end());
        return !directions.empty();
    }
};

// Installs (or, with null, removes) the request service for one test.
class RequestService {
public:
    explicit RequestService(bool (*service)(cx4::Geometry&, uint32_t, std::vector<int32_t>&, std::vector<double>&))
    {
        cx4::BFunServices services = cx4::installBFunServices({});
        mPrevious = services;
        services.getGripInsertions = service;
        // The fake may answer for any grip: every grip is asked.
        services.gripsWithInsertions = nullptr;
        cx4::installBFunServices(services);
        FakeRequests::asked = 0;
    }
    ~RequestService() { cx4::installBFunServices(mPrevious); }
    RequestService(const RequestService&) = delete;
    RequestService& operator=(const RequestService&) = delete;

private:
    cx4::BFunServices mPrevious;
};

struct Refusal {
    const char* name;
    cxtest::MeshLayout layout;
    int32_t status;
    // The one debug line: what in the model breaks the guarantee.
    std::string says;
};

// Refusals write their status, say what in the model is wrong and take back everything, the
// face repair included.
TEST(GuaranteeEnforcement, RefusalsWriteTheirStatusAndKeepNothing)
{
    const std::string refused = "; the surface is refused.\n";
    std::vector<Refusal> cases;
    {
        // Sides 1 and 2 across face 0, and vertex 4 without an orientation: the knot test
        // comes first.
        cxtest::MeshLayout layout = cxtest::gridLayout(2, 2);
        layout.intervals[{0, 1}] = 2.0;
        layout.unorientedVerts.insert(4);
        cases.push_back({"unmatched knots, not manifold", layout, 5,
                         "the knot intervals round 1 face do not match; face 0 has opposite sides that differ by 1 in "
                         "knot length"});
    }
    {
        // The upper left cell a pentagon whose fifth corner halves its lower side (a T-junction
        // of the cell below): sides 0.5, 0.5, 1, 1, 1, which no n-gon may have. The update
        // refuses it; the body build's knot repair first makes its sides alike.
        cxtest::MeshLayout layout = cxtest::gridLayout(2, 2);
        const int32_t middle = layout.vertCount++;
        layout.positions.push_back({0.5, 1.0});
        layout.faces[0] = cxtest::MeshFace({0, 1, 4, middle, 3}, {0, 0, 0, 1, 0});
        layout.faces[2] = cxtest::MeshFace({3, middle, 4, 7, 6});
        layout.intervals[{3, middle}] = 0.5;
        layout.intervals[{middle, 4}] = 0.5;
        cases.push_back({"pentagon with a halved side", layout, 5,
                         "the knot intervals round 1 face do not match; face 2 has 5 sides that differ by up to 0.5 in "
                         "knot length (every side of a face that is no quad must be equally long)"});
    }
    {
        // The lower left cell flagged and cut into two triangles, the lower one's bottom side 2:
        // the flag scales no side of a triangle, so its sides must match as any triangle's.
        cxtest::MeshLayout layout = cxtest::gridLayout(2, 2);
        layout.faces[0] = cxtest::MeshFace({0, 1, 4}, {}, cx4::kFaceNunurbs);
        layout.faces.push_back(cxtest::MeshFace({0, 4, 3}, {}, cx4::kFaceNunurbs));
        layout.intervals[{0, 1}] = 2.0;
        cases.push_back({"flagged triangle with a long side", layout, 5,
                         "the knot intervals round 1 face do not match; face 0 has 3 sides that differ by up to 1 in "
                         "knot length (every side of a face that is no quad must be equally long)"});
    }
    {
        cxtest::MeshLayout layout = cxtest::gridLayout(2, 2);
        layout.unorientedVerts.insert(4);
        cases.push_back({"not manifold", layout, 4, "vertex 4 is not manifold"});
    }
    {
        // Both horizontal sides of the left column have interval 0: matching, but degenerate.
        cxtest::MeshLayout layout = cxtest::gridLayout(2, 1);
        layout.intervals[{0, 1}] = 0.0;
        layout.intervals[{3, 4}] = 0.0;
        cases.push_back({"zero-interval edge", layout, 6, "has a knot interval of 0"});
    }
    {
        // A corner whose boundary link takes no extra compass slots.
        cxtest::MeshLayout layout = cxtest::gridLayout(1, 1);
        layout.boundaryOffsets[0] = 0;
        cases.push_back({"compass size 2", layout, 7, "vertex 0 has a compass of two directions"});
    }
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip{surface};
        cxtest::buildMesh(manip, c.layout);
        const std::string before = textOf(surface);
        const cx4::TopologyManip::Mark mark = manip.mark();
        TopologyRepair repair(surface);
        const cxtest::ChannelCapture debug;
        EXPECT_FALSE(repair.enforceGuarantees(manip));
        EXPECT_EQ(repair.mStatus, c.status);
        const std::string said = debug.debugText();
        EXPECT_EQ(said.rfind("Guarantee enforcement: ", 0), 0u) << said;
        EXPECT_NE(said.find(c.says + refused), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(manip.manipCount(), mark.manips);
        EXPECT_EQ(manip.changeCount(), mark.changes);
        EXPECT_EQ(textOf(surface), before);
    }
}

// The models without star vertices are ready as they are.
TEST(GuaranteeEnforcement, ExampleModelsWithoutStarsPassTheFinalTest)
{
    int32_t models = 0;
    for (const char* name : {"grid4x4.cxm", "torus8x4.cxm", "tjunctions.cxm", "mirror4x2.cxm"}) {
        SCOPED_TRACE(name);
        cx4::CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(cxtest::exampleText(name)));
        cx4::TopologyManip manip{surface};
        TopologyRepair repair(surface);
        EXPECT_TRUE(repair.enforceGuarantees(manip));
        EXPECT_EQ(repair.mStatus, 0);
        ++models;
    }
    EXPECT_EQ(models, 4);
}

class StarSurface : public ::testing::Test {
protected:
    void SetUp() override
    {
        mesh = cxtest::buildStarPatch(manip, 5, 2);
        griptest::giveVertGrips(surface);
        manip.commitStep();
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh mesh;
};

// Without the star cache's requests a surface with star data cannot have its knots
// inserted: a clear error, not a guess.
TEST_F(StarSurface, KnotInsertionNeedsTheRequestService)
{
    RequestService none(nullptr);
    TopologyRepair repair(surface);
    ASSERT_FALSE(cx4::FnGuarantee(surface).isClean());
    EXPECT_THROW(repair.insertStarKnots(manip), cxex);
}

// A cycle that inserts nothing ends the insertion: a request for a vertex that exists edits
// nothing; a new one edits once, then finds its vertex. Fewer than four requests skip the
// spoke step instead of reading past them (here it would grow a spoke every cycle).
TEST_F(StarSurface, KnotInsertionStopsWhenACycleEditsNothing)
{
    RequestService fake(&FakeRequests::get);
    TopologyRepair repair(surface);
    cx4::FnGrip grips(surface);
    const int32_t outer = mesh.vert(1 + 5 * 2); // the inner vertex (1, 1) of sector 0
    FakeRequests::grip = grips.getVertGrip(outer);
    const int32_t gripCount = grips.getGripCount();

    FakeRequests::directions = {0, 1, 2};
    FakeRequests::distances = {0.0, 0.0, 0.0};
    const int32_t edits = manip.manipCount();
    repair.insertStarKnots(manip);
    EXPECT_EQ(manip.manipCount(), edits);
    EXPECT_EQ(FakeRequests::asked, gripCount - 1); // one cycle; the star vertex is not asked

    FakeRequests::asked = 0;
    FakeRequests::directions = {0};
    FakeRequests::distances = {0.5};
    repair.insertStarKnots(manip);
    EXPECT_GT(manip.manipCount(), edits);
    // The second cycle, which also asks the new vertex's grip, finds the vertex made.
    EXPECT_EQ(FakeRequests::asked, (gripCount - 1) + (grips.getGripCount() - 1));
    FakeRequests::grip = -1;
}

// Enforcement that is not refused but whose final test fails says so with status 8 and
// keeps its changes for the caller to judge.
TEST_F(StarSurface, AFailingFinalTestWritesStatusEight)
{
    RequestService fake(&FakeRequests::get);
    FakeRequests::grip = -1;
    FakeRequests::directions.clear();
    FakeRequests::distances.clear();
    TopologyRepair repair(surface);
    EXPECT_FALSE(repair.enforceGuarantees(manip));
    EXPECT_EQ(repair.mStatus, 8);
}

TEST_F(StarSurface, OpeningSpokesAtARegularVertexChangesNothing)
{
    TopologyRepair repair(surface);
    const int32_t edits = manip.manipCount();
    EXPECT_FALSE(repair.openStarSpokes(manip, mesh.vert(1 + 5 * 2 + 1)));
    EXPECT_EQ(manip.manipCount(), edits);
}

// Boundary end conditions go back to 0, and the guarantee cache sees the new values at the
// edges' end vertices at once.
TEST(GuaranteeEnforcement, ResetBoundaryEdgesAnnouncesTheEndVertices)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
    const int32_t bottom = grid.edge(grid.gridVertNumber(0, 0), grid.gridVertNumber(1, 0));
    manip.setEndCondition(bottom, 1.0);
    manip.commitStep();
    cx4::FnGuarantee guarantees(surface);
    guarantees.hasBezierEndConditions(); // fills the cache
    auto& cache = guarantees.getExtension();
    cache.mDirtyVerts.clear();

    TopologyRepair repair(surface);
    repair.resetBoundaryEdges(manip);
    EXPECT_EQ(cx4::EdgeHandle(bottom, &surface).endCondition(), 0.0);
    EXPECT_TRUE(cache.mDirtyVerts.contains(static_cast<uint32_t>(grid.gridVert(0, 0))));
    EXPECT_TRUE(cache.mDirtyVerts.contains(static_cast<uint32_t>(grid.gridVert(1, 0))));
}

// Crossing T-junction extensions: a face subdivided inside a grid makes its four T-junctions'
// extensions meet at its centre. Enforcement carries each one face on (four cuts, four faces
// more) and then none cross; the example models have none that cross and are left as they are.
TEST(GuaranteeEnforcement, CrossingExtensionsAreCarriedOnUntilNoneCross)
{
    {
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip{surface};
        const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 7, 7);
        manip.commitStep();
        TopologyRepair repair(surface);
        EXPECT_FALSE(repair.extendCrossingTJunctions(manip)) << "a plain grid";
        cx4::TopologyEditor(surface).subdivideFace(manip, grid.gridFace(3, 3));
        manip.commitStep();
        std::set<int32_t> crossing;
        cx4::findCrossingTJunctions(surface, crossing);
        EXPECT_EQ(crossing.size(), 4u);
        const uint32_t faces = surface.faces().size();
        EXPECT_TRUE(repair.extendCrossingTJunctions(manip));
        EXPECT_EQ(surface.faces().size(), faces + 4);
        cx4::findCrossingTJunctions(surface, crossing);
        EXPECT_TRUE(crossing.empty());
    }
    for (const char* name : cxtest::kExampleModels) {
        SCOPED_TRACE(name);
        cx4::CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(cxtest::exampleText(name)));
        cx4::TopologyManip manip{surface};
        const int32_t edits = manip.manipCount();
        TopologyRepair repair(surface);
        EXPECT_FALSE(repair.extendCrossingTJunctions(manip));
        EXPECT_EQ(manip.manipCount(), edits);
    }
}

} // namespace

namespace {

int32_t gridNumber(int32_t i, int32_t j) { return j * 6 + i; }

// Every grip of weight one at a random point of the plane z = planeZ(x, y).
void placeGripsOnThePlane(cx4::CorvexSurface& surface)
{
    std::mt19937 random(37);
    std::uniform_real_distribution<double> coordinate(-3.0, 9.0);
    auto& list = static_cast<cx4::ExGrip*>(surface.findExtension(0))->grips();
    for (auto it = list.begin(); it != list.end(); ++it) {
        const double x = coordinate(random);
        const double y = coordinate(random);
        list[it.index()] = {x, y, cxtest::planeZ(x, y), 1.0};
    }
}

// A 5 x 5 grid whose cell (2, 2) is split by its diagonal (valence 5 at both ends); the cell
// below it is cut upright and the cell on its right across, each between the middles of two
// opposite sides, leaving a T-junction of each direction on the lower triangle's sides. Their
// extensions meet inside the triangle, whose sides are all one interval long.
cxtest::MeshLayout triangleLayout()
{
    const auto v = gridNumber;
    cxtest::MeshLayout layout = cxtest::gridLayout(5, 5);
    layout.faces[2 * 5 + 2] = cxtest::MeshFace({v(2, 2), v(3, 2), v(3, 3)});
    layout.faces.push_back(cxtest::MeshFace({v(2, 2), v(3, 3), v(2, 3)}));
    return layout;
}

// The only face that holds both vertices.
int32_t faceWithBoth(const cx4::CorvexSurface& surface, int32_t a, int32_t b)
{
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it) {
        const auto face = static_cast<int32_t>(it.index());
        cx4::IFace walk(&surface, face);
        if (walk.containsVert(a) && walk.containsVert(b))
            return face;
    }
    return -1;
}

void cutBesideTheTriangle(cx4::CorvexSurface& surface, cx4::TopologyManip& manip, const cxtest::TestMesh& mesh)
{
    using Side = std::pair<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>>;
    const std::pair<Side, Side> cuts[] = {{{{2, 1}, {3, 1}}, {{2, 2}, {3, 2}}}, {{{3, 2}, {3, 3}}, {{4, 2}, {4, 3}}}};
    cx4::TopologyEditor editor(surface);
    const auto middle = [&](const Side& side) {
        const int32_t edge = mesh.edge(gridNumber(side.first.first, side.first.second),
                                       gridNumber(side.second.first, side.second.second));
        return editor.splitEdge(manip, edge, -1.0, -1.0).index();
    };
    for (const auto& [a, b] : cuts) {
        int32_t first = middle(a);
        int32_t second = middle(b);
        ASSERT_NE(editor.connectVerts(manip, first, second, faceWithBoth(surface, first, second), -1.0).index(), -1);
    }
    manip.commitStep();
}

// Whether the vertex is a T-junction of a face of other than four sides.
bool tJunctionOfAnNGon(const cx4::CorvexSurface& surface, int32_t vert)
{
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it) {
        cx4::IFace walk(&surface, static_cast<int32_t>(it.index()));
        if (walk.getSideCount() == 4)
            continue;
        for (int32_t k = 0; k < walk.getLinkCount(); ++k, ++walk)
            if (walk.isTJunctionAt() && walk.getVertIndex() == vert)
                return true;
    }
    return false;
}

} // namespace

// T-junctions whose extensions meet inside a triangle: the triangle is subdivided round its
// centre and the quad of it at each T-junction cut across, until none meet. The update, which
// runs the whole enforcement on its scratch copy, then lays functions that sum to one, and
// grips on a plane give points on it.
TEST(GuaranteeEnforcement, CrossingExtensionsInAThreeSidedFaceAreCut)
{
    {
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip{surface};
        const cxtest::TestMesh mesh = cxtest::buildMesh(manip, triangleLayout());
        cutBesideTheTriangle(surface, manip, mesh);
        std::set<int32_t> crossing;
        cx4::findCrossingTJunctions(surface, crossing);
        const std::set<int32_t> flagged = crossing;
        ASSERT_EQ(std::count_if(flagged.begin(), flagged.end(), [&](int32_t v) { return tJunctionOfAnNGon(surface, v); }), 2);
        TopologyRepair repair(surface);
        EXPECT_TRUE(repair.extendCrossingTJunctions(manip));
        cx4::findCrossingTJunctions(surface, crossing);
        EXPECT_TRUE(crossing.empty());
        for (const int32_t v : flagged)
            EXPECT_FALSE(tJunctionOfAnNGon(surface, v)) << "vertex " << v;
    }
    {
        // Cap type 0: the star faces take their seam patches (the other cap types lay the
        // same extensions and are checked with the star sums).
        cxtest::ElemRefresh refresh;
        cx4::CorvexSurface surface;
        cxtest::TestMesh mesh;
        cxtest::buildWithGripsAndBorderEnds(surface, [&](cx4::TopologyManip& m) { mesh = cxtest::buildMesh(m, triangleLayout()); });
        surface.capType() = 0;
        cx4::TopologyManip manip{surface};
        cutBesideTheTriangle(surface, manip, mesh);
        placeGripsOnThePlane(surface);
        ASSERT_EQ(cx4::FnBFun(&surface).update(), 0);
        const cxtest::LatticeOff off = cxtest::measureCells(surface);
        EXPECT_LE(off.sum, 1e-10);
        EXPECT_LE(off.plane, 1e-10);
    }
}

namespace {

using XY = std::pair<double, double>;

// Rectilinear faces given by their corners, counter-clockwise, over a set of points: every
// point on a face's boundary is a vertex of it, a corner where the boundary turns left, a
// reflex corner where it turns right, a T-junction inside a side; intervals are lengths.
cxtest::MeshLayout rectilinearLayout(const std::vector<XY>& points, const std::vector<std::vector<XY>>& faces)
{
    cxtest::MeshLayout layout;
    layout.vertCount = static_cast<int32_t>(points.size());
    layout.positions = points;
    const auto number = [&](XY p) {
        return static_cast<int32_t>(std::find(points.begin(), points.end(), p) - points.begin());
    };
    for (const std::vector<XY>& corners : faces) {
        std::vector<int32_t> verts;
        std::vector<int32_t> kinds;
        const std::size_t n = corners.size();
        for (std::size_t c = 0; c < n; ++c) {
            const XY a = corners[c];
            const XY b = corners[(c + 1) % n];
            const XY before = corners[(c + n - 1) % n];
            const double turn = (a.first - before.first) * (b.second - a.second) - (a.second - before.second) * (b.first - a.first);
            verts.push_back(number(a));
            kinds.push_back(turn > 0.0 ? 0 : 2);
            std::vector<std::pair<double, int32_t>> inside;
            for (const XY p : points) {
                const double along = std::abs(p.first - a.first) + std::abs(p.second - a.second);
                const bool onSide = a.first == b.first ? p.first == a.first && (p.second - a.second) * (b.second - p.second) > 0.0
                                                       : p.second == a.second && (p.first - a.first) * (b.first - p.first) > 0.0;
                if (onSide)
                    inside.emplace_back(along, number(p));
            }
            std::sort(inside.begin(), inside.end());
            for (const auto& [along, v] : inside) {
                verts.push_back(v);
                kinds.push_back(1);
            }
        }
        for (std::size_t k = 0; k < verts.size(); ++k) {
            const XY a = points[static_cast<std::size_t>(verts[k])];
            const XY b = points[static_cast<std::size_t>(verts[(k + 1) % verts.size()])];
            layout.intervals[{verts[k], verts[(k + 1) % verts.size()]}] = std::abs(b.first - a.first) + std::abs(b.second - a.second);
        }
        layout.faces.emplace_back(verts, kinds);
    }
    return layout;
}

std::vector<XY> cell(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Lines at 0, 1, 2, 4, 5, 6 both ways, and the lines x = 3 and y = 3 from (3, 3) on to the
// border: cell [2, 4]^2 is an L-shaped face round the cell [3, 4]^2, with its reflex corner
// at (3, 3) and no T-junction anywhere. The corner's two extensions into the L meet there.
cxtest::MeshLayout reflexCornerLayout()
{
    const double lines[] = {0, 1, 2, 4, 5, 6};
    std::vector<XY> points;
    for (const double y : lines)
        for (const double x : lines)
            points.emplace_back(x, y);
    for (const XY p : {XY{3, 3}, XY{3, 4}, XY{3, 5}, XY{3, 6}, XY{4, 3}, XY{5, 3}, XY{6, 3}})
        points.push_back(p);
    std::vector<std::vector<XY>> faces;
    for (std::size_t j = 0; j + 1 < std::size(lines); ++j)
        for (std::size_t i = 0; i + 1 < std::size(lines); ++i) {
            const double x0 = lines[i], x1 = lines[i + 1], y0 = lines[j], y1 = lines[j + 1];
            if (x0 == 2 && y0 == 2) {
                faces.push_back({{2, 2}, {4, 2}, {4, 3}, {3, 3}, {3, 4}, {2, 4}});
                faces.push_back(cell(3, 3, 4, 4));
            } else if (x0 == 2 && y0 >= 4) {
                faces.push_back(cell(2, y0, 3, y1));
                faces.push_back(cell(3, y0, 4, y1));
            } else if (y0 == 2 && x0 >= 4) {
                faces.push_back(cell(x0, 2, x1, 3));
                faces.push_back(cell(x0, 3, x1, 4));
            } else {
                faces.push_back(cell(x0, y0, x1, y1));
            }
        }
    return rectilinearLayout(points, faces);
}

bool hasReflexCorner(const cx4::CorvexSurface& surface)
{
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it)
        if (cx4::IFace(&surface, static_cast<int32_t>(it.index())).hasReflexCorner())
            return true;
    return false;
}

} // namespace

// A reflex corner with no T-junction on its lines: its functions missed the sum by 0.108, and
// no T-junction was flagged. The corner is flagged and cut both ways into its face; the update
// then lays functions that sum to one, with grips on a plane giving points on it.
TEST(GuaranteeEnforcement, AReflexCornerIsExtendedBothWays)
{
    {
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip{surface};
        const cxtest::TestMesh mesh = cxtest::buildMesh(manip, reflexCornerLayout());
        std::set<int32_t> crossing;
        cx4::findCrossingTJunctions(surface, crossing);
        EXPECT_EQ(crossing, std::set<int32_t>{mesh.vert(36)});
        TopologyRepair repair(surface);
        EXPECT_TRUE(repair.extendCrossingTJunctions(manip));
        EXPECT_FALSE(hasReflexCorner(surface));
        cx4::findCrossingTJunctions(surface, crossing);
        EXPECT_TRUE(crossing.empty());
    }
    cxtest::ElemRefresh refresh;
    cx4::CorvexSurface surface;
    cxtest::buildWithGripsAndBorderEnds(surface, [](cx4::TopologyManip& m) { cxtest::buildMesh(m, reflexCornerLayout()); });
    surface.capType() = 0;
    placeGripsOnThePlane(surface);
    ASSERT_EQ(cx4::FnBFun(&surface).update(), 0);
    const cxtest::LatticeOff off = cxtest::measureCells(surface);
    EXPECT_LE(off.sum, 1e-10);
    EXPECT_LE(off.plane, 1e-10);
}

namespace {

// A 7 x 7 grid with vertex grips, end condition 0 on its border, face (1, 1) cut upright between
// the middles of its lower and upper sides, and, where `compound` is set, a compound grip of
// spoke length 1 every way at vertex (3, 3). The cut's upper T-junction, (1.5, 2), faces up:
// its extension reads the lines y = 3 and 4; the compound grip's rows end at (3, 3) and, to the
// left, read the lines x = 2 and 1, so the two meet on the edge from (1, 3) to (2, 3).
struct CutBesideACompoundGrip {
    cx4::CorvexSurface surface;
    cxtest::TestMesh mesh;
    int32_t upper = -1; // the upper T-junction

    explicit CutBesideACompoundGrip(bool compound)
    {
        cxtest::buildWithGripsAndBorderEnds(surface, [&](cx4::TopologyManip& m) { mesh = cxtest::buildRegularGrid(m, 7, 7); });
        if (compound)
            griptest::giveCompound(*static_cast<cx4::ExGrip*>(surface.findExtension(0)), mesh.gridVert(3, 3), {1, 1, 1, 1});
        cx4::TopologyManip manip{surface};
        cx4::TopologyEditor editor(surface);
        int32_t lower = editor.splitEdge(manip, mesh.edge(mesh.gridVertNumber(1, 1), mesh.gridVertNumber(2, 1)), -1.0, -1.0).index();
        upper = editor.splitEdge(manip, mesh.edge(mesh.gridVertNumber(1, 2), mesh.gridVertNumber(2, 2)), -1.0, -1.0).index();
        EXPECT_NE(editor.connectVerts(manip, lower, upper, faceWithBoth(surface, lower, upper), -1.0).index(), -1);
        manip.commitStep();
    }
};

} // namespace

// Rows of a compound grip that end beside a T-junction's extension meet it as a T-junction's
// would: the T-junction is named and carried on until none meet, and the functions then sum to
// one. A compound grip's own rows are no T-junction and are never named. Without the compound
// grip the cut's extensions meet nothing.
TEST(GuaranteeEnforcement, RowsOfACompoundGripEndingBesideAnExtensionMeetIt)
{
    {
        CutBesideACompoundGrip plain(false);
        std::set<int32_t> crossing;
        cx4::findCrossingTJunctions(plain.surface, crossing);
        EXPECT_TRUE(crossing.empty());
    }
    CutBesideACompoundGrip grid(true);
    std::set<int32_t> crossing;
    cx4::findCrossingTJunctions(grid.surface, crossing);
    EXPECT_EQ(crossing, std::set<int32_t>{grid.upper});
    {
        cx4::TopologyManip manip{grid.surface};
        const cx4::TopologyManip::Mark start = manip.mark();
        TopologyRepair repair(grid.surface);
        EXPECT_TRUE(repair.extendCrossingTJunctions(manip));
        cx4::findCrossingTJunctions(grid.surface, crossing);
        EXPECT_TRUE(crossing.empty());
        manip.rollbackTo(start);
    }
    cxtest::ElemRefresh refresh;
    ASSERT_EQ(cx4::FnBFun(&grid.surface).update(), 0);
    EXPECT_LE(cxtest::measureFaces(grid.surface).sum, 1e-10);
}

namespace {

// A 6 x 6 grid of unit faces whose faces (2, 2) and (2, 3) are flagged non-uniform, their shared
// side of 2 against their far sides of 1 (or all of 1: an even pair), and the faces of one row
// cut across at the middles of their sides, from column `from` to column `to`.
struct CutBesideAFlaggedPair {
    cx4::CorvexSurface surface;
    cxtest::TestMesh mesh;
    std::vector<int32_t> ends; // the cut's vertices, left to right

    static int32_t vertNumber(int32_t i, int32_t j) { return j * 7 + i; }

    CutBesideAFlaggedPair(bool uneven, int32_t row, int32_t from, int32_t to)
    {
        cxtest::buildWithGripsAndBorderEnds(surface, [&](cx4::TopologyManip& manip) {
            cxtest::MeshLayout layout = cxtest::gridLayout(6, 6);
            for (const int32_t face : {2 * 6 + 2, 3 * 6 + 2})
                layout.faces[static_cast<std::size_t>(face)].flags |= cx4::kFaceNunurbs;
            if (uneven)
                layout.intervals[{vertNumber(2, 3), vertNumber(3, 3)}] = 2.0;
            mesh = cxtest::buildMesh(manip, layout);
            cx4::TopologyEditor editor(surface);
            for (int32_t i = from; i <= to + 1; ++i)
                ends.push_back(
                    editor.splitEdge(manip, mesh.edge(vertNumber(i, row), vertNumber(i, row + 1)), -1.0, -1.0).index());
            for (int32_t i = from; i <= to; ++i) {
                int32_t left = ends[static_cast<std::size_t>(i - from)];
                int32_t right = ends[static_cast<std::size_t>(i - from + 1)];
                editor.connectVerts(manip, left, right, mesh.face(row * 6 + i), -1.0);
            }
        });
    }
};

} // namespace

// Beside the uneven pair, the rows at the pair's long side and at its short sides read its width
// as 2 and 1. A cut's knot enters only the columns its line reaches; where the functions of those
// rows that span the knot are shared with columns it does not reach and that read the pair's
// width, a function of one row's knots took the share split off another's, and the sum missed
// (0.016 for the cut across the uneven face). Such a cut's ends are named and carried on, a face
// at a time, until the columns beyond its ends read the pair's faces no more; then the update's
// functions sum to one. A cut two rows of faces from the pair, beside an even pair, or carried on
// already, names nothing, and its functions sum to one as they are.
TEST(GuaranteeEnforcement, TJunctionsBesideAnUnevenFaceAreCarriedOnUntilTheirColumnsReachNone)
{
    struct Row {
        const char* name;
        bool uneven;
        int32_t row, from, to;
        std::vector<std::size_t> named; // of the cut's vertices
        uint32_t carried;               // faces the carrying adds
    };
    const Row rows[] = {
        {"across the uneven face", true, 3, 2, 2, {0, 1}, 2},
        {"above the pair", true, 4, 2, 2, {0, 1}, 2},
        {"right of the pair, through the uneven face", true, 3, 4, 4, {0}, 3},
        {"two rows above the pair", true, 5, 2, 2, {}, 0},
        {"beside an even pair", false, 3, 2, 2, {}, 0},
        {"carried on already", true, 3, 1, 3, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CutBesideAFlaggedPair grid(row.uneven, row.row, row.from, row.to);
        std::set<int32_t> named;
        cx4::findTJunctionsBesideUnevenFaces(grid.surface, named);
        std::set<int32_t> expected;
        for (const std::size_t k : row.named)
            expected.insert(grid.ends[k]);
        EXPECT_EQ(named, expected);
        {
            cxtest::ElemRefresh refresh;
            ASSERT_EQ(cx4::FnBFun(&grid.surface).update(), 0);
            EXPECT_LE(cxtest::measureFaces(grid.surface).sum, 1e-10);
        }
        cx4::TopologyManip manip(grid.surface);
        const uint32_t faces = grid.surface.faces().size();
        EXPECT_EQ(TopologyRepair(grid.surface).extendCrossingTJunctions(manip), row.carried > 0);
        EXPECT_EQ(grid.surface.faces().size(), faces + row.carried);
        cx4::findTJunctionsBesideUnevenFaces(grid.surface, named);
        EXPECT_TRUE(named.empty());
    }
}
