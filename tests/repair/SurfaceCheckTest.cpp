/*
 * Builds small meshes, breaks one thing in their raw records and compares the report of
 * checkSurface with the exact text expected, including the order of sentences. Most tests start
 * from a mesh that passes silently, so whatever appears in the report comes from the damage done
 * afterwards. The order of the cases follows the check: degree, deletion marks, links, faces,
 * edges, vertices, grips, end conditions and last the extension. Tests at the end cover spokes
 * that leave the surface at its boundary and the repair of boundary offsets.
 */
#include "repair/SurfaceCheck.h"

#include "fixtures/EndConditions.h"
#include "fixtures/SingleFace.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "grips/CompoundGrip.h"
#include "grips/ExGrip.h"
#include "grips/OddGripMap.h"
#include "repair/BoundaryGaps.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/ElementHandles.h"
#include "surface/Extension.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cx4::CorvexSurface;

// The verdict and the report are tested apart: a wrong verdict fails here with the report
// attached, and the caller compares the returned text. The failure is non-fatal, so the caller
// still gets its text.
std::string checkText(const CorvexSurface& surface, bool expected)
{
    std::ostringstream out;
    EXPECT_EQ(cx4::checkSurface(surface, out), expected) << out.str();
    return out.str();
}

// Lives on the heap behind a unique_ptr so that the surface keeps its address when the pair is
// passed around; extensions such as ExGrip are constructed with a pointer to it. The mesh holds
// the numbers by which tests find their records in the surface.
struct Built {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
};

std::unique_ptr<Built> build(const std::function<cxtest::TestMesh(cx4::TopologyManip&)>& make)
{
    auto built = std::make_unique<Built>();
    {
        // The manipulator lives only in this inner scope, so it is gone before a test starts to
        // write into the records directly.
        cx4::TopologyManip manip{built->surface};
        built->mesh = make(manip);
        // The check demands an end condition on boundary edges, so without this call even an
        // undamaged open mesh would not pass silently.
        cxtest::addBoundaryEndConditions(manip);
    }
    return built;
}

// A grid of columns x rows quads has (columns + 1) x (rows + 1) vertices: grid(1, 1) is a single
// quad with V0 to V3, grid(2, 2) has nine vertices.
std::unique_ptr<Built> grid(int32_t columns, int32_t rows)
{
    return build([&](cx4::TopologyManip& m) { return cxtest::buildRegularGrid(m, columns, rows); });
}

// Gives write access to the stored record, past any upkeep of the topology code, which is how
// tests plant a single inconsistent field.
cx4::LinkData& linkOf(CorvexSurface& s, int32_t l) { return s.links()[static_cast<uint32_t>(l)]; }

TEST(SurfaceCheck, SoundMeshesPassSilently)
{
    const std::vector<std::function<cxtest::TestMesh(cx4::TopologyManip&)>> makers = {
        [](cx4::TopologyManip& m) { return cxtest::buildRegularGrid(m, 3, 2); },
        [](cx4::TopologyManip& m) { return cxtest::buildTJunctionGrid(m); },
        [](cx4::TopologyManip& m) { return cxtest::buildStar(m, 3); },
        [](cx4::TopologyManip& m) { return cxtest::buildStarPatch(m, 5, 2); },
        // Five convex corners and a reflex one count 4.
        [](cx4::TopologyManip& m) { return cxtest::buildLShape(m); },
        [](cx4::TopologyManip& m) { return cxtest::buildTorus(m, 3, 3); },
    };
    // The index k goes into each failure message, because the makers have no names to tell them
    // apart.
    for (std::size_t k = 0; k < makers.size(); ++k) {
        const auto built = build(makers[k]);
        EXPECT_EQ(checkText(built->surface, true), "") << k;
        EXPECT_TRUE(cx4::isValidSurface(&built->surface)) << k;
    }
    EXPECT_FALSE(cx4::isValidSurface(nullptr));
}

// The old-format examples under examples/old/ too, as converted.
TEST(SurfaceCheck, ExampleModelsPass)
{
    // An unset or empty variable falls back to the path of this source file: three parents up from
    // tests/repair/SurfaceCheckTest.cpp is the directory that holds examples.
    const char* dir = std::getenv("CX_SOURCE_DIR");
    const std::filesystem::path source =
        dir && *dir ? std::filesystem::path(dir)
                    : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    int32_t models = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source / "examples")) {
        if (entry.path().extension() != ".cxm")
            continue;
        // Binary mode hands the reader the bytes as stored, with no translation of line ends by
        // the platform.
        std::ifstream in(entry.path(), std::ios_base::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(text)) << entry.path();
        EXPECT_EQ(checkText(surface, true), "") << entry.path();
        ++models;
    }
    // Without a lower bound, a wrong or nearly empty directory would pass, since the loop would
    // have nothing to check.
    EXPECT_GE(models, 10);
}

