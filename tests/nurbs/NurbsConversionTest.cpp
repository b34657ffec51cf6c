// The conversion worker: region borders and face groups on small meshes (a grid cut in its
// middle row, an L of quads, a torus), the region records of one face, and a surface left as it
// was (version, model text, caches, open transaction), also when an edit throws part-way.
#include "nurbs/NurbsConversion.h"

#include "bfun/ExBFun.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/SingleFace.h"
#include "fixtures/SurfaceSummary.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/ExGeometrySet.h"
#include "navigation/MeshAccess.h"
#include "nurbs/NurbsServices.h"
#include "patches/ExPatch.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace cx4;

namespace {

struct Model {
    cxtest::ElemRefresh refresh;
    CorvexSurface surface;
    cxtest::TestMesh mesh;

    template <typename Build>
    explicit Model(Build build) : mesh(cxtest::buildWithVertexGrips(surface, build))
    {
    }
    std::string text() const { return cxtest::surfaceText(surface); }
    int32_t liveFaces() const { return cxtest::liveFaceCount(surface); }
};

int32_t lowestVert(const cxtest::TestMesh& mesh)
{
    int32_t lowest = mesh.vert(0);
    for (int32_t v : mesh.verts)
        lowest = std::min(lowest, v);
    return lowest;
}

// Three unit quads in an L: the 2 x 2 grid without its upper right face.
cxtest::TestMesh buildQuadL(TopologyManip& manip)
{
    cxtest::MeshLayout layout = cxtest::gridLayout(2, 2);
    layout.faces.pop_back();
    layout.vertCount = 8;
    layout.positions.resize(8);
    return cxtest::buildMesh(manip, layout);
}

// Four quads round, two high: a cylinder with two boundary rings and no corner.
cxtest::TestMesh buildBand(TopologyManip& manip)
{
    cxtest::MeshLayout layout;
    const int32_t c = 4, r = 2;
    layout.vertCount = c * (r + 1);
    for (int32_t j = 0; j <= r; ++j)
        for (int32_t i = 0; i < c; ++i)
            layout.positions.push_back({double(i), double(j)});
    for (int32_t j = 0; j < r; ++j)
        for (int32_t i = 0; i < c; ++i)
            layout.faces.push_back(
                cxtest::MeshFace({j * c + i, j * c + (i + 1) % c, (j + 1) * c + (i + 1) % c, (j + 1) * c + i}));
    return cxtest::buildMesh(manip, layout);
}

double regionArea(const std::vector<NurbsRegion>& regions)
{
    double area = 0.0;
    for (const NurbsRegion& r : regions)
        area += r.mWidth * r.mHeight;
    return area;
}

} // namespace

TEST(NurbsConversion, OneFourSidedFaceIsOneRegionCornerAtItsLowestVertex)
{
    Model m([](TopologyManip& manip) { return cxtest::buildSingleFace(manip, {2.0, 3.0, 2.0, 3.0}); });
    const int32_t version = m.surface.version();
    const std::string before = m.text();
    NurbsConversion worker(&m.surface);
    convertToNurbs(worker);
    ASSERT_EQ(worker.faceGroups().size(), 1u);
    ASSERT_EQ(worker.corners().size(), 1u);
    EXPECT_EQ(worker.corners()[0].vertex, lowestVert(m.mesh));
    ASSERT_EQ(worker.regions().size(), 1u);
    const NurbsRegion& region = worker.regions()[0];
    // Width along one side, height along the next: 2 by 3 in some order of the sides.
    EXPECT_DOUBLE_EQ(region.mWidth * region.mHeight, 6.0);
    EXPECT_DOUBLE_EQ(region.mWidth + region.mHeight, 5.0);
    ASSERT_EQ(region.mPieces.size(), 1u);
    const auto& [face, piece] = *region.mPieces.begin();
    EXPECT_EQ(static_cast<int32_t>(face), m.mesh.face(0));
    EXPECT_DOUBLE_EQ(piece.mBox.sMax - piece.mBox.sMin, 2.0);
    EXPECT_DOUBLE_EQ(piece.mBox.tMax - piece.mBox.tMin, 3.0);
    // The surface as it was.
    EXPECT_EQ(m.surface.version(), version);
    EXPECT_EQ(m.text(), before);
    // A second run at the same version does nothing.
    const int32_t counter = m.surface.changeCounter();
    convertToNurbs(worker);
    EXPECT_EQ(m.surface.changeCounter(), counter);
    EXPECT_EQ(worker.regions().size(), 1u);
}

