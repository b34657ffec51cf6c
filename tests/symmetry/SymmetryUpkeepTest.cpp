// Partners brought up to date after topology edits, and symmetries given up when the edited
// mesh no longer has them; undone and redone with the edit.
#include "symmetry/FnSymmetry.h"

#include "fixtures/SymmetricMeshes.h"
#include "fixtures/TestMeshes.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/SymmetryManips.h"
#include "textio/ModelTextReader.h"
#include "textio/ModelTextWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace cx4;

namespace {

// Undo and redo are checked by comparing this text before and after, so it covers the whole model
// and not just its symmetries.
std::string modelText(const CorvexSurface& surface)
{
    std::ostringstream os;
    writeModelText(surface, os, "\n");
    return os.str();
}

// Both partners of every live vertex, edge and face under symmetry 0.
std::string partners(const CorvexSurface& surface)
{
    // FnSymmetry takes a surface it may change; the cast is sound here because only its getters
    // are called.
    const FnSymmetry symmetries(const_cast<CorvexSurface&>(surface));
    std::ostringstream os;
    // Each line holds the element's index, then its backward and its forward partner. Both are
    // printed because a mirror can lose a root mark while the partner itself stays.
    for (auto it = surface.verts().begin(); !it.atEnd(); ++it) {
        const auto v = static_cast<int32_t>(it.index());
        os << "V" << v << " " << symmetries.getVertReflection(v, false, 0) << " "
           << symmetries.getVertReflection(v, true, 0) << "\n";
    }
    for (auto it = surface.edges().begin(); !it.atEnd(); ++it) {
        const auto e = static_cast<int32_t>(it.index());
        os << "E" << e << " " << symmetries.getEdgeReflection(e, false, 0) << " "
           << symmetries.getEdgeReflection(e, true, 0) << "\n";
    }
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it) {
        const auto f = static_cast<int32_t>(it.index());
        os << "F" << f << " " << symmetries.getFaceReflection(f, false, 0) << " "
           << symmetries.getFaceReflection(f, true, 0) << "\n";
    }
    return os.str();
}

// Prints each record on its own, so tests can compare the exact sequence of edits or look at the
// last one.
std::vector<std::string> printedRecords(const TopologyManip& manip)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < manip.manipCount(); ++i) {
        std::ostringstream os;
        manip.manipAt(i).print(os);
        out.push_back(os.str());
    }
    return out;
}

// Matching only the start of a record counts one kind of edit whatever arguments are printed after
// its name.
int32_t countRecords(const TopologyManip& manip, const std::string& prefix)
{
    int32_t count = 0;
    for (const std::string& record : printedRecords(manip))
        count += record.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

// Every live vertex, edge and face its own partner: a symmetry the upkeep always keeps.
void pairEverythingWithItself(SymmetryBase& symmetry, const CorvexSurface& surface)
{
    // The element kinds are passed as numbers: 3 for vertices, 0 for edges and 1 for faces. The
    // unpair function below uses the same ones.
    for (auto it = surface.verts().begin(); !it.atEnd(); ++it)
        cxtest::pairElements(symmetry, 3, static_cast<int32_t>(it.index()), static_cast<int32_t>(it.index()));
    for (auto it = surface.edges().begin(); !it.atEnd(); ++it)
        cxtest::pairElements(symmetry, 0, static_cast<int32_t>(it.index()), static_cast<int32_t>(it.index()));
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it)
        cxtest::pairElements(symmetry, 1, static_cast<int32_t>(it.index()), static_cast<int32_t>(it.index()));
}

// Clears only the entry of the element named. The other half of a pair still points back, so
// callers that want both gone call this for each; the split line's ends v(0, 1) and v(2, 1) are an
// example.
void unpair(SymmetryBase& symmetry, int32_t kind, int32_t element)
{
    // Both directions are cleared so that neither a partner nor a root mark is left, whichever
    // side of the pair the element was on.
    for (const bool forward : {true, false}) {
        switch (kind) {
        case 0: symmetry.setEdgeReflection({element, -1}, forward); break;
        case 1: symmetry.setFaceReflection({element, -1}, forward); break;
        default: symmetry.setVertReflection({element, -1}, forward); break;
        }
    }
}

// Two unit squares side by side, mirrored across x = 1, each split across the middle the
// same way: the faces are paired (as the edit registers them), the elements on the new
// line are not yet.
struct SplitAlike {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    std::string complete; // the partners before the split line lost theirs

