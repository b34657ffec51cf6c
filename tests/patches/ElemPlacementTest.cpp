// Placing Elems of a grip on faces: one Elem where the support meets a face, Elems at the
// star corners of faces and round the corners opposite the grip's vertex.
#include "bfun/BFunShapeTable.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "cx4/KnotVector"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Enums.h"
#include "navigation/IFacePos.h"
#include "patches/ElemPlacement.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <vector>

using namespace cx4;

namespace {

struct Grid {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    FnBFun fn{&surface};

    explicit Grid(int32_t size)
    {
        mesh = cxtest::buildWithVertexGrips(
            surface, [&](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, size, size); });
    }
    std::vector<ElementIndex> gripElems(uint32_t grip)
    {
        std::vector<ElementIndex> out;
        for (ElemRef e = fn.getGripHeadElem(grip); e.exists() && out.size() < 100; e = e.nextOnGrip())
            out.push_back(e.elem());
        return out;
    }
};

const KnotVector kCubic({1, 1, 1, 1}, {1, 1, 1, 1});
// Narrow in T: a quarter turn makes it narrow in S on the face.
const KnotVector kNarrowT({1, 1, 1, 1}, {0.25, 0.25, 0.25, 0.25});

} // namespace

TEST(CreateElemAtFacePos, PlacesOnlyWhereTheSupportReachesIntoTheFace)
{
    struct Case {
        ElemOrigin origin;
        const KnotVector* knots;
        bool placed;
    };
    const Case cases[] = {
        {{0.5, 0.5, 0}, &kCubic, true},
        {{-2.0, 0.5, 0}, &kCubic, false},         // support ends on the face's west side
        {{-2.0 + 5e-6, 0.5, 0}, &kCubic, false},  // overlap within the tolerance
        {{0.5, 3.0 - 1e-4, 0}, &kCubic, true},    // overlap beyond it
        {{-1.5, 0.5, 0}, &kNarrowT, true},
        {{-1.5, 0.5, 1}, &kNarrowT, false},       // turned: S extent on the face is [-2, -1]
    };
    for (const Case& c : cases) {
        Grid g(3);
        const int32_t face = g.mesh.gridFace(1, 1);
        ElementIndex elem = kNoElem;
        EXPECT_EQ(createElemAtFacePos(g.surface, face, 7, c.origin, *c.knots, 2.5, elem), c.placed)
            << c.origin.u << " " << c.origin.v << " " << c.origin.turn;
        if (!c.placed) {
            EXPECT_EQ(elem, kNoElem);
            EXPECT_TRUE(g.gripElems(7).empty());
            continue;
        }
        const ElemRef e(elem, &g.surface);
        ASSERT_TRUE(e.exists());
        EXPECT_EQ(e.face(), static_cast<uint32_t>(face));
        EXPECT_EQ(e.grip(), 7u);
        EXPECT_EQ(e.origin(), c.origin);
        EXPECT_EQ(e.scale(), 2.5);
        EXPECT_EQ(e.shape(), static_cast<uint32_t>(internBFunShape(BFunShapeTable::instance(), *c.knots)));
    }
}

TEST(CreateElemAtFacePos, MovesAnExistingElem)
{
    Grid g(3);
    const int32_t face = g.mesh.gridFace(1, 1);
    const ElementIndex first = g.fn.createElem({0.5, 0.5, 0}, 7, static_cast<uint32_t>(face)).elem();
    ElementIndex elem = first;
    ASSERT_TRUE(createElemAtFacePos(g.surface, face, 7, {0.25, 0.75, 2}, kNarrowT, 0.5, elem));
    EXPECT_EQ(elem, first);
    const ElemRef e(elem, &g.surface);
    EXPECT_EQ(e.origin(), (ElemOrigin{0.25, 0.75, 2}));
    EXPECT_EQ(e.scale(), 0.5);
    EXPECT_EQ(e.shape(), static_cast<uint32_t>(internBFunShape(BFunShapeTable::instance(), kNarrowT)));
    EXPECT_EQ(g.gripElems(7).size(), 1u);

    // Off the face: the Elem stays as it was.
    EXPECT_FALSE(createElemAtFacePos(g.surface, face, 7, {9.0, 0.5, 0}, kCubic, 3.0, elem));
    EXPECT_EQ(e.origin(), (ElemOrigin{0.25, 0.75, 2}));
    EXPECT_EQ(e.scale(), 0.5);
}

