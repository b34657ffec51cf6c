/*
 * Checks how a surface answers questions about its faces, edges and vertices, and how the cache
 * behind the answers keeps up with edits. Queries go through FnGuarantee, which puts an
 * ExGuarantee extension on the surface at first need. That cache holds sets of offending elements
 * beside sets of dirty ones, and a query settles the dirty kinds it depends on. An edit is
 * therefore set first and then announced through the log functions, and replaying a manip
 * backwards restores the earlier answers. Later tests compare a long-followed cache with newly
 * built ones, and the last one calls ExGuarantee directly on a boundary corner with spokes.
 */
#include "repair/ExGuarantee.h"
#include "repair/FnGuarantee.h"

#include "bfun/BFunServices.h"
#include "grips/CompoundGrip.h"
#include "grips/ExGrip.h"
#include "grips/OddGripMap.h"
#include "navigation/VertCompass.h"
#include "fixtures/SingleFace.h"
#include "fixtures/TestMeshes.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/ExtensionRegistry.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cx4::ExGuarantee;
using cx4::FnGuarantee;

// Every guarantee; 1024 settles the whole star cache, the grip knot inference included.
constexpr int32_t kFollowedGuarantees[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};

// An exactly representable tolerance, so that "differs by exactly the tolerance" is exact.
constexpr double kTol = 1.0 / 65536.0;

// One row of the face table: sides in loop order, corner offsets, flags, and the expected
// verdicts. Counting a corner of offset 0 as one turn forward and 2 as one turn back, the rows
// with a net of four are the ones not expected to be n-gons: LShape gives 5 - 1 = 4,
// ReflexPentagon 4 - 1 = 3.
struct FaceCase {
    std::string name;
    std::vector<double> intervals;
    // Entry i is the corner between side i - 1 and side i; the list stays empty when every corner
    // is a plain one.
    std::vector<int32_t> offsets;
    uint32_t flags;
    bool matching; // guarantee 4
    bool nGon;     // fails 2
    bool nunurbs;  // fails 128
    bool lPoint;   // fails 256
};

class GuaranteeOfOneFace : public ::testing::TestWithParam<FaceCase> {};

TEST_P(GuaranteeOfOneFace, ClassifiesTheFace)
{
    const FaceCase& c = GetParam();
    cx4::CorvexSurface surface;
    // The tolerance has to be kTol itself, since the near-miss rows are written as 3 + kTol and 3
    // + 2 * kTol.
    surface.setTolerance(kTol);
    cx4::TopologyManip manip{surface};
    cxtest::buildSingleFace(manip, c.intervals, c.offsets, c.flags);
    FnGuarantee guarantees(surface);
    EXPECT_EQ(guarantees.check4(), c.matching);
    EXPECT_EQ(guarantees.isGuaranteed(2), !c.nGon);
    // isGuaranteed reports that such faces are absent and hasNunurbsFaces that they are present,
    // so the same expectation is negated here and plain in the next check.
    EXPECT_EQ(guarantees.isGuaranteed(128), !c.nunurbs);
    EXPECT_EQ(guarantees.hasNunurbsFaces(), c.nunurbs);
    EXPECT_EQ(guarantees.isGuaranteed(256), !c.lPoint);
}

