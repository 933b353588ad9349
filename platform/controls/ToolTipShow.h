// Showing a tip next to the pointer (with a display); private.
#pragma once

#include "platform/WindowTypes.h"

#include <string>

namespace platform::controls {

// Shows text (1252) as a tip over hwnd at the pointer; an empty text hides it.
void showToolTip(HWND hwnd, const std::string& text);
// The mouse moved over hwnd (owner thread, before the message goes out):
// entering a tool added with TTF_IDISHWND | TTF_SUBCLASS shows its tip,
// leaving it hides the tip.
void noteHover(HWND hwnd);

} // namespace platform::controls
