// The element store: handle encoding, attribute fall-backs, origin codes, removal with the
// echo hand-over, packing, appends and the validity check.
#include "bfun/BFunCache.h"
#include "bfun/BFunServices.h"
#include "bfun/ElementStore.h"
#include "bfun/ExBFun.h"
#include "bfun/BFunShapeTable.h"
#include "foundation/Exception.h"
#include "surface/CorvexSurface.h"
#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <sstream>
#include <tuple>

using namespace cx4;

namespace {

// Interns the knots in the shared shape table and returns the index a record stores. Tests ask for
// the index again instead of assuming a number, because other tests may have filled or reset the
// table. The knots must not be empty: intern answers -1 for those, which the cast would turn into
// a huge index.
uint32_t shapeOf(std::initializer_list<double> s, std::initializer_list<double> t)
{
    return static_cast<uint32_t>(BFunShapeTable::instance().intern(KnotVector(s, t)));
}

// Faces of the grip's Elems in chain order, newest first for Elems made by createElem; a face
// appears once per Elem, so repeats are kept.
std::vector<uint32_t> facesOf(const ElementStore& store, uint32_t grip)
{
    std::vector<uint32_t> faces;
    store.collectFaces(grip, faces);
    return faces;
}

std::vector<uint32_t> gripsOn(const ElementStore& store, uint32_t face)
{
    std::vector<uint32_t> grips;
    store.collectChain(face, grips);
    return grips;
}

// Valid means that the check returned true and also wrote nothing, so a message alone is enough to
// fail. The text, when asked for, is overwritten on each call, which lets one string serve several
// stores.
bool isValid(const ElementStore& store, std::string* text = nullptr)
{
    std::ostringstream out;
    const bool valid = store.checkValid(out);
    if (text)
        *text = out.str();
    return valid && out.str().empty();
}

} // namespace

// The low three bits of a handle are its tag. Tags other than 6 name their list directly and the
// slot is the handle divided by 8. Tag 6 is shared by lists 6 and 8: the next bit tells them apart
// and the slot is the handle divided by 16.
TEST(ElementIndex, DecodesListAndSlotFromTheTag)
{
    // For example 13 is 1 * 8 + 5, list 5 slot 1. With tag 6, 22 is 1 * 16 + 6, list 6 slot 1,
    // while 30 is 1 * 16 + 14, list 8 slot 1.
    const std::vector<std::tuple<ElementIndex, uint32_t, uint32_t>> cases = {
        {6, 6, 0}, {14, 8, 0}, {8, 0, 1}, {15, 7, 1}, {9, 1, 1}, {22, 6, 1}, {30, 8, 1}, {13, 5, 1},
    };
    for (const auto& [handle, list, slot] : cases) {
        EXPECT_EQ(elemList(handle), list) << handle;
        EXPECT_EQ(elemSlot(handle), slot) << handle;
        EXPECT_EQ(makeElemIndex(list, slot), handle) << handle;
    }
    // Offsets are counted in slots per list, so the handle must be taken apart and rebuilt, not
    // just added to. Handle 13 moves from slot 1 to slot 5 of list 5, 5 * 8 + 5 = 45; handle 30
    // moves from slot 1 to slot 3 of list 8, 3 * 16 + 14 = 62. The missing handle passes through
    // unchanged.
    uint32_t offsets[kElemListCount] = {0, 0, 0, 0, 0, 4, 0, 0, 2};
    EXPECT_EQ(offsetElemIndex(13, offsets), 45u);
    EXPECT_EQ(offsetElemIndex(30, offsets), 62u);
    EXPECT_EQ(offsetElemIndex(kNoElem, offsets), kNoElem);
    // The last slot of the echo list would read as -1.
    EXPECT_FALSE(elemSlotFits(7, (1u << 29) - 1));
    // A full Elem's handle spends four bits on its list, which leaves 28 for the slot. The last
    // slot gives 0xFFFFFFFE, one below the value that means no Elem, so it can still be used.
    EXPECT_TRUE(elemSlotFits(8, (1u << 28) - 1));
}

// A new Elem starts in the full list, whose slot 0 has handle 14, and becomes the head of its
// grip's chain and its face's chain. The head tables grow to reach the number used, and the
// skipped entries, such as face 0 here, read as no Elem.
TEST(ElementStore, FirstElemIsFullSlotZeroAndHeadsBothChains)
{
    CorvexSurface surface;
    ElementStore store(&surface);
    const ElementIndex e = store.createElem(2, 5);
    EXPECT_EQ(e, 14u);
    EXPECT_EQ(store.gripHeads().at(2), e);
    EXPECT_EQ(store.faceHeads().at(5), e);
    EXPECT_EQ(store.faceHeads().at(0), kNoElem);
    EXPECT_FALSE(store.exists(kNoElem));
    // Handle 30 is slot 1 of the full list, and so far only slot 0 is taken.
    EXPECT_FALSE(store.exists(30));
    // Defaults of the fields a full Elem starts with.
    EXPECT_EQ(store.getScale(e), 1.0);
    EXPECT_TRUE(store.getBox(e).isEmpty());
    EXPECT_EQ(store.getShape(e), kNoElem);
    EXPECT_TRUE(isValid(store));
}

