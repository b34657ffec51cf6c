/*
 * Holds a face as a ring of edge indices; the packed bit and optional texture coordinate at a
 * position belong to the vertex after that edge. A set bit marks a T-junction, a clear one a
 * corner. assign, insertPosition, removePosition and reverse restore the normal form through
 * rotateToCorner, so edge 0 ends at a corner if there is one, and positions kept from before may
 * no longer fit. The plain setters do not rotate. Vertices are not stored but found by comparing
 * neighbouring edges in the mesh, so those queries need edge records that match the ring.
 */
#include "legacy/Face.h"

#include "legacy/Corvex.h"
#include "legacy/LegacyFailure.h"

#include <string>
#include <utility>

namespace cx {

// Euclid's algorithm, where a zero b gives a back. For 4 and 6 the pairs are (6, 4), (4, 2) and
// (2, 0), so the result is 2.
int32_t gcd(int32_t a, int32_t b)
{
    if (a < b)
        std::swap(a, b);
    while (b != 0) {
        const int32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

Face::Face(uint32_t edgeCount)
{
    resize(edgeCount, false);
}

Face::Face(const std::vector<uint32_t>& edges, const std::vector<bool>& bits, const std::vector<TexCoord>& texCoords)
{
    assign(edges, bits, texCoords);
}

// POOLED is masked out, so the copy of a pooled face does not count as pooled itself.
Face::Face(const Face& other)
    : mEdges(other.mEdges)
    , mTJunctions(other.mTJunctions)
    , mTexCoords(other.mTexCoords)
    , mFlags(static_cast<uint8_t>(other.mFlags & ~POOLED))
    , mKnotGrid(other.mKnotGrid)
    , mFaceData(other.mFaceData)
{
}

Face& Face::operator=(const Face& other)
{
    if (this == &other)
        return *this;
    mEdges = other.mEdges;
    mTJunctions = other.mTJunctions;
    mTexCoords = other.mTexCoords;
    mFlags = static_cast<uint8_t>(other.mFlags & ~POOLED);
    mKnotGrid = other.mKnotGrid;
    mFaceData = other.mFaceData;
    return *this;
}

void Face::clear()
{
    // Swapping with an empty temporary gives the memory back, which clearing the vector would not
    // do.
    std::vector<uint32_t>().swap(mEdges);
    std::vector<uint8_t>().swap(mTJunctions);
    std::vector<TexCoord>().swap(mTexCoords);
    mFlags = 0;
    mKnotGrid.release();
    mFaceData.release();
}

void Face::checkCount(size_t count)
{
    if (count > MAX_EDGES)
        failLegacy("A face of " + std::to_string(count) + " edges is beyond the limit of " +
                   std::to_string(MAX_EDGES) + ".");
}

void Face::checkPosition(uint32_t i) const
{
    if (i >= mEdges.size())
        failLegacy("Position " + std::to_string(i) + " is outside a face of " + std::to_string(mEdges.size()) +
                   " edges.");
}

void Face::resize(uint32_t m, bool withTexture)
{
    checkCount(m);
    // A new count wipes the face: the edges become NO_EDGE and the bits 0, so each vertex counts
    // as a corner. With an unchanged count, edges and bits stay as they are.
    if (m != mEdges.size()) {
        mEdges.assign(m, NO_EDGE);
        mTJunctions.assign((m + 7) / 8, 0);
        if (withTexture)
            mTexCoords.assign(m, TexCoord{});
    } else if (withTexture && mTexCoords.size() != m) {
        mTexCoords.assign(m, TexCoord{});
    }
    if (!withTexture)
        std::vector<TexCoord>().swap(mTexCoords);
}

void Face::setEdges(const std::vector<uint32_t>& edges)
{
    checkCount(edges.size());
    mEdges = edges;
    mTJunctions.resize((edges.size() + 7) / 8, 0);
    if (!mTexCoords.empty())
        mTexCoords.resize(edges.size(), TexCoord{});
}

void Face::setTJunctionBits(const std::vector<bool>& bits)
{
    checkCount(bits.size());
    // The number of bits decides the size of the face: surplus edges are cut off and missing ones
    // filled with NO_EDGE.
    if (bits.size() != mEdges.size()) {
        mEdges.resize(bits.size(), NO_EDGE);
        if (!mTexCoords.empty())
            mTexCoords.resize(bits.size(), TexCoord{});
    }
    mTJunctions.assign((bits.size() + 7) / 8, 0);
    for (uint32_t i = 0; i < bits.size(); ++i)
        putBit(i, bits[i]);
}

void Face::setTextureCoords(const std::vector<TexCoord>& texCoords)
{
    mTexCoords = texCoords;
    // Cut or padded with zero coordinates to one per edge, so the edges have to be set first.
    mTexCoords.resize(mEdges.size(), TexCoord{});
}

void Face::assign(const std::vector<uint32_t>& edges, const std::vector<bool>& bits,
                  const std::vector<TexCoord>& texCoords)
{
    if (edges.size() != bits.size())
        failLegacy("A face of " + std::to_string(edges.size()) + " edges was given " + std::to_string(bits.size()) +
                   " T-junction bits.");
    checkCount(edges.size());
    mEdges = edges;
    mTJunctions.assign((bits.size() + 7) / 8, 0);
    for (uint32_t i = 0; i < bits.size(); ++i)
        putBit(i, bits[i]);
    if (texCoords.empty())
        std::vector<TexCoord>().swap(mTexCoords);
    else
        setTextureCoords(texCoords);
    // This comes last so that edges, bits and coordinates turn together.
    rotateToCorner();
}

void Face::putBit(uint32_t i, bool b)
{
    // Eight positions share a byte: position 10 is in byte 1 (10 >> 3) under mask 4 (1 << 2).
    const auto mask = static_cast<uint8_t>(1u << (i & 7));
    mTJunctions[i >> 3] = b ? mTJunctions[i >> 3] | mask : mTJunctions[i >> 3] & ~mask;
}

void Face::swapPositions(uint32_t i, uint32_t j)
{
    std::swap(mEdges[i], mEdges[j]);
    const bool bi = bit(i);
    putBit(i, bit(j));
    putBit(j, bi);
    if (!mTexCoords.empty())
        std::swap(mTexCoords[i], mTexCoords[j]);
}

// Turns the ring so that position k becomes position 0: A B C D with k = 1 becomes B C D A. With n
// = 6 and k = 2 there are two cycles, over positions 1, 3, 5 and 0, 2, 4.
void Face::rotate(uint32_t k)
{
    const auto n = static_cast<uint32_t>(mEdges.size());
    if (n == 0)
        return;
    k %= n;
    if (k == 0)
        return;
    // In place, one cycle per common divisor: each swap moves one value to its final place.
    const auto cycles = static_cast<uint32_t>(gcd(static_cast<int32_t>(k), static_cast<int32_t>(n)));
    for (uint32_t start = cycles; start-- > 0;) {
        for (uint32_t i = start;;) {
            const uint32_t j = (i + k) % n;
            if (j == start)
                break;
            swapPositions(i, j);
            i = j;
        }
    }
}

void Face::rotateToCorner()
{
    const auto n = static_cast<uint32_t>(mEdges.size());
    // The first clear bit decides. A face without edges, or with T-junctions only, is left as it
    // is.
    for (uint32_t i = 0; i < n; ++i) {
        if (!bit(i)) {
            if (i > 0)
                rotate(i);
            return;
        }
    }
}

void Face::reverse()
{
    const auto n = static_cast<uint32_t>(mEdges.size());
    if (n == 0)
        return;
    for (uint32_t i = 0; i < n / 2; ++i)
        std::swap(mEdges[i], mEdges[n - 1 - i]);
    // The vertex after edge i of the reversed face is the one after old edge n - 2 - i.
    if (n >= 3) {
        // The bit at n - 1 stays, because the vertex between the last and the first edge is the
        // same in both directions. With four edges, bits 0 and 2 change places while 1 and 3 stay.
        for (uint32_t i = 0; i < (n - 1) / 2; ++i) {
            const uint32_t j = n - 2 - i;
            const bool bi = bit(i);
            putBit(i, bit(j));
            putBit(j, bi);
            if (!mTexCoords.empty())
                std::swap(mTexCoords[i], mTexCoords[j]);
        }
    }
    rotateToCorner();
}

void Face::insertPosition(uint32_t edgePos, uint32_t bitPos, uint32_t edge, bool bitValue, TexCoord texCoord)
{
    const auto n = static_cast<uint32_t>(mEdges.size());
    checkCount(static_cast<size_t>(n) + 1);
    // In a ring, before the first edge is the same as after the last. Appending keeps the old edge
    // 0 in its place, and a bit meant for position 0 moves to the end with the new edge.
    if (edgePos == 0) {
        edgePos = n;
        if (bitPos == 0)
            bitPos = n;
    }
    if (edgePos > n || bitPos > n)
        failLegacy("Cannot insert at position " + std::to_string(edgePos > n ? edgePos : bitPos) +
                   " of a face of " + std::to_string(n) + " edges.");
    mEdges.insert(mEdges.begin() + edgePos, edge);
    mTJunctions.resize((n + 8) / 8, 0);
    // Runs from the top down so that each bit is read before it is overwritten.
    for (uint32_t i = n; i > bitPos; --i)
        putBit(i, bit(i - 1));
    putBit(bitPos, bitValue);
    if (!mTexCoords.empty())
        mTexCoords.insert(mTexCoords.begin() + bitPos, texCoord);
    rotateToCorner();
}

void Face::removePosition(uint32_t edgePos, uint32_t bitPos)
{
    const auto n = static_cast<uint32_t>(mEdges.size());
    if (edgePos >= n || bitPos >= n)
        failLegacy("Cannot remove position " + std::to_string(edgePos >= n ? edgePos : bitPos) +
                   " of a face of " + std::to_string(n) + " edges.");
    // Here the vertex between the last and the first edge goes, and the last edge takes over the
    // end of the first. A B C D must become D B C to fit the remaining bits 0, 1, 2; a plain erase
    // would give B C D, one position off.
    if (edgePos == 0 && bitPos == n - 1) {
        mEdges[0] = mEdges[n - 1];
        mEdges.pop_back();
    } else {
        mEdges.erase(mEdges.begin() + edgePos);
    }
    for (uint32_t i = bitPos; i + 1 < n; ++i)
        putBit(i, bit(i + 1));
    mTJunctions.resize((n - 1 + 7) / 8);
    if (!mTexCoords.empty())
        mTexCoords.erase(mTexCoords.begin() + bitPos);
    if (n - 1 != 0)
        rotateToCorner();
}

// Turns this face round if it winds against its neighbour, and answers false only then. The first
// edge with a face on both sides settles it; later edges are not looked at.
bool Face::matchWinding(const Corvex& mesh, uint32_t self)
{
    const auto n = static_cast<uint32_t>(mEdges.size());
    for (uint32_t i = 0; i < n; ++i) {
        const Edge& e = mesh.edge(mEdges[i]);
        if (e.mFace[0] == NO_FACE || e.mFace[1] == NO_FACE)
            continue;
        const uint32_t other = e.mFace[0] == self ? e.mFace[1] : e.mFace[0];
        // A neighbour that is gone, or that does not hold the edge, gives nothing to match.
        if (other == self || !mesh.isFaceValid(other) || !mesh.face(other).hasEdge(mEdges[i]))
            return true;
        // Neighbours of matching winding run their shared edge in opposite directions, so equal
        // directions mean that this face has to be reversed.
        if (isPositionForward(i, mesh) == mesh.face(other).isEdgeForward(mEdges[i], mesh)) {
            reverse();
            return false;
        }
        return true;
    }
    return true;
}

uint32_t Face::edgeAt(uint32_t i) const
{
    checkPosition(i);
    return mEdges[i];
}

void Face::setEdgeAt(uint32_t i, uint32_t edge)
{
    checkPosition(i);
    mEdges[i] = edge;
}

const Edge& Face::edgeRecordAt(uint32_t i, const Corvex& mesh) const
{
    return mesh.edge(edgeAt(i));
}

const Edge& Face::nextEdgeRecord(uint32_t i, const Corvex& mesh) const
{
    checkPosition(i);
    return mesh.edge(mEdges[nextPosition(i)]);
}

bool Face::hasEdge(uint32_t edge) const
{
    return positionOf(edge) != NO_POSITION;
}

uint32_t Face::positionOf(uint32_t edge) const
{
    for (uint32_t i = 0; i < mEdges.size(); ++i) {
        if (mEdges[i] == edge)
            return i;
    }
    return NO_POSITION;
}

uint32_t Face::nextSideStart(uint32_t i) const
{
    checkPosition(i);
    const auto n = static_cast<uint32_t>(mEdges.size());
    // A side starts where the vertex before the edge is a corner. With bits 0 1 0 0 and i = 1,
    // position 2 follows a T-junction and is passed over, so the answer is 3. The last step tries
    // i itself, which is the answer when there is a single corner, just before i.
    for (uint32_t step = 0, j = nextPosition(i); step < n; ++step, j = nextPosition(j)) {
        if (!bit(previousPosition(j)))
            return j;
    }
    return NO_POSITION;
}

bool Face::hasVertex(uint32_t v, const Corvex& mesh) const
{
    for (const uint32_t e : mEdges) {
        if (mesh.edge(e).hasVertex(v))
            return true;
    }
    return false;
}

uint32_t Face::vertexPosition(uint32_t v, const Corvex& mesh) const
{
    for (uint32_t i = 0; i < mEdges.size(); ++i) {
        if (mEdges[i] == NO_EDGE || !mesh.edge(mEdges[i]).hasVertex(v))
            continue;
        // If the next edge also has v, then v lies between the two and the next edge starts there.
        // Otherwise v is the start of edge i, which happens at position 0.
        const uint32_t next = nextPosition(i);
        return mesh.edge(mEdges[next]).hasVertex(v) ? next : i;
    }
    return NO_POSITION;
}

uint32_t Face::positionBeforeVertex(uint32_t v, const Corvex& mesh) const
{
    const auto n = static_cast<uint32_t>(mEdges.size());
    for (uint32_t i = 0; i < n; ++i) {
        if (!mesh.edge(mEdges[i]).hasVertex(v))
            continue;
        // The vertex between the last and the first edge is met at position 0 already, yet the
        // edge leading to it is the last one. In a face of four edges that gives 3.
        if (i == 0 && mesh.edge(mEdges[n - 1]).hasVertex(v))
            return n - 1;
        return i;
    }
    return NO_POSITION;
}

namespace {

// The vertex edge e shares with its neighbour in the face.
uint32_t sharedVertex(const Edge& e, const Edge& neighbour)
{
    // Vertex 0 is tried first, so it is the answer when both edges join the same two vertices.
    if (neighbour.hasVertex(e.mVertex[0]))
        return e.mVertex[0];
    if (neighbour.hasVertex(e.mVertex[1]))
        return e.mVertex[1];
    return NO_VERTEX;
}

} // namespace

uint32_t Face::vertexBefore(uint32_t i, const Corvex& mesh) const
{
    checkPosition(i);
    return sharedVertex(mesh.edge(mEdges[i]), mesh.edge(mEdges[previousPosition(i)]));
}

uint32_t Face::vertexAfter(uint32_t i, const Corvex& mesh) const
{
    checkPosition(i);
    return sharedVertex(mesh.edge(mEdges[i]), mesh.edge(mEdges[nextPosition(i)]));
}

bool Face::isPositionForward(uint32_t i, const Corvex& mesh) const
{
    // Edge records have their own direction; forward means that the face runs this one from vertex
    // 0 to vertex 1.
    return mesh.edge(edgeAt(i)).mVertex[1] == vertexAfter(i, mesh);
}

bool Face::isEdgeForward(uint32_t edge, const Corvex& mesh) const
{
    const uint32_t i = positionOf(edge);
    if (i == NO_POSITION)
        failLegacy("Edge " + std::to_string(edge) + " is not on the face.");
    return isPositionForward(i, mesh);
}

bool Face::isTJunctionAt(uint32_t i) const
{
    checkPosition(i);
    return bit(i);
}

void Face::setTJunctionBit(uint32_t i, bool b)
{
    checkPosition(i);
    putBit(i, b);
}

uint32_t Face::cornerCount() const
{
    uint32_t corners = 0;
    for (uint32_t i = 0; i < mEdges.size(); ++i)
        corners += bit(i) ? 0 : 1;
    return corners;
}

bool Face::hasTJunction() const
{
    for (uint32_t i = 0; i < mEdges.size(); ++i) {
        if (bit(i))
            return true;
    }
    return false;
}

Face::TexCoord Face::textureCoordAt(uint32_t i) const
{
    // Checked against the coordinates and not the edges, so a face without texture fails at every
    // position.
    if (i >= mTexCoords.size())
        failLegacy("Position " + std::to_string(i) + " has no texture coordinates.");
    return mTexCoords[i];
}

KnotGrid& Face::knotGrid()
{
    // The grid is made on first use, after which the handle is no longer null. Code that only asks
    // whether there is a grid goes through knotGridHandle, as Edge::hasExtractedFace does.
    if (mKnotGrid.isNull())
        mKnotGrid = safe_ptr<KnotGrid>(std::make_shared<KnotGrid>());
    return *mKnotGrid;
}

} // namespace cx
