// A button drawn from bitmaps (normal, pressed, focused, disabled) with the
// hand cursor; a click tells the parent with WM_COMMAND BN_CLICKED.
#pragma once

#include "desktop/ui/Wnd.h"

namespace desktop {

class CMyBitmapButton : public CWnd {
public:
    // Bitmap ids, 0 for none (the normal one stands in).
    bool LoadBitmaps(int normal, int pressed = 0, int focused = 0, int disabled = 0);
    bool Create(const platform::RECT& rect, platform::HWND parent, int id, bool visible = true);

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;
    // The face as it shows now.
    virtual void DrawFace(platform::Surface& dc);
    void DrawBitmap(platform::Surface& dc, const std::shared_ptr<platform::Bitmap>& bitmap, int width, int height);
    bool OnSetCursor();

    std::shared_ptr<platform::Bitmap> normal_, pressed_, focused_, disabled_;
    bool down_ = false;
};

} // namespace desktop
