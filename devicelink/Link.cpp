/*
 * Talks to the device over a serial port with two-letter commands framed by STX and ETX, one-byte
 * replies and blocks closed by a 16-bit sum. findDevice scans the ports and keeps the one that
 * shows a banner in LinkState.devicePort. Each run function then works on that held port:
 * openSession waits for a banner and answers CO, SB follows, and the operation's own commands come
 * after it. A failing step raises CqzErr, while withRetries and downloadStep bound the repeated
 * sends. Only some paths send SE themselves, so a caller can't take it as sent when a run function
 * returns or throws.
 */
#include "devicelink/Link.h"

#include "devicelink/LinkClock.h"
#include "devicelink/SerialPort.h"
#include "platform/system/FileHandle.h"
#include "platform/system/ReplaceWriter.h"

#include <cstring>
#include <vector>

namespace devicelink {

namespace {

constexpr uint32_t BLOCK_SIZE = 16384;
// Both limits count the first send too, so 5 means one send and at most four repeats.
constexpr int MAX_SENDS = 5;
constexpr int MAX_DATA_SENDS = 4;

CommPort& devicePortOf(LinkState& link)
{
    if (!link.devicePort)
        throw CqzErr("No Broadcast");
    return *link.devicePort;
}

void sendCommand(CommPort& port, const char* letters)
{
    // The closing 0 only ends the string for writeString and is not sent: "RD" goes out as four
    // bytes, STX, R, D, ETX.
    char command[5] = {char(STX), letters[0], letters[1], char(ETX), 0};
    uint32_t written = 0;
    port.writeString(command, &written);
}

void sendBytes(CommPort& port, const uint8_t* data, uint32_t n)
{
    uint32_t written = 0;
    port.writeBuffer(data, n, &written);
}

// Lowest byte first, and only the low 24 bits are kept: 3000 (0x0BB8) becomes B8 0B 00.
void putNumber3(uint8_t* out, uint32_t v)
{
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
}

uint32_t getNumber3(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16;
}

uint16_t getU16LE(const uint8_t* in)
{
    return uint16_t(in[0] | in[1] << 8);
}

// A command with its 3-byte arguments, sent in one go after the command.
void sendCommandWith(CommPort& port, const char* letters, std::initializer_list<uint32_t> numbers)
{
    sendCommand(port, letters);
    // Room for two 3-byte numbers, so callers may pass no more than two.
    uint8_t args[6];
    uint32_t n = 0;
    for (uint32_t v : numbers) {
        putNumber3(args + n, v);
        n += 3;
    }
    if (n)
        sendBytes(port, args, n);
}

// 1 normal, 2 weak, 0 neither, in the text up to its first NUL.
int bannerIn(const char* buffer)
{
    // The weak banner begins with the whole text of the normal one, so it must be looked for
    // first; the other way round a weak device would be reported as normal.
    if (std::strstr(buffer, BANNER_WEAK))
        return 2;
    if (std::strstr(buffer, BANNER_NORMAL))
        return 1;
    return 0;
}

// Reads up to 29 bytes into the 30-byte buffer, which keeps its NUL.
void readBannerInto(CommPort& port, char* buffer)
{
    uint32_t got = 0;
    port.read(buffer, 29, &got);
}

int bannerTest(CommPort& port)
{
    char buffer[30] = {};
    readBannerInto(port, buffer);
    return bannerIn(buffer);
}

// A step answered with one byte through waitAck, sent until ACK.
template <typename Send>
void withRetries(int maxSends, Send send)
{
    // send returns true when the step is done and false to be called again. An exception from it
    // ends the loop at once, which is how an abort or an invalid reply skips the remaining tries.
    for (int i = 0; i < maxSends; ++i) {
        if (send())
            return;
    }
    throw CqzErr("Max retries attempted");
}

// A download step read with the short reply: ACK goes on, NAK sends again,
// CAN and anything else fail with the step's texts.
template <typename Send>
void downloadStep(CommPort& port, const char* canceled, Send send)
{
    // Unlike the steps that use waitAck, silence is not retried here: readShortReply has already
    // waited, and its -1 falls through to the last throw.
    withRetries(MAX_SENDS, [&] {
        send();
        int reply = readShortReply(port);
        if (reply == ACK)
            return true;
        if (reply == NAK)
            return false;
        if (reply == CAN)
            throw CqzErr(canceled);
        throw CqzErr("Invalid Response or Timeout");
    });
}

// Reads until n bytes or the end of the file; the count read.
size_t readUpTo(platform::File& in, uint8_t* out, size_t n)
{
    size_t total = 0;
    // One read may bring fewer bytes than asked for, so a short total means the end of the file
    // and not just a short read.
    while (total < n) {
        size_t r = in.read(out + total, n - total);
        if (r == 0)
            break;
        total += r;
    }
    return total;
}

void requirePresence(LinkState& link)
{
    // Only 0 is refused here. With -1 the call passes, and openSession raises the same text if no
    // port is held.
    if (link.presence.load() == 0)
        throw CqzErr("No Broadcast");
}

} // namespace

std::unique_ptr<CommPort> LinkState::createPort(int portNumber) const
{
    // A factory set in makePort replaces the real serial port for the scan and for everything
    // after it.
    if (makePort)
        return makePort(portNumber);
    return std::make_unique<SerialPort>(portNumber, 115200, 8, 0, 0);
}

uint16_t blockSum(const uint8_t* data, size_t n)
{
    // The sum wraps at 65536 and travels low byte first: the bytes FF 03 add up to 0x0102 and are
    // sent as 02 01.
    uint16_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum = uint16_t(sum + data[i]);
    return sum;
}

void resetPortTables(LinkState& link)
{
    for (int& u : link.usable)
        u = 1;
}

// Only clears marks and never sets one, so resetPortTables must run before it. The held port is
// given up first, and devicePort stays empty until findDevice finds the device again.
void probePorts(LinkState& link)
{
    link.devicePort.reset();
    link.devicePortNumber = 0;
    for (int n = 1; n <= MAX_PORT; ++n) {
        try {
            auto port = link.createPort(n);
            port->open();
            port->close();
        } catch (const CqzErr&) {
            link.usable[n] = 0;
        }
    }
}

// Returns -1 when no port can be opened, 0 when no open port shows a banner, 1 for a normal banner
// and 2 for a weak one. The first port with a banner wins and stays open in link.devicePort.
int findDevice(LinkState& link)
{
    resetPortTables(link);
    probePorts(link);
    bool any = false;
    for (int n = 1; n <= MAX_PORT; ++n)
        any = any || link.usable[n];
    if (!any)
        return -1;
    for (int n = 1; n <= MAX_PORT; ++n) {
        if (!link.usable[n])
            continue;
        // Declared outside the try so that the handler can still close a port that failed after it
        // was opened.
        std::unique_ptr<CommPort> port;
        try {
            port = link.createPort(n);
            port->open();
            // Gives the device time to send its banner, since bannerTest reads only once.
            pause(1500);
            int banner = bannerTest(*port);
            if (banner) {
                // Sent before the port is handed to the link: if the write fails, the link still
                // holds no port and the scan moves on to the next number.
                sendCommand(*port, "CO");
                link.devicePort = std::move(port);
                link.devicePortNumber = n;
                return banner == 2 ? 2 : 1;
            }
            port->close();
        } catch (const CqzErr&) {
            // Closing may raise as well; that must not end the scan while other ports are left to
            // try.
            try {
                if (port && port->isOpen())
                    port->close();
            } catch (const CqzErr&) {
            }
        }
    }
    return 0;
}

int recheckDevice(LinkState& link)
{
    CommPort& port = devicePortOf(link);
    // Drops what was received earlier, so that only a banner sent from now on counts as a sign of
    // the device.
    port.purge();
    pause(2500);
    int banner = bannerTest(port);
    if (!banner)
        return 0;
    sendCommand(port, "CO");
    return banner;
}

void openSession(LinkState& link)
{
    CommPort& port = devicePortOf(link);
    char buffer[30] = {};
    readBannerInto(port, buffer);
    // With the read above this makes up to six reads, each of the later ones followed by half a
    // second.
    for (int i = 0; i < 5 && !bannerIn(buffer); ++i) {
        readBannerInto(port, buffer);
        pause(500);
    }
    if (!bannerIn(buffer))
        throw CqzErr("No Broadcast");
    sendCommand(port, "CO");
    pause(200);
}

namespace {
void sendQuietly(LinkState& link, const char* letters, bool onlyWhenOpen)
{
    // These commands are a courtesy to the device on the way in or out, so a missing port or a
    // failed write is passed over and can't hide the error that led here.
    if (!link.devicePort || (onlyWhenOpen && !link.devicePort->isOpen()))
        return;
    try {
        sendCommand(*link.devicePort, letters);
    } catch (const CqzErr&) {
    }
}
} // namespace

void sendSessionBegin(LinkState& link)
{
    sendQuietly(link, "SB", false);
}

void sendSessionEnd(LinkState& link)
{
    sendQuietly(link, "SE", false);
}

void sendDisconnect(LinkState& link)
{
    sendQuietly(link, "DI", true);
}

// Leaves the link without a port even when closing fails; calling it again does no harm, as both
// steps cope with an empty devicePort.
void closeDevicePort(LinkState& link)
{
    if (link.devicePort && link.devicePort->isOpen()) {
        try {
            link.devicePort->close();
        } catch (const CqzErr&) {
        }
    }
    link.devicePort.reset();
    link.devicePortNumber = 0;
}

int waitAck(CommPort& port)
{
    uint8_t byte = 0;
    uint32_t got = 0;
    port.read(&byte, 1, &got);
    // One read and up to five more, a second apart. With SerialPort's 3 s time-out and a time
    // scale of 1, a silent device costs 6 * 3 + 5 * 1 = 23 s before 1 is returned.
    for (int i = 0; i < 5 && got == 0; ++i) {
        pause(1000);
        port.read(&byte, 1, &got);
    }
    if (got == 0)
        return 1;
    if (byte == CAN)
        throw CqzErr("Received Abort");
    return byte == ACK ? 0 : 1;
}

int readShortReply(CommPort& port)
{
    // Six reads with 200 ms between them. A reply byte is 0 to 255, so -1 can't be mistaken for
    // one.
    for (int i = 0; i < 6; ++i) {
        if (i)
            pause(200);
        uint8_t byte = 0;
        uint32_t got = 0;
        port.read(&byte, 1, &got);
        if (got)
            return byte;
    }
    return -1;
}

// Returns 1 when the device took the header and 0 when it did not, but a CAN in answer to WS still
// raises through waitAck.
int writeCardHeader(CommPort& port, uint8_t* header, uint32_t length)
{
    port.purge();
    sendCommandWith(port, "WS", {0, length});
    pause(100);
    if (waitAck(port) != 0)
        return 0;
    uint16_t sum = blockSum(header, length);
    // Written into the caller's buffer behind the header, so that header and sum leave in one
    // write.
    header[length] = uint8_t(sum);
    header[length + 1] = uint8_t(sum >> 8);
    pause(100);
    for (int resends = 0;; ++resends) {
        sendBytes(port, header, length + 2);
        pause(100);
        uint8_t byte = 0;
        uint32_t got = 0;
        port.read(&byte, 1, &got);
        if (got && byte == ACK)
            return 1;
        // Only a NAK earns a resend. The first send has resends at 0, so the check for 5 allows
        // six sends in all; silence or another byte gives up at once.
        if (!got || byte != NAK || resends == 5)
            return 0;
    }
}

// The lock must be held on entry. It is released after SE, on success and on a wrong size, but a
// throw from an earlier step leaves it held, so the caller has to ask the lock object which case
// it is in.
void runGetInfo(LinkState& link, std::unique_lock<std::recursive_mutex>& lock, uint8_t* record, bool* caAcked,
    const OperationReport& report)
{
    pause(1000);
    requirePresence(link);
    openSession(link);
    sendSessionBegin(link);
    pause(500);
    CommPort& port = devicePortOf(link);
    // After three sends without ACK the code still goes on to read; the size check then decides
    // whether a record came.
    for (int sends = 0; sends < 3; ++sends) {
        report.showStatus("Getting KX7 Info...");
        port.purge();
        sendCommand(port, "GI");
        pause(1000);
        if (waitAck(port) == 0)
            break;
    }
    uint8_t buffer[DEVICE_INFO_SIZE] = {};
    pause(2000);
    uint32_t got = 0;
    port.read(buffer, DEVICE_INFO_SIZE, &got);
    // Repeats only while nothing at all has come. A partial record is not completed by a further
    // read but fails the size check.
    for (int i = 0; i < 5 && got == 0; ++i) {
        pause(1000);
        port.read(buffer, DEVICE_INFO_SIZE, &got);
    }
    if (got != DEVICE_INFO_SIZE) {
        sendSessionEnd(link);
        lock.unlock();
        throw CqzErr("Block size wrong");
    }
    report.showStatus("");
    port.purge();
    sendCommand(port, "CA");
    pause(2500);
    *caAcked = waitAck(port) == 0;
    sendSessionEnd(link);
    lock.unlock();
    // The last two of the 87 bytes are the sum over the first 85. The record is copied only after
    // this check, so on failure the caller's buffer is untouched, though caAcked is already set.
    if (blockSum(buffer, DEVICE_INFO_SIZE - 2) != getU16LE(buffer + DEVICE_INFO_SIZE - 2))
        throw CqzErr("checksum wrong");
    std::memcpy(record, buffer, DEVICE_INFO_SIZE);
}

void runBackup(LinkState& link, const std::string& path, const OperationReport& report)
{
    openSession(link);
    sendSessionBegin(link);
    report.showStatus("Backing Up Databank...");
    CommPort& port = devicePortOf(link);
    withRetries(MAX_SENDS, [&] {
        port.purge();
        sendCommand(port, "RD");
        return waitAck(port) == 0;
    });
    // Lets the answer arrive, because the length is taken with a single read and fewer than 3
    // bytes fail the backup.
    pause(1000);
    uint8_t lengthBytes[3];
    uint32_t got = 0;
    port.read(lengthBytes, 3, &got);
    if (got != 3)
        throw CqzErr("block size error");
    uint32_t n = getNumber3(lengthBytes);
    std::vector<uint8_t> data(4096);
    // Asks for more than the 3002 bytes of a right answer, so that a databank that is too long
    // shows up in the count.
    port.read(data.data(), 4096, &got);
    // The length is the device's word: it is trusted only when the data
    // that came matches it exactly, which also bounds it by the read. A
    // databank of any other size than the device's own could not be
    // restored, so it must not replace the last good image.
    if (got != n + 2 || n != DATABANK_SIZE)
        throw CqzErr(" Block size wrong");
    // Goes out before the sum is checked, so a wrong sum is raised after the transfer was already
    // closed.
    sendSessionEnd(link);
    if (blockSum(data.data(), n) != getU16LE(data.data() + n))
        throw CqzErr(" checksum wrong");
    // Written beside the old image and renamed over it, so a failed backup
    // keeps the last good one; the user's own data, so a new image is theirs
    // alone.
    platform::ReplaceWriter out;
    if (!out.begin(platform::PathArg(path), platform::NewFileMode::Private))
        throw CqzErr("Can't create data_bank");
    if (!out.write(data.data(), n) || !out.commit())
        throw CqzErr("File I/O Error");
}

void runRestore(LinkState& link, const std::string& path, const OperationReport& report)
{
    requirePresence(link);
    openSession(link);
    sendSessionBegin(link);
    CommPort& port = devicePortOf(link);
    // Two spare bytes at the end take the sum, so data and sum go out in one write.
    std::vector<uint8_t> data(DATABANK_SIZE + 2);
    {
        platform::File in;
        if (!in.open(platform::PathArg(path), platform::FILE_FLAG_READ | platform::FILE_FLAG_OPEN_EXISTING
                    | platform::FILE_FLAG_SHARE_READ))
            throw CqzErr("No data_bank");
        // The file is checked before WD is sent, so a short one leaves the device's databank
        // alone. A longer file is accepted and only its first 3000 bytes are used.
        if (readUpTo(in, data.data(), DATABANK_SIZE) < DATABANK_SIZE)
            throw CqzErr("data_bank size wrong");
    }
    report.showStatus("Restoring Databank...");
    withRetries(MAX_SENDS, [&] {
        port.purge();
        sendCommandWith(port, "WD", {DATABANK_SIZE});
        return waitAck(port) == 0;
    });
    uint16_t sum = blockSum(data.data(), DATABANK_SIZE);
    data[DATABANK_SIZE] = uint8_t(sum);
    data[DATABANK_SIZE + 1] = uint8_t(sum >> 8);
    // Each try sends the whole block again, four times at most; the accepted WD is not repeated.
    withRetries(MAX_DATA_SENDS, [&] {
        port.purge();
        sendBytes(port, data.data(), DATABANK_SIZE + 2);
        return waitAck(port) == 0;
    });
}

void runDownload(LinkState& link, const DownloadRequest& request, const OperationReport& report)
{
    uint32_t address = request.address, length = request.length;
    // For this type the file starts with a 128-byte header that is kept back and sent at the end,
    // so WA names only the body: address 0x10000 with length 1000 becomes 0x10080 with 872.
    if (request.appType == 1) {
        address += CARD_HEADER_SIZE;
        length -= CARD_HEADER_SIZE; // may wrap below 0; the size check below refuses it
    }
    pause(2000);
    requirePresence(link);
    openSession(link);
    sendSessionBegin(link);
    CommPort& port = devicePortOf(link);
    platform::File in;
    if (!in.open(platform::PathArg(request.path), platform::FILE_FLAG_READ | platform::FILE_FLAG_OPEN_EXISTING
                | platform::FILE_FLAG_SHARE_READ))
        throw CqzErr("Can't open rom file");
    uint8_t header[CARD_HEADER_SIZE + 2] = {};
    if (request.appType == 1) {
        // Refused before EA is sent, so a file that is too small never costs the device the app it
        // has.
        bool shortFile = request.length < 2 * CARD_HEADER_SIZE
            || readUpTo(in, header, CARD_HEADER_SIZE) != CARD_HEADER_SIZE;
        if (shortFile)
            throw CqzErr("File Size Error");
    } else if (request.appType != 3) {
        throw CqzErr("Unsupported appType");
    }
    downloadStep(port, "Aborted SP_ERASE_APP", [&] {
        report.showStatus("Erasing App....");
        pause(100);
        port.purge();
        sendCommand(port, "EA");
        pause(100);
    });
    pause(100);
    downloadStep(port, "Aborted SP_WRITE_APP", [&] {
        report.showStatus("Sending Write Command...");
        port.purge();
        sendCommandWith(port, "WA", {address, length});
    });
    report.showStatus("Writing App...");
    pause(100);
    // Never returns: it waits, sends SE, looks up to six times for the banner, closes the abort
    // state and then throws.
    auto endAborted = [&link] {
        pause(10000);
        sendSessionEnd(link);
        for (int i = 0; i < 6; ++i) {
            if (i)
                pause(500);
            if (recheckDevice(link))
                break;
        }
        link.abortState.store(LinkState::ABORT_CLOSED);
        throw CqzErr("User Aborted");
    };
    std::vector<uint8_t> block(BLOCK_SIZE + 2);
    for (int number = 0;; ++number) {
        uint32_t size = BLOCK_SIZE;
        // Shortens the first block so that the later ones start on a 16384 boundary: at address
        // 20000 the remainder is 3616, the first block takes 12768 bytes and the next starts at
        // 32768.
        if (number == 0 && request.appType == 3 && address % BLOCK_SIZE) {
            size = BLOCK_SIZE - address % BLOCK_SIZE;
            pause(100);
        } else if (number == 0 && request.appType == 1) {
            // The held-back header fills the other 128 bytes, so 16256 bytes of body complete the
            // first 16384.
            size = BLOCK_SIZE - CARD_HEADER_SIZE;
            pause(100);
        }
        size_t n = readUpTo(in, block.data(), size);
        if (n == 0)
            break;
        // Taken over the bytes really read, so in a short last block the sum follows directly
        // after the data.
        uint16_t sum = blockSum(block.data(), n);
        block[n] = uint8_t(sum);
        block[n + 1] = uint8_t(sum >> 8);
        downloadStep(port, "Aborted Download", [&] {
            sendBytes(port, block.data(), uint32_t(n + 2));
            pause(100);
        });
        if (report.progress)
            report.progress(number);
        // Looked at only between blocks, after the device has accepted one, so an abort never cuts
        // a block in two.
        if (link.abortState.load() == LinkState::ABORT_ASKED)
            endAborted();
    }
    // Every block is taken: from here on an abort is refused, or, asked for
    // after the last look above, still ends the download.
    if (int open = LinkState::ABORT_OPEN; !link.abortState.compare_exchange_strong(open, LinkState::ABORT_CLOSED))
        endAborted();
    if (request.appType == 1) {
        pause(100);
        if (!writeCardHeader(port, header, CARD_HEADER_SIZE))
            throw CqzErr("Aborted card header install");
    }
    pause(100);
    port.purge();
    sendCommand(port, "TV");
    // The verify is asked for once; a NAK or silence fails the download without another try.
    if (waitAck(port) != 0)
        throw CqzErr("Veryify Error");
}

// Reads its reply itself instead of through waitAck, because here more than one byte is an error
// of its own and silence ends the operation instead of causing a resend.
void runErase(LinkState& link, const OperationReport& report)
{
    pause(2000);
    requirePresence(link);
    openSession(link);
    sendSessionBegin(link);
    report.showStatus("Erasing App....");
    CommPort& port = devicePortOf(link);
    std::vector<uint8_t> buffer(4096);
    withRetries(MAX_SENDS, [&] {
        pause(2000);
        port.purge();
        sendCommand(port, "EA");
        pause(2000);
        // Clears the reply of the try before, so that a new try can't be judged by old bytes.
        std::fill(buffer.begin(), buffer.end(), 0);
        uint32_t got = 0;
        port.read(buffer.data(), 4096, &got);
        for (int i = 0; i < 5 && got == 0; ++i) {
            pause(2000);
            // One byte is enough here; only the wide first read can find a reply that is too long.
            port.read(buffer.data(), 1, &got);
        }
        if (got > 1)
            throw CqzErr("Improper ACK SP_ERASE_APP");
        if (got == 1 && buffer[0] == ACK)
            return true;
        if (got == 1 && buffer[0] == NAK)
            return false;
        if (got == 1 && buffer[0] == CAN)
            throw CqzErr("Aborted SP_ERASE_APP");
        throw CqzErr("Invalid Response or Timeout on EA");
    });
}

} // namespace devicelink
