/*
 * Stores segments lying on the edges and faces of a surface and finds those that lie on an
 * element, meet a parameter box or cross a query segment. Edge and face segments sit in two slot
 * lists, and one combined index names both: twice the slot for an edge segment, one more for a
 * face segment. Two multimaps lead from element to segments and must change together with the
 * slots. Searches leave their results in one shared hit list, to be read before the next search.
 * Crossing answers are also kept for repeated queries until the segments or the surface change.
 */
#include "navigation/Boundary.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "foundation/IndexText.h"
#include "geometry/ParamBox.h"
#include "navigation/IFacePos.h"
#include "navigation/IsoSegmentFace.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace cx4 {

namespace {

// Combined indices must stay below 2^32 - 1, which names no segment.
constexpr uint64_t kMaxSlots = 0x7FFFFFFFu;

// The callers cast the result to uint32_t, where -1 would turn into 4294967295 and shift or cut
// the wrong elements; a negative value therefore throws.
int32_t mergeOffset(const OffsetMap& options, const char* key)
{
    const int32_t offset = requireMergeOffset(options, key);
    if (offset < 0)
        throw cxex(std::string("The boundary segment offset \"") + key + "\" is negative",
                   cxex::InvalidInput);
    return offset;
}

double edgeInterval(const CorvexSurface* surface, uint32_t edge)
{
    return edgeOrNone(surface, static_cast<int32_t>(edge)).KnotInterval;
}

// An edge's knot parameter is 0 at the vertex of its link and reaches the knot interval at the
// vertex of the next link. The end tests below rest on this direction.
int32_t edgeStartVert(const CorvexSurface* surface, uint32_t edge)
{
    return linkOrNone(surface, edgeOrNone(surface, static_cast<int32_t>(edge)).Link).Vert;
}

int32_t edgeEndVert(const CorvexSurface* surface, uint32_t edge)
{
    const LinkData& first = linkOrNone(surface, edgeOrNone(surface, static_cast<int32_t>(edge)).Link);
    return linkOrNone(surface, first.Next).Vert;
}

// Whether a range along an edge reaches one of its end vertices within tol.
bool reachesVert(const CorvexSurface* surface, uint32_t edge, double lo, double hi, int32_t vert,
                 double tol)
{
    if (vert == -1)
        return false;
    // The range may be given in either order, so its smaller end is compared with 0 and its larger
    // end with the interval. With interval 2 and tol 0.01, 1.5 to 1.995 reaches the end vertex,
    // since 1.995 >= 1.99.
    if (vert == edgeStartVert(surface, edge) && std::min(lo, hi) <= tol)
        return true;
    return vert == edgeEndVert(surface, edge) &&
           std::max(lo, hi) >= edgeInterval(surface, edge) - tol;
}

// The box of a face segment in its face's parameters.
ParamBox faceSegBox(const Boundary::FaceSeg& seg)
{
    // The box has no width across the segment: constant S at 0.5 with the range 1 to 0 becomes s
    // 0.5 to 0.5 and t 0 to 1.
    const double lo = std::min(seg.lo, seg.hi);
    const double hi = std::max(seg.lo, seg.hi);
    if (seg.kind == IsoSegment::kConstantS)
        return ParamBox(ST_PARAMETER, seg.value, seg.value, lo, hi);
    return ParamBox(ST_PARAMETER, lo, hi, seg.value, seg.value);
}

// The part of a side box inside the box as a range of the edge's own knot parameter: the
// clipped corners seen from the edge's placement on the face, scaled from side length to knot
// interval. A side without length is a point, the edge's start.
std::pair<double, double> edgeRange(const CorvexSurface* surface, uint32_t face, uint32_t edge,
                                    const ParamBox& side, const ParamBox& clipped)
{
    const IndexFrame frame = getEdgeFrameOnFace(surface, static_cast<int32_t>(face),
                                                static_cast<int32_t>(edge));
    const double k = edgeInterval(surface, edge);
    const double len = side.getMaxExtent();
    // Written as a negation so that a NaN length is caught along with zero, before the division
    // below.
    if (!(len > 0.0))
        return {0.0, 0.0};
    // The edge lies along the x axis of its frame, so x is the distance from its start. On a side
    // of length 4 with knot interval 2, a corner at distance 1 gives 1 * 2 / 4 = 0.5. The first
    // value is the larger one when the edge runs against the face's parameters.
    const double u0 = frame.relativePoint({clipped.sMin, clipped.tMin, 1.0}).x;
    const double u1 = frame.relativePoint({clipped.sMax, clipped.tMax, 1.0}).x;
    return {u0 * k / len, u1 * k / len};
}

// A range hit holds the two ends of a stretch in a0 and a1, measured along the segment.
Boundary::SegHit rangeHit(uint32_t seg, double a0, double a1)
{
    Boundary::SegHit hit;
    hit.seg = seg;
    hit.a0 = a0;
    hit.a1 = a1;
    return hit;
}

// A crossing hit holds one position on the found segment in a0 and the matching position on the
// query in b0; a1 is left at its default.
Boundary::SegHit crossingHit(uint32_t seg, double onSeg, double onQuery)
{
    Boundary::SegHit hit;
    hit.seg = seg;
    hit.a0 = onSeg;
    hit.b0 = onQuery;
    return hit;
}

// The highest slot let through is 0x7FFFFFFE, whose face index is 0xFFFFFFFD. The next slot would
// give 0xFFFFFFFF as its face index, the value reserved for no segment.
void checkSlot(uint64_t slot)
{
    if (slot >= kMaxSlots)
        throw cxex("Too many boundary segments", cxex::OutOfBounds);
}

} // namespace

// Moves on to the first live segment at once, so that a walk may begin at index 0 even if that
// slot is empty.
Boundary::SegIterator::SegIterator(const Boundary* owner, uint32_t seg) : mOwner(owner), mSeg(seg)
{
    nextLiveSeg();
}

