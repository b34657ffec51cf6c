// Isolated faces follow merges, splits and deletions logged in a transaction's scopes, and
// marks and partners follow elements an edit replaced.
#include "surface/ChangeLog.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/RadialSymmetry.h"
#include "symmetry/SymmetryBase.h"
#include "symmetry/SymmetryManips.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace cx4;

namespace {

// Feeds hand-written change records to a manip and checks how the symmetry extension carries
// isolation marks along. No mesh is built: the logged integers alone say which faces were merged,
// split or deleted. A test sets marks directly, logs a head record with children inside a scope,
// and the scope's end runs the upkeep, which records its changes in the same manip. Marks and
// printed records are then compared, and replaying that manip checks undo and redo. Replacement of
// elements is tested separately, through remapElements and without a log.
class IsolationUpkeepTest : public ::testing::Test {
public:
    IsolationUpkeepTest() : symmetries(dynamic_cast<ExSymmetry*>(surface.addExtension(105)))
    {
        // Three symmetries, so that a test can also see that marks of the ones not concerned stay
        // untouched.
        for (int k = 0; k < 3; ++k)
            symmetries->addSymmetry(std::make_unique<AxialSymmetry>(symmetries), true);
    }

    int32_t log(int32_t type, std::initializer_list<int32_t> ints = {})
    {
        // A record is opened with its type first; the integers that follow are its payload, in
        // order.
        manip.beginChange(type);
        for (const int32_t value : ints)
            manip.logInt(value);
        return manip.changeLog().lastRecord();
    }
    // A head whose children body logs inside its scope; the scope's end runs the upkeep.
    void compound(int32_t type, std::initializer_list<int32_t> ints, const std::function<void()>& body)
    {
        // The head is logged before the scope opens, so that it stands directly ahead of the
        // children body logs. The scope closes when this function returns, so marks and records
        // are up to date right after the call.
        log(type, ints);
        ChangeScope scope(manip);
        body();
    }
    void isolate(int32_t symmetry, std::initializer_list<int32_t> faces)
    {
        // Set on the symmetry itself and not through the manip, so it leaves no record and undo
        // does not take it back.
        for (const int32_t face : faces)
            symmetries->symmetryAt(symmetry)->setFaceIsolated(face, true);
    }
    // "j: faces" per symmetry.
    std::string marks() const
    {
        std::ostringstream os;
        for (int32_t j = 0; j < symmetries->symmetryCount(); ++j) {
            os << j << ":";
            for (const uint32_t face : symmetries->symmetryAt(j)->isolatedFaces())
                os << " " << face;
            os << (j + 1 < symmetries->symmetryCount() ? " | " : "");
        }
        return os.str();
    }
    std::vector<std::string> records(int32_t from = 0) const
    {
        std::vector<std::string> out;
        // Starting from a given record lets a caller look only at what was added since it took the
        // count.
        for (int32_t i = from; i < manip.manipCount(); ++i) {
            std::ostringstream os;
            manip.manipAt(i).print(os);
            out.push_back(os.str());
        }
        return out;
    }

    CorvexSurface surface;
    TopologyManip manip{surface};
    ExSymmetry* symmetries;
};

std::string isolation(int32_t face, bool was, bool isolate, int32_t j)
{
    std::ostringstream os;
    // The manip is only printed, never applied, so the expected text follows the real print
    // format.
    SetFaceIsolatedManip(face, was, isolate, j).print(os);
    return os.str();
}

} // namespace

