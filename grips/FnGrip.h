// The accessor through which the kernel reads and changes a surface's grips: grip points,
// the binding of grips to vertices, compound-grip positions, the undoable grip edits, and the
// positions and spoke counts of vertices with compound grips. Built on the stack per use.
#pragma once

#include "cx4/Point"
#include "foundation/GripPos.h"
#include "geometry/Comb.h"
#include "grips/CompoundGrip.h"
#include "grips/ExGrip.h"
#include "grips/GripMove.h"
#include "surface/ElementHandles.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class Geometry;
class Matrix4;
class TopologyManip;

// Caches the grip extension (type id 0) until the surface's change counter moves, so that
// repeated queries cost one comparison. Without an odd-grip map grip v is the primary grip of
// vertex v. A vertex argument of a compound-grip query names a vertex of the surface; sectors
// are taken modulo the compound grip's valence wherever an array is read, so no query reads
// outside the compound grip.
class FnGrip {
public:
    using GripPoint = Point<3, double, 1>;

    explicit FnGrip(Geometry& surface) : mSurface(&surface) {}
    // For reading only: the edits change the surface.
    explicit FnGrip(const Geometry& surface) : mSurface(const_cast<Geometry*>(&surface)) {}

    Geometry* surface() const { return mSurface; }

    // Grips and their vertices.
    ExGrip* getExtension() const;
    bool hasGrips() const { return getExtension() != nullptr; }
    // Slots of the point list, deleted ones included; 0 without a grip extension.
    int32_t getGripCount() const;
    bool isGripAlive(int32_t grip) const;
    // The zero point without a grip extension or for an index that names no slot.
    GripPoint getGripPoint(int32_t grip) const;
    // -1 without a grip extension; the grip itself without an odd-grip map.
    int32_t getGripVert(int32_t grip) const;
    // The primary grip; -1 without a grip extension or for vertex -1.
    int32_t getVertGrip(int32_t vert) const;
    GripPoint getVertPoint(int32_t vert) const;
    bool isPrimaryGrip(int32_t grip) const;

    // Compound grips; without one each answers the value of a plain vertex.
    const CompoundGrip& getCompoundGrip(int32_t vert) const;
    bool hasCompoundGrip(int32_t vert) const { return getCompoundGrip(vert).Valence != 0; }
    int32_t getCompoundValence(int32_t vert) const { return getCompoundGrip(vert).Valence; }
    // The compound grip's entries plus the primary grip; 1 without.
    int32_t getVertGripCount(int32_t vert) const;
    // Positions on spoke s counting the vertex.
    int32_t getSpokeSize(int32_t vert, int32_t spoke) const;
    // The J values of sector s; 1 when its far corner is empty.
    int32_t getSectorWidth(int32_t vert, int32_t sector) const;
    // Grip positions across the blocks beside spoke s.
    int32_t getSectorSpan(int32_t vert, int32_t spoke) const;
    // The place of pos on the row of grips that crosses spoke s, counted from the far side of
    // that row or from its near side. pos must lie in one of the four sectors beside the
    // spoke (reported otherwise, and taken as the vertex itself).
    int32_t getSpanOffset(int32_t vert, const GripPos& pos, int32_t spoke, bool fromFar) const;
    bool isValidGripPos(int32_t vert, int32_t sector, int32_t i, int32_t j) const;
    bool isValidGripPos(int32_t vert, const GripPos& pos) const
    {
        return isValidGripPos(vert, pos.Sector, pos.I, pos.J);
    }
    bool isValidGripPos(const VertHandle& vert, const GripPos& pos) const
    {
        return isValidGripPos(vert.index(), pos);
    }
    GripPos getSpokeEnd(int32_t vert, int32_t spoke) const;
    GripPos getSectorCorner(int32_t vert, int32_t sector) const;
    GripPos getSectorCorner(VertHandle vert, int32_t sector) const
    {
        return getSectorCorner(vert.index(), sector);
    }
    GripPos getPrevSectorCorner(int32_t vert, int32_t sector) const;
    // (0, 0, 0) for a primary grip and for a grip the vertex's compound grip does not hold.
    GripPos getGripPos(int32_t grip) const;
    // The grip at a position of the vertex (possibly -1, an empty position); -1 as well for
    // a position that isValidGripPos rejects.
    int32_t getGripAt(int32_t vert, int32_t sector, int32_t i, int32_t j) const;
    int32_t getGripAt(int32_t vert, const GripPos& pos) const
    {
        return getGripAt(vert, pos.Sector, pos.I, pos.J);
    }
    int32_t getSpokeEndGrip(int32_t vert, int32_t spoke) const;
    int32_t getSectorCornerGrip(int32_t vert, int32_t sector) const;
    int32_t getPrevSectorCornerGrip(int32_t vert, int32_t sector) const;
    int32_t getSectorCornerGripOf(int32_t vert, int32_t sector) const
    {
        return getSectorCornerGrip(vert, sector);
    }
    // Where the grip lies on the row of grips crossing the spoke of the edge at the grip's
    // vertex; 0 at a vertex without a compound grip. The edge must leave that vertex.
    int32_t getGripOffsetAlongEdge(int32_t grip, int32_t edge) const;
    int32_t getGripOffsetAlongEdge(int32_t grip, const EdgeHandle& edge) const
    {
        return getGripOffsetAlongEdge(grip, edge.index());
    }
    // The grip's position among an edge's positions, as refinement numbers them: the place
    // along the edge measured from the side of the edge's own link.
    int32_t getEdgePosition(int32_t grip, const EdgeHandle& edge) const
    {
        return getGripOffsetAlongEdge(grip, edge.index());
    }
    // The compound-grip sector of the edge at the grip's vertex (its compass index there,
    // modulo the compound grip's valence); 0 without a compound grip or when the edge does not
    // leave that vertex.
    int32_t getEdgeSector(int32_t grip, int32_t edge) const;

