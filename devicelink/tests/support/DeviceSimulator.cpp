#include "DeviceSimulator.h"

#include "devicelink/LinkClock.h"
#include "platform/io/Serial.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

namespace kx7test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint8_t STX = 0x02, ETX = 0x03, ACK = 0x06;
// How long the device waits for a piece of data, in link clock ms.
constexpr uint32_t DATA_PATIENCE_MS = 1000;
// A piece that stops coming for this long in real time is given up: only a
// guard against a PC that vanished, never reached by a test that passes.
constexpr auto DATA_GUARD = std::chrono::seconds(30);

Clock::time_point after(uint32_t ms)
{
    return Clock::now() + std::chrono::milliseconds(devicelink::scaledMs(ms));
}

uint16_t sumOf(const uint8_t* p, size_t n)
{
    uint16_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s = uint16_t(s + p[i]);
    return s;
}

bool parseToken(const std::string& token, std::vector<uint8_t>* out)
{
    out->clear();
    if (token == "ack")
        out->push_back(0x06);
    else if (token == "nak")
        out->push_back(0x15);
    else if (token == "can")
        out->push_back(0x18);
    else if (token != "none") {
        std::stringstream in(token);
        std::string part;
        while (std::getline(in, part, ',')) {
            char* end = nullptr;
            unsigned long v = std::strtoul(part.c_str(), &end, 16);
            if (part.empty() || *end || v > 255)
                return false;
            out->push_back(uint8_t(v));
        }
    }
    return true;
}

std::string hex6(uint32_t v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%06X", v & 0xFFFFFF);
    return b;
}

} // namespace

std::string DeviceScript::parse(const std::string& text, DeviceScript* out)
{
    DeviceScript s;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::stringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#')
            continue;
        std::string value;
        words >> value;
        if (key == "banner" && (value == "normal" || value == "weak" || value == "none"))
            s.banner = value == "normal" ? Banner::Normal : value == "weak" ? Banner::Weak : Banner::None;
        else if (key == "cut-after-connects" && !value.empty())
            s.cutAfterConnects = std::stoi(value);
        else if (key == "info-sum" && value == "wrong")
            s.infoWrongSum = true;
        else if (key == "info-model")
            s.infoModel = value;
        else if (key == "info-title")
            s.infoTitle = value;
        else if (key == "databank-size" && !value.empty())
            s.databankSize = uint32_t(std::stoul(value));
        else if (key == "databank-sum" && value == "wrong")
            s.databankWrongSum = true;
        else if (key == "late-data")
            s.lateData = true;
        else if (key == "reply") {
            Answer a;
            std::string token, option;
            words >> token;
            if (value.empty() || !parseToken(token, &a.bytes))
                return line;
            while (words >> option) {
                if (option == "norecord")
                    a.record = false;
                else if (option.rfind("record-after=", 0) == 0)
                    a.recordAfterMs = uint32_t(std::stoul(option.substr(13)));
                else if (option == "record-held")
                    a.recordHeld = true;
                else
                    return line;
            }
            s.answers[value].push_back(a);
        } else
            return line;
    }
    *out = s;
    return {};
}

std::vector<uint8_t> deviceInfoRecord(const DeviceScript& script)
{
    std::vector<uint8_t> r(87, 0);
    std::memcpy(r.data() + 8, script.infoModel.data(), std::min<size_t>(script.infoModel.size(), 31));
    uint32_t freeBytes = 123456;
    for (int i = 0; i < 4; ++i)
        r[41 + i] = uint8_t(freeBytes >> (8 * i));
    std::memcpy(r.data() + 53, script.infoTitle.data(), std::min<size_t>(script.infoTitle.size(), 31));
    uint16_t sum = sumOf(r.data(), 85);
    if (script.infoWrongSum)
        sum = uint16_t(sum + 1);
    r[85] = uint8_t(sum);
    r[86] = uint8_t(sum >> 8);
    return r;
}

std::vector<uint8_t> databankBytes(const DeviceScript& script)
{
    std::vector<uint8_t> d(script.databankSize);
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = uint8_t(i * 7 + 3);
    return d;
}

