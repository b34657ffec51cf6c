// The control points of a face's layout patches, summed from the blending-function pieces
// (Elems) that live on the face: plain pieces through their local knot vectors (the supports,
// which the layout also cuts its knot lines from), explicit pieces through their own patch
// grids, aliases folded into the piece before them. Also the grip combination patch of a patch.
#pragma once

#include "bfun/ElementRecords.h"
#include "cx4/mini_vector"
#include "foundation/Fingerprint.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace cx4 {

class BezierBasis;
class ElementStore;
class Geometry;
class PatchHandle;

// A plain Elem's box on the face (sMin, sMax, tMin, tMax) and its local knot vectors.
struct FaceElemSupport {
    double mBox[4] = {0.0, 0.0, 0.0, 0.0};
    mini_vector<double, 5> mSKnots;
    mini_vector<double, 5> mTKnots;
};

enum class ElemClass { Alias, Explicit, Implicit };

// One rule for the collecting and the filling walk, so both consume supports alike.
ElemClass classifyElem(const ElementStore& store, ElementIndex e);

// A face's Elems in the order its layout reads them: aliases that follow no piece first, in
// chain order; then each piece with the aliases after it, the pieces sorted by a key of what
// their records hold (kind, grip and its point, scale, box, shape and origin as stored), ties
// in chain order. The key leaves out the contents of explicit pieces' patch grids, which the
// filling may change. `ends`: where each group (of `keys`) ends in `elems`.
struct FaceElemOrder {
    std::vector<ElementIndex> elems;
    // Per Elem of elems, its patch grid (kNoElem when none), read once: an echo's is its
    // target's, and the lay reads it for the print and the knot lines alike.
    std::vector<uint32_t> grids;
    std::vector<Print128> keys;
    std::vector<std::size_t> ends;
    // By printFaceElems, one per group: its key and its patch grids' contents. A layout summed
    // in this order from groups with these prints is the same bit for bit.
    std::vector<Print128> prints;
};
void orderFaceElems(Geometry& surface, int32_t face, FaceElemOrder& order);
// The prints of Elems' patch grids, kept across the faces of one lay: an Elem's grid is read
// by every face its echoes lie on. Valid while grids are neither made nor dropped; raising a
// patch's orders clears it.
struct ElemGridPrints {
    std::vector<Print128> byGrid;
    int64_t elevations = -1;
};
void printFaceElems(Geometry& surface, FaceElemOrder& order, ElemGridPrints* memo = nullptr);
// The same from a memo filled by printElemGrids for this order, only read: threads may share it.
void printFaceElems(Geometry& surface, FaceElemOrder& order, const ElemGridPrints& filled);
// Fills the memo with the print of every Elem grid the orders read, the grids shared out on the
// parallel pool: a grid is read by many faces, and printing it is most of a face's print.
void printElemGrids(Geometry& surface, const std::vector<FaceElemOrder>& orders, ElemGridPrints& memo);

// Appends one support per plain Elem of elems (the face's, ordered), in that order, and writes
// the face's box (sMin, sMax, tMin, tMax; empty when the face has no parameter space). Without
// elems, the face's Elems in their layout order.
void collectFaceElemSupports(Geometry& surface, int32_t face, const std::vector<ElementIndex>& elems,
                             std::vector<FaceElemSupport>& supports, double faceBox[4]);
void collectFaceElemSupports(Geometry& surface, int32_t face, std::vector<FaceElemSupport>& supports,
                             double faceBox[4]);

// A face's Elem chain walked once for all its patches: each piece with its aliases summed, the
// plain pieces bucketed along one parameter direction and the explicit pieces along one of their
// own, so that a patch visits only the pieces whose box can meet it, in chain order. The sums are
// those of a walk over the whole chain, bit for bit: a skipped piece is one that would add nothing.
class FaceElemChain {
public:
    // Unbucketed, each patch visits every piece (for one patch, the cheaper). elems: the face's
    // Elems in their layout order (orderFaceElems); without, they are ordered here.
    FaceElemChain(Geometry& surface, int32_t face, const std::vector<ElementIndex>& elems,
                  const std::vector<FaceElemSupport>& supports, bool points, bool combinations,
                  bool bucketed = true);
    FaceElemChain(Geometry& surface, int32_t face, const std::vector<FaceElemSupport>& supports,
                  bool points, bool combinations, bool bucketed = true);
    ~FaceElemChain();
    FaceElemChain(const FaceElemChain&) = delete;
    FaceElemChain& operator=(const FaceElemChain&) = delete;

    // As fillPatchFromElems; a patch of another face gets a chain of its own.
    void fill(Geometry& surface, const PatchHandle& patch) const;

private:
    struct Piece;
    // Pieces placed by the range of one coordinate of the patch domain they can add to: a
    // patch whose coordinate falls in bucket b visits the pieces whose range meets b.
    struct Buckets {
        int32_t axis = 0; // 0: s, 1: t
        double origin = 0.0;
        double width = 0.0;
        int32_t count = 0;                // 0: nothing placed
        std::vector<uint32_t> placed;     // every placed piece, in chain order
        std::vector<uint32_t> start;      // bucket b holds items[start[b], start[b + 1])
        std::vector<uint32_t> items;

        int32_t of(double x) const;
        // The pieces of the bucket holding x (all placed ones for an x that is not finite).
        std::pair<const uint32_t*, const uint32_t*> at(double x) const;
    };
    bool reach(const Piece& p, int32_t axis, double tol, double& lo, double& hi) const;
    // The basis of knots as BezierBasis::find gives it, looked up once per knot vector of the
    // face: its pieces share a few (one per row and column of a plain grid).
    struct KnownBasis;
    const BezierBasis& basisOf(const mini_vector<double, 5>& knots) const;
    // The range on axis a of the domain start (plus tol) an explicit piece's cell search can
    // find a cell for; false for a piece every patch visits.
    bool gridRange(const Piece& p, int32_t a, double& lo, double& hi) const;
    template <typename Range>
    void place(Buckets& buckets, Range range, std::vector<uint8_t>& taken) const;
    void bucket(double tol);

    int32_t mFace = -1;
    double mTol = 0.0;
    bool mPoints = false;
    bool mCombinations = false;
    const std::vector<FaceElemSupport>* mSupports = nullptr;
    std::vector<Piece> mPieces;
    mutable std::vector<KnownBasis> mBases;
    std::vector<uint32_t> mAlways; // pieces every patch visits: odd knots, grids that do not rise
    Buckets mPlain;                // by the domain's upper end
    Buckets mGrids;                // explicit pieces, by the domain's lower end plus tol
};

// Adds every Elem's contribution into the patch's homogeneous points and/or its combination
// patch (created when missing). `supports` must come from the patch's owning face. Filling many
// patches of one face: use one FaceElemChain.
void fillPatchFromElems(Geometry& surface, const PatchHandle& patch,
                        const std::vector<FaceElemSupport>& supports, bool points, bool combinations);

// Gives the patch its combination patch when it has none.
void buildPatchCombs(Geometry& surface, int32_t patch);

} // namespace cx4