Boundary::SegIterator& Boundary::SegIterator::operator++()
{
    // An iterator at the end, or one without an owner, stays where it is.
    if (mOwner != nullptr && mSeg < mOwner->segIndexEnd()) {
        ++mSeg;
        nextLiveSeg();
    }
    return *this;
}

Boundary::SegIterator Boundary::SegIterator::operator++(int)
{
    SegIterator before = *this;
    ++*this;
    return before;
}

void Boundary::SegIterator::nextLiveSeg()
{
    if (mOwner == nullptr)
        return;
    const uint32_t end = mOwner->segIndexEnd();
    // The index steps through edge and face slots in turn. Once the shorter list is used up, its
    // indices are passed over as not live.
    while (mSeg < end && !mOwner->segExists(mSeg))
        ++mSeg;
}

Boundary::Boundary(const CorvexSurface* surface) : mSurface(surface) {}

// Copies segments, tables and hits onto another surface. The key sets and the kept crossing
// answers stay behind and are made again when a search needs them.
Boundary::Boundary(const CorvexSurface* surface, const Boundary& other)
    : mEdgeSegs(other.mEdgeSegs),
      mFaceSegs(other.mFaceSegs),
      mFaceTable(other.mFaceTable),
      mEdgeTable(other.mEdgeTable),
      mHits(other.mHits),
      mSurface(surface)
{
}

Boundary::~Boundary() = default;

void Boundary::clear()
{
    // Each edit raises this counter; countCrossings compares it to notice that its kept answers no
    // longer hold.
    ++mEdits;
    mEdgeSegs.clear();
    mFaceSegs.clear();
    mFaceTable.clear();
    mEdgeTable.clear();
    mHits.clear();
    mFaceKeys.clear();
    mEdgeKeys.clear();
    mKeysMade = false;
}

// Collects the elements that hold at least one segment, for a quick test ahead of the table
// lookups. The sets are built on first need. Single additions and removals keep them current,
// while bulk edits clear mKeysMade and have them rebuilt.
void Boundary::makeKeys()
{
    if (mKeysMade)
        return;
    mFaceKeys.clear();
    mEdgeKeys.clear();
    for (const auto& entry : mFaceTable)
        mFaceKeys.insert(entry.first);
    for (const auto& entry : mEdgeTable)
        mEdgeKeys.insert(entry.first);
    mKeysMade = true;
}

void Boundary::noteKey(bool onFace, uint32_t key)
{
    // Before the sets exist there is nothing to update, since makeKeys will read the tables
    // themselves.
    if (mKeysMade)
        (onFace ? mFaceKeys : mEdgeKeys).insert(key);
}

// Must follow the removal of the table entry: the key goes only if no other segment is left on the
// element.
void Boundary::dropKeyIfGone(bool onFace, uint32_t key)
{
    if (mKeysMade && !(onFace ? mFaceTable : mEdgeTable).contains(key))
        (onFace ? mFaceKeys : mEdgeKeys).erase(key);
}

// Stores the segment in a free slot, enters it in the table of its element and returns its
// combined index. A segment without an element is not stored and gives an empty handle.
Boundary::SegHandle Boundary::addSeg(const IsoSegment& segment, int32_t frame)
{
    if (segment.mElement == -1)
        return {};
    ++mEdits;
    const uint32_t element = static_cast<uint32_t>(segment.mElement);
    if (segment.mKind == IsoSegment::kOnEdge) {
        const uint32_t slot = mEdgeSegs.nextFreeIndex(kNoSeg);
        // Checked before the slot is created, so a list that is full throws without gaining a
        // segment that has no table entry.
        checkSlot(slot);
        mEdgeSegs.createAt(slot, {element, segment.mLo, segment.mHi, frame});
        // Slot 3 of the edge list is named 6, and slot 3 of the face list is named 7.
        mEdgeTable.emplace(element, 2 * slot);
        noteKey(false, element);
        return {2 * slot, this};
    }
    const uint32_t slot = mFaceSegs.nextFreeIndex(kNoSeg);
    checkSlot(slot);
    // A face segment is stored as constant S or constant T, and a kind that is neither becomes
    // constant T.
    const int32_t kind = segment.mKind == IsoSegment::kConstantS ? IsoSegment::kConstantS
                                                                 : IsoSegment::kConstantT;
    mFaceSegs.createAt(slot, {element, kind, segment.mValue, segment.mLo, segment.mHi, frame});
    mFaceTable.emplace(element, 2 * slot + 1);
    noteKey(true, element);
    return {2 * slot + 1, this};
}

void Boundary::removeSeg(uint32_t seg)
{
    if (!segExists(seg)) {
        assertFailed("Removing a boundary segment that does not exist", __FILE__, __LINE__,
                     "cx4::Boundary::removeSeg", "segExists(seg)");
        return;
    }
    ++mEdits;
    const uint32_t i = seg >> 1;
    const bool onFace = (seg & 1u) != 0;
    auto& table = onFace ? mFaceTable : mEdgeTable;
    // Read before the slot is erased, because the table entry can only be found through the
    // element.
    const uint32_t element = onFace ? mFaceSegs[i].face : mEdgeSegs[i].edge;
    const auto [first, last] = table.equal_range(element);
    for (auto it = first; it != last; ++it) {
        // Other segments may share the element, so only the entry that carries this index is
        // removed.
        if (it->second == seg) {
            table.erase(it);
            break;
        }
    }
    dropKeyIfGone(onFace, element);
    if (onFace)
        mFaceSegs.erase(i);
    else
        mEdgeSegs.erase(i);
}

