/*
 * Checks sparse lists of (index, weight) terms, and the combinations that tie such a list to a
 * geometry whose grips they blend. The helpers build a list from plain pairs and read it back as
 * plain pairs, so one comparison covers stored order, kept zero terms and weights together.
 * Weights are compared exactly, with no tolerance, so a change in the order of floating-point
 * operations can fail a test. The cases go from arithmetic on bare lists, through the rule for
 * which geometry a sum takes, to evaluation against grips, writing to a change log and BFun, which
 * holds a combination beside a knot vector.
 */
#include "geometry/BFun.h"
#include "geometry/Comb.h"

#include "foundation/Enums.h"
#include "geometry/GeometryTestSupport.h"
#include "grips/ExGrip.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include "fixtures/SurfaceWithGrips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

using P4 = cx4::Point<3, double, 1>;
using Terms = std::vector<std::pair<int32_t, double>>;

// Keeps the iteration order and does not sort, so a list stored out of order fails the comparison.
Terms terms(const cx4::CombData& c)
{
    Terms out;
    for (const auto& t : c)
        out.emplace_back(t.key, t.value);
    return out;
}

// Goes through addWeight, so pairs may come in any order and a repeated index accumulates: {1,
// 1.0} and {1, 2.0} would leave one term of weight 3.0.
cx4::CombData make(const Terms& ts)
{
    cx4::CombData c;
    for (const auto& [grip, weight] : ts)
        c.addWeight(grip, weight);
    return c;
}

cx4::Comb make(cx4::Geometry* g, const Terms& ts)
{
    return cx4::Comb(make(ts), g);
}

using cxtest::SurfaceWithGrips;

} // namespace

TEST(CombData, Construction)
{
    // Index -1 gives an empty list whatever the weight, while -2 is kept as a key, even with
    // weight 0.0.
    EXPECT_TRUE(cx4::CombData(-1, 2.0).empty());
    EXPECT_EQ(terms(cx4::CombData(4, 2.0)), (Terms{{4, 2.0}}));
    EXPECT_EQ(terms(cx4::CombData(-2, 0.0)), (Terms{{-2, 0.0}}));
    EXPECT_TRUE(cx4::Comb(nullptr, -1, 1.0).empty());

    const cx4::CombData original = make({{1, 1.0}, {2, 2.0}});
    cx4::CombData copy = original;
    // The copy owns its terms: 1.0 + 5.0 gives 6.0 there and the original still reads 1.0.
    copy.addWeight(1, 5.0);
    EXPECT_EQ(original.getWeight(1), 1.0);
    EXPECT_EQ(copy.getWeight(1), 6.0);
}

TEST(CombData, WeightsAndOrder)
{
    cx4::CombData c = make({{7, 2.0}, {3, 1.0}});
    // An absent index reads as 0.0, so getWeight alone cannot tell a missing term from a stored
    // zero.
    EXPECT_EQ(c.getWeight(5), 0.0);
    c.addWeight(5, 0.5); // between its neighbours
    EXPECT_EQ(terms(c), (Terms{{3, 1.0}, {5, 0.5}, {7, 2.0}}));
    c.addWeight(5, 0.25);
    EXPECT_EQ(c.getWeight(5), 0.75);
    // Unsigned order: the top bit sorts after everything.
    const int32_t high = static_cast<int32_t>(2147483648u);
    // The cast yields the most negative int32_t, which a signed comparison would put before 0.
    // Lookup has to use the same unsigned order as insertion, or the term could not be found
    // again.
    c.addWeight(high, 1.0);
    c.addWeight(0, 1.0);
    EXPECT_EQ(terms(c), (Terms{{0, 1.0}, {3, 1.0}, {5, 0.75}, {7, 2.0}, {high, 1.0}}));
    EXPECT_EQ(c.getWeight(high), 1.0);

    std::vector<int32_t> indices{99};
    // Indices are added behind what the vector already holds, hence the 99 in front.
    c.appendIndices(indices);
    EXPECT_EQ(indices, (std::vector<int32_t>{99, 0, 3, 5, 7, high}));

    c.clear();
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(c.capacity(), 0u);
}

