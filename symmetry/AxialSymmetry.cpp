/*
 * Stores a mirror symmetry as three partner lists, for faces, edges and vertices, each with a root
 * set that marks the elements of the root side. The setters and getters of the three kinds share
 * setReflection and getReflection, so the rule for directions is kept in one place. Text, merging,
 * truncation and restoring treat a list and its root set together, because a partner whose mark is
 * lost would answer in the wrong direction.
 */
#include "symmetry/AxialSymmetry.h"

#include "foundation/TextTokens.h"
#include "surface/ElementHandles.h"

#include <cmath>
#include <ostream>

namespace cx4 {

namespace {

// Writes one direction of a pair and leaves the partner's entry to a second call. The pair {4, 9}
// forward sets list[4] to 9 and makes 4 a root; {9, 4} backward then sets list[9] to 4 and keeps 9
// out of the roots.
void setReflection(std::vector<int32_t>& list, IdSet& roots, ReflectionPair pair, bool forward)
{
    const int32_t index = pair.first;
    if (index < 0)
        return; // -1, or no slot to name
    // Slots added on the way to index are filled with -1, which reads as no partner; a 0 would
    // name a real element.
    if (list.size() <= static_cast<std::size_t>(index))
        list.resize(static_cast<std::size_t>(index) + 1, -1);
    // An element that is its own partner has no side: never a root, so that the order in
    // which its two directions are set (and undone) leaves no trace.
    roots.set(static_cast<uint32_t>(index), forward && pair.second != -1 && pair.second != index);
    list[static_cast<std::size_t>(index)] = pair.second;
}

// Gives the stored partner only if the root mark fits the direction asked for. With 4 a root and 9
// its partner, index 4 gives 9 forward and -1 backward, while index 9 gives -1 forward and 4
// backward.
int32_t getReflection(const std::vector<int32_t>& list, const IdSet& roots, int32_t index,
                      bool forward)
{
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return -1;
    const int32_t partner = list[static_cast<std::size_t>(index)];
    // This must come before the root test: setReflection never marks a self partner as a root, so
    // asking forward would otherwise give -1.
    if (partner == index)
        return index;
    const bool root = roots.contains(static_cast<uint32_t>(index));
    return root == forward ? partner : -1;
}

bool isSelfPartner(const std::vector<int32_t>& list, int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < list.size() &&
           list[static_cast<std::size_t>(index)] == index;
}

// The equality test lets two equal infinities agree; their difference is NaN, which fails the
// comparison with the tolerance.
bool agrees(double a, double b, double tol) { return a == b || std::fabs(a - b) <= tol; }

} // namespace

// The new owner may be null, as it is for the temporary copy in appendFrom.
AxialSymmetry::AxialSymmetry(ExSymmetry* newOwner, const AxialSymmetry& source)
    : SymmetryBase(newOwner, source), mFaceReflections(source.mFaceReflections),
      mEdgeReflections(source.mEdgeReflections), mVertReflections(source.mVertReflections),
      mRootFaces(source.mRootFaces), mRootEdges(source.mRootEdges), mRootVerts(source.mRootVerts)
{
}

std::unique_ptr<SymmetryBase> AxialSymmetry::clone(ExSymmetry* newOwner) const
{
    return std::make_unique<AxialSymmetry>(newOwner, *this);
}

void AxialSymmetry::setVertReflection(ReflectionPair pair, bool forward)
{
    setReflection(mVertReflections, mRootVerts, pair, forward);
}

void AxialSymmetry::setEdgeReflection(ReflectionPair pair, bool forward)
{
    setReflection(mEdgeReflections, mRootEdges, pair, forward);
}

void AxialSymmetry::setFaceReflection(ReflectionPair pair, bool forward)
{
    setReflection(mFaceReflections, mRootFaces, pair, forward);
}

int32_t AxialSymmetry::getVertReflection(int32_t vert, bool forward) const
{
    return getReflection(mVertReflections, mRootVerts, vert, forward);
}

int32_t AxialSymmetry::getEdgeReflection(int32_t edge, bool forward) const
{
    return getReflection(mEdgeReflections, mRootEdges, edge, forward);
}

int32_t AxialSymmetry::getFaceReflection(int32_t face, bool forward) const
{
    return getReflection(mFaceReflections, mRootFaces, face, forward);
}

// Kind 0 means edges, 1 faces and anything else vertices; storedReflection and restoreReflection
// must keep to the same numbering.
std::size_t AxialSymmetry::reflectionSlots(int32_t kind) const
{
    return (kind == 0 ? mEdgeReflections : kind == 1 ? mFaceReflections : mVertReflections).size();
}

// Reads the raw partner and mark without filtering by direction, so that restoreReflection can put
// back both. An element beyond the list gives {-1, false}, the same state as a slot that was never
// set.
SymmetryBase::StoredReflection AxialSymmetry::storedReflection(int32_t kind, int32_t element,
                                                              bool, int32_t) const
{
    const std::vector<int32_t>& list = kind == 0 ? mEdgeReflections : kind == 1 ? mFaceReflections : mVertReflections;
    const IdSet& roots = kind == 0 ? mRootEdges : kind == 1 ? mRootFaces : mRootVerts;
    if (element < 0 || static_cast<std::size_t>(element) >= list.size())
        return {-1, false};
    return {list[static_cast<std::size_t>(element)], roots.contains(static_cast<uint32_t>(element))};
}

void AxialSymmetry::restoreReflection(int32_t kind, int32_t element, const StoredReflection& stored)
{
    std::vector<int32_t>& list = kind == 0 ? mEdgeReflections : kind == 1 ? mFaceReflections : mVertReflections;
    IdSet& roots = kind == 0 ? mRootEdges : kind == 1 ? mRootFaces : mRootVerts;
    if (element < 0)
        return;
    // The list grows even when the stored state is {-1, false}, so reflectionSlots may be larger
    // after a restore than before it.
    if (list.size() <= static_cast<std::size_t>(element))
        list.resize(static_cast<std::size_t>(element) + 1, -1);
    list[static_cast<std::size_t>(element)] = stored.partner;
    // The mark is set directly because setReflection would drop it for an element that is its own
    // partner.
    roots.set(static_cast<uint32_t>(element), stored.forward);
}

bool AxialSymmetry::isVertSelfSymmetric(const VertHandle& vert) const
{
    return isSelfPartner(mVertReflections, vert.index());
}

bool AxialSymmetry::isEdgeSelfSymmetric(const EdgeHandle& edge) const
{
    return isSelfPartner(mEdgeReflections, edge.index());
}

bool AxialSymmetry::isFaceSelfSymmetric(const FaceHandle& face) const
{
    return isSelfPartner(mFaceReflections, face.index());
}

int64_t AxialSymmetry::dynamicSize() const
{
    // A root set counts 4 bytes for each word, so 3 words add 12. The object itself is left to
    // objectSize.
    const auto setBytes = [](const IdSet& set) { return 4 * static_cast<int64_t>(set.wordCount()); };
    return listBytes(mFaceReflections) + listBytes(mEdgeReflections) + listBytes(mVertReflections) +
           setBytes(mRootFaces) + setBytes(mRootEdges) + setBytes(mRootVerts);
}

void AxialSymmetry::writeText(std::ostream& os, const std::string& separator) const
{
    SymmetryBase::writeText(os, separator);
    const std::vector<int32_t>* lists[3] = {&mFaceReflections, &mEdgeReflections,
                                            &mVertReflections};
    const IdSet* roots[3] = {&mRootFaces, &mRootEdges, &mRootVerts};
    const char* kinds[3] = {"f", "e", "v"};
    for (const bool rootPass : {true, false}) {
        for (int k = 0; k < 3; ++k) {
            os << "105a " << kinds[k] << (rootPass ? "r" : "");
            const IdSet& set = *roots[k];
            // The filter lets an index through in just one of the two passes. With vertex 4 a root
            // and 9 its partner, 4 passes for "vr" and 9 for "v".
            writePairs(os, *lists[k],
                       [&](uint32_t i) { return set.contains(i) == rootPass; });
            os << separator;
        }
    }
}

// Other keywords go on to the base class. The kinds ending in "r" hand readPairs the root set as
// well, the plain ones pass null, and a missing or unknown kind is ignored.
void AxialSymmetry::readLine(std::string_view keyword, TextTokens& rest)
{
    if (keyword != "105a") {
        SymmetryBase::readLine(keyword, rest);
        return;
    }
    std::string_view kind;
    if (!rest.readWord(kind))
        return;
    if (kind == "fr")
        readPairs(rest, mFaceReflections, &mRootFaces, 1);
    else if (kind == "er")
        readPairs(rest, mEdgeReflections, &mRootEdges, 0);
    else if (kind == "vr")
        readPairs(rest, mVertReflections, &mRootVerts, 3);
    else if (kind == "f")
        readPairs(rest, mFaceReflections, nullptr, 1);
    else if (kind == "e")
        readPairs(rest, mEdgeReflections, nullptr, 0);
    else if (kind == "v")
        readPairs(rest, mVertReflections, nullptr, 3);
}

// The answer comes from the stored partners, not from the vertex's position. The test for -1 is
// needed because an invalid index also gets -1 as its reflection, which would equal v and make an
// invalid handle count as fixed.
bool AxialSymmetry::isVertFixed(const VertHandle& vert) const
{
    const int32_t v = vert.index();
    return v != -1 && (getVertReflection(v, true) == v || getVertReflection(v, false) == v);
}

// This is stricter than isEdgeSelfSymmetric: an edge that crosses the plane and is swapped end for
// end is its own partner, yet its end vertices are not fixed.
bool AxialSymmetry::isEdgeFixed(const EdgeHandle& edge) const
{
    if (edge.index() == -1 || !edge.surface())
        return false;
    const LinkHandle link = edge.firstLink();
    return isVertFixed(link.vert()) && isVertFixed(link.next().vert());
}

Matrix4& AxialSymmetry::getTransform(Matrix4& out, int32_t from, int32_t to, bool force) const
{
    // The casts turn a negative copy number into a very large one, so one comparison rejects both
    // ends of the range; -1 becomes 4294967295, which is not below 2. With force, equal copies
    // pass this test and still get the projection.
    if ((!force && from == to) || static_cast<uint32_t>(from) >= copyCount() ||
        static_cast<uint32_t>(to) >= copyCount()) {
        out.setIdentity();
        return out;
    }
    Matrix4 local = Matrix4::identity();
    // The matrix is built in the frame's own axes and then carried over by conjugate. A local
    // point (1, 2, 3) goes to (1, 2, -3) with the factor -1, and to (1, 2, 0) with the factor 0.
    local(2, 2) = force ? 0.0 : -1.0;
    out = mFrame.conjugate(local);
    return out;
}

bool AxialSymmetry::equals(const SymmetryBase& other) const
{
    if (!SymmetryBase::equals(other))
        return false;
    const double tol = tolerance();
    // The part added here compares the planes, not the partner lists, component by component; a
    // negated normal therefore differs even where it describes the same plane.
    const Point<3, double, 1>& a = mFrame.Normal;
    const Point<3, double, 1>& b = other.frame().Normal;
    return agrees(a.x, b.x, tol) && agrees(a.y, b.y, tol) && agrees(a.z, b.z, tol) &&
           agrees(a.w, b.w, tol) && std::fabs(mFrame.Offset - other.frame().Offset) <= tol;
}

void AxialSymmetry::appendFrom(const SymmetryBase& other, OffsetMap& offsets)
{
    const auto* mirror = dynamic_cast<const AxialSymmetry*>(&other);
    if (!mirror)
        return;
    // Without this copy, a merge with itself would read lists and root sets while they are being
    // extended.
    const AxialSymmetry source(nullptr, *mirror); // other may be this one
    SymmetryBase::appendFrom(source, offsets);
    struct Kind {
        std::vector<int32_t>& list;
        IdSet& roots;
        const std::vector<int32_t>& otherList;
        const IdSet& otherRoots;
        const char* key;
    };
    const Kind kinds[3] = {
        {mVertReflections, mRootVerts, source.mVertReflections, source.mRootVerts, "vert_offset"},
        {mEdgeReflections, mRootEdges, source.mEdgeReflections, source.mRootEdges, "edge_offset"},
        {mFaceReflections, mRootFaces, source.mFaceReflections, source.mRootFaces, "face_offset"},
    };
    for (const Kind& kind : kinds) {
        // Partners and roots must move by the same offset. With a vert_offset of 100, the source's
        // pair 4 and 9 becomes 104 and 109, and root 4 becomes root 104.
        const int32_t offset = offsets[kind.key];
        appendPartners(kind.list, kind.otherList, offset);
        kind.roots.insertShifted(kind.otherRoots, static_cast<uint32_t>(offset));
    }
}

void AxialSymmetry::truncateTo(const OffsetMap& offsets)
{
    SymmetryBase::truncateTo(offsets);
    const int32_t vertOffset = requireMergeOffset(offsets, "vert_offset");
    const int32_t edgeOffset = requireMergeOffset(offsets, "edge_offset");
    const int32_t faceOffset = requireMergeOffset(offsets, "face_offset");
    truncatePartners(mVertReflections, vertOffset);
    truncatePartners(mEdgeReflections, edgeOffset);
    truncatePartners(mFaceReflections, faceOffset);
    // The root sets are cut where their lists are. With a vert_offset of 100, vertices 0 to 99
    // keep their marks and 104 loses its mark along with its entry; a mark left behind would
    // attach to a later element with that index.
    mRootVerts.truncate(static_cast<uint32_t>(vertOffset));
    mRootEdges.truncate(static_cast<uint32_t>(edgeOffset));
    mRootFaces.truncate(static_cast<uint32_t>(faceOffset));
}

} // namespace cx4
