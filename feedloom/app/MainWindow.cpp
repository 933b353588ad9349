#include "feedloom/app/MainWindow.h"

#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/ProgramStart.h"
#include "feedloom/app/Resources.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Dialog.h"

namespace feedloom {

using namespace platform;

namespace {

enum : uint32_t {
    COMMAND_ABOUT = 104,
    COMMAND_CANCEL = 2,
    COMMAND_CONFIGURATION = 32794,
    COMMAND_OPEN = 32783,
    COMMAND_TRAY_EXIT = 32784,
};

FeedloomApp* appOf(HWND window) { return reinterpret_cast<FeedloomApp*>(getWindowLongPtr(window, DWLP_USER)); }

void initMainWindow(FeedloomApp& app)
{
    app.loadConfiguration();
}

void closeMainWindow(FeedloomApp& app)
{
    destroyToolbar(app);
    app.saveConfiguration();
    app.stopEvent.setEvent();
}

void onCommand(FeedloomApp& app, HWND window, uint32_t command)
{
    switch (command) {
    case COMMAND_ABOUT:
        app.showAbout();
        break;
    case COMMAND_CONFIGURATION:
        app.showConfigurationDialog();
        break;
    case COMMAND_EXIT:
    case COMMAND_TRAY_EXIT:
        closeMainWindow(app);
        endDialog(window, 0);
        break;
    case COMMAND_CANCEL:
        showWindow(window, SW_HIDE);
        break;
    case COMMAND_OPEN:
        setForegroundWindow(window);
        showWindow(window, SW_SHOW);
        showWindow(window, SW_RESTORE);
        break;
    default:
        break;
    }
}

} // namespace

void destroyToolbar(FeedloomApp& app)
{
    if (app.toolbar.toolbar)
        destroyWindow(app.toolbar.toolbar);
    if (app.toolbar.rebar)
        destroyWindow(app.toolbar.rebar);
    app.toolbar = ToolbarWindows{};
}

INT_PTR mainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* app = reinterpret_cast<FeedloomApp*>(lParam);
        if (HICON icon = loadIcon(ICON_PROGRAM, 32))
            setClassLongPtr(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
        setWindowLongPtr(window, DWLP_USER, lParam);
        app->mainWindow = window;
        initMainWindow(*app);
        if (!app->startVisible)
            setTimer(window, TIMER_HIDE_AT_START, 1, nullptr);
        return 0;
    }
    FeedloomApp* app = appOf(window);
    if (!app)
        return 0;
    switch (message) {
    case WM_TIMER:
        if (wParam == TIMER_HIDE_AT_START) {
            killTimer(window, TIMER_HIDE_AT_START);
            showWindow(window, SW_HIDE);
        }
        break;
    case WM_COMMAND:
        onCommand(*app, window, loWord(wParam));
        break;
    default:
        break;
    }
    return 0;
}

} // namespace feedloom
