// The main frame's status bar: the platform's bar, black, its one pane
// showing bitmap 129, and a progress pane (black on white with the
// percentage) over it while a send or a databank operation runs. Texts the
// window system would set on the bar are swallowed.
#pragma once

#include "platform/WindowTypes.h"
#include "platform/gfx/Surface.h"

#include <memory>

namespace desktop {

inline constexpr int STATUS_BAR_ID = 59393;
inline constexpr int PROGRESS_STEP = 10;

class CMyStatusBar {
public:
    CMyStatusBar() = default;
    ~CMyStatusBar();
    CMyStatusBar(const CMyStatusBar&) = delete;
    CMyStatusBar& operator=(const CMyStatusBar&) = delete;

    bool Create(platform::HWND parent);
    void Setup();
    void InitProgress(int lower, int upper);
    void SetProgress(int position);
    void StepProgress();
    void EndProgress();

    platform::HWND GetSafeHwnd() const { return bar_; }
    int Height() const;
    bool IsProgressShown() const { return progress_ != nullptr; }
    int Lower() const { return lower_; }
    int Upper() const { return upper_; }
    int Position() const { return position_; }
    // "42%" as the pane shows it.
    std::string PercentText() const;

private:
    static platform::LRESULT barProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);
    static platform::LRESULT progressProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);
    void paintBar();
    void paintProgress();

    platform::HWND bar_ = nullptr;
    platform::HWND progress_ = nullptr;
    platform::WNDPROC barBase_ = nullptr;
    platform::WNDPROC progressBase_ = nullptr;
    std::shared_ptr<platform::Bitmap> pane_;
    int lower_ = 0, upper_ = 0, position_ = 0;
};

} // namespace desktop
