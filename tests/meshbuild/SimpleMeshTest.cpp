// The OBJ reader: what it reads, skips, drops and refuses (with the line), its limits, the
// block reading of long texts, the cleaning and the text helpers.
#include "meshbuild/SimpleMesh.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using cx4::ObjReadLimits;
using cx4::ObjReadReport;
using cx4::SimpleMesh;
using Faces = std::vector<std::vector<int>>;
using P = cx4::Point<3, double, 1>;

// One call of the reader with everything it hands back. A false ok is not by itself a refusal: a
// text whose bad faces were dropped also gives false while report.refused() stays false, so the
// tests look at both.
struct Read {
    SimpleMesh mesh;
    ObjReadReport report;
    bool ok = false;
};

// Each call reads into a new mesh and report, so nothing carries over between two texts in one
// test. Tests that leave limits out get the reader's defaults.
Read readText(const std::string& text, const ObjReadLimits& limits = {})
{
    Read read;
    std::istringstream in(text);
    read.ok = read.mesh.readObj(in, limits, read.report);
    return read;
}

// Looks a keyword up in the report's list of name and count pairs. A keyword that was not skipped
// gives 0, so a missing entry shows up as a failed count. Keywords counted together under "..."
// are not found by their own names.
std::size_t skipped(const ObjReadReport& report, const std::string& keyword)
{
    for (const auto& [name, count] : report.skippedLines)
        if (name == keyword)
            return count;
    return 0;
}

// Eight points and six quads, numbered from 1 as OBJ does. The text ends with a line feed, so
// other tests can append statements to it directly.
constexpr const char* kCube = "# a cube\n"
                              "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                              "v 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                              "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

TEST(SimpleMeshRead, CubeReadsTrueWithUnitWeightsAndZeroBasedFaces)
{
    const Read read = readText(kCube);
    EXPECT_TRUE(read.ok);
    ASSERT_EQ(read.mesh.mPoints.size(), 8u);
    for (const P& p : read.mesh.mPoints)
        EXPECT_EQ(p.w, 1.0);
    // Index 6 is the seventh v line, 1 1 1, which shows that points keep the order of the text.
    EXPECT_EQ(read.mesh.mPoints[6], (P{1, 1, 1, 1}));
    // Every reference is one less than in the text and the corner order is kept: "f 1 4 3 2"
    // becomes {0, 3, 2, 1}.
    const Faces faces = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    EXPECT_EQ(read.mesh.mFaces, faces);
    EXPECT_FALSE(read.report.refused());
    EXPECT_EQ(read.report.droppedCount(), 0u);
}

// The same mesh written the ways real files write it.
TEST(SimpleMeshRead, FileHabitsReadAsThePlainText)
{
    // The fourth point is the far corner of the unit square, so the face 1 2 4 3 runs round it and
    // is stored as {0, 1, 3, 2}. Each variant below must come to these same points and this same
    // face.
    const std::string plain = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 4 3\n";
    // With four points read, "f -4 -3 -1 -2" means points 0, 1, 3, 2, the plain face again. In the
    // variant with a weight, the w given is 1, the value a point has without one, and the
    // six-number line keeps w = 1, so the points still compare equal.
    const std::vector<std::string> variants = {
        "\xEF\xBB\xBF" + plain,                                                   // UTF-8 byte-order mark
        "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nv 1 1 0\r\nf 1 2 4 3\r\n",               // CR LF
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 4 3",                          // no last line feed
        "v\t0  0\t 0\n  v 1 0 0   \nv +0 +1 0\nv 1 1 0 # corner\nf  1  2\t4   3\n", // runs of blanks, '+'
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1/1/1 2/2/2 4//4 3/3\n",           // v/vt/vn, v//vn, v/vt
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf -4 -3 -1 -2\n",                   // counted back
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 \\\n 4 3\n",                 // continuation
        "v 0 0 0 1 # w given\nv 1 0 0\nv 0 1 0 0.2 0.4 0.6\nv 1 1 0\nf 1 2 4 3\n", // colour dropped
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n\n# only a comment\nf 1 2 4 3\n\n",
    };
    const Read expected = readText(plain);
    // Must hold before the comparisons: a refused text leaves an empty mesh, and two empty meshes
    // would compare equal.
    ASSERT_TRUE(expected.ok);
    for (const std::string& text : variants) {
        SCOPED_TRACE(text);
        const Read read = readText(text);
        EXPECT_TRUE(read.ok) << read.report.error;
        EXPECT_EQ(read.mesh.mPoints, expected.mesh.mPoints);
        EXPECT_EQ(read.mesh.mFaces, expected.mesh.mFaces);
    }
}

