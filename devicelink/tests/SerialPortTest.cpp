// SerialPort on a pseudo-terminal: the COM name, the read time-out rule,
// errors as CqzErr, and the scan that marks ports unusable.
#include "support/LinkFixture.h"

#include "devicelink/Link.h"
#include "devicelink/LinkClock.h"
#include "devicelink/SerialPort.h"
#include "platform/system/Process.h"
#include "platform/io/Serial.h"

#include <filesystem>
#include <thread>

namespace kx7test {
namespace {

using namespace devicelink;

// Exercises SerialPort on COM12, which is mapped to one end of a pseudo-terminal while the test
// plays the device on the other end. SetUp creates the pair and maps the port before each test, so
// a test only has to open its own SerialPort. Bad arguments come back as E_FAIL, while a missing
// port or handle is raised as CqzErr. The last test leaves SerialPort aside and scans the ports
// with a LinkState of its own while another process holds one line.
class SerialPortTest : public LinkTest {
protected:
    // The device's side of a line mapped to COM12.
    void SetUp() override
    {
        pty_ = platform::PseudoSerial::create();
        ASSERT_TRUE(pty_);
        platform::SerialTimeouts t;
        // With both values at the maximum, the Win32 time-out rule applies: a read returns at once
        // with what is there, or waits for a first byte up to the constant, here 5000 ms. A read
        // of 8 bytes thus ends with the 4 that came.
        t.readInterval = t.readTotalMultiplier = platform::SERIAL_MAXDWORD;
        t.readTotalConstant = 5000;
        pty_->line().setTimeouts(t);
        mapPorts({{12, pty_->peerPath()}});
    }
    // A failed ASSERT here leaves only this helper, not the test that called it.
    void deviceSends(const std::string& bytes)
    {
        uint32_t written = 0;
        ASSERT_TRUE(pty_->line().write(bytes.data(), uint32_t(bytes.size()), &written));
        ASSERT_EQ(written, bytes.size());
    }
    std::unique_ptr<platform::PseudoSerial> pty_;
};

TEST_F(SerialPortTest, Com12OpensByItsDeviceName)
{
    SerialPort port(12, 115200, 8, 0, 0);
    // On Windows only COM1 to COM9 open by their bare name; from COM10 on the device prefix is
    // needed.
    EXPECT_EQ(port.devicePath(), "//./COM12");
    port.open();
    EXPECT_TRUE(port.isOpen());
    port.open(); // open again: nothing changes
    EXPECT_TRUE(port.isOpen());
    uint32_t written = 0;
    EXPECT_EQ(port.writeString("\x02GI\x03", &written), 0);
    EXPECT_EQ(written, 4u);
    port.close();
    port.close(); // closed already: nothing raised
    EXPECT_FALSE(port.isOpen());
    char buffer[8] = {};
    uint32_t got = 0;
    EXPECT_TRUE(pty_->line().read(buffer, 8, &got));
    EXPECT_EQ(std::string(buffer, got), "\x02GI\x03");
}

TEST_F(SerialPortTest, ReadReturnsWhatIsWaitingAtOnce)
{
    SerialPort port(12, 115200, 8, 0, 0);
    port.open();
    deviceSends("0123456789");
    // Let the bytes reach the line's buffer before the read asks.
    for (int i = 0; i < 1000 && pty_->unreadByPeer() < 10; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    char buffer[29] = {};
    uint32_t got = 0;
    // Asks for 29 bytes with 10 waiting: the read must not hold out for the other 19.
    EXPECT_EQ(port.read(buffer, 29, &got), 0);
    EXPECT_EQ(std::string(buffer, got), "0123456789");
}

TEST_F(SerialPortTest, ReadWithNothingReceivedGivesNoBytesAfterTheTimeout)
{
    SerialPort port(12, 115200, 8, 0, 0);
    port.open();
    char buffer[29];
    // Starts at a value the read cannot leave by chance, so the 0 below was really written by it.
    uint32_t got = 99;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.read(buffer, 29, &got), 0);
    EXPECT_EQ(got, 0u);
    // The wait is compared in scaled time, since the library's 3000 ms shrink with the test's time
    // scale.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(scaledMs(3000)));
}

TEST_F(SerialPortTest, NullArgumentsAnswerEFail)
{
    SerialPort port(12, 115200, 8, 0, 0);
    // Opened first, so that E_FAIL comes from the null argument; without a handle a read throws
    // instead.
    port.open();
    uint32_t n = 0;
    char b[4];
    EXPECT_EQ(port.read(nullptr, 4, &n), E_FAIL);
    EXPECT_EQ(port.read(b, 4, nullptr), E_FAIL);
    EXPECT_EQ(port.writeBuffer(nullptr, 4, &n), E_FAIL);
    EXPECT_EQ(port.writeString(nullptr, &n), E_FAIL);
    EXPECT_EQ(port.writeStringWithNul("x", nullptr), E_FAIL);
    EXPECT_EQ(port.readLine(nullptr), E_FAIL);
}

TEST_F(SerialPortTest, ReadLineStopsAtCarriageReturnOrNul)
{
    SerialPort port(12, 115200, 8, 0, 0);
    port.open();
    // The length is given because the text holds a NUL: built from the literal alone, the string
    // would stop after 5 bytes.
    deviceSends(std::string("ab\rcd\0", 6));
    std::string line;
    EXPECT_EQ(port.readLine(&line), 0);
    EXPECT_EQ(line, "ab\r");
    EXPECT_EQ(port.readLine(&line), 0);
    // readLine appends to the string and keeps the end character, so the second call leaves both
    // lines in it.
    EXPECT_EQ(line, std::string("ab\rcd\0", 6));
    // Unlike read, which answers 0 with no bytes, readLine throws when its wait runs out.
    EXPECT_THROW(port.readLine(&line), CqzErr); // nothing more comes
}

TEST_F(SerialPortTest, MissingPortRaisesTheSystemError)
{
    SerialPort port(13, 115200, 8, 0, 0); // mapped to nothing
    try {
        port.open();
        FAIL() << "opened a missing port";
    } catch (const CqzErr& e) {
        // An HRESULT made from Win32 error 2, file not found.
        EXPECT_EQ(e.code(), 0x80070002u);
        EXPECT_STRNE(e.what(), "");
    }
    EXPECT_FALSE(port.isOpen());
    uint32_t got = 0;
    char b[2];
    EXPECT_THROW(port.read(b, 2, &got), CqzErr); // no handle
}

TEST_F(SerialPortTest, PortHeldByAnotherProcessIsMarkedUnusable)
{
    // A device on COM4 whose line another program holds; COM12 is free.
    auto held = std::make_unique<DeviceSimulator>(DeviceScript{});
    ASSERT_TRUE(held->ok());
    mapPorts({{4, held->portPath()}, {12, pty_->peerPath()}});
    std::string ready = root_ / "held", stop = root_ / "stop";
    auto holder = platform::startProcess(std::string(INKVALE_TEST_HELPER_DIR "/kx7_porthold"),
        {held->portPath(), ready, stop});
    ASSERT_TRUE(holder.valid());
    // Waits up to about 5 seconds for the helper to report that it holds the line; a scan before
    // that could find COM4 free.
    for (int i = 0; i < 5000 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(std::filesystem::exists(ready));

    LinkState link;
    resetPortTables(link);
    probePorts(link);
    std::vector<int> usable;
    // The table is indexed by COM number, so it runs from 1 up to and including MAX_PORT.
    for (int n = 1; n <= MAX_PORT; ++n)
        if (link.usable[n])
            usable.push_back(n);
    EXPECT_EQ(usable, std::vector<int>{12});
    // The device behind the held line is not found: only COM12 is tried.
    EXPECT_EQ(findDevice(link), 0);
    EXPECT_TRUE(held->events().empty());

    platformtest::writeText(stop, "");
    // The 0 says that the process ended within the time; it is not its exit status.
    EXPECT_EQ(holder.wait(10000), 0u);
}

} // namespace
} // namespace kx7test
