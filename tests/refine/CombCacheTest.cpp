#include "refine/CombCache.h"

#include "fixtures/DebugCapture.h"
#include "foundation/Exception.h"
#include "fixtures/TestMeshes.h"
#include "grips/FnGrip.h"
#include "grips/GripTestSupport.h"
#include "patches/StarReadMemo.h"
#include "refine/TopologyEditor.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include "cx4/Nurbs4"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <vector>

namespace {

using cx4::Comb;
using cx4::CombCache;
using cx4::GripPos;

constexpr int32_t kNorth = 0; // compass indices of grid vertices, oriented by their EAST link
constexpr int32_t kWest = 1;
constexpr int32_t kEast = 3;

// Terms of a combination as a plain map, for comparisons to 1e-12.
std::map<int32_t, double> termsOf(const Comb& comb)
{
    std::map<int32_t, double> terms;
    for (const auto& t : comb)
        terms[t.key] = t.value;
    return terms;
}

void expectComb(const Comb& actual, const std::map<int32_t, double>& expected)
{
    const auto terms = termsOf(actual);
    EXPECT_EQ(terms.size(), expected.size());
    for (const auto& [grip, weight] : expected) {
        SCOPED_TRACE(testing::Message() << "grip " << grip);
        EXPECT_NEAR(actual.getWeight(grip), weight, 1e-12);
    }
}

// A grid of columns x rows faces whose column i has knot interval du[i] and row j dv[j];
// grip v is the primary grip of vertex v.
class CombGrid : public ::testing::Test {
protected:
    void build(const std::vector<double>& du, const std::vector<double>& dv)
    {
        columns = static_cast<int32_t>(du.size());
        rows = static_cast<int32_t>(dv.size());
        grid = cxtest::buildRegularGrid(manip, columns, rows);
        griptest::giveVertGrips(surface);
        for (int32_t j = 0; j <= rows; ++j)
            for (int32_t i = 0; i < columns; ++i)
                manip.setInterval(rowEdge(i, j), du[static_cast<std::size_t>(i)]);
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i <= columns; ++i)
                manip.setInterval(columnEdge(i, j), dv[static_cast<std::size_t>(j)]);
        manip.commitStep();
    }
    int32_t vert(int32_t i, int32_t j) const { return grid.gridVert(i, j); }
    int32_t rowEdge(int32_t i, int32_t j) const
    {
        return grid.edge(grid.gridVertNumber(i, j), grid.gridVertNumber(i + 1, j));
    }
    int32_t columnEdge(int32_t i, int32_t j) const
    {
        return grid.edge(grid.gridVertNumber(i, j), grid.gridVertNumber(i, j + 1));
    }

    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    cxtest::TestMesh grid;
    int32_t columns = 0;
    int32_t rows = 0;
};

TEST_F(CombGrid, UnitCombinationsAndTheSourceThatReplacesThem)
{
    build({1, 1}, {1, 1});
    CombCache cache(&surface);
    const Comb none = cache.combFor(-1);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.getGeometry(), &surface);
    expectComb(cache.combFor(4), {{4, 1.0}});

    // A source answers for every index the rules name, with its own surface.
    struct Source {
        Comb answer;
    } source{Comb(nullptr, 7, 2.0)};
    cache.mCombSource.mUserData = &source;
    cache.mCombSource.mCallback = [](Comb& out, void* data, const int32_t* index) -> Comb* {
        out = static_cast<Source*>(data)->answer;
        out.addWeight(*index, 0.5);
        return &out;
    };
    const Comb substituted = cache.combFor(3);
    expectComb(substituted, {{3, 0.5}, {7, 2.0}});
    EXPECT_EQ(substituted.getGeometry(), nullptr);
}

TEST(CombCacheSurface, ANullSurfaceIsRefused)
{
    EXPECT_THROW(CombCache(nullptr), cxex);
}

