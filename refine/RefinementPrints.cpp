/*
 * Reduces a refined mesh to one 64-bit print per unrefined face, so that two refinements can be
 * compared face by face, and finds the unrefined faces lying round a set of faces. The constructor
 * asks the tracker for the origin of each live refined face and indexes the refined faces by
 * origin. Prints and corner tables are filled on first request from mRefined, which must then
 * still hold the mesh the origins were read from. The const methods write shared caches and
 * stamps, so calls on one object must not overlap between threads.
 */
#include "refine/RefinementPrints.h"

#include "grips/FnGrip.h"
#include "navigation/MeshAccess.h"
#include "surface/ChangeTracker.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <bit>

namespace cx4 {

namespace {

// One step of a 64-bit mix (the finaliser of splitmix64 over the running value and the word).
uint64_t mix(uint64_t h, uint64_t word)
{
    // The running value goes in both whole and shifted, so the order of the words counts: a then b
    // generally ends elsewhere than b then a.
    uint64_t z = h ^ (word + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Bits are compared, not values: 0.0 and -0.0 give different words, and so does a change in the
// last place of a double.
uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// Through uint32_t, -1 becomes 0xffffffff and not 64 set bits, which leaves the upper half free
// for a second word shifted by 32.
uint64_t word(int32_t x) { return static_cast<uint32_t>(x); }

} // namespace

RefinementPrints::RefinementPrints(const CorvexSurface& refined, ChangeTracker& tracker) : mRefined(refined)
{
    const auto faceSlots = static_cast<int32_t>(refined.faces().size());
    mOrigins.resize(static_cast<std::size_t>(faceSlots));
    int32_t originEnd = 0;
    for (int32_t f = 0; f < faceSlots; ++f) {
        if (!isLiveFace(refined, f))
            continue;
        Origin& o = mOrigins[static_cast<std::size_t>(f)];
        // The place is kept beside the index because several refined faces can share one origin;
        // faceHash mixes both.
        o.face = tracker.trackPlacedElement(f, o.place).index();
        // Ends one past the largest origin. An origin of -1 offers 0 here and changes nothing.
        originEnd = std::max(originEnd, o.face + 1);
    }
    mPrints.assign(static_cast<std::size_t>(originEnd), 0);
    mPrinted.assign(static_cast<std::size_t>(originEnd), 0);

    // The refined faces under each unrefined one.
    mUnderStart.assign(static_cast<std::size_t>(originEnd) + 1, 0);
    // Counts go one entry late, so that the running sum turns them into start offsets. Three
    // refined faces with origins 0, 0 and 2 count as 0, 2, 0, 1 and sum to 0, 2, 2, 3: face 0 owns
    // entries 0 and 1, face 1 none, face 2 entry 2.
    for (int32_t f = 0; f < faceSlots; ++f)
        if (const int32_t origin = mOrigins[static_cast<std::size_t>(f)].face; origin >= 0)
            ++mUnderStart[static_cast<std::size_t>(origin) + 1];
    for (std::size_t i = 1; i < mUnderStart.size(); ++i)
        mUnderStart[i] += mUnderStart[i - 1];
    mUnder.resize(mUnderStart.back());
    {
        // A copy of the starts serves as write positions, since mUnderStart itself must keep the
        // offsets for later reads.
        std::vector<uint32_t> fill(mUnderStart.begin(), mUnderStart.end() - 1);
        for (int32_t f = 0; f < faceSlots; ++f)
            if (const int32_t origin = mOrigins[static_cast<std::size_t>(f)].face; origin >= 0)
                mUnder[fill[static_cast<std::size_t>(origin)]++] = f;
    }
}

// Walks the corners from OriginLink by Next and mixes what each link, edge and vertex carries.
// Edge, Vert and Opp serve for look-ups and are not mixed themselves. As the mix depends on order,
// the same corners begun at another link generally give another hash.
uint64_t RefinementPrints::faceHash(int32_t f) const
{
    const CorvexSurface& refined = mRefined;
    const auto faceSlots = static_cast<int32_t>(mOrigins.size());
    const FnGrip grips(refined);
    const Origin& o = mOrigins[static_cast<std::size_t>(f)];
    const FaceData& face = refined.faces()[static_cast<uint32_t>(f)];
    uint64_t h = mix(mix(mix(word(o.face), bits(o.place.u)), bits(o.place.v)), face.Flags);
    // For a place that is a shift, su and sv are left out, so whatever they hold has no bearing on
    // the print.
    if (!o.place.isShift())
        h = mix(mix(h, bits(o.place.su)), bits(o.place.sv));
    int32_t link = face.OriginLink;
    const uint64_t bound = refined.links().size();
    // The step bound ends the walk on a loop that never comes back to OriginLink.
    for (uint64_t steps = 0; isLiveLink(refined, link) && steps <= bound; ++steps) {
        const LinkData& l = refined.links()[static_cast<uint32_t>(link)];
        const EdgeData& edge = edgeOrNone(refined, l.Edge);
        int32_t across = -1;
        // The neighbour is mixed as its unrefined face, since refined slot numbers can differ
        // between two refinements. When Opp is the link itself or is not live, across stays -1.
        if (l.Opp != link && isLiveLink(refined, l.Opp)) {
            const int32_t other = refined.links()[static_cast<uint32_t>(l.Opp)].Face;
            across = other >= 0 && other < faceSlots ? mOrigins[static_cast<std::size_t>(other)].face : -1;
        }
        const VertData& vert = vertOrNone(refined, l.Vert);
        const auto end = refined.endConditions().find(static_cast<uint32_t>(l.Edge));
        int32_t spokeAtSecond = 0;
        int32_t spokeAtFirst = 0;
        grips.getEdgeSpoke(l.Edge, spokeAtSecond, spokeAtFirst, false);
        h = mix(h, l.Flags);
        h = mix(h, bits(edge.KnotInterval));
        // An edge without an end condition mixes a fixed word, which keeps it apart from one with
        // a stored 0.0, whose bits are all zero.
        h = mix(h, end == refined.endConditions().end() ? 0x7ff4dead0000beefull : bits(end->second));
        h = mix(h, word(spokeAtSecond) | (word(spokeAtFirst) << 32));
        h = mix(h, word(across));
        // Whether this link is the vertex's OrientLink goes in as one bit above the direction; the
        // link's index would tie the print to slot numbers.
        h = mix(h, word(vert.OrientDirection) | (uint64_t{vert.OrientLink == link} << 32));
        h = mix(h, word(grips.getVertGripCount(l.Vert)) | (word(grips.getCompoundValence(l.Vert)) << 32));
        link = l.Next;
        if (link == face.OriginLink)
            break;
    }
    return mix(h, 0x5eedull);
}

// Worked out at the first request for a face and then kept. 0 comes back for an index out of range
// and also for a face with nothing under it, so 0 does not tell the two apart.
uint64_t RefinementPrints::print(std::size_t face) const
{
    if (face >= size())
        return 0;
    if (!mPrinted[face]) {
        // A sum: the refined faces under one face come in no fixed order.
        uint64_t sum = 0;
        // Unsigned addition wraps, so even on overflow the order in mUnder cannot change the sum.
        for (uint32_t k = mUnderStart[face]; k < mUnderStart[face + 1]; ++k)
            sum += faceHash(mUnder[k]);
        mPrints[face] = sum;
        mPrinted[face] = 1;
    }
    return mPrints[face];
}

int32_t RefinementPrints::originOf(int32_t refinedFace) const
{
    if (refinedFace < 0 || static_cast<std::size_t>(refinedFace) >= mOrigins.size())
        return -1;
    return mOrigins[static_cast<std::size_t>(refinedFace)].face;
}

// Marks, ring by ring, the unrefined faces that share a refined corner with a marked one, diagonal
// neighbours included. One ring crosses a whole unrefined face however finely it was cut. A marked
// face with no refined face under it passes nothing on.
void RefinementPrints::grow(std::vector<uint8_t>& marks, int32_t rings) const
{
    if (rings <= 0)
        return;
    // Must come before nextStamp(), because building the tables sets mStamp back to 0.
    if (mCornerStart.empty())
        readRefinedRings();
    const uint32_t stamp = nextStamp();
    std::vector<int32_t> front;
    for (std::size_t f = 0; f < marks.size(); ++f)
        if (marks[f])
            front.push_back(static_cast<int32_t>(f));
    // A face's neighbours are the faces at the refined corners of the faces under it, read
    // only for the faces the growth reaches; a corner met before has given its faces already.
    std::vector<int32_t> next;
    for (int32_t ring = 0; ring < rings && !front.empty(); ++ring) {
        next.clear();
        for (const int32_t f : front) {
            if (static_cast<std::size_t>(f) >= size())
                continue;
            for (uint32_t u = mUnderStart[static_cast<std::size_t>(f)]; u < mUnderStart[static_cast<std::size_t>(f) + 1]; ++u) {
                const auto refinedFace = static_cast<std::size_t>(mUnder[u]);
                for (uint32_t c = mCornerStart[refinedFace]; c < mCornerStart[refinedFace + 1]; ++c) {
                    const auto v = static_cast<std::size_t>(mCorners[c]);
                    if (mVertSeen[v] == stamp)
                        continue;
                    mVertSeen[v] = stamp;
                    for (uint32_t k = mAtVertStart[v]; k < mAtVertStart[v + 1]; ++k) {
                        const int32_t origin = mOrigins[static_cast<std::size_t>(mAtVert[k])].face;
                        // marks may be shorter than the range of origins; a face past its end is
                        // neither marked nor walked from.
                        if (origin >= 0 && static_cast<std::size_t>(origin) < marks.size() &&
                            !marks[static_cast<std::size_t>(origin)]) {
                            marks[static_cast<std::size_t>(origin)] = 1;
                            next.push_back(origin);
                        }
                    }
                }
            }
        }
        front.swap(next);
    }
}

// A new stamp makes the marks of earlier walks stale at once, without clearing the arrays each
// time. When the counter wraps to 0, old marks could match again, so the arrays are zeroed and
// counting restarts at 1; 0 is left to mean never met.
uint32_t RefinementPrints::nextStamp() const
{
    if (++mStamp == 0) {
        std::fill(mSeen.begin(), mSeen.end(), 0);
        std::fill(mVertSeen.begin(), mVertSeen.end(), 0);
        std::fill(mOriginSeen.begin(), mOriginSeen.end(), 0);
        mStamp = 1;
    }
    return mStamp;
}

// Builds two tables: the corners of each refined face and the refined faces at each vertex.
// mCornerStart gets at least one entry even on an empty mesh, so finding it empty tells the
// callers that the tables are not built yet.
void RefinementPrints::readRefinedRings() const
{
    const CorvexSurface& refined = mRefined;
    const auto faceSlots = mOrigins.size();
    const auto vertSlots = static_cast<std::size_t>(refined.verts().size());
    mCornerStart.assign(faceSlots + 1, 0);
    mCorners.clear();
    std::vector<uint32_t> atVert(vertSlots + 1, 0);
    const uint64_t bound = refined.links().size();
    for (std::size_t f = 0; f < faceSlots; ++f) {
        if (isLiveFace(refined, static_cast<int32_t>(f))) {
            const FaceData& face = refined.faces()[static_cast<uint32_t>(f)];
            int32_t link = face.OriginLink;
            for (uint64_t steps = 0; isLiveLink(refined, link) && steps <= bound; ++steps) {
                const LinkData& l = refined.links()[static_cast<uint32_t>(link)];
                // Only valid vertex slots enter the tables, so the walks can index mVertSeen and
                // mAtVertStart without testing again.
                if (l.Vert >= 0 && static_cast<std::size_t>(l.Vert) < vertSlots) {
                    mCorners.push_back(l.Vert);
                    ++atVert[static_cast<std::size_t>(l.Vert) + 1];
                }
                link = l.Next;
                if (link == face.OriginLink)
                    break;
            }
        }
        // Written for dead faces as well: their start equals their end, which makes an empty
        // range.
        mCornerStart[f + 1] = static_cast<uint32_t>(mCorners.size());
    }
    for (std::size_t v = 1; v < atVert.size(); ++v)
        atVert[v] += atVert[v - 1];
    // Copied before the loop below, which moves the entries of atVert along as write positions.
    mAtVertStart = atVert;
    mAtVert.assign(atVert.back(), -1);
    for (std::size_t f = 0; f < faceSlots; ++f)
        for (uint32_t k = mCornerStart[f]; k < mCornerStart[f + 1]; ++k)
            mAtVert[atVert[static_cast<std::size_t>(mCorners[k])]++] = static_cast<int32_t>(f);
    mSeen.assign(faceSlots, 0);
    mVertSeen.assign(vertSlots, 0);
    mOriginSeen.assign(mUnderStart.size(), 0);
    mStamp = 0;
}

// Fills out with the origins of the given refined faces and of the rings round them, sorted and
// without duplicates. Rings count refined faces here, unlike in grow(): a face cut 4 by 4 takes
// four rings to cross, not one. With rings 0, refined faces 5 and 6 under face 3 and 7 under face
// 1 give 1, 3. If a face met has no origin, the result is false and out is empty, never a partial
// list.
bool RefinementPrints::originsAround(const std::vector<int32_t>& refinedFaces, int32_t rings,
                                     std::vector<int32_t>& out) const
{
    out.clear();
    if (mCornerStart.empty())
        readRefinedRings();
    nextStamp();
    // Walked per laid grip: the thread's fronts.
    static thread_local std::vector<int32_t> front, next;
    // The thread's vector still holds what the last call left in it; next is emptied at the start
    // of each ring.
    front.clear();
    const auto meet = [&](int32_t f, std::vector<int32_t>& to) {
        if (f < 0 || static_cast<std::size_t>(f) >= mSeen.size())
            return false;
        if (mSeen[static_cast<std::size_t>(f)] == mStamp)
            return true;
        // Stamped before the origin is checked. That cannot hide a face without an origin, because
        // the first false ends the whole call.
        mSeen[static_cast<std::size_t>(f)] = mStamp;
        const int32_t origin = mOrigins[static_cast<std::size_t>(f)].face;
        if (origin < 0)
            return false;
        // Refined faces often share an origin. This second set of stamps lists the origin once,
        // while each refined face still joins the walk.
        if (mOriginSeen[static_cast<std::size_t>(origin)] != mStamp) {
            mOriginSeen[static_cast<std::size_t>(origin)] = mStamp;
            out.push_back(origin);
        }
        to.push_back(f);
        return true;
    };
    for (const int32_t f : refinedFaces)
        if (!meet(f, front)) {
            out.clear();
            return false;
        }
    for (int32_t ring = 0; ring < rings && !front.empty(); ++ring) {
        next.clear();
        for (const int32_t f : front)
            for (uint32_t c = mCornerStart[static_cast<std::size_t>(f)]; c < mCornerStart[static_cast<std::size_t>(f) + 1]; ++c) {
                // A corner met before has given its faces already.
                const auto v = static_cast<std::size_t>(mCorners[c]);
                if (mVertSeen[v] == mStamp)
                    continue;
                mVertSeen[v] = mStamp;
                for (uint32_t k = mAtVertStart[v]; k < mAtVertStart[v + 1]; ++k)
                    if (!meet(mAtVert[k], next)) {
                        out.clear();
                        return false;
                    }
            }
        front.swap(next);
    }
    // The walk meets origins in an order that depends on refined slot numbers; sorted, the same
    // set always gives the same list.
    std::sort(out.begin(), out.end());
    return true;
}

} // namespace cx4
