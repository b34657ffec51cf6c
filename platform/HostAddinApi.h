// The interfaces that an add-in implements and the simulated host calls: connection, macro
// feature callbacks, PropertyManager page callbacks, manipulator drags and undo. The add-in's
// COM classes derive from them; the host reaches them by query.
#pragma once

#include "platform/ComDispatch.h"
#include "platform/ComUnknown.h"
#include "platform/ComVariant.h"
#include "platform/WinShimsTypes.h"

// The add-in object, made by the host from its ProgID and connected once.
struct IHostAddin : IDispatch {
    // application gives IHostApplication; cookie names the add-in in its later host calls.
    // Success is told by the result alone.
    virtual HRESULT ConnectToSW(IDispatch* application, LONG cookie, VARIANT_BOOL* connected) = 0;
    virtual HRESULT DisconnectFromSW(VARIANT_BOOL* disconnected) = 0;
};
CX_DECLARE_INTERFACE(IHostAddin, IDispatch, "B46ED7DF-F117-428C-A2B1-7FE6EC82810C");

// A macro feature's class, made by the host from the ProgID given at insertion. Each call
// gets the application, the document and the feature (IHostFeature) of the call.
struct IHostComFeature : IDispatch {
    // The user asked to edit the feature.
    virtual HRESULT Edit(IDispatch* application, IDispatch* document, IDispatch* feature, VARIANT* result) = 0;
    // S_OK with the bodies in result: one body (VT_DISPATCH), an array of bodies
    // (VT_ARRAY | VT_DISPATCH; empty elements are skipped, repeats count once) or an error
    // text (VT_BSTR) that the host shows for the feature. Anything else fails the rebuild.
    virtual HRESULT Rebuild(IDispatch* application, IDispatch* document, IDispatch* feature, VARIANT* result) = 0;
    virtual HRESULT Security(IDispatch* application, IDispatch* document, IDispatch* feature, VARIANT* result) = 0;
};
CX_DECLARE_INTERFACE(IHostComFeature, IDispatch, "9407060A-1A9F-45B2-838B-B5B452B8696F");

// Callbacks of a PropertyManager page (IHostPropertyPage). Ids are those given to the
// page's controls.
struct IHostPageHandler : IDispatch {
    virtual HRESULT AfterActivation() = 0;
    // reason: kPageCloseOkay, kPageCloseCancel or another of the host's close reasons.
    virtual HRESULT OnClose(LONG reason) = 0;
    virtual HRESULT AfterClose() = 0;
    virtual HRESULT OnUndo() = 0;
    virtual HRESULT OnRedo() = 0;
    virtual HRESULT OnCheckboxCheck(LONG id, VARIANT_BOOL checked) = 0;
    virtual HRESULT OnOptionCheck(LONG id) = 0;
    virtual HRESULT OnButtonPress(LONG id) = 0;
};
CX_DECLARE_INTERFACE(IHostPageHandler, IDispatch, "5B354599-8480-4549-94D8-9487B3A6A87A");

// Drags of a manipulator's handles (IHostManipulator, a triad). handle: 0 centre, 1 to 3
// the X, Y, Z arrows, 4 to 6 the XY, YZ, ZX planes, 7 to 9 the rings about Z, X, Y.
struct IHostManipulatorHandler : IDispatch {
    virtual HRESULT OnHandleSelected(IDispatch* manipulator, LONG handle) = 0;
    virtual HRESULT OnBeginDrag(IDispatch* manipulator, LONG handle) = 0;
    // newPoint (an IHostMathPoint) is where the pointer is now, in model coordinates; the
    // triad's drag reference point is where it was at the previous update.
    virtual HRESULT OnUpdateDrag(IDispatch* manipulator, LONG handle, IDispatch* newPoint) = 0;
    virtual HRESULT OnEndDrag(IDispatch* manipulator, LONG handle) = 0;
    // The drag was abandoned (Esc, or the view went).
    virtual HRESULT OnEndDragNoUpdate(IDispatch* manipulator, LONG handle) = 0;
};
CX_DECLARE_INTERFACE(IHostManipulatorHandler, IDispatch, "219B0D9E-A828-457A-8BD0-C4AFFB4206E5");

// An entry of a document's undo list, registered with IHostDocExtension::RegisterUndoHandler.
struct IHostUndoHandler : IDispatch {
    virtual HRESULT OnUndo() = 0;
    virtual HRESULT OnRedo() = 0;
};
CX_DECLARE_INTERFACE(IHostUndoHandler, IDispatch, "57DAC000-84C5-4D1F-BD71-E20941EFC0A1");

namespace cxplat {

// Close reasons of a page.
constexpr LONG kPageCloseOkay = 1;
constexpr LONG kPageCloseCancel = 2;
constexpr LONG kPageCloseDocumentClosed = 3;

} // namespace cxplat