TEST_F(CombGrid, ValidationFreezeClearAndUndo)
{
    build({1, 1, 1}, {1, 1, 1});
    CombCache cache(&surface);
    cache.startRecording();
    const int32_t face = grid.gridFace(1, 1);
    const Comb before = *cache.getComb(face);
    expectComb(before, {{vert(1, 1), 0.25}, {vert(2, 1), 0.25}, {vert(1, 2), 0.25}, {vert(2, 2), 0.25}});
    ASSERT_EQ(cache.faceSideRecords().count(static_cast<uint32_t>(face)), 1u);

    // Frozen: an edit does not reach the stored point.
    cache.freeze();
    manip.setInterval(rowEdge(0, 1), 3.0);
    manip.commitStep();
    EXPECT_EQ(termsOf(*cache.getComb(face)), termsOf(before));
    EXPECT_EQ(cache.storedCombCount(), 1u);

    // Cleared: recomputed on the edited mesh; the corner beside the longer interval gains.
    cache.clear();
    EXPECT_FALSE(cache.isFrozen());
    const Comb after = *cache.getComb(face);
    EXPECT_GT(after.getWeight(vert(2, 1)), after.getWeight(vert(1, 1)));

    // Unfrozen: a version change empties the combinations and keeps the records.
    manip.setInterval(rowEdge(1, 0), 2.0);
    manip.commitStep();
    cache.getSpokeComb(static_cast<uint32_t>(vert(1, 1)), kEast);
    EXPECT_EQ(cache.storedCombCount(), 1u);
    EXPECT_EQ(cache.faceSideRecords().count(static_cast<uint32_t>(face)), 1u);

    // Back at the stamped version by undo: what is stored stays.
    cache.getComb(face);
    const auto stored = cache.storedCombCount();
    const auto mark2 = manip.mark();
    manip.setInterval(rowEdge(1, 0), 4.0);
    manip.rollbackTo(mark2);
    cache.getComb(face);
    EXPECT_EQ(cache.storedCombCount(), stored);

    // Recording again does not clear.
    cache.startRecording();
    EXPECT_EQ(cache.storedCombCount(), stored);
    EXPECT_TRUE(cache.isRecording());
}

TEST_F(CombGrid, FacePointsWeighCornersByTheIntervalsBeyondThem)
{
    const std::vector<double> du = {0.5, 1.5, 2.0, 0.75, 1.25};
    const std::vector<double> dv = {1.0, 0.25, 3.0, 1.5, 0.5};
    build(du, dv);
    CombCache cache(&surface);
    for (int32_t j = 1; j + 1 < rows; ++j) {
        for (int32_t i = 1; i + 1 < columns; ++i) {
            SCOPED_TRACE(testing::Message() << "face " << i << ", " << j);
            const auto w = [&](int32_t own, int32_t beyond, const std::vector<double>& d) {
                return d[static_cast<std::size_t>(own)] + 2.0 * d[static_cast<std::size_t>(beyond)];
            };
            const double w00 = w(i, i + 1, du) * w(j, j + 1, dv);
            const double w10 = w(i, i - 1, du) * w(j, j + 1, dv);
            const double w01 = w(i, i + 1, du) * w(j, j - 1, dv);
            const double w11 = w(i, i - 1, du) * w(j, j - 1, dv);
            const double sum = w00 + w10 + w01 + w11;
            expectComb(*cache.getComb(grid.gridFace(i, j)),
                       {{vert(i, j), w00 / sum}, {vert(i + 1, j), w10 / sum},
                        {vert(i, j + 1), w01 / sum}, {vert(i + 1, j + 1), w11 / sum}});
        }
    }
}

// Faces (1, 1) and (2, 1) walk the same corner steps along the side between them, and a face
// point reuses them while the surface stands: an edit between the two must not hand the
// second face the first one's steps, frozen or not, nor after an undo brings the version back
// and another edit moves it on again.
TEST_F(CombGrid, FacePointsWalkTheMeshAsItStandsAfterEveryEdit)
{
    enum Step { kFreeze, kEdit, kUndoAndEditAgain };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"frozen", {kFreeze, kEdit}},
        {"unfrozen", {kEdit}},
        {"undone, then edited again", {kUndoAndEditAgain}},
    };
    build({1, 1, 1, 1}, {1, 1, 1});
    // The row above both faces: their lower corners' walks up the side between them read it.
    const auto setRowHeight = [&](double height) {
        for (int32_t i = 0; i <= columns; ++i)
            manip.setInterval(columnEdge(i, 2), height);
        manip.commitStep();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setRowHeight(1.0);
        CombCache cache(&surface);
        cache.getComb(grid.gridFace(1, 1));
        for (const Step step : c.steps) {
            if (step == kFreeze) {
                cache.freeze();
            } else if (step == kEdit) {
                setRowHeight(2.0);
            } else {
                const auto mark = manip.mark();
                setRowHeight(2.0);
                cache.getComb(grid.gridFace(1, 1));
                manip.rollbackTo(mark);
                setRowHeight(3.0);
            }
        }
        const Comb second = *cache.getComb(grid.gridFace(2, 1));
        CombCache fresh(&surface);
        EXPECT_EQ(termsOf(second), termsOf(*fresh.getComb(grid.gridFace(2, 1))));
    }
}

