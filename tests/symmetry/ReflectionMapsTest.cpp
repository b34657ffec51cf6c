// Reflection maps (extension 104) on a 4 x 4 grid: entries and their text, the packed word's
// queries, the edit records and their print, point transforms, parent walks that must end,
// lines naming impossible indices, and the walk over every element.
#include "fixtures/SurfaceSummary.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"

#include "foundation/Exception.h"
#include "refine/RefineServices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/ReflectionMaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

using namespace cx4;
using Pt = Point<3, double, 1>;

namespace {

// Exercises the reflection maps, which hold for each element a parent and a packed word, without
// any symmetric model behind them. Grid builds a plain 4 x 4 mesh with vertex grips and hangs an
// empty ExReflectionMaps on it; the tests store entries straight into those maps and then query
// them through FnReflectionMap, the text lines or a TopologyManip. Entries stored directly are not
// recorded, so a rollback takes back only what went through the manipulator. The words used add up
// from mirror bits 1, 2 and 4 for x, y and z, 8 for on-plane, 16 for seam and 32 per copy.
struct Grid {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    ExReflectionMaps* maps = nullptr;
    Grid()
    {
        mesh = cxtest::buildWithVertexGrips(surface, [](TopologyManip& m) { return cxtest::buildRegularGrid(m, 4, 4); });
        maps = static_cast<ExReflectionMaps*>(surface.setExtension(std::make_unique<ExReflectionMaps>(&surface)));
    }
    std::string lines() const
    {
        std::ostringstream os;
        maps->writeText(os, "\n");
        return os.str();
    }
    // Const although it fills the maps: only the pointer belongs to the const Grid, not what it
    // points to.
    void read(const std::string& key, const std::string& values) const
    {
        std::istringstream in(values);
        maps->readText(key, in);
    }
};

// Turned points carry rounding from sine and cosine, hence the tolerance; w has to come through
// unchanged.
void expectNear(const Pt& a, const Pt& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
    EXPECT_EQ(a.w, b.w);
}

} // namespace

TEST(ReflectionMaps, EntriesAreWrittenAfterTheSettingsAndFacesOnlyWithAParent)
{
    Grid g;
    // Copy 1 gives 32 and the seam flag 16, so the word is written as 48. Edge 12 is stored before
    // edge 5 to show that lines come out by index.
    g.maps->storeEdgeEntry(12, {40, packReflectionWord(1, 0, false, true)});
    // Same entry as edge 5 below, but a face without a parent gets no line.
    g.maps->storeFaceEntry(3, {kNoReflectionParent, 24});
    g.maps->storeEdgeEntry(5, {kNoReflectionParent, 24});
    EXPECT_EQ(g.lines(), "104ax NO_PARAMETER\n104rad NO_PARAMETER\n104seg 0\n104sweep 0\n"
                         "104re 5 4294967295 24\n104re 12 40 48\n");
    // An entry at 10 of an empty map makes it 11 long, the rest default.
    g.maps->storeVertEntry(10, {2, 0});
    ASSERT_EQ(g.maps->mVertMap.size(), 11u);
    EXPECT_EQ(g.maps->mVertMap[9], ReflectionEntry{});
    // Read back into a fresh extension, the lines give the same entries.
    Grid h;
    std::istringstream text(g.lines());
    std::string key;
    // The first token of a line is its key; what is left in the stream goes to the reader as the
    // values.
    for (std::string line; std::getline(text, line);) {
        std::istringstream rest(line);
        rest >> key;
        h.maps->readText(key, rest);
    }
    EXPECT_EQ(h.lines(), g.lines());
}

TEST(ReflectionMaps, EntryLinesNamingImpossibleIndicesAreRefused)
{
    Grid g;
    for (const char* key : {"104re", "104rf", "104rg", "104rl", "104rv"}) {
        SCOPED_TRACE(key);
        // Storing at an index makes a map one longer than that index, so a huge one has to be
        // refused before the map grows. The checks for empty maps below show that the refusals
        // left nothing behind.
        EXPECT_THROW(g.read(key, "4294967295 1 0"), cxex);
        EXPECT_THROW(g.read(key, "1048576 1 0"), cxex);
    }
    g.read("104re", "7 x 0"); // unreadable: nothing stored
    EXPECT_TRUE(g.maps->mEdgeMap.empty());
    EXPECT_TRUE(g.maps->mVertMap.empty());
    // The names map to numbers: this one to 3, the value the turning tests pass to setSettings.
    // The unknown name on the next line raises no error and leaves mAxial at 0.
    g.read("104rad", "ST_PARAMETER");
    g.read("104ax", "?");
    EXPECT_EQ(g.maps->mRadial, 3);
    EXPECT_EQ(g.maps->mAxial, 0);
}

