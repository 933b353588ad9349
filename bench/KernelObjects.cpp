// Kernel objects beside the standard library, in one run: a set/wait round
// trip between two threads over named events against a std::mutex and
// condition-variable round trip, and an uncontended named-mutex
// lock/unlock against std::mutex. The "Ratio" benchmarks time both sides in
// the same iteration and report ours / standard as the counter "ratio".
#include "platform/Kernel.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform;

// Named objects of the benchmark live below a root of their own.
struct BenchRoot {
    // The process id keeps two runs at the same time from sharing a directory, and with it their
    // named objects.
    std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("inkvale-bench-kernel-" + std::to_string(getpid()));
    BenchRoot()
    {
        std::filesystem::create_directories(path);
        setenv("INKVALE_ROOT", path.c_str(), 1);
    }
    ~BenchRoot()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
// Built during static initialisation, so INKVALE_ROOT is set before a benchmark creates its first
// named object; the directory is removed when the process ends.
const BenchRoot root;

// Round trips and lock pairs are timed in batches so that the two clock reads around a batch weigh
// little against the work between them.
constexpr int kTripsPerBatch = 200;
constexpr int kLocksPerBatch = 10000;

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// A partner thread that answers every ping event with a pong event.
class EventPartner {
public:
    // A null prefix makes unnamed events. Both events exist before the thread starts, because its
    // loop waits on ping_ at once.
    explicit EventPartner(const char* prefix)
    {
        std::string p(prefix ? prefix : "");
        ping_ = createEvent(false, false, prefix ? (p + "-ping").c_str() : nullptr);
        pong_ = createEvent(false, false, prefix ? (p + "-pong").c_str() : nullptr);
        thread_ = std::thread([this] {
            // Nothing here resets an event, so the exchange relies on a successful wait consuming
            // the signal. stop_ is looked at after the wake-up, so the last ping ends the loop
            // without a pong; a failed wait ends it too.
            while (waitForSingleObject(ping_, INFINITE) == WAIT_OBJECT_0 && !stop_.load())
                setEvent(pong_);
        });
    }
    ~EventPartner()
    {
        // stop_ is set before the ping so that the woken thread sees it. Joining comes before
        // closing, since the thread may still be using the handles.
        stop_ = true;
        setEvent(ping_);
        thread_.join();
        closeHandle(ping_);
        closeHandle(pong_);
    }
    // One caller at a time: ping_ and pong_ carry a single signal each, with no count of
    // outstanding trips.
    void trip()
    {
        setEvent(ping_);
        waitForSingleObject(pong_, INFINITE);
    }

private:
    Handle ping_, pong_;
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

// The same with std::mutex and std::condition_variable.
class StdPartner {
public:
    StdPartner()
    {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> l(m_);
            for (;;) {
                // The wait gives up m_ while asleep and holds it again when it returns, so the
                // flags are read and changed under the lock. The condition also covers a ping set
                // before this thread first waits, which a bare wait would miss.
                cv_.wait(l, [this] { return ping_ || stop_; });
                if (stop_)
                    return;
                ping_ = false;
                pong_ = true;
                cv_.notify_all();
            }
        });
    }
    ~StdPartner()
    {
        {
            // Setting stop_ under the lock keeps it from slipping in between the partner's test of
            // the condition and its going to sleep, where the notification would be lost.
            std::lock_guard<std::mutex> g(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void trip()
    {
        std::unique_lock<std::mutex> l(m_);
        ping_ = true;
        cv_.notify_all();
        cv_.wait(l, [this] { return pong_; });
        // Clears the answer so that the next trip waits for a new one instead of returning on this
        // one.
        pong_ = false;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool ping_ = false, pong_ = false, stop_ = false;
    std::thread thread_;
};

void BM_NamedEventRoundTrip(benchmark::State& state)
{
    EventPartner p("bench-ev");
    for (auto _ : state)
        p.trip();
}
// Half of a round trip happens in the partner thread, which the calling thread's processor time
// does not show, so elapsed time is used.
BENCHMARK(BM_NamedEventRoundTrip)->UseRealTime();

void BM_UnnamedEventRoundTrip(benchmark::State& state)
{
    EventPartner p(nullptr);
    for (auto _ : state)
        p.trip();
}
BENCHMARK(BM_UnnamedEventRoundTrip)->UseRealTime();

void BM_StdRoundTrip(benchmark::State& state)
{
    StdPartner p;
    for (auto _ : state)
        p.trip();
}
BENCHMARK(BM_StdRoundTrip)->UseRealTime();

void BM_NamedEventRoundTripRatio(benchmark::State& state)
{
    EventPartner ours("bench-ratio");
    StdPartner theirs;
    double a = 0, b = 0;
    // Both sides run back to back in each iteration, so a change in the machine's speed tends to
    // affect both sums alike.
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kTripsPerBatch; i++)
            ours.trip();
        a += seconds(t0);
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kTripsPerBatch; i++)
            theirs.trip();
        b += seconds(t1);
    }
    // Both sums cover the same number of trips, so the batch size and iteration count cancel out:
    // 0.6 s against 0.2 s gives 3, meaning ours takes three times as long.
    state.counters["ratio"] = b > 0 ? a / b : 0;
}
BENCHMARK(BM_NamedEventRoundTripRatio)->UseRealTime();

void BM_NamedMutexLockUnlock(benchmark::State& state)
{
    // Created once outside the loop, so just the wait and release are timed. No other thread takes
    // it, so the wait finds it free.
    Handle m = createMutex(false, "bench-mx");
    for (auto _ : state) {
        waitForSingleObject(m, INFINITE);
        releaseMutex(m);
    }
    closeHandle(m);
}
BENCHMARK(BM_NamedMutexLockUnlock);

void BM_UnnamedMutexLockUnlock(benchmark::State& state)
{
    Handle m = createMutex(false, nullptr);
    for (auto _ : state) {
        waitForSingleObject(m, INFINITE);
        releaseMutex(m);
    }
    closeHandle(m);
}
BENCHMARK(BM_UnnamedMutexLockUnlock);

void BM_StdMutexLockUnlock(benchmark::State& state)
{
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        // Makes the compiler treat memory as touched between lock and unlock, so the pair stays a
        // real critical section with nothing inside.
        benchmark::ClobberMemory();
        m.unlock();
    }
}
BENCHMARK(BM_StdMutexLockUnlock);

void BM_NamedMutexRatio(benchmark::State& state)
{
    // The name differs from that in BM_NamedMutexLockUnlock, so the two benchmarks do not refer to
    // one object.
    Handle ours = createMutex(false, "bench-mx-ratio");
    std::mutex theirs;
    double a = 0, b = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kLocksPerBatch; i++) {
            waitForSingleObject(ours, INFINITE);
            releaseMutex(ours);
        }
        a += seconds(t0);
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kLocksPerBatch; i++) {
            theirs.lock();
            benchmark::ClobberMemory();
            theirs.unlock();
        }
        b += seconds(t1);
    }
    state.counters["ratio"] = b > 0 ? a / b : 0;
    closeHandle(ours);
}
BENCHMARK(BM_NamedMutexRatio);

} // namespace