// While a read memo of the surface is open (as through the rebuild of inserted Elems), every
// cache takes the side walks another cache kept: an edit or an undo under the open memo must
// not hand a later cache the walks of the mesh before it.
TEST_F(CombGrid, CachesSharingAReadMemoWalkTheMeshAsItStandsAfterEveryEdit)
{
    build({1, 1, 1, 1}, {1, 1, 1});
    const auto setRowHeight = [&](double height) {
        for (int32_t i = 0; i <= columns; ++i)
            manip.setInterval(columnEdge(i, 2), height);
        manip.commitStep();
    };
    const int32_t faces[] = {grid.gridFace(1, 1), grid.gridFace(2, 1)};
    for (const bool undo : {false, true}) {
        SCOPED_TRACE(undo ? "undone" : "edited");
        setRowHeight(1.0);
        std::vector<std::map<int32_t, double>> before, after;
        {
            const cx4::StarReadMemo memo(&surface);
            const auto mark = manip.mark();
            if (undo)
                setRowHeight(2.0);
            CombCache first(&surface);
            for (const int32_t f : faces)
                before.push_back(termsOf(*first.getComb(static_cast<uint32_t>(f))));
            // Another cache on the same mesh takes the kept walks and comes out alike.
            CombCache again(&surface);
            for (std::size_t k = 0; k < std::size(faces); ++k)
                EXPECT_EQ(termsOf(*again.getComb(static_cast<uint32_t>(faces[k]))), before[k]);
            if (undo)
                manip.rollbackTo(mark);
            else
                setRowHeight(2.0);
            CombCache later(&surface);
            for (const int32_t f : faces)
                after.push_back(termsOf(*later.getComb(static_cast<uint32_t>(f))));
        }
        CombCache fresh(&surface);
        for (std::size_t k = 0; k < std::size(faces); ++k) {
            EXPECT_EQ(after[k], termsOf(*fresh.getComb(static_cast<uint32_t>(faces[k]))));
            EXPECT_NE(after[k], before[k]);
        }
    }
}

// Face (2, 2) touches face (3, 1), cut upright at x from its left side, at a corner: the
// T-junction the cut leaves on row 2 shortens the interval beyond that corner on the bottom
// side but not on the top one. The exact face point splits each side as the knot insertion
// of its own row does and then blends the sides; one product weight over all four corners
// gave the bottom corners too little (0.2 became 2/11 with unit intervals and x = 0.5).
TEST_F(CombGrid, FacePointBesideACutFaceSplitsEachSideByItsOwnRow)
{
    const std::vector<double> du = {1.0, 0.75, 1.5, 1.25, 1.0};
    const std::vector<double> dv = {1.0, 0.5, 2.0, 1.25, 1.0};
    build(du, dv);
    const double x = 0.4;
    cx4::TopologyEditor editor(surface);
    int32_t a = editor.splitEdgeFrom(manip, rowEdge(3, 1), vert(3, 1), x).index();
    int32_t b = editor.splitEdgeFrom(manip, rowEdge(3, 2), vert(3, 2), x).index();
    ASSERT_NE(editor.connectVerts(manip, a, b, grid.gridFace(3, 1), -1.0).index(), -1);
    manip.commitStep();

    // 1D midpoint insertion: the share of the end whose far side runs on by `beyond`.
    const auto share = [](double own, double beyond, double otherBeyond) {
        return (own + 2.0 * beyond) / (2.0 * (own + beyond + otherBeyond));
    };
    const double bottomLeft = share(du[2], x, du[1]);
    const double topLeft = share(du[2], du[3], du[1]);
    const double lower = share(dv[2], dv[3], dv[1]);
    CombCache cache(&surface);
    expectComb(*cache.getComb(grid.gridFace(2, 2)),
               {{vert(2, 2), bottomLeft * lower},
                {vert(3, 2), (1.0 - bottomLeft) * lower},
                {vert(2, 3), topLeft * (1.0 - lower)},
                {vert(3, 3), (1.0 - topLeft) * (1.0 - lower)}});
}

TEST_F(CombGrid, FaceSideRecordsOnlyWhileRecording)
{
    build({1, 2, 3}, {1, 1, 1});
    CombCache cache(&surface);
    std::vector<cx4::FaceSideRecord> records(2);
    cache.getComb(grid.gridFace(1, 1), &records);
    EXPECT_EQ(records.size(), 2u); // untouched
    cache.startRecording();
    cache.getComb(grid.gridFace(1, 1), &records);
    ASSERT_EQ(records.size(), 4u);
    // Side 0 runs EAST along the bottom: its own interval 2, beyond its end 3 along it.
    EXPECT_DOUBLE_EQ(records[0].slots[0], 2.0);
    EXPECT_DOUBLE_EQ(records[0].slots[2], 3.0);
    EXPECT_DOUBLE_EQ(records[0].slots[3], 1.0);
}

TEST_F(CombGrid, EdgeMidpointsWeighEachEndByTheFarIntervals)
{
    build({1, 2, 3, 1}, {1, 1, 1});
    CombCache cache(&surface);
    cache.startRecording();
    // Interval 2 with 1 beyond one end and 3 beyond the other.
    const int32_t edge = rowEdge(1, 1);
    ASSERT_EQ(cache.edgePositionCount(static_cast<uint32_t>(edge)), 1);
    // The end with the short interval beyond it gets the far intervals: (8 P + 4 Q) / 12.
    expectComb(*cache.getEdgeMidComb(static_cast<uint32_t>(edge), 0),
               {{vert(1, 1), 8.0 / 12.0}, {vert(2, 1), 4.0 / 12.0}});
    const auto& slots = cache.edgeRecords().at(static_cast<uint32_t>(edge)).at(0).slots;
    EXPECT_DOUBLE_EQ(slots[0], 2.0);
    EXPECT_DOUBLE_EQ(slots[3] + slots[5], 4.0);

    // Unit intervals: the plain midpoint.
    const int32_t column = columnEdge(0, 1);
    expectComb(*cache.getEdgeMidComb(static_cast<uint32_t>(column), 0), {{vert(0, 1), 0.5}, {vert(0, 2), 0.5}});
}

