// Welds and face extrusion that keep a mirror symmetry, on the mirror example (a 4 x 2 grid
// mirrored across x = 0: vertex v at grip v, 5 a row; face pairs 0/3, 1/2, 4/7, 5/6).
#include "fixtures/EndConditions.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/SurfaceSummary.h"
#include "fixtures/SymmetricMeshes.h"
#include "fixtures/TestMeshes.h"

#include "foundation/Enums.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "meshbuild/FaceExtruder.h"
#include "meshbuild/MeshBuilder.h"
#include "navigation/IFace.h"
#include "repair/SurfaceCheck.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/FnSymmetry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

using namespace cx4;
using cxtest::liveCount;
using Pt = Point<3, double, 1>;

namespace {

struct Mirror {
    CorvexSurface surface;
    std::string before;
    Mirror()
    {
        before = cxtest::exampleText("mirror4x2.cxm");
        EXPECT_TRUE(surface.readFromString(before));
    }
    std::string text() const { return cxtest::surfaceText(surface); }
    bool symmetric() const { return FnSymmetry(const_cast<CorvexSurface&>(surface)).isSymmetryActive(0); }
    bool valid() const
    {
        std::ostringstream problems;
        const bool ok = checkSurface(surface, problems);
        if (!ok)
            std::cerr << problems.str();
        return ok;
    }
    Pt point(int32_t vert) const { return FnGrip(surface).getVertPoint(vert); }
};

int32_t countRecords(const TopologyManip& manip, int32_t type)
{
    int32_t n = 0;
    for (int32_t r = 0; r < manip.changeLog().recordCount(); ++r)
        n += manip.changeLog().recordType(r) == type;
    return n;
}

} // namespace

TEST(SymmetricWeld, WithoutASymmetryItIsThePlainWeld)
{
    Mirror m;
    {
        TopologyManip manip(m.surface);
        FnSymmetry(m.surface).removeSymmetryExtension(manip);
        manip.commitStep();
    }
    Mirror plain;
    {
        TopologyManip manip(plain.surface);
        FnSymmetry(plain.surface).removeSymmetryExtension(manip);
        manip.commitStep();
    }
    TopologyManip a(m.surface), b(plain.surface);
    EXPECT_TRUE(MeshBuilder(m.surface).weldVertsSymmetric(a, 0, 10));
    MeshBuilder(plain.surface).weldVerts(b, 0, 10);
    EXPECT_EQ(m.text(), plain.text());
    EXPECT_FALSE(MeshBuilder(m.surface).weldVertsSymmetric(a, 5, 5));
}

TEST(SymmetricWeld, APairNoTestAcceptsDropsTheSymmetryInTheSameStepAndWeldsOnce)
{
    Mirror m;
    TopologyManip manip(m.surface);
    // The two halves' inner vertices, each the other's mirror image.
    EXPECT_TRUE(MeshBuilder(m.surface).weldVertsSymmetric(manip, 6, 8));
    EXPECT_EQ(m.surface.findExtension(105), nullptr);
    EXPECT_EQ(countRecords(manip, kVertsWelded), 1);
    EXPECT_FALSE(m.surface.isValid({8, VERT_INDEX_TYPE}));
    manip.rollbackTo({});
    EXPECT_EQ(m.text(), m.before);
}

TEST(SymmetricWeld, PairsMeetAtTheirChainedMidpointsAndTheMirrorSideFollows)
{
    Mirror m;
    const Pt a = m.point(10), b = m.point(5), c = m.point(0);
    TopologyManip manip(m.surface);
    MeshBuilder(m.surface).weldVertPairsSymmetric(manip, {{10, 5}, {10, 0}});
    const Pt ab = (a + b) * 0.5;
    EXPECT_EQ(m.point(0), (ab + c) * 0.5);
    EXPECT_FALSE(m.surface.isValid({5, VERT_INDEX_TYPE}));
    EXPECT_FALSE(m.surface.isValid({10, VERT_INDEX_TYPE}));
    // The weld was repeated at the mirror side (14, 9, 4) and the points mirror each other.
    EXPECT_TRUE(m.symmetric());
    EXPECT_EQ(countRecords(manip, kVertsWelded), 4);
    const Pt image = m.point(4);
    EXPECT_EQ(image, (Pt{-m.point(0).x, m.point(0).y, m.point(0).z, m.point(0).w}));
    EXPECT_TRUE(m.valid());
}

