#include "StarCacheHarness.h"

#include "bfun/BFunServices.h"
#include "bfun/StarCache.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/FnGrip.h"
#include "navigation/Boundary.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cx4 {

// Reaches the members that the checks look at, so a test can spoil a sound cache in one place.
class StarCacheTestAccess {
public:
    // These accessors return references into the live cache, so a write through them skips the
    // cache's own upkeep. starFaces (star to faces) and faceStars (face to stars) mirror each
    // other: a test that changes one alone creates a mismatch.
    static StarCache::ElementLists& starFaces(StarCache& c) { return c.mStarFaces; }
    static StarCache::ElementLists& faceStars(StarCache& c) { return c.mFaceStars; }
    static StarCache::ElementLists& vertSpokesKey(StarCache& c) { return c.mVertSpokesKey; }
    static IdSet& dirtyVerts(StarCache& c) { return c.mDirtyVerts; }
    static std::vector<uint32_t>& pendingVerts(StarCache& c) { return c.mPendingVerts; }
    static Boundary& starSpokes(StarCache& c) { return *c.mStarSpokes; }
};

} // namespace cx4

namespace {

using cx4::StarCache;
using cx4::StarCacheTestAccess;
using cx4::TopoI;
using cxtest::describeStarCache;

constexpr int32_t kVert = cx4::VERT_INDEX_TYPE;
constexpr int32_t kFace = cx4::FACE_INDEX_TYPE;
constexpr int32_t kGrip = cx4::GRIP_INDEX_TYPE;

// The text and the verdict are separate results: a cache can produce a line and still count as
// valid, as the one-sided mention case below shows. Callers that need the verdict pass `valid`.
std::string checkText(const StarCache& cache, bool* valid = nullptr)
{
    std::ostringstream out;
    const bool result = cache.checkValid(out);
    if (valid != nullptr)
        *valid = result;
    return out.str();
}

// Sorted records of one boundary's segments: {source, spoke, turn, distance} by slot order.
std::vector<cx4::StarIsoRecord> records(const cx4::ElementList<cx4::StarIsoRecord>& list)
{
    std::vector<cx4::StarIsoRecord> out;
    // Slot order need not be the order along a spoke, so callers that compare distances sort them
    // first.
    for (auto it = list.begin(); !it.atEnd(); ++it)
        out.push_back(list[it.index()]);
    return out;
}

class StarCacheTest : public ::testing::Test {
protected:
    cx4::CorvexSurface surface;
    cxtest::StarServicesStandIn services{4.0};

    // A fresh cache of the surface, rebuilt and brought up to date.
    std::string rebuiltDescription()
    {
        StarCache fresh(&surface);
        fresh.rebuildAll();
        fresh.update();
        EXPECT_EQ(checkText(fresh), "");
        return describeStarCache(fresh);
    }
};

TEST_F(StarCacheTest, RegularVerticesKeepNoEntryAndAGridIsValid)
{
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 4, 4);
    cxtest::addVertexGrips(surface);
    StarCache cache(&surface);

    const uint32_t middle = static_cast<uint32_t>(grid.gridVert(2, 2));
    // computeStarEntry decides only whether the vertex is a star. Whatever the answer, the vertex
    // is left dirty, because spokes from an earlier state might still have to go;
    // rebuildDirtySources then clears the mark and, for a regular vertex, leaves no spokes.
    cache.computeStarEntry(middle);
    EXPECT_FALSE(cache.hasStarFaces(middle));
    EXPECT_TRUE(cache.dirtyVerts().contains(middle)); // its spokes are still rebuilt
    cache.rebuildDirtySources();
    EXPECT_FALSE(cache.hasVertSpokes(middle));
    EXPECT_TRUE(cache.dirtyVerts().empty());

    cache.rebuildAll();
    // 4 x 4 faces have 5 x 5 = 25 vertices, and each vertex has one grip, so both queues hold 25
    // before the update.
    EXPECT_EQ(cache.pendingVerts().size(), 25u);
    EXPECT_EQ(cache.pendingGrips().size(), 25);
    cache.update();
    // The empty maps cover the border too: vertices on the edge of the grid do not count as stars
    // either.
    EXPECT_TRUE(cache.starFaces().empty());
    EXPECT_TRUE(cache.faceStars().empty());
    EXPECT_EQ(cache.starIsoData().size(), 0u);
    EXPECT_TRUE(cache.gripStarSpokes().empty());
    bool valid = false;
    EXPECT_EQ(checkText(cache, &valid), "");
    EXPECT_TRUE(valid);
}

