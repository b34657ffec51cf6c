// The simulated host's model views: a window on the simulated screen, an offscreen OpenGL
// surface that is current while the view repaints (DHostViewEvents' repaint), a camera that
// gives the OpenGL matrices and the view transform, and the view's mouse (DHostMouseEvents).
// Documents own their views; the test harness repaints them and drives their mice.
#pragma once

#include "platform/ComConnectionPoint.h"
#include "platform/ComPtr.h"
#include "platform/HostMath.h"
#include "platform/HostObject.h"
#include "platform/HostViewsApi.h"
#include "platform/OffscreenView.h"

#include <array>
#include <cstdint>
#include <memory>

namespace cxplat {

class HostModelDoc;

class HostMouse final : public HostObject<IHostMouse, IConnectionPointContainer> {
public:
    HostMouse();
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;
    ComConnectionPoints& events() { return mEvents; }

private:
    ComConnectionPoints mEvents;
};

// Where a view looks from. rotation holds the view's axes in model coordinates, row by row
// (x right, y up, z towards the viewer); scale is pixels per model unit; centre is the
// model point shown at the middle of the window.
struct HostCamera {
    std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    double scale = 100;
    HostVector3 centre{};

    // Looking down the cube diagonal from (1, -1, 1) with z up on the screen: the x and y
    // axes run to the right, down and up, at equal angles (scale and centre as by default).
    static HostCamera isometric();
};

// The colour the host draws the edges of feature bodies in (R, G, B).
inline constexpr std::array<uint8_t, 3> kHostEdgeColour{28, 34, 48};

class HostModelView final : public HostObject<IHostModelView, IConnectionPointContainer> {
public:
    // The drawing surface is made at the first repaint; it shares textures with the
    // application's hidden context, as the views of one host process do.
    HostModelView(HostModelDoc& document, HWND window, int32_t width, int32_t height);

    HRESULT GetNext(IHostModelView** next) override;
    HRESULT GetViewHWnd(LONG* window) override;
    HRESULT GetTransform(IHostMathTransform** transform) override;
    HRESULT GetMouse(IHostMouse** mouse) override;
    HRESULT GraphicsRedraw(LONG region) override;
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;

    // --- the host's side ---
    HostModelDoc* document() const { return mDocument; }
    HWND window() const { return mWindow; }
    int32_t width() const { return mWidth; }
    int32_t height() const { return mHeight; }
    ComConnectionPoints& events() { return mEvents; }
    HostMouse& mouse() { return *mMouse; }
    // Null when OpenGL cannot make one; the view then repaints nothing.
    OffscreenView* surface();
    IDispatch* dispatch() { return static_cast<IHostModelView*>(this); }

    const HostCamera& camera() const { return mCamera; }
    void setCamera(const HostCamera& camera) { mCamera = camera; }
    // Model coordinates to view pixels from the window's centre (y up): what GetTransform gives.
    HostMatrix4 viewTransform() const;
    // The OpenGL model-view matrix (rotation and translation, lengths kept).
    HostMatrix4 modelViewMatrix() const;
    // Where a model point shows: client pixels, y downwards, as the mouse reports them.
    std::array<double, 2> windowPointOf(const HostVector3& model) const;
    // The model point under client pixel (x, y) at view depth (model units towards the viewer
    // from the centre).
    HostVector3 modelPointAt(double x, double y, double depth = 0) const;
    // Centres the box and scales it to fill most of the window.
    void fitBox(const HostVector3& min, const HostVector3& max);
    // Centres what the feature bodies show from the camera's side and scales it to fill most
    // of the window, the rotation kept; asks for a redraw. False when no body is drawn.
    bool fitBodies();

    // A repaint waits since GraphicsRedraw.
    bool repaintPending() const { return mRepaintPending; }
    // Draws as the host does and fires kViewEventRepaint with the surface current; false
    // without a surface or when it cannot be made current.
    bool repaint();
    int repaintCount() const { return mRepaintCount; }
    int redrawRequestCount() const { return mRedrawRequests; }
    void requestRedraw();

    // The document closes the view: connections dropped, window and surface gone.
    void close();

private:
    HostModelDoc* mDocument;
    HWND mWindow;
    int32_t mWidth;
    int32_t mHeight;
    std::unique_ptr<OffscreenView> mSurface;
    bool mSurfaceTried = false;
    ComPtr<HostMouse> mMouse;
    ComConnectionPoints mEvents;
    HostCamera mCamera;
    bool mRepaintPending = false;
    int mRepaintCount = 0;
    int mRedrawRequests = 0;
};

} // namespace cxplat
