/*
 * Puts its own window procedures in front of those of the status bar and of a progress pane inside
 * it. The static procedures find their object through a map keyed by window handle, then paint
 * themselves or pass the message on to the saved base procedure. Create comes first, and Setup
 * then loads the bitmap that is copied over the bar. InitProgress makes the pane when there is
 * none, SetProgress and StepProgress move it, and EndProgress destroys it.
 */
#include "desktop/ui/StatusBar.h"

#include "desktop/ui/CorvaneText.h"
#include "desktop/ui/Wnd.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/gfx/Bitmap.h"

#include <map>
#include <mutex>

namespace desktop {

using namespace platform;

namespace {

constexpr int kPaneBitmap = 129;

// The bar and its progress pane find their object here (GUI thread only).
std::map<HWND, CMyStatusBar*>& owners()
{
    static std::map<HWND, CMyStatusBar*> map;
    return map;
}

CMyStatusBar* ownerOf(HWND hwnd)
{
    // Uses find, since operator[] would add a null entry for each unknown window.
    auto it = owners().find(hwnd);
    return it == owners().end() ? nullptr : it->second;
}

} // namespace

// A window that outlives the object still has the static procedure installed; without its map
// entry it falls back to defWindowProc instead of reaching a dead object.
CMyStatusBar::~CMyStatusBar()
{
    owners().erase(bar_);
    owners().erase(progress_);
}

bool CMyStatusBar::Create(HWND parent)
{
    bar_ = createWindowEx(0, STATUSCLASSNAME, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
        STATUS_BAR_ID, nullptr, nullptr);
    if (!bar_)
        return false;
    // Entered before the procedure is replaced, so that barProc finds its owner from the first
    // message on.
    owners()[bar_] = this;
    barBase_ = reinterpret_cast<WNDPROC>(setWindowLongPtr(bar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&barProc)));
    // One pane, the separator, over the whole bar.
    const int32_t edges[1] = {-1};
    sendMessage(bar_, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(edges));
    return true;
}

int CMyStatusBar::Height() const
{
    RECT r;
    return bar_ && getClientRect(bar_, &r) ? r.bottom : 0;
}

void CMyStatusBar::Setup()
{
    sendMessage(bar_, SB_SETBKCOLOR, 0, LPARAM(rgb(0, 0, 0)));
    pane_ = LoadBitmap(kPaneBitmap);
    invalidateRect(bar_, nullptr, true);
}

void CMyStatusBar::InitProgress(int lower, int upper)
{
    // A pane that is already shown is kept, and only its range and position start afresh.
    if (!progress_) {
        progress_ = createStatusProgressPane(bar_, 0);
        if (!progress_)
            return;
        owners()[progress_] = this;
        progressBase_ = reinterpret_cast<WNDPROC>(
            setWindowLongPtr(progress_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&progressProc)));
    }
    lower_ = lower;
    upper_ = upper;
    position_ = lower;
    invalidateRect(progress_, nullptr, true);
}

void CMyStatusBar::SetProgress(int position)
{
    if (!progress_)
        return;
    position_ = position;
    invalidateRect(progress_, nullptr, true);
    // Paints at once, so the new position shows even if the caller does not return to the message
    // loop for a while.
    updateWindow(progress_);
}

void CMyStatusBar::StepProgress()
{
    if (!progress_)
        return;
    // The bar wraps to its start once it passes the end, as a stepped bar does.
    position_ += PROGRESS_STEP;
    // In a range of 0 to 100, a step from 95 gives 105 and wraps to 5, while exactly 100 stays as
    // a full bar. The inner test keeps the modulo from dividing by zero when the range is empty.
    if (position_ > upper_)
        position_ = lower_ + (position_ - upper_) % (upper_ - lower_ > 0 ? upper_ - lower_ : 1);
    invalidateRect(progress_, nullptr, true);
}

void CMyStatusBar::EndProgress()
{
    if (!progress_)
        return;
    // The entry goes first, so messages sent during the destruction reach defWindowProc and no
    // longer this object.
    owners().erase(progress_);
    destroyWindow(progress_);
    progress_ = nullptr;
    invalidateRect(bar_, nullptr, true);
}

std::string CMyStatusBar::PercentText() const
{
    const int span = upper_ - lower_;
    // Position 21 in a range of 0 to 50 gives 42. An empty range gives 0, and positions outside
    // the range are held at 0 or 100.
    int percent = span > 0 ? (position_ - lower_) * 100 / span : 0;
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    return std::to_string(percent) + "%";
}

void CMyStatusBar::paintBar()
{
    if (!pane_)
        return;
    CWindowDC dc(bar_, CWindowDC::Draw);
    if (!dc.get())
        return;
    const RECT r = [this] {
        RECT c;
        getClientRect(bar_, &c);
        return c;
    }();
    auto source = BitmapSurface(pane_);
    dc->blit(0, 0, r.right, r.bottom, *source, 0, 0);
}

void CMyStatusBar::paintProgress()
{
    CWindowDC dc(progress_, CWindowDC::Paint);
    if (!dc.get())
        return;
    RECT r;
    getClientRect(progress_, &r);
    dc->fillRect(PixelRect{0, 0, r.right, r.bottom}, createSolidBrush(rgb(255, 255, 255)));
    const int span = upper_ - lower_;
    // The product is taken in 64 bits because a large range times the pixel width could exceed an
    // int. Position 50 of 200 in a pane 300 pixels wide fills 75.
    int filled = span > 0 ? int(int64_t(position_ - lower_) * r.right / span) : 0;
    filled = filled < 0 ? 0 : filled > r.right ? r.right : filled;
    dc->fillRect(PixelRect{0, 0, filled, r.bottom}, createSolidBrush(rgb(0, 0, 0)));
    // The percentage in the middle, inverted over the filled part.
    const std::string text = PercentText();
    dc->selectFont(CreateLabelFont(r.bottom > 4 ? r.bottom - 4 : 12));
    dc->setBkMode(TRANSPARENT);
    PixelSize size;
    dc->textExtent(text.c_str(), int(text.size()), size);
    const int x = (r.right - size.cx) / 2, y = (r.bottom - size.cy) / 2;
    dc->setTextColor(rgb(0, 0, 0));
    dc->intersectClipRect(PixelRect{filled, 0, r.right, r.bottom});
    dc->textOut(x, y, text.c_str(), int(text.size()));
    // The first clip must be removed here: intersected with the filled part it would leave
    // nothing, and the white half of the text would be missing.
    dc->selectClipRegion(nullptr);
    dc->setTextColor(rgb(255, 255, 255));
    dc->intersectClipRect(PixelRect{0, 0, filled, r.bottom});
    dc->textOut(x, y, text.c_str(), int(text.size()));
}

LRESULT CMyStatusBar::barProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CMyStatusBar* self = ownerOf(hwnd);
    if (!self)
        return defWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_SETTEXT)
        return 1;
    // The base procedure paints first, so that the bitmap lands on top of what it drew.
    const LRESULT result = callWindowProc(self->barBase_, hwnd, message, wParam, lParam);
    if (message == WM_PAINT)
        self->paintBar();
    return result;
}

LRESULT CMyStatusBar::progressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CMyStatusBar* self = ownerOf(hwnd);
    if (!self)
        return defWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_PAINT) {
        self->paintProgress();
        return 0;
    }
    // paintProgress covers the whole pane, so the background needs no erasing.
    if (message == WM_ERASEBKGND)
        return 1;
    return callWindowProc(self->progressBase_, hwnd, message, wParam, lParam);
}

} // namespace desktop