TEST(CombData, SumsAndDifferences)
{
    const cx4::CombData a = make({{3, 1.0}, {7, 2.0}});
    const cx4::CombData b = make({{5, 1.0}, {7, -2.0}});
    EXPECT_EQ(terms(a + b), (Terms{{3, 1.0}, {5, 1.0}, {7, 0.0}})); // a zero term stays
    // A key found only on the right enters negated (5 gives -1.0), and a shared key subtracts: 2.0
    // - (-2.0) = 4.0 for 7.
    EXPECT_EQ(terms(a - b), (Terms{{3, 1.0}, {5, -1.0}, {7, 4.0}}));
    EXPECT_EQ(terms(a), (Terms{{3, 1.0}, {7, 2.0}})); // value forms leave the operands

    // Growing well past the first allocation keeps order and weights.
    cx4::CombData many;
    // 3 and 41 share no factor, so i * 3 % 41 hits each key from 0 to 40 once, in scattered order:
    // 38, 35, 32 and so on. That gives 41 separate insertions and no accumulation.
    for (int32_t i = 40; i >= 0; --i)
        many += cx4::CombData(i * 3 % 41, 1.0);
    ASSERT_EQ(many.size(), 41);
    for (int32_t i = 0; i < 41; ++i)
        EXPECT_EQ(many.term(i).key, i);
}

// The one-pass merge against term-by-term insertion, over interleavings, runs at either end,
// unsigned order and merges that grow past the first allocation.
TEST(CombData, MergesMatchTermByTermInsertion)
{
    const int32_t high = static_cast<int32_t>(2147483648u);
    std::vector<int32_t> wide;
    // 7 and 40 share no factor, so this is 0 to 39 shuffled: 0, 7, 14, 21, 28, 35, 2 and so on.
    // Merged into {0, 39} it adds 38 new keys between two present ones.
    for (int32_t i = 0; i < 40; ++i)
        wide.push_back(i * 7 % 40);
    const struct {
        std::vector<int32_t> mine, theirs;
    } cases[] = {
        {{}, {3, 1}},
        {{3, 1}, {}},
        {{1, 5, 9}, {5, 9, 1}},           // all present: in place
        {{1, 5, 9}, {0, 2, 6, 10}},       // interleaved
        {{4, 5}, {1, 2}},                 // all before
        {{1, 2}, {4, 5, high}},           // all after, top bit last
        {{high, 7}, {-1, 0, 7}},          // unsigned order on both sides
        {{0, 39}, wide},                  // grows past the first allocation
    };
    for (const auto& c : cases) {
        cx4::CombData mine, theirs;
        // The weights differ from term to term and mostly have no exact binary form, so a weight
        // paired with the wrong key or a sum rounded differently shows up.
        for (size_t i = 0; i < c.mine.size(); ++i)
            mine.addWeight(c.mine[i], 0.1 * static_cast<double>(i + 1));
        for (size_t i = 0; i < c.theirs.size(); ++i)
            theirs.addWeight(c.theirs[i], 0.3 / static_cast<double>(i + 1));
        for (const double factor : {1.0, -0.7, 1.0 / 3.0}) {
            // The expected lists are built one addWeight at a time, which serves as the reference.
            // Each factor starts again from fresh copies of mine, since the operations change
            // their target.
            cx4::CombData expectSum = mine, expectDiff = mine, expectScaled = mine;
            for (const auto& t : theirs) {
                expectSum.addWeight(t.key, t.value);
                expectDiff.addWeight(t.key, -t.value);
                // The product is formed first and then added. The merge must do the same two steps
                // to match exactly for a factor such as 1.0 / 3.0.
                expectScaled.addWeight(t.key, factor * t.value);
            }
            cx4::CombData sum = mine, diff = mine, scaled = mine;
            sum += theirs;
            diff -= theirs;
            scaled.addScaled(theirs, factor);
            EXPECT_EQ(terms(sum), terms(expectSum));
            EXPECT_EQ(terms(diff), terms(expectDiff));
            EXPECT_EQ(terms(scaled), terms(expectScaled));
            EXPECT_EQ(terms(scaled), terms(mine + theirs * factor)); // the value form, bit for bit
        }
    }
}

