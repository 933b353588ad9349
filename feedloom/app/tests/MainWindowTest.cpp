// The main window headless, through the test responder and injected
// messages: the tree of a catalogue, check marks and the catalogue lock,
// Select all, the details panel, hiding and the tray, the toolbar and menu
// states, the tray animation, the estimates and the connection messages.
#include "feedloom/app/ExpressPublishDialog.h"
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/MainWindow.h"
#include "feedloom/app/Resources.h"
#include "platform/DialogTesting.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/ImageList.h"
#include "platform/controls/Menu.h"
#include "platform/controls/TrayIcon.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "support/AppTestSupport.h"
#include "support/TreeText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

namespace feedloom {
namespace {

using namespace platform;
using feedloomtest::bytesOf;

// The figures feed the size estimate: two of the four items are selected, so 10000 bytes become
// 5000. The two selection attributes differ for Sport and Arts, so a tree that read the wrong one
// would show wrong check marks. The one-shot subscription has no items.
constexpr const char* CONFIG =
    "<feedloom-config>"
    "<gazzel name=\"news\" file-count=\"4\" file-size=\"10000\" time-per-file=\"250\"><title>Daily News</title>"
    "<gazzelitem name=\"front\" selected=\"yes\" selected-in-build=\"yes\"><title>Front</title></gazzelitem>"
    "<gazzelitem name=\"sport\" selected=\"no\" selected-in-build=\"yes\"><title>Sport</title></gazzelitem>"
    "<gazzelitem name=\"world\" selected=\"yes\" selected-in-build=\"yes\"><title>World</title></gazzelitem>"
    "<gazzelitem name=\"arts\" selected=\"no\" selected-in-build=\"yes\"><title>Arts</title></gazzelitem>"
    "</gazzel>"
    "<gazzel name=\"weather\" oneshot=\"yes\"><title>Weather</title></gazzel>"
    "</feedloom-config>";

// Dispatches what is queued without ever blocking on an empty queue. It repeats for 20 short
// rounds because a handler or another thread may post more messages after the queue first runs
// dry.
void pump()
{
    MSG m;
    for (int i = 0; i < 20; ++i) {
        while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            translateMessage(&m);
            dispatchMessage(&m);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string itemText(HWND window, int32_t id)
{
    // The buffer starts zeroed, so a control that is missing or has no text reads as "". Longer
    // texts are cut at 255 characters.
    char buffer[256] = {};
    getDlgItemText(window, id, buffer, sizeof buffer);
    return buffer;
}

// Walks the tree by one TVGN_ relation. The result is null when there is no such entry, which the
// tests use to prove that a list has ended. For TVGN_ROOT the starting entry does not matter.
HTREEITEM next(HWND tree, UINT how, HTREEITEM from)
{
    return reinterpret_cast<HTREEITEM>(sendMessage(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
}

using feedloomtest::entryText;

// TVM_GETITEMRECT takes the entry in the rectangle it fills.
RECT entryRect(HWND tree, HTREEITEM entry)
{
    RECT row{};
    // The handle can be wider than one member of the rectangle, so its bytes are copied over the
    // start of it instead of being assigned to left.
    std::memcpy(static_cast<void*>(&row), &entry, sizeof entry);
    // The zero wParam asks for the whole row, not just the part under the text. The check mark
    // lies outside the text, so onCheckMark needs the row.
    sendMessage(tree, TVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    return row;
}

// Runs the real dialog on a real FeedloomApp that has loaded the configuration above. Tests drive
// it by sending messages or by calling the handlers directly, then compare the controls with the
// catalogue behind them. Message boxes and menus would wait for a user, so a test that expects one
// first installs a responder with the answers, and reads the recorded dialogs afterwards. The app
// and the window are used together and must be taken down in the order of TearDown.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(install);
        root.setInstallFolder(install + "/");
        // The configuration has to be on disk, and the install folder and resources set, before
        // the app and its dialog are created from them.
        platformtest::writeText(install + "/config.xml", CONFIG);
        installResources();
        app = std::make_unique<FeedloomApp>();
        // The dialog procedure receives the app through the creation parameter, so the app must
        // exist first and outlive the window.
        window = createDialogParam(nullptr, DIALOG_MAIN, nullptr, &mainDialogProc, reinterpret_cast<LPARAM>(app.get()));
        ASSERT_NE(window, nullptr);
        tree = getDlgItem(window, CONTROL_TREE);
        // Messages posted during creation are handled here, so a test starts from a settled
        // window.
        pump();
    }
    void TearDown() override
    {
        platform::testing::removeResponder();
        // The window is null when its creation failed in SetUp, since TearDown still runs then.
        // Otherwise it is closed and destroyed before the app it works on. The tray test has
        // already called closeMainWindow itself, so that call must bear being repeated.
        if (window) {
            app->closeMainWindow(window);
            destroyWindow(window);
        }
        app.reset();
    }
    // Counts from 0 below the first subscription and returns null past the last item, so index 4
    // can prove that there are only four.
    HTREEITEM childOfFirst(int index)
    {
        HTREEITEM child = next(tree, TVGN_CHILD, next(tree, TVGN_ROOT, nullptr));
        for (int i = 0; i < index && child; ++i)
            child = next(tree, TVGN_NEXT, child);
        return child;
    }
    // A screen point on the entry's check mark.
    POINT onCheckMark(HTREEITEM entry)
    {
        // The items of a collapsed subscription have no row to hit, so the subscription is opened
        // first.
        sendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(next(tree, TVGN_ROOT, nullptr)));
        RECT row = entryRect(tree, entry);
        // The mark is searched from left to right, so the test does not depend on the indent or
        // the width of the pictures. Two pixels below the row's top is still inside the row.
        for (int32_t x = 0; x < 100; ++x) {
            TVHITTESTINFO hit;
            hit.pt = POINT{x, row.top + 2};
            sendMessage(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            if (hit.hItem == entry && (hit.flags & TVHT_ONITEMSTATEICON)) {
                RECT r;
                // Hit testing works in the tree's own coordinates, while onTreeClick takes a
                // screen point, so the tree's corner is added.
                getWindowRect(tree, &r);
                return POINT{r.left + x, r.top + row.top + 2};
            }
        }
        // A fatal assertion cannot be used in a function that returns a value. The failure is
        // noted and a dummy point is returned.
        ADD_FAILURE() << "no check mark found";
        return POINT{0, 0};
    }

    feedloomtest::AppRoot root;
    const std::string install = root / "install";
    std::unique_ptr<FeedloomApp> app;
    HWND window = nullptr;
    HWND tree = nullptr;
};

TEST_F(MainWindowTest, TheTreeOfTheCatalogue)
{
    HTREEITEM news = next(tree, TVGN_ROOT, nullptr);
    ASSERT_NE(news, nullptr);
    HTREEITEM weather = next(tree, TVGN_NEXT, news);
    ASSERT_NE(weather, nullptr);
    EXPECT_EQ(next(tree, TVGN_NEXT, weather), nullptr);
    EXPECT_EQ(entryText(tree, news), "Daily News");
    EXPECT_EQ(entryText(tree, weather), "Weather");
    // The entry data tells the kinds of entry apart. News, which has items, holds -1; the one-shot
    // Weather holds 1, its own index; the items checked below hold 0, the index of News.
    EXPECT_EQ(entryData(tree, news), -1);
    EXPECT_EQ(entryData(tree, weather), 1);
    EXPECT_EQ(next(tree, TVGN_CHILD, weather), nullptr) << "a one-shot subscription has no items";
    // The subscription keeps its tree entry in a 32-bit word. Going through uint32_t prevents sign
    // extension: 0x80000000 would otherwise widen to 0xFFFFFFFF80000000 and no longer match the
    // handle.
    EXPECT_EQ(uintptr_t(uint32_t(app->catalogue.subscription(0)->stateWord())), reinterpret_cast<uintptr_t>(news));

    const char* names[] = {"Front", "Sport", "World", "Arts"};
    const bool checked[] = {true, false, true, false};
    for (int i = 0; i < 4; ++i) {
        HTREEITEM item = childOfFirst(i);
        ASSERT_NE(item, nullptr) << i;
        EXPECT_EQ(entryText(tree, item), names[i]);
        EXPECT_EQ(entryData(tree, item), 0);
        EXPECT_EQ(isEntryChecked(tree, item), checked[i]) << names[i];
    }
    EXPECT_EQ(childOfFirst(4), nullptr);
    // The subscription entries carry no check mark.
    EXPECT_EQ(sendMessage(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(news), TVIS_STATEIMAGEMASK), 0);

    // Five entry pictures; the state pictures are "UNCHECKED" twice, then "CHECKED".
    auto list = [&](UINT which) { return reinterpret_cast<HIMAGELIST>(sendMessage(tree, TVM_GETIMAGELIST, which, 0)); };
    EXPECT_EQ(imageListCount(list(TVSIL_NORMAL)), 5);
    ASSERT_EQ(imageListCount(list(TVSIL_STATE)), 3);
    std::vector<uint32_t> first, second, third;
    int32_t w = 0, h = 0;
    // The pixels are compared because the count alone would not show a swapped order. State
    // picture 0 stands for "no mark" in a tree view, so unchecked is 1 and checked is 2.
    ASSERT_TRUE(imageListPixels(list(TVSIL_STATE), 0, &first, &w, &h));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    imageListPixels(list(TVSIL_STATE), 1, &second, &w, &h);
    imageListPixels(list(TVSIL_STATE), 2, &third, &w, &h);
    EXPECT_EQ(first, second);
    EXPECT_NE(second, third);
    EXPECT_EQ(first[0], 0u) << "the magenta corner is see-through";
    auto imageOf = [&](HTREEITEM entry) {
        TVITEM item;
        // Only the members named in the mask are filled in, so the picture index must be asked
        // for.
        item.mask = TVIF_IMAGE | TVIF_HANDLE;
        item.hItem = entry;
        sendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
        return item.iImage;
    };
    // The picture follows the kind of entry: 0 for a subscription with items, 2 for a one-shot one
    // and 1 for an item.
    EXPECT_EQ(imageOf(news), 0);
    EXPECT_EQ(imageOf(weather), 2);
    EXPECT_EQ(imageOf(childOfFirst(0)), 1);
}

TEST_F(MainWindowTest, ACheckMarkWaitsForTheCatalogueLock)
{
    HTREEITEM sport = childOfFirst(1);
    const POINT at = onCheckMark(sport);
    // A semaphore has no owning thread, so the click below finds it taken although the same thread
    // holds it.
    ASSERT_TRUE(app->catalogueLock.wait(0)); // as an update holds it
    platform::testing::installResponder({platform::testing::ScriptedAnswer{}});
    onTreeClick(*app, window, NM_CLICK, at);
    auto shown = platform::testing::recordedDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The configuration is disabled during update.");
    // The refusal has to leave both sides alone. A mark that turned without its item would show a
    // selection the catalogue does not have.
    EXPECT_FALSE(isEntryChecked(tree, sport));
    EXPECT_FALSE(app->catalogue.subscription(0)->item(1)->isSelected());
    app->catalogueLock.releaseSemaphore();

    // Free: the mark turns, the item and the size estimate follow at once.
    EXPECT_EQ(itemText(window, CONTROL_SIZE), "5 KB");
    onTreeClick(*app, window, NM_CLICK, at);
    EXPECT_TRUE(isEntryChecked(tree, sport));
    EXPECT_TRUE(app->catalogue.subscription(0)->item(1)->isSelected());
    // Three of four items are now selected: 10000 * 3 / 4 is 7500 bytes, shown as "8 KB".
    EXPECT_EQ(itemText(window, CONTROL_SIZE), "8 KB");
}

TEST_F(MainWindowTest, SelectAllReachesTheItemsAtTheNextSave)
{
    // Select all works on the selected entry, so the subscription gets the selection first.
    sendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(next(tree, TVGN_ROOT, nullptr)));
    app->onCommand(window, COMMAND_SELECT_ALL);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(isEntryChecked(tree, childOfFirst(i))) << i;
    // Sport was not selected in the configuration. Its mark is on now but the item is still off,
    // so the command has changed only the tree. saveTreeSelections carries the marks over to the
    // items.
    EXPECT_FALSE(app->catalogue.subscription(0)->item(1)->isSelected());
    app->saveTreeSelections();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(app->catalogue.subscription(0)->item(i)->isSelected()) << i;
    app->onCommand(window, COMMAND_DESELECT_ALL);
    app->saveTreeSelections();
    // Front was selected from the start and again by the save above, so finding it off proves that
    // cleared marks are carried over too.
    EXPECT_FALSE(app->catalogue.subscription(0)->item(0)->isSelected());
}

TEST_F(MainWindowTest, ARightClickOnASubscriptionOffersItsMenu)
{
    HTREEITEM news = next(tree, TVGN_ROOT, nullptr);
    RECT row = entryRect(tree, news);
    RECT r;
    getWindowRect(tree, &r);
    platform::testing::ScriptedAnswer selectAll;
    // For a popup menu the scripted result is the command that the user picks.
    selectAll.result = COMMAND_SELECT_ALL;
    platform::testing::installResponder({selectAll});
    onTreeClick(*app, window, NM_RCLICK, POINT{r.left + row.left + 2, r.top + row.top + 2});
    // The picked command may still be waiting in the queue, so it is dispatched before the marks
    // are checked.
    pump();
    auto shown = platform::testing::recordedDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, platform::testing::RecordedDialog::PopupMenu);
    EXPECT_EQ(shown[0].text, "32793 &Unsubscribe\n-\n32787 &Select all\n32788 &Deselect all\n");
    // Arts starts unchecked, so its mark shows that the picked command really ran.
    EXPECT_TRUE(isEntryChecked(tree, childOfFirst(3)));
    // On an item's entry no menu opens.
    platform::testing::installResponder(std::vector<platform::testing::ScriptedAnswer>{});
    const POINT item = onCheckMark(childOfFirst(0));
    // The click is moved 30 pixels to the right of the check mark, so it lands on the entry itself
    // and not on its mark.
    onTreeClick(*app, window, NM_RCLICK, POINT{item.x + 30, item.y});
    EXPECT_TRUE(platform::testing::recordedDialogs().empty());
}

TEST_F(MainWindowTest, DetailsHideAndShowThePanel)
{
    // A control counts as visible only when its parent windows are visible too, so the checks on
    // the panel need a shown window.
    showWindow(window, SW_SHOW);
    RECT before, treeBefore;
    getWindowRect(window, &before);
    getWindowRect(tree, &treeBefore);
    // The window as wide as its toolbar needs, when 95 pixels less would cut it.
    RECT last{}, bar{}, client{};
    HWND toolbar = app->toolbar.toolbar;
    // Buttons are counted from 0, so the last one is the count minus 1. Its right edge is where
    // the toolbar's content ends.
    sendMessage(toolbar, TB_GETITEMRECT, WPARAM(sendMessage(toolbar, TB_BUTTONCOUNT, 0, 0) - 1),
        reinterpret_cast<LPARAM>(&last));
    getWindowRect(toolbar, &bar);
    getClientRect(window, &client);
    POINT corner{0, 0};
    clientToScreen(window, &corner);
    // The width the window needs is the toolbar's offset in the client area, plus the right edge
    // of its last button, plus the frame, which is the window's width less the client's.
    const int32_t toolbarWidth =
        (bar.left - corner.x) + last.right + (before.right - before.left) - (client.right - client.left);
    app->onCommand(window, COMMAND_DETAILS);
    RECT after, treeAfter;
    getWindowRect(window, &after);
    getWindowRect(tree, &treeAfter);
    // The larger width wins. A window of 500 pixels would shrink to 405, but if its toolbar needed
    // 420 it would stop there.
    EXPECT_EQ((after.right - after.left), std::max(int32_t(before.right - before.left) - 95, toolbarWidth));
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    EXPECT_EQ(after.left, before.left);
    // The tree is stretched over the freed space and follows the width the window really got, not
    // a fixed 95 pixels less.
    EXPECT_EQ(treeAfter.right - treeAfter.left, (after.right - after.left) - 4 * getSystemMetrics(SM_CXBORDER));
    EXPECT_EQ(treeAfter.bottom - treeAfter.top, treeBefore.bottom - treeBefore.top);
    POINT origin{0, 0};
    clientToScreen(window, &origin);
    EXPECT_EQ(treeAfter.left - origin.x, 0);
    EXPECT_EQ(treeAfter.top - origin.y, 63);
    EXPECT_FALSE(app->detailsShown);
    EXPECT_FALSE(isWindowVisible(getDlgItem(window, CONTROL_PROGRESS)));
    EXPECT_EQ(getMenuState(getMenu(window), COMMAND_DETAILS, MF_BYCOMMAND) & MF_CHECKED, 0u);

    // The second command has to restore the exact widths, also when the toolbar kept the window
    // from losing the full 95 pixels.
    app->onCommand(window, COMMAND_DETAILS);
    RECT back, treeBack;
    getWindowRect(window, &back);
    getWindowRect(tree, &treeBack);
    EXPECT_EQ(back.right - back.left, before.right - before.left);
    EXPECT_EQ(treeBack.right - treeBack.left, treeBefore.right - treeBefore.left);
    EXPECT_TRUE(app->detailsShown);
    EXPECT_TRUE(isWindowVisible(getDlgItem(window, CONTROL_SIZE)));
    EXPECT_EQ(getMenuState(getMenu(window), COMMAND_DETAILS, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
}

TEST_F(MainWindowTest, TheDrawnMenuBarSitsAboveTheClientAreaOfTheTemplate)
{
    showWindow(window, SW_SHOW);
    pump();
    ASSERT_TRUE(platform::testing::flushPresenter());
    // The tree still ends at the bottom of the client area: the bar's row
    // is not taken from the dialog's own area (1 px of rounding).
    RECT client, treeRect;
    getClientRect(window, &client);
    getWindowRect(tree, &treeRect);
    POINT bottom{0, client.bottom};
    clientToScreen(window, &bottom);
    // The bottom of the client area is turned into screen coordinates first, because the tree's
    // rectangle is in those.
    EXPECT_NEAR(treeRect.bottom, bottom.y, 1);

    // Five titles; View, then Details, hides the panel.
    const auto width = [&](int32_t position) {
        const RECT r = platform::testing::menuBarItemRect(window, position);
        return r.right - r.left;
    };
    // Positions count from 0, so 4 is the fifth title. Position 5 has no title and gives an empty
    // rectangle.
    EXPECT_GT(width(4), 0);
    EXPECT_EQ(width(5), 0);
    const RECT view = platform::testing::menuBarItemRect(window, 2);
    const int32_t x = (view.left + view.right) / 2, y = (view.top + view.bottom) / 2;
    // The menu is opened by a mouse press in the middle of the View title, so the test covers the
    // drawn bar and not just the command behind it.
    ASSERT_TRUE(platform::testing::mousePress(window, x, y, platform::testing::MouseButton::Left));
    platform::testing::mouseRelease(window, x, y, platform::testing::MouseButton::Left);
    ASSERT_TRUE(platform::testing::clickOpenMenuItem("&Details"));
    pump();
    EXPECT_FALSE(app->detailsShown);
    EXPECT_FALSE(isWindowVisible(getDlgItem(window, CONTROL_PROGRESS)));
}

TEST_F(MainWindowTest, TheCloseBoxHidesAndATrayDoubleClickRestoresInFront)
{
    showWindow(window, SW_SHOW);
    pump();
    ASSERT_TRUE(isWindowVisible(window));
    ASSERT_TRUE(platform::testing::pressCloseButton(window));
    // The close box may act only after some messages have been handled. The loop ends as soon as
    // the window is hidden, and gives up after 100 pumps.
    for (int i = 0; i < 100 && isWindowVisible(window); ++i)
        pump();
    EXPECT_FALSE(isWindowVisible(window));
    // The tray icon reports to the window with its id in wParam and the mouse message in lParam,
    // so the double click can be sent without a real icon.
    sendMessage(window, TRAY_CALLBACK_MESSAGE, TRAY_ICON_ID, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(isWindowVisible(window));
    EXPECT_FALSE(isIconic(window));
    EXPECT_EQ(getForegroundWindow(), window);
    // Other mouse messages of the icon do nothing.
    sendMessage(window, TRAY_CALLBACK_MESSAGE, TRAY_ICON_ID, WM_LBUTTONUP);
    EXPECT_TRUE(isWindowVisible(window));
}

TEST_F(MainWindowTest, ToolbarAndMenuInTheIdleAndUpdatingStates)
{
    HWND toolbar = app->toolbar.toolbar;
    ASSERT_NE(toolbar, nullptr);
    // The toolbar is the one band of its rebar.
    ASSERT_NE(app->toolbar.rebar, nullptr);
    EXPECT_EQ(getParent(toolbar), app->toolbar.rebar);
    char className[32] = {};
    getClassName(app->toolbar.rebar, className, sizeof className);
    EXPECT_STREQ(className, "ReBarWindow32");
    EXPECT_EQ(sendMessage(app->toolbar.rebar, RB_GETBANDCOUNT, 0, 0), 1);
    REBARBANDINFO band;
    // The mask names the members to fetch; the child window and the id are what the two checks
    // below compare.
    band.fMask = RBBIM_CHILD | RBBIM_ID;
    ASSERT_EQ(sendMessage(app->toolbar.rebar, RB_GETBANDINFO, 0, reinterpret_cast<LPARAM>(&band)), 1);
    EXPECT_EQ(band.hwndChild, toolbar);
    EXPECT_EQ(band.wID, uint32_t(TOOLBAR_ID));
    RECT t;
    getClientRect(toolbar, &t);
    EXPECT_GE(t.bottom, 54);
    HMENU menu = getMenu(window);
    ASSERT_NE(menu, nullptr);
    struct State {
        bool updating;
    };
    // Idle comes twice, so the last round proves that everything the updating state changed is
    // changed back.
    for (bool updating : {false, true, false}) {
        app->showUpdating(updating);
        EXPECT_EQ(sendMessage(toolbar, TB_ISBUTTONENABLED, COMMAND_STOP, 0) != 0, updating);
        // Stop has a look of its own when idle: it is indeterminate as well as disabled. Stop and
        // Update now are never enabled together, in the toolbar or in the menu.
        EXPECT_EQ(sendMessage(toolbar, TB_ISBUTTONINDETERMINATE, COMMAND_STOP, 0) != 0, !updating);
        EXPECT_EQ(sendMessage(toolbar, TB_ISBUTTONENABLED, COMMAND_UPDATE_NOW, 0) != 0, !updating);
        EXPECT_EQ(getMenuState(menu, COMMAND_STOP, MF_BYCOMMAND) & MF_GRAYED, updating ? 0u : MF_GRAYED);
        EXPECT_EQ(getMenuState(menu, COMMAND_UPDATE_NOW, MF_BYCOMMAND) & MF_GRAYED, updating ? MF_GRAYED : 0u);
    }
    // The tool tips come from the string table.
    NMTTDISPINFO info;
    // The request is filled in by hand as a tool tip would send it: the command goes in idFrom and
    // the answer comes back in lpszText.
    info.hdr.code = TTN_NEEDTEXTA;
    info.hdr.idFrom = COMMAND_EXPRESS_PUBLICATION;
    // Asked of the rebar, as the toolbar asks its parent.
    sendMessage(app->toolbar.rebar, WM_NOTIFY, TOOLBAR_ID, reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ(info.lpszText, "Express document publishing");
    // The menu bar's commands reach the window.
    platform::testing::installResponder({platform::testing::ScriptedAnswer{}});
    EXPECT_TRUE(platform::testing::chooseMenuItem(window, COMMAND_ABOUT));
    pump();
    ASSERT_EQ(platform::testing::recordedDialogs().size(), 1u);
    EXPECT_EQ(platform::testing::recordedDialogs()[0].caption, "About Inkvale Feedloom");
}

TEST_F(MainWindowTest, TheTrayIconCyclesWhileTheUpdateLockIsHeld)
{
    EXPECT_TRUE(trayIconExists(window, TRAY_ICON_ID));
    // Holding the update lock is all that makes an update look as if it were running; the tray
    // thread reacts to the lock.
    ASSERT_TRUE(app->updateLock.wait(1000));
    std::set<int32_t> seen;
    // Another thread changes the step, so a poll may miss a picture. The set collects steps over
    // repeated cycles until four different ones are seen, and the loop is bounded in case they
    // never come.
    for (int i = 0; i < 3000 && seen.size() < 4; ++i) {
        const int32_t step = app->trayThread.step;
        if (step != TrayThread::TRAY_IDLE)
            seen.insert(step);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The exact comparison also fails for a step outside 0 to 3, which a mere count of four would
    // let through.
    EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2, 3}));
    // The tray menu greys "Update now" meanwhile.
    platform::testing::installResponder({platform::testing::ScriptedAnswer{}});
    app->onTrayMessage(window, WM_RBUTTONUP);
    ASSERT_EQ(platform::testing::recordedDialogs().size(), 1u);
    EXPECT_EQ(platform::testing::recordedDialogs()[0].text, "32783 Open\n32772 &Update now [greyed]\n32784 Exit\n-\n104 About...\n");
    app->updateLock.releaseSemaphore();
    // The thread notices the released lock only on its own next turn, so idle is waited for rather
    // than checked at once.
    bool idle = false;
    for (int i = 0; i < 3000 && !idle; ++i) {
        idle = app->trayThread.step == TrayThread::TRAY_IDLE;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(idle);
    // Closing the main window must also take the icon out of the tray, or it would stay behind
    // without a window to answer it.
    app->closeMainWindow(window);
    EXPECT_FALSE(trayIconExists(window, TRAY_ICON_ID));
}

TEST_F(MainWindowTest, EstimateTexts)
{
    // 10000 bytes, 2 of 4 items selected, all 4 in the last book.
    EXPECT_EQ(itemText(window, CONTROL_SIZE), "5 KB");
    // 185.7 seconds are 3 * 60 + 5 with the fraction dropped. The seconds get no leading zero, so
    // the text is "3:5" and not "3:05".
    app->estimatedSeconds = 185.7f;
    app->showEstimatedTime();
    EXPECT_EQ(itemText(window, CONTROL_TIME), "3:5");
    EXPECT_EQ(itemText(window, CONTROL_TIME_LABEL), "Estimated download time:");
    // Shown once: the same figure writes nothing again.
    setDlgItemText(window, CONTROL_TIME, "x");
    app->showEstimatedTime();
    EXPECT_EQ(itemText(window, CONTROL_TIME), "x");
    app->estimatedSeconds = 0.0f;
    // The label takes over the message and the time is cleared, so the marker from above must be
    // gone as well.
    app->showNothingToDownload();
    EXPECT_EQ(itemText(window, CONTROL_TIME_LABEL), "Nothing to download");
    EXPECT_EQ(itemText(window, CONTROL_TIME), "");
    // The same text number is used in two ways: setStatus adds the subscription's title and a
    // number in brackets, showElapsed below adds the time.
    app->setStatus(10138, app->catalogue.subscription(0));
    EXPECT_EQ(itemText(window, CONTROL_STATUS), "New file received (Daily News,0)");
    // 125 seconds are 2 * 60 + 5, hence "2 min 5". The time follows the text directly, without a
    // space.
    app->showElapsed(10138, 125);
    EXPECT_EQ(itemText(window, CONTROL_STATUS), "New file received2 min 5");
    EXPECT_EQ(itemText(window, CONTROL_LAST_SYNC), "");
    app->catalogueLock.releaseSemaphore();
}

TEST_F(MainWindowTest, AConnectionMessageStartsTheHandheldSync)
{
    ASSERT_EQ(app->connectionMessages.count(), 2u);
    // Of the two registered messages, the one at index 1 announces a connection. Its number is
    // looked up at run time and not written as a constant.
    const UINT connected = *app->connectionMessages.get(1);
    struct Case {
        const char* name;
        int32_t webWhenPdaSync;
        WPARAM wParam;
        int32_t starts;
    } cases[] = {
        {"unknown", TriState::UNKNOWN, 1, 1},
        {"yes", TriState::YES, 1, 1},
        {"no", TriState::NO, 1, 0},
        {"not a connection", TriState::YES, 0, 0},
    };
    // The counter is reset for each case, so each expectation stands for one message. Only a
    // stored NO or a wParam of 0 keeps the sync from starting; an undecided setting does not.
    for (const Case& c : cases) {
        app->epocSyncRequests = 0;
        app->catalogue.settings().webWhenPdaSync.value = c.webWhenPdaSync;
        // sendMessage returns after the window has handled the message, so the counter can be read
        // without waiting.
        sendMessage(window, connected, c.wParam, 0);
        EXPECT_EQ(app->epocSyncRequests.load(), c.starts) << c.name;
    }
}

TEST_F(MainWindowTest, AConnectionMessageBroadcastByAnotherProcessReachesTheWindow)
{
    app->catalogue.settings().webWhenPdaSync.value = TriState::UNKNOWN;
    // The helper gets the message's name and the value 1, the same wParam that counts as connected
    // in the test above. Both processes have to arrive at the same message through its name alone.
    Process tool = startProcessOs(INKVALE_TEST_HELPER_DIR "/feedloomapp_broadcast",
        {"Nokia.NokiaConnect6.CONNMN.CONNECTED", "1"});
    ASSERT_TRUE(tool.valid());
    ASSERT_EQ(tool.wait(30000), WAIT_OBJECT_0);
    // It starts with a value other than 0, so an exit code that could not be read does not pass
    // for success.
    uint32_t code = 99;
    tool.exitCode(code);
    EXPECT_EQ(code, 0u);
    // The broadcast comes from outside and is seen only while this thread handles its messages.
    // The loop stops at the first request, and the check after it expects exactly one.
    for (int i = 0; i < 2000 && app->epocSyncRequests.load() == 0; ++i)
        pump();
    EXPECT_EQ(app->epocSyncRequests.load(), 1);
}

TEST(ExpressPublishDialog, PublishesThroughTheDialogAndRemembersTheFolder)
{
    feedloomtest::AppRoot root;
    installResources();
    platformtest::writeText(root / "story.htm", "<html><body><p>Hello.</p></body></html>");
    auto typed = [](int32_t id, const std::string& text) {
        platform::testing::ControlInput in;
        in.id = id;
        in.text = text;
        return in;
    };
    // An empty book path keeps the dialog open with the message; then the
    // source chosen through the file dialog and the book typed.
    platform::testing::ScriptedAnswer first;
    // Only the source is typed here. OK with an empty book path must bring the message box and
    // leave the dialog open.
    first.result = IDOK;
    first.inputs = {typed(1025, root / "story.htm")};
    platform::testing::ScriptedAnswer message;
    message.result = IDOK;
    platform::testing::ScriptedAnswer browse;
    browse.result = 0;
    // This answer clicks the browse button and does not press OK. The click opens the file dialog,
    // which takes the next answer in the list.
    browse.inputs = {{1026, platform::testing::ControlInput::Click, "", -1, true}};
    platform::testing::ScriptedAnswer chosen;
    chosen.result = IDOK;
    chosen.path = root / "story.htm";
    platform::testing::ScriptedAnswer publish;
    publish.result = IDOK;
    publish.inputs = {typed(1027, root / "out")};
    // The answers follow the flow: the dialog, its message box, the dialog again, the file dialog,
    // the dialog once more and the closing message. The publishing dialog asks for several answers
    // but is recorded once, so the box is shown[1] and the file dialog shown[2].
    platform::testing::installResponder({first, message, browse, chosen, publish, message});
    showExpressPublishDialog(nullptr);
    const auto shown = platform::testing::recordedDialogs();
    platform::testing::removeResponder();
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0].caption, "Feedloom Quick Publish");
    EXPECT_EQ(shown[1].kind, platform::testing::RecordedDialog::MessageBox);
    EXPECT_EQ(shown[1].caption, "Feedloom");
    EXPECT_EQ(shown[1].text, "Please enter a valid filename.");
    EXPECT_EQ(shown[2].kind, platform::testing::RecordedDialog::OpenFile);
    // The book was typed as "out"; the extension is added when it is published.
    EXPECT_TRUE(std::filesystem::exists(root / "out.prc"));
    platform::RegistryKey key;
    platform::RegistryKey(platform::RegistryHive::CurrentUser).openKey(FEEDLOOM_KEY, key);
    // The folder of the chosen source is remembered, with its closing separator and without the
    // file name.
    EXPECT_EQ(key.queryString("LastOpenDir").value_or("<none>"), root.path() + "/");
}

} // namespace
} // namespace feedloom

namespace feedloom {
namespace {

// The user hears where the book went, or why it was not made, in plain
// text and with the separators of the paths typed.
TEST(ExpressPublishDialog, SaysWhereTheBookWentOrWhyNot)
{
    feedloomtest::AppRoot root;
    installResources();
    platformtest::writeText(root / "story.htm", "<html><body><p>Hello.</p></body></html>");
    platformtest::writeText(root / "bad.htm", "<html><head><title>no body</title></head></html>");
    struct Case {
        std::string source;
        std::string message;
        UINT icon;
    } cases[] = {
        {root / "story.htm", "Published: " + root / "out.prc", platform::MB_ICONINFORMATION},
        {root / "bad.htm",
            "The eBook could not be published: The file " + root / "bad.htm" +
                ", referenced in the Manifest is not a valid OEB Document : no tag <BODY> found / ",
            platform::MB_ICONERROR},
    };
    // Both cases name the same book path, and the good source comes first. The messages, not the
    // file on disk, tell the two results apart.
    for (const Case& c : cases) {
        platform::testing::ScriptedAnswer publish;
        publish.result = IDOK;
        // Control 1025 takes the source and 1027 the book, as in the test above.
        for (const auto& [id, text] : {std::pair<int32_t, std::string>{1025, c.source}, {1027, root / "out"}}) {
            platform::testing::ControlInput in;
            in.id = id;
            in.text = text;
            publish.inputs.push_back(in);
        }
        // The responder is installed anew in each round, so two dialogs are expected each time:
        // the publishing dialog and its message.
        platform::testing::installResponder({publish, platform::testing::ScriptedAnswer{}});
        showExpressPublishDialog(nullptr);
        const auto shown = platform::testing::recordedDialogs();
        platform::testing::removeResponder();
        ASSERT_EQ(shown.size(), 2u) << c.source;
        EXPECT_EQ(shown[1].kind, platform::testing::RecordedDialog::MessageBox) << c.source;
        EXPECT_EQ(shown[1].text, c.message);
        // The type also carries the buttons of the box, so the icon bits are cut out before they
        // are compared.
        EXPECT_EQ(shown[1].type & platform::MB_ICONMASK, c.icon) << c.source;
    }
}

} // namespace
} // namespace feedloom

namespace feedloom {
namespace {

// With the details hidden the window narrows only as far as the toolbar
// lets it: its last button (Publish) stays inside the window.
TEST_F(MainWindowTest, WithoutDetailsTheToolbarStaysWhole)
{
    showWindow(window, SW_SHOW);
    HWND toolbar = app->toolbar.toolbar;
    ASSERT_NE(toolbar, nullptr);
    const auto count = int32_t(sendMessage(toolbar, TB_BUTTONCOUNT, 0, 0));
    // The index count - 1 below needs at least one button; an empty toolbar must end the test
    // here.
    ASSERT_GT(count, 0);
    RECT before;
    getWindowRect(window, &before);
    app->onCommand(window, COMMAND_DETAILS);
    RECT last{}, bar{}, client{};
    ASSERT_TRUE(sendMessage(toolbar, TB_GETITEMRECT, WPARAM(count - 1), reinterpret_cast<LPARAM>(&last)));
    getWindowRect(toolbar, &bar);
    getClientRect(window, &client);
    POINT origin{0, 0};
    clientToScreen(window, &origin);
    // The button's edge is relative to the toolbar. Adding the toolbar's offset in the client area
    // makes it comparable with the client's right edge.
    EXPECT_LE(bar.left - origin.x + last.right, client.right) << "the last button is cut off";
    app->onCommand(window, COMMAND_DETAILS);
    RECT back;
    getWindowRect(window, &back);
    // Showing the details again must give the first width back and not add a fixed amount to a
    // window that was narrowed by less.
    EXPECT_EQ(back.right - back.left, before.right - before.left);
}

} // namespace
} // namespace feedloom

namespace feedloom {
namespace {

// Help opens the installed pages; when nothing shows them the user is told.
TEST_F(MainWindowTest, HelpSaysWhenNoProgramOpensItsPages)
{
    const std::string page = install + "/help/index.htm";
    struct Case {
        const char* name;
        bool installed;
        // The exit code of this program decides: "true" ends with 0 and "false" with 1. The first
        // case has an opener that would succeed, so the message there comes from the missing page
        // alone.
        const char* opener; // the command line of ".htm", "" for none
        bool told;
    };
    const Case cases[] = {
        {"pages not installed", false, "true %1", true},
        {"the opener fails", true, "false %1", true},
        {"the opener takes them", true, "true %1", false},
    };
    for (const Case& c : cases) {
        // The folder is removed in each round, so a case without pages does not find those of
        // another case.
        std::filesystem::remove_all(install + "/help");
        if (c.installed) {
            std::filesystem::create_directories(install + "/help");
            platformtest::writeText(page, "<html><body>help</body></html>");
        }
        const platform::RegistryKey classes(platform::RegistryHive::ClassesRoot);
        platform::RegistryKey key;
        // The lookup has two steps: the extension names a class, and the class holds the command
        // that opens it. Both are written for each case, since only the command changes.
        ASSERT_EQ(classes.createKey(".htm", key), 0);
        ASSERT_EQ(key.setString("", "Test.Page"), 0);
        ASSERT_EQ(classes.createKey("Test.Page\\Shell\\open\\command", key), 0);
        ASSERT_EQ(key.setString("", c.opener), 0);
        // An answer is ready even where no message is expected. A box that appears by mistake is
        // then answered and recorded, and the count below catches it.
        platform::testing::installResponder({platform::testing::ScriptedAnswer{}});
        app->onCommand(window, COMMAND_HELP);
        const auto shown = platform::testing::recordedDialogs();
        platform::testing::removeResponder();
        ASSERT_EQ(shown.size(), c.told ? 1u : 0u) << c.name;
        if (c.told) {
            // The message names the full path of the page, also when the page is not installed, so
            // the user can see which file was looked for.
            EXPECT_EQ(shown[0].text, "No program opened the help pages: " + page) << c.name;
        }
    }
}

} // namespace
} // namespace feedloom
