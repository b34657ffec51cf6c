#include "addin/SwMouse.h"

#include "addin/ActiveDocument.h"
#include "addin/ComBoundary.h"
#include "addin/EditSession.h"
#include "addin/SwAddin.h"
#include "appl/Artist.h"
#include "platform/HostApplicationApi.h"
#include "platform/HostEventsApi.h"
#include "platform/WinShimsWindows.h"

namespace {

// Above this row the view shows its own bar; presses and moves there are not the session's.
constexpr LONG kTopBand = 48;
// A release nearer than this (squared, in pixels) to its press is a click.
constexpr double kClickDistanceSquared = 25;

} // namespace

cxSwMouse::cxSwMouse() : mSink(kSinkId, cxplat::iidOf<DMouseEvents>)
{
    mSink.bind(cxplat::kMouseEventMove, this, &cxSwMouse::OnMouseMove);
    mSink.bind(cxplat::kMouseEventLeftDown, this, &cxSwMouse::OnLeftButtonDown);
    mSink.bind(cxplat::kMouseEventLeftUp, this, &cxSwMouse::OnLeftButtonUp);
    for (const DISPID ignored : {9, 12})
        mSink.bind(ignored, [](const VARIANT*, UINT, VARIANT*) { return S_OK; });
}

bool cxSwMouse::isOverView(LONG x, LONG y) const
{
    const HWND window = cxplat::windowFromHandleValue(mViewWindow);
    POINT point{x, y};
    if (!cxplat::clientToScreen(window, &point))
        return false;
    return cxplat::windowFromPoint(point) == window;
}

HRESULT cxSwMouse::OnMouseMove(LONG x, LONG y, LONG)
{
    return GuardComCall("cxSwMouse::OnMouseMove", [&]() -> HRESULT {
        if (!mSession)
            return S_FALSE;
        if (y < kTopBand || !isOverView(x, y) || mSession->mDragging)
            return S_OK;
        mSession->mCursorX = x;
        mSession->mCursorY = y;
        mSession->mHoverView = mView.get();
        if (cxArtist* artist = cxArtist::getInstance())
            artist->mHoverPending = 1;
        // While the button is held the hover waits: a box is being drawn.
        if (!mSession->mButtonDown && cxSwAddin::Instance())
            RedrawActivePart();
        return S_OK;
    });
}

HRESULT cxSwMouse::OnLeftButtonDown(LONG x, LONG y, LONG)
{
    return GuardComCall("cxSwMouse::OnLeftButtonDown", [&]() -> HRESULT {
        if (cxSwAddin::Instance())
            RedrawActivePart();
        mPressed = false;
        if (!mSession || !mViewWindow)
            return S_FALSE;
        if (mSession->mDragging || y < kTopBand)
            return S_OK;
        if (isOverView(x, y)) {
            mSession->mButtonDown = true;
            mPressed = true;
            mPressPos[0] = x;
            mPressPos[1] = y;
        }
        return S_OK;
    });
}

HRESULT cxSwMouse::OnLeftButtonUp(LONG x, LONG y, LONG)
{
    return GuardComCall("cxSwMouse::OnLeftButtonUp", [&]() -> HRESULT {
        if (!mSession)
            return S_FALSE;
        if (HostAllowsSessionInput() == 0)
            return S_OK;
        if (mSession->mDragging) {
            mSession->mDragging = false; // the release ended the triad drag
            return S_OK;
        }
        mSession->mButtonDown = false;
        if (!mPressed)
            return S_OK;
        mReleasePos[0] = x;
        mReleasePos[1] = y;
        mSession->mPickView = mView.get();
        const int32_t dx = mReleasePos[0] - mPressPos[0];
        const int32_t dy = mReleasePos[1] - mPressPos[1];
        if (static_cast<double>(dx * dx + dy * dy) < kClickDistanceSquared) {
            mSession->RequestClickSelect(mReleasePos[0], mReleasePos[1]);
        } else {
            const int32_t rect[4] = {mPressPos[0], mPressPos[1], mReleasePos[0], mReleasePos[1]};
            mSession->RequestBoxSelect(rect);
        }
        mPressed = false;
        return S_OK;
    });
}

int32_t HostAllowsSessionInput()
{
    cxSwAddin* addin = cxSwAddin::Instance();
    if (!addin)
        return 1;
    const auto application = cxplat::ComPtr<ISldWorks>::adopt(addin->GetSldWorks());
    if (!application)
        return 1;
    for (LONG mode = 5; mode <= 11; ++mode) {
        VARIANT_BOOL active = VARIANT_FALSE;
        application->IsCommandModeActive(mode, &active);
        if (active != VARIANT_FALSE)
            return 0;
    }
    return 1;
}
