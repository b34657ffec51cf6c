// Star-region Elem corrections: which case the ring faces round a grip's vertex choose, and
// what the cases do to the grip's Elems on region faces.
#include "refine/StarElemCorrector.h"

#include "../grips/GripTestSupport.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "fixtures/TestMeshes.h"
#include "grips/FnGrip.h"
#include "fixtures/VertexGrips.h"
#include "geometry/ParamBox.h"
#include "navigation/IFacePos.h"
#include "navigation/VertCompass.h"
#include "patches/ElemBezier.h"
#include "patches/GripElems.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "foundation/Enums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace cx4;

namespace {

using Faces = sorted_vector<uint32_t>;

// Notes which case ran instead of running it.
class WatchedCorrector : public StarElemCorrector {
public:
    using StarElemCorrector::StarElemCorrector;
    // correctGrip still makes its choice in the base class and reaches these overrides through
    // virtual calls, so the grip's Elems stay as laid. A test can therefore ask for the case first
    // and then run a plain StarElemCorrector on the same grip. The number in the text is the
    // compass index the case was given.
    void correctDiagonal(uint32_t, const Faces&, int32_t c) override { ran = "diagonal " + std::to_string(c); }
    void correctSpoke(uint32_t, const Faces&, int32_t c) override { ran = "spoke " + std::to_string(c); }
    void rebuildRegular(uint32_t, const Faces&) override { ran = "regular"; }
    void rebuildIrregular(uint32_t, const Faces&) override { ran = "irregular"; }
    // Keeps its first value when correctGrip picks no case. A later call overwrites it, so the
    // tests take a new corrector for each expectation.
    std::string ran = "none";
};

// The surface must be declared before the mesh: members are initialised in that order, and the
// mesh's initialiser builds into the surface.
struct Mesh {
    CorvexSurface surface;
    cxtest::TestMesh mesh;

    template <typename Build>
    explicit Mesh(Build build) : mesh(cxtest::buildWithVertexGrips(surface, build))
    {
    }
    // The face of compass index c round the vertex.
    uint32_t compassFace(int32_t vert, int32_t c)
    {
        VertCompass compass(&surface, vert);
        compass.seekCompass(c);
        return static_cast<uint32_t>(compass.getFaceIndex());
    }
};

using ElemState = std::tuple<uint32_t, double, double, uint32_t, double, uint32_t>;

// The grip's Elems as (face, origin, scale, shape), sorted.
std::vector<ElemState> elemsOf(CorvexSurface& surface, uint32_t grip)
{
    std::vector<ElemState> out;
    FnBFun fn(&surface);
    // The size limit ends the walk even if the grip's chain of Elems runs in a circle, so a
    // damaged chain fails a comparison instead of hanging the test.
    for (ElemRef e = fn.getGripHeadElem(grip); e.exists() && out.size() < 10000; e = e.nextOnGrip()) {
        const ElemOrigin o = e.origin();
        out.emplace_back(e.face(), o.u, o.v, o.turn, e.scale(), e.shape());
    }
    // Correctors may link new Elems in another order. Sorted, two lists are equal exactly when
    // they hold the same Elems, with the numbers compared bit for bit rather than within a
    // tolerance.
    std::sort(out.begin(), out.end());
    return out;
}

Faces facesOf(const std::vector<ElemState>& elems)
{
    Faces out;
    for (const ElemState& e : elems)
        out.insert(std::get<0>(e));
    return out;
}

} // namespace

