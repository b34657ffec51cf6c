// The edit session's sink of one model view's mouse events: it holds the view and its mouse,
// knows the session it feeds and the view's window, and is advised on the mouse while the
// session lives (cxEditSession::AttachMouse, DetachMouse).
#pragma once

#include "addin/AddinInterfaces.h"
#include "addin/AddinModule.h"
#include "addin/HostEventSink.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/HostNames.h"

class cxEditSession;

class cxSwMouse final : public cxplat::ComObject<IcxSwMouse> {
public:
    static constexpr int kSinkId = 117;

    cxSwMouse();
    HRESULT GetIDsOfNames(const OLECHAR*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, const VARIANT*, UINT, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

    cxHostEventSink& sink() { return mSink; }

    cxplat::ComPtr<IHostModelView> mView;
    cxplat::ComPtr<IHostMouse> mMouse;
    cxEditSession* mSession = nullptr; // not owned: the session owns this sink
    LONG mViewWindow = 0;

private:
    cxplat::ComModuleLock mModuleLock{&GetAddinModuleLock()};
    cxHostEventSink mSink;
};