// The device's side of the protocol: a frame reader, argument and data
// collectors, timed sends and the banner.
struct DeviceSimulator::Machine {
    Machine(DeviceSimulator& s, platform::SerialLine& l) : sim(s), line(l) {}
    DeviceSimulator& sim;
    platform::SerialLine& line;
    // What the next bytes are taken as: a command frame, or n bytes handed
    // to a continuation.
    size_t want = 0;
    std::function<void(const std::vector<uint8_t>&)> then;
    std::vector<uint8_t> collected;
    Clock::time_point lastRx = Clock::now() - std::chrono::hours(1);
    Clock::time_point lastBanner = Clock::now() - std::chrono::hours(1);
    std::multimap<Clock::time_point, std::vector<uint8_t>> timed;
    std::vector<std::vector<uint8_t>> held; // records waiting for releaseHeldRecord
    std::vector<uint8_t> afterNextRx; // sent once the PC has sent something more
    bool session = false, cut = false;
    bool resend = false; // the data awaited is a resend after a NAK
    // The line was silent for longer than the device waits for data before
    // the first byte of the piece came.
    bool waitedTooLong = false;
    int connects = 0;
    // Blocks of the write in progress.
    uint32_t address = 0, remaining = 0;

    void event(const std::string& e)
    {
        std::lock_guard lk(sim.m_);
        sim.events_.push_back(e);
        sim.cv_.notify_all();
    }

    void send(const std::vector<uint8_t>& bytes)
    {
        if (cut || bytes.empty())
            return;
        uint32_t written = 0;
        line.write(bytes.data(), uint32_t(bytes.size()), &written);
    }

    void sendAt(Clock::time_point when, std::vector<uint8_t> bytes) { timed.emplace(when, std::move(bytes)); }

    void sendTimedUpTo(Clock::time_point when)
    {
        while (!timed.empty() && timed.begin()->first <= when) {
            auto bytes = std::move(timed.begin()->second);
            timed.erase(timed.begin());
            send(bytes);
        }
    }

    Answer next(const std::string& step)
    {
        auto& q = sim.script_.answers[step];
        if (q.empty())
            return Answer{{ACK}, true, 0};
        Answer a = q.front();
        q.pop_front();
        return a;
    }

    static bool acked(const Answer& a) { return a.bytes.size() == 1 && a.bytes[0] == ACK; }

    void expect(size_t n, std::function<void(const std::vector<uint8_t>&)> k, bool again = false)
    {
        resend = again;
        waitedTooLong = false;
        want = n;
        then = std::move(k);
        collected.clear();
    }

    void frames()
    {
        resend = false;
        waitedTooLong = false;
        want = 0;
        then = nullptr;
        collected.clear();
    }

    void command(const std::string& c)
    {
        if (c == "CO") {
            event(c);
            if (sim.script_.cutAfterConnects >= 0 && ++connects >= sim.script_.cutAfterConnects)
                cut = true;
        } else if (c == "SB" || c == "SE" || c == "DI") {
            event(c);
            session = c == "SB";
        } else if (c == "GI") {
            event(c);
            Answer a = next("GI");
            send(a.bytes);
            if (a.record && a.recordHeld)
                held.push_back(deviceInfoRecord(sim.script_));
            else if (a.record && (acked(a) || a.recordAfterMs))
                sendAt(after(a.recordAfterMs), deviceInfoRecord(sim.script_));
        } else if (c == "CA" || c == "TV" || c == "EA") {
            event(c);
            send(next(c).bytes);
        } else if (c == "RD") {
            event(c);
            Answer a = next("RD");
            send(a.bytes);
            if (acked(a))
                sendDatabank();
        } else if (c == "WD") {
            expect(3, [this](const std::vector<uint8_t>& args) { writeDatabank(args); });
        } else if (c == "WA") {
            expect(6, [this](const std::vector<uint8_t>& args) { writeApp(args); });
        } else if (c == "WS") {
            expect(6, [this](const std::vector<uint8_t>& args) { writeHeader(args); });
        } else {
            event("?" + c);
        }
    }

