// A simulated handheld on a pseudo-terminal pair: it broadcasts its banner
// while it waits for a PC and answers the link protocol from a script, so
// the library's tests (and its callers' tests) run against real bytes on a
// line. Every duration is in the link clock's milliseconds, so a test that
// scales the clock scales the device too.
//
// Script lines (blank lines and lines starting with '#' are skipped):
//   banner normal|weak|none      what the device broadcasts (normal)
//   cut-after-connects N         the line goes dead after the Nth CO
//   info-sum wrong               the GI record carries a wrong sum
//   info-model TEXT              model name in the GI record ("Pendra")
//   info-title TEXT              title on the card in the GI record ("")
//   databank-size N              bytes that RD sends (3000)
//   databank-sum wrong           the RD data carries a wrong sum
//   late-data                    RD: the data comes late, in two pieces: the
//                                first after 2000 ms, the rest once the PC
//                                has sent something more
//   reply STEP TOKEN [options]   the next answer of a step; steps: GI CA RD
//                                WD DATA EA WA BLOCK WS HEADER TV
// A TOKEN is ack, nak, can, none or hex bytes ("41", "06,06"); options are
// "norecord" (GI: no record follows), "record-after=MS" (GI: the record
// follows that long after the answer) and "record-held" (GI: the record
// follows when the test calls releaseHeldRecord). A step without scripted answers
// answers ack, and GI sends its record at once after an ack.
//
// The device waits 1000 ms for a piece of data. Whether it gave up is told
// by what comes next rather than by the clock: data that comes late is
// still taken (the PC may have been slowed by a loaded machine), and a
// command after a longer silence shows the PC gave up first, so the device
// logs "TIMEOUT 0" before it. A piece that stops coming in the middle is
// given up after 30 s of real time, a guard only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class PseudoSerial;
}

namespace kx7test {

struct Answer {
    std::vector<uint8_t> bytes; // empty: silence
    bool record = true;
    uint32_t recordAfterMs = 0;
    bool recordHeld = false;
};

struct DeviceScript {
    enum class Banner { Normal, Weak, None };
    Banner banner = Banner::Normal;
    int cutAfterConnects = -1;
    bool infoWrongSum = false;
    std::string infoModel = "Pendra";
    std::string infoTitle;
    uint32_t databankSize = 3000;
    bool databankWrongSum = false;
    bool lateData = false;
    std::map<std::string, std::deque<Answer>> answers;

    // Empty on success, else the line at fault.
    static std::string parse(const std::string& text, DeviceScript* out);
};

// The 87-byte record of a script (model, free bytes 123456, title, sum).
std::vector<uint8_t> deviceInfoRecord(const DeviceScript& script);
// The databank bytes RD sends: a visible pattern of databankSize bytes.
std::vector<uint8_t> databankBytes(const DeviceScript& script);

class DeviceSimulator {
public:
    // Starts the device at once; false from ok() when no pty can be made.
    explicit DeviceSimulator(DeviceScript script);
    ~DeviceSimulator();
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    bool ok() const { return line_ != nullptr; }
    // The port path the library opens (map a COM number to it).
    std::string portPath() const;

    // What the device saw, in order: "CO", "SB", "GI", "WD 3000",
    // "DATA 3002 sum-ok", "WA 004100 008000", "BLOCK 16128 sum-ok",
    // "WS 000000 000080", "HEADER 128 sum-ok", "TV", "SE", "DI"...
    std::vector<std::string> events() const;
    // Events without the CO of the presence checks and without DI.
    std::vector<std::string> operationEvents() const;
    // Every byte the PC sent, in order.
    std::vector<uint8_t> received() const;
    std::vector<uint8_t> restoredData() const;
    std::vector<std::vector<uint8_t>> blocks() const; // without their sums
    // Waits (real time, at most ms) until an event equal to name was seen
    // count times.
    bool waitForEvent(const std::string& name, int count, int ms) const;
    // The line goes dead now: nothing more is sent, and what the PC had not
    // read yet is lost.
    void cutLine();
    // Waits until the device has taken in everything the PC sent so far.
    void settle() const;
    // Sends a GI record held back by "record-held" (at once if it is held
    // later) and waits until it is on the line.
    void releaseHeldRecord();

private:
    void run();

    DeviceScript script_;
    std::unique_ptr<platform::PseudoSerial> line_;
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<std::string> events_;
    std::vector<uint8_t> received_;
    std::vector<uint8_t> restored_;
    std::vector<std::vector<uint8_t>> blocks_;
    bool stop_ = false;
    bool cutRequested_ = false;
    bool releaseRequested_ = false;
    uint64_t turns_ = 0; // passes of the device's loop
    std::thread thread_;

    struct Machine;
    friend struct Machine;
};

} // namespace kx7test