TEST_F(StarCacheTest, StarEntrySpokesAndCapsOfAValenceFiveStar)
{
    cx4::TopologyManip manip(surface);
    cxtest::buildStarPatch(manip, 5, 3);
    cxtest::addVertexGrips(surface);
    StarCache cache(&surface);
    cache.rebuildAll();
    cache.update();

    // The faces sharing a vertex with a face round the star: 2 x 2 in each sector.
    ASSERT_TRUE(cache.hasStarFaces(0));
    const std::vector<uint32_t>& faces = cache.starFaces().at(0);
    // Four faces in each of five sectors make 20. Faces further out share no vertex with the
    // innermost ones and stay off the list.
    EXPECT_EQ(faces.size(), 20u);
    EXPECT_TRUE(std::is_sorted(faces.begin(), faces.end()));
    // faceStars is the reverse of starFaces, so each listed face must name vertex 0 and nothing
    // else.
    for (const uint32_t face : faces)
        EXPECT_EQ(cache.faceStars().at(face), std::vector<uint32_t>{0});
    EXPECT_TRUE(cache.irregularStars().empty());
    EXPECT_EQ(cache.starFaces().size(), 1u); // no other vertex is a star point

    // Five spokes of three unit steps each before the walk leaves the mesh.
    const std::vector<cx4::StarIsoRecord> spokes = records(cache.starIsoData());
    // A record's distance is measured from the source to the start of its segment, hence 0, 1 and
    // 2 for three unit steps. The longest function is 4.0 here, so it is the end of the mesh that
    // stops the walk and not the length.
    for (int32_t spoke = 0; spoke < 5; ++spoke) {
        std::vector<double> distances;
        for (const cx4::StarIsoRecord& r : spokes)
            if (r.spoke == spoke)
                distances.push_back(r.distance);
        std::sort(distances.begin(), distances.end());
        EXPECT_EQ(distances, (std::vector<double>{0.0, 1.0, 2.0})) << "spoke " << spoke;
    }
    // Caps: the first two segments carry 0, the third the length of the cap's second step.
    const std::vector<cx4::StarIsoRecord> caps = records(cache.capIsoData());
    for (int32_t spoke = 0; spoke < 5; ++spoke)
        for (const int32_t turn : {1, 3}) {
            // Caps leave a spoke to two sides, told apart by turn 1 and 3, and each side is
            // checked by itself. Records of several caps are mixed in the list, so sorting brings
            // the smallest distances to the front.
            std::vector<double> distances;
            for (const cx4::StarIsoRecord& r : caps)
                if (r.spoke == spoke && r.turn == turn)
                    distances.push_back(r.distance);
            std::sort(distances.begin(), distances.end());
            // At least three, not exactly three: only the three smallest distances are pinned down
            // below, and the assertion keeps the indexing in range.
            ASSERT_GE(distances.size(), 3u) << "spoke " << spoke << " turn " << turn;
            EXPECT_EQ(distances[0], 0.0);
            EXPECT_EQ(distances[1], 0.0);
            EXPECT_EQ(distances[2], 1.0);
        }
    for (const cx4::StarIsoRecord& r : spokes)
        EXPECT_EQ(r.source, (TopoI{0, kVert}));
    EXPECT_EQ(checkText(cache), "");
}

// The list of supported faces does not depend on the longest function, so the star keeps its entry
// at length 0. Spokes and caps do depend on it and get no records, and the service for dependent
// grips is not asked.
TEST_F(StarCacheTest, LongestZeroRecordsNoSegmentAndQueuesNoGrip)
{
    cxtest::StarServicesStandIn none(0.0);
    cx4::TopologyManip manip(surface);
    cxtest::buildStarPatch(manip, 3, 2);
    cxtest::addVertexGrips(surface);
    StarCache cache(&surface);
    cache.rebuildAll();
    // The two stages are run one after the other by hand: updatePending turns queued vertices into
    // entries and marks them, and rebuildDirtySources walks from the marked ones. Swapping them
    // would leave the walks without the new entries.
    cache.updatePending();
    cache.rebuildDirtySources();
    EXPECT_TRUE(cache.hasStarFaces(0));
    EXPECT_EQ(cache.starIsoData().size(), 0u);
    EXPECT_EQ(cache.capIsoData().size(), 0u);
    EXPECT_EQ(cxtest::StarServicesStandIn::dependencyCalls, 0);
}

TEST_F(StarCacheTest, ResetsDropsAndLookups)
{
    cx4::TopologyManip manip(surface);
    cxtest::buildStarPatch(manip, 3, 3);
    const cxtest::TestMesh tee = cxtest::buildTJunctionGrid(manip);
    cxtest::addVertexGrips(surface);
    StarCache cache(&surface);
    cache.rebuildAll();
    cache.update();

    // A face that only the star supports loses its entry with the star's.
    ASSERT_TRUE(cache.hasStarFaces(0));
    const uint32_t face = cache.starFaces().at(0).front();
    EXPECT_TRUE(cache.faceTouchesStar(face));
    // 12345 is there to show that gatherFaceStars adds to the set it is given and does not empty
    // it first.
    std::set<uint32_t> gathered = {12345};
    cache.gatherFaceStars(face, gathered);
    EXPECT_EQ(gathered, (std::set<uint32_t>{0, 12345}));
    // The flag decides whether the vertex is queued for a new entry. With false the entry, its
    // mirror in faceStars and its spokes go, and the vertex is marked dirty, but nothing will
    // compute the entry again until somebody queues it.
    cache.resetVert(0, false);
    EXPECT_FALSE(cache.hasFaceStars(face));
    EXPECT_FALSE(cache.faceTouchesStar(face));
    EXPECT_TRUE(cache.pendingVerts().empty());
    EXPECT_TRUE(cache.dirtyVerts().contains(0));
    EXPECT_FALSE(cache.hasVertSpokes(0));

    // A vertex without entries is still marked.
    cache.resetVert(7, false);
    EXPECT_TRUE(cache.pendingVerts().empty());
    EXPECT_TRUE(cache.dirtyVerts().contains(7));

    // An edge with two segments of one source drops it once and leaves nothing behind.
    cache.resetVert(0, true);
    cache.update();
    ASSERT_TRUE(cache.hasVertSpokes(0));
    const cx4::IsoSegment first = cache.starSpokes().getIsoSeg(cache.vertSpokesKey().at(0).at(0));
    // mElement is an edge index only for a segment of kind kOnEdge, so this must hold before it is
    // handed to dropSpokesOnEdge.
    ASSERT_EQ(first.mKind, cx4::IsoSegment::kOnEdge);
    const std::string before = describeStarCache(cache);
    // One edge is enough to take down the whole source: the spokes and caps of vertex 0 go,
    // including those that do not run on this edge. The dirty mark left behind is what lets update
    // restore the same description.
    cache.dropSpokesOnEdge(static_cast<uint32_t>(first.mElement));
    EXPECT_FALSE(cache.hasVertSpokes(0));
    EXPECT_TRUE(cache.vertCapsKey().empty());
    EXPECT_EQ(cache.starIsoData().size(), 0u);
    EXPECT_TRUE(cache.dirtyVerts().contains(0));
    EXPECT_EQ(checkText(cache), "");
    cache.update();
    EXPECT_EQ(describeStarCache(cache), before);

    // A star at a T-junction link, not a corner, still touches the face.
    StarCacheTestAccess::starFaces(cache)[static_cast<uint32_t>(tee.vert(4))] = {
        static_cast<uint32_t>(tee.face(2))};
    // The entry was written to starFaces alone and faceStars was not told of it.
    EXPECT_TRUE(cache.faceTouchesStar(static_cast<uint32_t>(tee.face(2))));
}

