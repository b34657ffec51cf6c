/*
 * Owns the mesh's records and hands them out by index. Deleting only marks a slot, so other
 * indices stay put, and the create methods take the lowest marked slot before they append. Each
 * creation or deletion also updates the geometry set tables, if there are any, and calls touch().
 * Extensions hang off the mesh in a list indexed by type id, made on first request and tied to
 * this mesh.
 */
#include "legacy/Corvex.h"

#include "foundation/Logging.h"
#include "legacy/CorvexExtension.h"
#include "legacy/GeometrySetData.h"
#include "legacy/LegacyFailure.h"

#include <ostream>
#include <string>

namespace cx {

// Every constructor takes the next number as its instance and the destructor does not return it,
// so log lines of different meshes can be told apart; gLiveCorvexCount does go down again.
uint32_t gCorvexCount = 0;
int32_t gLiveCorvexCount = 0;
bool gCorvexLogging = false;

Corvex::Corvex()
    : mInstance(gCorvexCount++)
{
    ++gLiveCorvexCount;
    if (gCorvexLogging)
        logStream << L"+++ " << mInstance << L" created (" << static_cast<const void*>(this) << L")" << std::endl;
}

Corvex::Corvex(const Corvex& other)
    : mInstance(gCorvexCount++)
    , mExtractionType(other.mExtractionType)
    , mVertices(other.mVertices)
    , mEdges(other.mEdges)
    , mFaces(other.mFaces)
    , mKnotIntervals(other.mKnotIntervals)
    , mDeletedVertices(other.mDeletedVertices)
    , mDeletedEdges(other.mDeletedEdges)
    , mDeletedFaces(other.mDeletedFaces)
    , mVertexFaces(other.mVertexFaces)
    , mFaceVertices(other.mFaceVertices)
    , mReleasedFaceData(other.mReleasedFaceData)
    , mAllFaceDataReleased(other.mAllFaceDataReleased)
    , mAllFacesDirty(other.mAllFacesDirty)
    , mDirtyFaces(other.mDirtyFaces)
    , mSubdivisionCount(other.mSubdivisionCount)
    , mBuildCaps(other.mBuildCaps)
    , mInvalidIndices(other.mInvalidIndices)
{
    // Extensions refer to their mesh, so they are remade for this one instead of being shared.
    // Empty slots stay empty because the position is the type id.
    mExtensions.resize(other.mExtensions.size());
    for (size_t t = 0; t < other.mExtensions.size(); ++t) {
        if (other.mExtensions[t])
            mExtensions[t] = copyExtension(*this, *other.mExtensions[t]);
    }
    ++gLiveCorvexCount;
    if (gCorvexLogging)
        logStream << L"=== " << mInstance << L" created via copy(simple) from " << other.mInstance << L" ("
                  << static_cast<const void*>(this) << L")" << std::endl;
}

Corvex::~Corvex()
{
    if (gCorvexLogging)
        logStream << L"--- " << mInstance << L" deleted (" << static_cast<const void*>(this) << L")" << std::endl;
    --gLiveCorvexCount;
    if (gCorvexLogging)
        logStream << L"--- " << gLiveCorvexCount << L" Corvex(s) left in memory." << std::endl;
}

void Corvex::clear()
{
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<Edge>().swap(mEdges);
    std::vector<Vertex>().swap(mVertices);
    std::vector<Face>().swap(mFaces);
    std::vector<double>().swap(mKnotIntervals);
    mReleasedFaceData.release();
    mDeletedVertices.clear();
    mDeletedEdges.clear();
    mDeletedFaces.clear();
    mVertexFaces.clear();
    mFaceVertices.clear();
    deleteExtensions();
    mDirtyFaces.clear();
    touch();
}

void Corvex::reserve()
{
    mEdges.reserve(512);
    mVertices.reserve(512);
    mFaces.reserve(512);
    mKnotIntervals.reserve(512);
}

namespace {

// The lowest deleted slot, taken out of the set, or none.
bool takeLowest(std::set<uint32_t>& deleted, uint32_t& index)
{
    if (deleted.empty())
        return false;
    // A set is ordered, so with 7 and 3 deleted the next two creations get 3 and then 7, and after
    // that the end of the list.
    index = *deleted.begin();
    deleted.erase(deleted.begin());
    return true;
}

// The numbers must match the order of SetKind, whose values the callers cast to int.
GeometrySetData::MembershipTable* tableOf(GeometrySetData* sets, int kind)
{
    if (sets == nullptr)
        return nullptr;
    return kind == 0 ? &sets->mFaces : kind == 1 ? &sets->mEdges : &sets->mVertices;
}

} // namespace

// Runs after the record exists, so that the count includes it. A reused slot is put back to set 0,
// or the new item would inherit the membership of the old one; otherwise the table grows with
// zeros up to the count.
void Corvex::enterCreated(SetKind kind, uint32_t index, bool reused)
{
    GeometrySetData::MembershipTable* table = tableOf(geometrySetData(), static_cast<int>(kind));
    if (table == nullptr || !table->inUse())
        return;
    const uint32_t count = kind == SetKind::Face ? faceCount() : kind == SetKind::Edge ? edgeCount() : vertexCount();
    if (reused && index < table->mSetOf.size())
        table->assign(index, 0, count);
    else if (table->mSetOf.size() < count)
        table->mSetOf.resize(count, 0);
}

void Corvex::leaveSet(SetKind kind, uint32_t index)
{
    GeometrySetData::MembershipTable* table = tableOf(geometrySetData(), static_cast<int>(kind));
    // Set 0 stands for no membership, so an item already there needs no change.
    if (table != nullptr && table->setOf(index) != 0)
        table->assign(index, 0, static_cast<uint32_t>(table->mSetOf.size()));
}

uint32_t Corvex::createVertex()
{
    uint32_t v = 0;
    const bool reused = takeLowest(mDeletedVertices, v);
    if (reused)
        mVertices[v].reset();
    else {
        v = vertexCount();
        mVertices.emplace_back();
    }
    enterCreated(SetKind::Vertex, v, reused);
    touch();
    return v;
}

uint32_t Corvex::createEdge()
{
    uint32_t e = 0;
    const bool reused = takeLowest(mDeletedEdges, e);
    if (reused)
        mEdges[e] = Edge{};
    else {
        e = edgeCount();
        mEdges.emplace_back();
    }
    enterCreated(SetKind::Edge, e, reused);
    touch();
    return e;
}

uint32_t Corvex::createFace(uint32_t edgeCount)
{
    // Refused before a slot is taken, so a failed call leaves the deleted set as it was.
    if (edgeCount > 255)
        failLegacy("A face of " + std::to_string(edgeCount) + " edges cannot be created (at most 255).");
    uint32_t f = 0;
    const bool reused = takeLowest(mDeletedFaces, f);
    if (reused) {
        // A reused slot keeps nothing of the face it held.
        mFaces[f].clear();
        mFaces[f].resize(edgeCount, false);
    } else {
        f = faceCount();
        mFaces.emplace_back(edgeCount);
    }
    enterCreated(SetKind::Face, f, reused);
    touch();
    return f;
}

// A virtual vertex has no slot here, and its index goes back to mInvalidIndices. A real one is
// only marked: vertex(v) still returns its record until createVertex reuses the slot. v must be an
// existing slot, since createVertex later indexes mVertices with it.
void Corvex::deleteVertex(uint32_t v)
{
    touch();
    if (v > FIRST_VIRTUAL_VERTEX - 1) {
        mInvalidIndices.release(v);
        return;
    }
    mDeletedVertices.insert(v);
    leaveSet(SetKind::Vertex, v);
}

void Corvex::deleteEdge(uint32_t e)
{
    mDeletedEdges.insert(e);
    touch();
    leaveSet(SetKind::Edge, e);
}

void Corvex::deleteFace(uint32_t f)
{
    mDeletedFaces.insert(f);
    touch();
    leaveSet(SetKind::Face, f);
}

// The accessors index their vector right after calling this, so they rely on failLegacy not
// returning.
void Corvex::failMissing(const char* what, uint32_t index) const
{
    failLegacy(std::string(what) + " " + std::to_string(index) + " is not in the mesh.");
}

const Vertex& Corvex::vertex(uint32_t v) const
{
    if (v >= mVertices.size())
        failMissing("Vertex", v);
    return mVertices[v];
}

// The reference lasts until createVertex grows the vector; keep the index, not the reference,
// across creations. The same holds for edges and faces.
Vertex& Corvex::vertex(uint32_t v)
{
    if (v >= mVertices.size())
        failMissing("Vertex", v);
    return mVertices[v];
}

Edge& Corvex::edge(uint32_t e)
{
    if (e >= mEdges.size())
        failMissing("Edge", e);
    return mEdges[e];
}

const Face& Corvex::face(uint32_t f) const
{
    if (f >= mFaces.size())
        failMissing("Face", f);
    return mFaces[f];
}

Face& Corvex::face(uint32_t f)
{
    if (f >= mFaces.size())
        failMissing("Face", f);
    return mFaces[f];
}

double Corvex::knotInterval(uint32_t i) const
{
    // The null edge's interval index 0 reads 0 in a mesh without intervals.
    if (i >= mKnotIntervals.size()) {
        if (i == 0)
            return 0.0;
        failMissing("Knot interval", i);
    }
    return mKnotIntervals[i];
}

const Edge& Corvex::nullEdge()
{
    static const Edge none{};
    return none;
}

// Equal values share one index: 1.0, 2.0 and 1.0 in an empty mesh give 0, 1 and 0. The comparison
// is exact, so values that differ in the last bit get separate entries. A new value that counts as
// zero is stored as exactly 0.0.
uint32_t Corvex::internKnotInterval(double value)
{
    for (uint32_t i = 0; i < mKnotIntervals.size(); ++i) {
        if (mKnotIntervals[i] == value)
            return i;
    }
    mKnotIntervals.push_back(isZeroKnot(value) ? 0.0 : value);
    return knotIntervalCount() - 1;
}

void Corvex::setExtension(std::unique_ptr<CorvexExtension> extension)
{
    if (!extension)
        return;
    const auto type = static_cast<uint32_t>(extension->typeId());
    // Type 4 in an empty list makes five slots, the first four null. An extension already in the
    // slot is destroyed, and references to it end with it.
    if (mExtensions.size() <= type)
        mExtensions.resize(static_cast<size_t>(type) + 1);
    mExtensions[type] = std::move(extension);
}

// Finds the extension of this type or creates and stores it, so a lookup can change the mesh. The
// slot comes from the new object's own typeId(), which must equal the type asked for, or the next
// call would not find it.
CorvexExtension& Corvex::extension(int32_t typeId)
{
    if (typeId >= 0) {
        if (CorvexExtension* present = extensionAt(static_cast<uint32_t>(typeId)))
            return *present;
    }
    const CreateExtensionFn create = extensionCreator(typeId);
    if (create == nullptr)
        failLegacy("No old extension is registered for type " + std::to_string(typeId) + ".");
    std::unique_ptr<CorvexExtension> made = create(*this);
    // Taken before the move; the object stays where it is on the heap when its owner changes.
    CorvexExtension& result = *made;
    setExtension(std::move(made));
    return result;
}

// An unknown tag gives null, while a known one creates the extension if the mesh has none yet.
CorvexExtension* Corvex::extensionForTag(const std::string& tag)
{
    const int32_t type = extensionTypeForTag(tag);
    return type < 0 ? nullptr : &extension(type);
}

GeometrySetData* Corvex::geometrySetData() const
{
    CorvexExtension* sets = extensionAt(GeometrySetData::TYPE_ID);
    if (sets == nullptr)
        return nullptr;
    // An extension that names another mesh as its own would record memberships for the wrong
    // items, so it is refused. The cast below relies on the TYPE_ID slot holding this type alone.
    if (&sets->mesh() != this)
        failLegacy("Parenting mismatch on geometry set!");
    return static_cast<GeometrySetData*>(sets);
}

GeometrySetData& Corvex::makeGeometrySetData()
{
    if (GeometrySetData* sets = geometrySetData())
        return *sets;
    auto made = std::make_unique<GeometrySetData>(*this);
    GeometrySetData& result = *made;
    setExtension(std::move(made));
    return result;
}

void Corvex::deleteExtensions()
{
    // The slots remain as nulls, so type ids still index the list and setExtension can fill them
    // again.
    for (auto& extension : mExtensions)
        extension.reset();
}

} // namespace cx
