// The edge record of the older mesh cx::Corvex: two end vertices, the faces on its two sides
// and the index of its knot interval. Edge records are not oriented along their faces.
#pragma once

#include "legacy/LegacyIndices.h"

#include <cstdint>

namespace cx {

class Corvex;

struct Edge {
    uint32_t vertex(uint32_t side) const { return mVertex[side & 1u]; }
    uint32_t face(uint32_t side) const { return mFace[side & 1u]; }
    void setVertex(uint32_t side, uint32_t v) { mVertex[side & 1u] = v; }
    void setFace(uint32_t side, uint32_t f) { mFace[side & 1u] = f; }
    uint32_t knotIndex() const { return mInterval; }
    void setKnotIndex(uint32_t k) { mInterval = k; }
    // The interval value at the knot index (a cxex for an index outside the mesh's table).
    double knotInterval(const Corvex& mesh) const;

    bool hasVertex(uint32_t v) const { return mVertex[0] == v || mVertex[1] == v; }
    bool hasFace(uint32_t f) const { return mFace[0] == f || mFace[1] == f; }
    bool runsFrom(uint32_t a, uint32_t b) const { return mVertex[0] == a && mVertex[1] == b; }
    bool joins(uint32_t a, uint32_t b) const { return runsFrom(a, b) || runsFrom(b, a); }
    // Vertex 1 when vertex 0 is v, else vertex 0 (v is not checked).
    uint32_t otherVertex(uint32_t v) const { return mVertex[0] == v ? mVertex[1] : mVertex[0]; }
    // The face on the other side of face; when face is on neither side the debug channel
    // says so and face 0 is answered.
    uint32_t otherFace(uint32_t face) const;
    void replaceVertex(uint32_t from, uint32_t to)
    {
        if (mVertex[0] == from)
            mVertex[0] = to;
        else if (mVertex[1] == from)
            mVertex[1] = to;
    }
    // Face 0 when it is from, else face 1, unchecked.
    void replaceFace(uint32_t from, uint32_t to) { mFace[mFace[0] == from ? 0 : 1] = to; }
    uint32_t sharedVertex(const Edge& other) const
    {
        return other.hasVertex(mVertex[0]) ? mVertex[0] : other.hasVertex(mVertex[1]) ? mVertex[1] : NO_VERTEX;
    }
    uint32_t sharedFace(const Edge& other) const
    {
        return other.hasFace(mFace[0]) ? mFace[0] : other.hasFace(mFace[1]) ? mFace[1] : NO_FACE;
    }

    bool isVirtual() const { return !isRealVertex(mVertex[0]) || !isRealVertex(mVertex[1]); }
    bool isUnused() const
    {
        return !isRealVertex(mVertex[0]) && !isRealVertex(mVertex[1]) && mFace[0] == NO_FACE && mFace[1] == NO_FACE;
    }
    // A side without a face, or with a virtual face.
    bool isBorder(const Corvex& mesh) const;
    // A side whose face is no border face and has a knot grid of at least one cell.
    bool hasExtractedFace(const Corvex& mesh) const;
    // The side face that is virtual or has a real corner beside a virtual edge; NO_FACE when
    // neither (or a side without a face) is.
    uint32_t virtualFace(const Corvex& mesh) const;

    bool operator==(const Edge&) const = default;

    uint32_t mVertex[2] = {NO_VERTEX, NO_VERTEX};
    uint32_t mFace[2] = {NO_FACE, NO_FACE};
    uint32_t mInterval = 0;
};

} // namespace cx
