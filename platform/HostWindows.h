// The host's windows on a simulated screen: the frame and one window per model view, each a
// rectangle in screen pixels, stacked in z-order. Gives the add-in ClientToScreen,
// WindowFromPoint and GetActiveWindow; the host's views and the test harness place them.
#pragma once

#include "platform/WinShimsTypes.h"

#include <cstdint>

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

namespace cxplat {

// A new window, on top of the others; null when width or height is not positive.
HWND createHostWindow(LONG left, LONG top, LONG width, LONG height);
bool destroyHostWindow(HWND window);
bool moveHostWindow(HWND window, LONG left, LONG top, LONG width, LONG height);
bool bringHostWindowToTop(HWND window);
// Forgets every window (for tests).
void resetHostWindows();

// ClientToScreen: false for an unknown window, point unchanged.
bool clientToScreen(HWND window, POINT* point);
// WindowFromPoint: the topmost window containing the screen point; null for none.
HWND windowFromPoint(POINT point);
// GetActiveWindow: the window made active last that still exists; null for none.
HWND getActiveWindow();
void setActiveWindow(HWND window);

// Window handles cross the host's interfaces as 32-bit values; ours are small numbers.
inline LONG windowHandleValue(HWND window) { return static_cast<LONG>(reinterpret_cast<uintptr_t>(window)); }
inline HWND windowFromHandleValue(LONG value)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}

} // namespace cxplat
