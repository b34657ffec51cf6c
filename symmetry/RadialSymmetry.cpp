/*
 * Keeps the partners of a rotational symmetry in six lists, one forward and one backward for
 * faces, edges and vertices, indexed by element and holding the partner's index or -1. The setters
 * write one direction at a time and grow the list on demand, while reads past the end give -1, so
 * the two lists of a kind may differ in length. A face's segment is not stored but counted by
 * walking the backward face list, and the vertex and edge tests for the axis compare those counts.
 * Text output, appending and truncation let the base class go first.
 */
#include "symmetry/RadialSymmetry.h"

#include "foundation/TextTokens.h"
#include "navigation/VertStar.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace cx4 {

namespace {

// New slots are filled with -1, so elements skipped by the growth still read as having no partner.
// With a list of size 2, the pair (5, 9) grows it to 6, leaves slots 2 to 4 at -1 and puts 9 in
// slot 5. A second of -1 clears the slot and the list keeps its length.
void setEntry(std::vector<int32_t>& list, ReflectionPair pair)
{
    if (pair.first < 0)
        return; // -1, or no slot to name
    if (list.size() <= static_cast<std::size_t>(pair.first))
        list.resize(static_cast<std::size_t>(pair.first) + 1, -1);
    list[static_cast<std::size_t>(pair.first)] = pair.second;
}

// An index of -1 gives -1 again, so a chain of partners can be followed without a test before each
// step.
int32_t entry(const std::vector<int32_t>& list, int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < list.size()
               ? list[static_cast<std::size_t>(index)]
               : -1;
}

// The equality test comes first because two equal infinities differ by NaN, which the tolerance
// test would reject.
bool agrees(double a, double b, double tol) { return a == b || std::fabs(a - b) <= tol; }

bool agrees(const Point<3, double, 1>& a, const Point<3, double, 1>& b, double tol)
{
    return agrees(a.x, b.x, tol) && agrees(a.y, b.y, tol) && agrees(a.z, b.z, tol) &&
           agrees(a.w, b.w, tol);
}

// Liveness is tested before the link is read. A dead link and a link without a face both give -1,
// and the callers skip them alike.
int32_t linkFace(const CorvexSurface& surface, int32_t link)
{
    return surface.links().isLive(static_cast<uint32_t>(link))
               ? surface.links()[static_cast<uint32_t>(link)].Face
               : -1;
}

} // namespace

// Copies the partner lists with their indices unchanged; only the owner differs. appendFrom uses
// it with a null owner to take a snapshot.
RadialSymmetry::RadialSymmetry(ExSymmetry* newOwner, const RadialSymmetry& source)
    : SymmetryBase(newOwner, source), mFaceForward(source.mFaceForward),
      mFaceReverse(source.mFaceReverse), mEdgeForward(source.mEdgeForward),
      mEdgeReverse(source.mEdgeReverse), mVertForward(source.mVertForward),
      mVertReverse(source.mVertReverse), mSegments(source.mSegments), mSweep(source.mSweep)
{
}

std::unique_ptr<SymmetryBase> RadialSymmetry::clone(ExSymmetry* newOwner) const
{
    return std::make_unique<RadialSymmetry>(newOwner, *this);
}

// Writes one direction only. A full link between two elements takes two calls, one forward for the
// first and one backward for the second.
void RadialSymmetry::setVertReflection(ReflectionPair pair, bool forward)
{
    setEntry(forward ? mVertForward : mVertReverse, pair);
}

void RadialSymmetry::setEdgeReflection(ReflectionPair pair, bool forward)
{
    setEntry(forward ? mEdgeForward : mEdgeReverse, pair);
}

void RadialSymmetry::setFaceReflection(ReflectionPair pair, bool forward)
{
    setEntry(forward ? mFaceForward : mFaceReverse, pair);
}

int32_t RadialSymmetry::getVertReflection(int32_t vert, bool forward) const
{
    return entry(forward ? mVertForward : mVertReverse, vert);
}

int32_t RadialSymmetry::getEdgeReflection(int32_t edge, bool forward) const
{
    return entry(forward ? mEdgeForward : mEdgeReverse, edge);
}

int32_t RadialSymmetry::getFaceReflection(int32_t face, bool forward) const
{
    return entry(forward ? mFaceForward : mFaceReverse, face);
}

// The two directions grow separately, so the longer list is the one that covers both.
std::size_t RadialSymmetry::reflectionSlots(int32_t kind) const
{
    if (kind == 0)
        return std::max(mEdgeForward.size(), mEdgeReverse.size());
    if (kind == 1)
        return std::max(mFaceForward.size(), mFaceReverse.size());
    return std::max(mVertForward.size(), mVertReverse.size());
}

// If the chain runs 4, 7, 9 going forward, face 9 steps back to 7 and then 4, which has no
// backward partner, so its position is 2 and that of 4 is 0. The bound on steps is what ends the
// walk on a chain that closes on itself.
uint32_t RadialSymmetry::segmentPosition(int32_t face) const
{
    uint32_t steps = 0;
    for (int32_t c = face; steps < mSegments; ++steps) {
        c = entry(mFaceReverse, c);
        if (c == -1)
            break;
    }
    return steps;
}

