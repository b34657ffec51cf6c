// The blending-function extension: initialisation, following hand-written and real change
// records, renumbering, appends with undo and redo, the validity report and the handles.
#include "BFunStandIns.h"

#include "bfun/ElemRef.h"
#include "bfun/ExBFun.h"
#include "fixtures/SurfaceWithGrips.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "grips/FnGrip.h"
#include "surface/ChangeNotices.h"
#include "surface/ExtensionRegistry.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <iostream>
#include <sstream>

using namespace cx4;

namespace {

using Queue = std::vector<uint32_t>;

// A 3 x 3 grid whose vertices carry grips 0 .. 15 (grip v on vertex v).
struct GridWithGrips {
    CorvexSurface surface;
    cxtest::TestMesh mesh;

    GridWithGrips()
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildRegularGrid(manip, 3, 3);
        FnGrip grips(surface);
        for (int32_t v = 0; v < static_cast<int32_t>(surface.verts().size()); ++v) {
            int32_t grip = v;
            grips.createGrip(manip, {double(v), 0.0, 0.0}, v, grip);
        }
        manip.commitStep();
    }
};

void logRecord(TopologyManip& manip, int32_t type, std::initializer_list<int32_t> ints)
{
    manip.beginChange(type);
    for (const int32_t value : ints)
        manip.logInt(value);
    manip.notifyChange();
}

std::string validity(const ExBFun& ext)
{
    std::ostringstream out;
    ext.checkValid(out);
    return out.str();
}

Queue sorted(Queue q)
{
    std::sort(q.begin(), q.end());
    q.erase(std::unique(q.begin(), q.end()), q.end());
    return q;
}

const std::map<std::string, int32_t> kNoAppend{
    {"grip_offset", 0}, {"edge_offset", 0}, {"face_offset", 0}, {"vert_offset", 0}};

} // namespace

TEST(ExBFun, RegisteredAsACacheWithoutKeywords)
{
    EXPECT_TRUE(isExtensionRegistered(ExBFun::kTypeId));
    CorvexSurface surface;
    ExBFun& ext = requireBFunExtension(surface);
    EXPECT_TRUE(ext.isCache());
    EXPECT_EQ(ext.typeId(), 100000);
    std::ostringstream text;
    ext.writeText(text, "\n");
    EXPECT_EQ(text.str(), "");
}

TEST(ExBFun, InitialisationQueuesTheLiveGripsOnce)
{
    cxtest::SurfaceWithGrips grips({{}, {}, {}, {}});
    grips.grips->grips().erase(2);
    auto* ext = static_cast<ExBFun*>(createExtension(&grips.surface, ExBFun::kTypeId));
    EXPECT_FALSE(ext->isInitialized());
    ext->initialize();
    EXPECT_EQ(ext->invalidFunctions(), (Queue{0, 1, 3}));
    EXPECT_EQ(ext->gripsNeedingRefresh(), (Queue{0, 1, 3}));
    ext->invalidFunctions().clear();
    ext->initialize();
    EXPECT_TRUE(ext->invalidFunctions().empty());

    CorvexSurface bare;
    ExBFun& none = requireBFunExtension(bare);
    EXPECT_TRUE(none.isInitialized());
    EXPECT_TRUE(none.gripsNeedingRefresh().empty());
}

TEST(ExBFun, RemovingAnAppendKeepsTheQueuedGripsBelowTheOffset)
{
    CorvexSurface surface;
    ExBFun& ext = requireBFunExtension(surface);
    ext.invalidFunctions() = {7, 2, 9, 4};
    ext.gripsNeedingRefresh() = {7, 2, 9, 4};
    auto options = kNoAppend;
    options["grip_offset"] = 5;
    ext.removeAppended(options);
    EXPECT_EQ(ext.invalidFunctions(), (Queue{4, 2}));
    EXPECT_EQ(ext.gripsNeedingRefresh(), (Queue{4, 2}));
    ext.removeAppended(kNoAppend);
    EXPECT_TRUE(ext.invalidFunctions().empty());
}