// Compact records leave out fields, and the getters must answer a neutral value for what a kind
// does not hold: a zero origin, no shape, an empty box, scale 1. Records are put straight into
// chosen slots and addressed by makeElemIndex, so the test does not depend on the chains or on how
// compaction picks a kind.
TEST(ElementStore, CompactKindsAnswerFallBacks)
{
    CorvexSurface surface;
    ElementStore store(&surface);
    const uint32_t shape = shapeOf({1, 2, 3, 4}, {1, 1, 1, 1});
    // A grid Elem (explicit) and a placed scaled one.
    GridElem grid;
    grid.grip = 1;
    grid.face = 0;
    grid.grid = 4;
    grid.scale = 2.0;
    store.list<3>().createAt(0, grid);
    const ElementIndex g = makeElemIndex(3, 0);
    EXPECT_EQ(store.getOrigin(g), (ElemOrigin{0.0, 0.0, 0}));
    EXPECT_EQ(store.getShape(g), kNoElem);
    EXPECT_TRUE(store.hasGrid(g));
    EXPECT_EQ(store.getGrid(g), 4u);
    ScaledOriginElem placed;
    placed.grip = 1;
    placed.face = 0;
    placed.shape = shape;
    placed.scale = 3.0;
    store.list<5>().createAt(0, placed);
    const ElementIndex p = makeElemIndex(5, 0);
    EXPECT_TRUE(store.getBox(p).isEmpty());
    EXPECT_EQ(store.getScale(p), 3.0);
    EXPECT_EQ(store.getShape(p), shape);
    CellElem coded;
    coded.grip = 1;
    store.list<0>().createAt(0, coded);
    // The cell kind stores no scale, so the answer is 1.0 and not zero or an error.
    EXPECT_EQ(store.getScale(makeElemIndex(0, 0)), 1.0);
}

// An echo or an inheriting full Elem reads its grid and box from the Elem at the end of its
// chain; a broken chain reads none, and a cycle reports once.
TEST(ElementStore, EchoesAndFollowersReadGridAndBoxAtTheEndOfTheirChain)
{
    CorvexSurface surface;
    ElementStore store(&surface);
    // Four different boxes, so that a wrong answer shows which record it was read from; ownBox
    // belongs to the followers and must never come back.
    const ElemBox cellBox{0, 1, 0, 2}, originBox{1, 2, 3, 4}, fullBox{-1, 0, 5, 6}, ownBox{7, 8, 7, 8};
    GridElem explicitPiece;
    explicitPiece.grid = 4;
    store.list<3>().createAt(0, explicitPiece);
    BoxedCellElem cell;
    cell.box = cellBox;
    store.list<2>().createAt(0, cell);
    BoxedOriginElem origin;
    origin.box = originBox;
    store.list<6>().createAt(0, origin);
    FullElem root;
    root.grid = 7;
    root.box = fullBox;
    store.list<kFullElemList>().createAt(0, root);
    // Followers hold fields of their own that must not be read.
    FullElem follower;
    follower.grid = 99;
    follower.box = ownBox;
    follower.inherited = makeElemIndex(kFullElemList, 0);
    // The full list now holds a root in slot 0 and a follower of it in slot 1. Slot 2 follows slot
    // 1, which makes a chain of two steps, and slot 3 follows an Elem that does not exist.
    store.list<kFullElemList>().createAt(1, follower);
    follower.inherited = makeElemIndex(kFullElemList, 1);
    store.list<kFullElemList>().createAt(2, follower);
    follower.inherited = makeElemIndex(0, 5); // never created
    store.list<kFullElemList>().createAt(3, follower);

    // Writes an echo of the target into the given slot and returns the echo's handle. The target
    // is not checked here, so echoes of missing Elems and of themselves can be built.
    const auto echoOf = [&](uint32_t slot, ElementIndex target) {
        EchoElem echo;
        echo.target = target;
        store.list<kEchoElemList>().createAt(slot, echo);
        return makeElemIndex(kEchoElemList, slot);
    };
    const ElementIndex full1 = makeElemIndex(kFullElemList, 1), full2 = makeElemIndex(kFullElemList, 2);
    // Made ahead of the table because the echo of an echo needs this handle as its target. It
    // takes slot 0; the table's own echoes use slots 1 to 8 and the cycle slot 9.
    const ElementIndex echoOfEcho = echoOf(0, makeElemIndex(3, 0));
    const struct {
        const char* name;
        ElementIndex elem;
        uint32_t grid;
        ElemBox box;
    } cases[] = {
        {"echo of an explicit piece", echoOf(1, makeElemIndex(3, 0)), 4, {}},
        {"echo of a boxed cell", echoOf(2, makeElemIndex(2, 0)), kNoElem, cellBox},
        {"echo of a boxed origin", echoOf(3, makeElemIndex(6, 0)), kNoElem, originBox},
        {"echo of a full Elem", echoOf(4, makeElemIndex(kFullElemList, 0)), 7, fullBox},
        {"echo of a follower", echoOf(5, full1), 7, fullBox},
        {"echo of an echo", echoOf(6, echoOfEcho), 4, {}},
        {"echo of a missing Elem", echoOf(7, makeElemIndex(0, 5)), kNoElem, {}},
        {"echo of nothing", echoOf(8, kNoElem), kNoElem, {}},
        {"full Elem of its own", makeElemIndex(kFullElemList, 0), 7, fullBox},
        {"follower", full1, 7, fullBox},
        {"follower of a follower", full2, 7, fullBox},
        {"follower of a missing Elem", makeElemIndex(kFullElemList, 3), kNoElem, {}},
    };
    // hasGrid must follow the same chain as getGrid. A follower's own field says 99, yet both have
    // to answer for grid 7 at the root, and with a missing target both must say there is none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.getGrid(c.elem), c.grid);
        EXPECT_EQ(store.getBox(c.elem), c.box);
        EXPECT_EQ(store.hasGrid(c.elem), c.grid != kNoElem);
    }

    // A handle depends only on list and slot, so it can be computed before the record exists; that
    // is how this echo comes to name itself.
    const ElementIndex cycle = makeElemIndex(kEchoElemList, 9);
    echoOf(9, cycle);
    // The capture starts after the cases above, so it counts the cycle's reports alone. Each
    // getter walks the chain for itself and reports once, which is why the count goes from 1 to 2.
    cxtest::DebugCapture reports;
    EXPECT_EQ(store.getGrid(cycle), kNoElem);
    EXPECT_EQ(reports.count(), 1u);
    EXPECT_TRUE(store.getBox(cycle).isEmpty());
    EXPECT_EQ(reports.count(), 2u);
}

