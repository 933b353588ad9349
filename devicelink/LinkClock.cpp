#include "devicelink/LinkClock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace devicelink {

namespace {
std::atomic<double> g_scale{1.0};
}

bool setTimeScale(double scale)
{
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
    double v = std::ceil(double(ms) * g_scale.load());
    return v < 1.0 ? 1u : static_cast<uint32_t>(v);
}

void pause(uint32_t ms)
{
    if (scaledMs(ms))
        std::this_thread::sleep_for(std::chrono::milliseconds(scaledMs(ms)));
}

} // namespace devicelink