TEST_F(IsolationUpkeepTest, MergesMoveMarksSplitsCopyThemDeletionsDropThem)
{
    struct Case {
        const char* name;
        std::function<void(IsolationUpkeepTest&)> setUp;
        std::function<void(IsolationUpkeepTest&)> edit;
        std::string marksAfter;
        std::vector<std::string> records;
    };
    // In a merge record the first face is kept and the second removed: {3, 7} takes the mark from
    // 7 and gives it to 3. In the merge across an edge the edge comes first, so {17, 1, 2, 0}
    // keeps face 1 and removes 2. A split leaves the mark on the old face and copies it to the new
    // one. Gaining a mark is recorded before losing one.
    const std::vector<Case> cases = {
        {"weld merges an isolated face into a plain one",
         [](auto& t) { t.isolate(0, {7}); },
         [](auto& t) { t.compound(kVertsWelded, {1, 2}, [&] { t.log(kFacesMerged, {3, 7}); }); },
         "0: 3 | 1: | 2:",
         {isolation(3, false, true, 0), isolation(7, true, false, 0)}},
        {"weld merge into a face already isolated only unmarks the removed one",
         [](auto& t) { t.isolate(0, {3, 7}); },
         [](auto& t) { t.compound(kVertsWelded, {1, 2}, [&] { t.log(kFacesMerged, {3, 7}); }); },
         "0: 3 | 1: | 2:",
         {isolation(7, true, false, 0)}},
        {"merge under an edge merge of a weld",
         [](auto& t) { t.isolate(1, {9}); },
         [](auto& t) {
             // The merge sits two scopes deep, yet the mark must move from 9 to 2 with just one
             // pair of records.
             t.compound(kVertsWelded, {1, 2}, [&] {
                 t.compound(kEdgesMerged, {4, 5}, [&] { t.log(kFacesMerged, {2, 9}); });
             });
         },
         "0: | 1: 2 | 2:",
         {isolation(2, false, true, 1), isolation(9, true, false, 1)}},
        {"weld splits an isolated face",
         [](auto& t) { t.isolate(2, {4}); },
         [](auto& t) { t.compound(kVertsWelded, {1, 2}, [&] { t.log(kFaceSplitOff, {4, 11}); }); },
         "0: | 1: | 2: 4 11",
         {isolation(11, false, true, 2)}},
        {"weld deletes an isolated face and a plain one",
         [](auto& t) { t.isolate(0, {5}); },
         [](auto& t) {
             t.compound(kVertsWelded, {1, 2}, [&] {
                 t.log(kFaceDeleted, {5});
                 // Face 6 carries no mark, so its deletion adds no record.
                 t.log(kFaceDeleted, {6});
             });
         },
         "0: | 1: | 2:",
         {isolation(5, true, false, 0)}},
        {"a deletion inside a weld's merge belongs to the merge",
         [](auto& t) { t.isolate(0, {3, 8}); },
         [](auto& t) {
             t.compound(kVertsWelded, {1, 2}, [&] {
                 // Face 8 is both merged away and deleted, but its mark may be dropped only once;
                 // 3 has its own mark already and needs no record.
                 t.compound(kFacesMerged, {3, 8}, [&] { t.log(kFaceDeleted, {8}); });
             });
         },
         "0: 3 | 1: | 2:",
         {isolation(8, true, false, 0)}},
        {"edge insertion splits a face isolated from two of three symmetries",
         [](auto& t) {
             // Symmetry 1 is left without the mark, so the new face must gain it from symmetries 0
             // and 2 only.
             t.isolate(0, {6});
             t.isolate(2, {6});
         },
         [](auto& t) {
             t.compound(kFaceSplit, {6, 1, 2, 0, 0}, [&] {
                 // Two faces are created under this split, but only the later one, 13, takes over
                 // the marks of 6; neither 12 nor the edge does.
                 t.log(kFaceCreated, {12});
                 t.log(kEdgeCreated, {30});
                 t.log(kFaceCreated, {13});
             });
         },
         "0: 6 13 | 1: | 2: 6 13",
         {isolation(13, false, true, 0), isolation(13, false, true, 2)}},
        {"face deletion of an isolated face",
         [](auto& t) { t.isolate(1, {4}); },
         [](auto& t) { t.compound(kFaceRemoved, {4, 1, 2, 3}, [&] { t.log(kFaceDeleted, {4}); }); },
         "0: | 1: | 2:",
         {isolation(4, true, false, 1)}},
        {"face deletion of a plain face",
         [](auto& t) { t.isolate(1, {4}); },
         [](auto& t) { t.compound(kFaceRemoved, {5}, [] {}); },
         "0: | 1: 4 | 2:",
         {}},
        {"edge removal moves the removed face's mark to the kept face",
         [](auto& t) { t.isolate(0, {2}); },
         [](auto& t) { t.compound(kFacesMergedAcross, {17, 1, 2, 0}, [] {}); },
         "0: 1 | 1: | 2:",
         {isolation(1, false, true, 0), isolation(2, true, false, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolationUpkeepTest& self = *this;
        for (int32_t j = 0; j < symmetries->symmetryCount(); ++j) {
            // The marks are copied first because unmarking changes the set that is being walked.
            const std::vector<uint32_t> marked(symmetries->symmetryAt(j)->isolatedFaces().begin(),
                                               symmetries->symmetryAt(j)->isolatedFaces().end());
            for (const uint32_t face : marked)
                symmetries->symmetryAt(j)->setFaceIsolated(static_cast<int32_t>(face), false);
        }
        c.setUp(self);
        // All cases share one manip whose records pile up, so each case compares only those added
        // after this count.
        const int32_t before = manip.manipCount();
        c.edit(self);
        EXPECT_EQ(marks(), c.marksAfter);
        EXPECT_EQ(records(before), c.records);
    }
}

TEST_F(IsolationUpkeepTest, NestedScopeIsReadAgainWhenTheEnclosingOneCloses)
{
    isolate(0, {6});
    compound(kEdgeRun, {1}, [&] {
        // The inner scope closes here, before the enclosing one, and already copies the mark of 6
        // to face 12.
        compound(kFaceSplit, {6, 1, 2, 0, 0}, [&] { log(kFaceCreated, {12}); });
        EXPECT_EQ(records(), std::vector<std::string>{isolation(12, false, true, 0)});
    });
    // When the outer scope closes, the split inside it is read a second time and the same record
    // is added again. The marks do not change, because isolating an isolated face has no further
    // effect.
    EXPECT_EQ(records(), (std::vector<std::string>{isolation(12, false, true, 0),
                                                   isolation(12, false, true, 0)}));
    EXPECT_EQ(marks(), "0: 6 12 | 1: | 2:");
}

TEST_F(IsolationUpkeepTest, UndoRestoresEveryMarkAndRedoRepeatsThem)
{
    isolate(0, {7});
    isolate(1, {4});
    compound(kVertsWelded, {1, 2}, [&] { log(kFacesMerged, {3, 7}); });
    compound(kFaceRemoved, {4}, [] {});
    compound(kFaceSplit, {3, 1, 2, 0, 0}, [&] { log(kFaceCreated, {20}); });
    // Step by step: merging 7 into 3 moves the mark to 3, removing 4 empties symmetry 1, and
    // splitting 3 copies its mark to 20.
    EXPECT_EQ(marks(), "0: 3 20 | 1: | 2:");
    manip.replay(false);
    // Undo returns to the marks set by hand at the start, as those were never recorded.
    EXPECT_EQ(marks(), "0: 7 | 1: 4 | 2:");
    manip.replay(true);
    EXPECT_EQ(marks(), "0: 3 20 | 1: | 2:");
}

TEST(SymmetryReplacementTest, ReplacedElementsTakeOverMarksAndPartners)
{
    using Map = std::map<TopoI, TopoI>;
    // The second member tells the kind of element, 1 for faces and 3 for vertices. Both kinds use
    // number 2 below, so replacing face 2 must leave the rotation's vertex 2 alone.
    const auto face = [](int32_t index) { return TopoI{index, 1}; };
    const auto vert = [](int32_t index) { return TopoI{index, 3}; };
    struct Case {
        const char* name;
        Map replaced;
        // mirror faces {from, forward partner, backward partner}
        std::vector<std::array<int32_t, 3>> mirrorFaces;
        std::vector<int32_t> isolated;
        // rotation vertices {from, forward partner, backward partner}
        std::vector<std::array<int32_t, 3>> rotationVerts;
    };
    // A partner of -1 means none. When 2 is replaced by 7, the new face takes over the forward
    // link to 5, the backward link of 5 must turn to 7, and 2 ends without partners. In the last
    // case both neighbours change: 1, 2, 3 becomes 1, 9, 3.
    const Case cases[] = {
        {"the root member replaced", Map{{face(2), face(7)}},
         {{7, 5, -1}, {5, -1, 7}, {2, -1, -1}}, {3}, {{1, 2, -1}, {2, 3, 1}, {3, -1, 2}}},
        {"the other member replaced", Map{{face(5), face(8)}},
         {{2, 8, -1}, {8, -1, 2}, {5, -1, -1}}, {3}, {{1, 2, -1}, {2, 3, 1}, {3, -1, 2}}},
        {"both members replaced", Map{{face(2), face(7)}, {face(5), face(8)}},
         {{7, 8, -1}, {8, -1, 7}, {2, -1, -1}, {5, -1, -1}}, {3}, {{1, 2, -1}, {2, 3, 1}, {3, -1, 2}}},
        {"an isolated face replaced", Map{{face(3), face(9)}},
         {{2, 5, -1}, {5, -1, 2}}, {9}, {{1, 2, -1}, {2, 3, 1}, {3, -1, 2}}},
        {"a vertex in the middle of a rotation's chain", Map{{vert(2), vert(9)}},
         {{2, 5, -1}}, {3}, {{1, 9, -1}, {9, 3, 1}, {3, -1, 9}, {2, -1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorvexSurface surface;
        auto* symmetries = dynamic_cast<ExSymmetry*>(surface.addExtension(105));
        auto mirror = std::make_unique<AxialSymmetry>(symmetries);
        mirror->setFaceReflection({2, 5}, true);
        mirror->setFaceReflection({5, 2}, false);
        mirror->setFaceIsolated(3, true);
        symmetries->addSymmetry(std::move(mirror), true);
        auto rotation = std::make_unique<RadialSymmetry>(symmetries, SymmetryFrame(), 3, 1.0);
        // Two links form the open chain 1, 2, 3 of a three-copy rotation; 3 has no forward partner
        // and 1 no backward one.
        for (const auto& [a, b] : {std::pair{1, 2}, {2, 3}}) {
            rotation->setVertReflection({a, b}, true);
            rotation->setVertReflection({b, a}, false);
        }
        symmetries->addSymmetry(std::move(rotation), true);

        TopologyManip manip(surface);
        // The whole map is handed over in one call, so a pair whose two members are both replaced
        // ends up linked between the new ones.
        symmetries->remapElements(manip, c.replaced);
        const SymmetryBase& m = *symmetries->symmetryAt(0);
        const SymmetryBase& r = *symmetries->symmetryAt(1);
        for (const auto& [element, forward, backward] : c.mirrorFaces) {
            EXPECT_EQ(m.getFaceReflection(element, true), forward) << "F" << element;
            EXPECT_EQ(m.getFaceReflection(element, false), backward) << "F" << element;
        }
        // Both sides are turned into vectors of the same type, which also compares the order of
        // the marks.
        EXPECT_EQ(std::vector<uint32_t>(m.isolatedFaces().begin(), m.isolatedFaces().end()),
                  std::vector<uint32_t>(c.isolated.begin(), c.isolated.end()));
        for (const auto& [element, forward, backward] : c.rotationVerts) {
            EXPECT_EQ(r.getVertReflection(element, true), forward) << "V" << element;
            EXPECT_EQ(r.getVertReflection(element, false), backward) << "V" << element;
        }
        manip.replay(false);
        // After undo the original links and the mark on face 3 must be back in every case,
        // whichever elements were replaced.
        EXPECT_EQ(m.getFaceReflection(2, true), 5);
        EXPECT_EQ(r.getVertReflection(2, true), 3);
        EXPECT_TRUE(m.isFaceIsolated(3));
    }
}