    void sendDatabank()
    {
        auto data = databankBytes(sim.script_);
        uint16_t sum = sumOf(data.data(), data.size());
        if (sim.script_.databankWrongSum)
            sum = uint16_t(sum ^ 0x5A5A);
        uint32_t n = uint32_t(data.size());
        std::vector<uint8_t> length = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16)};
        data.push_back(uint8_t(sum));
        data.push_back(uint8_t(sum >> 8));
        send(length);
        if (!sim.script_.lateData) {
            send(data);
            return;
        }
        // The rest follows only what the PC sends after its read, so no
        // read can take both pieces however the threads are scheduled.
        size_t half = data.size() / 2;
        sendAt(after(2000), std::vector<uint8_t>(data.begin(), data.begin() + half));
        afterNextRx.assign(data.begin() + half, data.end());
    }

    static uint32_t number3(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

    // Data with its sum; the event tells the size and whether the sum fits.
    std::string dataEvent(const char* name, const std::vector<uint8_t>& d)
    {
        size_t n = d.size() - 2;
        bool good = sumOf(d.data(), n) == uint16_t(d[n] | d[n + 1] << 8);
        return std::string(name) + " " + std::to_string(n) + (good ? " sum-ok" : " sum-bad");
    }

    void writeDatabank(const std::vector<uint8_t>& args)
    {
        uint32_t n = number3(args.data());
        event("WD " + std::to_string(n));
        Answer a = next("WD");
        send(a.bytes);
        if (!acked(a) || n > 65536)
            return frames();
        receiveDatabank(n);
    }

    void receiveDatabank(uint32_t n, bool again = false)
    {
        expect(n + 2, [this, n](const std::vector<uint8_t>& d) {
            event(dataEvent("DATA", d));
            {
                std::lock_guard lk(sim.m_);
                sim.restored_.assign(d.begin(), d.end() - 2);
            }
            Answer a = next("DATA");
            send(a.bytes);
            if (a.bytes.size() == 1 && a.bytes[0] == 0x15)
                receiveDatabank(n, true);
            else
                frames();
        }, again);
    }

    void writeApp(const std::vector<uint8_t>& args)
    {
        address = number3(args.data());
        remaining = number3(args.data() + 3);
        event("WA " + hex6(address) + " " + hex6(remaining));
        Answer a = next("WA");
        send(a.bytes);
        if (!acked(a))
            return frames();
        nextBlock();
    }

    void nextBlock(bool again = false)
    {
        if (remaining == 0)
            return frames();
        uint32_t size = 16384 - address % 16384;
        size = std::min(size, remaining);
        expect(size + 2, [this, size](const std::vector<uint8_t>& d) {
            event(dataEvent("BLOCK", d));
            {
                std::lock_guard lk(sim.m_);
                sim.blocks_.emplace_back(d.begin(), d.end() - 2);
            }
            Answer a = next("BLOCK");
            send(a.bytes);
            if (acked(a)) {
                address += size;
                remaining -= size;
                nextBlock();
            } else if (a.bytes.size() == 1 && a.bytes[0] == 0x15) {
                nextBlock(true);
            } else {
                frames();
            }
        }, again);
    }

    void writeHeader(const std::vector<uint8_t>& args)
    {
        uint32_t n = number3(args.data() + 3);
        event("WS " + hex6(number3(args.data())) + " " + hex6(n));
        Answer a = next("WS");
        send(a.bytes);
        if (!acked(a) || n > 4096)
            return frames();
        receiveHeader(n);
    }

    void receiveHeader(uint32_t n, bool again = false)
    {
        expect(n + 2, [this, n](const std::vector<uint8_t>& d) {
            event(dataEvent("HEADER", d));
            Answer a = next("HEADER");
            send(a.bytes);
            if (a.bytes.size() == 1 && a.bytes[0] == 0x15)
                receiveHeader(n, true);
            else
                frames();
        }, again);
    }

    static bool isCommandFrame(const std::vector<uint8_t>& f)
    {
        static const char* known[] = {"CO", "DI", "SB", "SE", "GI", "CA", "RD", "WD", "EA", "WA", "WS", "TV"};
        if (f.size() != 4 || f[0] != STX || f[3] != ETX)
            return false;
        for (const char* k : known)
            if (f[1] == uint8_t(k[0]) && f[2] == uint8_t(k[1]))
                return true;
        return false;
    }

    void take(uint8_t b)
    {
        if (want) {
            collected.push_back(b);
            // After a NAK the PC may give up and go on with a command
            // instead of sending the data again. A command after a silence
            // longer than the device waits means it had given up on the data
            // before: judged on what comes, not on when the device's thread
            // looks, so a PC slowed by load still has its data taken.
            if ((resend || waitedTooLong) && isCommandFrame(collected)) {
                std::string c{char(collected[1]), char(collected[2])};
                if (!resend)
                    event("TIMEOUT 0");
                frames();
                command(c);
                return;
            }
            if (collected.size() == want) {
                auto k = std::move(then);
                auto data = std::move(collected);
                frames();
                k(data);
            }
            return;
        }
        collected.push_back(b);
        if (collected[0] != STX) {
            collected.clear();
            return;
        }
        if (collected.size() == 4) {
            std::vector<uint8_t> f = std::move(collected);
            collected.clear();
            if (f[3] == ETX)
                command(std::string{char(f[1]), char(f[2])});
        }
    }

    void banner(platform::PseudoSerial& pty)
    {
        const DeviceScript& s = sim.script_;
        auto now = Clock::now();
        if (cut || session || s.banner == DeviceScript::Banner::None || pty.unreadByPeer() != 0)
            return;
        if (now - lastRx < std::chrono::milliseconds(devicelink::scaledMs(400))
            || now - lastBanner < std::chrono::milliseconds(devicelink::scaledMs(500)))
            return;
        const char* text = s.banner == DeviceScript::Banner::Weak ? "KX7 is here but weak" : "KX7 is here";
        send(std::vector<uint8_t>(text, text + std::strlen(text)));
        lastBanner = now;
    }
};

