// A real window on a real X server (Xvfb): the picture a window paints is
// what the screen shows. Skipped when Xvfb is not installed or does not
// start; every child is ended within a bounded time.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const char* findXvfb()
{
    for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
        if (access(p, X_OK) == 0)
            return p;
    return nullptr;
}

// Waits for a child until the deadline; false (child still running) after it.
bool waitUntil(pid_t child, Clock::time_point deadline, int* status)
{
    for (;;) {
        pid_t r = waitpid(child, status, WNOHANG);
        if (r == child || (r < 0 && errno != EINTR))
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Ends a child and its process group for good: a polite signal, then a
// hard one (nothing it started may keep the test's output open).
void stop(pid_t child)
{
    int status = 0;
    kill(-child, SIGTERM);
    if (!waitUntil(child, Clock::now() + std::chrono::seconds(5), &status)) {
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
    }
    kill(-child, SIGKILL);
}

TEST(WindowScreen, PaintedPictureShowsOnTheDisplay)
{
    const char* xvfb = findXvfb();
    if (!xvfb)
        GTEST_SKIP() << "Xvfb is not installed";
    // Xvfb picks a free display and writes its number to the pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        setpgid(0, 0);
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        execl(xvfb, xvfb, "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string display;
    auto started = Clock::now() + std::chrono::seconds(15);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(started - Clock::now()).count();
        pollfd p {fds[0], POLLIN, 0};
        char c;
        if (left <= 0 || poll(&p, 1, int(left)) <= 0 || read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        display += c;
    }
    close(fds[0]);
    if (display.empty()) {
        stop(server);
        GTEST_SKIP() << "Xvfb did not start";
    }

    std::string helper = std::string(INKVALE_TEST_HELPER_DIR) + "/platform_WindowSmoke";
    pid_t child = fork();
    if (child < 0)
        stop(server);
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0);
        setenv("DISPLAY", (":" + display).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // No session bus here: Qt's accessibility bridge would otherwise
        // wait for one at start and hang the window program now and then.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/inkvale-test-bus", 1);
        // Sanitizer builds: what the display's bus library keeps is not ours.
        setenv("LSAN_OPTIONS", "suppressions=" INKVALE_TEST_DATA_DIR "/lsan-display.supp", 1);
        execl(helper.c_str(), helper.c_str(), nullptr);
        _exit(127);
    }
    // The helper gives up by itself after 10 s; one that hangs is ended.
    int status = 0;
    bool ended = waitUntil(child, Clock::now() + std::chrono::seconds(30), &status);
    if (!ended) {
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
    }
    stop(server);
    ASSERT_TRUE(ended) << "the window program hung";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no window, 3: the screen showed another picture";
}

} // namespace