TEST(SimpleMeshRead, ReferencesKeepVertexNumbersAndCountBackFromTheLineBefore)
{
    // In 2/1/1 and 3//2 only the number before the first slash counts, giving 1 and 2. The first
    // -1 is seen after four points and means index 3; the second is seen after five and means
    // index 4, with -2 now index 3. Points added later do not move references already read.
    const Read read = readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 2/1/1 3//2 -1\nv 0 0 1\nf -1 -2 1\n");
    EXPECT_TRUE(read.ok) << read.report.error;
    EXPECT_EQ(read.mesh.mFaces, (Faces{{1, 2, 3}, {4, 3, 0}}));
}

TEST(SimpleMeshRead, VertexLinesTakeWeightOrColour)
{
    // The count of numbers decides: three give w = 1, four take the fourth as w, six are a
    // position with colour and w = 1, and with five the fourth is w and the last is ignored. The
    // face names all five points so that none is dropped as unused. The first and third come out
    // equal and are both kept, so equal points are not merged.
    const Read read = readText("v 1 2 3\nv 1 2 3 2\nv 1 2 3 0.5 0.5 0.5\nv 1 2 3 4 5\nv 1e2 -2.E-1 +3.5e+1\n"
                               "f 1 2 3 4 5\n");
    EXPECT_TRUE(read.ok) << read.report.error;
    const std::vector<P> points = {{1, 2, 3, 1}, {1, 2, 3, 2}, {1, 2, 3, 1}, {1, 2, 3, 4}, {100, -0.2, 35, 1}};
    EXPECT_EQ(read.mesh.mPoints, points);
}

