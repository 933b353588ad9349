// What the library's tests share: a private registry root with every COM
// port mapped to nothing but the simulated device, the link clock scaled
// down, and a window that records what the library posts to it.
#pragma once

#include "DeviceSimulator.h"
#include "devicelink/kx7.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kx7test {

// One message the library posted: a WM_LINK_STATUS code (with its block)
// or a status text.
struct Posted {
    platform::HWND window;
    int code;  // 0 for a status text
    int block;
    std::string text;
};

class LinkTest : public ::testing::Test {
protected:
    LinkTest();
    ~LinkTest() override;

    // COM1..COM50 map to nothing except the given ports.
    void mapPorts(const std::map<int, std::string>& ports);
    // Starts the device from its script on COM3.
    void startDevice(const std::string& scriptText);
    // Starts the device, lets the presence thread find it, then stops the
    // presence thread, so that operations run with the device shown present.
    void connectDevice(const std::string& scriptText);
    void stopPresence();
    // Runs at the start of every pause of the library, after the device has
    // caught up; empty to stop.
    void setPauseAction(std::function<void(uint32_t ms)> action);

    // Reads the test thread's queue until done() holds or ms of real time
    // passed; true when done() held.
    bool pumpUntil(const std::function<bool()>& done, int ms = 20000);
    // Pumps until the running operation has ended and its messages are in.
    void waitIdle();
    // Codes posted to a window, in order.
    std::vector<int> codes(platform::HWND window) const;
    std::vector<int> notifyCodes() const { return codes(notify_); }
    std::vector<std::string> statusTexts() const;
    std::vector<int> progressBlocks() const; // LINK_PROGRESS blocks to the progress window

    platformtest::TempRoot root_{true};
    std::unique_ptr<DeviceSimulator> device_;
    platform::HWND notify_ = nullptr;
    platform::HWND status_ = nullptr;
    platform::HWND progress_ = nullptr;

private:
    std::mutex pauseLock_;
    std::function<void(uint32_t ms)> pauseAction_;
};

std::vector<uint8_t> bytesOf(const std::string& s);

} // namespace kx7test
