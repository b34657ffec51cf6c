// The face-set entries (Extrude Faces, Subdivide Faces): the null surface, an empty set, faces
// edited in one undoable step, and a failure part-way leaving the surface as it found it. The
// selection move: nothing for nothing, shared grips moved once (the mean of what each element
// asks), pivots, weights and mirror partners.
#include "appl/Modeler.h"

#include "appl/SurfaceQuery.h"
#include "bfun/FnBFun.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/FailingCache.h"
#include "fixtures/LatticeSums.h"
#include "fixtures/PointNear.h"
#include "fixtures/SurfaceSummary.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Exception.h"
#include "foundation/IdSet.h"
#include "geometry/Matrix4.h"
#include "grips/FnGrip.h"
#include "nurbs/FnNurbs.h"
#include "repair/SurfaceCheck.h"
#include "surface/ElementHandles.h"
#include "surface/CorvexSurface.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

using namespace cx4;

namespace {

struct Grid {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    Grid()
    {
        mesh = cxtest::buildWithVertexGrips(
            surface, [](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 2, 2); });
    }
    std::string text() const { return cxtest::surfaceText(surface); }
    std::set<int> faces(std::initializer_list<std::array<int32_t, 2>> cells) const
    {
        std::set<int> out;
        for (const auto [i, j] : cells)
            out.insert(mesh.gridFace(i, j));
        return out;
    }
};

struct FaceEdit {
    const char* name;
    TopologyManip (cxModeler::*edit)(Geometry*, const std::set<int>&);
    std::array<int32_t, 2> second; // the grid face edited with face (0, 0) in one step
    int32_t facesAfter;            // live faces of the 2 x 2 grid after that step
    std::initializer_list<int32_t> failAts;
};

// An extruded face adds its 4 sides, less the one it shares with the other extruded face; a
// subdivided face becomes 4. The failures come at several depths of the edit of faces (0, 0)
// and (1, 0), the subdivision's well inside the second face.
const FaceEdit kEdits[] = {
    {"ExtrudeFaces", &cxModeler::ExtrudeFaces, {1, 0}, 4 + 6, {3, 40, 200}},
    {"SubdivideFaces", &cxModeler::SubdivideFaces, {1, 1}, 4 + 2 * 3, {12}},
};

} // namespace

TEST(ModelerFaceEdits, ANullSurfaceThrowsTheBadParameterText)
{
    for (const FaceEdit& edit : kEdits) {
        SCOPED_TRACE(edit.name);
        cxModeler modeler;
        try {
            (modeler.*edit.edit)(nullptr, {0});
            FAIL() << "no exception";
        } catch (const char* text) {
            EXPECT_STREQ(text, "Bad parameter: cxsurf is NULL.");
        }
    }
}

TEST(ModelerFaceEdits, FacesAreEditedInOneStepThatUndoes)
{
    for (const FaceEdit& edit : kEdits) {
        SCOPED_TRACE(edit.name);
        Grid g;
        const std::string before = g.text();
        const int32_t version = g.surface.version();
        cxModeler modeler;
        {
            TopologyManip none = (modeler.*edit.edit)(&g.surface, {});
            EXPECT_EQ(none.manipCount(), 0);
            EXPECT_EQ(none.stepManipCounts().size(), 1u);
            EXPECT_EQ(g.text(), before);
            EXPECT_EQ(g.surface.version(), version);
        }
        TopologyManip step = (modeler.*edit.edit)(&g.surface, g.faces({{0, 0}, edit.second}));
        EXPECT_GT(step.manipCount(), 0);
        EXPECT_TRUE(step.isCommitted());
        EXPECT_EQ(cxtest::liveFaceCount(g.surface), edit.facesAfter);
        step.rollbackTo({});
        EXPECT_EQ(g.text(), before);
        EXPECT_EQ(g.surface.version(), version);
    }
}

