// Walks the control points of a surface grip by grip from a starting grip in one compass
// direction, reporting the knot interval each step covers. The blending functions infer knot
// vectors with it; the combination cache, exact insertion and patch building walk with it too.
#pragma once

#include "foundation/GripPos.h"
#include "navigation/MeshWalker.h"
#include "grips/GripHandle.h"

#include <cstdint>

namespace cx4 {

class CorvexSurface;
class FnGrip;

// Inside the sectors of a vertex's compound grip a step moves from cell to cell and covers no
// knot distance; elsewhere it drives the embedded mesh walker from vertex to vertex and covers
// the mesh walker's step. Pos is relative to the vertex (or edge) the mesh walker stands on.
// The walker is valid while its mesh walker is; every failure shows as an invalid walker, a
// current grip of -1 or no next direction. It owns nothing and is not valid across an edit.
class GripWalker {
public:
    // Start types of start().
    static constexpr int32_t kOpposite = 0;  // facing away from compass index a
    static constexpr int32_t kNext = 1;      // a + 1
    static constexpr int32_t kAlong = 2;     // a
    static constexpr int32_t kPrevious = 3;  // a - 1

    // Invalid, on no surface.
    GripWalker() = default;
    // From the grip, then start(grip, a, startType).
    GripWalker(const CorvexSurface* surface, int32_t grip, int32_t compass, int32_t startType,
               int32_t bias);
    GripWalker(const GripHandle& grip, int32_t compass, int32_t startType, int32_t bias);
    // From the grip, then startAtGrip(grip, a).
    GripWalker(const CorvexSurface* surface, int32_t grip, int32_t compass, int32_t bias);
    GripWalker(const GripHandle& grip, int32_t compass, int32_t bias);

    // 1: through a vertex without a straight-ahead heading continue at back direction - 2;
    // 2: at back direction + 2; anything else: no preference.
    void setBias(int32_t bias) { Bias = bias; }
    // At the grip's vertex, facing a direction derived from compass index a by the start type.
    void start(const GripHandle& grip, int32_t compass, int32_t startType);
    // At the grip's vertex facing compass index a; returns the new Side.
    int32_t startAtGrip(const GripHandle& grip, int32_t compass);
    // One grip position on; LastStep is the knot interval covered.
    void step();
    // A new walker at the current grip heading one compass step left of this one.
    GripWalker turned() const;
    // The grip at Pos of the current vertex; index -1 when the identity is lost or the walker
    // stands on no vertex.
    GripHandle currentGrip() const;
    // The compass size of the current vertex (cached), 4 off a vertex.
    int32_t valenceHere() const;
    // The compass index in which the next move leaves the current vertex; -1 for none.
    int32_t nextDirection() const;
    // How the heading relates to Pos (0, 1 or 2); a heading that does not fit Pos leaves the
    // walker invalid.
    int32_t computeSide();

    bool isValid() const { return Walker.isValid(); }
    const GripPos& getPos() const { return Pos; }
    int32_t getBias() const { return Bias; }
    int32_t getSide() const { return Side; }
    bool hasGrip() const { return HasGrip; }
    double getLastStep() const { return LastStep; }
    const MeshWalker& getWalker() const { return Walker; }

private:
    // Pos, Bias and the start flags of the grip constructors.
    void initFromGrip(const GripHandle& grip, int32_t bias);
    // The vertex the mesh walker stands on; -1 on an edge or when invalid.
    int32_t currentVertex() const;
    // At vert, the vertex the mesh walker stands on, read once by the caller.
    void refreshValence(int32_t vert) const;
    int32_t valenceAt(int32_t vert) const;
    int32_t nextDirectionAt(int32_t vert) const;
    int32_t heading() const { return Walker.getCompassIndex(0); }
    int32_t backDirection() const { return Walker.getCompassIndex(2); }
    // Faces compass index c at the vertex with the turn code and recomputes Side.
    void faceAt(const VertHandle& vert, int32_t compass, int32_t code);
    // Drops the mesh walker: invalid, on no surface.
    void dropWalker() { Walker = MeshWalker(); }
    // Carries Pos to the vertex the mesh walker arrived at.
    void arriveAtVertex(const FnGrip& grips, int32_t arrival, int32_t grip, int32_t spanBefore,
                        int32_t spanAfter, int32_t lane);

    GripPos Pos;
    int32_t Bias = 0;
    int32_t Side = 0;
    MeshWalker Walker;
    mutable int32_t CachedVersion = 0;
    mutable int32_t CachedValence = 0;
    mutable int32_t CachedVert = -1;
    bool HasGrip = false;
    double LastStep = 0.0;
};

// Whether compass index c at the vertex points into a sector without a face (off the mesh).
// Along a boundary edge the answer is false. False at vertices without a regular orientation.
bool isCompassOffMesh(const CorvexSurface* surface, int32_t vert, int32_t compass);

} // namespace cx4
