// Whole exact refinements checked pointwise: every old grip's blending function must equal the
// sum of the refined grips' functions weighted by that grip's share in each refined grip. The
// functions are B-splines of each grip's inferred knot vector, placed on the faces by the
// grip's support walk and evaluated by the de Boor recursion; points of the old faces reach
// the refined faces through the change tracker.
#include "refine/ExactInsertion.h"

#include "bfun/GripKnots.h"
#include "bfun/StarQueries.h"
#include "cx4/KnotVector"
#include "fixtures/CubicBasis.h"
#include "fixtures/TestMeshes.h"
#include "geometry/ParamBox.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "navigation/FaceRegion.h"
#include "navigation/GripSupport.h"
#include "navigation/IFacePos.h"
#include "navigation/IndexFrame.h"
#include "navigation/MeshCollectors.h"
#include "refine/TopologyEditor.h"
#include "repair/FnGuarantee.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeTracker.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cx4::Comb;
using cx4::CorvexSurface;
using cx4::ExactInsertion;
using cx4::TopologyManip;

constexpr double kExact = 1e-12;
// Lattice positions across a face, as fractions of its sides.
constexpr double kLattice[5] = {0.1, 0.3, 0.5, 0.7, 0.9};

using Point2 = cx4::Point<2, double, 1>;
// Grip -> value of its function at one point.
using GripValues = std::map<int32_t, double>;

// One placement of a grip's function on a face: the cell's frame (grip plane -> face) and the
// knot lines of both directions in the grip plane, twice: an interval the mesh leaves
// undetermined (-1, a ray through a star vertex) is read as 1 in the first and 2 in the second.
// Outside star neighbourhoods the function must not depend on it. Beyond a border with an end
// condition it is read as 0, as the Elems read it (Readings::border).
struct Placement {
    int32_t grip = -1;
    cx4::IndexFrame frame;
    int32_t placements = 1; // of the grip on this face
    std::vector<double> lines[2][2]; // [reading][axis]
};

// What an undetermined interval is read as, twice.
struct Readings {
    double first = 1.0;
    double second = 2.0;
    static Readings border() { return {0.0, 0.0}; }
};

// Knot lines round the anchor from the intervals [W2, W1, E1, E2] (or [S2, S1, N1, N2]).
std::vector<double> knotLines(const cx4::KnotVector& knots, int32_t first, double undetermined)
{
    double k[4];
    for (int32_t i = 0; i < 4; ++i) {
        const double x = knots.mIntervals.data()[first + i];
        k[i] = x < 0.0 ? undetermined : x;
    }
    return {-k[0] - k[1], -k[1], 0.0, k[2], k[2] + k[3]};
}

// The functions' values at a point, how many of them hang on an undetermined interval and how
// many are placed on the face more than once (a support walk that came round to the face
// again at another offset).
struct Evaluated {
    GripValues values;
    int32_t undetermined = 0;
    int32_t ambiguous = 0;
};

// Every live grip's function laid over the faces by its support walk. A grip without a cubic
// knot vector (a star vertex's own grip) has no B-spline; it lives in its star neighbourhood.
struct FunctionLayout {
    std::map<int32_t, std::vector<Placement>> byFace;

    explicit FunctionLayout(CorvexSurface& surface, Readings readings = {})
    {
        const cx4::FnGrip grips(surface);
        for (int32_t g = 0; g < grips.getGripCount(); ++g) {
            if (!grips.isGripAlive(g))
                continue;
            cx4::KnotVector knots;
            cx4::computeGripKnots(surface, static_cast<uint32_t>(g), knots, false);
            if (knots.size() != 8 || knots.mSCount != 4)
                continue;
            Placement p;
            p.grip = g;
            for (int32_t r = 0; r < 2; ++r)
                for (int32_t axis = 0; axis < 2; ++axis)
                    p.lines[r][axis] = knotLines(knots, 4 * axis, r == 0 ? readings.first : readings.second);
            cx4::GripSupport support;
            cx4::computeGripSupport(surface, static_cast<uint32_t>(g), support);
            for (const auto& [face, cells] : support.mFaceCells)
                for (const cx4::SupportCell& cell : cells) {
                    p.frame = cell.mFrame;
                    p.placements = static_cast<int32_t>(cells.size());
                    byFace[static_cast<int32_t>(face)].push_back(p);
                }
        }
    }

