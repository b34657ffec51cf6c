/*
 * Keeps numbered sets of faces, edges and vertices in three tables of one kind, and reads, writes,
 * copies and appends them along with their mesh. A table holds the set of each element and the
 * member count of each set, and the two must agree. Single moves adjust the counts step by step,
 * while reading a line and appending rebuild them at the end. The counts decide when a set is
 * empty and its number is given to the highest set.
 */
#include "legacy/GeometrySetData.h"

#include "foundation/Logging.h"
#include "legacy/Corvex.h"
#include "legacy/LegacyFailure.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace cx {
namespace {

void warn(const char* message)
{
    // The stream is wide, so the message is widened character by character, which suits plain
    // ASCII text.
    for (const char* c = message; *c != '\0'; ++c)
        errorStream << static_cast<wchar_t>(*c);
    errorStream << std::endl;
}

std::unique_ptr<CorvexExtension> createSets(Corvex& mesh) { return std::make_unique<GeometrySetData>(mesh); }

std::unique_ptr<CorvexExtension> copySets(Corvex& mesh, const CorvexExtension& other)
{
    const auto& from = static_cast<const GeometrySetData&>(other);
    // The copy is bound to the new mesh and only the memberships are taken over. The cast relies
    // on other being of the type registered under this id.
    auto copy = std::make_unique<GeometrySetData>(mesh);
    copy->mFaces = from.mFaces;
    copy->mEdges = from.mEdges;
    copy->mVertices = from.mVertices;
    return copy;
}

const RegisterExtension registerSets(GeometrySetData::TYPE_ID, &createSets, &copySets, "vs es fs");

} // namespace

// A move that empties the old set can renumber the target. If the element is the only member of
// set 1 and goes to set 3, the highest, erasing 1 turns 3 into 1, and the element joins 1 with the
// former members of 3.
void GeometrySetData::MembershipTable::assign(uint32_t element, uint32_t set, uint32_t elementCount)
{
    if (mSetOf.empty())
        mSetOf.assign(elementCount, 0);
    if (element >= mSetOf.size())
        failLegacy("Set element " + std::to_string(element) + " lies outside its table of " +
                   std::to_string(mSetOf.size()) + " elements.");
    const uint32_t old = mSetOf[element];
    if (old == set)
        return;
    if (old != 0) {
        // The element leaves first; only then may its emptied set be erased.
        mSetOf[element] = 0;
        if (old < mMemberCount.size() && --mMemberCount[old] == 0) {
            const uint32_t highest = static_cast<uint32_t>(mMemberCount.size()) - 1;
            eraseSet(old);
            if (set == highest)
                set = old; // the target was renumbered into the erased set's place
            // Erasing the last set also drops the element table, so it is built again, large
            // enough for this element, before the write below.
            if (mSetOf.empty()) {
                if (set == 0)
                    return; // no set is left: the table is out of use
                mSetOf.assign(std::max<size_t>(elementCount, static_cast<size_t>(element) + 1), 0);
            }
        }
    }
    mSetOf[element] = set;
    if (set != 0) {
        if (mMemberCount.size() <= set)
            mMemberCount.resize(static_cast<size_t>(set) + 1, 0);
        ++mMemberCount[set];
    }
}

void GeometrySetData::MembershipTable::eraseSet(uint32_t k)
{
    if (k == 0)
        return;
    if (k >= mMemberCount.size()) {
        debugStream << L"Debug warning: Set not erased; OOB error." << std::endl;
        return;
    }
    // The highest set moves into the gap, so one pass over the elements is enough. An empty count
    // table has already returned above, so this subtraction cannot wrap.
    const uint32_t last = static_cast<uint32_t>(mMemberCount.size()) - 1;
    mMemberCount[k] = mMemberCount[last];
    mMemberCount.pop_back();
    for (uint32_t& s : mSetOf) {
        // The test for k comes first because k may itself be the highest set; its members must
        // then end at 0 and not be given k again.
        if (s == k)
            s = 0;
        else if (s == last)
            s = k;
    }
    // Only the unused entry 0 is left, so no set remains. Swapping with empty vectors takes the
    // table out of use and gives up its storage.
    if (mMemberCount.size() <= 1) {
        std::vector<uint32_t>().swap(mSetOf);
        std::vector<int32_t>().swap(mMemberCount);
    }
}