TEST_F(CombGrid, EdgeOfZeroIntervalWithNothingBeyondIsThePlainMidpoint)
{
    build({0}, {1});
    CombCache cache(&surface);
    const int32_t edge = rowEdge(0, 0);
    expectComb(*cache.getEdgeMidComb(static_cast<uint32_t>(edge), 0), {{vert(0, 0), 0.5}, {vert(1, 0), 0.5}});
}

TEST_F(CombGrid, EdgePositionOutOfRangeGivesTheEmptyCombination)
{
    build({1, 1}, {1, 1});
    CombCache cache(&surface);
    const auto edge = static_cast<uint32_t>(rowEdge(0, 1));
    cxtest::DebugCapture capture;
    for (const int32_t position : {1, -1, 5}) {
        SCOPED_TRACE(testing::Message() << "position " << position);
        const Comb* comb = cache.getEdgeMidComb(edge, position);
        ASSERT_NE(comb, nullptr);
        EXPECT_TRUE(comb->empty());
        EXPECT_EQ(comb->getGeometry(), &surface);
    }
    EXPECT_EQ(capture.count(), 3u);
    EXPECT_EQ(termsOf(*cache.getEdgeMidComb(edge, 0)).size(), 2u);
}

TEST_F(CombGrid, SpokePointsAndTheMissingNeighbour)
{
    build({0.5, 2, 3, 1}, {1, 1, 1});
    CombCache cache(&surface);
    // From (2, 1) EAST: interval 3, beyond the neighbour 1 (twice), behind the grip 2 (twice).
    const double sp = 1 + 3 + 1;
    const double sz = 2 + 3 + 2;
    expectComb(*cache.getSpokeComb(static_cast<uint32_t>(vert(2, 1)), kEast),
               {{vert(2, 1), sp / (sp + sz)}, {vert(3, 1), sz / (sp + sz)}});
    // NORTH matches the column midpoint.
    expectComb(*cache.getSpokeComb(static_cast<uint32_t>(vert(2, 1)), kNorth),
               {{vert(2, 1), 0.5}, {vert(2, 2), 0.5}});
    // Off the mesh: empty, and stored.
    const auto before = cache.storedCombCount();
    const Comb* none = cache.getSpokeComb(static_cast<uint32_t>(vert(0, 1)), kWest);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(cache.storedCombCount(), before + 1);
    EXPECT_EQ(cache.getSpokeComb(static_cast<uint32_t>(vert(0, 1)), kWest), none);
}

// The blended edge point from the cache's own face points and midpoint, by the distances
// recorded sideways from the edge.
std::map<int32_t, double> blended(CombCache& cache, const cx4::CorvexSurface& surface, int32_t edge)
{
    const auto e = static_cast<uint32_t>(edge);
    cx4::EdgePointRecord record;
    cache.getEdgeComb(e, 0, &record);
    const double dN = record.slots[1];
    const double dP = record.slots[2];
    const cx4::LinkHandle link = cx4::EdgeHandle(edge, &surface).firstLink();
    const int32_t t = link.face().index();
    const int32_t u = link.opp().face().index();
    Comb expected = *cache.getEdgeMidComb(e, 0) * 0.5;
    if (dP + dN != 0.0) {
        if (t != -1)
            expected += *cache.getComb(static_cast<uint32_t>(t)) * (dP / (2 * (dP + dN)));
        if (u != -1)
            expected += *cache.getComb(static_cast<uint32_t>(u)) * (dN / (2 * (dP + dN)));
    } else {
        expected = *cache.getEdgeMidComb(e, 0);
    }
    return termsOf(expected);
}

TEST_F(CombGrid, EdgePointsBlendTheMidpointWithTheFacesBesideIt)
{
    const std::vector<double> dv = {0.5, 2.0, 1.25};
    build({1.5, 0.75, 3.0}, dv);
    CombCache cache(&surface);
    cache.startRecording();
    struct Case {
        int32_t edge;
        double sideways0, sideways1; // the intervals on either side, in any order
    };
    const Case cases[] = {
        {rowEdge(1, 1), dv[0], dv[1]},     // interior
        {rowEdge(1, 2), dv[1], dv[2]},     // interior
        {rowEdge(1, 0), 0.0, dv[0]},       // boundary: one face
        {columnEdge(1, 1), 1.5, 0.75},     // interior, across the columns
        {columnEdge(3, 1), 3.0, 0.0},      // boundary
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "edge " << c.edge);
        const auto e = static_cast<uint32_t>(c.edge);
        ASSERT_EQ(cache.edgePositionCount(e), 1);
        expectComb(*cache.getEdgeComb(e, 0), blended(cache, surface, c.edge));
        const auto& slots = cache.edgeRecords().at(e).at(0).slots;
        EXPECT_DOUBLE_EQ(slots[1] + slots[2], c.sideways0 + c.sideways1);
        EXPECT_DOUBLE_EQ(slots[1] * slots[2], c.sideways0 * c.sideways1);
    }
}

