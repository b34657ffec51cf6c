/*
 * Exercises the modeler singleton on small surfaces: size check, scaling, scene size, text import
 * and conversion to NURBS surfaces and on to the host's B-spline form. The fixture resets the
 * shared message box log before and after a test and destroys the instance at the end, so neither
 * warnings nor modeler state carry over. Failures are observed through return values together with
 * that log, or through captured debug text for conversions. The conversion tests run one surface
 * twice, once into a result kept from before and once from scratch, and demand identical output.
 */
#include "appl/Modeler.h"

#include "addin/Feature.h"
#include "bfun/FnBFun.h"
#include "fixtures/ChannelCapture.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/KnotLine.h"
#include "grips/FnGrip.h"
#include "fixtures/SurfaceWithGrips.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/EndConditions.h"
#include "fixtures/VertexGrips.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "platform/WinShimsDialogs.h"
#include "repair/ModelTextCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Pt = cx4::Point<3, double, 1>;

class ModelerTest : public ::testing::Test {
protected:
    ModelerTest()
    {
        // The message box log is global to the process, so it is emptied before the test body; the
        // exact counts checked below depend on it.
        cxplat::resetDialogs();
        cxplat::setDialogEcho(false);
    }
    ~ModelerTest() override
    {
        // Destroying the singleton here gives the next test a new modeler even when this one
        // stopped early at a failed ASSERT.
        cxModeler::DestroyInstance();
        cxplat::resetDialogs();
    }
    cxModeler& modeler() { return *cxModeler::GetInstance(); }
};

// Builds a surface the checks can measure and convert: topology first, then end conditions on the
// border, then grips on the vertices that exist by then. The manip refers to the heap object,
// whose address stays the same when the pointer is returned, so the reference holds until the
// manip is destroyed.
std::unique_ptr<cx4::CorvexSurface> grid(int32_t columns = 2, int32_t rows = 2)
{
    auto surface = std::make_unique<cx4::CorvexSurface>();
    cx4::TopologyManip build(*surface);
    cxtest::buildRegularGrid(build, columns, rows);
    cxtest::addBoundaryEndConditions(build);
    cxtest::addVertexGrips(*surface);
    return surface;
}

TEST_F(ModelerTest, TheInstanceIsMadeOnceAndAgainAfterItsDestruction)
{
    cxModeler* first = cxModeler::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cxModeler::GetInstance(), first);
    cxModeler::DestroyInstance();
    // Only non-null is checked: the allocator may hand out the old address again, so a comparison
    // with the first pointer would prove nothing.
    EXPECT_NE(cxModeler::GetInstance(), nullptr);
}

