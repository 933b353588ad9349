// Serial lines over a pseudo-terminal pair: COM names and their mapping,
// exclusive opens, settings, and the read time-out rules.
#include "platform/system/LastError.h"
#include "platform/system/Registry.h"
#include "platform/io/Serial.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace platform;

// 0 means "not a port". Numbers run from 1 to 50, in either case and with or without the device
// prefix; a leading zero (COM012) or anything after the digits (COM1x) is refused.
TEST(SerialNames, PortNumbers)
{
    struct Case {
        const char* name;
        int number;
    } cases[] = {{"COM1", 1}, {"com12", 12}, {"//./COM12", 12}, {"\\\\.\\COM50", 50}, {"COM51", 0},
        {"COM0", 0}, {"COM012", 0}, {"COM", 0}, {"COMX", 0}, {"LPT1", 0}, {"//./COM1x", 0}, {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(serialPortNumberOf(c.name), c.number) << c.name;
}

// Maps COM7 to the peer end of a pseudo-terminal, so the tests open that end by name and play the
// device on the other. COM8 is mapped to an empty path.
class SerialLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pty_ = PseudoSerial::create();
        ASSERT_TRUE(pty_);
        RegistryKey key;
        ASSERT_EQ(RegistryKey(RegistryHive::CurrentUser).createKey(SERIAL_MAPPING_KEY, key), 0);
        key.setString("COM7", pty_->peerPath());
        key.setString("COM8", "");
    }
    void deviceSends(const std::string& bytes)
    {
        uint32_t written = 0;
        ASSERT_TRUE(pty_->line().write(bytes.data(), uint32_t(bytes.size()), &written));
    }
    platformtest::TempRoot root_{true};
    std::unique_ptr<PseudoSerial> pty_;
};

TEST_F(SerialLineTest, MappingFromTheRegistryElseTheSystemNames)
{
    EXPECT_EQ(serialDevicePath(7), pty_->peerPath());
    // An empty mapping hides the port: there is no fall back to the system names, as there is for
    // the unmapped COM9.
    EXPECT_EQ(serialDevicePath(8), "");
    // System names count from 0, so COM9 is ttyS8, or ttyUSB8 where that does not exist.
    std::string s = "/dev/ttyS8";
    EXPECT_EQ(serialDevicePath(9), std::filesystem::exists(s) ? s : "/dev/ttyUSB8");
    EXPECT_EQ(serialDevicePath(0), "");
    EXPECT_EQ(serialDevicePath(51), "");
    EXPECT_FALSE(SerialLine::open("COM8"));
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SerialLineTest, OpenIsExclusive)
{
    // Opened with the prefix and then without it: both names lead to the same device, so the
    // second open is refused.
    auto first = SerialLine::open("//./COM7");
    ASSERT_TRUE(first);
    EXPECT_FALSE(SerialLine::open("COM7"));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    // close() gives the device free although the object still lives.
    first->close();
    EXPECT_TRUE(SerialLine::open("COM7"));
}

TEST_F(SerialLineTest, SettingsRoundTrip)
{
    auto line = SerialLine::open("COM7");
    ASSERT_TRUE(line);
    SerialState s;
    s.baudRate = 115200;
    s.byteSize = 8;
    ASSERT_TRUE(line->setState(s));
    SerialState back;
    ASSERT_TRUE(line->getState(&back));
    EXPECT_EQ(back.baudRate, 115200u);
    EXPECT_EQ(back.byteSize, 8);
    // The test never sets the parity, so this checks the default.
    EXPECT_EQ(back.parity, NOPARITY);
    s.baudRate = 12345;
    EXPECT_FALSE(line->setState(s));
    EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SerialLineTest, ImmediateReadTakesWhatIsThere)
{
    auto line = SerialLine::open("COM7");
    ASSERT_TRUE(line);
    SerialTimeouts t;
    t.readInterval = SERIAL_MAXDWORD;
    ASSERT_TRUE(line->setTimeouts(t));
    char b[16];
    // Starts at 9 to show that a read without data stores a count of 0.
    uint32_t got = 9;
    ASSERT_TRUE(line->read(b, 16, &got));
    EXPECT_EQ(got, 0u);
}

TEST_F(SerialLineTest, IntervalEndsAReadAfterAPause)
{
    auto line = SerialLine::open("COM7");
    ASSERT_TRUE(line);
    SerialTimeouts t;
    // The 400 ms pause is far longer than this 50 ms interval and far shorter than the 20 s total,
    // so only the interval can end the first read.
    t.readInterval = 50;
    t.readTotalConstant = 20000;
    ASSERT_TRUE(line->setTimeouts(t));
    std::thread device([&] {
        deviceSends("abc");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        deviceSends("def");
    });
    char b[16];
    uint32_t got = 0;
    ASSERT_TRUE(line->read(b, 16, &got));
    EXPECT_EQ(std::string(b, got), "abc");
    // Once the thread has ended, "def" has been written, and the second read can't race with it.
    device.join();
    ASSERT_TRUE(line->read(b, 3, &got)); // a full count ends the read at once
    EXPECT_EQ(std::string(b, got), "def");
}

TEST_F(SerialLineTest, TotalTimeoutEndsAShortRead)
{
    auto line = SerialLine::open("COM7");
    ASSERT_TRUE(line);
    SerialTimeouts t;
    // The total allows 1 ms for each byte asked for plus the constant: 16 * 1 + 30 = 46 ms. The
    // read then succeeds with the two bytes it has.
    t.readTotalMultiplier = 1;
    t.readTotalConstant = 30;
    ASSERT_TRUE(line->setTimeouts(t));
    deviceSends("xy");
    char b[16];
    uint32_t got = 0;
    ASSERT_TRUE(line->read(b, 16, &got));
    EXPECT_EQ(std::string(b, got), "xy");
}

TEST_F(SerialLineTest, PurgeDropsWhatWasReceived)
{
    auto line = SerialLine::open("COM7");
    ASSERT_TRUE(line);
    deviceSends("stale");
    // Bytes may take a moment to cross the pair. Waits up to about a second for all five, or the
    // purge could run before they arrive and prove nothing.
    for (int i = 0; i < 1000 && pty_->unreadByPeer() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(line->purge(PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT));
    EXPECT_EQ(pty_->unreadByPeer(), 0u);
    // A bit outside the four purge flags is refused.
    EXPECT_FALSE(line->purge(0x100));
}

TEST_F(SerialLineTest, HungUpLineFailsTheRead)
{
    auto line = SerialLine::open("COM7");
    ASSERT_TRUE(line);
    SerialTimeouts t;
    // With both fields at the maximum, the read waits up to the constant, 5 s, for a first byte.
    t.readInterval = t.readTotalMultiplier = SERIAL_MAXDWORD;
    t.readTotalConstant = 5000;
    ASSERT_TRUE(line->setTimeouts(t));
    // Destroying the pair hangs up the line. The read must then report an error, not end like a
    // time-out with no bytes.
    pty_.reset();
    char b[4];
    uint32_t got = 0;
    EXPECT_FALSE(line->read(b, 4, &got));
    EXPECT_EQ(getLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(line->write("x", 1, &got));
}

} // namespace