TEST_F(CombGrid, EdgePointWithoutSidewaysDistanceIsTheMidpoint)
{
    build({1, 2, 1}, {0, 0});
    CombCache cache(&surface);
    const auto e = static_cast<uint32_t>(rowEdge(1, 1));
    EXPECT_EQ(termsOf(*cache.getEdgeComb(e, 0)), termsOf(*cache.getEdgeMidComb(e, 0)));
}

TEST_F(CombGrid, EdgePointsAreStoredOnceAndRebuiltAfterAnEdit)
{
    build({1, 1, 1}, {1, 1, 1});
    CombCache cache(&surface);
    const auto e = static_cast<uint32_t>(rowEdge(1, 1));
    cx4::EdgePointRecord record;
    record.slots[0] = 7.0;
    const Comb* first = cache.getEdgeComb(e, 0, &record);
    EXPECT_DOUBLE_EQ(record.slots[0], 7.0); // not recording: untouched
    const auto stored = cache.storedCombCount();
    EXPECT_EQ(cache.getEdgeComb(e, 0), first);
    EXPECT_EQ(cache.storedCombCount(), stored);
    EXPECT_TRUE(cache.hasEdgeCombs(e));
    EXPECT_EQ(cache.edgeCombCount(e), 1);

    manip.setInterval(rowEdge(0, 1), 3.0);
    manip.commitStep();
    const Comb rebuilt = *cache.getEdgeComb(e, 0);
    // The longer interval beyond (1, 1) pulls the point towards (2, 1).
    EXPECT_GT(rebuilt.getWeight(vert(2, 1)), rebuilt.getWeight(vert(1, 1)) + 1e-3);

    // The gaps beside a single position are the faces: their points, nothing stored.
    const cx4::LinkHandle link = cx4::EdgeHandle(static_cast<int32_t>(e), &surface).firstLink();
    const auto before = cache.storedCombCount();
    EXPECT_EQ(cache.getEdgeGapComb(e, 0, true), cache.getComb(static_cast<uint32_t>(link.face().index())));
    EXPECT_EQ(cache.getEdgeGapComb(e, 0, false), cache.getComb(static_cast<uint32_t>(link.opp().face().index())));
    EXPECT_EQ(cache.storedCombCount(), before);
}

TEST_F(CombGrid, EdgeAndGapPositionsOutOfRangeAreReported)
{
    build({1, 1}, {1, 1});
    CombCache cache(&surface);
    const auto e = static_cast<uint32_t>(rowEdge(0, 1));
    cxtest::DebugCapture capture;
    EXPECT_TRUE(cache.getEdgeComb(e, 1)->empty());
    EXPECT_TRUE(cache.getEdgeComb(e, -1)->empty());
    EXPECT_TRUE(cache.getEdgeGapComb(e, 2, true)->empty());
    EXPECT_TRUE(cache.getEdgeGapComb(e, 1, false)->empty());
    EXPECT_EQ(capture.count(), 4u);
    EXPECT_FALSE(cache.getEdgeComb(e, 0)->empty());
    // The gap after the single position, asked from beyond it, is the edge's gap: its point.
    std::map<int32_t, double> point;
    for (const auto& t : *cache.getEdgeComb(e, 0))
        point[t.key] = cache.getEdgeComb(e, 0)->getWeight(t.key);
    EXPECT_FALSE(point.empty());
    griptest::expectCombWeights(*cache.getEdgeGapComb(e, 1, true), point);
    EXPECT_EQ(capture.count(), 4u);
}

