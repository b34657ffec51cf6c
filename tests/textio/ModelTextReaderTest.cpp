// The "#CX0200" reader: line kinds, slot placement, tolerant fields, settings defaults, line
// ends, the old-format road and the frame that extension lines pass through.
#include "textio/ModelTextReader.h"

#include "fixtures/ConsoleCapture.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/OldModelTexts.h"
#include "fixtures/RecordingExtension.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/ExGrip.h"
#include "surface/CorvexSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace cx4;
using cxtest::RecordingExtension;

namespace {

const std::string kHeader = "#CX0200\n\n";

std::string textOf(const CorvexSurface& surface)
{
    std::string text;
    surface.writeToString(text);
    return text;
}

// Reads header + body into a fresh surface, which must accept it.
CorvexSurface readBody(const std::string& body)
{
    CorvexSurface surface;
    EXPECT_TRUE(surface.readFromString(kHeader + body));
    return surface;
}

template <typename List>
std::vector<uint32_t> deletedSlots(const List& list)
{
    std::vector<uint32_t> slots;
    for (const uint32_t slot : list.deleted())
        slots.push_back(slot);
    return slots;
}

} // namespace

TEST(ModelTextReader, BareLinesLeaveDeletedSlotsBetweenFullOnes)
{
    const CorvexSurface s = readBody("f 3 0\nf\nf -1 1\nf\nf\n"
                                     "e\ne 2 0.5\ne\ne\n"
                                     "v\nv\nv 0 NORTH\n"
                                     "l\n");
    ASSERT_EQ(s.faces().size(), 3u);
    EXPECT_EQ(deletedSlots(s.faces()), (std::vector<uint32_t>{1}));
    EXPECT_EQ(s.faces()[0], (FaceData{3, 0}));
    EXPECT_EQ(s.faces()[2], (FaceData{-1, 1}));
    ASSERT_EQ(s.edges().size(), 2u); // trailing bare lines add nothing
    EXPECT_EQ(s.edges()[1], (EdgeData{2, 0.5}));
    ASSERT_EQ(s.verts().size(), 3u);
    EXPECT_EQ(deletedSlots(s.verts()), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(s.links().size(), 0u);
}

TEST(ModelTextReader, KindsCountTheirOwnLinesWhenInterleaved)
{
    const CorvexSurface s = readBody("l 0 0 0 0 0 0 0\nf 0 0\nl\nl 1 2 3 4 5 6 7\nf 1 0\n");
    ASSERT_EQ(s.links().size(), 3u);
    EXPECT_EQ(s.links()[2], (LinkData{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(s.links().isLive(1));
    ASSERT_EQ(s.faces().size(), 2u);
    EXPECT_EQ(s.faces()[1].OriginLink, 1);
}

TEST(ModelTextReader, UnreadableFieldsKeepTheirDefaultsAndSoDoTheFieldsAfterThem)
{
    struct Case {
        const char* line;
        LinkData expected;
    };
    const Case cases[] = {
        {"l 1 2 3 4 5 6 7", {1, 2, 3, 4, 5, 6, 7}},
        {"l 1 2 x 4 5 6 7", {1, 2, -1, -1, -1, -1, 0}},
        {"l -1 -7 3", {-1, -1, 3, -1, -1, -1, 0}}, // '-' stands for -1 and eats one more
        {"l 4294967294 1 1 1 1 1 1", {-2, 1, 1, 1, 1, 1, 1}},
        {"l 1 99999999999 1 1 1 1 1", {1, -1, -1, -1, -1, -1, 0}},
        {"l 1 2 3 4 5 6 flags", {1, 2, 3, 4, 5, 6, 0}},
        {"l 1 2 3 4 5 6 7 extra words", {1, 2, 3, 4, 5, 6, 7}},
        {"l ?", {-1, -1, -1, -1, -1, -1, 0}}, // a slot with default fields, not a gap
    };
    for (const Case& c : cases) {
        const CorvexSurface s = readBody(c.line);
        ASSERT_EQ(s.links().size(), 1u) << c.line;
        EXPECT_TRUE(s.links().isLive(0)) << c.line;
        EXPECT_EQ(s.links()[0], c.expected) << c.line;
    }

    const CorvexSurface s = readBody("f x 3\ne 4 fast\nv 2 sideways\nv 5\n");
    EXPECT_EQ(s.faces()[0], (FaceData{-1, 0}));
    // An interval that is there but unreadable is not a number, so that the check names it;
    // a missing one keeps -1.
    EXPECT_EQ(s.edges()[0].Link, 4);
    EXPECT_TRUE(std::isnan(s.edges()[0].KnotInterval));
    EXPECT_EQ(readBody("e 4\n").edges()[0], (EdgeData{4, -1.0}));
    EXPECT_EQ(s.verts()[0], (VertData{2, INVALID_DIRECTION}));
    EXPECT_EQ(s.verts()[1], (VertData{5, INVALID_DIRECTION}));
}

// A number that is there but cannot be taken (no number, out of range, not finite) is told
// with its line (1 = the header's) and its word as it stands; a line that only ends early is
// not. The fields keep their defaults: the grip below loses z and w to 0 and 1.
TEST(ModelTextReader, UnreadNumbersAreToldWithTheirLineAndWord)
{
    const std::string body = "0g 4 4 -1e400 7\n0g 1e400\n0g nan 1\n0g 1 inf\n0g 1 2 abc\n0g 1 2\n"
                             "l 1 2x 3\ne 0 1e-400\ntol nan\ne 99999999999 1\nv 0 NORTH\n";
    CorvexSurface s;
    ModelTextReader reader(s);
    reader.leaveUnreadNumbersToCaller();
    cxtest::ConsoleCapture console;
    ASSERT_TRUE(reader.readText(kHeader + body));
    std::vector<std::pair<uint64_t, std::string>> told;
    for (const ModelTextReader::UnreadNumber& number : reader.unreadNumbers())
        told.emplace_back(number.line, number.word);
    EXPECT_EQ(told, (std::vector<std::pair<uint64_t, std::string>>{
                        {3, "-1e400"}, {4, "1e400"}, {5, "nan"}, {6, "inf"}, {7, "abc"}, {9, "2x"},
                        {11, "nan"}, {12, "99999999999"}}));
    EXPECT_EQ(reader.unreadNumberCount(), 8u);
    EXPECT_EQ(console.text(), ""); // left to the caller
    const ExGrip* grips = findGripExtension(s);
    ASSERT_NE(grips, nullptr);
    EXPECT_EQ(grips->grips()[0], (Point<3, double, 1>{4, 4, 0, 1}));
    EXPECT_EQ(s.links()[0], (LinkData{1, 2, -1, -1, -1, -1, 0}));
}

// Unread numbers beyond the first 20 are only counted; a reader whose caller does not take
// them over writes one warning line that counts them and names the first.
TEST(ModelTextReader, UnreadNumbersAreBoundedAndCountedInOneWarning)
{
    std::string body;
    for (int i = 0; i < 25; ++i)
        body += "0g x" + std::to_string(i) + "\n";
    CorvexSurface s;
    ModelTextReader reader(s);
    reader.leaveUnreadNumbersToCaller();
    ASSERT_TRUE(reader.readText(kHeader + body));
    EXPECT_EQ(reader.unreadNumbers().size(), ModelTextReader::kUnreadNumberLimit);
    EXPECT_EQ(reader.unreadNumberCount(), 25u);

    cxtest::ConsoleCapture console;
    readBody(body);
    EXPECT_EQ(console.text(), "Model text: 25 numbers could not be read and kept the defaults of their fields; "
                              "the first is \"x0\" on line 3\n");
}

// The line of every record slot, bare ones included, of every grip line and of the degree.
TEST(ModelTextReader, RecordLinesNameTheLineOfEverySlot)
{
    CorvexSurface s;
    ModelTextReader reader(s);
    reader.keepRecordLines();
    ASSERT_TRUE(reader.readText(kHeader + "f 0 0\n\nl\r\nl 1 2 3 4 5 6 7\n0g 1 2 3 1\ndegree 3\ne 0 1\nv 0 N\n0g\n"));
    const ModelTextReader::RecordLines& lines = reader.recordLines();
    EXPECT_EQ(lines.faces, (std::vector<uint64_t>{3}));
    EXPECT_EQ(lines.links, (std::vector<uint64_t>{5, 6}));
    EXPECT_EQ(lines.grips, (std::vector<uint64_t>{7, 11}));
    EXPECT_EQ(lines.degree, 8u);
    EXPECT_EQ(lines.edges, (std::vector<uint64_t>{9}));
    EXPECT_EQ(lines.verts, (std::vector<uint64_t>{10}));
}

TEST(ModelTextReader, DirectionsReadByNameLetterOrNumber)
{
    const CorvexSurface s =
        readBody("v 0 NORTH\nv 0 W\nv 0 2\nv 0 INVALID_DIRECTION\nv 0 DOWN\nv 0 4294967295\n");
    std::vector<int32_t> directions;
    for (const VertData v : s.verts())
        directions.push_back(v.OrientDirection);
    EXPECT_EQ(directions, (std::vector<int32_t>{0, 3, 2, 6, 5, -1}));
}

TEST(ModelTextReader, PokePointLinesSetAndReplaceTheSet)
{
    struct Case {
        const char* body;
        std::set<int32_t> expected;
    };
    const Case cases[] = {
        {"pp 4\n", {}},
        {"pp 4   \r\n", {}},
        {"pp 4 7 9\n", {7, 9}},
        {"pp 4 7 9\npp 4 2\n", {2}},
        {"pp 4 9 7 9 -1\n", {-1, 7, 9}},
        {"pp 4 3 x 5\n", {3}}, // reading stops at the first token that is no number
    };
    for (const Case& c : cases) {
        const CorvexSurface s = readBody(c.body);
        ASSERT_EQ(s.pokePoints().size(), 1u) << c.body;
        ASSERT_EQ(s.pokePoints().count(4), 1u) << c.body;
        EXPECT_EQ(s.pokePoints().at(4), c.expected) << c.body;
    }
    EXPECT_TRUE(readBody("pp\npp x 1\n").pokePoints().empty());
}

TEST(ModelTextReader, EndConditionLinesKeepTheLastValuePerEdge)
{
    const CorvexSurface s = readBody("ec 3 0.5\nec 1 2\nec 3 0.75\nec -1 4\nec\nec x 1\n");
    const CorvexSurface::EndConditionMap expected = {{1, 2.0}, {3, 0.75}, {0xFFFFFFFFu, 4.0}};
    EXPECT_EQ(s.endConditions(), expected);
}

TEST(ModelTextReader, MissingSettingsTakeTheirClearedValues)
{
    CorvexSurface s;
    s.setDegree(7);
    s.capType() = 0;
    s.starSmoothness() = 2;
    s.setTolerance(0.5);
    s.stepVersion(4);
    ASSERT_TRUE(s.readFromString(kHeader + "f 0 0\n"));
    EXPECT_EQ(s.degree(), 3);
    EXPECT_EQ(s.capType(), 1);
    EXPECT_EQ(s.starSmoothness(), 0);
    EXPECT_EQ(s.version(), 1);
    EXPECT_EQ(s.tolerance(), 0.5); // only a "tol" line changes it
}

TEST(ModelTextReader, SettingsLinesThatCannotBeReadChangeNothing)
{
    const CorvexSurface s = readBody("degree 5\ncap-type 0\nstar-smoothness -1\ntol 0.25\nver 9\n"
                                     "degree x\ncap-type\nstar-smoothness ?\ntol huge\nver -\n");
    EXPECT_EQ(s.degree(), 5);
    EXPECT_EQ(s.capType(), 0);
    EXPECT_EQ(s.starSmoothness(), -1);
    EXPECT_EQ(s.tolerance(), 0.25);
    EXPECT_EQ(s.version(), 9);
}

TEST(ModelTextReader, ReadingReplacesEverythingButTheTolerance)
{
    CorvexSurface s;
    ASSERT_TRUE(s.readFromString(kHeader + "f 0 0\ne 0 1\nec 0 1\npp 0\n90001n 5\ntol 0.125\n"));
    ASSERT_NE(s.findExtension(RecordingExtension::kTypeId), nullptr);
    ASSERT_TRUE(s.readFromString(kHeader + "v 0 EAST\n"));
    EXPECT_EQ(s.faces().size(), 0u);
    EXPECT_EQ(s.edges().size(), 0u);
    EXPECT_TRUE(s.endConditions().empty());
    EXPECT_TRUE(s.pokePoints().empty());
    EXPECT_TRUE(s.extensions().empty());
    EXPECT_EQ(s.verts().size(), 1u);
    EXPECT_EQ(s.tolerance(), 0.125);
}

TEST(ModelTextReader, CarriageReturnsAndAMissingLastLineEndReadAsLineFeeds)
{
    const std::string lf = "#CX0200\n\ndegree 2\nf 1 0\nf\nf 0 3\nv 0 EAST\npp 1 2\n"
                           "tol 0.5\nver 4\n";
    std::string crlf;
    for (const char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    CorvexSurface fromLf;
    CorvexSurface fromCrlf;
    CorvexSurface unterminated;
    ASSERT_TRUE(fromLf.readFromString(lf));
    ASSERT_TRUE(fromCrlf.readFromString(crlf));
    ASSERT_TRUE(unterminated.readFromString(lf.substr(0, lf.size() - 1)));
    EXPECT_EQ(textOf(fromCrlf), textOf(fromLf));
    EXPECT_EQ(textOf(unterminated), textOf(fromLf));
    EXPECT_EQ(unterminated.version(), 4);
    EXPECT_EQ(fromLf.faces().size(), 3u);
}

TEST(ModelTextReader, TextsTooShortForAHeaderAreNotModels)
{
    for (const char* text : {"", "#", "#CX020", "\n\n\n\n\n\n"}) {
        CorvexSurface s;
        EXPECT_FALSE(s.readFromString(text)) << '"' << text << '"';
    }
    CorvexSurface s;
    EXPECT_TRUE(s.readFromString("#CX0200")); // a header alone is an empty model
    EXPECT_EQ(textOf(s), textOf(CorvexSurface()));
}

TEST(ModelTextReader, OtherStartsAreReadAsOldModelsAndConverted)
{
    // A headerless quad: the old reader closes it with a virtual ring, the conversion leaves
    // the quad, hidden as a border face, with four border links.
    for (const char* text : {"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n",
                             " v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n"}) {
        CorvexSurface s;
        s.addExtension(RecordingExtension::kTypeId); // gone with the clear
        ASSERT_TRUE(s.readFromString(text)) << text;
        EXPECT_EQ(s.findExtension(RecordingExtension::kTypeId), nullptr);
        EXPECT_EQ(s.verts().size(), 4u);
        EXPECT_EQ(s.faces().size(), 1u);
        EXPECT_NE(s.faces()[0].Flags & kFaceHidden, 0u);
        EXPECT_EQ(s.links().size(), 8u);
        EXPECT_EQ(s.endConditions().size(), 4u);
    }
    // A refusal names its reason with code 10 and leaves the surface as it was, also when
    // the text reads and its conversion fails part-way: a torus whose faces 0 and 10 trade
    // their third edges, each of which then shares no vertex with the face's second.
    std::string brokenTorus = cxtest::oldRecordText(cxtest::oldQuadMesh(4, 3, true));
    for (const auto& [line, traded] : std::vector<std::pair<std::string, std::string>>{
             {"e 1 5 0 1 0\n", "e 1 5 10 1 0\n"},
             {"e 11 3 10 11 0\n", "e 11 3 0 11 0\n"},
             {"f 0 0,0 1,0 2,0 3,0\n", "f 0 0,0 1,0 23,0 3,0\n"},
             {"f 0 22,0 18,0 23,0 7,0\n", "f 0 22,0 18,0 2,0 7,0\n"}}) {
        ASSERT_NE(brokenTorus.find(line), std::string::npos) << line;
        brokenTorus.replace(brokenTorus.find(line), line.size(), traded);
    }
    CorvexSurface s;
    ASSERT_TRUE(s.readFromString("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n"));
    const std::string before = textOf(s);
    for (const std::string& text : std::vector<std::string>{"#CX0101\nv 0 0 0\nf 0 1 2\n", "not a model\n",
                                                            "#CX0102\nv 1 2 3\n",
                                                            "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1/1 2/1 3/1\n", brokenTorus}) {
        try {
            s.readFromString(text);
            ADD_FAILURE() << "read: " << text;
        } catch (const cxex& e) {
            EXPECT_EQ(e.getCode(), cxex::GenericError) << e.getMessage();
            EXPECT_FALSE(e.getMessage().empty());
        }
        EXPECT_EQ(textOf(s), before) << text;
    }
}

// The shipped torus of 8 x 4 quads in the three old formats is one model: each converts to
// the same "#CX0200" text, a closed mesh of valence-4 vertices that reads back to itself.
TEST(ModelTextReader, OneModelInTheThreeOldFormatsConvertsToOneText)
{
    std::string first;
    for (const char* name : {"old/torus8x4-cx0101.cxm", "old/torus8x4-cx0102.cxm", "old/torus8x4-headerless.cxm"}) {
        SCOPED_TRACE(name);
        CorvexSurface s;
        ASSERT_TRUE(s.readFromString(cxtest::exampleText(name)));
        EXPECT_EQ(s.faces().size(), 32u);
        EXPECT_EQ(s.verts().size(), 32u);
        EXPECT_EQ(s.edges().size(), 64u);
        EXPECT_EQ(s.links().size(), 128u); // four a face, none on a border
        EXPECT_TRUE(s.endConditions().empty());
        const std::string text = textOf(s);
        if (first.empty())
            first = text;
        EXPECT_EQ(text, first);
        CorvexSurface back;
        ASSERT_TRUE(back.readFromString(text));
        EXPECT_EQ(textOf(back), text);
    }
}

TEST(ModelTextReader, ExtensionLinesReachTheirExtensionWhichRunsAfterReadOnce)
{
    const CorvexSurface s = readBody("90001n 1 2\nf 0 0\n90001n 3\n90003n\n");
    const auto& notes =
        dynamic_cast<const RecordingExtension&>(*s.findExtension(RecordingExtension::kTypeId));
    EXPECT_EQ(notes.notes, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(notes.afterReadCount, 1);
    const Extension* other = s.findExtension(RecordingExtension::kOtherTypeId);
    ASSERT_NE(other, nullptr); // created by its keyword alone
    EXPECT_EQ(dynamic_cast<const RecordingExtension&>(*other).afterReadCount, 1);
}

TEST(ModelTextReader, LinesOfUnreadExtensionTypesAreSkippedWithOneWarningPerType)
{
    cxtest::ConsoleCapture console;
    const CorvexSurface s =
        readBody("77776ek 1 2\n77776ek 3 4\n77775uv 0 0\n77777zz\nnonsense 1\n\nf 0 0\n");
    EXPECT_EQ(s.faces().size(), 1u);
    EXPECT_TRUE(s.extensions().empty());
    const std::string text = console.text();
    EXPECT_NE(text.find("skipped 2 lines of extension type 77776,"), std::string::npos)
        << text;
    EXPECT_NE(text.find("skipped 1 line of extension type 77775,"), std::string::npos)
        << text;
    EXPECT_NE(text.find("skipped 1 line of extension type 77777,"), std::string::npos) << text;
    EXPECT_EQ(text.find("nonsense"), std::string::npos); // other unknown keywords: silently
}

TEST(ModelTextReader, ExtensionReaderErrorsPassOut)
{
    CorvexSurface s;
    EXPECT_THROW(s.readFromString(kHeader + "v 0 NORTH\n0m odd-grip-map\n0m gvp x\n"), cxex);
}

TEST(ModelTextReader, BodyOfAFailedStreamIsNotRead)
{
    CorvexSurface s;
    s.faces().createAt(0, FaceData{});
    std::istringstream is("f 0 0\n");
    is.setstate(std::ios_base::failbit);
    ModelTextReader reader(s);
    EXPECT_FALSE(reader.readTextBody(is));
    EXPECT_EQ(s.faces().size(), 1u); // untouched
    std::istringstream good("f 0 0\nf\ne 1 1\n");
    EXPECT_TRUE(reader.readTextBody(good));
    EXPECT_EQ(reader.counters().faces, 2u);
    EXPECT_EQ(reader.counters().edges, 1u);
}