TEST(SymmetricWeld, GroupsOfOneOrOfGoneVerticesReturnFalseAndRecordNothing)
{
    Mirror m;
    TopologyManip manip(m.surface);
    Pt mean{0, 0, 0, 0};
    EXPECT_FALSE(MeshBuilder(m.surface).weldVertGroupSymmetric(manip, {6}, mean));
    EXPECT_EQ(mean, m.point(6));
    Pt gone{0, 0, 0, 0};
    EXPECT_FALSE(MeshBuilder(m.surface).weldVertGroupSymmetric(manip, {100, 200}, gone));
    EXPECT_FALSE(MeshBuilder(m.surface).weldVertGroupSymmetric(manip, {}, gone));
    EXPECT_EQ(manip.changeCount(), 0);
}

TEST(SymmetricExtrusion, AFaceBesideThePlaneIsExtrudedWithItsMirrorFace)
{
    Mirror m;
    TopologyManip manip(m.surface);
    FaceExtruder extruder(m.surface);
    extruder.extrudeFaces(manip, {1});
    manip.commitStep();
    EXPECT_EQ(liveCount(m.surface.faces()), 16);
    EXPECT_EQ(liveCount(m.surface.verts()), 23);
    EXPECT_TRUE(m.symmetric());
    EXPECT_TRUE(m.valid());
    // The moved faces and their new vertices are mirror partners.
    FnSymmetry fn(m.surface);
    EXPECT_EQ(fn.getFaceReflection(1, true, 0), 2);
    for (const auto& [vert, source] : extruder.vertSources()) {
        const int32_t partner = fn.getVertReflection(vert, true, 0) != -1 ? fn.getVertReflection(vert, true, 0)
                                                                            : fn.getVertReflection(vert, false, 0);
        ASSERT_NE(partner, -1) << vert;
        const Pt p = m.point(vert);
        EXPECT_EQ(m.point(partner), (Pt{-p.x, p.y, p.z, p.w})) << vert;
    }
    manip.rollbackTo({});
    EXPECT_EQ(m.text(), m.before);
}

TEST(SymmetricExtrusion, AFaceAndItsMirrorAsTwoRegionsAreExtrudedOnce)
{
    Mirror m;
    TopologyManip manip(m.surface);
    FaceExtruder(m.surface).extrudeFaces(manip, {0, 3});
    manip.commitStep();
    EXPECT_EQ(liveCount(m.surface.faces()), 16);
    EXPECT_EQ(liveCount(m.surface.verts()), 23);
    EXPECT_TRUE(m.symmetric());
    EXPECT_TRUE(m.valid());
}

TEST(SymmetricExtrusion, ARegionAcrossThePlaneComesOutAsOnePiece)
{
    Mirror m;
    TopologyManip manip(m.surface);
    FaceExtruder(m.surface).extrudeFaces(manip, {1, 2});
    manip.commitStep();
    // As two quads on an edge without a symmetry: 6 new vertices, 6 walls.
    EXPECT_EQ(liveCount(m.surface.faces()), 8 + 6);
    EXPECT_EQ(liveCount(m.surface.verts()), 15 + 6);
    EXPECT_TRUE(m.symmetric());
    EXPECT_TRUE(m.valid());
}

TEST(SymmetricExtrusion, ARegionOnOneSideIsWeldedAtBothSides)
{
    Mirror m;
    TopologyManip manip(m.surface);
    FaceExtruder(m.surface).extrudeFaces(manip, {0, 4});
    manip.commitStep();
    EXPECT_EQ(liveCount(m.surface.faces()), 8 + 2 * 6);
    EXPECT_EQ(liveCount(m.surface.verts()), 15 + 2 * 6);
    EXPECT_TRUE(m.symmetric());
    EXPECT_TRUE(m.valid());
}