TEST(ReflectionMaps, TheWordGivesCopyMirrorAndPlaneBits)
{
    Grid g;
    FnReflectionMap fn(g.surface);
    // 5 is 1 + 4, mirrored in x and z; 13 adds the on-plane 8. With that bit the low bits name
    // planes instead of mirrors, so vertex 2 reports mirror 0 and counts as copy 0, while the
    // mirrored vertex 1 has copy -1.
    g.maps->storeVertEntry(1, {kNoReflectionParent, 5});
    g.maps->storeVertEntry(2, {kNoReflectionParent, 13});
    EXPECT_EQ(fn.getVertCopy(1), -1);
    EXPECT_EQ(fn.getVertMirror(1), 5u);
    EXPECT_EQ(fn.getVertCopy(2), 0);
    EXPECT_EQ(fn.getVertMirror(2), 0u);
    EXPECT_EQ(fn.getVertPlaneBits(2), 5u);
    EXPECT_TRUE(fn.isVertOnPlane(2, 4));
    EXPECT_FALSE(fn.isVertOnPlane(2, 2));
    EXPECT_EQ(fn.getCopy({1, 7}), -1);
    // An index past the end of the map reads as a default entry, hence copy 0.
    EXPECT_EQ(fn.getVertCopy(1000), 0);
}

TEST(ReflectionMaps, ParentWalksEndOnCyclesAndDeadElements)
{
    Grid g;
    FnReflectionMap fn(g.surface);
    // 3 -> 2 -> 1, 1 its own parent: the root is 1.
    g.maps->storeEdgeEntry(1, {1, 0});
    g.maps->storeEdgeEntry(2, {1, 1});
    g.maps->storeEdgeEntry(3, {2, 1});
    EXPECT_EQ(fn.getRootEdge(3), 1);
    // Only edges 3 and 2 carry a mirror bit, so the walk to the first unmirrored edge also stops
    // at 1.
    EXPECT_EQ(fn.getUnmirroredEdge(3), 1);
    // 5 -> 6 -> 7 -> 5, all mirrored: neither walk has an end.
    g.maps->storeEdgeEntry(5, {6, 1});
    g.maps->storeEdgeEntry(6, {7, 1});
    g.maps->storeEdgeEntry(7, {5, 1});
    // The failed walk returns index -1 but keeps the element type.
    EXPECT_EQ(fn.getRoot({5, 0}), (TopoI{-1, 0}));
    EXPECT_EQ(fn.getUnmirrored({5, 0}), (TopoI{-1, 0}));
    // A parent that is no element.
    g.maps->storeEdgeEntry(8, {100000, 1});
    EXPECT_EQ(fn.getRootEdge(8), -1);
}

TEST(ReflectionMaps, PointsAreMirroredAndTurnedBothWays)
{
    Grid g;
    FnReflectionMap fn(g.surface);
    const Pt p{1, 2, 3, 1};
    EXPECT_EQ(fn.transformPoint(p, 1, false), (Pt{-1, 2, 3, 1}));
    // A mirror is its own inverse, so the direction flag changes nothing here, unlike for the
    // turns below.
    EXPECT_EQ(fn.transformPoint(p, 1, true), (Pt{-1, 2, 3, 1}));
    // 9 is x plus on-plane: such a point is its own image and stays put.
    EXPECT_EQ(fn.transformPoint(p, 9, false), p);
    EXPECT_EQ(mirrorPoint(p, 5), (Pt{-1, 2, -3, 1}));
    // No copy count yet: a copy number does not divide by zero.
    g.maps->setSettings(0, 3, 0, 1.0);
    EXPECT_EQ(fn.transformPoint(p, 32, false), p);
    g.maps->setSettings(0, 3, 4, 1.0);
    // One copy of four over a full sweep is 90 degrees about z: (1, 2) goes to (-2, 1), and the
    // inverse takes it to (2, -1).
    expectNear(fn.transformPoint(p, 32, false), {-2, 1, 3, 1});
    expectNear(fn.transformPoint(p, 32, true), {2, -1, 3, 1});
    // Half a sweep over four copies makes the step 45 degrees, so sine and cosine are both
    // sqrt(0.5).
    g.maps->setSettings(0, 3, 4, 0.5);
    const double h = std::sqrt(0.5);
    expectNear(fn.transformPoint(p, 32, false), {h * (1 - 2), h * (1 + 2), 3, 1});
}