TEST_F(StarCacheTest, AppendedFaceSourcesKeepTheirType)
{
    cx4::TopologyManip manip(surface);
    cxtest::buildStarPatch(manip, 5, 2);
    cxtest::addVertexGrips(surface);
    StarCache cache(&surface);
    cache.rebuildAll();
    cache.update();

    cx4::CorvexSurface other;
    {
        cx4::TopologyManip otherManip(other);
        cxtest::buildPentagon(otherManip);
    }
    cxtest::addVertexGrips(other);
    StarCache otherCache(&other);
    otherCache.rebuildAll();
    // The flag marks the face dirty after the drop, and update then walks from it. Without the
    // call no test data would have a face as its source.
    otherCache.dropFaceSpokes(0, true); // the pentagon becomes a source
    otherCache.update();
    ASSERT_TRUE(otherCache.hasFaceSpokes(0));

    cx4::OffsetMap offsets;
    surface.appendGeometry(other, offsets);
    surface.appendExtensions(other, offsets);
    // The offsets have to be filled before the cache can use them: appendGeometry and
    // appendExtensions write them, and appendFrom shifts the indices of the other cache by them.
    // Face 0 of the other surface becomes faceOffset + 0.
    cache.appendFrom(otherCache, offsets);
    const int32_t faceOffset = offsets.at("face_offset");
    const int32_t vertOffset = offsets.at("vert_offset");
    EXPECT_TRUE(cache.hasFaceSpokes(static_cast<uint32_t>(faceOffset)));
    int32_t faceRecords = 0;
    for (const cx4::StarIsoRecord& r : records(cache.starIsoData())) {
        if (r.source.type == kFace) {
            EXPECT_EQ(r.source.index, faceOffset);
            ++faceRecords;
        } else {
            EXPECT_EQ(r.source, (TopoI{0, kVert}));
        }
    }
    EXPECT_GT(faceRecords, 0);
    // If the vertex offset were 0, a face source wrongly shifted as a vertex would land on vertex
    // 0 and pass for the star's own record in the loop above.
    EXPECT_LT(0, vertOffset);
    EXPECT_EQ(checkText(cache), "");
}

TEST_F(StarCacheTest, ValidityLinesOfSpoiledCaches)
{
    cx4::TopologyManip manip(surface);
    cxtest::buildStarPatch(manip, 5, 3);
    cxtest::addVertexGrips(surface);
    const StarCache::ElementLists* sound = nullptr;
    StarCache reference(&surface);
    reference.rebuildAll();
    reference.update();
    sound = &reference.starFaces();
    const uint32_t face = sound->at(0).front();
    const uint32_t firstSeg = reference.vertSpokesKey().at(0).at(0);
    const uint32_t secondSeg = reference.vertSpokesKey().at(0).at(1);
    // The record number of the second segment is read from the sound cache, because the sharing
    // case overwrites it and then expects this very number to be reported as referenced by nobody.
    const uint32_t secondData = static_cast<uint32_t>(reference.starSpokes().getSegFrame(secondSeg));
    const std::string f = std::to_string(face);

    // `spoil` is a plain function pointer, which only a lambda without captures converts to. That
    // is why the face and segment numbers arrive as parameters. `lines` is the complete expected
    // text and `valid` the expected verdict.
    struct Case {
        const char* name;
        void (*spoil)(StarCache&, uint32_t face, uint32_t firstSeg, uint32_t secondSeg);
        std::string lines;
        bool valid;
    };
    // The expected lines are put together from the slot numbers of `reference`, so they hold only
    // as long as copying a cache keeps its slots.
    const std::vector<Case> cases = {
        {"star neither queued nor cached",
         [](StarCache& c, uint32_t, uint32_t, uint32_t) {
             // Both directions of the mapping are removed; leaving faceStars in place would add
             // lines about one-sided support to the one wanted here.
             StarCacheTestAccess::starFaces(c).erase(0);
             StarCacheTestAccess::faceStars(c).clear();
         },
         "V0 is a star point, is not listed as an invalid star point, and has no cached "
         "neighborhood information.\n",
         false},
        {"star queued without an entry",
         [](StarCache& c, uint32_t, uint32_t, uint32_t) {
             StarCacheTestAccess::starFaces(c).erase(0);
             StarCacheTestAccess::faceStars(c).clear();
             // A star waiting in the queue is work still to be done, not a defect, so the missing
             // entry raises no line and the cache stays valid. The previous case differs only in
             // this push.
             StarCacheTestAccess::pendingVerts(c).push_back(0);
         },
         "", true},
        {"one-sided mention",
         [](StarCache& c, uint32_t face, uint32_t, uint32_t) {
             auto& list = StarCacheTestAccess::starFaces(c)[0];
             // Only the star's list loses the face; the face still names the star. This is
             // reported, yet the verdict stays valid.
             list.erase(std::find(list.begin(), list.end(), face));
         },
         "F" + f + " claims that V0 supports it, but that vertex does not mention the face.\n",
         true},
        {"stage 1 failure ends the check",
         [](StarCache& c, uint32_t face, uint32_t, uint32_t) {
             // One write breaks two rules: vertex 4000 does not exist, and the face does not name
             // it in return. The expected text holds these two lines and nothing about the dirty
             // mark set next.
             StarCacheTestAccess::starFaces(c)[4000] = {face};
             StarCacheTestAccess::dirtyVerts(c).insert(0); // a stage 3 failure, not reached
         },
         "V4000 is in the map but does not exist.\nV4000 claims F" + f +
             " is supported by it, but that face doesn't mention the support.\n",
         false},
        {"dirty source with segments",
         [](StarCache& c, uint32_t, uint32_t, uint32_t) {
             // The expected text of this case, thirty times x, is a marker and not real output.
             // The loop below recognises it and searches for single lines, since the number of
             // repeated lines depends on how many records the star has.
             StarCacheTestAccess::dirtyVerts(c).insert(0);
         },
         std::string(30, 'x'), false},
        {"two segments share a record",
         [](StarCache& c, uint32_t, uint32_t firstSeg, uint32_t secondSeg) {
             cx4::Boundary& b = StarCacheTestAccess::starSpokes(c);
             // The second segment now points to the first one's record, which leaves its own
             // record without an owner. That is why one write yields two lines.
             b.setSegFrame(secondSeg, b.getSegFrame(firstSeg));
         },
         "BSeg" + std::to_string(secondSeg) + " references element " +
             std::to_string(reference.starSpokes().getSegFrame(firstSeg)) +
             " in mStarIsoData, but is not the first BSeg to do so.\nData index " +
             std::to_string(secondData) +
             " in mStarIsoData exists, but no element in the boundary references its data.\n",
         false},
        {"segment listed twice",
         [](StarCache& c, uint32_t, uint32_t firstSeg, uint32_t) {
             // The spokes key must list a segment once. The extra entry is reported twice, as a
             // wrong count for the segment and as a repeated reference.
             StarCacheTestAccess::vertSpokesKey(c)[0].push_back(firstSeg);
         },
         "Expected 1 entry in the spokes key vector for BSeg" + std::to_string(firstSeg) +
             " but found 2.\nBSeg" + std::to_string(firstSeg) +
             " is referenced multiple times in the keys.\n",
         false},
    };
    for (const Case& c : cases) {
        // Each case spoils its own copy, so no damage carries over to the next one, and the empty
        // check text proves that the copy was sound before.
        StarCache cache(reference, &surface);
        ASSERT_EQ(checkText(cache), "");
        c.spoil(cache, face, firstSeg, secondSeg);
        // Starts as the opposite of the expected verdict, so the comparison at the end passes only
        // if checkText has really written it.
        bool valid = !c.valid;
        const std::string text = checkText(cache, &valid);
        if (c.lines == std::string(30, 'x')) {
            // Every record of the star's spokes and caps is stale: one line each.
            EXPECT_NE(text.find("V0 claims to need an update, but has an entry in mStarIsoData "
                                "already. Stale data?\n"),
                      std::string::npos)
                << c.name;
            EXPECT_NE(text.find("V0 claims to need an update, but has an entry in mCapIsoData "
                                "already. Stale data?\n"),
                      std::string::npos)
                << c.name;
        } else {
            EXPECT_EQ(text, c.lines) << c.name;
        }
        EXPECT_EQ(valid, c.valid) << c.name;
    }
}

