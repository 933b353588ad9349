// The simulated device as a program, as the library's callers start it.
#include "support/LinkFixture.h"

#include "platform/system/Process.h"

#include <filesystem>
#include <fstream>

namespace kx7test {
namespace {

using namespace devicelink;

// Starts the simulated device as a separate process and checks how it works with files: it reads a
// script, reports its port path in one file, runs until another appears and then writes its log.
// The first test lets the library find that device by its port; the second gives it a script it
// must reject.
class SimulatorProgramTest : public LinkTest {};

TEST_F(SimulatorProgramTest, AnswersFromItsScriptFile)
{
    std::string script = root_ / "device.txt", ready = root_ / "ready", stop = root_ / "stop",
                log = root_ / "events.txt";
    ASSERT_TRUE(platformtest::writeText(script, "banner weak\n"));
    auto device = platform::startProcess(std::string(INKVALE_TEST_HELPER_DIR "/kx7_kx7sim"),
        {script, ready, stop, "0.02", log});
    ASSERT_TRUE(device.valid());
    // Until the line is up or the program has given up.
    while (!std::filesystem::exists(ready) && device.wait(5) != 0)
        ;
    std::string path;
    // The program writes the path under another name and renames it, so once the file exists its
    // content is complete.
    std::ifstream(ready) >> path;
    ASSERT_FALSE(path.empty());
    mapPorts({{3, path}});

    ASSERT_EQ(pingKX7(notify_), 1);
    ASSERT_TRUE(pumpUntil([&] { return !notifyCodes().empty(); }));
    stopPresence();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_DEVICE_PRESENT}));

    platformtest::writeText(stop, "");
    // The log is written after the stop file is seen, so it may be read only once the process has
    // ended.
    EXPECT_EQ(device.wait(10000), 0u);
    std::string first;
    std::ifstream(log) >> first;
    EXPECT_EQ(first, "CO");
}

TEST_F(SimulatorProgramTest, RefusesABadScript)
{
    std::string script = root_ / "device.txt";
    ASSERT_TRUE(platformtest::writeText(script, "reply GI maybe\n"));
    auto device = platform::startProcess(std::string(INKVALE_TEST_HELPER_DIR "/kx7_kx7sim"),
        {script, root_ / "ready", root_ / "stop"});
    ASSERT_TRUE(device.valid());
    ASSERT_EQ(device.wait(10000), 0u);
    uint32_t code = 0;
    // The wait's 0 only means that the program ended; its status has to be fetched separately.
    ASSERT_TRUE(device.exitCode(code));
    EXPECT_EQ(code, 2u);
}

} // namespace
} // namespace kx7test