TEST(SurfaceCheck, DegreeOtherThanThreeIsTheOnlySentence)
{
    const auto built = grid(1, 1);
    // The bad Next below would earn a sentence of its own if the check went on, so the exact text
    // also proves that the degree fault ends it.
    built->surface.setDegree(2);
    linkOf(built->surface, 0).Next = 999; // not looked at
    EXPECT_EQ(checkText(built->surface, false), "Surface has degree of 2, which is not presently legal.\n");
}

TEST(SurfaceCheck, BrokenDeletionMarkStopsBeforeTheLinkRecords)
{
    const auto built = grid(1, 1);
    CorvexSurface& s = built->surface;
    linkOf(s, 0).Next = 999;
    s.links().appendDeleted(); // the list ends in a deleted slot
    const std::string text = checkText(s, false);
    // Only the opening is compared, since the rest of the sentence depends on the item's number.
    // The missing "next field" then shows that the bad Next of L0 was never examined.
    EXPECT_EQ(text.rfind("In the list of links, the final item (", 0), 0u) << text;
    EXPECT_EQ(text.find("next field"), std::string::npos) << text;
}

// One damaged record with the whole report it must give. The name becomes part of the test's name,
// so it has to be unique and made of letters, digits or underscores.
struct LinkFault {
    std::string name;
    std::function<void(CorvexSurface&, const cxtest::TestMesh&)> corrupt;
    std::string expected;
};

class SurfaceCheckLinks : public ::testing::TestWithParam<LinkFault> {};

TEST_P(SurfaceCheckLinks, NamesTheFault)
{
    // Each case gets a new quad, so damage from one cannot show up in the report of another.
    const auto built = grid(1, 1);
    GetParam().corrupt(built->surface, built->mesh);
    EXPECT_EQ(checkText(built->surface, false), GetParam().expected);
}

// A single quad: face links 0-3 (0 leaves the origin corner), faceless links 4-7.
INSTANTIATE_TEST_SUITE_P(
    Records, SurfaceCheckLinks,
    ::testing::Values(
        LinkFault{"NextOutOfRange",
                  [](CorvexSurface& s, const cxtest::TestMesh& m) { linkOf(s, m.link(0, 1)).Next = 1000; },
                  "L1 has an invalid next field (next=L1000)\n"},
        LinkFault{"PrevNone",
                  [](CorvexSurface& s, const cxtest::TestMesh& m) { linkOf(s, m.link(0, 2)).Prev = -1; },
                  // L1 comes first and already finds L2's Prev wrong.
                  "L1's next's previous link is not itself (l.next.prev=L-1)\n"
                  "L2 has an invalid prev field (prev=L-1)\n"},
        LinkFault{"NegativeFaceAndVertPrintUnsigned",
                  [](CorvexSurface& s, const cxtest::TestMesh& m) {
                      // Links without a face hold -1, so -2 is used as an invalid number. Printed
                      // as an unsigned 32-bit value it is 4294967296 - 2 = 4294967294.
                      linkOf(s, m.link(0, 0)).Face = -2;
                      linkOf(s, m.link(0, 0)).Vert = 77;
                  },
                  "L0 has a non-existent face (face=F4294967294)\nL0 has a non-existent vert (vert=V77)\n"},
        // Its own neighbour: no Next/Prev test for it or any link after the first sentence.
        LinkFault{"OppItself",
                  [](CorvexSurface& s, const cxtest::TestMesh& m) {
                      const int32_t l = m.link(0, 0);
                      const int32_t other = linkOf(s, l).Opp;
                      // Both partners on the edge are changed, L0 and its neighbour L4, so each
                      // ends in a ring of its own and each gets a sentence.
                      linkOf(s, other).Opp = other;
                      linkOf(s, l).Opp = l;
                      // L2 now skips L3, and the Prev of L0 is still L3, so a Next/Prev test of L2
                      // would fail. The expected text has no such sentence, which shows that the
                      // test was left out.
                      linkOf(s, m.link(0, 2)).Next = m.link(0, 0);
                  },
                  "L0 has itself as its neighbor (all links must have at least one neighbor).\n"
                  "L4 has itself as its neighbor (all links must have at least one neighbor).\n"},
        LinkFault{"OppRingNotBackToItself",
                  [](CorvexSurface& s, const cxtest::TestMesh& m) {
                      // From L0 the ring now goes to L1, on to its faceless partner and back to
                      // L1, never reaching L0 again. L4 still points to L0 and ends in the same
                      // loop. L1 and its partner still return to themselves and stay unmentioned.
                      linkOf(s, m.link(0, 0)).Opp = m.link(0, 1);
                  },
                  "L0 did not cycle to itself when following neighbor pointers\n"
                  "L4 did not cycle to itself when following neighbor pointers\n"},
        LinkFault{"NextPrevDisagree",
                  [](CorvexSurface& s, const cxtest::TestMesh& m) {
                      // L1 leads to L2, whose Prev now says L0 instead of L1. The sentence belongs
                      // to L1, because the test steps forward and then looks back.
                      linkOf(s, m.link(0, 2)).Prev = m.link(0, 0);
                  },
                  "L1's next's previous link is not itself (l.next.prev=L0)\n"},
        LinkFault{"LinkOnAnotherFacesCycle",
                  [](CorvexSurface& s, const cxtest::TestMesh& m) {
                      // The face still reaches L3 through its Next cycle, so the fault is found by
                      // walking F0 and comparing the Face field of each link on the way.
                      linkOf(s, m.link(0, 3)).Face = -1;
                  },
                  "L3 claims to be belong to F-1, but found on F0\n"},
        LinkFault{"WrongBaseVertex",
                  [](CorvexSurface& s, const cxtest::TestMesh& m) {
                      // L1 and L4 are the two links that leave V1. Each is compared with the other
                      // by two routes, l.opp.next and l.prev.opp, so one wrong vertex number gives
                      // four sentences, two from each side.
                      linkOf(s, m.link(0, 1)).Vert = m.vert(0);
                  },
                  "L1 has a base vertex of V0, but l.opp.next has V1\n"
                  "L1 has a base vertex of V0, but l.prev.opp has V1\n"
                  "L4 has a base vertex of V1, but l.opp.next has V0\n"
                  "L4 has a base vertex of V1, but l.prev.opp has V0\n"}),
    [](const ::testing::TestParamInfo<LinkFault>& info) { return info.param.name; });

