// Face walks, mesh walker steps and grip supports on faces of many links answer by the face's
// link index exactly what they answer link by link: the same links, sides and positions to
// the bit, on the T-junction strip and on random T-junction grids (every face indexed), and
// the strip's positions are those of its plain layout.
#include "navigation/FaceLinkIndex.h"

#include "fixtures/RandomTJunctionGrid.h"
#include "fixtures/SingleFace.h"
#include "foundation/Enums.h"
#include "navigation/GripSupport.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using cx4::CorvexSurface;
using cx4::IFacePos;
using cx4::MeshWalker;

// Index every face that qualifies (or none) while alive; the cache starts empty either way.
class IndexedFrom {
public:
    explicit IndexedFrom(int32_t minLinks) : mBefore(cx4::setFaceLinkIndexMinLinks(minLinks))
    {
        cx4::resetFaceLinkIndexCache();
    }
    ~IndexedFrom()
    {
        cx4::setFaceLinkIndexMinLinks(mBefore);
        cx4::resetFaceLinkIndexCache();
    }
    IndexedFrom(const IndexedFrom&) = delete;
    IndexedFrom& operator=(const IndexedFrom&) = delete;

private:
    int32_t mBefore;
};

// Numbers written to the bit.
struct Trace {
    std::string text;
    void add(double v)
    {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%a ", v);
        text += buffer;
    }
    void add(int32_t v) { text += std::to_string(v) + ' '; }
    void add(const cx4::Point<2, double, 1>& p)
    {
        add(p.x);
        add(p.y);
        add(p.w);
    }
    void add(const cx4::ParamBox& b)
    {
        add(b.sMin);
        add(b.sMax);
        add(b.tMin);
        add(b.tMax);
    }
    void cursor(const IFacePos& it)
    {
        add(it.cursorLink());
        add(it.cursorSide());
        add(it.cursorPos());
        add(it.cursorPosition());
        add(it.getIterPos());
        add(int32_t{it.isWrapped()});
    }
};

std::vector<int32_t> liveFaces(const CorvexSurface& s)
{
    std::vector<int32_t> out;
    for (int32_t f = 0; f < static_cast<int32_t>(s.faces().size()); ++f)
        if (cx4::isLiveFace(s, f))
            out.push_back(f);
    return out;
}

// Every query of the face walk, in an order that leaves the cursor in many places between.
std::string faceWalkTrace(const CorvexSurface& s)
{
    Trace t;
    for (const int32_t f : liveFaces(s)) {
        IFacePos it(&s, f);
        const int32_t n = it.getLinkCount();
        t.add(n);
        t.add(it.getSideCount());
        std::vector<int32_t> links;
        std::vector<int32_t> verts;
        it.appendLinks(links);
        it.appendVerts(verts);
        for (int32_t k = 0; k < n; k += 1 + k % 3) {
            t.add(it.getPosAt(k));
            t.add(it.getSide(k - 1));
            t.add(it.getLinkKind(-k));
            t.cursor(it);
        }
        for (int32_t side = 0; side < 5; ++side) {
            t.add(it.getSideLength(side));
            t.cursor(it);
        }
        t.add(it.getParamBox());
        t.cursor(it);
        for (int32_t k = 0; k < n; ++k) {
            IFacePos seek(&s, f);
            seek += k / 2;
            t.add(int32_t{seek.seekLink(links[static_cast<std::size_t>(k)])});
            t.add(seek.getSegmentBox(k % 2 == 0));
            t.add(seek.getPointAlongLink(0.25));
            t.cursor(seek);
            t.add(int32_t{seek.seekVert(verts[static_cast<std::size_t>((k * 7) % n)], k % 3 - 1)});
            t.cursor(seek);
            t.add(int32_t{seek.seekEdge(seek.getEdgeIndex(2))});
            seek.seekCorner(k % 2 == 0);
            t.cursor(seek);
            seek.restartAtSide(k % 4);
            t.cursor(seek);
            t.add(seek.getAbsolutePos());
        }
        IFacePos missing(&s, f);
        missing += n / 3;
        t.add(int32_t{missing.seekVert(-7)});
        t.cursor(missing);
    }
    return t.text;
}

