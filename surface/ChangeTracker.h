// Replays the change log of an edit transaction to relate the edited surface to the surface
// before the edits: which face each face came from, at which parameter offset, and grips
// defined from other grips as combinations of the grips at the start. Exact refinement, NURBS
// conversion, smart grips and symmetry re-application edit first, then ask it.
#pragma once

#include "geometry/Comb.h"
#include "surface/ElementHandles.h"

#include <cstdint>
#include <map>
#include <set>

namespace cx4 {

class ChangeCursor;
class TopologyManip;

class ChangeTracker {
public:
    // Where a face came from: the origin face, the face's parameter offset in it and the
    // corner count carried along; a face cut from an uneven face may be scaled too, its
    // (s, t) lying at (u + su s, v + sv t) in the origin face.
    struct FaceEntry {
        int32_t origin = -1;
        double u = 0.0;
        double v = 0.0;
        int32_t carried = -1;
        double su = 1.0;
        double sv = 1.0;
    };
    // A face's frame in its origin face's: (s, t) lies at (u + su s, v + sv t).
    struct FacePlace {
        double u = 0.0;
        double v = 0.0;
        double su = 1.0;
        double sv = 1.0;
        bool isShift() const { return su == 1.0 && sv == 1.0; }
    };

    // Tracks the whole log of manip.
    explicit ChangeTracker(TopologyManip& manip);
    // Tracks from the record the cursor stands on.
    explicit ChangeTracker(const ChangeCursor& position);

    // Whether the logged edits keep faces mappable: merged, removed, copied or split-off
    // faces are not, nor a face split that does not place its new face, nor a merge across
    // an edge whose flag is 0.
    bool isTrackable();
    // Brings the face entries up to date when the transaction or its log grew since the last
    // rebuild; an untrackable log keeps the old entries.
    void rebuild();
    // The entry of a face, made as {face, 0, 0, carried} when there is none.
    FaceEntry& entryFor(int32_t face, int32_t carried);
    // The origin face on the transaction's surface with the offset and the carried corner
    // count. A face without entry is its own origin, offset (0, 0), carrying its own corner
    // count. An untrackable log gives the handle of no face, (0, 0) and -1.
    // A scaled face gives no face there either: the caller carries shifts only.
    FaceHandle trackElement(int32_t face, double& u, double& v, int32_t* carried = nullptr);
    // The same with the scale of a face cut from an uneven face.
    FaceHandle trackPlacedElement(int32_t face, FacePlace& place, int32_t* carried = nullptr);
    // Replays the grips defined as combinations into combs (grip -> combination of the grips
    // at the start); a batch redefines its grips all at once from the state before it. False
    // when some grip was also placed at an explicit point, so its combination is not its
    // whole story; the map is filled all the same.
    bool replayGripCombs(std::map<int32_t, Comb>& combs);

    // Once frozen, queries use the entries as they are and never rebuild.
    void freeze() { mFrozen = true; }
    bool isFrozen() const { return mFrozen; }
    const std::map<int32_t, FaceEntry>& entries() const { return mEntries; }

    // Whether a type-39 record is among the open scopes of the transaction, or among the
    // ancestors of the cursor's record. Nothing logs type 39 so far.
    static bool hasType39(const TopologyManip& manip);
    static bool hasType39(const ChangeCursor& position);

private:
    ChangeCursor startCursor() const;
    void trackFaceMerge(const ChangeCursor& at);
    void trackFacePlacement(const ChangeCursor& at);
    Comb combOfRecord(const ChangeCursor& at, const std::map<int32_t, Comb>& combs) const;

    TopologyManip* mManip;
    int32_t mStart = 0;
    std::map<int32_t, FaceEntry> mEntries;
    bool mUntrackable = false;
    int32_t mEditCount = 0;
    int32_t mLogSize = 0;
    bool mFrozen = false;
};

// From the cursor's record to the end of the log: the grips of types 3, 18 and 19 (their
// first int, -1 when they have none) go into grips, those of type 11 come out.
void collectGrips(const ChangeCursor& position, std::set<int32_t>& grips);
// Whether anything but grip changes (types 0, 18, 19) was logged from the position on.
bool hasTopologyChangeAfter(const ChangeCursor& position);

} // namespace cx4
