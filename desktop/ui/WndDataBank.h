// The databank tab: backup of the handheld's databank into the store's
// image file and restore from it, through the link session. The library
// tells nothing of its progress, so a one-second timer steps the status
// bar's pane until the frame reports the end.
#pragma once

#include "desktop/ui/BitmapButton.h"
#include "desktop/ui/CorvaneText.h"
#include "desktop/ui/Wnd.h"

#include <string>

namespace desktop {

class CMainFrame;

inline constexpr int BACKUP_BUTTON_ID = 1;
inline constexpr int RESTORE_BUTTON_ID = 2;
inline constexpr uintptr_t DATABANK_TIMER_ID = 225;
inline constexpr unsigned DATABANK_TIMER_MS = 1000;
inline constexpr const char* LAST_BACKUP_CAPTION = "Your Databank was last backed up on";

// The modification time of a file in local time as the tab shows it
// ("Monday, March 04, 2002, 01:02:03 PM"); empty when it cannot be read.
std::string BackupDateText(const std::string& path);

class CWndDataBank : public CWnd {
public:
    explicit CWndDataBank(CMainFrame& frame);

    // True when a databank operation may start; otherwise it has said why.
    bool CanStartOperation();
    void OnBackup();
    void OnRestore();
    // The date of the image the library has just written.
    void ShowBackupDate();
    // Ends the running operation's progress (codes 10 to 13).
    void StopProgress();
    bool IsOperationRunning() const { return running_; }
    const char* ToolTipText(platform::HWND tool) const;

    CCorvaneText& LastBackupCaption() { return lastBackupCaption_; }
    CCorvaneText& DateLabel() { return date_; }

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    int OnCreate();
    void StartProgress();

    CMainFrame& frame_;
    CMyBitmapButton backup_, restore_;
    CCorvaneText backupCaption_, restoreCaption_, lastBackupCaption_, date_;
    std::shared_ptr<platform::Bitmap> background_;
    platform::HWND toolTips_ = nullptr;
    bool running_ = false;
};

} // namespace desktop
