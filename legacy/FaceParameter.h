// A point of the older mesh's surface addressed by a face and (s, t) in that face's frame,
// carried into a neighbour's frame or off the rim of a border, virtual or degenerate face; and
// the pair of such points the fitter keeps for one surface point on two meshes.
#pragma once

#include "legacy/LegacyIndices.h"
#include "legacy/Vertex.h"

#include <cstdint>

namespace cx {

class Corvex;
struct ParamPointSet;

struct FaceParameter {
    FaceParameter() = default;
    FaceParameter(double sIn, double tIn, uint32_t faceIn, uint32_t tagIn = 0)
        : s(sIn)
        , t(tIn)
        , face(faceIn)
        , side(tagIn)
    {
    }

    bool isValid() const { return face != NO_FACE; }
    void invalidate() { face = NO_FACE; }
    // Undoes a frame change: (s, t) := R_B^-1(s - u0, t - v0) on face f; answers code.
    int32_t toLocalFrame(uint32_t f, double u0, double v0, int32_t code);
    // The same point in the frame of neighbouring face f; unset when f is no neighbour.
    FaceParameter mapToFace(uint32_t f, const Corvex& mesh) const;
    // A point on the rim of a border, virtual or degenerate face moves into the regular face
    // across that rim; true when the point ends on a regular face.
    bool moveToRegularFace(const Corvex& mesh);
    // The grid cell holding the point and its local coordinates in it; false without cells.
    bool locateInGrid(Corvex& mesh, uint32_t& cell, double& u, double& v) const;
    // The surface point through the cell's patch; out unchanged for an unset point or a face
    // without cells.
    void evaluate(Corvex& mesh, Vertex::Point& out) const;
    // As evaluate, and also out unchanged while the mesh's surface awaits its calculation.
    void evaluatePoint(Vertex::Point& out, Corvex& mesh) const;

    bool operator==(const FaceParameter&) const = default;

    double s = 0.0;
    double t = 0.0;
    uint32_t face = NO_FACE;
    uint32_t side = 0; // the tag; every operation here sets it to 0
};

struct FaceParameterPoint {
    void setSecond(const FaceParameter& value) { second = value; }
    bool isComplete() const { return first.isValid() && second.isValid(); }
    // Fills the one unset position: first carried forwards through every range list of the
    // store, then settled onto later (when given); or second carried backwards, then settled
    // onto earlier. A point with both or neither position set stays.
    void complete(const ParamPointSet& store, const Corvex* earlier, const Corvex* later);

    FaceParameter first;
    FaceParameter second;
};

} // namespace cx
