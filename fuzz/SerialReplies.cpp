// Replies of a device on a serial line: a pseudo-terminal stands for the
// device, and the input is a script of steps, each writing a piece of the
// input as the device's reply and then reading it back through the link's
// serial port (reads, line reads, purges, writes, time-outs) or through the
// platform's line with read time-outs the input picks; the device may hang
// up. The first byte picks the layer. Nothing may read past what came,
// report more than was asked for or wait past its time-out.
#include "devicelink/CqzErr.h"
#include "devicelink/LinkClock.h"
#include "devicelink/SerialPort.h"
#include "platform/system/Registry.h"
#include "platform/io/Serial.h"

#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPort = 7;

struct Setup {
    Setup()
    {
        setenv("INKVALE_ROOT", fuzzing::lastingFolder("root").c_str(), 1);
        devicelink::setTimeScale(0.01); // the link's 3 s time-out is 30 ms
    }
};

// The device's end of a pseudo-terminal; the line's end is named by path.
struct Device {
    int master = -1;
    std::string path;
    Device()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            hangUp();
            return;
        }
        const char* name = ptsname(master);
        path = name ? name : "";
    }
    ~Device() { hangUp(); }
    void hangUp()
    {
        if (master >= 0)
            close(master);
        master = -1;
    }
    void reply(const uint8_t* data, size_t n)
    {
        if (master >= 0 && n > 0)
            (void)!write(master, data, n);
    }
    // What the line sent, taken so the pseudo-terminal never fills.
    void drain()
    {
        uint8_t sink[256];
        while (master >= 0 && read(master, sink, sizeof sink) > 0)
            ;
    }
};

// Steps: an operation byte, a length byte and that many reply bytes.
struct Script {
    const uint8_t* data;
    size_t size;
    size_t at = 1;
    bool next(uint8_t& op, const uint8_t*& piece, size_t& n)
    {
        if (at + 2 > size)
            return false;
        op = data[at];
        n = std::min<size_t>(data[at + 1] % 64, size - at - 2);
        piece = data + at + 2;
        at += 2 + n;
        return true;
    }
};

void throughLinkPort(Device& device, Script& script)
{
    platform::RegistryKey key;
    if (platform::RegistryKey(platform::RegistryHive::CurrentUser).createKey(platform::SERIAL_MAPPING_KEY, key) != 0)
        return;
    key.setString("COM" + std::to_string(kPort), device.path);
    devicelink::SerialPort port(kPort, 9600, 8, platform::NOPARITY, platform::ONESTOPBIT);
    try {
        port.open();
    } catch (const devicelink::CqzErr&) {
        return;
    }
    uint8_t op = 0;
    const uint8_t* piece = nullptr;
    size_t n = 0;
    for (int steps = 0; steps < 24 && script.next(op, piece, n); ++steps) {
        try {
            switch (op % 7) {
            case 0: {
                device.reply(piece, n);
                std::vector<uint8_t> buffer(1 + op / 7);
                uint32_t got = 0;
                port.read(buffer.data(), uint32_t(buffer.size()), &got);
                fuzzing::check(got <= buffer.size());
                break;
            }
            case 1: {
                device.reply(piece, n);
                std::string line;
                port.readLine(&line);
                fuzzing::check(!line.empty() && (line.back() == 0 || line.back() == 13));
                break;
            }
            case 2:
                device.reply(piece, n);
                port.purge();
                break;
            case 3: {
                uint32_t written = 0;
                port.writeBuffer(piece, uint32_t(n), &written);
                fuzzing::check(written <= n);
                device.drain();
                break;
            }
            case 4:
                port.setReadTimeout(op);
                break;
            case 5: {
                uint32_t written = 0;
                port.writeStringWithNul("RD", &written);
                device.drain();
                break;
            }
            default: {
                device.reply(piece, n);
                device.hangUp();
                uint8_t buffer[8];
                uint32_t got = 0;
                port.read(buffer, sizeof buffer, &got);
                fuzzing::check(got <= n && got <= sizeof buffer);
                break;
            }
            }
        } catch (const devicelink::CqzErr&) {
            // a failing line is the link's error, never anything worse
        }
    }
    try {
        port.close();
    } catch (const devicelink::CqzErr&) {
    }
}

void throughLine(Device& device, Script& script)
{
    auto line = platform::SerialLine::openDevice(device.path);
    if (!line)
        return;
    uint8_t op = 0;
    const uint8_t* piece = nullptr;
    size_t n = 0;
    for (int steps = 0; steps < 24 && script.next(op, piece, n); ++steps) {
        // Each rule of the read time-outs, with limits of a few ms; a total
        // of MAXDWORD per byte only where the rules make it "at once".
        constexpr uint32_t M = platform::SERIAL_MAXDWORD;
        static const platform::SerialTimeouts rules[8] = {
            {0, 0, 0, 0, 0}, {M, 0, 0, 0, 0}, {M, M, 5, 0, 0}, {2, 0, 0, 0, 0},
            {0, 1, 0, 0, 0}, {0, 0, 5, 0, 0}, {2, 1, 3, 0, 0}, {M, 0, 5, 0, 0},
        };
        const platform::SerialTimeouts t = rules[op & 7];
        // Without a total limit a read waits for its first byte for ever
        // (and, without an interval either, for all it asked for): ask for
        // no more than was sent then, and nothing when nothing was.
        const bool unbounded = (op & 7) == 0 || (op & 7) == 3;
        line->setTimeouts(t);
        device.reply(piece, n);
        if (op >> 5 & 1)
            line->purge(platform::PURGE_RXCLEAR | platform::PURGE_TXCLEAR);
        if (op >> 6 & 1)
            device.hangUp();
        if (unbounded && device.master >= 0 && (n == 0 || (op >> 5 & 1)))
            continue;
        std::vector<uint8_t> buffer(unbounded ? std::max<size_t>(n, 1) : 1 + (op >> 7) * 40);
        uint32_t got = 0;
        if (line->read(buffer.data(), uint32_t(buffer.size()), &got))
            fuzzing::check(got <= buffer.size());
        uint32_t written = 0;
        if (line->write(piece, uint32_t(n), &written))
            fuzzing::check(written <= n);
        device.drain();
        if (device.master < 0)
            break;
    }
    line->close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 1 || size > 4096)
        return 0;
    Device device;
    if (device.path.empty())
        return 0;
    Script script{data, size};
    if (data[0] & 1)
        throughLine(device, script);
    else
        throughLinkPort(device, script);
    return 0;
}
