/*
 * Keeps the tables that tie edges and vertices together across star regions, and answers queries
 * on them. Edges are paired symmetrically, while vertices are joined in a forest whose roots hold
 * a marker. The unions come first; flattenRoots then turns such a forest into a direct table, the
 * form in which endInSet can compare entries.
 */
#include "extraction/PatchAssembler.h"

#include "legacy/Corvex.h"

#include <cmath>

namespace cx {

// With 9 under 5 and 5 under 3, entry 3 becomes 3, entry 5 takes entry 3 and entry 9 takes entry
// 5, so all hold 3. Ascending order makes one pass enough.
void flattenRoots(std::vector<uint32_t>& roots)
{
    // A parent not below its child cannot come from a union: it is read as a root.
    for (uint32_t k = 0; k < roots.size(); ++k)
        roots[k] = roots[k] < k ? roots[roots[k]] : k;
}

PatchAssembler::PatchAssembler(Corvex& mesh, const std::vector<uint32_t>& vertices)
    : mMesh(&mesh)
    , mStarVertices(mesh.vertexCount(), false)
    , mCapFaceBits(mesh.faceCount(), false)
    , mValence(mesh.vertexCount(), 4)
    , mZeroRuns(mesh.edgeCount(), 0)
    , mEdgePartner(mesh.edgeCount(), NO_EDGE)
    , mVertexRoot(mesh.vertexCount(), NO_VERTEX)
{
    uint32_t stars = 0;
    for (const uint32_t v : vertices) {
        if (v < mStarVertices.size() && mesh.isStarVertex(v)) {
            mStarVertices[v] = true;
            ++stars;
        }
    }
    // Five faces per star is only a first guess at the size; the list can still grow.
    mCapFaces.reserve(5 * size_t{stars});
}

void PatchAssembler::setPartner(uint32_t e1, uint32_t e2)
{
    if (e1 >= mEdgePartner.size() || e2 >= mEdgePartner.size())
        return;
    mEdgePartner[e1] = e2;
    mEdgePartner[e2] = e1;
}

void PatchAssembler::setZeroRuns(uint32_t e, uint32_t runs)
{
    if (e < mZeroRuns.size())
        mZeroRuns[e] = runs;
}

void PatchAssembler::unite(uint32_t a, uint32_t b)
{
    if (!hasSlot(a) || !hasSlot(b))
        return;
    // The climb ends at a marker, so unions must precede flattening: a root holding its own index
    // would never end it.
    const auto root = [this](uint32_t v) {
        while (mVertexRoot[v] < FIRST_VIRTUAL_VERTEX)
            v = mVertexRoot[v];
        return v;
    };
    const uint32_t ra = root(a), rb = root(b);
    if (ra < rb)
        mVertexRoot[rb] = ra;
    else if (rb < ra)
        mVertexRoot[ra] = rb;
}

uint32_t PatchAssembler::endInSet(uint32_t e, uint32_t v) const
{
    // A marker here means v's entry was not flattened to an index, and it is handed back as it is.
    const uint32_t r = mVertexRoot[v];
    if (r >= FIRST_VIRTUAL_VERTEX)
        return r;
    for (const uint32_t end : mMesh->edge(e).mVertex) {
        if (hasSlot(end) && mVertexRoot[end] == r)
            return end;
    }
    return NO_VERTEX;
}

int32_t PatchAssembler::tangentValence(uint32_t v) const
{
    if (hasSlot(v)) {
        const auto joined = mJoinedValence.find(mVertexRoot[v]);
        if (joined != mJoinedValence.end())
            return joined->second;
    }
    return valenceOf(v);
}

uint32_t PatchAssembler::faceAcrossPartner(uint32_t f, uint32_t e) const
{
    const uint32_t p = mEdgePartner[e];
    if (p == NO_EDGE)
        return NO_FACE;
    for (const uint32_t g : mMesh->edge(p).mFace) {
        // A cap face is accepted whatever its size; only other faces must not be degenerate.
        if (g != f && mMesh->isFaceValid(g) && (isCapFace(g) || !mMesh->face(g).isDegenerate(*mMesh)))
            return g;
    }
    return NO_FACE;
}

uint32_t PatchAssembler::partnerFaces(uint32_t e, uint32_t& partnerEdge, uint32_t& capFace, uint32_t& across) const
{
    partnerEdge = mEdgePartner[e];
    const Edge& edge = mMesh->edge(e);
    capFace = mMesh->isFaceValid(edge.mFace[0]) && isCapFace(edge.mFace[0]) ? edge.mFace[0] : edge.mFace[1];
    across = NO_FACE;
    const Edge& other = mMesh->edge(partnerEdge); // the null record for no partner
    const uint32_t a = partnerEdge == NO_EDGE ? NO_FACE : other.mFace[0];
    // Slot 0 is taken when it is not the cap face and is over 1e-10 wide both ways; a cap face or
    // thinner face there leads on to slot 1.
    if (a != capFace) {
        if (a == NO_FACE)
            return mZeroRuns[e];
        if (mMesh->isFaceValid(a)) {
            const ParamBox range = mMesh->face(a).parameterRange(*mMesh);
            if (std::abs(range.s1 - range.s0) > 1e-10 && std::abs(range.t1 - range.t0) > 1e-10) {
                across = a;
                return mZeroRuns[e];
            }
        }
    }
    across = partnerEdge == NO_EDGE ? NO_FACE : other.mFace[1];
    return mZeroRuns[e];
}

} // namespace cx
