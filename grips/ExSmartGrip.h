// The smart-grip extension (type id 50000): the set of grips whose positions follow their
// neighbours. The smart-grip edit records change it; the smart-grip accessor and the mesh
// builder read it.
#pragma once

#include "surface/Extension.h"

#include <cstdint>
#include <set>

namespace cx4 {

class Geometry;

class ExSmartGrip final : public Extension {
public:
    explicit ExSmartGrip(Geometry* owner) : Extension(owner) {}
    ExSmartGrip(Geometry* newOwner, const ExSmartGrip& source)
        : Extension(newOwner), mGrips(source.mGrips)
    {
    }

    // Plain set changes, without a record.
    bool contains(int32_t grip) const { return mGrips.count(grip) != 0; }
    bool isEmpty() const { return mGrips.empty(); }
    void insert(int32_t grip) { mGrips.insert(grip); }
    void erase(int32_t grip) { mGrips.erase(grip); }
    const std::set<int32_t>& grips() const { return mGrips; }

    int32_t typeId() const override { return 50000; }
    int64_t memoryUsage() const override { return 22 * static_cast<int64_t>(mGrips.size()); }
    int64_t objectSize() const override { return static_cast<int64_t>(sizeof(*this)); }
    bool isCache() const override { return false; }
    // Its lines are not read yet; they stay with the geometry as unread lines.
    bool readsText() const override { return false; }

private:
    std::set<int32_t> mGrips;
};

// The geometry's smart-grip extension; null when it has none.
ExSmartGrip* findSmartGripExtension(Geometry& geometry);

} // namespace cx4
