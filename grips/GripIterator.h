// Iterators over grips: every live grip of a surface in index order, and the grips of one
// vertex (its compound grip's entries in data order, then its primary grip). The validity
// checker, the change log, smart grips, blending functions and refinement walk grips with them.
#pragma once

#include "cx4/Point"
#include "foundation/ElementList.h"
#include "foundation/GripPos.h"
#include "grips/GripHandle.h"
#include "surface/ElementHandles.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class ExGripBase;
class Geometry;

// Looks the grip extension up once; a walk tests isValid once, then loops while !atEnd.
class GripIterator {
public:
    using PointList = ElementList<Point<3, double, 1>>;

    // At the first live grip at or after start (start beyond the list: at the end).
    GripIterator(Geometry* surface, int32_t start = 0);

    bool isValid() const { return mValid; }
    // Also true for an iterator without a grip extension.
    bool atEnd() const { return !mList || mIndex >= mList->size(); }
    int32_t grip() const { return static_cast<int32_t>(mIndex); }
    GripHandle handle() const { return GripHandle(grip(), mSurface); }
    Geometry* surface() const { return mSurface; }
    ExGripBase* extension() const { return mExtension; }
    GripIterator& operator++();

private:
    bool mValid = false;
    ExGripBase* mExtension = nullptr;
    const PointList* mList = nullptr;
    uint32_t mIndex = 0;
    Geometry* mSurface;
};

// The grip slots of one vertex: a plain vertex has one, its primary grip; a vertex whose
// compound grip holds n entries has n + 1, the entries (possibly -1) and the primary grip
// last. Empty slots are skipped unless includeEmpty is set. The grip extension is looked up
// afresh in every operation; without one the vertex has no grips.
class VertGripIterator {
public:
    VertGripIterator(const Geometry* surface, int32_t vert, bool includeEmpty = false);
    explicit VertGripIterator(const VertHandle& vert, bool includeEmpty = false);

    // Counts the grips of the walk and moves to the first slot it yields.
    void init();
    int32_t slotCount() const;
    int32_t gripAt(int32_t slot) const;
    int32_t grip() const { return gripAt(mPos); }
    VertGripIterator& operator++();
    bool isLast() const { return mPos + 1 == slotCount(); }
    bool atEnd() const { return mPos >= slotCount(); }
    // The number of grips the walk yields (a plain vertex counts its primary slot even when
    // it holds no grip).
    int32_t count() const { return mCount; }
    int32_t slot() const { return mPos; }
    int32_t vert() const { return mVert; }
    // The position of the current compound-grip entry; (0, 0, 0) at the primary slot.
    GripPos spokePosition() const;

private:
    void skipEmpty();

    const Geometry* mSurface;
    int32_t mVert;
    int32_t mPos = 0;
    int32_t mCount = 0;
    bool mIncludeEmpty;
};

// The grips of a vertex in the order VertGripIterator walks them, empty slots left out.
std::vector<int32_t> collectVertGrips(const Geometry* surface, int32_t vert);
// The same appended to out.
void appendVertGrips(const Geometry* surface, int32_t vert, std::vector<int32_t>& out);

} // namespace cx4
