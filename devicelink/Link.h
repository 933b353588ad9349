// The device link protocol: finding the device on a COM port, framing
// commands, reading replies and checksummed blocks, and the sequence of each
// device operation. Everything here runs with the link's lock held by the
// caller and raises CqzErr for every failing step.
#pragma once

#include "devicelink/CommPort.h"
#include "devicelink/CqzErr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace devicelink {

constexpr uint8_t STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15, CAN = 0x18;
constexpr uint32_t DEVICE_INFO_SIZE = 87;
constexpr uint32_t DATABANK_SIZE = 3000;
constexpr uint32_t CARD_HEADER_SIZE = 128;
constexpr int MAX_PORT = 50;

inline constexpr const char* BANNER_NORMAL = "KX7 is here";
inline constexpr const char* BANNER_WEAK = "KX7 is here but weak";

using PortFactory = std::function<std::unique_ptr<CommPort>(int portNumber)>;

// The link state, kept for the life of the library and shared by the
// presence thread and the operations under the one lock.
struct LinkState {
    std::recursive_mutex lock;
    std::unique_ptr<CommPort> devicePort;
    int devicePortNumber = 0;
    std::atomic<int> presence{0}; // 1 present, 0 not present, -1 no usable port
    std::atomic<bool> power{false};
    int usable[MAX_PORT + 1] = {};
    // A download's abort: open while its blocks are sent, asked for by the
    // caller, closed once every block is taken. An abort is refused once
    // closed, so a download that goes on to its verify is never told to
    // the caller as aborted, nor an abort as done.
    enum : int { ABORT_OPEN, ABORT_ASKED, ABORT_CLOSED };
    std::atomic<int> abortState{ABORT_CLOSED};
    PortFactory makePort; // a SerialPort at 115200 8N1 when empty

    std::unique_ptr<CommPort> createPort(int portNumber) const;
};

// What an operation tells as it goes; either may be empty.
struct OperationReport {
    std::function<void(const char* text)> status;
    std::function<void(int block)> progress;
    void showStatus(const char* text) const
    {
        if (status)
            status(text);
    }
};

struct DownloadRequest {
    std::string path;
    uint32_t length = 0;
    uint32_t address = 0;
    int appType = 0;
};

uint16_t blockSum(const uint8_t* data, size_t n);

void resetPortTables(LinkState& link);
void probePorts(LinkState& link);
int findDevice(LinkState& link);
int recheckDevice(LinkState& link);
void openSession(LinkState& link);
void sendSessionBegin(LinkState& link);
void sendSessionEnd(LinkState& link);
void sendDisconnect(LinkState& link);
void closeDevicePort(LinkState& link);

// 0 for ACK, 1 for anything else or nothing; CAN raises "Received Abort".
int waitAck(CommPort& port);
// The reply byte of the download's steps, or -1 when none came.
int readShortReply(CommPort& port);
// header must have room for two more bytes, where the sum goes.
int writeCardHeader(CommPort& port, uint8_t* header, uint32_t length);

// getInfo releases the lock as soon as SE is sent; record gets the 87
// bytes, caAcked whether the device acknowledged CA.
void runGetInfo(LinkState& link, std::unique_lock<std::recursive_mutex>& lock, uint8_t* record,
    bool* caAcked, const OperationReport& report);
void runBackup(LinkState& link, const std::string& path, const OperationReport& report);
void runRestore(LinkState& link, const std::string& path, const OperationReport& report);
void runDownload(LinkState& link, const DownloadRequest& request, const OperationReport& report);
void runErase(LinkState& link, const OperationReport& report);

} // namespace devicelink
