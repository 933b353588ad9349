// The main window's message routing, through input injected into a real
// (offscreen) window: keys, characters, the wheel, drops and closing.
#include "reader/app/window/ReaderBars.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/window/ReaderFrame.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/text/CodePage.h"
#include "foundation/ui/Canvas.h"
#include "platform/DialogTesting.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/controls/ControlTypes.h"
#include "platform/tests/support/TempRoot.h"

#include "support/AnsiText.h"
#include "support/EventRecorder.h"
#include "support/ReaderMainWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace pt = platform::testing;
using foundation::InputEvent;

namespace {

using readerapptest::EventRecorder;
using readerapptest::Events;

// Sends keys, wheel turns, drops and window messages to a real main window, then checks the events
// its canvas hands on or the state of the session and view. SetUp opens the reader, attaches a
// recorder to the main canvas and discards what opening produced. Injected input is followed by a
// pump, which lets queued messages run before results are read. A test that closes the main window
// has to detach the recorder itself first. NothingShownTest opens its own window on a missing book
// and checks the painted pixels instead.
class ReaderFrameTest : public readerapptest::ReaderMainWindowTest {
protected:
    void SetUp() override
    {
        openReader({50, 50, 300, 260});
        hwnd = frame->window;
        ASSERT_TRUE(recorder.attach(session.mainWindow->canvas));
        recorder.registerInputHandler(0);
        pump();
        recorder.events.clear();
    }
    void TearDown() override
    {
        // A test may have destroyed the window already, and then it has detached the recorder too;
        // the base TearDown runs in either case.
        if (platform::isWindow(hwnd)) {
            pt::mouseMove(hwnd, 0, 0);
            pump();
            recorder.detach();
        }
        ReaderMainWindowTest::TearDown();
    }
    // Plays one whole stroke and returns the events it caused. Modifiers go down before the key
    // and come up after it in reverse order: for Ctrl+Shift+Left that is Shift, Control, Left
    // down, then Left, Control, Shift up. Each step passes the modifiers held at that moment, so
    // Control is released with Shift still set and Shift with 0. Clearing first keeps earlier
    // strokes out of the result.
    Events press(uint32_t vk, const char* text, uint32_t mods)
    {
        recorder.events.clear();
        if (mods & pt::ModShift)
            pt::keyPress(hwnd, platform::VK_SHIFT, nullptr, pt::ModShift);
        if (mods & pt::ModControl)
            pt::keyPress(hwnd, platform::VK_CONTROL, nullptr, mods & (pt::ModShift | pt::ModControl));
        EXPECT_TRUE(pt::keyPress(hwnd, vk, text, mods));
        pump();
        pt::keyRelease(hwnd, vk, mods);
        if (mods & pt::ModControl)
            pt::keyRelease(hwnd, platform::VK_CONTROL, mods & pt::ModShift);
        if (mods & pt::ModShift)
            pt::keyRelease(hwnd, platform::VK_SHIFT, 0);
        pump();
        return recorder.events;
    }

