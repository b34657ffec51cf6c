// The old model text readers ("#CX0102", "#CX0101", headerless): index conventions, the
// errors with their lines, the lines reported as not read, and the records checked against
// their tables before anything walks them.
#include "fixtures/ConsoleCapture.h"
#include "fixtures/ExampleModels.h"
#include "foundation/Exception.h"
#include "legacy/Corvex.h"
#include "legacy/OldTextReport.h"
#include "legacy/SlotIterator.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

// What one reading leaves behind, held together so that a test can look at the mesh, the report
// and the printed text after the stream and the console capture are gone.
struct Read {
    cx::Corvex mesh;
    cx::OldTextReport report;
    bool result = false;
    std::string console;
};

// Reads a text that is expected to go through. A cxex is not caught here, so a refused text fails
// the calling test with the exception; a reading that merely answers false comes back in result,
// with the builder's reason in mesh.buildError().
std::unique_ptr<Read> read(const std::string& text)
{
    auto r = std::make_unique<Read>();
    cxtest::ConsoleCapture console;
    std::istringstream is(text);
    r->result = r->mesh.readText(is, r->report);
    // Copied while the capture still exists, since it ends with this function.
    r->console = console.text();
    return r;
}

// The refusal's message, "" when the text was read.
std::string refusal(const std::string& text)
{
    cxtest::ConsoleCapture console;
    cx::Corvex mesh;
    cx::OldTextReport report;
    std::istringstream is(text);
    try {
        // The return value is not looked at, so "" proves only that nothing was thrown. Where
        // success matters as well, as in Format12VirtualCornersAndBorderMarking, the test calls
        // read() on the same text too.
        mesh.readText(is, report);
    } catch (const cxex& e) {
        EXPECT_EQ(e.getCode(), 10);
        return e.getMessage();
    }
    return "";
}

// The list starts with whatever vertex follows position 0, which need not be the first corner of
// the face line, so compare it as a set or allow for a rotation.
std::vector<uint32_t> faceVertices(const cx::Corvex& mesh, uint32_t f)
{
    std::vector<uint32_t> out;
    const cx::Face& face = mesh.face(f);
    for (uint32_t p = 0; p < face.edgeCount(); ++p)
        out.push_back(face.vertexAfter(p, mesh));
    return out;
}

const std::string kTriangle11 = "#CX0101\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";

TEST(OldModelText, Format11VertexNumbers)
{
    // Positive numbers count from 1 and negative ones back from the last vertex read: with three
    // vertices -3 is vertex 0 and -1 is vertex 2, so both lines name the same corners. That is
    // also why -4 is refused below.
    for (const char* face : {"f 1 2 3\n", "f -3 -2 -1\n"}) {
        SCOPED_TRACE(face);
        auto r = read(kTriangle11 + face);
        ASSERT_TRUE(r->result);
        const std::vector<uint32_t> corners = faceVertices(r->mesh, 0);
        EXPECT_EQ(std::set<uint32_t>(corners.begin(), corners.end()), (std::set<uint32_t>{0, 1, 2}));
        EXPECT_TRUE(r->report.empty());
    }
    // 16777215 names the first virtual vertex: the corner is virtual, labelled from the pool.
    auto r = read(kTriangle11 + "f 1 2 16777215\n");
    ASSERT_TRUE(r->result);
    // Edge 0 joins the third corner to the first and edge 2 the second to the third. Both touch
    // the virtual corner and must carry the same label there, or the face would not close.
    EXPECT_EQ(r->mesh.edge(0).mVertex[0], cx::FIRST_VIRTUAL_VERTEX);
    EXPECT_EQ(r->mesh.edge(2).mVertex[1], cx::FIRST_VIRTUAL_VERTEX);

    EXPECT_EQ(refusal(kTriangle11 + "f 1 2 0\n"),
              "Old model text, line 5: Vertex index 0 is no longer valid in Corvex file format 1.1");
    EXPECT_EQ(refusal(kTriangle11 + "f 1 2 -4\n"),
              "Old model text, line 5: Relative vertex index invalid loading OBJ stream!");
    // 17301503 = 16777215 + 524288 would wrap past the virtual range onto vertex 0.
    EXPECT_EQ(refusal(kTriangle11 + "f 1 2 17301503\n"),
              "Old model text, line 5: vertex number 17301503 is past the virtual vertices");
    EXPECT_EQ(refusal(kTriangle11 + "f\n"), "Old model text, line 5: a face line has no corner");
    // No line number in this one: 4 is a well-formed number and fails only against the vertex
    // count, with the message form the list builder uses. Face and vertex are both counted from 1.
    EXPECT_EQ(refusal(kTriangle11 + "f 1 2 4\n"), "Face 1 names vertex 4 of 3.");
}