TEST_F(StarCacheTest, DroppingAllSpokesAlsoDropsTheCapsOfTheSourcesItMarks)
{
    cx4::TopologyManip manip(surface);
    cxtest::buildStarPatch(manip, 5, 3);
    cxtest::addVertexGrips(surface);
    StarCache cache(&surface);
    cache.rebuildAll();
    cache.update();
    const std::string before = describeStarCache(cache);
    ASSERT_GT(cache.capIsoData().size(), 0u);

    // A dirty source must have no records left, in the spokes or in the caps; checkValid calls
    // such records stale. Dropping the spokes therefore has to take the caps of the same sources
    // along, or the check four lines down would report them.
    cache.dropAllStarSpokes();
    EXPECT_TRUE(cache.dirtyVerts().contains(0));
    EXPECT_TRUE(cache.vertCapsKey().empty());
    EXPECT_EQ(cache.capIsoData().size(), 0u);
    EXPECT_EQ(checkText(cache), ""); // no stale cap records behind a dirty source
    cache.update();
    EXPECT_EQ(describeStarCache(cache), before);
}

TEST_F(StarCacheTest, FollowsIntervalRecordsByTheLongestFunction)
{
    cx4::TopologyManip build(surface);
    const cxtest::TestMesh mesh = cxtest::buildStarPatch(build, 3, 3);
    cxtest::addVertexGrips(surface);
    // The surface owns the host through the unique_ptr and hands back a plain pointer, which is
    // good for as long as the extension stays installed. The host hears only of later changes, so
    // its cache is filled by hand with rebuildAll.
    auto* host = static_cast<cxtest::StarCacheHost*>(
        surface.setExtension(std::make_unique<cxtest::StarCacheHost>(&surface)));
    StarCache& cache = host->cache;
    cache.rebuildAll();
    cache.update();

    // An interval at most as long as the longest function changes nothing by itself.
    const int32_t farEdge = mesh.edge(3, 16); // (3, 0) to (3, 1) of sector 0, on the border
    // Looking at the size alone would miss records that were dropped and written again, so the
    // generation is compared.
    const int32_t generation = cache.starIsoData().generation();
    {
        cx4::TopologyManip manip(surface);
        // 4.0 equals the longest function, which makes this the upper end of the harmless range;
        // 4.5 below is the first value tried beyond it. The checks run before commitStep because
        // the host has already followed the record when setInterval returns.
        manip.setInterval(farEdge, 4.0);
        EXPECT_TRUE(cache.dirtyVerts().empty());
        EXPECT_EQ(cache.starIsoData().generation(), generation);
        manip.commitStep();
    }
    cache.update();
    EXPECT_EQ(describeStarCache(cache), rebuiltDescription());

    // A longer one marks every source and drops its spokes and caps.
    cx4::TopologyManip manip(surface);
    // Where the edge lies makes no difference: it is on the border, yet an interval above 4.0
    // still clears the records of every source and leaves them to be walked again.
    manip.setInterval(farEdge, 4.5);
    EXPECT_TRUE(cache.dirtyVerts().contains(0));
    EXPECT_EQ(cache.starIsoData().size(), 0u);
    EXPECT_EQ(cache.capIsoData().size(), 0u);
    EXPECT_EQ(checkText(cache), "");
    manip.commitStep();
    cache.update();
    EXPECT_EQ(describeStarCache(cache), rebuiltDescription());
}