    SplitAlike()
    {
        TopologyManip build(surface);
        mesh = cxtest::buildRegularGrid(build, 2, 2);
        AxialSymmetry& mirror = cxtest::addMirror(surface, cxtest::mirrorPlane(0, 1.0));
        cxtest::pairAcross(mirror, cxtest::gridLayout(2, 2), mesh, 0, 1.0);
        // Has to be taken before the unpairing below, because it is the result the upkeep is
        // expected to rebuild.
        complete = partners(surface);
        const auto v = [&](int32_t i, int32_t j) { return mesh.gridVertNumber(i, j); };
        // The split line runs along the middle row. Its ends mirror each other, and v(1, 1) lies
        // on the plane and is its own partner.
        for (const int32_t vert : {v(0, 1), v(1, 1), v(2, 1)})
            unpair(mirror, 3, mesh.vert(vert));
        // The first two edges are the halves of the split line. The other two lie on the plane x =
        // 1, which the line cut in two at v(1, 1). The faces and the outer edges keep their
        // partners.
        for (const auto& [a, b] : {std::pair{v(0, 1), v(1, 1)}, {v(1, 1), v(2, 1)},
                                   {v(1, 0), v(1, 1)}, {v(1, 1), v(1, 2)}})
            unpair(mirror, 0, mesh.edge(a, b));
    }
};

// The same squares where the right one was split differently: a quad on the left faces a
// triangle on the right.
struct SplitDifferently {
    CorvexSurface surface;
    cxtest::TestMesh mesh;

    SplitDifferently()
    {
        cxtest::MeshLayout layout;
        layout.vertCount = 8;
        // Vertex 3 at (0, 1) has no counterpart, as no vertex lies at (2, 1). On the right, the
        // edge from 2 to 4 runs diagonally instead, which makes face 2 a triangle and face 3 a
        // quad.
        layout.positions = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}};
        layout.faces = {{{0, 1, 4, 3}}, {{3, 4, 6, 5}}, {{1, 2, 4}}, {{4, 2, 7, 6}}};
        TopologyManip build(surface);
        mesh = cxtest::buildMesh(build, layout);
    }

    // Pairs the outer corners, the lower edges and the faces as if the split matched, and leaves
    // vertices 3, 4 and 6 open. Face 0 with four corners is paired with face 2 with three, so
    // completing the missing partners cannot succeed.
    void pairMirror(SymmetryBase& mirror)
    {
        cxtest::pairElements(mirror, 3, mesh.vert(0), mesh.vert(2));
        cxtest::pairElements(mirror, 3, mesh.vert(1), mesh.vert(1));
        cxtest::pairElements(mirror, 3, mesh.vert(5), mesh.vert(7));
        cxtest::pairElements(mirror, 0, mesh.edge(0, 1), mesh.edge(1, 2));
        cxtest::pairElements(mirror, 1, mesh.face(0), mesh.face(2));
        cxtest::pairElements(mirror, 1, mesh.face(1), mesh.face(3));
    }
};

} // namespace

// The upkeep has to find the missing partners from the paired faces and the elements around them,
// and must do so through records, so that the edit can be undone and redone as one.
TEST(SymmetryUpkeepTest, FacesSplitAlikeGetTheirNewPartnersAndKeepTheSymmetry)
{
    SplitAlike model;
    const std::string before = modelText(model.surface);
    TopologyManip edit(model.surface);
    FnSymmetry(model.surface).updateSymmetries(edit);
    EXPECT_EQ(countRecords(edit, "RemoveSymmetryManip"), 0);
    // Had the partners been set directly on the symmetry, no record would exist and the undo below
    // could not take them back.
    EXPECT_GT(edit.manipCount(), 0);
    const std::string after = modelText(model.surface);
    EXPECT_EQ(partners(model.surface), model.complete);

    edit.replay(false);
    EXPECT_EQ(modelText(model.surface), before);
    edit.replay(true);
    EXPECT_EQ(modelText(model.surface), after);
}