TEST(SurfaceCheck, FaceOriginAndCornerSentences)
{
    {
        // Origin on the T-junction link of the T-grid's wide face.
        const auto built = build([](cx4::TopologyManip& m) { return cxtest::buildTJunctionGrid(m); });
        const int32_t face = built->mesh.face(2);
        // The link at the T-junction has a valence offset of 1, as the expected sentence prints,
        // so it runs straight on and is no corner of its face. An origin has to be one.
        built->surface.faces()[static_cast<uint32_t>(face)].OriginLink = built->mesh.link(2, 1);
        EXPECT_EQ(checkText(built->surface, false),
                  "F2 has an origin which is not a corner (originLink=L" +
                      std::to_string(built->mesh.link(2, 1)) + ", valenceOffset=1)\n");
    }
    {
        CorvexSurface s;
        cx4::TopologyManip manip{s};
        // The face has three sides but only two of its ends count as corners, so the test on
        // corners fails although the number of links would do.
        cxtest::buildSingleFace(manip, {1, 2, 0.5}, {0, 0, 1});
        EXPECT_EQ(checkText(s, false), "F0 needs at least 3 corners, but has 2.\n");
    }
}

// Three links on one edge of a quad: a faceless loop of three links, one of them put into the
// ring of the quad's first edge. Its vertices are non-manifold so that the link pass lets it by.
TEST(SurfaceCheck, EdgeWithThreeLinks)
{
    const auto built = grid(1, 1);
    CorvexSurface& s = built->surface;
    const cxtest::TestMesh& m = built->mesh;
    const int32_t edge = m.edge(0, 1);
    const int32_t face0 = m.link(0, 0);
    const int32_t faceless = linkOf(s, face0).Opp;
    const int32_t a = static_cast<int32_t>(s.links().size());
    const int32_t extraEdge = static_cast<int32_t>(s.edges().size());
    // The loop's other two links need an edge of their own, since the ring of the quad's edge is
    // to hold exactly three links. The new edge refers to a + 1 before that link exists; the next
    // lines create it.
    s.edges().createAt(static_cast<uint32_t>(extraEdge), {a + 1, 1.0});
    // The first three fields are Next, Prev and Opp, so the new loop runs a, a + 2, a + 1 and back
    // to a. Links a + 1 and a + 2 are each other's Opp and form a complete ring.
    s.links().createAt(static_cast<uint32_t>(a), {a + 2, a + 1, face0, m.vert(1), -1, edge, 0});
    s.links().createAt(static_cast<uint32_t>(a + 1), {a, a + 2, a + 2, m.vert(0), -1, extraEdge, 0});
    s.links().createAt(static_cast<uint32_t>(a + 2), {a + 1, a, a + 1, m.vert(0), -1, extraEdge, 0});
    // Closes the ring of three: the face link leads to its old faceless partner, that one to a,
    // and a back to the face link. Two of the three have no face, hence the second sentence on
    // this edge. The extra edge has an even two links, both faceless, and gets only the border
    // sentence.
    linkOf(s, faceless).Opp = a;
    for (const int32_t v : {m.vert(0), m.vert(1)})
        s.verts()[static_cast<uint32_t>(v)].OrientDirection = cx4::INVALID_DIRECTION;
    EXPECT_EQ(checkText(s, false), "E" + std::to_string(edge) +
                                       " has 3 link(s) (should be an even, non-zero number)\n"
                                       "E" + std::to_string(edge) + " has more than one border link.\n"
                                       "E" + std::to_string(extraEdge) + " has more than one border link.\n");
}

