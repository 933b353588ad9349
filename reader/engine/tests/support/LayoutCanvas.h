// The layout tests' canvas: a hidden window's canvas whose fonts are all
// the test font (every character a box of half the cell's width), so that
// measured widths and line positions are exact; or, for benches of what a
// reader pays, all one system face.
#pragma once

#include "foundation/ui/Canvas.h"

#include "platform/Window.h"
#include "platform/gfx/Font.h"

#include <string>

namespace engine::testing {

class TestFontTable : public foundation::FontNameTable {
public:
    bool fontEntry(uint32_t index, bool& isBitmapFont, std::string& name) const override
    {
        if (index == 0)
            return false;
        isBitmapFont = false;
        name = face;
        return true;
    }
    bool clearTypeEnabled() const override { return false; }

    std::string face = platform::TEST_FONT_FACE;
};

class LayoutCanvas {
public:
    // With a face (a system one) every font is that face instead.
    explicit LayoutCanvas(int32_t width = 640, int32_t height = 480, const char* face = nullptr)
        : testFont_(face == nullptr)
    {
        if (face)
            fonts.face = face;
        else
            platform::setTestFontForAll(true);
        static bool registered = false;
        if (!registered) {
            platform::WNDCLASS wc;
            wc.lpfnWndProc = platform::defWindowProc;
            wc.lpszClassName = "Layout Test Window";
            platform::registerClass(wc);
            registered = true;
        }
        window_ = platform::createWindowEx(0, "Layout Test Window", "layout", platform::WS_POPUP, 0, 0, width, height,
                                           nullptr, 0, nullptr, nullptr);
        canvas.setWindow(window_);
    }
    ~LayoutCanvas()
    {
        canvas.setWindow(nullptr);
        if (window_ && platform::isWindow(window_))
            platform::destroyWindow(window_);
        if (testFont_)
            platform::setTestFontForAll(false);
    }
    LayoutCanvas(const LayoutCanvas&) = delete;
    LayoutCanvas& operator=(const LayoutCanvas&) = delete;

    bool ready() const { return window_ != nullptr; }
    platform::HWND window() const { return window_; }

    TestFontTable fonts;
    foundation::Canvas canvas{&fonts};

private:
    bool testFont_;
    platform::HWND window_ = nullptr;
};

} // namespace engine::testing