// The number and the position of the ring faces decide: one face gives the diagonal case at its
// compass index, two neighbours give the spoke case at the index of the first going round, and
// none, two opposite ones, three or four give the regular rebuild.
TEST(StarElemCorrector, RingFacesRoundARegularVertexChooseTheCase)
{
    Mesh m([](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 4, 4); });
    const int32_t v = m.mesh.gridVert(2, 2);
    const auto f = [&](int32_t c) { return m.compassFace(v, c); };
    const struct {
        std::vector<uint32_t> ring;
        const char* expected;
    } cases[] = {
        {{}, "regular"},
        {{f(0)}, "diagonal 0"},
        {{f(3)}, "diagonal 3"},
        {{f(1), f(2)}, "spoke 1"},
        {{f(0), f(1)}, "spoke 0"},
        {{f(3), f(0)}, "spoke 3"}, // the link before the start counts as a neighbour
        {{f(2), f(3)}, "spoke 2"},
        {{f(0), f(2)}, "regular"}, // opposite faces
        {{f(0), f(1), f(2)}, "regular"},
        {{f(0), f(1), f(2), f(3)}, "regular"},
    };
    for (const auto& c : cases) {
        // The set holds face indices and not the order they are listed in, so for faces 3 and 0
        // the corrector has to find from the compass that 3 comes first.
        Faces ring;
        for (const uint32_t face : c.ring)
            ring.insert(face);
        WatchedCorrector corrector(m.surface);
        // An empty region is enough here: the choice follows from the ring faces, and the
        // overridden cases ignore the region they are given.
        corrector.correctGrip(static_cast<uint32_t>(v), Faces{}, ring);
        EXPECT_EQ(corrector.ran, c.expected) << c.ring.size() << " ring faces";
    }
}

TEST(StarElemCorrector, StarVerticesRebuildIrregularAndUnorientedFourSlotVerticesAreLeft)
{
    // With valence 5 a single ring face does not lead to the diagonal case, as it would at a
    // regular vertex: the vertex itself decides.
    Mesh star([](TopologyManip& manip) { return cxtest::buildStar(manip, 5); });
    WatchedCorrector atStar(star.surface);
    Faces ring;
    ring.insert(static_cast<uint32_t>(star.mesh.face(0)));
    atStar.correctGrip(static_cast<uint32_t>(star.mesh.vert(0)), Faces{}, ring);
    EXPECT_EQ(atStar.ran, "irregular");

    cxtest::MeshLayout layout = cxtest::gridLayout(4, 4);
    // Four cells a side make five vertices a row, so column 2 of row 2 is vertex 2 * 5 + 2 = 12,
    // the one gridVert(2, 2) names below.
    layout.unorientedVerts.insert(2 * 5 + 2);
    Mesh grid([&](TopologyManip& manip) { return cxtest::buildMesh(manip, layout); });
    // Has to come before gridVert and gridFace, which need the grid's size to turn a column and
    // row into an index.
    grid.mesh.columns = grid.mesh.rows = 4;
    const int32_t v = grid.mesh.gridVert(2, 2);
    WatchedCorrector unoriented(grid.surface);
    Faces one;
    // One ring face would give the diagonal case at an oriented vertex, so the result "none" comes
    // from the missing start index and not from the ring.
    one.insert(static_cast<uint32_t>(grid.mesh.gridFace(2, 2)));
    unoriented.correctGrip(static_cast<uint32_t>(v), Faces{}, one);
    EXPECT_EQ(unoriented.ran, "none") << "four compass slots without a start index";
}

TEST(StarElemCorrector, DiagonalCaseLeavesElemsWhoseWeightTheFaceAgreesWith)
{
    // On a uniform grid the face point weights the corner grip 1/4, as the quarter cut does.
    Mesh m([](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 6, 6); });
    // Three faces from the border on each side, so the cubic's four spans each way all lie on the
    // grid.
    const auto grip = static_cast<uint32_t>(m.mesh.gridVert(3, 3));
    Faces ring, region, support;
    buildGripElems(m.surface, grip, ring, region, support);
    const std::vector<ElemState> before = elemsOf(m.surface, grip);
    // One Elem for each of the 4 x 4 faces the function covers, not yet cut.
    ASSERT_EQ(before.size(), 16u);
    StarElemCorrector corrector(m.surface);
    // All four quadrants are tried with the whole support as region, so no face is spared merely
    // for lying outside the region.
    for (int32_t c = 0; c < 4; ++c)
        corrector.correctDiagonal(grip, support, c);
    EXPECT_EQ(elemsOf(m.surface, grip), before);
}