// The comparison includes its limit: 3 against 3 + kTol still matches, 3 against 3 + 2 * kTol does
// not. LShape matches because 2 one way stands against 1 + 1 back, and 1 + 1 across against 2.
// ScaledReflexQuad has the same sides but carries the flag, which makes it fail. The lambda turns
// the row name into the test name, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Faces, GuaranteeOfOneFace,
    ::testing::Values(
        FaceCase{"QuadOppositeSidesMatch", {3, 1, 3, 1}, {}, 0, true, false, false, false},
        FaceCase{"QuadTwiceTheTolerance", {3, 1, 3 + 2 * kTol, 1}, {}, 0, false, false, false, false},
        FaceCase{"QuadExactlyTheTolerance", {3, 1, 3 + kTol, 1}, {}, 0, true, false, false, false},
        FaceCase{"QuadOtherPairOff", {1, 3, 1, 3 + 2 * kTol}, {}, 0, false, false, false, false},
        FaceCase{"NunurbsQuadAnySides", {1, 2, 5, 7}, {}, cx4::kFaceNunurbs, true, false, true, false},
        FaceCase{"EvenTriangle", {1, 1, 1}, {}, 0, true, true, false, false},
        FaceCase{"UnevenTriangle", {1, 1, 2}, {}, 0, false, true, false, false},
        // The flag scales quads only: a flagged triangle is held to its sides as any other.
        FaceCase{"FlaggedEvenTriangle", {1, 1, 1}, {}, cx4::kFaceNunurbs, true, true, false, false},
        FaceCase{"FlaggedUnevenTriangle", {1, 1, 2}, {}, cx4::kFaceNunurbs, false, true, false, false},
        FaceCase{"LShape", {2, 1, 1, 1, 1, 2}, {0, 0, 0, 2, 0, 0}, 0, true, false, false, true},
        FaceCase{"ReflexPentagon", {1, 1, 1, 1, 1}, {0, 0, 0, 2, 0}, 0, false, true, false, true},
        FaceCase{"ScaledReflexQuad", {2, 1, 1, 1, 1, 2}, {0, 0, 0, 2, 0, 0}, cx4::kFaceNunurbs, false,
                 false, true, true}),
    [](const auto& info) { return info.param.name; });

// The first half looks at a detached cache, which writes no text. The second half fills the
// surface's own cache and copies the surface, expecting the results to travel with the copy.
TEST(Guarantee, ACacheWithoutTextThatCopiesWithItsSurface)
{
    ASSERT_TRUE(cx4::isExtensionRegistered(ExGuarantee::kTypeId));
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::buildPentagon(manip);
    const std::unique_ptr<cx4::Extension> made = cx4::makeExtension(&surface, ExGuarantee::kTypeId);
    EXPECT_TRUE(made->isCache());
    std::ostringstream text;
    made->writeText(text, "\n");
    EXPECT_EQ(text.str(), "");

    FnGuarantee guarantees(surface);
    // This query fills the cache with the pentagon; without it there would be no settled n-gon set
    // for the copy to carry.
    ASSERT_FALSE(guarantees.isGuaranteed(2));
    cx4::CorvexSurface copy(surface);
    const auto* copied = dynamic_cast<const ExGuarantee*>(copy.findExtension(ExGuarantee::kTypeId));
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->mInitialized);
    EXPECT_EQ(copied->mNGonFaces.size(), 1);
    // The copied cache must refer to its new surface; one still pointing at the source would
    // answer for the wrong mesh.
    EXPECT_EQ(copied->surface(), &copy);
    EXPECT_FALSE(FnGuarantee(copy).isGuaranteed(2));
}

// The argument names one guarantee and is not a mask. Both 1 and 4 hold on this grid, yet 1 | 4 =
// 5 is answered with false, as are zero, a negative number and 4096, the bit after the last
// guarantee.
TEST(Guarantee, OnlySingleBitsAreGuarantees)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::buildRegularGrid(manip, 2, 2);
    FnGuarantee guarantees(surface);
    ASSERT_TRUE(guarantees.isGuaranteed(1));
    ASSERT_TRUE(guarantees.isGuaranteed(4));
    EXPECT_FALSE(guarantees.isGuaranteed(1 | 4));
    EXPECT_FALSE(guarantees.isGuaranteed(0));
    EXPECT_FALSE(guarantees.isGuaranteed(4096));
    EXPECT_FALSE(guarantees.isGuaranteed(-1));
}

