// Smart grips: read from lines checked against the grips, written back, moved to their
// combinations at each commit step beyond the tolerance, dropped with their grip and with the
// last flag, merged and taken back.
#include "GripTestSupport.h"
#include "fixtures/ConsoleCapture.h"
#include "fixtures/SurfaceSummary.h"
#include "fixtures/TestMeshes.h"

#include "grips/ExSmartGrip.h"
#include "grips/FnGrip.h"
#include "grips/FnSmartGrip.h"
#include "grips/GripCombBuilder.h"
#include "surface/TopologyManip.h"
#include "textio/ModelTextReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace cx4;

namespace {

// A 4 x 4 grid whose centre vertex has a compound grip of one grip per spoke and sector
// (8 grips, the first at firstCompound), as model text.
struct CompoundGrid {
    CompoundGrid()
    {
        CorvexSurface s;
        TopologyManip manip(s);
        cxtest::TestMesh grid = cxtest::buildMesh(manip, cxtest::gridLayout(4, 4));
        manip.commitStep();
        grid.columns = 4;
        grid.rows = 4;
        centre = grid.gridVert(2, 2);
        ExGrip& grips = griptest::giveVertGrips(s);
        firstCompound = griptest::giveCompound(grips, centre, {1, 1, 1, 1});
        s.writeToString(text);
    }
    std::string text;
    int32_t centre = -1;
    int32_t firstCompound = -1;
};

const CompoundGrid& compoundGrid()
{
    static const CompoundGrid grid;
    return grid;
}

void read(CorvexSurface& s, const std::string& lines)
{
    ModelTextReader(s).readText(compoundGrid().text + lines);
}

std::string smartLines(const CorvexSurface& s)
{
    return griptest::linesStartingWith(cxtest::surfaceText(s), "50000");
}

std::string gripLine(int64_t grip) { return "50000grip " + std::to_string(grip) + "\n"; }

} // namespace

TEST(ExSmartGrip, VertLinesMakeTheCompoundGripsSmartAndWriteAsGripLines)
{
    const CompoundGrid& g = compoundGrid();
    CorvexSurface s;
    read(s, "50000vert " + std::to_string(g.centre) + "\n50000vert 0\n");
    const ExSmartGrip* smart = findSmartGripExtension(s);
    ASSERT_NE(smart, nullptr);
    std::set<int32_t> expected;
    std::string lines;
    for (int32_t k = 0; k < 8; ++k) {
        expected.insert(g.firstCompound + k);
        lines += gripLine(g.firstCompound + k);
    }
    EXPECT_EQ(smart->grips(), expected); // not the primary grip, nothing of plain vertex 0
    EXPECT_EQ(smartLines(s), lines);
    EXPECT_TRUE(findSmartGripExtension(s)->checkValid(std::cout));

    std::string text;
    s.writeToString(text);
    CorvexSurface again;
    ModelTextReader(again).readText(text);
    std::string back;
    again.writeToString(back);
    EXPECT_EQ(back, text);
}

TEST(ExSmartGrip, IndicesFromTheFileThatAreNoSmartableGripAreDroppedWithAWarning)
{
    const CompoundGrid& g = compoundGrid();
    cxtest::ConsoleCapture console;
    CorvexSurface s;
    // Past the grips (also beyond 2^31, which must not turn negative), a primary grip, a
    // vertex past the list; one good grip stays.
    read(s, gripLine(4294967295) + gripLine(2147483648) + gripLine(9999) + gripLine(12) +
                "50000vert 4000000000\n" + gripLine(g.firstCompound + 1));
    const ExSmartGrip* smart = findSmartGripExtension(s);
    ASSERT_NE(smart, nullptr);
    EXPECT_EQ(smart->grips(), std::set<int32_t>{g.firstCompound + 1});
    EXPECT_NE(console.text().find("Model text: 5 smart grips are dropped"), std::string::npos)
        << console.text();

    // Only bad lines: the extension stays empty after the read and goes at the first step.
    CorvexSurface bad;
    read(bad, gripLine(4294967295) + gripLine(12));
    TopologyManip manip(bad);
    manip.commitStep();
    EXPECT_EQ(findSmartGripExtension(bad), nullptr);
}

