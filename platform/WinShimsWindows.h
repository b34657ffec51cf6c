// The window calls the add-in makes: ClientToScreen, WindowFromPoint and GetActiveWindow on
// the host's windows (served by platform/HostWindows.h, which the add-in does not include).
#pragma once

#include "platform/WinShimsTypes.h"

#include <cstdint>

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

namespace cxplat {

// ClientToScreen: false for an unknown window, point unchanged.
bool clientToScreen(HWND window, POINT* point);
// WindowFromPoint: the topmost window containing the screen point; null for none.
HWND windowFromPoint(POINT point);
// GetActiveWindow: the window made active last that still exists; null for none.
HWND getActiveWindow();

// Window handles cross the host's interfaces as 32-bit values; ours are small numbers.
inline LONG windowHandleValue(HWND window) { return static_cast<LONG>(reinterpret_cast<uintptr_t>(window)); }
inline HWND windowFromHandleValue(LONG value)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}

} // namespace cxplat