TEST(NurbsConversion, ACutInTheMiddleRowRunsToTheBoundaryAndSplitsTheGrid)
{
    Model m([](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 4, 4); });
    NurbsConversion worker(&m.surface);
    TopologyManip manip(m.surface);
    worker.addCutEdge(m.mesh.edge(m.mesh.gridVertNumber(1, 2), m.mesh.gridVertNumber(2, 2)));
    std::set<int32_t> faces;
    for (int32_t f : m.mesh.faces)
        faces.insert(f);
    worker.extendCuts(manip, faces);
    std::set<uint32_t> row;
    for (int32_t i = 0; i < 4; ++i)
        row.insert(static_cast<uint32_t>(m.mesh.edge(m.mesh.gridVertNumber(i, 2), m.mesh.gridVertNumber(i + 1, 2))));
    EXPECT_EQ(worker.cutEdges(), row);
    ASSERT_EQ(worker.faceGroups().size(), 2u);
    EXPECT_EQ(worker.faceGroups()[0].size(), 8u);
    EXPECT_EQ(worker.faceGroups()[1].size(), 8u);
    worker.findCorners(manip);
    ASSERT_EQ(worker.corners().size(), 2u);
    EXPECT_NE(worker.corners()[0].vertex, -1);
    EXPECT_NE(worker.corners()[1].vertex, -1);
    EXPECT_EQ(manip.changeCount(), 0); // no edit was needed
}

TEST(NurbsConversion, RegionsOfSmallMeshesCoverTheirFaces)
{
    struct Case {
        const char* what;
        cxtest::TestMesh (*build)(TopologyManip&);
        std::size_t regions; // 0: not checked
    };
    const Case cases[] = {
        {"4 x 4 grid", [](TopologyManip& m) { return cxtest::buildRegularGrid(m, 4, 4); }, 1},
        {"L of quads", &buildQuadL, 2},
        {"torus", [](TopologyManip& m) { return cxtest::buildTorus(m, 6, 4); }, 0},
    };
    for (const Case& c : cases) {
        Model m(c.build);
        const std::string before = m.text();
        const int32_t version = m.surface.version();
        NurbsConversion worker(&m.surface);
        convertToNurbs(worker);
        if (c.regions != 0)
            EXPECT_EQ(worker.regions().size(), c.regions) << c.what;
        EXPECT_DOUBLE_EQ(regionArea(worker.regions()), m.liveFaces()) << c.what;
        for (const NurbsRegion& r : worker.regions()) {
            EXPECT_GT(r.mWidth, 0.0) << c.what;
            EXPECT_GT(r.mHeight, 0.0) << c.what;
            EXPECT_DOUBLE_EQ(static_cast<double>(r.mPieces.size()), r.mWidth * r.mHeight) << c.what;
        }
        EXPECT_EQ(m.surface.version(), version) << c.what;
        EXPECT_EQ(m.text(), before) << c.what;
    }
}

TEST(NurbsConversion, TheTorusIsRegroupedAndItsFirstGroupKeepsNoCorner)
{
    Model m([](TopologyManip& manip) { return cxtest::buildTorus(manip, 6, 4); });
    NurbsConversion worker(&m.surface);
    convertToNurbs(worker);
    ASSERT_GE(worker.faceGroups().size(), 2u);
    EXPECT_EQ(worker.faceGroups()[0].size(), 24u);
    EXPECT_EQ(worker.corners()[0].vertex, -1);
    EXPECT_FALSE(worker.regions().empty());
    EXPECT_DOUBLE_EQ(regionArea(worker.regions()), 24.0);
}

namespace {

NurbsServices gSaved;

// The real face division, then a failure: the edit made must be rolled back.
void divideThenFail(TopologyManip& manip, CorvexSurface& surface, int32_t face)
{
    gSaved.insertEdgeRun(manip, surface, face);
    throw cxex("division failed", cxex::InvalidOperation);
}

} // namespace

