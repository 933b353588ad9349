// The help tab: the program's name and version, and buttons that open the
// English or the Spanish help pages beside the program.
#pragma once

#include "desktop/ui/BitmapButton.h"
#include "desktop/ui/CorvaneText.h"
#include "desktop/ui/Wnd.h"

namespace desktop {

inline constexpr int ENGLISH_HELP_ID = 1;
inline constexpr int SPANISH_HELP_ID = 2;
inline constexpr const char* ENGLISH_HELP = "quillox desktop manager.html";
inline constexpr const char* SPANISH_HELP = "quillox desktop managerES.html";

// Closes the help this process opened, then opens the page of that name
// beside the program in the help viewer (the desktop's opener); false when
// no viewer could be started.
bool OpenHelpFile(const char* name);
// Once the help viewer has ended, it is collected (no zombie is left): its
// exit code when it ended with a failure, else 0 (also while it runs).
uint32_t TakeHelpViewerFailure();
// Ends the help viewer this process started, if it still runs.
void CloseHelpFiles();
// The process id of the help viewer this process started and that still
// runs; 0 when none.
int HelpViewerPid();

inline constexpr uintptr_t HELP_WATCH_TIMER_ID = 41;
inline constexpr const char* HELP_NOT_STARTED =
    "The help page cannot be shown: no program on this computer opens web pages.";
inline constexpr const char* HELP_VIEWER_FAILED =
    "The help page cannot be shown: the program that opens web pages failed.";

class CWndHelp : public CWnd {
public:
    // Opens the help page of that name; a viewer that cannot start, or
    // ends with a failure, is said.
    void ShowHelp(const char* name);
    void OnEnglishHelp();
    void OnSpanishHelp();
    const char* ToolTipText(platform::HWND tool) const;

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    int OnCreate();
    void OnWatchTimer();

    CCorvaneText name_, version_, english_, spanish_;
    CMyBitmapButton englishButton_, spanishButton_;
    std::shared_ptr<platform::Bitmap> background_;
    platform::HWND toolTips_ = nullptr;
};

} // namespace desktop
