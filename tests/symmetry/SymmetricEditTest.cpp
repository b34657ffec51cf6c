// Symmetric topology edits on mirrored grids: the orbits and partner registration of a
// symmetric edit, and the editor's symmetric forms with a real mirror behind its services.
#include "symmetry/SymmetricEdit.h"

#include "fixtures/EndConditions.h"
#include "fixtures/SymmetricMeshes.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "grips/ExGrip.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "refine/SymmetryServices.h"
#include "refine/TopologyEditor.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/FnSymmetry.h"
#include "textio/ModelTextWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace cx4;

namespace {

// Runs symmetric edits on small mirrored grids and checks that each edit is repeated at its image,
// that the new pieces are paired across the mirror and that undo is exact. A vertex, edge and face
// form a flag; its images are collected first and grouped into orbits of slot numbers, the edit
// then names the partner elements for each slot, and registering links the partners of an orbit.
// The first tests drive these steps by hand, the later ones go through TopologyEditor, ending with
// random sequences. MirroredGrid has to be complete, with pairing and grips, before an edit
// starts.
std::string modelText(const CorvexSurface& surface)
{
    std::ostringstream os;
    writeModelText(surface, os, "\n");
    return os.str();
}

// columns x rows unit quads with end conditions, one grip per vertex and a mirror across
// x = columns / 2.
struct MirroredGrid {
    MirroredGrid(int32_t columns, int32_t rows)
    {
        {
            // The manipulator ends with this scope; the mirror, the pairing and the grips are then
            // added without being recorded, so no undo in a test can take them away.
            TopologyManip build(surface);
            mesh = cxtest::buildRegularGrid(build, columns, rows);
            cxtest::addBoundaryEndConditions(build);
        }
        mirror = &cxtest::addMirror(surface, cxtest::mirrorPlane(0, columns / 2.0));
        // Needs the finished mesh, since it pairs existing elements whose layout positions mirror
        // each other across the plane.
        cxtest::pairAcross(*mirror, cxtest::gridLayout(columns, rows), mesh, 0, columns / 2.0);
        cxtest::addVertexGrips(surface);
        const cxtest::MeshLayout layout = cxtest::gridLayout(columns, rows);
        // Positions are written over the grips by vertex number. Tests later read x from them to
        // tell the two sides of the plane apart.
        auto* grips = static_cast<ExGrip*>(surface.findExtension(0));
        for (int32_t v = 0; v < layout.vertCount; ++v)
            grips->grips()[mesh.vert(v)] = {layout.positions[v].first, layout.positions[v].second, 0.0, 1.0};
    }

    int32_t vert(int32_t i, int32_t j) const { return mesh.gridVert(i, j); }
    int32_t face(int32_t i, int32_t j) const { return mesh.gridFace(i, j); }
    // The edge from (i, j) to (i + 1, j). mesh.edge takes vertex numbers of the grid, not the
    // surface indices that vert() returns.
    int32_t rowEdge(int32_t i, int32_t j) const
    {
        return mesh.edge(mesh.gridVertNumber(i, j), mesh.gridVertNumber(i + 1, j));
    }
    // The edge from (i, j) up to (i, j + 1), again looked up by grid vertex numbers.
    int32_t columnEdge(int32_t i, int32_t j) const
    {
        return mesh.edge(mesh.gridVertNumber(i, j), mesh.gridVertNumber(i, j + 1));
    }
    // Runs the check again just for its text, so that a failing test can print what is wrong.
    std::string report() const
    {
        std::ostringstream os;
        checkSurface(surface, os);
        return os.str();
    }
    bool valid() const
    {
        std::ostringstream os;
        return checkSurface(surface, os);
    }

