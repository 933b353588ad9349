// A real window on a real X server (Xvfb): the picture a window paints is
// what the screen shows. Skipped when Xvfb is not installed or does not
// start; every child is ended within a bounded time.

#include "platform/tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <string>
#include <fcntl.h>
#include <tuple>
#include <unistd.h>

namespace {

using platformtest::Clock;

TEST(WindowScreen, PaintedPictureShowsOnTheDisplay)
{
    if (!platformtest::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    platformtest::XvfbServer server;
    if (server.display().empty())
        GTEST_SKIP() << "Xvfb did not start";

    const std::string helper = std::string(INKVALE_TEST_HELPER_DIR) + "/platform_WindowSmoke";
    const pid_t child = platformtest::startOnDisplay(server.display(), {helper});
    ASSERT_GE(child, 0);
    // The helper gives up by itself after 10 s; one that hangs is ended.
    int status = 0;
    const bool ended = platformtest::waitUntil(child, Clock::now() + std::chrono::seconds(30), &status);
    if (!ended)
        platformtest::stopChild(child);
    ASSERT_TRUE(ended) << "the window program hung";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no window, 3: the screen showed another picture";
}

// Each scene of the screen helper, without a window manager and under a
// small one: what the screen shows of each window is what it painted.
const char* const kScreenCases[] = {"hide-show", "tabs", "hidden-timer", "dialog", "partial-paint", "move-destroy", "overhang"};
constexpr const char* kTwm = "/usr/bin/twm";

class WindowScreenCases : public ::testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(WindowScreenCases, ScreenShowsWhatEachWindowPainted)
{
    const auto [scene, underWindowManager] = GetParam();
    if (!platformtest::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    if (underWindowManager && access(kTwm, X_OK) != 0)
        GTEST_SKIP() << "twm is not installed";
    platformtest::XvfbServer server;
    if (server.display().empty())
        GTEST_SKIP() << "Xvfb did not start";

    pid_t wm = -1;
    if (underWindowManager) {
        // Its complaints about fonts for other character sets are noise here.
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        wm = platformtest::startOnDisplay(server.display(), {kTwm, "-f", INKVALE_TEST_DATA_DIR "/screen.twmrc"}, -1, quiet);
        if (quiet != -1)
            close(quiet);
        ASSERT_GE(wm, 0);
    }
    std::vector<std::string> args {std::string(INKVALE_TEST_HELPER_DIR) + "/platform_ScreenCases", scene};
    if (underWindowManager)
        args.push_back("--wm");
    const pid_t child = platformtest::startOnDisplay(server.display(), args);
    ASSERT_GE(child, 0);
    // Every step of the helper has a deadline of its own; one that hangs is ended.
    int status = 0;
    const bool ended = platformtest::waitUntil(child, Clock::now() + std::chrono::seconds(120), &status);
    if (!ended)
        platformtest::stopChild(child);
    if (wm > 0)
        platformtest::stopChild(wm);
    ASSERT_TRUE(ended) << "the window program hung";
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "built without Xlib";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no scene, 3: the screen showed another picture (see its output), "
                                         "4: the window manager did not come";
}

INSTANTIATE_TEST_SUITE_P(Scenes, WindowScreenCases,
    ::testing::Combine(::testing::ValuesIn(kScreenCases), ::testing::Bool()),
    [](const ::testing::TestParamInfo<WindowScreenCases::ParamType>& info) {
        std::string name = std::get<0>(info.param);
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name + (std::get<1>(info.param) ? "_twm" : "_bare");
    });

} // namespace
