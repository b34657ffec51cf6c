/*
 * Lays grips on a refined mesh and reuses the result among grips whose surroundings match. For
 * each grip, lay has describe turn the neighbourhood into words free of mesh indices, then looks
 * for a class with the same words. A match is copied by layCopy with faces translated through the
 * current naming; otherwise the step runs and readLaid stores its result as a new class. The
 * naming tables are shared scratch state that holds for the last described grip only, so readLaid
 * and layCopy must run before the next describe.
 */
#include "refine/AlikeGripLays.h"

#include "bfun/ElementStore.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "cx4/KnotVector"
#include "foundation/Assert.h"
#include "grips/FnGrip.h"
#include "navigation/MeshAccess.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "patches/PatchServices.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace cx4 {

namespace {

// An instance reads the switch and the least number of grips once, when constructed, but the check
// interval at each grip that could be copied.
std::atomic<bool> gEnabled{true};
std::atomic<int32_t> gCheckEvery{0};
std::atomic<int64_t> gLeastGrips{2048};
std::atomic<int64_t> gLaid{0}, gCopied{0}, gChecked{0}, gDiffered{0};

// Stands for "no element" among the words and also separates the order lists at their end. Real
// names count up from 0.
constexpr uint32_t kNoName = 0xFFFFFFFFu;
// A face has more links than this only on a corrupt mesh.
constexpr int32_t kFaceLinkBound = 4096;
// Grips named between two looks at how many were copied.
constexpr int64_t kCheckpoint = 1024;
// The classes' words kept at most (about 64 MB); grips past it are laid one by one.
constexpr std::size_t kWordBound = std::size_t{16} << 20;

// Stores the exact bits, low half first, so 0.0 and -0.0 make different descriptions.
void pushDouble(std::vector<uint32_t>& words, double x)
{
    const auto bits = std::bit_cast<uint64_t>(x);
    words.push_back(static_cast<uint32_t>(bits));
    words.push_back(static_cast<uint32_t>(bits >> 32));
}

// Per slot of the list, 1 when live: read once, where a look-up in the deleted set per field
// read would cost as much as the rest of the naming.
template <typename List>
std::vector<uint8_t> liveSlots(const List& list)
{
    std::vector<uint8_t> live(list.size(), 1);
    for (const uint32_t dead : list.deleted())
        if (dead < live.size())
            live[dead] = 0;
    return live;
}

// Names an element on first sight; kNoName for -1, an index past the list or a dead slot.
[[gnu::always_inline]] inline uint32_t nameOf(const std::vector<uint8_t>& live, int32_t index, uint32_t stamp, std::vector<uint32_t>& seen,
                std::vector<uint32_t>& names, std::vector<int32_t>& byName)
{
    if (index < 0 || static_cast<std::size_t>(index) >= live.size() || live[static_cast<std::size_t>(index)] == 0)
        return kNoName;
    const auto k = static_cast<std::size_t>(index);
    // A name counts only while its stamp is the current one. Raising the stamp therefore forgets
    // all names at once, without clearing tables as large as the mesh for each grip.
    if (seen[k] != stamp) {
        seen[k] = stamp;
        names[k] = static_cast<uint32_t>(byName.size());
        byName.push_back(index);
    }
    return names[k];
}

bool live(const std::vector<uint8_t>& slots, int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < slots.size() && slots[static_cast<std::size_t>(index)] != 0;
}

// Bitwise on purpose: 0.0 and -0.0 differ, while a NaN equals itself, unlike with ==.
bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Compares records as readLaid leaves them. The grip number is left out because it differs between
// members of a class, and of the grid only its presence counts here; sameGrid compares the
// contents.
bool sameRecord(const FullElem& a, const FullElem& b)
{
    return a.face == b.face && sameBits(a.origin.u, b.origin.u) && sameBits(a.origin.v, b.origin.v) &&
           a.origin.turn == b.origin.turn && a.originCode == b.originCode && a.shape == b.shape &&
           (a.grid == kNoElem) == (b.grid == kNoElem) && sameBits(a.box.minS, b.box.minS) &&
           sameBits(a.box.maxS, b.box.maxS) && sameBits(a.box.minT, b.box.minT) &&
           sameBits(a.box.maxT, b.box.maxT) && sameBits(a.scale, b.scale) && a.inherited == b.inherited;
}

// The counts and sizes are compared first, since the loops below index both copies by the limits
// of one.
bool sameGrid(const InsertedPieceMemo::GridCopy& a, const InsertedPieceMemo::GridCopy& b)
{
    const GridEntry& x = a.grid;
    const GridEntry& y = b.grid;
    if (x.mSCount != y.mSCount || x.mTCount != y.mTCount || !(x.mPrint == y.mPrint) || x.mRaised != y.mRaised ||
        x.hasCells() != y.hasCells() || a.cellPatch != b.cellPatch || a.patches.size() != b.patches.size() ||
        a.values.size() != b.values.size())
        return false;
    if (x.mSCount >= 0 && x.mTCount >= 0) {
        // Both directions' knots are read as one run: counts of 2 and 3 give 2 + 3 + 2 = 7 knots.
        // A negative count skips them.
        const int64_t knots = int64_t{x.mSCount} + x.mTCount + 2;
        for (int64_t i = 0; i < knots; ++i)
            if (!sameBits(x.knot(i), y.knot(i)))
                return false;
    }
    for (std::size_t k = 0; k < a.patches.size(); ++k)
        if (a.patches[k].mOrders != b.patches[k].mOrders || a.patches[k].mValueCount != b.patches[k].mValueCount ||
            a.patches[k].mCell != b.patches[k].mCell)
            return false;
    // The bytes are compared, so this too is bit for bit. The empty test keeps possibly null data
    // pointers away from memcmp.
    return a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0;
}

} // namespace

