// Walks the grips of a vertex's compound grip position by position: along the row that
// crosses one spoke, or over the rectangle of grips of one face's sector. Grip walkers,
// compound-grip reshaping, vertex positions and the blending functions build on it.
// Beside it, cx4::DirectedIndex: a grid position with a compass heading.
#pragma once

#include "cx4/Point"
#include "foundation/GripPos.h"
#include "geometry/Comb.h"
#include "surface/ElementHandles.h"

#include <cstdint>

namespace cx4 {

class CorvexSurface;

// Positions relative to spoke S: q along spoke S, p across it (negative towards spoke S + 1,
// positive towards spoke S - 1). (p, q) names GripPos (S, q, -p) for p <= 0 and
// (S - 1, p, q) for p > 0; (0, 0) is the primary grip. At a vertex without a compound grip
// every position and range is 0. The walker reads the grips afresh on every query and is not
// valid across an edit of the vertex's compound grip.
class SpokeWalker {
public:
    // The row at distance SpokeLengths[S] across spoke S, from its upper end when falling.
    SpokeWalker(const CorvexSurface* surface, int32_t vert, int32_t spoke, bool falling);
    // The row at distance q across spoke S, starting at p and falling.
    SpokeWalker(const CorvexSurface* surface, int32_t vert, int32_t spoke, int32_t p, int32_t q);
    // The rectangle of grips of the compound grip in the face's sector.
    SpokeWalker(const CorvexSurface* surface, int32_t vert, int32_t face);
    // The same at the handle's vertex.
    SpokeWalker(const VertHandle& vert, int32_t spoke, bool falling)
        : SpokeWalker(vert.surface(), vert.index(), spoke, falling)
    {
    }
    SpokeWalker(const VertHandle& vert, int32_t spoke, int32_t p, int32_t q)
        : SpokeWalker(vert.surface(), vert.index(), spoke, p, q)
    {
    }
    SpokeWalker(const VertHandle& vert, int32_t face) : SpokeWalker(vert.surface(), vert.index(), face) {}

    // The row through q across the spoke.
    void initRange();
    void moveTo(int32_t face);
    // The rectangle spanned by a and b, starting at a.
    void setRange(const GripPos& a, const GripPos& b);
    // To the next position of the range that holds a grip; test isDone afterwards.
    void next();
    bool isDone() const { return mAlong < mAlongMin || mAlong > mAlongMax; }

    GripPos getPos() const;
    // The grip at the position; -1 for an empty one.
    int32_t getGrip() const;
    // {grip: 1.0} on the surface; no term for an empty position.
    Comb getComb() const;
    Point<3, double, 1> getGripPoint() const;

    int32_t vert() const { return mVert; }
    int32_t spoke() const { return mSpoke; }
    int32_t across() const { return mAcross; }
    int32_t along() const { return mAlong; }
    int32_t acrossMin() const { return mAcrossMin; }
    int32_t acrossMax() const { return mAcrossMax; }
    int32_t alongMin() const { return mAlongMin; }
    int32_t alongMax() const { return mAlongMax; }
    bool isAlongRising() const { return mAlongRising; }
    bool isAcrossFalling() const { return mAcrossFalling; }

private:
    void clearRange();

    const CorvexSurface* mSurface;
    int32_t mVert;
    int32_t mSpoke;
    bool mAlongRising = false;
    int32_t mAcross = 0;
    int32_t mAlong = 0;
    int32_t mAcrossMin = 0;
    int32_t mAcrossMax = 0;
    int32_t mAlongMin = 0;
    int32_t mAlongMax = 0;
    bool mAcrossFalling = false;
};

// A grid position with a heading (NORTH, EAST, SOUTH, WEST) that steps and turns.
struct DirectedIndex {
    int32_t x = 0;
    int32_t y = 0;
    int32_t direction = 0;

    DirectedIndex() = default;
    DirectedIndex(int32_t x0, int32_t y0, int32_t heading) : x(x0), y(y0), direction(heading) {}

    // n steps ahead (NORTH +y, EAST +x, ...); a heading outside the compass stays put.
    DirectedIndex& advance(int32_t n);
    DirectedIndex& operator++() { return advance(1); }
    DirectedIndex advanced(int32_t n) const { return DirectedIndex(*this).advance(n); }
    // 1 a right turn, 2 about, 3 a left turn; other codes and headings stay.
    DirectedIndex& turn(int32_t code);
    DirectedIndex turned(int32_t code) const { return DirectedIndex(*this).turn(code); }

    friend bool operator==(const DirectedIndex&, const DirectedIndex&) = default;
};

} // namespace cx4
