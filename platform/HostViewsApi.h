// The host's model views as the add-in meets them: a view with its window, view transform
// and mouse (both event sources, DHostViewEvents and DHostMouseEvents), and the manipulators
// (the triad) that a document's view manager makes. Served by platform/HostViews.h and
// platform/HostManipulators.h.
#pragma once

#include "platform/ComDispatch.h"
#include "platform/ComUnknown.h"
#include "platform/WinShimsTypes.h"

struct IHostMathPoint;
struct IHostMathTransform;
struct IHostMathVector;
struct IHostModelDoc;

// A view's mouse: an event source only (DHostMouseEvents through IConnectionPointContainer).
struct IHostMouse : IDispatch {};
CX_DECLARE_INTERFACE(IHostMouse, IDispatch, "91F6931C-A7BE-4BD8-846A-DBA4E8749ED4");

// A model view; an event source of DHostViewEvents through IConnectionPointContainer.
struct IHostModelView : IDispatch {
    // The document's next view; S_FALSE and null after the last.
    virtual HRESULT GetNext(IHostModelView** next) = 0;
    // The view's window handle as a 32-bit value.
    virtual HRESULT GetViewHWnd(LONG* window) = 0;
    // Model coordinates to view coordinates: pixels from the window's centre, x right, y up,
    // z towards the viewer.
    virtual HRESULT GetTransform(IHostMathTransform** transform) = 0;
    virtual HRESULT GetMouse(IHostMouse** mouse) = 0;
    // Asks for a repaint; it comes when the host next handles its messages. region 0 is
    // the whole view (the only region there is).
    virtual HRESULT GraphicsRedraw(LONG region) = 0;
};
CX_DECLARE_INTERFACE(IHostModelView, IDispatch, "1C563844-E77D-468B-8361-3C7F068F89E4");

// A manipulator in a document's views.
struct IHostManipulator : IDispatch {
    virtual HRESULT SetVisible(VARIANT_BOOL visible) = 0;
    // Puts the manipulator into the document's views (visible).
    virtual HRESULT Show(IHostModelDoc* document, VARIANT_BOOL* ok) = 0;
    // Takes it out of its document; it stays an object until released.
    virtual HRESULT Remove() = 0;
};
CX_DECLARE_INTERFACE(IHostManipulator, IDispatch, "8267035C-246E-4EED-9107-5653C89026FD");

// The triad face of a manipulator of type kManipulatorTriad: an origin, three axes and a
// size, and during a drag the point where the pointer was at the previous update.
struct IHostTriadManipulator : IDispatch {
    virtual HRESULT SetDisplayStyle(LONG style) = 0;
    virtual HRESULT GetOrigin(IHostMathPoint** origin) = 0;
    virtual HRESULT SetOrigin(IHostMathPoint* origin) = 0;
    virtual HRESULT SetSize(double size) = 0;
    virtual HRESULT GetXAxis(IHostMathVector** axis) = 0;
    virtual HRESULT GetYAxis(IHostMathVector** axis) = 0;
    virtual HRESULT GetZAxis(IHostMathVector** axis) = 0;
    virtual HRESULT SetXAxis(IHostMathVector* axis) = 0;
    virtual HRESULT SetYAxis(IHostMathVector* axis) = 0;
    virtual HRESULT SetZAxis(IHostMathVector* axis) = 0;
    // The origin outside a drag.
    virtual HRESULT GetDragReferencePoint(IHostMathPoint** point) = 0;
    // Takes the placement set so far into the views; with *redraw true they are redrawn.
    virtual HRESULT UpdatePosition(VARIANT_BOOL* redraw) = 0;
};
CX_DECLARE_INTERFACE(IHostTriadManipulator, IDispatch, "173137B4-84AC-428C-8F04-EC0E9FCEA390");

// A document's maker of manipulators.
struct IHostModelViewManager : IDispatch {
    // handler gives IHostManipulatorHandler; only kManipulatorTriad is known.
    virtual HRESULT CreateManipulator(LONG type, IUnknown* handler, IHostManipulator** manipulator) = 0;
};
CX_DECLARE_INTERFACE(IHostModelViewManager, IDispatch, "10BF2801-3E9E-49C1-980D-9BD135C47390");

namespace cxplat {

constexpr LONG kManipulatorTriad = 0;

} // namespace cxplat
