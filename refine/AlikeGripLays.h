// The grips of a refined mesh are laid one at a time, and a regular mesh has many grips whose
// neighbourhoods are alike: the same records out to the rings their laying reads (links,
// vertices, edges, faces with their flags, knot intervals, orientations, face origins and
// grip counts, and the order of their indices), only under other names. Each such class is
// laid once; every further member takes those Elems on its own faces, grids copied, which
// is what laying it would give, bit for bit. Used by the rebuild of inserted Elems while the
// refined mesh stands.
#pragma once

#include "bfun/ElementRecords.h"
#include "foundation/Fingerprint.h"
#include "refine/InsertedPieceMemo.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cx4 {

class CorvexSurface;
class Geometry;

class AlikeGripLays {
public:
    // Vertex rings of the refined mesh round a grip's vertex that its laying reads: its
    // support (two), a star met there and the faces round it (two more), the intervals past
    // their corners (one).
    static constexpr int32_t kReach = 5;
    using LayStep = void (*)(Geometry& surface, uint32_t grip);
    struct Counts {
        int64_t laid = 0;     // laid through the step
        int64_t copied = 0;   // took a class's Elems
        int64_t checked = 0;  // laid through the step and held against their class's Elems
        int64_t differed = 0; // of those, the ones that differed (an assertion report each)
    };

    // Whether the rebuild shares the laying of alike grips (on by default); off, every grip
    // is laid through the step, the reference the tests hold the shared ones against.
    static void setEnabled(bool on);
    static bool enabled();
    // Every n-th grip that would take a class's Elems is laid through the step instead and
    // compared with them (0: none, the default; 1: every one).
    static void setCheckEvery(int32_t n);
    // Updates laying fewer grips lay each one (2048 by default): their classes have few
    // members, and naming a neighbourhood costs about half of laying its grip.
    static void setLeastGrips(int64_t n);
    // What every instance counted since the last reset.
    static Counts totals();
    static void resetTotals();

    // Shares nothing on a surface with end conditions, poke points or flagged faces (those
    // are read beyond the records the classes compare), nor for fewer than the least grips
    // to lay. Stops sharing when fewer than an eighth of the grips named so far were copied
    // (looked at every 1,024).
    AlikeGripLays(CorvexSurface& refined, int64_t toLay);
    ~AlikeGripLays();
    AlikeGripLays(const AlikeGripLays&) = delete;
    AlikeGripLays& operator=(const AlikeGripLays&) = delete;

    // Lays the grip's Elems on the refined mesh, origins left unencoded and the store
    // compacted, as step does.
    void lay(uint32_t grip, LayStep step);
    const Counts& counts() const { return mCounts; }

private:
    struct Piece {
        FullElem record; // face: the face's number in the class's naming
        int32_t grid = -1;
    };
    struct Laid {
        std::vector<Piece> pieces; // in the order of the grip's chain
        std::vector<InsertedPieceMemo::GridCopy> grids;
    };
    struct Class {
        std::vector<uint32_t> words;
        bool shared = false; // false: its first member's Elems could not be named, each lays
        Laid laid;
    };

    // Names the grip's neighbourhood into mWords and mFaceNames; false when it cannot be
    // compared (a dead vertex, compound grips, a walk that does not close).
    bool describe(uint32_t grip);
    // The grip's Elems as they stand, their faces named; false when one lies off the named
    // faces, inherits, or has a grid that cannot be copied.
    bool readLaid(uint32_t grip, Laid& out);
    void layCopy(uint32_t grip, const Laid& laid);
    static bool sameLaid(const Laid& a, const Laid& b);

    CorvexSurface& mMesh;
    bool mOn = false;
    Counts mCounts;
    int64_t mSinceCheck = 0;
    int64_t mNamed = 0;
    std::size_t mWordsKept = 0;
    std::unordered_multimap<uint64_t, int32_t> mByPrint;
    std::vector<Class> mClasses;

    // The naming of the grip being described: per element its stamp and name, and the
    // elements by name.
    uint32_t mStamp = 0;
    std::vector<uint32_t> mLinkSeen, mVertSeen, mEdgeSeen, mFaceSeen, mRegion, mRinged;
    std::vector<uint32_t> mLinkName, mVertName, mEdgeName, mFaceName;
    std::vector<int32_t> mLinks, mVerts, mEdges, mFaces;
    std::vector<int32_t> mRing, mNextRing;
    std::vector<int32_t> mOrder;
    std::vector<std::pair<int32_t, uint32_t>> mGripOrder;
    std::vector<uint8_t> mLinkLive, mVertLive, mEdgeLive, mFaceLive; // per slot, 1 when live
    std::vector<uint32_t> mWords;
};

} // namespace cx4
