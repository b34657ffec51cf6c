// The accessor of a surface's blending-function extension: finds (or creates and initialises)
// it again whenever the surface changed, and creates, links, gives grids to and walks the
// Elems of its element table. Built on the stack wherever the kernel needs it.
#pragma once

#include "bfun/ElemRef.h"
#include "bfun/ElementRecords.h"

#include <cstdint>
#include <set>
#include <vector>

namespace cx4 {

class ExBFun;
class Geometry;

class FnBFun {
public:
    explicit FnBFun(Geometry* surface) : mSurface(surface) {}

    // The extension, created (touching the surface) and initialised when missing.
    ExBFun* get();
    Geometry* surface() const { return mSurface; }

    // A new full Elem at the head of the grip's and the face's lists, with the grip's shape.
    ElemRef createElem(const ElemOrigin& origin, uint32_t grip, uint32_t face);
    // A new full Elem owning a new grid of the patch cache; its shape stays -1.
    ElemRef createExplicitElem(uint32_t grip, uint32_t face);
    // Grid -1 detaches (a full Elem falls back to its grip's shape); else attaches and makes
    // the Elem the grid's parent.
    void setElemGrid(ElementIndex elem, uint32_t grid);
    // Grid -1 on an Elem of that extension, without looking the extension up (or
    // initialising it): for the patch cache, which clears the Elems of grids it deletes.
    static void detachElemGrid(ExBFun& bfun, ElementIndex elem);
    // A new grid for the Elem; a grid it had before is deleted first. Only a live explicit or
    // full Elem can own one (cxex otherwise, nothing created).
    void createElemGrid(ElementIndex elem);
    // Deletes the Elem, with its grid when it is explicit.
    void removeElem(ElementIndex elem);

    ElemRef getGripHeadElem(uint32_t grip);
    ElemRef getFaceHeadElem(uint32_t face);
    ElemRef getNextElemOnGrip(ElementIndex elem);
    ElemRef getNextElemOnFace(ElementIndex elem);

    bool isExplicitElem(ElementIndex elem);
    void setElemOrigin(ElementIndex elem, const ElemOrigin& origin);
    void setElemScale(ElementIndex elem, double scale);
    // Stores the shape in a full Elem unless it is -1.
    void setElemShape(ElementIndex elem, uint32_t shape);
    ElemOrigin getElemOrigin(ElementIndex elem);
    // Repacks the element table (every full Elem to its smallest kind).
    void compactElems();
    void removeGripElems(uint32_t grip);
    void invalidateGripStarData(uint32_t grip);
    bool isStarVert(uint32_t vert);
    int32_t starVertCount();
    // Whether the star cache's set of irregular stars has members.
    bool hasStarSetEntries();
    bool faceTouchesStarVert(uint32_t face);

    // The blending-function update, run before faces are read: brings the Elems of every grip
    // of the rebuild queue up to date. 0 when done; otherwise the refusal code of exact
    // refinement (2, or a failed repair's status) and the grips stay queued.
    int32_t update();
    // Builds all Elems of one grip and their patches (the rebuild installed by refinement).
    void rebuildElems(uint32_t grip, bool encode);
    // The live grips of the rebuild queue without an Elem, after the knots were refreshed and
    // the pending star entries computed; the queue stays as it is.
    void collectGripsWithoutElems(std::set<int32_t>& out);
    // The grip's star knot-insertion (cap cuts) and repair (star cuts) requests appended as
    // direction codes (0 NORTH .. 3 WEST at the grip's vertex) and parameters; true when at
    // least one was appended.
    bool getGripInsertions(uint32_t grip, std::vector<uint32_t>& directions, std::vector<double>& parameters);
    bool getGripRepairs(uint32_t grip, std::vector<uint32_t>& directions, std::vector<double>& parameters);
    // Brings the whole star cache up to date; whether some grip has a repair request.
    bool needsStarRepair();

private:
    ElemRef ref(ElementIndex elem) { return ElemRef(elem, mSurface); }

    Geometry* mSurface;
    ExBFun* mBFun = nullptr;
    int32_t mStamp = 0;
};

} // namespace cx4
