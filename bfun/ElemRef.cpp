/*
 * Answers questions about one Elem, or about one grip's cached function, through handles that hold
 * a number and the surface. Each getter asks for the blending-function extension and passes the
 * number on to its element store or function cache. Without the extension the Elem getters give
 * the same defaults as the store gives for a dead Elem: scale 1, an empty box, -1 for numbers.
 */
#include "bfun/ElemRef.h"

#include "grips/GripHandle.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

namespace cx4 {

bool ElemRef::exists() const
{
    const ExBFun* ext = extension();
    return ext && ext->elemCache().exists(elem());
}

double ElemRef::scale() const
{
    const ExBFun* ext = extension();
    return ext ? ext->elemCache().getScale(elem()) : 1.0;
}

uint32_t ElemRef::shape() const
{
    const ExBFun* ext = extension();
    return ext ? ext->elemCache().getShape(elem()) : kNoElem;
}

ElemBox ElemRef::box() const
{
    const ExBFun* ext = extension();
    return ext ? ext->elemCache().getBox(elem()) : ElemBox{};
}

ElemOrigin ElemRef::origin() const
{
    const ExBFun* ext = extension();
    return ext ? ext->elemCache().getOrigin(elem()) : ElemOrigin{};
}

bool ElemRef::inherits() const
{
    const ExBFun* ext = extension();
    return ext && ext->elemCache().inherits(elem());
}

uint32_t ElemRef::face() const
{
    const ExBFun* ext = extension();
    return ext ? ext->elemCache().getFace(elem()) : kNoElem;
}

uint32_t ElemRef::grip() const
{
    const ExBFun* ext = extension();
    return ext ? ext->elemCache().getGrip(elem()) : kNoElem;
}

uint32_t ElemRef::grid() const
{
    const ExBFun* ext = extension();
    return ext ? ext->elemCache().getGrid(elem()) : kNoElem;
}

bool ElemRef::isExplicit() const
{
    const ExBFun* ext = extension();
    return ext && ext->elemCache().hasGrid(elem());
}

ElemRef ElemRef::nextOnGrip() const
{
    const ExBFun* ext = extension();
    // The end of the chain comes back as a handle on -1, for which exists() is false, so a walk
    // can use that as its stop.
    return ElemRef(ext ? ext->elemCache().getNextOnGrip(elem()) : kNoElem, mGeometry);
}

ElemRef ElemRef::nextOnFace() const
{
    const ExBFun* ext = extension();
    return ElemRef(ext ? ext->elemCache().getNextOnFace(elem()) : kNoElem, mGeometry);
}

GripHandle ElemRef::gripHandle() const { return GripHandle(static_cast<int32_t>(grip()), mGeometry); }

FaceHandle ElemRef::faceHandle() const
{
    // For a surface of another class the cast gives null, and the face handle is built on that
    // null.
    return FaceHandle(static_cast<int32_t>(face()), dynamic_cast<const CorvexSurface*>(mGeometry));
}

uint32_t BFunHandle::shape() const
{
    const ExBFun* ext = extension();
    return ext ? ext->bfunCache().shapeOf(grip()) : kNoElem;
}

bool BFunHandle::knots(KnotVector& out) const
{
    const ExBFun* ext = extension();
    return ext && ext->bfunCache().getGripKnots(grip(), out);
}

ElementIndex BFunHandle::firstElem() const
{
    const ExBFun* ext = extension();
    // headLookup answers -1 for a grip past the end of the table, so a grip that never had an Elem
    // needs no entry.
    return ext ? ElementStore::headLookup(ext->elemCache().gripHeads(), grip()) : kNoElem;
}

} // namespace cx4