namespace {

// A 6 x 3 grid of unit quads mirrored across x = 3, every element paired with its image.
constexpr int32_t kColumns = 6;
constexpr int32_t kRows = 3;
constexpr double kPlane = kColumns / 2.0;

struct MirroredGrid {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    // With endConditions the border edges carry theirs, as the validity check asks.
    explicit MirroredGrid(bool endConditions = true)
    {
        TopologyManip manip(surface);
        mesh = cxtest::buildRegularGrid(manip, kColumns, kRows);
        if (endConditions)
            cxtest::addBoundaryEndConditions(manip);
        else
            manip.commitStep();
        const cxtest::MeshLayout layout = cxtest::gridLayout(kColumns, kRows);
        auto* grips = static_cast<ExGrip*>(surface.setExtension(std::make_unique<ExGrip>(&surface)));
        for (size_t v = 0; v < layout.positions.size(); ++v)
            grips->grips().createAt(static_cast<uint32_t>(mesh.vert(static_cast<int32_t>(v))),
                                    {layout.positions[v].first, layout.positions[v].second, 0.0, 1.0});
        cxtest::pairAcross(cxtest::addMirror(surface, cxtest::mirrorPlane(0, kPlane)), layout, mesh, 0, kPlane);
    }
    std::set<int32_t> faces(const std::vector<std::pair<int32_t, int32_t>>& cells) const
    {
        std::set<int32_t> out;
        for (const auto& [i, j] : cells)
            out.insert(mesh.gridFace(i, j));
        return out;
    }
    void extrude(const std::set<int32_t>& faces)
    {
        TopologyManip manip(surface);
        FaceExtruder(surface).extrudeFaces(manip, faces);
        manip.commitStep();
    }
};

using Corner = std::array<double, 3>;

Corner mirrored(const Corner& p) { return {2.0 * kPlane - p[0], p[1], p[2]}; }

Corner cartesian(const CorvexSurface& s, int32_t vert)
{
    const Pt p = FnGrip(s).getVertPoint(vert);
    return {p.x / p.w, p.y / p.w, p.z / p.w};
}

// The face's corner points, sorted: a face told by where it lies, not by its indices.
std::vector<Corner> cornerSet(const CorvexSurface& s, int32_t face, bool mirror)
{
    std::set<int32_t> verts;
    IFace(&s, face).collectVerts(verts);
    std::vector<Corner> corners;
    for (const int32_t vert : verts)
        corners.push_back(mirror ? mirrored(cartesian(s, vert)) : cartesian(s, vert));
    std::sort(corners.begin(), corners.end());
    return corners;
}

std::vector<std::vector<Corner>> allFaces(const CorvexSurface& s)
{
    std::vector<std::vector<Corner>> out;
    for (uint32_t f = 0; f < s.faces().size(); ++f)
        if (s.faces().isLive(f))
            out.push_back(cornerSet(s, static_cast<int32_t>(f), false));
    std::sort(out.begin(), out.end());
    return out;
}

int32_t partnerOf(FnSymmetry& fn, int32_t kind, int32_t element)
{
    const auto get = [&](bool forward) {
        return kind == 3 ? fn.getVertReflection(element, forward, 0) : fn.getFaceReflection(element, forward, 0);
    };
    return get(true) != -1 ? get(true) : get(false);
}

} // namespace

