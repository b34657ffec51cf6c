/*
 * Turns key messages on the host's user-interface thread into edit-session commands. The hook
 * procedure hands a message to handle, which finds the active part's session, compares the key and
 * its modifiers with a fixed table and lets run carry out the match. A handled key stops here;
 * others go on to the next hook through the shared hook handle.
 */
#include "addin/SessionHotKeys.h"

#include "addin/ActiveDocument.h"
#include "addin/AddinOptions.h"
#include "addin/ComBoundary.h"
#include "addin/EditSession.h"
#include "addin/SwMouse.h"
#include "addin/SwPartDoc.h"
#include "platform/ComPtr.h"

#include <cstdint>

namespace {

struct cxHotKey {
    uint8_t virtualKey;
    uint8_t ctrl;
    uint8_t alt;
    uint8_t shift;
};

enum class Action { BoxMode, Nothing, Redo, Undo, EdgeMode, FaceMode, TriadAlign, GripMode, Zebra };

struct HotKeyEntry {
    cxHotKey key;
    Action action;
};

// Modifiers have to match exactly, so one key can carry several actions: 0x5A is Undo with ctrl,
// Redo with ctrl and shift, and Zebra with shift alone. An entry with Action::Nothing still counts
// as handled, which keeps that combination from the host.
constexpr HotKeyEntry kHotKeys[] = {
    {{0x09, 0, 0, 0}, Action::BoxMode},  {{0x42, 1, 0, 0}, Action::Nothing},    {{0x51, 1, 0, 0}, Action::Nothing},
    {{0x59, 1, 0, 0}, Action::Redo},     {{0x5A, 1, 0, 0}, Action::Undo},       {{0x5A, 1, 0, 1}, Action::Redo},
    {{0x45, 0, 0, 1}, Action::EdgeMode}, {{0x46, 0, 0, 1}, Action::FaceMode},   {{0x54, 0, 0, 1}, Action::TriadAlign},
    {{0x56, 0, 0, 1}, Action::GripMode}, {{0x5A, 0, 0, 1}, Action::Zebra},
};

bool held(int key) { return cxplat::getKeyState(key) < 0; }

void run(Action action, cxEditSession& session, cxAddinOptions& options)
{
    switch (action) {
    case Action::BoxMode:
        options.ToggleBoxMode();
        break;
    case Action::Nothing:
        break;
    case Action::Redo:
        session.Redo();
        break;
    case Action::Undo:
        session.Undo(1);
        break;
    case Action::EdgeMode:
        options.SetEditMode(1);
        break;
    case Action::FaceMode:
        options.SetEditMode(2);
        break;
    case Action::GripMode:
        options.SetEditMode(3);
        break;
    case Action::Zebra:
        options.ToggleZebra();
        break;
    case Action::TriadAlign:
        options.TriadAlign = !options.TriadAlign;
        // The option flips with or without a current session, and the refresh follows the flip so
        // that it runs with the new value in place.
        if (g_CurrentSession) {
            g_CurrentSession->UpdateTriadAxes();
            g_CurrentSession->RefreshPageControls();
        }
        break;
    }
}

// Whether the hook handled the key (the host then never sees it).
bool handle(WPARAM virtualKey, LPARAM flags)
{
    const bool ctrl = held(VK_CONTROL), shift = held(VK_SHIFT), alt = held(VK_MENU);
    if (flags & (LPARAM(1) << 31))
        return false; // a release
    const auto partDoc = cxplat::ComPtr<cxSwPartDoc>::adopt(GetActivePartDoc());
    cxAddinOptions* options = cxAddinOptions::GetInstance();
    if (!partDoc || !partDoc->mSession || !options)
        return false;
    cxEditSession& session = *partDoc->mSession;
    for (const HotKeyEntry& entry : kHotKeys) {
        const cxHotKey& key = entry.key;
        if (key.virtualKey == virtualKey && bool(key.ctrl) == ctrl && bool(key.alt) == alt && bool(key.shift) == shift) {
            run(entry.action, session, *options);
            return true;
        }
    }
    // Escape is taken only while something is selected, so with an empty selection the host still
    // gets it.
    if (virtualKey == VK_ESCAPE && HostAllowsSessionInput() == 1 && !session.mSelection.empty()) {
        session.ClearSelection();
        return true;
    }
    return false;
}

} // namespace

HHOOK& SessionHookHandle()
{
    static HHOOK hook = nullptr;
    return hook;
}

LRESULT SessionKeyboardHook(int code, WPARAM wParam, LPARAM lParam)
{
    // A negative code has to be passed on unprocessed, and HC_NOREMOVE marks a message that was
    // only peeked at; acting on it would run the command again once the message is really removed.
    if (code >= 0 && code != HC_NOREMOVE) {
        bool handled = false;
        // A hook must not let a failure reach the host's message loop.
        GuardComCall("SessionKeyboardHook", [&]() -> HRESULT {
            handled = handle(wParam, lParam);
            return S_OK;
        });
        if (handled)
            return 1;
    }
    return cxplat::callNextHookEx(SessionHookHandle(), code, wParam, lParam);
}
