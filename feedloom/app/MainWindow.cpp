/*
 * Runs the main window: builds its toolbar, carries out its commands and shows or hides the
 * details panel. mainDialogProc receives the messages; at WM_INITDIALOG it stores the FeedloomApp
 * pointer in the window and calls initMainWindow, and later messages fetch the pointer back from
 * there. Menu, toolbar and tray commands arrive as ids that onCommand looks up in the COMMANDS
 * table. Handlers that change the catalogue first take catalogueLock with a short wait, so an
 * update holding it makes them give up with a message instead of freezing the window. exitProgram
 * undoes the set-up through closeMainWindow before it ends the dialog.
 */
#include "feedloom/app/MainWindow.h"

#include "feedloom/app/AnsiText.h"
#include "feedloom/app/ExpressPublishDialog.h"
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/FeedloomDialogs.h"
#include "feedloom/app/ProgramStart.h"
#include "feedloom/app/Resources.h"
#include "feedloom/core/PercentEncode.h"
#include "foundation/shell/RegistryString.h"
#include "foundation/resources/ResourceDialogs.h"
#include "feedloom/pipeline/ResourceData.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/Menu.h"
#include "platform/system/Registry.h"
#include "platform/system/ShellOpen.h"

#include <algorithm>
#include <cstring>

