// The frame that places a symmetry in space and the abstract base of the surface's symmetries
// (mirror and rotation): frame, isolated faces, their text lines and merges, and the order of
// the operations both kinds implement. The symmetry extension (ExSymmetry.h) owns them; the
// symmetry edit records change them.
#pragma once

#include "cx4/Point"
#include "foundation/IdSet.h"
#include "geometry/Matrix4.h"
#include "surface/Extension.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cx4 {

class EdgeHandle;
class ExSymmetry;
class FaceHandle;
class TextTokens;
class VertHandle;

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
    // T(Origin) R^T local R T(-Origin), R the rotation whose rows are the axes and Normal: a
    // change made in the frame's own coordinates, taken to world coordinates. R is used as it
    // is; for axes that are not orthonormal R^T is not its inverse.
    Matrix4 conjugate(const Matrix4& local) const;

    bool operator==(const SymmetryFrame&) const = default;
};

// "Origin:x y z w XAxis: x y z w YAxis:x y z w Normal: x y z w" (Offset is not shown).
std::ostream& operator<<(std::ostream& os, const SymmetryFrame& frame);

// {element index, partner index}; -1 means no partner.
using ReflectionPair = std::pair<int32_t, int32_t>;

// A symmetry pairs every vertex, edge and face of one copy with its image in the next copy
// (forward partner) and in the previous one (backward partner); -1 is none, and an element
// the symmetry maps onto itself is its own partner. A mirror has 2 copies, a rotation one per
// segment.
class SymmetryBase {
public:
    // Indices of a read line at or above max(this, the surface's slots of that kind) are
    // refused: a file cannot make a partner list or the isolated set grow without bound.
    // Lists of all the symmetries of one text together grow past the surface's slots by at
    // most this many entries too (ExSymmetry::spendReadAllowance).
    static constexpr int64_t kFreeIndexLimit = int64_t{1} << 20;

    SymmetryBase(ExSymmetry* owner, const SymmetryFrame& frame) : mFrame(frame), mOwner(owner) {}
    virtual ~SymmetryBase() = default;
    SymmetryBase& operator=(const SymmetryBase&) = delete;