TEST(StarElemCorrector, DiagonalCaseCutsTheGripWhereTheFaceWeightsItOtherwise)
{
    for (const int32_t valence : {3, 5, 6}) {
        // Spokes of unequal intervals make the face at the star weight the grip unlike the
        // quarter cut of its function.
        Mesh m([&](TopologyManip& manip) {
            cxtest::TestMesh built = cxtest::buildStarPatch(manip, valence, 3);
            // The star is vertex 0 and each spoke adds three vertices, so spoke k starts at vertex
            // 1 + 3k. Spoke 2 starts at vertex 7, and its first edge gets interval 2.0. The
            // vertices inside the sectors follow from 1 + 3 * valence, which is 16 for valence 5.
            for (int32_t k = 0; k < valence; ++k)
                manip.setInterval(built.edge(0, 1 + 3 * k), 1.0 + 0.5 * k);
            return built;
        });
        // Vertex (1, 1) of sector 0: one of its faces touches the star vertex.
        const int32_t v = m.mesh.vert(1 + valence * 3);
        const auto grip = static_cast<uint32_t>(v);
        Faces ring, region, support;
        buildGripElems(m.surface, grip, ring, region, support);
        const std::vector<ElemState> before = elemsOf(m.surface, grip);
        // The watching corrector changes nothing, so the Elems in the list above are still the
        // ones the real correction starts from.
        WatchedCorrector watch(m.surface);
        watch.correctGrip(grip, region, ring);
        ASSERT_EQ(watch.ran, "diagonal 1") << valence;

        StarElemCorrector corrector(m.surface);
        const double h = corrector.combCache().getComb(m.compassFace(v, 1))->getWeight(v);
        // A precondition of the test: with a weight of exactly 1/4 the diagonal case would leave
        // the Elems alone, and the checks below would have no cut to look at.
        ASSERT_NE(h, 0.25) << valence;
        corrector.correctGrip(grip, region, ring);
        const std::vector<ElemState> after = elemsOf(m.surface, grip);
        std::size_t onRegion = 0;
        for (const ElemState& e : before)
            onRegion += region.contains(std::get<0>(e)) ? 1 : 0;
        ASSERT_GT(onRegion, 0u);
        EXPECT_GT(after.size(), before.size()) << valence;
        // A cut leaves at most three pieces in place of one: the part on the near side of one
        // knot, the near part of the rest, and the quarter towards the star. That is two more for
        // each Elem on a region face.
        EXPECT_LE(after.size(), before.size() + 2 * onRegion) << valence;
        // The grip's own cut of its cubic function: 5/6 behind both knots, 5/12 behind one,
        // and the face's weight for the quarter towards the star.
        bool weightedByFace = false;
        for (const ElemState& e : after) {
            // On unit intervals a cubic over knots 0 to 4, cut at 2.5, becomes 2.5/3 = 5/6 of one
            // narrower cubic and 1.5/3 = 1/2 of the next. Cutting that second part the other way
            // gives 1/2 * 5/6 = 5/12 and 1/2 * 1/2 = 1/4, and the face's weight takes the place of
            // the 1/4. It is compared exactly, the fractions within rounding.
            const double w = std::get<4>(e);
            if (!region.contains(std::get<0>(e))) {
                // A count of one means the Elem was neither changed, dropped nor laid twice.
                EXPECT_EQ(std::count(before.begin(), before.end(), e), 1) << "an Elem off the region faces changed";
                continue;
            }
            weightedByFace = weightedByFace || w == h;
            EXPECT_TRUE(w == h || std::fabs(w - 5.0 / 6.0) < 1e-12 || std::fabs(w - 5.0 / 12.0) < 1e-12) << w;
        }
        EXPECT_TRUE(weightedByFace) << valence;

        // With a compound grip the sector's far corner, not the vertex's own grip, is cut.
        FnBFun(&m.surface).removeGripElems(grip);
        // The cut Elems were removed first, since laying the function on top of them would count
        // it twice. The compound grip is given after this, so the Elems compared are those of the
        // plain function.
        buildGripElems(m.surface, grip, ring, region, support);
        const std::vector<ElemState> laid = elemsOf(m.surface, grip);
        griptest::giveCompound(*FnGrip(m.surface).getExtension(), v, {1, 1, 1, 1});
        StarElemCorrector other(m.surface);
        other.correctDiagonal(grip, region, 1);
        EXPECT_EQ(elemsOf(m.surface, grip), laid) << valence;
    }
}

