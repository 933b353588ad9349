/*
 * Draws the row of bitmap tabs and keeps track of which one is selected. A tab does not select
 * itself: its mouse press goes to the strip as a WM_NOTIFY, and the strip changes the two tabs
 * concerned and then notifies its own parent. Bitmaps are loaded in the strip's constructor, so
 * the sizes are known before any window exists, and the child windows are made during the strip's
 * WM_CREATE.
 */
#include "desktop/ui/CorvaneTab.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/ControlTypes.h"
#include "platform/gfx/Bitmap.h"

namespace desktop {

using namespace platform;

namespace {

struct TabBitmaps {
    int normal, selected;
};
// Row i belongs to the tab with id FIRST_TAB_ID + i, so the order here is the order on the strip.
constexpr TabBitmaps kTabBitmaps[TAB_COUNT] = {{132, 133}, {137, 131}, {138, 134}, {135, 136}};
constexpr int kFillerBitmap = 154;

void paintBitmap(HWND hwnd, const std::shared_ptr<Bitmap>& bitmap, int width, int height)
{
    CWindowDC dc(hwnd, CWindowDC::Paint);
    if (dc.get() && bitmap) {
        auto source = BitmapSurface(bitmap);
        dc->blit(0, 0, width, height, *source, 0, 0);
    }
}

} // namespace

void CCorvaneTab::SetBitmaps(int normal, int selected, bool isSelected)
{
    normal_ = LoadBitmap(normal);
    selectedBitmap_ = LoadBitmap(selected);
    selected_ = isSelected;
    // The normal picture sets the size for both states, so both pictures of a tab should have the
    // same size. Without it the tab is 0 by 0.
    width_ = normal_ ? normal_->width() : 0;
    height_ = normal_ ? normal_->height() : 0;
}

LRESULT CCorvaneTab::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paintBitmap(m_hWnd, selected_ ? selectedBitmap_ : normal_, width_, height_);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        NotifyParent(TAB_CLICK_CODE);
        return 0;
    case WM_SETCURSOR:
        setCursor(LoadCursor(IDC_HAND_CURSOR));
        return 1;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

bool CPicture::Create(int bitmap, const RECT& rect, HWND parent, int id)
{
    bitmap_ = LoadBitmap(bitmap);
    return CWnd::Create("", WS_VISIBLE, rect, parent, id);
}

LRESULT CPicture::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        const RECT r = GetClientRect();
        paintBitmap(m_hWnd, bitmap_, r.right, r.bottom);
        return 0;
    }
    if (message == WM_ERASEBKGND)
        return 1;
    return CWnd::WindowProc(message, wParam, lParam);
}

CCorvaneTabCtrl::CCorvaneTabCtrl()
{
    // Tab 0 starts selected, in step with the initial selected_ of 0.
    for (int i = 0; i < TAB_COUNT; ++i)
        tabs_[i].SetBitmaps(kTabBitmaps[i].normal, kTabBitmaps[i].selected, i == 0);
    rect_ = RECT{0, 0, STRIP_WIDTH, tabs_[0].Height()};
}

bool CCorvaneTabCtrl::Create(HWND parent)
{
    return CWnd::Create("", WS_VISIBLE, rect_, parent, TAB_STRIP_ID);
}

int CCorvaneTabCtrl::OnCreate()
{
    int x = 0;
    for (int i = 0; i < TAB_COUNT; ++i) {
        // Each tab starts where the one before ends: widths of 100 and 90 put the first three at
        // 0, 100 and 190. After the loop x is where the filler begins.
        const RECT r{x, 0, x + tabs_[i].Width(), rect_.bottom};
        if (!tabs_[i].Create("", WS_VISIBLE, r, m_hWnd, FIRST_TAB_ID + i))
            return -1;
        x = r.right;
    }
    // The filler's id lies outside the tab ids 101 to 104, so it cannot be taken for a tab.
    filler_.Create(kFillerBitmap, RECT{x, 0, STRIP_WIDTH, tabs_[TAB_COUNT - 1].Height()}, m_hWnd, 0xFFFF);
    return 0;
}

void CCorvaneTabCtrl::OnTabClicked(int id)
{
    // A click on the selected tab ends here, and the parent hears nothing.
    if (id == FIRST_TAB_ID + selected_)
        return;
    tabs_[selected_].SetSelected(false);
    tabs_[selected_].Invalidate();
    selected_ = id - FIRST_TAB_ID;
    tabs_[selected_].SetSelected(true);
    tabs_[selected_].Invalidate();
    // Comes last because the parent reads GetCurSel while it handles the notification and must
    // find the new index.
    NotifyParent(TAB_CLICK_CODE);
}

LRESULT CCorvaneTabCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        if (CWnd::WindowProc(message, wParam, lParam) == -1)
            return -1;
        return OnCreate();
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        const int id = hdr ? int(hdr->idFrom) : 0;
        // The range check keeps the index into tabs_ within 0 to 3; a null header has already
        // given id 0, which fails it.
        if (hdr && hdr->code == TAB_CLICK_CODE && id >= FIRST_TAB_ID && id < FIRST_TAB_ID + TAB_COUNT) {
            OnTabClicked(id);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

} // namespace desktop
