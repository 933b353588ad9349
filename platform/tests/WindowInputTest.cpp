// Input through the Qt widget of a shown window: keys, characters, buttons,
// moves, the wheel, non-client clicks that drag, dropped files, the close
// button, and the picture the widget shows.
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Surface.h"
#include "platform/kernel/Thread.h"
#include "platform/ui/QtHost.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
namespace pt = platform::testing;

namespace platform::ui {
QWidget* presenterWidget(uint64_t handle); // the widget of a shown window, GUI thread only
}

namespace {

// One message as the window procedure saw it. It does not say which window got it, so a test with
// several windows of this class tells them apart by order and coordinates. shiftState is negative
// while Shift is down.
struct Got {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int16_t shiftState;
};

// The window procedure is a plain function, so it shares its settings and findings with the tests
// through these globals. SetUp puts the settings back before each test.
std::vector<Got> g_got;
std::vector<std::string> g_dropped;
POINT g_dropPoint;
int g_captionBand = 0; // rows of the client area that act as a caption
bool g_ownFrame = false; // non-client clicks are handled here, as in full screen
// Colours given to brushes hold red in the low byte, while pixels read back hold it in bits 16 to
// 23. A brush of 0x000000FF therefore reads back as 0xFF0000.
ColorRef g_background = 0x00FFFFFF;
int g_framePaints = 0;
HCURSOR g_parentCursor = nullptr; // the parent chooses its children's cursor
HCURSOR g_childCursor = nullptr;

// With no cursor set it falls through to the default procedure, which asks the parent window
// before it uses a class cursor.
LRESULT cursorChildProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_SETCURSOR && g_childCursor) {
        setCursor(g_childCursor);
        return 1;
    }
    return defWindowProc(h, m, w, l);
}

// Most cases record the message and then break, so the default procedure still acts on it: that is
// how a close command goes on to WM_CLOSE and a caption press becomes a drag. A case that returns
// keeps the default action from happening.
LRESULT inputProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    switch (m) {
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSCHAR:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE: case WM_MOUSEWHEEL: case WM_SYSCOMMAND: case WM_CLOSE: case WM_SIZE: case WM_MOVE:
        // The Shift state is read while the message is being handled, so it is the state that
        // belongs to this message and not the one at the time of the check.
        g_got.push_back({m, w, l, getKeyState(VK_SHIFT)});
        break;
    case WM_NCLBUTTONUP:
        g_got.push_back({m, w, l, 0});
        return 0;
    case WM_SETCURSOR:
        if (!g_parentCursor)
            break;
        setCursor(g_parentCursor);
        return 1;
    // Recorded first in either mode. Returning 0 for an own frame keeps the default drag from
    // starting, so the button release arrives as a message of its own.
    case WM_NCLBUTTONDOWN:
        g_got.push_back({m, w, l, 0});
        if (g_ownFrame)
            return 0;
        break;
    case WM_NCHITTEST: {
        // The default answer comes first and only a client hit is changed, so real frame parts
        // keep their codes. The point is in screen coordinates and may be negative, hence the
        // signed words. With a band of 10 and the window at (100, 100), screen (105, 105) is
        // client row 5 and becomes HTCAPTION.
        LRESULT hit = defWindowProc(h, m, w, l);
        POINT p {signedLoWord(static_cast<uintptr_t>(l)), signedHiWord(static_cast<uintptr_t>(l))};
        screenToClient(h, &p);
        if (hit == HTCLIENT && p.y < g_captionBand)
            return HTCAPTION;
        return hit;
    }
    case WM_NCPAINT: {
        if (!g_ownFrame)
            break;
        // The full-screen frame: black, with a red mark where the caption's
        // leave area is.
        ++g_framePaints;
        BackBuffer bb;
        // The frame buffer covers the whole window, frame and client area together, so its
        // coordinates start at the window's corner and not at the client's.
        if (!windowFrameBuffer(h, &bb))
            return 0;
        Surface s(Bitmap::wrap(reinterpret_cast<uint32_t*>(bb.bits), bb.width, bb.height, bb.stride));
        int f = getSystemMetrics(SM_CXFRAME);
        s.fillRect(PixelRect {0, 0, bb.width, bb.height}, stockBrush(BLACK_BRUSH));
        // The mark is 70 wide and 19 high and ends 2 * f before the right edge of the window. The
        // full-screen test samples its middle and the first column to its left, so these numbers
        // must change together.
        s.fillRect(PixelRect {bb.width - 2 * f - 70, 0, bb.width - 2 * f, 19}, createSolidBrush(0x000000FF));
        // Comes after the drawing, so that the widget is handed the finished frame.
        presentWindowFrame(h);
        return 0;
    }
    case WM_DROPFILES: {
        HDROP drop = reinterpret_cast<HDROP>(w);
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        UINT n = dragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            // The first call returns the length without the terminator, so one byte is added for
            // it; the second returns what was copied, and the resize drops the terminator again.
            // "/tmp/a book.prc" has 15 characters, gets a buffer of 16 and ends as a string of 15.
            std::string s(dragQueryFile(drop, i, nullptr, 0) + 1, '\0');
            s.resize(dragQueryFile(drop, i, s.data(), static_cast<UINT>(s.size())));
            g_dropped.push_back(s);
        }
        // Must be read before dragFinish, which releases the drop handle.
        dragQueryPoint(drop, &g_dropPoint);
        dragFinish(drop);
        return 0;
    }
    case WM_PAINT: {
        // A red square at (10, 10)-(20, 20) on white.
        PAINTSTRUCT ps;
        beginPaint(h, &ps);
        BackBuffer bb;
        windowBackBuffer(h, &bb);
        Surface s(Bitmap::wrap(reinterpret_cast<uint32_t*>(bb.bits), bb.width, bb.height, bb.stride));
        PixelRect all {0, 0, bb.width, bb.height}, square {10, 10, 20, 20};
        // The whole client area is filled whatever part was invalid, so a change of g_background
        // shows everywhere after one repaint. The square's right and bottom edges are exclusive:
        // pixel 19 is red and pixel 20 is background.
        s.fillRect(all, createSolidBrush(g_background));
        s.fillRect(square, createSolidBrush(0x000000FF));
        endPaint(h, &ps);
        return 0;
    }
    default:
        break;
    }
    return defWindowProc(h, m, w, l);
}

