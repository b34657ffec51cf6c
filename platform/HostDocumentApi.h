// The host's document interfaces: a model document (part, assembly or drawing) with its
// features, views and graphics, a part's own interface, and the document extension with the
// bounding points, the add-ins' storages inside the part file and undo registration.
// Served by platform/HostDocument.h. A document is an event source of DHostPartEvents.
#pragma once

#include "platform/ComBstr.h"
#include "platform/ComDispatch.h"
#include "platform/ComUnknown.h"
#include "platform/WinShimsTypes.h"

struct IHostDocExtension;
struct IHostFeatureManager;
struct IHostMathPoint;
struct IHostModelView;
struct IHostModelViewManager;
struct IHostSurfaceBuilder;
struct IHostUndoHandler;

// Object getters answer S_OK with the object, S_FALSE with null when there is none, and
// E_POINTER for a missing out argument. A closed document answers RPC_E_DISCONNECTED.
struct IHostModelDoc : IDispatch {
    // kDocumentPart, kDocumentAssembly or kDocumentDrawing.
    virtual HRESULT GetType(LONG* type) = 0;
    // The next open document in the host's list; S_FALSE and null after the last.
    virtual HRESULT GetNext(IHostModelDoc** next) = 0;
    virtual HRESULT GetTitle(BSTR* title) = 0;
    virtual HRESULT SetTitle(BSTR title, VARIANT_BOOL* ok) = 0;
    // The file the document was opened from or saved to; empty for a new one.
    virtual HRESULT GetPathName(BSTR* path) = 0;
    virtual HRESULT GetFeatureManager(IHostFeatureManager** manager) = 0;
    virtual HRESULT GetExtension(IHostDocExtension** extension) = 0;
    virtual HRESULT GetFirstModelView(IHostModelView** view) = 0;
    virtual HRESULT GetActiveView(IHostModelView** view) = 0;
    virtual HRESULT GetModelViewManager(IHostModelViewManager** manager) = 0;
    // Redraws every view of the document (at the host's next message handling).
    virtual HRESULT GraphicsRedraw() = 0;
    // Empties the host's selection in the document.
    virtual HRESULT ClearSelection(VARIANT_BOOL all) = 0;
    // Rebuilds the features whose definitions changed; ok false when a rebuild failed.
    virtual HRESULT EditRebuild(VARIANT_BOOL* ok) = 0;
    // Rebuilds the features: those whose definitions changed, or with kRebuildAll every one.
    virtual HRESULT ForceRebuild(LONG options) = 0;
    // Fits the active view to the bodies and the bounding points of the document.
    virtual HRESULT ViewZoomToFit() = 0;
};
CX_DECLARE_INTERFACE(IHostModelDoc, IDispatch, "E48101EC-0B2D-482A-9507-75E2B3336272");

// What only a part document gives (by query of its IHostModelDoc).
struct IHostPartDoc : IDispatch {
    virtual HRESULT GetSurfaceBuilder(IHostSurfaceBuilder** builder) = 0;
};
CX_DECLARE_INTERFACE(IHostPartDoc, IDispatch, "9FAB43AF-FBC1-41EA-8523-132975DA9F0A");

struct IHostDocExtension : IDispatch {
    // Forgets the bounding points kept for the document.
    virtual HRESULT ClearBoundingPoints() = 0;
    // The two points the document keeps to enclose what add-ins draw (first the minimum
    // corner, then the maximum); found false and nulls when none are kept.
    virtual HRESULT GetBoundingPoints(IHostMathPoint** first, IHostMathPoint** second, VARIANT_BOOL* found) = 0;
    virtual HRESULT SetBoundingPoints(IHostMathPoint* first, IHostMathPoint* second, VARIANT_BOOL* ok) = 0;
    // The storage kept under name inside the part file, which gives IStorage. Storing gives
    // a new empty one in place of the old; loading gives the stored one, or S_FALSE and null
    // when there is none. The host holds it open until ReleaseAddinStorage; asked again
    // before that, it gives the same storage.
    virtual HRESULT GetAddinStorage(BSTR name, VARIANT_BOOL isStoring, IUnknown** storage) = 0;
    virtual HRESULT ReleaseAddinStorage(BSTR name, VARIANT_BOOL* ok) = 0;
    // Appends an entry to the document's undo list; the host's undo calls its OnUndo.
    virtual HRESULT RegisterUndoHandler(BSTR title, IHostUndoHandler* handler, VARIANT_BOOL* ok) = 0;
};
CX_DECLARE_INTERFACE(IHostDocExtension, IDispatch, "8AB6155C-9898-44B9-ABE7-6BF72483B2C8");

namespace cxplat {

constexpr LONG kDocumentNone = 0;
constexpr LONG kDocumentPart = 1;
constexpr LONG kDocumentAssembly = 2;
constexpr LONG kDocumentDrawing = 3;

constexpr LONG kRebuildAll = 1;

} // namespace cxplat
