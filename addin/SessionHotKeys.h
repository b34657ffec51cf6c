// The edit session's keyboard hook on the host's user-interface thread: one handle for the
// process, installed while a session lives.
#pragma once

#include "platform/WinShimsKeyboard.h"

// The hook procedure the session installs.
LRESULT SessionKeyboardHook(int code, WPARAM wParam, LPARAM lParam);
// The installed hook; null while none is.
HHOOK& SessionHookHandle();
