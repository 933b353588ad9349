/*
 * Scales every wait by one shared factor and tells an optional observer about each pause before
 * sleeping.
 */
#include "devicelink/LinkClock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace devicelink {

namespace {
std::atomic<double> g_scale{1.0};
std::mutex g_observerLock;
std::function<void(uint32_t)> g_observer;
}

bool setTimeScale(double scale)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(scale >= 0.0 && scale <= 1.0))
        return false;
    g_scale.store(scale);
    return true;
}

double timeScale()
{
    return g_scale.load();
}

uint32_t scaledMs(uint32_t ms)
{
    if (ms == 0 || g_scale.load() == 0.0)
        return 0;
    // Rounds up: 120 ms at 0.02 is 2.4 and becomes 3.
    double v = std::ceil(double(ms) * g_scale.load());
    return v < 1.0 ? 1u : static_cast<uint32_t>(v);
}

void setPauseObserver(std::function<void(uint32_t ms)> observer)
{
    std::lock_guard lk(g_observerLock);
    g_observer = std::move(observer);
}

void pause(uint32_t ms)
{
    std::function<void(uint32_t)> observer;
    {
        std::lock_guard lk(g_observerLock);
        // Copied so that the observer runs without the lock and may replace itself.
        observer = g_observer;
    }
    if (observer)
        observer(ms);
    if (scaledMs(ms))
        std::this_thread::sleep_for(std::chrono::milliseconds(scaledMs(ms)));
}

} // namespace devicelink