TEST(SurfaceCheck, EdgeSentences)
{
    {
        const auto built = grid(1, 1);
        // A single field is changed, and the NaN later replaces the negative value on the same
        // surface, so each report holds one sentence.
        built->surface.edges()[static_cast<uint32_t>(built->mesh.edge(1, 3))].KnotInterval = -0.25;
        EXPECT_EQ(checkText(built->surface, false),
                  "E" + std::to_string(built->mesh.edge(1, 3)) + " has a negative knot interval: -0.25\n");
        // Not a number (the reader's mark of an interval it could not read) is named as such.
        built->surface.edges()[static_cast<uint32_t>(built->mesh.edge(1, 3))].KnotInterval =
            std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(checkText(built->surface, false),
                  "E" + std::to_string(built->mesh.edge(1, 3)) + " has a knot interval that is not a finite number: nan\n");
    }
    {
        // Every edge of a 2 x 1 grid re-linked to the first: lamina sentences, the later
        // edge first, each naming the one stored before it.
        const auto built = grid(1, 1);
        CorvexSurface& s = built->surface;
        const int32_t first = built->mesh.edge(0, 1);
        // The first copy goes to the end of the list and the second right behind it. Both copy the
        // record of the edge between V0 and V1, link included, so all three touch the same two
        // vertices.
        const uint32_t copyA = static_cast<uint32_t>(s.edges().size());
        s.edges().createAt(copyA, s.edges()[static_cast<uint32_t>(first)]);
        s.edges().createAt(copyA + 1, s.edges()[static_cast<uint32_t>(first)]);
        // The sentences are searched for rather than compared with the whole report, which leaves
        // room for others about the copied edges. The second copy is paired with the first copy,
        // not with the original edge.
        const std::string text = checkText(s, false);
        EXPECT_NE(text.find("E" + std::to_string(copyA) + " and E" + std::to_string(first) +
                            " are lamina edges; they both touch V0 and V1.\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("E" + std::to_string(copyA + 1) + " and E" + std::to_string(copyA) +
                            " are lamina edges; they both touch V0 and V1.\n"),
                  std::string::npos)
            << text;
    }
}

TEST(SurfaceCheck, VertexDirectionNames)
{
    const auto built = grid(1, 1);
    CorvexSurface& s = built->surface;
    // UP is a named direction but not one a vertex may have, so it is printed by name. The 9 on
    // the next vertex has no name and is printed as a number.
    s.verts()[static_cast<uint32_t>(built->mesh.vert(0))].OrientDirection = cx4::UP;
    s.verts()[static_cast<uint32_t>(built->mesh.vert(1))].OrientDirection = 9;
    EXPECT_EQ(checkText(s, false), "V0 has a garbage value for its direction (UP)\n"
                                   "V1 has a garbage value for its direction (9)\n");
}

TEST(SurfaceCheck, VertexOrientationAndManifoldSentences)
{
    const auto built = grid(1, 1);
    CorvexSurface& s = built->surface;
    auto& v2 = s.verts()[static_cast<uint32_t>(built->mesh.vert(2))];
    // The direction alone marks the vertex as non-manifold here; its orientation link is still in
    // place and its links form a normal fan.
    v2.OrientDirection = cx4::INVALID_DIRECTION;
    EXPECT_EQ(checkText(s, false), "V2 is marked non-manifold, but it is manifold.\n");
    // A valid direction has to come back first, so that the link rooted in another vertex is the
    // only fault left for the second report.
    v2.OrientDirection = cx4::NORTH;
    v2.OrientLink = built->mesh.link(0, 0);
    EXPECT_EQ(checkText(s, false), "V2 has L0 as origin, but that link is rooted in V0.\n");
}

