// UVs on face corners: positional text with checked indices, counts rebuilt after reading,
// the check's reports, merges and their undo, and the upkeep after edge splits, face splits,
// edge runs, face removals and link deletions, each change a record that undo takes back.
#include "GripTestSupport.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/SurfaceSummary.h"

#include "foundation/Enums.h"
#include "grips/ExUV.h"
#include "grips/FnUV.h"
#include "refine/MeshRemoval.h"
#include "refine/TopologyEditor.h"
#include "surface/CorvexSurface.h"
#include "surface/ExtensionRegistry.h"
#include "surface/TopologyManip.h"
#include "textio/ModelTextReader.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

using namespace cx4;

namespace {

void readGrid(CorvexSurface& s, const std::string& lines)
{
    ASSERT_TRUE(ModelTextReader(s).readText(cxtest::exampleText("grid4x4.cxm") + lines));
}

std::string uvLines(const CorvexSurface& s)
{
    return griptest::linesStartingWith(cxtest::surfaceText(s), "100001");
}

// Every corner of every face names the UV of its vertex v, at (v, 2v): no seams.
std::map<int32_t, int32_t> giveVertexUVs(CorvexSurface& s, TopologyManip& manip)
{
    FnUV uv(s);
    std::map<int32_t, int32_t> uvOfVert;
    for (uint32_t l = 0; l < s.links().size(); ++l) {
        const LinkData& link = s.links()[l];
        if (!s.links().isLive(l) || link.Face == -1)
            continue;
        auto [it, fresh] = uvOfVert.emplace(link.Vert, -1);
        if (fresh)
            it->second = uv.createUV(manip, {double(link.Vert), 2.0 * link.Vert});
        uv.setLinkUV(manip, static_cast<int32_t>(l), it->second);
    }
    manip.commitStep();
    return uvOfVert;
}

// The faced corners at the vertex and their UVs.
std::set<int32_t> uvsAtVert(const CorvexSurface& s, int32_t vert)
{
    FnUV uv(const_cast<CorvexSurface&>(s));
    std::set<int32_t> uvs;
    for (uint32_t l = 0; l < s.links().size(); ++l)
        if (s.links().isLive(l) && s.links()[l].Vert == vert && s.links()[l].Face != -1)
            uvs.insert(uv.getLinkUV(static_cast<int32_t>(l)));
    return uvs;
}

bool isValid(const CorvexSurface& s)
{
    std::ostringstream report;
    const ExUV* uvs = findUVExtension(const_cast<CorvexSurface&>(s));
    const bool ok = !uvs || uvs->checkValid(report);
    if (!ok)
        ADD_FAILURE() << report.str();
    return ok;
}

} // namespace

TEST(ExUV, TextIsPositionalAndCountsAreRebuilt)
{
    EXPECT_EQ(keywordToTypeId("100001uv"), 100001);
    EXPECT_EQ(keywordToTypeId("100001uvr"), 100001);
    CorvexSurface s;
    {
        TopologyManip manip(s);
        readGrid(s, "");
        FnUV uv(s);
        const int32_t a = uv.createUV(manip, {0.25, 0.5});
        const int32_t b = uv.createUV(manip, {1.0 / 3.0, 0.75});
        uv.setLinkUV(manip, 0, b);
        uv.setLinkUV(manip, 3, a);
        manip.commitStep();
    }
    const std::string lines = uvLines(s);
    EXPECT_EQ(lines, "100001uvr 1\n100001uvr\n100001uvr\n100001uvr 0\n"
                     "100001uv 0.25 0.5\n100001uv 0.333333333333333315 0.75\n");
    CorvexSurface again;
    readGrid(again, lines);
    const ExUV& back = *findUVExtension(again);
    EXPECT_EQ(back.linkUVs(), (std::vector<int32_t>{1, -1, -1, 0}));
    EXPECT_EQ(back.uvs()[0].RefCount, 1);
    EXPECT_EQ(back.uvs()[1].RefCount, 1);
    EXPECT_EQ(back.uvs()[1].U, 1.0 / 3.0);
    EXPECT_EQ(uvLines(again), lines);

    // Bare, negative, unreadable and out-of-range entries all become -1 and keep their place;
    // so do entries naming a deleted slot or a slot past the list (beyond 2^31 too).
    CorvexSurface odd;
    readGrid(odd, "100001uvr 2\n100001uvr -7\n100001uvr\n100001uvr x\n100001uvr 9\n"
                  "100001uvr 1\n100001uvr 2147483648\n100001uvr 4294967295\n100001uvr 0\n"
                  "100001uv 0 0\n100001uv\n100001uv 1 1\n");
    const ExUV& read = *findUVExtension(odd);
    EXPECT_EQ(read.linkUVs(), (std::vector<int32_t>{2, -1, -1, -1, -1, -1, -1, -1, 0}));
    EXPECT_FALSE(read.uvs().isLive(1));
    EXPECT_EQ(read.uvs()[0].RefCount, 1);
    EXPECT_EQ(read.uvs()[2].RefCount, 1);
    EXPECT_TRUE(isValid(odd));
    EXPECT_EQ(uvLines(odd), "100001uvr 2\n100001uvr\n100001uvr\n100001uvr\n100001uvr\n100001uvr\n"
                            "100001uvr\n100001uvr\n100001uvr 0\n100001uv 0 0\n100001uv\n100001uv 1 1\n");

    CorvexSurface empty;
    readGrid(empty, "");
    TopologyManip manip(empty);
    FnUV(empty).ensure(manip);
    EXPECT_EQ(uvLines(empty), "");
}