    // Edits, each recorded in the caller's transaction (FnGripEdits.cpp). Vertex and grip -1
    // mean none.
    // The grip is created at the wanted index (in) when that slot is free, else at the next
    // free slot after it; the index used is written back and returned. With a vertex it
    // becomes that vertex's grip: its primary grip through the odd-grip map, or grip v itself
    // while the surface has no map and slot v is free.
    int32_t createGrip(TopologyManip& manip, const GripPoint& point, int32_t vert, int32_t& grip);
    int32_t createGripForVert(TopologyManip& manip, const GripPoint& point, int32_t vert,
                              int32_t& grip);
    int32_t createGripAtComb(TopologyManip& manip, const Comb& comb, int32_t vert, int32_t& grip);
    // Also unbinds the grip from its vertex. A grip that is not alive (-1 included) is left.
    void deleteGrip(TopologyManip& manip, int32_t grip);
    // True when a record was made (the point differs in some member).
    bool moveGrip(TopologyManip& manip, int32_t grip, const GripPoint& point);
    void moveGripLogged(TopologyManip& manip, int32_t grip, const GripPoint& point);
    void moveGripsLogged(TopologyManip& manip, const std::vector<GripMove>& moves);
    void setGripToComb(TopologyManip& manip, int32_t grip, const Comb& comb);
    // Every combination is evaluated before the first grip moves.
    void setGripsToCombs(TopologyManip& manip, const std::vector<GripCombMove>& moves);
    // Every live grip times the matrix, w included; nothing for a near identity.
    void transformGrips(TopologyManip& manip, const Matrix4& matrix);
    // With an active symmetry every image of the grip moves to the image of the point. The
    // symmetry subsystem does these two (symmetry/SymmetricGripEdits.h, through the service of
    // grips/GripServices.h).
    void moveGripSymmetric(TopologyManip& manip, int32_t grip, const GripPoint& point);
    // Of a grip and its images the first one listed decides the move.
    void moveGripsSymmetric(TopologyManip& manip, const std::vector<GripMove>& moves);
    // Makes grip the primary grip of vert and vert the vertex of grip, creating the odd-grip
    // map when there is none.
    void bindGripToVert(TopologyManip& manip, int32_t vert, int32_t grip,
                        int32_t gripExtensionId = 0);
    // The map with every live grip bound to the vertex of its own index; nothing when the
    // extension has a map already.
    void createOddGripMap(TopologyManip& manip, int32_t gripExtensionId = 0);
    void setCompoundGrip(TopologyManip& manip, int32_t vert, const CompoundGrip& compound);
    // Deletes the compound grip's live grips and empties it.
    void removeCompoundGrip(TopologyManip& manip, int32_t vert);
    // Logs the vertex's change, then removeCompoundGrip.
    void releaseCompoundGrip(TopologyManip& manip, int32_t vert);
    void mirrorVertCompoundGrip(TopologyManip& manip, int32_t vert);
    // dest = source with sector i moved to sector i - shift (modulo the valence).
    static void rotateCompoundGrip(const CompoundGrip& source, CompoundGrip& dest, int32_t shift);
    // dest = source turning the other way round: spoke i to spoke -i, sector i to sector
    // V - 1 - i, I and J exchanged.
    static void mirrorCompoundGrip(const CompoundGrip& source, CompoundGrip& dest);

