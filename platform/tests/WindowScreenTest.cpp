// A real window on a real X server (Xvfb): the picture a window paints is
// what the screen shows. Skipped only when Xvfb is not installed.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* findXvfb()
{
    for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
        if (access(p, X_OK) == 0)
            return p;
    return nullptr;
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
    if (server == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        execl(xvfb, xvfb, "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string display;
    char c;
    pollfd p {fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        display += c;
    close(fds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    std::string helper = std::string(INKVALE_TEST_HELPER_DIR) + "/platform_WindowSmoke";
    pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", (":" + display).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Sanitizer builds: what the display's bus library keeps is not ours.
        setenv("LSAN_OPTIONS", "suppressions=" INKVALE_TEST_DATA_DIR "/lsan-display.supp", 1);
        execl(helper.c_str(), helper.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no window, 3: the screen showed another picture";
}

} // namespace
