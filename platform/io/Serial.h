// Serial ports by their COM numbers: the number-to-device mapping, an
// exclusive raw line, purges, and the read time-out rules of the Windows
// serial driver worked out with poll, so callers keep their time-out words.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

constexpr int SERIAL_PORT_COUNT = 50;
constexpr uint32_t SERIAL_MAXDWORD = 0xFFFFFFFFu;

// Errors a line reports besides those of the files module.
enum : uint32_t {
    ERROR_GEN_FAILURE = 31,
    ERROR_DEVICE_NOT_CONNECTED = 1167,
};

enum : uint8_t { NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4 };
enum : uint8_t { ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2 };
enum : uint32_t { PURGE_TXABORT = 1, PURGE_RXABORT = 2, PURGE_TXCLEAR = 4, PURGE_RXCLEAR = 8 };

// The registry key (HKCU) whose values "COM1".."COM50" name the device of
// each port; an empty value means the port does not exist.
inline constexpr std::string_view SERIAL_MAPPING_KEY = "Software\\Inkvale\\Platform\\Serial";

// The device of COMn: the registry value, else /dev/ttyS(n-1) when it
// exists, else /dev/ttyUSB(n-1). "" for a number outside 1..50 or a port
// mapped to nothing.
std::string serialDevicePath(int portNumber);

// The port number of "COMn", "//./COMn" or "\\.\COMn" (letters in any
// case); 0 for anything else.
int serialPortNumberOf(std::string_view name);

// The line settings that matter here. The line is always binary, without
// parity checking of input and without hardware or software flow control.
struct SerialState {
    uint32_t baudRate = 9600;
    uint8_t byteSize = 8;
    uint8_t parity = NOPARITY;
    uint8_t stopBits = ONESTOPBIT;
    bool dtr = false; // raised while true, where the device has the line
    bool rts = false;
};

// Time-outs in milliseconds with the Windows meaning: an interval time-out
// between two bytes, a total of multiplier * count + constant (both 0: no
// total limit). interval MAXDWORD with both totals 0 returns at once with
// what is buffered; interval and multiplier MAXDWORD with a constant
// between them return what is buffered at once, else wait up to the
// constant for the first byte and return with it. A time-out is not an
// error: the read answers the bytes it has, maybe none.
struct SerialTimeouts {
    uint32_t readInterval = 0;
    uint32_t readTotalMultiplier = 0;
    uint32_t readTotalConstant = 0;
    uint32_t writeTotalMultiplier = 0;
    uint32_t writeTotalConstant = 0;
};

class SerialLine final {
public:
    // Opens "COMn" (any form serialPortNumberOf reads) exclusively: a port
    // that another handle holds, in this process or another, fails with
    // ERROR_ACCESS_DENIED; a missing one with ERROR_FILE_NOT_FOUND. The
    // line starts raw at 9600 8N1 with no time-outs. Null on failure, with
    // the last error set.
    static std::unique_ptr<SerialLine> open(std::string_view name);
    // The same for a device path given directly.
    static std::unique_ptr<SerialLine> openDevice(const std::string& devicePath);
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    bool getState(SerialState* out) const;
    // DTR and RTS are set where the device allows it; a device without
    // modem lines (a pseudo-terminal) keeps the rest of the settings.
    bool setState(const SerialState& state);
    bool getTimeouts(SerialTimeouts* out) const;
    bool setTimeouts(const SerialTimeouts& timeouts);
    // PURGE_RXCLEAR drops what was received and not read, PURGE_TXCLEAR
    // what was written and not sent; the abort bits have nothing to stop,
    // as no call here runs in the background.
    bool purge(uint32_t flags);
    // Up to count bytes by the time-out rules; received gets the count.
    // A line whose other side hung up fails with ERROR_DEVICE_NOT_CONNECTED.
    bool read(void* buffer, uint32_t count, uint32_t* received);
    // All bytes unless the write time-out runs out first.
    bool write(const void* data, uint32_t count, uint32_t* written);
    // Closes; later calls fail with ERROR_INVALID_HANDLE.
    bool close();
    bool isOpen() const { return fd_ >= 0; }

private:
    friend class PseudoSerial;
    explicit SerialLine(int fd) : fd_(fd) {}
    int fd_;
    SerialTimeouts timeouts_;
};

// A pseudo-terminal pair standing in for a cable to a device: this side is
// the device's, the peer path is the port a program opens (map it to a COM
// number). The peer side is held open here too, so the line never hangs up
// while the program opens and closes its side.
class PseudoSerial final {
public:
    // Both sides raw; null with the last error set.
    static std::unique_ptr<PseudoSerial> create();
    ~PseudoSerial();
    PseudoSerial(const PseudoSerial&) = delete;
    PseudoSerial& operator=(const PseudoSerial&) = delete;

    const std::string& peerPath() const { return peerPath_; }
    SerialLine& line() { return *line_; }
    // Bytes written on this side that the peer has not read (nor purged).
    uint32_t unreadByPeer() const;
    // Drops what the peer has not read yet, as a pulled cable loses it.
    void dropUnreadByPeer();
    // Bytes the peer wrote that this side has not read.
    uint32_t unreadHere() const;

private:
    PseudoSerial() = default;
    std::unique_ptr<SerialLine> line_;
    int peerFd_ = -1;
    std::string peerPath_;
};

// The message text of a Windows error number (what FormatMessage gives for
// the system's errors), without a line end.
std::string systemMessageText(uint32_t error);

} // namespace platform
