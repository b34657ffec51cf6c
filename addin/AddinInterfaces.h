// The add-in's own dual interfaces. IcxSwAddin is the command interface the host calls back
// by name (dispatch ids 1 to 13, in declaration order); IcxSwPartDoc adds nothing of its own.
#pragma once

#include "addin/AddinIds.h"
#include "platform/ComBstr.h"
#include "platform/ComDispatch.h"
#include "platform/WinShimsTypes.h"

struct IcxSwAddin : IDispatch {
    // file_name: the path followed by " r", as File > Open passes it.
    virtual HRESULT LoadCXMFile(BSTR file_name) = 0;
    virtual HRESULT ShowImportOptions() = 0;
    virtual HRESULT LoadOBJFile(BSTR file_name) = 0;
    virtual HRESULT ShowAddinOptions() = 0;
    // The enable methods answer 0 unavailable, 1 available, 3 available and switched on.
    virtual HRESULT EnableAddinOptionsCmd(LONG* status) = 0;
    virtual HRESULT SubdivideFaces() = 0;
    virtual HRESULT EnableSubdivideFacesCmd(LONG* status) = 0;
    virtual HRESULT ExtrudeFaces() = 0;
    virtual HRESULT EnableExtrudeFacesCmd(LONG* status) = 0;
    virtual HRESULT ToggleBoxMode() = 0;
    virtual HRESULT EnableToggleBoxModeCmd(LONG* status) = 0;
    virtual HRESULT ToggleZebraStripes() = 0;
    virtual HRESULT EnableToggleZebraStripesCmd(LONG* status) = 0;
};
CX_DECLARE_INTERFACE(IcxSwAddin, IDispatch, kIcxSwAddinId);

struct IcxSwPartDoc : IDispatch {};
CX_DECLARE_INTERFACE(IcxSwPartDoc, IDispatch, kIcxSwPartDocId);

struct IcxSwModelView : IDispatch {};
CX_DECLARE_INTERFACE(IcxSwModelView, IDispatch, kIcxSwModelViewId);

struct IcxSwMouse : IDispatch {};
CX_DECLARE_INTERFACE(IcxSwMouse, IDispatch, kIcxSwMouseId);

struct IcxSwTriadHandler : IDispatch {};
CX_DECLARE_INTERFACE(IcxSwTriadHandler, IDispatch, kIcxSwTriadHandlerId);

struct IcxSwUndoController : IDispatch {};
CX_DECLARE_INTERFACE(IcxSwUndoController, IDispatch, kIcxSwUndoControllerId);

struct IcxSwImportedSurfFeature : IDispatch {};
CX_DECLARE_INTERFACE(IcxSwImportedSurfFeature, IDispatch, kIcxSwImportedSurfFeatureId);

struct IcxSwImportedSurfPMP : IDispatch {};
CX_DECLARE_INTERFACE(IcxSwImportedSurfPMP, IDispatch, kIcxSwImportedSurfPMPId);

struct IcxSwImportedSurfPMPageHandler : IDispatch {};
CX_DECLARE_INTERFACE(IcxSwImportedSurfPMPageHandler, IDispatch, kIcxSwImportedSurfPMPageHandlerId);
