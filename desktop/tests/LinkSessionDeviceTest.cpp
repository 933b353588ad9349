// The link session over the real device link library and the simulated
// device program: a stored title goes to the card, and the library's codes
// reach a window of the test on the way.
#include "support/DeviceFixture.h"

#include "desktop/LinkSession.h"
#include "devicelink/LinkClock.h"
#include "devicelink/LinkTesting.h"
#include "devicelink/kx7.h"
#include "platform/system/Files.h"
#include "platform/Message.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "platform/io/Serial.h"
#include "platform/Window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace desktoptest {
namespace {

using namespace desktop;
using namespace devicelink;

// The session the test window reports to, and what it saw.
desktop::CComThread* g_session = nullptr;
std::vector<int> g_codes;

platform::LRESULT frameProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam)
{
    if (msg == WM_LINK_STATUS) {
        const int code = int(wParam >> 16);
        g_codes.push_back(code);
        if (g_session)
            g_session->OnStatus(code);
    }
    return platform::defWindowProc(hwnd, msg, wParam, lParam);
}

class LinkSessionDeviceTest : public DeviceTest {
protected:
    LinkSessionDeviceTest()
    {
        platform::WNDCLASS wc;
        wc.lpfnWndProc = frameProc;
        wc.lpszClassName = "desktop device test";
        platform::registerClass(wc);
        window_ = platform::createWindowEx(
            0, "desktop device test", "", platform::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
        g_codes.clear();
    }
    ~LinkSessionDeviceTest() override
    {
        g_session = nullptr;
        stopDevice();
        platform::destroyWindow(window_);
    }

    platform::HWND window_ = nullptr;
};

TEST_F(LinkSessionDeviceTest, StoredDataTitleIsWrittenToTheEndOfTheCard)
{
    startDevice("");
    CQvbFile store;
    CQvb title = makeRecord(TITLE_TYPE_DATA, "card title", "card.qvb", "Card Title", pattern(1000));
    ASSERT_TRUE(writeRecords(store.StorePath() + "/card.qvb", {&title}));
    store.Refresh();
    ASSERT_EQ(store.Titles().size(), 1u);

    CComThread session;
    g_session = &session;
    session.Ping(window_);
    ASSERT_TRUE(pumpUntil([&] { return session.IsCardPresent() && session.PowerState() == POWER_NORMAL; }));
    ASSERT_EQ(session.RequestInfo(window_, nullptr), 1);
    ASSERT_TRUE(pumpUntil([&] { return !session.IsInfoPending(); }));
    ASSERT_TRUE(session.IsReady());
    // The simulated card's free bytes.
    ASSERT_EQ(session.FreeBytes(), 123456u);
    // The library's information worker lingers a little after its answer.
    ASSERT_TRUE(pumpUntil([] { return !linkBusy(); }));

    ASSERT_EQ(session.SendTitle(store.Titles()[0], window_, nullptr, window_), 1);
    const std::string copy = session.Path();
    EXPECT_TRUE(platform::fileExists(copy));
    ASSERT_TRUE(pumpUntil([&] { return !session.IsDownloadRunning(); }));
    EXPECT_FALSE(platform::fileExists(copy));

    stopPing();
    ASSERT_TRUE(pumpUntil([] { return !linkPresenceRunning(); }));
    auto events = deviceEvents();
    char wa[32];
    std::snprintf(wa, sizeof wa, "WA %06X %06X", 123456 - 1000, 1000);
    const std::vector<std::string> download{"EA", wa, "BLOCK 1000 sum-ok", "TV"};
    auto at = std::search(events.begin(), events.end(), download.begin(), download.end());
    EXPECT_NE(at, events.end()) << ::testing::PrintToString(events);

    // What reached the window, in order of the kinds of news.
    auto first = [&](int code) { return std::find(g_codes.begin(), g_codes.end(), code) - g_codes.begin(); };
    const auto n = std::ptrdiff_t(g_codes.size());
    EXPECT_LT(first(LINK_DEVICE_PRESENT), n);
    EXPECT_LT(first(LINK_POWER_OK), n);
    EXPECT_LT(first(LINK_INFO_READY), first(LINK_PROGRESS));
    EXPECT_LT(first(LINK_PROGRESS), first(LINK_DOWNLOAD_DONE));
    EXPECT_LT(first(LINK_DOWNLOAD_DONE), n);
    EXPECT_EQ(first(LINK_DOWNLOAD_FAILED), n);
}

} // namespace
} // namespace desktoptest
