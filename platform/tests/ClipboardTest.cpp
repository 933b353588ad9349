// The clipboard's opening rules and its store, read through the test hook;
// on a virtual display, a copied text reaches another program through the
// desktop's clipboard.
#include "platform/ui/Clipboard.h"

#include "platform/tests/support/TempRoot.h"
#include "platform/tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace platform;
using Bytes = std::vector<uint8_t>;

namespace {

TEST(Clipboard, DataIsSetOnlyWhileOpenAndOneThreadHasItOpen)
{
    // Nobody has opened the clipboard yet, so setting, emptying and even closing are refused.
    EXPECT_FALSE(setClipboardData(CF_TEXT, {'n', 0}));
    EXPECT_FALSE(emptyClipboard());
    EXPECT_FALSE(closeClipboard());

    ASSERT_TRUE(openClipboard(nullptr));
    ASSERT_TRUE(emptyClipboard());
    EXPECT_FALSE(setClipboardData(0, {'z', 0}));
    ASSERT_TRUE(setClipboardData(CF_TEXT, {'a', 0}));
    ASSERT_TRUE(setClipboardData(CF_UNICODETEXT, {'a', 0, 0, 0}));
    // Both start as true, so the false expected below can only come from the calls in the thread.
    bool otherOpened = true, otherSet = true;
    // Joining at once keeps this thread's clipboard open for the thread's whole life and makes the
    // two flags readable afterwards without a lock.
    std::thread([&] {
        otherOpened = openClipboard(nullptr);
        otherSet = setClipboardData(CF_TEXT, {'b', 0});
    }).join();
    EXPECT_FALSE(otherOpened);
    EXPECT_FALSE(otherSet);
    Bytes read;
    ASSERT_TRUE(getClipboardData(CF_TEXT, read));
    EXPECT_EQ(read, (Bytes{'a', 0}));
    // Setting CF_TEXT doesn't make CF_OEMTEXT readable.
    EXPECT_FALSE(getClipboardData(CF_OEMTEXT, read));
    ASSERT_TRUE(closeClipboard());

    // Closed, it keeps its data; another thread may open it now.
    EXPECT_EQ(platform::testing::clipboardData(CF_UNICODETEXT), (Bytes{'a', 0, 0, 0}));
    EXPECT_TRUE(isClipboardFormatAvailable(CF_TEXT));
    // Asking whether a format is there works on a closed clipboard; reading its data doesn't.
    EXPECT_FALSE(getClipboardData(CF_TEXT, read));
    std::thread([&] {
        // The chain stops at the first refusal, so true means all three calls worked and the first
        // thread's data is gone.
        otherOpened = openClipboard(nullptr) && emptyClipboard() && closeClipboard();
    }).join();
    EXPECT_TRUE(otherOpened);
    EXPECT_EQ(platform::testing::clipboardData(CF_TEXT), std::nullopt);
}

TEST(Clipboard, ACopiedTextReachesAnotherProgramOnTheDisplay)
{
    using platformtest::Clock;
    if (!platformtest::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    platformtest::XvfbServer server;
    if (server.display().empty())
        GTEST_SKIP() << "Xvfb did not start";
    platformtest::TempRoot root;
    const std::string helper = std::string(INKVALE_TEST_HELPER_DIR) + "/platform_ClipboardPeer";
    // The two programs and the test meet through files: ready is awaited before the reader starts,
    // done is written once the reader is finished with, and out holds what it read.
    const std::string ready = root / "ready", done = root / "done", out = root / "out";
    const std::string text = "\xC3\x84 \xE2\x82\xAC copied";
    const pid_t owner = platformtest::startOnDisplay(server.display(), {helper, "own", text, ready, done});
    ASSERT_GE(owner, 0);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // The loop may also end by its deadline, so the file is looked for again before a reader is
    // started.
    while (!std::filesystem::exists(ready) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int status = 0;
    bool readerEnded = false;
    if (std::filesystem::exists(ready)) {
        const pid_t reader = platformtest::startOnDisplay(server.display(), {helper, "read", out});
        ASSERT_GE(reader, 0);
        readerEnded = platformtest::waitUntil(reader, Clock::now() + std::chrono::seconds(30), &status);
        if (!readerEnded)
            platformtest::stopChild(reader);
    }
    // Written even when no reader ran, and before the wait for the owner. The assertion about the
    // reader comes only after that wait, so its early return can't leave the owner running.
    std::ofstream(done) << "";
    int ownerStatus = 0;
    if (!platformtest::waitUntil(owner, Clock::now() + std::chrono::seconds(30), &ownerStatus))
        platformtest::stopChild(owner);
    ASSERT_TRUE(readerEnded) << "the copy was not ready, or the reading program hung";
    std::stringstream read;
    read << std::ifstream(out).rdbuf();
    EXPECT_EQ(read.str(), text);
}

} // namespace
