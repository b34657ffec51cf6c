// Rebuild of inserted elements: pieces of the refined mesh carried to the faces they came
// from, cut at reflex corners, merged, handed to the grips of the refined grips'
// combinations, with the refinement rolled back.
#include "refine/InsertedElemRebuild.h"

#include "bfun/BFunShapeTable.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "cx4/KnotVector"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Exception.h"
#include "grips/FnGrip.h"
#include "navigation/IFacePos.h"
#include "refine/InsertionContext.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeTracker.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

using namespace cx4;

namespace {

using Box = std::tuple<double, double, double, double>;

Box boxOf(const ElemBox& b) { return {b.minS, b.maxS, b.minT, b.maxT}; }
// Flattens all seven fields into a tuple so that two boxes compare exactly, axes included and
// without a tolerance.
std::tuple<double, double, double, double, double, double, int32_t> fieldsOf(const ParamBox& b)
{
    return {b.sMin, b.sMax, b.tMin, b.tMax, b.uMin, b.uMax, b.mAxes};
}

// The tests compare this index with the shapes stored in records, which relies on the same knots
// giving the same index at each call.
uint32_t shapeOf(const KnotVector& knots)
{
    return static_cast<uint32_t>(internBFunShape(BFunShapeTable::instance(), knots));
}

// An Elem of the grip on the face with the given shape and origin.
ElementIndex placeElem(Geometry& surface, uint32_t grip, int32_t face, const KnotVector& knots, ElemOrigin origin,
                       double scale = 1.0)
{
    FnBFun fn(&surface);
    const ElementIndex e = fn.createElem(origin, grip, static_cast<uint32_t>(face)).elem();
    fn.setElemShape(e, shapeOf(knots));
    fn.setElemScale(e, scale);
    return e;
}

// Collecting and merging promise no order, so the boxes are sorted by minS, maxS, minT, maxT
// before comparing. A vector rather than a set keeps duplicates, which matters where two pieces
// are expected to end with the same box.
std::vector<Box> sortedBoxes(const ElementStore& store, const std::vector<ElemPair>& pairs)
{
    std::vector<Box> out;
    for (const ElemPair& p : pairs)
        out.push_back(boxOf(store.getBox(p.elem)));
    std::sort(out.begin(), out.end());
    return out;
}

// The surface has to be declared before the mesh: members are initialised in declaration order,
// and building the mesh fills the surface.
struct LShape {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    LShape() : mesh(cxtest::buildWithVertexGrips(surface, cxtest::buildLShape)) {}
};

} // namespace

// Runs collect and then merge on a face with a reflex corner. The support is the origin plus and
// minus the sum of two knots: origin 1 with knots of 1 gives [-1, 3], origin 0.5 with knots of
// 0.25 gives [0, 1]. The second support touches the neighbouring cells only along their edges, and
// those cells must give no piece.
TEST(InsertedElemRebuild, AnLShapedFaceGivesOneRecordPerCellInTheFaceThatMeetsTheSupport)
{
    const struct {
        KnotVector knots;
        ElemOrigin origin;
        std::vector<Box> cells;
        std::size_t merged;
    } cases[] = {
        // Support [-1, 3]^2 covers the face: three cells, the bottom two join along S.
        {KnotVector({1, 1, 1, 1}, {1, 1, 1, 1}), {1.0, 1.0, 0}, {{0, 1, 0, 1}, {0, 1, 1, 2}, {1, 2, 0, 1}}, 2},
        // Support [0, 1]^2 only meets the corner cell.
        {KnotVector({0.25, 0.25, 0.25, 0.25}, {0.25, 0.25, 0.25, 0.25}), {0.5, 0.5, 0}, {{0, 1, 0, 1}}, 1},
    };
    for (const auto& c : cases) {
        // A new surface for each case, because an Elem left on grip 0 by the case before would be
        // collected as well.
        LShape l;
        TopologyManip manip(l.surface);
        ChangeTracker tracker(manip);
        // The pieces go to a store of their own, apart from the surface's table that holds the
        // Elem they are cut from.
        ElementStore scratch(&l.surface);
        // A scale other than the default 1.0, so that the check below shows the scale was carried
        // over and not merely defaulted.
        placeElem(l.surface, 0, l.mesh.face(0), c.knots, c.origin, 0.5);
        std::vector<ElemPair> pairs;
        collectInsertedPieces(l.surface, tracker, scratch, 0, pairs);
        EXPECT_EQ(sortedBoxes(scratch, pairs), c.cells);
        for (const ElemPair& p : pairs) {
            EXPECT_EQ(p.face, static_cast<uint32_t>(l.mesh.face(0)));
            EXPECT_EQ(scratch.getScale(p.elem), 0.5);
            EXPECT_EQ(scratch.getOrigin(p.elem), c.origin);
            EXPECT_EQ(scratch.getShape(p.elem), shapeOf(c.knots));
        }
        // The corner cell could join either neighbour. Joining along S comes first: {0, 1, 0, 1}
        // and {1, 2, 0, 1} become {0, 2, 0, 1}, after which {0, 1, 1, 2} no longer spans the same
        // width and stays alone.
        mergeInsertedPieces(scratch, l.surface.tolerance(), pairs);
        EXPECT_EQ(pairs.size(), c.merged);
        if (c.merged == 2)
            EXPECT_EQ(sortedBoxes(scratch, pairs), (std::vector<Box>{{0, 1, 1, 2}, {0, 2, 0, 1}}));
    }
}

