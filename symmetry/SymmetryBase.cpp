/*
 * Keeps the plane or axis of a symmetry in a normal form and gives its symmetries their common
 * text, merge and restore behaviour. A frame is built from an origin and two axes, from which the
 * normal and offset follow, and it carries local changes to world coordinates. Reading checks each
 * index against a limit and charges growth past the surface's slots to the owner before a
 * container grows. The partner lists are passed in by the caller, so the pair helpers work on any
 * kind of element. Merging shifts indices by an offset, and truncating at that same offset takes
 * the merge back.
 */
#include "symmetry/SymmetryBase.h"

#include "foundation/Exception.h"
#include "foundation/TextTokens.h"
#include "surface/CorvexSurface.h"
#include "symmetry/ExSymmetry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace cx4 {

namespace {

// Compares the squared length, whose error is about twice that of the length: 4 epsilon here
// allows the length to be off by about 2 epsilon.
bool isUnit(const Point<3, double, 1>& v)
{
    const double d = v.x * v.x + v.y * v.y + v.z * v.z - 1.0;
    return std::fabs(d) <= 4 * std::numeric_limits<double>::epsilon();
}

// Scaled by its largest coordinate first, so that no square overflows or underflows.
Point<3, double, 1> scaledUnit(const Point<3, double, 1>& v)
{
    // For (3e200, 4e200, 0) the plain squares would overflow. Divided by m = 4e200 it is (0.75, 1,
    // 0) with length 1.25, which gives (0.6, 0.8, 0).
    const double m = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    // A zero or infinite vector has no usable direction, so the x axis stands in. Written as a
    // negation, the test also catches an m that is NaN.
    if (!(m > 0) || !std::isfinite(m))
        return {1, 0, 0, 0};
    const double x = v.x / m, y = v.y / m, z = v.z / m;
    const double n = std::sqrt(x * x + y * y + z * z);
    return {x / n, y / n, z / n, 0};
}

// A vector that is unit to rounding stays as it is, and whatever comes out is unit to
// rounding: normalizing a unit vector again can move its last bits back and forth, and the
// frame written to text must read back as the same frame.
Point<3, double, 1> unitAxis(const Point<3, double, 1>& axis)
{
    if (axis.w == 0 && isUnit(axis))
        return axis;
    Point<3, double, 1> unit = axis.normalized();
    if (unit.w != 0) {
        unit.x /= unit.w;
        unit.y /= unit.w;
        unit.z /= unit.w;
    }
    unit.w = 0;
    // Dividing by w can change the length again, so the result is tested once more and rescaled
    // when it is not unit.
    return isUnit(unit) ? unit : scaledUnit(unit);
}

// The digits follow the precision set on the stream. For a double to read back exactly, the caller
// needs 17 significant digits there.
void writeCoordinates(std::ostream& os, const Point<3, double, 1>& p)
{
    os << p.x << " " << p.y << " " << p.z << " " << p.w;
}

// The shift sits in the last column, so the matrix acts on column vectors and the rightmost factor
// of a product applies first.
Matrix4 translation(double x, double y, double z)
{
    Matrix4 t = Matrix4::identity();
    t(0, 3) = x;
    t(1, 3) = y;
    t(2, 3) = z;
    return t;
}

} // namespace

// An origin of (2, 4, 6, 2) becomes (1, 2, 3, 1). With w = 0 the coordinates are kept and only w
// is set to 1.
SymmetryFrame::SymmetryFrame(const Point<3, double, 1>& origin, const Point<3, double, 1>& xAxis,
                             const Point<3, double, 1>& yAxis)
    : Origin(origin.w != 0 ? Point<3, double, 1>{origin.x / origin.w, origin.y / origin.w,
                                                 origin.z / origin.w, 1}
                           : Point<3, double, 1>{origin.x, origin.y, origin.z, 1})
    , XAxis(unitAxis(xAxis))
    , YAxis(unitAxis(yAxis))
{
    updateNormal();
}

// Needed after every change of the origin or an axis. With the origin at (0, 0, 5) and the default
// axes, Normal is (0, 0, 1) and Offset is -5. Normal has unit length only while the axes are
// perpendicular, and swapping them reverses it.
void SymmetryFrame::updateNormal()
{
    Normal = cross(XAxis, YAxis);
    Offset = -(Normal.x * Origin.x + Normal.y * Origin.y + Normal.z * Origin.z);
}

// Normal is rebuilt from the moved axes and not moved itself. A matrix that negates x therefore
// turns a default Normal of (0, 0, 1) into (0, 0, -1), although it would map that vector onto
// itself.
void SymmetryFrame::transform(const Matrix4& m)
{
    Origin = m.transform(Origin);
    XAxis = m.transform(XAxis).normalized();
    YAxis = m.transform(YAxis).normalized();
    updateNormal();
}

