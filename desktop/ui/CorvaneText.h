// A label: grey bold Arial text at (1, 1), over nothing, over a bordered
// colour, or over the part of a parent's bitmap it covers.
#pragma once

#include "desktop/ui/Wnd.h"
#include "platform/gfx/Font.h"

#include <string>

namespace desktop {

// The manager's label font: Arial bold at a pixel height.
std::shared_ptr<const platform::Font> CreateLabelFont(int height);

class CCorvaneText : public CWnd {
public:
    bool Create(platform::HWND parent, const std::string& text, const platform::RECT& rect,
        platform::ColorRef background, int fontHeight, bool withBackground);
    void SetText(const std::string& text);
    const std::string& Text() const { return text_; }
    // The parent's bitmap (which it keeps) shows under the text.
    void SetBackgroundBitmap(std::shared_ptr<platform::Bitmap> bitmap);

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void OnPaint();
    bool OnEraseBkgnd();

    std::string text_;
    platform::ColorRef background_ = 0;
    int fontHeight_ = 16;
    bool withBackground_ = false;
    std::shared_ptr<platform::Bitmap> bitmap_;
    platform::RECT rect_;
};

} // namespace desktop