bool RadialSymmetry::isVertSelfSymmetric(const VertHandle& vert) const
{
    const int32_t v = vert.index();
    if (v == -1)
        return false;
    // A vertex recorded as its own partner is settled from the list alone, before the surface is
    // needed.
    if (entry(mVertReverse, v) == v)
        return true;
    if (!vert.surface())
        return false;
    const CorvexSurface& surface = *vert.surface();
    const VertStar star(&surface, v);
    // The first link with a face; a star without one (or with it only on the last link)
    // has nothing to compare.
    int32_t first = -1;
    for (int32_t k = 0; k < star.size() && first == -1; ++k) {
        if (linkFace(surface, star.linkAt(k)) != -1)
            first = k;
    }
    if (first == -1 || first == star.size() - 1)
        return false;
    // Comparing with the first face is enough: if two positions in the star differ, at least one
    // of them differs from the first. Links without a face must be skipped, since
    // segmentPosition(-1) is 0 and would pass for a face of the first segment.
    const uint32_t position = segmentPosition(linkFace(surface, star.linkAt(first)));
    for (int32_t k = first + 1; k < star.size(); ++k) {
        const int32_t face = linkFace(surface, star.linkAt(k));
        if (face != -1 && segmentPosition(face) != position)
            return true;
    }
    return false;
}

bool RadialSymmetry::isEdgeSelfSymmetric(const EdgeHandle& edge) const
{
    const int32_t e = edge.index();
    if (e == -1)
        return false;
    if (entry(mEdgeReverse, e) == e)
        return true;
    // The edge must be live before its Link is read below.
    if (!edge.surface() || !edge.surface()->edges().isLive(static_cast<uint32_t>(e)))
        return false;
    const CorvexSurface& surface = *edge.surface();
    const auto& links = surface.links();
    const int32_t start = surface.edges()[static_cast<uint32_t>(e)].Link;
    if (!links.isLive(static_cast<uint32_t>(start)))
        return false;
    // The ring from the edge's link, once round (a ring that never comes back ends after
    // as many steps as there are links).
    std::vector<int32_t> ring{start};
    for (int32_t l = links[static_cast<uint32_t>(start)].Opp;
         l != start && links.isLive(static_cast<uint32_t>(l)) && ring.size() < links.size();
         l = links[static_cast<uint32_t>(l)].Opp)
        ring.push_back(l);
    std::size_t first = 0;
    while (first < ring.size() && linkFace(surface, ring[first]) == -1)
        ++first;
    // Covers both a ring with no face at all, where first has reached ring.size(), and one whose
    // only face is on the last link.
    if (first + 1 >= ring.size())
        return false;
    const uint32_t position = segmentPosition(linkFace(surface, ring[first]));
    for (std::size_t k = first + 1; k < ring.size(); ++k) {
        const int32_t face = linkFace(surface, ring[k]);
        if (face != -1 && segmentPosition(face) != position)
            return true;
    }
    return false;
}

bool RadialSymmetry::isFaceSelfSymmetric(const FaceHandle& face) const
{
    return face.index() != -1 && entry(mFaceReverse, face.index()) == face.index();
}

int64_t RadialSymmetry::dynamicSize() const
{
    return listBytes(mFaceForward) + listBytes(mFaceReverse) + listBytes(mEdgeForward) +
           listBytes(mEdgeReverse) + listBytes(mVertForward) + listBytes(mVertReverse);
}

// The two-letter keys are the ones readLine matches, so a key changed here must change there too.
void RadialSymmetry::writeText(std::ostream& os, const std::string& separator) const
{
    SymmetryBase::writeText(os, separator);
    os << "105r segments " << mSegments << separator;
    os << "105r sweep " << mSweep << separator;
    const std::pair<const char*, const std::vector<int32_t>*> lines[6] = {
        {"ef", &mEdgeForward}, {"er", &mEdgeReverse}, {"ff", &mFaceForward},
        {"fr", &mFaceReverse}, {"vf", &mVertForward}, {"vr", &mVertReverse}};
    for (const auto& [key, list] : lines) {
        os << "105r " << key;
        writePairs(os, *list);
        os << separator;
    }
}

void RadialSymmetry::readLine(std::string_view keyword, TextTokens& rest)
{
    // Lines under another keyword go to the base class. Under this one, a missing or unknown field
    // changes nothing.
    if (keyword != "105r") {
        SymmetryBase::readLine(keyword, rest);
        return;
    }
    std::string_view field;
    if (!rest.readWord(field))
        return;
    if (field == "segments")
        rest.readUInt32(mSegments);
    else if (field == "sweep")
        rest.readDouble(mSweep);
    else if (field == "ef")
        readPairs(rest, mEdgeForward, nullptr, 0);
    else if (field == "er")
        readPairs(rest, mEdgeReverse, nullptr, 0);
    else if (field == "ff")
        readPairs(rest, mFaceForward, nullptr, 1);
    else if (field == "fr")
        readPairs(rest, mFaceReverse, nullptr, 1);
    else if (field == "vf")
        readPairs(rest, mVertForward, nullptr, 3);
    else if (field == "vr")
        readPairs(rest, mVertReverse, nullptr, 3);
}