TEST(CombData, AddScaledByZeroAddsNoTerms)
{
    cx4::CombData c = make({{1, 1.0}});
    // 0.0 and -0.0 compare equal, so both take the same path. Merging the scaled terms instead
    // would leave a zero-weight term for key 2, because sums keep zero terms.
    for (double zero : {0.0, -0.0})
        c.addScaled(make({{2, 1.0}, {1, 5.0}}), zero);
    EXPECT_EQ(terms(c), (Terms{{1, 1.0}})); // as c + other * 0.0: no zero term for grip 2
    cx4::CombData& self = c;
    // Source and target are one object here, so the merge must not lose a weight it has yet to
    // read: 1.0 + 2.0 * 1.0 = 3.0.
    c.addScaled(self, 2.0);
    EXPECT_EQ(terms(c), (Terms{{1, 3.0}}));
}

TEST(CombData, SelfSumAndDifference)
{
    cx4::CombData a = make({{1, 1.5}, {4, -2.0}});
    const cx4::CombData& self = a;
    a += self;
    EXPECT_EQ(terms(a), (Terms{{1, 3.0}, {4, -4.0}}));
    // Subtracting a list from itself leaves its keys with weight 0.0. Only the weights change, so
    // the result is not empty.
    a -= self;
    EXPECT_EQ(terms(a), (Terms{{1, 0.0}, {4, 0.0}}));
}

TEST(CombData, ScalingAndDivision)
{
    const cx4::CombData a = make({{1, 2.0}, {4, -8.0}});
    EXPECT_EQ(terms(a * 0.5), (Terms{{1, 1.0}, {4, -4.0}}));
    EXPECT_EQ(terms(3.0 * a), (Terms{{1, 6.0}, {4, -24.0}}));
    EXPECT_EQ(terms(a / 4.0), (Terms{{1, 0.5}, {4, -2.0}}));

    for (double zero : {0.0, -0.0}) {
        cx4::CombData z = a;
        // Unlike a self-difference, scaling by zero drops the terms themselves.
        z *= zero;
        EXPECT_TRUE(z.empty());
        EXPECT_EQ(z.capacity(), 0u); // storage freed
        EXPECT_TRUE((a * zero).empty());
    }

    // NaN does not compare equal to zero, so the list is not emptied: both terms stay and carry
    // the NaN on.
    cx4::CombData n = a * std::numeric_limits<double>::quiet_NaN();
    ASSERT_EQ(n.size(), 2);
    EXPECT_TRUE(std::isnan(n.term(0).value));

    cx4::CombData d = a;
    d /= 0.0;
    EXPECT_EQ(terms(d), terms(a)); // division by zero changes nothing
    EXPECT_EQ(terms(a / -0.0), terms(a));
    // The reciprocal of infinity is 0, so this ends like a multiplication by zero, with no terms
    // and no storage.
    d /= std::numeric_limits<double>::infinity();
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(d.capacity(), 0u);

    // Division multiplies by the reciprocal.
    const cx4::CombData third = cx4::CombData(0, 1.0) / 3.0;
    EXPECT_EQ(third.getWeight(0), 1.0 / 3.0);
    // The expected value is written as reciprocal times weight because 0.7 / 49.0, rounded once,
    // may differ in the last bit.
    EXPECT_EQ((cx4::CombData(0, 0.7) / 49.0).getWeight(0), (1.0 / 49.0) * 0.7);
}