// Faces on the border of grid4x4 (a straight border of compass 4 everywhere): the walls take the
// face's place at its border vertices, whose boundary gaps must shrink to keep them regular, or
// they become border stars that no blending function fills.
TEST(ModelerFaceEdits, BorderFacesExtrudeKeepingTheBorderRegular)
{
    const struct {
        const char* name;
        std::set<int> faces;
    } cases[] = {
        {"border row", {0, 1, 2}},
        {"corner face", {0}},
        {"border column", {0, 4, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(cxtest::exampleText("grid4x4.cxm")));
        const std::string before = cxtest::surfaceText(surface);
        TopologyManip step = cxModeler().ExtrudeFaces(&surface, c.faces);
        std::ostringstream problems;
        EXPECT_TRUE(checkSurface(surface, problems)) << problems.str();
        for (auto it = surface.links().begin(); !it.atEnd(); ++it)
            if ((*it).Face == -1)
                EXPECT_EQ(VertHandle((*it).Vert, &surface).compassCount(), 4) << "vertex " << (*it).Vert;
        step.rollbackTo({});
        EXPECT_EQ(cxtest::surfaceText(surface), before);
    }
}

// The same extrusions under the model's cap type 1: the copies of the border vertices and the
// old vertices beside them are stars one edge from the border, some at a corner where border
// rows run on into the surface (they lost every function near their corners: weight 0 there,
// "Control point without a positive weight" in the conversion). Grips on a plane: every face
// sums to one and stays in the plane, and the conversion builds every region without a report.
TEST(ModelerFaceEdits, BorderFacesExtrudeIntoASoundSurface)
{
    cxtest::ElemRefresh refresh;
    for (const std::set<int>& faces : {std::set<int>{0, 1, 2}, std::set<int>{0}}) {
        SCOPED_TRACE(faces.size());
        CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(cxtest::exampleText("grid4x4.cxm")));
        ASSERT_EQ(surface.capType(), G1CAPS);
        cxModeler().ExtrudeFaces(&surface, faces);
        {
            TopologyManip manip(surface);
            FnGrip grips(surface);
            for (int32_t g = 0; g < grips.getGripCount(); ++g) {
                if (!grips.isGripAlive(g))
                    continue;
                const Point<3, double, 1> p = grips.getGripPoint(g);
                grips.moveGripLogged(manip, g, {p.x, p.y, cxtest::planeZ(p.x, p.y), 1.0});
            }
            manip.commitStep();
        }
        ASSERT_EQ(FnBFun(&surface).update(), 0);
        const cxtest::LatticeOff off = cxtest::measureFaces(surface);
        EXPECT_EQ(off.points, 25 * cxtest::liveFaceCount(surface));
        EXPECT_LE(off.sum, 1e-12);
        EXPECT_LE(off.plane, 1e-12);

        const cxtest::DebugCapture reports;
        FnNurbs nurbs(&surface);
        const uint32_t regions = static_cast<uint32_t>(nurbs.update().size());
        EXPECT_GT(regions, 0u);
        for (uint32_t i = 0; i < regions; ++i) {
            FnNurbs::Surface3d out;
            EXPECT_TRUE(nurbs.getSurface(i, out).isValid()) << "region " << i;
        }
        EXPECT_EQ(reports.count(), 0u) << (reports.count() ? reports.texts()[0] : "");
    }
}

TEST(ModelerFaceEdits, AFailurePartWayLeavesTheSurfaceAsItWas)
{
    for (const FaceEdit& edit : kEdits) {
        for (const int32_t failAt : edit.failAts) {
            SCOPED_TRACE(std::string(edit.name) + " failing at " + std::to_string(failAt));
            Grid g;
            const std::string before = g.text();
            const int32_t version = g.surface.version();
            g.surface.setExtension(std::make_unique<cxtest::FailingCache>(&g.surface, failAt));
            cxModeler modeler;
            EXPECT_THROW((modeler.*edit.edit)(&g.surface, g.faces({{0, 0}, {1, 0}})), cxex);
            g.surface.removeExtension(cxtest::FailingCache::kTypeId);
            EXPECT_EQ(g.text(), before);
            EXPECT_EQ(g.surface.version(), version);
            EXPECT_EQ(g.surface.openManip(), nullptr);
        }
    }
}

