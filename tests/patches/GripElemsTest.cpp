// Grip element construction: the routes a grip's blending function takes onto the faces, the
// lists of faces handed to the star machinery, and the Elems the routes create.
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "bfun/StarQueries.h"
#include "cx4/KnotVector"
#include "fixtures/CubicBasis.h"
#include "fixtures/BezierGrid.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "geometry/ParamBox.h"
#include "navigation/IFace.h"
#include "patches/ElemBezier.h"
#include "patches/ExPatch.h"
#include "patches/GripElems.h"
#include "patches/PatchServices.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

using namespace cx4;

namespace {

using Faces = sorted_vector<uint32_t>;

struct Built {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    int32_t columns = 0;

    explicit Built(const cxtest::MeshLayout& layout, int32_t columns_ = 0)
        : mesh(cxtest::buildWithVertexGrips(surface,
                                            [&](TopologyManip& manip) { return cxtest::buildMesh(manip, layout); })),
          columns(columns_)
    {
    }
    uint32_t gridVert(int32_t i, int32_t j) const
    {
        return static_cast<uint32_t>(mesh.vert(j * (columns + 1) + i));
    }
    uint32_t gridFace(int32_t i, int32_t j) const { return static_cast<uint32_t>(mesh.face(j * columns + i)); }
    std::vector<ElementIndex> elemsOn(uint32_t grip, uint32_t face)
    {
        std::vector<ElementIndex> out;
        FnBFun fn(&surface);
        for (ElemRef e = fn.getGripHeadElem(grip); e.exists() && out.size() < 1000; e = e.nextOnGrip())
            if (e.face() == face)
                out.push_back(e.elem());
        return out;
    }
    std::size_t elemCount(uint32_t grip)
    {
        std::size_t n = 0;
        FnBFun fn(&surface);
        for (ElemRef e = fn.getGripHeadElem(grip); e.exists() && n < 1000; e = e.nextOnGrip())
            ++n;
        return n;
    }
};

} // namespace

TEST(BuildGripElems, RegularGripFarFromStarsLaysOneElemPerCell)
{
    Built b(cxtest::gridLayout(8, 8), 8);
    const uint32_t grip = b.gridVert(4, 4);
    Faces ring, region, support;
    ring.insert(99); // emptied on entry
    buildGripElems(b.surface, grip, ring, region, support);
    EXPECT_TRUE(ring.empty());
    EXPECT_TRUE(region.empty());
    Faces expected;
    for (int32_t j = 2; j < 6; ++j)
        for (int32_t i = 2; i < 6; ++i)
            expected.insert(b.gridFace(i, j));
    EXPECT_EQ(std::vector<uint32_t>(support.begin(), support.end()),
              std::vector<uint32_t>(expected.begin(), expected.end()));
    EXPECT_EQ(b.elemCount(grip), 16u);

    // Each face carries the cubic B-spline centred on the grip's vertex.
    const std::vector<double> lines{-2, -1, 0, 1, 2};
    for (auto [i, j] : {std::pair{2, 2}, {3, 4}, {5, 3}}) {
        const std::vector<ElementIndex> elems = b.elemsOn(grip, b.gridFace(i, j));
        ASSERT_EQ(elems.size(), 1u);
        double c[16];
        BezierOrders orders;
        ASSERT_TRUE(accumulateElemBezier(b.surface, elems.data(), elems.data() + 1,
                                         ParamBox(ST_PARAMETER, 0, 1, 0, 1), c, 16, orders));
        for (double u : {0.0, 0.5, 1.0})
            for (double v : {0.25, 1.0})
                EXPECT_NEAR(cxtest::evaluateBezierGrid(c, 4, 4, u, v),
                            cxtest::cubicBasis(lines, i + u - 4) * cxtest::cubicBasis(lines, j + v - 4), 1e-12)
                    << "face " << i << ", " << j;
    }
}

TEST(BuildGripElems, GripWithoutAFunctionGetsNothing)
{
    cxtest::MeshLayout layout = cxtest::gridLayout(4, 4);
    layout.unorientedVerts.insert(2 * 5 + 2); // vertex (2, 2): no regular orientation
    layout.faces[0].flags |= kFaceNunurbs;    // and a non-uniform face: no route applies
    Built b(layout, 4);
    const uint32_t grip = b.gridVert(2, 2);
    Faces ring, region, support;
    support.insert(3);
    buildGripElems(b.surface, grip, ring, region, support);
    EXPECT_TRUE(ring.empty());
    EXPECT_TRUE(region.empty());
    EXPECT_TRUE(support.empty());
    EXPECT_EQ(b.elemCount(grip), 0u);
}

