// A label: grey bold Arial text from (1, 1), over nothing, over a bordered
// colour, or over the part of a parent's bitmap it covers. Its text is
// broken at blanks into lines that fit its width, and the label grows as
// tall as they need, so no text is ever cut at its edge.
#pragma once

#include "desktop/ui/Wnd.h"
#include "platform/gfx/Font.h"

#include <string>
#include <vector>

namespace desktop {

// The manager's label font: Arial bold at a pixel height.
std::shared_ptr<const platform::Font> CreateLabelFont(int height);
// The lines of text at the font within width pixels, broken at blanks (a
// word wider than that stands on a line of its own).
std::vector<std::string> WrapLabelText(const platform::Font& font, const std::string& text, int width);
// The width a one-line label of the text needs at the font height.
int LabelWidth(const std::string& text, int fontHeight);

class CCorvaneText : public CWnd {
public:
    bool Create(platform::HWND parent, const std::string& text, const platform::RECT& rect,
        platform::ColorRef background, int fontHeight, bool withBackground);
    void SetText(const std::string& text);
    const std::string& Text() const { return text_; }
    int FontHeight() const { return fontHeight_; }
    // The parent's bitmap (which it keeps) shows under the text.
    void SetBackgroundBitmap(std::shared_ptr<platform::Bitmap> bitmap);

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void OnPaint();
    bool OnEraseBkgnd();
    // Grows the label to the height its lines need.
    void FitHeight();

    std::string text_;
    platform::ColorRef background_ = 0;
    int fontHeight_ = 16;
    bool withBackground_ = false;
    std::shared_ptr<platform::Bitmap> bitmap_;
    platform::RECT rect_;
};

} // namespace desktop