// Steps from every vertex in the four directions and from a third along every link into its
// face, with the ground each step covered; placements from points of each face's box.
std::string walkerTrace(const CorvexSurface& s)
{
    Trace t;
    const auto record = [&](MeshWalker& w) {
        for (int32_t n = 0; n < 5 && w.isValid(); ++n) {
            w.step();
            t.add(int32_t{w.isValid()});
            t.add(w.getCurrentLink().index());
            t.add(w.getLinkDistance());
            t.add(w.getStepLength());
            t.add(w.getLinkDirection());
            const cx4::IsoSegment g = w.getStepParam();
            t.add(g.mLo);
            t.add(g.mHi);
            t.add(g.mValue);
            t.add(g.mKind);
            t.add(g.mElement);
        }
    };
    for (int32_t v = 0; v < static_cast<int32_t>(s.verts().size()); ++v) {
        if (!cx4::isLiveVert(s, v))
            continue;
        for (int32_t d = cx4::NORTH; d <= cx4::WEST; ++d) {
            MeshWalker w(cx4::VertHandle(v, &s), d);
            record(w);
        }
    }
    for (int32_t l = 0; l < static_cast<int32_t>(s.links().size()); ++l) {
        if (!cx4::isLiveLink(s, l) || s.links()[static_cast<uint32_t>(l)].Face == -1)
            continue;
        MeshWalker w(cx4::LinkHandle(l, &s), cx4::linkKnotInterval(&s, l) / 3.0);
        record(w);
    }
    for (const int32_t f : liveFaces(s)) {
        const cx4::ParamBox box = IFacePos(&s, f).getParamBox();
        for (int32_t side = 0; side < 4; ++side) {
            const double u = (side + 1) / 5.0;
            MeshWalker w(cx4::FaceHandle(f, &s), box.sMin + u * (box.sMax - box.sMin),
                         box.tMin + (1.0 - u) * (box.tMax - box.tMin), side, cx4::LEFT_HANDED);
            t.add(int32_t{w.isValid()});
            t.add(w.getCurrentLink().index());
            t.add(w.getLinkDistance());
            t.add(w.getStepLength());
        }
    }
    return t.text;
}

// The support of a grip at each link's vertex, over a box two knots round it.
std::string gripSupportTrace(const CorvexSurface& s)
{
    Trace t;
    const cx4::ParamBox box(cx4::ST_PARAMETER, -2.0, 2.0, -2.0, 2.0);
    for (int32_t l = 0; l < static_cast<int32_t>(s.links().size()); ++l) {
        if (!cx4::isLiveLink(s, l))
            continue;
        const cx4::GripSupport support(&s, cx4::LinkHandle(l, &s), 0.0, 0.0, l % 4, box);
        t.add(support.mSupportBox);
        for (const int32_t blocker : support.mBlockers)
            t.add(blocker);
        for (const auto& [face, cells] : support.mFaceCells) {
            t.add(static_cast<int32_t>(face));
            for (const cx4::SupportCell& cell : cells) {
                t.add(cell.mFrame.x());
                t.add(cell.mFrame.y());
                t.add(cell.mFrame.turns());
                t.add(cell.mDistance);
            }
        }
    }
    return t.text;
}

std::string allTraces(const CorvexSurface& s)
{
    return faceWalkTrace(s) + "|" + walkerTrace(s) + "|" + gripSupportTrace(s);
}

int32_t indexedFaceCount(const CorvexSurface& s)
{
    int32_t count = 0;
    for (const int32_t f : liveFaces(s))
        count += cx4::findFaceLinkIndex(s, f) != nullptr ? 1 : 0;
    return count;
}

