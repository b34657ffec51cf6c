// The older mesh's parameter-point store: range records carried forwards and backwards,
// points completed across a face split, and duplicates merged to one point per location.
#include "fixtures/ConsoleCapture.h"
#include "fixtures/LegacyMeshes.h"
#include "legacy/AroundFaceIterator.h"
#include "legacy/Corvex.h"
#include "legacy/ParamPointSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using cx::FaceParameter;
using cx::ParamBox;
using cx::ParamRangeList;

ParamBox box(double s0, double s1, double t0, double t1, int32_t kind = ParamBox::BOTH)
{
    ParamBox b(s0, s1, t0, t1);
    b.kind = kind;
    return b;
}

TEST(LegacyParamRange, BoundsTolerancesAndTheFirstRecord)
{
    // Face 3's region [1, 2] x [0, 1] went to face 7 unturned, face 3's (1, 0) its origin;
    // a later record of the same region to face 8 never wins.
    ParamRangeList list;
    list.add(3, 7, 1.0, 0.0, 0, box(1, 2, 0, 1));
    list.add(3, 8, 0.0, 0.0, 0, box(0, 2, 0, 1));
    struct Case {
        double s;
        uint32_t face;
    };
    for (const Case c : {Case{2.0, 7}, Case{2.0 + 0.9e-10, 7}, Case{2.0 + 2e-10, 3}, Case{1.0 - 0.9e-10, 7},
                         Case{1.0 - 2e-10, 8}, Case{1.5, 7}}) {
        FaceParameter p(c.s, 0.5, 3, 9);
        list.locate(p);
        EXPECT_EQ(p.face, c.face) << c.s;
        if (c.face == 7) {
            EXPECT_EQ(p.s, c.s - 1.0) << c.s;
            EXPECT_EQ(p.side, 0u);
        }
    }
    FaceParameter none(1.5, 0.5, cx::NO_FACE);
    list.locate(none);
    EXPECT_EQ(none, FaceParameter(1.5, 0.5, cx::NO_FACE));
    FaceParameter other(1.5, 0.5, 4);
    list.locate(other);
    EXPECT_EQ(other, FaceParameter(1.5, 0.5, 4));
}

TEST(LegacyParamRange, OrientationsAndTheirInverses)
{
    // (1.25, 0.5) about the origin (1, 2): u = 0.25, v = -1.5.
    struct Case {
        int32_t orientation;
        double s, t;
        int32_t inverse;
    };
    for (const Case c :
         {Case{0, 0.25, -1.5, 0}, Case{1, -0.25, 1.5, 1}, Case{2, -1.5, -0.25, 3}, Case{3, 1.5, 0.25, 2}}) {
        double s = 1.25;
        double t = 0.5;
        cx::transformFaceParameter(c.orientation, 1.0, 2.0, s, t);
        EXPECT_EQ(s, c.s) << c.orientation;
        EXPECT_EQ(t, c.t) << c.orientation;

        const cx::ParamRange range{1, 2, c.orientation, 1.0, 2.0, box(1, 1.5, 0, 1)};
        const cx::ParamRange back = range.inverted();
        EXPECT_EQ(back.face, 2u);
        EXPECT_EQ(back.target, 1u);
        EXPECT_EQ(back.orientation, c.inverse);
        cx::transformFaceParameter(back.orientation, back.originS, back.originT, s, t);
        EXPECT_EQ(s, 1.25) << c.orientation;
        EXPECT_EQ(t, 0.5) << c.orientation;
        // The inverted box is the image of the region: its corners' images bound it.
        for (const auto& [cs, ct] : {std::pair{1.0, 0.0}, std::pair{1.5, 1.0}}) {
            double is = cs;
            double it = ct;
            cx::transformFaceParameter(c.orientation, 1.0, 2.0, is, it);
            EXPECT_TRUE(back.box.contains(is, it)) << c.orientation;
            EXPECT_FALSE(back.box.containsStrictly(is, it)) << c.orientation;
        }
        EXPECT_EQ(back.inverted().orientation, c.orientation);
        EXPECT_EQ(back.inverted().originS, 1.0);
        EXPECT_EQ(back.inverted().originT, 2.0);
    }

    // A record that tests s only carries a point whatever its t; carried back, its inverted
    // box tests both axes, so only points of the region's image return.
    ParamRangeList list;
    list.add(1, 2, 0.0, 0.0, 0, box(0, 1, 0, 0, ParamBox::S_INTERVAL));
    FaceParameter p(0.5, 5.0, 1);
    list.locate(p);
    EXPECT_EQ(p, FaceParameter(0.5, 5.0, 2));
    list.locateConverted(p);
    EXPECT_EQ(p.face, 2u);
    FaceParameter onImage(0.5, 0.0, 2);
    list.locateConverted(onImage);
    EXPECT_EQ(onImage, FaceParameter(0.5, 0.0, 1));
}