// A 3 by 2 grid has 6 faces and 3 * 3 + 4 * 2 = 17 edges. The dirty sets shrink one kind at a
// time: check1 settles vertices, check4 faces, and hasZeroIntervalEdges edges, so a cheap query
// does not pay for the others.
TEST(Guarantee, AQueryRefreshesOnlyTheKindsItNeeds)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::buildRegularGrid(manip, 3, 2);
    FnGuarantee guarantees(surface);
    // Constructing FnGuarantee leaves the surface alone; the extension appears with the first
    // query.
    EXPECT_EQ(surface.findExtension(ExGuarantee::kTypeId), nullptr);
    const int32_t counter = surface.changeCounter();
    EXPECT_TRUE(guarantees.check1());
    EXPECT_NE(surface.changeCounter(), counter); // made, so the surface was touched
    ExGuarantee& cache = guarantees.getExtension();
    EXPECT_TRUE(cache.mDirtyVerts.empty());
    EXPECT_EQ(cache.mDirtyFaces.size(), 6);
    EXPECT_EQ(cache.mDirtyEdges.size(), 17);
    EXPECT_TRUE(guarantees.check4());
    EXPECT_TRUE(cache.mDirtyFaces.empty());
    EXPECT_EQ(cache.mDirtyEdges.size(), 17);
    EXPECT_FALSE(guarantees.hasZeroIntervalEdges());
    EXPECT_TRUE(cache.mDirtyEdges.empty());
}

// The cache does not watch the surface's data. Writing 0 into an edge leaves guarantee 64 and
// check4 at their old answers until logEdgeChange marks the edge and its face dirty, so an edit
// without its announcement keeps stale results alive.
TEST(Guarantee, SettingAnIntervalIsSeenOnlyOnceTheEdgeIsAnnounced)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh mesh = cxtest::buildRegularGrid(manip, 2, 1);
    FnGuarantee guarantees(surface);
    ASSERT_TRUE(guarantees.isGuaranteed(64));
    ASSERT_TRUE(guarantees.check4());
    // This side belongs to the first quad, whose opposite side keeps its interval, so zeroing it
    // breaks both the edge guarantee and the matching of that face.
    const int32_t edge = mesh.edge(mesh.gridVertNumber(0, 0), mesh.gridVertNumber(1, 0));
    manip.setInterval(edge, 0.0);
    EXPECT_TRUE(guarantees.isGuaranteed(64));
    EXPECT_TRUE(guarantees.check4());
    cx4::logEdgeChange(surface, manip, edge);
    EXPECT_FALSE(guarantees.isGuaranteed(64));
    EXPECT_TRUE(guarantees.hasZeroIntervalEdges());
    EXPECT_FALSE(guarantees.check4()); // the face along it was announced too
    // Undo needs no announcement by the caller: the change was logged in the same manip, so
    // replaying it backwards refreshes the answers as well as the interval.
    manip.replay(false);
    EXPECT_TRUE(guarantees.isGuaranteed(64));
    EXPECT_TRUE(guarantees.check4());
}

// In a lone quad all four vertices lie on the boundary, and with no end condition set each of them
// lands in mBezierEndVerts. The vertices are otherwise ordinary, so the other two vertex sets stay
// empty.
TEST(Guarantee, BezierEndsNeedZeroEndConditionsOnTheBoundary)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh mesh = cxtest::buildRegularGrid(manip, 1, 1);
    FnGuarantee guarantees(surface);
    EXPECT_FALSE(guarantees.hasBezierEndConditions()); // no end conditions at all
    ExGuarantee& cache = guarantees.getExtension();
    EXPECT_EQ(cache.mBezierEndVerts.size(), 4);
    EXPECT_TRUE(cache.mNonManifoldVerts.empty());
    EXPECT_TRUE(cache.mTPointVerts.empty());
}

