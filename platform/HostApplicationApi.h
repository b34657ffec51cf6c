// The host application as an add-in reaches it: callbacks and commands, File > Open items,
// the open documents and the active one, new documents, the working directory, the modeler,
// the math utility, PropertyManager pages, preferences and modes. The application is an
// event source of DHostAppEvents. Served by platform/HostApplication.h.
#pragma once

#include "platform/ComBstr.h"
#include "platform/ComDispatch.h"
#include "platform/ComUnknown.h"
#include "platform/WinShimsTypes.h"

struct IHostCommandManager;
struct IHostMathUtility;
struct IHostModelDoc;
struct IHostModeler;
struct IHostPropertyPage;

// Object getters answer S_OK with the object, S_FALSE with null when there is none, and
// E_POINTER for a missing out argument. Calls that name an add-in by cookie give
// E_INVALIDARG for a cookie the host never gave out.
struct IHostApplication : IDispatch {
    // The add-in's command interface: the host calls its methods by name for commands and
    // File > Open items.
    virtual HRESULT SetAddinCallbackInfo(LONG moduleInstance, IDispatch* addin, LONG cookie, VARIANT_BOOL* ok) = 0;
    // The host's version as dot-separated numbers ("20.1.0").
    virtual HRESULT RevisionNumber(BSTR* revision) = 0;
    virtual HRESULT GetCommandManager(LONG cookie, IHostCommandManager** manager) = 0;
    // Opening a file of that extension (ASCII case ignored) calls method with the path
    // followed by " r"; the File > Open dialog's options button calls optionMethod.
    virtual HRESULT AddFileOpenItem2(LONG cookie, BSTR method, BSTR description, BSTR extension, BSTR optionLabel,
                                     BSTR optionMethod, VARIANT_BOOL* ok) = 0;
    // Removes the add-in's item of that method and extension; ok false when there is none.
    virtual HRESULT RemoveFileOpenItem2(LONG cookie, BSTR method, BSTR description, BSTR extension,
                                        VARIANT_BOOL* ok) = 0;
    // The open documents in the order they were opened, through IHostModelDoc::GetNext.
    virtual HRESULT GetFirstDocument(IHostModelDoc** document) = 0;
    virtual HRESULT GetActiveDoc(IHostModelDoc** document) = 0;
    // The open document of that title (ASCII case ignored).
    virtual HRESULT GetOpenDocumentByName(BSTR title, IHostModelDoc** document) = 0;
    // The user's default template for a document type (templateName empty); S_FALSE and an
    // empty path when there is none.
    virtual HRESULT GetDocumentTemplate(LONG documentType, BSTR templateName, LONG paperSize, double width,
                                        double height, BSTR* path) = 0;
    // A new document from a template, made active; E_INVALIDARG for a template the host does
    // not know. Fires kAppEventFileNew before returning.
    virtual HRESULT NewDocument(BSTR templatePath, LONG paperSize, double width, double height,
                                IHostModelDoc** document) = 0;
    // A new part from the host's built-in part template, made active.
    virtual HRESULT NewPart(IDispatch** document) = 0;
    virtual HRESULT GetCurrentWorkingDirectory(BSTR* folder) = 0;
    virtual HRESULT SetCurrentWorkingDirectory(BSTR folder, VARIANT_BOOL* ok) = 0;
    virtual HRESULT GetModeler(IHostModeler** modeler) = 0;
    virtual HRESULT GetMathUtility(IHostMathUtility** utility) = 0;
    // handler gives IHostPageHandler. error receives 0, or kPageErrorNoHandler.
    virtual HRESULT CreatePropertyManagerPage(BSTR title, LONG options, IUnknown* handler, LONG* error,
                                              IHostPropertyPage** page) = 0;
    virtual HRESULT GetUserPreferenceToggle(LONG preference, VARIANT_BOOL* on) = 0;
    virtual HRESULT SetUserPreferenceToggle(LONG preference, VARIANT_BOOL on) = 0;
    // Whether one of the host's own interaction modes (a sketch, a dynamic view change, a
    // selection filter ...) is in effect; modes are numbered by the host.
    virtual HRESULT IsCommandModeActive(LONG mode, VARIANT_BOOL* active) = 0;
};
CX_DECLARE_INTERFACE(IHostApplication, IDispatch, "071436E0-79D9-462E-8900-6DF9994BDC56");

namespace cxplat {

constexpr LONG kPageErrorNoHandler = 1;

} // namespace cxplat