// Adds copies of the other boundary's segments, with their elements shifted by the offsets from
// the options. edgeOffset and faceOffset return what was added to the combined indices. Offsets
// and slot counts are checked before the lists change.
void Boundary::appendFrom(const Boundary& other, const OffsetMap& options, uint32_t& edgeOffset,
                          uint32_t& faceOffset)
{
    // Appending a boundary to itself would insert into the tables while walking them, so it goes
    // through a copy.
    if (&other == this) {
        const Boundary copy(mSurface, other);
        appendFrom(copy, options, edgeOffset, faceOffset);
        return;
    }
    ++mEdits;
    const uint32_t e = static_cast<uint32_t>(mergeOffset(options, "edge_offset"));
    const uint32_t f = static_cast<uint32_t>(mergeOffset(options, "face_offset"));
    checkSlot(mEdgeSegs.size() + other.mEdgeSegs.size());
    checkSlot(mFaceSegs.size() + other.mFaceSegs.size());

    edgeOffset = mEdgeSegs.append(other.mEdgeSegs);
    faceOffset = mFaceSegs.append(other.mFaceSegs);
    // The loop starts at the first appended slot, so the segments that were here before keep their
    // elements; empty slots that came along are passed over.
    for (uint32_t i = edgeOffset; i < mEdgeSegs.size(); ++i)
        if (mEdgeSegs.isLive(i))
            mEdgeSegs[i].edge += e;
    for (uint32_t i = faceOffset; i < mFaceSegs.size(); ++i)
        if (mFaceSegs.isLive(i))
            mFaceSegs[i].face += f;
    // Turns the slot offset into a combined one. If the other's slots now begin at 10, 20 is
    // added: index 7, face slot 3, becomes 27, face slot 13. As the offset is even, edge segments
    // stay even and face segments odd.
    edgeOffset *= 2;
    faceOffset *= 2;
    for (const auto& [face, seg] : other.mFaceTable)
        mFaceTable.emplace(face + f, seg + faceOffset);
    for (const auto& [edge, seg] : other.mEdgeTable)
        mEdgeTable.emplace(edge + e, seg + edgeOffset);
    mHits.clear();
    mKeysMade = false;
}

// Removes the segments on edges and faces whose index is at or above the given offsets, which
// undoes an append made with the same offsets if nothing lower was added since.
void Boundary::truncateTo(const OffsetMap& options)
{
    ++mEdits;
    const uint32_t e = static_cast<uint32_t>(mergeOffset(options, "edge_offset"));
    const uint32_t f = static_cast<uint32_t>(mergeOffset(options, "face_offset"));
    for (uint32_t i = 0; i < mEdgeSegs.size(); ++i)
        if (mEdgeSegs.isLive(i) && mEdgeSegs[i].edge >= e)
            mEdgeSegs.erase(i);
    for (uint32_t i = 0; i < mFaceSegs.size(); ++i)
        if (mFaceSegs.isLive(i) && mFaceSegs[i].face >= f)
            mFaceSegs.erase(i);
    // The tables are ordered by element, so everything from the lower bound on is exactly what the
    // slot loops above erased.
    mFaceTable.erase(mFaceTable.lower_bound(f), mFaceTable.end());
    mEdgeTable.erase(mEdgeTable.lower_bound(e), mEdgeTable.end());
    mHits.clear();
    mKeysMade = false;
}

void Boundary::remapElements(const std::map<TopoI, TopoI>& oldToNew)
{
    ++mEdits;
    // Every move is read from the tables as they were, so a chain (a -> b, b -> c) or a swap
    // moves each segment once, to where its own element went.
    struct Move {
        bool onFace;
        uint32_t to;
        std::vector<uint32_t> segs;
    };
    std::vector<Move> moves;
    for (const auto& [from, to] : oldToNew) {
        // Type 0 is an edge and type 1 a face; entries for other elements do not concern the
        // segments.
        if (from.type != 0 && from.type != 1)
            continue;
        const bool onFace = from.type == 1;
        // An element that became one of another type counts as dropped. Its segments are kept but
        // moved to index -1.
        const int32_t target = to.type == from.type ? to.index : -1;
        if (target == from.index)
            continue;
        const auto& table = onFace ? mFaceTable : mEdgeTable;
        Move move{onFace, static_cast<uint32_t>(target), {}};
        const auto [first, last] = table.equal_range(static_cast<uint32_t>(from.index));
        for (auto it = first; it != last; ++it)
            move.segs.push_back(it->second);
        if (!move.segs.empty())
            moves.push_back(std::move(move));
    }
    // The old table entries go first, while the slots still name the old elements through which
    // they are found; the new elements and entries are written in a second pass.
    for (const Move& move : moves) {
        auto& table = move.onFace ? mFaceTable : mEdgeTable;
        for (const uint32_t seg : move.segs) {
            const uint32_t element = move.onFace ? mFaceSegs[seg >> 1].face : mEdgeSegs[seg >> 1].edge;
            const auto [first, last] = table.equal_range(element);
            for (auto it = first; it != last; ++it) {
                if (it->second == seg) {
                    table.erase(it);
                    break;
                }
            }
        }
    }
    for (const Move& move : moves) {
        auto& table = move.onFace ? mFaceTable : mEdgeTable;
        for (const uint32_t seg : move.segs) {
            if (move.onFace)
                mFaceSegs[seg >> 1].face = move.to;
            else
                mEdgeSegs[seg >> 1].edge = move.to;
            table.emplace(move.to, seg);
        }
    }
    mHits.clear();
    mKeysMade = false;
}

bool Boundary::segExists(uint32_t seg) const
{
    const uint32_t i = seg >> 1;
    return (seg & 1u) != 0 ? mFaceSegs.isLive(i) : mEdgeSegs.isLive(i);
}

// An upper bound for walks, not a count: 3 edge slots and 5 face slots give max(6, 11) = 11
// although the last face index is 9, and an empty boundary gives 1. Indices below it still need
// segExists.
uint32_t Boundary::segIndexEnd() const
{
    const uint64_t end = std::max(2 * mEdgeSegs.size(), 2 * mFaceSegs.size() + 1);
    return static_cast<uint32_t>(std::min<uint64_t>(end, kNoSeg));
}

// An index past the end of its list gives a default segment. An edge segment has no constant
// parameter, so its value is filled with 0.0.
IsoSegment Boundary::getIsoSeg(uint32_t seg) const
{
    const uint32_t i = seg >> 1;
    if ((seg & 1u) != 0) {
        if (i >= mFaceSegs.size())
            return {};
        const FaceSeg& s = mFaceSegs[i];
        return {s.lo, s.hi, s.value, s.kind, mSurface, static_cast<int32_t>(s.face)};
    }
    if (i >= mEdgeSegs.size())
        return {};
    const EdgeSeg& s = mEdgeSegs[i];
    return {s.lo, s.hi, 0.0, IsoSegment::kOnEdge, mSurface, static_cast<int32_t>(s.edge)};
}

