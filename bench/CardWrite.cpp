// Writing a title to the card through a pseudo-terminal against the simulated
// device, beside pushing the same bytes raw through a pseudo-terminal pair,
// in one run. Both are timed in the same iteration; the counter "ratio" is
// card write time / raw time. The link clock runs at 1/100 (the simulated
// device needs a few milliseconds of slack), so the protocol's pauses (2 s
// before it starts, 100 ms around every block) still cost 20 and 1 ms: the
// ratio shows what the protocol's own waits and checks add to the line.
#include "devicelink/Link.h"
#include "devicelink/LinkClock.h"
#include "devicelink/SerialPort.h"
#include "devicelink/tests/support/DeviceSimulator.h"
#include "platform/system/Registry.h"
#include "platform/io/Serial.h"
#include "platform/tests/support/TempRoot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using namespace devicelink;
using Clock = std::chrono::steady_clock;

constexpr uint32_t TITLE_BYTES = 256 * 1024;

double rawSeconds(platform::PseudoSerial& pty, platform::SerialLine& peer, const std::vector<uint8_t>& payload)
{
    auto start = Clock::now();
    std::thread reader([&] {
        std::vector<uint8_t> buffer(65536);
        size_t got = 0;
        while (got < payload.size()) {
            uint32_t n = 0;
            if (!pty.line().read(buffer.data(), uint32_t(buffer.size()), &n))
                break;
            got += n;
        }
    });
    uint32_t written = 0;
    peer.write(payload.data(), uint32_t(payload.size()), &written);
    reader.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_CardWriteRatio(benchmark::State& state)
{
    platformtest::TempRoot root(true);
    setTimeScale(0.01);
    kx7test::DeviceSimulator device(kx7test::DeviceScript{});
    platform::RegistryKey key;
    platform::RegistryKey(platform::RegistryHive::CurrentUser).createKey(platform::SERIAL_MAPPING_KEY, key);
    key.setString("COM3", device.portPath());

    std::vector<uint8_t> payload(TITLE_BYTES);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 29 + 5);
    std::string path = root / "title.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(payload.data()), payload.size());

    LinkState link;
    auto port = std::make_unique<SerialPort>(3, 115200, 8, 0, 0);
    port->open();
    link.devicePort = std::move(port);
    link.devicePortNumber = 3;
    link.presence.store(1);
    DownloadRequest request{path, TITLE_BYTES, 0, 3};

    auto pty = platform::PseudoSerial::create();
    auto peer = platform::SerialLine::openDevice(pty->peerPath());
    platform::SerialTimeouts t;
    t.readInterval = t.readTotalMultiplier = platform::SERIAL_MAXDWORD;
    t.readTotalConstant = 1000;
    pty->line().setTimeouts(t);

    double ours = 0, raw = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        try {
            runDownload(link, request, OperationReport{});
        } catch (const CqzErr& e) {
            state.SkipWithError(e.what());
            break;
        }
        sendSessionEnd(link);
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        raw += rawSeconds(*pty, *peer, payload);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * TITLE_BYTES);
    if (raw > 0)
        state.counters["ratio"] = ours / raw;
    closeDevicePort(link);
    setTimeScale(1.0);
}
BENCHMARK(BM_CardWriteRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
