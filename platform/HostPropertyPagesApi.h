// The host's PropertyManager pages: a page made by the application with an add-in's handler
// (IHostPageHandler), its group boxes and controls (labels, check boxes, buttons, option
// buttons). Served by platform/HostPropertyPages.h.
#pragma once

#include "platform/ComBstr.h"
#include "platform/ComDispatch.h"
#include "platform/ComUnknown.h"
#include "platform/WinShimsTypes.h"

// Every control gives this; each also gives the interface of its kind and no other kind's.
struct IHostPageControl : IDispatch {
    // A disabled control takes no input from the user.
    virtual HRESULT SetEnabled(VARIANT_BOOL enabled) = 0;
};
CX_DECLARE_INTERFACE(IHostPageControl, IDispatch, "D4BE4FE1-6E8E-4FA2-9A4E-B90FFF96ABDD");

struct IHostPageLabel : IHostPageControl {};
CX_DECLARE_INTERFACE(IHostPageLabel, IHostPageControl, "5E7AF422-DCFB-4226-8476-E13B5905A912");

struct IHostPageButton : IHostPageControl {};
CX_DECLARE_INTERFACE(IHostPageButton, IHostPageControl, "A94D367E-0935-40BB-B2BF-99DC99AAC168");

// Setting the state from the add-in calls no handler.
struct IHostPageCheckbox : IHostPageControl {
    virtual HRESULT SetChecked(VARIANT_BOOL checked) = 0;
    virtual HRESULT GetChecked(VARIANT_BOOL* checked) = 0;
};
CX_DECLARE_INTERFACE(IHostPageCheckbox, IHostPageControl, "FE9E6773-9760-449A-8678-8AC39B2556B3");

// Checking an option button unchecks the other option buttons of its group.
struct IHostPageOption : IHostPageControl {
    virtual HRESULT SetChecked(VARIANT_BOOL checked) = 0;
    virtual HRESULT GetChecked(VARIANT_BOOL* checked) = 0;
};
CX_DECLARE_INTERFACE(IHostPageOption, IHostPageControl, "29B34361-8756-4B72-8D0B-3361FCDFEDCF");

struct IHostPageGroup : IDispatch {
    // controlType: a kPageControl value; alignment and options are kept as given.
    virtual HRESULT AddControl(LONG id, LONG controlType, BSTR caption, LONG alignment, LONG options, BSTR tip,
                               IHostPageControl** control) = 0;
    // A hidden group's controls take no input.
    virtual HRESULT SetVisible(VARIANT_BOOL visible) = 0;
};
CX_DECLARE_INTERFACE(IHostPageGroup, IDispatch, "29663B66-9157-462A-B0F9-A19E7A76686B");

struct IHostPropertyPage : IDispatch {
    virtual HRESULT AddGroupBox(LONG id, BSTR caption, LONG options, IHostPageGroup** group) = 0;
    // Shows the page in the active document and calls the handler's AfterActivation.
    // result: kPageShown, or kPageShowFailed when another page is open or no document is.
    virtual HRESULT Show(LONG* result) = 0;
    // Closes an open page as the user would with OK (okay true) or Cancel: the handler's
    // OnClose, then AfterClose. S_FALSE when the page is not open.
    virtual HRESULT Close(VARIANT_BOOL okay) = 0;
};
CX_DECLARE_INTERFACE(IHostPropertyPage, IDispatch, "A3805C8A-2014-42C8-8E08-75E6773953E8");

namespace cxplat {

constexpr LONG kPageControlLabel = 1;
constexpr LONG kPageControlCheckbox = 2;
constexpr LONG kPageControlButton = 3;
constexpr LONG kPageControlOption = 4;

constexpr LONG kPageShown = 0;
constexpr LONG kPageShowFailed = -2;

} // namespace cxplat