TEST(ExUV, CheckReportsEveryFault)
{
    CorvexSurface s;
    // Link 64 is a boundary link without a face; link 200 does not exist. UV 1 has count 2
    // (as if copied) but one link; UV 2 is named by none.
    std::string lines;
    for (int l = 0; l <= 200; ++l)
        lines += l == 0 ? "100001uvr 1\n" : l == 64 ? "100001uvr 0\n" : l == 200 ? "100001uvr 0\n" : "100001uvr\n";
    readGrid(s, lines + "100001uv 0 0\n100001uv 1 1\n100001uv 2 2\n");
    ExUV& uvs = *findUVExtension(s);
    uvs.addRef(1, 1);
    uvs.addRef(2, 1);
    std::ostringstream report;
    EXPECT_FALSE(uvs.checkValid(report));
    EXPECT_EQ(report.str(), "Link 64 has an invalid face and an attached UV.\n"
                            "Link 200 has an attached UV but does not exist.\n"
                            "UV 1 has a reference counter of 2 but 1 actual reference(s).\n"
                            "UV 2 exists but has no references to it (orphaned UV)\n"
                            "UV 2 has a reference counter of 1 but 0 actual reference(s).\n");
}

TEST(ExUV, MergeShiftsLinksAndUVsAndItsUndoTakesThemBack)
{
    CorvexSurface s;
    readGrid(s, "100001uvr 0\n100001uv 0.5 0.5\n");
    CorvexSurface other;
    readGrid(other, "100001uvr\n100001uvr 0\n100001uv 2 2\n");
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    const OffsetMap offsets = manip.appendSurface(other);
    EXPECT_EQ(offsets.at("100001uv_offset"), 1);
    EXPECT_EQ(offsets.count("uv_offset"), 0u);
    const int32_t linkOffset = offsets.at("link_offset");
    const ExUV& uvs = *findUVExtension(s);
    EXPECT_EQ(uvs.linkUV(linkOffset + 1), 1);
    EXPECT_EQ(uvs.linkUV(1), -1); // padded up to the link offset
    EXPECT_TRUE(isValid(s));
    manip.commitStep();
    manip.replay(false);
    EXPECT_EQ(cxtest::surfaceText(s), before);
}

