// The second half of exact refinement: the blending functions that the pending grips get on
// the refined control mesh become Elem records on the faces of the unrefined mesh, the
// refinement is rolled back, and each record goes to the grips of the unrefined mesh whose
// combination defined the refined grip. Called by the blending-function update.
#pragma once

#include "bfun/ElementRecords.h"
#include "geometry/Comb.h"
#include "geometry/ParamBox.h"
#include "surface/ChangeTracker.h"
#include "surface/TopologyManip.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;
class ElementStore;
class InsertedPieceMemo;
class Geometry;
class RefinementFocus;
struct InsertionContext;

// What the update supplies; a missing step throws cxex naming it.
struct InsertedElemSteps {
    // The grips of the second pending-grip list that are live and have no function.
    void (*collectPendingGrips)(Geometry& surface, std::set<int>& grips) = nullptr;
    // Rebuilds the grip's Elems on the surface as it stands, origins left unencoded.
    void (*rebuildElems)(Geometry& surface, uint32_t grip) = nullptr;
    // Pieces kept from earlier updates, used and refreshed; none lays every pending grip.
    InsertedPieceMemo* memo = nullptr;
    // Set after a local pass, with a memo: the memo checks the pass before anything is laid.
    const RefinementFocus* focus = nullptr;
};

// An implicit piece: the unrefined face and the record in the scratch table.
struct ElemPair {
    uint32_t face = kNoElem;
    ElementIndex elem = kNoElem;
};

// Each face's box in its own index space (as a walk round the face from its origin reads it)
// and whether it has a reflex corner, read once while the mesh's elements stay as they are: a
// rebuild reads the faces under the pieces of every grip on them. Read again, all of it, once
// the mesh's element counter moved.
class FaceBoxMemo {
public:
    explicit FaceBoxMemo(const CorvexSurface& mesh);
    // False, box untouched, for a face with a reflex corner, whose cells are cut from the face.
    bool plainBox(int32_t face, ParamBox& box);
    ParamBox box(int32_t face);

private:
    struct Entry {
        ParamBox box;
        uint32_t generation = 0;
        int8_t reflex = -1; // -1: not read yet
        bool hasBox = false;
    };
    // Null for a negative face, which is read without the memo.
    Entry* entry(int32_t face);

    const CorvexSurface& mMesh;
    int32_t mStamp;
    uint32_t mGeneration = 1;
    std::vector<Entry> mEntries;
};

// Where each face came from, read off the tracker once the refinement is done: the rebuild
// asks for the face of every piece of every grip, and the tracker's map costs a cache miss
// a level. Holds while no face is placed or merged (laying Elems places none).
class FacePlaceTable {
public:
    explicit FacePlaceTable(ChangeTracker& tracker);
    // The origin face's index and the face's place in it, as ChangeTracker::trackPlacedElement
    // gives them: -1 and the default place for an untrackable log.
    int32_t origin(int32_t face, ChangeTracker::FacePlace& place) const
    {
        place = ChangeTracker::FacePlace{};
        if (mUntrackable)
            return -1;
        const auto k = static_cast<std::size_t>(face);
        if (face < 0 || k >= mRows.size() || mRows[k].origin == kOwn)
            return face;
        place = mRows[k].place;
        return mRows[k].origin;
    }

private:
    static constexpr int32_t kOwn = -2; // no entry: the face is its own origin
    struct Row {
        int32_t origin = kOwn;
        ChangeTracker::FacePlace place;
    };
    std::vector<Row> mRows; // by face
    bool mUntrackable = false;
};

// Runs both phases and rolls the transaction back to mark; afterwards the scratch table
// holds no record of the handled grips and context.mGrips lists them. False, nothing laid
// and nothing rolled back, when the memo refused a local pass. Throws cxex, rolled back to
// mark, when the tracker cannot follow the refinement's faces and grips would get no Elems, or
// when a plain piece lies on a face placed with a scale.
bool rebuildInsertedElements(InsertionContext& context, TopologyManip::Mark mark,
                             const InsertedElemSteps& steps);

// Phase 1 for one grip whose Elems the refined surface holds: adds a record per piece to
// scratch, on the unrefined face the tracker follows the piece's face to, and lists the
// implicit pieces in pairs. A piece on a face the tracker cannot follow is dropped, as is an
// explicit piece whose grid has no patch; an explicit piece's grid moves to its record, its
// knots shifted and scaled as the face is placed. Returns the implicit pieces on faces placed
// with a scale, which no record can carry (not added).
// places: the tracker's answers read once (the tracker asked per piece without).
int32_t collectInsertedPieces(Geometry& surface, ChangeTracker& tracker, ElementStore& scratch,
                              uint32_t grip, std::vector<ElemPair>& pairs, FaceBoxMemo* boxes = nullptr,
                              const FacePlaceTable* places = nullptr);
// Joins the boxes of pieces that continue each other along S, then along T (same face,
// shape and origin), removing the joined records from scratch.
void mergeInsertedPieces(ElementStore& scratch, double tol, std::vector<ElemPair>& pairs);
// Phase 2 for one grip, on the unrefined surface: each scratch record of the grip goes to
// the first grip of the grip's combination (scaled by its weight), the further grips get
// records inheriting from it; the grip itself with weight 1 without a combination.
void distributeInsertedPieces(Geometry& surface, ElementStore& scratch,
                              const std::map<int32_t, Comb>& combs, uint32_t grip,
                              FaceBoxMemo* boxes = nullptr);
// The same for records given as the scratch table would hand them (grids already theirs).
void distributeInsertedRecords(Geometry& surface, const std::vector<FullElem>& records,
                               const std::map<int32_t, Comb>& combs, uint32_t grip,
                               FaceBoxMemo* boxes = nullptr);

} // namespace cx4