TEST_F(StarCacheTest, RenumberingMovesEntriesAndNeverOntoMinusOne)
{
    cx4::TopologyManip manip(surface);
    cxtest::buildStarPatch(manip, 5, 3);
    cxtest::addVertexGrips(surface);
    StarCache cache(&surface);
    cache.rebuildAll();
    cache.update();
    const std::string before = describeStarCache(cache);

    // A pair that keeps its element changes nothing.
    cache.renumber({{TopoI{0, kVert}, TopoI{0, kVert}}, {TopoI{3, kFace}, TopoI{3, kFace}},
                    {TopoI{0, kGrip}, TopoI{0, kGrip}}});
    EXPECT_EQ(describeStarCache(cache), before);

    // A move takes the entry, its spokes and records along.
    {
        StarCache moved(cache, &surface);
        // The surface has no vertex 700. Renumbering works on the indices held by the cache and
        // does not ask the mesh, so this copy is looked at directly and not passed to checkText.
        moved.renumber({{TopoI{0, kVert}, TopoI{700, kVert}}});
        EXPECT_FALSE(moved.hasStarFaces(0));
        EXPECT_TRUE(moved.hasStarFaces(700));
        EXPECT_TRUE(moved.hasVertSpokes(700));
        for (const auto& [face, stars] : moved.faceStars())
            EXPECT_EQ(stars, std::vector<uint32_t>{700}) << face;
        for (const cx4::StarIsoRecord& r : records(moved.starIsoData()))
            EXPECT_EQ(r.source, (TopoI{700, kVert}));
    }

    // A vertex mapped to another kind loses its entries; -1 stays only in the queue and the
    // dirty set.
    cache.resetVert(0, true);
    cache.update();
    cache.resetVert(0, true); // queued and dirty, entry gone
    cache.updatePending();    // entry back, still dirty
    ASSERT_TRUE(cache.hasStarFaces(0));
    cache.rebuildDirtySources();
    // Vertex 0 is put into the queue and the dirty set by hand while its entry and spokes are
    // alive, so that a single renumbering meets all the places where a vertex index is kept.
    StarCacheTestAccess::pendingVerts(cache).push_back(0);
    StarCacheTestAccess::dirtyVerts(cache).insert(0);
    // A vertex mapped to a face has no vertex index to move to, so it counts as -1, which reads
    // 0xFFFFFFFF as a uint32_t. An entry filed under that key would mix up the data of several
    // lost vertices, so the maps drop it.
    cache.renumber({{TopoI{0, kVert}, TopoI{5, kFace}}});
    EXPECT_FALSE(cache.hasStarFaces(0));
    EXPECT_FALSE(cache.hasStarFaces(0xFFFFFFFFu));
    EXPECT_TRUE(cache.faceStars().empty());
    EXPECT_FALSE(cache.hasVertSpokes(0));
    EXPECT_FALSE(cache.hasVertSpokes(0xFFFFFFFFu));
    EXPECT_EQ(cache.starIsoData().size(), 0u);
    EXPECT_EQ(cache.capIsoData().size(), 0u);
    EXPECT_EQ(cache.pendingVerts(), std::vector<uint32_t>{0xFFFFFFFFu});
    EXPECT_TRUE(cache.dirtyVerts().contains(0xFFFFFFFFu));
    EXPECT_FALSE(cache.dirtyVerts().contains(0));
    // Readers skip the -1.
    cache.update();
    EXPECT_TRUE(cache.pendingVerts().empty());
}

TEST_F(StarCacheTest, RenumberingRecordsAreFollowedBothWays)
{
    {
        cx4::TopologyManip build(surface);
        cxtest::buildStarPatch(build, 5, 2);
    }
    cxtest::addVertexGrips(surface);
    auto* host = static_cast<cxtest::StarCacheHost*>(
        surface.setExtension(std::make_unique<cxtest::StarCacheHost>(&surface)));
    StarCache& cache = host->cache;
    cache.rebuildAll();
    cache.update();
    const std::string before = describeStarCache(cache);

    // A hand-written record: vertex 0 becomes 600.
    cx4::TopologyManip manip(surface);
    // The ints are logged between beginChange and notifyChange, so the record is complete when the
    // host is told of it. They name the kind first, then the old and the new index.
    manip.beginChange(cx4::kRenumbered);
    for (const int32_t value : {kVert, 0, 600, -1})
        manip.logInt(value);
    manip.notifyChange();
    manip.commitStep();
    EXPECT_FALSE(cache.hasStarFaces(0));
    EXPECT_TRUE(cache.hasStarFaces(600));
    EXPECT_TRUE(cache.hasVertSpokes(600));

    // Going backwards, the host asks for the reversed map, 600 to 0, and the cache returns to its
    // earlier description. The mesh itself still calls the vertex 0 throughout, so a rebuilt cache
    // would be no yardstick while the cache says 600.
    manip.replay(false);
    EXPECT_EQ(describeStarCache(cache), before);
    manip.replay(true);
    EXPECT_TRUE(cache.hasStarFaces(600));
}

TEST_F(StarCacheTest, GripCutsMoveWithTheirGripButNotOntoMinusOne)
{
    cxtest::StarServicesStandIn wide(4.0, 6, 3);
    cx4::TopologyManip manip(surface);
    cxtest::buildStarPatch(manip, 5, 3);
    cxtest::addVertexGrips(surface);
    StarCache cache(&surface);
    cache.rebuildAll();
    cache.update();
    ASSERT_FALSE(cache.gripStarSpokes().empty());
    const uint32_t grip = cache.gripStarSpokes().begin()->first;
    const int32_t count = static_cast<int32_t>(cache.gripStarSpokes().at(grip).size());
    EXPECT_EQ(count % 4, 0);

    StarCache moved(cache, &surface);
    moved.renumber({{TopoI{static_cast<int32_t>(grip), kGrip}, TopoI{900, kGrip}}});
    EXPECT_EQ(moved.gripStarSpokes().count(grip), 0u);
    EXPECT_EQ(static_cast<int32_t>(moved.gripStarSpokes().at(900).size()), count);

    // Puts the grip among the pending ones, so that the next renumbering has a pending mark to
    // turn into -1 as well as cuts to drop. The pending set keeps the -1, while the cuts and the
    // flagged set must not contain it.
    cache.invalidateGrip(grip);
    cache.renumber({{TopoI{static_cast<int32_t>(grip), kGrip}, TopoI{2, kVert}}});
    EXPECT_TRUE(cache.pendingGrips().contains(0xFFFFFFFFu));
    EXPECT_EQ(cache.gripStarSpokes().count(0xFFFFFFFFu), 0u);
    EXPECT_FALSE(cache.flaggedGrips().contains(0xFFFFFFFFu));
}