// Read from the right: bring the origin to zero, turn into frame coordinates, apply local, turn
// back, shift back. With the origin at (0, 0, 5), default axes and a local change that negates z,
// the point (0, 0, 7) goes to height 2, then -2, and ends at (0, 0, 3).
Matrix4 SymmetryFrame::conjugate(const Matrix4& local) const
{
    Matrix4 rotation = Matrix4::identity();
    const Point<3, double, 1>* rows[3] = {&XAxis, &YAxis, &Normal};
    for (int r = 0; r < 3; ++r) {
        rotation(r, 0) = rows[r]->x;
        rotation(r, 1) = rows[r]->y;
        rotation(r, 2) = rows[r]->z;
    }
    Matrix4 back = rotation;
    back.transpose();
    Matrix4 result = translation(Origin.x, Origin.y, Origin.z);
    result.multiplyInPlace(back);
    result.multiplyInPlace(local);
    result.multiplyInPlace(rotation);
    result.multiplyInPlace(translation(-Origin.x, -Origin.y, -Origin.z));
    return result;
}

std::ostream& operator<<(std::ostream& os, const SymmetryFrame& frame)
{
    os << "Origin:";
    writeCoordinates(os, frame.Origin);
    os << " XAxis: ";
    writeCoordinates(os, frame.XAxis);
    os << " YAxis:";
    writeCoordinates(os, frame.YAxis);
    os << " Normal: ";
    writeCoordinates(os, frame.Normal);
    return os;
}

void SymmetryBase::writeText(std::ostream& os, const std::string& separator) const
{
    // Normal and Offset are not written, because the frame's constructor derives them again when
    // the line is read.
    os << "105plane ";
    writeCoordinates(os, mFrame.Origin);
    os << " ";
    writeCoordinates(os, mFrame.XAxis);
    os << " ";
    writeCoordinates(os, mFrame.YAxis);
    os << separator;
    if (mIsolatedFaces.empty())
        return;
    os << "105isolate";
    for (const uint32_t face : mIsolatedFaces)
        os << " " << face;
    os << separator;
}

void SymmetryBase::readLine(std::string_view keyword, TextTokens& rest)
{
    if (keyword == "105plane") {
        double c[12] = {};
        for (double& value : c)
            rest.readDouble(value);
        // The finiteness test below looks at the finished frame and not at the raw numbers, so it
        // also catches an origin that overflows when divided by a tiny w, such as 1e300 / 1e-10.
        const SymmetryFrame frame({c[0], c[1], c[2], c[3]}, {c[4], c[5], c[6], c[7]},
                                  {c[8], c[9], c[10], c[11]});
        // Text cannot hold what is not finite: such a plane could not be read back.
        for (const Point<3, double, 1>* p : {&frame.Origin, &frame.XAxis, &frame.YAxis})
            if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z))
                throw cxex("A \"105plane\" line gives a plane that is not finite",
                           cxex::InvalidInput);
        // Assigned only after the checks, so a refused line leaves the former plane in place.
        mFrame = frame;
    } else if (keyword == "105isolate") {
        const int64_t limit = readLimit(1);
        int64_t face = 0;
        // A token that is no number, or a negative one, quietly ends the line; only an index at or
        // past the limit throws. Faces read before that point are already in the set.
        while (!rest.atEnd() && rest.readInt64(face) && face >= 0) {
            if (face >= limit)
                throw cxex("A \"105isolate\" line names face " + std::to_string(face) +
                               ", beyond the faces the surface can have",
                           cxex::InvalidInput);
            spendOnGrowth(mIsolatedFaces.capacity() + 1, face, 1, 32);
            mIsolatedFaces.insert(static_cast<uint32_t>(face));
        }
    }
}

bool SymmetryBase::isVertFixed(const VertHandle&) const { return false; }

bool SymmetryBase::isEdgeFixed(const EdgeHandle&) const { return false; }

bool SymmetryBase::isFaceFixed(const FaceHandle&) const { return false; }

bool SymmetryBase::equals(const SymmetryBase& other) const { return type() == other.type(); }

// Faces {3} merged with themselves at offset 10 become {3, 13}.
void SymmetryBase::appendFrom(const SymmetryBase& other, OffsetMap& offsets)
{
    const uint32_t offset = static_cast<uint32_t>(offsets["face_offset"]);
    if (&other == this) {
        // When a symmetry is merged into itself, the source is copied first, so the set is not
        // read while it is being extended.
        const IdSet own = mIsolatedFaces;
        mIsolatedFaces.insertShifted(own, offset);
        return;
    }
    mIsolatedFaces.insertShifted(other.mIsolatedFaces, offset);
}

void SymmetryBase::truncateTo(const OffsetMap& offsets)
{
    mIsolatedFaces.truncate(static_cast<uint32_t>(requireMergeOffset(offsets, "face_offset")));
}

bool SymmetryBase::isFaceIsolated(int32_t face) const
{
    return face != -1 && mIsolatedFaces.contains(static_cast<uint32_t>(face));
}