TEST_F(CombGrid, CellsOfAPlainVertexAreTheFacesRoundIt)
{
    build({0.5, 1.5, 2.0, 0.75}, {1.0, 0.25, 3.0, 1.5});
    CombCache cache(&surface);
    // Compass N, W, S, E at (2, 2) and the face each sector holds.
    const int32_t faces[4] = {grid.gridFace(1, 2), grid.gridFace(1, 1), grid.gridFace(2, 1), grid.gridFace(2, 2)};
    const auto grip = static_cast<uint32_t>(vert(2, 2));
    for (int32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "sector " << k);
        EXPECT_EQ(cache.getGripComb(grip, k, true), cache.getComb(static_cast<uint32_t>(faces[k])));
        EXPECT_EQ(cache.getGripComb(grip, k, false), cache.getComb(static_cast<uint32_t>(faces[(k + 3) % 4])));
        // Sectors are taken round the vertex.
        EXPECT_EQ(cache.getGripComb(grip, k + 4, true), cache.getComb(static_cast<uint32_t>(faces[k])));
        EXPECT_EQ(cache.getGripComb(grip, k - 4, false), cache.getComb(static_cast<uint32_t>(faces[(k + 3) % 4])));
    }
    // Off the mesh at a boundary vertex: empty; the faces it has still answer.
    const auto boundary = static_cast<uint32_t>(vert(0, 1));
    EXPECT_TRUE(cache.getGripComb(boundary, 1, true)->empty());
    EXPECT_EQ(cache.getGripComb(boundary, 3, true), cache.getComb(static_cast<uint32_t>(grid.gridFace(0, 1))));
    EXPECT_EQ(cache.getGripComb(boundary, 3, false), cache.getComb(static_cast<uint32_t>(grid.gridFace(0, 0))));
}

TEST_F(CombGrid, VertexPointOfARegularGrip)
{
    build({1, 1, 1, 1}, {1, 1, 1, 1});
    CombCache cache(&surface);
    cache.startRecording();
    const auto p = static_cast<uint32_t>(vert(2, 2));
    std::vector<double> distances;
    const Comb point = *cache.getCompositeComb(p, &distances);
    EXPECT_EQ(distances, (std::vector<double>{1, 1, 1, 1}));
    Comb expected = cache.combFor(vert(2, 2)) * 0.25;
    for (int32_t c = 0; c < 4; ++c) {
        expected += *cache.getSpokeComb(p, c) * 0.125;
        expected += *cache.getGripPosComb(static_cast<uint32_t>(vert(2, 2)), GripPos{c, 0, 0}) * (1.0 / 16.0);
    }
    expectComb(point, termsOf(expected));
    // The Catmull-Clark weights of a unit grid: 9/16 centre, 3/32 edge neighbours, 1/64 diagonal.
    EXPECT_NEAR(point.getWeight(vert(2, 2)), 9.0 / 16.0, 1e-12);
    EXPECT_NEAR(point.getWeight(vert(3, 2)), 3.0 / 32.0, 1e-12);
    EXPECT_NEAR(point.getWeight(vert(3, 3)), 1.0 / 64.0, 1e-12);

    // A rebuild after a clear appends a second set of distances.
    cache.clear();
    cache.getCompositeComb(p, &distances);
    EXPECT_EQ(distances.size(), 8u);
}

TEST_F(CombGrid, VertexPointWithOneDirectionMeasured)
{
    build({1, 1, 1, 1}, {1, 1, 1, 1});
    const double d = 1.5;
    // From (2, 2): NORTH d, the other three directions 0.
    manip.setInterval(columnEdge(2, 2), d);
    manip.setInterval(columnEdge(2, 1), 0.0);
    manip.setInterval(rowEdge(1, 2), 0.0);
    manip.setInterval(rowEdge(2, 2), 0.0);
    manip.commitStep();
    CombCache cache(&surface);
    const auto p = static_cast<uint32_t>(vert(2, 2));
    Comb e[4];
    Comb f[4];
    for (int32_t c = 0; c < 4; ++c) {
        e[c] = *cache.getSpokeComb(p, c);
        f[c] = *cache.getGripPosComb(p, GripPos{c, 0, 0});
        ASSERT_FALSE(e[c].empty());
        ASSERT_FALSE(f[c].empty());
    }
    Comb expected = cache.combFor(vert(2, 2)) * 0.25;
    expected += (e[1] + e[2] * 2.0 + e[3] + f[1] + f[2]) / 8.0;
    expectComb(*cache.getCompositeComb(p), termsOf(expected));
}

TEST_F(CombGrid, VertexPointWithoutDistancesIsTheGripItself)
{
    build({0, 0}, {0, 0});
    CombCache cache(&surface);
    expectComb(*cache.getCompositeComb(static_cast<uint32_t>(vert(1, 1))), {{vert(1, 1), 1.0}});
}

