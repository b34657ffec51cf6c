/*
 * Turns an Elem's patch grid into face coordinates by building a second grid beside the old one
 * and swapping it in. Knots are carried over first; then cells are moved and their patches copied
 * with permuted coefficients, a map from old to new index keeping shared patches shared. The
 * grip-wide function finds the Elems through the face chains and remembers those done, because the
 * turn code is not reset.
 */
#include "patches/ElemGridAlign.h"

#include "bfun/ElemRef.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "foundation/SortedVector.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "surface/Geometry.h"

namespace cx4 {

namespace {

// A local point (u, v) of the corner frame in the face's frame, by turn code.
void faceOfLocal(uint32_t w, double s0, double t0, double u, double v, double& s, double& t)
{
    // Turn 1 lays u along falling t and v along rising s: with origin (5, 3), local (2, 1) lands
    // on (6, 1). The caller lets only 1 to 3 through, so the default is turn 3.
    switch (w) {
    case 1: s = s0 + v, t = t0 - u; break;
    case 2: s = s0 - u, t = t0 - v; break;
    default: s = s0 - v, t = t0 + u; break;
    }
}

} // namespace

void alignElemGridToFace(Geometry& surface, ElementIndex elem)
{
    const ElemRef ref(elem, &surface);
    if (!ref.isExplicit())
        return;
    const ElemOrigin origin = ref.origin();
    const uint32_t w = origin.turn;
    if (w == 0 || w > 3)
        return;
    const PatchGridHandle old = ref.patchGrid();
    if (!old.isValid())
        return;
    const int32_t nS = old.getSCount();
    const int32_t nT = old.getTCount();
    if (nS < 1 || nT < 1)
        return;
    const int32_t oldIndex = old.index();
    // Turn 1 gives h = 3, 2 gives 2 and 3 gives 1; an odd h swaps the two axes.
    const int32_t h = static_cast<int32_t>((4 - w) % 4);

    FnPatch patches(&surface);
    const int32_t fresh = patches.createGrid().index();
    // Room for the turned grid at once, as its knots come one by one below (a quarter turn
    // swaps its span counts, not the room they take).
    patches.reserveGrid(fresh, nS, nT);
    const PatchGridHandle before(&surface, oldIndex);
    auto uKnot = [&](int32_t j) { return before.knot(j); };
    auto vKnot = [&](int32_t i) { return before.rowKnot(i); };
    double s = 0.0, t = 0.0;
    // The two loops walk an L, along the first u knot and then the last v knot, so both axes get
    // all their knots whichever way the grid lies.
    for (int32_t i = 0; i <= nT; ++i) {
        faceOfLocal(w, origin.u, origin.v, uKnot(0), vKnot(i), s, t);
        patches.insertGridKnot(fresh, 1, s, 0.0);
        patches.insertGridKnot(fresh, 2, t, 0.0);
    }
    for (int32_t j = 0; j <= nS; ++j) {
        faceOfLocal(w, origin.u, origin.v, uKnot(j), vKnot(nT), s, t);
        patches.insertGridKnot(fresh, 1, s, 0.0);
        patches.insertGridKnot(fresh, 2, t, 0.0);
    }

    // A patch over several cells is turned once and takes all their images. The thread's
    // list: every Elem of a star's grips is turned.
    static thread_local sorted_vector<uint32_t, int32_t> turned;
    // The list outlives the call; leftover entries could match this grid's patch indices and hand
    // out another Elem's copies.
    turned.clear();
    for (int32_t c = 0; c < nS; ++c)
        for (int32_t r = 0; r < nT; ++r) {
            const PatchHandle p = PatchGridHandle(&surface, oldIndex).patchAt(c, r);
            if (p.index() == -1 || !p.isValid())
                continue;
            const auto key = static_cast<uint32_t>(p.index());
            auto found = turned.find(key);
            if (found == turned.end()) {
                const int32_t oS = p.firstOrder();
                const int32_t oT = p.getOrderT();
                const int32_t count = p.valueCount();
                const int32_t q = patches
                                      .createPatch(h % 2 ? packOrders(oT, oS) : packOrders(oS, oT),
                                                   count, -1)
                                      .index();
                const PatchValues from = patches.getPatchData(p.index());
                const PatchValues to = patches.getPatchData(q);
                const int32_t newS = h % 2 ? oT : oS;
                for (int32_t k = 0; k < oS; ++k)
                    for (int32_t l = 0; l < oT; ++l) {
                        // Control point (k, l) moves to (i, j). For h = 1 and orders 4 by 3, (1,
                        // 0) goes to (2, 1): index 1 becomes 2 + 1 * 3 = 5, as the new rows are oT
                        // long.
                        int32_t i = k, j = l;
                        switch (h) {
                        case 1: i = oT - 1 - l, j = k; break;
                        case 2: i = oS - 1 - k, j = oT - 1 - l; break;
                        default: i = l, j = oS - 1 - k; break;
                        }
                        for (int32_t m = 0; m < count; ++m)
                            to.set(static_cast<std::size_t>((i + j * newS) * count + m),
                                   from.get(static_cast<std::size_t>((k + l * oS) * count + m)));
                    }
                turned[key] = q;
                found = turned.find(key);
            }
            // Cells turn like control points, with span counts for orders: for h = 1 and nT = 3,
            // cell (0, 0) goes to column 2, row 0.
            int32_t column = c, row = r;
            switch (h) {
            case 1: column = nT - 1 - r, row = c; break;
            case 2: column = nS - 1 - c, row = nT - 1 - r; break;
            default: column = r, row = nS - 1 - c; break;
            }
            patches.setGridCell(fresh, column, row, found->value);
        }
    // Deleted only after the last cell, since cells sharing a patch look it up by its old index.
    for (const auto& t : turned)
        patches.deletePatch(static_cast<int32_t>(t.key));
    // Detaches the Elem; the cells left name only deleted patches.
    patches.deleteGrid(oldIndex);
    FnBFun(&surface).setElemGrid(elem, static_cast<uint32_t>(fresh));
}

void alignGripGridsToFaces(Geometry& surface, uint32_t grip, std::vector<uint32_t>& faces)
{
    FnBFun fn(&surface);
    sorted_vector<uint32_t> done;
    for (const uint32_t face : faces) {
        ElemRef e = fn.getFaceHeadElem(face);
        // Bounded by the store's size, so a broken chain cannot loop.
        for (uint64_t steps = 0; e.exists() && steps <= fn.get()->elemCache().maxListSize() * kElemListCount;
             ++steps, e = e.nextOnFace()) {
            if (e.grip() != grip)
                continue;
            if (done.insert(e.elem()).inserted)
                alignElemGridToFace(surface, e.elem());
            // The grip's first Elem ends the walk, even if it was already turned.
            break;
        }
    }
    std::vector<uint32_t>().swap(faces);
}

} // namespace cx4