TEST(InsertedElemRebuild, PiecesMergeOnlyWithOneShapeAndOrigin)
{
    CorvexSurface surface;
    ElementStore scratch(&surface);
    const uint32_t a = shapeOf(KnotVector({1, 1, 1, 1}, {1, 1, 1, 1}));
    const uint32_t b = shapeOf(KnotVector({2, 1, 1, 1}, {1, 1, 1, 1}));
    // The records differ in shape, origin and box only. Grip and face are the same for all of
    // them, so neither can be what keeps two pieces apart.
    const auto add = [&](uint32_t shape, ElemOrigin origin, ElemBox box) {
        FullElem r;
        r.grip = 0;
        r.face = 0;
        r.shape = shape;
        r.origin = origin;
        r.box = box;
        return ElemPair{0, scratch.addElemRecord(r, kNoElem)};
    };
    const double tol = 1e-5;
    // The first two boxes are 5e-6 apart in S with a tolerance of 1e-5, so they join to {0, 2, 0,
    // 1}. Only that joined box has the width of the last one, so the merge must go on with its own
    // results to reach {0, 2, 0, 3}. The third box touches at S = 2 and the fourth overlaps the
    // result, yet both stay.
    std::vector<ElemPair> pairs{
        add(a, {0, 0, 0}, {0, 1, 0, 1}),
        add(a, {0, 0, 0}, {1 + 0.5 * tol, 2, 0.5 * tol, 1}), // touches within tol
        add(b, {0, 0, 0}, {2, 3, 0, 1}),                   // another shape
        add(a, {0, 0, 1}, {0, 1, 1.5, 2}),                 // other quarter turns
        add(a, {0, 0, 0}, {0, 2, 1, 3}),                   // continues the first two in T
    };
    mergeInsertedPieces(scratch, tol, pairs);
    std::vector<Box> boxes = sortedBoxes(scratch, pairs);
    // Compared exactly: the joined box must take the outer bounds, minT 0 rather than the 5e-6 of
    // the second piece.
    EXPECT_EQ(boxes, (std::vector<Box>{{0, 1, 1.5, 2}, {0, 2, 0, 3}, {2, 3, 0, 1}}));
}