namespace feedloom {

using foundation::String;
using namespace platform;

namespace {

// Null until mainDialogProc has stored the pointer at WM_INITDIALOG, so callers check the result.
FeedloomApp* appOf(HWND window) { return reinterpret_cast<FeedloomApp*>(getWindowLongPtr(window, DWLP_USER)); }

// One toolbar position. An image of -1 marks a separator, whose other fields are unused; label and
// tip are string ids for loadString. The images count up from 0 to 4, matching the five pictures
// that createToolbar announces with TB_ADDBITMAP.
struct ToolButton {
    int32_t image;
    uint32_t command;
    uint32_t label;
    uint32_t tip;
};
constexpr ToolButton TOOL_BUTTONS[] = {
    {0, COMMAND_UPDATE_NOW, 16, 9},
    {1, COMMAND_STOP, 17, 10},
    {-1, 0, 0, 0},
    {2, COMMAND_FIND_GAZZEL, 18, 11},
    {3, COMMAND_FIND_EBOOKS, 19, 12},
    {-1, 0, 0, 0},
    {4, COMMAND_EXPRESS_PUBLICATION, 10117, 10123},
};

// Puts the toolbar as a single band into a rebar. Each handle is stored as soon as its window
// exists, so destroyToolbar can clean up even when only the rebar was made.
void createToolbar(FeedloomApp& app, HWND window)
{
    HWND rebar = createWindowEx(WS_EX_TOOLWINDOW, REBARCLASSNAME, "",
        WS_CHILD | WS_VISIBLE | RBS_BANDBORDERS | RBS_VARHEIGHT | CCS_NODIVIDER | CCS_NOPARENTALIGN, 0, 0, 600, 60,
        window, 0, nullptr, nullptr);
    if (!rebar)
        return;
    app.toolbar.rebar = rebar;
    HWND toolbar = createWindowEx(0, TOOLBARCLASSNAME, "",
        WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NORESIZE, 0, 0, 600, 60, rebar,
        TOOLBAR_ID, nullptr, nullptr);
    if (!toolbar)
        return;
    app.toolbar.toolbar = toolbar;
    // The picture size has to be set before the bitmap is added, because the control cuts the
    // strip into pictures of that size.
    sendMessage(toolbar, TB_SETBITMAPSIZE, 0, makeLParam(40, 40));
    sendMessage(toolbar, TB_SETBUTTONSIZE, 0, makeLParam(46, 46));
    TBADDBITMAP strip;
    // nID carries the bitmap's handle here, not a resource id. Without a bitmap the buttons are
    // still created.
    strip.nID = reinterpret_cast<uintptr_t>(
        foundation::resourceBitmap(resources::kBitmaps, resources::kBitmapCount, 134));
    if (strip.nID)
        sendMessage(toolbar, TB_ADDBITMAP, 5, reinterpret_cast<LPARAM>(&strip));
    // The labels as one list, each text ended by a NUL and the list by two.
    std::string labels;
    for (const ToolButton& b : TOOL_BUTTONS)
        if (b.image >= 0)
            labels += ansiBytes(loadString(b.label)) + '\0';
    labels += '\0';
    // Returns the index of the first label added; the others follow in sequence. The list must
    // therefore keep the table's order and hold no empty label, since two NULs in a row end it.
    const LRESULT firstLabel = sendMessage(toolbar, TB_ADDSTRING, 0, reinterpret_cast<LPARAM>(labels.data()));
    std::vector<TBBUTTON> buttons;
    intptr_t label = firstLabel < 0 ? -1 : intptr_t(firstLabel);
    for (const ToolButton& b : TOOL_BUTTONS) {
        TBBUTTON t;
        // For a separator iBitmap is a width, not a picture, so the table's -1 must not reach it;
        // 0 gives the default width.
        t.iBitmap = b.image < 0 ? 0 : b.image;
        t.idCommand = int32_t(b.command);
        t.fsState = b.image < 0 ? 0 : TBSTATE_ENABLED;
        t.fsStyle = b.image < 0 ? TBSTYLE_SEP : TBSTYLE_BUTTON;
        // Only real buttons use up a label. With firstLabel 0 the table gets 0, 1, none, 2, 3,
        // none, 4. If adding the labels failed, label stays -1 and no button has text.
        t.iString = b.image < 0 || label < 0 ? -1 : label++;
        buttons.push_back(t);
    }
    sendMessage(toolbar, TB_ADDBUTTONS, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
    REBARBANDINFO band;
    band.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_ID | RBBIM_COLORS;
    band.fStyle = RBBS_CHILDEDGE | RBBS_FIXEDBMP;
    band.hwndChild = toolbar;
    band.cxMinChild = 54;
    band.cyMinChild = 54;
    band.wID = TOOLBAR_ID;
    // Position -1 appends the band at the end.
    sendMessage(rebar, RB_INSERTBAND, WPARAM(-1), reinterpret_cast<LPARAM>(&band));
}

// Sets the enabled and the indeterminate state to opposite values, so a disabled button also looks
// greyed. Does nothing without a toolbar, which lets showUpdating run regardless.
void setToolButton(FeedloomApp& app, uint32_t command, bool enabled)
{
    if (!app.toolbar.toolbar)
        return;
    sendMessage(app.toolbar.toolbar, TB_ENABLEBUTTON, command, enabled);
    sendMessage(app.toolbar.toolbar, TB_INDETERMINATE, command, !enabled);
}

// Answers a tooltip request, where idFrom is the button's command id. The text is copied into the
// structure's own buffer because the loaded String is gone on return; it is cut to leave room for
// the closing NUL.
void toolTipText(NMTTDISPINFO* info)
{
    for (const ToolButton& b : TOOL_BUTTONS)
        if (b.image >= 0 && uintptr_t(b.command) == info->hdr.idFrom) {
            const String text = loadString(b.tip);
            const size_t n = std::min<size_t>(text.byteLength(), sizeof info->szText - 1);
            if (n)
                std::memcpy(info->szText, text.data(), n);
            info->szText[n] = '\0';
            info->lpszText = info->szText;
        }
}

// A page of the deployment, with "?OEM=" and the program's "OEM" value
// (percent-encoded) when there is one.
void openPage(uint32_t addressId, bool withOem)
{
    std::string address = ansiBytes(loadString(addressId));
    if (withOem) {
        String oem;
        RegistryKey key;
        // The three checks run in order, so a missing key, an unreadable value or an empty one
        // leaves the address without the parameter.
        if (RegistryKey(RegistryHive::CurrentUser).openKey(FEEDLOOM_KEY, key) == 0 &&
            foundation::readRegistryString(key, "OEM", oem) && !oem.isEmpty())
            address += "?OEM=" + percentEncode(ansiBytes(oem));
    }
    if (!address.empty())
        shellOpen(address);
}

// The opener started for the help pages has this long to fail before they
// count as shown (a browser it hands them to goes on running).
constexpr uint32_t HELP_ANSWER_MS = 3000;
constexpr uint32_t STRING_HELP_NOT_OPENED = 30;

void openHelp(FeedloomApp& app, HWND window)
{
    const std::string folder = ansiBytes(app.catalogue.installFolder());
    const std::string page = joinPath(joinPath(folder, "help"), "index.htm");
    bool shown = false;
    if (!folder.empty()) {
        Process opener = shellOpenProcess(page);
        uint32_t code = 0;
        // An opener still running after the wait counts as success; one that ended in time counts
        // only with exit code 0. The wait blocks the window's thread, so HELP_ANSWER_MS is also
        // the longest pause the user can feel here.
        shown = opener.valid() && (opener.wait(HELP_ANSWER_MS) != WAIT_OBJECT_0 || (opener.exitCode(code) && code == 0));
    }
    if (!shown)
        messageBox(window, loadString(STRING_CAPTION), ansiText(ansiBytes(loadString(STRING_HELP_NOT_OPENED)) + page),
            MB_OK | MB_ICONWARNING);
}

// The window's outer width that shows the whole toolbar, up to the right
// edge of its last button; 0 without a toolbar.
int32_t widthForToolbar(const FeedloomApp& app, HWND window)
{
    HWND toolbar = app.toolbar.toolbar;
    const auto count = int32_t(toolbar ? sendMessage(toolbar, TB_BUTTONCOUNT, 0, 0) : 0);
    RECT last{}, bar{}, outer{}, client{};
    if (count <= 0 || !sendMessage(toolbar, TB_GETITEMRECT, WPARAM(count - 1), reinterpret_cast<LPARAM>(&last)) ||
        !getWindowRect(toolbar, &bar) || !getWindowRect(window, &outer) || !getClientRect(window, &client))
        return 0;
    // The item rectangle is relative to the toolbar, the window rectangles to the screen, so the
    // toolbar's offset inside the client area is worked out first. With an offset of 2, a last
    // button ending at 320 and a frame of 8, the result is 330.
    POINT origin{0, 0};
    clientToScreen(window, &origin);
    const int32_t frame = (outer.right - outer.left) - (client.right - client.left);
    return (bar.left - origin.x) + last.right + frame;
}

// Hides or shows the details panel and resizes window and tree to match. Hiding records the tree's
// width and the pixels really taken off the window, and showing gives back exactly those, so the
// two must stay paired.
void toggleDetails(FeedloomApp& app, HWND window)
{
    HWND tree = getDlgItem(window, CONTROL_TREE);
    RECT w, t;
    getWindowRect(window, &w);
    getWindowRect(tree, &t);
    const int32_t height = w.bottom - w.top, treeHeight = t.bottom - t.top;
    const bool show = !app.detailsShown;
    int32_t width = w.right - w.left, treeWidth = 0;
    if (!show) {
        app.savedTreeWidth = t.right - t.left;
        // Narrower, but never so narrow that the toolbar loses a button.
        const int32_t narrowed = std::max(width - int32_t(DETAILS_WIDTH_PIXELS), widthForToolbar(app, window));
        // With a width of 600 and a toolbar needing 540, the cut of 95 stops at 540 and 60 is
        // remembered. If the toolbar needs more than the present width, this is 0 and the window
        // keeps its size.
        app.detailsNarrowing = std::max(0, width - narrowed);
        width -= app.detailsNarrowing;
        treeWidth = width - 4 * getSystemMetrics(SM_CXBORDER);
    } else {
        width += app.detailsNarrowing;
        treeWidth = app.savedTreeWidth;
    }
    app.checkMenuItem(window, COMMAND_DETAILS, show);
    moveWindow(window, w.left, w.top, width, height, true);
    moveWindow(tree, 0, 63, treeWidth, treeHeight, true);
    for (int32_t id : {CONTROL_PROGRESS, CONTROL_LAST_SYNC, CONTROL_LAST_SYNC_LABEL, CONTROL_STATUS, CONTROL_TIME,
             CONTROL_TIME_LABEL, CONTROL_SIZE, CONTROL_SIZE_LABEL})
        showWindow(getDlgItem(window, id), show ? SW_SHOW : SW_HIDE);
    app.detailsShown = show;
    invalidateRect(window, nullptr, true);
}

// Removes the subscription behind the selected tree entry, matching the entry's handle against
// each subscription's state word. Without a selection or a match nothing happens.
void unsubscribe(FeedloomApp& app, HWND window)
{
    HWND tree = getDlgItem(window, CONTROL_TREE);
    const auto entry = static_cast<uintptr_t>(sendMessage(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!entry)
        return;
    for (int32_t i = 0; i < app.catalogue.count(); ++i) {
        if (uintptr_t(uint32_t(app.catalogue.subscription(i)->stateWord())) != entry)
            continue;
        if (!app.catalogueLock.wait(50)) {
            app.showMessage(STRING_DISABLED_DURING_UPDATE, MB_OK);
            return;
        }
        // The data is deleted while index i still names this subscription; removeAt then takes it
        // out of the catalogue. The return below ends the loop, which must not go on over a
        // changed list.
        app.catalogue.subscription(i)->deleteData();
        app.catalogue.removeAt(i);
        sendMessage(tree, TVM_DELETEITEM, 0, LPARAM(entry));
        app.catalogueLock.releaseSemaphore();
        return;
    }
}

// Queues the chosen file's text for registration before trying the lock, so the request is kept
// even when an update is running. If the lock is free, the queue is worked through at once.
void addLocalGazzel(FeedloomApp& app, HWND window)
{
    String path;
    if (!browseForFile(window, "Gazzel subscription (*.gazzel)\0*.gazzel\0All files (*.*)\0*.*\0", path, true))
        return;
    String text;
    if (!text.loadFile(path)) {
        app.showMessage(STRING_GAZZEL_NOT_LOADED, MB_OK);
        return;
    }
    text.selectAll();
    app.catalogue.queueRegistration(text);
    // Held by an update: the listener registers it once the update ends.
    if (!app.catalogueLock.wait(100)) {
        app.showMessage(STRING_GAZZEL_REGISTERED_LATER, MB_OK | MB_ICONINFORMATION);
        return;
    }
    int32_t count = 0;
    bool failed = false;
    if (app.catalogue.hasQueued()) {
        // The ticks in the tree are saved before the queue changes the catalogue and fillTree
        // runs; all of it happens under the lock.
        app.saveTreeSelections();
        failed = !app.catalogue.processQueues(count);
        if (count)
            app.fillTree();
    }
    app.catalogueLock.releaseSemaphore();
    if (failed || count == 0)
        app.showMessage(STRING_GAZZEL_NOT_LOADED, MB_OK);
}

using Handler = void (*)(FeedloomApp&, HWND);

struct CommandEntry {
    uint32_t id;
    Handler handler;
};

// SW_SHOW brings back a hidden window and SW_RESTORE a minimised one, so both are needed.
void showMain(FeedloomApp&, HWND window)
{
    setForegroundWindow(window);
    showWindow(window, SW_SHOW);
    showWindow(window, SW_RESTORE);
}

// The clean-up needs the window and its controls, so it comes before endDialog, which ends the
// modal loop.
void exitProgram(FeedloomApp& app, HWND window)
{
    app.closeMainWindow(window);
    endDialog(window, 0);
}

// Maps command ids to handlers; several ids may share one, as both Exit commands do.
// COMMAND_CANCEL is the id a dialog sends for Escape or its close box, and it only hides the
// window.
const CommandEntry COMMANDS[] = {
    {COMMAND_ABOUT, [](FeedloomApp& app, HWND) { app.showAbout(); }},
    {COMMAND_FIND_EBOOKS, [](FeedloomApp&, HWND) { openPage(23, true); }},
    {COMMAND_FIND_GAZZEL,
        [](FeedloomApp& app, HWND) {
            app.saveTreeSelections();
            app.saveConfiguration();
            openPage(10125, true);
        }},
    {COMMAND_UPDATE_NOW, [](FeedloomApp& app, HWND) { app.startUpdate(UPDATE_MODE_MANUAL); }},
    {COMMAND_FORCE_UPDATE, [](FeedloomApp& app, HWND) { app.forceUpdate(); }},
    {COMMAND_STOP, [](FeedloomApp& app, HWND) { app.stopUpdate(); }},
    {COMMAND_EXPRESS_PUBLICATION, [](FeedloomApp&, HWND window) { showExpressPublishDialog(window); }},
    {COMMAND_ADD_LOCAL_GAZZEL, addLocalGazzel},
    {COMMAND_CONFIGURATION, [](FeedloomApp& app, HWND) { app.showConfigurationDialog(); }},
    {COMMAND_EXIT_MENU, exitProgram},
    {COMMAND_DETAILS, toggleDetails},
    {COMMAND_HELP, openHelp},
    {COMMAND_HOME_PAGE, [](FeedloomApp&, HWND) { openPage(20, false); }},
    {COMMAND_DOWNLOADS, [](FeedloomApp&, HWND) { openPage(21, false); }},
    {COMMAND_SUPPORT, [](FeedloomApp&, HWND) { openPage(22, false); }},
    {COMMAND_FAQ, [](FeedloomApp&, HWND) { openPage(24, false); }},
    {COMMAND_CANCEL, [](FeedloomApp&, HWND window) { showWindow(window, SW_HIDE); }},
    {COMMAND_OPEN, showMain},
    {COMMAND_TRAY_EXIT, exitProgram},
    {COMMAND_SELECT_ALL, [](FeedloomApp&, HWND window) { setChildrenChecked(window, true); }},
    {COMMAND_DESELECT_ALL, [](FeedloomApp&, HWND window) { setChildrenChecked(window, false); }},
    {COMMAND_UNSUBSCRIBE, unsubscribe},
};
// Matches the number of COMMAND_ values in the header, so a new command needs an entry above and a
// higher count here. It doesn't notice an id listed twice.
static_assert(sizeof COMMANDS / sizeof COMMANDS[0] == 22);

// Called directly when the timer message is dispatched, so TIMER_UPDATE doesn't pass through
// mainDialogProc. The period of 900000 ms is 15 minutes.
void updateTimerProc(HWND window, UINT, uintptr_t, uint32_t)
{
    if (FeedloomApp* app = appOf(window))
        app->startUpdate(UPDATE_MODE_TIMER);
}

} // namespace

// The toolbar is a child of the rebar and would be destroyed with it, so it goes first, while its
// handle is still valid. Clearing the fields makes a second call harmless.
void destroyToolbar(FeedloomApp& app)
{
    if (app.toolbar.toolbar)
        destroyWindow(app.toolbar.toolbar);
    if (app.toolbar.rebar)
        destroyWindow(app.toolbar.rebar);
    app.toolbar = ToolbarWindows{};
}

void FeedloomApp::enableMenuItem(HWND window, uint32_t command, bool enabled)
{
    // The platform:: prefix is required: inside the class the plain name finds this method, which
    // hides the free function.
    platform::enableMenuItem(getMenu(window), command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void FeedloomApp::checkMenuItem(HWND window, uint32_t command, bool checked)
{
    platform::checkMenuItem(getMenu(window), command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

// Keeps Stop available exactly when the update commands aren't, in toolbar and menu alike. It uses
// mainWindow, which must be set beforehand.
void FeedloomApp::showUpdating(bool updating)
{
    setToolButton(*this, COMMAND_UPDATE_NOW, !updating);
    setToolButton(*this, COMMAND_STOP, updating);
    enableMenuItem(mainWindow, COMMAND_UPDATE_NOW, !updating);
    enableMenuItem(mainWindow, COMMAND_FORCE_UPDATE, !updating);
    enableMenuItem(mainWindow, COMMAND_STOP, updating);
}

// The order matters: showUpdating needs the toolbar handles, and the configuration is loaded
// before the tree is filled. The background threads start last, once the window is set up.
void FeedloomApp::initMainWindow(HWND window)
{
    createToolbar(*this, window);
    showUpdating(false);
    initTreeImages(window, CONTROL_TREE);
    loadConfiguration();
    showLastSync(window);
    fillTree();
    refreshEstimates(false);
    setTimer(window, TIMER_UPDATE, UPDATE_TIMER_PERIOD_MS, &updateTimerProc);
    startBackgroundThreads();
}

// Tree selections are collected before the configuration is saved. Called while the window still
// exists.
void FeedloomApp::closeMainWindow(HWND window)
{
    destroyToolbar(*this);
    releaseTreeImages(window, CONTROL_TREE);
    saveTreeSelections();
    saveConfiguration();
    killTimer(window, TIMER_UPDATE);
    stopBackgroundThreads();
}

// Runs the first entry with this id; ids not in the table, such as those of plain controls, are
// ignored.
void FeedloomApp::onCommand(HWND window, uint32_t command)
{
    for (const CommandEntry& entry : COMMANDS)
        if (entry.id == command) {
            entry.handler(*this, window);
            return;
        }
}

INT_PTR mainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* app = reinterpret_cast<FeedloomApp*>(lParam);
        if (HICON icon = loadIcon(ICON_PROGRAM, 32))
            setClassLongPtr(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
        // Pointer and mainWindow are set before initMainWindow, because the set-up already uses
        // mainWindow and may cause messages that need the pointer.
        setWindowLongPtr(window, DWLP_USER, lParam);
        app->mainWindow = window;
        app->initMainWindow(window);
        // A modal dialog is shown only after this message returns, so hiding it here would have no
        // effect. The timer hides it just afterwards and is stopped at its first tick.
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
        // The low word is the command id; the notification code in the high word is ignored.
        app->onCommand(window, loWord(wParam));
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (!header)
            break;
        if (header->idFrom == uintptr_t(CONTROL_TREE) && (header->code == NM_CLICK || header->code == NM_RCLICK)) {
            // The notification holds no click position, so the cursor is read here, in screen
            // coordinates.
            POINT cursor;
            getCursorPos(&cursor);
            onTreeClick(*app, window, header->code, cursor);
        } else if (header->code == TTN_NEEDTEXTA) {
            toolTipText(reinterpret_cast<NMTTDISPINFO*>(lParam));
        }
        break;
    }
    case TRAY_CALLBACK_MESSAGE:
        app->onTrayMessage(window, uint32_t(lParam));
        break;
    default:
        // These message numbers are held in a list filled at run time, so they can't be case
        // labels.
        for (uint32_t i = 0; i < app->connectionMessages.count(); ++i)
            if (*app->connectionMessages.get(i) == message && wParam == 1) {
                const int32_t sync = app->catalogue.settings().webWhenPdaSync.value;
                // An undecided setting starts the sync too; skipInternet asks the question during
                // a handheld update. Only a stored refusal stops it here.
                if (sync == TriState::YES || sync == TriState::UNKNOWN)
                    app->startEpocSync();
            }
        break;
    }
    // Zero tells the dialog manager to go on with its default handling, even for messages dealt
    // with above.
    return 0;
}

} // namespace feedloom
