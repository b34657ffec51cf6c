// The edit session's sink of one model view's mouse events: it holds the view and its mouse,
// knows the session it feeds and the view's window, and turns presses, releases and moves
// into click and box selection requests and hover picks, which the next repaint runs.
// Created, advised and released by the session (cxEditSession::AttachMouse, DetachMouse).
#pragma once

#include "addin/AddinInterfaces.h"
#include "addin/AddinModule.h"
#include "addin/HostEventSink.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/HostNames.h"

#include <cstdint>

class cxEditSession;

class cxSwMouse final : public cxplat::ComObject<IcxSwMouse> {
public:
    static constexpr int kSinkId = 117;

    cxSwMouse();
    HRESULT GetIDsOfNames(const OLECHAR*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, const VARIANT*, UINT, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

    // Mouse events, client pixels y down: S_FALSE without a session, else S_OK (also when
    // the event is ignored). Above y = 48 (the view's own bar), outside the view's window or
    // during a triad drag nothing happens.
    HRESULT OnMouseMove(LONG x, LONG y, LONG keys);
    HRESULT OnLeftButtonDown(LONG x, LONG y, LONG keys);
    // A release less than 5 pixels from its press is a click there, else a box from the press.
    HRESULT OnLeftButtonUp(LONG x, LONG y, LONG keys);

    cxHostEventSink& sink() { return mSink; }

    cxplat::ComPtr<IHostModelView> mView;
    cxplat::ComPtr<IHostMouse> mMouse;
    cxEditSession* mSession = nullptr; // not owned: the session owns this sink
    LONG mViewWindow = 0;
    int32_t mPressPos[2] = {0, 0};
    int32_t mReleasePos[2] = {0, 0};
    bool mPressed = false;

private:
    // Whether the view's window is the one under the client point.
    bool isOverView(LONG x, LONG y) const;

    cxplat::ComModuleLock mModuleLock{&GetAddinModuleLock()};
    cxHostEventSink mSink;
};

// 1 when the session may act on a release or on Esc; 0 while the host is in one of its own
// modes 5 to 11.
int32_t HostAllowsSessionInput();