// Symmetries are removed from the front of the list, so dropping one also drops those before it.
// If symmetry 0 fails, one removal is enough and the other moves to index 0. If symmetry 1 fails,
// two removals empty the list, even though symmetry 0 still held.
TEST(SymmetryUpkeepTest, ASymmetryThatNoLongerHoldsGoesWithEverySymmetryBeforeIt)
{
    struct Case {
        const char* name;
        bool failingFirst; // the broken mirror before the symmetry that holds
        int32_t removals;
    };
    const Case cases[] = {
        {"only symmetry 0 fails", true, 1},
        {"the last symmetry fails", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitDifferently model;
        AxialSymmetry& first = cxtest::addMirror(model.surface, cxtest::mirrorPlane(0, 1.0));
        AxialSymmetry& second = cxtest::addMirror(model.surface, cxtest::mirrorPlane(1, 1.0));
        model.pairMirror(c.failingFirst ? first : second);
        pairEverythingWithItself(c.failingFirst ? second : first, model.surface);
        // Kept as a pointer so that the survivor can be recognised as the same object, not just as
        // an equal symmetry.
        const SymmetryBase* holding = c.failingFirst ? &second : &first;

        const std::string before = modelText(model.surface);
        TopologyManip edit(model.surface);
        FnSymmetry symmetries(model.surface);
        symmetries.updateSymmetries(edit);
        // The removals must be the only records: partners found before the failure was noticed may
        // not show up as edits of their own.
        EXPECT_EQ(printedRecords(edit),
                  std::vector<std::string>(static_cast<size_t>(c.removals), "RemoveSymmetryManip( Last=false )"));
        // Index 0 is in use afterwards only if one of the two symmetries survived, which is the
        // case with a single removal.
        EXPECT_EQ(symmetries.isSymmetryActive(0), c.removals == 1);
        if (c.removals == 1)
            EXPECT_EQ(symmetries.getSymmetry(0), holding);
        const std::string after = modelText(model.surface);
        edit.replay(false);
        EXPECT_EQ(modelText(model.surface), before);
        edit.replay(true);
        EXPECT_EQ(modelText(model.surface), after);
    }
}

TEST(SymmetryUpkeepTest, WhatIsKeptAsItIsAndWhatIsLostWithoutARebuild)
{
    struct Case {
        const char* name;
        std::function<void(CorvexSurface&, const cxtest::TestMesh&)> setUp;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {"no symmetry extension", [](CorvexSurface&, const cxtest::TestMesh&) {}, {}},
        {"extension marked for removal",
         [](CorvexSurface& surface, const cxtest::TestMesh& mesh) {
             // The mirror is damaged on purpose before the extension is marked. That leaves
             // something for the upkeep to react to, and the empty record list shows that the mark
             // alone holds it back.
             AxialSymmetry& mirror = cxtest::addMirror(surface, cxtest::mirrorPlane(0, 1.0));
             cxtest::pairAcross(mirror, cxtest::gridLayout(2, 1), mesh, 0, 1.0);
             unpair(mirror, 1, mesh.gridFace(0, 0));
             dynamic_cast<ExSymmetry*>(surface.findExtension(105))->setRemoveMark(true);
         },
         {}},
        {"a complete mirror",
         [](CorvexSurface& surface, const cxtest::TestMesh& mesh) {
             // Nothing is missing here, so an unneeded pass must not leave records in the edit.
             AxialSymmetry& mirror = cxtest::addMirror(surface, cxtest::mirrorPlane(0, 1.0));
             cxtest::pairAcross(mirror, cxtest::gridLayout(2, 1), mesh, 0, 1.0);
         },
         {}},
        {"covered faces that lost their partners",
         [](CorvexSurface& surface, const cxtest::TestMesh& mesh) {
             AxialSymmetry& mirror = cxtest::addMirror(surface, cxtest::mirrorPlane(0, 1.0));
             cxtest::pairAcross(mirror, cxtest::gridLayout(2, 1), mesh, 0, 1.0);
             // Only the two faces are unpaired; their vertices and edges still have partners. The
             // expected record shows that the symmetry is removed and the face pair is not worked
             // out again from them.
             unpair(mirror, 1, mesh.gridFace(0, 0));
             unpair(mirror, 1, mesh.gridFace(1, 0));
         },
         {"RemoveSymmetryManip( Last=false )"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorvexSurface surface;
        TopologyManip build(surface);
        const cxtest::TestMesh mesh = cxtest::buildRegularGrid(build, 2, 1);
        c.setUp(surface, mesh);
        // A manip separate from the one that built the grid, so that the records compared below
        // are those of the upkeep alone.
        TopologyManip edit(surface);
        FnSymmetry(surface).updateSymmetries(edit);
        EXPECT_EQ(printedRecords(edit), c.records);
    }
}

TEST(SymmetryUpkeepTest, IsolatingAFaceTakesItsOrbitAndItsLoneEdgesAndVerticesOut)
{
    CorvexSurface surface;
    TopologyManip build(surface);
    const cxtest::TestMesh mesh = cxtest::buildRegularGrid(build, 2, 1);
    AxialSymmetry& mirror = cxtest::addMirror(surface, cxtest::mirrorPlane(0, 1.0));
    cxtest::pairAcross(mirror, cxtest::gridLayout(2, 1), mesh, 0, 1.0);
    const std::string before = modelText(surface);

    TopologyManip edit(surface);
    FnSymmetry symmetries(surface);
    // Only the right face is named. Its mirror image on the left has to follow, since a face
    // cannot stay paired with one that has left the symmetry.
    symmetries.isolateFaces(edit, {mesh.gridFace(1, 0)}, 0);
    for (const int32_t face : {mesh.gridFace(0, 0), mesh.gridFace(1, 0)}) {
        EXPECT_TRUE(symmetries.isFaceIsolated(face, 0));
        EXPECT_FALSE(symmetries.hasFaceReflection(face, 0));
    }
    // Every face is isolated now, so every vertex and edge lost its partners.
    for (auto it = surface.verts().begin(); !it.atEnd(); ++it) {
        EXPECT_TRUE(symmetries.isVertIsolated(static_cast<int32_t>(it.index()), 0));
        EXPECT_FALSE(symmetries.hasVertReflection(static_cast<int32_t>(it.index()), 0));
    }
    for (auto it = surface.edges().begin(); !it.atEnd(); ++it)
        EXPECT_FALSE(symmetries.hasEdgeReflection(static_cast<int32_t>(it.index()), 0));

    // Once more: the isolation is recorded again, nothing else changes.
    const int32_t records = edit.manipCount();
    // Both faces are isolated already and no partners are left to clear, so exactly one record is
    // added, the one for the face named in the call.
    symmetries.isolateFaces(edit, {mesh.gridFace(1, 0)}, 0);
    std::ostringstream expected;
    // Prints the expected record through its own class, so the test does not depend on how that
    // text is laid out.
    SetFaceIsolatedManip(mesh.gridFace(1, 0), true, true, 0).print(expected);
    EXPECT_EQ(printedRecords(edit).back(), expected.str());
    EXPECT_EQ(edit.manipCount(), records + 1);

    // One undo covers both calls, so the repeated isolation must not get in the way of restoring
    // the original state.
    edit.replay(false);
    EXPECT_EQ(modelText(surface), before);
}

TEST(SymmetryUpkeepTest, AFaceOnTheMirrorPairsItsCornersFromTheSeedToThePlane)
{
    // One face across the plane x = 1, with T-junction corners on the plane.
    cxtest::MeshLayout layout;
    // Six corners of a 2 x 1 rectangle. Corners 1 and 4 sit halfway along the bottom and the top,
    // on x = 1, and carry the T-junction flag, so the plane meets the face only at its own
    // corners.
    layout.vertCount = 6;
    layout.positions = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}};
    layout.faces = {{{0, 1, 2, 3, 4, 5}, {0, 1, 0, 0, 1, 0}}};
    CorvexSurface surface;
    TopologyManip build(surface);
    const cxtest::TestMesh mesh = cxtest::buildMesh(build, layout);
    AxialSymmetry& mirror = cxtest::addMirror(surface, cxtest::mirrorPlane(0, 1.0));
    cxtest::pairAcross(mirror, layout, mesh, 0, 1.0);
    // The rest of the test relies on the face being its own partner; without that it would
    // exercise the case of two paired faces instead.
    ASSERT_TRUE(mirror.isFaceSelfSymmetric(FaceHandle(mesh.face(0), &surface)));
    const std::string complete = partners(surface);
    // Corners 3 and 5 mirror each other, and so do edges 3-4 with 4-5 and 2-3 with 5-0. Still
    // paired are corners 0 with 2, the plane's corners 1 and 4, and edge 0-1 with 1-2, which is
    // what the upkeep can start from.
    for (const int32_t vert : {3, 5})
        unpair(mirror, 3, mesh.vert(vert));
    for (const auto& [a, b] : {std::pair{3, 4}, {4, 5}, {5, 0}, {2, 3}})
        unpair(mirror, 0, mesh.edge(a, b));

    TopologyManip edit(surface);
    FnSymmetry(surface).updateSymmetries(edit);
    EXPECT_EQ(countRecords(edit, "RemoveSymmetryManip"), 0);
    EXPECT_EQ(partners(surface), complete);
}

// Changing one direction of a mirror partner can touch both the partner entry and the root mark,
// so an undo that restored just one of them would leave a different text. The four cases combine
// an own or another partner with a change from either side.
TEST(SymmetryUpkeepTest, TakingBackAMirrorPartnerChangeRestoresItsRootMarkAndPartner)
{
    struct Case {
        const char* name;
        bool selfPartner; // else the edge is a root paired with the next edge
        // A selector and not an edge number: -1 clears the partner, 1 picks the edge from 1 to 2,
        // and 2 picks the edge from 3 to 4.
        int32_t newPartner;
        bool forward;
    };
    const Case cases[] = {
        {"own partner on the root side, backward partner cleared", true, -1, false},
        {"own partner on the root side, forward partner moved", true, 1, true},
        {"root with a partner, backward partner set", false, 2, false},
        {"root with a partner, forward partner cleared", false, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorvexSurface surface;
        cxtest::TestMesh mesh;
        {
            TopologyManip build(surface);
            mesh = cxtest::buildRegularGrid(build, 2, 1);
        }
        AxialSymmetry& mirror = cxtest::addMirror(surface, cxtest::mirrorPlane(0, 1.0));
        const int32_t edge = mesh.edge(0, 1);
        const int32_t other = mesh.edge(1, 2);
        // Set on the mirror directly, before the edit exists, so the undo below returns to this
        // state and not to an empty mirror.
        mirror.setEdgeReflection({edge, c.selfPartner ? edge : other}, true);
        const std::string before = modelText(surface);

        TopologyManip edit(surface);
        const int32_t partner = c.newPartner == -1 ? -1 : c.newPartner == 1 ? other : mesh.edge(3, 4);
        ASSERT_TRUE(FnSymmetry(surface).setEdgeReflection(edit, edge, partner, c.forward, 0));
        const std::string after = modelText(surface);
        // Makes sure that the change had an effect; otherwise the undo check would pass without
        // testing anything.
        EXPECT_NE(after, before);
        edit.replay(false);
        EXPECT_EQ(modelText(surface), before);
        edit.replay(true);
        EXPECT_EQ(modelText(surface), after);
    }
}

TEST(SymmetryUpkeepTest, TakingBackAChangeRestoresAnOwnPartnerRootReadFromText)
{
    // A text may list an element that is its own partner among the roots; clearing its
    // partner and undoing must give the same text back.
    CorvexSurface built;
    cxtest::TestMesh mesh;
    {
        TopologyManip build(built);
        mesh = cxtest::buildRegularGrid(build, 2, 1);
    }
    cxtest::addMirror(built, cxtest::mirrorPlane(0, 1.0));
    // The edge between the two faces lies on the plane x = 1 and is therefore its own mirror
    // image.
    const int32_t edge = mesh.edge(1, 4);
    std::string text = modelText(built);
    const std::string rootLine = "105a er";
    // Including the newline in the search finds the tag only while its list is empty, as it is in
    // a new mirror. The newline itself is not replaced, so the pair ends up on the same line.
    const auto at = text.find(rootLine + "\n");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, rootLine.size(), rootLine + "  " + std::to_string(edge) + " " + std::to_string(edge));

    CorvexSurface surface;
    std::istringstream in(text);
    ASSERT_TRUE(ModelTextReader(surface).readText(in));
    const std::string before = modelText(surface);
    // Confirms that reading and writing kept the edge among the roots. If it were dropped here,
    // the undo below would not be tested on such a root at all.
    ASSERT_NE(before.find(rootLine + "  " + std::to_string(edge)), std::string::npos);

    TopologyManip edit(surface);
    // The change comes from the backward side although the edge is listed as a root, so the record
    // has to remember the mark to bring it back.
    ASSERT_TRUE(FnSymmetry(surface).setEdgeReflection(edit, edge, -1, false, 0));
    const std::string after = modelText(surface);
    EXPECT_NE(after, before);
    edit.replay(false);
    EXPECT_EQ(modelText(surface), before);
    edit.replay(true);
    EXPECT_EQ(modelText(surface), after);
}
