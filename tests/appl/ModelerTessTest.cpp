/*
 * Exercises the display tessellation that the modeler writes into a session: face patches, box
 * patches, edge polylines and grip points. TestSession supplies the surfaces and the density
 * option, and the modeler's update calls fill the containers it inherits, which the tests then
 * read. Full builds are checked for complete coverage and consistent arrays; in-place and
 * after-move updates are compared with earlier contents or a fresh rebuild. Grids are built in a
 * fixed order, with topology and end conditions in one committed step and grip positions written
 * afterwards. The last tests sample edge curves directly, without a session.
 */
#include "appl/Modeler.h"
#include "appl/SessionDisplay.h"

#include "geometry/Matrix4.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/EndConditions.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using HPoint = cx4::Point<3, double, 1>;
using Affine = cx4::Point<3, double, 0>;

// The session as the modeler sees it: surfaces in the record's order, a feature object and
// the density option.
struct TestSession : cxSessionDisplay {
    std::vector<std::unique_ptr<cx4::CorvexSurface>> surfaces;
    bool featureObject = true;
    int32_t density = 2;

    // The session keeps ownership and hands out raw pointers in stored order. Null entries are
    // passed on as null, which one test below relies on.
    std::vector<cx4::CorvexSurface*> featureSurfaces() const override
    {
        std::vector<cx4::CorvexSurface*> out;
        for (const auto& s : surfaces)
            out.push_back(s.get());
        return out;
    }
    bool hasFeatureObject() const override { return featureObject; }
    int32_t tessDensityOption() const override { return density; }

    // Needs at least one surface, and a non-null one.
    cx4::CorvexSurface& first() { return *surfaces.front(); }
};

std::unique_ptr<cx4::CorvexSurface> example(const char* name)
{
    auto surface = std::make_unique<cx4::CorvexSurface>();
    // A fatal assertion cannot be used in a function that returns a value, so a failed read is
    // recorded and the surface is returned all the same.
    EXPECT_TRUE(surface->readFromString(cxtest::exampleText(name))) << name;
    return surface;
}

// columns x rows unit quads, vertex (i, j) at place(i, j), open borders with end condition 0.
std::unique_ptr<cx4::CorvexSurface> placedGrid(int32_t columns, int32_t rows,
                                               const std::function<HPoint(int32_t, int32_t)>& place,
                                               cxtest::TestMesh* meshOut = nullptr)
{
    auto surface = std::make_unique<cx4::CorvexSurface>();
    cx4::TopologyManip manip(*surface);
    const cxtest::TestMesh mesh = cxtest::buildRegularGrid(manip, columns, rows);
    // The end conditions go into the same step as the mesh, before the commit; the grips need the
    // finished vertices and so come after it.
    cxtest::addBoundaryEndConditions(manip);
    manip.commitStep();
    cxtest::addVertexGrips(*surface);
    auto& grips = cx4::findGripExtension(*surface)->grips();
    for (int32_t j = 0; j <= rows; ++j)
        for (int32_t i = 0; i <= columns; ++i)
            grips[static_cast<uint32_t>(mesh.gridVert(i, j))] = place(i, j);
    if (meshOut)
        *meshOut = mesh;
    return surface;
}

// Heights vary with both i and j, so the surface is curved and a wrong or stale point is unlikely
// to agree by chance.
HPoint bumpy(int32_t i, int32_t j) { return {double(i), double(j), 0.3 * std::sin(i + 2.0 * j), 1}; }