// Gives each test a visible 160 x 120 popup at (100, 100). It has no frame, so its client area
// starts at the window's corner and client (5, 5) is screen (105, 105); the expected coordinates
// below are built on that.
class WindowInputTest : public ::testing::Test {
protected:
    platformtest::TempRoot root {true};

    void SetUp() override
    {
        // The class stays registered after a test ends, so only the first test of the process
        // registers it. What a test changes in the class, such as its cursor, therefore lasts into
        // the next one and has to be undone.
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc;
            wc.lpfnWndProc = inputProc;
            wc.lpszClassName = "Input Window";
            registerClass(wc);
            registered = true;
        }
        // Done before the window is created, because creating it already runs inputProc, which
        // reads these settings.
        g_got.clear();
        g_dropped.clear();
        g_captionBand = 0;
        g_ownFrame = false;
        g_background = 0x00FFFFFF;
        g_framePaints = 0;
        g_parentCursor = g_childCursor = nullptr;
        hwnd = createWindowEx(0, "Input Window", "input", WS_POPUP | WS_VISIBLE, 100, 100, 160, 120, nullptr, 0, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        pump();
        // Drops the messages that creation caused, so a test sees only what its own input brings.
        g_got.clear();
    }
    void TearDown() override
    {
        // Leave no key or button held for the tests that follow: an event
        // without modifiers or buttons brings the key state back.
        if (isWindow(hwnd)) {
            pt::mouseMove(hwnd, 0, 0);
            pump();
            destroyWindow(hwnd);
        }
        // Also needed when the test has destroyed the window itself: messages still queued are
        // taken out here and do not reach the next test.
        pump();
    }

    // Runs the message loop until the queue is empty. The flush comes first so that input given to
    // the widget has reached the queue; without it the loop could end before the input arrives.
    void pump()
    {
        pt::flushPresenter();
        MSG m;
        while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            translateMessage(&m);
            dispatchMessage(&m);
        }
    }

    // Leaves out lParam and the Shift state, so a whole sequence can be compared at once by
    // message and wParam.
    std::vector<std::pair<UINT, WPARAM>> messages() const
    {
        std::vector<std::pair<UINT, WPARAM>> out;
        for (auto& g : g_got)
            out.push_back({g.message, g.wParam});
        return out;
    }

    HWND hwnd = nullptr;
};

