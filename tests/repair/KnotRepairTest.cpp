#include "repair/KnotRepair.h"

#include "fixtures/ChannelCapture.h"
#include "fixtures/SingleFace.h"
#include "fixtures/TestMeshes.h"
#include "foundation/Exception.h"
#include "repair/FnGuarantee.h"
#include "repair/RepairServices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Values come in edge iteration order. The single-face tests rely on this being the order in which
// they passed the sides.
std::vector<double> intervalsOf(const cx4::CorvexSurface& surface)
{
    std::vector<double> out;
    for (auto it = surface.edges().begin(); it != surface.edges().end(); ++it)
        out.push_back((*it).KnotInterval);
    return out;
}

// The three vertical edges are tied together through the two quads and must share one value t.
// Starting from 1, 2 and 1, setting the derivative 4(t - 1) + (t / 2 - 1) to zero gives 4.5t = 5,
// so t = 10/9. The horizontal edges already match and stay at 1.
TEST(KnotRepair, TwoQuadsSideBySideShareTheBestVerticalKnot)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    cxtest::MeshLayout layout = cxtest::gridLayout(2, 1);
    layout.intervals[{1, 4}] = 2.0; // the shared vertical edge
    const cxtest::TestMesh mesh = cxtest::buildMesh(build, layout);
    ASSERT_FALSE(cx4::FnGuarantee(surface).check4());

    cxtest::ChannelCapture channels;
    cx4::TopologyManip manip{surface};
    cx4::KnotRepair repair(surface);
    ASSERT_TRUE(repair.run(manip));
    // Silence on the channel shows that the first fit was enough and the uniform one was not
    // tried.
    EXPECT_EQ(channels.debugText(), "");
    EXPECT_TRUE(repair.mNonPositiveEdges.empty());
    // min 2 (t - 1)^2 + (t / 2 - 1)^2
    for (const auto& [a, b] : {std::pair{0, 3}, std::pair{1, 4}, std::pair{2, 5}})
        EXPECT_NEAR(surface.edges()[mesh.edge(a, b)].KnotInterval, 10.0 / 9.0, 1e-12);
    for (const auto& [a, b] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{3, 4}, std::pair{4, 5}})
        EXPECT_NEAR(surface.edges()[mesh.edge(a, b)].KnotInterval, 1.0, 1e-12);
    EXPECT_TRUE(cx4::FnGuarantee(surface).check4());
    manip.replay(false);
    EXPECT_EQ(surface.edges()[mesh.edge(1, 4)].KnotInterval, 2.0);
}

TEST(KnotRepair, MatchingKnotsComeBackAsTheyAreAndNothingIsPrinted)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    cxtest::MeshLayout layout = cxtest::gridLayout(3, 2);
    // These are the three horizontal edges of the first column, one per vertex row, so both faces
    // there match despite the 3.
    layout.intervals[{0, 1}] = layout.intervals[{4, 5}] = layout.intervals[{8, 9}] = 3.0;
    cxtest::buildMesh(build, layout);
    const std::vector<double> before = intervalsOf(surface);
    cxtest::ChannelCapture channels;
    cx4::TopologyManip manip{surface};
    ASSERT_TRUE(cx4::KnotRepair(surface).run(manip));
    EXPECT_EQ(channels.debugText(), "");
    const std::vector<double> after = intervalsOf(surface);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_NEAR(after[i], before[i], 1e-12);
}

// A triangle has no opposite sides, so matching means that its three sides agree.
TEST(KnotRepair, ATriangleGetsThreeEqualSides)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    cxtest::buildSingleFace(build, {1, 2, 4});
    cx4::TopologyManip manip{surface};
    ASSERT_TRUE(cx4::KnotRepair(surface).run(manip));
    const std::vector<double> after = intervalsOf(surface);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NEAR(after[0], after[1], 1e-12);
    EXPECT_NEAR(after[1], after[2], 1e-12);
    EXPECT_TRUE(cx4::FnGuarantee(surface).check4());
}

// A quad whose bottom side is a T-junction run a + b standing against c on top: with knots
// 10, 1 and 0.01 the relative fit drives a below zero; pulling every knot towards 1 does not.
TEST(KnotRepair, ANonPositiveKnotFallsBackToTheUniformSolution)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    const cxtest::TestMesh mesh = cxtest::buildSingleFace(build, {10, 1, 1, 0.01, 1}, {0, 1, 0, 0, 0});
    cxtest::ChannelCapture channels;
    cx4::TopologyManip manip{surface};
    cx4::KnotRepair repair(surface);
    ASSERT_TRUE(repair.run(manip));
    EXPECT_EQ(channels.debugText(), "Trying uniform knot repair\n"
                                    "Using the uniformized results, it's likely an ill-conditioned case\n");
    const std::vector<double> after = intervalsOf(surface);
    ASSERT_EQ(after.size(), 5u);
    const std::vector<double> expected{2.0 / 3.0, 2.0 / 3.0, 1.0, 4.0 / 3.0, 1.0};
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_NEAR(after[i], expected[i], 1e-12) << i;
    // The edge rejected in the first fit stays on record even though the run went on to succeed.
    ASSERT_EQ(repair.mNonPositiveEdges.size(), 1u);
    EXPECT_EQ(*repair.mNonPositiveEdges.begin(), surface.links()[mesh.link(0, 0)].Edge);
}