TEST(ExBFun, FollowsHandWrittenRecords)
{
    cxtest::BFunStandIns services;
    GridWithGrips grid;
    ExBFun& ext = requireBFunExtension(grid.surface);
    cxtest::drainQueues(grid.surface);
    ASSERT_NE(ext.bfunCache().shapeOf(5), kNoElem);
    ASSERT_NE(ext.elemCache().gripHeads().at(5), kNoElem);

    TopologyManip manip(grid.surface);
    // A vertex record queues its grips only.
    logRecord(manip, kVertChanged, {5});
    EXPECT_TRUE(ext.invalidFunctions().empty());
    logRecord(manip, kVertChanged, {5, 5, 6});
    EXPECT_EQ(ext.invalidFunctions(), (Queue{5, 6}));
    EXPECT_NE(ext.bfunCache().shapeOf(5), kNoElem);
    cxtest::drainQueues(grid.surface);

    // A grip record clears the grip and its Elems and queues it once.
    logRecord(manip, kGripCreated, {6});
    EXPECT_EQ(ext.invalidFunctions(), (Queue{6}));
    EXPECT_EQ(ext.gripsNeedingRefresh(), (Queue{6}));
    EXPECT_EQ(ext.bfunCache().shapeOf(6), kNoElem);
    EXPECT_EQ(ext.elemCache().gripHeads().at(6), kNoElem);
    cxtest::drainQueues(grid.surface);

    // An edge record stales the grips that depend on the edge, in ascending order.
    const int32_t edge = grid.mesh.edge(grid.mesh.gridVertNumber(1, 1), grid.mesh.gridVertNumber(2, 1));
    logRecord(manip, kEdgeChanged, {edge});
    const Queue expected{static_cast<uint32_t>(grid.mesh.gridVert(1, 1)),
                         static_cast<uint32_t>(grid.mesh.gridVert(2, 1))};
    EXPECT_EQ(sorted(ext.invalidFunctions()), expected);
    EXPECT_EQ(ext.invalidFunctions(), expected);
    cxtest::drainQueues(grid.surface);

    // A face record also queues every grip with an Elem on the face.
    const int32_t face = grid.mesh.gridFace(1, 1);
    logRecord(manip, kFaceChanged, {face});
    EXPECT_EQ(sorted(ext.gripsNeedingRefresh()).size(), 4u);
    std::vector<uint32_t> onFace;
    ext.elemCache().collectChain(static_cast<uint32_t>(face), onFace);
    EXPECT_TRUE(onFace.empty());
    cxtest::drainQueues(grid.surface);
    EXPECT_EQ(validity(ext), "");

    // A face with no Elems and no dependents changes nothing.
    logRecord(manip, kFaceChanged, {400});
    EXPECT_TRUE(ext.gripsNeedingRefresh().empty());
}

// Every record queues the grips it touches again: a refinement that cycled and its rollback
// left 267,567 entries for 1,144 grips. Repeats go once the queue doubles; the first places stay.
TEST(ExBFun, RecordsTouchingTheSameGripsKeepTheQueuesShort)
{
    cxtest::BFunStandIns services;
    GridWithGrips grid;
    ExBFun& ext = requireBFunExtension(grid.surface);
    cxtest::drainQueues(grid.surface);

    TopologyManip manip(grid.surface);
    for (int32_t k = 0; k < 20000; ++k)
        logRecord(manip, kVertChanged, {5, 6, 5});
    for (const Queue* queue : {&ext.invalidFunctions(), &ext.gripsNeedingRefresh()}) {
        EXPECT_LT(queue->size(), 4000u);
        ASSERT_GE(queue->size(), 2u);
        EXPECT_EQ((Queue{(*queue)[0], (*queue)[1]}), (Queue{6, 5}));
        EXPECT_EQ(sorted(*queue), (Queue{5, 6}));
    }
}