TEST(StarElemCorrector, SpokeCaseKeepsOriginsWhenTheWeightsAgreeAndCutsOtherwise)
{
    for (const bool unequal : {false, true}) {
        Mesh m([&](TopologyManip& manip) {
            cxtest::TestMesh built = cxtest::buildStarPatch(manip, 5, 3);
            // In the equal pass the condition fails at once and the spokes keep the intervals they
            // were built with.
            for (int32_t k = 0; unequal && k < 5; ++k)
                manip.setInterval(built.edge(0, 1 + 3 * k), 1.0 + 0.5 * k);
            return built;
        });
        // The first vertex on spoke 0: the spoke towards the star lies between two ring faces.
        const auto grip = static_cast<uint32_t>(m.mesh.vert(1));
        Faces ring, region, support;
        buildGripElems(m.surface, grip, ring, region, support);
        const std::vector<ElemState> before = elemsOf(m.surface, grip);
        WatchedCorrector watch(m.surface);
        watch.correctGrip(grip, region, ring);
        // The compass index after the name depends on where the vertex's compass starts, so just
        // the name of the case is compared.
        ASSERT_EQ(watch.ran.substr(0, 5), "spoke") << unequal;

        StarElemCorrector corrector(m.surface);
        corrector.correctGrip(grip, region, ring);
        const std::vector<ElemState> after = elemsOf(m.surface, grip);
        // Holds face, position and turn but leaves out scale and shape, because the spoke case may
        // give an Elem another shape while its origin stays.
        std::set<std::tuple<uint32_t, double, double, uint32_t>> origins;
        for (const ElemState& e : before)
            origins.emplace(std::get<0>(e), std::get<1>(e), std::get<2>(e), std::get<3>(e));
        std::size_t moved = 0;
        for (const ElemState& e : after) {
            EXPECT_TRUE(std::isfinite(std::get<1>(e)) && std::isfinite(std::get<2>(e)) && std::isfinite(std::get<4>(e)));
            // Counts Elems whose origin no Elem had before. These are the pieces a cut creates,
            // and there must be none when the weights agree.
            moved += origins.count({std::get<0>(e), std::get<1>(e), std::get<2>(e), std::get<3>(e)}) ? 0 : 1;
            if (!unequal) {
                EXPECT_EQ(std::get<4>(e), 1.0);
            }
        }
        if (unequal)
            EXPECT_GT(moved, 0u) << "pieces towards the star";
        else
            EXPECT_EQ(moved, 0u) << "only the averaged interval changes";
    }
}

namespace {

// The grip's Bezier coefficients over each quarter of each face: its pieces are polynomial
// there when they cut the faces at half intervals.
std::vector<double> quarterBeziers(CorvexSurface& surface, uint32_t grip, const Faces& faces)
{
    // A polynomial has one set of Bezier coefficients over a given box, so different sets of Elems
    // give equal lists here exactly when they add up to the same function. Each face adds 4 * 16 =
    // 64 numbers.
    std::vector<double> out;
    const ElementStore& store = requireBFunExtension(surface).elemCache();
    for (const uint32_t face : faces) {
        std::vector<ElementIndex> elems;
        FnBFun fn(&surface);
        for (ElemRef e = fn.getGripHeadElem(grip); e.exists() && elems.size() < 1000; e = e.nextOnGrip())
            if (store.getFace(e.elem()) == face)
                elems.push_back(e.elem());
        const ParamBox box = IFacePos(&surface, static_cast<int32_t>(face)).getParamBox();
        const double sMid = (box.sMin + box.sMax) / 2;
        const double tMid = (box.tMin + box.tMax) / 2;
        // The s half is the outer loop and the t half the inner one. Both lists must be filled in
        // the same order, since they are compared position by position.
        for (const auto& [s0, s1] : {std::pair{box.sMin, sMid}, std::pair{sMid, box.sMax}})
            for (const auto& [t0, t1] : {std::pair{box.tMin, tMid}, std::pair{tMid, box.tMax}}) {
                // Cleared for each quarter because the call below adds the Elems' shares to what
                // the array holds.
                double c[16] = {};
                BezierOrders orders;
                EXPECT_TRUE(accumulateElemBezier(surface, elems.data(), elems.data() + elems.size(),
                                                 ParamBox(ST_PARAMETER, s0, s1, t0, t1), c, 16, orders));
                out.insert(out.end(), c, c + 16);
            }
    }
    return out;
}

void expectSameFunction(const std::vector<double>& a, const std::vector<double>& b, const std::string& what)
{
    // Has to stop on a difference, because the loop below reads both lists by the same index.
    ASSERT_EQ(a.size(), b.size()) << what;
    // The index tells where a mismatch lies: coefficient 100 is in the second face (100 / 64 = 1),
    // quarter 36 / 16 = 2, the upper s half and lower t half, as its coefficient 4.
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 1e-12) << what << ", coefficient " << i;
}

} // namespace