TEST(LegacyParamRange, FacesMappedBack)
{
    // Face 3 split into 3 and 7: a set holding both keeps 3 once; 9 has no record.
    ParamRangeList split;
    split.add(3, 3, 0, 0, 0, box(0, 1, 0, 1));
    split.add(3, 7, 1, 0, 0, box(1, 2, 0, 1));
    cx4::sorted_vector<uint32_t> faces;
    for (const uint32_t f : {3u, 7u, 9u})
        faces.insert(f);
    split.mapFacesBack(faces);
    EXPECT_EQ(std::vector<uint32_t>(faces.begin(), faces.end()), (std::vector<uint32_t>{3, 9}));

    // Through the store's lists newest first: 8 came from 5, which came from 2.
    cx::ParamPointSet store;
    store.mTracking = true;
    ParamRangeList first;
    first.add(2, 5, 0, 0, 0, box(0, 1, 0, 1));
    ParamRangeList second;
    second.add(5, 8, 0, 0, 0, box(0, 1, 0, 1));
    store.record(first);
    store.record(second);
    cx4::sorted_vector<uint32_t> later;
    later.insert(8u);
    store.mapFacesBack(later);
    EXPECT_EQ(std::vector<uint32_t>(later.begin(), later.end()), std::vector<uint32_t>{2});
}

TEST(LegacyParamPointSet, PointsTrackingAndInvalidation)
{
    cx::ParamPointSet store;
    EXPECT_FALSE(store.mTracking);
    EXPECT_FALSE(store.mRecording);
    EXPECT_EQ(store.addPoint({0.5, 0.25, 4, 3}, 0), 0u);
    EXPECT_EQ(store.addPoint({0.75, 0.5, 6}, 1), 1u);
    EXPECT_EQ(store.addPoint({0.75, 0.5, 6}, 2), 2u);
    EXPECT_EQ(store.mPoints[0].first, FaceParameter(0.5, 0.25, 4, 3));
    EXPECT_EQ(store.mPoints[0].second, FaceParameter());
    EXPECT_FALSE(store.mPoints[2].first.isValid() || store.mPoints[2].second.isValid());

    ParamRangeList list;
    list.add(4, 5, 0.5, 0.0, 1, box(0, 1, 0, 1));
    store.record(list); // not tracking: ignored
    EXPECT_TRUE(store.mRangeLists.empty());
    EXPECT_FALSE(store.point(0, 1, nullptr, nullptr).isValid()); // not tracking

    store.mTracking = true;
    store.record(list);
    ASSERT_EQ(store.mRangeLists.size(), 1u);
    for (const int which : {-1, 2})
        EXPECT_EQ(store.point(0, which, nullptr, nullptr), FaceParameter()) << which;
    EXPECT_EQ(store.point(3, 0, nullptr, nullptr), FaceParameter());
    // Completed on demand: forwards for a point given before, backwards for one given after.
    EXPECT_EQ(store.point(0, 1, nullptr, nullptr), FaceParameter(0.0, -0.25, 5));
    EXPECT_EQ(store.point(0, 0, nullptr, nullptr), FaceParameter(0.5, 0.25, 4, 3));
    EXPECT_EQ(store.point(1, 0, nullptr, nullptr), FaceParameter(0.75, 0.5, 6)); // no record of 6

    store.invalidate();
    EXPECT_FALSE(store.mTracking);
    store.restart();
    EXPECT_TRUE(store.mTracking);
    EXPECT_TRUE(store.isEmpty());
    EXPECT_TRUE(store.mRangeLists.empty());
    store.invalidate(); // nothing to lose
    EXPECT_TRUE(store.mTracking);
}

