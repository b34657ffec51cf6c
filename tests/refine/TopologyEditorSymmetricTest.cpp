/*
 * Checks the symmetric edits of TopologyEditor on surfaces of one or two quads, with a mirror that
 * the tests control standing in for the symmetry services. MirroredEditor replaces the installed
 * services with lambdas before a test and puts the saved ones back after it; the lambdas reach the
 * test's HandMirror through gMirror. They answer questions about images from the hand-given maps
 * or the grip points, and log what the editor clears, registers and updates. A test builds the
 * surface, sets the symmetry extension and the mirror data, runs an edit, then compares the log,
 * the knot intervals and the faces.
 */
#include "refine/SymmetryServices.h"
#include "refine/TopologyEditor.h"

#include "fixtures/SurfaceSummary.h"
#include "fixtures/EndConditions.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "foundation/Exception.h"
#include "navigation/IFace.h"
#include "navigation/MeshWalker.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"
#include "symmetry/ExSymmetry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cx4::CorvexSurface;
using cx4::TopologyEditor;
using cx4::TopologyManip;

// A mirror across the line x = axis: vertex images given by hand, or else found through the
// grip points (the vertex whose grip is the mirrored grip); edges and faces follow their
// vertices. New vertices
// of symmetric splits get mirrored grips, so the images keep up with the edits. Installed as
// the symmetry services for one test.
struct HandMirror {
    double axis = 0.0;
    std::map<int32_t, int32_t> verts; // given by hand; the grips decide for the others
    std::map<int32_t, int32_t> faces;
    // Edge indices in call order with repeats kept, so a test can see that an edge which is its
    // own image was cleared twice.
    std::vector<int32_t> cleared;
    std::vector<int32_t> clearedFaces;
    std::vector<cx4::FlagTriple> images;
    std::vector<cx4::FlagTriple> partners;
    int32_t registrations = 0;
    int32_t updates = 0;
};
// Non-null only between SetUp and TearDown; the image functions below dereference it without a
// check.
HandMirror* gMirror = nullptr;

std::set<int32_t> edgeEnds(const CorvexSurface& s, int32_t edge)
{
    const cx4::EdgeHandle h(edge, &s);
    return {h.vert(true).index(), h.vert(false).index()};
}

// The hand-given entry wins even where the grips would say otherwise. Without one, x is reflected
// and y kept: with axis 1 a grip at (0.5, 0) looks for one at (1.5, 0), and a grip at x = 1 looks
// for its own place. z and w are not compared, and -1 means that no vertex stands there.
int32_t imageVert(const CorvexSurface& s, int32_t vert)
{
    if (gMirror->verts.count(vert))
        return gMirror->verts.at(vert);
    const cx4::FnGrip grips(s);
    const cx4::FnGrip::GripPoint p = grips.getVertPoint(vert);
    for (auto it = s.verts().begin(); !it.atEnd(); ++it) {
        const cx4::FnGrip::GripPoint q = grips.getVertPoint(static_cast<int32_t>(it.index()));
        if (std::abs(q.x - (2 * gMirror->axis - p.x)) < 1e-9 && std::abs(q.y - p.y) < 1e-9)
            return static_cast<int32_t>(it.index());
    }
    return -1;
}

int32_t imageEdge(const CorvexSurface& s, int32_t edge)
{
    // An end without an image puts -1 into the set, which matches no edge between real vertices,
    // so the edge has no image either. Being sets, the ends compare equal whichever way the edges
    // run.
    std::set<int32_t> wanted;
    for (const int32_t v : edgeEnds(s, edge))
        wanted.insert(imageVert(s, v));
    for (auto it = s.edges().begin(); !it.atEnd(); ++it)
        if (edgeEnds(s, static_cast<int32_t>(it.index())) == wanted)
            return static_cast<int32_t>(it.index());
    return -1;
}