// A chain of echoes is followed to its end however long it is, and a cycle of any length ends
// with one report: the walk's bound is taken only once a chain runs past a few steps.
TEST(ElementStore, EchoChainsOfAnyLengthReadTheirEndAndCyclesReportOnce)
{
    // Lengths 7, 8 and 9 lie on both sides of the point where the walk starts to bound itself, and
    // 20 lies well past it. The cycles cover a self-reference, a length of eight and a longer one.
    const struct {
        const char* name;
        uint32_t echoes;
        bool cycle;
    } cases[] = {
        {"one echo", 1, false},       {"seven echoes", 7, false},  {"eight echoes", 8, false},
        {"nine echoes", 9, false},    {"twenty echoes", 20, false}, {"an echo of itself", 1, true},
        {"a cycle of eight", 8, true}, {"a cycle of twelve", 12, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorvexSurface surface;
        ElementStore store(&surface);
        GridElem piece;
        piece.face = 3;
        piece.grid = 4;
        store.list<3>().createAt(0, piece);
        // Echo k names echo k + 1; the last names the piece, or the first for a cycle.
        for (uint32_t k = 0; k < c.echoes; ++k) {
            EchoElem echo;
            // With nine echoes, slots 0 to 7 name the next slot and slot 8 names the piece. In a
            // cycle of twelve, slot 11 names slot 0 again, so the walk has no end to reach.
            echo.target = k + 1 < c.echoes ? makeElemIndex(kEchoElemList, k + 1)
                          : c.cycle        ? makeElemIndex(kEchoElemList, 0)
                                           : makeElemIndex(3, 0);
            store.list<kEchoElemList>().createAt(k, echo);
        }
        const ElementIndex first = makeElemIndex(kEchoElemList, 0);
        cxtest::DebugCapture reports;
        // An echo keeps neither grid nor face, so both calls walk the chain from its first echo to
        // the piece with grid 4 and face 3. In a cycle both answer none, and the two walks give
        // the two reports expected below.
        EXPECT_EQ(store.getGrid(first), c.cycle ? kNoElem : 4u);
        EXPECT_EQ(store.getFace(first), c.cycle ? kNoElem : 3u);
        EXPECT_EQ(reports.count(), c.cycle ? 2u : 0u);
    }
}

// A code packs two stencil positions from 0 to 8 and a quarter turn as (g * 9 + f) * 4 + turn. 194
// leaves turn 2 after dividing by 4, and the quotient 48 is 5 * 9 + 3. The code holds positions,
// not lengths, so the shape's intervals are needed to turn it into an origin.
TEST(ElementStore, DecodesStencilCodes)
{
    const uint32_t shape = shapeOf({1, 2, 3, 4}, {1, 1, 1, 1});
    // g 5, f 3, turn 2: s = -k1 = -2, t = k2 = 1.
    EXPECT_EQ(ElementStore::decodeOrigin(194, shape), (ElemOrigin{-2.0, 1.0, 2}));
    // turn 0 negates both; position 4 is the anchor.
    EXPECT_EQ(ElementStore::decodeOrigin((4 * 9 + 4) * 4, shape), (ElemOrigin{-0.0, -0.0, 0}));
}

// Encoding swaps a stored origin for a code when the origin falls on a stencil position of the
// Elem's shape. An origin off the stencil is kept as it is, so the exact value is not lost to
// rounding.
TEST(ElementStore, EncodesOriginsOnTheStencilOnly)
{
    CorvexSurface surface;
    ElementStore store(&surface);
    const uint32_t shape = shapeOf({1, 2, 3, 4}, {1, 1, 1, 1});
    const ElementIndex on = store.createElem(0, 0);
    const ElementIndex off = store.createElem(1, 0);
    // The shapes are set before encodeOrigins, which needs their intervals to know where the
    // stencil positions lie.
    store.setShape(on, shape);
    store.setShape(off, shape);
    store.setOrigin(on, {2.0, 0.0, 0});
    store.setOrigin(off, {2.5, 0.0, 0});
    store.encodeOrigins();
    // S position 3 lies one interval of length 2 before the anchor, and turn 0 negates that to the
    // 2.0 set above. With T at the anchor, position 4, the code is (4 * 9 + 3) * 4 + 0 = 156. The
    // stored origin is then cleared, and getOrigin works it out again from code and shape.
    EXPECT_EQ(store.recordAs<FullElem>(on).originCode, 156u);
    EXPECT_EQ(store.recordAs<FullElem>(on).origin, ElemOrigin{});
    EXPECT_EQ(store.getOrigin(on), (ElemOrigin{2.0, 0.0, 0}));
    EXPECT_EQ(store.recordAs<FullElem>(off).originCode, kNoElem);
    EXPECT_EQ(store.recordAs<FullElem>(off).origin, (ElemOrigin{2.5, 0.0, 0}));
}

// The kind follows from what the record has to keep. With a code it is list 0, or 1 when a scale
// or shape is needed, or 2 with a box; without a code the matching lists are 4, 5 and 6. A value
// equal to its fall-back, such as scale 1, does not force a larger kind.
TEST(ElementStore, CompactionChoosesTheSmallestKind)
{
    CorvexSurface surface;
    ElementStore store(&surface);
    const uint32_t shape = shapeOf({1, 1, 1, 1}, {2, 2, 2, 2});
    ElemBox box{0, 1, 0, 1};
    struct Case {
        uint32_t code;
        double scale;
        uint32_t shape;
        bool boxed;
        uint32_t list;
    };
    const std::vector<Case> cases = {
        {40, 1.0, kNoElem, false, 0}, {40, 2.0, kNoElem, false, 1}, {40, 1.0, shape, false, 1},
        {40, 1.0, kNoElem, true, 2},  {kNoElem, 1.0, kNoElem, false, 4},
        {kNoElem, 0.5, kNoElem, false, 5}, {kNoElem, 1.0, kNoElem, true, 6},
    };
    // Grip i and face i belong to record i alone. Compaction gives the records new handles, so the
    // checks below find them again through the heads.
    for (uint32_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        FullElem full;
        full.grip = i;
        full.face = i;
        full.originCode = c.code;
        full.scale = c.scale;
        full.shape = c.shape;
        if (c.boxed)
            full.box = box;
        store.addElemRecord(full, kNoElem);
    }
    store.compact();
    EXPECT_EQ(store.listSize(kFullElemList), 0u);
    // The handle must have moved in both head tables, and the scale must read the same from the
    // compact kind, whether that kind stores it or falls back to 1.0.
    for (uint32_t i = 0; i < cases.size(); ++i) {
        const ElementIndex e = store.gripHeads().at(i);
        ASSERT_TRUE(store.exists(e)) << i;
        EXPECT_EQ(elemList(e), cases[i].list) << i;
        EXPECT_EQ(store.getFace(e), i);
        EXPECT_EQ(store.getScale(e), cases[i].scale) << i;
        EXPECT_EQ(store.faceHeads().at(i), e);
    }
    EXPECT_TRUE(isValid(store));
}

// Records laid compact at once leave the table that laying them full, each with its inheriting
// followers right behind it, and compacting leaves: the same records in the same slots (free
// slots taken first), the same chains and heads.
TEST(ElementStore, RecordsAddedCompactMatchFullRecordsCompacted)
{
    CorvexSurface surface;
    const uint32_t shape = shapeOf({1, 1, 1, 1}, {2, 2, 2, 2});
    struct Case {
        uint32_t grip;
        uint32_t face;
        uint32_t code;
        double scale;
        uint32_t shape;
        bool boxed;
        std::vector<std::pair<uint32_t, double>> echoes; // on the face, in this order
    };
    const std::vector<Case> cases = {
        {1, 0, 40, 1.0, kNoElem, false, {}},
        {2, 0, kNoElem, 1.0, kNoElem, false, {{3, 0.5}, {4, 0.25}, {5, 0.125}}},
        {1, 2, 40, 2.0, shape, true, {{2, 1.0}}},
        {3, 0, kNoElem, 0.5, shape, false, {{1, 2.0}, {2, 3.0}}},
        {4, 1, 13, 1.0, kNoElem, true, {{5, 1.0}}},
        {5, 2, kNoElem, 1.0, kNoElem, true, {}},
    };
    // Both tables start alike: compacted records, one dropped from the middle of each list
    // it was in, and a full Elem still waiting to be compacted.
    auto start = [&](ElementStore& store) {
        std::vector<ElementIndex> made;
        // Grips 0 to 3 go on faces 0, 1, 2 and 0, each with an inheriting Elem of grip 6 to 9
        // right behind it. Codes, stored origins and one scale are mixed so that compaction fills
        // several lists.
        for (uint32_t g = 0; g < 4; ++g) {
            FullElem r;
            r.grip = g;
            r.face = g % 3;
            r.originCode = g % 2 == 0 ? 40u : kNoElem;
            r.scale = g == 1 ? 2.0 : 1.0;
            const ElementIndex e = store.addElemRecord(r, kNoElem);
            FullElem echo;
            echo.grip = g + 6;
            echo.face = r.face;
            echo.inherited = e;
            echo.scale = 0.5;
            store.addElemRecord(echo, e);
        }
        store.compact();
        // Grip 7's Elem inherits from grip 1's, so it goes first; the other way round it would be
        // left naming a removed Elem. The slots set free here must be reused in the same order by
        // both ways of adding.
        store.removeElem(store.gripHeads().at(7));
        store.removeElem(store.gripHeads().at(1));
        FullElem waiting;
        waiting.grip = 8;
        waiting.face = 1;
        store.addElemRecord(waiting, kNoElem);
    };
    ElementStore full(&surface);
    ElementStore compactAtOnce(&surface);
    start(full);
    start(compactAtOnce);
    // The waiting full Elem is packed before anything is added, because addCompactRecord takes its
    // slots at once. In the other store it is the oldest full record and is packed first by the
    // final compact, so it lands in the same slot.
    compactAtOnce.compact();
    for (const Case& c : cases) {
        FullElem r;
        r.grip = c.grip;
        r.face = c.face;
        r.originCode = c.code;
        // A record with a code leaves its origin at the default, as encodeOrigins does; otherwise
        // the field would differ between the two ways.
        r.origin = c.code == kNoElem ? ElemOrigin{0.25, 0.5, 1} : ElemOrigin{};
        r.scale = c.scale;
        r.shape = c.shape;
        if (c.boxed)
            r.box = ElemBox{0, 0.5, 0.25, 1};
        const ElementIndex first = full.addElemRecord(r, kNoElem);
        // Each follower is put directly behind the first Elem, so the one added last stands
        // nearest. Going backwards through 3, 4, 5 leaves the face chain in the listed order 3, 4,
        // 5.
        for (auto echo = c.echoes.rbegin(); echo != c.echoes.rend(); ++echo) {
            FullElem follower;
            follower.grip = echo->first;
            follower.face = c.face;
            follower.inherited = first;
            follower.scale = echo->second;
            full.addElemRecord(follower, first);
        }
        compactAtOnce.addCompactRecord(r, c.echoes);
    }
    full.compact();

    EXPECT_EQ(full.faceHeads(), compactAtOnce.faceHeads());
    EXPECT_EQ(full.gripHeads(), compactAtOnce.gripHeads());
    for (uint32_t l = 0; l < kElemListCount; ++l)
        EXPECT_EQ(full.listSize(l), compactAtOnce.listSize(l)) << "list " << l;
    // Both tables are walked in step, and equal handles prove equal slots. The records are
    // compared in expanded form with all links, so a difference in chain order or in a compact
    // kind's fields shows up here; the loop stops at the shorter table, which the check after it
    // catches.
    ElemIterator a(full);
    ElemIterator b(compactAtOnce);
    for (; !a.atEnd() && !b.atEnd(); a.advance(), b.advance()) {
        ASSERT_EQ(a.handle(), b.handle());
        const FullElem x = a.expanded();
        const FullElem y = b.expanded();
        EXPECT_EQ(std::tie(x.grip, x.nextOnGrip, x.prevOnFace, x.nextOnFace, x.face, x.originCode, x.shape, x.inherited),
                  std::tie(y.grip, y.nextOnGrip, y.prevOnFace, y.nextOnFace, y.face, y.originCode, y.shape, y.inherited))
            << "Elem " << a.handle();
        EXPECT_EQ(x.origin, y.origin) << "Elem " << a.handle();
        EXPECT_EQ(x.box, y.box) << "Elem " << a.handle();
        EXPECT_EQ(x.scale, y.scale) << "Elem " << a.handle();
    }
    EXPECT_TRUE(a.atEnd() && b.atEnd());
    // Later records come first on a face, each followed by its echoes: 3 with 1 and 2, then 2 with
    // 3, 4 and 5, then 1. After those come the starting Elems, 3 with 9 and 0 with 6.
    EXPECT_EQ(gripsOn(compactAtOnce, 0), (std::vector<uint32_t>{3, 1, 2, 2, 3, 4, 5, 1, 3, 9, 0, 6}));
    EXPECT_TRUE(isValid(compactAtOnce));
}

// A follower that stands right behind the Elem it inherits from becomes an echo, which keeps its
// own grip and scale and reads the rest from its target. That includes the face, so a stray on
// another face could not be told as an echo and is dropped from both chains.
TEST(ElementStore, CompactionMakesEchoesOfTheInheritingFollowers)
{
    CorvexSurface surface;
    ElementStore store(&surface);
    const ElementIndex m = store.createElem(1, 3);
    store.setOrigin(m, {0.5, 0.25, 1});
    FullElem follower;
    follower.grip = 2;
    follower.face = 3;
    follower.inherited = m;
    follower.scale = 0.5;
    store.addElemRecord(follower, m);
    // An inheriting Elem that does not follow m is dropped.
    FullElem stray = follower;
    stray.grip = 4;
    stray.face = 6;
    store.addElemRecord(stray, kNoElem);
    store.compact();
    // Compaction moves the placed Elem into list 4, so the old handle m is no longer good and the
    // new one is read from the face head. The echo must name this new handle as well.
    const ElementIndex b = store.faceHeads().at(3);
    EXPECT_EQ(elemList(b), 4u);
    const ElementIndex echo = store.getNextOnFace(b);
    EXPECT_EQ(elemList(echo), kEchoElemList);
    EXPECT_EQ(store.getGrip(echo), 2u);
    EXPECT_EQ(store.getInheritedElem(echo), b);
    EXPECT_EQ(store.getFace(echo), 3u);
    // The origin is answered by the placed Elem, while the scale 0.5 is the echo's own.
    EXPECT_EQ(store.getOrigin(echo), (ElemOrigin{0.5, 0.25, 1}));
    EXPECT_EQ(store.getScale(echo), 0.5);
    EXPECT_EQ(gripsOn(store, 3), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(store.faceHeads().at(6), kNoElem);
    EXPECT_EQ(store.gripHeads().at(4), kNoElem);
    EXPECT_TRUE(isValid(store));
}

// Dropping grip 1 must not take the piece away from grip 2, whose echo has no data of its own. The
// piece passes to grip 2 with the echo's scale, and the echo record goes.
TEST(ElementStore, DroppingAGripHandsItsElemToTheEchoingGrip)
{
    CorvexSurface surface;
    ElementStore store(&surface);
    const ElementIndex m = store.createElem(1, 3);
    store.setOrigin(m, {1.0, 2.0, 0});
    store.createElem(1, 7); // a plain Elem of the same grip on another face
    FullElem follower;
    follower.grip = 2;
    follower.face = 3;
    follower.inherited = m;
    follower.scale = 0.25;
    store.addElemRecord(follower, m);
    store.compact();

    std::vector<uint32_t> faces;
    // Faces that lose an Elem for good are appended to the list. Face 7 is emptied and recorded;
    // face 3 keeps its piece under another grip.
    store.removeGripElems(1, &faces);
    EXPECT_EQ(faces, (std::vector<uint32_t>{7})); // face 3 is not recorded
    EXPECT_EQ(store.gripHeads().at(1), kNoElem);
    const ElementIndex kept = store.gripHeads().at(2);
    // The placed Elem's piece, now grip 2's: a full Elem, as its kind held no scale of its own.
    EXPECT_EQ(elemList(kept), kFullElemList);
    EXPECT_EQ(store.getGrip(kept), 2u);
    EXPECT_EQ(store.getOrigin(kept), (ElemOrigin{1.0, 2.0, 0}));
    EXPECT_EQ(store.getScale(kept), 0.25);
    EXPECT_EQ(store.getNextOnGrip(kept), kNoElem);
    EXPECT_EQ(store.listSize(kEchoElemList), 0u);
    EXPECT_EQ(gripsOn(store, 3), (std::vector<uint32_t>{2}));
    EXPECT_EQ(store.faceHeads().at(7), kNoElem);
    EXPECT_TRUE(isValid(store));
    // A grip beyond the heads has nothing to drop.
    store.removeGripElems(99, &faces);
    // The list still holds one face: a grip number past the table appends nothing and does not
    // clear what the caller had.
    EXPECT_EQ(faces.size(), 1u);
}

// Several Elems handed over at once keep the echoing grip's chain in its order, wherever in
// it their echoes stood (head, middle, end, side by side).
TEST(ElementStore, HandedOverElemsTakeTheirEchoesPlacesInTheChain)
{
    CorvexSurface surface;
    ElementStore store(&surface);
    // Grip 2's chain, head first, names faces 40, 6, 5, 30, 4, 20, 3: own Elems on 20, 30 and
    // 40 between echoes of grip 1's Elems on 3 .. 6.
    std::map<uint32_t, ElemOrigin> origins;
    // New Elems go to the head of the grip's chain, so grip 2 ends up with the reverse of this
    // order. The echo on face 3 stands last, the one on 4 lies between two own Elems, and those on
    // 5 and 6 are neighbours.
    for (const uint32_t face : {3u, 20u, 4u, 30u, 5u, 6u, 40u}) {
        if (face >= 20) {
            store.createElem(2, face);
            continue;
        }
        const ElementIndex m = store.createElem(1, face);
        origins[face] = ElemOrigin{0.5 * face, 1.0, face % 4};
        store.setOrigin(m, origins[face]);
        store.setScale(m, 2.0); // a kind with a scale of its own, which the echo's replaces
        FullElem echo;
        echo.grip = 2;
        echo.face = face;
        echo.inherited = m;
        echo.scale = 0.125 * face;
        store.addElemRecord(echo, m);
    }
    store.createElem(1, 9); // not echoed: dropped
    store.compact();
    const std::vector<uint32_t> before = facesOf(store, 2);
    ASSERT_EQ(before, (std::vector<uint32_t>{40, 6, 5, 30, 4, 20, 3}));

    // One call hands over four Elems. Each has to take its echo's place in grip 2's chain; putting
    // them at the head instead would change the face order compared below.
    std::vector<uint32_t> faces;
    store.removeGripElems(1, &faces);
    EXPECT_EQ(faces, (std::vector<uint32_t>{9}));
    EXPECT_EQ(store.gripHeads().at(1), kNoElem);
    EXPECT_EQ(facesOf(store, 2), before);
    EXPECT_EQ(store.listSize(kEchoElemList), 0u);
    // Each handed-over Elem keeps grip 1's origin but takes the echo's scale. On face 5 that is
    // origin (2.5, 1.0) with turn 1 and scale 0.625, not the 2.0 it had under grip 1.
    for (ElementIndex e = store.gripHeads().at(2); e != kNoElem; e = store.getNextOnGrip(e)) {
        const uint32_t face = store.getFace(e);
        EXPECT_EQ(store.getGrip(e), 2u);
        EXPECT_FALSE(store.inherits(e));
        if (face < 20) {
            EXPECT_EQ(store.getOrigin(e), origins.at(face)) << face;
            EXPECT_EQ(store.getScale(e), 0.125 * face) << face;
        }
    }
    EXPECT_TRUE(isValid(store));
}

// An Elem whose kind reads shape and scale from its grip (kinds 0 and 4, and a full Elem
// without a shape) keeps its piece when handed to an echoing grip of another shape or with a
// scale of its own: what the echo answered before, the handed Elem answers after, for every
// kind, and a second echo of the same Elem follows it.
TEST(ElementStore, HandedOverElemsKeepTheEchoesPiece)
{
    // Gives the store the shapes of the grips, for Elems that keep none themselves. Grips 1 and 3
    // share one shape and grip 2 has another, so a handed-over Elem that simply read its new
    // grip's shape would change only for grip 2.
    CorvexSurface surface;
    BFunCache shapes(&surface);
    const KnotVector own({1, 2, 3, 4}, {1, 1, 1, 1});
    const KnotVector other({1, 1, 1, 1}, {2, 2, 2, 2});
    shapes.setGripKnots(1, own);
    shapes.setGripKnots(2, other);
    shapes.setGripKnots(3, own);
    const uint32_t ownShape = shapeOf({1, 2, 3, 4}, {1, 1, 1, 1});
    struct Case {
        const char* name;
        uint32_t echoGrip;
        double echoScale;
        bool coded;   // a stencil code instead of a stored origin
        bool compact; // packed to the smallest kind, else left full
    };
    // An origin code depends on the shape: 156 is an S offset of 2 with grip 1's intervals but 1
    // with grip 2's. The Elem therefore has to hold on to the old shape when it goes to grip 2.
    const Case cases[] = {
        {"another shape, stored origin", 2, 1.0, false, true},
        {"another shape, origin code", 2, 1.0, true, true},
        {"same shape, a scale", 3, 0.5, false, true},
        {"same shape, unit scale (stays in place)", 3, 1.0, true, true},
        {"full Elem, another shape", 2, 0.25, true, false},
    };
    for (const Case& c : cases) {
        ElementStore store(&surface);
        store.setGripShapes(&shapes);
        FullElem placed;
        placed.grip = 1;
        placed.face = 5;
        placed.shape = ownShape;
        placed.origin = ElemOrigin{1.0, 0.0, 1};
        if (c.coded)
            placed.originCode = 156;
        // Both echoes are inserted right behind m, so the one added second comes first. The face
        // chain is grip 1, the case's echo grip, then grip 4, and the nearest echo is the one that
        // takes over the piece.
        const ElementIndex m = store.addElemRecord(placed, kNoElem);
        FullElem echo;
        echo.face = 5;
        echo.inherited = m;
        echo.grip = 4; // a second echo, further along the face
        echo.scale = 0.75;
        store.addElemRecord(echo, m);
        echo.grip = c.echoGrip;
        echo.scale = c.echoScale;
        store.addElemRecord(echo, m);
        if (c.compact)
            store.compact();
        else
            store.setShape(m, kNoElem); // the grip's own shape, as the builders leave it
        // What the echo answers before the drop is the expected result after it. Reading it here
        // instead of writing out numbers lets one set of checks serve stored and coded origins.
        const ElementIndex n = store.getNextOnFace(store.faceHeads().at(5));
        const ElemOrigin origin = store.getOrigin(n);
        const uint32_t shape = store.getShape(n);
        ASSERT_EQ(shape, ownShape) << c.name;

        store.removeGripElems(1, nullptr);
        const ElementIndex kept = store.gripHeads().at(c.echoGrip);
        EXPECT_EQ(store.getGrip(kept), c.echoGrip) << c.name;
        EXPECT_EQ(store.getShape(kept), shape) << c.name;
        EXPECT_EQ(store.getOrigin(kept), origin) << c.name;
        EXPECT_EQ(store.getScale(kept), c.echoScale) << c.name;
        // Grip 4's echo named the Elem of the dropped grip. It must now name the Elem that grip 2
        // or 3 took over, even when that moved to another list, and still answer the same shape
        // with its own scale.
        const ElementIndex second = store.gripHeads().at(4);
        EXPECT_EQ(store.getInheritedElem(second), kept) << c.name;
        EXPECT_EQ(store.getShape(second), shape) << c.name;
        EXPECT_EQ(store.getScale(second), 0.75) << c.name;
        EXPECT_EQ(gripsOn(store, 5), (std::vector<uint32_t>{c.echoGrip, 4})) << c.name;
        EXPECT_TRUE(isValid(store)) << c.name;
    }
}

// Two Elems of one grip on one face are allowed and stay separate: the face is listed twice, and
// gatherElems finds both. Numbers without Elems, even beyond the head tables, give empty lists.
TEST(ElementStore, ChainsCollectInOrderWithRepeats)
{
    CorvexSurface surface;
    ElementStore store(&surface);
    store.createElem(5, 4);
    store.createElem(5, 9);
    store.createElem(5, 4);
    EXPECT_EQ(facesOf(store, 5), (std::vector<uint32_t>{4, 9, 4}));
    EXPECT_TRUE(facesOf(store, 6).empty());
    EXPECT_TRUE(gripsOn(store, 100).empty());
    mini_vector<uint32_t, 16> elems;
    store.gatherElems(5, 4, elems);
    EXPECT_EQ(elems.size(), 2u);
}

// Renumbering changes the number an Elem is filed under but not its place in the other chain: grip
// 1's Elem stays second on the face after becoming grip 6's.
TEST(ElementStore, RenumberingMovesChainsAndMinusOneDrops)
{
    CorvexSurface surface;
    ElementStore store(&surface);
    store.createElem(1, 2);
    store.createElem(3, 2);
    store.renumberGrip(1, 6);
    EXPECT_EQ(facesOf(store, 6), (std::vector<uint32_t>{2}));
    EXPECT_TRUE(facesOf(store, 1).empty());
    store.renumberFace(2, 8);
    EXPECT_EQ(gripsOn(store, 8), (std::vector<uint32_t>{3, 6}));
    // Moving a face to its own number must leave the chain alone, not empty it as a move that
    // clears the old head last would.
    store.renumberFace(8, 8);
    EXPECT_EQ(gripsOn(store, 8), (std::vector<uint32_t>{3, 6}));
    EXPECT_TRUE(isValid(store));
    store.renumberGrip(6, kNoElem);
    EXPECT_EQ(gripsOn(store, 8), (std::vector<uint32_t>{3}));
    // Dropping a face also takes its Elems out of their grips' chains, so grip 3 is left with
    // none.
    store.renumberFace(8, kNoElem);
    EXPECT_TRUE(gripsOn(store, 8).empty());
    EXPECT_TRUE(facesOf(store, 3).empty());
    EXPECT_TRUE(isValid(store));
}

// The options map goes both ways: the caller gives the grip and face offsets, appendFrom adds the
// former size of the lists, and truncateTo uses the same map to undo the append.
TEST(ElementStore, AppendAndTruncateRestoreTheTable)
{
    CorvexSurface surface;
    ElementStore store(&surface);
    store.createElem(0, 0);
    store.createElem(1, 1);
    store.compact();
    ElementStore other(&surface);
    const ElementIndex m = other.createElem(0, 0);
    FullElem follower;
    follower.grip = 1;
    follower.face = 0;
    follower.inherited = m;
    other.addElemRecord(follower, m);
    other.createElem(1, 2);
    other.compact();

    std::map<std::string, int32_t> options{{"grip_offset", 2}, {"face_offset", 3}};
    store.appendFrom(other, options);
    // Two Elems were already in list 4 and no echo in list 7, so these are the slots where the
    // appended records begin.
    EXPECT_EQ(options.at("elem_offset4"), 2);
    EXPECT_EQ(options.at("elem_offset7"), 0);
    EXPECT_EQ(store.faceHeads().size(), 6u);
    // Appended numbers are shifted, links included: grips 0 and 1 on face 0 become grips 2 and 3
    // on face 3, and grip 1's faces 2 and 0 become 5 and 3.
    EXPECT_EQ(gripsOn(store, 3), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(facesOf(store, 3), (std::vector<uint32_t>{5, 3}));
    EXPECT_TRUE(isValid(store));

    store.truncateTo(options);
    // The heads are cut to the offsets, not to their former size: the store had two faces before
    // the append, but face_offset was 3.
    EXPECT_EQ(store.faceHeads().size(), 3u);
    EXPECT_EQ(store.gripHeads().size(), 2u);
    EXPECT_EQ(store.listSize(4), 2u);
    EXPECT_EQ(store.listSize(kEchoElemList), 0u);
    EXPECT_EQ(gripsOn(store, 1), (std::vector<uint32_t>{1}));
    EXPECT_TRUE(isValid(store));

    // Into an empty table the appended faces start at the offset.
    ElementStore empty(&surface);
    std::map<std::string, int32_t> at3{{"grip_offset", 0}, {"face_offset", 3}};
    empty.appendFrom(other, at3);
    for (uint32_t f = 0; f < 3; ++f)
        EXPECT_EQ(empty.faceHeads().at(f), kNoElem);
    EXPECT_NE(empty.faceHeads().at(3), kNoElem);
    // Without "grip_offset" every Elem goes.
    empty.truncateTo({{"face_offset", 0}});
    EXPECT_EQ(ElemIterator(empty).atEnd(), true);
}

// The check works in phases and later ones do not run after a failure, since they would only
// repeat damage already reported. The exact texts below prove that nothing from a later phase is
// added.
TEST(ElementStore, ValidityStopsAfterTheFirstPhaseThatFails)
{
    CorvexSurface surface;
    ElementStore store(&surface);
    const ElementIndex a = store.createElem(0, 1);
    const ElementIndex b = store.createElem(2, 1);
    EXPECT_TRUE(isValid(store));
    store.links(b).prevOnFace = a; // the head claims a predecessor
    std::string text;
    EXPECT_FALSE(isValid(store, &text));
    // Elem a, handle 14, does not name b as its next, and b is also the head of face 1. Both
    // faults are found in the same phase, so both lines appear.
    EXPECT_EQ(text, "Elem 30 has a previous item (by grip), but that previous item's next "
                    "element is Elem -1\n"
                    "Elem 30 is the head Elem for face 1, however it does not have an invalid "
                    "prevOnFace index.\n");

    ElementStore counts(&surface);
    const ElementIndex c = counts.createElem(0, 0);
    counts.createElem(0, 1);
    // The newer Elem heads the chain, so clearing its next link leaves c unreachable from the
    // grip. The walk counts 1 while two records name grip 0.
    counts.links(counts.gripHeads()[0]).nextOnGrip = kNoElem; // the chain loses c
    EXPECT_FALSE(isValid(counts, &text));
    EXPECT_EQ(text, "Grip 0 has a list of elems of length 1 but there are 2 Elems which reference "
                    "that grip.\n");
    EXPECT_EQ(c, 14u);

    ElementStore dangling(&surface);
    const ElementIndex d = dangling.createElem(0, 0);
    // 46 is 2 * 16 + 14, slot 2 of the full list, which holds slot 0 alone.
    dangling.links(d).nextOnGrip = 46; // a full Elem slot that does not exist
    EXPECT_FALSE(isValid(dangling, &text));
    EXPECT_EQ(text, "Elem 14 (F0 G0) has an invalid next-on-grip.\n");
}

// Walks along a damaged chain must end. The Elem is its own next on both chains, and each of the
// three calls below stops and makes one report instead of looping.
TEST(ElementStore, CorruptChainsEndWithAReport)
{
    CorvexSurface surface;
    ElementStore store(&surface);
    const ElementIndex a = store.createElem(0, 0);
    store.links(a).nextOnGrip = a; // a cycle
    store.links(a).nextOnFace = a;
    cxtest::DebugCapture reports;
    std::vector<uint32_t> out;
    store.collectFaces(0, out);
    store.collectChain(0, out);
    store.removeGripElems(0, nullptr);
    EXPECT_EQ(reports.count(), 3u);
}

namespace {
// The service callbacks below capture nothing, so what they see is recorded in these globals. They
// outlive a test: the deleted grids add up until they are cleared.
std::map<uint32_t, ElementIndex> gGridParents;
std::vector<uint32_t> gDeletedGrids;
} // namespace

TEST(ElementStore, ExplicitElemsNameTheirGridsParentAndDropThem)
{
    CorvexSurface surface;
    ElementStore store(&surface);
    FullElem full;
    full.grip = 2;
    full.face = 1;
    full.grid = 7;
    full.scale = 3.0;
    full.box = {0, 1, 0, 1};
    store.addElemRecord(full, kNoElem);
    // No patch subsystem: nothing can hold the grid.
    EXPECT_THROW(store.compact(), cxex);

    // A fresh store, because the compaction above was broken off by the exception.
    ElementStore withGrids(&surface);
    withGrids.addElemRecord(full, kNoElem);
    // Two services are replaced: one records deleted grids, the other the Elem that a grid is told
    // is its parent. The earlier set is kept so that it can be put back at the end.
    const PatchGridServices previous = installPatchGridServices(
        {nullptr, nullptr, [](Geometry&, uint32_t grid) { gDeletedGrids.push_back(grid); }, nullptr,
         [](Geometry&, uint32_t grid, ElementIndex elem) { gGridParents[grid] = elem; }});
    withGrids.compact();
    // An Elem with a grid is packed into list 3. Its handle changes with that, so the grid has to
    // be told the new one, or it would go on naming a slot that is no longer its parent's.
    const ElementIndex e = withGrids.gripHeads().at(2);
    EXPECT_EQ(elemList(e), 3u);
    EXPECT_EQ(gGridParents.at(7), e);
    EXPECT_EQ(withGrids.getScale(e), 3.0);
    EXPECT_TRUE(isValid(withGrids));
    withGrids.removeGripElems(2, nullptr);
    EXPECT_EQ(gDeletedGrids, (std::vector<uint32_t>{7}));

    // A full Elem that inherits its piece leaves the grid its own field names: only the grids
    // of the dropped grip's own pieces go, and an inherited piece handed over stays.
    gDeletedGrids.clear();
    ElementStore mixed(&surface);
    FullElem own = full;
    own.grip = 2;
    own.face = 0;
    own.grid = 8;
    // This store stays uncompacted, so the follower is still a full record with a grid field of
    // its own. Grid 6 in it names nothing the follower owns.
    const ElementIndex source = mixed.addElemRecord(own, kNoElem);
    FullElem inheriting = own;
    inheriting.grip = 1;
    inheriting.grid = 6; // stale: the piece is the source's
    inheriting.inherited = source;
    mixed.addElemRecord(inheriting, source);
    own.grip = 1;
    own.face = 1;
    own.grid = 5;
    mixed.addElemRecord(own, kNoElem);
    std::vector<uint32_t> faces;
    // Grip 1 owns grid 5 on face 1 and borrows grid 8 on face 0. Only 5 is deleted, yet both faces
    // are recorded, newest first, because grip 1 leaves both.
    mixed.removeGripElems(1, &faces);
    EXPECT_EQ(gDeletedGrids, (std::vector<uint32_t>{5}));
    EXPECT_EQ(faces, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(gripsOn(mixed, 0), (std::vector<uint32_t>{2}));
    // Nothing inherits from the source any more, so its grid 8 is now deleted with it.
    mixed.removeGripElems(2, &faces);
    EXPECT_EQ(gDeletedGrids, (std::vector<uint32_t>{5, 8}));
    EXPECT_TRUE(isValid(mixed));

    // An encoded origin does not take the grid away: a coded kind could not hold it.
    ElementStore coded(&surface);
    full.originCode = 156;
    full.grid = 9;
    coded.addElemRecord(full, kNoElem);
    coded.compact();
    const ElementIndex c = coded.gripHeads().at(2);
    // The grid decides the kind before the code does: with code 156 and no grid, this record would
    // have gone to one of the coded lists.
    EXPECT_EQ(elemList(c), 3u);
    EXPECT_EQ(coded.getGrid(c), 9u);
    EXPECT_EQ(gGridParents.at(9), c);
    EXPECT_TRUE(isValid(coded));
    // The services are shared beyond this test, so the earlier ones go back. The checks above are
    // EXPECT, not ASSERT, so a failed one does not skip this.
    installPatchGridServices(previous);
}