    // The value of every function that is not zero at (s, t) of the face.
    Evaluated valuesAt(int32_t face, double s, double t) const
    {
        Evaluated out;
        const auto it = byFace.find(face);
        if (it == byFace.end())
            return out;
        for (const Placement& p : it->second) {
            Point2 q;
            p.frame.inverseTransformPoint({s, t, 1.0}, q);
            double value[2];
            for (int32_t r = 0; r < 2; ++r)
                value[r] = cxtest::cubicBasis(p.lines[r][0], q.x) * cxtest::cubicBasis(p.lines[r][1], q.y);
            if (value[0] != value[1])
                ++out.undetermined;
            if (value[0] != 0.0 && p.placements > 1)
                ++out.ambiguous;
            if (value[0] != 0.0)
                out.values[p.grip] += value[0];
        }
        return out;
    }
};

cx4::ParamBox faceBox(const CorvexSurface& surface, int32_t face)
{
    cx4::IFacePos walk(&surface, face);
    return walk.getParamBox();
}

std::set<int32_t> liveFaces(const CorvexSurface& surface)
{
    std::set<int32_t> out;
    for (auto it = surface.faces().begin(); it != surface.faces().end(); ++it)
        out.insert(static_cast<int32_t>(it.index()));
    return out;
}

// The faces of the star neighbourhoods (n-gons count as stars): there star pieces, not
// B-splines, make up the functions.
std::set<int32_t> starNeighbourhoods(CorvexSurface& surface)
{
    std::set<int32_t> stars;
    cx4::collectStarVerts(surface, stars, true);
    std::set<int32_t> out;
    for (const int32_t v : stars) {
        std::set<uint32_t> faces;
        cx4::gatherStarEntriesOfVert(surface, static_cast<uint32_t>(v), faces);
        for (const uint32_t f : faces)
            out.insert(static_cast<int32_t>(f));
    }
    return out;
}

// Old faces and the old functions' values at their lattice points, taken before refinement.
struct OldLattice {
    struct Sample {
        int32_t face = -1;
        double s = 0.0;
        double t = 0.0;
        Evaluated old;
    };
    std::vector<Sample> samples;
    std::set<int32_t> faces;
};

OldLattice sampleOldFunctions(CorvexSurface& surface, const std::set<int32_t>& faces, Readings readings = {})
{
    const FunctionLayout layout(surface, readings);
    OldLattice out;
    out.faces = faces;
    for (const int32_t f : faces) {
        const cx4::ParamBox box = faceBox(surface, f);
        for (const double a : kLattice)
            for (const double b : kLattice) {
                const double s = box.sMin + a * (box.sMax - box.sMin);
                const double t = box.tMin + b * (box.tMax - box.tMin);
                out.samples.push_back({f, s, t, layout.valuesAt(f, s, t)});
            }
    }
    return out;
}

// What the comparison found, per old face, for the assertions and for a readable failure.
struct LatticeReport {
    int32_t compared = 0;
    int32_t inStarNeighbourhood = 0;
    int32_t notCarried = 0;
    int32_t undetermined = 0;
    int32_t ambiguous = 0;
    // Compared points where a grip the refinement redefined has a function.
    int32_t reachedByRefinedGrips = 0;
    // Old face -> the largest |B_h - sum_g C_g[h] B'_g| over its points and old grips h (then
    // over the points where each function is placed once), and the grips h that differ.
    std::map<int32_t, double> relationOff;
    std::map<int32_t, double> relationOffPlain;
    std::map<int32_t, std::set<int32_t>> differingGrips;
    // Old face -> the largest |sum_g B'_g - 1| over its points with single placements.
    std::map<int32_t, double> unityOff;
    // Old faces with a point where a function is placed more than once.
    std::set<int32_t> placedTwice;

    // The faces where the relation fails; with placedOnce, only at points where every
    // function that is not zero is placed on the face once.
    std::set<int32_t> failing(bool placedOnce) const
    {
        std::set<int32_t> out;
        for (const auto& [face, off] : placedOnce ? relationOffPlain : relationOff)
            if (off > kExact)
                out.insert(face);
        return out;
    }