int32_t imageFace(const CorvexSurface& s, int32_t face)
{
    if (gMirror->faces.count(face))
        return gMirror->faces.at(face);
    const auto vertsOf = [&](int32_t f) {
        std::set<int32_t> verts;
        cx4::IFace(&s, f).collectVerts(verts);
        return verts;
    };
    std::set<int32_t> wanted;
    for (const int32_t v : vertsOf(face))
        wanted.insert(imageVert(s, v));
    for (auto it = s.faces().begin(); !it.atEnd(); ++it)
        if (vertsOf(static_cast<int32_t>(it.index())) == wanted)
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
        // The flag itself goes first and its mirror image second; the orbit over 0 and 1 below and
        // the tests that read partners[0] and partners[1] count on that order. An element without
        // an image is -1.
        fake.flagImages = [](const CorvexSurface& s, const cx4::FlagTriple& flag, std::vector<cx4::FlagTriple>& out) {
            out.push_back(flag);
            out.push_back({imageVert(s, flag[0]), imageEdge(s, flag[1]), imageFace(s, flag[2])});
        };
        // A face on the mirror is put out twice, the second time as its own image; treating it
        // once is left to the editor.
        fake.faces = [](const CorvexSurface& s, int32_t face, std::vector<int32_t>& out) {
            out.push_back(face);
            out.push_back(imageFace(s, face));
        };
        fake.clearFaceReflections = [](TopologyManip&, int32_t face) { gMirror->clearedFaces.push_back(face); };
        fake.registerReflections = [](TopologyManip&, const std::vector<cx4::FlagTriple>& images,
                                      const std::vector<cx4::FlagTriple>& partners) {
            ++gMirror->registrations;
            gMirror->images = images;
            gMirror->partners = partners;
        };
        fake.clearEdgeReflections = [](TopologyManip&, int32_t edge) { gMirror->cleared.push_back(edge); };
        // One orbit of the indices 0 and 1 matches the two flags that flagImages puts out. The
        // images are noted here because registerOrbits receives only orbits and partners.
        fake.orbits = [](const CorvexSurface&, const std::vector<cx4::FlagTriple>& images,
                         std::vector<cx4::FlagOrbit>& out) {
            gMirror->images = images;
            out.push_back({0, {0, 1}});
        };
        fake.registerOrbits = [](TopologyManip&, const std::vector<cx4::FlagOrbit>&,
                                 const std::vector<cx4::FlagTriple>& partners) {
            ++gMirror->registrations;
            gMirror->partners = partners;
        };
        fake.update = [](TopologyManip&) { ++gMirror->updates; };
        cx4::installSymmetryServices(fake);
        gMirror = &mMirror;
    }
    void TearDown() override
    {
        // The services go back before gMirror is cleared, so no installed lambda can meet a null
        // mirror.
        cx4::installSymmetryServices(mSaved);
        gMirror = nullptr;
    }

    cx4::SymmetryServices mSaved;
    // Each test gets a new one, because gtest builds a new fixture object per test; a test that
    // loops over cases has to reset it itself.
    HandMirror mMirror;
};

// The intervals of the pieces of a split edge from its first old vertex to the other.
std::vector<double> pieces(const CorvexSurface& s, int32_t from, int32_t to)
{
    // An edge of 4 split at 1 and 3 is walked from its first vertex over the two new ones to the
    // last and gives 1, 2, 1. If the way breaks off, the pieces found so far come back and the
    // caller's comparison fails. The walk suits surfaces of a single quad, whose old vertices have
    // the indices 0 to 3.
    std::vector<double> out;
    int32_t at = from;
    std::set<int32_t> used;
    // The limit ends a walk that never reaches its target, and used keeps it from turning back
    // along the edge it came by.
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
    // The edge has interval 4 and its image runs the other way, so a split at a calls for one at 4
    // - a: 1 leads to 3 and 3 leads to 1, which gives the same pieces. At 2 both fall together and
    // the edge is split just once.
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
        // Both ends are read before the edit, because afterwards the edge with this index no
        // longer reaches its old second vertex.
        const int32_t p = cx4::EdgeHandle(edge, &s).vert(true).index();
        const int32_t q = cx4::EdgeHandle(edge, &s).vert(false).index();
        TopologyManip manip(s);
        const cx4::VertHandle v = TopologyEditor(s).splitEdgeSymmetric(manip, edge, c.a, -1.0);
        ASSERT_NE(v.index(), -1);
        EXPECT_EQ(pieces(s, p, q), c.expected);
        // For a = 3 the result is the second new vertex: the pieces 1 and 2 before it add up to 3.
        double toResult = 0.0;
        for (const double d : pieces(s, p, v.index()))
            toResult += d;
        EXPECT_EQ(toResult, c.a) << "the result stands at distance a from the first vertex";
        // The edge is cleared once for itself and once as its own image, while the whole edit ends
        // in a single update.
        EXPECT_EQ(mMirror.cleared, (std::vector<int32_t>{edge, edge}));
        EXPECT_EQ(mMirror.updates, 1);
    }
}