void GeometrySetData::MembershipTable::readText(std::istream& line, uint32_t elementCount)
{
    for (std::string word; line >> word;) {
        std::istringstream parts(word);
        // A word such as 3/12 puts element 12 into set 3. Both numbers are read as 64-bit values,
        // so one too large for an index is refused below and not cut short. Words before a bad one
        // stay in force.
        long long set = 0;
        long long element = 0;
        char slash = 0;
        const bool haveSet = static_cast<bool>(parts >> set);
        if (haveSet && set < 0) {
            warn("Expected a non-zero set index. Sets may not load correctly.");
            break;
        }
        if (!haveSet || !parts.get(slash) || slash != '/' || !(parts >> element)) {
            warn("Expected a / after the set-index (data corrupt). Sets may not load correctly.");
            break;
        }
        // A set number is bounded like an element index: it sizes the count vector.
        if (element < 0 || element > static_cast<long long>(MAX_SET_ELEMENT) ||
            set > static_cast<long long>(MAX_SET_ELEMENT)) {
            warn("Invalid set index found. Sets may not load correctly.");
            break;
        }
        const auto e = static_cast<uint32_t>(element);
        // The table grows first, since assign fails on an element outside it. With 100 elements in
        // the mesh, element 7 gives 100 entries and element 120 gives 121.
        if (e >= mSetOf.size())
            mSetOf.resize(e < elementCount ? elementCount : static_cast<size_t>(e) + 1, 0);
        assign(e, static_cast<uint32_t>(set), std::max(elementCount, static_cast<uint32_t>(mSetOf.size())));
    }
    recount();
}

void GeometrySetData::MembershipTable::append(const MembershipTable& other, uint32_t offset, uint32_t finalCount)
{
    if (inUse()) {
        if (other.inUse()) {
            // The other table's sets are moved past ours: if our highest is 2, its sets 1 and 2
            // become 3 and 4, while 0 stays 0. The new entries land correctly only if our table
            // ends at offset.
            const uint32_t highest = *std::max_element(mSetOf.begin(), mSetOf.end());
            for (const uint32_t s : other.mSetOf)
                mSetOf.push_back(s == 0 ? 0 : highest + s);
        }
    } else if (other.inUse()) {
        mSetOf.assign(offset, 0);
        mSetOf.insert(mSetOf.end(), other.mSetOf.begin(), other.mSetOf.end());
    }
    if (inUse())
        mSetOf.resize(finalCount, 0);
    recount();
}

void GeometrySetData::MembershipTable::recount()
{
    // Set numbers are left as they are, so an unused number keeps a count of 0: memberships 0, 3,
    // 3, 1 give the counts 0, 1, 0, 2.
    mMemberCount.clear();
    for (const uint32_t s : mSetOf) {
        if (s == 0)
            continue;
        if (mMemberCount.size() <= s)
            mMemberCount.resize(static_cast<size_t>(s) + 1, 0);
        ++mMemberCount[s];
    }
}

void GeometrySetData::MembershipTable::fitTo(uint32_t count)
{
    if (inUse())
        mSetOf.resize(count, 0);
}

void GeometrySetData::MembershipTable::writeText(std::ostream& out, const char* tag, const std::string& separator) const
{
    if (!inUse())
        return;
    out << tag;
    // Elements are written from the highest down, and the test before the decrement lets the
    // unsigned index reach 0. Memberships 2, 0, 1 come out as 1/2 2/0.
    for (size_t e = mSetOf.size(); e-- > 0;) {
        if (mSetOf[e] != 0)
            out << ' ' << mSetOf[e] << '/' << e;
    }
    out << separator;
}

void GeometrySetData::writeText(std::ostream& out, const std::string& separator) const
{
    mFaces.writeText(out, "fs", separator);
    mEdges.writeText(out, "es", separator);
    mVertices.writeText(out, "vs", separator);
}

void GeometrySetData::readLine(const std::string& tag, std::istream& line)
{
    if (tag == "fs")
        mFaces.readText(line, mMesh->faceCount());
    else if (tag == "es")
        mEdges.readText(line, mMesh->edgeCount());
    else if (tag == "vs")
        mVertices.readText(line, mMesh->vertexCount());
}

void GeometrySetData::fitToMesh()
{
    mFaces.fitTo(mMesh->faceCount());
    mEdges.fitTo(mMesh->edgeCount());
    mVertices.fitTo(mMesh->vertexCount());
}

// The mesh must already contain the appended elements, because its present counts serve as the
// final table sizes. With no sets to add, the new elements get 0.
void GeometrySetData::append(const CorvexExtension* other, const AppendOffsets& offsets)
{
    if (other == nullptr || other->typeId() != TYPE_ID) {
        mFaces.mSetOf.resize(mMesh->faceCount(), 0);
        mEdges.mSetOf.resize(mMesh->edgeCount(), 0);
        mVertices.mSetOf.resize(mMesh->vertexCount(), 0);
        return;
    }
    const auto& sets = static_cast<const GeometrySetData&>(*other);
    mFaces.append(sets.mFaces, offsets.face, mMesh->faceCount());
    mEdges.append(sets.mEdges, offsets.edge, mMesh->edgeCount());
    mVertices.append(sets.mVertices, offsets.vertex, mMesh->vertexCount());
}

uint32_t GeometrySetData::faceSet(uint32_t face) const
{
    return mMesh->isFaceValid(face) ? mFaces.setOf(face) : 0;
}

void GeometrySetData::setFaceSet(uint32_t face, uint32_t set)
{
    mFaces.assign(face, set, mMesh->faceCount());
}

} // namespace cx
