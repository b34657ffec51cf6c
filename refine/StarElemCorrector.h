// Rewrites a grip's Elems on the faces of star regions after the regular placement: cuts the
// grip's function by knot insertion next to a star vertex, or rebuilds it from small local
// pieces, weighting each piece as the star region's combinations weight the grip. The
// blending-function rebuild runs one corrector per grip whose support reaches a star region.
#pragma once

#include "bfun/ElementRecords.h"
#include "foundation/SortedVector.h"
#include "refine/CombCache.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;
class KnotVector;

class StarElemCorrector {
public:
    // A fresh combination cache on the surface, recording the knot intervals it measures.
    explicit StarElemCorrector(CorvexSurface& surface);
    virtual ~StarElemCorrector() = default;
    StarElemCorrector(const StarElemCorrector&) = delete;
    StarElemCorrector& operator=(const StarElemCorrector&) = delete;

    // Chooses the correction from the ring faces round the grip's vertex and runs it. Only
    // Elems of the grip on regionFaces change. A vertex with four compass slots but no
    // regular orientation is left alone: its compass has no start.
    void correctGrip(uint32_t grip, const sorted_vector<uint32_t>& regionFaces,
                     const sorted_vector<uint32_t>& ringFaces);

    // The cases are virtual so that a caller can watch or replace one.
    // One ring face, the face of compass index c: the grip's function is cut into quarters
    // towards that face when the face's combination weights the grip differently.
    virtual void correctDiagonal(uint32_t grip, const sorted_vector<uint32_t>& regionFaces, int32_t c);
    // Two neighbouring ring faces, the first at compass index c, the spoke between them
    // pointing at the star vertex.
    virtual void correctSpoke(uint32_t grip, const sorted_vector<uint32_t>& regionFaces, int32_t c);
    // A regular vertex with any other pattern of ring faces: corner, spoke and centre pieces.
    // Elems are left as they are where a piece cannot be made (a T-junction or boundary
    // vertex, a spoke without grips across it).
    virtual void rebuildRegular(uint32_t grip, const sorted_vector<uint32_t>& regionFaces);
    // A vertex that is itself extraordinary: three face and two edge pieces per sector.
    virtual void rebuildIrregular(uint32_t grip, const sorted_vector<uint32_t>& regionFaces);

    CombCache& combCache() { return mCombCache; }

    // One piece to place: where, which shape, what weight.
    struct Piece {
        ElemOrigin origin;
        const KnotVector* knots = nullptr;
        double weight = 0.0;
    };

private:
    // One link round a vertex with its compass index.
    struct RingLink {
        int32_t link = -1;
        int32_t face = -1;
        int32_t edge = -1;
        int32_t compass = 0;
    };
    struct Ring {
        std::vector<RingLink> links; // from the OrientLink on, in compass order
        int32_t compassSize = 0;
        bool oriented = false; // a regular direction gave the start compass index
        // The link whose compass slots cover c; null when none does.
        const RingLink* covering(int32_t c) const;
    };
    Ring ringOf(int32_t vert) const;

    // The pieces in order on e's face: the first accepted one moves e, later accepted ones
    // become new Elems; e is removed when none is accepted.
    void placePieces(ElementIndex e, uint32_t grip, const std::vector<Piece>& pieces);
    // The grip's Elems on regionFaces, read before any of them changes.
    std::vector<ElementIndex> gripElemsOn(uint32_t grip, const sorted_vector<uint32_t>& faces);
    // The grip's Elems on the face, in the face's chain order.
    std::vector<ElementIndex> faceElemsOf(uint32_t grip, uint32_t face);
    double gripWeight(const Comb* comb, uint32_t grip) const;

    CorvexSurface* mSurface;
    CombCache mCombCache;
};

} // namespace cx4