// Regions of several faces on a mirrored grid. The partners are brought up to date once per
// region, so the result is held against what does not go through that upkeep: the same faces
// and their images extruded on the grid without its symmetry give the same faces, and every
// vertex and face has a partner at its mirror image. A region on one side is welded through
// its own vertices only, so where it meets its image on the plane (as a lone face beside the
// plane does) the two come out as two blocks, wall against wall: the plain peer extrudes the
// images by a call of their own.
TEST(SymmetricExtrusion, RegionsOfSeveralFacesMatchThePlainExtrusionOfTheirImages)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> cells;
        bool imagesApart;
    };
    const std::vector<Case> cases = {
        {"a block on one side", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, false},
        {"an L across the plane", {{1, 1}, {2, 1}, {3, 1}, {3, 2}}, false},
        {"two regions", {{0, 2}, {1, 2}, {2, 0}, {3, 0}}, false},
        {"the column beside the plane", {{2, 0}, {2, 1}, {2, 2}}, true},
    };
    for (const auto& [name, cells, imagesApart] : cases) {
        SCOPED_TRACE(name);
        MirroredGrid m;
        const std::string before = cxtest::surfaceText(m.surface);
        const std::set<int32_t> faces = m.faces(cells);
        std::vector<std::pair<int32_t, int32_t>> images;
        for (const auto& [i, j] : cells)
            images.push_back({kColumns - 1 - i, j});

        TopologyManip manip(m.surface);
        FaceExtruder(m.surface).extrudeFaces(manip, faces);
        manip.commitStep();
        std::ostringstream problems;
        EXPECT_TRUE(checkSurface(m.surface, problems)) << problems.str();
        FnSymmetry fn(m.surface);
        ASSERT_TRUE(fn.isSymmetryActive(0));
        for (uint32_t v = 0; v < m.surface.verts().size(); ++v) {
            if (!m.surface.verts().isLive(v))
                continue;
            const int32_t partner = partnerOf(fn, 3, static_cast<int32_t>(v));
            ASSERT_NE(partner, -1) << "vertex " << v;
            EXPECT_EQ(cartesian(m.surface, partner), mirrored(cartesian(m.surface, static_cast<int32_t>(v)))) << v;
        }
        for (uint32_t f = 0; f < m.surface.faces().size(); ++f) {
            if (!m.surface.faces().isLive(f))
                continue;
            const int32_t partner = partnerOf(fn, 1, static_cast<int32_t>(f));
            ASSERT_NE(partner, -1) << "face " << f;
            EXPECT_EQ(cornerSet(m.surface, partner, false), cornerSet(m.surface, static_cast<int32_t>(f), true)) << f;
        }

        MirroredGrid plain;
        {
            TopologyManip remove(plain.surface);
            FnSymmetry(plain.surface).removeSymmetryExtension(remove);
            remove.commitStep();
        }
        if (imagesApart) {
            plain.extrude(plain.faces(cells));
            plain.extrude(plain.faces(images));
        } else {
            std::vector<std::pair<int32_t, int32_t>> withImages = cells;
            withImages.insert(withImages.end(), images.begin(), images.end());
            plain.extrude(plain.faces(withImages));
        }
        EXPECT_EQ(liveCount(m.surface.faces()), liveCount(plain.surface.faces()));
        EXPECT_EQ(liveCount(m.surface.verts()), liveCount(plain.surface.verts()));
        EXPECT_EQ(allFaces(m.surface), allFaces(plain.surface));

        manip.rollbackTo({});
        EXPECT_EQ(cxtest::surfaceText(m.surface), before);
    }
}

// Regions apart from one another extruded in one call come out, text for text, as when each
// is extruded by a call of its own.
TEST(SymmetricExtrusion, SeparateRegionsInOneCallEqualOneCallEach)
{
    const std::vector<std::vector<std::pair<int32_t, int32_t>>> regions = {
        {{0, 0}, {0, 1}}, {{2, 0}}, {{1, 2}, {2, 2}, {3, 2}}};
    MirroredGrid together, apart;
    std::vector<std::pair<int32_t, int32_t>> all;
    for (const auto& region : regions)
        all.insert(all.end(), region.begin(), region.end());
    together.extrude(together.faces(all));
    for (const auto& region : regions)
        apart.extrude(apart.faces(region));
    EXPECT_TRUE(FnSymmetry(together.surface).isSymmetryActive(0));
    EXPECT_EQ(cxtest::surfaceText(together.surface), cxtest::surfaceText(apart.surface));
}

// The welds and wall removals of an extrusion thread boundary links only round what they
// change; the surface is the one threading whole loops gives, with and without the mirror. The
// grid's border edges start without end conditions, which whole loops give the edges they
// thread: so must the local threading.
TEST(SymmetricExtrusion, ThreadingRoundTheEditsGivesTheSurfaceWholeLoopsGive)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> cells;
        bool mirrored;
    };
    const std::vector<Case> cases = {
        {"a ring round a face", {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}, false},
        {"an L across the plane", {{1, 1}, {2, 1}, {3, 1}, {3, 2}}, true},
        {"the column beside the plane", {{2, 0}, {2, 1}, {2, 2}}, true},
    };
    // The version counts the edits, and a repair that threads less edits less.
    const auto withoutVersion = [](const std::string& text) { return text.substr(0, text.rfind("\nver ")); };
    for (const auto& [name, cells, mirrored] : cases) {
        SCOPED_TRACE(name);
        std::string texts[2];
        for (const bool whole : {false, true}) {
            MirroredGrid m(false);
            if (!mirrored) {
                TopologyManip remove(m.surface);
                FnSymmetry(m.surface).removeSymmetryExtension(remove);
                remove.commitStep();
            }
            TopologyManip manip(m.surface);
            FaceExtruder extruder(m.surface);
            extruder.setWholeLoopRepair(whole);
            extruder.extrudeFaces(manip, m.faces(cells));
            manip.commitStep();
            EXPECT_EQ(FnSymmetry(m.surface).isSymmetryActive(0), mirrored);
            texts[whole] = withoutVersion(cxtest::surfaceText(m.surface));
        }
        EXPECT_EQ(texts[0], texts[1]);
    }
}