    CorvexSurface surface;
    cxtest::TestMesh mesh;
    AxialSymmetry* mirror = nullptr;
};

int32_t liveFaceCount(const CorvexSurface& s)
{
    int32_t n = 0;
    for (auto it = s.faces().begin(); !it.atEnd(); ++it)
        ++n;
    return n;
}

// The knot intervals of the edges from one vertex to another along a line of split edges.
std::vector<double> piecesBetween(const CorvexSurface& s, int32_t from, int32_t to, const std::set<int32_t>& old)
{
    std::vector<double> out;
    int32_t at = from;
    // The edge just walked, so that the walk does not turn back on it.
    int32_t cameBy = -1;
    // The bound ends the walk even if the edges lead round in a circle.
    for (int32_t guard = 0; at != to && guard < 16; ++guard) {
        int32_t next = -1;
        VertStar star(&s, at);
        for (int32_t i = 0; i < star.size() && next == -1; ++i) {
            const int32_t e = s.links()[star.linkAt(i)].Edge;
            if (e == cameBy)
                continue;
            const EdgeHandle h(e, &s);
            // Takes the end of the edge that is not the current vertex, whichever way the edge
            // runs.
            const int32_t other = h.vert(true).index() == at ? h.vert(false).index() : h.vert(true).index();
            // An original vertex other than the target means this edge leaves the line, for
            // example up the side of the quad.
            if (other != to && old.count(other) != 0)
                continue;
            // A split vertex on the boundary has just the two edges of the line, so one with more
            // is not part of it.
            if (other != to && star.size() > 2)
                continue;
            out.push_back(s.edges()[e].KnotInterval);
            cameBy = e;
            next = other;
        }
        // A dead end returns the pieces found so far, and the comparison in the test then fails on
        // the short list.
        if (next == -1)
            break;
        at = next;
    }
    // The intervals stand in walking order from the first vertex, so the caller can compare them
    // as a list.
    return out;
}

} // namespace

