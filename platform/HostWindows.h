// The host's windows on a simulated screen: the frame and one window per model view, each a
// rectangle in screen pixels, stacked in z-order. Gives the add-in ClientToScreen,
// WindowFromPoint and GetActiveWindow; the host's views and the test harness place them.
#pragma once

#include "platform/WinShimsTypes.h"
#include "platform/WinShimsWindows.h"

#include <cstdint>

namespace cxplat {

// A new window, on top of the others; null when width or height is not positive.
HWND createHostWindow(LONG left, LONG top, LONG width, LONG height);
bool destroyHostWindow(HWND window);
bool moveHostWindow(HWND window, LONG left, LONG top, LONG width, LONG height);
bool bringHostWindowToTop(HWND window);
// Forgets every window (for tests).
void resetHostWindows();

void setActiveWindow(HWND window);

} // namespace cxplat
