/*
 * Paints the backdrop the tabs share and supplies their tool tips. A tab erases through
 * EraseTabBackground, makes the tips once its child windows exist, and passes its WM_NOTIFY to
 * AnswerToolTip, which fills in the text at the moment a tip is needed.
 */
#include "desktop/ui/TabChrome.h"

#include "desktop/ui/Wnd.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/gfx/Bitmap.h"

namespace desktop {

using namespace platform;

namespace {

constexpr ColorRef kGreyBand = rgb(204, 204, 204);
constexpr ColorRef kBlueBand = rgb(52, 102, 203);
constexpr int kBandWidth = 480;

} // namespace

void EraseTabBackground(HWND tab, const std::shared_ptr<Bitmap>& bitmap, int bitmapTop)
{
    CWindowDC dc(tab, CWindowDC::Erase);
    if (!dc.get())
        return;
    RECT r;
    getClientRect(tab, &r);
    dc->fillRect(PixelRect{0, 0, r.right, r.bottom}, createSolidBrush(rgb(255, 255, 255)));
    if (bitmap) {
        auto source = BitmapSurface(bitmap);
        dc->blit(0, bitmapTop, bitmap->width(), bitmap->height(), *source, 0, 0);
    }
    // The bands go on after the picture, so they cover it wherever it reaches under them.
    dc->fillRect(PixelRect{0, r.bottom - TAB_BAND_HEIGHT, kBandWidth, r.bottom}, createSolidBrush(kBlueBand));
    dc->fillRect(PixelRect{0, 0, kBandWidth, TAB_BAND_HEIGHT}, createSolidBrush(kGreyBand));
}

HWND CreateToolTips(HWND tab, std::initializer_list<HWND> tools)
{
    HWND tips = createWindowEx(0, TOOLTIPS_CLASS, "", 0, 0, 0, 0, 0, tab, 0, nullptr, nullptr);
    if (!tips)
        return nullptr;
    for (HWND tool : tools) {
        TOOLINFO ti;
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = tab;
        // With TTF_IDISHWND the id is the tool's own handle, so the tab gets that handle back in
        // hdr.idFrom when a text is asked for.
        ti.uId = reinterpret_cast<uintptr_t>(tool);
        ti.lpszText = LPSTR_TEXTCALLBACK;
        sendMessage(tips, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    }
    return tips;
}

bool AnswerToolTip(LPARAM lParam, const char* text)
{
    auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
    if (!info || info->hdr.code != TTN_NEEDTEXT || !text)
        return false;
    // The pointer itself is handed over, so the text has to outlive this call.
    info->lpszText = const_cast<char*>(text);
    return true;
}

} // namespace desktop