namespace {

using HPoint = Point<3, double, 1>;

IdSet idSet(std::initializer_list<int32_t> members)
{
    IdSet set;
    for (const int32_t m : members)
        set.insert(static_cast<uint32_t>(m));
    return set;
}

Matrix4 translation(double x, double y, double z)
{
    Matrix4 m;
    m.makeTranslation({x, y, z});
    return m;
}

Matrix4 rotationAboutZ(double degrees)
{
    Matrix4 m;
    m.setRotation({0, 0, 1, 0}, degrees);
    return m;
}

HPoint gripPoint(const CorvexSurface& s, int32_t grip) { return FnGrip(s).getGripPoint(grip); }

void setGrip(CorvexSurface& s, int32_t grip, const HPoint& p)
{
    TopologyManip manip(s);
    FnGrip(s).moveGrip(manip, grip, p);
    manip.commitStep();
}

// The fixture's grips are directions; these tests want the grid's lattice points (i, j, 0).
void onLattice(Grid& g)
{
    TopologyManip manip(g.surface);
    for (int32_t i = 0; i <= 2; ++i)
        for (int32_t j = 0; j <= 2; ++j)
            FnGrip(g.surface).moveGrip(manip, g.mesh.gridVert(i, j), {double(i), double(j), 0, 1});
    manip.commitStep();
}

using cxtest::expectNear;

} // namespace

