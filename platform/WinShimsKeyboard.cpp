/*
 * Stands in for the keyboard with a list of hooks, a down and a toggle flag for each virtual key,
 * and a record of the keys that got through. injectKey calls the newest hook of the calling
 * thread; older ones run only if that hook passes the call on through callNextHookEx. A result of
 * 0 lets the key through, and any other value swallows it.
 */
#include "platform/WinShimsKeyboard.h"

#include <array>
#include <cstdint>
#include <unistd.h>

namespace cxplat {

namespace {

struct Hook {
    uintptr_t id;
    HOOKPROC procedure;
    DWORD thread;
};

struct KeyboardState {
    std::vector<Hook> hooks; // in installation order
    // Starts at 1 because 0 means a null handle. Ids are not reused, so the handle of a removed
    // hook finds nothing instead of a newer hook.
    uintptr_t nextId = 1;
    std::array<bool, 256> down{};
    std::array<bool, 256> toggled{};
    std::vector<KeyMessage> reached;
};

KeyboardState& state()
{
    static KeyboardState keyboard;
    return keyboard;
}

uintptr_t idOf(HHOOK hook) { return reinterpret_cast<uintptr_t>(hook); }

// The newest hook of the thread installed before the one with id `after` (0: the newest).
const Hook* hookBefore(DWORD thread, uintptr_t after)
{
    const std::vector<Hook>& hooks = state().hooks;
    std::size_t end = hooks.size();
    if (after != 0) {
        end = 0;
        while (end < hooks.size() && hooks[end].id != after)
            ++end;
        if (end == hooks.size())
            return nullptr;
    }
    // With hook 1 on thread A, 2 on B and 3 on A, a search after 3 starts below index 2, skips
    // hook 2 and gives hook 1.
    for (std::size_t i = end; i-- > 0;)
        if (hooks[i].thread == thread)
            return &hooks[i];
    return nullptr;
}

LRESULT runFrom(const Hook* hook, int code, WPARAM wParam, LPARAM lParam)
{
    if (!hook)
        return 0;
    const HOOKPROC procedure = hook->procedure; // the hook may unhook itself meanwhile
    return procedure(code, wParam, lParam);
}

bool validKey(int virtualKey) { return virtualKey > 0 && virtualKey < 256; }

} // namespace

DWORD getCurrentThreadId() { return DWORD(::gettid()); }

HHOOK setWindowsHookEx(int type, HOOKPROC procedure, HINSTANCE, DWORD threadId)
{
    if (type != WH_KEYBOARD || !procedure || threadId == 0)
        return nullptr;
    const uintptr_t id = state().nextId++;
    state().hooks.push_back({id, procedure, threadId});
    return reinterpret_cast<HHOOK>(id);
}

bool unhookWindowsHookEx(HHOOK hook)
{
    std::vector<Hook>& hooks = state().hooks;
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        if (it->id == idOf(hook)) {
            hooks.erase(it);
            return true;
        }
    }
    return false;
}

LRESULT callNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    if (!hook)
        return 0;
    return runFrom(hookBefore(getCurrentThreadId(), idOf(hook)), code, wParam, lParam);
}

SHORT getKeyState(int virtualKey)
{
    if (!validKey(virtualKey))
        return 0;
    const KeyboardState& keyboard = state();
    // Bit 15 is the sign of a SHORT, so a key that is down reads as negative: down and toggled is
    // 0x8001, or -32767.
    return SHORT((keyboard.down[virtualKey] ? 0x8000 : 0) | (keyboard.toggled[virtualKey] ? 1 : 0));
}

void setKeyState(int virtualKey, bool down)
{
    if (!validKey(virtualKey))
        return;
    KeyboardState& keyboard = state();
    // Only a change from up to down toggles; a repeated press of a held key does not.
    if (down && !keyboard.down[virtualKey])
        keyboard.toggled[virtualKey] = !keyboard.toggled[virtualKey];
    keyboard.down[virtualKey] = down;
}

bool injectKey(int virtualKey, bool down, bool peek)
{
    if (!validKey(virtualKey))
        return false;
    KeyboardState& keyboard = state();
    const bool wasDown = keyboard.down[virtualKey];
    uint32_t flags = 1; // repeat count
    // The flags describe the state before this message: pressing Alt itself leaves bit 29 clear,
    // while releasing it sets the bit.
    if (keyboard.down[VK_MENU])
        flags |= 1u << 29;
    if (wasDown)
        flags |= 1u << 30;
    if (!down)
        flags |= 1u << 31;
    // The cast through int32_t makes bit 31 the sign, so a release gives a negative lParam even
    // where LPARAM is wider. Releasing a held key without Alt gives 0xC0000001.
    const LPARAM lParam = LPARAM(int32_t(flags));
    const LRESULT result = runFrom(hookBefore(getCurrentThreadId(), 0), peek ? HC_NOREMOVE : HC_ACTION,
                                   WPARAM(virtualKey), lParam);
    if (peek)
        return result == 0; // a peeked message stays in the queue: no state change
    // A swallowed key still changes the key state; it is only left out of the record of keys that
    // reached the host.
    setKeyState(virtualKey, down);
    if (result != 0)
        return false;
    keyboard.reached.push_back({virtualKey, down});
    return true;
}

bool injectKeyStroke(int virtualKey, bool ctrl, bool shift, bool alt)
{
    const int modifiers[] = {ctrl ? VK_CONTROL : 0, shift ? VK_SHIFT : 0, alt ? VK_MENU : 0};
    for (int modifier : modifiers)
        if (modifier)
            injectKey(modifier, true);
    const bool reached = injectKey(virtualKey, true);
    injectKey(virtualKey, false);
    for (int modifier : modifiers)
        if (modifier)
            injectKey(modifier, false);
    return reached;
}

const std::vector<KeyMessage>& keysReachingHost() { return state().reached; }

void resetKeyboard()
{
    KeyboardState& keyboard = state();
    keyboard.down.fill(false);
    keyboard.toggled.fill(false);
    keyboard.reached.clear();
}

} // namespace cxplat