int32_t Boundary::getSegFrame(uint32_t seg) const
{
    const uint32_t i = seg >> 1;
    if ((seg & 1u) != 0)
        return i < mFaceSegs.size() ? mFaceSegs[i].frame : -1;
    return i < mEdgeSegs.size() ? mEdgeSegs[i].frame : -1;
}

// An index out of range is ignored. The edit counter stays as it is, because frames play no part
// in crossings and the kept answers remain valid.
void Boundary::setSegFrame(uint32_t seg, int32_t frame)
{
    const uint32_t i = seg >> 1;
    if ((seg & 1u) != 0) {
        if (i < mFaceSegs.size())
            mFaceSegs[i].frame = frame;
    } else if (i < mEdgeSegs.size()) {
        mEdgeSegs[i].frame = frame;
    }
}

// Returns the hit's segment with its range replaced by the stretch in the hit. This suits range
// hits; a crossing hit has no second end.
IsoSegment Boundary::getHitIsoSeg(int32_t hit) const
{
    const SegHit& h = mHits[hit];
    IsoSegment segment = getIsoSeg(h.seg);
    segment.mLo = h.a0;
    segment.mHi = h.a1;
    return segment;
}

// Lists the segments on the face with their stored ranges as they are, so lo may be larger than
// hi.
int32_t Boundary::segsOnFace(uint32_t face)
{
    mHits.clear();
    const auto [first, last] = mFaceTable.equal_range(face);
    for (auto it = first; it != last; ++it) {
        const FaceSeg& s = mFaceSegs[it->second >> 1];
        mHits.push_back(rangeHit(it->second, s.lo, s.hi));
    }
    return hitCount();
}

int32_t Boundary::segsOnEdge(uint32_t edge)
{
    mHits.clear();
    const auto [first, last] = mEdgeTable.equal_range(edge);
    for (auto it = first; it != last; ++it) {
        const EdgeSeg& s = mEdgeSegs[it->second >> 1];
        mHits.push_back(rangeHit(it->second, s.lo, s.hi));
    }
    return hitCount();
}

// Collects the segments on the face's sides first and then those on the face itself. The box is in
// the face's parameters, while hits on a side come back in the knot parameter of its edge. A dead
// face leaves the hit list empty.
int32_t Boundary::segsMeetingBox(uint32_t face, const ParamBox& box)
{
    mHits.clear();
    if (mSurface == nullptr || !isLiveFace(*mSurface, static_cast<int32_t>(face)))
        return 0;
    const double tol = mSurface->tolerance();
    IFacePos walk(mSurface, static_cast<int32_t>(face), 0);
    for (int32_t n = 0; n < walk.getLinkCount(); ++n, ++walk) {
        const uint32_t edge = static_cast<uint32_t>(walk.getEdgeIndex(0));
        const auto [first, last] = mEdgeTable.equal_range(edge);
        // Sides without segments are passed over before their box is worked out.
        if (first == last)
            continue;
        const ParamBox side = walk.getSegmentBox(true);
        // An unmapped face has no sides to meet.
        if (side.mAxes == 0 || !box.overlaps(side, true, tol))
            continue;
        // The range belongs to the side, not to a single segment, so it is computed once and given
        // to each segment on the edge.
        const auto [a0, a1] = edgeRange(mSurface, face, edge, side, box.intersect(side));
        for (auto it = first; it != last; ++it)
            mHits.push_back(rangeHit(it->second, a0, a1));
    }
    const auto [first, last] = mFaceTable.equal_range(face);
    for (auto it = first; it != last; ++it) {
        if (!getIsoSeg(it->second).overlapsBox(box))
            continue;
        const FaceSeg& s = mFaceSegs[it->second >> 1];
        const ParamBox o = box.intersect(faceSegBox(s));
        // The clipped range is taken along the direction in which the segment runs. At constant S
        // with t from 0 to 1, a box covering t 0.25 to 0.75 gives exactly 0.25 to 0.75.
        if (s.kind == IsoSegment::kConstantS)
            mHits.push_back(rangeHit(it->second, o.tMin, o.tMax));
        else
            mHits.push_back(rangeHit(it->second, o.sMin, o.sMax));
    }
    return hitCount();
}

// Works like segsMeetingBox, but takes the face's own segments first and tests them against the
// box with the surface tolerance.
int32_t Boundary::segsTouchingBox(uint32_t face, const ParamBox& box)
{
    mHits.clear();
    if (mSurface == nullptr || !isLiveFace(*mSurface, static_cast<int32_t>(face)))
        return 0;
    const double tol = mSurface->tolerance();
    const auto [first, last] = mFaceTable.equal_range(face);
    for (auto it = first; it != last; ++it) {
        const FaceSeg& s = mFaceSegs[it->second >> 1];
        const ParamBox segBox = faceSegBox(s);
        if (!box.overlaps(segBox, true, tol))
            continue;
        const double lo = std::min(s.lo, s.hi);
        const double hi = std::max(s.lo, s.hi);
        // A segment that touches the box only within tolerance can get a reversed range: t 0 to 1
        // against a box starting at 1.0005 gives 1.0005 to 1.
        if (s.kind == IsoSegment::kConstantS)
            mHits.push_back(rangeHit(it->second, std::max(lo, box.tMin), std::min(hi, box.tMax)));
        else
            mHits.push_back(rangeHit(it->second, std::max(lo, box.sMin), std::min(hi, box.sMax)));
    }
    IFacePos walk(mSurface, static_cast<int32_t>(face), 0);
    for (int32_t n = 0; n < walk.getLinkCount(); ++n, ++walk) {
        const uint32_t edge = static_cast<uint32_t>(walk.getEdgeIndex(0));
        const auto [eFirst, eLast] = mEdgeTable.equal_range(edge);
        if (eFirst == eLast)
            continue;
        const ParamBox side = walk.getSegmentBox(true);
        if (side.mAxes == 0 || !box.overlaps(side, true, tol))
            continue;
        const auto [a0, a1] = edgeRange(mSurface, face, edge, side, side.intersect(box));
        for (auto it = eFirst; it != eLast; ++it)
            mHits.push_back(rangeHit(it->second, a0, a1));
    }
    return hitCount();
}

