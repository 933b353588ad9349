// An edit box placed on a reader window, driven by injected keys: the keys
// of the reader's lists reach the canvas as codes and nothing of them
// reaches the text; typing changes the text, within its limit.
#include "reader/app/view/InputControl.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/ui/Canvas.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/controls/Controls.h"

#include "support/EventRecorder.h"
#include "support/ReaderMainWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace pt = platform::testing;
using readerapptest::Events;

namespace {

// Drives an input control on a live reader window with injected keys and checks two results of
// each key: the codes the canvas receives and the text the control holds. A test creates the
// control on the canvas, calls press to get the events of one stroke, then reads the control back
// through text. SetUp comes first, as it supplies the window, canvas and recorder these helpers
// share.
class InputControlTest : public readerapptest::ReaderMainWindowTest {
protected:
    void SetUp() override
    {
        openReader({50, 50, 300, 200});
        canvas = session.mainWindow->canvas;
        ASSERT_TRUE(recorder.attach(canvas));
        recorder.registerInputHandler(0);
        pump();
    }
    void TearDown() override
    {
        // Runs even after a test that destroyed the control itself or failed to create it, so
        // destroy has to accept a control without a window.
        control.destroy();
        if (platform::isWindow(shown))
            recorder.detach();
        ReaderMainWindowTest::TearDown();
    }
    Events press(uint32_t vk, const char* text, uint32_t mods = 0)
    {
        // Cleared first, so the result holds the events of this stroke alone.
        recorder.events.clear();
        // Shift is a key of its own around the stroke: shift+tab is sent as shift down, tab down,
        // tab up, shift up.
        if (mods & pt::ModShift)
            pt::keyPress(shown, platform::VK_SHIFT, nullptr, pt::ModShift);
        EXPECT_TRUE(pt::keyPress(shown, vk, text, mods));
        pump();
        pt::keyRelease(shown, vk, mods);
        if (mods & pt::ModShift)
            pt::keyRelease(shown, platform::VK_SHIFT, 0);
        pump();
        return recorder.events;
    }
    std::string text()
    {
        foundation::String out;
        control.getText(out);
        return std::string(reinterpret_cast<const char*>(out.data()), out.byteLength());
    }

    foundation::Canvas* canvas = nullptr;
    readerapptest::EventRecorder recorder;
    reader::InputControl control;
};

TEST_F(InputControlTest, TheListKeysGoToTheCanvasAndLeaveTheTextAlone)
{
    ASSERT_TRUE(control.create(20001, reader::INPUT_CONTROL_EDIT, {10, 10, 120, 20}, canvas));
    EXPECT_EQ(platform::getFocus(), control.window);
    EXPECT_EQ(platform::getDlgCtrlID(control.window), 20001);
    const struct {
        const char* name;
        uint32_t vk;
        const char* text;
        uint32_t mods;
        int32_t code;
    } cases[] = {
        {"enter", platform::VK_RETURN, "\r", 0, 27},
        {"tab", platform::VK_TAB, "\t", 0, 28},
        {"shift+tab", platform::VK_TAB, "\t", pt::ModShift, 29},
        {"escape", platform::VK_ESCAPE, "\x1b", 0, 13},
        {"page up", platform::VK_PRIOR, "", 0, 1},
        {"page down", platform::VK_NEXT, "", 0, 0},
        {"up", platform::VK_UP, "", 0, 2},
        {"down", platform::VK_DOWN, "", 0, 3},
    };
    // One control serves all cases, so the empty text also shows that earlier keys, such as the
    // "\r" of enter, left nothing behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole list is compared: shift+tab must give {29, 0} alone, with no event for the
        // shift key itself.
        EXPECT_EQ(press(c.vk, c.text, c.mods), (Events{{c.code, 0}}));
        EXPECT_EQ(text(), "");
    }

    // Typing changes the text; the change reaches the canvas as code 32.
    EXPECT_EQ(press('A', "a"), (Events{{32, 0}}));
    EXPECT_EQ(text(), "a");
    // Keys of the caret stay the control's.
    EXPECT_EQ(press(platform::VK_LEFT, ""), Events{});
}

TEST_F(InputControlTest, TheTextStopsAt255Characters)
{
    ASSERT_TRUE(control.create(20001, reader::INPUT_CONTROL_EDIT, {10, 10, 120, 20}, canvas));
    // One short of the limit: 254 characters leave room for the y as the 255th and none for the z.
    foundation::String given = foundation::String::fromCString(std::string(254, 'x').c_str());
    control.setText(given);
    // An empty selection at 254 puts the caret at the end, so typed characters are appended and
    // replace nothing.
    platform::sendMessage(control.window, platform::EM_SETSEL, 254, 254);
    press('Y', "y");
    press('Z', "z");
    EXPECT_EQ(text(), std::string(254, 'x') + "y");
}

TEST_F(InputControlTest, TheCanvasMayCloseTheBoxFromItsOwnKey)
{
    ASSERT_TRUE(control.create(20001, reader::INPUT_CONTROL_EDIT, {10, 10, 120, 20}, canvas));
    // Kept apart because destroy clears control.window, and the old handle is still needed to ask
    // whether the window is gone.
    const platform::HWND box = control.window;
    recorder.onEvent = [&](const foundation::InputEvent& e) {
        if (e.code == 13)
            control.destroy();
    };
    // press goes on to release the key after the box is gone, and that must add no event.
    EXPECT_EQ(press(platform::VK_ESCAPE, "\x1b"), (Events{{13, 0}}));
    EXPECT_FALSE(platform::isWindow(box));
    EXPECT_EQ(control.window, nullptr);
}

TEST_F(InputControlTest, EachKindHasItsClassAndOtherKindsMakeNothing)
{
    const struct {
        int32_t kind;
        const char* className;
    } cases[] = {{reader::INPUT_CONTROL_COMBOBOX, platform::WC_COMBOBOX}, {reader::INPUT_CONTROL_STATIC, platform::WC_STATIC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        ASSERT_TRUE(control.create(7, c.kind, {0, 0, 50, 20}, canvas));
        char name[64] = {};
        platform::getClassName(control.window, name, sizeof name);
        EXPECT_STRCASEEQ(name, c.className);
        control.destroy();
    }
    // Kind 3 is refused and leaves window null; below, a known kind is refused too when the canvas
    // was built from nullptr.
    EXPECT_FALSE(control.create(7, 3, {0, 0, 50, 20}, canvas));
    EXPECT_EQ(control.window, nullptr);
    foundation::Canvas detached(nullptr);
    EXPECT_FALSE(control.create(7, reader::INPUT_CONTROL_EDIT, {0, 0, 50, 20}, &detached));
}

} // namespace