// A region meets itself where a cut runs between two of its own faces: round a torus both
// ways, round a band one way (its whole height), on a grid never.
TEST(NurbsConversion, ARegionIsClosedAlongADirectionWhereItsTwoBordersAreOneCut)
{
    struct Case {
        const char* what;
        cxtest::TestMesh (*build)(TopologyManip&);
        int32_t closedBorders; // 0, 1 or 2
        double closedLength;   // the length round the region where it closes one way
    };
    const Case cases[] = {
        {"4 x 4 grid", [](TopologyManip& m) { return cxtest::buildRegularGrid(m, 4, 4); }, 0, 0.0},
        {"L of quads", &buildQuadL, 0, 0.0},
        {"band", &buildBand, 1, 4.0},
        {"torus 6 x 4", [](TopologyManip& m) { return cxtest::buildTorus(m, 6, 4); }, 2, 0.0},
        {"torus 3 x 5", [](TopologyManip& m) { return cxtest::buildTorus(m, 3, 5); }, 2, 0.0},
    };
    for (const Case& c : cases) {
        Model m(c.build);
        NurbsConversion worker(&m.surface);
        convertToNurbs(worker);
        ASSERT_FALSE(worker.regions().empty()) << c.what;
        int32_t closed = 0;
        for (const NurbsRegion& r : worker.regions()) {
            closed += r.mClosedS + r.mClosedT;
            if (c.closedBorders == 1 && (r.mClosedS || r.mClosedT))
                EXPECT_DOUBLE_EQ(r.mClosedS ? r.mWidth : r.mHeight, c.closedLength) << c.what;
        }
        EXPECT_EQ(closed, c.closedBorders) << c.what;
        if (c.closedBorders != 0)
            EXPECT_EQ(worker.regions().size(), 1u) << c.what;
    }
}

TEST(NurbsConversion, APentagonIsSplitForTheRunAndGivesPiecesUnderItsOwnIndex)
{
    Model m([](TopologyManip& manip) { return cxtest::buildPentagon(manip); });
    const std::string before = m.text();
    NurbsConversion worker(&m.surface);
    convertToNurbs(worker);
    ASSERT_EQ(worker.regions().size(), 5u);
    for (const NurbsRegion& r : worker.regions()) {
        ASSERT_EQ(r.mPieces.size(), 1u);
        EXPECT_EQ(static_cast<int32_t>(r.mPieces.begin()->first), m.mesh.face(0));
    }
    EXPECT_EQ(m.text(), before);
    EXPECT_EQ(m.liveFaces(), 1);
}

TEST(NurbsConversion, LeavesCachesAndTheOpenTransactionAsFoundEvenWhenAnEditThrows)
{
    Model m([](TopologyManip& manip) { return cxtest::buildPentagon(manip); });
    // A transaction of the caller's with one edit, as an edit session would have it open.
    TopologyManip open(m.surface);
    const int32_t link = m.mesh.link(0, 0);
    open.setLinkFlags(link, linkOrNone(m.surface, link).Flags | 0x100u); // a bit carried unread
    ASSERT_EQ(m.surface.openManip(), &open);
    const bool hadBFun = m.surface.findExtension(ExBFun::kTypeId) != nullptr;
    const bool hadPatches = m.surface.findExtension(ExPatch::kTypeId) != nullptr;
    const int32_t version = m.surface.version();
    const std::string before = m.text();
    auto unchanged = [&](const char* when) {
        EXPECT_EQ(m.surface.openManip(), &open) << when;
        EXPECT_EQ(m.surface.version(), version) << when;
        EXPECT_EQ(m.text(), before) << when;
        EXPECT_EQ(m.surface.findExtension(ExBFun::kTypeId) != nullptr, hadBFun) << when;
        EXPECT_EQ(m.surface.findExtension(ExPatch::kTypeId) != nullptr, hadPatches) << when;
    };
    {
        NurbsConversion worker(&m.surface);
        convertToNurbs(worker);
        EXPECT_FALSE(worker.regions().empty());
    }
    unchanged("after a run");

    gSaved = nurbsServices();
    NurbsServices failing = gSaved;
    failing.insertEdgeRun = &divideThenFail;
    installNurbsServices(failing);
    NurbsConversion worker(&m.surface);
    EXPECT_THROW(convertToNurbs(worker), cxex);
    installNurbsServices(gSaved);
    unchanged("after a failed run");
    // The failed run is redone next time.
    convertToNurbs(worker);
    EXPECT_EQ(worker.regions().size(), 5u);
    open.commitStep();
}