void SymmetryBase::setFaceIsolated(int32_t face, bool isolated)
{
    // Cast to unsigned, -1 would address face 4294967295.
    if (face != -1)
        mIsolatedFaces.set(static_cast<uint32_t>(face), isolated);
}

double SymmetryBase::tolerance() const
{
    return mOwner && mOwner->surface() ? mOwner->surface()->tolerance() : 0.0;
}

int64_t SymmetryBase::surfaceSlots(int32_t indexType) const
{
    int64_t slots = 0;
    // Geometry that is no surface counts as having no slots, and the test has to come before the
    // cast.
    if (mOwner && mOwner->surface() && mOwner->surface()->isSurface()) {
        const CorvexSurface& surface = asSurface(*mOwner->surface());
        if (indexType == 0)
            slots = static_cast<int64_t>(surface.edges().size());
        else if (indexType == 1)
            slots = static_cast<int64_t>(surface.faces().size());
        else
            slots = static_cast<int64_t>(surface.verts().size());
    }
    return slots;
}

int64_t SymmetryBase::readLimit(int32_t indexType) const
{
    // The surface's own size can only raise the limit: with 3000 faces, indices up to 1048575 are
    // still accepted.
    return std::max(kFreeIndexLimit, surfaceSlots(indexType));
}

void SymmetryBase::spendOnGrowth(int64_t size, int64_t index, int32_t indexType,
                                 int64_t perEntry) const
{
    // With size 10, 50 slots and index 99, the 50 entries past the slots are charged. At 32
    // entries per unit that is (50 + 31) / 32 = 2, rounded up. Without an owner nothing is
    // charged.
    const int64_t beyond = index + 1 - std::max(size, surfaceSlots(indexType));
    if (beyond > 0 && mOwner)
        mOwner->spendReadAllowance((beyond + perEntry - 1) / perEntry);
}

// From an empty list, "2 5" gives {-1, -1, 5}. If an index is repeated, its last pair counts.
void SymmetryBase::readPairs(TextTokens& rest, std::vector<int32_t>& list, IdSet* roots,
                             int32_t indexType) const
{
    const int64_t limit = readLimit(indexType);
    int64_t index = 0;
    int64_t partner = 0;
    while (!rest.atEnd()) {
        if (!rest.readInt64(index) || index < 0 || !rest.readInt64(partner) || partner < -1)
            return;
        if (index >= limit || partner >= limit)
            throw cxex("A symmetry line pairs elements " + std::to_string(index) + " and " +
                           std::to_string(partner) + ", beyond the elements the surface can have",
                       cxex::InvalidInput);
        if (static_cast<int64_t>(list.size()) <= index) {
            // Charged before the resize, so that the allowance is consulted before memory is
            // taken.
            spendOnGrowth(static_cast<int64_t>(list.size()), index, indexType, 1);
            list.resize(static_cast<std::size_t>(index) + 1, -1);
        }
        list[static_cast<std::size_t>(index)] = static_cast<int32_t>(partner);
        // The index is entered even when its partner is -1.
        if (roots) {
            spendOnGrowth(roots->capacity() + 1, index, indexType, 32);
            roots->insert(static_cast<uint32_t>(index));
        }
    }
}

void SymmetryBase::writePairs(std::ostream& os, const std::vector<int32_t>& list)
{
    writePairs(os, list, [](uint32_t) { return true; });
}

// Appending {1, 0} to {1, 0} at offset 2 gives {1, 0, 3, 2}. A list shorter than the offset is
// first filled up with -1, which keeps the slots in step with the merged elements.
void SymmetryBase::appendPartners(std::vector<int32_t>& list, const std::vector<int32_t>& other,
                                  int32_t offset)
{
    // Converted to size_t, a negative offset would ask for an enormous list.
    if (offset < 0)
        throw cxex("A merge offset of symmetry partners is negative", cxex::InvalidInput);
    const std::vector<int32_t> source = other; // other may be list itself
    list.resize(static_cast<std::size_t>(offset) + source.size(), -1);
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] != -1)
            list[static_cast<std::size_t>(offset) + i] = offset + source[i];
    }
}

// Removes slots only; partner values in the slots that remain are not looked at. A negative limit
// changes nothing.
void SymmetryBase::truncatePartners(std::vector<int32_t>& list, int32_t limit)
{
    if (limit >= 0 && list.size() > static_cast<std::size_t>(limit))
        list.resize(static_cast<std::size_t>(limit));
}

// Sets the stored partner back through the ordinary setter of its kind; any kind other than 0 and
// 1 is taken as a vertex.
void SymmetryBase::restoreReflection(int32_t kind, int32_t element, const StoredReflection& stored)
{
    const ReflectionPair pair{element, stored.partner};
    if (kind == 0)
        setEdgeReflection(pair, stored.forward);
    else if (kind == 1)
        setFaceReflection(pair, stored.forward);
    else
        setVertReflection(pair, stored.forward);
}

} // namespace cx4
