// The symmetry extension (type id 105): the surface's ordered list of symmetries, owned here,
// with their model text lines and merges. The symmetry edit records find a symmetry by its
// position in the list; the symmetry accessor (FnSymmetry.h) and the upkeep build on it.
#pragma once

#include "cx4/Point"
#include "grips/GripMove.h"
#include "surface/Extension.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cx4 {

class Geometry;
class SymmetryBase;
class TopologyManip;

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

    // The symmetries' line readers draw on this before they grow a list or set past the
    // surface's slots: all lines of one extension may grow them by
    // SymmetryBase::kFreeIndexLimit entries together. Throws cxex once it is spent.
    void spendReadAllowance(int64_t entries);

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

    // Per symmetry "105sym <type>", then its own lines.
    void writeText(std::ostream& os, const std::string& separator) const override;
    // "105sym 0" adds a mirror, "105sym 1" a rotation, another type an empty entry; the other
    // lines go to the last symmetry (none, or an empty entry, drops them). Throws cxex for an
    // element index beyond what the surface can have.
    void readText(const std::string& keyword, std::istream& rest) override;
    void readTextTokens(std::string_view keyword, TextTokens& rest) override;
    // Drops every entry from the first empty one on.
    void afterRead() override;
    // Every symmetry's checks, also after a failure.
    bool checkValid(std::ostream& report) const override;
    // Equal symmetries (same count, pairwise equal) take over the source's partners; any
    // difference marks the extension for removal at the next commit step.
    void appendFrom(const Extension& source, OffsetMap& offsets) override;
    void truncateTo(const OffsetMap& offsets) override;
    // With the remove mark set, records the deletion of the extension: in the transaction that
    // was open when a merge set the mark (the one whose undo clears it again), or in any
    // when none was.
    void onCommitStep(TopologyManip& manip, ChangeCursor& cursor) override;
    // Isolation marks follow the face merges, splits and deletions of the scope that closed.
    void onScopeEnd(TopologyManip& manip, ChangeCursor& cursor) override;
    // Each symmetry, in index order, follows the replaced elements.
    void remapElements(TopologyManip& manip, const std::map<TopoI, TopoI>& replaced) override;

private:
    std::vector<std::unique_ptr<SymmetryBase>> mSymmetries;
    bool mRemove = false;
    int64_t mReadAllowance;
    // Compared, never followed: the transaction open when a merge set the remove mark.
    const TopologyManip* mMarkingTransaction = nullptr;
};

// The geometry's symmetry extension; null when it has none.
ExSymmetry* findSymmetryExtension(Geometry& geometry);
const ExSymmetry* findSymmetryExtension(const Geometry& geometry);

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
