// The frame that places a symmetry in space and the abstract base of the surface's symmetries
// (mirror and rotation): frame, isolated faces, cloning and the reflection-partner setters.
// The symmetry extension (ExSymmetry.h) owns them; the symmetry edit records change them.
#pragma once

#include "cx4/Point"
#include "foundation/IdSet.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>

namespace cx4 {

class ExSymmetry;
class Matrix4;

// A plane (mirror) or an axis along Normal through Origin (rotation). Normal and Offset are
// always derived from the other three fields.
struct SymmetryFrame {
    Point<3, double, 1> Origin{0, 0, 0, 1};
    Point<3, double, 1> XAxis{1, 0, 0, 0};
    Point<3, double, 1> YAxis{0, 1, 0, 0};
    Point<3, double, 1> Normal{0, 0, 1, 0};
    double Offset = 0; // a point p is on the plane when Normal . p + Offset = 0

    SymmetryFrame() = default;
    // The origin made affine, the axes made unit vectors (w = 0), then Normal and Offset.
    SymmetryFrame(const Point<3, double, 1>& origin, const Point<3, double, 1>& xAxis,
                  const Point<3, double, 1>& yAxis);

    void updateNormal();
    // Origin = M Origin (no division), axes = normalized M axis, then Normal and Offset.
    void transform(const Matrix4& m);

    bool operator==(const SymmetryFrame&) const = default;
};

// "Origin:x y z w XAxis: x y z w YAxis:x y z w Normal: x y z w" (Offset is not shown).
std::ostream& operator<<(std::ostream& os, const SymmetryFrame& frame);

// {element index, partner index}; -1 means no partner.
using ReflectionPair = std::pair<int32_t, int32_t>;

class SymmetryBase {
public:
    SymmetryBase(ExSymmetry* owner, const SymmetryFrame& frame) : mFrame(frame), mOwner(owner) {}
    virtual ~SymmetryBase() = default;
    SymmetryBase& operator=(const SymmetryBase&) = delete;

    // A new symmetry of the same kind holding the same data, owned by newOwner.
    virtual std::unique_ptr<SymmetryBase> clone(ExSymmetry* newOwner) const = 0;
    // Partner of an element in the next copy (forward) or the previous one.
    virtual void setVertReflection(ReflectionPair pair, bool forward) = 0;
    virtual void setEdgeReflection(ReflectionPair pair, bool forward) = 0;
    virtual void setFaceReflection(ReflectionPair pair, bool forward) = 0;
    // Bytes held outside the object, and the object's own size.
    virtual int64_t dynamicSize() const = 0;
    virtual int64_t objectSize() const = 0;

    const SymmetryFrame& frame() const { return mFrame; }
    void setFrame(const SymmetryFrame& frame) { mFrame = frame; }
    ExSymmetry* owner() const { return mOwner; }

    // Faces that take no part in the symmetry.
    const IdSet& isolatedFaces() const { return mIsolatedFaces; }
    bool isFaceIsolated(int32_t face) const;
    // A face of -1 is ignored.
    void setFaceIsolated(int32_t face, bool isolated);

protected:
    // For the subclasses' clone: frame and isolated faces copied, owned by newOwner.
    SymmetryBase(ExSymmetry* newOwner, const SymmetryBase& source)
        : mFrame(source.mFrame), mOwner(newOwner), mIsolatedFaces(source.mIsolatedFaces)
    {
    }

    SymmetryFrame mFrame;
    ExSymmetry* mOwner; // not owned
    IdSet mIsolatedFaces;
};

} // namespace cx4