    std::string describe(const std::set<int32_t>& faces) const
    {
        std::ostringstream out;
        out << compared << " points compared (" << ambiguous << " with a function placed twice on its face, "
            << reachedByRefinedGrips << " reached by refined grips), " << inStarNeighbourhood
            << " in star neighbourhoods, " << notCarried << " not carried, " << undetermined
            << " on undetermined knots\n";
        for (const int32_t f : faces) {
            out << "old face " << f << ": off by " << relationOff.at(f) << " (" << relationOffPlain.at(f)
                << " where each function is placed once) for old grips";
            for (const int32_t h : differingGrips.at(f))
                out << " " << h;
            out << "\n";
        }
        return out.str();
    }
};

// Carries each old lattice point into the refined face that holds it and compares B_h with
// sum_g C_g[h] B'_g there for every old grip h. Grips without a combination are the old grips
// the refinement left alone.
LatticeReport compareRefined(CorvexSurface& surface, cx4::ChangeTracker& tracker, const OldLattice& old,
                             const std::map<int32_t, Comb>& combs, Readings readings = {})
{
    LatticeReport report;
    const FunctionLayout layout(surface, readings);
    const std::set<int32_t> starFaces = starNeighbourhoods(surface);
    const double tol = surface.tolerance();

    // Refined faces by the old face they came from, with their offset there.
    struct Piece {
        int32_t face;
        double u;
        double v;
        cx4::ParamBox box;
    };
    std::map<int32_t, std::vector<Piece>> pieces;
    for (const int32_t f : liveFaces(surface)) {
        double u = 0.0;
        double v = 0.0;
        const cx4::FaceHandle origin = tracker.trackElement(f, u, v);
        if (old.faces.count(origin.index()))
            pieces[origin.index()].push_back({f, u, v, faceBox(surface, f)});
    }

    for (const OldLattice::Sample& sample : old.samples) {
        const Piece* found = nullptr;
        for (const Piece& p : pieces[sample.face]) {
            const double s = sample.s - p.u;
            const double t = sample.t - p.v;
            if (s >= p.box.sMin - tol && s <= p.box.sMax + tol && t >= p.box.tMin - tol && t <= p.box.tMax + tol) {
                found = &p;
                break;
            }
        }
        if (!found) {
            ++report.notCarried;
            continue;
        }
        if (starFaces.count(found->face)) {
            ++report.inStarNeighbourhood;
            continue;
        }
        const Evaluated refined = layout.valuesAt(found->face, sample.s - found->u, sample.t - found->v);
        if (sample.old.undetermined || refined.undetermined) {
            ++report.undetermined;
            continue;
        }
        if (refined.ambiguous) {
            ++report.ambiguous;
            report.placedTwice.insert(sample.face);
        }
        ++report.compared;
        GripValues diff = sample.old.values;
        double unity = -1.0;
        bool reached = false;
        for (const auto& [g, value] : refined.values) {
            unity += value;
            const auto c = combs.find(g);
            if (c == combs.end()) {
                diff[g] -= value;
                continue;
            }
            reached = reached || c->second.size() != 1 || c->second.getWeight(g) != 1.0;
            for (const auto& term : c->second)
                diff[term.key] -= term.value * value;
        }
        report.reachedByRefinedGrips += reached ? 1 : 0;
        double& unityOff = report.unityOff[sample.face];
        if (!refined.ambiguous)
            unityOff = std::max(unityOff, std::fabs(unity));
        double& off = report.relationOff[sample.face];
        double& plain = report.relationOffPlain[sample.face];
        for (const auto& [h, d] : diff) {
            off = std::max(off, std::fabs(d));
            if (!refined.ambiguous)
                plain = std::max(plain, std::fabs(d));
            if (std::fabs(d) > kExact)
                report.differingGrips[sample.face].insert(h);
        }
    }
    return report;
}

