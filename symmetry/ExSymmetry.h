// The symmetry extension (type id 105): the surface's ordered list of symmetries, owned here.
// The symmetry edit records find a symmetry by its position in the list; the symmetry
// accessor, text lines and upkeep build on it.
#pragma once

#include "surface/Extension.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace cx4 {

class Geometry;
class SymmetryBase;

class ExSymmetry final : public Extension {
public:
    explicit ExSymmetry(Geometry* owner) : Extension(owner) {}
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

    int32_t typeId() const override { return 105; }
    int64_t memoryUsage() const override;
    int64_t objectSize() const override { return static_cast<int64_t>(sizeof(*this)); }
    bool isCache() const override { return false; }

private:
    std::vector<std::unique_ptr<SymmetryBase>> mSymmetries;
    bool mRemove = false;
};

// The geometry's symmetry extension; null when it has none.
ExSymmetry* findSymmetryExtension(Geometry& geometry);

} // namespace cx4