TEST_F(CombGrid, CellsOfACompoundGrip)
{
    build({1, 1, 1, 1}, {1, 1, 1, 1});
    cx4::ExGrip& grips = *cx4::FnGrip(surface).getExtension();
    // One grip along each spoke and one in each sector's far corner; sector 0's corner empty.
    const int32_t first = griptest::giveCompound(grips, vert(2, 2), {1, 1, 1, 1}, {1});
    CombCache cache(&surface);
    const auto v = static_cast<uint32_t>(vert(2, 2));
    // The empty diagonal: the face point of the sector's face (NORTH: face (1, 2)).
    EXPECT_EQ(termsOf(*cache.getGripPosComb(v, GripPos{0, 0, 0})),
              termsOf(*cache.getComb(static_cast<uint32_t>(grid.gridFace(1, 2)))));
    // Four corners: normalised weights, no grip from outside the cell.
    const Comb cell = *cache.getGripPosComb(v, GripPos{1, 0, 0});
    const cx4::FnGrip fn(surface);
    const std::vector<int32_t> corners = {fn.getGripAt(vert(2, 2), 1, 1, 1), fn.getGripAt(vert(2, 2), 1, 1, 0),
                                          fn.getGripAt(vert(2, 2), 1, 0, 0), fn.getGripAt(vert(2, 2), 1, 0, 1)};
    EXPECT_EQ(corners[0], first + 3);
    double sum = 0.0;
    for (const auto& t : cell) {
        EXPECT_NE(std::find(corners.begin(), corners.end(), t.key), corners.end()) << t.key;
        EXPECT_GE(t.value, 0.0);
        sum += t.value;
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_EQ(cache.getGripPosComb(v, GripPos{1, 0, 0}), cache.getGripPosComb(v, GripPos{1, 0, 0}));
}

TEST(CombCacheVertexPoint, ValenceThreeGivesTheGripNoDirectWeight)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh star = cxtest::buildStarPatch(manip, 3, 2);
    griptest::giveVertGrips(surface);
    CombCache cache(&surface);
    const auto p = static_cast<uint32_t>(star.vert(0));
    Comb expected(&surface);
    for (int32_t c = 0; c < 3; ++c) {
        expected += *cache.getSpokeComb(p, c) * (2.0 / 9.0);
        expected += *cache.getGripPosComb(p, GripPos{c, 0, 0}) * (1.0 / 9.0);
    }
    expectComb(*cache.getCompositeComb(p), termsOf(expected));
}