// A 2 x 1 face with T-junctions at u = 1 on both long sides, split between them.
TEST(LegacyParamPointSet, PointsFollowAFaceSplitAndComeBack)
{
    cx::Corvex mesh = cxtest::buildLegacyMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0}},
                                              {{5, 0, 1, 2, 3, 4}}, {{false, true, false, false, true, false}});
    std::vector<cx::Face::Parameter> corners;
    for (uint32_t v = 0; v < 6; ++v)
        corners.push_back(mesh.face(0).vertexParameter(v, mesh));
    uint32_t g = 0;
    uint32_t e = 0;
    {
        cx::Corvex copy(mesh); // tracking alone records nothing
        copy.mParamPoints.restart();
        ASSERT_TRUE(copy.splitFaceBetweenVertices(0, copy.internKnotInterval(1.0), 4, 1, g, e));
        EXPECT_TRUE(copy.mParamPoints.mRangeLists.empty());
    }
    mesh.mParamPoints.restart();
    mesh.mParamPoints.mRecording = true;
    ASSERT_TRUE(mesh.splitFaceBetweenVertices(0, mesh.internKnotInterval(1.0), 4, 1, g, e));
    ASSERT_EQ(mesh.mParamPoints.mRangeLists.size(), 1u);

    // Every vertex of the old face lands where the new faces place it; points anywhere
    // return to themselves.
    cx::ParamPointSet& store = mesh.mParamPoints;
    for (uint32_t v = 0; v < 6; ++v) {
        cx::FaceParameterPoint point;
        point.first = {corners[v].u, corners[v].v, 0};
        point.complete(store, nullptr, &mesh);
        ASSERT_TRUE(point.second.isValid()) << v;
        const cx::Face::Parameter expected = mesh.face(point.second.face).vertexParameter(v, mesh);
        EXPECT_NEAR(point.second.s, expected.u, 1e-12) << v;
        EXPECT_NEAR(point.second.t, expected.v, 1e-12) << v;
    }
    for (const auto& [s, t] : {std::pair{0.6, 0.4}, std::pair{1.6, 0.7}, std::pair{1.0, 0.5}, std::pair{0.2, 1.0}}) {
        cx::FaceParameterPoint point;
        point.first = {s, t, 0};
        point.complete(store, nullptr, &mesh);
        ASSERT_TRUE(point.second.isValid());
        point.first.invalidate();
        point.complete(store, &mesh, nullptr);
        EXPECT_EQ(point.first.face, 0u);
        EXPECT_NEAR(point.first.s, s, 1e-12);
        EXPECT_NEAR(point.first.t, t, 1e-12);
    }
    // Both set or neither: nothing changes.
    cx::FaceParameterPoint both;
    both.first = {0.1, 0.2, 0};
    both.second = {0.3, 0.4, 0};
    const cx::FaceParameterPoint kept = both;
    both.complete(store, &mesh, &mesh);
    EXPECT_EQ(both.first, kept.first);
    EXPECT_EQ(both.second, kept.second);
}

// 2 x 2 unit quads: vertex 4 is the corner all four faces share.
class LegacyMergeDuplicates : public ::testing::Test {
protected:
    // Face f's parameters at fraction x of the way from vertex a to vertex b.
    FaceParameter along(uint32_t f, uint32_t a, uint32_t b, double x) const
    {
        const cx::Face::Parameter pa = mesh.face(f).vertexParameter(a, mesh);
        const cx::Face::Parameter pb = mesh.face(f).vertexParameter(b, mesh);
        return {pa.u + x * (pb.u - pa.u), pa.v + x * (pb.v - pa.v), f};
    }
    void add(const FaceParameter& p, int which = 1) { mesh.mParamPoints.addPoint(p, which); }
    std::vector<FaceParameter> merged()
    {
        mesh.mParamPoints.mergeDuplicates(mesh);
        std::vector<FaceParameter> out;
        for (const cx::FaceParameterPoint& point : mesh.mParamPoints.mPoints)
            out.push_back(point.second);
        return out;
    }