// Gathers the links by a plain scan of the records, without following any Next or Opp pointers.
// Deleted slots are skipped, as their Vert means nothing. The set is ordered, so the links come
// out in ascending order, as the report lists them.
std::set<int32_t> linksRootedAt(const CorvexSurface& s, int32_t vert)
{
    std::set<int32_t> rooted;
    for (uint32_t l = 0; l < s.links().size(); ++l)
        if (s.links().isLive(l) && s.links()[l].Vert == vert)
            rooted.insert(static_cast<int32_t>(l));
    return rooted;
}

TEST(SurfaceCheck, PokePointTable)
{
    const auto built = grid(1, 1);
    CorvexSurface& s = built->surface;
    const int32_t corner = built->mesh.vert(0);
    auto& v0 = s.verts()[static_cast<uint32_t>(corner)];
    // A poke point has neither an orientation link nor a valid direction; its links are listed in
    // the surface's table instead. With the exact set stored, the surface is sound.
    v0.OrientLink = -1;
    v0.OrientDirection = cx4::INVALID_DIRECTION;
    const std::set<int32_t> rooted = linksRootedAt(s, corner);
    // The corner of a single quad has one face link and one faceless link rooted in it.
    ASSERT_EQ(rooted.size(), 2u);
    s.pokePoints()[static_cast<uint32_t>(corner)] = rooted;
    EXPECT_EQ(checkText(s, true), "");

    // Another link in place of the last one: listed as gathered, then as stored.
    std::set<int32_t> stored = rooted;
    // The set holds L0 and a faceless link with a higher number. Dropping the last and adding L2
    // leaves L0 and L2, the same count as before, so a comparison of sizes alone would not find
    // the fault.
    stored.erase(*rooted.rbegin());
    stored.insert(built->mesh.link(0, 2));
    s.pokePoints()[static_cast<uint32_t>(corner)] = stored;
    std::ostringstream expected;
    expected << "V0 (a poke point) is actually next to";
    for (const int32_t l : rooted)
        expected << " L" << l;
    expected << " but the stored links are";
    for (const int32_t l : stored)
        expected << " L" << l;
    expected << "\n";
    EXPECT_EQ(checkText(s, false), expected.str());

    // A table entry for a vertex that has its own orientation link.
    s.pokePoints()[static_cast<uint32_t>(corner)] = rooted;
    const int32_t other = built->mesh.vert(3);
    // The vertex gets the direction and the exact link set of a poke point but keeps its
    // orientation link, and that link is what makes the table entry wrong.
    s.verts()[static_cast<uint32_t>(other)].OrientDirection = cx4::INVALID_DIRECTION;
    s.pokePoints()[static_cast<uint32_t>(other)] = linksRootedAt(s, other);
    EXPECT_EQ(checkText(s, false), "V3 is not flagged as a poke point, but the mesh has a table of links for it as if it were.\n");
}

// Grips 0..n-1 on the vertices one to one, through an odd-grip map.
struct GripSetup {
    std::unique_ptr<Built> built = grid(2, 2);
    cx4::ExGrip* grips = nullptr;
    cx4::OddGripMap* map = nullptr;

    GripSetup()
    {
        CorvexSurface& s = built->surface;
        grips = static_cast<cx4::ExGrip*>(s.setExtension(std::make_unique<cx4::ExGrip>(&s)));
        map = new cx4::OddGripMap;
        grips->setOddGripMap(map);
        for (uint32_t v = 0; v < s.verts().size(); ++v) {
            grips->grips().createAt(v, {static_cast<double>(v), 0.0, 0.0, 1.0});
            // The link between vertex and grip is stored in both directions, and the tests change
            // the two independently.
            map->setVertPrimaryGrip(static_cast<int32_t>(v), static_cast<int32_t>(v));
            map->setGripVert(static_cast<int32_t>(v), static_cast<int32_t>(v));
        }
    }
    // New grips for every entry that is not -1 in the pattern.
    void setCompound(int32_t vert, const std::vector<int32_t>& spokes, const std::vector<bool>& present)
    {
        // The spokes fix the layout and with it the number of entries. The flags run parallel to
        // those entries, and a list that is too short throws through at(). An entry whose flag is
        // false gets no grip and is counted as invalid by the check.
        cx4::CompoundGrip compound;
        compound.assign(spokes);
        for (int32_t e = 0; e < compound.gripCount(); ++e) {
            if (!present.at(static_cast<std::size_t>(e)))
                continue;
            // New grips go to the end of the list, so in a fresh setup the first one is G9. Each
            // is mapped back to the vertex that will hold it.
            const uint32_t g = static_cast<uint32_t>(grips->grips().size());
            grips->grips().createAt(g, {0.0, 0.0, 0.0, 1.0});
            map->setGripVert(static_cast<int32_t>(g), vert);
            compound.setGrip(e, static_cast<int32_t>(g));
        }
        map->setCompoundGrip(vert, compound);
    }
};

