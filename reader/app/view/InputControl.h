// Native controls placed on the page (the index view's edit box). An edit
// box stays part of the reader's key routing: its navigation keys reach the
// canvas as input codes instead of moving the caret.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/text/String.h"
#include "platform/WindowTypes.h"

#include <cstdint>

namespace foundation {
class Canvas;
}

namespace reader {

enum InputControlKind : int32_t {
    INPUT_CONTROL_EDIT = 0,
    INPUT_CONTROL_COMBOBOX = 1,
    INPUT_CONTROL_STATIC = 2,
};

constexpr uint32_t INPUT_CONTROL_TEXT_LIMIT = 255;

class InputControl final {
public:
    InputControl() = default;
    ~InputControl() { destroy(); }
    InputControl(const InputControl&) = delete;
    InputControl& operator=(const InputControl&) = delete;

    // A child of the canvas's window with the id as its control id, empty,
    // focused. False (nothing made) for another kind, without a canvas
    // window, or when the window system refuses it.
    bool create(int32_t id, int32_t kind, const foundation::Rect& rect, foundation::Canvas* canvas);
    // The control's text through its parent, in the ANSI page (the String
    // given is converted in place).
    void setText(foundation::String& text);
    void getText(foundation::String& out) const;
    void destroy();

    foundation::Canvas* canvas = nullptr;
    int32_t id = 0;
    platform::HWND window = nullptr;
};

} // namespace reader