// A T-junction's direction into the face it sits on measures an interval but meets no grip
// when the face's far side has no vertex opposite: that spoke has no point, and its weight
// leaves the total, so the vertex point still sums to one. Both the ordinary T-junction
// (compass 4) and the pentagon's extra corner (two links, compass 3) have one such direction.
TEST(CombCacheVertexPoint, ADirectionWithoutAGripAtItsEndLeavesTheTotal)
{
    struct Case {
        const char* name;
        int32_t vertex; // fixture vertex number
        std::function<cxtest::TestMesh(cx4::TopologyManip&)> build;
    };
    const std::vector<Case> cases{
        {"T-junction", 4, [](cx4::TopologyManip& m) { return cxtest::buildTJunctionGrid(m); }},
        {"pentagon corner", 13 * 13,
         [](cx4::TopologyManip& m) { return cxtest::buildTJunctionPentagonGrid(m, 12); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cx4::CorvexSurface surface;
        cx4::TopologyManip manip{surface};
        const cxtest::TestMesh mesh = c.build(manip);
        griptest::giveVertGrips(surface);
        manip.commitStep();
        const int32_t v = mesh.vert(c.vertex);
        const auto p = static_cast<uint32_t>(cx4::FnGrip(surface).getVertGrip(v));
        cx4::VertHandle(v, &surface).updateValence();
        const int32_t m = cx4::VertHandle(v, &surface).compassCount();
        CombCache cache(&surface);
        cache.startRecording();
        std::vector<double> h;
        const Comb point = *cache.getCompositeComb(p, &h);
        ASSERT_EQ(static_cast<int32_t>(h.size()), m);

        // The hand rule: every direction's spoke and cell weights, the gripless spoke's left out.
        const auto at = [&](int32_t i) { return h[static_cast<std::size_t>(((i % m) + m) % m)]; };
        Comb expected(&surface);
        double total = 0.0;
        int32_t gripless = 0;
        for (int32_t i = 0; i < m; ++i) {
            const Comb& e = *cache.getSpokeComb(p, i);
            const Comb& f = *cache.getGripPosComb(static_cast<uint32_t>(v), GripPos{i, 0, 0});
            ASSERT_FALSE(f.empty());
            double r = (at(i + 2) + at(i - 2)) * (at(i + 1) + at(i - 1)) * 0.5;
            if (e.empty()) {
                EXPECT_GT(at(i), 0.0);
                ++gripless;
                r = 0.0;
            }
            const double q = at(i + 2) * at(i - 1);
            expected += e * r + f * q;
            total += r + q;
        }
        EXPECT_EQ(gripless, 1);
        expected = expected * (3.0 / (total * m)) + cache.combFor(static_cast<int32_t>(p)) * ((m - 3.0) / m);
        expectComb(point, termsOf(expected));
        double sum = 0.0;
        for (const auto& t : point)
            sum += t.value;
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }
}

// Refinement of a cubic B-spline by every interval's midpoint, through the kernel's own knot
// insertion. Each refined point, keyed by where it sits (2i: knot i, 2i + 1: the midpoint of
// interval i), holds its weights of the old points by knot (old point o sits at knot o + 1).
std::map<int32_t, std::vector<double>> midpointRefinement(const std::vector<double>& intervals)
{
    std::vector<double> knots{0.0};
    for (const double d : intervals)
        knots.push_back(knots.back() + d);
    const std::size_t oldCount = knots.size() - 2;
    std::map<int32_t, std::vector<double>> rows;
    for (std::size_t old = 0; old < oldCount; ++old) {
        cx4::NurbsCurve<> curve;
        curve.mKnots[0] = cx4::KnotVectorBase<1>(knots);
        curve.mOrder[0] = 4;
        curve.mControlPoints.assign(oldCount, {});
        curve.mControlPoints[old].x = 1.0;
        for (std::size_t i = 0; i + 1 < knots.size(); ++i)
            curve.insertKnot(0.5 * (knots[i] + knots[i + 1]));
        for (int32_t r = 0; r < curve.getTotalPointCount(); ++r) {
            const double anchor = curve.getKnot(0, r);
            for (std::size_t i = 0; i < knots.size(); ++i) {
                int32_t key = -1;
                if (std::abs(anchor - knots[i]) < 1e-14)
                    key = static_cast<int32_t>(2 * i);
                else if (i + 1 < knots.size() && std::abs(anchor - 0.5 * (knots[i] + knots[i + 1])) < 1e-14)
                    key = static_cast<int32_t>(2 * i + 1);
                if (key >= 0) {
                    auto& row = rows[key];
                    row.resize(knots.size());
                    row[old + 1] = curve.mControlPoints[static_cast<std::size_t>(r)].x;
                    break;
                }
            }
        }
    }
    return rows;
}

TEST_F(CombGrid, TensorGridCombinationsAreTheMidpointRefinedBSpline)
{
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> interval(0.25, 3.0);
    std::vector<double> du(8), dv(8);
    for (double& d : du)
        d = interval(random);
    for (double& d : dv)
        d = interval(random);
    build(du, dv);
    const auto mu = midpointRefinement(du);
    const auto mv = midpointRefinement(dv);
    // The refined point at keys (a, b) in the grips of the grid.
    const auto refined = [&](int32_t a, int32_t b) {
        std::map<int32_t, double> terms;
        const auto ru = mu.find(a);
        const auto rv = mv.find(b);
        EXPECT_TRUE(ru != mu.end() && rv != mv.end()) << "no refined point at " << a << ", " << b;
        if (ru == mu.end() || rv == mv.end())
            return terms;
        for (int32_t c = 0; c <= columns; ++c)
            for (int32_t r = 0; r <= rows; ++r) {
                const double w = ru->second[static_cast<std::size_t>(c)] * rv->second[static_cast<std::size_t>(r)];
                if (w != 0.0)
                    terms[vert(c, r)] = w;
            }
        return terms;
    };
    CombCache cache(&surface);
    // Far enough from the border that no walk reaches it.
    for (int32_t i = 3; i <= columns - 4; ++i)
        for (int32_t j = 3; j <= rows - 4; ++j) {
            SCOPED_TRACE(testing::Message() << "at " << i << ", " << j);
            griptest::expectCombWeights(*cache.getComb(static_cast<uint32_t>(grid.gridFace(i, j))), refined(2 * i + 1, 2 * j + 1));
            griptest::expectCombWeights(*cache.getEdgeComb(static_cast<uint32_t>(rowEdge(i, j)), 0), refined(2 * i + 1, 2 * j));
            griptest::expectCombWeights(*cache.getEdgeComb(static_cast<uint32_t>(columnEdge(i, j)), 0), refined(2 * i, 2 * j + 1));
            griptest::expectCombWeights(*cache.getCompositeComb(static_cast<uint32_t>(vert(i, j))), refined(2 * i, 2 * j));
        }
}

TEST(CombCacheNeighbour, StepsAcrossSectorsModuloTheValence)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip{surface};
    const cxtest::TestMesh star = cxtest::buildStar(manip, 5);
    CombCache cache(&surface);
    const cx4::VertHandle centre(star.vert(0), &surface);
    struct Case {
        GripPos from;
        int32_t direction;
        GripPos to;
    };
    const Case cases[] = {
        {{2, 0, 0}, 1, {1, 0, 0}}, {{2, 0, 0}, 3, {3, 0, 0}}, {{2, 2, 0}, 2, {1, 0, 1}},
        {{4, 0, 0}, 3, {0, 0, 0}}, {{0, 0, 0}, 1, {4, 0, 0}}, {{1, 2, 3}, 1, {1, 2, 2}},
        {{1, 2, 3}, 2, {1, 1, 2}}, {{1, 0, 3}, 2, {2, 2, 0}}, {{1, 2, 3}, 3, {1, 1, 3}},
        {{1, 2, 3}, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " direction " << c.direction);
        EXPECT_EQ(cache.neighbourPos(centre, c.from, c.direction), c.to);
    }
    // A vertex without links: every sector is 0.
    EXPECT_EQ(cache.neighbourPos(cx4::VertHandle(-1, &surface), {3, 0, 2}, 3), (GripPos{0, 2, 0}));
}

} // namespace