TEST(SimpleMeshRead, ContinuationJoinsWithABlank)
{
    EXPECT_EQ(readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 \\\n3 4\n").mesh.mFaces, (Faces{{0, 1, 2, 3}}));
    // Without a blank before the backslash the numbers stay two numbers.
    EXPECT_EQ(readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\\\n3\n").mesh.mFaces, (Faces{{0, 1, 2}}));
    // Over several lines, a comment after the backslash cut first; the statement's first
    // line is the one errors name.
    EXPECT_EQ(readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1\\ # a\n2\\\n3\\\n4\n").mesh.mFaces,
              (Faces{{0, 1, 2, 3}}));
    const Read bad = readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 \\\n2 \\\n0\n");
    EXPECT_EQ(bad.report.errorLine, 4u);
    // A backslash that is not the line's last character continues nothing.
    const Read notJoined = readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3 \\x\\\n");
    EXPECT_TRUE(notJoined.report.refused());
}

TEST(SimpleMeshRead, SkippedStatementsAreCountedPerKeyword)
{
    // The capital V and F lines count as skipped keywords and add no point or face, so keywords
    // are case-sensitive. Three vt lines and thirteen other keywords once each make the 16
    // expected below.
    const std::string text = std::string(kCube)
                             + "vt 0 0\nvt 1 0\nvn 0 0 1\nvp 0.5\ng side\no cube\ns 1\nusemtl red\nmtllib a.mtl\n"
                               "l 1 2\np 3\ncstype bspline\ndeg 3\nV 1 1 1\nF 1 2 3\nvt 1 1\n";
    const Read read = readText(text);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.mesh.mPoints.size(), 8u);
    EXPECT_EQ(read.mesh.mFaces.size(), 6u);
    EXPECT_EQ(skipped(read.report, "vt"), 3u);
    for (const char* keyword : {"vn", "vp", "g", "o", "s", "usemtl", "mtllib", "l", "p", "cstype", "deg", "V", "F"})
        EXPECT_EQ(skipped(read.report, keyword), 1u) << keyword;
    EXPECT_EQ(read.report.skippedCount(), 16u);
}

TEST(SimpleMeshRead, KeywordsPastThe32ndDistinctOneCountTogether)
{
    // Forty different keywords, k0 to k39: the first 32 get entries of their own and the other 8
    // share a 33rd entry named "...". The total still counts all 40 lines, and the cube's v and f
    // lines are not among them.
    std::string text = kCube;
    for (int i = 0; i < 40; ++i)
        text += "k" + std::to_string(i) + " x\n";
    const Read read = readText(text);
    ASSERT_EQ(read.report.skippedLines.size(), 33u);
    EXPECT_EQ(read.report.skippedLines.back(), (std::pair<std::string, std::size_t>("...", 8)));
    EXPECT_EQ(read.report.skippedCount(), 40u);
}

TEST(SimpleMeshRead, RepeatedCornersThenShortFacesThenUnusedPointsAreDroppedAndCounted)
{
    // The repeats are 1 in "f 1 1 2 3", 1 in "f 2 4 3 2", where the last corner equals the first
    // across the closing side, and 3 in "f 5 5 5 5", which leaves one corner. That face is then
    // short, together with "f 1 2", "f 6 1" and the bare "f". The order matters: repeats go first,
    // then short faces, then points no remaining face uses.
    const Read read = readText("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 9 9 9\nv 8 8 8\n"
                               "f 1 1 2 3\nf 2 4 3 2\nf 1 2\nf 5 5 5 5\nf 6 1\nf\n");
    // Dropping something makes the result false although the mesh is kept and the text is not
    // refused.
    EXPECT_FALSE(read.ok);
    EXPECT_FALSE(read.report.refused());
    EXPECT_EQ(read.mesh.mFaces, (Faces{{0, 1, 2}, {1, 3, 2}}));
    EXPECT_EQ(read.report.repeatedCorners, 5u);
    EXPECT_EQ(read.report.shortFaces, 4u);
    // Points 5 and 6 were named only by dropped faces.
    EXPECT_EQ(read.report.unusedPoints, 2u);
    EXPECT_EQ(read.mesh.mPoints.size(), 4u);
}

// Each text is refused, naming the line; nothing of it is kept.
TEST(SimpleMeshRead, UnreadableTextIsRefusedNamingTheLine)
{
    const std::string three = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // A line of 0 stands for a refusal of the text as a whole, such as one without polygons, where
    // there is no single line to name.
    struct Case {
        std::string text;
        std::size_t line;
        const char* says;
    };
    // A missing index such as 9 can only be judged once all points are read, yet the error names
    // the face's own line, 5 and not the last. A point met twice by corners that are not
    // neighbours is refused, unlike a neighbouring repeat, which is dropped. The texts with NUL
    // bytes are built with a length, since a plain C string would end at the first NUL, and
    // "\0""1" is split so that it is not read as one octal escape.
    const std::vector<Case> cases = {
        {three + "v 1 2\nf 1 2 3\n", 4, "three numbers"},
        {three + "f 1 0 2\n", 4, "0 names no point"},
        {three + "f 1 2 9\n", 4, "index 9 names no point"},
        {three + "f 1 2 3\nf 3 2 9/1\nf 1 3 2\n", 5, "index 9 names no point"},
        {three + "f 1 -4 2\n", 4, "before the first point"},
        {three + "f 1 2 3x\n", 4, "cannot read \"3x\""},
        {three + "f 1 /2 3\n", 4, "cannot read \"\""},
        {three + "f 1 2 99999999999\n", 4, "out of range"},
        {three + "f 1 2 ++3\n", 4, "cannot read"},
        {"v 0 0 0\nv 1 x 0\nv 0 1 0\nf 1 2 3\n", 2, "cannot read \"x\""},
        {"v 0 0 0\nv 1 1e999 0\nv 0 1 0\nf 1 2 3\n", 2, "not finite"},
        {"v 0 0 0\nv 1 nan 0\nv 0 1 0\nf 1 2 3\n", 2, "not finite"},
        {"v 0 0 0\nv 1 0 0 0\nv 0 1 0\nf 1 2 3\n", 2, "w = 0 is not positive"},
        {"v 0 0 0\nv 1 0 0 -2\nv 0 1 0\nf 1 2 3\n", 2, "w = -2 is not positive"},
        {three + "v 1 1 0\nf 1 2 3 4 2\n", 5, "passes point 2 twice"},
        {three + "v 1 1 0\nf 1 2 \\\n3 4\nf 1 \\\n2 \\\n3 4\nf 1 2 3 \\\n4 3 2\n", 10, "passes point"},
        {three + std::string("f 1 2\0 3\n", 10), 4, "NUL byte"},
        {three + "# only points\n", 0, "no polygons"},
        {three + "l 1 2 3\np 1\n", 0, "no polygons"},
        {"", 0, "no polygons"},
        {three + "f 1 1 2\nf 3\n", 0, "its 2 face lines have fewer than three different corners"},
        {std::string("\xFF\xFEv\0 \0", 6), 1, "UTF-16"},
        {std::string("v\0 \0""1\0", 6), 1, "UTF-16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Read read = readText(c.text);
        EXPECT_FALSE(read.ok);
        ASSERT_TRUE(read.report.refused());
        EXPECT_EQ(read.report.errorLine, c.line);
        EXPECT_NE(read.report.error.find(c.says), std::string::npos) << read.report.error;
        EXPECT_TRUE(read.mesh.mPoints.empty());
        EXPECT_TRUE(read.mesh.mFaces.empty());
    }
}

TEST(SimpleMeshRead, ForwardReferencesReadWhenTheirPointComes)
{
    // Only two points exist when the face is read. A positive number may point ahead as long as
    // its point has come by the end of the text.
    const Read read = readText("v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n");
    EXPECT_TRUE(read.ok) << read.report.error;
    EXPECT_EQ(read.mesh.mFaces, (Faces{{0, 1, 2}}));
}

// The reader stops at the first line past a limit and names the limit.
TEST(SimpleMeshRead, LimitsStopAtTheFirstLinePastOne)
{
    ObjReadLimits limits;
    limits.maxPoints = 4;
    limits.maxFaces = 2;
    limits.maxCorners = 12;
    const std::string four = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";
    // Exactly four points and exactly two faces still pass: a limit is the largest count allowed.
    EXPECT_TRUE(readText(four + "f 1 2 3\nf 2 4 3\n", limits).ok);
    struct Case {
        std::string text;
        std::size_t line;
        const char* says;
    };
    const std::vector<Case> cases = {
        {four + "v 5 5 5\nf 1 2 3\n", 5, "more than 4 points, the reader's limit"},
        {four + "f 1 2 3\nf 2 4 3\nf 1 2 4\n", 7, "more than 2 faces, the reader's limit"},
        {four + "f 1 2 3 4 1 2 3 4 1 2 3 4 1\n", 5, "more than 12 face corners"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Read read = readText(c.text, limits);
        EXPECT_EQ(read.report.errorLine, c.line);
        EXPECT_NE(read.report.error.find(c.says), std::string::npos) << read.report.error;
    }
    // Back to the default counts, so that only the line length can stop the next two texts.
    limits = {};
    limits.maxLineBytes = 64;
    // The padding is blanks only, and it counts towards the length of the line.
    const Read longLine = readText(four + "f 1 2 3 " + std::string(100, ' ') + "\n", limits);
    EXPECT_EQ(longLine.report.errorLine, 5u);
    EXPECT_NE(longLine.report.error.find("longer than 64 bytes"), std::string::npos);
    const Read longJoined = readText(four + "f 1 \\\n" + std::string(40, '2') + " \\\n" + std::string(40, '3') + "\n",
                                     limits);
    EXPECT_EQ(longJoined.report.errorLine, 5u);
}

// A text of several blocks: lines across block borders, a line longer than a block, and a
// grid whose points and faces follow from a formula.
TEST(SimpleMeshRead, LongTextsReadAcrossBlocks)
{
    // 200 by 200 quads need 201 by 201 points, which makes 40401 points and 40000 faces.
    constexpr int kSide = 200;
    std::string text = "# " + std::string(1500000, 'c') + "\n";
    for (int j = 0; j <= kSide; ++j)
        for (int i = 0; i <= kSide; ++i)
            text += "v " + std::to_string(i) + " " + std::to_string(j) + " 0.125\nvt 0 0\n";
    for (int j = 0; j < kSide; ++j) {
        for (int i = 0; i < kSide; ++i) {
            // The 1-based number of the quad's first corner. The row above starts kSide + 1 points
            // later, so for i = 0, j = 1 the face is 202, 203, 404, 403.
            const int a = j * (kSide + 1) + i + 1;
            text += "f " + std::to_string(a) + "/1 " + std::to_string(a + 1) + "/1 " + std::to_string(a + kSide + 2)
                    + "/1 " + std::to_string(a + kSide + 1) + "/1\n";
        }
    }
    // Guards the test itself: a shorter text might no longer span several blocks.
    ASSERT_GT(text.size(), std::size_t{3} << 20);
    const Read read = readText(text);
    ASSERT_TRUE(read.ok) << read.report.error;
    ASSERT_EQ(read.mesh.mPoints.size(), std::size_t{(kSide + 1) * (kSide + 1)});
    ASSERT_EQ(read.mesh.mFaces.size(), std::size_t{kSide * kSide});
    // One vt line was written after each v line, so the two counts agree.
    EXPECT_EQ(skipped(read.report, "vt"), read.mesh.mPoints.size());
    // The samples compare exactly because whole numbers of this size and 0.125 have exact binary
    // values.
    for (int j = 0; j <= kSide; j += 7)
        for (int i = 0; i <= kSide; i += 5)
            ASSERT_EQ(read.mesh.mPoints[j * (kSide + 1) + i], (P{double(i), double(j), 0.125, 1}));
    for (int f = 0; f < kSide * kSide; f += 13) {
        // Goes back from the face's index to the 0-based number of its first corner. Face 208 is
        // row 1, column 8, so a = 201 + 8 = 209 and the corners are 209, 210, 411, 410.
        const int a = (f / kSide) * (kSide + 1) + f % kSide;
        ASSERT_EQ(read.mesh.mFaces[f], (std::vector<int>{a, a + 1, a + kSide + 2, a + kSide + 1}));
    }
    // A refusal deep in the text names its line.
    const Read bad = readText(text + "f 1 2 0\n");
    // One comment line, a v and a vt line for each point, one line per face, then the bad line
    // itself: 1 + 80802 + 40000 + 1 = 120804.
    EXPECT_EQ(bad.report.errorLine, 1 + 2 * (kSide + 1) * (kSide + 1) + kSide * kSide + 1);
}

TEST(SimpleMeshRead, EmptyTextReadsFalse)
{
    SimpleMesh mesh;
    // A point left from before must be gone after the read, even though the read returns false.
    mesh.mPoints.push_back({1, 1, 1, 1});
    std::istringstream in("");
    EXPECT_FALSE(mesh.readObj(in));
    EXPECT_TRUE(mesh.mPoints.empty());
}

TEST(SimpleMeshCleanUp, RemovesBadFacesThenUnusedPointsAndSaysWhat)
{
    struct Case {
        Faces faces;
        int bits;
        Faces after;
        std::size_t points;
    };
    // The bits add up: 1 when unused points were removed, 2 when a face named a point that does
    // not exist, 4 when a face had fewer than three corners. A single face can set two of them:
    // {9} is both short and out of range, and point 1 is then unused, giving 7. Remaining points
    // close up, so {3, 2, 0} becomes {2, 1, 0} with its corner order kept.
    const std::vector<Case> cases = {
        {{{0, 1, 2}, {1, 3, 2}}, 0, {{0, 1, 2}, {1, 3, 2}}, 4},
        {{{0, 1, 3}}, 1, {{0, 1, 2}}, 3},
        {{{0, 1, 2}, {1, 3, 2}, {0, 4, 1}}, 2, {{0, 1, 2}, {1, 3, 2}}, 4},
        {{{0, 1, 2}, {1, 3, 2}, {0, 1}}, 4, {{0, 1, 2}, {1, 3, 2}}, 4},
        // Removed faces go before points are marked: point 3 goes with the face naming it.
        {{{0, 1, 2}, {1, 3}}, 5, {{0, 1, 2}}, 3},
        {{{0, 1, 2}, {3, -1, 2}}, 3, {{0, 1, 2}}, 3},
        {{{0, 1, 2}, {3, 9}, {1, 2, 3}}, 6, {{0, 1, 2}, {1, 2, 3}}, 4},
        {{{3, 2, 0}, {9}}, 7, {{2, 1, 0}}, 3},
    };
    for (const Case& c : cases) {
        // cleanUp changes the mesh in place, so each case starts again from the same four points.
        SimpleMesh mesh;
        mesh.mPoints = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
        mesh.mFaces = c.faces;
        EXPECT_EQ(mesh.cleanUp(), c.bits);
        EXPECT_EQ(mesh.mFaces, c.after);
        EXPECT_EQ(mesh.mPoints.size(), c.points);
    }
}

TEST(SimpleMeshText, HelpersCutTrimSplitAndJoin)
{
    std::string text = "f 1 2 # corner # more";
    // Cuts at the first of the two marks and takes the mark with it, but leaves the blank in
    // front. A mark that does not occur changes nothing.
    cx4::truncateAt(text, '#');
    EXPECT_EQ(text, "f 1 2 ");
    cx4::truncateAt(text, '!');
    EXPECT_EQ(text, "f 1 2 ");

    text = " \t\r\n\v\fv 1 \r\n";
    cx4::trimWhitespace(text);
    EXPECT_EQ(text, "v 1");
    text = " \t\r\n";
    cx4::trimWhitespace(text);
    EXPECT_EQ(text, "");

    std::string head, tail;
    // The separator itself goes to neither part, and any one character of the set can be it. Only
    // the first one splits, so the tail keeps its later blanks.
    EXPECT_TRUE(cx4::splitAtFirstOf("f\t1 2", " \t", head, tail));
    EXPECT_EQ(head, "f");
    EXPECT_EQ(tail, "1 2");
    // A separator in first place still counts as a split, with an empty head.
    EXPECT_TRUE(cx4::splitAtFirstOf(" 1", " ", head, tail));
    EXPECT_EQ(head, "");
    EXPECT_EQ(tail, "1");
    // Without a separator the whole text is the head and the result is still true; false is for an
    // empty text.
    EXPECT_TRUE(cx4::splitAtFirstOf("word", " ", head, tail));
    EXPECT_EQ(head, "word");
    EXPECT_EQ(tail, "");
    EXPECT_FALSE(cx4::splitAtFirstOf("", " ", head, tail));
    // The text and the head are the same string here, so the tail must be right even though the
    // head overwrites the text it came from.
    std::string same = "a b c";
    EXPECT_TRUE(cx4::splitAtFirstOf(same, " ", same, tail));
    EXPECT_EQ(same, "a");
    EXPECT_EQ(tail, "b c");

    // Both lines are trimmed, the backslash gives way to one blank, and next is emptied once its
    // text has moved. The blank after the backslash does not stop the join.
    std::string line = " f 1 2\\ ";
    std::string next = " 3 4 ";
    EXPECT_TRUE(cx4::joinContinuation(line, next));
    EXPECT_EQ(line, "f 1 2 3 4");
    EXPECT_EQ(next, "");
    // An earlier backslash in the line prevents the join even though another one ends it, and next
    // is left as it was.
    line = "f 1 \\2\\";
    next = "3";
    EXPECT_FALSE(cx4::joinContinuation(line, next));
    EXPECT_EQ(next, "3");
    line = "f 1 2";
    EXPECT_FALSE(cx4::joinContinuation(line, next));
}

} // namespace