TEST(ModelerTess, SegmentsPerSideFollowTheLiveFacesAndTheOption)
{
    // The option 0 rows fit the square root of 10000 / faces, rounded and held between 1 and 16:
    // 2500 faces give 2, 100 give 10, 40000 give 0.5 and so 1, and a single face is capped at 16.
    // Options 7 and -1 give the 4 segments that option 1 gives for 2500 faces. Zero faces must
    // yield a valid count as well.
    const struct {
        uint64_t faces;
        int32_t option;
        uint32_t segments;
    } cases[] = {
        {1, 2, 16},     {2500, 0, 2},  {2500, 1, 4},  {2500, 2, 12}, {40000, 0, 1},  {40000, 1, 1},
        {40000, 2, 3},  {50000, 0, 1}, {50000, 1, 1}, {50000, 2, 1}, {2500, 7, 4},   {2500, -1, 4},
        {0, 2, 16},     {100, 0, 10},  {1, 0, 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cxModeler::TessSegments(c.faces, c.option), c.segments) << c.faces << " faces, option " << c.option;
}

TEST(ModelerTess, AFullBuildCoversEveryLiveElementWithConsistentArrays)
{
    TestSession session;
    session.surfaces.push_back(example("tjunctions.cxm"));
    cxModeler::GetInstance()->UpdateTessAll(session);
    cx4::CorvexSurface& s = session.first();

    std::size_t faces = 0;
    for (auto it = s.faces().begin(); !it.atEnd(); ++it, ++faces) {
        // Checked before the lookup below, which would throw on a missing key. Session keys are
        // the surface's own face indices.
        ASSERT_EQ(session.mTessFaces.count(static_cast<int32_t>(it.index())), 1u);
        const cxTessFace& face = session.mTessFaces.at(static_cast<int32_t>(it.index()));
        EXPECT_FALSE(face.mTessPatches.empty());
        for (const cxTessPatch& patch : face.mTessPatches) {
            // Points, normals and texture coordinates run parallel to the parameter mesh: entry k
            // of each belongs to the same sample.
            const std::size_t n = patch.mMeshData.pointCount();
            EXPECT_GT(n, 0u);
            EXPECT_EQ(patch.mPoints.size(), n);
            EXPECT_EQ(patch.mNormals.size(), n);
            EXPECT_EQ(patch.mTexCoords.size(), n);
            for (std::size_t k = 0; k < n; ++k) {
                EXPECT_EQ(patch.mTexCoords[k], patch.mMeshData.mParams[k]);
                const Affine& nn = patch.mNormals[k];
                EXPECT_NEAR(nn.x * nn.x + nn.y * nn.y + nn.z * nn.z, 1.0, 1e-9);
            }
        }
    }
    // Each live face was found above, so equal counts also rule out leftover entries for faces
    // that do not exist.
    EXPECT_EQ(session.mTessFaces.size(), faces);
    std::size_t edges = 0;
    // 100 steps and the end point make 101 samples. A missing edge makes the lookup throw, which
    // fails the test.
    for (auto it = s.edges().begin(); !it.atEnd(); ++it, ++edges)
        EXPECT_EQ(session.mEdgeCurves.at(static_cast<int32_t>(it.index())).size(), 101u);
    EXPECT_EQ(session.mEdgeEnds.size(), edges);
    const cx4::FnGrip grips(s);
    std::size_t gripCount = 0;
    for (const auto& [grip, point] : session.mGripPoints) {
        ++gripCount;
        EXPECT_EQ(point.w, 1.0);
        const int32_t vert = grips.getGripVert(grip);
        EXPECT_EQ(session.mVertPoints.count(vert), 1u);
    }
    // Without this, an empty grip map would let the loop above pass without checking anything.
    EXPECT_GT(gripCount, 0u);
    EXPECT_TRUE(session.mMarkedEdges.empty());
}

TEST(ModelerTess, OneFacePatchesAreDenseGridsOnThePlane)
{
    TestSession session;
    session.surfaces.push_back(placedGrid(1, 1, [](int32_t i, int32_t j) { return HPoint{2.0 * i, 3.0 * j, 0, 1}; }));
    cxModeler::GetInstance()->UpdateTessAll(session);
    ASSERT_EQ(session.mTessFaces.size(), 1u);
    const cxTessFace& face = session.mTessFaces.begin()->second;
    ASSERT_FALSE(face.mTessPatches.empty());
    for (const cxTessPatch& patch : face.mTessPatches) {
        ASSERT_EQ(patch.mMeshData.pointCount(), 17u * 17u); // 16 segments a side
        for (std::size_t k = 0; k < patch.mPoints.size(); ++k) {
            EXPECT_NEAR(patch.mPoints[k].z, 0.0, 1e-12);
            // The grid is 2 wide in x, so samples must stay within [0, 2] apart from rounding.
            EXPECT_GE(patch.mPoints[k].x, -1e-12);
            EXPECT_LE(patch.mPoints[k].x, 2 + 1e-12);
            // The absolute value accepts a normal to either side; only its direction along z
            // matters here.
            EXPECT_NEAR(std::abs(patch.mNormals[k].z), 1.0, 1e-12);
        }
    }
}

// Translating every grip translates every display point by the same vector: the functions
// sum to one, whatever the faces.
TEST(ModelerTess, DisplayPointsFollowATranslationOfEveryGrip)
{
    // The weight is 0 because this is a displacement, not a position.
    const HPoint shift{0.25, -1.5, 2.0, 0};
    TestSession a, b;
    a.surfaces.push_back(example("tjunctions.cxm"));
    b.surfaces.push_back(example("tjunctions.cxm"));
    {
        cx4::TopologyManip manip(b.first());
        cx4::Matrix4 move = cx4::Matrix4::identity();
        // The matrix keeps the translation in its last column, rows 0 to 2.
        move(0, 3) = shift.x;
        move(1, 3) = shift.y;
        move(2, 3) = shift.z;
        cx4::FnGrip(b.first()).transformGrips(manip, move);
        manip.commitStep();
    }
    cxModeler::GetInstance()->UpdateTessAll(a);
    cxModeler::GetInstance()->UpdateTessAll(b);
    // Matching face, patch and point counts are asserted first, so that index k names the same
    // sample in both sessions.
    ASSERT_EQ(a.mTessFaces.size(), b.mTessFaces.size());
    std::size_t compared = 0;
    for (const auto& [index, face] : a.mTessFaces) {
        const cxTessFace& moved = b.mTessFaces.at(index);
        ASSERT_EQ(face.mTessPatches.size(), moved.mTessPatches.size());
        for (std::size_t p = 0; p < face.mTessPatches.size(); ++p) {
            const auto& pa = face.mTessPatches[p].mPoints;
            const auto& pb = moved.mTessPatches[p].mPoints;
            ASSERT_EQ(pa.size(), pb.size());
            for (std::size_t k = 0; k < pa.size(); ++k, ++compared) {
                EXPECT_NEAR(pb[k].x - pa[k].x, shift.x, 1e-9);
                EXPECT_NEAR(pb[k].y - pa[k].y, shift.y, 1e-9);
                EXPECT_NEAR(pb[k].z - pa[k].z, shift.z, 1e-9);
            }
        }
        for (std::size_t k = 0; k < face.mBoxPatch.mPoints.size(); ++k)
            EXPECT_NEAR(moved.mBoxPatch.mPoints[k].z - face.mBoxPatch.mPoints[k].z, shift.z, 1e-12);
    }
    // Guards against a pass in which the loops had next to nothing to compare.
    EXPECT_GT(compared, 1000u);
    for (const auto& [edge, line] : a.mEdgeCurves)
        for (std::size_t k = 0; k < line.size(); ++k)
            EXPECT_NEAR(b.mEdgeCurves.at(edge)[k].x - line[k].x, shift.x, 1e-9);
}

TEST(ModelerTess, BoxPatchesHoldTheCornersTrianglesAndTexturePairs)
{
    // A quad: four corners, two triangles, one group of three texture pairs.
    TestSession session;
    // Weight 2 halves the coordinates, so the corners are those of the unit square. Corner 2 is
    // (1, 1, 0), diagonally opposite corner 0, which shows that the corners follow the face's
    // boundary rather than the rows of the grid.
    session.surfaces.push_back(placedGrid(1, 1, [](int32_t i, int32_t j) { return HPoint{2.0 * i, 2.0 * j, 0, 2}; }));
    cxModeler::GetInstance()->UpdateTessAll(session);
    const cxTessPatch& quad = session.mTessFaces.begin()->second.mBoxPatch;
    ASSERT_EQ(quad.mPoints.size(), 4u);
    EXPECT_EQ(quad.mPoints[2], (Affine{1, 1, 0}));
    EXPECT_EQ(quad.mIndices.size(), 6u);
    ASSERT_EQ(quad.mTexCoords.size(), 3u);
    EXPECT_EQ(quad.mTexCoords[0], (cx4::TessParam{0, 0}));
    EXPECT_EQ(quad.mTexCoords[1], (cx4::TessParam{1, 0}));
    // e1 = x, v = (1, 1): (e1 . v, e2 . v) = (1, 1).
    EXPECT_NEAR(quad.mTexCoords[2].u, 1.0, 1e-15);
    EXPECT_NEAR(quad.mTexCoords[2].v, 1.0, 1e-15);
    for (const Affine& n : quad.mNormals)
        EXPECT_EQ(n, (Affine{0, 0, 1}));
    // Box patches come from the corners, not from a sampled parameter mesh, so that part stays
    // empty.
    EXPECT_TRUE(quad.mMeshData.mParams.empty());
}

TEST(ModelerTess, ATriangleHasOneTriangleAndItsOwnTexturePairs)
{
    TestSession session;
    session.surfaces.push_back(std::make_unique<cx4::CorvexSurface>());
    cx4::CorvexSurface& s = session.first();
    cxtest::TestMesh mesh;
    {
        cxtest::MeshLayout layout;
        layout.vertCount = 3;
        // These flat positions serve the mesh builder; the grips assigned below decide the shape
        // that is displayed.
        layout.positions = {{0, 0}, {1, 0}, {0, 1}};
        layout.faces = {{{0, 1, 2}}};
        cx4::TopologyManip manip(s);
        mesh = cxtest::buildMesh(manip, layout);
        cxtest::addBoundaryEndConditions(manip);
        manip.commitStep();
    }
    cxtest::addVertexGrips(s);
    auto& grips = cx4::findGripExtension(s)->grips();
    // The third point has weight 2 and projects to (0.5, 1.5, -0.5), so a box patch that skipped
    // the division would show in the texture pairs.
    const HPoint at[] = {{0.5, 0.25, 1, 1}, {2, 0.5, 0, 1}, {1, 3, -1, 2}};
    for (int32_t v = 0; v < 3; ++v)
        grips[static_cast<uint32_t>(mesh.vert(v))] = at[v];
    const int32_t face = mesh.face(0);
    {
        // Whether a lone triangle has patches is not this test's business.
        cxtest::DebugCapture quiet;
        try {
            cxModeler::GetInstance()->UpdateTessFaceData(session, static_cast<uint32_t>(face), true);
        } catch (...) {
        }
    }
    // Read after the handler, so the box patch must be in the session even when the call above
    // throws.
    const cxTessPatch& tri = session.mTessFaces.at(face).mBoxPatch;
    ASSERT_EQ(tri.mPoints.size(), 3u);
    EXPECT_EQ(tri.mIndices.size(), 3u);
    ASSERT_EQ(tri.mTexCoords.size(), 3u);
    const auto vec = [](const Affine& p) { return HPoint{p.x, p.y, p.z, 0}; };
    const HPoint c0 = vec(tri.mPoints[0]), c1 = vec(tri.mPoints[1]), c2 = vec(tri.mPoints[2]);
    const HPoint e1 = (c1 - c0).normalized(), v = c2 - c0;
    // The double cross product equals v - e1 * (e1 . v), which is v without its part along e1.
    // Normalized, it completes a right-angled pair with e1 in the triangle's plane.
    const HPoint e2 = cx4::cross(e1, cx4::cross(v, e1)).normalized();
    EXPECT_EQ(tri.mTexCoords[1], (cx4::TessParam{1, 0}));
    EXPECT_NEAR(tri.mTexCoords[2].u, cx4::dot(e1, v), 1e-14);
    EXPECT_NEAR(tri.mTexCoords[2].v, cx4::dot(e2, v), 1e-14);
    // e2 is v's part across e1: the pair is v in the triangle's own plane frame.
    EXPECT_NEAR(tri.mTexCoords[2].u * tri.mTexCoords[2].u + tri.mTexCoords[2].v * tri.mTexCoords[2].v,
                cx4::dot(v, v), 1e-12);
}

TEST(ModelerTess, AFaceWithATJunctionAfterItsOriginKeepsTheCornerAndATrueNormal)
{
    TestSession session;
    session.surfaces.push_back(std::make_unique<cx4::CorvexSurface>());
    cx4::CorvexSurface& s = session.first();
    cxtest::TestMesh mesh;
    {
        cx4::TopologyManip manip(s);
        mesh = cxtest::buildTJunctionGrid(manip);
        cxtest::addBoundaryEndConditions(manip);
        manip.commitStep();
    }
    cxtest::addVertexGrips(s);
    // Vertices 3, 4 and 5 lie at (0, 1), (1, 1) and (2, 1), with 4 in the middle of the wide
    // face's lower side; 6 and 7 close the face at y = 2.
    const std::pair<double, double> at[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {2, 2}};
    auto& grips = cx4::findGripExtension(s)->grips();
    for (int32_t v = 0; v < 8; ++v)
        grips[static_cast<uint32_t>(mesh.vert(v))] = {at[v].first, at[v].second, 0, 1};
    // The wide face [3 4 5 7 6]: start it at vertex 3 so that 3, 4, 5 lie on one line.
    const int32_t wide = mesh.face(2);
    {
        cx4::TopologyManip manip(s);
        // The origin decides which corner comes first in the box patch, so it has to be set before
        // the tessellation below.
        manip.setFaceOrigin(wide, mesh.link(2, 0));
        manip.commitStep();
    }
    cxModeler::GetInstance()->UpdateTessAll(session);
    const cxTessPatch& box = session.mTessFaces.at(wide).mBoxPatch;
    ASSERT_EQ(box.mPoints.size(), 5u);
    EXPECT_EQ(box.mPoints[1], (Affine{1, 1, 0}));
    // Five corners make three triangles, hence nine indices; the T-junction corner is kept
    // although it lies on a straight side.
    EXPECT_EQ(box.mIndices.size(), 9u);
    // The first three corners are collinear: (1, 0) cross (2, 0) is 0. A normal taken from them
    // alone would vanish, so a true one has to draw on the other corners.
    for (const Affine& n : box.mNormals)
        EXPECT_EQ(n, (Affine{0, 0, 1}));
}

TEST(ModelerTess, InPlaceKeepsTheParameterMeshesAndForceRebuildsThem)
{
    TestSession session;
    // 49 faces: 14 segments a side at option 0, 16 at option 2.
    session.surfaces.push_back(placedGrid(7, 7, bumpy));
    cxModeler& modeler = *cxModeler::GetInstance();
    modeler.UpdateTessFaces(session);
    // Records five counts per patch, in map order, so two calls can be compared as plain vectors.
    // It reads the session by reference and sees its state at the time of the call.
    const auto sizes = [&] {
        std::vector<std::size_t> out;
        for (const auto& [index, face] : session.mTessFaces)
            for (const cxTessPatch& p : face.mTessPatches)
                out.insert(out.end(), {p.mMeshData.pointCount(), p.mPoints.size(), p.mNormals.size(),
                                       p.mTexCoords.size(), p.mMeshData.mTriangles.size() + p.mMeshData.mQuads.size()});
        return out;
    };
    const std::vector<std::size_t> before = sizes();
    const int32_t face = session.mTessFaces.begin()->first;
    session.density = 0; // a coarser option: only a rebuild takes it
    modeler.UpdateTessFaceData(session, static_cast<uint32_t>(face), false);
    // The second in-place call would reveal arrays that are appended to rather than overwritten.
    modeler.UpdateTessFaceData(session, static_cast<uint32_t>(face), false);
    EXPECT_EQ(sizes(), before);
    // Forcing takes the new option: the patches of this face go from 17 x 17 = 289 points to 15 x
    // 15 = 225.
    modeler.UpdateTessFaceData(session, static_cast<uint32_t>(face), true);
    EXPECT_NE(sizes(), before);
}

TEST(ModelerTess, ADragRefreshesTheReachedFacesAsARebuildWould)
{
    TestSession session;
    cxtest::TestMesh mesh;
    session.surfaces.push_back(placedGrid(6, 6, bumpy, &mesh));
    cxModeler& modeler = *cxModeler::GetInstance();
    modeler.UpdateTessAll(session);
    // With one grip per vertex under the same number, the vertex index also names the grip.
    const int32_t grip = mesh.gridVert(1, 1);
    const int32_t farEdge = mesh.edge(mesh.gridVertNumber(5, 5), mesh.gridVertNumber(6, 5));
    // Copied before the move, so the comparison at the end does not look at the updated container
    // itself.
    const std::vector<HPoint> farLine = session.mEdgeCurves.at(farEdge);
    {
        cx4::TopologyManip manip(session.first());
        cx4::FnGrip(session.first()).moveGripLogged(manip, grip, {1, 1, 2.5, 1});
        manip.commitStep();
    }
    // The move must be committed first, since the refresh reads the grips' current positions. Only
    // the moved grip is named; finding the faces and edges it reaches is the modeler's work.
    modeler.UpdateTessAfterMove(session, {grip});

    TestSession fresh;
    // A copy of the moved surface, built from nothing, is the reference for the partial refresh.
    fresh.surfaces.push_back(std::make_unique<cx4::CorvexSurface>(session.first()));
    modeler.UpdateTessAll(fresh);
    for (const auto& [index, face] : fresh.mTessFaces) {
        const cxTessFace& kept = session.mTessFaces.at(index);
        ASSERT_EQ(kept.mTessPatches.size(), face.mTessPatches.size());
        for (std::size_t p = 0; p < face.mTessPatches.size(); ++p)
            for (std::size_t k = 0; k < face.mTessPatches[p].mPoints.size(); ++k)
                ASSERT_EQ(kept.mTessPatches[p].mPoints[k], face.mTessPatches[p].mPoints[k]) << "face " << index;
        EXPECT_EQ(kept.mBoxPatch.mPoints, face.mBoxPatch.mPoints);
    }
    for (const auto& [edge, line] : fresh.mEdgeCurves)
        for (std::size_t k = 0; k < line.size(); ++k)
            ASSERT_NEAR(session.mEdgeCurves.at(edge)[k].z, line[k].z, 1e-12) << "edge " << edge;
    EXPECT_EQ(session.mGripPoints.at(grip), (HPoint{1, 1, 2.5, 1}));
    // An edge at the opposite corner is beyond the grip's reach and must keep its exact samples.
    EXPECT_EQ(session.mEdgeCurves.at(farEdge), farLine);
}

TEST(ModelerTess, OnlyTheFirstSurfaceIsTessellatedButEveryOneGetsG1Caps)
{
    TestSession session;
    session.surfaces.push_back(placedGrid(1, 1, bumpy));
    session.surfaces.push_back(placedGrid(2, 1, bumpy));
    session.surfaces.push_back(std::make_unique<cx4::CorvexSurface>());
    session.surfaces.push_back(nullptr);
    // Stops at three because the fourth entry is null. Setting G0 first makes the modeler's change
    // to G1 visible.
    for (std::size_t i = 0; i < 3; ++i)
        session.surfaces[i]->capType() = cx4::G0CAPS;
    cxModeler::GetInstance()->UpdateTessFaces(session);
    // The first surface has one face and the second has two, so a count of 1 shows that the second
    // added none.
    EXPECT_EQ(session.mTessFaces.size(), 1u);
    EXPECT_EQ(session.surfaces[0]->capType(), cx4::G1CAPS);
    EXPECT_EQ(session.surfaces[1]->capType(), cx4::G1CAPS);
    EXPECT_EQ(session.surfaces[2]->capType(), cx4::G0CAPS); // empty: left alone

    session.featureObject = false;
    try {
        cxModeler::GetInstance()->UpdateTessFaces(session);
        FAIL() << "no throw";
    } catch (const char* what) {
        EXPECT_STREQ(what, "Unable to get Corvex surfaces.");
    }
    // The earlier call left one face here, so the map must have been cleared even though the
    // update threw.
    EXPECT_TRUE(session.mTessFaces.empty());
}

TEST(ModelerTess, AnEmptyOrMissingSurfaceChangesNothing)
{
    TestSession session;
    // A marker entry: if an update without a usable surface cleared or refilled the map, its size
    // would change.
    session.mGripPoints[3] = {1, 2, 3, 1};
    cxModeler& modeler = *cxModeler::GetInstance();
    modeler.UpdateTessAll(session);
    modeler.UpdateTessFaceData(session, 0, true);
    modeler.UpdateTessAfterMove(session, {0, 1});
    EXPECT_EQ(session.mGripPoints.size(), 1u);
    // From here on a surface exists but has no elements, which must be treated like having none.
    session.surfaces.push_back(std::make_unique<cx4::CorvexSurface>());
    modeler.UpdateTessAll(session);
    EXPECT_EQ(session.mGripPoints.size(), 1u);
    EXPECT_TRUE(session.mTessFaces.empty());
}

} // namespace

