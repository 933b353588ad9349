// A desktop test over the real device link library and the simulated device
// program: starts the program with a script, maps COM3 to its line, pumps
// messages until a condition holds, and reads the program's log.
#pragma once

#include "support/DesktopFixture.h"

#include "devicelink/LinkClock.h"
#include "devicelink/LinkTesting.h"
#include "devicelink/kx7.h"
#include "platform/Message.h"
#include "platform/io/Serial.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace desktoptest {

class DeviceTest : public DesktopTest {
protected:
    DeviceTest()
    {
        devicelink::setTimeScale(0.1);
    }
    ~DeviceTest() override
    {
        stopDevice();
    }

    // Drops the link library's state and stops the device program if it
    // still runs; safe to call more than once.
    void stopDevice()
    {
        devicelink::resetLinkLibrary();
        if (device_.valid()) {
            platformtest::writeText(root_ / "stop", "");
            device_.wait(60000);
            device_ = platform::Process();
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

    bool pumpUntil(const std::function<bool()>& done) { return pumpMessagesUntil(done, 120); }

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

    // After a title of length bytes was sent: the link is stopped and the
    // device's log shows the card's end asked for, the title written at the
    // end of the free space, then the check.
    void expectTitleWrittenAtTheEnd(uint32_t length)
    {
        stopPing();
        ASSERT_TRUE(pumpUntil([] { return !devicelink::linkPresenceRunning(); }));
        auto events = deviceEvents();
        char wa[32];
        std::snprintf(wa, sizeof wa, "WA %06X %06X", 123456 - length, length);
        auto at = std::find(events.begin(), events.end(), std::string(wa));
        ASSERT_NE(at, events.end()) << ::testing::PrintToString(events);
        EXPECT_NE(std::find(events.begin(), at, std::string("EA")), at) << "the card's end asked for first";
        EXPECT_NE(std::find(at, events.end(), std::string("TV")), events.end());
    }

    platform::Process device_;
};

} // namespace desktoptest
