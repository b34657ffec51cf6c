/*
 * Holds a spline surface's control mesh as four index-linked element lists, with end conditions
 * keyed by edge and poke points keyed by vertex. Records refer to each other by index, -1 meaning
 * none, so a whole mesh can be appended at the tail of the lists by adding one offset per element
 * kind, and taken off again by cutting the lists at those offsets. Deleted records keep their
 * slots, which is why emptiness and validity are judged by live slots and not by list size. Text
 * input and output and building from polygons are handed to the surface services.
 */
#include "surface/CorvexSurface.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "surface/SurfaceServices.h"

#include <string>
#include <typeinfo>
#include <utility>

namespace cx4 {

CorvexSurface::CorvexSurface() = default;

CorvexSurface::CorvexSurface(const CorvexSurface& other)
    : Geometry(other)
    , mFaces(other.mFaces)
    , mEdges(other.mEdges)
    , mVerts(other.mVerts)
    , mLinks(other.mLinks)
    , mEndConditions(other.mEndConditions)
    , mPokePoints(other.mPokePoints)
    , mDegree(other.mDegree)
    , mCapType(other.mCapType)
    , mStarSmoothness(other.mStarSmoothness)
{
    // Runs in the body, when the lists and settings of the copy are already in place.
    copyExtensionsFrom(other);
}

CorvexSurface::~CorvexSurface()
{
    // Extensions go while the surface they belong to is still whole.
    deleteExtensions();
}

void CorvexSurface::swapContent(CorvexSurface& other)
{
    if (&other == this)
        return;
    // Goes first: it refuses by throwing while a transaction is open, and then none of the lists
    // below has been exchanged.
    swapGeometryContent(other);
    std::swap(mFaces, other.mFaces);
    std::swap(mEdges, other.mEdges);
    std::swap(mVerts, other.mVerts);
    std::swap(mLinks, other.mLinks);
    std::swap(mEndConditions, other.mEndConditions);
    std::swap(mPokePoints, other.mPokePoints);
    std::swap(mDegree, other.mDegree);
    std::swap(mCapType, other.mCapType);
    std::swap(mStarSmoothness, other.mStarSmoothness);
}

void CorvexSurface::clear()
{
    Geometry::clear();
    mEdges.clear();
    mFaces.clear();
    mLinks.clear();
    mVerts.clear();
    mEndConditions.clear();
    mPokePoints.clear();
    // These three repeat the member initializers in the class; a changed default must be changed
    // in both places.
    mDegree = 3;
    mCapType = G1CAPS;
    mStarSmoothness = 0;
}

namespace {

template <typename List>
bool holdsOnlyDeleted(const List& list)
{
    // The size counts deleted slots too: 5 slots with 5 deleted hold nothing live, 5 with 4
    // deleted hold one. A list without slots also passes.
    return list.size() == static_cast<uint64_t>(list.deleted().size());
}

} // namespace

bool CorvexSurface::isEmpty() const
{
    // End conditions, poke points and settings have no say here; a remaining extension does.
    return holdsOnlyDeleted(mFaces) && holdsOnlyDeleted(mEdges) && holdsOnlyDeleted(mVerts) &&
           holdsOnlyDeleted(mLinks) && mExtensions.empty();
}

std::unique_ptr<Geometry> CorvexSurface::clone() const
{
    return std::make_unique<CorvexSurface>(*this);
}

void CorvexSurface::writeText(std::ostream& os, const std::string& separator) const
{
    writeSurfaceText(*this, os, separator);
}

bool CorvexSurface::readText(std::istream& is) { return readSurfaceText(*this, is); }

namespace {

int32_t shifted(int32_t index, uint32_t offset)
{
    // Keeps -1 as "none", which adding the offset would turn into a real index: with offset 10, 3
    // becomes 13 and -1 stays -1. The sum is unsigned, so it cannot overflow a signed int.
    return index == -1 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(index) + offset);
}

// Applies f to the live records from index `from` on.
template <typename List, typename F>
void forLiveFrom(List& list, uint32_t from, F f)
{
    // The 64-bit counter cannot wrap at the top of the 32-bit index range.
    for (uint64_t i = from; i < list.size(); ++i)
        if (list.isLive(static_cast<uint32_t>(i)))
            f(list[static_cast<uint32_t>(i)]);
}

} // namespace

