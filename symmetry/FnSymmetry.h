// The accessor through which the kernel reads and edits the symmetries of a surface: partner
// queries, orbits, chain ends, copy indices and isolation under symmetry i, and the edits of
// partners, planes and the symmetry list, each recorded into a cx4::TopologyManip. Built on
// the stack for one operation; it caches the extension against the surface's change counter.
#pragma once

#include <cstdint>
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

private:
    Geometry* mSurface;                  // not owned
    mutable ExSymmetry* mSymmetry = nullptr; // cached, not owned
    mutable int32_t mStamp = 0;
};

} // namespace cx4