TEST(SurfaceCheck, GripsOnePerVertexPass)
{
    // Proves that the setup itself is silent, so that sentences in the grip tests below come from
    // their own changes.
    GripSetup g;
    EXPECT_EQ(checkText(g.built->surface, true), "");
}

TEST(SurfaceCheck, CompoundGripWedgeSentences)
{
    GripSetup g;
    const int32_t centre = g.built->mesh.gridVert(1, 1);
    // Spokes 1, 2, 1, 2: wedge 0 has entries (1,0) (1,1) (1,2), wedge 1 (1..2, 0..1), ...
    // Wedge 0 keeps its spoke and one row grip but loses the other; wedge 1 likewise.
    cx4::CompoundGrip layout;
    // Serves only to turn wedge positions into entry indices. Its spokes must match those given to
    // setCompound, or the flags would clear other entries.
    layout.assign({1, 2, 1, 2});
    std::vector<bool> present(static_cast<std::size_t>(layout.gripCount()), true);
    present[static_cast<std::size_t>(layout.entryIndex(0, 0, 2))] = false;
    present[static_cast<std::size_t>(layout.entryIndex(1, 1, 1))] = false;
    // Each of the first two wedges is left with one grip and one gap, so neither complete nor
    // empty. The other two are whole and get no sentence of their own.
    g.setCompound(centre, {1, 2, 1, 2}, present);
    EXPECT_EQ(checkText(g.built->surface, false),
              "V4 has a compound grip on which wedge 0 has 1 grips and 1 invalid grips. One or the other must be 0.\n"
              "V4 has a compound grip on which wedge 1 has 1 grips and 1 invalid grips. One or the other must be 0.\n"
              "V4 has a compound grip with 2 concave corners, which would imply a poke point; compound pokes points are illegal.\n");
}

TEST(SurfaceCheck, GripWithoutVertexAndNoWeight)
{
    GripSetup g;
    // The setup has G0 to G8, so this is G9 and the next one G10.
    const uint32_t lone = static_cast<uint32_t>(g.grips->grips().size());
    g.grips->grips().createAt(lone, {0.0, 0.0, 0.0, 0.0});
    g.grips->grips().createAt(lone + 1, {0.0, 0.0, 0.0, 1.0}); // keeps the list from ending deleted
    // The map now leads from G10 to V0, but V0 does not use the grip in return. It is still
    // reported as unused, so only the direction from vertex to grip counts as use.
    g.map->setGripVert(static_cast<int32_t>(lone + 1), 0);
    g.grips->grips()[0] = {0.0, 0.0, 0.0, -1.0};
    const std::string text = checkText(g.built->surface, false);
    EXPECT_EQ(text, "G0 has a weight of -1; it should be w > 0.\n"
                    "G9 is not used by any vertex.\nG9 has a weight of 0; it should be w > 0.\n"
                    "G10 is not used by any vertex.\n");
}

TEST(SurfaceCheck, GripSlotsSharedMissingAndStale)
{
    GripSetup g;
    g.map->setVertPrimaryGrip(1, 0);    // grip 0 on two vertices, grip 1 on none
    g.map->setVertPrimaryGrip(2, 4000); // beyond the list: no used mark
    cx4::CompoundGrip stale;
    stale.assign({1, 1, 1, 1});
    // The setup has nine vertices, so number 50 has no vertex and its compound grip is reported as
    // left over.
    g.map->setCompoundGrip(50, stale);
    // V1 gave up G1 and V2 gave up G2, so both are also reported as unused. The sentences on
    // vertices come before those on grips, and the leftover data comes last.
    EXPECT_EQ(checkText(g.built->surface, false),
              "G0 marked as being used by V1 and at least one other vert.\n"
              "G4000 on V2 doesn't exist.\n"
              "G1 is not used by any vertex.\nG2 is not used by any vertex.\n"
              "Stale compound grip data for Vertex 50\n");
}

