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
// beside the program in the help viewer (the desktop's opener).
void OpenHelpFile(const char* name);
// Ends the help viewer this process started, if it still runs.
void CloseHelpFiles();
// The process id of the help viewer this process started and that still
// runs; 0 when none.
int HelpViewerPid();

class CWndHelp : public CWnd {
public:
    void OnEnglishHelp();
    void OnSpanishHelp();
    const char* ToolTipText(platform::HWND tool) const;

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    int OnCreate();

    CCorvaneText name_, version_, english_, spanish_;
    CMyBitmapButton englishButton_, spanishButton_;
    std::shared_ptr<platform::Bitmap> background_;
    platform::HWND toolTips_ = nullptr;
};

} // namespace desktop
