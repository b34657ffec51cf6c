#include "repair/FaceDisparity.h"

#include "fixtures/SingleFace.h"
#include "foundation/IdSet.h"
#include "navigation/IFacePos.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct DisparityCase {
    std::string name;
    std::vector<double> intervals;
    std::vector<int32_t> offsets;
    uint32_t flags;
    double disparity;
};

class FaceDisparityTest : public ::testing::TestWithParam<DisparityCase> {};

TEST_P(FaceDisparityTest, OfOneFace)
{
    const DisparityCase& c = GetParam();
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh mesh = cxtest::buildSingleFace(manip, c.intervals, c.offsets, c.flags);
    EXPECT_DOUBLE_EQ(cx4::getFaceDisparity(surface, mesh.face(0)), c.disparity);
    cx4::IFacePos fresh(&surface, mesh.face(0));
    EXPECT_DOUBLE_EQ(cx4::computeFaceDisparity(fresh), c.disparity);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, FaceDisparityTest,
    ::testing::Values(
        DisparityCase{"QuadSidesOneTwoOneTwoAndAHalf", {1, 2, 1, 2.5}, {}, 0, 0.5},
        DisparityCase{"QuadMatching", {1, 2, 1, 2}, {}, 0, 0.0},
        DisparityCase{"QuadWiderApartAcross", {1, 2, 3, 2}, {}, 0, 2.0},
        DisparityCase{"TriangleEven", {1, 1, 1}, {}, 0, 0.0},
        DisparityCase{"TriangleOneTwoThree", {1, 2, 3}, {}, 0, 2.0},
        DisparityCase{"PentagonLongestMinusShortest", {1, 4, 2, 0.5, 1}, {}, 0, 3.5},
        // Corner counts 1 and 2, made with T-junction links.
        DisparityCase{"OneCorner", {1, 2, 3}, {0, 1, 1}, 0, 0.0},
        DisparityCase{"TwoCorners", {1, 2, 0.5}, {0, 0, 1}, 0, 1.5},
        // The bottom side runs over a T-junction: 1 + 1.5 against the top's 2.
        DisparityCase{"QuadTJunctionSideSums", {1, 1.5, 1, 2, 1}, {0, 1, 0, 0, 0}, 0, 0.5},
        // Seven links, one turning back: five corners and a reflex one.
        DisparityCase{"ReflexNGon", {1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 2, 0, 0, 0}, 0, -1.0},
        DisparityCase{"ScaledReflexQuad", {2, 1, 1, 1, 1, 2}, {0, 0, 0, 2, 0, 0},
                      cx4::kFaceNunurbs, -1.0},
        // The flag scales quads only: a flagged triangle's sides count as they are, and so do a
        // flagged pentagon's. A flagged n-gon with a reflex corner still has none.
        DisparityCase{"FlaggedTriangle", {1, 2, 3}, {}, cx4::kFaceNunurbs, 2.0},
        DisparityCase{"FlaggedPentagon", {1, 1, 2, 1, 1}, {}, cx4::kFaceNunurbs, 1.0},
        DisparityCase{"FlaggedReflexNGon", {1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 2, 0, 0, 0}, cx4::kFaceNunurbs, -1.0},
        // A reflex quad that is not scaled still has opposite sides: the L with sides
        // 2, 1 + 1 (one run each way of the turn), 1 + 1, 2.
        DisparityCase{"ReflexQuadUnscaled", {2, 1, 1, 1, 1, 2}, {0, 0, 0, 2, 0, 0}, 0, 0.0},
        // Scaled quads answer from their cached side lengths: 2, 3, 4, 1.
        DisparityCase{"ScaledQuadFromCache", {2, 1.5, 1.5, 4, 1}, {0, 0, 1, 0, 0},
                      cx4::kFaceNunurbs, 2.0}),
    [](const ::testing::TestParamInfo<DisparityCase>& info) { return info.param.name; });

TEST(FaceLinksTest, InsertsEveryLinkOfTheFaceAndKeepsOtherMembers)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh mesh = cxtest::buildSingleFace(manip, {1, 1, 1, 1, 1});
    cx4::IdSet set;
    set.insert(1000u);
    cx4::insertFaceLinks(set, surface, mesh.face(0));
    EXPECT_EQ(set.size(), 6);
    EXPECT_TRUE(set.contains(1000u));
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_TRUE(set.contains(static_cast<uint32_t>(mesh.link(0, k)))) << k;
}

} // namespace
