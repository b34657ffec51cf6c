#include "navigation/Boundary.h"

#include "fixtures/TestMeshes.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "geometry/ParamBox.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cx4::Boundary;
using cx4::BoundaryTrans;
using cx4::IsoSegment;
using cx4::ParamBox;
using cx4::TopoI;

constexpr double kTol = 1e-5;

// Its tables, open to corruption.
class OpenBoundary : public Boundary {
public:
    using Boundary::Boundary;
    using Boundary::mEdgeTable;
    using Boundary::mFaceTable;
};

std::vector<uint32_t> liveSegs(const Boundary& b)
{
    std::vector<uint32_t> out;
    for (const Boundary::SegHandle h : b)
        out.push_back(h.seg);
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> entries(const std::multimap<uint32_t, uint32_t>& table)
{
    return {table.begin(), table.end()};
}

void expectBox(const ParamBox& box, double sMin, double sMax, double tMin, double tMax)
{
    EXPECT_EQ(box.mAxes, cx4::ST_PARAMETER);
    EXPECT_DOUBLE_EQ(box.sMin, sMin);
    EXPECT_DOUBLE_EQ(box.sMax, sMax);
    EXPECT_DOUBLE_EQ(box.tMin, tMin);
    EXPECT_DOUBLE_EQ(box.tMax, tMax);
}

std::string report(const Boundary& b)
{
    std::ostringstream out;
    const bool passed = b.checkValid(out);
    EXPECT_EQ(passed, out.str().empty());
    return out.str();
}

// A 2 x 2 grid of unit quads; face 0 is [0, 1]^2 with vertices 0 (0, 0), 1 (1, 0), 4 (1, 1),
// 3 (0, 1); its bottom edge 0-1 runs +s, its right edge 1-4 +t, its top edge 4-3 -s (from
// vertex 4) and its left edge 3-0 -t (from vertex 3).
class BoundaryOnGrid : public ::testing::Test {
protected:
    IsoSegment onEdge(int32_t a, int32_t b, double lo, double hi) const
    {
        return {lo, hi, 0.0, IsoSegment::kOnEdge, &surface, grid.edge(a, b)};
    }
    IsoSegment inFace(int32_t face, int32_t kind, double value, double lo, double hi) const
    {
        return {lo, hi, value, kind, &surface, grid.face(face)};
    }
    uint32_t edge(int32_t a, int32_t b) const { return static_cast<uint32_t>(grid.edge(a, b)); }
    uint32_t face(int32_t f) const { return static_cast<uint32_t>(grid.face(f)); }
    // Segments on edges and across a face for the crossing searches to meet.
    void addCrossedSegs(Boundary& b) const
    {
        b.addSeg(onEdge(0, 1, 0.5, 1.0));
        b.addSeg(onEdge(3, 4, 0.0, 0.2));
        b.addSeg(onEdge(4, 5, 0.0, 1.0));
        b.addSeg(inFace(0, 2, 0.5, 0.0, 1.0));
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid = cxtest::buildRegularGrid(manip, 2, 2);
};

TEST_F(BoundaryOnGrid, FreedSlotsAreReusedAndCombinedIndicesStay)
{
    Boundary b(&surface);
    EXPECT_EQ(b.segIndexEnd(), 1u);
    EXPECT_EQ(b.addSeg(onEdge(0, 1, 0, 1)), (Boundary::SegHandle{0, &b}));
    EXPECT_EQ(b.addSeg(onEdge(1, 4, 0, 1)).seg, 2u);
    EXPECT_EQ(b.segIndexEnd(), 4u) << "no face segments: twice the edge segments";
    EXPECT_EQ(b.addSeg(inFace(0, 1, 0.5, 0, 1)).seg, 1u);
    EXPECT_EQ(liveSegs(b), (std::vector<uint32_t>{0, 1, 2}));

    b.removeSeg(0);
    EXPECT_FALSE(b.segExists(0));
    EXPECT_EQ(b.addSeg(onEdge(3, 4, 0.2, 0.4)).seg, 0u) << "the first slot's combined index again";
    EXPECT_EQ(b.getIsoSeg(0), onEdge(3, 4, 0.2, 0.4));

    b.removeSeg(2);
    EXPECT_EQ(b.segIndexEnd(), 3u) << "removing the last edge segment shortens its list";
    EXPECT_EQ(liveSegs(b), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(entries(b.edgeTable()), (std::vector<std::pair<uint32_t, uint32_t>>{{edge(3, 4), 0}}));
    EXPECT_EQ(report(b), "");

    // One face segment alone iterates its index 1.
    Boundary faces(&surface);
    faces.addSeg(inFace(1, 2, 0.5, 0, 1));
    EXPECT_EQ(liveSegs(faces), (std::vector<uint32_t>{1}));
    EXPECT_EQ(faces.getIsoSeg(1), inFace(1, 2, 0.5, 0, 1));
}

TEST_F(BoundaryOnGrid, SegmentsWithoutElementAreRefused)
{
    Boundary b(&surface);
    EXPECT_TRUE(b.addSeg({0.0, 1.0, 0.0, 0, &surface, -1}).isNull());
    EXPECT_TRUE(b.addSeg({0.0, 1.0, 0.5, 2, &surface, -1}).isNull());
    EXPECT_EQ(liveSegs(b), std::vector<uint32_t>{});

    // The framed form has stored the frame already.
    BoundaryTrans t(&surface);
    EXPECT_TRUE(t.addSeg({0.0, 1.0, 0.5, 2, &surface, -1}, cx4::IndexFrame(1.0, 2.0, 1)).isNull());
    EXPECT_EQ(t.frames().size(), 1u);
}

TEST_F(BoundaryOnGrid, FramesComeAndGoWithTheirSegments)
{
    BoundaryTrans t(&surface);
    const auto a = t.addSeg(onEdge(0, 1, 0, 1), cx4::IndexFrame(1.0, 2.0, 3));
    const auto b = t.addSeg(inFace(0, 2, 0.5, 0, 1), cx4::IndexFrame::invalid());
    const auto c = t.addSeg(inFace(0, 1, 0.5, 0, 1), cx4::IndexFrame(0.0, 0.0, 2));
    EXPECT_EQ(t.getSegFrame(a), 0);
    EXPECT_EQ(t.getSegFrame(b), -1);
    EXPECT_EQ(t.getSegFrame(c), 1);
    EXPECT_EQ(t.getFrame(a.seg), cx4::IndexFrame(1.0, 2.0, 3));
    EXPECT_EQ(t.getFrame(b.seg), cx4::IndexFrame::invalid());

    t.removeSeg(a.seg);
    EXPECT_FALSE(t.frames().isLive(0));
    EXPECT_EQ(t.getSegFrame(t.addSeg(onEdge(1, 4, 0, 1), cx4::IndexFrame(5.0, 5.0, 0))), 0);

    const int32_t generation = t.frames().generation();
    t.clear();
    EXPECT_EQ(t.frames().size(), 0u);
    EXPECT_EQ(t.segIndexEnd(), 1u);
    EXPECT_NE(t.frames().generation(), generation);
    const int32_t emptyGeneration = t.frames().generation();
    t.clear();
    EXPECT_EQ(t.frames().generation(), emptyGeneration) << "clearing an empty list is no change";
}

TEST_F(BoundaryOnGrid, MergeAndItsUndo)
{
    Boundary b(&surface);
    b.addSeg(onEdge(1, 4, 0, 1));
    b.addSeg(inFace(1, 1, 0.5, 0, 1));

    // The other surface's boundary: edge slots 0 and 2 live with 1 deleted, two segments on one
    // edge, and a face segment.
    Boundary other(&surface);
    other.addSeg(onEdge(0, 1, 0.0, 0.5));
    other.addSeg(onEdge(3, 4, 0, 1));
    other.addSeg(onEdge(0, 1, 0.5, 1.0));
    other.addSeg(inFace(0, 2, 0.25, 0, 1));
    other.removeSeg(2);

    const auto edgesBefore = b.edgeSegs().items();
    const auto edgeTableBefore = entries(b.edgeTable());
    const auto faceTableBefore = entries(b.faceTable());

    const cx4::OffsetMap offsets{{"edge_offset", 12}, {"face_offset", 4}};
    uint32_t edgeOffset = 99;
    uint32_t faceOffset = 99;
    b.segsOnEdge(edge(1, 4));
    b.appendFrom(other, offsets, edgeOffset, faceOffset);
    EXPECT_EQ(edgeOffset, 2u);
    EXPECT_EQ(faceOffset, 2u);
    EXPECT_EQ(b.hitCount(), 0);

    // Appended slots keep their deletion marks and, when deleted, their elements.
    EXPECT_EQ(liveSegs(b), (std::vector<uint32_t>{0, 1, 2, 3, 6}));
    EXPECT_EQ(b.edgeSegs()[1].edge, edge(0, 1) + 12);
    EXPECT_EQ(b.edgeSegs()[2].edge, edge(3, 4)) << "a deleted slot keeps its element";
    EXPECT_EQ(b.faceSegs()[1].face, face(0) + 4);
    const uint32_t e01 = edge(0, 1) + 12;
    EXPECT_EQ(entries(b.edgeTable()),
              (std::vector<std::pair<uint32_t, uint32_t>>{{edge(1, 4), 0}, {e01, 2}, {e01, 6}}))
        << "two segments on one edge stay in the order in which they were added";
    EXPECT_EQ(Boundary::offsetSegIndex(4, edgeOffset, faceOffset), 6u);
    EXPECT_EQ(Boundary::offsetSegIndex(1, edgeOffset, faceOffset), 3u);

    b.truncateTo(offsets);
    EXPECT_EQ(b.edgeSegs().items(), edgesBefore);
    EXPECT_EQ(b.faceSegs().size(), 1u);
    EXPECT_EQ(entries(b.edgeTable()), edgeTableBefore);
    EXPECT_EQ(entries(b.faceTable()), faceTableBefore);
    EXPECT_EQ(report(b), "");

    // Merging needs both offsets.
    EXPECT_THROW(b.appendFrom(other, {{"edge_offset", 12}}, edgeOffset, faceOffset), cxex);
    EXPECT_THROW(b.truncateTo({{"face_offset", 4}}), cxex);
}

TEST_F(BoundaryOnGrid, AppendingItselfDoublesTheSegments)
{
    Boundary b(&surface);
    b.addSeg(onEdge(0, 1, 0, 1));
    uint32_t edgeOffset = 0;
    uint32_t faceOffset = 0;
    b.appendFrom(b, {{"edge_offset", 0}, {"face_offset", 0}}, edgeOffset, faceOffset);
    EXPECT_EQ(liveSegs(b), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(b.edgeTable().count(edge(0, 1)), 2u);
}

TEST_F(BoundaryOnGrid, RemappingMovesEachSegmentToWhereItsElementWent)
{
    Boundary b(&surface);
    const uint32_t a = b.addSeg(onEdge(0, 1, 0, 1)).seg;
    const uint32_t c = b.addSeg(onEdge(1, 4, 0, 1)).seg;
    const uint32_t d = b.addSeg(onEdge(3, 4, 0, 1)).seg;
    const uint32_t f = b.addSeg(inFace(0, 2, 0.5, 0, 1)).seg;
    const auto e = [this](int32_t x, int32_t y) { return TopoI{grid.edge(x, y), 0}; };

    // A swap of two edges and a face moved on; a pair mapping an edge to itself changes nothing.
    b.segsOnEdge(edge(0, 1));
    b.remapElements({{e(0, 1), e(1, 4)}, {e(1, 4), e(0, 1)}, {e(3, 4), e(3, 4)},
                     {TopoI{grid.face(0), 1}, TopoI{grid.face(3), 1}}});
    EXPECT_EQ(b.hitCount(), 0);
    EXPECT_EQ(b.edgeSegs()[a >> 1].edge, edge(1, 4));
    EXPECT_EQ(b.edgeSegs()[c >> 1].edge, edge(0, 1));
    EXPECT_EQ(b.edgeSegs()[d >> 1].edge, edge(3, 4));
    EXPECT_EQ(b.faceSegs()[f >> 1].face, face(3));
    EXPECT_EQ(b.edgeTable().count(edge(0, 1)), 1u);
    EXPECT_EQ(b.edgeTable().count(edge(1, 4)), 1u);
    EXPECT_EQ(report(b), "");

    // A chain moves each segment once; an edge mapped to a face leaves its segment on -1.
    b.remapElements({{e(0, 1), e(1, 2)}, {e(1, 2), e(2, 5)}, {e(3, 4), TopoI{grid.face(1), 1}}});
    EXPECT_EQ(b.edgeSegs()[c >> 1].edge, edge(1, 2));
    EXPECT_EQ(b.edgeSegs()[d >> 1].edge, Boundary::kNoElement);
    EXPECT_EQ(report(b), "Boundary segment BSeg4 has invalid parent topology.\n"
                         "Edge table entry E-1: BSeg4 -- the Edge does not exist.\n");
}

TEST_F(BoundaryOnGrid, ValidityCheckNamesEachFault)
{
    OpenBoundary b(&surface);
    b.addSeg(onEdge(0, 1, 5.0, 9.0)); // an edge segment's range is never checked
    b.addSeg({0.0, 1.0, 0.0, 0, &surface, 1000});
    b.addSeg({0.0, 1.0, 0.5, 2, &surface, 77});
    b.addSeg(inFace(0, 2, 0.5, 0.2, 1.5));
    EXPECT_EQ(report(b), "Boundary segment BSeg1 on F77: Face does not exist\n"
                         "Boundary segment BSeg2 on E1000: Edge does not exist\n"
                         "Boundary segment BSeg3 has an invalid/bad IsoSeg.\n"
                         "Edge table entry E1000: BSeg2 -- the Edge does not exist.\n"
                         "Face table entry F77: BSeg1 -- the Face does not exist.\n");

    OpenBoundary tables(&surface);
    tables.addSeg(onEdge(0, 1, 0, 1));
    tables.addSeg(onEdge(1, 4, 0, 1));
    tables.addSeg(inFace(0, 1, 0.5, 0, 1));
    const uint32_t e01 = edge(0, 1);
    const uint32_t e14 = edge(1, 4);
    tables.mEdgeTable.erase(e14);
    tables.mEdgeTable.emplace(e01, 0);
    tables.mEdgeTable.emplace(e01, 8);
    tables.mEdgeTable.emplace(e01, 1);
    tables.mFaceTable.emplace(face(1), 1);
    std::ostringstream expected;
    expected << "Expected 1 occurrence of BSeg0 in the table for E" << e01 << " but there were 2\n"
             << "Boundary does not have an mEdgeTable entry for E" << e14 << ", which is part of BSeg2\n"
             << "Edge table entry E" << e01 << ": BSeg8 -- the BSeg does not exist.\n"
             << "Edge table entry E" << e01 << ": BSeg1 -- that BSeg's edge reference is -1.\n"
             << "Face table entry F" << face(1) << ": BSeg1 -- that BSeg's face reference is "
             << face(0) << ".\n";
    EXPECT_EQ(report(tables), expected.str());

    // Without a surface no element exists and no segment can be placed.
    Boundary alone(nullptr);
    alone.addSeg(onEdge(0, 1, 0, 1));
    EXPECT_EQ(report(alone), "Boundary segment BSeg0 on E0: Edge does not exist\n"
                             "Boundary segment BSeg0 has an invalid/bad IsoSeg.\n"
                             "Edge table entry E0: BSeg0 -- the Edge does not exist.\n");
}

TEST_F(BoundaryOnGrid, SegmentsOnAnElementInTheOrderAdded)
{
    Boundary b(&surface);
    b.addSeg(onEdge(0, 1, 0.0, 0.4));
    b.addSeg(inFace(0, 2, 0.5, 0.9, 0.1));
    b.addSeg(onEdge(0, 1, 0.6, 1.0));
    ASSERT_EQ(b.segsOnEdge(edge(0, 1)), 2);
    EXPECT_EQ(b.hits()[0].seg, 0u);
    EXPECT_EQ(b.hits()[1].seg, 2u);
    EXPECT_EQ(b.hits()[1].a0, 0.6);
    EXPECT_EQ(b.hits()[1].a1, 1.0);
    EXPECT_EQ(b.hits()[1].b0, DBL_MAX);
    EXPECT_EQ(b.getHitIsoSeg(1), onEdge(0, 1, 0.6, 1.0));
    EXPECT_EQ(b.getHitHandle(0), (Boundary::SegHandle{0, &b}));

    ASSERT_EQ(b.segsOnFace(face(0)), 1);
    EXPECT_EQ(b.getHitParam(0, true), 0.9);
    EXPECT_EQ(b.hits()[0].a1, 0.1);
    EXPECT_EQ(b.segsOnFace(face(1)), 0);
    EXPECT_EQ(b.segsOnEdge(edge(7, 8)), 0);
}

TEST_F(BoundaryOnGrid, SegmentsMeetingABoxReportThePartOfTheirEdgeInside)
{
    Boundary b(&surface);
    b.addSeg(onEdge(0, 1, 0.0, 0.1)); // 0: the stored range is not looked at
    b.addSeg(onEdge(3, 4, 0.0, 1.0)); // 2: runs -s on face 0, from (1, 1)
    b.addSeg(onEdge(1, 4, 0.0, 1.0)); // 4: right side, not reached by the boxes
    b.addSeg(inFace(0, 1, 0.75, 0.0, 1.0)); // 1: along the boxes' right side
    b.addSeg(inFace(0, 2, 0.4, 0.0, 1.0));  // 3: through the boxes

    const ParamBox low(cx4::ST_PARAMETER, 0.25, 0.75, 0.0, 0.6);
    ASSERT_EQ(b.segsMeetingBox(face(0), low), 2);
    EXPECT_EQ(b.hits()[0].seg, 0u);
    EXPECT_DOUBLE_EQ(b.hits()[0].a0, 0.25);
    EXPECT_DOUBLE_EQ(b.hits()[0].a1, 0.75);
    EXPECT_EQ(b.hits()[1].seg, 1u);
    EXPECT_DOUBLE_EQ(b.hits()[1].a0, 0.0);
    EXPECT_DOUBLE_EQ(b.hits()[1].a1, 0.6);

    // Touching the top side within the tolerance still meets it; on an edge that runs -s the
    // range comes out reversed.
    const ParamBox high(cx4::ST_PARAMETER, 0.25, 0.5, 1.0 + kTol / 2, 2.0);
    ASSERT_EQ(b.segsMeetingBox(face(0), high), 1);
    EXPECT_EQ(b.hits()[0].seg, 2u);
    EXPECT_DOUBLE_EQ(b.hits()[0].a0, 0.75);
    EXPECT_DOUBLE_EQ(b.hits()[0].a1, 0.5);

    // Touching counts for every segment, face segments first, their ranges clamped to the box.
    ASSERT_EQ(b.segsTouchingBox(face(0), low), 3);
    EXPECT_EQ(b.hits()[0].seg, 1u);
    EXPECT_EQ(b.hits()[1].seg, 3u);
    EXPECT_DOUBLE_EQ(b.hits()[1].a0, 0.25);
    EXPECT_DOUBLE_EQ(b.hits()[1].a1, 0.75);
    EXPECT_EQ(b.hits()[2].seg, 0u);
    EXPECT_DOUBLE_EQ(b.hits()[2].a1, 0.75);

    EXPECT_EQ(b.segsMeetingBox(face(3), low), 0);
    EXPECT_EQ(b.segsMeetingBox(12345, low), 0);
}

TEST_F(BoundaryOnGrid, CrossingsInAFaceAccumulate)
{
    Boundary b(&surface);
    b.addSeg(onEdge(0, 1, 0.0, 1.0));      // 0: crossed at its 0.5
    b.addSeg(inFace(0, 2, 0.3, 0.0, 1.0)); // 1: crossed at s 0.5
    b.addSeg(inFace(0, 2, 0.3, 0.6, 1.0)); // 3: stops short of the query
    b.addSeg(inFace(1, 2, 0.3, 0.0, 1.0)); // 5: another face

    const IsoSegment query = inFace(0, 1, 0.5, 0.0, 1.0);
    ASSERT_EQ(b.countCrossings(query), 2);
    EXPECT_EQ(b.hits()[0].seg, 0u);
    EXPECT_DOUBLE_EQ(b.hits()[0].a0, 0.5);
    EXPECT_EQ(b.hits()[0].a1, DBL_MAX);
    EXPECT_DOUBLE_EQ(b.hits()[0].b0, 0.0);
    EXPECT_EQ(b.hits()[1].seg, 1u);
    EXPECT_DOUBLE_EQ(b.hits()[1].a0, 0.5);
    EXPECT_DOUBLE_EQ(b.hits()[1].b0, 0.3);

    b.findCrossings(query);
    EXPECT_EQ(b.hitCount(), 4) << "findCrossings appends";
    EXPECT_EQ(b.countCrossings(query), 2) << "countCrossings reports its own";

    b.findCrossings({0.0, 1.0, 0.5, 1, &surface, -1});
    EXPECT_EQ(b.hitCount(), 2) << "a query without element finds nothing";
}

TEST_F(BoundaryOnGrid, CrossingsAlongAnEdgeTurnTheFacesCorners)
{
    Boundary b(&surface);
    b.addSeg(onEdge(0, 1, 0.5, 1.0));      // 0: reaches vertex 1, where the query starts
    b.addSeg(onEdge(3, 4, 0.0, 0.2));      // 2: reaches vertex 4 from its start
    b.addSeg(onEdge(1, 2, 0.0, 0.3));      // 4: face 1's bottom, from vertex 1
    b.addSeg(onEdge(3, 4, 0.5, 1.0));      // 6: stops short of vertex 4
    b.addSeg(inFace(0, 2, 0.5, 0.0, 1.0)); // 1: meets the right side at t 0.5
    b.addSeg(inFace(1, 2, 0.5, 0.5, 1.0)); // 3: on face 1, starts right of the query

    // The query runs up edge 1-4 from vertex 1; faces 0 and 1 lie on either side.
    ASSERT_EQ(b.countCrossings(onEdge(1, 4, 0.0, 1.0)), 4);
    struct Hit {
        uint32_t seg;
        double a0;
        double b0;
    };
    const Hit expected[] = {{0, 1.0, 0.0}, {2, 0.0, 1.0}, {1, 1.0, 0.5}, {4, 0.0, 0.0}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(b.hits()[i].seg, expected[i].seg) << "hit " << i;
        EXPECT_DOUBLE_EQ(b.hits()[i].a0, expected[i].a0) << "hit " << i;
        EXPECT_DOUBLE_EQ(b.hits()[i].b0, expected[i].b0) << "hit " << i;
        EXPECT_EQ(b.hits()[i].a1, DBL_MAX);
    }

    // Stopping short of both ends: only the face segments it crosses.
    ASSERT_EQ(b.countCrossings(onEdge(1, 4, 0.2, 0.8)), 1);
    EXPECT_EQ(b.hits()[0].seg, 1u);

    // Down the border edge 3-0 from vertex 3: only face 0 lies beside it. At vertex 3 the
    // top edge's segment that reaches its end vertex counts.
    ASSERT_EQ(b.countCrossings(onEdge(0, 3, 0.0, 1.0)), 2);
    EXPECT_EQ(b.hits()[0].seg, 6u);
    EXPECT_DOUBLE_EQ(b.hits()[0].a0, 1.0);
    EXPECT_DOUBLE_EQ(b.hits()[0].b0, 0.0);
    EXPECT_EQ(b.hits()[1].seg, 1u);
    EXPECT_DOUBLE_EQ(b.hits()[1].a0, 0.0);
    EXPECT_DOUBLE_EQ(b.hits()[1].b0, 0.5);
}

// A query is met by a lone segment wherever it lies: on a side that the queried edge turns
// into at a face corner (before or after it round either face), on the queried face's ring,
// or nowhere near. The search skips faces and edges with no segment near, and must not skip
// these.
TEST_F(BoundaryOnGrid, ALoneSegmentBesideTheQueryIsMet)
{
    struct Case {
        const char* name;
        IsoSegment segment;
        IsoSegment query;
        int32_t hits;
        double a0;
        double b0;
    };
    const Case cases[] = {
        {"face 0's side before edge 1-4", onEdge(0, 1, 0.5, 1.0), onEdge(1, 4, 0.0, 1.0), 1, 1.0, 0.0},
        {"face 0's side after edge 1-4", onEdge(3, 4, 0.0, 0.2), onEdge(1, 4, 0.0, 1.0), 1, 0.0, 1.0},
        {"face 1's side after edge 4-1", onEdge(1, 2, 0.0, 0.3), onEdge(1, 4, 0.0, 1.0), 1, 0.0, 0.0},
        {"face 1's side before edge 4-1", onEdge(5, 4, 0.0, 1.0), onEdge(1, 4, 0.0, 1.0), 1, 1.0, 1.0},
        {"a far edge", onEdge(7, 8, 0.0, 1.0), onEdge(1, 4, 0.0, 1.0), 0, 0.0, 0.0},
        {"the queried face's ring", onEdge(0, 1, 0.0, 1.0), inFace(0, 1, 0.5, 0.0, 1.0), 1, 0.5, 0.0},
        {"another face", inFace(3, 2, 0.5, 0.0, 1.0), inFace(0, 1, 0.5, 0.0, 1.0), 0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        Boundary b(&surface);
        b.addSeg(c.segment);
        ASSERT_EQ(b.countCrossings(c.query), c.hits) << c.name;
        if (c.hits == 0)
            continue;
        EXPECT_EQ(b.hits()[0].seg, 0u) << c.name;
        EXPECT_DOUBLE_EQ(b.hits()[0].a0, c.a0) << c.name;
        EXPECT_DOUBLE_EQ(b.hits()[0].b0, c.b0) << c.name;
    }
}

// Crossings are kept per query until the segments or the mesh change: asked again, after a
// knot interval set and after the tables are cut back, each query answers as a fresh copy of
// the Boundary does, and the changes do change the answers.
TEST_F(BoundaryOnGrid, KeptCrossingsFollowTheMeshAndTheTables)
{
    Boundary b(&surface);
    addCrossedSegs(b);
    const IsoSegment queries[] = {onEdge(1, 4, 0.0, 1.0), onEdge(1, 4, 0.2, 0.8), onEdge(0, 3, 0.0, 1.0),
                                  onEdge(4, 7, 0.0, 1.0), inFace(0, 1, 0.5, 0.0, 1.0)};
    const auto answers = [&](Boundary& asked) {
        std::ostringstream text;
        text.precision(17);
        for (const IsoSegment& q : queries) {
            text << asked.countCrossings(q) << ':';
            for (const Boundary::SegHit& h : asked.hits())
                text << ' ' << h.seg << ' ' << h.a0 << ' ' << h.a1 << ' ' << h.b0 << ' ' << h.b1;
            text << '\n';
        }
        return text.str();
    };
    const auto fresh = [&] {
        Boundary copy(&surface, b);
        return answers(copy);
    };
    const std::string first = fresh();
    EXPECT_EQ(answers(b), first);
    EXPECT_EQ(answers(b), first) << "asked again";

    manip.setInterval(grid.edge(1, 4), 2.0);
    manip.commitStep();
    const std::string longer = fresh();
    ASSERT_NE(longer, first);
    EXPECT_EQ(answers(b), longer) << "after an interval set";

    b.truncateTo({{"edge_offset", static_cast<int32_t>(edge(4, 5))}, {"face_offset", 0}});
    const std::string cut = fresh();
    ASSERT_NE(cut, longer);
    EXPECT_EQ(answers(b), cut) << "after the tables were cut back";
}

// Hundreds of queries fill the kept answers past several growths of their table: each answers
// as a Boundary asking it alone does (every field of every hit), asked once and again, and
// again after the kept answers were dropped; after a mesh change the next
// few queries read the changed mesh, not the answers kept before it.
TEST_F(BoundaryOnGrid, ManyKeptCrossingsAnswerAsEachAskedAlone)
{
    Boundary b(&surface);
    addCrossedSegs(b);
    std::vector<IsoSegment> queries;
    for (int32_t k = 0; k < 60; ++k) {
        const double x = k / 128.0;
        queries.push_back(onEdge(1, 4, x, 1.0));
        queries.push_back(onEdge(0, 3, 0.0, 1.0 - x));
        queries.push_back(inFace(0, 1, 0.25 + x, 0.0, 1.0));
        queries.push_back(inFace(1, 2, x, 0.0, 1.0));
    }
    const auto answer = [](Boundary& asked, const IsoSegment& q) {
        std::ostringstream text;
        text.precision(17);
        text << asked.countCrossings(q) << ':';
        for (const Boundary::SegHit& h : asked.hits())
            text << ' ' << h.seg << ' ' << h.a0 << ' ' << h.a1 << ' ' << h.b0 << ' ' << h.b1;
        return text.str();
    };
    const auto alone = [&](const IsoSegment& q) {
        Boundary copy(&surface, b);
        return answer(copy, q);
    };
    std::vector<std::string> expected;
    std::size_t withHits = 0;
    for (const IsoSegment& q : queries) {
        expected.push_back(alone(q));
        withHits += expected.back().rfind("0:", 0) == 0 ? 0 : 1;
    }
    ASSERT_GT(withHits, queries.size() / 4);
    for (const char* round : {"first", "again"})
        for (std::size_t i = 0; i < queries.size(); ++i)
            EXPECT_EQ(answer(b, queries[i]), expected[i]) << round << " query " << i;
    // Dropped with their room, the answers are kept anew from the first query on.
    b.dropKeptCrossings();
    for (const char* round : {"after the drop", "kept again"})
        for (std::size_t i = 0; i < queries.size(); ++i)
            EXPECT_EQ(answer(b, queries[i]), expected[i]) << round << " query " << i;
    EXPECT_EQ(answer(b, onEdge(1, 4, -0.0, 1.0)), expected[0]) << "-0.0 is the key 0.0";

    manip.setInterval(grid.edge(1, 4), 2.0);
    manip.commitStep();
    std::size_t changed = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::string now = alone(queries[i]);
        changed += now != expected[i] ? 1 : 0;
        EXPECT_EQ(answer(b, queries[i]), now) << "after the change, query " << i;
    }
    EXPECT_GT(changed, 0u);
}

// The search remembers which faces and edges hold segments from its first call on: every
// later change of the tables must reach what it remembers, or a segment it meets is skipped.
TEST_F(BoundaryOnGrid, ASearchSeesTheTablesAsChangedSinceTheLastSearch)
{
    enum Change { kAdd, kRemoveOneOfTwo, kRemap, kAppend, kClear, kRemoveFar };
    struct Case {
        const char* name;
        Change change;
        int32_t faceHits; // the query across face 0
        int32_t edgeHits; // the query up edge 1-4
    };
    const Case cases[] = {
        {"a segment added on the ring", kAdd, 2, 2},
        {"one of two segments on an edge removed", kRemoveOneOfTwo, 1, 1},
        {"a far segment moved onto the ring", kRemap, 2, 2},
        {"the ring's segment removed and one appended", kAppend, 1, 1},
        {"cleared and laid again", kClear, 0, 1},
        {"the far segment removed", kRemoveFar, 1, 1},
    };
    const IsoSegment acrossFace0 = inFace(0, 1, 0.5, 0.0, 1.0);
    const IsoSegment upEdge14 = onEdge(1, 4, 0.0, 1.0);
    for (const Case& c : cases) {
        Boundary b(&surface);
        const uint32_t far = b.addSeg(onEdge(7, 8, 0.0, 1.0)).seg;
        const uint32_t ring = b.addSeg(onEdge(0, 1, 0.0, 1.0)).seg; // face 0's side, reaching vertex 1
        ASSERT_EQ(b.countCrossings(acrossFace0), 1) << c.name;
        ASSERT_EQ(b.countCrossings(upEdge14), 1) << c.name;
        switch (c.change) {
        case kAdd: b.addSeg(onEdge(3, 4, 0.0, 1.0)); break;
        case kRemoveOneOfTwo:
            b.addSeg(onEdge(0, 1, 0.0, 1.0));
            b.removeSeg(ring);
            break;
        case kRemap: b.remapElements({{TopoI{grid.edge(7, 8), 0}, TopoI{grid.edge(3, 4), 0}}}); break;
        case kAppend: {
            b.removeSeg(ring);
            Boundary other(&surface);
            other.addSeg(inFace(0, 2, 0.5, 0.0, 1.0));
            uint32_t edgeOffset = 0;
            uint32_t faceOffset = 0;
            b.appendFrom(other, {{"edge_offset", 0}, {"face_offset", 0}}, edgeOffset, faceOffset);
            break;
        }
        case kClear:
            b.clear();
            b.addSeg(onEdge(1, 2, 0.0, 0.3));
            break;
        case kRemoveFar: b.removeSeg(far); break;
        }
        EXPECT_EQ(b.countCrossings(acrossFace0), c.faceHits) << c.name;
        EXPECT_EQ(b.countCrossings(upEdge14), c.edgeHits) << c.name;
    }
}

TEST_F(BoundaryOnGrid, HitBoxesSeenFromTheSegmentsFrames)
{
    BoundaryTrans t(&surface);
    t.addSeg(inFace(0, 2, 0.5, 0.2, 0.6), cx4::IndexFrame(1.0, 2.0, 1));
    t.addSeg(inFace(1, 1, 0.25, 0.1, 0.3));
    t.addSeg(onEdge(0, 1, 0.0, 1.0), cx4::IndexFrame(0.0, 0.0, 2));

    ASSERT_EQ(t.segsOnFace(face(0)), 1);
    const ParamBox turned = t.getHitBox(0);
    EXPECT_EQ(turned.mAxes, cx4::ST_PARAMETER);
    EXPECT_DOUBLE_EQ(turned.sMin, 1.5);
    EXPECT_DOUBLE_EQ(turned.sMax, 1.5);
    EXPECT_DOUBLE_EQ(turned.tMin, -0.8);
    EXPECT_DOUBLE_EQ(turned.tMax, -0.4);
    EXPECT_EQ(turned.uMin, DBL_MAX);
    EXPECT_EQ(turned.uMax, -DBL_MAX);

    // Without a frame the points stay as they are.
    ASSERT_EQ(t.segsOnFace(face(1)), 1);
    expectBox(t.getHitBox(0), 0.25, 0.25, 0.1, 0.3);

    ASSERT_EQ(t.segsOnEdge(edge(0, 1)), 1);
    expectBox(t.getHitBox(0), -1.0, 0.0, 0.0, 0.0);
}

TEST_F(BoundaryOnGrid, ACopyBelongsToItsNewSurface)
{
    Boundary b(&surface);
    b.addSeg(onEdge(0, 1, 0, 1));
    b.addSeg(inFace(0, 2, 0.5, 0, 1));
    b.removeSeg(0);
    cx4::CorvexSurface other;
    const Boundary copy(&other, b);
    EXPECT_EQ(copy.surface(), &other);
    EXPECT_EQ(liveSegs(copy), liveSegs(b));
    EXPECT_EQ(copy.faceSegs().generation(), b.faceSegs().generation());
    EXPECT_EQ(entries(copy.faceTable()), entries(b.faceTable()));
    EXPECT_EQ(copy.getIsoSeg(1).mSurface, &other);
}

} // namespace

namespace {

// Random additions, removals, renamings and merges taken back, against a plain map of the
// live segments: indices, tables and the validity check must agree with it after every step.
TEST_F(BoundaryOnGrid, RandomEditsKeepTheTablesInStep)
{
    std::mt19937 random(20261213);
    const auto pick = [&random](auto n) { return static_cast<decltype(n)>(random() % n); };
    const auto unit = [&random] { return std::uniform_real_distribution<double>(0.0, 1.0)(random); };
    std::vector<int32_t> edges;
    for (const auto& entry : grid.edges)
        edges.push_back(entry.second);

    Boundary b(&surface);
    std::map<uint32_t, IsoSegment> model;
    const auto lowestFree = [&model](uint32_t parity) {
        uint32_t seg = parity;
        while (model.count(seg) != 0)
            seg += 2;
        return seg;
    };

    for (int32_t step = 0; step < 400; ++step) {
        const uint32_t op = pick(10u);
        if (op < 5 || model.empty()) {
            const int32_t kind = pick(3);
            const IsoSegment segment = kind == 0 ? onEdge(0, 1, unit(), unit())
                                                 : inFace(pick(4), kind, unit(), unit(), unit());
            IsoSegment stored = segment;
            if (kind == 0)
                stored.mElement = edges[pick(edges.size())];
            const uint32_t expected = lowestFree(kind == 0 ? 0u : 1u);
            ASSERT_EQ(b.addSeg(stored).seg, expected) << "step " << step;
            model[expected] = stored;
        } else if (op < 8) {
            auto it = model.begin();
            std::advance(it, pick(model.size()));
            b.removeSeg(it->first);
            model.erase(it);
        } else if (op == 8) {
            // Swap two edges and move one face onto another.
            const int32_t e0 = edges[pick(edges.size())];
            const int32_t e1 = edges[pick(edges.size())];
            const int32_t f0 = grid.face(pick(4));
            const int32_t f1 = grid.face(pick(4));
            b.remapElements({{TopoI{e0, 0}, TopoI{e1, 0}}, {TopoI{e1, 0}, TopoI{e0, 0}},
                             {TopoI{f0, 1}, TopoI{f1, 1}}});
            for (auto& [seg, s] : model) {
                if (s.mKind == IsoSegment::kOnEdge && (s.mElement == e0 || s.mElement == e1))
                    s.mElement = s.mElement == e0 ? e1 : e0;
                else if (s.mKind != IsoSegment::kOnEdge && s.mElement == f0)
                    s.mElement = f1;
            }
        } else {
            const auto edgesBefore = b.edgeSegs().items();
            const auto facesBefore = b.faceSegs().items();
            const auto edgeTable = entries(b.edgeTable());
            const auto faceTable = entries(b.faceTable());
            const Boundary other(&surface, b);
            const cx4::OffsetMap offsets{{"edge_offset", 100}, {"face_offset", 50}};
            uint32_t edgeOffset = 0;
            uint32_t faceOffset = 0;
            b.appendFrom(other, offsets, edgeOffset, faceOffset);
            ASSERT_EQ(liveSegs(b).size(), 2 * model.size());
            b.truncateTo(offsets);
            ASSERT_EQ(b.edgeSegs().items(), edgesBefore);
            ASSERT_EQ(b.faceSegs().items(), facesBefore);
            ASSERT_EQ(entries(b.edgeTable()), edgeTable);
            ASSERT_EQ(entries(b.faceTable()), faceTable);
        }

        ASSERT_EQ(report(b), "") << "step " << step;
        std::vector<uint32_t> keys;
        for (const auto& [seg, s] : model) {
            keys.push_back(seg);
            ASSERT_EQ(b.getIsoSeg(seg), s) << "step " << step << ", BSeg" << seg;
        }
        ASSERT_EQ(liveSegs(b), keys) << "step " << step;
        for (const int32_t e : edges) {
            std::multiset<uint32_t> found;
            for (int32_t i = 0, n = b.segsOnEdge(static_cast<uint32_t>(e)); i < n; ++i)
                found.insert(b.hits()[i].seg);
            std::multiset<uint32_t> expected;
            for (const auto& [seg, s] : model)
                if (s.mKind == IsoSegment::kOnEdge && s.mElement == e)
                    expected.insert(seg);
            ASSERT_EQ(found, expected) << "step " << step << ", edge " << e;
        }
    }
}

} // namespace