namespace {

// Keys as the searches cast them: -1 names the slot that dropped elements map to.
bool holds(const IdSet& keys, int32_t key) { return keys.contains(static_cast<uint32_t>(key)); }

// Whether a query in the face can meet a segment: one lies on the face or on an edge of its
// ring. Raw links only; a ring that does not close answers true, for the full search to report.
bool faceMayMeet(const CorvexSurface& surface, int32_t face, const IdSet& faceKeys, const IdSet& edgeKeys)
{
    if (holds(faceKeys, face))
        return true;
    const auto& links = surface.links();
    const int32_t start = surface.faces()[static_cast<uint32_t>(face)].OriginLink;
    // Limits the number of steps, so that a ring which never comes back to its start cannot hold
    // the loop forever.
    const int64_t bound = walkBound(surface);
    int32_t link = start;
    for (int64_t steps = 0; steps <= bound; ++steps) {
        if (!isLiveLink(surface, link))
            return true;
        if (holds(edgeKeys, links[static_cast<uint32_t>(link)].Edge))
            return true;
        link = links[static_cast<uint32_t>(link)].Next;
        // Only a full round without a key proves that nothing can meet; this is the one place that
        // answers false.
        if (link == start)
            return false;
    }
    return true;
}

// Whether a query on the edge can meet a segment: one lies on a face along the edge, or on the
// edge before or after the edge's link in such a face (the sides meeting it at its ends).
// Raw links only; a ring or a face whose links do not agree answers true, for the full search.
bool edgeMayMeet(const CorvexSurface& surface, int32_t edge, const IdSet& faceKeys, const IdSet& edgeKeys)
{
    // Visits the faces along the edge by stepping from link to link through Opp.
    const auto& links = surface.links();
    const int32_t first = surface.edges()[static_cast<uint32_t>(edge)].Link;
    int32_t link = first;
    for (int64_t steps = 0; isLiveLink(surface, link) && steps <= walkBound(surface); ++steps) {
        const LinkData& here = links[static_cast<uint32_t>(link)];
        if (here.Face != -1 && isLiveFace(surface, here.Face)) {
            if (holds(faceKeys, here.Face))
                return true;
            for (const int32_t side : {here.Prev, here.Next}) {
                if (!isLiveLink(surface, side))
                    return true;
                const LinkData& beside = links[static_cast<uint32_t>(side)];
                // The neighbour has to point back to this link and lie in the same face. If it
                // does not, its edge says nothing reliable about the corner, and the full search
                // decides.
                if ((side == here.Prev ? beside.Next : beside.Prev) != link || beside.Face != here.Face)
                    return true;
                if (holds(edgeKeys, beside.Edge))
                    return true;
            }
        }
        link = here.Opp;
        // Back at the first link with no key found on the way, which rules out a meeting.
        if (link == first)
            return false;
    }
    return true;
}

} // namespace