TEST(Guarantee, AnUnorientedVertexIsNotManifold)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::MeshLayout layout = cxtest::gridLayout(2, 2);
    // Number 4 is the middle of the 3 by 3 vertices, so the vertex is interior and its missing
    // orientation is what disqualifies it.
    layout.unorientedVerts.insert(4);
    const cxtest::TestMesh mesh = cxtest::buildMesh(manip, layout);
    FnGuarantee guarantees(surface);
    EXPECT_FALSE(guarantees.check1());
    EXPECT_FALSE(guarantees.hasBezierEndConditions());
    // Layout numbers and surface indices are separate; mesh.vert translates before the cached set
    // is asked.
    EXPECT_TRUE(guarantees.getExtension().mNonManifoldVerts.contains(static_cast<uint32_t>(mesh.vert(4))));
    EXPECT_EQ(guarantees.getExtension().mNonManifoldVerts.size(), 1);
}

// The T-junction vertex has to appear in mTPointVerts by its surface index, beside the failing
// guarantee 8.
TEST(Guarantee, TJunctionsAreTPoints)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh mesh = cxtest::buildTJunctionGrid(manip);
    FnGuarantee guarantees(surface);
    EXPECT_FALSE(guarantees.isGuaranteed(8));
    EXPECT_TRUE(guarantees.getExtension().mTPointVerts.contains(static_cast<uint32_t>(mesh.vert(4))));
}

// The blending functions reach the answer through a service rather than by calling the repair
// code. Both outcomes are tried, sides 1, 1, 2 of a triangle and 1, 2, 1, 2 of a quad, so a
// service that returned a constant would be noticed.
TEST(Guarantee, TheBlendingFunctionsAskMatchingKnotsThroughTheirService)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::buildSingleFace(manip, {1, 1, 2});
    EXPECT_FALSE(cx4::bfunServices().matchingKnotsGuaranteed(surface));
    cx4::CorvexSurface square;
    cx4::TopologyManip squareManip{square};
    cxtest::buildSingleFace(squareManip, {1, 2, 1, 2});
    EXPECT_TRUE(cx4::bfunServices().matchingKnotsGuaranteed(square));
}

// Results are appended to the caller's vector, so the -5 already there survives in front. The quad
// is left out and the pentagon is reported by its surface index.
TEST(Guarantee, CollectsTheNGonsInOrder)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::buildRegularGrid(manip, 1, 1);
    const cxtest::TestMesh pentagon = cxtest::buildPentagon(manip);
    std::vector<int32_t> faces{-5};
    FnGuarantee(surface).collectNGonFaces(faces);
    EXPECT_EQ(faces, (std::vector<int32_t>{-5, pentagon.face(0)}));
}

TEST(Guarantee, AnAppendedSurfaceWithoutACacheComesInDirtyAndLeavesOnUndo)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    cxtest::buildRegularGrid(build, 2, 1);
    FnGuarantee guarantees(surface);
    // These queries settle the cache before the append. New elements can then be noticed only if
    // the append itself marks them dirty.
    ASSERT_TRUE(guarantees.isGuaranteed(2));
    ASSERT_TRUE(guarantees.check1());

    cx4::CorvexSurface read; // as a surface just read: no guarantee cache
    cx4::TopologyManip readManip{read};
    cxtest::MeshLayout layout = cxtest::gridLayout(1, 1);
    layout.unorientedVerts.insert(0);
    cxtest::buildMesh(readManip, layout);
    cxtest::buildPentagon(readManip);
    // The precondition of the test: with no cache on the appended side there are no ready results
    // to carry over.
    ASSERT_EQ(read.findExtension(ExGuarantee::kTypeId), nullptr);

    cx4::TopologyManip manip{surface};
    const cx4::OffsetMap offsets = manip.appendSurface(read);
    EXPECT_FALSE(guarantees.isGuaranteed(2));
    EXPECT_FALSE(guarantees.check1());
    std::vector<int32_t> nGons;
    guarantees.collectNGonFaces(nGons);
    ASSERT_EQ(nGons.size(), 1u);
    // Appended elements are renumbered by the returned offsets, so the offending face and vertex
    // must lie at or beyond them. A smaller index would blame an element that was there before.
    EXPECT_GE(nGons[0], offsets.at("face_offset"));
    EXPECT_GE(static_cast<int32_t>(guarantees.getExtension().mNonManifoldVerts.first()), offsets.at("vert_offset"));

    manip.replay(false);
    EXPECT_TRUE(guarantees.isGuaranteed(2));
    EXPECT_TRUE(guarantees.check1());
    // Redo has to bring the elements back as dirty or already classified, otherwise the good
    // answers from the undone state would remain.
    manip.replay(true);
    EXPECT_FALSE(guarantees.isGuaranteed(2));
    EXPECT_FALSE(guarantees.check1());
}