void CorvexSurface::appendGeometry(const Geometry& source, OffsetMap& offsets)
{
    const auto* other = dynamic_cast<const CorvexSurface*>(&source);
    if (!other)
        throw cxex("Only a surface can be appended to a surface", cxex::InvalidInput);
    // Appending a list to itself would read from the list being grown, so a copy serves as the
    // source; the nested call then takes the normal path.
    if (other == this) {
        const CorvexSurface copy(*this);
        appendGeometry(copy, offsets);
        return;
    }
    // Each append returns the index where the added records begin. All four are needed before any
    // reference is shifted, because a link refers to edges, faces, verts and other links. The
    // source's degree, cap type and star smoothness are not taken over.
    const uint32_t eo = mEdges.append(other->mEdges);
    const uint32_t fo = mFaces.append(other->mFaces);
    const uint32_t lo = mLinks.append(other->mLinks);
    const uint32_t vo = mVerts.append(other->mVerts);
    offsets["edge_offset"] = static_cast<int32_t>(eo);
    offsets["face_offset"] = static_cast<int32_t>(fo);
    offsets["link_offset"] = static_cast<int32_t>(lo);
    offsets["vert_offset"] = static_cast<int32_t>(vo);

    forLiveFrom(mEdges, eo, [&](EdgeData& e) { e.Link = shifted(e.Link, lo); });
    forLiveFrom(mFaces, fo, [&](FaceData& f) { f.OriginLink = shifted(f.OriginLink, lo); });
    forLiveFrom(mLinks, lo, [&](LinkData& l) {
        l.Edge = shifted(l.Edge, eo);
        l.Face = shifted(l.Face, fo);
        l.Next = shifted(l.Next, lo);
        l.Opp = shifted(l.Opp, lo);
        l.Prev = shifted(l.Prev, lo);
        l.Vert = shifted(l.Vert, vo);
    });
    forLiveFrom(mVerts, vo, [&](VertData& v) { v.OrientLink = shifted(v.OrientLink, lo); });

    // The maps are keyed by element index, so their keys move by the same offsets as the records;
    // for poke points the link indices inside the sets move as well.
    for (const auto& [edge, knot] : other->mEndConditions)
        mEndConditions[edge + eo] = knot;
    for (const auto& [vert, links] : other->mPokePoints) {
        std::set<int32_t> moved;
        for (const int32_t link : links)
            moved.insert(shifted(link, lo));
        mPokePoints[vert + vo] = std::move(moved);
    }
    touch(); // elements were added: caches must look again
}

void CorvexSurface::removeAppended(const OffsetMap& offsets)
{
    // All four offsets are fetched before anything is cut, so a missing one throws with the
    // surface unchanged. Everything from the offsets on goes, including elements added after the
    // append, and the remaining mesh must not refer to that part.
    const uint32_t eo = static_cast<uint32_t>(requireMergeOffset(offsets, "edge_offset"));
    const uint32_t fo = static_cast<uint32_t>(requireMergeOffset(offsets, "face_offset"));
    const uint32_t lo = static_cast<uint32_t>(requireMergeOffset(offsets, "link_offset"));
    const uint32_t vo = static_cast<uint32_t>(requireMergeOffset(offsets, "vert_offset"));
    mEdges.resize(eo);
    mFaces.resize(fo);
    mLinks.resize(lo);
    mVerts.resize(vo);
    // Keys are ordered as unsigned indices, so the appended ones form the tail: with vo = 8, keys
    // 8 and up go.
    mPokePoints.erase(mPokePoints.lower_bound(vo), mPokePoints.end());
    mEndConditions.erase(mEndConditions.lower_bound(eo), mEndConditions.end());
    touch();
}