    platform::HWND hwnd = nullptr;
    EventRecorder recorder;
};

TEST_F(ReaderFrameTest, KeysAndCharactersBecomeTheReadersCodes)
{
    const uint32_t shift = pt::ModShift, ctrl = pt::ModControl;
    // A wanted event is a code and a character. Typed text arrives as code 32 with its character,
    // so "a" gives {32, 97}, while the other keys give their own code with 0. Enter, escape, tab
    // and blank carry text as well but must give a single event, without a second one of code 32.
    // An empty list means the stroke must not reach the canvas handler at all.
    struct Case {
        const char* name;
        uint32_t vk;
        const char* text;
        uint32_t mods;
        Events want;
    } cases[] = {
        {"enter", platform::VK_RETURN, "\r", 0, {{27, 0}}},
        {"escape", platform::VK_ESCAPE, "\x1b", 0, {{13, 0}}},
        {"shift+tab", platform::VK_TAB, "\t", shift, {{29, 0}}},
        {"ctrl+tab", platform::VK_TAB, "", ctrl, {{28, 0}}},
        {"ctrl+shift+left", platform::VK_LEFT, "", ctrl | shift, {{21, 0}}},
        {"shift+home", platform::VK_HOME, "", shift, {{19, 0}}},
        {"ctrl+end", platform::VK_END, "", ctrl, {{11, 0}}},
        {"blank: the key alone", platform::VK_SPACE, " ", 0, {{7, 0}}},
        {"e acute", platform::VK_OEM_7, "\xe9", 0, {{32, 233}}},
        {"letter", 'A', "a", 0, {{32, 'a'}}},
        // Ctrl+F opens the search dialog (a command), no code.
        {"ctrl+f", 'F', "", ctrl, {}},
        {"page down", platform::VK_NEXT, "", 0, {{0, 0}}},
        {"key 0x86", platform::VK_F23, "", 0, {{12, 0}}},
    };
    for (const Case& c : cases) {
        // Names the row in failures, including those raised inside press.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(press(c.vk, c.text, c.mods), c.want);
    }
}

// Asks the key table directly, without a window; -1 means the key runs no command.
TEST(ReaderFrameKeys, CommandKeysRunTheReadersMenuCommands)
{
    // Modifiers count as much as the key. Plus needs Ctrl but works with or without Shift, whereas
    // F11, written as VK_F1 + 10, gives 54 alone and -1 with Ctrl.
    struct Case {
        const char* name;
        uint32_t vk;
        bool shift, ctrl;
        int32_t command;
    } cases[] = {
        {"ctrl+o", 'O', false, true, 25},
        {"ctrl+f", 'F', false, true, 4},
        {"ctrl+shift+f", 'F', true, true, 4},
        {"ctrl+g", 'G', false, true, 18},
        {"ctrl+c", 'C', false, true, 50},
        {"ctrl+plus", platform::VK_OEM_PLUS, true, true, 11},
        {"ctrl+= (plus without shift)", platform::VK_OEM_PLUS, false, true, 11},
        {"ctrl+keypad plus", platform::VK_ADD, false, true, 11},
        {"ctrl+minus", platform::VK_OEM_MINUS, false, true, 12},
        {"ctrl+keypad minus", platform::VK_SUBTRACT, false, true, 12},
        {"f11", platform::VK_F1 + 10, false, false, 54},
        {"o alone types", 'O', false, false, -1},
        {"plus alone types", platform::VK_OEM_PLUS, true, false, -1},
        {"ctrl+f11", platform::VK_F1 + 10, false, true, -1},
        {"ctrl+x closes elsewhere", 'X', false, true, -1},
        {"page down", platform::VK_NEXT, false, true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reader::frameKeyCommand(c.vk, c.shift, c.ctrl), c.command) << c.name;
}

// The keys reach the commands through the window: Ctrl+G asks the page,
// Ctrl+O offers the file dialog.
TEST_F(ReaderFrameTest, CommandKeysOpenTheirDialogs)
{
    // A null caption is not compared; for the file dialog its kind is enough.
    const struct {
        uint32_t vk;
        pt::RecordedDialog::Kind kind;
        const char* caption;
    } cases[] = {
        {'G', pt::RecordedDialog::ModalDialog, "Go to page"},
        {'O', pt::RecordedDialog::OpenFile, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(char(c.vk));
        // The scripted cancel answers the dialog, so the modal call returns without a user.
        // Installing it anew for each key goes with the check for exactly one recorded dialog per
        // row.
        pt::installResponder(std::vector<pt::ScriptedAnswer>{{platform::IDCANCEL, {}, ""}});
        // A key taken as a command leaves no event for the canvas, even after the dialog closes.
        EXPECT_EQ(press(c.vk, "", pt::ModControl), Events{});
        const std::vector<pt::RecordedDialog> shown = pt::recordedDialogs();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, c.kind);
        if (c.caption) {
            EXPECT_EQ(shown[0].caption, c.caption);
        }
    }
    pt::removeResponder();
}

TEST_F(ReaderFrameTest, TheWheelsSignDecidesTheDirection)
{
    // Pairs of wheel delta and expected code: above zero gives 1, below zero 0. The size does not
    // matter: 30, a quarter of a notch of 120, already gives one event, and 240, two notches,
    // still gives one.
    const std::pair<int32_t, int32_t> cases[] = {{120, 1}, {-120, 0}, {30, 1}, {-30, 0}, {240, 1}};
    for (const auto& [delta, code] : cases) {
        recorder.events.clear();
        ASSERT_TRUE(pt::wheel(hwnd, 20, 20, delta));
        pump();
        EXPECT_EQ(recorder.events, (Events{{code, 0}})) << delta;
    }
}

TEST_F(ReaderFrameTest, EditChangesAndCloseCommands)
{
    // WM_COMMAND carries the notification in the high word and the control's id in the low word,
    // so this is EN_CHANGE from control 7. It arrives as code 32 with character 0. sendMessage
    // returns after the handler has run, so no pump is needed before the check.
    platform::sendMessage(hwnd, platform::WM_COMMAND, platform::WPARAM(platform::EN_CHANGE) << 16 | 7, 0);
    EXPECT_EQ(recorder.events, (Events{{32, 0}}));
    // The recorder must leave the canvas while the window exists, because TearDown skips the
    // detach once the window is gone.
    recorder.detach();
    platform::sendMessage(hwnd, platform::WM_COMMAND, reader::COMMAND_CLOSE_WINDOW, 0);
    // The close command is deferred: the window outlives the message and goes when the queue is
    // pumped, and session.mainWindow is null from then on.
    EXPECT_TRUE(platform::isWindow(hwnd));
    pump();
    EXPECT_FALSE(platform::isWindow(hwnd));
    EXPECT_EQ(session.mainWindow, nullptr);
}

TEST_F(ReaderFrameTest, ThreeDroppedFilesOpenTheFirst)
{
    std::vector<std::string> paths;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        paths.push_back(root / name);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the drop.
        std::ofstream(paths.back()) << "Some text of " << name << "\n";
    }
    ASSERT_TRUE(pt::dropFiles(hwnd, paths, 30, 30));
    pump();
    const engine::Location* shown = session.mainWindow->view->currentLocation();
    ASSERT_NE(shown, nullptr);
    // The location is the full path of the first file, in the order the paths were passed.
    EXPECT_EQ(std::string(shown->text.view()), paths[0]);
}

TEST_F(ReaderFrameTest, AFurtherWindowOpensRelativeToTheMainWindowsDocument)
{
    std::filesystem::create_directories(root / "shelf");
    for (const char* name : {"shelf/one.txt", "shelf/two.txt"})
        std::ofstream(root / name) << "Text\n";
    reader::ReaderView* mainView = session.mainWindow->view;
    // This document is the base for the next call: "two.txt" is looked up beside shelf/one.txt and
    // becomes shelf/two.txt, not a file in the root.
    ASSERT_TRUE(mainView->navigate(foundation::ByteString::fromCString((root / "shelf/one.txt").c_str())));
    ASSERT_TRUE(session.openWindow(foundation::ByteString::fromCString("two.txt"), {0, 0, 0, 0}, foundation::String(),
                                   true, false));
    ASSERT_EQ(session.windows.size(), 2u);
    // The further window comes after the main window in the session's list, hence index 1.
    reader::ReaderWindow* second = session.windows[1];
    ASSERT_NE(second->view->currentLocation(), nullptr);
    EXPECT_EQ(std::string(second->view->currentLocation()->text.view()), root / "shelf/two.txt");
    platform::HWND secondWindow = second->canvas->window();
    char title[64] = {};
    platform::getWindowText(secondWindow, title, sizeof title);
    // The title is the file name without its extension.
    EXPECT_STREQ(title, "two") << "the document's title";

    // A location that does not open makes no window.
    EXPECT_FALSE(session.openWindow(foundation::ByteString::fromCString("missing.txt"), {0, 0, 0, 0},
                                    foundation::String(), true, false));
    EXPECT_EQ(session.windows.size(), 2u);
    // WM_CLOSE takes the window out of the session before sendMessage returns, unlike
    // COMMAND_CLOSE_WINDOW, which leaves its window standing until the pump.
    platform::sendMessage(secondWindow, platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(session.windows.size(), 1u);
}

TEST_F(ReaderFrameTest, WithoutASkinFullScreenChangesNothing)
{
    platform::RECT before{}, after{};
    platform::getWindowRect(hwnd, &before);
    // Both messages answer 1 even though nothing changes, so the result does not tell whether the
    // window switched.
    EXPECT_EQ(platform::sendMessage(hwnd, reader::MESSAGE_TOGGLE_FULL_SCREEN, 0, 0), 1);
    EXPECT_EQ(platform::sendMessage(hwnd, reader::MESSAGE_LEAVE_FULL_SCREEN, 0, 0), 1);
    // Lets any queued move or resize happen before the rectangle is read again.
    pump();
    platform::getWindowRect(hwnd, &after);
    EXPECT_EQ((std::vector<int32_t>{after.left, after.top, after.right, after.bottom}),
              (std::vector<int32_t>{before.left, before.top, before.right, before.bottom}));
}

TEST_F(ReaderFrameTest, WebAddressesOpenNothingInTheView)
{
    reader::ReaderView* view = session.mainWindow->view;
    EXPECT_FALSE(view->navigate(foundation::ByteString::fromCString("http://127.0.0.1/x.prc")));
    // The fixture has opened no document, so null here shows that the refused address left the
    // view empty.
    EXPECT_EQ(view->currentDocument(), nullptr);
}

TEST_F(ReaderFrameTest, OpenInTargetNewOpensAFurtherWindow)
{
    reader::ReaderView* view = session.mainWindow->view;
    // Writes the file on every call and returns its path. The same number gives the same path and
    // text, so book(2) also serves as the expected value in the checks below.
    auto book = [&](int n) {
        const std::string path = root / ("book" + std::to_string(n) + ".txt");
        std::ofstream(path) << "Book " << n << "\n";
        return path;
    };
    // Reads the main view's location afresh on each call, and gives an empty string when there is
    // none. It does not follow further windows.
    auto shown = [&] {
        const engine::Location* l = view->currentLocation();
        return l ? std::string(l->text.view()) : std::string();
    };
    ASSERT_TRUE(view->navigate(foundation::ByteString::fromCString(book(1).c_str())));
    const foundation::Rect rect{10, 20, 300, 400};
    // The target is matched by case. "New" is no special name here and the book replaces the one
    // in this view, leaving one window; "new" below opens a second window.
    ASSERT_TRUE(view->openInTarget(foundation::ByteString::fromCString(book(2).c_str()),
                                   foundation::ByteString::fromCString("New"), rect, false));
    EXPECT_EQ(shown(), book(2));
    EXPECT_EQ(session.windows.size(), 1u);
    ASSERT_TRUE(view->openInTarget(foundation::ByteString::fromCString(book(3).c_str()),
                                   foundation::ByteString::fromCString("new"), rect, false));
    // Opening in a further window leaves the main view on its own book.
    EXPECT_EQ(shown(), book(2));
    ASSERT_EQ(session.windows.size(), 2u);
    reader::ReaderView* other = session.windows.back()->view;
    ASSERT_NE(other->currentLocation(), nullptr);
    EXPECT_NE(std::string(other->currentLocation()->text.view()).find("book3"), std::string::npos);
    platform::sendMessage(session.windows.back()->canvas->window(), platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(session.windows.size(), 1u);
}

} // namespace

namespace {

// Leaves opening the window to the test, which first has to put the picture store into the root.
class NothingShownTest : public readerapptest::ReaderMainWindowTest {};

// A first start without a book, or a failed open: the window is not left
// black and unpainted; it shows its background and its bars.
TEST_F(NothingShownTest, TheWindowPaintsItsBackgroundAndBars)
{
    // The bars' pictures, without the texts the library page is made of.
    std::filesystem::copy_file(std::string(INKVALE_TEST_HELPER_DIR) + "/../bin/InkvaleCommonImages.prc",
                               root / "InkvaleCommonImages.prc");
    openReader({40, 40, 300, 260});
    platform::testing::installResponder(std::vector<platform::testing::ScriptedAnswer>{});
    const std::string missing = root / "missing.prc";
    // The call succeeds although the file does not exist: the result covers showing the window,
    // and the missing book shows as a null document below.
    EXPECT_TRUE(frame->showAndNavigate(foundation::ByteString::fromCString(missing.c_str()), false, false));
    pump();
    reader::ReaderWindow* w = session.mainWindow;
    ASSERT_EQ(w->view->currentDocument(), nullptr);
    ASSERT_NE(w->controller->bars, nullptr);
    EXPECT_TRUE(w->controller->bars->buttonBar.isVisible());
    platform::RECT client{};
    platform::getClientRect(shown, &client);
    // The bar spans the whole client width, so it was laid out although no document opened.
    EXPECT_EQ(w->controller->bars->buttonBar.rect().width, client.right);
    const pt::Image shot = pt::backBuffer(shown);
    const uint32_t background = w->preferences->backgroundColour().value;
    // Pixels count from 0, so the last column and row are one less than the size.
    const int right = client.right - 1, bottom = client.bottom - 1;
    // Samples the middle, a point near the left edge 20 rows above the last, and the bottom right
    // corner. The corner would lie on a progress bar if one were shown, so it must be background
    // as well.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{right / 2, bottom / 2}, {1, bottom - 20}, {right, bottom}})
        EXPECT_EQ(platform::wordToColor(shot.pixel(x, y)), background) << x << "," << y;
    platform::testing::removeResponder();
}

} // namespace
