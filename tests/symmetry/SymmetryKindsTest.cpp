// The frame of a symmetry, and the mirror and the rotation on their own: partners, transforms,
// equality, merges and their undoing, the self-symmetry walks.
#include "fixtures/TestMeshes.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/RadialSymmetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace cx4;

namespace {

using P = Point<3, double, 1>;

void expectNear(const P& got, const P& want, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_NEAR(got.z, want.z, 1e-12);
    EXPECT_NEAR(got.w, want.w, 1e-12);
}

// The plane x = 0 with its normal along +x.
SymmetryFrame planeX0() { return SymmetryFrame({0, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}); }

// Applies the matrix for going from copy `from` to copy `to`, so tests compare points instead of
// matrix entries. With force set it may be a projection.
P mapped(const SymmetryBase& symmetry, int32_t from, int32_t to, bool force, const P& p)
{
    Matrix4 m;
    symmetry.getTransform(m, from, to, force);
    return m.transform(p);
}

} // namespace

TEST(SymmetryFrame, IsBuiltFromAWeightedOriginAndAxesOfAnyLength)
{
    // The weight of 2 is divided out, and the axes of length 2 and 3 come out with length 1. The
    // normal is XAxis cross YAxis, here x cross y = +z.
    const SymmetryFrame frame({0, 0, 0, 2}, {2, 0, 0, 0}, {0, 3, 0, 0});
    EXPECT_EQ(frame.Origin, (P{0, 0, 0, 1}));
    EXPECT_EQ(frame.XAxis, (P{1, 0, 0, 0}));
    EXPECT_EQ(frame.YAxis, (P{0, 1, 0, 0}));
    EXPECT_EQ(frame.Normal, (P{0, 0, 1, 0}));
    EXPECT_EQ(frame.Offset, 0.0);

    // The origin is (2, 4, 6) / 2 = (1, 2, 3) and the normal y cross z = +x. Offset is minus their
    // dot product: -(1*1) = -1.
    const SymmetryFrame shifted({2, 4, 6, 2}, {0, 1, 0, 0}, {0, 0, 5, 0});
    EXPECT_EQ(shifted.Origin, (P{1, 2, 3, 1}));
    EXPECT_EQ(shifted.Normal, (P{1, 0, 0, 0}));
    EXPECT_EQ(shifted.Offset, -1.0); // x = 1 is the plane

    // Axes that are not orthogonal keep a normal that is not a unit vector.
    const SymmetryFrame skew({0, 0, 0, 1}, {1, 0, 0, 0}, {1, 1, 0, 0});
    // YAxis is first scaled to (0.707, 0.707, 0), so the cross product has z = sqrt(0.5), and it
    // is not stretched to length 1 afterwards.
    EXPECT_NEAR(skew.Normal.z, std::sqrt(0.5), 1e-15);
}

TEST(SymmetryFrame, TransformScalesTheOriginAndKeepsUnitAxes)
{
    // Scaling by 2 doubles the origin, while the axes are brought back to length 1. Offset has to
    // follow the moved origin, from -1 to -2, or it would describe the old plane.
    SymmetryFrame frame({1, 2, 3, 1}, {0, 1, 0, 0}, {0, 0, 1, 0});
    Matrix4 scale;
    scale.makeScale(2, 2, 2);
    frame.transform(scale);
    EXPECT_EQ(frame.Origin, (P{2, 4, 6, 1}));
    EXPECT_EQ(frame.XAxis, (P{0, 1, 0, 0}));
    EXPECT_EQ(frame.YAxis, (P{0, 0, 1, 0}));
    EXPECT_EQ(frame.Offset, -2.0);
}

