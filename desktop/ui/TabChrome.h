// What the tabs share: their background (white, the tab's picture, a blue
// band along the bottom and a grey one along the top) and tool tips over
// their buttons whose texts the tab gives when asked.
#pragma once

#include "platform/WindowTypes.h"

#include <initializer_list>
#include <memory>

namespace platform {
class Bitmap;
}

namespace desktop {

inline constexpr int TAB_BAND_HEIGHT = 15;

// For WM_ERASEBKGND: the picture is drawn at (0, bitmapTop).
void EraseTabBackground(platform::HWND tab, const std::shared_ptr<platform::Bitmap>& bitmap, int bitmapTop);
// A tool tip window of the tab watching the tools (child windows); their
// texts are asked of the tab with TTN_NEEDTEXT.
platform::HWND CreateToolTips(platform::HWND tab, std::initializer_list<platform::HWND> tools);
// Answers a WM_NOTIFY of TTN_NEEDTEXT with text; false for another
// notification or without a text.
bool AnswerToolTip(platform::LPARAM lParam, const char* text);

} // namespace desktop