TEST(StarElemCorrector, LocalPiecesAndTheAveragedSpokeReproduceARegularGripsFunction)
{
    for (const bool unequal : {false, true}) {
        cxtest::MeshLayout layout = cxtest::gridLayout(6, 6);
        // A row has seven vertices, so the edge right of column i in row j joins 7j + i and 7j + i
        // + 1. Columns 3 to 5 get interval 2 in all seven rows, which keeps opposite sides of a
        // face equal and puts the change from 1 to 2 at the tested vertex.
        for (int32_t j = 0; unequal && j <= 6; ++j)
            for (int32_t i = 3; i < 6; ++i)
                layout.intervals[{j * 7 + i, j * 7 + i + 1}] = 2.0;
        Mesh m([&](TopologyManip& manip) { return cxtest::buildMesh(manip, layout); });
        m.mesh.columns = m.mesh.rows = 6;
        const int32_t v = m.mesh.gridVert(3, 3);
        const auto grip = static_cast<uint32_t>(v);
        const std::string what = unequal ? "unequal columns" : "unit intervals";

        Faces ring, region, support;
        buildGripElems(m.surface, grip, ring, region, support);
        const std::vector<double> before = quarterBeziers(m.surface, grip, support);
        {
            StarElemCorrector corrector(m.surface);
            corrector.rebuildRegular(grip, support);
        }
        // Shows that the function really was split into more pieces. Without this, a rebuild that
        // did nothing would pass the comparison below.
        EXPECT_GT(elemsOf(m.surface, grip).size(), 16u) << what;
        expectSameFunction(quarterBeziers(m.surface, grip, support), before, what + ", local pieces");

        // The spoke case has to start from the uncut function, so the local pieces are taken off
        // and the Elems laid anew. The next comparison confirms that this restores the same
        // function.
        FnBFun(&m.surface).removeGripElems(grip);
        buildGripElems(m.surface, grip, ring, region, support);
        expectSameFunction(quarterBeziers(m.surface, grip, support), before, what + ", laid again");
        Faces twoFaces;
        // Compass faces 1 and 2 are neighbours, which makes correctGrip choose the spoke case.
        twoFaces.insert(m.compassFace(v, 1));
        twoFaces.insert(m.compassFace(v, 2));
        {
            StarElemCorrector corrector(m.surface);
            corrector.correctGrip(grip, support, twoFaces);
        }
        expectSameFunction(quarterBeziers(m.surface, grip, support), before, what + ", spoke case");
    }
}

TEST(StarElemCorrector, RegularRebuildLeavesATJunctionVertexAlone)
{
    Mesh m([](TopologyManip& manip) { return cxtest::buildTJunctionGrid(manip); });
    const auto tee = static_cast<uint32_t>(m.mesh.vert(4));
    Faces ring, region, support;
    buildGripElems(m.surface, tee, ring, region, support);
    const std::vector<ElemState> before = elemsOf(m.surface, tee);
    // Without Elems the comparison at the end would hold for two empty lists.
    ASSERT_FALSE(before.empty());
    StarElemCorrector corrector(m.surface);
    // All faces holding an Elem are passed as region, so it is the missing fourth link that keeps
    // the Elems, not a face left out.
    corrector.rebuildRegular(tee, facesOf(before));
    EXPECT_EQ(elemsOf(m.surface, tee), before) << "three links: no fourth corner piece to place";
}

TEST(StarElemCorrector, RegularRebuildPlacesLocalPiecesOnRegionFaces)
{
    Mesh m([](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 6, 6); });
    const auto grip = static_cast<uint32_t>(m.mesh.gridVert(3, 3));
    Faces ring, region, support;
    buildGripElems(m.surface, grip, ring, region, support);
    const std::vector<ElemState> before = elemsOf(m.surface, grip);
    StarElemCorrector corrector(m.surface);
    corrector.rebuildRegular(grip, support);
    const std::vector<ElemState> after = elemsOf(m.surface, grip);
    // An empty result would also differ from the list before, and the loop below would then check
    // nothing.
    ASSERT_FALSE(after.empty());
    EXPECT_NE(after, before);
    for (const ElemState& e : after) {
        EXPECT_TRUE(support.contains(std::get<0>(e)));
        EXPECT_TRUE(std::isfinite(std::get<1>(e)) && std::isfinite(std::get<2>(e)) && std::isfinite(std::get<4>(e)));
        // The fourth entry is the origin's turn, which takes the values 0 to 3.
        EXPECT_LE(std::get<3>(e), 3u);
    }
}