TEST(ReflectionMaps, RecordsUndoAndPrintTheirEntries)
{
    Grid g;
    FnReflectionMap fn(g.surface);
    // The template argument is the element type, 3 for vertices, and it picks the name in the
    // print. The old entry is a default one, which prints as 4294967295/0.
    SetReflectionManip<3> record(7, {}, {3, 32});
    std::ostringstream os;
    record.print(os);
    EXPECT_EQ(os.str(), "SetVertReflectionManip( Index=V7 OldReflection=4294967295/0 NewReflection=3/32 )");
    TopologyManip manip(g.surface);
    fn.setVertEntryPacked(manip, 7, 3, 1, 0, false, false);
    fn.setFaceEntryPacked(manip, 2, 1, 1, 1, true, true); // a face keeps no seam
    EXPECT_EQ(fn.getVertEntry(7), (ReflectionEntry{3, 32}));
    // Copy 1, mirror x and on-plane make 41; the seam's 16 is dropped although it was passed as
    // true.
    EXPECT_EQ(fn.getFaceEntry(2).mWord, 32u | 1u | 8u);
    // A default mark lies before the first record, so everything this manipulator did is undone.
    manip.rollbackTo({});
    EXPECT_EQ(fn.getVertEntry(7), ReflectionEntry{});
    EXPECT_EQ(fn.getFaceEntry(2), ReflectionEntry{});
}

TEST(ReflectionMaps, ACreatedOrDeletedElementLosesItsEntry)
{
    Grid g;
    FnReflectionMap fn(g.surface);
    const int32_t vert = g.mesh.gridVert(2, 2);
    g.maps->storeVertEntry(static_cast<uint32_t>(vert), {1, 32});
    TopologyManip manip(g.surface);
    const int32_t made = manip.createVert();
    manip.deleteVert(vert);
    EXPECT_EQ(fn.getVertEntry(vert), ReflectionEntry{});
    EXPECT_EQ(fn.getVertEntry(made), ReflectionEntry{});
    manip.rollbackTo({});
    // The entry was stored outside the manipulator; the rollback undoes its clearing by the delete
    // and so brings it back.
    EXPECT_EQ(fn.getVertEntry(vert), (ReflectionEntry{1, 32}));
}

TEST(ReflectionMaps, AnAppendMarksTheMapsForRemovalAtTheNextCommit)
{
    Grid g;
    OffsetMap offsets;
    // The source does not matter here, only that an append sets the mark and truncateTo takes it
    // back.
    g.maps->appendFrom(*g.maps, offsets);
    EXPECT_TRUE(g.maps->mRemove);
    g.maps->truncateTo(offsets);
    EXPECT_FALSE(g.maps->mRemove);

    g.maps->appendFrom(*g.maps, offsets);
    TopologyManip manip(g.surface);
    manip.commitStep();
    EXPECT_EQ(g.surface.findExtension(ExReflectionMaps::kTypeId), nullptr);
    // The removal at the commit is itself recorded, so the rollback reaches past the commit and
    // restores the extension.
    manip.rollbackTo({});
    EXPECT_NE(g.surface.findExtension(ExReflectionMaps::kTypeId), nullptr);
}

TEST(ReflectionMaps, ExactRefinementLearnsOfTheSymmetry)
{
    Grid g;
    EXPECT_FALSE(reflectionHasSymmetry(g.surface));
    g.maps->mAxial = 1;
    EXPECT_TRUE(reflectionHasSymmetry(g.surface));
    TopologyManip manip(g.surface);
    FnReflectionMap(g.surface).removeIfSymmetric(manip);
    EXPECT_EQ(g.surface.findExtension(ExReflectionMaps::kTypeId), nullptr);
}

TEST(ReflectionMaps, EveryLiveElementIsVisitedOnceInKindOrder)
{
    Grid g;
    {
        TopologyManip manip(g.surface);
        manip.deleteEdge(1);
        manip.commitStep();
    }
    AllElementsIterator it(g.surface);
    EXPECT_EQ(it.current(), (TopoI{0, 0}));
    // Edge 1 was deleted, so the walk goes from 0 straight to 2. These two steps are why the count
    // starts at 2.
    EXPECT_EQ((++it).current(), (TopoI{2, 0}));
    int32_t count = 2;
    int32_t grips = 0;
    TopoI last = it.current();
    for (++it; !it.done(); ++it) {
        // A strict increase rules out a second visit and proves the kind order in one check.
        EXPECT_LT(last, it.current());
        last = it.current();
        grips += it.current().type == 4;
        ++count;
    }
    const auto live = [](const auto& list) { return cxtest::liveCount(list); };
    // The grips are taken from the walk's own tally here; the next check ties that tally to one
    // grip per live vertex.
    EXPECT_EQ(count, live(g.surface.edges()) + live(g.surface.faces()) + live(g.surface.links()) +
                         live(g.surface.verts()) + grips);
    EXPECT_EQ(grips, live(g.surface.verts()));
}