// Two pieces of one grip on the same two cells (a refined grip gives a face several): each
// joins its own continuation however the refined mesh happened to number them, so that an
// update laying the grip again gives what it kept from the last one.
TEST(InsertedElemRebuild, TwoPiecesOnTheSameCellsEachMergeInAnyOrder)
{
    const uint32_t shape = shapeOf(KnotVector({1, 1, 1, 1}, {1, 1, 1, 1}));
    for (const bool alongS : {true, false}) {
        const ElemBox cells[] = {ElemBox{0, 1, 0, 1},
                                 alongS ? ElemBox{1, 2, 0, 1} : ElemBox{0, 1, 1, 2}};
        const Box whole = alongS ? Box{0, 2, 0, 1} : Box{0, 1, 0, 2};
        std::vector<int> order{0, 1, 2, 3}; // piece k % 2 on cell k / 2
        // The order starts sorted, so next_permutation runs through all 24 numberings before it
        // returns false.
        do {
            CorvexSurface surface;
            ElementStore scratch(&surface);
            std::vector<ElemPair> pairs;
            for (const int k : order) {
                FullElem r;
                r.grip = 0;
                r.face = 0;
                r.shape = shape;
                // Only the origin tells the two pieces apart. For k = 0 and 2 it is 0.5 and for k
                // = 1 and 3 it is 1.5, so each box has a neighbour it may join and one of equal
                // extent it must not.
                r.origin = {k % 2 == 0 ? 0.5 : 1.5, 0.5, 0};
                r.box = cells[k / 2];
                pairs.push_back({0, scratch.addElemRecord(r, kNoElem)});
            }
            mergeInsertedPieces(scratch, 1e-5, pairs);
            EXPECT_EQ(sortedBoxes(scratch, pairs), (std::vector<Box>{whole, whole}))
                << (alongS ? "along S" : "along T") << ", order " << order[0] << order[1] << order[2] << order[3];
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// Each piece of grip 8 is handed out once per term of its combination: the first term gets the
// full record and the later terms get records that inherit from it. Two pieces and three terms
// give six records.
TEST(InsertedElemRebuild, AThreeTermCombinationGivesOneFullAndTwoInheritingRecordsPerPiece)
{
    CorvexSurface surface;
    cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(
        surface, [](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 2, 2); });
    ElementStore scratch(&surface);
    const uint32_t shape = shapeOf(KnotVector({1, 1, 1, 1}, {1, 1, 1, 1}));
    const auto face = static_cast<uint32_t>(mesh.gridFace(1, 1));
    FullElem r;
    r.grip = 8;
    r.face = face;
    r.shape = shape;
    r.origin = {0.5, 0.5, 0};
    // A scale of 2 shows that it is multiplied by the weight of the term: 2 * 0.5 = 1.0 for grip 1
    // and 2 * 0.25 = 0.5 for grips 2 and 3.
    r.scale = 2.0;
    r.box = {0, 0.5, 0, 1};
    scratch.addElemRecord(r, kNoElem);
    r.box = {0, 1, 0, 1}; // the whole face
    scratch.addElemRecord(r, kNoElem);

    std::map<int32_t, Comb> combs;
    // The order of the terms matters to the checks below, since grip 1 as the first term is the
    // one expected to hold the full records.
    combs[8] = Comb(&surface, 1, 0.5) + Comb(&surface, 2, 0.25) + Comb(&surface, 3, 0.25);
    distributeInsertedPieces(surface, scratch, combs, 8);

    const ElementStore& table = FnBFun(&surface).get()->elemCache();
    std::map<uint32_t, std::vector<ElementIndex>> byGrip;
    for (ElemIterator it(table); !it.atEnd(); it.advance())
        byGrip[table.getGrip(it.handle())].push_back(it.handle());
    ASSERT_EQ(byGrip[1].size(), 2u);
    ASSERT_EQ(byGrip[2].size(), 2u);
    ASSERT_EQ(byGrip[3].size(), 2u);
    std::set<Box> fullBoxes;
    for (const ElementIndex e : byGrip[1]) {
        EXPECT_FALSE(table.inherits(e));
        EXPECT_EQ(table.getScale(e), 1.0);
        EXPECT_EQ(table.getFace(e), face);
        fullBoxes.insert(boxOf(table.getBox(e)));
    }
    EXPECT_EQ(fullBoxes, (std::set<Box>{{0, 0.5, 0, 1}, boxOf(ElemBox{})})) << "a whole-face box is stored empty";
    // An inheriting record keeps a scale of its own, while its origin and shape have to read the
    // same as those of the grip 1 record it points to.
    for (const uint32_t grip : {2u, 3u}) {
        for (const ElementIndex e : byGrip[grip]) {
            EXPECT_TRUE(table.inherits(e));
            EXPECT_EQ(table.getScale(e), 0.5);
            const ElementIndex source = table.getInheritedElem(e);
            EXPECT_EQ(table.getGrip(source), 1u);
            EXPECT_EQ(table.getOrigin(e), table.getOrigin(source));
            EXPECT_EQ(table.getShape(e), shape);
        }
    }
}

// Follows a whole rebuild: the steps name the grips and lay their Elems on the refined mesh, the
// pieces are carried back through the change log, the refinement is undone, and the pieces are
// laid on the grips of the combination.
TEST(InsertedElemRebuild, PiecesGoToTheFacesAndGripsTheyCameFromAndTheRefinementIsRolledBack)
{
    // Static, so that the step lambda below can use the faces without capturing anything.
    static int32_t placedFace = -1;
    static int32_t keptFace = -1;
    CorvexSurface surface;
    cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(
        surface, [](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 3, 3); });
    const int32_t source = mesh.gridFace(0, 0);
    placedFace = mesh.gridFace(2, 2);
    keptFace = mesh.gridFace(1, 1);
    const int32_t grip = mesh.gridVert(1, 1);
    const FnGrip::GripPoint before = FnGrip(surface).getGripPoint(grip);

    TopologyManip manip(surface);
    // Taken before anything is logged, so that both the face placement and the grip's combination
    // fall within what the rebuild rolls back.
    const TopologyManip::Mark mark = manip.mark();
    // The refinement: face placedFace lies in face source at (0.5, 0.25); the grip becomes a
    // combination of two grips.
    manip.beginChange(kFacePlaced);
    for (const int32_t value : {source, placedFace, 4})
        manip.logInt(value);
    manip.logDouble(0.5);
    manip.logDouble(0.25);
    // Set through the manip so that the change is logged after the mark and can be undone. Its two
    // terms decide which grips receive the pieces and with which weights.
    FnGrip(surface).setGripToComb(manip, grip, Comb(&surface, 0, 0.75) + Comb(&surface, 1, 0.25));

    InsertedElemSteps steps;
    steps.collectPendingGrips = [](Geometry&, std::set<int>& grips) { grips.insert(4 + 1); };
    // One Elem on a face the log placed elsewhere and one on a face it does not mention, so that
    // both the shifted and the unchanged path are taken.
    steps.rebuildElems = [](Geometry& s, uint32_t g) {
        const KnotVector k({1, 1, 1, 1}, {1, 1, 1, 1});
        placeElem(s, g, placedFace, k, {0.0, 0.0, 0});
        placeElem(s, g, keptFace, k, {0.5, 0.5, 0});
    };
    // The grip is written as a literal in the collecting step, and this stops the test if the grid
    // numbers its vertices differently.
    ASSERT_EQ(grip, 5);
    InsertionContext context(manip);
    rebuildInsertedElements(context, mark, steps);

    EXPECT_EQ(context.mGrips, (std::set<int>{grip}));
    EXPECT_EQ(manip.mark().manips, mark.manips);
    EXPECT_EQ(FnGrip(surface).getGripPoint(grip), before) << "the grip's move is rolled back";
    FnBFun fn(&surface);
    // Once its pieces are handed on, the refined grip itself must keep no Elem.
    EXPECT_FALSE(fn.getGripHeadElem(static_cast<uint32_t>(grip)).exists());
    std::map<std::pair<uint32_t, uint32_t>, ElemRef> onFace; // (grip, face)
    for (ElemIterator it(fn.get()->elemCache()); !it.atEnd(); it.advance()) {
        const ElemRef e(it.handle(), &surface);
        onFace.emplace(std::pair(e.grip(), e.face()), e);
    }
    // Two grips times two faces. The test stops here on another count, because the lookups below
    // throw on a missing key.
    ASSERT_EQ(onFace.size(), 4u);
    // Grip 0 is the first term, so it holds the full record with scale 1.0 * 0.75. The Elem had
    // origin (0, 0) over the unit face, so the shift of (0.5, 0.25) moves the origin there and
    // turns the box {0, 1, 0, 1} into {0.5, 1.5, 0.25, 1.25}.
    const ElemRef moved = onFace.at({0u, static_cast<uint32_t>(source)});
    EXPECT_EQ(moved.scale(), 0.75);
    EXPECT_EQ(moved.origin(), (ElemOrigin{0.5, 0.25, 0}));
    EXPECT_EQ(boxOf(moved.box()), (Box{0.5, 1.5, 0.25, 1.25}));
    // The second term inherits: its own weight as the scale, and the shifted origin of the first
    // record.
    const ElemRef echo = onFace.at({1u, static_cast<uint32_t>(source)});
    EXPECT_TRUE(echo.inherits());
    EXPECT_EQ(echo.scale(), 0.25);
    EXPECT_EQ(echo.origin(), moved.origin());
    const ElemRef kept = onFace.at({0u, static_cast<uint32_t>(keptFace)});
    EXPECT_TRUE(kept.box().isEmpty()) << "a piece over its whole face";
    EXPECT_EQ(kept.origin(), (ElemOrigin{0.5, 0.5, 0}));
}

// No piece could be carried back: the rebuild refuses, the transaction rolled back to the mark,
// rather than leaving the grips without Elems.
TEST(InsertedElemRebuild, ARefinementTheTrackerCannotFollowIsRefusedAndRolledBack)
{
    CorvexSurface surface;
    cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(
        surface, [](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 2, 2); });
    TopologyManip manip(surface);
    const TopologyManip::Mark mark = manip.mark();
    // A removed face is a change the tracker cannot trace through, so it yields no source face for
    // the pieces.
    manip.beginChange(kFaceRemoved);
    manip.logInt(mesh.gridFace(0, 0));
    InsertedElemSteps steps;
    steps.collectPendingGrips = [](Geometry&, std::set<int>& grips) { grips.insert(4); };
    steps.rebuildElems = [](Geometry& s, uint32_t g) {
        placeElem(s, g, 0, KnotVector({1, 1, 1, 1}, {1, 1, 1, 1}), {0.5, 0.5, 0});
    };
    InsertionContext context(manip);
    EXPECT_THROW(rebuildInsertedElements(context, mark, steps), cxex);
    EXPECT_EQ(manip.mark().manips, mark.manips);
    // The change record opened above has to go as well, not only the manips logged in it.
    EXPECT_EQ(manip.mark().changes, mark.changes);
    const ElementStore& table = FnBFun(&surface).get()->elemCache();
    // The rebuild step had already laid an Elem before the failure, and that one must not remain
    // either.
    EXPECT_TRUE(ElemIterator(table).atEnd());

    // Steps left unset are refused with an exception as well.
    InsertedElemSteps missing;
    EXPECT_THROW(rebuildInsertedElements(context, mark, missing), cxex);
}