    // Compound-grip reshaping (FnGripReshape.cpp): one spoke length changes, grips that stay
    // keep their index, grips that fall out are deleted, new positions get new grips, and the
    // new compound grip is recorded. Spokes are compass indices taken modulo the valence.
    // resizeSpoke places new grips at copies of their nearest old grips; no interior grip is
    // made in a sector said to be faceless (sector `spoke`, or the one before it). A compound
    // grip whose valence is not the vertex's is reported and left. Throws cxex for a spoke
    // length that model text could not hold (800 or more).
    void resizeSpoke(TopologyManip& manip, int32_t vert, int32_t valence, int32_t spoke,
                     int32_t delta, bool sectorFaceless, bool prevSectorFaceless);
    void resizeSpoke(TopologyManip& manip, const VertHandle& vert, int32_t spoke, int32_t delta,
                     bool sectorFaceless, bool prevSectorFaceless);
    // Grows (count > 0) one grip at a time and places each row it adds where the mesh round
    // the vertex puts it; shrinks (count < 0) keeping the surviving grips where they are.
    void reshapeSpoke(TopologyManip& manip, const VertHandle& vert, int32_t spoke, int32_t count);
    // Brings the spoke and each of its symmetric images to the spoke's length plus count.
    void reshapeSpokeSymmetric(TopologyManip& manip, const VertHandle& vert, int32_t spoke,
                               int32_t count);
    // Brings the spokes that bound the faces on either side of the edge to length 1. The edge
    // must leave the vertex.
    void resetSpokesBesideEdge(TopologyManip& manip, const VertHandle& vert, int32_t edge);

    // Positions and spoke counts of vertices (FnGripPositions.cpp).
    // The combination of grips where the vertex lies: its primary grip, except at an oriented
    // vertex with a four-spoke compound grip whose grid has no middle grip.
    Comb getVertComb(int32_t vert) const;
    GripPoint getVertPosition(int32_t vert) const;
    // Grips across the edge at each end (1 at an end without a compound grip); wide counts
    // the whole row through the spoke.
    void getEdgeSpoke(int32_t edge, int32_t& countAtSecondEnd, int32_t& countAtFirstEnd,
                      bool wide) const;
    int32_t getEdgeSpokeMax(int32_t edge, bool wide) const;
    int32_t getEdgeSpokeMin(int32_t edge, bool wide) const;
    // Whether the compound grip has grips off its spokes.
    bool hasInteriorCompoundGrips(int32_t vert) const;
    // Whether some sector of the compound grip holds more than one grip (its spoke length
    // times its column count); false without a compound grip.
    bool hasWideSector(int32_t vert) const;

    Comb getVertComb(const VertHandle& vert) const { return getVertComb(vert.index()); }
    GripPoint getVertPosition(const VertHandle& vert) const { return getVertPosition(vert.index()); }
    void getEdgeSpoke(const EdgeHandle& edge, int32_t& countAtSecondEnd, int32_t& countAtFirstEnd,
                      bool wide) const
    {
        getEdgeSpoke(edge.index(), countAtSecondEnd, countAtFirstEnd, wide);
    }
    int32_t getEdgeSpokeMax(const EdgeHandle& edge, bool wide) const
    {
        return getEdgeSpokeMax(edge.index(), wide);
    }
    int32_t getEdgeSpokeMin(const EdgeHandle& edge, bool wide) const
    {
        return getEdgeSpokeMin(edge.index(), wide);
    }
    bool hasInteriorCompoundGrips(const VertHandle& vert) const
    {
        return hasInteriorCompoundGrips(vert.index());
    }

private:
    OddGripMap* oddGripMap() const;
    bool isFourSpokeVertex(int32_t vert) const;
    Comb interiorVertComb(int32_t vert) const;
    int32_t edgeSpokeAt(int32_t edge, int32_t vert, bool wide) const;

    mutable ExGrip* mExtension = nullptr;
    mutable int32_t mStamp = 0; // the change counter is never 0: the first query looks up
    Geometry* mSurface;
};

// Compass index of a compass direction and back: 0 -> 0, 1 -> 3, 2 -> 2, 3 -> 1; anything
// else gives INVALID_DIRECTION.
int32_t directionToCompass(int32_t direction);
// (a + b) mod n in 0 .. n-1; 0 when n is not positive.
int32_t cyclicAdd(int32_t a, int32_t n, int32_t b);

} // namespace cx4