TEST(CreateOppositeCornerElems, OneElemOnEachFarFaceTurnedByItsFrame)
{
    Grid g(4);
    const uint32_t grip = static_cast<uint32_t>(g.mesh.gridVert(2, 2));
    // Columns and rows of different widths, so that a sign or an exchanged side shows.
    const double widths[4] = {1.0, 2.0, 0.5, 1.5};
    const double heights[4] = {0.75, 0.25, 3.0, 2.0};
    for (int32_t j = 0; j <= 4; ++j)
        for (int32_t i = 0; i < 4; ++i) {
            const auto across = static_cast<uint32_t>(
                g.mesh.edge(g.mesh.gridVertNumber(i, j), g.mesh.gridVertNumber(i + 1, j)));
            const auto up = static_cast<uint32_t>(
                g.mesh.edge(g.mesh.gridVertNumber(j, i), g.mesh.gridVertNumber(j, i + 1)));
            g.surface.edges()[across].KnotInterval = widths[i];
            g.surface.edges()[up].KnotInterval = heights[i];
        }
    sorted_vector<uint32_t> far;
    // The grip's vertex (2, 2), at (3, 1) on the grid, in each far face's index space, turned
    // so that the face between it and the corner leading there lies in the first quadrant.
    std::map<uint32_t, ElemOrigin> expected;
    for (auto [i, j, o] : {std::tuple{0, 0, ElemOrigin{3.0, 1.0, 2}}, {3, 0, ElemOrigin{-0.5, 1.0, 1}},
                           {0, 3, ElemOrigin{3.0, -3.0, 3}}, {3, 3, ElemOrigin{-0.5, -3.0, 0}}}) {
        const auto f = static_cast<uint32_t>(g.mesh.gridFace(i, j));
        far.insert(f);
        expected[f] = o;
    }
    // Round a far corner too, beside the face that leads there: the same vertex, half turned.
    const auto beside = static_cast<uint32_t>(g.mesh.gridFace(1, 0));
    far.insert(beside);
    expected[beside] = ElemOrigin{2.0, 1.0, 2};
    createOppositeCornerElems(g.surface, grip, far);

    const std::vector<ElementIndex> elems = g.gripElems(grip);
    ASSERT_EQ(elems.size(), 5u);
    std::set<uint32_t> faces;
    for (const ElementIndex e : elems) {
        const ElemRef ref(e, &g.surface);
        faces.insert(ref.face());
        ASSERT_TRUE(expected.count(ref.face())) << ref.face();
        EXPECT_EQ(ref.origin(), expected[ref.face()]) << ref.face();
    }
    EXPECT_EQ(faces.size(), 5u);
}

// A non-uniform face at the grip's vertex whose side from the next corner to the far corner W
// is twice its opposite: the face across W's other side reaches the vertex along that side and
// the short one after it, not along the long one (the star's function one unit up there).
TEST(CreateOppositeCornerElems, TheFaceAcrossAnUnevenFacesOtherSideReadsItsOwnSides)
{
    Grid g(4);
    const uint32_t grip = static_cast<uint32_t>(g.mesh.gridVert(1, 1));
    const auto uneven = static_cast<uint32_t>(g.mesh.gridFace(1, 1));
    g.surface.faces()[uneven].Flags |= kFaceNunurbs;
    const auto longSide =
        static_cast<uint32_t>(g.mesh.edge(g.mesh.gridVertNumber(2, 1), g.mesh.gridVertNumber(2, 2)));
    g.surface.edges()[longSide].KnotInterval = 2.0;
    // In each face's index space its lower left corner is the origin: the vertex (1, 1) lies one
    // unit below the face above the uneven one, and two below W beside it diagonally.
    const auto above = static_cast<uint32_t>(g.mesh.gridFace(1, 2));
    const auto diagonal = static_cast<uint32_t>(g.mesh.gridFace(2, 2));
    const std::map<uint32_t, ElemOrigin> expected{{above, ElemOrigin{0.0, -1.0, 0}},
                                                  {diagonal, ElemOrigin{-1.0, -2.0, 0}}};
    sorted_vector<uint32_t> far;
    far.insert(above);
    far.insert(diagonal);
    createOppositeCornerElems(g.surface, grip, far);

    const std::vector<ElementIndex> elems = g.gripElems(grip);
    ASSERT_EQ(elems.size(), 2u);
    for (const ElementIndex e : elems) {
        const ElemRef ref(e, &g.surface);
        ASSERT_TRUE(expected.count(ref.face())) << ref.face();
        EXPECT_EQ(ref.origin(), expected.at(ref.face())) << ref.face();
    }
}

TEST(CreateStarCornerElems, PlacesAtTheStarCornerOfEachFace)
{
    CorvexSurface surface;
    const cxtest::TestMesh mesh =
        cxtest::buildWithVertexGrips(surface, [](TopologyManip& manip) { return cxtest::buildStarPatch(manip, 5, 2); });
    const int32_t star = mesh.vert(0);
    sorted_vector<uint32_t> faces;
    std::set<uint32_t> touching;
    for (int32_t k = 0; k < 5; ++k) {
        const auto near = static_cast<uint32_t>(mesh.face(k * 4));        // face (0, 0) of sector k
        const auto away = static_cast<uint32_t>(mesh.face(k * 4 + 3));    // face (1, 1): no star corner
        faces.insert(near);
        faces.insert(away);
        touching.insert(near);
    }
    createStarCornerElems(surface, 3, faces);

    FnBFun fn(&surface);
    std::set<uint32_t> got;
    for (ElemRef e = fn.getGripHeadElem(3); e.exists() && got.size() < 20; e = e.nextOnGrip()) {
        got.insert(e.face());
        // The origin sits on the star vertex's corner of the face.
        IFacePos it(&surface, static_cast<int32_t>(e.face()));
        ASSERT_TRUE(it.seekVert(star));
        const Point<2, double, 1> corner = it.getPosAt(0);
        EXPECT_EQ(e.origin().u, corner.x);
        EXPECT_EQ(e.origin().v, corner.y);
        EXPECT_LE(e.origin().turn, 3u);
    }
    EXPECT_EQ(got, touching);
}
