// The black frame of the main window in full screen: the sizing border and
// caption lie outside the screen, and the caption's right end carries a
// mark where a click leaves full screen.
#pragma once

#include "platform/WindowTypes.h"

#include <cstdint>
#include <memory>

namespace platform {
class Bitmap;
}

namespace reader {

// Bitmap 198: the mark of the leave area, drawn here.
constexpr int32_t LEAVE_MARK_WIDTH = 70;
constexpr int32_t LEAVE_MARK_HEIGHT = 19;
std::shared_ptr<platform::Bitmap> leaveMarkBitmap();

// Paints the frame into the window's own frame buffer and shows it; false
// when the window has no frame buffer.
bool paintFullScreenFrame(platform::HWND window);

} // namespace reader