TEST(AxialSymmetry, PartnersAnswerByRootSide)
{
    AxialSymmetry mirror(nullptr);
    // A pair is written from both ends, and the flag tells them apart: 2 is written as forward and
    // gets the root mark, 5 as backward and does not.
    mirror.setVertReflection({2, 5}, true);
    mirror.setVertReflection({5, 2}, false);
    mirror.setVertReflection({7, 7}, true);
    struct Case {
        int32_t vert;
        int32_t forward;
        int32_t backward;
    };
    // Root 2 answers 5 forward and -1 backward, and 5 answers the other way round. Vertex 7 is its
    // own partner in both directions. Index 3 is in the list but unpaired, 100 is past its end and
    // -1 is no index.
    const Case cases[] = {{2, 5, -1}, {5, -1, 2}, {7, 7, 7}, {3, -1, -1}, {100, -1, -1}, {-1, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vert);
        EXPECT_EQ(mirror.getVertReflection(c.vert, true), c.forward);
        EXPECT_EQ(mirror.getVertReflection(c.vert, false), c.backward);
    }
    EXPECT_EQ(mirror.vertReflections().size(), 8u); // queries never grow the list
    EXPECT_TRUE(mirror.rootVerts().contains(2));
    EXPECT_FALSE(mirror.rootVerts().contains(5));
    EXPECT_TRUE(mirror.isVertSelfSymmetric(VertHandle(7, nullptr)));
    EXPECT_TRUE(mirror.isVertFixed(VertHandle(7, nullptr)));
    EXPECT_FALSE(mirror.isVertFixed(VertHandle(2, nullptr)));

    // Unpairing takes the root mark away.
    mirror.setVertReflection({2, -1}, true);
    EXPECT_FALSE(mirror.rootVerts().contains(2));
    EXPECT_EQ(mirror.getVertReflection(2, true), -1);
    EXPECT_EQ(mirror.getVertReflection(2, false), -1);
    mirror.setVertReflection({-1, 3}, true);
    EXPECT_EQ(mirror.vertReflections().size(), 8u);
}

TEST(AxialSymmetry, MirrorsAcrossItsPlaneOrProjectsOntoIt)
{
    const AxialSymmetry mirror(nullptr, planeX0());
    const P p{3, 4, 5, 1};
    struct Case {
        int32_t from;
        int32_t to;
        bool force;
        P want;
    };
    // A mirror is its own inverse, so 0 to 1 and 1 to 0 give the same reflection. Staying on copy
    // 0 changes nothing unless force asks for the projection, which takes x from 3 to 0. Copy
    // numbers 2 and -1 give the identity.
    const Case cases[] = {
        {0, 1, false, {-3, 4, 5, 1}}, {1, 0, false, {-3, 4, 5, 1}}, {0, 0, false, p},
        {0, 0, true, {0, 4, 5, 1}},   {0, 2, false, p},             {-1, 0, true, p},
    };
    for (const Case& c : cases)
        expectNear(mapped(mirror, c.from, c.to, c.force, p), c.want, "mirror case");

    // Off the origin: the plane x = 2.
    const AxialSymmetry shifted(nullptr, SymmetryFrame({2, 7, 7, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}));
    expectNear(mapped(shifted, 0, 1, false, p), {1, 4, 5, 1}, "shifted plane");
}

TEST(AxialSymmetry, EqualsNeedsTheSamePlaneAndNormalWithinTheTolerance)
{
    CorvexSurface surface;
    // The tolerance is set on the surface, so these symmetries need a real owner instead of null.
    // A plane moved by 0.0005 is within 1e-3, one moved by 0.01 is not.
    surface.setTolerance(1e-3);
    auto& symmetries = dynamic_cast<ExSymmetry&>(*surface.addExtension(105));
    const AxialSymmetry mirror(&symmetries, planeX0());
    const AxialSymmetry near(&symmetries, SymmetryFrame({0.0005, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}));
    const AxialSymmetry far(&symmetries, SymmetryFrame({0.01, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}));
    // Swapping the axes gives z cross y = -x. The plane holds the same points, but the opposite
    // normal makes the symmetries unequal.
    const AxialSymmetry flipped(&symmetries, SymmetryFrame({0, 0, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}));
    const RadialSymmetry rotation(&symmetries, planeX0(), 2, 1.0);
    EXPECT_TRUE(mirror.equals(near));
    EXPECT_FALSE(mirror.equals(far));
    EXPECT_FALSE(mirror.equals(flipped));
    EXPECT_FALSE(mirror.equals(rotation));
    EXPECT_FALSE(rotation.equals(mirror));
}

