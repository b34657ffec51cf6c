/*
 * Checks a straight segment in parameter space: a range along a line of constant S or T on a face,
 * or a stretch of an edge. Box tests run against the unit square with plain element numbers, since
 * no topology is needed there. The face tests build a pentagon and a 2 x 2 grid on one surface,
 * because many-sided faces are judged sector by sector and four-sided ones by their box. The last
 * tests feed sides of length zero, huge and infinite coordinates, and segments that name no face.
 */
#include "patches/IsoSegment.h"

#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "geometry/ParamBox.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using cx4::IsoSegment;

// Cases sit at half and at twice this distance from a bound, so each falls clearly on one side of
// the comparison.
constexpr double kTol = 1e-5; // the surface's default tolerance

cx4::ParamBox unitBox() { return cx4::ParamBox(cx4::ST_PARAMETER, 0.0, 1.0, 0.0, 1.0); }

TEST(IsoSegmentOverlapsBox, CountsOnlySegmentsAlongASideSharingMoreThanTheTolerance)
{
    cx4::CorvexSurface surface; // tolerance 1e-5
    struct Case {
        const char* what;
        IsoSegment segment;
        bool expected;
    };
    // Fields in order: range start, range end, the constant value, kind, surface, element. Kind 1
    // holds S constant and runs along T; kind 2 holds T constant. The second case shares
    // [0.9999999, 1] with the box, a length of 1e-7, which is under the tolerance of 1e-5.
    const Case cases[] = {
        {"along the right side", {0.2, 0.8, 1.0, 1, &surface, 0}, true},
        {"sharing less than tol", {0.9999999, 1.5, 1.0, 1, &surface, 0}, false},
        {"reversed range", {0.8, 0.2, 1.0, 1, &surface, 0}, true},
        {"through the middle", {0.0, 1.0, 0.5, 2, &surface, 0}, false},
        {"within tol of the left side", {0.2, 0.8, -kTol / 2, 1, &surface, 0}, true},
        {"just beyond tol", {0.2, 0.8, 1.0 + 2 * kTol, 1, &surface, 0}, false},
        {"along the top, reversed", {0.7, 0.1, 1.0, 2, &surface, 0}, true},
        {"any other kind reads as 2", {0.1, 0.7, 0.0, 7, &surface, 0}, true},
        {"touching at a corner", {1.0, 2.0, 1.0, 2, &surface, 0}, false},
        {"on an edge", {0.2, 0.8, 0.0, 0, &surface, 3}, true},
        // An edge segment's range is taken in its stored order.
        {"on an edge, reversed", {0.8, 0.2, 0.0, 0, &surface, 3}, false},
        // Without element kind 0 falls to the constant-T test.
        {"kind 0 without element", {0.8, 0.2, 1.0, 0, &surface, -1}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.segment.overlapsBox(unitBox()), c.expected) << c.what;

    // An edge is read along T = 0: a box off that line never meets it.
    const cx4::ParamBox high(cx4::ST_PARAMETER, 0.0, 1.0, 0.5, 1.0);
    // The same segment meets the unit box in the table above; here the box starts at T = 0.5, away
    // from the edge's line.
    EXPECT_FALSE((IsoSegment{0.2, 0.8, 0.0, 0, &surface, 3}).overlapsBox(high));
}

class IsoSegmentInFaces : public ::testing::Test {
protected:
    // Takes kind and value before the range, unlike the aggregate it fills, whose range comes
    // first.
    IsoSegment onPentagon(int32_t kind, double value, double lo, double hi) const
    {
        return {lo, hi, value, kind, &surface, pentagon.face(0)};
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh pentagon = cxtest::buildPentagon(manip);
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
};

// Sector k spans s from k to k + 1. A segment is inside where t is in the lower half or s is in
// the sector's first half: s 1.1 to 1.4 at t = 0.9 passes by its column, while 1.6 to 1.9 at t =
// 0.75 fails both.
TEST_F(IsoSegmentInFaces, PentagonSectorsHoldTheirLowerHalfAndTheirFirstHalfColumn)
{
    struct Case {
        const char* what;
        IsoSegment segment;
        bool outside;
    };
    const Case cases[] = {
        {"low in sector 1", onPentagon(2, 0.25, 1.1, 1.4), false},
        {"upper half of sector 1", onPentagon(2, 0.75, 1.6, 1.9), true},
        {"first half column, deep", onPentagon(2, 0.9, 1.1, 1.4), false},
        {"deeper than a side", onPentagon(2, 1.2, 0.1, 0.2), true},
        {"s below -tol", onPentagon(2, 0.25, -0.01, 0.4), true},
        {"t below -tol", onPentagon(1, 2.2, -0.01, 0.3), true},
        {"on the boundary of the last sector", onPentagon(2, 0.0, 4.2, 5.0), false},
        {"past the last sector", onPentagon(2, 0.1, 5.2, 5.4), true},
        {"within tol below zero", onPentagon(2, -kTol / 2, 0.0, 0.5), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.segment.isOutsideFace(), c.outside) << c.what;
}

// The reversed range 1 to 0 at t = 1 + tol / 2 still counts as inside, so the range is ordered and
// the bounds widened by the tolerance before comparing.
TEST_F(IsoSegmentInFaces, FourSidedFacesTestTheSegmentsBox)
{
    const int32_t face = grid.gridFace(1, 0);
    EXPECT_FALSE((IsoSegment{0.0, 1.0, 0.5, 1, &surface, face}).isOutsideFace());
    EXPECT_FALSE((IsoSegment{1.0, 0.0, 1.0 + kTol / 2, 2, &surface, face}).isOutsideFace());
    EXPECT_TRUE((IsoSegment{0.2, 1.5, 0.5, 2, &surface, face}).isOutsideFace());
    EXPECT_TRUE((IsoSegment{0.2, 0.4, -0.1, 2, &surface, face}).isOutsideFace());
}

TEST_F(IsoSegmentInFaces, WithoutFaceNothingIsOutside)
{
    EXPECT_FALSE((IsoSegment{5.0, 9.0, 0.0, 0, &surface, grid.edge(0, 1)}).isOutsideFace())
        << "edge segments are never outside";
    // Without a surface or with element -1 there are no bounds to leave, so even values far
    // outside the unit square give false.
    EXPECT_FALSE((IsoSegment{5.0, 9.0, 3.0, 2, nullptr, grid.face(0)}).isOutsideFace());
    EXPECT_FALSE((IsoSegment{5.0, 9.0, 3.0, 2, &surface, -1}).isOutsideFace());
    // A NaN fails every ordered comparison, so it must end up on the outside branch and not slip
    // through as inside.
    EXPECT_TRUE((IsoSegment{NAN, 0.5, 0.5, 2, &surface, grid.face(0)}).isOutsideFace());
}

// The sector of an n-gon is a quotient by the side length: a side of length 0 or a huge
// coordinate must give a sector in range, not an undefined conversion.
TEST(IsoSegmentOnDegenerateFaces, SectorIndexStaysInRange)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::MeshLayout layout;
    layout.vertCount = 5;
    for (int32_t k = 0; k < 5; ++k) {
        // Five corners on the unit circle; the modulo closes the last side from corner 4 back to
        // 0. The positions are proper, and the degeneracy lies in the intervals alone.
        const double a = 2 * std::numbers::pi * k / 5;
        layout.positions.push_back({std::cos(a), std::sin(a)});
        layout.intervals[{k, (k + 1) % 5}] = 0.0;
    }
    layout.faces = {{{0, 1, 2, 3, 4}}};
    const cxtest::TestMesh flat = cxtest::buildMesh(manip, layout);
    const int32_t face = flat.face(0);
    // With all sides of length 0 the face shrinks to the origin of parameter space: the point
    // segment there is inside, and 0.5 along s or t is already outside.
    EXPECT_FALSE((IsoSegment{0.0, 0.0, 0.0, 2, &surface, face}).isOutsideFace());
    EXPECT_TRUE((IsoSegment{0.0, 0.5, 0.0, 2, &surface, face}).isOutsideFace());
    EXPECT_TRUE((IsoSegment{0.0, 0.0, 0.5, 2, &surface, face}).isOutsideFace());

    cx4::CorvexSurface other;
    cx4::TopologyManip otherManip{other};
    const cxtest::TestMesh pentagon = cxtest::buildPentagon(otherManip);
    // Dividing 1e300 by a side length gives a sector number no integer type here can hold, and
    // converting such a double to an integer is undefined in C++. Infinity below runs into the
    // same conversion.
    EXPECT_TRUE((IsoSegment{1e300, 2e300, 0.1, 2, &other, pentagon.face(0)}).isOutsideFace());
    EXPECT_TRUE((IsoSegment{0.1, 0.2, 1e300, 1, &other, pentagon.face(0)}).isOutsideFace());
    EXPECT_TRUE((IsoSegment{INFINITY, 0.2, 0.1, 2, &other, pentagon.face(0)}).isOutsideFace());
}

TEST(IsoSegmentFaceHandle, OnlyFaceSegmentsHaveOne)
{
    cx4::CorvexSurface surface;
    EXPECT_EQ((IsoSegment{0.0, 1.0, 0.5, 1, &surface, 4}).getFaceHandle(), cx4::FaceHandle(4, &surface));
    // For kind 0 the element 4 is an edge number, so it must not come back as face 4; the handle
    // is empty in both index and surface.
    EXPECT_EQ((IsoSegment{0.0, 1.0, 0.0, 0, &surface, 4}).getFaceHandle().index(), -1);
    EXPECT_EQ((IsoSegment{0.0, 1.0, 0.0, 0, &surface, 4}).getFaceHandle().surface(), nullptr);
    EXPECT_EQ((IsoSegment{0.0, 1.0, 0.5, 2, &surface, -1}).getFaceHandle().surface(), nullptr);
}

} // namespace