// The right side is the image of the left one, and its quarter is measured from vertex 1, the
// image of vertex 0, however the right edge's own link runs. Both sides then read 0.25, 0.75 from
// the bottom up.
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
        // The two links follow each other in a closed ring of two, and no face is attached to
        // them.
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

int32_t liveFaces(const CorvexSurface& s)
{
    int32_t n = 0;
    for (auto it = s.faces().begin(); !it.atEnd(); ++it)
        ++n;
    return n;
}

// columns x 1 unit quads with end conditions, grips at the unit positions, and a symmetry
// extension for the services to be asked.
cxtest::TestMesh buildMirroredStrip(CorvexSurface& s, int32_t columns, bool flatTop = false)
{
    cxtest::TestMesh mesh;
    cxtest::MeshLayout layout = cxtest::gridLayout(columns, 1);
    // Vertices are numbered row by row, so the top row starts at columns + 1: for two columns the
    // zero intervals go to 3-4 and 4-5.
    for (int32_t i = 0; flatTop && i < columns; ++i)
        layout.intervals[{columns + 1 + i, columns + 2 + i}] = 0.0;
    {
        TopologyManip build(s);
        mesh = cxtest::buildMesh(build, layout);
    }
    {
        TopologyManip manip(s);
        cxtest::addBoundaryEndConditions(manip);
    }
    // The grips come after the mesh, since each vertex needs one, and are then moved to the layout
    // positions, because imageVert compares grip coordinates. The static_cast relies on
    // findExtension(0) returning the grip extension added here.
    cxtest::addVertexGrips(s);
    auto* grips = static_cast<cx4::ExGrip*>(s.findExtension(0));
    for (int32_t v = 0; v < layout.vertCount; ++v)
        grips->grips()[mesh.vert(v)] = {layout.positions[v].first, layout.positions[v].second, 0.0, 1.0};
    s.setExtension(std::make_unique<cx4::ExSymmetry>(&s));
    return mesh;
}

// Whether one face or both are selected, each of the two quads gives four, 8 in all; with both
// selected, neither may be subdivided again as the image of the other.
TEST_F(MirroredEditor, SubdividingOneFaceSubdividesItsImageAndRegistersThePartners)
{
    for (const bool both : {false, true}) {
        SCOPED_TRACE(both ? "both selected" : "one selected");
        // Two quads mirrored across x = 1: vertex (i, j) <-> (2 - i, j), face 0 <-> face 1.
        CorvexSurface s;
        const cxtest::TestMesh mesh = buildMirroredStrip(s, 2);
        mMirror = {};
        mMirror.axis = 1.0;
        const std::string before = cxtest::surfaceText(s);
        TopologyManip manip(s);
        std::set<int32_t> selection{mesh.face(0)};
        if (both)
            selection.insert(mesh.face(1));
        TopologyEditor(s).subdivideFaces(manip, selection);
        EXPECT_EQ(liveFaces(s), 8);
        // One registration covers the whole selection, and partners runs parallel to images: the
        // same vertex and edge, with the face looked up anew.
        EXPECT_EQ(mMirror.registrations, 1);
        ASSERT_EQ(mMirror.images.size(), 2u);
        ASSERT_EQ(mMirror.partners.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(mMirror.partners[i][0], mMirror.images[i][0]);
            EXPECT_EQ(mMirror.partners[i][1], mMirror.images[i][1]);
            // The partner face is the new quad that now holds the image edge's link.
            const int32_t f = mMirror.partners[i][2];
            ASSERT_NE(f, -1);
            EXPECT_TRUE(cx4::IFace(&s, f).containsEdge(mMirror.partners[i][1]));
            EXPECT_EQ(cx4::IFace(&s, f).getLinkCount(), 4);
        }
        std::vector<int32_t> cleared = mMirror.clearedFaces;
        std::sort(cleared.begin(), cleared.end());
        EXPECT_EQ(cleared, (std::vector<int32_t>{mesh.face(0), mesh.face(1)}));
        EXPECT_GE(mMirror.updates, 1);
        std::ostringstream sentences;
        EXPECT_TRUE(cx4::checkSurface(s, sentences)) << sentences.str();
        manip.replay(false);
        EXPECT_EQ(cxtest::surfaceText(s), before);
    }
}

