// The undoable edit records of the UV extension (ExUV): a link's UV reference, and the
// creation, deletion and move of one UV. FnUV and the extension's upkeep build them.
#pragma once

#include "surface/GeometryManip.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace cx4 {

struct UVPos {
    double U = 0.0;
    double V = 0.0;
};

// Forward: the link names newUV (the entries grow with -1 to reach it; nothing past the end
// for -1), the counts of oldUV and newUV follow; backward the same with the two exchanged,
// and entries the forward grew are dropped again.
class SetLinkUVManip final : public GeometryManip {
public:
    SetLinkUVManip(int32_t link, int32_t newUV, int32_t oldUV, int64_t sizeBefore = -1)
        : mLink(link), mNewUV(newUV), mOldUV(oldUV), mSizeBefore(sizeBefore)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    int32_t mLink;
    int32_t mNewUV;
    int32_t mOldUV;
    int64_t mSizeBefore; // -1: unknown
};

// Forward: a UV at index with count 0 (a live slot is left as it is); backward: erased.
class CreateUVManip final : public GeometryManip {
public:
    CreateUVManip(int32_t index, UVPos pos) : mIndex(index), mPos(pos) {}
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    int32_t mIndex;
    UVPos mPos;
};

// Forward: erased; backward: back at oldPos with count 0, which the SetLinkUVManip undone
// next raises again.
class DeleteUVManip final : public GeometryManip {
public:
    DeleteUVManip(int32_t index, UVPos oldPos) : mIndex(index), mOldPos(oldPos) {}
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    int32_t mIndex;
    UVPos mOldPos;
};

// The UV's position; no count changes.
class SetUVManip final : public GeometryManip {
public:
    SetUVManip(int32_t index, UVPos oldPos, UVPos newPos)
        : mIndex(index), mOldPos(oldPos), mNewPos(newPos)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

private:
    int32_t mIndex;
    UVPos mOldPos;
    UVPos mNewPos;
};

} // namespace cx4