TEST(ModelerMoveSelection, NothingToMoveGivesACommittedStepWithoutRecords)
{
    Grid g;
    const std::string before = g.text();
    struct Case {
        const char* what;
        IdSet selection;
        int32_t type;
    };
    const Case cases[] = {
        {"an empty selection", {}, 1},
        {"vertices are no selection type", idSet({0, 1}), 2},
        {"nor are links", idSet({0, 1}), 3},
        {"a dead face", idSet({4000}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<uint32_t> moved{7};
        const auto manip =
            cxModeler::MoveSelection(&g.surface, c.selection, c.type, {}, translation(1, 0, 0), false, moved);
        ASSERT_NE(manip, nullptr);
        EXPECT_EQ(manip->manipCount(), 0);
        EXPECT_TRUE(manip->isCommitted());
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(g.text(), before);
    }
    std::set<uint32_t> moved{7};
    CorvexSurface empty;
    EXPECT_EQ(cxModeler::MoveSelection(&empty, idSet({0}), 1, {}, translation(1, 0, 0), false, moved), nullptr);
    EXPECT_EQ(cxModeler::MoveSelection(nullptr, idSet({0}), 1, {}, translation(1, 0, 0), false, moved), nullptr);
    EXPECT_EQ(moved, (std::set<uint32_t>{7}));
}

TEST(ModelerMoveSelection, AdjacentFacesMoveTheirSharedCornersOnceAndUndoGivesThemBack)
{
    Grid g;
    onLattice(g);
    const std::string before = g.text();
    std::set<int32_t> corners;
    for (const int face : g.faces({{0, 0}, {1, 0}}))
        SurfaceQuery(g.surface).collectFaceGrips(face, corners);
    ASSERT_EQ(corners.size(), 6u); // two corners shared
    std::map<int32_t, HPoint> from;
    for (const int32_t grip : corners)
        from[grip] = gripPoint(g.surface, grip);
    const std::set<int> faces = g.faces({{0, 0}, {1, 0}});
    std::set<uint32_t> moved;
    auto manip = cxModeler::MoveSelection(&g.surface, idSet({*faces.begin(), *faces.rbegin()}), 1, {},
                                          translation(1, 0, 0), false, moved);
    EXPECT_EQ(moved, std::set<uint32_t>(corners.begin(), corners.end()));
    for (const int32_t grip : corners) {
        HPoint expected = from[grip];
        expected.x += 1;
        EXPECT_EQ(gripPoint(g.surface, grip), expected) << grip; // exactly
    }
    manip->rollbackTo({});
    EXPECT_EQ(g.text(), before);
}

TEST(ModelerMoveSelection, ElementsInTheirOwnFramesMoveASharedCornerByTheMean)
{
    Grid g;
    onLattice(g);
    // Lift two far corners so that the faces' frames differ.
    setGrip(g.surface, g.mesh.gridVert(2, 0), {2, 0, 0.7, 1});
    setGrip(g.surface, g.mesh.gridVert(0, 1), {0, 1, -0.4, 1});
    const int32_t a = g.mesh.gridFace(0, 0), b = g.mesh.gridFace(1, 0);
    const int32_t shared = g.mesh.gridVert(1, 1);
    const HPoint from = gripPoint(g.surface, shared);
    const HPoint pivot{0.5, 0.25, 0, 1};
    const auto displacementOf = [&](IdSet selection) {
        std::set<uint32_t> moved;
        auto manip = cxModeler::MoveSelection(&g.surface, selection, 1, pivot, rotationAboutZ(30), true, moved);
        const HPoint d = gripPoint(g.surface, shared) - from;
        manip->rollbackTo({});
        return d;
    };
    const HPoint alone[2] = {displacementOf(idSet({a})), displacementOf(idSet({b}))};
    ASSERT_GT(std::abs(alone[0].z - alone[1].z) + std::abs(alone[0].x - alone[1].x), 1e-3);
    const HPoint both = displacementOf(idSet({a, b}));
    expectNear(both, (alone[0] + alone[1]) * 0.5);
}

TEST(ModelerMoveSelection, ARotationAboutAPivotKeepsTheGripThere)
{
    Grid g;
    onLattice(g);
    const int32_t at = g.mesh.gridVert(1, 1), other = g.mesh.gridVert(2, 1);
    const HPoint pivot = gripPoint(g.surface, at);
    std::set<uint32_t> moved;
    cxModeler::MoveSelection(&g.surface, idSet({at, other}), 4, pivot, rotationAboutZ(90), false, moved);
    expectNear(gripPoint(g.surface, at), pivot, 1e-15);
    // (2, 1) a quarter turn about (1, 1): (1, 2).
    expectNear(gripPoint(g.surface, other), {1, 2, 0, 1});
}

TEST(ModelerMoveSelection, ARationalGripKeepsItsWeightAndADirectionTakesNoTranslation)
{
    Grid g;
    onLattice(g);
    const int32_t rational = g.mesh.gridVert(1, 1), direction = g.mesh.gridVert(2, 2);
    setGrip(g.surface, rational, {2, 2, 0, 2}); // the point (1, 1, 0) with weight 2
    setGrip(g.surface, direction, {0, 0, 1, 0});
    std::set<uint32_t> moved;
    cxModeler::MoveSelection(&g.surface, idSet({rational, direction}), 4, {}, translation(1, 0, 0), false, moved);
    EXPECT_EQ(gripPoint(g.surface, rational), (HPoint{4, 2, 0, 2}));
    EXPECT_EQ(gripPoint(g.surface, direction), (HPoint{0, 0, 1, 0}));
    // A scaling does act on it.
    Matrix4 scale;
    scale.makeScale(1, 1, 3);
    cxModeler::MoveSelection(&g.surface, idSet({direction}), 4, {}, scale, false, moved);
    EXPECT_EQ(gripPoint(g.surface, direction), (HPoint{0, 0, 3, 0}));
}

TEST(ModelerMoveSelection, AMirrorPartnerMovesInTheSameStep)
{
    CorvexSurface s;
    ASSERT_TRUE(s.readFromString(cxtest::exampleText("mirror4x2.cxm")));
    const FnGrip grips(s);
    std::vector<HPoint> before;
    for (int32_t grip = 0; grip < grips.getGripCount(); ++grip)
        before.push_back(grips.getGripPoint(grip));
    // A grip off the example's mirror plane x = 0, and off y = 0.
    int32_t chosen = -1;
    for (int32_t grip = 0; grip < grips.getGripCount() && chosen < 0; ++grip)
        if (grips.isGripAlive(grip) && std::abs(before[grip].x) > 0.25 && std::abs(before[grip].y) > 0.25)
            chosen = grip;
    ASSERT_GE(chosen, 0);
    std::set<uint32_t> moved;
    const auto manip = cxModeler::MoveSelection(&s, idSet({chosen}), 4, {}, translation(0, 0, 0.5), false, moved);
    EXPECT_EQ(moved, (std::set<uint32_t>{static_cast<uint32_t>(chosen)}));
    std::vector<int32_t> changed;
    for (int32_t grip = 0; grip < grips.getGripCount(); ++grip)
        if (!(grips.getGripPoint(grip) == before[grip]))
            changed.push_back(grip);
    ASSERT_EQ(changed.size(), 2u);
    for (const int32_t grip : changed)
        EXPECT_NEAR(grips.getGripPoint(grip).z / grips.getGripPoint(grip).w - before[grip].z / before[grip].w, 0.5,
                    1e-12);
    manip->rollbackTo({});
    for (int32_t grip = 0; grip < grips.getGripCount(); ++grip)
        EXPECT_EQ(grips.getGripPoint(grip), before[grip]);
}