// Star-region corrections weigh a grip's pieces with intervals measured past the corners of
// its faces, so an edge change reaches grips whose knots never read the edge.
TEST(ExBFun, AnEdgeRecordRebuildsTheElemsOnTheFacesRoundItsEnds)
{
    cxtest::BFunStandIns services;
    GridWithGrips grid;
    ExBFun& ext = requireBFunExtension(grid.surface);
    cxtest::drainQueues(grid.surface);

    TopologyManip manip(grid.surface);
    const int32_t edge = grid.mesh.edge(grid.mesh.gridVertNumber(1, 1), grid.mesh.gridVertNumber(2, 1));
    logRecord(manip, kEdgeChanged, {edge});
    // Faces (0 .. 2, 0 .. 1) touch an end; their corners are vertices (0 .. 3, 0 .. 2).
    Queue round;
    for (int32_t j = 0; j <= 2; ++j)
        for (int32_t i = 0; i <= 3; ++i)
            round.push_back(static_cast<uint32_t>(grid.mesh.gridVert(i, j)));
    EXPECT_EQ(sorted(ext.gripsNeedingRefresh()), sorted(round));
    // Only the edge's own dependents lose their knots.
    EXPECT_EQ(sorted(ext.invalidFunctions()), sorted({static_cast<uint32_t>(grid.mesh.gridVert(1, 1)),
                                                      static_cast<uint32_t>(grid.mesh.gridVert(2, 1))}));
    const auto corner = static_cast<uint32_t>(grid.mesh.gridVert(0, 0));
    EXPECT_NE(ext.bfunCache().shapeOf(corner), kNoElem);
    EXPECT_EQ(ext.elemCache().gripHeads().at(corner), kNoElem);
    const auto far = static_cast<uint32_t>(grid.mesh.gridVert(0, 3));
    EXPECT_NE(ext.elemCache().gripHeads().at(far), kNoElem);
    cxtest::drainQueues(grid.surface);
    EXPECT_EQ(validity(ext), "");

    // A dead edge has no ends to walk.
    logRecord(manip, kEdgeChanged, {9999});
    EXPECT_TRUE(ext.gripsNeedingRefresh().empty());
}