// A face the refinement cut to a scaled frame of its source face (type 44 with a scale): a plain
// piece there reads the grip's knots in the refined face's frame, which no shift carries back,
// so the rebuild refuses rather than lay it where its knots would be wrong, and lays nothing.
TEST(InsertedElemRebuild, APlainPieceOnAFacePlacedWithAScaleRefusesAndLaysNothing)
{
    static int32_t placedFace = -1;
    CorvexSurface surface;
    cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(
        surface, [](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 3, 3); });
    const int32_t source = mesh.gridFace(0, 0);
    placedFace = mesh.gridFace(2, 2);
    const int32_t grip = mesh.gridVert(1, 1);

    TopologyManip manip(surface);
    const TopologyManip::Mark mark = manip.mark();
    manip.beginChange(kFacePlaced);
    for (const int32_t value : {source, placedFace, 4})
        manip.logInt(value);
    // The offsets du 0 and dv 0.5, then the scales su 4/3 and sv 1. A scale in one direction alone
    // is enough for the refusal.
    for (const double value : {0.0, 0.5, 4.0 / 3.0, 1.0})
        manip.logDouble(value);
    FnGrip(surface).setGripToComb(manip, grip, Comb(&surface, 0, 0.75) + Comb(&surface, 1, 0.25));

    InsertedElemSteps steps;
    ASSERT_EQ(grip, 5);
    steps.collectPendingGrips = [](Geometry&, std::set<int>& grips) { grips.insert(5); };
    steps.rebuildElems = [](Geometry& s, uint32_t g) {
        placeElem(s, g, placedFace, KnotVector({1, 1, 1, 1}, {1, 1, 1, 1}), {0.0, 0.0, 0});
    };
    InsertionContext context(manip);
    EXPECT_THROW(rebuildInsertedElements(context, mark, steps), cxex);
    EXPECT_EQ(manip.mark().manips, mark.manips) << "rolled back";
    FnBFun fn(&surface);
    // Counts the records of every grip, so neither the refined grip nor the grips 0 and 1 of its
    // combination may hold one.
    int32_t laid = 0;
    for (ElemIterator it(fn.get()->elemCache()); !it.atEnd(); it.advance())
        ++laid;
    EXPECT_EQ(laid, 0);
}