// checkValid recomputes the vertex classes and compares them with the cached ones, writing one
// line per disagreement and returning false if there was one.
TEST(Guarantee, TheCheckReportsACachedVertexClassThatNoLongerHolds)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh mesh = cxtest::buildRegularGrid(manip, 2, 2);
    ExGuarantee unused(&surface);
    std::ostringstream quiet;
    EXPECT_TRUE(unused.checkValid(quiet)); // not initialised: nothing to compare
    FnGuarantee guarantees(surface);
    ASSERT_TRUE(guarantees.check1());
    ExGuarantee& cache = guarantees.getExtension();
    std::ostringstream report;
    EXPECT_TRUE(cache.checkValid(report));
    EXPECT_EQ(report.str(), "");
    const uint32_t v = static_cast<uint32_t>(mesh.gridVert(1, 1));
    // Inserting into the sets directly bypasses the dirty marks, so no refresh would correct it.
    // The vertex is the ordinary centre of the grid and belongs in neither set.
    cache.mTPointVerts.insert(v);
    cache.mNonManifoldVerts.insert(v);
    EXPECT_FALSE(cache.checkValid(report));
    EXPECT_EQ(report.str(), "V" + std::to_string(v) + " has bad cache value for manifold vertices in ExGuarantee.\n" +
                                "V" + std::to_string(v) + " has bad cache value for T-Points in ExGuarantee.\n");
}

// Every guarantee of a cache followed through edits against a fresh one on the same surface.
void expectSameAsFresh(cx4::CorvexSurface& surface, FnGuarantee& followed, const std::string& when)
{
    for (const int32_t bit : kFollowedGuarantees) {
        // A new cache for each guarantee makes each answer stand on its own, without help from
        // whatever an earlier query had already refreshed. It is built beside the surface's own
        // cache and does not replace it.
        ExGuarantee fresh(&surface);
        EXPECT_EQ(followed.isGuaranteed(bit), fresh.isGuaranteed(bit)) << "guarantee " << bit << " " << when;
    }
    // Equal yes-or-no answers can hide different offenders, so a second cache is settled
    // completely and the sets are compared element by element.
    ExGuarantee fresh(&surface);
    for (const int32_t bit : kFollowedGuarantees)
        fresh.isGuaranteed(bit);
    fresh.refreshEdgeCaches();
    ExGuarantee& cache = followed.getExtension();
    // The followed cache is settled for all three kinds first; elements still waiting in a dirty
    // set would otherwise show up as false differences.
    cache.refreshEdgeCaches();
    cache.refreshFaceCaches();
    cache.refreshVertCaches();
    auto same = [](const cx4::IdSet& a, const cx4::IdSet& b) {
        return std::vector<uint32_t>(a.begin(), a.end()) == std::vector<uint32_t>(b.begin(), b.end());
    };
    EXPECT_TRUE(same(cache.mNonManifoldVerts, fresh.mNonManifoldVerts)) << when;
    EXPECT_TRUE(same(cache.mKnotMismatchFaces, fresh.mKnotMismatchFaces)) << when;
    EXPECT_TRUE(same(cache.mZeroIntervalEdges, fresh.mZeroIntervalEdges)) << when;
    EXPECT_TRUE(same(cache.mNunurbsFaces, fresh.mNunurbsFaces)) << when;
    EXPECT_TRUE(same(cache.mBezierEndVerts, fresh.mBezierEndVerts)) << when;
    EXPECT_TRUE(same(cache.mTPointVerts, fresh.mTPointVerts)) << when;
}