    // A new symmetry of the same kind holding the same data, owned by newOwner.
    virtual std::unique_ptr<SymmetryBase> clone(ExSymmetry* newOwner) const = 0;
    // Partner of an element in the next copy (forward) or the previous one. An index of -1
    // sets nothing; lists grow with -1 entries.
    virtual void setVertReflection(ReflectionPair pair, bool forward) = 0;
    virtual void setEdgeReflection(ReflectionPair pair, bool forward) = 0;
    virtual void setFaceReflection(ReflectionPair pair, bool forward) = 0;
    // -1 for an index outside the lists; never grows them.
    virtual int32_t getVertReflection(int32_t vert, bool forward) const = 0;
    virtual int32_t getEdgeReflection(int32_t edge, bool forward) const = 0;
    virtual int32_t getFaceReflection(int32_t face, bool forward) const = 0;
    // The elements of a kind (0 edge, 1 face, 3 vertex) below this index are all that can have
    // a partner: the length of the kind's lists, so that a check of many symmetries costs
    // their lists, not the surface once per symmetry.
    virtual std::size_t reflectionSlots(int32_t kind) const;
    // What set...Reflection must be given back to restore an element's stored state exactly,
    // asked before a change of its partner in one direction (kind: 0 edge, 1 face, 3 vertex).
    // Where each direction has a list of its own, the partner read in that direction.
    struct StoredReflection {
        int32_t partner;
        bool forward;
    };
    virtual StoredReflection storedReflection(int32_t kind, int32_t element, bool changedDirection,
                                              int32_t partnerRead) const
    {
        (void)kind;
        (void)element;
        return {partnerRead, changedDirection};
    }
    // Puts back what storedReflection answered, exactly as it was.
    virtual void restoreReflection(int32_t kind, int32_t element, const StoredReflection& stored);
    // Whether the symmetry maps the element onto itself.
    virtual bool isVertSelfSymmetric(const VertHandle& vert) const = 0;
    virtual bool isEdgeSelfSymmetric(const EdgeHandle& edge) const = 0;
    virtual bool isFaceSelfSymmetric(const FaceHandle& face) const = 0;
    virtual uint32_t copyCount() const = 0;
    // Bytes held outside the object, and the object's own size.
    virtual int64_t dynamicSize() const = 0;
    virtual int64_t objectSize() const = 0;
    // 0 mirror, 1 rotation: the number of the "105sym" line.
    virtual int32_t type() const = 0;
    // "105plane" and, with isolated faces, "105isolate"; each line ends with separator.
    virtual void writeText(std::ostream& os, const std::string& separator) const;
    // A line of this symmetry after its keyword; keywords of no concern change nothing.
    // Throws cxex for an index beyond the bound (kFreeIndexLimit).
    virtual void readLine(std::string_view keyword, TextTokens& rest);
    // Elements an edit replaced (key) by others (value): the isolation mark of a replaced
    // face moves to its replacement; the kinds move their partner links too. Recorded into
    // manip.
    virtual void onTopologyChange(TopologyManip& manip, const std::map<TopoI, TopoI>& replaced);
    // Elements that the images project onto the plane or axis instead of mapping across it.
    virtual bool isVertFixed(const VertHandle& vert) const;
    virtual bool isEdgeFixed(const EdgeHandle& edge) const;
    virtual bool isFaceFixed(const FaceHandle& face) const;
    // The map from copy `from` to copy `to`; with force the projection onto the plane or axis.
    virtual Matrix4& getTransform(Matrix4& out, int32_t from, int32_t to, bool force) const = 0;
    // The same kind (and, in the subclasses, the same plane or axis within the tolerance).
    virtual bool equals(const SymmetryBase& other) const;
    // Writes one sentence per problem; true when there is none. index names the symmetry.
    virtual bool isValid(std::ostream& report, int32_t index) const;
    // Merging: other's data with indices moved by the offsets; truncateTo takes it back.
    virtual void appendFrom(const SymmetryBase& other, OffsetMap& offsets);
    virtual void truncateTo(const OffsetMap& offsets);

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

    // The owner's surface tolerance; 0 without a surface.
    double tolerance() const;
    // The surface's slots of an element kind (0 edge, 1 face, 3 vertex), and the bound on read
    // indices of that kind.
    int64_t surfaceSlots(int32_t indexType) const;
    int64_t readLimit(int32_t indexType) const;
    // Before a read line grows a list (or, at a word per 32, a set) from `size` to `index + 1`
    // entries: what lies past the surface's slots is drawn from the owner's allowance.
    void spendOnGrowth(int64_t size, int64_t index, int32_t indexType, int64_t perEntry) const;
    // Pairs "index partner" up to the end of the line into list (grown with -1), each index
    // also into roots when given. A token that is no number, a negative index or a negative
    // partner other than -1 ends the line.
    void readPairs(TextTokens& rest, std::vector<int32_t>& list, IdSet* roots,
                   int32_t indexType) const;
    // "  index partner" for every entry that is not -1 and that keep accepts.
    template <typename Keep>
    static void writePairs(std::ostream& os, const std::vector<int32_t>& list, Keep keep);
    static void writePairs(std::ostream& os, const std::vector<int32_t>& list);
    // list becomes exactly offset + other's length entries, other's partners moved by offset.
    static void appendPartners(std::vector<int32_t>& list, const std::vector<int32_t>& other,
                               int32_t offset);
    // Cut to limit entries; a shorter list stays as it is.
    static void truncatePartners(std::vector<int32_t>& list, int32_t limit);
    static int64_t listBytes(const std::vector<int32_t>& list)
    {
        return 4 * static_cast<int64_t>(list.capacity());
    }

    SymmetryFrame mFrame;
    ExSymmetry* mOwner; // not owned
    IdSet mIsolatedFaces;
};

template <typename Keep>
void SymmetryBase::writePairs(std::ostream& os, const std::vector<int32_t>& list, Keep keep)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] != -1 && keep(static_cast<uint32_t>(i)))
            os << "  " << i << " " << static_cast<uint32_t>(list[i]);
    }
}

} // namespace cx4
