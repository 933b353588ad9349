// The manager's own controls: the status line's scrolling, the send
// button's frames, the tab strip's notifications and what the titles tab
// paints into the back buffer.
#include "support/DesktopFixture.h"

#include "desktop/ui/BitmapButton.h"
#include "desktop/ui/CorvaneTab.h"
#include "desktop/ui/FadeButton.h"
#include "desktop/ui/MainFrame.h"
#include "desktop/ui/Marquee.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/controls/ControlTypes.h"


namespace desktoptest {
namespace {

using namespace desktop;

// The marquee's clock in milliseconds, read through testClock and moved on by hand, so that the
// two-second pause is tested without waiting. The clock hook, the scrolling flag and the send
// button's frame are static members of the controls, shared by their instances, so the tests here
// set or restore them with care for what follows.
int64_t g_now = 0;
int64_t testClock()
{
    return g_now;
}

// A parent that counts the tab strip's notifications.
class StripParent : public CWnd {
public:
    int notifications = 0;
    CCorvaneTabCtrl strip;

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        // The strip is made while the parent itself is being created, so it is there once Create
        // returns; -1 makes the parent's creation fail with it.
        if (message == platform::WM_CREATE)
            return strip.Create(m_hWnd) ? 0 : -1;
        if (message == platform::WM_NOTIFY) {
            const auto* hdr = reinterpret_cast<const platform::NMHDR*>(lParam);
            // Both the sender's id and the code must match, so other notifications are answered
            // with 0 but not counted.
            if (hdr->idFrom == TAB_STRIP_ID && hdr->code == TAB_CLICK_CODE)
                ++notifications;
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Gives each test a shown-size parent of 480 by 300 holding a tab strip, and the marquee a clock
// that starts at 1000 and stands until a test moves it.
class CustomControlsTest : public DesktopTest {
protected:
    CustomControlsTest()
    {
        g_now = 1000;
        CCorvaneMarquee::SetClock(&testClock);
        EXPECT_TRUE(parent_.Create("parent", 0, platform::RECT{0, 0, 480, 300}, nullptr, 0));
    }
    ~CustomControlsTest() override
    {
        // The hook is static and would outlive this fixture, leaving later marquees on a clock
        // that stands still.
        CCorvaneMarquee::SetClock(nullptr);
        parent_.DestroyWindow();
    }
    void paint(CWnd& w)
    {
        // updateWindow paints only a window that has an update region, so one is made first; each
        // call is thus one paint.
        w.Invalidate();
        platform::updateWindow(w.GetSafeHwnd());
    }

    StripParent parent_;
};

TEST_F(CustomControlsTest, LongStatusScrollsAfterAPauseAndStartsOver)
{
    CCorvaneMarquee line;
    ASSERT_TRUE(line.Create(platform::RECT{30, 87, 440, 107}, parent_.GetSafeHwnd(), STATUS_LINE_ID));
    // 55 characters that fit the line stand; as many that are wider than
    // the line scroll.
    line.SetText(std::string(55, 'W'));
    EXPECT_TRUE(CCorvaneMarquee::IsScrolling());
    line.SetText(std::string(55, 'i'));
    EXPECT_FALSE(CCorvaneMarquee::IsScrolling());
    // The shown text is the message with 40 spaces behind it, 95 characters here, which keeps the
    // end of one pass apart from the start of the next.
    EXPECT_EQ(line.ShownText(), std::string(55, 'i') + std::string(40, ' '));

    const std::string message(56, 'y');
    line.SetText(message);
    // Takes the first step of one pixel and clears the update region, so the checks below see only
    // what a timer tick invalidates.
    platform::updateWindow(line.GetSafeHwnd());
    EXPECT_TRUE(CCorvaneMarquee::IsScrolling());
    // Within the pause a timer tick repaints nothing.
    g_now += 2000;
    line.SendMessage(platform::WM_TIMER, MARQUEE_TIMER_ID);
    EXPECT_FALSE(platform::getUpdateRect(line.GetSafeHwnd(), nullptr, false));
    // The pause runs from 1000: at 3000, exactly 2000 ms later, it still holds, and at 3001 it is
    // over.
    g_now += 1;
    line.SendMessage(platform::WM_TIMER, MARQUEE_TIMER_ID);
    EXPECT_TRUE(platform::getUpdateRect(line.GetSafeHwnd(), nullptr, false));
    // Each paint moves one pixel; past its whole length it starts over.
    const int length = 7 * int(message.size());
    for (int i = 0; i < length; ++i)
        paint(line);
    // The paint before the ticks made one step and the loop 7 * 56 = 392 more, so the offset is
    // -393.
    EXPECT_EQ(line.Offset(), -(length + 1));
    g_now += 5;
    paint(line);
    // The paint that finds the text past its length starts over and takes its first step at once,
    // hence -1 and not 0.
    EXPECT_EQ(line.Offset(), -1);
    // Standing still again: the next tick within 2 s asks for no paint.
    line.SendMessage(platform::WM_TIMER, MARQUEE_TIMER_ID);
    // The clock is at 3006. Were the pause still counted from 1000, this tick would ask for a
    // paint, so starting over must also have begun a new pause.
    EXPECT_FALSE(platform::getUpdateRect(line.GetSafeHwnd(), nullptr, false));

    line.SetText("short");
    EXPECT_FALSE(CCorvaneMarquee::IsScrolling());
    EXPECT_EQ(line.Offset(), 0);
}

TEST_F(CustomControlsTest, SendButtonFramesRunUpAndDownAndResume)
{
    // Declared outside the inner block, whose end destroys the first button; the frame counter,
    // being static, lives on for the second one.
    std::vector<int> frames;
    {
        CFadeButton button;
        button.LoadBitmaps(179, 179, 0, 179);
        ASSERT_TRUE(button.Create(platform::RECT{382, 180, 440, 238}, parent_.GetSafeHwnd(), SEND_BUTTON_ID));
        button.EnableWindow(false);
        EXPECT_FALSE(CFadeButton::IsRunning());
        button.EnableWindow(true);
        EXPECT_TRUE(CFadeButton::IsRunning());
        const int start = CFadeButton::Frame();
        // The expected sequence below counts from frame 0, so nothing may have moved the shared
        // frame before this test.
        ASSERT_EQ(start, 0);
        for (int i = 0; i < 14; ++i) {
            button.SendMessage(platform::WM_TIMER, FADE_TIMER_ID);
            frames.push_back(CFadeButton::Frame());
        }
        // Up to 6 and back to 0 without showing either end twice: a full round takes 12 ticks, and
        // ticks 13 and 14 climb again to 1 and 2.
        EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0, 1, 2}));
        button.SendMessage(platform::WM_TIMER, FADE_TIMER_ID); // 3, going up
        button.EnableWindow(false);
        EXPECT_FALSE(CFadeButton::IsRunning());
    }
    // A new button resumes where the last one stopped.
    CFadeButton again;
    ASSERT_TRUE(again.Create(platform::RECT{0, 0, 59, 58}, parent_.GetSafeHwnd(), SEND_BUTTON_ID));
    again.EnableWindow(false);
    again.EnableWindow(true);
    again.SendMessage(platform::WM_TIMER, FADE_TIMER_ID);
    // The first button stopped at 3 while climbing. 4 shows that both the frame and its direction
    // were kept: a fresh start would give 1, a lost direction 2.
    EXPECT_EQ(CFadeButton::Frame(), 4);
    again.DestroyWindow();
    EXPECT_FALSE(CFadeButton::IsRunning());
}

TEST_F(CustomControlsTest, ClickedTabTellsTheParentOnce)
{
    auto& strip = parent_.strip;
    EXPECT_EQ(strip.StripRect().right, 480);
    EXPECT_GT(strip.StripRect().bottom, 0);
    // The message goes straight to the tab's own window, so no mouse position is needed.
    auto click = [&](int tab) { strip.Tab(tab).SendMessage(platform::WM_LBUTTONDOWN); };
    click(0);
    // Tab 0 is selected from the start, and clicking the selected tab tells the parent nothing;
    // the second click on tab 3 below is silent for the same reason.
    EXPECT_EQ(parent_.notifications, 0);
    click(3);
    click(3);
    EXPECT_EQ(parent_.notifications, 1);
    EXPECT_EQ(strip.GetCurSel(), 3);
    EXPECT_TRUE(strip.Tab(3).IsSelected());
    EXPECT_FALSE(strip.Tab(0).IsSelected());
    click(1);
    EXPECT_EQ(parent_.notifications, 2);
    EXPECT_EQ(strip.GetCurSel(), 1);
}

TEST_F(CustomControlsTest, ButtonsAndTabsShowTheBuiltHand)
{
    const platform::HCURSOR hand = LoadCursor(IDC_HAND_CURSOR);
    ASSERT_NE(hand, nullptr) << "made from the built picture";
    EXPECT_EQ(LoadCursor(IDC_HAND_CURSOR), hand) << "made once";
    // The built hand must differ from the system's, or the cursor check in the loop could pass
    // with the stock one.
    EXPECT_NE(hand, platform::loadCursor(nullptr, platform::IDC_HAND));
    CMyBitmapButton button;
    ASSERT_TRUE(button.LoadBitmaps(144));
    ASSERT_TRUE(button.Create(platform::RECT{10, 100, 42, 132}, parent_.GetSafeHwnd(), 7));
    CFadeButton fade;
    ASSERT_TRUE(fade.Create(platform::RECT{50, 100, 82, 132}, parent_.GetSafeHwnd(), 8));
    CWnd* windows[] = {&button, &fade, &parent_.strip.Tab(2)};
    for (CWnd* w : windows) {
        // Cleared for each window, so that the hand set by the one before cannot satisfy the
        // check.
        platform::setCursor(nullptr);
        // WM_SETCURSOR carries the hit-test code in the low word and the mouse message in the high
        // word.
        const platform::LPARAM overClient = platform::makeLParam(platform::HTCLIENT, platform::WM_MOUSEMOVE);
        // An answer of 1 says the cursor was set and stops further handling, which could put
        // another cursor in its place.
        EXPECT_EQ(w->SendMessage(platform::WM_SETCURSOR, reinterpret_cast<platform::WPARAM>(w->GetSafeHwnd()),
                      overClient),
            1);
        EXPECT_EQ(platform::getCursor(), hand);
    }
    platform::setCursor(nullptr);
}

// Lets the link run without a device: the ping answers 1 and the other calls do nothing and return
// 0.
class QuietLibrary final : public LinkLibrary {
public:
    int pingKX7(platform::HWND) override { return 1; }
    int getInfo(char*, unsigned long*, platform::HWND, platform::HWND) override { return 0; }
    int download(const char*, unsigned long, unsigned long, platform::HWND, platform::HWND, platform::HWND,
        int) override
    {
        return 0;
    }
    int backupDatabase(const char*, platform::HWND, platform::HWND) override { return 0; }
    int restoreDatabase(const char*, platform::HWND, platform::HWND) override { return 0; }
};

TEST_F(CustomControlsTest, TitlesTabPaintsItsBandsAndLabelBorder)
{
    // The link refers to the library and the frame to the link, so this order makes them go in
    // reverse, the frame first.
    QuietLibrary library;
    CComThread link(library);
    CMainFrame frame(link);
    frame.quitOnDestroy = false;
    ASSERT_TRUE(frame.CreateFrame(0, 0));
    frame.ShowWindow(platform::SW_SHOW);
    platform::MSG msg;
    // Handles the queued messages so that the frame is painted before its buffer is read; the
    // limit of 200 ends the loop even if messages keep coming.
    for (int i = 0; i < 200 && platform::peekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE); ++i)
        platform::dispatchMessage(&msg);
    const auto image = platform::testing::backBuffer(frame.GetSafeHwnd());
    ASSERT_GT(image.width, 0);
    // Drops the top byte, leaving the 24 bits of colour to compare.
    auto pixel = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFF; };
    // The buffer covers the whole frame, while the tab's positions count from below the strip, so
    // this height is added to each y.
    const int top = frame.TabStrip().StripRect().bottom;
    const platform::RECT tab = frame.Books().GetClientRect();
    EXPECT_EQ(pixel(5, top + 3), 0xCCCCCCu);
    EXPECT_EQ(pixel(470, top + 14), 0xCCCCCCu);
    EXPECT_EQ(pixel(5, top + tab.bottom - 1), 0x3466CBu);
    EXPECT_EQ(pixel(470, top + tab.bottom - 15), 0x3466CBu);
    // The selection label: white inside a black top and left, white bottom and right edge.
    EXPECT_EQ(pixel(100, top + 200), 0x000000u);
    EXPECT_EQ(pixel(30, top + 210), 0x000000u);
    EXPECT_EQ(pixel(370, top + 217), 0xFFFFFFu);
    EXPECT_EQ(pixel(376, top + 210), 0xFFFFFFu);
    // The status line's sunken frame: shadow at its top, white inside.
    EXPECT_EQ(pixel(200, top + 87), 0x808080u);
    EXPECT_EQ(pixel(435, top + 104), 0xFFFFFFu);
}

} // namespace
} // namespace desktoptest
