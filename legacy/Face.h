// The face record of the older mesh cx::Corvex: a cycle of edge indices with one T-junction bit
// per position (set: the vertex after that edge lies inside a side), optional texture pairs,
// and the knot grid and face data it shares with its copies. A face is kept rotated so that
// the vertex after edge 0 is a corner (its normal form) unless it has no corner at all.
#pragma once

#include "legacy/FaceData.h"
#include "legacy/KnotGrid.h"
#include "legacy/LegacyIndices.h"
#include "legacy/SafePtr.h"

#include <array>
#include <cstdint>
#include <vector>

namespace cx {

class Corvex;
struct Edge;

// Greatest common divisor of two non-negative numbers; gcd(a, 0) = a.
int32_t gcd(int32_t a, int32_t b);

class Face {
public:
    enum Flag : uint8_t { MARKED = 1, BORDER = 2, VIRTUAL = 4, POOLED = 8 };
    using TexCoord = std::array<float, 2>;

    // Edge counts are 16-bit: a face of more edges is refused (cxex code 10).
    static constexpr uint32_t MAX_EDGES = 0xffff;

    Face() = default;
    // n positions, every edge NO_EDGE, every vertex a corner.
    explicit Face(uint32_t edgeCount);
    Face(const std::vector<uint32_t>& edges, const std::vector<bool>& bits,
         const std::vector<TexCoord>& texCoords = {});
    // Copies share the knot grid and face data; the copy's arrays are its own.
    Face(const Face& other);
    Face& operator=(const Face& other);
    Face(Face&&) noexcept = default;
    Face& operator=(Face&&) noexcept = default;
    ~Face() = default;

    // No positions, no grid, no face data, flags 0.
    void clear();

    // Sizing and filling. resize gives m positions: edges all NO_EDGE and bits all clear when
    // m differs from the count, texture pairs only withTexture.
    void resize(uint32_t m, bool withTexture);
    // Each of these makes the face as long as the list it is given.
    void setEdges(const std::vector<uint32_t>& edges);
    void setTJunctionBits(const std::vector<bool>& bits);
    void setTextureCoords(const std::vector<TexCoord>& texCoords);
    // Edges and bits of one length (cxex code 10 otherwise); texture pairs when any are
    // given. Ends in normal form.
    void assign(const std::vector<uint32_t>& edges, const std::vector<bool>& bits,
                const std::vector<TexCoord>& texCoords = {});

    // Reshaping. rotate(k): position j then holds what position j + k held.
    void rotate(uint32_t k);
    void rotateToCorner();
    // Runs the face the other way round; every bit stays with its vertex.
    void reverse();
    // Inserts an edge at edgePos and a vertex bit (and texture pair) at bitPos; edgePos 0
    // means the end of the cycle, and then bitPos 0 too. Ends in normal form.
    void insertPosition(uint32_t edgePos, uint32_t bitPos, uint32_t edge, bool bit, TexCoord texCoord = {});
    // Removes the edge at edgePos and the bit at bitPos; (0, n - 1) drops the last position
    // after moving its edge to position 0. Ends in normal form.
    void removePosition(uint32_t edgePos, uint32_t bitPos);
    // Reverses this face (self) when it runs its first edge shared with a real neighbour the
    // same way as that neighbour, and answers false; true otherwise.
    bool matchWinding(const Corvex& mesh, uint32_t self);

    // Positions. Reading or writing a position at or beyond the count is a cxex (code 10).
    uint16_t edgeCount() const { return static_cast<uint16_t>(mEdges.size()); }
    const std::vector<uint32_t>& edges() const { return mEdges; }
    uint32_t edgeAt(uint32_t i) const;
    void setEdgeAt(uint32_t i, uint32_t edge);
    const Edge& edgeRecordAt(uint32_t i, const Corvex& mesh) const;
    const Edge& nextEdgeRecord(uint32_t i, const Corvex& mesh) const;
    bool hasEdge(uint32_t edge) const;
    uint32_t positionOf(uint32_t edge) const;
    uint32_t nextPosition(uint32_t i) const { return i + 1 >= mEdges.size() ? 0 : i + 1; }
    uint32_t previousPosition(uint32_t i) const { return i == 0 ? static_cast<uint32_t>(mEdges.size()) - 1 : i - 1; }
    // The first edge of the side after position i; NO_POSITION for a face without corners.
    uint32_t nextSideStart(uint32_t i) const;

    // Vertices (through the mesh's edge records; NO_EDGE reads the null record).
    bool hasVertex(uint32_t v, const Corvex& mesh) const;
    // The position of the edge that leaves v, or that enters it; NO_POSITION when no edge has it.
    uint32_t vertexPosition(uint32_t v, const Corvex& mesh) const;
    uint32_t positionBeforeVertex(uint32_t v, const Corvex& mesh) const;
    // The vertex the edge at i shares with the edge before or after it; NO_VERTEX when none.
    uint32_t vertexBefore(uint32_t i, const Corvex& mesh) const;
    uint32_t vertexAfter(uint32_t i, const Corvex& mesh) const;
    // The face runs along the edge at i from its vertex 0 to its vertex 1.
    bool isPositionForward(uint32_t i, const Corvex& mesh) const;
    bool isEdgeForward(uint32_t edge, const Corvex& mesh) const;

