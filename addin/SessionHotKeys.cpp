#include "addin/SessionHotKeys.h"

HHOOK& SessionHookHandle()
{
    static HHOOK hook = nullptr;
    return hook;
}

LRESULT SessionKeyboardHook(int code, WPARAM wParam, LPARAM lParam)
{
    return cxplat::callNextHookEx(SessionHookHandle(), code, wParam, lParam);
}