// A grip whose support does not meet the non-uniform face keeps the walk's pieces (which the
// star region would lay alike, but without the star steps' faces).
TEST(BuildGripElems, NonUniformFaceFarAwayLeavesTheWalksPieces)
{
    cxtest::MeshLayout layout = cxtest::gridLayout(8, 8);
    layout.faces[0].flags |= kFaceNunurbs;
    Built b(layout, 8);
    Faces ring, region, support;
    buildGripElems(b.surface, b.gridVert(6, 6), ring, region, support);
    Faces expected;
    for (int32_t j = 4; j < 8; ++j)
        for (int32_t i = 4; i < 8; ++i)
            expected.insert(b.gridFace(i, j));
    EXPECT_EQ(std::vector<uint32_t>(support.begin(), support.end()),
              std::vector<uint32_t>(expected.begin(), expected.end()));
    EXPECT_EQ(b.elemCount(b.gridVert(6, 6)), 16u);
}

// Two flagged faces at a valence-5 star whose shared side is 2 against sides across of 1: the
// grips along spoke 1 beside them reach both (the second with the star on its support's border)
// and are laid over their star regions; they lost every Elem when the walk found the star
// closing all four quadrants. No grip round the pair is left without Elems; and the grips at
// the long side's far end (vertex 21) and beyond its near end (vertex 85) lay nothing on the face
// past the other end, which their regions put off their supports where the walk, reading the
// long side as 1, placed it inside.
TEST(BuildGripElems, UnevenFlaggedFacesAtAStarLeaveNoGripWithoutElems)
{
    CorvexSurface surface;
    const cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(surface, [&](TopologyManip& manip) {
        cxtest::TestMesh star = cxtest::buildStarPatch(manip, 5, 4);
        for (const int32_t f : {0, 1}) {
            const int32_t face = star.face(f);
            manip.setFaceFlags(face, surface.faces()[static_cast<uint32_t>(face)].Flags | kFaceNunurbs);
        }
        manip.setInterval(star.edge(1, 21), 2.0);
        return star;
    });
    // Spoke 0's first two vertices, spoke 1's, and the vertices inside beside the long side.
    for (const int32_t n : {1, 2, 5, 6, 21, 25, 85}) {
        const auto grip = static_cast<uint32_t>(mesh.vert(n));
        Faces ring, region, support;
        buildGripElems(surface, grip, ring, region, support);
        std::size_t count = 0;
        std::set<uint32_t> faces;
        FnBFun fn(&surface);
        for (ElemRef e = fn.getGripHeadElem(grip); e.exists() && count < 1000; e = e.nextOnGrip(), ++count)
            faces.insert(e.face());
        EXPECT_GT(count, 0u) << "grip at vertex " << n;
        if (n == 6) {
            EXPECT_TRUE(faces.contains(static_cast<uint32_t>(mesh.face(0))));
            EXPECT_TRUE(faces.contains(static_cast<uint32_t>(mesh.face(1))));
        }
        // Face (1, 1) of sector 4 beyond vertex 85, face (1, 1) of sector 0 beyond vertex 21.
        if (n == 21) {
            EXPECT_FALSE(faces.contains(static_cast<uint32_t>(mesh.face(69))));
        }
        if (n == 85) {
            EXPECT_FALSE(faces.contains(static_cast<uint32_t>(mesh.face(5))));
        }
    }
}

TEST(BuildGripElems, StarGripTakesItsFacesFromTheStarCache)
{
    CorvexSurface surface;
    const cxtest::TestMesh mesh =
        cxtest::buildWithVertexGrips(surface, [](TopologyManip& manip) { return cxtest::buildStarPatch(manip, 5, 2); });
    const auto star = static_cast<uint32_t>(mesh.vert(0));
    Faces ring, region, support;
    buildGripElems(surface, star, ring, region, support);

    std::set<uint32_t> neighbourhood;
    gatherStarEntriesOfVert(surface, star, neighbourhood);
    std::set<uint32_t> listed(ring.begin(), ring.end());
    listed.insert(region.begin(), region.end());
    listed.insert(support.begin(), support.end());
    EXPECT_EQ(listed, neighbourhood);
    EXPECT_EQ(ring.size() + region.size() + support.size(), neighbourhood.size()) << "lists are disjoint";
    ASSERT_FALSE(ring.empty());
    FnBFun fn(&surface);
    std::set<uint32_t> withElems;
    for (ElemRef e = fn.getGripHeadElem(star); e.exists() && withElems.size() < 100; e = e.nextOnGrip())
        withElems.insert(e.face());
    for (const uint32_t f : ring) {
        EXPECT_TRUE(withElems.count(f)) << "ring face " << f;
        IFace it(&surface, static_cast<int32_t>(f));
        EXPECT_TRUE(it.containsVert(static_cast<int32_t>(star))) << "ring face " << f;
    }
    for (const uint32_t f : region) {
        IFace it(&surface, static_cast<int32_t>(f));
        EXPECT_FALSE(it.containsVert(static_cast<int32_t>(star))) << "region face " << f;
    }
}

