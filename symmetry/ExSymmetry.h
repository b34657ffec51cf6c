// The symmetry extension (type id 105): the surface's ordered list of symmetries, owned here.
// The symmetry edit records find a symmetry by its position in the list; the symmetry
// accessor, text lines and upkeep build on it.
#pragma once

#include "cx4/Point"
#include "grips/GripMove.h"
#include "surface/Extension.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace cx4 {

class Geometry;
class SymmetryBase;

class ExSymmetry final : public Extension {
public:
    explicit ExSymmetry(Geometry* owner);
    // Every symmetry of source cloned for this extension; the remove mark starts clear.
    ExSymmetry(Geometry* newOwner, const ExSymmetry& source);
    ~ExSymmetry() override;

    int32_t symmetryCount() const { return static_cast<int32_t>(mSymmetries.size()); }
    // Null past the end (and for an entry left empty while a text is read).
    SymmetryBase* symmetryAt(int32_t i) const;
    int32_t indexOf(const SymmetryBase* symmetry) const;
    // At the back, or at the front.
    void addSymmetry(std::unique_ptr<SymmetryBase> symmetry, bool atBack);
    // The last (true) or first (false) symmetry leaves the list and is deleted; an empty list
    // stays empty.
    void removeSymmetry(bool last);

    // Set when a merge met a different set of symmetries.
    bool removeMark() const { return mRemove; }
    void setRemoveMark(bool remove) { mRemove = remove; }
    // Symmetry i takes effect: the remove mark is clear and i, read as unsigned, is below the
    // symmetry count (so -1 never is).
    bool isActive(int32_t i) const;

    int32_t typeId() const override { return 105; }
    int64_t memoryUsage() const override;
    int64_t objectSize() const override { return static_cast<int64_t>(sizeof(*this)); }
    bool isCache() const override { return false; }
    // Its lines are not read yet; they stay with the geometry as unread lines.
    bool readsText() const override { return false; }
    // Isolation marks follow the face merges, splits and deletions of the scope that closed.
    void onScopeEnd(TopologyManip& manip, ChangeCursor& cursor) override;

private:
    std::vector<std::unique_ptr<SymmetryBase>> mSymmetries;
    bool mRemove = false;
};

// The geometry's symmetry extension; null when it has none.
ExSymmetry* findSymmetryExtension(Geometry& geometry);
const ExSymmetry* findSymmetryExtension(const Geometry& geometry);

// Whether the geometry has a symmetry extension whose symmetry i is active; i = 0 asks
// whether any symmetry is.
bool isSymmetryActive(const Geometry& geometry, int32_t i);

// Appends the moves that carry a grip and its images under the active symmetries to the images of a
// target point, one per grip in ascending grip order, the grip itself included; grip edits
// drag symmetric surfaces through them. Without an active symmetry the grip alone moves to
// the target. The images are the symmetry accessor's to compute: it installs them once from a
// static object; with an active symmetry and nothing installed, cxex is thrown.
using SymmetricGripMovesFn = void (*)(Geometry& geometry, int32_t grip,
                                      const Point<3, double, 1>& target,
                                      std::vector<GripMove>& moves);
void installSymmetricGripMoves(SymmetricGripMovesFn fn);
void getSymmetricGripMoves(Geometry& geometry, int32_t grip, const Point<3, double, 1>& target,
                           std::vector<GripMove>& moves);
// Appends the grips of getSymmetricGripMoves, in its order.
void appendSymmetricGripMoves(Geometry& geometry, int32_t grip, std::vector<int32_t>& grips);

} // namespace cx4