TEST_F(WindowInputTest, KeysBecomeVirtualKeysAndCharacters)
{
    // Text is given as bytes of code page 1252. Control characters come from the key where the
    // text is empty: Ctrl+F gives 6, which is 'F' (0x46) less 0x40. Delete passes the text 0x7F
    // and must still produce no WM_CHAR.
    struct Case {
        const char* name;
        uint32_t vk;
        const char* text;
        uint32_t mods;
        std::vector<std::pair<UINT, WPARAM>> expect;
    } cases[] = {
        {"letter", 'A', "a", 0, {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}}},
        {"shifted letter", 'A', "A", pt::ModShift, {{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'}}},
        {"ctrl+x closes the reader", 'X', "\x18", pt::ModControl, {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'X'}, {WM_CHAR, 24}}},
        {"ctrl+f", 'F', "", pt::ModControl, {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'F'}, {WM_CHAR, 6}}},
        {"e acute in 1252", VK_OEM_7, "\xe9", 0, {{WM_KEYDOWN, VK_OEM_7}, {WM_CHAR, 0xE9}}},
        {"euro sign in 1252", 'E', "\x80", 0, {{WM_KEYDOWN, 'E'}, {WM_CHAR, 0x80}}},
        {"enter", VK_RETURN, "\r", 0, {{WM_KEYDOWN, VK_RETURN}, {WM_CHAR, 13}}},
        {"escape", VK_ESCAPE, "\x1b", 0, {{WM_KEYDOWN, VK_ESCAPE}, {WM_CHAR, 27}}},
        {"delete types nothing", VK_DELETE, "\x7f", 0, {{WM_KEYDOWN, VK_DELETE}}},
        {"page down", VK_NEXT, "", 0, {{WM_KEYDOWN, VK_NEXT}}},
        {"arrow", VK_LEFT, "", 0, {{WM_KEYDOWN, VK_LEFT}}},
        {"key 0x86", VK_F23, "", 0, {{WM_KEYDOWN, VK_F23}}},
        {"keypad digit", VK_NUMPAD0 + 5, "5", 0, {{WM_KEYDOWN, VK_NUMPAD0 + 5}, {WM_CHAR, '5'}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_got.clear();
        // The modifier is pressed as a key of its own, which is why the expected lists start with
        // its WM_KEYDOWN.
        if (c.mods & pt::ModShift)
            pt::keyPress(hwnd, VK_SHIFT, nullptr, pt::ModShift);
        if (c.mods & pt::ModControl)
            pt::keyPress(hwnd, VK_CONTROL, nullptr, pt::ModControl);
        ASSERT_TRUE(pt::keyPress(hwnd, c.vk, c.text, c.mods));
        pump();
        // Compared before the releases below, so no WM_KEYUP is in the list. Those are drained at
        // the end of the round and cleared at the start of the next.
        EXPECT_EQ(messages(), c.expect);
        pt::keyRelease(hwnd, c.vk, c.mods);
        // The modifier mask is 0 here because it describes the state after the release.
        if (c.mods & pt::ModShift)
            pt::keyRelease(hwnd, VK_SHIFT, 0);
        if (c.mods & pt::ModControl)
            pt::keyRelease(hwnd, VK_CONTROL, 0);
        pump();
    }
}

TEST_F(WindowInputTest, PostedAndInputMessagesKeepOneClock)
{
    MSG posted {}, key {};
    postMessage(hwnd, WM_USER, 0, 0);
    ASSERT_TRUE(peekMessage(&posted, hwnd, WM_USER, WM_USER, PM_REMOVE));
    // Sleeping takes at least 50 ms. The check asks for only 40, which leaves room for a coarse
    // clock but still fails if posted and input messages count time from different starting
    // points.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pt::keyPress(hwnd, 'A', "a");
    // peekMessage does not wait, so the key has to be in the queue before it is called.
    pt::flushPresenter();
    ASSERT_TRUE(peekMessage(&key, hwnd, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_GE(key.time, posted.time + 40) << "the key came 50 ms after the post";
    pump();
}

// The asynchronous state follows the input at once, while getKeyState follows the messages as they
// are read. Both are checked between the press and the first read, where they must differ.
TEST_F(WindowInputTest, KeyStateIsTheStateAtMessageTime)
{
    pt::keyPress(hwnd, VK_SHIFT, nullptr, pt::ModShift);
    EXPECT_LT(getAsyncKeyState(VK_SHIFT), 0) << "held now";
    EXPECT_GE(getKeyState(VK_SHIFT), 0) << "but not yet as of the messages read";
    pt::keyPress(hwnd, 'B', "B", pt::ModShift);
    pt::keyRelease(hwnd, 'B', pt::ModShift);
    pt::keyRelease(hwnd, VK_SHIFT, 0);
    pt::keyPress(hwnd, 'C', "c", 0);
    pump(); // all five are queued before the first is read
    std::vector<int> shiftAtKeyDown;
    // Three key presses are read: Shift itself, which already sees Shift down, then B with Shift
    // held, then C after the release. That gives 1, 1, 0, although Shift was up before any of them
    // was read.
    for (auto& g : g_got)
        if (g.message == WM_KEYDOWN)
            shiftAtKeyDown.push_back(g.shiftState < 0);
    EXPECT_EQ(shiftAtKeyDown, (std::vector<int> {1, 1, 0}));
    EXPECT_EQ(g_got.back().message, WM_CHAR);
    EXPECT_EQ(g_got.back().wParam, 'c');
    EXPECT_GE(getAsyncKeyState(VK_SHIFT), 0);
}

// A release that finds no window cannot clear the key, so the loss of the window has to do it;
// otherwise the key would count as held from then on. The wait is bounded, so a key that stays
// down fails the test instead of hanging it.
TEST_F(WindowInputTest, AKeyHeldWhenItsWindowGoesIsReleasedWithIt)
{
    // The window goes on the press, so the release finds no window.
    ASSERT_TRUE(pt::keyPress(hwnd, VK_ESCAPE));
    pump();
    ASSERT_LT(getAsyncKeyState(VK_ESCAPE), 0);
    destroyWindow(hwnd);
    EXPECT_FALSE(pt::keyRelease(hwnd, VK_ESCAPE));
    for (int i = 0; i < 1000 && getAsyncKeyState(VK_ESCAPE) < 0; ++i)
        pt::flushPresenter(); // the widget is deleted in a later turn of the GUI thread
    EXPECT_GE(getAsyncKeyState(VK_ESCAPE), 0);
}

TEST_F(WindowInputTest, ButtonsMovesAndWheel)
{
    using B = pt::MouseButton;
    pt::mousePress(hwnd, 10, 20, B::Left);
    // The last argument is a mask of held buttons with one bit for each button number.
    pt::mouseMove(hwnd, 15, 25, 1u << int(B::Left));
    pt::mouseRelease(hwnd, 15, 25, B::Left);
    pt::mouseMove(hwnd, 16, 26);
    pt::mousePress(hwnd, 30, 40, B::Right);
    pt::mouseRelease(hwnd, 30, 40, B::Right);
    pt::mouseDoubleClick(hwnd, 1, 2, B::Left); // no CS_DBLCLKS: a second press
    pt::mouseRelease(hwnd, 1, 2, B::Left);
    // Wheel messages carry screen coordinates, unlike the other mouse messages here: client (5, 5)
    // arrives as (105, 105).
    pt::wheel(hwnd, 5, 5, 120);
    // Two notches backwards with Ctrl held. The delta goes into the high word of wParam and the
    // key flags into the low word, so the delta has to be read back as signed to give -240.
    pt::wheel(hwnd, 5, 5, -240, pt::ModControl);
    pump();
    std::vector<Got> expect {
        {WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(10, 20), 0},
        {WM_MOUSEMOVE, MK_LBUTTON, makeLParam(15, 25), 0},
        {WM_LBUTTONUP, 0, makeLParam(15, 25), 0},
        {WM_MOUSEMOVE, 0, makeLParam(16, 26), 0},
        {WM_RBUTTONDOWN, MK_RBUTTON, makeLParam(30, 40), 0},
        {WM_RBUTTONUP, 0, makeLParam(30, 40), 0},
        {WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(1, 2), 0},
        {WM_LBUTTONUP, 0, makeLParam(1, 2), 0},
        {WM_MOUSEWHEEL, makeWParam(0, 120), makeLParam(105, 105), 0},
        {WM_MOUSEWHEEL, makeWParam(MK_CONTROL, -240), makeLParam(105, 105), 0},
    };
    // Stops the test on a different count, since the loop below indexes g_got by the expected
    // size.
    ASSERT_EQ(g_got.size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_got[i].message, expect[i].message);
        EXPECT_EQ(g_got[i].wParam, expect[i].wParam);
        EXPECT_EQ(g_got[i].lParam, expect[i].lParam);
    }
    EXPECT_EQ(signedHiWord(g_got.back().wParam), -240);
}

TEST_F(WindowInputTest, CaptionBandDragsTheWindow)
{
    g_captionBand = 10;
    pt::mousePress(hwnd, 5, 5, pt::MouseButton::Left);
    // The pointer goes from (5, 5) to (25, 15), which is 20 right and 10 down, so the window must
    // go from (100, 100) to (120, 110).
    pt::mouseMove(hwnd, 25, 15, 1u << int(pt::MouseButton::Left));
    pt::mouseRelease(hwnd, 25, 15, pt::MouseButton::Left);
    pump();
    ASSERT_FALSE(g_got.empty());
    EXPECT_EQ(g_got[0].message, WM_NCLBUTTONDOWN);
    EXPECT_EQ(g_got[0].wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(g_got[0].lParam, makeLParam(105, 105)) << "screen coordinates";
    RECT r;
    getWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(r.top, 110);
    // Below the band the client gets its own clicks.
    g_got.clear();
    // Row 50 lies below the band of 10, so the hit stays HTCLIENT and ordinary button messages are
    // expected.
    pt::mousePress(hwnd, 5, 50, pt::MouseButton::Left);
    pt::mouseRelease(hwnd, 5, 50, pt::MouseButton::Left);
    pump();
    EXPECT_EQ(messages(), (std::vector<std::pair<UINT, WPARAM>> {{WM_LBUTTONDOWN, MK_LBUTTON}, {WM_LBUTTONUP, 0}}));
}

TEST_F(WindowInputTest, FullScreenFrameGivesNonClientClicks)
{
    // The reader's full screen: a captioned window grown past the screen
    // by its frame; the caption row stays on the screen and is ours.
    HWND full = createWindowEx(0, "Input Window", "full", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(full, nullptr);
    int sw = getSystemMetrics(SM_CXSCREEN), sh = getSystemMetrics(SM_CYSCREEN);
    int f = getSystemMetrics(SM_CXFRAME), cap = getSystemMetrics(SM_CYCAPTION);
    // The client area then starts at screen (0, cap): the frame of f pixels is off the screen on
    // each side and the caption fills the top rows.
    setWindowPos(full, HWND_TOPMOST, -f, -f, sw + 2 * f, sh + 2 * f, 0);
    // Set before the pump, because inputProc draws the frame only while this is true.
    g_ownFrame = true;
    pump();
    g_got.clear();
    // Client coordinates: the caption lies above the client area.
    int x = sw - 30, y = -cap / 2;
    // The row -cap / 2 is above the client area and becomes screen row cap - cap / 2, inside the
    // caption. The column stays the same, since the client area starts at screen column 0.
    pt::mousePress(full, x, y, pt::MouseButton::Left);
    pt::mouseRelease(full, x, y, pt::MouseButton::Left);
    pt::mousePress(full, 40, 50, pt::MouseButton::Left);
    pump();
    // The last press is still held at this point, so there are three messages and not four; its
    // release follows after the checks.
    ASSERT_EQ(g_got.size(), 3u);
    EXPECT_EQ(g_got[0].message, WM_NCLBUTTONDOWN);
    EXPECT_EQ(g_got[0].wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(g_got[0].lParam, makeLParam(x, y + cap)) << "screen coordinates";
    EXPECT_EQ(g_got[1].message, WM_NCLBUTTONUP);
    EXPECT_EQ(g_got[2].message, WM_LBUTTONDOWN);
    EXPECT_EQ(g_got[2].lParam, makeLParam(40, 50));
    pt::mouseRelease(full, 40, 50, pt::MouseButton::Left);
    // The widget covers the whole window: the frame shows black above the
    // painted client area.
    auto shown = pt::presentedImage(full);
    ASSERT_EQ(shown.width, sw + 2 * f);
    // Widget coordinates start at the window's corner. Row f + 2 is two rows below the top of the
    // screen, in the caption; (f + 15, f + cap + 15) is client (15, 15), inside the red square.
    EXPECT_EQ(shown.pixel(sw / 2, f + 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(shown.pixel(f + 15, f + cap + 15) & 0xFFFFFF, 0xFF0000u);
    destroyWindow(full);
}

TEST_F(WindowInputTest, ClassCursorAndWindowIconReachTheWidget)
{
    EXPECT_EQ(loadCursor(nullptr, 12345), nullptr) << "only the standard cursors";
    HCURSOR beam = loadCursor(nullptr, IDC_IBEAM);
    ASSERT_NE(beam, nullptr);
    setClassLongPtr(hwnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(beam));
    const uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00000000u};
    HICON icon = createIconFromPixels(2, 2, pixels);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(createIconFromPixels(0, 2, pixels), nullptr);
    // WM_SETICON returns the icon it replaces: none here, and the icon itself when it is taken off
    // below.
    EXPECT_EQ(sendMessage(hwnd, WM_SETICON, 0, reinterpret_cast<LPARAM>(icon)), 0) << "no icon before";
    pump();
    Qt::CursorShape shape = Qt::ArrowCursor;
    bool hasIcon = false;
    uint64_t handle = reinterpret_cast<uint64_t>(hwnd);
    // Widgets may be touched only on the GUI thread, so the values are fetched there and checked
    // here. The starting values would fail the checks if there were no widget.
    platform::ui::QtHost::call([&] {
        if (QWidget* w = platform::ui::presenterWidget(handle)) {
            shape = w->cursor().shape();
            hasIcon = !w->windowIcon().isNull();
        }
    });
    EXPECT_EQ(shape, Qt::IBeamCursor);
    EXPECT_TRUE(hasIcon);
    // The class outlives this window, so its cursor is taken off again for the tests that follow.
    setClassLongPtr(hwnd, GCLP_HCURSOR, 0);
    // The icon is taken off the window before it is destroyed, so the window does not keep a dead
    // handle.
    EXPECT_EQ(sendMessage(hwnd, WM_SETICON, 0, 0), reinterpret_cast<LRESULT>(icon));
    EXPECT_TRUE(destroyIcon(icon));
    EXPECT_FALSE(destroyIcon(icon));
}

TEST_F(WindowInputTest, WindowUnderTheMouseChoosesTheCursor)
{
    // No cursor is set for this class, which the last step of the test relies on.
    WNDCLASS wc;
    wc.lpfnWndProc = cursorChildProc;
    wc.lpszClassName = "Cursor Child";
    registerClass(wc);
    setClassLongPtr(hwnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(loadCursor(nullptr, IDC_IBEAM)));
    HWND child = createWindowEx(0, "Cursor Child", "", WS_CHILD | WS_VISIBLE, 50, 50, 40, 40, hwnd, 0, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    uint32_t pixels[4 * 4];
    // Index 6 in rows of 4 is column 2 of row 1, the same pixel as the hot spot (2, 1). It is the
    // only opaque one, so a swapped or shifted picture shows.
    for (int i = 0; i < 16; ++i)
        pixels[i] = i == 6 ? 0xFF000000u : 0x00000000u;
    // Columns run from 0 to 3, so a hot spot at column 4 must be refused.
    EXPECT_EQ(createCursorFromPixels(4, 4, 4, 0, pixels), nullptr) << "hot spot outside";
    HCURSOR made = createCursorFromPixels(4, 4, 2, 1, pixels);
    ASSERT_NE(made, nullptr);
    g_childCursor = made;

    uint64_t handle = reinterpret_cast<uint64_t>(hwnd);
    struct Shown {
        Qt::CursorShape shape = Qt::ArrowCursor;
        QPoint hotSpot;
        QImage image;
    };
    // Moves the pointer, lets the window answer WM_SETCURSOR, waits until the widget has the
    // result, and only then reads it on the GUI thread. Each call below uses a new point, so the
    // pointer really moves.
    auto shownAt = [&](int x, int y) {
        pt::mouseMove(hwnd, x, y);
        pump();
        pt::flushPresenter();
        Shown s;
        platform::ui::QtHost::call([&] {
            if (QWidget* w = platform::ui::presenterWidget(handle)) {
                s.shape = w->cursor().shape();
                s.hotSpot = w->cursor().hotSpot();
                s.image = w->cursor().pixmap().toImage();
            }
        });
        return s;
    };
    // The child covers (50, 50) up to but not including (90, 90), so this point is on it, while
    // (10, 10) further down is on the parent.
    Shown over = shownAt(60, 60);
    ASSERT_EQ(over.shape, Qt::BitmapCursor) << "the child's own cursor";
    EXPECT_EQ(over.hotSpot, QPoint(2, 1));
    ASSERT_EQ(over.image.size(), QSize(4, 4));
    EXPECT_EQ(over.image.pixel(2, 1), 0xFF000000u);
    EXPECT_EQ(qAlpha(over.image.pixel(0, 0)), 0);
    EXPECT_EQ(shownAt(10, 10).shape, Qt::IBeamCursor) << "back on the parent: its class cursor";
    // The pointer still rests at (10, 10) on the parent, so the change has to reach the widget
    // without any mouse event.
    setClassLongPtr(hwnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(loadCursor(nullptr, IDC_WAIT)));
    pump();
    Qt::CursorShape now = Qt::ArrowCursor;
    platform::ui::QtHost::call([&] {
        if (QWidget* w = platform::ui::presenterWidget(handle))
            now = w->cursor().shape();
    });
    EXPECT_EQ(now, Qt::WaitCursor) << "a new class cursor shows without a move";
    // Back to the beam, which the last step expects as the parent's class cursor.
    setClassLongPtr(hwnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(loadCursor(nullptr, IDC_IBEAM)));
    EXPECT_EQ(shownAt(62, 62).shape, Qt::BitmapCursor);
    // A child that leaves the message to the default procedure asks its
    // parent first.
    g_childCursor = nullptr;
    g_parentCursor = loadCursor(nullptr, IDC_CROSS);
    EXPECT_EQ(shownAt(61, 61).shape, Qt::CrossCursor) << "a parent that answers TRUE wins";
    g_parentCursor = nullptr;
    EXPECT_EQ(shownAt(63, 63).shape, Qt::IBeamCursor) << "a child class without a cursor";
    // By now neither procedure hands out this cursor, because g_childCursor was cleared above. The
    // second call fails as the handle is gone.
    EXPECT_TRUE(destroyCursor(made));
    EXPECT_FALSE(destroyCursor(made));
    setClassLongPtr(hwnd, GCLP_HCURSOR, 0);
    destroyWindow(child);
}

TEST_F(WindowInputTest, FullScreenFrameShowsWhatTheWindowDrewThere)
{
    HWND full = createWindowEx(0, "Input Window", "full", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(full, nullptr);
    int sw = getSystemMetrics(SM_CXSCREEN), sh = getSystemMetrics(SM_CYSCREEN);
    int f = getSystemMetrics(SM_CXFRAME), cap = getSystemMetrics(SM_CYCAPTION);
    // Set before the window is resized, so that the request to draw the frame finds inputProc
    // ready to draw.
    g_ownFrame = true;
    setWindowPos(full, HWND_TOPMOST, -f, -f, sw + 2 * f, sh + 2 * f, 0);
    pump();
    EXPECT_GE(g_framePaints, 1) << "a new size asks the window to draw its frame";
    int w = sw + 2 * f;
    auto shown = pt::presentedImage(full);
    ASSERT_EQ(shown.width, w);
    // The mark covers columns w - 2 * f - 70 to w - 2 * f - 1. The first sample is in its middle,
    // and the second, at - 71, is the column just left of it and must be black.
    EXPECT_EQ(shown.pixel(w - 2 * f - 35, f + 2) & 0xFFFFFF, 0xFF0000u) << "the mark in the caption";
    EXPECT_EQ(shown.pixel(w - 2 * f - 71, f + 2) & 0xFFFFFF, 0u);
    // Compared with its top byte too: the drawn frame must be opaque, not merely black.
    EXPECT_EQ(shown.pixel(1, sh), 0xFF000000u) << "the rest of the frame as drawn";
    EXPECT_EQ(shown.pixel(f + 15, f + cap + 15) & 0xFFFFFF, 0xFF0000u) << "the client area from its own buffer";
    EXPECT_EQ(shown.pixel(f + 30, f + cap + 30) & 0xFFFFFF, 0xFFFFFFu);

    // A window without a frame is not asked.
    g_framePaints = 0;
    setWindowPos(hwnd, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
    pump();
    EXPECT_EQ(g_framePaints, 0);
    EXPECT_FALSE(presentWindowFrame(hwnd)) << "nothing drawn there yet";
    destroyWindow(full);
}

TEST_F(WindowInputTest, FullScreenRepaintReachesTheWholeClientArea)
{
    // The widget of a full-screen window also shows the frame, so what is
    // repainted in the client area lies below and right of the frame.
    HWND full = createWindowEx(0, "Input Window", "full", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(full, nullptr);
    int sw = getSystemMetrics(SM_CXSCREEN), sh = getSystemMetrics(SM_CYSCREEN);
    int f = getSystemMetrics(SM_CXFRAME);
    setWindowPos(full, HWND_TOPMOST, -f, -f, sw + 2 * f, sh + 2 * f, 0);
    // Two by two pixels in screen coordinates. Being the last ones, they are the first to be
    // missed if the repainted area is not moved by the frame and caption.
    RECT corner {sw - 2, sh - 2, sw, sh}; // the client area's last pixels on the screen
    // The screen changes some time after the window has painted, so this polls: up to 250 rounds
    // with 20 ms between them, at least 5 seconds before it gives up. The width is checked before
    // a pixel is read.
    auto shows = [&](uint32_t rgb) {
        for (int i = 0; i < 250; ++i) {
            pump();
            auto img = pt::screenImage(corner);
            if (img.width == 2 && (img.pixel(1, 1) & 0xFFFFFF) == rgb)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    g_background = 0x0000FF00;
    invalidateRect(full, nullptr, false);
    ASSERT_TRUE(shows(0x00FF00));
    // A second colour is needed because the first could have come with the full picture after the
    // resize. This one can arrive only through a repaint. The brush value is blue, which reads
    // back as 0x0000FF.
    g_background = 0x00FF0000;
    invalidateRect(full, nullptr, false);
    EXPECT_TRUE(shows(0x0000FF)) << "the corner shows the new picture";
    destroyWindow(full);
}

TEST_F(WindowInputTest, FocusTakesKeysAndCaptureTakesThePointer)
{
    // A child at (20, 30) of size 40 x 20 inside the window.
    HWND child = createWindowEx(0, "Input Window", "", WS_CHILD | WS_VISIBLE, 20, 30, 40, 20, hwnd, 1, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    g_got.clear();
    setFocus(hwnd);
    EXPECT_EQ(setFocus(child), hwnd);
    EXPECT_EQ(getFocus(), child);
    // Given to the top-level window, but it must go to the child, which has the focus.
    pt::keyPress(hwnd, 'K', "k");
    pt::mousePress(hwnd, 25, 35, pt::MouseButton::Left); // on the child
    pt::mouseRelease(hwnd, 25, 35, pt::MouseButton::Left);
    pt::mousePress(hwnd, 5, 5, pt::MouseButton::Left);   // beside it
    pt::mouseRelease(hwnd, 5, 5, pt::MouseButton::Left);
    pump();
    // Key down and character, then press and release on the child, then press and release on the
    // parent. The child starts at (20, 30), so (25, 35) becomes (5, 5) there, while the parent's
    // (5, 5) stays as it is.
    ASSERT_EQ(g_got.size(), 6u);
    EXPECT_EQ(g_got[0].message, WM_KEYDOWN);
    EXPECT_EQ(g_got[1].message, WM_CHAR);
    EXPECT_EQ(g_got[2].lParam, makeLParam(5, 5)) << "child client coordinates";
    EXPECT_EQ(g_got[4].lParam, makeLParam(5, 5));

    // With the capture, the child gets the pointer wherever it is.
    g_got.clear();
    EXPECT_EQ(setCapture(child), nullptr);
    pt::mousePress(hwnd, 5, 5, pt::MouseButton::Left);
    pt::mouseMove(hwnd, 150, 100, 1u << int(pt::MouseButton::Left));
    pump();
    ASSERT_EQ(g_got.size(), 2u);
    // Relative to the child's corner even outside it: 5 - 20 and 5 - 30 give (-15, -25), and 150 -
    // 20 and 100 - 30 give (130, 70). Coordinates must therefore be kept signed.
    EXPECT_EQ(g_got[0].lParam, makeLParam(-15, -25));
    EXPECT_EQ(g_got[1].lParam, makeLParam(130, 70));
    releaseCapture();
    pt::mouseRelease(hwnd, 150, 100, pt::MouseButton::Left);
    pump();
    EXPECT_EQ(getCapture(), nullptr);
    destroyWindow(child);
    EXPECT_EQ(getFocus(), nullptr) << "the focus went with the child";
}

std::atomic<uint32_t> g_keyThread {0};
// Notes which thread handles the key, then ends that thread's message loop. The id is atomic
// because the test reads it from another thread.
LRESULT threadWindowProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_KEYDOWN) {
        g_keyThread = currentThreadId();
        postQuitMessage(0);
    }
    return defWindowProc(h, m, w, l);
}

TEST_F(WindowInputTest, InputReachesTheThreadThatOwnsTheWindow)
{
    WNDCLASS wc;
    wc.lpfnWndProc = threadWindowProc;
    wc.lpszClassName = "Thread Window";
    registerClass(wc);
    std::atomic<HWND> made {nullptr};
    uint32_t owner = 0;
    // A window belongs to the thread that creates it, so this thread creates it, runs its loop and
    // also destroys it.
    std::thread t([&] {
        owner = currentThreadId();
        made = createWindowEx(0, "Thread Window", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, 0, nullptr, nullptr);
        MSG m;
        while (getMessage(&m, nullptr, 0, 0) > 0)
            dispatchMessage(&m);
        destroyWindow(made);
    });
    // made is stored only after creation, so a handle that is not null tells the test that the
    // window exists.
    while (!made)
        std::this_thread::yield();
    pt::flushPresenter();
    ASSERT_TRUE(pt::keyPress(made, VK_SPACE, " "));
    // Once the thread has ended, owner can be read without a lock.
    t.join();
    EXPECT_EQ(g_keyThread, owner);
    EXPECT_NE(owner, currentThreadId());
}

TEST_F(WindowInputTest, MovesAndSizesByTheUserReachTheWindow)
{
    // A sizing border lets the user resize; without one only moves count.
    struct Case {
        const char* name;
        uint32_t style;
        RECT expectWindow;
        std::vector<std::pair<UINT, LPARAM>> expect;
    } cases[] = {
        {"sizing border", WS_POPUP | WS_THICKFRAME, {196, 146, 304, 234},
            {{WM_MOVE, makeLParam(200, 150)}, {WM_SIZE, makeLParam(100, 80)}}},
        {"fixed size", WS_POPUP, {200, 150, 360, 270}, {{WM_MOVE, makeLParam(200, 150)}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = createWindowEx(0, "Input Window", "", c.style | WS_VISIBLE, 10, 10, 160, 120, nullptr, 0, nullptr, nullptr);
        pump();
        g_got.clear();
        ASSERT_TRUE(pt::moveByUser(w, RECT {200, 150, 300, 230}));
        pump();
        RECT r;
        getWindowRect(w, &r);
        EXPECT_EQ(r.left, c.expectWindow.left);
        EXPECT_EQ(r.top, c.expectWindow.top);
        EXPECT_EQ(r.right, c.expectWindow.right);
        EXPECT_EQ(r.bottom, c.expectWindow.bottom);
        std::vector<std::pair<UINT, LPARAM>> got;
        for (auto& g : g_got)
            got.push_back({g.message, g.lParam});
        EXPECT_EQ(got, c.expect);
        RECT client;
        getClientRect(w, &client);
        // The back buffer has to follow the new client size, or painting would use the old width.
        EXPECT_EQ(pt::backBuffer(w).width, client.right);
        destroyWindow(w);
        pump();
    }
}

TEST_F(WindowInputTest, DisabledWindowGetsNoInput)
{
    enableWindow(hwnd, false);
    pt::keyPress(hwnd, 'A', "a");
    pt::mousePress(hwnd, 1, 1, pt::MouseButton::Left);
    pump();
    EXPECT_TRUE(g_got.empty());
    // Enabled again so that the mouse move in TearDown finds a window that takes input.
    enableWindow(hwnd, true);
}

TEST_F(WindowInputTest, DroppedFilesArriveWithTheirPaths)
{
    // The second name holds the single byte 0xE9 and must come back as that byte, not as a longer
    // encoding of the letter.
    std::vector<std::string> files {"/tmp/a book.prc", "/tmp/Caf\xe9.txt"};
    pt::dropFiles(hwnd, files, 3, 4);
    pump();
    EXPECT_TRUE(g_dropped.empty()) << "the window does not accept files yet";
    dragAcceptFiles(hwnd, true);
    pt::dropFiles(hwnd, files, 3, 4);
    pump();
    EXPECT_EQ(g_dropped, files);
    EXPECT_EQ(g_dropPoint.x, 3);
    EXPECT_EQ(g_dropPoint.y, 4);
}

TEST_F(WindowInputTest, CloseButtonAsksTheWindow)
{
    pt::pressCloseButton(hwnd);
    pump();
    // The button only sends a command. The default procedure turns SC_CLOSE into WM_CLOSE and then
    // destroys the window, so both messages are seen before the window is gone.
    EXPECT_EQ(messages(), (std::vector<std::pair<UINT, WPARAM>> {{WM_SYSCOMMAND, SC_CLOSE}, {WM_CLOSE, 0}}));
    EXPECT_FALSE(isWindow(hwnd));
}

TEST_F(WindowInputTest, WidgetShowsWhatWasPainted)
{
    pump();
    // The back buffer is checked first and the widget's picture after it, so a failure shows
    // whether the painting or the presenting went wrong.
    auto back = pt::backBuffer(hwnd);
    ASSERT_EQ(back.width, 160);
    EXPECT_EQ(back.pixel(15, 15) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(back.pixel(25, 15) & 0xFFFFFF, 0xFFFFFFu);
    auto shown = pt::presentedImage(hwnd);
    ASSERT_EQ(shown.width, 160);
    ASSERT_EQ(shown.height, 120);
    EXPECT_EQ(shown.pixel(15, 15) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shown.pixel(20, 20) & 0xFFFFFF, 0xFFFFFFu) << "right and bottom edges stay out";
}

} // namespace