// A store down to its last Elems still drops those round the edge's ends, and one with none
// left has nothing to drop: the walk round the ends is skipped only then.
TEST(ExBFun, AnEdgeRecordDropsTheLastElemsRoundItsEnds)
{
    struct Case {
        const char* name;
        int32_t keptI, keptJ; // the vertex whose grip keeps its Elems; -1: none kept
        bool dropped;         // that grip lies round an end of the edge
    };
    const Case cases[] = {
        {"no Elem left", -1, -1, false},
        {"the last Elems round an end", 0, 0, true},
        {"the last Elems away from the ends", 0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cxtest::BFunStandIns services;
        GridWithGrips grid;
        ExBFun& ext = requireBFunExtension(grid.surface);
        cxtest::drainQueues(grid.surface);
        const uint32_t kept = c.keptI < 0 ? kNoElem : static_cast<uint32_t>(grid.mesh.gridVert(c.keptI, c.keptJ));
        for (uint32_t g = 0; g < grid.surface.verts().size(); ++g)
            if (g != kept)
                ext.elemCache().removeGripElems(g, nullptr);
        ASSERT_EQ(kept == kNoElem, ext.elemCache().gripHeads().end() ==
                                       std::find_if(ext.elemCache().gripHeads().begin(),
                                                    ext.elemCache().gripHeads().end(),
                                                    [](uint32_t head) { return head != kNoElem; }));

        TopologyManip manip(grid.surface);
        const int32_t edge = grid.mesh.edge(grid.mesh.gridVertNumber(1, 1), grid.mesh.gridVertNumber(2, 1));
        logRecord(manip, kEdgeChanged, {edge});
        // Grips laid bare are tried again after a mesh record; the kept grip joins them only
        // when its Elems were dropped.
        Queue expected;
        for (uint32_t g = 0; g < grid.surface.verts().size(); ++g)
            if (g != kept || c.dropped)
                expected.push_back(g);
        EXPECT_EQ(sorted(ext.gripsNeedingRefresh()), expected);
        if (kept != kNoElem)
            EXPECT_EQ(ext.elemCache().gripHeads().at(kept) == kNoElem, c.dropped);
    }
}

// A grip laid bare is on no Elem list; an edit of the mesh, undone or not, may give it a
// support again.
TEST(ExBFun, AGripWithoutElemsIsTriedAgainAfterEveryMeshRecord)
{
    cxtest::BFunStandIns services;
    GridWithGrips grid;
    ExBFun& ext = requireBFunExtension(grid.surface);
    cxtest::drainQueues(grid.surface);
    const auto bare = static_cast<uint32_t>(grid.mesh.gridVert(0, 0));
    ext.elemCache().removeGripElems(bare, nullptr);

    TopologyManip manip(grid.surface);
    logRecord(manip, kVertChanged, {5});
    EXPECT_TRUE(ext.gripsNeedingRefresh().empty());
    // A face far from the bare grip, then an edge far from it: queued once each time.
    for (const auto& record : {std::pair{kFaceChanged, grid.mesh.gridFace(2, 2)},
                               std::pair{kEdgeChanged, grid.mesh.edge(grid.mesh.gridVertNumber(3, 2),
                                                                       grid.mesh.gridVertNumber(3, 3))}}) {
        logRecord(manip, record.first, {record.second});
        EXPECT_EQ(std::count(ext.gripsNeedingRefresh().begin(), ext.gripsNeedingRefresh().end(), bare), 1)
            << "record type " << record.first;
        ext.gripsNeedingRefresh().clear();
    }
}

// Ring patches and region corrections read the intervals of a star's whole neighbourhood.
TEST(ExBFun, AChangeInAStarNeighbourhoodRebuildsEveryElemOnIt)
{
    cxtest::BFunStandIns services;
    CorvexSurface surface;
    cxtest::TestMesh grid;
    {
        TopologyManip manip(surface);
        cxtest::buildStarPatch(manip, 5, 2);
        grid = cxtest::buildRegularGrid(manip, 2, 2);
        manip.commitStep();
    }
    cxtest::addVertexGrips(surface);
    ExBFun& ext = requireBFunExtension(surface);
    cxtest::drainQueues(surface);
    ext.starCache().updatePending();
    ASSERT_EQ(ext.starCache().starFaces().size(), 1u);
    const std::vector<uint32_t> region = ext.starCache().starFaces().begin()->second;
    Queue onRegion;
    for (const uint32_t face : region)
        ext.elemCache().collectChain(face, onRegion);
    const auto outside = static_cast<uint32_t>(FnGrip(surface).getVertGrip(grid.vert(0)));

    TopologyManip manip(surface);
    logRecord(manip, kFaceChanged, {static_cast<int32_t>(region.back())});
    EXPECT_EQ(sorted(ext.gripsNeedingRefresh()), sorted(onRegion));
    for (const uint32_t face : region) {
        Queue left;
        ext.elemCache().collectChain(face, left);
        EXPECT_TRUE(left.empty()) << "face " << face;
    }
    EXPECT_NE(ext.elemCache().gripHeads().at(outside), kNoElem);
}

TEST(ExBFun, RenumberingMovesGripsAndDropsKeysOfAnotherKind)
{
    cxtest::BFunStandIns services;
    GridWithGrips grid;
    ExBFun& ext = requireBFunExtension(grid.surface);
    cxtest::drainQueues(grid.surface);
    const uint32_t shape5 = ext.bfunCache().shapeOf(5);
    std::vector<uint32_t> faces5;
    ext.elemCache().collectFaces(5, faces5);

    TopologyManip manip(grid.surface);
    // Grip 5 -> 20, grip 6 -> 6 (itself), edge 0 -> a face: its grips are derived again.
    std::vector<uint32_t> edge0;
    ext.bfunCache().listGrips({0, 0}, edge0);
    ASSERT_FALSE(edge0.empty());
    logRecord(manip, kRenumbered, {4, 5, 20, 6, 6, -1, 0, 0, -1, -1});
    EXPECT_EQ(ext.bfunCache().shapeOf(20), shape5);
    EXPECT_EQ(ext.bfunCache().shapeOf(5), kNoElem);
    std::vector<uint32_t> faces20;
    ext.elemCache().collectFaces(20, faces20);
    EXPECT_EQ(faces20, faces5);
    EXPECT_NE(ext.bfunCache().shapeOf(6), kNoElem);
    // The unpaired edge 0 went to -1: its list is gone and its grips are queued.
    std::vector<uint32_t> after;
    ext.bfunCache().listGrips({0, 0}, after);
    EXPECT_TRUE(after.empty());
    for (const uint32_t grip : edge0) {
        EXPECT_NE(std::find(ext.invalidFunctions().begin(), ext.invalidFunctions().end(), grip),
                  ext.invalidFunctions().end());
        EXPECT_EQ(ext.bfunCache().shapeOf(grip), kNoElem);
    }
    // Undone, the record maps back.
    manip.rollbackTo({manip.manipCount(), 0});
    EXPECT_EQ(ext.bfunCache().shapeOf(5), shape5);
}

TEST(ExBFun, ValidityNamesStaleAndMissingGrips)
{
    cxtest::BFunStandIns services;
    GridWithGrips grid;
    ExBFun& ext = requireBFunExtension(grid.surface);
    cxtest::drainQueues(grid.surface);
    EXPECT_EQ(validity(ext), "");

    // A grip deleted behind the cache's back, which kept its shape (without dependencies) and
    // its Elems.
    ext.bfunCache().clearGrip(5);
    ext.bfunCache().setGripKnots(5, KnotVector{{1}, {1}});
    grid.surface.touch();
    static_cast<ExGrip*>(grid.surface.findExtension(0))->grips().erase(5);
    EXPECT_EQ(validity(ext), "Grip G5 does not exist but is cached in the blending function cache.\n"
                             "Grip G5 does not exist but is cached in the element cache.\n");
    ext.bfunCache().clearGrip(5);
    ext.elemCache().removeGripElems(5, nullptr);
    EXPECT_EQ(validity(ext), "");

    // A regular grip that lost its function without being queued.
    ext.bfunCache().clearGrip(6);
    EXPECT_EQ(validity(ext), "Grip G6 was not in the cache, is a regular vert, and is not listed "
                             "as an invalid function.\n");
    ext.invalidFunctions().push_back(6);
    EXPECT_EQ(validity(ext), "");
    cxtest::drainQueues(grid.surface);

    // Cached knots that the mesh no longer gives.
    const int32_t edge = grid.mesh.edge(grid.mesh.gridVertNumber(1, 1), grid.mesh.gridVertNumber(2, 1));
    grid.surface.edges()[static_cast<uint32_t>(edge)].KnotInterval = 2.0;
    const std::string text = validity(ext);
    EXPECT_EQ(text.rfind("Grip G5", 0), std::string::npos);
    EXPECT_NE(text.find("has inconsistent knots in the cache: KnotVector( S: "), std::string::npos);

    // Without guarantee 4 only the member checks run.
    const BFunServices previous = installBFunServices(
        {&cxtest::standInGripKnots, &cxtest::standInRefresh, nullptr, [](Geometry&) { return false; }});
    EXPECT_EQ(validity(ext), "");
    installBFunServices(previous);
}

TEST(ExBFun, MissingServicesThrowNamingThem)
{
    const BFunServices previous = installBFunServices({});
    CorvexSurface surface;
    KnotVector knots;
    try {
        getGripKnots(surface, 0, knots);
        ADD_FAILURE() << "no throw";
    } catch (const cxex& e) {
        EXPECT_NE(e.getMessage().find("computeGripKnots"), std::string::npos);
    }
    EXPECT_THROW(requireBFunExtension(surface).checkValid(std::cout), cxex);
    installBFunServices(previous);
}

TEST(ExBFun, AppendsFollowUndoAndRedo)
{
    cxtest::BFunStandIns services;
    GridWithGrips target;
    GridWithGrips source;
    ExBFun& ext = requireBFunExtension(target.surface);
    cxtest::drainQueues(target.surface);
    std::string before;
    target.surface.writeToString(before);

    TopologyManip manip(target.surface);
    const OffsetMap offsets = manip.appendSurface(source.surface);
    manip.commitStep();
    EXPECT_EQ(offsets.at("grip_offset"), 16);
    // The appended surface had no extension: a fresh one queued its grips.
    EXPECT_EQ(sorted(ext.invalidFunctions()).front(), 16u);
    EXPECT_EQ(sorted(ext.invalidFunctions()).size(), 16u);
    cxtest::drainQueues(target.surface);
    EXPECT_NE(ext.bfunCache().shapeOf(31), kNoElem);
    EXPECT_EQ(validity(ext), "");

    manip.replay(false);
    EXPECT_EQ(ext.bfunCache().entries().size(), 16u);
    EXPECT_EQ(ext.elemCache().gripHeads().size(), 16u);
    EXPECT_EQ(validity(ext), "");
    std::string undone;
    target.surface.writeToString(undone);
    EXPECT_EQ(undone, before);

    manip.replay(true);
    EXPECT_EQ(sorted(ext.invalidFunctions()).size(), 16u);
    cxtest::drainQueues(target.surface);
    EXPECT_EQ(validity(ext), "");
}

TEST(ElemRef, AnswersThroughTheExtensionAndDefaultsWithout)
{
    CorvexSurface surface;
    ElemRef none(14, &surface);
    EXPECT_FALSE(none.exists());
    EXPECT_EQ(none.scale(), 1.0);
    EXPECT_EQ(none.shape(), kNoElem);
    BFunHandle noFunction(0, &surface);
    EXPECT_FALSE(noFunction.hasFunction());

    ExBFun& ext = requireBFunExtension(surface); // touches: handles look again
    const ElementIndex e = ext.elemCache().createElem(3, 1);
    ext.elemCache().setScale(e, 2.5);
    ext.elemCache().setOrigin(e, {1.0, 2.0, 3});
    EXPECT_TRUE(none.exists());
    EXPECT_EQ(none.scale(), 2.5);
    EXPECT_EQ(none.origin(), (ElemOrigin{1.0, 2.0, 3}));
    EXPECT_EQ(none.grip(), 3u);
    EXPECT_EQ(none.face(), 1u);
    EXPECT_FALSE(none.inherits());
    EXPECT_TRUE(ext.refersTo({static_cast<int32_t>(e), ELEM_INDEX_TYPE}));
    EXPECT_FALSE(ext.refersTo({static_cast<int32_t>(e), GRIP_INDEX_TYPE}));
    EXPECT_EQ(BFunHandle(3, &surface).firstElem(), e);
}

TEST(ExBFun, MergingInitialisesOnlyWhenEitherSideIs)
{
    cxtest::SurfaceWithGrips mine({{}, {}});
    cxtest::SurfaceWithGrips theirs({{}, {}, {}});
    auto options = kNoAppend;
    options["grip_offset"] = 2;
    auto* a = static_cast<ExBFun*>(createExtension(&mine.surface, ExBFun::kTypeId));
    auto* b = static_cast<ExBFun*>(createExtension(&theirs.surface, ExBFun::kTypeId));
    a->mergeAppended(*b, options);
    EXPECT_FALSE(a->isInitialized());
    EXPECT_FALSE(b->isInitialized());
    EXPECT_EQ(options.count("elem_offset0"), 0u);

    b->initialize();
    a->mergeAppended(*b, options);
    EXPECT_TRUE(a->isInitialized());
    EXPECT_EQ(a->invalidFunctions(), (Queue{0, 1, 2, 3, 4}));
    EXPECT_EQ(a->gripsNeedingRefresh(), (Queue{0, 1, 2, 3, 4}));
    EXPECT_EQ(options.at("elem_offset8"), 0);
}

namespace {
std::vector<uint32_t> gDeletedGrids;
}

TEST(ExBFun, FacesThatLostElemsLoseTheirPatchGrids)
{
    cxtest::BFunStandIns services;
    GridWithGrips grid;
    ExBFun& ext = requireBFunExtension(grid.surface);
    cxtest::drainQueues(grid.surface);
    const PatchGridServices previous = installPatchGridServices(
        {[](Geometry&, uint32_t face) { return face + 100; }, [](Geometry&, uint32_t) { return true; },
         [](Geometry&, uint32_t grid) { gDeletedGrids.push_back(grid); }, nullptr, nullptr});
    TopologyManip manip(grid.surface);
    // Grip 5 sits on vertex (1, 1): its Elems lie on the four faces round it.
    logRecord(manip, kGripDeleted, {5});
    std::sort(gDeletedGrids.begin(), gDeletedGrids.end());
    const std::vector<uint32_t> expected{
        static_cast<uint32_t>(grid.mesh.gridFace(0, 0)) + 100, static_cast<uint32_t>(grid.mesh.gridFace(1, 0)) + 100,
        static_cast<uint32_t>(grid.mesh.gridFace(0, 1)) + 100, static_cast<uint32_t>(grid.mesh.gridFace(1, 1)) + 100};
    std::vector<uint32_t> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(gDeletedGrids, sortedExpected);
    // A face that no longer exists keeps nothing to delete.
    gDeletedGrids.clear();
    ext.elemCache().createElem(7, 900);
    logRecord(manip, kGripDeleted, {7});
    EXPECT_EQ(std::count(gDeletedGrids.begin(), gDeletedGrids.end(), 1000u), 0);
    installPatchGridServices(previous);
}

TEST(ExBFun, AppendRecordsOutliveTheTransactionTheyWereCopiedFrom)
{
    cxtest::BFunStandIns services;
    GridWithGrips target;
    GridWithGrips source;
    ExBFun& ext = requireBFunExtension(target.surface);
    cxtest::drainQueues(target.surface);
    auto original = std::make_unique<TopologyManip>(target.surface);
    original->appendSurface(source.surface);
    original->commitStep();
    TopologyManip copy(*original);
    original.reset();
    copy.replay(false);
    EXPECT_EQ(ext.bfunCache().entries().size(), 16u);
    copy.replay(true);
    EXPECT_EQ(sorted(ext.invalidFunctions()).size(), 16u);
    cxtest::drainQueues(target.surface);
    EXPECT_EQ(validity(ext), "");
}