TEST(OldModelText, TextureNumbers)
{
    const std::string vt = "vt 0.5 0.25\nvt 1 1\n";
    EXPECT_EQ(refusal(kTriangle11 + vt + "f 1/2 2//7 3/1/7\n"),
              "Old model text, line 7: Invalid texture coordinate information loading OBJ stream!");
    // Texture numbers follow the vertex rule: 2 and -1 both pick the second pair (1, 1), and 1
    // picks (0.5, 0.25), hence two distinct pairs from three corners. The trailing 7 has no vn
    // line to refer to and does not stop the reading.
    auto r = read(kTriangle11 + vt + "f 1/2 2/1/7 3/-1\n");
    ASSERT_TRUE(r->result);
    ASSERT_TRUE(r->mesh.face(0).hasTextureCoords());
    std::set<std::pair<float, float>> picked;
    for (uint32_t p = 0; p < 3; ++p)
        picked.insert({r->mesh.face(0).textureCoordAt(p)[0], r->mesh.face(0).textureCoordAt(p)[1]});
    EXPECT_EQ(picked, (std::set<std::pair<float, float>>{{0.5f, 0.25f}, {1.0f, 1.0f}}));
    EXPECT_EQ(refusal(kTriangle11 + vt + "f 1/3 2/1 3/1\n"),
              "Old model text, line 7: Invalid texture index loading OBJ stream!");
    EXPECT_EQ(refusal(kTriangle11 + vt + "f 1/0 2/1 3/1\n"),
              "Old model text, line 7: Invalid texture index loading OBJ stream!");
    EXPECT_EQ(refusal(kTriangle11 + vt + "f 1/-3 2/1 3/1\n"),
              "Old model text, line 7: Relative texutre index invalid loading OBJ stream!");

    // Headerless: the face keeps no texture pairs, and the report says so.
    r = read("v 0 0 0\nv 1 0 0\nv 0 1 0\n" + vt + "f 1/2 2 3\n");
    ASSERT_TRUE(r->result) << r->mesh.buildError();
    ASSERT_EQ(r->report.lines().size(), 1u);
    EXPECT_EQ(r->report.lines()[0].line, 6u);
    EXPECT_EQ(r->report.lines()[0].what, "face 1 has texture coordinates on 1 of its 3 corners: they are dropped");
    EXPECT_FALSE(r->mesh.face(0).hasTextureCoords());
}

TEST(OldModelText, FaceNumbersOfFjKiFf)
{
    // Here ff reaches the latest face with -1, while ki and fj call the same face 1. The kl value
    // lands after the 1.0 already in the table, so interval index 1 on each of the three edges
    // means 2.5.
    auto r = read(kTriangle11 + "f 1 2 3\nff -1 2\nkl 2.5\nki 1 1 1 1\nfj 1 0 0 0\n");
    ASSERT_TRUE(r->result);
    EXPECT_TRUE(r->mesh.face(0).isBorder());
    EXPECT_EQ(r->mesh.mKnotIntervals, (std::vector<double>{1.0, 2.5}));
    for (uint32_t e = 0; e < 3; ++e)
        EXPECT_EQ(r->mesh.edge(e).mInterval, 1u);
    // An ff line can only name a face already read, so the order of the lines matters: here the
    // face comes one line too late.
    EXPECT_EQ(refusal(kTriangle11 + "ff 1 2\nf 1 2 3\n"), "Old model text, line 5: Face index out of range in ff tag");
    EXPECT_EQ(refusal(kTriangle11 + "f 1 2 3\nff -2 2\n"), "Old model text, line 6: Invalid face index with ff tag");
    EXPECT_EQ(refusal(kTriangle11 + "fj 0 1\n"), "Old model text, line 5: Invalid face index with fj tag");
    EXPECT_EQ(refusal(kTriangle11 + "ki x\n"), "Old model text, line 5: Invalid face index with ki tag");
}

