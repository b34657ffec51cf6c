// The simulated host's event interfaces and their dispatch ids: what the application, a
// document, a model view and a view's mouse fire through their connection points. The
// add-in's sinks bind these ids; the host and the test harness fire them.
#pragma once

#include "platform/ComDispatch.h"
#include "platform/ComUnknown.h"

// Events of the application.
struct DHostAppEvents : IDispatch {};
CX_DECLARE_INTERFACE(DHostAppEvents, IDispatch, "C996FDB7-51B1-47BF-996F-74D474504AFB");
// Events of a document (parts, assemblies and drawings alike).
struct DHostPartEvents : IDispatch {};
CX_DECLARE_INTERFACE(DHostPartEvents, IDispatch, "F3A08D6D-11C4-46DA-8565-06328D5FCDEF");
// Events of a model view.
struct DHostViewEvents : IDispatch {};
CX_DECLARE_INTERFACE(DHostViewEvents, IDispatch, "8B0B1728-0385-4538-A70C-0FC42CEE6A61");
// Events of a model view's mouse.
struct DHostMouseEvents : IDispatch {};
CX_DECLARE_INTERFACE(DHostMouseEvents, IDispatch, "5266B813-FB5F-4831-AED1-A60AB431994A");

namespace cxplat {

// The library that describes the host's interfaces; sinks name it with the host's version.
inline constexpr GUID kHostTypeLibraryId = makeGuid("83A33D31-27C5-11CE-BFD4-00400513BB57");

// DHostAppEvents. Arguments are listed first first.
constexpr DISPID kAppEventActiveDocChange = 5; // ()
constexpr DISPID kAppEventFileNew = 12; // (IDispatch* document, LONG documentType, BSTR templatePath)
constexpr DISPID kAppEventDocumentLoad = 22; // (BSTR title, BSTR path)

// DHostPartEvents.
constexpr DISPID kPartEventDestroy = 2; // ()
constexpr DISPID kPartEventViewsChanged = 14; // () a view was opened or closed
constexpr DISPID kPartEventLoadStorage = 32; // () add-ins may read their storage now
constexpr DISPID kPartEventSaveStorage = 33; // () add-ins write their storage now

// DHostViewEvents.
constexpr DISPID kViewEventRepaint = 5; // () the view's drawing context is current
constexpr DISPID kViewEventDestroy = 6; // (LONG destroyType)
constexpr LONG kViewDestroyed = 0; // the view goes for good
constexpr LONG kViewHidden = 1; // the view's window is hidden; it stays

// DHostMouseEvents: (LONG x, LONG y, LONG keyFlags), x and y in client pixels of the view,
// y downwards; keyFlags combines the kMouseKey values below.
constexpr DISPID kMouseEventMove = 2;
constexpr DISPID kMouseEventLeftDown = 3;
constexpr DISPID kMouseEventLeftUp = 4;
constexpr LONG kMouseKeyLeftButton = 0x01;
constexpr LONG kMouseKeyShift = 0x04;
constexpr LONG kMouseKeyControl = 0x08;

} // namespace cxplat