TEST(ExSmartGrip, CommitMovesBeyondTheToleranceAndLogsTheCombination)
{
    const CompoundGrid& g = compoundGrid();
    const int32_t grip = g.firstCompound; // a spoke grip
    struct Case {
        double dz;
        bool moves;
    };
    for (const Case& c : {Case{2e-5, true}, Case{5e-6, false}}) {
        SCOPED_TRACE(c.dz);
        CorvexSurface s;
        read(s, gripLine(grip));
        FnGrip grips(s);
        const FnGrip::GripPoint target =
            GripCombBuilder(s).gripCombMarked(grip, {grip}).evaluate();
        TopologyManip manip(s);
        FnGrip::GripPoint off = target;
        off.z += c.dz;
        grips.moveGrip(manip, grip, off);
        const int32_t logged = manip.changeCount();
        manip.commitStep();
        EXPECT_EQ(grips.getGripPoint(grip), c.moves ? target : off);
        EXPECT_EQ(griptest::changesOf(manip, logged).rfind("18: " + std::to_string(grip), 0) == 0,
                  c.moves)
            << griptest::changesOf(manip, logged);
        manip.replay(false);
        EXPECT_NE(grips.getGripPoint(grip), target); // back at its first place, far away
    }
}

TEST(ExSmartGrip, DeletedGripLeavesTheSetAndUndoBringsItBack)
{
    const CompoundGrid& g = compoundGrid();
    const int32_t a = g.firstCompound;
    const int32_t b = g.firstCompound + 2;
    CorvexSurface s;
    read(s, gripLine(a) + gripLine(b));
    TopologyManip manip(s);
    manip.commitStep(); // places both
    const std::string before = smartLines(s);
    FnGrip(s).deleteGrip(manip, a);
    manip.commitStep();
    EXPECT_EQ(smartLines(s), gripLine(b));
    EXPECT_TRUE(findSmartGripExtension(s)->checkValid(std::cout));

    // The last flag cleared takes the extension with it, in the same transaction.
    FnSmartGrip(s).setSmartGrip(manip, b, false);
    EXPECT_EQ(findSmartGripExtension(s), nullptr);
    manip.commitStep();
    manip.replay(false);
    EXPECT_EQ(smartLines(s), before);
    manip.replay(true);
    EXPECT_EQ(findSmartGripExtension(s), nullptr);
}

TEST(ExSmartGrip, MergeShiftsByTheGripOffsetAndItsUndoKeepsTheGripsBelow)
{
    const CompoundGrid& g = compoundGrid();
    CorvexSurface s;
    read(s, gripLine(g.firstCompound));
    CorvexSurface other;
    read(other, gripLine(g.firstCompound) + gripLine(g.firstCompound + 4));
    TopologyManip manip(s);
    const OffsetMap offsets = manip.appendSurface(other);
    const int32_t o = offsets.at("grip_offset");
    EXPECT_EQ(findSmartGripExtension(s)->grips(),
              (std::set<int32_t>{g.firstCompound, o + g.firstCompound, o + g.firstCompound + 4}));
    manip.commitStep();
    manip.replay(false);
    EXPECT_EQ(findSmartGripExtension(s)->grips(), std::set<int32_t>{g.firstCompound});
}

TEST(ExSmartGrip, CheckNamesAGripThatIsNotLive)
{
    CorvexSurface s;
    read(s, gripLine(compoundGrid().firstCompound));
    findSmartGripExtension(s)->insert(5000);
    std::ostringstream report;
    EXPECT_FALSE(findSmartGripExtension(s)->checkValid(report));
    EXPECT_EQ(report.str().rfind("G5000 is a smart grip but not a live grip", 0), 0u) << report.str();
    // A commit step drops it without reading or writing past the grips.
    TopologyManip manip(s);
    manip.commitStep();
    EXPECT_FALSE(findSmartGripExtension(s)->contains(5000));
}