// A grip's cuts of one kind are found when asked for, on the settled spokes, and equal what the
// whole update finds; the other kind and the other grips wait. A copy traded back in whole is
// the cache it was taken from.
TEST_F(StarCacheTest, AGripsCutsOfOneKindAreFoundWhenAskedFor)
{
    cxtest::StarServicesStandIn wide(4.0, 6, 3);
    cx4::TopologyManip manip(surface);
    cxtest::buildStarPatch(manip, 5, 3);
    cxtest::addVertexGrips(surface);
    StarCache whole(&surface);
    whole.rebuildAll();
    whole.update();
    ASSERT_FALSE(whole.gripStarSpokes().empty());
    ASSERT_FALSE(whole.gripCapSpokes().empty());

    // This cache is never given an update call. The cut queries below have to settle the spokes
    // and find the cuts on their own.
    StarCache asked(&surface);
    asked.rebuildAll();
    const int32_t grips = asked.pendingGrips().size();
    ASSERT_GT(grips, 0);
    // Caps come first on purpose: after that pass the star cuts must still be waiting, which the
    // block at the end of the loop checks. The second pass then settles the star cuts.
    for (const auto& [kind, caps] : {std::pair{"cap", true}, std::pair{"star", false}}) {
        const StarCache::GripHitMap& expected = caps ? whole.gripCapSpokes() : whole.gripStarSpokes();
        for (uint32_t grip = 0; grip < static_cast<uint32_t>(grips); ++grip) {
            const auto found = expected.find(grip);
            const int32_t count = caps ? asked.capCutCount(grip) : asked.starCutCount(grip);
            // A grip missing from the expected map must have no cuts. Once this holds, a count
            // above 0 also means that `found` is a real entry, so the loop below may dereference
            // it.
            ASSERT_EQ(count, found == expected.end() ? 0 : static_cast<int32_t>(found->second.size()))
                << kind << " cuts of grip " << grip;
            for (int32_t i = 0; i < count; ++i) {
                const cx4::GripSegHit hit =
                    caps ? asked.getCapCut(grip, static_cast<uint32_t>(i)) : asked.getStarCut(grip, static_cast<uint32_t>(i));
                EXPECT_EQ(hit.direction, found->second[static_cast<std::size_t>(i)].direction);
                EXPECT_EQ(hit.distance, found->second[static_cast<std::size_t>(i)].distance);
            }
        }
        if (caps) {
            EXPECT_TRUE(asked.pendingCapGrips().empty());
            EXPECT_EQ(asked.pendingGrips().size(), grips); // the star cuts still wait
            EXPECT_TRUE(asked.gripStarSpokes().empty());
            // The cap pass alone already flags the same number of grips as the whole update does.
            EXPECT_EQ(asked.flaggedGrips().size(), whole.flaggedGrips().size());
        }
    }
    EXPECT_EQ(describeStarCache(asked), describeStarCache(whole));

    StarCache traded(&surface);
    // The contents change places, so `traded` now describes the settled cache and `asked` the
    // empty one it was traded for. Caches of two different surfaces refuse the swap, as their
    // indices mean different elements.
    traded.swapContents(asked);
    EXPECT_EQ(describeStarCache(traded), describeStarCache(whole));
    EXPECT_EQ(describeStarCache(asked), describeStarCache(StarCache(&surface)));
    cx4::CorvexSurface other;
    StarCache elsewhere(&other);
    EXPECT_THROW(traded.swapContents(elsewhere), cxex);
}

// The surface's own cache through the request service: once one grip was asked, only the
// grips the service lists have knot requests, so the guarantee enforcement asks no other; so
// too once every grip's cuts were found and none waits.
TEST_F(StarCacheTest, OnlyTheListedGripsHaveKnotRequests)
{
    cxtest::StarServicesStandIn wide(4.0, 6, 3);
    cx4::TopologyManip manip(surface);
    cxtest::buildStarPatch(manip, 5, 3);
    cxtest::addVertexGrips(surface);
    const cx4::BFunServices services = cx4::bfunServices();
    ASSERT_NE(services.gripsWithInsertions, nullptr);
    const int32_t grips = cx4::FnGrip(surface).getGripCount();
    std::vector<int32_t> directions;
    std::vector<double> distances;
    // The answer is not looked at. This first request is there to bring the surface's cache into
    // the state where a single grip has been asked.
    services.getGripInsertions(surface, 0, directions, distances);
    // The first round ends with every grip asked, and that is the state the second round starts
    // from.
    for (const char* when : {"one grip asked", "every grip asked"}) {
        SCOPED_TRACE(when);
        std::vector<uint32_t> listed;
        services.gripsWithInsertions(surface, listed);
        EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
        // A service that simply listed every grip would pass the search below, so the list has to
        // be shorter than the grip count.
        EXPECT_LT(listed.size(), static_cast<std::size_t>(grips));
        int32_t asking = 0;
        for (uint32_t grip = 0; grip < static_cast<uint32_t>(grips); ++grip) {
            directions.clear();
            distances.clear();
            if (services.getGripInsertions(surface, grip, directions, distances)) {
                ++asking;
                // Only this direction is required: a grip with requests must be listed, but a
                // listed grip may turn out to have none. The binary search relies on the order
                // checked above.
                EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), grip)) << "grip " << grip;
            }
        }
        EXPECT_GT(asking, 0);
    }
}