    // T-junction bits: bit i set when the vertex after edge i is not a corner.
    bool isTJunctionAt(uint32_t i) const;
    bool isCornerAt(uint32_t i) const { return !isTJunctionAt(i); }
    bool isCornerBefore(uint32_t i) const { return isCornerAt(previousPosition(i)); }
    void setTJunctionBit(uint32_t i, bool b);
    void setCorner(uint32_t i, bool b) { setTJunctionBit(i, !b); }
    uint32_t cornerCount() const;
    bool hasTJunction() const;

    bool hasTextureCoords() const { return !mTexCoords.empty(); }
    uint32_t textureCoordCount() const { return static_cast<uint32_t>(mTexCoords.size()); }
    TexCoord textureCoordAt(uint32_t i) const;

    uint8_t flags() const { return mFlags; }
    void setFlags(uint8_t flags) { mFlags = flags; }
    bool isMarked() const { return (mFlags & MARKED) != 0; }
    bool isBorder() const { return (mFlags & BORDER) != 0; }
    bool isVirtual() const { return (mFlags & VIRTUAL) != 0; }
    void setMarked(bool on) { setFlag(MARKED, on); }
    void setBorder(bool on) { setFlag(BORDER, on); }
    void setVirtual(bool on) { setFlag(VIRTUAL, on); }

    // The face's parameter frame: the corner after edge 0 is (0, 0); edge 0 lies on side 3,
    // edge 1 begins side 0, and the side number moves on at every corner. Side 0 runs +u,
    // 1 +v, 2 -u, 3 -v. Lengths are sums of knot intervals.
    struct Parameter {
        double u = 0.0;
        double v = 0.0;
        bool operator==(const Parameter&) const = default;
    };
    // A piece of an edge, start measured from the edge's vertex 0.
    struct EdgePiece {
        uint32_t edge = NO_EDGE;
        double start = 0.0;
        double length = 0.0;
    };
    static constexpr uint8_t NO_SIDE = 255;
    // The side holding edge e (its first position), or of the edge at position i; NO_SIDE when
    // absent.
    uint8_t edgeSide(uint32_t e) const;
    uint8_t positionSide(uint32_t i) const;
    // [0, length of side 0] x [0, length of side 3], kind 2.
    ParamBox parameterRange(const Corvex& mesh) const;
    bool isDegenerate(const Corvex& mesh) const;
    // From the start of the edge at i to the next corner.
    double lengthToCorner(uint32_t i, const Corvex& mesh) const;
    // (u, v) of the vertex before the edge at i; (0, 0) past a fourth corner.
    Parameter positionParameter(uint32_t i, const Corvex& mesh) const;
    Parameter vertexParameter(uint32_t v, const Corvex& mesh) const;
    // The box a piece of an edge covers and the side it lies on; false (box untouched, side 3)
    // when the edge is not on the face.
    bool edgeIntervalBox(const EdgePiece& piece, const Corvex& mesh, ParamBox& box, uint8_t& side) const;
    bool edgeBox(uint32_t i, const Corvex& mesh, ParamBox& box, uint8_t& side) const;
    // The knot grid's patch under (s, t) with its cell box; null when the grid has no patches.
    const BezierFace* cellMapAt(double s, double t, ParamBox& box);
    // The face has a virtual vertex and also a corner between two edges of real ends.
    bool hasRealCorner(const Corvex& mesh) const;
    uint32_t firstRealCorner(const Corvex& mesh) const;
    // One vertex per corner, in position order.
    void cornerVertices(std::vector<uint32_t>& corners, const Corvex& mesh) const;

    // The face's grid, created empty on first use; shared with the face's copies.
    KnotGrid& knotGrid();
    const safe_ptr<KnotGrid>& knotGridHandle() const { return mKnotGrid; }
    void setKnotGrid(const safe_ptr<KnotGrid>& grid) { mKnotGrid = grid; }
    const safe_ptr<FaceData>& faceData() const { return mFaceData; }
    void setFaceData(const safe_ptr<FaceData>& data) { mFaceData = data; }
    void releaseFaceData() { mFaceData.release(); }

private:
    void setFlag(uint8_t flag, bool on) { mFlags = on ? mFlags | flag : mFlags & ~flag; }
    void checkPosition(uint32_t i) const;
    static void checkCount(size_t count);
    bool bit(uint32_t i) const { return (mTJunctions[i >> 3] >> (i & 7)) & 1; }
    void putBit(uint32_t i, bool b);
    void swapPositions(uint32_t i, uint32_t j);

    std::vector<uint32_t> mEdges;      // the edge at each position
    std::vector<uint8_t> mTJunctions;  // bit i in byte i / 8, least significant first
    std::vector<TexCoord> mTexCoords;  // one pair per position, or none
    uint8_t mFlags = 0;
    safe_ptr<KnotGrid> mKnotGrid;
    safe_ptr<FaceData> mFaceData;
};

} // namespace cx
