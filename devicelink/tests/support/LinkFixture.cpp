#include "LinkFixture.h"

#include "devicelink/LinkClock.h"
#include "devicelink/LinkTesting.h"
#include "platform/Message.h"
#include "platform/system/Registry.h"
#include "platform/io/Serial.h"
#include "platform/Window.h"

#include <chrono>
#include <thread>

namespace kx7test {

namespace {

std::vector<Posted> g_posted;

platform::LRESULT recordingProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
    platform::LPARAM lParam)
{
    if (msg == devicelink::WM_LINK_STATUS)
        g_posted.push_back({hwnd, int(wParam >> 16), int(uint32_t(lParam) >> 16), {}});
    else if (msg == platform::WM_SETTEXT)
        g_posted.push_back({hwnd, 0, 0, reinterpret_cast<const char*>(lParam)});
    return platform::defWindowProc(hwnd, msg, wParam, lParam);
}

platform::HWND makeWindow()
{
    static bool registered = false;
    if (!registered) {
        platform::WNDCLASS wc;
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = "kx7 test window";
        platform::registerClass(wc);
        registered = true;
    }
    return platform::createWindowEx(0, "kx7 test window", "", platform::WS_POPUP, 0, 0, 10, 10, nullptr, 0,
        nullptr, nullptr);
}

} // namespace

std::vector<uint8_t> bytesOf(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

LinkTest::LinkTest()
{
    devicelink::setTimeScale(0.05);
    g_posted.clear();
    notify_ = makeWindow();
    status_ = makeWindow();
    progress_ = makeWindow();
    mapPorts({});
}

LinkTest::~LinkTest()
{
    devicelink::setPauseObserver({});
    devicelink::resetLinkLibrary();
    device_.reset();
    for (auto w : {notify_, status_, progress_})
        platform::destroyWindow(w);
    g_posted.clear();
    // The scale stays: the library's unload pauses by it when the test
    // program ends.
}

void LinkTest::mapPorts(const std::map<int, std::string>& ports)
{
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey(platform::RegistryHive::CurrentUser)
                  .createKey(platform::SERIAL_MAPPING_KEY, key),
        0);
    for (int n = 1; n <= platform::SERIAL_PORT_COUNT; ++n) {
        auto it = ports.find(n);
        key.setString("COM" + std::to_string(n), it == ports.end() ? "" : it->second);
    }
}

void LinkTest::startDevice(const std::string& scriptText)
{
    DeviceScript script;
    ASSERT_EQ(DeviceScript::parse(scriptText, &script), "");
    devicelink::setPauseObserver({});
    device_ = std::make_unique<DeviceSimulator>(script);
    ASSERT_TRUE(device_->ok());
    mapPorts({{3, device_->portPath()}});
    // The library's time moves on only once the device has taken in and
    // answered what was sent: a device thread held back by a loaded machine
    // then looks no slower to the library than an idle one.
    DeviceSimulator* device = device_.get();
    devicelink::setPauseObserver([this, device](uint32_t ms) {
        device->settle();
        std::function<void(uint32_t)> action;
        {
            std::lock_guard lk(pauseLock_);
            action = pauseAction_;
        }
        if (action)
            action(ms);
    });
}

void LinkTest::setPauseAction(std::function<void(uint32_t ms)> action)
{
    std::lock_guard lk(pauseLock_);
    pauseAction_ = std::move(action);
}

void LinkTest::connectDevice(const std::string& scriptText)
{
    startDevice(scriptText);
    ASSERT_EQ(pingKX7(notify_), 1);
    ASSERT_TRUE(pumpUntil([&] {
        auto c = notifyCodes();
        return std::find(c.begin(), c.end(), devicelink::LINK_DEVICE_PRESENT) != c.end();
    }));
    stopPresence();
    g_posted.clear();
}

void LinkTest::stopPresence()
{
    stopPing();
    ASSERT_TRUE(pumpUntil([] { return !devicelink::linkPresenceRunning(); }));
    if (device_)
        device_->settle();
}

bool LinkTest::pumpUntil(const std::function<bool()>& done, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        platform::MSG msg;
        while (platform::peekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE))
            platform::dispatchMessage(&msg);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LinkTest::waitIdle()
{
    ASSERT_TRUE(pumpUntil([] { return !devicelink::linkBusy(); }, 60000));
    // What was posted before the busy flag cleared is in the queue now.
    pumpUntil([] { return false; }, 5);
    if (device_)
        device_->settle();
}

std::vector<int> LinkTest::codes(platform::HWND window) const
{
    std::vector<int> out;
    for (auto& p : g_posted)
        if (p.window == window && p.code)
            out.push_back(p.code);
    return out;
}

std::vector<std::string> LinkTest::statusTexts() const
{
    std::vector<std::string> out;
    for (auto& p : g_posted)
        if (p.window == status_ && !p.code)
            out.push_back(p.text);
    return out;
}

std::vector<int> LinkTest::progressBlocks() const
{
    std::vector<int> out;
    for (auto& p : g_posted)
        if (p.window == progress_ && p.code == devicelink::LINK_PROGRESS)
            out.push_back(p.block);
    return out;
}

} // namespace kx7test
