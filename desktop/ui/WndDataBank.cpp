/*
 * Runs the tab that backs up the handheld's databank to a file and restores it from there. A
 * button's WM_COMMAND leads to OnBackup or OnRestore, which first ask CanStartOperation, then hand
 * the work to the frame's link and, when that answers 1, start a timer that moves the frame's
 * progress bar. running_ ties StartProgress to StopProgress, so a stop without a start does
 * nothing. The file's last write time is what the tab shows as the backup date.
 */
#include "desktop/ui/WndDataBank.h"

#include "desktop/ui/MainFrame.h"
#include "desktop/ui/TabChrome.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/controls/MessageBox.h"
#include "platform/system/FileFind.h"
#include "platform/system/Time.h"

namespace desktop {

using namespace platform;

namespace {

constexpr int kBackgroundBitmap = 168;
constexpr int kLabelHeight = 18;
constexpr const char* kNoBackup = "No Backup available to Restore";

bool exists(const std::string& path)
{
    const uint32_t a = getFileAttributes(PathArg::native(path));
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

// Any failure gives an empty string, which OnCreate shows as a blank date and ShowBackupDate takes
// as a reason to change nothing. A time of 14:05:09 ends the text as "02:05:09 PM".
std::string BackupDateText(const std::string& path)
{
    FileFinder finder;
    FindData found;
    if (!finder.first(PathArg::native(path), found))
        return {};
    finder.close();
    uint64_t local = 0;
    SystemTime t;
    // File times are in UTC, so the time is made local before it is split into fields.
    if (!fileTimeToLocalFileTime(found.lastWriteTime, local) || !fileTimeToSystemTime(local, t))
        return {};
    // The picture of "%A, %B %d, %Y, %I:%M:%S %p".
    return formatDate(t, "dddd, MMMM dd, yyyy, ") + formatTime(t, "hh:mm:ss tt");
}

CWndDataBank::CWndDataBank(CMainFrame& frame) : frame_(frame) {}

bool CWndDataBank::CanStartOperation()
{
    const char* refusal = LinkRefusal(frame_.Link());
    if (!refusal)
        return true;
    messageBox(frame_.GetSafeHwnd(), refusal, MANAGER_CAPTION, MB_OK);
    return false;
}

void CWndDataBank::StartProgress()
{
    // The range of 100 is not tied to the amount of data; the bar is stepped by timer ticks alone.
    frame_.StatusBar().InitProgress(0, 100);
    setTimer(m_hWnd, DATABANK_TIMER_ID, DATABANK_TIMER_MS, nullptr);
    running_ = true;
}

void CWndDataBank::OnBackup()
{
    if (!CanStartOperation())
        return;
    if (frame_.Link().Backup(frame_.Books().Store().DataBankPath(), frame_.GetSafeHwnd(), nullptr) == 1)
        StartProgress();
    frame_.EnableSend(false);
}

void CWndDataBank::OnRestore()
{
    if (!CanStartOperation())
        return;
    const std::string image = frame_.Books().Store().DataBankPath();
    // Checked first, so that a missing file ends in a message and the link is not asked for
    // anything.
    if (!exists(image)) {
        messageBox(frame_.GetSafeHwnd(), kNoBackup, MANAGER_CAPTION, MB_OK);
        return;
    }
    if (frame_.Link().Restore(image, frame_.GetSafeHwnd(), nullptr) == 1)
        StartProgress();
    frame_.EnableSend(false);
}

void CWndDataBank::StopProgress()
{
    // The status bar also shows the sending of titles, so without this test a call with no backup
    // or restore running would end that progress.
    if (!running_)
        return;
    killTimer(m_hWnd, DATABANK_TIMER_ID);
    frame_.StatusBar().EndProgress();
    running_ = false;
}

void CWndDataBank::ShowBackupDate()
{
    // A time that cannot be read leaves the labels as they were.
    const std::string date = BackupDateText(frame_.Books().Store().DataBankPath());
    if (date.empty())
        return;
    date_.SetText(date);
    // The caption is set as well because a tab created without a backup file starts with both
    // labels empty.
    lastBackupCaption_.SetText(LAST_BACKUP_CAPTION);
}

const char* CWndDataBank::ToolTipText(HWND tool) const
{
    switch (tool ? getDlgCtrlID(tool) : 0) {
    case BACKUP_BUTTON_ID: return "Backup the Databank on your handheld device to your computer";
    case RESTORE_BUTTON_ID: return "Restore the backup of your Databank to your handheld device";
    default: return nullptr;
    }
}

int CWndDataBank::OnCreate()
{
    const HWND self = m_hWnd;
    background_ = LoadBitmap(kBackgroundBitmap);
    backup_.LoadBitmaps(195, 194, 0, 194);
    restore_.LoadBitmaps(169, 170, 0, 173);
    if (!backup_.Create(RECT{390, 80, 422, 112}, self, BACKUP_BUTTON_ID) ||
        !restore_.Create(RECT{45, 265, 77, 297}, self, RESTORE_BUTTON_ID))
        return -1;
    // The captions are as wide as their text: the backup one ends beside
    // its button, the restore one starts beside its own.
    const char* const backupText = "Backup your Databank";
    const char* const restoreText = "Restore your Databank";
    // The right edge is fixed at 385, 5 short of the button's 390, and the left edge follows from
    // the text: a width of 150 starts at 235.
    backupCaption_.Create(self, backupText, RECT{385 - LabelWidth(backupText, kLabelHeight), 85, 385, 105}, 0,
        kLabelHeight, false);
    restoreCaption_.Create(self, restoreText, RECT{82, 275, 82 + LabelWidth(restoreText, kLabelHeight), 295}, 0,
        kLabelHeight, false);
    date_.SetBackgroundBitmap(background_);
    // Both stay empty without a backup, yet the labels are created so that ShowBackupDate can fill
    // them later.
    std::string caption, date;
    const std::string image = frame_.Books().Store().DataBankPath();
    if (exists(image)) {
        caption = LAST_BACKUP_CAPTION;
        date = BackupDateText(image);
    }
    lastBackupCaption_.Create(self, caption, RECT{90, 145, 460, 165}, 0, kLabelHeight, false);
    date_.Create(self, date, RECT{90, 170, 470, 250}, 0, kLabelHeight, true);
    toolTips_ = CreateToolTips(self, {backup_.GetSafeHwnd(), restore_.GetSafeHwnd()});
    return 0;
}

LRESULT CWndDataBank::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        if (CWnd::WindowProc(message, wParam, lParam) == -1)
            return -1;
        return OnCreate();
    case WM_ERASEBKGND:
        EraseTabBackground(m_hWnd, background_, 0);
        return 1;
    case WM_TIMER:
        if (wParam == DATABANK_TIMER_ID)
            frame_.StatusBar().StepProgress();
        break;
    case WM_COMMAND:
        switch (wParam & 0xFFFF) {
        case BACKUP_BUTTON_ID: OnBackup(); return 0;
        case RESTORE_BUTTON_ID: OnRestore(); return 0;
        default: break;
        }
        break;
    case WM_NOTIFY:
        if (const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            hdr && AnswerToolTip(lParam, ToolTipText(reinterpret_cast<HWND>(hdr->idFrom))))
            return 0;
        break;
    case WM_DESTROY:
        // m_hWnd is still set at WM_DESTROY, so the timer can be stopped here; it is cleared at
        // WM_NCDESTROY.
        StopProgress();
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

} // namespace desktop
