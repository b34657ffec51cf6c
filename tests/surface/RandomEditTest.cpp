// Long seeded sequences of random edits through a transaction: undo, redo and roll-back must
// bring back the exact whole state (lists, marks, maps, settings, extensions, version).
#include "surface/TopologyManip.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/GridMesh.h"
#include "fixtures/RecordingExtension.h"
#include "foundation/Enums.h"
#include "surface/ChangeNotices.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceDump.h"
#include "surface/TopologyRecords.h"

#include <gtest/gtest.h>

#include <random>

using namespace cx4;
using cxtest::RecordingExtension;

namespace {

// Draws one random edit per call and applies it through the transaction it is given. Index
// arguments are often deliberately bad, while the element being edited is picked live, because the
// transaction throws on a dead one.
class RandomEditor {
public:
    // The seed fixes the sequence of draws, so a failing seed can be run again with the same
    // standard library. The distribution's algorithm is left to the library, so another one may
    // draw other edits.
    RandomEditor(CorvexSurface& surface, uint32_t seed) : mSurface(surface), mRandom(seed) {}

    void edit(TopologyManip& manip, int32_t depth = 0)
    {
        // Draws 0 to 21. Cases 5 and 6 share a body, which makes link fields twice as likely as
        // other edits, and 21 falls to the default.
        switch (below(22)) {
        // The argument is a requested slot, not an existing element. It may be -1, live, deleted
        // or past the end, so creation is tried with reuse of slots and with gaps.
        case 0: manip.createVert(anyIndex(mSurface.verts())); break;
        case 1: manip.createEdge(anyIndex(mSurface.edges())); break;
        case 2: manip.createLink(anyIndex(mSurface.links())); break;
        case 3: manip.createFace(anyIndex(mSurface.faces())); break;
        case 4: deleteSome(manip); break;
        case 5:
        case 6: setLinkField(manip); break;
        case 7:
            if (const int32_t face = live(mSurface.faces()); face != -1) {
                if (coin())
                    manip.setFaceOrigin(face, anyIndex(mSurface.links()));
                else
                    manip.setFaceFlags(face, below(64));
            }
            break;
        case 8:
            // The intervals drawn are 0, 0.5, 1 and 1.5. Zero is included, and a draw equal to the
            // present value makes an edit that records nothing.
            if (const int32_t edge = live(mSurface.edges()); edge != -1) {
                if (coin())
                    manip.setEdgeChild(edge, anyIndex(mSurface.links()));
                else
                    manip.setInterval(edge, below(4) * 0.5);
            }
            break;
        case 9:
            // A knot of -1 clears the end condition; the other draws run from 0 to 1.75 in steps
            // of 0.25.
            if (const int32_t edge = live(mSurface.edges()); edge != -1)
                manip.setEndCondition(edge, coin() ? -1.0 : below(8) * 0.25);
            break;
        case 10:
            if (const int32_t vert = live(mSurface.verts()); vert != -1) {
                // Holds up to two links. Equal draws collapse, and an empty set is drawn too,
                // which covers clearing a poke point. The links need not be live, because undo
                // only has to restore the stored set.
                std::set<int32_t> links;
                for (int32_t n = below(3); n > 0; --n)
                    links.insert(anyIndex(mSurface.links()));
                manip.setPokePoint(vert, links);
            }
            break;
        case 11:
            if (const int32_t vert = live(mSurface.verts()); vert != -1)
                manip.setVertOrient(vert, coin() ? -1 : live(mSurface.links()),
                                    static_cast<int32_t>(below(7)));
            break;
        // Attaching needs a live element on both sides. Both are drawn before the test, so a
        // missing edge does not change how many draws the link takes.
        case 12: {
            const int32_t edge = live(mSurface.edges());
            const int32_t link = live(mSurface.links());
            if (edge != -1 && link != -1)
                manip.attachLinkToEdge(edge, link);
            break;
        }
        case 13:
            if (const int32_t link = live(mSurface.links()); link != -1)
                manip.detachLinkFromEdge(link);
            break;
        case 14:
            // Such a record carries the old value as well as the new one. The old value must be
            // read from the surface now, or undo would restore something that was never there.
            manip.addManip(std::make_unique<SetCapTypeManip>(mSurface.capType(), below(3)));
            break;
        case 15:
            manip.addManip(
                std::make_unique<SetStarSmoothnessManip>(mSurface.starSmoothness(), below(3)));
            break;
        // Toggles one of two extension types: removes it if present, creates it if absent. Removal
        // must be undone with the extension's data, which the notes added by case 17 make visible
        // in the dump.
        case 16: {
            const int32_t id = coin() ? RecordingExtension::kTypeId : RecordingExtension::kOtherTypeId;
            if (mSurface.findExtension(id))
                manip.deleteExtension(id);
            else
                manip.createExtension(id);
            break;
        }
        case 17:
            if (mSurface.findExtension(RecordingExtension::kTypeId))
                manip.addManip(std::make_unique<cxtest::AddNoteManip>(RecordingExtension::kTypeId,
                                                                      below(100)));
            break;
        case 18:
            // Only writes notices to the change log and makes no edit record, so the log and the
            // list of edits grow at different rates.
            if (const int32_t edge = live(mSurface.edges()); edge != -1)
                logEdgeChange(mSurface, manip, edge);
            break;
        case 19:
            if (const int32_t vert = live(mSurface.verts()); vert != -1) {
                const VertData data = mSurface.verts()[vert];
                // A star vertex needs mesh navigation; the others are the surface's own walk.
                if (data.OrientDirection != INVALID_DIRECTION || data.OrientLink == -1)
                    logVertChange(mSurface, manip, vert);
            }
            break;
        case 20:
            // Compound edits nest at most two deep. At depth 2 this case does nothing, which
            // bounds the recursion.
            if (depth < 2) {
                // A compound edit: a head record with the next edits as its children.
                manip.beginChange(kEdgeSplit);
                manip.logInt(below(10));
                manip.notifyChange();
                // The head record has to be complete and announced before the scope opens, since
                // the edits made inside become its children. The scope closes at the end of this
                // block.
                ChangeScope scope(manip);
                for (int32_t n = below(4); n > 0; --n)
                    edit(manip, depth + 1);
            }
            break;
        default:
            if (const int32_t link = live(mSurface.links()); link != -1)
                manip.setValenceOffset(link, below(4));
            break;
        }
    }

private:
    // The distribution includes both ends, hence n - 1. The argument must be at least 1, or the
    // range would be empty.
    int32_t below(int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(mRandom); }
    bool coin() { return below(2) == 0; }