// A flood of one fault gives 20 sentences and one line counting the rest, whatever the
// stream: the check bounds its own output.
TEST(SurfaceCheck, AFloodOfOneFaultIsCutAfterTwentySentences)
{
    GripSetup g;
    const uint32_t first = static_cast<uint32_t>(g.grips->grips().size());
    // The setup uses G0 to G8, so the unused ones are G9 to G58. The first 20, G9 to G28, are
    // named and the other 30 only counted.
    for (uint32_t k = 0; k < 50; ++k)
        g.grips->grips().createAt(first + k, {0.0, 0.0, 0.0, 1.0});
    std::string expected;
    for (uint32_t k = 0; k < 20; ++k)
        expected += "G" + std::to_string(first + k) + " is not used by any vertex.\n";
    expected += "and 30 more of this kind: G# is not used by any vertex.\n";
    EXPECT_EQ(checkText(g.built->surface, false), expected);
    EXPECT_FALSE(cx4::isValidSurface(&g.built->surface));
}

// Faces whose origins lie on one Next cycle each walk all of it (here the border loop of a
// strip, none of whose links claim them). The sentences come in walk order and are counted
// exactly, though only the first face's walk is made in full.
TEST(SurfaceCheck, FacesSharingACycleAreCountedWithoutWalkingItAgain)
{
    const auto built = grid(8, 1);
    CorvexSurface& s = built->surface;
    int32_t border = -1;
    for (uint32_t l = 0; l < s.links().size() && border == -1; ++l)
        if (s.links().isLive(l) && s.links()[l].Face == -1)
            border = static_cast<int32_t>(l);
    ASSERT_NE(border, -1);
    // Starts with the empty list so that the walk gets past its own first link, and ends when it
    // returns there.
    std::vector<int32_t> loop; // the plain walk of the border loop
    for (int32_t l = border; loop.empty() || l != border; l = linkOf(s, l).Next)
        loop.push_back(l);
    const uint32_t firstExtra = static_cast<uint32_t>(s.faces().size());
    constexpr uint32_t kExtraFaces = 30;
    // All the new faces have the same origin link on the border loop, so each of them finds the
    // same links in the same order.
    for (uint32_t k = 0; k < kExtraFaces; ++k)
        s.faces().createAt(firstExtra + k, {border, 0});

    std::string expected;
    std::size_t sentences = 0;
    for (uint32_t k = 0; k < kExtraFaces; ++k) {
        // The border of an 8 x 1 strip has 2 * (8 + 1) = 18 links, so 30 faces give 540 sentences.
        // The 20 printed are 18 for the first new face and 2 for the second; the last line counts
        // the other 520.
        for (const int32_t l : loop) {
            if (++sentences <= 20)
                expected += "L" + std::to_string(l) + " claims to be belong to F-1, but found on F" +
                            std::to_string(firstExtra + k) + "\n";
        }
    }
    expected += "and " + std::to_string(sentences - 20) + " more of this kind: L# claims to be belong to F-#, but found on F#\n";
    EXPECT_EQ(checkText(s, false), expected);
    EXPECT_FALSE(cx4::isValidSurface(&s));
}

TEST(SurfaceCheck, EndConditionSentences)
{
    const auto built = grid(1, 1);
    CorvexSurface& s = built->surface;
    const int32_t boundary = built->mesh.edge(0, 1);
    // Only the entry for this edge goes; the edge still has a faceless link, and that is why it
    // needs one.
    s.endConditions().erase(static_cast<uint32_t>(boundary));
    EXPECT_EQ(checkText(s, false),
              "E" + std::to_string(boundary) + " should have an end-condition attached, but it doesn't.\n");
    // Degree 3 is the only one that passes the first step, so "needs" is decided by the ring.
    s.endConditions()[static_cast<uint32_t>(boundary)] = 0.0;
    s.endConditions()[12345u] = 0.0; // no such edge: not examined
    EXPECT_EQ(checkText(s, true), "");
}

// Stands in for an extension whose own check fails. It writes its reason to the stream it is
// given, so the sentence lands in the same report as those of the surface.
class FailingExtension : public cx4::Extension {
public:
    explicit FailingExtension(cx4::Geometry* owner) : cx4::Extension(owner) {}
    int32_t typeId() const override { return 999999; }
    int64_t memoryUsage() const override { return 0; }
    int64_t objectSize() const override { return sizeof(*this); }
    bool isCache() const override { return true; }
    bool checkValid(std::ostream& report) const override
    {
        report << "extension says no" << std::endl;
        return false;
    }
};

TEST(SurfaceCheck, ExtensionCheckDecidesLast)
{
    const auto built = grid(1, 1);
    // The quad itself is sound, so the false verdict and the only line of the report both come
    // from the extension.
    built->surface.setExtension(std::make_unique<FailingExtension>(&built->surface));
    EXPECT_EQ(checkText(built->surface, false), "extension says no\n");
}