// With the first side held at 10, c must equal 10 + b. The uniform fit then settles at b = -4 and
// c = 6, so the fallback has a negative knot too and the repair returns false.
TEST(KnotRepair, HeldEdgesThatForceANegativeKnotEverywhereFail)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    const cxtest::TestMesh mesh = cxtest::buildSingleFace(build, {10, 1, 1, 0.01, 1}, {0, 1, 0, 0, 0});
    const std::vector<double> before = intervalsOf(surface);
    cxtest::ChannelCapture channels;
    cx4::TopologyManip manip{surface};
    EXPECT_FALSE(cx4::KnotRepair(surface).repair(manip, {surface.links()[mesh.link(0, 0)].Edge}));
    EXPECT_EQ(channels.debugText(),
              "Trying uniform knot repair\n"
              "The solver added zeroes, repair did not succeed. It's likely a seashell shape.\n");
    EXPECT_EQ(intervalsOf(surface), before);
    EXPECT_EQ(manip.manipCount(), 0);
}

// Solvers standing in for the installed one, to show how repair judges what comes back.
bool solveToNaN(const std::vector<cx::SparseEntry>&, const std::vector<cx::SparseEntry>&,
                const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>&, std::vector<double>& x)
{
    // The number of unknowns is taken from the highest column in A, which must not be empty. A
    // result of the right length leaves the NaN as the one thing to object to.
    int32_t columns = 0;
    for (const cx::SparseEntry& t : A)
        columns = std::max(columns, t.column + 1);
    x.assign(static_cast<size_t>(columns), 1.0);
    x[0] = std::numeric_limits<double>::quiet_NaN();
    return true;
}

bool solveToInfinity(const std::vector<cx::SparseEntry>& C, const std::vector<cx::SparseEntry>& d,
                     const std::vector<cx::SparseEntry>& A, const std::vector<cx::SparseEntry>& b, std::vector<double>& x)
{
    solveToNaN(C, d, A, b, x);
    x[0] = std::numeric_limits<double>::infinity();
    return true;
}

bool solveShort(const std::vector<cx::SparseEntry>&, const std::vector<cx::SparseEntry>&,
                const std::vector<cx::SparseEntry>&, const std::vector<cx::SparseEntry>&, std::vector<double>& x)
{
    // The value is finite and positive, so the short length is the only reason to refuse it.
    x.assign(1, 1.0);
    return true;
}

bool failLeavingX(const std::vector<cx::SparseEntry>&, const std::vector<cx::SparseEntry>&,
                  const std::vector<cx::SparseEntry>&, const std::vector<cx::SparseEntry>&, std::vector<double>&)
{
    return false;
}

struct SolverSwap {
    explicit SolverSwap(cx4::LeastSquaresSolveFn fn) : previous(cx4::installLeastSquaresSolve(fn)) {}
    ~SolverSwap() { cx4::installLeastSquaresSolve(previous); }
    cx4::LeastSquaresSolveFn previous;
};

TEST(KnotRepair, NonFiniteOrMissingSolutionsWriteNothing)
{
    for (const cx4::LeastSquaresSolveFn fn : {&solveToNaN, &solveToInfinity, &solveShort, &failLeavingX}) {
        cx4::CorvexSurface surface;
        cx4::TopologyManip build{surface};
        // The sides 2 and 2.5 disagree, so there is a real repair to do and an unchanged surface
        // is a meaningful result.
        cxtest::buildSingleFace(build, {1, 2, 1, 2.5});
        const std::vector<double> before = intervalsOf(surface);
        SolverSwap swap(fn);
        cxtest::ChannelCapture channels;
        cx4::TopologyManip manip{surface};
        EXPECT_FALSE(cx4::KnotRepair(surface).run(manip));
        EXPECT_EQ(intervalsOf(surface), before);
        EXPECT_EQ(manip.manipCount(), 0);
    }
}

// A null solver is reported by an exception with a readable message, unlike a failed solve, which
// returns false. FAIL covers the case in which the run returns normally.
TEST(KnotRepair, WithoutASolverTheRepairSaysWhatIsMissing)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip build{surface};
    cxtest::buildSingleFace(build, {1, 2, 1, 2.5});
    SolverSwap swap(nullptr);
    cx4::TopologyManip manip{surface};
    try {
        cx4::KnotRepair(surface).run(manip);
        FAIL() << "no exception";
    } catch (const cxex& e) {
        EXPECT_EQ(e.getMessage(), "The sparse least-squares solve (fitting) is not available in this build of the kernel");
    }
}

} // namespace