TEST(Comb, GeometryRuleOfSums)
{
    cx4::CorvexSurface s1, s2;
    const cx4::Comb withTerms = make(&s1, {{2, 1.0}});
    const cx4::Comb noGeometry = make(nullptr, {{5, 1.0}});

    cx4::Comb target = make(&s2, {{1, 1.0}});
    target += noGeometry; // contributes nothing
    EXPECT_EQ(terms(target), (Terms{{1, 1.0}}));
    EXPECT_EQ(target.getGeometry(), &s2);
    target -= noGeometry;
    EXPECT_EQ(terms(target), (Terms{{1, 1.0}}));

    cx4::Comb bare = make(nullptr, {{1, 1.0}});
    // Having no geometry on either side does not make the two compatible: the right-hand term 5 is
    // still left out.
    bare += noGeometry;
    EXPECT_EQ(terms(bare), (Terms{{1, 1.0}}));
    EXPECT_EQ(bare.getGeometry(), nullptr);

    cx4::Comb empty;
    empty += withTerms; // becomes a copy of the latter
    EXPECT_EQ(terms(empty), terms(withTerms));
    EXPECT_EQ(empty.getGeometry(), &s1);

    cx4::Comb taking;
    taking -= withTerms;
    EXPECT_EQ(terms(taking), (Terms{{2, -1.0}}));
    EXPECT_EQ(taking.getGeometry(), &s1);

    // Value forms: the left geometry, else the right one; right terms only with a geometry.
    const cx4::Comb sum = noGeometry + withTerms;
    EXPECT_EQ(sum.getGeometry(), &s1);
    EXPECT_EQ(terms(sum), (Terms{{2, 1.0}, {5, 1.0}}));
    const cx4::Comb other = withTerms - noGeometry;
    EXPECT_EQ(other.getGeometry(), &s1);
    EXPECT_EQ(terms(other), (Terms{{2, 1.0}}));
    // Two different geometries are not rejected. Terms merge by index alone, 1.0 + 1.0 = 2.0, and
    // the left geometry is kept.
    const cx4::Comb mixed = make(&s2, {{2, 1.0}}) + withTerms;
    EXPECT_EQ(mixed.getGeometry(), &s2);
    EXPECT_EQ(terms(mixed), (Terms{{2, 2.0}}));

    // The scaled add and the weighted sum follow the same rule.
    cx4::Comb scaled;
    scaled.addScaled(noGeometry, 2.0);
    EXPECT_TRUE(scaled.empty());
    EXPECT_EQ(scaled.getGeometry(), nullptr);
    scaled.addScaled(withTerms, 2.0);
    EXPECT_EQ(terms(scaled), (Terms{{2, 2.0}}));
    EXPECT_EQ(scaled.getGeometry(), &s1);
    // Gives term 5 with 1.0 * 0.5 and term 2 with 1.0 * 0.25. The first operand has no geometry,
    // so the result takes the second one's.
    const cx4::Comb blend = cx4::weightedSum(noGeometry, 0.5, withTerms, 0.25);
    EXPECT_EQ(blend.getGeometry(), &s1);
    EXPECT_EQ(terms(blend), terms(noGeometry * 0.5 + withTerms * 0.25));

    // Scaled, divided and copied combinations keep their geometry.
    EXPECT_EQ((withTerms * 2.0).getGeometry(), &s1);
    EXPECT_EQ((2.0 * withTerms).getGeometry(), &s1);
    EXPECT_EQ((withTerms / 2.0).getGeometry(), &s1);
    cx4::Comb assigned;
    assigned = withTerms;
    EXPECT_EQ(assigned.getGeometry(), &s1);
    EXPECT_EQ(terms(assigned), terms(withTerms));
}

TEST(Comb, EvaluateAgainstTheGrips)
{
    SurfaceWithGrips s({{0, 0, 0, 1}, {2, 4, 6, 2}, {10, 0, 0, 1}});
    cx4::Comb mid = make(&s.surface, {{0, 0.5}, {1, 0.5}});
    // Each coordinate is summed as stored, without dividing by w: x is 0.5 * 0 + 0.5 * 2 = 1 and w
    // is 0.5 * 1 + 0.5 * 2 = 1.5.
    EXPECT_EQ(mid.evaluate(), (P4{1, 2, 3, 1.5})); // the weight is blended too
    EXPECT_EQ(make(&s.surface, {{2, 2.0}}).evaluate(), (P4{20, 0, 0, 2}));
    EXPECT_EQ(cx4::Comb(&s.surface).evaluate(), (P4{0, 0, 0, 0}));

    // The same terms against another geometry.
    SurfaceWithGrips other({{1, 1, 1, 1}, {3, 3, 3, 1}});
    // The geometry passed in replaces the combination's own for this call only; the evaluation
    // below uses s.surface again.
    EXPECT_EQ(mid.evaluate(other.surface), (P4{2, 2, 2, 1}));

    // Moving a grip needs only a new evaluation.
    s.grips->grips()[0] = P4{4, 0, 0, 2};
    s.surface.touch();
    EXPECT_EQ(mid.evaluate(), (P4{3, 2, 3, 2}));
}