// An edge edit as the kernel announces it: the edge with its faces, and both of its ends.
void announceEdge(cx4::CorvexSurface& surface, cx4::TopologyManip& manip, int32_t edge)
{
    cx4::logEdgeChange(surface, manip, edge);
    // An edge's link starts at one end, and the next link around the loop starts at the other,
    // which gives both vertices.
    const int32_t link = surface.edges()[edge].Link;
    cx4::logVertChange(surface, manip, surface.links()[link].Vert);
    cx4::logVertChange(surface, manip, surface.links()[surface.links()[link].Next].Vert);
}

// Runs 40 rounds of 3 random edits, comparing after every fifth round, then undoes them all and
// compares with 30, 20, 10 and 0 rounds left. This tests the incremental updates in both
// directions.
TEST(Guarantee, FollowedThroughRandomEditsItAnswersLikeAFreshCache)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    const cxtest::TestMesh mesh = cxtest::buildRegularGrid(build, 4, 3);
    FnGuarantee followed(surface);
    // All guarantees are asked once up front, so from here on the cache is kept current by
    // announcements rather than by a first full build.
    for (const int32_t bit : kFollowedGuarantees)
        followed.isGuaranteed(bit);
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(1807);
    // The indices are gathered once and stay valid, because the edits change values, flags and
    // orientation but never add or remove elements.
    std::vector<int32_t> edges, faces, verts;
    for (auto it = surface.edges().begin(); it != surface.edges().end(); ++it)
        edges.push_back(static_cast<int32_t>(it.index()));
    for (auto it = surface.faces().begin(); it != surface.faces().end(); ++it)
        faces.push_back(static_cast<int32_t>(it.index()));
    for (auto it = surface.verts().begin(); it != surface.verts().end(); ++it)
        verts.push_back(static_cast<int32_t>(it.index()));
    // Zero makes an edge fail guarantee 64; the repeated 1.0 is drawn two times in five, so sides
    // also get a chance to match again.
    const double intervals[] = {0.0, 1.0, 1.0, 2.0, 0.5};
    std::vector<std::unique_ptr<cx4::TopologyManip>> steps;
    for (int round = 0; round < 40; ++round) {
        // Each round gets its own manip, kept alive so that it can be undone separately.
        steps.push_back(std::make_unique<cx4::TopologyManip>(surface));
        cx4::TopologyManip& manip = *steps.back();
        for (int edit = 0; edit < 3; ++edit) {
            switch (rng() % 4) {
            case 0: {
                const int32_t e = edges[rng() % edges.size()];
                manip.setInterval(e, intervals[rng() % 5]);
                announceEdge(surface, manip, e);
                break;
            }
            case 1: {
                const int32_t f = faces[rng() % faces.size()];
                // The exclusive or toggles the flag, so hitting the same face twice clears it
                // again and faces move both into and out of the cached set.
                manip.setFaceFlags(f, surface.faces()[f].Flags ^ cx4::kFaceNunurbs);
                cx4::logFaceChange(manip, f);
                break;
            }
            case 2: {
                const int32_t e = edges[rng() % edges.size()];
                manip.setEndCondition(e, rng() % 2 ? 0.0 : -1.0);
                announceEdge(surface, manip, e);
                break;
            }
            default: {
                const int32_t v = verts[rng() % verts.size()];
                manip.setVertOrient(v, surface.verts()[v].OrientLink,
                                    surface.verts()[v].OrientDirection == 6 ? 0 : 6);
                cx4::logVertChange(surface, manip, v);
                break;
            }
            }
        }
        manip.commitStep();
        if (round % 5 == 4)
            expectSameAsFresh(surface, followed, "after round " + std::to_string(round));
    }
    while (!steps.empty()) {
        // Rounds are undone last to first, since each manip's record assumes the state its own
        // round left behind.
        steps.back()->replay(false);
        steps.pop_back();
        if (steps.size() % 10 == 0)
            expectSameAsFresh(surface, followed, "undone to " + std::to_string(steps.size()));
    }
    (void)mesh;
}

} // namespace

