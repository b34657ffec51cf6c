// The recalculation bookkeeping of cx::Corvex: the mirrored maps between faces and the
// vertices their extracted patches depend on, the faces to redo and the face data to drop.
#include "legacy/Corvex.h"
#include "legacy/SlotIterator.h"

namespace cx {
namespace {

// Only the value goes: a key whose set runs empty stays in the map, so the map still counts as in
// use for the emptiness tests below. An unknown key is ignored.
void removeFrom(std::map<uint32_t, cx4::sorted_vector<uint32_t>>& map, uint32_t key, uint32_t value)
{
    const auto found = map.find(key);
    if (found != map.end())
        found->second.erase(value);
}

} // namespace

void Corvex::recordRelation(const std::set<uint32_t>& vertices, uint32_t f, bool force)
{
    // Two empty maps mean that no relations are being kept, and only force starts the bookkeeping.
    // Once one pair is in, unforced calls are recorded too.
    if (!force && mVertexFaces.empty() && mFaceVertices.empty())
        return;
    for (const uint32_t v : vertices) {
        mVertexFaces[v].insert(f);
        mFaceVertices[f].insert(v);
    }
}

void Corvex::addRelation(uint32_t v, uint32_t f)
{
    if (mVertexFaces.empty() && mFaceVertices.empty())
        return;
    mVertexFaces[v].insert(f);
    mFaceVertices[f].insert(v);
}

void Corvex::copyFaceRelations(uint32_t from, uint32_t to)
{
    if (mVertexFaces.empty() && mFaceVertices.empty())
        return;
    const Face* source = findFace(from);
    // With from == to the loop below would insert into the very set it walks. A virtual source
    // passes nothing on, while a source without a record still hands over the relations kept under
    // its index.
    if (from == to || (source != nullptr && source->isVirtual()))
        return;
    const auto found = mFaceVertices.find(from);
    if (found == mFaceVertices.end())
        return;
    // This may add an entry for to, but inserting into a std::map leaves found valid.
    cx4::sorted_vector<uint32_t>& target = mFaceVertices[to];
    for (const uint32_t v : found->second) {
        mVertexFaces[v].insert(to);
        target.insert(v);
    }
}

void Corvex::removeFaceRelations(uint32_t f)
{
    const auto found = mFaceVertices.find(f);
    if (found == mFaceVertices.end())
        return;
    // Only the mirrored map changes inside the loop, so the set being walked stays intact; the
    // face's own entry goes last.
    for (const uint32_t v : found->second)
        removeFrom(mVertexFaces, v, f);
    mFaceVertices.erase(found);
}

void Corvex::removeVertexRelations(uint32_t v)
{
    const auto found = mVertexFaces.find(v);
    if (found == mVertexFaces.end())
        return;
    for (const uint32_t f : found->second)
        removeFrom(mFaceVertices, f, v);
    mVertexFaces.erase(found);
}

void Corvex::clearRelations()
{
    mVertexFaces.clear();
    mFaceVertices.clear();
}

void Corvex::vertexFaces(uint32_t v, cx4::sorted_vector<uint32_t>& faces) const
{
    const auto found = mVertexFaces.find(v);
    if (found != mVertexFaces.end())
        faces.insert(found->second.begin(), found->second.end());
}

void Corvex::faceVertices(uint32_t f, std::set<uint32_t>& vertices) const
{
    const auto found = mFaceVertices.find(f);
    if (found != mFaceVertices.end())
        vertices.insert(found->second.begin(), found->second.end());
}

void Corvex::markFaceDirty(uint32_t f)
{
    if (mAllFacesDirty)
        return;
    mDirtyFaces.insert(f);
    if (!mAllFaceDataReleased)
        releaseFaceData(f);
}

void Corvex::releaseFaceData(uint32_t f)
{
    // Either flag already covers the whole mesh, so single faces are listed only while both are
    // off. An index past the end is ignored.
    if (mAllFaceDataReleased || mAllFacesDirty || f >= mFaces.size())
        return;
    mFaces[f].releaseFaceData();
    mReleasedFaceData.insert(f);
}

void Corvex::releaseAllFaceData()
{
    if (mAllFaceDataReleased)
        return;
    mAllFaceDataReleased = true;
    // Each record is released directly, because Corvex::releaseFaceData returns at once when the
    // flag is set.
    for (FaceIterator it(*this, 0); !it.done(); it.advance())
        mFaces[it.current()].releaseFaceData();
}

} // namespace cx
