// The presence thread against the simulated device: the messages each kind
// of banner, an unplugged device and a machine without ports give.
#include "support/LinkFixture.h"

#include "devicelink/LinkTesting.h"

#include <algorithm>

namespace kx7test {
namespace {

using namespace devicelink;

class PresenceTest : public LinkTest {};

TEST_F(PresenceTest, NormalBannerGivesPowerThenPresence)
{
    startDevice("banner normal\n");
    ASSERT_EQ(pingKX7(notify_), 1);
    ASSERT_TRUE(pumpUntil([&] { return notifyCodes().size() >= 2; }));
    // Later passes re-check the kept port and post nothing new.
    ASSERT_TRUE(device_->waitForEvent("CO", 3, 20000));
    stopPresence();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_POWER_OK, LINK_DEVICE_PRESENT}));
}

TEST_F(PresenceTest, WeakBannerGivesPresenceOnly)
{
    startDevice("banner weak\n");
    ASSERT_EQ(pingKX7(notify_), 1);
    ASSERT_TRUE(pumpUntil([&] { return !notifyCodes().empty(); }));
    ASSERT_TRUE(device_->waitForEvent("CO", 3, 20000));
    stopPresence();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_DEVICE_PRESENT}));
}

TEST_F(PresenceTest, UnpluggedDeviceGivesPowerLowThenGone)
{
    // The line goes dead after the second CO: the first pass finds the
    // device, the second re-checks it, the third finds nothing.
    startDevice("banner normal\ncut-after-connects 2\n");
    ASSERT_EQ(pingKX7(notify_), 1);
    ASSERT_TRUE(pumpUntil([&] { return notifyCodes().size() >= 4; }))
        << testing::PrintToString(notifyCodes()) << testing::PrintToString(device_->events());
    // The kept port alone is re-checked: nothing else is scanned again.
    pumpUntil([] { return false; }, 200);
    stopPresence();
    EXPECT_EQ(notifyCodes(),
        (std::vector<int>{LINK_POWER_OK, LINK_DEVICE_PRESENT, LINK_POWER_LOW, LINK_DEVICE_GONE}));
    EXPECT_EQ(device_->events(), (std::vector<std::string>{"CO", "CO"}));
}

TEST_F(PresenceTest, NoPortIsPostedOnce)
{
    ASSERT_EQ(pingKX7(notify_), 1);
    ASSERT_TRUE(pumpUntil([&] { return !notifyCodes().empty(); }));
    pumpUntil([] { return false; }, 300); // several more passes
    stopPresence();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_NO_PORT}));
}

TEST_F(PresenceTest, OnlyTheKeptPortIsRechecked)
{
    // A device on COM3 and a dead port on COM5: once found, only COM3 is
    // re-checked, and the device still shows present.
    startDevice("banner normal\n");
    DeviceScript quiet;
    quiet.banner = DeviceScript::Banner::None;
    DeviceSimulator silent(quiet);
    mapPorts({{3, device_->portPath()}, {5, silent.portPath()}});
    ASSERT_EQ(pingKX7(notify_), 1);
    ASSERT_TRUE(device_->waitForEvent("CO", 3, 20000));
    stopPresence();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_POWER_OK, LINK_DEVICE_PRESENT}));
    EXPECT_TRUE(silent.received().empty());
}

TEST_F(PresenceTest, UnloadSendsDisconnectOnTheKeptPort)
{
    startDevice("");
    ASSERT_EQ(pingKX7(notify_), 1);
    ASSERT_TRUE(pumpUntil([&] { return notifyCodes().size() >= 2; }));
    resetLinkLibrary(); // stops and joins the presence thread first
    device_->settle();
    ASSERT_FALSE(device_->events().empty());
    EXPECT_EQ(device_->events().back(), "DI");
    EXPECT_FALSE(linkPresenceRunning());
}

TEST_F(PresenceTest, PingAndStopRefuseWhatTheyCannotDo)
{
    EXPECT_EQ(stopPing(), 0);
    EXPECT_EQ(pingKX7(notify_), 1);
    EXPECT_EQ(pingKX7(notify_), 0);
    EXPECT_EQ(stopPing(), 1);
    EXPECT_EQ(stopPing(), 0); // told already
    ASSERT_TRUE(pumpUntil([] { return !linkPresenceRunning(); }));
    EXPECT_EQ(pingKX7(notify_), 1); // started again after it ended
    stopPresence();
}

} // namespace
} // namespace kx7test