void AlikeGripLays::setEnabled(bool on) { gEnabled = on; }
bool AlikeGripLays::enabled() { return gEnabled; }
// A negative interval is taken as 0, which turns checking off.
void AlikeGripLays::setCheckEvery(int32_t n) { gCheckEvery = std::max(n, 0); }
void AlikeGripLays::setLeastGrips(int64_t n) { gLeastGrips = n; }

// An instance adds its counts in its destructor, so the work of one still alive is not included.
// The four values are read one after another, not as one snapshot.
AlikeGripLays::Counts AlikeGripLays::totals() { return Counts{gLaid, gCopied, gChecked, gDiffered}; }

void AlikeGripLays::resetTotals()
{
    gLaid = 0;
    gCopied = 0;
    gChecked = 0;
    gDiffered = 0;
}

// Decides once whether sharing can be used at all. When it cannot, the tables stay empty and lay
// passes each grip straight to the step.
AlikeGripLays::AlikeGripLays(CorvexSurface& refined, int64_t toLay) : mMesh(refined)
{
    mOn = gEnabled && toLay >= gLeastGrips && mMesh.endConditions().empty() && mMesh.pokePoints().empty() && FnGrip(mMesh).hasGrips() &&
          !hasNonUniformFaces(mMesh);
    if (!mOn)
        return;
    // Sized and filled for the mesh as it is now; describe refuses once a list's size has changed.
    // The seen tables start at 0, which is never a current stamp here because describe raises
    // mStamp to 1 before its first use.
    mLinkLive = liveSlots(mMesh.links());
    mVertLive = liveSlots(mMesh.verts());
    mEdgeLive = liveSlots(mMesh.edges());
    mFaceLive = liveSlots(mMesh.faces());
    mLinkSeen.assign(mMesh.links().size(), 0);
    mLinkName.resize(mMesh.links().size());
    mVertSeen.assign(mMesh.verts().size(), 0);
    mVertName.resize(mMesh.verts().size());
    mRinged.assign(mMesh.verts().size(), 0);
    mEdgeSeen.assign(mMesh.edges().size(), 0);
    mEdgeName.resize(mMesh.edges().size());
    mFaceSeen.assign(mMesh.faces().size(), 0);
    mFaceName.resize(mMesh.faces().size());
    mRegion.assign(mMesh.faces().size(), 0);
}

