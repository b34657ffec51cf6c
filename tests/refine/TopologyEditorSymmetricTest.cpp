#include "refine/SymmetryServices.h"
#include "refine/TopologyEditor.h"

#include "fixtures/TestMeshes.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"
#include "symmetry/ExSymmetry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using cx4::CorvexSurface;
using cx4::TopologyEditor;
using cx4::TopologyManip;

// A mirror given by hand for one test mesh: vertex images by index, edges and faces follow
// their vertices. Installed as the symmetry services for one test.
struct HandMirror {
    const CorvexSurface* surface = nullptr;
    std::map<int32_t, int32_t> verts;
    std::vector<int32_t> cleared;
    int32_t updates = 0;
};
HandMirror* gMirror = nullptr;

std::set<int32_t> edgeEnds(const CorvexSurface& s, int32_t edge)
{
    const cx4::EdgeHandle h(edge, &s);
    return {h.vert(true).index(), h.vert(false).index()};
}

int32_t imageEdge(const CorvexSurface& s, int32_t edge)
{
    std::set<int32_t> wanted;
    for (const int32_t v : edgeEnds(s, edge))
        wanted.insert(gMirror->verts.at(v));
    for (auto it = s.edges().begin(); !it.atEnd(); ++it)
        if (edgeEnds(s, static_cast<int32_t>(it.index())) == wanted)
            return static_cast<int32_t>(it.index());
    return -1;
}

class MirroredEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        mSaved = cx4::installedSymmetryServices();
        cx4::SymmetryServices fake;
        fake.active = [](const cx4::Geometry&) { return true; };
        fake.flagImages = [](const CorvexSurface& s, const cx4::FlagTriple& flag, std::vector<cx4::FlagTriple>& out) {
            out.push_back(flag);
            out.push_back({gMirror->verts.at(flag[0]), imageEdge(s, flag[1]), flag[2]});
        };
        fake.clearEdgeReflections = [](TopologyManip&, int32_t edge) { gMirror->cleared.push_back(edge); };
        fake.update = [](TopologyManip&) { ++gMirror->updates; };
        cx4::installSymmetryServices(fake);
        gMirror = &mMirror;
    }
    void TearDown() override
    {
        cx4::installSymmetryServices(mSaved);
        gMirror = nullptr;
    }

    cx4::SymmetryServices mSaved;
    HandMirror mMirror;
};

// The intervals of the pieces of a split edge from its first old vertex to the other.
std::vector<double> pieces(const CorvexSurface& s, int32_t from, int32_t to)
{
    std::vector<double> out;
    int32_t at = from;
    std::set<int32_t> used;
    for (int32_t guard = 0; at != to && guard < 8; ++guard) {
        int32_t next = -1;
        for (auto it = s.edges().begin(); !it.atEnd(); ++it) {
            const int32_t e = static_cast<int32_t>(it.index());
            const std::set<int32_t> ends = edgeEnds(s, e);
            if (used.count(e) || !ends.count(at))
                continue;
            const int32_t other = *ends.begin() == at ? *ends.rbegin() : *ends.begin();
            // Stay on the old line: new vertices have index above the old ones.
            if (other != to && other < 4)
                continue;
            used.insert(e);
            out.push_back(s.edges()[e].KnotInterval);
            next = other;
            break;
        }
        if (next == -1)
            break;
        at = next;
    }
    return out;
}

