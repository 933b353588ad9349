// Backup and restore of the databank against the simulated device.
#include "support/LinkFixture.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace kx7test {
namespace {

using namespace devicelink;

// A missing file gives an empty string, just like an empty one.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string patternOf(size_t n)
{
    std::string s(n, '\0');
    // Neighbouring bytes differ (1, 14, 27 and so on), and the pattern repeats only after 256
    // bytes, so lost or shifted data shows up in a comparison.
    for (size_t i = 0; i < n; ++i)
        s[i] = char(i * 13 + 1);
    return s;
}

class DatabankTest : public LinkTest {};

TEST_F(DatabankTest, BackupWritesTheDatabank)
{
    connectDevice("");
    std::string bank = root_ / "DataBank";
    // The image holds the user's own data: not for other users, whatever
    // the umask.
    const mode_t oldMask = umask(0);
    const int started = backupDatabase(bank.c_str(), notify_, status_);
    // The file is created on the library's own thread, so the umask may be put back only when the
    // operation has ended.
    waitIdle();
    umask(oldMask);
    // Checked only now because a failing ASSERT leaves the test at once, which would skip putting
    // the umask back.
    ASSERT_EQ(started, 1);
    struct stat st {};
    ASSERT_EQ(stat(bank.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_BACKUP_DONE}));
    auto expected = databankBytes(DeviceScript{});
    EXPECT_EQ(fileBytes(bank), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"Connecting To KX7...", "Backing Up Databank...", ""}));
    // SE closes the transfer and the frame's tail sends it again.
    EXPECT_EQ(device_->operationEvents(), (std::vector<std::string>{"SB", "RD", "SE", "SE"}));
}

// A failed backup keeps the last good image.
struct BackupFailure {
    const char* name;
    // Lines for the simulated device that make it misbehave; each case fails at a different check
    // in runBackup or at another value of the same one.
    const char* script;
    // What the device must have seen, which tells how far the backup got before it failed.
    std::vector<std::string> events;
};

// GoogleTest finds this by the parameter's type and prints the name in its messages instead of raw
// bytes.
void PrintTo(const BackupFailure& c, std::ostream* os)
{
    *os << c.name;
}

class BackupFailureTest : public DatabankTest, public ::testing::WithParamInterface<BackupFailure> {};

TEST_P(BackupFailureTest, KeepsTheOldFile)
{
    connectDevice(GetParam().script);
    std::string bank = root_ / "DataBank";
    ASSERT_TRUE(platformtest::writeText(bank, "old image"));
    // The start still succeeds; the failure comes later, as a message to the window.
    ASSERT_EQ(backupDatabase(bank.c_str(), notify_, status_), 1);
    waitIdle();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_BACKUP_FAILED}));
    EXPECT_EQ(fileBytes(bank), "old image");
    EXPECT_EQ(device_->operationEvents(), GetParam().events);
}

// Two SE mean that runBackup had sent its own before failing, which happens only with the wrong
// sum; the other cases throw earlier and show just the closing one. 5000 bytes overrun the
// 4096-byte read, while 2999 and 3001 arrive complete and are refused for their size alone. Five
// NAKs use up all the sends of RD, but a single CAN ends the backup after the first.
INSTANTIATE_TEST_SUITE_P(Cases, BackupFailureTest,
    ::testing::Values(BackupFailure{"LateData", "late-data\n", {"SB", "RD", "SE"}},
        BackupFailure{"WrongSum", "databank-sum wrong\n", {"SB", "RD", "SE", "SE"}},
        BackupFailure{"TooLongForOneRead", "databank-size 5000\n", {"SB", "RD", "SE"}},
        // Short databanks whose sum matches are no databank either.
        BackupFailure{"Empty", "databank-size 0\n", {"SB", "RD", "SE"}},
        BackupFailure{"TenBytes", "databank-size 10\n", {"SB", "RD", "SE"}},
        BackupFailure{"OneByteShort", "databank-size 2999\n", {"SB", "RD", "SE"}},
        BackupFailure{"OneByteLong", "databank-size 3001\n", {"SB", "RD", "SE"}},
        BackupFailure{"NakFiveTimes", "reply RD nak\nreply RD nak\nreply RD nak\nreply RD nak\nreply RD nak\n",
            {"SB", "RD", "RD", "RD", "RD", "RD", "SE"}},
        BackupFailure{"Cancel", "reply RD can\n", {"SB", "RD", "SE"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatabankTest, BackupAcceptedOnTheFifthSend)
{
    // Four answers that are not ACK, one of them silence, each cost one send. The script has
    // nothing more to say about the fifth, which is accepted, so a limit below five would fail
    // this test.
    connectDevice("reply RD nak\nreply RD nak\nreply RD 41\nreply RD none\n");
    std::string bank = root_ / "DataBank";
    ASSERT_EQ(backupDatabase(bank.c_str(), notify_, status_), 1);
    waitIdle();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_BACKUP_DONE}));
    EXPECT_EQ(device_->operationEvents(), (std::vector<std::string>{"SB", "RD", "RD", "RD", "RD", "RD", "SE", "SE"}));
}

