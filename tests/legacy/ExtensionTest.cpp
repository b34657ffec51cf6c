// The older mesh's extensions: the registry, geometry sets (their text lines, merges and upkeep
// on create and delete) and the non-uniform knot data.
#include "fixtures/ConsoleCapture.h"
#include "foundation/Exception.h"
#include "legacy/Corvex.h"
#include "legacy/GeometrySetData.h"
#include "legacy/NunurbsData.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Table = cx::GeometrySetData::MembershipTable;

// A mesh of n face slots whose face table read line.
std::string readFaceLine(cx::Corvex& mesh, const std::string& words)
{
    // The capture has to exist before the line is read, since its text is the result.
    cxtest::ConsoleCapture console;
    std::istringstream line(words);
    // The tag is used twice: first to find the extension, creating it if needed, then to tell
    // readLine which table the words belong to. The stream holds just the words after the tag.
    mesh.extensionForTag("fs")->readLine("fs", line);
    return console.text();
}

cx::Corvex meshWithFaces(int n)
{
    cx::Corvex mesh;
    // Faces without edges are enough, because the set tables depend on the number of face slots
    // and not on their shape.
    for (int i = 0; i < n; ++i)
        mesh.createFace(0);
    return mesh;
}

TEST(LegacyExtensions, TagsFindTheirTypes)
{
    cx::Corvex mesh;
    EXPECT_EQ(mesh.extensionForTag("unknown"), nullptr);
    cx::CorvexExtension* sets = mesh.extensionForTag("vs");
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(sets->typeId(), 1);
    // Both tags lead to one object, so vertex and face sets live in the same extension.
    EXPECT_EQ(mesh.extensionForTag("fs"), sets);
    EXPECT_EQ(&mesh.extension(1), sets);
    EXPECT_EQ(mesh.extensionForTag("nux")->typeId(), 3);
    EXPECT_EQ(mesh.extensionCount(), 4u);
    cxtest::ConsoleCapture console;
    // Type 2 lies within the four slots, but a slot alone is not enough: asking for this type
    // throws.
    EXPECT_THROW(mesh.extension(2), cxex);
}

TEST(LegacyExtensions, SetLines)
{
    cx::Corvex mesh = meshWithFaces(10);
    // A pair reads set/face, so 2/5 puts face 5 in set 2.
    EXPECT_EQ(readFaceLine(mesh, " 2/5 1/3"), "");
    const Table& faces = mesh.geometrySetData()->mFaces;
    EXPECT_EQ(faces.mSetOf.size(), 10u);
    EXPECT_EQ(faces.setOf(5), 2u);
    EXPECT_EQ(faces.setOf(3), 1u);
    // Indexed by set number; entry 0 stays 0 although eight faces belong to no set.
    EXPECT_EQ(faces.mMemberCount, (std::vector<int32_t>{0, 1, 1}));
    std::ostringstream text;
    mesh.geometrySetData()->writeText(text, "\n");
    EXPECT_EQ(text.str(), "fs 2/5 1/3\n");

    struct Case {
        const char* words;
        const char* message;
        // The set expected for face 1, not the members of set 1.
        uint32_t setOfOne;
        size_t size;
    };
    // Pairs read before a bad one stay in force, so face 1 keeps set 1 after each message. A face
    // index past the mesh's ten slots is accepted up to 17000000 and lengthens the table to index
    // + 1: 12 gives 13 entries.
    const Case cases[] = {
        {" 1/1 x/2 1/3", "Expected a / after the set-index (data corrupt). Sets may not load correctly.\n", 1, 10},
        {" 1/1 -1/1", "Expected a non-zero set index. Sets may not load correctly.\n", 1, 10},
        {" 1/1 0/1", "", 0, 0}, // no set left: the table goes out of use
        {" 1/1 1/17000001", "Invalid set index found. Sets may not load correctly.\n", 1, 10},
        {" 1/1 1/17000000", "", 1, 17000001},
        {" 1/1 1/12", "", 1, 13},
    };
    for (const Case& c : cases) {
        // A new mesh for each case, so no set or table length carries over from the one before.
        cx::Corvex fresh = meshWithFaces(10);
        EXPECT_EQ(readFaceLine(fresh, c.words), c.message) << c.words;
        const Table& table = fresh.geometrySetData()->mFaces;
        EXPECT_EQ(table.setOf(1), c.setOfOne) << c.words;
        EXPECT_EQ(table.mSetOf.size(), c.size) << c.words;
        EXPECT_EQ(table.setOf(2), 0u) << c.words;
    }
}