// A control point on one axis at the given value, the other at the origin.
TEST_F(ModelerTest, TheSizeCheckAllowsExactly500OnEveryAxisAndWarnsBeyond)
{
    struct Case {
        int axis;
        double value;
        bool passes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limit is inclusive on both sides of zero: 500 and -500 pass, while a millionth beyond
    // either warns. NaN is expected to pass without a dialog.
    for (const Case& c : {Case{0, 500.0, true}, Case{1, -500.0, true}, Case{2, 500.0, true}, Case{0, 500.000001, false},
                          Case{1, -500.000001, false}, Case{2, 500.000001, false}, Case{0, nan, true}}) {
        // Without this reset a warning from an earlier case would still be in the log and break
        // both the empty check and the count of one.
        cxplat::resetDialogs();
        Pt p{0, 0, 0, 1};
        (c.axis == 0 ? p.x : c.axis == 1 ? p.y : p.z) = c.value;
        cxtest::SurfaceWithGrips surface({Pt{0, 0, 0, 1}, p});
        EXPECT_EQ(modeler().CheckSize(&surface.surface), c.passes) << c.axis << " " << c.value;
        if (c.passes) {
            EXPECT_TRUE(cxplat::messageBoxLog().empty());
            continue;
        }
        // An ASSERT, because front() on an empty log would be undefined behaviour.
        ASSERT_EQ(cxplat::messageBoxLog().size(), 1u);
        const cxplat::MessageBoxRecord& box = cxplat::messageBoxLog().front();
        EXPECT_EQ(box.caption, L"Quarlo: Create Geometry Error");
        EXPECT_EQ(box.text, L"The Corvex surface may not be visible because it is too large.\n"
                            L"Please check that you selected the proper units in the Import Options dialog "
                            L"when opening the file.");
        EXPECT_EQ(box.style, MB_ICONEXCLAMATION);
        EXPECT_EQ(box.owner, nullptr);
    }
    // Null is refused, whereas a surface without control points passes: it has nothing that could
    // be too large, and its box reports no axes.
    EXPECT_FALSE(modeler().CheckSize(nullptr));
    cx4::CorvexSurface empty;
    EXPECT_TRUE(modeler().CheckSize(&empty));
    EXPECT_EQ(modeler().ComputeSurfaceBox(&empty).mAxes, 0);
}

TEST_F(ModelerTest, ARecordPassesWhenEverySurfacePassesAndWarnsOnce)
{
    EXPECT_FALSE(modeler().CheckFeatureSize(nullptr));
    cxFeature record;
    // A record without surfaces has none that fails, so it passes.
    EXPECT_TRUE(modeler().CheckFeatureSize(&record));
    // Both surfaces break the limit of 500, one with 600 on x and the other with -700 on z, so a
    // warning per surface would show up as two log entries.
    auto big = std::make_unique<cxtest::SurfaceWithGrips>(std::vector<Pt>{{600, 0, 0, 1}});
    auto bigger = std::make_unique<cxtest::SurfaceWithGrips>(std::vector<Pt>{{0, 0, -700, 1}});
    // The record owns plain surfaces: copy the grips' surfaces over by text.
    for (auto* source : {&big->surface, &bigger->surface}) {
        std::string text;
        source->writeToString(text);
        auto surface = std::make_unique<cx4::CorvexSurface>();
        ASSERT_TRUE(surface->readFromString(text));
        record.AddSurface(std::move(surface));
    }
    // One failing surface already fails the record; the count that follows shows that the second
    // one adds no further dialog.
    EXPECT_FALSE(modeler().CheckFeatureSize(&record));
    EXPECT_EQ(cxplat::messageBoxLog().size(), 1u);
}

TEST_F(ModelerTest, ScalingMovesEveryControlPointAboutTheOriginAndOnlyForAPositiveFactor)
{
    auto surface = grid();
    const cx4::ParamBox before = modeler().ComputeSurfaceBox(surface.get());
    // Makes sure the box is a filled one; an empty surface gives 0 here, and comparing its limits
    // would say nothing about scaling.
    ASSERT_EQ(before.mAxes, 7);
    // NaN stands beside zero and the negative factor because it compares false with everything: a
    // guard written as factor <= 0 would let it through and spoil every coordinate.
    for (double factor : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
        modeler().ScaleSurface(factor, surface.get());
        const cx4::ParamBox same = modeler().ComputeSurfaceBox(surface.get());
        EXPECT_EQ(same.sMax, before.sMax) << factor;
        EXPECT_EQ(same.tMax, before.tMax) << factor;
    }
    modeler().ScaleSurface(0.001, surface.get());
    const cx4::ParamBox scaled = modeler().ComputeSurfaceBox(surface.get());
    // Scaled values are compared within a few units in the last place, since scaling may round
    // differently from the product here. The refused factors above need exact equality because
    // nothing may have moved.
    EXPECT_DOUBLE_EQ(scaled.sMax, before.sMax * 0.001);
    EXPECT_DOUBLE_EQ(scaled.tMax, before.tMax * 0.001);
    EXPECT_DOUBLE_EQ(scaled.sMin, before.sMin * 0.001);
    // Passes by not crashing: a null surface is ignored even with a valid factor.
    modeler().ScaleSurface(2.0, nullptr);
}

TEST_F(ModelerTest, SceneSizeIsTheDiagonalOfTheControlPointsAndZeroWithoutAny)
{
    // The diagonal from (0, 0, 0) to (3, 4, 0) is sqrt(9 + 16) = 5.
    cxtest::SurfaceWithGrips surface({{0, 0, 0, 1}, {3, 4, 0, 1}});
    EXPECT_DOUBLE_EQ(cxModeler::SceneSizeOf({&surface.surface}), 5.0);
    // Homogeneous points are made affine first.
    cxtest::SurfaceWithGrips weighted({{0, 0, 0, 1}, {6, 8, 0, 2}});
    // (6, 8, 0) with weight 2 is the affine point (3, 4, 0), so the diagonal is 5 again; without
    // the division it would be 10. The null entry is skipped.
    EXPECT_DOUBLE_EQ(cxModeler::SceneSizeOf({&weighted.surface, nullptr}), 5.0);

    cx4::CorvexSurface empty;
    cxtest::SurfaceWithGrips noPoints({});
    EXPECT_EQ(cxModeler::SceneSizeOf({}), 0.0);
    // With no control point at all the size must be a plain 0, not the difference of an empty
    // box's untouched limits.
    EXPECT_EQ(cxModeler::SceneSizeOf({&empty, &noPoints.surface, nullptr}), 0.0);

    cxFeature record;
    EXPECT_EQ(modeler().GetSceneSize(record), 0.0);
}

TEST_F(ModelerTest, TextThatIsNoModelShowsTheLoadErrorAndGivesNoSurface)
{
    EXPECT_EQ(modeler().ParseSurface("this is not a model\n"), nullptr);
    ASSERT_EQ(cxplat::messageBoxLog().size(), 1u);
    EXPECT_EQ(cxplat::messageBoxLog()[0].caption, L"File load error");
    EXPECT_EQ(cxplat::messageBoxLog()[0].text, L"There was an error in Quarlo while loading that file.");
    EXPECT_EQ(cxplat::messageBoxLog()[0].style, MB_ICONERROR);

    std::string text;
    grid()->writeToString(text);
    const auto surface = modeler().ParseSurface(text);
    ASSERT_NE(surface, nullptr);
    std::string again;
    surface->writeToString(again);
    // Writing the parsed surface again must give the same text, which compares the whole model
    // without walking its elements.
    EXPECT_EQ(again, text);
    // The log was not cleared after the failure above, so a count still at 1 means the successful
    // parse showed no dialog.
    EXPECT_EQ(cxplat::messageBoxLog().size(), 1u);
}

// A number the import cannot read would put a default in place of a grip's coordinate: the
// model is refused with the load error, and the report names the line and the text.
TEST_F(ModelerTest, TextWithAnUnreadableNumberIsRefusedAndTheReportNamesIt)
{
    std::string text;
    grid()->writeToString(text);
    // The search includes the preceding newline so that it matches only at the start of a line;
    // adding 1 steps over it to the record itself.
    const std::size_t grip = text.find("\n0g ") + 1;
    const uint64_t line = 1 + static_cast<uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(grip), '\n'));
    // Only the record's text is replaced and its newline stays, so later lines keep their numbers.
    // -1e400 is well formed but beyond the range of a double, which ends near 1.8e308.
    text.replace(grip, text.find('\n', grip) - grip, "0g 4 4 -1e400 7");
    cx4::ModelTextCheck report;
    EXPECT_EQ(modeler().ParseSurface(text, &report), nullptr);
    ASSERT_EQ(cxplat::messageBoxLog().size(), 1u);
    EXPECT_EQ(cxplat::messageBoxLog()[0].text, L"There was an error in Quarlo while loading that file.");
    EXPECT_EQ(report.unreadNumberCount, 1u);
    ASSERT_EQ(report.unreadNumbers.size(), 1u);
    EXPECT_EQ(report.unreadNumbers[0].line, line);
    EXPECT_NE(report.unreadNumbers[0].text.find("\"-1e400\""), std::string::npos);
}