TEST(OldModelText, LinesNotTakenAreReportedWithTheirLines)
{
    auto r = read(kTriangle11 + "vn 0 0 1\n\n# a comment\ng group\nusemtl red\nf 1 2 3\nfj 7 0 1 0\nv 1 1 0 1 9\n"
                                "kl 1 2 x 3\n");
    ASSERT_TRUE(r->result);
    std::vector<std::pair<uint64_t, std::string>> lines;
    for (const auto& l : r->report.lines())
        lines.emplace_back(l.line, l.what);
    const std::vector<std::pair<uint64_t, std::string>> expected = {
        {5, "tag \"vn\" not read"},
        {8, "tag \"g\" not read"},
        {9, "tag \"usemtl\" not read"},
        {12, "not read from \"9\""},
        {13, "list cut at \"x\", the rest not read"},
        {11, "\"fj\" names face 7, which the file lacks: not read"},
    };
    EXPECT_EQ(lines, expected);
    EXPECT_NE(r->console.find("Old model text, line 5: tag \"vn\" not read"), std::string::npos);

    std::string many = kTriangle11;
    for (int k = 0; k < 25; ++k)
        many += "vn 0 0 1\n";
    r = read(many + "f 1 2 3\n");
    // Of the 25 equal complaints 20 are kept as lines and the other 5 become one summary text,
    // while lineCount() still counts them all.
    EXPECT_EQ(r->report.lines().size(), cx::OldTextReport::kLinesPerKind);
    EXPECT_EQ(r->report.lineCount(), 25u);
    EXPECT_EQ(r->report.overflowTexts(), (std::vector<std::string>{"5 more lines with unknown tags not read"}));
}

const std::string kTriangle12 = "#CX0102\nv 0 0 0 1 0 2\nv 1 0 0 1 0 2\nv 0 1 0 1 0 2\nkl 1\n"
                                "e 0 1 0 -1 0\ne 1 2 0 -1 0\ne 2 0 0 -1 0\n";

TEST(OldModelText, Format12Records)
{
    // A vertex with coordinates only gets weight 1, no face and valence 4. A bare "v" or "f" is a
    // deleted record that still takes up its index, unlike "f 0" below, which has flags but no
    // edge and is refused.
    auto r = read(kTriangle12 + "f 0 0,0 1,0 2,0\nv 5 6 7\nv\nf\n");
    ASSERT_TRUE(r->result) << r->mesh.buildError();
    EXPECT_EQ(r->mesh.vertex(3).mPoint, (cx::Vertex::Point{5, 6, 7, 1}));
    EXPECT_EQ(r->mesh.vertex(3).mFace, cx::NO_FACE);
    EXPECT_EQ(r->mesh.vertex(3).mValence, 4u);
    EXPECT_TRUE(r->mesh.isVertexDeleted(4));
    EXPECT_TRUE(r->mesh.isFaceDeleted(1));
    EXPECT_EQ(r->mesh.liveFaceCount(), 1u);

    EXPECT_EQ(refusal(kTriangle12 + "v 0 0 0 1 0 256\n"), "Old model text, line 9: Illegally large valence");
    EXPECT_EQ(refusal(kTriangle12 + "f 0\n"), "Old model text, line 9: a face line has no edge");
    // With a single vt line only texture index 0 exists, so the 1 on the first edge is already
    // past the end.
    EXPECT_EQ(refusal(kTriangle12 + "vt 0 0\nf 0 0,0/1 1,0/0 2,0/0\n"),
              "Old model text, line 10: Invalid texture index loading OBJ stream!");
}

TEST(OldModelText, Format12VirtualCornersAndBorderMarking)
{
    // Face 1 is virtual beside face 0 (not marked border): its corners are 1, 0, the file's
    // virtual 4294443008 and one missing corner (-1) that the open-edge check labels.
    const std::string text = "#CX0102\nv 0 0 0 1 0 3\nv 1 0 0 1 0 3\nv 0 1 0 1 0 2\nkl 1\n"
                             "e 0 1 0 1 0\ne 1 2 0 -1 0\ne 2 0 0 -1 0\n"
                             "e 1 4294443008 1 -1 0\ne 4294443008 -1 1 -1 0\ne -1 0 1 -1 0\n"
                             "f 0 0,0 1,0 2,0\nf 12 0,0 5,0 4,0 3,0\n";
    EXPECT_EQ(refusal(text), "");
    auto r = read(text);
    ASSERT_TRUE(r->result) << r->mesh.buildError();
    EXPECT_TRUE(r->mesh.face(0).isBorder());
    EXPECT_NE(r->console.find("Face(s) 0 were adjacent to virtual faces and not marked as border faces. They have "
                              "been marked as border faces."),
              std::string::npos);
    EXPECT_EQ(r->mesh.face(1).flags(), cx::Face::VIRTUAL) << "the pooled mark of the file is dropped";
    // 4294443008 is 2^32 - 524288, the first virtual vertex itself, so the file's own label is
    // kept unchanged.
    EXPECT_EQ(r->mesh.edge(3).mVertex[1], cx::FIRST_VIRTUAL_VERTEX);
    const uint32_t label = r->mesh.edge(4).mVertex[1];
    EXPECT_TRUE(cx::isVirtualVertex(label));
    EXPECT_NE(label, cx::FIRST_VIRTUAL_VERTEX) << "a new label must not merge with the file's corner";
    // The file gives -1 at the end of edge 4 and at the start of edge 5. They are one corner of
    // face 1, so both must receive the same new label.
    EXPECT_EQ(r->mesh.edge(5).mVertex[0], label);
}