// The memo answers what a walk round the face answers, also once an edit changed the faces it
// read: a stale box would carry every later piece on the face to the wrong cells.
TEST(InsertedElemRebuild, AFaceBoxMemoAnswersAsAWalkRoundTheFaceAlsoAfterAnEdit)
{
    const struct {
        const char* name;
        cxtest::TestMesh (*build)(TopologyManip&);
    } cases[] = {
        {"L-shaped face (a reflex corner)", cxtest::buildLShape},
        {"T-junctions", cxtest::buildTJunctionGrid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorvexSurface surface;
        cxtest::buildWithVertexGrips(surface, c.build);
        // One memo lives through both rounds. A new one after the edit would have nothing stale to
        // give away.
        FaceBoxMemo memo(surface);
        std::vector<ParamBox> before;
        // Walks each live face afresh and holds the memo to that answer. The boxes are returned in
        // face order, so that two rounds can be compared index by index.
        auto expectWalks = [&] {
            std::vector<ParamBox> boxes;
            for (int32_t f = 0; f < static_cast<int32_t>(surface.faces().size()); ++f) {
                if (!surface.faces().isLive(static_cast<uint32_t>(f)))
                    continue;
                IFacePos walk(&surface, f, 0);
                const ParamBox whole = walk.getParamBox();
                ParamBox plain;
                // plainBox succeeds only on a face without a reflex corner, and its output is
                // compared only then. box answers for both kinds of face.
                EXPECT_EQ(memo.plainBox(f, plain), !walk.hasReflexCorner()) << "face " << f;
                if (!walk.hasReflexCorner())
                    EXPECT_EQ(fieldsOf(plain), fieldsOf(whole)) << "face " << f;
                EXPECT_EQ(fieldsOf(memo.box(f)), fieldsOf(whole)) << "face " << f;
                boxes.push_back(whole);
            }
            return boxes;
        };
        before = expectWalks();
        {
            // The edit is committed and its manip is gone before the memo is asked again.
            TopologyManip manip(surface);
            manip.setInterval(0, 2.5);
            manip.commitStep();
        }
        const std::vector<ParamBox> after = expectWalks();
        // The loop below indexes both lists with one counter, so their lengths must agree first.
        ASSERT_EQ(after.size(), before.size());
        bool moved = false;
        for (std::size_t k = 0; k < after.size(); ++k)
            moved = moved || fieldsOf(after[k]) != fieldsOf(before[k]);
        EXPECT_TRUE(moved) << "the edit changed no face's box: the test shows nothing";
    }
}

// The rebuild reads where each refined face came from off a table made once: every face,
// without an entry, placed by a chain of records, scaled, or past the last entry, must get
// what the tracker answers, and an untrackable log no face at all.
TEST(InsertedElemRebuild, AFacePlaceTableAnswersAsTheTrackerForEveryFace)
{
    struct Placement {
        int32_t from, to;
        std::vector<double> offsets; // du, dv (then su, sv for a scaled face)
    };
    const struct {
        const char* name;
        // Records are logged in this order and may build on each other: with 0 to 8 and then 8 to
        // 4, face 4 leads back through 8 to face 0. The chain from 2 through 6 to 3 passes a
        // scaled record on its way.
        std::vector<Placement> placements;
        bool untrackable;
    } cases[] = {
        {"no placement", {}, false},
        {"shifted, chained and scaled faces",
         {{0, 8, {0.5, 0.25}}, {8, 4, {0.25, 0.0}}, {2, 6, {0.0, 0.5, 4.0 / 3.0, 1.0}}, {6, 3, {0.5, 0.0}}},
         false},
        {"a removed face", {{0, 8, {0.5, 0.25}}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorvexSurface surface;
        cxtest::buildWithVertexGrips(surface,
                                     [](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 3, 3); });
        TopologyManip manip(surface);
        for (const Placement& p : c.placements) {
            manip.beginChange(kFacePlaced);
            for (const int32_t value : {p.from, p.to, 4})
                manip.logInt(value);
            for (const double value : p.offsets)
                manip.logDouble(value);
        }
        // Logged after the placement, so the log holds a valid record and is still untrackable as
        // a whole.
        if (c.untrackable) {
            manip.beginChange(kFaceRemoved);
            manip.logInt(1);
        }
        // Tracker and table are made once the log is complete, since the table is filled from the
        // tracker a single time.
        ChangeTracker tracker(manip);
        const FacePlaceTable table(tracker);
        int32_t moved = 0;
        // Runs from -1 to two places past the last face, so that indices outside the mesh are
        // compared too.
        for (int32_t face = -1; face < static_cast<int32_t>(surface.faces().size()) + 2; ++face) {
            ChangeTracker::FacePlace want;
            // Starts from values no placement here uses, so a field that origin leaves unwritten
            // shows up as a difference, also for faces without an entry.
            ChangeTracker::FacePlace got{9.0, 9.0, 9.0, 9.0};
            const int32_t origin = tracker.trackPlacedElement(face, want).index();
            EXPECT_EQ(table.origin(face, got), origin) << "face " << face;
            EXPECT_EQ(std::tie(got.u, got.v, got.su, got.sv), std::tie(want.u, want.v, want.su, want.sv))
                << "face " << face;
            moved += origin != face ? 1 : 0;
        }
        // Guards against an empty comparison: with placements at least one face must lead
        // elsewhere, and without them none may.
        EXPECT_EQ(moved > 0, !c.placements.empty()) << "the case shows nothing";
    }
}
