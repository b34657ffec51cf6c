// Geometry sets: text with checked set numbers and types, members kept live through
// deletions and splits by records, merges and their undo, and the extension's removal only
// when the user has no set left.
#include "GripTestSupport.h"
#include "fixtures/ConsoleCapture.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/SurfaceSummary.h"

#include "foundation/Enums.h"
#include "grips/ExGeometrySet.h"
#include "grips/GeometrySetManips.h"
#include "refine/MeshRemoval.h"
#include "refine/TopologyEditor.h"
#include "surface/CorvexSurface.h"
#include "surface/ExtensionRegistry.h"
#include "surface/TopologyManip.h"
#include "textio/ModelTextReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace cx4;

namespace {

void readGrid(CorvexSurface& s, const std::string& lines)
{
    ASSERT_TRUE(ModelTextReader(s).readText(cxtest::exampleText("grid4x4.cxm") + lines));
}

std::string setLines(const CorvexSurface& s)
{
    return griptest::linesStartingWith(cxtest::surfaceText(s), "100002");
}

std::set<int32_t> members(CorvexSurface& s, int32_t slot)
{
    return findGeometrySets(s)->set(slot).Members;
}

} // namespace

TEST(ExGeometrySet, TextKeepsSlotNumbersTypesAndNames)
{
    EXPECT_EQ(keywordToTypeId("100002uname"), 100002);
    EXPECT_EQ(keywordToTypeId("100002e"), 100002);

    // A fresh extension writes its empty root set and goes at the first commit step.
    CorvexSurface fresh;
    readGrid(fresh, "");
    TopologyManip manip(fresh);
    manip.createExtension(ExGeometrySet::kTypeId);
    EXPECT_EQ(findGeometrySets(fresh)->makeKey("uname"), "100002uname");
    EXPECT_EQ(setLines(fresh), "100002rset 0 EDGE_INDEX_TYPE\n");
    manip.commitStep();
    EXPECT_EQ(findGeometrySets(fresh), nullptr);

    // User sets 0 and 2 (slots 1 and 3), slot 2 removed; a type without a name; "100002e".
    const std::string lines = "100002rset 0 EDGE_INDEX_TYPE 3 5\n"
                              "100002uset 0 FACE_INDEX_TYPE 1 2\n100002uname 0 my faces\n"
                              "100002uset 2 9\n100002uname 2 uvs, the second\n";
    CorvexSurface s;
    readGrid(s, lines + "100002e 7\n");
    const ExGeometrySet& sets = *findGeometrySets(s);
    ASSERT_EQ(sets.setCount(), 4);
    EXPECT_EQ(sets.set(0).Members, (std::set<int32_t>{3, 5, 7}));
    EXPECT_EQ(sets.set(1).Name, "my faces");
    EXPECT_EQ(sets.set(2).IndexType, -1);
    EXPECT_EQ(sets.set(3).IndexType, 9);
    EXPECT_EQ(setLines(s), "100002rset 0 EDGE_INDEX_TYPE 3 5 7\n"
                           "100002uset 0 FACE_INDEX_TYPE 1 2\n100002uname 0 my faces\n"
                           "100002uset 2 9\n100002uname 2 uvs, the second\n");
    CorvexSurface again;
    readGrid(again, setLines(s));
    EXPECT_EQ(cxtest::surfaceText(again), cxtest::surfaceText(s));

    // "100002e" is ignored when the root set holds faces; a name before its set is lost.
    CorvexSurface faces;
    readGrid(faces, "100002rset 0 FACE_INDEX_TYPE 2\n100002e 7\n100002uname 0 early\n100002uset 0 FACE_INDEX_TYPE\n");
    EXPECT_EQ(members(faces, 0), std::set<int32_t>{2});
    EXPECT_EQ(findGeometrySets(faces)->set(1).Name, "");
}

TEST(ExGeometrySet, HostileSetLinesAreRefusedWithAWarning)
{
    cxtest::ConsoleCapture console;
    CorvexSurface s;
    // A set number that would wrap onto the root set or ask for billions of slots, a type
    // word that names none, and members that are no live elements.
    readGrid(s, "100002rset 0 EDGE_INDEX_TYPE 1\n100002uset 4294967295 EDGE_INDEX_TYPE 2\n"
                "100002uset 99999999 EDGE_INDEX_TYPE 2\n100002uset 0 QUUX_TYPE 3\n"
                "100002uset 1 EDGE_INDEX_TYPE 4 9999 4294967295\n");
    const ExGeometrySet& sets = *findGeometrySets(s);
    EXPECT_EQ(sets.setCount(), 3);
    EXPECT_EQ(sets.set(0).Members, std::set<int32_t>{1});
    EXPECT_EQ(sets.set(1).IndexType, -1);
    EXPECT_EQ(sets.set(2).Members, std::set<int32_t>{4});
    EXPECT_NE(console.text().find("Model text: 3 geometry-set lines were refused"), std::string::npos)
        << console.text();
}