TEST(FaceLinkIndex, WalksOnRandomTJunctionGridsAnswerAsLinkByLink)
{
    for (const uint32_t seed : {3u, 11u, 29u}) {
        SCOPED_TRACE(seed);
        CorvexSurface s;
        cxtest::buildRandomTJunctionGrid(s, seed);
        std::string walked;
        {
            const IndexedFrom never(INT_MAX);
            walked = allTraces(s);
        }
        const IndexedFrom every(0);
        // Most faces qualify; a face whose walk would round differently on another way round
        // keeps walking.
        EXPECT_GT(indexedFaceCount(s), static_cast<int32_t>(liveFaces(s).size()) / 2);
        EXPECT_EQ(allTraces(s), walked);
    }
}

TEST(FaceLinkIndex, TheStripIsIndexedAndWalksAsItsPlainLayout)
{
    constexpr int32_t kLength = 40;
    const cxtest::LoneFace strip = cxtest::tJunctionStrip(kLength);
    const CorvexSurface& s = strip.surface;
    std::string walked;
    {
        const IndexedFrom never(INT_MAX);
        walked = allTraces(s);
    }
    const IndexedFrom byDefault(cx4::faceLinkIndexMinLinks());
    const int32_t face = liveFaces(s).front();
    const auto index = cx4::findFaceLinkIndex(s, face);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(allTraces(s), walked);

    // Link k of the bottom starts at (k, 0), link k of the top at (2 length + 1 - k, 1); the
    // sides are length x 1.
    IFacePos it(&s, face);
    ASSERT_EQ(it.getLinkCount(), 2 * kLength + 2);
    for (int32_t k = 0; k < it.getLinkCount(); ++k) {
        ASSERT_TRUE(it.seekLink(k));
        const cx4::Point<2, double, 1> p = it.getPosAt(0);
        const bool bottom = k <= kLength;
        EXPECT_EQ(p.x, bottom ? k : 2 * kLength + 1 - k) << k;
        EXPECT_EQ(p.y, bottom ? 0.0 : 1.0) << k;
    }
    EXPECT_EQ(index->sideLengths[0], kLength);
    EXPECT_EQ(index->sideLengths[1], 1.0);
    EXPECT_EQ(index->sideLengths[2], kLength);
    EXPECT_EQ(index->sideLengths[3], 1.0);

    // Straight across from each T-junction of the bottom to the one above it.
    for (int32_t k = 1; k < kLength; ++k) {
        MeshWalker w(cx4::VertHandle(k, &s), cx4::NORTH);
        w.step();
        ASSERT_TRUE(w.isValid()) << k;
        EXPECT_EQ(w.getVert().index(), 2 * kLength + 1 - k);
        EXPECT_EQ(w.getStepLength(), 1.0);
    }
}

TEST(FaceLinkIndex, AnEditOfAnIntervalIsSeenAndOtherEditsKeepTheIndex)
{
    cxtest::LoneFace strip = cxtest::tJunctionStrip(40);
    CorvexSurface& s = strip.surface;
    const IndexedFrom byDefault(cx4::faceLinkIndexMinLinks());
    const int32_t face = liveFaces(s).front();
    const auto before = cx4::findFaceLinkIndex(s, face);
    ASSERT_NE(before, nullptr);

    s.touch();
    EXPECT_EQ(cx4::findFaceLinkIndex(s, face), before);

    // Both long sides grow by one: the index is built anew and walks see the new lengths.
    {
        cx4::TopologyManip manip(s);
        manip.setInterval(s.links()[3].Edge, 2.0);
        manip.setInterval(s.links()[50].Edge, 2.0);
        manip.commitStep();
    }
    const auto after = cx4::findFaceLinkIndex(s, face);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->sideLengths[0], 41.0);
    IFacePos it(&s, face);
    EXPECT_EQ(it.getSideLength(2), 41.0);
    ASSERT_TRUE(it.seekLink(4));
    EXPECT_EQ(it.getPosAt(0).x, 5.0);
}

} // namespace
