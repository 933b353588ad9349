// getInfo against the simulated device: the record, the retries of GI, the
// buffer size, failed sums and refusals while another operation runs.
#include "support/LinkFixture.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace kx7test {
namespace {

using namespace devicelink;

// Calls getInfo with various buffers and device scripts and checks the posted codes, the caller's
// buffer and the commands the device saw. A return of 1 means only that the operation was started;
// its outcome is a code posted later, so each test waits for idle before it looks at the buffer or
// the codes. Codes pile up over the calls of one test. The last two tests cover the rule that one
// operation runs at a time, whichever function starts it.
class InfoTest : public LinkTest {};

TEST_F(InfoTest, RecordArrivesInTheCallersBuffer)
{
    connectDevice("info-model Pendra-2\ninfo-title Moby\n");
    char buffer[100] = {};
    unsigned long size = sizeof buffer;
    ASSERT_EQ(getInfo(buffer, &size, notify_, status_), 1);
    waitIdle();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_INFO_READY}));
    EXPECT_STREQ(buffer + 8, "Pendra-2");
    EXPECT_STREQ(buffer + 53, "Moby");
    // The script is parsed a second time to build the record to compare with, so this text must
    // stay the same as the one given to connectDevice. Comparing all 87 bytes also covers the
    // fields between model and title.
    DeviceScript script;
    DeviceScript::parse("info-model Pendra-2\ninfo-title Moby\n", &script);
    EXPECT_EQ(std::memcmp(buffer, deviceInfoRecord(script).data(), 87), 0);
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"Connecting To KX7...", "Getting KX7 Info...", "", ""}));
    EXPECT_EQ(device_->operationEvents(), (std::vector<std::string>{"SB", "GI", "CA", "SE"}));
}

TEST_F(InfoTest, RecordAfterThreeUnansweredGiIsStillRead)
{
    // The record comes between the end of the third GI's wait and the read:
    // the device sends it during the pause that follows the wait.
    const char* script = "reply GI none norecord\nreply GI none norecord\nreply GI none record-held\n"
                         "reply CA none\n";
    // Two GI get neither answer nor record; the third gets no answer either, but its record is
    // held until the test lets it go. CA stays unanswered too, which is why the code is
    // LINK_INFO_NO_CA_ACK although the buffer is filled.
    connectDevice(script);
    std::atomic<bool> released{false};
    // The 2000 ms pause is the one that follows a wait. Waiting for the third GI first makes sure
    // the device has reached the reply with the held record, and the flag lets it go only once.
    setPauseAction([&](uint32_t ms) {
        if (ms == 2000 && !released && device_->waitForEvent("GI", 3, 10000)) {
            released = true;
            device_->releaseHeldRecord();
        }
    });
    char buffer[87] = {};
    unsigned long size = 87;
    ASSERT_EQ(getInfo(buffer, &size, notify_, status_), 1);
    waitIdle();
    // The action refers to the local flag, so it is taken out before the test returns.
    setPauseAction({});
    EXPECT_TRUE(released);
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_INFO_NO_CA_ACK}));
    EXPECT_STREQ(buffer + 8, "Pendra");
    EXPECT_EQ(device_->operationEvents(), (std::vector<std::string>{"SB", "GI", "GI", "GI", "CA", "SE"}));
}

TEST_F(InfoTest, SmallBufferPostsOnlyItsCode)
{
    connectDevice("");
    char buffer[87] = {};
    // One byte less than the 87 of a record. The call still returns 1, and the refusal comes as a
    // posted code before any status text or command.
    unsigned long size = 86;
    ASSERT_EQ(getInfo(buffer, &size, notify_, status_), 1);
    waitIdle();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_INFO_BUFFER_TOO_SMALL}));
    EXPECT_TRUE(statusTexts().empty());
    EXPECT_TRUE(device_->operationEvents().empty());
    // A null size or buffer is the same, never a read through it.
    ASSERT_EQ(getInfo(buffer, nullptr, notify_, status_), 1);
    waitIdle();
    // Set to a sufficient size again, so that the null buffer is the only reason left to refuse.
    size = 87;
    ASSERT_EQ(getInfo(nullptr, &size, notify_, status_), 1);
    waitIdle();
    EXPECT_EQ(notifyCodes(),
        (std::vector<int>{LINK_INFO_BUFFER_TOO_SMALL, LINK_INFO_BUFFER_TOO_SMALL, LINK_INFO_BUFFER_TOO_SMALL}));
}