// Makes a single-span patch whose knot vectors hold order - 1 zeros followed by order - 1 ones:
// order 4 gives 0 0 0 1 1 1, order 3 gives 0 0 1 1. The caller must supply order0 * order1 points,
// with the first direction running fastest.
cxModeler::NurbsSurface bezierPatch(int32_t order0, int32_t order1, const std::vector<Pt>& points)
{
    cxModeler::NurbsSurface surface;
    const auto knots = [](int32_t order) {
        std::vector<double> k(static_cast<std::size_t>(order - 1), 0.0);
        k.resize(static_cast<std::size_t>(2 * (order - 1)), 1.0);
        return k;
    };
    surface.setData(knots(order0), knots(order1), order0, order1, false, false);
    surface.mControlPoints = points;
    return surface;
}

TEST_F(ModelerTest, TheHostFormHasClassicKnotsAndPositionsWithTheirWeights)
{
    // The inner loop runs over i, so point (i, j) has index i + 4 * j, and index 5 is the point
    // (1, 1).
    std::vector<Pt> points;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            points.push_back({double(i), double(j), double(i * j), 1.0});
    // A rational point: the kernel's homogeneous (wx, wy, wz, w).
    points[5] = {2.0, 4.0, 6.0, 2.0};
    // One direction cubic, the other quadratic, to tell the counts apart.
    std::vector<Pt> narrow(points.begin(), points.begin() + 12);
    const cxModeler::NurbsSurface cubic = bezierPatch(4, 3, narrow);
    ASSERT_EQ(cubic.mKnots[0].mVec, (std::vector<double>{0, 0, 0, 1, 1, 1}));
    ASSERT_TRUE(cubic.isValid());

    cxHostBspline host;
    ASSERT_TRUE(cxModeler::MakeHostBspline(cubic, host));
    // The host form repeats the first and the last knot once more: six knots become eight, which
    // is the number of points plus the order, 4 + 4.
    EXPECT_EQ(host.uKnots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(host.vKnots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(host.properties, (std::vector<LONG>{4, 3, 3, 4, 0, 0, 4}));
    ASSERT_EQ(host.points.size(), 12u * 4u);
    // Point 5 starts at 5 * 4 = 20. Its homogeneous (2, 4, 6, 2) is divided by the weight to (1,
    // 2, 3), and the weight 2 is kept as the fourth number.
    EXPECT_EQ(std::vector<double>(host.points.begin() + 20, host.points.begin() + 24),
              (std::vector<double>{1.0, 2.0, 3.0, 2.0}));
    EXPECT_EQ(std::vector<double>(host.points.begin() + 4, host.points.begin() + 8),
              (std::vector<double>{1.0, 0.0, 0.0, 1.0}));

    cxModeler::NurbsSurface invalid;
    // The host object still holds the points of the successful conversion, so this also shows that
    // a failure clears the output.
    EXPECT_FALSE(cxModeler::MakeHostBspline(invalid, host));
    EXPECT_TRUE(host.points.empty());
}

// A caller that keeps its last conversion gets what a conversion from scratch gives after
// each edit (a held surface taken over after a grip move or a knot change would be stale),
// and keeps nothing where no surface can be made.
TEST_F(ModelerTest, AConversionTakingOverHeldSurfacesGivesTheSurfacesOfAFreshOne)
{
    // An edit made between two conversions, the name printed when its case fails, and whether
    // surfaces are expected afterwards.
    struct Case {
        const char* name;
        std::function<void(cx4::CorvexSurface&, cx4::TopologyManip&)> edit;
        bool converts;
    };
    const Case cases[] = {
        {"nothing changed", [](cx4::CorvexSurface&, cx4::TopologyManip&) {}, true},
        {"a grip moved",
         [](cx4::CorvexSurface& s, cx4::TopologyManip& manip) {
             cx4::FnGrip grips(s);
             cx4::FnGrip::GripPoint p = grips.getGripPoint(5);
             p.z += 0.5;
             grips.moveGripLogged(manip, 5, p);
         },
         true},
        {"a knot interval changed",
         [](cx4::CorvexSurface& s, cx4::TopologyManip& manip) { ASSERT_TRUE(cxtest::setKnotLine(s, manip, 0, 2.0)); },
         true},
        {"an interval of zero, repaired",
         [](cx4::CorvexSurface& s, cx4::TopologyManip& manip) {
             // Setting the interval is followed by logging the edge as changed, so the next update
             // learns which edge to look at again.
             manip.setInterval(0, 0.0);
             cx4::logEdgeChange(s, manip, 0);
         },
         true},
    };
    cxtest::ElemRefresh refresh;
    for (const Case& c : cases) {
        // Made anew for each case, so a report is counted against the edit that caused it.
        const cxtest::DebugCapture reports;
        // Regions round two stars.
        const auto surface = std::make_unique<cx4::CorvexSurface>();
        ASSERT_TRUE(surface->readFromString(cxtest::exampleText("stars3and5.cxm")));
        surface->capType() = cx4::G0CAPS; // the quicker update
        cx4::FnNurbs::Converted held;
        modeler().ConvertToNurbs(*surface, held);
        // Several surfaces are needed so that an edit can leave some reusable while others go
        // stale.
        ASSERT_GT(held.surfaces.size(), 1u) << c.name;
        {
            cx4::TopologyManip manip(*surface);
            // A failed ASSERT inside an edit returns from that lambda only; the test is marked as
            // failed but the rest of this case still runs.
            c.edit(*surface, manip);
            manip.commitStep();
        }
        // Brings the surface up to date after the edit, before either conversion, so that both
        // start from the same state.
        cx4::FnBFun(surface.get()).update();
        // Passes in the result from before the edit, which is where a stale surface could be taken
        // over; the call after it starts with nothing held and serves as the reference.
        modeler().ConvertToNurbs(*surface, held);
        const std::vector<cxModeler::NurbsSurface> fresh = modeler().ConvertToNurbs(*surface);
        ASSERT_EQ(held.surfaces.size(), fresh.size()) << c.name;
        ASSERT_EQ(held.prints.size(), fresh.size()) << c.name;
        // Equal counts alone would also hold if both conversions gave nothing.
        EXPECT_EQ(!fresh.empty(), c.converts) << c.name;
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            const cxModeler::NurbsSurface& a = held.surfaces[i];
            const cxModeler::NurbsSurface& b = fresh[i];
            EXPECT_TRUE(b.isValid()) << c.name;
            EXPECT_EQ(a.mKnots[0].mVec, b.mKnots[0].mVec) << c.name;
            EXPECT_EQ(a.mKnots[1].mVec, b.mKnots[1].mVec) << c.name;
            ASSERT_EQ(a.mControlPoints.size(), b.mControlPoints.size()) << c.name;
            for (std::size_t k = 0; k < a.mControlPoints.size(); ++k) {
                const Pt& p = a.mControlPoints[k];
                const Pt& q = b.mControlPoints[k];
                // Compared exactly, not within a tolerance: a small difference would mean that a
                // surface from before the edit was kept.
                EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w) << c.name << " point " << k;
            }
        }
        EXPECT_EQ(reports.count(), 0u) << c.name << ": " << (reports.count() ? reports.texts()[0] : "");
    }
    // No surface to make: nothing held stays behind as if it were current.
    const auto surface = grid(3, 3);
    cx4::FnNurbs::Converted held;
    modeler().ConvertToNurbs(*surface, held);
    // The held result must be filled first, or finding it empty after the next conversion would
    // show nothing.
    ASSERT_FALSE(held.surfaces.empty());
    cx4::CorvexSurface empty;
    modeler().ConvertToNurbs(empty, held);
    EXPECT_TRUE(held.surfaces.empty() && held.prints.empty());
}

