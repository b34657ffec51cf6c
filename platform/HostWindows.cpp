/*
 * Simulates a screen as a stack of rectangles, bottom first, with one active window at most. The
 * functions share a single Screen and take no lock, so calls must not overlap between threads. New
 * and raised windows go to the end of the stack, and the hit test searches from there.
 */
#include "platform/HostWindows.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace cxplat {

namespace {

struct WindowRecord {
    HWND handle = nullptr;
    LONG left = 0, top = 0, width = 0, height = 0;
};

struct Screen {
    std::vector<WindowRecord> stack; // bottom first
    // Counts up and is not reused until a reset, so the handle of a destroyed window finds
    // nothing.
    uintptr_t nextHandle = 0x100;
    HWND active = nullptr;
};

Screen& screen()
{
    static Screen instance;
    return instance;
}

// Gives the end for an unknown or null handle; the iterator holds only until the stack next
// changes.
std::vector<WindowRecord>::iterator find(HWND window)
{
    auto& stack = screen().stack;
    return std::find_if(stack.begin(), stack.end(), [window](const WindowRecord& r) { return r.handle == window; });
}

// Right and bottom edges lie outside: left 10 and width 5 cover x from 10 to 14.
bool contains(const WindowRecord& r, POINT p)
{
    // 64-bit sums: rectangles near the ends of the LONG range must not wrap.
    return p.x >= r.left && p.y >= r.top && int64_t(p.x) < int64_t(r.left) + r.width
           && int64_t(p.y) < int64_t(r.top) + r.height;
}

} // namespace

HWND createHostWindow(LONG left, LONG top, LONG width, LONG height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    Screen& s = screen();
    const HWND handle = reinterpret_cast<HWND>(s.nextHandle++);
    s.stack.push_back(WindowRecord{handle, left, top, width, height});
    return handle;
}

bool destroyHostWindow(HWND window)
{
    const auto found = find(window);
    if (found == screen().stack.end())
        return false;
    screen().stack.erase(found);
    if (screen().active == window)
        screen().active = nullptr;
    return true;
}

bool moveHostWindow(HWND window, LONG left, LONG top, LONG width, LONG height)
{
    const auto found = find(window);
    if (found == screen().stack.end() || width <= 0 || height <= 0)
        return false;
    *found = WindowRecord{window, left, top, width, height};
    return true;
}

bool bringHostWindowToTop(HWND window)
{
    const auto found = find(window);
    if (found == screen().stack.end())
        return false;
    // Copied first, because erasing invalidates the iterator.
    const WindowRecord record = *found;
    screen().stack.erase(found);
    screen().stack.push_back(record);
    return true;
}

// Handles start over too, so one kept from before may come to name a new window.
void resetHostWindows() { screen() = Screen(); }

bool clientToScreen(HWND window, POINT* point)
{
    const auto found = find(window);
    if (!point || found == screen().stack.end())
        return false;
    // A window has no frame here: with left at 100, client x 20 becomes 120.
    point->x = static_cast<LONG>(int64_t(point->x) + found->left);
    point->y = static_cast<LONG>(int64_t(point->y) + found->top);
    return true;
}

HWND windowFromPoint(POINT point)
{
    const auto& stack = screen().stack;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (contains(*it, point))
            return it->handle;
    return nullptr;
}

HWND getActiveWindow() { return screen().active; }

void setActiveWindow(HWND window)
{
    // An unknown handle leaves no window active; the stacking order does not change.
    screen().active = find(window) != screen().stack.end() ? window : nullptr;
}

} // namespace cxplat