TEST_F(InfoTest, WrongSumFailsAndLeavesTheBuffer)
{
    connectDevice("info-sum wrong\n");
    char buffer[87];
    // A known fill shows whether a record with a wrong sum was copied out before it was checked.
    std::memset(buffer, 'x', sizeof buffer);
    unsigned long size = 87;
    ASSERT_EQ(getInfo(buffer, &size, notify_, status_), 1);
    waitIdle();
    // The device was shown present with normal power: the reset says so.
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_POWER_LOW, LINK_DEVICE_GONE, LINK_INFO_FAILED}));
    EXPECT_EQ(buffer[0], 'x');
    // CA is sent even though the sum is wrong, because a record did arrive; in
    // MissingRecordIsBlockSizeWrong none arrives and CA is left out.
    EXPECT_EQ(device_->operationEvents(), (std::vector<std::string>{"SB", "GI", "CA", "SE"}));
}

TEST_F(InfoTest, MissingRecordIsBlockSizeWrong)
{
    connectDevice("reply GI ack norecord\n");
    char buffer[87] = {};
    unsigned long size = 87;
    ASSERT_EQ(getInfo(buffer, &size, notify_, status_), 1);
    waitIdle();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_POWER_LOW, LINK_DEVICE_GONE, LINK_INFO_FAILED}));
    // A GI that was acknowledged is not sent again when its record stays away; only an unanswered
    // one is repeated.
    EXPECT_EQ(device_->operationEvents(), (std::vector<std::string>{"SB", "GI", "SE"}));
}

TEST_F(InfoTest, WithoutPresenceFailsWithoutTouchingTheLine)
{
    // Starts the device without making it known as present, as connectDevice does, so getInfo
    // gives up before it sends a byte.
    startDevice("");
    char buffer[87] = {};
    unsigned long size = 87;
    ASSERT_EQ(getInfo(buffer, &size, notify_, status_), 1);
    waitIdle();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_INFO_FAILED}));
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"Connecting To KX7...", ""}));
    EXPECT_TRUE(device_->received().empty());
}

TEST_F(InfoTest, OperationsAreRefusedWhileOneRuns)
{
    connectDevice("");
    std::string bank = root_ / "DataBank";
    ASSERT_EQ(backupDatabase(bank.c_str(), notify_, status_), 1);
    char buffer[87] = {};
    unsigned long size = 87;
    EXPECT_EQ(getInfo(buffer, &size, notify_, status_), 0);
    EXPECT_EQ(eraseApp(notify_, status_), 0);
    EXPECT_EQ(restoreDatabase(bank.c_str(), notify_, status_), 0);
    EXPECT_EQ(download(bank.c_str(), 300, 0, notify_, progress_, status_, 3), 0);
    EXPECT_EQ(abortDownload(), 0); // a backup is no download
    waitIdle();
    // A single code shows that the refused calls posted nothing: their return of 0 is all the
    // caller gets.
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_BACKUP_DONE}));
    EXPECT_EQ(abortDownload(), 0);
}

TEST_F(InfoTest, OnlyOneOfManyCallersAtOnceStarts)
{
    connectDevice("");
    // eraseApp answers 1 when it starts and 0 when it is refused, so the sum over the eight
    // threads is the number of starts.
    std::atomic<int> started{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] { started += eraseApp(notify_, status_); });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(started.load(), 1);
    waitIdle();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_ERASE_DONE}));
}

} // namespace
} // namespace kx7test