TEST(StarElemCorrector, IrregularRebuildRemovesRegionElemsOfACompoundGrip)
{
    Mesh m([](TopologyManip& manip) { return cxtest::buildStarPatch(manip, 5, 2); });
    const auto star = static_cast<uint32_t>(m.mesh.vert(0));
    Faces ring, region, support;
    buildGripElems(m.surface, star, ring, region, support);
    const std::vector<ElemState> before = elemsOf(m.surface, star);
    const Faces all = facesOf(before);
    // Takes faces until at least half are in: 10 of 20, or 3 of 5. The faces left over show
    // whether the rebuild keeps to its region.
    Faces half;
    for (const uint32_t face : all)
        if (half.size() * 2 < all.size())
            half.insert(face);

    cx4::ExGrip& grips = *FnGrip(m.surface).getExtension();
    griptest::giveCompound(grips, static_cast<int32_t>(star), {1, 0, 0, 0, 0});
    // Both are preconditions: the vertex must count as compound, and the grip index must still
    // lead to the star after the extra grip was added.
    ASSERT_TRUE(FnGrip(m.surface).hasCompoundGrip(static_cast<int32_t>(star)));
    ASSERT_EQ(FnGrip(m.surface).getGripVert(static_cast<int32_t>(star)), static_cast<int32_t>(star));
    StarElemCorrector corrector(m.surface);
    corrector.rebuildIrregular(star, half);
    for (const ElemState& e : elemsOf(m.surface, star))
        EXPECT_FALSE(half.contains(std::get<0>(e)));
    // The loop above would also pass if all Elems were gone. The count shows that the faces
    // outside the region kept theirs.
    EXPECT_EQ(facesOf(elemsOf(m.surface, star)).size(), all.size() - half.size());
}

TEST(StarElemCorrector, IrregularRebuildTreatsEverySectorOfAStarAlike)
{
    for (const int32_t valence : {3, 5, 6}) {
        Mesh m([&](TopologyManip& manip) { return cxtest::buildStarPatch(manip, valence, 3); });
        const auto star = static_cast<uint32_t>(m.mesh.vert(0));
        Faces ring, region, support;
        buildGripElems(m.surface, star, ring, region, support);
        ASSERT_FALSE(region.empty());
        const std::vector<ElemState> before = elemsOf(m.surface, star);
        StarElemCorrector corrector(m.surface);
        corrector.rebuildIrregular(star, region);
        const std::vector<ElemState> after = elemsOf(m.surface, star);
        // Sectors are alike before the rebuild too, so the comparison between them means something
        // only if the rebuild changed the Elems.
        EXPECT_NE(after, before) << valence;

        // Faces of sector k are numbered 9k .. 9k + 8: each sector's Elems, moved to sector 0,
        // are the same.
        std::vector<std::vector<ElemState>> bySector(static_cast<std::size_t>(valence));
        for (const ElemState& e : after) {
            const uint32_t face = std::get<0>(e);
            if (!region.contains(face)) {
                EXPECT_EQ(std::count(before.begin(), before.end(), e), 1) << "an Elem off the region faces changed";
            }
            EXPECT_TRUE(std::isfinite(std::get<1>(e)) && std::isfinite(std::get<2>(e)) && std::isfinite(std::get<4>(e)));
            ElemState moved = e;
            // Face 23, for example, is face 23 % 9 = 5 of sector 23 / 9 = 2. After this step Elems
            // at matching places in two sectors have the same face number and can be compared
            // directly.
            std::get<0>(moved) = face % 9;
            bySector[face / 9].push_back(moved);
        }
        for (auto& sector : bySector)
            std::sort(sector.begin(), sector.end());
        // Equality is exact, so a rebuild that treated the sector at the compass start
        // differently, even by rounding, would fail here.
        for (int32_t k = 1; k < valence; ++k)
            EXPECT_EQ(bySector[static_cast<std::size_t>(k)], bySector[0]) << "valence " << valence << ", sector " << k;
    }
}
