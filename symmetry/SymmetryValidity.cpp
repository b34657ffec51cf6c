// The validity checks of a symmetry: its frame, its isolated faces, the agreement of its
// partners, and the root sets of a mirror or the segments of a rotation. Each problem is one
// sentence on its own line; the checks never stop early and never change the symmetry.
#include "symmetry/SymmetryBase.h"

#include "foundation/IndexText.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/FnSymmetry.h"
#include "symmetry/RadialSymmetry.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <set>

namespace cx4 {

namespace {

// Both ends of the range count as zero. At a tolerance of 0, which isValid uses when there is no
// geometry, only an exact 0 agrees.
bool agreesWithZero(double value, double tol) { return value == 0 || (-tol <= value && value <= tol); }

// Ends a sentence that the caller has begun, so the text before it must not have its full stop
// yet.
std::ostream& inReflection(std::ostream& os, int32_t index)
{
    return os << ". In reflection " << index << std::endl;
}

struct Kind {
    int32_t indexType; // 0 edge, 1 face, 3 vertex
    const char* name;  // "Face", "Edge", "Vert"
    const char* lower; // "face", "edge", "vert"
    char letter;       // F, E, V
};

constexpr Kind kFaceKind{1, "Face", "face", 'F'};
constexpr Kind kEdgeKind{0, "Edge", "edge", 'E'};
constexpr Kind kVertKind{3, "Vert", "vert", 'V'};

// An index type other than 0 and 1 is taken for a vertex, here as in slotCount and partnerOf.
bool isLive(const CorvexSurface& surface, const Kind& kind, int32_t element)
{
    switch (kind.indexType) {
    case 0: return isLiveEdge(surface, element);
    case 1: return isLiveFace(surface, element);
    default: return isLiveVert(surface, element);
    }
}

uint64_t slotCount(const CorvexSurface& surface, const Kind& kind)
{
    switch (kind.indexType) {
    case 0: return surface.edges().size();
    case 1: return surface.faces().size();
    default: return surface.verts().size();
    }
}

int32_t partnerOf(const SymmetryBase& symmetry, const Kind& kind, int32_t element, bool forward)
{
    switch (kind.indexType) {
    case 0: return symmetry.getEdgeReflection(element, forward);
    case 1: return symmetry.getFaceReflection(element, forward);
    default: return symmetry.getVertReflection(element, forward);
    }
}

std::ostream& named(std::ostream& os, const Kind& kind, int32_t element)
{
    os << kind.letter;
    return writeIndex(os, element);
}

// Every live element's partners must name it back, and must name live elements: a walk
// that followed a partner into a deleted or missing slot would read what is not there.
bool checkPartners(const SymmetryBase& symmetry, const CorvexSurface& surface, const Kind& kind,
                   std::ostream& os, int32_t index)
{
    bool valid = true;
    // The smaller count decides: with 10 face slots in the mesh and 4 in the symmetry, only faces
    // 0 to 3 are asked for their partners.
    const uint64_t slots = std::min<uint64_t>(slotCount(surface, kind), symmetry.reflectionSlots(kind.indexType));
    for (uint64_t slot = 0; slot < slots; ++slot) {
        const auto element = static_cast<int32_t>(slot);
        if (!isLive(surface, kind, element))
            continue;
        for (const bool forward : {false, true}) {
            const int32_t partner = partnerOf(symmetry, kind, element, forward);
            if (partner == -1)
                continue;
            // The ending is passed in as a function because it has to be written between the
            // second naming of the partner and the reflection number that closes the line.
            const auto sentence = [&](auto&& ending) {
                os << kind.name << " ";
                named(os, kind, element) << " is symmetric with ";
                named(os, kind, partner) << " but ";
                named(os, kind, partner);
                ending();
                inReflection(os, index);
                valid = false;
            };
            // The partner has to answer in the opposite direction: if face 3 has face 7 forward,
            // face 7 must have face 3 backward. An element that is its own partner both ways
            // agrees. A partner that fails this test and the next one gives two sentences.
            if (partnerOf(symmetry, kind, partner, !forward) != element) {
                sentence([&] {
                    os << " is not symmetric with ";
                    named(os, kind, element);
                });
            }
            if (!isLive(surface, kind, partner))
                sentence([&] { os << " does not exist"; });
        }
    }
    return valid;
}

// Members of a mirror's root set: -1, a slot that holds no element, or an element without
// a partner are reported.
bool checkRoots(const AxialSymmetry& mirror, const CorvexSurface* surface, const IdSet& roots,
                const Kind& kind, std::ostream& os, int32_t index)
{
    bool valid = true;
    for (const uint32_t member : roots) {
        // The set holds unsigned numbers, so a -1 stored in it is read as 4294967295; the cast
        // turns it back into -1.
        const auto root = static_cast<int32_t>(member);
        if (root == -1) {
            os << "Invalid " << kind.lower << " marked as root";
            inReflection(os, index);
            valid = false;
        } else if (surface && !isLive(*surface, kind, root)) {
            // Without a mesh this test is left out and the partner test below still runs. The
            // chain of conditions gives at most one sentence for each root, and only a root that
            // passed the tests before is asked for its partner.
            os << "Root " << kind.lower << " ";
            named(os, kind, root) << " does not exist";
            inReflection(os, index);
            valid = false;
        } else if (partnerOf(mirror, kind, root, true) == -1) {
            os << "Root " << kind.lower << " ";
            named(os, kind, root) << " has no symmetry" << std::endl;
            valid = false;
        }
    }
    return valid;
}

} // namespace

// Sets no limit of its own, so the smaller count in checkPartners is that of the mesh.
std::size_t SymmetryBase::reflectionSlots(int32_t) const { return std::numeric_limits<std::size_t>::max(); }

// Works in two stages: the frame, which needs no mesh, and then the isolated faces and partners,
// which are left out unless the owner's surface is a CorvexSurface. The index must be this
// symmetry's place in the list, since it also selects the symmetry when edges and vertices are
// asked whether they are isolated.
bool SymmetryBase::isValid(std::ostream& os, int32_t index) const
{
    bool valid = true;
    const auto report = [&](const char* sentence) {
        os << sentence;
        inReflection(os, index);
        valid = false;
    };
    Geometry* geometry = mOwner ? mOwner->surface() : nullptr;
    const double tol = geometry ? geometry->tolerance() : 0.0;
    const SymmetryFrame& frame = mFrame;
    const auto& origin = frame.Origin;
    // A null origin has zero weight as well, so it gives both sentences.
    if (origin.x == 0 && origin.y == 0 && origin.z == 0 && origin.w == 0)
        report("Plane origin is null");
    if (agreesWithZero(origin.w, tol))
        report("Plane origin has zero weight");
    const auto notUnit = [&](const Point<3, double, 1>& v) {
        // The squared length is compared, which makes an error in length count about twice: length
        // 1.01 gives 1.0201 - 1 = 0.0201 and is reported at a tolerance of 0.02. The fourth
        // coordinate takes part too, so (1, 0, 0, 1) gives 2 - 1 = 1.
        const double d = v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w - 1;
        return d > tol || d < -tol;
    };
    if (notUnit(frame.Normal))
        report("Plane normal not unit length");
    if (notUnit(frame.XAxis))
        report("Plane's X-Axis not unit length");
    if (notUnit(frame.YAxis))
        report("Plane's Y-Axis not unit length");
    // Perpendicular axes pass here whatever their lengths, which the tests above judge.
    if (!agreesWithZero(dot(frame.XAxis, frame.YAxis), tol) ||
        !agreesWithZero(dot(frame.Normal, frame.XAxis), tol) ||
        !agreesWithZero(dot(frame.Normal, frame.YAxis), tol))
        report("Plane's axes are not orthonormal");

    const auto* surface = dynamic_cast<const CorvexSurface*>(geometry);
    if (!surface)
        return valid;

    std::set<int32_t> edges;
    std::set<int32_t> verts;
    // Besides testing each isolated face, the loop gathers its edges and vertices. They go into
    // sets, so one shared by several isolated faces is reported once. Members that are not live
    // faces are passed over without a sentence.
    for (const uint32_t member : mIsolatedFaces) {
        const auto face = static_cast<int32_t>(member);
        if (!isLiveFace(*surface, face))
            continue;
        const int32_t origin = surface->faces()[member].OriginLink;
        int32_t link = origin;
        for (int64_t steps = 0; isLiveLink(*surface, link) && steps <= walkBound(*surface); ++steps) {
            edges.insert(linkOrNone(*surface, link).Edge);
            verts.insert(linkOrNone(*surface, link).Vert);
            link = linkOrNone(*surface, link).Next;
            if (link == origin)
                break;
        }
        if (getFaceReflection(face, false) != -1 || getFaceReflection(face, true) != -1) {
            os << "Isolated face ";
            named(os, kFaceKind, face) << " has symmetry";
            inReflection(os, index);
            valid = false;
        }
    }
    const FnSymmetry symmetries(*geometry);
    for (const int32_t edge : edges) {
        // An edge of an isolated face can also border a face that is not isolated and then rightly
        // keeps its partners. So the edge itself is asked whether it is isolated, and the vertices
        // below likewise.
        if (symmetries.isEdgeIsolated(edge, index) &&
            (getEdgeReflection(edge, false) != -1 || getEdgeReflection(edge, true) != -1)) {
            os << "Isolated edge ";
            named(os, kEdgeKind, edge) << " has symmetry";
            inReflection(os, index);
            valid = false;
        }
    }
    for (const int32_t vert : verts) {
        if (symmetries.isVertIsolated(vert, index) &&
            (getVertReflection(vert, false) != -1 || getVertReflection(vert, true) != -1)) {
            os << "Isolated vert ";
            named(os, kVertKind, vert) << " has symmetry";
            inReflection(os, index);
            valid = false;
        }
    }

    // The call stands before && so that it runs even when valid is already false; the other way
    // round, the first problem would silence the checks after it.
    valid = checkPartners(*this, *surface, kFaceKind, os, index) && valid;
    valid = checkPartners(*this, *surface, kEdgeKind, os, index) && valid;
    valid = checkPartners(*this, *surface, kVertKind, os, index) && valid;
    return valid;
}

bool AxialSymmetry::isValid(std::ostream& os, int32_t index) const
{
    bool valid = SymmetryBase::isValid(os, index);
    // Null when there is no owner or its surface is not a CorvexSurface. checkRoots accepts that
    // and tests the roots without asking whether they exist.
    const auto* surface = dynamic_cast<const CorvexSurface*>(mOwner ? mOwner->surface() : nullptr);
    valid = checkRoots(*this, surface, rootFaces(), kFaceKind, os, index) && valid;
    valid = checkRoots(*this, surface, rootEdges(), kEdgeKind, os, index) && valid;
    valid = checkRoots(*this, surface, rootVerts(), kVertKind, os, index) && valid;
    return valid;
}

bool RadialSymmetry::isValid(std::ostream& os, int32_t index) const
{
    bool valid = SymmetryBase::isValid(os, index);
    // Called after the sentence has been written, since the texts here contain numbers; it adds
    // the reflection number and marks the symmetry invalid.
    const auto report = [&] {
        inReflection(os, index);
        valid = false;
    };
    if (segments() == 0 || segments() == 1) {
        os << "Radial segment count is " << segments();
        report();
    }
    const double tol = tolerance();
    if (sweep() == 0.0 || agreesWithZero(sweep(), tol)) {
        os << "Radial sweep is 0.0";
        report();
    }
    // Entry f is the face before face f, so an entry equal to its own index is a face that names
    // itself. checkPartners lets that pass when both directions name the face, so it is tested
    // here. Both loops cover the whole array, whether or not the faces are live.
    for (size_t f = 0; f < faceReverse().size(); ++f) {
        if (faceReverse()[f] == static_cast<int32_t>(f)) {
            os << "Radial face F" << f << " has self as previous";
            report();
        }
    }
    for (size_t f = 0; f < faceForward().size(); ++f) {
        if (faceForward()[f] == static_cast<int32_t>(f)) {
            os << "Radial face F" << f << " has self as next";
            report();
        }
    }
    return valid;
}

} // namespace cx4
