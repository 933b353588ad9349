// The main frame over the real device link library and the simulated
// device program: a title sent from the list reaches the card while the
// progress pane moves, and the written box follows.
#include "support/DesktopFixture.h"

#include "desktop/LinkSession.h"
#include "desktop/ui/MainFrame.h"
#include "platform/controls/ControlTypes.h"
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

class MainFrameDeviceTest : public DesktopTest {
protected:
    MainFrameDeviceTest()
    {
        setTimeScale(0.1);
    }
    ~MainFrameDeviceTest() override
    {
        resetLinkLibrary();
        if (device_.valid()) {
            platformtest::writeText(root_ / "stop", "");
            device_.wait(60000);
        }
    }

    // Starts the device program and maps COM3, and only COM3, to its line.
    void startDevice(const std::string& script)
    {
        ASSERT_TRUE(platformtest::writeText(root_ / "device.txt", script));
        device_ = platform::startProcess(std::string(INKVALE_TEST_HELPER_DIR "/kx7_kx7sim"),
            {root_ / "device.txt", root_ / "ready", root_ / "stop", "0.1", root_ / "events.txt"});
        ASSERT_TRUE(device_.valid());
        while (!std::filesystem::exists(root_ / "ready") && device_.wait(5) != 0)
            ;
        std::string port;
        std::ifstream(root_ / "ready") >> port;
        ASSERT_FALSE(port.empty());
        platform::RegistryKey key;
        ASSERT_EQ(platform::RegistryKey(platform::RegistryHive::CurrentUser)
                      .createKey(platform::SERIAL_MAPPING_KEY, key),
            0);
        for (int n = 1; n <= platform::SERIAL_PORT_COUNT; ++n)
            key.setString("COM" + std::to_string(n), n == 3 ? port : "");
    }

    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            platform::MSG msg;
            while (platform::peekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE))
                platform::dispatchMessage(&msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // The device's log once it has stopped.
    std::vector<std::string> deviceEvents()
    {
        platformtest::writeText(root_ / "stop", "");
        EXPECT_EQ(device_.wait(60000), 0u);
        device_ = platform::Process();
        std::vector<std::string> events;
        std::ifstream log(root_ / "events.txt");
        for (std::string line; std::getline(log, line);)
            if (line != "CO" && line != "DI")
                events.push_back(line);
        return events;
    }

    platform::Process device_;
};

TEST_F(MainFrameDeviceTest, TitleSentFromTheListReachesTheCard)
{
    startDevice("");
    {
        CQvbFile store;
        CQvb title = makeRecord(TITLE_TYPE_DATA, "card title", "card.qvb", "Card Title", pattern(40000));
        ASSERT_TRUE(writeRecords(store.StorePath() + "/card.qvb", {&title}));
    }
    CComThread link;
    CMainFrame frame(link);
    frame.quitOnDestroy = false;
    ASSERT_TRUE(frame.CreateFrame(0, 0));
    auto& books = frame.Books();
    ASSERT_EQ(books.Store().Titles().size(), 1u);
    // Presence, then the information the frame asks for 2 s later.
    ASSERT_TRUE(pumpUntil([&] { return link.IsReady() && books.SendButton().IsWindowEnabled(); }));
    // The simulated card holds no title yet.
    EXPECT_EQ(books.StatusLine().Message(), texts::BLANK);
    ASSERT_TRUE(pumpUntil([] { return !linkBusy(); }));

    platform::LVITEM item;
    item.stateMask = platform::LVIS_SELECTED;
    item.state = platform::LVIS_SELECTED;
    platform::sendMessage(books.List(), platform::LVM_SETITEMSTATE, 1, reinterpret_cast<platform::LPARAM>(&item));
    // A double click sends as the button would.
    platform::sendMessage(books.List(), platform::WM_LBUTTONDBLCLK, 0, 0);
    ASSERT_TRUE(link.IsDownloadRunning());
    auto& bar = frame.StatusBar();
    EXPECT_TRUE(bar.IsProgressShown());
    EXPECT_EQ(bar.Upper(), 40000 / 16384);
    int highest = 0;
    ASSERT_TRUE(pumpUntil([&] {
        if (bar.IsProgressShown())
            highest = std::max(highest, bar.Position());
        for (const auto& s : shown())
            if (s.text == texts::WRITTEN)
                return true;
        return false;
    }));
    EXPECT_GT(highest, 1);
    EXPECT_FALSE(bar.IsProgressShown());
    EXPECT_FALSE(link.IsDownloadRunning());

    stopPing();
    ASSERT_TRUE(pumpUntil([] { return !linkPresenceRunning(); }));
    auto events = deviceEvents();
    char wa[32];
    std::snprintf(wa, sizeof wa, "WA %06X %06X", 123456 - 40000, 40000);
    auto at = std::find(events.begin(), events.end(), std::string(wa));
    ASSERT_NE(at, events.end()) << ::testing::PrintToString(events);
    EXPECT_NE(std::find(at, events.end(), std::string("TV")), events.end());
}

} // namespace
} // namespace desktoptest
