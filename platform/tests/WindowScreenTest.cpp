// A real window on a real X server (Xvfb): the picture a window paints is
// what the screen shows. Skipped when Xvfb is not installed or does not
// start; every child is ended within a bounded time.

#include "platform/tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
