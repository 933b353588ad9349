// The animated send button: while enabled it runs seven frames up and down
// on a 300 ms timer. The frame, the direction and the running flag belong
// to the process, so a new button resumes where the last one stopped.
#pragma once

#include "desktop/ui/BitmapButton.h"

namespace desktop {

inline constexpr uintptr_t FADE_TIMER_ID = 2226;
inline constexpr unsigned FADE_TIMER_MS = 300;
inline constexpr int FADE_FRAME_WIDTH = 59;
inline constexpr int FADE_FRAME_HEIGHT = 58;

class CFadeButton : public CMyBitmapButton {
public:
    void Animate(bool on);
    static int Frame();
    static bool IsRunning();

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;
    void DrawFace(platform::Surface& dc) override;

private:
    void OnTimer();

    std::shared_ptr<platform::Bitmap> frames_[7];
};

} // namespace desktop