// Appends the crossings to mHits without clearing it; countCrossings does that beforehand. A query
// on a face is tested against the segments on the face and its sides. A query on an edge is tested
// against each face along the edge and the sides next to it there.
void Boundary::findCrossings(const IsoSegment& query)
{
    if (mSurface == nullptr || query.mElement == -1)
        return;
    const double tol = mSurface->tolerance();
    double onSeg = 0.0;
    double onQuery = 0.0;

    if (query.mKind != IsoSegment::kOnEdge) {
        const uint32_t face = static_cast<uint32_t>(query.mElement);
        if (!isLiveFace(*mSurface, query.mElement))
            return;
        // Most steps of a cut search pass faces with no segment near: the face walk is skipped.
        makeKeys();
        if (!faceMayMeet(*mSurface, query.mElement, mFaceKeys, mEdgeKeys))
            return;
        // Most faces hold no segment: the face's parameter frame is made on the first one met.
        std::optional<IsoSegmentFace> meet;
        // Leaves the two positions in onSeg and onQuery, which the next call overwrites, so each
        // hit is pushed straight after its test.
        const auto meets = [&](uint32_t seg) {
            if (!meet)
                meet.emplace(mSurface, query.mElement, 0);
            return meet->segmentsMeet(getIsoSeg(seg), query, &onSeg, &onQuery);
        };
        IFace walk(mSurface, query.mElement, 0);
        for (int32_t n = 0; n < walk.getLinkCount(); ++n, ++walk) {
            const auto sideEdge = static_cast<uint32_t>(walk.getEdgeIndex(0));
            // The key set must be current here, which is why makeKeys runs before the walk: a side
            // missing from it is skipped without looking in the table.
            if (!mEdgeKeys.contains(sideEdge))
                continue;
            const auto [first, last] = mEdgeTable.equal_range(sideEdge);
            for (auto it = first; it != last; ++it)
                if (meets(it->second))
                    mHits.push_back(crossingHit(it->second, onSeg, onQuery));
        }
        const auto [first, last] = mFaceTable.equal_range(face);
        for (auto it = first; it != last; ++it)
            if (meets(it->second))
                mHits.push_back(crossingHit(it->second, onSeg, onQuery));
        return;
    }

    const int32_t edge = query.mElement;
    if (!isLiveEdge(*mSurface, edge))
        return;
    makeKeys();
    // Saves the ring walk below, which makes a face frame for each live face along the edge.
    if (!edgeMayMeet(*mSurface, edge, mFaceKeys, mEdgeKeys))
        return;
    const uint32_t queryEdge = static_cast<uint32_t>(edge);
    const double queryInterval = edgeInterval(mSurface, queryEdge);
    const int32_t queryStart = edgeStartVert(mSurface, queryEdge);
    const int32_t firstLink = mSurface->edges()[queryEdge].Link;
    int32_t link = firstLink;
    int64_t steps = 0;
    for (; isLiveLink(*mSurface, link) && steps <= walkBound(*mSurface); ++steps) {
        const int32_t faceIndex = mSurface->links()[static_cast<uint32_t>(link)].Face;
        if (faceIndex != -1 && isLiveFace(*mSurface, faceIndex)) {
            IsoSegmentFace face(mSurface, faceIndex, 0);
            // Places the walk on the query's own side, so that index 0 is its first corner, index
            // 1 its second, and -1 and 1 step to the neighbouring sides.
            if (face.seekLink(link)) {
                // The query's two ends on this face, where its side may turn a corner.
                for (int32_t i = 0; i < 2; ++i) {
                    const int32_t vert = face.getVertIndex(i);
                    // A query that stops short of the corner by more than the tolerance cannot
                    // meet the next side there.
                    if (face.getLinkKind(i) != 0 ||
                        !reachesVert(mSurface, queryEdge, query.mLo, query.mHi, vert, tol))
                        continue;
                    const uint32_t next = static_cast<uint32_t>(face.getEdgeIndex(i == 0 ? -1 : 1));
                    // The keys hold every edge with a segment: a bit answers for the table.
                    if (!mEdgeKeys.contains(next))
                        continue;
                    const double nextInterval = edgeInterval(mSurface, next);
                    // Each edge has its own direction, so the shared vertex is parameter 0 on the
                    // next edge if that edge starts here and its full interval if it ends here.
                    const bool nextStartsHere = edgeStartVert(mSurface, next) == vert;
                    // The same choice for the query: 0 if its edge starts at the vertex, otherwise
                    // the whole interval.
                    const double b0 = queryStart == vert ? 0.0 : queryInterval;
                    const auto [first, last] = mEdgeTable.equal_range(next);
                    for (auto it = first; it != last; ++it) {
                        if ((it->second & 1u) != 0)
                            continue;
                        const EdgeSeg& s = mEdgeSegs[it->second >> 1];
                        if (!reachesVert(mSurface, next, s.lo, s.hi, vert, tol))
                            continue;
                        // Takes the end of the segment that lies at the vertex and keeps it on the
                        // edge. With interval 2, a segment from 1.4 to 2.0005 on an edge that ends
                        // here gives min(2.0005, 2) = 2.
                        const double a0 = nextStartsHere ? std::max(std::min(s.lo, s.hi), 0.0)
                                                         : std::min(std::max(s.lo, s.hi), nextInterval);
                        mHits.push_back(crossingHit(it->second, a0, b0));
                    }
                }
                if (mFaceKeys.contains(static_cast<uint32_t>(faceIndex))) {
                    const auto [first, last] = mFaceTable.equal_range(static_cast<uint32_t>(faceIndex));
                    for (auto it = first; it != last; ++it)
                        if (face.segmentsMeet(getIsoSeg(it->second), query, &onSeg, &onQuery))
                            mHits.push_back(crossingHit(it->second, onSeg, onQuery));
                }
            }
        }
        link = mSurface->links()[static_cast<uint32_t>(link)].Opp;
        // The regular way out: all links along the edge have been visited. A dead link or too many
        // steps leads to the assertion instead.
        if (link == firstLink)
            return;
    }
    assertFailed("The ring of links along the edge does not close", __FILE__, __LINE__,
                 "cx4::Boundary::findCrossings", "Opp ring returns to the edge's link");
}

// Answers from the kept results if the same query was asked since the last change, and otherwise
// searches and keeps the outcome. In both cases the hits end up in mHits in the order the search
// found them.
int32_t Boundary::countCrossings(const IsoSegment& query)
{
    mHits.clear();
    // A NaN is not equal to itself, so such a query could never be found again and would add an
    // entry on each call. Without a surface there is no change counter to compare.
    if (mSurface == nullptr || std::isnan(query.mLo) || std::isnan(query.mHi) || std::isnan(query.mValue)) {
        findCrossings(query);
        return hitCount();
    }
    // The answers depend on the segments, the surface and its tolerance; a change in any of the
    // three discards them all.
    if (mKeptEdits != mEdits || mKeptStamp != mSurface->changeCounter() || mKeptTolerance != mSurface->tolerance()) {
        forgetKeptCrossings();
        mKeptEdits = mEdits;
        mKeptStamp = mSurface->changeCounter();
        mKeptTolerance = mSurface->tolerance();
    }
    const CrossingQuery key{query.mElement, query.mKind, query.mLo, query.mHi, query.mValue, query.mSurface};
    const uint64_t hash = hashQuery(key);
    if (const KeptAnswer* kept = findKept(key, hash)) {
        for (uint32_t i = 0; i < kept->count; ++i) {
            const KeptHit& hit = mKeptHits[kept->first + i];
            mHits.push_back(crossingHit(hit.seg, hit.onSeg, hit.onQuery));
        }
        return hitCount();
    }
    findCrossings(query);
    // Keeps what the search just left in mHits. An empty result is kept as well, with a count of
    // 0, so a query that meets nothing is not searched again.
    keepAnswer(key, hash);
    return hitCount();
}

void Boundary::dropKeptCrossings()
{
    // Swapping with a new vector releases the memory, which clear() would leave allocated.
    std::vector<uint32_t>().swap(mKeptSlots);
    std::vector<KeptAnswer>().swap(mKeptAnswers);
    std::vector<KeptHit>().swap(mKeptHits);
}

void Boundary::forgetKeptCrossings()
{
    // Without answers the slots hold nothing but zeros, so there is nothing to reset.
    if (mKeptAnswers.empty())
        return;
    // Emptying the slots costs their width: lists left wide by an earlier long search are let
    // go, so that the many short searches between edits do not each pay for them.
    if (mKeptSlots.size() > 16 * mKeptAnswers.size() + 64) {
        // For example, 4096 slots with 100 answers exceed 16 * 100 + 64 = 1664 and are released,
        // while 64 slots with one answer stay below 80 and are reset in place.
        dropKeptCrossings();
        return;
    }
    std::fill(mKeptSlots.begin(), mKeptSlots.end(), 0u);
    mKeptAnswers.clear();
    mKeptHits.clear();
}

