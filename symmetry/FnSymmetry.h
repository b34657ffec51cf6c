// The accessor through which the kernel reads and edits the symmetries of a surface: partner
// queries, orbits, chain ends, copy indices and isolation under symmetry i, and the edits of
// partners, planes and the symmetry list, each recorded into a cx4::TopologyManip. Built on
// the stack for one operation; it caches the extension against the surface's change counter.
#pragma once

#include "cx4/Point"
#include "grips/GripMove.h"

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class CorvexSurface;
class ExSymmetry;
class Geometry;
class Matrix4;
class SymmetryBase;
class TopologyManip;

// Terms: symmetry i is active when the surface has the extension, its remove mark is clear
// and i, read as unsigned, is below the symmetry count. n is symmetry i's copy count. The
// orbit of e is e and its forward partners, at most n members, up to the first -1; it is full
// with exactly n members. The chain end follows partners one way, at most n steps; the
// backward one is the root. Walks never go beyond n steps.
class FnSymmetry {
public:
    explicit FnSymmetry(Geometry& surface) : mSurface(&surface) {}

    Geometry* surface() const { return mSurface; }
    // Null without an extension.
    ExSymmetry* getExtension() const;
    // Presumes the extension exists (0 without one).
    int32_t getSymmetryCount() const;
    bool isSymmetryActive(int32_t i) const;
    // Null when symmetry i is not active.
    SymmetryBase* getSymmetry(int32_t i) const;

    // The partner in that direction; -1 for element -1 or an inactive symmetry.
    int32_t getVertReflection(int32_t vert, bool forward, int32_t i) const;
    int32_t getEdgeReflection(int32_t edge, bool forward, int32_t i) const;
    int32_t getFaceReflection(int32_t face, bool forward, int32_t i) const;
    // A partner in either direction.
    bool hasVertReflection(int32_t vert, int32_t i) const;
    bool hasEdgeReflection(int32_t edge, int32_t i) const;
    bool hasFaceReflection(int32_t face, int32_t i) const;
    // Appends the orbit to out (out is not cleared).
    void collectVertOrbit(int32_t vert, std::vector<int32_t>& out, int32_t i) const;
    void collectEdgeOrbit(int32_t edge, std::vector<int32_t>& out, int32_t i) const;
    void collectFaceOrbit(int32_t face, std::vector<int32_t>& out, int32_t i) const;
    bool hasFullVertOrbit(int32_t vert, int32_t i) const;
    bool hasFullEdgeOrbit(int32_t edge, int32_t i) const;
    bool hasFullFaceOrbit(int32_t face, int32_t i) const;
    // -1 for element -1, an inactive symmetry or an isolated element.
    int32_t getEdgeChainEnd(int32_t edge, bool forward, int32_t i) const;
    int32_t getFaceChainEnd(int32_t face, bool forward, int32_t i) const;
    int32_t getRootEdge(int32_t edge, int32_t i) const { return getEdgeChainEnd(edge, false, i); }
    int32_t getRootFace(int32_t face, int32_t i) const { return getFaceChainEnd(face, false, i); }
    // Backward steps to the root; 0 for a root or a self partner, -1 without partners.
    int32_t getEdgeCopyIndex(int32_t edge, int32_t i) const;
    int32_t getFaceCopyIndex(int32_t face, int32_t i) const;
    // A live face in the isolated set; a live edge all of whose faces are (an edge without a
    // face counts as isolated).
    bool isEdgeIsolated(int32_t edge, int32_t i) const;
    bool isFaceIsolated(int32_t face, int32_t i) const;
    // A corner of the face whose vertex or edge is -1 or has no partner.
    bool hasUnreflectedCorner(int32_t face, int32_t i) const;
    // An edge of the face (met at one corner only) with a full orbit, and one of its end
    // vertices with a full orbit.
    bool findSeed(int32_t face, int32_t& edge, int32_t& vert, int32_t i) const;
    // Whether some symmetry maps the edge onto itself, tried from the last symmetry down;
    // followToRoot goes on from the root where the orbit is not full and leaves that root in
    // edge.
    bool isEdgeOnSymmetryPlane(int32_t& edge, bool followToRoot) const;
    bool isFaceOnSymmetryPlane(int32_t& face) const;

    // Edits. The setters record only a real change and answer false without an extension or
    // for i not below the symmetry count (the remove mark is not asked).
    bool setVertReflection(TopologyManip& manip, int32_t vert, int32_t partner, bool forward,
                           int32_t i);
    bool setEdgeReflection(TopologyManip& manip, int32_t edge, int32_t partner, bool forward,
                           int32_t i);
    bool setFaceReflection(TopologyManip& manip, int32_t face, int32_t partner, bool forward,
                           int32_t i);
    // Under every symmetry, both partners of the element and of every element chained to it.
    void clearVertReflections(TopologyManip& manip, int32_t vert);
    void clearEdgeReflections(TopologyManip& manip, int32_t edge);
    void clearFaceReflections(TopologyManip& manip, int32_t face);
    // Links the orbit copy by copy (never the last back to the first); false, recording
    // nothing, when symmetry i is not active or the orbit does not have n members.
    bool setVertReflectionCycle(TopologyManip& manip, std::vector<int32_t> orbit, int32_t i);
    bool setEdgeReflectionCycle(TopologyManip& manip, std::vector<int32_t> orbit, int32_t i);
    bool setFaceReflectionCycle(TopologyManip& manip, std::vector<int32_t> orbit, int32_t i);
    // Removes symmetries 0 to k; nothing when symmetry k is not active.
    void removeLeadingSymmetries(TopologyManip& manip, int32_t k);
    // Maps every symmetry's frame by m.
    void setSymmetryPlane(TopologyManip& manip, const Matrix4& m);