// Each refined grip's combination of the grips before the refinement, replayed from the log.
std::map<int32_t, Comb> replayCombinations(cx4::ChangeTracker& tracker)
{
    std::map<int32_t, Comb> combs;
    EXPECT_TRUE(tracker.replayGripCombs(combs)) << "a grip was placed at a point, not by a combination";
    return combs;
}

cx4::ChangeTracker trackFromHere(TopologyManip& manip)
{
    return cx4::ChangeTracker(cx4::ChangeCursor(&manip, manip.changeLog().recordCount(), -1, false));
}

// Old faces outside star neighbourhoods and n-gons.
std::set<int32_t> latticeFaces(CorvexSurface& surface)
{
    std::set<int32_t> faces = liveFaces(surface);
    for (const int32_t f : starNeighbourhoods(surface))
        faces.erase(f);
    std::vector<int32_t> ngons;
    cx4::FnGuarantee(surface).collectNGonFaces(ngons);
    for (const int32_t f : ngons)
        faces.erase(f);
    return faces;
}

// The faces of `faces` that share a vertex with one of `around`.
std::set<int32_t> facesTouching(const CorvexSurface& surface, const std::set<int32_t>& faces,
                                const std::set<int32_t>& around)
{
    cx4::FaceRegion grown(surface, around, 1);
    std::set<int32_t> out;
    for (const int32_t f : grown.faces())
        if (faces.count(f) && !around.count(f))
            out.insert(f);
    return out;
}

// A 16 x 16 grid with a T-junction and a pentagon, refined round the pentagon on the n-gon
// route as the refinement entry drives it.
struct RefinedPentagonGrid {
    CorvexSurface surface;
    TopologyManip manip{surface};
    OldLattice old;
    // The old faces next to the pentagon's star neighbourhood.
    std::set<int32_t> besideTheBlock;
    LatticeReport report;
    int32_t dropped = 0;

    RefinedPentagonGrid()
    {
        cxtest::buildTJunctionPentagonGrid(manip, 16);
        griptest::giveVertGrips(surface);
        manip.commitStep();
        std::vector<int32_t> ngons;
        cx4::FnGuarantee(surface).collectNGonFaces(ngons);
        EXPECT_EQ(ngons.size(), 1u);
        const std::set<int32_t> faces = latticeFaces(surface);
        old = sampleOldFunctions(surface, faces);
        besideTheBlock = facesTouching(surface, faces, starNeighbourhoods(surface));

        cx4::ChangeTracker tracker = trackFromHere(manip);
        ExactInsertion engine(&surface);
        engine.disableSymmetry(manip);
        std::set<int32_t> pending;
        engine.expandPendingFaces({ngons.begin(), ngons.end()}, pending);
        engine.refineFaces(manip, pending);
        engine.flushPlans(manip, true);
        EXPECT_FALSE(engine.failed());
        EXPECT_TRUE(engine.mPending.empty());
        dropped = engine.droppedPieces();
        report = compareRefined(surface, tracker, old, replayCombinations(tracker));
    }
};

// Every old function is the same sum of refined ones at every lattice point where each
// refined function is placed on the face once; the lattice covers every old face outside the
// pentagon's neighbourhood and the border strip, whose functions hang on undetermined knots.
// Points with a function placed more than once lie only beside the refined pentagon.
TEST(RefinementLattice, NGonRouteKeepsEveryFunctionWhereEachIsPlacedOnce)
{
    const RefinedPentagonGrid grid;
    EXPECT_EQ(grid.report.notCarried, 0);
    EXPECT_EQ(grid.report.inStarNeighbourhood, 0);
    EXPECT_GE(grid.report.compared, 25 * 110);
    EXPECT_GT(grid.report.reachedByRefinedGrips, 25 * 20);
    EXPECT_LT(grid.report.ambiguous, 25 * 5);
    for (const int32_t f : grid.report.placedTwice)
        EXPECT_TRUE(grid.besideTheBlock.count(f)) << "old face " << f;
    const std::set<int32_t> failing = grid.report.failing(true);
    EXPECT_TRUE(failing.empty()) << grid.report.describe(failing);
}

