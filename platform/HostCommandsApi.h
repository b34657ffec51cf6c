// The host's command manager: command groups (a toolbar and or a menu) whose items call an
// add-in back by method name through the dispatch interface the add-in gave the host
// (IHostApplication::SetAddinCallbackInfo). Served by platform/HostCommands.h.
#pragma once

#include "platform/ComBstr.h"
#include "platform/ComDispatch.h"
#include "platform/ComUnknown.h"
#include "platform/WinShimsTypes.h"

// A group collects its settings and items and shows them once activated; after that it
// takes no more items (E_UNEXPECTED).
struct IHostCommandGroup : IDispatch {
    virtual HRESULT SetLargeIconList(BSTR path) = 0;
    virtual HRESULT SetSmallIconList(BSTR path) = 0;
    virtual HRESULT SetLargeMainIcon(BSTR path) = 0;
    virtual HRESULT SetSmallMainIcon(BSTR path) = 0;
    // The documents in which the group shows: a combination of the kCommandGroupShow values.
    virtual HRESULT SetDocumentTypes(LONG types) = 0;
    virtual HRESULT SetHasMenu(VARIANT_BOOL on) = 0;
    virtual HRESULT SetHasToolbar(VARIANT_BOOL on) = 0;
    // callback is called with no argument when the item is used; enableMethod returns the
    // item's state (kCommandDisabled, kCommandEnabled, kCommandChecked) whenever the host
    // needs it. position -1 appends. index receives the item's position.
    virtual HRESULT AddCommandItem(BSTR name, LONG position, BSTR hint, BSTR tooltip, LONG imageIndex, BSTR callback,
                                   BSTR enableMethod, LONG userId, LONG* index) = 0;
    virtual HRESULT AddSpacer(LONG position, VARIANT_BOOL* ok) = 0;
    virtual HRESULT Activate(VARIANT_BOOL* ok) = 0;
};
CX_DECLARE_INTERFACE(IHostCommandGroup, IDispatch, "C1799CBA-CF88-47BF-8E7D-843DA1E6E6BA");

// One add-in's command manager (IHostApplication::GetCommandManager with its cookie).
struct IHostCommandManager : IDispatch {
    // S_FALSE and null when the add-in already has a group of that user id.
    virtual HRESULT CreateCommandGroup(LONG userId, BSTR title, BSTR tooltip, BSTR hint, LONG position,
                                       IHostCommandGroup** group) = 0;
    virtual HRESULT RemoveCommandGroup(LONG userId, VARIANT_BOOL* ok) = 0;
};
CX_DECLARE_INTERFACE(IHostCommandManager, IDispatch, "D50F8917-EC57-4FFD-81CF-C3F76129D429");

namespace cxplat {

// Where a group shows.
constexpr LONG kCommandGroupShowNoDocument = 1;
constexpr LONG kCommandGroupShowPart = 2;
constexpr LONG kCommandGroupShowAssembly = 4;
constexpr LONG kCommandGroupShowDrawing = 8;

// States an item's enable method returns.
constexpr LONG kCommandDisabled = 0;
constexpr LONG kCommandEnabled = 1;
constexpr LONG kCommandChecked = 3;

} // namespace cxplat
