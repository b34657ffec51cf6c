// The simulated host's manipulators: the triad that an add-in makes through a document's
// view manager, places (origin, axes, size) and shows, and whose handle drags the host
// reports to the add-in's handler. The test harness drives the drags.
#pragma once

#include "platform/ComPtr.h"
#include "platform/HostAddinApi.h"
#include "platform/HostMath.h"
#include "platform/HostObject.h"
#include "platform/HostViewsApi.h"

namespace cxplat {

class HostModelDoc;

class HostManipulator final : public HostObject<IHostManipulator, IHostTriadManipulator> {
public:
    HostManipulator(LONG type, ComPtr<IHostManipulatorHandler> handler);

    HRESULT SetVisible(VARIANT_BOOL visible) override;
    HRESULT Show(IHostModelDoc* document, VARIANT_BOOL* ok) override;
    HRESULT Remove() override;

    HRESULT SetDisplayStyle(LONG style) override;
    HRESULT GetOrigin(IHostMathPoint** origin) override;
    HRESULT SetOrigin(IHostMathPoint* origin) override;
    HRESULT SetSize(double size) override;
    HRESULT GetXAxis(IHostMathVector** axis) override;
    HRESULT GetYAxis(IHostMathVector** axis) override;
    HRESULT GetZAxis(IHostMathVector** axis) override;
    HRESULT SetXAxis(IHostMathVector* axis) override;
    HRESULT SetYAxis(IHostMathVector* axis) override;
    HRESULT SetZAxis(IHostMathVector* axis) override;
    HRESULT GetDragReferencePoint(IHostMathPoint** point) override;
    HRESULT UpdatePosition(VARIANT_BOOL* redraw) override;

    // --- the host's side ---
    LONG type() const { return mType; }
    // The document it is shown in; null before Show and after Remove.
    HostModelDoc* shownIn() const { return mShownIn; }
    bool visible() const { return mVisible; }
    LONG displayStyle() const { return mDisplayStyle; }
    double size() const { return mSize; }
    const HostVector3& origin() const { return mOrigin; }
    const HostVector3& axis(int index) const { return mAxes[static_cast<std::size_t>(index)]; }
    int positionUpdateCount() const { return mPositionUpdates; }
    bool dragging() const { return mDragging; }
    IDispatch* dispatch() { return static_cast<IHostManipulator*>(this); }

    // A drag of handle as the user makes it: the handler's OnHandleSelected and
    // OnBeginDrag, then OnUpdateDrag per point (the reference point following the pointer),
    // then OnEndDrag (OnEndDragNoUpdate when abandoned). The results are the handler's;
    // E_UNEXPECTED when the manipulator is not shown or a drag is (not) running.
    HRESULT selectHandle(LONG handle, const HostVector3& start);
    HRESULT beginDrag();
    HRESULT updateDrag(const HostVector3& point);
    HRESULT endDrag(bool abandoned = false);

    // Taken out of its document (Remove, or the document closing).
    void detach();

private:
    HRESULT getAxis(int index, IHostMathVector** axis);
    HRESULT setAxis(int index, IHostMathVector* axis);

    LONG mType;
    ComPtr<IHostManipulatorHandler> mHandler;
    HostModelDoc* mShownIn = nullptr;
    bool mVisible = false;
    LONG mDisplayStyle = 0;
    double mSize = 1;
    HostVector3 mOrigin{};
    HostVector3 mAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    int mPositionUpdates = 0;
    LONG mHandle = -1;
    bool mDragging = false;
    HostVector3 mDragReference{};
};

class HostModelViewManager final : public HostObject<IHostModelViewManager> {
public:
    explicit HostModelViewManager(HostModelDoc& document) : mDocument(&document) {}
    HRESULT CreateManipulator(LONG type, IUnknown* handler, IHostManipulator** manipulator) override;
    void detach() { mDocument = nullptr; }

private:
    HostModelDoc* mDocument;
};

} // namespace cxplat