    // -1, or any index up to a little past the end of the list.
    template <typename List>
    int32_t anyIndex(const List& list)
    {
        // For a list of 6 this draws from 0 to 9 and gives -1 to 8, so indices up to two past the
        // next free end slot appear.
        return below(static_cast<int32_t>(list.size()) + 4) - 1;
    }

    // A random live index of the list; -1 when it has none.
    template <typename List>
    int32_t live(const List& list)
    {
        // An empty list must return before the draw below, which needs a positive bound.
        if (list.size() == 0)
            return -1;
        // Starts at a random slot and wraps once round the list: with 5 slots and a start of 3 it
        // looks at 3, 4, 0, 1, 2. A live slot after a gap is therefore picked more often, which
        // does no harm here.
        const uint32_t start = static_cast<uint32_t>(below(static_cast<int32_t>(list.size())));
        for (uint64_t k = 0; k < list.size(); ++k) {
            const uint32_t index = static_cast<uint32_t>((start + k) % list.size());
            if (list.isLive(index))
                return static_cast<int32_t>(index);
        }
        return -1;
    }

    void deleteSome(TopologyManip& manip)
    {
        switch (below(4)) {
        case 0: if (const int32_t i = live(mSurface.verts()); i != -1) manip.deleteVert(i); break;
        case 1: if (const int32_t i = live(mSurface.edges()); i != -1) manip.deleteEdge(i); break;
        case 2: if (const int32_t i = live(mSurface.links()); i != -1) manip.deleteLink(i); break;
        default: if (const int32_t i = live(mSurface.faces()); i != -1) manip.deleteFace(i); break;
        }
    }