TEST(ExGeometrySet, SplitsJoinAndDeletionsLeaveEverySetByRecords)
{
    CorvexSurface s;
    readGrid(s, "100002rset 0 EDGE_INDEX_TYPE 1\n100002uset 0 EDGE_INDEX_TYPE 1 2\n100002uname 0 A\n"
                "100002uset 1 EDGE_INDEX_TYPE 1\n100002uname 1 B\n100002uset 2 FACE_INDEX_TYPE 0\n"
                "100002uname 2 F\n");
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    const int32_t edges = static_cast<int32_t>(s.edges().size());
    TopologyEditor(s).splitEdge(manip, 1, 0.5, 0.5);
    manip.commitStep();
    for (const int32_t slot : {0, 1, 2})
        EXPECT_TRUE(findGeometrySets(s)->isMember(slot, {edges, EDGE_INDEX_TYPE})) << slot;

    int32_t a = 0;
    int32_t b = 6;
    TopologyEditor(s).connectVerts(manip, a, b, 0, -1.0);
    manip.commitStep();
    EXPECT_EQ(members(s, 3).size(), 2u);

    // A removed face leaves the face set; a deleted edge leaves all three edge sets.
    ASSERT_TRUE(removeFace(s, manip, 0));
    manip.commitStep();
    EXPECT_FALSE(findGeometrySets(s)->isMember(3, {0, FACE_INDEX_TYPE}));
    EXPECT_EQ(members(s, 3).size(), 1u);
    manip.deleteEdge(1);
    manip.commitStep();
    for (const int32_t slot : {0, 1, 2})
        EXPECT_FALSE(findGeometrySets(s)->isMember(slot, {1, EDGE_INDEX_TYPE})) << slot;
    std::ostringstream report;
    EXPECT_TRUE(findGeometrySets(s)->checkValid(report)) << report.str();
    EXPECT_TRUE(griptest::undoesAndRedoes(manip, s, before));
}

TEST(ExGeometrySet, VertexDeletionsAreFollowedAndNamedSetsStay)
{
    CorvexSurface s;
    readGrid(s, "100002uset 0 VERT_INDEX_TYPE 3 24\n100002uname 0 corners\n"
                "100002uset 1 FACE_INDEX_TYPE\n100002uname 1 empty\n");
    TopologyManip manip(s);
    // The grid's last corner lies in face 15 only: removing the face deletes the vertex.
    ASSERT_TRUE(removeFace(s, manip, 15));
    manip.commitStep();
    ASSERT_NE(findGeometrySets(s), nullptr); // the named sets are the user's data
    EXPECT_EQ(members(s, 1), std::set<int32_t>{3});
    EXPECT_EQ(findGeometrySets(s)->set(2).Name, "empty");

    // Stale members of types the edits do not follow are reported and dropped at the step.
    findGeometrySets(s)->addSetByName("patches", PATCH_INDEX_TYPE);
    findGeometrySets(s)->addMember(3, {77, PATCH_INDEX_TYPE});
    std::ostringstream report;
    EXPECT_FALSE(findGeometrySets(s)->checkValid(report));
    EXPECT_EQ(report.str(), "P77 does not exist, but is in selection set 3.\n");
    manip.commitStep();
    EXPECT_TRUE(members(s, 3).empty());
}

TEST(ExGeometrySet, MergeJoinsSetsOfOneNameAndItsUndoTakesThemBack)
{
    CorvexSurface s;
    readGrid(s, "100002uset 0 EDGE_INDEX_TYPE 1\n100002uname 0 A\n");
    CorvexSurface other;
    readGrid(other, "100002rset 0 EDGE_INDEX_TYPE 2\n100002uset 0 EDGE_INDEX_TYPE 3\n100002uname 0 A\n"
                    "100002uset 1 FACE_INDEX_TYPE 4\n100002uname 1 B\n100002uset 2 VERT_INDEX_TYPE 5\n"
                    "100002uname 2 C\n");
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    const OffsetMap offsets = manip.appendSurface(other);
    const int32_t e = offsets.at("edge_offset");
    const int32_t f = offsets.at("face_offset");
    const ExGeometrySet& sets = *findGeometrySets(s);
    ASSERT_EQ(sets.setCount(), 3); // C holds vertices: not merged
    EXPECT_EQ(sets.set(0).Members, std::set<int32_t>{2 + e});
    EXPECT_EQ(sets.set(1).Members, (std::set<int32_t>{1, 3 + e}));
    EXPECT_EQ(sets.set(2).Name, "B");
    EXPECT_EQ(sets.set(2).Members, std::set<int32_t>{4 + f});
    manip.commitStep();
    manip.replay(false);
    EXPECT_EQ(cxtest::surfaceText(s), before);
}

TEST(ExGeometrySet, SetsByNameRemapsAndPrints)
{
    CorvexSurface s;
    readGrid(s, "100002uset 0 EDGE_INDEX_TYPE 1\n100002uname 0 A\n100002uset 1 EDGE_INDEX_TYPE 2\n"
                "100002uname 1 B\n");
    ExGeometrySet& sets = *findGeometrySets(s);
    EXPECT_TRUE(sets.hasSet("A", EDGE_INDEX_TYPE));
    EXPECT_FALSE(sets.hasSet("A", FACE_INDEX_TYPE));
    sets.removeSetByName("A", EDGE_INDEX_TYPE);
    EXPECT_EQ(sets.setCount(), 3);
    EXPECT_EQ(sets.set(1).IndexType, -1);
    sets.removeSetByName("B", EDGE_INDEX_TYPE);
    EXPECT_EQ(sets.setCount(), 2);

    sets.addSetByName("C", EDGE_INDEX_TYPE);
    sets.addMember(2, {4, EDGE_INDEX_TYPE});
    sets.addMember(2, {5, EDGE_INDEX_TYPE});
    TopologyManip manip(s);
    sets.remapElements(manip, {{{4, EDGE_INDEX_TYPE}, {5, EDGE_INDEX_TYPE}},
                               {{5, EDGE_INDEX_TYPE}, {6, EDGE_INDEX_TYPE}}});
    EXPECT_EQ(sets.set(2).Members, (std::set<int32_t>{5, 6}));
    manip.replay(false);
    EXPECT_EQ(findGeometrySets(s)->set(2).Members, (std::set<int32_t>{4, 5}));

    std::ostringstream printed;
    CreateGeometryTopoManip(1, {5, EDGE_INDEX_TYPE}).print(printed);
    EXPECT_EQ(printed.str(), "CreateGeometryTopoManip( Set=1, Index=E5 )");
}