TEST_F(MirroredEditor, AFaceOnTheMirrorIsSubdividedOnceAndItsCrossingSidesSplitOnce)
{
    // One quad mirrored onto itself across x = 0.5.
    CorvexSurface s;
    const cxtest::TestMesh mesh = buildMirroredStrip(s, 1);
    // The mirror takes the left side to the right one, and the bottom and top onto themselves. The
    // middles of these two lie on the mirror at x = 0.5, so each gets one new vertex and not two.
    mMirror.axis = 0.5;
    int32_t verts = 0;
    for (auto it = s.verts().begin(); !it.atEnd(); ++it)
        ++verts;
    TopologyManip manip(s);
    const cx4::VertHandle centre = TopologyEditor(s).subdivideFace(manip, mesh.face(0));
    ASSERT_NE(centre.index(), -1);
    EXPECT_EQ(liveFaces(s), 4);
    int32_t after = 0;
    for (auto it = s.verts().begin(); !it.atEnd(); ++it)
        ++after;
    EXPECT_EQ(after, verts + 5) << "four side middles and the centre";
    for (auto it = s.edges().begin(); !it.atEnd(); ++it)
        EXPECT_EQ(s.edges()[it.index()].KnotInterval, 0.5);
    std::ostringstream sentences;
    EXPECT_TRUE(cx4::checkSurface(s, sentences)) << sentences.str();
}

TEST_F(MirroredEditor, ASideTooShortRollsBackTheSplitsMadeAtTheImagesToo)
{
    // The top sides have interval 0: the bottom and right sides of face 0, and the image of
    // the bottom, are split before the top side stops the subdivision.
    CorvexSurface s;
    const cxtest::TestMesh mesh = buildMirroredStrip(s, 2, true);
    mMirror.axis = 1.0;
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    EXPECT_EQ(TopologyEditor(s).subdivideFace(manip, mesh.face(0)).index(), -1);
    EXPECT_EQ(cxtest::surfaceText(s), before);
    EXPECT_EQ(manip.manipCount(), 0);
    EXPECT_EQ(manip.changeCount(), 0);
    EXPECT_EQ(manip.openScopeCount(), 0);
    EXPECT_EQ(mMirror.registrations, 0);
}

TEST_F(MirroredEditor, ACornerExtensionCutsTheFaceAndItsImageAndRegistersThePieces)
{
    // Two quads mirrored across x = 1; the bottom of face 0 split at its middle (and its
    // image at 1.5) leaves a side vertex to extend from.
    CorvexSurface s;
    const cxtest::TestMesh mesh = buildMirroredStrip(s, 2);
    mMirror.axis = 1.0;
    TopologyManip manip(s);
    TopologyEditor editor(s);
    const int32_t bottom = mesh.edge(0, 1);
    const int32_t side = editor.splitEdgeSymmetric(manip, bottom, 0.5, -1.0).index();
    ASSERT_NE(side, -1);
    const int32_t records = manip.manipCount();
    // Emptied so that only the faces cleared by the corner extension are counted. registrations is
    // left running, so the 1 expected below covers the edge split as well.
    mMirror.clearedFaces.clear();
    editor.extendCornerSymmetric(manip, side, mesh.face(0));
    ASSERT_NE(editor.mLastEdge, -1);
    EXPECT_EQ(edgeEnds(s, editor.mLastEdge).count(side), 1u);
    EXPECT_EQ(liveFaces(s), 4);
    for (auto it = s.faces().begin(); !it.atEnd(); ++it)
        EXPECT_EQ(cx4::IFace(&s, static_cast<int32_t>(it.index())).getSideCount(), 4);
    // Every face is half a unit wide now: the new edges span the unit height.
    EXPECT_EQ(s.edges()[editor.mLastEdge].KnotInterval, 1.0);
    ASSERT_NE(imageEdge(s, editor.mLastEdge), -1);
    EXPECT_EQ(s.edges()[imageEdge(s, editor.mLastEdge)].KnotInterval, 1.0);
    EXPECT_EQ(mMirror.registrations, 1);
    std::vector<int32_t> cleared = mMirror.clearedFaces;
    std::sort(cleared.begin(), cleared.end());
    EXPECT_EQ(cleared, (std::vector<int32_t>{mesh.face(0), mesh.face(1)}));
    std::ostringstream sentences;
    EXPECT_TRUE(cx4::checkSurface(s, sentences)) << sentences.str();
    EXPECT_GT(manip.manipCount(), records);
}