DeviceSimulator::DeviceSimulator(DeviceScript script) : script_(std::move(script))
{
    line_ = platform::PseudoSerial::create();
    if (line_)
        thread_ = std::thread([this] { run(); });
}

DeviceSimulator::~DeviceSimulator()
{
    {
        std::lock_guard lk(m_);
        stop_ = true;
    }
    if (thread_.joinable())
        thread_.join();
}

std::string DeviceSimulator::portPath() const
{
    return line_ ? line_->peerPath() : std::string();
}

void DeviceSimulator::run()
{
    platform::SerialLine& line = line_->line();
    platform::SerialTimeouts t;
    t.readInterval = platform::SERIAL_MAXDWORD;
    t.readTotalMultiplier = platform::SERIAL_MAXDWORD;
    t.readTotalConstant = 1;
    line.setTimeouts(t);
    Machine m(*this, line);
    Clock::time_point lastByte = Clock::now();
    for (;;) {
        {
            std::lock_guard lk(m_);
            if (stop_)
                return;
            ++turns_;
            cv_.notify_all();
            if (cutRequested_ && !m.cut) {
                m.cut = true;
                line_->dropUnreadByPeer();
            }
            if (releaseRequested_ && !m.held.empty()) {
                for (auto& bytes : m.held)
                    m.sendAt(Clock::now(), std::move(bytes));
                m.held.clear();
                releaseRequested_ = false;
            }
        }
        uint8_t buffer[4096];
        uint32_t got = 0;
        line.read(buffer, sizeof buffer, &got);
        auto now = Clock::now();
        if (got) {
            {
                std::lock_guard lk(m_);
                received_.insert(received_.end(), buffer, buffer + got);
            }
            if (m.want && m.collected.empty()
                && now - lastByte > std::chrono::milliseconds(devicelink::scaledMs(DATA_PATIENCE_MS)))
                m.waitedTooLong = true;
            m.lastRx = now;
            lastByte = now;
            if (!m.afterNextRx.empty()) {
                m.sendTimedUpTo(Clock::time_point::max());
                m.send(m.afterNextRx);
                m.afterNextRx.clear();
            }
            for (uint32_t i = 0; i < got; ++i)
                m.take(buffer[i]);
        } else if (m.want && now - lastByte > DATA_GUARD) {
            m.event("TIMEOUT " + std::to_string(m.collected.size()));
            m.frames(); // a piece of data that stopped coming
        }
        m.sendTimedUpTo(now);
        m.banner(*line_);
    }
}

std::vector<std::string> DeviceSimulator::events() const
{
    std::lock_guard lk(m_);
    return events_;
}

std::vector<std::string> DeviceSimulator::operationEvents() const
{
    std::vector<std::string> out;
    for (auto& e : events())
        if (e != "CO" && e != "DI")
            out.push_back(e);
    return out;
}

std::vector<uint8_t> DeviceSimulator::received() const
{
    std::lock_guard lk(m_);
    return received_;
}

std::vector<uint8_t> DeviceSimulator::restoredData() const
{
    std::lock_guard lk(m_);
    return restored_;
}

std::vector<std::vector<uint8_t>> DeviceSimulator::blocks() const
{
    std::lock_guard lk(m_);
    return blocks_;
}

void DeviceSimulator::cutLine()
{
    std::unique_lock lk(m_);
    cutRequested_ = true;
    uint64_t start = turns_;
    cv_.wait_for(lk, std::chrono::seconds(10), [&] { return turns_ >= start + 2 || stop_; });
}

void DeviceSimulator::releaseHeldRecord()
{
    std::unique_lock lk(m_);
    releaseRequested_ = true;
    cv_.wait_for(lk, std::chrono::seconds(10), [&] { return !releaseRequested_ || stop_; });
    // One more pass: the one that took the request has sent the record.
    uint64_t start = turns_;
    cv_.wait_for(lk, std::chrono::seconds(10), [&] { return turns_ >= start + 1 || stop_; });
}

void DeviceSimulator::settle() const
{
    for (int i = 0; i < 10000 && line_ && line_->unreadHere() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Two more passes: the one that read the last bytes has handled them.
    std::unique_lock lk(m_);
    uint64_t start = turns_;
    cv_.wait_for(lk, std::chrono::seconds(10), [&] { return turns_ >= start + 2 || stop_; });
}

bool DeviceSimulator::waitForEvent(const std::string& name, int count, int ms) const
{
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] {
        int n = 0;
        for (auto& e : events_)
            n += e == name;
        return n >= count;
    });
}

} // namespace kx7test