// The pentagon becomes a valence-5 star whose quads have unequal opposite sides (0.5 against
// 0.375 in the quad at old corner (10, 10)): their corners lie off their boxes. The grips right
// of it reach such a quad by a diagonal step; walking on from it would place every face beside
// the block again at offsets 0.125 apart. Beside the pentagon too, every function is placed
// once and every old function is the same sum of refined ones.
TEST(RefinementLattice, NGonRouteKeepsEveryFunctionBesideThePentagon)
{
    const RefinedPentagonGrid grid;
    EXPECT_EQ(grid.dropped, 0);
    EXPECT_EQ(grid.report.ambiguous, 0);
    const std::set<int32_t> failing = grid.report.failing(false);
    EXPECT_TRUE(failing.empty()) << grid.report.describe(failing);
}

// A star patch of the valence with six rings of quads per sector, refined round its star on
// the star route as the refinement entry drives it.
struct RefinedStarPatch {
    CorvexSurface surface;
    TopologyManip manip{surface};
    OldLattice old;
    LatticeReport report;
    int32_t dropped = 0;

    explicit RefinedStarPatch(int32_t valence)
    {
        cxtest::buildStarPatch(manip, valence, 6);
        griptest::giveVertGrips(surface);
        manip.commitStep();
        std::set<int32_t> stars;
        cx4::collectStarVerts(surface, stars, false);
        EXPECT_EQ(stars.size(), 1u);
        old = sampleOldFunctions(surface, latticeFaces(surface));

        cx4::ChangeTracker tracker = trackFromHere(manip);
        ExactInsertion engine(&surface);
        engine.runStarPass(manip, stars, false);
        engine.flushPlans(manip, true);
        EXPECT_FALSE(engine.failed());
        EXPECT_TRUE(engine.mPending.empty());
        dropped = engine.droppedPieces();
        report = compareRefined(surface, tracker, old, replayCombinations(tracker));
    }
};

// Star route: outside the star neighbourhood every old function is the same sum of refined
// ones, on both rings of faces between the neighbourhood and the border strip.
TEST(RefinementLattice, StarRouteKeepsEveryFunctionOutsideTheStar)
{
    for (const int32_t valence : {3, 5}) {
        SCOPED_TRACE(valence);
        const RefinedStarPatch patch(valence);
        EXPECT_EQ(patch.dropped, 0);
        EXPECT_EQ(patch.report.notCarried, 0);
        EXPECT_EQ(patch.report.compared, 25 * 12 * valence);
        EXPECT_GT(patch.report.reachedByRefinedGrips, 25 * 4 * valence);
        EXPECT_EQ(patch.report.ambiguous, 0);
        const std::set<int32_t> failing = patch.report.failing(false);
        EXPECT_TRUE(failing.empty()) << patch.report.describe(failing);
    }
}

// The refined functions sum to one round the refined block too (its outer corners once took
// only 35/36 of the old grips). Points where the refined pentagon places a function twice are
// left to the case above.
TEST(RefinementLattice, RefinedFunctionsSumToOne)
{
    for (const int32_t valence : {3, 5}) {
        SCOPED_TRACE(valence);
        const RefinedStarPatch patch(valence);
        for (const auto& [face, off] : patch.report.unityOff)
            EXPECT_LE(off, kExact) << "refined functions on old face " << face;
    }
    const RefinedPentagonGrid grid;
    for (const auto& [face, off] : grid.report.unityOff)
        EXPECT_LE(off, kExact) << "refined functions on old face " << face;
}

// An 8 x 8 grid of unit quads whose border edges carry end condition c (none for c < 0),
// with blocks of faces on its border refined on the n-gon route.
struct RefinedBorderGrid {
    CorvexSurface surface;
    TopologyManip manip{surface};
    OldLattice old;
    LatticeReport report;

