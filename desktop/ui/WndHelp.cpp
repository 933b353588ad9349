#include "desktop/ui/WndHelp.h"

#include "desktop/ui/MainFrame.h"
#include "desktop/ui/TabChrome.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/controls/MessageBox.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/ShellOpen.h"

#include <mutex>

namespace desktop {

using namespace platform;

namespace {

constexpr int kBackgroundBitmap = 166;

// The one help viewer of the process: opening help closes the one before,
// and nothing else.
std::mutex g_helpLock;
Process g_helpViewer;

} // namespace

bool OpenHelpFile(const char* name)
{
    std::string path = specialFolder(SpecialFolder::Program).value_or("");
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    CloseHelpFiles();
    std::lock_guard lk(g_helpLock);
    g_helpViewer = shellOpenProcess(path);
    return g_helpViewer.valid();
}

uint32_t TakeHelpViewerFailure()
{
    std::lock_guard lk(g_helpLock);
    uint32_t code = 0;
    if (!g_helpViewer.exitCode(code) || code == STILL_ACTIVE)
        return 0;
    g_helpViewer.close();
    g_helpViewer = Process();
    return code;
}

void CloseHelpFiles()
{
    std::lock_guard lk(g_helpLock);
    g_helpViewer.terminate();
    g_helpViewer.close();
    g_helpViewer = Process();
}

int HelpViewerPid()
{
    std::lock_guard lk(g_helpLock);
    uint32_t code = 0;
    return g_helpViewer.exitCode(code) && code == STILL_ACTIVE ? g_helpViewer.pid() : 0;
}

void CWndHelp::ShowHelp(const char* name)
{
    if (!OpenHelpFile(name)) {
        killTimer(m_hWnd, HELP_WATCH_TIMER_ID);
        messageBox(getParent(m_hWnd), HELP_NOT_STARTED, MANAGER_CAPTION, MB_OK | MB_ICONERROR);
        return;
    }
    setTimer(m_hWnd, HELP_WATCH_TIMER_ID, HELP_WATCH_MS, nullptr);
}

void CWndHelp::OnWatchTimer()
{
    if (HelpViewerPid() != 0)
        return; // still showing
    killTimer(m_hWnd, HELP_WATCH_TIMER_ID);
    if (TakeHelpViewerFailure() != 0)
        messageBox(getParent(m_hWnd), HELP_VIEWER_FAILED, MANAGER_CAPTION, MB_OK | MB_ICONERROR);
}

void CWndHelp::OnEnglishHelp()
{
    ShowHelp(ENGLISH_HELP);
}

void CWndHelp::OnSpanishHelp()
{
    ShowHelp(SPANISH_HELP);
}

const char* CWndHelp::ToolTipText(HWND tool) const
{
    switch (tool ? getDlgCtrlID(tool) : 0) {
    case ENGLISH_HELP_ID: return "See the Help Topics for the QUILLOX Desktop Manager in English";
    case SPANISH_HELP_ID: return "Visualizar los temas de ayuda para el Desktop Manager QUILLOX en espa\xF1ol";
    default: return nullptr;
    }
}

int CWndHelp::OnCreate()
{
    const HWND self = m_hWnd;
    background_ = LoadBitmap(kBackgroundBitmap);
    name_.Create(self, MANAGER_CAPTION, RECT{130, 20, 490, 38}, 0, 18, false);
    version_.Create(self, "Version 1.0 7/24/2002", RECT{155, 38, 490, 56}, 0, 18, false);
    englishButton_.LoadBitmaps(161, 162);
    spanishButton_.LoadBitmaps(163, 164);
    if (!englishButton_.Create(RECT{95, 140, 127, 172}, self, ENGLISH_HELP_ID) ||
        !spanishButton_.Create(RECT{240, 140, 272, 172}, self, SPANISH_HELP_ID))
        return -1;
    english_.Create(self, "English", RECT{137, 148, 220, 166}, 0, 20, false);
    spanish_.Create(self, "Espa\xF1ol", RECT{282, 148, 490, 166}, 0, 20, false);
    toolTips_ = CreateToolTips(self, {englishButton_.GetSafeHwnd(), spanishButton_.GetSafeHwnd()});
    return 0;
}

LRESULT CWndHelp::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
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
        if (wParam == HELP_WATCH_TIMER_ID) {
            OnWatchTimer();
            return 0;
        }
        break;
    case WM_COMMAND:
        switch (wParam & 0xFFFF) {
        case ENGLISH_HELP_ID: OnEnglishHelp(); return 0;
        case SPANISH_HELP_ID: OnSpanishHelp(); return 0;
        default: break;
        }
        break;
    case WM_NOTIFY:
        if (const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            hdr && AnswerToolTip(lParam, ToolTipText(reinterpret_cast<HWND>(hdr->idFrom))))
            return 0;
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

} // namespace desktop
