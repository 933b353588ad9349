// One top-level reader window around its ReaderWindow: the window
// procedure hands keys, characters, the wheel and drops to the canvas and
// the view, mouse input to the canvas, sizes to the controller.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/text/String.h"
#include "foundation/ui/WindowElement.h"
#include "platform/WindowTypes.h"

namespace reader {

class ReaderWindow;

constexpr const char* READER_WINDOW_CLASS = "Inkvale Reader";
constexpr uint32_t MESSAGE_TOGGLE_FULL_SCREEN = 0x8001;
constexpr uint32_t MESSAGE_LEAVE_FULL_SCREEN = 0x8002;
constexpr uint32_t COMMAND_CLOSE_WINDOW = 40079;

// The reader's code for a key of the main window (shift and ctrl as held);
// false for keys that do nothing.
bool frameKeyInput(uint32_t virtualKey, bool shift, bool ctrl, foundation::InputEvent& out);

// The menu command a key of the main window runs (Ctrl+O open, Ctrl+F
// search, Ctrl+G go to page, Ctrl+C copy, Ctrl+plus and Ctrl+minus the font
// size, F11 full screen); -1 for the other keys.
int32_t frameKeyCommand(uint32_t virtualKey, bool shift, bool ctrl);

class ReaderFrame {
public:
    explicit ReaderFrame(ReaderWindow* window) : readerWindow(window) {}
    ReaderFrame() = default;
    virtual ~ReaderFrame() = default;
    ReaderFrame(const ReaderFrame&) = delete;
    ReaderFrame& operator=(const ReaderFrame&) = delete;

    virtual void onCreate();
    virtual void onClose();
    virtual void onKeyDown(uint32_t virtualKey);
    virtual void onPaint();
    virtual void onButtonDown(const foundation::Point& p);
    virtual void onButtonUp(const foundation::Point& p);
    virtual void onMouseMove(bool leftHeld, const foundation::Point& p);
    virtual void setFullScreen(bool /*leaveOnly*/) {}
    virtual void onDropFiles(platform::HDROP drop);
    virtual void onGetMinMaxInfo(platform::LPARAM /*info*/) {}
    virtual void onSize();
    virtual void switchSkin(int32_t /*index*/) {}
    virtual bool onNcPaint() { return false; }
    virtual bool onNcButton(const foundation::Point& /*p*/, platform::WPARAM /*hitCode*/) { return false; }

    bool create(const foundation::Rect& rect, const char* title, bool resize, bool topmost);
    void setTitle(foundation::String& text);
    bool showAndNavigate(const foundation::ByteString& location, bool maximise, bool noFallback);
    // The event to the canvas; its answer.
    bool deliver(foundation::InputEvent event);

    platform::HWND window = nullptr;
    uint8_t resizeContent = 1;
    uint8_t customFrame = 0;
    ReaderWindow* readerWindow = nullptr;
};

platform::LRESULT readerWindowProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                   platform::LPARAM lParam);

} // namespace reader
