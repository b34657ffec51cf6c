// Keys on the host's user-interface thread: keyboard hooks (SetWindowsHookEx with
// WH_KEYBOARD for one thread), the key state that GetKeyState reads, and, in place of a
// real keyboard, key messages that tests inject through the hooks of the calling thread.
// The edit session's hot keys are a hook installed here.
#pragma once

#include "platform/WinShimsTypes.h"

#include <vector>

constexpr int WH_KEYBOARD = 2;
constexpr int HC_ACTION = 0;
constexpr int HC_NOREMOVE = 3;

constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12; // Alt
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_DELETE = 0x2E;

using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

namespace cxplat {

DWORD getCurrentThreadId();

// Installs a WH_KEYBOARD hook procedure for one thread; null for another hook type, a
// null procedure or thread 0 (system-wide hooks are not offered). The newest hook runs first.
HHOOK setWindowsHookEx(int type, HOOKPROC procedure, HINSTANCE module, DWORD threadId);
bool unhookWindowsHookEx(HHOOK hook);
// Passes a call on to the hook installed before `hook` on the same thread; 0 when there is
// none (or `hook` is no longer installed), which lets the key reach the host.
LRESULT callNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// GetKeyState: the high bit (the value is negative) while the key is down, the low bit
// toggled by each press.
SHORT getKeyState(int virtualKey);
// Puts a key down or up without a message (a modifier held in another window, say).
void setKeyState(int virtualKey, bool down);

// One key message of the calling thread through its hooks, as the host's message loop would
// retrieve it: wParam the virtual key; lParam the repeat count (bits 0-15), Alt held (bit
// 29), the key down before (bit 30, set for auto-repeat) and the transition (bit 31, set
// for a release). The key state changes after the hooks ran. Returns true when the message
// reached the host, false when a hook swallowed it. peek: the hooks see HC_NOREMOVE.
bool injectKey(int virtualKey, bool down, bool peek = false);
// A press and release with modifiers: the modifiers go down, the key down and up, the
// modifiers up, each through the hooks. Returns whether the key's press reached the host.
bool injectKeyStroke(int virtualKey, bool ctrl = false, bool shift = false, bool alt = false);

struct KeyMessage {
    int virtualKey = 0;
    bool down = true;
};
// The key messages no hook swallowed, in order.
const std::vector<KeyMessage>& keysReachingHost();
// All keys up, the record of keys cleared; installed hooks stay.
void resetKeyboard();

} // namespace cxplat
