/*
 * Simulates the triad: its placement in a document, its geometry and the drag calls to the
 * add-in's handler. A drag runs selectHandle, beginDrag, any number of updateDrag calls and
 * endDrag; a call made out of turn gets E_UNEXPECTED. mHandle is the selected handle, or -1 for
 * none, and mDragging is true only between begin and end. Since handlers can call back into the
 * manipulator, each drag call holds references to both for its duration.
 */
#include "platform/HostManipulators.h"

#include "platform/HostDocument.h"

namespace cxplat {

HostManipulator::HostManipulator(LONG type, ComPtr<IHostManipulatorHandler> handler)
    : mType(type), mHandler(std::move(handler))
{
}

// Hiding leaves the manipulator in its document. It blocks a new selection, but a drag already
// begun goes on.
HRESULT HostManipulator::SetVisible(VARIANT_BOOL visible)
{
    mVisible = visible != VARIANT_FALSE;
    if (mShownIn)
        mShownIn->requestRedraw();
    return S_OK;
}

HRESULT HostManipulator::Show(IHostModelDoc* document, VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_FALSE;
    // The cast turns away null as well as any document that is not the host's own class.
    auto* target = dynamic_cast<HostModelDoc*>(document);
    if (!target || !target->isOpen())
        return E_INVALIDARG;
    // Showing it again in the same document only makes it visible and repaints. For a move, the
    // reference is needed because the old document may hold the last one.
    if (mShownIn != target) {
        ComPtr<HostManipulator> keepAlive(this);
        if (mShownIn)
            mShownIn->removeManipulator(*this);
        target->showManipulator(*this);
        mShownIn = target;
    }
    mVisible = true;
    target->requestRedraw();
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

HRESULT HostManipulator::Remove()
{
    if (!mShownIn)
        return S_FALSE;
    ComPtr<HostManipulator> keepAlive(this);
    // Kept in a local because detach clears mShownIn, and the redraw is requested after the
    // removal.
    HostModelDoc* document = mShownIn;
    document->removeManipulator(*this);
    document->requestRedraw();
    return S_OK;
}

// Drops a running drag without telling the handler. Until the next Show, selectHandle fails.
void HostManipulator::detach()
{
    mShownIn = nullptr;
    mVisible = false;
    mDragging = false;
    mHandle = -1;
}

HRESULT HostManipulator::SetDisplayStyle(LONG style)
{
    mDisplayStyle = style;
    return S_OK;
}

HRESULT HostManipulator::GetOrigin(IHostMathPoint** origin)
{
    return handOut(makeComObject<HostMathPoint>(mOrigin), origin);
}

HRESULT HostManipulator::SetOrigin(IHostMathPoint* origin)
{
    // Asks for no redraw; a caller that wants one passes true to UpdatePosition.
    return readMathPoint(origin, mOrigin) ? S_OK : E_POINTER;
}

HRESULT HostManipulator::SetSize(double size)
{
    // Written as a negation so that NaN is refused along with zero and negative sizes.
    if (!(size > 0))
        return E_INVALIDARG;
    mSize = size;
    return S_OK;
}

// The index is not checked; the callers below pass 0 to 2 for X, Y and Z.
HRESULT HostManipulator::getAxis(int index, IHostMathVector** axis)
{
    return handOut(makeComObject<HostMathVector>(mAxes[index]), axis);
}

HRESULT HostManipulator::setAxis(int index, IHostMathVector* axis)
{
    return readMathVector(axis, mAxes[index]) ? S_OK : E_POINTER;
}

HRESULT HostManipulator::GetXAxis(IHostMathVector** axis) { return getAxis(0, axis); }
HRESULT HostManipulator::GetYAxis(IHostMathVector** axis) { return getAxis(1, axis); }
HRESULT HostManipulator::GetZAxis(IHostMathVector** axis) { return getAxis(2, axis); }
HRESULT HostManipulator::SetXAxis(IHostMathVector* axis) { return setAxis(0, axis); }
HRESULT HostManipulator::SetYAxis(IHostMathVector* axis) { return setAxis(1, axis); }
HRESULT HostManipulator::SetZAxis(IHostMathVector* axis) { return setAxis(2, axis); }

// Gives the drag's reference while a handle is selected, otherwise the origin. Inside the end
// callbacks it is already the origin, because endDrag clears mHandle first.
HRESULT HostManipulator::GetDragReferencePoint(IHostMathPoint** point)
{
    return handOut(makeComObject<HostMathPoint>(mHandle >= 0 ? mDragReference : mOrigin), point);
}

HRESULT HostManipulator::UpdatePosition(VARIANT_BOOL* redraw)
{
    ++mPositionUpdates;
    if (redraw && *redraw != VARIANT_FALSE && mShownIn)
        mShownIn->requestRedraw();
    return S_OK;
}

HRESULT HostManipulator::selectHandle(LONG handle, const HostVector3& start)
{
    if (!mShownIn || !mVisible || !mHandler || mHandle >= 0)
        return E_UNEXPECTED;
    ComPtr<HostManipulator> keepAlive(this);
    ComPtr<IHostManipulatorHandler> handler = mHandler;
    // Set before the call, so the handler can already read the start as the reference point. If
    // the handler fails, the handle stays selected until endDrag or detach.
    mHandle = handle;
    mDragReference = start;
    return handler->OnHandleSelected(dispatch(), handle);
}

HRESULT HostManipulator::beginDrag()
{
    if (mHandle < 0 || mDragging || !mHandler)
        return E_UNEXPECTED;
    ComPtr<HostManipulator> keepAlive(this);
    ComPtr<IHostManipulatorHandler> handler = mHandler;
    mDragging = true;
    return handler->OnBeginDrag(dispatch(), mHandle);
}

HRESULT HostManipulator::updateDrag(const HostVector3& point)
{
    if (!mDragging || !mHandler)
        return E_UNEXPECTED;
    ComPtr<HostManipulator> keepAlive(this);
    ComPtr<IHostManipulatorHandler> handler = mHandler;
    ComPtr<HostMathPoint> newPoint = makeComObject<HostMathPoint>(point);
    const HRESULT hr = handler->OnUpdateDrag(dispatch(), mHandle, static_cast<IHostMathPoint*>(newPoint.get()));
    // Moved on only after the handler returns, so it can measure the step: in a drag through x = 1
    // and then x = 3, the second update still sees 1 as the reference, a step of 2.
    mDragReference = point;
    return hr;
}

HRESULT HostManipulator::endDrag(bool abandoned)
{
    // Needs only a selected handle, so a selection whose drag never began can be ended too.
    if (mHandle < 0 || !mHandler)
        return E_UNEXPECTED;
    ComPtr<HostManipulator> keepAlive(this);
    ComPtr<IHostManipulatorHandler> handler = mHandler;
    // The state is cleared before the handler runs, leaving it free to start anew; the local keeps
    // the number to report.
    const LONG handle = mHandle;
    mDragging = false;
    mHandle = -1;
    return abandoned ? handler->OnEndDragNoUpdate(dispatch(), handle) : handler->OnEndDrag(dispatch(), handle);
}

HRESULT HostModelViewManager::CreateManipulator(LONG type, IUnknown* handler, IHostManipulator** manipulator)
{
    if (!manipulator)
        return E_POINTER;
    *manipulator = nullptr;
    if (!mDocument || !mDocument->isOpen())
        return RPC_E_DISCONNECTED;
    if (type != kManipulatorTriad)
        return E_INVALIDARG;
    if (!handler)
        return E_POINTER;
    ComPtr<IHostManipulatorHandler> dragHandler;
    // The handler must offer the drag interface now, so a wrong object fails here and not at the
    // first drag. The new manipulator belongs to no document until Show.
    if (FAILED(handler->QueryInterface(iidOf<IHostManipulatorHandler>, dragHandler.putVoid())))
        return E_NOINTERFACE;
    return handOut(makeComObject<HostManipulator>(type, std::move(dragHandler)), manipulator);
}

} // namespace cxplat