TEST(ExUV, EdgeSplitInterpolatesByTheIntervalsAndKeepsSeams)
{
    struct Case {
        const char* name;
        double first;  // interval at F
        double second; // interval at G, -1: the rest
        bool seam;
        double weightF; // of pF in the new UV
        size_t newUVs;
    };
    const Case cases[] = {
        {"one to three", 1.0, 3.0, false, 0.75, 1},
        {"seam", 1.0, 3.0, true, 0.75, 2},
        {"zero intervals", 0.0, 0.0, false, 0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorvexSurface s;
        readGrid(s, "");
        const std::string before = cxtest::surfaceText(s); // undo takes back the whole transaction
        TopologyManip manip(s);
        giveVertexUVs(s, manip);
        FnUV uv(s);
        // Edge 1 joins vertex 1 (its link's vertex, F) and vertex 6 (G) between faces 0 and 1.
        if (c.seam) {
            uv.setLinkUV(manip, 7, uv.createUV(manip, {40.0, 40.0})); // face 1's corner at 6
            manip.commitStep();
        }
        if (c.first == 0.0) {
            manip.setInterval(1, 0.0);
            manip.commitStep();
        }
        const uint64_t uvCount = uv.get()->uvs().size();
        const int32_t o = TopologyEditor(s).splitEdge(manip, 1, c.first, c.second).index();
        manip.commitStep();
        ASSERT_GE(o, 0);
        const std::set<int32_t> atO = uvsAtVert(s, o);
        EXPECT_EQ(atO.size(), c.newUVs);
        EXPECT_EQ(uv.get()->uvs().size(), uvCount + c.newUVs);
        const UVPos pF{1.0, 2.0};
        const UVPos pG{6.0, 12.0};
        // The face without the seam's UV has the plain interpolation.
        bool found = false;
        for (const int32_t u : atO) {
            const UVPos p = uv.getUVPos(u);
            found |= p.U == pF.U * c.weightF + pG.U * (1 - c.weightF) &&
                     p.V == pF.V * c.weightF + pG.V * (1 - c.weightF);
        }
        EXPECT_TRUE(found);
        EXPECT_TRUE(isValid(s));
        EXPECT_TRUE(griptest::undoesAndRedoes(manip, s, before));
    }
}

TEST(ExUV, FaceSplitsRunsRemovalsAndDeletionsKeepTheCounts)
{
    CorvexSurface s;
    readGrid(s, "");
    const std::string start = cxtest::surfaceText(s);
    TopologyManip manip(s);
    const std::map<int32_t, int32_t> uvOfVert = giveVertexUVs(s, manip);
    FnUV uv(s);

    // A centre subdivision of a quad is an edge run that made 3 faces: the centre's UVs come
    // from its splits, none is moved to a mean.
    const int32_t centre = TopologyEditor(s).subdivideFaceAtCenter(manip, 5).index();
    manip.commitStep();
    ASSERT_GE(centre, 0);
    EXPECT_TRUE(isValid(s));
    // A face split joins corners that carry UVs: the new edge's links take them.
    const int32_t face = 0;
    int32_t a = 0;  // vertex 0 and vertex 6, opposite corners of face 0
    int32_t b = 6;
    const EdgeHandle cut = TopologyEditor(s).connectVerts(manip, a, b, face, -1.0);
    manip.commitStep();
    ASSERT_GE(cut.index(), 0);
    const int32_t link = s.edges()[static_cast<uint32_t>(cut.index())].Link;
    EXPECT_EQ(uv.getLinkUVPos(link).U, double(s.links()[static_cast<uint32_t>(link)].Vert));
    EXPECT_TRUE(isValid(s));

    // Removing a face lets go of its corners' UVs; a UV named by no link goes with them:
    // the grid's last corner, vertex 24, lies in face 15 only.
    ASSERT_TRUE(removeFace(s, manip, 15));
    manip.commitStep();
    EXPECT_TRUE(isValid(s));
    EXPECT_FALSE(uv.get()->isLiveUV(uvOfVert.at(24)));
    EXPECT_TRUE(uv.get()->isLiveUV(uvOfVert.at(18)));
    EXPECT_TRUE(griptest::undoesAndRedoes(manip, s, start));
}

TEST(ExUV, DeletingTheLastLinkOfAUVDeletesItAndUndoBringsBoth)
{
    CorvexSurface s;
    readGrid(s, "100001uvr 0\n100001uvr 1\n100001uvr 1\n100001uv 0.5 0.5\n100001uv 1 1\n");
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    manip.deleteLink(0);
    manip.deleteLink(1);
    const ExUV& uvs = *findUVExtension(s);
    EXPECT_FALSE(uvs.isLiveUV(0));    // its last link went
    EXPECT_EQ(uvs.uvs()[1].RefCount, 1); // shared: stays
    manip.replay(false);
    EXPECT_EQ(cxtest::surfaceText(s), before);
    EXPECT_EQ(findUVExtension(s)->uvs()[0].RefCount, 1);
}

TEST(ExUV, RecordsPrintAndRemapMovesByRecords)
{
    std::ostringstream printed;
    SetLinkUVManip(3, 1, -1).print(printed);
    printed << "|";
    CreateUVManip(2, {0.5, 1}).print(printed);
    printed << "|";
    SetUVManip(2, {0.5, 1}, {2, 3}).print(printed);
    EXPECT_EQ(printed.str(), "SetLinkUVManip( Link=3 NewUV=1 OldUV=-1 )|CreateUVManip( Index=U2 Pos=0.5 1 )|"
                             "SetUVManip( Index=U2 OldPos=0.5 1 NewPos=2 3 )");

    CorvexSurface s;
    readGrid(s, "100001uvr 0\n100001uvr 1\n100001uv 0.5 0.5\n100001uv 1 1\n");
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    ExUV& uvs = *findUVExtension(s);
    // Links 0 and 1 swap; UV 1 moves to slot 5.
    uvs.remapElements(manip, {{{0, LINK_INDEX_TYPE}, {1, LINK_INDEX_TYPE}},
                              {{1, LINK_INDEX_TYPE}, {0, LINK_INDEX_TYPE}},
                              {{1, UV_INDEX_TYPE}, {5, UV_INDEX_TYPE}}});
    EXPECT_EQ(uvs.linkUV(0), 5);
    EXPECT_EQ(uvs.linkUV(1), 0);
    EXPECT_FALSE(uvs.isLiveUV(1));
    EXPECT_EQ(FnUV(s).getUVPos(5).U, 1.0);
    EXPECT_TRUE(isValid(s));
    manip.replay(false);
    EXPECT_EQ(cxtest::surfaceText(s), before);
}
