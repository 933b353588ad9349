// Test hooks of the window system: input injected through the window's Qt
// widget (so it takes the same road as real input), the back buffer and the
// presented picture, and a screen size that does not depend on the display.
#pragma once

#include "platform/WindowTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

enum class MouseButton { Left, Right, Middle };

enum : uint32_t {
    ModShift = 1,
    ModControl = 2,
    ModAlt = 4,
};

// Points are in the client coordinates of hwnd's top-level window. The
// window must be shown. False when it has no widget.
bool mousePress(HWND hwnd, int32_t x, int32_t y, MouseButton button, uint32_t modifiers = 0);
bool mouseRelease(HWND hwnd, int32_t x, int32_t y, MouseButton button, uint32_t modifiers = 0);
bool mouseDoubleClick(HWND hwnd, int32_t x, int32_t y, MouseButton button, uint32_t modifiers = 0);
// heldButtons: a mask of 1 << MouseButton.
bool mouseMove(HWND hwnd, int32_t x, int32_t y, uint32_t heldButtons = 0, uint32_t modifiers = 0);
// delta in the wheel's units, 120 a notch, positive away from the user.
bool wheel(HWND hwnd, int32_t x, int32_t y, int32_t delta, uint32_t modifiers = 0);
// text: what the key types, in 1252 (null or empty: nothing).
bool keyPress(HWND hwnd, uint32_t virtualKey, const char* text = nullptr, uint32_t modifiers = 0);
bool keyRelease(HWND hwnd, uint32_t virtualKey, uint32_t modifiers = 0);
// Local files (paths in 1252) dropped at a point.
bool dropFiles(HWND hwnd, const std::vector<std::string>& paths, int32_t x, int32_t y);
// The user (or the window manager) moves and sizes the window's widget;
// client is the new client area on the screen.
bool moveByUser(HWND hwnd, const RECT& client);
// The close button of the window's frame.
bool pressCloseButton(HWND hwnd);
// Where the menu bar drawn for the window shows its item at position, in
// client coordinates (so above 0); empty without a drawn bar or item.
RECT menuBarItemRect(HWND hwnd, int32_t position);
// The user clicks the enabled item with this text ('&' included) in the
// menu that is open (one a click on the menu bar opened). False when no
// menu is open or it has no such item.
bool clickOpenMenuItem(const char* text);

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels; // 0xFFRRGGBB, rows top down
    uint32_t pixel(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height ? pixels[size_t(y) * size_t(width) + size_t(x)] : 0;
    }
};

// What the window has drawn (its top-level back buffer).
Image backBuffer(HWND hwnd);
// What its widget shows, painted by Qt.
Image presentedImage(HWND hwnd);
// What the screen shows in a rectangle (a real display: the server's
// pixels, other windows included).
Image screenImage(const RECT& area);
// Waits until the GUI thread has done the work queued for it so far.
bool flushPresenter();
// The programs this process starts afterwards run every window timer with
// at most this period (through the environment); nullopt ends it.
void limitChildTimers(std::optional<uint32_t> ms);
// Screen size for getSystemMetrics; 0, 0 goes back to the real screen.
void setScreenSize(int32_t width, int32_t height);

} // namespace platform::testing
