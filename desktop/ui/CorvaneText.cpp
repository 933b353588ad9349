/*
 * Draws label text broken into lines and sizes the label window to hold them. FitHeight and
 * OnPaint both build the font from fontHeight_ and wrap at the width less 2, so the lines counted
 * are the lines drawn; a change to one must be made in the other. The background is painted apart
 * from the text, in the erase step, and the text is then drawn transparently over it.
 */
#include "desktop/ui/CorvaneText.h"

#include "platform/Message.h"
#include "platform/Window.h"

#include <algorithm>
#include <cstring>

namespace desktop {

using namespace platform;

std::shared_ptr<const Font> CreateLabelFont(int height)
{
    FontDescription d;
    d.height = height;
    d.weight = FW_BOLD;
    std::strcpy(d.faceName, "Arial");
    return Font::create(d);
}

// Adds words to a line while the longer line still fits. A doubled blank yields an empty word, so
// "a  b" keeps both blanks when it fits on one line, while blanks at the start of the text are
// dropped.
std::vector<std::string> WrapLabelText(const Font& font, const std::string& text, int width)
{
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        const size_t blank = text.find(' ', at);
        const std::string word = text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        at = blank == std::string::npos ? text.size() : blank + 1;
        const std::string longer = line.empty() ? word : line + " " + word;
        // An empty line takes any word, however wide, so a word that is too long still gets
        // placed.
        if (line.empty() || font.extent(longer.data(), longer.size()).cx <= width) {
            line = longer;
        } else {
            lines.push_back(line);
            line = word;
        }
    }
    // Empty text gives one empty line, so the result has at least one entry.
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

int LabelWidth(const std::string& text, int fontHeight)
{
    const auto font = CreateLabelFont(fontHeight);
    // The 2 pixels are those the wrapping takes off again: text 100 wide gives 102, wraps at 100
    // and stays on one line. Without a font the width is 0.
    return font ? int(font->extent(text.data(), text.size()).cx) + 2 : 0;
}

bool CCorvaneText::Create(HWND parent, const std::string& text, const RECT& rect, ColorRef background,
    int fontHeight, bool withBackground)
{
    // The fields are set before the window exists, so that a message handled during its creation
    // finds them filled.
    text_ = text;
    background_ = background;
    fontHeight_ = fontHeight;
    withBackground_ = withBackground;
    rect_ = rect;
    if (!CWnd::Create("", WS_VISIBLE, rect, parent, 0))
        return false;
    FitHeight();
    return true;
}

void CCorvaneText::SetText(const std::string& text)
{
    text_ = text;
    FitHeight();
    Invalidate();
}

void CCorvaneText::FitHeight()
{
    const auto font = CreateLabelFont(fontHeight_);
    // Before Create there is no window to size; the text is kept and Create fits it later.
    if (!font || !m_hWnd)
        return;
    const int width = rect_.right - rect_.left;
    const int need = int(WrapLabelText(*font, text_, width - 2).size()) * font->metrics().height + 2;
    // rect_ keeps the size given to Create, so that height is the least. With a font line of 16,
    // three lines need 50 and a 20 high label becomes 50; a later one-line text needs 18 and
    // brings it back to 20.
    const int height = std::max(int(rect_.bottom - rect_.top), need);
    setWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CCorvaneText::SetBackgroundBitmap(std::shared_ptr<Bitmap> bitmap)
{
    bitmap_ = std::move(bitmap);
    Invalidate();
}

bool CCorvaneText::OnEraseBkgnd()
{
    CWindowDC dc(m_hWnd, CWindowDC::Erase);
    if (!dc.get())
        return true;
    const RECT r = GetClientRect();
    if (!bitmap_) {
        dc->fillRect(PixelRect{0, 0, r.right, r.bottom}, createSolidBrush(background_));
        const Pen black = createPen(PS_SOLID, 1, rgb(0, 0, 0));
        const Pen white = createPen(PS_SOLID, 1, rgb(255, 255, 255));
        dc->selectPen(black);
        const PixelPoint topLeft[3] = {{0, r.bottom - 1}, {0, 0}, {r.right, 0}};
        dc->polyline(topLeft, 3);
        dc->selectPen(white);
        const PixelPoint bottomRight[3] = {{r.right - 1, 1}, {r.right - 1, r.bottom - 1}, {0, r.bottom - 1}};
        dc->polyline(bottomRight, 3);
    } else {
        auto source = BitmapSurface(bitmap_);
        // The label's place in the parent is the offset into the bitmap, so the picture runs on
        // without a seam: a label at (30, 200) copies from (30, 200). At most 400 by 400 pixels
        // are covered.
        dc->blit(0, 0, 400, 400, *source, rect_.left, rect_.top);
    }
    return true;
}

void CCorvaneText::OnPaint()
{
    CWindowDC dc(m_hWnd, CWindowDC::Paint);
    if (!dc.get())
        return;
    const auto font = CreateLabelFont(fontHeight_);
    if (!font)
        return;
    dc->selectFont(font);
    // Keeps the erased background visible between the letters.
    dc->setBkMode(TRANSPARENT);
    dc->setTextColor(rgb(100, 100, 100));
    const RECT r = GetClientRect();
    int y = 1;
    for (const std::string& line : WrapLabelText(*font, text_, r.right - 2)) {
        dc->textOut(1, y, line.c_str(), int(line.size()));
        y += font->metrics().height;
    }
}

LRESULT CCorvaneText::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        // Without a background the base class answers the erase message, even if a bitmap was set.
        if (!withBackground_)
            break;
        return OnEraseBkgnd();
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

} // namespace desktop
