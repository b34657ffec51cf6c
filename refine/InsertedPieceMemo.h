// The pieces each grip of the refined mesh gave the unrefined faces in an earlier update, kept
// between updates beside the refinement's fingerprints of the unrefined faces. Every update
// refines the whole mesh again and its records drop the Elems of every grip round every
// refined star, so most of the grips it rebuilds would get what they got last time: a grip
// whose refined neighbourhood tracks back to faces whose fingerprints, out to kReach rings,
// did not change takes its kept pieces instead of being laid again. The pieces are the
// records the rebuild hands to the distribution, grids copied out, so both ways give the
// same Elems.
#pragma once

#include "bfun/ElementRecords.h"
#include "bfun/ExBFun.h"
#include "geometry/Comb.h"
#include "patches/ExPatch.h"

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace cx4 {

class ChangeTracker;
class CorvexSurface;
class ElementStore;
class RefinementFocus;
class RefinementPrints;

class InsertedPieceMemo final : public ExBFun::UpdateMemo {
public:
    // Vertex rings round a grip's vertex that its pieces read: its support (two), a star
    // neighbourhood met there (two more), the intervals past the corners of that
    // neighbourhood's faces, and one to spare.
    static constexpr int32_t kReach = 6;
    // Rings of the refined mesh round the faces a grip's pieces lie on (and the faces round its
    // vertex) that laying it reads: kReach counted from those faces, which hold its support, so
    // a star met there (a corner of one) and its neighbourhood (two), the intervals past that
    // neighbourhood's corners (one), and none to spare.
    static constexpr int32_t kReadRings = 3;

    // A grid of a piece, its patches and their values, apart from the patch store.
    // Every grip round every star keeps its grids, so a copy takes three allocations, not one
    // per table: the cells and the patches share one array.
    struct GridCopy {
        GridEntry grid;
        // Per cell its patch's number among the copies (-1 when empty), then per patch its
        // orders, value count and lowest cell (kPatchInts each).
        std::vector<int32_t> layout;
        std::vector<double> values; // each patch's in turn
        static constexpr std::size_t kPatchInts = 3;
        std::size_t cellCount() const { return static_cast<std::size_t>(grid.cellCount()); }
        std::size_t patchCount() const { return (layout.size() - cellCount()) / kPatchInts; }
        const int32_t* patch(std::size_t k) const { return layout.data() + cellCount() + k * kPatchInts; }
    };
    // One grip's pieces: the records as the distribution reads them, each grid copied out.
    // Records are packed, each with only the fields that differ from a fresh record's (most
    // are a face and an origin code), and without their links, which the distribution lays
    // afresh: pieces are kept for every grip round every star.
    struct Pieces {
        std::vector<int32_t> home; // the unrefined faces round the grip's vertex, ascending
        int32_t recordCount = 0;
        std::vector<unsigned char> packed;
        std::vector<GridCopy> grids; // a packed record's grid is its number here
        // The unrefined grips the refined one combined when it was laid; empty when it was its
        // own. Its pieces go to these.
        std::vector<std::pair<int32_t, double>> comb;
        // The unrefined faces whose refinement laying the grip read (kReadRings round its
        // pieces), ascending, and their fingerprints then, mixed; empty when not known. While
        // those prints stand the grip would be laid alike, however near a change.
        std::vector<int32_t> reads;
        uint64_t readPrint = 0;
    };

    // Whether updates keep and use pieces (on by default). Off, every pending grip is laid
    // again and kept pieces are dropped: the reference the tests hold the kept ones against.
    static void setEnabled(bool on);
    static bool enabled();

    // Whether the update of a model just read keeps the pieces of every grip it lays, so that
    // the first edit refines round itself like any later one (on by default). A caller that
    // reads only to convert (the import tool) turns it off: its peak memory is then the
    // update's and the conversion's alone (about 300 MB less at 40,000 faces with stars).
    static void setKeepAfterRead(bool on);
    static bool keepsAfterRead();

    // Checking the read sets (off by default; on with CX_CHECK_KEPT_READS=1 in the
    // environment): a grip whose read faces print as before is laid anyway, and pieces unlike
    // its kept ones give an assertion report and count in readMismatches (over the process).
    static void setCheckReads(bool on);
    static bool checksReads();
    static int64_t readMismatches();

    // The grips queued before the refinement: the edit asked for them, so they are laid again
    // and nothing kept for them stands. When they are every live grip (a model just read),
    // they stand for no edit: all the update lays is kept, or nothing when keepsAfterRead is
    // off. liveGrips: per grip slot of the unrefined mesh, 1 when alive.
    void setQueuedByEdit(const std::vector<uint32_t>& grips, std::vector<uint8_t> liveGrips);

    // On the refined mesh, before any grip is laid: compares the fingerprints with the kept
    // ones, drops the pieces within reach of a changed face, and decides for each of the
    // pending grips whether it takes kept pieces. After a local pass (focus set) it first
    // checks that pass: false, nothing changed, when a face between the changed ones and the
    // far ones refined otherwise than at the last update, or a grip to be laid reads faces
    // the local pass cannot be trusted on; the whole pass must run instead.
    // A grip reading faces the local pass cannot be trusted on takes kept pieces only while
    // combs (refined grip to unrefined ones) gives it the combination they were kept with;
    // when it does not, its home faces join focusFaces before the pass is refused.
    bool plan(const CorvexSurface& refined, const RefinementPrints& prints, const std::set<int>& pending,
              const RefinementFocus* focus = nullptr, const std::map<int32_t, Comb>* combs = nullptr);
    // Whether the last update left fingerprints a local pass can stand on.
    bool hasPrints() const { return !mPrints.empty(); }
    // Whether any grip's pieces are kept.
    bool hasPieces() const { return !mPieces.empty(); }
    // The grip's kept pieces, or null when it is to be laid.
    const Pieces* reused(uint32_t grip) const;
    // After the grip was laid: keeps its records in scratch (with copies of their grids)
    // when the plan gave it a place. True when they are the pieces it had before this update,
    // bit for bit, with the same combination: then it changed none of its faces' Elems.
    bool keep(Geometry& surface, uint32_t grip, const ElementStore& scratch, const std::map<int32_t, Comb>& combs);
    // The records of kept pieces with fresh copies of their grids in the surface's patch store.
    static std::vector<FullElem> restore(Geometry& surface, const Pieces& pieces);
    // A grid with its patches and values copied out of the store (false, nothing copied, for
    // one whose patches carry the conversion's combination patches), and a fresh grid made
    // from a copy.
    static bool copyGridOut(ExPatch& store, int32_t grid, GridCopy& copy);
    static int32_t restoreGridCopy(ExPatch& store, const GridCopy& copy);
    // The heap the kept pieces take, in bytes.
    std::size_t keptBytes() const;

    // The face layouts of the unrefined mesh set aside before the update began (an edit
    // dropped their Elems): those are held against their prints whatever this update does.
    void noteLayoutsAsideBefore(const Geometry& surface);
    // A face that a grip laid again this update gives pieces to.
    void touch(uint32_t face);
    // After the update laid every grip: the face layouts it set aside on faces it left as they
    // were (refined as before, each grip on them giving the pieces it gave before) are linked
    // again unchecked, so the next lay checks only the faces the update touched. How many.
    int64_t restoreUntouchedLayouts(Geometry& surface);

    // Unrefined faces the last plan found refined otherwise than at the update before, with
    // fingerprints to hold them against; ascending. A grip that still has Elems there was not
    // dropped by this refinement, yet it was laid on the other one (a line carried across its
    // support then, and not now): it is laid again.
    const std::vector<int32_t>& changedFaces() const { return mChanged; }
    // Grips the last rebuild left with Elems laid on such a refinement; the update lays them
    // again.
    std::vector<uint32_t>& staleGrips() { return mStale; }

    // Whether laying the grip now should note the faces it reads (noteReads): its pieces are kept.
    bool wantsReads(uint32_t grip) const { return mToKeep.contains(grip); }
    // The unrefined faces laying the grip read (RefinementPrints::originsAround); empty when
    // they are not known.
    void noteReads(uint32_t grip, std::vector<int32_t> reads);

    // Grips of the last plan that took kept pieces and that were laid.
    int32_t reusedCount() const { return static_cast<int32_t>(mReused.size()); }
    // Of those kept pieces, the ones taken within reach of a change because the faces their
    // grip read print as before (when checking, the grips laid to check them).
    int32_t readReusedCount() const { return mReadReused; }
    int32_t laidCount() const { return mLaid; }
    // Far grips the last local pass held as they were instead of laying the grips they combine.
    void noteHeld(int32_t grips) { mHeld = grips; }
    int32_t heldCount() const { return mHeld; }
    // Whether the last plan stood on a local pass.
    bool plannedLocal() const { return mLocal; }
    // Unrefined faces a local pass must be trusted on besides its edit's: the homes of far
    // grips whose kept combination stands on stars only a wider pass refines. They stay for
    // later updates, which would otherwise each be refused the same way.
    const std::vector<int32_t>& focusFaces() const { return mFocusFaces; }
    // Whether the last plan refused a local pass for a combination and added to focusFaces:
    // a pass widened by them may then stand.
    bool widenedFocus() const { return mWidened; }

private:
    struct Key {
        int32_t face = -1;
        int64_t x = 0;
        int64_t y = 0;
        // The grip's place at its vertex: 0 for a vertex's only grip, else 1 + its sector and
        // steps. Grips of one vertex (a border vertex with several rows) are told apart by it,
        // not by the order they were made in, which an edit there changes.
        int64_t at = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    struct Place {
        Key key;
        std::vector<int32_t> home;
        std::vector<int32_t> reads; // noted while the grip is laid
    };
    // Where the grip stands in the unrefined mesh: its vertex's position in the lowest
    // unrefined face round it and its place at the vertex; false for a vertex with a face
    // that does not track back, or with other grips unless `shared`. A grip of the unrefined
    // mesh on a vertex with others is kept under its own number.
    static bool placeOf(const CorvexSurface& refined, const RefinementPrints& prints, uint32_t grip, bool shared,
                        Place& place);
    // The unrefined faces round the grip's vertex, whatever its grips, ascending; false for a
    // vertex with an unmapped face.
    static bool homeOf(const CorvexSurface& refined, const RefinementPrints& prints, uint32_t grip,
                       std::vector<int32_t>& home);
    // The unrefined faces that the faces round the grip's vertex and round their vertices
    // track back to (none for a vertex in faces refinement added, as border rows, and beyond).
    static void nearbyOrigins(const CorvexSurface& refined, const RefinementPrints& prints, uint32_t grip,
                              std::vector<int32_t>& out);
    // Marks the faces the pieces lie on as touched.
    void touchPieces(const Pieces& pieces);
    // Files the key under each face of the home it is kept with.
    void indexPieces(const Key& key, const std::vector<int32_t>& home);
    // The keys filed under the faces near or past the end, and under a negative face: every
    // kept piece whose home touches those faces is among them (with stale ones and repeats).
    std::vector<Key> keysNear(const std::vector<uint8_t>& near) const;

    std::vector<uint64_t> mPrints;
    uint64_t mSettings = 0;
    std::unordered_map<Key, Pieces, KeyHash> mPieces;
    // Per unrefined face, the keys of the pieces whose home holds it, so that a plan visits
    // the pieces near the changed faces rather than every kept one. Entries of pieces since
    // dropped or kept again stay until the index is filed afresh.
    std::vector<std::vector<Key>> mKeysByFace;
    std::vector<Key> mKeysOffFaces; // homes with a negative face
    std::size_t mIndexed = 0;       // entries filed
    std::size_t mIndexedFresh = 0;  // entries when last filed afresh
    std::set<uint32_t> mQueuedByEdit;
    std::set<uint32_t> mBareQueued; // of those, the grips without Elems when the update began
    std::vector<uint8_t> mUnrefinedGrips; // per grip slot: alive before the refinement
    bool mKeepNothing = false;
    std::map<uint32_t, const Pieces*> mReused;
    // Per unrefined face, after a plan: 1 where the update may change the Elems (refined
    // otherwise, or given other pieces than before); empty before a plan stands.
    std::vector<uint8_t> mTouched;
    // The pieces of grips laid again, as they were before this update, until keep compares
    // them with the fresh ones.
    std::unordered_map<Key, Pieces, KeyHash> mPrevious;
    std::vector<uint8_t> mAsideBefore; // per face: its layout was set aside before the update
    std::map<uint32_t, Place> mToKeep;
    int32_t mLaid = 0;
    int32_t mReadReused = 0;
    std::set<uint32_t> mCheckedReads; // grips laid to check that they come out as kept
    int32_t mHeld = 0;
    bool mLocal = false;
    std::vector<int32_t> mFocusFaces; // ascending
    std::vector<int32_t> mChanged;
    std::vector<uint32_t> mStale;
    bool mWidened = false;
};

} // namespace cx4