uint64_t Boundary::hashQuery(const CrossingQuery& q)
{
    // Equal keys hash alike: 0.0 and -0.0 compare equal, so both hash as 0.
    const auto bits = [](double x) {
        uint64_t b = 0;
        if (x != 0.0)
            std::memcpy(&b, &x, sizeof b);
        return b;
    };
    // The element goes through uint32_t so that a negative index is not sign-extended into the
    // upper half.
    uint64_t h = static_cast<uint32_t>(std::get<0>(q)) * 0x9E3779B97F4A7C15ull;
    for (const uint64_t part : {static_cast<uint64_t>(static_cast<uint32_t>(std::get<1>(q))), bits(std::get<2>(q)),
                                bits(std::get<3>(q)), bits(std::get<4>(q)),
                                static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(std::get<5>(q)))})
        h = (h ^ part) * 0x100000001B3ull + (h >> 29);
    // The slot is chosen by the low bits alone, so the upper half is folded into them.
    return h ^ (h >> 32);
}

// Probes from the hash's slot onwards until it finds the query or an empty slot. A slot holds the
// position of the answer plus one, so that 0 can mean empty. The loop ends because keepAnswer
// leaves at least half the slots free.
const Boundary::KeptAnswer* Boundary::findKept(const CrossingQuery& q, uint64_t hash) const
{
    if (mKeptSlots.empty())
        return nullptr;
    // The number of slots starts at 64 and doubles, so it is a power of two and size - 1 works as
    // a mask.
    const std::size_t mask = mKeptSlots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const uint32_t slot = mKeptSlots[at];
        if (slot == 0)
            return nullptr;
        const KeptAnswer& answer = mKeptAnswers[slot - 1];
        // Different queries can end up in the same run of slots, so the whole query is compared
        // and not just its hash.
        if (answer.query == q)
            return &answer;
    }
}

// Expects a query that findKept has just missed, since it does not look for an existing entry, and
// mHits holding the result of that query alone.
void Boundary::keepAnswer(const CrossingQuery& q, uint64_t hash)
{
    // At most half the slots filled, so that a probe meets an empty slot soon.
    if (2 * (mKeptAnswers.size() + 1) > mKeptSlots.size()) {
        // 64 slots take 32 answers; the 33rd needs 2 * 33 = 66 and doubles them to 128. The mask
        // changes with the size, so the answers are all placed anew.
        mKeptSlots.assign(std::max<std::size_t>(64, 2 * mKeptSlots.size()), 0u);
        const std::size_t mask = mKeptSlots.size() - 1;
        for (std::size_t i = 0; i < mKeptAnswers.size(); ++i) {
            std::size_t at = hashQuery(mKeptAnswers[i].query) & mask;
            while (mKeptSlots[at] != 0)
                at = (at + 1) & mask;
            mKeptSlots[at] = static_cast<uint32_t>(i + 1);
        }
    }
    const std::size_t mask = mKeptSlots.size() - 1;
    std::size_t at = hash & mask;
    while (mKeptSlots[at] != 0)
        at = (at + 1) & mask;
    // The start of the answer's hits is the length of mKeptHits before they are added, so this
    // entry must be written ahead of the loop below.
    mKeptAnswers.push_back({q, static_cast<uint32_t>(mKeptHits.size()), static_cast<uint32_t>(mHits.size())});
    // After the push the size equals the new answer's position plus one, which is the value a slot
    // stores.
    mKeptSlots[at] = static_cast<uint32_t>(mKeptAnswers.size());
    for (const SegHit& hit : mHits)
        mKeptHits.push_back({hit.seg, hit.a0, hit.b0});
}

