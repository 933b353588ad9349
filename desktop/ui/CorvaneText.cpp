#include "desktop/ui/CorvaneText.h"

#include "platform/Message.h"
#include "platform/Window.h"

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

bool CCorvaneText::Create(HWND parent, const std::string& text, const RECT& rect, ColorRef background,
    int fontHeight, bool withBackground)
{
    text_ = text;
    background_ = background;
    fontHeight_ = fontHeight;
    withBackground_ = withBackground;
    rect_ = rect;
    return CWnd::Create("", WS_VISIBLE, rect, parent, 0);
}

void CCorvaneText::SetText(const std::string& text)
{
    text_ = text;
    Invalidate();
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
        dc->blit(0, 0, 400, 400, *source, rect_.left, rect_.top);
    }
    return true;
}

void CCorvaneText::OnPaint()
{
    CWindowDC dc(m_hWnd, CWindowDC::Paint);
    if (!dc.get())
        return;
    dc->selectFont(CreateLabelFont(fontHeight_));
    dc->setBkMode(TRANSPARENT);
    dc->setTextColor(rgb(100, 100, 100));
    dc->textOut(1, 1, text_.c_str(), int(text_.size()));
}

LRESULT CCorvaneText::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        if (!withBackground_)
            break;
        return OnEraseBkgnd();
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

} // namespace desktop
