/*
 * Shows the help tab and runs the process's single help viewer, which the free functions here and
 * the tab's buttons share through one opener object. A button click arrives as WM_COMMAND, becomes
 * a page path beside the program and, after the viewer before it is closed, goes to the opener
 * with a watch timer. That timer's ticks come back to WindowProc, where a viewer that ended badly
 * is reported. OpenHelpFile takes the same path without timer or message, so its caller has to ask
 * for the failure itself.
 */
#include "desktop/ui/WndHelp.h"

#include "desktop/ui/MainFrame.h"
#include "desktop/ui/OpenerWatch.h"
#include "desktop/ui/TabChrome.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/controls/MessageBox.h"
#include "platform/system/Paths.h"

namespace desktop {

using namespace platform;

namespace {

constexpr int kBackgroundBitmap = 166;

// The one help viewer of the process: opening help closes the one before,
// and nothing else.
OpenerWatch g_helpViewer;

std::string helpPath(const char* name)
{
    // An unknown program folder leaves the bare file name, a relative path. A folder "/opt/app"
    // and "a.html" give "/opt/app/a.html", with the slash added only when missing.
    std::string path = specialFolder(SpecialFolder::Program).value_or("");
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}

} // namespace

bool OpenHelpFile(const char* name)
{
    CloseHelpFiles();
    return g_helpViewer.Open(helpPath(name));
}

uint32_t TakeHelpViewerFailure()
{
    return g_helpViewer.TakeFailure();
}

void CloseHelpFiles()
{
    g_helpViewer.CloseAll();
}

int HelpViewerPid()
{
    return g_helpViewer.Pid();
}

void CWndHelp::ShowHelp(const char* name)
{
    CloseHelpFiles();
    OpenWatched(g_helpViewer, helpPath(name), m_hWnd, HELP_WATCH_TIMER_ID, getParent(m_hWnd), HELP_NOT_STARTED,
        MANAGER_CAPTION);
}

void CWndHelp::OnWatchTimer()
{
    OnOpenerTimer(g_helpViewer, m_hWnd, HELP_WATCH_TIMER_ID, getParent(m_hWnd), HELP_VIEWER_FAILED, MANAGER_CAPTION);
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
    // A null tool becomes id 0, which belongs to neither button, so it gets no text.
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
    // Each label starts 10 pixels right of its button (127 to 137, 272 to 282) and shares its
    // middle line: 140 to 172 and 148 to 166 both centre on 156.
    english_.Create(self, "English", RECT{137, 148, 220, 166}, 0, 20, false);
    // The escape ends at the "o" because that is no hex digit; a letter from a to f there would be
    // read into it.
    spanish_.Create(self, "Espa\xF1ol", RECT{282, 148, 490, 166}, 0, 20, false);
    // Comes last because it needs the window handles of both buttons.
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
        // The low 16 bits hold the control id; the notification code above them is ignored.
        switch (wParam & 0xFFFF) {
        case ENGLISH_HELP_ID: OnEnglishHelp(); return 0;
        case SPANISH_HELP_ID: OnSpanishHelp(); return 0;
        default: break;
        }
        break;
    case WM_NOTIFY:
        // The tool is identified by its window handle in idFrom, not by a control id. A
        // notification that AnswerToolTip declines goes on to the base class.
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
