/*
 * Measures, on the mesh before refinement, how many rings of faces lie between the edited grips
 * and each face and vertex, and answers from those numbers which elements a local pass may touch.
 * The constructor does the whole walk: live slots are recorded first, then a front spreads ring by
 * ring up to kStarReach, and at the end the finished rings tell whether a star is left out. Later
 * questions compare a stored ring with a limit, and count slots that were dead or absent at the
 * start as inside. The rings are not updated as the mesh changes.
 */
#include "refine/RefinementFocus.h"

#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshCollectors.h"
#include "navigation/VertStar.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

#include <algorithm>
#include <atomic>

namespace cx4 {

namespace {

// One switch for the whole process; atomic, so one thread may set it while another reads it.
std::atomic<bool> gEnabled{true};

} // namespace

void RefinementFocus::setEnabled(bool on) { gEnabled = on; }

bool RefinementFocus::enabled() { return gEnabled; }

RefinementFocus::RefinementFocus(const CorvexSurface& surface, const std::vector<uint32_t>& queuedGrips,
                                 const std::vector<int32_t>& extraFaces)
    : mFaceRings(surface.faces().size(), kFar), mVertRings(surface.verts().size(), kFar),
      mVertLive(surface.verts().size(), 0), mFaceLive(surface.faces().size(), 0)
{
    // Liveness is noted now because refinement may fill dead slots later; within() and
    // refinesFace() tell new elements from old ones by these marks.
    for (auto it = surface.verts().begin(); !it.atEnd(); ++it)
        mVertLive[it.index()] = 1;
    for (std::size_t v = 0; v < mVertLive.size(); ++v)
        if (!mVertLive[v])
            mDeadVerts.push_back(static_cast<int32_t>(v));
    for (auto it = surface.faces().begin(); !it.atEnd(); ++it)
        mFaceLive[it.index()] = 1;

    // Rings walked face to face over shared vertices.
    std::vector<int32_t> front;
    std::set<int32_t> round;
    const FnGrip grips(surface);
    for (const uint32_t grip : queuedGrips) {
        const auto g = static_cast<int32_t>(grip);
        if (g < 0 || g >= grips.getGripCount() || !grips.isGripAlive(g))
            continue;
        const int32_t vert = grips.getGripVert(g);
        if (!isLiveVert(surface, vert))
            continue;
        round.clear();
        VertStar(&surface, vert).collectFaces(round);
        for (const int32_t f : round) {
            // Two queued grips can share a face; the test for ring 0 puts it on the front only
            // once.
            if (f >= 0 && static_cast<std::size_t>(f) < mFaceRings.size() && mFaceRings[static_cast<std::size_t>(f)] != 0) {
                mFaceRings[static_cast<std::size_t>(f)] = 0;
                front.push_back(f);
            }
        }
    }
    std::vector<int32_t> next;
    const auto& faces = surface.faces();
    const auto& links = surface.links();
    // An empty front does not end the loop before ring kTrusted, because the extra faces join
    // there. With no usable grip, rings 0 to 13 pass idle and the walk starts at 14.
    for (int32_t ring = 0; !front.empty() || ring <= kTrusted; ++ring) {
        if (ring == kTrusted) {
            // The extra faces need only be trusted: the stars that could reach them come in,
            // not every star their own reach would take.
            for (const int32_t f : extraFaces) {
                // Kept from an earlier update: a face since removed seeds nothing.
                if (f >= 0 && static_cast<std::size_t>(f) < mFaceRings.size() &&
                    mFaceLive[static_cast<std::size_t>(f)] && mFaceRings[static_cast<std::size_t>(f)] > kTrusted) {
                    // Starting at 14 leaves 6 rings up to kStarReach, so an extra face draws in
                    // stars up to 6 rings away, not 20. The new value also keeps a face listed
                    // twice from joining again.
                    mFaceRings[static_cast<std::size_t>(f)] = kTrusted;
                    front.push_back(f);
                }
            }
        }
        next.clear();
        for (const int32_t f : front) {
            const int32_t start = faces[static_cast<uint32_t>(f)].OriginLink;
            const std::size_t bound = links.size() + 1;
            std::size_t steps = 0;
            // The closing test stands in the loop's head: a corner met before must not skip it,
            // or the walk circles the face until the bound.
            for (int32_t l = start; isLiveLink(surface, l) && steps < bound && (steps == 0 || l != start); ++steps) {
                const int32_t vert = links[static_cast<uint32_t>(l)].Vert;
                // Step on before the checks, so that continue cannot leave l on the same link.
                l = links[static_cast<uint32_t>(l)].Next;
                if (vert < 0 || static_cast<std::size_t>(vert) >= mVertRings.size() ||
                    mVertRings[static_cast<std::size_t>(vert)] != kFar)
                    continue;
                // The front moves outward, so the first ring written is the smallest: a corner
                // shared by faces at rings 3 and 4 gets 3. No ring exceeds kStarReach, 20, which
                // fits the byte and stays clear of kFar.
                mVertRings[static_cast<std::size_t>(vert)] = static_cast<uint8_t>(ring);
                if (ring <= kStarReach)
                    mReachVerts.push_back(vert);
                // Faces at ring 20 still give their corners a ring but open no further faces, so a
                // face that would be at 21 keeps kFar.
                if (ring < kStarReach) {
                    round.clear();
                    VertStar(&surface, vert).collectFaces(round);
                    for (const int32_t g : round) {
                        if (g < 0 || static_cast<std::size_t>(g) >= mFaceRings.size() ||
                            mFaceRings[static_cast<std::size_t>(g)] != kFar)
                            continue;
                        mFaceRings[static_cast<std::size_t>(g)] = static_cast<uint8_t>(ring + 1);
                        next.push_back(g);
                    }
                }
            }
        }
        front.swap(next);
    }

    // Read only until the first star out of reach: on a large mesh with stars far from the
    // edit that is one of the first few.
    mLeavesOut = anyStarVert(surface, true, [&](int32_t v) { return !refines(v); });
}


int32_t RefinementFocus::ringsOf(int32_t face) const
{
    if (face < 0 || static_cast<std::size_t>(face) >= mFaceRings.size())
        return kFar;
    return mFaceRings[static_cast<std::size_t>(face)];
}

// Distance on the starting mesh only: a slot dead then gives kFar, although refines() answers true
// for the same vertex.
int32_t RefinementFocus::vertRingsOf(int32_t vert) const
{
    if (vert < 0 || static_cast<std::size_t>(vert) >= mVertRings.size() || !mVertLive[static_cast<std::size_t>(vert)])
        return kFar;
    return mVertRings[static_cast<std::size_t>(vert)];
}

bool RefinementFocus::refines(int32_t vert) const { return within(vert, kStarReach); }

bool RefinementFocus::separates(int32_t vert) const { return within(vert, kSeparated); }

bool RefinementFocus::within(int32_t vert, int32_t rings) const
{
    if (vert < 0)
        return false;
    const auto v = static_cast<std::size_t>(vert);
    // A slot dead at the start holds a vertex the refinement made, inside the focus.
    if (v >= mVertRings.size() || !mVertLive[v])
        return true;
    // kFar, 255, fails both limits in use, 16 and 20, so vertices the walk never reached need no
    // case of their own.
    return mVertRings[v] <= rings;
}

bool RefinementFocus::refinesFace(int32_t face) const
{
    if (face < 0)
        return false;
    const auto f = static_cast<std::size_t>(face);
    // The same rule as in within(): a face in a slot that was dead or absent at the start was made
    // since, and counts as inside.
    if (f >= mFaceLive.size() || !mFaceLive[f])
        return true;
    return mFaceRings[f] <= kStarReach;
}

void RefinementFocus::filter(std::set<int32_t>& verts) const
{
    std::erase_if(verts, [&](int32_t v) { return !refines(v); });
}

void RefinementFocus::collectStarVerts(const CorvexSurface& surface, std::set<int32_t>& out, bool withNGonVerts) const
{
    // Each candidate passes refines() already, being within reach at the start, in a slot dead
    // then, or in a slot added since. The stars found among them therefore go to out without
    // another test.
    std::vector<int32_t> candidates = mReachVerts;
    candidates.insert(candidates.end(), mDeadVerts.begin(), mDeadVerts.end());
    for (auto v = static_cast<int32_t>(mVertRings.size()); v < static_cast<int32_t>(surface.verts().size()); ++v)
        candidates.push_back(v);
    std::set<int32_t> faces;
    for (const int32_t v : candidates) {
        if (!isLiveVert(surface, v))
            continue;
        if (VertHandle(v, &surface).compassCount() != 4)
            out.insert(v);
        if (withNGonVerts)
            VertStar(&surface, v).collectFaces(faces);
    }
    faces.erase(-1);
    std::set<int32_t> corners;
    for (const int32_t f : faces)
        if (isLiveFace(surface, f) && FaceHandle(f, &surface).cornerCount() != 4)
            IFace(&surface, f).collectVerts(corners);
    // An n-gon within reach can have corners beyond it, so these are tested where the candidates
    // were not.
    for (const int32_t v : corners)
        if (refines(v))
            out.insert(v);
}

} // namespace cx4
