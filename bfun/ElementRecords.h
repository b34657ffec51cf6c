// The Elem records of the element store and the tagged 32-bit handle that names an Elem
// together with the list holding it. An Elem is one piece of one grip's blending function on
// one face; the blending-function code builds them full and packs them into compact kinds.
#pragma once

#include <cfloat>
#include <cstdint>

namespace cx4 {

// Low bits: the kind tag. Lists 0-5 and 7: slot * 8 + list. List 6: slot * 16 + 6; list 8
// (full Elems, kind 14): slot * 16 + 14. -1 names no Elem and must be tested before decoding.
using ElementIndex = uint32_t;
inline constexpr ElementIndex kNoElem = 0xFFFFFFFFu;
inline constexpr uint32_t kElemListCount = 9;
inline constexpr uint32_t kFullElemList = 8;
inline constexpr uint32_t kEchoElemList = 7;

// The list that a handle (not -1) names.
constexpr uint32_t elemList(ElementIndex e)
{
    const uint32_t tag = e & 15u;
    if (tag == 6)
        return 6;
    if (tag == 14)
        return kFullElemList;
    return tag & 7u;
}

// Lists 6 and 8 spend bit 3 on the tag.
constexpr uint32_t elemSlotShift(uint32_t list) { return list == 6 || list == kFullElemList ? 4 : 3; }

constexpr uint32_t elemSlot(ElementIndex e) { return e >> elemSlotShift(elemList(e)); }

constexpr uint32_t elemTag(uint32_t list) { return list == kFullElemList ? 14u : list; }

// Unchecked: the slot must fit (elemSlotFits).
constexpr ElementIndex makeElemIndex(uint32_t list, uint32_t slot)
{
    return (slot << elemSlotShift(list)) | elemTag(list);
}

// Whether a slot of the list has a handle: 29 (or 28) bits, and never the value -1.
constexpr bool elemSlotFits(uint32_t list, uint64_t slot)
{
    const uint64_t limit = uint64_t{1} << (32 - elemSlotShift(list));
    return slot < limit && (slot + 1 < limit || list != kEchoElemList);
}

// A handle moved by the offset of its list, as an append moves the appended Elems; -1 stays.
constexpr ElementIndex offsetElemIndex(ElementIndex e, const uint32_t (&offsets)[kElemListCount])
{
    if (e == kNoElem)
        return e;
    const uint32_t list = elemList(e);
    return e + (offsets[list] << elemSlotShift(list));
}

// Where a piece's face frame sits in its function's frame, with a quarter-turn code 0-3
// (-1: none).
struct ElemOrigin {
    double u = 0.0;
    double v = 0.0;
    uint32_t turn = 0xFFFFFFFFu;

    friend bool operator==(const ElemOrigin&, const ElemOrigin&) = default;
};

// A (minimum, maximum) pair in S, then in T; the default is empty in both.
struct ElemBox {
    double minS = DBL_MAX;
    double maxS = -DBL_MAX;
    double minT = DBL_MAX;
    double maxT = -DBL_MAX;

    bool isEmpty() const
    {
        return minS == DBL_MAX && maxS == -DBL_MAX && minT == DBL_MAX && maxT == -DBL_MAX;
    }
    friend bool operator==(const ElemBox&, const ElemBox&) = default;
};

// The four words that open every kind: the grip's chain is singly linked, the face's doubly.
struct ElemLinks {
    uint32_t grip = kNoElem;
    ElementIndex nextOnGrip = kNoElem;
    ElementIndex prevOnFace = kNoElem;
    ElementIndex nextOnFace = kNoElem;
};

// Kind 0, list 0: origin by stencil code on the grip's own shape, scale 1, no box.
struct CellElem : ElemLinks {
    uint32_t face = kNoElem;
    uint32_t originCode = kNoElem;
};

// Kind 1.
struct ScaledCellElem : ElemLinks {
    uint32_t face = kNoElem;
    uint32_t originCode = kNoElem;
    double scale = 1.0;
    uint32_t shape = kNoElem;
};

// Kind 2.
struct BoxedCellElem : ElemLinks {
    uint32_t face = kNoElem;
    uint32_t originCode = kNoElem;
    double scale = 1.0;
    uint32_t shape = kNoElem;
    ElemBox box;
};

// Kind 3: an explicit Elem, whose piece is a patch grid of the patch extension.
struct GridElem : ElemLinks {
    uint32_t face = kNoElem;
    uint32_t grid = kNoElem;
    double scale = 1.0;
};

// Kind 4: a stored origin on the grip's own shape.
struct OriginElem : ElemLinks {
    uint32_t face = kNoElem;
    ElemOrigin origin;
};

// Kind 5.
struct ScaledOriginElem : ElemLinks {
    uint32_t face = kNoElem;
    ElemOrigin origin;
    double scale = 1.0;
    uint32_t shape = kNoElem;
};

// Kind 6.
struct BoxedOriginElem : ElemLinks {
    uint32_t face = kNoElem;
    ElemOrigin origin;
    double scale = 1.0;
    uint32_t shape = kNoElem;
    ElemBox box;
};

// Kind 7: takes face, origin, shape, grid and box from its target; only the scale is its own.
struct EchoElem : ElemLinks {
    ElementIndex target = kNoElem;
    double scale = 1.0;
};

// Kind 14, list 8: every attribute stored; what the builders create before packing.
struct FullElem : ElemLinks {
    uint32_t face = kNoElem;
    ElemOrigin origin;
    uint32_t originCode = kNoElem;
    uint32_t shape = kNoElem;
    uint32_t grid = kNoElem;
    ElemBox box;
    double scale = 1.0;
    ElementIndex inherited = kNoElem;
};

} // namespace cx4