TEST(AxialSymmetry, MergeShiftsPartnersAndItsUndoCutsThem)
{
    AxialSymmetry source(nullptr);
    source.setVertReflection({0, 1}, true);
    source.setVertReflection({1, 0}, false);
    source.setVertReflection({2, -1}, true);
    source.setFaceIsolated(0, true);
    source.setFaceIsolated(3, true);
    AxialSymmetry target(nullptr);
    target.setFaceIsolated(4, true);
    target.setEdgeReflection({1, 1}, true);

    OffsetMap offsets{{"vert_offset", 10}, {"edge_offset", 5}, {"face_offset", 10}};
    // Source indices shift by the offsets: entry 0 with partner 1 becomes entry 10 with partner
    // 11, and faces 0 and 3 become 10 and 13. The vertex list ends at 10 + 3 = 13 entries, the
    // third being unpaired vertex 2, and -1 fills the gap below the offset.
    target.appendFrom(source, offsets);
    std::vector<int32_t> want(13, -1);
    want[10] = 11;
    want[11] = 10;
    EXPECT_EQ(target.vertReflections(), want);
    EXPECT_TRUE(target.rootVerts().contains(10));
    EXPECT_FALSE(target.rootVerts().contains(11));
    EXPECT_EQ(target.edgeReflections(), (std::vector<int32_t>{-1, 1, -1, -1, -1})); // to the offset
    EXPECT_EQ(target.getVertReflection(10, true), 11);
    EXPECT_EQ(target.getVertReflection(11, false), 10);
    EXPECT_EQ(std::vector<uint32_t>(target.isolatedFaces().begin(), target.isolatedFaces().end()),
              (std::vector<uint32_t>{4, 10, 13}));

    // The cut removes entries from the offset on, with their root marks and isolated faces.
    // Padding below it stays, so the vertex list keeps ten entries although no vertex was set
    // before the merge.
    target.truncateTo(offsets);
    EXPECT_EQ(target.vertReflections().size(), 10u);
    EXPECT_TRUE(target.rootVerts().empty());
    EXPECT_EQ(std::vector<uint32_t>(target.isolatedFaces().begin(), target.isolatedFaces().end()),
              (std::vector<uint32_t>{4}));
    // The map lacks the edge and face offsets, which is an error and not a cut at 0.
    EXPECT_THROW(target.truncateTo({{"vert_offset", 0}}), cxex);
}

TEST(RadialSymmetry, KeepsBothDirectionsApart)
{
    RadialSymmetry rotation(nullptr, {}, 3, 1.0);
    // One direction says nothing about the other: 3 has 8 ahead and nothing behind, while 8 has 3
    // behind and nothing ahead.
    rotation.setFaceReflection({3, 8}, true);
    rotation.setFaceReflection({8, 3}, false);
    rotation.setFaceReflection({5, 5}, false);
    rotation.setFaceReflection({6, 6}, true);
    EXPECT_EQ(rotation.getFaceReflection(3, true), 8);
    EXPECT_EQ(rotation.getFaceReflection(3, false), -1);
    EXPECT_EQ(rotation.getFaceReflection(8, false), 3);
    EXPECT_EQ(rotation.getFaceReflection(8, true), -1);
    EXPECT_EQ(rotation.getFaceReflection(-1, true), -1);
    // A face that is its own partner counts when set backward, as 5 was. Face 6 was set forward
    // and does not count.
    EXPECT_TRUE(rotation.isFaceSelfSymmetric(FaceHandle(5, nullptr)));
    EXPECT_FALSE(rotation.isFaceSelfSymmetric(FaceHandle(6, nullptr)));
    EXPECT_EQ(rotation.copyCount(), 3u);
}

TEST(RadialSymmetry, TurnsBySweepOverSegments)
{
    // A sweep of 1.0 is a full turn, so four segments are 90 degrees apart and 0 to 1 takes +x to
    // +y. Force drops the point onto the axis and keeps z = 5. Equal copy numbers give the
    // identity, even 7 among four segments.
    const RadialSymmetry quarter(nullptr, {}, 4, 1.0);
    expectNear(mapped(quarter, 0, 1, false, {1, 0, 0, 1}), {0, 1, 0, 1}, "0 to 1");
    expectNear(mapped(quarter, 1, 0, false, {1, 0, 0, 1}), {0, -1, 0, 1}, "1 to 0");
    expectNear(mapped(quarter, 0, 1, true, {3, 4, 5, 1}), {0, 0, 5, 1}, "projection");
    expectNear(mapped(quarter, 7, 7, false, {3, 4, 5, 1}), {3, 4, 5, 1}, "same copy");

    // Half a turn over six segments is 30 degrees a step, so 1 to 3 is two steps, or 60 degrees.
    const RadialSymmetry sixths(nullptr, {}, 6, 0.5);
    const double c = std::cos(M_PI / 3);
    const double s = std::sin(M_PI / 3);
    expectNear(mapped(sixths, 1, 3, false, {1, 0, 0, 1}), {c, s, 0, 1}, "+60 degrees");
    expectNear(mapped(sixths, 3, 1, false, {1, 0, 0, 1}), {c, -s, 0, 1}, "-60 degrees");

    // About the axis x = 1, y = 0 (along z).
    const RadialSymmetry offAxis(nullptr, SymmetryFrame({1, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}), 4, 1.0);
    expectNear(mapped(offAxis, 0, 2, false, {2, 0, 3, 1}), {0, 0, 3, 1}, "half turn off the origin");
}

