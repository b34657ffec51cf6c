// The undoable append of one geometry to another, and what its type-47 change record names:
// the appended geometry (a copy the record keeps) with the merge offsets, so that caches that
// follow the change log can merge and, on undo, truncate their data. Built by
// cx4::TopologyManip::appendSurface.
#pragma once

#include "surface/ChangeLog.h"
#include "surface/Extension.h"
#include "surface/GeometryManip.h"

#include <cstdint>
#include <memory>

namespace cx4 {

class ChangeCursor;
class Geometry;

struct AppendedGeometry {
    static constexpr uint32_t kTag = 0x41505044u;

    uint32_t tag = kTag; // tells an append's entry from other data in the extension table
    std::unique_ptr<Geometry> source;
    OffsetMap offsets;
    ChangeLogExtensionEntry entry; // its data names this record
};

// The append that a type-47 record's extension-table data names; null for other data.
AppendedGeometry* appendedGeometryOf(void* data);

// The append named by the type-47 record the cursor stands on; null (after an assertion
// report naming `follower`) when it names none or its source is gone.
AppendedGeometry* appendedGeometryAt(ChangeCursor& cursor, const char* follower);

// Forward: appendGeometry and appendExtensions of the kept source; backward: their undoing.
// Copies of the record (copies of the transaction) share the appended geometry, so the
// change log's entry stays valid as long as any copy lives.
class AppendGeometryManip final : public GeometryManip {
public:
    explicit AppendGeometryManip(std::shared_ptr<AppendedGeometry> append)
        : mAppend(std::move(append))
    {
    }

    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;

    const std::shared_ptr<AppendedGeometry>& append() const { return mAppend; }

private:
    AppendGeometryManip(const AppendGeometryManip&) = default;

    std::shared_ptr<AppendedGeometry> mAppend;
};

} // namespace cx4
