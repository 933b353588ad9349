// The clipboard's opening rules and its store, read through the test hook.
#include "platform/ui/Clipboard.h"

#include <gtest/gtest.h>

#include <thread>

using namespace platform;
using Bytes = std::vector<uint8_t>;

namespace {

TEST(Clipboard, DataIsSetOnlyWhileOpenAndOneThreadHasItOpen)
{
    EXPECT_FALSE(setClipboardData(CF_TEXT, {'n', 0}));
    EXPECT_FALSE(emptyClipboard());
    EXPECT_FALSE(closeClipboard());

    ASSERT_TRUE(openClipboard(nullptr));
    ASSERT_TRUE(emptyClipboard());
    EXPECT_FALSE(setClipboardData(0, {'z', 0}));
    ASSERT_TRUE(setClipboardData(CF_TEXT, {'a', 0}));
    ASSERT_TRUE(setClipboardData(CF_UNICODETEXT, {'a', 0, 0, 0}));
    bool otherOpened = true, otherSet = true;
    std::thread([&] {
        otherOpened = openClipboard(nullptr);
        otherSet = setClipboardData(CF_TEXT, {'b', 0});
    }).join();
    EXPECT_FALSE(otherOpened);
    EXPECT_FALSE(otherSet);
    Bytes read;
    ASSERT_TRUE(getClipboardData(CF_TEXT, read));
    EXPECT_EQ(read, (Bytes{'a', 0}));
    EXPECT_FALSE(getClipboardData(CF_OEMTEXT, read));
    ASSERT_TRUE(closeClipboard());

    // Closed, it keeps its data; another thread may open it now.
    EXPECT_EQ(platform::testing::clipboardData(CF_UNICODETEXT), (Bytes{'a', 0, 0, 0}));
    EXPECT_TRUE(isClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(getClipboardData(CF_TEXT, read));
    std::thread([&] {
        otherOpened = openClipboard(nullptr) && emptyClipboard() && closeClipboard();
    }).join();
    EXPECT_TRUE(otherOpened);
    EXPECT_EQ(platform::testing::clipboardData(CF_TEXT), std::nullopt);
}

} // namespace