AlikeGripLays::~AlikeGripLays()
{
    gLaid += mCounts.laid;
    gCopied += mCounts.copied;
    gChecked += mCounts.checked;
    gDiffered += mCounts.differed;
}

// Works in two passes: first it marks the faces within kReach rings of the grip's vertex in
// mRegion, then it walks the records from that vertex and writes them to mWords under names given
// in order of first sight. Two grips get equal words only when both walks meet the same fields in
// the same order. A false return leaves the scratch state half filled, and lay then uses none of
// it.
bool AlikeGripLays::describe(uint32_t grip)
{
    // The tables were sized to the mesh as it stood: laying places no element.
    if (mMesh.links().size() != mLinkSeen.size() || mMesh.verts().size() != mVertSeen.size() ||
        mMesh.edges().size() != mEdgeSeen.size() || mMesh.faces().size() != mFaceSeen.size())
        return false;
    const FnGrip grips(mMesh);
    const int32_t vert = grips.getGripVert(static_cast<int32_t>(grip));
    // The link must hold both ways: the grip names a live vertex, and that vertex names this grip.
    if (!live(mVertLive, vert) || grips.getVertGrip(vert) != static_cast<int32_t>(grip))
        return false;
    ++mStamp;
    const uint32_t stamp = mStamp;
    const auto& links = mMesh.links();

    // The faces round every vertex within the rings the laying reads.
    mRing.assign(1, vert);
    mRinged[static_cast<std::size_t>(vert)] = stamp;
    // Each pass takes the vertices found by the one before, marks the faces round them and
    // collects those faces' vertices not met yet. The first pass starts from the grip's vertex
    // alone.
    for (int32_t ring = 0; ring < kReach; ++ring) {
        mNextRing.clear();
        for (const int32_t w : mRing) {
            if (grips.hasCompoundGrip(w))
                return false;
            // Round the vertex from its OrientLink; a ring that does not close (a border, a
            // corrupt mesh) is not compared.
            const int32_t first = mMesh.verts()[static_cast<uint32_t>(w)].OrientLink;
            int32_t round = first;
            for (int32_t turns = 0;; ++turns) {
                // Each link on the way round must start at w, otherwise the ring has left its
                // vertex. The count of turns ends a walk that circles without coming back to the
                // first link.
                if (!live(mLinkLive, round) || links[static_cast<uint32_t>(round)].Vert != w || turns > kFaceLinkBound)
                    return false;
                const LinkData& out = links[static_cast<uint32_t>(round)];
                const int32_t f = out.Face;
                const int32_t prev = out.Prev;
                // The opposite of the previous link starts at the same vertex again, one face
                // further on. A dead previous link gives -1, which the test at the top of the next
                // turn rejects.
                round = live(mLinkLive, prev) ? links[static_cast<uint32_t>(prev)].Opp : -1;
                // Worked out before the face is looked at, so that the last face of the ring is
                // still gathered before the loop ends.
                const bool closed = round == first;
                // A missing face or one gathered from another vertex adds nothing, but the walk
                // must go on to the faces behind it.
                if (!live(mFaceLive, f) || mRegion[static_cast<std::size_t>(f)] == stamp) {
                    if (closed)
                        break;
                    continue;
                }
                mRegion[static_cast<std::size_t>(f)] = stamp;
                const int32_t start = mMesh.faces()[static_cast<uint32_t>(f)].OriginLink;
                int32_t l = start;
                int32_t steps = 0;
                do {
                    if (!live(mLinkLive, l))
                        return false;
                    const LinkData& d = links[static_cast<uint32_t>(l)];
                    // A link that claims another face, or a loop that never returns to its start,
                    // means the records disagree, so the grip is not compared.
                    if (d.Face != f || ++steps > kFaceLinkBound)
                        return false;
                    if (live(mVertLive, d.Vert) && mRinged[static_cast<std::size_t>(d.Vert)] != stamp) {
                        // Marked when collected, not when visited, so that a vertex shared by
                        // several faces enters the next ring once.
                        mRinged[static_cast<std::size_t>(d.Vert)] = stamp;
                        mNextRing.push_back(d.Vert);
                    }
                    l = d.Next;
                } while (l != start);
                if (closed)
                    break;
            }
        }
        mRing.swap(mNextRing);
    }

    // Every record reached from the grip's vertex through the region's links, each field that
    // names another record given that record's name in order of first sight.
    mLinks.clear();
    mVerts.clear();
    mEdges.clear();
    mFaces.clear();
    mWords.clear();
    const auto link = [&](int32_t l) { return nameOf(mLinkLive, l, stamp, mLinkSeen, mLinkName, mLinks); };
    const auto vertName = [&](int32_t v) { return nameOf(mVertLive, v, stamp, mVertSeen, mVertName, mVerts); };
    const auto edge = [&](int32_t e) { return nameOf(mEdgeLive, e, stamp, mEdgeSeen, mEdgeName, mEdges); };
    const auto face = [&](int32_t f) { return nameOf(mFaceLive, f, stamp, mFaceSeen, mFaceName, mFaces); };
    // The grip's own vertex is always named 0, which anchors the naming at the same place in each
    // description.
    vertName(vert);
    std::size_t li = 0, vi = 0, ei = 0, fi = 0;
    // The lists grow while they are read, and the loop ends when each cursor has caught up.
    // Waiting vertices go first, then edges, faces and links, so the order depends on connections
    // and not on indices. Vertex 0 names its OrientLink link 0; reading that link then names its
    // Prev, Next and Opp 1, 2 and 3 if they are distinct.
    while (li < mLinks.size() || vi < mVerts.size() || ei < mEdges.size() || fi < mFaces.size()) {
        if (vi < mVerts.size()) {
            const auto v = static_cast<uint32_t>(mVerts[vi++]);
            const VertData& d = mMesh.verts()[v];
            mWords.push_back(link(d.OrientLink));
            mWords.push_back(static_cast<uint32_t>(d.OrientDirection));
            mWords.push_back(static_cast<uint32_t>(grips.getVertGripCount(static_cast<int32_t>(v))));
            mWords.push_back(grips.hasCompoundGrip(static_cast<int32_t>(v)) ? 1u : 0u);
        } else if (ei < mEdges.size()) {
            const EdgeData& d = mMesh.edges()[static_cast<uint32_t>(mEdges[ei++])];
            mWords.push_back(link(d.Link));
            pushDouble(mWords, d.KnotInterval);
        } else if (fi < mFaces.size()) {
            const FaceData& d = mMesh.faces()[static_cast<uint32_t>(mFaces[fi++])];
            mWords.push_back(link(d.OriginLink));
            mWords.push_back(d.Flags);
        } else {
            const LinkData& d = links[static_cast<uint32_t>(mLinks[li++])];
            // A link off the region is named, not read.
            if (d.Face < 0 || static_cast<uint64_t>(d.Face) >= mRegion.size() ||
                mRegion[static_cast<std::size_t>(d.Face)] != stamp) {
                // A single 0 where a link in the region starts with 1, so the two kinds cannot be
                // confused. Stopping here also keeps the walk from spreading over the whole mesh.
                mWords.push_back(0);
                continue;
            }
            mWords.push_back(1);
            mWords.push_back(d.Flags);
            mWords.push_back(link(d.Prev));
            mWords.push_back(link(d.Next));
            mWords.push_back(link(d.Opp));
            mWords.push_back(vertName(d.Vert));
            mWords.push_back(face(d.Face));
            mWords.push_back(edge(d.Edge));
        }
    }
    // Walks over sets of indices visit the records in index order: that order is read too.
    const auto order = [&](const std::vector<int32_t>& byName, const std::vector<uint32_t>& names) {
        // Writes the names sorted by mesh index. If names 0, 1 and 2 belong to indices 30, 10 and
        // 20, the words are 1, 2, 0.
        mOrder.assign(byName.begin(), byName.end());
        std::sort(mOrder.begin(), mOrder.end());
        mWords.push_back(kNoName);
        for (const int32_t index : mOrder)
            mWords.push_back(names[static_cast<std::size_t>(index)]);
    };
    order(mFaces, mFaceName);
    order(mVerts, mVertName);
    order(mEdges, mEdgeName);
    order(mLinks, mLinkName);
    // And the order of the vertices' grips.
    mGripOrder.clear();
    // Pairs each vertex's grip number with the vertex's name, so that sorting by number leaves the
    // relative order and not the numbers themselves.
    for (std::size_t k = 0; k < mVerts.size(); ++k)
        mGripOrder.emplace_back(grips.getVertGrip(mVerts[k]), static_cast<uint32_t>(k));
    std::sort(mGripOrder.begin(), mGripOrder.end());
    mWords.push_back(kNoName);
    // Vertices with a negative grip number sort first and write kNoName each, so their number
    // still counts but not which ones they are.
    for (const auto& [g, name] : mGripOrder)
        mWords.push_back(g < 0 ? kNoName : name);
    return true;
}

