// The example with every kind of attached data (smart grips, user knots, UVs, geometry sets):
// read with no line left unread, written back byte for byte, and after each kind of edit its
// lines of those types are all still there, undo gives the text before and redo the text after.
#include "fixtures/ExampleModels.h"

#include "refine/MeshRemoval.h"
#include "refine/TopologyEditor.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "textio/ModelTextReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

using namespace cx4;

namespace {

std::string textOf(const CorvexSurface& s)
{
    std::string out;
    s.writeToString(out);
    return out;
}

// How many lines of each attached type the text holds, as "50000:8 106:40 ...".
std::string attachedCounts(const std::string& text)
{
    int counts[4] = {};
    const char* prefixes[4] = {"50000grip ", "106ek ", "100001uv", "100002"};
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);)
        for (int k = 0; k < 4; ++k)
            counts[k] += line.rfind(prefixes[k], 0) == 0 ? 1 : 0;
    std::ostringstream os;
    for (int k = 0; k < 4; ++k)
        os << prefixes[k] << counts[k] << " ";
    return os.str();
}

void readExample(CorvexSurface& s)
{
    ASSERT_TRUE(ModelTextReader(s).readText(cxtest::exampleText("attached4x4.cxm")));
}

} // namespace

TEST(AttachedDataText, TheExampleReadsWholeAndWritesBackByteForByte)
{
    const std::string text = cxtest::exampleText("attached4x4.cxm");
    ASSERT_FALSE(text.empty());
    CorvexSurface s;
    readExample(s);
    EXPECT_TRUE(s.unreadLines().empty());
    EXPECT_TRUE(checkSurface(s, std::cout));
    EXPECT_EQ(textOf(s), text);
    const std::unique_ptr<Geometry> copy = s.clone();
    EXPECT_EQ(textOf(asSurface(*copy)), text);
    // A commit step with nothing done moves no smart grip and drops nothing.
    TopologyManip manip(s);
    manip.commitStep();
    EXPECT_EQ(manip.manipCount(), 0);
}

TEST(AttachedDataText, EditsKeepEveryTypeAndUndoAndRedoGiveTheTextsBack)
{
    struct Edit {
        const char* what;
        std::function<void(CorvexSurface&, TopologyManip&)> run;
    };
    const Edit edits[] = {
        {"edge split", [](CorvexSurface& s, TopologyManip& m) { TopologyEditor(s).splitEdge(m, 1, 0.25, 0.75); }},
        {"subdivision", [](CorvexSurface& s, TopologyManip& m) { TopologyEditor(s).subdivideFaces(m, {0, 5}); }},
        {"face removal", [](CorvexSurface& s, TopologyManip& m) { removeFace(s, m, 15); }},
        {"interval", [](CorvexSurface&, TopologyManip& m) { m.setInterval(2, 2.0); }},
        {"merge", [](CorvexSurface& s, TopologyManip& m) {
             CorvexSurface other;
             ModelTextReader(other).readText(cxtest::exampleText("attached4x4.cxm"));
             m.appendSurface(other);
             (void)s;
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        CorvexSurface s;
        readExample(s);
        const std::string before = textOf(s);
        TopologyManip manip(s);
        edit.run(s, manip);
        manip.commitStep();
        const std::string after = textOf(s);
        for (const char* prefix : {"50000grip ", "106ek ", "100001uv", "100002rset"})
            EXPECT_NE(after.find(std::string("\n") + prefix), std::string::npos) << prefix;
        EXPECT_TRUE(checkSurface(s, std::cout));
        manip.replay(false);
        EXPECT_EQ(textOf(s), before);
        manip.replay(true);
        EXPECT_EQ(textOf(s), after) << attachedCounts(after) << "| " << attachedCounts(textOf(s));
    }
}