// Spokes reach as far as the longest function; once a longer one appears they are walked
// again, or the cuts of the longer functions beyond their old ends would be missed.
TEST_F(StarCacheTest, ALongerLongestFunctionWalksTheSpokesAgain)
{
    cxtest::StarServicesStandIn shortWalks(1.0, 6, 2);
    cx4::TopologyManip manip(surface);
    cxtest::buildStarPatch(manip, 5, 3);
    cxtest::addVertexGrips(surface);
    StarCache cache(&surface);
    cache.rebuildAll();
    cache.update();
    const uint32_t shortSpokes = cache.starIsoData().size();

    cxtest::StarServicesStandIn::longest = 2.5;
    // No record, drop or queueing tells the cache of the change; update has to compare the new
    // length with the one it last walked. With unit intervals a reach of 2.5 takes three steps, as
    // two cover only 2.0.
    cache.update();
    EXPECT_GT(cache.starIsoData().size(), shortSpokes);
    EXPECT_EQ(cache.walkedLength(), 2.5);
    EXPECT_EQ(describeStarCache(cache), rebuiltDescription());
    EXPECT_EQ(checkText(cache), "");
}

TEST_F(StarCacheTest, AppendThenTruncateGivesBackTheCache)
{
    cx4::TopologyManip manip(surface);
    cxtest::buildStarPatch(manip, 5, 3);
    cxtest::addVertexGrips(surface);
    StarCache cache(&surface);
    cache.rebuildAll();
    cache.update();
    const std::string before = describeStarCache(cache);

    cx4::CorvexSurface other;
    {
        cx4::TopologyManip otherManip(other);
        cxtest::buildStarPatch(otherManip, 3, 2);
        cxtest::buildTJunctionGrid(otherManip);
    }
    cxtest::addVertexGrips(other);
    StarCache otherCache(&other);
    otherCache.rebuildAll();
    otherCache.update();

    cx4::OffsetMap offsets;
    surface.appendGeometry(other, offsets);
    surface.appendExtensions(other, offsets);
    // appendFrom needs the grip offset too, and the last line of this test shows it throwing when
    // offsets are missing.
    ASSERT_EQ(offsets.count("grip_offset"), 1u);
    cache.appendFrom(otherCache, offsets);
    EXPECT_EQ(checkText(cache), "");
    EXPECT_EQ(describeStarCache(cache), rebuiltDescription());

    // Undone in the reverse order of the append: the cache lets go of the appended elements first,
    // then the extensions and the geometry remove them.
    cache.truncateTo(offsets);
    surface.removeAppendedExtensions(other, offsets);
    surface.removeAppended(offsets);
    EXPECT_EQ(describeStarCache(cache), before);
    EXPECT_EQ(checkText(cache), "");

    // An empty cache appended only clears dirty marks at and above the offsets.
    StarCache empty(&other);
    StarCache receiving(&surface);
    receiving.rebuildAll();
    cx4::OffsetMap small = {{"vert_offset", 10}, {"face_offset", 5}, {"edge_offset", 0},
                            {"grip_offset", 10}};
    receiving.appendFrom(empty, small);
    // rebuildAll left the vertices marked dirty and no update has cleared them. With vert_offset
    // 10 the marks 0 to 9 stay and those from 10 upwards go, which leaves 10.
    EXPECT_EQ(receiving.dirtyVerts().size(), 10);
    EXPECT_THROW(receiving.appendFrom(empty, {{"vert_offset", 1}}), cxex);
}

TEST_F(StarCacheTest, WalksStopAtTheElementCountRoundATorus)
{
    cx4::TopologyManip manip(surface);
    const cxtest::TestMesh torus = cxtest::buildTorus(manip, 3, 3);
    cxtest::addVertexGrips(surface);
    StarCache cache(&surface);
    cache.rebuildAll();
    cache.update();
    const uint32_t source = static_cast<uint32_t>(torus.gridFace(1, 1));

    // A face marked as a source walks its first spoke round the torus: a huge length is
    // never reached.
    cxtest::DebugCapture reports;
    {
        // The huge length applies to this block only; afterwards the fixture's 4.0 is back in
        // force.
        cxtest::StarServicesStandIn huge(1e300);
        // No vertex of a regular torus is a star, so a face is made the source by marking it
        // dirty. Its walk closes on itself and finds no border to stop at, which leaves the
        // element count as the only limit, and hitting it is reported.
        cache.dropFaceSpokes(source, true);
        cache.rebuildDirtySources();
    }
    EXPECT_GT(reports.count(), 0u);
    for (const std::string& text : reports.texts())
        EXPECT_NE(text.find("within the element count"), std::string::npos) << text;
    EXPECT_EQ(checkText(cache), "");

    // Nor is any length along a closed line of zero intervals.
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            manip.setInterval(torus.edge(torus.gridVertNumber(i, j), torus.gridVertNumber(i, (j + 1) % 3)),
                              0.0);
    // Each i gives one closed line of three edges, with (2 + 1) % 3 = 0 leading back to the start.
    // The distance along such a line stays at 0 and cannot reach even 4.0.
    manip.commitStep();
    reports.clear();
    // The cache is not installed on the surface and has heard nothing of the new intervals, so the
    // face is dropped and marked again to force a new walk. The reports were cleared just before,
    // so the count belongs to this walk.
    cache.dropFaceSpokes(source, true);
    cache.rebuildDirtySources();
    EXPECT_GT(reports.count(), 0u);
}

// A face record drops only the stars that list the face. An unoriented vertex given its
// orientation in a transaction (no vertex record) is read as regular and keeps no entry;
// rolled back, it is a star again and must get its entry back from the face record alone.
TEST_F(StarCacheTest, ARollbackGivesBackTheEntryOfAStarReadAsRegular)
{
    {
        cx4::TopologyManip build(surface);
        cxtest::MeshLayout grid = cxtest::gridLayout(5, 5);
        // Leaving out the orientation is what makes this vertex a star, as the assertion after the
        // update confirms.
        grid.unorientedVerts.insert(14);
        cxtest::buildMesh(build, grid);
    }
    cxtest::addVertexGrips(surface);
    auto* host = static_cast<cxtest::StarCacheHost*>(
        surface.setExtension(std::make_unique<cxtest::StarCacheHost>(&surface)));
    StarCache& cache = host->cache;
    cache.rebuildAll();
    cache.update();
    ASSERT_TRUE(cache.hasStarFaces(14));
    const std::string before = describeStarCache(cache);

    cx4::TopologyManip manip(surface);
    // Taken before the edits, so that the rollback covers both the orientation and the face record
    // logged after it.
    const cx4::TopologyManip::Mark mark = manip.mark();
    const cx4::VertData data = surface.verts()[14];
    // The link stays as it was and only the direction is filled in, which is enough for the vertex
    // to be read as regular.
    manip.setVertOrient(14, data.OrientLink, cx4::EAST);
    cx4::logFaceChange(manip, surface.links()[static_cast<uint32_t>(data.OrientLink)].Face);
    cache.update();
    ASSERT_FALSE(cache.hasStarFaces(14));

    manip.rollbackTo(mark);
    cache.update();
    EXPECT_EQ(describeStarCache(cache), before);
    EXPECT_EQ(describeStarCache(cache), rebuiltDescription());
}