// Turns the Elems in the store into a form without mesh indices, using the face names of the
// latest describe. It must therefore run after the step for the same grip. After a false return
// the output may be partly filled.
bool AlikeGripLays::readLaid(uint32_t grip, Laid& out)
{
    out.pieces.clear();
    out.grids.clear();
    const ElementStore& store = FnBFun(&mMesh).get()->elemCache();
    ExPatch& patches = *FnPatch(&mMesh).get();
    // More pieces than the store's lists could hold means the chain loops, and the read gives up.
    const uint64_t bound = store.maxListSize() * kElemListCount + 1;
    for (ElementIndex e = store.headLookup(store.gripHeads(), grip); e != kNoElem && store.exists(e);
         e = store.getNextOnGrip(e)) {
        if (out.pieces.size() >= bound)
            return false;
        Piece piece;
        piece.record = store.expandElem(e);
        FullElem& r = piece.record;
        // The chain links belong to this grip's place in the store and would mean nothing in a
        // copy.
        static_cast<ElemLinks&>(r) = ElemLinks{};
        // A record on its grip's own shape names none: the shape is read through the grip.
        if (r.grid == kNoElem)
            r.shape = store.getShape(e);
        const uint32_t f = r.face;
        // A face without a name from this describe could not be translated for another grip.
        if (r.inherited != kNoElem || f >= mFaceSeen.size() || mFaceSeen[f] != mStamp)
            return false;
        // From here on the face is a name; layCopy turns it back through the mFaces of the grip
        // being copied to.
        r.face = mFaceName[f];
        if (r.grid != kNoElem) {
            InsertedPieceMemo::GridCopy copy;
            if (!InsertedPieceMemo::copyGridOut(patches, static_cast<int32_t>(r.grid), copy))
                return false;
            // The piece refers to its grid by position in out.grids, and the record's own grid
            // index is cleared because it is valid for this one grid only.
            piece.grid = static_cast<int32_t>(out.grids.size());
            out.grids.push_back(std::move(copy));
            r.grid = kNoElem;
        }
        out.pieces.push_back(std::move(piece));
    }
    return true;
}

