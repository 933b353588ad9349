// The bitmap tab strip at the top of the main frame: four tabs side by side
// and a picture filling the rest. A click on a tab that is not selected
// selects it and tells the parent (WM_NOTIFY, code 106, from control 107).
#pragma once

#include "desktop/ui/Wnd.h"

namespace desktop {

inline constexpr int TAB_CLICK_CODE = 106;
inline constexpr int TAB_STRIP_ID = 107;
inline constexpr int FIRST_TAB_ID = 101;
inline constexpr int TAB_COUNT = 4;
inline constexpr int STRIP_WIDTH = 480;

class CCorvaneTab : public CWnd {
public:
    void SetBitmaps(int normal, int selected, bool isSelected);
    void SetSelected(bool selected) { selected_ = selected; }
    bool IsSelected() const { return selected_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    std::shared_ptr<platform::Bitmap> normal_, selectedBitmap_;
    bool selected_ = false;
    int width_ = 0, height_ = 0;
};

// A child that shows one bitmap (the strip's filler).
class CPicture : public CWnd {
public:
    bool Create(int bitmap, const platform::RECT& rect, platform::HWND parent, int id);

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    std::shared_ptr<platform::Bitmap> bitmap_;
};

class CCorvaneTabCtrl : public CWnd {
public:
    CCorvaneTabCtrl();
    bool Create(platform::HWND parent);
    const platform::RECT& StripRect() const { return rect_; }
    int GetCurSel() const { return selected_; }
    CCorvaneTab& Tab(int index) { return tabs_[index]; }

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    int OnCreate();
    void OnTabClicked(int id);

    CCorvaneTab tabs_[TAB_COUNT];
    CPicture filler_;
    platform::RECT rect_;
    int selected_ = 0;
};

} // namespace desktop
