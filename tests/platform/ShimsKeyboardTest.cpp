/*
 * Drives the keyboard hook layer with injected keys and checks what hooks see, what the host
 * receives and how key state changes. Each test starts with the hotKeys hook installed on the
 * current thread; it records its calls in gSeen and swallows Ctrl+Z by returning 1 instead of
 * calling the next hook. An injection returns true when the key gets past the hooks and false when
 * one swallows it. The hook handles and records are globals because hook procedures are plain
 * functions without a context argument, so the fixture clears them around every test.
 */
#include "platform/WinShimsKeyboard.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Seen {
    int code;
    int key;
    uint32_t flags;
    bool ctrl;
    bool alt;
};

std::vector<Seen> gSeen;
HHOOK gHotKeys = nullptr;
HHOOK gLogger = nullptr;

// The state is a signed value whose high bit means the key is down, so a held key reads as
// negative.
bool pressed(int key) { return cxplat::getKeyState(key) < 0; }

// Like the edit session's hook: Ctrl+Z (Alt not held) is handled on key-down and not passed on.
LRESULT hotKeys(int code, WPARAM wParam, LPARAM lParam)
{
    // The low 32 bits hold the keystroke details: the repeat count in bits 0 to 15, Alt held in
    // bit 29, the previous state in bit 30 and release in bit 31.
    const auto flags = uint32_t(lParam);
    // Recording comes before any decision, so swallowed, peeked and released keys are listed too.
    gSeen.push_back({code, int(wParam), flags, pressed(VK_CONTROL), pressed(VK_MENU)});
    // Negative codes, peeked messages and releases must not trigger the command, so they go
    // straight down the chain.
    if (code < 0 || code == HC_NOREMOVE || (flags & 0x80000000u))
        return cxplat::callNextHookEx(gHotKeys, code, wParam, lParam);
    if (wParam == 'Z' && pressed(VK_CONTROL) && !pressed(VK_MENU) && !pressed(VK_SHIFT))
        return 1;
    return cxplat::callNextHookEx(gHotKeys, code, wParam, lParam);
}

int gLogged = 0;
LRESULT logger(int code, WPARAM wParam, LPARAM lParam)
{
    ++gLogged;
    return cxplat::callNextHookEx(gLogger, code, wParam, lParam);
}

class ShimsKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cxplat::resetKeyboard();
        gSeen.clear();
        gLogged = 0;
        gHotKeys = cxplat::setWindowsHookEx(WH_KEYBOARD, &hotKeys, nullptr, cxplat::getCurrentThreadId());
        ASSERT_NE(gHotKeys, nullptr);
    }
    void TearDown() override
    {
        // A test that removes this hook itself sets the handle to null, which keeps it from being
        // removed twice.
        if (gHotKeys)
            cxplat::unhookWindowsHookEx(gHotKeys);
        if (gLogger)
            cxplat::unhookWindowsHookEx(gLogger);
        gHotKeys = gLogger = nullptr;
        cxplat::resetKeyboard();
    }
};

TEST_F(ShimsKeyboardTest, AHookSwallowsItsKeysAndPassesTheRestToTheHost)
{
    EXPECT_FALSE(cxplat::injectKeyStroke('Z', true));              // Ctrl+Z: handled
    EXPECT_TRUE(cxplat::injectKeyStroke('Z', true, false, true));  // Ctrl+Alt+Z: the host's
    EXPECT_TRUE(cxplat::injectKeyStroke('Z'));                     // plain Z: the host's
    EXPECT_FALSE(pressed(VK_CONTROL));
    EXPECT_FALSE(pressed('Z'));

    // The hook saw the modifiers held while the key went down, and Alt in the flags.
    bool sawCtrlZ = false, sawCtrlAltZ = false;
    for (const Seen& s : gSeen) {
        // The modifier strokes and the releases are in gSeen as well; only Z going down matters
        // here.
        if (s.key != 'Z' || (s.flags & 0x80000000u))
            continue;
        sawCtrlZ = sawCtrlZ || (s.ctrl && !s.alt);
        sawCtrlAltZ = sawCtrlAltZ || (s.ctrl && s.alt && (s.flags & (1u << 29)));
        EXPECT_EQ(s.flags & 0xFFFF, 1u);
    }
    EXPECT_TRUE(sawCtrlZ);
    EXPECT_TRUE(sawCtrlAltZ);

    // Three strokes were sent and Ctrl+Z was swallowed, so two key-downs remain.
    int zDowns = 0;
    for (const cxplat::KeyMessage& m : cxplat::keysReachingHost())
        zDowns += m.virtualKey == 'Z' && m.down;
    EXPECT_EQ(zDowns, 2);
}