bool CorvexSurface::isValid(TopoI element) const
{
    // Tested before the switch, so -1 is invalid for extension types too.
    if (element.index == -1)
        return false;
    const uint32_t index = static_cast<uint32_t>(element.index);
    switch (element.type) {
    case EDGE_INDEX_TYPE: return mEdges.isLive(index);
    case FACE_INDEX_TYPE: return mFaces.isLive(index);
    case LINK_INDEX_TYPE: return mLinks.isLive(index);
    case VERT_INDEX_TYPE: return mVerts.isLive(index);
    default: return extensionRefersTo(element);
    }
}

bool CorvexSurface::hasEndCondition(int32_t edge) const
{
    return mEndConditions.count(static_cast<uint32_t>(edge)) != 0;
}

double CorvexSurface::endCondition(int32_t edge) const
{
    const auto found = mEndConditions.find(static_cast<uint32_t>(edge));
    if (found == mEndConditions.end())
        throw cxex("Edge " + std::to_string(edge) + " has no end condition", cxex::InvalidIndex);
    return found->second;
}

bool CorvexSurface::hasPokePoint(int32_t vert) const
{
    return mPokePoints.count(static_cast<uint32_t>(vert)) != 0;
}

bool CorvexSurface::addPokePointLinks(int32_t vert, std::set<int32_t>& out) const
{
    const auto found = mPokePoints.find(static_cast<uint32_t>(vert));
    if (found == mPokePoints.end())
        return false;
    const std::size_t before = out.size();
    out.insert(found->second.begin(), found->second.end());
    // False has two meanings: the vertex has no poke point, or its links were all in out already.
    return out.size() != before;
}

void CorvexSurface::pokePointValence(int32_t vert, int32_t& linkCount, int32_t& valence) const
{
    linkCount = 0;
    valence = 0;
    const auto found = mPokePoints.find(static_cast<uint32_t>(vert));
    if (found == mPokePoints.end())
        return;
    for (const int32_t link : found->second) {
        ++linkCount;
        // Checked before the link is read. One dead link resets both results, so the caller does
        // not get a partial count.
        if (!isValid({link, LINK_INDEX_TYPE})) {
            linkCount = 0;
            valence = 0;
            return;
        }
        // Each link adds its offset plus 1: three links with offsets 0, 0 and 1 give a linkCount
        // of 3 and a valence of 4.
        valence += valenceOffset(mLinks[static_cast<uint32_t>(link)]) + 1;
    }
}

CorvexSurface& asSurface(Geometry& geometry)
{
    // Casting const away is allowed because the argument came in non-const; the checks stay in the
    // const overload.
    return const_cast<CorvexSurface&>(asSurface(static_cast<const Geometry&>(geometry)));
}

const CorvexSurface& asSurface(const Geometry& geometry)
{
    // Asked in the innermost loops of the update: the exact class, the usual case, is told by
    // its type alone, without dynamic_cast's search of the class tree.
    if (typeid(geometry) == typeid(CorvexSurface))
        return static_cast<const CorvexSurface&>(geometry);
    // Reached by classes derived from CorvexSurface, which the exact type test misses, and by
    // other geometries, which end in the exception.
    const auto* surface = dynamic_cast<const CorvexSurface*>(&geometry);
    if (!surface)
        throw cxex("The geometry is not a surface", cxex::InvalidOperation);
    return *surface;
}

void CorvexSurface::buildFromSimpleMesh(const std::vector<Point<3, double, 1>>& points,
                                        const std::vector<std::vector<int>>& faces)
{
    buildSurfaceFromPolygons(*this, points, faces);
}

} // namespace cx4
