/*
 * Closes the open border of a mesh with a ring of faces flagged as border and virtual. findBorder
 * gathers the edges that lack a face and their ends, classifyVertices sorts those ends into
 * corners, concave corners and ordinary vertices, and addOutEdges gives an ordinary vertex one
 * outgoing edge and a corner two. build then lays the faces at concave corners, along border edges
 * and at corners, in that order, each taking out-edges made before. A refusal leaves its message
 * in mError and does not undo what was already added.
 */
#include "legacy/VirtualBorder.h"

#include "legacy/AroundVertexIterator.h"
#include "legacy/LegacyFailure.h"
#include "legacy/SlotIterator.h"

#include <utility>

namespace cx {

namespace {

constexpr uint8_t RING_FACE_FLAGS = Face::BORDER | Face::VIRTUAL;

bool isLiveVertex(const Corvex& mesh, uint32_t v) { return mesh.isVertexValid(v); }

} // namespace

void growBorderRegion(const Corvex& mesh, std::set<uint32_t>& vertices, std::set<uint32_t>& edges,
                      BorderEdgesAtVertex& edgesAt, const std::set<uint32_t>& excluded, uint64_t maxRounds)
{
    std::set<uint32_t> frontVertices = vertices;
    std::set<uint32_t> frontEdges = edges;
    // A round takes in the waiting vertices and then looks one edge further, so the last ones
    // found stay out when the rounds run out. From a single vertex, 3 rounds give the vertices up
    // to two border edges away, and the edges up to the third.
    for (uint64_t round = 0; round < maxRounds && !frontVertices.empty(); ++round) {
        for (const uint32_t v : frontVertices) {
            if (!isLiveVertex(mesh, v))
                continue;
            // Indexing adds an empty list for a vertex without border edges, which is why the map
            // is not const.
            for (const uint32_t e : edgesAt[v])
                if (edges.count(e) == 0)
                    frontEdges.insert(e);
        }
        vertices.insert(frontVertices.begin(), frontVertices.end());
        frontVertices.clear();
        for (const uint32_t e : frontEdges) {
            if (!mesh.isEdgeValid(e))
                continue;
            for (const uint32_t v : mesh.edge(e).mVertex)
                if (isLiveVertex(mesh, v) && excluded.count(v) == 0 && vertices.count(v) == 0)
                    frontVertices.insert(v);
        }
        edges.insert(frontEdges.begin(), frontEdges.end());
        frontEdges.clear();
    }
}

bool Corvex::buildVirtualBorder(double interval)
{
    VirtualBorderBuilder builder(*this);
    if (builder.build(interval))
        return true;
    return refuseBuild(builder.error());
}

bool VirtualBorderBuilder::refuse(const std::string& message)
{
    mError = message;
    return false;
}

bool VirtualBorderBuilder::build(double interval)
{
    mInterval = mMesh.internKnotInterval(interval);
    if (!findBorder())
        return false;
    classifyVertices();
    if (!addOutEdges())
        return false;

    // Concave corners: a face from the corner's two border edges and its neighbours' out-edges.
    for (const uint32_t v : mConcave) {
        // A concave corner has no out-edge of its own; the face is built from its first two border
        // edges and one out-edge of the vertex at the far end of each.
        const std::vector<uint32_t>& at = mEdgesAt[v];
        if (at.size() < 2)
            return refuse("The border at vertex " + std::to_string(v + 1) + " cannot be closed.");
        const uint32_t b = mMesh.edge(at[0]).otherVertex(v);
        const uint32_t a = mMesh.edge(at[1]).otherVertex(v);
        const uint32_t outA = outEdge(a);
        const uint32_t outB = outEdge(b);
        if (outA == NO_EDGE || outB == NO_EDGE)
            return refuse("The border at vertex " + std::to_string(v + 1) + " cannot be closed.");
        // The order runs round the face: from b to v, on to a, out from a and back to b, so
        // neighbouring entries meet at a corner.
        if (!addFace({at[0], at[1], outA, outB}))
            return false;
    }
    // One face outside each border edge still open.
    for (const uint32_t b : mBorderEdges) {
        const Edge& border = mMesh.edge(b);
        // Edges beside a concave corner got their second face in the loop above. That loop has to
        // run first, because outEdge finds nothing at a concave corner and this one would refuse.
        if (border.mFace[0] != NO_FACE && border.mFace[1] != NO_FACE)
            continue;
        // Both ends are copied out here, and border is not read again once newEdge has added to
        // the mesh.
        const uint32_t v0 = border.mVertex[0];
        const uint32_t v1 = border.mVertex[1];
        // The outer edge repeats the interval of the border edge it lies opposite, so the two
        // sides of the face agree.
        const uint32_t outer = newEdge(NO_VERTEX, border.mInterval);
        const uint32_t out0 = outEdge(v0);
        const uint32_t out1 = outEdge(v1);
        if (out0 == NO_EDGE || out1 == NO_EDGE)
            return refuse("The border edge " + std::to_string(b) + " cannot be closed.");
        if (!addFace({b, out0, outer, out1}))
            return false;
    }
    // Convex corners: the face between the corner's two out-edges.
    for (const uint32_t v : mCorners) {
        // The faces laid before this have taken the corner's two out-edges in turn, so this face
        // becomes the second on each of them.
        const std::array<uint32_t, 2> out = mCornerOut[v];
        const uint32_t c1 = newEdge(NO_VERTEX, mInterval);
        const uint32_t c2 = newEdge(NO_VERTEX, mInterval);
        if (!addFace({out[0], out[1], c1, c2}))
            return false;
    }
    // A file's own virtual faces may still lack edges at pure virtual positions: their
    // corners are labelled once the missing edges exist, or one corner would get two labels.
    if (everyPositionHasAnEdge())
        mMesh.checkOpenEdges();
    return true;
}

bool VirtualBorderBuilder::everyPositionHasAnEdge() const
{
    for (FaceIterator it(mMesh, 0); !it.done(); it.advance())
        for (const uint32_t e : mMesh.face(*it).edges())
            if (e == NO_EDGE)
                return false;
    return true;
}

bool VirtualBorderBuilder::findBorder()
{
    for (EdgeIterator it(mMesh, 0); !it.done(); it.advance()) {
        const Edge& e = mMesh.edge(*it);
        if (e.mFace[0] != NO_FACE && e.mFace[1] != NO_FACE)
            continue;
        // A border that runs into the file's own virtual corners is only part of a ring.
        for (const uint32_t v : e.mVertex)
            if (!mMesh.isVertexValid(v))
                return refuse("The border edge " + std::to_string(*it) +
                              " ends at a virtual corner: the file gives only part of the virtual ring.");
        mBorderEdges.push_back(*it);
        // Ends are recorded after both have passed the test above, so mEdgesAt lists border edges
        // with valid ends.
        for (const uint32_t v : e.mVertex) {
            mBorderVertices.insert(v);
            mEdgesAt[v].push_back(*it);
        }
    }
    // Goes by vertices and not by edges, so a face that touches the border with a single corner is
    // flagged too.
    for (FaceIterator it(mMesh, 0); !it.done(); it.advance()) {
        Face& face = mMesh.face(*it);
        for (uint32_t p = 0; p < face.edgeCount(); ++p)
            if (mBorderVertices.count(face.vertexAfter(p, mMesh)) != 0) {
                face.setBorder(true);
                break;
            }
    }
    return true;
}

void VirtualBorderBuilder::classifyVertices()
{
    for (const uint32_t v : mBorderVertices) {
        if (mMesh.vertex(v).mValence != 2)
            continue;
        AroundVertexIterator ring(v, mMesh);
        bool tjunction = false;
        for (uint32_t k = 0; ring.valid() && k < ring.valence(); ++k)
            tjunction |= ring.isTJunctionAt(int32_t(k));
        // Valence 2 makes a corner unless the ring is valid and shows a T-junction; a ring that
        // cannot be walked counts as a corner.
        if (!tjunction || !ring.valid())
            mCorners.insert(v);
    }
    // Erased in a loop of its own, since the loop above is still iterating over mBorderVertices.
    for (const uint32_t v : mCorners)
        mBorderVertices.erase(v);

    for (const uint32_t v : mBorderVertices) {
        uint32_t first = NO_FACE;
        uint32_t second = NO_FACE;
        const uint32_t tjunction = mMesh.tJunctionFaces(v, first, second) ? 1 : 0;
        // A T-junction counts as one more edge, so valence 3 with one is concave just as valence 4
        // without one is.
        if (mMesh.vertex(v).mValence + tjunction == 4)
            mConcave.insert(v);
    }
    for (const uint32_t v : mConcave)
        mBorderVertices.erase(v);

    // Concave corners close together along the border are ordinary border vertices.
    std::set<uint32_t> crowded;
    for (const uint32_t c : mConcave) {
        std::set<uint32_t> vertices{c};
        std::set<uint32_t> edges;
        // Corners are excluded, so the search does not pass round them. Three rounds find another
        // concave corner up to two border edges away.
        growBorderRegion(mMesh, vertices, edges, mEdgesAt, mCorners, 3);
        for (const uint32_t v : vertices)
            if (v != c && mConcave.count(v) != 0) {
                crowded.insert(c);
                break;
            }
    }
    std::set<uint32_t> edges;
    // Crowding spreads without a limit along the border until it meets a corner, so concave
    // corners further along the same run become ordinary vertices as well.
    growBorderRegion(mMesh, crowded, edges, mEdgesAt, mCorners, UINT64_MAX);
    for (const uint32_t v : crowded)
        if (mConcave.erase(v) != 0)
            mBorderVertices.insert(v);
}

bool VirtualBorderBuilder::raiseValence(uint32_t v, uint32_t by)
{
    Vertex& vertex = mMesh.vertex(v);
    // The sum is formed in 32 bits, so 254 + 2 is seen as 256 before the cast could cut it to 0.
    if (vertex.mValence + by > 255)
        return refuse("Vertex " + std::to_string(v + 1) + " has more than 255 edges.");
    vertex.mValence = static_cast<uint8_t>(vertex.mValence + by);
    return true;
}

uint32_t VirtualBorderBuilder::newEdge(uint32_t from, uint32_t interval)
{
    const uint32_t e = mMesh.createEdge();
    Edge& edge = mMesh.edge(e);
    edge.mVertex[0] = from;
    // The outer end has no vertex record, so an edge of the ring has at most one real end.
    edge.mVertex[1] = NO_VERTEX;
    edge.mInterval = interval;
    return e;
}

bool VirtualBorderBuilder::addOutEdges()
{
    // Concave corners were taken out of this set and get neither an out-edge nor a higher valence.
    for (const uint32_t v : mBorderVertices) {
        mOut[v] = newEdge(v, mInterval);
        if (!raiseValence(v, 1))
            return false;
    }
    for (const uint32_t v : mCorners) {
        const uint32_t first = newEdge(v, mInterval);
        mCornerOut[v] = {first, newEdge(v, mInterval)};
        if (!raiseValence(v, 2))
            return false;
    }
    return true;
}

uint32_t VirtualBorderBuilder::outEdge(uint32_t u)
{
    if (const auto out = mOut.find(u); out != mOut.end())
        return out->second;
    const auto corner = mCornerOut.find(u);
    if (corner == mCornerOut.end())
        return NO_EDGE;
    const uint32_t first = corner->second[0];
    // The next call for this corner hands out the other edge, so two faces that ask in turn get
    // one each.
    std::swap(corner->second[0], corner->second[1]);
    return first;
}

bool VirtualBorderBuilder::addFace(const std::array<uint32_t, 4>& edges)
{
    const uint32_t f = mMesh.createFace(4);
    for (const uint32_t e : edges) {
        Edge& edge = mMesh.edge(e);
        // The new face takes the first free side of the edge. An edge with both sides taken is
        // refused, with the face already created and the edges before it already pointing to it.
        if (edge.mFace[0] == NO_FACE)
            edge.mFace[0] = f;
        else if (edge.mFace[1] == NO_FACE)
            edge.mFace[1] = f;
        else
            return refuse("The virtual border meets edge " + std::to_string(e) + " a third time.");
    }
    Face& face = mMesh.face(f);
    face.setEdges({edges.begin(), edges.end()});
    face.setFlags(RING_FACE_FLAGS);
    // Runs last, when the face has its edge list and the edges already name the face.
    face.matchWinding(mMesh, f);
    return true;
}

} // namespace cx
