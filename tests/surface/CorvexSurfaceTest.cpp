/*
 * Exercises the data a CorvexSurface holds and the operations that act on all of it: its version
 * and change counter, validity and emptiness, clear and clone, text output and input, merging
 * another surface in and out again, and the extensions attached to it. Several tests compare the
 * text of surfaceDump before and after an operation to see that nothing else changed. A merge runs
 * appendGeometry first and appendExtensions second on one offset map, and undoing it needs the
 * same map, which tells where the appended part begins.
 */
#include "surface/CorvexSurface.h"

#include "fixtures/GridMesh.h"
#include "fixtures/RecordingExtension.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "surface/ExtensionRegistry.h"
#include "surface/SurfaceDump.h"
#include "surface/SurfaceServices.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>

using cx4::CorvexSurface;
using cx4::TopoI;
using cxtest::RecordingExtension;

namespace {

// Reaches the clocks directly, to start them where the wrap-round cases are.
class ClockedSurface : public CorvexSurface {
public:
    void setClocks(int32_t version, int32_t counter)
    {
        mVersion = version;
        mChangeCounter = counter;
    }
};

// A geometry of another kind than a surface.
class BareGeometry : public cx4::Geometry {
public:
    bool isEmpty() const override { return true; }
    std::unique_ptr<cx4::Geometry> clone() const override { return std::make_unique<BareGeometry>(); }
    int32_t degree() const override { return 0; }
    void writeText(std::ostream&, const std::string&) const override {}
    bool readText(std::istream&) override { return false; }
};

RecordingExtension& notesOf(const cx4::Geometry& geometry, int32_t typeId = RecordingExtension::kTypeId)
{
    // The extension must exist, as the pointer found is dereferenced at once. One of another class
    // makes the cast throw std::bad_cast.
    return dynamic_cast<RecordingExtension&>(*geometry.findExtension(typeId));
}

RecordingExtension& addNotes(cx4::Geometry& geometry,
                             int32_t typeId = RecordingExtension::kTypeId)
{
    return dynamic_cast<RecordingExtension&>(*geometry.addExtension(typeId));
}

} // namespace

TEST(CorvexSurface, StartsEmptyWithItsDefaults)
{
    const CorvexSurface surface;
    // Both clocks leave out 0, so they start at 1.
    EXPECT_EQ(surface.version(), 1);
    EXPECT_EQ(surface.changeCounter(), 1);
    EXPECT_EQ(surface.tolerance(), 1e-5);
    EXPECT_EQ(surface.degree(), 3);
    EXPECT_EQ(surface.capType(), cx4::G1CAPS);
    EXPECT_EQ(surface.starSmoothness(), 0);
    EXPECT_TRUE(surface.extensions().empty());
    EXPECT_TRUE(surface.isEmpty());
    EXPECT_TRUE(surface.isSurface());
    EXPECT_EQ(surface.openManip(), nullptr);
}

// asSurface tells the exact class by its type first: a derived surface and a geometry of
// another kind must still be told apart, through either overload.
TEST(CorvexSurface, AsSurfaceTakesSurfacesAndDerivedOnesAndRefusesOtherGeometry)
{
    CorvexSurface plain;
    ClockedSurface derived;
    BareGeometry other;
    cx4::Geometry* const geometries[] = {&plain, &derived};
    for (cx4::Geometry* g : geometries) {
        EXPECT_EQ(&cx4::asSurface(*g), g);
        EXPECT_EQ(&cx4::asSurface(static_cast<const cx4::Geometry&>(*g)), g);
    }
    EXPECT_THROW(cx4::asSurface(static_cast<cx4::Geometry&>(other)), cxex);
    EXPECT_THROW(cx4::asSurface(static_cast<const cx4::Geometry&>(other)), cxex);
}

TEST(CorvexSurface, ChangeCounterSkipsZeroWhenItWraps)
{
    ClockedSurface surface;
    // One touch from -1 would reach 0, which is left out, so the counter goes to 1. At the top of
    // the range it wraps to the lowest int32_t instead.
    surface.setClocks(1, -1);
    surface.touch();
    EXPECT_EQ(surface.changeCounter(), 1);
    surface.setClocks(1, std::numeric_limits<int32_t>::max());
    surface.touch();
    EXPECT_EQ(surface.changeCounter(), std::numeric_limits<int32_t>::min());
}