// Spokes into the compass slots a boundary link's offset adds hang off the edge; compass
// indices beyond the compound grip's own spokes read as 0.
TEST(BoundaryGaps, SpokesHangingOffTheEdge)
{
    GripSetup g;
    const int32_t corner = g.built->mesh.gridVert(0, 0); // two face links and a boundary link of offset 2
    // The only spokes are in slot 1, which the boundary link's offset covers, so they point to
    // where the corner has no face.
    g.setCompound(corner, {0, 2, 0, 0}, {true, true});
    EXPECT_TRUE(cx4::hasSpokesOffEdge(g.built->surface, corner));
    EXPECT_NE(checkText(g.built->surface, false)
                  .find("V0 has compound grip spokes hanging off the edge of the surface.\n"),
              std::string::npos);

    // The spoke is now in slot 0, on the side of the quad, and nothing hangs off.
    g.setCompound(corner, {1, 0, 0, 0}, {true});
    EXPECT_FALSE(cx4::hasSpokesOffEdge(g.built->surface, corner));
    // Valence 2 against a compass of 4: slot 2 is no spoke of the grip.
    g.setCompound(corner, {1, 0}, {true});
    EXPECT_FALSE(cx4::hasSpokesOffEdge(g.built->surface, corner));
    // A boundary vertex with just its primary grip has no spokes that could leave the surface.
    EXPECT_FALSE(cx4::hasSpokesOffEdge(g.built->surface, g.built->mesh.gridVert(1, 0)));
}

TEST(BoundaryGaps, OpenSpokes)
{
    GripSetup g;
    // The 99 is a marker: an interior vertex has no open spokes, and the call must add nothing and
    // leave what the set already holds.
    std::set<int> open = {99};
    cx4::collectOpenSpokes(g.built->surface, g.built->mesh.gridVert(1, 1), open);
    EXPECT_EQ(open, (std::set<int>{99}));
    open.clear();
    cx4::collectOpenSpokes(g.built->surface, g.built->mesh.gridVert(0, 0), open);
    // The corner has two links of its own in a compass of four, which leaves two slots open.
    EXPECT_EQ(open.size(), 2u);
}

// Corner vertices (two links) and side vertices (three) of a 2 x 1 grid built with boundary
// offset 0 everywhere: the corners get 2, the side vertices 1; a compound grip keeps its 0.
TEST(BoundaryGaps, RegularizeBoundaryOffsets)
{
    CorvexSurface s;
    cx4::TopologyManip manip{s};
    cxtest::MeshLayout layout = cxtest::gridLayout(2, 1);
    // The offsets have to be cleared before buildMesh reads the layout; 0 on the boundary is the
    // irregular state that the repair is to find.
    for (int32_t v = 0; v < layout.vertCount; ++v)
        layout.boundaryOffsets[v] = 0;
    const cxtest::TestMesh mesh = cxtest::buildMesh(manip, layout);
    // A compound grip on corner (2, 1) keeps its offset.
    auto* grips = static_cast<cx4::ExGrip*>(s.setExtension(std::make_unique<cx4::ExGrip>(&s)));
    auto* map = new cx4::OddGripMap;
    grips->setOddGripMap(map);
    cx4::CompoundGrip compound;
    compound.assign({1, 0, 0, 0});
    // Vertices are numbered row by row with three to a row, so corner (2, 1) is 1 * 3 + 2 = 5.
    map->setCompoundGrip(mesh.vert(5), compound);

    const std::size_t recordsBefore = static_cast<std::size_t>(manip.manipCount());
    cx4::regularizeBoundaryOffsets(manip);
    // The count of manipulations has to grow, which shows that the offsets were changed through
    // the manipulator and not written past it.
    EXPECT_GT(static_cast<std::size_t>(manip.manipCount()), recordsBefore);
    const auto offsetAt = [&](int32_t i, int32_t j) {
        return cx4::valenceOffset(s.links()[static_cast<uint32_t>(mesh.boundaryLink(j * 3 + i))]);
    };
    // Links plus offset make 4 at a regular vertex: a corner has 2 + 2, a side vertex 3 + 1.
    EXPECT_EQ(offsetAt(0, 0), 2);
    EXPECT_EQ(offsetAt(2, 0), 2);
    EXPECT_EQ(offsetAt(0, 1), 2);
    EXPECT_EQ(offsetAt(1, 0), 1);
    EXPECT_EQ(offsetAt(1, 1), 1);
    EXPECT_EQ(offsetAt(2, 1), 0);
    // Regular now: a second pass changes nothing.
    const std::size_t recordsAfter = static_cast<std::size_t>(manip.manipCount());
    cx4::regularizeBoundaryOffsets(manip);
    EXPECT_EQ(static_cast<std::size_t>(manip.manipCount()), recordsAfter);
}

} // namespace
