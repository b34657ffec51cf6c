// After an edit only the layouts it dropped are laid again, and a layout the update set aside
// comes back when its face's Elems came back as they were; the surface's layouts must then be
// those a full lay gives on the same functions (a copy with every layout dropped), and the
// conversion must give the surfaces of a conversion of that copy; through knot changes,
// subdivisions, edge splits and undo, round stars under cap types 0 and 1 and T-junctions.
// On a star patch of many rings the update gives back unchecked the layouts it set aside on
// faces it left as they were: those too must equal a full lay.
#include "bfun/FnBFun.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/VertexGrips.h"
#include "navigation/MeshAccess.h"
#include "nurbs/FacePatchLayout.h"
#include "nurbs/FnNurbs.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "refine/TopologyEditor.h"
#include "surface/ChangeNotices.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace cx4;

namespace {

using HPoint = Point<3, double, 1>;

int32_t laidFaces(CorvexSurface& surface)
{
    const auto* patches = dynamic_cast<const ExPatch*>(surface.findExtension(ExPatch::kTypeId));
    int32_t laid = 0;
    for (int32_t f = 0; f < static_cast<int32_t>(surface.faces().size()); ++f)
        laid += isLiveFace(surface, f) && patches && patches->faceGrid(f) != -1;
    return laid;
}


bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameSurface(const FnNurbs::Surface3d& a, const FnNurbs::Surface3d& b, const std::string& what)
{
    ASSERT_EQ(a.mControlPoints.size(), b.mControlPoints.size()) << what;
    for (int d = 0; d < 2; ++d) {
        ASSERT_EQ(a.mOrder[d], b.mOrder[d]) << what;
        ASSERT_EQ(a.mKnots[d].mVec.size(), b.mKnots[d].mVec.size()) << what;
        for (std::size_t k = 0; k < a.mKnots[d].mVec.size(); ++k)
            ASSERT_TRUE(sameBits(a.mKnots[d].mVec[k], b.mKnots[d].mVec[k])) << what;
    }
    for (std::size_t k = 0; k < a.mControlPoints.size(); ++k) {
        const HPoint& p = a.mControlPoints[k];
        const HPoint& q = b.mControlPoints[k];
        ASSERT_TRUE(sameBits(p.x, q.x) && sameBits(p.y, q.y) && sameBits(p.z, q.z) && sameBits(p.w, q.w))
            << what << " point " << k;
    }
}

// Every region's surface equals the one a whole conversion of the copy builds, bit for bit;
// so does a conversion that takes over the held surfaces of regions it finds unchanged (held
// then brought up to date; `built` counts the regions it built).
void expectEqualsFullConversion(CorvexSurface& surface, Geometry& copy, const std::string& what,
                                FnNurbs::Converted& held, std::size_t& built)
{
    FnNurbs mine(&surface), full(&copy);
    const std::size_t count = mine.update().size();
    ASSERT_EQ(full.update().size(), count) << what;
    built = FnNurbs(&surface).convert(held);
    ASSERT_EQ(held.surfaces.size(), count) << what;
    for (uint32_t i = 0; i < count; ++i) {
        FnNurbs::Surface3d a, b;
        mine.getSurface(i, a);
        full.getSurface(i, b);
        expectSameSurface(a, b, what + " region " + std::to_string(i));
        expectSameSurface(held.surfaces[i], b, what + ", regions taken over, region " + std::to_string(i));
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Every live face's layout equals the one laid from scratch on a copy; so does the conversion
// when asked (the layouts already agree bit for bit: once a model is enough).
void expectEqualsFullLay(CorvexSurface& surface, const std::string& what, FnNurbs::Converted* held,
                         std::size_t& built)
{
    getFacePatchLayouts(surface);
    const auto copy = surface.clone();
    FnPatch scratch(copy.get());
    scratch.get()->dropAsideGrids();
    const int32_t faces = static_cast<int32_t>(surface.faces().size());
    for (int32_t f = 0; f < faces; ++f)
        if (const int32_t g = scratch.getFaceGrid(f).index(); g != -1)
            scratch.deleteGrid(g);
    ASSERT_EQ(laidFaces(static_cast<CorvexSurface&>(*copy)), 0);
    getFacePatchLayouts(*copy);
    for (int32_t f = 0; f < faces; ++f) {
        if (!isLiveFace(surface, f))
            continue;
        const PatchGridHandle mine = FnPatch(&surface).getFaceGrid(f);
        const PatchGridHandle full = FnPatch(copy.get()).getFaceGrid(f);
        ASSERT_NE(mine.index(), -1) << what << " face " << f;
        ASSERT_NE(full.index(), -1) << what << " face " << f;
        ASSERT_EQ(mine.getSCount(), full.getSCount()) << what << " face " << f;
        ASSERT_EQ(mine.getTCount(), full.getTCount()) << what << " face " << f;
        for (int32_t k = 0; k <= mine.getSCount() + mine.getTCount() + 1; ++k)
            EXPECT_EQ(mine.knot(k), full.knot(k)) << what << " face " << f;
        for (int32_t c = 0; c < mine.getCellCount(); ++c) {
            const PatchHandle a = mine.cellPatch(c), b = full.cellPatch(c);
            ASSERT_EQ(a.index() == -1, b.index() == -1) << what << " face " << f << " cell " << c;
            if (a.index() == -1)
                continue;
            ASSERT_EQ(a.getPointCount(), b.getPointCount());
            for (int32_t q = 0; q < a.getPointCount(); ++q) {
                const auto u = static_cast<uint16_t>(q % a.firstOrder()), v = static_cast<uint16_t>(q / a.firstOrder());
                const HPoint pa = a.controlPoint(u, v), pb = b.controlPoint(u, v);
                EXPECT_TRUE(pa.x == pb.x && pa.y == pb.y && pa.z == pb.z && pa.w == pb.w)
                    << what << " face " << f << " cell " << c << " point " << q;
            }
        }
    }
    if (held)
        expectEqualsFullConversion(surface, *copy, what, *held, built);
}

int32_t pickLive(std::mt19937& random, const CorvexSurface& surface, bool face)
{
    const int32_t count = static_cast<int32_t>(face ? surface.faces().size() : surface.edges().size());
    for (int32_t tries = 0; tries < 4 * count; ++tries) {
        const int32_t k = static_cast<int32_t>(random() % static_cast<uint32_t>(count));
        if (face ? isLiveFace(surface, k) : isLiveEdge(surface, k))
            return k;
    }
    return -1;
}

} // namespace

TEST(PartialRelay, LayoutsLaidAfterEditsEqualAFullLay)
{
    // Actions: 0 knot change, 1 subdivision, 2 edge split, 3 undo. Cap type 1 round stars
    // update slowly: there, no edge split.
    // Unchecked: whether some layouts must come back unchecked (faces beyond the reach of
    // every edit; the small models have none).
    struct Model {
        const char* name;
        const char* file;
        int32_t capType;
        std::vector<int32_t> actions;
        std::function<void(CorvexSurface&)> build = nullptr;
        bool unchecked = false;
    };
    // Two star patches apart: an edit on one leaves the other's star unrefined and its border
    // grips as they were, so its layouts are not set aside at all (none come back unchecked);
    // each layout laid or checked after an edit still equals a full lay.
    const auto starPatches = [](CorvexSurface& surface) {
        cxtest::buildWithGripsAndBorderEnds(surface, [](TopologyManip& manip) {
            cxtest::buildStarPatch(manip, 3, 2);
            cxtest::buildStarPatch(manip, 5, 2);
        });
    };
    // A grid with four irregular sites: an edit near one lays the grips round it again, and
    // those a few rings out get the pieces they had, so their faces come back unchecked
    // beside faces whose grips got other pieces.
    const auto starGrid = [](CorvexSurface& surface) {
        cxtest::buildWithGripsAndBorderEnds(surface,
                                            [](TopologyManip& manip) { cxtest::buildGridWithStars(manip, 20); });
    };
    const Model models[] = {
        {"stars3and5.cxm, cap type 0", "stars3and5.cxm", G0CAPS, {0, 1, 3, 2}},
        {"stars3and5.cxm, cap type 1", "stars3and5.cxm", G1CAPS, {0, 1, 3}},
        {"tjunctions.cxm", "tjunctions.cxm", G1CAPS, {0, 1, 3, 2}},
        {"two star patches", nullptr, G0CAPS, {0, 1, 3, 0, 2}, starPatches},
        {"grid with stars", nullptr, G0CAPS, {1, 3}, starGrid, true},
    };
    for (const Model& model : models) {
        cxtest::ElemRefresh refresh;
        CorvexSurface surface;
        if (model.build)
            model.build(surface);
        else
            ASSERT_TRUE(surface.readFromString(cxtest::exampleText(model.file))) << model.name;
        surface.capType() = model.capType;
        ASSERT_EQ(FnBFun(&surface).update(), 0) << model.name;
        getFacePatchLayouts(surface);
        // The surfaces as a caller holds them from a conversion before the edits.
        FnNurbs::Converted held;
        ASSERT_EQ(FnNurbs(&surface).convert(held), held.surfaces.size()) << model.name;
        std::size_t built = 0;
        std::mt19937 random(39);
        std::vector<std::unique_ptr<TopologyManip>> done;
        for (const int32_t action : model.actions) {
            const std::string what = std::string(model.name) + ", action " + std::to_string(action);
            if (action == 3) {
                ASSERT_FALSE(done.empty());
                done.back()->replay(false);
                done.pop_back();
            } else {
                auto manip = std::make_unique<TopologyManip>(surface);
                if (action == 0) {
                    const int32_t edge = pickLive(random, surface, false);
                    manip->setInterval(edge, 1.5);
                    logEdgeChange(surface, *manip, edge);
                } else if (action == 1) {
                    TopologyEditor(surface).subdivideFace(*manip, pickLive(random, surface, true));
                } else {
                    TopologyEditor(surface).splitEdge(*manip, pickLive(random, surface, false), -1.0, -1.0);
                }
                manip->commitStep();
                done.push_back(std::move(manip));
            }
            if (FnBFun(&surface).update() != 0) {
                // A refused edit is taken back, as the session does.
                ASSERT_NE(action, 3) << what;
                done.back()->replay(false);
                done.pop_back();
                ASSERT_EQ(FnBFun(&surface).update(), 0) << what;
            }
            expectEqualsFullLay(surface, what, action == model.actions.back() ? &held : nullptr, built);
            if (HasFatalFailure())
                return;
        }
        // Nothing changed since: every surface is taken over, none built, each still in place.
        const std::vector<Print128> prints = held.prints;
        EXPECT_EQ(FnNurbs(&surface).convert(held), 0u) << model.name;
        EXPECT_EQ(held.prints, prints) << model.name;
        if (model.unchecked)
            EXPECT_LT(built, held.surfaces.size()) << model.name << ": every region was built again";
        EXPECT_GT(FnPatch(&surface).get()->restoredFaceGrids(), 0) << model.name << ": no layout set aside came back";
        if (model.unchecked)
            EXPECT_GT(FnPatch(&surface).get()->uncheckedFaceGrids(), 0) << model.name << ": every layout was checked";
    }
}