    void setLinkField(TopologyManip& manip)
    {
        // The edited link must be live, but the values given to its fields may be -1, deleted or
        // out of range. That breaks rings on purpose, and undo has to restore them all the same.
        const int32_t link = live(mSurface.links());
        if (link == -1)
            return;
        switch (below(7)) {
        case 0: manip.setNextLink(link, anyIndex(mSurface.links())); break;
        case 1: manip.setPrevLink(link, anyIndex(mSurface.links())); break;
        case 2: manip.setNeighborLink(link, anyIndex(mSurface.links())); break;
        case 3: manip.setLinkVert(link, anyIndex(mSurface.verts())); break;
        case 4: manip.setLinkFace(link, anyIndex(mSurface.faces())); break;
        case 5: manip.setLinkEdge(link, anyIndex(mSurface.edges())); break;
        default: manip.setLinkFlags(link, static_cast<uint32_t>(below(256))); break;
        }
    }

    CorvexSurface& mSurface;
    std::mt19937 mRandom;
};

// With a commit after every 97th edit, steps end at edits 96, 193, 290 and 387, and the last 12
// edits go into the closing step.
constexpr int32_t kEditsPerRun = 400;

} // namespace

TEST(RandomEdits, UndoRedoAndRollbackRestoreWholeStates)
{
    // Rings broken by random edits make ring walks report; that is expected here.
    cxtest::DebugCapture quiet;
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        CorvexSurface surface;
        surface.addExtension(RecordingExtension::kTypeId);
        TopologyManip build(surface);
        cxtest::buildGrid(build, 3, 2);
        const std::string start = surfaceDump(surface);
        RandomEditor editor(surface, seed);

        // One long transaction, committed in steps, undone and redone as a whole.
        TopologyManip edits(surface);
        for (int32_t k = 0; k < kEditsPerRun; ++k) {
            editor.edit(edits);
            if (k % 97 == 96)
                edits.commitStep();
        }
        edits.commitStep();
        const std::string end = surfaceDump(surface);
        // If the edits had changed nothing, the comparisons below would all pass without proving
        // anything.
        ASSERT_NE(end, start);
        // The second round shows that a redo leaves the records fit to be undone again.
        for (int32_t round = 0; round < 2; ++round) {
            edits.replay(false);
            ASSERT_EQ(surfaceDump(surface), start);
            edits.replay(true);
            ASSERT_EQ(surfaceDump(surface), end);
        }
        {
            // Ends in the redone state, so the surface is back at the end state when the next
            // transaction starts.
            TopologyManip copy(edits); // clones of every record replay the same
            copy.replay(false);
            ASSERT_EQ(surfaceDump(surface), start);
            copy.replay(true);
            ASSERT_EQ(surfaceDump(surface), end);
        }

        // Roll-backs to marks taken along the way, newest first, each to its exact state.
        TopologyManip more(surface);
        std::vector<std::pair<TopologyManip::Mark, std::string>> marks;
        for (int32_t k = 0; k < kEditsPerRun; ++k) {
            // Taken before the edit, so the first mark belongs to an empty transaction and its
            // dump is the end state. Eight marks are taken, at edits 0 to 350.
            if (k % 50 == 0)
                marks.emplace_back(more.mark(), surfaceDump(surface));
            editor.edit(more);
            // The commits at 119, 239 and 359 fall between marks, so some roll-backs also have to
            // drop step marks.
            if (k % 120 == 119)
                more.commitStep();
        }
        // After each, edits made afresh from the mark take the room of the records rolled
        // back, never that of the records kept before it.
        for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) {
            more.rollbackTo(mark->first);
            ASSERT_EQ(surfaceDump(surface), mark->second);
            for (int32_t k = 0; k < 30; ++k)
                editor.edit(more);
            more.rollbackTo(mark->first);
            ASSERT_EQ(surfaceDump(surface), mark->second);
        }
        // The oldest mark was taken last in this loop, so nothing of the transaction may be left.
        EXPECT_EQ(surfaceDump(surface), end);
        EXPECT_EQ(more.manipCount(), 0);
        EXPECT_EQ(more.changeCount(), 0);
    }
}