TEST(Comb, EvaluateWithoutGripsOrGeometry)
{
    cx4::CorvexSurface bare;
    EXPECT_EQ(make(&bare, {{0, 1.0}, {3, 2.0}}).evaluate(), (P4{0, 0, 0, 0}));
    EXPECT_EQ(make(nullptr, {{0, 1.0}}).evaluate(), (P4{0, 0, 0, 0}));
    // An index beyond the grip list reads nothing outside it.
    SurfaceWithGrips s({{1, 2, 3, 1}});
    // Indices 7 and -1 are skipped and the remaining weights are not rescaled, so the result is
    // 1.0 times grip 0.
    EXPECT_EQ(make(&s.surface, {{0, 1.0}, {7, 5.0}, {-1, 1.0}}).evaluate(), (P4{1, 2, 3, 1}));
}

TEST(CombData, AppendTermsWritesIndicesAndWeightsInStep)
{
    cx4::CorvexSurface surface;
    cx4::TopologyManip manip(surface);
    manip.beginChange(18);
    // Takes integer slot 0, so the indices start at slot 1. Doubles are counted separately and
    // start at 0. The terms come out sorted by index, 2 before 9, each weight in the same order as
    // its index.
    manip.logInt(42);
    make({{9, 0.25}, {2, 0.75}}).appendTerms(manip);
    const cx4::ChangeLog& log = manip.changeLog();
    const int32_t r = log.lastRecord();
    EXPECT_EQ(log.intAt(r, 0), 42);
    EXPECT_EQ(log.intAt(r, 1), 2);
    EXPECT_EQ(log.intAt(r, 2), 9);
    EXPECT_EQ(log.doubleAt(r, 0), 0.75);
    EXPECT_EQ(log.doubleAt(r, 1), 0.25);
}

TEST(BFun, CopiesAssignsSwapsAndScales)
{
    cx4::CorvexSurface surface;
    cx4::BFun a{make(&surface, {{1, 2.0}}), cx4::KnotVector({1, 2, 3}, {4, 5, 6})};
    cx4::BFun b;
    EXPECT_TRUE(b.mComb.empty());
    EXPECT_EQ(b.mComb.getGeometry(), nullptr);
    EXPECT_EQ(b.mKnots.size(), 0);
    EXPECT_EQ(b.mKnots.mSCount, 0);

    EXPECT_EQ(a.getInterval(cx4::EAST, 1), 3);
    EXPECT_EQ(a.getInterval(cx4::SOUTH, 0), 5);

    cx4::BFun copy = a;
    // Scaling reaches the weights only; the intervals still match at tolerance 0.
    copy *= 0.5;
    EXPECT_EQ(copy.mComb.getWeight(1), 1.0);
    EXPECT_EQ(a.mComb.getWeight(1), 2.0);
    EXPECT_EQ(copy.mComb.getGeometry(), &surface);
    EXPECT_TRUE(copy.mKnots.equals(a.mKnots, 0));

    // The S count has to travel with the intervals, since it marks where the S list ends and the T
    // list begins.
    std::swap(a, b);
    EXPECT_TRUE(a.mComb.empty());
    EXPECT_EQ(b.mComb.getWeight(1), 2.0);
    EXPECT_EQ(b.mKnots.mSCount, 3);
    EXPECT_EQ(a.mKnots.size(), 0);

    a = b;
    EXPECT_EQ(a.mKnots.size(), 6);
    EXPECT_EQ(a.mComb.getGeometry(), &surface);
}