TEST_F(MirroredEditor, ASymmetricFaceSplitPassesCopiesAndGivesTheImageTheFirstCutsInterval)
{
    CorvexSurface s;
    const cxtest::TestMesh mesh = buildMirroredStrip(s, 2);
    mMirror.axis = 1.0;
    const std::string before = cxtest::surfaceText(s);
    TopologyManip manip(s);
    TopologyEditor editor(s);
    // Vertex (i, j) is number 3 j + i. Face 0 from its bottom-left corner to its top-right
    // one; the image runs from (2, 0) to (1, 1) in face 1.
    const int32_t first = mesh.vert(0), second = mesh.vert(4);
    const cx4::EdgeHandle cut = editor.connectVertsSymmetric(manip, first, second, mesh.face(0), 0.7);
    ASSERT_NE(cut.index(), -1);
    EXPECT_EQ(first, mesh.vert(0));
    EXPECT_EQ(edgeEnds(s, cut.index()), (std::set<int32_t>{mesh.vert(0), mesh.vert(4)}));
    EXPECT_EQ(liveFaces(s), 4);
    const int32_t image = imageEdge(s, cut.index());
    ASSERT_NE(image, -1);
    EXPECT_EQ(edgeEnds(s, image), (std::set<int32_t>{mesh.vert(2), mesh.vert(4)}));
    EXPECT_EQ(s.edges()[cut.index()].KnotInterval, 0.7);
    EXPECT_EQ(s.edges()[image].KnotInterval, 0.7);
    EXPECT_EQ(mMirror.registrations, 1);
    ASSERT_EQ(mMirror.partners.size(), 2u);
    for (const cx4::FlagTriple& partner : mMirror.partners)
        EXPECT_NE(partner[2], -1);

    manip.replay(false);
    EXPECT_EQ(cxtest::surfaceText(s), before);

    // Neighbours on the boundary: nothing to cut anywhere, the none handle.
    TopologyManip again(s);
    // Vertices 0 and 3 are the ends of the left side, so the cut is refused in face 0 and in its
    // image alike.
    EXPECT_EQ(editor.connectVertsSymmetric(again, mesh.vert(0), mesh.vert(3), mesh.face(0), -1.0).index(), -1);
    EXPECT_EQ(liveFaces(s), 2);
}

TEST_F(MirroredEditor, AFailedImageIsNotCutAndItsPieceGetsNoPartner)
{
    // The image of (1, 1) given by hand as (0, 1), which face 1 lacks: only face 0 is cut.
    CorvexSurface s;
    const cxtest::TestMesh mesh = buildMirroredStrip(s, 2);
    mMirror.axis = 1.0;
    // Face 0 has the vertices 0, 1, 4, 3; with this entry they map to 2, 1, 3, 5, which is no
    // face's vertex set, so imageFace answers -1 for it as well.
    mMirror.verts[mesh.vert(4)] = mesh.vert(3);
    TopologyManip manip(s);
    const cx4::EdgeHandle cut =
        TopologyEditor(s).connectVertsSymmetric(manip, mesh.vert(0), mesh.vert(4), mesh.face(0), -1.0);
    ASSERT_NE(cut.index(), -1);
    EXPECT_EQ(liveFaces(s), 3);
    EXPECT_EQ(cx4::IFace(&s, mesh.face(1)).getLinkCount(), 4);
    EXPECT_EQ(mMirror.registrations, 1);
    // The list keeps one entry per image even for the one that failed, so that the indices still
    // match; the failed entry is all -1.
    ASSERT_EQ(mMirror.partners.size(), 2u);
    EXPECT_NE(mMirror.partners[0][2], -1);
    EXPECT_EQ(mMirror.partners[1], (cx4::FlagTriple{-1, -1, -1}));
}

} // namespace
