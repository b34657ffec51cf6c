// The host's modeler as the add-in's feature geometry needs it: B-spline surfaces made from
// the host's array form, sheet bodies bounded by a parameter range of a surface, and sewing
// of sheets into bodies. Backed by Open CASCADE; the simulated host hands these out.
#pragma once

#include "platform/HResult.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace cxplat {

// Positions in the seven properties of a B-spline surface, in the order the host takes
// them. Knot arrays are in classic form (count + order knots in a direction); control points
// are x, y, z (and a weight w when the dimension is 4) each, the u index running fastest.
enum BsplineProperty : std::size_t {
    kBsplineUOrder = 0,
    kBsplineVOrder = 1,
    kBsplineVCount = 2,
    kBsplineUCount = 3,
    kBsplineUPeriodic = 4,
    kBsplineVPeriodic = 5,
    kBsplineDimension = 6,
    kBsplinePropertyCount = 7,
};

class HostSurface {
public:
    // What the parameterisation query writes: u min, u max, v min, v max, u order, v order,
    // u count, v count, u periodic, v periodic, rational (1 when any weight is not 1).
    static constexpr std::size_t kParameterizationSize = 11;

    ~HostSurface();
    std::array<double, kParameterizationSize> parameterization() const;
    // The point of the surface at (u, v).
    std::array<double, 3> evaluate(double u, double v) const;

    struct Impl; // the Open CASCADE geometry, defined where the modeler is

private:
    friend class HostModeler;
    explicit HostSurface(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> mImpl;
};

enum class HostBodyShape { Face, Shell, Solid, Compound, Other };

// One face sampled on a regular grid of its parameter range: (uSegments + 1) x (vSegments + 1)
// points and unit normals (pointing out of the face's side), u fastest, x y z each.
struct HostFaceSamples {
    int32_t uSegments = 0;
    int32_t vSegments = 0;
    // The face runs against its surface's parameters: seen from the normals' side its grid
    // turns clockwise (u then v), else anticlockwise.
    bool reversed = false;
    std::vector<double> points;
    std::vector<double> normals;
};

// One edge sampled along its curve: points x y z each, from end to end.
struct HostEdgeSamples {
    // The edge bounds one face only: it lies on the open border of a sheet.
    bool border = false;
    std::vector<double> points;
};

class HostBody {
public:
    ~HostBody();
    HostBodyShape shape() const;
    int32_t faceCount() const;
    int32_t edgeCount() const;
    // Edges bounding exactly one face: the open border of a sheet.
    int32_t borderEdgeCount() const;
    // Whether the topology and geometry pass the modeler's check.
    bool isValid() const;
    // Whether the faces, taken as one shell, close it by the modeler's check: every edge
    // bounds two faces or one face twice (a seam).
    bool isClosed() const;
    // x min, y min, z min, x max, y max, z max of a box holding the body's geometry (its
    // control points' box, not the tightest one).
    std::array<double, 6> boundingBox() const;
    // Every face sampled with segments cells (at least 1) per knot span of its surface in each
    // direction, at most kMaxSegments, in the body's face order; kept once made, since a body
    // never changes. A face that cannot be evaluated has no points.
    static constexpr int32_t kMaxSegments = 512;
    const std::vector<HostFaceSamples>& faceSamples(int32_t segments) const;
    // Every edge sampled the same way along its curve, in the body's edge order.
    const std::vector<HostEdgeSamples>& edgeSamples(int32_t segments) const;

    struct Impl; // the Open CASCADE geometry, defined where the modeler is

private:
    friend class HostModeler;
    explicit HostBody(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> mImpl;
    mutable std::vector<HostFaceSamples> mSamples;
    mutable int32_t mSampledSegments = 0;
    mutable std::vector<HostEdgeSamples> mEdgeSamples;
    mutable int32_t mEdgeSampledSegments = 0;
};

// Failures give E_POINTER for a missing out argument, E_INVALIDARG for inconsistent input,
// E_NOTIMPL for periodic surfaces and E_FAIL when the modeler cannot build the result; the
// out argument is then left null or empty.
class HostModeler {
public:
    HRESULT createBsplineSurface(std::span<const int32_t> properties, std::span<const double> uKnots,
                                 std::span<const double> vKnots, std::span<const double> controlPoints,
                                 std::shared_ptr<const HostSurface>* surface) const;

    // A sheet of one face on the surface, bounded by range (u min, u max, v min, v max), which
    // must lie inside the surface's own range.
    HRESULT createSheetBody(const HostSurface& surface, std::span<const double> range,
                            std::shared_ptr<const HostBody>* body) const;

    // Sews the faces of the bodies along edges that meet within tolerance; each connected
    // piece of the result becomes one body. No options are defined: options must be 0.
    HRESULT sewBodies(std::span<const std::shared_ptr<const HostBody>> bodies, int32_t options, double tolerance,
                      std::vector<std::shared_ptr<const HostBody>>* result) const;

    // Writes the bodies into one STEP file (AP214), replacing path only when complete:
    // E_INVALIDARG for no bodies or a null one, E_FAIL when the writer or the write fails
    // (why, when given, says which, with the system's reason).
    HRESULT writeStep(std::span<const std::shared_ptr<const HostBody>> bodies, const std::string& path,
                      std::string* why = nullptr) const;
};

} // namespace cxplat