// Pieces are compared by position, so the same Elems in another chain order count as different.
bool AlikeGripLays::sameLaid(const Laid& a, const Laid& b)
{
    if (a.pieces.size() != b.pieces.size() || a.grids.size() != b.grids.size())
        return false;
    for (std::size_t k = 0; k < a.pieces.size(); ++k)
        if (a.pieces[k].grid != b.pieces[k].grid || !sameRecord(a.pieces[k].record, b.pieces[k].record))
            return false;
    for (std::size_t k = 0; k < a.grids.size(); ++k)
        if (!sameGrid(a.grids[k], b.grids[k]))
            return false;
    return true;
}

// Writes a class's stored Elems for another member. The mFaces list must still be the one describe
// made for this grip.
void AlikeGripLays::layCopy(uint32_t grip, const Laid& laid)
{
    FnBFun fn(&mMesh);
    ElementStore& store = fn.get()->elemCache();
    ExPatch& patches = *FnPatch(&mMesh).get();
    // Its knots and shape are cached as laying it would cache them; the records are packed
    // on that shape.
    KnotVector knots;
    getGripKnots(mMesh, grip, knots);
    // Each record goes to the head of the grip's chain: the last one first.
    for (auto it = laid.pieces.rbegin(); it != laid.pieces.rend(); ++it) {
        FullElem r = it->record;
        r.grip = grip;
        // Name 3 in the class becomes mFaces[3], the fourth face met in this grip's own walk.
        r.face = static_cast<uint32_t>(mFaces[r.face]);
        int32_t grid = -1;
        if (it->grid >= 0) {
            // Each copy gets a grid of its own. It is restored before the record is added, because
            // the record carries its index, while the grid's parent can be set only once the
            // record has an index.
            grid = InsertedPieceMemo::restoreGridCopy(patches, laid.grids[static_cast<std::size_t>(it->grid)]);
            r.grid = static_cast<uint32_t>(grid);
        }
        const ElementIndex e = store.addElemRecord(r, kNoElem);
        if (grid >= 0)
            patches.setGridParent(grid, static_cast<int32_t>(e));
    }
    store.compact();
}