TEST(CorvexSurface, StepVersionLeavesZeroOutInBothDirections)
{
    struct Case {
        int32_t from;
        int32_t step;
        int32_t to;
    };
    // Versions run ..., -2, -1, 1, 2, ...: three steps back from 2 pass 1 and -1 and end on -2,
    // and five steps forward from -3 end on 3. A step of 0 leaves the version alone, and the top
    // of the range wraps to the bottom.
    const Case cases[] = {
        {-1, 1, 1}, {1, -1, -1}, {2, -3, -2}, {-3, 5, 3}, {-2, 2, 1}, {3, -3, -1},
        {5, 2, 7},  {-5, -2, -7}, {4, 0, 4},  {std::numeric_limits<int32_t>::max(), 1,
                                              std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        ClockedSurface surface;
        surface.setClocks(c.from, 7);
        EXPECT_EQ(surface.stepVersion(c.step), c.to) << c.from << " + " << c.step;
        EXPECT_EQ(surface.version(), c.to);
        EXPECT_EQ(surface.changeCounter(), 8) << "every step touches once";
    }
}

TEST(CorvexSurface, IsValidTellsLiveElementsOfEveryKind)
{
    CorvexSurface surface;
    surface.faces().createAt(0, {});
    surface.faces().createAt(2, {}); // slot 1 is a deleted gap
    surface.verts().createAt(0, {});
    EXPECT_TRUE(surface.isValid({0, cx4::FACE_INDEX_TYPE}));
    EXPECT_FALSE(surface.isValid({1, cx4::FACE_INDEX_TYPE}));
    EXPECT_FALSE(surface.isValid({3, cx4::FACE_INDEX_TYPE})) << "index equal to the size";
    EXPECT_FALSE(surface.isValid({-1, cx4::FACE_INDEX_TYPE}));
    EXPECT_TRUE(surface.isValid({0, cx4::VERT_INDEX_TYPE}));
    EXPECT_FALSE(surface.isValid({0, cx4::EDGE_INDEX_TYPE}));
    EXPECT_FALSE(surface.isValid({0, cx4::GRIP_INDEX_TYPE})) << "no extension owns grips";

    // Other index types are answered by the extensions.
    addNotes(surface).notes = {5, 6};
    // Two notes make 0 and 1 the valid indices; the index is a position in the list, not one of
    // the values 5 and 6.
    EXPECT_TRUE(surface.isValid({1, RecordingExtension::kNoteIndexType}));
    EXPECT_FALSE(surface.isValid({2, RecordingExtension::kNoteIndexType}));
    EXPECT_FALSE(surface.isValid({-1, RecordingExtension::kNoteIndexType}));
}

TEST(CorvexSurface, IsEmptyLooksAtLiveElementsAndExtensionsOnly)
{
    CorvexSurface surface;
    surface.edges().createAt(1, {});
    surface.endConditions()[1] = 0.5;
    surface.pokePoints()[0] = {3};
    EXPECT_FALSE(surface.isEmpty());
    surface.edges().appendDeleted();
    surface.edges().erase(1); // only deleted slots are left... and then none
    EXPECT_TRUE(surface.isEmpty()) << "end conditions and poke points do not count";
    surface.addExtension(RecordingExtension::kTypeId);
    EXPECT_FALSE(surface.isEmpty());
}

TEST(CorvexSurface, ClearEmptiesEverythingButTheTolerance)
{
    CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    cxtest::buildGrid(manip, 2, 1);
    // The settings are moved off their defaults, so that the checks after clear can tell a reset
    // from a value never changed.
    surface.setTolerance(0.25);
    surface.setDegree(5);
    surface.capType() = cx4::G2CAPS;
    surface.starSmoothness() = 2;
    surface.endConditions()[0] = 1.0;
    surface.addExtension(RecordingExtension::kTypeId);
    const int32_t counter = surface.changeCounter();

    surface.clear();
    EXPECT_TRUE(surface.isEmpty());
    EXPECT_EQ(surface.faces().size(), 0u);
    EXPECT_EQ(surface.links().size(), 0u);
    EXPECT_TRUE(surface.endConditions().empty());
    EXPECT_EQ(surface.version(), 1);
    // The counter is not put back along with the version: returning to an old value would hide the
    // clear from code that compares counters.
    EXPECT_NE(surface.changeCounter(), counter);
    EXPECT_EQ(surface.tolerance(), 0.25);
    EXPECT_EQ(surface.degree(), 3);
    EXPECT_EQ(surface.capType(), cx4::G1CAPS);
    EXPECT_EQ(surface.starSmoothness(), 0);
}

TEST(CorvexSurface, CloneSharesNothingWithItsSource)
{
    CorvexSurface surface;
    {
        cx4::TopologyManip manip(surface);
        cxtest::buildGrid(manip, 2, 2);
        manip.setEndCondition(0, 0.5);
        manip.setPokePoint(1, {2, 3});
    }
    addNotes(surface).notes = {1, 2};
    const std::string before = cx4::surfaceDump(surface);

    const std::unique_ptr<cx4::Geometry> copy = surface.clone();
    auto& clone = dynamic_cast<CorvexSurface&>(*copy);
    EXPECT_EQ(cx4::surfaceDump(clone), before);
    EXPECT_NE(clone.instance(), surface.instance());
    EXPECT_EQ(clone.openManip(), nullptr);
    // The clone's extension has to point at the clone; a plain copy of the pointer would lead its
    // edits back to the source.
    EXPECT_EQ(notesOf(clone).surface(), &clone);

    cx4::TopologyManip edit(clone);
    // The edits reach each kind of storage filled above: elements, end conditions, poke points and
    // an extension. Anything still shared with the source would show up in the source's dump.
    edit.deleteFace(0);
    edit.setEndCondition(0, 0.75);
    edit.clearPokePoint(1);
    notesOf(clone).notes.push_back(9);
    EXPECT_EQ(cx4::surfaceDump(surface), before);
}

TEST(CorvexSurface, PokePointQueries)
{
    CorvexSurface surface;
    for (uint32_t link = 0; link < 3; ++link)
        surface.links().createAt(link, {});
    surface.links()[1].Flags = 2; // valence offset 2
    surface.pokePoints()[4] = {0, 1};
    surface.pokePoints()[5] = {0, 7}; // 7 is no live link

    int32_t links = -1;
    int32_t valence = -1;
    // Links 0 and 1 count as two, and the offset 2 of link 1 is added on top, giving valence 4.
    surface.pokePointValence(4, links, valence);
    EXPECT_EQ(links, 2);
    EXPECT_EQ(valence, 4);
    // One link that is not live makes both results 0, rather than counting only link 0.
    surface.pokePointValence(5, links, valence);
    EXPECT_EQ(links, 0);
    EXPECT_EQ(valence, 0);

    // Link 1 is in the set already, so the first call adds link 0 alone and returns true; the
    // second adds nothing and returns false.
    std::set<int32_t> out{1};
    EXPECT_TRUE(surface.addPokePointLinks(4, out));
    EXPECT_FALSE(surface.addPokePointLinks(4, out));
    EXPECT_EQ(out, (std::set<int32_t>{0, 1}));
    EXPECT_FALSE(surface.hasPokePoint(3));
    EXPECT_THROW(surface.endCondition(3), cxex);
}

TEST(CorvexSurfaceText, BaseLinesWriteExtensionsThenToleranceAndUnsignedVersion)
{
    ClockedSurface surface;
    surface.setClocks(-1, 1);
    surface.setTolerance(0.5);
    addNotes(surface).notes = {4};
    surface.addExtension(RecordingExtension::kCacheTypeId);
    std::ostringstream text;
    // The qualified call bypasses the virtual writeText and writes the base lines alone. Version
    // -1 comes out as unsigned 4294967295, and the cache extension writes nothing, not even its
    // id.
    surface.cx4::Geometry::writeText(text, "|");
    EXPECT_EQ(text.str(), "90001n 4||tol 0.5|ver 4294967295|");
}

TEST(CorvexSurfaceText, ReadTextLineHandlesBaseKeywordsAndHandsOverExtensionLines)
{
    CorvexSurface surface;
    auto read = [&](const std::string& keyword, const std::string& rest) {
        std::istringstream stream(rest);
        surface.readTextLine(keyword, stream);
    };
    read("tol", " 0.125");
    read("ver", " 4294967295");
    EXPECT_EQ(surface.tolerance(), 0.125);
    EXPECT_EQ(surface.version(), -1);

    // Text that is no number, a zero version and a number too large for 32 bits are each ignored,
    // and the earlier values stay.
    read("tol", " x");
    read("ver", " 0"); // a version is never 0
    read("ver", " 99999999999");
    EXPECT_EQ(surface.tolerance(), 0.125);
    EXPECT_EQ(surface.version(), -1);

    read("nosuchkeyword", " 1 2");
    EXPECT_TRUE(surface.extensions().empty());

    // The first line creates the extension of type 90001 and the second adds to the same one,
    // giving {7, 8, 9}.
    read("90001n", " 7 8");
    read("90001n", " 9");
    ASSERT_NE(surface.findExtension(RecordingExtension::kTypeId), nullptr);
    EXPECT_EQ(notesOf(surface).notes, (std::vector<int32_t>{7, 8, 9}));
    surface.afterRead();
    EXPECT_EQ(notesOf(surface).afterReadCount, 1);
}

namespace {

// Stands in for the text format; restores whatever was installed when it goes.
class TextFormatStandIn {
public:
    // Installing returns the functions that were there before. They are kept so that the
    // destructor can put them back, also when the scope is left early.
    TextFormatStandIn(cx4::SurfaceTextWriteFn writer, cx4::SurfaceTextReadFn reader)
        : mPrevious(cx4::installSurfaceTextFormat(writer, reader))
    {
    }
    ~TextFormatStandIn() { cx4::installSurfaceTextFormat(mPrevious.writer, mPrevious.reader); }

private:
    cx4::SurfaceTextFormat mPrevious;
};

void writeMarker(const CorvexSurface& surface, std::ostream& os, const std::string& separator)
{
    os << "surface" << separator;
    // Has to be qualified: a plain surface.writeText would go through the installed writer, which
    // is this function, and never end.
    surface.cx4::Geometry::writeText(os, separator);
}

bool readMarker(CorvexSurface& surface, std::istream&)
{
    // Degree 7 is the trace that shows this reader was called; the stream is not read.
    surface.setDegree(7);
    return true;
}

} // namespace

TEST(CorvexSurfaceText, WholeTextGoesThroughTheInstalledTextFormat)
{
    CorvexSurface surface;
    {
        const TextFormatStandIn format(&writeMarker, &readMarker);
        std::ostringstream out;
        surface.writeText(out, ";");
        // The marker's own separator is followed by the one the base writes after the extension
        // lines, of which there are none here, hence two in a row.
        EXPECT_EQ(out.str(), "surface;;tol 1e-05;ver 1;");
        std::istringstream in("#CX0200");
        EXPECT_TRUE(surface.readText(in));
        EXPECT_EQ(surface.degree(), 7);
    }
    {
        const TextFormatStandIn missing(nullptr, nullptr);
        std::ostringstream out;
        std::istringstream in("#CX0200");
        EXPECT_THROW(surface.writeText(out, "\n"), cxex);
        EXPECT_THROW(surface.readText(in), cxex);
    }
}

namespace {

// A surface of the given element counts whose records are all default: enough for offsets.
void fill(CorvexSurface& surface, uint32_t faces, uint32_t edges, uint32_t links, uint32_t verts)
{
    for (uint32_t i = 0; i < faces; ++i)
        surface.faces().createAt(i, {});
    for (uint32_t i = 0; i < edges; ++i)
        surface.edges().createAt(i, {});
    for (uint32_t i = 0; i < links; ++i)
        surface.links().createAt(i, {});
    for (uint32_t i = 0; i < verts; ++i)
        surface.verts().createAt(i, {});
}

} // namespace

TEST(CorvexSurfaceMerge, AppendGeometryShiftsIndicesAndRemoveAppendedTakesItBack)
{
    CorvexSurface target;
    fill(target, 3, 5, 12, 6);
    // Entries of the target itself: removeAppended must leave them in place while it takes out
    // those added behind them.
    target.endConditions()[4] = 0.25;
    target.pokePoints()[5] = {11};
    CorvexSurface source;
    fill(source, 2, 3, 8, 4);
    // The seven values become {13, 14, -1, 6, 3, 6, 3} in the target: links move by 12, the vertex
    // by 6, the face by 3 and the edge by 5, while -1 and the last value stay. The offsets are the
    // target's element counts before the append.
    source.links()[0] = {1, 2, -1, 0, 0, 1, 3};
    source.edges()[2].Link = 7;
    source.faces()[1].OriginLink = 4;
    source.verts()[3].OrientLink = 5;
    source.links().erase(6); // deleted slots are taken over as they are
    // The end condition moves with its edge from 1 to 1 + 5 = 6. The poke point moves from 0 to 0
    // + 6 = 6, and its links 1 and 2 become 13 and 14.
    source.endConditions()[1] = 0.5;
    source.pokePoints()[0] = {1, 2};
    const std::string targetBefore = cx4::surfaceDump(target);
    const std::string sourceBefore = cx4::surfaceDump(source);

    cx4::OffsetMap offsets;
    target.appendGeometry(source, offsets);
    EXPECT_EQ(offsets, (cx4::OffsetMap{{"edge_offset", 5}, {"face_offset", 3},
                                       {"link_offset", 12}, {"vert_offset", 6}}));
    EXPECT_EQ(target.links()[12], (cx4::LinkData{13, 14, -1, 6, 3, 6, 3}));
    EXPECT_EQ(target.edges()[7].Link, 19);
    EXPECT_EQ(target.faces()[4].OriginLink, 16);
    EXPECT_EQ(target.verts()[9].OrientLink, 17);
    EXPECT_EQ(target.edges()[5].Link, -1) << "-1 stays -1";
    // Source link 6 lands at 12 + 6 = 18 and is still a deleted slot; dropping it would shift the
    // link after it.
    EXPECT_FALSE(target.links().isLive(18));
    EXPECT_EQ(target.endCondition(6), 0.5);
    EXPECT_EQ(target.pokePoints().at(6), (std::set<int32_t>{13, 14}));
    EXPECT_EQ(cx4::surfaceDump(source), sourceBefore);

    target.removeAppended(offsets);
    EXPECT_EQ(cx4::surfaceDump(target), targetBefore);
}

TEST(CorvexSurfaceMerge, RejectsWhatItCannotMerge)
{
    CorvexSurface target;
    cx4::OffsetMap offsets{{"edge_offset", 0}, {"face_offset", 0}, {"link_offset", 0}};
    EXPECT_THROW(target.removeAppended(offsets), cxex) << "vert_offset is missing";
}

TEST(CorvexSurfaceMerge, AppendingASurfaceToItselfDoublesIt)
{
    CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    cxtest::buildGrid(manip, 1, 1);
    cx4::OffsetMap offsets;
    // Source and target are the same tables here, so the append must stop at the four links
    // present at the start; reading on while they grow would not end. Link 4 copies link 0, whose
    // Next 1 becomes 5.
    surface.appendGeometry(surface, offsets);
    EXPECT_EQ(surface.links().size(), 8u);
    EXPECT_EQ(surface.links()[4].Next, 5);
    EXPECT_EQ(offsets.at("link_offset"), 4);
}

TEST(CorvexSurfaceMerge, ExtensionsMergeTheUnionWithoutChangingTheSource)
{
    CorvexSurface target;
    CorvexSurface source;
    // Only the source carries 90001; only the target carries 90003; both carry the cache.
    addNotes(source).notes = {1, 2};
    source.addExtension(RecordingExtension::kCacheTypeId);
    addNotes(target, RecordingExtension::kOtherTypeId).notes = {5};
    target.addExtension(RecordingExtension::kCacheTypeId);
    const std::string sourceBefore = cx4::surfaceDump(source);
    const int32_t sourceVersion = source.version();
    const std::string targetBefore = cx4::surfaceDump(target);
    const int32_t targetVersion = target.version();

    cx4::OffsetMap offsets;
    target.appendGeometry(source, offsets);
    target.appendExtensions(source, offsets);

    EXPECT_EQ(cx4::surfaceDump(source), sourceBefore);
    EXPECT_EQ(source.version(), sourceVersion);
    ASSERT_NE(target.findExtension(RecordingExtension::kTypeId), nullptr)
        << "an extension only the source carries is merged, not dropped";
    EXPECT_EQ(notesOf(target).notes, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(notesOf(target).surface(), &target);
    // The extension was created empty for this merge, so its appended notes start at 0; 90003
    // already held one note, hence 1.
    EXPECT_EQ(offsets.at("90001note_offset"), 0);
    EXPECT_EQ(notesOf(target, RecordingExtension::kOtherTypeId).notes, (std::vector<int32_t>{5}));
    EXPECT_EQ(offsets.at("90003note_offset"), 1) << "merged an empty extension";
    EXPECT_EQ(notesOf(target, RecordingExtension::kCacheTypeId).appendCount, 0)
        << "caches are never merged";
    EXPECT_EQ(target.version(), targetVersion + 1) << "the creation is one edit record";
    EXPECT_EQ(target.openManip(), nullptr);

    // Taking the merge back removes the created extension again, as a second edit record.
    target.removeAppendedExtensions(source, offsets);
    target.removeAppended(offsets);
    EXPECT_EQ(target.version(), targetVersion + 2);
    // Drops everything before the first line break, where the clocks stand. These differ after two
    // edits even when all else is restored.
    const auto withoutClocks = [](const std::string& dump) { return dump.substr(dump.find('\n')); };
    EXPECT_EQ(withoutClocks(cx4::surfaceDump(target)), withoutClocks(targetBefore));
}

TEST(CorvexSurfaceMerge, MergeKeepsAnOpenTransactionRegistered)
{
    CorvexSurface target;
    CorvexSurface source;
    source.addExtension(RecordingExtension::kTypeId);
    cx4::TopologyManip open(target);
    // This edit registers the manip as the surface's open transaction. Adding the missing
    // extension during the merge must then leave that registration alone and not raise its manip
    // count.
    open.createVert();
    ASSERT_EQ(target.openManip(), &open);
    cx4::OffsetMap offsets;
    target.appendGeometry(source, offsets);
    target.appendExtensions(source, offsets);
    EXPECT_EQ(target.openManip(), &open);
    EXPECT_EQ(open.manipCount(), 1);
}

TEST(CorvexSurfaceMerge, AppendGeometryRejectsAnotherKindOfGeometry)
{
    struct NotASurface : cx4::Geometry {
        bool isEmpty() const override { return true; }
        std::unique_ptr<cx4::Geometry> clone() const override { return nullptr; }
        int32_t degree() const override { return 1; }
        void writeText(std::ostream&, const std::string&) const override {}
        bool readText(std::istream&) override { return false; }
    };
    CorvexSurface target;
    const NotASurface other;
    cx4::OffsetMap offsets;
    // The refusal comes before any offset is written, so the map stays empty.
    EXPECT_THROW(target.appendGeometry(other, offsets), cxex);
    EXPECT_TRUE(offsets.empty());
}

TEST(CorvexSurfaceExtensions, MapOperationsOwnAndTouchAsDocumented)
{
    CorvexSurface surface;
    int32_t counter = surface.changeCounter();
    cx4::Extension* added = surface.addExtension(RecordingExtension::kTypeId);
    EXPECT_NE(surface.changeCounter(), counter);
    EXPECT_EQ(surface.findExtension(RecordingExtension::kTypeId), added);

    counter = surface.changeCounter();
    // Ownership passes to taken, but the object stays the same, so added remains valid until
    // removeExtension below destroys it. Detaching again finds nothing and returns null.
    std::unique_ptr<cx4::Extension> taken = surface.detachExtension(RecordingExtension::kTypeId);
    EXPECT_EQ(taken.get(), added);
    EXPECT_EQ(surface.findExtension(RecordingExtension::kTypeId), nullptr);
    EXPECT_EQ(surface.detachExtension(RecordingExtension::kTypeId), nullptr);
    EXPECT_EQ(surface.setExtension(std::move(taken)), added);
    EXPECT_EQ(surface.changeCounter(), counter) << "detach and set do not touch";

    surface.removeExtension(RecordingExtension::kTypeId);
    EXPECT_EQ(surface.findExtension(RecordingExtension::kTypeId), nullptr);
    EXPECT_NE(surface.changeCounter(), counter);
    EXPECT_THROW(surface.addExtension(424242), cxex) << "unregistered type id";
}

TEST(CorvexSurfaceExtensions, CopiesOfUnregisteredTypesAreNullEntries)
{
    struct Unregistered : cx4::Extension {
        using cx4::Extension::Extension;
        int32_t typeId() const override { return 424243; }
        int64_t memoryUsage() const override { return 0; }
        int64_t objectSize() const override { return sizeof(*this); }
        bool isCache() const override { return false; }
    };
    CorvexSurface surface;
    // setExtension takes a ready-made object and needs no registration, while a copy has to create
    // one by type id and cannot do so here.
    surface.setExtension(std::make_unique<Unregistered>(&surface));
    surface.addExtension(RecordingExtension::kCacheTypeId);
    const CorvexSurface copy(surface);
    // The key is kept with a null pointer, so code that walks extensions() must check each pointer
    // before use.
    ASSERT_EQ(copy.extensions().count(424243), 1u);
    EXPECT_EQ(copy.findExtension(424243), nullptr);
    ASSERT_NE(copy.findExtension(RecordingExtension::kCacheTypeId), nullptr);
    EXPECT_EQ(copy.findExtension(RecordingExtension::kCacheTypeId)->surface(), &copy)
        << "caches are copied too, for the copy";
    // Walks skip the null entry; reading a line of that type would replace it.
    EXPECT_FALSE(copy.isValid({0, 77}));
}