TEST(RadialSymmetry, ADegenerateRotationMapsByTheIdentity)
{
    const P p{3, 4, 5, 1};
    // None of these gives a usable step between two copies. The result is compared exactly,
    // because the identity must not disturb the point even by rounding.
    const RadialSymmetry cases[] = {RadialSymmetry(nullptr, {}, 0, 1.0), RadialSymmetry(nullptr, {}, 1, 1.0),
                                    RadialSymmetry(nullptr, {}, 4, 0.0),
                                    RadialSymmetry(nullptr, {}, 4, std::nan(""))};
    for (const RadialSymmetry& rotation : cases) {
        SCOPED_TRACE(rotation.segments());
        const P got = mapped(rotation, 0, 1, false, p);
        EXPECT_EQ(got, p);
    }
}

TEST(RadialSymmetry, EqualsAlongTheSameAxis)
{
    CorvexSurface surface;
    surface.setTolerance(1e-6);
    auto& symmetries = dynamic_cast<ExSymmetry&>(*surface.addExtension(105));
    // The axis is z through the origin. `higher` slides the frame along it, and `lower` also turns
    // the axes by a quarter, where y cross -x is still +z, so both stay equal. `beside` has a
    // parallel axis through x = 1.
    const RadialSymmetry base(&symmetries, {}, 4, 1.0);
    const RadialSymmetry higher(&symmetries, SymmetryFrame({0, 0, 5, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}), 4, 1.0);
    const RadialSymmetry lower(&symmetries, SymmetryFrame({0, 0, -2, 1}, {0, 1, 0, 0}, {-1, 0, 0, 0}), 4, 1.0);
    const RadialSymmetry beside(&symmetries, SymmetryFrame({1, 0, 5, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}), 4, 1.0);
    const RadialSymmetry fewer(&symmetries, {}, 3, 1.0);
    const RadialSymmetry half(&symmetries, {}, 4, 0.5);
    EXPECT_TRUE(base.equals(higher));
    EXPECT_TRUE(base.equals(lower));
    EXPECT_FALSE(base.equals(beside));
    EXPECT_FALSE(base.equals(fewer));
    EXPECT_FALSE(base.equals(half));
}

TEST(RadialSymmetry, AVertexIsOnTheAxisWhenItsFacesLieInDifferentSegments)
{
    // Four faces round vertex 0: faces 0, 1, 2 chained as segments 0, 1, 2 of a half turn.
    CorvexSurface surface;
    TopologyManip manip(surface);
    const cxtest::TestMesh star = cxtest::buildStar(manip, 4);
    auto& symmetries = dynamic_cast<ExSymmetry&>(*surface.addExtension(105));
    RadialSymmetry rotation(&symmetries, {}, 3, 0.5);
    for (int32_t k = 0; k < 2; ++k) {
        rotation.setFaceReflection({star.face(k), star.face(k + 1)}, true);
        rotation.setFaceReflection({star.face(k + 1), star.face(k)}, false);
    }
    // Two faces come before face 2 in the chain, so its position is 2, and the centre vertex
    // touches positions 0, 1 and 2.
    EXPECT_EQ(rotation.segmentPosition(star.face(2)), 2u);
    EXPECT_TRUE(rotation.isVertSelfSymmetric(VertHandle(star.vert(0), &surface)));
    // A spoke vertex touches faces of one segment only (and faceless links).
    EXPECT_FALSE(rotation.isVertSelfSymmetric(VertHandle(star.vert(5), &surface)));
    // The spoke edge between faces 0 and 1 lies between segments; the one between 3 and 0
    // between face 3 (no partners, position 0) and face 0.
    EXPECT_TRUE(rotation.isEdgeSelfSymmetric(EdgeHandle(star.edge(0, 2), &surface)));
    EXPECT_FALSE(rotation.isEdgeSelfSymmetric(EdgeHandle(star.edge(0, 1), &surface)));
    // A boundary edge has one face: nothing to compare.
    EXPECT_FALSE(rotation.isEdgeSelfSymmetric(EdgeHandle(star.edge(1, 5), &surface)));

    // Without partners the faces all sit at position 0, so even the centre sees one segment and is
    // not on the axis.
    RadialSymmetry single(&symmetries, {}, 3, 0.5);
    EXPECT_FALSE(single.isVertSelfSymmetric(VertHandle(star.vert(0), &surface)));
}