// Lays one grip by copying, by checking or through the step, and counts it under exactly one of
// those. Sharing ends for good at a checkpoint with too little gain: at 1,024 grips named, 127
// copies give 127 * 8 = 1,016 and switch it off, while 128 keep it on.
void AlikeGripLays::lay(uint32_t grip, LayStep step)
{
    // Few copies so far: the rest of the grips are laid one by one.
    if (mOn && mNamed > 0 && mNamed % kCheckpoint == 0 && (mCounts.copied + mCounts.checked) * 8 < mNamed)
        mOn = false;
    if (mOn)
        ++mNamed;
    // When sharing is off describe is not called at all, so the grip costs no more than its step.
    if (!mOn || !describe(grip)) {
        step(mMesh, grip);
        ++mCounts.laid;
        return;
    }
    Fingerprint print;
    // The words go in as pairs and an odd last one by itself: 7 words make three pairs and one
    // single.
    print.addWords(mWords.data(), mWords.size() / 2);
    if (mWords.size() % 2)
        print.add(mWords.back());
    const uint64_t key = print.print().lo;
    Class* found = nullptr;
    // The key is only a shortcut. Comparing all the words means that two descriptions with the
    // same key never share a result.
    for (auto [at, end] = mByPrint.equal_range(key); at != end; ++at)
        if (mClasses[static_cast<std::size_t>(at->second)].words == mWords) {
            found = &mClasses[static_cast<std::size_t>(at->second)];
            break;
        }

    // A class that is not shared falls through to the step below.
    if (found && found->shared) {
        const int32_t every = gCheckEvery;
        // With an interval of 3, two candidates are copied and the third is laid through the step
        // and compared. The Elems the step laid stay in place whatever the comparison says.
        if (every > 0 && ++mSinceCheck >= every) {
            mSinceCheck = 0;
            step(mMesh, grip);
            ++mCounts.checked;
            Laid direct;
            if (!readLaid(grip, direct) || !sameLaid(direct, found->laid)) {
                ++mCounts.differed;
                assertFailed("A grip laid apart from its alike grips differs from them", __FILE__, __LINE__,
                             __func__, "sameLaid(direct, found->laid)");
            }
            return;
        }
        layCopy(grip, found->laid);
        ++mCounts.copied;
        return;
    }
    step(mMesh, grip);
    ++mCounts.laid;
    // A class found here is already known as not shareable, so there is nothing to add. Past the
    // word limit a new description is dropped, and later grips like it are laid through the step
    // too.
    if (found || mWordsKept + mWords.size() > kWordBound)
        return;
    Class fresh;
    // Kept even when the Elems could not be read, so that later members find the class and skip
    // another attempt at reading.
    fresh.shared = readLaid(grip, fresh.laid);
    fresh.words = mWords;
    mWordsKept += mWords.size();
    // The size before the push is the index of the new class. Indices stay valid when mClasses
    // grows and moves its elements, where pointers would not.
    mByPrint.emplace(key, static_cast<int32_t>(mClasses.size()));
    mClasses.push_back(std::move(fresh));
}

} // namespace cx4