TEST_F(ShimsKeyboardTest, AutoRepeatIsAKeyDownWithThePreviousStateSet)
{
    // This holds Ctrl without running the hook, so the three injections below account for all
    // three records.
    cxplat::setKeyState(VK_CONTROL, true);
    EXPECT_FALSE(cxplat::injectKey('Z', true));
    EXPECT_FALSE(cxplat::injectKey('Z', true)); // held: acts again
    EXPECT_TRUE(cxplat::injectKey('Z', false)); // releases pass on
    ASSERT_EQ(gSeen.size(), 3u);
    // The shift leaves bit 31 and bit 30: 0 is a fresh press, 1 a repeat, and 3 (binary 11) a
    // release of a key that was down.
    EXPECT_EQ(gSeen[0].flags >> 30, 0u);
    EXPECT_EQ(gSeen[1].flags >> 30, 1u); // previous state down, transition 0
    EXPECT_EQ(gSeen[2].flags >> 30, 3u); // release
}

TEST_F(ShimsKeyboardTest, HooksRunNewestFirstAndChainThroughCallNextHook)
{
    gLogger = cxplat::setWindowsHookEx(WH_KEYBOARD, &logger, nullptr, cxplat::getCurrentThreadId());
    cxplat::setKeyState(VK_CONTROL, true);
    // The logger (newest) runs first and passes on to the hot keys, which swallow Ctrl+Z.
    EXPECT_FALSE(cxplat::injectKey('Z', true));
    // One call in each hook shows that the logger's callNextHookEx is what brought the key to
    // hotKeys.
    EXPECT_EQ(gLogged, 1);
    EXPECT_EQ(gSeen.size(), 1u);

    ASSERT_TRUE(cxplat::unhookWindowsHookEx(gHotKeys));
    // A removed handle is no longer valid, so removing it again reports failure.
    EXPECT_FALSE(cxplat::unhookWindowsHookEx(gHotKeys));
    gHotKeys = nullptr;
    // Ctrl is still held, but with hotKeys gone nothing swallows the key. The logger counts it and
    // gSeen stays at one.
    EXPECT_TRUE(cxplat::injectKey('Z', true));
    EXPECT_EQ(gLogged, 2);
    EXPECT_EQ(gSeen.size(), 1u);
}

TEST_F(ShimsKeyboardTest, PeekedMessagesAreSeenWithoutChangingState)
{
    EXPECT_TRUE(cxplat::injectKey(VK_TAB, true, true));
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].code, HC_NOREMOVE);
    EXPECT_FALSE(pressed(VK_TAB));
    EXPECT_TRUE(cxplat::keysReachingHost().empty());
}

TEST_F(ShimsKeyboardTest, OnlyTheInstallingThreadsKeysReachItsHook)
{
    bool reached = false;
    std::thread other([&] { reached = cxplat::injectKey('Z', true); });
    // The join must come before reached and gSeen are read, since the other thread may write both.
    other.join();
    EXPECT_TRUE(reached);
    EXPECT_TRUE(gSeen.empty());

    // The refused cases return null: thread id 0, and a hook type other than WH_KEYBOARD.
    EXPECT_EQ(cxplat::setWindowsHookEx(WH_KEYBOARD, &logger, nullptr, 0), nullptr); // system-wide
    EXPECT_EQ(cxplat::setWindowsHookEx(13, &logger, nullptr, cxplat::getCurrentThreadId()), nullptr);
    EXPECT_EQ(cxplat::callNextHookEx(nullptr, HC_ACTION, 'Z', 0), 0);
}

TEST_F(ShimsKeyboardTest, KeyStateHasTheHighBitWhileDownAndTogglesPerPress)
{
    EXPECT_EQ(cxplat::getKeyState(VK_SHIFT), 0);
    cxplat::setKeyState(VK_SHIFT, true);
    EXPECT_LT(cxplat::getKeyState(VK_SHIFT), 0);
    EXPECT_EQ(cxplat::getKeyState(VK_SHIFT) & 1, 1);
    cxplat::setKeyState(VK_SHIFT, false);
    EXPECT_EQ(cxplat::getKeyState(VK_SHIFT), 1); // up, toggled
    // A code beyond the 256 virtual keys reads as up and untoggled.
    EXPECT_EQ(cxplat::getKeyState(300), 0);
}

} // namespace
