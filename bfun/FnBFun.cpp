/*
 * Gives access to a surface's blending-function extension and edits the Elems in its element
 * table. Nearly every method goes through get(), which caches the extension pointer together with
 * the surface's change counter and looks the extension up again once that counter has moved. Grids
 * live in the patch cache and are reached through patchGridServices(). A grid and its Elem point
 * at each other, so both links are set together. Calls that create or delete grids can change the
 * surface, so an extension pointer obtained before them is fetched again afterwards.
 */
#include "bfun/FnBFun.h"

#include "bfun/BFunServices.h"
#include "bfun/ExBFun.h"
#include "foundation/Exception.h"
#include "surface/ExtensionRegistry.h"
#include "surface/Geometry.h"

#include <string>

namespace cx4 {

ExBFun* FnBFun::get()
{
    if (!mSurface)
        return nullptr;
    // Both conditions matter: an equal counter with no cached extension still leads to a new
    // lookup.
    if (mSurface->changeCounter() == mStamp && mBFun)
        return mBFun;
    // Stamped before the extension may be added. Adding touches the surface, so if 7 is stamped
    // here the counter has moved past 7 by the next call, which looks the extension up once more
    // and then settles.
    mStamp = mSurface->changeCounter();
    auto* found = extensionAs<ExBFun>(mSurface->findExtension(ExBFun::kTypeId));
    if (!found) {
        found = dynamic_cast<ExBFun*>(mSurface->addExtension(ExBFun::kTypeId)); // touches
    }
    if (found)
        found->initialize();
    mBFun = found;
    return mBFun;
}

ElemRef FnBFun::createElem(const ElemOrigin& origin, uint32_t grip, uint32_t face)
{
    ExBFun* ext = get();
    // A grip whose knots are still pending has no shape yet; that value is stored in the Elem as
    // it is.
    const uint32_t shape = ext->bfunCache().shapeOf(grip);
    const ElementIndex e = ext->elemCache().createElem(grip, face);
    ext->elemCache().setOrigin(e, origin);
    ext->elemCache().setShape(e, shape);
    return ref(e);
}

ElemRef FnBFun::createExplicitElem(uint32_t grip, uint32_t face)
{
    get();
    // The grid first: creating the patch cache may touch the surface.
    const uint32_t grid = patchGridServices().createGrid(*mSurface);
    ExBFun* ext = get();
    const ElementIndex e = ext->elemCache().createElem(grip, face);
    ext->elemCache().setOrigin(e, ElemOrigin{0.0, 0.0, 0});
    ext->elemCache().setGrid(e, grid);
    // Stores the same grid again, but also makes the Elem the grid's parent, which removeElem
    // checks before deleting a grid.
    setElemGrid(e, grid);
    return ref(e);
}

void FnBFun::setElemGrid(ElementIndex elem, uint32_t grid)
{
    ExBFun* ext = get();
    ElementStore& store = ext->elemCache();
    if (grid == kNoElem) {
        detachElemGrid(*ext, elem);
        return;
    }
    store.setGrid(elem, grid);
    // A full Elem carries either a grid or a shape, so attaching a grid clears the shape;
    // detachElemGrid restores it from the grip.
    if (elemList(elem) == kFullElemList)
        store.setShape(elem, kNoElem);
    patchGridServices().setGridParent(*mSurface, grid, elem);
}

void FnBFun::detachElemGrid(ExBFun& bfun, ElementIndex elem)
{
    ElementStore& store = bfun.elemCache();
    store.setGrid(elem, kNoElem);
    // A full Elem falls back to its grip's shape.
    if (elemList(elem) == kFullElemList && store.exists(elem))
        store.setShape(elem, bfun.bfunCache().shapeOf(store.getGrip(elem)));
}

void FnBFun::createElemGrid(ElementIndex elem)
{
    ExBFun* ext = get();
    // Only explicit and full Elems have a grid field: a grid made for any other kind would
    // belong to nothing.
    const bool holdsGrid = elem != kNoElem && (elemList(elem) == 3 || elemList(elem) == kFullElemList);
    if (!holdsGrid || !ext->elemCache().exists(elem))
        throw cxex("Elem " + std::to_string(static_cast<int32_t>(elem)) + " cannot own a patch grid",
                   cxex::InvalidOperation);
    const uint32_t old = ext->elemCache().getGrid(elem);
    const PatchGridServices& patches = patchGridServices();
    // The Elem may name a grid the patch cache no longer holds; then there is nothing to delete
    // and the number is simply overwritten below.
    if (old != kNoElem && patches.holdsGrid(*mSurface, old))
        patches.deleteGrid(*mSurface, old); // clears the Elem's grid, since it names it
    const uint32_t grid = patches.createGrid(*mSurface);
    // Fetched again because creating the grid may have touched the surface.
    ext = get();
    ext->elemCache().setGrid(elem, grid);
    if (elemList(elem) == kFullElemList)
        ext->elemCache().setShape(elem, kNoElem);
    patches.setGridParent(*mSurface, grid, elem);
}

void FnBFun::removeElem(ElementIndex elem)
{
    ExBFun* ext = get();
    if (ext->elemCache().hasGrid(elem)) {
        const uint32_t grid = ext->elemCache().getGrid(elem);
        const PatchGridServices& patches = patchGridServices();
        // An Elem that inherits its grid reads its source's: that one stays with its owner.
        if (grid != kNoElem && patches.holdsGrid(*mSurface, grid) && patches.gridParent(*mSurface, grid) == elem)
            patches.deleteGrid(*mSurface, grid);
        // The deletion may have changed the surface, so the earlier pointer is not reused for the
        // removal.
        ext = get();
    }
    ext->elemCache().removeElem(elem);
}

ElemRef FnBFun::getGripHeadElem(uint32_t grip)
{
    // For a grip without Elems the result's exists() is false, which is how
    // collectGripsWithoutElems recognises one.
    return ref(ElementStore::headLookup(get()->elemCache().gripHeads(), grip));
}

ElemRef FnBFun::getFaceHeadElem(uint32_t face)
{
    return ref(ElementStore::headLookup(get()->elemCache().faceHeads(), face));
}

ElemRef FnBFun::getNextElemOnGrip(ElementIndex elem) { return ref(get()->elemCache().getNextOnGrip(elem)); }

ElemRef FnBFun::getNextElemOnFace(ElementIndex elem) { return ref(get()->elemCache().getNextOnFace(elem)); }

bool FnBFun::isExplicitElem(ElementIndex elem) { return get()->elemCache().hasGrid(elem); }

void FnBFun::setElemOrigin(ElementIndex elem, const ElemOrigin& origin) { get()->elemCache().setOrigin(elem, origin); }

void FnBFun::setElemScale(ElementIndex elem, double scale) { get()->elemCache().setScale(elem, scale); }

void FnBFun::setElemShape(ElementIndex elem, uint32_t shape)
{
    // Passing kNoElem leaves the stored shape alone, so this call cannot clear a shape; attaching
    // a grid does that.
    if (shape != kNoElem)
        get()->elemCache().setShape(elem, shape);
}

ElemOrigin FnBFun::getElemOrigin(ElementIndex elem) { return get()->elemCache().getOrigin(elem); }

// An Elem's kind is read from its index alone, so an Elem moved to a smaller kind gets a different
// index, and indices held from before should not be reused.
void FnBFun::compactElems() { get()->elemCache().compact(); }

void FnBFun::removeGripElems(uint32_t grip) { get()->elemCache().removeGripElems(grip, nullptr); }

void FnBFun::invalidateGripStarData(uint32_t grip) { get()->starCache().invalidateGrip(grip); }

bool FnBFun::isStarVert(uint32_t vert) { return get()->starCache().hasStarFaces(vert); }

// Counts the cache's entries without requesting an update first, unlike needsStarRepair.
int32_t FnBFun::starVertCount() { return static_cast<int32_t>(get()->starCache().starFaces().size()); }

bool FnBFun::hasStarSetEntries() { return !get()->starCache().irregularStars().empty(); }

bool FnBFun::faceTouchesStarVert(uint32_t face) { return get()->starCache().faceTouchesStar(face); }

} // namespace cx4