namespace {

// A corner of a lone quad with grips one per vertex through an odd-grip map.
struct CornerWithGrips {
    cx4::CorvexSurface surface;
    cxtest::TestMesh mesh;
    cx4::ExGrip* grips = nullptr;
    cx4::OddGripMap* map = nullptr;
    int32_t corner = -1;
    int32_t gapStart = -1; // compass index of the corner's boundary link

    CornerWithGrips()
    {
        cx4::TopologyManip build{surface};
        mesh = cxtest::buildRegularGrid(build, 1, 1);
        grips = static_cast<cx4::ExGrip*>(surface.setExtension(std::make_unique<cx4::ExGrip>(&surface)));
        map = new cx4::OddGripMap;
        grips->setOddGripMap(map);
        for (uint32_t v = 0; v < surface.verts().size(); ++v) {
            grips->grips().createAt(v, {static_cast<double>(v), 0.0, 0.0, 1.0});
            map->setVertPrimaryGrip(static_cast<int32_t>(v), static_cast<int32_t>(v));
            map->setGripVert(static_cast<int32_t>(v), static_cast<int32_t>(v));
        }
        corner = mesh.gridVert(0, 0);
        cx4::VertCompass compass(&surface, corner);
        compass.seekLink(mesh.boundaryLink(mesh.gridVertNumber(0, 0)));
        gapStart = compass.getCompass();
    }
    void setSpokes(const std::vector<int32_t>& spokes)
    {
        cx4::CompoundGrip compound;
        compound.assign(spokes);
        // The map is written past the surface, so the surface is touched by hand to mark the
        // change.
        map->setCompoundGrip(corner, compound);
        surface.touch();
    }
};

// The corner is judged by spokes at compass slots counted modulo 4 from gapStart. With gapStart =
// 3 the required spokes sit at (3 + 3) % 4 = 2 and at 3, while (3 + 1) % 4 = 0 lies in the gap and
// must stay empty.
TEST(Guarantee, BoundaryVertexSpokesAreReadOnlyBelowTheCompoundGripsValence)
{
    CornerWithGrips c;
    ExGuarantee guarantee(&c.surface);
    ASSERT_EQ(cx4::valenceOffset(c.surface.links()[c.mesh.boundaryLink(c.mesh.gridVertNumber(0, 0))]), 2);
    EXPECT_FALSE(guarantee.checkBoundaryVertex(c.corner)); // the gap needs spokes of length 1 opposite
    // Spokes of length 1 at the two slots opposite the gap, none in it.
    std::vector<int32_t> spokes(4, 0);
    spokes[static_cast<size_t>((c.gapStart + 3) % 4)] = 1;
    spokes[static_cast<size_t>(c.gapStart)] = 1;
    c.setSpokes(spokes);
    EXPECT_TRUE(guarantee.checkBoundaryVertex(c.corner));
    // A spoke into the gap hangs off the edge.
    spokes[static_cast<size_t>((c.gapStart + 1) % 4)] = 1;
    c.setSpokes(spokes);
    EXPECT_FALSE(guarantee.checkBoundaryVertex(c.corner));
    // A compound grip with fewer spokes than compass slots: the slots beyond have no spoke.
    for (const std::vector<int32_t>& shortSpokes : {std::vector<int32_t>{1, 1}, std::vector<int32_t>{1, 1, 1}}) {
        std::vector<int32_t> padded = shortSpokes;
        padded.resize(4, 0);
        c.setSpokes(padded);
        // Whether {1, 1} fits depends on where the gap starts, so the expected answer comes from
        // the same list padded with zeros, {1, 1, 0, 0}, instead of being written down.
        const bool expected = guarantee.checkBoundaryVertex(c.corner);
        c.setSpokes(shortSpokes);
        EXPECT_EQ(guarantee.checkBoundaryVertex(c.corner), expected) << shortSpokes.size();
    }
}

} // namespace