TEST(NurbsConversion, TheLayoutSurfaceTracesEachRegionAlongItsBorders)
{
    Model m([](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 4, 4); });
    NurbsConversion worker(&m.surface);
    Geometry* layout = nullptr;
    std::vector<NurbsRegion> regions;
    worker.takeResult(layout, regions);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(worker.layoutMesh(), nullptr);
    EXPECT_TRUE(worker.regions().empty());
    ASSERT_EQ(regions.size(), 1u);
    auto* l = dynamic_cast<CorvexSurface*>(layout);
    ASSERT_NE(l, nullptr);
    int32_t faces = 0, edges = 0, verts = 0;
    for (int32_t f = 0; f < static_cast<int32_t>(l->faces().size()); ++f)
        faces += isLiveFace(*l, f);
    for (int32_t e = 0; e < static_cast<int32_t>(l->edges().size()); ++e)
        edges += isLiveEdge(*l, e);
    for (int32_t v = 0; v < static_cast<int32_t>(l->verts().size()); ++v)
        verts += isLiveVert(*l, v);
    EXPECT_EQ(faces, 1);
    EXPECT_EQ(edges, 16);
    EXPECT_EQ(verts, 16);
    // The outline: 16 links round face 0, four of them real corners; same edge indices.
    const int32_t origin = faceOrNone(*l, 0).OriginLink;
    int32_t link = origin, count = 0, corners = 0;
    do {
        const LinkData& d = linkOrNone(*l, link);
        EXPECT_EQ(d.Face, 0);
        EXPECT_EQ(d.Edge, linkOrNone(m.surface, link).Edge);
        corners += (d.Flags & kValenceOffsetMask) == 0;
        link = d.Next;
    } while (link != origin && link != -1 && ++count < 64);
    EXPECT_EQ(count, 15);
    EXPECT_EQ(corners, 4);
    delete layout;
}

TEST(NurbsConversion, ALineEndingInAFaceSideIsCarriedAcrossTheFace)
{
    // The cut between the two lower quads points at the T-junction vertex 4 on the long
    // upper face's side: the line goes on across that face to its top edge, splitting both.
    Model m([](TopologyManip& manip) { return cxtest::buildTJunctionGrid(manip); });
    NurbsConversion worker(&m.surface);
    TopologyManip manip(m.surface);
    const int32_t seed = m.mesh.edge(1, 4);
    worker.addCutEdge(seed);
    std::set<int32_t> faces(m.mesh.faces.begin(), m.mesh.faces.end());
    worker.extendCuts(manip, faces);
    EXPECT_EQ(m.liveFaces(), 4);
    EXPECT_EQ(worker.cutEdges().size(), 2u);
    EXPECT_EQ(faces.size(), 4u); // the two halves of the split face joined the set
    ASSERT_EQ(worker.faceGroups().size(), 2u);
    EXPECT_EQ(worker.faceGroups()[0].size(), 2u);
    EXPECT_EQ(worker.faceGroups()[1].size(), 2u);
    worker.findCorners(manip);
    EXPECT_NE(worker.corners()[0].vertex, -1);
    EXPECT_NE(worker.corners()[1].vertex, -1);
    manip.rollbackTo({});
    EXPECT_EQ(m.liveFaces(), 3);
}

TEST(NurbsConversion, ABandIsCutOpenAtItsLowestBorderVertex)
{
    Model m(&buildBand);
    const std::string before = m.text();
    NurbsConversion worker(&m.surface);
    convertToNurbs(worker);
    ASSERT_EQ(worker.faceGroups().size(), 1u);
    ASSERT_EQ(worker.corners().size(), 1u);
    EXPECT_EQ(worker.corners()[0].vertex, lowestVert(m.mesh));
    EXPECT_EQ(worker.cutEdges().size(), 2u); // the line across the band
    ASSERT_EQ(worker.regions().size(), 1u);
    EXPECT_DOUBLE_EQ(regionArea(worker.regions()), 8.0);
    EXPECT_EQ(worker.regions()[0].mPieces.size(), 8u);
    EXPECT_EQ(m.text(), before);
}

// An interior edge of the root geometry set is a cut: the grid becomes two regions along its
// row, and the surface (sets included) is left as it was.
TEST(NurbsConversion, TheRootSetsInteriorEdgesAreCuts)
{
    Model m([](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 4, 4); });
    const int32_t interior = m.mesh.edge(m.mesh.gridVertNumber(1, 2), m.mesh.gridVertNumber(2, 2));
    const int32_t border = m.mesh.edge(m.mesh.gridVertNumber(0, 0), m.mesh.gridVertNumber(1, 0));
    {
        TopologyManip manip(m.surface);
        manip.createExtension(ExGeometrySet::kTypeId);
        ExGeometrySet& sets = *findGeometrySets(m.surface);
        sets.addMember(0, {interior, EDGE_INDEX_TYPE});
        sets.addMember(0, {border, EDGE_INDEX_TYPE});
        manip.commitStep();
    }
    const std::string before = m.text();
    NurbsConversion worker(&m.surface);
    convertToNurbs(worker);
    EXPECT_EQ(worker.regions().size(), 2u);
    EXPECT_DOUBLE_EQ(regionArea(worker.regions()), m.liveFaces());
    EXPECT_EQ(m.text(), before);
}
