// The Elem chains of the grips far from an edit, copied as a local update's scratch pass
// drops them and put back after its rollback. Every update's border end conditions grow the
// open spoke of every border vertex and roll it back, which drops the Elems of every border
// grip (and the T-junctions extended beside every star drop those round far stars); far from
// the edit the whole pass would lay them exactly as the last update did, so the local pass
// gives them their old chains instead of laying or handing kept pieces to the refined grips
// they combine. Used by the blending-function update and the rebuild of inserted Elems.
#pragma once

#include "bfun/ElementRecords.h"
#include "geometry/Comb.h"
#include "refine/InsertedPieceMemo.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace cx4 {

class CorvexSurface;
class ElementStore;
class Geometry;
class RefinementFocus;

class FarGripChains {
public:
    // Whether local updates hold far chains (on by default); off, every dropped far grip's
    // refined grips are laid or take kept pieces, as the reference beside it.
    static void setEnabled(bool on);
    static bool enabled();

    FarGripChains() = default;
    FarGripChains(const FarGripChains&) = delete;
    FarGripChains& operator=(const FarGripChains&) = delete;
    ~FarGripChains();

    // On the unrefined mesh before any pass: notes the live grips whose faces all lie beyond
    // the focus's trusted rings.
    void take(CorvexSurface& surface, const RefinementFocus& focus);
    // Before a pass: from now on the Elem store tells which grips' chains are about to change,
    // and the far ones (with those whose pieces alias theirs or the reverse) are copied then,
    // grids with their patches. Until unwatch or hold.
    void watch();
    void unwatch();

    // On the refined mesh of a local pass, before any grip is laid (stops watching): the
    // copied grips that lost their Elems and lie beyond this focus's trusted rings are held,
    // with the copied ones whose pieces alias theirs; none that shares a refined grip's
    // combination, or an aliased piece, with a grip that is laid. Every pending grip whose
    // combination stands on held grips alone leaves pending. How many grips are held.
    int32_t hold(const CorvexSurface& refined, const RefinementFocus& focus, const std::map<int32_t, Comb>& combs,
                 std::set<int>& pending);

    // After the rollback, before the laid grips' pieces are distributed: the held grips'
    // Elems go, and their copied chains come back as full records (aliases after their
    // sources).
    void putBack(Geometry& surface) const;

private:
    struct Record {
        FullElem full;                 // resolved; links cleared; an alias's holds face and scale
        bool alias = false;
        uint32_t sourceGrip = kNoElem; // for an alias: the grip and the piece it takes its own from
        FullElem source;
        int32_t place = 0; // for an alias: its steps after the source on the face
        int32_t grid = -1; // into the chain's grids
        int32_t sourceIndex = -1; // for an alias, found by hold: its source among the source grip's records
    };
    struct Chain {
        std::vector<Record> records; // in chain order
        std::vector<InsertedPieceMemo::GridCopy> grids;
        std::vector<uint32_t> partners; // grips whose pieces alias its pieces or the reverse
        // (face, index) of each record that is no alias, sorted: an alias's source shares its
        // face, so its search reads only that face's pieces. Made by hold.
        std::vector<std::pair<uint32_t, int32_t>> piecesByFace;
        bool usable = true;
    };

    static void told(void* self, uint32_t grip);
    void copy(uint32_t grip);
    bool far(uint32_t grip, const RefinementFocus& focus) const;
    // The held record that the alias takes its piece from; -1 when none matches.
    int32_t sourceOf(const Record& alias) const;

    CorvexSurface* mSurface = nullptr;
    ElementStore* mStore = nullptr; // watched
    bool mLost = false;             // chains moved or went at once: nothing is held
    // Per grip slot at the start: 0 near, else far, and once its chain is copied kCopiedGrip
    // (told of every grip whose Elems go, most of them again and again).
    static constexpr uint8_t kFarGrip = 1;
    static constexpr uint8_t kCopiedGrip = 2;
    std::vector<uint8_t> mFar;
    std::vector<int32_t> mVerts; // per grip slot, its vertex at the start; -1 for none
    std::map<uint32_t, Chain> mChains;
    std::set<uint32_t> mHeld;
};

} // namespace cx4
