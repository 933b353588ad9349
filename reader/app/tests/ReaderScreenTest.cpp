// ZevoBookPC on a real X server (Xvfb): a book's first page is what the
// screen shows, Page Down turns it, and a start without a file comes back
// to the page where the reader was closed. Skipped only when Xvfb is not
// installed; every child is ended within a bounded time.
#include "platform/Message.h"
#include "platform/system/Process.h"
#include "platform/Window.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/tests/support/BookBuilder.h"
#include "foundation/tests/support/ImageFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string BIN = std::string(INKVALE_TEST_HELPER_DIR) + "/../bin";
const std::string GRAB = std::string(INKVALE_TEST_HELPER_DIR) + "/readerapp_ScreenGrab";

const char* findXvfb()
{
    // Tries the fixed places in order and returns the first one that can be executed. The paths
    // are string literals, so the pointer stays valid. A null result makes SetUp skip the test.
    for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
        if (access(p, X_OK) == 0)
            return p;
    return nullptr;
}

// Polls without blocking, so a child that hangs cannot hold up the test. True means there is
// nothing left to wait for: the child was reaped here, or waitpid failed for a reason other than
// an interruption. False means it still runs and is not reaped, so the caller has to stop it.
bool waitUntil(pid_t child, Clock::time_point deadline, int* status)
{
    for (;;) {
        const pid_t r = waitpid(child, status, WNOHANG);
        if (r == child || (r < 0 && errno != EINTR))
            return true;
        // The deadline is looked at after waitpid, so even a deadline already past gets one check
        // of the child.
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A polite signal to the child's process group, then a hard one.
void stop(pid_t child)
{
    int status = 0;
    // The negative number addresses the whole process group. This works because each forked child
    // makes itself a group leader with setpgid before exec, so that its own children get the
    // signal too.
    kill(-child, SIGTERM);
    if (!waitUntil(child, Clock::now() + std::chrono::seconds(5), &status)) {
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
    }
}

// The page colours: each page's heading is written in its own.
constexpr uint32_t PAGE_COLOURS[] = {0xFF00FF, 0x00C000, 0x0000FF};

// A pixel of the colour, allowing for the smoothing of glyph edges.
bool near(uint32_t pixel, uint32_t colour)
{
    // Red, green and blue are compared one by one, each with a tolerance of 40. For 0xFF00FF the
    // pixel 0xE010F0 matches (differences 31, 16 and 15), but white does not, as its green is off
    // by 255.
    for (int shift : {16, 8, 0}) {
        const int a = int((pixel >> shift) & 0xFF), b = int((colour >> shift) & 0xFF);
        if (a - b > 40 || b - a > 40)
            return false;
    }
    return true;
}

struct Screen {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    // A place outside the screen reads as 0, so a probe that misses the screen fails a comparison
    // with white. The top byte is masked off, and colours compare as plain RRGGBB.
    uint32_t at(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height ? pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF
                                                            : 0;
    }
};

// Where a colour shows on the screen: its pixel count and bounding box.
struct Found {
    int count = 0;
    // The box starts inside out, so the first matching pixel sets all four sides. With a count of
    // 0 the sides mean nothing.
    int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

Found find(const Screen& s, uint32_t colour)
{
    Found f;
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x)
            if (near(s.at(x, y), colour)) {
                ++f.count;
                f.left = std::min(f.left, x);
                f.top = std::min(f.top, y);
                f.right = std::max(f.right, x);
                f.bottom = std::max(f.bottom, y);
            }
    return f;
}

// Each test gets its own X server and at most one running reader. The reader is driven through
// messages posted to its window and judged only by screen grabs that a helper program takes.
class ReaderScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* xvfb = findXvfb();
        if (!xvfb)
            GTEST_SKIP() << "Xvfb is not installed";
        // With -displayfd the server picks a free display itself and writes its number and a
        // newline into this pipe, so parallel runs do not fight over one number.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server = fork();
        ASSERT_GE(server, 0);
        if (server == 0) {
            setpgid(0, 0);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execl(xvfb, xvfb, "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        // The parent must give up its write end. Otherwise a server that dies early would never
        // bring end of file, and the loop below would wait out its full 15 seconds.
        close(fds[1]);
        const auto started = Clock::now() + std::chrono::seconds(15);
        for (;;) {
            // The time left is worked out anew for each character, so the 15 seconds cover the
            // whole answer. The reply "99" and a newline leaves "99" in display.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(started - Clock::now()).count();
            pollfd p{fds[0], POLLIN, 0};
            char c;
            if (left <= 0 || poll(&p, 1, int(left)) <= 0 || read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            display += c;
        }
        close(fds[0]);
        ASSERT_FALSE(display.empty()) << "Xvfb is installed but did not start";
    }
    void TearDown() override
    {
        // The reader goes first, as it is a client of the server. The check matters: stop(-1)
        // would negate the -1 and signal process 1.
        if (reader > 0)
            stop(reader);
        if (server > 0)
            stop(server);
    }

    // The environment of a program shown on the test's display.
    void displayEnvironment() const
    {
        // Called only in a forked child, before exec, so the environment of the test process
        // itself stays as it was.
        setenv("DISPLAY", (":" + display).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/inkvale-test-bus", 1);
        setenv("LSAN_OPTIONS", "suppressions=" INKVALE_SOURCE_DIR "/platform/tests/data/lsan-display.supp", 1);
    }

    void startReader(const std::vector<std::string>& args)
    {
        reader = fork();
        ASSERT_GE(reader, 0);
        if (reader == 0) {
            setpgid(0, 0);
            displayEnvironment();
            const std::string program = BIN + "/ZevoBookPC";
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        // Up to 1200 tries with 25 ms between them, about 30 seconds. The loop runs only while
        // window is null, which is why closeReader clears it before a second start.
        for (int i = 0; i < 1200 && !window; ++i) {
            window = platform::findWindow("Inkvale Reader", "Inkvale Reader");
            if (!window)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_NE(window, nullptr) << "the reader's window never showed";
    }

    // Closes the reader through its window; its exit code.
    int closeReader()
    {
        platform::postMessage(window, platform::WM_CLOSE, 0, 0);
        window = nullptr;
        int status = 0;
        const bool ended = waitUntil(reader, Clock::now() + std::chrono::seconds(30), &status);
        if (!ended)
            stop(reader);
        // The child is reaped by now and its number may be used again, so TearDown must not signal
        // it.
        reader = -1;
        // A reader that had to be stopped, or that died of a signal, gives -1 and so never passes
        // for a clean exit.
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The helper's file holds width and height as two 32-bit numbers, then four bytes per pixel;
    // 800 x 600 makes 8 + 1920000 bytes. If the helper fails, out keeps its earlier content.
    bool grab(Screen& out)
    {
        const std::string file = root / "screen.raw";
        const pid_t child = fork();
        if (child < 0)
            return false;
        if (child == 0) {
            setpgid(0, 0);
            displayEnvironment();
            execl(GRAB.c_str(), GRAB.c_str(), file.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        if (!waitUntil(child, Clock::now() + std::chrono::seconds(20), &status)) {
            stop(child);
            return false;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return false;
        std::ifstream in(file, std::ios::binary);
        uint32_t size[2] = {};
        in.read(reinterpret_cast<char*>(size), sizeof size);
        out.width = int32_t(size[0]);
        out.height = int32_t(size[1]);
        out.pixels.assign(size_t(size[0]) * size[1], 0);
        in.read(reinterpret_cast<char*>(out.pixels.data()), std::streamsize(out.pixels.size() * 4));
        // A file that is too short puts the stream in a failed state, so a partly read screen is
        // reported as false.
        return bool(in);
    }

    // The screen once the page of the colour shows (or after 20 s).
    Screen waitForPage(int page)
    {
        Screen s;
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until) {
            // Pages count from 1, the colours from 0. After a timeout the last grab is returned
            // all the same, so callers check the colour again.
            if (grab(s) && find(s, PAGE_COLOURS[page - 1]).count > 20)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return s;
    }

    void pageDown()
    {
        platform::postMessage(window, platform::WM_KEYDOWN, platform::VK_NEXT, 0);
        platform::postMessage(window, platform::WM_KEYUP, platform::VK_NEXT, 0);
    }

    platformtest::TempRoot root{true};
    std::string display;
    pid_t server = -1;
    pid_t reader = -1;
    platform::HWND window = nullptr;
};

TEST_F(ReaderScreen, TheBooksPagesShowAndTheReadingPlaceIsKept)
{
    std::string markup = "<html><body>";
    // The same colours in the same order as PAGE_COLOURS, written for the markup; the two lists
    // must change together.
    const char* names[] = {"ff00ff", "00c000", "0000ff"};
    for (int page = 1; page <= 3; ++page) {
        markup += std::string("<h1><font color=\"#") + names[page - 1] + "\">MMMM WWWW MMMM</font></h1><p>";
        for (int i = 0; i < 12; ++i)
            markup += "Words of this page. ";
        markup += "</p><ktq:pagebreak>";
    }
    markup += "<p>The end.</p></body></html>";
    engine::testing::BookSpec spec;
    spec.text = markup;
    const std::string book = root / "colours.prc";
    ASSERT_TRUE(engine::testing::writeFile(book, engine::testing::buildBook(spec).file));

    // A failed ASSERT inside startReader leaves only that function; the wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(startReader({book}));
    Screen s = waitForPage(1);
    const Found first = find(s, PAGE_COLOURS[0]);
    ASSERT_GT(first.count, 20) << "page 1 does not show";
    EXPECT_EQ(find(s, PAGE_COLOURS[1]).count, 0);
    EXPECT_EQ(find(s, PAGE_COLOURS[2]).count, 0);
    // The heading stands near the top of the page, on the page's
    // background, which shows beside it and below the text.
    EXPECT_EQ(s.at(first.right + 20, (first.top + first.bottom) / 2), 0xFFFFFFu);
    EXPECT_EQ(s.at((first.left + first.right) / 2, first.bottom + 200), 0xFFFFFFu);
    EXPECT_LT(first.top, s.height / 3);

    pageDown();
    // Waiting for page 2 before the next key makes sure that the first turn has reached the
    // screen.
    ASSERT_GT(find(waitForPage(2), PAGE_COLOURS[1]).count, 20) << "Page Down did not show page 2";
    pageDown();
    s = waitForPage(3);
    EXPECT_GT(find(s, PAGE_COLOURS[2]).count, 20) << "page 3 does not show";
    EXPECT_EQ(find(s, PAGE_COLOURS[0]).count, 0);
    // The place must be stored by the time the reader has ended, since the next start is given no
    // file.
    EXPECT_EQ(closeReader(), 0);

    // Without a file the last book opens where it was left.
    ASSERT_NO_FATAL_FAILURE(startReader({}));
    s = waitForPage(3);
    EXPECT_GT(find(s, PAGE_COLOURS[2]).count, 20) << "the reading place was not kept";
    EXPECT_EQ(find(s, PAGE_COLOURS[0]).count, 0);
    EXPECT_EQ(closeReader(), 0);
}

TEST_F(ReaderScreen, APictureFileGivenAtTheStartShowsItsPicture)
{
    // A 40 x 30 picture of one colour, shown at its size on the page.
    constexpr uint32_t TEAL = 0x00C0C0;
    const std::string picture = root / "photo.bmp";
    // BMP palette entries run blue, green, red, so C0 C0 00 is TEAL. The 1200 zero bytes are 40 x
    // 30 pixels that all use entry 0; rows of 40 bytes need no padding.
    ASSERT_TRUE(engine::testing::writeFile(
        picture, foundationtest::bmpFile(40, 30, 8, 0, 1, {{0xC0, 0xC0, 0x00, 0}}, foundationtest::Bytes(1200, 0))));
    ASSERT_NO_FATAL_FAILURE(startReader({picture}));
    Screen s;
    Found shown;
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
        if (grab(s) && (shown = find(s, TEAL)).count >= 1200)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The exact count rules out a scaled picture, which the wait above would accept if it were
    // larger.
    ASSERT_EQ(shown.count, 1200) << "the picture does not show";
    // Both edges belong to the box, hence the + 1: columns 100 to 139 are 40 wide.
    EXPECT_EQ(shown.right - shown.left + 1, 40);
    EXPECT_EQ(shown.bottom - shown.top + 1, 30);
    EXPECT_EQ(s.at(shown.right + 10, shown.top), 0xFFFFFFu) << "the page around it";
    EXPECT_EQ(closeReader(), 0);
}

} // namespace