// Meshes with valence-3 and -5 stars, a T-junction and an unoriented vertex, edited at
// random, with undo and redo: the cache that followed the edits equals one rebuilt from
// scratch and passes its check.
TEST_F(StarCacheTest, FollowedCacheEqualsRebuiltAfterRandomEdits)
{
    // Narrow dependency lists: only what the cache queues itself keeps the cuts current.
    cxtest::StarServicesStandIn wide(4.0, 1, 3);
    std::vector<int32_t> stars;
    {
        cx4::TopologyManip manip(surface);
        // vert(0) turns the patch's own numbering into the surface's index, which is needed once a
        // second patch shares the surface.
        stars.push_back(cxtest::buildStarPatch(manip, 5, 3).vert(0));
        stars.push_back(cxtest::buildStarPatch(manip, 3, 3).vert(0));
        cxtest::buildTJunctionGrid(manip);
        cxtest::MeshLayout grid = cxtest::gridLayout(5, 5);
        grid.unorientedVerts.insert(14);
        cxtest::buildMesh(manip, grid);
    }
    cxtest::addVertexGrips(surface);
    auto* host = static_cast<cxtest::StarCacheHost*>(
        surface.setExtension(std::make_unique<cxtest::StarCacheHost>(&surface)));
    StarCache& cache = host->cache;
    cache.rebuildAll();
    cache.update();
    ASSERT_EQ(describeStarCache(cache), rebuiltDescription());

    // The seed is fixed and the numbers are reduced with %, not with a standard distribution,
    // whose results differ between libraries. A failing round therefore comes back in every run.
    std::mt19937 random(15);
    auto pick = [&](uint64_t n) { return static_cast<uint32_t>(random() % n); };
    // The indices are collected once, before the edits. That holds because the edits below change
    // intervals and orientations or log records, and neither create nor delete elements.
    std::vector<int32_t> edges;
    for (auto it = surface.edges().begin(); !it.atEnd(); ++it)
        edges.push_back(static_cast<int32_t>(it.index()));
    std::vector<int32_t> verts;
    for (auto it = surface.verts().begin(); !it.atEnd(); ++it)
        verts.push_back(static_cast<int32_t>(it.index()));
    std::vector<int32_t> faces;
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it)
        faces.push_back(static_cast<int32_t>(it.index()));
    // The values lie on both sides of the longest function, 4.0: 5.0 sets off the drop of every
    // spoke, while the others stay within its reach.
    const double intervals[] = {0.5, 1.0, 1.5, 2.0, 3.0, 5.0};

    // Two stacks, as in an editor's undo history. A transaction can be replayed only from the
    // state it left or started from, so the last one in is the first one out.
    std::vector<std::unique_ptr<cx4::TopologyManip>> done;
    std::vector<std::unique_ptr<cx4::TopologyManip>> undone;
    for (int32_t round = 0; round < 60; ++round) {
        // 0 to 4 set an interval, 5 and 6 log a vertex or a face, 7 changes an orientation, 8
        // undoes and 9 redoes. An 8 or 9 that finds its stack empty falls through to the
        // orientation branch.
        const uint32_t choice = pick(10);
        if (choice == 8 && !done.empty()) {
            done.back()->replay(false);
            undone.push_back(std::move(done.back()));
            done.pop_back();
        } else if (choice == 9 && !undone.empty()) {
            undone.back()->replay(true);
            done.push_back(std::move(undone.back()));
            undone.pop_back();
        } else {
            auto manip = std::make_unique<cx4::TopologyManip>(surface);
            if (choice < 5) {
                const int32_t edge = edges[pick(edges.size())];
                manip->setInterval(edge, intervals[pick(6)]);
                cx4::logEdgeChange(surface, *manip, edge);
            } else if (choice == 5) {
                cx4::logVertChange(surface, *manip, verts[pick(verts.size())]);
            } else if (choice == 6) {
                cx4::logFaceChange(*manip, faces[pick(faces.size())]);
            } else {
                // Take a vertex's orientation away, or give a star its own back.
                const int32_t vert = choice == 7 && pick(2) == 0 ? stars[pick(stars.size())]
                                                                 : verts[pick(verts.size())];
                const cx4::VertData data = surface.verts()[static_cast<uint32_t>(vert)];
                // A vertex without a link has nothing to orient against and is left alone. The
                // empty transaction is still committed and stacked, so undo and redo also meet
                // steps without records.
                if (data.OrientLink != -1) {
                    manip->setVertOrient(vert, data.OrientLink,
                                         data.OrientDirection == cx4::INVALID_DIRECTION
                                             ? cx4::EAST
                                             : cx4::INVALID_DIRECTION);
                    cx4::logVertChange(surface, *manip, vert);
                }
            }
            manip->commitStep();
            done.push_back(std::move(manip));
            // A new edit starts from a state the undone transactions do not know, so they can no
            // longer be redone.
            undone.clear();
        }
        // Updating after rounds 2, 5, 8 and so on up to 59 lets the records of three rounds pile
        // up, undo and redo among them, before the cache has to settle them together.
        if (round % 3 == 2 || round == 59) {
            cache.update();
            ASSERT_EQ(describeStarCache(cache), rebuiltDescription()) << "round " << round;
            ASSERT_EQ(checkText(cache), "") << "round " << round;
        }
    }
    done.clear();
    undone.clear();
}

} // namespace