namespace {

// A cubic Bezier segment from (0, 0, 0) to (3, 0, 0) with evenly spaced points over [a, b].
cx4::NurbsCurve<HPoint> line(double a, double b)
{
    cx4::NurbsCurve<HPoint> curve;
    curve.mOrder[0] = 4;
    // Order 4 with each end knot given three times, so four points take six knots. Even spacing of
    // the points makes x linear in the parameter: x = 3 * (t - a) / (b - a).
    curve.mKnots[0].mVec = {a, a, a, b, b, b};
    curve.mControlPoints = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}};
    return curve;
}

TEST(ModelerTess, EdgePolylinesAreSampledByIndex)
{
    std::vector<HPoint> polyline;
    cxModeler::SampleEdgeCurve(line(0, 1), polyline);
    ASSERT_EQ(polyline.size(), 101u);
    for (std::size_t k = 0; k < polyline.size(); ++k)
        EXPECT_NEAR(polyline[k].x, 0.03 * static_cast<double>(k), 1e-12);
    EXPECT_EQ(polyline.back(), (HPoint{3, 0, 0, 1}));

    // A step below half an ulp of t: still 100 steps and the end.
    cxModeler::SampleEdgeCurve(line(1e16, 1e16 + 2), polyline);
    EXPECT_EQ(polyline.size(), 101u);
    EXPECT_EQ(polyline.back(), (HPoint{3, 0, 0, 1}));

    {
        cxtest::DebugCapture degenerate;
        cxModeler::SampleEdgeCurve(line(1, 1), polyline);
    }
    // An interval of zero length gives a single point. The same vector held 101 points before, so
    // this also shows that old samples are discarded.
    EXPECT_EQ(polyline.size(), 1u);
    // A curve without control points leaves an empty polyline, again in place of the previous
    // content.
    cxModeler::SampleEdgeCurve(cx4::NurbsCurve<HPoint>{}, polyline);
    EXPECT_TRUE(polyline.empty());
}

} // namespace
