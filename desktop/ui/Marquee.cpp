/*
 * Draws one line of text into a memory bitmap and copies it to the window, with the text one pixel
 * further left at each paint. SetText measures the message and starts the timer when it is too
 * long; once the pause is over, each tick asks for a paint, and the paint moves the offset and
 * begins the cycle again at the end. The scrolling flag and the clock are shared by the whole
 * program, not kept per window.
 */
#include "desktop/ui/Marquee.h"

#include "desktop/ui/CorvaneText.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Font.h"

#include <chrono>
#include <cstring>

namespace desktop {

using namespace platform;

namespace {

const std::string kFiller(40, ' ');
bool g_scrolling = false;

int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CCorvaneMarquee::Clock g_clock = &steadyNow;

// The system's button colours as the manager's controls draw them.
constexpr ColorRef kButtonShadow = rgb(128, 128, 128);
constexpr ColorRef kButtonFace = rgb(212, 208, 200);

} // namespace

bool CCorvaneMarquee::IsScrolling()
{
    return g_scrolling;
}

void CCorvaneMarquee::SetClock(Clock clock)
{
    g_clock = clock ? clock : &steadyNow;
}

bool CCorvaneMarquee::Create(const RECT& rect, HWND parent, int id)
{
    white_ = createPen(PS_SOLID, 1, rgb(255, 255, 255));
    black_ = createPen(PS_SOLID, 1, rgb(0, 0, 0));
    shadow_ = createPen(PS_SOLID, 1, kButtonShadow);
    face_ = createPen(PS_SOLID, 1, kButtonFace);
    font_ = CreateLabelFont(16);
    return CWnd::Create("", WS_VISIBLE, rect, parent, id);
}

void CCorvaneMarquee::SetText(const std::string& message)
{
    offset_ = 0;
    message_ = message;
    shown_ = message + kFiller;
    // The timer of the previous message has to go first, or a short text after a long one would
    // keep scrolling.
    if (g_scrolling) {
        killTimer(m_hWnd, MARQUEE_TIMER_ID);
        g_scrolling = false;
    }
    // A message of 55 characters may still stand, one of 56 scrolls whatever its width. Without a
    // window no timer is set.
    if ((message.size() > MARQUEE_STILL_LENGTH || !FitsTheLine(message)) && m_hWnd) {
        setTimer(m_hWnd, MARQUEE_TIMER_ID, MARQUEE_TIMER_MS, nullptr);
        g_scrolling = true;
    }
    Invalidate();
    start_ = g_clock();
}

// A short message in wide letters (a card's title in capitals) would be cut
// standing still.
bool CCorvaneMarquee::FitsTheLine(const std::string& message) const
{
    if (!font_ || !m_hWnd)
        return true;
    const RECT r = GetClientRect();
    return font_->extent(message.data(), message.size()).cx + 2 * TEXT_MARGIN <= r.right;
}

void CCorvaneMarquee::OnTimer()
{
    if ((g_clock() - start_) * 0.001 > MARQUEE_PAUSE_MS * 0.001)
        Invalidate();
}

void CCorvaneMarquee::DrawFrame(Surface& dc, const RECT& r)
{
    const int l = r.left, t = r.top, rr = r.right, b = r.bottom;
    auto line = [&dc](const Pen& pen, PixelPoint a, PixelPoint m, PixelPoint z) {
        dc.selectPen(pen);
        const PixelPoint points[3] = {a, m, z};
        dc.polyline(points, 3);
    };
    line(shadow_, {l, b - 2}, {l, t}, {rr - 1, t});
    line(white_, {rr - 1, t}, {rr - 1, b - 1}, {l - 1, b - 1});
    line(face_, {rr - 2, t + 1}, {rr - 2, b - 2}, {l, b - 2});
    line(black_, {rr - 3, t + 1}, {l + 1, t + 1}, {l + 1, b - 2});
}

void CCorvaneMarquee::OnPaint()
{
    CWindowDC dc(m_hWnd, CWindowDC::Paint);
    // A message of 60 characters runs until the offset is -421, below -(7 * 60); it then returns
    // to 0, and the new start time makes the pause apply again.
    if (offset_ < -(MARQUEE_CHAR_PIXELS * int(message_.size()))) {
        start_ = g_clock();
        offset_ = 0;
    }
    const RECT r = GetClientRect();
    auto memory = Surface::createCompatible();
    auto bitmap = Bitmap::createCompatible(r.right > 0 ? r.right : 1, r.bottom > 0 ? r.bottom : 1);
    memory->selectBitmap(bitmap);
    memory->fillRect(PixelRect{0, 0, r.right, r.bottom}, createSolidBrush(rgb(255, 255, 255)));
    memory->selectFont(font_);
    memory->setBkMode(TRANSPARENT);
    memory->setTextColor(rgb(0, 0, 0));
    memory->textOut(offset_ + TEXT_MARGIN, TEXT_MARGIN, shown_.c_str(), int(shown_.size()));
    offset_ -= 1;
    // Drawn after the text, so that the frame covers letters sliding past the edges.
    DrawFrame(*memory, r);
    if (dc.get())
        dc->blit(0, 0, r.right, r.bottom, *memory, 0, 0);
}

LRESULT CCorvaneMarquee::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == MARQUEE_TIMER_ID) {
            OnTimer();
            return 0;
        }
        break;
    case WM_PAINT:
        OnPaint();
        return 0;
    // OnPaint fills the whole client area, so erasing first would only add flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_DESTROY:
        if (g_scrolling) {
            killTimer(m_hWnd, MARQUEE_TIMER_ID);
            g_scrolling = false;
        }
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

} // namespace desktop