// Looks only at the recorded partners, in either direction, so it needs no surface, unlike
// isVertSelfSymmetric.
bool RadialSymmetry::isVertFixed(const VertHandle& vert) const
{
    const int32_t v = vert.index();
    return v != -1 && (entry(mVertForward, v) == v || entry(mVertReverse, v) == v);
}

Matrix4& RadialSymmetry::getTransform(Matrix4& out, int32_t from, int32_t to, bool force) const
{
    // Set first, so that each early return below hands back the identity.
    out.setIdentity();
    if (!force && from == to)
        return out;
    Matrix4 local = Matrix4::identity();
    // Zeroing the local x and y scale leaves only the part along the local z axis. This branch
    // comes before the segment check, so the projection does not depend on the segments or the
    // sweep.
    if (force) {
        local(0, 0) = 0.0;
        local(1, 1) = 0.0;
    } else {
        if (mSegments < 2)
            return out;
        // With 6 segments and a sweep of 1, going from copy 1 to copy 3 gives 2 * 360 / 6 = 120
        // degrees, and the way back gives -120. Converting to double before subtracting keeps
        // distant copy numbers from overflowing.
        const double degrees = (static_cast<double>(to) - static_cast<double>(from)) * 360.0 *
                               mSweep / static_cast<double>(mSegments);
        if (!std::isfinite(degrees))
            return out;
        local.setRotation({0, 0, 1, 0}, degrees);
    }
    out = mFrame.conjugate(local);
    return out;
}

bool RadialSymmetry::equals(const SymmetryBase& other) const
{
    if (!SymmetryBase::equals(other))
        return false;
    const auto* rotation = dynamic_cast<const RadialSymmetry*>(&other);
    if (!rotation)
        return false;
    const double tol = tolerance();
    const SymmetryFrame& b = other.frame();
    // Opposite normals do not match even on the same line, as the turn would run the other way.
    if (!agrees(mFrame.Normal, b.Normal, tol))
        return false;
    const Point<3, double, 1> toThis{mFrame.Origin.x - b.Origin.x, mFrame.Origin.y - b.Origin.y,
                                     mFrame.Origin.z - b.Origin.z, 0};
    const Point<3, double, 1> toOther{-toThis.x, -toThis.y, -toThis.z, 0};
    // Origins may differ by a slide along the axis. With normal (0, 0, 1) and origins at z 0 and z
    // 5, toThis points to -z and toOther to +z, which agrees. Equal origins are tested first
    // because their difference has no direction to compare.
    if (!agrees(mFrame.Origin, b.Origin, tol) &&
        !agrees(toThis.normalized(), mFrame.Normal, tol) &&
        !agrees(toOther.normalized(), mFrame.Normal, tol))
        return false;
    return mSegments == rotation->mSegments && agrees(mSweep, rotation->mSweep, tol);
}

void RadialSymmetry::appendFrom(const SymmetryBase& other, OffsetMap& offsets)
{
    const auto* rotation = dynamic_cast<const RadialSymmetry*>(&other);
    if (!rotation)
        return;
    // The snapshot keeps the source lists fixed while the lists of this symmetry grow.
    const RadialSymmetry source(nullptr, *rotation); // other may be this one
    SymmetryBase::appendFrom(source, offsets);
    const int32_t vertOffset = offsets["vert_offset"];
    appendPartners(mVertForward, source.mVertForward, vertOffset);
    appendPartners(mVertReverse, source.mVertReverse, vertOffset);
    const int32_t edgeOffset = offsets["edge_offset"];
    appendPartners(mEdgeForward, source.mEdgeForward, edgeOffset);
    appendPartners(mEdgeReverse, source.mEdgeReverse, edgeOffset);
    const int32_t faceOffset = offsets["face_offset"];
    appendPartners(mFaceForward, source.mFaceForward, faceOffset);
    appendPartners(mFaceReverse, source.mFaceReverse, faceOffset);
}

// Both directions of a kind are cut at the same offset, just as appendFrom extends them with a
// shared one.
void RadialSymmetry::truncateTo(const OffsetMap& offsets)
{
    SymmetryBase::truncateTo(offsets);
    const int32_t vertOffset = requireMergeOffset(offsets, "vert_offset");
    const int32_t edgeOffset = requireMergeOffset(offsets, "edge_offset");
    const int32_t faceOffset = requireMergeOffset(offsets, "face_offset");
    truncatePartners(mVertForward, vertOffset);
    truncatePartners(mVertReverse, vertOffset);
    truncatePartners(mEdgeForward, edgeOffset);
    truncatePartners(mEdgeReverse, edgeOffset);
    truncatePartners(mFaceForward, faceOffset);
    truncatePartners(mFaceReverse, faceOffset);
}

} // namespace cx4