TEST_F(DatabankTest, RestoreSendsTheFirst3000Bytes)
{
    connectDevice("");
    std::string bank = root_ / "DataBank";
    // 500 bytes more than a databank, to show that the rest of the file is ignored and not
    // refused.
    std::string content = patternOf(3500);
    ASSERT_TRUE(platformtest::writeText(bank, content));
    ASSERT_EQ(restoreDatabase(bank.c_str(), notify_, status_), 1);
    waitIdle();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_RESTORE_DONE}));
    EXPECT_EQ(device_->restoredData(), bytesOf(content.substr(0, 3000)));
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"Connecting to KX7...", "Restoring Databank...", ""}));
    // Only one SE, since runRestore sends none itself and leaves it to the end of the operation.
    EXPECT_EQ(device_->operationEvents(), (std::vector<std::string>{"SB", "WD 3000", "DATA 3000 sum-ok", "SE"}));
}

TEST_F(DatabankTest, RestoreOfAShortFileSendsNothing)
{
    connectDevice("");
    std::string bank = root_ / "DataBank";
    // One byte short of a databank, the largest file that must be refused.
    ASSERT_TRUE(platformtest::writeText(bank, patternOf(2999)));
    ASSERT_EQ(restoreDatabase(bank.c_str(), notify_, status_), 1);
    waitIdle();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_RESTORE_FAILED}));
    // No WD: the session is already open when the file is read, but the device is never told that
    // a databank will follow.
    EXPECT_EQ(device_->operationEvents(), (std::vector<std::string>{"SB", "SE"}));
}

TEST_F(DatabankTest, RestoreDataIsSentAtMostFourTimes)
{
    // One NAK for each allowed send. WD appears once in the events, as only the data block is
    // repeated.
    connectDevice("reply DATA nak\nreply DATA nak\nreply DATA nak\nreply DATA nak\n");
    std::string bank = root_ / "DataBank";
    ASSERT_TRUE(platformtest::writeText(bank, patternOf(3000)));
    ASSERT_EQ(restoreDatabase(bank.c_str(), notify_, status_), 1);
    waitIdle();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_RESTORE_FAILED}));
    EXPECT_EQ(device_->operationEvents(),
        (std::vector<std::string>{"SB", "WD 3000", "DATA 3000 sum-ok", "DATA 3000 sum-ok", "DATA 3000 sum-ok",
            "DATA 3000 sum-ok", "SE"}));
}

TEST_F(DatabankTest, PathIsCopiedAtTheCall)
{
    connectDevice("");
    std::string bank = root_ / "DataBank";
    // A second string, so that bank keeps the real path for the check at the end.
    std::string path = bank;
    ASSERT_EQ(backupDatabase(path.data(), notify_, status_), 1);
    path.assign(path.size(), 'z'); // the caller reuses its buffer at once
    waitIdle();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_BACKUP_DONE}));
    // Had the library kept the caller's pointer, it would have seen a name of z characters and no
    // image would be found here.
    EXPECT_EQ(fileBytes(bank).size(), 3000u);
}

TEST_F(DatabankTest, NoBannerWhileShownPresentResetsPresence)
{
    // The device stops answering after the presence thread found it.
    connectDevice("");
    // Presence still says that the device is there, so the backup starts, and it is openSession
    // that finds no banner.
    device_->cutLine();
    std::string bank = root_ / "DataBank";
    ASSERT_EQ(backupDatabase(bank.c_str(), notify_, status_), 1);
    waitIdle();
    // The loss of the device is reported before the failure of the backup, and the order is part
    // of the check.
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_POWER_LOW, LINK_DEVICE_GONE, LINK_BACKUP_FAILED}));
    // The backup's own status text is missing because openSession raises before it is shown.
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"Connecting To KX7...", ""}));
}

} // namespace
} // namespace kx7test