    // Faces in `cut` are cut upright between the middles of their lower and upper sides first.
    RefinedBorderGrid(double c, const std::vector<std::pair<int32_t, int32_t>>& cells,
                      const std::vector<std::pair<int32_t, int32_t>>& cut = {})
    {
        const cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 8, 8);
        griptest::giveVertGrips(surface);
        manip.commitStep();
        for (const auto& [i, j] : cut) {
            cx4::TopologyEditor editor(surface);
            const auto side = [&grid, i = i](int32_t row) {
                return grid.edge(grid.gridVertNumber(i, row), grid.gridVertNumber(i + 1, row));
            };
            int32_t a = editor.splitEdge(manip, side(j), -1.0, -1.0).index();
            int32_t b = editor.splitEdge(manip, side(j + 1), -1.0, -1.0).index();
            EXPECT_NE(editor.connectVerts(manip, a, b, grid.gridFace(i, j), -1.0).index(), -1);
            manip.commitStep();
        }
        if (c >= 0.0) {
            for (auto it = surface.edges().begin(); it != surface.edges().end(); ++it) {
                const cx4::EdgeHandle e(static_cast<int32_t>(it.index()), &surface);
                if (e.getFaceCount() != e.getLinkCount())
                    manip.setEndCondition(e.index(), c);
            }
            manip.commitStep();
        }
        old = sampleOldFunctions(surface, liveFaces(surface), Readings::border());

        cx4::ChangeTracker tracker = trackFromHere(manip);
        ExactInsertion engine(&surface);
        engine.disableSymmetry(manip);
        std::set<int32_t> faces;
        for (const auto& [i, j] : cells)
            faces.insert(grid.gridFace(i, j));
        std::set<int32_t> pending;
        engine.expandPendingFaces(faces, pending);
        engine.refineFaces(manip, pending);
        engine.flushPlans(manip, true);
        EXPECT_FALSE(engine.failed());
        EXPECT_EQ(engine.droppedPieces(), 0);
        report = compareRefined(surface, tracker, old, replayCombinations(tracker), Readings::border());
    }
};

// At a border with end condition 0, 1 or 2 (or none) the refinement is exact too: every old
// function, the border grips' included, is the same sum of refined ones at every lattice point
// of every face. The refined mesh keeps the end condition, so the vertex and edge points on the
// border leave the interval beyond it whole (with a positive end condition they once split it,
// and the second row took shares of the border grips' points).
TEST(RefinementLattice, BorderBlocksKeepEveryFunctionUnderEveryEndCondition)
{
    const std::pair<const char*, std::vector<std::pair<int32_t, int32_t>>> cases[] = {
        {"the grid's corner face", {{0, 0}}},
        {"a 2 x 2 block on the border", {{3, 0}, {4, 0}, {3, 1}, {4, 1}}},
        {"a row along two borders", {{0, 0}, {1, 0}, {2, 0}, {0, 1}}},
    };
    for (const double c : {-1.0, 0.0, 1.0, 2.0})
        for (const auto& [name, cells] : cases) {
            SCOPED_TRACE(name);
            SCOPED_TRACE(c);
            const RefinedBorderGrid grid(c, cells);
            EXPECT_EQ(grid.report.notCarried, 0);
            EXPECT_EQ(grid.report.undetermined, 0);
            EXPECT_EQ(grid.report.ambiguous, 0);
            EXPECT_EQ(grid.report.compared, 25 * 64);
            EXPECT_GT(grid.report.reachedByRefinedGrips, 25 * 4);
            const std::set<int32_t> failing = grid.report.failing(false);
            EXPECT_TRUE(failing.empty()) << grid.report.describe(failing);
        }
}

// A refined block of faces (3, r) and (3, r + 1) beside face (4, r) cut upright, inside the
// grid and on its border. Face (3, r + 1) touches the cut face at a corner, and the cut's
// T-junction shortens the interval beyond that corner on the face's lower side only: its face
// point must split each side by its own row. Weighed by one product over all four corners it
// gave the old functions of its corner grips up to 0.0145 less than the refined ones summed.
TEST(RefinementLattice, BlockBesideACutFaceKeepsEveryFunction)
{
    for (const double c : {-1.0, 0.0})
        for (const int32_t r : {3, 0}) {
            SCOPED_TRACE(c);
            SCOPED_TRACE(r);
            const RefinedBorderGrid grid(c, {{3, r}, {3, r + 1}}, {{4, r}});
            EXPECT_EQ(grid.report.notCarried, 0);
            EXPECT_EQ(grid.report.ambiguous, 0);
            const std::set<int32_t> failing = grid.report.failing(false);
            EXPECT_TRUE(failing.empty()) << grid.report.describe(failing);
        }
}

} // namespace