// A surface whose blending-function update refuses (a column of edges below the size limit)
// converts to nothing: no surface from layouts the update never laid, no internal failure
// report, what an earlier conversion held dropped, and one line saying the surface is refused
// and why.
TEST_F(ModelerTest, ARefusedUpdateConvertsToNothingAndSaysWhy)
{
    cxtest::ElemRefresh refresh;
    cx4::FnNurbs::Converted held;
    // The temporary grid is destroyed at the end of this statement, while the held result is still
    // used afterwards.
    modeler().ConvertToNurbs(*grid(3, 3), held);
    ASSERT_FALSE(held.surfaces.empty());
    cx4::CorvexSurface surface;
    cxtest::buildWithGripsAndBorderEnds(surface, [](cx4::TopologyManip& m) {
        cxtest::MeshLayout layout = cxtest::gridLayout(3, 3);
        // The layout has four vertices to a row, so these are edges 0-1, 4-5, 8-9 and 12-13: the
        // first column's edge in every row, all given the same tiny interval.
        for (int32_t j = 0; j <= 3; ++j)
            layout.intervals[{4 * j, 4 * j + 1}] = 1e-9;
        cxtest::buildMesh(m, layout);
    });
    surface.capType() = cx4::G0CAPS;
    const std::string refused = "NURBS conversion: the surface is refused: an edge is below the size limit or the "
                                "refinement could not finish; no NURBS surfaces are made.\n";
    // Both captures start after the successful conversion, so they see only what the refused
    // surface causes.
    const cxtest::DebugCapture reports;
    cxtest::ChannelCapture lines;
    EXPECT_EQ(modeler().ConvertToNurbs(surface, held), 0u);
    EXPECT_TRUE(held.surfaces.empty() && held.prints.empty() && held.regions.empty());
    EXPECT_EQ(lines.debugText(), refused);
    // Asked again, as the import's summary does: the update answers its refusal without running.
    lines.clear();
    // This form takes no held result, so the refusal has to show in the returned list, and the
    // same line must be written again although nothing was recomputed.
    EXPECT_TRUE(modeler().ConvertToNurbs(surface).empty());
    EXPECT_EQ(lines.debugText(), refused);
    EXPECT_EQ(reports.count(), 0u) << (reports.count() ? reports.texts()[0] : "");
}

} // namespace