TEST_F(MirroredEditor, AnEdgeThatIsItsOwnReversedImageIsSplitAtTheSameDistanceFromBothEnds)
{
    struct Case {
        const char* name;
        double a;
        std::vector<double> expected;
    } cases[] = {
        {"a quarter", 1.0, {1.0, 2.0, 1.0}},
        {"three quarters", 3.0, {1.0, 2.0, 1.0}},
        {"the middle", 2.0, {2.0, 2.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One quad, mirrored across x = 2: vertex 0 (0, 0) <-> 1 (4, 0), 2 (0, 1) <-> 3 (4, 1).
        CorvexSurface s;
        cxtest::TestMesh mesh;
        {
            TopologyManip build(s);
            cxtest::MeshLayout layout = cxtest::gridLayout(1, 1);
            layout.intervals[{0, 1}] = 4.0;
            layout.intervals[{2, 3}] = 4.0;
            mesh = cxtest::buildMesh(build, layout);
        }
        s.setExtension(std::make_unique<cx4::ExSymmetry>(&s));
        mMirror = {};
        mMirror.verts = {{mesh.vert(0), mesh.vert(1)}, {mesh.vert(1), mesh.vert(0)},
                         {mesh.vert(2), mesh.vert(3)}, {mesh.vert(3), mesh.vert(2)}};
        const int32_t edge = mesh.edge(0, 1);
        const int32_t p = cx4::EdgeHandle(edge, &s).vert(true).index();
        const int32_t q = cx4::EdgeHandle(edge, &s).vert(false).index();
        TopologyManip manip(s);
        const cx4::VertHandle v = TopologyEditor(s).splitEdgeSymmetric(manip, edge, c.a, -1.0);
        ASSERT_NE(v.index(), -1);
        EXPECT_EQ(pieces(s, p, q), c.expected);
        double toResult = 0.0;
        for (const double d : pieces(s, p, v.index()))
            toResult += d;
        EXPECT_EQ(toResult, c.a) << "the result stands at distance a from the first vertex";
        EXPECT_EQ(mMirror.cleared, (std::vector<int32_t>{edge, edge}));
        EXPECT_EQ(mMirror.updates, 1);
    }
}

TEST_F(MirroredEditor, AnImageEdgeIsMeasuredFromTheImageOfTheFirstVertex)
{
    CorvexSurface s;
    cxtest::TestMesh mesh;
    {
        TopologyManip build(s);
        mesh = cxtest::buildMesh(build, cxtest::gridLayout(1, 1));
    }
    s.setExtension(std::make_unique<cx4::ExSymmetry>(&s));
    mMirror.verts = {{mesh.vert(0), mesh.vert(1)}, {mesh.vert(1), mesh.vert(0)},
                     {mesh.vert(2), mesh.vert(3)}, {mesh.vert(3), mesh.vert(2)}};
    const int32_t left = mesh.edge(0, 2), right = mesh.edge(1, 3);
    TopologyManip manip(s);
    TopologyEditor(s).splitEdgeFromSymmetric(manip, left, mesh.vert(0), 0.25);
    EXPECT_EQ(pieces(s, mesh.vert(0), mesh.vert(2)), (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(pieces(s, mesh.vert(1), mesh.vert(3)), (std::vector<double>{0.25, 0.75}));
    std::vector<int32_t> cleared = mMirror.cleared;
    std::sort(cleared.begin(), cleared.end());
    EXPECT_EQ(cleared, (std::vector<int32_t>{std::min(left, right), std::max(left, right)}));
}

TEST_F(MirroredEditor, AnEdgeWithoutAFaceIsNotSplit)
{
    CorvexSurface s;
    int32_t edge = -1;
    {
        TopologyManip build(s);
        edge = build.createEdge();
        const int32_t v = build.createVert(), w = build.createVert();
        const int32_t l1 = build.createLink(), l2 = build.createLink();
        build.attachLinkToEdge(edge, l1);
        build.attachLinkToEdge(edge, l2);
        build.setLinkVert(l1, v);
        build.setLinkVert(l2, w);
        build.setNextLink(l1, l2);
        build.setNextLink(l2, l1);
        build.setPrevLink(l1, l2);
        build.setPrevLink(l2, l1);
        build.setInterval(edge, 1.0);
    }
    s.setExtension(std::make_unique<cx4::ExSymmetry>(&s));
    TopologyManip manip(s);
    EXPECT_EQ(TopologyEditor(s).splitEdgeSymmetric(manip, edge, -1.0, -1.0).index(), -1);
    EXPECT_EQ(manip.changeCount(), 0);
    EXPECT_EQ(mMirror.updates, 0);
}

} // namespace