TEST(BuildGripElems, EveryGripOfTheFixturesLeavesTheCachesValid)
{
    // Star patches of valence 3, 5 and 6, and the grid with a T-junction (valence 0).
    for (const int32_t valence : {3, 5, 6, 0}) {
        CorvexSurface surface;
        const cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(surface, [&](TopologyManip& manip) {
            return valence ? cxtest::buildStarPatch(manip, valence, 2) : cxtest::buildTJunctionGrid(manip);
        });
        for (const int32_t v : mesh.verts) {
            Faces ring, region, support;
            buildGripElems(surface, static_cast<uint32_t>(v), ring, region, support);
            // Every list face lies in the support or a reached star's neighbourhood.
            for (const uint32_t f : ring)
                EXPECT_FALSE(region.contains(f) || support.contains(f));
            for (const uint32_t f : region)
                EXPECT_FALSE(support.contains(f));
        }
        std::ostringstream report;
        EXPECT_TRUE(requireBFunExtension(surface).checkValid(report)) << "valence " << valence << "\n"
                                                                      << report.str();
        if (const Extension* patches = surface.findExtension(ExPatch::kTypeId)) {
            EXPECT_TRUE(patches->checkValid(report)) << report.str();
        }
    }
}

TEST(BuildGripElems, RegularGripNextToAStarSortsItsFaces)
{
    CorvexSurface surface;
    const cxtest::TestMesh mesh =
        cxtest::buildWithVertexGrips(surface, [](TopologyManip& manip) { return cxtest::buildStarPatch(manip, 5, 3); });
    const auto star = mesh.vert(0);
    const auto grip = static_cast<uint32_t>(mesh.vert(1)); // one step along spoke 0
    Faces ring, region, support;
    buildGripElems(surface, grip, ring, region, support);

    std::set<uint32_t> neighbourhood;
    gatherStarEntriesOfVert(surface, static_cast<uint32_t>(star), neighbourhood);
    std::set<uint32_t> touching;
    for (int32_t k = 0; k < 5; ++k)
        touching.insert(static_cast<uint32_t>(mesh.face(k * 9))); // face (0, 0) of each sector
    EXPECT_EQ(std::set<uint32_t>(ring.begin(), ring.end()), touching);
    ASSERT_FALSE(region.empty());
    for (const uint32_t f : region) {
        EXPECT_TRUE(neighbourhood.count(f)) << f;
        EXPECT_FALSE(touching.count(f)) << f;
    }
    ASSERT_FALSE(support.empty());
    for (const uint32_t f : support)
        EXPECT_FALSE(neighbourhood.count(f)) << f;

    FnBFun fn(&surface);
    std::set<uint32_t> withElems;
    for (ElemRef e = fn.getGripHeadElem(grip); e.exists() && withElems.size() < 100; e = e.nextOnGrip())
        withElems.insert(e.face());
    for (const uint32_t f : ring)
        EXPECT_TRUE(withElems.count(f)) << "ring face " << f << " has its star-corner Elem";
}

TEST(NonUniformFacesQuery, AnsweredByTheGuaranteeCacheAndNamedWhenMissing)
{
    cxtest::MeshLayout layout = cxtest::gridLayout(2, 2);
    Built uniform(layout, 2);
    layout.faces[3].flags |= kFaceNunurbs;
    Built scaled(layout, 2);
    EXPECT_FALSE(hasNonUniformFaces(uniform.surface));
    EXPECT_TRUE(hasNonUniformFaces(scaled.surface));

    const NonUniformFacesQuery previous = installNonUniformFacesQuery(nullptr);
    try {
        hasNonUniformFaces(uniform.surface);
        ADD_FAILURE() << "no query installed";
    } catch (const cxex& e) {
        EXPECT_NE(e.getMessage().find("non-uniform face query"), std::string::npos) << e.getMessage();
    }
    installNonUniformFacesQuery(previous);
}