// Checks both directions: that each live segment has an existing element and exactly one table
// entry, and that each table entry names an existing element and a segment that refers back to it.
// Every problem is written to out and the check goes on; the result is true if none was found.
bool Boundary::checkValid(std::ostream& out) const
{
    bool passed = true;
    const auto edgeExists = [this](uint32_t e) {
        return mSurface != nullptr && e < mSurface->edges().size() && mSurface->edges().isLive(e);
    };
    const auto faceExists = [this](uint32_t f) {
        return mSurface != nullptr && f < mSurface->faces().size() && mSurface->faces().isLive(f);
    };
    const auto index = [&out](uint32_t i) -> std::ostream& {
        return writeIndex(out, static_cast<int32_t>(i));
    };
    const auto countEntries = [](const std::multimap<uint32_t, uint32_t>& table, uint32_t key,
                                 uint32_t seg) {
        const auto [first, last] = table.equal_range(key);
        int64_t n = 0;
        for (auto it = first; it != last; ++it)
            n += it->second == seg ? 1 : 0;
        return n;
    };
    const auto edgeRef = [this](uint32_t seg) {
        // The low bit decides which list a segment is in, so one of edgeRef and faceRef gives an
        // element and the other kNoElement. Reading the slot requires that the index is within its
        // list.
        return (seg & 1u) == 0 ? mEdgeSegs[seg >> 1].edge : kNoElement;
    };
    const auto faceRef = [this](uint32_t seg) {
        return (seg & 1u) != 0 ? mFaceSegs[seg >> 1].face : kNoElement;
    };

    for (const SegHandle handle : *this) {
        const uint32_t k = handle.seg;
        const uint32_t e = edgeRef(k);
        const uint32_t f = faceRef(k);
        if (e != kNoElement && !edgeExists(e)) {
            out << "Boundary segment BSeg";
            index(k) << " on E";
            index(e) << ": Edge does not exist" << std::endl;
            passed = false;
        }
        if (f != kNoElement && !faceExists(f)) {
            out << "Boundary segment BSeg";
            index(k) << " on F";
            index(f) << ": Face does not exist" << std::endl;
            passed = false;
        }
        if (e == kNoElement && f == kNoElement) {
            out << "Boundary segment BSeg";
            index(k) << " has invalid parent topology." << std::endl;
            passed = false;
        }
        if (mSurface == nullptr || getIsoSeg(k).isOutsideFace()) {
            out << "Boundary segment BSeg";
            index(k) << " has an invalid/bad IsoSeg." << std::endl;
            passed = false;
        }
        const auto checkTable = [&](const std::multimap<uint32_t, uint32_t>& table, uint32_t key,
                                    const char* tableName, const char* letter) {
            // A missing key is reported by itself; returning here avoids a second message about a
            // count of 0.
            if (table.find(key) == table.end()) {
                out << "Boundary does not have an " << tableName << " entry for " << letter;
                index(key) << ", which is part of BSeg";
                index(k) << std::endl;
                passed = false;
                return;
            }
            const int64_t n = countEntries(table, key, k);
            if (n != 1) {
                out << "Expected 1 occurrence of BSeg";
                index(k) << " in the table for " << letter;
                index(key) << " but there were " << n << std::endl;
                passed = false;
            }
        };
        if (e != kNoElement)
            checkTable(mEdgeTable, e, "mEdgeTable", "E");
        if (f != kNoElement)
            checkTable(mFaceTable, f, "mFaceTable", "F");
    }

    const auto checkEntries = [&](const std::multimap<uint32_t, uint32_t>& table, int32_t type,
                                  const char* kindName, const char* letter, const char* element,
                                  auto reference) {
        // The tests build on each other and an entry gets one message at most. The reference is
        // read only after segExists has confirmed the slot. A face segment in the edge table gives
        // kNoElement there and is reported as a wrong reference.
        for (const auto& [key, seg] : table) {
            const bool exists = mSurface != nullptr && mSurface->isValid({static_cast<int32_t>(key), type});
            if (!exists) {
                out << kindName << " table entry " << letter;
                index(key) << ": BSeg";
                index(seg) << " -- the " << element << " does not exist." << std::endl;
            } else if (!segExists(seg)) {
                out << kindName << " table entry " << letter;
                index(key) << ": BSeg";
                index(seg) << " -- the BSeg does not exist." << std::endl;
            } else if (reference(seg) != key) {
                out << kindName << " table entry " << letter;
                index(key) << ": BSeg";
                index(seg) << " -- that BSeg's " << (type == 0 ? "edge" : "face") << " reference is ";
                index(reference(seg)) << "." << std::endl;
            } else {
                continue;
            }
            passed = false;
        }
    };
    checkEntries(mEdgeTable, 0, "Edge", "E", "Edge", edgeRef);
    checkEntries(mFaceTable, 1, "Face", "F", "Face", faceRef);
    return passed;
}

BoundaryTrans::BoundaryTrans(const CorvexSurface* surface) : Boundary(surface) {}

BoundaryTrans::~BoundaryTrans() = default;

// The frames go together with the segments, whose frame indices would otherwise point at entries
// left over from before.
void BoundaryTrans::clear()
{
    Boundary::clear();
    mFrames.clear();
}

void BoundaryTrans::removeSeg(uint32_t seg)
{
    // The frame index is read before the base class erases the slot that holds it. For an index
    // without a segment nothing is freed here, and the base class reports it.
    const int32_t frame = segExists(seg) ? getSegFrame(seg) : -1;
    if (frame != -1 && mFrames.isLive(static_cast<uint32_t>(frame)))
        mFrames.erase(static_cast<uint32_t>(frame));
    Boundary::removeSeg(seg);
}

Boundary::SegHandle BoundaryTrans::addSeg(const IsoSegment& segment, const IndexFrame& frame)
{
    int32_t index = -1;
    // A frame with a negative turn count is not stored; the segment gets index -1, and getFrame
    // returns an invalid frame for it.
    if (frame.turns() >= 0) {
        // Frames have slots of their own, independent of the segment's slot; the link between the
        // two is the index stored in the segment.
        const uint32_t slot = mFrames.nextFreeIndex(kNoSeg);
        checkSlot(slot);
        mFrames.createAt(slot, frame);
        index = static_cast<int32_t>(slot);
    }
    return Boundary::addSeg(segment, index);
}

IndexFrame BoundaryTrans::getFrame(uint32_t seg) const
{
    const int32_t frame = getSegFrame(seg);
    if (frame == -1 || !mFrames.isLive(static_cast<uint32_t>(frame)))
        return IndexFrame::invalid();
    return mFrames[static_cast<uint32_t>(frame)];
}

// Gives the box of a hit's stretch after the segment's frame has been applied. It reads a0 and a1,
// so it is meant for range hits.
ParamBox BoundaryTrans::getHitBox(int32_t hit) const
{
    const SegHit& h = mHits[hit];
    const IndexFrame frame = getFrame(h.seg);
    // An edge segment lies along the x axis, so its ends are (a0, 0) and (a1, 0). A face segment
    // replaces them with points in the face's parameters, with the constant value as s or as t.
    Point<2, double, 1> p0{h.a0, 0.0, 1.0};
    Point<2, double, 1> p1{h.a1, 0.0, 1.0};
    if ((h.seg & 1u) != 0 && (h.seg >> 1) < mFaceSegs.size()) {
        const FaceSeg& s = mFaceSegs[h.seg >> 1];
        if (s.kind == IsoSegment::kConstantS) {
            p0 = {s.value, h.a0, 1.0};
            p1 = {s.value, h.a1, 1.0};
        } else {
            p0 = {h.a0, s.value, 1.0};
            p1 = {h.a1, s.value, 1.0};
        }
    }
    const Point<2, double, 1> q0 = frame.relativePoint(p0);
    const Point<2, double, 1> q1 = frame.relativePoint(p1);
    // The frame may reverse the stretch, so the two ends are sorted for each axis: ends at x =
    // 0.75 and x = 0.25 give 0.25 to 0.75.
    return ParamBox(ST_PARAMETER, std::min(q0.x, q1.x), std::max(q0.x, q1.x), std::min(q0.y, q1.y),
                    std::max(q0.y, q1.y));
}

} // namespace cx4