    // Vertices and flags in the copies of symmetry i. A flag is (vertex, edge at it, face on
    // the edge); its copy comes from the first of them that the symmetry does not map onto
    // itself. Missing images are -1.
    int32_t getVertChainEnd(int32_t vert, bool forward, int32_t i) const;
    int32_t getRootVert(int32_t vert, int32_t i) const { return getVertChainEnd(vert, false, i); }
    int32_t getVertCopyIndex(int32_t vert, int32_t i) const;
    // Some symmetry maps the vertex onto itself, tried from the last symmetry down to the
    // first under which its orbit is not full.
    bool isVertOnSymmetryPlane(int32_t vert) const;
    int32_t getFlagCopyIndex(int32_t vert, int32_t edge, int32_t face, int32_t i) const;
    // The flag's image in the next (forward) or previous copy.
    void reflectFlag(int32_t vert, int32_t edge, int32_t face, int32_t& outVert, int32_t& outEdge,
                     int32_t& outFace, bool forward, int32_t i) const;
    // The flag's image in the first copy.
    void getFlagImage(int32_t vert, int32_t edge, int32_t face, int32_t& outVert,
                      int32_t& outEdge, int32_t& outFace, int32_t i) const;
    // Whether a weld of the two vertices can be repeated at every image / can join the copies.
    bool canWeldSymmetrically(int32_t a, int32_t b) const;
    bool canWeldAcrossCopies(int32_t a, int32_t b) const;
    // Every grip an image of the grip reaches, in ascending grip order, each moving to the
    // mean of the images of target that reach it (the grip itself included).
    void getSymmetricGripMoves(int32_t grip, const Point<3, double, 1>& target,
                               std::vector<GripMove>& out) const;
    void appendSymmetricGripMoves(int32_t grip, std::vector<int32_t>& out) const;
    void collectSymmetricGripSet(int32_t grip, std::set<int32_t>& out) const;

    // Upkeep after a topology edit, recorded into the edit's transaction: every symmetry
    // rebuilt, last to first; the first one that no longer holds goes with every symmetry
    // before it.
    void updateSymmetries(TopologyManip& manip);
    // Inside an upkeep batch (SymmetryUpkeepBatch.h): the partners missing round the vertices
    // after a local edit, derived from the faces near them that kept theirs; whether the
    // symmetries still hold is left to the batch's update. Outside one: updateSymmetries.
    void updateSymmetriesNear(TopologyManip& manip, const std::set<int32_t>& verts);
    // False when symmetry i no longer holds (or is not active).
    bool rebuildSymmetry(TopologyManip& manip, int32_t i);
    // Derives missing partners outwards from start over the faces in mark (one entry per face
    // slot); false when an inconsistency shows the symmetry is lost.
    bool rebuildReflections(TopologyManip& manip, int32_t start, const std::vector<bool>& mark,
                            int32_t i);
    // Isolates the faces and all their images from symmetry i.
    void isolateFaces(TopologyManip& manip, const std::set<int32_t>& faces, int32_t i);
    // A live vertex every face round which is isolated from symmetry i.
    bool isVertIsolated(int32_t vert, int32_t i) const;
    void removeSymmetryExtension(TopologyManip& manip);

protected:
    // The extension, looked up again when the surface's change counter moved.
    ExSymmetry* extension() const;
    // The surface's mesh; null for another kind of geometry.
    const CorvexSurface* mesh() const;
    // Element kinds through one set of walks: 0 edge, 1 face, 3 vertex.
    int32_t reflection(int32_t kind, int32_t element, bool forward, int32_t i) const;
    void collectOrbit(int32_t kind, int32_t element, std::vector<int32_t>& out, int32_t i) const;
    bool hasFullOrbit(int32_t kind, int32_t element, int32_t i) const;
    int32_t chainEnd(int32_t kind, int32_t element, bool forward, int32_t i) const;
    int32_t copyIndex(int32_t kind, int32_t element, int32_t i) const;
    bool setReflection(int32_t kind, TopologyManip& manip, int32_t element, int32_t partner,
                       bool forward, int32_t i);
    void clearReflections(int32_t kind, TopologyManip& manip, int32_t element);
    bool setReflectionCycle(int32_t kind, TopologyManip& manip, std::vector<int32_t>& orbit,
                            int32_t i);
    bool isIsolated(int32_t kind, int32_t element, int32_t i) const;
    // The faces symmetry i's upkeep walks over (all live faces for the last symmetry, else
    // those with a full orbit under the next that it does not isolate), and their count.
    std::vector<bool> upkeepMark(int32_t i, int64_t& marked) const;

private:
    Geometry* mSurface;                  // not owned
    mutable ExSymmetry* mSymmetry = nullptr; // cached, not owned
    mutable int32_t mStamp = 0;
};

} // namespace cx4