TEST(SymmetricEditTest, ImagesFormOneOrbitPerMirrorAndPartnersLinkOnlyWhatIsComplete)
{
    MirroredGrid grid(2, 1);
    const FnSymmetry symmetries(grid.surface);
    SymmetricEdit edit(&grid.surface, grid.vert(0, 0), grid.rowEdge(0, 0), grid.face(0, 0), 1);
    ASSERT_FALSE(edit.mDone);
    // The flag itself and its mirror image, in slots 0 and 1.
    ASSERT_EQ(edit.mImages.size(), 2u);
    ASSERT_EQ(edit.mOrbits.size(), 1u);
    EXPECT_EQ(edit.mOrbits[0].symmetry, 0);
    EXPECT_EQ(edit.mOrbits[0].slots, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(edit.mPartners.size(), 2u);
    // The partner slots exist from the start, one per image, but count as set only once one is
    // filled.
    EXPECT_FALSE(edit.mPartnersSet);

    // Pretend the edit made the outer columns at the two images; their faces are -1.
    for (const bool forward : {true, false}) {
        // Clears the pairing in both directions directly on the mirror, outside any manipulator,
        // so the undo at the end comes back to -1 and not to the original pairs.
        grid.mirror->setVertReflection({grid.vert(0, 1), -1}, forward);
        grid.mirror->setVertReflection({grid.vert(2, 1), -1}, forward);
        grid.mirror->setEdgeReflection({grid.columnEdge(0, 0), -1}, forward);
        grid.mirror->setEdgeReflection({grid.columnEdge(2, 0), -1}, forward);
    }
    // Kept to show that a partner face of -1 leaves the existing face pairing alone.
    const int32_t faceBefore = symmetries.getFaceReflection(grid.face(0, 0), true, 0);
    // Fills the slot of the current image. next() then moves on, so partners have to be named in
    // the order of the images.
    edit.setPartner({grid.vert(0, 1), grid.columnEdge(0, 0), -1});
    edit.next();
    edit.setPartner({grid.vert(2, 1), grid.columnEdge(2, 0), -1});
    edit.next();
    EXPECT_TRUE(edit.mDone);
    EXPECT_TRUE(edit.mPartnersSet);
    TopologyManip manip(grid.surface);
    // Links the vertices and the edges, for which both slots are filled. The faces are incomplete
    // and are skipped.
    EXPECT_TRUE(edit.registerReflections(manip));
    EXPECT_FALSE(edit.mPartnersSet);
    EXPECT_EQ(edit.mCurrentSymmetry, -1);
    EXPECT_EQ(symmetries.getVertReflection(grid.vert(0, 1), true, 0), grid.vert(2, 1));
    // Read backwards from the far column, which shows that one registration sets both directions.
    EXPECT_EQ(symmetries.getEdgeReflection(grid.columnEdge(2, 0), false, 0), grid.columnEdge(0, 0));
    EXPECT_EQ(symmetries.getFaceReflection(grid.face(0, 0), true, 0), faceBefore);
    manip.replay(false);
    // Registering goes through the manipulator, so undo removes the link again.
    EXPECT_EQ(symmetries.getVertReflection(grid.vert(0, 1), true, 0), -1);

    // A face the mirror maps onto itself still pairs its two flags in one orbit.
    MirroredGrid onPlane(1, 1);
    const SymmetricEdit middle(&onPlane.surface, onPlane.vert(0, 0), onPlane.rowEdge(0, 0), onPlane.face(0, 0), 1);
    ASSERT_EQ(middle.mImages.size(), 2u);
    ASSERT_EQ(middle.mOrbits.size(), 1u);
    // The plane x = 0.5 halves the only face. The second image has the same face but the other
    // bottom corner, so the two flags still differ.
    EXPECT_EQ(middle.mImages[1].face, onPlane.face(0, 0));
    EXPECT_EQ(middle.mImages[1].vert, onPlane.vert(1, 0));
}

TEST(SymmetricEditTest, FirstImageRestartsAndPartnerMembersAreSetOneAtATime)
{
    MirroredGrid grid(2, 1);
    SymmetricEdit edit(&grid.surface, grid.vert(0, 0), grid.rowEdge(0, 0), grid.face(0, 0), 1);
    // Leaves slot 0 empty, so the setters below write to slot 1.
    edit.next();
    edit.setPartnerVert(grid.vert(2, 1));
    edit.setPartnerEdge(grid.columnEdge(2, 0));
    edit.next();
    ASSERT_TRUE(edit.mDone);
    edit.setPartnerFace(7); // past the last image: nothing
    // The vertex and edge set one by one are there, and the late face did not reach the slot.
    EXPECT_EQ(edit.mPartners[1], (TopoFlag{grid.vert(2, 1), grid.columnEdge(2, 0), -1}));

    // Goes back to slot 0 so that a second pass can add partners after all images were visited.
    edit.firstImage();
    EXPECT_FALSE(edit.mDone);
    EXPECT_EQ(edit.mCurrent, 0);
    edit.setPartnerFace(grid.face(0, 0));
    // Slot 0 was passed over in the first round, so only the face is filled now.
    EXPECT_EQ(edit.mPartners[0], (TopoFlag{-1, -1, grid.face(0, 0)}));
    EXPECT_TRUE(edit.mPartnersSet);

    SymmetricImages none;
    none.firstImage();
    EXPECT_TRUE(none.mDone) << "no images: the flag keeps its value";
}

TEST(SymmetricEditTest, OrbitsTakenBeforeAnEditLinkThePiecesAfterItClearedTheFacePartners)
{
    MirroredGrid grid(2, 1);
    const FnSymmetry symmetries(grid.surface);
    std::vector<FlagTriple> images;
    // The given flag comes first among the images. The orbits refer to positions in this list and
    // not to elements.
    collectFlagImages(grid.surface, {grid.vert(0, 0), grid.rowEdge(0, 0), grid.face(0, 0)}, images);
    std::vector<FlagOrbit> orbits;
    // Taken while the faces are still paired. Because orbits hold only slot numbers, they stay
    // usable after the edit has cleared or replaced the elements.
    collectFlagOrbits(grid.surface, images, orbits);
    ASSERT_EQ(orbits.size(), 1u);
    EXPECT_EQ(orbits[0].symmetry, 0);
    EXPECT_EQ(orbits[0].slots, (std::vector<int32_t>{0, 1}));

    TopologyManip manip(grid.surface);
    // Clears the link of the face as an edit would, so that any pairing seen later must come from
    // registerOrbitReflections.
    clearFaceReflectionsOf(manip, grid.face(0, 0));
    ASSERT_EQ(symmetries.getFaceReflection(grid.face(0, 0), true, 0), -1);
    // Partners as an edit would name them; a dead face leaves the faces unlinked.
    registerOrbitReflections(manip, orbits, {{-1, -1, 99}, {-1, -1, grid.face(1, 0)}});
    EXPECT_EQ(symmetries.getFaceReflection(grid.face(0, 0), true, 0), -1);
    registerOrbitReflections(manip, orbits, {{-1, -1, grid.face(0, 0)}, {-1, -1, grid.face(1, 0)}});
    EXPECT_EQ(symmetries.getFaceReflection(grid.face(0, 0), true, 0), grid.face(1, 0));
    EXPECT_EQ(symmetries.getFaceReflection(grid.face(1, 0), false, 0), grid.face(0, 0));
    // Slots beyond the partner list are no orbit.
    registerOrbitReflections(manip, {{0, {0, 5}}}, {{-1, -1, -1}});
    EXPECT_EQ(symmetries.getFaceReflection(grid.face(0, 0), true, 0), grid.face(1, 0));
}

TEST(SymmetricEditTest, ASelfMirroredEdgeIsSplitAtTheSameDistanceFromBothEnds)
{
    MirroredGrid grid(1, 1);
    // The four corners. The walk may end at one of them but not pass through it, which keeps it on
    // the bottom row.
    const std::set<int32_t> old{grid.vert(0, 0), grid.vert(1, 0), grid.vert(0, 1), grid.vert(1, 1)};
    TopologyManip manip(grid.surface);
    // The edge crosses the plane x = 0.5 and is its own image, so a split at 0.25 also needs one
    // at 0.75.
    const VertHandle made = TopologyEditor(grid.surface).splitEdgeSymmetric(manip, grid.rowEdge(0, 0), 0.25, -1.0);
    ASSERT_NE(made.index(), -1);
    // The pieces are 0.25, 0.75 - 0.25 = 0.5 and 1 - 0.75 = 0.25.
    EXPECT_EQ(piecesBetween(grid.surface, grid.vert(0, 0), grid.vert(1, 0), old),
              (std::vector<double>{0.25, 0.5, 0.25}));
    EXPECT_TRUE(grid.valid()) << grid.report();
    EXPECT_TRUE(FnSymmetry(grid.surface).isSymmetryActive(0));
}

TEST(SymmetricEditTest, SubdividingAFaceSubdividesItsMirrorAndPairsThePieces)
{
    struct Case {
        const char* name;
        int32_t columns;
        int32_t column;
        int32_t faces; // afterwards
    };
    // Each subdivided face becomes 4. With 2 columns both are subdivided, giving 8; with 3 the
    // middle one is its own image and is subdivided once, giving 4 + 2 = 6.
    const Case cases[] = {
        {"off the plane", 2, 0, 8},
        {"on the plane", 3, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MirroredGrid grid(c.columns, 1);
        const std::string before = modelText(grid.surface);
        TopologyManip manip(grid.surface);
        ASSERT_NE(TopologyEditor(grid.surface).subdivideFace(manip, grid.face(c.column, 0)).index(), -1);
        EXPECT_EQ(liveFaceCount(grid.surface), c.faces);
        EXPECT_TRUE(grid.valid()) << grid.report();
        const FnSymmetry symmetries(grid.surface);
        ASSERT_TRUE(symmetries.isSymmetryActive(0));
        // The piece at the face's bottom-left corner pairs with the one at its mirror corner.
        // The pieces are the face, its mirror and the new faces.
        const auto isPiece = [&](int32_t f) {
            // The corner alone does not single out a piece: with 3 columns, vertex (1, 0) also
            // belongs to the untouched face 0. The grid's faces are numbered below the column
            // count, so higher numbers are new ones.
            return f == grid.face(c.column, 0) || f == grid.face(c.columns - 1 - c.column, 0) || f >= c.columns;
        };
        int32_t a = -1, b = -1;
        for (auto it = grid.surface.faces().begin(); !it.atEnd(); ++it) {
            const auto f = static_cast<int32_t>(it.index());
            // The mirror of corner column c is columns - c: with 2 columns 0 goes to 2, with 3
            // columns 1 goes to 2.
            if (isPiece(f) && IFace(&grid.surface, f).containsVert(grid.vert(c.column, 0)))
                a = f;
            if (isPiece(f) && IFace(&grid.surface, f).containsVert(grid.vert(c.columns - c.column, 0)))
                b = f;
        }
        ASSERT_NE(a, -1);
        ASSERT_NE(b, -1);
        // Even where one face is subdivided, the two mirrored corners lie in different pieces.
        EXPECT_NE(a, b);
        // Either piece may have been registered as the first of the pair, so both ways round are
        // accepted.
        EXPECT_TRUE(symmetries.getFaceReflection(a, true, 0) == b || symmetries.getFaceReflection(b, true, 0) == a);
        manip.replay(false);
        EXPECT_EQ(modelText(grid.surface), before);
    }
}

TEST(SymmetricEditTest, AFaceSplitIsRepeatedInTheMirrorFaceWithTheSameInterval)
{
    MirroredGrid grid(2, 1);
    TopologyManip manip(grid.surface);
    TopologyEditor editor(grid.surface);
    // Split the bottom and top rows a quarter in from the outer ends, then cut face 0 between
    // the new vertices.
    const int32_t bottom = editor.splitEdgeSymmetric(manip, grid.rowEdge(0, 0), 0.25, -1.0).index();
    const int32_t top = editor.splitEdgeSymmetric(manip, grid.rowEdge(0, 1), 0.25, -1.0).index();
    ASSERT_NE(bottom, -1);
    ASSERT_NE(top, -1);
    const int32_t first = bottom, second = top;
    // The cut gets its interval explicitly, so the check below can tell whether the mirror cut
    // received the same one.
    const EdgeHandle cut = editor.connectVertsSymmetric(manip, first, second, grid.face(0, 0), 0.75);
    ASSERT_NE(cut.index(), -1);
    EXPECT_EQ(first, bottom);
    EXPECT_EQ(second, top);
    // Two faces, each cut once.
    EXPECT_EQ(liveFaceCount(grid.surface), 4);
    const FnSymmetry symmetries(grid.surface);
    // The cut may be on either side of the pairing, so the forward direction is tried first and
    // then the backward one.
    const int32_t image = symmetries.getEdgeReflection(cut.index(), true, 0) != -1
                              ? symmetries.getEdgeReflection(cut.index(), true, 0)
                              : symmetries.getEdgeReflection(cut.index(), false, 0);
    ASSERT_NE(image, -1);
    // Off the plane the cut must have a separate image and not be paired with itself.
    EXPECT_NE(image, cut.index());
    EXPECT_EQ(grid.surface.edges()[image].KnotInterval, 0.75);
    EXPECT_TRUE(grid.valid()) << grid.report();
}

TEST(SymmetricEditTest, CutsInAFaceOnThePlaneAreMadeOnceOrThroughTheirCrossing)
{
    // at decides whether a split falls on the plane: at 0.5 each row gets one new vertex, at 0.25
    // it gets two, at 0.25 and 0.75.
    struct Case {
        const char* name;
        double at;    // of the top and bottom splits, from an end
        int32_t kind; // 0: cut on the plane; 1: straight down on one side; 2: down across the plane
        std::multiset<int32_t> sides; // of the pieces afterwards
    };
    // In the last case the cuts cross in the middle. The pieces above and below are triangles;
    // left and right each have two corners, two split vertices and the crossing, so 5 sides.
    const Case cases[] = {
        {"on the plane: the image is the same cut", 0.5, 0, {4, 4}},
        {"straight down beside the plane: two cuts side by side", 0.25, 1, {4, 4, 4}},
        {"left top to right bottom: the mirror cut crosses it", 0.25, 2, {3, 3, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MirroredGrid grid(1, 1);
        TopologyManip manip(grid.surface);
        TopologyEditor editor(grid.surface);
        const int32_t bottom = editor.splitEdgeSymmetric(manip, grid.rowEdge(0, 0), c.at, -1.0).index();
        const int32_t top = editor.splitEdgeSymmetric(manip, grid.rowEdge(0, 1), c.at, -1.0).index();
        ASSERT_NE(bottom, -1);
        ASSERT_NE(top, -1);
        const FnSymmetry symmetries(grid.surface);
        // On the plane there is a single bottom vertex, and no side to choose.
        int32_t to = bottom;
        if (c.kind != 0) {
            // The bottom vertex on the same side of the plane as the top one, or on the other.
            int32_t mirrored = symmetries.getVertReflection(bottom, true, 0);
            // The pairing is looked up in the other direction when the first gives nothing, since
            // either vertex of the pair may have been returned by the split.
            if (mirrored == -1)
                mirrored = symmetries.getVertReflection(bottom, false, 0);
            ASSERT_NE(mirrored, -1);
            ASSERT_NE(mirrored, bottom);
            const auto* grips = static_cast<const ExGrip*>(grid.surface.findExtension(0));
            const auto x = [&](int32_t v) { return grips->grips()[v].x; };
            // A split may return the new vertex on either side of x = 0.5, so the sides are
            // compared instead of assumed.
            const bool sameSide = (x(top) < 0.5) == (x(bottom) < 0.5);
            // Kind 1 wants top and bottom on the same side, kind 2 on opposite sides. If both
            // returned vertices are on the left, kind 1 uses bottom and kind 2 its mirror.
            to = sameSide == (c.kind == 1) ? bottom : mirrored;
        }
        // Taken after the splits and before the cut, so that edges missing from this set are
        // exactly those the cut made.
        std::set<int32_t> edgesBefore;
        for (auto it = grid.surface.edges().begin(); !it.atEnd(); ++it)
            edgesBefore.insert(static_cast<int32_t>(it.index()));
        const EdgeHandle cut = editor.connectVertsSymmetric(manip, top, to, grid.face(0, 0), -1.0);
        ASSERT_NE(cut.index(), -1);
        // A multiset, because the pieces may be numbered in any order and side counts repeat.
        std::multiset<int32_t> sides;
        for (auto it = grid.surface.faces().begin(); !it.atEnd(); ++it)
            sides.insert(IFace(&grid.surface, static_cast<int32_t>(it.index())).getSideCount());
        EXPECT_EQ(sides, c.sides);
        if (c.kind != 2)
            EXPECT_TRUE(grid.valid()) << grid.report();
        // Side by side, the pieces give each cut the height of the face.
        for (auto it = grid.surface.edges().begin(); c.kind == 1 && !it.atEnd(); ++it)
            if (edgesBefore.count(static_cast<int32_t>(it.index())) == 0)
                EXPECT_EQ(grid.surface.edges()[it.index()].KnotInterval, 1.0);
        if (c.kind == 2) {
            // Four half cuts, all with one interval: the pieces cannot settle them.
            std::vector<double> intervals;
            for (auto it = grid.surface.edges().begin(); !it.atEnd(); ++it)
                if (edgesBefore.count(static_cast<int32_t>(it.index())) == 0)
                    intervals.push_back(grid.surface.edges()[it.index()].KnotInterval);
            // Two cuts that cross are each divided in two.
            ASSERT_EQ(intervals.size(), 4u);
            for (const double k : intervals)
                EXPECT_DOUBLE_EQ(k, intervals.front());
        }
        EXPECT_TRUE(symmetries.isSymmetryActive(0));
        // The splits and the cut share one manipulator, so undo goes all the way back to the
        // single quad.
        manip.replay(false);
        EXPECT_EQ(liveFaceCount(grid.surface), 1);
    }
}

TEST(SymmetricEditTest, RandomSymmetricEditsKeepTheMeshAndTheMirrorValidAndUndoExactly)
{
    // Four columns: the plane runs along edges; three: it halves the middle column's faces.
    for (const uint32_t seed : {7u, 19u, 23u, 31u, 47u, 59u}) {
        SCOPED_TRACE(seed);
        MirroredGrid grid(seed % 2 == 0 ? 4 : 3, 2);
        // Seeded with the case number, so a failing sequence can be run again; the traces name the
        // seed and the step.
        std::mt19937 random(seed);
        const auto pick = [&](const std::vector<int32_t>& from) {
            // The list must not be empty, since size() - 1 would wrap round to a huge upper bound.
            return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
        };
        for (int32_t step = 0; step < 12; ++step) {
            SCOPED_TRACE(step);
            CorvexSurface& s = grid.surface;
            // Collected anew in each step, because the previous edit may have added elements or
            // changed intervals.
            std::vector<int32_t> faces, edges;
            for (auto it = s.faces().begin(); !it.atEnd(); ++it)
                faces.push_back(static_cast<int32_t>(it.index()));
            // Edges with an interval below 0.25 are no longer split, which keeps repeated splits
            // from producing ever shorter pieces. An edge of 0.25 can still be cut at 0.0625 or
            // 0.125.
            for (auto it = s.edges().begin(); !it.atEnd(); ++it)
                if (s.edges()[it.index()].KnotInterval >= 0.25)
                    edges.push_back(static_cast<int32_t>(it.index()));
            // Side vertices of a face: a straight cut from there keeps every face a rectangle.
            std::vector<std::pair<int32_t, int32_t>> junctions;
            for (const int32_t f : faces) {
                std::vector<int32_t> links;
                // Links pair a vertex with the face, so the same vertex can be listed once for
                // each face where it lies on a side.
                IFace(&s, f).appendLinks(links);
                for (const int32_t l : links)
                    if (valenceOffset(s.links()[l]) == 1)
                        junctions.push_back({s.links()[l].Vert, f});
            }
            // Taken anew in each step: the manipulator below is also new, so its undo covers this
            // one edit.
            const std::string before = modelText(s);
            TopologyManip manip(s);
            TopologyEditor editor(s);
            const int32_t kind = std::uniform_int_distribution<int32_t>(0, 2)(random);
            // Without a side vertex there is nothing to extend, and the step splits an edge
            // instead.
            if (kind == 0 || (kind == 2 && junctions.empty())) {
                const int32_t e = pick(edges);
                // A quarter of an edge across the plane splits it a quarter from both ends.
                const double at = (random() % 2 == 0 ? 0.25 : 0.5) * s.edges()[e].KnotInterval;
                editor.splitEdgeSymmetric(manip, e, at, -1.0);
            } else if (kind == 1) {
                editor.subdivideFace(manip, pick(faces));
            } else {
                // A vertex and its face are drawn together, since the cut has to start in the face
                // where the vertex lies on a side.
                const auto& [v, f] = junctions[std::uniform_int_distribution<size_t>(0, junctions.size() - 1)(random)];
                editor.extendCornerSymmetric(manip, v, f);
            }
            // Asserted before the undo, so that a bad edit is reported with its kind and its step
            // instead of as a text difference.
            ASSERT_TRUE(grid.valid()) << "edit " << kind << "\n" << grid.report();
            ASSERT_TRUE(FnSymmetry(s).isSymmetryActive(0)) << "edit " << kind;
            // Kept to prove that redo gives the same model as the edit did.
            const std::string after = modelText(s);
            manip.replay(false);
            ASSERT_EQ(modelText(s), before) << "edit " << kind;
            // Redo leaves the edit in place, so the next step works on a mesh shaped by all the
            // earlier ones.
            manip.replay(true);
            ASSERT_EQ(modelText(s), after) << "edit " << kind;
        }
    }
}