    cx::Corvex mesh = cxtest::buildLegacyGrid(2, 2);
};

TEST_F(LegacyMergeDuplicates, OneCornerFromFourFacesAndInteriorDuplicates)
{
    for (const uint32_t f : {3u, 0u, 2u, 1u}) {
        add(along(f, 4, 4, 0.0), 0); // given before the edit: carried and settled
        add(along(f, 4, 4, 0.0));
    }
    add({0.5, 0.5, 0});
    add({0.5 + 0.5e-10, 0.5 - 0.5e-10, 0});
    add({0.25, 0.5, 0});
    add({0.5, 0.5, 1}); // same parameters on another face
    add({1.0 - 0.5e-10, 0.5, 0}); // within the tolerance of a bound: on the edge
    const std::vector<FaceParameter> points = merged();
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[0], FaceParameter(0.25, 0.5, 0));
    EXPECT_EQ(points[1].face, 0u); // one of the pair within 1e-10
    EXPECT_NEAR(points[1].s, 0.5, 1e-10);
    EXPECT_NEAR(points[1].t, 0.5, 1e-10);
    EXPECT_EQ(points[2], FaceParameter(0.5, 0.5, 1));
    EXPECT_EQ(points[3].face, 3u); // the corner, sampled first on face 3
    EXPECT_TRUE(mesh.mParamPoints.mPoints[3].isComplete());
    EXPECT_EQ(points[4].s, 1.0 - 0.5e-10);

    cx::ParamPointSet empty;
    empty.mergeDuplicates(mesh);
    EXPECT_TRUE(empty.isEmpty());
}

TEST_F(LegacyMergeDuplicates, EdgePositionsFromEitherFace)
{
    // The edge from vertex 1 to 4 lies between faces 0 and 1.
    struct Case {
        double other; // the second sample's distance along the edge
        size_t count;
    };
    for (const Case c : {Case{0.3 + 0.5e-10, 1}, Case{0.3 - 0.5e-10, 1}, Case{0.3 + 1e-9, 2}, Case{0.3, 1}}) {
        for (const bool sameFace : {false, true}) {
            mesh.mParamPoints.mPoints.clear();
            add(along(0, 1, 4, 0.3));
            add(along(sameFace ? 0 : 1, 1, 4, c.other));
            add(along(1, 4, 1, 0.7)); // the first point again, measured from the other end
            EXPECT_EQ(merged().size(), c.count) << c.other << (sameFace ? " on face 0" : " on face 1");
        }
    }
}

TEST_F(LegacyMergeDuplicates, ChainedNeighboursSortIntoOneRun)
{
    // s values 0.7e-10 apart chain into one run, t falling: compared pairwise within the
    // tolerance they would make a cycle; as a run they order by t, and all are kept.
    for (int k = 0; k < 40; ++k)
        add({0.5 + k * 0.7e-10, 0.9 - k * 0.02, 0});
    const std::vector<FaceParameter> points = merged();
    ASSERT_EQ(points.size(), 40u);
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                               [](const FaceParameter& a, const FaceParameter& b) { return a.t < b.t; }));
}

TEST_F(LegacyMergeDuplicates, PointsThatNoBorderHoldsAreDropped)
{
    // A corner point first, then one outside its face and one on no face: neither may be
    // filed under the corner.
    add(along(0, 4, 4, 0.0));
    add({-0.5, 0.5, 0});
    add({0.5, 0.5, cx::NO_FACE});
    add({0.5, 0.5, 99}); // no such face
    add({std::nan(""), 0.5, 0});
    cxtest::ConsoleCapture console;
    const std::vector<FaceParameter> points = merged();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0], along(0, 4, 4, 0.0));
    const std::string text = console.text();
    EXPECT_NE(text.find("Unable to find a border representation for the parameter "
                        "(-0.500000000000000000000000000000,0.500000000000000000000000000000) on face 0 with range "
                        "(1.000000, 1.000000)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("on face 16777215 with range (0.000000, 0.000000)"), std::string::npos) << text;
    EXPECT_NE(text.find("on face 99 with range"), std::string::npos) << text;
    EXPECT_NE(text.find("nan,0.5"), std::string::npos) << text;
}

} // namespace