TEST(OldModelText, Format12RecordsOutsideTheirTablesAreRefused)
{
    // Every case extends a sound triangle, so new edges and vertices start at index 3. The sixth
    // case has only valid indices but breaks the mutual rule: edge 2 names face 0, whose list
    // stops at edge 1. An edge given as -1 is reported as 16777215, which is 2^24 - 1.
    const struct {
        std::string lines;
        std::string error;
    } cases[] = {
        {"e 0 9 0 -1 0\nf 0 0,0 1,0 2,0 3,0\n", "The model's edge 3 names vertex 9, which it lacks."},
        {"e 0 1 7 -1 0\nf 0 0,0 1,0 2,0\n", "The model's edge 3 names face 7, which it lacks."},
        {"e 0 1 0 -1 4\nf 0 0,0 1,0 2,0 3,0\n", "The model's edge 3 names knot interval 4, which it lacks."},
        {"f 0 0,0 1,0 5,0\n", "The model's face 0 names edge 5, which it lacks."},
        {"f 0 0,0 1,0 -1,0\n", "The model's face 0 names edge 16777215, which it lacks."},
        {"f 0 0,0 1,0\n", "The model's edge 2 names face 0, which does not hold it."},
        {"v 0 0 0 1 3 2\nf 0 0,0 1,0 2,0\n", "The model's vertex 3 names face 3, which it lacks."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(kTriangle12 + c.lines), c.error) << c.lines;
}

TEST(OldModelText, HeaderlessTextIsReadFromItsFirstCharacter)
{
    // A 2 x 1 strip of real quads: the ring is added round it.
    auto r = read("v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nf 1 2 5 4\nf 2 3 6 5\n");
    ASSERT_TRUE(r->result) << r->mesh.buildError();
    // All six vertices arrive, so looking for a header must not swallow the first "v". The 12 live
    // faces below are 2 real ones, 6 along the outer edges and 4 at the corners.
    EXPECT_EQ(r->mesh.vertexCount(), 6u);
    EXPECT_EQ(r->mesh.liveFaceCount(), 12u);
    EXPECT_FALSE(read("")->result);
}

// The fuzzer's seeds (first byte: 0 "#CX0101", 1 "#CX0102", 2 headerless) are sound files: the
// torus of 24 quads gives the same records from its face lists as the "#CX0102" text, which
// an outside script wrote with the builder's numbering, and the grid gets its ring.
TEST(OldModelText, FuzzSeedsReadAndAgree)
{
    // The first byte modulo 3 picks the header and the rest is the body. An empty seed is steered
    // to the headerless case with offset 0, because seed.substr(1) would throw on it. The checks
    // are EXPECT since ASSERT cannot be used in a function that returns a value.
    const auto readSeed = [](const char* name) {
        const std::string seed = cxtest::sourceText((std::string("tests/fuzz/old-seeds/") + name).c_str());
        EXPECT_FALSE(seed.empty()) << name;
        static const char* const kHeaders[3] = {"#CX0101", "#CX0102", ""};
        auto r = read(kHeaders[seed.empty() ? 2 : seed[0] % 3] + seed.substr(seed.empty() ? 0 : 1));
        EXPECT_TRUE(r->result) << name << ": " << r->mesh.buildError();
        EXPECT_TRUE(r->report.empty()) << name;
        return r;
    };
    const auto faceLists = readSeed("torus11");
    const auto records = readSeed("torus12");
    EXPECT_EQ(faceLists->mesh.liveFaceCount(), 24u);
    // Whole edge records are compared by position, so a change to the order in which the builder
    // numbers edges fails here until the torus12 seed is written anew.
    EXPECT_EQ(faceLists->mesh.mEdges, records->mesh.mEdges);
    for (uint32_t v = 0; v < records->mesh.vertexCount(); ++v) {
        EXPECT_EQ(faceLists->mesh.vertex(v).mPoint, records->mesh.vertex(v).mPoint);
        EXPECT_EQ(faceLists->mesh.vertex(v).mValence, 4u);
    }
    const auto grid = readSeed("grid");
    EXPECT_EQ(grid->mesh.liveFaceCount(), 6u + 10u + 4u);
}

} // namespace