TEST(LegacyExtensions, AMergeNumbersTheOtherSetsAboveOurs)
{
    Table ours;
    ours.assign(0, 1, 3);
    ours.assign(1, 2, 3);
    ours.assign(2, 3, 3);
    Table theirs;
    theirs.assign(0, 2, 2);
    theirs.assign(1, 1, 2);
    // 3 is where the other elements start and 6 the new table length. Our highest set is 3, so
    // their sets 2 and 1 become 5 and 4 at elements 3 and 4; element 5 has no entry on their side
    // and gets 0.
    ours.append(theirs, 3, 6);
    EXPECT_EQ(ours.mSetOf, (std::vector<uint32_t>{1, 2, 3, 5, 4, 0}));
    EXPECT_EQ(ours.mMemberCount, (std::vector<int32_t>{0, 1, 1, 1, 1, 1}));

    Table empty;
    // With no sets of our own the numbers 2 and 1 stay as they are, and the three elements in
    // front are filled with 0.
    empty.append(theirs, 3, 6);
    EXPECT_EQ(empty.mSetOf, (std::vector<uint32_t>{0, 0, 0, 2, 1, 0}));
}

TEST(LegacyExtensions, CreateAndDeleteKeepSetsInStep)
{
    cx::Corvex mesh;
    for (int i = 0; i < 3; ++i)
        mesh.createVertex();
    Table& vertices = mesh.makeGeometrySetData().mVertices;
    vertices.assign(0, 1, 3);
    vertices.assign(2, 2, 3);
    // The new vertex lengthens the table at once, with no call on the table itself.
    mesh.createVertex();
    EXPECT_EQ(vertices.mSetOf.size(), 4u);
    mesh.deleteVertex(0); // set 1 empties: set 2 takes its number
    EXPECT_EQ(vertices.setOf(2), 1u);
    EXPECT_EQ(mesh.createVertex(), 0u);
    // The reused slot must not inherit the set of the vertex deleted from it.
    EXPECT_EQ(vertices.setOf(0), 0u);
    // Vertex 2 was the last member of any set, so the table goes out of use.
    mesh.deleteVertex(2);
    EXPECT_FALSE(vertices.inUse());
}

TEST(LegacyExtensions, NunurbsLines)
{
    cx::Corvex mesh;
    auto& data = static_cast<cx::NunurbsData&>(*mesh.extensionForTag("nuki"));
    // The first number is the count of pairs, then each edge is followed by its knot value.
    std::istringstream line(" 2 7 0.5 9 1.5");
    data.readLine("nuki", line);
    EXPECT_EQ(data.mEdgeKnots, (std::map<uint32_t, double>{{7, 0.5}, {9, 1.5}}));
    std::istringstream shorter(" 5 3 2.5");
    data.readLine("nuki", shorter);
    // A second line replaces the map: edges 7 and 9 are gone.
    EXPECT_EQ(data.mEdgeKnots, (std::map<uint32_t, double>{{3, 2.5}}));
    std::istringstream nux(" 1 4 8");
    data.readLine("nux", nux);

    cx::Corvex other;
    // The copy is made for the mesh that will own it, so its mesh() is other and not the source.
    other.setExtension(cx::copyExtension(other, data));
    auto& merged = static_cast<cx::NunurbsData&>(other.extension(3));
    EXPECT_EQ(&merged.mesh(), &other);
    // The offsets shift vertices by 10 and edges by 100: edge 3 becomes 103, and the pair 4 to 8
    // becomes 14 to 108. The third offset touches neither map. Appending the source of the copy
    // shows old and shifted entries side by side.
    merged.append(&data, {10, 100, 1000});
    EXPECT_EQ(merged.mEdgeKnots, (std::map<uint32_t, double>{{3, 2.5}, {103, 2.5}}));
    EXPECT_EQ(merged.mVertexEdges, (std::map<uint32_t, uint32_t>{{4, 8}, {14, 108}}));
    std::ostringstream text;
    data.writeText(text, "\n");
    // The source still writes its own single entries, so neither the copy nor the append changed
    // it.
    EXPECT_EQ(text.str(), "nuki 1 3 2.5 \nnux 1 4 8 \n");
}

} // namespace
